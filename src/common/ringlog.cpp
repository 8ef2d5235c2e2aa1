#include "common/ringlog.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"

namespace {
LogIfEntry_t log_if_table[kLogIfMax];
int log_registered_count = 0;
DBG_FUNC log_if_dbg_func[kLogIfMax + 1];
DbgPrintf_t log_pf = printf;
std::atomic<bool> is_log_display_abort{false};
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
  LogShowTitle(l.name, kSysHeader, pf);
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

// ---- the ring's lock and the display's copy ---------------------------------
class RingLock {
 public:
  explicit RingLock(const LogInfo_t* info) : m_(&const_cast<LogInfo_t*>(info)->lock) { pthread_mutex_lock(m_); }
  ~RingLock() { pthread_mutex_unlock(m_); }
  RingLock(const RingLock&) = delete;
  RingLock& operator=(const RingLock&) = delete;

 private:
  pthread_mutex_t* m_;
};

// A ring as a display sees it; LogGet on the displaying thread reads it.
struct RingCopy {
  const LogInfo_t* of = nullptr;
  std::vector<uint8_t> bytes;
  uint32_t entry_size = 0;
  uint32_t count = 0;
  uint32_t index = 0;
  uint32_t wrapped = 0;
};
thread_local const RingCopy* t_copy = nullptr;

// Copies the ring entry by entry, one lock hold each, so that a writer
// waits for one entry copy at most.  False when a put or a clear came
// in between (the copy may then mix old and new entries).
bool copy_entries(const LogInfo_t* info, RingCopy& c) {
  uint32_t puts;
  {
    RingLock lk(info);
    if (info->buffer != nullptr && info->entry_size == c.entry_size && info->count == c.count) {
      c.index = info->index;
      c.wrapped = info->wrapped;
    } else {
      c.index = c.wrapped = c.count = 0;  // not (or no longer) the ring that was measured
      return true;
    }
    puts = info->puts;
  }
  const size_t es = c.entry_size;
  for (uint32_t slot = 0; slot < c.count; ++slot) {
    RingLock lk(info);
    memcpy(c.bytes.data() + slot * es, info->buffer + slot * es, es);
  }
  RingLock lk(info);
  return info->puts == puts;
}

// A consistent copy: when the ring moved during the first copy, the
// second is taken with puts held off (they are dropped, as during a
// display of every log).
void take_copy(const LogInfo_t* info, RingCopy& c) {
  LogInfo_t* w = const_cast<LogInfo_t*>(info);
  {
    RingLock lk(info);
    if (!info->buffer) return;
    c.entry_size = info->entry_size;
    c.count = info->count;
  }
  c.bytes.assign(static_cast<size_t>(c.entry_size) * c.count, 0);
  if (copy_entries(info, c)) return;
  {
    RingLock lk(info);
    ++w->held;
  }
  copy_entries(info, c);
  RingLock lk(info);
  --w->held;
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
  // Writers run at real-time priorities of their own: one that waits for
  // a lower thread's entry copy lends it its priority.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&info->lock, &attr);
  pthread_mutexattr_destroy(&attr);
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
  if (!info) return;
  RingLock lk(info);
  if (info->disabled || info->held || !info->buffer || info->count == 0) return;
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
  ++info->puts;
}

uint32_t LogGet(const LogInfo_t* info, uint32_t slot, void* dest, uint32_t length) {
  if (!info || !dest) return 0;
  if (t_copy && t_copy->of == info) {
    const RingCopy& c = *t_copy;
    if (slot >= c.count) return 0;
    if (length > c.entry_size) length = c.entry_size;
    memcpy(dest, c.bytes.data() + static_cast<size_t>(slot) * c.entry_size, length);
    return length;
  }
  RingLock lk(info);
  if (!info->buffer || slot >= info->count) return 0;
  if (length > info->entry_size) length = info->entry_size;
  memcpy(dest, info->buffer + static_cast<size_t>(slot) * info->entry_size, length);
  return length;
}

void LogEachIndexDo(const LogInfo_t* info, LogEachFunc func, DbgPrintf_t pf) {
  if (!info || !func) return;
  RingCopy c;
  c.of = info;
  take_copy(info, c);
  if (c.count == 0) return;
  const RingCopy* outer = t_copy;
  t_copy = &c;
  if (c.wrapped) {
    for (uint32_t n = 0; n < c.count; ++n) func(info, (c.index + n) % c.count, n, pf);
  } else {
    for (uint32_t n = 0; n < c.index; ++n) func(info, n, n, pf);
  }
  t_copy = outer;
}

void LogEnable(LogInfo_t* info) {
  if (!info) return;
  RingLock lk(info);
  if (info->buffer) info->disabled = 0;
}
void LogDisable(LogInfo_t* info) {
  if (!info) return;
  RingLock lk(info);
  info->disabled = 1;
}
void LogClear(LogInfo_t* info) {
  if (!info) return;
  RingLock lk(info);
  info->index = 0;
  info->wrapped = 0;
  ++info->puts;
  if (info->buffer) memset(info->buffer, 0, info->total);
}

void LogShowTitle(const char* name, const char* header, DbgPrintf_t pf) {
  pf("--- (%s)---\n", name);
  pf("%s\n", header);
}

void LogShowTime(int64_t time, DbgPrintf_t pf) {
  char when[32];
  const time_t t = static_cast<time_t>(time);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%m/%d %H:%M:%S", &tmv);
  pf("%s ", when);
}

void LogShowTimeVd(int64_t time, unsigned vd, DbgPrintf_t pf) {
  LogShowTime(time, pf);
  pf("%2.2x ", vd & 0xFFu);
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
