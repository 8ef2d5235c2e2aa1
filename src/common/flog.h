// File log: one rotating file per unit with short fixed-format lines
// "%m/%d %H:%M:%S cc [tag ] text", and the debug echo masks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#define ERR_PFX "\033[41m#ERR#\033[49m "
#define WARN_PFX "\033[43m#WARN#\033[49m "
#define DBG_PFX "\033[46m#DBG#\033[49m "

// -1 while closed; written under the log's write lock, read by every logger.
extern std::atomic<int> fp_flog;

int flog_open(int uid, const char* dir, const char* name);
void flog_set_func(uint32_t (*func)());
int flog2(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int flog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int flog_puts(const char* tag, const char* text);
int flog_hexdump(const char* header, const void* bytes, int count);
void flog_close();

// Byte count since open or last wrap (for tests and the debugger).
uint32_t flog_counter();

// Error line to the file log (prefixed) and to syslog level 3 "error".
void flog_err(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- debug echo masks -------------------------------------------------------
enum DbgEchoBit {
  ECHO_SYS = 0, ECHO_MIF, ECHO_SQL, ECHO_FILE, ECHO_MCRO, ECHO_SS, ECHO_SBOX, ECHO_LG,
  ECHO_STUP, ECHO_CONV, ECHO_PMP, ECHO_DCU, ECHO_CMD, ECHO_TLY, ECHO_NODE, ECHO_PNL,
  ECHO_PNLV, ECHO_PNLS, ECHO_TL, ECHO_ZVKX, ECHO_PNLC, ECHO_KFST, ECHO_RLNK, ECHO_OVER,
  ECHO_PBUF, ECHO_DELG, ECHO_DEBUG = 31
};
extern volatile uint32_t DbgEchoFlag;
inline bool DbgEcho_On(int bit) { return (DbgEchoFlag >> bit) & 1u; }

typedef int (*DbgPrintf_t)(const char* fmt, ...);
void DbgEcho_Initialize();
void DbgEcho_SetPrintFunc(DbgPrintf_t pf);
int DbgEcho_Exec(int argc, int32_t* argv, int bit);
