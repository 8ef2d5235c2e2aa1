// A mutex that knows the thread holding it: a stand-in whose callers must
// hold the lock asks heldHere() instead of trusting the thread sanitizer
// to see the race.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace testutil {

class OwnedMutex {
 public:
  void lock() {
    mu_.lock();
    owner_.store(std::this_thread::get_id());
  }
  void unlock() {
    owner_.store(std::thread::id());
    mu_.unlock();
  }
  bool heldHere() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace testutil
