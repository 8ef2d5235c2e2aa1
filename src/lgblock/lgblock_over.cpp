#include "lgblock/lgblock_over.h"

#include <cstdarg>
#include <cstdio>

#include "common/flog.h"
#include "common/xsys.h"

namespace {
constexpr int kOverLimit = 10;

void vformat(char* text, size_t size, const char* fmt, va_list ap) { vsnprintf(text, size, fmt, ap); }
}  // namespace

void LgOver_Report(LgOverCounter& counter, const char* fmt, ...) {
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  vformat(text, sizeof text, fmt, ap);
  va_end(ap);
  if (counter.count.fetch_add(1, std::memory_order_relaxed) < kOverLimit) {
    flog2("lg", ERR_PFX "%s\n", text);
    syslogprintf(3, "error", "%s\n", text);
  } else {
    counter.count.store(kOverLimit, std::memory_order_relaxed);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s\n", text);
}

void LgErr_Report(const char* fmt, ...) {
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  vformat(text, sizeof text, fmt, ap);
  va_end(ap);
  flog2("lg", ERR_PFX "%s\n", text);
  syslogprintf(3, "error", "%s\n", text);
}
