// The command log "dcu.command": DCP packets to and from the DCUs, without
// the frequent periodic ones.
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "dcu_if/dcu_link.h"

namespace {

constexpr const char* kName = "dcu.command";
constexpr const char* kHeader = "TIME           VD       TX UNIT DEV CMD | COMMAND";
// Equals kMaxFrame - kDataOffset (1024 - 21 = 1003), so the longest accepted frame fits without
// being cut.
constexpr int kDataMax = 1003;
// One byte past kDataOffset: a frame that passes this check has its device, command and first data
// byte, which frequent() reads unchecked.
constexpr int kMinFrame = 22;
constexpr int kMaxFrame = 1024;
constexpr int kDataOffset = 21;

struct Entry {
  int64_t time;
  uint32_t vd;
  uint8_t dir, unit, dev, cmd;
  uint64_t count;
  uint8_t data[1032];
};
static_assert(sizeof(Entry) == 1056, "entry size");

LogInfo_t g_log;
std::mutex g_mu;
std::once_flag g_once;
// -1 equals no byte value, so the first C0 is logged whatever it carries.
int g_last_c0 = -1;  // first data byte of the last logged router bus C0

bool serial_port(uint8_t dev) { return dev >= 0x40 && dev <= 0x67; }

// True when the frame is one of the frequent packets left out.
bool frequent(const uint8_t* f, int length, int dir) {
  const uint8_t dev = f[16 + 3], cmd = f[16 + 4];
  if (dir == 0) {
    if (dev == 0x00) return cmd == 0xF1 || cmd == 0xF2 || cmd == 0xF4 || cmd == 0xF5 || cmd == 0xF6;
    if (dev == 0x10) {
      if (cmd == 0xC0) {
        // Only a change of the first data byte is logged: values 3, 3, 5 leave two entries, the
        // first 3 and the 5.
        if (f[kDataOffset] == g_last_c0) return true;
        g_last_c0 = f[kDataOffset];
        return false;
      }
      // The length check keeps the third data byte inside the frame; a shorter frame is logged.
      // Only the low three bits count, so 0x0C (0x0C & 7 = 4) is left out and 0x05 is not.
      return length > kDataOffset + 2 && (f[kDataOffset + 2] & 7) == 4;
    }
    return serial_port(dev) && cmd == 0xC8;
  }
  // Reached for dir 1 and 2 alike, so a failed send is filtered just as a successful one.
  if (dev == 0x00) return cmd == 0x74 || cmd == 0x75;
  return serial_port(dev) && cmd == 0x80;
}

void command_log_put(int n, const uint8_t* frame, int length, int dir) {
  if (!frame || length < kMinFrame || length > kMaxFrame || n < 0 || n >= kDcuUnits) return;
  // The first frame can come before the DCU thread's start made the log.
  DcuLog_Initialize();
  // Taken before frequent(), which reads and changes g_last_c0, and held until the entry is
  // stored.
  std::lock_guard<std::mutex> lk(g_mu);
  if (frequent(frame, length, dir)) return;
  Entry e{};
  e.time = static_cast<int64_t>(time(nullptr));
  e.vd = System::GetVcounter();
  e.dir = static_cast<uint8_t>(dir);
  e.unit = static_cast<uint8_t>(n + 1);
  e.dev = frame[16 + 3];
  e.cmd = frame[16 + 4];
  e.count = static_cast<uint64_t>(length - kDataOffset);
  if (e.count > kDataMax) e.count = kDataMax;
  memcpy(e.data, frame + kDataOffset, e.count);
  LogPut(&g_log, &e, sizeof e);
}

void show(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  Entry e{};
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  char when[32];
  const time_t t = static_cast<time_t>(e.time);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%m/%d %H:%M:%S", &tmv);
  pf("%s ", when);
  pf("%8.8x ", e.vd);
  pf("%2.2s ", e.dir == 0 ? "RX" : e.dir == 1 || e.dir == 2 ? "TX" : "--");
  pf("%4d ", e.unit);
  pf(" %02x ", e.dev);
  pf(" %02x ", e.cmd);
  pf("| ");
  // Limited again before it bounds the loop over e.data, since the count comes from the stored
  // entry.
  const uint64_t n = e.count > kDataMax ? kDataMax : e.count;
  for (uint64_t i = 0; i < n; ++i) pf("%02x ", e.data[i]);
  pf("\n");
}

void display(DbgPrintf_t pf) {
  // Held for the whole listing, so no entry is added midway. show() runs under it and must not
  // lock g_mu itself, as std::mutex is not recursive.
  std::lock_guard<std::mutex> lk(g_mu);
  LogShowTitle(kName, kHeader, pf);
  LogEachIndexDo(&g_log, show, pf);
}
void clear() {
  std::lock_guard<std::mutex> lk(g_mu);
  LogClear(&g_log);
}
void disable() { LogDisable(&g_log); }
void enable() { LogEnable(&g_log); }

}  // namespace

void DcuLog_Initialize() {
  // Every put comes through here, from whichever thread; call_once makes the others wait until the
  // log is fully set up.
  std::call_once(g_once, [] {
    LogCreate(&g_log, kName, sizeof(Entry), 200, kHeader);
    LogClear(&g_log);
    LogEnable(&g_log);
    LogFuncRegister(kName, display, clear, disable, enable);
  });
}

void DcuLog_TxCommand_Put(int n, const uint8_t* frame, int length, int sent) {
  command_log_put(n, frame, length, sent ? 1 : 2);
}
void DcuLog_RxCommand_Put(int n, const uint8_t* frame, int length) { command_log_put(n, frame, length, 0); }
