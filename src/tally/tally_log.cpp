/*
 * Records DCU commands that carry tallies in two ring logs and prints them for the debugger. Sent
 * messages and received packets both end in put, which picks the log by the packet's port byte,
 * stamps the entry and stores it whole. TallyLog_Initialize creates both logs and registers their
 * display and control functions, which work on the same two LogInfo_t records.
 */
#include "tally/tally_log.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"

namespace {

constexpr uint32_t kEntries = 200;
constexpr int kBytesMax = 1500;

struct Entry {
  int64_t time;
  uint16_t vd;
  uint8_t uid;
  uint64_t unit;
  uint8_t direction;  // 0 panel to DCU, 1 DCU to panel
  uint16_t length;
  uint8_t bytes[kBytesMax];
};
// 8 + 2 + 1, 5 of padding, 8 + 1, 1 of padding, then 2 + 1500 makes 1528. Entries are stored and
// read back by this size.
static_assert(sizeof(Entry) == 1528, "tally log entry");

enum Log : int { L_PTALLY, L_STALLY, L_COUNT };
constexpr const char* kNames[L_COUNT] = {"tally.ptally.command", "tally.stally.command"};
constexpr char kHeader[] = "TIME           VD       FROM    TO   | COMMAND";

LogInfo_t g_info[L_COUNT];
std::once_flag g_once;

// Which log a DCU packet belongs to (L_COUNT: none).
Log log_of(uint64_t unit, int length, const uint8_t* packet) {
  // More than 4 bytes are required, so packet[3] is in range and negative lengths drop out. A
  // 10-byte packet starting with 5 and holding 0x31 at index 3 gives L_STALLY from unit 2, but
  // L_COUNT from unit 5.
  if (unit < 1 || unit > 4 || length <= 4 || !packet || packet[0] != 5) return L_COUNT;
  const uint8_t port = packet[3];
  if (port == 0x20) return L_PTALLY;
  if (port == 0x30 || port == 0x31) return L_STALLY;
  return L_COUNT;
}

void put(uint64_t unit, int length, const uint8_t* packet, uint8_t direction) {
  const Log log = log_of(unit, length, packet);
  if (log == L_COUNT) return;
  thread_local Entry e;  // 1.5 KB: kept off the real-time threads' stacks
  // The thread reuses this entry, so clearing it keeps the tail of a longer earlier packet out of
  // this one.
  std::memset(&e, 0, sizeof e);
  e.time = static_cast<int64_t>(time(nullptr));
  e.vd = static_cast<uint16_t>(System::GetVcounter());
  e.uid = static_cast<uint8_t>(System::GetUid());
  e.unit = unit;
  e.direction = direction;
  // A longer packet is cut: 1,600 bytes are logged as 1,500, with the length to match.
  const int n = std::min(length, kBytesMax);
  e.length = static_cast<uint16_t>(n);
  std::memcpy(e.bytes, packet, static_cast<size_t>(n));
  LogPut(&g_info[log], &e, sizeof e);
}

void show(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  static Entry e;  // displays run one at a time, on the debugger's thread
  std::memset(&e, 0, sizeof e);
  // A slot that does not give back a full entry prints nothing.
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  char when[32];
  const time_t t = static_cast<time_t>(e.time);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%m/%d %H:%M:%S", &tmv);
  pf("%s ", when);
  pf("%8.8x ", static_cast<unsigned>(e.vd));
  const int unit = static_cast<int>(e.unit);
  if (e.direction == 0) {
    pf("PNL%d -> ", e.uid);
    pf("DCU%d ", unit);
  } else {
    pf("DCU%d -> ", unit);
    pf("PNL%d ", e.uid);
  }
  pf("| ");
  for (int i = 0; i < std::min<int>(e.length, kBytesMax); ++i) pf("%2.2x ", e.bytes[i]);
  pf("\n");
}

void display(int log, DbgPrintf_t pf) {
  if (!pf) return;
  LogShowTitle(kNames[log], kHeader, pf);
  LogEachIndexDo(&g_info[log], show, pf);
}

// The registered functions receive no log number, so each log gets its own instantiation with N
// fixed.
template <int N>
struct Funcs {
  static void display_(DbgPrintf_t pf) { display(N, pf); }
  static void clear() { LogClear(&g_info[N]); }
  static void disable() { LogDisable(&g_info[N]); }
  static void enable() { LogEnable(&g_info[N]); }
};
template <int N>
void create() {
  LogCreate(&g_info[N], kNames[N], sizeof(Entry), kEntries, kHeader);
  LogClear(&g_info[N]);
  LogEnable(&g_info[N]);
  LogFuncRegister(kNames[N], Funcs<N>::display_, Funcs<N>::clear, Funcs<N>::disable, Funcs<N>::enable);
}

}  // namespace

void TallyLog_Initialize() {
  std::call_once(g_once, [] {
    create<L_PTALLY>();
    create<L_STALLY>();
  });
}

void TallyLog_Send_Put(const void* message) {
  if (!message) return;
  const auto* m = static_cast<const CmdCtrlMsg*>(message);
  if (m->category != 8 || m->length < 0) return;
  // A negative target turns into a huge unsigned value, which log_of refuses as above 4.
  put(static_cast<uint64_t>(m->target), std::min<int>(m->length, kCmdCtrlDataMax), m->data, 0);
}

void TallyLog_Recv_Put(int unit, int length, const uint8_t* packet) {
  if (unit < 0) return;
  put(static_cast<uint64_t>(unit), length, packet, 1);
}
