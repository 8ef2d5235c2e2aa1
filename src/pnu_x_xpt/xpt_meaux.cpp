// ME-AUX mode of the key rows.
#include "pnu_x_xpt/xpt_meaux.h"

#include <atomic>

#include "common/flog.h"
#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "menu_if/pnlopcmd.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_master.h"
#include "setup/setup_xptasgn.h"

namespace {

// Button 119 has two roles here: the delegation row turns it into index `count`, and the
// crosspoint row uses it either as a shift key or as one more crosspoint button.
constexpr int kShiftButton = 119;
constexpr int kKeyRow2 = 1;      // row argument of the key-2 row
constexpr int kHeldKey2 = 3;     // held-button row of the key-2 row
constexpr int kPadVk = 4;        // pad byte mirroring the VK state
constexpr int kPadProtectK2 = 16;
// Byte offset into SetupMasterEngBuf. Each word takes two bytes, so one set spans 72 bytes and set
// 1 begins at 55784.
constexpr int kKeyDelegAuxAt = 55712;  // key-delegation AUX words: 36 per set
constexpr int kShiftAllBusModeAt = 10038;
constexpr uint16_t kNoPair = 0xFFFF;

// Display memory, written on "Panel Main", read by the tallies (bytes).
std::atomic<uint8_t> g_saved_mode[kXptCmdMes], g_press_kind[kXptCmdMes], g_key_code[kXptCmdMes];

// Guards the per-set arrays above; public functions test it before they index with a caller's set.
bool set_ok(int set) { return set >= 0 && set < kXptCmdMes; }
// ME-AUX delegations are kept per ME: a second program uses its ME's.
int std_me(int set) { return set % 6; }

bool key_bus_util(int bus_id) { return bus_id >= kKeyBusUtilFirst && bus_id <= kKeyBusUtilLast; }
bool dme_bus(int bus_id) { return bus_id >= 75 && bus_id <= 90; }

// Key 0..7 of a ME key bus id (fill or source), -1 for another id.
int key_of_bus(int bus_id) {
  // Each key is compared under two delegation codes, k and 25 + k, so the fill bus and the source
  // bus of one key both give the same k.
  int me = 0, code = 0;
  if (Utility_ConvBusIdToMe_Key(bus_id) < 0 || !Utility_GetBankBusRov3_MeXpt(bus_id, &me, &code)) return -1;
  for (int k = 0; k < 8; ++k)
    if (Xpt_FlexPad_Deleg2MeBus(k, nullptr) == code || Xpt_FlexPad_Deleg2MeBus(25 + k, nullptr) == code) return k;
  return -1;
}

// Current source pair of a bus and its key flag (pair 0xFFFF when unknown).
int current_pair(int bus_id, int* key) {
  // A missing link leaves the pair at 0, and zero or negative pairs come back as 0xFFFF. Callers
  // therefore test one value for "unknown".
  int k = 0;
  auto f = Xpt_Links().aux_xpt_info_get;
  const int pair = f ? f(bus_id, &k) : 0;
  if (key) *key = k;
  return pair > 0 ? pair : kNoPair;
}

int shift_mode_of(int set, int* table) {
  // Both a negative row and 255 mean the set has no setup row. In that case -1 is returned and
  // *table is left as the caller set it.
  const int row = Pnlmain_ConvMeToBlockId(set);
  if (row < 0 || row == 255) return -1;
  *table = pnlStup_GetXptTableAssign(row);
  return SetupMasterEngBuf_GetXptShiftMode(*table, set);
}

// A setup row of one of the command MEs (the bus is a ME bus).
bool me_block(int block) {
  // The crosspoint row uses this to decide whether a source comes from the set's own table or from
  // the table of the bus's block.
  for (int id = 0; id < kXptCmdMes; ++id)
    if (Pnlmain_ConvMeToBlockId(id) == block) return true;
  return false;
}

void set_vk(int set, InitStsXpt_t* pad, int value) {
  // The status and the pad byte must change together: the row and pad handlers read the status,
  // while XptMeAux_Reentry reads the pad byte. A null pad updates the status alone.
  MeAux_VK_StatusSet(set, value);
  if (pad) pad->b[kPadVk] = uint8_t(value);
}

// The key-2 row becomes key-bus utility `bank` (0..9): slot 1 of the
// set's key-bus utility assign mode (its ME's) takes the bank, switched on.
void key2_row_utility(int set, int bank) {
  devAct_MeXptCmd_KeyBusUtil_SetBank(set, bank, 1);
  devAct_MeXptCmd_KeyBusUtil_SetModeOn(set, 1);
}

void log_delegation(int set, int n) {
  if (!DbgEcho_On(ECHO_DELG) || !SetupMasterEngBuf || n < 0 || n >= kMeAuxDelegations) return;
  // Words are stored low byte first. Set 1 with n = 2 reads at 55712 + 2 * (36 + 2) = 55788.
  const uint8_t* w = SetupMasterEngBuf + kKeyDelegAuxAt + 2 * (kMeAuxDelegations * set + n);
  const int code = w[0] | (w[1] << 8);
  char name[48] = "";
  if (auto f = Xpt_Links().pnu_x_KeyBusDestNameDspForm) f(code, 0, name);
  flog2("pnl", DBG_PFX "Select Deleg : %s(%02x)\n", name, code);
}

// Crosspoint of a key-2 row button; -1 when the button has none.
int key2_crosspoint(int button, int n, int mode, int table, bool selected, bool shifted) {
  // In mode 0 a page is n buttons plus button 119. With n = 16, buttons 0..15 and 119 give
  // crosspoints 0..16 unshifted. With shift, button 0 gives 17, button 15 gives 32 and button 119
  // gives 2 * 16 + 1 = 33.
  if (button == kShiftButton) {
    if (!selected && !shifted) return n;
    return mode == 0 ? 2 * n + 1 : kShiftButton;
  }
  // These four buttons give 120..123 unshifted and keep their own numbers 124..127 when shifted.
  // In mode 0 the higher numbers also need the table's byte at kShiftAllBusModeAt to be 1, and the
  // row's momentary shift does not count.
  if (button >= 124 && button <= 127) {
    if (mode != 0) return shifted || selected ? button : button - 4;
    const bool all = SetupMasterEngBuf && table >= 0 && table < kXptTables &&
                     SetupMasterEngBuf[kShiftAllBusModeAt + table] == 1;
    return all && selected ? button : button - 4;
  }
  // Outside mode 0 the shifted page starts at n, not n + 1: with n = 16, button 3 gives 19,
  // against 20 in mode 0. Results above 128 become -1 and the caller drops the press.
  const int x = shifted || selected ? button + n + (mode == 0 ? 1 : 0) : button;
  return x > 128 ? -1 : x;
}

// The slot of the hold keys: the ME-AUX bus id of a block's set, -1 none.
int meaux_bus_of_block(int block) {
  if (block < 0 || block >= LG_BLOCK_MAX) return -1;
  int bus = kMeAuxNone;
  // The lookup returns -1 for bus 255, so that marker never leaves through this link slot; callers
  // see -1 instead.
  return pnu_x_MeAuxMetoBlockGet(LgBlockConvDataTbl[block].effMe, &bus, nullptr) >= 0 ? bus : -1;
}

}  // namespace

// ---- bus ids ----------------------------------------------------------------------------------------
int MeAuxMetoBusId(int set, int bus_id) {
  // Id 193 lies in this range and also in the switch below, so it has to pass both tests.
  if (bus_id >= 99 && bus_id <= 212) {
    const int key = key_of_bus(bus_id);
    if (key >= 0 && !Inhibit_MeOpe_Key(0, set, key)) return kMeAuxNone;
  }
  switch (bus_id) {
    case 92: case 94: case 96: case 98: case 193: case 214:
      // The question is put for the ME, not the set: set 8 asks about ME 2.
      if (!get_mp2inhbt(std_me(set), 2)) return kMeAuxNone;
      break;
    default:
      break;
  }
  return bus_id;
}

int pnu_x_MeAuxMetoBlockGet(int set, int* bus_id, int* deleg) {
  // Both outputs are preset, so every early return leaves them at 255 rather than at the caller's
  // old values.
  if (bus_id) *bus_id = kMeAuxNone;
  if (deleg) *deleg = kMeAuxNone;
  if (!set_ok(set)) return -1;
  const int n = GinitSts_PnuXMeAux_DelegGet(std_me(set));
  if (n == kMeAuxNone) return -1;
  // Written before the range check, so a caller can see the stored index even when it leads to no
  // bus.
  if (deleg) *deleg = n;
  // A stored index beyond the delegation buttons has no bus.
  if (n < 0 || n >= kMeAuxDelegations) return -1;
  // The delegation index is shared per ME, but the assignment word is read per set: set 8 uses the
  // index of ME 2 with its own word. The bus id is written even if the checks below return -1, so
  // callers must test the return value.
  const int id = MeAuxMetoBusId(set, pnlStup_KeyDelegAUX_Get(set, n));
  if (bus_id) *bus_id = id;
  if (id > kKeyBusUtilLast || !devAct_AuxDuallink_chk()) return -1;
  return pnu_x_xpt_BusId_to_BlockId(id);
}

int pnu_x_keyAuxPushSel(int set, int* bus_id) {
  if (!set_ok(set) || !bus_id) return -1;
  // The result goes into a local first, because a failed conversion must leave the caller's bus id
  // untouched.
  int id = 0;
  if (!FlxPad_Deleg2BusID(std_me(set), Pnlmain_GetKeyAUXDeleg(set), &id)) return -1;
  *bus_id = id;
  return pnu_x_xpt_BusId_to_BlockId(id);
}

int pnu_x_meaux_xpt_pair(int set, int* pair) {
  if (pair) *pair = kNoPair;
  if (!set_ok(set)) return -1;
  int bus = kMeAuxNone;
  // The key-AUX bus takes priority; the ME-AUX delegation is asked only when that gives no block.
  if (pnu_x_keyAuxPushSel(set, &bus) < 0 && pnu_x_MeAuxMetoBlockGet(set, &bus, nullptr) < 0) return -1;
  if (key_bus_util(bus)) return -1;
  const int p = current_pair(bus, nullptr);
  if (pair) *pair = p;
  return bus;
}

MeAuxDisplayMemory MeAux_DisplayMemory(int set) {
  if (!set_ok(set)) return {kMeAuxNone, 0, kMeAuxNone};
  // The three relaxed loads are independent, so a reader on another thread may see values
  // belonging to different presses.
  return {g_saved_mode[set].load(std::memory_order_relaxed), g_press_kind[set].load(std::memory_order_relaxed),
          g_key_code[set].load(std::memory_order_relaxed)};
}

void XptMeAux_Init() {
  for (int s = 0; s < kXptCmdMes; ++s) {
    // Dropping the saved mode means a release that follows has no display mode to restore.
    g_saved_mode[s].store(kMeAuxNone, std::memory_order_relaxed);
    g_press_kind[s].store(1, std::memory_order_relaxed);
    g_key_code[s].store(kMeAuxNone, std::memory_order_relaxed);
  }
}

// ---- the delegation row (key-1 row) ------------------------------------------------------------------
void devAct_pnu_x_me_xpt_meaux_deleg(NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (!event || event->block >= LG_BLOCK_MAX) return;
  const int block = event->block;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  if (c.me > 5 || !set_ok(c.effMe)) return;
  // On a dual-ME line, a check result of 1 ends the press here; the crosspoint row uses the same
  // result as its shift state.
  if (c.dualMe && DualMeAssignMeCheckLine(c.line) == 1) return;
  const int set = c.effMe, me = std_me(set);
  const int press = XptEv_PressKind(event);
  const int count = Xpt_MeRowButtonCount(set);
  const int button = event->number & 0xFF;
  // Turns the button into a delegation index. With count = 16, button 119 gives 16; row shift adds
  // 13, so button 0 gives 13 and button 119 gives 29.
  int n = button == kShiftButton ? count : button;
  if (PnlBuf_GetXptShiftFlag(set) == 1 && Xpt_RowShiftOn(node, block) == 1) n += count - 3;

  // The index reaches the setup's 36 delegation buttons only: anything
  // else is a button without a bus.
  if (n < 0 || n >= kMeAuxDelegations) return;
  // The new index is stored for any press kind, before the press is examined. The old one is kept
  // so that a button without a usable bus can put it back below.
  const int previous = GinitSts_PnuXMeAux_DelegGet(me);
  GinitSts_MeAux_DelegSet(InitStatus_Global(), me, uint8_t(n));
  const int bus = MeAuxMetoBusId(set, pnlStup_KeyDelegAUX_Get(set, n));
  // A utility bus ends here, with its index left stored but no press kind, VK state or display
  // mode touched. Bus 220 gives bank 3.
  if (key_bus_util(bus)) {
    // The bank goes to the slot the key-bus utility row's press and lamps
    // read: the ME's (as the pad's key-row utility functions put it).
    key2_row_utility(set, bus - kKeyBusUtilFirst);
    return;
  }
  // Only a push or a release is the delegation key's last press kind.
  if (press == LG_PRESS_PUSH || press == LG_PRESS_RELEASE) {
    Pnlmain_SetDelegBtnStatus(bus, press);
    g_press_kind[set].store(uint8_t(press), std::memory_order_relaxed);
  }
  if (press == LG_PRESS_PUSH) log_delegation(set, n);
  // An unassigned or inhibited bus must not stay delegated, so the earlier index returns.
  if (bus == kMeAuxNone) {
    GinitSts_MeAux_DelegSet(InitStatus_Global(), me, uint8_t(previous));
    return;
  }
  int table = 0;
  const int mode = shift_mode_of(set, &table);
  if (mode < 0 || !devAct_AuxDuallink_chk()) return;
  InitStsXpt_t* pad = getXptFlexPadData(&c);
  const int key = key_of_bus(bus);
  switch (press) {
    case LG_PRESS_RELEASE: {
      // In mode 2 the shift lasts as long as the button is held, so the release ends it.
      if (mode == 2) XptMe_SendShift(block, kKeyRow2, false);
      g_key_code[set].store(kMeAuxNone, std::memory_order_relaxed);
      set_vk(set, pad, 0);
      // Restores the display mode saved by the push and clears the slot, so a second release
      // changes nothing.
      const uint8_t saved = g_saved_mode[set].load(std::memory_order_relaxed);
      if (saved != kMeAuxNone) {
        GinitSts_MeAux_DsplySet(InitStatus_Global(), set, saved);
        g_saved_mode[set].store(kMeAuxNone, std::memory_order_relaxed);
      }
      break;
    }
    case LG_PRESS_PUSH: {
      if (key >= 0) {
        // The key is stored as its source code: key 2 becomes 27.
        g_key_code[set].store(uint8_t(key + 25), std::memory_order_relaxed);
        if (auto f = Xpt_Links().PNU_X_keyer_auto_link) f(c.me, key);
        if (Inhibit_MeOpe_Key(0, set, key)) {
          // Saved only when the slot is empty. Otherwise a second push before the release would
          // save the 1 set below and lose the real mode.
          if (g_saved_mode[set].load(std::memory_order_relaxed) == kMeAuxNone)
            g_saved_mode[set].store(uint8_t(GinitSts_MeAux_DsplyGet(set)), std::memory_order_relaxed);
          GinitSts_MeAux_DsplySet(InitStatus_Global(), set, 1);
        }
      }
      // VK follows the bus's present state; it becomes 1 only if the link exists, succeeds and
      // reports 1.
      int use_key = 0;
      auto use = Xpt_Links().getUseKsrc;
      set_vk(set, pad, use && use(bus, &use_key) && use_key == 1 ? 1 : 0);
      break;
    }
    case LG_PRESS_DOUBLECLICK:
      if (bus == 73 || bus == 74)
        Xpt_Send().pageSw("Page#2113.0");
      else if (key >= 0)
        Pnlmain_SendMsg_KeyPage(c.me, key);
      return;
    default:
      return;
  }
  // Only push and release get this far; an unknown source is passed on as 0xFFFF.
  const int pair = current_pair(bus, nullptr);
  xpt_shift_lock_check_node(kKeyRow2, block, c.me, set, pair, bus);
}

// ---- the crosspoint row (key-2 row) ------------------------------------------------------------------
void devAct_pnu_x_me_xpt_meaux_xpt(NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (!event || event->block >= LG_BLOCK_MAX) return;
  const int block = event->block;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  if (c.me > 5 || !set_ok(c.effMe) || PnlL_inh2dis(c.me) == 1) return;
  const int set = c.effMe;
  InitStsXpt_t* pad = getXptFlexPadData(&c);
  // Without pad data, or with this protect byte nonzero, the whole row is dead, shift button
  // included.
  if (!pad || pad->b[kPadProtectK2]) return;

  int bus = kMeAuxNone, deleg = kMeAuxNone;
  int bus_block = pnu_x_MeAuxMetoBlockGet(set, &bus, &deleg);
  int key_bus = kMeAuxNone;
  // A key-AUX bus replaces both bus and block, but `deleg` stays the ME-AUX index and is what the
  // inhibit calls below receive.
  if (const int b = pnu_x_keyAuxPushSel(set, &key_bus); b >= 0) {
    bus = key_bus;
    bus_block = b;
  }
  if (bus_block < 0) return;
  const bool util = key_bus_util(bus);
  const int count = Xpt_MeRowButtonCount(set);
  int button = event->number & 0xFF;
  // The button just past the row's count has a meaning for key-bus utilities alone.
  if (button == count + 1 && !util) return;

  const int vk = MeAux_VK_StatusGet(set) == 1 ? 1 : 0;
  const int deleg_btn = MeAux_DelegBtn_StatusGet(set);
  // Any one of these makes the shift button latch instead of acting while held, except in mode 0.
  const bool lock = IsShiftLock() || vk == 1 || deleg_btn == 0;
  int table = 0;
  int mode = shift_mode_of(set, &table);
  if (mode < 0) return;
  // Treating these DME buses as mode 1 makes their shift button toggle.
  if (mode == 2 && deleg_btn == 2 && dme_bus(bus) && pnu_x_get_dmexpt_near_far(bus) == 1) mode = 1;
  int press = XptEv_PressKind(event);

  if (util) {
    // A key-bus utility bank runs the key-2 row's key-bus utility.
    pnu_x_devAct_MeXptCmd_KeyBusUtil(node, event, kKeyRow2);
    return;
  }
  const bool selected = XptAux_Shifted(block, AUX_KEY2);
  if (button == kShiftButton) {
    // Each push flips the latch and other press kinds are swallowed, so letting go does not undo
    // it. In mode 0 button 119 passes both branches and selects a crosspoint.
    if ((lock && mode != 0) || mode == 1) {
      if (press == LG_PRESS_PUSH) {
        const bool on = !selected;
        XptMe_SendShift(block, kKeyRow2, on);
        XptAux_SetShift(block, AUX_KEY2, on);
        GinitSts_MeAux_DsplySet(InitStatus_Global(), set, 1);
        if (on) PnlBuf_SetMeAuxShiftFlags(set);
      }
      return;
    }
    if (mode == 2) {
      if (press == LG_PRESS_PUSH || press == LG_PRESS_HOLD)
        XptMe_SendShift(block, kKeyRow2, true);
      else if (press == LG_PRESS_RELEASE)
        XptMe_SendShift(block, kKeyRow2, false);
      return;
    }
  }

  int released = 0;
  // The call gets pointers to button and press and may change them, so the crosspoint is worked
  // out after it.
  if (!Xpt_HeldPress(set, kHeldKey2, IsShiftLock(), &button, &press, &released)) return;
  const bool shifted = c.dualMe ? DualMeAssignMeCheckLine(c.line) == 1 : Xpt_RowShiftOn(node, block) == 1;
  const int x = key2_crosspoint(button, count, mode, table, selected, shifted);
  if (x < 0) return;
  int flag = vk;
  DMELinkCheck_UserKey(bus, vk, &flag);

  uint16_t pair;
  // A bus outside the ME blocks takes its source from its own block's table; a ME bus uses the
  // set's table. Both read entry x + 1, so crosspoint 0 is entry 1, and merge the inhibit bits
  // into the pair.
  if (!me_block(bus_block)) {
    if (Inhibit_SetMeAuxStatus(c.effMeBoth, deleg, x, press)) return;
    if (Get_pnlOp_AuxXptSelEnable(0)) pnlOpCmd_sendAuxModuleXptSel(0, x);
    const int t = pnlStup_GetXptTableAssign(bus_block);
    if (t < 0 || t >= kXptTables) return;
    pair = uint16_t(pnlStup_GetXptAssign(t, x + 1) | Inhibit_GetMeAuxStatus(set, deleg, x));
  } else {
    if (Inhibit_SetXptModuleStatus(c.effMeBoth, set, button, shifted, press)) return;
    if (table < 0 || table >= kXptTables) return;
    pair = uint16_t(pnlStup_GetXptAssign(table, x + 1) | Inhibit_GetXptModuleStatus(set, x));
  }
  // Handled after the lookup because it needs the pair, and before the enable check, which applies
  // to real selections.
  if (press == LG_PRESS_DOUBLECLICK) {
    devAct_XptDoubleClick(pair, flag);
    return;
  }
  if (!AuxXptEnableCheck(bus)) return;
  // The event carries the button as resolved above and keeps the high byte: 0x0103 with button 5
  // becomes 0x0105.
  const LgDevEntry_t ev = {event->block, event->type, uint16_t((event->number & 0xFF00) | (button & 0xFF))};
  if (auto f = Xpt_Links().MacroEventCmdSetAuxXpt_AddMe) f(&ev, pair, flag, bus, pnu_x_get_dmexpt_near_far(bus), set);
}

void XptMeAux_Reentry(const LG_EV_MESSAGE* event, int crosspoint) {
  if (!event || event->block >= LG_BLOCK_MAX) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  if (c.me > 5 || !set_ok(c.effMe)) return;
  const int set = c.effMe;
  int bus = kMeAuxNone;
  // Only the ME-AUX delegation counts here; a key-AUX split is not consulted.
  if (pnu_x_MeAuxMetoBlockGet(set, &bus, nullptr) < 0 || key_bus_util(bus)) return;
  const InitStsXpt_t* pad = getXptFlexPadData(&c);
  int flag = pad && pad->b[kPadVk] == 1 ? 1 : 0;
  DMELinkCheck_UserKey(bus, flag, &flag);
  const int pair = xpt_to_pair_id(crosspoint, c.me, set, 0);
  if (!devAct_XptSimulCheck(pair, flag) || !AuxXptEnableCheck(bus)) return;
  const LgDevEntry_t ev = {event->block, event->type, event->number};
  if (auto f = Xpt_Links().MacroEventCmdSetAuxXpt) f(&ev, pair, flag, bus, pnu_x_get_dmexpt_near_far(bus));
}

// ---- pad functions ---------------------------------------------------------------------------------
void devAct_Xpt_FlxPad_Me_Key(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int, int, int set) {
  if (!event || !set_ok(set) || !pnlStup_KeyRowMode_AUX_CHK(set)) return;
  const int press = XptEv_PressKind(event);
  const bool push = press == LG_PRESS_PUSH, release = press == LG_PRESS_RELEASE;
  const int vk = MeAux_VK_StatusGet(set) == 1 ? 1 : 0;
  // For these splits KEY toggles on push and ignores the release.
  const int split = Pnlmain_GetKeyAUXDeleg(set);
  // A key split shows a key's fill or source: KEY switches the signal.
  if ((split >= 0 && split <= 7) || (split >= 25 && split <= 32)) {
    if (push) set_vk(set, pad, vk ? 0 : 1);
    return;
  }
  int bus = kMeAuxNone;
  if (pnu_x_MeAuxMetoBlockGet(set, &bus, nullptr) < 0 || key_bus_util(bus)) return;
  auto kind_of = Xpt_Links().pnu_x_checkBusIsKey;
  if (kind_of && kind_of(bus) == 2) return;  // the video half of a pair
  if (KeySrcBus_MeSourceBusId(bus)) {
    if (push) set_vk(set, pad, vk ? 0 : 1);
    return;
  }
  // DME key buses and every other bus: KEY is held.
  if (push) {
    // The taken code 109 lies outside both split ranges above, so the matching release comes back
    // to this branch and clears VK and the delegation.
    set_vk(set, pad, 1);
    Pnlmain_SetKeyAUXDeleg(set, kKeyAuxTaken);
  } else if (release) {
    set_vk(set, pad, 0);
    Pnlmain_SetKeyAUXDeleg(set, kMeAuxNone);
    int table = 0;
    // Even DME ids such as 76 keep their shift; 75 and non-DME buses drop it in mode 2.
    if (!(dme_bus(bus) && (bus & 1) == 0) && shift_mode_of(set, &table) == 2 && event->block < LG_BLOCK_MAX)
      XptMe_SendShift(event->block, kKeyRow2, false);
  }
}

void devAct_Xpt_FlxPad_Me_Aux_Mix(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int set) {
  if (!event || XptEv_PressKind(event) != LG_PRESS_PUSH || !set_ok(set) || !pnlStup_KeyRowMode_AUX_CHK(set)) return;
  int bus = kMeAuxNone;
  if (pnu_x_MeAuxMetoBlockGet(set, &bus, nullptr) < 0 || key_bus_util(bus) || !AuxMixBusCheck(bus)) return;
  // The switcher mixes AUX 1..48 only.
  if (bus > 48) return;
  const XptLinks& l = Xpt_Links();
  // Without the status link the bus counts as unmixed, so the push requests mixing on.
  const int mixed = l.AuxMixStatusGet ? l.AuxMixStatusGet(bus) : 0;
  if (l.MacroEventCmdSetAuxMix) l.MacroEventCmdSetAuxMix(event, bus, mixed ? 0 : 1);
}

void XptMeAux_Bind() {
  // Binding also resets every set's display memory, so a later call would discard a saved display
  // mode.
  XptMeAux_Init();
  XptFlxPad_BindMe(128, devAct_Xpt_FlxPad_Me_Key, nullptr);
  XptFlxPad_BindMe(126, devAct_Xpt_FlxPad_Me_Aux_Mix, nullptr);
  Xpt_Links().pnu_x_MeAuxMetoBlockGet = meaux_bus_of_block;
}
