// Crosspoint pad dispatch and the pad functions that only change pad or
// panel state.
#include "pnu_x_xpt/xpt_flxpad.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_paddisp.h"
#include "setup/setup_utilbtn.h"

namespace {

constexpr int kAuxBlockA = 142, kAuxBlockB = 143, kNoPadBlock = 173;
// These are byte offsets into SetupMasterEngBuf, each the start of an area that page_jump,
// home_page, util_row_assign or macro_attach_enable reads.
constexpr int kPageJumpAt = 89973, kHomePageAt = 55669, kUtilRowAssignAt = 93136, kAttachOverrideAt = 93422;
constexpr int kLastPage = 14;
constexpr uint16_t kUtilModeCode = 147, kDmeUtilBus = 11;
constexpr uint16_t kMacroFirst = 256, kMacroLast = 505;
constexpr int kPre = 1, kPost = 2;  // held set of the PRE/POST MACRO keys
// The attach modes are not the held bits: PRE is held bit 1 but mode 4, POST is held bit 2 and
// mode 2, and both together are held set 3 and mode 6.
constexpr int kPreMode = 4, kPostMode = 2, kBothMode = 6;

// Pad state bytes.
enum : int { PAD_PAGE = 0, PAD_LIST = 1, PAD_DISPLAY = 2, PAD_AUX_SET = 12, PAD_PREV_HELD = 26, PAD_NEXT_HELD = 27 };

// ---- tables
// -------------------------------------------------------------------------
// {first code, last code, mask} of the ME table in row order.
struct CodeRange {
  uint16_t first, last, mask;
};
constexpr uint16_t P = kPadP, R = kPadR, H = kPadH, D = kPadD;
// The ranges, both ends included, unfold to exactly 155 rows, the value of kXptMeFuncRows. Codes
// 0..150 land on the row of the same number; 151 and 152 are left out, so 153 is row 151 and the
// end mark is row 154. A new or wider range needs a larger row count, or build_tables drops the
// last rows, the end mark first.
constexpr CodeRange kMeRanges[] = {
    {0, 0, R},
    {1, 4, P},
    {5, 6, P | R},
    {7, 7, P},
    {8, 9, P | R},
    {10, 15, P},
    {16, 23, P | R | D},
    {24, 38, P | R},
    {39, 46, P | R | D},
    {47, 61, P | R},
    {62, 127, P},
    {128, 130, P | R},
    {131, 138, P},
    {139, 139, R},
    {140, 145, P},
    {146, 147, P | R},
    {148, 148, R | H},
    {149, 150, P | R},
    {153, 154, P | D},
    {kPadEmpty, kPadEmpty, P},
    {kPadEnd, kPadEnd, 0},
};

XptFlxPadFunc_t g_me[kXptMeFuncRows];
XptFlxPadFreeFunc_t g_free[kXptFreeFuncRows];
const XptFlxPadFunc_t* g_aux = nullptr;
int g_aux_rows = 0;

void add_free(int& n, uint16_t code, uint16_t mask, XptFreeGroup group, int bus) {
  if (n < kXptFreeFuncRows) g_free[n++] = {code, nullptr, nullptr, mask, uint8_t(group), uint8_t(bus)};
}
// `count` codes from `first` in steps of `step`.
void add_run(int& n, int first, int count, int step, uint16_t mask, XptFreeGroup group, int bus) {
  for (int i = 0; i < count; ++i) add_free(n, uint16_t(first + step * i), mask, group, bus);
}

// Delegation codes of free bus k: {first code of bus 1..4, count, step, mask}
// per group.
struct DelegGroup {
  uint16_t first[4];
  // The step is kept for each bus because some groups give buses 1 and 2 neighbouring codes while
  // buses 3 and 4 interleave.
  uint8_t count, step[4];
  uint16_t mask;
};
// Key fill, for example, is 16..23 on bus 1, 39..46 on bus 2, 536, 538 .. 550 on bus 3 and 537,
// 539 .. 551 on bus 4. A code must not occur in two groups, since free_row stops at its first
// match.
constexpr DelegGroup kDeleg[] = {
    {{512, 513, 514, 515}, 6, {4, 4, 4, 4}, P | R | D},  // ME buses
    {{16, 39, 536, 537}, 8, {1, 1, 2, 2}, P | R | D},    // key 1..8 fill
    {{24, 47, 552, 553}, 5, {1, 1, 2, 2}, P | R},        // utilities and DME buses
    {{562, 563, 564, 565}, 49, {4, 4, 4, 4}, P | R},     // AUX-type buses
    {{758, 759, 760, 761}, 2, {4, 4, 4, 4}, P | R | D},  // frame memories
    {{766, 767, 768, 769}, 20, {4, 4, 4, 4}, P | R},     // DME and colour correctors
};
constexpr DelegGroup kUtilDeleg = {{29, 52, 846, 847}, 10, {1, 1, 2, 2}, P | R};
constexpr uint16_t kFreeHold[4] = {143, 127, 144, 145};

void build_tables() {
  int n = 0;
  // The counter is an int because the range of kPadEmpty ends at 0xFFFF: a 16-bit counter would
  // wrap to 0 there and write code 0 into the row meant for the end mark.
  for (const CodeRange& r : kMeRanges)
    for (int c = r.first; c <= r.last && n < kXptMeFuncRows; ++c) g_me[n++] = {uint16_t(c), nullptr, nullptr, r.mask};
  n = 0;
  // The order of these calls fixes the row numbers seen by index. 16 single rows, 48 re-entry
  // rows, 360 and 40 delegation rows, 4 key rows and the end mark make 469, the value of
  // kXptFreeFuncRows.
  for (int k = 1; k <= 4; ++k) add_free(n, uint16_t(154 + k), P, XFG_AUX_MIX, k);
  for (int k = 1; k <= 4; ++k) add_free(n, uint16_t(150 + k), P | D, XFG_IMG_BTN, k);
  for (int k = 1; k <= 4; ++k) add_free(n, uint16_t(k), P, XFG_ASSIGN_STATUS, k);
  for (int k = 1; k <= 4; ++k) add_free(n, kFreeHold[k - 1], P, XFG_XPT_HOLD, k);
  for (int k = 1; k <= 4; ++k) add_run(n, 78 + 12 * (k - 1), 12, 1, P, XFG_REENTRY, k);
  for (int k = 1; k <= 4; ++k)
    for (const DelegGroup& g : kDeleg) add_run(n, g.first[k - 1], g.count, g.step[k - 1], g.mask, XFG_DELEG, k);
  for (int k = 1; k <= 4; ++k)
    add_run(n, kUtilDeleg.first[k - 1], kUtilDeleg.count, kUtilDeleg.step[k - 1], kUtilDeleg.mask, XFG_UTIL_DELEG, k);
  for (int k = 1; k <= 4; ++k) add_free(n, uint16_t(158 + k), P | R, XFG_KEY, k);
  add_free(n, kPadEnd, 0, XFG_COUNT, 0);
}

// Fills both tables during static initialisation. Handlers must be bound after that, because
// build_tables writes null into the action and tally of the rows.
struct Tables {
  Tables() { build_tables(); }
} g_tables;

std::atomic<int> g_me_over{0}, g_free_over{0};
template <typename Row>
const Row* table_row(Row* rows, int count, int index, const char* func, const char* kind, std::atomic<int>& over) {
  if (index >= 0 && index < count) return &rows[index];
  if (over.load(std::memory_order_relaxed) < 10) {
    over.fetch_add(1, std::memory_order_relaxed);
    flog_err("pnl", "%s : %s=%d Over\n", func, kind, index);
  }
  return &rows[0];
}

// ---- setup and pad helpers
// ---------------------------------------------------------- Slot of pad button
// 0..14: 0 -> 0, 3..14 -> 1..12, 1 and 2 -> 13 and 14.
int slot_of(int b) { return b == 0 ? 0 : b <= 2 ? 12 + b : b - 2; }

// kPadSets itself serves as the number for "no set": it fails here, so home_page gives 0 and
// page_jump gives 255.
bool set_ok(int set) { return set >= 0 && set < kPadSets; }
int home_page(int set) { return set_ok(set) && SetupMasterEngBuf ? SetupMasterEngBuf[kHomePageAt + set] : 0; }
// The current page; a stored page beyond 14 reads as the home page.
int current_page(int set, const InitStsXpt_t* pad) {
  const int page = pad->b[PAD_PAGE];
  return page <= kLastPage ? page : home_page(set);
}
int page_jump(int set, int page, int slot) {
  if (!set_ok(set) || !SetupMasterEngBuf) return 255;
  // Example: set 1, page 2, slot 3 lies 225 + 30 + 3 = 258 bytes past kPageJumpAt. A byte of 255
  // means no jump, the same answer as for a bad set.
  return SetupMasterEngBuf[kPageJumpAt + 225 * set + 15 * page + slot];
}
// Two bytes a row, low byte first, so 11, 0 reads as 11. The -1 for a bad set or an absent buffer
// can't equal a 16-bit assignment and so matches no bus.
int util_row_assign(int set, int row) {
  if (set < 0 || set >= 12 || !SetupMasterEngBuf) return -1;
  const uint8_t* p = SetupMasterEngBuf + kUtilRowAssignAt + 8 * set + 2 * row;
  return p[0] | (p[1] << 8);
}
bool empty(int set, int page) { return getXpt_FlxPad_Me_PageEmpty(set, page); }
void show_page(InitStsXpt_t* pad, int page) {
  if (page >= 0 && page <= kLastPage) pad->b[PAD_PAGE] = uint8_t(page);
}

// The pad of a block: its state record, its set, its table and the index
// of its utility-mode flag.  False for a block without a pad.
struct Pad {
  InitStsXpt_t* state;
  int set;
  int mode_index;
  bool aux;
  // Null for an AUX pad until XptFlxPad_SetAuxTable has supplied a table; the dispatch then drops
  // the press.
  const XptFlxPadFunc_t* table;
  int rows;
};
bool pad_of_block(int block, Pad* pad) {
  if (block == kAuxBlockA || block == kAuxBlockB) {
    InitStsXpt_t* s = InitStatus_GetXpt2(block - 130, "devAct_pnu_x_me_xpt_flxpad");
    // A set beyond 13 has only empty pages.
    *pad = {s, s->b[PAD_AUX_SET] <= 13 ? s->b[PAD_AUX_SET] : kPadSets, block - 130, true, g_aux, g_aux_rows};
    return true;
  }
  if (block < 0 || block >= LG_BLOCK_MAX || block == kNoPadBlock) return false;
  const LgBlockConvData* conv = Lgblock_GetLgblockConvData(block);
  if (!conv || conv->me > 5) return false;
  InitStsXpt_t* state = getXptFlexPadData(conv);
  if (!state) return false;
  const int set = pnlStup_GetMp2Assign(conv) ? conv->effMe : conv->me;
  *pad = {state, set, set, false, g_me, kXptMeFuncRows};
  return true;
}
int pad_set_of_node(const NODE_BODY* node, const InitStsXpt_t* state) {
  Pad pad;
  if (node && pad_of_block(node->block, &pad)) return pad.set;
  (void)state;
  return kPadSets;
}

// A missing event has kind -1, and the range test refuses it before it could become a negative
// shift, which is undefined. Example: mask P | R is 3 and lets through push (0) and release (1)
// but not hold (2).
bool has_kind(uint16_t mask, int press) { return press >= 0 && press < 16 && ((mask >> press) & 1); }

// Codes whose functions set the page themselves.
bool sets_page(bool aux, int f) {
  // After these codes the dispatch returns before the page jump, which could otherwise overwrite
  // the page just chosen.
  return aux ? (f == 0 || f == 50 || f == 54 || f == 55) : (f == 0 || f == 139 || f == 149 || f == 150);
}

// Utility mode of a ME row: only the DME utility buttons of the first row
// assigned to the DME utility act.
void util_mode_press(const Pad& pad, int b) {
  // Row r owns buttons 3 * kGroup[r] + 1 for mode 0 and + 2 for mode 1: rows 0..3 give 1 and 2, 4
  // and 5, 10 and 11, 13 and 14.
  static constexpr int kGroup[4] = {0, 1, 3, 4};
  for (int r = 0; r < 4; ++r) {
    if (util_row_assign(pad.set, r) != kDmeUtilBus) continue;
    if (b == 3 * kGroup[r] + 1)
      Pnlmain_SetDMEUtilMode(pad.set, 0);
    else if (b == 3 * kGroup[r] + 2)
      Pnlmain_SetDMEUtilMode(pad.set, 1);
    // The first row assigned to bus 11 decides, even when b is not one of its buttons.
    return;
  }
}

// The free-assign row of a code, null when none.
const XptFlxPadFreeFunc_t* free_row(int f) {
  for (const XptFlxPadFreeFunc_t& r : g_free) {
    if (r.code == kPadEnd) break;
    if (r.code == f) return &r;
  }
  return nullptr;
}

}  // namespace

int XptEv_PressKind(const LG_EV_MESSAGE* event) {
  if (!event) return -1;
  int32_t v;
  memcpy(&v, event->value, sizeof v);
  return v;
}

const XptFlxPadFunc_t* Pnlmain_GetXpt_FlxPad_MeFuncTbl(int index) {
  return table_row(g_me, kXptMeFuncRows, index, "Pnlmain_GetXpt_FlxPad_MeFuncTbl", "func_no", g_me_over);
}
const XptFlxPadFreeFunc_t* Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(int index) {
  return table_row(g_free, kXptFreeFuncRows, index, "Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl", "bank",
                   g_free_over);
}

int XptFlxPad_BindMe(uint16_t code, XptFlxPadAct_t action, XptFlxPadTly_t tally) {
  // The end mark is a row too and would otherwise match its own code and take a handler.
  if (code == kPadEnd) return 0;
  for (XptFlxPadFunc_t& r : g_me) {
    if (r.code != code) continue;
    // A null argument keeps the handler already there, so action and tally can be bound in
    // separate calls.
    if (action) r.action = action;
    if (tally) r.tally = tally;
    return 1;
  }
  return 0;
}

int XptFlxPad_BindFree(XptFreeGroup group, int bus, XptFlxPadFreeAct_t action, XptFlxPadTly_t tally) {
  int n = 0;
  for (XptFlxPadFreeFunc_t& r : g_free) {
    if (r.group != group || r.bus != bus) continue;
    if (action) r.action = action;
    if (tally) r.tally = tally;
    ++n;
  }
  return n > 0;
}

void XptFlxPad_SetAuxTable(const XptFlxPadFunc_t* table, int rows) {
  // Only the pointer is kept, so the table must outlive its use here. The dispatch stops at code
  // 255 or after `rows` entries, whichever comes first.
  g_aux = table;
  g_aux_rows = table ? rows : 0;
}

// ---- dispatch
// -----------------------------------------------------------------------
void devAct_pnu_x_me_xpt_flxpad(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg) {
  // A press goes to the first stage that claims it: the open page list, utility mode, a
  // free-assign row, a macro code, then the pad's table. The first two end the press; after the
  // others a release can still cause a page jump.
  if (!event) return;
  const int b = event->number & 0xF;
  if (b == 15) return;
  const int press = XptEv_PressKind(event);
  Pad pad;
  if (!pad_of_block(event->block, &pad)) return;
  if (!pad.aux && PnlL_inh2dis(LgBlockConvDataTbl[event->block].me) == 1) return;
  if (!pad.table) return;
  InitStsXpt_t* s = pad.state;

  // The page list.
  switch (s->b[PAD_LIST]) {
    case 3:
      if (press == LG_PRESS_PUSH) s->b[PAD_LIST] = 1;
      return;
    case 1:
    case 2:
      if (press != LG_PRESS_RELEASE) return;
      // Button 0 closes the list; buttons 1..14 stand for pages 0..13. An empty page is ignored
      // and the list stays as it was. The linked function gets the button number, one above the
      // page, and PAD_PAGE is not written here.
      if (b == 0) {
        s->b[PAD_LIST] = 0;
      } else if (!empty(pad.set, b - 1)) {
        s->b[PAD_LIST] = 2;
        if (auto f = Xpt_Links().MacroEventCmdSetXptPadPage) f(pad.set, b);
      }
      return;
    default:
      break;
  }

  // Taken before a handler can change the page, so the jump at the end belongs to the page on
  // which the button was pressed.
  const int page = current_page(pad.set, s);
  const int slot = slot_of(b);
  const int f = pnlStup_GetXptFlexBtnAsn(pad.set, page, slot);

  // While utility mode is on, only the utility button itself gets through to the stages below;
  // other presses end in util_mode_press.
  if (!pad.aux && Pnlmain_GetUtilMode(pad.mode_index) == 1 &&
      !(f == kUtilModeCode && b == Pnlmain_GetUtilBtn(pad.set))) {
    util_mode_press(pad, b);
    return;
  }

  bool done = false;
  if (!pad.aux && pnlStup_KeyRowMode_FreeMode_CHK(pad.set)) {
    const XptFlxPadFreeFunc_t* r = free_row(f);
    // A bound free row claims the press even when its mask refuses the kind; otherwise a code
    // found in both tables, such as 16, could run its ME action instead. A row without an action
    // falls through to the ME table.
    if (r && r->action) {
      if (has_kind(r->mask, press)) r->action(node, event, s, f);
      done = true;
    }
  }
  if (!done && f >= kMacroFirst && f <= kMacroLast) {
    if (press == LG_PRESS_PUSH)
      if (auto recall = Xpt_Links().Macro_Register_Recall) recall(f - 255, 0);
    done = true;
  }
  if (!done) {
    for (int i = 0; i < pad.rows && pad.table[i].code != kPadEnd; ++i) {
      const XptFlxPadFunc_t& r = pad.table[i];
      if (r.code != f || !has_kind(r.mask, press)) continue;
      if (r.action) r.action(node, event, s, b, f, pad.set);
      if (sets_page(pad.aux, f)) return;
      break;
    }
  }

  // Page jump after a release.
  if (press != LG_PRESS_RELEASE || Pnlmain_GetUtilMode(pad.mode_index) == 1 || f == kUtilModeCode) return;
  // Example: button 3 is slot 1; if its jump byte on this page is 5 and page 5 is not empty, the
  // pad shows page 5 after the button's own function has run. An empty target leaves the page
  // alone.
  const int jump = page_jump(pad.set, page, slot);
  if (jump != 255 && jump <= kLastPage && !empty(pad.set, jump)) show_page(s, jump);
}

// ---- page functions
// -----------------------------------------------------------------
int getXpt_FlxPad_Me_NextPage(NODE_BODY* node, const InitStsXpt_t* pad) {
  const int set = pad_set_of_node(node, pad);
  const int c = current_page(set, pad);
  if (c != kLastPage) {
    // Searches upwards, then wraps to the pages below the current one. With pages 0, 3 and 9
    // filled, 3 gives 9 and 9 gives 0. If no other page is filled, the result is the home page.
    for (int p = c + 1; p <= kLastPage; ++p)
      if (!empty(set, p)) return p;
    if (c == 0) return home_page(set);
  }
  for (int p = 0; p < c; ++p)
    if (!empty(set, p)) return p;
  return home_page(set);
}

int getXpt_FlxPad_Me_PrevPage(NODE_BODY* node, const InitStsXpt_t* pad) {
  const int set = pad_set_of_node(node, pad);
  const int c = current_page(set, pad);
  for (int p = c - 1; p >= 0; --p)
    if (!empty(set, p)) return p;
  // The wrap may stop at 1: page 0 was either tested above or is the current page. This scan
  // includes the current page, so a pad whose only filled page is the current one, above 0, stays
  // there, whereas NEXT gives the home page.
  for (int p = kLastPage; p >= 1; --p)
    if (!empty(set, p)) return p;
  return home_page(set);
}

void devAct_Xpt_FlxPad_Me_Home(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int set) {
  show_page(pad, home_page(set));
}
void devAct_Xpt_FlxPad_Me_TopList(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int) {
  // The list can open directly in state 1 because code 139 acts on release: no release of this key
  // is left over to pick a page.
  pad->b[PAD_LIST] = 1;
}

namespace {
// NEXT (own = NEXT held byte, other = PREV held byte) and its mirror PREV.
void page_key(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int own, int other, bool next) {
  const int press = XptEv_PressKind(event);
  if (press == LG_PRESS_PUSH) {
    pad->b[own] = 1;
    // The second key of the pair finds the other one held. Both held bytes are cleared here
    // because the dispatch swallows the two releases in list state 3, so they never reach the
    // branch below and no page change follows.
    if (pad->b[other] == 1) {
      pad->b[own] = pad->b[other] = 0;
      pad->b[PAD_LIST] = 3;
    }
  } else if (press == LG_PRESS_RELEASE) {
    show_page(pad, next ? getXpt_FlxPad_Me_NextPage(node, pad) : getXpt_FlxPad_Me_PrevPage(node, pad));
    pad->b[own] = 0;
  }
}
}  // namespace

void devAct_Xpt_FlxPad_Me_NextPage(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int, int, int) {
  page_key(node, event, pad, PAD_NEXT_HELD, PAD_PREV_HELD, true);
}
void devAct_Xpt_FlxPad_Me_PrevPage(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int, int, int) {
  page_key(node, event, pad, PAD_PREV_HELD, PAD_NEXT_HELD, false);
}

void devAct_Xpt_FlxPad_Me_Clear(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int) {}
// Being non-null, it makes the dispatch treat codes 1..4 as handled in free mode, so the ME table
// is not searched for them.
void devAct_Xpt_FlxPad_FreeBus_Assign_Status(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int) {}

namespace {

template <int Mode>
void display_mode(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int) {
  pad->b[PAD_DISPLAY] = Mode;
}

// Row protect: rows 1 and 2 are the key rows (bytes 15, 16), rows 3 and
// 4 the A and B rows (bytes 13, 14).
template <int Byte, bool KeyRow1>
void row_protect(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int set) {
  if (KeyRow1 && pnlStup_KeyRowMode_AUX_CHK(set)) return;
  pad->b[Byte] = pad->b[Byte] ? 0 : 1;
}

void attach_mode(int mode) {
  if (auto f = Xpt_Links().MacroAttachSetModeSet) f(mode);
}
int attach_mode_now() {
  auto f = Xpt_Links().MacroAttachSetModeGet;
  return f ? f() : 0;
}
void macro_only(uint8_t value) {
  if (InitStsLd_t* ld = InitStatus_GetLd()) ld->macro_only = value;
}

// PRE MACRO (key 1, own mode 4) and POST MACRO (key 2, own mode 2).
void pre_post(int press, int key) {
  // Trace: PRE pushed gives held 1 and mode 4; POST added gives held 3, mode 6 and macro_only 1;
  // PRE released gives held 2, mode 2 and macro_only 0; POST released gives held 0 and mode 0. A
  // single push leaves a mode that is already set alone.
  const int other = key == kPre ? kPost : kPre;
  int held = Pnlmain_GetPrePost_Sel_Check();
  if (press == LG_PRESS_PUSH) {
    held |= key;
    Pnlmain_SetPrePost_Sel_Check(held);
    if ((held & (kPre | kPost)) == (kPre | kPost)) {
      attach_mode(kBothMode);
      macro_only(1);
    } else if (attach_mode_now() == 0) {
      attach_mode(key == kPre ? kPreMode : kPostMode);
    }
  } else if (press == LG_PRESS_RELEASE) {
    if (auto f = Xpt_Links().devAct_Xpt_Shifh_off_All) f();
    // Tests the set as it was before this release: the released key's bit must still be in it to
    // tell that both keys were down.
    if ((held & (kPre | kPost)) == (kPre | kPost)) {
      attach_mode(other == kPre ? kPreMode : kPostMode);
      macro_only(0);
      Pnlmain_SetPrePost_Sel_Check(held & ~key);
    } else {
      Pnlmain_SetPrePost_Sel_Check(held & ~key);
      attach_mode(0);
    }
  }
}

void pre_macro(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  pre_post(XptEv_PressKind(event), kPre);
}
void post_macro(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  pre_post(XptEv_PressKind(event), kPost);
}

void macro_take(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int) {
  if (auto f = Xpt_Links().Macro_Take) f();
}

void macro_attach_enable(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  if (!event || event->block >= LG_BLOCK_MAX || !SetupMasterEngBuf) return;
  const int me = LgBlockConvDataTbl[event->block].me;
  if (me > 5) return;
  const uint8_t override_ = SetupMasterEngBuf[kAttachOverrideAt];
  const int on = GinitSts_Me_AttachEnableGet(me, override_);
  GinitSts_Me_AttachEnableSet(InitStatus_Global(), me, override_, on ? 0 : 1);
}

void inhibit_set(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  Inhibit_EventSet(XptEv_PressKind(event));
}
void inhibit_all_clear(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  Inhibit_EventAllClear(XptEv_PressKind(event));
}

void setup_copy(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int set) {
  const int press = XptEv_PressKind(event);
  // The first pad held becomes the source, and 255 means that none is chosen. A second pad held
  // before any release becomes the target and starts the copy. The release of either key forgets
  // both, so a further copy needs a new source.
  if (press == LG_PRESS_HOLD) {
    const int from = Pnlmain_GetFlxPad_Me_Setup_CopyFrom();
    if (from == 255) {
      Pnlmain_SetFlxPad_Me_Setup_CopyFrom(set);
    } else {
      Pnlmain_SetFlxPad_Me_Setup_CopyTo(set);
      FlxPad_Me_Setup_Copy_Exec(from, set);
    }
  } else if (press == LG_PRESS_RELEASE) {
    Pnlmain_SetFlxPad_Me_Setup_CopyFrom(255);
    Pnlmain_SetFlxPad_Me_Setup_CopyTo(255);
  }
}

}  // namespace

// The held set lives in the panel state, not in a pad, so a PRE key on one module and a POST key
// on another combine to mode 6.
void devAct_MacroPreSet(int press_kind) { pre_post(press_kind, kPre); }
void devAct_MacroPostSet(int press_kind) { pre_post(press_kind, kPost); }

void FlxPad_Me_Setup_Copy_Exec(int from, int to) {
  // The sets come from the pad state and the selection: never copy
  // outside the 14 sets.
  if (!set_ok(from) || !set_ok(to)) return;
  Beeper_beep(1);
  XptFlexBtnAsn_BtnAssign_Me_Copy_Exec(from, to);
  XptFlexBtnAsn_PageLabel_Me_Copy_Exec(from, to);
  XptFlexBtnAsn_PageJump_Me_Copy_Exec(from, to);
  XptFlexHomePage_Me_Copy_Exec(from, to);
  // Utility row assignments exist for sets 0..11 only, as util_row_assign also assumes, so this
  // part is left out when either set is 12 or 13.
  if (from < 12 && to < 12) Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign(from, to);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label(from, to);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split(from, to);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item(from, to);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray(from, to);
}

void XptFlxPad_BindOwn() {
  struct Own {
    uint16_t code;
    XptFlxPadAct_t action;
  };
  static const Own kOwn[] = {
      {0, devAct_Xpt_FlxPad_Me_Home},
      {1, devAct_Xpt_FlxPad_Me_Clear},  // ROW1..4 ASSIGN STATUS: tallies only
      {2, devAct_Xpt_FlxPad_Me_Clear},
      {3, devAct_Xpt_FlxPad_Me_Clear},
      {4, devAct_Xpt_FlxPad_Me_Clear},
      {5, pre_macro},
      {6, post_macro},
      {7, macro_attach_enable},
      {10, display_mode<0>},
      {11, display_mode<1>},
      {12, display_mode<2>},
      {13, display_mode<3>},
      {14, display_mode<4>},
      {15, display_mode<5>},
      {62, devAct_Xpt_FlxPad_Me_Clear},
      {129, inhibit_set},
      {130, inhibit_all_clear},
      {132, row_protect<15, true>},
      {133, row_protect<16, false>},
      {134, row_protect<13, false>},
      {135, row_protect<14, false>},
      {136, macro_take},
      {137, devAct_Xpt_FlxPad_Me_Clear},
      {139, devAct_Xpt_FlxPad_Me_TopList},
      {140, devAct_Xpt_FlxPad_Me_Clear},
      {141, devAct_Xpt_FlxPad_Me_Clear},
      {142, devAct_Xpt_FlxPad_Me_Clear},
      {148, setup_copy},
      {149, devAct_Xpt_FlxPad_Me_NextPage},
      {150, devAct_Xpt_FlxPad_Me_PrevPage},
      {kPadEmpty, devAct_Xpt_FlxPad_Me_Clear},
  };
  // The null tally leaves tallies bound elsewhere in place, whichever binding comes first.
  for (const Own& o : kOwn) XptFlxPad_BindMe(o.code, o.action, nullptr);
  for (int k = 1; k <= 4; ++k)
    XptFlxPad_BindFree(XFG_ASSIGN_STATUS, k, devAct_Xpt_FlxPad_FreeBus_Assign_Status, nullptr);
}
