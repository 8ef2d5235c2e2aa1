// Condition variables over libuv's.
#include "dorvex/mutex_impl.h"

namespace dorvex {

// Wraps a libuv condition variable in an impl object that the outer class creates and deletes.
condition_variable::condition_variable_impl::condition_variable_impl() {
  lock_init_check(uv_cond_init(&c_), "condition variable");
}
condition_variable::condition_variable_impl::~condition_variable_impl() { uv_cond_destroy(&c_); }

condition_variable::condition_variable() : impl_(new condition_variable_impl) {}
condition_variable::~condition_variable() { delete impl_; }
void condition_variable::notify_one() { uv_cond_signal(impl_->native_handle()); }
void condition_variable::notify_all() { uv_cond_broadcast(impl_->native_handle()); }
// The caller must hold the lock: libuv releases it while sleeping and retakes it before returning.
// Wake-ups can be spurious, so test the condition in a loop.
void condition_variable::wait(unique_lock<mutex>& lock) {
  uv_cond_wait(impl_->native_handle(), lock.mutex()->native_handle()->native_handle());
}

}  // namespace dorvex
