// Lock types over libuv mutexes and condition variables.
#include <cstdio>
#include <cstdlib>

#include "dorvex/mutex_impl.h"

namespace dorvex {

// A lock that could not be made cannot be reported by a constructor;
// going on with it would break every caller's exclusion.
void lock_init_check(int r, const char* what) {
  if (r == 0) return;
  fprintf(stderr, "dorvex: %s initialisation failed: %s\n", what, uv_strerror(r));
  abort();
}

mutex::mutex_impl::mutex_impl() { lock_init_check(uv_mutex_init(&m_), "mutex"); }
mutex::mutex_impl::~mutex_impl() { uv_mutex_destroy(&m_); }

mutex::mutex() : impl_(new mutex_impl) {}
mutex::~mutex() { delete impl_; }
void mutex::lock() { impl_->lock(); }
bool mutex::try_lock() { return impl_->try_lock(); }
void mutex::unlock() { impl_->unlock(); }

}  // namespace dorvex
