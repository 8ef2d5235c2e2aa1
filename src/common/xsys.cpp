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

int xsys_openlog(const char* ident, int option, int facility) {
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
      if (progname.load()) return;
      if (SysEnv_SyslogStdout())
        xsys_debug = 1;
      else
        openlog(program_invocation_short_name, LOG_PID, LOG_LOCAL0);
      progname.store(program_invocation_short_name, std::memory_order_release);
    });
  }
  char msg[1024];
  int n = vsnprintf(msg, sizeof msg, fmt, ap);
  if (XsysSink sink = g_sink.load(std::memory_order_acquire)) {
    sink(level, n >= 0 ? msg : fmt);
    return;
  }
  if (xsys_debug) {
    if (level != 7)
      printf("%s[%d]: <%s>: [%d]: ", progname.load(), static_cast<int>(getpid()), strpriority[level & 7], tid());
    fputs(n >= 0 ? msg : fmt, stdout);
    size_t fl = strlen(fmt);
    if (fl == 0 || fmt[fl - 1] != '\n') fputc('\n', stdout);
    fflush(stdout);
    return;
  }
  if (n < 0)
    syslog(level, "%s", fmt);
  else
    syslog(level, "[%d] %s", tid(), msg);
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
  int n = snprintf(combined, sizeof combined, "%s [%s] %s", tag ? tag : "", subtag ? subtag : "", fmt);
  if (n < 0 || static_cast<size_t>(n) >= sizeof combined) return;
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
  snprintf(tag, sizeof tag, "ZAZ%d", System_GetUid());
  va_list ap;
  va_start(ap, fmt);
  xsys_tagvsyslog(level, tag, word, fmt, ap);
  va_end(ap);
  return 1;
}
