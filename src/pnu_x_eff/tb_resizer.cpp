/*
 * Runs the switcher's resizers from the trackball keys, with lamp colours as the selection state.
 * Lit ME and key lamps name the targets, the first green one of each is the reference, and
 * ResizerLocAsp picks the parameter whose axis lamps X, Y and Z edit. Handlers change lamps or
 * send the switcher one packet per lit ME with the lit keys as a bitmap. Changes of the selection
 * then call the ten-key slot, so lamps have to be set before that call.
 */
#include <cstring>

#include "node/node.h"
#include "pnlmain/pnl_copy.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/tb_control.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_keyer.h"
#include "slots/pnlmain_slots.h"

using keyer::kDoubleClick;
using keyer::kHold;
using keyer::kPush;
using keyer::kRelease;
using keyer::Press;

// Indexed [ME][key]: a double click on key 1 with ME 2 as reference opens "Page#1225.0".
const char* const PAGE_MEKeyProcessedKey_Data[6][8] = {
    {"Page#1415.0", "Page#1425.0", "Page#1435.0", "Page#1445.0", "Page#1815.0", "Page#1825.0", "Page#1835.0", "Page#1845.0"},
    {"Page#1115.0", "Page#1125.0", "Page#1135.0", "Page#1145.0", "Page#1515.0", "Page#1525.0", "Page#1535.0", "Page#1545.0"},
    {"Page#1215.0", "Page#1225.0", "Page#1235.0", "Page#1245.0", "Page#1615.0", "Page#1625.0", "Page#1635.0", "Page#1645.0"},
    {"Page#1315.0", "Page#1325.0", "Page#1335.0", "Page#1345.0", "Page#1715.0", "Page#1725.0", "Page#1735.0", "Page#1745.0"},
    {"Page#8115.0", "Page#8125.0", "Page#8135.0", "Page#8145.0", "Page#8515.0", "Page#8525.0", "Page#8535.0", "Page#8545.0"},
    {"Page#8215.0", "Page#8225.0", "Page#8235.0", "Page#8245.0", "Page#8615.0", "Page#8625.0", "Page#8635.0", "Page#8645.0"},
};

namespace {
constexpr const char* kNodeResizer = "@PNU_X_TB@RESIZER";
constexpr const char* kNodeShiftOn = "@PNU_X_TB@RESIZER@SHIFT_ON";
constexpr const char* kNodeShiftOff = "@PNU_X_TB@RESIZER@SHIFT_OFF";
constexpr int kMes = 6, kKeys = 8, kSwitcher = 1, kPacketSetup = 10;
constexpr uint8_t kResizerWrite = 228, kResizerRead = 100;
constexpr int kLoc = 0, kAsp = 1, kRot = 2, kBdr = 3, kCrop = 4;
constexpr int kRotA = 0, kRotB = 1, kRotThird = 2;

PnlBufTb& T() { return PnlBuf_Tb(); }
PnlBufDev& D() { return PnlBuf_Dev(); }
// A lamp's level and colour live in different buffers: the key levels are in PnlBuf_Tb(), their
// colours with the ME lamps in PnlBuf_Dev(). Setting both through these helpers keeps them in
// step; the lit tests read the colour alone.
void me_lamp(int me, TbLampState s) { TbLamp_Set(D().ResizerME[me], D().rsz.ResizerMEcol[me], s); }
void key_lamp(int key, TbLampState s) { TbLamp_Set(T().ResizerKEY[key], D().rsz.ResizerKEYcol[key], s); }
void rot_lamp(int i, TbLampState s) { TbLamp_Set(D().rsz.ResizerRotXYZ[i], D().rsz.ResizerRotXYZcol[i], s); }
bool me_lit(int me) { return TbLamp_IsLit(D().rsz.ResizerMEcol[me]); }
bool key_lit(int key) { return TbLamp_IsLit(D().rsz.ResizerKEYcol[key]); }
void tenkey() {
  if (auto f = PnlMain_Links().TenKeyInput_Pnu_X_TB) f(0);
}
int block_of(NODE_BODY* node) {
  const int block = node_getLgBlockNum(node);
  return block <= 172 ? block : -1;
}

// Green marks the reference; the lowest index wins, and -1 means none.
int first_green(const int32_t* colours, int n) {
  for (int i = 0; i < n; ++i)
    if (colours[i] == kTbColGreen) return i;
  return -1;
}
int ref_me() { return first_green(D().rsz.ResizerMEcol, kMes); }
int ref_key() { return first_green(D().rsz.ResizerKEYcol, kKeys); }
int lit_keys() {
  int map = 0;
  for (int k = 0; k < kKeys; ++k)
    if (key_lit(k)) map |= 1 << k;
  return map;
}
// Each ME whose lamp is lit and (with `guarded`) that is neither
// protected nor delegation-inhibited.
template <typename Fn>
void each_lit_me(bool guarded, Fn fn) {
  for (int me = 0; me < kMes; ++me)
    if (me_lit(me) && (!guarded || PnlL_inh2dis(me) == 0)) fn(me);
}

// A lamp amber unless it is green.
void amber_unless_green(int32_t& level, int32_t& colour) {
  if (colour != kTbColGreen) TbLamp_Set(level, colour, TB_LAMP_AMBER);
}

// The rotation keys A and B after the target rotation select of (ME, key).
void rotation_from_status(int me, int key) {
  // The slot is asked with a complete reference only; a missing ME or key, or an empty slot,
  // counts as -1 and darkens both keys. The third rotation lamp is not touched.
  const int sel = me >= 0 && key >= 0 && Tb_Links().effTly_ResizerRotSelect ? Tb_Links().effTly_ResizerRotSelect(me, key) : -1;
  PnlBufDev& d = D();
  if (sel == 'A') {
    amber_unless_green(d.rsz.ResizerRotXYZ[kRotA], d.rsz.ResizerRotXYZcol[kRotA]);
    rot_lamp(kRotB, TB_LAMP_DARK);
  } else if (sel == 'B') {
    rot_lamp(kRotA, TB_LAMP_DARK);
    amber_unless_green(d.rsz.ResizerRotXYZ[kRotB], d.rsz.ResizerRotXYZcol[kRotB]);
  } else {
    rot_lamp(kRotA, TB_LAMP_DARK);
    rot_lamp(kRotB, TB_LAMP_DARK);
  }
}

// {count, ME, command, 0, 1, key bitmap, tail...} with the 16-bit count
// and bitmap in the panel's byte order; the packet's length.
int resizer_packet(uint8_t* out, int me, uint8_t command, int keys, const uint8_t* tail, int tail_n) {
  // The count leaves out its own two bytes: a 3-byte tail gives a count of 9 and a length of 11.
  // Callers pass 16-byte buffers, so a tail may hold at most 8 bytes.
  const uint16_t count = uint16_t(6 + tail_n), map = uint16_t(keys);
  memcpy(out, &count, 2);
  out[2] = uint8_t(me), out[3] = command, out[4] = 0, out[5] = 1;
  memcpy(out + 6, &map, 2);
  memcpy(out + 8, tail, size_t(tail_n));
  return 8 + tail_n;
}

// Green toggles dark; otherwise the first green lamp turns amber and the
// pressed one green.
void toggle_axis(int32_t* levels, int32_t* colours, int n, int i) {
  // With X green, pressing Y makes X amber and Y green; pressing Y again darkens Y while X stays
  // amber, so no axis is green then.
  if (colours[i] == kTbColGreen) {
    TbLamp_Set(levels[i], colours[i], TB_LAMP_DARK);
    return;
  }
  const int g = first_green(colours, n);
  if (g >= 0) TbLamp_Set(levels[g], colours[g], TB_LAMP_AMBER);
  TbLamp_Set(levels[i], colours[i], TB_LAMP_GREEN);
}

void select_resizer(int block, const char* path) {
  node_setAllByAbsPath(block, path);
  TbWork_SetMode(TB_MODE_RESIZER);
}
}  // namespace

// Gate of the parameter and axis keys: a push counts when the resizer ON lamp is high and the
// first green ME is not inhibited. An empty lamp slot reads as level 0.
bool can_btn_operation_resizer(int press) {
  if (press != kPush) return false;
  int colour = 0;
  const int level = Tb_Links().Pnlstatus_GetStatus_RszrOnBtn ? Tb_Links().Pnlstatus_GetStatus_RszrOnBtn(&colour) : 0;
  const int me = ref_me();
  return level == kTbLvHigh && me >= 0 && PnlL_inhibit(me) == 0;
}

// ---- ME and key keys ------------------------------------------------------------------------

void devAct_Pnu_X_Tb_Resizer_ME_Sel(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const int block = block_of(node);
  if (block < 0 || !event || !key) return;
  const int me = TbKey_ResizerMe(key->code);
  if (me < 0 || PnlL_inhibit(me) != 0) return;
  PnlBufTb& t = T();
  const uint64_t bit = uint64_t(1) << me;
  const int press = Press(event);
  if (press == kPush) {
    t.initial_flag = 0;
    // Held MEs are bits in Swer_sel_status. ME 2 pushed alone darkens the row of lamps and turns
    // green; pushed while ME 0 is held (1 & ~4 = 1) it is added in amber and ME 0 keeps its
    // colour.
    const bool others_held = (t.Swer_sel_status & ~bit) != 0;
    t.Swer_sel_status |= bit;
    if (!others_held) {
      for (int m = 0; m < kMes; ++m) me_lamp(m, TB_LAMP_DARK);
      me_lamp(me, TB_LAMP_GREEN);
      if (t.ResizerLocAsp == kRot) rotation_from_status(me, ref_key());
    } else {
      amber_unless_green(D().ResizerME[me], D().rsz.ResizerMEcol[me]);
    }
  } else if (press == kRelease) {
    // Release ends the hold but leaves the lamp lit, so the selection outlasts the key.
    t.Swer_sel_status &= ~bit;
    amber_unless_green(D().ResizerME[me], D().rsz.ResizerMEcol[me]);
  } else {
    return;
  }
  select_resizer(block, kNodeResizer);
  tenkey();
}

void devAct_Pnu_X_Tb_Resizer_Key_Sel(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key) return;
  const int me = ref_me();
  if (me < 0 || PnlL_inhibit(me) != 0) return;
  const int k = TbKey_Channel(TbKey_JsPage(key->code));
  if (k < 0) return;
  PnlBufTb& t = T();
  const uint64_t bit = uint64_t(1) << k;
  switch (Press(event)) {
    case kRelease:
      // Release only forgets the hold; the lamps and the ten-key link stay as they are.
      t.SwerMode_status &= ~bit;
      return;
    case kDoubleClick:
      Xpt_Send().pageSw(PAGE_MEKeyProcessedKey_Data[me][k]);
      return;
    case kPush:
      break;
    default:
      return;
  }
  // Same chord rule as the ME keys: the first key held becomes the green reference, later ones
  // join it in amber.
  const bool others_held = (t.SwerMode_status & ~bit) != 0;
  t.SwerMode_status |= bit;
  if (!others_held) {
    for (int n = 0; n < kKeys; ++n) key_lamp(n, TB_LAMP_DARK);
    key_lamp(k, TB_LAMP_GREEN);
    if (t.ResizerLocAsp == kRot) rotation_from_status(me, k);
  } else {
    amber_unless_green(t.ResizerKEY[k], D().rsz.ResizerKEYcol[k]);
  }
  tenkey();
}

// ---- parameter keys, ON -----------------------------------------------------------------------

namespace {
void set_parameter(const LG_EV_MESSAGE* event, int parameter) {
  if (!event || !can_btn_operation_resizer(Press(event))) return;
  T().ResizerLocAsp = parameter;
  tenkey();
}
}  // namespace

void devAct_Pnu_X_Tb_Resizer_LocAsp(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!key) return;
  // SIZE selects parameter 0, ASPECT 1 and ROTATION 2; other codes change nothing.
  const int parameter = key->code == TB_KEY_SIZE ? kLoc : key->code == TB_KEY_ASPECT ? kAsp
                                                        : key->code == TB_KEY_ROTATION ? kRot : -1;
  if (parameter >= 0) set_parameter(event, parameter);
}
void devAct_Pnu_X_Tb_Resizer_BORDER(LG_EV_MESSAGE* event) { set_parameter(event, kBdr); }
void devAct_Pnu_X_Tb_Resizer_CROP(LG_EV_MESSAGE* event) { set_parameter(event, kCrop); }

void devAct_Pnu_X_Tb_Resizer_SW(LG_EV_MESSAGE* event) {
  if (!event || Press(event) != kPush) return;
  int colour = 0;
  if (Tb_Links().Pnlstatus_GetStatus_RszrOnBtn) Tb_Links().Pnlstatus_GetStatus_RszrOnBtn(&colour);
  // One lamp decides for the whole selection: green sends 0, any other colour 1, so MEs and keys
  // in mixed states are sent the same state.
  const uint8_t state = colour == kTbColGreen ? 0 : 1;
  const int keys = lit_keys();
  each_lit_me(true, [&](int me) {
    if (keys == 0) return;
    const uint8_t tail[3] = {0x18, 0x00, state};
    uint8_t p[16];
    const int n = resizer_packet(p, me, kResizerWrite, keys, tail, sizeof tail);
    Xpt_Send().sendDual(kSwitcher, kPacketSetup, p, n);
  });
  tenkey();
}

// ---- axis keys, crop edges ----------------------------------------------------------------------

void devact_tb_resizer_xyz_ctr(int edge) {
  if (edge < 0 || edge > 3) return;
  toggle_axis(T().ResizerXYZCTR, T().ResizerXYZCTRcol, 4, edge);
  tenkey();
}

void devAct_Pnu_X_Tb_Resizer_XYZ(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key || !can_btn_operation_resizer(Press(event))) return;
  const int axis = int(key->code) - TB_KEY_X;
  if (axis < 0 || axis > 2) return;
  PnlBufTb& t = T();
  PnlBufDev& d = D();
  // For CROP the axis keys toggle edges 0..2; the fourth edge comes from the CENTER key.
  if (t.ResizerLocAsp == kCrop) {
    devact_tb_resizer_xyz_ctr(axis);
    return;
  }
  if (t.ResizerLocAsp != kRot) {
    toggle_axis(t.ResizerXYZ, t.ResizerXYZcol, 3, axis);
    tenkey();
    return;
  }
  int32_t* col = d.rsz.ResizerRotXYZcol;
  // The third rotation key toggles by itself between green and dark. Turning green, it demotes a
  // green A or B to amber, which keeps a single green rotation lamp.
  if (axis == kRotThird) {
    if (col[kRotThird] == kTbColGreen) {
      rot_lamp(kRotThird, TB_LAMP_DARK);
    } else {
      rot_lamp(kRotThird, TB_LAMP_GREEN);
      for (int i : {kRotA, kRotB})
        if (col[i] == kTbColGreen) rot_lamp(i, TB_LAMP_AMBER);
    }
    tenkey();
    return;
  }
  // A and B exclude each other: the pressed one alternates between green and amber, never dark,
  // and the other goes dark. With A green, pressing B leaves B green and A dark.
  rot_lamp(axis, col[axis] == kTbColGreen ? TB_LAMP_AMBER : TB_LAMP_GREEN);
  rot_lamp(1 - axis, TB_LAMP_DARK);
  if (col[kRotThird] == kTbColGreen) rot_lamp(kRotThird, TB_LAMP_AMBER);
  tenkey();
  const int keys = lit_keys();
  each_lit_me(false, [&](int me) {
    if (keys == 0) return;
    // The select byte uses the letters effTly_ResizerRotSelect reports. The write has length 11;
    // the read that follows reuses the buffer with the two leading tail bytes and length 10.
    const uint8_t sel[3] = {0x28, 0xFF, uint8_t(axis == 0 ? 'A' : 'B')};
    uint8_t p[16];
    int n = resizer_packet(p, me, kResizerWrite, keys, sel, sizeof sel);
    Xpt_Send().sendDual(kSwitcher, kPacketSetup, p, n);
    n = resizer_packet(p, me, kResizerRead, keys, sel, 2);
    Xpt_Send().sendDual(kSwitcher, kPacketSetup, p, n);
  });
}

// ---- DEFAULT RECALL, CLEAR WORK, CENTER ---------------------------------------------------------

void devAct_Pnu_X_Tb_Resizer_ME_DFT_RCL(LG_EV_MESSAGE* event) {
  if (!event || Press(event) != kDoubleClick) return;
  uint8_t flags[kMes];
  // A lit ME is flagged only if neither its protection nor its default inhibit stands against it;
  // the six flags go out even when all are 0.
  for (int me = 0; me < kMes; ++me)
    flags[me] = me_lit(me) && PnlL_inh2dis(me) == 0 && !pnlStup_MEDefaultInhibit_CHK(me) ? 1 : 0;
  pnl_default_me_send(flags);
}

void devAct_Pnu_X_Tb_Resizer_Transform_Clear(int mode) {
  const int keys = lit_keys();
  each_lit_me(true, [&](int me) {
    if (keys == 0) return;
    const uint8_t tail[2] = {4, uint8_t(mode)};
    uint8_t p[16];
    const int n = resizer_packet(p, me, kResizerWrite, keys, tail, sizeof tail);
    Xpt_Send().sendME_U(kSwitcher, kPacketSetup, p, n, me);
    // The read after the write passes 0xFF where the align handler passes a single command ID.
    v_main_pnl_Resizer_Read_Multi(me, keys, 0xFF);
  });
}

void devAct_Pnu_X_Tb_Resizer_Transform_Align(int mode) {
  const PnlBufTb& t = T();
  bool any = false;
  // With no X, Y or Z lamp lit, all three axes are aligned; with Y alone lit, axes 0 and 2 are
  // skipped.
  for (int a = 0; a < 3; ++a) any |= TbLamp_IsLit(t.ResizerXYZcol[a]);
  for (int a = 0; a < 3; ++a) {
    if (any && !TbLamp_IsLit(t.ResizerXYZcol[a])) continue;
    const int id = PnlBuf_ResizerGetCmdID(t.ResizerLocAsp, a);
    each_lit_me(true, [&](int me) {
      // Only lit keys whose resizer is reported on are aligned; with the slot empty the bitmap
      // stays 0 and nothing is sent.
      int keys = 0;
      for (int k = 0; k < kKeys; ++k)
        if (key_lit(k) && Tb_Links().devTly_ZvkXBufzvkCmdResizerSelectCheck &&
            Tb_Links().devTly_ZvkXBufzvkCmdResizerSelectCheck(me, k))
          keys |= 1 << k;
      if (keys == 0) return;
      const uint8_t tail[2] = {uint8_t(mode), uint8_t(id)};
      uint8_t p[16];
      const int n = resizer_packet(p, me, kResizerWrite, keys, tail, sizeof tail);
      Xpt_Send().sendME_U(kSwitcher, kPacketSetup, p, n, me);
      v_main_pnl_Resizer_Read_Multi(me, keys, id);
    });
  }
}

void devAct_Pnu_X_Tb_Resizer_CLR_WORK(LG_EV_MESSAGE* event) {
  if (!event) return;
  const int press = Press(event);
  if (press == kPush) devAct_Pnu_X_Tb_Resizer_Transform_Clear(16);
  if (press == kDoubleClick) devAct_Pnu_X_Tb_Resizer_Transform_Clear(254);
}
void devAct_Pnu_X_Tb_Resizer_CLR_WORK_SHIFT(LG_EV_MESSAGE* event) {
  if (event && Press(event) == kPush) devAct_Pnu_X_Tb_Resizer_Transform_Clear(254);
}

namespace {
void centre(const LG_EV_MESSAGE* event, bool shift) {
  if (!event) return;
  const int parameter = T().ResizerLocAsp;
  const int press = Press(event);
  // In BORDER the key does nothing, and in CROP it toggles edge 3 behind the same gate as the axis
  // keys.
  if (parameter == kBdr) return;
  if (parameter == kCrop) {
    if (can_btn_operation_resizer(press)) devact_tb_resizer_xyz_ctr(3);
    return;
  }
  // A plain push sends mode 76; mode 68 takes a double click, or a single push on the shift page.
  if (press == kPush) devAct_Pnu_X_Tb_Resizer_Transform_Align(shift ? 68 : 76);
  if (press == kDoubleClick && !shift) devAct_Pnu_X_Tb_Resizer_Transform_Align(68);
}
}  // namespace

void devAct_Pnu_X_Tb_Resizer_CTR(LG_EV_MESSAGE* event) { centre(event, false); }
void devAct_Pnu_X_Tb_Resizer_CTR_SHIFT(LG_EV_MESSAGE* event) { centre(event, true); }

void devAct_Pnu_X_Tb_Resizer_SHIFT_ON(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = block_of(node);
  if (block < 0 || !event) return;
  const int press = Press(event);
  // Hold is taken like push and selects the SHIFT_ON node again; leaving it is the release
  // handler's part.
  if (press != kPush && press != kHold) return;
  TbLamp_Set(T().dme, T().dmeCol, TB_LAMP_AMBER);
  select_resizer(block, kNodeShiftOn);
}

void devAct_Pnu_X_Tb_Resizer_SHIFT_OFF(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = block_of(node);
  if (block < 0 || !event || Press(event) != kRelease) return;
  TbLamp_Set(T().dme, T().dmeCol, TB_LAMP_AMBER);
  select_resizer(block, kNodeShiftOff);
}
