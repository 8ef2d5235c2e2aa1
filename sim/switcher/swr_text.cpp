/*
 * Formats printf arguments in a 256-byte stack buffer and returns a copy.
 */
#include "switcher/swr_text.h"

#include <cstdarg>
#include <cstdio>

std::string SwrText_Format(const char* f, ...) {
  char text[256];
  va_list ap;
  va_start(ap, f);
  vsnprintf(text, sizeof text, f, ap);
  va_end(ap);
  return text;
}
