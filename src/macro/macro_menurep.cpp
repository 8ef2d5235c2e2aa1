// Attachment reports to the menu.  The button code of an attachment comes
// from the device table of its block: the first row naming the
// attachment's device gives the initial code, and the row's code function,
// when it has one, refines it from the event's data cells.
#include "macro/macro_menurep.h"

#include <cstring>

#include "macro/macro_attach.h"
#include "macro_fmt/macro_cell.h"
#include "pnlmain/pnlmain_send.h"
#include "lgblock/lgblock_slots.h"
#include "pnu_x_xpt/xpt_num.h"
#include "setup/setup_links.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"
#include "slots/pnlcmd_slots.h"

namespace {

constexpr uint32_t kDash = kMacroMenuCodeNone;
constexpr int kAttachCellsMax = kMacroAttachCells;

int g_shift_pos = 0;
int g_shift_line = 0;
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
  int block, type, number, event;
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
  *a = {h[4], h[5], MacroCell_Get16(h + 6), MacroCell_Get16(h + 8), nullptr, nullptr};
  const int first = MacroCell_Get16(h + 10);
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
int half_main(int effect) {
  const int i = index_of(kMainEffects, effect);
  return i < 0 ? -1 : i;
}
int half_sub(int effect) {
  const int i = index_of(kSubEffects, effect);
  return i < 0 ? -1 : 0x10 + i;
}
int half_both(int effect) {
  if (effect >= 112 && effect <= 117) return 0x20 + effect - 112;
  const int i = index_of(kMainEffects, effect);
  return i < 0 ? -1 : 0x20 + i;
}
int half_both_only(int effect) { return effect >= 112 && effect <= 117 ? 0x20 + effect - 112 : -1; }

// Main, sub or both-only, whichever names the effect.
int half_any(int effect) {
  int h = half_main(effect);
  if (h < 0) h = half_sub(effect);
  if (h < 0) h = half_both_only(effect);
  return h;
}

// The half of an AUTO / CUT key: a main effect followed by a sub effect
// in the next data cell works on both halves.
int half_auto_cut(const Attach& a) {
  const int e = a.d0[1];
  if (is_sub(e)) return half_sub(e);
  if (e >= 112 && e <= 117) return half_both_only(e);
  if (half_main(e) < 0) return -1;
  if (a.d1 && is_sub(a.d1[1])) return half_both(e);
  return half_main(e);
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
  const int h = half_main(a.d0[1]);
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
// The type keys refine their code from the panel setup's button
// assignment; until that is known here they report their initial code.
#define TA(n, c) {5, n, n, c, 0, nullptr}
#define AC(lo, hi, c) {5, lo, hi, c, 0, nullptr}
constexpr DevRow mac_pnux_me_trans_tbl[] = {
    TA(0, 0xB),  TA(1, 0xC),  TA(2, 0xD),  TA(3, 0xE),  TA(4, 0xF),  TA(5, 0xA),  TA(6, 0x26),
    TA(7, 0x27), TA(8, 0x28), TA(9, 0x29), TA(10, 0x9), TA(11, 0x19), TA(12, 0x25), TA(13, 0x24),
    TA(14, 0x5), TA(15, 0x0), TA(16, 0x1), TA(17, 0x2), TA(18, 0x3), TA(19, 0x4), TA(32, 0x7),
    TA(33, 0x8), TA(48, 0x10), TA(49, 0x11), TA(50, 0x12),
    AC(64, 67, 0x8), AC(68, 71, 0x7), AC(72, 75, 0x8), AC(76, 79, 0x7),
    {2, 0, 0, 0x18, 0, maif_pnux_fader}};
constexpr DevRow mac_pnux_me_strans_tbl[] = {
    TA(15, 0x0), TA(16, 0x1), TA(19, 0x4), TA(14, 0x5), TA(32, 0x7), TA(53, 0x13), TA(54, 0x14),
    TA(49, 0x11), TA(50, 0x12), AC(9, 13, 0x25), TA(3, 0x25), TA(0, 0x25), TA(1, 0x25), TA(17, 0x25),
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

// `macro_attach_dev_to_cmd_tbl` by block; blocks without a table report nothing.
DevTable dev_table(int block) {
  if (block == 34) return tbl(mac_menu_tbl);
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

void MacroAttachIf_SendCmdToMenuAt(int notify, const uint8_t* cells, int ncells, int at, int head) {
  Attach a{};
  if (!read_attach(cells, ncells, at, &a)) return;
  // Crosspoint buttons are named by the menu's own crosspoint pages, which
  // are not kept by this engine: they are not reported.
  if (xpt_block(a.block)) return;
  uint32_t code = 0;
  if (!MacroAttachIf_MenuCode(cells, ncells, at, &code)) return;
  uint8_t report[kMacroAttachReportBytes];
  MacroAttachIf_BuildReport(notify, cells + size_t(at) * kMacroCellBytes, head, code, report);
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

// The rows follow the menu's shift position: the panel's own per-ME
// shift is not kept in the work buffer, so each ME pages as the menu
// does.  The AUX rows page with an AUX shift that is not kept either:
// they stay without buttons.
void MacroAttachMenuIf_XptDevSet() {
  MacroAttachMenuIf_MeXptDevInitSet();
  MacroAttachMenuIf_AuxXptDevInitSet();
  const int p = g_shift_pos;
  if (p == 0) return;
  // Effect MEs of the 12 rows: main halves, then sub halves.
  static constexpr int kEffect[kMacroMenuXptMes] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
  for (int me = 0; me < kMacroMenuXptMes; ++me) {
    const int row = Pnlmain_ConvMeToBlockId(kEffect[me]);
    const int table = row >= 0 && row < 255 ? pnlStup_GetXptTableAssign(row) : 255;
    const bool shift_on = table < 255 && SetupMasterEngBuf_GetXptShiftMode(table, me) != 0;
    const bool side = pnlStup_GetSidFlgBtnAsn(me) == 1;
    arrange(MacroAttachMenuIf_XptDevTbl[me], p, shift_on, side);
  }
}

const uint16_t* MacroAttachMenuIf_XptDevRow(int me) {
  return me >= 0 && me < kMacroMenuXptMes ? MacroAttachMenuIf_XptDevTbl[me] : nullptr;
}
const uint16_t* MacroAttachMenuIf_AuxXptDevRow(int t) {
  return t >= 0 && t < kMacroMenuAuxRows ? MacroAttachMenuIf_AuxXptDevTbl[t] : nullptr;
}

void MacroMenuRep_InstallHooks() {
  SetupLinks_Get().MacroAttachMenuIf_XptDevSet = MacroAttachMenuIf_XptDevSet;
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
  g_shift_line = 0;
}
