// The keyframe ten-key link: the link kinds the keyframe keys open, the
// digit line, the callbacks of plain values and of the range and loop
// entries.
#include "keyframe/kf_tklink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/timecode.h"
#include "macro/macro_record.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "kf_tklink_int.h"

namespace {
// Hooks into the rest of the panel. The code tests a hook for null before calling it, so an unset
// one means 0, no value or nothing sent, and KfTk_ResetLinks returns to that state.
KfTkLinks g_links;
KfLinkRecord& R() { return KfRec(); }
const KfTkLinks& TL() { return g_links; }
// Width of the text part of linkText; KfTemplate blanks this many columns and puts zero bytes
// after them.
constexpr int kLineCols = 16;
constexpr int kMacroRangeReplyRow = 10;

// ---- the link table and the line --------------------------------------------------------------
struct TkLinkRow {
  // digits is how many places of linkDigits the entry uses, and layout is the row of kf_dispPoint
  // that gives each place its column.
  int32_t kind, digits, layout;
  uint8_t timeFlag, zero;
  LgDevEntry_t device;
  NU_LinkCallback callback;
};
// KF_ExecCtrl_10KeyLink searches this table by kind, and a kind without a row cannot be opened
// through it. The loop and range rows carry a digit count and a layout too, but their callbacks
// draw with Two and Three at fixed columns.
const TkLinkRow KF_ExecCtrL_tkLinkTbl[] = {
    {KF_LINK_GOTO_KF, 3, 0, 0, 0, {122, 6, 0x111}, kf_callBack_TenkeyLink},
    {KF_LINK_FROM_TO, 3, 3, 0, 0, {122, 6, 0x107}, kf_callBack_FromTo},
    {KF_LINK_GOTO_TC, 6, 2, 1, 0, {122, 6, 0x110}, kf_callBack_TenkeyLink},
    {KF_LINK_KF_DUR, 4, 1, 1, 0, {122, 6, 0x101}, kf_callBack_TenkeyLink},
    {KF_LINK_KF_LOOP, 4, 1, 0, 0, {122, 6, 0x10A}, kf_callBack_KfLoop},
    {KF_LINK_DELAY, 4, 1, 1, 0, {122, 6, 0x103}, kf_callBack_TenkeyLink},
    {KF_LINK_EFF_DUR, 6, 2, 1, 0, {122, 6, 0x102}, kf_callBack_TenkeyLink},
};
// Captions indexed by link kind. The gap in "FROM    TO" is where the first number goes, in
// columns 4 to 6; the second number follows TO in columns 10 to 12.
const char* const KF_TK_LINK_DISP[14] = {"",   "KF DUR",   "DUR",        "DELAY", "FROM    TO", "TC",    "GO TO KF",
                                         "FROM    TO", "", "DELAY", "COUNT", "PAUSE", "GO TO EV", ""};
// Column in linkText of each digit place, by layout; -1 marks an unused place. Layout 2 leaves
// columns 6 and 9 free and layout 1 leaves column 9 free, which is where KfRebuildLine puts the
// colons.
const int8_t kf_dispPoint[6][6] = {{9, 10, 11, -1, -1, -1}, {7, 8, 10, 11, -1, -1}, {4, 5, 7, 8, 10, 11},
                                   {4, 5, 6, -1, -1, -1},   {10, 11, 12, -1, -1, -1}, {10, 11, 12, 13, -1, -1}};
}  // namespace

KfLinkRecord& KfRec() { return *PnlBuf_KfLink(); }
const KfTkLinks& KfTL() { return g_links; }
KfTkLinks& KfTk_Links() { return g_links; }
void KfTk_ResetLinks() { g_links = KfTkLinks{}; }

REGION_SELECT KfSel() {
  REGION_SELECT s;
  kf_GetSelRegion(&s);
  return s;
}
REGION_SELECT KfRef() {
  REGION_SELECT s;
  NU_RgnSelector_getRefRgnBmp(NU_SsTenKey_getCommonRgnSelector(), &s);
  return s;
}
// True when the hook is set and reports the mode; without the hook the ten-key works on the live
// selection.
bool KfMacroEditTenkey() {
  const TkyLinks& k = Tky_Links();
  return k.Macro_IsEditMode_Tenkey && k.Macro_IsEditMode_Tenkey();
}
bool KfMacroEditPanel() {
  const TkyLinks& k = Tky_Links();
  return k.Macro_IsEditMode_Panel && k.Macro_IsEditMode_Panel();
}
// The values of which used here are 0 and 1 for the two ends that '.' puts into a range, and 2 for
// the number that presets the go-to, range and loop entries. Without the hook the result is 0.
int KfNumber(const REGION_SELECT& ref, int which) { return TL().TLKF_GetKfNumber ? TL().TLKF_GetKfNumber(&ref, which) : 0; }
int KfFps() {
  const int ref = sysGetSystemTCRef();
  // Any reference other than 25 or 24 counts as 30 frames, and this is the bound the frame digits
  // are checked against.
  return ref == TC_RATE_25 ? 25 : ref == TC_RATE_24 ? 24 : 30;
}

// Wipes the whole line before writing the caption, so digits, colons and sign have to be put in
// again afterwards. A kind outside the table gives a blank line.
void KfTemplate(int kind) {
  KfLinkRecord& r = R();
  std::memset(r.linkText, ' ', kLineCols);
  r.linkText[kLineCols] = r.linkText[17] = r.linkText[18] = 0;
  const char* t = kind >= 0 && kind < 14 ? KF_TK_LINK_DISP[kind] : "";
  std::memcpy(r.linkText, t, std::strlen(t));
}

// Leading zeros blank, the last digit kept.
void KfBlankLeading() {
  KfLinkRecord& r = R();
  for (int i = 0; i + 1 < r.linkDigitCount; ++i) {
    // Blanks are passed over as well as zeros, because the line may have been blanked by an
    // earlier key. "005" becomes "  5" and "000" becomes "  0".
    if (r.linkDigits[i] != '0' && r.linkDigits[i] != ' ') break;
    r.linkDigits[i] = ' ';
  }
}

// Puts the sign directly left of the first visible digit. In layout 1 the digits "  15" start at
// column 10, so the sign lands in column 9, which has no colon while the seconds are blank.
void KfPutMinus() {
  KfLinkRecord& r = R();
  int first = -1;
  for (int i = 0; i < r.linkDigitCount && r.linkFormat < 6; ++i)
    if (r.linkDigits[i] != ' ') {
      first = kf_dispPoint[r.linkFormat][i];
      break;
    }
  // With no digit shown yet the sign waits in column 11; the rebuild after the next digit moves
  // it.
  const int col = first > 0 ? first - 1 : 11;
  r.linkText[col] = '-';
}

// Redraws from linkDigits and linkNegative, the state the entry is really kept in. The sign goes
// last because its column depends on which digits are visible.
void KfRebuildLine() {
  KfLinkRecord& r = R();
  if (r.linkKind == KF_LINK_TRANSRATE) {
    KfRateLine();
    return;
  }
  KfTemplate(r.linkKind);
  if (r.linkFormat < 0 || r.linkFormat > 5) return;
  const int8_t* cols = kf_dispPoint[r.linkFormat];
  for (int i = 0; i < r.linkDigitCount && i < 6; ++i)
    if (cols[i] >= 0) r.linkText[cols[i]] = r.linkDigits[i];
  // A colon appears only once the digit to its left is visible, so "   500" in layout 2 reads 5:00
  // without a leading colon.
  const auto shown = [&](int i) { return i < r.linkDigitCount && r.linkDigits[i] != ' '; };
  if (r.linkFormat == 1 && shown(1)) r.linkText[9] = ':';
  if (r.linkFormat == 2) {
    if (shown(1)) {
      r.linkText[6] = ':';
      r.linkText[9] = ':';
    } else if (shown(3)) {
      r.linkText[9] = ':';
    }
  }
  if (r.linkNegative) KfPutMinus();
}

// A blank place counts as 0, so a partly filled entry can be read as a number without padding it
// first.
int KfDigit(int i) {
  const char c = R().linkDigits[i];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}
int KfTwo(int i) { return KfDigit(i) * 10 + KfDigit(i + 1); }
int KfDigitsNumber() {
  int n = 0;
  for (int i = 0; i < R().linkDigitCount; ++i) n = n * 10 + KfDigit(i);
  return n;
}
bool KfAnyTyped() {
  for (int i = 0; i < R().linkDigitCount; ++i)
    if (R().linkDigits[i] != ' ') return true;
  return false;
}
// Two decimal digits in one byte: 23 gives 0x23. Hundreds are dropped, so callers pass values
// below 100.
uint32_t Bcd(int v) { return static_cast<uint32_t>(((v / 10) % 10) << 4 | (v % 10)); }
int FromBcd(uint32_t b) { return static_cast<int>(((b >> 4) & 0xF) * 10 + (b & 0xF)); }
// Packs hours in the top byte down to frames in the lowest: 0, 1, 23, 4 gives 0x00012304.
uint32_t KfHmsf(int h, int m, int s, int f) { return Bcd(h) << 24 | Bcd(m) << 16 | Bcd(s) << 8 | Bcd(f); }

// Digits enter at the right and push the older ones left, the oldest falling out: "123" followed
// by 4 becomes "234". Blanking afterwards turns " 05" into "  5", so a typed leading zero vanishes
// when the next digit arrives.
void KfShiftIn(char c) {
  KfLinkRecord& r = R();
  const int n = std::clamp<int>(r.linkDigitCount, 1, 6);
  if (n == 1) {
    r.linkDigits[0] = c;
  } else {
    std::memmove(r.linkDigits, r.linkDigits + 1, n - 1);
    r.linkDigits[n - 1] = c;
  }
  KfBlankLeading();
}

namespace {
// The keys typed into the entry for the link log: digits, '.' and the sign
// as characters, oldest first; the last eight are kept, CLEAR empties them.
void KfNoteKey(uint64_t tag) {
  uint8_t* in = R().linkInput;
  constexpr size_t n = sizeof R().linkInput;
  char c = 0;
  if (tag >= NU_LINK_DIGIT0 && tag <= NU_LINK_DIGIT0 + 9) c = static_cast<char>('0' + (tag - NU_LINK_DIGIT0));
  if (tag == NU_LINK_DOT) c = '.';
  if (tag == NU_LINK_SIGN) c = '-';
  if (tag == NU_LINK_CLEAR) std::memset(in, 0, n);
  if (!c) return;
  // The log has no length field: the first zero byte marks its end, and finding none means it is
  // full and must drop its oldest key.
  const size_t used = static_cast<size_t>(std::find(in, in + n, 0) - in);
  if (used == n) std::memmove(in, in + 1, n - 1);
  in[used == n ? n - 1 : used] = static_cast<uint8_t>(c);
}

// ---- the plain value callback ---------------------------------------------------------------------
// The digits as {seconds, frames} (layout 1) or {minutes, seconds, frames}.
struct Msf {
  int m, s, f;
};
Msf Typed() {
  // Layout 2 has six places; the other time entries have four and get 0 minutes. The digits "1234"
  // therefore mean 12 seconds and 34 frames, which the range check then refuses.
  if (R().linkFormat == 2) return {KfTwo(0), KfTwo(2), KfTwo(4)};
  return {0, KfTwo(0), KfTwo(2)};
}
bool kf_CheckRangeFour(const Msf& t) { return t.s < 60 && t.f < KfFps(); }
bool kf_CheckRangeSix(const Msf& t) { return t.m < 60 && t.s < 60 && t.f < KfFps(); }
bool kf_CheckRangeThree() {
  // Blanks sort below '9' and pass, so an entry of one or two digits is accepted.
  for (int i = 0; i < R().linkDigitCount; ++i)
    if (R().linkDigits[i] > '9') return false;
  return true;
}
// The four-digit kinds have no minutes to check; the six-digit ones also need minutes below 60.
bool CheckRange(int kind, const Msf& t) { return kind == KF_LINK_KF_DUR || kind == KF_LINK_DELAY ? kf_CheckRangeFour(t) : kf_CheckRangeSix(t); }

// 00:00:00:00 plus (or minus) a duration, folded into the day.
uint32_t conv_hmsf_to_tc(uint32_t hmsf, bool negative) {
  const uint8_t type = static_cast<uint8_t>(sysGetSystemTCRef());
  int32_t field = 0;
  TcCnvHMSFField(&field, hmsf, type);
  TcPos_t pos;
  // The sign is applied to the field count before normalising, so a negative entry is counted back
  // from midnight.
  TcSetPosData(&pos, negative ? -field : field, type);
  TcSetPosNorm(&pos);
  uint32_t out = 0;
  TcCnvPosHMSF(&out, &pos);
  return out;
}

// {frames, seconds, minutes, sign} as the senders take it.
uint32_t kf_setTimeCode(const Msf& t) {
  // The relative form carries the sign in the top bit instead of folding it into the day: minus 12
  // seconds 5 frames gives 0x80001205.
  const uint32_t sign = R().linkNegative ? 0x80u : 0u;
  return sign << 24 | Bcd(R().linkFormat == 2 ? t.m : 0) << 16 | Bcd(t.s) << 8 | Bcd(t.f);
}

using TimeSender = void (*)(const REGION_SELECT*, uint8_t, uint32_t);
TimeSender SenderOf(int kind) {
  switch (kind) {
    case KF_LINK_KF_DUR: return TL().TLKF_SendKfDur;
    case KF_LINK_EFF_DUR: return TL().TLKF_SendEffDur;
    case KF_LINK_DELAY: return TL().TLKF_SendEffDelay;
    case KF_LINK_GOTO_TC: return TL().TLKF_SendGotoTc;
    default: return nullptr;
  }
}
// Reads the selection at the moment of sending. Mode 0 goes with ENTER and mode 1 with the
// relative key; a kind without a sender sends nothing.
void Send(TimeSender f, uint8_t mode, uint32_t time) {
  const REGION_SELECT sel = KfSel();
  if (f) f(&sel, mode, time);
}

// In macro editing both regions come from the macro's own selector; otherwise the target is the
// live selection and the reference is the common selector's reference region.
void GoToRegions(REGION_SELECT* sel, REGION_SELECT* ref) {
  if (KfMacroEditTenkey()) {
    NU_MacroRgnSelector(sel);
    NU_MacroRgnSelector(ref);
  } else {
    *sel = KfSel();
    *ref = KfRef();
  }
}

// Setting linkInit to KF_LINK_INIT_ON after an entry leaves the digits on display but makes the
// next digit start a new entry.
void PushEnter(int kind) {
  KfLinkRecord& r = R();
  switch (kind) {
    case KF_LINK_KF_DUR:
    case KF_LINK_EFF_DUR: {
      const Msf t = Typed();
      if (CheckRange(kind, t)) Send(SenderOf(kind), 0, KfHmsf(0, t.m, t.s, t.f));
      // Set even when the range check fails, so a refused duration is replaced by the next digit
      // rather than extended.
      r.linkInit = KF_LINK_INIT_ON;
      break;
    }
    case KF_LINK_DELAY:
    case KF_LINK_GOTO_TC: {
      const Msf t = Typed();
      const bool ok = CheckRange(kind, t);
      if (ok) Send(SenderOf(kind), 0, conv_hmsf_to_tc(KfHmsf(0, t.m, t.s, t.f), r.linkNegative != 0));
      // A refused time code leaves linkInit alone, so the operator can go on typing into the same
      // digits; a refused delay starts over.
      if (ok || kind == KF_LINK_DELAY) r.linkInit = KF_LINK_INIT_ON;
      break;
    }
    case KF_LINK_GOTO_KF:
    case KF_LINK_GOTO_MACRO: {
      if (!kf_CheckRangeThree()) break;
      if (r.linkNegative) {
        // The sign has to be dropped here, since kf_clearText keeps it unless linkInit is
        // KF_LINK_INIT_OFF.
        r.linkNegative = 0;
        kf_clearText(kind);
        flog2("pnl", WARN_PFX "%s : negative number %s\n", "kf_PushEnter_GoToKf",
              kind == KF_LINK_GOTO_KF ? "GOTOKF" : "GOTOEV");
        break;
      }
      REGION_SELECT sel, ref;
      GoToRegions(&sel, &ref);
      if (TL().TL_MacroSndExecCtrl) TL().TL_MacroSndExecCtrl(1);
      if (TL().TLKF_SendGotoKf) TL().TLKF_SendGotoKf(&sel, &ref, static_cast<uint16_t>(KfDigitsNumber()));
      r.linkInit = KF_LINK_INIT_ON;
      break;
    }
    case KF_LINK_MACRO_PAUSE: {
      const LgDevEntry_t device = NU_getLgDevBuf();
      Macro_PauseSet_WkBuf(&device, static_cast<uint32_t>(KfDigitsNumber()));
      r.linkInit = KF_LINK_INIT_ON;
      // The number was already read above; closing the link ends this entry after a single ENTER.
      kf_TenkeyLinkOff();
      break;
    }
    case KF_LINK_TRANSRATE: KfRateEnter(); break;
    default: r.linkInit = KF_LINK_INIT_ON; break;
  }
}

void PushRelative(int kind) {
  KfLinkRecord& r = R();
  switch (kind) {
    case KF_LINK_KF_DUR:
    case KF_LINK_EFF_DUR:
    case KF_LINK_DELAY:
    case KF_LINK_GOTO_TC: {
      const Msf t = Typed();
      if (CheckRange(kind, t)) Send(SenderOf(kind), 1, kf_setTimeCode(t));
      r.linkInit = KF_LINK_INIT_ON;
      break;
    }
    case KF_LINK_GOTO_KF:
    case KF_LINK_GOTO_MACRO: {
      REGION_SELECT sel, ref;
      GoToRegions(&sel, &ref);
      int n = KfDigitsNumber();
      // A step back is limited to the number from selector 2, so it cannot go below zero: with 3
      // there, minus 5 becomes minus 3. The 16-bit parameter then carries it as 0xFFFD.
      if (r.linkNegative) n = -std::min(n, KfNumber(ref, 2));
      if (TL().TLKF_SendTrimKf) TL().TLKF_SendTrimKf(&sel, &ref, static_cast<uint16_t>(n), 0);
      r.linkInit = KF_LINK_INIT_ON_UNCUR;
      break;
    }
    case KF_LINK_TRANSRATE: KfRateRelative(); break;
    default: break;
  }
}

void PushSign() {
  KfLinkRecord& r = R();
  // The sign may come before the first digit of a new entry. As linkInit stays different from OFF,
  // that digit clears the old ones through kf_clearText but keeps the sign, so sign then 5 gives
  // minus 5.
  if (r.linkInit == KF_LINK_INIT_ON) r.linkInit = KF_LINK_INIT_ON_UNCUR;
  if (r.linkNegative) {
    r.linkNegative = 0;
    // Only the sign's column is blanked; the digits and colons are left as they are, so no rebuild
    // is needed.
    for (int c = 0; c < 12; ++c)
      if (r.linkText[c] == '-') {
        r.linkText[c] = ' ';
        break;
      }
    return;
  }
  r.linkNegative = 1;
  KfPutMinus();
}

// '.' shifts the time digits two places and appends "00".
void PushDot(int kind) {
  KfLinkRecord& r = R();
  if (kind != KF_LINK_GOTO_TC && kind != KF_LINK_TRANSRATE) return;
  if (kind == KF_LINK_TRANSRATE && !r.linkTimeFormat) return;
  if (r.linkInit != KF_LINK_INIT_OFF) {
    kf_clearText(kind);
    r.linkInit = KF_LINK_INIT_OFF;
  }
  KfShiftIn('0');
  KfShiftIn('0');
  KfRebuildLine();
}
}  // namespace

// ---- link control ----------------------------------------------------------------------------------------
void KF_ExecCtrl_10KeyLink(int kind) {
  KfLinkRecord& r = R();
  // The same key opens and closes a link: asking for the kind that is already open turns it off.
  // Callers therefore compare linkKind afterwards to see whether there is an entry to preset.
  if (kind == r.linkKind) {
    if (kind == KF_LINK_FROM_TO) r.kfRangeMode = 0;
    kf_TenkeyLinkOff();
    return;
  }
  for (const TkLinkRow& row : KF_ExecCtrL_tkLinkTbl)
    if (row.kind == kind) {
      // Kind, digit count and layout are set before the text is cleared and the line is handed to
      // the ten-key, so the first key finds a complete record. If no row matches, the current link
      // stays as it was.
      r.linkKind = row.kind;
      r.linkDigitCount = static_cast<uint8_t>(row.digits);
      r.linkFormat = row.layout;
      r.linkTimeFormat = row.timeFlag;
      kf_clearText(kind);
      linkTo10Key(&row.device, r.linkText, row.callback);
      return;
    }
}

void KF_ExecCtrl_goToTC() { KF_ExecCtrl_10KeyLink(KF_LINK_GOTO_TC); }

namespace {
using TimeGetter = bool (*)(const REGION_SELECT*, uint32_t*);
TimeGetter GetterOf(int kind) {
  switch (kind) {
    case KF_LINK_KF_DUR: return TL().TLKF_GetKfDur;
    case KF_LINK_EFF_DUR: return TL().TLKF_GetEffDur;
    case KF_LINK_DELAY: return TL().TLKF_GetEffDelay;
    default: return nullptr;
  }
}
bool ReadTime(int kind, uint32_t* out) {
  const TimeGetter g = GetterOf(kind);
  const REGION_SELECT ref = KfRef();
  return g && g(&ref, out);
}
// Opens a time kind preset with the reference region's value.
void OpenTimed(int kind) {
  KfLinkRecord& r = R();
  uint32_t time = 0;
  if (r.linkKind != kind) {
    // The value is read before anything is changed, so a region without one leaves the present
    // link open and untouched.
    if (!ReadTime(kind, &time)) return;
    r.linkInit = KF_LINK_INIT_ON;
  }
  KF_ExecCtrl_10KeyLink(kind);
  // False when the call above closed the link, in which case there is nothing to show. The preset
  // must follow the opening, because opening clears the digits.
  if (r.linkKind == kind) kf_initLink(time);
}
}  // namespace

void KF_ExecCtrl_kfDur() { OpenTimed(KF_LINK_KF_DUR); }
void KF_ExecCtrl_effDur() { OpenTimed(KF_LINK_EFF_DUR); }
void KF_ExecCtrl_delay() { OpenTimed(KF_LINK_DELAY); }

void KF_ExecCtrl_goToKF() {
  KfLinkRecord& r = R();
  // Fetched before the link opens and shown after it, since opening blanks the digits. When the
  // key closes the link instead, the number is not used.
  const int n = KfNumber(KfRef(), 2);
  r.linkInit = KF_LINK_INIT_ON;
  KF_ExecCtrl_10KeyLink(KF_LINK_GOTO_KF);
  if (r.linkKind == KF_LINK_GOTO_KF) kf_initLink_gotokf(n);
}

// Clears the sign along with the kind, because kf_clearText alone may keep it and it would carry
// over into the next link.
void kf_TenkeyLinkOff() {
  NU_LinkTenKey_callBack_WK_Clear();
  R().linkKind = KF_LINK_OFF;
  linkTo10Key(nullptr, nullptr, nullptr);
  R().linkNegative = 0;
}

// Empties the digits and the key log and leaves the caption. The sign goes only while an entry is
// in progress, so one pressed ahead of the first digit survives the clearing which that digit
// causes.
void kf_clearText(int kind) {
  KfLinkRecord& r = R();
  std::memset(r.linkDigits, ' ', sizeof r.linkDigits);
  std::memset(r.linkInput, 0, sizeof r.linkInput);
  if (kind == KF_LINK_TRANSRATE) {
    r.linkInit = KF_LINK_INIT_ON;
    KfRateLine();
    return;
  }
  KfTemplate(kind);
  if (r.linkInit == KF_LINK_INIT_OFF) r.linkNegative = 0;
}

// Fills the digits from a packed time, with hours in the top byte and frames in the lowest, or
// from a plain number. 0x00012304 in layout 2 shows as 1:23:04.
void kf_initLink(uint32_t time) {
  KfLinkRecord& r = R();
  const int h = static_cast<int>(time >> 24), m = static_cast<int>((time >> 16) & 0xFF);
  const int s = FromBcd((time >> 8) & 0xFF), f = FromBcd(time & 0xFF);
  int layout = r.linkFormat;
  // Layout 5 has no case of its own below: it takes its digits as seconds and frames or as a plain
  // number, depending on linkTimeFormat.
  if (layout == 5) layout = r.linkTimeFormat ? 1 : 0;
  std::memset(r.linkDigits, ' ', sizeof r.linkDigits);
  const auto put = [&](int i, int v) { r.linkDigits[i] = static_cast<char>('0' + v % 10); };
  switch (layout) {
    case 0: {
      // Here the low 16 bits are a binary number, not BCD; 250 gives the digits 2, 5 and 0.
      // Anything above 999 keeps its last three digits.
      const int n = static_cast<int>(time & 0xFFFF);
      put(0, n / 100);
      put(1, n / 10);
      put(2, n);
      break;
    }
    case 1: put(0, s / 10); put(1, s); put(2, f / 10); put(3, f); break;
    case 2: {
      // Except for a time code, bit 7 of the minutes is masked off before decoding; otherwise it
      // would add 80 to the minutes.
      const int mm = FromBcd(r.linkKind == KF_LINK_GOTO_TC ? m : m & 0x7F);
      put(0, mm / 10); put(1, mm); put(2, s / 10); put(3, s); put(4, f / 10); put(5, f);
      break;
    }
    default: break;
  }
  KfBlankLeading();
  // Bit 7 of the hours is the sign of a duration or delay. A time code has no sign, and its hour
  // digit is shown instead.
  r.linkNegative = r.linkKind != KF_LINK_GOTO_TC && (h & 0x80) ? 1 : 0;
  KfRebuildLine();
  // Written after the rebuild, which would wipe it. Column 3 lies just before the minutes; the
  // next typed digit rebuilds the line and the hour disappears.
  if (r.linkKind == KF_LINK_GOTO_TC) r.linkText[3] = static_cast<char>('0' + (h & 0x0F));
}

void kf_initLink_gotokf(int number) {
  KfLinkRecord& r = R();
  std::memset(r.linkDigits, ' ', sizeof r.linkDigits);
  r.linkDigits[0] = static_cast<char>('0' + number / 100 % 10);
  r.linkDigits[1] = static_cast<char>('0' + number / 10 % 10);
  r.linkDigits[2] = static_cast<char>('0' + number % 10);
  KfBlankLeading();
  KfRebuildLine();
}

// Shows the caption alone while the digits hold zeros. kf_linkRefresh has set linkInit by then, so
// the first typed digit clears those zeros.
void kf_initLink_err() {
  KfLinkRecord& r = R();
  std::memset(r.linkDigits, '0', sizeof r.linkDigits);
  KfTemplate(r.linkKind);
}

// Reloads an open link's value from its source and marks it as a preset, so whatever was half
// typed is replaced.
void kf_linkRefresh(int kind) {
  KfLinkRecord& r = R();
  switch (kind) {
    case KF_LINK_KF_DUR:
    case KF_LINK_EFF_DUR:
    case KF_LINK_DELAY: {
      uint32_t time = 0;
      r.linkInit = KF_LINK_INIT_ON;
      if (ReadTime(kind, &time))
        kf_initLink(time);
      else
        kf_initLink_err();
      break;
    }
    case KF_LINK_GOTO_KF:
      r.linkInit = KF_LINK_INIT_ON;
      kf_initLink_gotokf(KfNumber(KfRef(), 2));
      break;
    case KF_LINK_MACRO_PAUSE: {
      uint8_t pause[2];
      Macro_GetPauseTime(pause);
      r.linkInit = KF_LINK_INIT_ON;
      // The two bytes are a binary number, low byte first: 0x2C and 0x01 make 300.
      kf_initLink(static_cast<uint32_t>(pause[0] | pause[1] << 8));
      break;
    }
    case KF_LINK_KF_LOOP:
    case KF_LINK_KF_LOOP_CNT: KfLoopRefresh(); break;
    default: break;
  }
}

void Macro_PauseSet_WkBuf(const LgDevEntry_t* device, uint32_t time) {
  constexpr int kPauseEvent = 7, kTimeParams = 4;
  // The cell starts with the number of parameter bytes; the 32-bit value follows from byte 1 and
  // the rest stays zero.
  uint8_t cell[1][kMacroCellData] = {{kTimeParams}};
  MacroParam_Put32(cell[0] + 1, time);
  MacroRecord_Run(kPauseEvent, device, MacroEventSetAttachMode(), 1, cell, 1, false);
}

void kf_GetSelRegion(REGION_SELECT* out) { NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), out); }

int kf_callBack_TenkeyLink(uint64_t tag) {
  KfLinkRecord& r = R();
  // Taken once at entry, since ENTER can close the link and reset linkKind while the key is still
  // being handled.
  const int kind = r.linkKind;
  if (tag >= NU_LINK_DIGIT0 && tag <= NU_LINK_DIGIT0 + 9) {
    if (r.linkInit != KF_LINK_INIT_OFF) {
      kf_clearText(kind);
      r.linkInit = KF_LINK_INIT_OFF;
    }
    KfShiftIn(static_cast<char>('0' + (tag - NU_LINK_DIGIT0)));
    KfRebuildLine();
  } else if (tag == NU_LINK_DOT) {
    PushDot(kind);
  } else if (tag == NU_LINK_SIGN) {
    if (kind != KF_LINK_MACRO_PAUSE) PushSign();
  } else if (tag == NU_LINK_CLEAR) {
    kf_clearText(kind);
  } else if (tag == NU_LINK_ENTER) {
    PushEnter(kind);
  } else if (tag == NU_LINK_RELATIVE) {
    PushRelative(kind);
  } else if (tag == NU_LINK_KEY) {
    if (kind == KF_LINK_TRANSRATE) KfRateFormatSwitch();
  }
  // Logged after the key has been handled: the first digit of a new entry empties linkInput
  // through kf_clearText and would otherwise erase itself.
  KfNoteKey(tag);
  Pnlmain_LogPut_LinkStatus("kf_callBack_TenkeyLink");
  return 0;
}

// ---- ranges and loops -------------------------------------------------------------------------------------
namespace {
// Both ends of the range, written together under the range lock.
void KfRangeSet(uint16_t from, uint16_t to) {
  const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
  R().kfRangeFrom = from;
  R().kfRangeTo = to;
}

void Three(int col, int v) {
  char* t = R().linkText;
  // Above 100 only the two number fields of the FROM/TO line are drawn. Values are right-aligned
  // with blanks: 7 gives "  7" and 105 gives "105".
  if (v > 100 && col != 4 && col != 10) return;
  t[col] = v >= 100 ? static_cast<char>('0' + v / 100 % 10) : ' ';
  t[col + 1] = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
  t[col + 2] = static_cast<char>('0' + v % 10);
}
void Two(int col, int v) {
  if (v > 100) return;
  char* t = R().linkText;
  t[col] = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
  t[col + 1] = static_cast<char>('0' + v % 10);
}
bool FromToOpen() { return R().linkKind == KF_LINK_FROM_TO; }
void MacroReplyFlag() {
  // Raises the reply flag only while the range link is open during macro editing on the panel.
  if (KfMacroEditPanel() && FromToOpen()) PnlMacroCmd_SetFlag(kMacroRangeReplyRow);
}
REGION_SELECT RangeRef() {
  REGION_SELECT ref;
  if (KfMacroEditTenkey())
    NU_MacroRgnSelector(&ref);
  else
    ref = KfRef();
  return ref;
}
}  // namespace

void kf_setTextFromToCom(char* line, int column, int which) {
  (void)line;
  uint16_t value = 0;
  {
    // The lock covers just the copy of the value; the text is drawn after it is released. The
    // digits go into the record's linkText whichever line is passed.
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    value = which == 0 ? R().kfRangeFrom : R().kfRangeTo;
  }
  Three(column, value);
}
void kf_setTextFrom(char* line) { kf_setTextFromToCom(line, 4, 0); }

void kf_initTextBuf_KfLoop(char* line, int value, int layout) {
  if (layout < 0 || layout > 5) {
    flog_err("pnl", "%s : Invalid figure_type(%d)\n", "kf_initTextBuf_KfLoop", layout);
    return;
  }
  (void)line;
  // Layouts that start at column 4 have a three-column field there, so the two digits start at 5
  // to stay right-aligned.
  Two(kf_dispPoint[layout][0] == 4 ? 5 : kf_dispPoint[layout][0], value);
}

void KF_ExecCtrl_fromTo() {
  KfLinkRecord& r = R();
  // Both ends are zeroed on closing as well as on opening. On closing, KF_ExecCtrl_10KeyLink also
  // sets kfRangeMode to 0.
  KfRangeSet(0, 0);
  if (FromToOpen()) {
    KF_ExecCtrl_10KeyLink(KF_LINK_FROM_TO);
    return;
  }
  r.linkInit = KF_LINK_INIT_OFF;
  r.linkEntered = 0;
  KF_ExecCtrl_10KeyLink(KF_LINK_FROM_TO);
  const auto first = static_cast<uint16_t>(KfNumber(KfRef(), 2));
  {
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    r.kfRangeFrom = first;
    // Mode 2 means the FROM number is being typed, 3 the TO number and 0 neither. FROM is already
    // preset here, so typing starts with TO.
    r.kfRangeMode = 3;
    r.macroRangeMode = 0;
  }
  kf_setTextFrom(r.linkText);
}

int kf_callBack_FromTo(uint64_t tag) {
  KfLinkRecord& r = R();
  const bool macro = KfMacroEditTenkey() && r.macroRangeMode != 0;
  // A reference, so the steps below advance whichever mode is in use. The macro's mode is chosen
  // only during macro editing and while it is not 0.
  int32_t& mode = macro ? r.macroRangeMode : r.kfRangeMode;
  if (tag == NU_LINK_ENTER) {
    if (mode == 2) {
      mode = 3;
      if (!macro) {
        // Makes the first digit of TO replace the old value instead of being appended to it.
        r.linkInit = KF_LINK_INIT_ON;
        r.linkEntered = 0;
      }
    }
    if (macro) {
      // The two confirmed flags exclude each other, so a reader can tell which of the two ranges
      // this ENTER belongs to.
      r.macroRangeConfirmed = 1;
      r.kfRangeConfirmed = 0;
    } else if (r.kfRangeMode) {
      r.kfRangeConfirmed = 1;
      r.macroRangeConfirmed = 0;
    }
    kf_setTextFrom(r.linkText);
  } else if (tag == NU_LINK_DOT) {
    const REGION_SELECT ref = RangeRef();
    const auto first = static_cast<uint16_t>(KfNumber(ref, 0)), last = static_cast<uint16_t>(KfNumber(ref, 1));
    // '.' takes the full extent from selectors 0 and 1 in one step; the mode then stands at TO,
    // and a following digit replaces that end.
    KfRangeSet(first, last);
    Three(4, first);
    Three(10, last);
    if (mode) mode = 3;
    r.linkInit = KF_LINK_INIT_ON;
  } else if (tag >= NU_LINK_DIGIT0 && tag <= NU_LINK_DIGIT0 + 9) {
    const int d = static_cast<int>(tag - NU_LINK_DIGIT0);
    const int mod = r.linkDigitCount == 2 ? 100 : 1000;
    uint16_t* v = mode == 2 ? &r.kfRangeFrom : mode == 3 ? &r.kfRangeTo : nullptr;
    if (v) {
      const bool restart = r.linkInit == KF_LINK_INIT_ON;
      uint16_t value = 0;
      {
        const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
        // The lock spans reading and writing the number, so no other holder changes it in between.
        // With three digits, 123 followed by 4 gives 1234 % 1000 = 234.
        value = *v = static_cast<uint16_t>(restart ? d : (*v * 10 + d) % mod);
      }
      if (restart) r.linkInit = KF_LINK_INIT_OFF;
      Three(mode == 2 ? 4 : 10, value);
    }
    r.linkEntered = 1;
  } else if (tag == NU_LINK_CLEAR) {
    KfTemplate(KF_LINK_FROM_TO);
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    r.kfRangeFrom = r.kfRangeTo = 0;
    // Typing goes back to FROM in the mode that was in use and the other mode is switched off. The
    // ends are 0, so the next digit gives the same value whether it restarts or appends.
    r.macroRangeMode = macro ? 2 : 0;
    r.kfRangeMode = macro ? 0 : 2;
  }
  MacroReplyFlag();
  KfNoteKey(tag);
  Pnlmain_LogPut_LinkStatus("kf_callBack_FromTo");
  return 0;
}

// Returns 1 with the ends in ascending order, or 0 with all three outputs at 0, so callers may use
// them either way.
int kf_isLoop(uint16_t* first, uint16_t* second, uint16_t* count) {
  *first = *second = *count = 0;
  const REGION_SELECT ref = KfRef();
  if (!TL().TLKF_GetLoopStatus || !TL().TLKF_GetLoopStatus(&ref, first, second, count)) return 0;
  if (*first > *second) std::swap(*first, *second);
  return 1;
}

namespace {
void ShowLoop() {
  KfTemplate(KF_LINK_KF_LOOP);
  Two(5, R().kfLoopFrom);
  // An end of 0 means it has not been entered, and its field stays blank.
  if (R().kfLoopTo) Two(11, R().kfLoopTo);
}
void ShowCount() {
  KfTemplate(KF_LINK_KF_LOOP_CNT);
  Two(10, R().kfLoopCount);
}
}  // namespace

void KfLoopRefresh() {
  KfLinkRecord& r = R();
  r.linkTimeFormat = 0;
  KfTemplate(KF_LINK_KF_LOOP);
  uint16_t a, b, c;
  // Refreshing during the count entry returns to the pair entry. With a loop present, state 3 and
  // linkEntered let ENTER accept the pair as it stands; without one, typing starts at FROM in
  // state 2.
  r.linkKind = KF_LINK_KF_LOOP;
  r.linkInit = KF_LINK_INIT_ON;
  r.linkEntered = 1;
  if (kf_isLoop(&a, &b, &c)) {
    r.kfLoopFrom = a;
    r.kfLoopTo = b;
    r.kfLoopCount = static_cast<uint8_t>(c);
    r.kfLoopEntryState = 3;
    Two(5, a);
  } else {
    r.kfLoopFrom = r.kfLoopTo = 0;
    r.kfLoopCount = 0;
    r.kfLoopEntryState = 2;
  }
}

void KF_ExecCtrl_kfLoop() {
  KfLinkRecord& r = R();
  if (r.linkKind == KF_LINK_KF_LOOP || r.linkKind == KF_LINK_KF_LOOP_CNT) {
    r.kfRangeMode = 0;
    kf_TenkeyLinkOff();
    const REGION_SELECT sel = KfSel();
    // Closing the entry also sends a loop command, with 0 in the place where the completed entry
    // sends 1.
    if (TL().TLKF_SendLoop) TL().TLKF_SendLoop(&sel, 0, 0, 0, 0, 0);
    return;
  }
  r.linkInit = KF_LINK_INIT_ON;
  r.linkEntered = 0;
  uint16_t a, b, c;
  if (!kf_isLoop(&a, &b, &c)) {
    // Without a loop, FROM is preset from selector 2 and TO stays empty; linkEntered remains 0, so
    // ENTER needs a typed TO first.
    a = static_cast<uint16_t>(KfNumber(KfRef(), 2));
    b = 0;
    c = 0;
  }
  KF_ExecCtrl_10KeyLink(KF_LINK_KF_LOOP);
  r.kfLoopFrom = a;
  r.kfLoopTo = b;
  r.kfLoopCount = static_cast<uint8_t>(c);
  ShowLoop();
  // An existing loop counts as entered, so ENTER can move straight on to the count.
  if (b != 0) r.linkEntered = 1;
  r.kfLoopEntryState = 3;
}

int kf_callBack_KfLoop(uint64_t tag) {
  KfLinkRecord& r = R();
  const int last = KfNumber(KfRef(), 1);
  uint16_t a, b, c;
  const bool loop = kf_isLoop(&a, &b, &c);
  // Both ends must be set, different and no higher than last. Either order is accepted; the ends
  // are put in ascending order once the loop has been sent.
  const bool pair_ok = r.kfLoopFrom != 0 && r.kfLoopFrom <= last && r.kfLoopTo <= last && r.kfLoopTo != 0 &&
                       r.kfLoopFrom != r.kfLoopTo && r.linkEntered;
  if (tag == NU_LINK_ENTER) {
    // ENTER walks through the states: 2 takes FROM, 3 takes TO and 4 takes the count, then sends
    // the loop and returns to 3.
    switch (r.kfLoopEntryState) {
      case 2:
        // TO may still be 0 here, as it is typed next. A refused FROM falls back to the existing
        // loop's first end or to the number from selector 2.
        if (r.linkEntered && r.kfLoopFrom != 0 && r.kfLoopFrom <= last && r.kfLoopTo <= last &&
            r.kfLoopFrom != r.kfLoopTo) {
          r.kfLoopEntryState = 3;
          r.linkInit = KF_LINK_INIT_ON;
          r.linkEntered = 0;
        } else {
          r.kfLoopFrom = loop ? a : static_cast<uint16_t>(KfNumber(KfRef(), 2));
          r.linkEntered = loop ? 1 : 0;
          r.linkInit = KF_LINK_INIT_ON;
          ShowLoop();
        }
        break;
      case 3:
        if (pair_ok) {
          r.linkKind = KF_LINK_KF_LOOP_CNT;
          r.linkInit = KF_LINK_INIT_ON;
          r.linkEntered = 0;
          r.kfLoopCount = 0;
          if (loop) {
            r.kfLoopCount = static_cast<uint8_t>(c);
            // The existing count is offered as already entered, so ENTER alone confirms it; for a
            // new loop a digit is needed first.
            r.linkEntered = 1;
          }
          ShowCount();
          r.kfLoopEntryState = 4;
        } else if (loop) {
          r.kfLoopFrom = a;
          r.kfLoopTo = b;
          r.linkEntered = 1;
          ShowLoop();
        } else {
          r.kfLoopTo = 0;
          r.linkEntered = 0;
          ShowLoop();
        }
        break;
      case 4:
        if (r.linkEntered) {
          const REGION_SELECT sel = KfSel();
          if (TL().TLKF_SendLoop) TL().TLKF_SendLoop(&sel, 1, r.kfLoopFrom, r.kfLoopTo, r.kfLoopCount, 0);
          // After sending, the entry shows the pair again and stays open, ready for another
          // change.
          r.linkKind = KF_LINK_KF_LOOP;
          r.kfLoopEntryState = 3;
          r.linkInit = KF_LINK_INIT_ON;
          r.linkEntered = 1;
          if (r.kfLoopFrom > r.kfLoopTo) std::swap(r.kfLoopFrom, r.kfLoopTo);
          ShowLoop();
        } else {
          r.linkInit = KF_LINK_INIT_OFF;
          r.linkEntered = loop ? 1 : 0;
          if (loop) {
            r.kfLoopCount = static_cast<uint8_t>(c);
            ShowCount();
          }
        }
        break;
      default: break;
    }
  } else if (tag >= NU_LINK_DIGIT0 && tag <= NU_LINK_DIGIT0 + 9) {
    const int d = static_cast<int>(tag - NU_LINK_DIGIT0);
    // The first digit after a preset replaces the value and later ones append, keeping two digits:
    // 12 followed by 3 gives 123 % 100 = 23. It reads linkInit, so it must run before linkInit is
    // set to OFF below.
    const auto step = [&](int v) { return r.linkInit == KF_LINK_INIT_ON ? d : (v * 10 + d) % 100; };
    if (r.kfLoopEntryState == 2) r.kfLoopFrom = static_cast<uint16_t>(step(r.kfLoopFrom));
    if (r.kfLoopEntryState == 3) r.kfLoopTo = static_cast<uint16_t>(step(r.kfLoopTo));
    if (r.kfLoopEntryState == 4) r.kfLoopCount = static_cast<uint8_t>(step(r.kfLoopCount));
    r.linkInit = KF_LINK_INIT_OFF;
    r.linkEntered = 1;
    if (r.kfLoopEntryState == 4)
      ShowCount();
    else
      ShowLoop();
  } else if (tag == NU_LINK_CLEAR) {
    // During the count entry CLEAR keeps the pair; in the other states it drops pair and count and
    // goes back to typing FROM.
    if (r.kfLoopEntryState == 4) {
      r.kfLoopCount = 0;
      r.linkEntered = 0;
      KfTemplate(KF_LINK_KF_LOOP_CNT);
    } else {
      KfTemplate(KF_LINK_KF_LOOP);
      r.kfLoopFrom = r.kfLoopTo = 0;
      r.kfLoopCount = 0;
      r.kfLoopEntryState = 2;
    }
  }
  KfNoteKey(tag);
  Pnlmain_LogPut_LinkStatus("kf_callBack_KfLoop");
  return 0;
}
