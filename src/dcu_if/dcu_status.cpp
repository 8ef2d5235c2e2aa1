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
#include "slots/cmd_ctrl_slots.h"

namespace {

constexpr int kOverLogs = 10;
DcuRecords records;

// Fixed requests: device byte, command byte, and whether a DCU number
// outside 1 to 4 is posted all the same.
struct RequestRow {
  uint8_t device;
  uint8_t command;
  bool any_number;
};
constexpr RequestRow kRequests[DCU_REQ_COUNT] = {
    {0x00, 0x71, false},  // reference status
    {0x00, 0x72, true},   // error status
    {0x00, 0x76, false},  // fuse status
};

bool valid(int n) { return n >= 0 && n < kDcuUnits; }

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

int Dcu_BuildRequest(DcuRequest r, uint8_t* out, int room) {
  if (r < 0 || r >= DCU_REQ_COUNT || !out || room < 5) return -1;
  const uint8_t pkt[5] = {0x05, 0x00, 0x02, kRequests[r].device, kRequests[r].command};
  memcpy(out, pkt, sizeof pkt);
  return 5;
}

int Dcu_PostRequest(int dcu, DcuRequest r) {
  if (r < 0 || r >= DCU_REQ_COUNT || (!kRequests[r].any_number && !valid(dcu - 1))) return -1;
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = STDMSG_CAT_DUV2;
  m.sub_category = 0;
  m.target = dcu;
  m.length = Dcu_BuildRequest(r, m.data, kCmdCtrlDataMax);
  if (m.length < 0) return -1;
  return CmdCtrlMsgq_Send(&m, static_cast<size_t>(kCmdCtrlHeaderBytes + m.length), IPC_NOWAIT);
}

int askDcuRefStatus(int n) { return Dcu_PostRequest(n, DCU_REQ_REF_STATUS); }
int askDcuErrStatus(int n) { return Dcu_PostRequest(n, DCU_REQ_ERR_STATUS); }
int askBoardFuseStat(int n) { return Dcu_PostRequest(n, DCU_REQ_FUSE_STATUS); }

void checkDcuStatus(int n) {
  if (!duv2Apl_checkHost(n + 1)) return;
  askDcuErrStatus(n + 1);
  askDcuRefStatus(n + 1);
  askBoardFuseStat(n + 1);
}

void delDcuVersionNumber() { Dcu_RemoveUnitFile(DCU_FILE_VERSION, System_GetUid()); }

void delDcuErrorStatus() { Dcu_RemoveUnitFile(DCU_FILE_STATUS, System_GetUid()); }
