#include "pnu_x_xpt_tly/aux_disp.h"

#include <cstring>

#include "lgblock/lgblock_status.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "pnu_x_xpt_tly/aux_names.h"
#include "pnu_x_xpt_tly/aux_row.h"
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/rtr_tly.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr int kColumns = lgarea::XPT_CHR_N;  // displays and indicators per block
constexpr int kNone = 255;
constexpr int kDisplaySets = 6;
constexpr int kRouterPositions = 64, kSourceKeys = 128, kSourceTables = 5;
constexpr uint16_t kNoPair = 0xFFFF, kNoNamePair = 301;
constexpr size_t kText = 100;
constexpr int kPadDisplaySet = 2, kPadDestDisplay = 3;

enum RowKind : int { RK_KEY1, RK_KEY2, RK_A, RK_B };
// Display code classes (low six bits).
enum : int { DC_A_SRC = 1, DC_B_SRC = 2, DC_KEY1_CUR = 3, DC_KEY2_CUR = 4, DC_KEY1_DEST = 5, DC_KEY2_DEST = 6 };

// The row a display item shows and whether it shows macro labels.
struct ItemRow {
  int item, row;
  bool macro;
};
constexpr ItemRow kItemRows[] = {{0x00, RK_KEY1, false}, {0x20, RK_KEY1, false}, {0x01, RK_KEY2, false},
                                 {0x21, RK_KEY2, false}, {0x02, RK_A, false},    {0x03, RK_B, false},
                                 {0x10, RK_KEY1, true},  {0x11, RK_KEY2, true},  {0x12, RK_A, true},
                                 {0x13, RK_B, true}};
const ItemRow* item_row(int item) {
  for (const ItemRow& r : kItemRows)
    if (r.item == item) return &r;
  return nullptr;
}

// Everything a pass reads once.
struct Pass {
  NODE_BODY* node;
  uint8_t* status;
  int row;  // AUX row 0/1
  int set;  // crosspoint set 12/13
  int block;
  AuxRowPad pad;
  bool dest_display;
  int display_set;
  AuxRowSel sel;
  int bus_count, deleg_count;
  AuxDelegBus a, b;  // AUX mode: the A and B delegation buses
  int a_shift;       // shift mode of the A bus's table (router: of the A destination's source table)
  int name_mode;
  int list_head;
  int level;  // router reference level
};

struct Line {
  int item;
  uint8_t attr;
  int code;         // display code, 0 for a line that shows no row
  int count;        // columns of its row
  int offset;       // page offset
  int table_shift;  // 255 unknown
};

// Display code of a row's line (the ME rows' codes are other ones).
int aux_disp_item(const Pass& x, int kind, int item) {
  auto shifted = [&](int row) { return pnu_x_me_xpt_PushShiftCheck(x.node, row) ? kDispItemShift : 0; };
  const bool dest = x.dest_display, second = x.pad.second_deleg;
  switch (kind) {
    case RK_KEY1: return (dest && item != 0x20 ? DC_KEY1_DEST : DC_KEY1_CUR) | shifted(RK_KEY1);
    case RK_KEY2:
      // Without the second delegation the KEY2 row continues the KEY1 row.
      return (dest && item != 0x21 ? DC_KEY2_DEST : DC_KEY2_CUR) | (second ? shifted(RK_KEY2) : kDispItemShift);
    case RK_A: return DC_A_SRC | shifted(RK_A);
    case RK_B: return second ? DC_B_SRC | shifted(RK_B) : DC_B_SRC | kDispItemShift;
    default: return 0;
  }
}

int known(int mode) { return mode < 0 ? kNone : mode; }

// Shift mode of a row that no line shows, for the shift preview.
int preview_shift_mode(const Pass& x, int kind) {
  const bool deleg_row = kind == RK_KEY1 || kind == RK_KEY2;
  int mode = 0;
  if (!x.pad.router)
    mode = deleg_row ? tlyStup_Byte(0x9004, static_cast<size_t>(x.row), 0) : x.a_shift;
  else if (kind == RK_A)
    mode = x.a_shift;
  else
    mode = x.pad.second_deleg ? (deleg_row ? RouterDelegShiftMode(x.row) : x.a_shift) : 2;
  // A row without a table has nothing to preview.
  return mode == kNone || mode < 0 ? 0 : mode;
}

// The A or B bus of a bus line (AUX mode) and its delegation button.
bool line_bus(const Pass& x, int k, AuxDelegBus* bus, int* deleg, int* key_mode) {
  const bool own_b = k == DC_B_SRC && x.pad.second_deleg;
  *bus = own_b ? x.b : x.a;
  *deleg = own_b ? x.sel.b : x.sel.a;
  *key_mode = own_b ? x.pad.key_mode_b : x.pad.key_mode_a;
  return bus->entry >= 0 && bus->block != kNone;
}

// The destination delegation button of a bus line (router mode).
int line_destination(const Pass& x, int k) { return k == DC_B_SRC && x.pad.second_deleg ? x.sel.b : x.sel.a; }

Line make_line(const Pass& x, int item, uint8_t attr) {
  Line l{item, attr, 0, x.deleg_count, 0, kNone};
  const ItemRow* r = item_row(item);
  if (!r) return l;
  l.code = aux_disp_item(x, r->row, item) | (r->macro ? kDispItemMacro : 0);
  const int k = l.code & 0x3F;
  const bool bus_line = k == DC_A_SRC || k == DC_B_SRC;
  l.count = bus_line ? x.bus_count : x.deleg_count;
  if (l.code & kDispItemShift) {
    l.offset = l.count;
    if (k == DC_B_SRC && !x.pad.second_deleg && x.a_shift == 0) l.offset = l.count + 1;
  }
  if (bus_line && x.pad.router) {
    l.table_shift = known(RouterXptShiftMode(x.row, line_destination(x, k)));
  } else if (bus_line) {
    AuxDelegBus bus{};
    int deleg = 0, key_mode = 0;
    if (line_bus(x, k, &bus, &deleg, &key_mode)) l.table_shift = bus.table_shift;
  } else if (x.pad.router) {
    l.table_shift = known(RouterDelegShiftMode(x.row));
  }
  return l;
}

void set_indicator(LgDevLedStatus_t* v, uint16_t pair, int half) {
  int level = 0, colour = 0;
  pnu_x_XPT_Indicator(pair, half, &level, &colour);
  v->lamp = static_cast<uint8_t>(level);
  v->color = static_cast<uint8_t>(colour);
}

// ---- buttons, AUX mode ----
// A disabled delegation button (bit 15) names no bus.
bool named_bus(const AuxDelegBus& bus) { return bus.entry >= 0 && !(bus.entry & 0x8000); }

void aux_macro(const Pass& x, int k, int col, int p, const Line& l, char* out, uint8_t* mode) {
  if (k != DC_A_SRC && k != DC_B_SRC) return;
  AuxDelegBus bus{};
  int deleg = 0, key_mode = 0;
  if (x.list_head == 0xFFFF || !line_bus(x, k, &bus, &deleg, &key_mode)) return;
  *mode = 0;
  const uint16_t pair = auxRow_ButtonPair(x.row, deleg, bus.block, p);
  const LgDevLedStatus_t* led = auxRow_Button(x.status, k == DC_A_SRC ? 0 : 1, col);
  if (!led) return;
  const int reg = devTlyAuxXptBtnStatus(pair, &led->addr, 1, bus.bus_id, x.list_head, key_mode, 0);
  if (reg >= 0 && reg != kNone) pnu_x_PairNoToLcdNameDspForm(1, l.attr, reg, 0, 0, out);
}

void aux_button(const Pass& x, const Line& l, int col, int p, char* out, uint8_t* mode, LgDevLedStatus_t* ind) {
  const int k = l.code & 0x3F;
  if (l.code & kDispItemMacro) return aux_macro(x, k, col, p, l, out, mode);
  switch (k) {
    case DC_A_SRC:
    case DC_B_SRC: {
      AuxDelegBus bus{};
      int deleg = 0, key_mode = 0;
      if (!line_bus(x, k, &bus, &deleg, &key_mode)) return;
      const uint16_t pair = auxRow_ButtonPair(x.row, deleg, bus.block, p);
      pnu_x_PairNoToLcdNameDspForm(0, l.attr, 0, pair, key_mode, out);
      set_indicator(ind, pair, key_mode);
      return;
    }
    case DC_KEY1_CUR:
    case DC_KEY2_CUR: {
      const AuxDelegBus bus = auxRow_DelegBus(x.row, p);
      if (!named_bus(bus)) return;
      const int key_mode = k == DC_KEY1_CUR ? x.pad.key_mode_a : x.pad.key_mode_b;
      const AuxXptInfo info = aux_xpt_info_get(bus.bus_id, key_mode, 0);
      // A source on no crosspoint button of the bus has no name here.
      const uint16_t pair = info.button == kNone || info.pair == kNoPair ? kNoNamePair : info.pair;
      pnu_x_PairNoToLcdNameDspForm(0, l.attr, 0, pair, info.key_flag, out);
      set_indicator(ind, pair, info.key_flag);
      return;
    }
    case DC_KEY1_DEST:
    case DC_KEY2_DEST: {
      const AuxDelegBus bus = auxRow_DelegBus(x.row, p);
      if (!named_bus(bus)) return;
      char name[kAuxNameOutSize] = {};
      if (pnu_x_AuxDestNameDspForm(bus.bus_id, l.attr, name)) snprintf(out, kText, "%s", name);
      *mode = 0;
      return;
    }
    default: return;
  }
}

// ---- buttons, router mode ----
// Router source number of source key p of a destination delegation
// button's source table; -1 for none (inhibited key, or beyond the tables).
int router_source(int row, int button, int p) {
  if (button < 0 || button >= kRouterPositions || p < 0 || p >= kSourceKeys) return -1;
  const int table = tlyStup_Byte(0x903C, static_cast<size_t>(row * kSourceKeys + button), -1);
  if (table < 0 || table >= kSourceTables) return -1;
  const int entry = tlyStup_Word(0x903D, static_cast<size_t>(table * kSourceKeys + p), 0x8000);
  return entry & 0x8000 ? -1 : entry;
}

void router_name(int source, uint8_t attr, char* out) {
  char name[kRouterNameOutSize] = {};
  if (source > 0 && pnu_x_RouterXptNoToLcdNameDspForm(source, attr, name)) snprintf(out, kText, "%s", name);
}

void router_button(const Pass& x, const Line& l, int p, char* out, uint8_t* mode) {
  if (l.code & kDispItemMacro) return;
  const int k = l.code & 0x3F;
  if (k == DC_A_SRC || k == DC_B_SRC) return router_name(router_source(x.row, line_destination(x, k), p), l.attr, out);
  if (p < 0 || p >= kRouterPositions || RouterGetSetupDelegToDest_Inhibit(x.row, p) != 0) return;
  if (k == DC_KEY1_CUR || k == DC_KEY2_CUR) {
    int source = 0, on_air = 0;
    if (RouterGetRtXptInfo(x.level, RouterGetSetupDelegToDest(x.row, p), &source, &on_air) == 0)
      router_name(source, l.attr, out);
    return;
  }
  if (k == DC_KEY1_DEST || k == DC_KEY2_DEST) {
    char name[kRouterNameOutSize] = {};
    if (pnu_x_RouterDestNameDspForm(x.row, l.attr, p, name)) snprintf(out, kText, "%s", name);
    *mode = 0;
  }
}

// ---- one line of one column ----
void line_text(const Pass& x, const Line& l, int col, char* out, uint8_t* mode, LgDevLedStatus_t* ind) {
  if (col > l.count) return;
  const int k = l.code & 0x3F;
  if (col == l.count) {
    // The SHIFT button's column: a button of its own only while the
    // table has no pages; the B row continuing the A row keeps "SHFT".
    const bool button = l.code != 0 && l.table_shift == 0 && !(k == DC_B_SRC && !x.pad.second_deleg);
    if (!button) {
      set_key_bus_name_disp_split_lower(l.code & kDispItemShift ? kAttrHighlight : kAttrPlain, "SHFT", out);
      *mode = 0;
      return;
    }
  }
  if (l.code == 0) return;
  const int p = col + l.offset;
  if (x.pad.router)
    router_button(x, l, p, out, mode);
  else
    aux_button(x, l, col, p, out, mode, ind);
}

bool prepare(NODE_BODY* node, uint8_t* status, Pass* x) {
  const int block = node_getLgBlockNum(node);
  const int row = auxRow_OfBlock(block);
  if (row < 0 || !status) return false;
  *x = {};
  x->node = node;
  x->status = status;
  x->row = row;
  x->set = 12 + row;
  x->block = block;
  x->pad = auxRow_Pad(row);
  const InitStsXpt_t* rec = InitStatus_GetXptConst2(x->set, "devTly_pnu_x_me_xpt_aux");
  x->dest_display = rec && rec->b[kPadDestDisplay] == 1;
  x->display_set = rec ? rec->b[kPadDisplaySet] : 0;
  x->sel = auxRow_Sel(row, x->pad.router);
  auxRow_Counts(row, x->pad.router, &x->bus_count, &x->deleg_count);
  if (x->bus_count == 0xFF) return false;
  if (x->pad.router) {
    x->a_shift = known(RouterXptShiftMode(row, x->sel.a));
    x->level = pnu_x_RouterRefLevel(block);
  } else {
    x->a = auxRow_DelegBus(row, x->sel.a);
    x->b = auxRow_DelegBus(row, x->sel.b);
    x->a_shift = x->a.table_shift;
  }
  x->name_mode = tlyStup_Byte(0x9006, 0, 0);
  x->list_head = L().MacroAttach_GetLgDevList ? L().MacroAttach_GetLgDevList(block) : 0xFFFF;
  return true;
}

}  // namespace

void devTly_pnu_x_me_xpt_aux(NODE_BODY* node, uint8_t* status) {
  Pass x{};
  if (!prepare(node, status, &x)) return;
  const int ds = x.display_set;
  // The display setup holds six display sets per crosspoint set.
  if (ds >= kDisplaySets) return;
  const size_t at = static_cast<size_t>(x.set * kDisplaySets + ds);
  auto attr_of = [&](int line) {
    return tlyStup_Byte(0x90A6, at * 2 + static_cast<size_t>(line), 0) == 1 ? kAttrGray : kAttrPlain;
  };
  int item1 = tlyStup_Byte(0x9095, at * 2, 255), item2 = 255;
  uint8_t attr1 = attr_of(0), attr2 = kAttrPlain;
  int two_line = 0;
  if (tlyStup_Byte(0x9094, at, 0) == 1) {
    item2 = tlyStup_Byte(0x9095, at * 2 + 1, 255);
    attr2 = attr_of(1);
    two_line = 1;
  }
  // Shift preview: a held SHIFT of a row no line shows takes line 1 alone.
  const ItemRow* r1 = item_row(item1);
  const ItemRow* r2 = two_line ? item_row(item2) : nullptr;
  for (int kind = RK_KEY1; kind <= RK_B; ++kind) {
    if ((r1 && r1->row == kind) || (r2 && r2->row == kind)) continue;
    if (preview_shift_mode(x, kind) == 0 || !pnu_x_me_xpt_PushShiftCheck(node, kind)) continue;
    item1 = kind;
    attr1 = kAttrPlain;
    item2 = 255;
    two_line = 0;
    break;
  }
  const Line lines[2] = {make_line(x, item1, attr1), make_line(x, item2, attr2)};
  LgDevLedStatus_t values{};
  values.lamp = 1;
  // Columns 0..delegation count, within the block's 80 displays.
  const int columns = x.deleg_count + 1 < kColumns ? x.deleg_count + 1 : kColumns;
  for (int col = 0; col < columns; ++col) {
    char text[2][kText] = {" ", " "};
    uint8_t modes[2] = {static_cast<uint8_t>(x.name_mode), static_cast<uint8_t>(x.name_mode)};
    for (int i = 0; i < 2; ++i) line_text(x, lines[i], col, text[i], &modes[i], &values);
    auto* disp = reinterpret_cast<LgDevCharDispStatus_t*>(status + lgarea::XPT_CHR + col * LG_REC_CHR);
    pnu_x_me_xpt_CharDisp(disp, two_line, modes, text[0], text[1]);
    // Indicators: the A row's source in AUX mode, (0, 1, 0) elsewhere; a
    // column without a valid A bus keeps the previous column's values.
    const bool a_column = col < x.bus_count || (col == x.bus_count && x.a_shift == 0);
    if (x.pad.router || !a_column) {
      values = {};
      values.lamp = 1;
    } else if (x.a.entry >= 0 && x.a.block != kNone) {
      const int page = pnu_x_me_xpt_PushShiftCheck(node, RK_A) ? x.bus_count : 0;
      set_indicator(&values, auxRow_ButtonPair(x.row, x.sel.a, x.a.block, page + col), x.pad.key_mode_a);
    }
    auto* led = reinterpret_cast<LgDevLedStatus_t*>(status + lgarea::XPT_LED + col * LG_REC_LED);
    pnu_x_me_xpt_indicator(x.set, led, &values);
  }
}
