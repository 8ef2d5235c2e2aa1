/*
 * Connects the ten-key code to the rest of the panel program by filling link tables with function
 * addresses. PnuXTky_InstallHooks is the entry point: it fills part of the tables itself and
 * leaves the rest to the helpers in the unnamed namespace. Links run both ways: Tky_Links() holds
 * what the ten-key calls in the snapshot, macro and effect code, while the other tables hold what
 * those libraries call here. Lambdas supply the ten-key object, region selector or memory object
 * that a link's signature leaves out, and look it up at call time. The tables must be filled
 * before the code behind them makes its first linked call.
 */
#include "pnu_x_tky/tky_install.h"

#include <cstring>

#include "lgblock/lgblock_slots.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_edit.h"
#include "macro/macro_record.h"
#include "macro/macro_replay.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"
#include "pmp_if/pmp_slots.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/tb_links.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_tky/tky_entry.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_tky/tky_trrate.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_links.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "pnu_x_tky/tky_keys.h"
#include "pnu_x_tky/tky_link.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_tally.h"
#include "pnu_x_tky/tky_mf.h"
#include "pnu_x_tky/tky_fpdisp.h"
#include "pnu_x_tky/tky_fplcd.h"
#include "slots/cmd_ctrl_slots.h"
#include "pnu_x_tky/tky_topmenu.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_utldisp.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "snapshot/sbu_asgn.h"
#include "macro/macro_clean.h"
#include "pnu_x_eff_tly/eff_tly_links.h"

namespace {
// The macro links of pnlmain_v carry the selector as void*. The cast holds for pointers that came
// from that table's own NU_SsTenKey_getCommonRgnSelector entry; a pointer to anything else would
// be misread.
NU_RgnSelector* AsSelector(void* p) { return static_cast<NU_RgnSelector*>(p); }

// Whether a physical group holds one of the physical regions of a logical set.
bool PhsRgnGrpMeets(const SS_PhsRgnGrp* grp, const REGION_SELECT* sel, const NU_GlblMode* mode) {
  // Number of places in the array that backs the converted group; it is given both to the array
  // and to SS_PhsRgnGrp_init, so the two cannot drift apart.
  constexpr int kCap = 100;
  const SS_PhsRgn* arr[kCap];
  SS_PhsRgnGrp mine;
  // The group works on arr, which lives on this stack frame, so mine must not outlive the call. It
  // has to be initialised before the conversion fills it.
  SS_PhsRgnGrp_init(&mine, arr, kCap);
  // The same logical set can stand for other physical regions under another mode, so the
  // conversion is made afresh on each call.
  SS_RgnGrp_cvtPhsRgnGrp(sel, &mine, mode);
  SS_PhsRgnPtr it;
  // The walk ends when SS_PhsRgnPtr_get returns null. One common region is enough for true: with
  // {A, B} against {B, C} the second step already decides. A set that converts to nothing gives
  // false.
  for (SS_PhsRgnGrp_top(&mine, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    if (SS_PhsRgnGrp_includes(grp, r)) return true;
  return false;
}
// Object 0 is the one that every link here works on; callers that have no ten-key pointer of their
// own get it through this.
NU_SsTenKey* Tk() { return NU_SsTenKey_getStrct(0); }

// The snapshot and effect ten-key object: the snapshot memories behind it
// and the calls of other libraries into it.
void InstallSsTenKey() {
  // A reference to the shared table, so each assignment below takes effect for the ten-key code at
  // once.
  TkyLinks& tk = Tky_Links();
  tk.Beeper_beep = Beeper_beep;
  tk.SS_SnapShot_recall = SS_SnapShot_recall;
  // The store needs the snapshot object as its first argument, which the link's signature does not
  // have; the recall, undo and delete entries need no such wrapper.
  tk.SS_SnapShot_store = [](REGION_SELECT* sel, int n, const SS_Attr* v, const SS_Attr* m) {
    return SS_SnapShot_store(SS_SnapShot_getStrct(), sel, n, v, m);
  };
  tk.SS_SnapShot_recallUndo = SS_SnapShot_recallUndo;
  tk.SS_SnapShot_storeUndo = SS_SnapShot_storeUndo;
  tk.SS_SnapShot_delete = SS_SnapShot_delete;
  tk.SS_Region_isFilled = SS_Region_isFilled;
  tk.SS_Region_isLocked = SS_Region_isLocked;
  tk.SS_RgnGrp_getActiveRgns = SS_RgnGrp_getActiveRgns;
  tk.SS_RgnGrp_isFilled = SS_RgnGrp_isFilled;
  tk.SS_RgnGrp_isLocked = SS_RgnGrp_isLocked;
  tk.SS_RgnGrp_isValidAny = SS_RgnGrp_isValidAny;
  tk.SS_RgnGrp_getValidRegBlock = SS_RgnGrp_getValidRegBlock;
  tk.SS_RgnGrp_searchVcntReg = SS_RgnGrp_searchVcntReg;
  tk.SS_RgnGrp_getAttr = SS_RgnGrp_getAttr;
  tk.SS_PhsRgnGrp_meets = PhsRgnGrpMeets;
  tk.MacroAttachRegEventEntry = [](int id, const _LG_EV_MESSAGE* ev, const int* regions, int count, int reg) {
    return MacroAttachRegEventEntry(id, ev, regions, count, reg);
  };
  tk.NU_SsTenKey_getGlblMode = NU_SsTenKey_getTkyGlblMode;
  // The entry above hands out the mode object; this one reads the value out of it at each call, so
  // a caller never holds a stale mode.
  tk.NU_TenKey_getGlblMode = [] { return NU_GlblMode_get(NU_SsTenKey_getTkyGlblMode()); };
  tk.devAct_nu_ToOnMasterRgn = devAct_nu_ToOnMasterRgn;
  SetupLinks_Get().devAct_NU_inists_node_Master = devAct_NU_inists_node_Master;
  Xpt_Links().devAct_Macro_MenuJump = devAct_Macro_MenuJump;
  Xpt_Links().devAct_nu_effect = NU_TenKey_effectKey;
  Xpt_Links().devAct_nu_eff_master = NU_TenKey_effMasterKey;
  NU_TenKey_bindKeys();
  NU_TenKey_bindTallies();
  NU_TenKey_bindLink();
  tk.Macro_IsEditMode_Panel = Macro_IsEditMode_Panel;
  PnlMain_Links().devAct_nu_initsts_startup = devAct_nu_initsts_startup;
  // The links take no argument, so the object is supplied here. Snapshot and effect master mode
  // have separate exits, both on the same ten-key object.
  tk.NU_SsTenKey_exitMasterMode = [] { NU_SsTenKey_exitMasterMode(Tk()); };
  tk.NU_EffTenKey_exitMasterMode = [] { NU_EffTenKey_exitMasterMode(Tk()); };

  tk.MacroCheckExistSbReg = MacroCheckExistSbReg;
  tk.MacroClearRunWkBuf = MacroClearRunWkBuf;
  // What is typed into the snapshot (0) or effect (1) register entry.
  MacroRecord_Links().NU_RegInputBuf_getNumber = [](int input) {
    // Any non-zero input selects the effect entry, not just 1. Both entries belong to the same
    // ten-key object, and the number is read as it stands when the macro recorder asks.
    const NU_SsTenKey* t = Tk();
    return NU_RegInputBuf_getNumber(input ? &t->effEntry : &t->ssEntry);
  };
  tk.MacroActionSetAutoInsert = MacroActionSetAutoInsert;
  // The macro ten-key's calls into the macro engine (a library below this
  // one).
  tk.Macro_Register_Exist = Macro_Register_Exist;
  tk.Macro_Register_isLocked = Macro_Register_isLocked;
  tk.Macro_Region_setAttachMode = Macro_Region_setAttachMode;
  tk.Macro_IsEditMode = Macro_IsEditMode;
  tk.Macro_IsEditMode_Tenkey = Macro_IsEditMode_Tenkey;
  tk.macroFcbGetStatus = macroFcbGetStatus;
  tk.Macro_Register_getRunRegister = Macro_Register_getRunRegister;
  tk.Macro_Region_setCurRegNo = Macro_Region_setCurRegNo;
  tk.Macro_SetAttachRegister_WithNoticeMenu = Macro_SetAttachRegister_WithNoticeMenu;
  tk.Macro_Recall_OffEdit = Macro_Recall_OffEdit;
  tk.Macro_Region_GetCurRegNum = Macro_Region_GetCurRegNum;
  tk.MacroEventNu_GetRecallMode = MacroEventNu_GetRecallMode;
  tk.MacroEventNu_SetRecallMode = MacroEventNu_SetRecallMode;
  tk.MacroEditOffRemakeTrack = MacroEditOffRemakeTrack;
  // Editing of the macro ten-key, and what editing asks of the ten-key.
  tk.MacroRecallOnEdit = MacroRecallOnEdit;
  tk.PnlMacroCmdBuf_EditState = PnlMacroCmdBuf_EditState;
  tk.MacroRecallToEdit = MacroRecallToEdit;
  tk.Macro_Store = Macro_Store;
  tk.Macro_UndoStore = Macro_UndoStore;
  tk.MacroEditSendModeOff = MacroEditSendModeOff;
  // The opposite direction: here the macro editor is given functions of the ten-key, so that it
  // can release the ten-key link and reset or set the store status.
  MacroEditLinks& me = MacroEdit_Links();
  me.linkTo10Key_UnLink = linkTo10Key_UnLink;
  me.NU_StoreMacroStatusInit = NU_StoreMacroStatusInit;
  me.NU_StoreMacroStatus = NU_StoreMacroStatus;

  // Only the address is stored. The object's set-up runs when the owner of the free_step table
  // reaches this step, so nothing may rely on it having run once installation returns.
  PnlMain_Links().free_step[PFS_NU_SsTenKey_initStrct] = NU_SsTenKey_initStrct;
  PnlMain_Links().NU_SsTenKey_applyEvents = NU_SsTenKey_applyEvents;
  PmpIf_Neighbours().NU_SsTenKey_init = [] { NU_SsTenKey_init(Tk()); };
}
// The top menu, the multi-function ten-key and the utility button
// displays.
void InstallTopMenu() {
  NU_TopMenu_bind();
  NU_MfTenkey_bind();
  SBU_Display_bindKinds();
  PnlMainLinks& pm = PnlMain_Links();
  pm.devAct_TopMenu_init = devAct_TopMenu_init;
  pm.devAct_TopMenuByRecvMess = devAct_TopMenuByRecvMess;
  MacroCleanLinks& cl = MacroClean_Links();
  cl.devAct_getTopMenuFuncToBtnId = devAct_getTopMenuFuncToBtnId;
  cl.devAct_getTopMenuBtnTag = devAct_getTopMenuBtnTag;
  MacroCmdLinks& mc = MacroCmd_Links();
  mc.mac_top_menu_cmd_infomation = mac_top_menu_cmd_infomation;
  mc.mac_utility_menu_cmd_infomation = mac_utility_menu_cmd_infomation;
  mc.mac_utility_KeyBus_cmd_infomation = mac_utility_KeyBus_cmd_infomation;
  // Slot and function differ in name: the snapshot code's question about the selected top menu
  // button is answered by the panel main getter.
  Snapshot_Links().devAct_getTopMenuSelButton = Pnlmain_GetUTL_F_SELECT_flg;
  Xpt_Links().PrefsEvent_SendLedMessage = PrefsEvent_SendLedMessage;
  EffTly_Links().pnu_x_mac_attach_auto_set = pnu_x_mac_attach_auto_set;
}

// A legend of the ME rows' Vuroz Ode tallies drawn by its writer.
void DrawFpLegend(uint8_t* area, int legend, const FpLegendArgs* a) {
  // Without an area or arguments there is nothing to draw on or with, so the request is dropped
  // before a is read for the record number.
  if (!area || !a) return;
  // Only the cases that pass rec depend on a->lcd. The others hand over the whole status area, so
  // a->lcd does not choose their button.
  LgDevLcdStatus_t* rec = FP_LcdRecord(area, a->lcd);
  switch (legend) {
    // Legends count keys from 1 and the writer from 0, so number 1 draws key 0. The writer wants
    // "enabled", the opposite of dim.
    case FPL_KEY: pnu_x_fp_LCD_DISP_KEYn(rec, a->number - 1, a->current, !a->dim); break;
    // This writer and the next two take a type value instead of an on/off state: 2, 4 and 32
    // respectively when current is set, and 0 otherwise.
    case FPL_B0_MIX: pnu_x_fp_LCD_DISP_B0_MIX(area, a->current ? 2 : 0); break;
    case FPL_DOT_WIPE: pnu_x_fp_LCD_DISP_DOT_WIPE(area, a->current ? 4 : 0); break;
    case FPL_ENTER_DMEWIPE: pnu_x_fp_LCD_DISP_ENTER_DMEWIPE(area, a->current ? 32 : 0); break;
    case FPL_REGNAME_OR_NO:
      // The argument order differs from the REGNO writer below: filled and current come first
      // here, and the number comes last. All are int parameters, so a swapped pair would still
      // compile.
      pnu_x_fp_LCD_DISP_REGNAME_or_NO(rec, a->filled, a->current, a->text, a->number);
      break;
    // The last argument is the flash switch. It stays 0 here and for REGNAME, so register legends
    // drawn by this path do not flash.
    case FPL_REGNO: pnu_x_fp_LCD_DISP_REGNO(rec, a->number, a->filled, a->current, 0); break;
    case FPL_REGNAME: pnu_x_fp_LCD_DISP_REGNAME(rec, a->text, a->current, 0); break;
    case FPL_TENKEY: pnu_x_fp_LCD_DISP_TENKEY(rec, a->number); break;
    case FPL_DOT_PTNNO: pnu_x_fp_LCD_DISP_DOT_PTNNO(area); break;
    case FPL_BC_CRNTPTN: pnu_x_fp_LCD_DISP_BC_CRNTPTN(area, a->number); break;
    // The rate entry's value: White on Black, the entered-value attribute.
    case FPL_OUTPUT: pnu_x_fp_LCD_DISP_OUTPUT(rec, a->text, FPC_WHITE, FPC_BLACK, FPL_HIGH, 0, 3); break;
    // For this legend the filled field carries the total number of events, not a filled state:
    // number 3 with filled 12 is event 3 of 12.
    case FPL_EVENT: pnu_x_fp_LCD_DISP_EVENT_NO(rec, a->number, a->filled); break;
    case FPL_STORE: pnu_x_fp_LCD_DISP_B9_STORExxx(area, 0); break;
    case FPL_BLANK: pnu_x_fp_LCD_DISP_BLANK(rec); break;
    // Insert, modify, delete, previous and next need the block number as well as the area, because
    // their one-shot flash requests are kept per block. Drawing uses a request up, so a needless
    // extra drawing could take the flash away from the one meant to show it.
    case FPL_INSERT: pnu_x_fp_LCD_DISP_B1_INSERT(area, a->block); break;
    case FPL_MODIFY: pnu_x_fp_LCD_DISP_B2_MODIFY(area, a->block); break;
    case FPL_DELETE: pnu_x_fp_LCD_DISP_B3_DELETE(area, a->block); break;
    case FPL_PAUSE: pnu_x_fp_LCD_DISP_B4_PAUSE(area, a->current); break;
    case FPL_ALL: pnu_x_fp_LCD_DISP_B6_ALL(area); break;
    case FPL_AUTO_INSERT: pnu_x_fp_LCD_DISP_B8_AUTO_INSERT(area); break;
    case FPL_PREV: pnu_x_fp_LCD_DISP_DOT_PREV(area, a->block); break;
    case FPL_NEXT: pnu_x_fp_LCD_DISP_ENTER_NEXT(area, a->block); break;
    // An unknown legend code leaves the button as it was.
    default: break;
  }
}

// The macro display of a pad's pause-time entry, in the pad's motion mode.
void DrawFpMacroDisplay(int block, uint8_t* area) {
  // The block number leads to the pad object, which is needed for its motion mode; a block that
  // yields no pad draws nothing.
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(block);
  if (!pad || !area) return;
  FpDisplayArgs a{};
  // Value initialisation zeroes the fields not set below; region gets an explicit -1 in place of
  // that 0.
  a.block = block;
  a.region = -1;
  // The mode is fixed to macro rather than read from the ten-key, so the display does not depend
  // on what the ten-key is showing.
  a.glblMode = NU_GLBL_MACRO;
  a.mtnMode = FP_MtnMode_get(FP_MacroVurozOde_getMtnMode(pad));
  FP_Display_Macro(area, &a);
}

// The memory-recall legends of utility module 0/1; the module object
// keeps the bank it shows.
void DrawMemRcl(int module, int bank, uint8_t* area) {
  const SBU_SbUtil* m = SBU_SbUtil_getByIndex(module);
  // The call is ignored unless bank is the one the module has selected: with bank 2 selected, a
  // request for bank 1 writes nothing. The test for a null m must stay ahead of the bank query,
  // which uses m.
  if (!m || !area || bank != SBU_SbUtil_getSelectedBankID(m)) return;
  SBU_MemRclDisplay d;
  // The display object lives for this one call. It is tied to the module first and to the area
  // second, and must have both before it draws.
  SBU_MemRclDisplay_init(&d, m, 24);
  PNU_X_SBU_MemRclDisplay_setLgBlockStatus(&d, area);
  SBU_MemRclDisplay_display(&d);
}

// The rate entry's reads of the first switcher unit's status image, as
// the utility module's rate legends read them: the ME's key-rate flag is
// its system transition setup item 04, a key's rate flag its transition
// main/sub key id; with both 1 the key's own rate is the record after the
// target's first.
void InstallRateReads() {
  TkyLinks& tk = Tky_Links();
  tk.ZvkBuf_AutoTransRate = [](int line, int set, int key_code, int alternative) {
    return effImg_AutoTransRateBcd(1, line, set, key_code, alternative);
  };
  tk.ZvkBuf_MeKeyRateFlag = [](int line) { return effImg_SysTransValue(1, 0x04, line); };
  tk.ZvkBuf_KeyRateFlag = [](int line, int key) {
    // A key outside 0..7 gives 0 without touching the status image, so it counts as having no rate
    // of its own and the key index stays in range.
    return key >= 0 && key <= 7 ? effImg_MeValue(1, line, 0x9E, 0x00, key) : 0;
  };
}

// The Vuroz Ode pads' displays, legends, flash requests and the keys a
// video format leaves them.
void InstallVurozOde() {
  XptLinks& x = Xpt_Links();
  // The table is indexed by the FPD_ codes, so the order of these lines is free, but each code
  // must stay paired with its display.
  x.FP_Display[FPD_Bank] = FP_Display_Bank;
  x.FP_Display[FPD_MacroBank] = FP_Display_MacroBank;
  x.FP_Display[FPD_Del] = FP_Display_Del;
  x.FP_Display[FPD_MacroDel] = FP_Display_MacroDel;
  x.FP_Display[FPD_Macro] = FP_Display_Macro;
  x.FP_Display[FPD_MtnMode] = FP_Display_MtnMode;
  x.FP_Display[FPD_Run] = FP_Display_Run;
  x.FP_Display[FPD_Rewind] = FP_Display_Rewind;
  x.FP_Display[FPD_Undo] = FP_Display_Undo;
  x.FP_LcdText = FP_LcdText;
  x.pnu_x_fp_LCD_DISP_BC_VALUE = pnu_x_fp_LCD_DISP_BC_VALUE;
  x.pnu_x_fp_LCD_DISP_BC_BKREG = pnu_x_fp_LCD_DISP_BC_BKREG;
  EffTlyLinks& et = EffTly_Links();
  // One link carries all the legend writers: the tally code names a legend by its FPL_ code and
  // DrawFpLegend picks the writer. A new legend needs a case there, not a new link.
  et.pnu_x_fp_LCD_DISP = DrawFpLegend;
  et.pnu_x_FP_MacroDisplay_display = DrawFpMacroDisplay;
  et.SBU_MemRclDisplay_display = DrawMemRcl;
  // These six are the setting side of the flash requests; the pad writers for rewind, insert,
  // modify, delete, previous and next are the using side.
  x.Pnlstatus_SetFlag_LcdRewindFlash = Pnlstatus_SetFlag_LcdRewindFlash;
  x.Pnlstatus_SetFlag_LcdInsertFlash = Pnlstatus_SetFlag_LcdInsertFlash;
  x.Pnlstatus_SetFlag_LcdModifyFlash = Pnlstatus_SetFlag_LcdModifyFlash;
  x.Pnlstatus_SetFlag_LcdDeleteFlash = Pnlstatus_SetFlag_LcdDeleteFlash;
  x.Pnlstatus_SetFlag_LcdPrevFlash = Pnlstatus_SetFlag_LcdPrevFlash;
  x.Pnlstatus_SetFlag_LcdNextFlash = Pnlstatus_SetFlag_LcdNextFlash;
  // The link has no set argument. Passing 0 loses nothing, since the check does not consult the
  // set.
  x.pnu_x_key_prohibit_check = [](int me, int key) { return pnu_x_key_prohibit_check(me, key, 0); };
  SetupLinks_Get().pnu_x_key_deleg_init = pnu_x_key_deleg_init;
  // The same function goes into the setup table and the command control table, since delegations
  // have to be corrected both at start-up and after a format change.
  CmdCtrlSlots_Get().pnu_x_key_deleg_init = pnu_x_key_deleg_init;
}
}  // namespace

// Run this once the tables may be written and before panel events are handled. It mostly stores
// addresses, so the work behind a link happens when its caller uses it.
void PnuXTky_InstallHooks() {
  // The trackball tallies ask whether the ten-key is lent to an axis.
  TbTly_Links().checkLinkTo10Key = checkLinkTo10Key;
  // The utility module's rate keys show their ten-key link.
  EffTly_Links().checkLinkTo10Key = [](int block, int kind, int number) {
    // The link passes plain ints, while the ten-key compares a device entry. The casts keep 8 bits
    // of block and kind and 16 of number, so callers must stay within 0..255 and 0..65535.
    const LgDevEntry_t d{uint8_t(block), uint8_t(kind), uint16_t(number)};
    return checkLinkTo10Key(&d) ? 1 : 0;
  };
  Eff_Links().devAct_nu_local_key_dsk = devAct_nu_local_key_dsk;  // the key fader's delegation
  // The trackball's numeric entry borrows the ten-key.
  Eff_Links().tb_linkTo10Key = linkTo10Key;
  Eff_Links().tb_checkLinkTo10Key = checkLinkTo10Key;
  // The utility module's keyframe keys act on the common selection.
  Eff_Links().NU_RgnSelector_getRgnSelBmp = [](REGION_SELECT* out) {
    // The caller knows no selector, so the common one is supplied here. The same adapter recurs
    // below for the trackball, macro and shot box tables, which therefore all see one and the same
    // selection.
    NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), out);
  };
  // The trackball's keyframe jog and its LOCAL/GLOBAL keys follow the common selection.
  PnlmainV_TbLinks().NU_RgnSelector_getRgnSelBmp = [](REGION_SELECT* out) {
    NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), out);
  };
  Tb_Links().NU_EffTenKey_LocalGlb = NU_EffTenKey_LocalGlb;
  Eff_Links().NU_RgnSelector_getRefRgnBmp = [](REGION_SELECT* out) {
    NU_RgnSelector_getRefRgnBmp(NU_SsTenKey_getCommonRgnSelector(), out);
  };
  Eff_Links().NU_MacroRgnSelector = NU_MacroRgnSelector;
  // An effect recall from the ten-key may switch keyframe editing off
  // (the effect library cannot see this table).
  Tky_Links().devAct_kf_editModeSel = [] { devAct_kf_editModeSel(); };
  SetupLinks& st = SetupLinks_Get();
  // The setup slots get the record variants of these functions, so slot name and function name
  // differ here.
  st.NU_MtnMode_init = NU_MtnMode_initRecord;
  st.NU_MtnMode_set = NU_MtnMode_setRecord;
  st.NU_RgnSelector_chgSimul = NU_RgnSelector_chgSimul;
  st.NU_RgnSelector_MeEnable = NU_RgnSelector_MeEnable;
  st.NU_RgnSelector_chgP2Setup = NU_RgnSelector_chgP2Setup;
  // This function is also given to the panel command table and to the block start-up table below;
  // a change to its signature or effect reaches all three callers.
  st.devAct_nu_modify_rgn_assign = devAct_nu_modify_rgn_assign;

  PnlCmdLinks& pc = PnlCmd_Links();
  pc.devAct_nu_modify_rgn_assign = devAct_nu_modify_rgn_assign;
  pc.NU_RgnSelector_pnlOpCmdRefSelect = NU_RgnSelector_pnlOpCmdRefSelect;
  pc.NU_RgnSelector_pnlOpCmdRegionSelect = NU_RgnSelector_pnlOpCmdRegionSelect;

  LgNeighbours& lg = LgBlock_Neighbours();
  lg.pnlbuf_init2[PBI2_devAct_nu_modify_rgn_assign] = devAct_nu_modify_rgn_assign;
  lg.pnlbuf_init2[PBI2_NU_RgnSelect_LDT_Init] = NU_RgnSelect_LDT_Init;

  PnlmainVMacroLinks& vm = PnlmainV_MacroLinks();
  // The selector leaves as void* and comes back through the two entries below, where AsSelector
  // restores its type. The three belong together and must agree on that type.
  vm.NU_SsTenKey_getCommonRgnSelector = [] { return static_cast<void*>(NU_SsTenKey_getCommonRgnSelector()); };
  vm.NU_RgnSelector_getRefRgnBmp = [](void* sel, REGION_SELECT* out) {
    NU_RgnSelector_getRefRgnBmp(AsSelector(sel), out);
  };
  vm.NU_RgnSelector_getRgnSelBmp = [](void* sel, REGION_SELECT* out) {
    NU_RgnSelector_getRgnSelBmp(AsSelector(sel), out);
  };

  PnlMain_Links().nu_PnlBuf_init = nu_PnlBuf_init;
  Xpt_Links().devAct_nu_local_key = devAct_nu_local_key;
  InstallRateReads();

  // The snapshot memories' region states, linked below the ten-key.
  TkyLinks& tk = Tky_Links();
  tk.SS_RgnGrp_getWritableRgns = SS_RgnGrp_getWritableRgns;
  tk.SS_EffectRegion_rgnSelChanged = SS_EffectRegion_rgnSelChanged;
  tk.SS_EffectRegion_refRgnChanged = SS_EffectRegion_refRgnChanged;
  tk.SS_Region_isReferable = [](int id) { return SS_Region_isReferable(id) ? 1 : 0; };
  tk.SS_RgnGrp_updateAsgnRgns = SS_RgnGrp_updateAsgnRgns;
  tk.SS_Region_clearValidRegBlock = SS_Region_clearValidRegBlock;
  tk.SS_Region_getCurRegNo = SS_Region_getCurRegNo;
  // The region record is passed on as an untyped read-only pointer, so the ten-key code can hold
  // or hand on the result without its definition.
  tk.SS_Region_getPhsRgn = [](int id, const NU_GlblMode* mode) {
    return static_cast<const void*>(SS_Region_getPhsRgn(id, mode));
  };
  Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns = devAct_nu_rgnTbl_updateAsgnRgns;

  // The macro engine's region selection: the common selector's.
  MacroCmdLinks& mc = MacroCmd_Links();
  // No conversion takes place: out goes straight to a function that writes a REGION_SELECT, so the
  // macro engine's set type must stay pointer-compatible with it.
  mc.NU_RgnSelector_getRgnGrp = [](MacroRegionSet* out) {
    NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), out);
  };
  mc.NU_RgnSelector_setRgnGrp = NU_RgnSelector_setRgnGrp;
  mc.NU_RgnSelector_getRefRegion = [] { return NU_RgnSelector_getRefRgn(NU_SsTenKey_getCommonRgnSelector()); };
  mc.FilterTenKeyRgnAssign = [](MacroRegionSet* set) { FilterTenKeyRgnAssign(set); };

  // Shot box and master recalls change the common selection and may put
  // the ten-key into its master mode.
  SnapshotLinks& sbl = Snapshot_Links();
  sbl.NU_RgnSelector_getRgnGrp = [](REGION_SELECT* out) {
    NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), out);
  };
  sbl.NU_RgnSelector_setRgnGrp = NU_RgnSelector_setRgnGrp;
  sbl.NU_TenKey_initMasterMode = [] {
    // The status is fetched at each call, because the choice below depends on the page the ten-key
    // shows at that moment.
    const NODE_STATUS* status = lgBlock_getNodeStatus(NU_TENKEY_BLOCK);
    // Snapshot is tested before effect, and at most one master mode is entered. Any answer other
    // than 1 counts as not active, and when neither page is active the ten-key is left alone.
    if (node_querryActiveByAbsPath(status, NU_TENKEY_BLOCK, "@TENKEY@NORMAL@SNAPSHOT") == 1)
      NU_SsTenKey_initMasterMode(NU_SsTenKey_getStrct(0));
    else if (node_querryActiveByAbsPath(status, NU_TENKEY_BLOCK, "@TENKEY@NORMAL@EFFECT") == 1)
      NU_EffTenKey_initMasterMode(NU_SsTenKey_getStrct(0));
  };
  // The ten-key's and the macro replay's shot box and master registers.
  tk.SB_ShotBox_recall = SB_ShotBox_recall;
  tk.SB_ShotBox_store = SB_ShotBox_store;
  // The two kinds of master register share a calling pattern but have separate region objects;
  // each lambda adds its own, so the ten-key passes just the register number.
  tk.MSS_MssRegion_recall = [](int n) { return MSS_MssRegion_recall(MSS_MssRegion_getStrct(), n); };
  tk.MSS_MssRegion_store = [](int n) { return MSS_MssRegion_store(MSS_MssRegion_getStrct(), n); };
  tk.MSS_MeffRegion_recall = [](int n) { return MSS_MeffRegion_recall(MSS_MeffRegion_getStrct(), n); };
  tk.MSS_MeffRegion_store = [](int n) { return MSS_MeffRegion_store(MSS_MeffRegion_getStrct(), n); };
  // The body returns nothing, so the macro engine gets no result from this recall, unlike the
  // ten-key's entry for the same function, which is linked directly.
  mc.SB_ShotBox_recall = [](int reg) { SB_ShotBox_recall(reg); };
  mc.MacroCmdGenKeySnapshot = MacroCmdGenKeySnapshot;
  mc.SB_ShotBox_recallDisposable = [](MacroTLRecallReg rec, int kind) {
    SB_DspoAssign a[99];
    // The count is brought into 0..99 to match the size of a: -3 becomes 0 and 120 becomes 99,
    // with the entries past the 99th dropped. If the array size changes, both 99s here must
    // follow.
    const int count = rec.count < 0 ? 0 : rec.count > 99 ? 99 : rec.count;
    // The braces fill SB_DspoAssign by position, so region, kind, reg and flags must keep the
    // order of its members.
    for (int i = 0; i < count; ++i) a[i] = {rec.e[i].region, rec.e[i].kind, rec.e[i].reg, rec.e[i].flags};
    // The call is made even with a count of 0. The array is local, so the assignments must be used
    // up before the recall returns.
    SB_ShotBox_recallAssigns(a, count, kind);
  };
  mc.SB_SbRegion_recall = [](int kind, int reg) {
    // Kind 0 selects the first region object and every other value the second, so kinds 1 and 2
    // act alike.
    SB_SbRegion_recall(kind == 0 ? MSS_MssRegion_getStrct() : MSS_MeffRegion_getStrct(), reg);
  };

  InstallSsTenKey();
  InstallTopMenu();
  InstallVurozOde();

  XptTly_Links().CommonRefRegion = [](RegionSelect_t* out) {
    REGION_SELECT r;
    NU_RgnSelector_getRefRgnBmp(NU_SsTenKey_getCommonRgnSelector(), &r);
    // The two sides use different types for the same selection bits. The copy is byte for byte, so
    // a size change in either type stops the build here instead of cutting the copy short or
    // running past the end.
    static_assert(sizeof r == sizeof out->bits);
    std::memcpy(out->bits, &r, sizeof out->bits);
  };
}
