/*
 * Keeps one record of the transition whose rate the ten-key adjusts, an ME's own or one of its
 * keys, with the rate as four digit slots. A key press enters through devAct_nu_local_key_dsk and
 * a region reassignment through NU_TrTenKey_selectRgionPriority; either path sets unit and key,
 * picks the matching region button and then reloads the digits. Rates are fetched as BCD frames,
 * and the text converters turn the slots into timecode and back.
 */
#include "pnu_x_tky/tky_trrate.h"

#include <cstring>

#include "common/timecode.h"
#include "lgblock/lgblock.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_wipess.h"
#include "setup/setup_me.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"

namespace {
NU_TrRateRecord g_rec = {{0, 0, 0, 0}, 0, 1, 0, 0, 0};

constexpr int kUnits = 12;
// Unit -> logical region: P/P, ME1..ME5, P/PS, ME1S..ME5S.
constexpr int kUnitRegion[kUnits] = {5, 0, 1, 2, 3, 4, 11, 6, 7, 8, 9, 10};
constexpr int kPushKind = 0;
constexpr int kLargestRate = 999;  // three digits of frames

int MeLine(int unit) { return unit < 6 ? unit : unit - 6; }
int KeyCode(int key) { return key >= 0 && key <= 7 ? 32 + key : key == 255 ? 0 : -1; }

// Status image reads of the chosen transition; without a unit nothing is read.
void ReadFlags(NU_TrRateRecord* r) {
  const TkyLinks& k = Tky_Links();
  r->meKeyRateFlag = static_cast<uint8_t>(k.ZvkBuf_MeKeyRateFlag ? k.ZvkBuf_MeKeyRateFlag(MeLine(r->unit)) : 0);
  r->keyRateFlag = static_cast<uint8_t>(
      r->key != 0 && k.ZvkBuf_KeyRateFlag ? k.ZvkBuf_KeyRateFlag(MeLine(r->unit), r->key - 32) : 0);
}

int Bcd3(int frames) { return (frames / 100 % 10) << 8 | (frames / 10 % 10) << 4 | frames % 10; }
// Four digit slots as BCD; a blank slot restarts the number.
int ReadSlots(const char* text) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Blank, 1, 2, 5 reads as 0x125; with 1, blank, 2, 5 the 1 is dropped and 0x25 remains.
    v = c == 0 ? 0 : (v << 4) | ((c - '0') & 0xF);
  }
  return v;
}
int BcdValue(int bcd) { return (bcd >> 8 & 0xF) * 100 + (bcd >> 4 & 0xF) * 10 + (bcd & 0xF); }
}  // namespace

NU_TrRateRecord* NU_TrTenKey_getRecord() { return &g_rec; }

int NU_TrTenKey_convSsRgn2TrRgn(int region) {
  for (int u = 0; u < kUnits; ++u)
    if (kUnitRegion[u] == region) return u;
  return NU_TR_UNIT_NONE;
}
int NU_TrTenKey_convTrRgn2SsRgn(int unit) { return unit >= 0 && unit < kUnits ? kUnitRegion[unit] : 56; }

void nu_PnlBuf_init() {
  std::memset(g_rec.digits, 0, sizeof g_rec.digits);
  g_rec.loaded = 0;
  g_rec.unit = 1;
  g_rec.key = 0;
}

void devAct_nu_local_key_dsk(int unit, int key) {
  int code = KeyCode(key);
  if (code < 0) return;
  // The key is stored before the unit is checked, so a unit out of range changes the key alone and
  // reloads nothing.
  g_rec.key = static_cast<uint8_t>(code);
  if (unit < 0 || unit >= kUnits) return;
  g_rec.unit = static_cast<uint8_t>(unit);
  devAct_NU_KeyTransRateSetRegion();
  // Must come before the digits are loaded: NU_TrTenKey_setInputBuf refreshes only the ME flag,
  // while the rate read also needs the key flag.
  ReadFlags(&g_rec);
  NU_TrTenKey_setInputBuf();
}

void devAct_nu_local_key(_NODE_BODY* node, _LG_EV_MESSAGE* event, int key) {
  if (key < 0 || key > 7 || XptEv_PressKind(event) != kPushKind) return;
  const LgBlockConvData* c = XptFp_Conv(node);
  if (!c) return;
  devAct_nu_local_key_dsk(c->assignedMe, key);
}

int nu_get_TransAutoTransRate() {
  // Never reads the image for "no unit" (255 would address ME line 249).
  if (g_rec.unit >= kUnits) return 0;
  auto f = Tky_Links().ZvkBuf_AutoTransRate;
  if (!f) return 0;
  int set = g_rec.unit < 6 ? 0 : 1;
  int alternative = g_rec.meKeyRateFlag == 1 && g_rec.keyRateFlag == 1 ? 1 : 0;
  // The key goes in as its stored code, 0 or 32..39, unlike the 0..7 used to look up the key flag.
  return f(MeLine(g_rec.unit), set, g_rec.key, alternative) & 0xFFFF;
}

void NU_TrTenKey_setInputBuf() {
  if (g_rec.unit >= kUnits) return;  // no transition: the entry stays as it was
  bool timecode = pnlStup_GettTransRateDisplayMode() == 1;
  pnlStup_setTransRateDisplayFlag(timecode ? 0 : 1);
  g_rec.loaded = 1;
  auto f = Tky_Links().ZvkBuf_MeKeyRateFlag;
  g_rec.meKeyRateFlag = static_cast<uint8_t>(f ? f(MeLine(g_rec.unit)) : 0);
  int r = nu_get_TransAutoTransRate();
  g_rec.digits[0] = 0;
  g_rec.digits[1] = static_cast<char>('0' + (r >> 8 & 0xF));
  g_rec.digits[2] = static_cast<char>('0' + (r >> 4 & 0xF));
  g_rec.digits[3] = static_cast<char>('0' + (r & 0xF));
  // Blanks leading zeros but spares the last slot: 0x045 becomes blank, blank, 4, 5, and a rate of
  // 0 still shows one 0.
  for (int i = 1; i < 3 && g_rec.digits[i] == '0'; ++i) g_rec.digits[i] = 0;
  if (timecode) nu_F4T(g_rec.digits);
}

int NU_TrTenKey_chkInhibit(int unit) {
  if (unit < 0 || unit >= kUnits) return -1;
  int line = MeLine(unit);
  if (pnlStup_MeAssign_queryLine(line) < 0) return -1;
  // Bit n or bit n + 8 blocks line n, so units 2 and 8 are both tested with mask 0x404.
  return pnlStup_getMeProtectMode() & (1 << line | 1 << (line + 8));
}

void NU_TrTenKey_selectRgionPriority(NU_TrRateRecord* record) {
  int unit = NU_TR_UNIT_NONE;
  // Takes the first region in priority order whose unit may be adjusted and which has a region
  // button.
  for (int i = 0; i < SS_RGN_COUNT && unit == NU_TR_UNIT_NONE; ++i) {
    int region = SS_RgnGrp_getPriOrder(i);
    if (region > 11) continue;
    int u = NU_TrTenKey_convSsRgn2TrRgn(region);
    if (NU_TrTenKey_chkInhibit(u) != 0) continue;
    for (int b = 0; b < NU_RGN_BUTTONS; ++b)
      if (devAct_nu_convertToRgnID(Tky_devLedButtn_Regions(b)) == region) unit = u;
  }
  bool wasNone = record->unit == NU_TR_UNIT_NONE;
  record->key = 0;
  if (record->unit != unit) {
    record->unit = static_cast<uint8_t>(unit);
    record->keyRateFlag = 0;
  }
  if (unit == NU_TR_UNIT_NONE && wasNone) return;
  devAct_NU_KeyTransRateSetRegion();
  if (record == &g_rec) NU_TrTenKey_setInputBuf();
}

void devAct_NU_KeyTransRateSetRegion() {
  if (g_rec.unit >= kUnits) return;
  int region = kUnitRegion[g_rec.unit];
  REGION_SELECT w;
  SS_RgnGrp_init(&w);
  if (auto f = Tky_Links().SS_RgnGrp_getWritableRgns) f(&w);
  for (int b = 0; b < NU_RGN_BUTTONS; ++b) {
    REGION_SELECT g;
    devAct_nu_convertToRgnGrp(Tky_devLedButtn_Regions(b), &g);
    SS_RgnGrp_maskingSet(&g, &g, &w);
    // Tests the button's group cut down to the writable regions, so a button covering several
    // regions can match. The first match wins; without one the selection stays as it was.
    if (SS_RgnGrp_includes(&g, region)) {
      NU_SelectInTransRgnLDT = Tky_devLedButtn_Regions(b);
      return;
    }
  }
}

void nuCvtNumBcd2Asc(int bcd, char* text) {
  bool lead = true;
  for (int i = 0; i < 4; ++i) {
    int d = bcd >> (12 - 4 * i) & 0xF;
    lead = lead && d == 0 && i < 3;
    text[i] = lead ? 0 : static_cast<char>('0' + d % 10);
  }
}

void nu_F4T(char* text) {
  int frames = BcdValue(ReadSlots(text));
  uint32_t tc = 0;
  // The converter counts fields, two to a frame, so 45 frames go in as 90. The slots then take
  // only the low four BCD digits of the result.
  TcCnvFieldHMSF(&tc, 2 * frames, static_cast<uint8_t>(sysGetSystemTCRef()));
  nuCvtNumBcd2Asc(static_cast<int>(tc & 0xFFFF), text);
}
void nu_F4T_wrapper(char* text) { nu_F4T(text); }

void nu_T4F_wrapper(char* text) {
  int32_t fields = 0;
  TcCnvHMSFField(&fields, static_cast<uint32_t>(ReadSlots(text)), static_cast<uint8_t>(sysGetSystemTCRef()));
  // An odd field is dropped: 91 fields give 45 frames, written as blank, blank, 4, 5.
  int frames = fields / 2;
  if (frames > kLargestRate) frames = kLargestRate;  // three digits hold no more
  if (frames < 0) frames = 0;
  nuCvtNumBcd2Asc(Bcd3(frames), text);
}
