/*
 * Two variadic front ends for error lines: one passes its argument list and the caller's counter
 * to Over_ReportV, the other formats locally and logs twice.
 */
#include "lgblock/lgblock_over.h"

#include <cstdarg>
#include <cstdio>

#include "common/flog.h"
#include "common/xsys.h"

void LgOver_Report(LgOverCounter& counter, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Over_ReportV(counter, "lg", fmt, ap);
  va_end(ap);
}

void LgErr_Report(const char* fmt, ...) {
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  flog2("lg", ERR_PFX "%s\n", text);
  syslogprintf(3, "error", "%s\n", text);
}
