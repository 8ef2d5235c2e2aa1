// Priority-inheritance mutexes for locks that a field-clock or panel thread
// (SCHED_FIFO) can meet while a lower-priority thread holds them: the
// holder runs at the waiter's priority until it lets go.
#pragma once
#include <pthread.h>

// (Re)initialises m as a priority-inheritance mutex, recursive on request.
// Falls back to a plain mutex where the system has no such protocol.
void PiMutexInit(pthread_mutex_t* m, bool recursive = false);

// A priority-inheritance mutex for std::lock_guard; recursive on request.
template <bool Recursive>
class PiMutexT {
 public:
  PiMutexT() { PiMutexInit(&m_, Recursive); }
  ~PiMutexT() { pthread_mutex_destroy(&m_); }
  PiMutexT(const PiMutexT&) = delete;
  PiMutexT& operator=(const PiMutexT&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }

 private:
  pthread_mutex_t m_;
};
using PiMutex = PiMutexT<false>;
using PiRecursiveMutex = PiMutexT<true>;
