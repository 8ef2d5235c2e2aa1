#include "common/pi_mutex.h"

#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void PiMutexInit(pthread_mutex_t* m, bool recursive) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  if (recursive) pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT) != 0 || pthread_mutex_init(m, &a) != 0) {
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
    pthread_mutex_init(m, &a);
  }
  pthread_mutexattr_destroy(&a);
}

bool PiMutexHeldHere(const pthread_mutex_t* m) {
  const int owner = __atomic_load_n(&m->__data.__owner, __ATOMIC_RELAXED);
  return owner != 0 && owner == static_cast<int>(syscall(SYS_gettid));
}

// ---- hold measure ---------------------------------------------------------------
// A fixed table of locks by address (open addressing, never emptied) and a
// fixed table of the threads that took them, all atomics: a hold is noted
// by its own thread with no lock of its own.  Locks beyond the table, and
// threads beyond the 64th, are counted apart.
namespace {

constexpr size_t kHoldLocks = 2048;
constexpr int kHoldThreads = 64;
constexpr uint64_t kLongHoldNs = 100000;  // 100 us

struct HoldRec {
  std::atomic<uintptr_t> lock{0};
  std::atomic<uint64_t> holds{0}, longest_ns{0}, total_ns{0}, long_holds{0};
  std::atomic<uint64_t> takers{0};      // bit t: thread t of g_hold_names took it
  std::atomic<int> longest_by{-1};      // the thread of the longest hold
  // Per thread of g_hold_names: its longest hold and its holds over 100 us.
  std::atomic<uint64_t> by_longest_ns[kHoldThreads];
  std::atomic<uint32_t> by_long_holds[kHoldThreads];
};
HoldRec g_hold[kHoldLocks];
std::atomic<uint64_t> g_hold_unplaced{0};
char g_hold_names[kHoldThreads][16];
std::atomic<bool> g_hold_named[kHoldThreads];
std::atomic<int> g_hold_next_thread{0};
thread_local int t_hold_thread = -2;  // -2: not yet named, -1: beyond the table

const char* HoldFile() {
  static const char* file = getenv("KESMUND_LOCK_HOLD");
  return file && *file ? file : nullptr;
}

int HoldThread() {
  if (t_hold_thread == -2) {
    const int t = g_hold_next_thread.fetch_add(1);
    if (t >= 0 && t < kHoldThreads) {
      if (pthread_getname_np(pthread_self(), g_hold_names[t], sizeof g_hold_names[t]) != 0)
        snprintf(g_hold_names[t], sizeof g_hold_names[t], "thread %d", t);
      g_hold_named[t].store(true, std::memory_order_release);
    }
    t_hold_thread = t >= 0 && t < kHoldThreads ? t : -1;
  }
  return t_hold_thread;
}

HoldRec* HoldSlot(uintptr_t lock) {
  size_t i = (lock >> 4) * 0x9E3779B97F4A7C15ull % kHoldLocks;
  for (size_t n = 0; n < kHoldLocks; ++n, i = (i + 1) % kHoldLocks) {
    uintptr_t seen = g_hold[i].lock.load(std::memory_order_acquire);
    if (seen == lock) return &g_hold[i];
    if (seen == 0 && g_hold[i].lock.compare_exchange_strong(seen, lock)) return &g_hold[i];
    if (seen == lock) return &g_hold[i];
  }
  return nullptr;
}

void AtExitReport() { PiHoldReport(); }

// The executable's load address, so that a lock that is a static object
// can be named from its offset (nm on the executable).
int FirstObject(dl_phdr_info* info, size_t, void* out) {
  *static_cast<uintptr_t*>(out) = info->dlpi_addr;
  return 1;
}

}  // namespace

bool PiHoldMeasuring() {
  static const bool on = [] {
    if (!HoldFile()) return false;
    atexit(AtExitReport);
    return true;
  }();
  return on;
}

uint64_t PiHoldNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void PiHoldNote(const void* mutex, uint64_t since_ns) {
  const uint64_t ns = PiHoldNowNs() - since_ns;
  HoldRec* r = HoldSlot(reinterpret_cast<uintptr_t>(mutex));
  if (!r) {
    g_hold_unplaced.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const int t = HoldThread();
  r->holds.fetch_add(1, std::memory_order_relaxed);
  r->total_ns.fetch_add(ns, std::memory_order_relaxed);
  if (ns > kLongHoldNs) r->long_holds.fetch_add(1, std::memory_order_relaxed);
  if (t >= 0) {
    r->takers.fetch_or(uint64_t(1) << t, std::memory_order_relaxed);
    if (ns > kLongHoldNs) r->by_long_holds[t].fetch_add(1, std::memory_order_relaxed);
    uint64_t mine = r->by_longest_ns[t].load(std::memory_order_relaxed);
    while (ns > mine && !r->by_longest_ns[t].compare_exchange_weak(mine, ns, std::memory_order_relaxed)) {
    }
  }
  uint64_t longest = r->longest_ns.load(std::memory_order_relaxed);
  while (ns > longest && !r->longest_ns.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
  }
  if (ns > longest) r->longest_by.store(t, std::memory_order_relaxed);
}

// One line per lock, longest hold first:
//   lock 0x<offset from the executable's load address> takers <n>
//   longest_us <us> by <thread> holds <n> mean_us <us> over_100us <n>
//   threads <name>=<its longest hold in us>/<its holds over 100 us>,...
void PiHoldReport() {
  const char* file = HoldFile();
  if (!file) return;
  FILE* f = fopen(file, "w");
  if (!f) return;
  uintptr_t base = 0;
  dl_iterate_phdr(FirstObject, &base);
  bool done[kHoldLocks] = {};
  for (;;) {
    size_t best = kHoldLocks;
    uint64_t best_ns = 0;
    for (size_t i = 0; i < kHoldLocks; ++i) {
      const uint64_t ns = g_hold[i].longest_ns.load(std::memory_order_relaxed);
      if (!done[i] && g_hold[i].lock.load(std::memory_order_acquire) != 0 && (best == kHoldLocks || ns > best_ns)) {
        best = i;
        best_ns = ns;
      }
    }
    if (best == kHoldLocks) break;
    done[best] = true;
    const HoldRec& r = g_hold[best];
    const uint64_t takers = r.takers.load(std::memory_order_relaxed);
    const uint64_t holds = r.holds.load(std::memory_order_relaxed);
    const int by = r.longest_by.load(std::memory_order_relaxed);
    auto name = [](int t) {
      return t >= 0 && t < kHoldThreads && g_hold_named[t].load(std::memory_order_acquire) ? g_hold_names[t] : "?";
    };
    fprintf(f, "lock 0x%lx takers %d longest_us %.1f by %s holds %llu mean_us %.2f over_100us %llu threads ",
            static_cast<unsigned long>(r.lock.load(std::memory_order_relaxed) - base), __builtin_popcountll(takers),
            static_cast<double>(best_ns) / 1000.0, name(by), static_cast<unsigned long long>(holds),
            holds ? static_cast<double>(r.total_ns.load(std::memory_order_relaxed)) / 1000.0 / static_cast<double>(holds)
                  : 0.0,
            static_cast<unsigned long long>(r.long_holds.load(std::memory_order_relaxed)));
    const char* sep = "";
    for (int t = 0; t < kHoldThreads; ++t)
      if (takers >> t & 1) {
        fprintf(f, "%s%s=%.1f/%u", sep, name(t),
                static_cast<double>(r.by_longest_ns[t].load(std::memory_order_relaxed)) / 1000.0,
                r.by_long_holds[t].load(std::memory_order_relaxed));
        sep = ",";
      }
    fputc('\n', f);
  }
  if (g_hold_unplaced.load() != 0)
    fprintf(f, "holds of locks beyond the table: %llu\n", static_cast<unsigned long long>(g_hold_unplaced.load()));
  fclose(f);
}
