/*
 * Runs the process from command line to ordered stop. System_Main reads the options, sets the
 * unit's identity, opens the logs, initializes the modules, installs the signal handlers and
 * starts the threads, then stays in one of three main loops until a stop is requested. Much of the
 * work is reached through SysHook_Call and the optional pointers of SysProviders_Get, so what this
 * code mainly fixes is the order. Later steps lean on earlier ones: the unit id goes into the log,
 * port and file names, and directories must exist before files or sockets are made in them. On the
 * way out threads are halted before the modules are finalized.
 */
#include "system/system_main.h"

#include <getopt.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/slot_registry.h"
#include "common/syshooks.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "system/sthread.h"
#include "system/system_signal.h"
#include "system/system_vd.h"

namespace {
const char kVersion[] = "2.60#12";
const char kVersionDate[] = "(Mar.16.2018 19:36)";
constexpr int kRevision = 28667;
const char kBuildDate[] = "Mar 16 2018";
const char kBuildTime[] = "19:37:56";

// Static result buffer of System_GetVersion, rewritten on each call, so callers share one copy.
char version_num[17];
std::atomic<int> malloc_count{0};

struct DebugWord {
  const char* word;
  const char* usage;
};
// Each usage text is a printf format that takes its word as the one argument. The table serves the
// help output alone: System_ParseOptions tests the words by itself, so a new word has to be added
// in both places.
const DebugWord kDebugWords[] = {
    {"debug", "           %-10.10s --- start with debugger\n"},
    {"vindle", "           %-10.10s --- accept debugger via network\n"},
    {"local", "           %-10.10s --- accept pip from anylan(local)\n"},
    {"zvklan", "           %-10.10s --- accept pip from zvklan\n"},
    {"fakevd", "           %-10.10s --- fake vd intr\n"},
    {"gui", "           %-10.10s --- gui if enable\n"},
};

// A prefix test: "debug1" counts as "debug", but "deb" does not.
bool begins_with(const char* value, const char* word) { return strncmp(value, word, strlen(word)) == 0; }

// Strict decimal unit id 0..4.
bool parse_uid(const char* s, int* out) {
  // Null and empty input are refused first, because strtol would return 0 for an empty text and
  // that is a valid unit id.
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  long v = strtol(s, &end, 10);
  // *end must be the terminator, which refuses trailing characters: "4" gives 4, while "5", "-1"
  // and "2x" fail and leave *out untouched.
  if (errno || *end || v < 0 || v > 4) return false;
  *out = static_cast<int>(v);
  return true;
}

// ---- debugger group "" --------------------------------------------------------
int32_t cmd_thread_list(int, int32_t*) {
  Sthread::mon_.Show(DebuggerGetPrintf());
  return 0;
}
int32_t cmd_malloc_count(int, int32_t*) {
  DebuggerGetPrintf()("Malloc Count: %d\n", malloc_count.load());
  return 0;
}
int32_t cmd_trace(int, int32_t*) {
  LogDisplayAll(DebuggerGetPrintf());
  return 0;
}
int32_t cmd_logfile(int, int32_t*) {
  System::GetLogfile();
  return 0;
}
// Without an argument the delay is 1000000 us, one second. An argument passes through uint32_t
// first, so -1 becomes 4294967295 instead of being sign-extended to 64 bits.
int32_t cmd_usleep(int argc, int32_t* argv) {
  unsigned long us = argc >= 1 ? static_cast<unsigned long>(static_cast<uint32_t>(argv[0])) : 1000000ul;
  timeval a, b;
  gettimeofday(&a, nullptr);
  System_Delay(us);
  gettimeofday(&b, nullptr);
  long sec = b.tv_sec - a.tv_sec;
  long usec = b.tv_usec - a.tv_usec;
  DebuggerGetPrintf()("time: %ds %dus\n", static_cast<int>(sec), static_cast<int>(usec));
  return 0;
}
// The row of null pointers ends the table; new commands go above it.
const DBG_FUNC system_dbg_func[] = {
    {cmd_thread_list, "thread.list", "show thread info"},
    {cmd_malloc_count, "malloc_count", "get malloc count"},
    {cmd_trace, "trace", "get trace"},
    {cmd_logfile, "logfile", "get log file"},
    {cmd_usleep, "usleep", "usleep"},
    {nullptr, nullptr, nullptr},
};

// fmt must take a string, an int and a string, in that order. The finished text is then passed as
// an argument of "%s", so a percent sign in a path is not read as a format.
void log_err_both(const char* fmt, const char* a, int line, const char* b) {
  char text[PATH_MAX + 128];
  snprintf(text, sizeof text, fmt, a, line, b);
  flog2("sys", ERR_PFX "%s", text);
  syslogprintf(3, "error", "%s", text);
}

void banner() {
  flog2("sys", "========================================\n");
  flog2("sys", "  [ Kes Mund Application] \n");
  flog2("sys", "  Version      : %s %s\n", kVersion, kVersionDate);
  flog2("sys", "  SVN Revision : %d\n", kRevision);
  flog2("sys", "  Build Date   : %s %s\n", kBuildDate, kBuildTime);
  flog2("sys", "  GID          : %d\n", System::GetGid());
  flog2("sys", "  UID          : %d\n", System::GetUid());
  const char* mac = System::GetZvkMacStr();
  if (mac)
    flog2("sys", "  ZVK MAC      : %s\n", mac);
  else
    flog2("sys", "  ZVK MAC      : ??:??:??:??:??:??\n");
  flog2("sys", "========================================\n");
  syslogprintf(6, "tag_info", "UID: %d\n", System::GetUid());
}

// Serves the HK_RUN_ hooks and the HK_HALT_ hooks alike: which of the two happens depends on the
// id alone.
void run_thread(SysHookId id) { SysHook_Call(id); }

// Main loops -------------------------------------------------------------------
void idle_loop() {
  while (!IsSignalTerm()) {
    Signal_ProcessPending();
    usleep(100 * 1000);
  }
  // The signal that set the stop flag also ended the loop, so its report is still pending and is
  // written here.
  Signal_ProcessPending();
}

void console_debugger() {
  sched_param sp{};
  sp.sched_priority = 99;
  // pthread_setschedparam returns its error and does not set errno, so errno is filled in by hand
  // for perror. A refusal is not fatal: the debugger then runs at the old priority.
  if (!SysEnv_NoRealtime() && pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) != 0) {
    errno = EPERM;
    perror("set thread priority error");
  }
  auto run = SysProviders_Get().DebuggerOnLinux;
  if (!run) {
    flog2("sys", WARN_PFX "console debugger not linked: idle loop\n");
    idle_loop();
    return;
  }
  run();
  Signal_ProcessPending();
}

// Serves one debugger connection after another. The three providers tested first are required;
// Close and Finalize are optional and tested where they are used.
void network_debugger() {
  const SysProviders& p = SysProviders_Get();
  if (!p.DebuggerNet_Initialize || !p.DebuggerNet_Accept || !p.DebuggerOnLinux) {
    flog2("sys", WARN_PFX "network debugger not linked: idle loop\n");
    idle_loop();
    return;
  }
  // The unit id goes into the port, so units on one machine ask for different ones: unit 1 passes
  // 9991 to Sys_Port and unit 2 passes 9992.
  int port = Sys_Port(System::GetUid() + 9990);
  bool open = false;
  while (!IsSignalTerm()) {
    open = p.DebuggerNet_Initialize(port) == 0;
    LogSetPrintf(DebuggerGetPrintf());
    if (open) break;
    flog2("sys", "socket may be TIME_WAIT state...\n");
    // Waits about ten seconds before the next try, in 100 slices of 100 ms, so a stop request is
    // noticed within one slice and pending signals are still reported.
    for (int i = 0; i < 100 && !IsSignalTerm(); ++i) {
      Signal_ProcessPending();
      usleep(100 * 1000);
    }
  }
  Signal_ProcessPending();
  // A stop came before the port could be opened, so there is nothing to accept or finalize.
  if (!open) return;
  while (!IsSignalTerm()) {
    flog2("sys", "DebuggerNet_Start\n");
    // A failed accept goes back to the loop test, which is how a stop request gets out of here.
    if (p.DebuggerNet_Accept() != 0) {
      Signal_ProcessPending();
      continue;
    }
    flog2("sys", "DebuggerNet_Go\n");
    p.DebuggerOnLinux();
    if (p.DebuggerNet_Close) p.DebuggerNet_Close();
    flog2("sys", "DebuggerNet_Close\n");
    Signal_ProcessPending();
  }
  if (p.DebuggerNet_Finalize) p.DebuggerNet_Finalize();
  flog2("sys", "Debugger Exit\n");
}

// Does nothing when Sys_Path yields no path for the buffer.
void make_dir_under_root(const char* abs) {
  char path[PATH_MAX];
  if (Sys_Path(abs, path, sizeof path)) Make_Recursive_Directory(path, 0755);
}
}  // namespace

// ---- options ------------------------------------------------------------------
void System_PrintUsage() {
  printf("-u [uid] : UID\n");
  printf("-d [str] : debug string\n");
  for (const DebugWord& w : kDebugWords) printf(w.usage, w.word);
  printf("-h       : print usage \n");
  fflush(stdout);
}

int System_ParseOptions(int argc, char** argv, SysOptions* out) {
  // Options are collected in a local copy and handed over at the end, so *out keeps its old
  // content when parsing fails.
  SysOptions o;
  // getopt keeps its position in a global; setting it back lets the function be called more than
  // once in a process.
  optind = 1;
  opterr = 1;
  int c;
  while ((c = getopt(argc, argv, "hu:d:")) != -1) {
    switch (c) {
      case 'u':
        if (!parse_uid(optarg, &o.uid)) {
          System_PrintUsage();
          return -1;
        }
        break;
      case 'd':
        // -d may be given several times and the words add up, but "local" and "zvklan" set the
        // same field, so the last one wins. A word that matches nothing is ignored without an
        // error.
        if (begins_with(optarg, "debug")) o.debug = true;
        if (begins_with(optarg, "vindle")) o.debugger_net = true;
        if (begins_with(optarg, "local")) o.local_connect = 1;
        if (begins_with(optarg, "zvklan")) o.local_connect = 0;
        if (begins_with(optarg, "fakevd")) o.fakevd = true;
        if (begins_with(optarg, "gui")) o.gui = true;
        break;
      default:
        System_PrintUsage();
        return -1;
    }
  }
  // A bare argument is also taken as the unit id and overrides -u: "-u 2 3" gives unit 3. It must
  // be a single digit from 0 to 4, and arguments after it are not looked at.
  if (optind < argc) {
    const char* a = argv[optind];
    if (a[0] >= '0' && a[0] <= '4' && a[1] == 0)
      o.uid = a[0] - '0';
    else {
      System_PrintUsage();
      return -1;
    }
  }
  *out = o;
  return 0;
}

// ---- version ------------------------------------------------------------------
const char* System_GetVersion() {
  memset(version_num, 0, sizeof version_num);
  strncpy(version_num, kVersion, 16);
  // Keeps the result to 15 characters at most, whatever the length of kVersion.
  version_num[15] = 0;
  return version_num;
}

int System_SetupVersionString(char* buf, size_t size) {
  int n = snprintf(buf, size, "Kes-Mund : Version %s %s\n", kVersion, kVersionDate);
  // snprintf returns the length it needed, so n >= size means the text was cut. The present text
  // has 47 characters: a size of 47 gives -1 and 48 gives 0.
  return (n < 0 || static_cast<size_t>(n) >= size) ? -1 : 0;
}

void System_WriteVersionFile() {
  static const char kSrc[] = "../../src/system/system_trash";
  char text[128] = {};
  if (System_SetupVersionString(text, sizeof text) != 0) {
    flog2("sys", ERR_PFX "%s %d: SetupVersionString\n", kSrc, 53);
    syslogprintf(3, "error", "%s %d: SetupVersionString\n", kSrc, 53);
  }
  char dir[PATH_MAX];
  Sys_Path("/var/tmp/version2", dir, sizeof dir);
  struct stat st;
  // mkdir makes one level only, so the parent must be there already; System_Main creates /var/tmp
  // under the root before the modules are initialized. A failure is logged and the open below is
  // still tried.
  if (stat(dir, &st) != 0 && mkdir(dir, 0775) != 0) {
    log_err_both("%s %d: mkdir %s\n", kSrc, 64, dir);
  }
  char path[PATH_MAX + 16];
  snprintf(path, sizeof path, "%s/%s%d", dir, "KMD", System::GetUid());
  // Mode "w" replaces the content of an earlier start. The unit id in the name keeps the units'
  // files apart.
  FILE* fp = fopen(path, "w");
  if (!fp) {
    log_err_both("%s %d: can't open %s\n", kSrc, 69, path);
    return;
  }
  fputs(text, fp);
  fclose(fp);
}

void SystemDebugCommandInstall() { DbgFuncRegister("", system_dbg_func); }

// Counts the allocation only if it succeeded and no_count is false; the count is atomic because
// threads may allocate at the same time.
void* SystemMalloc(size_t size, bool no_count) {
  void* p = malloc(size);
  if (p && !no_count) malloc_count.fetch_add(1);
  return p;
}
void SystemFree(void* p) {
  if (!p) return;
  malloc_count.fetch_sub(1);
  free(p);
}
int SystemGetMallocCount() { return malloc_count.load(); }

// ---- module order -------------------------------------------------------------
void System_ModuleInitialize() {
  // Only a hook that is present and returns 0 counts as a failed check; without the SysHook_Get
  // test a missing hook could be taken for one. A failure is logged and printed, and the start
  // goes on.
  if (SysHook_Get(HK_INIT_NODE_CHECK) && SysHook_Call(HK_INIT_NODE_CHECK, 0, 1) == 0) {
    flog2("sys", ERR_PFX "%s, %d\n", "System_ModuleInitialize", 90);
    syslogprintf(3, "error", "%s, %d\n", "System_ModuleInitialize", 90);
    SysHook_Call(HK_INIT_NODE_PRINT);
  }
  SysHook_Call(HK_INIT_SETUP_SECTOR);
  System_SetSeries();
  // The hooks are called in the order of the table, so moving a row changes the start order.
  static const SysHookId steps[] = {
      HK_INIT_MENU_IF, HK_INIT_SETUP, HK_INIT_SCAN, HK_INIT_V_MAIN, HK_INIT_CMD_CTRL, HK_INIT_PNLMAIN,
      HK_INIT_PNLSTATUS, HK_INIT_OUTPUT, HK_INIT_RLNK, HK_INIT_TALLY, HK_INIT_TIMELINE, HK_INIT_MME,
      HK_INIT_LGBLOCK,
  };
  for (SysHookId id : steps) SysHook_Call(id);
  System_WriteVersionFile();
  char daz[PATH_MAX], stamp[PATH_MAX];
  if (Sys_Path("/var/run/DAZ", daz, sizeof daz)) Make_Recursive_Directory(daz, 0755);
  if (Sys_Path("/var/run/DAZ/version_updated", stamp, sizeof stamp)) Update_Timestamp(stamp);
  SysHook_Call(HK_INIT_DUV_APL);
}

// Not an exact mirror of the start: DUV, initialized last, goes first, and the setup sector,
// initialized ahead of the table there, goes last.
void System_ModuleFinalize() {
  static const SysHookId steps[] = {
      HK_FIN_DUV, HK_FIN_MENU_IF, HK_FIN_PIP, HK_FIN_OUTPUT, HK_FIN_PNLMAIN, HK_FIN_TALLY,
      HK_FIN_TIMELINE, HK_FIN_V_MAIN, HK_FIN_RLNK, HK_FIN_CMD_CTRL, HK_FIN_LGBLOCK, HK_FIN_SETUP_SECTOR,
  };
  for (SysHookId id : steps) SysHook_Call(id);
}

// Asked at the start and again at the halt. The answer has to stay the same in between, or the set
// of threads halted differs from the set started.
static bool qwnet_enabled() {
  auto f = SysProviders_Get().SysConfQWNet_Enable;
  return f && f();
}

void System_ThreadStart(const SysOptions& opt) {
  run_thread(HK_RUN_PNL);
  run_thread(HK_RUN_SCAN);
  run_thread(HK_RUN_CMD_HANDLER);
  run_thread(HK_RUN_TIMELINE);
  SystemVd_ThreadRun();
  Systimer_ThreadRun();
  run_thread(HK_RUN_MENU_IF);
  run_thread(HK_RUN_DCU);
  run_thread(HK_RUN_PIP);
  run_thread(HK_RUN_FILE_IF);
  if (qwnet_enabled()) {
    const SysProviders& p = SysProviders_Get();
    flog2("sys", "QWNet enable.\n");
    const char* a = p.SysConfQWNet_GetPrimaryAddress ? p.SysConfQWNet_GetPrimaryAddress() : nullptr;
    if (a) flog2("sys", "Primary: %s.\n", a);
    const char* b = p.SysConfQWNet_GetSecondaryAddress ? p.SysConfQWNet_GetSecondaryAddress() : nullptr;
    if (b) flog2("sys", "Secondary:  %s.\n", b);
    run_thread(HK_RUN_QWNET);
    run_thread(HK_RUN_QWNET_EXT);
  }
  run_thread(HK_RUN_RLNK);
  if (opt.gui) run_thread(HK_RUN_GUI_IF);
}

// Takes the same options as System_ThreadStart, since opt.gui decides whether the GUI thread has
// to be halted.
void System_ThreadHalt(const SysOptions& opt) {
  if (opt.gui) run_thread(HK_HALT_GUI_IF);
  if (qwnet_enabled()) {
    run_thread(HK_HALT_QWNET);
    run_thread(HK_HALT_QWNET_EXT);
  }
  static const SysHookId steps[] = {
      HK_HALT_RLNK, HK_HALT_CMD_HANDLER, HK_HALT_PNL, HK_HALT_SCAN, HK_HALT_PIP,
      HK_HALT_FILE_IF, HK_HALT_DCU, HK_HALT_TIMELINE,
  };
  for (SysHookId id : steps) run_thread(id);
  // Systimer has to stop before System Vd: its ticks read the receiver object that
  // SystemVd_ThreadHalt deletes.
  Systimer_ThreadHalt();
  SystemVd_ThreadHalt();
}

// ---- process ------------------------------------------------------------------
int System_Main(int argc, char** argv) {
  // Comes first because the SysEnv_ queries further down depend on the loaded settings.
  SysEnv_Load();
  SysOptions opt;
  if (System_ParseOptions(argc, argv, &opt) != 0) return -1;
  const SysProviders& prov = SysProviders_Get();
  // A value of -1 means neither word was given, and the provider's own choice is left alone.
  if (opt.local_connect >= 0 && prov.NetConfig_RequestLocalConnect) prov.NetConfig_RequestLocalConnect(opt.local_connect);
  // Must be set before System_ThreadStart, because the start of System Vd reads it to decide
  // whether to open a socket.
  if (opt.fakevd) SystemVd_SetFakeVd(1);

  // 1-4 identity
  System::SetMainThreadId();
  System::SetZvkMac();
  System::SetZvkMacStr();
  System::SetUid(opt.uid);  // before SetGid: its error lines carry the unit's tag
  System::SetGid();
  // 5 debugger, ring-log registry, echo masks
  if (prov.DebuggerInitialize) prov.DebuggerInitialize();
  LogInitialize();
  DbgEcho_Initialize();
  DbgEcho_SetPrintFunc(DebuggerGetPrintf());
  // 6 ring logs
  SystemLog_Initialize();
  static const SysHookId logs[] = {HK_LOG_CMD_CTRL, HK_LOG_PNLSTATUS, HK_LOG_PNLMAIN_V, HK_LOG_PNLMAIN,
                                   HK_LOG_TALLY,    HK_LOG_TIMELINE,  HK_LOG_PIP_CONV_IF};
  for (SysHookId id : logs) SysHook_Call(id);
  // 7 file log
  char logdir[PATH_MAX];
  Sys_Path("/var/log/zvk", logdir, sizeof logdir);
  if (SysEnv_Root()[0]) Make_Recursive_Directory(logdir, 0755);
  flog_open(System::GetUid(), logdir, "kesmund");
  flog_set_func(System::GetVcounter);
  // 8 syslog
  xsys_openlog("ZAZ", 0, SysEnv_SyslogStdout() ? -1 : LOG_USER);
  // 9 debugger groups
  SystemDebugCommandInstall();
  SlotDebugCommandInstall();
  SysHook_Call(HK_DBG_PNLSTATE);
  SysHook_Call(HK_DBG_SHOTBOX);
  // 10 QW-NET settings
  if (prov.SysConfQWNet_SetConfig) prov.SysConfQWNet_SetConfig(System::GetUid() == 1);
  // 11 banner
  banner();
  SysHook_ReportMissing();
  // Off the panel computer the run directory starts empty: give it the
  // system directories the panel computer has.
  if (SysEnv_Root()[0]) {
    make_dir_under_root("/var/tmp");
    make_dir_under_root("/var/run");
  }
  // 12-13
  System_ModuleInitialize();
  SystemLog_Put("../../src/system/main", 433, 0, 0, 0);
  // 14-15
  signal_init();
  int delay_ms = SysEnv_StartDelayMs();
  // A negative setting selects a delay that grows with the unit id, so units started together are
  // spread out: unit 1 waits 2000 ms, in 200 sleeps of 10 ms. A stop during the wait ends it
  // early; the threads are still started and then halted in the normal order.
  if (delay_ms < 0) delay_ms = (System::GetUid() + 1) * 1000;
  for (int waited = 0; waited < delay_ms && !IsSignalTerm(); waited += 10) usleep(10 * 1000);
  // System Vd binds its socket in this directory as soon as it is created, so the directory has to
  // exist by then. The fake clock opens no socket.
  if (!opt.fakevd && SysEnv_Root()[0]) make_dir_under_root("/var/run/vd");
  // 16 threads, main loop, halt
  System_ThreadStart(opt);
  if (opt.debug)
    console_debugger();
  else if (opt.debugger_net)
    network_debugger();
  else
    idle_loop();
  System_ThreadHalt(opt);
  System_ModuleFinalize();
  // Reports are written before signal_exit clears the signal texts; afterwards they would show
  // bare numbers.
  Signal_ProcessPending();
  signal_exit();
  xsys_closelog();
  flog2("sys", "application finalize\n");
  flog_close();
  return static_cast<uint8_t>(System::GetUid());
}
