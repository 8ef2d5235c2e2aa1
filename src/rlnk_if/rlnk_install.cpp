/*
 * Connects the router side to the rest of the panel by storing its functions in shared tables of
 * hooks, providers, slots and links. Small adapters give the thread entry points the int(int) form
 * the hooks take.
 */
#include "rlnk_if/rlnk_install.h"

#include "common/syshooks.h"
#include "rlnk_if/qwnet_ext.h"
#include "rlnk_if/qwnet_recv.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/rtr_ctrl.h"
#include "rlnk_if/sys_sql.h"
#include "setup/setup_links.h"
#include "slots/cmd_ctrl_slots.h"

namespace {
// The start, end and tick adapters pass on the router side's own result; run and halt have none,
// so they answer 0.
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
// With F as a template argument, each instance is a plain function whose address can be stored as
// a hook.
template <void (*F)()>
int Run(int) {
  F();
  return 0;
}
int HookTickQwnet(int counter) {
  Qwnet_Trigger(counter);
  return 0;
}
}  // namespace

void Rlnk_InstallHooks() {
  SysHook_Set(HK_INIT_RLNK, HookInit);
  SysHook_Set(HK_FIN_RLNK, HookFin);
  SysHook_Set(HK_TICK_RLNK, HookTick);
  SysHook_Set(HK_RUN_RLNK, HookRun);
  SysHook_Set(HK_HALT_RLNK, HookHalt);
  SysHook_Set(HK_RUN_QWNET, Run<Qwnet_ThreadRun>);
  SysHook_Set(HK_HALT_QWNET, Run<Qwnet_ThreadHalt>);
  SysHook_Set(HK_RUN_QWNET_EXT, Run<QwnetExt_ThreadRun>);
  SysHook_Set(HK_HALT_QWNET_EXT, Run<QwnetExt_ThreadHalt>);
  SysHook_Set(HK_TICK_QWNET, HookTickQwnet);
  // The local database: the module's group id and the QW-NET settings.
  SysProviders& prov = SysProviders_Get();
  prov.SystemSql_GetGid = SystemSql_GetGid;
  // The provider works in bool and the function in int: true goes in as 1, and a non-zero result
  // comes back as true.
  prov.SysConfQWNet_SetConfig = [](bool write_back) { return SysConfQWNet_SetConfig(write_back ? 1 : 0) != 0; };
  prov.SysConfQWNet_Enable = SysConfQWNet_Enable;
  prov.SysConfQWNet_GetPrimaryAddress = SysConfQWNet_GetPrimaryAddress;
  prov.SysConfQWNet_GetSecondaryAddress = SysConfQWNet_GetSecondaryAddress;
  RtrCtrl_Install();
  Rlnk_Slots().SysConfQWNet_isEnable = SysConfQWNet_Enable;
  CmdCtrlSlots& cc = CmdCtrlSlots_Get();
  cc.rlnkMainSndDuvMsg = [](const uint8_t* frame, int length, int unit) { rlnkMainSndDuvMsg(frame, length, unit); };
  cc.rlnkSetStationId = rlnkSetStationId;
  cc.rlnkSetSendFlag = rlnkSetSendFlag;
  cc.rlnkReqStationId = rlnkReqStationId;
  cc.procTypeName_forXptAssignedDestination = procTypeName_forXptAssignedDestination;
  // A request only enters the ring here; sendLocalName_toRlnk_byReq looks up the name and answers
  // later.
  Rlnk_Slots().localNameRequest = localNameRequest;
  SetupLinks& st = SetupLinks_Get();
  // These are the caller functions, not the slot pointers, so an empty slot does not leave a null
  // link.
  st.rtrCtrlMenu_SetDstBtnFlag = rtrCtrlMenu_SetDstBtnFlag;
  st.rtrCtrlMenu_SetSrcLstFlag = rtrCtrlMenu_SetSrcLstFlag;
  st.rtrCtrlMenu_SetSrcBtnFlag = rtrCtrlMenu_SetSrcBtnFlag;
  st.Get_p_aliasNameData = Get_p_aliasNameData;
  st.procTypeName_forXptAssigned = procTypeName_forXptAssigned;
  st.procTypeName_forXptTableAssigned = procTypeName_forXptTableAssigned;
}
