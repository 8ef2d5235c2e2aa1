// Condition variable for the library's mutex.
#pragma once
#include "dorvex/mutex.h"

namespace dorvex {

class condition_variable {
 public:
  class condition_variable_impl;
  condition_variable();
  ~condition_variable();
  condition_variable(const condition_variable&) = delete;
  condition_variable& operator=(const condition_variable&) = delete;

  void notify_one();
  void notify_all();
  // The lock must be held through `lock`.
  void wait(unique_lock<mutex>& lock);
  condition_variable_impl* native_handle() { return impl_; }

 private:
  condition_variable_impl* impl_;
};

}  // namespace dorvex
