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
