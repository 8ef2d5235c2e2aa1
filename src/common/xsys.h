// Syslog wrapper: every message carries the thread id and a tag.
#pragma once
#include <cstdarg>

int syslogprintf(int level, const char* word, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

int xsys_openlog(const char* ident, int option, int facility);
void xsys_closelog();
void xsys_syslog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void xsys_vsyslog(int level, const char* fmt, va_list ap);
void xsys_tagsyslog(int level, const char* tag, const char* subtag, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void xsys_tagvsyslog(int level, const char* tag, const char* subtag, const char* fmt, va_list ap);

// Tests capture every message here instead of syslog or stdout; the
// sink gets the level and the formatted message text.
typedef void (*XsysSink)(int level, const char* message);
void xsys_set_sink(XsysSink sink);

// ---- log hold --------------------------------------------------------------------------
// Lines written on a thread while a hold is open there (syslog lines and
// file log lines alike) are formatted at once and kept, in their order, in
// a fixed store of that thread; they are written when the thread's
// outermost hold closes.  A lock whose holders must never wait on a disk
// or syslog write opens a hold as it is taken and closes it after letting
// go (`LogHoldScope` declared before the lock guard), so that every line
// written under it, its callees' included, goes out after the lock.
// A store too full for a line (more than kLogHoldLines lines or
// kLogHoldBytes bytes: a debug dump of a whole packet) writes what it kept
// and that line at once, as without a hold, and counts it.
constexpr int kLogHoldLines = 48;
constexpr int kLogHoldBytes = 12288;
void LogHold_Begin();
void LogHold_End();
// Writes given up to a full store, on every thread since the start.
unsigned long LogHold_Overflows();
class LogHoldScope {
 public:
  LogHoldScope() { LogHold_Begin(); }
  ~LogHoldScope() { LogHold_End(); }
  LogHoldScope(const LogHoldScope&) = delete;
  LogHoldScope& operator=(const LogHoldScope&) = delete;
};
// For the writers: keeps a formatted line for the end of the hold, where
// write(arg, text, length) is called on this thread.  False when this
// thread holds none (or the store was full): the caller writes it now.
typedef void (*LogHoldWrite)(int arg, const char* text, unsigned length);
bool LogHold_Keep(LogHoldWrite write, int arg, const char* text, unsigned length);
