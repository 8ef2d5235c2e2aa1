// Posting of status records to the output queue, with the compare rules
// of the LED and LCD senders, the unsent marks and the send log.
#include <pthread.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/lgdev.h"
#include "pmp_if/output/output.h"
#include "pnlstatus/pnlstatus.h"
#include "pnlstatus/pnlstatus_internal.h"

namespace {

// ---- unsent marks: one bit per byte offset of LgBlockStatus -----------------------------------
// A record whose post failed is marked at its offset, and what it held
// then (its address and state) is kept at the same offset of the copy:
// the retry posts the copy.  The record itself may be rewritten before
// the retry: a re-connection zeroes the records and binds them again, a
// refresh marks them to be drawn anew; posting it as it stands would
// send a zeroed lamp or a refresh marker instead of the lamp that was
// drawn (and a record left unbound would hold the retry up for good).
// A copy is posted only while its record is still bound to the same
// device: a device bound to another record since belongs to that one,
// which draws it itself.
constexpr size_t kMarkWords = (LG_BLOCK_STATUS_SIZE + 63) / 64;
uint64_t g_unsent[kMarkWords];
uint8_t g_unsent_copy[LG_BLOCK_STATUS_SIZE];
int g_unsent_count = 0;

long offset_of(const void* record) {
  const uint8_t* p = static_cast<const uint8_t*>(record);
  if (p < LgBlockStatus || p >= LgBlockStatus + LG_BLOCK_STATUS_SIZE) return -1;
  return static_cast<long>(p - LgBlockStatus);
}

void mark(long off, bool unsent) {
  if (off < 0) return;
  uint64_t& w = g_unsent[off / 64];
  const uint64_t bit = uint64_t(1) << (off % 64);
  if (unsent && !(w & bit)) {
    w |= bit;
    ++g_unsent_count;
  } else if (!unsent && (w & bit)) {
    w &= ~bit;
    --g_unsent_count;
  }
}

// Marks the record of `size` bytes at `off` unsent and keeps `rec`, what
// it holds, for the retry (a record reaching past the buffer is not kept).
void keep_unsent(const uint8_t* rec, long off, size_t size) {
  if (off < 0 || size_t(off) + size > LG_BLOCK_STATUS_SIZE) return;
  uint8_t* copy = g_unsent_copy + off;
  if (copy != rec) memcpy(copy, rec, size);
  mark(off, true);
}

// ---- log --------------------------------------------------------------------------------------
struct LogEntry {
  int64_t time;
  uint64_t thread;
  uint32_t vd;
  uint8_t addr[4];
  int32_t size;
  uint8_t pad[12];
};
static_assert(sizeof(LogEntry) == 40, "status log entry");

const char kLogName[] = "pnlstatus.send.output";
const char kLogTitle[] = "TIME           VD [ DEVICE      ](No)  L  U   N SIZE";
LogInfo_t g_log;
std::mutex g_log_mutex;
uint32_t g_log_count = 0;

void log_put(const uint8_t* record, int size) {
  LogEntry e{};
  e.time = static_cast<int64_t>(time(nullptr));
  e.thread = static_cast<uint64_t>(pthread_self());
  e.vd = System::GetVcounter();
  memcpy(e.addr, record, 4);
  e.size = size;
  std::lock_guard<std::mutex> lk(g_log_mutex);
  LogPut(&g_log, &e, sizeof e);
  ++g_log_count;
}

void log_show(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  LogEntry e{};
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  LogShowTimeVd(e.time, e.vd, pf);
  pf("[ %-11.11s ](%2d) ", LgDevType_Name(e.addr[2]), e.addr[2]);
  pf("%2d %2d %3d ", e.addr[0], e.addr[1], e.addr[3]);
  pf("%4.4x\n", static_cast<unsigned>(e.size));
}

void log_display(DbgPrintf_t pf) {
  LogShowTitle(kLogName, kLogTitle, pf);
  LogEachIndexDo(&g_log, log_show, pf);
}
void log_clear() {
  std::lock_guard<std::mutex> lk(g_log_mutex);
  LogClear(&g_log);
  g_log_count = 0;
}
void log_disable() { LogDisable(&g_log); }
void log_enable() { LogEnable(&g_log); }

// ---- posting ----------------------------------------------------------------------------------
// Posts `rec`, the record at offset `off` of LgBlockStatus or its kept
// copy there (-1: a record elsewhere, not retried).
int post_locked(const uint8_t* rec, long off) {
  const int body = pnlStatus_BodySize(rec[2]);
  if (body == 0) return 0;
  const size_t size = static_cast<size_t>(body - 8);
  if (OutputMsgq_GetId() < 0) {
    keep_unsent(rec, off, size);
    return 0;
  }
  log_put(rec, body);
  if (Output_PostRecord(rec, size) != 0) {
    keep_unsent(rec, off, size);
    return 0;
  }
  mark(off, false);
  return 1;
}

int send_locked(const void* record) { return post_locked(static_cast<const uint8_t*>(record), offset_of(record)); }

bool mapped(const LgDevPhsAddr_t& a) { return a.line != 0 || a.unit != 0 || a.kind != 0; }

void copy_text(char* dst, const char* src, size_t n) {
  strncpy(dst, src, n);
  dst[n - 1] = '\0';
}

bool same_line(const PhsOledCharDispLine_t& a, const PhsOledCharDispLine_t& b) {
  return a.attr_a == b.attr_a && a.flag1 == b.flag1 && a.flag2 == b.flag2 && a.attr_b == b.attr_b &&
         strncmp(a.text, b.text, sizeof a.text) == 0;
}

bool same_display(const LgDevLcdStatus_t& r, const LgDevLcdStatus_t& n) {
  const _PHS_OLED_CHARDISP_PARAMETER& a = r.disp;
  const _PHS_OLED_CHARDISP_PARAMETER& b = n.disp;
  return r.lamp == n.lamp && r.color1 == n.color1 && r.color2 == n.color2 && a.line_count == b.line_count &&
         a.mode == b.mode && a.value == b.value && same_line(a.line[0], b.line[0]) &&
         same_line(a.line[1], b.line[1]) && memcmp(a.marks, b.marks, sizeof a.marks) == 0;
}

}  // namespace

std::mutex& PnlStatus_Mutex() {
  static std::mutex m;
  return m;
}

int pnlStatus_BodySize(int kind) {
  switch (kind) {
    case LG_DEV_LED_BTN:
    case LG_DEV_LED: return 18;
    case LG_DEV_LCD_BTN: return 459;
    case LG_DEV_CHARDISP: return 429;
    case LG_DEV_FADERDISP: return 30;
    case LG_DEV_KEYPRIODISP: return 32;
    default: return 0;
  }
}

int pnlStatus_sendMess(const void* record) {
  if (!record) return 0;
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  return send_locked(record);
}

int pnlStatus_sendIfChanged(void* record, bool (*update)(void* record, const void* arg), const void* arg) {
  if (!record || !update) return 0;
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  if (!update(record, arg)) return 0;
  return send_locked(record);
}

int pnlSts_sendMsgLed(LgDevLedStatus_t* record, const PnlStsLedData* data) {
  if (!record || !data) return 0;
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  if (!mapped(record->addr) || (record->lamp == data->lamp && record->color == data->color)) return 0;
  record->status = data->status;
  record->lamp = data->lamp;
  record->color = data->color;
  send_locked(record);
  return 1;
}

int pnlSts_sendMsgLcd(LgDevLcdStatus_t* record, const LgDevLcdStatus_t* next) {
  if (!record || !next) return 0;
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  if (next->form == kLcdFormValue) {
    if (record->status == next->status && record->form == kLcdFormValue &&
        memcmp(record->label, next->label, 2) == 0)
      return 0;
    record->status = next->status;
    record->form = kLcdFormValue;
    memcpy(record->label, next->label, 2);
  } else {
    if (same_display(*record, *next)) return 0;
    record->status = next->status;
    record->form = next->form;
    memcpy(record->label, next->label, sizeof record->label);
    record->lamp = next->lamp;
    record->color1 = next->color1;
    record->color2 = next->color2;
    _PHS_OLED_CHARDISP_PARAMETER& d = record->disp;
    const _PHS_OLED_CHARDISP_PARAMETER& s = next->disp;
    d.line_count = s.line_count;
    d.mode = s.mode;
    d.value = s.value;
    for (int i = 0; i < 2; ++i) {
      d.line[i].attr_a = s.line[i].attr_a;
      d.line[i].flag1 = s.line[i].flag1;
      d.line[i].flag2 = s.line[i].flag2;
      d.line[i].attr_b = s.line[i].attr_b;
      copy_text(d.line[i].text, s.line[i].text, sizeof d.line[i].text);
    }
    memcpy(d.marks, s.marks, sizeof d.marks);
  }
  send_locked(record);
  return 1;
}

void PnlStatus_RetryUnsent() {
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  if (g_unsent_count == 0 || OutputMsgq_GetId() < 0) return;
  for (size_t w = 0; w < kMarkWords && g_unsent_count > 0; ++w) {
    uint64_t bits = g_unsent[w];
    while (bits) {
      const int b = __builtin_ctzll(bits);
      bits &= bits - 1;
      const size_t off = w * 64 + static_cast<size_t>(b);
      const uint8_t* copy = g_unsent_copy + off;
      if (memcmp(copy, LgBlockStatus + off, sizeof(LgDevPhsAddr_t)) != 0) {
        mark(static_cast<long>(off), false);  // bound elsewhere or not at all since
        continue;
      }
      if (!post_locked(copy, static_cast<long>(off))) return;  // still full
    }
  }
}

int pnlStatus_UnsentCount() {
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  return g_unsent_count;
}

void PnlStatus_ClearUnsentForTest() {
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  memset(g_unsent, 0, sizeof g_unsent);
  g_unsent_count = 0;
  log_clear();
}

void PnlstatusLog_Initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    LogCreate(&g_log, kLogName, sizeof(LogEntry), 200, kLogTitle);
    LogClear(&g_log);
    LogEnable(&g_log);
    LogFuncRegister(kLogName, log_display, log_clear, log_disable, log_enable);
  });
}

uint32_t PnlstatusLog_Count() {
  std::lock_guard<std::mutex> lk(g_log_mutex);
  return g_log_count;
}
