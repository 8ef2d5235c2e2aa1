// Key row delegation and key split.
#include "pnu_x_xpt/xpt_keydeleg.h"

#include <cstdio>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_setup.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_master.h"
#include "setup/setup_me.h"
#include "setup/setup_xptasgn.h"

namespace {

constexpr uint8_t kNone = 255;
constexpr int kLines = 16;
constexpr int kKeyBusUtilOn = 0x80;
// Pad state bytes.
enum : int { PAD_FREE_K1 = 17, PAD_DELEG_K1 = 21, PAD_SAVE_K1 = 24 };
// Row delegation codes.
constexpr int kFirstKeyUtil = 13, kLastKeyUtil = 22, kLastCode = 32;
// First pad function code of the key-1 row's and key-2 row's delegation
// functions (23 each: key 1..8, utilities and DME buses, key-bus
// utilities 1..10).
constexpr int kRowFirstFunc[2] = {16, 39};
constexpr int kRowFuncs = 23;

constexpr uint8_t DelegFillTbl[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t DelegSourceTbl[8] = {25, 26, 27, 28, 29, 30, 31, 32};
// Key 0..7 of each delegation code 0..32 (-1 none).
constexpr int8_t kKeyOfCode[33] = {0,  1,  2,  3,  4,  5,  6,  7,  -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, 0,  1,  2,  3,  4,  5,  6,  7};
// Fill and source bus of keys 1..8 (switcher bus codes).
constexpr uint8_t kFillBus[8] = {7, 13, 9, 11, 16, 22, 18, 20};
constexpr uint8_t kSourceBus[8] = {8, 14, 10, 12, 17, 23, 19, 21};
const char* const kKeyRowName[2] = {"KEY1", "KEY2"};

bool in_table(const uint8_t* table, int code) {
  for (int i = 0; i < 8; ++i)
    if (table[i] == code) return true;
  return false;
}

// The set of a block's rows (its command ME); -1 without an ME.
int set_of(const LgBlockConvData& c) { return c.me <= 5 && c.effMe <= 11 ? c.effMe : -1; }

void send_shift_off(int block, int row) {
  char path[64];
  snprintf(path, sizeof path, "PNU_X_ME_XPT@ME@%s@SHIFT_OFF", kKeyRowName[row]);
  Xpt_Send().operate(0, block, path);
}

// A key row's shift re-decided after its bus changed, in its row mode.
void refresh_row(int block, int set, int row) {
  if (pnlStup_KeyRowMode_FreeMode_CHK(set))
    Xpt_FlxPad_FreeMode_Row_Refresh(block, row, 255, -1);
  else
    Xpt_FlxPad_Row_Refresh(block, row);
}

// The key-bus utility assign modes are kept per ME: a second-program set
// uses its ME's slots, as the key-bus utility rows' lamps read them.
int key_bus_util_mode(int set, int slot) { return GinitSts_KeyBusUtilAssign_ModeGet(MP2Cvt_EffMP2toStd(set), slot); }
void set_key_bus_util_mode(int set, int slot, int mode) {
  GinitSts_KeyBusUtilAssign_ModeSet(InitStatus_Global(), MP2Cvt_EffMP2toStd(set), mode & 0xFF, slot);
}

// Crosspoint blocks of the panel lines assigned to the ME: the block of
// the second program when the next line is assigned to the ME too.
int split_blocks(int me, int* blocks) {
  const uint8_t* eng = SetupMasterEngBuf;
  int n = 0;
  if (!eng || me < 0 || me > 5) return 0;
  for (int line = 0; line < kLines; ++line) {
    if (eng[lgstup::ME_ASSIGN + line] != me) continue;
    const bool both = line < kLines - 1 && eng[lgstup::ME_ASSIGN + line + 1] == me;
    const int block = both ? 124 + 3 * me : 99 + 3 * me;
    if (Lgblock_IsDetectedBlock(block)) blocks[n++] = block;
  }
  return n;
}

bool dual_bus(int block) {
  auto f = Xpt_Links().IsDualBus;
  return f && f(block) == 1;
}

// The rows of a split: row 0 takes the key's fill, row 1 its source.
void split_push(int block, int me, int key) {
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int set = set_of(c);
  InitStsXpt_t* pad = set < 0 ? nullptr : getXptFlexPadData(&c);
  if (!pad || dual_bus(block) || Pnlmain_GetUtilMode(set) == 1) return;
  const int bus[2] = {kFillBus[key], kSourceBus[key]};
  const int code[2] = {DelegFillTbl[key], DelegSourceTbl[key]};
  if (pnlStup_KeyRowMode_AUX_CHK(set)) {
    Pnlmain_SetKeyAUXDeleg(set, code[1]);
    xpt_shift_lock_check_node(1, block, me, set, Xpt_BusSource(me, bus[1]), -1);
    if (Xpt_BusKeyFlag(me, bus[1])) MeAux_VK_StatusSet(set, 1);
    return;
  }
  const int first = pnlStup_KeyRowMode_FreeMode_CHK(set) ? PAD_FREE_K1 : PAD_DELEG_K1;
  for (int row = 0; row < 2; ++row) {
    if (pad->b[PAD_SAVE_K1 + row] != kNone) continue;
    pad->b[PAD_SAVE_K1 + row] = pad->b[first + row];
    pad->b[first + row] = uint8_t(code[row]);
    xpt_shift_lock_check_node(row, block, me, set, Xpt_BusSource(me, bus[row]), -1);
  }
  if (first == PAD_FREE_K1) {
    FreeBus_MeAux_VK_StatusSet(set, 1, Xpt_BusKeyFlag(me, bus[1]));
  } else if (pad->b[PAD_SAVE_K1] == kNone && pad->b[PAD_SAVE_K1 + 1] == kNone) {
    // Neither row had a delegation: row 0 shows the source.
    pad->b[PAD_SAVE_K1] = pad->b[PAD_DELEG_K1];
    pad->b[PAD_DELEG_K1] = uint8_t(code[1]);
    xpt_shift_lock_check_node(0, block, me, set, Xpt_BusSource(me, bus[1]), -1);
  }
}

// The rows come back from their save bytes.  The save bytes live in the
// stored initial status: a value no row can hold is dropped, not restored.
void split_release(int block) {
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int set = set_of(c);
  InitStsXpt_t* pad = set < 0 ? nullptr : getXptFlexPadData(&c);
  if (!pad || dual_bus(block)) return;
  MeAux_VK_StatusSet(set, 0);
  if (Pnlmain_GetUtilMode(set) == 1) return;
  const int setup_row = Pnlmain_ConvMeToBlockId(set);
  const int m = setup_row < 0 || setup_row == 255
                    ? -1
                    : SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(setup_row), set);
  const auto settle = [&](int row) {
    if (m == 2)
      send_shift_off(block, row);
    else if (m == 1)
      refresh_row(block, set, row);
  };
  if (pnlStup_KeyRowMode_AUX_CHK(set)) {
    settle(1);
    Pnlmain_SetKeyAUXDeleg(set, kNone);
    return;
  }
  const bool free = pnlStup_KeyRowMode_FreeMode_CHK(set);
  const int first = free ? PAD_FREE_K1 : PAD_DELEG_K1;
  const int last_valid = free ? kFreeBusKeys - 1 : kLastCode;
  if (free) FreeBus_MeAux_VK_StatusSet(set, 1, 0);
  for (int row = 0; row < 2; ++row) {
    const int saved = pad->b[PAD_SAVE_K1 + row];
    if (saved == kNone) continue;
    if (saved <= last_valid) pad->b[first + row] = uint8_t(saved);
    pad->b[PAD_SAVE_K1 + row] = kNone;
    settle(row);
  }
}

void keyer_auto_link(int me, int code) {
  const int key = XptKeyDeleg_KeyOfCode(code);
  auto f = Xpt_Links().PNU_X_keyer_auto_link;
  if (key >= 0 && f) f(me, key);
}

bool aux_mode(int set) { return pnlStup_KeyRowMode_AUX_CHK(set); }

// The key-bus utility delegation of a key row: the row slot's bank
// follows the code and switches on.
void key_bus_util_deleg(InitStsXpt_t* pad, int set, int row, int code) {
  if (row == 1 && aux_mode(set)) return;
  pad->b[PAD_DELEG_K1 + row] = uint8_t(code);
  devAct_MeXptCmd_KeyBusUtil_SetBank(set, code - kFirstKeyUtil, row);
  devAct_MeXptCmd_KeyBusUtil_SetModeOn(set, row);
}

void row_deleg(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int, int f, int) {
  const int row = f >= kRowFirstFunc[1] ? 1 : 0;
  const int code = f - kRowFirstFunc[row];
  if (code >= 0 && code < kRowFuncs) devAct_Xpt_FlxPad_Me_Row_Deleg(node, event, pad, row, code);
}

}  // namespace

int pnu_x_me_xpt_PushFillCheck(int code) { return in_table(DelegFillTbl, code) ? 1 : 0; }
int pnu_x_me_xpt_PushSrcCheck(int code) { return in_table(DelegSourceTbl, code) ? 1 : 0; }
int XptKeyDeleg_KeyOfCode(int code) { return code >= 0 && code <= kLastCode ? kKeyOfCode[code] : -1; }

void devAct_keyer_auto_link(NODE_BODY* node, int code) {
  if (!node || node->block < 0 || node->block >= LG_BLOCK_MAX) return;
  keyer_auto_link(LgBlockConvDataTbl[node->block].me, code);
}

void devAct_MeXptCmd_KeyBusUtil_SetBank(int me, int bank, int slot) {
  set_key_bus_util_mode(me, slot, (key_bus_util_mode(me, slot) & kKeyBusUtilOn) | (bank & 0x7F));
}
void devAct_MeXptCmd_KeyBusUtil_SetModeOn(int me, int slot) {
  set_key_bus_util_mode(me, slot, key_bus_util_mode(me, slot) | kKeyBusUtilOn);
}
int devAct_MeXptCmd_KeyBusUtil_GetBank(int me, int slot) { return key_bus_util_mode(me, slot) & 0x7F; }

void pnu_x_devAct_MeXptCmd_KeyBusUtil(NODE_BODY* node, LG_EV_MESSAGE* event, int row) {
  if (!event || event->block >= LG_BLOCK_MAX || row < 0 || row > 1) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  const int set = set_of(c);
  if (set < 0 || (c.dualMe && DualMeAssignMeCheckLine(c.line) == 1)) return;
  if (auto f = Xpt_Links().pnu_x_KeyBusUtil_Push) f(node, event, set, c.me, row);
}

void pnu_x_devAct_MeXpt_SplitCheck(int me, int key, int press_kind) {
  if (key < 0 || key > 7 || (press_kind != 0 && press_kind != 1)) return;
  int blocks[kLines];
  const int n = split_blocks(me, blocks);
  for (int i = 0; i < n; ++i) {
    if (press_kind == 0)
      split_push(blocks[i], me, key);
    else
      split_release(blocks[i]);
  }
}

void pnu_x_devAct_MeXpt_SplitReleaseAll(int block) {
  if (block < 0 || block >= LG_BLOCK_MAX) return;
  const int me = LgBlockConvDataTbl[block].me;
  for (int key = 0; key < 8; ++key) pnu_x_devAct_MeXpt_SplitCheck(me, key, 1);
}

int pnu_x_me_xpt_SrcCheck(int set, int key, int* out) {
  if (out) *out = 0;
  if (set < 0 || set > 11 || key < 0 || key > 7) return 0;
  const InitStsXpt_t* pad = InitStatus_GetXptConst2(set, "pnu_x_me_xpt_SrcCheck");
  if (!pad) return 0;
  const int me = set % 6;
  const int code = DelegSourceTbl[key];
  const int first = pnlStup_KeyRowMode_FreeMode_CHK(set) ? PAD_FREE_K1 : PAD_DELEG_K1;
  int state = 0;
  if (pad->b[first] == code || pad->b[first + 1] == code) {
    auto type = Xpt_Links().tlyImg_KeyType;
    const int mode = type ? type(me, key) : 0;
    state = mode == 2 ? 0 : mode == 1 ? Xpt_BusKeyFlag(me, kSourceBus[key]) : 1;
  } else if (Pnlmain_GetKeyAUXDeleg(set) == code) {
    state = Xpt_BusKeyFlag(me, kSourceBus[key]);
  } else {
    return 0;
  }
  if (out) *out = state;
  return 1;
}

void devAct_Xpt_FlxPad_Me_Row_Deleg(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int code) {
  if (!event || !pad || event->block >= LG_BLOCK_MAX || row < 0 || row > 1 || code < 0 || code > kLastKeyUtil) return;
  const int block = event->block;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
  const int set = set_of(c);
  if (set < 0) return;
  const int press = XptEv_PressKind(event);
  if (code >= kFirstKeyUtil) {
    if (press == LG_PRESS_PUSH || press == LG_PRESS_RELEASE) key_bus_util_deleg(pad, set, row, code);
    return;
  }
  // In AUX mode the key rows are ME-AUX rows: their delegation functions
  // leave them (and their shift) alone.
  if (aux_mode(set)) return;
  const int key = XptKeyDeleg_KeyOfCode(code);
  if (key >= 0) {
    if (press == LG_PRESS_DOUBLECLICK) {
      devAct_Xpt_FlxPad_Me_MenuJump(node, key);
      return;
    }
    if (press == LG_PRESS_RELEASE) devAct_Xpt_Me_Shifh_off(block, row);
  }
  if (press != LG_PRESS_PUSH && press != LG_PRESS_RELEASE) return;
  keyer_auto_link(c.me, code);
  pad->b[PAD_DELEG_K1 + row] = uint8_t(code);
  if (key >= 0) pnu_x_devAct_MeXpt_SplitCheck(c.me, key, press);
  Xpt_FlxPad_Row_Refresh(block, row);
}

void XptKeyDeleg_Bind() {
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < kRowFuncs; ++i) XptFlxPad_BindMe(uint16_t(kRowFirstFunc[row] + i), row_deleg, nullptr);
  PnlMain_Links().pnu_x_devAct_MeXpt_SplitReleaseAll = pnu_x_devAct_MeXpt_SplitReleaseAll;
}
