/*
 * Turns presses of the trackball module's mode keys into a selected node, a select mode in the
 * work area, lamp colours and a call of the ten-key slot. MENU, RUN and DEV also clear the
 * transport status, which DME leaves alone. The lamps in PnlBuf_Tb() double as the selection
 * state: the axis handler edits them, the status packer reads them back as three bytes, and the
 * sender packs before it tells the menu application.
 */
#include "pnu_x_eff/tb_mode.h"

#include "common/overrep.h"
#include "lgblock/lgblock.h"
#include "menu_if/pnlopcmd.h"
#include "node/node.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/tb_work.h"
#include "setup/setup_system.h"
#include "slots/pnlmain_slots.h"

using keyer::kDoubleClick;
using keyer::kPush;
using keyer::Press;

namespace {
constexpr const char* kNodeDme = "@PNU_X_TB@DME";
constexpr const char* kNodeMenu = "@PNU_X_TB@MENU";
constexpr const char* kNodeRun = "@PNU_X_TB@RUN";
constexpr const char* kNodeDev = "@PNU_X_TB@DEV";
OverCounter g_kind_over;

// The block of a mode key's node, -1 when there is none to act for.
int key_block(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = node_getLgBlockNum(node);
  // Blocks above 172 are refused, and a null event gives the same -1, so callers need one test for
  // both.
  return event && block <= 172 ? block : -1;
}

void tenkey_link(int flag) {
  if (auto f = PnlMain_Links().TenKeyInput_Pnu_X_TB) f(flag);
}

// Transport status cleared, the keyframe ten-key link off.
void leave_transport() { devAct_Tb_DevStatusChange(0); }

bool menu_selected(int block) {
  return node_querrySelectByAbsPath(lgBlock_getNodeStatus(block), block, kNodeMenu) == 1;
}

// Two status bits of a lamp: amber 01, green 11, anything else (or a lamp
// not on high) 00.
int lamp_bits(int32_t level, int32_t colour) {
  if (level != kTbLvHigh) return 0;
  return colour == kTbColAmber ? 1 : colour == kTbColGreen ? 3 : 0;
}

// Side bit of byte 0 and parameter bit of byte 1 of each parameter group.
struct GroupBits {
  uint8_t side, param;
};
// Indexed by select_id. Row 1 is {2, 16}, which sets bit 1 of byte 0 and bit 4 of byte 1; row 14
// shares that parameter bit and differs in the side bit.
constexpr GroupBits kGroupBits[TB_ID_MAX] = {
    {0, 0}, {2, 16}, {2, 2}, {1, 2}, {2, 1}, {1, 1}, {2, 4}, {1, 4},
    {2, 32}, {1, 128}, {2, 8}, {1, 8}, {2, 64}, {0, 0}, {1, 16},
};
}  // namespace

void devAct_Pnu_X_Tb_DME(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = key_block(node, event);
  if (block < 0 || Press(event) != kPush) return;
  PnlBufTb& t = PnlBuf_Tb();
  TbLamp_Set(t.dme, t.dmeCol, TB_LAMP_AMBER);
  t.initial_flag = 0;
  node_setAllByAbsPath(block, kNodeDme);
  TbWork_SetMode(TB_MODE_DME);
  tenkey_link(0);
}

void devAct_Pnu_X_Tb_MENU(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = key_block(node, event);
  if (block < 0) return;
  PnlBufTb& t = PnlBuf_Tb();
  // While locked with the MENU node selected, further presses end here, so a push cannot turn the
  // lock back into the plain ON mode.
  if (t.select_mode == TB_MODE_DME_MENU_LOCK && menu_selected(block)) return;
  const int press = Press(event);
  if (press == kPush) {
    node_setAllByAbsPath(block, kNodeMenu);
    TbWork_SetMode(TB_MODE_DME_MENU_ON);
    TbLamp_Set(t.menu, t.menuCol, TB_LAMP_AMBER);
    t.initial_flag = 0;
  } else if (press == kDoubleClick) {
    node_setAllByAbsPath(block, kNodeMenu);
    TbWork_SetMode(TB_MODE_DME_MENU_LOCK);
    TbLamp_Set(t.menu, t.menuCol, TB_LAMP_GREEN);
  } else {
    return;
  }
  if (auto f = Eff_Links().VolAsgn_tb_InitData) f();
  tenkey_link(1);
  leave_transport();
}

void devAct_Pnu_X_Tb_RUN(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = key_block(node, event);
  if (block < 0 || Press(event) != kPush) return;
  PnlBufTb& t = PnlBuf_Tb();
  TbLamp_Set(t.runCtrl, t.runCtrlCol, TB_LAMP_AMBER);
  t.initial_flag = 0;
  node_setAllByAbsPath(block, kNodeRun);
  TbWork_SetMode(TB_MODE_KF_JOG);
  tenkey_link(0);
  leave_transport();
}

void devAct_Pnu_X_Tb_DEV(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = key_block(node, event);
  if (block < 0 || Press(event) != kPush) return;
  PnlBuf_Tb().Dev_in = 0;
  node_setAllByAbsPath(block, kNodeDev);
  TbWork_SetMode(TB_MODE_VTR);
  tenkey_link(0);
  leave_transport();
}

void devAct_Joystick_Shift(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = key_block(node, event);
  if (block != kTbBlock || Press(event) != kPush || menu_selected(block)) return;
  PnlBufTb& t = PnlBuf_Tb();
  t.Js_ShiftSw = t.Js_ShiftSw == 1 ? 0 : 1;
}

void devAct_Pnu_X_Tb_Fine_OnOff(const LG_EV_MESSAGE* event) {
  if (!event || Press(event) != kPush) return;
  PnlBufTb& t = PnlBuf_Tb();
  // Any FineSw other than 1 counts as off. The command carries the low 16 bits of selected and
  // reference devices together.
  const uint8_t on = t.FineSw == 1 ? 0 : 1;
  uint64_t select = 0, ref = 0, fm = 0;
  devSelect_Words(&select, &ref, &fm);
  if (auto f = Eff_Links().TLMC_SendSetFineMode) f(uint16_t(ref | select), 0, on, 0);
  t.FineSw = on;
}

void devAct_Pnu_X_Tb_MENU_XYZ(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key || Press(event) != kPush) return;
  const int axis = int(key->code) - TB_KEY_X;
  if (axis < 0 || axis > 2) return;
  PnlBufTb& t = PnlBuf_Tb();
  // An amber axis goes dark. Otherwise the first green axis drops to amber and the pressed one
  // turns amber: with X green, pressing Y leaves both amber.
  if (t.xyzCol[axis] == kTbColAmber) {
    TbLamp_Set(t.xyz[axis], t.xyzCol[axis], TB_LAMP_DARK);
  } else {
    for (int a = 0; a < 3; ++a)
      if (t.xyzCol[a] == kTbColGreen) {
        TbLamp_Set(t.xyz[a], t.xyzCol[a], TB_LAMP_AMBER);
        break;
      }
    TbLamp_Set(t.xyz[axis], t.xyzCol[axis], TB_LAMP_AMBER);
  }
  tenkey_link(0);
  devAct_PNU_X_Tb_sendDMETransStatusToMenu();
}

void devAct_PNU_X_Tb_getDMETransStatus() {
  PnlBufTb& t = PnlBuf_Tb();
  // LOCAL fills bits 7-6, GLOBAL bits 5-4 and the group's side bits 1-0. With LOCAL green, GLOBAL
  // dark and select_id 1, byte 0 is 3 << 6 | 2 = 194 and byte 1 is 16. An id out of range leaves
  // the group bits 0.
  int b0 = lamp_bits(t.local, t.localCol) << 6 | lamp_bits(t.glb, t.glbCol) << 4;
  int b1 = 0;
  if (t.select_id < TB_ID_MAX) {
    b0 |= kGroupBits[t.select_id].side;
    b1 = kGroupBits[t.select_id].param;
  }
  int b2 = 0;
  // Two bits per axis from X upward: X green, Y dark and Z amber give 3 | 1 << 4 = 19.
  for (int a = 0; a < 3; ++a) b2 |= lamp_bits(t.xyz[a], t.xyzCol[a]) << (2 * a);
  t.DMETrans_TB_Status[0] = uint8_t(b0);
  t.DMETrans_TB_Status[1] = uint8_t(b1);
  t.DMETrans_TB_Status[2] = uint8_t(b2);
}

void devAct_PNU_X_Tb_sendDMETransStatusToMenu() {
  devAct_PNU_X_Tb_getDMETransStatus();
  pnlOpCmd_sendDMETransformStatus();
}

int Pnlmain_GetDMETrans_TB_Status(int kind) {
  if (kind < 0 || kind >= 3) {
    Over_Report(g_kind_over, "pnl", "%s : kind=%d Over\n", "Pnlmain_GetDMETrans_TB_Status", kind);
    return -1;
  }
  // The stored byte is returned as last packed; nothing is recomputed here.
  return PnlBuf_Tb().DMETrans_TB_Status[kind];
}

int fp_getTargetZVK() {
  const int mode = pnlStup_getSimulMode();
  return mode == 2 || mode == 3 ? 128 : 1;
}
