// Reports of an accessor called with an index outside its range: an
// error line under the caller's file log tag with its syslog copy (level
// 3, "error") for the first 10 reports of each counter, and a debug copy
// under "over" while the ECHO_OVER echo bit is set.
#pragma once
#include <atomic>
#include <cstdarg>

struct OverCounter {
  std::atomic<int> count{0};
};

void Over_Report(OverCounter& counter, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Over_ReportV(OverCounter& counter, const char* tag, const char* fmt, va_list ap);
// As Over_Report, with the debug copy under the module's own echo bit.
void Over_ReportEcho(OverCounter& counter, const char* tag, int echo_bit, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
