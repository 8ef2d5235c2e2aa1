/*
 * Connects the command handler to the rest of the process by registering its hooks and copying
 * pointers to its tables and functions into the slot structures of its neighbours. Nothing starts
 * here: the queues, the semaphore and the thread come into being when the hooks run.
 */
#include "cmd_ctrl/cmd_ctrl_install.h"

#include "cmd_ctrl/cmd_ctrl.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/syshooks.h"
#include "duv_apl/dpdl.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_cmd/cmd_slots.h"
#include "lgblock/lgblock_slots.h"
#include "setup/setup_links.h"

void CmdCtrl_InstallHooks() {
  SysHook_Set(HK_INIT_CMD_CTRL, [](int) {
    CmdCtrl_Initialize();
    return 0;
  });
  SysHook_Set(HK_FIN_CMD_CTRL, [](int) {
    CmdCtrl_Finalize();
    return 0;
  });
  // The init hook has to run before this one has any effect: until then CmdCtrl_Trig returns -1,
  // which is passed on to the caller, while the other hooks wrap void functions and return 0.
  SysHook_Set(HK_TICK_CMD_CTRL, [](int) { return CmdCtrl_Trig(); });
  SysHook_Set(HK_RUN_CMD_HANDLER, [](int) {
    CmdHandler_ThreadRun();
    return 0;
  });
  SysHook_Set(HK_HALT_CMD_HANDLER, [](int) {
    CmdHandler_ThreadHalt();
    return 0;
  });
  DuvCmdSlots_Get().cmdTask_nonFilteredMenuSend = cmdTask_nonFilteredMenuSend;
  DuvCmdSlots_Get().SubSnapshotInitDt = SubSnapshotInitDt;
  DuvAplSlots& a = DuvAplSlots_Get();
  a.ZvkcTbl = ZvkcTbl;
  a.ZvkXcTbl = ZvkXcTbl;
  a.QdecTbl = QdecTbl;
  a.zvkCmd_decSetupSys_Ope_Qde_3GMode = zvkCmd_decSetupSys_Ope_Qde_3GMode;
  zvkXCmd_InstallNeighbours();
  CmdCtrlSlots& c = CmdCtrlSlots_Get();
  c.DPDL_DME_DecChange_GUI_PNL_Common = DPDL_DME_DecChange_GUI_PNL_Common;
  c.DPDL_DME_DecChange_SS_CM = DPDL_DME_DecChange_SS_CM;
  c.DPDL_DME_DecChange_PNL = DPDL_DME_DecChange_PNL;
  LgBlock_Neighbours().pnlbuf_init[PBI_TransMeConfigInit] = TransMeConfigInit;
  // The system setup's Simul mode follows the reported dual-link format.
  SetupLinks_Get().zvkCmd_decSetupSys_DualLink_Format = zvkCmd_decSetupSys_DualLink_Format;
}
