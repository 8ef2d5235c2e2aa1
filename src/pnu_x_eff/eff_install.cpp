/*
 * Connects the panel's effect, keyer, transition and trackball code to the rest of the program by
 * filling function slots. One install function stores plain functions, small wrappers and
 * captureless lambdas in the link tables of other modules, and binds node handler ids to actions
 * through one table. The small adapters above it give device actions of differing signatures the
 * single handler shape that table needs. Handlers and readers that touch the trackball's work
 * state take TbWorkLock first, so key presses, dumps and callbacks do not interleave on it.
 * Installing has to come before anything calls through these slots, since control enters this code
 * by way of them.
 */
#include "pnu_x_eff/eff_install.h"

#include <cstring>

#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_conv.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_tb.h"
#include "common/syshooks.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff/eff_links.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/tb_mode.h"
#include "pnu_x_eff/tb_tenkey.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_eff/key_fader.h"
#include "pnu_x_eff/key_trans.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/trn_kf.h"
#include "pnu_x_eff/trn_module.h"
#include "pnu_x_eff/trn_next.h"
#include "pnu_x_eff/utl_module.h"
#include "pnlstate/pnlstate.h"
#include "setup/setup_links.h"
#include "slots/cmd_ctrl_slots.h"
#include "slots/cmdset_slots.h"
#include "slots/pnlcmd_slots.h"
#include "pnu_x_xpt/xpt_links.h"

namespace {
// The adapters from here on share the NodeActionFn parameter list. Each passes on just the
// parameters its action accepts and leaves the others unnamed, so a new action with a different
// signature needs its own adapter before it can go in the binding table.
void keyer_select(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_keyer_select(node, event); }
// The extra buttons carry their table code (0x50180..0x50186: rows 32..38).
void keyer_etc(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  const int module = Lgblock_ConvKeyControlToModuleNo(node_getLgBlockNum(node));
  // Button number 0x183, for example, gives row 32 + 3 = 35. Without an event there is no button,
  // and row -1 goes to the table lookup in its place; the action itself is still called.
  const int row = event ? 32 + (event->number - 0x180) : -1;
  devAct_PNU_X_keyer_etc(node, event, int(devAct_PNU_X_KEYER_DevButton_Tbl_Func(module, row)));
}
// Works like the extra buttons but on another stretch of the same function table: numbers count
// from 0x120 and rows from 16, so 0x125 becomes row 21. The module number comes from the node's
// block, which lets one handler serve several keyer modules.
void keyer_dme(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  const int module = Lgblock_ConvKeyControlToModuleNo(node_getLgBlockNum(node));
  const int row = event ? 16 + (event->number - 0x120) : -1;
  devAct_PNU_X_keyer_dme(node, event, int(devAct_PNU_X_KEYER_DevButton_Tbl_Func(module, row)));
}
void keyer_dme_trace(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_PNU_X_keyer_dme_trace(node, event);
}
// The transition handlers also forward the conversion key, unlike the keyer ones, because their
// actions take it as a third parameter.
void trans_module1(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_trans_module1(node, event, key);
}
void trans_module3(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_trans_module3(node, event, key);
}
void split_fader_sw(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_PNU_X_ctr_split_fader_sw(node, event);
}
void tr_pri_set(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_tr_pri_set(node, event, key);
}
void tr_all(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) { devAct_pnu_x_tr_all(node, event, key); }
void pri_on_keypri_off(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_pri_on_keypri_off(node, event, key);
}
void pri_on_keypri_on(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_pri_on_keypri_on(node, event, key);
}
void tr_shift_on(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_tr_shift_on(node, event, key);
}
void tr_shift_off(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  devAct_pnu_x_tr_shift_off(node, event, key);
}
// The key fader module: the row's argument is the shift flag of the type
// keys and the mode of the SS key.
void kf_shift(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_KEY_FADER_shift(node, event); }
void kf_trans(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_KEY_FADER_trans(node, event); }
void kf_dele(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_KEY_FADER_dele(node, event); }
// One handler covers both the plain and the shifted type keys; the integer argument tells them
// apart, so it must be passed through here and not dropped as in the neighbouring adapters.
void kf_type(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int shift) {
  devAct_PNU_X_KEY_FADER_type(node, event, shift);
}
void kf_ss(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int mode) { devAct_PNU_X_KEY_FADER_ss(node, event, mode); }
void kf_dsp(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_KEY_FADER_dsp(node, event); }
void kf_ss_store(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_PNU_X_KEY_FADER_ss_store(node, event);
}
void kf_yobi(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_KEY_FADER_yobi(node, event); }
void kf_dsp_rev(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_KEY_FADER_dsp_rev(node, event); }
void me_k_trans(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_pnu_x_me_k_trans(node, event); }
void keyer_dme_mon(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_PNU_X_keyer_dme_mon(node, event); }
void util_bank(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) { devAct_pnu_x_Util_bank(node, event, key); }
void util_mem_rcl(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { devAct_pnu_x_Util_memRcl(node, event); }

// The trackball record (the DEV section and region lamps with the rest
// of the work state) for the work buffer dump.
void get_tb(PnlstateTb_t* out) {
  // Held until return, so the lamps, modes and texts copied below belong to one state of the work
  // buffer and not to two states on either side of a key press.
  TbWorkLock lk;
  const PnlBufDev& d = PnlBuf_Dev();
  const PnlBufTb& t = PnlBuf_Tb();
  *out = PnlstateTb_t{};
  // The selection words and the status go through their accessors instead of being read from `d`,
  // because they are also changed by atomic stores and replacements, for which a plain field read
  // would not be a proper partner.
  devSelect_Words(&out->dev_select, &out->dev_ref, &out->fm_select);
  // Narrowed from 64 to 32 bits. The status code and the start and stop timecode marks fit: PLAY
  // (11) with the start mark is 0x10B.
  out->dev_status = int32_t(devSelectDevStatus());
  out->blockNum = d.blockNum;
  out->dme = t.dme, out->dmeCol = t.dmeCol, out->menu = t.menu, out->menuCol = t.menuCol;
  out->runCtrl = t.runCtrl, out->runCtrlCol = t.runCtrlCol, out->local = t.local, out->localCol = t.localCol;
  out->glb = t.glb, out->glbCol = t.glbCol, out->src = t.src, out->srcCol = t.srcCol;
  out->trgt = t.trgt, out->trgtCol = t.trgtCol, out->fine = t.fine, out->fineCol = t.fineCol;
  // The record gathers values from two buffers: the XYZ and resizer XYZ lamps come from the
  // trackball state, while the rotation lamps come from the resizer button block of the DEV
  // buffer, the one the command decoders also work on.
  for (int i = 0; i < 3; ++i) {
    out->xyz[i] = t.xyz[i], out->xyzCol[i] = t.xyzCol[i];
    out->ResizerXYZ[i] = t.ResizerXYZ[i], out->ResizerXYZcol[i] = t.ResizerXYZcol[i];
    out->ResizerRotXYZ[i] = d.rsz.ResizerRotXYZ[i], out->ResizerRotXYZcol[i] = d.rsz.ResizerRotXYZcol[i];
  }
  // Pairs of member pointers let one loop copy lamps that are an indexed array in the work state
  // but separately named fields in the dump record.
  struct DevRow {
    int32_t PnlstateTb_t::*lamp;
    int32_t PnlstateTb_t::*col;
  };
  // Row order is the index order of `devKey` and `devKeyCol`: entry 0 goes to the loop lamp, entry
  // 3 to rec. Reordering rows or inserting one in the middle sends levels to the wrong fields
  // without a compile error. A missing row would leave null member pointers, which the loop below
  // would then use.
  static constexpr DevRow kDev[TB_DEV_LAMPS] = {
      {&PnlstateTb_t::loop, &PnlstateTb_t::loopCol},       {&PnlstateTb_t::recue, &PnlstateTb_t::recueCol},
      {&PnlstateTb_t::fmloop, &PnlstateTb_t::fmloopCol},   {&PnlstateTb_t::rec, &PnlstateTb_t::recCol},
      {&PnlstateTb_t::starttc, &PnlstateTb_t::starttcCol}, {&PnlstateTb_t::stoptc, &PnlstateTb_t::stoptcCol},
      {&PnlstateTb_t::stboff, &PnlstateTb_t::stboffCol},   {&PnlstateTb_t::stop, &PnlstateTb_t::stopCol},
      {&PnlstateTb_t::cue, &PnlstateTb_t::cueCol},         {&PnlstateTb_t::rew, &PnlstateTb_t::rewCol},
      {&PnlstateTb_t::play, &PnlstateTb_t::playCol},       {&PnlstateTb_t::var, &PnlstateTb_t::varCol},
      {&PnlstateTb_t::jog, &PnlstateTb_t::jogCol},         {&PnlstateTb_t::shtl, &PnlstateTb_t::shtlCol},
      {&PnlstateTb_t::ff, &PnlstateTb_t::ffCol},           {&PnlstateTb_t::allstop, &PnlstateTb_t::allstopCol},
  };
  for (int i = 0; i < TB_DEV_LAMPS; ++i) out->*kDev[i].lamp = t.devKey[i], out->*kDev[i].col = t.devKeyCol[i];
  for (int i = 0; i < 8; ++i) {
    out->dmeRegion[i] = d.dmeRegion[i], out->dmeRegionCol[i] = d.dmeRegionCol[i];
    // Level and colour of a resizer key live in different buffers, the level in the trackball
    // state and the colour in the block shared with the command decoders; take care not to read
    // both from one side.
    out->ResizerKEY[i] = t.ResizerKEY[i], out->ResizerKEYcol[i] = d.rsz.ResizerKEYcol[i];
  }
  // The switcher regions have a level but no colour, so just one value is copied for them. The
  // resizer ME level sits directly in the DEV buffer, its colour in the nested resizer block.
  for (int i = 0; i < 6; ++i) {
    out->SwerRegion[i] = d.SwerRegion[i];
    out->ResizerME[i] = d.ResizerME[i];
    out->ResizerMEcol[i] = d.rsz.ResizerMEcol[i];
  }
  for (int i = 0; i < 4; ++i) out->ResizerXYZCTR[i] = t.ResizerXYZCTR[i], out->ResizerXYZCTRcol[i] = t.ResizerXYZCTRcol[i];
  out->ResizerLocAsp = t.ResizerLocAsp;
  out->dme_sel_status = t.dme_sel_status, out->Swer_sel_status = t.Swer_sel_status;
  out->SwerMode_status = t.SwerMode_status, out->local_glb_sel_status = t.local_glb_sel_status;
  out->select_mode = t.select_mode, out->dme_ref = t.dme_ref, out->select_id = t.select_id;
  out->FineSw = t.FineSw, out->RecSw = t.RecSw, out->Dev_in = t.Dev_in, out->initial_flag = t.initial_flag;
  out->dev_sel_check = t.dev_sel_check;
  // The lengths are those of the source arrays, so each matching array in the dump record has to
  // be at least as large. Enlarging a name or timecode buffer in the work state means enlarging
  // the record too.
  memcpy(out->RegionNM, t.RegionNM, sizeof t.RegionNM);
  memcpy(out->RegNO, t.RegNO, sizeof t.RegNO);
  memcpy(out->RegNM, t.RegNM, sizeof t.RegNM);
  memcpy(out->DurNM, t.DurNM, sizeof t.DurNM);
  memcpy(out->CurKF, t.CurKF, sizeof t.CurKF);
  memcpy(out->CurTM, t.CurTM, sizeof t.CurTM);
  out->Js_ShiftSw = t.Js_ShiftSw;
}
// The trackball's mode keys; FINE of every mode.
void tb_dme(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  // Taken before the action and released when the handler returns, so a whole mode change is one
  // step for the dump and for the callbacks installed below, which take the same lock. The other
  // trackball handlers follow this pattern.
  TbWorkLock lk;
  devAct_Pnu_X_Tb_DME(node, event);
}
void tb_menu(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  TbWorkLock lk;
  devAct_Pnu_X_Tb_MENU(node, event);
}
void tb_run(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  TbWorkLock lk;
  devAct_Pnu_X_Tb_RUN(node, event);
}
void tb_dev(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  TbWorkLock lk;
  devAct_Pnu_X_Tb_DEV(node, event);
}
void js_shift(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  TbWorkLock lk;
  devAct_Joystick_Shift(node, event);
}
// The action takes no node, so it cannot tell from its arguments which mode's FINE key was
// pressed; the binding table gives the FINE ids of the menu, DME, DEV and resizer modes to this
// one handler.
void tb_fine(NODE_BODY*, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  TbWorkLock lk;
  devAct_Pnu_X_Tb_Fine_OnOff(event);
}
void tb_menu_xyz(NODE_BODY*, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  TbWorkLock lk;
  devAct_Pnu_X_Tb_MENU_XYZ(event, key);
}
// The MENU mode's SHIFT and CENTER keys do nothing.
void tb_none(NODE_BODY*, LG_EV_MESSAGE*, LgEvConvKey_t*, int) {}
}  // namespace

// Fills the slots by plain assignment, replacing whatever they held. None of the lambdas captures
// anything, so what is stored does not depend on this call's locals; the references used as
// shorthand are just aliases of the link tables.
void PnuXEff_InstallHooks() {
  // The knob sets of the trackball's menu mode, and the reference DME
  // channel the knob texts read at.
  Eff_Links().VolAsgn_tb_InitData = VolAsgn_tb_InitData;
  VolAsgn_Links().dev_3D_DME_RefGet = dev_3D_DME_RefGet;
  VolAsgn_Links().dev_3D_DME_SelGet = dev_3D_DME_SelGet;
  VolAsgn_Links().TenKeyInput_cnvAspDmeTallyData = TenKeyInput_cnvAspDmeTallyData;
  VolAsgn_Links().TenKeyInput_cnvAspDmeRxData = TenKeyInput_cnvAspDmeRxData;
  // Value conversion 66 of the switcher's resizers: the value at the
  // panel's video format and the ME's aspect byte.
  SysProviders_Get().ScvAspDmeRxConv = [](int me, float value, float* out) {
    // Checked before `me` is used to look up the aspect. On a null result pointer or an ME outside
    // 0..5 the function returns false and writes nothing, so a caller has to test the result
    // before using `*out`.
    if (!out || me < 0 || me > 5) return false;
    *out = TenKeyInput_cnvAspDmeRxData(VolAsgn_VideoFormat(), VolAsgn_MeAspect(me), value);
    return true;
  };
  // The numeric entry of the trackball's parameters.
  PnlMain_Links().TenKeyInput_Pnu_X_TB = TenKeyInput_Pnu_X_TB;
  // The two slots named TenKeyInput_Pnu_X_TB get different functions on purpose of the wiring: the
  // panel main link has the direct entry, the command control slot the request variant, and the
  // next link the function that applies a request. Making them the same would bypass that split.
  CmdCtrlSlots_Get().TenKeyInput_Pnu_X_TB = TenKeyInput_Pnu_X_TB_Request;
  PnlMain_Links().TenKeyInput_Pnu_X_TB_applyRequest = TenKeyInput_Pnu_X_TB_ApplyRequest;
  LgBlock_Neighbours().pnlbuf_init[PBI_PnlBuf_TkyBuf_Clear] = PnlBuf_TkyBuf_Clear;
  struct Row {
    // The ids are 16 bits wide. Since the rows are brace-initialised constants, an id too large
    // for the field stops the build instead of being cut off.
    uint16_t id;
    NodeActionFn fn;
  };
  // To add a key, add its id and handler here. An action whose signature already matches
  // NodeActionFn can be listed directly, as devAct_pnu_x_pri_off_add is; others go through an
  // adapter. Several ids may name the same handler, but an id should appear once, as the rows are
  // bound one after another in order.
  static constexpr Row kRows[] = {
      {NH_devAct_PNU_X_keyer_select, keyer_select},   {NH_devAct_PNU_X_keyer_etc, keyer_etc},
      {NH_devAct_PNU_X_keyer_dme, keyer_dme},         {NH_devAct_PNU_X_keyer_dme_trace, keyer_dme_trace},
      {NH_devAct_PNU_X_keyer_dme_mon, keyer_dme_mon},   {NH_devAct_pnu_x_trans_module1, trans_module1},
      {NH_devAct_pnu_x_trans_module3, trans_module3}, {NH_devAct_PNU_X_ctr_split_fader_sw, split_fader_sw},
      {NH_devAct_pnu_x_tr_pri_set, tr_pri_set},       {NH_devAct_pnu_x_tr_all, tr_all},
      {NH_devAct_pnu_x_pri_on_keypri_off, pri_on_keypri_off},
      {NH_devAct_pnu_x_pri_on_keypri_on, pri_on_keypri_on},
      {NH_devAct_pnu_x_tr_shift_on, tr_shift_on},     {NH_devAct_pnu_x_tr_shift_off, tr_shift_off},
      {NH_devAct_pnu_x_pri_off_add, devAct_pnu_x_pri_off_add},
      {NH_devAct_PNU_X_KEY_FADER_shift, kf_shift},    {NH_devAct_PNU_X_KEY_FADER_trans, kf_trans},
      {NH_devAct_PNU_X_KEY_FADER_dele, kf_dele},      {NH_devAct_PNU_X_KEY_FADER_type, kf_type},
      {NH_devAct_PNU_X_KEY_FADER_ss, kf_ss},          {NH_devAct_PNU_X_KEY_FADER_dsp, kf_dsp},
      {NH_devAct_PNU_X_KEY_FADER_ss_store, kf_ss_store}, {NH_devAct_PNU_X_KEY_FADER_yobi, kf_yobi},
      {NH_devAct_PNU_X_KEY_FADER_dsp_rev, kf_dsp_rev}, {NH_devAct_pnu_x_me_k_trans, me_k_trans},
      {NH_devAct_pnu_x_Util_bank, util_bank},         {NH_devAct_pnu_x_Util_memRcl, util_mem_rcl},
      {NH_devAct_Pnu_X_Tb_DME, tb_dme},               {NH_devAct_Pnu_X_Tb_MENU, tb_menu},
      {NH_devAct_Pnu_X_Tb_RUN, tb_run},               {NH_devAct_Pnu_X_Tb_DEV, tb_dev},
      {NH_devAct_Joystick_Shift, js_shift},           {NH_devAct_Pnu_X_Tb_MENU_FINE, tb_fine},
      {NH_devAct_Pnu_X_Tb_DME_FINE, tb_fine},         {NH_devAct_Pnu_X_Tb_DEV_FINE, tb_fine},
      {NH_devAct_Pnu_X_Tb_Resizer_FINE, tb_fine},     {NH_devAct_Pnu_X_Tb_MENU_XYZ, tb_menu_xyz},
      {NH_devAct_Pnu_X_Tb_MENU_SHIFT_ON, tb_none},    {NH_devAct_Pnu_X_Tb_MENU_SHIFT_OFF, tb_none},
      {NH_devAct_Pnu_X_Tb_MENU_CTR, tb_none},
  };
  for (const Row& r : kRows) node_bindAction(r.id, r.fn);

  PnlMainLinks& pnl = PnlMain_Links();
  pnl.PNU_X_P_dele_inhibit_ck = PNU_X_P_dele_inhibit_ck;
  pnl.PNU_X_P_dele_inh2dis_ck = PNU_X_P_dele_inh2dis_ck;
  // The same check is given to the panel main and the panel status links, so both get the same
  // answer on whether a delegation is inhibited. Replace it in both places or they can disagree.
  PnlStatus_Links().PNU_X_P_dele_inhibit_ck = PNU_X_P_dele_inhibit_ck;
  Xpt_Links().PNU_X_keyer_auto_link = PNU_X_keyer_auto_link;
  // The key bus utility buttons and the Vuroz Ode's run key.
  Xpt_Links().pnu_x_KeyBusUtil_Push = [](NODE_BODY* node, LG_EV_MESSAGE* event, int set, int me, int row) {
    pnu_x_KeyBusUtil_Push(node, event, set, me, row);
  };
  Xpt_Links().devAct_kfRunAct = devAct_kfRunAct;
  Xpt_Links().devAct_kfRewindAct = devAct_kfRewindAct;
  PnlmainV_Links().Pnlmain_GetKeyerControlMe = Pnlmain_GetKeyerControlMe;
  LgBlock_Neighbours().devAct_Tb_REGION_ME_Clear = devAct_Tb_REGION_ME_Clear;
  PnlCmdLinks& cmd = PnlCmd_Links();
  cmd.pnlMain_setPlaymode = pnlMain_setPlaymode;
  cmd.pnlMain_getPlaymode = pnlMain_getPlaymode;
  SetupLinks& setup = SetupLinks_Get();
  setup.devAct_PNU_X_TB_DevStatusClear = devAct_PNU_X_TB_DevStatusClear;
  setup.pnlMain_LoopRecue_dtset = pnlMain_LoopRecue_dtset;
  setup.pnlMain_sendMess_KF_FaderLever = pnlMain_sendMess_KF_FaderLever;
  PnlmainV_Links().devAct_ME_TRANS_KF_FaderLever_Act = devAct_ME_TRANS_KF_FaderLever_Act;
  PnlmainV_Links().Pnlmain_GetDskFaderDelegation = Pnlmain_GetDskFaderDelegation;
  Xpt_Links().Pnlmain_GetPageLocalTransWipe = Pnlmain_GetPageLocalTransWipe;
  Xpt_Links().Pnlmain_GetPageLocalTransDMEWipe = Pnlmain_GetPageLocalTransDMEWipe;
  CmdSetSlots& cs = CmdSetSlots_Get();
  cs.devAct_Stup_getfuncid = devAct_Stup_getfuncid;
  cs.PnlBuf_TbFmClipRegionReAssign = PnlBuf_TbFmClipRegionReAssign;
  // The dump reaches the trackball state through this copy function, which takes the lock itself;
  // the caller gets a snapshot and no pointer into the live buffers.
  Pnlstate_Links().PnlBuf_GetTb = get_tb;
  // The trackball's numeric entry as the debugger dumps it.
  Pnlstate_Links().PnlBuf_GetTbTky = [](PnlstateTbTky_t* out) {
    // Tested before the lock is taken, so a null record costs nothing and changes nothing.
    if (!out) return;
    TbWorkLock lk;
    const TbTkyEntry& e = PnlBuf_TbTky();
    *out = PnlstateTbTky_t{};
    // The typed number is held in parts: integer, fraction, digit count, point flag and sign. The
    // record was cleared first, so any room in its text buffer beyond the copied display text
    // stays zero.
    out->TkyInteger = e.integer, out->TkyDecimal = e.fraction;
    out->TkyDecimal_pos = e.digits, out->PointFlag = e.point;
    out->SignFlag = e.sign, out->EditFlag = e.state;
    // Guards the copy on the next line: if the entry's display text grows beyond the record's
    // buffer, the build fails instead of the copy running past the end.
    static_assert(sizeof out->dispInputBuf >= sizeof e.display);
    memcpy(out->dispInputBuf, e.display, sizeof e.display);
  };
  // A clip pair turned off: its odd channel's function leaves the
  // reference and clip selections.
  cs.PnlBuf_ClearTbFunc = PnlBuf_ClearTbFunc;
  PnlmainV_ConvLinks().PnlBuf_GetTbFineSw = [] {
    // The value is read and converted to int while the lock is held, so the caller gets a copy
    // that later key presses do not change.
    TbWorkLock lk;
    return int(PnlBuf_Tb().FineSw);
  };
  // Lends the resizer buttons to a callback instead of returning a reference, so that reading and
  // changing them happens under the lock. The callback must not keep the reference after it
  // returns, and should be short because the trackball keys wait meanwhile. `ctx` is handed over
  // unchanged, and a null callback does nothing.
  CmdCtrlSlots_Get().PnlBuf_ResizerButtons = [](void (*fn)(ZvkXTbResizerButtons&, void*), void* ctx) {
    TbWorkLock lk;
    if (fn) fn(PnlBuf_Dev().rsz, ctx);
  };
  // The buffer initialisation runs under the same lock as the key handlers, so a key press cannot
  // see a half-initialised work state. This is the second init table, `pnlbuf_init2`, with its own
  // PBI2 indexes; the ten-key clear above sits in `pnlbuf_init` with PBI ones.
  LgBlock_Neighbours().pnlbuf_init2[PBI2_devAct_PNU_X_TB_PnlBufInit] = [] {
    TbWorkLock lk;
    devAct_PNU_X_TB_PnlBufInit();
  };
  pnl.devAct_PNU_X_Tb_sendDMETransStatusToMenu = devAct_PNU_X_Tb_sendDMETransStatusToMenu;
  cmd.Pnlmain_GetDMETrans_TB_Status = Pnlmain_GetDMETrans_TB_Status;
  Xpt_Links().fp_getTargetZVK = fp_getTargetZVK;
  LgBlock_Neighbours().pnlbuf_init2[PBI2_devAct_PNU_X_KEYER_DevButton_Tbl_Init] = devAct_PNU_X_KEYER_DevButton_Tbl_Init;
  // The trackball movements read the DME channel maps and the clip pairs.
  PnlmainVTbLinks& tb = PnlmainV_TbLinks();
  // Wrapped because the channel map lookup needs the work state held still; the lock ends with the
  // call, so the result describes the moment of the lookup. The two links after it are stored
  // directly and take no lock here.
  tb.devAct_Pnu_X_TBGetChannelMap = [](int host) {
    TbWorkLock lk;
    return devAct_Pnu_X_TBGetChannelMap(host);
  };
  tb.Pnlmain_GetDuvAplHostQdeTbl = Pnlmain_GetDuvAplHostQdeTbl;
  tb.ZvkSetAddPairModeStatus = ZvkSetAddPairModeStatus;
  PnuXEff_InstallTrackball();
}
