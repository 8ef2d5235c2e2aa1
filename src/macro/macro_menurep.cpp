// Attachment reports to the menu.  The button code of an attachment comes
// from the device table of its block: the first row naming the
// attachment's device gives the initial code, and the row's code function,
// when it has one, refines it from the event's data cells.
#include "macro/macro_menurep.h"

#include <cstring>

#include "common/flog.h"
#include "lgblock/pnlbuf.h"
#include "macro/macro_attach.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro_fmt/macro_cell.h"
#include "pnlmain/pnlmain_send.h"
#include "lgblock/lgblock_slots.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_access.h"
#include "setup/setup_item_access.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_links.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"
#include "slots/pnlcmd_slots.h"

namespace {

constexpr uint32_t kDash = kMacroMenuCodeNone;
constexpr int kAttachCellsMax = kMacroAttachCells;

// The shift line starts past every panel line, so that the first line
// composed with a crosspoint row gives the menu its shift position.
constexpr int kNoShiftLine = 255;
int g_shift_pos = 0;
int g_shift_line = kNoShiftLine;
uint16_t MacroAttachMenuIf_XptDevTbl[kMacroMenuXptMes][kMacroMenuXptPositions];
uint16_t MacroAttachMenuIf_AuxXptDevTbl[kMacroMenuAuxRows][kMacroMenuXptPositions];

// One row of a menu-side table for shift p (buttons on the page), the
// table's shift mode and the side-flag button.
void arrange(uint16_t* t, int p, bool shift_on, bool side) {
  const int c = p - 1;
  auto set = [t](int k, int v) {
    if (k >= 0 && k < kMacroMenuXptPositions) t[k] = v < 0 ? kMacroMenuXptNone : uint16_t(v);
  };
  if (!shift_on && !side) {
    for (int k = 0; k < c; ++k) set(k, k);
    for (int k = c; k < 2 * c; ++k) set(k, k + 1);
    set(115, c);
    set(119, 2 * c + 1);
  } else if (!shift_on) {
    for (int k = 0; k < c; ++k) set(k, k);
    set(c + 1, -1);
    for (int k = c + 2; k < 2 * p; ++k) set(k, k - 1);
    set(115, c);
    set(119, 2 * p - 1);
  } else if (!side) {
    for (int k = 0; k < 2 * p; ++k) set(k, k);
    set(115, -1);
    set(119, -1);
  } else {
    for (int k = 0; k < c; ++k) set(k, k);
    set(c, -1);
    set(c + 1, -1);
    for (int k = c + 2; k < 2 * p; ++k) set(k, k - 2);
    set(115, -1);
    set(119, -1);
  }
  static constexpr int kTail[8] = {120, 121, 122, -1, 124, 125, 126, -1};
  for (int i = 0; i < 8; ++i) set(120 + i, kTail[i]);
}

// Fields of an attachment head and its first two data cells.
struct Attach {
  int block, type, number, event, first;
  const uint8_t* d0;  // data bytes of the first data cell (nullptr: none)
  const uint8_t* d1;  // of the second
};

const uint8_t* data_cell(const uint8_t* cells, int ncells, int index) {
  if (index < 0 || index >= ncells) return nullptr;
  const uint8_t* c = cells + size_t(index) * kMacroCellBytes;
  return c[0] == kMacroCellDataKind ? c + 4 : nullptr;
}

bool read_attach(const uint8_t* cells, int ncells, int at, Attach* a) {
  if (!cells || at < 0 || at >= ncells) return false;
  const uint8_t* h = cells + size_t(at) * kMacroCellBytes;
  if (h[0] != kMacroCellRecordedHead || h[4] >= kMacroAttachBlocks) return false;
  const int first = MacroCell_Get16(h + 10);
  *a = {h[4], h[5], MacroCell_Get16(h + 6), MacroCell_Get16(h + 8), first, nullptr, nullptr};
  a->d0 = data_cell(cells, ncells, first);
  if (a->d0) a->d1 = data_cell(cells, ncells, MacroCell_Get16(a->d0 - 4 + 2));
  return true;
}

// ---- ME halves (bits 24..31) by macro effect ---------------------------------------------------

constexpr int kMainEffects[6] = {0, 1, 2, 3, 8, 10};
constexpr int kSubEffects[6] = {4, 5, 6, 7, 9, 11};

int index_of(const int (&t)[6], int effect) {
  for (int i = 0; i < 6; ++i)
    if (t[i] == effect) return i;
  return -1;
}
bool is_sub(int effect) { return index_of(kSubEffects, effect) >= 0; }

// -1 when the effect has no code in that half.
int maif_trans_auto_cut_MeSet_Main(int effect) {
  const int i = index_of(kMainEffects, effect);
  return i < 0 ? -1 : i;
}
int maif_trans_auto_cut_MeSet_Sub(int effect) {
  const int i = index_of(kSubEffects, effect);
  return i < 0 ? -1 : 0x10 + i;
}
int maif_trans_auto_cut_MeSet_Both(int effect) {
  if (effect >= 112 && effect <= 117) return 0x20 + effect - 112;
  const int i = index_of(kMainEffects, effect);
  return i < 0 ? -1 : 0x20 + i;
}
int maif_trans_auto_cut_MeSet_Both_Only(int effect) { return effect >= 112 && effect <= 117 ? 0x20 + effect - 112 : -1; }

// Main, sub or both-only, whichever names the effect.
int half_any(int effect) {
  int h = maif_trans_auto_cut_MeSet_Main(effect);
  if (h < 0) h = maif_trans_auto_cut_MeSet_Sub(effect);
  if (h < 0) h = maif_trans_auto_cut_MeSet_Both_Only(effect);
  return h;
}

// The half of an AUTO / CUT key: a main effect followed by a sub effect
// in the next data cell works on both halves.
int half_auto_cut(const Attach& a) {
  const int e = a.d0[1];
  if (is_sub(e)) return maif_trans_auto_cut_MeSet_Sub(e);
  if (e >= 112 && e <= 117) return maif_trans_auto_cut_MeSet_Both_Only(e);
  if (maif_trans_auto_cut_MeSet_Main(e) < 0) return -1;
  if (a.d1 && is_sub(a.d1[1])) return maif_trans_auto_cut_MeSet_Both(e);
  return maif_trans_auto_cut_MeSet_Main(e);
}

uint32_t with_half(uint32_t code, int half) { return (code & 0x00FFFFFFu) | uint32_t(half) << 24; }

// ---- code functions ------------------------------------------------------------------------

using CodeFn = int (*)(const Attach& a, uint32_t* code);

int key_bits(const Attach& a, uint32_t* out) {
  if (a.d0[2] > 7) return 0;
  *out = uint32_t(a.d0[2] + 1) << 16;
  return 1;
}

// Key transition AUTO / CUT keys.
int maif_pnux_me_ktrans_auto_cut(const Attach& a, uint32_t* code) {
  uint32_t c = *code, key = 0;
  if (a.event == 5) c += 0x1F00;
  else if (a.event == 6) c += 0x2000;
  else return 0;
  if (!key_bits(a, &key)) return 0;
  const int h = half_auto_cut(a);
  if (h < 0) return 0;
  *code = with_half(c + key, h);
  return 1;
}

// Key type keys of the key faders (event 25).
int maif_trans_key_trans_type(const Attach& a, uint32_t* code) {
  static constexpr struct { int type, low; } kTypes[] = {{2, 0}, {4, 4}, {20, 6}, {32, 5}};
  if (a.event != 25 || a.d0[2] > 7) return 0;
  int low = -1;
  for (const auto& t : kTypes)
    if (t.type == a.d0[4]) low = t.low;
  const int h = half_any(a.d0[1]);
  if (low < 0 || h < 0) return 0;
  *code = with_half(uint32_t(a.d0[2] + 1) << 16 | uint32_t(low), h);
  return 1;
}

// Key fader AUTO / CUT (events 5 and 6): the main half only.
int maif_dsk_fader_auto_cut(const Attach& a, uint32_t* code) {
  if (a.event != 5 && a.event != 6) return 0;
  const int h = maif_trans_auto_cut_MeSet_Main(a.d0[1]);
  if (h < 0) return 0;
  uint32_t c = *code;
  if (a.d0[2] <= 7) c = (c & 0xFF00FFFFu) | uint32_t(a.d0[2] + 1) << 16;
  *code = with_half(c, h);
  return 1;
}

// Key fader levers (events 35 and 36).
int maif_dsk_fader(const Attach& a, uint32_t* code) {
  if (a.event != 35 && a.event != 36) return 0;
  const int h = half_any(a.d0[1]);
  if (h < 0) return 0;
  uint32_t c = *code, key = 0;
  if (key_bits(a, &key)) c += key;
  *code = with_half(c, h);
  return 1;
}

// Transition fader (events 35 and 36).
int maif_pnux_fader(const Attach& a, uint32_t* code) {
  if (a.event != 35 && a.event != 36) return 0;
  const int h = half_any(a.d0[1]);
  if (h < 0) return 0;
  *code = with_half(*code, h);
  return 1;
}

// Utility buttons (event 29): the button number counted from 0.
int maif_util_set_num(const Attach& a, uint32_t* code) {
  if (a.event != 29) return 0;
  *code = uint32_t(MacroParam_Get16(a.d0 + 2)) - 1u;
  return 1;
}

// Standard ME 0..5 of a macro effect id; -1 for another id.
int std_me(int effect) {
  if (effect >= 112 && effect <= 117) return effect - 112;
  int i = index_of(kMainEffects, effect);
  if (i < 0) i = index_of(kSubEffects, effect);
  return i;
}

// Main (0) or sub (1) half of the transition buttons of an effect: a sub
// effect works the sub bank unless the first line carrying its ME runs
// the line's main/sub mode 2.
int maif_get_main_sub(int effect) {
  if (!is_sub(effect)) return 0;
  const int me = std_me(effect);
  const int line = pnlStup_MeAssign_queryLine(me);
  if (line < 0) return 1;
  return pnlStup_GetMeAssignMainSub(me, line) == 2 ? 0 : 1;
}

int64_t device_tag(const Attach& a) { return int64_t(a.type) << 16 | a.number; }

// Transition AUTO / CUT keys: the key, the function assigned to the
// button (first eight functions 0x2000, next eight 0x1F00), the ME half.
int maif_pnux_trans_auto_cut(const Attach& a, uint32_t* code) {
  uint32_t key = 0;
  if (!key_bits(a, &key)) return 0;
  const int button = pnlStup_pnu_x_getTransButtonId3(device_tag(a));
  if (button < 0 || button > 15) return 0;
  const int effect = a.d0[1];
  const int me = std_me(effect);
  if (me < 0) return 0;
  const int fn = pnlStup_pnu_x_getTransBtnAssign3FuncId(me, maif_get_main_sub(effect), button);
  uint32_t c = *code + key;
  if (fn >= 0 && fn < 8) c += 0x2000;
  else if (fn >= 8 && fn <= 15) c += 0x1F00;
  else return 0;
  const int h = half_auto_cut(a);
  if (h < 0) return 0;
  *code = with_half(c, h);
  return 1;
}

// Transition type and pattern keys: the function the button is assigned
// gives bits 8..15; ME-wide functions 31..33 carry the ME number.
int maif_pnux_trans_type_free_assign(const Attach& a, uint32_t* code) {
  static constexpr struct { int fn, bits; } kFns[] = {
      {0, 0x01},  {1, 0x02},  {2, 0x03},  {3, 0x04},  {4, 0x05},  {5, 0x06},  {6, 0x08},  {7, 0x09},
      {8, 0x0A},  {9, 0x0B},  {11, 0x0C}, {12, 0x0D}, {13, 0x0E}, {14, 0x0F}, {15, 0x10}, {16, 0x11},
      {17, 0x12}, {18, 0x13}, {19, 0x14}, {20, 0x15}, {21, 0x16}, {22, 0x1B}, {23, 0x1C}, {24, 0x1D},
      {25, 0x1E}, {31, 0x17}, {32, 0x18}, {33, 0x19}, {36, 0x1A}, {45, 0x21}, {46, 0x22}, {47, 0x23},
      {48, 0x24}, {49, 0x25}, {50, 0x26}};
  constexpr int kFnSwapAt = 9698;
  const int button = pnlStup_pnu_x_getTransTypeButtonId(device_tag(a));
  if (button < 0 || button > 26) return 0;
  int me = -1;
  if (a.block >= 100 && a.block <= 115 && (a.block - 100) % 3 == 0) me = (a.block - 100) / 3;
  else if (a.block >= 144 && a.block <= 149) me = a.block - 144;
  if (me < 0) return 0;
  const int effect = a.d0[1];
  const int main_sub = a.number >= 14 && a.number <= 16 ? a.d0[8] : maif_get_main_sub(effect);
  const int fn = pnlStup_pnu_x_getTransTypeFuncId(me, main_sub, button);
  uint32_t c = *code;
  if (fn >= 31 && fn <= 33) {
    c = (c & 0x00FFFFFFu) | uint32_t(me) << 24;
  } else {
    const int h = half_any(effect);
    if (h < 0) return 0;
    c = with_half(c, h);
  }
  int bits = -1;
  const bool swap = SetupMasterEngBuf && SetupMasterEngBuf[kFnSwapAt] != 1;
  if (fn == 42) bits = swap ? 0x1F : 0x20;
  else if (fn == 43) bits = swap ? 0x20 : 0x1F;
  for (const auto& f : kFns)
    if (f.fn == fn) bits = f.bits;
  if (bits < 0) return 0;
  *code = (c & 0xFFFF00FFu) | uint32_t(bits) << 8;
  return 1;
}

// ---- crosspoint buttons --------------------------------------------------------------------

constexpr int kXptShiftModeAt = 9000;  // shift mode of table t at + t
constexpr int kAuxRow0 = PNLBUF_AUX_ROW0;
constexpr int kAuxMe = 129;  // ME code of the first AUX line

// The shift (source buttons on a page) of ME 0..5.
int me_shift(int me) { return Xpt_RowButtonCount(me); }

// The AUX rows' shift: that of the second AUX line when no line carries
// the first, else the first's; 255 when the row has no buttons.
int aux_shift() {
  const int row = pnlStup_MeAssign_queryLine(kAuxMe) < 0 ? kAuxRow0 + 1 : kAuxRow0;
  return PnlBuf.row[row].lastPos;
}
int aux_side() { return pnlStup_GetSidFlgBtnAsn(pnlStup_MeAssign_queryLine(kAuxMe) < 0 ? 13 : 12); }

int xpt_table(int row) {
  if (row < 0 || row >= kXptSetupRows) return 255;
  return pnlStup_GetXptTableAssign(row);
}

// The position on the menu's page of a crosspoint shown by the button
// with device number `device`: T maps menu positions to table indexes, the
// table gives each index its crosspoint.
// The B row of an AUX block is marked while the initial status gives
// that row's second delegation a button (entry 1 of the AUX crosspoint
// area for the first row, 5 for the second).
bool aux_second_assigned(int block) {
  const uint8_t* area = SetupInitStatus_GetAuxXpt();
  if (!area || (block != 142 && block != 143)) return false;
  // Read whole: "Panel Main" writes it on a destination press.
  return Setup_ByteLoad(&area[block == 142 ? 1 : 5]) != 255;
}

// `aux_block` is the AUX block (142, 143) whose row shows the button, 0
// for an ME crosspoint block.
int maif_pnux_xpt(int me, int xpt, int device, int tally, int table, const uint16_t* T, int shift, int aux_block,
                  uint32_t* code) {
  const int s = shift ? shift : g_shift_pos;
  const int d = device & 0xFF;
  const int high = (device >> 8) & 0xFF;
  const bool side = pnlStup_GetSidFlgBtnAsn(me) == 1;
  for (int i = 0; i < kMacroMenuXptPositions; ++i) {
    if (T[i] == kMacroMenuXptNone || T[i] >= kXptEntries) continue;
    if ((pnlStup_GetXptAssign(table, T[i] + 1) & 0x7FFF) != (xpt & 0x7FFF)) continue;
    const bool at_d = i == d, at_sd = i == s + d, at_sd2 = side && i == s + d + 2;
    const bool ok = at_d || (!side && at_sd) || at_sd2 || (side && at_sd && d > 118);
    if (!ok) continue;
    uint32_t add = tally ? 0x8000 : 0;
    if (d == 119) add += uint32_t(s) | (i == 119 ? 0x1000 : 0);
    else if (at_sd && !side && !at_d) add += uint32_t(T[i] - T[s]) | 0x1000;
    else if (at_sd2 && !at_d) add += uint32_t(T[i] - T[s + 2]) | 0x1000;
    else add += T[i];
    if (!aux_block) {
      if (high == 0) add += 0x800;
      else if (high == 1) add += 0x400;
      else if (high == 3) add += 0x4000;
    } else if (high == 1 && aux_second_assigned(aux_block)) {
      add += 0x4000;
    }
    *code += add;
    return 1;
  }
  return 0;
}

}  // namespace

int Macro_GetMacroEventParaBusType(int bus) {
  static constexpr struct { int lo, hi; } kClasses[] = {{0, 0},   {1, 48},  {49, 56}, {57, 58}, {59, 66},
                                                        {67, 74}, {75, 76}, {77, 84}, {85, 92}, {93, 96}};
  for (int c = 0; c < 10; ++c)
    if (bus >= kClasses[c].lo && bus <= kClasses[c].hi) return c;
  return -1;
}

int maif_aux_event_bus_to_blockid(int a) {
  switch (Macro_GetMacroEventParaBusType(a)) {
    case 0: return 4;
    case 1: return a + 4;
    case 2: return a + 20;
    case 3: return 77;
    case 4: return a + 19;
    case 5: return a + 11;
    case 6: return a + 31;
    case 7: return a + 1;
    case 8: return a - 7;
    case 9: return a > 94 ? a + 53 : a + 15;
    default: return -1;
  }
}

namespace {

constexpr int kMaxCellIndex = 8999;

int aux_event_code(const Attach& a, int e, const uint16_t* T, int shift, int aux_block, uint32_t* code) {
  const int bus = a.d0[1];
  if (bus > 96) return 0;
  const int row = maif_aux_event_bus_to_blockid(bus);
  if (row < 0) return 0;
  uint32_t c = uint32_t(bus + 13) << 16;
  if (!maif_pnux_xpt(e, MacroParam_Get16(a.d0 + 2), a.number, a.d0[4], xpt_table(row), T, shift, aux_block, &c))
    return 0;
  *code = c;
  return 1;
}

// Menu bus code of both halves of an ME.
int maif_me_xpt_set_me_both(int m) {
  if (m >= 0 && m <= 0x0C) return 0xE5 + m;
  if (m >= 0x100 && m <= 0x107) return 0x140 + m - 0x100;
  return m;
}

// ME crosspoint rows.
int maif_pnux_me_xpt(const Attach& a, uint32_t* code) {
  if (g_shift_pos == 0 || a.first > kMaxCellIndex) return 0;
  const int effect = a.d0[1];
  if (a.event == MCR_EV_KeyBusUtilityButton) {
    uint32_t base;
    if (maif_trans_auto_cut_MeSet_Main(effect) >= 0) base = 0xF90000;
    else if (is_sub(effect)) base = 0xFA0000;
    else if (effect >= 112 && effect <= 117) base = 0xFB0000;
    else return 0;
    *code = base + uint32_t(a.d0[3] - 1 + 36 * a.d0[2]);
    return 1;
  }
  if (a.event == MCR_EV_AuxXpt) {
    if (a.block < 99 || a.block > 114 || (a.block - 99) % 3 != 0) return 0;
    const int e = (a.block - 99) / 3;
    return aux_event_code(a, e, MacroAttachMenuIf_XptDevTbl[e], me_shift(e), 0, code);
  }
  if (a.event != MCR_EV_MEXpt) return 0;
  int r, e;
  if ((e = index_of(kMainEffects, effect)) >= 0) r = e;
  else if (effect >= 112 && effect <= 117) r = e = effect - 112;
  else if ((e = index_of(kSubEffects, effect)) >= 0) r = e + 6;
  else return 0;
  auto menu_bus = [](int macro_bus) {
    for (const auto& b : Macro_MeXptBusEnevtTbl)
      if (b.macro == macro_bus) return b.menu;
    return -1;
  };
  const int m = menu_bus(a.d0[2]);
  int hi;
  if (m < 0) {
    hi = 0xFFFF;
  } else if (maif_trans_auto_cut_MeSet_Main(effect) >= 0) {
    const int m2 = a.d1 && is_sub(a.d1[1]) ? menu_bus(a.d1[2]) : -1;
    hi = a.d1 && is_sub(a.d1[1]) ? (m2 < 0 ? 0xFFFF : maif_me_xpt_set_me_both(m2)) : m;
  } else if (is_sub(effect)) {
    hi = m <= 0x0C ? 0xD8 + m : m >= 0x100 && m <= 0x107 ? 0x138 + m - 0x100 : m;
  } else {
    hi = maif_me_xpt_set_me_both(m);
  }
  const int row_id = Pnlmain_ConvMeToBlockId(r);
  if (row_id < 0 || row_id == 255) return 0;
  uint32_t c = uint32_t(hi) << 16;
  if (!maif_pnux_xpt(e, MacroParam_Get16(a.d0 + 3), a.number, a.d0[5], xpt_table(row_id), MacroAttachMenuIf_XptDevTbl[r],
                     me_shift(e), 0, &c))
    return 0;
  *code = c;
  return 1;
}

// AUX crosspoint rows: AUX crosspoint events (ME crosspoints on the
// utility and key buses are named by per-ME setup tables that this panel
// does not keep: they are not reported).
int maif_pnux_aux_xpt(const Attach& a, uint32_t* code) {
  if (g_shift_pos == 0 || a.first > kMaxCellIndex || a.event != MCR_EV_AuxXpt) return 0;
  const int s = aux_shift();
  if (s == 0 || s == 255) return 0;
  const int bus = a.d0[1];
  if (bus > 96) return 0;
  const int row = maif_aux_event_bus_to_blockid(bus);
  if (row < 0 || row == 255) return 0;
  const int g = xpt_table(row);
  if (g < 0 || g >= kMacroMenuAuxRows) return 0;
  return aux_event_code(a, 0, MacroAttachMenuIf_AuxXptDevTbl[g], s, a.block, code);
}

// ---- device tables -------------------------------------------------------------------------

// Devices type.lo..type.hi; codes from `code` on in steps of `step` (a dash
// stays a dash).
struct DevRow {
  int type, lo, hi;
  uint32_t code;
  int step;
  CodeFn fn;
};
struct DevTable {
  const DevRow* rows;
  int count;
};
template <size_t N>
constexpr DevTable tbl(const DevRow (&r)[N]) {
  return {r, int(N)};
}

constexpr DevRow mac_menu_tbl[] = {
    {5, 0, 1, kDash, 0, nullptr}, {5, 256, 283, kDash, 0, nullptr}, {5, 288, 303, 0x0, 1, nullptr}};

// Transition type and pattern keys, their AUTO / CUT keys and the fader.
#define TA(n, c) {5, n, n, c, 0, maif_pnux_trans_type_free_assign}
#define AC(lo, hi, c) {5, lo, hi, c, 0, maif_pnux_trans_auto_cut}
constexpr DevRow mac_pnux_me_trans_tbl[] = {
    TA(0, 0xB),  TA(1, 0xC),  TA(2, 0xD),  TA(3, 0xE),  TA(4, 0xF),  TA(5, 0xA),  TA(6, 0x26),
    TA(7, 0x27), TA(8, 0x28), TA(9, 0x29), TA(10, 0x9), TA(11, 0x19), TA(12, 0x25), TA(13, 0x24),
    TA(14, 0x5), TA(15, 0x0), TA(16, 0x1), TA(17, 0x2), TA(18, 0x3), TA(19, 0x4), TA(32, 0x7),
    TA(33, 0x8), TA(48, 0x10), TA(49, 0x11), TA(50, 0x12),
    AC(64, 67, 0x8), AC(68, 71, 0x7), AC(72, 75, 0x8), AC(76, 79, 0x7),
    {2, 0, 0, 0x18, 0, maif_pnux_fader}};
constexpr DevRow mac_pnux_me_strans_tbl[] = {
    TA(15, 0x0), TA(16, 0x1), TA(19, 0x4), TA(14, 0x5), TA(32, 0x7), TA(53, 0x13), TA(54, 0x14),
    TA(49, 0x11), TA(50, 0x12), {5, 9, 13, 0x25, 0, maif_pnux_trans_type_free_assign}, TA(3, 0x25), TA(0, 0x25), TA(1, 0x25), TA(17, 0x25),
    TA(18, 0x25), TA(2, 0x25), TA(4, 0x25), TA(33, 0x25), TA(48, 0x25), TA(7, 0x25), TA(8, 0x25),
    AC(64, 67, 0x8), AC(68, 71, 0x7), AC(72, 75, 0x8), AC(76, 79, 0x7),
    {2, 0, 0, 0x18, 0, maif_pnux_fader}};
#undef TA
#undef AC

constexpr DevRow mac_pnux_tb_tbl[] = {
    {5, 0, 21, kDash, 0, nullptr},  {5, 260, 260, 0x7, 0, nullptr}, {5, 263, 263, 0x6, 0, nullptr},
    {5, 265, 265, 0x4, 0, nullptr}, {5, 267, 267, 0x5, 0, nullptr}, {5, 256, 274, kDash, 0, nullptr}};

constexpr DevRow mac_util_tbl[] = {{6, 256, 279, 0x0, 1, maif_util_set_num}};

constexpr DevRow mac_pnux_me_ktrans_tbl[] = {
    {5, 0, 7, 0x8, 0, maif_pnux_me_ktrans_auto_cut}, {5, 16, 23, 0x8, 0, maif_pnux_me_ktrans_auto_cut},
    {5, 8, 15, 0x7, 0, maif_pnux_me_ktrans_auto_cut}, {5, 24, 31, 0x7, 0, maif_pnux_me_ktrans_auto_cut}};

constexpr DevRow mac_pnux_key_fadedr_tbl[] = {
    {5, 256, 259, kDash, 0, nullptr},
    {5, 304, 307, kDash, 0, nullptr},
    {5, 16, 19, kDash, 0, nullptr},
    {5, 320, 321, kDash, 0, maif_trans_key_trans_type},
    {5, 325, 326, kDash, 0, maif_trans_key_trans_type},
    {5, 48, 48, 0x10008, 0, maif_dsk_fader_auto_cut},
    {5, 64, 64, 0x20008, 0, maif_dsk_fader_auto_cut},
    {5, 80, 80, 0x30008, 0, maif_dsk_fader_auto_cut},
    {5, 96, 96, 0x40008, 0, maif_dsk_fader_auto_cut},
    {5, 49, 49, 0x10007, 0, maif_dsk_fader_auto_cut},
    {5, 65, 65, 0x20007, 0, maif_dsk_fader_auto_cut},
    {5, 81, 81, 0x30007, 0, maif_dsk_fader_auto_cut},
    {5, 97, 97, 0x40007, 0, maif_dsk_fader_auto_cut},
    {2, 0, 1, 0x18, 0, maif_dsk_fader}};

// Crosspoint rows: every button, named by its crosspoint.
constexpr DevRow mac_pnux_me_xpt_tbl[] = {{-1, 0, 0xFFFF, kDash, 0, maif_pnux_me_xpt}};
constexpr DevRow mac_pnux_aux_xpt_tbl[] = {{-1, 0, 0xFFFF, kDash, 0, maif_pnux_aux_xpt}};

// `macro_attach_dev_to_cmd_tbl` by block; blocks without a table report nothing.
DevTable dev_table(int block) {
  if (block == 34) return tbl(mac_menu_tbl);
  if (block >= 99 && block <= 114 && (block - 99) % 3 == 0) return tbl(mac_pnux_me_xpt_tbl);
  if (block == 142 || block == 143) return tbl(mac_pnux_aux_xpt_tbl);
  if (block >= 100 && block <= 115 && (block - 100) % 3 == 0) return tbl(mac_pnux_me_trans_tbl);
  if (block == 121) return tbl(mac_pnux_tb_tbl);
  if (block == 122 || block == 123) return tbl(mac_util_tbl);
  if (block >= 144 && block <= 149) return tbl(mac_pnux_me_strans_tbl);
  if (block >= 156 && block <= 161) return tbl(mac_pnux_me_ktrans_tbl);
  if (block >= 168 && block <= 171) return tbl(mac_pnux_key_fadedr_tbl);
  return {nullptr, 0};
}

bool xpt_block(int block) {
  return (block >= 99 && block <= 114 && (block - 99) % 3 == 0) || block == 142 || block == 143;
}

void send(const uint8_t* report) { pnlMain_send_genMsg(kMacroAttachReportSubType, kMacroAttachReportBytes, report); }

void put_be16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

bool MacroAttachIf_MenuCode(const uint8_t* cells, int ncells, int at, uint32_t* code) {
  Attach a{};
  if (!read_attach(cells, ncells, at, &a)) return false;
  const DevTable t = dev_table(a.block);
  for (int i = 0; i < t.count; ++i) {
    const DevRow& r = t.rows[i];
    if (r.type != a.type || a.number < r.lo || a.number > r.hi) continue;
    uint32_t c = r.code == kDash ? kDash : r.code + uint32_t(r.step * (a.number - r.lo));
    uint32_t refined = c;
    if (r.fn && a.d0 && r.fn(a, &refined) == 1) c = refined;
    if (c == kDash) continue;
    *code = c;
    return true;
  }
  return false;
}

void MacroAttachIf_BuildReport(int notify, const uint8_t* h, int head, uint32_t code,
                               uint8_t out[kMacroAttachReportBytes]) {
  static constexpr struct { int mode, menu; } kModes[] = {
      {kMacroAttachPre, 0}, {kMacroAttachPost, 1}, {kMacroAttachOnly, 2}};
  memset(out, 0xFF, kMacroAttachReportBytes);
  out[0] = 0x02;
  out[1] = 0x80;
  const int block = h[4];
  out[2] = uint8_t(block);
  for (int i = 0; i < 4; ++i) out[3 + i] = uint8_t(code >> (8 * i));
  if (block >= 156 && block <= 167 && code >= 0x07000000u && code <= 0x08FFFFFFu) {
    out[3] = uint8_t(code & 0xF0);
    out[4] = uint8_t((code >> 8) | (code * 16 + 16));
  }
  out[7] = notify ? uint8_t(MacroCell_Get16(h + 12)) : 0;
  out[8] = 255;
  for (const auto& m : kModes)
    if (m.mode == h[14]) out[8] = uint8_t(m.menu);
  put_be16(out + 9, head + 1);
}

namespace {

// Report of a crosspoint button (the code of a pair or removal report
// is written with the reply code and the button code high byte first, as
// the menu reads them; the other reports are turned to that order by the
// message conversion).
void send_xpt_report(const uint8_t* h, int head, int notify, uint32_t code, int xpt, int pair) {
  uint8_t report[kMacroAttachReportBytes];
  MacroAttachIf_BuildReport(notify, h, head, code, report);
  put_be16(report + 11, xpt);
  put_be16(report + 13, pair);
  send(report);
}

// A crosspoint attachment of both halves holds, in its second cell, the
// crosspoint of the other half: the button found for the first half
// names the attachment only when the same button shows that crosspoint
// on the ME's sub row (on the page where the first was found), by the
// panel's own pair numbering of its buttons.
bool pair_matches(const Attach& a, int button, uint32_t code, int pair) {
  if (pair == 0xFFFF || a.event != MCR_EV_MEXpt || !a.d0) return true;
  const int me = std_me(a.d0[1]);
  if (me < 0) return false;
  const int shown = xpt_to_pair_id(button, me, me + 6, (code & 0x1000) ? 1 : 0);
  return shown >= 0 && (shown & 0x3FFF) == (pair & 0x3FFF);
}

void xpt_report(int notify, const uint8_t* h, int head, const Attach& a) {
  const bool aux_block = a.block == 142 || a.block == 143;
  const DevTable t = dev_table(a.block);
  const CodeFn fn = t.count > 0 ? t.rows[0].fn : nullptr;
  if (!fn) {
    if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", DBG_PFX "%s : return problem\n", "MacroAttachIf_SendCmdToMenu");
    return;
  }
  const uint8_t* d0 = a.d0;
  int xpt = 0xFFFF, pair = 0xFFFF, shift = 0;
  bool off_page = false;
  if (d0 && a.event == MCR_EV_MEXpt) {
    xpt = MacroParam_Get16(d0 + 3);
    if (a.d1) pair = MacroParam_Get16(a.d1 + 3);
    const int me = std_me(d0[1]);
    shift = me < 0 ? 0 : me_shift(me);
  } else if (d0 && a.event == MCR_EV_AuxXpt) {
    xpt = MacroParam_Get16(d0 + 2);
    if (a.d1) pair = MacroParam_Get16(a.d1 + 2);
    if (aux_block) {
      shift = aux_shift();
      if (shift == 255) off_page = true;
    } else {
      shift = me_shift((a.block - 99) / 3);
    }
  } else if (!aux_block) {
    shift = me_shift((a.block - 99) / 3);
  }
  if (!d0) return;
  const int visible = shift ? shift : g_shift_pos;
  const bool pair_mode = MacroXptAttachModeIsPair() != 0;
  if (!off_page && (a.number & 0xFF) < visible && (pair_mode || !notify)) {
    int sent = 0;
    uint32_t code = kDash;
    const int first = notify && pair_mode ? 0 : a.number & 0xFF;
    const int last = notify && pair_mode ? kMacroMenuXptPositions - 1 : a.number & 0xFF;
    for (int low = first; low <= last; ++low) {
      Attach copy = a;
      copy.number = (a.number & 0xFF00) | low;
      uint32_t c = kDash;
      if (fn(copy, &c) != 1) continue;
      code = c;
      if (int(c & 0x1FF) >= visible || !pair_matches(a, low, c, pair)) continue;
      uint8_t report[kMacroAttachReportBytes];
      MacroAttachIf_BuildReport(notify, h, head, c, report);
      report[0] = 0x80;
      report[1] = 0x02;
      for (int i = 0; i < 4; ++i) report[3 + i] = uint8_t(c >> (24 - 8 * i));
      put_be16(report + 11, xpt);
      put_be16(report + 13, pair);
      send(report);
      ++sent;
    }
    if (sent) return;
    code |= 0x1FF;
    if (code != kDash) send_xpt_report(h, head, notify, code, 0xFFFF, 0xFFFF);
    return;
  }
  uint32_t code = kDash;
  if (fn(a, &code) != 1 || code == kDash) return;
  send_xpt_report(h, head, notify, code, xpt, pair);
}

}  // namespace

void MacroAttachIf_SendCmdToMenuAt(int notify, const uint8_t* cells, int ncells, int at, int head) {
  Attach a{};
  if (!read_attach(cells, ncells, at, &a)) return;
  const uint8_t* h = cells + size_t(at) * kMacroCellBytes;
  if (xpt_block(a.block)) {
    xpt_report(notify, h, head, a);
    return;
  }
  uint32_t code = 0;
  if (!MacroAttachIf_MenuCode(cells, ncells, at, &code)) return;
  uint8_t report[kMacroAttachReportBytes];
  MacroAttachIf_BuildReport(notify, h, head, code, report);
  if (DbgEcho_On(ECHO_MCRO))
    flog2("mcro", DBG_PFX "%s2: %d %d %d %d %d %d %d %d\n", "MacroAttachIf_SendCmdToMenu", report[2], report[3],
          report[4], report[5], report[6], report[7], report[8], report[9] << 8 | report[10]);
  send(report);
}

void MacroAttachIf_SendCmdToMenu(int notify, const uint8_t* cells, int head) {
  MacroAttachIf_SendCmdToMenuAt(notify, cells, kAttachCellsMax, head, head);
}

void MacroAttachIf_SendCmd_BlockNum(int block) {
  if (block < 0 || block >= kMacroAttachBlocks) return;
  const uint8_t* cells = MacroAttach_Cells();
  if (!cells) return;
  int head = MacroAttach_GetLgDevList(block);
  for (int n = 0; n < kAttachCellsMax && head >= 0 && head < kAttachCellsMax; ++n) {
    const uint8_t* h = cells + size_t(head) * kMacroCellBytes;
    if (h[0] != kMacroCellRecordedHead) break;
    MacroAttachIf_SendCmdToMenu(1, cells, head);
    head = MacroCell_Get16(h + 2);
  }
}

void MacroAttachIf_SendCmdAll() {
  for (int b = 0; b < kMacroAttachBlocks; ++b) MacroAttachIf_SendCmd_BlockNum(b);
}

int MacroMenuIf_GetMeXptShiftPos() { return g_shift_pos; }
void MacroMenuIf_SetMeXptShiftPos(int v) { g_shift_pos = v & 0xFF; }
int MacroMenuIf_GetMeXptShiftLine() { return g_shift_line; }
void MacroMenuIf_SetMeXptShiftLine(int v) { g_shift_line = v & 0xFF; }

void MacroAttachMenuIf_MeXptDevInitSet() {
  for (auto& row : MacroAttachMenuIf_XptDevTbl)
    for (auto& e : row) e = kMacroMenuXptNone;
}
void MacroAttachMenuIf_AuxXptDevInitSet() {
  for (auto& row : MacroAttachMenuIf_AuxXptDevTbl)
    for (auto& e : row) e = kMacroMenuXptNone;
}

// Each ME's row pages with its own crosspoint shift (the menu's shift
// position when the ME has none); the AUX rows with the AUX shift.
void MacroAttachMenuIf_XptDevSet() {
  MacroAttachMenuIf_MeXptDevInitSet();
  MacroAttachMenuIf_AuxXptDevInitSet();
  if (g_shift_pos == 0) return;
  // Rows 0..5 the main halves, 6..11 the sub halves: the ME ids whose
  // crosspoint rows are 0, 1, 2, 3, 122, 153 and 118..121, 123, 154.
  for (int me = 0; me < kMacroMenuXptMes; ++me) {
    const int own = me_shift(me % 6);
    const int p = own ? own + 1 : g_shift_pos;
    const int row = Pnlmain_ConvMeToBlockId(me);
    const int table = row >= 0 && row < 255 ? xpt_table(row) : 255;
    const bool shift_on = table < 255 && SetupMasterEngBuf_GetXptShiftMode(table, me) != 0;
    const bool side = pnlStup_GetSidFlgBtnAsn(me) == 1;
    arrange(MacroAttachMenuIf_XptDevTbl[me], p, shift_on, side);
  }
  const int aux = aux_shift();
  if (aux == 255) return;
  const int p = aux ? aux + 1 : g_shift_pos;
  const bool side = aux_side() == 1;
  for (int t = 0; t < kMacroMenuAuxRows; ++t) {
    uint16_t* T = MacroAttachMenuIf_AuxXptDevTbl[t];
    const bool shift_on = SetupMasterEngBuf && SetupMasterEngBuf[kXptShiftModeAt + t] != 0;
    arrange(T, p, shift_on, side);
    for (int k = 120; k < kMacroMenuXptPositions; ++k) T[k] = uint16_t(k);
  }
}

const uint16_t* MacroAttachMenuIf_XptDevRow(int me) {
  return me >= 0 && me < kMacroMenuXptMes ? MacroAttachMenuIf_XptDevTbl[me] : nullptr;
}
const uint16_t* MacroAttachMenuIf_AuxXptDevRow(int t) {
  return t >= 0 && t < kMacroMenuAuxRows ? MacroAttachMenuIf_AuxXptDevTbl[t] : nullptr;
}

void MacroMenuRep_InstallHooks() {
  LgNeighbours& n = LgBlock_Neighbours();
  n.MacroMenuIf_GetMeXptShiftPos = MacroMenuIf_GetMeXptShiftPos;
  n.MacroMenuIf_GetMeXptShiftLine = MacroMenuIf_GetMeXptShiftLine;
  n.MacroMenuIf_SetMeXptShiftLine = MacroMenuIf_SetMeXptShiftLine;
  n.MacroMenuIf_SetMeXptShiftPos = MacroMenuIf_SetMeXptShiftPos;
  n.pnlbuf_init[PBI_MacroAttachMenuIf_MeXptDevInitSet] = MacroAttachMenuIf_MeXptDevInitSet;
  n.pnlbuf_init[PBI_MacroAttachMenuIf_AuxXptDevInitSet] = MacroAttachMenuIf_AuxXptDevInitSet;
  n.pnlbuf_init2[PBI2_MacroAttachMenuIf_XptDevSet] = MacroAttachMenuIf_XptDevSet;
  MacroAttach_Links().MacroAttachIf_SendCmdToMenu = MacroAttachIf_SendCmdToMenuAt;
  PnlCmd_Links().MacroAttachIf_SendCmdAll = MacroAttachIf_SendCmdAll;
  PnlCmd_Links().MacroAttachIf_SendCmd_BlockNum = MacroAttachIf_SendCmd_BlockNum;
  SetupLinks_Get().MacroAttachIf_SendCmdAll = MacroAttachIf_SendCmdAll;
}

void MacroMenuRep_ResetForTest() {
  MacroAttachMenuIf_MeXptDevInitSet();
  MacroAttachMenuIf_AuxXptDevInitSet();
  g_shift_pos = 0;
  g_shift_line = kNoShiftLine;
}
