// The debug console "Vindlewyrm": the vindle language on the console or
// over TCP, the command registry's language side and the standard
// command groups.  Everything runs on the main thread; other threads only
// print through DebuggerGetPrintf() and raise the exit or stop flags.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"

// Fills the spine's debugger providers.
void Debugger_InstallHooks();

// ---- shell ---------------------------------------------------------------------
// Once per process: heap, symbols, keywords, search engines and the
// standard groups (vindle_std_func, "mem", std_func).  Later calls do nothing.
void DebuggerInitialize();

struct DBG_CNST {
  int32_t value;
  const char* name;  // null ends the table
};
// Prepends a constant table (newest first).  Tables are kept by pointer.
// Returns 0, or -1 when the registry is full.
int DbgConstRegister(const DBG_CNST* table);

// ---- console -------------------------------------------------------------------
// Console print function (what DebuggerGetPrintf() returns): to the
// network client while the network debugger is on, else to stdout.  Text
// longer than 255 characters is cut.
int xprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int xputc(int c);
// One byte 0..255, or -1 at the end of input.
int xgetc();

// All debugger input and output goes through one I/O object.  Tests set
// their own; null goes back to the console / network one.
class DebuggerIo {
 public:
  virtual ~DebuggerIo() = default;
  // One byte 0..255, or -1 at the end of input (peer gone, read failed,
  // or the exit flag raised while waiting).
  virtual int GetChar() = 0;
  // Writes the text; output to a peer that has gone is dropped.
  virtual void Write(const char* data, size_t n) = 0;
};
void Debugger_SetIo(DebuggerIo* io);

void DebuggerPromptSet(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// 0 on, 1 off, 2 toggle; the new setting (1 on, 0 off) or -1.
int AutoCompletion(int mode);

// Runs DebuggerLoop until it returns 0.
void Debugger();
// One run: 1 after dbg_quit(), 0 on exit.
int DebuggerLoop();
// One session on the console (raw terminal while it runs) or, with the
// network debugger on, on the connected client.
void DebuggerOnLinux();

// ---- network debugger ------------------------------------------------------------
// Listens on the port (0: any free port).  The address is 127.0.0.1
// unless KESMUND_DEBUGGER_ADDR names another IPv4 address.
int DebuggerNet_Initialize(int port);
int DebuggerNet_Accept();
int DebuggerNet_Close();
void DebuggerNet_Finalize();
int DebuggerNet_IsOn();
int DebuggerNet_GetFd();
// The port the listening socket is bound to, or -1.
int DebuggerNet_GetPort();

// ---- flags (safe from signal handlers and other threads) -------------------------
void setVindleExitFlag();  // also raises the break flag and wakes a waiting read
void clearVindleExitFlag();
int isVindleExitFlag();
void setVindleBreakFlag();
void resetVindleBreakFlag();
int isVindleBreakFlag();
void DebuggerScriptBreak();  // stops a running statement
void resetForceVindleTerminateFlag();
int isForceVindleTerminateFlag();

// ---- utilities -------------------------------------------------------------------
void TimeStringGet(uint32_t sec, uint32_t usec, char* buf, size_t size);
void TimeStringLongGet(uint32_t sec, uint32_t usec, char* buf, size_t size);
void TimeStringGetFromMsec(uint32_t msec, char* buf, size_t size);

struct TRACE_ENTRY {
  uint32_t sec;
  uint32_t usec;
  uint32_t tag;
  const char* file;
  int32_t line;  // bit 31: values present; bit 30: error
  uint32_t value[3];
};
// Prints a ring of `size` entries (a power of two) from index `start`.
void TraceDisplay(DbgPrintf_t pf, uint32_t size, uint32_t start, const TRACE_ENTRY* entries, const char* title);

// Sleeps ms milliseconds; returns early when the exit flag is raised.
void msleep(int32_t ms);
int intLock();
void intUnlock(int key);

// ---- memory ------------------------------------------------------------------------
// Fills memory with a pattern (mem.fill); 0, the access error or -1.
int32_t mem_fill(uint32_t adr, uint32_t size, uint32_t val, int ptn);
