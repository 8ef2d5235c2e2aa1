/*
 * Connects the panel code to the rest of the program by filling hook and link tables; it starts no
 * thread itself. The system hooks later call the small adapters here for start-up, run, halt,
 * field ticks and logs. The link tables let the module link, setup store, command set, command
 * handler and block model call panel functions through pointers, and PnlMain_Links gives the panel
 * code its own way back into setup and system. Callers of a link see it only after
 * Pnl_InstallHooks has filled it.
 */
#include "pnlmain/pnlmain_install.h"

#include "slots/cmd_ctrl_slots.h"
#include "common/syshooks.h"
#include "lgblock/lgblock_slots.h"
#include "pmp_if/pmp_slots.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_log.h"
#include "pnlmain/pnlmain_selfdiag.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_links.h"
#include "setup/setup_panel.h"
#include "setup/setup_system.h"
#include "system/system_signal.h"
#include "slots/cmdset_slots.h"

namespace {

// The start-up and trigger adapters hand the panel function's result back to the hook's caller;
// those around void functions report 0.
int HookMainStartup(int) { return pnlMain_startup(); }
int HookMainDelete(int) { return pnlMain_deletemsg(); }
int HookStatusStartup(int) { return pnlStatus_startup(); }
int HookRun(int) {
  Pnl_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Pnl_ThreadHalt();
  return 0;
}
int HookMainTrig(int) { return pnlMain_trig(); }
int HookStatusTrig(int) { return pnlStatus_trig(); }
int HookMainLog(int) {
  PnlmainLog_Initialize();
  return 0;
}
int HookStatusLog(int) {
  PnlstatusLog_Initialize();
  return 0;
}

void SelfdiagReport(int line, const uint8_t* report, int length) { pnlMainSelfdiag_DecodePmp(line, report, length); }
void SelfdiagGone(int line) { pnlMainSelfdiag_ModuleDisconnected(line); }
// A record is posted by its pointer alone; the second argument of the block model's link is
// dropped here.
void PostRecord(const void* record, int) { pnlStatus_sendMess(record); }
// Turns the -1 of a position out of range into 65535 (FFFF); a position such as 1200 passes
// unchanged.
int or_none(int position) { return position < 0 ? 0xFFFF : position; }

}  // namespace

void Pnl_InstallHooks() {
  SysHook_Set(HK_INIT_PNLMAIN, HookMainStartup);
  SysHook_Set(HK_FIN_PNLMAIN, HookMainDelete);
  SysHook_Set(HK_INIT_PNLSTATUS, HookStatusStartup);
  SysHook_Set(HK_RUN_PNL, HookRun);
  SysHook_Set(HK_HALT_PNL, HookHalt);
  SysHook_Set(HK_TICK_PNLMAIN, HookMainTrig);
  SysHook_Set(HK_TICK_PNLSTATUS, HookStatusTrig);
  SysHook_Set(HK_LOG_PNLMAIN, HookMainLog);
  SysHook_Set(HK_LOG_PNLSTATUS, HookStatusLog);

  // The tables are bound by reference, so the assignments land in the shared objects; a copy would
  // lose them on return.
  PmpNeighbours& pmp = PmpIf_Neighbours();
  pmp.pnlMainSelfdiag_DecodePmp = SelfdiagReport;
  pmp.pnlMainSelfdiag_ModuleDisconnected = SelfdiagGone;

  SetupLinks& setup = SetupLinks_Get();
  setup.pnlMain_send_genMsg = pnlMain_send_genMsg;
  setup.pnlMain_sendMessPID_U = pnlMain_sendMessPID_U;
  setup.PnlmainMsgq_SendMenu = PnlmainMsgq_SendMenu;
  // The same menu queue sender serves two tables, the setup store's and this one, so a change of
  // its signature touches both.
  Rlnk_Slots().PnlmainMsgq_SendMenu = PnlmainMsgq_SendMenu;
  setup.pnlMainSelfdiag_SendPipSelfdiag = pnlMainSelfdiag_SendPipSelfdiag;
  setup.SystemReset = SystemReset;
  setup.pnlMain_sendMessPID_ME = pnlMain_sendMessPID_ME;
  setup.pnlMain_sendMessPID_Dual = pnlMain_sendMessPID_Dual;
  setup.LgBlock_Status_MeClear = LgBlock_Status_MeClear;
  setup.LgBlock_Status_MeRefreshClearExec = LgBlock_Status_MeRefreshClearExec;
  setup.LgBlock_Status_MeRefresh = LgBlock_Status_MeRefresh;
  setup.Pnlstatus_SetPnlDelay_LgBlockConvDataReset = Pnlstatus_SetPnlDelay_LgBlockConvDataReset;
  setup.Pnlmain_SendMsg_Operate = Pnlmain_SendMsg_Operate;
  // The records behind the setup store's lamps-off steps.
  setup.KeyFaderModule_LampsOff = pnlStatus_KeyFaderModuleLampsOff;
  setup.FlexPad_ModeLampOff = pnlStatus_FlexPadModeLampOff;
  setup.UtilSbModule_LampsOff = pnlStatus_UtilSbModuleLampsOff;
  // The character settings write of the command set reads the positions;
  // a negative position (none) is its FFFF.
  CmdSetSlots_Get().CharacterSuperGetPositionVforPIE = [](int row) { return or_none(CharacterSuperGetPositionVforPIE(row)); };
  CmdSetSlots_Get().CharacterSuperGetPositionHforPIE = [](int column) {
    return or_none(CharacterSuperGetPositionHforPIE(column));
  };
  PnlStatus_Links().pnlStup_MaintenanceInit = pnlStup_MaintenanceInit;
  PnlMainLinks& k = PnlMain_Links();
  k.pnlSys_Reset = [] { pnlSys_Reset(); };
  // pnlMain_decode_menuMsg reaches this link when a DEV_OP message carries two zero bytes.
  k.pnlSys_ResetForce = [] { pnlSys_ResetForce(); };
  k.pnlStup_getSimulMode = pnlStup_getSimulMode;
  // PnlmainLog_HostName passes targets through this link before it names them; while it is unset,
  // the raw target number is looked up.
  k.pnlStup_checkHostBySysConfig = pnlStup_checkHostBySysConfig;
  CmdCtrlSlots_Get().pnlMain_ResetDmeWipeBeepCount = pnlMain_ResetDmeWipeBeepCount;

  LgNeighbours& lg = LgBlock_Neighbours();
  lg.pnlStatus_sendMess = PostRecord;
  lg.pnlStatus_activeLgBlockinit = pnlStatus_activeLgBlockinit;
  // These three block status functions are also given to the setup store above; keep both sets the
  // same when one is replaced.
  lg.LgBlock_Status_MeClear = LgBlock_Status_MeClear;
  lg.LgBlock_Status_MeRefresh = LgBlock_Status_MeRefresh;
  lg.LgBlock_Status_MeRefreshClearExec = LgBlock_Status_MeRefreshClearExec;
}
