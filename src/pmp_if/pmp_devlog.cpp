/*
 * Stores timestamped device records in ring logs and prints them back. A put lays out the time, a
 * counter byte and the record in a zeroed buffer, then appends it under the log's own mutex; the
 * display walks the ring and decodes the same layout, so both sides must change together.
 * PmpDevLog_Create has to run first, as it sets up the ring the other calls use.
 */
#include "pmp_if/pmp_devlog.h"

#include <cstring>
#include <ctime>

#include "common/sysinfo.h"
#include "pmp_if/input/ky_scan.h"

namespace {

constexpr size_t kRecordOffset = 9;  // int64 time, field counter byte
constexpr size_t kEntryMax = 464;

void Entry(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf, const PmpDevLog_t* log) {
  uint8_t e[kEntryMax] = {};
  // The read is capped at the local buffer, and bytes past a shorter entry stay zero.
  LogGet(info, slot, e, log->entry_size < kEntryMax ? log->entry_size : kEntryMax);
  int64_t when;
  memcpy(&when, e, sizeof when);
  const uint8_t* rec = e + kRecordOffset;
  LogShowTimeVd(when, e[8], pf);
  pf("[ %-11.11s ](%02x) ", Scan_GetString_KyDeviceType(rec[2]), rec[2]);
  pf(log->addr_fmt, rec[0], rec[1], rec[3]);
  log->param(rec, pf);
  pf("\n");
}

// LogEachIndexDo passes no context: the log being shown is held here
// while the display's mutex is (the ring copies itself for the display).
const PmpDevLog_t* g_showing = nullptr;
void EntryOfShowing(const LogInfo_t* info, uint32_t slot, uint32_t n, DbgPrintf_t pf) {
  Entry(info, slot, n, pf, g_showing);
}

}  // namespace

void PmpDevLog_Create(PmpDevLog_t* log, LogDisplayFunc display, LogVoidFunc clear, LogVoidFunc disable,
                      LogVoidFunc enable) {
  std::lock_guard<std::mutex> lk(log->mutex);
  // Tested under the mutex, so repeated or concurrent calls create and register the ring once.
  if (log->created) return;
  log->created = true;
  LogCreate(&log->info, log->name, log->entry_size, 200, log->title);
  LogFuncRegister(log->name, display, clear, disable, enable);
}

void PmpDevLog_Put(PmpDevLog_t* log, const void* record, size_t size) {
  uint8_t e[kEntryMax] = {};
  int64_t now = static_cast<int64_t>(time(nullptr));
  memcpy(e, &now, sizeof now);
  e[8] = static_cast<uint8_t>(System::GetVcounter());
  // record_max may be at most 455, the 464 bytes less the 9 ahead of the record.
  size_t n = size < log->record_max ? size : log->record_max;
  if (record) memcpy(e + kRecordOffset, record, n);
  std::lock_guard<std::mutex> lk(log->mutex);
  LogPut(&log->info, e, log->entry_size);
}

void PmpDevLog_Display(PmpDevLog_t* log, DbgPrintf_t pf) {
  LogShowTitle(log->name, log->title, pf);
  static std::mutex show_mutex;
  std::lock_guard<std::mutex> show(show_mutex);
  g_showing = log;
  LogEachIndexDo(&log->info, EntryOfShowing, pf);
  g_showing = nullptr;
}

void PmpDevLog_Clear(PmpDevLog_t* log) {
  std::lock_guard<std::mutex> lk(log->mutex);
  LogClear(&log->info);
}
