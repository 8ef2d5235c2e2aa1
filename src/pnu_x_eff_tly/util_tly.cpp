/*
 * Paints the lamps and the 24 key legends of the two utility modules into the status records of a
 * block's area. devTly_pnu_x_Util is the root: it resolves the block to a module and its bank, may
 * swap banks 20 and 21, sends the LEDs and then hands the keys to one painter chosen by bank. For
 * banks 20 and 21 the fixed legends go out once, guarded by legends_drawn, and the link and state
 * keys are painted over them on every pass, so that order matters. Functions of other modules are
 * reached through link tables whose entries may be null, and ask() turns a null entry into a
 * default answer. devTly_UtilDevTally stands apart and answers one device tally at a time.
 */
#include "pnu_x_eff_tly/util_tly.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_trans.h"

namespace {

// kKeys is also the stride of the button numbers (bank * kKeys + key) and of the rate code table.
constexpr int kKeys = 24, kModules = 2, kLastBank = 24, kTenKeyBlock = 27, kLastBlock = 172;
constexpr int kLedRewind = 26;
// LCD colours.
constexpr int kBlack = 1, kWhite = 2, kGray = 3, kAmber = 6, kGreen = 7, kDarkGreen = 8, kDarkBlue = 9,
              kPurple = 10, kCyan = 12, kRed = 13;
// Macro events whose attachment the keyframe keys show.
constexpr int kEvDirNormal = 30, kEvDirReverse = 31, kEvRewind = 12, kEvRun = 11;

// One flag per module, set once all 24 legends of bank 20 or 21 are sent. It does not record which
// of the two banks was drawn, so a change between them must clear it.
std::atomic<uint8_t> legends_drawn[kModules];

const EffTlyLinks& T() { return EffTly_Links(); }
const EffLinks& E() { return Eff_Links(); }
// Calls f, or returns `none` when the link is not set. The type of `none` fixes the result type,
// so an int default gives an int answer.
template <typename R, typename F, typename... A>
R ask(R none, F f, A... args) {
  return f ? f(args...) : none;
}

// The LED record of a device inside the block's area. Null for a null area or an index out of
// range, which led() and led_attach() accept.
LgDevLedStatus_t* led_at(uint8_t* area, int device) {
  if (!area || device < 0 || device >= lgarea::UTIL_LED_N) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::UTIL_LED + static_cast<size_t>(device) * LG_REC_LED);
}
LgDevLcdStatus_t* lcd_at(uint8_t* area, int key) {
  if (!area || key < 0 || key >= kKeys) return nullptr;
  return reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::UTIL_LCD + static_cast<size_t>(key) * LG_REC_LCD);
}

void led(LgDevLedStatus_t* r, int level, int colour) {
  if (!r) return;
  const PnlStsLedData d{0, static_cast<uint8_t>(level), static_cast<uint8_t>(colour)};
  pnlSts_sendMsgLed(r, &d);
}
void led_off(LgDevLedStatus_t* r) { led(r, effTly_OffLevel(), 1); }
// Lit is level 2 in colour 2; off is the off level in colour 1.
void led_lit(LgDevLedStatus_t* r, bool on) { on ? led(r, 2, 2) : led_off(r); }
// The macro-attach state of a keyframe key: true when it decided the lamp.
bool led_attach(LgDevLedStatus_t* r, int event, int list) {
  if (!r) return true;
  const int s = devTlyCommonLedBtnStatus(event, &r->addr, list);
  if (s == 1) return led(r, 3, 4), true;
  if (s == 2 || s == 3) return led(r, 3, 2), true;
  return false;
}

// One-line legend of (bank, key) in the given colours.
void legend(uint8_t* area, int bank, int key, int level, int colour_a, int colour_b) {
  char text[kUtilTextSize];
  pnu_x_string_set(text, key, bank);
  LCD_DISP(lcd_at(area, key), text, colour_a, colour_b, level, 0, 2);
}
// Legend of `key` with the label of `label_key`.
void legend_as(uint8_t* area, int bank, int key, int label_key, int colour_a, int colour_b) {
  char text[kUtilTextSize];
  pnu_x_string_set(text, label_key, bank);
  LCD_DISP(lcd_at(area, key), text, colour_a, colour_b, 2, 0, 2);
}

// The regions stay all zero when the selector link is not set.
REGION_SELECT reference() {
  REGION_SELECT s{};
  if (E().NU_RgnSelector_getRefRgnBmp) E().NU_RgnSelector_getRefRgnBmp(&s);
  return s;
}
EffKfLink kf_state() {
  EffKfLink k;
  if (E().PnlBuf_KfGet) E().PnlBuf_KfGet(&k);
  return k;
}
bool macro_tenkey_edit() { return ask(0, E().Macro_IsEditMode_Tenkey) == 1; }

// ---- legends of banks 20 and 21 -----------------------------------------------------------------
// Colour class of each key: 0 White on DarkBlue, 1 White on Purple (edit
// keys), 2 Gray on Black (no function).
constexpr uint8_t kClass20[kKeys] = {0, 2, 2, 2, 2, 2, 0, 0, 1, 1, 2, 0, 1, 1, 1, 0, 2, 0, 0, 1, 2, 2, 1, 1};
constexpr uint8_t kClass21[kKeys] = {0, 0, 0, 0, 0, 2, 0, 0, 1, 1, 0, 0, 1, 1, 1, 2, 0, 0, 0, 1, 2, 1, 1, 1};
constexpr int kClassColour[3][2] = {{kWhite, kDarkBlue}, {kWhite, kPurple}, {kGray, kBlack}};

// Any bank other than the macro bank takes the table of bank 21. The flag is set after the last
// key, so later passes return at once until it is cleared.
void draw_legends_once(uint8_t* area, int module, int bank) {
  if (module < 0 || module >= kModules || legends_drawn[module].load()) return;
  const uint8_t* cls = bank == UTL_BANK_MACRO ? kClass20 : kClass21;
  for (int k = 0; k < kKeys; ++k) legend(area, bank, k, 2, kClassColour[cls[k]][0], kClassColour[cls[k]][1]);
  legends_drawn[module].store(1);
}

// A state key: White on DarkBlue, or the given colours while `on`.
void state_key(uint8_t* area, int bank, int key, bool on, int colour_a = kBlack, int colour_b = kAmber) {
  legend(area, bank, key, 2, on ? colour_a : kWhite, on ? colour_b : kDarkBlue);
}

int module_of(int block) { return ask(-1, E().SBU_SbUtil_getSBUTIL, block); }

// ---- rate keys ------------------------------------------------------------------------------------
// The rate target code's (ME, second program, key 1..8 or 0); false for a
// code outside the table or a second program the ME does not run.
bool rate_target(int code, int* me, int* sub, int* key) {
  const int hi = code >> 4, lo = code & 0x0F;
  if (hi <= 5 && lo <= 8) return *me = hi, *sub = 0, *key = lo, true;
  if (hi >= 6 && hi <= 11 && lo == 0) {
    *me = hi - 6, *sub = 1, *key = 0;
    // The outputs are already written when this returns false, so the caller may use them only
    // after a true result.
    return effImg_SysTransValue(1, 0x0A, *me) == 4;
  }
  return false;
}
// The longest results, such as "ME5SUB" or "PP SUB", have six characters and fit the eight bytes
// with their terminator.
void rate_name(int me, int sub, int key, char out[8]) {
  const char me_text[4] = {'M', 'E', static_cast<char>('0' + me % 10), 0};
  const char* base = me == 0 ? "PP" : me_text;
  if (sub)
    snprintf(out, 8, me == 0 ? "%s SUB" : "%sSUB", base);
  else if (key)
    snprintf(out, 8, "%s K%d", base, key);
  else
    snprintf(out, 8, "%s", base);
}

}  // namespace

void SBU_SbUtil_clearLegendsDrawn(int module) {
  if (module >= 0 && module < kModules) legends_drawn[module].store(0);
}
void devTly_pnu_x_Util_LgBlock_Status_Refresh() {
  for (auto& f : legends_drawn) f.store(0);
}
void UtilTly_ResetForTest() { devTly_pnu_x_Util_LgBlock_Status_Refresh(); }

void pnu_x_trns_rate_set(LgDevLcdStatus_t* image, int me, int sub, int key_code, int key) {
  if (!image || me < 0 || me > 5) return;
  // A key's main/sub key id picks one of its target's three records.
  const int record = (key_code + 64 * sub) * 3 + (key_code != 0 ? effImg_KeyRateKind(1, me, key) : 0);
  char text[8] = {};
  if (const int rate = effImg_TransRate(1, me, record); rate >= 0) {
    // The rate holds one decimal digit per four bits, so 0x125 is 125 frames. h is not masked, so
    // a value above 0x9FF fails the digit test too.
    const int h = rate >> 8, t = rate >> 4 & 0x0F, u = rate & 0x0F;
    const bool bcd = h <= 9 && t <= 9 && u <= 9;
    const int fps = tra_FramesPerSecond();
    if (bcd && Pnlcmd_GetTr_disp_rate2tc() == 1 && fps > 0) {
      // 125 frames at 25 frames per second give s = 5 and f = 0, shown as " 5:00"; at 30 they give
      // " 4:05". The modulo steps keep the text within its width.
      const int frames = h * 100 + t * 10 + u, s = frames / fps, f = frames % fps;
      snprintf(text, sizeof text, "%c%d:%02d", s >= 10 ? '0' + (s / 10) % 10 : ' ', s % 10, f % 100);
    } else {
      // A digit above 9 shows as a dash. Leading zeros become blanks: 0x005 shows only the 5,
      // while 0x105 keeps its middle zero.
      auto dig = [](int n) { return n <= 9 ? static_cast<char>('0' + n) : '-'; };
      text[0] = ' ';
      text[1] = h == 0 ? ' ' : dig(h);
      text[2] = h == 0 && t == 0 ? ' ' : dig(t);
      text[3] = dig(u);
    }
  }
  // The whole field is cleared first so that no characters of a longer earlier text remain behind
  // the seven copied bytes.
  memset(image->disp.line[1].text, 0, sizeof image->disp.line[1].text);
  memcpy(image->disp.line[1].text, text, 7);
}

// Builds a complete record and sends it in one message, so the name, the rate and the colours
// change together.
void devTly_pnu_x_trns_rate(uint8_t* area, int code, int bank, int key) {
  LgDevLcdStatus_t* rec = lcd_at(area, key);
  if (!rec) return;
  LgDevLcdStatus_t next{};
  next.form = 0;
  next.lamp = 2;
  next.disp.line_count = 2;
  next.disp.mode = 2;
  next.disp.line[0].attr_a = 2, next.disp.line[0].attr_b = 1;
  next.disp.line[1].attr_a = 3, next.disp.line[1].attr_b = 3;
  int colour_a = kWhite, colour_b = kDarkGreen;
  const int button = bank * kKeys + key;
  // The stored button number marks the key that opened the rate link. While the ten-key confirms
  // the link this key is cyan; once it does not, the number is dropped and the key returns to its
  // normal colour.
  if (Pnlmain_GetUTL_SEL_BUTTON_NO() == button) {
    // A key without a rate target cannot keep a link, so an active rate link is closed before the
    // link is tested.
    if (code == 0xFF && kf_state().tkLinkStatus == UTL_LINK_TRANSRATE && E().kf_TenkeyLinkOff) E().kf_TenkeyLinkOff();
    if (ask(0, T().checkLinkTo10Key, 122, static_cast<int>(LG_DEV_LCD_BTN), 0x100 + key) == 1)
      colour_a = kBlack, colour_b = kCyan;
    else
      Pnlmain_ClearUTL_SEL_BUTTON_NO_If(button);
  }
  int me = 0, sub = 0, k = 0;
  // An unknown target overrides even the link colours with gray on black and leaves both lines
  // empty.
  if (rate_target(code, &me, &sub, &k)) {
    rate_name(me, sub, k, next.disp.line[0].text);
    // k counts from 1, so key 3 passes key code 34 and key index 2. Without a key both are 0.
    pnu_x_trns_rate_set(&next, me, sub, k ? 31 + k : 0, k ? k - 1 : 0);
  } else {
    colour_a = kGray, colour_b = kBlack;
  }
  next.color1 = static_cast<uint8_t>(colour_a);
  next.color2 = static_cast<uint8_t>(colour_b);
  pnlSts_sendMsgLcd(rec, &next);
}

// The colours have a fixed priority: the active link is cyan, then a range or pause that is set is
// amber, and anything else is white on dark green.
void devTly_pnu_x_TenKeyLink(int kind, uint8_t* area, int bank) {
  struct LinkKey {
    int key, kind, label;
  };
  // Columns are the key to paint, the link kind it opens and the key whose label it shows. The row
  // counts 3 and 6 below must follow these tables.
  static constexpr LinkKey kMacro[] = {{7, 7, 7}, {11, 11, 11}, {17, 12, 17}};
  static constexpr LinkKey kOther[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {7, 7, 7}, {16, 5, 16}, {17, 6, 17}};
  const bool macro = bank == UTL_BANK_MACRO;
  const LinkKey* keys = macro ? kMacro : kOther;
  const int n = macro ? 3 : 6;
  const EffKfLink kf = kf_state();
  const bool tenkey_edit = macro_tenkey_edit();
  for (int i = 0; i < n; ++i) {
    const LinkKey& l = keys[i];
    int a = kWhite, b = kDarkGreen;
    if (l.kind == kind) {
      a = kBlack, b = kCyan;
    } else if (l.kind == UTL_LINK_FROM_TO &&
               (tenkey_edit ? kf.macroFromToSet != 0 : ask(0, T().SetFromToRange) == 1)) {
      a = kBlack, b = kAmber;
    } else if (macro && l.kind == UTL_LINK_MACRO_PAUSE && tenkey_edit && ask(0, T().MacroCurrentEventSts_PAUSE) == 1) {
      a = kBlack, b = kAmber;
    }
    legend_as(area, bank, l.key, l.label, a, b);
  }
}

// The fixed legends must come first, because the first pass paints all 24 keys and would otherwise
// cover the link and state keys.
void devTly_pnu_x_Macro(NODE_BODY* node, uint8_t* area, int bank) {
  const int module = module_of(node_getLgBlockNum(node));
  draw_legends_once(area, module, bank);
  const EffKfLink kf = kf_state();
  devTly_pnu_x_TenKeyLink(kf.tkLinkStatus, area, bank);
  const bool shift = Pnlmain_Getpnu_x_Button_SHIFT() == 1;
  // The edit key turns red while active, where the other state keys use the default amber.
  state_key(area, bank, 0, macro_tenkey_edit(), kBlack, kRed);
  state_key(area, bank, 6, kf.macroRangeMode == 1);
  state_key(area, bank, 15, ask(0, Xpt_Links().MacroActionStsAutoInsert) == 1);
  state_key(area, bank, 18, shift);
}

// Works in the same order as devTly_pnu_x_Macro, but takes most of its states from the reference
// regions, which are read once so that the keys agree within a pass.
void devTly_pnu_x_notMacro(NODE_BODY* node, uint8_t* area, int bank) {
  const int block = node_getLgBlockNum(node);
  draw_legends_once(area, module_of(block), bank);
  const EffKfLink kf = kf_state();
  devTly_pnu_x_TenKeyLink(kf.tkLinkStatus, area, bank);
  const REGION_SELECT ref = reference();
  state_key(area, bank, 0, GinitSts_KfEditEnableGet() == 1);
  state_key(area, bank, 4, ask(0, T().TLKF_GetDspConstDur, &ref) == 1);
  state_key(area, bank, 6, kf.allBtnStatus == 1);
  // Keyframe loop: linked, set, or neither.
  if (kf.tkLinkStatus == 4 || kf.tkLinkStatus == 10)
    legend(area, bank, 10, 2, kBlack, kCyan);
  else if (ask(0, T().kf_isLoop, &ref) == 1)
    legend(area, bank, 10, 2, kBlack, kAmber);
  else
    legend(area, bank, 10, 2, kWhite, kDarkGreen);
  state_key(area, bank, 11, ask(0, T().TLKF_GetDspPause, &ref) == 1);
  state_key(area, bank, 18, Pnlmain_Getpnu_x_Button_SHIFT() == 1);
  // FF with its macro attachment.
  LgDevLcdStatus_t* ff = lcd_at(area, 21);
  const int s = ff ? devTlyCommonLcdBtnStatus(13, &ff->addr, effTly_AttachList(block)) : 0;
  if (s == 1)
    legend(area, bank, 21, 3, kWhite, kGreen);
  else if (s == 2 || s == 3)
    legend(area, bank, 21, 3, kBlack, kAmber);
  else
    legend(area, bank, 21, 2, kWhite, kPurple);
}

void devTly_pnu_x_Util(NODE_BODY* node, uint8_t* area, int) {
  const int block = node_getLgBlockNum(node);
  if (block < 0 || block > kLastBlock || !area) return;
  const int module = module_of(block);
  if (module < 0 || module >= kModules) return;
  int bank = ask(0, E().SBU_SbUtil_getSelectedBankID, module);
  // The bank comes from the stored initial status and indexes the label
  // and lamp tables: a bank past the last one draws nothing.
  if (bank < 0 || bank > kLastBank) return;

  // 1. Bank 20 (macro edit) only while a macro is edited from the ten-key
  // or the ten-key is linked; bank 21 otherwise.
  const bool edit = macro_tenkey_edit();
  const NODE_STATUS* tk = LgBlock_Info[kTenKeyBlock].nodeStatus;
  const bool linked = tk && node_querryActiveByAbsPath(tk, kTenKeyBlock, "@TENKEY@LINK") == 1;
  // Bank 20 stays while the ten-key is linked even without an edit, and bank 21 is left as soon as
  // an edit starts.
  if ((bank == UTL_BANK_MACRO && !edit && !linked) || (bank == UTL_BANK_KF && edit)) {
    // The bank key of banks 20/21 picks 20 or 21 by the edit mode and
    // stores it.
    LgEvConvKey_t key{};
    key.code = 20;
    if (E().SBU_SbUtil_bankButtonEvent) E().SBU_SbUtil_bankButtonEvent(module, LG_PRESS_PUSH, &key);
    // The local bank is set here as well, so the rest of this pass draws the new bank without
    // asking for it again.
    bank = edit ? UTL_BANK_MACRO : UTL_BANK_KF;
    Pnlmain_Setpnu_x_Button_SHIFT(0);
    // Without this the flag of the bank just left would suppress the 24 legends of the new one.
    SBU_SbUtil_clearLegendsDrawn(module);
  }

  // 2. Bank LEDs.
  for (int b = 0; b < 20; ++b) led_lit(led_at(area, b), bank == b);
  // Banks 20 and 21 share one LED. The three rate banks use LEDs 28 to 30.
  led_lit(led_at(area, 20), bank == UTL_BANK_MACRO || bank == UTL_BANK_KF);
  for (int b = 0; b < 3; ++b) led_lit(led_at(area, 28 + b), bank == UTL_BANK_RATE_FIRST + b);

  // 3. Keyframe control LEDs of the reference regions.
  const REGION_SELECT ref = reference();
  const int list = effTly_AttachList(block);
  led_lit(led_at(area, 21), ask(0, T().TLKF_GetEffLoop, &ref) == 1);
  led_lit(led_at(area, 22), ask(0, T().TLKF_GetStopNext, &ref) == 1);
  const int dir = ask(0, T().TLKF_GetRunDir, &ref);
  // A macro attachment takes precedence over the run direction. LED 25 below is the counterpart
  // for direction 1.
  if (!led_attach(led_at(area, 23), kEvDirNormal, list)) led_lit(led_at(area, 23), dir == 0);
  if (LgDevLedStatus_t* r = led_at(area, 24)) {
    // The colour is asked only for a record that resolves to a device; otherwise the lamp is
    // switched off.
    if (devTly_LgDevOf(&r->addr)) {
      const int c = devTly_kf_getNormRevColor(block, 0, &r->addr);
      // Only colour code 3 lights the lamp. The code itself is sent as the mode in every case.
      const PnlStsLedData d{static_cast<uint32_t>(c), static_cast<uint8_t>(c == 3 ? 2 : effTly_OffLevel()),
                            static_cast<uint8_t>(c == 3 ? 2 : 1)};
      pnlSts_sendMsgLed(r, &d);
    } else {
      led_off(r);
    }
  }
  if (!led_attach(led_at(area, 25), kEvDirReverse, list)) led_lit(led_at(area, 25), dir == 1);
  // Called before the attachment test, so the flash state is taken on each pass even when the
  // attachment decides the lamp.
  const bool rewind = Pnlmain_Takekf_ButtonFlash_REWIND() == 1;
  if (!led_attach(led_at(area, kLedRewind), kEvRewind, list)) led_lit(led_at(area, kLedRewind), rewind);
  if (!led_attach(led_at(area, 27), kEvRun, list)) {
    const int run = ask(0, E().TLKF_GetRunStatus, &ref);
    if (run == 2)
      led(led_at(area, 27), 2, 4);
    else
      led_lit(led_at(area, 27), run == 1);
  }

  // 4. Memory-recall keys by bank.
  if (bank < UTL_BANK_MACRO) {
    if (T().SBU_MemRclDisplay_display) T().SBU_MemRclDisplay_display(module, bank, area);
  } else if (bank == UTL_BANK_MACRO) {
    devTly_pnu_x_Macro(node, area, bank);
  } else if (bank == UTL_BANK_KF) {
    devTly_pnu_x_notMacro(node, area, bank);
  } else {
    size_t size = 0;
    // The setup item is a flat table of 24 codes per rate bank: key 5 of the second rate bank is
    // entry 24 + 5 = 29. A missing table or an index past its end gives 0xFF, which draws the key
    // without a function.
    const uint8_t* codes = tlyStup_Item(0x9083, &size);
    for (int k = 0; k < kKeys; ++k) {
      const size_t at = static_cast<size_t>((bank - UTL_BANK_RATE_FIRST) * kKeys + k);
      devTly_pnu_x_trns_rate(area, codes && at < size ? codes[at] : 0xFF, bank, k);
    }
  }
}

// Dispatches on the row number. Rows between the handled ones, such as 189, 191 and 192, fall
// through to 0.
int devTly_UtilDevTally(int row) {
  // A utility button's own macro attachment is shown by its display (the
  // utility button event); the transport helpers are asked for the device
  // state alone: with an entry that is no button and no attachment list.
  static constexpr LgDevEntry_t kNoButton{};
  constexpr int kNoList = 0xFFFF;
  constexpr int kFirstDeviceRow = 193, kLastDeviceRow = 204;
  const uint32_t ref = static_cast<uint32_t>(devSelectDevRefRgn());
  const uint32_t sel = static_cast<uint32_t>(devSelectDevSelRgn());
  switch (row) {
    case 179: return tra_dsp_free_spot_play(&kNoButton, ref, kNoList);
    case 180: return tra_dsp_free_spot_stop(&kNoButton, ref, kNoList);
    case 181: return tra_dsp_free_spot_all_stop(&kNoButton, ref, sel);
    case 182: return tra_dsp_free_spot_cue(&kNoButton, ref, kNoList);
    case 183: return tra_dsp_free_spot_rew(&kNoButton, ref);
    case 184: return tra_dsp_free_spot_ff(&kNoButton, ref);
    case 185: return tra_dsp_free_spot_start_tc(&kNoButton, kNoList);
    case 186: return tra_dsp_free_spot_stop_tc();
    case 187: return tra_dsp_free_spot_mode(DEV_ST_SHTL, devSelectDevStatus());
    case 188: return tra_dsp_free_spot_mode(DEV_ST_JOG, devSelectDevStatus());
    case 190: return tra_dsp_free_spot_rec(&kNoButton, ref);
    default: break;
  }
  // Each device row becomes one bit: row 193 asks for bit 0 and row 204 for bit 11.
  if (row >= kFirstDeviceRow && row <= kLastDeviceRow)
    return tra_dsp_free_spot_dev(ref, sel, 1u << (row - kFirstDeviceRow));
  return 0;
}
