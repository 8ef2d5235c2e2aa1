// A switcher unit's receive buffer through the receive dispatch, in two
// batches (a packet cut by the first is completed by the second), and a
// DCU receive copy through the DCU frame decoder with valid DCU units, so
// that every device and command decoder is reached.
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_apl/duv_apl.h"
#include "duv_cmd/cmd_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    zvkCmd_initTable(ZvkXcTbl);
    zvkCmd_initTable(ZvkcTbl);
    qdeCmd_initTable(QdecTbl);
    zvkXCmd_RegisterWidePaths();
    DuvCmdSlots_Get().cmdTask_nonFilteredMenuSend = cmdTask_nonFilteredMenuSend;
    // The DCU link's side: four valid units, their records and status.
    static DcuRecords records;
    static uint8_t sysst[4][2];
    static int judge[4][3], value[4][3];
    CmdCtrlSlots& s = CmdCtrlSlots_Get();
    s.Dcu_CheckUnitId = [](int n) { return n >= 0 && n < 4 ? 0 : -1; };
    s.Dcu_Records = [] { return &records; };
    s.pnlOpCmd_getSystemSts = [](int unit) { return unit >= 1 && unit <= 4 ? sysst[unit - 1] : nullptr; };
    s.Get_FanJudge_status = [](int n, int fan) { return judge[n & 3][fan % 3]; };
    s.Set_FanJudge_status = [](int n, int fan, int j) { judge[n & 3][fan % 3] = j; };
    s.Get_TempValue = [](int n, int) { return value[n & 3][0]; };
    s.Set_TempValue = [](int n, int, int v) { value[n & 3][0] = v; };
    built = true;
  }
  if (size < 2) return 0;
  const int host = 1 + (data[0] & 1);
  const size_t cut = data[1] % (size - 1);  // where the first batch ends
  const uint8_t* bytes = data + 2;
  const size_t n = size - 2;
  duvApl_ResetForTest();
  DuvApl_host[host].status = DUV_HOST_ACTIVE;

  const size_t first = cut < n ? cut : n;
  memcpy(DuvApl_RecvBuf[host], bytes, first);
  DuvApl_RecvLen[host] = static_cast<int>(first);
  CmdCtrl_DispatchHost(host);
  // The second batch lands behind what the first left waiting.
  const int carry = duvApl_GetRecvCarry(host);
  const size_t rest = n - first;
  const size_t room = kDuvRecvBufBytes - static_cast<size_t>(carry);
  const size_t second = rest < room ? rest : room;
  memcpy(DuvApl_RecvBuf[host] + carry, bytes + first, second);
  DuvApl_RecvLen[host] = carry + static_cast<int>(second);
  CmdCtrl_DispatchHost(host);
  cmdTask_packedSend();

  // DCU frames.
  static uint8_t copy[65536];
  const size_t m = n < sizeof copy ? n : sizeof copy;
  memcpy(copy, bytes, m);
  CmdCtrl_DcuFrames(1 + (data[0] >> 1) % 4, copy, static_cast<int>(m));
  return 0;
}
