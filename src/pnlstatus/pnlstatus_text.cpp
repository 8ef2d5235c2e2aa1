// Display texts built by the tally functions.
#include <cctype>
#include <cstring>

#include "pnlstatus/pnlstatus.h"

namespace {
constexpr size_t kTextMax = 64;
constexpr int kFirstLine = 4;
}  // namespace

char* StrToUpper(const char* source, char* target, size_t size) {
  if (!target) return nullptr;
  const size_t n = size < kTextMax ? size : kTextMax;
  if (!source) {
    if (n > 0) target[0] = '\0';
    return target;
  }
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    target[i] = static_cast<char>(toupper(c));
    if (c == '\0') return target + i;
  }
  return target + n;
}

char* regNameChar8Str(const char* name, char* target, size_t size) {
  if (!target || size == 0) return target;
  const size_t room = (size - 1 < kTextMax ? size - 1 : kTextMax);
  size_t out = 0;
  auto put = [&](char c) {
    if (out < room) target[out++] = c;
  };
  const char* p = name ? name : "";
  if (*p == '|') ++p;
  // First line: up to 4 characters; a bar ends it early and is kept.
  int first = 0;
  int second_max = 0;
  while (*p && second_max == 0) {
    const char c = *p++;
    if (c == '|') {
      put(c);
      second_max = kFirstLine;
    } else {
      put(c);
      if (++first == kFirstLine) {
        put('|');
        second_max = kFirstLine + 1;
      }
    }
  }
  // Second line: a bar met before 4 characters are written ends the text.
  for (int n = 0; *p && n < second_max; ++n) {
    const char c = *p++;
    if (c == '|' && out < static_cast<size_t>(kFirstLine)) break;
    put(c);
  }
  target[out] = '\0';
  return target + out;
}
