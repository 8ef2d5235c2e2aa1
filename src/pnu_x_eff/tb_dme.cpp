/*
 * Turns trackball key events in DME mode into lamp colours, a selected parameter and packets for
 * the DME hosts. The lamps in the panel buffers are the working state: a lit channel is selected,
 * the green one is the reference that dme_ref also names, and the channel masks are computed from
 * them, so handlers set lamps before sending. SOURCE/TARGET and the parameter keys choose
 * select_id, and the axis and CENTER keys then act on it. No function here takes the work lock;
 * the bound wrappers hold it around each call.
 */
#include <cstring>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/tb_control.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_mode.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_item_access.h"
#include "slots/pnlmain_slots.h"

using keyer::kDoubleClick;
using keyer::kHold;
using keyer::kPush;
using keyer::kRelease;
using keyer::Press;

// Item codes that CLEAR WORK reads back with group 0 after the clear, one read packet per entry
// for each host.
const uint8_t dmep_Pnu_X_tb_js_IdTbl[kDmeReadCodes] = {
    0x10, 0x14, 0x18, 0x20, 0x24, 0x28, 0x30, 0x34, 0x38, 0x40, 0x44, 0x48, 0x50, 0x54, 0x58, 0x60, 0x64, 0x68,
    0x70, 0x74, 0x78, 0x80, 0x84, 0x88, 0x90, 0x94, 0x98, 0xA0, 0xA4, 0xA8, 0xB0, 0xB4, 0xB8, 0xC0, 0xC4,
};

namespace {
constexpr const char* kNodeDme = "@PNU_X_TB@DME";
constexpr const char* kNodeShiftOn = "@PNU_X_TB@DME@SHIFT_ON";
constexpr const char* kNodeShiftOff = "@PNU_X_TB@DME@SHIFT_OFF";
constexpr int kPacketDme = 8, kChannels = 8;
// Each command is the third byte of its packet, after the length and the channel map.
constexpr uint8_t kCmdClearWork = 240, kCmdRead = 64, kCmdCentre = 194;
constexpr uint8_t kLocalBit = 1, kGlobalBit = 2;
// Lies above the last channel number, so the dme_ref >= kChannels tests treat it as no reference
// and stop it from being used as a shift count.
constexpr uint8_t kNoRef = 255;

// Turns a block number above 172 into -1, so the handlers need only one test, block < 0, before
// they touch any state.
int block_of(NODE_BODY* node) {
  const int block = node_getLgBlockNum(node);
  return block <= 172 ? block : -1;
}
// The slot may be empty, in which case the request is dropped. Channel keys pass 1; the other
// handlers that use it pass 0.
void tenkey(int flag) {
  if (auto f = PnlMain_Links().TenKeyInput_Pnu_X_TB) f(flag);
}
void knob_copy() {
  if (auto f = Eff_Links().VolAsgn_tb_InitData) f();
}
void kf_link_off() {
  if (auto f = Eff_Links().kf_TenkeyLinkOff) f();
}
void dme_node(int block) {
  node_setAllByAbsPath(block, kNodeDme);
  TbWork_SetMode(TB_MODE_DME);
}
bool node_active(int block, const char* path) {
  return node_querryActiveByAbsPath(lgBlock_getNodeStatus(block), block, path) == 1;
}
bool amber(int32_t colour) { return colour == kTbColAmber; }
bool global_lit() { return TbLamp_IsLit(PnlBuf_Tb().glbCol); }
bool local_lit() { return TbLamp_IsLit(PnlBuf_Tb().localCol); }

// Each DME host with a channel map, in host order: fn(host, map).
template <typename Fn>
void each_host(Fn fn) {
  // The host table has two entries, and a host whose map is 0 gets no packet at all.
  for (int i = 0; i < 2; ++i) {
    const int host = Pnlmain_GetDuvAplHostQdeTbl(i);
    const uint8_t map = devAct_Pnu_X_TBGetChannelMap(host);
    if (map != 0) fn(host, map);
  }
}
void dme_read(int host, uint8_t map, uint8_t group, uint8_t item) {
  // The first byte counts the bytes after it: 4 for this 5-byte packet. The clear (8 of 9) and
  // centre (5 of 6) packets follow the same rule.
  const uint8_t read[5] = {4, map, kCmdRead, group, item};
  Xpt_Send().sendDual(host, kPacketDme, read, sizeof read);
}

// SOURCE / TARGET: the new `select_id` of each current one.
constexpr uint8_t SRC_EARLY = 0x80, SRC_LINK_OFF = 0x40, SRC_ASP_IF_GLB_DARK = 0x20, SRC_ID = 0x1F;
// The low five bits hold the new id and the top three are flags, so one byte can carry both:
// TB_ID_TGT_PERS | SRC_LINK_OFF selects TGT_PERS and drops the link as well.
constexpr uint8_t kOffLinkOff = SRC_LINK_OFF;  // OFF (0), with link off
struct SideRow {
  uint8_t src, trgt;
};
// Indexed by the current select_id, so the rows must stay in the order of the TB_ID values.
// SRC_EARLY means the key changes neither the id nor the lamps, as for TARGET on SRC_AXIS_LOC.
constexpr SideRow kSideTbl[TB_ID_MAX] = {
    {kOffLinkOff, kOffLinkOff},        // OFF
    {TB_ID_SRC_AXIS_LOC, SRC_EARLY},                             // SRC_AXIS_LOC
    {TB_ID_SRC_SIZE, TB_ID_TGT_SIZE},                            // SRC_SIZE
    {TB_ID_SRC_SIZE, TB_ID_TGT_SIZE},                            // TGT_SIZE
    {TB_ID_SRC_LOC, TB_ID_TGT_LOC},                              // SRC_LOC
    {TB_ID_SRC_LOC, TB_ID_TGT_LOC},                              // TGT_LOC
    {TB_ID_SRC_ROT, TB_ID_TGT_ROT},                              // SRC_ROT
    {TB_ID_SRC_ROT, TB_ID_TGT_ROT},                              // TGT_ROT
    {SRC_ASP_IF_GLB_DARK, TB_ID_TGT_PERS},                       // SRC_SKEW
    {SRC_ASP_IF_GLB_DARK, TB_ID_TGT_PERS},                       // TGT_PERS
    {TB_ID_SRC_ROT, TB_ID_TGT_ROT},                              // SRC_SPIN
    {TB_ID_SRC_ROT, TB_ID_TGT_ROT},                              // TGT_SPIN
    {SRC_ASP_IF_GLB_DARK, uint8_t(TB_ID_TGT_PERS | SRC_LINK_OFF)},        // SRC_ASP
    {kOffLinkOff, kOffLinkOff},        // ROT_XY
    {TB_ID_SRC_AXIS_LOC, kOffLinkOff},              // TGT_AXIS_LOC
};
}  // namespace

// ---- channel messages, inhibits ---------------------------------------------------------

void TbDme_ChMasks(int kind, uint16_t* global, uint16_t* local) {
  // Kind 1 reports only the reference, in one mask, with LOCAL winning when both lamps are lit.
  // Other kinds report every lit channel, in both masks if both lamps are lit. With channels 0 and
  // 2 lit, reference 2 and both lamps on, kind 1 gives local 4 and global 0, while kind 0 gives 5
  // and 5.
  const PnlBufTb& t = PnlBuf_Tb();
  *global = *local = 0;
  if (kind == 1) {
    if (t.dme_ref >= kChannels) return;
    const uint16_t r = uint16_t(1u << t.dme_ref);
    if (local_lit())
      *local = r;
    else if (global_lit())
      *global = r;
    return;
  }
  uint16_t s = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (TbLamp_IsLit(PnlBuf_Dev().dmeRegionCol[ch])) s = uint16_t(s | (1u << ch));
  *global = global_lit() ? s : 0;
  *local = local_lit() ? s : 0;
}

void devAct_Pnu_X_TB_send_dmeChMsg() {
  // The reference message goes out first, then the full selection.
  for (int kind : {1, 0}) {
    uint16_t global, local;
    TbDme_ChMasks(kind, &global, &local);
    pnlMain_send_dmeChMsg(kind, global, local);
  }
}

// Darkens inhibited channels and hands a lost reference to the first channel still lit, or to
// none. The new reference may itself be inhibited; the loop then meets it later, finds it green
// and passes it on. With 1 green, 2 and 5 amber, and 1 and 2 inhibited, the reference goes from 1
// to 2 and then to 5.
void devAct_Pnu_X_TB_DMEInfoReAssign() {
  PnlBufTb& t = PnlBuf_Tb();
  PnlBufDev& d = PnlBuf_Dev();
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!pnlStup_DMEChannelInhibit_CHK(ch)) continue;
    // Must be read before the lamp goes dark, because the green colour is what marks the
    // reference.
    const bool was_ref = d.dmeRegionCol[ch] == kTbColGreen;
    TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_DARK);
    if (!was_ref) continue;
    t.dme_ref = kNoRef;
    for (int n = 0; n < kChannels; ++n)
      if (TbLamp_IsLit(d.dmeRegionCol[n])) {
        TbLamp_Set(d.dmeRegion[n], d.dmeRegionCol[n], TB_LAMP_GREEN);
        t.dme_ref = uint8_t(n);
        break;
      }
  }
}

void devAct_Pnu_X_TB_SetDmeCh(int kind, uint16_t global, uint16_t local) {
  PnlBufTb& t = PnlBuf_Tb();
  PnlBufDev& d = PnlBuf_Dev();
  // The two masks are merged: only the channel lamps and dme_ref change here, not the LOCAL and
  // GLOBAL lamps.
  const uint16_t bits = uint16_t(global | local);
  if (kind == 1) {
    // The lowest set bit becomes the reference, so 0x0C picks channel 2. With no usable bit the
    // old reference stays.
    int ref = -1;
    for (int ch = 0; ch < kChannels && ref < 0; ++ch)
      if (bits & (1u << ch)) ref = ch;
    if (ref >= 0) {
      // The former reference turns amber rather than dark, so it remains selected.
      for (int ch = 0; ch < kChannels; ++ch)
        if (ch != ref && d.dmeRegionCol[ch] == kTbColGreen) TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_AMBER);
      TbLamp_Set(d.dmeRegion[ref], d.dmeRegionCol[ref], TB_LAMP_GREEN);
      t.dme_ref = uint8_t(ref);
    }
  } else if (kind == 0) {
    // A green channel that is still in the mask keeps its colour, and with it the reference. For a
    // mask of 0x0C with channel 0 as reference, 0 goes dark, 2 and 3 turn amber, and the handover
    // below makes 2 green.
    for (int ch = 0; ch < kChannels; ++ch) {
      if (!(bits & (1u << ch)))
        TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_DARK);
      else if (d.dmeRegionCol[ch] != kTbColGreen)
        TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_AMBER);
    }
    // A reference the menu left out hands over to the first lit channel.
    if (t.dme_ref >= kChannels || !(bits & (1u << t.dme_ref))) {
      t.dme_ref = kNoRef;
      for (int ch = 0; ch < kChannels; ++ch)
        if (TbLamp_IsLit(d.dmeRegionCol[ch])) {
          TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_GREEN);
          t.dme_ref = uint8_t(ch);
          break;
        }
    }
  } else {
    return;
  }
  // The menu may have named inhibited channels, so they are taken out again after either kind.
  devAct_Pnu_X_TB_DMEInfoReAssign();
}

void devAct_Pnu_X_TB_SendDMEInfo() {
  devAct_Pnu_X_TB_DMEInfoReAssign();
  devAct_Pnu_X_TB_send_dmeChMsg();
}

// ---- channel keys --------------------------------------------------------------------------

void devAct_Pnu_X_Tb_DME_Key_Sel(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const int block = block_of(node);
  if (block < 0 || !event || !key) return;
  const int ch = TbKey_Channel(TbKey_JsPage(key->code));
  if (ch < 0 || pnlStup_DMEChannelInhibit_CHK(ch)) return;
  PnlBufTb& t = PnlBuf_Tb();
  PnlBufDev& d = PnlBuf_Dev();
  const uint64_t bit = uint64_t(1) << ch;
  switch (Press(event)) {
    // Releasing a key only clears its held bit; the lamps keep the selection.
    case kRelease:
      t.dme_sel_status &= ~bit;
      return;
    case kDoubleClick:
      Xpt_Send().pageSw("TopMenu#DME");
      return;
    case kPush:
      break;
    default:
      return;
  }
  // Holding one channel key while pressing another extends the selection. Press 2 alone and 2 is
  // green with the rest dark; press 4 with 2 held and 4 joins in amber while 2 remains the
  // reference.
  const bool others_held = (t.dme_sel_status & ~bit) != 0;
  t.dme_sel_status |= bit;
  if (!others_held) {
    for (int n = 0; n < kChannels; ++n) TbLamp_Set(d.dmeRegion[n], d.dmeRegionCol[n], TB_LAMP_DARK);
    TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_GREEN);
    t.dme_ref = uint8_t(ch);
  } else if (d.dmeRegionCol[ch] != kTbColGreen) {
    TbLamp_Set(d.dmeRegion[ch], d.dmeRegionCol[ch], TB_LAMP_AMBER);
  }
  devAct_Pnu_X_TB_send_dmeChMsg();
  dme_node(block);
  knob_copy();
  tenkey(1);
}

// ---- LOCAL / GLOBAL -------------------------------------------------------------------------

void devAct_Pnu_X_Tb_DME_LOCAL_GLB(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const int block = block_of(node);
  if (block < 0 || !event || !key) return;
  const uint8_t bit = key->code == TB_KEY_LOCAL ? kLocalBit : key->code == TB_KEY_GLOBAL ? kGlobalBit : 0;
  if (bit == 0) return;
  PnlBufTb& t = PnlBuf_Tb();
  const int press = Press(event);
  // With SRC_SKEW or SRC_ASP selected, a push of either key lights LOCAL and darkens GLOBAL, and
  // no transfer status goes to the menu.
  const bool skew_asp = t.select_id == TB_ID_SRC_SKEW || t.select_id == TB_ID_SRC_ASP;
  if (press == kRelease && !skew_asp) {
    t.local_glb_sel_status &= ~uint64_t(bit);
    return;
  }
  if (press != kPush) return;
  if (skew_asp) {
    TbLamp_Set(t.local, t.localCol, TB_LAMP_GREEN);
    TbLamp_Set(t.glb, t.glbCol, TB_LAMP_DARK);
  } else {
    // XOR with both bits yields the opposite key: 1 gives 2 and 2 gives 1. If that key is held,
    // both lamps stay lit, the held one green and the new one amber; otherwise the new one is
    // green alone.
    const uint8_t other = bit ^ (kLocalBit | kGlobalBit);
    t.local_glb_sel_status |= bit;
    const bool other_held = (t.local_glb_sel_status & other) != 0;
    int32_t* lamp[2][2] = {{&t.local, &t.localCol}, {&t.glb, &t.glbCol}};
    const int mine = bit == kLocalBit ? 0 : 1;
    TbLamp_Set(*lamp[mine][0], *lamp[mine][1], other_held ? TB_LAMP_AMBER : TB_LAMP_GREEN);
    TbLamp_Set(*lamp[1 - mine][0], *lamp[1 - mine][1], other_held ? TB_LAMP_GREEN : TB_LAMP_DARK);
  }
  if (auto f = Tb_Links().NU_EffTenKey_LocalGlb) f();
  devAct_Pnu_X_TB_send_dmeChMsg();
  dme_node(block);
  knob_copy();
  if (auto f = Tb_Links().UnLinkTo10Key_PNU_X_tb_js) f();
  if (!skew_asp) devAct_PNU_X_Tb_sendDMETransStatusToMenu();
}

// ---- SOURCE / TARGET, parameter keys -------------------------------------------------------------

void devAct_Pnu_X_Tb_DME_SRC_TRGT(NODE_BODY* node, LgEvConvKey_t* key) {
  const int block = block_of(node);
  if (block < 0 || !key) return;
  const bool source = key->code == TB_KEY_SOURCE;
  if (!source && key->code != TB_KEY_TARGET) return;
  PnlBufTb& t = PnlBuf_Tb();
  uint8_t next = t.select_id < TB_ID_MAX ? (source ? kSideTbl[t.select_id].src : kSideTbl[t.select_id].trgt)
                                         : kOffLinkOff;
  // Resolved before the early test, because it can produce SRC_EARLY: SOURCE on SRC_SKEW selects
  // SRC_ASP when GLOBAL is dark, and changes nothing when it is lit.
  if (next & SRC_ASP_IF_GLB_DARK) next = global_lit() ? uint8_t(SRC_EARLY) : uint8_t(TB_ID_SRC_ASP);
  const bool early = (next & SRC_EARLY) != 0;
  if (!early) {
    if (next & SRC_LINK_OFF) {
      devAct_Tb_DevStatusChange(0);
      kf_link_off();
    }
    t.select_id = next & SRC_ID;
    TbLamp_Set(t.src, t.srcCol, source ? TB_LAMP_AMBER : TB_LAMP_DARK);
    TbLamp_Set(t.trgt, t.trgtCol, source ? TB_LAMP_DARK : TB_LAMP_AMBER);
    node_setAllByAbsPath(block, kNodeDme);
  }
  // These steps also run for an early exit, so the key still closes ten-key input and enters DME
  // mode.
  tenkey(0);
  TbWork_SetMode(TB_MODE_DME);
  knob_copy();
  if (!early) devAct_PNU_X_Tb_sendDMETransStatusToMenu();
}

void devAct_Pnu_X_Tb_DME_DELE(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const int block = block_of(node);
  if (block < 0 || !event || !key || Press(event) != kPush) return;
  PnlBufTb& t = PnlBuf_Tb();
  const bool src = amber(t.srcCol), trgt = amber(t.trgtCol);
  const bool off = node_active(block, kNodeShiftOff), on = node_active(block, kNodeShiftOn);
  if (!(src || trgt) || !(off || on)) return;
  // Only the SHIFT_OFF branch changes the parameter. Under SHIFT_ON the id is kept, but ten-key
  // input still closes and the status is still sent.
  if (off) {
    struct Row {
      uint16_t code;
      uint8_t src, trgt;  // TB_ID_MAX: unchanged
    };
    static constexpr Row kRows[] = {
        {TB_KEY_SIZE, TB_ID_SRC_SIZE, TB_ID_TGT_SIZE},
        {TB_KEY_LOCATION, TB_ID_SRC_LOC, TB_ID_TGT_LOC},
        {TB_KEY_AXIS_LOC, TB_ID_SRC_AXIS_LOC, TB_ID_MAX},
    };
    for (const Row& r : kRows) {
      if (r.code != key->code) continue;
      // SOURCE wins if both lamps are amber. AXIS_LOC has no target entry, so with TARGET the id
      // stays as it was.
      const uint8_t next = src ? r.src : r.trgt;
      if (next != TB_ID_MAX) t.select_id = next;
    }
  }
  tenkey(0);
  devAct_PNU_X_Tb_sendDMETransStatusToMenu();
}

// Common tail of the ASP and ROT keys. It runs after select_id is set and leaves the tree on the
// branch matching the shift argument.
void dme_common_proc(int block, int shift) {
  tenkey(0);
  devAct_PNU_X_Tb_sendDMETransStatusToMenu();
  node_setAllByAbsPath(block, shift ? kNodeShiftOn : kNodeShiftOff);
}

void devAct_Pnu_X_Tb_DME_ASP(NODE_BODY* node, LG_EV_MESSAGE* event, int shift) {
  const int block = block_of(node);
  if (block < 0 || !event) return;
  const int press = Press(event);
  if (press != kPush && press != kHold) return;
  PnlBufTb& t = PnlBuf_Tb();
  if (amber(t.srcCol)) {
    // SKEW and ASP cannot be chosen on the source side while GLOBAL is lit; the key then only
    // closes ten-key input.
    if (global_lit()) {
      tenkey(0);
      return;
    }
    t.select_id = shift ? TB_ID_SRC_SKEW : TB_ID_SRC_ASP;
  } else if (amber(t.trgtCol)) {
    // With shift the target id is left alone, yet the common tail still runs and moves the tree to
    // SHIFT_ON.
    if (!shift) t.select_id = TB_ID_TGT_PERS;
  } else {
    return;
  }
  dme_common_proc(block, shift);
}

void devAct_Pnu_X_Tb_DME_ROT(NODE_BODY* node, LG_EV_MESSAGE* event, int shift) {
  const int block = block_of(node);
  if (block < 0 || !event) return;
  const int press = Press(event);
  if (press != kPush && press != kHold) return;
  PnlBufTb& t = PnlBuf_Tb();
  if (amber(t.srcCol))
    t.select_id = shift ? TB_ID_SRC_SPIN : TB_ID_SRC_ROT;
  else if (amber(t.trgtCol))
    t.select_id = shift ? TB_ID_TGT_SPIN : TB_ID_TGT_ROT;
  else
    return;
  dme_common_proc(block, shift);
}

void devAct_Pnu_X_Tb_DME_SHIFT_ON(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = block_of(node);
  if (block < 0 || !event) return;
  const int press = Press(event);
  if (press != kPush && press != kHold) return;
  PnlBufTb& t = PnlBuf_Tb();
  TbLamp_Set(t.dme, t.dmeCol, TB_LAMP_AMBER);
  node_setAllByAbsPath(block, kNodeShiftOn);
  TbWork_SetMode(TB_MODE_DME);
}

void devAct_Pnu_X_Tb_DME_SHIFT_OFF(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = block_of(node);
  // SHIFT ends on release, whereas SHIFT ON also accepts hold events.
  if (block < 0 || !event || Press(event) != kRelease) return;
  PnlBufTb& t = PnlBuf_Tb();
  TbLamp_Set(t.dme, t.dmeCol, TB_LAMP_AMBER);
  node_setAllByAbsPath(block, kNodeShiftOff);
  TbWork_SetMode(TB_MODE_DME);
}

// ---- axis keys, CLEAR WORK, CENTER -------------------------------------------------------------

void devAct_Pnu_X_Tb_DME_XYZ(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key || Press(event) != kPush) return;
  // Signed arithmetic makes a code below X negative, so the range test rejects it. The three axis
  // codes must be consecutive.
  const int axis = int(key->code) - TB_KEY_X;
  if (axis < 0 || axis > 2) return;
  PnlBufTb& t = PnlBuf_Tb();
  if (t.select_id == TB_ID_OFF || t.dme_ref >= kChannels) return;
  if (t.select_id == TB_ID_TGT_AXIS_LOC) return;
  if ((t.select_id == TB_ID_SRC_SKEW || t.select_id == TB_ID_SRC_ASP) && global_lit()) return;
  // Pressing the green axis darkens it; pressing another makes that one green and demotes the old
  // green to amber. From X green, Y gives X amber and Y green, and Y again leaves X amber alone.
  if (t.xyzCol[axis] == kTbColGreen) {
    TbLamp_Set(t.xyz[axis], t.xyzCol[axis], TB_LAMP_DARK);
  } else {
    for (int a = 0; a < 3; ++a)
      if (t.xyzCol[a] == kTbColGreen) {
        TbLamp_Set(t.xyz[a], t.xyzCol[a], TB_LAMP_AMBER);
        break;
      }
    TbLamp_Set(t.xyz[axis], t.xyzCol[axis], TB_LAMP_GREEN);
  }
  tenkey(0);
  devAct_PNU_X_Tb_sendDMETransStatusToMenu();
}

namespace {
// The press's variant: 1 plain push, 0 push with SHIFT or double click
// without it, -1 nothing.
int push_variant(const LG_EV_MESSAGE* event, int shift) {
  const int press = Press(event);
  if (press == kPush) return shift ? 0 : 1;
  if (press == kDoubleClick && !shift) return 0;
  return -1;
}
}  // namespace

void devAct_Pnu_X_Tb_DME_CLR_WORK(LG_EV_MESSAGE* event, int shift) {
  if (!event) return;
  const int variant = push_variant(event, shift);
  if (variant < 0) return;
  // A plain push clears with 8, SHIFT or a double click with all bits set. The value fills bytes 5
  // to 8 in the processor's own byte order.
  const uint32_t value = variant ? 8u : 0xFFFFFFFFu;
  each_host([&](int host, uint8_t map) {
    uint8_t clear[9] = {8, map, kCmdClearWork, 0, 0};
    memcpy(clear + 5, &value, sizeof value);
    Xpt_Send().sendDual(host, kPacketDme, clear, sizeof clear);
    // Reads follow the clear for the same host, so they ask for the values after it.
    for (uint8_t code : dmep_Pnu_X_tb_js_IdTbl) dme_read(host, map, 0, code);
  });
}

void devAct_Pnu_X_Tb_DME_CTR(LG_EV_MESSAGE* event, int shift) {
  if (!event) return;
  const int last = push_variant(event, shift);
  if (last < 0) return;
  const PnlBufTb& t = PnlBuf_Tb();
  const int id = t.select_id;
  // The range excludes OFF and TGT_AXIS_LOC, the first and last rows of the SOURCE/TARGET table.
  if (id < TB_ID_SRC_AXIS_LOC || id > TB_ID_ROT_XY) return;
  bool any = false;
  for (int a = 0; a < 3; ++a) any |= TbLamp_IsLit(t.xyzCol[a]);
  for (int a = 0; a < 3; ++a) {
    // With no axis lamp lit, all three axes are centred; otherwise only the lit ones.
    if (any && !TbLamp_IsLit(t.xyzCol[a])) continue;
    // The third axis of SRC_ASP is addressed under the SRC_SKEW group. With only that axis lit,
    // the packet carries SRC_SKEW and item 0x20, as the axis number sits in the high four bits.
    const uint8_t group = uint8_t(a == 2 && id == TB_ID_SRC_ASP ? TB_ID_SRC_SKEW : id);
    const uint8_t item = uint8_t(a << 4);
    each_host([&](int host, uint8_t map) {
      const uint8_t centre[6] = {5, map, kCmdCentre, group, item, uint8_t(last)};
      Xpt_Send().sendDual(host, kPacketDme, centre, sizeof centre);
      dme_read(host, map, group, item);
    });
  }
}
