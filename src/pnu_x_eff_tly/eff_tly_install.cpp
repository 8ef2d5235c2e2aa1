#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/tb_status.h"

#include <cstring>

#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/key_fader.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_tenkey.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/key_fader_tly.h"
#include "pnu_x_eff_tly/key_trans_tly.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff_tly/tb_status.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_eff_tly/tra_fader.h"
#include "pnu_x_eff_tly/tra_lamp.h"
#include "pnu_x_eff_tly/util_tly.h"
#include "pnu_x_eff_tly/fp_tly.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "setup/setup_links.h"

void PnuXEffTly_InstallHooks() {
  // The transition's previous direction and last two-stroke direction,
  // kept here for the transition lamps.
  PnlmainV_Links().Pnlstatus_SetTr_BeforeDir = Pnlstatus_SetTr_BeforeDir;
  PnlmainV_MacroLinks().Pnlstatus_GetTr_BeforeTally = [](int me) {
    return me >= 0 && me < 6 ? Pnlstatus_GetTr_BeforeTally(me) : 0;
  };
  // Fader indicators of the transition blocks, every pass.
  PnlStatus_Links().pnu_x_pnl_fader_tally_v = pnu_x_pnl_fader_tally_v;
  PnlStatus_Links().pnu_x_dsk_pnl_fader_tally_v = pnu_x_dsk_pnl_fader_tally_v;
  // The key displays of a transition group, blanked when a key button's
  // function is taken off.
  SetupLinks_Get().devTly_pnu_x_ME_TRANS_key_lcd_all_clear = devTly_pnu_x_ME_TRANS_key_lcd_all_clear;
  // Transition module lamps, and the clear and refresh of its blocks.
  node_bindTally(NH_devTly_pnu_x_tra_CreateTally, devTly_pnu_x_tra_CreateTally);
  node_bindTally(NH_devTly_pnu_x_pri_off_CreateTally, devTly_pnu_x_pri_off_CreateTally);
  node_bindTally(NH_devTly_pnu_x_pri_crn_CreateTally, devTly_pnu_x_pri_crn_CreateTally);
  node_bindTally(NH_devTly_pnu_x_pri_next_CreateTally, devTly_pnu_x_pri_next_CreateTally);
  LgBlock_Neighbours().status_clear[LGHK_TRANS] = devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear;
  LgBlock_Neighbours().status_refresh[LGHK_TRANS] = devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh;
  SetupLinks_Get().devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh = devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh;
  // Key fader module lamps and slot displays, with the module flags of
  // the key fader control.
  EffTly_Links().PNU_X_G_dk_ss_store_sw = Pnlmain_GetPNU_X_G_dk_ss_store_sw;
  // The trackball's resizer ME and key lamps, from its work state.
  EffTly_Links().TbResizerLamp = [](int kind, int index, int* level, int* colour) {
    TbWorkLock lk;
    const PnlBufDev& d = PnlBuf_Dev();
    if (kind == kTbResizerMe && index >= 0 && index < 6)
      *level = d.ResizerME[index], *colour = d.rsz.ResizerMEcol[index];
    else if (kind == kTbResizerKey && index >= 0 && index < 8)
      *level = PnlBuf_Tb().ResizerKEY[index], *colour = d.rsz.ResizerKEYcol[index];
  };
  EffTly_Links().PNU_X_G_dsk_kss_undo_take = [](int module) {
    if (Pnlmain_GetPNU_X_G_dsk_kss_undo(module) != 1) return 0;
    Pnlmain_SetPNU_X_G_dsk_kss_undo(module, 0);
    return 1;
  };
  node_bindTally(NH_devTly_PNU_X_KEY_FADER, devTly_PNU_X_KEY_FADER);
  node_bindTally(NH_devTly_PNU_X_KEY_FADER_type, devTly_PNU_X_KEY_FADER_type);
  node_bindTally(NH_devTly_PNU_X_KEY_FADER_ss_on, devTly_PNU_X_KEY_FADER_ss_on);
  node_bindTally(NH_devTly_PNU_X_KEY_FADER_ss_off, devTly_PNU_X_KEY_FADER_ss_off);
  // Key transition module lamps and displays, and the clear and refresh
  // of its areas (also after the main/sub assign item).
  node_bindTally(NH_devTly_pnu_x_me_k_trans, devTly_pnu_x_me_k_trans);
  LgBlock_Neighbours().status_clear[LGHK_K_TRANS] = devTly_pnu_x_me_k_trans_LgBlock_Status_Clear;
  LgBlock_Neighbours().status_refresh[LGHK_K_TRANS] = devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh;
  SetupLinks_Get().devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh = devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh;
  // Keyer module delegation and extra button lamps.
  node_bindTally(NH_devTly_PNU_X_keyer_dele, devTly_PNU_X_keyer_dele);
  // Keyer key and key transition tallies, ending with the knob lists and
  // displays.
  node_bindTally(NH_devTly_PNU_X_keyer_type, devTly_PNU_X_keyer_type);
  node_bindTally(NH_devTly_PNU_X_keyer_tra_mode, devTly_PNU_X_keyer_tra_mode);
  // The keyer knobs' assignment sets, their names and value texts, kept by
  // "Panel Main V"; the knobs are rebuilt when the effect region's channel
  // bits the sets are built from change.
  EffTlyLinks& knobs = EffTly_Links();
  knobs.PnlmainV_RapVolAsgnInit_PNU_X_Keyer = [](int knob, int length, const uint8_t* entries, int module, int set) {
    PnlmainV_RapVolAsgnInit_PNU_X_Keyer(knob, length < 0 ? 0u : uint32_t(length), entries, module, set);
  };
  knobs.PnlmainV_GetVolAsgn_PNU_X_keyer = [](int module, int knob) -> const void* {
    return PnlmainV_GetVolAsgn_PNU_X_keyer(module, knob);
  };
  knobs.volAsgn_getName = [](const void* set) -> const char* {
    thread_local char name[9];
    return volAsgn_getName(static_cast<const VolAsgnSet*>(set), name) ? name : nullptr;
  };
  knobs.volAsgn_para2asc = [](const void* set, char* out, int size) {
    if (!out || size <= 0) return 0;
    volAsgn_para2asc(static_cast<const VolAsgnSet*>(set), out, size);
    return int(strnlen(out, size_t(size)));
  };
  knobs.PNU_X_volAsgn_para2asc_Resizer = [](const void* set, char* out, int size) {
    return PNU_X_volAsgn_para2asc_Resizer(static_cast<const VolAsgnSet*>(set), out, size);
  };
  knobs.PnlBuf_EffRegionCH = VolAsgn_EffRegionChannel;
  // The keyer's colour mix, soft edge and mask states, read by the keyer
  // function buttons.
  Eff_Links().dmeConnectCheck = dmeConnectCheck;
  Eff_Links().Pnlstatus_GetColorMix = Pnlstatus_GetColorMix;
  Eff_Links().Pnlstatus_GetS_Edge = Pnlstatus_GetS_Edge;
  Eff_Links().Pnlstatus_GetM_Mask = Pnlstatus_GetM_Mask;
  // The switcher's resizer status as the trackball movements read it.
  PnlmainVTbLinks& tb = PnlmainV_TbLinks();
  tb.Pnlstatus_GetStatus_RszrOnBtn = Pnlstatus_GetStatus_RszrOnBtn;
  tb.devTly_ZvkXBufzvkCmdResizerSelectCheck = devTly_ZvkXBufzvkCmdResizerSelectCheck;
  tb.Pnlstatus_IsCropOn_ZvkXBufTallyResizer = Pnlstatus_IsCropOn_ZvkXBufTallyResizer;
  tb.Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer = Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer;
  // ... and as the trackball's resizer and DEV keys read it.
  TbLinks& keys = Tb_Links();
  keys.Pnlstatus_GetStatus_RszrOnBtn = Pnlstatus_GetStatus_RszrOnBtn;
  keys.devTly_ZvkXBufzvkCmdResizerSelectCheck = devTly_ZvkXBufzvkCmdResizerSelectCheck;
  keys.effTly_ResizerRotSelect = effTly_ResizerRotSelect;
  keys.lgDev_pnu_x_tb_led = lgDev_pnu_x_tb_led;
  // The trackball module's lamps and display, and the block's Refresh.
  static constexpr struct {
    uint16_t id;
    NodeTallyFn fn;
  } kTbTallies[] = {
      {NH_devTly_Pnu_X_Tb, [](NODE_BODY*, uint8_t* a, int) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb(a);
       }},
      {NH_devTly_Pnu_X_Tb_DME, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_DME(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_DME_Off, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_DME_Off(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_DME_On, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_DME_On(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_MENU, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_MENU(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_MENU_SHIFTon, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_MENU_SHIFTon(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_MENU_SHIFToff, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_MENU_SHIFToff(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_RUN, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_RUN(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_Resizer, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_Resizer(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_Resizer_SHIFTOff, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_Resizer_SHIFTOff(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_Resizer_SHIFTOn, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_Resizer_SHIFTOn(n, a, x);
       }},
      {NH_devTly_Pnu_X_Tb_DEV, [](NODE_BODY* n, uint8_t* a, int x) {
         TbWorkLock lk;
         devTly_Pnu_X_Tb_DEV(n, a, x);
       }},
  };
  for (const auto& r : kTbTallies) node_bindTally(r.id, r.fn);
  LgBlock_Neighbours().devTly_pnu_x_tb_LgBlock_Status_Refresh = devTly_pnu_x_tb_LgBlock_Status_Refresh;
  // The value texts of the trackball's DME and resizer knob sets.
  TbTly_Links().tb_value_text = [](int axis, char* out, int n) {
    volAsgn_3Dpara2asc(PnlmainV_GetVolAsgn_tbw(axis), out, n);
  };
  TbTly_Links().tbrw_value_text = [](int axis, bool resizer_form, char* out, int n) {
    if (!out || n <= 0) return;
    if (resizer_form)
      PNU_X_volAsgn_para2asc_Resizer(PnlmainV_GetVolAsgn_tbrw(axis), out, n);
    else
      volAsgn_para2asc(PnlmainV_GetVolAsgn_tbrw(axis), out, n);
  };
  // The trackball's knob sets of an axis, its ten-key display and link.
  TbTly_Links().Dme_xyz_colinfo = [](int axis) {
    TbWorkLock lk;
    Dme_xyz_colinfo(axis);
  };
  TbTly_Links().TenKeyInput_tb_js_DispBufSet = [] {
    TbWorkLock lk;
    TenKeyInput_tb_js_DispBufSet();
  };
  TbTly_Links().UnLinkTo10Key_PNU_X_tb_js = [] {
    TbWorkLock lk;
    UnLinkTo10Key_PNU_X_tb_js();
  };
  // Utility module lamps and legends; the legends of banks 20 and 21 are
  // drawn again after a bank key and after the blocks reconnect.
  node_bindTally(NH_devTly_pnu_x_Util, devTly_pnu_x_Util);
  Eff_Links().SBU_SbUtil_clearLegendsDrawn = SBU_SbUtil_clearLegendsDrawn;
  LgBlock_Neighbours().devTly_pnu_x_Util_LgBlock_Status_Refresh = devTly_pnu_x_Util_LgBlock_Status_Refresh;
  // Vuroz Ode pages of the ME rows, their UNDO flash flags and the clear
  // and refresh of their records.
  node_bindTally(NH_devTly_pnu_x_fp_key, devTly_pnu_x_fp_key);
  node_bindTally(NH_devTly_pnu_x_fp_key_del, devTly_pnu_x_fp_key_del);
  node_bindTally(NH_devTly_pnu_x_fp_WipeSnapShot, devTly_pnu_x_fp_WipeSnapShot);
  node_bindTally(NH_devTly_pnu_x_fp_WS_PtnNo, devTly_pnu_x_fp_WS_PtnNo);
  node_bindTally(NH_devTly_pnu_x_fp_DME_WipeSnapShot, devTly_pnu_x_fp_DME_WipeSnapShot);
  node_bindTally(NH_devTly_pnu_x_fp_DWS_PtnNo, devTly_pnu_x_fp_DWS_PtnNo);
  node_bindTally(NH_devTly_pnu_x_fp_snapshot, devTly_pnu_x_fp_snapshot);
  node_bindTally(NH_devTly_pnu_x_fp_snapshot_recall, devTly_pnu_x_fp_snapshot_recall);
  node_bindTally(NH_devTly_pnu_x_fp_snapshot_store, devTly_pnu_x_fp_snapshot_store);
  node_bindTally(NH_devTly_pnu_x_fp_snapshot_banksel, devTly_pnu_x_fp_snapshot_banksel);
  node_bindTally(NH_devTly_pnu_x_fp_snapshot_undo, devTly_pnu_x_fp_snapshot_undo);
  node_bindTally(NH_devTly_pnu_x_fp_effect, devTly_pnu_x_fp_effect);
  node_bindTally(NH_devTly_pnu_x_fp_effect_recall, devTly_pnu_x_fp_effect_recall);
  node_bindTally(NH_devTly_pnu_x_fp_effect_banksel, devTly_pnu_x_fp_effect_banksel);
  node_bindTally(NH_devTly_pnu_x_fp_shotbox_recall, devTly_pnu_x_fp_shotbox_recall);
  node_bindTally(NH_devTly_pnu_x_fp_shotbox_banksel, devTly_pnu_x_fp_shotbox_banksel);
  node_bindTally(NH_devTly_pnu_x_fp_macro, devTly_pnu_x_fp_macro);
  node_bindTally(NH_devTly_pnu_x_fp_macro_recall, devTly_pnu_x_fp_macro_recall);
  node_bindTally(NH_devTly_pnu_x_fp_macro_Store, devTly_pnu_x_fp_macro_Store);
  node_bindTally(NH_devTly_pnu_x_fp_macro_banksel, devTly_pnu_x_fp_macro_banksel);
  node_bindTally(NH_devTly_pnu_x_fp_macro_Delete, devTly_pnu_x_fp_macro_Delete);
  node_bindTally(NH_devTly_pnu_x_fp_macro_Expanse, devTly_pnu_x_fp_macro_Expanse);
  node_bindTally(NH_devTly_pnu_x_fp_macro_PauseTime, devTly_pnu_x_fp_macro_PauseTime);
  node_bindTally(NH_devTly_pnu_x_fpDispTrans, devTly_pnu_x_fpDispTrans);
  Xpt_Links().Pnlstatus_SetFlag_FlexKeyUndoFlash = Pnlstatus_SetFlag_FlexKeyUndoFlash;
  Xpt_Links().Pnlstatus_SetFlag_FlexWipeUndoFlash = Pnlstatus_SetFlag_FlexWipeUndoFlash;
  // The key transition type keys record each key's rate kind as the first
  // switcher unit's status gives it.
  Xpt_Links().KeyTransRateKindGet = [](int me, int key) { return effImg_KeyRateKind(1, me, key); };
  LgBlock_Neighbours().status_clear[LGHK_FLEX] = devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear;
  LgBlock_Neighbours().status_refresh[LGHK_FLEX] = devTly_pnu_x_ME_FLEX_LgBlock_Status_Refresh;
}
