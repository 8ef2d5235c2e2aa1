/*
 * Turns button events of the transition module into next-transition and key-priority commands for
 * six ME rows. A handler mostly gets its block from usable, converts the button code to an
 * element, checks it with IsKeyInhibit, then builds a 16-bit word or a rank byte and sends it. Two
 * arrays indexed by row are shared: the panel's own next-transition word and the count of held
 * element buttons, which decides whether a push starts a new set or joins the held one. The
 * handlers also switch the node tree between its ADD, SHIFT and priority states, and SHIFT is read
 * back to pick keys 1..4 or 5..8.
 */
#include "pnu_x_eff/trn_next.h"

#include <atomic>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/trn_int.h"
#include "pnu_x_eff/trn_kf.h"
#include "pnu_x_eff/trn_macro.h"
#include "pnu_x_eff/trn_module.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_system.h"

using namespace keyer;
using namespace trn;

namespace {
constexpr size_t kNextTransAll = 10029, kBkgdDoubleClick = 55667;  // items 0x9023 (two bytes), 0x908b
constexpr int kRows = 6, kHeldMax = 10;
constexpr uint8_t kCmdNext = 144, kCmdPri = 158, kSubPri = 3, kSubGroup = 12, kSubKeyTrans = 4;
constexpr int kBkgd = 11, kKey1 = 12, kKey8 = 19, kKeyPri = 20, kAll = 21, kShift = 26, kAdd = 27;
// The element bits of a next-transition word.
constexpr uint16_t kElementBits = 0xFC78;

// Bits outside kElementBits (0x0387) are carried over when a new set replaces the element bits.
std::atomic<uint16_t> trn_next_key_buf[kRows];
// Zero makes the next element push start a new set; above zero the push joins the row's word. The
// count stays within 0..kHeldMax.
std::atomic<uint8_t> trn_key_prior_push_flg[kRows];

bool row_ok(int row) { return row >= 0 && row < kRows; }
int block_row(const NODE_BODY* node) { return row_of(node_getLgBlockNum(node)); }

// After this the next element push starts a new set; a row outside 0..5 is ignored.
void held_zero(int row) {
  if (row_ok(row)) trn_key_prior_push_flg[row].store(0);
}

// Bytes A (bit 7 background, bit 6 key priority) and B (bit 7 key 1 ..
// bit 0 key 8) of a next-transition word, and back.
void word_bytes(uint16_t w, uint8_t* a, uint8_t* b) {
  *a = uint8_t(((w >> 15) & 1) << 7 | ((w >> 10) & 1) << 6);
  *b = uint8_t(((w >> 11) & 0xF) << 4 | ((w >> 3) & 0xF));
}
// Inverse of word_bytes for the element bits: A 0x80 with B 0x88 gives 0xC040, which is
// background, key 1 and key 5.
uint16_t bytes_word(uint8_t a, uint8_t b) {
  return uint16_t(((a >> 7) & 1) << 15 | ((a >> 6) & 1) << 10 | ((b >> 4) & 0xF) << 11 | (b & 0xF) << 3);
}
// The switcher's next transition of the half (item 0x90 {A, B, 0}).
uint16_t status_word(const LgBlockConvData* c) {
  uint8_t tail[2] = {0, 0};
  // Unless both tail bytes were read the word is 0, so an ADD push then builds on an empty set.
  if (MeItemTail(c->me, 0x90, unsigned(half_of(c)), 2, tail) != 2) return 0;
  return bytes_word(uint8_t(NextTransByte(c->me, half_of(c))), tail[0]);
}

// Records and runs the next-transition command of word `w`; true when it ran.
bool send_next(const NODE_BODY* node, const LgBlockConvData* c, const LG_EV_MESSAGE* event, uint16_t w) {
  uint8_t a = 0, b = 0;
  word_bytes(w, &a, &b);
  // The result matters to the callers: they store the new word in the row's buffer after a true,
  // so a command that did not run leaves the buffer as it was.
  return run_generated(c->me, node_getLgBlockNum(node), event, Command{c->effMeBoth, kCmdNext, 0, c->halfKind, a, b, 0});
}

// The handlers' common start: kind 0, the code reduced to its low byte,
// a block with an ME that is not delegation-inhibited.
const LgBlockConvData* usable(const NODE_BODY* node, LgEvConvKey_t* key) {
  if (!key || key->kind != 0) return nullptr;
  // The caller's key is changed in place, even when the block is then refused.
  key->code &= 0xFF;
  const LgBlockConvData* c = conv_of(node);
  return c && !inhibited(c) ? c : nullptr;
}

// Priority bytes P1, P2 (item 0x9e/3) and the group (0x9e/12) of element
// 0 current / 1 next.
void priority(int me, int element, uint8_t p[2], uint8_t* group) {
  // Cleared first, so a byte the read does not fill is 0.
  p[0] = p[1] = 0;
  KeyStatePair(me, 0x9E, kSubPri, element, p);
  *group = uint8_t(KeyState(me, 0x9E, kSubGroup, element));
}
// Sends two commands, the rank bytes and then the group number; both carry the same element,
// current or next.
void send_priority(int me, int element, const uint8_t p[2], uint8_t group) {
  const uint8_t pri[9] = {uint8_t(me), kCmdPri, kSubPri, 1, uint8_t(element), p[0], p[1], 0, 0};
  SendMe(me, pri, 9);
  const uint8_t grp[6] = {uint8_t(me), kCmdPri, kSubGroup, 1, uint8_t(element), group};
  SendMe(me, grp, 6);
}

// Just the yes or no counts here; the three values filled in are dropped. An empty link means no
// split.
bool key_split(int me) {
  const auto check = Eff_Links().pnu_x_sprit_check;
  int mode = 0, split = 0, position = 0;
  return check && check(me, &mode, &split, &position);
}
}  // namespace

int pnlmain_conv_detail_trans_type_id(int block, int code) {
  // Code 23 becomes 13 (key 2) with SHIFT off and 17 (key 6) with it on. A block without node
  // status counts as SHIFT off.
  if (code < 22 || code > 25) return code;
  bool off = true;
  if (block >= 0 && block < LG_BLOCK_MAX && LgBlock_Info[block].nodeStatus)
    off = node_querrySelectByAbsPath(LgBlock_Info[block].nodeStatus, block, "@PNU_X_ME_TRANS@SHIFT@SHIFT_ON") != 1;
  return code - 22 + (off ? kKey1 : kKey1 + 4);
}

uint16_t set_trn_next_key_buf(int element, uint16_t word) {
  if (element == kBkgd) return uint16_t(word | 0x8000);
  if (element == kKeyPri) return uint16_t(word | 0x0400);
  // Key 3 is element 14, so 0x4000 >> 2 gives 0x1000; in the next line key 8 is element 19 and
  // gives 0x0008.
  if (element >= kKey1 && element < kKey1 + 4) return uint16_t(word | (0x4000 >> (element - kKey1)));
  if (element >= kKey1 + 4 && element <= kKey8) return uint16_t(word | (0x0040 >> (element - kKey1 - 4)));
  return word;
}

bool IsKeyInhibit(int command_me, int element) {
  // True means allowed, despite the name: callers return on false. Background and key priority
  // pass without a query.
  if (element < kKey1 || element > kKey8) return true;
  return Inhibit_MeOpe_Key(0, command_me, element - kKey1) == 1;
}

// Moves the pressed key to rank 0 and pushes down the keys that were ahead of it. Group 0x1B holds
// ranks 0, 1, 2, 3; pressing position 2 gives 1, 2, 0, 3, which is 0x63.
uint8_t pnu_x_pri_rank_rule(uint8_t group, int pos) {
  if (pos < 0 || pos > 3) return group;
  auto rank = [&](int q) { return (group >> (6 - 2 * q)) & 3; };
  const int r = rank(pos);
  int ranks[4];
  // Ranks behind the pressed key stay. A rank below r is at most 2, so adding one cannot wrap.
  for (int q = 0; q < 4; ++q) ranks[q] = q == pos ? 0 : (rank(q) < r ? (rank(q) + 1) & 3 : rank(q));
  bool shared_top = false, others_equal = true;
  int first_other = -1;
  for (int q = 0; q < 4; ++q) {
    if (q == pos) continue;
    shared_top |= ranks[q] == 0;
    if (first_other < 0)
      first_other = ranks[q];
    else
      others_equal &= ranks[q] == first_other;
  }
  // Such ranks give no usable order, so the others are renumbered 1, 2, 3 in key order: group 0x00
  // with position 1 gives 1, 0, 2, 3, or 0x4B. A partial tie such as 1, 1, 2 is kept.
  if (shared_top || others_equal) {
    int next = 1;
    for (int q = 0; q < 4; ++q) ranks[q] = q == pos ? 0 : next++;
  }
  uint8_t out = 0;
  for (int q = 0; q < 4; ++q) out = uint8_t(out | ranks[q] << (6 - 2 * q));
  return out;
}

void prior_set_off_add_to_on(NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (Press(event) != kPush) return;
  // Releases during ADD do not lower the count, so a button held across this push would otherwise
  // leave it above zero.
  held_zero(block_row(node));
  node_setByRelPath(node, "..@ADD_ON");
}

void prior_set_off_add_to_off(NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (Press(event) == kRelease) node_setByRelPath(node, "..@ADD_OFF");
}

void devAct_pnu_x_pri_off_add(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int add) {
  if (!key || key->kind != 0) return;
  key->code &= 0xFF;
  // Handled before the block checks, so ADD switches its state on an inhibited ME too.
  if (key->code == kAdd) {
    if (add)
      prior_set_off_add_to_off(node, event);
    else
      prior_set_off_add_to_on(node, event);
    return;
  }
  const LgBlockConvData* c = usable(node, key);
  const int row = block_row(node);
  if (!c || !row_ok(row)) return;
  const int element = pnlmain_conv_detail_trans_type_id(node_getLgBlockNum(node), key->code);
  if (element < kBkgd || element > kKeyPri || !IsKeyInhibit(command_me(c), element)) return;
  const int press = Press(event);
  if (press == kDoubleClick) {
    devAct_pnu_x_tr_gui_menu_disp(node, event, key);
    return;
  }
  std::atomic<uint8_t>& held = trn_key_prior_push_flg[row];
  // Pairs with the raise on push below. The test for zero keeps a release whose push was not
  // counted from wrapping the byte.
  if (press == kRelease && !add) {
    if (held.load() > 0) held.store(uint8_t(held.load() - 1));
    return;
  }
  if (press != kPush) return;
  uint16_t w = trn_next_key_buf[row].load();
  // ADD builds on the switcher's present set: status 0x8000 plus key 1 gives 0xC000. Without ADD,
  // key 1 alone gives 0x4000, and key 2 pushed while key 1 is held gives 0x6000.
  if (add) {
    w = uint16_t((w & ~kElementBits) | (status_word(c) & kElementBits));
  } else if (held.load() == 0) {
    w = uint16_t(w & ~kElementBits);
    // Reached when a key starts a new set, not when it joins one; the key index passed is 0..7.
    if (element >= kKey1 && element <= kKey8 && Xpt_Links().PNU_X_keyer_auto_link)
      Xpt_Links().PNU_X_keyer_auto_link(c->me, element - kKey1);
  }
  w = set_trn_next_key_buf(element, w);
  // Counted before the send, so the button's release balances it even if the command does not run.
  if (!add && held.load() < kHeldMax) held.store(uint8_t(held.load() + 1));
  if (send_next(node, c, event, w)) trn_next_key_buf[row].store(w);
}

void devAct_pnu_x_tr_all(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const LgBlockConvData* c = usable(node, key);
  const int row = block_row(node);
  if (!c || !row_ok(row) || key->code != kAll || Press(event) != kPush) return;
  const unsigned s = unsigned(eng_item(kNextTransAll)) | unsigned(eng_item(kNextTransAll + 1)) << 8;
  uint16_t set = 0;
  // The item's bit order is the reverse of the word's: item bit 0 lands in bit 15, so 0x0003
  // becomes 0xC000, background and key 1.
  for (int i = 0; i < 16; ++i) set = uint16_t(set | ((s >> i) & 1) << (15 - i));
  set &= kElementBits;
  // Count and buffer change after a successful run; the zeroed count makes the next element push
  // replace this set.
  if (!send_next(node, c, event, set)) return;
  held_zero(row);
  trn_next_key_buf[row].store(uint16_t((trn_next_key_buf[row].load() & ~kElementBits) | set));
}

void devAct_pnu_x_tr_pri_set(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!key || key->kind != 0) return;
  key->code &= 0xFF;
  const int press = Press(event);
  const LgBlockConvData* c = conv_of(node);
  const EffLinks& l = Eff_Links();
  if (c) {
    const int attach = l.MacroAttachFaderEnableMode ? l.MacroAttachFaderEnableMode(command_me(c)) : 0;
    const bool action_only = l.MacroActionStsOnly && l.MacroActionStsOnly() == 1;
    // In these two attach modes the button attaches the fader instead. The return covers release
    // and double click as well, so the priority state of the tree is left alone.
    if (!action_only && (attach == 2 || attach == 4)) {
      if (press == kPush && !inhibited(c) && c->me != Pnlmain_GetKfFaderMe())
        MacroAttachMeFader(int(c->block), c->effMeBoth, row_of(node_getLgBlockNum(node)), half_of(c));
      return;
    }
  }
  const int row = block_row(node);
  if (press == kPush) {
    node_setByRelPath(node, "PRI_SET_ON");
    held_zero(row);
  } else if (press == kRelease) {
    // Release resets KEY_PRI_OFF on the way out and ADD_OFF on the way in, so neither submode is
    // carried over.
    node_setByRelPath(node, "PRI_SET_ON@KEY_PRI_OFF");
    node_setByRelPath(node, "PRI_SET_OFF");
    node_setByRelPath(node, "PRI_SET_OFF@ADD_OFF");
    held_zero(row);
  } else if (press == kDoubleClick) {
    devAct_pnu_x_tr_gui_menu_disp(node, event, key);
  }
}

// Acts on push and ignores release, so SHIFT stays on until another push reaches the off handler.
void devAct_pnu_x_tr_shift_on(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (key && key->kind == 0 && (key->code & 0xFF) == kShift && Press(event) == kPush)
    node_setByRelPath(node, "..@SHIFT_ON");
}

void devAct_pnu_x_tr_shift_off(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (key && key->kind == 0 && (key->code & 0xFF) == kShift && Press(event) == kPush)
    node_setByRelPath(node, "..@SHIFT_OFF");
}

namespace {
// KEY PRIOR in the priority set mode: push toggles to `other`, double
// click shows its page.
void key_prior_mode(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, const char* other) {
  const int press = Press(event);
  if (press == kPush) node_setByRelPath(node, other);
  if (press == kDoubleClick) devAct_pnu_x_tr_gui_menu_disp(node, event, key);
}
}  // namespace

void devAct_pnu_x_pri_on_keypri_off(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!key || key->kind != 0) return;
  key->code &= 0xFF;
  if (key->code == kKeyPri) return key_prior_mode(node, event, key, "..@KEY_PRI_ON");
  // With KEY PRIOR off the keys edit the current priority (element 0); the KEY_PRI_ON handler
  // passes 1 for the next one.
  devAct_pnu_x_pri_key_set(node, event, key, 0);
}

void devAct_pnu_x_pri_on_keypri_on(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!key || key->kind != 0) return;
  key->code &= 0xFF;
  if (key->code == kKeyPri) return key_prior_mode(node, event, key, "..@KEY_PRI_OFF");
  if (key->code != kBkgd) return devAct_pnu_x_pri_key_set(node, event, key, 1);
  // BKGD: the next priority takes the current one.
  const LgBlockConvData* c = usable(node, key);
  if (!c || Press(event) != kPush) return;
  uint8_t p[2], group = 0;
  // Both rank bytes and the group are copied as read, without the rank rule.
  priority(c->me, 0, p, &group);
  send_priority(c->me, 1, p, group);
}

void devAct_pnu_x_pri_key_set(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int element) {
  const LgBlockConvData* c = usable(node, key);
  if (!c || (element != 0 && element != 1)) return;
  const int code = pnlmain_conv_detail_trans_type_id(node_getLgBlockNum(node), key->code);
  if (!IsKeyInhibit(command_me(c), code)) return;
  const int press = Press(event);
  if (press == kDoubleClick) {
    devAct_pnu_x_tr_gui_menu_disp(node, event, key);
    return;
  }
  // Background arrives here too from the KEY_PRI_OFF state. It passes IsKeyInhibit but has no
  // rank, so its push ends here.
  if (press != kPush || code < kKey1 || code > kKey8) return;
  // Key 6 is code 17: k is 5, so it is position 1 of group 1.
  const int k = code - kKey1, group = k / 4;
  // The second group cannot be ranked while the ME is split or the panel format is 4K.
  if (group == 1 && (key_split(c->me) || PanelFormatIs4K())) return;
  uint8_t p[2], g = 0;
  priority(c->me, element, p, &g);
  p[group] = pnu_x_pri_rank_rule(p[group], k % 4);
  // The other group's rank byte goes back as read, while the group number sent is the pressed
  // key's own.
  send_priority(c->me, element, p, uint8_t(group));
}

void devAct_pnu_x_tr_BkdgDoubleClick(NODE_BODY* node, LG_EV_MESSAGE*, LgEvConvKey_t*) {
  const LgBlockConvData* c = conv_of(node);
  const int row = block_row(node);
  if (!c || inhibited(c) || !row_ok(row) || eng_item(kBkgdDoubleClick) != 1) return;
  uint16_t w = trn_next_key_buf[row].load();
  bool added = false;
  for (int k = 0; k < 8; ++k) {
    // A key joins when its operation is enabled and its key transition state is 1.
    if (Inhibit_MeOpe_Key(0, command_me(c), k) != 1 || KeyState(c->me, 0x9E, kSubKeyTrans, k) != 1) continue;
    const uint16_t with = set_trn_next_key_buf(kKey1 + k, w);
    // Detects a bit that was not yet in the word; with no new bit, nothing is sent.
    added |= with != w;
    w = with;
  }
  trn_next_key_buf[row].store(w);
  if (!added) return;
  uint8_t a = 0, b = 0;
  word_bytes(w, &a, &b);
  const uint8_t cmd[7] = {c->me, kCmdNext, 0, c->halfKind, a, b, 0};
  SendMe(c->me, cmd, 7);
}

// While raised, an element push on this row joins the set instead of replacing it. A false result
// must not be followed by TrnNext_HeldLower, or another button's count is taken away.
bool TrnNext_HeldRaise(int row) {
  if (!row_ok(row) || trn_key_prior_push_flg[row].load() >= kHeldMax) return false;
  trn_key_prior_push_flg[row].store(uint8_t(trn_key_prior_push_flg[row].load() + 1));
  return true;
}
void TrnNext_HeldLower(int row) {
  if (row_ok(row) && trn_key_prior_push_flg[row].load() > 0)
    trn_key_prior_push_flg[row].store(uint8_t(trn_key_prior_push_flg[row].load() - 1));
}
int TrnNext_KeyBuf(int row) { return row_ok(row) ? trn_next_key_buf[row].load() : -1; }
int TrnNext_Held(int row) { return row_ok(row) ? trn_key_prior_push_flg[row].load() : -1; }
void TrnNext_ResetForTest() {
  for (int r = 0; r < kRows; ++r) trn_next_key_buf[r].store(0), trn_key_prior_push_flg[r].store(0);
}
