#include "common/overrep.h"

#include <cstdio>

#include "common/flog.h"
#include "common/xsys.h"

namespace {
constexpr int kOverLimit = 10;
}  // namespace

void Over_ReportV(OverCounter& counter, const char* tag, const char* fmt, va_list ap) {
  char text[160];
  vsnprintf(text, sizeof text, fmt, ap);
  if (counter.count.fetch_add(1, std::memory_order_relaxed) < kOverLimit) {
    flog2(tag, ERR_PFX "%s\n", text);
    syslogprintf(3, "error", "%s\n", text);
  } else {
    counter.count.store(kOverLimit, std::memory_order_relaxed);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s\n", text);
}

void Over_Report(OverCounter& counter, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Over_ReportV(counter, tag, fmt, ap);
  va_end(ap);
}
