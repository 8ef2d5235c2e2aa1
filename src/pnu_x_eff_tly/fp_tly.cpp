/*
 * Draws the pages of the Vuroz Ode pad (keys, snapshots, effects, shot box, macros, transition
 * rate and wipe snapshots) into the LED and LCD records of a block's status area. Page functions
 * take a node, find its block, gather state from the setup, the effect image, the pad object or
 * the link tables, and then write lamps through led() and legends through link slots, where an
 * empty slot draws nothing. The shared state is two undo flags per block: a setter raises one, and
 * the next draw of the matching page flashes UNDO and clears it. The Clear and Refresh functions
 * start from a row index 0..11 instead of a node and work on the stored records of that row's
 * block.
 */
#include "pnu_x_eff_tly/fp_tly.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pmp_if/ky_config.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_xpt/xpt_fpact.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_initsts.h"
#include "setup/setup_me.h"

namespace {

// kBlocks sizes the flag arrays and kLastBlock bounds the index into them, so the two must stay
// one apart.
constexpr int kBlocks = 173, kLastBlock = 172;
// LED records: UNDO, DELETE, BANK, the 26 bank lamps, the 8 mode lamps.
constexpr int kLedUndo = 0, kLedDelete = 1, kLedBank = 2, kLedBank0 = 3, kBanks = 26, kLedMode0 = 29, kModes = 8;
// LCD records.
constexpr int kLcdEnter = 0, kLcdDot = 1, kLcdB0 = 2, kLcdBC = 14, kLcds = 15;

// Atomic because undo_lamp() must read and clear a flag in one step while a setter may be storing
// to it.
std::atomic<uint8_t> flagFlexKeyUndoFlash[kBlocks];
std::atomic<uint8_t> flagFlexWipeUndoFlash[kBlocks];
enum FlagAccess { kSetKey, kGetKey, kSetWipe, kGetWipe, kAccesses };
TlyOverCounter g_over[kAccesses];
// Indexed by FlagAccess, so the names must keep the order of that enum or a report would blame the
// wrong call.
constexpr const char* kAccessName[kAccesses] = {
    "Pnlstatus_SetFlag_FlexKeyUndoFlash", "Pnlstatus_GetFlag_FlexKeyUndoFlash", "Pnlstatus_SetFlag_FlexWipeUndoFlash",
    "Pnlstatus_GetFlag_FlexWipeUndoFlash"};

// A block outside 0..172 is counted and reported under the accessor's name. The setters then drop
// the value and the getters answer 0, so the arrays are not indexed out of range.
bool block_ok(FlagAccess a, int block) {
  if (block >= 0 && block <= kLastBlock) return true;
  TlyOver_Report(g_over[a], "%s : lg_block_num=%d Over", kAccessName[a], block);
  return false;
}

const EffTlyLinks& T() { return EffTly_Links(); }
const XptLinks& X() { return Xpt_Links(); }

// Gives null for a null area or an index outside the LED records, which lets led() skip the write
// without a test in its callers.
LgDevLedStatus_t* led_at(uint8_t* area, int i) {
  return area && i >= 0 && i < lgarea::FLEX_LED_N
             ? reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::FLEX_LED + static_cast<size_t>(i) * LG_REC_LED)
             : nullptr;
}
LgDevLcdStatus_t* lcd_at(uint8_t* area, int i) {
  return area && i >= 0 && i < kLcds
             ? reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::FLEX_LCD + static_cast<size_t>(i) * LG_REC_LCD)
             : nullptr;
}
// The new look goes to pnlSts_sendMsgLed together with the stored record, so a draw does not
// change the record by hand as the Clear functions do.
void led(uint8_t* area, int i, int level, int colour) {
  const PnlStsLedData d{0, static_cast<uint8_t>(level), static_cast<uint8_t>(colour)};
  if (LgDevLedStatus_t* r = led_at(area, i)) pnlSts_sendMsgLed(r, &d);
}
void unlit(uint8_t* area, int i) { led(area, i, effTly_OffLevel(), 1); }
// The one UNDO flash of a set flag, which is consumed.
void undo_lamp(uint8_t* area, std::atomic<uint8_t>& flag) {
  // The exchange reads and clears in a single atomic step. With a separate load and store, a
  // request raised between the two would be lost.
  if (flag.exchange(0) != 0)
    led(area, kLedUndo, 4, 2);
  else
    unlit(area, kLedUndo);
}

// ---- legends ----
void legend(uint8_t* area, int kind, int lcd, int number = 0, const char* text = nullptr, int filled = 0,
            int current = 0, int dim = 0) {
  if (!T().pnu_x_fp_LCD_DISP) return;
  // These forms take no pad state, so the block is passed as -1; pad_legend() is the variant that
  // passes a real block.
  const FpLegendArgs a{lcd, number, text, filled, current, dim, -1};
  T().pnu_x_fp_LCD_DISP(area, kind, &a);
}
// A legend whose look follows the pad's one-shot flash requests.
void pad_legend(uint8_t* area, int kind, int lcd, int block, int current = 0) {
  if (!T().pnu_x_fp_LCD_DISP) return;
  const FpLegendArgs a{lcd, 0, nullptr, 0, current, 0, block};
  T().pnu_x_fp_LCD_DISP(area, kind, &a);
}
void text_at(uint8_t* area, int position, const char* text, int lit = 0) {
  if (X().FP_LcdText) X().FP_LcdText(area, position, text, lit);
}
void bc_value(uint8_t* area, int block, int digits) {
  if (X().pnu_x_fp_LCD_DISP_BC_VALUE) X().pnu_x_fp_LCD_DISP_BC_VALUE(area, block, digits);
}
void digits(uint8_t* area) {
  for (int d = 0; d < 10; ++d) legend(area, FPL_TENKEY, kLcdB0 + d, d);
}
void display(FpDisplayKind kind, uint8_t* area, const FpDisplayArgs& a) {
  if (X().FP_Display[kind]) X().FP_Display[kind](area, &a);
}

// ---- mode lamps ----
bool macro_edit(int block) { return X().Macro_IsEditMode_VurozOde && X().Macro_IsEditMode_VurozOde(block) == 1; }
// The macro lamp is kept out of the first test so that edit mode wins over selection. On the macro
// page it gets colour 9 while editing and colour 2 otherwise; on another page, editing still
// lights it in colour 9 beside that page's own lamp.
void mode_lamps(int block, uint8_t* area, int index) {
  const bool edit = macro_edit(block);
  for (int m = 0; m < kModes; ++m) {
    if (m == index && m != FPM_MACRO)
      led(area, kLedMode0 + m, 2, 2);
    else if (m == FPM_MACRO && edit)
      led(area, kLedMode0 + m, 2, 9);
    else if (m == FPM_MACRO && index == FPM_MACRO)
      led(area, kLedMode0 + m, 2, 2);
    else
      unlit(area, kLedMode0 + m);
  }
}
void bank_lamps_unlit(uint8_t* area) {
  unlit(area, kLedBank);
  for (int b = 0; b < kBanks; ++b) unlit(area, kLedBank0 + b);
}

int block_of(const NODE_BODY* node) { return node_getLgBlockNum(node); }
// A block outside the conversion table gives null, so callers must test the result before reading
// the ME or sub flag.
const LgBlockConvData* conv_of(int block) {
  return block >= 0 && block < LG_BLOCK_MAX ? &LgBlockConvDataTbl[block] : nullptr;
}
void set_mode(FP_MtnMode* m, int mode) {
  if (m) FP_MtnMode_set(m, mode);
}

// ---- key page ----
constexpr int kKeyLcd[8] = {12, 9, 6, 3, 13, 10, 7, 4};
// The register LCDs fill the gaps left by kKeyLcd: the two tables together with B0, DOT and ENTER
// (2, 1, 0) use each of the 15 LCD records exactly once. A changed entry in either table would
// make two legends share one LCD.
constexpr int kRegLcd[4] = {14, 11, 8, 5};

// Common part of the key page and its delete variant. It leaves the DELETE lamp alone, so each
// caller sets that lamp afterwards.
void key_common(NODE_BODY* node, uint8_t* area) {
  const int block = block_of(node);
  const LgBlockConvData* c = conv_of(block);
  // Only MEs 0..5 have a key page; for other blocks nothing is drawn here.
  if (!c || c->me > 5) return;
  const int me = c->me;
  Pnlstatus_SetVurozOdeLed(block, area, FPM_KEY);
  const int set = pnlStup_GetMp2Assign(c) ? 1 : 0;
  const int current = GinitSts_GetCrntKey_TrKeyDel(me, set);
  // The number is used below as an index into keys and image elements, so a value outside 0..7
  // counts as no current key.
  const bool has_current = current >= 0 && current <= 7;
  for (int k = 0; k < 8; ++k) {
    const int barred = X().pnu_x_key_prohibit_check ? X().pnu_x_key_prohibit_check(me, k) : 0;
    legend(area, FPL_KEY, kKeyLcd[k], k + 1, nullptr, 0, has_current && k == current, barred == 1);
  }
  if (!has_current) return;
  // The key's transition type; a clip transition counts as none.
  const int side = effImg_SysTransValue(1, 0x04, me) == 1 ? effImg_MeValue(1, me, 0x9E, 0x00, current) : 0;
  // Each key has two neighbouring elements, one per side, and keys start at 32. Key index 3 on
  // side 1 reads element 2 * (32 + 3) + 1 = 71.
  int type = effImg_MeValue(1, me, 0x91, -1, 2 * (32 + current) + (side == 1 ? 1 : 0));
  // With type 0 none of the three type legends below is lit, since they test for 2, 4 and 32.
  if (type == 20) type = 0;
  legend(area, FPL_B0_MIX, kLcdB0, 0, nullptr, 0, type == 2);
  legend(area, FPL_DOT_WIPE, kLcdDot, 0, nullptr, 0, type == 4);
  legend(area, FPL_ENTER_DMEWIPE, kLcdEnter, 0, nullptr, 0, type == 32);
  const EffTlyLinks& t = T();
  const int cur_reg = t.K_SS_Region_getSSCurRegNo_Disp ? t.K_SS_Region_getSSCurRegNo_Disp(me, current) : 0;
  for (int r = 1; r <= 4; ++r) {
    const int filled = t.K_SS_Region_SSisFilled ? t.K_SS_Region_SSisFilled(me, current, r) : 0;
    const char* label = t.K_SS_Region_getSSLabel ? t.K_SS_Region_getSSLabel(me, current, r) : nullptr;
    legend(area, FPL_REGNAME_OR_NO, kRegLcd[r - 1], r, label, filled == 1, cur_reg == r);
  }
}

// ---- rate entry ----
// Rate bytes of element `element` of the ME's transition rates.
bool rate_bytes(int me, int element, uint8_t* b0, uint8_t* b1) {
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(1, me, 0x98, -1, element, &size);
  // The rate is in bytes 8 and 9, so a shorter element is refused. On failure the outputs are not
  // written; the caller must start them at a known value and test the result.
  if (!e || size < 10) return false;
  *b0 = e[8], *b1 = e[9];
  return true;
}

// ---- wipe snapshot pages ----
// The pattern number P of a register, or -1 for an empty one.
int register_pattern(const FpWipeSsBuf* b, int reg) {
  // `reg` is the slot, so register 10 is asked for as 0. A null buffer, a pattern with a digit
  // above 9 and pattern 0 all count as empty: 0x0123 gives 123, 0x0000 and 0x00A1 give -1.
  if (!b || b->present[reg] != 1) return -1;
  const int p = fp_PatternOfBcd(b->pattern[reg]);
  return p > 0 ? p : -1;
}
// Bitmap LCD image: level 2, colours by current, form 16 with the index.
void bitmap_lcd(uint8_t* area, int lcd, int index, bool current) {
  LgDevLcdStatus_t* r = lcd_at(area, lcd);
  if (!r) return;
  LgDevLcdStatus_t next{};
  next.form = 0;
  next.lamp = 2;
  next.color1 = static_cast<uint8_t>(current ? 1 : 2);
  next.color2 = static_cast<uint8_t>(current ? 6 : 9);
  next.disp.mode = 16;
  next.disp.value = static_cast<uint16_t>(index);
  pnlSts_sendMsgLcd(r, &next);
}
// The current wipe (kind 1) or DME wipe (kind 2) pattern of the command
// ME, -1 when unknown or not decimal.
int current_pattern(int command_me, int kind) {
  // Command MEs 0..11 are six MEs with two halves: 8 is ME 2, half 1. The half selects the
  // element, 0 or 2 for a wipe and 0 or 40 for a DME wipe.
  const int me = command_me % 6, half = command_me >= 6 ? 1 : 0;
  size_t size = 0;
  if (kind == 1) {
    const uint8_t* e = effImg_MeElement(1, me, 0x9B, 0, half * 2, &size);
    if (!e || size < 2) return -1;
    // The pattern is the last two bytes of the element, high byte first, so the offset is counted
    // from the end and needs at least two bytes.
    return fp_PatternOfBcd(static_cast<uint16_t>(e[size - 2] << 8 | e[size - 1]));
  }
  const uint8_t* e = effImg_MeElement(1, me, 0x9C, 0, half * 40, &size);
  if (!e || size < 2) return -1;
  return fp_DmeWipePattern(e[size - 2], e[size - 1]);
}

// Inverse of the split in current_pattern(): ME 2 with sub flag 1 gives 8. The result is -1 when
// the block has no ME 0..5, and callers must not pass that on as an index.
int command_me_of(int block) {
  const LgBlockConvData* c = conv_of(block);
  if (!c || c->me > 5) return -1;
  return c->me + (c->subFlag == 1 ? 6 : 0);
}

// Row index 0..11 to the status area of its block. Rows without a block (negative or 255) and
// blocks that are not detected give null, and `block` is then left unwritten.
uint8_t* row_area(int index, int* block) {
  if (index < 0 || index > 11) return nullptr;
  const int b = Lgblock_ConvMeToLgBlockNum_Flex(index);
  if (b < 0 || b == 255 || !Lgblock_IsDetectedBlock(b)) return nullptr;
  *block = b;
  return lgBlock_getBlockStatus(b);
}

}  // namespace

// ---- flags ------------------------------------------------------------------------------------
void Pnlstatus_SetFlag_FlexKeyUndoFlash(int block, int flag) {
  // The flag is kept as one byte, so only the low eight bits of `flag` count; undo_lamp() treats a
  // non-zero byte as a request.
  if (block_ok(kSetKey, block)) flagFlexKeyUndoFlash[block].store(static_cast<uint8_t>(flag));
}
// Reading leaves the flag set. It is cleared by the draw that shows the flash, by a setter storing
// 0 or by the test reset.
int Pnlstatus_GetFlag_FlexKeyUndoFlash(int block) {
  return block_ok(kGetKey, block) ? flagFlexKeyUndoFlash[block].load() : 0;
}
void Pnlstatus_SetFlag_FlexWipeUndoFlash(int block, int flag) {
  if (block_ok(kSetWipe, block)) flagFlexWipeUndoFlash[block].store(static_cast<uint8_t>(flag));
}
int Pnlstatus_GetFlag_FlexWipeUndoFlash(int block) {
  return block_ok(kGetWipe, block) ? flagFlexWipeUndoFlash[block].load() : 0;
}

// On the key page this consumes the key undo flag and leaves DELETE to the caller; on other pages
// it puts out both UNDO and DELETE. A page with its own use of those two lamps, such as the wipe
// snapshot registers, must therefore set its lamps itself.
void Pnlstatus_SetVurozOdeLed(int block, uint8_t* area, int index) {
  if (block < 0 || block > kLastBlock) return;
  mode_lamps(block, area, index);
  if (index == FPM_KEY) {
    undo_lamp(area, flagFlexKeyUndoFlash[block]);
  } else {
    unlit(area, kLedUndo);
    unlit(area, kLedDelete);
  }
  bank_lamps_unlit(area);
}

// ---- key page ---------------------------------------------------------------------------------
void devTly_pnu_x_fp_key(NODE_BODY* node, uint8_t* area, int) {
  key_common(node, area);
  unlit(area, kLedDelete);
}
void devTly_pnu_x_fp_key_del(NODE_BODY* node, uint8_t* area, int) {
  key_common(node, area);
  led(area, kLedDelete, 2, 2);
}

// ---- snapshot, master effect, shot box, macro ---------------------------------------------------
void devTly_pnu_x_fp_snapshot(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(block, 0);
  if (!pad) return;
  mode_lamps(block, area, FPM_SNAPSHOT);
  pnu_x_FP_SsVurozOde_update(block, pad, area);
  // The pad's global mode: snapshot (0).
  if (int32_t* g = FP_SsVurozOde_getGlblMode(pad)) FpStore(*g, 0);
}
// Changes the pad's mode and draws nothing, unlike shotbox() and macro_mode(), which also update
// the pad in the same call. A block without a snapshot pad is skipped.
static void ss_mode(NODE_BODY* node, int mode) {
  if (FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(block_of(node), 0)) set_mode(FP_SsVurozOde_getMtnMode(pad), mode);
}
void devTly_pnu_x_fp_snapshot_recall(NODE_BODY* node, uint8_t*, int) { ss_mode(node, 0); }
void devTly_pnu_x_fp_snapshot_store(NODE_BODY* node, uint8_t*, int) { ss_mode(node, 1); }
void devTly_pnu_x_fp_snapshot_undo(NODE_BODY* node, uint8_t*, int) { ss_mode(node, 2); }
void devTly_pnu_x_fp_snapshot_banksel(NODE_BODY* node, uint8_t*, int) { ss_mode(node, 5); }

// Copies the pad's state for the display slots. The mode is copied too, so set_mode() has to come
// before this call. The undo flash is only read here, not cleared; `pad` must not be null.
static FpDisplayArgs sb_args(int block, FP_SbVurozOde* pad) {
  FpDisplayArgs a{};
  a.block = block;
  a.region = static_cast<int>(FpLoad(pad->region));
  a.glblMode = FpLoad(pad->glblMode);
  a.bank = FP_BankSelector_getBank(&pad->bank);
  a.mtnMode = FP_MtnMode_get(FP_SbVurozOde_getMtnMode(pad));
  a.undoFlash = FpLoad(pad->undoFlash);
  return a;
}
void devTly_pnu_x_fp_effect(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  FP_SbVurozOde* pad = pnu_x_FP_EffVurozOde_getFP(block);
  if (!pad) return;
  mode_lamps(block, area, FPM_MASTER_EFFECT);
  display(FPD_MtnMode, area, sb_args(block, pad));
}
// Sets the mode and redraws the pad but does not write the mode lamps; devTly_pnu_x_fp_effect()
// does that without changing the mode.
void devTly_pnu_x_fp_effect_recall(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  FP_SbVurozOde* pad = pnu_x_FP_EffVurozOde_getFP(block);
  if (!pad) return;
  set_mode(FP_SbVurozOde_getMtnMode(pad), 0);
  pnu_x_FP_SbVurozOde_update(block, pad, area);
}
void devTly_pnu_x_fp_effect_banksel(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  FP_SbVurozOde* pad = pnu_x_FP_EffVurozOde_getFP(block);
  if (!pad) return;
  set_mode(FP_SbVurozOde_getMtnMode(pad), 5);
  // Taken after set_mode() so that the displays below see bank selection (5) and not the mode the
  // pad was in before.
  const FpDisplayArgs a = sb_args(block, pad);
  display(FPD_Bank, area, a);
  text_at(area, FPP_ENTER, "ENTER");
  text_at(area, FPP_DOT, "");
  display(FPD_Del, area, a);
  display(FPD_Undo, area, a);
  text_at(area, FPP_BA, "EXIT");
  text_at(area, FPP_BB, "CLEAR");
  bc_value(area, block, 1);
}
// The mode is set before the update, because the update is given only the pad and has to find the
// new mode there.
static void shotbox(NODE_BODY* node, uint8_t* area, int mode) {
  const int block = block_of(node);
  FP_SbVurozOde* pad = pnu_x_FP_SbVurozOde_getFP(block);
  if (!pad) return;
  set_mode(FP_SbVurozOde_getMtnMode(pad), mode);
  mode_lamps(block, area, FPM_SHOTBOX);
  pnu_x_FP_SbVurozOde_update(block, pad, area);
}
void devTly_pnu_x_fp_shotbox_recall(NODE_BODY* node, uint8_t* area, int) { shotbox(node, area, 0); }
void devTly_pnu_x_fp_shotbox_banksel(NODE_BODY* node, uint8_t* area, int) { shotbox(node, area, 5); }

void devTly_pnu_x_fp_macro(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  // The pad is looked up only to learn whether the block has one; without it the mode lamps keep
  // their state.
  if (!pnu_x_FP_MacroVurozOde_getFP(block)) return;
  mode_lamps(block, area, FPM_MACRO);
}
static void macro_mode(NODE_BODY* node, uint8_t* area, int mode) {
  const int block = block_of(node);
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(block);
  if (!pad) return;
  set_mode(FP_MacroVurozOde_getMtnMode(pad), mode);
  pnu_x_FP_MacroVurozOde_update(block, pad, area);
}
void devTly_pnu_x_fp_macro_recall(NODE_BODY* node, uint8_t* area, int) { macro_mode(node, area, 0); }
void devTly_pnu_x_fp_macro_banksel(NODE_BODY* node, uint8_t* area, int) { macro_mode(node, area, 5); }
void devTly_pnu_x_fp_macro_Store(NODE_BODY* node, uint8_t* area, int) { macro_mode(node, area, 1); }
void devTly_pnu_x_fp_macro_Delete(NODE_BODY* node, uint8_t* area, int) { macro_mode(node, area, 2); }

void devTly_pnu_x_fp_macro_PauseTime(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(block);
  if (!pad) return;
  set_mode(FP_MacroVurozOde_getMtnMode(pad), 4);
  unlit(area, kLedUndo);
  unlit(area, kLedDelete);
  unlit(area, kLedBank);
  // Lamps of the banks the pad has; the others are not written.
  const int current = FP_BankSelector_getBank(&pad->bank);
  for (int b = 0; b < kBanks; ++b) {
    // An address number of 0 marks a lamp that the pad does not have, and writing it would address
    // no real button.
    if (!led_at(area, kLedBank0 + b) || led_at(area, kLedBank0 + b)->addr.number == 0) continue;
    if (b == current)
      led(area, kLedBank0 + b, 2, 2);
    else
      unlit(area, kLedBank0 + b);
  }
  digits(area);
  if (T().pnu_x_FP_MacroDisplay_display) T().pnu_x_FP_MacroDisplay_display(block, area);
  text_at(area, FPP_BA, "EXIT");
  text_at(area, FPP_BB, "CLEAR");
  // Three digits are shown for the pause time, against one on the bank selection page.
  bc_value(area, block, 3);
}

// Draws the event edit page without changing the pad's mode, unlike the pause-time page. No bank
// is selected here, so the lamps of the mapped banks are all put out.
void devTly_pnu_x_fp_macro_Expanse(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(block);
  if (!pad) return;
  unlit(area, kLedUndo);
  unlit(area, kLedDelete);
  unlit(area, kLedBank);
  for (int b = 0; b < kBanks; ++b)
    if (led_at(area, kLedBank0 + b) && led_at(area, kLedBank0 + b)->addr.number != 0) unlit(area, kLedBank0 + b);
  pad_legend(area, FPL_PREV, kLcdDot, block);
  pad_legend(area, FPL_NEXT, kLcdEnter, block);
  const int pause = T().MacroCurrentEventSts_PAUSE ? T().MacroCurrentEventSts_PAUSE() : 0;
  // The edit keys B0..B8.
  static constexpr int kEditKeys[] = {FPL_BLANK, FPL_INSERT, FPL_MODIFY, FPL_DELETE,     FPL_PAUSE,
                                      FPL_BLANK, FPL_ALL,    FPL_BLANK,  FPL_AUTO_INSERT};
  // The table index is the digit, so PAUSE at index 4 goes to LCD 2 + 4 = 6. Unused keys are drawn
  // as FPL_BLANK and not skipped, which replaces the digit a former page left there. Digit 9 is
  // not in the table; it gets the STORE legend next.
  for (int d = 0; d < 9; ++d) pad_legend(area, kEditKeys[d], kLcdB0 + d, block, kEditKeys[d] == FPL_PAUSE && pause == 1);
  legend(area, FPL_STORE, kLcdB0 + 9, FpLoad(pad->editReg));
  text_at(area, FPP_BA, "EXIT");
  text_at(area, FPP_BB, "");
  // Both counts start at 0, so an empty slot shows "EVENT|0/0".
  int cur = 0, total = 0;
  if (XptTly_Links().MacroGetEventCount) XptTly_Links().MacroGetEventCount(&cur, &total);
  char text[24];
  snprintf(text, sizeof text, "EVENT|%d/%d", cur, total);
  // This form carries the current event in `number` and the total in `filled`, besides the
  // finished text.
  legend(area, FPL_EVENT, kLcdBC, cur, text, total);
}

// ---- rate entry ---------------------------------------------------------------------------------
void pnu_x_fpCreateRateDisp(char* out, const char c[4], int tc) {
  // Null, blank and '0' all count as zero. Leading zeros become blanks, except that with `tc` only
  // the first position may be blank: {0,'1','5','0'} gives " 150", and "0012" with `tc` gives "
  // 0:12". `out` needs 6 bytes with `tc` (four digits, colon, terminator) and 5 without.
  int n = 0;
  bool leading = true;
  for (int i = 0; i < 4; ++i) {
    const char ch = c[i];
    const bool zero = ch == 0 || ch == ' ' || ch == '0';
    if (leading && zero)
      out[n++] = tc && i > 0 ? '0' : ' ';
    else
      leading = false, out[n++] = zero ? '0' : ch;
    if (tc && i == 1) out[n++] = ':';
  }
  // Still leading means that no digit was non-zero. The last place is forced to '0' so that zero
  // reads "   0" and not as an empty field.
  if (leading) out[n - 1] = '0';
  out[n] = 0;
}

void devTly_pnu_x_fpDispTrans(NODE_BODY* node, uint8_t* area, int) {
  const int block = block_of(node);
  if (block < 0 || block > kLastBlock) return;
  const LgBlockConvData* c = conv_of(block);
  if (!c) return;
  // When the check answers 0, the node is moved to the wipe snapshot recall path and nothing is
  // drawn here, since the rate page no longer applies.
  if (pnu_x_fp_wss_checkMeEnbale(static_cast<int>(c->block)) == 0) {
    node_setAllByAbsPath(block, "@PNU_X_ME_FLEX@WIPE_SS@RECALL");
    return;
  }
  if (c->me > 5) return;
  const int me = c->me, half = c->subFlag == 1 ? 1 : 0;
  const FpPnlBuf_t* rec = Pnlmain_GetFpPnlBuf(me + 6 * half);
  // Bit 0x04 means an entry is in progress, so the typed digits are shown in place of the stored
  // rate. Bit 0x08 selects the seconds and frames form.
  const bool active = rec->flags & 0x04, tc = rec->flags & 0x08;
  Pnlstatus_SetVurozOdeLed(block, area, FPM_TRANS_RATE);
  digits(area);
  text_at(area, FPP_DOT, "");
  text_at(area, FPP_ENTER, "ENTER");
  text_at(area, FPP_BA, "TC", tc ? 1 : 0);
  text_at(area, FPP_BB, "CLEAR");
  char text[8] = {};
  char four[4] = {0, 0, 0, 0};
  if (active) {
    memcpy(four, rec->digits, 4);
    pnu_x_fpCreateRateDisp(text, four, tc);
  } else {
    // The record's target is written by "Panel Main": only a background
    // (0) or key (32..39) target reads an element of the rate table.
    const int f = rec->target;
    // If no valid rate is found, `text` stays empty and BC is drawn blank, so an old number does
    // not stay on display.
    uint8_t b0 = 0, b1 = 0;
    // Each target has three elements and the second half starts 192 further on. Half 1, target 33
    // and rate kind 1 read element 192 + 99 + 1 = 292.
    if ((f == 0 || (f >= 32 && f <= 39)) &&
        rate_bytes(me, half * 192 + f * 3 + (FpPnlBuf_rateKind(rec) == 1 ? 1 : 0), &b0, &b1)) {
      // Three BCD digits: hundreds in the low nibble of the first byte, tens and units in the
      // second. 0x01 0x50 is 150 frames. A nibble above 9 leaves the field blank.
      const int h = b0 & 0x0F, t = b1 >> 4, u = b1 & 0x0F;
      if (h <= 9 && t <= 9 && u <= 9) {
        const int frames = h * 100 + t * 10 + u, fps = tra_FramesPerSecond();
        if (tc && fps > 0) {
          // Splits frames into seconds and frames: 150 frames at 30 per second are 5 s and 0
          // frames, shown as " 5:00". The test for fps > 0 guards this division.
          const int s = frames / fps, fr = frames % fps;
          const char v[4] = {char('0' + (s / 10) % 10), char('0' + s % 10), char('0' + fr / 10 % 10), char('0' + fr % 10)};
          memcpy(four, v, 4);
        } else {
          const char v[4] = {0, char('0' + h), char('0' + t), char('0' + u)};
          memcpy(four, v, 4);
        }
        pnu_x_fpCreateRateDisp(text, four, tc);
      }
    }
  }
  legend(area, FPL_OUTPUT, kLcdBC, 0, text);
}

// ---- wipe snapshot pages ------------------------------------------------------------------------
int fp_PatternOfBcd(uint16_t bcd) {
  // Reads the nibbles from thousands to units: 0x0123 runs through 0, 1, 12 and 123. A nibble
  // above 9 ends the conversion with -1, while 0x0000 is a valid 0.
  int v = 0;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int d = (bcd >> shift) & 0x0F;
    if (d > 9) return -1;
    v = v * 10 + d;
  }
  return v;
}

// Reorders the nibbles into plain BCD and lets fp_PatternOfBcd() do the check: bytes 0x21 and 0x43
// become 0x1234 and give 1234, or -1 if a digit is above 9.
int fp_DmeWipePattern(uint8_t a, uint8_t b) {
  // Nibble-swapped: thousands low / hundreds high, tens low / units high.
  return fp_PatternOfBcd(static_cast<uint16_t>((a & 0x0F) << 12 | (a >> 4) << 8 | (b & 0x0F) << 4 | (b >> 4)));
}

// Shared by the wipe (kind 1) and DME wipe pages. It writes UNDO and DELETE itself because UNDO
// follows the wipe flag here, and Pnlstatus_SetVurozOdeLed() would put both out on these pages.
void devTly_pnu_x_fp_WipeSnapShot_COM(NODE_BODY* node, uint8_t* area, int kind) {
  const int block = block_of(node);
  if (block < 0 || block > kLastBlock) return;
  mode_lamps(block, area, kind == 1 ? FPM_WIPE_SS : FPM_DME_WIPE_SS);
  undo_lamp(area, flagFlexWipeUndoFlash[block]);
  const char* name = node_getName(node);
  // The same function serves the DELETE node, which is told apart only by its name, so renaming
  // that node would leave the lamp dark.
  if (name && strcmp(name, "DELETE") == 0)
    led(area, kLedDelete, 2, 2);
  else
    unlit(area, kLedDelete);
  bank_lamps_unlit(area);

  const int cme = command_me_of(block);
  const EffTlyLinks& t = T();
  const FpWipeSsBuf* b = nullptr;
  if (cme >= 0) b = kind == 1 ? (t.Zvkxcmd_GetFpWipessBuf ? t.Zvkxcmd_GetFpWipessBuf(cme) : nullptr)
                              : (t.Zvkxcmd_GetFpDmeWssBuf ? t.Zvkxcmd_GetFpDmeWssBuf(cme) : nullptr);
  // A current index past the ten registers names none.
  const int cur = b && b->current <= 10 ? b->current : -1;
  size_t size = 0;
  const uint8_t* show_label = tlyStup_Item(0x902E, &size);
  const bool labels = show_label && size > 0 && show_label[0] != 0;
  for (int d = 0; d < 10; ++d) {
    // Digit d shows register d (1..9), digit 0 register 10 (slot 0).
    const int n = d == 0 ? 10 : d;
    // Register 10 may be reported as 0 or as 10, and digit 0 accepts both.
    const bool current = cur == d || (d == 0 && cur == 10);
    // A null buffer gives -1 for each digit and takes the empty branch, so the label branch below
    // can read `b` without a test.
    const int p = register_pattern(b, d);
    const int lcd = kLcdB0 + d;
    if (p < 0) {
      legend(area, FPL_REGNO, lcd, n, nullptr, 0, 0);
    } else if (labels) {
      // One byte longer than the stored label, which may fill all eight characters and then has no
      // terminator of its own.
      char label[9] = {};
      memcpy(label, b->label[d], 8);
      bool blank = true;
      for (char ch : label) blank = blank && (ch == 0 || ch == ' ');
      // A label of only blanks or nulls falls back to the register number, as otherwise a filled
      // register would look like an empty key.
      if (!blank)
        legend(area, FPL_REGNAME, lcd, n, label, 1, current);
      else
        legend(area, FPL_REGNO, lcd, n, nullptr, 1, current);
    } else if (kind == 1) {
      bitmap_lcd(area, lcd, p, current);
    } else {
      const int i = KyLcdGetBitmapIndex(cme, p);
      if ((i >= 1900 && i <= 1999) || (i >= 2900 && i <= 2999)) {
        // Maps the two index ranges onto label registers 100..199 and 200..299: 1905 gives 105 and
        // 2905 gives 205.
        const int reg = i >= 2900 ? i - 2700 : i - 1800;
        const char* l = t.TLKF_QdeGetPtnLabel ? t.TLKF_QdeGetPtnLabel(reg) : nullptr;
        legend(area, FPL_REGNAME, lcd, reg, l ? l : "        ", 1, current);
      } else if (i >= 3900 && i <= 3999) {
        legend(area, FPL_REGNO, lcd, p - 3600, nullptr, 1, current);
      } else {
        bitmap_lcd(area, lcd, i, current);
      }
    }
  }
  legend(area, FPL_DOT_PTNNO, kLcdDot);
  text_at(area, FPP_ENTER, "");
  text_at(area, FPP_BA, "");
  text_at(area, FPP_BB, "");
  char text[12] = {};
  // Without a command ME there is no image element to read, so the pattern stays -1 and only the
  // heading is drawn.
  const int p = cme >= 0 ? current_pattern(cme, kind) : -1;
  // A pattern the switcher reported with a digit above 9 shows blank.
  if (p >= 0) snprintf(text, sizeof text, "%d", p);
  legend(area, FPL_BC_CRNTPTN, kLcdBC, p, text);
}
void devTly_pnu_x_fp_WipeSnapShot(NODE_BODY* node, uint8_t* area, int) { devTly_pnu_x_fp_WipeSnapShot_COM(node, area, 1); }
void devTly_pnu_x_fp_DME_WipeSnapShot(NODE_BODY* node, uint8_t* area, int) {
  devTly_pnu_x_fp_WipeSnapShot_COM(node, area, 2);
}

// Number entry for a pattern, three digits for a wipe and four for a DME wipe. UNDO is put out
// here without consuming the wipe undo flag, so a pending flash still waits for the register page.
void devTly_pnu_x_fp_WipeSnapShotPtnNo_COM(NODE_BODY* node, uint8_t* area, int kind) {
  const int block = block_of(node);
  if (block < 0 || block > kLastBlock) return;
  Pnlstatus_SetVurozOdeLed(block, area, kind == 1 ? FPM_WIPE_SS : FPM_DME_WIPE_SS);
  digits(area);
  text_at(area, FPP_DOT, "");
  text_at(area, FPP_ENTER, "ENTER");
  text_at(area, FPP_BA, "EXIT");
  text_at(area, FPP_BB, "CLEAR");
  bc_value(area, block, kind == 1 ? 3 : 4);
}
void devTly_pnu_x_fp_WS_PtnNo(NODE_BODY* node, uint8_t* area, int) { devTly_pnu_x_fp_WipeSnapShotPtnNo_COM(node, area, 1); }
void devTly_pnu_x_fp_DWS_PtnNo(NODE_BODY* node, uint8_t* area, int) { devTly_pnu_x_fp_WipeSnapShotPtnNo_COM(node, area, 2); }

// ---- Clear and Refresh ----------------------------------------------------------------------------
void devTly_pnu_x_ME_FLEX_modeSelect_LgBlock_Status_Clear(int index) {
  int block = 0;
  uint8_t* area = row_area(index, &block);
  if (!area) return;
  // Changes the stored record and sends that same record, so the status area and the panel agree
  // afterwards.
  for (int m = 0; m < kModes; ++m) {
    LgDevLedStatus_t* r = led_at(area, kLedMode0 + m);
    r->lamp = static_cast<uint8_t>(effTly_OffLevel());
    r->color = 1;
    pnlStatus_sendMess(r);
  }
}

// Sends `level` to buttons whose assignment code is above 36. They are addressed through a
// temporary record, so the stored status area does not change.
void devTly_pnu_x_ME_FLEX_NoAssien_Status_Clear(int index, int level) {
  int block = 0;
  uint8_t* area = row_area(index, &block);
  if (!area) return;
  // The device word of the first mapped mode lamp, else bank lamp.
  const LgDevLedStatus_t* mapped = nullptr;
  for (int i = kLedMode0; i < kLedMode0 + kModes && !mapped; ++i)
    if (led_at(area, i)->addr.number != 0) mapped = led_at(area, i);
  for (int i = kLedBank0; i < kLedBank0 + kBanks && !mapped; ++i)
    if (led_at(area, i)->addr.number != 0) mapped = led_at(area, i);
  // The device part of the address is borrowed from a mapped lamp; if the row has none, there is
  // nothing to address the buttons with.
  if (!mapped) return;
  size_t size = 0;
  const uint8_t* assign = tlyStup_Item(0x9086, &size);
  if (!assign) return;
  // Both halves of an ME are visited whichever one was asked for: index 8 gives row 2 and handles
  // table rows 2 and 8.
  const int row = index >= 6 ? index - 6 : index;
  for (int h : {row, row + 6}) {
    for (int j = 0; j < 14; ++j) {
      // A table row is 448 bytes with 16 per button, and the code is the little-endian word at
      // offset 8. Row 8, button 3 starts at 3584 + 48 = 3632, so its code is in bytes 3640 and
      // 3641, and the button is sent as number 4. Entries that would run past the end of the item
      // are not read.
      const size_t at = 448 * static_cast<size_t>(h) + 16 * static_cast<size_t>(j);
      if (at + 10 > size) break;
      const int code = assign[at + 8] | assign[at + 9] << 8;
      if (code <= 36) continue;
      LgDevLedStatus_t r{};
      r.addr = mapped->addr;
      r.addr.number = static_cast<uint8_t>(j + 1);
      r.status = 0;
      r.lamp = static_cast<uint8_t>(level);
      r.color = 1;
      pnlStatus_sendMess(&r);
    }
  }
}

// Blanks the whole row in steps: LEDs 0..28 here, then the LCDs, then the mode lamps from 29 on,
// and last the buttons above code 36. The two helpers look the row up again from `index`.
void devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear(int index) {
  int block = 0;
  uint8_t* area = row_area(index, &block);
  if (!area) return;
  const int off = effTly_OffLevel();
  for (int i = 0; i < kLedMode0; ++i) {
    LgDevLedStatus_t* r = led_at(area, i);
    r->lamp = static_cast<uint8_t>(off);
    r->color = 1;
    pnlStatus_sendMess(r);
  }
  for (int i = 0; i < kLcds; ++i) {
    LgDevLcdStatus_t* r = lcd_at(area, i);
    // An LCD is blanked by both its lamp level and an empty first line, so no old text is left in
    // the stored record.
    r->lamp = 0;
    r->disp.line[0].text[0] = 0;
    pnlStatus_sendMess(r);
  }
  devTly_pnu_x_ME_FLEX_modeSelect_LgBlock_Status_Clear(index);
  devTly_pnu_x_ME_FLEX_NoAssien_Status_Clear(index, off);
}

void devTly_pnu_x_ME_FLEX_LgBlock_Status_Refresh(int index) {
  int block = 0;
  uint8_t* area = row_area(index, &block);
  if (!area) return;
  // Only the stored levels are changed in these loops and nothing is sent; the pages drawn next
  // bring the lamps and LCDs up to date. The buttons above code 36 are outside these records, so
  // they are sent at once below.
  for (int i = 0; i < lgarea::FLEX_LED_N; ++i) led_at(area, i)->lamp = 4;
  // LCDs get the LCD marker level so that a first draw at any level is sent.
  for (int i = 0; i < kLcds; ++i) {
    LgDevLcdStatus_t* r = lcd_at(area, i);
    r->lamp = 9;
    r->disp.line[0].attr_a = 0;
  }
  devTly_pnu_x_ME_FLEX_NoAssien_Status_Clear(index, effTly_OffLevel());
}

// Clears the undo flags and the range report counters, which is the state kept here. The link
// tables are left as they are and have their own reset.
void FpTly_ResetForTest() {
  for (auto& f : flagFlexKeyUndoFlash) f.store(0);
  for (auto& f : flagFlexWipeUndoFlash) f.store(0);
  for (auto& c : g_over) c.count.store(0);
}
