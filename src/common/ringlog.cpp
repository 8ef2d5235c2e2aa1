#include "common/ringlog.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"

namespace {
LogIfEntry_t log_if_table[kLogIfMax];
int log_registered_count = 0;
DBG_FUNC log_if_dbg_func[kLogIfMax + 1];
DbgPrintf_t log_pf = printf;
volatile bool is_log_display_abort = false;
bool g_full_said = false;

const char kLogHelp[] = "arg == 0:display/1:clear/2:disable/3:enable/4:less/other:help";

bool selected(const uint32_t sel[5], int row) { return row < 160 && ((sel[row / 32] >> (row % 32)) & 1u); }

void select_apply(const uint32_t sel[5], LogVoidFunc LogIfEntry_t::*member) {
  for (int i = 0; i < log_registered_count; ++i)
    if (selected(sel, i) && log_if_table[i].*member) (log_if_table[i].*member)();
}

void display_selection(const uint32_t sel[5], DbgPrintf_t pf) {
  select_apply(sel, &LogIfEntry_t::disable);
  is_log_display_abort = false;
  for (int i = 0; i < log_registered_count; ++i) {
    if (!selected(sel, i)) continue;
    if (log_if_table[i].display) log_if_table[i].display(pf);
    if (is_log_display_abort) break;
  }
  select_apply(sel, &LogIfEntry_t::enable);
}

void select_all(uint32_t sel[5]) {
  for (int i = 0; i < 5; ++i) sel[i] = 0;
  for (int i = 0; i < log_registered_count; ++i) sel[i / 32] |= 1u << (i % 32);
}

// The command of registry row `Row` (builtin_func_0x00 .. 0x8f).
template <int Row>
int32_t log_row_cmd(int argc, int32_t* argv) {
  return log_func_common(static_cast<unsigned>(Row), argc, argv);
}

template <std::size_t... I>
constexpr std::array<DbgCmdFunc, sizeof...(I)> make_builtins(std::index_sequence<I...>) {
  return {{&log_row_cmd<static_cast<int>(I)>...}};
}
constexpr std::array<DbgCmdFunc, kLogIfMax> kBuiltins = make_builtins(std::make_index_sequence<kLogIfMax>{});

int32_t log_cmd_all(int argc, int32_t* argv) {
  if (argc > 1) return -1;
  uint32_t sel[5];
  select_all(sel);
  log_select_common(argc == 0 ? 0 : argv[0], sel);
  return 0;
}

int32_t log_cmd_select(int argc, int32_t* argv) {
  if (argc == 6) {
    uint32_t sel[5];
    for (int w = 0; w < 5; ++w) sel[w] = static_cast<uint32_t>(argv[5 - w]);
    log_select_common(argv[0], sel);
    return 0;
  }
  log_pf("Usage: arg (bitmap)x%d\n", 5);
  log_pf("LOG bitmap is\n");
  for (int i = 0; i < log_registered_count; ++i) {
    log_pf("  ");
    for (int w = 4; w >= 0; --w) {
      if (i / 32 == w)
        log_pf("%08X ", 1u << (i % 32));
      else
        log_pf("00000000 ");
    }
    log_pf(": %s\n", log_if_table[i].name);
  }
  return -1;
}

int32_t log_cmd_help(int, int32_t*);

const DBG_FUNC log_dbg_func[] = {
    {log_cmd_all, "all", "Operate all log"},
    {log_cmd_select, "select", "(arg, bitmap...) operate selected log"},
    {log_cmd_help, "help", "get all log_help"},
    {nullptr, nullptr, nullptr},
};

int32_t log_cmd_help(int, int32_t*) {
  DbgFuncDisplay(log_dbg_func);
  for (int i = 0; i < log_registered_count; ++i) log_pf("%s(arg)\n", log_if_table[i].name);
  return 0;
}

// ---- system logs --------------------------------------------------------------
struct SysLogRec {
  time_t time;
  uint32_t vcounter;
  const char* source;
  uint16_t line;
  uint32_t a, b, c;
};
static_assert(sizeof(SysLogRec) == 40, "system log record is 40 bytes");

struct SysLog {
  const char* name;
  LogInfo_t info;
  std::mutex mutex;
};
SysLog g_syslogs[4] = {{"system", {}, {}}, {"system2", {}, {}}, {"system.error", {}, {}}, {"system.fatal", {}, {}}};
const char kSysHeader[] = "TIME           IDX VD COUNT FILE_NAME                LINE  DATA";

void syslog_put(SysLog& l, const char* source, int line, uint32_t a, uint32_t b, uint32_t c) {
  SysLogRec r{time(nullptr), System::GetVcounter(), source, static_cast<uint16_t>(line), a, b, c};
  std::lock_guard<std::mutex> lk(l.mutex);
  LogPut(&l.info, &r, sizeof r);
}

void syslog_entry(const LogInfo_t* info, uint32_t slot, uint32_t ordinal, DbgPrintf_t pf) {
  SysLogRec r;
  LogGet(info, slot, &r, sizeof r);
  char tbuf[32];
  struct tm tmv;
  localtime_r(&r.time, &tmv);
  strftime(tbuf, sizeof tbuf, "%m/%d %H:%M:%S", &tmv);
  const char* src = r.source ? r.source : "";
  const char* slash = strrchr(src, '/');
  if (slash) src = slash + 1;
  pf("%s ", tbuf);
  pf("%3d ", static_cast<int>(ordinal));
  pf("%8x ", r.vcounter);
  pf("%-24.24s ", src);
  pf("%4d ", r.line);
  for (uint32_t v : {r.a, r.b, r.c}) {
    if (v)
      pf("%08x ", v);
    else
      pf("  ....   ");
  }
  pf("\n");
}

template <int N>
void syslog_display(DbgPrintf_t pf) {
  SysLog& l = g_syslogs[N];
  pf("--- (%s)---\n", l.name);
  pf("%s\n", kSysHeader);
  LogEachIndexDo(&l.info, syslog_entry, pf);
}
template <int N>
void syslog_clear() {
  std::lock_guard<std::mutex> lk(g_syslogs[N].mutex);
  LogClear(&g_syslogs[N].info);
}
template <int N>
void syslog_disable() {
  LogDisable(&g_syslogs[N].info);
}
template <int N>
void syslog_enable() {
  LogEnable(&g_syslogs[N].info);
}
template <int N>
void syslog_init_one() {
  SysLog& l = g_syslogs[N];
  LogCreate(&l.info, l.name, sizeof(SysLogRec), 100, kSysHeader);
  LogClear(&l.info);
  LogEnable(&l.info);
  LogFuncRegister(l.name, syslog_display<N>, syslog_clear<N>, syslog_disable<N>, syslog_enable<N>);
}

FILE* g_dump_fp = nullptr;
int log_printf(const char* fmt, ...) {
  if (!g_dump_fp) return 0;
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(g_dump_fp, fmt, ap);
  va_end(ap);
  return n;
}
}  // namespace

const DbgCmdFunc* const builtin_func_table = kBuiltins.data();

int32_t log_func_common(unsigned slot, int argc, int32_t* argv) {
  if (argc > 1) return -1;
  if (slot >= static_cast<unsigned>(log_registered_count)) return 0;
  const LogIfEntry_t& e = log_if_table[slot];
  const uint32_t op = (argc == 0 || !argv) ? 0u : static_cast<uint32_t>(argv[0]);
  switch (op) {
    case 0:
      if (e.display) e.display(log_pf);
      break;
    case 1:
      if (e.clear) e.clear();
      break;
    case 2:
      if (e.disable) e.disable();
      break;
    case 3:
      if (e.enable) e.enable();
      break;
    case 4:  // "less": accepted, nothing to page
      break;
    default:
      // The slot commands' own usage text, without a line break.
      if (e.name) log_pf("log.%s(arg)  arg == 0:display/1:clear/2:disable/3:enable/4:less/other:helpn", e.name);
      break;
  }
  return 0;
}

// ---- ring ---------------------------------------------------------------------
int LogCreate(LogInfo_t* info, const char* name, uint32_t record_size, uint32_t count, const char* header) {
  if (!info) return -1;
  *info = LogInfo_t{};
  info->name = name;
  info->header = header;
  info->entry_size = (record_size + 15u) & ~15u;
  info->count = count;
  info->total = info->entry_size * count;
  info->buffer = info->total ? static_cast<uint8_t*>(calloc(1, info->total)) : nullptr;
  if (!info->buffer) {
    info->disabled = 1;
    info->count = 0;
    flog2("sys", ERR_PFX "LogCreate [%s]: no memory\n", name ? name : "");
    return -1;
  }
  return 0;
}

void LogPut(LogInfo_t* info, const void* record, uint32_t length) { LogPutWithUpdateFlag(info, record, length, true); }

void LogPutWithUpdateFlag(LogInfo_t* info, const void* record, uint32_t length, bool advance) {
  if (!info || info->disabled || !info->buffer || info->count == 0) return;
  uint32_t slot;
  if (advance) {
    slot = info->index;
    info->index = (info->index + 1) % info->count;
    if (info->index == 0) info->wrapped = 1;
  } else {
    slot = (info->index + info->count - 1) % info->count;
  }
  if (length > info->entry_size) length = info->entry_size;
  if (record) memcpy(info->buffer + static_cast<size_t>(slot) * info->entry_size, record, length);
}

uint32_t LogGet(const LogInfo_t* info, uint32_t slot, void* dest, uint32_t length) {
  if (!info || !info->buffer || !dest || slot >= info->count) return 0;
  if (length > info->entry_size) length = info->entry_size;
  memcpy(dest, info->buffer + static_cast<size_t>(slot) * info->entry_size, length);
  return length;
}

void LogEachIndexDo(const LogInfo_t* info, LogEachFunc func, DbgPrintf_t pf) {
  if (!info || !info->buffer || !func) return;
  if (info->wrapped) {
    for (uint32_t n = 0; n < info->count; ++n) func(info, (info->index + n) % info->count, n, pf);
  } else {
    for (uint32_t n = 0; n < info->index; ++n) func(info, n, n, pf);
  }
}

void LogEnable(LogInfo_t* info) {
  if (info && info->buffer) info->disabled = 0;
}
void LogDisable(LogInfo_t* info) {
  if (info) info->disabled = 1;
}
void LogClear(LogInfo_t* info) {
  if (!info) return;
  info->index = 0;
  info->wrapped = 0;
  if (info->buffer) memset(info->buffer, 0, info->total);
}

// ---- registry -----------------------------------------------------------------
void LogInitialize() {
  // Rows fill in registration order; the first free row (null name) ends
  // the table, so the group lists the registered logs only.
  DbgFuncRegister("log", log_if_dbg_func);
  DbgFuncRegister("log", log_dbg_func);
}

int LogFuncRegister(const char* name, LogDisplayFunc display, LogVoidFunc clear, LogVoidFunc disable,
                    LogVoidFunc enable) {
  if (log_registered_count >= kLogIfMax) {
    if (!g_full_said) {
      g_full_said = true;
      flog2("sys", ERR_PFX "LogFuncRegister: no row for [%s]\n", name ? name : "");
    }
    return -1;
  }
  int row = log_registered_count++;
  log_if_table[row] = LogIfEntry_t{name, display, clear, disable, enable};
  log_if_dbg_func[row] = DBG_FUNC{builtin_func_table[row], name, kLogHelp};
  return row;
}

void LogSetPrintf(DbgPrintf_t pf) { log_pf = pf ? pf : printf; }
DbgPrintf_t LogGetPrintf() { return log_pf; }

int LogIfEntryGet(int row, LogIfEntry_t* out) {
  if (row < 0 || row >= log_registered_count || !out) return 0;
  *out = log_if_table[row];
  return 1;
}

int LogIfEntryGet_byName(const char* name, LogIfEntry_t* out) {
  if (!name) return 0;
  for (int i = 0; i < log_registered_count; ++i)
    if (log_if_table[i].name && strcmp(log_if_table[i].name, name) == 0) return LogIfEntryGet(i, out);
  return 0;
}

int LogRegisteredCount() { return log_registered_count; }

void LogDisplayAll(DbgPrintf_t pf) {
  uint32_t sel[5];
  select_all(sel);
  display_selection(sel, pf ? pf : log_pf);
}

void LogDisplayAbort() { is_log_display_abort = true; }

void log_select_common(int op, const uint32_t sel[5]) {
  switch (op) {
    case 0:
      display_selection(sel, log_pf);
      break;
    case 1:
      select_apply(sel, &LogIfEntry_t::disable);
      select_apply(sel, &LogIfEntry_t::clear);
      select_apply(sel, &LogIfEntry_t::enable);
      break;
    case 2:
      select_apply(sel, &LogIfEntry_t::disable);
      break;
    case 3:
      select_apply(sel, &LogIfEntry_t::enable);
      break;
    default:
      log_pf("log(arg)  %s\n", kLogHelp);
      break;
  }
}

void SystemLog_Initialize() {
  syslog_init_one<0>();
  syslog_init_one<1>();
  syslog_init_one<2>();
  syslog_init_one<3>();
}

void SystemLog_Put(const char* s, int l, uint32_t a, uint32_t b, uint32_t c) { syslog_put(g_syslogs[0], s, l, a, b, c); }
void SystemLog2_Put(const char* s, int l, uint32_t a, uint32_t b, uint32_t c) { syslog_put(g_syslogs[1], s, l, a, b, c); }
void SystemLogError_Put(const char* s, int l, uint32_t a, uint32_t b, uint32_t c) {
  syslog_put(g_syslogs[2], s, l, a, b, c);
}
void SystemLogFatal_Put(const char* s, int l, uint32_t a, uint32_t b, uint32_t c) {
  syslog_put(g_syslogs[3], s, l, a, b, c);
}

int Log_DumpToFile(const char* path) {
  FILE* fp = fopen(path, "w");
  if (!fp) return -1;
  g_dump_fp = fp;
  LogDisplayAll(log_printf);
  g_dump_fp = nullptr;
  fclose(fp);
  return 0;
}

void System::GetLogfile() {
  char path[512], rel[64];
  snprintf(rel, sizeof rel, "/var/log/zvk/kesmund_trace%d.log", System::GetUid());
  if (Sys_Path(rel, path, sizeof path)) Log_DumpToFile(path);
}

void Log_ResetForTest() {
  for (int i = 0; i < log_registered_count; ++i) log_if_dbg_func[i] = DBG_FUNC{};
  log_registered_count = 0;
  g_full_said = false;
  log_pf = printf;
  for (auto& l : g_syslogs) {
    free(l.info.buffer);
    l.info = LogInfo_t{};
  }
}
