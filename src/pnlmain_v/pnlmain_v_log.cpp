/*
 * Records what the panel sent to the timeline in two ring logs and prints them on request. Each
 * put function fills a zeroed entry under its log's own mutex, stamps it with the time, the V
 * counter and the calling thread, and passes it to LogPut. PnlmainVLog_Initialize builds the
 * titles, creates both logs and registers the display, clear, disable and enable functions under
 * each log's name. A display call prints name and title, then LogEachIndexDo runs the matching
 * show function, which fetches its entry with LogGet.
 */
#include "pnlmain_v/pnlmain_v_log.h"

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ringlog.h"
#include "common/sysinfo.h"

namespace {

constexpr uint32_t kEntries = 200;
// Counts the terminating zero, so a title holds at most 119 characters.
constexpr size_t kTitleSize = 120;

// Field order fixes the layout: the two 12-byte region sets start at offsets 10 and 22, pulse
// follows at 34, and four padding bytes bring thread to 40.
struct TlmsgEntry {
  int64_t time;
  uint8_t vd;
  uint8_t command;  // 21 fader, 29 keyframe jog, 255 other
  REGION_SELECT reference;
  REGION_SELECT selected;
  uint16_t pulse;
  uint64_t thread;
};
static_assert(sizeof(TlmsgEntry) == 48, "keyframe log entry");
static_assert(offsetof(TlmsgEntry, pulse) == 34);

// The 8-byte status after the single byte vd leaves seven padding bytes, so status sits at 16 and
// module at 24; moving a field can break the 48-byte size.
struct DevCtrlEntry {
  int64_t time;
  uint8_t vd;
  int64_t status;  // 2 VAR, 3 JOG, 4 SHTL
  uint8_t module;
  uint16_t device_map;
  uint32_t fm_map;
  uint32_t pair_bits;
  uint16_t pulse;
  uint64_t thread;
};
static_assert(sizeof(DevCtrlEntry) == 48, "device control log entry");

constexpr char kTlmsgName[] = "pnlmain_v.send.timeline.kf";
constexpr char kDevCtrlName[] = "pnlmain_v.send.timeline.devctrl";

LogInfo_t loginfo_send_tlmsg, loginfo_send_dev_ctrl;
std::mutex log_mutex_send_tlmsg, log_mutex_send_dev_ctrl;
char title_tlmsg[kTitleSize], title_dev_ctrl[kTitleSize];
std::once_flag g_once;

// First part, then the second when the whole fits the 120-byte buffer.
void build_title(char* title, const char* first, const char* second) {
  snprintf(title, kTitleSize, "%s", first);
  // The second part goes in whole or not at all: after 100 characters, one of 19 is appended and
  // one of 20 is dropped.
  if (strlen(title) + strlen(second) < kTitleSize) strncat(title, second, kTitleSize - strlen(title) - 1);
}

void stamp(DbgPrintf_t pf, int64_t time_s, uint8_t vd) {
  char when[32];
  time_t t = static_cast<time_t>(time_s);
  struct tm tmv;
  // The re-entrant form fills a local struct, so a display does not share localtime's static
  // buffer with other threads.
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%m/%d %H:%M:%S", &tmv);
  pf("%s ", when);
  pf("%2.2x ", vd);
}

// Prints 32 columns: 6 for the first word, 5 for each of the middle four and 6 for the last with
// its bar.
void regions(DbgPrintf_t pf, const REGION_SELECT& r) {
  pf(" %4.4x ", r.word[0]);
  for (int i = 1; i < 5; ++i) pf("%4.4x ", r.word[i]);
  pf("%4.4x |", r.word[5]);
}

void show_tlmsg(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  TlmsgEntry e{};
  // A slot that does not yield a complete entry is skipped without printing a line.
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  stamp(pf, e.time, e.vd);
  const char* name = e.command == 21 ? "KF_FADER" : e.command == 29 ? "KF_JOG  " : "--------";
  pf(" [ %8.8s ] |", name);
  regions(pf, e.reference);
  // Only fader entries show the selected regions; for others 31 blanks and a bar fill the same 32
  // columns, so the pulse column stays aligned.
  if (e.command == 21)
    regions(pf, e.selected);
  else
    pf("%31s|", "");
  pf(" %4.4x", e.pulse);
  pf("\n");
}

void show_dev_ctrl(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  DevCtrlEntry e{};
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  stamp(pf, e.time, e.vd);
  const char* name = e.status == 3 ? "JOG " : e.status == 2 ? "VAR " : e.status == 4 ? "SHTL" : "----";
  pf("[ %4.4s ] |", name);
  pf(" %2.2x ", e.module);
  pf("%4.4x ", e.device_map);
  pf("%8.8x ", e.fm_map);
  pf("%8.8x ", e.pair_bits);
  // The pulse is stored unsigned but shown signed: a movement of -5 is kept as 65531 and printed
  // as -5.
  pf("%6d[dec]", static_cast<int16_t>(e.pulse));
  pf("\n");
}

void display(LogInfo_t* info, const char* name, const char* title, LogEachFunc each, DbgPrintf_t pf) {
  if (!pf) return;
  pf("--- (%s)---\n", name);
  pf("%s\n", title);
  LogEachIndexDo(info, each, pf);
}

}  // namespace

void PnlmainVLog_Initialize() {
  // Callers arriving during the first run wait until it has finished; later calls do nothing.
  std::call_once(g_once, [] {
    build_title(title_tlmsg, "TIME           VD |   TLMSG_CMD  | REGION_SEL",
                " refrgn             | REGION_SEL selrgn             | pulse");
    build_title(title_dev_ctrl, "TIME           VD   DEV    |", " module,selmap,selFmMap,selFmPairBit,pulse");
    LogCreate(&loginfo_send_tlmsg, kTlmsgName, sizeof(TlmsgEntry), kEntries, title_tlmsg);
    LogClear(&loginfo_send_tlmsg);
    LogEnable(&loginfo_send_tlmsg);
    LogFuncRegister(kTlmsgName, SendTlmsg_log_display, SendTlmsg_log_clear, SendTlmsg_log_disable,
                    SendTlmsg_log_enable);
    LogCreate(&loginfo_send_dev_ctrl, kDevCtrlName, sizeof(DevCtrlEntry), kEntries, title_dev_ctrl);
    LogClear(&loginfo_send_dev_ctrl);
    LogEnable(&loginfo_send_dev_ctrl);
    LogFuncRegister(kDevCtrlName, SendDevCtrl_log_display, SendDevCtrl_log_clear, SendDevCtrl_log_disable,
                    SendDevCtrl_log_enable);
  });
}

void PnlmainVLog_SendTlmsg_Put(int kind, const REGION_SELECT* reference, const REGION_SELECT* selected, int pulse) {
  // Zeroed first: a region the caller does not give never shows an older entry's.
  TlmsgEntry e{};
  // Taken before the time is read, so entries enter the ring in the order of their stamps.
  std::lock_guard<std::mutex> lk(log_mutex_send_tlmsg);
  e.time = static_cast<int64_t>(time(nullptr));
  // Only the low 8 bits of the counter are kept, so the value repeats after 256 counts.
  e.vd = static_cast<uint8_t>(System::GetVcounter());
  e.command = kind == 0 ? 21 : kind == 1 ? 29 : 255;
  if (reference) e.reference = *reference;
  if (selected) e.selected = *selected;
  e.pulse = static_cast<uint16_t>(pulse);
  e.thread = static_cast<uint64_t>(pthread_self());
  LogPut(&loginfo_send_tlmsg, &e, sizeof e);
}

void PnlmainVLog_SendDevCtrl_Put(int status, int module, int device_map, uint32_t fm_map, uint32_t pair_bits,
                                 int pulse) {
  // Rejected before the lock is taken, so other statuses cost nothing and leave no entry.
  if (status < 2 || status > 4) return;
  DevCtrlEntry e{};
  std::lock_guard<std::mutex> lk(log_mutex_send_dev_ctrl);
  e.time = static_cast<int64_t>(time(nullptr));
  e.vd = static_cast<uint8_t>(System::GetVcounter());
  e.status = status;
  e.module = static_cast<uint8_t>(module);
  e.device_map = static_cast<uint16_t>(device_map);
  e.fm_map = fm_map;
  e.pair_bits = pair_bits;
  e.pulse = static_cast<uint16_t>(pulse);
  e.thread = static_cast<uint64_t>(pthread_self());
  LogPut(&loginfo_send_dev_ctrl, &e, sizeof e);
}

void SendTlmsg_log_display(DbgPrintf_t pf) {
  display(&loginfo_send_tlmsg, kTlmsgName, title_tlmsg, show_tlmsg, pf);
}
void SendTlmsg_log_clear() { LogClear(&loginfo_send_tlmsg); }
void SendTlmsg_log_enable() { LogEnable(&loginfo_send_tlmsg); }
void SendTlmsg_log_disable() { LogDisable(&loginfo_send_tlmsg); }
void SendDevCtrl_log_display(DbgPrintf_t pf) {
  display(&loginfo_send_dev_ctrl, kDevCtrlName, title_dev_ctrl, show_dev_ctrl, pf);
}
void SendDevCtrl_log_clear() { LogClear(&loginfo_send_dev_ctrl); }
void SendDevCtrl_log_enable() { LogEnable(&loginfo_send_dev_ctrl); }
void SendDevCtrl_log_disable() { LogDisable(&loginfo_send_dev_ctrl); }
