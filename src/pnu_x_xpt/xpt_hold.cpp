// Crosspoint hold and the panel bus override.
#include "pnu_x_xpt/xpt_hold.h"

#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_me.h"
#include "setup/setup_system.h"

namespace {

// Bank numbers that take the place of an ME number in byte 4 of a hold command; both lie within
// the 0..163 that Xpt_HoldValue accepts.
constexpr int kDmeUtilBank = 128, kBusIdZeroBank = 129;
enum : int { PAD_DELEG_K1 = 21, PAD_DELEG_K2 = 22 };
// Bus code by key index, used for delegation codes 0..7 and again for 25..32. Code 27 gives index
// 2 and so bus 9.
constexpr uint8_t kKeyBus[8] = {7, 13, 9, 11, 16, 22, 18, 20};

int second_bus(int bus) { return bus == 0 ? 2 : bus == 1 ? 6 : bus; }

void send_hold(int me, const uint8_t* data, int length) { Xpt_Send().sendME(1, 10, data, length, me); }

// Gives null for a missing node, a block outside the table or an ME above 5, so after the null
// test callers may use me as an ME number 0..5.
const LgBlockConvData* conv_of(const NODE_BODY* node) {
  if (!node || node->block < 0 || node->block >= LG_BLOCK_MAX) return nullptr;
  const LgBlockConvData* c = &LgBlockConvDataTbl[node->block];
  return c->me <= 5 ? c : nullptr;
}

// Toggle of an ME bus; `follow` takes the line's main/sub into account.
void hold_me_bus(const NODE_BODY* node, int bus, bool follow) {
  const LgBlockConvData* c = conv_of(node);
  if (!c) return;
  const int me = c->me;
  const int m = follow ? c->mainSub : 0;
  // With follow on a main/sub 1 line the state comes from the second program's bus, while the
  // command keeps bus 0 or 1 because the sender rewrites byte 5. For B the hold of bus 6 is read
  // and the command leaves with bus 6. On a main/sub 2 line the main bus decides the value for
  // both.
  const int state_bus = follow && c->mainSub == 1 ? second_bus(bus) : bus;
  // The override is reset before the send, because a main/sub 2 send copies the override it finds
  // onto the second program's bus.
  Pnlmain_SetPnl_BusOverRide(me, bus, 0);
  const uint8_t d[7] = {5, 0, 0xA1, 0xB7, uint8_t(me), uint8_t(bus), uint8_t(Xpt_HoldValue(me, state_bus) ? 0 : 1)};
  pnlMain_sendMessPID_ME_XptHold(m, bus, d, 7, me);
}

void hold_key_bus(const NODE_BODY* node, int bus) {
  const LgBlockConvData* c = conv_of(node);
  // The inhibit is judged by effMe and the line, but the command below addresses me.
  if (!c || !Inhibit_MeXptKeyBus(c->mainSub, c->effMe, bus)) return;
  const uint8_t d[7] = {5, 0, 0xA1, 0xB7, c->me, uint8_t(bus), uint8_t(Xpt_HoldValue(c->me, bus) ? 0 : 1)};
  pnlMain_sendMessPID_ME_XptHold(0, bus, d, 7, c->me);
}

void hold_utility(const NODE_BODY* node, int bus) {
  const LgBlockConvData* c = conv_of(node);
  // The gate can refuse only bus 2; get_mp2inhbt answers 1 for bus 15.
  if (c && get_mp2inhbt(c->effMe, bus)) hold_me_bus(node, bus, false);
}

void hold_dme_utility(const NODE_BODY* node, int bus) {
  const LgBlockConvData* c = conv_of(node);
  // Bit 15 of the protect mode drops the toggle. Byte 4 of the command carries bank 128, so the ME
  // is passed only as the send argument.
  if (!c || (pnlStup_getMeProtectMode() & 0x8000)) return;
  const uint8_t d[7] = {5, 0, 0xA1, 0xB7, kDmeUtilBank, uint8_t(bus),
                        uint8_t(Xpt_HoldValue(kDmeUtilBank, bus) ? 0 : 1)};
  pnlMain_sendMessPID_ME_XptHold(0, bus, d, 7, c->me);
}

// The hold of a key row's delegation code.
void hold_deleg(const NODE_BODY* node, int code) {
  // Codes 13..24 and those outside 0..32 match no branch and send nothing. Codes 11 and 12 become
  // DME utility buses 0 and 1.
  if (code >= 0 && code <= 7)
    hold_key_bus(node, kKeyBus[code]);
  else if (code >= 25 && code <= 32)
    hold_key_bus(node, kKeyBus[code - 25]);
  else if (code == 8)
    hold_utility(node, 15);
  else if (code == 9)
    hold_utility(node, 2);
  else if (code == 10)
    hold_me_bus(node, 5, false);
  else if (code == 11 || code == 12)
    hold_dme_utility(node, code - 11);
}

const InitStsXpt_t* pad_of(const NODE_BODY* node) {
  const LgBlockConvData* c = conv_of(node);
  return c ? getXptFlexPadData(c) : nullptr;
}

// Key-1 row (row 0) or key-2 row (row 1) hold of the XPT HOLD keys; in
// dual-bus mode the key rows are second A and B rows and hold bus A or B.
void hold_key_row(NODE_BODY* node, int row) {
  const LgBlockConvData* c = conv_of(node);
  const InitStsXpt_t* pad = pad_of(node);
  if (!c || !pad) return;
  // Dual-bus mode is tested first and so wins over the AUX row mode. The row number serves
  // directly as the bus code: row 0 is A, row 1 is B.
  if (IsDualBus(node->block) == 1) {
    hold_me_bus(node, row, false);
    return;
  }
  if (pnlStup_KeyRowMode_AUX_CHK(c->effMe)) {
    if (row == 1) devAct_pnu_x_AuxXpt_xpt_hold2(node);
    return;
  }
  hold_deleg(node, pad->b[row == 0 ? PAD_DELEG_K1 : PAD_DELEG_K2]);
}

}  // namespace

void pnlMain_sendMessPID_ME_XptHold(int m, int bus, const uint8_t* data, int length, int me) {
  // Bytes 5 and 6 carry the bus and the value, so seven bytes are the least; sixteen is the size
  // of the copy buffer.
  if (!data || length < 7 || length > 16) return;
  if (bus > 1 || m == 0) {
    send_hold(me, data, length);
    return;
  }
  uint8_t copy[16];
  for (int i = 0; i < length; ++i) copy[i] = data[i];
  copy[5] = uint8_t(second_bus(bus));
  if (m == 1) {
    send_hold(me, copy, length);
    return;
  }
  send_hold(me, data, length);
  send_hold(me, copy, length);
  const int over = Pnlmain_GetPnl_BusOverRide(me, bus);
  if (over >= 0) Pnlmain_SetPnl_BusOverRide(me, second_bus(bus), over);
}

void PnlBusOverRideOFF(int m, int me, int bus) {
  // Set before the send, so that for main/sub 2 the sender carries the 2 over to the second
  // program's bus as well. The hold value is a fixed 0, not a toggle.
  Pnlmain_SetPnl_BusOverRide(me, bus, 2);
  const uint8_t d[7] = {5, 0, 0xA1, 0xB7, uint8_t(me), uint8_t(bus), 0};
  pnlMain_sendMessPID_ME_XptHold(m, bus, d, 7, me);
}

// The lookups run in order, and the first that knows the bus id decides the command format and the
// target; an id that none of them knows sends nothing.
void Pnlmain_SendRov3_XptHold(int bus_id) {
  int bank = 0, bus = 0;
  if (Utility_GetBankBusRov3_Monitor(bus_id, &bank, &bus)) {
    // A monitor bus gets a six-byte command with its bus number; no hold state is read for it.
    const uint8_t d[6] = {5, 0, 0x20, 0xB7, 0x0A, uint8_t(bus)};
    Xpt_Send().sendDual(1, 3, d, 6);
    return;
  }
  int unit = 0, ch = 0, in_unit = 0;
  if (Utility_GetTargetCh_DmeVideo(bus_id, &unit, &ch, &in_unit) ||
      Utility_GetTargetCh_DmeKey(bus_id, &unit, &ch, &in_unit)) {
    // The channel goes out as a bit mask: channel 3 of unit 1 gives 8 in byte 1 and target 3 + 1 =
    // 4.
    const uint8_t d[6] = {5, uint8_t(1 << in_unit), 0x92, 0x90, 0x00, uint8_t(Xpt_DmeHoldValue(unit, in_unit) ? 0 : 1)};
    Xpt_Send().sendDual(3 + unit, 8, d, 6);
    return;
  }
  // Bus id 0 skips the lookups and takes bank 129, bus 0. Otherwise the chain stops at the first
  // hit, so no later lookup can overwrite its bank and bus.
  const bool found = bus_id == 0 ? (bank = kBusIdZeroBank, bus = 0, true)
                                 : Utility_GetBankBusRov3_Fm(bus_id, &bank, &bus) ||
                                       Utility_GetBankBusRov3_Ccr(bus_id, false, &bank, &bus) ||
                                       Utility_GetBankBusRov3_DmeUtil(bus_id, &bank, &bus) ||
                                       Utility_GetBankBusRov3_MeXpt(bus_id, &bank, &bus) ||
                                       Utility_GetBankBusRov3_Aux(bus_id, &bank, &bus);
  if (!found) return;
  const uint8_t d[7] = {5, 0, 0xA1, 0xB7, uint8_t(bank), uint8_t(bus), uint8_t(Xpt_HoldValue(bank, bus) ? 0 : 1)};
  Xpt_Send().sendDual(1, 10, d, 7);
}

void devAct_pnu_x_AuxXpt_xpt_hold2(NODE_BODY* node) {
  const XptLinks& l = Xpt_Links();
  if (!node || !l.pnu_x_MeAuxMetoBlockGet) return;
  const int bus_id = l.pnu_x_MeAuxMetoBlockGet(node->block);
  if (bus_id < 0) return;
  if (l.devAct_AuxDuallink_chk && l.devAct_AuxDuallink_chk() && l.AuxXptEnableCheck && l.AuxXptEnableCheck(bus_id))
    Pnlmain_SendRov3_XptHold(bus_id);
}

void DevAct_Pnu_X_Me_Xpt_XptHold(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  if (XptEv_PressKind(event) != LG_PRESS_PUSH) return;
  const LgBlockConvData* c = conv_of(node);
  if (!c || PnlL_inh2dis(c->me) == 1) return;
  hold_key_row(node, 0);
  hold_key_row(node, 1);
  hold_me_bus(node, 0, true);
  hold_me_bus(node, 1, true);
  // This flag flips on its own value, not on the holds just sent, which are toggled from the
  // status image. It is kept under effMe when pnlStup_GetMp2Assign answers nonzero, else under me.
  const int set = pnlStup_GetMp2Assign(c) ? c->effMe : c->me;
  Set_XptHold(set, Get_XptHold(set) ? 0 : 1);
}

// ---- pad functions -------------------------------------------------------------------------------
#define PAD_ARGS NODE_BODY *node, LG_EV_MESSAGE *, InitStsXpt_t *, int, int f, int
// The single-bus functions do not follow the line: A and B mean buses 0 and 1 even on a
// second-program line.
void devAct_Xpt_FlxPad_Me_Xpt_Hold_A(PAD_ARGS) { hold_me_bus(node, 0, false); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_B(PAD_ARGS) { hold_me_bus(node, 1, false); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key1(PAD_ARGS) { hold_key_bus(node, kKeyBus[0]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key2(PAD_ARGS) { hold_key_bus(node, kKeyBus[1]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key3(PAD_ARGS) { hold_key_bus(node, kKeyBus[2]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key4(PAD_ARGS) { hold_key_bus(node, kKeyBus[3]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key5(PAD_ARGS) { hold_key_bus(node, kKeyBus[4]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key6(PAD_ARGS) { hold_key_bus(node, kKeyBus[5]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key7(PAD_ARGS) { hold_key_bus(node, kKeyBus[6]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Key8(PAD_ARGS) { hold_key_bus(node, kKeyBus[7]); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility1(PAD_ARGS) { hold_utility(node, 15); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility2(PAD_ARGS) { hold_utility(node, 2); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility3(PAD_ARGS) {
  const LgBlockConvData* c = conv_of(node);
  if (c && LgN_int(LgBlock_Neighbours().prg2modeCheck, c->me, 0) == 1) hold_me_bus(node, 6, false);
}
void devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_External(PAD_ARGS) { hold_me_bus(node, 5, false); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_Utility1(PAD_ARGS) { hold_dme_utility(node, 0); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_Utility2(PAD_ARGS) { hold_dme_utility(node, 1); }
void devAct_Xpt_FlxPad_Me_Xpt_Hold(PAD_ARGS) {
  // One handler serves four pad codes and tells them apart by f. Codes 144 and 145 follow the
  // line, unlike the A and B functions of codes 63 and 64.
  switch (f) {
    case 143:
      hold_key_row(node, 0);
      break;
    case 127:
      hold_key_row(node, 1);
      break;
    case 144:
      hold_me_bus(node, 0, true);
      break;
    case 145:
      hold_me_bus(node, 1, true);
      break;
    default:
      break;
  }
}
#undef PAD_ARGS

void XptHold_Bind() {
  node_bindAction(NH_DevAct_Pnu_X_Me_Xpt_XptHold, DevAct_Pnu_X_Me_Xpt_XptHold);
  struct Row {
    uint16_t code;
    XptFlxPadAct_t action;
  };
  // Codes 127 and 143..145 share a handler that switches on the same numbers, so a further code
  // for it needs a row here and a case there.
  static constexpr Row kRows[] = {
      {63, devAct_Xpt_FlxPad_Me_Xpt_Hold_A},
      {64, devAct_Xpt_FlxPad_Me_Xpt_Hold_B},
      {65, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key1},
      {66, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key2},
      {67, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key3},
      {68, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key4},
      {69, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key5},
      {70, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key6},
      {71, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key7},
      {72, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key8},
      {73, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility1},
      {74, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility2},
      {75, devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_External},
      {76, devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_Utility1},
      {77, devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_Utility2},
      {127, devAct_Xpt_FlxPad_Me_Xpt_Hold},
      {138, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility3},
      {143, devAct_Xpt_FlxPad_Me_Xpt_Hold},
      {144, devAct_Xpt_FlxPad_Me_Xpt_Hold},
      {145, devAct_Xpt_FlxPad_Me_Xpt_Hold},
  };
  for (const Row& r : kRows) XptFlxPad_BindMe(r.code, r.action, nullptr);
}
