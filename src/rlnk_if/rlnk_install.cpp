#include "rlnk_if/rlnk_install.h"

#include "common/syshooks.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_links.h"
#include "slots/cmd_ctrl_slots.h"

namespace {
int HookInit(int) { return Rlnk_Initialize(); }
int HookFin(int) { return Rlnk_Finalize(); }
int HookTick(int) { return rlnkTask_trig(); }
int HookRun(int) {
  Rlnk_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Rlnk_ThreadHalt();
  return 0;
}
}  // namespace

void Rlnk_InstallHooks() {
  SysHook_Set(HK_INIT_RLNK, HookInit);
  SysHook_Set(HK_FIN_RLNK, HookFin);
  SysHook_Set(HK_TICK_RLNK, HookTick);
  SysHook_Set(HK_RUN_RLNK, HookRun);
  SysHook_Set(HK_HALT_RLNK, HookHalt);
  CmdCtrlSlots& cc = CmdCtrlSlots_Get();
  cc.rlnkMainSndDuvMsg = [](const uint8_t* frame, int length, int unit) { rlnkMainSndDuvMsg(frame, length, unit); };
  cc.rlnkSetStationId = rlnkSetStationId;
  cc.rlnkSetSendFlag = rlnkSetSendFlag;
  cc.rlnkReqStationId = rlnkReqStationId;
  Rlnk_Slots().localNameRequest = localNameRequest;
  SetupLinks& st = SetupLinks_Get();
  st.rtrCtrlMenu_SetDstBtnFlag = rtrCtrlMenu_SetDstBtnFlag;
  st.rtrCtrlMenu_SetSrcLstFlag = rtrCtrlMenu_SetSrcLstFlag;
  st.rtrCtrlMenu_SetSrcBtnFlag = rtrCtrlMenu_SetSrcBtnFlag;
  st.Get_p_aliasNameData = Get_p_aliasNameData;
}
