// AUX crosspoint rows.
#include "pnu_x_xpt/xpt_aux.h"

#include <atomic>
#include <mutex>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/pnlbuf.h"
#include "menu_if/pnlopcmd.h"
#include "node/node.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_items.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {

// Press kinds as XptEv_PressKind reports them. The delegation-key bytes store the same numbers, so
// pnu_x_get_dmexpt_near_far can compare against them.
constexpr int kPush = 0, kRelease = 1, kHold = 2;
constexpr const char* kShiftOn[4] = {"@PNU_X_ME_XPT@ME@KEY1@SHIFT_ON", "@PNU_X_ME_XPT@ME@KEY2@SHIFT_ON",
                                     "@PNU_X_ME_XPT@ME@ABUS@SHIFT_ON", "@PNU_X_ME_XPT@ME@BBUS@SHIFT_ON"};
constexpr const char* kShiftOff[4] = {"@PNU_X_ME_XPT@ME@KEY1@SHIFT_OFF", "@PNU_X_ME_XPT@ME@KEY2@SHIFT_OFF",
                                      "@PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF", "@PNU_X_ME_XPT@ME@BBUS@SHIFT_OFF"};

// Count the out-of-range calls so that each of the two messages is logged ten times at most.
std::atomic<int> g_shift_over{0}, g_table_over{0};

constexpr int kDoubleClick = 3;
// Marks an unassigned destination index, an unassigned bus id and an empty copy slot alike.
constexpr int kNone = 255;
constexpr int kBusIds = kAuxBusIdMax + 1;
// Two rows of 128 little-endian words take 512 bytes, so the area ends at 9182 + 512 = 9694,
// exactly where the shift mode bytes begin.
constexpr int kDelegAssignAt = 9182;  // AuxDelegAssign: 2 rows x 128 x 16 bits
constexpr int kAuxShiftModeAt = 9694;  // AuxShiftMode, per row
constexpr int kDelegPositions = 128;
constexpr int kShiftButton = 119;

// Last press kind of each destination's delegation key (read by the
// tallies on "Panel Status").
std::atomic<uint8_t> g_deleg_btn[kBusIds];

// Pad sets picked for a setup copy, kNone while not chosen. Setup_Copy moves them through source
// chosen, target chosen and back.
std::atomic<int> g_copy_from{kNone}, g_copy_to{kNone};

// Filled by build_table() with null tallies; XptFlxPad_BindAux adds those afterwards.
XptFlxPadFunc_t g_aux_table[kXptAuxFuncRows];


const uint8_t* eng() { return SetupMasterEngBuf; }
XptLinks& X() { return Xpt_Links(); }

// Destination index byte of the row (first or second), kNone when none.
int dest_index(int row, bool second) {
  const uint8_t* p = XptAux_Sel(row, second ? AUXSEL_SECOND : AUXSEL_FIRST);
  return p ? Setup_ByteLoad(p) : kNone;
}
// Bus id of a destination index, -1 unless it is at most 215 and has a
// crosspoint block.
int valid_bus(int row, int index) {
  // An inhibited entry has bit 15 set and so exceeds kAuxBusIdMax; the range test refuses it
  // without a separate check.
  if (index == kNone) return -1;
  const int id = XptAux_DelegBus(row, index);
  if (id > kAuxBusIdMax || pnu_x_xpt_BusId_to_BlockId(id) < 0) return -1;
  return id;
}
// The AUX row of a pad action (from its event's block).
int action_row(const LG_EV_MESSAGE* ev) { return ev ? XptAux_Row(ev->block) : -1; }
bool router_mode(const InitStsXpt_t* pad) { return pad && pad->b[AUXPAD_ROUTER] == 1; }

// Toggles the mix of the destination's bus by reading its present state and sending the opposite.
// Without the status link the state counts as 0, so the command always asks for 1.
void aux_mix(LG_EV_MESSAGE* ev, InitStsXpt_t* pad, bool second) {
  const int r = action_row(ev);
  if (r < 0 || !pad || router_mode(pad)) return;
  if (second && pad->b[AUXPAD_2ND_DELEG] == 0) return;
  const int index = dest_index(r, second);
  if (index == kNone) return;
  const int id = XptAux_DelegBus(r, index);
  // Mix is accepted on odd ids 1 to 63 only. This also drops unassigned and inhibited entries.
  if (id < 1 || id > 63 || (id & 1) == 0) return;
  const int m = id < 49 ? id : 0;  // kept as the panel has always done: 49..63 act on bus 0
  const int state = X().AuxMixStatusGet ? X().AuxMixStatusGet(m) : 0;
  if (X().MacroEventCmdSetAuxMix) X().MacroEventCmdSetAuxMix(ev, m, state ? 0 : 1);
}

void xpt_hold(LG_EV_MESSAGE* ev, InitStsXpt_t* pad, bool second) {
  const int r = action_row(ev);
  if (r < 0 || !pad) return;
  // Router mode is handled first because the router code finds its own destination; it gets the
  // second-delegation byte and which of the two keys was pressed.
  if (router_mode(pad)) {
    devAct_AuxXpt_rtr_hold2(kAuxSet0 + r, pad->b[AUXPAD_2ND_DELEG], second ? 1 : 0);
    return;
  }
  if (second && pad->b[AUXPAD_2ND_DELEG] == 0) return;
  const int index = dest_index(r, second);
  if (index == kNone) return;
  const int id = XptAux_DelegBus(r, index);
  // Unassigned and inhibited ids need no test of their own here: AuxXptEnableCheck returns 0 for
  // anything above kAuxBusIdMax.
  if (AuxXptEnableCheck(id) == 1 && X().Pnlmain_SendRov3_XptHold) X().Pnlmain_SendRov3_XptHold(id);
}

// Shift of a source row off after its key flag was cleared, unless the
// bus's table shift mode is 1.
void devAct_Xpt_AUX_Shifh_off(int block, int bus_id, int bus) {
  const int b = pnu_x_xpt_BusId_to_BlockId(bus_id);
  const int t = b < 0 ? -1 : pnlStup_GetXptTableAssign(b);
  // Mode 1 is the toggling shift, which must outlast the key press. A bus without a valid table
  // has no mode to read and still gets its shift turned off.
  if (t >= 0 && t < kXptTables && eng() && eng()[9000 + t] == 1) return;
  Pnlmain_SendMsg_Operate(0, block, bus == 2 ? "PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF" : "PNU_X_ME_XPT@ME@BBUS@SHIFT_OFF");
}

// Keeps the user's key flag for as long as the pad key is down: push sets it, release clears it.
// Source presses read the flag to choose the key variant of a crosspoint, so the table rows of
// these actions must accept both push and release.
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
    // A bus of kind 2 ignores the push and leaves the flag as it was. Without the link the kind is
    // 0 and the flag is set.
    if (kind != 2) f = 1;
    return;
  }
  if (pk != kRelease) return;
  f = 0;
  // Only with second delegation on does each source row have its own destination, so only then is
  // the matching row's shift dropped: 2 is the A row, 3 the B row.
  if (d2) devAct_Xpt_AUX_Shifh_off(ev->block, id, second ? 3 : 2);
}

// The mode belongs to the crosspoint table, not to the AUX row: one byte per table from offset
// 9000. It reads as 0, no shift, until the setup store is mapped.
int shift_mode(int t) { return eng() && t >= 0 ? eng()[9000 + t] : 0; }
int shift_lock() { return X().IsShiftLock ? X().IsShiftLock() : 0; }

// Records and runs the AUX crosspoint of position p on destination
// `index` of row r.
void take(LG_EV_MESSAGE* ev, int r, int index, int bus_id, int t, int p, int key) {
  // Positions are counted from 0 here while the table's entries start at 1, hence p + 1. The
  // inhibit status of the same position is merged into the code as flag bits.
  const uint16_t code = uint16_t(pnlStup_GetXptAssign(t, p + 1) | Inhibit_GetAuxBusModuleStatus(r, index, p));
  if (AuxXptEnableCheck(bus_id) != 1 || !X().MacroEventCmdSetAuxXpt) return;
  // The command names the originating button, so callers must pass a non-null event whose number
  // is the button really being taken.
  const LgDevEntry_t dev{ev->block, ev->type, ev->number};
  X().MacroEventCmdSetAuxXpt(&dev, code, key, bus_id, pnu_x_get_dmexpt_near_far(bus_id));
}

// ---- override records -----------------------------------------------------------------------
constexpr int kOverBuses = 48, kNothingSaved = 0x3FF, kClearPasses = 15;
// State of one bus: active is the source now in force, previous the one to fall back to, and saved
// and key are what the bus carried before the first override. A nonzero clear means the bus was
// restored and saved is about to expire.
struct OverRec {
  uint16_t saved = kNothingSaved;  // crosspoint number (10 bits)
  uint8_t key = 0;
  uint8_t clear = 0;
  int16_t active = -1, previous = -1;
};
// Written by the GPI engine on "Timeline", emptied on "Panel Main" when
// the override mode is written.
PiMutex g_over_lock;  // "Timeline" may wait on "Panel Main"
OverRec g_over[kOverBuses];

// The override code of a source on the AUX's table: the first position
// whose pair resolves to the source's primary number.
bool override_code(int bus, int source, uint16_t* code) {
  // The bus's block is its number plus 4, so bus 1 uses block 5. The source indexes PrimNoConvTbl
  // directly, so callers must have passed source_ok first.
  const int t = pnlStup_GetXptTableAssign(bus + 4);
  if (t < 0 || t >= kXptTables || !X().XptPairToPrinInfo) return false;
  const int prim = PrimNoConvTbl[source - 1];
  for (int p = 1; p <= kXptEntries; ++p) {
    const uint16_t c = pnlStup_GetXptAssign(t, p);
    int kind = -1, value = -1;
    // Only pairs resolving to kind 0 count, and the lowest matching position wins when a source is
    // assigned more than once.
    if (X().XptPairToPrinInfo(c, 0, &kind, &value) && kind == 0 && value == prim) {
      *code = c;
      return true;
    }
  }
  return false;
}
void send_word(int bus, int crosspoint, int key) {
  // The crosspoint sits from bit 2 up and the key flag in bit 0, low byte first. Crosspoint 300
  // with key 1 gives 1201, or 0x4B1, sent as B1 04. A 14-bit crosspoint just fits the 16-bit word.
  const uint16_t w = uint16_t(crosspoint * 4 + (key & 1));
  const uint8_t bytes[2] = {uint8_t(w), uint8_t(w >> 8)};
  aux_xptOverrideCmdSend(bus, bytes);
}
bool bus_ok(int bus) { return bus >= 1 && bus <= kOverBuses; }
bool source_ok(int source) { return source >= 1 && source <= 180; }

// Momentary shift of a source row: Release off, Push and Hold on.
void momentary(int block, int row_node, int press_kind) {
  // A double click matches neither branch and leaves the shift as it is.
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
  // Each row has a group of 4 bytes, the router selections following 8 bytes on. Row 1's second
  // destination is byte 5 and its first router selection byte 12.
  return p && (row == 0 || row == 1) ? p + 4 * row + at : nullptr;
}

// Compares the node number of SHIFT_ON with the child selected in its parent. A missing list, an
// unknown path or a parent index outside the block all read as unshifted.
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

// Sets or clears one of 320 bits, 32 to a word although the words are 64 bits wide. Button 40 is
// bit 8 of word 1. XptAux_LowestHeld relies on the same split and looks at the low 32 bits only.
void XptAux_Held(PnlBufRow_t& rec, int bus, int n, bool on) {
  if (n < 0 || n >= 32 * 10) return;
  uint64_t& w = rec.hold[bus & 3][n / 32];
  const uint64_t bit = uint64_t(1) << (n % 32);
  w = on ? (w | bit) : (w & ~bit);
}
int XptAux_LowestHeld(const PnlBufRow_t& rec, int bus) {
  for (int i = 0; i < 10; ++i) {
    const uint32_t w = uint32_t(rec.hold[bus & 3][i]);
    // The zero test above is required, since __builtin_ctz is undefined for 0. Bit 8 of word 1
    // gives back button 40.
    if (w) return 32 * i + __builtin_ctz(w);
  }
  return -1;
}

// A return of 1 tells the caller to stop, 0 to go on and treat the button as a source. A bad row
// also returns 1, so that nothing is taken for it.
int push_shift_btn_2nd_deleg_on(int row, int n, int mode, int press_kind, int block) {
  if (row < 0 || row > 1) {
    if (g_shift_over.fetch_add(1, std::memory_order_relaxed) < 10)
      flog_err("pnl", "%s : bus_index=%d Over\n", "push_shift_btn_2nd_deleg_on", row);
    return 1;
  }
  if (n != 119) return 0;
  const int node = row == 0 ? AUX_ABUS : AUX_BBUS;
  if (mode == 1) {
    // Mode 1 toggles on the push alone; the other press kinds are still swallowed, or the release
    // would count as a source button.
    if (press_kind == kPush) XptAux_SetShift(block, node, !XptAux_Shifted(block, node));
    return 1;
  }
  if (mode == 2) {
    momentary(block, node, press_kind);
    return 1;
  }
  // In a mode without shift, button 119 is left to the caller, which maps it to the row's last
  // position.
  return 0;
}

int push_shift_btn_2nd_deleg_off(int press_kind, int block) {
  momentary(block, AUX_ABUS, press_kind);
  return 1;
}

// ---- delegation-key bytes ---------------------------------------------------------------------
int Pnlmain_GetDelegBtnStatus(int bus_id) {
  // An id out of range reads as released, so nothing treats it as held.
  return bus_id >= 0 && bus_id < kBusIds ? g_deleg_btn[bus_id].load(std::memory_order_relaxed) : 1;
}
void Pnlmain_SetDelegBtnStatus(int bus_id, int press_kind) {
  if (bus_id >= 0 && bus_id < kBusIds) g_deleg_btn[bus_id].store(uint8_t(press_kind), std::memory_order_relaxed);
}
void XptAux_DelegBtnInit() {
  // Ids 75 to 90 start as released, so pnu_x_get_dmexpt_near_far gives 0 for them until their
  // delegation key is pushed.
  for (int i = 0; i < kBusIds; ++i) g_deleg_btn[i].store(i <= 122 ? 1 : 0, std::memory_order_relaxed);
}

int XptAux_BusTable(int bus_id) {
  // A table number of 15 or more is refused: there are 15 tables.
  const int b = pnu_x_xpt_BusId_to_BlockId(bus_id);
  const int t = b < 0 ? -1 : pnlStup_GetXptTableAssign(b);
  return t >= 0 && t < kXptTables ? t : -1;
}

int XptAux_DelegBus(int row, int index) {
  // The index is a byte, but a row has 128 entries: beyond them is no
  // destination (the next row or the shift mode bytes would be read).
  if (!eng() || row < 0 || row > 1 || index < 0 || index >= kDelegPositions) return kNone;
  // Row 1, index 3 is read at 9182 + 256 + 6 = 9444. The word is returned with its inhibit bit 15
  // still set, so callers must test that bit or check the range before using it as a bus id.
  const uint8_t* p = eng() + kDelegAssignAt + 256 * row + 2 * index;
  return p[0] | p[1] << 8;
}

// ---- row presses ---------------------------------------------------------------------------------
void devAct_pnu_x_me_xpt_aux_bus(int bus, NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (!event) return;
  const int r = XptAux_Row(event->block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad || bus < 0 || bus > 3) return;
  // The row's mode alone decides the handler family; the AUX handlers below may therefore assume
  // AUX mode.
  if (pad->b[AUXPAD_ROUTER]) {
    if (bus == 0) devAct_pnu_x_me_xpt_rtr_key1(node, event);
    else if (bus == 1) devAct_pnu_x_me_xpt_rtr_key2(node, event);
    else devAct_pnu_x_me_xpt_rtr_bus_xpt(node, event, bus);
    return;
  }
  if (bus <= 1)
    devAct_pnu_x_me_xpt_aux_key_common(node, event, bus);
  else
    devAct_pnu_x_me_xpt_aux_bus_xpt(node, event, bus);
}

// Turns a delegation key into a position, looks up its bus, records the press kind and on a push
// selects the destination. With second delegation off the two key rows form one run of positions
// for the first destination; with it on each row is shifted by itself and picks its own
// destination.
void devAct_pnu_x_me_xpt_aux_key_common(NODE_BODY*, LG_EV_MESSAGE* event, int w) {
  const int pk = XptEv_PressKind(event);
  // Holds are dropped, so a key that stays down keeps the push recorded for it until its release.
  if (pk != kPush && pk != kRelease && pk != kDoubleClick) return;
  const int block = event->block;
  const int r = XptAux_Row(block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad) return;
  const int k = PnlBuf.row[PNLBUF_AUX_ROW0 + r].transFlag;
  const bool d2 = pad->b[AUXPAD_2ND_DELEG] != 0;
  const int row_node = w == 0 ? AUX_KEY1 : AUX_KEY2;
  int n = event->number & 0xFF;
  if (n == kShiftButton) {
    const int mode = eng() ? eng()[kAuxShiftModeAt + r] : 0;
    // With a single delegation only the KEY1 shift button works, and always momentarily whatever
    // the row's mode; the KEY2 one is ignored.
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
    // Without a shift mode the button is an ordinary key for position k, which its own number 119
    // would not reach.
    n = k;
  }
  // The KEY2 row carries on where KEY1 leaves off: with k = 20 its button 3 is position 23.
  if (!d2 && w == 1) n = (n + k) & 0xFF;
  // The KEY2 row has already been moved by k when there is one delegation, so shift applies to it
  // only with second delegation on.
  if (XptAux_Shifted(block, row_node) && (d2 || w == 0)) n += k;
  const int i = n & 0xFF;
  const int id = XptAux_DelegBus(r, i);
  if ((id & 0x8000) || id == kNone) return;
  // A double click ends here, before the press byte and the selection are touched; only ids 73 and
  // 74 give it an effect.
  if (pk == kDoubleClick) {
    if (id == 73 || id == 74) pnlMain_send_pageSwMsg("Page#2113.0");
    return;
  }
  // Recorded for push and release alike, and before the block check, because the near/far choice
  // depends on whether this key is still down.
  Pnlmain_SetDelegBtnStatus(id, pk);
  if (pk != kPush || id > kAuxBusIdMax || pnu_x_xpt_BusId_to_BlockId(id) < 0) return;
  uint8_t* sel = XptAux_Sel(r, w == 1 && d2 ? AUXSEL_SECOND : AUXSEL_FIRST);
  // The position after shift is stored, not the button number. Source presses read it back through
  // dest_index to find their bus.
  if (sel) Setup_ByteStore(sel, i);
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
  // The toggle is an exclusive-or with 1, so any value other than 0 or 1 is left alone.
  if (!pad || pad->b[AUXPAD_ROUTER] > 1) return;
  pad->b[AUXPAD_ROUTER] ^= 1;
  // The physical devices have to be connected again because the row's buttons now serve the other
  // mode.
  lgBlock_Re_connectPhsDev();
}

// Switches second delegation and clears shifts that would carry a wrong meaning into the new
// layout. Source-row shifts go off both ways; the key rows' shifts only when it is switched off.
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

// Two rows held in turn copy one setup to the other. Holding row 0 sets the source to 12, holding
// row 1 sets the target to 13 and runs the copy from 12 to 13. The first release then empties the
// target and the next one the source.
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
  // Checked in order of precedence: range, absent AUX buses, inhibit of the ME that owns the bus,
  // then the protect mode for the ids listed below. A bus that none of these covers is enabled.
  if (bus_id < 0 || bus_id > kAuxBusIdMax) return 0;
  // The switcher has AUX buses 1 to 48 only: ids 49..64 take nothing.
  if (bus_id >= 49 && bus_id <= 64) return 0;
  int me = Utility_ConvBusIdToMe_Key(bus_id);
  if (me < 0) me = Utility_ConvBusIdToMe_Util(bus_id);
  if (me >= 0) return PnlL_inhibit(me) == 1 ? 0 : 1;
  // These ids are reached only when neither lookup names an ME, so bit 15 of the protect mode word
  // decides for them.
  if ((bus_id >= 79 && bus_id <= 90) || bus_id == 119 || bus_id == 120)
    return (pnlStup_getMeProtectMode() & 0x8000) ? 0 : 1;
  return 1;
}

void DMELinkCheck_UserKey(int bus_id, int key, int* out) {
  *out = key;
  // Only ids 75 to 90 can have their flag replaced: 75 to 82 follow link group 0, 83 to 90 group
  // 1. When the group is not linked the id's parity decides, so 75 carries 0 and 76 carries 1
  // whatever the user's key flag. A missing link function counts as linked and keeps the user's
  // flag.
  if (bus_id < 75 || bus_id > 90) return;
  const int group = bus_id <= 82 ? 0 : 1;
  const int linked = X().DmeLinkStatusGet ? X().DmeLinkStatusGet(group) : 1;
  if (!linked) *out = (bus_id & 1) ? 0 : 1;
}

// The parity that counts changes with the range: even ids in 100 to 114 and 198 to 212, odd ids in
// 129 to 191.
int KeySrcBus_MeSourceBusId(int id) {
  if (id >= 100 && id <= 114) return (id & 1) == 0;
  if (id >= 129 && id <= 191) return (id & 1) == 1;
  if (id >= 198 && id <= 212) return (id & 1) == 0;
  return 0;
}
int AuxMixBusCheck(int bus_id) { return bus_id >= 1 && bus_id <= 64 && (bus_id & 1) ? 1 : 0; }
// Ids outside 0 to 48 fold to 0 rather than being refused, so a caller can't tell them from bus 0.
int AuxBusIdToRov3(int bus_id) { return bus_id >= 0 && bus_id < 49 ? bus_id : 0; }
int devAct_AuxDuallink_chk() { return 1; }
// Gives 1 while the bus's delegation key is held down, judged by its last recorded press, and 0
// for ids outside 75 to 90.
int pnu_x_get_dmexpt_near_far(int bus_id) {
  if (bus_id < 75 || bus_id > 90) return 0;
  const int kind = Pnlmain_GetDelegBtnStatus(bus_id);
  return kind == kPush || kind == kHold ? 1 : 0;
}

// ---- installation -------------------------------------------------------------------------------------
namespace {
// Borrows the action from the ME table by code, so that table must be filled before this one is
// built. An unknown code gives a row without an action.
XptFlxPadAct_t me_action(uint16_t code) {
  for (int i = 0; i < kXptMeFuncRows; ++i) {
    const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_MeFuncTbl(i);
    if (r->code == kPadEnd) break;
    if (r->code == code) return r->action;
  }
  return nullptr;
}
// Fills the table in order without a bounds check: codes 0 to 55 make 56 rows, and the empty and
// end rows bring it to exactly kXptAuxFuncRows, 58. A new row needs that constant raised as well.
// The end row must stay last because the searches stop there.
void build_table() {
  constexpr uint16_t P = kPadP, R = kPadR, H = kPadH;
  int n = 0;
  auto row = [&n](uint16_t code, XptFlxPadAct_t action, uint16_t mask) {
    g_aux_table[n++] = XptFlxPadFunc_t{code, action, nullptr, mask};
  };
  row(0, devAct_Xpt_FlxPad_Me_Home, R);
  for (uint16_t c = 1; c <= 4; ++c) row(c, nullptr, P);
  // AUX codes 5 to 10 reuse the actions of ME codes 10 to 15.
  for (uint16_t c = 5; c <= 10; ++c) row(c, me_action(uint16_t(c + 5)), P);  // display modes 1..6
  row(11, devAct_Xpt_FlxPad_Aux_RouterMode, P);
  row(12, devAct_Xpt_FlxPad_Aux_2ndDelegation, P);
  row(13, devAct_Xpt_FlxPad_Aux_Destination, P);
  row(14, devAct_Xpt_FlxPad_Aux_AuxMix, P);
  row(15, devAct_Xpt_FlxPad_Aux_2ndAuxMix, P);
  row(16, devAct_Xpt_FlxPad_Aux_XptHold, P);
  row(17, devAct_Xpt_FlxPad_Aux_2ndXptHold, P);
  // Both edges are needed: without the release the key flag would stay set.
  row(18, devAct_Xpt_FlxPad_Aux_Key, P | R);
  row(19, devAct_Xpt_FlxPad_Aux_2ndKey, P | R);
  row(20, devAct_Xpt_FlxPad_Aux_RouterLevel1, P);
  row(21, devAct_Xpt_FlxPad_Aux_RouterLevel2, P);
  row(22, devAct_Xpt_FlxPad_Aux_RouterLevel3, P);
  row(23, devAct_Xpt_FlxPad_Aux_RouterLevel4, P);
  for (uint16_t c = 24; c <= 47; ++c) row(c, devAct_Xpt_FlxPad_Aux_Row_Xpt_Reentry, P);  // Row3, Row4
  row(48, devAct_Xpt_FlxPad_Aux_MacroTake, P);
  row(49, nullptr, P);
  // Codes 51 and 50, and further down 55 and 54, are swapped against their row numbers, so row n
  // does not always hold code n. Look a function up by code, as XptFlxPad_BindAux does.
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
  // Rebuilding resets the tallies to null, so tallies bound before this call are lost.
  build_table();
  XptFlxPad_SetAuxTable(g_aux_table, kXptAuxFuncRows);
}

int XptFlxPad_BindAux(uint16_t code, XptFlxPadTly_t tally) {
  // The end mark is refused, since it closes the table and is no function.
  if (code == kPadEnd) return 0;
  for (XptFlxPadFunc_t& r : g_aux_table) {
    if (r.code == kPadEnd) break;
    if (r.code != code) continue;
    r.tally = tally;
    return 1;
  }
  return 0;
}

// ---- source buttons ---------------------------------------------------------------------------------
void devAct_pnu_x_me_xpt_aux_bus_xpt(NODE_BODY*, LG_EV_MESSAGE* event, int bus) {
  // Handles a source press in stages: find destination and table, let the shift button act, update
  // the held buttons, turn the button into a position, then take it. The order matters, as a
  // release may replace n by another held button before the position is worked out.
  const int pk = XptEv_PressKind(event);
  if (!event || pk < 0 || pk > 3 || (bus != 2 && bus != 3)) return;
  const int block = event->block;
  const int r = XptAux_Row(block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad) return;
  PnlBufRow_t& rec = PnlBuf.row[PNLBUF_AUX_ROW0 + r];
  // The row's last position, also used as the step that a shift adds. Without it no position can
  // be formed.
  const int s = rec.lastPos;
  if (s == kNone) return;
  int n = event->number & 0xFF;
  if (pnlStup_GetSidFlgBtnAsn(pad->b[AUXPAD_INDEX]) == 1 && n == s + 1) return;  // the side-flag button
  // Destination and key flag.
  const bool a_row = bus == 2;
  const bool d2 = pad->b[AUXPAD_2ND_DELEG] != 0;
  // The B row drives the second destination only with second delegation on; otherwise both rows
  // serve the first destination and its key flag.
  const bool second = !a_row && d2;
  const int index = dest_index(r, second);
  int key = pad->b[second ? AUXPAD_KEY2 : AUXPAD_KEY1];
  const int bus_id = valid_bus(r, index);
  if (bus_id < 0) return;
  const int t = XptAux_BusTable(bus_id);
  if (t < 0) return;
  int m = shift_mode(t);
  const int nf = pnu_x_get_dmexpt_near_far(bus_id);
  // Shift lock, a held delegation key or a set key flag turns any active shift mode into mode 1.
  // With second delegation on the shift then toggles instead of following the button.
  if ((a_row || n == kShiftButton) && m != 0 && (shift_lock() || nf == 1 || key == 1)) m = 1;
  // Shift button.
  if (a_row) {
    if (!d2) {
      if (n == kShiftButton && (m == 1 || m == 2)) {
        push_shift_btn_2nd_deleg_off(pk, block);
        return;
      }
    } else if (!(m == 1 && pk == kDoubleClick) && push_shift_btn_2nd_deleg_on(0, n, m, pk, block)) {
      return;
    }
  } else if (n == kShiftButton) {
    // With one delegation the B row's shift button does nothing. With two it goes on only when the
    // mode has no shift, and then stands for position s.
    if (!d2 || push_shift_btn_2nd_deleg_on(1, kShiftButton, m, pk, block)) return;
  }
  // Held buttons.
  if (pk == kHold) return;
  if (pk == kRelease) {
    // The bit is cleared before the search so that the released button can't be found again. With
    // 5 held and 9 pushed, releasing 9 takes 5 again. Under shift lock a release ends here and the
    // crosspoint stays.
    XptAux_Held(rec, bus, n, false);
    if (shift_lock()) return;
    n = XptAux_LowestHeld(rec, bus);
    if (n < 0) return;
  } else if (pk == kPush) {
    XptAux_Held(rec, bus, n, true);
  }
  // Crosspoint position.
  const bool extra = n >= 124 && n <= 127;
  int p;
  if (n == kShiftButton) {
    p = s;
  } else if (a_row) {
    const bool shifted = XptAux_Shifted(block, AUX_ABUS);
    if (!extra)
      p = n + (m != 0 && shifted ? s : 0);
    else if (!d2)
      p = m == 2 && shifted ? n : n - 4;
    else
      p = m == 0 || !shifted ? n - 4 : n;
  } else {
    const bool shifted = XptAux_Shifted(block, AUX_BBUS);
    // With one delegation the B row continues the A row. For s = 23, button 3 is 3 + 23 + 1 = 27
    // without a shift mode; with one it is 26, or 49 when shifted.
    if (!extra && !d2)
      p = m == 0 ? n + s + 1 : n + s + (shifted ? s : 0);
    else if (!extra)
      p = n + (m != 0 && shifted ? s : 0);
    else if (!d2)
      p = n;
    else
      p = m == 0 || !shifted ? n - 4 : n;
  }
  if (p > 128) return;
  // 119 is the shift button's number, not a source position, so a sum that lands on it is taken as
  // the last position.
  if (p == kShiftButton) p = s;
  DMELinkCheck_UserKey(bus_id, key, &key);
  // Runs before take(), which reads the status of this same position into the code. A nonzero
  // result ends the press here.
  if (Inhibit_SetAuxBusModuleStatus(r, index, p, pk) != 0) return;
  if (Get_pnlOp_AuxXptSelEnable(0)) pnlOpCmd_sendAuxModuleXptSel(0, p);
  if (pk == kDoubleClick) {
    const uint16_t code = uint16_t(pnlStup_GetXptAssign(t, p + 1) | Inhibit_GetAuxBusModuleStatus(r, index, p));
    if (X().devAct_XptDoubleClick) X().devAct_XptDoubleClick(code, key);
    return;
  }
  // The event names the button as it stood after the held-button step.
  LG_EV_MESSAGE taken = *event;
  // Only the low byte, the button number, is replaced, and in a copy so that the caller's event is
  // unchanged.
  taken.number = uint16_t((event->number & 0xFF00) | (n & 0xFF));
  take(&taken, r, index, bus_id, t, p, key);
}

// Codes 24 to 35 and 36 to 47 each stand for re-entry keys 0 to 11. Code 38 is key 2 of the second
// group and goes to the second destination if second delegation is on, else to the first.
void devAct_Xpt_FlxPad_Aux_Row_Xpt_Reentry(NODE_BODY*, LG_EV_MESSAGE* ev, InitStsXpt_t* pad, int, int f, int) {
  const int r = action_row(ev);
  if (r < 0 || !pad || router_mode(pad) || f < 24 || f > 47) return;
  const int k = (f - 24) % 12;
  const int q = X().Xpt_FlxPad_Reentry_Crosspoint ? X().Xpt_FlxPad_Reentry_Crosspoint(k) : 0;
  // Zero or less means there is no crosspoint to re-enter, which is also the result without the
  // link function.
  if (q <= 0) return;
  const bool second = f >= 36 && pad->b[AUXPAD_2ND_DELEG] != 0;
  const int index = dest_index(r, second);
  const int bus_id = valid_bus(r, index);
  const int t = bus_id < 0 ? -1 : XptAux_BusTable(bus_id);
  if (t < 0) return;
  int key = pad->b[second ? AUXPAD_KEY2 : AUXPAD_KEY1];
  DMELinkCheck_UserKey(bus_id, key, &key);
  take(ev, r, index, bus_id, t, q, key);
}

// ---- override ------------------------------------------------------------------------------------------
int aux_xptOverride_Only(int bus, int source) {
  // Sends without touching the bus's record and without taking g_over_lock. aux_xptOverrideRelease
  // calls it with that lock held, so it has to stay that way.
  if (!bus_ok(bus) || !source_ok(source)) return 0;
  uint16_t code;
  if (!override_code(bus, source, &code)) return 0;
  send_word(bus, code & 0x3FFF, 0);
  return 1;
}

int aux_xptOverride(int bus, int source) {
  if (!PNL_STUP_CMD_AuxBusXptOverrideMode_Momentary()) {
    aux_xptOverride_Only(bus, source);
    return 1;  // latched: reported done whatever happened, as the panel always has
  }
  if (!bus_ok(bus) || !source_ok(source)) return 0;
  uint16_t code;
  if (!override_code(bus, source, &code)) return 0;
  std::lock_guard<PiMutex> lock(g_over_lock);
  OverRec& rec = g_over[bus - 1];
  // The bus is read only when nothing is saved, so stacked overrides don't replace the original
  // crosspoint with an overriding one.
  if (rec.saved == kNothingSaved) {
    int key = 0;
    const int current = X().AuxXptCurrentGet ? X().AuxXptCurrentGet(bus, &key) : 0;
    if ((current & 0x3FFF) == (code & 0x3FFF)) return 0;  // already on the AUX
    rec.saved = uint16_t(current & 0x3FF);
    rec.key = uint8_t(key & 1);
  }
  // Stops a countdown left by an earlier release; otherwise the saved crosspoint would expire
  // while this override is in force.
  rec.clear = 0;
  // One step back is remembered. Source 20 followed by 31 leaves active 31 and previous 20; a
  // third source pushes 20 out.
  if (rec.active != -1) rec.previous = rec.active;
  rec.active = int16_t(source);
  send_word(bus, code & 0x3FFF, 0);
  return 1;
}

// Undoes one momentary override. Releasing the active source returns to the previous one, or to
// the saved crosspoint if there is none; releasing the previous one just forgets it. With 20 then
// 31 active, releasing 31 sends 20, and releasing 20 restores the bus.
int aux_xptOverrideRelease(int bus, int source) {
  // A latched override stays in force after the release, which is reported as done.
  if (!PNL_STUP_CMD_AuxBusXptOverrideMode_Momentary()) return 1;
  if (!bus_ok(bus)) return 0;
  std::lock_guard<PiMutex> lock(g_over_lock);
  OverRec& rec = g_over[bus - 1];
  if (source != rec.active) {
    if (source != rec.previous) return 0;
    rec.previous = -1;
    return 1;
  }
  if (rec.previous != -1) {
    aux_xptOverride_Only(bus, rec.previous);
    rec.active = rec.previous;
    rec.previous = -1;
    return 1;
  }
  rec.active = -1;
  if (rec.saved == kNothingSaved) return 0;
  send_word(bus, rec.saved, rec.key);
  // The saved value is not dropped at once but left to the countdown in aux_xptOverrideClearCheck.
  rec.clear = kClearPasses;
  return 1;
}

void aux_xptOverrideClearCheck() {
  std::lock_guard<PiMutex> lock(g_over_lock);
  for (OverRec& rec : g_over) {
    if (rec.clear == 0) continue;
    // The pass that brings the counter from 1 to 0 forgets the crosspoint; the next override then
    // reads the bus afresh.
    if (--rec.clear == 0) rec.saved = kNothingSaved;
  }
}

// Forgets the overrides without sending anything, so crosspoints now in force stay on their buses.
void PnlAuxBusXptOverrideBusInit() {
  std::lock_guard<PiMutex> lock(g_over_lock);
  for (OverRec& rec : g_over) rec = OverRec{};
}

// Returns a copy made under the lock, so its fields belong together. A bus outside 1 to 48 gives
// the same values as an empty record.
AuxOverrideRecord XptAux_OverrideRecord(int bus) {
  if (!bus_ok(bus)) return {kNothingSaved, 0, 0, -1, -1};
  std::lock_guard<PiMutex> lock(g_over_lock);
  const OverRec& rec = g_over[bus - 1];
  return {rec.saved, rec.key, rec.clear, rec.active, rec.previous};
}
