/*
 * Draws a pad's lamps and LCD buttons from a small view of its state: bank, region, global mode
 * and motion mode. Except for UNDO, an FP_Display_ entry builds a display object on the stack,
 * binds it to records in the block's status area and draws it; init clears the records, so binding
 * must come after it. Lamps go out through Send, buttons through the pnu_x_fp_LCD_DISP_ functions.
 * Only the UNDO lamp keeps state between calls, one entry per block under a lock, because its
 * flash is sent on a change and not on each draw.
 */
#include "pnu_x_tky/tky_fpdisp.h"

#include <cstring>
#include <mutex>

#include "lgblock/lgblock_status.h"
#include "macro/macro_attach.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_tky/tky_fplcd.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "setup/setup_master.h"
#include "snapshot/ss_rgntbl.h"

namespace {
constexpr int kBlocks = 173;
constexpr int kMacroRegion = 55;
constexpr int kLastBank = 25;
constexpr size_t kPanelGlow = 55668;
constexpr size_t kRegNameDisplay = 10056;  // engineering: pads show register names (1)
constexpr int kRewindEvent = 12;
// Lamp positions in the block's LED records; bank lamps follow on from 3, so bank 25 is lamp 28.
enum : int { LED_UNDO = 0, LED_DELETE = 1, LED_BANK_ENTRY = 2, LED_BANK0 = 3 };
// Motion values of the pad view, numbered differently from NU_MTN_*: 2 is delete here but
// NU_MTN_NORMAL there.
enum : int { MTN_RECALL = 0, MTN_DELETE = 2, MTN_PAUSE = 4, MTN_ENTRY = 5 };

// Without an engineering buffer each setting reads as 0: unlit lamps stay at level 0 and registers
// show numbers.
uint8_t Eng(size_t at) { return SetupMasterEngBuf ? SetupMasterEngBuf[at] : 0; }

struct LedValue {
  uint32_t mode;
  uint8_t level, colour;
};
constexpr LedValue kLit{0, 2, 2};
constexpr LedValue kFlash{0, 4, 2};
// A function, not a constant, because the glow setting is read again for each lamp sent; unlit
// lamps get level 1 when it is nonzero, else 0.
LedValue Unlit() { return {0, static_cast<uint8_t>(Eng(kPanelGlow) ? 1 : 0), 1}; }
void Send(LgDevLedStatus_t* led, const LedValue& v) {
  if (!led) return;
  const PnlStsLedData d{v.mode, v.level, v.colour};
  pnlSts_sendMsgLed(led, &d);
}
LgDevLedStatus_t* Led(uint8_t* status, int i) {
  // Index i is not range checked; callers pass the LED_ constants or LED_BANK0 plus a bank below
  // FP_BANK_LEDS.
  return status ? reinterpret_cast<LgDevLedStatus_t*>(status + lgarea::FLEX_LED + size_t(i) * LG_REC_LED) : nullptr;
}
LgDevLcdStatus_t* RegLcd(LgDevLcdStatus_t* first, int i) {
  // Steps by LG_REC_LCD bytes, the spacing FP_LcdRecord uses, and not by the structure's size.
  return first ? reinterpret_cast<LgDevLcdStatus_t*>(reinterpret_cast<uint8_t*>(first) + size_t(i) * LG_REC_LCD)
               : nullptr;
}
void BankLamps(LgDevLedStatus_t* const* leds, int bank) {
  // All lamps are sent, so the lamp of the bank left behind goes out; a bank outside 0..25 lights
  // none.
  for (int b = 0; b < FP_BANK_LEDS; ++b) Send(leds[b], b == bank ? kLit : Unlit());
}
void Digits(LgDevLcdStatus_t* first) {
  for (int i = 0; i < 10; ++i) pnu_x_fp_LCD_DISP_TENKEY(RegLcd(first, i), i);
}
// Register of key i in a bank (-1 none); bank 25 holds only its first.
int RegOf(int bank, int i) {
  // Bank 3, key 4 asks for index 34. In the last bank key 0 asks for index 250 and the other nine
  // keys are blank.
  if (bank == kLastBank && i > 0) return -1;
  return VurozOde_Reg_getNo(bank * 10 + i);
}
bool ShowNames() { return Eng(kRegNameDisplay) == 1; }
NU_GlblMode ModeOf(const FP_PadView* p) { return NU_GlblMode{p->glblMode, 1}; }

// Per block: the drawing state the pads' refresh passes keep.
struct BlockState {
  // The lamp pointer in undo doubles as the mark of a first binding; undoFlash is the last
  // request, kept to spot changes.
  FP_UndoDisplay undo;
  int undoFlash;
};
BlockState g_blocks[kBlocks];
std::mutex g_blockLock;
bool BlockOk(int block) { return block >= 0 && block < kBlocks; }
FP_PadView ViewOf(const FpDisplayArgs* a) { return FP_PadView{a->bank, a->region, a->glblMode, a->mtnMode}; }
}  // namespace

// ---- set-up and binding -----------------------------------------------------------------------------

void pnu_x_FP_BankDisplay_init(FP_BankDisplay* d, const FP_PadView* pad) {
  // Clears all lamp pointers and the register record, so a draw before binding sends nothing.
  if (d) *d = FP_BankDisplay{pad, {}, nullptr};
}
void pnu_x_FP_MacroBankDisplay_init(FP_MacroBankDisplay* d, const FP_PadView* pad) {
  if (d) *d = FP_MacroBankDisplay{pad, {}, nullptr};
}
void FP_CurrentDisplay_init(FP_CurrentDisplay* d, const FP_PadView* pad) {
  if (d) d->pad = pad;
}
void FP_MacroCurrentDisplay_init(FP_MacroCurrentDisplay* d, const FP_PadView* pad) {
  if (d) d->pad = pad;
}
void FP_DelDisplay_init(FP_DelDisplay* d, const FP_PadView* pad) {
  if (d) *d = FP_DelDisplay{nullptr, pad};
}
void FP_MtnModeDisplay_init(FP_MtnModeDisplay* d, const FP_PadView* pad) {
  if (d) *d = FP_MtnModeDisplay{pad, nullptr};
}
void FP_RewindDisplay_init(FP_RewindDisplay* d, const FP_PadView* pad) {
  if (d) *d = FP_RewindDisplay{nullptr, pad};
}
void FP_RunDisplay_init(FP_RunDisplay* d, const NU_RgnSelector* selector, const FP_PadView* pad) {
  if (d) *d = FP_RunDisplay{nullptr, selector, pad};
}
void FP_UndoDisplay_init(FP_UndoDisplay* d) {
  // Forgetting the lamp makes the next binding count as the first, which sends it unlit again.
  if (d) d->led = nullptr;
}
void FP_MacroDisplay_init(FP_MacroDisplay* d, const void* reference, const FP_PadView* pad) {
  if (d) *d = FP_MacroDisplay{nullptr, nullptr, pad, reference};
}

void pnu_x_FP_BankDisplay_setLgBlockStatus(FP_BankDisplay* d, uint8_t* status) {
  if (!d) return;
  // A null status gives null records, which unbinds the object.
  for (int b = 0; b < FP_BANK_LEDS; ++b) d->bankLeds[b] = Led(status, LED_BANK0 + b);
  d->firstReg = FP_LcdRecord(status, FPR_B0);
}
void pnu_x_FP_MacroBankDisplay_setLgBlockStatus(FP_MacroBankDisplay* d, uint8_t* status) {
  if (!d) return;
  for (int b = 0; b < FP_BANK_LEDS; ++b) d->bankLeds[b] = Led(status, LED_BANK0 + b);
  d->firstReg = FP_LcdRecord(status, FPR_B0);
}
void FP_DelDisplay_setLgBlockStatus(FP_DelDisplay* d, uint8_t* status) {
  if (d) d->led = Led(status, LED_DELETE);
}
void pnu_x_FP_MtnModeDisplay_setLgBlockStatus(FP_MtnModeDisplay* d, uint8_t* status) {
  if (d) d->led = Led(status, LED_BANK_ENTRY);
}
void pnu_x_FP_RewindDisplay_setLgBlockStatus(FP_RewindDisplay* d, uint8_t* status) {
  if (d) d->dot = FP_LcdRecord(status, FPR_DOT);
}
void pnu_x_FP_RunDisplay_setLgBlockStatus(FP_RunDisplay* d, uint8_t* status) {
  if (d) d->enter = FP_LcdRecord(status, FPR_ENTER);
}
void pnu_x_FP_MacroDisplay_setLgBlockStatus(FP_MacroDisplay* d, uint8_t* status) {
  if (!d) return;
  d->enter = FP_LcdRecord(status, FPR_ENTER);
  d->dot = FP_LcdRecord(status, FPR_DOT);
}
void FP_UndoDisplay_setLgBlockStatus(FP_UndoDisplay* d, LgDevLedStatus_t* led) {
  if (!d) return;
  // Later bindings only swap the pointer, so a flash that is running is not put out.
  const bool first = d->led == nullptr;
  d->led = led;
  if (first) Send(led, Unlit());
}

// ---- displays ------------------------------------------------------------------------------------------

void pnu_x_FP_BankDisplay_display(FP_BankDisplay* d) {
  if (!d || !d->pad) return;
  const FP_PadView& p = *d->pad;
  BankLamps(d->bankLeds, p.bank);
  if (p.mtnMode == MTN_ENTRY) {
    Digits(d->firstReg);
    return;
  }
  // In macro mode the register buttons are left alone here; pnu_x_FP_MacroBankDisplay_display
  // draws them.
  if (p.glblMode == NU_GLBL_MACRO || !d->firstReg) return;
  const NU_GlblMode mode = ModeOf(&p);
  const TkyLinks& k = Tky_Links();
  // Without the link the current register is -1, which matches no button because -1 keys are
  // blanked first.
  const int current = k.SS_Region_getCurRegNo ? k.SS_Region_getCurRegNo(p.region, &mode) : -1;
  for (int i = 0; i < 10; ++i) {
    LgDevLcdStatus_t* rec = RegLcd(d->firstReg, i);
    const int reg = RegOf(p.bank, i);
    if (reg == -1) {
      pnu_x_fp_LCD_DISP_BLANK(rec);
      continue;
    }
    // Without the link every register counts as empty and shows its number in the empty look.
    if (!k.SS_Region_isFilled || !k.SS_Region_isFilled(p.region, reg, &mode)) {
      pnu_x_fp_LCD_DISP_REGNO(rec, reg, 0, 0, 0);
      continue;
    }
    // Labels are fetched only when names are to be shown; an empty one falls back to the number.
    const char* label = ShowNames() ? SS_Region_getLabel(p.region, reg, &mode) : nullptr;
    if (label && label[0])
      pnu_x_fp_LCD_DISP_REGNAME(rec, label, reg == current, 0);
    else
      pnu_x_fp_LCD_DISP_REGNO(rec, reg, 1, reg == current, 0);
  }
}

void pnu_x_FP_MacroBankDisplay_display(FP_MacroBankDisplay* d) {
  if (!d || !d->pad) return;
  BankLamps(d->bankLeds, d->pad->bank);
  if (d->pad->mtnMode == MTN_ENTRY)
    Digits(d->firstReg);
  else
    pnu_x_FP_MacroBankDisplay_displayRegs(d);
}

void pnu_x_FP_MacroBankDisplay_displayRegs(FP_MacroBankDisplay* d) {
  if (!d || !d->pad || !d->firstReg) return;
  // Labels are read as macro registers whatever global mode the pad view carries.
  NU_GlblMode mode{NU_GLBL_MACRO, 1};
  for (int i = 0; i < 10; ++i) {
    LgDevLcdStatus_t* rec = RegLcd(d->firstReg, i);
    const int reg = RegOf(d->pad->bank, i);
    if (reg == -1) {
      pnu_x_fp_LCD_DISP_BLANK(rec);
      continue;
    }
    // Status 1 to 4 means filled: 1 current, 2 current and flashing, 3 neither, 4 flashing.
    // Anything else draws the empty look.
    const int status = Macro_Register_Status(reg);
    if (status < 1 || status > 4) {
      pnu_x_fp_LCD_DISP_REGNO(rec, reg, 0, 0, 0);
      continue;
    }
    const bool current = status == 1 || status == 2;
    const bool flash = status == 2 || status == 4;
    const char* label = ShowNames() ? SS_Region_getLabel(kMacroRegion, reg, &mode) : nullptr;
    if (label && label[0])
      pnu_x_fp_LCD_DISP_REGNAME(rec, label, current, flash);
    else
      pnu_x_fp_LCD_DISP_REGNO(rec, reg, 1, current, flash);
  }
}

void FP_DelDisplay_display(const FP_MtnModeDisplay* mtn, FP_DelDisplay* d) {
  if (!d || !mtn || !mtn->pad) return;
  Send(d->led, mtn->pad->mtnMode == MTN_DELETE ? kLit : Unlit());
}
void FP_MacroDelDisplay_display(FP_DelDisplay* d, int mode) {
  // Takes the mode as an argument, so the object may have a null pad, as in FP_Display_MacroDel.
  if (d) Send(d->led, mode == MTN_DELETE ? kLit : Unlit());
}
void pnu_x_FP_MtnModeDisplay_display(FP_MtnModeDisplay* d) {
  if (d && d->pad) Send(d->led, d->pad->mtnMode == MTN_ENTRY ? kLit : Unlit());
}

void pnu_x_FP_RewindDisplay_display(uint8_t* status, int block, FP_RewindDisplay* d) {
  if (!d || !d->pad || !d->dot) return;
  if (d->pad->mtnMode != MTN_RECALL) {
    // Blanking needs no block number, so it comes before the block check: outside recall even a
    // bad block clears the button.
    pnu_x_fp_LCD_DISP_BLANK(d->dot);
    return;
  }
  if (!BlockOk(block)) return;
  // The attach result picks the look: below 4 the legend is drawn on purple, from 4 on it is off,
  // unless a flash request is pending.
  const int attach = devTlyCommonLcdBtnStatus(kRewindEvent, &d->dot->addr, MacroAttach_GetLgDevList(block));
  pnu_x_fp_LCD_DISP_DOT_REWIND(status, block, attach);
}

void pnu_x_FP_RunDisplay_display(uint8_t* status, int block, FP_RunDisplay* d) {
  if (!d || !d->pad || !d->enter) return;
  if (d->pad->mtnMode != MTN_RECALL) {
    pnu_x_fp_LCD_DISP_ENTER_ENTER(status);
    return;
  }
  if (!BlockOk(block)) return;
  REGION_SELECT ref;
  if (d->selector)
    NU_RgnSelector_getRefRgnBmp(d->selector, &ref);
  else
    ref = NU_TenKey_oneRgn(d->pad->region);
  // Without the link the status is 0, drawn as RUN in its resting look.
  const auto run = Eff_Links().TLKF_GetRunStatus;
  pnu_x_fp_LCD_DISP_ENTER_RUN_PAUSE(status, run ? run(&ref) : 0);
}

void pnu_x_FP_MacroStsLcdNandM(LgDevLcdStatus_t* rec) {
  int current = 0, count = 0;
  MacroGetEventCount(&current, &count);
  pnu_x_fp_LCD_DISP_EVENT_NO(rec, current, count);
}
void pnu_x_FP_MacroStsLcdTake(LgDevLcdStatus_t* rec) {
  const int reg = Macro_Region_GetCurRegNum();
  // MacroEventPauseCheck is asked only for a positive register; otherwise the pause flag is 0.
  pnu_x_fp_lcd_disp_TAKE(rec, MacroGetRunMode(), reg > 0 && MacroEventPauseCheck(reg), macroFcbGetStatus());
}

void pnu_x_FP_MacroDisplay_display(uint8_t* status, FP_MacroDisplay* d) {
  if (!d || !d->pad) return;
  // Delete mode is not entry: it keeps the event count and TAKE on the two buttons.
  const bool entry = d->pad->mtnMode == MTN_PAUSE || d->pad->mtnMode == MTN_ENTRY;
  if (entry) {
    pnu_x_fp_LCD_DISP_BLANK(d->dot);
    pnu_x_fp_LCD_DISP_ENTER_ENTER(status);
  } else {
    pnu_x_FP_MacroStsLcdNandM(d->dot);
    pnu_x_FP_MacroStsLcdTake(d->enter);
  }
}

void FP_UndoDisplay_flash(FP_UndoDisplay* d) {
  if (!d) return;
  // Order matters: sent the other way round, the lamp would end unlit.
  Send(d->led, Unlit());
  Send(d->led, kFlash);
}
void FP_UndoDisplay_turnOff(FP_UndoDisplay* d) {
  if (d) Send(d->led, Unlit());
}

// ---- the pads' drawing entries ------------------------------------------------------------------------------

void FP_Display_Bank(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  // The object keeps a pointer to this view, so the view must stay alive until the draw returns.
  const FP_PadView v = ViewOf(a);
  FP_BankDisplay d;
  pnu_x_FP_BankDisplay_init(&d, &v);
  pnu_x_FP_BankDisplay_setLgBlockStatus(&d, status);
  pnu_x_FP_BankDisplay_display(&d);
}
void FP_Display_MacroBank(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  const FP_PadView v = ViewOf(a);
  FP_MacroBankDisplay d;
  pnu_x_FP_MacroBankDisplay_init(&d, &v);
  pnu_x_FP_MacroBankDisplay_setLgBlockStatus(&d, status);
  pnu_x_FP_MacroBankDisplay_display(&d);
}
void FP_Display_Del(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  const FP_PadView v = ViewOf(a);
  FP_MtnModeDisplay m;
  FP_MtnModeDisplay_init(&m, &v);
  FP_DelDisplay d;
  FP_DelDisplay_init(&d, &v);
  FP_DelDisplay_setLgBlockStatus(&d, status);
  FP_DelDisplay_display(&m, &d);
}
void FP_Display_MacroDel(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  FP_DelDisplay d;
  FP_DelDisplay_init(&d, nullptr);
  FP_DelDisplay_setLgBlockStatus(&d, status);
  FP_MacroDelDisplay_display(&d, a->mtnMode);
}
void FP_Display_Macro(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  const FP_PadView v = ViewOf(a);
  FP_MacroDisplay d;
  FP_MacroDisplay_init(&d, nullptr, &v);
  pnu_x_FP_MacroDisplay_setLgBlockStatus(&d, status);
  pnu_x_FP_MacroDisplay_display(status, &d);
}
void FP_Display_MtnMode(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  const FP_PadView v = ViewOf(a);
  FP_MtnModeDisplay d;
  FP_MtnModeDisplay_init(&d, &v);
  pnu_x_FP_MtnModeDisplay_setLgBlockStatus(&d, status);
  pnu_x_FP_MtnModeDisplay_display(&d);
}
void FP_Display_Run(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  const FP_PadView v = ViewOf(a);
  FP_RunDisplay d;
  // No selector is passed, so the run status is asked for the pad's own region alone.
  FP_RunDisplay_init(&d, nullptr, &v);
  pnu_x_FP_RunDisplay_setLgBlockStatus(&d, status);
  pnu_x_FP_RunDisplay_display(status, a->block, &d);
}
void FP_Display_Rewind(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a) return;
  const FP_PadView v = ViewOf(a);
  FP_RewindDisplay d;
  FP_RewindDisplay_init(&d, &v);
  pnu_x_FP_RewindDisplay_setLgBlockStatus(&d, status);
  pnu_x_FP_RewindDisplay_display(status, a->block, &d);
}
// The UNDO lamp keeps its binding per block: unlit once at the first
// binding, and a flash that starts passes through unlit.
void FP_Display_Undo(uint8_t* status, const FpDisplayArgs* a) {
  if (!status || !a || !BlockOk(a->block)) return;
  std::lock_guard<std::mutex> g(g_blockLock);
  BlockState& s = g_blocks[a->block];
  FP_UndoDisplay_setLgBlockStatus(&s.undo, Led(status, LED_UNDO));
  // Only a change is acted on: with requests 1, 1, 0 the flash starts on the first call, the
  // second sends nothing and the third turns the lamp off.
  if (a->undoFlash && !s.undoFlash) FP_UndoDisplay_flash(&s.undo);
  if (!a->undoFlash && s.undoFlash) FP_UndoDisplay_turnOff(&s.undo);
  s.undoFlash = a->undoFlash;
}

void FP_Display_resetForTest() {
  std::lock_guard<std::mutex> g(g_blockLock);
  // With the bindings gone, the next FP_Display_Undo of a block sends its lamp unlit again.
  for (BlockState& s : g_blocks) s = BlockState{};
}
