/*
 * Handles the buttons of the utility module and the key bus utility rows. A press on the module is
 * resolved to module, selected bank and key, then goes to the ordinary, macro, keyframe or rate
 * handling; the macro and keyframe banks offer it to UtlEdit_Key before their own keys. Ten-key
 * input is set up through one shared link record that is fetched with kf_get, changed and written
 * back with kf_put before kf_link starts the input. Run, rewind, fast forward and normal/reverse
 * pass region_event first, which decides whether the command is posted. Functions reached through
 * call and ask may be absent.
 */
#include "pnu_x_eff/utl_module.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "menu_if/pnlmacrocmd.h"
#include "menu_if/pnlopcmd.h"
#include "node/node.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/trn_int.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keybus.h"
#include "setup/setup_master.h"
#include "slots/cmd_ctrl_slots.h"

namespace {
const EffLinks& L() { return Eff_Links(); }

constexpr int kPush = LG_PRESS_PUSH, kRelease = LG_PRESS_RELEASE, kDouble = LG_PRESS_DOUBLECLICK;
// A button number is bank times 24 plus key, so bank 2 key 5 is 53; the key bus rows count in
// steps of 36 instead.
constexpr int kKeys = 24, kKeyBusButtons = 36;
constexpr int kUtilButtons = 480;  // banks 0..19 x 24 keys

// Engineering setup: utility button function codes (item 0x9096, 64-bit
// values after the 60 leading entries), rate targets (item 0x9083, banks
// 22..24 x 24), run button mode (0x9022), edit enable auto-off (0x901E).
constexpr size_t kFuncCodeAt = 67432, kRateTargetAt = 23879, kRunButtonModeAt = 10028, kEditAutoOffAt = 9866;
// Initial status in the setup master: the timeline-event-with-region
// flag and the keyframe edit enable flag.
constexpr size_t kMasterTlRegion = 996791, kMasterKfEditEnable = 996788;
// The macro reply that reports the macro edit state to the menu.
constexpr int kMacroReplyEditState = 10;  // bit 0x400

// Shared by the macro and keyframe banks, and cleared by the bank key row.
std::atomic<uint8_t> pnu_x_Button_SHIFT{0};
std::atomic<uint8_t> kf_ButtonFlash_REWIND{0};

// Reads eight bytes with the lowest first, so bytes 0x34, 0x12 and six zeros give 0x1234. Button 1
// starts at 67440. A button outside 0..479 has code 0.
uint64_t func_code(int button) {
  if (button < 0 || button >= kUtilButtons) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint64_t(trn::eng_item(kFuncCodeAt + 8 * size_t(button) + size_t(i)));
  return v;
}
// Reads as 0 while there is no setup master, so flags kept there count as off.
int master_byte(size_t at) { return SetupMasterPanel ? SetupMasterPanel[at] : 0; }

int module_of(int block) { return L().SBU_SbUtil_getSBUTIL ? L().SBU_SbUtil_getSBUTIL(block) : -1; }
int bank_of(int module) { return L().SBU_SbUtil_getSelectedBankID ? L().SBU_SbUtil_getSelectedBankID(module) : 0; }
int press_of(const LG_EV_MESSAGE* event) { return event ? event->value[0] : -1; }

template <typename F, typename... A>
void call(F f, A... args) {
  if (f) f(args...);
}
// The type of none is also the return type, so the fallback chosen at a call decides what the
// link's result is converted to.
template <typename R, typename F, typename... A>
R ask(R none, F f, A... args) {
  return f ? f(args...) : none;
}

// Gives a copy: changes count after kf_put. Code that calls something which may write the record
// fetches it again instead of putting back an older copy.
EffKfLink kf_get() {
  EffKfLink k;
  call(L().PnlBuf_KfGet, &k);
  return k;
}
void kf_put(const EffKfLink& k) { call(L().PnlBuf_KfSet, &k); }
void kf_link_off() { call(L().kf_TenkeyLinkOff); }
void kf_link(int lcd_key, int from_to) {
  // The device number is 0x100 plus the LCD key, so key 7 is 0x107.
  const LgDevEntry_t device{122, LG_DEV_LCD_BTN, uint16_t(0x100 + lcd_key)};
  call(L().kf_linkTo10Key, &device, from_to);
}
void macro_edit_reply() {
  if (ask(0, Xpt_Links().Macro_IsEditMode_Panel)) PnlMacroCmd_SetFlag(kMacroReplyEditState);
}

// ---- region rule of the keyframe run, rewind, fast forward and
// normal/reverse keys ----
REGION_SELECT selected() {
  // Commands go to this selection, while reference supplies the region whose state is queried.
  // Both start zeroed, so an empty link yields no regions.
  REGION_SELECT s{};
  call(L().NU_RgnSelector_getRgnSelBmp, &s);
  return s;
}
REGION_SELECT reference() {
  REGION_SELECT s{};
  call(L().NU_RgnSelector_getRefRgnBmp, &s);
  return s;
}
// No region selected: the words 1, 2, 3, 4 and 6 are zero (the word of
// SHOTBOX, MASTER and MACRO is not looked at).
bool none_selected(const REGION_SELECT& s) {
  // A selection with nothing but word[4] set still counts as none.
  return !s.word[0] && !s.word[1] && !s.word[2] && !s.word[3] && !s.word[5];
}
// True when the command is to be posted: at once while no region is
// selected and timeline events go without regions; else after the macro
// event was recorded and handed back.
bool region_event(int id, LG_EV_MESSAGE* event, const REGION_SELECT& sel) {
  // With no selection but the flag not 1, the event still goes through the macro entry below.
  if (none_selected(sel) && master_byte(kMasterTlRegion) == 1) return true;
  // The two normal/reverse events use their own entry. An empty link gives 1, so the command is
  // then posted directly.
  if (id == 32 || id == 33) return ask(1, L().MacroAttachRegEventEntry_NRDIR, id, event, &sel) == 1;
  return ask(1, L().MacroAttachRegEventEntry, id, event, &sel, 0) == 1;
}
constexpr int kEvRun = 11, kEvRewind = 12, kEvFF = 13, kEvNormRevOn = 32, kEvNormRevOff = 33;

void normal_reverse(LG_EV_MESSAGE* event) {
  const REGION_SELECT sel = selected(), ref = reference();
  const int state = ask(-1, L().TLKF_GetNormRev, &ref);
  // Without a readable state there is nothing to toggle; this also covers the -1 of an empty link.
  if (state != 0 && state != 1) return;
  // State 0 on the reference region sends 1 to the selected regions under event 32; state 1 sends
  // 0 under event 33.
  const int on = state == 0 ? 1 : 0;
  if (region_event(on ? kEvNormRevOn : kEvNormRevOff, event, sel)) call(L().TLKF_SendNormRev, &sel, on);
}

// ---- the bank key row ----
void bank_key(NODE_BODY* node, LG_EV_MESSAGE* event, const LgEvConvKey_t* key) {
  const int block = node_getLgBlockNum(node);
  if (block >= LG_BLOCK_MAX) return;
  const int module = module_of(block);
  if (module < 0) return;
  call(L().SBU_SbUtil_clearLegendsDrawn, module);
  // A SHIFT still set must not carry over into the bank chosen next.
  pnu_x_Button_SHIFT.store(0);
  // The event is stored before the bank handling runs. Pushes and releases both pass this way,
  // with the press kind handed on.
  call(L().Sb_SetMessage, event);
  call(L().SBU_SbUtil_bankButtonEvent, module, press_of(event), key);
}

// ---- the PRE and POST macro select buttons ----
// Push: bit 0 (pre) or bit 1 (post) of the held keys; true when both are
// held now (attach mode 6, action only, nothing else happens).
bool prepost_push(uint64_t code) {
  const int bit = code == UTL_FUNC_PRE_MACRO ? 1 : code == UTL_FUNC_POST_MACRO ? 2 : 0;
  if (!bit) return false;
  // PRE alone makes 1 and returns false, so its own function still runs; POST on top makes 3 and
  // switches to mode 6.
  const int held = Pnlmain_GetPrePost_Sel_Check() | bit;
  Pnlmain_SetPrePost_Sel_Check(held);
  if (held != 3) return false;
  call(Xpt_Links().MacroAttachSetModeSet, 6);
  if (InitStsLd_t* ld = InitStatus_GetLd()) ld->macro_only = 1;
  return true;
}
// Release: true when both were held (the other key's mode stays: 2 post
// after a pre release, 4 pre after a post release).
bool prepost_release(uint64_t code) {
  const int bit = code == UTL_FUNC_PRE_MACRO ? 1 : code == UTL_FUNC_POST_MACRO ? 2 : 0;
  if (!bit) return false;
  const int held = Pnlmain_GetPrePost_Sel_Check();
  Pnlmain_SetPrePost_Sel_Check(held & ~bit);
  if (held == 3) {
    // Tested on the state before the release: from 3, releasing PRE sets mode 2 and leaves 2 held.
    // Releasing POST after that finds 2, sets mode 0 and returns false.
    call(Xpt_Links().MacroAttachSetModeSet, bit == 1 ? 2 : 4);
    if (InitStsLd_t* ld = InitStatus_GetLd()) ld->macro_only = 0;
    return true;
  }
  call(Xpt_Links().MacroAttachSetModeSet, 0);
  return false;
}
// The built command is a recall for the utility engine.
bool is_recall(const MacroGenRecord& r) { return r.data[0][4] == 0x80; }
void release_common() {
  call(L().Sb_ClearAllGpiTestFire);
  call(L().SB_Util_PnlBuf_Clear);
  call(L().Sb_SetTrgMacroCancel, 0);
}

// ---- ordinary banks ----
int ordinary(LG_EV_MESSAGE* event, int bank, int button) {
  const uint64_t code = func_code(button);
  const int press = press_of(event);
  const bool shortcut = Get_UTL_MenuShotCut_dt_mode() == 2;
  // Closes the pre or post macro display if this very button opened it; releases in shortcut mode
  // and in normal mode share it.
  const auto end_displays = [&] {
    if (ask(-1, L().Sb_GetPreMacroDisp) == button) {
      devAct_MacroPreSet(kRelease);
      Pnlmain_SetUTL_SEL_BUTTON_NO(-1);
      call(L().Sb_ClearPreMacroDisp);
    }
    if (ask(-1, L().Sb_GetPostMacroDisp) == button) {
      devAct_MacroPostSet(kRelease);
      Pnlmain_SetUTL_SEL_BUTTON_NO(-1);
      call(L().Sb_ClearPostMacroDisp);
    }
  };
  // In this mode a push just reports the button to the menu; its function is not run.
  if (shortcut) {
    if (press == kPush) {
      Pnlmain_SetUTL_SEL_BUTTON_NO(button);
      pnlOpCmd_sendPnelButtonSel(1, uint16_t(button));
    } else if (press == kRelease) {
      end_displays();
      if (ask(-1, L().Sb_GetDevUtilRecNo) == button) call(L().Sb_ClearDevUtilRecNo);
      if (Pnlmain_GetUTL_SEL_BUTTON_NO() == button) Pnlmain_SetUTL_SEL_BUTTON_NO(-1);
    }
    return 0;
  }
  if (press == kPush) {
    call(L().Sb_SetMessage, event);
    Pnlmain_SetUTL_SEL_BUTTON_NO(button);
    // The selection is already stored here, but with PRE and POST both held no command is
    // generated.
    if (prepost_push(code)) return 0;
    MacroGenRecord rec;
    call(L().mac_sp_generator_cmd_utility, event, &rec, 255);
    // A recall goes to the engine as a bank plus a key within it, so the bank must be set first:
    // button 53 is bank 2, key 5. Other commands are sent if the record has an id.
    if (is_recall(rec)) {
      Pnlmain_SetBankButton(bank);
      call(L().SBU_MemRclButton_pushed, button % kKeys);
    } else if (rec.id) {
      call(Xpt_Links().mac_sp_send_cmd_common, 0, &rec);
    }
    return 0;
  }
  if (press == kRelease) {
    // When both were held, the release just changes the attach mode; displays and selection stay.
    if (prepost_release(code)) return 0;
    end_displays();
    if (ask(-1, L().Sb_GetDevUtilRecNo) == button) {
      call(L().Sb_ClearDevUtilRecNo);
      // Leaves before release_common, so the buffer and test-fire clearing is skipped for this
      // button.
      return -1;
    }
    if (Pnlmain_GetUTL_SEL_BUTTON_NO() == button) Pnlmain_SetUTL_SEL_BUTTON_NO(-1);
    release_common();
    return 0;
  }
  // Double click opens the menu page of the key that the button's function targets; a function
  // without such a target does nothing.
  if (press == kDouble && pnlStup_KeyPreview_Chk_Assin_argTargetParam(int(code))) {
    const int preview = pnlStup_KeyPreview_Func_to_Enum(int(code));
    const int me = pnlStup_KeyPreview_Get_ME_ID(preview), keyer = pnlStup_KeyPreview_Get_Keyer_ID(preview);
    if (const char* page = trn::key_top_page(me, keyer)) keyer::PageSw(page);
  }
  return 0;
}

// ---- bank 20: the macro editor's keys ----
void macro_all() {
  EffKfLink k = kf_get();
  // ALL is a toggle: the second press returns to range mode 0 and empties the range.
  if (k.macroRangeMode == 1) {
    k.macroRangeMode = 0;
    k.selectedRange[0] = k.selectedRange[1] = 0;
    kf_put(k);
  } else {
    k.macroRangeMode = 1;
    kf_put(k);
    if (k.tkLinkStatus == UTL_LINK_FROM_TO) kf_link_off();
    // Fetched again because kf_link_off ran since the last copy. The range then covers all events:
    // with 12 of them it is 1..12.
    k = kf_get();
    k.selectedRange[0] = 1;
    k.selectedRange[1] = uint16_t(PnlMacroCmd_View().event_count);
    kf_put(k);
  }
  macro_edit_reply();
}

void macro_from_to() {
  EffKfLink k = kf_get();
  // A flag already set is cleared and nothing else happens; the next press gets past this point.
  if (k.macroFromToSet == 1) {
    k.macroFromToSet = 0;
    kf_put(k);
    return;
  }
  PnlMacroCmd_SetFlag(kMacroReplyEditState);
  k.selectedRange[0] = k.selectedRange[1] = 0;
  // A press during from-to input cancels it. The cleared range is written before the link is
  // closed.
  if (k.tkLinkStatus == UTL_LINK_FROM_TO) {
    k.macroRangeMode = 0;
    kf_put(k);
    kf_link_off();
    return;
  }
  REGION_SELECT macro{};
  call(L().NU_MacroRgnSelector, &macro);
  k.tkLinkStatus = UTL_LINK_FROM_TO;
  k.inputBufSize = 2;
  k.figureType = 3;
  k.initFlg = 0;
  k.toStartFlg = 0;
  // The start of the range is preset from the timeline; without the link it is 0.
  k.selectedRange[0] = uint16_t(ask(0, L().TLKF_GetKfNumber, &macro, 2));
  k.macroRangeMode = 3;
  k.allBtnStatus = 0;
  kf_put(k);
  // The record is complete before the link starts. 7 is this key's own number, and the closing 1
  // marks from-to; the other links pass 0.
  kf_link(7, 1);
}

// A from-to link in progress gives way to another link: its range is
// cleared (and, for the pause key, the menu told).
void leave_from_to(bool reply) {
  EffKfLink k = kf_get();
  // Other link kinds are left untouched. The link status itself stays, as both callers overwrite
  // it next.
  if (k.tkLinkStatus != UTL_LINK_FROM_TO) return;
  k.selectedRange[0] = k.selectedRange[1] = 0;
  kf_put(k);
  if (reply) PnlMacroCmd_SetFlag(kMacroReplyEditState);
}

void macro_pause() {
  // The second press of the key ends its own input.
  if (kf_get().tkLinkStatus == UTL_LINK_MACRO_PAUSE) {
    kf_link_off();
    return;
  }
  leave_from_to(true);
  // Fetched after leave_from_to, which may just have cleared the range; an older copy would bring
  // the range back.
  EffKfLink k = kf_get();
  k.tkLinkStatus = UTL_LINK_MACRO_PAUSE;
  k.inputBufSize = 3;
  k.figureType = 0;
  k.initFlg = 1;
  kf_put(k);
  // Loads the present pause time as the starting value, or 0 without the link, before input begins
  // on key 11.
  call(L().kf_initLink, uint32_t(ask(0, Xpt_Links().Macro_GetPauseTime)));
  kf_link(11, 0);
}

void macro_goto() {
  if (kf_get().tkLinkStatus == UTL_LINK_GOTO_MACRO) {
    kf_link_off();
    return;
  }
  // Same steps as the pause key, but the menu is not told and no starting value is loaded.
  leave_from_to(false);
  EffKfLink k = kf_get();
  k.tkLinkStatus = UTL_LINK_GOTO_MACRO;
  k.inputBufSize = 2;
  k.figureType = 0;
  kf_put(k);
  kf_link(17, 0);
}

void bank_macro(NODE_BODY* node, LG_EV_MESSAGE* event, int key) {
  const int press = press_of(event);
  // The push of key 18 sets SHIFT in the switch below and its release arrives here, so SHIFT lasts
  // while the key is held. Meanwhile just keys 9, 13 and 19 act, as their shifted members.
  if (pnu_x_Button_SHIFT.load()) {
    if (key == 18) {
      if (press == kPush) pnu_x_Button_SHIFT.store(1);
      if (press == kRelease) pnu_x_Button_SHIFT.store(0);
      return;
    }
    if (key == 9 || key == 13 || key == 19) UtlEdit_Key(node, press, UTL_BANK_MACRO, key, true);
    return;
  }
  // Gets the event whatever the press kind, before the push test below.
  if (key == 15) {
    call(Xpt_Links().MacroActionAutoInsertToggle, event);
    return;
  }
  // The edit keys are offered first; the switch sees pushes of keys that are not in the edit
  // table.
  if (UtlEdit_Key(node, press, UTL_BANK_MACRO, key, false) || press != kPush) return;
  switch (key) {
    case 6: macro_all(); break;
    case 7: macro_from_to(); break;
    case 11: macro_pause(); break;
    case 17: macro_goto(); break;
    case 18: pnu_x_Button_SHIFT.store(1); break;
    default: break;
  }
}

// ---- bank 21: the keyframe keys ----
using KfOp = void (*)();
// Returns the link itself, so an empty link and a key without an operation both give null and the
// caller does nothing.
KfOp kf_op(int key) {
  const EffLinks& l = L();
  switch (key) {
    case 1: return l.KF_ExecCtrl_kfDur;
    case 2: return l.KF_ExecCtrl_effDur;
    case 3: return l.KF_ExecCtrl_delay;
    case 4: return l.KF_ExecCtrl_constDur;
    case 6: return l.KF_ExecCtrl_all;
    case 7: return l.KF_ExecCtrl_fromTo;
    case 10: return l.KF_ExecCtrl_kfLoop;
    case 11: return l.KF_ExecCtrl_pause;
    case 16: return l.KF_ExecCtrl_goToTC;
    case 17: return l.KF_ExecCtrl_goToKF;
    default: return nullptr;
  }
}
// Keys that act while keyframe editing is disabled.
bool acts_disabled(int key) {
  return key == 0 || key == 16 || key == 17 || key == 18 || key == 21 || key == 22 || key == 23;
}

void bank_kf(NODE_BODY* node, LG_EV_MESSAGE* event, int key) {
  const int press = press_of(event);
  const bool enabled = GinitSts_KfEditEnableGet() == 1;
  // Comes before the enable test, so the release of SHIFT is seen even if editing was disabled
  // while it was held.
  if (pnu_x_Button_SHIFT.load()) {
    if (key == 18) {
      if (press == kPush) pnu_x_Button_SHIFT.store(1);
      if (press == kRelease) pnu_x_Button_SHIFT.store(0);
      return;
    }
    if (enabled && (key == 9 || key == 13 || key == 19)) UtlEdit_Key(node, press, UTL_BANK_KF, key, true);
    return;
  }
  // Key 0 passes, otherwise editing could not be enabled again from here; keys 22 and 23 still
  // step through keyframes by way of UtlEdit_Key.
  if (!enabled && !acts_disabled(key)) return;
  if (key == 0) {
    devAct_kfEditEnable(node, press);
    return;
  }
  if (UtlEdit_Key(node, press, UTL_BANK_KF, key, false) || press != kPush) return;
  if (key == 18) {
    pnu_x_Button_SHIFT.store(1);
  } else if (key == 21) {
    devAct_pnu_x_FF(node, event, UTL_BANK_KF);
  } else if (KfOp op = kf_op(key)) {
    op();
  }
}

// ---- banks 22..24: transition rates ----
void bank_rate(LG_EV_MESSAGE* event, int bank, int key) {
  if (press_of(event) != kPush) return;
  const int button = bank * kKeys + key;
  // A second push of the same button closes the input; another rate button goes on and starts its
  // own.
  if (kf_get().tkLinkStatus == UTL_LINK_TRANSRATE && Pnlmain_GetUTL_SEL_BUTTON_NO() == button) {
    kf_link_off();
    return;
  }
  // One byte per button, counted from the first rate bank: key 2 of the second rate bank is 24 + 2
  // = 26 further, at 23905.
  const int code = trn::eng_item(kRateTargetAt + size_t((bank - UTL_BANK_RATE_FIRST) * kKeys + key));
  // Marked as selected after the input really started, since the test above relies on that mark.
  if (pnu_x_trns_rate_input(event, code, key)) Pnlmain_SetUTL_SEL_BUTTON_NO(button);
}
}  // namespace

// ---- handlers ---------------------------------------------------------------------------------------------
void devAct_pnu_x_Util_bank(NODE_BODY* node, LG_EV_MESSAGE* event, const LgEvConvKey_t* key) {
  if (!event || !key) return;
  // Done before the code is looked at and for any press kind, so touching this row ends a rate
  // input.
  if (kf_get().tkLinkStatus == UTL_LINK_TRANSRATE) kf_link_off();
  const bool push = press_of(event) == kPush;
  switch (key->code) {
    case 21: if (push) call(L().KF_ExecCtrl_effLoop); return;
    case 22: if (push) call(L().KF_ExecCtrl_stopNextKF); return;
    case 23: if (push) call(L().KF_ExecCtrl_runDirection, 0, event); return;
    case 24: if (push) normal_reverse(event); return;
    case 25: if (push) call(L().KF_ExecCtrl_runDirection, 1, event); return;
    case 26:
      if (push) {
        devAct_kfRewindAct(event);
        // Set even when region_event kept the rewind from being posted.
        kf_ButtonFlash_REWIND.store(1);
      }
      return;
    case 27: if (push) devAct_kfRunAct(event); return;
    default:
      // Codes 21..27 were consumed above, releases included; the others up to 30 are bank keys.
      if (key->code <= 30) bank_key(node, event, key);
      return;
  }
}

int devAct_pnu_x_Util_memRcl(NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (!event) return 0;
  const int module = module_of(node_getLgBlockNum(node));
  if (module < 0) return 0;
  const int bank = bank_of(module);
  // Type in the upper 16 bits, number in the lower: type 2 with number 0x105 is 0x00020105.
  const uint32_t tag = uint32_t(event->type) << 16 | event->number;
  const int key = ask(-1, L().SBU_SbUtil_getButtonNoFromLDT, tag);
  if (key < 0 || key >= kKeys) return 0;
  // Banks 20 to 24 have fixed keys; the rest run the function set up for the button, and that path
  // alone can return something other than 0.
  if (bank == UTL_BANK_MACRO) {
    bank_macro(node, event, key);
  } else if (bank == UTL_BANK_KF) {
    bank_kf(node, event, key);
  } else if (bank >= UTL_BANK_RATE_FIRST && bank <= UTL_BANK_RATE_LAST) {
    bank_rate(event, bank, key);
  } else {
    return ordinary(event, bank, bank * kKeys + key);
  }
  return 0;
}

void devAct_kfRewindAct(LG_EV_MESSAGE* event) {
  const REGION_SELECT sel = selected();
  if (region_event(kEvRewind, event, sel)) call(L().TLKF_SendRewind, &sel);
}

void devAct_kfRunAct(LG_EV_MESSAGE* event) {
  const REGION_SELECT sel = selected(), ref = reference();
  // The command goes to the selected regions, but the reference region's status decides what a run
  // press means.
  if (region_event(kEvRun, event, sel)) devAct_kfRunExec(&sel, &ref);
}

void devAct_kfRunExec(const REGION_SELECT* regions, const REGION_SELECT* reference) {
  if (!regions || !reference) return;
  // Status 0 or 2 sends a run with 0. Status 1 sends one with 1, and just when the setup item
  // allows it. An empty status link counts as 0.
  switch (ask(0, L().TLKF_GetRunStatus, reference)) {
    case 0:
    case 2:
      call(L().TLKF_SendRun, regions, 0);
      break;
    case 1:
      if (trn::eng_item(kRunButtonModeAt) == 1) call(L().TLKF_SendRun, regions, 1);
      break;
    default:
      break;
  }
}

void devAct_pnu_x_FF(NODE_BODY* node, LG_EV_MESSAGE* event, int bank) {
  if (press_of(event) != kPush) return;
  const int block = node_getLgBlockNum(node);
  const REGION_SELECT sel = selected();
  if (region_event(kEvFF, event, sel)) call(L().TLKF_SendFF, &sel);
  const int module = module_of(block);
  // The key flashes on each push that finds a module, even if the command was not posted.
  if (module >= 0) UtlEdit_Flash(module, block, bank, 21);
}

void devAct_kfEditEnable(NODE_BODY* node, int press) {
  const int block = node_getLgBlockNum(node);
  // Refused while the ten-key side is in macro edit mode, and on anything but a push.
  if (ask(0, L().Macro_IsEditMode_Tenkey) || press != kPush || block >= LG_BLOCK_MAX) return;
  if (GinitSts_KfEditEnableGet() == 1) {
    node_setAllByAbsPath(block, "@KEY_FRAME@NORMAL@EDIT_DISABLE@UNSHIFT");
    EffKfLink k = kf_get();
    k.allBtnStatus = 0;
    kf_put(k);
    GinitSts_KfEditEnableSet(0);
    // Disabling also closes link kinds 1 to 4 and from-to, judged by the status read above; other
    // inputs stay open.
    if ((k.tkLinkStatus >= 1 && k.tkLinkStatus <= 4) || k.tkLinkStatus == UTL_LINK_FROM_TO) kf_link_off();
  } else {
    node_setAllByAbsPath(block, "@KEY_FRAME@NORMAL@EDIT_ENABLE@UNSHIFT");
    GinitSts_KfEditEnableSet(1);
  }
}

// Returns 1 when the setup asks for automatic switch-off and editing was disabled, otherwise 0
// with nothing changed.
int devAct_kf_editModeSel() {
  if (trn::eng_item(kEditAutoOffAt) != 1) return 0;
  GinitSts_KfEditEnableSet(0);
  return 1;
}

int GinitSts_KfEditEnableGet() { return master_byte(kMasterKfEditEnable); }
// The flag lives in the setup master. Without it the call does nothing and the getter keeps
// returning 0, so editing counts as disabled.
void GinitSts_KfEditEnableSet(int on) {
  if (SetupMasterPanel) SetupMasterPanel[kMasterKfEditEnable] = uint8_t(on ? 1 : 0);
}

int pnu_x_trns_rate_input(LG_EV_MESSAGE*, int code, int key) {
  // Code 0x23 is ME 2 with function 3, which is key index 2. Code 0x70 is the second program of ME
  // 1, background.
  const int me_code = (code >> 4) & 0xF, fn = code & 0xF;
  // 0xm0..0xm8 for ME 0..5; the second program of ME 0..5 (6..11) only
  // with its background and while the ME runs a second program.
  if (me_code > 11 || fn > 8 || (me_code >= 6 && fn != 0)) return 0;
  if (me_code >= 6) {
    const auto prg2 = CmdCtrlSlots_Get().prg2modeCheck;
    if (!prg2 || prg2(me_code - 6) != 1) return 0;
  }
  // 255 stands for the background; keys are passed from 0.
  call(L().devAct_nu_local_key_dsk, me_code, fn == 0 ? 255 : fn - 1);
  EffKfLink k = kf_get();
  k.tkLinkStatus = UTL_LINK_TRANSRATE;
  k.inputBufSize = 3;
  k.figureType = 5;
  k.initFlg = 1;
  k.tcSelect = 0;
  kf_put(k);
  // Old text is cleared after the record names the new link and before the input starts.
  call(L().kf_clearText, UTL_LINK_TRANSRATE);
  kf_link(key, 0);
  return 1;
}

// Returns the button's function code, or 0 when the row, ME or button is refused.
uint64_t pnu_x_KeyBusUtil_Push(NODE_BODY* node, LG_EV_MESSAGE* event, int set, int me, int row) {
  (void)node;
  if (!event || set < 0 || set >= PNLBUF_ROWS) return 0;
  const int std_me = MP2Cvt_EffMP2toStd(me);
  if (std_me < 0 || std_me > 5 || PNU_X_P_dele_inh2dis_ck(std_me) == 1) return 0;
  int button = event->number & 0xFF;
  // Number 119 stands for the row's last position and is replaced before the range check below.
  if (button == 119) button = PnlBuf.row[set].lastPos;
  if (button >= KeyBusUtil_MeXptCountGet(6) || button >= kKeyBusButtons) return 0;
  const int bank = devAct_MeXptCmd_KeyBusUtil_GetBank(set, row);
  // Bank 2 button 5 is 2 * 36 + 5 = 77; this number is used for the code, the selection and the
  // display checks on release.
  const int number = bank * kKeyBusButtons + button;
  const uint64_t code = pnlStupKeyBusUtil2_FuncIDGet(number);
  const int press = press_of(event);
  if (press == kPush) {
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(number);
    // In this mode the push is reported to the menu and the function is not run.
    if (Get_UTL_MenuShotCut_dt_mode() == 3) {
      pnlOpCmd_sendPnelButtonSel(2, uint16_t(number));
      return code;
    }
    if (prepost_push(code)) return code;
    MacroGenRecord rec;
    call(L().pnu_x_mac_sp_generator_cmd_KeyBusutil, event, &rec, button, row);
    if (is_recall(rec))
      call(L().SBU_SbUtil_memRcl_KeyBus_ButtonPushed, number);
    else if (rec.id)
      call(Xpt_Links().mac_sp_send_cmd_common, 0, &rec);
    return code;
  }
  if (press != kRelease) return code;
  if (prepost_release(code)) return code;
  // One branch applies per release: a display opened by this button is closed first, then a
  // recorded number, and last the plain selection.
  if (ask(-1, L().Sb_GetPreMacroDispKeyBus) == number) {
    devAct_MacroPreSet(kRelease);
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(-1);
    call(L().Sb_ClearPreMacroDispKeyBus);
  } else if (ask(-1, L().Sb_GetPostMacroDispKeyBus) == number) {
    devAct_MacroPostSet(kRelease);
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(-1);
    call(L().Sb_ClearPostMacroDispKeyBus);
  } else if (ask(-1, L().Sb_GetDevUtilRecNo) == number) {
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(-1);
    call(L().Sb_ClearDevUtilRecNo);
  } else if (Pnlmain_GetKEY_BUS_UITL_SEL_NO() == number) {
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(-1);
  }
  if (Get_UTL_MenuShotCut_dt_mode() != 3) {
    call(L().Sb_ClearAllGpiTestFire);
    call(L().SB_Util_PnlBuf_Clear);
  }
  return code;
}

int Pnlmain_IsRange_FromTo(int mode, int from, int to, const REGION_SELECT* regions) {
  if (mode != 2) return 1;
  const int last = regions ? ask(0, L().TLKF_GetKfNumber, regions, 1) : 0;
  // Both ends must be outside: with last 10, 3 to 15 is accepted and 11 to 15 is not. Without
  // regions last is 0, so two ends above 0 count as over.
  const bool under = from == 0 && to == 0, over = from > last && to > last;
  if (!under && !over) return 1;
  if (DbgEcho_On(ECHO_PNL)) flog2("pnl", DBG_PFX "%s :%s\n", "Pnlmain_IsRange_FromTo", under ? "Under" : "Over");
  // A refused range is also wiped, so the operator starts the input afresh.
  clear_from_to();
  return 0;
}

void clear_from_to() {
  call(L().kf_clearText, kf_get().tkLinkStatus);
  EffKfLink k = kf_get();
  k.selectedRange[0] = k.selectedRange[1] = 0;
  k.initFlg = 0;
  k.toStartFlg = 0;
  // A range mode that was on becomes 2 instead of going off, here and in the next line; 0 stays 0.
  if (k.allBtnStatus) k.allBtnStatus = 2;
  if (k.macroRangeMode) k.macroRangeMode = 2;
  kf_put(k);
}

int Pnlmain_Getkf_ButtonFlash_REWIND() { return kf_ButtonFlash_REWIND.load(); }
void Pnlmain_Setkf_ButtonFlash_REWIND(int value) { kf_ButtonFlash_REWIND.store(uint8_t(value)); }
// Reads and clears in one step, so a rewind press arriving in between is not lost.
int Pnlmain_Takekf_ButtonFlash_REWIND() { return kf_ButtonFlash_REWIND.exchange(0); }
int Pnlmain_Getpnu_x_Button_SHIFT() { return pnu_x_Button_SHIFT.load(); }
void Pnlmain_Setpnu_x_Button_SHIFT(int value) { pnu_x_Button_SHIFT.store(uint8_t(value)); }

void UtlModule_ResetForTest() {
  pnu_x_Button_SHIFT.store(0);
  kf_ButtonFlash_REWIND.store(0);
}
