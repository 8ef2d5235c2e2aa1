/*
 * Composes the legends of the panel's LCD buttons and sends them as messages. A legend function
 * picks a text and a look, Output splits the text at a bar into one or two lines, and a writer
 * fills a zeroed record and hands it to pnlSts_sendMsgLcd; a null record sends nothing. The
 * Pnlstatus_SetFlag_ setters leave one-shot flash requests per block, and the next draw of that
 * legend consumes them. The last part decides which keys the panel format prohibits and resets
 * delegations that point at such a key.
 */
#include "pnu_x_tky/tky_fplcd.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_tky/tky_link.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"

namespace {
constexpr int kBlocks = 173;
constexpr int kLogLimit = 10;

struct Look {
  // Members run level, character, background, while the writers take the level after the two
  // colours, so pass them by name.
  uint8_t level, character, background;
};
constexpr Look kLit{FPL_HIGH, FPC_BLACK, FPC_AMBER};
constexpr Look kNormal{FPL_HIGH, FPC_WHITE, FPC_DARKBLUE};
constexpr Look kEmpty{FPL_HIGH, FPC_GRAY, FPC_BLACK};
constexpr Look kKey{FPL_HIGH, FPC_WHITE, FPC_LIGHTGRAY};
constexpr Look kStep{FPL_HIGH, FPC_WHITE, FPC_BLUEGRAY};
constexpr Look kEdit{FPL_HIGH, FPC_WHITE, FPC_PURPLE};
constexpr Look kEditFlash{FPL_FLASH, FPC_WHITE, FPC_LIGHTPURPLE};
constexpr Look kDark{FPL_OFF, FPC_OFF, FPC_OFF};
constexpr Look kPanel{FPL_HIGH, FPC_WHITE, FPC_BLACK};

// One-shot flash requests by block.
enum FlashKind { FL_REWIND, FL_INSERT, FL_MODIFY, FL_DELETE, FL_PREV, FL_NEXT, FL_COUNT };
// Atomic, so setting and taking a request need no lock; a kind and block pair holds at most one
// request.
std::atomic<uint8_t> g_flash[FL_COUNT][kBlocks];
std::atomic<int> g_flashLogs[FL_COUNT];

// Takes (and clears) the request of a block.
bool TakeFlash(FlashKind k, int block) {
  if (block < 0 || block >= kBlocks) return false;
  // The exchange reads and clears in one step, so a request set meanwhile is kept for the next
  // draw and none is taken twice.
  return g_flash[k][block].exchange(0) != 0;
}
void SetFlash(FlashKind k, const char* name, int block, int on) {
  if (block < 0 || block >= kBlocks) {
    // Each kind logs its first ten bad blocks and then stays quiet in the error log; the echo
    // below has its own switch.
    if (g_flashLogs[k].fetch_add(1) < kLogLimit) {
      flog_err("pnls", "%s : lg_block_num=%d Over\n", name, block);
    }
    if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : lg_block_num=%d Over\n", name, block);
    return;
  }
  // Setting 0 withdraws a request that no draw has taken yet.
  g_flash[k][block] = on ? 1 : 0;
}

// Splits "A|B" at the first '|' into two lines.
void Output(LgDevLcdStatus_t* rec, const char* text, const Look& l, uint8_t attr_a, uint8_t attr_b) {
  if (!text) text = "";
  // Only the first bar splits: "A|B|C" gives "A" and "B|C".
  if (const char* bar = std::strchr(text, '|')) {
    char first[202];
    const size_t n = static_cast<size_t>(bar - text) < sizeof first - 1 ? static_cast<size_t>(bar - text) : sizeof first - 1;
    std::memcpy(first, text, n);
    first[n] = 0;
    // Two-line legends use fixed values 2 and 0 for attr_a, so the caller's attr_a counts only for
    // one line.
    pnu_x_fp_LCD_DISP_OUTPUT2(rec, first, bar + 1, l.character, l.background, l.level, 2, 0, attr_b);
    return;
  }
  pnu_x_fp_LCD_DISP_OUTPUT(rec, text, l.character, l.background, l.level, attr_a, attr_b);
}
void At(uint8_t* status, int record, const char* text, const Look& l) {
  Output(FP_LcdRecord(status, record), text, l, 0, 2);
}
const Look& Lit(bool on) { return on ? kLit : kNormal; }
void Flashing(uint8_t* status, int record, const char* text, FlashKind k, int block) {
  // Drawing takes the request, so this image flashes and the next one is steady unless it is set
  // again.
  At(status, record, text, TakeFlash(k, block) ? kEditFlash : kEdit);
}
// INS and MOD are disabled while the event range is every event or auto
// insert is on.
bool EditDisabled() { return PnlBuf_KfLink()->macroRangeMode == 1 || MacroActionStsAutoInsert(); }
void EditKey(uint8_t* status, int record, const char* text, FlashKind k, int block) {
  // The request is taken on both paths, so none is left to flash later when the key is enabled
  // again.
  if (!EditDisabled()) {
    Flashing(status, record, text, k, block);
    return;
  }
  At(status, record, text, Look{static_cast<uint8_t>(TakeFlash(k, block) ? FPL_FLASH : FPL_HIGH), FPC_GRAY, FPC_BLACK});
}

void Text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }
}  // namespace

LgDevLcdStatus_t* FP_LcdRecord(uint8_t* status, int record) {
  // A null here makes the writers send nothing, so legend functions pass it on without a check.
  if (!status || record < 0 || record >= FPR_COUNT) return nullptr;
  return reinterpret_cast<LgDevLcdStatus_t*>(status + lgarea::FLEX_LCD + size_t(record) * LG_REC_LCD);
}

// ---- image writers --------------------------------------------------------------------------------------

void pnu_x_fp_LCD_DISP_OUTPUT(LgDevLcdStatus_t* rec, const char* text, uint8_t character, uint8_t background,
                              uint8_t level, uint8_t attr_a, uint8_t attr_b) {
  if (!rec) return;
  LgDevLcdStatus_t next;
  std::memset(&next, 0, sizeof next);
  next.lamp = level;
  next.color1 = character;
  next.color2 = background;
  next.disp.line_count = 1;
  next.disp.line[0].attr_a = attr_a;
  next.disp.line[0].attr_b = attr_b;
  Text(next.disp.line[0].text, sizeof next.disp.line[0].text, text);
  pnlSts_sendMsgLcd(rec, &next);
}

void pnu_x_fp_LCD_DISP_OUTPUT2(LgDevLcdStatus_t* rec, const char* text1, const char* text2, uint8_t character,
                               uint8_t background, uint8_t level, uint8_t attr_a1, uint8_t attr_a2, uint8_t attr_b) {
  if (!rec) return;
  LgDevLcdStatus_t next;
  std::memset(&next, 0, sizeof next);
  next.lamp = level;
  next.color1 = character;
  next.color2 = background;
  next.disp.line_count = 2;
  next.disp.mode = 2;
  next.disp.line[0].attr_a = attr_a1;
  next.disp.line[0].attr_b = attr_b;
  next.disp.line[1].attr_a = attr_a2;
  next.disp.line[1].attr_b = attr_b;
  Text(next.disp.line[0].text, sizeof next.disp.line[0].text, text1);
  Text(next.disp.line[1].text, sizeof next.disp.line[1].text, text2);
  pnlSts_sendMsgLcd(rec, &next);
}

// ---- register legends -----------------------------------------------------------------------------------

void pnu_x_fp_LCD_DISP_REGNO(LgDevLcdStatus_t* rec, int number, int filled, int current, int flash) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  // Keeps three characters: 1234 would show as 123. For shorter numbers the zero lands behind
  // their own terminator.
  text[3] = 0;
  // An empty register ignores both current and flash.
  Look l = filled ? Lit(current) : kEmpty;
  if (filled && flash) l.level = FPL_BLINK;
  Output(rec, text, l, 0, 2);
}

void pnu_x_fp_LCD_DISP_REGNAME(LgDevLcdStatus_t* rec, const char* label, int current, int flash) {
  char upper[65] = {};
  // At most eight characters of the label are used; the zero at upper[8] ends the text whatever
  // the copy did.
  StrToUpper(label ? label : "", upper, 8);
  upper[8] = 0;
  char shown[65];
  regNameChar8Str(upper, shown, sizeof shown);
  Look l = Lit(current);
  if (flash) l.level = FPL_BLINK;
  // The display form keeps its '|' on one button line pair of its own.
  pnu_x_fp_LCD_DISP_OUTPUT(rec, shown, l.character, l.background, l.level, 3, 2);
}

void pnu_x_fp_LCD_DISP_REGNAME_or_NO(LgDevLcdStatus_t* rec, int filled, int current, const char* label, int number) {
  if (!filled) {
    pnu_x_fp_LCD_DISP_REGNO(rec, number, 0, 0, 0);
    return;
  }
  if (label && label[0]) {
    pnu_x_fp_LCD_DISP_REGNAME(rec, label, current, 0);
    return;
  }
  pnu_x_fp_LCD_DISP_REGNO(rec, number, 1, current, 0);
}

void pnu_x_fp_LCD_DISP_TENKEY(LgDevLcdStatus_t* rec, int digit) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", digit);
  Output(rec, text, kKey, 0, 2);
}

void pnu_x_fp_LCD_DISP_BLANK(LgDevLcdStatus_t* rec) { Output(rec, "", kDark, 2, 2); }

// ---- fixed and state legends ------------------------------------------------------------------------------

void pnu_x_fp_LCD_DISP_ENTER_ENTER(uint8_t* s) { At(s, FPR_ENTER, "ENTER", kKey); }
void pnu_x_fp_LCD_DISP_BA_EXIT(uint8_t* s) { At(s, FPR_BA, "EXIT", kStep); }
void pnu_x_fp_LCD_DISP_BB_CLEAR(uint8_t* s) { At(s, FPR_BB, "CLEAR", kKey); }
void pnu_x_fp_LCD_DISP_BA_PREVBANK(uint8_t* s) { At(s, FPR_BA, "PREV|BANK", kStep); }
void pnu_x_fp_LCD_DISP_BB_NEXTBANK(uint8_t* s) { At(s, FPR_BB, "NEXT|BANK", kStep); }
void pnu_x_fp_LCD_DISP_DOT_PTNNO(uint8_t* s) { At(s, FPR_DOT, "PTN|NO.", kStep); }
// Lit when the type is this button's own: 2 here, 4 for WIPE, 32 for DMEWIPE; another value leaves
// all three in the normal look.
void pnu_x_fp_LCD_DISP_B0_MIX(uint8_t* s, int type) { At(s, FPR_B0, "MIX", Lit(type == 2)); }
void pnu_x_fp_LCD_DISP_DOT_WIPE(uint8_t* s, int type) { At(s, FPR_DOT, "WIPE", Lit(type == 4)); }
void pnu_x_fp_LCD_DISP_ENTER_DMEWIPE(uint8_t* s, int type) { At(s, FPR_ENTER, "DME|WIPE", Lit(type == 32)); }
void pnu_x_fp_LCD_DISP_KEYn(LgDevLcdStatus_t* rec, int key, int current, int enabled) {
  char text[16];
  // Keys count from 0 but are labelled from 1: key 0 reads KEY1.
  std::snprintf(text, sizeof text, "KEY%d", key + 1);
  Output(rec, text, enabled ? Lit(current) : kEmpty, 0, 2);
}
void pnu_x_fp_LCD_DISP_BA_TC(uint8_t* s, int on) { At(s, FPR_BA, "TC", Lit(on)); }
void pnu_x_fp_LCD_DISP_B4_PAUSE(uint8_t* s, int on) {
  At(s, FPR_B0 + 4, "PAUSE", on ? kLit : Look{FPL_HIGH, FPC_WHITE, FPC_DARKGREEN});
}
// Lit under the same range mode, 1, that grays INS and MOD through EditDisabled.
void pnu_x_fp_LCD_DISP_B6_ALL(uint8_t* s) { At(s, FPR_B0 + 6, "ALL", Lit(PnlBuf_KfLink()->macroRangeMode == 1)); }
void pnu_x_fp_LCD_DISP_B8_AUTO_INSERT(uint8_t* s) { At(s, FPR_B0 + 8, "AUTO|INS", Lit(MacroActionStsAutoInsert() != 0)); }

void FP_LcdText(uint8_t* status, int position, const char* text, int lit) {
  static constexpr int kRecordOf[] = {FPR_DOT, FPR_ENTER, FPR_BA, FPR_BB, FPR_BC};
  // Positions 0 to 4 stand for DOT, ENTER, BA, BB and BC; outside them, or with null text, the
  // button keeps its image.
  if (position < 0 || position >= static_cast<int>(sizeof kRecordOf / sizeof kRecordOf[0]) || !text) return;
  // The fixed legends keep their own looks; others are lit or normal.
  struct Fixed {
    const char* text;
    Look look;
  };
  static constexpr Fixed kFixed[] = {{"", kDark},         {"ENTER", kKey},     {"EXIT", kStep},    {"CLEAR", kKey},
                                     {"PREV|BANK", kStep}, {"NEXT|BANK", kStep}, {"PTN|NO.", kStep}};
  // The whole text must match: "EXIT" keeps its step look whatever lit says, and "" is drawn as a
  // blank.
  for (const Fixed& f : kFixed)
    if (std::strcmp(f.text, text) == 0) {
      Output(FP_LcdRecord(status, kRecordOf[position]), text, f.look, text[0] ? 0 : 2, 2);
      return;
    }
  At(status, kRecordOf[position], text, Lit(lit != 0));
}

// ---- flashing legends -------------------------------------------------------------------------------------

void pnu_x_fp_LCD_DISP_DOT_PREV(uint8_t* s, int block) { Flashing(s, FPR_DOT, "<<|PREV", FL_PREV, block); }
void pnu_x_fp_LCD_DISP_ENTER_NEXT(uint8_t* s, int block) { Flashing(s, FPR_ENTER, ">>|NEXT", FL_NEXT, block); }
void pnu_x_fp_LCD_DISP_B3_DELETE(uint8_t* s, int block) { Flashing(s, FPR_B0 + 3, "DEL", FL_DELETE, block); }
void pnu_x_fp_LCD_DISP_B1_INSERT(uint8_t* s, int block) { EditKey(s, FPR_B0 + 1, "INS", FL_INSERT, block); }
void pnu_x_fp_LCD_DISP_B2_MODIFY(uint8_t* s, int block) { EditKey(s, FPR_B0 + 2, "MOD", FL_MODIFY, block); }
// The flash comes from the caller here, not from a stored request, so it lasts as long as the
// caller passes it.
void pnu_x_fp_LCD_DISP_B9_STORExxx(uint8_t* s, int flash) {
  char text[24];
  std::snprintf(text, sizeof text, "STORE|%d", Macro_Region_GetCurRegNum());
  At(s, FPR_B0 + 9, text, flash ? kEditFlash : kEdit);
}

// ---- other legends ------------------------------------------------------------------------------------------

void pnu_x_fp_LCD_DISP_EVENT_NO(LgDevLcdStatus_t* rec, int event, int total) {
  char second[32];
  // Padding on both sides keeps the slash in place: event 3 of 7 gives " 3/7 ".
  std::snprintf(second, sizeof second, "%2d/%-2d", event, total);
  pnu_x_fp_LCD_DISP_OUTPUT2(rec, "EVENT", second, kPanel.character, kPanel.background, kPanel.level, 2, 0, 2);
}

// Bank 2 with register 21 gives " 2-  |   21"; the form without a register has the same width.
// OUTPUT2 does not split, so the bar stays in the second line's text.
void pnu_x_fp_LCD_DISP_BC_BKREG(uint8_t* s, int bank, int reg) {
  char second[40];
  if (reg < 1)
    std::snprintf(second, sizeof second, "%2d-  |%5s", bank, "");
  else
    std::snprintf(second, sizeof second, "%2d-  |%5d", bank, reg);
  pnu_x_fp_LCD_DISP_OUTPUT2(FP_LcdRecord(s, FPR_BC), "BK-REG", second, kPanel.character, kPanel.background,
                            kPanel.level, 2, 0, 2);
}

void pnu_x_fp_LCD_DISP_BC_CRNTPTN(uint8_t* s, int pattern) {
  // An unknown pattern (negative) leaves the number blank.
  char second[16] = {};
  if (pattern >= 0) std::snprintf(second, sizeof second, "%d", pattern);
  pnu_x_fp_LCD_DISP_OUTPUT2(FP_LcdRecord(s, FPR_BC), "PTN NO", second, kPanel.character, kPanel.background,
                            kPanel.level, 2, 3, 2);
}

void pnu_x_fp_LCD_DISP_BC_VALUE(uint8_t* s, int block, int digits) {
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  const FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(c ? c->me : 0);
  // Never more than the four typed places, never before them.
  const int n = digits < 0 ? 0 : digits > 4 ? 4 : digits;
  char text[5] = {};
  int k = 0;
  // Digits are right-aligned in four places: with two typed, places 2 and 3 are read.
  for (int i = 4 - n; i < 4; ++i) {
    const char ch = b->digits[i];
    if (ch < '0' || ch > '9') continue;
    // With "0070" the two leading zeros go and the last stays, giving "70"; only zeros give "0"
    // below.
    if (k == 0 && ch == '0') continue;  // leading zeros
    text[k++] = ch;
  }
  if (k == 0) text[k++] = '0';
  text[k] = 0;
  Output(FP_LcdRecord(s, FPR_BC), text, kPanel, 0, 3);
}

void pnu_x_fp_LCD_DISP_ENTER_RUN_PAUSE(uint8_t* s, int run_status) {
  // Status 1 and rest both read RUN; only the colours tell them apart, black on light purple
  // against white on purple. Status 2 reads PAUSE.
  if (run_status == 1)
    At(s, FPR_ENTER, "RUN", Look{FPL_HIGH, FPC_BLACK, FPC_LIGHTPURPLE});
  else
    At(s, FPR_ENTER, run_status == 2 ? "PAUSE" : "RUN", kEdit);
}

void pnu_x_fp_LCD_DISP_DOT_REWIND(uint8_t* s, int block, int attach_status) {
  // The request is taken before the attach status is looked at, so it flashes even a button that
  // would be off.
  if (TakeFlash(FL_REWIND, block))
    At(s, FPR_DOT, "RE|WIND", kEditFlash);
  else
    At(s, FPR_DOT, "RE|WIND", attach_status < 4 ? kEdit : Look{FPL_OFF, FPC_WHITE, FPC_OFF});
}

void pnu_x_fp_lcd_disp_TAKE(LgDevLcdStatus_t* rec, int run_mode, int pause, int run_status) {
  // Setup colours: bit 0 set means the item's colour is the item >> 1.
  uint8_t fg = 0, bg = 0;
  Setup_GetColor_Vurozode_Take_Frgd(&fg);
  Setup_GetColor_Vurozode_Take_Bkgd(&bg);
  // Value 7 has bit 0 set and gives colour 3; an even value falls back to white for the text or
  // purple behind it.
  const Look setup{FPL_HIGH, static_cast<uint8_t>(fg & 1 ? fg >> 1 : FPC_WHITE),
                   static_cast<uint8_t>(bg & 1 ? bg >> 1 : FPC_PURPLE)};
  const Look gray{FPL_HIGH, FPC_GRAY, FPC_BLACK};
  Look l;
  if (run_status > 1) {
    l = gray;
  } else if (run_mode == 1) {
    l = setup;
  } else if (run_mode == 0) {
    // In mode 0 the button is gray without the pause flag; with it, status 1 takes the setup
    // colours and a lower status shows black on light purple.
    l = pause ? (run_status == 1 ? setup : Look{FPL_HIGH, FPC_BLACK, FPC_LIGHTPURPLE}) : gray;
  } else {
    return;  // the button is left as it is
  }
  Output(rec, "TAKE", l, 0, 2);
}

void FP_MacroStsLcdBlank(LgDevLcdStatus_t* rec, int state) {
  if (!rec) return;
  LgDevLcdStatus_t next;
  std::memset(&next, 0, sizeof next);
  next.status = static_cast<uint32_t>(state);
  next.form = 16;
  pnlSts_sendMsgLcd(rec, &next);
}

// ---- flash requests ------------------------------------------------------------------------------------------

void Pnlstatus_SetFlag_LcdRewindFlash(int b, int on) { SetFlash(FL_REWIND, __func__, b, on); }
void Pnlstatus_SetFlag_LcdInsertFlash(int b, int on) { SetFlash(FL_INSERT, __func__, b, on); }
void Pnlstatus_SetFlag_LcdModifyFlash(int b, int on) { SetFlash(FL_MODIFY, __func__, b, on); }
void Pnlstatus_SetFlag_LcdDeleteFlash(int b, int on) { SetFlash(FL_DELETE, __func__, b, on); }
void Pnlstatus_SetFlag_LcdPrevFlash(int b, int on) { SetFlash(FL_PREV, __func__, b, on); }
void Pnlstatus_SetFlag_LcdNextFlash(int b, int on) { SetFlash(FL_NEXT, __func__, b, on); }

// ---- key prohibition ------------------------------------------------------------------------------------------

int pnu_x_key_prohibit_rule(const FpKeyFormat& f, int key) {
  if (key < 0 || key > 7) return 0;
  if (f.is4k) {
    // In this format keys 4 to 7 are prohibited, and key 3 too unless combine is on.
    if (f.sisqd) return key >= 4 || (key == 3 && !f.combine);
    return f.psf ? key >= 2 : 0;
  }
  if (!f.split) return 0;
  // Mode 4, or mode 3 at position 2 or 3, leaves keys 0 and 1; any other split leaves 0 to 3.
  if (f.mode == 4 || (f.mode == 3 && (f.position == 2 || f.position == 3))) return key >= 2;
  return key >= 4;
}

int pnu_x_key_prohibit_check(int me, int key, int) {
  // Zeroed first because each branch fills only its own fields; the rule reads the rest only on
  // the other branch.
  FpKeyFormat f{};
  f.is4k = PanelFormatIs4K();
  if (f.is4k) {
    f.sisqd = PanelFormatIs2SISQD();
    f.psf = PanelFormatIsPSF();
    f.combine = f.sisqd && isSysStup_SubKey_CombineMode(me);
  } else {
    int split = 0;
    f.split = pnu_x_sprit_check(me, &f.mode, &split, &f.position);
  }
  return pnu_x_key_prohibit_rule(f, key);
}

void pnu_x_key_deleg_init() {
  for (int me = 0; me < 6; ++me)
    for (int set = 0; set < 2; ++set)
      for (int key = 0; key < 8; ++key) {
        // Looks for the lowest selected key of each ME and set; the break ends the search whether
        // or not it was reset.
        if (!GinitSts_IsCrntKey_TrKeyDel(me, key, set)) continue;
        // Passes 0 in the key's place, and pnu_x_key_prohibit_rule allows key 0 in every format.
        if (pnu_x_key_prohibit_check(me, key, set)) GinitSts_Tr_key_delSet(InitStatus_Global(), me, 0, set, 3);
        break;
      }
}

void FP_Lcd_resetForTest() {
  // Zeroing the log counters as well lets the next test see its over-range messages again.
  for (auto& row : g_flash)
    for (auto& f : row) f = 0;
  for (auto& n : g_flashLogs) n = 0;
}
