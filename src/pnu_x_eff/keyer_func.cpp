// Key functions of the keyer modules: key type, source selection, the
// on/off functions, edge type, chroma adjustments, resizer and rotation,
// and the alternate knob set.
#include "pnlmain/pnl_copy.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_xpt/xpt_keydeleg.h"

using namespace keyer;

namespace {

// The delegated key of a handler's module: its module, ME and key.
struct Deleg {
  int module, me, key;
};
// The module, ME and key of the node when the module exists, its ME and
// key are in range and `check` (the delegation inhibit unless said
// otherwise) passes for the ME.
bool deleg_of(NODE_BODY* node, Deleg* d, int (*check)(int) = PNU_X_P_dele_inhibit_ck) {
  d->module = ModuleOf(node);
  if (d->module < 0) return false;
  d->me = Pnlmain_GetKeyerControlMe(d->module);
  d->key = Keyer_DelegKey(d->module);
  return d->me >= 0 && d->key >= 0 && check(d->me) != 1;
}
int knob(const Deleg& d) { return Pnlmain_GetPNU_X_knob_dele(uint8_t(d.module), uint8_t(d.me), uint8_t(d.key)); }
void knob_page(const Deleg& d, int page) { Keyer_KnobPage(d.module, d.me, d.key, page); }
// {6, ME, command, sub-command, 1, key, value}.
void send_key(const Deleg& d, uint8_t command, uint8_t sub, int value) {
  const uint8_t c[] = {uint8_t(d.me), command, sub, 1, uint8_t(d.key), uint8_t(value)};
  SendMe(d.me, c, sizeof c);
}

uint8_t key_sel_fg;  // bit 0: auto select (49) held, bit 1: split (50) held

// Key type codes 32..37: value and knob page.
struct TypeRow {
  uint8_t value, page;
};
constexpr TypeRow kType[6] = {{1, 0}, {2, 1}, {4, 2}, {5, 3}, {8, 5}, {136, 4}};

// On/off functions: command, sub-command, knob page (-1 unchanged).
struct KindRow {
  int code;
  uint8_t command, sub;
  int page;
};
constexpr KindRow kKind[] = {
    {67, kCmdKeyW, 4, -1}, {96, kCmdKey, 18, 13}, {97, kCmdKey, 19, 14}, {113, kCmdKeyW, 2, 15}, {115, kCmdKey, 20, 12},
};

// Edge codes 80..84: edge value and knob page.
constexpr TypeRow kEdge[5] = {{2, 7}, {4, 8}, {16, 9}, {8, 10}, {32, 11}};

// Chroma adjustments: sub-command, knob page (-1: none), values when the
// knobs already show the page (knob delegation 23 after) and otherwise.
struct AdjustRow {
  int code;
  uint8_t sub;
  int page;
  uint8_t shown, other;
};
constexpr AdjustRow kAdjust[] = {{65, 0, 19, 1, 2}, {66, 0, -1, 3, 3}, {68, 10, 20, 0, 1}, {69, 3, 21, 0, 1}};

// Region code of ME 0..5 for the system command 161/132.
void hold_command(const Deleg& d) {
  const uint8_t c[] = {kCmdSystem, 132, 2, uint8_t(pnl_copy_IndexToRegion(d.me)), uint8_t(d.key + 18)};
  SendMe(d.me, c, sizeof c);
}

// True when a DME channel already serves the module's key.
bool dme_serves(const Deleg& d) {
  const int target = Keyer_Target(d.module);
  for (int ch = 0; ch < 8; ++ch) {
    int me = 0, t = 0;
    if (DmeAllocation(ch, &me, &t) && me == d.me && t == target) return true;
  }
  return false;
}
void send_resize(const Deleg& d, uint8_t item, uint8_t sub, int value) {
  const uint8_t c[] = {uint8_t(d.me), kCmdResize, 0, 1, uint8_t(d.key), item, sub, uint8_t(value)};
  SendDual(c, sizeof c);
}

}  // namespace

void devAct_PNU_X_keyer_type(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  Deleg d;
  if (code < 32 || code > 37 || !deleg_of(node, &d)) return;
  switch (Press(event)) {
    case kPush:
      send_key(d, kCmdKey, 5, kType[code - 32].value);
      knob_page(d, kType[code - 32].page);
      break;
    case kDoubleClick: devAct_PNU_X_keyer_gui_menu_disp(node, code); break;
    case kHold: hold_command(d); break;
    default: break;
  }
}

void devAct_PNU_X_keyer_self(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  Deleg d;
  if (code < 49 || code > 51 || !deleg_of(node, &d)) return;
  const int press = Press(event);
  if (code == 50) pnu_x_devAct_MeXpt_SplitCheck(d.me, d.key, press);
  const uint8_t bits = code == 49 ? 1 : code == 50 ? 2 : 3;
  if (press == kRelease) {
    key_sel_fg &= uint8_t(~bits);
    return;
  }
  if (press != kPush) return;
  int value = 2;
  if (code == 51) {
    key_sel_fg = 0;
  } else {
    key_sel_fg |= bits;
    value = key_sel_fg == 3 ? 2 : code == 49 ? 8 : 1;
  }
  send_key(d, kCmdKey, 1, value);
}

void devAct_PNU_X_keyer_kind(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  Deleg d;
  if (!deleg_of(node, &d) || Press(event) != kPush) return;
  if (code == 48) {
    const int f = KeyState(d.me, kCmdKey, 0, d.key);
    const int value = (f == 1 || (f == 2 && knob(d) != 6)) ? 2 : 1;
    const uint8_t c[] = {uint8_t(d.me), kCmdKey, 0, 1, uint8_t(d.key), uint8_t(value), 0};
    SendMe(d.me, c, sizeof c);
    knob_page(d, 6);
    return;
  }
  for (const KindRow& r : kKind) {
    if (r.code != code) continue;
    const int f = KeyState(d.me, r.command, r.sub, d.key);
    const bool shown = r.page >= 0 && knob(d) == r.page;
    send_key(d, r.command, r.sub, (f == 0 || (f == 1 && !shown)) ? 1 : 0);
    if (r.page >= 0) knob_page(d, r.page);
  }
}

void devAct_PNU_X_keyer_edge(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  Deleg d;
  if (code < 80 || code > 84 || !deleg_of(node, &d) || Press(event) != kPush) return;
  const TypeRow& r = kEdge[code - 80];
  const bool off = KeyState(d.me, kCmdKey, 6, d.key) == r.value && knob(d) == r.page;
  send_key(d, kCmdKey, 6, off ? 1 : r.value);
  knob_page(d, r.page);
}

void devAct_PNU_X_keyer_adjust(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  Deleg d;
  if (!deleg_of(node, &d) || Press(event) != kPush) return;
  for (const AdjustRow& r : kAdjust) {
    if (r.code != code) continue;
    const bool shown = r.page >= 0 && knob(d) == r.page;
    send_key(d, kCmdChr, r.sub, shown ? r.shown : r.other);
    if (shown)
      Pnlmain_SetPNU_X_knob_dele(uint8_t(d.module), uint8_t(d.me), uint8_t(d.key), 23);
    else if (r.page >= 0)
      knob_page(d, r.page);
  }
}

void devAct_PNU_X_keyer_resizer(NODE_BODY* node, LG_EV_MESSAGE* event, int) {
  Deleg d;
  if (!deleg_of(node, &d, PNU_X_P_dele_inh2dis_ck) || Press(event) != kPush || dme_serves(d)) return;
  const int r = ResizerState(d.me, d.key);
  if (r != 0 && knob(d) == 16) {
    send_resize(d, 24, 0, 0);
    return;
  }
  send_resize(d, 24, 0, 1);
  knob_page(d, 16);
}

void devAct_PNU_X_keyer_resizerRot(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  Deleg d;
  if ((code != 117 && code != 118) || !deleg_of(node, &d, PNU_X_P_dele_inh2dis_ck) || Press(event) != kPush ||
      dme_serves(d) || ResizerState(d.me, d.key) == 0)
    return;
  send_resize(d, 40, 255, code == 117 ? 65 : 66);
  knob_page(d, code == 117 ? 17 : 18);
}

void devAct_PNU_X_keyer_more(NODE_BODY* node, LG_EV_MESSAGE* event, int) {
  Deleg d;
  if (!deleg_of(node, &d) || Press(event) != kPush) return;
  const int p = knob(d);
  const uint8_t m = uint8_t(d.module), me = uint8_t(d.me), k = uint8_t(d.key), pg = uint8_t(p);
  if (p < 0 || p > 23 || Pnlmain_GetPNU_X_knob_dsp_sel(m, me, k, pg) == 0) return;
  int info = 0;
  if (Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(pg) == 1) {
    const EffLinks& L = Eff_Links();
    const int mix = L.Pnlstatus_GetColorMix ? L.Pnlstatus_GetColorMix(d.module, d.me, d.key) : 0;
    const int edge = L.Pnlstatus_GetS_Edge ? L.Pnlstatus_GetS_Edge(d.module, d.me, d.key) : 0;
    const int mask = L.Pnlstatus_GetM_Mask ? L.Pnlstatus_GetM_Mask(d.module, d.me, d.key) : 0;
    const bool forced_off = (mix == 0 && (p == 6 || p == 11)) || (edge == 0 && p == 10) || (mask != 0 && p == 13);
    info = forced_off ? 0 : !Pnlmain_GetPNU_X_knob_info(m, me, k, pg);
  }
  Pnlmain_SetPNU_X_knob_info(m, me, k, pg, uint8_t(info));
}

namespace keyer {
void Keyer_FuncReset() { key_sel_fg = 0; }
}  // namespace keyer
