// Connection of the detected modules to the logical blocks.
#include "lgblock/lgblock_connect.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_over.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgdev_default.h"
#include "lgblock/pnlbuf.h"
#include "pmp_if/ky_config.h"

namespace {
// Fills the (line, unit, kind) slots that tie physical modules to logical blocks, and the per-line
// state beside them. lgBlock_connectPhsDev clears the state, places the crosspoint rows by
// position and fills the slots, then hands over to lgBlockStup_MeAssign, which frees ME slots that
// the line assignment does not cover and has lgBlock_Re_connectPhsDev fill them again. A row
// number selects the block within a kind's table: 0..5 the main set of ME 0..5, 6..11 their second
// set, 12 and 13 AUX. Rebuilds asked for without the configuration lock wait as request bits until
// a holder takes them.
constexpr int kRowMax = 14;         // rows 0..11 ME sets, 12 and 13 AUX
constexpr int kPlaceMax = 8;        // ME places 0..7
constexpr int kKeyTransMax = 8;     // key transition modules connected in all
// Line assignment values that mark AUX lines. They lie above the places 0..7 and below 255 (no
// row), so meLineDefault can hold either without a clash.
constexpr uint8_t kAuxRow1 = 129, kAuxRow2 = 130;

// Blocks of each kind per row.
const uint8_t ky10x_lgBlockNum[kRowMax] = {99, 102, 105, 108, 111, 114, 124, 127, 130, 133, 136, 139, 142, 143};
// Crosspoint, transition and this kind form triples: 99..116 for rows 0..5 and 124..141 for rows
// 6..11. Row 2 is 105, 106 and 107; row 7 is 127, 128 and 129. AUX rows exist in the crosspoint
// table alone, hence its 14 entries.
const uint8_t KY105_lgBlockNum[12] = {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141};
const uint8_t ky106_lgBlockNum[12] = {100, 103, 106, 109, 112, 115, 125, 128, 131, 134, 137, 140};
const uint8_t ky111_lgBlockNum[12] = {144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155};
const uint8_t ky112_lgBlockNum[12] = {156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167};
const uint8_t PNU_X_ky109_lgBlockNum[4] = {117, 118, 119, 120};
const uint8_t ky107_lgBlockNum[2] = {122, 123};
const uint8_t ky113_lgBlockNum[4] = {168, 169, 170, 171};

constexpr int kXptBoards[] = {LGBD_XPT8, LGBD_XPT16, LGBD_XPT12, LGBD_XPT12_TR, LGBD_XPT8_B};

// ---- module configuration -----------------------------------------------------------
int unit_count(int line) {
  // Without contents, or for a line out of range, the count is 0, so loops over it never touch the
  // contents pointer. A larger stored count is cut to the array size.
  const KyContents_t* c = Scan_GetKyContentsLg();
  if (!c || line < 0 || line >= LG_LINE_MAX) return 0;
  return c->unit_count[line] < LG_DEV_UNIT_MAX ? c->unit_count[line] : LG_DEV_UNIT_MAX;
}

// Does not test the contents pointer: call it only with a unit below unit_count(line).
int unit_code(int line, int unit) { return int(Scan_GetKyContentsLg()->unit[line][unit].code); }

bool has_first(int line, int board) { return lgBlock_detectKY(line, board, 1) >= 0; }

bool has_xpt_row(int line) {
  for (int b : kXptBoards)
    if (has_first(line, b)) return true;
  return false;
}

// ---- filling slots ----------------------------------------------------------------------
constexpr int kPreset = -1;

// Fills every kind of a module into (line, unit); writes `block` into
// every entry unless the table presets it.
void fill_module(int module, int line, int unit, int block) {
  // Order matters for callers: the slot is first loaded from the module's defaults, so offsets and
  // partial block changes have to come after this call, or they are overwritten.
  const LgDevModuleTbl_t* t = LgDevDefault_Get(module);
  if (!t) return;
  for (int kind = 0; kind < LG_DEV_KIND_MAX; ++kind) {
    uint16_t n = t->devMax[kind];
    if (n == 0) continue;
    if (!t->def[kind]) {
      // A table defect: the kind is left out (checked by the table test).
      LgErr_Report("%s[%d] => phs2Lg_default[%d] is Null Copy", t->name, unit, kind);
      continue;
    }
    Lgblock_SetInitPhs2LgDevConv(line, unit, kind, n, t->def[kind]);
    Lgblock_SetPhs2LgDevMaxTbl(line, unit, kind, n);
    // kPreset is tested before the cast below; -1 written as a block would become 255.
    if (block == kPreset) continue;
    for (int i = 0; i < n; ++i) Lgblock_SetPhs2LgDevConv_BlockNum(line, unit, kind, i, uint8_t(block));
  }
}

int slot_count(int line, int unit, int kind) { return int(Lgblock_GetPhs2LgDevMaxTbl(line, unit, kind)); }

// Adds `offset` to the device numbers of entries first..last of a kind
// (last clipped to the slot).
void add_offset(int line, int unit, int kind, int first, int last, int offset) {
  // Works on the numbers already in the slot, so a second call without a refill adds the offset
  // twice. Callers pass 255 as `last` to mean the whole slot.
  int n = slot_count(line, unit, kind);
  for (int i = first; i <= last && i < n; ++i) Lgblock_AddPhs2LgDevConv_DevNum(line, unit, kind, i, uint16_t(offset));
}

void set_block_range(int line, int unit, int kind, int first, int last, int block) {
  int n = slot_count(line, unit, kind);
  for (int i = first; i <= last && i < n; ++i) Lgblock_SetPhs2LgDevConv_BlockNum(line, unit, kind, i, uint8_t(block));
}

bool row_ok(int row, int max, const char* func) {
  // One counter serves all callers of row_ok, so reports from different functions are counted
  // together.
  static LgOverCounter c;
  if (row >= 0 && row < max) return true;
  LgOver_Report(c, "%s : row=%d Over", func, row);
  return false;
}

// The special fader switch of a line with a transition module.
void fader_switch_step(int line) {
  LgNeighbours& n = LgBlock_Neighbours();
  // A switch value other than 255 is kept, so repeated connection passes do not reset a switch
  // that has already left that state.
  if (LgN_int(n.Pnlmain_Getsp_fader_sw_on, line, -1) == 255 && n.Pnlmain_Setsp_fader_sw_on)
    n.Pnlmain_Setsp_fader_sw_on(line, 0);
}

void xpt_default(int module, int row, int line, int unit, int offset, const char* func) {
  if (!row_ok(row, kRowMax, func)) return;
  // The row picks the block; the offset then shifts buttons, lamps and displays alike, so the
  // modules of a row number on from each other. After a 16-button module the next one is given
  // offset 16, and its entry with default number 3 becomes 19.
  fill_module(module, line, unit, ky10x_lgBlockNum[row]);
  for (int kind : {LG_DEV_LED_BTN, LG_DEV_LED, LG_DEV_CHARDISP}) add_offset(line, unit, kind, 0, 255, offset);
}

// ---- the per-line state ------------------------------------------------------------------
LgBlockLineState& L() { return LgBlock_LineState(); }

void reset_line_state() {
  LgBlockLineState& s = L();
  // 255 means "none" here because 0 is a real value: place 0 in meLineDefault, row 0 in
  // meXptSetLine.
  memset(s.meLineDefault, 255, sizeof s.meLineDefault);
  memset(s.meXptAct, 255, sizeof s.meXptAct);
  memset(s.meTransAct, 255, sizeof s.meTransAct);
  memset(s.meXptSetLine, 255, sizeof s.meXptSetLine);
  memset(s.dualMeShiftFlag, 0, sizeof s.dualMeShiftFlag);
  memset(s.xptLineBtnCount, 0, sizeof s.xptLineBtnCount);
  memset(s.keyBusUtilMeXptCount, 0, sizeof s.keyBusUtilMeXptCount);
  // tenkeyExist is not cleared here: the pass stores it once, from the
  // new board lists, so a reader off the lock never sees it drop amid a
  // rebuild that keeps the ten-key module.
}

void log_module_table() {
  flog2("lg", "[ KY Device Table ]\n");
  flog2("lg", "+--------+-----------------------------------\n");
  for (int line = 0; line < LG_LINE_MAX; ++line) {
    char text[96];
    // snprintf returns the length it wanted to write, so pos can pass the end of the buffer. The
    // test on pos ends the loop before the remaining size would wrap to a huge value.
    int pos = snprintf(text, sizeof text, "| %2d-Row | ", line + 1);
    for (int u = 0; u < unit_count(line) && pos < int(sizeof text); ++u)
      pos += snprintf(text + pos, sizeof text - size_t(pos), "0x%02x, ", unit_code(line, u));
    flog2("lg", "%s\n", text);
  }
  flog2("lg", "+--------+-----------------------------------\n");
}

// First line (scanning 0..15) with a first module of the board type, or -1.
int first_line_with(int board) {
  for (int line = 0; line < LG_LINE_MAX; ++line)
    if (has_first(line, board)) return line;
  return -1;
}

// The first `max` modules of a board type over lines 0..15 (the 1st, 2nd
// ... on each line), each given to `fn(index, line, unit)`.
void each_module(int board, int max, void (*fn)(int, int, int)) {
  int index = 0;
  for (int line = 0; line < LG_LINE_MAX && index < max; ++line)
    for (int n = 1; n <= LG_DEV_UNIT_MAX && index < max; ++n) {
      int unit = lgBlock_detectKY(line, board, n);
      // The first missing ordinal ends the line, so this relies on modules of one type being
      // numbered 1, 2, ... without a gap. The index runs on across lines.
      if (unit < 0) break;
      fn(index++, line, unit);
    }
}

// Vuroz ode, transition and key transitions of one ME row on a line.
void connect_me_modules(int row, int line, int* keyTrans) {
  // LGBD_FLEX_B is looked for only when the line has no LGBD_FLEX; both get the same defaults and
  // block.
  int unit = lgBlock_detectKY(line, LGBD_FLEX, 1);
  if (unit < 0) unit = lgBlock_detectKY(line, LGBD_FLEX_B, 1);
  if (unit >= 0) lgBlock_pnu_x_fp_setDefault(row, line, unit);
  int trans = lgBlock_detectKY(line, LGBD_TRANS, 1);
  // A full transition module wins over the simple one, so a line carrying both has just the first
  // connected.
  if (trans >= 0) {
    lgBlock_pnu_x_trans_setDefault(row, line, trans);
  } else if ((unit = lgBlock_detectKY(line, LGBD_S_TRANS, 1)) >= 0) {
    lgBlock_pnu_x_s_trans_setDefault(row, line, unit);
  }
  // keyTrans is shared by the caller's whole loop over rows and limits the key transition modules
  // to kKeyTransMax across the panel, not per line.
  if (*keyTrans < kKeyTransMax && (unit = lgBlock_detectKY(line, LGBD_K_TRANS, 1)) >= 0) {
    lgBlock_pnu_x_me_k_trans_setDefault(row, line, unit, 1);
    ++*keyTrans;
  }
  // A second key transition module is connected only on a line without a full transition module.
  // It takes its own table (set 2) but the same block as the first.
  if (trans < 0 && *keyTrans < kKeyTransMax && (unit = lgBlock_detectKY(line, LGBD_K_TRANS, 2)) >= 0) {
    lgBlock_pnu_x_me_k_trans_setDefault(row, line, unit, 2);
    ++*keyTrans;
  }
}

void clear_row_status() {
  LgNeighbours& n = LgBlock_Neighbours();
  for (int row = 0; row < 12; ++row)
    for (int k = 0; k < LGHK_KIND_COUNT; ++k) LgN_call(n.status_clear[k], row);
  // AUX rows have a crosspoint block only, so the other kinds are not cleared for them.
  LgN_call(n.status_clear[LGHK_XPT], 12);
  LgN_call(n.status_clear[LGHK_XPT], 13);
}
}  // namespace

// ---- queries ----------------------------------------------------------------------------------
int lgBlock_detectKY(int line, int board, int n) {
  // Returns the unit index of the n-th module (n from 1) of a board type on the line, or -1. A bad
  // line or absent contents give count 0, so c is not read when it is null.
  int count = unit_count(line);
  const KyContents_t* c = Scan_GetKyContentsLg();
  for (int u = 0; u < count; ++u)
    if (int(c->unit[line][u].code) == board && c->unit[line][u].ordinal == n) return u;
  return -1;
}

int MeToLineGet_PNU_X(int me, bool ext) {
  if (me < 0 || me >= LG_ME_MAX) return LG_LINE_NONE;
  int found[2] = {-1, -1};
  int n = 0;
  for (int line = 0; line < LG_LINE_MAX && n < 2; ++line)
    if (lgStup_meAssign(line) == me) found[n++] = line;
  if (n == 2) return ext ? found[0] : found[1];
  if (n == 1 && !ext) return found[0];
  return LG_LINE_NONE;
}

// Reads meLineDefault, not the setup assignment, so an AUX line is found only after its 129 or 130
// has been stored there, as lgBlock_Re_connectPhsDev does before composing the AUX rows.
int LgBlockGetAUXLine(int n) {
  if (n != 0 && n != 1) return LG_LINE_NONE;
  for (int line = 0; line < LG_LINE_MAX; ++line)
    if (L().meLineDefault[line] == kAuxRow1 + n) return line;
  return LG_LINE_NONE;
}

// effMe 0..5 asks for the main set and 6..11 for the second set of ME effMe - 6. The modules
// looked at are those of the ME's main line in both cases.
bool IsDetectKY_FromMe(int board, int effMe, int n) {
  if (effMe < 0 || effMe > 11) return false;
  int me = effMe % 6;
  bool sub = effMe >= 6;
  int line = MeToLineGet_PNU_X(me, false);
  if (line == LG_LINE_NONE) return false;
  int ms = lgStup_mainSub(me, line);
  // By main/sub value: 0 and 2 carry the main set alone, 1 the second set alone, and 3 or more
  // carry both. So with value 1, effMe 8 can be true for ME 2 while effMe 2 is false.
  bool carries = sub ? (ms == 1 || ms > 2) : (ms != 1);
  return carries && lgBlock_detectKY(line, board, n) >= 0;
}

bool lgBlock_pnu_x_TB_boardchk() { return first_line_with(LGBD_TB) >= 0; }

void update_xpt_func_info() {
  for (int row = 0; row < 12; ++row) {
    bool tr = IsDetectKY_FromMe(LGBD_XPT12_TR, row, 1);
    // The three function buttons take positions 0, 1 and 2 on rows with a 12-button transition
    // module; 255 marks a row without them.
    for (int i = 0; i < 3; ++i) PnlBuf.row[row].funcPos[i] = tr ? uint8_t(i) : 255;
  }
}

void lgBlock_MeEnable() {
  uint32_t protect = lgStup_meProtectMode();
  // Protection of ME n is bit 8 + n of the mode word, so ME 2 is tested with 0x400.
  for (int me = 0; me < LG_ME_MAX; ++me)
    if (protect & (0x100u << me)) LgN_call(LgBlock_Neighbours().devAct_Tb_REGION_ME_Clear, me);
}

int debug_pnu_x_func_start() { return 0; }
int debug_pnu_x_func_end() { return 0; }
int debug_print_LgBlockStatusOledButton() { return 0; }
int debug_x_panel_tb() { return 0; }

// ---- default functions ------------------------------------------------------------------------
void lgBlock_menu_setDefault(int line, int unit) { fill_module(LGDEV_KY101, line, unit, kPreset); }
// Modules filled with kPreset belong to no row: the module table itself names the block of each
// entry.
void lgBlock_Pnu_X_tb_setDefault(int line, int unit) { fill_module(LGDEV_KY108, line, unit, kPreset); }
void lgBlock_joystick_setDefault(int line, int unit) { fill_module(LGDEV_KY116, line, unit, kPreset); }
void lgBlock_nu_r5k_setDefault(int line, int unit) { fill_module(LGDEV_KY110, line, unit, kPreset); }

// The index is the module's place in the scan over lines (see each_module), not a row, and selects
// its block.
void lgBlock_pnu_x_util_setDefault(int index, int line, int unit) {
  if (row_ok(index, 2, "lgBlock_pnu_x_util_setDefault")) fill_module(LGDEV_KY107, line, unit, ky107_lgBlockNum[index]);
}

void lgBlock_PNU_X_keyer_setDefault(int index, int line, int unit) {
  if (row_ok(index, 4, "lgBlock_PNU_X_keyer_setDefault"))
    fill_module(LGDEV_KY109, line, unit, PNU_X_ky109_lgBlockNum[index]);
}

void lgBlock_PNU_X_KEY_FADER_setDefault(int index, int line, int unit) {
  if (row_ok(index, 4, "lgBlock_PNU_X_KEY_FADER_setDefault"))
    fill_module(LGDEV_KY113, line, unit, ky113_lgBlockNum[index]);
}

void lgBlock_pnu_x_fp_setDefault(int row, int line, int unit) {
  if (row_ok(row, 12, "lgBlock_pnu_x_fp_setDefault")) fill_module(LGDEV_KY105, line, unit, KY105_lgBlockNum[row]);
}

void lgBlock_pnu_x_trans_setDefault(int row, int line, int unit) {
  if (!row_ok(row, 12, "lgBlock_pnu_x_trans_setDefault")) return;
  fader_switch_step(line);
  fill_module(LGDEV_KY106, line, unit, ky106_lgBlockNum[row]);
}

void lgBlock_pnu_x_s_trans_setDefault(int row, int line, int unit) {
  if (!row_ok(row, 12, "lgBlock_pnu_x_s_trans_setDefault")) return;
  fader_switch_step(line);
  fill_module(LGDEV_KY111, line, unit, ky111_lgBlockNum[row]);
}

void lgBlock_pnu_x_me_k_trans_setDefault(int row, int line, int unit, int set) {
  if (!row_ok(row, 12, "lgBlock_pnu_x_me_k_trans_setDefault")) return;
  // Both sets write the same block; the different tables are what keep the entries of the first
  // and second module apart.
  fill_module(set == 2 ? LGDEV_KY112_2 : LGDEV_KY112_1, line, unit, ky112_lgBlockNum[row]);
}

void lgBlock_pnu_x_me_xpt8_setDefault(int row, int line, int unit, int offset) {
  xpt_default(LGDEV_KY102, row, line, unit, offset, "lgBlock_pnu_x_me_xpt8_setDefault");
}
void lgBlock_pnu_x_me_xpt16_setDefault(int row, int line, int unit, int offset) {
  xpt_default(LGDEV_KY103, row, line, unit, offset, "lgBlock_pnu_x_me_xpt16_setDefault");
}
void lgBlock_pnu_x_me_xpt12_setDefault(int row, int line, int unit, int offset) {
  xpt_default(LGDEV_KY104, row, line, unit, offset, "lgBlock_pnu_x_me_xpt12_setDefault");
}

void lgBlock_pnu_x_me_xptTrans_setDefault(int row, int line, int unit, int offset) {
  if (!row_ok(row, 12, "lgBlock_pnu_x_me_xptTrans_setDefault")) return;
  fader_switch_step(line);
  // The module serves two blocks. The fill gives every entry the transition block, then the
  // displays, the first 48 buttons and the first 12 lamps are moved to the crosspoint block. The
  // other order would lose the crosspoint part.
  int trans = LgblockPnuXTrans_GetLgBlockNum(row);
  fill_module(LGDEV_KY114, line, unit, trans < 0 ? LG_BLOCK_NONE : trans);
  int xpt = ky10x_lgBlockNum[row];
  set_block_range(line, unit, LG_DEV_CHARDISP, 0, 255, xpt);
  set_block_range(line, unit, LG_DEV_LED_BTN, 0, 47, xpt);
  set_block_range(line, unit, LG_DEV_LED, 0, 11, xpt);
  add_offset(line, unit, LG_DEV_LED_BTN, 0, 47, offset);
  add_offset(line, unit, LG_DEV_LED, 0, 255, offset);
  add_offset(line, unit, LG_DEV_CHARDISP, 0, 255, offset);
}

// Gives four buttons of a crosspoint module the fixed shift numbers. Call it after the module's
// default function: the numbers replace what is in the slot and must not receive the row offset.
void lgBlock_pnu_x_me_xpt12_shift_setDefault(int row, int line, int unit) {
  static const uint16_t kShift[4] = {0x277, 0x377, 0x077, 0x177};
  // Side flag 1 selects the left entry of each pair, anything else the right one.
  int s = lgStup_sideFlag(row) != 1 ? 1 : 0;
  int n = slot_count(line, unit, LG_DEV_LED_BTN);
  for (int k = 0; k < 4; ++k) {
    // Each k is a pair of entries: 34/35, 38/39, 42/43, 46/47. With side flag 1, row 3 uses 34,
    // 38, 42 and 46. AUX rows keep the right entry in the first two pairs, so row 12 uses 35, 39,
    // 42 and 46.
    int sk = (row >= 12 && k < 2) ? 1 : s;
    int index = 34 + 4 * k + sk;
    // Modules with fewer buttons have no shift button there.
    if (index < n) Lgblock_SetPhs2LgDevConv_DevNum(line, unit, LG_DEV_LED_BTN, index, kShift[k]);
  }
}

void lgBlock_pnu_x_me_xptTrans_func_setDefault(int line, int unit) {
  // Entries 33, 34 and 35 become 0x278, 0x279 and 0x27A. Like the shift numbers these are
  // absolute, so this follows lgBlock_pnu_x_me_xptTrans_setDefault, which adds the offset to the
  // same entries.
  for (int k = 0; k < 3; ++k) Lgblock_SetPhs2LgDevConv_DevNum(line, unit, LG_DEV_LED_BTN, 33 + k, uint16_t(0x278 + k));
}

// ---- crosspoint rows -----------------------------------------------------------------------
namespace {
struct XptModules {
  // Indexed by unit, so that the 8- and 16-button modules can be composed in their physical order
  // even though they are looked up by type and ordinal.
  bool is8[LG_DEV_UNIT_MAX] = {};
  bool is16[LG_DEV_UNIT_MAX] = {};
  int u12 = -1, u12tr = -1, u8b = -1;
};

XptModules collect_xpt(int line) {
  XptModules m;
  for (int n = 1; n <= 7; ++n) {
    int u = lgBlock_detectKY(line, LGBD_XPT8, n);
    if (u >= 0) m.is8[u] = true;
    u = lgBlock_detectKY(line, LGBD_XPT16, n);
    if (u >= 0) m.is16[u] = true;
  }
  m.u12 = lgBlock_detectKY(line, LGBD_XPT12, 1);
  m.u12tr = lgBlock_detectKY(line, LGBD_XPT12_TR, 1);
  m.u8b = lgBlock_detectKY(line, LGBD_XPT8_B, 1);
  return m;
}

// The 8- and 16-button modules of units 0..6 in unit order from offset b.
int compose_8_16(const XptModules& m, int row, int line, int b, bool shift, int skip8From) {
  // Returns the offset after the last module composed. 8-button modules at unit skip8From or
  // beyond are left out and use up no numbers; passing LG_DEV_UNIT_MAX skips none. Units 8, 16, 8
  // from offset 0 start at 0, 8 and 24 and return 32.
  for (int u = 0; u < 7; ++u) {
    if (m.is8[u] && u < skip8From) {
      lgBlock_pnu_x_me_xpt8_setDefault(row, line, u, b);
      if (shift) lgBlock_pnu_x_me_xpt12_shift_setDefault(row, line, u);
      b += 8;
    } else if (m.is16[u]) {
      lgBlock_pnu_x_me_xpt16_setDefault(row, line, u, b);
      if (shift) lgBlock_pnu_x_me_xpt12_shift_setDefault(row, line, u);
      b += 16;
    }
  }
  return b;
}

// Compares the shift position of the macro menu with a composed row.
void macro_shift_position(int line, uint8_t lastPos) {
  LgNeighbours& n = LgBlock_Neighbours();
  if (!n.MacroMenuIf_GetMeXptShiftPos || !n.MacroMenuIf_GetMeXptShiftLine) return;
  // Acts only while no position is stored (0), and only for a line above the stored one. Once a
  // nonzero position is set, later rows leave it alone.
  if (n.MacroMenuIf_GetMeXptShiftPos() == 0 && line < n.MacroMenuIf_GetMeXptShiftLine()) {
    if (n.MacroMenuIf_SetMeXptShiftLine) n.MacroMenuIf_SetMeXptShiftLine(line);
    if (n.MacroMenuIf_SetMeXptShiftPos) n.MacroMenuIf_SetMeXptShiftPos(lastPos);
  }
}
}  // namespace

// Composes the crosspoint modules of one ME row and records the row's button count and last
// position. Numbers run on through the 8/16-button modules, the 12-button one, LGBD_XPT8_B and
// last the 12-button transition module, whatever their physical order, so changing the order of
// these steps renumbers the buttons.
void LgBlockMeXptSetPNU_X(int row, int line) {
  if (!row_ok(row, 12, "LgBlockMeXptSetPNU_X") || line < 0 || line >= LG_LINE_MAX) return;
  if (!has_xpt_row(line)) {
    L().meXptAct[line] = 255;
    return;
  }
  // Stored as row + 1, so row 0 gives 1; 255 stays the mark of a line without crosspoints.
  L().meXptAct[line] = uint8_t(row + 1);
  XptModules m = collect_xpt(line);
  int b = compose_8_16(m, row, line, 0, false, LG_DEV_UNIT_MAX);
  if (m.u12 >= 0) {
    lgBlock_pnu_x_me_xpt12_setDefault(row, line, m.u12, b);
    lgBlock_pnu_x_me_xpt12_shift_setDefault(row, line, m.u12);
    b += 12;
  }
  if (m.u8b >= 0) {
    lgBlock_pnu_x_me_xpt8_setDefault(row, line, m.u8b, b);
    b += 8;
  }
  if (m.u12tr >= 0) {
    lgBlock_pnu_x_me_xptTrans_setDefault(row, line, m.u12tr, b);
    lgBlock_pnu_x_me_xptTrans_func_setDefault(line, m.u12tr);
    b += 12;
  }
  L().xptLineBtnCount[line] = uint8_t(b);
  // Main and second set of an ME share one entry, so the row composed last wins: rows 2 and 8 both
  // write entry 2. Entry 6 is the largest count of any row and shrinks only when reset_line_state
  // clears it.
  L().keyBusUtilMeXptCount[row % 6] = uint8_t(b);
  if (b > L().keyBusUtilMeXptCount[6]) L().keyBusUtilMeXptCount[6] = uint8_t(b);
  // A nonzero side flag takes one position off. With 16 + 12 buttons b is 28: a plain row ends at
  // 26 with the flag and 27 without, and a row with the transition module at 27 and 28.
  int c = lgStup_sideFlag(row) != 0 ? b - 1 : b;
  PnlBufRow_t& r = PnlBuf.row[row];
  r.lastPos = uint8_t(m.u12tr >= 0 ? c : c - 1);
  r.transFlag = m.u12tr >= 0 ? 1 : 0;
  macro_shift_position(line, r.lastPos);
  L().meXptSetLine[line] = uint8_t(row);
}

// Composes the two AUX rows. Without a 12-button module, each 8- and 16-button module gets the
// shift numbers; with one, that module alone gets them, and 8-button modules to its right are left
// out.
void lgBlock_detect_AUX_XPT() {
  for (int row = 12; row <= 13; ++row) {
    int line = LgBlockGetAUXLine(row - 12);
    if (line == LG_LINE_NONE) continue;
    XptModules m = collect_xpt(line);
    int b = 0;
    if (m.u12 < 0) {
      b = compose_8_16(m, row, line, 0, true, LG_DEV_UNIT_MAX);
    } else {
      b = compose_8_16(m, row, line, 0, false, m.u12);
      lgBlock_pnu_x_me_xpt12_setDefault(row, line, m.u12, b);
      lgBlock_pnu_x_me_xpt12_shift_setDefault(row, line, m.u12);
      b += 12;
    }
    L().meXptSetLine[line] = uint8_t(row);
    // Writes the AUX value back to the setup assignment, so that it agrees with meLineDefault,
    // from which the line was found.
    lgStup_setMeAssign(line, uint8_t(kAuxRow1 + (row - 12)));
    PnlBufRow_t& r = PnlBuf.row[PNLBUF_AUX_ROW0 + (row - 12)];
    PnlBufRow_t& companion = PnlBuf.row[PNLBUF_ROUTER_ROW0 + (row - 12)];
    if (b == 0) {
      // An AUX line with no composed module is marked 255 in both buffer rows; b - 1 would give a
      // position that does not exist.
      r.lastPos = r.transFlag = companion.lastPos = companion.transFlag = 255;
    } else {
      // 28 buttons give last position 26 with a side flag and 27 without, while the other three
      // fields are 27 in both cases.
      r.lastPos = uint8_t(lgStup_sideFlag(row) != 0 ? b - 2 : b - 1);
      r.transFlag = companion.lastPos = companion.transFlag = uint8_t(b - 1);
    }
  }
}

// ---- the connection pass ---------------------------------------------------------------------
void lgBlock_connectPhsDev() {
  log_module_table();
  // Has to come before any placing: the steps below write only the lines they find, and other
  // lines must read as "none".
  reset_line_state();
  // Single modules.
  PnlBuf.tb.tenkeyLinkBlock = 0;
  // Of these single modules only the first in line order is connected; further ones of the same
  // type stay unconnected.
  int line = first_line_with(LGBD_MENU);
  if (line >= 0) lgBlock_menu_setDefault(line, lgBlock_detectKY(line, LGBD_MENU, 1));
  if ((line = first_line_with(LGBD_TB)) >= 0) {
    lgBlock_Pnu_X_tb_setDefault(line, lgBlock_detectKY(line, LGBD_TB, 1));
    PnlBuf.tb.tenkeyLinkBlock = LGBLK_TB;
  }
  if ((line = first_line_with(LGBD_MF_TENKEY)) >= 0)
    lgBlock_joystick_setDefault(line, lgBlock_detectKY(line, LGBD_MF_TENKEY, 1));
  line = first_line_with(LGBD_TENKEY);
  // Stored whether or not a module was found, since reset_line_state leaves the flag alone. This
  // one store covers both its appearing and its going away.
  L().tenkeyExist.store(line >= 0, std::memory_order_relaxed);
  if (line >= 0) lgBlock_nu_r5k_setDefault(line, lgBlock_detectKY(line, LGBD_TENKEY, 1));
  each_module(LGBD_UTIL, 2, lgBlock_pnu_x_util_setDefault);
  each_module(LGBD_KEYER, 4, lgBlock_PNU_X_keyer_setDefault);

  // Crosspoint rows, top-down.
  int rowLine[kPlaceMax];
  int m = 0;
  for (line = 0; line < LG_LINE_MAX; ++line) {
    if (!has_xpt_row(line)) continue;
    if (m < kPlaceMax) {
      L().meLineDefault[line] = uint8_t(m);
      rowLine[m] = line;
    }
    // m counts all crosspoint rows, also those past the eighth, which get no meLineDefault. With
    // more than eight, no order is chosen below and no place is filled.
    ++m;
  }
  // Rows to ME places (place 0 P/P, 1..5 ME1..ME5, 6 and 7 rows 6, 7).
  int place[kPlaceMax];
  for (int& p : place) p = -1;
  static const int kOrder2[] = {1, 0}, kOrder3[] = {1, 2, 0}, kOrder8[] = {1, 2, 3, 0, 4, 5, 6, 7};
  const int* order = nullptr;
  if (m == 1) order = kOrder2;
  else if (m == 2) order = kOrder2;
  else if (m == 3) order = kOrder3;
  else if (m >= 4 && m <= 8) order = kOrder8;
  for (int k = 0; order && k < m; ++k) place[order[k]] = rowLine[k];

  for (int p = 0; p < kPlaceMax; ++p) {
    if (place[p] < 0) continue;
    bool tr = has_first(place[p], LGBD_TRANS) || has_first(place[p], LGBD_S_TRANS) ||
              has_first(place[p], LGBD_XPT12_TR);
    // Set only for lines that have a place; on the others meTransAct keeps 255, which tells "not
    // placed" from "no transition module" (0).
    L().meTransAct[place[p]] = tr ? 1 : 0;
  }
  // Vuroz odes, transitions and key transitions of the ME places (each
  // place's modules are independent of the others', so one pass in place
  // order gives the same slots as one pass per module kind).
  int keyTrans = 0;
  // Places 6 and 7 are left out here: they get crosspoint blocks below, but no other ME modules.
  for (int p = 0; p < 6; ++p)
    if (place[p] >= 0) connect_me_modules(p, place[p], &keyTrans);
  each_module(LGBD_KEY_FADER, 4, lgBlock_PNU_X_KEY_FADER_setDefault);
  lgBlock_detect_AUX_XPT();
  for (int p = 0; p < kPlaceMax; ++p)
    if (place[p] >= 0) LgBlockMeXptSetPNU_X(p, place[p]);
  // So far rows followed their position on the panel. This pass applies the assignment from the
  // setup, freeing and refilling slots where needed.
  lgBlockStup_MeAssign();
  clear_row_status();
  update_xpt_func_info();
}

// ---- the ME assignment pass ----------------------------------------------------------------------
void lgBlockStup_MeAssign() {
  // lgBlock_Re_connectPhsDev takes the same guard again further down, so the lock must allow
  // nesting on one thread.
  PmpModelGuard model;
  LgBlockLineState& s = L();
  memset(s.meAssignTblLine, 0, sizeof s.meAssignTblLine);
  memset(s.meAssignTblExtp, 0, sizeof s.meAssignTblExtp);
  LgNeighbours& n = LgBlock_Neighbours();
  if (lgStup_simulMode() == 1) {
    int below6 = 0;
    for (int line = 0; line < LG_LINE_MAX; ++line)
      if (s.meLineDefault[line] < 6) ++below6;
    // With no line on places 0..5 the pass ends here: the assignment tables stay zero, and no slot
    // is freed or connected again.
    if (below6 == 0) return;
    int rows[4], r = 0;
    for (int line = 0; line < 4; ++line)
      if (s.meLineDefault[line] != 255) rows[r++] = line;
    auto give = [&](int me, int line) { s.meAssignTblLine[me] |= uint8_t(1u << line); };
    if (r >= 2) {
      give(0, rows[r - 1]);
      give(3, rows[r - 2]);
    } else if (r == 1) {
      give(3, rows[0]);
    }
    for (int k = 0; k < r - 2; ++k) give(1 + k, rows[k]);
    for (int me = 0; me < LG_ME_MAX; ++me) LgN_call(n.LgBlock_Status_MeClear, me);
    LgN_call(n.LgBlock_Status_MeRefreshClearExec);
  } else {
    for (int line = 0; line < LG_LINE_MAX; ++line) {
      uint8_t me = lgStup_meAssign(line);
      // The mask keeps lines 0..7: lines 8..15 add nothing.
      if (me < LG_ME_MAX && s.meLineDefault[line] != 255) s.meAssignTblLine[me] |= uint8_t((1u << line) & 0xFFu);
    }
  }
  // The order is fixed: freeing needs the line masks built above, the re-connection refills what
  // was freed, and the buffer init follows the finished rows.
  lgBlock_MeBlockinit();
  lgBlock_Re_connectPhsDev();
  PnlBuf_MeXptDataInit();
}

void lgBlock_MeBlockinit() {
  for (int line = 0; line < LG_LINE_MAX; ++line)
    for (int unit = 0; unit < LG_DEV_UNIT_MAX; ++unit)
      for (int kind = 0; kind < LG_DEV_KIND_MAX; ++kind) {
        // The first entry decides for the whole slot, which is then kept or freed as one.
        const LgDevEntry_t* e = Lgblock_GetPhs2LgDevConv(line, unit, kind, 0);
        if (!e) continue;
        int block = e->block, me = -1;
        bool drop = false;
        if (Lgblock_MeKindOf(block, &me, nullptr) != LGME_NOT)
          drop = !(line < 8 && (L().meAssignTblLine[me] >> line) & 1u);
        else if (block == LGBLK_AUX1_XPT || block == LGBLK_AUX2_XPT)
          drop = LgBlockGetAUXLine(block - LGBLK_AUX1_XPT) != LG_LINE_NONE;
        if (!drop) continue;
        Lgblock_FreePhs2LgDevConv(line, unit, kind);
        Lgblock_SetDetectedBlock(block, false);
      }
}

void lgBlock_Re_connectPhsDev() {
  PmpModelGuard model;
  LgBlockLineState& s = L();
  LgNeighbours& n = LgBlock_Neighbours();
  bool any = false;
  for (int line = 0; line < LG_LINE_MAX; ++line)
    if (lgStup_meAssign(line) != 0) any = true;
  // When every line is assigned to 0 nothing is connected again, and the slots stay as they are.
  // The status steps further down still run.
  if (any) {
    int keyTrans = 0;
    for (int me = 0; me < LG_ME_MAX; ++me)
      for (int line = 0; line < LG_LINE_MAX; ++line) {
        if (lgStup_meAssign(line) != me) continue;
        bool later = false;
        for (int l2 = line + 1; l2 < LG_LINE_MAX; ++l2)
          if (lgStup_meAssign(l2) == me) later = true;
        int row = later ? me + 6 : me;
        connect_me_modules(row, line, &keyTrans);
        LgBlockMeXptSetPNU_X(row, line);
      }
    for (int line = 0; line < LG_LINE_MAX; ++line) {
      uint8_t a = lgStup_meAssign(line);
      // Must precede lgBlock_detect_AUX_XPT, which finds its lines through meLineDefault.
      if (a == kAuxRow1 || a == kAuxRow2) s.meLineDefault[line] = a;
    }
    lgBlock_detect_AUX_XPT();
  }
  // Sets the flag for all twelve rows, so a row that was not composed in this pass does not keep
  // an old value.
  for (int row = 0; row < 12; ++row) PnlBuf.row[row].transFlag = IsDetectKY_FromMe(LGBD_XPT12_TR, row, 1) ? 1 : 0;
  update_xpt_func_info();
  lgBlock_Lg2Phs();
  LgN_call(n.pnlStatus_activeLgBlockinit);
  // Needed before the status loop below, which reads dualMe from these records.
  LgBlockConvDataReSet();
  memset(s.dualMeShiftFlag, 0, sizeof s.dualMeShiftFlag);
  for (int me = 0; me < LG_ME_MAX; ++me) {
    uint8_t k = 0;
    for (int line = 0; line < LG_LINE_MAX; ++line)
      if (lgStup_meAssign(line) == me) s.dualMeShiftFlag[line] = ++k;
  }
  for (int me = 0; me < LG_ME_MAX; ++me) {
    for (int kind : {LGHK_TRANS, LGHK_FLEX, LGHK_K_TRANS}) LgN_call(n.status_refresh[kind], me);
    // On a dual ME the status of the second set (me + 6) is cleared as well, as the refresh above
    // covers only the main row.
    if (Lgblock_GetLgblockConvData(Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly(me))->dualMe)
      for (int kind : {LGHK_TRANS, LGHK_FLEX, LGHK_K_TRANS}) LgN_call(n.status_clear[kind], me + 6);
    LgN_call(n.LgBlock_Status_MeRefresh, me);
  }
  LgN_call(n.devTly_pnu_x_tb_LgBlock_Status_Refresh);
  LgN_call(n.devTly_pnu_x_Util_LgBlock_Status_Refresh);
  LgN_call(n.LgBlock_Status_MeRefreshClearExec);
  lgStup_setForceKeyDelegMode();
}

// ---- rebuilds asked for by other threads -------------------------------------------------
namespace {
// One bit per step, so several requests for the same step before the next take run it once.
enum : unsigned {
  kReqConvData = 1u,
  kReqReconnect = 2u,
  kReqMeAssign = 4u,
  kReqFpModeSelect = 8u,
  kReqMacroXptDevSet = 16u,
};
// Set by any thread (release: what the asker wrote before, such as the
// status image it decoded, is seen by the pass that takes the request).
std::atomic<unsigned> g_rebuild_requests{0};

// Runs the step at once when the caller holds the configuration lock. Otherwise it only leaves the
// bit and returns, so the caller must not expect the rebuild to be done by then.
void run_or_ask(unsigned request, void (*step)()) {
  if (PmpConfig_HeldByThisThread()) {
    step();
    return;
  }
  g_rebuild_requests.fetch_or(request, std::memory_order_release);
}

void macro_xpt_dev_set() { LgN_call(LgBlock_Neighbours().pnlbuf_init2[PBI2_MacroAttachMenuIf_XptDevSet]); }
}  // namespace

void LgBlock_ReconnectFromAnyThread() { run_or_ask(kReqReconnect, lgBlock_Re_connectPhsDev); }
void LgBlock_MeAssignFromAnyThread() { run_or_ask(kReqMeAssign, lgBlockStup_MeAssign); }
void LgBlock_ConvDataReSetFromAnyThread() { run_or_ask(kReqConvData, LgBlockConvDataReSet); }
void LgBlock_FpModeSelectInitFromAnyThread() { run_or_ask(kReqFpModeSelect, lgBlock_pnu_x_fp_modeSelecBlockInit); }
void LgBlock_MacroXptDevSetFromAnyThread() { run_or_ask(kReqMacroXptDevSet, macro_xpt_dev_set); }

void LgBlock_TakeRebuildRequests() {
  // Without the lock the requests are left in place for a later call that holds it.
  if (!PmpConfig_HeldByThisThread()) return;
  // Reading and clearing are one atomic step, so a request that arrives while the steps run is
  // neither lost nor mixed in; it waits for the next take.
  const unsigned r = g_rebuild_requests.exchange(0, std::memory_order_acquire);
  // Every step asked for runs, in the order the setup items call them:
  // the ME assignment pass re-connects only when it does not stop early
  // (simultaneous mode 1 with no line's default on an ME), so a
  // re-connection asked with it is not left to it.  The mode-select
  // lamps are cleared before the re-connection binds them again; the
  // re-connection recomputes the conversion records itself; the macro
  // menu's crosspoint pages read the rows the rebuild left.
  if (r & kReqFpModeSelect) lgBlock_pnu_x_fp_modeSelecBlockInit();
  if (r & kReqReconnect)
    lgBlock_Re_connectPhsDev();
  else if (r & kReqConvData)
    LgBlockConvDataReSet();
  if (r & kReqMeAssign) lgBlockStup_MeAssign();
  if (r & kReqMacroXptDevSet) macro_xpt_dev_set();
}

// Discards the waiting requests without running their steps.
void LgBlock_DropRebuildRequests() { g_rebuild_requests.store(0); }
