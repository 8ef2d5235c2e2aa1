// DCU host checks, time-out accessors, the DCU records and the status poll.

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "common/flog.h"
#include <sys/msg.h>

#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "pmp_if/input/ky_scan.h"
#include "slots/cmd_ctrl_slots.h"

namespace {

constexpr int kOverLogs = 10;
constexpr uint8_t kModeUnknown = 255;
DcuRecords records;
// KE39 serial mode by DCU number 1 to 4 (entry 0 unused), as each DCU's
// serial board last reported it.
std::atomic<uint8_t> DcuKE39SioMode[kDcuUnits + 1] = {kModeUnknown, kModeUnknown, kModeUnknown, kModeUnknown,
                                                 kModeUnknown};

bool valid(int n) { return n >= 0 && n < kDcuUnits; }

// Posts the request 05, count, device, command, data[0..len) for DCU
// number n to the command queue: 0, or -1 (nothing posted for a number
// outside 1 to 4 unless `any_number`).
int post(int n, bool any_number, uint8_t device, uint8_t command, const uint8_t* data = nullptr, size_t len = 0) {
  if (!any_number && !valid(n - 1)) return -1;
  if (5 + len > sizeof(CmdCtrlMsg::data)) return -1;
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = STDMSG_CAT_DUV2;
  m.sub_category = 0;
  m.target = n;
  const size_t count = 2 + len;
  const uint8_t head[5] = {0x05, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), device, command};
  memcpy(m.data, head, sizeof head);
  if (len > 0) memcpy(m.data + sizeof head, data, len);
  m.length = static_cast<int32_t>(sizeof head + len);
  return CmdCtrlMsgq_Send(&m, static_cast<size_t>(kCmdCtrlHeaderBytes + m.length), IPC_NOWAIT);
}

int post_byte(int n, uint8_t device, uint8_t command, int value) {
  const uint8_t v = static_cast<uint8_t>(value);
  return post(n, false, device, command, &v, 1);
}

// Appends `bytes` bytes of v, most significant first.
uint8_t* put_be(uint8_t* at, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) *at++ = static_cast<uint8_t>(v >> (8 * i));
  return at;
}

void host_over(const char* fn, int n, std::atomic<int>& count) {
  if (count.fetch_add(1) >= kOverLogs) return;
  flog2("dcu", ERR_PFX "%s : host=%d Over\n", fn, n);
  syslogprintf(3, "error", "%s : host=%d Over\n", fn, n);
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : host=%d Over\n", fn, n);
}

}  // namespace

DcuRecords* Dcu_Records() { return &records; }

int duv2Apl_checkHost(int dcu) {
  const int n = dcu - 1;
  return valid(n) && Get_DcuConnectFlg(n) == 1 && DcuTimeoutFlg[n] == 0 ? 1 : 0;
}

int duv2Apl_Host2Dcu(int dcu) { return valid(dcu - 1) ? dcu - 1 : -1; }

int Get_DcuTimeoutFlg(int n) {
  static std::atomic<int> over{0};
  if (valid(n)) return DcuTimeoutFlg[n];
  host_over(__func__, n, over);
  return -1;
}

void Set_DcuTimeoutFlg(int n, int value) {
  static std::atomic<int> over{0};
  if (valid(n))
    DcuTimeoutFlg[n].store(static_cast<uint8_t>(value));
  else
    host_over(__func__, n, over);
}

int askDcuRefStatus(int n) { return post(n, false, 0x00, 0x71); }
int askDcuErrStatus(int n) { return post(n, true, 0x00, 0x72); }
int askBoardFuseStat(int n) { return post(n, false, 0x00, 0x76); }
int askDcuBtVersion(int dev, int n) { return post(n, false, static_cast<uint8_t>(dev), 0x70); }
int askDcuBtRelease(int dev, int n) { return post(n, false, static_cast<uint8_t>(dev), 0x71); }
int askDcuAppVersion(int dev, int n) { return post(n, false, static_cast<uint8_t>(dev), 0x72); }
int askDcuAppRelease(int dev, int n) { return post(n, false, static_cast<uint8_t>(dev), 0x73); }
int askDcuHardWareStatus(int dev, int n) { return post(n, false, static_cast<uint8_t>(dev), 0x74); }
int askDcuBoardStatus(int dev, int n) { return post(n, false, static_cast<uint8_t>(dev), 0x75); }
int askDcuAddHour(int n, int v) { return post_byte(n, 0x00, 0x73, v); }
int askFanSpeedStat(int n, int v) { return post_byte(n, 0x00, 0x74, v); }
int askBoardTempStat(int n, int v) { return post_byte(n, 0x00, 0x75, v); }

int setDcuRefStatus(int n, int a, int b, int c, int d) {
  const uint8_t data[5] = {0x00, static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                           static_cast<uint8_t>(d)};
  return post(n, false, 0x00, 0xB1, data, sizeof data);
}

int setDcuNetworkConfig(int n, uint32_t address, uint32_t mask) {
  uint8_t data[8];
  put_be(put_be(data, address, 4), mask, 4);
  return post(n, false, 0x00, 0xBD, data, sizeof data);
}

int setDcuTallyNetworkConfig(int n, int dev, int v) {
  uint8_t data[6] = {};
  put_be(data + 4, static_cast<uint32_t>(v), 2);
  return post(n, false, static_cast<uint8_t>(dev), 0xB2, data, sizeof data);
}

int setDcuKE39SioMode(int n, int mode) { return post_byte(n, 0x30, 0xB0, mode); }

int setPIOAccessControl(int n, int block, const uint8_t bytes[kDcuPioBlockBytes]) {
  if (block < 0 || block >= kDcuPioBlocks || !bytes) return -1;
  uint8_t data[4 + kDcuPioBlockBytes];
  const auto first = static_cast<uint32_t>(kDcuPioBlockBytes * block + 1);
  memcpy(put_be(put_be(data, first, 2), first + kDcuPioBlockBytes - 1, 2), bytes, kDcuPioBlockBytes);
  return post(n, false, 0x20, 0x81, data, sizeof data);
}

int setIf520SioProtocol(int n, int dev, int p, uint32_t b, int c, int d) {
  const auto c16 = static_cast<uint32_t>(c) & 0xFFFF;
  const auto d16 = static_cast<uint32_t>(d) & 0xFFFF;
  uint8_t data[9] = {static_cast<uint8_t>(p)};
  size_t len = 1;
  if (b != 0 && c16 != 0 && d16 != 0) {
    put_be(put_be(put_be(data + 1, b, 4), c16, 2), d16, 2);
    len = sizeof data;
  }
  return post(n, false, static_cast<uint8_t>(dev), 0xB0, data, len);
}

int askIf520SioProtocol(int n, int dev) { return post(n, false, static_cast<uint8_t>(dev), 0x70); }
int setIf520SioAccessCtrl(int n, int dev, int v) { return post_byte(n, static_cast<uint8_t>(dev), 0xB1, v); }
int askIf520SioAccessCtrl(int n, int dev) { return post(n, false, static_cast<uint8_t>(dev), 0x71); }

void sndDcuTallyNetworkConfig(int dcu, int kind, int value) {
  if (dcu == Boot2_dipSw2Get()) setDcuTallyNetworkConfig(dcu, 0x30 + kind, value);
}

void sndAllTallyNetworkConfig(int kind, int value) {
  for (int dcu = 1; dcu <= kDcuUnits; ++dcu) sndDcuTallyNetworkConfig(dcu, kind, value);
}

void askDcuAppInfo(int dev, int n) {
  // The serial board's ports take their setup again once it has answered.
  if (dev == 8 && valid(n - 1)) {
    if (auto f = DcuIf_Slots().resetDcuAttachmentFlag) f(n);
  }
  askDcuAppVersion(dev, n);
  askDcuAppRelease(dev, n);
  askDcuBtVersion(dev, n);
  askDcuBtRelease(dev, n);
}

int Dcu_GetKE39SioMode(int dcu) { return valid(dcu - 1) ? DcuKE39SioMode[dcu].load() : -1; }

void Dcu_SetKE39SioMode(int dcu, int mode) {
  if (valid(dcu - 1)) DcuKE39SioMode[dcu].store(static_cast<uint8_t>(mode));
}

void checkDcuStatus(int n) {
  const int dcu = n + 1;
  if (!duv2Apl_checkHost(dcu)) return;
  askDcuErrStatus(dcu);
  askDcuRefStatus(dcu);
  askBoardFuseStat(dcu);
  // The panel's own DCU gets the custom panel's KE39 mode (1 when unset)
  // until it reports one.
  if (dcu == Boot2_dipSw2Get() && DcuKE39SioMode[dcu].load() == kModeUnknown) {
    const int mode = Scan_GetCustomPnlSetup(0);
    setDcuKE39SioMode(dcu, mode == kModeUnknown ? 1 : mode);
  }
}

void refreshDcuInformation(int dcu) {
  const int n = dcu - 1;
  if (!valid(n)) return;
  // Under the receive lock, which the command handler takes every pass
  // before it decodes the texts that arrived since.
  Dcu_LockData(n);
  for (auto* texts : {records.DcuBtVersion, records.DcuBtRelease, records.DcuAppVersion, records.DcuAppRelease})
    memset(texts[n], 0, sizeof texts[n]);
  Dcu_UnlockData(n);
  DcuKE39SioMode[dcu].store(kModeUnknown);
}

void delDcuVersionNumber() { Dcu_RemoveUnitFile(DCU_FILE_VERSION, System_GetUid()); }

void delDcuErrorStatus() { Dcu_RemoveUnitFile(DCU_FILE_STATUS, System_GetUid()); }
