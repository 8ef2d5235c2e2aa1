// Crosspoint shift.
#include "pnu_x_xpt/xpt_shift.h"

#include <cstdio>
#include <initializer_list>

#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "node/node_handlers.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_xptasgn.h"

namespace {

enum : int { PAD_DELEG_K1 = 21, PAD_SPLIT_A = 24, PAD_SPLIT_B = 25 };
constexpr int kShiftAllHoldModeAt = 23878, kAuxShiftModeAt = 9694;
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

// SHIFT ALL of a press; `pad` is the pad function's form.
void shift_all(NODE_BODY* node, LG_EV_MESSAGE* event, bool pad) {
  if (!node || !event || !block_ok(node->block)) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[node->block];
  const int set = set_of(c);
  if (set < 0 || PnlL_inh2dis(c.me) == 1) return;
  const int mode = line_shift_mode(c);
  if (mode < 0 || mode == 2 || c.dualMe) return;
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
  const int mode = line_shift_mode(LgBlockConvDataTbl[node->block]);
  if (mode == 0 || mode == 1) shift_all(node, event, true);
}

void DevAct_MeXpt_DelegShift(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  if (!node || !event || !block_ok(node->block) || !SetupMasterEngBuf) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[node->block];
  if (set_of(c) < 0 || PnlL_inh2dis(c.me) == 1 || c.dualMe) return;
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
  const int set = set_of(LgBlockConvDataTbl[block]);
  if (set >= 0 && set_shift_mode(set) > 0) send_row(block, row, false);
}

void devAct_Xpt_Me_Shifh_off_All() {
  for (int block : kXptBlocks) {
    if (!Lgblock_IsDetectedBlock(block)) continue;
    const int set = set_of(LgBlockConvDataTbl[block]);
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
}

void xpt_change_shift_lock(int table) {
  for (int me = 0; me < 6; ++me) {
    bool uses = false;
    for (int set : {me, me + 6}) {
      const int row = Pnlmain_ConvMeToBlockId(set);
      uses = uses || (row >= 0 && row != 255 && pnlStup_GetXptTableAssign(row) == table);
    }
    if (!uses) continue;
    const int block = 99 + 3 * me;
    if (!Lgblock_IsDetectedBlock(block)) continue;
    const LgBlockConvData& c = LgBlockConvDataTbl[block];
    const int set = set_of(c);
    if (set < 0 || c.dualMe) continue;
    const bool sub = c.mainSub == 1;
    for (int row = 2; row < 4; ++row) {
      const int bus = row == 2 ? (sub ? 2 : 0) : (sub ? 6 : 1);
      const int pair = Xpt_BusSource(me, bus);
      if (pair > 0) send_row(block, row, reachable(me, set, pair, 1));
    }
  }
}

void xpt_shift_lock_check_node(int row, int block, int me, int set, int pair, int bus_id) {
  if (row < 0 || row > 3 || pair < 1 || pair > 300 || !block_ok(block) || set < 0 || set > 11) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  if (c.dualMe || set_shift_mode(set) <= 0) return;
  const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "xpt_shift_lock_check_node");
  // Read once: "Panel Main" writes the pad state while this runs.
  int code;
  if (pnlStup_KeyRowMode_AUX_CHK(set))
    code = Pnlmain_GetKeyAUXDeleg(set);
  else if (pnlStup_KeyRowMode_FreeMode_CHK(set))
    code = pad ? pad->b[17 + row] : -1;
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
  const int bus_row = pnu_x_xpt_BusId_to_BlockId(bus_id);
  const int table = bus_row < 0 ? -1 : pnlStup_GetXptTableAssign(bus_row);
  const int n = Xpt_RowButtonCount(set);
  if (table < 0 || table >= kXptTables || n <= 0) return;
  bool first = false, next = false;
  for (int x = 0; x < 2 * n && x < kXptEntries; ++x)
    if ((pnlStup_GetXptAssign(table, x + 1) & 0x3FFF) == pair) (x < n ? first : next) = true;
  if (first != next) send_row(block, row, next);
}

void xpt_change_shift_lock_check_bus(int kind, int me, int bus) {
  if (me < 0 || me > 5) return;
  xpt_change_shift_lock_check_bus_Block(kind, me, bus, 99 + 3 * me);
  xpt_change_shift_lock_check_bus_Block(kind, me, bus, 124 + 3 * me);
}

void xpt_change_shift_lock_check_bus_Block(int kind, int me, int bus, int block) {
  if (!block_ok(block) || !Lgblock_IsDetectedBlock(block) || me < 0 || me > 5) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int set = set_of(c);
  if (set < 0 || c.dualMe) return;
  const int m = set_shift_mode(set);
  if (m <= 0) return;
  // Free-mode and ME-AUX rows follow their buses through their own row
  // modes; utility mode keeps its rows.
  if (pnlStup_KeyRowMode_FreeMode_CHK(set) || pnlStup_KeyRowMode_AUX_CHK(set)) return;
  if (Pnlmain_GetUtilMode(set) == 1) return;
  const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "xpt_change_shift_lock_check_bus_Block");
  if (m != 2 && pad) {
    for (int row = 0; row < 2; ++row) {
      const int code = pad->b[PAD_DELEG_K1 + row];
      int flag = 0;
      if (kind == 0 && Xpt_FlexPad_Deleg2MeBus(code, &flag) == bus)
        xpt_shift_lock_check_node(row, block, me, set, Xpt_BusSource(me, bus), -1);
    }
  }
  if (kind != 0 || !(IsShiftLock() || m == 1)) return;
  const bool sub = c.mainSub == 1;
  for (int row = 2; row < 4; ++row) {
    const int row_bus = row == 2 ? (sub ? 2 : 0) : (sub ? 6 : 1);
    if (row_bus != bus) continue;
    const int pair = Xpt_BusSource(me, bus);
    if (pair > 0) follow(block, row, me, set, pair);
  }
}

void Xpt_FlxPad_Row_Refresh(int block, int row) {
  if (!block_ok(block) || row < 0 || row > 1) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int set = set_of(c);
  if (set < 0) return;
  if (pnlStup_KeyRowMode_FreeMode_CHK(set) || pnlStup_KeyRowMode_AUX_CHK(set)) return;
  const InitStsXpt_t* pad = InitStatus_GetXpt2(set, "Xpt_FlxPad_Row_Refresh");
  if (!pad) return;
  int bus = 0, flag = 0;
  bool dme_util = false;
  if (!Xpt_KeyRowBus(pad->b[PAD_DELEG_K1 + row], &bus, &flag, &dme_util)) return;
  const int pair = dme_util ? Xpt_DmeUtilSource(bus) : Xpt_BusSource(c.me, bus);
  if (pair < 0) return;
  xpt_shift_lock_check_node(row, block, c.me, set, pair, dme_util ? (bus == 15 ? 119 : 120) : -1);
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
}
