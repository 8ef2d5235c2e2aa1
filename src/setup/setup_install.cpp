#include "setup/setup_install.h"

#include "common/syshooks.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_links.h"
#include "setup/setup_keybus.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_keyer.h"
#include "setup/setup_macro.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_panel.h"
#include "setup/setup_router.h"
#include "setup/setup_startup.h"
#include "setup/setup_system.h"
#include "setup/setup_tenkey.h"
#include "setup/setup_trans.h"
#include "setup/setup_paddisp.h"
#include "setup/setup_utilbtn.h"
#include "setup/setup_xptasgn.h"
#include "slots/cmd_ctrl_slots.h"
#include "slots/cmdset_slots.h"

namespace {
int hk_allocate(int) {
  Setup_AllocateSector();
  return 0;
}
int hk_initialize(int) {
  Setup_Initialize();
  return 0;
}
int hk_close(int) {
  Setup_CloseSector();
  return 0;
}
const uint8_t* sys_buf() { return SetupMasterSysBuf; }
}  // namespace

void Setup_InstallHooks() {
  SysHook_Set(HK_INIT_SETUP_SECTOR, hk_allocate);
  SysHook_Set(HK_INIT_SETUP, hk_initialize);
  SysHook_Set(HK_FIN_SETUP_SECTOR, hk_close);
  SysProviders_Get().SetupMasterSysBuf = sys_buf;
  PnlMain_Links().pnlStup_isAlarmOn = pnlStup_isAlarmOn;
  PnlMain_Links().pnlStup_checkXptAssignMacroAttach = pnlStup_checkXptAssignMacroAttach;
  PnlStup_RegisterCoreItems();
  if (!PnlStup_IsRegistered(1, 3)) {  // once per process
    PnlStup_RegisterBusItems();
    PnlStup_RegisterFaderItems();
    PnlStup_RegisterTransBtnItems();
    PnlStup_RegisterCompactKeyItems();
    PnlStup_RegisterKeyframeItems();
    PnlStup_RegisterSioItems();
    PnlStup_RegisterFlexItems();
    PnlStup_RegisterStatusItems();
    PnlStup_RegisterSystemItems();
    PnlStup_RegisterMeItems();
    PnlStup_RegisterTransItems();
    PnlStup_RegisterPanelItems();
    PnlStup_RegisterRouterItems();
    PnlStup_RegisterMacroItems();
    PnlStup_RegisterKeyBusItems();
    PnlStup_RegisterKeyDelegItems();
    PnlStup_RegisterKeyerItems();
    PnlStup_RegisterTenKeyItems();
    PnlStup_RegisterUtilBtnItems();
    PnlStup_RegisterXptAssignItems();
    PnlStup_RegisterPadDisplayItems();
  }
  SetupLinks& L = SetupLinks_Get();
  L.Setup_InitialStatus_Init = Setup_InitialStatus_Init;
  L.Setup_InitialStatus_Load = Setup_InitialStatus_Load;
  L.InitStatus_SaveNodeDataBaseForDebg = InitStatus_SaveNodeDataBaseForDebg;
  L.InitStatus_LoadNodeDataBaseForDebg = InitStatus_LoadNodeDataBaseForDebg;
  PnlStup_InstallSystemLinks();
  L.MeAuxKeyAuxSplitGet = MeAuxKeyAuxSplitGet;
  L.PnuXMeAuxKeyAuxSplitGet = PnuXMeAuxKeyAuxSplitGet;
  CmdCtrlSlots_Get().pnlStup_McroButtonAssign_MainSub2PrePost = pnlStup_McroButtonAssign_MainSub2PrePost;
  CmdSetSlots_Get().PnlStupSysTallyFlagSet_Simul = PnlStupSysTallyFlagSet_Simul;
  // The crosspoint pad copies of the menu's copy and swap: every step of
  // a whole-set copy and of a one-page copy.
  PnlCmdLinks& C = PnlCmd_Links();
  C.xpt_set_copy[PXC_XptFlexBtnAsn_BtnAssign_Me_Copy_Exec] = XptFlexBtnAsn_BtnAssign_Me_Copy_Exec;
  C.xpt_set_copy[PXC_XptFlexBtnAsn_PageLabel_Me_Copy_Exec] = XptFlexBtnAsn_PageLabel_Me_Copy_Exec;
  C.xpt_set_copy[PXC_XptFlexBtnAsn_PageJump_Me_Copy_Exec] = XptFlexBtnAsn_PageJump_Me_Copy_Exec;
  C.xpt_set_copy[PXC_XptFlexHomePage_Me_Copy_Exec] = XptFlexHomePage_Me_Copy_Exec;
  C.xpt_set_copy[PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign] = Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign;
  C.xpt_set_copy[PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label] = Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label;
  C.xpt_set_copy[PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split] = Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split;
  C.xpt_set_copy[PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item] = Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item;
  C.xpt_set_copy[PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray] = Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray;
  C.xpt_page_copy[PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign] = Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign;
  C.xpt_page_copy[PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel] = Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel;
  C.xpt_page_copy[PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump] = Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump;
}
