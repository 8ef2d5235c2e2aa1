// Keyer key and key transition tallies: the legends of the assignable
// buttons, the key function lamps, the resizer lamps, the DME on-air
// lamps, the DME channel and monitor buttons and the knob page with its
// MORE lamp.
#include <cstring>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_keybus.h"
#include "setup/setup_system.h"

namespace {

constexpr uint8_t kNoPage = 23, kLastPage = 21;
constexpr uint32_t kCodePage = 230, kCodeMore = 192, kCodeDmeMon = 226;

// Legends of the eight assignable buttons by page.
constexpr const char* kLegends[3][8] = {
    {" |LUM||", " |LIN||", " |CRK||", " |PTN||", "AUTO|SEL||", " |SPLT||", " |RSZR||", "PAGE|1/3||"},
    {"MAT|FILL||", " |BDR||", "DROP|BDR||", " |SHDW||", "SOFT|EDGE||", "ROT|X||", "ROT|Y||", "PAGE|2/3||"},
    {"SMPL|MARK||", "AUTO|STRT||", "KEY|ACTV||", "COL|CAN||", " |||", " |||", " |||", "PAGE|3/3||"},
};

// The function lamp that owns each knob page 0..21.
constexpr uint8_t kPageLamp[kLastPage + 1] = {32, 33, 34, 35, 37, 36, 48, 80, 81, 82, 83,
                                              84, 115, 96, 97, 113, 114, 117, 118, 65, 68, 69};

// Key types (225/5) with their lamps and knob pages.
struct Group {
  uint8_t value, lamp, page;
};
constexpr Group kTypes[] = {{1, 32, 0}, {2, 33, 1}, {4, 34, 2}, {5, 35, 3}, {8, 36, 5}, {136, 37, 4}};
// Edges (225/6) with their lamps and knob pages.
constexpr Group kEdges[] = {{2, 80, 7}, {4, 81, 8}, {16, 82, 9}, {8, 83, 10}, {32, 84, 11}};

struct Ctx {
  int module, me, key;
  uint8_t m, e, k;
  int p;
};

LgDevLedStatus_t* lamp(const Ctx& c, uint32_t code) { return PNU_X_Keyer_getLedMessId(c.module, code); }
int lamp_state(const Ctx& c, uint32_t code) {
  const LgDevLedStatus_t* r = lamp(c, code);
  return r ? static_cast<int>(r->status) : -1;
}
void set(const Ctx& c, uint32_t code, int state) { lgDev_keyer_led_me(c.me, lamp(c, code), state); }
// The function is shown: its page confirmed (high tally flag 0, display
// selection 1) and its lamp in state 2.  Nothing for a function no button
// carries.
void show(const Ctx& c, uint32_t code, int page) {
  LgDevLedStatus_t* r = lamp(c, code);
  if (!r) return;
  Pnlmain_SetPNU_X_keyer_high_tally_set(c.m, 0);
  Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, uint8_t(page), 1);
  lgDev_keyer_led_me(c.me, r, kKeyerLedKnob);
}
// Shown on its page, else on; off while `active` is false.
void page_lamp(const Ctx& c, uint32_t code, int page, bool active) {
  if (!active)
    set(c, code, kKeyerLedOff);
  else if (c.p == page)
    show(c, code, page);
  else
    set(c, code, kKeyerLedOn);
}
// A group of lamps of which one (the current value's) is shown on its
// page, on off every page of the group, unchanged on another page of the
// group; the others off.
void group_lamps(const Ctx& c, const Group* g, int n, int value, int first_page, int last_page) {
  for (int i = 0; i < n; ++i) {
    if (g[i].value != value) {
      set(c, g[i].lamp, kKeyerLedOff);
    } else if (c.p == g[i].page) {
      show(c, g[i].lamp, g[i].page);
    } else if (c.p < first_page || c.p > last_page) {
      set(c, g[i].lamp, kKeyerLedOn);
    }
  }
}
// Drops the page a handler chose once its function went off: only while
// the delegation still holds it (a new page stored meanwhile survives).
void drop_page(const Ctx& c, int page) { Pnlmain_CasPNU_X_knob_dele(c.m, c.e, c.k, uint8_t(page), kNoPage); }

int state(const Ctx& c, uint8_t cmd, uint8_t sub) { return keyer_KeyEntryState(c.me, cmd, sub, c.key); }
int show_key_state(const Ctx& c) {
  size_t size = 0;
  const uint8_t path[] = {146};
  const uint8_t* e = tlyImg_Rov3PathElement(1, uint8_t(c.me), path, 1, c.key, &size);
  return e && size > 7 ? e[7] : 0;
}

// DME allocation of channel 0..7: {byte 0, target}; false before it arrived.
bool allocation(int ch, int* b0, int* target) {
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(0xA0, 0xA0, 0x00, 0, &size);
  if (!e || size < static_cast<size_t>(7 + 2 * ch)) return false;
  *b0 = e[5 + 2 * ch], *target = e[6 + 2 * ch];
  return true;
}
int dme_channels() { return pnlStup_getSimulMode() == 1 ? 2 : 8; }

bool node_on(const NODE_BODY* node, const char* path) {
  const int block = node_getLgBlockNum(node);
  if (block < 0 || block >= LG_BLOCK_MAX) return false;
  const NODE_STATUS* st = LgBlock_Info[block].nodeStatus;
  return st && node_querryActiveByAbsPath(st, block, path) == 1;
}

// The status copy of the DME monitor keeps its two bytes per selection in
// the panel's bit order (kind rotated left by 3; selection as the decoder
// rearranges it); the rule reads them as the switcher sends them.
int wire_kind(uint8_t stored) { return ((stored >> 3) | (stored << 5)) & 0xFF; }
int wire_selection(uint8_t stored) { return ((stored >> 4) & 0x0F) | ((stored >> 1) & 0x07) << 4 | (stored & 1) << 7; }

// DME channel buttons and the monitor lamp (both tallies).
void dme_buttons(const NODE_BODY* node, const Ctx& c) {
  const int count = dme_channels();
  const bool monitor = node_on(node, "PNU_X_KEYER@DME_KEY@DME_MON");
  set(c, kCodeDmeMon, monitor ? kKeyerLedOn : kKeyerLedOff);
  const int target = Keyer_Target(c.module);
  for (int ch = 0; ch < 8; ++ch) {
    LgDevLedStatus_t* r = get_keyer_phs_led_message_id_dme(ch, c.module);
    int b0 = 0, t = 0;
    if (ch >= count || !allocation(ch, &b0, &t)) {
      lgDev_keyer_led_me(c.me, r, kKeyerLedOff);
      continue;
    }
    int s = t != 0 ? kKeyerLedOn : kKeyerLedOff;
    if (!monitor && (b0 >> 2) == c.me && t == target && t != 0) s = kKeyerLedKnob;
    lgDev_keyer_led_me(c.me, r, s);
  }
  if (!monitor) return;
  // Both monitor selections of kind 2 on one channel, off then on.
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(0xA0, 0xA3, 0x00, 0, &size);
  if (!e || size < 9) return;
  const int k0 = wire_kind(e[5]), s0 = wire_selection(e[6]), k1 = wire_kind(e[7]), s1 = wire_selection(e[8]);
  if ((k0 & 7) == 2 && (k1 & 7) == 2 && !(s0 & 1) && (s1 & 1) && (s0 >> 4) == (s1 >> 4) && (s0 >> 4) < count)
    lgDev_keyer_led(get_keyer_phs_led_message_id_dme(s0 >> 4, c.module), kKeyerLedKnob);
}

// MORE: off without an alternate set or with the states that bar it;
// else state 2 on the alternate set, 3 on the main set.
void more_lamp(const Ctx& c) {
  const int cmix = Pnlstatus_GetColorMix(c.module, c.me, c.key);
  const int sedge = Pnlstatus_GetS_Edge(c.module, c.me, c.key);
  const int mmask = Pnlstatus_GetM_Mask(c.module, c.me, c.key);
  const int p = c.p;
  if (Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(uint8_t(p)) != 1 || (cmix == 0 && (p == 6 || p == 11)) ||
      (sedge == 0 && p == 10) || (mmask != 0 && p == 13)) {
    set(c, kCodeMore, kKeyerLedOff);
    return;
  }
  set(c, kCodeMore, Pnlmain_GetPNU_X_knob_info(c.m, c.e, c.k, uint8_t(p)) == 1 ? kKeyerLedKnob : kKeyerLedOn);
}

// The knob page's function lamp decides whether its page stays.  False
// when the pass ends without refreshing the displays.
bool knob_page(const Ctx& c) {
  const int p = c.p;
  if (p > kLastPage) {
    if (p < 24) Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, uint8_t(p), 0);
    set(c, kCodeMore, kKeyerLedOff);
    return true;
  }
  const bool page6_clear = p == 6 && Pnlstatus_GetColorMix(c.module, c.me, c.key) == 0;
  const uint32_t code = kPageLamp[p];
  const int st = lamp_state(c, code);
  if (st < 0) {
    if (page6_clear && Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(6) == 1) Pnlmain_SetPNU_X_knob_info(c.m, c.e, c.k, 6, 0);
    more_lamp(c);
  } else if (st == kKeyerLedOn) {
    show(c, code, p);
    more_lamp(c);
  } else if (st == kKeyerLedKnob) {
    if (page6_clear) Pnlmain_SetPNU_X_knob_info(c.m, c.e, c.k, 6, 0);
    more_lamp(c);
  } else {
    if (p == 17 || p == 18) return false;
    Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, uint8_t(p), 0);
    set(c, kCodeMore, kKeyerLedOff);
    if (Pnlmain_GetPNU_X_keyer_high_tally_set(c.m) == 0) drop_page(c, p);
  }
  return true;
}

// Module, ME, key and knob page of the node; false (after blanking an
// inhibited module) when the tally has nothing to draw.
bool context(NODE_BODY* node, Ctx* c) {
  const int module = Lgblock_ConvKeyControlToModuleNo(node_getLgBlockNum(node));
  if (module < 0 || module >= kKeyerModules) return false;
  if (pnlStup_KeyControlModuleInhibit_GetStatus(module) == 1 && pnlStup_KeyControlModuleStatus_GetStatus() == 0) {
    PNU_X_disp_AllOff(module);
    return false;
  }
  c->module = module;
  c->me = Pnlmain_GetKeyerControlMe(module);
  c->key = c->me >= 0 ? Keyer_DelegKey(module) : -1;
  if (c->me < 0 || c->key < 0) return false;
  c->m = uint8_t(module), c->e = uint8_t(c->me), c->k = uint8_t(c->key);
  c->p = Pnlmain_GetPNU_X_knob_dele(c->m, c->e, c->k);
  return true;
}

}  // namespace

void devTly_PNU_X_keyer_type(NODE_BODY* node, uint8_t* area, int) {
  Ctx c{};
  if (!context(node, &c)) return;
  // 1. Page button and legends.
  set(c, kCodePage, kKeyerLedOff);
  const int page = Pnlmain_Getkeyer_assign_shift(c.m, c.e, c.k);
  for (int n = 0; n < 8; ++n) PNU_X_disp_3lineset(keyer_LegendRecord(c.module, n), kLegends[page <= 2 ? page : 0][n], 2);

  // 2. Function lamps, while no key transition is delegated.
  if (Keyer_TranDele(c.module) == 0) {
    group_lamps(c, kTypes, 6, state(c, 225, 5), 0, 5);
    const int kind = state(c, 225, 1);
    set(c, 49, kind == 8 ? kKeyerLedOn : kKeyerLedOff);
    set(c, 50, kind == 1 ? kKeyerLedOn : kKeyerLedOff);
    if (kind == 2)
      lgDev_keyer_led(lamp(c, 51), kKeyerLedOn);
    else
      set(c, 51, kKeyerLedOff);
    page_lamp(c, 48, 6, state(c, 225, 0) == 2);
    const int sample = state(c, 226, 0);
    const bool sample_on = sample == 2 || sample == 3;
    page_lamp(c, 65, 19, sample_on);
    if (Pnlmain_GetPNU_X_keyer_high_tally_set(c.m) == 0 && (!sample_on || c.p != 19)) {
      // The sampling page is dropped once sample mark is off.
      if (!sample_on && c.p == 19 && Pnlmain_GetPNU_X_knob_dsp_sel(c.m, c.e, c.k, 19) == 1) drop_page(c, 19);
      Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, 19, 0);
    }
    set(c, 66, sample == 3 ? kKeyerLedOn : kKeyerLedOff);
    const bool key_active = state(c, 226, 10) == 1;
    const bool col_cancel = state(c, 226, 3) == 1;
    page_lamp(c, 68, 20, key_active);
    if (key_active && c.p == 20)
      set(c, 69, col_cancel ? kKeyerLedOn : kKeyerLedOff);
    else
      page_lamp(c, 69, 21, col_cancel);
    page_lamp(c, 115, 12, state(c, 225, 20) == 1);
    const int show_key = show_key_state(c);
    set(c, 112, show_key == 1 ? kKeyerLedOn : show_key == 2 ? kKeyerLedKnob : kKeyerLedOff);
    page_lamp(c, 96, 13, state(c, 225, 18) == 1);
    page_lamp(c, 97, 14, state(c, 225, 19) == 1);
    page_lamp(c, 113, 15, state(c, 224, 2) == 1);
    group_lamps(c, kEdges, 5, state(c, 225, 6), 7, 11);
  }

  // 3. Resizer, in every delegation.
  if (keyer_ResizerEntry(c.me, c.key, 0x18, 0x00) != 0) {
    page_lamp(c, 114, 16, true);
    const int rot = keyer_ResizerEntry(c.me, c.key, 0x28, 0xFF);
    if (c.p == 17 || c.p == 18) {
      Pnlmain_SetPNU_X_keyer_high_tally_set(c.m, 0);
      if (rot == 65 || rot == 66) {
        const bool x = rot == 65;
        Pnlmain_CasPNU_X_knob_dele(c.m, c.e, c.k, uint8_t(c.p), x ? 17 : 18);
        c.p = Pnlmain_GetPNU_X_knob_dele(c.m, c.e, c.k);
        Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, 17, x ? 1 : 0);
        Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, 18, x ? 0 : 1);
        set(c, 117, x ? kKeyerLedKnob : kKeyerLedOff);
        set(c, 118, x ? kKeyerLedOff : kKeyerLedKnob);
      } else {
        Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, 17, 0);
        Pnlmain_SetPNU_X_knob_dsp_sel(c.m, c.e, c.k, 18, 0);
        set(c, 117, kKeyerLedOff);
        set(c, 118, kKeyerLedOff);
      }
    } else {
      set(c, 117, rot == 65 ? kKeyerLedOn : kKeyerLedOff);
      set(c, 118, rot == 66 ? kKeyerLedOn : kKeyerLedOff);
    }
  } else {
    for (uint32_t code : {114u, 117u, 118u}) set(c, code, kKeyerLedOff);
  }

  // 4. DME on-air lamps: the system tally of the key on the channel.
  const int count = dme_channels();
  for (int ch = 0; ch < 8; ++ch) {
    int b0 = 0, t = 0;
    bool on = false;
    if (ch < count && allocation(ch, &b0, &t)) {
      SysTallyQuery_t q{};
      G_systally_key_dmeid_info(ch, 0, &q);
      on = devTly_getDmeSystemTally(b0 & 1, &q) != 0;
    }
    lgDev_keyer_led(keyer_DmeOnAirLed(c.module, ch), on ? kKeyerLedOnAir : kKeyerLedDark);
  }

  // 5. DME channel buttons and monitor lamp.
  dme_buttons(node, c);

  // 6. Knob page and MORE, then the knob displays.
  if (knob_page(c)) devTly_PNU_X_keyer_anlog_read(node, area);
}

void devTly_PNU_X_keyer_tra_mode(NODE_BODY* node, uint8_t* area, int) {
  Ctx c{};
  if (!context(node, &c)) return;
  for (int n = 0; n < 8; ++n) PNU_X_disp_3lineset(keyer_LegendRecord(c.module, n), " |||", 0);
  const int count = dme_channels();
  for (int ch = 0; ch < 8; ++ch) {
    int b0 = 0, t = 0;
    const bool on = ch < count && allocation(ch, &b0, &t) && (b0 & 1);
    lgDev_keyer_led_me(c.me, keyer_DmeOnAirLed(c.module, ch), on ? kKeyerLedOnAir : kKeyerLedDark);
  }
  dme_buttons(node, c);
  const int half = node_on(node, "PNU_X_KEYER@KEY@TRA_S_M") ? 1 : 0;
  if (devAct_PNU_X_KEYER_getWipeDME_Mode(c.me, half) != 37) set(c, kCodeMore, kKeyerLedOff);
  devTly_PNU_X_keyer_anlog_read(node, area);
}
