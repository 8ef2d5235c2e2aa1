// ME bus crosspoint selection.
#include "pnu_x_xpt/xpt_mebus.h"

#include <atomic>
#include <cstdio>

#include "common/flog.h"
#include "duv/pktview.h"
#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "node/node_handlers.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_hold.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {

// Turns button events of the four source rows of an ME crosspoint module into crosspoint commands.
// The row actions meet in one dispatcher, which picks a handler for the current mode. The plain
// handlers check protection and shift, reduce the press through the held-button bitmaps in PnlBuf,
// and pass the surviving button to a select function, which finds its source pair and raises an
// event through optional macro-engine hooks. In the other direction the command generator walks a
// chain of macro cells and sends the ME messages. Re-entry keys take a fixed crosspoint, so they
// bypass both held buttons and shift.
constexpr int kAuxBlockA = 142, kAuxBlockB = 143;
constexpr int kShiftButton = 119;
constexpr int kNoBus = 255;
// Passed as the second source pair whenever mainSub is not 2.
constexpr uint16_t kNoPair = 0xFFFF;
// Pad state bytes.
enum : int { PAD_PROTECT_A = 13, PAD_PROTECT_B = 14, PAD_PROTECT_K1 = 15, PAD_PROTECT_K2 = 16, PAD_DELEG_K1 = 21 };
// Held-button rows of PnlBuf: 0 A, 1 B, 2 key 1, 3 key 2.
enum : int { HELD_A = 0, HELD_B = 1, HELD_K1 = 2 };

const char* const kRowName[4] = {"KEY1", "KEY2", "ABUS", "BBUS"};

// ---- delegation tables ------------------------------------------------------------------
struct DelegBus {
  uint8_t bus, flag;
};
constexpr DelegBus N_ = {kNoBus, 0};
// Indexed by delegation code. Codes 25 to 32 carry flag 1 and name the bus one above that of codes
// 0 to 7: code 1 gives bus 13, code 26 gives bus 14. Codes 11 to 24 have no ME bus.
constexpr DelegBus MeDeleg_Cmd[33] = {
    {7, 0},  {13, 0}, {9, 0},  {11, 0}, {16, 0}, {22, 0}, {18, 0}, {20, 0}, {15, 0}, {2, 0},  {5, 0},
    N_,      N_,      N_,      N_,      N_,      N_,      N_,      N_,      N_,      N_,      N_,
    N_,      N_,      N_,      {8, 1},  {14, 1}, {10, 1}, {12, 1}, {17, 1}, {23, 1}, {19, 1}, {21, 1},
};
// Only codes 11 and 12 are filled, and both are empty in the ME table, so no code resolves in
// both. Bus numbers 15 and 2 do occur in both tables, which is why callers carry a separate
// dme_util flag.
constexpr DelegBus DmeUtilDeleg_Cmd[33] = {
    N_, N_, N_, N_, N_, N_, N_, N_, N_, N_, N_, {15, 0}, {2, 0}, N_, N_, N_, N_,
    N_, N_, N_, N_, N_, N_, N_, N_, N_, N_, N_, N_,      N_,     N_, N_, N_,
};

// Entry i holds source i. The last entry's 255 cannot equal its index 12, so the re-entry
// handler's source check rejects it.
constexpr XptReentry_t Xpt_FlxPad_Reentry_Tbl[13] = {
    {0, 0, 283}, {1, 0, 280}, {2, 0, 281},  {3, 0, 282},  {4, 0, 284},  {5, 0, 285},  {6, 0, 293},
    {7, 0, 290}, {8, 0, 291}, {9, 0, 292}, {10, 0, 294}, {11, 0, 295}, {255, 0, 0},
};
std::atomic<int> g_reentry_over{0};

// ---- helpers -------------------------------------------------------------------------------
struct Press {
  int block;
  const LgBlockConvData* conv;
  InitStsXpt_t* pad;
  int kind;    // press kind
  int button;  // low byte of the device number
};
// Succeeds only for a block inside the conversion table that has pad data, so callers may read
// p.pad without a null check. The button is 0 to 255, which stays inside the 320 bits of a held
// row.
bool press_of(const LG_EV_MESSAGE* event, Press* p) {
  if (!event || event->block >= LG_BLOCK_MAX) return false;
  p->block = event->block;
  p->conv = &LgBlockConvDataTbl[event->block];
  p->pad = getXptFlexPadData(p->conv);
  p->kind = XptEv_PressKind(event);
  p->button = event->number & 0xFF;
  return p->pad != nullptr;
}

// Row 2 with `on` set requests "PNU_X_ME_XPT@ME@ABUS@SHIFT_ON". The row indexes kRowName
// unchecked, so it must already be 0 to 3.
void send_node(int block, int row, bool on) {
  char path[64];
  snprintf(path, sizeof path, "PNU_X_ME_XPT@ME@%s@%s", kRowName[row], on ? "SHIFT_ON" : "SHIFT_OFF");
  Xpt_Send().operate(0, block, path);
}

// A missing node or block status counts as shift off.
bool shift_on(NODE_BODY* node, int block) {
  const NODE_STATUS* st = lgBlock_getNodeStatus(block);
  return node && st && node_querryActiveByRelPath(st, node, "SHIFT_ON") == 1;
}

// Held-button bitmaps: 32 buttons per word.
uint64_t* held_row(int command_me, int row) { return PnlBuf.row[command_me].hold[row]; }
// Only the low 32 bits of each 64-bit word are used: button 35 is bit 3 of word 1. A button
// outside 0 to 319 is ignored.
void held_set(int command_me, int row, int button, bool on) {
  if (button < 0 || button >= 320) return;
  uint64_t& w = held_row(command_me, row)[button / 32];
  const uint64_t bit = uint64_t(1) << (button % 32);
  w = on ? (w | bit) : (w & ~bit);
}
int held_lowest(int command_me, int row) {
  const uint64_t* words = held_row(command_me, row);
  for (int i = 0; i < 10; ++i) {
    const uint32_t w = uint32_t(words[i]);
    // The zero test is required, because __builtin_ctz is undefined for 0.
    if (w) return 32 * i + __builtin_ctz(w);
  }
  return -1;
}

// The held buttons of a source row: a push is remembered; a release falls
// back to the lowest button still held, as a push of it (none while the
// row's shift is locked).  False when the press ends here: a hold, or the
// release of the last held button (then `*released` is set).
bool held_press(int command_me, int row, bool locked, int* button, int* press, bool* released) {
  *released = false;
  switch (*press) {
    case LG_PRESS_HOLD:
      return false;
    case LG_PRESS_PUSH:
      held_set(command_me, row, *button, true);
      return true;
    // With 5 and 9 held, releasing 9 selects 5 again as a push. Releasing 5 after that leaves
    // nothing held and ends the press.
    case LG_PRESS_RELEASE: {
      held_set(command_me, row, *button, false);
      // The bit must be cleared before this search, or the released button could be found as still
      // held. While locked the search is skipped, so a release always ends the press.
      const int still = locked ? -1 : held_lowest(command_me, row);
      if (still < 0) {
        *released = true;
        return false;
      }
      *button = still;
      *press = LG_PRESS_PUSH;
      return true;
    }
    // Other kinds, such as a double click, pass through without touching the bitmap.
    default:
      return true;
  }
}

// Accepts every third block from 99 to 114: 99 gives 0, 105 gives 2, 114 gives 5, and 100 gives
// -1.
int me_index_of(const LgBlockConvData* conv) {
  const int b = int(conv->block);
  if (b < 99 || b > 114 || (b - 99) % 3 != 0) return -1;
  return (b - 99) / 3;
}

// The shift button of a row: toggled (1) or momentary (2).
void shift_button(int block, int row, int mode, int kind, bool on_now) {
  // Toggling acts on the push alone, otherwise the release would undo it. `on_now` matters only in
  // this mode.
  if (mode == 1) {
    if (kind == LG_PRESS_PUSH) send_node(block, row, !on_now);
  } else if (mode == 2) {
    // A hold repeats the request for shift on, and only the release ends it. Mode 0 requests
    // nothing.
    if (kind == LG_PRESS_PUSH || kind == LG_PRESS_HOLD)
      send_node(block, row, true);
    else if (kind == LG_PRESS_RELEASE)
      send_node(block, row, false);
  }
}

// A code outside 0 to 32 gives -1 and leaves `flag` unwritten, so callers initialise it first.
int deleg_bus(const DelegBus* table, int code, int* flag) {
  if (code < 0 || code > 32) return -1;
  if (flag) *flag = table[code].flag;
  return table[code].bus;
}

// Replaces the low byte of the device number with the button actually selected, which after a
// fallback differs from the one in the event: number 0x1209 with button 5 becomes 0x1205.
LgDevEntry_t event_data(const LG_EV_MESSAGE* event, int button) {
  return {event->block, event->type, uint16_t((event->number & 0xFF00) | (button & 0xFF))};
}

// Without the mode hook the result is 0. Without the bus converter the hook is still called, with
// macro bus -1.
int attach_mode(int pair, int sub_pair, const LgDevEntry_t* ev, int me, int m, int bus) {
  const XptLinks& l = Xpt_Links();
  if (!l.MacroAttachMeXptButtonMacroModeGet) return 0;
  const int macro_bus = l.MeXptSspBusToMacroBus ? l.MeXptSspBusToMacroBus(bus) : -1;
  return l.MacroAttachMeXptButtonMacroModeGet(pair, sub_pair, ev, me, m, 0, 1, macro_bus);
}

void event_mp2(const LgDevEntry_t* ev, int me, int bus, int pair, int sub_pair, int m) {
  if (auto f = Xpt_Links().MacroEventCmdSetMeXpt_MP2) f(ev, me, bus, pair, sub_pair, 0, m);
}

// AUX crosspoint event of a DME utility bus (15 -> bus id 119, 2 -> 120).
void dme_util_event(const LgDevEntry_t* ev, int pair, int flag, int bus) {
  // The event is dropped unless the dual-link check hook is present and returns nonzero.
  const XptLinks& l = Xpt_Links();
  if (!l.devAct_AuxDuallink_chk || !l.devAct_AuxDuallink_chk()) return;
  if (l.MacroEventCmdSetAuxXpt) l.MacroEventCmdSetAuxXpt(ev, pair, flag, bus == 15 ? 119 : 120, 0);
}

}  // namespace

int Xpt_HeldPress(int command_me, int held_row, int locked, int* button, int* press, int* released) {
  bool rel = false;
  // The range test comes first because held_press indexes PnlBuf unchecked. Out-of-range input
  // returns 0 with *released 0, so the caller does not take it for a last release.
  const bool go = command_me >= 0 && command_me < 12 && held_row >= 0 && held_row < 4 &&
                  held_press(command_me, held_row, locked != 0, button, press, &rel);
  *released = rel ? 1 : 0;
  return go ? 1 : 0;
}
void Xpt_ShiftButton(int block, int row, int mode, int press_kind, int on_now) {
  if (row >= 0 && row < 4) shift_button(block, row, mode, press_kind, on_now != 0);
}
int Xpt_RowShiftOn(NODE_BODY* node, int block) { return shift_on(node, block) ? 1 : 0; }
int Xpt_AttachMode(int pair, int sub_pair, const LgDevEntry_t* event, int me, int main_sub, int bus) {
  return attach_mode(pair, sub_pair, event, me, main_sub, bus);
}
void XptMe_SendShift(int block, int row, bool on) {
  if (row >= 0 && row <= 3) send_node(block, row, on);
}

// ---- delegation ----------------------------------------------------------------------------
int Xpt_FlexPad_Deleg2MeBus(int code, int* flag) { return deleg_bus(MeDeleg_Cmd, code, flag); }
int Xpt_FlexPad_Deleg2DmeUtilBus(int code, int* flag) { return deleg_bus(DmeUtilDeleg_Cmd, code, flag); }
int Xpt_FlexPad_MeBus_VK(int bus) {
  // Searches the table backwards from bus to flag: bus 14 gives 1, bus 13 gives 0, and a bus not
  // in the table gives 0.
  for (const DelegBus& r : MeDeleg_Cmd)
    if (r.bus == bus) return r.flag;
  return 0;
}
bool Xpt_KeyRowBus(int code, int* bus, int* flag, bool* dme_util) {
  *dme_util = false;
  *bus = Xpt_FlexPad_Deleg2MeBus(code, flag);
  // Only an empty entry (255) moves on to the DME table; a code out of range gave -1 and fails
  // below. Code 12 is empty in the ME table and yields bus 2 with *dme_util set, while code 13 is
  // empty in both and returns false.
  if (*bus == kNoBus) {
    *bus = Xpt_FlexPad_Deleg2DmeUtilBus(code, flag);
    *dme_util = *bus != kNoBus;
  }
  return *bus >= 0 && *bus != kNoBus;
}
// Codes 13 to 22 are empty in both bus tables, so the key row tries this only after Xpt_KeyRowBus
// has failed. Code 15 gives 2.
int Xpt_FlexPad_Deleg2Util(int code) { return code >= 13 && code <= 22 ? code - 13 : -1; }

int Pnlmain_IsRov3MeBusKey(int bus) { return bus >= 7 && bus <= 23 && bus != 15 ? 1 : 0; }

// ---- sources -------------------------------------------------------------------------------
int xpt_to_pair_id(int button, int me, int command_me, int shifted) {
  // The setup row comes from the command ME, so the two programs of one ME can have different
  // source tables. Ids without a row give -1 here.
  const int row = Pnlmain_ConvMeToBlockId(command_me);
  if (row < 0 || row == 255) return -1;
  int x = 0, table = 0;
  // The row width is the ME's: a second-program command ME has no record
  // of its own.
  (void)me;
  if (!DevNum_to_XptNum(button, MP2Cvt_EffMP2toStd(command_me), row, shifted, &x, &table)) return -1;
  // The setup store numbers the crosspoints of a table from 1.
  return pnlStup_GetXptAssign(table, x + 1) | Inhibit_GetXptModuleStatus(command_me, x);
}

int devAct_XptSimulCheck(int pair, int flag) {
  // With this mode bit clear every pair passes, even -1. With it set, -1 masks to 0x3FFF and fails
  // the 300 limit below.
  if (!(pnlStup_getMeProtectMode() & 0x8000)) return 1;
  // Drops the two top bits, so an inhibited pair (bit 15 set) is looked up under its plain number.
  const int p = pair & 0x3FFF;
  if (p > 300) return 0;
  int kind = 0, value = 0;
  // Only kind 1 sources with these values are refused. A pair whose lookup fails is accepted.
  if (XptPairToPrinInfo(p, flag, &kind, &value) && kind == 1 && (value > 31491 || value == 2336 || value == 2592))
    return 0;
  return 1;
}

void devAct_XptDoubleClick(int pair, int flag) {
  int kind = 0, value = 0;
  // The sign is tested before masking, because -1 would lose its sign in the mask.
  if (pair < 0 || (pair & 0x3FFF) > 300 || !XptPairToPrinInfo(pair & 0x3FFF, flag, &kind, &value) || kind != 1)
    return;
  struct Page {
    int first, last;
    const char* text;
  };
  // Ranges are inclusive and the first match ends the search. Value 20485 opens "Page#2111.0" and
  // is then passed on to the frame memory hook, while 2100 opens nothing.
  static constexpr Page kPages[] = {{2064, 2064, "Page#2210.0"},
                                    {2320, 2320, "Page#2220.0"},
                                    {20480, 20499, "Page#2111.0"},
                                    {20608, 20608, "Page#241f.0"},
                                    {20609, 20609, "Page#242f.0"}};
  for (const Page& p : kPages) {
    if (value < p.first || value > p.last) continue;
    Xpt_Send().pageSw(p.text);
    if (p.first == 20480)
      if (auto f = Xpt_Links().devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg) f(value);
    return;
  }
}

// Selectors 0 and 1 are the main flags of rows A and B, and 2 and 3 the sub flags.
void devAct_ME_XPT_SideFlagsCmdSend(int me, int m, int row) {
  if (me < 0 || me > 5 || row < 0 || row > 1) return;
  auto send = [me](int selector, int value) {
    const uint8_t d[8] = {6, 0, uint8_t(me), 0x9E, 0x09, 0x01, uint8_t(selector), uint8_t(value)};
    Xpt_Send().sendME(1, 10, d, 8, me);
  };
  // A stored value other than 1 toggles to 1.
  const auto toggle = [me](int selector) { return Xpt_SideFlag(me, selector) == 1 ? 0 : 1; };
  int main_value = 0;
  if (m == 0 || m == 2) {
    main_value = toggle(row);
    send(row, main_value);
  }
  // With m 2 the sub flag takes the main flag's new value instead of its own toggle, so both end
  // up equal. For row 1 with flag 1 at 0, selectors 1 and 3 are both sent as 1, whatever flag 3
  // held.
  if (m == 1 || m == 2) send(row + 2, m == 1 ? toggle(row + 2) : main_value);
}

// ---- the command generator ------------------------------------------------------------------
void MacroCmdGenMeXpt(const uint8_t* cells, int index) {
  if (!cells || index < 0 || index >= kMacroCellCount) return;
  const PktView v(cells, size_t(kMacroCellCount) * kMacroCellBytes);
  auto cell = [](int i) { return size_t(i) * kMacroCellBytes; };
  const size_t head = cell(index);
  int next;
  // The two head types keep the link to the first cell at different offsets. Any other type is not
  // a head and runs nothing.
  switch (v[head]) {
    case kMacroCellStoredHead:
      next = v.le16(head + 4);
      break;
    case kMacroCellRecordedHead:
      next = v.le16(head + 10);
      break;
    default:
      return;
  }
  auto to_ssp = Xpt_Links().MeXptMacroBusToSspBus;
  // The step limit ends a chain that links back to itself.
  for (int n = 0; n < kMacroChainMax && next >= 0 && next <= kMacroChainEnd; ++n) {
    const size_t c = cell(next);
    const int eff = v[c + 5];
    const int mbus = v[c + 6];
    const int x = v.be16(c + 7);
    const int flag = v[c + 9] & 1;
    // Read before the skip test below, so a skipped cell does not stop the rest of the chain.
    next = v.le16(c + 2);
    int bus = to_ssp ? to_ssp(mbus) : -1;
    // Skips a source with bit 15 set, and a bus that has no counterpart or no converter hook.
    if ((x & 0x8000) || bus < 0 || bus == 255) continue;
    const int me = MP2Cvt_MacEfftoStd(eff);
    auto send = [me, x, flag](int b) {
      // The last two bytes are x * 4 + flag, low byte first. For x 300 and flag 1 that is 1201,
      // sent as 0xB1 and 0x04.
      const uint8_t d[9] = {7, 0, uint8_t(me), 0x80, 0x00, 0x01, uint8_t(b), uint8_t((x * 4 + flag) & 0xFF),
                            uint8_t((x / 64) & 0xFF)};
      Xpt_Send().sendME_U(1, 10, d, 9, me);
    };
    // Moves the A and B buses 0 and 1 to their second-program numbers 2 and 6; other buses keep
    // their number.
    const auto second = [](int b) { return b == 0 ? 2 : b == 1 ? 6 : b; };
    // The set leaves out 8 and 10, so a simple range test cannot replace it.
    const bool sub = eff == 4 || eff == 5 || eff == 6 || eff == 7 || eff == 9 || eff == 11;
    // These ids address both programs, so A goes out on buses 0 and 2, and B on 1 and 6.
    if (eff >= 112 && eff <= 117) {
      send(bus);
      send(second(bus));
    } else {
      send(sub ? second(bus) : bus);
    }
  }
}

// ---- rows ------------------------------------------------------------------------------------
void devAct_pnu_x_me_xpt_abus(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_pnu_x_me_xpt_bus_common(2, node, event);
}
void devAct_pnu_x_me_xpt_bbus(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_pnu_x_me_xpt_bus_common(3, node, event);
}
void devAct_pnu_x_me_xpt_key1(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_pnu_x_me_xpt_bus_common(0, node, event);
}
void devAct_pnu_x_me_xpt_key2(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  devAct_pnu_x_me_xpt_bus_common(1, node, event);
}

void devAct_pnu_x_me_xpt_bus_common(int row, NODE_BODY* node, LG_EV_MESSAGE* event) {
  Press p;
  if (!event || row < 0 || row > 3) return;
  // Blocks 142 and 143 are the AUX crosspoint rows.
  if (event->block == kAuxBlockA || event->block == kAuxBlockB) {
    devAct_pnu_x_me_xpt_aux_bus(row, node, event);
    return;
  }
  if (!press_of(event, &p)) return;
  const int e = p.conv->effMe;
  if (e > 11 || PnlL_inh2dis(p.conv->me) == 1) return;
  // Utility mode comes before the dual-bus, free and AUX modes, so it wins when several are
  // active.
  if (Pnlmain_GetUtilMode(e) == 1) {
    devAct_pnu_x_me_xpt_util_mode(row, node, event);
    return;
  }
  // Dual bus: the key rows are second A and B rows.
  if (IsDualBus(p.block)) {
    if (row >= 2)
      devAct_pnu_x_me_xpt_bus(row, node, event);
    else if (p.pad->b[row == 0 ? PAD_PROTECT_K1 : PAD_PROTECT_K2] != 1)
      devAct_pnu_x_me_xpt_bus(row + 4, node, event);
    return;
  }
  if (pnlStup_KeyRowMode_FreeMode_CHK(e)) {
    devAct_pnu_x_me_xpt_bus_free_mode(row, node, event);
    return;
  }
  const bool aux_mode = pnlStup_KeyRowMode_AUX_CHK(e);
  switch (row) {
    case 0:
      // In AUX mode the key rows are ME-AUX rows.
      if (aux_mode)
        devAct_pnu_x_me_xpt_meaux_deleg(node, event);
      else if (p.pad->b[PAD_PROTECT_K1] != 1)
        devAct_pnu_x_me_xpt_key(0, node, event);
      break;
    case 1:
      if (aux_mode)
        devAct_pnu_x_me_xpt_meaux_xpt(node, event);
      else if (p.pad->b[PAD_PROTECT_K2] != 1)
        devAct_pnu_x_me_xpt_key(1, node, event);
      break;
    default:
      devAct_pnu_x_me_xpt_bus(row, node, event);
      break;
  }
}

void devAct_pnu_x_me_xpt_bus(int kind, NODE_BODY* node, LG_EV_MESSAGE* event) {
  Press p;
  if (kind < 2 || kind > 5 || !press_of(event, &p)) return;
  const LgBlockConvData& c = *p.conv;
  const int me = c.me;
  if (me > 5 || PnlL_inh2dis(me) == 1) return;
  const int m = c.mainSub;
  const int e = c.effMe;
  if (e > 11) return;
  const bool a = kind == 2 || kind == 4;
  const int row = a ? 2 : 3;
  const int event_bus = a ? 0 : 1;
  // The hold bus depends on the program: A is 2 for m 1 and otherwise 0, B is 6 or 1. The event
  // bus stays 0 or 1, because the event carries m separately.
  const int b = a ? (m == 1 ? 2 : 0) : (m == 1 ? 6 : 1);
  if (p.pad->b[a ? PAD_PROTECT_A : PAD_PROTECT_B]) return;

  int button = p.button;
  const int n = Xpt_MeRowButtonCount(e);
  // The button after the row's count toggles the side flag. It returns for every press kind,
  // assigned or not, so it never enters the held bitmap.
  if (button == n + 1) {
    if (p.kind == LG_PRESS_PUSH && pnlStup_GetSidFlgBtnAsn(me)) devAct_ME_XPT_SideFlagsCmdSend(me, m, a ? 0 : 1);
    return;
  }
  // Dual bus: the rows select without their own shift.
  const bool dual = IsDualBus(p.block) == 1;
  const bool on = !dual && shift_on(node, p.block);
  const bool locked = IsShiftLock() || Pnlmain_GetUtilMode(e) == 1;

  // With m 1 the shift mode comes from the second program's row, otherwise from the ME's own.
  const int setup_row = Pnlmain_ConvMeToBlockId(m == 1 ? e : me);
  if (setup_row < 0 || setup_row == 255) return;
  const int mode = SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(setup_row), e);
  // In mode 0 button 119 is an ordinary source and goes on to selection.
  if (mode != 0 && button == kShiftButton) {
    // A dual ME takes its shift from the module line, so the shift button is swallowed.
    if (c.dualMe) return;
    // The lock forces toggle mode, so the shift stays on after the button is let go.
    if (!dual) shift_button(p.block, row, locked ? 1 : mode, p.kind, on);
    return;
  }
  if (me_index_of(p.conv) < 0) return;

  int press = p.kind;
  bool released = false;
  if (!held_press(e, a ? HELD_A : HELD_B, locked, &button, &press, &released)) {
    // Only the last release drops the bus override that XptMe_SelectBus took; a fallback to
    // another held button keeps it.
    if (released && Pnlmain_GetPnl_BusOverRide(me, b) == 1) PnlBusOverRideOFF(m, me, b);
    return;
  }

  // The line decides for a dual ME. Otherwise kinds 4 and 5 are always shifted, which gives the
  // dual-bus key rows the second half of the sources, and kinds 2 and 3 follow the shift node.
  const int shifted = c.dualMe ? DualMeAssignMeCheckLine(c.line) : (kind >= 4 ? 1 : on);
  XptMe_SelectBus(event, button, press, shifted, event_bus, b);
}

void XptMe_SelectBus(const LG_EV_MESSAGE* event, int button, int press, int shifted, int event_bus, int hold_bus) {
  if (!event || event->block >= LG_BLOCK_MAX) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  const int me = c.me, e = c.effMe, m = c.mainSub;
  if (me > 5 || e > 11) return;
  // Runs first, since a nonzero result means the press was used for inhibit setting and must
  // select nothing.
  if (Inhibit_SetXptModuleStatus(c.effMeBoth, e, button, shifted, press)) return;
  const int pair = xpt_to_pair_id(button, me, e, shifted);
  // For m 2 the same button is looked up again under command ME me + 6, so ME 1 also reads the
  // table of command ME 7.
  const int sub_pair = m == 2 ? xpt_to_pair_id(button, me, me + 6, shifted) : kNoPair;
  if (press == LG_PRESS_DOUBLECLICK) {
    devAct_XptDoubleClick(pair, 0);
    return;
  }
  if (!devAct_XptSimulCheck(pair, 0)) return;
  const LgDevEntry_t ev = event_data(event, button);
  // attach_mode has to stay the left operand: its hook must see every selection, even when the
  // hold value is nonzero. The override is taken only if the hook did not answer 1 and the bus is
  // not on hold.
  if (attach_mode(pair, sub_pair, &ev, me, m, event_bus) != 1 && Xpt_HoldValue(me, hold_bus) == 0) {
    Pnlmain_SetPnl_BusOverRide(me, hold_bus, 1);
    const uint8_t d[7] = {5, 0, 0xA1, 0xB7, uint8_t(me), uint8_t(hold_bus), 1};
    pnlMain_sendMessPID_ME_XptHold(m, hold_bus, d, 7, me);
  }
  // Raised whether or not the override was taken.
  event_mp2(&ev, me, event_bus, pair, sub_pair, m);
}

void devAct_pnu_x_me_xpt_key(int row, NODE_BODY* node, LG_EV_MESSAGE* event) {
  Press p;
  if (row < 0 || row > 1 || !press_of(event, &p)) return;
  const LgBlockConvData& c = *p.conv;
  const int me = c.me, e = c.effMe, m = c.mainSub;
  if (e > 11 || me > 5 || PnlL_inh2dis(me) == 1) return;
  const int setup_row = Pnlmain_ConvMeToBlockId(e);
  if (setup_row < 0 || setup_row == 255) return;
  if (p.pad->b[row == 0 ? PAD_PROTECT_K1 : PAD_PROTECT_K2]) return;
  // The pad keeps one delegation code per key row, at bytes 21 and 22.
  const int code = p.pad->b[PAD_DELEG_K1 + row];
  int bus = 0, flag = 0;
  bool dme_util = false;
  // Codes without a bus still serve the utility range 13 to 22; the rest are ignored.
  if (!Xpt_KeyRowBus(code, &bus, &flag, &dme_util)) {
    if (Xpt_FlexPad_Deleg2Util(code) >= 0) pnu_x_devAct_MeXptCmd_KeyBusUtil(node, event, row);
    return;
  }
  // ME buses 2 and 15 need this extra permission. The same numbers from the DME table mean other
  // buses, hence the dme_util test.
  if ((bus == 2 || bus == 15) && !dme_util && !get_mp2inhbt(me, bus)) return;

  int button = p.button;
  // Unlike in the A and B rows, this button stays a source while no side flag is assigned to it.
  if (button == Xpt_MeRowButtonCount(e) + 1 && pnlStup_GetSidFlgBtnAsn(me)) return;
  // The lock depends on the delegation code, so it can change when the row is delegated elsewhere.
  const bool lock = IsKeyShiftLock(p.conv, code) != 0;
  const bool on = shift_on(node, p.block);
  if (button == kShiftButton) {
    // A key bus that may not be operated may not have its shift changed either.
    if (Pnlmain_IsRov3MeBusKey(bus) && !Inhibit_MeXptKeyBus(m, e, bus)) return;
    const int mode = SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(setup_row), e);
    // In mode 0 control falls through and button 119 selects a source.
    if (mode != 0) {
      if (lock)
        shift_button(p.block, row, 1, p.kind, on);
      else if (!c.dualMe)
        shift_button(p.block, row, mode, p.kind, on);
      return;
    }
  }

  int press = p.kind;
  bool released = false;
  // `released` needs no handling, because key buses take no bus override.
  if (!held_press(e, HELD_K1 + row, lock, &button, &press, &released)) return;
  const int shifted = c.dualMe ? DualMeAssignMeCheckLine(c.line) : on;
  XptMe_SelectKeyBus(event, button, press, shifted, bus, flag, dme_util);
}

void XptMe_SelectKeyBus(const LG_EV_MESSAGE* event, int button, int press, int shifted, int bus, int flag,
                        bool dme_util) {
  if (!event || event->block >= LG_BLOCK_MAX) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  const int me = c.me, e = c.effMe, m = c.mainSub;
  if (me > 5 || e > 11) return;
  if (Inhibit_SetXptModuleStatus(c.effMeBoth, e, button, shifted, press)) return;
  const int pair = xpt_to_pair_id(button, me, e, shifted);
  if (press == LG_PRESS_DOUBLECLICK) {
    devAct_XptDoubleClick(pair, flag);
    return;
  }
  if (!devAct_XptSimulCheck(pair, flag)) return;
  const LgDevEntry_t ev = event_data(event, button);
  // Must leave before the ME bus check below, which would read 2 or 15 as an ME bus.
  if (dme_util) {
    dme_util_event(&ev, pair, flag, bus);
    return;
  }
  if (!Inhibit_MeXptKeyBus(m, e, bus)) return;
  // The result is not used: it only decides about the override, which key buses do not have.
  attach_mode(pair, kNoPair, &ev, me, m, bus);
  if (auto f = Xpt_Links().MacroEventCmdSetMeXpt) f(&ev, me, bus, pair, flag, m);
}

// ---- re-entry keys ------------------------------------------------------------------------------
const XptReentry_t* Pnlmain_GetXpt_FlxPad_Reentry_Tbl(int index) {
  if (index >= 0 && index < 13) return &Xpt_FlxPad_Reentry_Tbl[index];
  // Limits the log to about ten entries, so a bad index repeated by a key cannot flood it.
  if (g_reentry_over.load(std::memory_order_relaxed) < 10) {
    g_reentry_over.fetch_add(1, std::memory_order_relaxed);
    flog_err("pnl", "%s : bank=%d Over\n", "Pnlmain_GetXpt_FlxPad_Reentry_Tbl", index);
  }
  // Never null, but entry 0 belongs to source 0, so the caller must compare the source to notice a
  // bad index.
  return &Xpt_FlxPad_Reentry_Tbl[0];
}

void devAct_Xpt_FlxPad_Me_Row_Xpt_Reentry(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int source) {
  if (!event || !pad || row < 0 || row > 3 || event->block >= LG_BLOCK_MAX) return;
  const XptReentry_t* r = Pnlmain_GetXpt_FlxPad_Reentry_Tbl(source);
  // Rejects the fallback entry and the end marker: index 20 returns source 0, which differs from
  // 20.
  if (r->source != source) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  const int me = c.me, e = c.effMe, m = c.mainSub;
  if (me > 5 || e > 11) return;
  const bool aux_mode = pnlStup_KeyRowMode_AUX_CHK(e);
  int bus = 0, flag = 0, protect = 0;
  bool dme_util = false;
  switch (row) {
    // Row A keeps the initial bus 0.
    case 2:
      protect = PAD_PROTECT_A;
      break;
    case 3:
      bus = 1;
      protect = PAD_PROTECT_B;
      break;
    default:
      // In AUX mode the key-2 row's re-entry selects on its ME-AUX bus;
      // the key-1 row does nothing.
      if (aux_mode) {
        if (row == 1 && !pad->b[PAD_PROTECT_K2]) XptMeAux_Reentry(event, r->crosspoint);
        return;
      }
      if (!Xpt_KeyRowBus(pad->b[PAD_DELEG_K1 + row], &bus, &flag, &dme_util)) return;
      protect = row == 0 ? PAD_PROTECT_K1 : PAD_PROTECT_K2;
      break;
  }
  if ((bus == 2 || bus == 15) && !dme_util && !get_mp2inhbt(me, bus)) return;
  if (pad->b[protect]) return;
  // Shift is always 0, because the table already holds the final crosspoint.
  const int pair = xpt_to_pair_id(r->crosspoint, me, e, 0);
  if (!devAct_XptSimulCheck(pair, flag)) return;
  const LgDevEntry_t ev = {event->block, event->type, event->number};
  if (dme_util) {
    dme_util_event(&ev, pair, flag, bus);
    return;
  }
  if (!Inhibit_MeXptKeyBus(m, e, bus)) return;
  const int sub_pair = m == 2 ? xpt_to_pair_id(r->crosspoint, me, me + 6, 0) : kNoPair;
  event_mp2(&ev, me, bus, pair, sub_pair, m);
}

// Generates one handler with the pad's signature; row and source are fixed by the macro arguments,
// and the three trailing ints are ignored.
#define XPT_REENTRY_ONE(row, r, name, s)                                                                   \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_##name(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int, \
                                               int, int) {                                                 \
    devAct_Xpt_FlxPad_Me_Row_Xpt_Reentry(node, event, pad, r, s);                                          \
  }
// The source numbers must follow the order of Xpt_FlxPad_Reentry_Tbl.
#define XPT_REENTRY_DEF(row, r)                                                                     \
  XPT_REENTRY_ONE(row, r, PP_PGM1, 0)                                                               \
  XPT_REENTRY_ONE(row, r, ME1_PGM1, 1)                                                              \
  XPT_REENTRY_ONE(row, r, ME2_PGM1, 2)                                                              \
  XPT_REENTRY_ONE(row, r, ME3_PGM1, 3)                                                              \
  XPT_REENTRY_ONE(row, r, ME4_PGM1, 4)                                                              \
  XPT_REENTRY_ONE(row, r, ME5_PGM1, 5)                                                              \
  XPT_REENTRY_ONE(row, r, PP_PGM2, 6)                                                               \
  XPT_REENTRY_ONE(row, r, ME1_PGM2, 7)                                                              \
  XPT_REENTRY_ONE(row, r, ME2_PGM2, 8)                                                              \
  XPT_REENTRY_ONE(row, r, ME3_PGM2, 9)                                                              \
  XPT_REENTRY_ONE(row, r, ME4_PGM2, 10)                                                             \
  XPT_REENTRY_ONE(row, r, ME5_PGM2, 11)
XPT_REENTRY_DEF(Row1, 0)
XPT_REENTRY_DEF(Row2, 1)
XPT_REENTRY_DEF(Row3, 2)
XPT_REENTRY_DEF(Row4, 3)

#define XPT_REENTRY_ROW(row)                                                                            \
  devAct_Xpt_FlxPad_Me_##row##_Xpt_PP_PGM1, devAct_Xpt_FlxPad_Me_##row##_Xpt_ME1_PGM1,                  \
      devAct_Xpt_FlxPad_Me_##row##_Xpt_ME2_PGM1, devAct_Xpt_FlxPad_Me_##row##_Xpt_ME3_PGM1,             \
      devAct_Xpt_FlxPad_Me_##row##_Xpt_ME4_PGM1, devAct_Xpt_FlxPad_Me_##row##_Xpt_ME5_PGM1,             \
      devAct_Xpt_FlxPad_Me_##row##_Xpt_PP_PGM2, devAct_Xpt_FlxPad_Me_##row##_Xpt_ME1_PGM2,              \
      devAct_Xpt_FlxPad_Me_##row##_Xpt_ME2_PGM2, devAct_Xpt_FlxPad_Me_##row##_Xpt_ME3_PGM2,             \
      devAct_Xpt_FlxPad_Me_##row##_Xpt_ME4_PGM2, devAct_Xpt_FlxPad_Me_##row##_Xpt_ME5_PGM2

void XptMeBus_Bind() {
  node_bindAction(NH_devAct_pnu_x_me_xpt_abus, devAct_pnu_x_me_xpt_abus);
  node_bindAction(NH_devAct_pnu_x_me_xpt_bbus, devAct_pnu_x_me_xpt_bbus);
  node_bindAction(NH_devAct_pnu_x_me_xpt_key1, devAct_pnu_x_me_xpt_key1);
  node_bindAction(NH_devAct_pnu_x_me_xpt_key2, devAct_pnu_x_me_xpt_key2);
  // Twelve handlers per row, in source order. The position alone decides the pad id below, so
  // reordering would bind keys to the wrong source.
  static constexpr XptFlxPadAct_t kReentry[48] = {XPT_REENTRY_ROW(Row1), XPT_REENTRY_ROW(Row2),
                                                  XPT_REENTRY_ROW(Row3), XPT_REENTRY_ROW(Row4)};
  // Ids 78 to 125: index 25, ME1_PGM1 of Row3, lands on 103.
  for (int i = 0; i < 48; ++i) XptFlxPad_BindMe(uint16_t(78 + i), kReentry[i], nullptr);
}
