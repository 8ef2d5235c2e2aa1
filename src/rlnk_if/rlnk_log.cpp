// The router-bus command log "rlnk_if.command": every packet sent, and
// the received ones other than page data and names.  "Rlnk" and "Tally"
// both write it, so it has its own mutex.
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "rlnk_if/rlnk_bus.h"

namespace {

constexpr const char* kName = "rlnk_if.command";
constexpr const char* kHeader = "TIME           VD       TX ID | COMMAND";
constexpr int kDataMax = 1024;
constexpr int kFirstByte = 4;  // the DCU command byte

struct Entry {
  int64_t time;
  uint32_t vd;
  uint8_t dir, station;
  uint64_t count;
  uint8_t data[kDataMax];
};
static_assert(sizeof(Entry) == 1048, "record size");

LogInfo_t g_log;
std::mutex g_mu;
std::once_flag g_once;
bool g_ready = false;

// A packet longer than the record keeps its first 1,024 bytes from the
// command byte; the count says how many there were.
void put(int dir, int station, const uint8_t* packet, int length) {
  if (!packet || length <= kFirstByte) return;
  std::lock_guard<std::mutex> lk(g_mu);
  if (!g_ready) return;
  Entry e{};
  e.time = static_cast<int64_t>(time(nullptr));
  e.vd = System::GetVcounter();
  e.dir = static_cast<uint8_t>(dir);
  e.station = static_cast<uint8_t>(station);
  e.count = static_cast<uint64_t>(length - kFirstByte);
  memcpy(e.data, packet + kFirstByte, e.count > kDataMax ? kDataMax : e.count);
  LogPut(&g_log, &e, sizeof e);
}

void show(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  static Entry e;  // displays run one at a time under the log's mutex
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  char when[32];
  const time_t t = static_cast<time_t>(e.time);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%m/%d %H:%M:%S", &tmv);
  pf("%s ", when);
  pf("%8.8x ", e.vd);
  pf("%2.2s ", e.dir == 1 ? "TX" : "RX");
  pf("%2x ", e.station);
  pf("| ");
  const uint64_t n = e.count > kDataMax ? kDataMax : e.count;
  for (uint64_t i = 0; i < n; ++i) pf("%02x ", e.data[i]);
  pf("\n");
}

void display(DbgPrintf_t pf) {
  std::lock_guard<std::mutex> lk(g_mu);
  LogShowTitle(kName, kHeader, pf);
  LogEachIndexDo(&g_log, show, pf);
}
void clear() {
  std::lock_guard<std::mutex> lk(g_mu);
  LogClear(&g_log);
}
void disable() {
  std::lock_guard<std::mutex> lk(g_mu);
  LogDisable(&g_log);
}
void enable() {
  std::lock_guard<std::mutex> lk(g_mu);
  LogEnable(&g_log);
}

}  // namespace

void RlnkIfLog_Initialize() {
  std::call_once(g_once, [] {
    std::lock_guard<std::mutex> lk(g_mu);
    LogCreate(&g_log, kName, sizeof(Entry), 200, kHeader);
    LogClear(&g_log);
    LogEnable(&g_log);
    LogFuncRegister(kName, display, clear, disable, enable);
    g_ready = true;
  });
}

void RlnkIfLog_TxCommand_Put(int station, const uint8_t* packet, int length) { put(1, station, packet, length); }

// Page data and names (kinds 4 and 12) are left out.
void RlnkIfLog_RxCommand_Put(int station, const uint8_t* packet, int length) {
  if (packet && length > 7 && (packet[7] & 7) == 4) return;
  put(0, station, packet, length);
}
