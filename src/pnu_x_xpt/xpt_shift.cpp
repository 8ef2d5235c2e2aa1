// Crosspoint shift.
#include "pnu_x_xpt/xpt_shift.h"

#include <cstdio>
#include <initializer_list>

#include "common/utl.h"
#include "slots/cmd_ctrl_slots.h"
#include "slots/cmdset_slots.h"
#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "node/node_handlers.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_xptasgn.h"

namespace {

enum : int { PAD_DELEG_K1 = 21, PAD_SPLIT_A = 24, PAD_SPLIT_B = 25 };
constexpr int kShiftAllHoldModeAt = 23878, kAuxShiftModeAt = 9694, kUtilKindAt = 10037;
constexpr int kAuxBlockA = 142, kAuxBlockB = 143;
constexpr int kXptBlocks[12] = {99, 124, 102, 127, 105, 130, 108, 133, 111, 136, 114, 139};
const char* const kRowName[4] = {"KEY1", "KEY2", "ABUS", "BBUS"};

void send_row(int block, int row, bool on) {
  char path[64];
  snprintf(path, sizeof path, "PNU_X_ME_XPT@ME@%s@%s", kRowName[row], on ? "SHIFT_ON" : "SHIFT_OFF");
  Xpt_Send().operate(0, block, path);
}

bool block_ok(int block) { return block >= 0 && block < LG_BLOCK_MAX; }

// The set of an ME block: the command ME on a second-program line, else
// the ME; -1 for a block without an ME.
int set_of(const LgBlockConvData& c) {
  if (c.me > 5) return -1;
  const int set = pnlStup_GetMp2Assign(&c) ? c.effMe : c.me;
  return set < 12 ? set : -1;
}

// The shift mode of the table of a set's setup row; -1 without a row.
int set_shift_mode(int set) {
  const int row = Pnlmain_ConvMeToBlockId(set);
  if (row < 0 || row == 255) return -1;
  return SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(row), set);
}

// The line's setup row (the command ME on a sub line, else the ME).
int line_shift_mode(const LgBlockConvData& c) { return set_shift_mode(c.mainSub == 1 ? c.effMe : c.me); }

bool reachable(int me, int set, int pair, int shifted) {
  auto f = Xpt_Links().pnu_x_devTly_ME_XPT_ShiftCheck;
  return f && f(me, set, pair, shifted) == shifted;
}

// Reachable only shifted -> on; only unshifted -> off; else nothing.
void follow(int block, int row, int me, int set, int pair) {
  const bool off = reachable(me, set, pair, 0), on = reachable(me, set, pair, 1);
  if (on != off) send_row(block, row, on);
}

// Where a pair lies among the first n crosspoints of a table and among
// the next n.
struct Halves {
  bool first = false, next = false;
};
Halves table_halves(int table, int n, int pair) {
  Halves h;
  if (table < 0 || table >= kXptTables || n <= 0) return h;
  for (int x = 0; x < 2 * n && x < kXptEntries; ++x)
    if ((pnlStup_GetXptAssign(table, x + 1) & 0x3FFF) == pair) (x < n ? h.first : h.next) = true;
  return h;
}

// Bus id of DME utility bus 15 (utility 1) or 2 (utility 2).
int dme_util_bus_id(int bus) { return bus == 15 ? 119 : 120; }

// Decides key row 0/1 with the current source of the bus its delegation
// code names.  With kind 0 (ME bus) or 2 (DME utility bus) only a row on
// that kind's bus `only_bus` is decided; kind -1 decides any.
void key_row_decide(int block, int row, int me, int set, int code, int kind, int only_bus) {
  int bus = 0, flag = 0;
  bool dme_util = false;
  if (!Xpt_KeyRowBus(code, &bus, &flag, &dme_util)) return;
  if (kind >= 0 && (kind != (dme_util ? 2 : 0) || bus != only_bus)) return;
  const int pair = dme_util ? Xpt_DmeUtilSource(bus) : Xpt_BusSource(me, bus);
  if (pair > 0) xpt_shift_lock_check_node(row, block, me, set, pair, dme_util ? dme_util_bus_id(bus) : -1);
}

// Decides the ME-AUX row (key row 1) with the current source of its bus.
void meaux_row_decide(int block, int me, int set) {
  int pair = 0;
  const int bus_id = pnu_x_meaux_xpt_pair(set, &pair);
  if (bus_id >= 0) xpt_shift_lock_check_node(1, block, me, set, pair, bus_id);
}

// 1 while utility rows follow their buses: the utility-mode kind of the
// setup is 0.
bool util_rows_follow() { return SetupMasterEngBuf && SetupMasterEngBuf[kUtilKindAt] == 0; }

// Decides row 0..3 of a set in utility mode with the current source of
// the row's utility bus; with kind 0 (ME bus) or 2 (DME utility bus) only
// a row on that kind's bus `only_bus`, kind -1 any.
void util_row_decide(int block, int row, int me, int set, int main_sub, int kind, int only_bus) {
  auto f = Xpt_Links().UtilMode_Get_MeXpt_bus;
  int k = 0, bus = 0, pair = 0;
  if (!f || !f(row, me, set, main_sub, &k, &bus, &pair)) return;
  if (kind >= 0 && (k != kind || bus != only_bus)) return;
  xpt_shift_lock_check_node(row, block, me, set, pair, k == 2 ? dme_util_bus_id(bus) : -1);
}

// A (row 2) and B (row 3) buses: 0 and 1, or 2 and 6 on the second
// program's side.
int ab_bus(bool sub, int row) { return row == 2 ? (sub ? 2 : 0) : (sub ? 6 : 1); }

// The switcher status (group, bus) under which a change of an AUX-type
// bus id is reported; false for an id that is never reported so.
bool status_bus_of(int id, int* group, int* bus) {
  struct Run {
    int first, last, group, bus;
  };
  static constexpr Run kRuns[] = {{0, 0, 63, 128},    {1, 64, 48, 128},   {65, 72, 49, 128},  {73, 73, 20, 17},
                                  {74, 74, 21, 17},   {119, 120, 40, 144}, {121, 122, 41, 128}};
  if (Utility_GetBankBusRov3_MeXpt(id, group, bus)) return true;
  if (id >= 75 && id <= 90) {  // DME buses: the id itself
    *group = id;
    *bus = 176;
    return true;
  }
  for (const Run& r : kRuns)
    if (id >= r.first && id <= r.last) {
      *group = r.group;
      *bus = r.bus + id - r.first;
      return true;
    }
  return false;
}

// Bus id of AUX row r's A (which 0) or B (1) bus, from the destination
// the initial status holds; -1 for none or an inhibited destination.
int aux_row_bus(int r, int which) {
  const uint8_t* sel = XptAux_Sel(r, which ? AUXSEL_SECOND : AUXSEL_FIRST);
  if (!sel) return -1;
  const int id = XptAux_DelegBus(r, Setup_ByteLoad(sel));
  return (id & 0x8000) ? -1 : id;
}

// SHIFT ALL of a press; `pad` is the pad function's form.
void shift_all(NODE_BODY* node, LG_EV_MESSAGE* event, bool pad) {
  if (!node || !event || !block_ok(node->block)) return;
  const LgBlockConvData c = LgBlock_ConvEntry(node->block);
  const int set = set_of(c);
  if (set < 0 || PnlL_inh2dis(c.me) == 1) return;
  const int mode = line_shift_mode(c);
  if (mode < 0 || mode == 2 || c.dualMe || IsDualBus(node->block) == 1) return;
  const int press = XptEv_PressKind(event);
  int on;
  if (SetupMasterEngBuf && SetupMasterEngBuf[kShiftAllHoldModeAt] == 1) {
    if (press == LG_PRESS_PUSH || press == LG_PRESS_HOLD)
      on = 1;
    else if (press == LG_PRESS_RELEASE)
      on = 0;
    else
      return;
  } else {
    if (press != LG_PRESS_PUSH) return;
    on = Pnlmain_GetShiftAllBusInfo(set) != 1 ? 1 : 0;
  }
  pnlmain_send_msg_shift_ope(node->block, set, on, on, pad ? 1 : 0);
}

}  // namespace

int IsShiftLock() {
  auto attach = Xpt_Links().MacroAttachSetModeGet;
  return (attach && attach() != 0) || (Inhibit_GetStatus() & kInhibitSetting) ? 1 : 0;
}

int IsKeyShiftLock(const LgBlockConvData* conv, int code) {
  if (IsShiftLock() || (code >= 25 && code <= 32)) return 1;
  if (!conv) return 0;
  const InitStsXpt_t* pad = getXptFlexPadData(conv);
  if (pad && (pad->b[PAD_SPLIT_A] != 255 || pad->b[PAD_SPLIT_B] != 255)) return 1;
  const int set = set_of(*conv);
  return set >= 0 && Pnlmain_GetUtilMode(set) == 1 ? 1 : 0;
}

void pnlmain_send_msg_shift_ope(int block, int set, int on, int state, int with_key1) {
  if (!block_ok(block) || set < 0 || set > 11 || state < 0 || state > 2) return;
  for (int row = with_key1 ? 0 : 1; row < 4; ++row) send_row(block, row, on != 0);
  Pnlmain_SetShiftAllBusInfo(set, state);
}

void DevAct_MeXpt_ShiftAll(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) { shift_all(node, event, false); }

void devAct_Xpt_FlxPad_Me_Shift_All(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  if (!node || !block_ok(node->block)) return;
  const int mode = line_shift_mode(LgBlock_ConvEntry(node->block));
  if (mode == 0 || mode == 1) shift_all(node, event, true);
}

void DevAct_MeXpt_DelegShift(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  if (!node || !event || !block_ok(node->block) || !SetupMasterEngBuf) return;
  const LgBlockConvData c = LgBlock_ConvEntry(node->block);
  if (set_of(c) < 0 || PnlL_inh2dis(c.me) == 1 || c.dualMe || IsDualBus(node->block) == 1) return;
  const int mode = SetupMasterEngBuf[kAuxShiftModeAt];
  if (mode == 0) return;
  const int press = XptEv_PressKind(event);
  if (mode == 2) {
    if (press == LG_PRESS_PUSH || press == LG_PRESS_HOLD)
      send_row(node->block, 0, true);
    else if (press == LG_PRESS_RELEASE)
      send_row(node->block, 0, false);
  } else if (press == LG_PRESS_PUSH) {
    const NODE_STATUS* st = lgBlock_getNodeStatus(node->block);
    const bool on = st && node_querrySelectByRelPath(st, node, "SHIFT_ON") == 1;
    send_row(node->block, 0, !on);
  }
}

void devAct_Xpt_Me_Shifh_off(int block, int row) {
  if (!block_ok(block) || row < 0 || row > 3 || !Lgblock_IsDetectedBlock(block)) return;
  const int set = set_of(LgBlock_ConvEntry(block));
  if (set >= 0 && set_shift_mode(set) > 0) send_row(block, row, false);
}

void devAct_Xpt_Me_Shifh_off_All() {
  for (int block : kXptBlocks) {
    if (!Lgblock_IsDetectedBlock(block)) continue;
    const int set = set_of(LgBlock_ConvEntry(block));
    if (set < 0 || set_shift_mode(set) != 2) continue;
    for (int row = 0; row < 4; ++row) send_row(block, row, false);
  }
}

void devAct_Xpt_Shifh_off_All() {
  if (!System_IsSameSeries(1)) return;
  devAct_Xpt_Me_Shifh_off_All();
  // The AUX rows' A and B buses; a row without shift has no SHIFT_ON node
  // to leave.
  for (int block : {kAuxBlockA, kAuxBlockB}) {
    if (!Lgblock_IsDetectedBlock(block)) continue;
    send_row(block, 2, false);
    send_row(block, 3, false);
  }
}

void xpt_change_shift_off(int table) {
  for (int set = 0; set < 12; ++set) {
    const int row = Pnlmain_ConvMeToBlockId(set);
    if (row >= 0 && row != 255 && pnlStup_GetXptTableAssign(row) == table) {
      devAct_Xpt_Me_Shifh_off_All();
      return;
    }
  }
  // No ME row uses the table: the AUX rows' buses that do.
  for (int r = 0; r < 2; ++r) {
    const InitStsXpt_t* pad = XptAux_Pad(r);
    if (!pad || pad->b[AUXPAD_2ND_DELEG] == 0) continue;
    for (int which = 0; which < 2; ++which) {
      const int id = aux_row_bus(r, which);
      if (id >= 0 && XptAux_BusTable(id) == table) send_row(kAuxBlockA + r, which ? AUX_BBUS : AUX_ABUS, false);
    }
  }
}

void xpt_change_shift_lock(int table) {
  for (int me = 0; me < 6; ++me) {
    bool uses = false;
    for (int set : {me, me + 6}) {
      const int row = Pnlmain_ConvMeToBlockId(set);
      uses = uses || (row >= 0 && row != 255 && pnlStup_GetXptTableAssign(row) == table);
    }
    if (uses) xpt_change_shift_lock_check(me);
  }
}

void xpt_change_shift_lock_check(int me) { xpt_change_shift_lock_check_main_sub(me, -1); }

void xpt_change_shift_lock_check_main_sub(int me, int second) {
  if (me < 0 || me > 5) return;
  // The ME's main block, then its block on a second line.
  for (int block : {99 + 3 * me, 124 + 3 * me}) {
    if (!Lgblock_IsDetectedBlock(block)) continue;
    const LgBlockConvData c = LgBlock_ConvEntry(block);
    const int set = set_of(c);
    if (set < 0 || c.dualMe) continue;
    // Key rows by their delegated buses; ME-AUX and free rows show other
    // buses.
    const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "xpt_change_shift_lock_check_main_sub");
    if (pad && !pnlStup_KeyRowMode_AUX_CHK(set) && !pnlStup_KeyRowMode_FreeMode_CHK(set))
      for (int row = 0; row < 2; ++row) key_row_decide(block, row, me, set, pad->b[PAD_DELEG_K1 + row], -1, -1);
    const bool sub = second < 0 ? c.mainSub == 1 : second == 1;
    for (int row = 2; row < 4; ++row) {
      const int pair = Xpt_BusSource(me, ab_bus(sub, row));
      if (pair > 0) send_row(block, row, reachable(me, set, pair, 1));
    }
  }
}

void xpt_shift_lock_check_node(int row, int block, int me, int set, int pair, int bus_id) {
  if (row < 0 || row > 3 || pair < 1 || pair > 300 || !block_ok(block) || set < 0 || set > 11) return;
  const LgBlockConvData c = LgBlock_ConvEntry(block);
  if (c.dualMe || set_shift_mode(set) <= 0) return;
  const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "xpt_shift_lock_check_node");
  // Read once: "Panel Main" writes the pad state while this runs.
  int code;
  if (pnlStup_KeyRowMode_AUX_CHK(set))
    code = Pnlmain_GetKeyAUXDeleg(set);
  else if (pnlStup_KeyRowMode_FreeMode_CHK(set))
    code = pad ? pad->b[17 + row] : -1;
  else if (Pnlmain_GetUtilMode(set) == 1)
    code = 0;  // a utility row: the set's utility mode makes it follow
  else if (row < 2 && pad)
    code = pad->b[PAD_DELEG_K1 + row];
  else
    return;
  if (code < 0 || code > 255 || !IsKeyShiftLock(&c, code)) return;
  const bool aux_kind = (bus_id >= 0 && bus_id <= 90) || bus_id == 121 || bus_id == 122 || bus_id == 194 ||
                        bus_id == 195;
  if (!aux_kind) {
    follow(block, row, me, set, pair);
    return;
  }
  const Halves h = table_halves(XptAux_BusTable(bus_id), Xpt_MeRowButtonCount(set), pair);
  if (h.first != h.next) send_row(block, row, h.next);
}

void xpt_change_shift_lock_check_bus(int kind, int me, int bus) {
  if (me < 0 || me > 5) return;
  xpt_change_shift_lock_check_bus_Block(kind, me, bus, 99 + 3 * me);
  xpt_change_shift_lock_check_bus_Block(kind, me, bus, 124 + 3 * me);
}

void xpt_change_shift_lock_check_bus_Block(int kind, int me, int bus, int block) {
  if (!block_ok(block) || !Lgblock_IsDetectedBlock(block) || me < 0 || me > 5) return;
  const LgBlockConvData c = LgBlock_ConvEntry(block);
  const int set = set_of(c);
  if (set < 0 || c.dualMe) return;
  const int m = set_shift_mode(set);
  if (m <= 0) return;
  const bool util = Pnlmain_GetUtilMode(set) == 1;
  if (pnlStup_KeyRowMode_FreeMode_CHK(set)) {
    // Every free row on the changed bus; an ME key bus is a bus of kind 1.
    if ((m == 1 || (m == 2 && IsShiftLock())) && !util)
      for (int row = 0; row < 4; ++row)
        Xpt_FlxPad_FreeMode_Row_Refresh(block, row, kind == 0 && Pnlmain_IsRov3MeBusKey(bus) ? 1 : kind, bus);
    return;
  }
  // Utility rows follow their utility buses, the key rows and the A and
  // B rows alike.
  if (util) {
    if (util_rows_follow() && (kind == 0 || kind == 2))
      for (int row = 0; row < 4; ++row) util_row_decide(block, row, me, set, c.mainSub, kind, bus);
    return;
  }
  const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "xpt_change_shift_lock_check_bus_Block");
  if (pnlStup_KeyRowMode_AUX_CHK(set))
    meaux_row_decide(block, me, set);
  else if (m != 2 && pad && (kind == 0 || kind == 2))
    for (int row = 0; row < 2; ++row) key_row_decide(block, row, me, set, pad->b[PAD_DELEG_K1 + row], kind, bus);
  if (kind != 0 || !(IsShiftLock() || m == 1)) return;
  for (int row = 2; row < 4; ++row) {
    if (ab_bus(c.mainSub == 1, row) != bus) continue;
    const int pair = Xpt_BusSource(me, bus);
    if (pair > 0) follow(block, row, me, set, pair);
  }
}

void xpt_change_shift_lock_check_AuxOnMe(int kind, int group) {
  for (int block : kXptBlocks) {
    if (!Lgblock_IsDetectedBlock(block)) continue;
    const LgBlockConvData c = LgBlock_ConvEntry(block);
    const int set = set_of(c);
    if (set >= 0 && (pnlStup_KeyRowMode_AUX_CHK(set) || pnlStup_KeyRowMode_FreeMode_CHK(set)))
      xpt_change_shift_lock_check_bus_Block(kind, c.me, group, block);
  }
}

void xpt_change_shift_lock_check_Aux(int group, int bus, int pair) {
  for (int r = 0; r < 2; ++r) {
    const int n = PnlBuf.row[PNLBUF_AUX_ROW0 + r].lastPos;
    const InitStsXpt_t* pad = XptAux_Pad(r);
    // Read once: "Panel Main" writes the pad state while this runs.
    const int router = pad ? pad->b[AUXPAD_ROUTER] : 1, second = pad ? pad->b[AUXPAD_2ND_DELEG] : 0;
    if (n == 255 || router != 0 || second != 1) continue;
    const int block = kAuxBlockA + r;
    for (int which = 0; which < 2; ++which) {
      const int id = aux_row_bus(r, which);
      int g = 0, b = 0;
      if (id < 0 || !status_bus_of(id, &g, &b) || g != group || b != bus) continue;
      const int table = XptAux_BusTable(id);
      const int m = SetupMasterEngBuf_GetXptShiftMode(table, kAuxSet0 + r);
      if (m != 1 && !(m != 0 && IsShiftLock())) continue;
      const Halves h = table_halves(table, n, pair);
      const int node = which ? AUX_BBUS : AUX_ABUS;
      const bool shifted = XptAux_Shifted(block, node);
      if (h.next && !h.first && !shifted)
        send_row(block, node, true);
      else if (h.first && !h.next && shifted)
        send_row(block, node, false);
    }
  }
}

void Xpt_FlxPad_Row_Refresh(int block, int row) {
  if (!block_ok(block) || row < 0 || row > 3) return;
  const LgBlockConvData c = LgBlock_ConvEntry(block);
  const int set = set_of(c);
  if (set < 0) return;
  // In utility mode every row shows its utility bus.
  if (Pnlmain_GetUtilMode(set) == 1) {
    util_row_decide(block, row, c.me, set, c.mainSub, -1, -1);
    return;
  }
  if (row > 1) return;
  if (pnlStup_KeyRowMode_FreeMode_CHK(set)) {
    Xpt_FlxPad_FreeMode_Row_Refresh(block, row, 255, -1);
    return;
  }
  if (pnlStup_KeyRowMode_AUX_CHK(set)) {
    // The key-1 row is the delegation row: no sources.
    if (row == 1) meaux_row_decide(block, c.me, set);
    return;
  }
  const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "Xpt_FlxPad_Row_Refresh");
  if (pad) key_row_decide(block, row, c.me, set, pad->b[PAD_DELEG_K1 + row], -1, -1);
}

int XptTally_ShiftCheck(int crosspoint, const uint16_t* list, int count, int second_half) {
  if (!list || count <= 0) return 0;
  const int from = second_half == 1 ? count : 0;
  for (int i = from; i < from + count; ++i)
    if (list[i] == crosspoint) return 1;
  return 0;
}

void XptShift_Bind() {
  node_bindAction(NH_DevAct_MeXpt_ShiftAll, DevAct_MeXpt_ShiftAll);
  node_bindAction(NH_DevAct_MeXpt_DelegShift, DevAct_MeXpt_DelegShift);
  XptFlxPad_BindMe(146, devAct_Xpt_FlxPad_Me_Shift_All, nullptr);
  CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux = xpt_change_shift_lock_check_Aux;
  CmdSetSlots_Get().xpt_change_shift_lock_check_AuxOnMe = xpt_change_shift_lock_check_AuxOnMe;
}
