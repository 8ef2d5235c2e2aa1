// Dual bus, second program, dual ME, utility mode and DME image buttons.
#include "pnu_x_xpt/xpt_dual.h"

#include <atomic>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_hold.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {

// Handles the pad buttons and row presses that change how a ME crosspoint block selects: dual bus,
// MAIN and SUB, utility mode and image buttons. XptDual_Bind registers the pad actions and fills
// the slots through which neighbours call in, so it has to run before any of them can arrive that
// way. A handler looks up its block in LgBlockConvDataTbl for the ME, line and program side, then
// consults the setup buffer and the panel's mode state. Utility mode is entered by a pad button,
// after which devAct_pnu_x_me_xpt_util_mode interprets the row presses. The held MAIN and SUB keys
// are the only state kept here.
constexpr int kShiftButton = 119;
constexpr int kNone = 255;
constexpr int kLines = 16;
// Byte offsets into the setup buffer that eng() returns; they have to follow its layout.
constexpr int kDualMeSwapAt = 16863, kMacroButtonAssignAt = 16948, kUtilKindAt = 10037;
constexpr int kUtilRowAssignAt = 93136, kShiftAllHoldModeAt = 23878;
// DME link status of the switcher (unit 1): the channel assignments and
// the image-button records {16-bit 6, A0, AA, 00, ME, 0x60 + index, state}.
constexpr size_t kDmeAllocAt = 13340 + 5, kImgBtnAt = 13340 + 72;
constexpr int kDmeChannels = 8, kImgKeyFirst = 96;
constexpr int kMainBlockFirst = 99, kMainBlockLast = 114;
// Pad protect bytes of rows 0..3 (key 1, key 2, A, B) and their held rows.
constexpr int kProtect[4] = {15, 16, 13, 14};
// Row number that Xpt_HeldPress expects for pad rows 0..3: there A and B come first, then the
// keys.
constexpr int kHeldRow[4] = {2, 3, 0, 1};

// Written by pnu_x_MP2_MainSub_DelegSelect and indexed by ME 0..5, so all lines of one ME share an
// entry.
uint8_t g_mp2_held[6];  // MAIN (bit 0) and SUB (bit 1) keys held per ME

const uint8_t* eng() { return SetupMasterEngBuf; }
bool block_ok(int block) { return block >= 0 && block < LG_BLOCK_MAX; }
int press_kind(const LG_EV_MESSAGE* event) { return XptEv_PressKind(event); }
bool prg2(int me) { return LgN_int(LgBlock_Neighbours().prg2modeCheck, me, 0) == 1; }

// Main crosspoint block 99, 102, ..., 114: the ME 0..5; -1 for another.
int main_block_me(int block) {
  // Only every third block counts: 105 is 6 past 99 and gives ME 2, while 106 gives -1.
  if (block < kMainBlockFirst || block > kMainBlockLast || (block - kMainBlockFirst) % 3) return -1;
  return (block - kMainBlockFirst) / 3;
}

// Table and shift mode of a command ME's setup row; -1 without a row.
int row_table(int set) {
  const int row = Pnlmain_ConvMeToBlockId(set);
  return row < 0 || row == kNone ? -1 : pnlStup_GetXptTableAssign(row);
}
int row_shift_mode(int set) {
  const int t = row_table(set);
  // Passes the missing row on as -1, so callers must treat a negative mode as no row and not as
  // mode 0.
  return t < 0 ? -1 : SetupMasterEngBuf_GetXptShiftMode(t, set);
}

// The dual-bus assign mode id of a block: the ME, ME + 6 on a sub line of
// a ME running the second program.
int dual_bus_id(const LgBlockConvData& c) { return c.mainSub == 1 && prg2(c.me) ? c.me + 6 : c.me; }

// Every row of the block: SHIFT_ON or SHIFT_OFF (key rows unless in AUX mode).
void send_rows(int block, bool on, bool with_keys, bool key2) {
  if (with_keys) XptMe_SendShift(block, 0, on);
  // Key row 2 can shift without key row 1: with_keys false and key2 true moves rows 1, 2 and 3,
  // and both false moves only A and B.
  if (with_keys || key2) XptMe_SendShift(block, 1, on);
  XptMe_SendShift(block, 2, on);
  XptMe_SendShift(block, 3, on);
}

// Utility-mode row assignment (value 0..13, -1 without one).
int util_row_value(int set, int row) {
  if (set < 0 || set >= 12 || row < 0 || row > 3 || !eng()) return -1;
  // Eight bytes per set, one 16-bit low-byte-first value per row: set 2, row 3 is at 16 + 6 = 22.
  // Values above 13 count as unassigned.
  const uint8_t* p = eng() + kUtilRowAssignAt + 8 * set + 2 * row;
  const int v = p[0] | (p[1] << 8);
  return v <= 13 ? v : -1;
}

void enter_or_leave(int block, int set, int button, bool enter) {
  // Button and mode are stored before the refresh, because Xpt_FlxPad_Me_Refresh reads the mode to
  // choose between its entering and leaving paths.
  Pnlmain_SetUtilBtn(set, enter ? button : kNone);
  Pnlmain_SetUtilMode(set, enter ? 1 : 0);
  Xpt_FlxPad_Me_Refresh(block);
}

// The switcher status of unit 1 (null before it is mapped).
const uint8_t* status() { return ZvkXBuf_TallyUnit(1); }

// Image button A (0) or B (1) of a ME: main side key 96 + ab, second
// program key 98 + ab.
void image_button(const LG_EV_MESSAGE* event, int ab) {
  if (!event || !block_ok(event->block)) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  if (c.me > 5) return;
  const int me = c.me;
  const int press = press_kind(event);
  if (press == LG_PRESS_DOUBLECLICK) {
    Xpt_FlxPad_ImgBtn_Me_MenuJump(me);
    return;
  }
  if (press != LG_PRESS_PUSH) return;
  if (c.mainSub == 1) {
    // The second program's buttons are indexes 2 and 3 with keys 98 and 99, so B on a sub line
    // checks key 99 and toggles index 3.
    if (DmelImgBtnEnable(me, kImgKeyFirst + 2 + ab)) SetImgBtn(me, 2 + ab, 2 + ab);
    return;
  }
  if (!DmelImgBtnEnable(me, kImgKeyFirst + ab)) return;
  SetImgBtn(me, ab, ab);
  // A line driving both programs switches the second program's button
  // with the main one.
  if (c.mainSub == 2) SetImgBtn(me, 2 + ab, ab);
}

}  // namespace

// ---- dual bus ----------------------------------------------------------------------------------------
int IsDualBusEnable(int block) {
  if (!block_ok(block)) return 0;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  // A block outside ME 0..5 or command ME 0..11 is refused here, before these numbers index any
  // setup data.
  if (c.me > 5 || c.effMe > 11 || pnlStup_KeyRowMode_FreeMode_CHK(c.effMe)) return 0;
  bool enabled;
  const int main_me = main_block_me(int(c.block));
  if (main_me >= 0) {
    auto mode = CmdCtrlSlots_Get().xptTally_getPgmOutMode;
    // Only ME 0 depends on the program output mode, where 3 rules dual bus out. Without the slot
    // the block stays enabled.
    enabled = !(main_me == 0 && mode && mode(0) == 3);
  } else {
    // Three setup bytes per ME, of which the second or third must be 4: for ME 2 these are bytes 7
    // and 8 from the start of the table.
    const uint8_t* e = eng() ? eng() + kMacroButtonAssignAt + 3 * c.me : nullptr;
    enabled = e && (e[1] == 4 || e[2] == 4);
  }
  return enabled && !c.dualMe ? 1 : 0;
}

int IsDualBus(int block) {
  if (!IsDualBusEnable(block)) return 0;
  // The stored mode counts only while the block is eligible, so it can stay set and take effect
  // again later.
  return GinitSts_DualBusAssign_ModeGet(dual_bus_id(LgBlockConvDataTbl[block])) != 0 ? 1 : 0;
}

void devAct_Xpt_FlxPad_Me_Dual_BKGD_Bus(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  if (!event || press_kind(event) != LG_PRESS_PUSH || !IsDualBusEnable(event->block)) return;
  const int id = dual_bus_id(LgBlockConvDataTbl[event->block]);
  // Toggles on push alone: 0 becomes 1 and any other mode becomes 0. A sub line of a second
  // program uses id ME + 6, so its mode is separate from the main one.
  GinitSts_DualBusAssign_ModeSet(InitStatus_Global(), id, GinitSts_DualBusAssign_ModeGet(id) == 0 ? 1 : 0);
}

// ---- dual ME ------------------------------------------------------------------------------------------
int DualMeAssignMeCheckLine(int line) {
  // Flags 1 and 2 mark the two lines of a dual ME. Normally 1 gives 0 and 2 gives 1; the swap
  // setting reverses this. A flag of 0 or less is never shifted.
  const int f = Lgblock_GetDualMeShiftFlag(line);
  if (f <= 0) return 0;
  if (eng() && eng()[kDualMeSwapAt]) return f == 1 ? 1 : 0;
  return f - 1;
}

int pnu_x_DualMeAssignMeCheckLine(int block) {
  return block_ok(block) ? DualMeAssignMeCheckLine(LgBlockConvDataTbl[block].line) : 0;
}

int pnu_x_DualMeAssignStatus(int me) {
  if (me < 0 || me > 5 || !eng()) return 0;
  int found = 0, first = 0;
  for (int line = 0; line < kLines; ++line) {
    const int v = eng()[lgstup::ME_ASSIGN + line];
    // The low four bits hold the ME. 129 and 130 must be skipped first, as their low bits would
    // read as ME 1 and 2.
    if (v == 129 || v == 130 || (v & 0x0F) != me) continue;
    const int main_sub = pnlStup_GetMeAssignMainSub(me, line);
    if (found++ == 0) {
      first = main_sub;
      continue;
    }
    // The second matching line decides; later ones are not looked at. With fewer than two lines
    // the result is 0.
    return main_sub == first ? 1 : 0;
  }
  return 0;
}

// ---- second program -----------------------------------------------------------------------------------
int MP2MainSubHeldGet(int me) { return me >= 0 && me < 6 ? g_mp2_held[me] : 0; }

void MP2MainSubAssignPutdata(int mode, int id, int fader_me) {
  if (mode < 0 || mode > 2) return;
  // Folds the three id forms onto one ME: 2, 8 and 114 all give 2. A negative id is rejected by
  // the next check.
  const int me = id >= 112 ? id - 112 : id % 6;
  if (me < 0 || me > 5) return;
  // Read before the new mode is stored, since the copies below depend on which side was in charge
  // until now.
  const int previous = MP2MainSubAssignGetdata(me);
  const int dir_main = PnlmainV_GetTr_DirectionPl(me), dir_sub = PnlmainV_GetTr_DirectionPl(me + 6);
  // The lever that takes over keeps the direction and the transition
  // state the other one had.
  if (dir_main != dir_sub) {
    // Only a change into or out of mode 1 moves the lever between programs. Switching between 0
    // and 2 copies nothing, nor does a change where both directions already agree.
    if (mode == 1 && previous != 1) {
      PnlmainV_SetTr_DirectionPl(me + 6, dir_main);
      Xpt_CopyTransState(me, 0);
    } else if (mode != 1 && previous == 1) {
      PnlmainV_SetTr_DirectionPl(me, dir_sub);
      Xpt_CopyTransState(me, 1);
    }
  }
  MP2MainSubAssignSetdata(me, mode);
  Pnlstatus_SetPnlDelay_LgBlockConvDataReset(1);
  // Sends the id as received, ME + 6 or ME + 112 included, not the folded ME. Nothing is sent
  // while the slot is empty.
  if (auto f = SetupLinks_Get().pnlMain_sendMess_KF_FaderLever) f(id, fader_me, 0);
}

void pnu_x_MP2_MainSub_DelegSelect(NODE_BODY*, LG_EV_MESSAGE* event, int key) {
  if (!event || !block_ok(event->block) || (key != 1 && key != 2)) return;
  const int block = event->block;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int me = c.me;
  if (me > 5 || !prg2(me)) return;
  uint8_t& held = g_mp2_held[me];
  const int press = press_kind(event);
  // A release only clears its bit and leaves the chosen mode alone, so letting go of one key after
  // pressing both keeps mode 2.
  if (press == LG_PRESS_RELEASE) {
    held = uint8_t(held & ~key);
    return;
  }
  if (press != LG_PRESS_PUSH) return;
  held = uint8_t(held | key);
  // The keys held together choose the mode: MAIN alone gives 0 and SUB alone gives 1, while SUB
  // pressed with MAIN still down gives 3 and so mode 2 for both.
  switch (held) {
    case 1: MP2MainSubAssignPutdata(0, me, c.effMe); break;
    case 2: MP2MainSubAssignPutdata(1, me + 6, c.effMe); break;
    case 3: MP2MainSubAssignPutdata(2, me + 112, c.effMe); break;
    default: break;
  }
  // On a line whose assignment is not 2 the held bits are dropped after each push, so they cannot
  // combine with the next one.
  if (pnlStup_GetMeAssignMainSub(me, c.line) != 2) {
    held = 0;
    return;
  }
  if (c.dualMe) return;
  // l and r are the table and shift mode of the main set, o and t those of the second program's
  // set.
  const int l = row_table(me), o = row_table(me + 6);
  const int r = row_shift_mode(me), t = row_shift_mode(me + 6);
  const bool aux = pnlStup_KeyRowMode_AUX_CHK(me);
  const bool main_side = held == 1 || held == 3, sub_side = held == 2;
  // While shift-all is active and its hold mode setting is not 1, the rows are shifted on if the
  // selected side's mode is not 2. In AUX mode key row 1 is left out. The lock checks below are
  // skipped either way.
  if (Pnlmain_GetShiftAllBusInfo(me) != 0 && !(eng() && eng()[kShiftAllHoldModeAt] == 1)) {
    if ((main_side && r != 2) || (sub_side && t != 2)) send_rows(block, true, !aux, true);
    return;
  }
  // With the same table or the same shift mode on both sides, changing sides needs no shift
  // correction.
  if (pnlStup_KeyRowMode_FreeMode_CHK(me) || l == o || r == t) return;
  // The modes differ here, so at most one side has mode 1. Selecting that side re-checks its shift
  // lock; selecting the other turns the rows' shift off. With r = 1 and t = 2, MAIN re-checks and
  // SUB turns off.
  if (r == 1 && main_side)
    xpt_change_shift_lock_check_main_sub(me, 0);
  else if (t == 1 && sub_side)
    xpt_change_shift_lock_check_main_sub(me, 1);
  else if ((r == 1 && sub_side) || (t == 1 && main_side))
    send_rows(block, false, !aux, false);
}

void devAct_Xpt_FlxPad_Me_Main(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  pnu_x_MP2_MainSub_DelegSelect(node, event, 1);
}
void devAct_Xpt_FlxPad_Me_Sub(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  pnu_x_MP2_MainSub_DelegSelect(node, event, 2);
}

// ---- utility mode -------------------------------------------------------------------------------------
int XptDual_UtilRowBus(int set, int value, int* kind) {
  // Values 0..7 key 1..8 fill, 8 A, 9 B, 10 DME external, 11 DME utility,
  // 12 utility 1, 13 utility 2.
  static constexpr int8_t kBus[14] = {7, 13, 9, 11, 16, 22, 18, 20, 0, 1, 5, -1, 15, 2};
  // On this failure `*kind` is not written, so a caller that reads it must set it beforehand.
  if (value < 0 || value > 13) return -1;
  int k = value <= 7 ? URK_KEY : URK_ME;
  int bus = kBus[value];
  if (value == 10) k = URK_KEY;  // DME external selects like a key bus
  // The table holds only a placeholder for this value; the bus depends on the set's DME utility
  // mode, 2 in mode 1 and 15 otherwise. It is the one value for which `set` matters.
  if (value == 11) {
    k = URK_DME_UTIL;
    bus = Pnlmain_GetDMEUtilMode(set) == 1 ? 2 : 15;
  }
  if (kind) *kind = k;
  return bus;
}

void devAct_Xpt_FlxPad_Me_Util_Mode(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int b, int, int set) {
  if (!event || !block_ok(event->block) || set < 0 || set >= 12) return;
  const int block = event->block;
  // Utility mode is refused while dual bus, free mode or AUX mode already gives the rows another
  // meaning.
  if (IsDualBus(block) || pnlStup_KeyRowMode_FreeMode_CHK(set) || pnlStup_KeyRowMode_AUX_CHK(set)) return;
  const int press = press_kind(event);
  const bool active = Pnlmain_GetUtilMode(set) == 1;
  // Remembers which button opened the mode, so that releasing a different utility button cannot
  // close it.
  const bool mine = active && Pnlmain_GetUtilBtn(set) == b;
  if (eng() && eng()[kUtilKindAt] == 1) {
    // Latch: each release switches.
    if (press == LG_PRESS_RELEASE && (!active || mine)) enter_or_leave(block, set, b, !active);
  } else if (press == LG_PRESS_PUSH && !active) {
    // Momentary form: the push enters and the release of the same button leaves.
    enter_or_leave(block, set, b, true);
  } else if (press == LG_PRESS_RELEASE && mine) {
    enter_or_leave(block, set, b, false);
  }
}

void Xpt_FlxPad_Me_Util_Mode_Release(int set) {
  if (set < 0 || set >= 12) return;
  // Clears the state without a refresh, so the shift of the rows stays as it was.
  Pnlmain_SetUtilBtn(set, kNone);
  Pnlmain_SetUtilMode(set, 0);
}

void Xpt_FlxPad_Me_Refresh(int block) {
  if (!block_ok(block)) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int set = c.effMe;
  if (c.me > 5 || set > 11) return;
  const int mode = row_shift_mode(set);
  // Stops both for a missing row (-1) and for shift mode 0.
  if (mode <= 0) return;
  if (Pnlmain_GetUtilMode(set) != 1) {
    if (mode == 2) {
      devAct_Xpt_Me_Shifh_off_All();
    } else if (mode == 1) {
      const bool sub = set >= 6;
      // Re-checks A and B of the set's own program: buses 0 and 1 for the main one, 2 and 6 for
      // the second.
      xpt_change_shift_lock_check_bus_Block(0, c.me, sub ? 2 : 0, block);
      xpt_change_shift_lock_check_bus_Block(0, c.me, sub ? 6 : 1, block);
      if (!pnlStup_KeyRowMode_AUX_CHK(set)) Xpt_FlxPad_Row_Refresh(block, 0);
      Xpt_FlxPad_Row_Refresh(block, 1);
    }
    return;
  }
  const bool latch = eng() && eng()[kUtilKindAt] == 1;
  // Leaves the rows alone only if all three hold: latch setting, no shift lock and a shift mode
  // other than 1.
  if (!(IsShiftLock() || mode == 1 || !latch)) return;
  for (int row = 0; row < 4; ++row)
    if (util_row_value(set, row) >= 0) Xpt_FlxPad_Row_Refresh(block, row);
}

void devAct_pnu_x_me_xpt_util_mode(int row, NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (row < 0 || row > 3 || !event || !block_ok(event->block)) return;
  const int block = event->block;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int me = c.me, set = c.effMe, m = c.mainSub;
  if (main_block_me(int(c.block)) < 0 || me > 5 || set > 11) return;
  InitStsXpt_t* pad = getXptFlexPadData(&c);
  // A protected row ignores every press, its shift button included.
  if (!pad || pad->b[kProtect[row]]) return;
  const int value = util_row_value(set, row);
  int kind = URK_ME;
  const int bus = XptDual_UtilRowBus(set, value, &kind);
  if (bus < 0) return;
  // Applies to the two utility buses reached as ME buses. DME utility can yield the same numbers 2
  // and 15 but has its own kind and skips this check.
  if (kind == URK_ME && (bus == 2 || bus == 15) && !get_mp2inhbt(me, bus)) return;

  int button = event->number & 0xFF;
  int press = press_kind(event);
  // The button just past the row's crosspoints is the side flag button. It acts only where the row
  // carries A or B, passing 0 or 1, and never goes on to select a crosspoint.
  if (button == Xpt_MeRowButtonCount(set) + 1) {
    if (press == LG_PRESS_PUSH && (value == 8 || value == 9) && pnlStup_GetSidFlgBtnAsn(me))
      devAct_ME_XPT_SideFlagsCmdSend(me, m, value - 8);
    return;
  }
  const int mode = row_shift_mode(set);
  if (mode < 0) return;
  const bool latch = eng() && eng()[kUtilKindAt] == 1;
  const bool on = Xpt_RowShiftOn(node, block) == 1;
  // In shift mode 0 this button is not special and falls through to the normal crosspoint
  // handling.
  if (button == kShiftButton && mode != 0) {
    if (kind == URK_KEY && Pnlmain_IsRov3MeBusKey(bus) && !Inhibit_MeXptKeyBus(m, set, bus)) return;
    // With mode 1, shift lock or the latch setting, a push toggles the shift. Otherwise the shift
    // lasts only while the button is held.
    if (mode == 1 || IsShiftLock() || latch) {
      if (press == LG_PRESS_PUSH) XptMe_SendShift(block, row, !on);
    } else if (press == LG_PRESS_PUSH || press == LG_PRESS_HOLD) {
      XptMe_SendShift(block, row, true);
    } else if (press == LG_PRESS_RELEASE) {
      XptMe_SendShift(block, row, false);
    }
    return;
  }

  // A and B follow the line's program; so does the override of the bus.
  const bool ab = kind == URK_ME && (bus == 0 || bus == 1);
  // On a sub line A becomes bus 2 and B bus 6 for the override, while `bus` itself stays 0 or 1
  // for the selection.
  const int hold_bus = ab && m == 1 ? (bus == 0 ? 2 : 6) : bus;
  int released = 0;
  // May rewrite `button` and `press`, so the code after it must use the updated values. When it
  // reports a release instead of a press, a running override of an ME bus is ended and nothing is
  // selected.
  if (!Xpt_HeldPress(set, kHeldRow[row], 1, &button, &press, &released)) {
    if (released && kind == URK_ME && Pnlmain_GetPnl_BusOverRide(me, hold_bus) == 1)
      PnlBusOverRideOFF(m, me, hold_bus);
    return;
  }
  // On a dual ME the panel line decides whether the shifted crosspoints are used, and the row's
  // shift state is ignored.
  const int shifted = c.dualMe ? DualMeAssignMeCheckLine(c.line) : on;
  if (DbgEcho_On(ECHO_MCRO))
    flog2("pnl", DBG_PFX "UtilMode : xpttbl=%d, blkid=%d, pair=%04x\n", row_table(set), block,
          xpt_to_pair_id(button, me, set, shifted) & 0xFFFF);
  switch (kind) {
    case URK_ME:
      XptMe_SelectBus(event, button, press, shifted, bus, hold_bus);
      break;
    case URK_DME_UTIL:
      XptMe_SelectKeyBus(event, button, press, shifted, bus, 0, true);
      break;
    default:
      XptMe_SelectKeyBus(event, button, press, shifted, bus, 0, false);
      break;
  }
}

// ---- DME image buttons ----------------------------------------------------------------------------------
int DmelImgBtnEnable(int me, int key) {
  if (PanelFormatIs4K() || me < 0 || me > 5 || !status()) return 0;
  // Each channel: {ME x 4 with two flag bits, image key}.
  for (int ch = 0; ch < kDmeChannels; ++ch) {
    const uint8_t* a = status() + kDmeAllocAt + 2 * ch;
    // The two flag bits are shifted out before comparing: 13 >> 2 is 3, so this channel belongs to
    // ME 3.
    if (a[0] >> 2 == me && a[1] == key) return 1;
  }
  return 0;
}

int GetDmelImgBtn(int me, int index) {
  if (me < 0 || me > 5 || index < 0 || index > 3 || !status()) return 0;
  // Four records of 8 bytes per ME with the state in the last byte: ME 2, index 1 is record 9, so
  // byte 79 from the first record.
  return status()[kImgBtnAt + 8 * size_t(4 * me + index) + 7];
}

void SetImgBtn(int me, int index, int state_index) {
  if (me < 0 || me > 5 || index < 0 || index > 3) return;
  // Same layout as the status record: a 16-bit count of 6, low byte first, then six bytes. While
  // no status is mapped the state reads as 0, so the button is sent as 1.
  const uint8_t d[8] = {6, 0, 0xA0, 0xAA, 0x00, uint8_t(me), uint8_t(kImgKeyFirst + index),
                        uint8_t(GetDmelImgBtn(me, state_index) == 0 ? 1 : 0)};
  Xpt_Send().sendDual(1, 10, d, 8);
}

void Xpt_FlxPad_ImgBtn_Me_MenuJump(int me) {
  static constexpr const char* kPages[6] = {"Page#1472.0", "Page#1172.0", "Page#1272.0",
                                            "Page#1372.0", "Page#8172.0", "Page#8272.0"};
  if (me < 0 || me > 5 || !Setup_IsAutoTransDoubleClick()) return;
  Xpt_Send().pageSw(kPages[me]);
}

void devAct_Xpt_FlxPad_ImgBtnA(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  image_button(event, 0);
}
void devAct_Xpt_FlxPad_ImgBtnB(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t*, int, int, int) {
  image_button(event, 1);
}

void devAct_Xpt_FlxPad_FreeBus_ImgBtn(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int f) {
  if (!pad || f < 151 || f > 154) return;
  // Functions 151..154 use pad bytes 17..20, each naming a free bus assignment. Only ME buses 0
  // and 1 pass, and that number then serves as button A or B.
  const BusFreeData_t* d = GetBusFreeData(pad->b[17 + (f - 151)]);
  if (!d || d->b[FBB_KIND] != FBK_ME || d->b[FBB_BUS] > 1) return;
  image_button(event, d->b[FBB_BUS]);
}

void XptDual_Bind() {
  struct Own {
    uint16_t code;
    XptFlxPadAct_t action;
  };
  static constexpr Own kOwn[] = {
      {8, devAct_Xpt_FlxPad_Me_Main},          {9, devAct_Xpt_FlxPad_Me_Sub},
      {131, devAct_Xpt_FlxPad_Me_Dual_BKGD_Bus}, {147, devAct_Xpt_FlxPad_Me_Util_Mode},
      {153, devAct_Xpt_FlxPad_ImgBtnA},        {154, devAct_Xpt_FlxPad_ImgBtnB},
  };
  for (const Own& o : kOwn) XptFlxPad_BindMe(o.code, o.action, nullptr);
  // One handler serves all four free bus buttons and tells them apart by the function number it
  // receives.
  for (int k = 1; k <= 4; ++k) XptFlxPad_BindFree(XFG_IMG_BTN, k, devAct_Xpt_FlxPad_FreeBus_ImgBtn, nullptr);
  LgBlock_Neighbours().pnu_x_DualMeAssignStatus = pnu_x_DualMeAssignStatus;
  Xpt_Links().IsDualBus = IsDualBus;
  SetupLinks_Get().Xpt_FlxPad_Me_Util_Mode_Release = Xpt_FlxPad_Me_Util_Mode_Release;
}
