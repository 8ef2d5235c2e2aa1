#include "pnu_x_xpt_tly/tly_install.h"

#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/lcd_page.h"
#include "pnu_x_xpt_tly/tly_auxpage.h"
#include "pnu_x_xpt_tly/tly_mepage_disp.h"
#include "pnu_x_xpt_tly/tly_mepage_hold.h"
#include "pnu_x_xpt_tly/tly_menode.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/rtr_ctrl.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "slots/pnlcmd_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "pnu_x_xpt_tly/rtr_tly.h"
#include "pnu_x_xpt_tly/aux_tly.h"

namespace {
// Current source pair (0 when none) and key flag of a bus id, for the
// crosspoint rows.
int bus_source(int bus_id, int* key_flag) {
  const AuxXptInfo info = aux_xpt_info_get(bus_id, 0, 0);
  if (key_flag) *key_flag = info.key_flag;
  return info.pair == 0xFFFF ? 0 : info.pair & 0x3FFF;
}

// The protect bit of a destination on a level, as the menu's router
// protect map reads it.
int protect_bit(int level, int destination) {
  int protect = 0;
  RouterGetRtXptInfo2Protect(level, destination, &protect);
  return protect;
}

// Crosspoint control's free-bus catalogue and ME-AUX lookups in the
// forms the Varo Ver pad tallies read.
const uint8_t* free_data(int code) {
  const BusFreeData_t* d = GetBusFreeData(code);
  return d ? d->b : nullptr;
}
const BusFreeData_t* as_free_data(const uint8_t* row) { return reinterpret_cast<const BusFreeData_t*>(row); }
int meaux_block(int ea, int* bus_id, int* deleg) {
  int bus = 255, d = 255;
  const int block = pnu_x_MeAuxMetoBlockGet(ea, &bus, &d);
  if (bus_id) *bus_id = bus;
  if (deleg) *deleg = d;
  if (d == 255 || bus == 255) return 255;
  return block < 0 ? 254 : block;  // a delegated bus without a crosspoint block
}
// Router control's crosspoint word, router state and names in the forms
// the crosspoint tallies read (the names' length counts the terminator).
void BindRouterControl() {
  XptTlyLinks& x = XptTly_Links();
  x.SysConfQWNet_isEnable = SysConfQWNet_isEnable;
  x.rtrCtrlGetXptInfo = rtrCtrlGetXptInfo;
  x.QwnetUtil_GetXptNumber = QwnetUtil_GetXptNumber;
  x.QwnetUtil_GetWiringSetup = [](int port, int level, int* destination, int* dest_level) {
    QwnetPortRec r;
    QwnetUtil_GetWiringSetup(port, level, &r);
    *destination = static_cast<uint16_t>(r.number);
    *dest_level = r.value;
  };
  x.RlnkStationSource = [](int level, int destination) {
    return level >= 1 && level <= 8 ? rlnkt_XptSource(level - 1, destination + 1) : 0xFFFF;
  };
  x.QwnetUtil_GetDiscriptionSrcName = [](int n, char* out, int length) { QwnetUtil_GetDiscriptionSrcName(n, out, length); };
  x.QwnetUtil_GetDiscriptionDstName = [](int n, char* out, int length) { QwnetUtil_GetDiscriptionDstName(n, out, length); };
  x.rtrCtrlGetDescriptionSrcName = [](int n, char* out, int length) {
    if (length > 0) rtrCtrlGetDescriptionSrcName(n, out, length - 1, 0);
  };
  x.rtrCtrlGetDescriptionDestName = [](int n, char* out, int length) {
    if (length > 0) rtrCtrlGetDescriptionDestName(n, out, length - 1, 0);
  };
  x.rtrCtrlGetTypeNumSrcName = [](int n, char* out, int length) {
    if (length > 0) rtrCtrlGetTypeNumSrcName(n, out, length - 1, 0);
  };
  x.rtrCtrlGetTypeNumDestName = [](int n, char* out, int length) {
    if (length > 0) rtrCtrlGetTypeNumDestName(n, out, length - 1, 0);
  };
}
}  // namespace

void PnuXXptTly_InstallHooks() {
  // Router control sits below this library: its description names are
  // bound here, where both are visible.
  XptTly_Links().Get_p_descript_sname = Get_p_descript_sname;
  XptTly_Links().Get_p_descript_dname = Get_p_descript_dname;
  BindRouterControl();
  // The transport lamps read the effect modules' DEV section.
  XptTly_Links().PnlBuf_DevRef = [] { return PnlBuf_Dev().dev_ref; };
  XptTly_Links().PnlBuf_DevStatus = [] { return &PnlBuf_Dev().dev_status; };
  // The transition buttons' split check and the keyframe lever's
  // before-direction.
  EffLinks& eff = Eff_Links();
  eff.pnu_x_sprit_check = pnu_x_sprit_check;
  eff.Pnlstatus_GetTr_BeforeDir = Pnlstatus_GetTr_BeforeDir;
  eff.Pnlstatus_SetTr_BeforeDir = Pnlstatus_SetTr_BeforeDir;
  // The utility edit keys flash their legends.
  eff.LCD_DISP = LCD_DISP;
  eff.pnu_x_string_set = [](char* out, int key, int bank) { pnu_x_string_set(out, key, bank); };
  node_bindTally(NH_devTly_pnu_x_me_xpt_abus, devTly_pnu_x_me_xpt_abus);
  node_bindTally(NH_devTly_pnu_x_me_xpt_bbus, devTly_pnu_x_me_xpt_bbus);
  node_bindTally(NH_devTly_pnu_x_me_xpt_key1, devTly_pnu_x_me_xpt_key1);
  node_bindTally(NH_devTly_pnu_x_me_xpt_key2, devTly_pnu_x_me_xpt_key2);
  devTly_LcdPage_Install();
  devTly_MeNode_Install();

  XptTlyMePage_Bind();

  LgNeighbours& lg = LgBlock_Neighbours();
  lg.status_clear[LGHK_XPT] = devTly_PNU_X_ME_XPT_LgBlock_Status_Clear;
  lg.status_refresh[LGHK_XPT] = devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh;
  XptModel_Link();
  Xpt_Links().aux_xpt_info_get = bus_source;
  Xpt_Links().AuxXptCurrentGet = bus_source;  // AUX bus n is bus id n
  // The switcher's AUX cut/mix select of AUX bus 1..48 (1 mix), and the
  // DME link setting of DME group 0 (DMEs 1..4, bus ids from 75) or 1
  // (DMEs 5..8, from 83): 0 while the tallies see the group's key and
  // video buses follow their parity.
  Xpt_Links().AuxMixStatusGet = [](int bus) { return AuxCutMixModeSelect(bus) == 1 ? 1 : 0; };
  Xpt_Links().DmeLinkStatusGet = [](int group) { return dme_group_linked(group == 0 ? 75 : 83) ? 0 : 1; };
  XptTly_Links().IsShiftLock = IsShiftLock;
  XptTly_Links().AuxXptEnableCheck = AuxXptEnableCheck;
  XptTly_Links().pnu_x_get_dmexpt_near_far = pnu_x_get_dmexpt_near_far;
  PnlCmdLinks& menu = PnlCmd_Links();
  menu.RouterGetRtXptInfo = RouterGetRtXptInfo;
  menu.RouterGetRtXptInfo2Protect = protect_bit;
  menu.RouterGetSetupSrcToXpt = RouterGetSetupSrcToXpt;
  Xpt_Links().tlyImg_KeyType = tlyImg_KeyType;
  // The ME-AUX and dual rows: key sources and destination names; the
  // dual-bus and dual-ME answers for the row lamps.
  XptLinks& x = Xpt_Links();
  x.getUseKsrc = getUseKsrc;
  x.pnu_x_KeyBusDestNameDspForm = pnu_x_KeyBusDestNameDspForm;
  x.pnu_x_checkBusIsKey = pnu_x_checkBusIsKey;
  XptTly_Links().IsDualBus = [](int block) { return IsDualBus(block) == 1; };
  XptTly_Links().pnu_x_DualMeAssignMeCheckLine = DualMeAssignMeCheckLine;
  XptTly_Links().DmelImgBtnEnable = DmelImgBtnEnable;
  XptTly_Links().GetBusFreeData = free_data;
  XptTly_Links().me_xpt_BusFreeMode_XptHold_status = [](const LgBlockConvData* conv, const uint8_t* row, int clear) {
    return me_xpt_BusFreeMode_XptHold_status(conv, as_free_data(row), clear);
  };
  XptTly_Links().me_xpt_BusFreeMode_DmeXptHold_status = [](const uint8_t* row) {
    return me_xpt_BusFreeMode_DmeXptHold_status(as_free_data(row));
  };
  XptTly_Links().pnu_x_MeAuxMetoBlockGet = meaux_block;
  XptTly_Links().pnu_x_keyAuxPushSel = [](int ea, int* bus_id) { pnu_x_keyAuxPushSel(ea, bus_id); };
  XptTly_Links().GetDmelImgBtn = GetDmelImgBtn;

  // The pad buttons' tallies in crosspoint control's function tables.
  XptTly_MePageDisp_Install();
  XptTly_MePageHold_Install();
  XptTly_AuxPage_Install();
}
