// Debugger command registry: every module registers its command groups
// here at start-up; the debugger looks commands up as "group.command".
#pragma once
#include <cstdint>

typedef int32_t (*DbgCmdFunc)(int argc, int32_t* argv);

struct DBG_FUNC {
  DbgCmdFunc func;
  const char* name;  // null ends the table; "" is called by the group name
  const char* help;  // may be null
};

typedef int (*DbgPrintf_t)(const char* fmt, ...);

// Prepends a group (newest first).  Tables and names are kept by pointer.
// Returns 0, or -1 when the registry is full (a line is written once).
int DbgFuncRegister(const char* group, const DBG_FUNC* table);

// Full name of a row: group, "." when both are non-empty, row name; cut
// at 128 characters.  Returns the length.
int DbgFunc_FullName(const char* group, const char* row, char* out, int size);

// Looks a full command name up, newest group first.  Null when unknown.
DbgCmdFunc DbgFunc_Lookup(const char* full_name);

// Runs a command; -1 and "unknown command: %s\n" when it is not one.
int32_t DbgCmdExec(const char* full_name, int argc, int32_t* argv);
// Copies at most 8 int arguments; the command sees at most that many.
int32_t DbgCmdExecWithParam(const char* full_name, int argc, ...);

// How DbgCmdExec finds a command: DbgFunc_Lookup until the debugger
// installs its own (which keeps a resolved name until "clear").
typedef DbgCmdFunc (*DbgCmdResolver)(const char* full_name);
void DbgFunc_SetResolver(DbgCmdResolver r);

// Walks the groups in registry order (newest first).  The visitor returns
// false to stop.
typedef bool (*DbgGroupVisitor)(const char* group, const DBG_FUNC* table, void* ctx);
void DbgFunc_ForEachGroup(DbgGroupVisitor v, void* ctx);

// Help listing of one table (empty group name) / of every group.
void DbgFuncDisplay(const DBG_FUNC* table);
void DbgFunc_DisplayGroup(const char* group, const DBG_FUNC* table, DbgPrintf_t pf);
void vindle_display_dbfunc_table(int level, DbgPrintf_t pf);

// The debugger's print function (printf until a console or network
// session installs its own).
DbgPrintf_t DebuggerGetPrintf();
void DebuggerSetPrintf(DbgPrintf_t pf);

// Argument-count checks for command functions: 0 when argc is equal to /
// at most / at least n, else -1 and one line.
int gl_argc_eq(int argc, int n);
int gl_argc_lteq(int argc, int n);
int gl_argc_mteq(int argc, int n);

// Forget every group (tests only).
void DbgFunc_ResetForTest();
