/*
 * Formats a report once into a 160-byte buffer, then sends it to the file log and syslog while its
 * counter is below the limit, and to the debug echo whenever the given bit is set.
 */
#include "common/overrep.h"

#include <cstdio>

#include "common/flog.h"
#include "common/xsys.h"

namespace {
constexpr int kOverLimit = 10;
}  // namespace

namespace {
void report(OverCounter& counter, const char* tag, int echo_bit, const char* fmt, va_list ap) {
  char text[160];
  vsnprintf(text, sizeof text, fmt, ap);
  if (counter.count.fetch_add(1, std::memory_order_relaxed) < kOverLimit) {
    flog2(tag, ERR_PFX "%s\n", text);
    syslogprintf(3, "error", "%s\n", text);
  } else {
    // Set back to 10 so that endless reports cannot overflow the count to a negative value, which
    // would start the error lines again.
    counter.count.store(kOverLimit, std::memory_order_relaxed);
  }
  if (DbgEcho_On(echo_bit)) flog2("over", DBG_PFX "%s\n", text);
}
}  // namespace

void Over_ReportV(OverCounter& counter, const char* tag, const char* fmt, va_list ap) {
  report(counter, tag, ECHO_OVER, fmt, ap);
}

void Over_ReportEcho(OverCounter& counter, const char* tag, int echo_bit, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report(counter, tag, echo_bit, fmt, ap);
  va_end(ap);
}

void Over_Report(OverCounter& counter, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Over_ReportV(counter, tag, fmt, ap);
  va_end(ap);
}
