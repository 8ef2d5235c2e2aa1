/*
 * Turns the ten-key's state (register entry, region selection, motion and global mode) into the
 * lamps and the two character displays of one block. The display objects are initialised first,
 * then given the block's status area by setLgBlockStatus, and only then can their display calls
 * send anything; the addresses are atomics because attaching and drawing are separate calls.
 * Regions travel from the selection to one lamp per button, into the bits of an NU_RgnMap and from
 * there to text lines. Character records are changed through pnlStatus_sendIfChanged, whose
 * callbacks write only when a text differs. Display 0 is shared: the region map owns its first
 * line and the register number its second.
 */
#include "pnu_x_tky/tky_disp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_tky/tky_entry.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_master.h"
#include "slots/cmd_ctrl_slots.h"
#include "snapshot/sb_reg.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_state.h"

namespace {
constexpr int kRgnShotbox = 53;
constexpr int kRgnMaster = 54;
// Also the first id past the valid regions, so `r < kRgnNone` tests that a reference exists.
constexpr int kRgnNone = 56;
constexpr size_t kPanelGlow = 55668;  // setup master byte: unlit lamps glow

TkyLinks& L() { return Tky_Links(); }

struct Triple {
  uint32_t mode;
  uint8_t level;  // 255: the off level of the setup
  uint8_t colour;
};
constexpr uint8_t kOffLevel = 255;
// By NU_Lamp.
constexpr Triple kLamps[] = {
    {0, kOffLevel, 1}, {0, kOffLevel, 0}, {3, 2, 2}, {6, 3, 2}, {2, 2, 4},
    {1, 2, 9},         {4, 3, 9},         {9, 4, 2}, {2, 2, 1},
};

// Without a setup buffer the off level is 0, the same as with the glow switched off.
int OffLevel() { return SetupMasterEngBuf && SetupMasterEngBuf[kPanelGlow] != 0 ? 1 : 0; }

REGION_SELECT And(const REGION_SELECT& a, const REGION_SELECT& b) {
  REGION_SELECT r;
  SS_RgnGrp_maskingSet(&r, &a, &b);
  return r;
}
// Compares the raw bytes, so every bit of the two sets counts.
bool Same(const REGION_SELECT& a, const REGION_SELECT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Group of region button i AND the writable regions; false for a row
// that is not there.
bool ButtonGroup(int i, const REGION_SELECT& writable, REGION_SELECT* out) {
  NuSsRgnMapRow row;
  if (!NuSsRgnMap_get(i, &row)) return false;
  *out = And(row.group, writable);
  return true;
}
}  // namespace

// ---- the block's status area -----------------------------------------------------------

LgDevLedStatus_t* NU_TkyLed(uint8_t* status, int i) {
  // Null for an unattached block or a bad index; NU_Lamp_send ignores a null record, so callers
  // need not test it.
  if (!status || i < 0 || i >= NU_TKY_LEDS) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(status + size_t(i) * sizeof(LgDevLedStatus_t));
}
LgDevCharDispStatus_t* NU_TkyCharDisp(uint8_t* status, int k) {
  if (!status || k < 0 || k > 1) return nullptr;
  // The area holds NU_TKY_LEDS LED records followed directly by the two character display records.
  return reinterpret_cast<LgDevCharDispStatus_t*>(status + NU_TKY_LEDS * sizeof(LgDevLedStatus_t) +
                                                  size_t(k) * sizeof(LgDevCharDispStatus_t));
}

void NU_Lamp_send(LgDevLedStatus_t* led, NU_Lamp lamp) {
  if (!led || lamp < 0 || size_t(lamp) >= sizeof kLamps / sizeof kLamps[0]) return;
  const Triple& t = kLamps[lamp];
  // The off level is looked up at each send, so a changed setup byte takes effect with the next
  // lamp message.
  const PnlStsLedData d{t.mode, static_cast<uint8_t>(t.level == kOffLevel ? OffLevel() : t.level), t.colour};
  pnlSts_sendMsgLed(led, &d);
}

// ---- character display writers -----------------------------------------------------------

void devTly_nu_num_disp_sp_cut(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  if (n <= 15) return;
  auto drop = [&](const char* run) {
    if (char* at = std::strstr(text, run)) {
      const size_t k = std::strlen(run);
      // The ranges overlap, hence memmove; the extra byte brings the terminator along.
      std::memmove(at, at + k, std::strlen(at + k) + 1);
      return true;
    }
    return false;
  };
  // A run of blanks is removed first so that the gap between the fields shrinks rather than the
  // leading blanks. From 18 characters a run of three gives exactly 15; a run of two gives 16, and
  // the loop below takes one more.
  if (n == 17)
    drop("  ");
  else if (n == 18 && !drop("   "))
    drop("  ");
  n = std::strlen(text);
  // Further spaces from the left, as many as the text is too long.
  for (size_t i = 0; n > 15 && text[i];) {
    if (text[i] == ' ') {
      // n - i bytes cover the rest and its terminator. The index stays put because the next
      // character has moved into this place and may be a blank too.
      std::memmove(text + i, text + i + 1, n - i);
      --n;
    } else {
      ++i;
    }
  }
  // When no blanks are left to remove, the end of the text is cut off.
  text[n > 15 ? 15 : n] = '\0';
}

namespace {
// Line 2 := the text when it differs (under the status lock).
bool SetNumberLine(void* r, const void* t) {
  auto* record = static_cast<LgDevCharDispStatus_t*>(r);
  const char* text = static_cast<const char*>(t);
  PhsOledCharDispLine_t& line = record->disp.line[1];
  // Zero filled, so the comparison of the whole field does not depend on leftover bytes behind the
  // text.
  char next[sizeof line.text] = {};
  std::snprintf(next, sizeof next, "%s", text);
  // Only the text is compared. The attributes are set together with a new text and are otherwise
  // left as they are.
  if (std::memcmp(line.text, next, sizeof next) == 0) return false;
  record->disp.line_count = 2;
  record->disp.mode = 2;
  record->disp.value = 0;
  line.attr_a = 3;
  line.flag1 = 1;
  line.flag2 = 0;
  line.attr_b = 1;
  std::memcpy(line.text, next, sizeof next);
  return true;
}
}  // namespace

void devTly_nu_num_disp_set(LgDevCharDispStatus_t* record, const char* text) {
  if (!record || !text) return;
  pnlStatus_sendIfChanged(record, SetNumberLine, text);
}

// ---- undo lamp ---------------------------------------------------------------------------

void NU_UndoDisplay_init(NU_UndoDisplay* d) { d->led.store(nullptr); }
void NU_UndoDisplay_setLgBlockStatus(NU_UndoDisplay* d, uint8_t* status) {
  LgDevLedStatus_t* led = NU_TkyLed(status, NU_LED_UNDO);
  // The lamp is switched off only on the first attachment, when there was no record before.
  // Attaching again leaves the lamp state alone.
  if (d->led.exchange(led) == nullptr) NU_UndoDisplay_turnOff(d);
}
void NU_UndoDisplay_flash(NU_UndoDisplay* d) {
  LgDevLedStatus_t* led = d->led.load();
  // Off goes out before flash, so a lamp that is already flashing sees a change of state and not
  // the same state again. The address is loaded once so that both messages reach the same record.
  NU_Lamp_send(led, NU_LAMP_OFF);
  NU_Lamp_send(led, NU_LAMP_FLASH);
}
void NU_UndoDisplay_turnOff(NU_UndoDisplay* d) { NU_Lamp_send(d->led.load(), NU_LAMP_OFF); }

// ---- motion lamps ------------------------------------------------------------------------

int NU_MtnModeDisplay_RgnSelectorChoice() {
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  REGION_SELECT s;
  NU_RgnSelector_getRgnSel(NU_SsTenKey_getCommonRgnSelector(), &s);
  REGION_SELECT g;
  for (int i = 0; i < NU_RGN_BUTTONS; ++i) {
    if (!ButtonGroup(i, w, &g)) continue;
    const REGION_SELECT in = And(g, s);
    // An empty overlap is allowed, so an empty selection also gives 1.
    if (!SS_RgnGrp_isEmpty(&in) && !Same(in, g)) return 0;
  }
  return 1;
}

namespace {
// The motion value of a mode or of the shot box's record.
int MotionOf(const void* motion) {
  NU_MtnMode m;
  std::memcpy(&m, motion, sizeof m);
  return NU_MtnMode_get(&m);
}
}  // namespace

void NU_MtnModeDisplay_init(NU_MtnModeDisplay* d, const void* motion) {
  d->motion = motion;
  d->recall.store(nullptr);
  d->store.store(nullptr);
}
void NU_MtnModeDisplay_setLgBlockStatus(NU_MtnModeDisplay* d, uint8_t* status) {
  d->recall.store(NU_TkyLed(status, NU_LED_RECALL));
  d->store.store(NU_TkyLed(status, NU_LED_STORE));
}

// Lights one of the two lamps by motion and switches the other off. The active lamp blinks when
// the selection splits a button's group.
void NU_MtnModeDisplay_display(NU_MtnModeDisplay* d) {
  LgDevLedStatus_t* recall = d->recall.load();
  LgDevLedStatus_t* store = d->store.load();
  if (!recall || !store || !d->motion) return;
  const NU_Lamp chosen = NU_MtnModeDisplay_RgnSelectorChoice() == 1 ? NU_LAMP_LIT : NU_LAMP_BLINK;
  switch (MotionOf(d->motion)) {
    case NU_MTN_RECALL:
      NU_Lamp_send(recall, chosen);
      NU_Lamp_send(store, NU_LAMP_OFF);
      break;
    case NU_MTN_STORE:
    case NU_MTN_RGN_DISP:
      NU_Lamp_send(recall, NU_LAMP_OFF);
      NU_Lamp_send(store, chosen);
      break;
    // Other motion values send nothing, so both lamps keep their last state.
    default:
      break;
  }
}

// ---- store status lamp ---------------------------------------------------------------------

namespace {
// Maps status 1 to lit and 2 to green; a missing status or any other value is off.
NU_Lamp StoreLamp(const SS_StoreStatus* st) {
  if (!st) return NU_LAMP_OFF;
  switch (SS_StoreStatus_getStat(st)) {
    case 1: return NU_LAMP_LIT;
    case 2: return NU_LAMP_GREEN;
    default: return NU_LAMP_OFF;
  }
}
}  // namespace

void NU_StoreDisplay_init(NU_StoreDisplay* d, const NU_RgnSelector* sel) {
  d->selector = sel;
  // With no region of its own the display follows the selector's reference region.
  d->region = kRgnNone;
  d->led.store(nullptr);
}
void NU_StoreDisplay_setLgBlockStatus(NU_StoreDisplay* d, uint8_t* status) {
  d->led.store(NU_TkyLed(status, NU_LED_STORE_STATUS));
}
void NU_StoreDisplay_display(NU_StoreDisplay* d) {
  LgDevLedStatus_t* led = d->led.load();
  if (!led) return;
  // A fixed region wins over the selector. With neither, r stays kRgnNone and the lamp goes off
  // without a status lookup.
  const int r = d->region == kRgnNone && d->selector ? NU_RgnSelector_getRefRgn(d->selector) : d->region;
  NU_Lamp_send(led, r == kRgnNone ? NU_LAMP_OFF : StoreLamp(SS_Region_getStoreStat(r)));
}
void NU_MacroStoreDisplay_display(NU_StoreDisplay* d) {
  LgDevLedStatus_t* led = d->led.load();
  if (!led) return;
  // A missing link counts as not editing. During a ten-key macro edit the lamp is forced off
  // whatever the store status is.
  const bool editing = L().Macro_IsEditMode_Tenkey && L().Macro_IsEditMode_Tenkey();
  NU_Lamp_send(led, editing ? NU_LAMP_OFF : StoreLamp(NU_MacroStoreStat()));
}

// ---- attribute lamps -----------------------------------------------------------------------

void NU_AttrDisplay_init(NU_AttrDisplay* d, const NU_AttrInputBuf* a, const NU_MtnMode* m, const NU_RgnSelector* sel,
                         const NU_RegInputBuf* e) {
  d->attr = a;
  d->motion = m;
  d->selector = sel;
  d->entry = e;
  for (auto& led : d->led) led.store(nullptr);
}
void NU_AttrDisplay_setLgBlockStatus(NU_AttrDisplay* d, uint8_t* status) {
  for (int i = 0; i < 3; ++i) d->led[i].store(NU_TkyLed(status, NU_LED_ATTR0 + i));
}

// Shows the attributes of the stored register in the select motion and those being entered
// otherwise. Both lamps must be attached before either is sent.
void NU_AttrDisplay_display(NU_AttrDisplay* d) {
  LgDevLedStatus_t* led0 = d->led[0].load();
  LgDevLedStatus_t* led1 = d->led[1].load();
  if (!led0 || !led1) return;
  SS_Attr shown;
  SS_Attr_init(&shown);
  if (NU_MtnMode_get(d->motion) == NU_MTN_SELECT) {
    const int n = NU_RegInputBuf_getNumber(d->entry);
    const REGION_SELECT ref = NU_TenKey_oneRgn(NU_RegInputBuf_getReferencingRgn(d->entry));
    // Without a positive number, or without the link, the freshly initialised attributes are
    // shown.
    if (n > 0)
      if (auto f = L().SS_RgnGrp_getAttr) f(&ref, n, &shown);
  } else {
    SS_Attr_copy(&shown, NU_AttrInputBuf_get(d->attr));
  }
  NU_Lamp_send(led0, SS_Attr_isOn(&shown, 0) ? NU_LAMP_WHITE : NU_LAMP_DARK);
  // The second lamp shows attribute 2, not 1.
  NU_Lamp_send(led1, SS_Attr_isOn(&shown, 2) ? NU_LAMP_WHITE : NU_LAMP_DARK);
}

// ---- register number line ------------------------------------------------------------------

namespace {
constexpr int kLabelChars = 14;

bool MacroMode(const NU_GlblMode* mode) { return NU_GlblMode_get(mode) == NU_GLBL_MACRO; }
// A missing link answers false here and in Valid, so nothing counts as filled or valid without it.
bool Filled(const REGION_SELECT& g, int n, const NU_GlblMode* mode) {
  return L().SS_RgnGrp_isFilled && L().SS_RgnGrp_isFilled(&g, n, mode);
}
bool Valid(const REGION_SELECT& g, int n, const NU_GlblMode* mode) {
  return L().SS_RgnGrp_isValidAny && L().SS_RgnGrp_isValidAny(&g, n, mode);
}

// The effect register's letter from the three engines' answers over the
// candidate regions and the selected ones.
enum { kLeLocked = 0, kLeSelected = 1, kLeRangeSel = 2, kLeOthers = 3, kLeRange = 4 };
// Each engine returns a code and a flag in `has`. The tests run in a fixed order: empty selection,
// locked, filled in the selection, then the cases where only some engines answer.
char EngineLetter(const REGION_SELECT& cand, const REGION_SELECT& s, int n) {
  using Get = int (*)(const PHS_REGION_SELECT*, const PHS_REGION_SELECT*, int, int*);
  const Get engines[3] = {L().TLKF_ZvkGetLEe, L().TLKF_QdeGetLEe, L().TLKF_PnlGetLEe};
  PHS_REGION_SELECT all{}, selected{};
  cvtLogToPhs(&cand, &all);
  cvtLogToPhs(&s, &selected);
  int code[3], has[3];
  for (int i = 0; i < 3; ++i) {
    has[i] = 0;
    // An absent engine counts as out of range with `has` at 0, so it does not prevent allRange.
    code[i] = engines[i] ? engines[i](&all, &selected, n, &has[i]) : kLeRange;
  }
  auto any = [&](int c) { return code[0] == c || code[1] == c || code[2] == c; };
  const bool allRange = code[0] == kLeRange && code[1] == kLeRange && code[2] == kLeRange;
  // With nothing selected, a register filled in other regions gives a blank. In mixed() the same
  // finding gives 'e', since there the selection can be told apart from the rest.
  auto noneSelected = [&] { return any(kLeOthers) || allRange ? ' ' : 'E'; };
  auto mixed = [&] { return any(kLeOthers) ? 'e' : allRange ? ' ' : 'E'; };
  if (SS_RgnGrp_isEmpty(&s)) return noneSelected();
  if (any(kLeLocked)) return 'L';
  if (any(kLeSelected)) return ' ';
  // Only the first two engines are asked here. Codes 3, 4, 4 with has 1, 0, 0 reach mixed() and
  // give 'e'.
  if ((code[0] != kLeRangeSel && has[0]) || (code[1] != kLeRangeSel && has[1])) return mixed();
  // Codes 4, 4, 2 with no flag set give 'E'; if either of the first two codes were 3, the result
  // would be blank.
  if (code[2] == kLeRangeSel) return code[0] == kLeOthers || code[1] == kLeOthers ? ' ' : 'E';
  if (!has[2]) return noneSelected();
  return mixed();
}

// "L" locked, "E" empty, "e" filled elsewhere but empty in the selected
// regions, blank otherwise.
char StatusLetter(const NU_RegInputBuf* e, const NU_RgnSelector* sel, const NU_GlblMode* mode, int n) {
  if (MacroMode(mode)) {
    // Macro numbers run from 1 to 250; anything else shows no letter.
    if (n <= 0 || n > 250) return ' ';
    if (L().Macro_Register_isLocked && L().Macro_Register_isLocked(n)) return 'L';
    return L().Macro_Register_Exist && L().Macro_Register_Exist(n) ? ' ' : 'E';
  }
  const int ref = NU_RegInputBuf_getReferencingRgn(e);
  REGION_SELECT cand;
  // A master reference limits the candidates to the master region itself.
  if (ref == kRgnMaster) {
    cand = NU_TenKey_oneRgn(kRgnMaster);
  } else {
    NU_TenKey_candidateRgns(&cand);
  }
  if (!Valid(cand, n, mode)) return ' ';
  const int g = NU_GlblMode_get(mode);
  REGION_SELECT w, s, common;
  NU_TenKey_writableRgns(&w);
  NU_RgnSelector_getRgnSelIn(sel, &w, &s);
  NU_RgnSelector_getRgnSelIn(NU_SsTenKey_getCommonRgnSelector(), &w, &common);
  // Taken from the common selector and not from `sel`. A selected master replaces the region sets
  // used below and keeps effects out of EngineLetter.
  const bool master = SS_RgnGrp_includes(&common, kRgnMaster);
  if (g == NU_GLBL_EFFECT && !master) return EngineLetter(cand, s, n);
  const REGION_SELECT lockSet = master ? NU_TenKey_oneRgn(kRgnMaster) : s;
  if (L().SS_RgnGrp_isLocked && L().SS_RgnGrp_isLocked(&lockSet, n, mode)) return 'L';
  const bool shotbox = g == NU_GLBL_SHOTBOX;
  // Picks the single region that holds the register for the master or the shot box, or all
  // candidates otherwise.
  const REGION_SELECT gset = master ? NU_TenKey_oneRgn(kRgnMaster) : shotbox ? NU_TenKey_oneRgn(kRgnShotbox) : cand;
  if (!Filled(gset, n, mode)) return 'E';
  // The master and the shot box have one home region, so "filled elsewhere" cannot apply to them.
  // The number must be valid in the selection too, or its emptiness there means nothing.
  if (!shotbox && !master && Valid(s, n, mode) && !Filled(s, n, mode)) return 'e';
  return ' ';
}

// Whether a button's group (AND writable) holds the selector's reference
// together with other regions.
bool ReferenceShared(const NU_RgnSelector* sel) {
  const int r = NU_RgnSelector_getRefRgn(sel);
  if (r >= kRgnNone) return false;
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  REGION_SELECT g;
  for (int i = 0; i < NU_RGN_BUTTONS; ++i) {
    if (!ButtonGroup(i, w, &g) || !SS_RgnGrp_includes(&g, r)) continue;
    if (!Same(g, NU_TenKey_oneRgn(r))) return true;
  }
  return false;
}

// `out` must hold NU_REGLINE_CHARS + 1 bytes. The fields are then placed over the blanks by
// column.
void Blank(char* out) {
  std::memset(out, ' ', NU_REGLINE_CHARS);
  out[NU_REGLINE_CHARS] = '\0';
}
// Writes `text` at `at` without its terminator, within the line.
void Put(char* out, int at, const char* text) {
  for (int i = 0; text[i] && at + i < NU_REGLINE_CHARS; ++i) out[at + i] = text[i];
}
}  // namespace

// Builds one of three layouts: number and label in the select motion, number and event position
// during a macro edit, and otherwise region name, number and status letter. A number of -1 means
// no entry and leaves the number out.
void NU_RegDisplay_text(const NU_RegDisplay* d, char* out) {
  const NU_RegInputBuf* e = d->entry;
  const NU_RgnSelector* sel = d->selector;
  const NU_GlblMode* mode = d->mode;
  Blank(out);
  const int n = NU_RegInputBuf_getNumber(e);
  char num[24];
  if (MotionOf(d->motion) == NU_MTN_SELECT) {
    if (n == -1) return;
    // Register 0 as the current effect register is left without a number, but its label is still
    // looked up and shown.
    if (!(NU_RegInputBuf_getStat(e) == NU_REGIN_CURRENT && NU_GlblMode_get(mode) == NU_GLBL_EFFECT && n == 0)) {
      std::snprintf(num, sizeof num, "%3d", n);
      Put(out, 0, num);
    }
    char macroLabel[9] = {};
    const char* label = nullptr;
    if (!MacroMode(mode)) {
      label = SS_Region_getLabel(NU_RegInputBuf_getReferencingRgn(e), n, mode);
    } else if (auto f = XptTly_Links().Macro_Region_getLabel) {
      f(n, macroLabel);
      // Ends the text even when the label fills all eight characters.
      macroLabel[8] = '\0';
      label = macroLabel;
    }
    if (label) {
      // The label is cut to 14 characters and starts at column 4, so it takes columns 4 to 17.
      char cut[kLabelChars + 1] = {};
      std::snprintf(cut, sizeof cut, "%s", label);
      Put(out, 4, cut);
    }
    // The cast is needed because toupper is undefined for negative char values.
    for (int i = 0; i < NU_REGLINE_CHARS; ++i) out[i] = char(std::toupper(static_cast<unsigned char>(out[i])));
    return;
  }
  // A macro in event recall mode is not shown in the edit layout but falls through to the normal
  // one.
  const bool macroEdit = MacroMode(mode) && L().Macro_IsEditMode_Tenkey && L().Macro_IsEditMode_Tenkey() &&
                         !(L().MacroEventNu_GetRecallMode && L().MacroEventNu_GetRecallMode());
  if (macroEdit) {
    if (n == -1) return;
    int cur = 0, count = 0;
    if (auto f = XptTly_Links().MacroGetEventCount) f(&cur, &count);
    // Macro 12 at event 3 of 20 gives " 12 : 03/20". The modulo keeps both counters at two digits.
    std::snprintf(num, sizeof num, "%3d : %02d/%02d", n, cur % 100, count % 100);
    Put(out, 0, num);
    return;
  }
  char name[9] = {};
  std::snprintf(name, sizeof name, "%s", SS_Region_getName(NU_RegInputBuf_getReferencingRgn(e)));
  Put(out, 0, name);
  // The star takes the name's first column, so it appears only when that column is blank.
  if (out[0] == ' ' && ReferenceShared(sel)) out[0] = '*';
  if (n == -1) {
    std::memset(out + 8, ' ', NU_REGLINE_CHARS - 8);
    return;
  }
  if (NU_GlblMode_get(mode) == NU_GLBL_SHOTBOX) {
    // Starts at column 8 with a two-digit number, while the other modes start at column 7 with
    // three digits. The units digit lands in column 15 both times.
    std::snprintf(num, sizeof num, "      %2d  ", n % 100);
    Put(out, 8, num);
  } else {
    // The first blank falls on column 7, so an eighth character of the region name is overwritten.
    std::snprintf(num, sizeof num, "      %3d  ", n % 1000);
    Put(out, 7, num);
  }
  // Must follow the number field, whose trailing blanks cover column 17.
  out[17] = StatusLetter(e, sel, mode, n);
}

void NU_RegDisplay_init(NU_RegDisplay* d, const NU_RegInputBuf* e, const void* motion, const NU_RgnSelector* sel,
                        const NU_GlblMode* mode) {
  d->entry = e;
  d->motion = motion;
  d->selector = sel;
  d->mode = mode;
  d->status.store(nullptr);
}

// Only the base of the area is kept; the display record is worked out from it at each display.
void NU_RegDisplay_setLgBlockStatus(NU_RegDisplay* d, uint8_t* status) { d->status.store(status); }

void NU_RegDisplay_display(NU_RegDisplay* d) {
  LgDevCharDispStatus_t* rec = NU_TkyCharDisp(d->status.load(), 0);
  if (!rec || !d->entry || !d->motion) return;
  char text[NU_REGLINE_CHARS + 1];
  NU_RegDisplay_text(d, text);
  // The blanks are cut before the comparison in devTly_nu_num_disp_set, so the record holds the
  // shortened text that later calls compare with.
  devTly_nu_num_disp_sp_cut(text);
  devTly_nu_num_disp_set(rec, text);
}

// Redraws only when the changed register is the one in the entry; other registers do not appear on
// this line.
void NU_RegDisplay_notifyRegChange(NU_RegDisplay* d, int n) {
  if (d->entry && NU_RegInputBuf_getNumber(d->entry) == n) NU_RegDisplay_display(d);
}

// ---- region lamps --------------------------------------------------------------------------

NU_Lamp NU_RgnDisplay_getLEDStatus(int i, const REGION_SELECT* writable, const REGION_SELECT* sel, int ref,
                                   REGION_SELECT* group) {
  SS_RgnGrp_init(group);
  NuSsRgnMapRow row;
  if (!NuSsRgnMap_get(i, &row)) return NU_LAMP_OFF;
  *group = And(row.group, *writable);
  if (ref < kRgnNone && SS_RgnGrp_includes(group, ref)) return NU_LAMP_GREEN;
  return SS_RgnGrp_meets(group, sel) ? NU_LAMP_LIT : NU_LAMP_OFF;
}

// Sends all region lamps and the master lamp. The caller decides the master separately because it
// has an LED of its own.
void NU_RgnDisplay_dispStatusBuf(const NU_Lamp lamps[NU_RGN_BUTTONS], NU_Lamp master, uint8_t* status) {
  for (int i = 0; i < NU_RGN_BUTTONS; ++i) NU_Lamp_send(NU_TkyLed(status, NU_LED_REGION0 + i), lamps[i]);
  NU_Lamp_send(NU_TkyLed(status, NU_LED_MASTER), master);
}

void NU_RgnDisplay_init(NU_RgnDisplay* d, NU_RgnSelector* sel) {
  d->selector = sel;
  d->status.store(nullptr);
}
void NU_RgnDisplay_setLgBlockStatus(NU_RgnDisplay* d, uint8_t* status) { d->status.store(status); }

void NU_RgnDisplay_display(NU_RgnDisplay* d) {
  NU_RgnSelector* sel = d->selector;
  uint8_t* status = d->status.load();
  if (!sel || !status) return;
  REGION_SELECT s;
  NU_RgnSelector_getRgnSel(sel, &s);
  const int r = NU_RgnSelector_getRefRgn(sel);
  REGION_SELECT others = s;
  // The master is taken out first, so a selection of the master alone does not adjust the
  // reference region.
  SS_RgnGrp_rmvRgn(&others, kRgnMaster);
  if (!SS_RgnGrp_isEmpty(&others)) NU_RgnSelector_adjustRefRgn(sel);
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  NU_RgnMap map;
  NU_RgnMap_init(&map);
  NU_Lamp lamps[NU_RGN_BUTTONS];
  // Every button holding the reference region fills the info record in
  // turn, so the last of them is the one that stays.
  int infoButton = kRgnNone;
  for (int i = 0; i < NU_RGN_BUTTONS; ++i) {
    // Set by NU_RgnDisplay_getLEDStatus to the writable part of the button's group, which is then
    // what enters the map.
    REGION_SELECT g;
    lamps[i] = NU_RgnDisplay_getLEDStatus(i, &w, &s, r, &g);
    if (lamps[i] == NU_LAMP_GREEN) {
      NU_RgnDisplay_SetChr2(r, &map, NU_MAP_REFERENCE, &g);
      NuSsRgnMapRow row;
      if (NuSsRgnMap_get(i, &row)) infoButton = row.region;
    } else if (lamps[i] == NU_LAMP_LIT) {
      NU_RgnDisplay_SetChr2(r, &map, NU_MAP_SELECTED, &g);
    }
  }
  // Without a button holding the reference the shared info record keeps its earlier content.
  if (infoButton != kRgnNone) {
    NU_RgnInfo info;
    NU_RgnDisplay_makeInfo(r, infoButton, &info);
    NU_RgnInfo_put(&info);
  }
  NU_RgnDisplay_dispStatusBuf(lamps, SS_RgnGrp_includes(&s, kRgnMaster) ? NU_LAMP_LIT : NU_LAMP_OFF, status);
  NU_RgnDisplay_dispCharDisp2(NU_TkyCharDisp(status, 1), NU_TkyCharDisp(status, 0), &map);
}

// ---- region info record --------------------------------------------------------------------

namespace {
// Without its leading and trailing blanks, at most N - 1 characters.
template <size_t N>
void Trimmed(char (&text)[N], const char* from, size_t limit) {
  size_t len = from ? strnlen(from, limit) : 0;
  size_t first = 0;
  while (first < len && from[first] == ' ') ++first;
  while (len > first && from[len - 1] == ' ') --len;
  const size_t n = std::min(len - first, N - 1);
  if (n) std::memcpy(text, from + first, n);
  text[n] = '\0';
}
constexpr size_t kLabelLimit = 16;  // a register label is 8 characters; never read further
}  // namespace

// Clears the whole record first, so every text that cannot be obtained stays empty.
void NU_RgnDisplay_getInfo(int region, NU_RgnInfo* info) {
  if (!info) return;
  *info = NU_RgnInfo{};
  Trimmed(info->name, SS_Region_getName(region), NU_REGLINE_CHARS);
  const REGION_SELECT one = NU_TenKey_oneRgn(region);
  uint8_t t[4];
  // The bytes are printed as hex digits, so 0x12 shows as 12. The masks drop the upper bits of
  // each byte before printing.
  if (L().TLKF_GetRgnCurTime && L().TLKF_GetRgnCurTime(&one, t) == 1)
    std::snprintf(info->pos, sizeof info->pos, "%02x:%02x:%02x:%02x", t[0] & 0x3F, t[1] & 0x7F, t[2] & 0x7F, t[3] & 0x3F);
}

// The name, register number, duration and keyframes come from the reference region, the register
// label from the button's region.
void NU_RgnDisplay_makeInfo(int ref, int button, NU_RgnInfo* info) {
  if (!info) return;
  NU_RgnDisplay_getInfo(ref, info);
  const int n = SS_Region_getEFFCurRegNo(ref);
  // A negative number leaves the register number and label empty, as cleared by
  // NU_RgnDisplay_getInfo.
  if (n >= 0) {
    std::snprintf(info->regNo, sizeof info->regNo, " %d", n);
    const NU_GlblMode effect = NU_GlblMode_make(NU_GLBL_EFFECT);
    // One byte shorter than the target, so the blank and the label fit together without a cut.
    char label[sizeof info->regName - 1];  // after its leading blank
    Trimmed(label, SS_Region_getLabel(button, n, &effect), kLabelLimit);
    std::snprintf(info->regName, sizeof info->regName, " %s", label);
  }
  const REGION_SELECT one = NU_TenKey_oneRgn(ref);
  // The duration is packed with two hex digits per field: 0x010203 prints as "DUR = 01:02:03".
  uint32_t d = 0;
  if (L().TLKF_GetEffDur && L().TLKF_GetEffDur(&one, &d) == 1)
    std::snprintf(info->dur, sizeof info->dur, "DUR = %02x:%02x:%02x", unsigned(d >> 16 & 0xFF), unsigned(d >> 8 & 0xFF), unsigned(d & 0xFF));
  else
    std::snprintf(info->dur, sizeof info->dur, "DUR = --:--:--");
  const auto kf = L().TLKF_GetKfNumber;
  // The query with 2 gives the number before the slash and the query with 1 the one after it; both
  // are 0 without the link.
  std::snprintf(info->kf, sizeof info->kf, "KF = #%d/%d", kf ? kf(&one, 2) : 0, kf ? kf(&one, 1) : 0);
}

namespace {
template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
  static_assert(N == M, "the record's texts have the RUN display's sizes");
  std::memcpy(to, from, N);
  // The last byte is forced to zero, so the copy is a valid string even if the source had no
  // terminator.
  to[N - 1] = '\0';
}
}  // namespace

void NU_RgnInfo_put(const NU_RgnInfo* info) {
  if (!info) return;
  // Held over all six copies so that NU_RgnInfo_get, which takes the same lock, gets texts of one
  // region and not a mixture.
  TbWorkLock lock;
  PnlBufTb& t = PnlBuf_Tb();
  CopyText(t.RegionNM, info->name);
  CopyText(t.RegNO, info->regNo);
  CopyText(t.RegNM, info->regName);
  CopyText(t.DurNM, info->dur);
  CopyText(t.CurKF, info->kf);
  CopyText(t.CurTM, info->pos);
}

void NU_RgnInfo_get(NU_RgnInfo* info) {
  if (!info) return;
  TbWorkLock lock;
  const PnlBufTb& t = PnlBuf_Tb();
  CopyText(info->name, t.RegionNM);
  CopyText(info->regNo, t.RegNO);
  CopyText(info->regName, t.RegNM);
  CopyText(info->dur, t.DurNM);
  CopyText(info->kf, t.CurKF);
  CopyText(info->pos, t.CurTM);
}

// The macro counterpart of NU_MtnModeDisplay_display on the same object. The blinking depends on
// the macro status and not on the region selection.
void NU_MtnModeMacroDisplay_display(NU_MtnModeDisplay* d) {
  LgDevLedStatus_t* recallLed = d->recall.load();
  LgDevLedStatus_t* storeLed = d->store.load();
  if (!recallLed || !storeLed || !d->motion) return;
  const bool eventRecall = L().MacroEventNu_GetRecallMode && L().MacroEventNu_GetRecallMode();
  const int track = L().macroFcbGetStatus ? L().macroFcbGetStatus() : 0;
  NU_Lamp recall = NU_LAMP_OFF, store = NU_LAMP_OFF;
  switch (MotionOf(d->motion)) {
    case NU_MTN_RECALL:
      // Recall blinks only when the status is 1 and event recall is off. Event recall keeps it lit
      // and makes the store lamp blink red beside it.
      recall = eventRecall || track != 1 ? NU_LAMP_LIT : NU_LAMP_BLINK;
      store = eventRecall ? NU_LAMP_RED_BLINK : NU_LAMP_OFF;
      break;
    case NU_MTN_STORE:
    case NU_MTN_RGN_DISP:
      store = NU_LAMP_LIT;
      break;
    case NU_MTN_MACRO_EVENT:
      store = NU_LAMP_RED_BLINK;
      break;
    default:
      // An unknown motion returns before the sends, so both lamps keep their state.
      return;
  }
  NU_Lamp_send(recallLed, recall);
  NU_Lamp_send(storeLed, store);
}

// ---- region map ----------------------------------------------------------------------------

namespace {
struct ChrRow {
  int8_t region;
  uint8_t bit;
};
// Region -> bit of the map: rows 0-15 the USER/DME word, 16-31 the DEV
// word, 32-43 the ME halves, 44-49 the whole MEs.
constexpr ChrRow NuSsRgn2ChrDsp2[50] = {
    {12, 0}, {13, 1}, {14, 2}, {15, 3}, {16, 4}, {17, 5}, {18, 6}, {19, 7},                      // USER1-8
    {20, 8}, {21, 9}, {22, 10}, {23, 11}, {24, 12}, {25, 13}, {26, 14}, {27, 15},                // DME1-8
    {32, 0}, {33, 1}, {34, 2}, {35, 3}, {36, 4}, {37, 5}, {38, 6}, {39, 7},                      // DEV1-8
    {40, 8}, {41, 9}, {42, 10}, {43, 11}, {50, 12}, {48, 13}, {49, 14}, {52, 15},                // DEV9-12, RTR, PBUS, GPI, MCRO
    {0, 0}, {6, 1}, {1, 2}, {7, 3}, {2, 4}, {8, 5}, {3, 6}, {9, 7}, {4, 8}, {10, 9}, {5, 10}, {11, 11},  // halves
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},                                              // whole
};
constexpr int kRowsUserDme = 16, kRowsDev = 32, kRowsHalf = 44, kRows = 50;
constexpr int kMainMeLast = 5;  // ids 0-4 ME1-ME5, 5 P/P
// Equal to kRgnNone, so "no region" lies just outside the lookup table.
constexpr int kMapIds = 56;

// Region id -> its row among the first 44 (its half row for an ME), -1
// for a region the map does not show; and a main ME's whole row.
struct RowsOf {
  int8_t row[kMapIds];
  int8_t whole[kMainMeLast + 1];
};
// Inverts the table at compile time. Region 20 gets row 8; region 0 gets half row 32 and whole row
// 44.
constexpr RowsOf MakeRowsOf() {
  RowsOf r{};
  // Regions without a row, such as the master, must read as -1, because 0 is a real row.
  for (int8_t& x : r.row) x = -1;
  for (int i = 0; i < kRowsHalf; ++i) r.row[NuSsRgn2ChrDsp2[i].region] = int8_t(i);
  for (int i = kRowsHalf; i < kRows; ++i) r.whole[NuSsRgn2ChrDsp2[i].region] = int8_t(i);
  return r;
}
constexpr RowsOf kRowsOf = MakeRowsOf();

// Whether the switcher runs the ME of main region id (0-5) in dual
// program output (switcher ME 0 is P/P, 1-5 ME1-ME5).
bool DualProgram(int id) {
  const auto f = CmdCtrlSlots_Get().prg2modeCheck;
  return f && f(id == 5 ? 0 : id + 1) == 1;
}
// A main ME region shown by its whole bit (its ME not in dual program output).
bool ShownWhole(const NU_RgnMap* m, int id) { return id <= kMainMeLast && !(m->dual & (1u << id)); }
// Valid for rows 0 to 43; whole-ME bits go to meWhole and are handled by the caller.
uint16_t* Word(NU_RgnMap* m, int row) {
  return row < kRowsUserDme ? &m->userDme : row < kRowsDev ? &m->dev : &m->meHalf;
}

// Appends to a bounded text; the highlighted item's characters each
// follow the byte 0x81.
struct Text {
  char* out;
  size_t size, len;
  void put(const char* s, bool highlight = false) {
    for (; *s; ++s) {
      if (highlight) add('\x81');
      add(*s);
    }
  }
  // Keeps one byte for the terminator and drops what does not fit. The terminator is written after
  // each character, so the text is valid at any moment.
  void add(char c) {
    if (len + 1 < size) out[len++] = c;
    out[len] = '\0';
  }
};
}  // namespace

// The dual program state is read once here and kept in the map, so its bits, highlight and texts
// all follow the same view of the MEs.
void NU_RgnMap_init(NU_RgnMap* map) {
  *map = NU_RgnMap{0, 0, 0, 0, NU_MAP_HL_NONE, 0, 0};
  for (int id = 0; id <= kMainMeLast; ++id)
    if (DualProgram(id)) map->dual |= uint8_t(1u << id);
}

// Adds a group's regions to the map; repeated calls only add bits. Region 2 sets whole bit 2, or
// half bit 4 when its ME is in dual program output, and its second half, region 8, sets half bit
// 5.
void NU_RgnDisplay_SetChr2(int region, NU_RgnMap* map, int kind, const REGION_SELECT* group) {
  if (!map || !group || kind == NU_MAP_NOTHING) return;
  for (int id = SS_RgnGrp_top(group); id < kMapIds; id = SS_RgnGrp_next(group, id)) {
    const int row = kRowsOf.row[id];
    // A region that the map does not show is passed over without ending the walk.
    if (row < 0) continue;
    const ChrRow& r = ShownWhole(map, id) ? NuSsRgn2ChrDsp2[kRowsOf.whole[id]] : NuSsRgn2ChrDsp2[row];
    *(ShownWhole(map, id) ? &map->meWhole : Word(map, row)) |= uint16_t(1u << r.bit);
  }
  // The first reference call that finds a row fixes the highlight; later ones add their bits but
  // do not move it.
  if (kind != NU_MAP_REFERENCE || map->hlKind != NU_MAP_HL_NONE) return;
  const int row = region >= 0 && region < kMapIds ? kRowsOf.row[region] : -1;
  if (row < 0) return;
  // The highlight must make the same whole or half choice as the bits above, or it would point to
  // an item that is not drawn.
  if (ShownWhole(map, region)) {
    map->hlKind = NU_MAP_HL_WHOLE;
    map->hlBit = NuSsRgn2ChrDsp2[kRowsOf.whole[region]].bit;
    return;
  }
  map->hlKind = row < kRowsUserDme ? NU_MAP_HL_USERDME : row < kRowsDev ? NU_MAP_HL_DEV : NU_MAP_HL_HALF;
  map->hlBit = NuSsRgn2ChrDsp2[row].bit;
}

// Each line buffer must hold NU_MAP_TEXT bytes. Missing items are mostly replaced by blanks of the
// same width so that the others keep their columns.
void NU_RgnDisplay_mapTexts(const NU_RgnMap* m, char* lineA, char* lineB, char* lineC) {
  lineA[0] = lineB[0] = lineC[0] = '\0';
  Text a{lineA, NU_MAP_TEXT, 0}, b{lineB, NU_MAP_TEXT, 0}, c{lineC, NU_MAP_TEXT, 0};
  auto hl = [&](int kind, int bit) { return m->hlKind == kind && m->hlBit == bit; };
  // Two-digit numbers carry their own leading blank, which separates them from the number before.
  static const char* const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", " 10", " 11", " 12"};
  // Display 1, line 1: USER and DME, then DEV.
  if (m->userDme & 0x00FF) {
    a.put("USR");
    for (int k = 0; k < 8; ++k)
      a.put(m->userDme & (1u << k) ? kDigits[k] : " ", hl(NU_MAP_HL_USERDME, k) && (m->userDme & (1u << k)));
    a.put("  ");
  } else {
    // Thirteen blanks stand for "USR", the eight digits and the two blanks after them.
    a.put("             ");
  }
  if (m->userDme & 0xFF00) {
    a.put("DME");
    for (int k = 0; k < 8; ++k) {
      const int bit = 8 + k;
      a.put(m->userDme & (1u << bit) ? kDigits[k] : " ", hl(NU_MAP_HL_USERDME, bit) && (m->userDme & (1u << bit)));
    }
  } else {
    a.put(" ");
  }
  a.put("\n");
  // The mask leaves out bits 12 to 15, which are the named items of the next line.
  if (m->dev & 0x0FFF)
    for (int k = 0; k < 12; ++k) {
      if (k == 0) a.put("DEV");
      const bool on = m->dev & (1u << k);
      // Devices 10 to 12 need three blanks when absent, the width of their texts.
      a.put(on ? kDigits[k] : k < 9 ? " " : "   ", on && hl(NU_MAP_HL_DEV, k));
    }
  // Display 1, line 2: RTR, PBUS, GPI, MCRO.
  struct Word {
    int bit;
    const char *name, *blank;
  };
  // The last item has no blank text, as nothing follows it that would have to keep its column.
  static constexpr Word kWords[] = {{12, "RTR", "   "}, {13, "PBUS", "    "}, {14, "GPI", "   "}, {15, "MCRO", ""}};
  for (const Word& w : kWords) {
    const bool on = m->dev & (1u << w.bit);
    b.put(on ? w.name : w.blank, on && hl(NU_MAP_HL_DEV, w.bit));
    b.put("  ");
  }
  // Display 0, line 1: ME1 to ME5 and P/P.
  struct Me {
    int id;  // the main region: whole bit and half bits 2 x index
    const char* name;
    bool wide;  // three blanks when shown without any bit, two after
  };
  static constexpr Me kMes[] = {{0, "ME1", true}, {1, "ME2", true}, {2, "ME3", true},
                                {3, "ME4", false}, {4, "ME5", true}, {5, "P/P", false}};
  for (const Me& e : kMes) {
    // ME3 with id 2 has its M half at bit 4 and its S half at bit 5.
    const int mainBit = 2 * e.id, subBit = mainBit + 1;
    const bool hm = m->meHalf & (1u << mainBit), hs = m->meHalf & (1u << subBit);
    const bool whole = m->meWhole & (1u << e.id);
    const bool half = hm || hs;
    if (half || whole) {
      // The name is highlighted only for a whole ME; for halves the highlight goes to the letter M
      // or S.
      c.put(e.name, whole && hl(NU_MAP_HL_WHOLE, e.id));
      if (half) {
        c.put(hm ? "M" : " ", hm && hl(NU_MAP_HL_HALF, mainBit));
        c.put(hs ? "S" : " ", hs && hl(NU_MAP_HL_HALF, subBit));
      }
    } else if (e.wide) {
      c.put("   ");
    }
    // Fills the place of the two half letters, so a wide entry takes six columns with its
    // separator whether or not it is shown. ME4 and P/P end their rows and need no filling.
    if (e.wide && !half) c.put("  ");
    c.put(e.id == 3 ? "\n" : " ");
  }
}

namespace {
struct MapLines {
  const char* line[2];
  int first, count;  // lines first .. first + count - 1 of the record
};
// Callback of pnlStatus_sendIfChanged. All lines are compared before any is written, and a change
// in one rewrites all of them.
bool SetMapLines(void* r, const void* t) {
  auto* record = static_cast<LgDevCharDispStatus_t*>(r);
  const auto* m = static_cast<const MapLines*>(t);
  char next[2][sizeof record->disp.line[0].text] = {};
  bool changed = false;
  for (int i = 0; i < m->count; ++i) {
    // `next` counts from 0 while the record line is first + i. The zero filling makes the
    // full-field comparison exact.
    std::snprintf(next[i], sizeof next[i], "%s", m->line[i]);
    changed |= std::memcmp(record->disp.line[m->first + i].text, next[i], sizeof next[i]) != 0;
  }
  if (!changed) return false;
  record->disp.line_count = 2;
  record->disp.mode = 2;
  record->disp.value = 0;
  for (int i = 0; i < m->count; ++i) {
    PhsOledCharDispLine_t& line = record->disp.line[m->first + i];
    line.attr_a = 1;
    line.flag1 = 0;
    line.flag2 = 1;
    line.attr_b = 1;
    std::memcpy(line.text, next[i], sizeof next[i]);
  }
  return true;
}
}  // namespace

// Display 1 takes both lines, but display 0 only its first, because SetNumberLine writes the
// second. A null record or text skips that display alone.
void devTly_nu_rgn_disp_set(LgDevCharDispStatus_t* record1, LgDevCharDispStatus_t* record0, const char* const texts[2],
                            const char* text) {
  if (record1 && texts && texts[0] && texts[1]) {
    const MapLines both{{texts[0], texts[1]}, 0, 2};
    pnlStatus_sendIfChanged(record1, SetMapLines, &both);
  }
  if (record0 && text) {
    const MapLines first{{text, nullptr}, 0, 1};
    pnlStatus_sendIfChanged(record0, SetMapLines, &first);
  }
}

// The records come in the order display 1, display 0; swapping them would put the map lines over
// the register number.
void NU_RgnDisplay_dispCharDisp2(LgDevCharDispStatus_t* record1, LgDevCharDispStatus_t* record0, const NU_RgnMap* map) {
  if (!map) return;
  char a[NU_MAP_TEXT], b[NU_MAP_TEXT], c[NU_MAP_TEXT];
  NU_RgnDisplay_mapTexts(map, a, b, c);
  const char* const texts[2] = {a, b};
  devTly_nu_rgn_disp_set(record1, record0, texts, c);
}

// ---- region display mode 1 -------------------------------------------------------------------

int NU_RgnSbRegDisplay_getDispExecID(int subMode) {
  // Any sub mode other than 0 and 1 has no target, which leaves the register display empty.
  return subMode == 0 ? SB_EXEC_SNAPSHOT : subMode == 1 ? SB_EXEC_EFFECT : SB_EXEC_NONE;
}

const SS_PhsRgn* NU_RgnSbRegDisplay_getSbPhsRegion(const NU_RegInputBuf* e, const NU_GlblMode* mode) {
  if (!L().SS_Region_getPhsRgn) return nullptr;
  return static_cast<const SS_PhsRgn*>(L().SS_Region_getPhsRgn(NU_RegInputBuf_getReferencingRgn(e), mode));
}

void NU_RgnSbRegDisplay_init(NU_RgnSbRegDisplay* d, NU_RgnSelector* sel, const int32_t* subMode,
                             const NU_RegInputBuf* e, bool master) {
  NU_RgnDisplay_init(&d->rgn, sel);
  d->entry = e;
  // Starts in the ordinary region display; mode 1 switches to the register's regions.
  d->mode.store(0);
  // Kept as a pointer and read at each display, so a later change of the sub mode shows without
  // another init.
  d->subMode = subMode;
  d->master = master;
}
void NU_RgnSbRegDisplay_setLgBlockStatus(NU_RgnSbRegDisplay* d, uint8_t* status) {
  NU_RgnDisplay_setLgBlockStatus(&d->rgn, status);
}
void NU_RgnSbRegDisplay_setMode(NU_RgnSbRegDisplay* d, int mode) { d->mode.store(mode); }

void NU_RgnSbRegDisplay_display(NU_RgnSbRegDisplay* d) {
  if (d->mode.load() == 1)
    NU_RgnSbRegDisplay_displaySbReg(d);
  else
    NU_RgnDisplay_display(&d->rgn);
}

// Lights the buttons whose regions the entered register acts on, for the one exec target chosen by
// the sub mode. The selection plays no part, so no button is green and nothing is highlighted.
void NU_RgnSbRegDisplay_displaySbReg(NU_RgnSbRegDisplay* d) {
  uint8_t* status = d->rgn.status.load();
  const NU_RegInputBuf* e = d->entry;
  if (!status || !e) return;
  bool lit[NU_RGN_BUTTONS] = {};
  NU_RgnMap map;
  NU_RgnMap_init(&map);
  const int n = NU_RegInputBuf_getNumber(e);
  const SS_PhsRgn* phs = NU_RgnSbRegDisplay_getSbPhsRegion(e, e->glblMode);
  // A missing sub mode is read as 3, which gives no target.
  const int target = NU_RgnSbRegDisplay_getDispExecID(d->subMode ? *d->subMode : 3);
  // Without a register the lamps and the map are still sent, all off and empty, so the regions of
  // an earlier number disappear.
  const SB_SbRegister_1* live =
      n != -1 && target != SB_EXEC_NONE && SB_SbRegion_isSbRegion(phs) ? SB_SbRegion_getSbReg(phs, n) : nullptr;
  // A copy: a file load on "File IF" writes the register meanwhile.
  SB_SbRegister_1 reg;
  if (live) SB_SbRegister_copyLocked(live, &reg);
  if (live)
    for (const SB_SbRegBody& body : reg.body) {
      // Bodies for the other exec target are passed over.
      if (SB_SbRegBody_getExecTargetID(&body) != target) continue;
      const int region = SB_SbRegBody_getRgnID(&body);
      NuSsRgnMapRow row;
      for (int i = 0; i < NU_RGN_BUTTONS; ++i) {
        if (lit[i] || !NuSsRgnMap_get(i, &row) || !SS_RgnGrp_includes(&row.group, region)) continue;
        lit[i] = true;
        // The map shows the button's own region, not the body's, so lamps and map agree.
        const REGION_SELECT one = NU_TenKey_oneRgn(row.region);
        NU_RgnDisplay_SetChr2(row.region, &map, NU_MAP_SELECTED, &one);
        // One body lights at most one button.
        break;
      }
    }
  NU_Lamp lamps[NU_RGN_BUTTONS];
  for (int i = 0; i < NU_RGN_BUTTONS; ++i) lamps[i] = lit[i] ? NU_LAMP_LIT : NU_LAMP_OFF;
  // The master lamp follows the fixed flag given at init and not the register.
  NU_RgnDisplay_dispStatusBuf(lamps, d->master ? NU_LAMP_LIT : NU_LAMP_OFF, status);
  NU_RgnDisplay_dispCharDisp2(NU_TkyCharDisp(status, 1), NU_TkyCharDisp(status, 0), &map);
}
