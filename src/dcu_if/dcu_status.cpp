// DCU host checks, time-out accessors, the DCU records and the status poll.
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// Fixed requests: device byte, command byte.
struct RequestRow {
  uint8_t device;
  uint8_t command;
};
constexpr RequestRow kRequests[DCU_REQ_COUNT] = {
    {0x00, 0x71},  // reference status
    {0x00, 0x72},  // error status
    {0x00, 0x76},  // fuse status
};

bool valid(int n) { return n >= 0 && n < kDcuLinkUnits; }

void host_over(const char* fn, int n, std::atomic<int>& count) {
  if (count.fetch_add(1) >= kOverLogs) return;
  flog2("dcu", ERR_PFX "%s : host=%d Over\n", fn, n);
  syslogprintf(3, "error", "%s : host=%d Over\n", fn, n);
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : host=%d Over\n", fn, n);
}

void remove_own(const char* dir_and_name) {
  char rel[128], path[512];
  snprintf(rel, sizeof rel, "%s%d", dir_and_name, System_GetUid());
  Sys_Path(rel, path, sizeof path);
  if (access(path, F_OK) != 0) return;
  if (unlink(path) != 0) {
    const int e = errno;
    flog2("dcu", ERR_PFX "can't remove (%s), errno=%d \n", path, e);
    syslogprintf(3, "error", "can't remove (%s), errno=%d \n", path, e);
  }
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
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = STDMSG_CAT_DUV2;
  m.sub_category = 0;
  m.target = dcu;
  m.length = Dcu_BuildRequest(r, m.data, kCmdCtrlDataMax);
  if (m.length < 0) return -1;
  return CmdCtrlMsgq_Send(&m, static_cast<size_t>(kCmdCtrlHeaderBytes + m.length), IPC_NOWAIT);
}

void checkDcuStatus(int n) {
  if (!duv2Apl_checkHost(n + 1)) return;
  Dcu_PostRequest(n + 1, DCU_REQ_ERR_STATUS);
  Dcu_PostRequest(n + 1, DCU_REQ_REF_STATUS);
  Dcu_PostRequest(n + 1, DCU_REQ_FUSE_STATUS);
}

void delDcuVersionNumber() {
  remove_own("/var/tmp/version2/ZAZ");
  char path[512];
  Sys_Path("/var/run/DAZ", path, sizeof path);
  Make_Recursive_Directory(path, 0755);
  Sys_Path("/var/run/DAZ/version_updated", path, sizeof path);
  Update_Timestamp(path);
}

void delDcuErrorStatus() {
  remove_own("/var/tmp/status2/ZAZ");
  char path[512];
  Sys_Path("/var/run/DAZ/status_updated", path, sizeof path);
  if (access(path, F_OK) == 0) Update_Timestamp(path);
}
