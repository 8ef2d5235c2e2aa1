// The libuv objects behind the library's lock types (inside the library).
#pragma once
#include <uv.h>

#include "dorvex/condition_variable.h"
#include "dorvex/mutex.h"

namespace dorvex {

// Ends the process with a message when a lock could not be made.
void lock_init_check(int r, const char* what);

class mutex::mutex_impl {
 public:
  mutex_impl();
  ~mutex_impl();
  void lock() { uv_mutex_lock(&m_); }
  bool try_lock() { return uv_mutex_trylock(&m_) == 0; }
  void unlock() { uv_mutex_unlock(&m_); }
  uv_mutex_t* native_handle() { return &m_; }

 private:
  uv_mutex_t m_;
};

class condition_variable::condition_variable_impl {
 public:
  condition_variable_impl();
  ~condition_variable_impl();
  uv_cond_t* native_handle() { return &c_; }

 private:
  uv_cond_t c_;
};

}  // namespace dorvex
