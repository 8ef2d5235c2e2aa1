// The thread class of every long-running task, and the thread monitor.
#pragma once
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "common/dbgfunc.h"

typedef int SthreadPriority_t;
typedef void (*SthreadFunc)(void* argument);

class ThreadMonitor {
 public:
  static constexpr int kMax = 30;
  ThreadMonitor();
  void Register(pthread_t handle, const char* name);
  void MarkEnded(pthread_t handle);
  void Show(DbgPrintf_t pf);
  uint32_t Count() const { return count_; }
  void ResetForTest();

 private:
  uint32_t count_;
  pthread_t handles_[kMax];
  const char* names_[kMax];
  bool ended_[kMax];
  pthread_mutex_t mutex_;
};

class Sthread {
 public:
  Sthread(const char* name, SthreadFunc initialize, SthreadFunc dispatcher, SthreadFunc finalize,
          void* argument, bool run_once);
  ~Sthread() = default;
  Sthread(const Sthread&) = delete;
  Sthread& operator=(const Sthread&) = delete;

  // Runs initialize on the caller, then starts the thread.  A thread that
  // cannot be created ends the process (exit status 1).  Once joined or
  // halted, the object may be created again.
  void Create(SthreadPriority_t priority);
  void Cancel(bool cancel_thread);
  void Join();
  void Kill();
  void Halt();

  const char* Name() const { return name_; }
  bool Started() const { return started_; }
  bool Running() const { return running_.load(); }
  pthread_t Handle() const { return handle_; }

  static ThreadMonitor mon_;

 private:
  static void* run_wrapper(void* self);
  void run(void* argument);

  const char* name_;
  SthreadFunc initialize_;
  SthreadFunc dispatcher_;
  SthreadFunc finalize_;
  void* argument_;
  bool run_once_;
  pthread_t handle_;
  sem_t stop_;
  bool started_ = false;   // Create succeeded
  bool joined_ = false;    // Join done
  bool halting_ = false;   // Halt in progress: SIGINT may be repeated
  bool abandoned_ = false;  // the join gave up: the thread may still run
  std::atomic<bool> running_{false};
};

// Ends the process after a fatal start error: closes the file log and
// leaves at once, without running static destructors under live threads.
[[noreturn]] void System_FatalExit(int status);
