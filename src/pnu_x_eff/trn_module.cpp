/*
 * Acts on the buttons of an ME transition block. devAct_pnu_x_trans_module1 serves the functions
 * of kind 0 and devAct_pnu_x_trans_module3 the keys of kind 1; both look up the block's conversion
 * data, stop on an inhibited ME and branch on the code. The handlers read the current ME items,
 * work out the new value and send the command directly or through run_macro and run_generated,
 * which pass it through the macro links first. Double clicks open a menu page. The state held here
 * is one pattern-limit set flag per command ME; the split-fader switch and the held-button count
 * are reached through calls.
 */
#include "pnu_x_eff/trn_module.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/overrep.h"
#include "lgblock/lgblock.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/trn_int.h"
#include "pnu_x_eff/trn_kf.h"
#include "pnu_x_eff/trn_macro.h"
#include "pnu_x_eff/trn_next.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "setup/setup_access.h"
#include "setup/setup_system.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_item_util.h"
#include "slots/cmd_ctrl_slots.h"

using namespace keyer;
using namespace trn;

namespace {
constexpr uint8_t kCmdNext = 144, kCmdType = 145, kCmdPvw = 147, kCmdPtnLim = 149, kCmdFunc = 150, kCmdTake = 153;
// The first three items carry the same numbers as the commands above that change them: 0x93 is
// 147, 0x95 is 149, 0x96 is 150.
constexpr uint8_t kItemPvw = 0x93, kItemPtnLim = 0x95, kItemFunc = 0x96, kItemRate = 0x98;
}  // namespace

namespace trn {
// Missing setup data reads as 0, so tests for 1 see the item as off.
int eng_item(size_t at) {
  const uint8_t* e = pnlstup_util::eng();
  return e ? e[at] : 0;
}

// Null for a node without a valid block and for a block whose ME is above 5. Later code relies on
// this bound: me + 6 stays within 0..11, the range of the command-ME tables.
const LgBlockConvData* conv_of(const NODE_BODY* node) {
  const int b = node_getLgBlockNum(node);
  if (b < 0 || b >= LG_BLOCK_MAX) return nullptr;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(b);
  return c && c->me <= 5 ? c : nullptr;
}
bool inhibited(const LgBlockConvData* c) { return PNU_X_P_dele_inh2dis_ck(c->me) == 1; }
int half_of(const LgBlockConvData* c) { return c->subFlag ? 1 : 0; }
// The main halves are 0..5 and the sub halves 6..11: the sub half of ME 2 is 8.
int command_me(const LgBlockConvData* c) { return c->me + 6 * half_of(c); }

// A failed read gives 0, which callers cannot tell from a stored 0.
int item_byte(int me, uint8_t command, unsigned index) {
  uint8_t v = 0;
  return MeItemTail(me, command, index, 1, &v) ? v : 0;
}
void item_pair(int me, uint8_t command, unsigned index, uint8_t out[2]) {
  if (!MeItemTail(me, command, index, 2, out)) out[0] = out[1] = 0;
}

void run_macro(int me, const LG_EV_MESSAGE* event, const LgEvConvKey_t* key, int value, const Command& cmd,
               Runner runner) {
  MacroGenRecord rec{};
  // The record is built even when no runner is linked, and building it also updates the last rate
  // behind Pnlmain_Getlong2byte.
  pnu_x_mac_sp_cmd_trn(event, &rec, value, cmd.b, key);
  const auto run = Eff_Links().mac_sp_cmd;
  const auto send = Xpt_Links().mac_sp_send_cmd_common;
  if (runner == Runner::kMacSpCmd && run) {
    run(&rec);
    return;
  }
  if (runner == Runner::kSendCommon && send) {
    send(1, &rec);
    return;
  }
  // Reached when the chosen runner has no link, so the button still works without macros. The
  // first two bytes are the byte count of the wire form, which SendMe does not take.
  SendMe(me, cmd.b + 2, cmd.n);
}

bool run_generated(int me, int block, const LG_EV_MESSAGE* event, const Command& cmd) {
  const XptLinks& x = Xpt_Links();
  if (!x.mac_sp_generator_cmd_common || !x.mac_sp_send_cmd_common) {
    SendMe(me, cmd.b + 2, cmd.n);
    return true;
  }
  MacroGenRecord rec{};
  // The record is sent only if the generator accepts the event; a refusal gives false and nothing
  // goes out.
  return x.mac_sp_generator_cmd_common(block, event, &rec, cmd.b) && x.mac_sp_send_cmd_common(1, &rec);
}

// True if either half of the ME lets the key through, the sub half being me + 6.
bool key_enabled(int me, int key) { return Inhibit_MeOpe_Key(0, me, key) != 0 || Inhibit_MeOpe_Key(0, me + 6, key) != 0; }

void key_auto(int me, uint8_t ea, uint8_t key_code, int key_id, const LG_EV_MESSAGE* event,
              const LgEvConvKey_t* key, const uint8_t* take, int count) {
  // A nonzero function item selects the function command with its rate. With 0 a take goes out
  // instead, and only if the setup item allows it.
  if (item_byte(me, kItemFunc, key_code) != 0) {
    // Side 1 applies only when the keys transition independently and the key id is not 0. Key code
    // 33 then reads its rate from index 33 * 3 + 1 = 100, otherwise from 99.
    const int side = SysTransItem(me, 4) == 1 && key_id != 0 ? 1 : 0;
    uint8_t rate[2] = {0, 0};
    item_pair(me, kItemRate, unsigned(key_code * 3 + side), rate);
    run_macro(me, event, key, key_id, Command{ea, kCmdFunc, 0, 1, key_code, rate[0], rate[1]});
    return;
  }
  if (eng_item(kAtTake) == 1) SendMeNow(me, take, count);
}

// Several block ranges share the rows 0..5: blocks 106, 131, 146 and 152 all give row 2. flex_me
// adds 6 where the second set must be told apart, and -1 marks a block without a row.
int row_of(int block) {
  if (block >= 100 && block <= 115 && (block - 100) % 3 == 0) return (block - 100) / 3;
  if (block >= 125 && block <= 140 && (block - 125) % 3 == 0) return (block - 125) / 3;
  if (block >= 144 && block <= 149) return block - 144;
  if (block >= 150 && block <= 155) return block - 150;
  return -1;
}
}  // namespace trn

namespace {
constexpr size_t kTransPvwMode = 9699, kFlexAutoSel = 10033;  // items 0x9008, 0x9026
constexpr int kLines = 16, kCommandMes = 12;
constexpr uint8_t kNoSplit = 255;

std::atomic<uint8_t> ptn_limit_set[kCommandMes];
OverCounter g_over_ptn;

void tr_auto(const LgBlockConvData* c, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int code) {
  if (Press(event) != kPush) return;
  const int half = half_of(c);
  if (item_byte(c->me, kItemFunc, unsigned(half) * 64) != 0) {
    uint8_t rate[2] = {0, 0};
    // Only code 42 loads the stored rate; code 43 leaves 0, 0 in the same command. The factor 192
    // is three times the 64 elements that separate the halves in the function item.
    if (code == 42) item_pair(c->me, kItemRate, unsigned(half) * 192, rate);
    run_macro(c->me, event, key, 0, Command{c->effMeBoth, kCmdFunc, 0, c->halfKind, 0, rate[0], rate[1]});
    return;
  }
  if (eng_item(kAtTake) != 1) return;
  const Command take{c->me, kCmdTake, 0, c->halfKind};
  if (event && event->number == 43)
    run_macro(c->me, event, key, 0, take);
  else
    SendMeNow(c->me, take.b + 2, take.n);
}

void devAct_tr_pvw(const LgBlockConvData* c, const LG_EV_MESSAGE* event) {
  const auto prg2 = CmdCtrlSlots_Get().prg2modeCheck;
  if (prg2 && prg2(c->me) == 1) return;
  const int press = Press(event);
  int value = -1;
  // With both settings on, preview follows the button: 1 on push, 0 on release. Otherwise each
  // push inverts the stored state and the release does nothing.
  if (SysTransItem(c->me, 8) == 1 && eng_item(kTransPvwMode) == 1) {
    if (press == kPush) value = 1;
    if (press == kRelease) value = 0;
  } else if (press == kPush) {
    value = item_byte(c->me, kItemPvw, 0) == 1 ? 0 : 1;
  }
  if (value < 0) return;
  const uint8_t cmd[5] = {c->me, kCmdPvw, 0, 1, uint8_t(value)};
  SendMe(c->me, cmd, 5);
}

void devAct_tr_ptn_lim(const NODE_BODY* node, const LgBlockConvData* c, const LG_EV_MESSAGE* event) {
  if (Press(event) != kPush) return;
  const int state = item_byte(c->me, kItemPtnLim, unsigned(half_of(c)));
  // State 2 is answered with a direct command of value 1 to the ME itself. The other states toggle
  // through the macro generator: 1 becomes 0, anything else 1.
  if (state == 2) {
    const uint8_t cmd[5] = {c->me, kCmdPtnLim, 0, c->halfKind, 1};
    SendMe(c->me, cmd, 5);
    return;
  }
  run_generated(c->me, node_getLgBlockNum(node), event,
                Command{c->effMeBoth, kCmdPtnLim, 0, c->halfKind, uint8_t(state == 1 ? 0 : 1)});
}

// Menu pages: "Page#" + ME code of the command ME + page code + ".0".
enum Page : int {
  P_TR_MENU_MiscClipTransition, P_TR_MENU_MiscTransition, P_TR_MENU_DMEWipe, P_TR_MENU_WipeMainPattern,
  P_TR_MENU_MiscNextKeyPriority, P_TR_MENU_MiscKeyPriority, P_TR_MENU_None
};
constexpr const char* kMeCode[kCommandMes] = {"14", "11", "12", "13", "81", "82", "18", "15", "16", "17", "85", "86"};
// The order must match enum Page, whose last entry also sets the size.
constexpr const char* kPageCode[P_TR_MENU_None] = {"76", "71", "6f", "51", "74", "73"};

Page page_of(int code) {
  if (code == 2 || code == 3) return P_TR_MENU_MiscTransition;
  if (code == 4) return P_TR_MENU_WipeMainPattern;
  if (code == 5) return P_TR_MENU_DMEWipe;
  if ((code >= 6 && code <= 9) || (code >= 45 && code <= 50)) return P_TR_MENU_MiscClipTransition;
  if (code == 20) return P_TR_MENU_MiscNextKeyPriority;
  if (code == 38) return P_TR_MENU_MiscKeyPriority;
  return P_TR_MENU_None;
}
void key_page(int me, int key) {
  if (key >= 2 && PanelFormatIs4K()) return;
  Pnlmain_SendMsg_KeyPage(me, key);
}

// ME row of a transition block, 6 more on the second-row and the second
// simple blocks.
int flex_me(int block) { return row_of(block) + ((block >= 125 && block <= 140) || block >= 150 ? 6 : 0); }

void devAct_pnu_x_tr_type(const NODE_BODY* node, const LgBlockConvData* c, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const int press = Press(event);
  // A double click only opens the menu page; it sends no transition type.
  if (press == kDoubleClick) {
    devAct_pnu_x_tr_gui_menu_disp(const_cast<NODE_BODY*>(node), event, key);
    return;
  }
  if (press != kPush) return;
  const int block = node_getLgBlockNum(node);
  if (Lgblock_IsSimpleTransBlock(block)) {
    // Counted as a held button while it goes out, so that the count's
    // owners see a press in progress; only what was raised is lowered.
    const bool raised = TrnNext_HeldRaise(row_of(block));
    // On a simple block the next transition is set first, since the type command alone would leave
    // the earlier selection. 0x80 is the bit that devAct_pnu_x_tr_dir tests as background.
    const uint8_t next[7] = {c->me, kCmdNext, 0, c->halfKind, 0x80, 0, 0};
    SendMeNow(c->me, next, 7);
    if (raised) TrnNext_HeldLower(row_of(block));
  }
  const Command type{c->effMeBoth, kCmdType, 0, c->halfKind, 0, 0, 0};
  const int code = key->code;
  // Code 4 recalls wipe and code 5 DME wipe snapshots on the flex pad, before the type command
  // goes out.
  if ((code == 4 || code == 5) && eng_item(kFlexAutoSel) == 1) pnu_x_Flex_Pad_type_auto_sel(code == 5, flex_me(block));
  run_generated(c->me, block, event, type);
}

// Direction buttons 28..30 on the clip transition, or on the wipe and
// DME-wipe elements of the next transition.
void devAct_pnu_x_tr_dir(const NODE_BODY* node, const LgBlockConvData* c, const LG_EV_MESSAGE* event, int code) {
  if (Press(event) != kPush) return;
  const int me = c->me, half = half_of(c);
  const bool simple = Lgblock_IsSimpleTransBlock(node_getLgBlockNum(node));
  // An active clip transition takes the button alone; wipe and DME-wipe directions stay as they
  // are.
  if (ClipTransState(me, half) != 0) {
    const uint8_t d = pnu_x_tr_dir_rule(code, uint8_t(MeSubItemLast(me, 0x9A, 1, unsigned(half))), simple, true);
    const uint8_t cmd[5] = {uint8_t(me), 0x9A, 1, c->halfKind, d};
    SendMeNow(me, cmd, 5);
    return;
  }
  const auto pgm = CmdCtrlSlots_Get().xptTally_getPgmOutMode;
  const int mode = pgm ? pgm(me) : 0;
  bool bkgd = true;
  uint8_t keys = 0;  // bit k: key k in the next transition
  // In the other output modes the keys are not looked at and the background alone counts. In modes
  // 1 and 4 a failed read leaves neither background nor keys, so nothing is sent.
  if (mode == 1 || mode == 4) {
    uint8_t next[2] = {0, 0};
    if (MeItemTail(me, 0x90, unsigned(half), 2, next) == 2) {
      const int a = NextTransByte(me, half);
      bkgd = (a & 0x80) != 0;
      // The item has key 0 in its top bit, so the order is reversed: 0x40 sets bit 1, key 1.
      for (int k = 0; k < 8; ++k) keys |= uint8_t(((next[0] >> (7 - k)) & 1) << k);
    } else {
      bkgd = false;
    }
  }
  const int bkgd_type = bkgd ? TransType(me, half) : 0;
  bool dme = bkgd_type == 32;
  uint8_t wipe_keys = 0;
  for (int k = 0; k < 8; ++k) {
    if (!((keys >> k) & 1)) continue;
    // Key k's transition type: element 64 + 2k, plus the key's key id
    // when the ME's keys transition independently.
    const int indep = SysTransItem(me, 4) == 1 ? KeyState(me, 0x9E, 0, k) : 0;
    // Key 3 with key id 1 reads element 64 + 6 + 1 = 71.
    const int t = item_byte(me, 0x91, unsigned(64 + 2 * k + indep));
    if (t == 4) wipe_keys |= uint8_t(1u << k);
    if (t == 32) dme = true;
  }
  // A wipe background takes precedence: only its direction changes, and wipe keys are touched just
  // when the background is of another type. Each key works from its own stored byte, so keys with
  // different directions stay different.
  if (bkgd_type == 4) {
    const uint8_t d = pnu_x_tr_dir_rule(code, uint8_t(MeSubItemLast(me, 0x9B, 4, unsigned(half))), simple, false);
    const uint8_t cmd[5] = {uint8_t(me), 0x9B, 4, c->halfKind, d};
    SendMe(me, cmd, 5);
  } else {
    for (int k = 0; k < 8; ++k) {
      if (!((wipe_keys >> k) & 1)) continue;
      const uint8_t d = pnu_x_tr_dir_rule(code, uint8_t(MeSubItemLast(me, 0xB3, 4, unsigned(k))), simple, false);
      const uint8_t cmd[6] = {uint8_t(me), 0xB3, 4, 1, uint8_t(k), d};
      SendMe(me, cmd, 6);
    }
  }
  // Independent of the wipe part above: a wipe background together with a DME-wipe key sends both
  // commands.
  if (!dme) return;
  const unsigned el = unsigned(half) * 40;
  uint8_t item = 1, value = 0;
  // Button 28 writes 0 to item 1 and button 30 writes 1; on a simple block 30 toggles, so a stored
  // 1 becomes 0. Button 29 toggles item 2 instead. The two items are sent one at a time, so the
  // other keeps its value.
  if (code == 29) item = 2, value = MeSubItemLast(me, 0x9C, 2, el) == 1 ? 0 : 1;
  if (code == 30) value = simple && MeSubItemLast(me, 0x9C, 1, el) != 0 ? 0 : 1;
  const uint8_t cmd[7] = {uint8_t(me), 0x9C, 0, c->halfKind, 0, item, value};
  SendMe(me, cmd, 7);
}

// Play, stop and cue of the selected devices, as macro events.
void transport(const LgBlockConvData* c, const LG_EV_MESSAGE* event, int code) {
  if (Press(event) != kPush) return;
  uint8_t word[4];
  memcpy(word, event, sizeof word);
  if (code == 31) MacroEvent_pnu_x_TLMC_SendPlay(c, word);
  if (code == 32) MacroEvent_pnu_x_TLMC_SendStop(c, word);
  if (code == 33) MacroEvent_pnu_x_TLMC_SendCueUp(c, word);
}

// Main (34) or sub (35) fader delegation of an ME in program-2 mode.
void devAct_pnu_x_tr_fader_dir_mp2_dele(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  const LgBlockConvData* c = conv_of(node);
  const auto prg2 = CmdCtrlSlots_Get().prg2modeCheck;
  // Nothing happens unless the ME is in program-2 mode. The selector takes 1 for main and 2 for
  // sub.
  if (!c || !prg2 || prg2(c->me) != 1) return;
  pnu_x_MP2_MainSub_DelegSelect(node, event, code == 34 ? 1 : 2);
}

// Pattern limit set: in fader-attach mode the ME fader position is
// recorded instead; else the limit of a wipe or DME-wipe background.
void devAct_tr_lim_set(const LgBlockConvData* c, const LG_EV_MESSAGE* event) {
  const EffLinks& l = Eff_Links();
  const int press = Press(event), cme = command_me(c), half = half_of(c);
  const int attach = l.MacroAttachFaderEnableMode ? l.MacroAttachFaderEnableMode(cme) : 0;
  const bool action_only = l.MacroActionStsOnly && l.MacroActionStsOnly() == 1;
  // Attach modes 2 and 4 take over the button, except while only the action status applies. This
  // path returns before the set flag is touched.
  if (!action_only && (attach == 2 || attach == 4)) {
    if (press == kPush) MacroAttachMeFader(int(c->block), c->effMeBoth, c->me, half);
    return;
  }
  // Any event other than a push clears the flag, so it lasts from an accepted push until the
  // button's next event.
  if (press != kPush) {
    ptn_limit_set[cme].store(0);
    return;
  }
  const int type = TransType(c->me, half);
  // The limit can be set only while it is off and the background is a wipe (4) or DME wipe (32). A
  // refused push leaves the flag unchanged.
  if ((type != 32 && type != 4) || item_byte(c->me, kItemPtnLim, unsigned(half)) != 0) return;
  uint8_t v[2] = {0, 0};
  item_pair(c->me, 0xA8, unsigned(half) * 64, v);
  const uint8_t cmd[7] = {c->me, 0xAD, 0, c->halfKind, uint8_t(type), v[0], v[1]};
  SendMe(c->me, cmd, 7);
  ptn_limit_set[cme].store(1);
}

void devact_pnu_x_me_trans_macro_take(const LG_EV_MESSAGE* event) {
  if (Press(event) == kPush && Xpt_Links().Macro_Take) Xpt_Links().Macro_Take();
}
}  // namespace

// Worked values with `d` 5: button 28 gives 3, button 29 gives 4, and button 30 gives 3 on a
// simple block and 5 elsewhere. Bit 0 changes only with button 29.
uint8_t pnu_x_tr_dir_rule(int code, uint8_t d, bool simple, bool clip) {
  const uint8_t in = clip ? d : uint8_t(d & 7);
  switch (code) {
    case 28: return uint8_t(2 | (in & 1));  // the clip byte's upper bits cleared too
    case 29: return uint8_t(in ^ 1);
    case 30:
      // A simple block has one button for both positions, so it swaps bits 1 and 2: 5 becomes 3
      // and 3 becomes 5. If neither bit is set, bit 2 is chosen.
      if (simple) return uint8_t((in & ~6) | ((in & 4) ? 2 : 4));
      // Bits 1 and 2 are replaced by bit 2: clip byte 0x1B becomes 0x18 | 4 | 1 = 0x1D.
      return uint8_t((in & ~7) | 4 | (in & 1));
    default: return in;
  }
}

// Makes the same checks as devAct_pnu_x_trans_module1, because it is a node action of its own as
// well as a branch of that dispatcher.
void devAct_pnu_x_tr_auto(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || !key || inhibited(c)) return;
  const int code = key->code & 0xFF;
  if (code == 42 || code == 43) tr_auto(c, event, key, code);
}

void devAct_pnu_x_trans_module1(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || !key || key->kind != 0 || inhibited(c)) return;
  // The masked code is written back, since the handlers and the macro event choice read key->code
  // again.
  key->code &= 0xFF;
  const int code = key->code;
  if ((code >= 0 && code <= 9) || (code >= 45 && code <= 50)) {
    devAct_pnu_x_tr_type(node, c, event, key);
    return;
  }
  switch (code) {
    case 10: devAct_tr_kf(node, event, key); break;
    case 28:
    case 29:
    case 30: devAct_pnu_x_tr_dir(node, c, event, code); break;
    case 31:
    case 32:
    case 33: transport(c, event, code); break;
    case 34:
    case 35: devAct_pnu_x_tr_fader_dir_mp2_dele(node, event, code); break;
    case 36: devAct_tr_ptn_lim(node, c, event); break;
    case 37: devAct_tr_lim_set(c, event); break;
    case 39: devAct_tr_pvw(c, event); break;
    case 42:
    case 43: devAct_pnu_x_tr_auto(node, event, key); break;
    case 44: devact_pnu_x_me_trans_macro_take(event); break;
    default: break;
  }
}

namespace {
// Key cut (codes 0..7) of key k.
void devAct_pnu_x_tr_key_cut(const LgBlockConvData* c, const LG_EV_MESSAGE* event, const LgEvConvKey_t* key, int k,
                             int key_id) {
  if (Press(event) != kPush) return;
  // The same function command as a key auto transition, with both rate bytes 0, and sent through
  // the send-common link.
  run_macro(c->me, event, key, key_id, Command{c->effMeBoth, kCmdFunc, 0, 1, uint8_t(32 + k), 0, 0}, Runner::kSendCommon);
}

// Key auto transition (codes 8..15) of key k.
void devAct_pnu_x_tr_auto_key(NODE_BODY* node, const LgBlockConvData* c, const LG_EV_MESSAGE* event,
                              const LgEvConvKey_t* key, int k, int key_id) {
  const int press = Press(event);
  if (press == kDoubleClick) {
    if (Setup_IsAutoTransDoubleClick()) Pnlmain_Gui_Menu_Disp(node, key);
    return;
  }
  if (press != kPush) return;
  // SendMeNow takes the command without the byte count, so this array starts at the effect
  // address.
  const uint8_t take[4] = {c->me, kCmdTake, 0, 1};
  key_auto(c->me, c->effMeBoth, uint8_t(32 + k), key_id, event, key, take, 4);
}
}  // namespace

void devAct_pnu_x_trans_module3(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || !key || key->kind != 1 || inhibited(c)) return;
  const int code = key->code & 0xFF;
  // Codes 0..7 cut and 8..15 auto-transition the keys 0..7, so the low three bits give the key in
  // both groups: code 11 is the auto transition of key 3.
  if (code > 15) return;
  const int k = code & 7;
  // Checked for the command ME, so a key can be open on the main half and closed on the sub half
  // of the same ME.
  if (Inhibit_MeOpe_Key(0, command_me(c), k) != 1) return;
  const int key_id = KeyState(c->me, 0x9E, 0, k);
  if (code < 8)
    devAct_pnu_x_tr_key_cut(c, event, key, k, key_id);
  else
    devAct_pnu_x_tr_auto_key(node, c, event, key, k, key_id);
}

void devAct_pnu_x_tr_gui_menu_disp(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || !key || key->kind != 0 || key->code > 50) return;
  // The code is converted for the block first; the tests below use the converted code, while the
  // limit of 50 applies to the raw one.
  const int code = pnlmain_conv_detail_trans_type_id(node_getLgBlockNum(node), key->code);
  if (code == 11) return devAct_pnu_x_tr_BkdgDoubleClick(node, event, key);
  if (code >= 12 && code <= 19) return key_page(c->me, code - 12);
  const Page page = page_of(code);
  const int cme = command_me(c);
  if (page == P_TR_MENU_None || cme >= kCommandMes) return;
  char text[16];
  // Command ME 7 with the main wipe page gives "Page#1551.0". Eleven characters and the terminator
  // fit the buffer.
  snprintf(text, sizeof text, "Page#%s%s.0", kMeCode[cme], kPageCode[page]);
  PageSw(text);
}

void Pnlmain_Gui_Menu_Disp(NODE_BODY* node, const LgEvConvKey_t* key) {
  const int block = node_getLgBlockNum(node);
  if (!key || block < 0 || block >= LG_BLOCK_MAX) return;
  const int code = key->code;
  if (code >= 8 && code <= 15) {
    const LgBlockConvData* c = conv_of(node);
    if (c) key_page(c->me, code - 8);
    return;
  }
  // 24..31 ME 0, 40..47 ME 1, ... 104..111 ME 5.
  if (code >= 24 && code <= 111 && (code & 8)) key_page((code >> 4) - 1, code & 7);
}

void pnu_x_Flex_Pad_type_auto_sel(int dme, int me) {
  // Also catches the -1 that flex_me returns for a block without a row.
  if (me < 0 || me >= kCommandMes) return;
  const int block = Lgblock_ConvMeToLgBlockNum_Flex(me);
  if (block < 0 || block >= LG_BLOCK_MAX) return;
  node_setAllByAbsPath(block, dme ? "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL" : "@PNU_X_ME_FLEX@WIPE_SS@RECALL");
  pnu_x_devAct_MeXpt_SplitReleaseAll(block);
}

void devAct_PNU_X_ctr_split_fader_sw(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || inhibited(c) || c->line >= kLines) return;
  // The value 255 marks a line without a split, and the switch must not overwrite it.
  if (Pnlmain_Getsp_fader_sw_on(c->line) == kNoSplit) return;
  const int press = Press(event);
  // The stored value is 0 while the switch is held down and 1 once it is released; other press
  // kinds leave it alone.
  if (press == kPush || press == kHold) Pnlmain_Setsp_fader_sw_on(c->line, 0);
  if (press == kRelease) Pnlmain_Setsp_fader_sw_on(c->line, 1);
}

int Pnlmain_Getptn_limit_set(int command_me) {
  // The range is checked before the array access; -1 keeps a bad ME apart from a cleared flag.
  if (command_me < 0 || command_me >= kCommandMes) {
    Over_Report(g_over_ptn, "pnl", "%s : me=%d Over", __func__, command_me);
    return -1;
  }
  return ptn_limit_set[command_me].load();
}

void TrnModule_ResetForTest() {
  // Clears the flags of this module, then the next-transition state, which has its own reset.
  for (auto& p : ptn_limit_set) p.store(0);
  TrnNext_ResetForTest();
}
