/*
 * Keeps a registry of command tables and finds, runs and lists their rows by "group.row" names.
 * Registration appends to a fixed array, and lookups and listings walk it from newest to oldest,
 * so a later table wins when two full names match. Execution goes through a replaceable resolver,
 * and its error text through a replaceable print function. Names and tables are held by pointer,
 * so they must outlive their registration.
 */
#include "common/dbgfunc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kMaxGroups = 512;
constexpr int kNameMax = 128;

struct Group {
  const char* name;
  const DBG_FUNC* table;
};
Group g_groups[kMaxGroups];
int g_group_count = 0;  // g_groups[count-1] is the newest
// Limits the registry-full message to one until DbgFunc_ResetForTest clears it; later failures
// still return -1.
bool g_full_said = false;
DbgPrintf_t g_print = printf;
DbgCmdResolver g_resolve = DbgFunc_Lookup;
}  // namespace

int DbgFuncRegister(const char* group, const DBG_FUNC* table) {
  if (!table) return -1;
  if (g_group_count >= kMaxGroups) {
    if (!g_full_said) {
      g_full_said = true;
      fprintf(stderr, "DbgFuncRegister: registry full, group [%s] dropped\n", group ? group : "");
    }
    return -1;
  }
  g_groups[g_group_count++] = Group{group ? group : "", table};
  return 0;
}

// The dot appears only when both parts are non-empty: "echo" and "file" give "echo.file", while ""
// and "help" give "help". The result is the length before any cut to size, at most 128.
int DbgFunc_FullName(const char* group, const char* row, char* out, int size) {
  char buf[kNameMax * 2 + 2];
  snprintf(buf, sizeof buf, "%.*s%s%s", kNameMax, group ? group : "",
           (group && *group && row && *row) ? "." : "", row ? row : "");
  buf[kNameMax] = 0;
  return snprintf(out, size, "%s", buf);
}

DbgCmdFunc DbgFunc_Lookup(const char* full_name) {
  if (!full_name) return nullptr;
  char name[kNameMax + 1];
  for (int g = g_group_count - 1; g >= 0; --g) {
    for (const DBG_FUNC* r = g_groups[g].table; r->name; ++r) {
      DbgFunc_FullName(g_groups[g].name, r->name, name, sizeof name);
      // Stored names are cut to 128 characters, so the comparison stops there too and a longer
      // request can still match.
      if (strncmp(name, full_name, kNameMax) == 0) return r->func;
    }
  }
  return nullptr;
}

int32_t DbgCmdExec(const char* full_name, int argc, int32_t* argv) {
  DbgCmdFunc f = full_name ? g_resolve(full_name) : nullptr;
  if (!f) {
    DebuggerGetPrintf()("unknown command: %s\n", full_name ? full_name : "");
    return -1;
  }
  return f(argc, argv);
}

int32_t DbgCmdExecWithParam(const char* full_name, int argc, ...) {
  int32_t args[8] = {};
  va_list ap;
  va_start(ap, argc);
  // Slots past argc stay zero. At most eight values are read, and the count passed on is clamped
  // to match: 10 becomes 8 and -1 becomes 0.
  for (int i = 0; i < argc && i < 8; ++i) args[i] = va_arg(ap, int);
  va_end(ap);
  return DbgCmdExec(full_name, argc > 8 ? 8 : argc < 0 ? 0 : argc, args);
}

void DbgFunc_SetResolver(DbgCmdResolver r) { g_resolve = r ? r : DbgFunc_Lookup; }

// The visitor stops the walk by returning false.
void DbgFunc_ForEachGroup(DbgGroupVisitor v, void* ctx) {
  for (int g = g_group_count - 1; g >= 0; --g)
    if (!v(g_groups[g].name, g_groups[g].table, ctx)) return;
}

void DbgFunc_DisplayGroup(const char* group, const DBG_FUNC* table, DbgPrintf_t pf) {
  char name[kNameMax + 1];
  for (const DBG_FUNC* r = table; r->name; ++r) {
    int len = DbgFunc_FullName(group, r->name, name, sizeof name);
    pf("%s", name);
    if (r->help) {
      // Help starts at column 30: "echo.file" has 9 characters and gets 21 spaces. A name of 30 or
      // more pushes its help to the next line.
      if (len >= 30)
        pf("\n%30s", "");
      else
        pf("%*s", 30 - len, "");
      const char* t = r->help;
      while (*t) {
        const char* nl = strchr(t, '\n');
        size_t seg = nl ? static_cast<size_t>(nl - t) : strlen(t);
        // A newline within reach ends the segment; otherwise text is cut at 48 characters, so 100
        // without a newline print as 48, 48 and 4.
        if (nl && seg <= 48) {
          pf("%.*s\n%30s", static_cast<int>(seg), t, "");
          t = nl + 1;
        } else if (strlen(t) > 48) {
          pf("%.48s\n%30s", t, "");
          t += 48;
        } else {
          pf("%s", t);
          break;
        }
      }
    }
    pf("\n");
  }
}

void DbgFuncDisplay(const DBG_FUNC* table) {
  if (table) DbgFunc_DisplayGroup("", table, DebuggerGetPrintf());
}

void vindle_display_dbfunc_table(int, DbgPrintf_t pf) {
  for (int g = g_group_count - 1; g >= 0; --g) DbgFunc_DisplayGroup(g_groups[g].name, g_groups[g].table, pf);
}

DbgPrintf_t DebuggerGetPrintf() { return g_print; }
void DebuggerSetPrintf(DbgPrintf_t pf) { g_print = pf ? pf : printf; }

// Returns 0 when the check passes and -1 after printing. The callers' formats use %x, so a limit
// of 16 shows as 10.
static int argc_check(bool ok, const char* fmt, int n) {
  if (ok) return 0;
  DebuggerGetPrintf()(fmt, n);
  return -1;
}
int gl_argc_eq(int argc, int n) { return argc_check(argc == n, "error argc shall be equal to %x\n", n); }
int gl_argc_lteq(int argc, int n) {
  return argc_check(argc <= n, "error argc shall be less than or equal to %x\n", n);
}
int gl_argc_mteq(int argc, int n) {
  return argc_check(argc >= n, "error argc shall be more than or equal to %x\n", n);
}

void DbgFunc_ResetForTest() {
  // Old entries stay in the array but are ignored, since each walk starts from the count.
  g_group_count = 0;
  g_full_said = false;
  g_print = printf;
  g_resolve = DbgFunc_Lookup;
}
