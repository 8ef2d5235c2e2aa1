// AUX crosspoint rows.
#include "pnu_x_xpt/xpt_aux.h"

#include <atomic>

#include "common/flog.h"
#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/pnlbuf.h"
#include "node/node.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"
#include "setup/setup_xptasgn.h"

namespace {

constexpr int kPush = 0, kRelease = 1, kHold = 2;
constexpr const char* kShiftOn[4] = {"@PNU_X_ME_XPT@ME@KEY1@SHIFT_ON", "@PNU_X_ME_XPT@ME@KEY2@SHIFT_ON",
                                     "@PNU_X_ME_XPT@ME@ABUS@SHIFT_ON", "@PNU_X_ME_XPT@ME@BBUS@SHIFT_ON"};
constexpr const char* kShiftOff[4] = {"@PNU_X_ME_XPT@ME@KEY1@SHIFT_OFF", "@PNU_X_ME_XPT@ME@KEY2@SHIFT_OFF",
                                      "@PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF", "@PNU_X_ME_XPT@ME@BBUS@SHIFT_OFF"};

std::atomic<int> g_shift_over{0}, g_table_over{0};

constexpr int kDoubleClick = 3;
constexpr int kNone = 255;
constexpr int kBusIds = kAuxBusIdMax + 1;
constexpr int kDelegAssignAt = 9182;  // AuxDelegAssign: 2 rows x 128 x 16 bits
constexpr int kAuxShiftModeAt = 9694;  // AuxShiftMode, per row
constexpr int kDelegPositions = 128;
constexpr int kShiftButton = 119;

// Last press kind of each destination's delegation key (read by the
// tallies on "Panel Status").
std::atomic<uint8_t> g_deleg_btn[kBusIds];

std::atomic<int> g_copy_from{kNone}, g_copy_to{kNone};

XptFlxPadFunc_t g_aux_table[kXptAuxFuncRows];


const uint8_t* eng() { return SetupMasterEngBuf; }
XptLinks& X() { return Xpt_Links(); }

// Destination index byte of the row (first or second), kNone when none.
int dest_index(int row, bool second) {
  const uint8_t* p = XptAux_Sel(row, second ? AUXSEL_SECOND : AUXSEL_FIRST);
  return p ? *p : kNone;
}
// Bus id of a destination index, -1 unless it is at most 215 and has a
// crosspoint block.
int valid_bus(int row, int index) {
  if (index == kNone) return -1;
  const int id = XptAux_DelegBus(row, index);
  if (id > kAuxBusIdMax || pnu_x_xpt_BusId_to_BlockId(id) < 0) return -1;
  return id;
}
// The AUX row of a pad action (from its event's block).
int action_row(const LG_EV_MESSAGE* ev) { return ev ? XptAux_Row(ev->block) : -1; }
bool router_mode(const InitStsXpt_t* pad) { return pad && pad->b[AUXPAD_ROUTER] == 1; }

void aux_mix(LG_EV_MESSAGE* ev, InitStsXpt_t* pad, bool second) {
  const int r = action_row(ev);
  if (r < 0 || !pad || router_mode(pad)) return;
  if (second && pad->b[AUXPAD_2ND_DELEG] == 0) return;
  const int index = dest_index(r, second);
  if (index == kNone) return;
  const int id = XptAux_DelegBus(r, index);
  if (id < 1 || id > 63 || (id & 1) == 0) return;
  const int m = id < 49 ? id : 0;  // kept as the panel has always done: 49..63 act on bus 0
  const int state = X().AuxMixStatusGet ? X().AuxMixStatusGet(m) : 0;
  if (X().MacroEventCmdSetAuxMix) X().MacroEventCmdSetAuxMix(ev, m, state ? 0 : 1);
}

void xpt_hold(LG_EV_MESSAGE* ev, InitStsXpt_t* pad, bool second) {
  const int r = action_row(ev);
  if (r < 0 || !pad) return;
  if (router_mode(pad)) {
    devAct_AuxXpt_rtr_hold2(kAuxSet0 + r, pad->b[AUXPAD_2ND_DELEG], second ? 1 : 0);
    return;
  }
  if (second && pad->b[AUXPAD_2ND_DELEG] == 0) return;
  const int index = dest_index(r, second);
  if (index == kNone) return;
  const int id = XptAux_DelegBus(r, index);
  (void)id;  // the hold command of the bus
}

// Shift of a source row off after its key flag was cleared, unless the
// bus's table shift mode is 1.
void devAct_Xpt_AUX_Shifh_off(int block, int bus_id, int bus) {
  const int b = pnu_x_xpt_BusId_to_BlockId(bus_id);
  const int t = b < 0 ? -1 : pnlStup_GetXptTableAssign(b);
  if (t >= 0 && t < kXptTables && eng() && eng()[9000 + t] == 1) return;
  Pnlmain_SendMsg_Operate(0, block, bus == 2 ? "PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF" : "PNU_X_ME_XPT@ME@BBUS@SHIFT_OFF");
}

void key_flag(LG_EV_MESSAGE* ev, InitStsXpt_t* pad, bool second) {
  const int r = action_row(ev);
  if (r < 0 || !pad) return;
  const bool d2 = pad->b[AUXPAD_2ND_DELEG] != 0;
  if (second && !d2) return;
  const int index = dest_index(r, second);
  if (index == kNone) return;
  const int id = XptAux_DelegBus(r, index);
  const int kind = X().pnu_x_checkBusIsKey ? X().pnu_x_checkBusIsKey(id) : 0;
  uint8_t& f = pad->b[second ? AUXPAD_KEY2 : AUXPAD_KEY1];
  const int pk = XptEv_PressKind(ev);
  if (pk == kPush) {
    if (kind != 2) f = 1;
    return;
  }
  if (pk != kRelease) return;
  f = 0;
  if (d2) devAct_Xpt_AUX_Shifh_off(ev->block, id, second ? 3 : 2);
}

// Momentary shift of a source row: Release off, Push and Hold on.
void momentary(int block, int row_node, int press_kind) {
  if (press_kind == kRelease)
    XptAux_SetShift(block, row_node, false);
  else if (press_kind == kPush || press_kind == kHold)
    XptAux_SetShift(block, row_node, true);
}

}  // namespace

// ---- row helpers ---------------------------------------------------------------------------------
int XptAux_Row(int block) { return block == kAuxBlock0 || block == kAuxBlock0 + 1 ? block - kAuxBlock0 : -1; }

InitStsXpt_t* XptAux_Pad(int row) {
  return row == 0 || row == 1 ? InitStatus_GetXpt2(kAuxSet0 + row, "XptAux_Pad") : nullptr;
}

uint8_t* XptAux_Sel(int row, int at) {
  uint8_t* p = SetupInitStatus_GetAuxXpt();
  return p && (row == 0 || row == 1) ? p + 4 * row + at : nullptr;
}

bool XptAux_Shifted(int block, int row_node) {
  // The row node's selected child (the next control pass makes it active).
  const NODE_BODY* list = lgBlock_getNodeList(block);
  const NODE_STATUS* status = lgBlock_getNodeStatus(block);
  if (!list || !status) return false;
  const int n = node_convAbsPath2Num(list, kShiftOn[row_node & 3]);
  if (n < 0 || !list[n].branch) return false;
  const uint16_t parent = list[n].branch[1];
  return parent < LgBlock_Info[block].count && nodeSts_get(&status[parent].select) == n;
}
void XptAux_SetShift(int block, int row_node, bool on) {
  node_setByAbsPath(block, on ? kShiftOn[row_node & 3] : kShiftOff[row_node & 3]);
}

void XptAux_Held(PnlBufRow_t& rec, int bus, int n, bool on) {
  if (n < 0 || n >= 32 * 10) return;
  uint64_t& w = rec.hold[bus & 3][n / 32];
  const uint64_t bit = uint64_t(1) << (n % 32);
  w = on ? (w | bit) : (w & ~bit);
}
int XptAux_LowestHeld(const PnlBufRow_t& rec, int bus) {
  for (int i = 0; i < 10; ++i) {
    const uint32_t w = uint32_t(rec.hold[bus & 3][i]);
    if (w) return 32 * i + __builtin_ctz(w);
  }
  return -1;
}

int push_shift_btn_2nd_deleg_on(int row, int n, int mode, int press_kind, int block) {
  if (row < 0 || row > 1) {
    if (g_shift_over.fetch_add(1, std::memory_order_relaxed) < 10)
      flog_err("pnl", "%s : bus_index=%d Over\n", "push_shift_btn_2nd_deleg_on", row);
    return 1;
  }
  if (n != 119) return 0;
  const int node = row == 0 ? AUX_ABUS : AUX_BBUS;
  if (mode == 1) {
    if (press_kind == kPush) XptAux_SetShift(block, node, !XptAux_Shifted(block, node));
    return 1;
  }
  if (mode == 2) {
    momentary(block, node, press_kind);
    return 1;
  }
  return 0;
}

int push_shift_btn_2nd_deleg_off(int press_kind, int block) {
  momentary(block, AUX_ABUS, press_kind);
  return 1;
}

// ---- delegation-key bytes ---------------------------------------------------------------------
int Pnlmain_GetDelegBtnStatus(int bus_id) {
  return bus_id >= 0 && bus_id < kBusIds ? g_deleg_btn[bus_id].load(std::memory_order_relaxed) : 1;
}
void Pnlmain_SetDelegBtnStatus(int bus_id, int press_kind) {
  if (bus_id >= 0 && bus_id < kBusIds) g_deleg_btn[bus_id].store(uint8_t(press_kind), std::memory_order_relaxed);
}
void XptAux_DelegBtnInit() {
  for (int i = 0; i < kBusIds; ++i) g_deleg_btn[i].store(i <= 122 ? 1 : 0, std::memory_order_relaxed);
}

int XptAux_DelegBus(int row, int index) {
  // The index is a byte, but a row has 128 entries: beyond them is no
  // destination (the next row or the shift mode bytes would be read).
  if (!eng() || row < 0 || row > 1 || index < 0 || index >= kDelegPositions) return kNone;
  const uint8_t* p = eng() + kDelegAssignAt + 256 * row + 2 * index;
  return p[0] | p[1] << 8;
}

// ---- row presses ---------------------------------------------------------------------------------
void devAct_pnu_x_me_xpt_aux_bus(int bus, NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (!event) return;
  const int r = XptAux_Row(event->block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad || bus < 0 || bus > 3) return;
  if (pad->b[AUXPAD_ROUTER]) {
    if (bus == 0) devAct_pnu_x_me_xpt_rtr_key1(node, event);
    else if (bus == 1) devAct_pnu_x_me_xpt_rtr_key2(node, event);
    else devAct_pnu_x_me_xpt_rtr_bus_xpt(node, event, bus);
    return;
  }
  if (bus <= 1) devAct_pnu_x_me_xpt_aux_key_common(node, event, bus);
}

void devAct_pnu_x_me_xpt_aux_key_common(NODE_BODY*, LG_EV_MESSAGE* event, int w) {
  const int pk = XptEv_PressKind(event);
  if (pk != kPush && pk != kRelease && pk != kDoubleClick) return;
  const int block = event->block;
  const int r = XptAux_Row(block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad) return;
  const int k = PnlBuf.row[kAuxSet0 + r].transFlag;
  const bool d2 = pad->b[AUXPAD_2ND_DELEG] != 0;
  const int row_node = w == 0 ? AUX_KEY1 : AUX_KEY2;
  int n = event->number & 0xFF;
  if (n == kShiftButton) {
    const int mode = eng() ? eng()[kAuxShiftModeAt + r] : 0;
    if (!d2) {
      if (w == 0) {
        if (pk == kPush) XptAux_SetShift(block, AUX_KEY1, true);
        if (pk == kRelease) XptAux_SetShift(block, AUX_KEY1, false);
      }
      return;
    }
    if (mode == 1) {
      if (pk == kPush) XptAux_SetShift(block, row_node, !XptAux_Shifted(block, row_node));
      return;
    }
    if (mode == 2) {
      if (pk == kPush) XptAux_SetShift(block, row_node, true);
      if (pk == kRelease) XptAux_SetShift(block, row_node, false);
      return;
    }
    n = k;
  }
  if (!d2 && w == 1) n = (n + k) & 0xFF;
  if (XptAux_Shifted(block, row_node) && (d2 || w == 0)) n += k;
  const int i = n & 0xFF;
  const int id = XptAux_DelegBus(r, i);
  if ((id & 0x8000) || id == kNone) return;
  if (pk == kDoubleClick) {
    if (id == 73 || id == 74) pnlMain_send_pageSwMsg("Page#2113.0");
    return;
  }
  Pnlmain_SetDelegBtnStatus(id, pk);
  if (pk != kPush || id > kAuxBusIdMax || pnu_x_xpt_BusId_to_BlockId(id) < 0) return;
  uint8_t* sel = XptAux_Sel(r, w == 1 && d2 ? AUXSEL_SECOND : AUXSEL_FIRST);
  if (sel) *sel = uint8_t(i);
}

// ---- AUX Varo Ver -------------------------------------------------------------------------------
const XptFlxPadFunc_t* Pnlmain_GetXpt_FlxPad_AuxFuncTbl(int n) {
  n &= 0xFF;
  if (n < kXptAuxFuncRows) return &g_aux_table[n];
  if (g_table_over.fetch_add(1, std::memory_order_relaxed) < 10)
    flog_err("pnl", "%s : func_no=%d Over\n", "Pnlmain_GetXpt_FlxPad_AuxFuncTbl", n);
  return &g_aux_table[0];
}
int Pnlmain_GetFlxPad_Aux_Setup_CopyFrom() { return g_copy_from.load(std::memory_order_relaxed); }
int Pnlmain_GetFlxPad_Aux_Setup_CopyTo() { return g_copy_to.load(std::memory_order_relaxed); }

void devAct_Xpt_FlxPad_Aux_RouterMode(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int) {
  if (!pad || pad->b[AUXPAD_ROUTER] > 1) return;
  pad->b[AUXPAD_ROUTER] ^= 1;
  lgBlock_Re_connectPhsDev();
}

void devAct_Xpt_FlxPad_Aux_2ndDelegation(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  const int r = action_row(ev);
  if (r < 0 || !pad) return;
  const int block = kAuxBlock0 + r;
  pad->b[AUXPAD_2ND_DELEG] = pad->b[AUXPAD_2ND_DELEG] == 1 ? 0 : 1;
  if (pad->b[AUXPAD_2ND_DELEG] == 0) {
    XptAux_SetShift(block, AUX_KEY1, false);
    XptAux_SetShift(block, AUX_KEY2, false);
  }
  XptAux_SetShift(block, AUX_ABUS, false);
  XptAux_SetShift(block, AUX_BBUS, false);
}

void devAct_Xpt_FlxPad_Aux_Destination(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int) {
  if (pad) pad->b[AUXPAD_DEST_DISPLAY] = pad->b[AUXPAD_DEST_DISPLAY] == 1 ? 0 : 1;
}

void devAct_Xpt_FlxPad_Aux_AuxMix(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  aux_mix(ev, pad, false);
}
void devAct_Xpt_FlxPad_Aux_2ndAuxMix(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  aux_mix(ev, pad, true);
}
void devAct_Xpt_FlxPad_Aux_XptHold(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  xpt_hold(ev, pad, false);
}
void devAct_Xpt_FlxPad_Aux_2ndXptHold(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  xpt_hold(ev, pad, true);
}
void devAct_Xpt_FlxPad_Aux_Key(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  key_flag(ev, pad, false);
}
void devAct_Xpt_FlxPad_Aux_2ndKey(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  key_flag(ev, pad, true);
}
void devAct_Xpt_FlxPad_Aux_MacroTake(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int, int) {
  if (X().devAct_pnu_x_fp_macro_take) X().devAct_pnu_x_fp_macro_take(ev, 0, pad);
}

void devAct_Xpt_FlxPad_Aux_Setup_Copy(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t*, int, int, int) {
  const int r = action_row(ev);
  if (r < 0) return;
  const int set = kAuxSet0 + r;
  const int pk = XptEv_PressKind(ev);
  if (pk == kHold) {
    if (g_copy_from.load() == kNone) {
      g_copy_from.store(set);
    } else {
      g_copy_to.store(set);
      FlxPad_Me_Setup_Copy_Exec(g_copy_from.load(), set);
    }
  } else if (pk == kRelease) {
    if (g_copy_to.load() != kNone)
      g_copy_to.store(kNone);
    else
      g_copy_from.store(kNone);
  }
}

// ---- bus checks -----------------------------------------------------------------------------------
int AuxXptEnableCheck(int bus_id) {
  if (bus_id < 0 || bus_id > kAuxBusIdMax) return 0;
  // The switcher has AUX buses 1 to 48 only: ids 49..64 take nothing.
  if (bus_id >= 49 && bus_id <= 64) return 0;
  int me = Utility_ConvBusIdToMe_Key(bus_id);
  if (me < 0) me = Utility_ConvBusIdToMe_Util(bus_id);
  if (me >= 0) return PnlL_inhibit(me) == 1 ? 0 : 1;
  if ((bus_id >= 79 && bus_id <= 90) || bus_id == 119 || bus_id == 120)
    return (pnlStup_getMeProtectMode() & 0x8000) ? 0 : 1;
  return 1;
}

void DMELinkCheck_UserKey(int bus_id, int key, int* out) {
  *out = key;
  if (bus_id < 75 || bus_id > 90) return;
  const int group = bus_id <= 82 ? 0 : 1;
  const int linked = X().DmeLinkStatusGet ? X().DmeLinkStatusGet(group) : 1;
  if (!linked) *out = (bus_id & 1) ? 0 : 1;
}

int KeySrcBus_MeSourceBusId(int id) {
  if (id >= 100 && id <= 114) return (id & 1) == 0;
  if (id >= 129 && id <= 191) return (id & 1) == 1;
  if (id >= 198 && id <= 212) return (id & 1) == 0;
  return 0;
}
int AuxMixBusCheck(int bus_id) { return bus_id >= 1 && bus_id <= 64 && (bus_id & 1) ? 1 : 0; }
int AuxBusIdToRov3(int bus_id) { return bus_id >= 0 && bus_id < 49 ? bus_id : 0; }
int devAct_AuxDuallink_chk() { return 1; }
int pnu_x_get_dmexpt_near_far(int bus_id) {
  if (bus_id < 75 || bus_id > 90) return 0;
  const int kind = Pnlmain_GetDelegBtnStatus(bus_id);
  return kind == kPush || kind == kHold ? 1 : 0;
}

// ---- installation -------------------------------------------------------------------------------------
namespace {
XptFlxPadAct_t me_action(uint16_t code) {
  for (int i = 0; i < kXptMeFuncRows; ++i) {
    const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_MeFuncTbl(i);
    if (r->code == kPadEnd) break;
    if (r->code == code) return r->action;
  }
  return nullptr;
}
void build_table() {
  constexpr uint16_t P = kPadP, R = kPadR, H = kPadH;
  int n = 0;
  auto row = [&n](uint16_t code, XptFlxPadAct_t action, uint16_t mask) {
    g_aux_table[n++] = XptFlxPadFunc_t{code, action, nullptr, mask};
  };
  row(0, devAct_Xpt_FlxPad_Me_Home, R);
  for (uint16_t c = 1; c <= 4; ++c) row(c, nullptr, P);
  for (uint16_t c = 5; c <= 10; ++c) row(c, me_action(uint16_t(c + 5)), P);  // display modes 1..6
  row(11, devAct_Xpt_FlxPad_Aux_RouterMode, P);
  row(12, devAct_Xpt_FlxPad_Aux_2ndDelegation, P);
  row(13, devAct_Xpt_FlxPad_Aux_Destination, P);
  row(14, devAct_Xpt_FlxPad_Aux_AuxMix, P);
  row(15, devAct_Xpt_FlxPad_Aux_2ndAuxMix, P);
  row(16, devAct_Xpt_FlxPad_Aux_XptHold, P);
  row(17, devAct_Xpt_FlxPad_Aux_2ndXptHold, P);
  row(18, devAct_Xpt_FlxPad_Aux_Key, P | R);
  row(19, devAct_Xpt_FlxPad_Aux_2ndKey, P | R);
  row(20, devAct_Xpt_FlxPad_Aux_RouterLevel1, P);
  row(21, devAct_Xpt_FlxPad_Aux_RouterLevel2, P);
  row(22, devAct_Xpt_FlxPad_Aux_RouterLevel3, P);
  row(23, devAct_Xpt_FlxPad_Aux_RouterLevel4, P);
  for (uint16_t c = 24; c <= 47; ++c) row(c, nullptr, P);  // Row3 / Row4 program re-entry
  row(48, devAct_Xpt_FlxPad_Aux_MacroTake, P);
  row(49, nullptr, P);
  row(51, nullptr, P);
  row(50, devAct_Xpt_FlxPad_Me_TopList, R);
  row(52, nullptr, P);
  row(53, devAct_Xpt_FlxPad_Aux_Setup_Copy, R | H);
  row(55, devAct_Xpt_FlxPad_Me_PrevPage, P | R);
  row(54, devAct_Xpt_FlxPad_Me_NextPage, P | R);
  row(kPadEmpty, nullptr, P);
  row(kPadEnd, nullptr, P);
}
}  // namespace

void XptAux_Install() {
  build_table();
  XptFlxPad_SetAuxTable(g_aux_table, kXptAuxFuncRows);
}
