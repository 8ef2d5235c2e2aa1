#include "pnu_x_xpt_tly/tly_menode.h"

#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "node/node_handlers.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/aux_disp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr int kColumns = lgarea::XPT_CHR_N;
constexpr size_t kText = 100;
constexpr int kAuxBlock0 = 142, kAuxBlock1 = 143;
constexpr int kDisplayPages = 6;
constexpr int kNoRow = 255;
constexpr int kKeyBusUtilPerBank = 36, kKeyAuxButtons = 36;
constexpr int kXptEntries = 300;  // entries of a crosspoint table
constexpr int kUtilBusFirst = 217, kUtilBusLast = 226;
// Pad record bytes.
constexpr int kPadDisplayPage = 2, kPadFreeBus1 = 17, kPadKey1Deleg = 21, kPadKey2Deleg = 22;
// Row codes 0..3 (key 1, key 2, A, B) -> LED row of the status area.
constexpr int kLedRowOf[4] = {2, 3, 0, 1};

enum : int { ROW_KEY1 = 0, ROW_KEY2 = 1, ROW_A = 2, ROW_B = 3, ROW_MACRO = 16 };

bool source_item(int item) {
  return (item >= 1 && item <= 15) || item == 18 || item == 19 || (item >= 30 && item <= 37);
}
bool util_item(int item) { return item >= 20 && item <= 29; }
bool util_bus(int bus_id) { return bus_id >= kUtilBusFirst && bus_id <= kUtilBusLast; }

// One display line: the row it shows, its item and text attribute, and
// whether it names the key half of each pair.
struct MeLine {
  int row_code;  // 0..3, 16..19 (macro labels), 255 none
  uint8_t attr;
  uint8_t vk;
  int item;  // display-item code
};
int row_of(int row_code) {
  if (row_code >= 0 && row_code <= 3) return row_code;
  if (row_code >= ROW_MACRO && row_code <= ROW_MACRO + 3) return row_code - ROW_MACRO;
  return -1;
}

// What one pass reads once.
struct MeNode {
  NODE_BODY* node;
  uint8_t* area;
  const LgBlockConvData* c;
  int block;
  int setup_me;
  int row_code;  // setup row of the ME's crosspoint table
  int count;
  int shift_mode;
  bool dual_line1;   // a dual-ME block on its second line
  bool func_buttons; // the row's last three buttons are function buttons
  int meaux_bus;     // bus id of the ME-AUX delegation, -1 none
  int meaux_block;   // its crosspoint block, -1 none
  int name_mode;
};

// Pair of column `button` on page 0/1 of the ME's row table, with the
// crosspoint's module-inhibit bit.
uint16_t column_pair(const MeNode& n, int button, int page) {
  uint16_t pair = pnu_x_me_xpt_ButtonPair(n.c->me, n.c->effMe, button, page);
  int xpt = 0, table = 0;
  if (pair != 0xFFFF && DevNum_to_XptNum(button, n.c->me, n.row_code, page, &xpt, &table))
    pair = static_cast<uint16_t>(pair | Inhibit_GetXptModuleStatus(n.c->effMe, xpt));
  return pair;
}

// Pair of entry `index` of the ME-AUX table: the ME's own row table for a
// bus-status block, with the ME-AUX inhibit bit of the entry; else the
// table of the bus's block.
uint16_t meaux_pair(const MeNode& n, int index) {
  if (n.meaux_block < 0 || index < 0 || index >= kXptEntries) return 0xFFFF;
  const bool own = pnu_x_MeAux_BlockKind(n.meaux_block) >= 0;
  uint16_t pair = pnlStup_GetXptAssign(pnlStup_GetXptTableAssign(pnu_x_MeAux_AuxtoMeBlock(n.meaux_block, n.c->effMe)),
                                       index + 1);
  if (own && Inhibit_GetMeAuxStatus(n.c->me, n.meaux_bus, index) != 0) pair = static_cast<uint16_t>(pair | 0x8000);
  return pair;
}

void copy_text(char* out, const char* text) { snprintf(out, kText, "%s", text); }

void util_label(const MeLine& l, int button, char* out, uint8_t* mode, const MeNode& n) {
  // Labels show while the row is on its first page and the block not on its second line.
  const int show = !(l.item & kDispItemShift) && !n.dual_line1;
  pnu_x_devTly_ME_XPT_GetKeyBusUtilName(show, button, l.attr, out);
  *mode = 0;
}

// The key-bus destination label of the setup ME's key-AUX destination `index`.
void key_aux_label(const MeNode& n, const MeLine& l, int index, char* out, uint8_t* mode) {
  if (n.dual_line1 || index < 0 || index >= kKeyAuxButtons) return;
  const int code = tlyStup_Word(0x9090, static_cast<size_t>(n.setup_me * kKeyAuxButtons + index), 0xFFFF);
  char label[24] = {};
  if (pnu_x_KeyBusDestNameDspForm(code, l.attr, label)) copy_text(out, label);
  *mode = 0;
}

void shft(const MeLine& l, const MeNode& n, char* out, uint8_t* mode) {
  const bool hi = (l.item & kDispItemShift) || n.dual_line1;
  set_key_bus_name_disp_split_lower(hi ? kAttrHighlight : kAttrPlain, "SHFT", out);
  *mode = 0;
}

// The text of a source-type line for crosspoint `button` on the line's page.
void source_text(const MeNode& n, const MeLine& l, int button, char* out, uint8_t* mode) {
  const int page = (l.item & kDispItemShift) || n.dual_line1 ? 1 : 0;
  const int item = l.item & 0x3F;
  if (l.item & kDispItemMacro) {
    const int row = row_of(l.row_code);
    if (row >= 0)
      pnu_x_me_xpt_Macro(n.node, n.area, button, kLedRowOf[row], item, n.meaux_bus, page, l.vk, l.attr, mode, out);
    return;
  }
  if (source_item(item)) {
    pnu_x_PairNoToLcdNameDspForm(0, l.attr, 0, column_pair(n, button, page), l.vk, out);
    return;
  }
  if (item != 39 || n.meaux_bus < 0) return;
  if (util_bus(n.meaux_bus)) {
    util_label(l, button + (n.meaux_bus - kUtilBusFirst) * kKeyBusUtilPerBank, out, mode, n);
    return;
  }
  // The shifted page starts after the SHIFT crosspoint in shift mode 0.
  const int offset = page ? (n.shift_mode == 0 ? n.count + 1 : n.count) : 0;
  pnu_x_PairNoToLcdNameDspForm(0, l.attr, 0, meaux_pair(n, offset + button), MeAux_VK_StatusGet(n.setup_me) == 1,
                               out);
}

// Source column i.
void column_text(const MeNode& n, const MeLine& l, int i, char* out, uint8_t* mode) {
  // Only the ME-AUX bus's line (item 39) needs the ME-AUX delegation: the
  // ME's own sources are named without one.
  if (row_of(l.row_code) < 0) return;
  const int item = l.item & 0x3F;
  if (item == 38) {
    if (n.func_buttons && i >= n.count - 3) {
      static constexpr const char* kFunc[3] = {"XPT|HOLD", "SHFT|ALL", "DELG|SHFT"};
      const int f = PnlBuf.row[n.c->effMe].funcPos[i - (n.count - 3)];
      if (f >= 0 && f <= 2) copy_text(out, kFunc[f]);
      *mode = 0;
      return;
    }
    const bool shifted = pnu_x_me_xpt_PushShiftCheck(n.node, ROW_KEY1);
    const int offset = shifted ? (n.func_buttons ? n.count - 3 : n.count) : 0;
    return key_aux_label(n, l, offset + i, out, mode);
  }
  if (util_item(item) && !(l.item & kDispItemMacro))
    return util_label(l, i + (item - 20) * kKeyBusUtilPerBank, out, mode, n);
  source_text(n, l, i, out, mode);
}

// The SHIFT column (count).
void shift_column_text(const MeNode& n, const MeLine& l, char* out, uint8_t* mode) {
  const int item = l.item & 0x3F;
  const bool macro = (l.item & kDispItemMacro) != 0;
  const bool util39 = item == 39 && util_bus(n.meaux_bus);
  if (item == 38 || util_item(item) || util39) {
    if (macro) return;
    if (item == 38) return key_aux_label(n, l, n.count, out, mode);
    const int bank = util39 ? n.meaux_bus - kUtilBusFirst : item - 20;
    return util_label(l, n.count + bank * kKeyBusUtilPerBank, out, mode, n);
  }
  if (n.shift_mode == 1 || n.shift_mode == 2) return shft(l, n, out, mode);
  if ((source_item(item) || (item == 39 && n.meaux_bus >= 0)) && row_of(l.row_code) >= 0)
    source_text(n, l, n.count, out, mode);
}

// The side-flag column (count + 1).
void side_flag_text(const MeNode& n, const MeLine& l, bool side_flag, char* out, uint8_t* mode) {
  const int item = l.item & 0x3F;
  if (item == 1 || item == 2 || item == 18 || item == 19) {
    const int deleg = Pnlmain_GetKeyAUXDeleg(n.setup_me);
    if (side_flag && (deleg < 0 || deleg == 255)) copy_text(out, "SIDEFLAG");
    return;
  }
  if (item == 39 && util_bus(n.meaux_bus))
    return util_label(l, n.count + 1 + (n.meaux_bus - kUtilBusFirst) * kKeyBusUtilPerBank, out, mode, n);
  if (item == 38) return key_aux_label(n, l, n.count + 1, out, mode);
  if (util_item(item)) util_label(l, n.count + 1 + (item - 20) * kKeyBusUtilPerBank, out, mode, n);
}

// ---- line setup ----
struct Lines {
  MeLine l[2];
  int two_line;
};

bool shows(const Lines& s, int row) {
  for (int i = 0; i < 1 + s.two_line; ++i)
    if (row_of(s.l[i].row_code) == row) return true;
  return false;
}

void only_line(Lines& s, int row_code, uint8_t attr, uint8_t vk) {
  s.l[0] = {row_code, attr, vk, 0};
  s.l[1] = {kNoRow, kAttrPlain, 0, 0};
  s.two_line = 0;
}

// Marks the lines that show the key 2 row (attribute 0x81 where asked);
// true when one does.
bool mark_key2(Lines& s, bool mark, bool highlight_exact) {
  bool any = false;
  for (int i = 0; i < 1 + s.two_line; ++i) {
    if (row_of(s.l[i].row_code) != ROW_KEY2) continue;
    any = true;
    if (mark) s.l[i].vk = 1;
    if (highlight_exact && s.l[i].row_code == ROW_KEY2) s.l[i].attr = kAttrHighlight;
  }
  return any;
}

bool key_fill(int deleg) { return deleg >= 0 && deleg <= 7; }
bool key_source(int deleg) { return deleg >= 25 && deleg <= 32; }

// The key view of the key rows: which line names the key half.
void key_view(const MeNode& n, const InitStsXpt_t* pad, Lines& s) {
  if (pnlStup_KeyRowMode_AUX_CHK(n.setup_me)) {
    const int deleg = Pnlmain_GetKeyAUXDeleg(n.setup_me);
    const bool vk = MeAux_VK_StatusGet(n.setup_me) == 1;
    if (deleg == 109 && vk) {
      if (!mark_key2(s, true, false)) only_line(s, ROW_KEY2, kAttrPlain, 1);
    } else if (key_source(deleg)) {
      if (vk) {
        if (!mark_key2(s, true, true)) only_line(s, ROW_KEY2, kAttrHighlight, 1);
      } else {
        bool any = false;
        for (int i = 0; i < 1 + s.two_line; ++i)
          if (row_of(s.l[i].row_code) == ROW_KEY2) s.l[i].attr = kAttrHighlight, any = true;
        if (!any) only_line(s, ROW_KEY2, kAttrHighlight, 0);
      }
    }
    return;
  }
  const int d1 = pad ? pad->b[kPadKey1Deleg] : 0, d2 = pad ? pad->b[kPadKey2Deleg] : 0;
  uint8_t rows[2] = {static_cast<uint8_t>(s.l[0].row_code), static_cast<uint8_t>(s.l[1].row_code)};
  uint8_t vk[2] = {s.l[0].vk, s.l[1].vk};
  uint8_t attrs[2] = {s.l[0].attr, s.l[1].attr};
  if (key_fill(d1) && key_source(d2)) {
    s.l[0] = {ROW_KEY2, kAttrHighlight, 1, 0};
    s.l[1] = {ROW_KEY1, kAttrPlain, 0, 0};
    s.two_line = 1;
    return;
  }
  int row = -1;
  if (key_source(d1)) row = ROW_KEY1;
  else if (key_source(d2)) row = ROW_KEY2;
  if (row < 0) return;
  if (!s.two_line) rows[1] = kNoRow;
  DispVKSet(row, row + ROW_MACRO, rows, vk, attrs, &s.two_line, 0);
  for (int i = 0; i < 2; ++i) s.l[i] = {rows[i], attrs[i], vk[i], 0};
}

// Places the key view of `row` on the lines (DispVKSet).
void place_vk(Lines& s, int row, int highlight) {
  uint8_t rows[2] = {static_cast<uint8_t>(s.l[0].row_code), static_cast<uint8_t>(s.two_line ? s.l[1].row_code : kNoRow)};
  uint8_t vk[2] = {s.l[0].vk, s.l[1].vk};
  uint8_t attrs[2] = {s.l[0].attr, s.l[1].attr};
  DispVKSet(row, row + ROW_MACRO, rows, vk, attrs, &s.two_line, highlight);
  for (int i = 0; i < 2; ++i) s.l[i] = {rows[i], attrs[i], vk[i], 0};
}

bool prepare(NODE_BODY* node, uint8_t* area, MeNode* n, const InitStsXpt_t** pad) {
  const int block = node_getLgBlockNum(node);
  const LgBlockConvData* c = block <= 172 ? Lgblock_GetLgblockConvData(block) : nullptr;
  if (!c || !area || c->me == 255 || !pnu_x_xpt_MeEnabled(c->me)) return false;
  const int row_code = Pnlmain_ConvMeToBlockId(c->effMe);
  if (row_code < 0 || row_code == 255) return false;
  *n = {};
  n->node = node;
  n->area = area;
  n->c = c;
  n->block = block;
  n->setup_me = pnu_x_xpt_SetupMe(c);
  n->row_code = row_code;
  n->count = Xpt_MeRowButtonCount(c->effMe);
  n->shift_mode = SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(row_code), c->effMe);
  n->dual_line1 = c->dualMe == 1 && L().pnu_x_DualMeAssignMeCheckLine && L().pnu_x_DualMeAssignMeCheckLine(c->line) == 1;
  n->func_buttons = c->effMe < 12 && PnlBuf.row[c->effMe].funcPos[0] != 255;
  const auto meaux = Xpt_Links().pnu_x_MeAuxMetoBlockGet;
  n->meaux_bus = meaux ? meaux(block) : -1;
  n->meaux_block = n->meaux_bus >= 0 ? pnu_x_xpt_BusId_to_BlockId(n->meaux_bus) : -1;
  n->name_mode = tlyStup_Byte(0x9006, 0, 0);
  *pad = getXptFlexPadData(c);
  // A shift mode above 2 or a count without room for its columns is no
  // row this tally can draw.
  return n->shift_mode >= 0 && n->shift_mode <= 2 && n->count > 0;
}

void send_indicator(const MeNode& n, int col, int level, int colour) {
  LgDevLedStatus_t v{};
  v.lamp = static_cast<uint8_t>(level);
  v.color = static_cast<uint8_t>(colour);
  auto* led = reinterpret_cast<LgDevLedStatus_t*>(n.area + lgarea::XPT_LED + col * LG_REC_LED);
  pnu_x_me_xpt_indicator(n.setup_me, led, &v);
}

void draw(const MeNode& n, int col, const Lines& s, char text[2][kText], uint8_t modes[2]) {
  auto* disp = reinterpret_cast<LgDevCharDispStatus_t*>(n.area + lgarea::XPT_CHR + col * LG_REC_CHR);
  pnu_x_me_xpt_CharDisp(disp, s.two_line, modes, text[0], text[1]);
}

// The lines of the current display page; in shift mode 2 the first
// shifted row that no line shows takes line 1.  False without a page.
bool display_lines(const MeNode& n, const InitStsXpt_t* pad, Lines& s) {
  const int page = pad ? pad->b[kPadDisplayPage] : 0;
  // Six display pages per setup ME: another byte has no setup to read.
  if (page >= kDisplayPages || n.setup_me < 0 || n.setup_me > 11) return false;
  const size_t at = static_cast<size_t>(n.setup_me * kDisplayPages + page);
  auto attr_of = [&](int line) {
    return tlyStup_Byte(0x90A6, at * 2 + static_cast<size_t>(line), 0) == 1 ? kAttrGray : kAttrPlain;
  };
  s = Lines{};
  s.l[0] = {tlyStup_Byte(0x9095, at * 2, kNoRow), attr_of(0), 0, 0};
  s.l[1] = {kNoRow, kAttrPlain, 0, 0};
  if (tlyStup_Byte(0x9094, at, 0) == 1) {
    s.l[1] = {tlyStup_Byte(0x9095, at * 2 + 1, kNoRow), attr_of(1), 0, 0};
    s.two_line = 1;
  }
  if (n.shift_mode == 2) {
    for (int row = ROW_KEY1; row <= ROW_B; ++row) {
      if (shows(s, row) || !pnu_x_me_xpt_PushShiftCheck(n.node, row)) continue;
      only_line(s, row, kAttrPlain, 0);
      break;
    }
  }
  return true;
}

void normal_mode(const MeNode& n, const InitStsXpt_t* pad) {
  Lines s{};
  if (!display_lines(n, pad, s)) return;
  if (!(L().IsDualBus && L().IsDualBus(n.block))) key_view(n, pad, s);
  const int d1 = pad ? pad->b[kPadKey1Deleg] : 0, d2 = pad ? pad->b[kPadKey2Deleg] : 0;
  for (MeLine& l : s.l) {
    const int row = row_of(l.row_code);
    if (row >= 0) l.item = getDispItem(n.node, row, d1, d2) | (l.row_code >= ROW_MACRO ? kDispItemMacro : 0);
  }
  const int ind_page = pnu_x_me_xpt_PushShiftCheck(n.node, ROW_A) || n.dual_line1 ? 1 : 0;
  const int columns = n.count < kColumns ? n.count : kColumns;
  for (int i = 0; i < columns; ++i) {
    int level = 0, colour = 0;
    pnu_x_XPT_Indicator(column_pair(n, i, ind_page), 0, &level, &colour);
    send_indicator(n, i, level, colour);
    char text[2][kText] = {" ", " "};
    uint8_t modes[2] = {static_cast<uint8_t>(n.name_mode), static_cast<uint8_t>(n.name_mode)};
    for (int k = 0; k < 2; ++k) column_text(n, s.l[k], i, text[k], &modes[k]);
    draw(n, i, s, text, modes);
  }
  // SHIFT and side-flag columns, where the block has room for them.
  if (n.count < kColumns) {
    char text[2][kText] = {" ", " "};
    uint8_t modes[2] = {static_cast<uint8_t>(n.name_mode), static_cast<uint8_t>(n.name_mode)};
    for (int k = 0; k < 2; ++k) shift_column_text(n, s.l[k], text[k], &modes[k]);
    draw(n, n.count, s, text, modes);
    int level = 1, colour = 0;
    if (n.shift_mode == 0) pnu_x_XPT_Indicator(column_pair(n, n.count, ind_page), 0, &level, &colour);
    send_indicator(n, n.count, level, colour);
  }
  if (n.count + 1 < kColumns) {
    const bool side_flag = pnlStup_GetSidFlgBtnAsn(n.setup_me) == 1;
    char text[2][kText] = {" ", " "};
    uint8_t modes[2] = {static_cast<uint8_t>(n.name_mode), static_cast<uint8_t>(n.name_mode)};
    for (int k = 0; k < 2; ++k) side_flag_text(n, s.l[k], side_flag, text[k], &modes[k]);
    draw(n, n.count + 1, s, text, modes);
    if (side_flag) send_indicator(n, n.count + 1, 1, 0);
  }
}

// ---- free-bus mode ----
// What a line reads in free-bus mode: its row's free-bus record, that
// record's crosspoint table and the line's page offset.
struct FreeLine {
  const BusFreeData_t* d = nullptr;
  int code = -1;    // the row's free-bus code
  int table = -1;
  int offset = 0;
};

FreeLine free_line(const MeNode& n, const InitStsXpt_t* pad, const MeLine& l) {
  FreeLine f;
  const int row = row_of(l.row_code);
  if (row < 0 || !pad) return f;
  f.code = pad->b[kPadFreeBus1 + row];
  f.d = GetBusFreeData(f.code);
  if (!f.d) return f;
  f.table = FreeBusRow_XptTable(f.d, n.c->effMe);
  if (l.item & kDispItemShift) f.offset = n.shift_mode == 0 ? n.count + 1 : n.count;
  return f;
}

// Entry `index` of a free line's table with its module-inhibit bit.
uint16_t free_pair(const MeNode& n, const FreeLine& f, int index) {
  if (f.table < 0 || index < 0 || index >= kXptEntries) return 0xFFFF;
  uint16_t pair = pnlStup_GetXptAssign(f.table, index + 1);
  if (Inhibit_GetXptModuleStatus(n.c->effMe, index) != 0) pair = static_cast<uint16_t>(pair | 0x8000);
  return pair;
}

bool key_util_record(const FreeLine& f) { return f.d && f.code >= 13 && f.code <= 22; }
bool ab_record(const FreeLine& f) { return f.d && (f.code == 23 || f.code == 24 || (f.code >= 33 && f.code <= 36)); }

void free_column_text(const MeNode& n, const MeLine& l, const FreeLine& f, int i, char* out, uint8_t* mode) {
  const int row = row_of(l.row_code);
  if (row < 0) return;
  const int item = l.item & 0x3F;
  if (l.item & kDispItemMacro) {
    const int bus_id = item == 39 && f.d ? f.d->b[FBB_BUS_ID] : -1;
    pnu_x_me_xpt_Macro(n.node, n.area, i, kLedRowOf[row], item, bus_id, f.offset ? 1 : 0, l.vk, l.attr, mode, out);
    return;
  }
  if (source_item(item) || item == 39) {
    pnu_x_PairNoToLcdNameDspForm(0, l.attr, 0, free_pair(n, f, f.offset + i), l.vk, out);
    return;
  }
  if (util_item(item)) util_label(l, i + (item - 20) * kKeyBusUtilPerBank, out, mode, n);
}

// The indicator of column `index`, which follows the A row: its source
// items read the ME's row table, its AUX-type bus the table of its record,
// its label items none.
void free_indicator(const MeNode& n, int a_item, const FreeLine& a, int index, int page) {
  int level = 0, colour = 0;
  const int item = a_item & 0x3F;
  if (source_item(item))
    pnu_x_XPT_Indicator(column_pair(n, index, page), 0, &level, &colour);
  else if (item != 0 && item != 38 && !util_item(item))
    pnu_x_XPT_Indicator(free_pair(n, a, (page ? (n.shift_mode == 0 ? n.count + 1 : n.count) : 0) + index), 0, &level,
                        &colour);
  send_indicator(n, index, level, colour);
}

void free_mode(const MeNode& n, const InitStsXpt_t* pad) {
  if (!pad) return;
  Lines s{};
  if (!display_lines(n, pad, s)) return;
  // The key view: a key fill on the key-1 row and a key source on the
  // key-2 row show both, the key-2 row first.
  const int c1 = pad->b[kPadFreeBus1], c2 = pad->b[kPadFreeBus1 + 1];
  if (key_fill(c1) && key_source(c2)) {
    s.l[0] = {ROW_KEY2, kAttrHighlight, static_cast<uint8_t>(FreeBus_MeAux_VK_StatusGet(n.c->effMe, ROW_KEY2) == 1), 0};
    s.l[1] = {ROW_KEY1, kAttrPlain, 0, 0};
    s.two_line = 1;
  } else if (key_source(c1) || key_source(c2)) {
    place_vk(s, key_source(c1) ? ROW_KEY1 : ROW_KEY2, 1);
  } else {
    for (int row = ROW_KEY1; row <= ROW_B; ++row)
      if (FreeBus_MeAux_VK_StatusGet(n.c->effMe, row) == 1) {
        place_vk(s, row, 0);
        break;
      }
  }
  FreeLine f[2];
  for (int k = 0; k < 2; ++k) {
    MeLine& l = s.l[k];
    const int row = row_of(l.row_code);
    if (row < 0) continue;
    l.item = getDispItem_FreeMode(n.node, row, pad->b) | (l.row_code >= ROW_MACRO ? kDispItemMacro : 0);
    f[k] = free_line(n, pad, l);
  }
  MeLine a_line{ROW_A, kAttrPlain, 0, 0};
  a_line.item = getDispItem_FreeMode(n.node, ROW_A, pad->b);
  const FreeLine a = free_line(n, pad, a_line);
  const int ind_page = (a_line.item & kDispItemShift) ? 1 : 0;
  const int columns = n.count < kColumns ? n.count : kColumns;
  for (int i = 0; i < columns; ++i) {
    free_indicator(n, a_line.item, a, i, ind_page);
    char text[2][kText] = {" ", " "};
    uint8_t modes[2] = {static_cast<uint8_t>(n.name_mode), static_cast<uint8_t>(n.name_mode)};
    for (int k = 0; k < 2; ++k) free_column_text(n, s.l[k], f[k], i, text[k], &modes[k]);
    draw(n, i, s, text, modes);
  }
  // The SHIFT column: "SHFT" (or a key-bus utility label) in shift modes 1
  // and 2 with its indicator dark; in mode 0 only the crosspoint's indicator.
  if (n.count < kColumns) {
    if (n.shift_mode == 0) {
      free_indicator(n, a_line.item, a, n.count, ind_page);
    } else {
      char text[2][kText] = {" ", " "};
      uint8_t modes[2] = {static_cast<uint8_t>(n.name_mode), static_cast<uint8_t>(n.name_mode)};
      for (int k = 0; k < 2; ++k) {
        const int item = s.l[k].item & 0x3F;
        if (key_util_record(f[k]) && util_item(item))
          util_label(s.l[k], n.count + (item - 20) * kKeyBusUtilPerBank, text[k], &modes[k], n);
        else if (f[k].d)
          shft(s.l[k], n, text[k], &modes[k]);
      }
      draw(n, n.count, s, text, modes);
      send_indicator(n, n.count, 0, 0);
    }
  }
  // The side-flag column, when the side-flag button is enabled.
  if (n.count + 1 < kColumns && pnlStup_GetSidFlgBtnAsn(n.setup_me) == 1) {
    char text[2][kText] = {" ", " "};
    uint8_t modes[2] = {static_cast<uint8_t>(n.name_mode), static_cast<uint8_t>(n.name_mode)};
    for (int k = 0; k < 2; ++k) {
      const int item = s.l[k].item & 0x3F;
      if (key_util_record(f[k]) && util_item(item))
        util_label(s.l[k], n.count + 1 + (item - 20) * kKeyBusUtilPerBank, text[k], &modes[k], n);
      else if (ab_record(f[k]))
        copy_text(text[k], "SIDEFLAG");
    }
    draw(n, n.count + 1, s, text, modes);
    const int a_item = a_line.item & 0x3F;
    const bool a_indicator = source_item(a_item) || (a_item != 0 && a_item != 38 && !util_item(a_item));
    send_indicator(n, n.count + 1, a_indicator ? 1 : 0, 0);
  }
}

// ---- macro labels ----
// Switcher ME bus of the source items 1..13 and 30..37; -1 none.
int item_bus(int item) {
  static constexpr int8_t kBus[14] = {-1, 0, 1, 7, 13, 9, 11, 16, 22, 18, 20, 15, 2, 5};
  if (item >= 0 && item <= 13) return kBus[item];
  if (item == 18) return 0;
  if (item == 19) return 1;
  if (item >= 30 && item <= 37) return kMeKeySourceBus[item - 30];
  return -1;
}

// The AUX-type bus ids of ME keys: {first id, ME, macro bus codes of the group of eight}.
struct KeyBusGroup {
  int first, me;
  bool high;  // keys 5..8
};
constexpr KeyBusGroup kKeyBusGroups[] = {{99, 0, false},  {107, 3, false}, {128, 1, false}, {136, 2, false},
                                         {176, 4, false}, {197, 5, false}, {144, 0, true},  {152, 1, true},
                                         {160, 2, true},  {168, 3, true},  {184, 4, true},  {205, 5, true}};
constexpr int kLowCodes[8] = {2, 6, 3, 7, 4, 8, 5, 9}, kHighCodes[8] = {16, 20, 17, 21, 18, 22, 19, 23};

int macro_bus_of(int bus) {
  return L().MeXptSspBusToMacroBus ? L().MeXptSspBusToMacroBus(bus) : MeXptSspBusToMacroBus_Default(bus);
}

// The register attached to an ME bus button; -1 none.
int me_register(uint32_t word, int pair, int pair2, int me, int main_sub, int half, int macro_bus, int list_head) {
  const int fast = L().MacroAttach_GetFastIndex ? L().MacroAttach_GetFastIndex(word, 0xFFFF) : 0xFFFF;
  const int reg = L().MacroAttachMeXptButtonMacroModeGet
                      ? L().MacroAttachMeXptButtonMacroModeGet(pair, pair2, word, me, main_sub, half, 1, macro_bus,
                                                                fast, list_head)
                      : 255;
  if (reg == 255 || reg < 0) return -1;
  const int status = L().MacroEventRunSts ? L().MacroEventRunSts(reg, 1) : 0;
  return status == 255 ? -1 : reg;
}

}  // namespace

bool pnu_x_me_xpt_Macro(NODE_BODY* node, uint8_t* area, int column, int led_row, int item, int aux_bus, int shifted,
                        int key_half, int attr, uint8_t* mode, char* out) {
  const int block = node_getLgBlockNum(node);
  const LgBlockConvData* c = block <= 172 ? Lgblock_GetLgblockConvData(block) : nullptr;
  if (!c || !area || !mode || !out || led_row < 0 || led_row > 3 || column < 0 || column >= lgarea::XPT_ROW_N)
    return false;
  int macro_bus = -1, dme_row = -1;
  const int bus = item_bus(item);
  if (bus >= 0) macro_bus = macro_bus_of(bus);
  else if (item == 16 || item == 17) macro_bus = 0;
  else if (item == 14 || item == 15) dme_row = item == 14 ? kDmeUtilRow1 : kDmeUtilRow2;
  else if (item != 0 && item != 39) {
    *mode = 0;
    return false;
  }
  const auto* led = reinterpret_cast<const LgDevLedStatus_t*>(area + lgarea::XPT_SHIFT +
                                                              static_cast<size_t>(4 + 80 * led_row + column) * LG_REC_LED);
  const LgDevEntry_t* dev = devTly_LgDevOf(&led->addr);
  const int list_head = L().MacroAttach_GetLgDevList ? L().MacroAttach_GetLgDevList(static_cast<int>(c->block)) : 0xFFFF;
  if (!dev || list_head == 0xFFFF) return false;
  *mode = 0;
  uint32_t word = 0;
  memcpy(&word, dev, sizeof word);
  int reg = -1;
  if (item == 39) {
    if (util_bus(aux_bus)) return false;
    const uint16_t pair = pnu_x_me_xpt_ButtonPair(c->me, c->effMe, column, shifted);
    for (const KeyBusGroup& g : kKeyBusGroups) {
      if (aux_bus < g.first || aux_bus >= g.first + 8) continue;
      const int code = (g.high ? kHighCodes : kLowCodes)[aux_bus - g.first];
      reg = me_register(word, pair, pair, g.me, c->mainSub, key_half, code, list_head);
      macro_bus = code;
    }
    if (macro_bus < 0) reg = devTlyAuxXptBtnStatus(pair, &led->addr, 1, aux_bus, list_head, key_half, 0);
  } else if (dme_row >= 0) {
    const uint16_t pair = pnu_x_me_xpt_ButtonPair(c->me, c->effMe, column, shifted);
    reg = devTlyAuxXptBtnStatus(pair, &led->addr, 1, dme_row, list_head, key_half, 0);
  } else if (macro_bus >= 0 && macro_bus != 255) {
    const uint16_t pair = pnu_x_me_xpt_ButtonPair(c->me, c->effMe, column, shifted);
    const int pair2 = c->mainSub == 2 ? pair : 0xFFFF;
    reg = me_register(word, pair, pair2, c->me, c->mainSub, key_half, macro_bus, list_head);
  }
  if (reg < 0 || reg == 255) return false;
  char label[kNameOutSize] = {};
  if (!pnu_x_PairNoToLcdNameDspForm(1, attr, reg, 0, 0, label)) return false;
  copy_text(out, label);
  return true;
}

void devTly_pnu_x_me_xpt_me(NODE_BODY* node, uint8_t* area, int) {
  const int block = node_getLgBlockNum(node);
  if (block > 172) return;
  if (block == kAuxBlock0 || block == kAuxBlock1) return devTly_pnu_x_me_xpt_aux(node, area);
  MeNode n{};
  const InitStsXpt_t* pad = nullptr;
  if (!prepare(node, area, &n, &pad)) return;
  if (pnlStup_KeyRowMode_FreeMode_CHK(n.setup_me))
    free_mode(n, pad);
  else
    normal_mode(n, pad);
}

void devTly_MeNode_Install() { node_bindTally(NH_devTly_pnu_x_me_xpt_me, devTly_pnu_x_me_xpt_me); }
