// Priority-inheritance mutexes for locks that a field-clock or panel thread
// (SCHED_FIFO) can meet while a lower-priority thread holds them: the
// holder runs at the waiter's priority until it lets go.
//
// Hold measure: with KESMUND_LOCK_HOLD=<file> in the environment, every
// PiMutex notes how long each of its holds lasts and which threads take
// it, and the process writes one line per lock to <file> when it exits
// (longest hold first; see PiHoldReport).  Unset, a lock and an unlock
// cost one test of a flag more.
#pragma once
#include <pthread.h>

#include <cstdint>

// (Re)initialises m as a priority-inheritance mutex, recursive on request.
// Falls back to a plain mutex where the system has no such protocol.
void PiMutexInit(pthread_mutex_t* m, bool recursive = false);

// Whether the calling thread holds m (tests and checks: it reads the
// owner the C library keeps in the mutex).
bool PiMutexHeldHere(const pthread_mutex_t* m);

// The hold measure (KESMUND_LOCK_HOLD): whether it is on, the monotonic
// clock in nanoseconds, and one hold of the lock at `mutex` that began at
// `since_ns`, noted by the thread that held it.
bool PiHoldMeasuring();
uint64_t PiHoldNowNs();
void PiHoldNote(const void* mutex, uint64_t since_ns);
// Writes the figures so far to the measure's file (also done at exit).
void PiHoldReport();

// A priority-inheritance mutex for std::lock_guard; recursive on request.
template <bool Recursive>
class PiMutexT {
 public:
  PiMutexT() { PiMutexInit(&m_, Recursive); }
  ~PiMutexT() { pthread_mutex_destroy(&m_); }
  PiMutexT(const PiMutexT&) = delete;
  PiMutexT& operator=(const PiMutexT&) = delete;
  void lock() {
    pthread_mutex_lock(&m_);
    Taken();
  }
  void unlock() {
    Leaving();
    pthread_mutex_unlock(&m_);
  }
  bool HeldHere() const { return PiMutexHeldHere(&m_); }
  bool try_lock() {
    if (pthread_mutex_trylock(&m_) != 0) return false;
    Taken();
    return true;
  }

 private:
  // Both touched only by the thread that holds the mutex.
  void Taken() {
    if (depth_++ == 0 && PiHoldMeasuring()) since_ns_ = PiHoldNowNs();
  }
  void Leaving() {
    if (--depth_ == 0 && since_ns_ != 0) {
      PiHoldNote(this, since_ns_);
      since_ns_ = 0;
    }
  }
  pthread_mutex_t m_;
  uint32_t depth_ = 0;     // holds of the holder (a recursive mutex nests)
  uint64_t since_ns_ = 0;  // start of the outermost hold, when measured
};
using PiMutex = PiMutexT<false>;
using PiRecursiveMutex = PiMutexT<true>;
