#include "pnu_x_xpt_tly/aux_tly.h"

#include "common/utl.h"
#include "menu_if/pnlopcmd.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/aux_row.h"
#include "pnu_x_xpt_tly/rtr_tly.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr uint16_t kNoPair = 0xFFFF;
constexpr int kNone = 255;
constexpr int kDelegButtons = 128;
constexpr int kRowA = 0, kRowB = 1;

int near_far(int bus_id) { return L().pnu_x_get_dmexpt_near_far ? L().pnu_x_get_dmexpt_near_far(bus_id) : 0; }

int bus_block(int bus_id) {
  const int b = pnu_x_xpt_BusId_to_BlockId(bus_id);
  return b < 0 ? kNone : b;
}

int table_of(int block) { return block == kNone ? -1 : pnlStup_GetXptTableAssign(block); }
int table_shift(int block) {
  const int t = table_of(block);
  return t < 0 || t >= kXptTables ? kNone : SetupMasterEngBuf_GetXptShiftMode(t, -1);
}
// Entry `index` (0-based) of a table; 0 outside.
uint16_t assign(int table, int index) { return pnlStup_GetXptAssign(table, index + 1); }

int bus_count(int row) {
  int count = 0xFF, deleg = 0;
  auxRow_Counts(row, false, &count, &deleg);
  return count;
}

// The key-mode filter: a row in key mode shows no source while its bus
// carries a video source (and, while macro attach set mode is on, any
// mismatch of key flag and key mode).
void key_filter(int key_mode, AuxXptInfo* info) {
  const bool set_mode = L().MacroAttachSetModeGet && L().MacroAttachSetModeGet() != 0;
  if (set_mode ? key_mode != info->key_flag : key_mode == 1 && info->key_flag == 0) {
    if (set_mode) info->key_flag = static_cast<uint8_t>(key_mode);
    info->button = kNone;
    info->pair = kNoPair;
  }
}

// Shift mode of a row: the table's, reduced to 0/1 while shift-locked, in
// key mode or on a far DME bus.
int reduced_shift(int table_shift, int key_mode, int nf) {
  if ((L().IsShiftLock && L().IsShiftLock()) || key_mode == 1 || nf) return table_shift != 0 ? 1 : 0;
  return table_shift;
}

// Button lamp at crosspoint index `index` of the row's table: the inhibit
// setting mode, the AUX mix partner lamp (`mix` 0 A colour, 1 B colour,
// -1 not checked), then the AUX form of the crosspoint button lamp.
void button_lamp(const AuxBusRow& r, LgDevLedStatus_t* led, int index, int mix) {
  if (!led) return;
  const uint16_t pair = auxRow_ButtonPair(r.aux_row, r.deleg, r.block, index);
  const uint16_t inh = pair & 0x8000;
  if (inh && (Inhibit_GetStatus() & kInhibitSetting)) return auxRow_Lamp(led, PMP_LAMP_BLINK, PMP_COL_AMBER);
  int level = 0, colour = 0;
  if (mix >= 0 && devTly_pnu_x_AuxMix_AuxXpt_ligntingLed(r.bus_id, pair, &level, &colour, mix))
    return auxRow_Lamp(led, level, colour);
  XptLampArgs a{};
  a.sel_pair = inh ? kNoPair : r.pair;  // an inhibited button is never the selected one
  a.btn_pair = pair;
  a.partner_pair = kNoPair;
  a.sel_colour = r.colour;
  a.me = 6;
  a.attach_mode = L().MacroAttachSetModeGet_PrePost ? L().MacroAttachSetModeGet_PrePost() : 0;
  a.list_head = L().MacroAttach_GetLgDevList ? L().MacroAttach_GetLgDevList(r.block) : 0xFFFF;
  a.dme_row = r.bus_id;
  a.macro_bus = r.bus_id;
  a.key_half = r.key_flag;
  a.bkgd_row = 1;
  a.setup_me = 12 + r.aux_row;
  devTlyMacrolightingLed_pnu_x(a, led);
}

void side_flag(const AuxBusRow& r, uint8_t* status, int count) {
  if (pnlStup_GetSidFlgBtnAsn(12 + r.aux_row) == 1) auxRow_Unlit(auxRow_Button(status, r.which, count + 1));
}

// Which page of the table holds the pair: 0 the first count entries, 1 the next, -1 neither.
int page_of(int table, int count, uint16_t pair) {
  if (pair == kNoPair) return -1;
  for (int i = 0; i < 2 * count; ++i)
    if ((assign(table, i) & 0x3FFF) == pair) return i < count ? 0 : 1;
  return -1;
}

// The AUX mix items: AUX command 0x9E / 0x96, system 0x9E; one element per AUX bus 1..48.
int aux_mix_item(uint8_t group, uint8_t code, int bus_id) {
  size_t size = 0;
  const uint8_t* e = bus_id >= 1 && bus_id <= 48 ? tlyImg_Rov3Element(group, code, -1, bus_id - 1, &size) : nullptr;
  return e && size >= 1 ? e[size - 1] : -1;
}

// The current pair of an AUX bus from its status entry, kNoPair when unknown.
uint16_t aux_bus_pair(int bus_id) {
  int bank = 0, bus = 0;
  if (!Utility_GetBankBusRov3_Aux(bus_id, &bank, &bus)) return kNoPair;
  static constexpr uint8_t kPath[1] = {0x30};
  size_t size = 0;
  const uint8_t* e = tlyImg_Vur2Element(kPath, 1, bus, &size);
  if (!e || size < 4) return kNoPair;
  return pnu_x_xpt_DecodeEntry(e + size - 2).pair;
}

}  // namespace

// ---- delegation buses ---------------------------------------------------------------------------
AuxDelegBus auxRow_DelegBus(int row, int button) {
  AuxDelegBus d{auxRow_DelegEntry(row, button), 0, kNone, kNone};
  if (d.entry < 0) return d;
  d.bus_id = d.entry & 0x7FFF;
  if (!(d.entry & 0x8000)) {
    d.block = bus_block(d.bus_id);
    d.table_shift = table_shift(d.block);
  }
  return d;
}

uint16_t auxRow_ButtonPair(int aux_row, int deleg, int block, int index) {
  const uint16_t inh = static_cast<uint16_t>(Inhibit_GetAuxBusModuleStatus(aux_row, deleg, index));
  return static_cast<uint16_t>(inh | assign(table_of(block), index));
}

int auxRow_DelegEntry(int row, int button) {
  if (row < 0 || row > 1 || button < 0 || button >= kDelegButtons) return -1;
  return tlyStup_Word(0x9003, static_cast<size_t>(row * kDelegButtons + button), 0x8000);
}

// ---- AUX mix ----------------------------------------------------------------------------------
int AuxMixGetPairAuxBus(int bus_id) { return bus_id + 1; }

int AuxCutMixModeSelect(int bus_id) { return aux_mix_item(0x80, 0x9E, bus_id); }

bool IsAuxMixActive(int bus_id) {
  const int second = AuxMixGetPairAuxBus(bus_id);
  return aux_mix_item(0x80, 0x9E, second) == 1 && aux_mix_item(0xA1, 0x9E, second) == 1 &&
         aux_mix_item(0x80, 0x96, second) == 0;
}

bool devTly_AuxMix_Xpt_ligntingLed2(int bus_id, uint16_t pair, int* colour, int* level) {
  if (!AuxMixBusCheck(bus_id) || !IsAuxMixActive(bus_id)) return false;
  // The whole pair id counts (pairs 256 apart are different sources).
  const uint16_t partner = aux_bus_pair(AuxMixGetPairAuxBus(bus_id));
  if (partner == kNoPair || partner == 0 || (pair & 0x3FFF) != partner) return false;
  *level = PMP_LAMP_BLINK;
  *colour = PMP_COL_AMBER;
  return true;
}

int devTly_pnu_x_AuxMix_AuxXpt_ligntingLed(int bus_id, uint16_t pair, int* level, int* colour, int which) {
  if (!devTly_AuxMix_Xpt_ligntingLed2(bus_id, pair, colour, level)) return 0;
  if (which == kRowB) *colour = PMP_COL_GREEN;
  return 1;
}

// ---- rows -------------------------------------------------------------------------------------
void aux_bus_xpt_inhibit(int which, int aux_row, uint8_t* status) {
  const int count = bus_count(aux_row);
  if (count == 0xFF) return;
  for (int i = 0; i < count; ++i) auxRow_Unlit(auxRow_Button(status, which, i));
  auxRow_Unlit(auxRow_Led(status, which));
}

void pnu_x_aux_xptTallyBus(const AuxBusRow& r, uint8_t* status) {
  const int count = bus_count(r.aux_row);
  const int table = table_of(r.block);
  if (r.block == kNone || count == 0xFF || table < 0) return;
  int s = 0;
  bool second_page = true;
  if (r.shift_on) {
    s = count;
  } else if (r.shift_mode == 2) {
    second_page = page_of(table, count, r.pair) == 1;
    s = second_page ? count : 0;
  }
  for (int i = 0; i < count; ++i) button_lamp(r, auxRow_Button(status, r.which, i), s + i, r.which);
  LgDevLedStatus_t* shift = auxRow_Led(status, r.which);
  switch (r.shift_mode) {
    case 0: button_lamp(r, shift, count, -1); break;
    case 1: r.shift_on ? auxRow_Lamp(shift, PMP_LAMP_ON_HIGH, r.colour) : auxRow_Unlit(shift); break;
    case 2: second_page ? auxRow_Lamp(shift, PMP_LAMP_ON_HIGH, r.colour) : auxRow_Unlit(shift); break;
    default: break;
  }
  side_flag(r, status, count);
}

void devTly_pnu_x_me_xpt_aux_bus_xpt_2NdOff(uint8_t* status, const AuxBusRow& r, bool page) {
  const int count = bus_count(r.aux_row);
  if (count == 0xFF) return;
  const bool has_block = r.block != kNone && table_of(r.block) >= 0;
  const int s = page && has_block ? (r.table_shift != 0 ? count : count + 1) : 0;
  for (int i = 0; i < count; ++i) {
    LgDevLedStatus_t* led = auxRow_Button(status, r.which, i);
    has_block ? button_lamp(r, led, s + i, kRowA) : auxRow_Unlit(led);
  }
  side_flag(r, status, count);
  LgDevLedStatus_t* shift = auxRow_Led(status, r.which);
  if (!has_block) return auxRow_Unlit(shift);
  if (r.which == kRowB) return auxRow_Lamp(shift, PMP_LAMP_ON_HIGH, r.colour);
  if (r.table_shift == kNone) return;
  if (r.table_shift != 0) return auxRow_Unlit(shift);
  button_lamp(r, shift, count, -1);
}

void devTly_pnu_x_me_xpt_aux_bus_xpt(NODE_BODY* node, uint8_t* status, int row) {
  const int r = auxRow_OfBlock(node_getLgBlockNum(node));
  if (r < 0 || !status || bus_count(r) == 0xFF || (row != 2 && row != 3)) return;
  const AuxRowPad pad = auxRow_Pad(r);
  const AuxRowSel sel = auxRow_Sel(r, false);
  const int which = row == 2 ? kRowA : kRowB;
  // A delegation button of 255 (or beyond the 128 entries) names no bus.
  const AuxDelegBus a = auxRow_DelegBus(r, sel.a);
  if (a.entry < 0) {
    Set_pnlOp_AuxModuleXptSel(r, 0);
    return aux_bus_xpt_inhibit(which, r, status);
  }
  const int a_nf = near_far(a.bus_id);
  AuxXptInfo info = aux_xpt_info_get(a.bus_id, pad.key_mode_a, a_nf);
  Set_pnlOp_AuxModuleXptSel(r, info.button == kNone ? 0 : info.button);
  key_filter(pad.key_mode_a, &info);
  AuxBusRow br{r, which, info.pair, 0, a.table_shift, info.tally ? PMP_COL_RED : PMP_COL_AMBER, false,
               a.bus_id, a.block, a_nf, info.key_flag, sel.a};
  if (!pad.second_deleg) {
    if (which == kRowA) {
      const bool page = pnu_x_me_xpt_PushShiftCheck(node, 2);
      if (page) br.pair = kNoPair;
      return devTly_pnu_x_me_xpt_aux_bus_xpt_2NdOff(status, br, page);
    }
    br.near_far = 0;
    return devTly_pnu_x_me_xpt_aux_bus_xpt_2NdOff(status, br, true);
  }
  if (which == kRowA) {
    if (a.block == kNone) return aux_bus_xpt_inhibit(kRowA, r, status);
    if (a.table_shift == kNone) return;
    br.shift_mode = reduced_shift(a.table_shift, pad.key_mode_a, a_nf);
    br.shift_on = pnu_x_me_xpt_PushShiftCheck(node, 2);
    return pnu_x_aux_xptTallyBus(br, status);
  }
  const AuxDelegBus b = auxRow_DelegBus(r, sel.b);
  if (b.entry < 0 || (b.entry & 0x8000) || b.block == kNone) return aux_bus_xpt_inhibit(kRowB, r, status);
  const int b_nf = near_far(b.bus_id);
  AuxXptInfo binfo = aux_xpt_info_get(b.bus_id, pad.key_mode_b, b_nf);
  key_filter(pad.key_mode_b, &binfo);
  const int tsm = b.table_shift == kNone ? 0 : b.table_shift;
  const AuxBusRow bb{r,        kRowB,   binfo.pair, reduced_shift(tsm, pad.key_mode_b, b_nf),
                     tsm,      binfo.tally ? PMP_COL_RED : PMP_COL_GREEN,
                     pnu_x_me_xpt_PushShiftCheck(node, 3),
                     b.bus_id, b.block, b_nf,       binfo.key_flag,
                     sel.b};
  pnu_x_aux_xptTallyBus(bb, status);
}

void devTly_pnu_x_me_xpt_aux_key_xpt_common(NODE_BODY* node, uint8_t* status, int which, int head, int router) {
  const int r = auxRow_OfBlock(node_getLgBlockNum(node));
  if (r < 0 || !status || (head != 2 && head != 3)) return;
  const AuxRowPad pad = auxRow_Pad(r);
  const AuxRowSel sel = auxRow_Sel(r, router != 0);
  int count = 0xFF, deleg = 0;
  auxRow_Counts(r, router != 0, &count, &deleg);
  if (count == 0xFF) return;
  const int shift_mode = router ? RouterDelegShiftMode(r) : tlyStup_Byte(0x9004, static_cast<size_t>(r), 0);
  const bool own_b = which == 1 && pad.second_deleg;
  const int button = own_b ? sel.b : sel.a;
  // Router destinations have no on-air state: router rows use 2 / 4 only.
  bool tally = false;
  if (!router) {
    const int entry = auxRow_DelegEntry(r, button);
    if (entry >= 0 && !(entry & 0x8000)) tally = aux_xpt_info_get(entry, 0, 0).tally != 0;
  }
  const int colour = tally ? PMP_COL_RED : own_b ? PMP_COL_GREEN : PMP_COL_AMBER;
  LgDevLedStatus_t* head_led = auxRow_Led(status, head);
  int s = 0, lit = button;
  if (which == 1 && !pad.second_deleg) {  // KEY2 continues KEY1
    auxRow_Lamp(head_led, PMP_LAMP_ON_HIGH, PMP_COL_AMBER);
    s = deleg;
  } else if (pad.second_deleg) {
    const bool shifted = pnu_x_me_xpt_PushShiftCheck(node, which) || (shift_mode == 2 && button != kNone && button >= deleg);
    shifted ? auxRow_Lamp(head_led, PMP_LAMP_ON_HIGH, colour) : auxRow_Unlit(head_led);
    s = shifted ? deleg : 0;
  } else {
    auxRow_Unlit(head_led);
    if (pnu_x_me_xpt_PushShiftCheck(node, 0)) s = deleg, lit = -1;
  }
  for (int i = s; i < s + deleg; ++i) {
    LgDevLedStatus_t* led = auxRow_Button(status, head, i - s);
    // Delegation entries end at 127.
    const bool disabled = i >= kDelegButtons || (router ? RouterGetSetupDelegToDest_Inhibit(r, i) != 0
                                                        : (auxRow_DelegEntry(r, i) & 0x8000) != 0);
    if (!disabled && i == lit)
      auxRow_Lamp(led, PMP_LAMP_ON_HIGH, colour);
    else
      auxRow_Unlit(led);
  }
}

// ---- entry points -----------------------------------------------------------------------------
namespace {
void bus_entry(NODE_BODY* node, uint8_t* status, int row) {
  const int r = auxRow_OfBlock(node_getLgBlockNum(node));
  if (r < 0) return;
  if (auxRow_Pad(r).router) return devTly_pnu_x_me_xpt_rtr_bus_xpt(node, status);
  devTly_pnu_x_me_xpt_aux_bus_xpt(node, status, row);
}
void key_entry(NODE_BODY* node, uint8_t* status, int which) {
  const int r = auxRow_OfBlock(node_getLgBlockNum(node));
  if (r < 0) return;
  devTly_pnu_x_me_xpt_aux_key_xpt_common(node, status, which, 2 + which, auxRow_Pad(r).router ? 1 : 0);
}
}  // namespace

void devTly_pnu_x_me_xpt_aux_abus(NODE_BODY* node, uint8_t* status) { bus_entry(node, status, 2); }
void devTly_pnu_x_me_xpt_aux_bbus(NODE_BODY* node, uint8_t* status) { bus_entry(node, status, 3); }
void devTly_pnu_x_me_xpt_aux_key1(NODE_BODY* node, uint8_t* status) { key_entry(node, status, 0); }
void devTly_pnu_x_me_xpt_aux_key2(NODE_BODY* node, uint8_t* status) { key_entry(node, status, 1); }
