// Ring logs: named in-memory rings of fixed-size records, shown, cleared
// and switched from the debugger ("log" group) and dumped on SIGXCPU.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"

// Puts, clears and the switches take the ring's own lock for one record
// copy at most; a display (LogEachIndexDo) first copies the ring, one
// entry per lock hold, and shows the copy, so it never reads an entry
// that a put is writing and never holds a writer up for longer.
struct LogInfo_t {
  const char* name;
  const char* header;
  uint8_t* buffer;
  uint32_t total;
  uint32_t entry_size;
  uint32_t count;
  uint32_t index;
  uint32_t wrapped;
  uint32_t disabled;
  uint32_t puts;         // every put, also one that overwrites in place
  uint32_t held;         // puts are dropped while a display copies the ring
  pthread_mutex_t lock;  // all zero = an unlocked default mutex
};

// 0, or -1 when the buffer cannot be had (the log then stays disabled).
int LogCreate(LogInfo_t* info, const char* name, uint32_t record_size, uint32_t count, const char* header);
void LogPut(LogInfo_t* info, const void* record, uint32_t length);
void LogPutWithUpdateFlag(LogInfo_t* info, const void* record, uint32_t length, bool advance);
// Copies up to `length` bytes of a slot (clamped to the entry).  Returns
// the bytes copied.  Within LogEachIndexDo it reads the display's copy.
uint32_t LogGet(const LogInfo_t* info, uint32_t slot, void* dest, uint32_t length);
typedef void (*LogEachFunc)(const LogInfo_t* info, uint32_t slot, uint32_t ordinal, DbgPrintf_t pf);
// Calls `func` for every stored entry, oldest first, on a consistent copy
// of the ring taken at the call.
void LogEachIndexDo(const LogInfo_t* info, LogEachFunc func, DbgPrintf_t pf);
void LogEnable(LogInfo_t* info);
void LogDisable(LogInfo_t* info);
void LogClear(LogInfo_t* info);

// A ring display's head: the ring's name, then its column titles.
void LogShowTitle(const char* name, const char* header, DbgPrintf_t pf);
// The start of an entry's line: the time it was put ("MM/DD hh:mm:ss",
// local time), alone or with the video field counter then (two hex digits).
void LogShowTime(int64_t time, DbgPrintf_t pf);
void LogShowTimeVd(int64_t time, unsigned vd, DbgPrintf_t pf);

// Registry
typedef void (*LogDisplayFunc)(DbgPrintf_t pf);
typedef void (*LogVoidFunc)();
struct LogIfEntry_t {
  const char* name;
  LogDisplayFunc display;
  LogVoidFunc clear;
  LogVoidFunc disable;
  LogVoidFunc enable;
};
constexpr int kLogIfMax = 144;

void LogInitialize();
// Row number, or -1 when the registry is full.
int LogFuncRegister(const char* name, LogDisplayFunc display, LogVoidFunc clear, LogVoidFunc disable,
                    LogVoidFunc enable);
void LogSetPrintf(DbgPrintf_t pf);
DbgPrintf_t LogGetPrintf();
int LogIfEntryGet(int row, LogIfEntry_t* out);
int LogIfEntryGet_byName(const char* name, LogIfEntry_t* out);
int LogRegisteredCount();
void LogDisplayAll(DbgPrintf_t pf);
void LogDisplayAbort();
// op 0 display, 1 clear, 2 disable, 3 enable; selection = 5 words, word
// i / 32 bit i % 32 for row i (word 0 = rows 0..31).
void log_select_common(int op, const uint32_t sel[5]);
// The fixed command functions of the "log" group, one per registry row.
// Each calls log_func_common with its row: no argument or 0 display, 1
// clear, 2 disable, 3 enable, 4 nothing, any other value the usage line;
// 0, or -1 for two or more arguments.
int32_t log_func_common(unsigned slot, int argc, int32_t* argv);
extern const DbgCmdFunc* const builtin_func_table;

// System logs
void SystemLog_Initialize();
void SystemLog_Put(const char* source, int line, uint32_t a, uint32_t b, uint32_t c);
void SystemLog2_Put(const char* source, int line, uint32_t a, uint32_t b, uint32_t c);
void SystemLogError_Put(const char* source, int line, uint32_t a, uint32_t b, uint32_t c);
void SystemLogFatal_Put(const char* source, int line, uint32_t a, uint32_t b, uint32_t c);

// Writes every ring log into a file (the trace file of System::GetLogfile).
// Returns 0, or -1 when the file cannot be opened.
int Log_DumpToFile(const char* path);

void Log_ResetForTest();
