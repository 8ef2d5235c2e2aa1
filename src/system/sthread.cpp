/*
 * Runs named worker threads that repeat a dispatcher function until asked to stop, and keeps a
 * process-wide list of them for a debug printout. Create runs the initialize function, starts the
 * thread and registers it; run then loops over the dispatcher and ends with the finalize function.
 * Halt posts the stop semaphore, sends SIGINT to break a blocking wait, and joins within a bounded
 * time. The started, joined and abandoned flags decide which calls act, so Cancel, Kill, Join and
 * Halt do nothing before Create or after a join.
 */
#include "system/sthread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/xsys.h"
#include "system/system_signal.h"

ThreadMonitor Sthread::mon_;

namespace {
int gettid_int() { return static_cast<int>(syscall(SYS_gettid)); }
}  // namespace

// _exit runs no atexit handlers and flushes no stdio buffers, so stdout and the log are finished
// by hand first.
void System_FatalExit(int status) {
  fflush(stdout);
  flog_close();
  _exit(status);
}

// ---- monitor --------------------------------------------------------------------
ThreadMonitor::ThreadMonitor() : count_(0), handles_{}, names_{}, ended_{} { pthread_mutex_init(&mutex_, nullptr); }

// Keeps the name pointer, not a copy, so the text must outlive the list. Each run takes a new
// slot, even for the same Sthread; once kMax slots are used, further threads run unlisted.
void ThreadMonitor::Register(pthread_t handle, const char* name) {
  pthread_mutex_lock(&mutex_);
  if (count_ < kMax) {
    handles_[count_] = handle;
    names_[count_] = name;
    ended_[count_] = false;
    ++count_;
  }
  pthread_mutex_unlock(&mutex_);
}

void ThreadMonitor::MarkEnded(pthread_t handle) {
  pthread_mutex_lock(&mutex_);
  for (uint32_t i = 0; i < count_; ++i)
    if (pthread_equal(handles_[i], handle)) ended_[i] = true;
  pthread_mutex_unlock(&mutex_);
}

void ThreadMonitor::Show(DbgPrintf_t pf) {
  pf("[ Thread List (%d)]\n", static_cast<int>(count_));
  pf("( SCHED_FIFO prio max/min : %d/%d)\n", sched_get_priority_max(SCHED_FIFO), sched_get_priority_min(SCHED_FIFO));
  pf("    %-8.8s  ", "ADDR");
  pf("%-16.16s  ", "NAME");
  pf("%-8.8s  ", "PRIORITY");
  pf("%-11.11s  ", "POLICY");
  pf("%-11.11s  ", "STACK SIZE");
  pf("\n");
  static const char* const policy_names[4] = {"OTHER", "FIFO", "RR", "BATCH"};
  // The lock is held while pf prints, so pf must not call back into the monitor: the mutex is not
  // recursive.
  pthread_mutex_lock(&mutex_);
  for (uint32_t i = 0; i < count_; ++i) {
    int prio = 0, policy = -1;
    size_t stack = 0;
    // A joined thread's handle may no longer be queried, so an ended entry prints priority 0,
    // policy "?" and stack size 0.
    if (!ended_[i]) {
      sched_param sp{};
      if (pthread_getschedparam(handles_[i], &policy, &sp) == 0) prio = sp.sched_priority;
      pthread_attr_t attr;
      if (pthread_getattr_np(handles_[i], &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
      }
    }
    pf("%2d  ", static_cast<int>(i));
    pf("%08x  ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(handles_[i]))));
    pf("%16.16s  ", names_[i] ? names_[i] : "");
    pf("%8d  ", prio);
    pf("SCHED_%-5.5s  ", (policy >= 0 && policy < 4) ? policy_names[policy] : "?");
    // Prints the low 32 bits as two halves: an 8 MiB stack, 0x800000, shows as 0x0080_0000.
    pf("0x%04x_%04x  ", static_cast<unsigned>((stack >> 16) & 0xffff), static_cast<unsigned>(stack & 0xffff));
    pf("\n");
  }
  pthread_mutex_unlock(&mutex_);
}

void ThreadMonitor::ResetForTest() {
  pthread_mutex_lock(&mutex_);
  count_ = 0;
  pthread_mutex_unlock(&mutex_);
}

// ---- thread ---------------------------------------------------------------------
Sthread::Sthread(const char* name, SthreadFunc initialize, SthreadFunc dispatcher, SthreadFunc finalize,
                 void* argument, bool run_once)
    : name_(name),
      initialize_(initialize),
      dispatcher_(dispatcher),
      finalize_(finalize),
      argument_(argument),
      run_once_(run_once),
      handle_(),
      stop_() {}

void Sthread::Create(SthreadPriority_t priority) {
  if (started_ && !joined_) {
    flog2("sys", ERR_PFX "Create [%s]: already started\n", name_);
    return;
  }
  if (abandoned_) {
    // The last run's join gave up on its thread: it may still look at this
    // object, so a new run waits until that thread has ended.
    if (pthread_tryjoin_np(handle_, nullptr) != 0) {
      flog2("sys", ERR_PFX "Create [%s]: the last thread has not ended\n", name_);
      return;
    }
    sem_destroy(&stop_);
    abandoned_ = false;
  }
  // A run after a halt starts afresh: no stop request, no halt under way.
  started_ = false;
  joined_ = false;
  halting_ = false;
  // Runs on the caller's thread and finishes before the new thread exists, so the dispatcher can
  // rely on what it sets up.
  if (initialize_) initialize_(argument_);
  sem_init(&stop_, 0, 0);
  // Running before the thread exists: a thread that ends at once must
  // leave it false, not have it set behind its back.
  running_.store(true);
  int rc = pthread_create(&handle_, nullptr, run_wrapper, this);
  if (rc != 0) {
    char text[64];
    snprintf(text, sizeof text, "%s: pthread create", name_);
    // pthread_create returns its error instead of setting errno, which perror reads.
    errno = rc;
    perror(text);
    System_FatalExit(1);
  }
  started_ = true;
  mon_.Register(handle_, name_);
  if (Sys_SetFifo(handle_, priority) != 0) {
    char text[64];
    snprintf(text, sizeof text, "%s: thread priority error", name_);
    perror(text);
  }
}

void* Sthread::run_wrapper(void* self) {
  Sthread* t = static_cast<Sthread*>(self);
  t->run(t->argument_);
  return nullptr;
}

void Sthread::run(void* argument) {
  SignalMask();
  Sys_NameThisThread(name_);
  int tid = gettid_int();
  printf("<Thread START: [%8d] %s>\n", tid, name_);
  fflush(stdout);
  flog2("sys", "<Thread START: [%8d] %s>\n", tid, name_);
  syslogprintf(6, "info", "<Thread [%08x] (start): %s>\n", static_cast<unsigned>(tid), name_);
  for (;;) {
    // The stop request is polled only between passes, so a blocked dispatcher must return before
    // it is seen. A stop posted before the first pass skips the dispatcher, even for a run-once
    // thread, but finalize still runs.
    if (sem_trywait(&stop_) == 0) break;
    dispatcher_(argument);
    if (run_once_) break;
  }
  if (finalize_) finalize_(argument);
  printf("<Thread  HALT: [%8d] %s>\n", tid, name_);
  fflush(stdout);
  flog2("sys", "<Thread  HALT: [%8d] %s>\n", tid, name_);
  syslogprintf(6, "info", "<Thread [%08x] (halt): %s>\n", static_cast<unsigned>(tid), name_);
  running_.store(false);
}

void Sthread::Cancel(bool cancel_thread) {
  if (!started_ || joined_) return;
  sem_post(&stop_);
  if (cancel_thread) pthread_cancel(handle_);
}

void Sthread::Kill() {
  if (!started_ || joined_) return;
  pthread_kill(handle_, SIGINT);
}

void Sthread::Join() {
  if (!started_ || joined_) return;
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  // A SIGINT that lands just before the dispatcher starts its wait is
  // lost; repeat it during the join window while the thread still runs.
  int rc = ETIMEDOUT;
  for (;;) {
    timespec step;
    clock_gettime(CLOCK_REALTIME, &step);
    // The timed join takes an absolute time, so 20 ms is added and carried: 990000000 ns becomes
    // 1010000000, then one more second and 10000000 ns.
    step.tv_nsec += 20 * 1000 * 1000;
    if (step.tv_nsec >= 1000000000) {
      step.tv_sec += 1;
      step.tv_nsec -= 1000000000;
    }
    bool last = step.tv_sec > deadline.tv_sec || (step.tv_sec == deadline.tv_sec && step.tv_nsec >= deadline.tv_nsec);
    rc = pthread_timedjoin_np(handle_, nullptr, last ? &deadline : &step);
    if (rc != ETIMEDOUT || last) break;
    // Only a join made by Halt repeats the signal; a plain Join just waits out its second.
    if (running_.load() && halting_) pthread_kill(handle_, SIGINT);
  }
  if (rc != 0) {
    flog2("sys", ERR_PFX "Cancel Thread [%s]\n", name_);
    syslogprintf(3, "error", "Cancel Thread [%s]\n", name_);
    pthread_cancel(handle_);
    // Bounded second join; a thread that still does not end keeps its
    // semaphore (it may still look at it).
    timespec d2;
    clock_gettime(CLOCK_REALTIME, &d2);
    d2.tv_sec += 1;
    if (pthread_timedjoin_np(handle_, nullptr, &d2) != 0) {
      mon_.MarkEnded(handle_);
      // Counts as joined so that later Cancel, Kill and Join calls return at once; abandoned_
      // makes Create collect the thread before it reuses the semaphore.
      joined_ = true;
      abandoned_ = true;
      return;
    }
  }
  mon_.MarkEnded(handle_);
  sem_destroy(&stop_);
  joined_ = true;
  running_.store(false);
}

void Sthread::Halt() {
  if (!started_ || joined_) return;
  halting_ = true;
  Signal_BeginThreadHalt();
  // The stop is posted before the signal, so a dispatcher woken by SIGINT finds it at the next
  // poll instead of starting another wait.
  Cancel(false);
  Kill();
  Signal_ReportThreadInterrupt();
  Join();
  halting_ = false;
  Signal_EndThreadHalt();
}
