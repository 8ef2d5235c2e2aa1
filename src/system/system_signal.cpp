/*
 * Turns signals into counters and a stop flag that the main thread acts on later. The handler
 * counts a signal, sets the flag for SIGINT and SIGTERM and asks a running debugger to leave;
 * Signal_ProcessPending then takes the counters and writes the reports. Fault signals are not
 * deferred: they are reported with a backtrace and end the process. signal_init fills the texts
 * and installs the handler, and signal_exit clears the texts again.
 */
#include "system/system_signal.h"

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/syshooks.h"
#include "common/sysinfo.h"
#include "common/xsys.h"

namespace {
std::atomic<bool> signal_term_flag{false};
// Indexed by signal number, 1 to 64. Counts are kept, not flags, so repeated signals are each
// reported.
std::atomic<int> g_pending[65];
// A counter, so halts may overlap: after two begins, two ends are needed before a SIGINT on
// another thread counts as a stop again.
std::atomic<int> g_halting{0};

struct SigText {
  int sig;
  const char* text;
};
// Used twice by signal_init: for the texts and as the list of signals that get the handler. The
// null text ends it.
const SigText kSignalTable[] = {
    {SIGBUS, "Bus Error"},         {SIGFPE, "Floating Point Exception"}, {SIGILL, "Illegal Instruction"},
    {SIGQUIT, "Keyboard Quit"},    {SIGSEGV, "Segmentation Fault"},      {SIGINT, "Interrupt"},
    {SIGTERM, "Termination signal"}, {SIGUSR2, "Exit Debugger"},        {SIGXCPU, "Get Log"},
    {0, nullptr},
};
// The texts are read by threads still running at the exit (a late
// interrupt report) while the main thread clears them: each is one atomic
// pointer to a static text.
std::atomic<const char*> signal_msgs[65];

// Uses write because it is called from the handler, where printf could deadlock on a lock held by
// the interrupted code.
void say(const char* s) {
  ssize_t r = write(STDOUT_FILENO, s, strlen(s));
  (void)r;
}

void vindle_exit() {
  auto f = SysProviders_Get().setVindleExitFlag;
  if (f) f();
}

void report(int sig) {
  const char* text = Signal_Text(sig);
  if (text) {
    syslogprintf(6, "info", "recv signal [%s]\n", text);
    flog2("sys", ERR_PFX "recv signal [%s]\n", text);
    flog2("sys", ERR_PFX "recv signal [%s]\n", text);
  } else {
    syslogprintf(6, "info", "signal caught: %d\n", sig);
    flog2("sys", ERR_PFX "signal caught: %d\n", sig);
    flog2("sys", ERR_PFX "signal caught: %d\n", sig);
  }
}

// Does not return: going back after a fault such as SIGSEGV would run the failing instruction
// again.
[[noreturn]] void fatal(int sig) {
  report(sig);
  if (sig == SIGILL) {
    char b[32];
    snprintf(b, sizeof b, "SIG: %d\n", sig);
    say(b);
  }
  void* frames[64];
  int n = backtrace(frames, 64);
  char** syms = backtrace_symbols(frames, n);
  syslogprintf(6, "info", "BACKTRACE: %zu stack frames:", static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) syslogprintf(6, "info", " bt[%2u] %s", static_cast<unsigned>(i), syms ? syms[i] : "?");
  flog_close();
  // With the default action restored, abort ends the process by SIGABRT.
  signal(SIGABRT, SIG_DFL);
  abort();
}

bool on_main_thread() { return pthread_equal(pthread_self(), static_cast<pthread_t>(System::GetMainThreadId())); }

void handler(int sig) {
  switch (sig) {
    case SIGINT:
    case SIGTERM:
      if (g_halting.load() && !on_main_thread()) return;  // a halt's own SIGINT
      signal_term_flag.store(true);
      g_pending[sig].fetch_add(1);
      say(sig == SIGINT ? "INT" : "TERM");
      vindle_exit();
      return;
    case SIGUSR2:
      g_pending[sig].fetch_add(1);
      say("SIGUSR2");
      vindle_exit();
      return;
    case SIGXCPU:
      g_pending[sig].fetch_add(1);
      say("SIGXCPU");
      return;
    case SIGQUIT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGILL:
      fatal(sig);
    default:
      if (sig > 0 && sig < 65) g_pending[sig].fetch_add(1);
      return;
  }
}
}  // namespace

const char* Signal_Text(int sig) { return (sig >= 0 && sig < 65) ? signal_msgs[sig].load() : nullptr; }

void SignalTermFlgSet() { signal_term_flag.store(true); }
bool IsSignalTerm() { return signal_term_flag.load(); }

void System::Reset() {
  // The flag is set before the signal is sent, because SIGUSR2 does not set it: the main thread,
  // woken from a blocking call, must find it set.
  signal_term_flag.store(true);
  vindle_exit();
  unsigned long main_id = System::GetMainThreadId();
  if (main_id) pthread_kill(static_cast<pthread_t>(main_id), SIGUSR2);
}
extern "C" void SystemReset() { System::Reset(); }

int signal_init() {
  // Texts go in before any handler, so a signal that arrives at once already has its name.
  for (const SigText* s = kSignalTable; s->text; ++s) signal_msgs[s->sig].store(s->text);
  for (const SigText* s = kSignalTable; s->text; ++s) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a signal breaks blocking waits
    sigaction(s->sig, &sa, nullptr);
  }
  // A write to a closed connection then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

void signal_exit() {
  for (auto& m : signal_msgs) m.store(nullptr);
}

// Affects the calling thread and threads it creates later, which inherit the mask.
void SignalMask() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  sigaddset(&set, SIGXCPU);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) perror("pthread_sigmask error");
}

void Signal_ProcessPending() {
  static const int order[] = {SIGINT, SIGTERM, SIGUSR2, SIGXCPU};
  for (int sig : order) {
    // Reading and clearing are one step, so a signal that arrives during the reports is kept for
    // the next call. Three SIGXCPU give three reports and three dumps.
    int n = g_pending[sig].exchange(0);
    for (int i = 0; i < n; ++i) {
      report(sig);
      if (sig == SIGXCPU) System::GetLogfile();
    }
  }
  for (int sig = 1; sig < 65; ++sig) {
    if (sig == SIGINT || sig == SIGTERM || sig == SIGUSR2 || sig == SIGXCPU) continue;
    int n = g_pending[sig].exchange(0);
    for (int i = 0; i < n; ++i) report(sig);
  }
}

void Signal_BeginThreadHalt() { g_halting.fetch_add(1); }
void Signal_EndThreadHalt() { g_halting.fetch_sub(1); }
void Signal_ReportThreadInterrupt() {
  // Silent once signal_exit has cleared the texts.
  if (signal_msgs[SIGINT].load()) {
    say("INT");
    report(SIGINT);
  }
}

void Signal_ResetForTest() {
  signal_term_flag.store(false);
  for (auto& p : g_pending) p.store(0);
  g_halting.store(0);
}
