/*
 * Wires the crosspoint code into its neighbours by storing plain function pointers in shared slot
 * tables, one table per neighbour, and by running the Bind function of each crosspoint part.
 * Nothing here handles a press: control comes back later, when a neighbour calls through a slot.
 * The tables are returned by reference, so each assignment takes effect at once and a repeated run
 * stores the same pointers again.
 */
#include "pnu_x_xpt/xpt_install.h"

#include "slots/cmd_ctrl_slots.h"
#include "lgblock/lgblock_slots.h"
#include "slots/pnlcmd_slots.h"
#include "node/node_handlers.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_fpact.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_hold.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "pnu_x_xpt/xpt_links.h"
#include "slots/cmdset_slots.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_wipess.h"
#include "pnu_x_xpt/xpt_fpkey.h"
#include "setup/setup_links.h"

namespace {
// Crosspoint of re-entry source 0..11 from the re-entry table; 0 for none.
int reentry_crosspoint(int source) {
  // The scan takes the first match and stops at the entry whose source is 255, or after index 12
  // at the latest.
  for (int i = 0; i <= 12; ++i) {
    const XptReentry_t* r = Pnlmain_GetXpt_FlxPad_Reentry_Tbl(i);
    if (r->source == 255) break;
    if (r->source == source) return r->crosspoint;
  }
  // A matching entry with crosspoint 0 gives the same answer as no match, so callers cannot tell
  // the two apart.
  return 0;
}
}  // namespace

void PnuXXpt_InstallHooks() {
  XptFlxPad_BindOwn();
  node_bindAction(NH_devAct_pnu_x_me_xpt_flxpad, devAct_pnu_x_me_xpt_flxpad);

  LgNeighbours& lg = LgBlock_Neighbours();
  lg.MP2MainSubAssignGetdata = MP2MainSubAssignGetdata;
  lg.Pnlmain_SetPnl_BusOverRide = Pnlmain_SetPnl_BusOverRide;

  SetupLinks& st = SetupLinks_Get();
  // This gate answers 1 for allowed and 0 for inhibited, despite its name.
  st.get_mp2inhbt = get_mp2inhbt;
  st.Pnlmain_SetUtilMode = Pnlmain_SetUtilMode;
  st.MeAux_DelegBtn_StatusGet = MeAux_DelegBtn_StatusGet;
  st.MeAux_DelegBtn_StatusSet = MeAux_DelegBtn_StatusSet;
  st.MeAux_VK_StatusSet = MeAux_VK_StatusSet;
  st.pnu_x_xpt_BusId_to_BlockId = pnu_x_xpt_BusId_to_BlockId;
  st.XptPairToPrinInfo = XptPairToPrinInfo;
  // The crosspoint hold of an ME bus in the switcher's status image.
  st.ZvkBuf_IsXptHold = [](int me, int bus) { return me >= 0 && me < 6 && Xpt_HoldValue(me, bus) != 0 ? 1 : 0; };

  CmdCtrlSlots& cc = CmdCtrlSlots_Get();
  cc.Pnlmain_GetPnl_BusOverRide = Pnlmain_GetPnl_BusOverRide;
  cc.Pnlmain_SetPnl_BusOverRide = Pnlmain_SetPnl_BusOverRide;

  XptMeBus_Bind();
  XptFreeBus_Bind();
  // Binds pad functions 16..38 to key row 0 and 39..61 to key row 1; function 41, for example,
  // delegates row 1 to code 2.
  XptKeyDeleg_Bind();
  XptMeAux_Bind();
  XptDual_Bind();
  XptHold_Bind();
  XptShift_Bind();
  XptWipeSs_Bind();
  XptFpKey_Bind();
  Xpt_Links().devAct_Xpt_Shifh_off_All = devAct_Xpt_Shifh_off_All;
  cc.xpt_change_shift_lock_check_bus = xpt_change_shift_lock_check_bus;
  st.xpt_change_shift_lock = xpt_change_shift_lock;
  st.xpt_change_shift_off = xpt_change_shift_off;

  // Router keys: the menu's router operation uses the same lookups.
  PnlCmdLinks& menu = PnlCmd_Links();
  menu.RouterGetSetupDelegToDest = RouterGetSetupDelegToDest;
  menu.RouterGetSetupXptToSrc = RouterGetSetupXptToSrc;
  menu.RouterSetRtXpt = RouterSetRtXpt;

  // AUX rows.
  XptAux_Install();
  lg.pnlbuf_init[PBI_XptAux_DelegBtnInit] = XptAux_DelegBtnInit;
  lg.pnlbuf_init[PBI_PnlAuxBusXptOverrideBusInit] = PnlAuxBusXptOverrideBusInit;
  st.PnlAuxBusXptOverrideBusInit = PnlAuxBusXptOverrideBusInit;
  XptLinks& x = Xpt_Links();
  // While this slot is empty the answer is 0, meaning that no bus id may be used.
  x.AuxXptEnableCheck = AuxXptEnableCheck;
  x.devAct_AuxDuallink_chk = devAct_AuxDuallink_chk;
  x.IsShiftLock = IsShiftLock;
  x.XptPairToPrinInfo = XptPairToPrinInfo;
  x.devAct_XptDoubleClick = devAct_XptDoubleClick;
  // The lookup is local to this file, so other code reaches it only through this slot.
  x.Xpt_FlxPad_Reentry_Crosspoint = reentry_crosspoint;
  x.Pnlmain_SendRov3_XptHold = Pnlmain_SendRov3_XptHold;

  XptFpObj_Bind();
  XptFpAct_Bind();
}
