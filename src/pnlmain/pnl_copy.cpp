/*
 * Turns button events into setup commands that copy between MEs or keys or clear modifications,
 * plus one that carries per-ME flags. The two copy handlers share a single selection: a first
 * press stores the source and a mode, and a later push on a destination sends the command, so an
 * ME copy and a key copy cannot be pending together. Modify-clear keeps its own pending value per
 * key module and needs an ME and a key held one after the other. The send functions check their
 * ranges, translate ME indexes to region codes and pass the parameters to one common packet
 * builder.
 */
#include "pnlmain/pnl_copy.h"

#include <cstring>

#include "lgblock/lgblock.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"

namespace {

constexpr int kPidSetup = 10;
constexpr uint8_t kEffAddr = 0xA1;
constexpr uint8_t kCmdCopy = 0x83, kCmdModify = 0x84;
constexpr uint8_t kSubWipe = 26, kKeySub = 18;

enum SelMode { kIdle = 0, kSnapshot = 1, kWipe = 2, kDmeWipe = 3, kKeyCopy = 4 };

// The copy selection, shared by the ME copy and the key copy.
int sel_mode_type = kIdle;
int sel_dele_fl = 255;  // source ME
int sel_key_fl = 255;   // source key
int sel_wkLgBlockNum = LG_BLOCK_NONE;
// Pending modify-clear selection per key module: 0x10..0x60 ME, 1..8 key.
uint8_t mo_sel_key_info[4];

// A null event gives -1, which the handlers match to no press type.
int press_of(const LG_EV_MESSAGE* e) { return e ? MenuMsg_GetI32(e->value) : -1; }
bool push_or_hold(int press) { return press == LG_PRESS_PUSH || press == LG_PRESS_HOLD; }
bool me_ok(int me) { return me >= 0 && me <= 5; }
bool key_ok(int key) { return key >= 0 && key <= 7; }
// Matches every third block from 101 to 116: 101, 104, 107, 110, 113 and 116.
bool is_flex(int b) { return b >= 101 && b <= 116 && (b - 101) % 3 == 0; }
bool is_key_control(int b) { return b >= 117 && b <= 120; }
bool is_key_fader(int b) { return b >= 168 && b <= 171; }

// The mapped block of a node's block, or 173 when the node has none.
int mapped_block(const NODE_BODY* node) {
  const int b = node_getLgBlockNum(node);
  if (b >= LG_BLOCK_MAX) return LG_BLOCK_NONE;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(b);
  return c ? static_cast<int>(c->block) : LG_BLOCK_NONE;
}

// {count, 0xA1, command, params}: sends the setup command to switcher 1.
void send_setup(uint8_t command, const uint8_t* params, int n) {
  // The count covers address, command and parameters but not itself, so 3 parameters give a count
  // of 5 and a message of 8 bytes. The buffer leaves room for at most 12 parameters; the longest
  // list built here has 9.
  uint8_t data[16];
  MenuMsg_SetU16(data, static_cast<uint16_t>(n + 2));
  data[2] = kEffAddr;
  data[3] = command;
  memcpy(data + 4, params, static_cast<size_t>(n));
  pnlMain_sendMessPID_Dual(1, kPidSetup, data, n + 4);
}

void to_idle() {
  sel_mode_type = kIdle;
  sel_dele_fl = 255;
  sel_key_fl = 255;
  sel_wkLgBlockNum = LG_BLOCK_NONE;
}

void snapshot_copy(int src, int dst) {
  // Also drops a push on the source ME itself, without a beep.
  if (!me_ok(src) || !me_ok(dst) || src == dst) return;
  const uint8_t p[3] = {0, static_cast<uint8_t>(pnl_copy_IndexToRegion(src)),
                        static_cast<uint8_t>(pnl_copy_IndexToRegion(dst))};
  send_setup(kCmdCopy, p, sizeof p);
  Beeper_beep(1);
}

// Key code of the button that starts each copy state.
int key_of_state(int mode) {
  switch (mode) {
    case kSnapshot: return kPnlCopyKeySnapshot;
    case kWipe: return kPnlCopyKeyWipeSnapshot;
    case kDmeWipe: return kPnlCopyKeyDmeWipeSnapshot;
    default: return -1;
  }
}

}  // namespace

int pnl_copy_IndexToRegion(int me) {
  static const uint8_t kRegion[6] = {1, 2, 3, 4, 5, 19};
  return me_ok(me) ? kRegion[me] : 0;
}

void pnl_copy_sub_send(int type, int src_me, int src_key, int dst_me, int dst_key) {
  if (type < 1 || type > 8 || !me_ok(src_me) || !me_ok(dst_me) || !key_ok(src_key) || !key_ok(dst_key)) return;
  if (src_me == dst_me && src_key == dst_key) return;
  uint8_t op, src_sub, dst_sub;
  // The op byte and the sub codes depend on the type. Copying ME 0 key 0 to ME 5 key 7 with type 2
  // gives {2, 1, 18, 19, 25}.
  if (type == 2) {
    op = 2;
    src_sub = static_cast<uint8_t>(src_key + kKeySub);
    dst_sub = static_cast<uint8_t>(dst_key + kKeySub);
  } else if ((type == 3 || type == 4) && src_key == 0 && dst_key == 0) {
    op = type == 3 ? 4 : 6;
    src_sub = dst_sub = kSubWipe;
  } else {
    // Types 1 and 5 to 8 pass the range check but send nothing, as does a wipe copy with a nonzero
    // key.
    return;
  }
  const uint8_t p[5] = {op, static_cast<uint8_t>(pnl_copy_IndexToRegion(src_me)), src_sub,
                        static_cast<uint8_t>(pnl_copy_IndexToRegion(dst_me)), dst_sub};
  send_setup(kCmdCopy, p, sizeof p);
  Beeper_beep(1);
}

void pnl_Modify_Clear_send(int region_index, int key) {
  if (!me_ok(region_index) || !key_ok(key)) return;
  const uint8_t p[3] = {3, static_cast<uint8_t>(pnl_copy_IndexToRegion(region_index)),
                        static_cast<uint8_t>(key + kKeySub)};
  send_setup(kCmdModify, p, sizeof p);
  Beeper_beep(1);
}

void pnl_default_me_send(const uint8_t flags[6]) {
  if (!flags) return;
  uint8_t any = 0;
  for (int i = 0; i < 6; ++i) any |= flags[i] & 1;
  if (!any) return;
  uint8_t p[9] = {0x20};
  // Only bit 0 of each flag counts. MEs 0 to 3 fill bits 7 to 4 of the last byte, MEs 4 and 5 bits
  // 7 and 6 of the one before; flags for ME 0 and ME 5 alone give 0x40, 0x80.
  p[7] = static_cast<uint8_t>(((flags[4] & 1) << 7) | ((flags[5] & 1) << 6));
  p[8] = static_cast<uint8_t>(((flags[0] & 1) << 7) | ((flags[1] & 1) << 6) | ((flags[2] & 1) << 5) |
                              ((flags[3] & 1) << 4));
  send_setup(kCmdModify, p, sizeof p);
}

int pnu_x_pnl_me_copy_ctl(NODE_BODY* node, const LG_EV_MESSAGE* event, int key_code, int me) {
  const int block = mapped_block(node);
  if (!event || PnlL_inh2dis(me) == 1 || block >= LG_BLOCK_MAX) return 0;
  const int press = press_of(event);
  if (sel_mode_type == kIdle) {
    if (!push_or_hold(press)) return 0;
    if (is_flex(block)) {
      if (key_code == kPnlCopyKeySnapshot)
        sel_mode_type = kSnapshot;
      else if (key_code == kPnlCopyKeyWipeSnapshot)
        sel_mode_type = kWipe;
      else if (key_code == kPnlCopyKeyDmeWipeSnapshot)
        sel_mode_type = kDmeWipe;
      else
        return 0;
      sel_wkLgBlockNum = block;
    }
    sel_dele_fl = me;
    PnlL_call(PnlMain_Links().pnu_x_devAct_MeXpt_SplitReleaseAll, block);
    return 0;
  }
  // While a copy is selected, only the button kind that started it is heard; a key copy in
  // progress blocks ME copies altogether.
  if (sel_mode_type == kKeyCopy || key_code != key_of_state(sel_mode_type)) return 0;
  if (press == LG_PRESS_RELEASE) {
    // Letting go of the source ends the selection; releasing a destination leaves it standing, so
    // one held source can be copied to several MEs.
    if (me == sel_dele_fl) to_idle();
    return 0;
  }
  // Unlike the start, a hold does not count here, so a source button that goes from push to hold
  // triggers nothing.
  if (press != LG_PRESS_PUSH) return 0;
  switch (sel_mode_type) {
    case kSnapshot: snapshot_copy(sel_dele_fl, me); break;
    case kWipe: pnl_copy_sub_send(3, sel_dele_fl, 0, me, 0); break;
    case kDmeWipe:
      pnl_copy_sub_send(4, sel_dele_fl, 0, me, 0);
      // This mode ends after one destination push, even when the send function rejected the pair.
      to_idle();
      break;
    default: break;
  }
  return 0;
}

int pnu_x_pnl_key_copy_ctl(NODE_BODY* node, const LG_EV_MESSAGE* event, int me, int key) {
  const int block = mapped_block(node);
  if (!event || PnlL_inh2dis(me) == 1 || block >= LG_BLOCK_MAX) return 0;
  const int press = press_of(event);
  if (sel_mode_type == kIdle) {
    if (push_or_hold(press) && is_key_control(block)) {
      sel_mode_type = kKeyCopy;
      sel_wkLgBlockNum = block;
      sel_dele_fl = me;
      sel_key_fl = key;
    }
    return 0;
  }
  if (sel_mode_type != kKeyCopy) return 0;
  // The source is picked on a key control block, but the destination is pushed on a flex or key
  // fader block.
  if (press == LG_PRESS_PUSH && (is_flex(block) || is_key_fader(block))) {
    pnl_copy_sub_send(2, sel_dele_fl, sel_key_fl, me, key);
    to_idle();
  } else if (press == LG_PRESS_RELEASE && block == sel_wkLgBlockNum && key == sel_key_fl) {
    to_idle();
  }
  return 0;
}

void PNU_X_pnl_Modify_Clear_ctl(NODE_BODY* node, const LG_EV_MESSAGE* event, int code) {
  const int module = Lgblock_ConvKeyControlToModuleNo(mapped_block(node));
  if (!event || module < 0 || module > 3) return;
  uint8_t& pending = mo_sel_key_info[module];
  uint8_t sel;
  // ME codes 0 to 5 become 0x10 to 0x60 and key codes 16 to 23 become 1 to 8, so zero stays free
  // for "nothing pending" and the value alone tells an ME from a key.
  if (code >= 0 && code <= 5)
    sel = static_cast<uint8_t>(0x10 * (code + 1));
  else if (code >= 16 && code <= 23)
    sel = static_cast<uint8_t>(code - 16 + 1);
  else {
    // Any other code cancels the module's pending half, whatever the press type.
    pending = 0;
    return;
  }
  const int press = press_of(event);
  if (press == LG_PRESS_RELEASE) {
    if (pending == sel) pending = 0;
    return;
  }
  // A repeated hold of the same button must not count as the second half.
  if (press != LG_PRESS_HOLD || pending == sel) return;
  if (pending == 0) {
    pending = sel;
    return;
  }
  const bool pending_me = pending >= 0x10, sel_me = sel >= 0x10;
  // The first selection stays pending, so a matching half can still complete it.
  if (pending_me == sel_me) return;  // two MEs or two keys
  const uint8_t me_sel = pending_me ? pending : sel, key_sel = pending_me ? sel : pending;
  // Undoes the encoding: 0x30 and 3 give ME index 2 and key 2, whichever was held first.
  pnl_Modify_Clear_send(me_sel / 0x10 - 1, key_sel - 1);
  pending = 0;
}

int pnl_copy_GetMode() { return sel_mode_type; }
int pnl_copy_GetModifySelection(int module) { return (module >= 0 && module < 4) ? mo_sel_key_info[module] : 0; }
void pnl_copy_ResetForTest() {
  to_idle();
  memset(mo_sel_key_info, 0, sizeof mo_sel_key_info);
}
