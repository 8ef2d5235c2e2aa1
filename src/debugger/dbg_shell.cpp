// The debugger shell: one-time initialisation over fixed areas, the
// standard command groups, the debugger loop, the terminal session and
// the spine's providers.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/syshooks.h"
#include "debugger/dbg_mem.h"
#include "debugger/vindle.h"
#include "system/system_signal.h"

namespace {
alignas(16) uint8_t debugger_memory[kDbgHeapBytes];
Cell vindle_prog_memory[kProgCells];
StackCell vindle_scr_stk_memory[kStackCells];
SCR_FRAME vindle_scr_frm_memory[kFrames];
int not_initialized = 1;

const DBG_CNST std_cnst[] = {
    {3, "PI"}, {10, "DEC"}, {16, "HEX"}, {2, "BIN"}, {15, "PREC"},
    {1, "TRUE"}, {0, "FALSE"}, {1, "ON"}, {0, "OFF"}, {0, nullptr},
};

// A missing argument reads as 0, so pow(5) is computed as 5 to the power 0 and gives 1.
int32_t arg(int argc, const int32_t* argv, int i) { return i < argc ? argv[i] : 0; }

// ---- vindle_std_func ---------------------------------------------------------------------
int32_t cmd_test(int argc, int32_t*) {
  xprintf("Vindlewyrm test build %s %s\n", __DATE__, __TIME__);
  return argc;
}
// Goes through a request because the command itself runs inside a statement whose cells can still
// point at symbols that clearing would free.
int32_t cmd_clear(int, int32_t*) { return vindle_clear_request(); }
int32_t cmd_putchar(int argc, int32_t* argv) {
  if (argc != 1) return -1;
  int c = argv[0] & 0xFF;
  xprintf("%c", ((c >= 0x20 && c <= 0x7F) || c >= 0xA0) ? c : '.');
  return 0;
}
int32_t cmd_completion(int argc, int32_t* argv) {
  if (argc == 0) return AutoCompletion(2);
  return AutoCompletion(argv[0] != 0 ? 0 : 1);
}
int32_t cmd_mode(int argc, int32_t* argv) {
  if (argc == 1) return vindle_prhex = argv[0];
  static const struct {
    int base;
    const char* text;
  } kModes[] = {{2, "BIN mode.\n"}, {10, "DEC mode.\n"}, {16, "HEX mode.\n"}};
  for (const auto& m : kModes)
    if (m.base == vindle_prhex) xprintf("%s", m.text);
  return vindle_prhex;
}
// Multiplies in uint32_t so that overflow wraps modulo 2^32 instead of being undefined: pow(2, 31)
// gives -2147483648 and pow(2, 32) gives 0. A zero or negative exponent skips the loop and gives
// 1.
int32_t vindle_pow(int32_t a, int32_t b) {
  uint32_t r = 1;
  for (int32_t i = 0; i < b; ++i) r *= static_cast<uint32_t>(a);
  return static_cast<int32_t>(r);
}
int32_t cmd_pow(int argc, int32_t* argv) { return vindle_pow(arg(argc, argv, 0), arg(argc, argv, 1)); }
int32_t cmd_wait_ms_only(int argc, int32_t* argv) {
  if (argc != 1) return -1;
  my_msleep(argv[0]);
  return 0;
}
int32_t cmd_zero(int, int32_t*) { return 0; }
int32_t cmd_free_area(int, int32_t*) { return static_cast<int32_t>(emalloc_free_area_size_get()); }
int32_t cmd_exit(int, int32_t*) {
  xprintf("set Vindle Exit Flag!\n");
  setVindleExitFlag();
  return 0;
}
int32_t cmd_help(int argc, int32_t* argv) {
  int level = arg(argc, argv, 0);
  if (level != 10 && level != 99) level = 0;
  if (argc >= 2 && argv[1] != 0) return 0;  // paging: nothing to show
  vindle_display_dbfunc_table(level, xprintf);
  return 0;
}
int32_t cmd_help_help(int, int32_t*) {
  xprintf("help()     display user basic commands.\n");
  xprintf("help(%d,1)  display user basic commands with less.\n", 0);
  xprintf("help(%d)   display factory use commands.\n", 10);
  xprintf("help(%d,1) display factory use commands with less.\n", 10);
  xprintf("help(%d)   display all commands for expert.\n", 99);
  xprintf("help(%d,1) display all commands for expert with less.\n", 99);
  return 0;
}

const DBG_FUNC vindle_std_func[] = {
    {cmd_test, "test", "Display the build date and time"},
    {cmd_clear, "clear", nullptr},
    {cmd_putchar, "putchar", nullptr},
    {cmd_completion, "completion", "Same as ESC TAB"},
    {cmd_mode, "mode", "Display BIN(2) DEC(10) HEX(16) mode. mode(n) set the mode"},
    {cmd_pow, "pow", nullptr},
    {cmd_wait_ms_only, "wait", nullptr},
    {cmd_zero, "exception", nullptr},
    {cmd_zero, "dbg_assert", nullptr},
    {cmd_free_area, "free_area", nullptr},
    {cmd_exit, "exit", nullptr},
    {cmd_help, "help", "Display commands help"},
    {cmd_help_help, "help.help", nullptr},
    {nullptr, nullptr, nullptr},
};

// ---- std_func ------------------------------------------------------------------------------
int32_t cmd_wait_sec(int argc, int32_t* argv) {
  // Widened before the multiplication: 3000000 seconds are 3000000000 ms, more than int32_t can
  // hold.
  my_msleep(static_cast<int64_t>(arg(argc, argv, 0)) * 1000);
  return 0;
}
int32_t cmd_wait_msec(int argc, int32_t* argv) {
  my_msleep(arg(argc, argv, 0));
  return 0;
}
// The name "wait" is also in vindle_std_func, where it takes milliseconds; here it takes seconds.
const DBG_FUNC std_func[] = {
    {cmd_wait_sec, "wait", ""},
    {cmd_wait_msec, "wait_msec", ""},
    {nullptr, nullptr, nullptr},
};

void StdDebuggerCommandInstall() { DbgFuncRegister("", std_func); }

// DbgCmdExec resolves names like the language does: once resolved, a
// name keeps its meaning until "clear".
DbgCmdFunc resolve_command(const char* name) {
  DBG_SYMBOL* s = vindle_lookup(name);
  if (s) return s->kind == T_COMMAND ? s->u.func : nullptr;
  return DbgFunc_Lookup(name);  // only when the heap had no room to keep it
}

// Clears the exit flag on the way out, so that a later session does not end at once, and returns
// the 0 that stops Debugger().
int leave(const char* text) {
  xprintf("%s", text);
  clearVindleExitFlag();
  return 0;
}
}  // namespace

// The heap must come first, because vindle_init_machine allocates a record for each keyword.
// Engines are tried newest first, so registering the constant engine last makes a constant win
// over a command of the same name. All sizes are in bytes.
int DebuggerResourceInitialize(const DEBUGGER_RESOURCE* r) {
  emalloc_initialize(r->heap, r->heap_size);
  VindleProgInitialize(r->prog, r->prog_size);
  VindleScrStkInitialize(r->stack, r->stack_size);
  VindleScrFrmInitialize(r->frames, r->frame_size);
  vindle_code_reset();
  vindle_init_machine();
  vindle_register_search_engine(vindle_lookup_dbfunc_tbl);
  vindle_register_search_engine(vindle_lookup_dbcnst_tbl);
  DbgFuncRegister("", vindle_std_func);
  DbgConstRegister(std_cnst);
  return 1;
}

void DebuggerInitialize() {
  if (!not_initialized) return;
  DebuggerIo_Initialize();
  clearVindleExitFlag();
  DEBUGGER_RESOURCE r{debugger_memory,       sizeof debugger_memory,       vindle_prog_memory,
                      sizeof vindle_prog_memory, vindle_scr_stk_memory, sizeof vindle_scr_stk_memory,
                      vindle_scr_frm_memory, sizeof vindle_scr_frm_memory};
  DebuggerResourceInitialize(&r);
  MemDebuggerCommandInstall();
  StdDebuggerCommandInstall();
  DebuggerSetPrintf(xprintf);
  DbgFunc_SetResolver(resolve_command);
  not_initialized = 0;
}

// Removing all symbols also removes the keywords, so vindle_init_machine has to put them back
// afterwards. Constants and commands need no such step: vindle_lookup fetches them again through
// the engines on next use.
int32_t vindle_clear_now() {
  vindle_uninstall_all();
  vindle_forget_underscore();
  vindle_code_reset();
  vindle_init_machine();
  vindle_lineno_clear();
  xprintf("clear OK.\n");
  return 0;
}

void my_msleep(int64_t ms) { DebuggerIo_Sleep(ms < 0 ? 0 : ms); }
void msleep(int32_t ms) { my_msleep(ms); }
int intLock() { return 0; }
void intUnlock(int) {}

// ---- loop ----------------------------------------------------------------------------------
int DebuggerLoop() {
  xprintf("%s start.   ~>'')__-__/\n", "Vindlewyrm");
  for (;;) {
    vindle_lineno_clear();
    if (dbg_quit_flag) {
      dbg_quit_flag = 0;
      xprintf("Quit!!\n");
      return 1;
    }
    for (;;) {
      vindle_initcode();
      if (yyparse2() == 0) break;
      // A break raised while the statement was still being entered must not stop it once it runs,
      // so both stop flags are dropped just before execution. The exit flag stays up and is tested
      // below.
      if (isVindleBreakFlag()) resetVindleBreakFlag();
      resetForceVindleTerminateFlag();
      if (!vindle_compile_failed) vindle_execute(vindle_progbase);
      vindle_symbol_gc();
      // Has to wait until vindle_execute has returned, since clearing frees symbols and resets the
      // cells the statement was running from.
      vindle_clear_if_pending();
      Signal_ProcessPending();
      if (isVindleExitFlag()) return leave("Exit!\n");
    }
    vindle_symbol_gc();
    if (isVindleExitFlag()) return leave("Exit!\n");
  }
}

void Debugger() {
  while (DebuggerLoop() != 0) {
  }
}

void DebuggerOnLinux() {
  vindle_input_reset();
  termios saved{};
  bool restore = false;
  // The terminal is only touched on a console session, and only
  // restored when its settings could be read.
  if (!DebuggerNet_IsOn() && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios t = saved;
    t.c_iflag &= 0xAA14;
    t.c_oflag |= OPOST;
    t.c_lflag &= 0x7FA5;
    // In non-canonical mode a read waits for at least one byte, then returns once 0.1 s passes
    // without another, which helps to keep the bytes of an escape sequence together.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 1;
    // TCSAFLUSH drops unread input. If the change fails, restore stays false and the terminal is
    // left alone at the end.
    restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
  }
  Debugger();
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

// ---- utilities -----------------------------------------------------------------------------
void TimeStringGet(uint32_t sec, uint32_t usec, char* buf, size_t size) {
  snprintf(buf, size, "%02d:%02d:%02d:%02d:%03d", static_cast<int>(sec / 86400), static_cast<int>(sec / 3600 % 24),
           static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60), static_cast<int>(usec / 1000));
}

void TimeStringLongGet(uint32_t sec, uint32_t usec, char* buf, size_t size) {
  snprintf(buf, size, "%02d:%02d:%02d:%02d:%03d:%03d", static_cast<int>(sec / 86400),
           static_cast<int>(sec / 3600 % 24), static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60),
           static_cast<int>(usec / 1000), static_cast<int>(usec % 1000));
}

void TimeStringGetFromMsec(uint32_t ms, char* buf, size_t size) {
  snprintf(buf, size, "%02d:%02d:%02d:%02d:%03d", static_cast<int>(ms / 86400000),
           static_cast<int>(ms / 3600000 % 24), static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
           static_cast<int>(ms % 1000));
}

void TraceDisplay(DbgPrintf_t pf, uint32_t size, uint32_t start, const TRACE_ENTRY* entries, const char* title) {
  pf("%s\n", title ? title : "");
  // A power of two has a single bit set, so 8 & 7 is 0, while 6 & 5 is 4 and is refused. The index
  // mask below depends on it.
  if (size == 0 || (size & (size - 1)) != 0 || !entries) {
    pf("TraceDisplay: ring size %u is not a power of two\n", size);
    return;
  }
  uint32_t mask = size - 1;
  for (uint32_t i = 0; i < size; ++i) {
    // Begins at start and wraps: with 8 entries and start 6 the order is 6, 7, then 0 up to 5.
    const TRACE_ENTRY& e = entries[(start + i) & mask];
    if (!e.file) continue;
    // The largest sec is 49710 days, which makes 18 characters and the terminator while usec is
    // below 1000000.
    char t[20];
    TimeStringGet(e.sec, e.usec, t, sizeof t);
    pf("%s  %8x ", t, e.tag);
    const char* f = strrchr(e.file, '/');
    f = f ? f + 1 : e.file;
    uint32_t w = static_cast<uint32_t>(e.line);
    const uint32_t* v = e.value;
    // Both flags have to be tested first, or an error with values would be printed as a plain
    // value entry. The name is cut to 22 characters and padded to 23, so a space follows.
    if ((w & 0x80000000u) && (w & 0x40000000u))
      pf("%-23.22s%4d %08X %08X %08X    ERROR\n", f, static_cast<int>(w & 0x3FFFFFFFu), v[0], v[1], v[2]);
    else if (w & 0x80000000u)
      pf("%-23.22s%4d %08X %08X %08X % 10d % 10d % 10d\n", f, static_cast<int>(w & 0x7FFFFFFFu), v[0], v[1], v[2],
         static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
    else if (w & 0x40000000u)
      pf("%-23.22s%4d                               ERROR\n", f, static_cast<int>(w & ~0x40000000u));
    else
      pf("%-23.22s%4d\n", f, static_cast<int>(w));
  }
}

// ---- providers -----------------------------------------------------------------------------
void Debugger_InstallHooks() {
  SysProviders& p = SysProviders_Get();
  p.DebuggerInitialize = DebuggerInitialize;
  p.DebuggerOnLinux = DebuggerOnLinux;
  p.DebuggerNet_Initialize = DebuggerNet_Initialize;
  p.DebuggerNet_Accept = DebuggerNet_Accept;
  // The wrapper drops the int that DebuggerNet_Close returns.
  p.DebuggerNet_Close = [] { DebuggerNet_Close(); };
  p.DebuggerNet_Finalize = DebuggerNet_Finalize;
  p.setVindleExitFlag = setVindleExitFlag;
}
