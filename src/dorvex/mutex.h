// The library's own lock types over libuv's thread primitives.
#pragma once

namespace dorvex {

// A plain (not recursive) mutex.
class mutex {
 public:
  class mutex_impl;
  mutex();
  ~mutex();
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  void lock();
  bool try_lock();  // true when the lock was taken
  void unlock();
  mutex_impl* native_handle() { return impl_; }

 private:
  mutex_impl* impl_;
};

template <typename Mutex>
class lock_guard {
 public:
  explicit lock_guard(Mutex& m) : m_(&m) { m_->lock(); }
  ~lock_guard() { m_->unlock(); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;

 private:
  Mutex* m_;
};

template <typename Mutex>
class unique_lock {
 public:
  explicit unique_lock(Mutex& m) : m_(&m) { lock(); }
  ~unique_lock() { unlock(); }
  unique_lock(const unique_lock&) = delete;
  unique_lock& operator=(const unique_lock&) = delete;

  // Each only acts when the lock is not (or is) held through this object.
  void lock() {
    if (owns_) return;
    m_->lock();
    owns_ = true;
  }
  void unlock() {
    if (!owns_) return;
    m_->unlock();
    owns_ = false;
  }
  Mutex* mutex() const { return m_; }
  bool owns_lock() const { return owns_; }

 private:
  Mutex* m_;
  bool owns_ = false;
};

}  // namespace dorvex
