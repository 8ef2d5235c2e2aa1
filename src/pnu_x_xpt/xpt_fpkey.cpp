// Key and macro pads of the Vuroz Ode.
#include "pnu_x_xpt/xpt_fpkey.h"

#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlmacrocmd.h"
#include "node/node_handlers.h"
#include "pnlmain/pnl_copy.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_fpact.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_wipess.h"
#include "setup/setup_initsts.h"
#include "setup/setup_me.h"

namespace {

// Press kinds as press_of reports them. A handler normally acts on one kind and drops the others,
// so one physical press can reach it several times and still take effect once.
constexpr int kPush = 0, kRelease = 1, kHold = 2, kDoubleClick = 3;
constexpr int kKeys = 8;
// These codes overlap those of the key mode tables below: 0x4006 is key 2 there but digit 4 here,
// and 0x400B is register 2 or digit 9. A code therefore has a meaning only inside the handler that
// receives it.
constexpr uint16_t kDigit0 = 0x4002, kDigit9 = 0x400B, kBank0 = 0x300A;
// Banks run from 0 to 25. Previous and next wrap between the two ends, while a typed bank above 25
// is refused.
constexpr int kMacroBankMax = 25;
constexpr int kMacroBankKind = 2, kMacroMenuKind = 3;  // initial-status pad type, bank message kind

// Pad codes of the key select keys, key 0..7.
constexpr uint16_t kKeySelectCode[kKeys] = {0x400C, 0x4009, 0x4006, 0x4003, 0x400D, 0x400A, 0x4007, 0x4004};
// Pad codes of the key snapshot registers 1..4.
constexpr uint16_t kRegisterCode[4] = {0x400E, 0x400B, 0x4008, 0x4005};
// Key transition type codes of types 8 MIX, 9 WIPE, 10 DME WIPE.
constexpr uint8_t kTransType[3] = {2, 4, 32};

// Zero means that the next push starts a new selection instead of adding to one. The key select
// handler returns for an ME above 5 before it indexes this array.
int8_t g_held[6][2];  // key select keys held per ME and transition-key set

XptLinks& X() { return Xpt_Links(); }
int press_of(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e); }

// The result can be null, so callers test it before they read the ME from it.
const LgBlockConvData* conv_of(const NODE_BODY* node) { return XptFp_Conv(node); }
int block_of(const NODE_BODY* node) { return node_getLgBlockNum(node); }
// Transition-key set of the block's line: 1 on a second-program line.
int set_of(const LgBlockConvData* c) { return pnlStup_GetMp2Assign(c) ? 1 : 0; }
// This tests the block's me, whereas allowed tests effMe; handlers that need both permissions have
// to call both.
bool inhibited(const LgBlockConvData* c) { return PnlL_inh2dis(c->me) == 1; }
bool allowed(const LgBlockConvData* c, int key) { return Inhibit_MeOpe_Key(0, c->effMe, key) != 0; }
// Returns a bit set, not a yes or no. Bit 0 marks a key as current, so a value of 2 counts for
// first_delegated but not for current.
int delegation(const LgBlockConvData* c, int key) { return GinitSts_IsCrntKey_TrKeyDel(c->me, key, set_of(c)); }
bool current(const LgBlockConvData* c, int key) { return delegation(c, key) & 1; }
// Lowest key with any delegation bit set, or -1 when there is none. It stands for the whole group
// where only one key can be asked about or shown.
int first_delegated(const LgBlockConvData* c) {
  for (int k = 0; k < kKeys; ++k)
    if (delegation(c, k)) return k;
  return -1;
}
int code_of(const LgEvConvKey_t* key) { return key ? key->code : -1; }
// Digit codes are consecutive, so 0x4007 gives 5. A null key or a code outside the range gives -1,
// which callers reject.
int digit_of(const LgEvConvKey_t* key) {
  const int code = code_of(key);
  return code >= kDigit0 && code <= kDigit9 ? code - kDigit0 : -1;
}

void select_abs(const NODE_BODY* node, const char* path) { node_setAllByAbsPath(block_of(node), path); }
void select_rel(NODE_BODY* node, const char* path) { node_setByRelPath(node, path); }
void on_kind(NODE_BODY* node, LG_EV_MESSAGE* event, int kind, const char* abs_path) {
  if (press_of(event) == kind) select_abs(node, abs_path);
}

void lcd_flash(void (*flag)(int, int), const NODE_BODY* node) {
  if (flag) flag(block_of(node), 1);
}
void call(void (*fn)()) {
  if (fn) fn();
}
// An unset link answers 0, which the callers take as "not in edit mode", "auto insert off" or a
// pause time of 0.
int ask(int (*fn)()) { return fn ? fn() : 0; }

// ---- macro range of the panel (all-events flag and range) ----
PnlTkyRange_t macro_range() {
  PnlTkyRange_t r{};
  PnlMacroCmd_GetTenKeyRange(&r);
  return r;
}
int all_events() { return macro_range().mcr_range_state; }
// Reads the range back before writing it, so from and to keep their values and only the all-events
// state is cleared.
void clear_all_events() {
  PnlTkyRange_t r = macro_range();
  r.mcr_range_state = 0;
  PnlMacroCmd_PutTenKeyRange(r);
}

// ---- macro pads ----
FP_MacroVurozOde* macro_pad(const NODE_BODY* node) { return pnu_x_FP_MacroVurozOde_getFP(block_of(node)); }
bool pad_editing(const NODE_BODY* node) {
  return X().Macro_IsEditMode_VurozOde && X().Macro_IsEditMode_VurozOde(block_of(node));
}

// Every accepted bank change: the pad, the initial status and the menu.
void macro_bank(NODE_BODY* node, FP_MacroVurozOde* pad, int bank) {
  // The pad changes first because the menu message takes its bank from the pad's controller; sent
  // earlier, it would carry the old bank. The initial status and the menu number the macro pad
  // differently, 2 and 3, so the two kind constants are not interchangeable.
  pnu_x_FP_MacroVurozOde_bankSelect(pad, bank);
  inists_setBank(kMacroBankKind, bank, block_of(node));
  pnlMain_send_genMsg_BankNo_Select(kMacroMenuKind, node, FP_MacroVurozOde_getBankSelCtrlr(pad));
}

// Fresh typing into the ME's number-entry record.
void start_typing(int me) {
  // Once typing has started the buffer is left alone, so a second digit joins the first. Before
  // that, all four places are emptied and a value that was only being displayed does not mix with
  // the new digits.
  if (Pnlmain_GetFpPnlBuf(me)->flags & kFpInputStarted) return;
  Pnlmain_SetFpPnlBuf_rateInputSts(me, 1);
  for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(me, i, 0);
}

void open_page(const char* page) {
  if (page) Xpt_Send().pageSw(page);
}

}  // namespace

// ---- key mode ---------------------------------------------------------------------------------------------

int FpKey_KeyOfCode(int code) {
  for (int k = 0; k < kKeys; ++k)
    if (kKeySelectCode[k] == code) return k;
  return -1;
}
// Registers count from 1, unlike keys: 0x4008 sits at index 2 and gives register 3. -1 means that
// the code is no register.
int FpKey_RegOfCode(int code) {
  for (int r = 0; r < 4; ++r)
    if (kRegisterCode[r] == code) return r + 1;
  return -1;
}

// Asks only about the first delegated key, even when several are selected. The answer is 0 when
// the code is no register, no key is delegated or the link is unset.
int isKeySSFilled(NODE_BODY* node, int code) {
  const LgBlockConvData* c = conv_of(node);
  const int reg = FpKey_RegOfCode(code);
  if (!c || reg < 0) return 0;
  const int k = first_delegated(c);
  if (k < 0 || !X().K_SS_Region_SSisFilled) return 0;
  return X().K_SS_Region_SSisFilled(c->me, k, reg);
}

// Fills one record per key at the key's own index, so records must have room for eight. A key that
// is not both allowed and current gets an all-zero record. On a return of 0 the array is untouched
// and must not be read; a return of 1 does not promise that any record is in use.
int prepareKeyerRecallStore(NODE_BODY* node, int code, KeySsRecord_t* records) {
  const LgBlockConvData* c = conv_of(node);
  const int reg = FpKey_RegOfCode(code);
  if (!c || !records || inhibited(c) || reg < 0) return 0;
  for (int k = 0; k < kKeys; ++k) {
    if (allowed(c, k) && current(c, k)) {
      const KeySsRecord_t r = {reg, c->me, k, GinitSts_KeySS_attrGet(c->me, k)};
      memcpy(records[k], r, sizeof r);
    } else {
      memset(records[k], 0, sizeof records[k]);
    }
  }
  return 1;
}

// Sends the transition type to every key that is both current and allowed, as one batch. The range
// check on type also keeps the index into kTransType within 0..2.
void devAct_tr_dme_type_key(NODE_BODY* node, LG_EV_MESSAGE* event, int type) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || inhibited(c) || type < 8 || type > 10) return;
  bool any = false;
  for (int k = 0; k < kKeys; ++k) any = any || allowed(c, k);
  if (!any || press_of(event) != kPush) return;
  MacroGenRecord cells[kKeys];
  int count = 0;
  for (int k = 0; k < kKeys; ++k) {
    // Cells are packed by count, not by key, so a skipped key leaves no gap. When the generator
    // fails, count stays put and the next key reuses the same cell.
    if (!current(c, k) || !allowed(c, k)) continue;
    const int rate_kind = X().KeyTransRateKindGet ? X().KeyTransRateKindGet(c->me, k) : 0;
    // For key 2 and type 9 the key byte is 32 + 2 = 34 and the last byte is kTransType[1] = 4.
    uint8_t image[9] = {0, 0, c->effMeBoth, 0x91, 0, c->halfKind, uint8_t(32 + k), uint8_t(rate_kind),
                        kTransType[type - 8]};
    // The length covers what follows the two-byte length field itself: 9 - 2 = 7. It must change
    // if the image grows.
    const uint16_t bytes = 7;
    memcpy(image, &bytes, 2);  // host order
    if (X().mac_sp_generator_cmd_common && X().mac_sp_generator_cmd_common(int(c->block), event, &cells[count], image))
      ++count;
  }
  if (count > 0 && X().mac_sp_send_cmd_common) X().mac_sp_send_cmd_common(count, cells);
}

void devAct_pnu_x_fp_key_call_menu_tTrType(NODE_BODY* node, int type) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || inhibited(c)) return;
  const int k = first_delegated(c);
  if (k < 0) return;
  // Any type other than 9 picks the DME wipe getter here; the test on the next line then keeps
  // other types, such as 8, from opening a page.
  auto page = type == 9 ? X().Pnlmain_GetPageLocalTransWipe : X().Pnlmain_GetPageLocalTransDMEWipe;
  if (page && (type == 9 || type == 10)) open_page(page(c->me, k));
}

#define FP_ACT(name) void name(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int)
// Push selects STORE and the release handler after it selects RECALL, so the store pads stay up
// only while the key is held. The delete pair works the same way.
FP_ACT(devAct_pnu_x_fp_key_Down) { (void)key, on_kind(node, event, kPush, "@PNU_X_ME_FLEX@KEY@STORE"); }
FP_ACT(devAct_pnu_x_fp_key_Up) { (void)key, on_kind(node, event, kRelease, "@PNU_X_ME_FLEX@KEY@RECALL"); }
FP_ACT(devAct_pnu_x_fp_key_Del_Down) { (void)key, on_kind(node, event, kPush, "@PNU_X_ME_FLEX@KEY@DELETE"); }
FP_ACT(devAct_pnu_x_fp_key_Del_Up) { (void)key, on_kind(node, event, kRelease, "@PNU_X_ME_FLEX@KEY@RECALL"); }

FP_ACT(devAct_pnu_x_fp_key_Keyer_Recall) {
  KeySsRecord_t rec[kKeySsRecords];
  // An empty register stops the recall before any record is built. The array is not initialised,
  // so it may be used only after prepareKeyerRecallStore returns 1.
  if (press_of(event) != kPush || !isKeySSFilled(node, code_of(key))) return;
  if (prepareKeyerRecallStore(node, code_of(key), rec) && X().K_SS_SnapShot_recallMultRgn_Mac)
    X().K_SS_SnapShot_recallMultRgn_Mac(event, rec, kKeySsRecords);
}

// Unlike recall, this does not ask whether the register is filled, so an empty one can be stored
// to.
FP_ACT(devAct_pnu_x_fp_key_Keyer_Store) {
  KeySsRecord_t rec[kKeySsRecords];
  if (press_of(event) != kPush) return;
  if (prepareKeyerRecallStore(node, code_of(key), rec) && X().K_SS_SnapShot_storeMultRgn)
    X().K_SS_SnapShot_storeMultRgn(rec, kKeySsRecords);
}

FP_ACT(devAct_pnu_x_fp_key_Keyer_Delete) {
  const LgBlockConvData* c = conv_of(node);
  const int reg = FpKey_RegOfCode(code_of(key));
  if (!c || press_of(event) != kPush || !isKeySSFilled(node, code_of(key))) return;
  const int first = first_delegated(c);
  // The command counts MEs from 1 and adds the key number to the first key snapshot kind: ME 0
  // with key 3 goes out as ME 1 and kind kKeySsKindFirst + 3. Only the first delegated key's
  // register is named, while recall and store cover all current keys.
  wipeSs_SendDelete(XptFp_Target(), c->me + 1, kKeySsKindFirst + (first < 0 ? 0 : first), reg);
  Beeper_beep(1);
}

FP_ACT(devAct_pnu_x_fp_key_Undo) {
  (void)key;
  const LgBlockConvData* c = conv_of(node);
  if (!c || press_of(event) != kPush) return;
  KeySsRecord_t rec[kKeySsRecords] = {};
  for (int k = 0; k < kKeys; ++k)
    if (delegation(c, k)) {
      const KeySsRecord_t r = {1, c->me, k, GinitSts_KeySS_attrGet(c->me, k)};
      memcpy(rec[k], r, sizeof r);
    }
  if (X().K_SS_SnapShot_recallUndoMultRgn) X().K_SS_SnapShot_recallUndoMultRgn(rec, kKeySsRecords);
  lcd_flash(X().Pnlstatus_SetFlag_FlexKeyUndoFlash, node);
}

FP_ACT(devAct_pnu_x_fp_key_TrType_Mix) { (void)key, devAct_tr_dme_type_key(node, event, 8); }
FP_ACT(devAct_pnu_x_fp_key_TrType_Wipe) {
  (void)key;
  // A double click only opens the menu page: the type handler called next acts on push alone and
  // so sends nothing for it.
  if (press_of(event) == kDoubleClick) devAct_pnu_x_fp_key_call_menu_tTrType(node, 9);
  devAct_tr_dme_type_key(node, event, 9);
}
FP_ACT(devAct_pnu_x_fp_key_TrType_DmeWipe) {
  (void)key;
  if (press_of(event) == kDoubleClick) devAct_pnu_x_fp_key_call_menu_tTrType(node, 10);
  devAct_tr_dme_type_key(node, event, 10);
}

FP_ACT(devAct_pnu_x_fp_key_to_Keysel) {
  const LgBlockConvData* c = conv_of(node);
  const int k = FpKey_KeyOfCode(code_of(key));
  if (!c || k < 0 || inhibited(c) || !allowed(c, k)) return;
  // Runs before the press kind is looked at, so the local key action also receives holds and
  // presses of keys that the checks below turn away.
  if (X().devAct_nu_local_key) X().devAct_nu_local_key(node, event, k);
  const int me = c->me, s = set_of(c), press = press_of(event);
  if (me > 5 || (X().pnu_x_key_prohibit_check && X().pnu_x_key_prohibit_check(me, k)) || press == kHold) return;
  if (press == kPush) {
    // The first key down sets the delegation with value 3 and runs auto link and key copy; a key
    // pushed while another is held only adds bit 0. Push key 1, then key 3: the count goes 0, 1,
    // 2, and key 3 joins key 1. After both releases it is 0 again and the next push starts afresh.
    if (g_held[me][s] == 0) {
      GinitSts_Tr_key_delSet(InitStatus_Global(), me, k, s, 3);
      if (X().PNU_X_keyer_auto_link) X().PNU_X_keyer_auto_link(me, k);
      pnu_x_pnl_key_copy_ctl(node, event, me, k);
    } else if (!current(c, k)) {
      GinitSts_Tr_key_delBitSet(InitStatus_Global(), me, k, s, 1);
    }
    ++g_held[me][s];
  } else if (press == kRelease) {
    // A release can arrive without a counted push, for example when the push came while the ME was
    // inhibited. The test keeps the count from going negative, which would make the next push look
    // like an addition.
    if (g_held[me][s] > 0) --g_held[me][s];
  } else if (press == kDoubleClick) {
    char page[16];
    // Key 5 gives group 5 / 4 = 1 and item 5 % 4 + 1 = 2. The finished name has 11 characters, so
    // it fits the buffer with its terminator.
    const char* digits = XptFp_PageDigits(me, k / 4);  // keys 1..4, keys 5..8
    snprintf(page, sizeof page, "Page#%c%c%df.0", digits[0], digits[1], k % 4 + 1);
    open_page(page);
  }
  pnu_x_devAct_MeXpt_SplitCheck(me, k, press);
}

// ---- macro mode: node changes -------------------------------------------------------------------------------

FP_ACT(devAct_pnu_x_fp_macro) {
  (void)key;
  const int press = press_of(event);
  // Read once, so push and release act on the panel's edit state at that moment. Outside panel
  // editing, push goes on to EDIT and release returns to RECALL, which keeps the edit pads up only
  // while the key is held. During panel editing the release changes nothing.
  const bool panel_edit = X().Macro_IsEditMode_Panel && X().Macro_IsEditMode_Panel();
  if (press == kPush) {
    select_rel(node, ".@MACRO");
    if (auto release = PnlMain_Links().pnu_x_devAct_MeXpt_SplitReleaseAll) release(block_of(node));
    if (!panel_edit) select_rel(node, ".@MACRO@EDIT");
  } else if (press == kRelease) {
    if (!panel_edit) {
      select_rel(node, ".@MACRO");
      select_rel(node, ".@MACRO@RECALL");
    }
  } else if (press == kDoubleClick) {
    call(X().devAct_Macro_MenuJump);
  }
}

FP_ACT(devAct_pnu_x_fp_macro_Delete_at_recall) {
  (void)key;
  if (press_of(event) == kPush) select_rel(node, "..@DELETE");
  if (press_of(event) == kRelease) select_rel(node, "..@RECALL");
}
FP_ACT(devAct_pnu_x_fp_macro_Delete_at_delete) {
  (void)key;
  if (press_of(event) == kRelease) select_rel(node, "..@RECALL");
}

FP_ACT(devAct_pnu_x_fp_macro_Banksel_at_macro) {
  (void)key;
  FP_MacroVurozOde* pad = macro_pad(node);
  // The bank cannot be changed while this block's pad is being edited, so bank selection does not
  // even open.
  if (!pad || press_of(event) != kPush || pad_editing(node)) return;
  pnu_x_FP_BankSelCtrlr_bankSelPushed(FP_MacroVurozOde_getBankSelCtrlr(pad), node, 2);
}
FP_ACT(devAct_pnu_x_fp_macro_ExitBankSel) {
  (void)key;
  if (press_of(event) == kPush) select_rel(node, "..@RECALL");
}

// ---- macro mode: registers and banks -------------------------------------------------------------------------

FP_ACT(devAct_pnu_x_fp_macro_recall_num) {
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!pad || press_of(event) != kPush) return;
  pnu_x_FP_MacroVurozOde_recall(pad, code_of(key), ask(X().Macro_IsEditMode));
}
FP_ACT(devAct_pnu_x_fp_macro_take) {
  (void)node, (void)key;
  if (press_of(event) == kPush) call(X().Macro_Take);
}
FP_ACT(devAct_pnu_x_fp_macro_del_num) {
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!pad || press_of(event) != kPush) return;
  pnu_x_FP_MacroVurozOde_del_num(pad, code_of(key));
  Beeper_beep(1);
}
// The page changes only when the pad accepts the register, shown by a result of 1. Clearing the
// all-events state at the end matters because INSERT and MODIFY refuse to work while it is 1.
FP_ACT(devAct_pnu_x_fp_macro_Edit_num) {
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!pad || press_of(event) != kPush || ask(X().Macro_IsEditMode_Panel)) return;
  if (pnu_x_FP_MacroVurozOde_edit_num(pad, code_of(key)) != 1) return;
  call(X().MacroActionSetAutoInsert);
  select_rel(node, "..@EXPANSE");
  clear_all_events();
}

FP_ACT(devAct_pnu_x_fp_macro_Bank01) {
  FP_MacroVurozOde* pad = macro_pad(node);
  // Code 0x300C gives bank 2. A null key yields a negative number and is refused with the other
  // codes out of range.
  const int n = code_of(key) - kBank0;
  if (!pad || n < 0 || n > kMacroBankMax || press_of(event) != kPush || pad_editing(node)) return;
  const NODE_STATUS* st = lgBlock_getNodeStatus(block_of(node));
  // While the bank selection node is selected, these keys do not change the bank directly.
  if (!st || node_querrySelectByAbsPath(st, block_of(node), "@PNU_X_ME_FLEX@MACRO@BANK_SEL") == 1) return;
  macro_bank(node, pad, n);
}
FP_ACT(devAct_pnu_x_fp_macro_PrevBank) {
  (void)key;
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!pad || press_of(event) != kPush) return;
  const int bank = FP_BankSelector_getBank(&pad->bank);
  // Steps down from bank 0 to bank 25.
  macro_bank(node, pad, bank <= 0 ? kMacroBankMax : bank - 1);
}
FP_ACT(devAct_pnu_x_fp_macro_NextBank) {
  (void)key;
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!pad || press_of(event) != kPush) return;
  const int bank = FP_BankSelector_getBank(&pad->bank);
  macro_bank(node, pad, bank >= kMacroBankMax ? 0 : bank + 1);
}
// Typing only fills the ME's number-entry record; the bank changes when FixBankSel reads places 2
// and 3.
FP_ACT(devAct_pnu_x_fp_macro_banksel_num) {
  const LgBlockConvData* c = conv_of(node);
  const int digit = digit_of(key);
  if (!c || digit < 0 || !macro_pad(node) || press_of(event) != kPush) return;
  start_typing(c->me);
  pushNumToBuf(c->me, char('0' + digit), 4, 2);
}
FP_ACT(devAct_pnu_x_fp_macro_FixBankSel) {
  (void)key;
  const LgBlockConvData* c = conv_of(node);
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!c || !pad || press_of(event) != kPush || pad_editing(node)) return;
  const FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(c->me);
  // An empty place counts as 0, so an empty place followed by '7' is bank 7. '2' and '6' make 26,
  // which is over the limit: it beeps and the old bank stays. The pads return to RECALL in both
  // cases.
  auto value = [](char ch) { return ch >= '0' && ch <= '9' ? ch - '0' : 0; };
  const int bank = value(b->digits[2]) * 10 + value(b->digits[3]);
  if (bank > kMacroBankMax)
    Beeper_beep(0);
  else
    macro_bank(node, pad, bank);
  select_rel(node, "..@RECALL");
}

// ---- macro mode: event editing ---------------------------------------------------------------------------------

namespace {
// INSERT and MODIFY edit one event: not while all events are selected or
// auto insert is on.
bool single_event_edit() { return all_events() != 1 && !ask(X().MacroActionStsAutoInsert); }
// INSERT and MODIFY pass single as true. Next, previous and delete pass false, so they still work
// with all events selected or auto insert on.
void edit_event(NODE_BODY* node, LG_EV_MESSAGE* event, void (*flash)(int, int), void (*op)(), bool single) {
  if (press_of(event) != kPush || (single && !single_event_edit())) return;
  lcd_flash(flash, node);
  call(op);
}
// Edit sending is switched off and the track remade before the pads return to RECALL; storing and
// plain exit share this ending.
void leave_edit(NODE_BODY* node) {
  call(X().MacroEditSendModeOff);
  call(X().MacroEditOffRemakeTrack);
  select_rel(node, "..@RECALL");
}
}  // namespace

FP_ACT(devAct_pnu_x_fp_macro_Event_next_EXP) {
  (void)key, edit_event(node, event, X().Pnlstatus_SetFlag_LcdNextFlash, X().MacroEventNextKF, false);
}
FP_ACT(devAct_pnu_x_fp_macro_Event_prev_EXP) {
  (void)key, edit_event(node, event, X().Pnlstatus_SetFlag_LcdPrevFlash, X().MacroEventPrevKF, false);
}
FP_ACT(devAct_pnu_x_fp_macro_Event_ins_EXP) {
  (void)key, edit_event(node, event, X().Pnlstatus_SetFlag_LcdInsertFlash, X().MacroEventAppend, true);
}
FP_ACT(devAct_pnu_x_fp_macro_Event_mod_EXP) {
  (void)key, edit_event(node, event, X().Pnlstatus_SetFlag_LcdModifyFlash, X().MacroEventMod, true);
}
FP_ACT(devAct_pnu_x_fp_macro_Event_del_EXP) {
  (void)key, edit_event(node, event, X().Pnlstatus_SetFlag_LcdDeleteFlash, X().MacroEventDel, false);
}

FP_ACT(devAct_fp_macro_Event_all) {
  (void)node, (void)key;
  if (press_of(event) != kPush) return;
  PnlTkyRange_t r = macro_range();
  // Any state other than 1 counts as off, so the key then selects events 1 to 99. Pressed again,
  // it sets state and range back to 0. The range is written before the flag is raised, so the
  // state to be sent is already the new one.
  const bool all = r.mcr_range_state == 1;
  r.mcr_range_state = all ? 0 : 1;
  r.from = all ? 0 : 1;
  r.to = all ? 0 : 99;
  PnlMacroCmd_PutTenKeyRange(r);
  PnlMacroCmd_SetFlag(10);  // the macro command state goes to the menu
}
FP_ACT(devAct_fp_macro_AutoInsert_EXP) {
  (void)node, (void)key;
  if (press_of(event) == kPush && X().MacroActionAutoInsertToggle) X().MacroActionAutoInsertToggle(event);
}
FP_ACT(devAct_pnu_x_fp_macro_Event_Store_EXP) {
  (void)key;
  FP_MacroVurozOde* pad = macro_pad(node);
  if (!pad || press_of(event) != kPush) return;
  // The register comes from the macro region, not from the key. If it is locked, nothing is stored
  // and editing stays open, so the events are not lost. Otherwise the store has to come before
  // leave_edit, which ends the edit.
  const int reg = ask(X().Macro_Region_GetCurRegNum);
  if (X().Macro_Register_isLocked && X().Macro_Register_isLocked(reg)) return;
  FP_MacroVurozOde_store_num(pad);
  leave_edit(node);
}
FP_ACT(devAct_pnu_x_fp_macro_Event_exit_EXP) {
  (void)key;
  if (press_of(event) == kPush) leave_edit(node);
}

// ---- macro mode: pause time ---------------------------------------------------------------------------------------

void FpKey_FormatPause(int pause, char out[4]) {
  // " %3d" gives five and more characters from 1000 on: the field keeps
  // the right-most four.
  char text[16];
  // 7 becomes "   7", exactly four characters. 1234 becomes " 1234", five characters, of which the
  // last four are kept.
  const int n = snprintf(text, sizeof text, " %3d", pause);
  // snprintf reports the length it needed, which can exceed the buffer, or a negative value on
  // error. Limiting it keeps the copy inside text; a length of 0 gives four blanks.
  const int len = n < 0 ? 0 : n >= int(sizeof text) ? int(sizeof text) - 1 : n;
  for (int i = 0; i < 4; ++i) out[i] = len - 4 + i >= 0 ? text[len - 4 + i] : ' ';
}

FP_ACT(devAct_fp_macro_Event_PauseTime_EXP) {
  (void)key;
  const LgBlockConvData* c = conv_of(node);
  if (!c || press_of(event) != kPush) return;
  char shown[4];
  // The mask keeps the value within 0..65535, so no minus sign reaches the display.
  FpKey_FormatPause(ask(X().Macro_GetPauseTime) & 0xFFFF, shown);
  for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(c->me, i, shown[i]);
  Pnlmain_SetFpPnlBuf_rateInputTarget(c->me, 0);
  // Input status 0 marks the digits as displayed, not typed, so the first digit pressed replaces
  // the whole value.
  Pnlmain_SetFpPnlBuf_rateInputSts(c->me, 0);
  Pnlmain_SetFpPnlBuf_rateInputTC(c->me, 0);
  select_rel(node, "..@PAUSE");
}
FP_ACT(devAct_pnu_x_fp_macro_PauseTime_num) {
  const LgBlockConvData* c = conv_of(node);
  const int digit = digit_of(key);
  if (!c || digit < 0 || press_of(event) != kPush) return;
  start_typing(c->me);
  pushNumToBuf(c->me, char('0' + digit), 4, 3);
}
FP_ACT(devAct_pnu_x_fp_macro_PauseTime_Enter) {
  (void)key;
  const LgBlockConvData* c = conv_of(node);
  if (!c || press_of(event) != kPush) return;
  const FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(c->me);
  // Reads from the right, and blanks do not advance the scale: ' ', '1', '2', '5' gives 5 + 20 +
  // 100 = 125 with three places. Another character that is not a digit takes up a place but adds
  // nothing.
  int value = 0, places = 0, scale = 1;
  for (int i = 3; i >= 0; --i) {
    const char ch = b->digits[i];
    if (ch == 0 || ch == ' ') continue;
    if (ch >= '0' && ch <= '9') value += (ch - '0') * scale;
    scale *= 10;
    ++places;
  }
  // Counting places tells an empty entry, which leaves the pause time alone, from a typed 0, which
  // sets it. The pads return to EXPANSE either way.
  if (places > 0 && X().Macro_PauseSet_WkBuf) X().Macro_PauseSet_WkBuf(event, value);
  select_rel(node, "..@EXPANSE");
  clear_all_events();
}
FP_ACT(devAct_pnu_x_fp_macro_PauseTime_Exit) {
  (void)key;
  // Leaves without setting the pause time and, unlike Enter, keeps the all-events state.
  if (press_of(event) == kPush) select_rel(node, "..@EXPANSE");
}
#undef FP_ACT

namespace {
// MACRO TAKE from another module's key.
void macro_take_of_pad(LG_EV_MESSAGE*, int, InitStsXpt_t*) { call(X().Macro_Take); }
}  // namespace

// Actions are bound from the XPT_FPKEY_ACTIONS list, so a new handler must be listed there and
// have a matching NH_ id. The take link is set separately because its signature differs.
void XptFpKey_Bind() {
#define XPT_FPKEY_BIND(name) node_bindAction(NH_##name, name);
  XPT_FPKEY_ACTIONS(XPT_FPKEY_BIND)
#undef XPT_FPKEY_BIND
  X().devAct_pnu_x_fp_macro_take = macro_take_of_pad;
}

// Counts left over from one test would make the first push of the next one add to a selection
// instead of starting it.
void XptFpKey_ResetForTest() { memset(g_held, 0, sizeof g_held); }
