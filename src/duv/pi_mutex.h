// Priority-inheritance mutexes for locks that a field-clock or panel thread
// (SCHED_FIFO) can meet while a lower-priority thread holds them: the
// holder runs at the waiter's priority until it lets go.
#pragma once
#include <pthread.h>

// (Re)initialises m as a priority-inheritance mutex, recursive on request.
// Falls back to a plain mutex where the system has no such protocol.
void duvPiMutexInit(pthread_mutex_t* m, bool recursive = false);

// A recursive priority-inheritance mutex for std::lock_guard.
class DuvPiRecursiveMutex {
 public:
  DuvPiRecursiveMutex() { duvPiMutexInit(&m_, true); }
  ~DuvPiRecursiveMutex() { pthread_mutex_destroy(&m_); }
  DuvPiRecursiveMutex(const DuvPiRecursiveMutex&) = delete;
  DuvPiRecursiveMutex& operator=(const DuvPiRecursiveMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }

 private:
  pthread_mutex_t m_;
};

// A plain priority-inheritance mutex for std::lock_guard.
class DuvPiMutex {
 public:
  DuvPiMutex() { duvPiMutexInit(&m_, false); }
  ~DuvPiMutex() { pthread_mutex_destroy(&m_); }
  DuvPiMutex(const DuvPiMutex&) = delete;
  DuvPiMutex& operator=(const DuvPiMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};
