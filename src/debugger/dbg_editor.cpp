// The line editor of the debugger console: cursor keys, kill and yank,
// a 16-slot history and TAB completion of command and constant names.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debugger/vindle.h"

namespace {
constexpr int kLineMax = 128;
constexpr int kSlot = kLineMax + 1;
constexpr int kHistory = 16;
constexpr int kComplementSize = 129;
constexpr int kComplementLimit = 32;

char debugger_prompt[64] = "~>'')__-__/>";
char xCmd_History[kHistory][kSlot];
int xiCmd_End = 0;
int xiCmd_Top = 0;
int xiCmd_Current = 0;
char yank_buf[kSlot];
int auto_completion = 1;

enum Key { K_UP = 0x100, K_DOWN, K_RIGHT, K_LEFT };

struct Line {
  char* text;
  int len;
  int cur;
  int limit;  // L: the line holds at most L - 1 characters
};

void copy_cut(char* dst, const char* src, int max) {
  int n = static_cast<int>(strnlen(src, static_cast<size_t>(max)));
  memcpy(dst, src, static_cast<size_t>(n));
  dst[n] = 0;
}

void left(int n) {
  if (n) xprintf("\033[%dD", n);
}

void insert(Line& l, int c, bool always_escape) {
  if (l.len >= l.limit - 1) return;
  memmove(l.text + l.cur + 1, l.text + l.cur, static_cast<size_t>(l.len - l.cur));
  l.text[l.cur] = static_cast<char>(c);
  bool at_end = l.cur == l.len;
  ++l.len;
  ++l.cur;
  if (at_end && !always_escape)
    xputc(c);
  else
    xprintf("\033[1@%c", c);
}

void show(Line& l) {
  l.text[l.len] = 0;
  if (l.len) xprintf("%s", l.text);
}

void history_add(const char* line) {
  copy_cut(xCmd_History[xiCmd_End], line, kLineMax);
  xiCmd_End = (xiCmd_End + 1) % kHistory;
  xiCmd_Current = xiCmd_End;
  if (xiCmd_End == xiCmd_Top) xiCmd_Top = (xiCmd_Top + 1) % kHistory;
}

void history_move(Line& l, bool up) {
  left(l.cur);
  xprintf("\033[K");
  if (up) {
    if (xiCmd_Current != xiCmd_Top) xiCmd_Current = (xiCmd_Current + kHistory - 1) % kHistory;
  } else {
    if (xiCmd_Current != xiCmd_End) xiCmd_Current = (xiCmd_Current + 1) % kHistory;
  }
  copy_cut(l.text, xCmd_History[xiCmd_Current], l.limit - 1);
  l.len = l.cur = static_cast<int>(strlen(l.text));
  show(l);
}

void transpose(Line& l) {
  int a;
  if (l.cur == l.len && l.len >= 2) {
    a = l.len - 2;
    xprintf("\033[%dD", 2);
  } else if (l.cur > 0 && l.cur < l.len) {
    a = l.cur - 1;
    xprintf("\033[%dD", 1);
    ++l.cur;
  } else {
    return;
  }
  char t = l.text[a];
  l.text[a] = l.text[a + 1];
  l.text[a + 1] = t;
  xprintf("\033[1P");
  xprintf("\033[1@%c", l.text[a]);
  xprintf("\033[1P");
  xprintf("\033[1@%c", l.text[a + 1]);
}

constexpr int kBeforeLast = -1;

// Replaces the line by pre + word + epi + tail (cut at L - 1) and puts
// the cursor at `cursor` (kBeforeLast: before the last character).
void rebuild(Line& l, const char* pre, const char* word, const char* epi, const char* tail, int cursor) {
  char text[kSlot * 4];
  snprintf(text, sizeof text, "%s%s%s%s", pre, word, epi, tail);
  copy_cut(l.text, text, l.limit - 1);
  l.len = static_cast<int>(strlen(l.text));
  if (cursor == kBeforeLast) cursor = l.len - 1;
  l.cur = cursor < 0 ? 0 : cursor > l.len ? l.len : cursor;
  show(l);
  left(l.len - l.cur);
}

void complete(Line& l) {
  int p = l.cur;
  while (p > 0 && l.text[p - 1] != ' ') --p;
  char pre[kSlot], word[kSlot], epi[kSlot];
  copy_cut(pre, l.text, p);
  copy_cut(word, l.text + p, l.cur - p);
  copy_cut(epi, l.text + l.cur, l.len - l.cur);
  bool constant = false;
  int n = vindle_lookup_func_complement(word, kComplementSize, kComplementLimit);
  if (n == 0) {
    n = vindle_lookup_const_complement(word, kComplementSize, kComplementLimit);
    constant = true;
  }
  if (n == 0) return;
  int after_word = static_cast<int>(strlen(pre) + strlen(word));
  if (n == 1) {
    left(l.cur);
    xprintf("\033[K");
    // A command gets its parentheses with the cursor between them; a
    // constant does not (it takes none).
    if (constant)
      rebuild(l, pre, word, epi, "", after_word);
    else
      rebuild(l, pre, word, epi, "()", kBeforeLast);
  } else {
    xprintf("%s ", debugger_prompt);
    rebuild(l, pre, word, epi, "", after_word);
  }
}

// Shared candidate rules of both engines: the first candidate replaces
// the word, the word is then cut to what all candidates share.
struct Candidates {
  char orig[kSlot];
  size_t orig_len;
  char* word;
  char first[kSlot];
  int count;
  int limit;
  bool pair_needs_room;  // the constant engine prints the first two only with limit > 2

  void Offer(const char* name) {
    if (strlen(name) < orig_len || strncmp(name, orig, orig_len) != 0) return;
    ++count;
    if (count == 1) {
      copy_cut(word, name, kLineMax);
      copy_cut(first, name, kLineMax);
    } else if (count == 2) {
      if (!pair_needs_room || limit > 2) {
        xprintf("\n");
        xprintf("%s\n", first);
        xprintf("%s\n", name);
      }
    } else if (count < limit) {
      xprintf("%s\n", name);
    }
    size_t i = 0;
    while (word[i] && word[i] == name[i]) ++i;
    word[i] = 0;
  }
};

bool size_ok(int size) {
  if (size == kComplementSize) return true;
  xprintf("\n");
  xprintf("Error command char arrray allocation length is Illegal\n");
  xprintf("complement_array_length = %d\n", size);
  return false;
}

bool offer_group(const char* group, const DBG_FUNC* table, void* ctx) {
  auto* c = static_cast<Candidates*>(ctx);
  char full[kSlot];
  for (const DBG_FUNC* r = table; r->name; ++r) {
    DbgFunc_FullName(group, r->name, full, sizeof full);
    c->Offer(full);
  }
  return true;
}

bool offer_constants(const DBG_CNST* table, void* ctx) {
  auto* c = static_cast<Candidates*>(ctx);
  for (const DBG_CNST* r = table; r->name; ++r) c->Offer(r->name);
  return true;
}
}  // namespace

int vindle_lookup_func_complement(char* word, int size, int limit) {
  if (!size_ok(size)) return 0;
  Candidates c{};
  copy_cut(c.orig, word, kLineMax);
  c.orig_len = strlen(c.orig);
  c.word = word;
  c.limit = limit;
  DbgFunc_ForEachGroup(offer_group, &c);
  if (c.count > limit) xprintf("...      %d func candidates exist\n", c.count);
  return c.count;
}

int vindle_lookup_const_complement(char* word, int size, int limit) {
  if (!size_ok(size)) return 0;
  size_t cut = strlen(word);
  while (cut > 0 && !strchr("(), ", word[cut - 1])) --cut;
  char aside[kSlot], name[kSlot];
  copy_cut(aside, word, static_cast<int>(cut));
  Candidates c{};
  copy_cut(c.orig, word + cut, kLineMax);
  c.orig_len = strlen(c.orig);
  c.word = name;
  c.limit = limit;
  c.pair_needs_room = true;
  DbgConst_ForEachTable(offer_constants, &c);
  if (c.count > limit) xprintf("...      %d const candidates exist\n", c.count);
  if (c.count > 0) {
    char text[kSlot * 2];
    snprintf(text, sizeof text, "%s%s", aside, name);
    copy_cut(word, text, kLineMax);
  }
  return c.count;
}

int AutoCompletion(int mode) {
  if (mode == 2) mode = auto_completion ? 1 : 0;
  if (mode == 0) {
    auto_completion = 1;
    xprintf("auto completion mode ON.\n");
    return 1;
  }
  if (mode == 1) {
    auto_completion = 0;
    xprintf("auto completion mode OFF.\n");
    return 0;
  }
  xprintf("Error auto completion mode\n");
  return -1;
}

void DebuggerPromptSet(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(debugger_prompt, sizeof debugger_prompt, fmt, ap);
  va_end(ap);
}

const char* DebuggerPromptGet() { return debugger_prompt; }

void vindle_editor_reset_for_test() {
  memset(xCmd_History, 0, sizeof xCmd_History);
  xiCmd_End = xiCmd_Top = xiCmd_Current = 0;
  yank_buf[0] = 0;
  auto_completion = 1;
  snprintf(debugger_prompt, sizeof debugger_prompt, "%s", "~>'')__-__/>");
}

char* vindle_get_line(char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  Line l{buffer, 0, 0, size < kLineMax ? size : kLineMax};
  buffer[0] = 0;
  xprintf("%s ", debugger_prompt);
  int esc = 0;
  bool tab = false;
  for (;;) {
    int c = xgetc();
    if (c < 0) {
      xprintf("vindlewyrm exit!\n");
      setVindleExitFlag();
    }
    if (c < 0 || isVindleExitFlag()) {
      buffer[0] = '\r';
      if (size > 1) buffer[1] = 0;
      return buffer;
    }
    if (c == 0) continue;  // a NUL after CR (telnet) carries nothing
    if (c == 0x1B) {
      esc = 1;
      continue;
    }
    if (c == '[' && esc == 1) {
      esc = 2;
      continue;
    }
    if (c == '\t' && esc == 1) {
      AutoCompletion(2);
      xprintf("%s ", debugger_prompt);
      esc = 0;
      continue;
    }
    int key = c;
    if (esc == 2 && c >= 'A' && c <= 'D') key = K_UP + (c - 'A');
    esc = 0;
    if (l.len >= l.limit - 1) {
      xprintf("\nwarning! The command length is longer than %d\n", l.limit);
      xprintf("\033[%dD", l.cur);
      xprintf("\033[K");
      l.len = l.cur = 0;
      tab = false;
      continue;
    }
    switch (key) {
      case '\r':
      case '\n':
        if (key == '\r') xputc('\r');
        xputc('\n');
        buffer[l.len] = 0;
        if (l.len > 0) history_add(buffer);
        return buffer;
      case 0x08:
      case 0x7F:
        if (l.cur > 0) {
          memmove(buffer + l.cur - 1, buffer + l.cur, static_cast<size_t>(l.len - l.cur));
          --l.len;
          --l.cur;
          xprintf("\033[%dD", 1);
          xprintf("\033[1P");
        }
        break;
      case 0x04:
        if (l.cur < l.len) {
          memmove(buffer + l.cur, buffer + l.cur + 1, static_cast<size_t>(l.len - l.cur - 1));
          --l.len;
          xprintf("\033[1P");
        }
        break;
      case 0x01:
        for (; l.cur > 0; --l.cur) xprintf("\033[%dD", 1);
        break;
      case 0x05:
        for (; l.cur < l.len; ++l.cur) xprintf("\033[%dC", 1);
        break;
      case 0x02:
      case K_LEFT:
        if (l.cur > 0) {
          xprintf("\033[%dD", 1);
          --l.cur;
        }
        break;
      case 0x06:
      case K_RIGHT:
        if (l.cur < l.len) {
          xprintf("\033[%dC", 1);
          ++l.cur;
        }
        break;
      case 0x10:
      case K_UP:
        history_move(l, true);
        break;
      case 0x0E:
      case K_DOWN:
        history_move(l, false);
        break;
      case 0x0B:
        copy_cut(yank_buf, buffer + l.cur, l.len - l.cur);
        l.len = l.cur;
        xprintf("\033[K");
        break;
      case 0x19: {
        int n = static_cast<int>(strlen(yank_buf));
        // Room for the terminating zero: at most L - 1 characters.
        if (l.len + n <= l.limit - 1)
          for (int i = 0; i < n; ++i) insert(l, static_cast<unsigned char>(yank_buf[i]), true);
        break;
      }
      case 0x14:
        transpose(l);
        break;
      case 0x0C:
        break;
      case '\t':
        if (auto_completion) {
          if (!tab) complete(l);
        } else {
          insert(l, ' ', false);
          insert(l, ' ', false);
        }
        tab = true;
        continue;
      default:
        insert(l, c, false);
        break;
    }
    tab = false;
  }
}
