#include "pnu_x_eff_tly/keyer_tly.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_keybus.h"

namespace {

constexpr int kLedButtons = 24, kDmeLeds = 8, kLegends = 8, kLed16 = 16, kKnobDisplays = 5;
constexpr uint32_t kDmeCode = 208;

struct Pair {
  int state, level, colour;
};
// Level -1: the off level (glow).
constexpr Pair kStates[] = {{0, -1, 1},  {1, 2, 9},  {2, 2, 4},  {3, 2, 2},  {4, 1, 2},  {7, 1, 1},  {8, 2, 1},
                            {9, 2, 3},   {10, 2, 5}, {11, 2, 6}, {12, 2, 7}, {13, 2, 8}, {255, 0, 0}};

uint8_t* module_area(int module) {
  if (module < 0 || module >= kKeyerModules) return nullptr;
  return LgBlockStatus + lgarea::KEYER_AREA + static_cast<size_t>(module) * lgarea::KEYER_SIZE;
}
// LED record i of the area: 0..23 the first run, 24..39 the second.
LgDevLedStatus_t* led_at(uint8_t* area, int i) {
  if (!area || i < 0 || i >= kLedButtons + kLed16) return nullptr;
  const size_t at = i < kLedButtons ? lgarea::KEYER_LED24 + static_cast<size_t>(i) * LG_REC_LED
                                    : lgarea::KEYER_LED16 + static_cast<size_t>(i - kLedButtons) * LG_REC_LED;
  return reinterpret_cast<LgDevLedStatus_t*>(area + at);
}
LgDevLedStatus_t* dme_led(uint8_t* area, int ch) {
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KEYER_LED8 + static_cast<size_t>(ch) * LG_REC_LED);
}
LgDevCharDispStatus_t* chr_at(uint8_t* area, size_t base, int n) {
  return reinterpret_cast<LgDevCharDispStatus_t*>(area + base + static_cast<size_t>(n) * LG_REC_CHR);
}

void set_line(PhsOledCharDispLine_t& l, uint8_t a, uint8_t f1, uint8_t f2, uint8_t b, const char* text) {
  l.attr_a = a, l.flag1 = f1, l.flag2 = f2, l.attr_b = b;
  snprintf(l.text, sizeof l.text, "%s", text ? text : "");
}

// One table of states per kind; written by the knob displays.
enum Table { kColorMix, kSEdge, kMMask, kMaskSel, kTables };
std::atomic<uint8_t> tables[kTables][kKeyerModules][6][8];
enum Access { kGet, kSet, kAccesses };
TlyOverCounter g_over[kAccesses][kTables][3];

// The cell of (module, ME, key), null (and an "Over" log under `name`)
// for an argument out of range; the first bad argument decides.
std::atomic<uint8_t>* cell(Table t, Access a, const char* name, int key_no, int me_no, int key_wk) {
  const struct {
    const char* arg;
    int value, limit;
  } args[] = {{"key_no", key_no, kKeyerModules}, {"me_no", me_no, 6}, {"key_wk", key_wk, 8}};
  for (int i = 0; i < 3; ++i) {
    if (args[i].value < 0 || args[i].value >= args[i].limit) {
      TlyOver_Report(g_over[a][t][i], "%s : %s=%d Over", name, args[i].arg, args[i].value);
      return nullptr;
    }
  }
  return &tables[t][key_no][me_no][key_wk];
}

int get_state(Table t, const char* name, int key_no, int me_no, int key_wk) {
  const std::atomic<uint8_t>* c = cell(t, kGet, name, key_no, me_no, key_wk);
  return c ? c->load(std::memory_order_relaxed) : -1;
}

void set_state(Table t, const char* name, int key_no, int me_no, int key_wk, uint8_t state) {
  if (std::atomic<uint8_t>* c = cell(t, kSet, name, key_no, me_no, key_wk)) c->store(state, std::memory_order_relaxed);
}

// ---- delegation tally ----
constexpr uint32_t kCodeNone = 255, kCodeMainTrans = 176, kCodeSubTrans = 177, kCodeKey1 = 16;
constexpr uint32_t kCodeOverride = 224, kCodeDmeTrace = 225, kCodeExtDme = 227, kCodeFmFeed = 228,
                   kCodeAutoLink = 229;
// The key function lamps, off while the module delegates a key transition.
constexpr uint8_t kKeyFunctionCodes[] = {32, 33, 34, 35, 36, 37, 48, 49, 50, 51, 65, 66, 67, 68, 69,
                                         80, 81, 82, 83, 84, 96, 97, 112, 113, 114, 115, 116, 117, 118};
constexpr const char* kSubTransPath = "PNU_X_KEYER@KEY@TRA_S_M";
constexpr const char* kDmeTracePath = "PNU_X_KEYER@DME_KEY@DME_TRACE";

bool node_on(const NODE_BODY* node, int block, const char* path) {
  const NODE_STATUS* st = LgBlock_Info[block].nodeStatus;
  return node && st && node_querryActiveByAbsPath(st, block, path) == 1;
}
void code_led(int module, uint32_t code, int state) { lgDev_keyer_led(PNU_X_Keyer_getLedMessId(module, code), state); }

// The ME's external DME selection {.., ME byte, key byte} (160/168), or
// null before the switcher reported it.
const uint8_t* ext_dme_selection(int me) {
  size_t size = 0;
  const uint8_t* e = me >= 0 ? tlyImg_Rov3Element(0xA0, 0xA8, 0x00, me, &size) : nullptr;
  return e && size >= 7 ? e : nullptr;
}

}  // namespace

void keyer_LedPair(int state, int glow, int* level, int* colour) {
  *level = glow, *colour = 0;
  for (const Pair& p : kStates)
    if (p.state == state) {
      *level = p.level < 0 ? glow : p.level;
      *colour = p.colour;
      return;
    }
}

bool lgDev_keyer_led(LgDevLedStatus_t* rec, int state) {
  if (!rec) return false;
  int level, colour;
  keyer_LedPair(state, effTly_OffLevel(), &level, &colour);
  // Sent whenever what the lamp shows differs from the table, so that a
  // glow change or a refresh mark is always followed.
  if (rec->status == static_cast<uint32_t>(state) && rec->lamp == level && rec->color == colour) return false;
  rec->status = static_cast<uint32_t>(state);
  rec->lamp = static_cast<uint8_t>(level);
  rec->color = static_cast<uint8_t>(colour);
  pnlStatus_sendMess(rec);
  return true;
}

bool lgDev_keyer_led_me(int me, LgDevLedStatus_t* rec, int state) {
  return lgDev_keyer_led(rec, PNU_X_P_dele_inhibit_ck(me) == 1 ? kKeyerLedOff : state);
}

LgDevLedStatus_t* PNU_X_Keyer_getLedMessId(int module, uint32_t code) {
  uint8_t* area = module_area(module);
  if (!area) return nullptr;
  for (int b = 0; b < kKeyerButtons; ++b)
    if (devAct_PNU_X_KEYER_DevButton_Tbl_Func(module, b) == code)
      return led_at(area, devAct_PNU_X_KEYER_DevButton_Tbl_LedMsg(module, b));
  return nullptr;
}

LgDevLedStatus_t* get_keyer_phs_led_message_id_dme(int channel, int module) {
  if (channel < 0 || channel > 7) return nullptr;
  return PNU_X_Keyer_getLedMessId(module, kDmeCode + static_cast<uint32_t>(channel));
}

int devTly_PNU_X_keyer_Duallink_DmeChk() { return 1; }

LgDevCharDispStatus_t* keyer_LegendRecord(int module, int n) {
  uint8_t* area = module_area(module);
  return area && n >= 0 && n < kLegends ? chr_at(area, lgarea::KEYER_CHR8, n) : nullptr;
}
LgDevLedStatus_t* keyer_DmeOnAirLed(int module, int channel) {
  uint8_t* area = module_area(module);
  return area && channel >= 0 && channel < kDmeLeds ? dme_led(area, channel) : nullptr;
}

bool PNU_X_disp_3lineset(LgDevCharDispStatus_t* rec, const char* text, int value) {
  if (!rec) return false;
  _PHS_OLED_CHARDISP_PARAMETER img{};
  img.line_count = 1;
  img.mode = 0;
  img.value = static_cast<uint16_t>(value);
  set_line(img.line[0], 2, 0, 0, 2, text);
  if (rec->disp.value == img.value && strcmp(rec->disp.line[0].text, img.line[0].text) == 0) return false;
  rec->disp = img;
  pnlStatus_sendMess(rec);
  return true;
}

bool PNU_X_disp_2lineset(LgDevCharDispStatus_t* rec, const char* line1, const char* line2) {
  if (!rec) return false;
  _PHS_OLED_CHARDISP_PARAMETER img{};
  img.line_count = 2;
  img.mode = 2;
  set_line(img.line[0], 1, 0, 0, 1, line1);
  set_line(img.line[1], 3, 0, 0, 3, line2);
  if (strcmp(rec->disp.line[0].text, img.line[0].text) == 0 && strcmp(rec->disp.line[1].text, img.line[1].text) == 0)
    return false;
  rec->disp = img;
  pnlStatus_sendMess(rec);
  return true;
}

void PNU_X_disp_AllOff(int module) {
  uint8_t* area = module_area(module);
  if (!area) return;
  for (int i = 0; i < kLedButtons + kLed16; ++i) lgDev_keyer_led(led_at(area, i), kKeyerLedOff);
  for (int ch = 0; ch < kDmeLeds; ++ch) lgDev_keyer_led(dme_led(area, ch), kKeyerLedDark);
  for (int n = 0; n < kLegends; ++n) PNU_X_disp_3lineset(chr_at(area, lgarea::KEYER_CHR8, n), " |||", 0);
  for (int n = 0; n < kKnobDisplays; ++n) PNU_X_disp_2lineset(chr_at(area, lgarea::KEYER_CHR5, n), " ", " ");
}

int Pnlstatus_GetColorMix(int k, int m, int w) { return get_state(kColorMix, __func__, k, m, w); }
int Pnlstatus_GetS_Edge(int k, int m, int w) { return get_state(kSEdge, __func__, k, m, w); }
int Pnlstatus_GetM_Mask(int k, int m, int w) { return get_state(kMMask, __func__, k, m, w); }
void Pnlstatus_SetColorMix(int k, int m, int w, uint8_t s) { set_state(kColorMix, __func__, k, m, w, s); }
void Pnlstatus_SetS_Edge(int k, int m, int w, uint8_t s) { set_state(kSEdge, __func__, k, m, w, s); }
void Pnlstatus_SetM_Mask(int k, int m, int w, uint8_t s) { set_state(kMMask, __func__, k, m, w, s); }
int Pnlstatus_GetMaskSel(int k, int m, int w) { return get_state(kMaskSel, __func__, k, m, w); }
void Pnlstatus_SetMaskSel(int k, int m, int w, uint8_t s) { set_state(kMaskSel, __func__, k, m, w, s); }

void devTly_PNU_X_keyer_dele(NODE_BODY* node, uint8_t*, int) {
  const int block = node_getLgBlockNum(node);
  const int module = Lgblock_ConvKeyControlToModuleNo(block);
  if (module < 0 || module >= kKeyerModules) return;
  if (pnlStup_KeyControlModuleInhibit_GetStatus(module) == 1 && pnlStup_KeyControlModuleStatus_GetStatus() == 0) {
    PNU_X_disp_AllOff(module);
    return;
  }
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int key = me >= 0 ? Keyer_DelegKey(module) : -1;
  // An ME without a valid delegation of its own shows none.
  const int tran = me >= 0 ? std::max(Keyer_TranDele(module), 0) : 0;
  const bool sub = node_on(node, block, kSubTransPath);

  // ME buttons: the module's ME on air when either of its two buses is
  // (the sub half's buses while the sub key transition is delegated).
  for (int m = 0; m < 6; ++m) {
    LgDevLedStatus_t* r = PNU_X_Keyer_getLedMessId(module, static_cast<uint32_t>(m));
    if (m != me) {
      lgDev_keyer_led_me(me, r, kKeyerLedOff);
      continue;
    }
    const int a = Tra_MeBus_tally(me, sub ? 2 : 0);
    const int b = Tra_MeBus_tally(me, sub ? 6 : 1);
    lgDev_keyer_led_me(me, r, a || b ? kKeyerLedOnAir : kKeyerLedOn);
  }

  // Key buttons: the delegated key, unless a key transition is.
  for (int j = 0; j < 8; ++j) {
    int state = kKeyerLedOff;
    if (j == key && tran != 1 && tran != 3) {
      int t1 = 0, t2 = 0;
      Tra_Key_tally_flg(me, j, &t1, &t2);
      state = t1 || t2 || PNU_X_dme_tally_info(me, j).on_air ? kKeyerLedOnAir : kKeyerLedOn;
    }
    code_led(module, kCodeKey1 + static_cast<uint32_t>(j), state);
  }

  // Key transition buttons; the key functions are off while one is
  // delegated.
  if (tran != 0) {
    code_led(module, kCodeSubTrans, sub ? kKeyerLedOn : kKeyerLedOff);
    code_led(module, kCodeMainTrans, sub ? kKeyerLedOff : kKeyerLedOn);
    for (uint8_t c : kKeyFunctionCodes) code_led(module, c, kKeyerLedOff);
  } else {
    code_led(module, kCodeMainTrans, kKeyerLedOff);
    code_led(module, kCodeSubTrans, kKeyerLedOff);
  }

  // Extra buttons.
  const uint8_t* ext = ext_dme_selection(me);
  const struct {
    uint32_t code;
    bool on;
  } extras[] = {
      {kCodeAutoLink, Pnlmain_GetKeyerAutoLink(module) == 1},
      {kCodeDmeTrace, node_on(node, block, kDmeTracePath)},
      {kCodeOverride, Pnlmain_GetPNU_X_keyer_over_ride(static_cast<uint8_t>(module)) != 0},
      {kCodeExtDme, ext && key >= 0 && ext[6] == key && tran == 0},
      {kCodeFmFeed, ext && ext[5] != 0xFF && Pnlmain_GetPNU_X_fm_feed_req() != 0},
  };
  for (const auto& e : extras)
    lgDev_keyer_led_me(me, PNU_X_Keyer_getLedMessId(module, e.code), e.on ? kKeyerLedOn : kKeyerLedOff);

  // Buttons without a function (the unused assignable buttons of a page).
  uint8_t* area = module_area(module);
  for (int b = 0; b < kKeyerButtons; ++b)
    if (devAct_PNU_X_KEYER_DevButton_Tbl_Func(module, b) == kCodeNone)
      lgDev_keyer_led(led_at(area, devAct_PNU_X_KEYER_DevButton_Tbl_LedMsg(module, b)), kKeyerLedOff);
}
