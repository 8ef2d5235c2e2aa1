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
#include "slots/cmd_ctrl_slots.h"

namespace {

constexpr int kOverLogs = 10;
DcuRecords records;

bool valid(int n) { return n >= 0 && n < kDcuUnits; }

// Posts the request 05, count, device, command[, value] for DCU number n
// to the command queue: 0, or -1 (nothing posted for a number outside 1
// to 4 unless `any_number`).
int post(int n, bool any_number, uint8_t device, uint8_t command, int value = -1) {
  if (!any_number && !valid(n - 1)) return -1;
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = STDMSG_CAT_DUV2;
  m.sub_category = 0;
  m.target = n;
  const uint8_t count = value < 0 ? 2 : 3;
  const uint8_t pkt[6] = {0x05, 0x00, count, device, command, static_cast<uint8_t>(value)};
  m.length = 3 + count;
  memcpy(m.data, pkt, static_cast<size_t>(m.length));
  return CmdCtrlMsgq_Send(&m, static_cast<size_t>(kCmdCtrlHeaderBytes + m.length), IPC_NOWAIT);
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
int askDcuAddHour(int n, int v) { return post(n, false, 0x00, 0x73, v & 0xFF); }
int askFanSpeedStat(int n, int v) { return post(n, false, 0x00, 0x74, v & 0xFF); }
int askBoardTempStat(int n, int v) { return post(n, false, 0x00, 0x75, v & 0xFF); }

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

void checkDcuStatus(int n) {
  if (!duv2Apl_checkHost(n + 1)) return;
  askDcuErrStatus(n + 1);
  askDcuRefStatus(n + 1);
  askBoardFuseStat(n + 1);
}

void delDcuVersionNumber() { Dcu_RemoveUnitFile(DCU_FILE_VERSION, System_GetUid()); }

void delDcuErrorStatus() { Dcu_RemoveUnitFile(DCU_FILE_STATUS, System_GetUid()); }
