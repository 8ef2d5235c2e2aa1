/*
 * Publishes the DCU link's functions as pointers in the system hooks and in the slot tables of the
 * command handler, panel and setup code, which can then call it through those tables. Installing
 * only stores pointers; the DCU thread is created when the HK_RUN_DCU hook runs.
 */
#include "common/syshooks.h"
#include "dcu_if/dcu_link.h"
#include "setup/setup_links.h"
#include "slots/cmd_ctrl_slots.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"

namespace {
int HookRun(int) {
  Dcu_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Dcu_ThreadHalt();
  return 0;
}
}  // namespace

void DcuIf_InstallHooks() {
  SysHook_Set(HK_RUN_DCU, HookRun);
  SysHook_Set(HK_HALT_DCU, HookHalt);
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  s.Dcu_SndDuvMsg = Dcu_SndDuvMsg;
  s.Dcu_CheckUnitId = Dcu_CheckUnitId;
  s.duv2Apl_checkHost = duv2Apl_checkHost;
  s.Dcu_GetBinding = Dcu_GetBinding;
  // Takes the DCU index from 0, while the receive buffer and length of that DCU sit at index + 1.
  s.Dcu_LockData = Dcu_LockData;
  s.Dcu_UnlockData = Dcu_UnlockData;
  s.duvApl_GetRecvBufDcu = duvApl_GetRecvBufDcu;
  // Hands out a pointer to the length itself, so accesses through it belong between Dcu_LockData
  // and Dcu_UnlockData.
  s.DuvApl_RecvLen_Dcu = DuvApl_RecvLen_Dcu_Ptr;
  s.Dcu_Records = Dcu_Records;
  s.Dcu_CloseConnection = Dcu_CloseConnection;
  s.Get_DcuConnectFlg = Get_DcuConnectFlg;
  s.checkDcuStatus = checkDcuStatus;
  s.refreshDcuInformation = refreshDcuInformation;
  s.handleKE39SioMsg = handleKE39SioMsg;
  s.handleIf520SioMsg = handleIf520SioMsg;
  s.Get_SYSSTAT_FLG = Get_SYSSTAT_FLG;
  s.Set_SYSSTAT_FLG = Set_SYSSTAT_FLG;
  s.Set_Fanerr_Flg = Set_Fanerr_Flg;
  s.setDcuErrorStatus = setDcuErrorStatus;
  s.setDcuVersionNumber = setDcuVersionNumber;
  PnlMainLinks& pm = PnlMain_Links();
  pm.sysStat_Init = sysStat_Init;
  pm.sysStat_Scan = sysStat_Scan;
  pm.sysStat_Report = sysStat_Report;
  PnlCmd_Links().sysStat_DCUGetStatus = sysStat_DCUGetStatus;
  SetupLinks& st = SetupLinks_Get();
  st.Dcu_GetNetworkSetup = Dcu_GetNetworkSetup;
  st.resndDcuNetworkConfig = resndDcuNetworkConfig;
}
