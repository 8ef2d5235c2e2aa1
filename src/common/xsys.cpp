/*
 * Formats log messages and sends them to a test sink, stdout or syslog, in that order of
 * preference. The tagged entry points put their tags in front of the format and pass it to
 * xsys_vsyslog, which opens the log by default if nobody has. The finished text then goes to
 * deliver at once or, while the thread has a hold open, into that thread's store until the
 * outermost LogHold_End. The store is thread-local and needs no lock; the overflow count is
 * shared.
 */
#include "common/xsys.h"

#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/sysenv.h"
#include "common/sysinfo.h"

extern char* program_invocation_short_name;

namespace {
// Set once by xsys_openlog at start, or by the first message of any
// thread when nothing opened the log.
std::atomic<const char*> progname{nullptr};
std::atomic<int> xsys_debug{0};
std::once_flag g_default_open;
std::atomic<XsysSink> g_sink{nullptr};
const char* const strpriority[8] = {"EMERG ", "ALERT ", "CRIT  ", "ERR   ",
                                    "WARN  ", "NOTICE", "INFO  ", "DEBUG "};
int tid() { return static_cast<int>(syscall(SYS_gettid)); }
}  // namespace

void xsys_set_sink(XsysSink sink) { g_sink = sink; }

namespace {
// `how` of a formatted message: the level, and whether the format could
// not be used or did not end its line.
constexpr int kLevelMask = 0xFF;
constexpr int kUnformatted = 0x100;
constexpr int kAddNewline = 0x200;

// Has the LogHoldWrite signature, so it serves direct and held messages alike. Held ones are
// written on the thread that logged them, so tid() still fits. The length is ignored because text
// is terminated.
void deliver(int how, const char* text, unsigned) {
  const int level = how & kLevelMask;
  if (XsysSink sink = g_sink.load(std::memory_order_acquire)) {
    sink(level, text);
    return;
  }
  if (xsys_debug) {
    if (level != 7)
      printf("%s[%d]: <%s>: [%d]: ", progname.load(), static_cast<int>(getpid()), strpriority[level & 7], tid());
    fputs(text, stdout);
    if (how & kAddNewline) fputc('\n', stdout);
    fflush(stdout);
    return;
  }
  // The raw format goes through "%s" so that its percent signs are not interpreted.
  if (how & kUnformatted)
    syslog(level, "%s", text);
  else
    syslog(level, "[%d] %s", tid(), text);
}

// ---- log hold -------------------------------------------------------------------
struct Kept {
  LogHoldWrite write;
  int arg;
  unsigned at, length;
};
struct HoldStore {
  int depth = 0;
  int lines = 0;
  unsigned used = 0;
  Kept kept[kLogHoldLines];
  char bytes[kLogHoldBytes];
};
thread_local HoldStore t_hold;
std::atomic<unsigned long> g_hold_overflows{0};

// Writes the kept lines in order and empties the store (no hold counts
// while they are written).
void flush_kept(HoldStore& h) {
  // With depth 0, a line logged by a writer goes straight out instead of into the store being
  // emptied.
  const int depth = h.depth;
  h.depth = 0;
  for (int i = 0; i < h.lines; ++i) {
    const Kept& k = h.kept[i];
    k.write(k.arg, h.bytes + k.at, k.length);
  }
  h.lines = 0;
  h.used = 0;
  h.depth = depth;
}
}  // namespace

void LogHold_Begin() { ++t_hold.depth; }

void LogHold_End() {
  HoldStore& h = t_hold;
  // An End without a Begin is ignored, and an inner End only lowers the depth.
  if (h.depth <= 0 || --h.depth > 0 || h.lines == 0) return;
  const int saved_errno = errno;
  flush_kept(h);
  errno = saved_errno;
}

unsigned long LogHold_Overflows() { return g_hold_overflows.load(std::memory_order_relaxed); }

bool LogHold_Keep(LogHoldWrite write, int arg, const char* text, unsigned length) {
  HoldStore& h = t_hold;
  if (h.depth <= 0) return false;
  // The >= keeps a byte for the terminator: with 12000 bytes used, 288 remain and the longest line
  // that fits is 287.
  if (h.lines == kLogHoldLines || length >= kLogHoldBytes - h.used) {
    g_hold_overflows.fetch_add(1, std::memory_order_relaxed);
    const int saved_errno = errno;
    // Earlier lines go out before the caller writes this one, which keeps the order. The hold
    // stays open with an empty store.
    flush_kept(h);
    errno = saved_errno;
    return false;
  }
  Kept& k = h.kept[h.lines++];
  k = Kept{write, arg, h.used, length};
  memcpy(h.bytes + h.used, text, length);
  h.bytes[h.used + length] = 0;  // the syslog writer takes a string
  h.used += length + 1;
  return true;
}

int xsys_openlog(const char* ident, int option, int facility) {
  // The pointer is kept, not the text, so ident must outlive all logging.
  progname = ident;
  if (facility < 0) {
    xsys_debug = 1;
    return 1;
  }
  xsys_debug = 0;
  openlog(ident, option, facility);
  return 0;
}

void xsys_closelog() {
  if (!xsys_debug) closelog();
}

void xsys_vsyslog(int level, const char* fmt, va_list ap) {
  if (!progname.load(std::memory_order_acquire)) {
    std::call_once(g_default_open, [] {
      // xsys_openlog may have run since the check outside.
      if (progname.load()) return;
      if (SysEnv_SyslogStdout())
        xsys_debug = 1;
      else
        openlog(program_invocation_short_name, LOG_PID, LOG_LOCAL0);
      // Stored last with release order, so a thread that sees the name also sees the log set up.
      progname.store(program_invocation_short_name, std::memory_order_release);
    });
  }
  char msg[1024];
  // Longer messages are cut to 1023 characters.
  int n = vsnprintf(msg, sizeof msg, fmt, ap);
  const char* text = n >= 0 ? msg : fmt;
  size_t fl = strlen(fmt);
  const int how = (level & kLevelMask) | (n < 0 ? kUnformatted : 0) |
                  (fl == 0 || fmt[fl - 1] != '\n' ? kAddNewline : 0);
  if (!LogHold_Keep(deliver, how, text, static_cast<unsigned>(strlen(text)))) deliver(how, text, 0);
}

void xsys_syslog(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  xsys_vsyslog(level, fmt, ap);
  va_end(ap);
}

void xsys_tagvsyslog(int level, const char* tag, const char* subtag, const char* fmt, va_list ap) {
  int saved_errno = errno;
  char combined[768];
  // "ZAZ1" and "error" give "ZAZ1 [error] " before the format. Both tags become part of the
  // format, so they must hold no percent signs. A result of 768 bytes or more is dropped.
  int n = snprintf(combined, sizeof combined, "%s [%s] %s", tag ? tag : "", subtag ? subtag : "", fmt);
  if (n < 0 || static_cast<size_t>(n) >= sizeof combined) return;
  // Restored for a %m in the format, as snprintf may change errno.
  errno = saved_errno;
  xsys_vsyslog(level, combined, ap);
}

void xsys_tagsyslog(int level, const char* tag, const char* subtag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  xsys_tagvsyslog(level, tag, subtag, fmt, ap);
  va_end(ap);
}

int syslogprintf(int level, const char* word, const char* fmt, ...) {
  char tag[5];
  // Five bytes hold "ZAZ", one digit and the terminator.
  snprintf(tag, sizeof tag, "ZAZ%d", System_GetUid());
  va_list ap;
  va_start(ap, fmt);
  xsys_tagvsyslog(level, tag, word, fmt, ap);
  va_end(ap);
  return 1;
}
