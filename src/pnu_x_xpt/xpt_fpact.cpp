/*
 * Handles the snapshot, shot box, master-effect and transition-rate keys of the ME pads and the
 * bank requests of the menu. XptFpAct_Bind registers the handlers under node ids; a handler finds
 * its block from the node, then the block's ME or pad, and moves the node tree to the next mode
 * state. The three register modes share templates driven by kBankModes. Digits for banks and rates
 * collect in the same record of the ME, where kFpInputStarted tells a running entry from an old
 * one. An entered rate is sent to the switcher and written at once into the local image.
 */
#include "pnu_x_xpt/xpt_fpact.h"

#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/timecode.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "slots/pnlcmd_slots.h"
#include "node/node_handlers.h"
#include "pnlmain/pnl_copy.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"

namespace {
constexpr int kPush = 0, kRelease = 1, kDouble = 3;
constexpr int kNoBlock = 173;
constexpr int kTenKeyBlock = 27;

bool pushed(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e) == kPush; }
int code_of(const LgEvConvKey_t* key) { return key ? key->code : -1; }
// The block of a node, kNoBlock above 172.
int block_of(const NODE_BODY* node) { return node_getLgBlockNum(node); }
// There is no range check here: callers must already know that the block is below kNoBlock, for
// instance from me_of giving 0 or more.
const LgBlockConvData& conv(int block) { return LgBlockConvDataTbl[block]; }
// ME 0..5 of a block, -1 for none.
int me_of(int block) { return block < kNoBlock && conv(block).me <= 5 ? conv(block).me : -1; }
bool active(NODE_BODY* node, int block, const char* path) {
  return node_querryActiveByRelPath(LgBlock_Info[block].nodeStatus, node, path) != 0;
}
void split_release(int block) { PnlL_call(PnlMain_Links().pnu_x_devAct_MeXpt_SplitReleaseAll, block); }
void page(const char* text) { Xpt_Send().pageSw(text); }
int target_zvk() {
  auto f = Xpt_Links().fp_getTargetZVK;
  return f ? f() : 1;
}

// ---- bank selection of the snapshot, shot box and master-effect modes -----------------------------
enum BankMode { BM_SS, BM_SB, BM_EFF };
struct BankModeRow {
  int kind;    // pad kind of the bank message
  int inists;  // pad type of the initial status
  const char* banksel;
};
// Indexed by BankMode, so the rows must stay in the order BM_SS, BM_SB, BM_EFF.
constexpr BankModeRow kBankModes[] = {
    {0, 3, "@PNU_X_ME_FLEX@SS@BANK_SEL"},
    {2, 0, "@PNU_X_ME_FLEX@SHOTBOX@BANK_SEL"},
    {4, 1, "@PNU_X_ME_FLEX@MASTER_EFFECT@BANK_SEL"},
};
// The shot box or master-effect pad of a block, or null.
FP_SbVurozOde* sb_pad(BankMode m, int block) {
  // Not for BM_SS: a mode other than BM_SB gets the master-effect pad. Snapshot pads go through
  // ctrlr_of or ss_pad.
  if (block >= kNoBlock) return nullptr;
  return m == BM_SB ? pnu_x_FP_SbVurozOde_getFP(block) : pnu_x_FP_EffVurozOde_getFP(block);
}
FP_BankSelCtrlr* ctrlr_of(BankMode m, int block) {
  if (m == BM_SS) return FP_SsVurozOde_getBankSelCtrlr(pnu_x_FP_SsVurozOde_getFP(block, 0));
  return FP_SbVurozOde_getBankSelCtrlr(sb_pad(m, block));
}
// The pushed block's controller, or null (not a push, no block, no pad).
FP_BankSelCtrlr* pushed_ctrlr(BankMode m, NODE_BODY* node, LG_EV_MESSAGE* e, int* block) {
  *block = block_of(node);
  if (!pushed(e) || *block >= kNoBlock) return nullptr;
  return ctrlr_of(m, *block);
}
void accept_bank(BankMode m, NODE_BODY* node, int block, FP_BankSelCtrlr* c, int bank) {
  // The selector must be set before the message goes out, because
  // pnlMain_send_genMsg_BankNo_Select reads the bank back from it.
  FP_BankSelector_setBank(c->selector, bank);
  inists_setBank(kBankModes[m].inists, bank, block);
  pnlMain_send_genMsg_BankNo_Select(kBankModes[m].kind, node, c);
}

template <BankMode M>
void bank_direct(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  int block;
  FP_BankSelCtrlr* c = pushed_ctrlr(M, node, e, &block);
  const NODE_STATUS* status = c ? LgBlock_Info[block].nodeStatus : nullptr;
  // The direct keys do nothing while the BANK_SEL state of the same mode is selected; there the
  // bank is typed and confirmed through bank_digit and bank_enter.
  if (!status || node_querrySelectByAbsPath(status, block, kBankModes[M].banksel)) return;
  // Codes 0x300A..0x3013 are banks 0..9, so 0x300D gives 3. A missing key has code -1 and fails
  // the range test.
  const int n = code_of(key) - 0x300A;
  if (n >= 0 && n <= 9) accept_bank(M, node, block, c, n);
}
template <BankMode M, int Step>
void bank_step(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  int block;
  // The added 10 keeps the sum positive when stepping down: from bank 0, (0 - 1 + 10) % 10 is 9,
  // and from bank 9, (9 + 1 + 10) % 10 is 0.
  if (FP_BankSelCtrlr* c = pushed_ctrlr(M, node, e, &block))
    accept_bank(M, node, block, c, (FP_BankSelector_getBank(c->selector) + Step + 10) % 10);
}
template <BankMode M>
void bank_key(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  int block;
  if (FP_BankSelCtrlr* c = pushed_ctrlr(M, node, e, &block)) pnu_x_FP_BankSelCtrlr_bankSelPushed(c, node, 1);
}
template <BankMode M>
void bank_digit(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  int block;
  const int digit = code_of(key) - 0x4002;
  if (!pushed_ctrlr(M, node, e, &block) || me_of(block) < 0 || digit < 0 || digit > 9) return;
  const int me = me_of(block);
  FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(me);
  // The first digit after an ended entry wipes the old digits, which stay in the record until
  // then. The rate entry uses the same record and flag.
  if (!(b->flags & kFpInputStarted)) {
    memset(b->digits, 0, sizeof b->digits);
    b->flags |= kFpInputStarted;
  }
  pushNumToBuf(me, static_cast<char>('0' + digit), 4, 1);
}
template <BankMode M>
void bank_enter(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  int block;
  FP_BankSelCtrlr* c = pushed_ctrlr(M, node, e, &block);
  if (!c || me_of(block) < 0) return;
  // A position without a digit leaves bank selection running.
  const int n = Pnlmain_GetFpPnlBuf(me_of(block))->digits[3] - '0';
  // A zero byte left by the clearing gives -48 here and is refused with anything else that is not
  // a digit.
  if (n < 0 || n > 9) return;
  accept_bank(M, node, block, c, n);
  node_setByRelPath(node, "..@RECALL");
}
template <BankMode M>
void bank_exit(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  int block;
  if (pushed_ctrlr(M, node, e, &block)) node_setByRelPath(node, "..@RECALL");
}

// ---- master-effect and shot box recall states ---------------------------------------------------------
template <BankMode M>
void sb_recall_num(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  FP_SbVurozOde* pad = pushed(e) ? sb_pad(M, block_of(node)) : nullptr;
  if (!pad) return;
  XptLinks& x = Xpt_Links();
  const int r = pnu_x_FP_BankSelector_getRegNoFromLBT(&pad->bank, code_of(key));
  FP_SbVurozOde_recall(pad, r);
  const int region = static_cast<int>(pad->region);
  // The macro event is entered only for a register that was found and that exists in the pad's
  // region, and only if both links are installed. Its kind is 20 for the shot box and 22 for the
  // master effect.
  if (r != -1 && x.MacroCheckExistSbReg && x.MacroCheckExistSbReg(region, r) && x.MacroAttachRegEventEntry)
    x.MacroAttachRegEventEntry(M == BM_SB ? 20 : 22, e, nullptr, 0, r);
  if (M != BM_EFF) return;
  // The ten-key follows into effect master mode.
  LG_EV_MESSAGE zero{};
  // The zeroed event reads as press kind 0, so both handlers see a push. They get the root node of
  // block 27 rather than the pad's node, and the effect mode is entered before its master state.
  NODE_BODY* root = LgBlock_Info[kTenKeyBlock].nodeList;
  if (x.devAct_nu_effect) x.devAct_nu_effect(root, &zero);
  if (x.devAct_nu_eff_master) x.devAct_nu_eff_master(root, &zero);
}
template <BankMode M>
void sb_run(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (pushed(e) && sb_pad(M, block_of(node))) FP_SbVurozOde_run(e);
}
template <BankMode M>
void sb_rewind(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  const int block = block_of(node);
  // The pad is looked up only to refuse a block that has none; the rewind itself works from the
  // event.
  if (!pushed(e) || !sb_pad(M, block)) return;
  FP_SbVurozOde_rewind(e);
  if (auto f = Xpt_Links().Pnlstatus_SetFlag_LcdRewindFlash) f(block, 1);
}

// ---- snapshot mode -----------------------------------------------------------------------------------
FP_SsVurozOde* ss_pad(NODE_BODY* node) {
  const int block = block_of(node);
  return block < kNoBlock ? pnu_x_FP_SsVurozOde_getFP(block, 0) : nullptr;
}
void ss_snapshot_at_snapshot(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  FP_SsVurozOde* pad = ss_pad(node);
  if (!pad) return;
  // The push enters the store state and the release returns to recall, so storing lasts only while
  // the key is held. ss_snapshot_at_store answers the same release from one level deeper, hence
  // its path begins with two dots instead of one.
  switch (XptEv_PressKind(e)) {
    case kPush:
      node_setByRelPath(node, ".@STORE");
      FP_SsVurozOde_toStoreMode(pad);
      break;
    case kRelease:
      node_setByRelPath(node, ".@RECALL");
      FP_SsVurozOde_toRecallMode(pad);
      break;
    case kDouble:
      page("Page#632f.0");
      break;
    default:
      break;
  }
}
void ss_snapshot_at_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  FP_SsVurozOde* pad = ss_pad(node);
  if (!pad || XptEv_PressKind(e) != kRelease) return;
  node_setByRelPath(node, "..@RECALL");
  FP_SsVurozOde_toRecallMode(pad);
}
void ss_delete_at_snapshot(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  const int press = XptEv_PressKind(e);
  if (!ss_pad(node) || (press != kPush && press != kRelease)) return;
  node_setByRelPath(node, press == kPush ? ".@DELETE" : ".@RECALL");
}
void ss_delete_at_delete(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (ss_pad(node) && XptEv_PressKind(e) == kRelease) node_setByRelPath(node, "..@RECALL");
}
void ss_attr(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  if (pushed(e)) pnu_x_FP_SsVurozOde_toggleAttr(ss_pad(node), code_of(key));
}
// The key's code goes to the pad function as it is, unlike sb_recall_num, which first turns it
// into a register number.
void ss_recall_num(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  if (pushed(e)) pnu_x_FP_SsVurozOde_recall(ss_pad(node), code_of(key), e);
}
void ss_store_num(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  if (pushed(e)) pnu_x_FP_SsVurozOde_store(ss_pad(node), code_of(key));
}
void ss_delete_num(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t* key, int) {
  if (pushed(e)) pnu_x_FP_SsVurozOde_delete(ss_pad(node), code_of(key));
}
void ss_recall_undo(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (pushed(e)) pnu_x_FP_SsVurozOde_recallUndo(ss_pad(node));
}

// ---- transition rate -------------------------------------------------------------------------------------
// The number-entry record of a pushed block's ME, or null.
FpPnlBuf_t* rate_buf(NODE_BODY* node, LG_EV_MESSAGE* e, int* me) {
  *me = me_of(block_of(node));
  return (pushed(e) && *me >= 0) ? Pnlmain_GetFpPnlBuf(*me) : nullptr;
}
// Rate element (half, target, kind) of an ME in switcher unit 1's image.
uint8_t* rate_element(int me, int half, int target, int kind) {
  const uint8_t head[] = {0x0A, 0x00, 0x03, static_cast<uint8_t>(me), 0x98, 0x00};
  uint64_t offset = 0;
  if (!zvkXCmd_getTable(PktView(head, sizeof head), 3, ZvkXcTbl, nullptr, &offset, nullptr)) return nullptr;
  constexpr uint64_t kElement = 10;
  // An element is 10 bytes, with 3 kinds to a target and 64 targets to a half. Half 1, target 32,
  // kind 0 is element 3 * (32 + 64) = 288, thus 2880 bytes past the ME's table. The whole element
  // must fit into the unit, otherwise the result is null.
  const uint64_t at = offset + kElement * static_cast<uint64_t>(kind + 3 * (target + 64 * half));
  uint8_t* unit = ZvkXBuf_TallyUnit(1);
  return (unit && at + kElement <= kZvkXBufUnitBytes) ? unit + at : nullptr;
}
// The pad shows the new rate before the switcher answers.
void show_rate(int block, int target, int kind, int h, int tu) {
  const LgBlockConvData& c = conv(block);
  // With effMeBoth in 112..117 both halves get the new rate. Otherwise only one does: half 1 when
  // mainSub is 1, half 0 for other values.
  const bool both = c.effMeBoth >= 112 && c.effMeBoth <= 117;
  for (int half = 0; half < 2; ++half) {
    if (!both && half != (c.mainSub == 1 ? 1 : 0)) continue;
    if (uint8_t* el = rate_element(c.me, half, target, kind)) {
      el[8] = static_cast<uint8_t>(h);
      el[9] = static_cast<uint8_t>(tu);
    }
  }
}
}  // namespace

// ---- bank message and the menu -----------------------------------------------------------------------------
int FpBankPosition(int command_me) {
  // ME 4 becomes position 8 and command ME 10 position 9, so the two halves of one ME lie next to
  // each other there, whereas ME 0 and 6 become 0 and 4. Values outside 0..11 give 0.
  static constexpr uint8_t kPos[12] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
  return (command_me >= 0 && command_me < 12) ? kPos[command_me] : 0;
}

void pnlMain_send_genMsg_BankNo_Select(int kind, NODE_BODY* node, const FP_BankSelCtrlr* ctrlr) {
  const int block = block_of(node);
  if (block >= kNoBlock || !ctrlr || !ctrlr->selector) return;
  const uint8_t m[5] = {0x11, 0x80, static_cast<uint8_t>(kind), static_cast<uint8_t>(FpBankPosition(conv(block).effMe)),
                        static_cast<uint8_t>(FP_BankSelector_getBank(ctrlr->selector))};
  Xpt_Send().genMsg(11, 5, m);
}

int devAct_FLEX_BankNoSelect_GetLgBlockNum(int position) {
  static constexpr int kMain[12] = {101, 104, 107, 110, 101, 104, 107, 110, 113, 113, 116, 116};
  static constexpr bool kSecond[12] = {false, false, false, false, true, true, true, true, false, true, false, true};
  if (position < 0 || position > 11) return kNoBlock;
  const int main = kMain[position], ext = main + 25;
  const LgBlockConvData &m = conv(main), &x = conv(ext);
  // Position 4 means block 101 and the second half. If 101 and 126 have the same me but different
  // effMe, the answer is 126 while 101 shows the main half and 101 while it shows the other. With
  // different MEs or equal effMe the main block answers.
  if (m.me != x.me || m.effMe == x.effMe) return main;
  // The two blocks show different halves of one ME: the external block
  // answers for the half the main block does not show.
  const bool main_shows_main = m.me == m.effMe;
  return kSecond[position] == main_shows_main ? ext : main;
}

void devAct_FLEX_BankSelector_BankFromMenu(const uint8_t* request) {
  // Only banks 0..9 exist; a larger value would address registers 100 and up.
  if (!request || request[0] != 0 || request[2] > 9) return;
  const int block = devAct_FLEX_BankNoSelect_GetLgBlockNum(request[1]);
  FP_SsVurozOde* pad = block < kNoBlock ? pnu_x_FP_SsVurozOde_getFP(block, 0) : nullptr;
  if (!pad) return;
  // Unlike accept_bank this sends no bank message, so the menu gets no echo of its own request.
  FP_BankSelector_setBank(&pad->bank, request[2]);
  inists_setBank(3, request[2], block);
}

int devAct_FLEX_BankSelector_BankToMenu(const uint8_t* request, uint8_t* answer) {
  if (!request || !answer) return 0;
  // The answer needs room for 3 bytes and starts as a copy of the request, so it is filled in even
  // when the result is 0. Byte 2 is replaced only when a bank is known; a stored 255 means there
  // is none.
  memcpy(answer, request, 3);
  if (request[0] != 0) return 0;
  const int block = devAct_FLEX_BankNoSelect_GetLgBlockNum(request[1]);
  FP_SsVurozOde* pad = block < kNoBlock ? pnu_x_FP_SsVurozOde_getFP(block, 0) : nullptr;
  if (!pad) return 0;
  const uint8_t bank = FpLoad(pad->bank.bank);
  if (bank == 255) return 0;
  answer[2] = bank;
  return 1;
}

int pnu_x_fp_wss_checkMeEnbale(int mapped_block) {
  if (mapped_block < 101 || mapped_block > 116 || (mapped_block - 101) % 3 != 0) return 0;
  // Blocks 101, 104 .. 116 use bits 0..5 of the protect mode, so block 107 is bit 2. A set bit
  // makes the ME unavailable.
  return (pnlStup_getMeProtectMode() >> ((mapped_block - 101) / 3) & 1) ? 0 : 1;
}

// ---- root mode keys ----------------------------------------------------------------------------------------
void devAct_pnu_x_fp_snapshot(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  const int block = block_of(node);
  const int me = me_of(block);
  if (me < 0) return;
  // Called for every kind of press, before the push test, so the copy control also sees the
  // releases and holds of this key.
  pnu_x_pnl_me_copy_ctl(node, event, kPnlCopyKeySnapshot, me);
  if (!pushed(event)) return;
  FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(block, 0);
  if (!pad || active(node, block, ".@SS")) return;
  // Entered while the key is held: snapshot mode in its store state.
  node_setByRelPath(node, ".@SS");
  // The pad is set up between the two node changes: the SS state comes first, then the mode and
  // the pad's start values, and the store state last.
  FpStore(pad->glblMode, FPG_SNAPSHOT);
  FP_SsVurozOde_initForStart(pad);
  FP_SsVurozOde_undoDispInit(pad);
  node_setByRelPath(node, ".@SS@STORE");
}

void devAct_pnu_x_fp_effect(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  const int block = block_of(node);
  if (block >= kNoBlock) return;
  const int press = XptEv_PressKind(event);
  if (press == kDouble) page("Page#6211.0");
  if (press != kPush) return;
  // Sets the state by absolute path without asking whether the mode is already active, so a
  // repeated push goes back to RECALL. The shot box key ignores such a push.
  node_setAllByAbsPath(block, "@PNU_X_ME_FLEX@MASTER_EFFECT@RECALL");
  split_release(block);
}

void devAct_fp_shotbox(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  const int block = block_of(node);
  if (block >= kNoBlock) return;
  const int press = XptEv_PressKind(event);
  if (press == kDouble) page("Page#6411.0");
  if (press != kPush || active(node, block, ".@SHOTBOX")) return;
  node_setByRelPath(node, ".@SHOTBOX");
  node_setByRelPath(node, ".@SHOTBOX@RECALL");
  split_release(block);
}

// ---- transition rate entry --------------------------------------------------------------------------------------
void devAct_pnu_x_fpTransRate(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  int me;
  FpPnlBuf_t* b = rate_buf(node, event, &me);
  const int block = block_of(node);
  // The record is tested first: non-null means that the node has a block with an ME, which makes
  // the conv(block) lookup after it valid.
  if (!b || !pnu_x_fp_wss_checkMeEnbale(static_cast<int>(conv(block).block))) return;
  node_setAllByAbsPath(block, "@PNU_X_ME_FLEX@TRANSRATE");
  // Starts a fresh entry: no digits, target 0 and both rate kinds 0. The time-code flag follows
  // the display mode of the setup until devAct_fpTC toggles it.
  b->flags &= ~kFpInputStarted;
  memset(b->digits, 0, sizeof b->digits);
  b->target = 0;
  b->rateKind[0] = b->rateKind[1] = 0;
  Pnlmain_SetFpPnlBuf_rateInputTC(me, pnlStup_GettTransRateDisplayMode() == 1);
  split_release(block);
}

void devAct_pnu_x_fpTransNum(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int) {
  int me;
  FpPnlBuf_t* b = rate_buf(node, event, &me);
  const int digit = code_of(key) - 0x4002;
  if (!b || digit < 0 || digit > 9) return;
  if (!(b->flags & kFpInputStarted)) {
    memset(b->digits, 0, sizeof b->digits);
    b->flags |= kFpInputStarted;
  }
  // Time-code entry passes 4 here, for two digits of seconds and two of frames; a plain frame
  // count passes 3, up to 999.
  pushNumToBuf(me, static_cast<char>('0' + digit), 4, (b->flags & kFpInputTC) ? 4 : 3);
}

void devAct_fpTC(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  int me;
  // Only the flag changes, so digits already typed are read in the other format on ENTER.
  if (FpPnlBuf_t* b = rate_buf(node, event, &me)) b->flags ^= kFpInputTC;
}

void devAct_pnu_x_fpTransClear(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  int me;
  // The digits stay in the record, but ENTER refuses them without the flag and the next digit
  // clears them.
  if (FpPnlBuf_t* b = rate_buf(node, event, &me)) b->flags &= ~kFpInputStarted;
}

void devAct_pnu_x_fpTransEnter(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  int me;
  FpPnlBuf_t* b = rate_buf(node, event, &me);
  if (!b || !(b->flags & kFpInputStarted)) return;
  const int target = b->target;
  if (target != 0 && (target < 32 || target > 39)) return;
  unsigned v = 0;
  // Packs one digit into each nibble; a zero byte restarts the value at 0, so unused leading
  // places drop out. The digits 1, 2, 5 give 0x125, thus h = 1 and tu = 0x25.
  for (char c : b->digits) v = c == 0 ? 0 : ((v << 4) | ((c - '0') & 0xF));
  int h = (v >> 8) & 0xF, tu = v & 0xFF;
  if (b->flags & kFpInputTC) {
    int32_t fields = 0;
    TcCnvHMSFField(&fields, 0x00000100, static_cast<uint8_t>(sysGetSystemTCRef()));
    // One second is converted to fields in the system's time-code format, and two fields make a
    // frame.
    const int fps = fields / 2;
    // Example at 25 frames a second: digits 0, 2, 1, 5 are 2 seconds and 15 frames, thus total =
    // 65, h = 0 and tu = 0x65. The frames come from the two low nibbles and the seconds from the
    // two above.
    const int frames = (v & 0xF) + 10 * ((v >> 4) & 0xF);
    const int seconds = ((v >> 8) & 0xF) + 10 * ((v >> 12) & 0xF);
    const int total = static_cast<uint16_t>(seconds * fps + frames);
    // A frame part that reaches a full second, or a total too large for three digits, ends the
    // entry without sending. At 25 frames a second, 40 seconds are 1000 frames and are refused.
    if (frames >= fps || total > 999) {
      b->flags &= ~kFpInputStarted;
      return;
    }
    h = total % 1000 / 100;
    tu = (total % 100 / 10) * 16 + total % 10;
  }
  const int block = block_of(node);
  const int kind = FpPnlBuf_rateKind(b);
  const uint8_t cmd[10] = {8, 0, static_cast<uint8_t>(me), 0x98, 0, conv(block).halfKind, static_cast<uint8_t>(target),
                           static_cast<uint8_t>(kind), static_cast<uint8_t>(h), static_cast<uint8_t>(tu)};
  Xpt_Send().send(target_zvk(), 10, cmd, 10);
  b->flags &= ~kFpInputStarted;
  // Uses the same h and tu as the last two bytes of the command, so the pad and the switcher are
  // given the same rate.
  show_rate(block, target, kind, h, tu);
}

// ---- bindings ------------------------------------------------------------------------------------------------
void XptFpAct_Bind() {
  struct Row {
    uint16_t id;
    NodeActionFn fn;
  };
  static constexpr Row kRows[] = {
      {NH_devAct_pnu_x_fp_snapshot, devAct_pnu_x_fp_snapshot},
      {NH_devAct_pnu_x_fp_effect, devAct_pnu_x_fp_effect},
      {NH_devAct_fp_shotbox, devAct_fp_shotbox},
      {NH_devAct_pnu_x_fpTransRate, devAct_pnu_x_fpTransRate},
      {NH_devAct_pnu_x_fpTransNum, devAct_pnu_x_fpTransNum},
      {NH_devAct_pnu_x_fpTransEnter, devAct_pnu_x_fpTransEnter},
      {NH_devAct_pnu_x_fpTransClear, devAct_pnu_x_fpTransClear},
      {NH_devAct_fpTC, devAct_fpTC},
      // Snapshot mode.
      {NH_devAct_pnu_x_fp_snapshot_at_snapshot, ss_snapshot_at_snapshot},
      {NH_devAct_pnu_x_fp_snapshot_at_store, ss_snapshot_at_store},
      {NH_devAct_pnu_x_fp_delete_at_snapshot, ss_delete_at_snapshot},
      {NH_devAct_pnu_x_fp_delete_at_delete, ss_delete_at_delete},
      {NH_devAct_pnu_x_fp_ss_attr, ss_attr},
      {NH_devAct_pnu_x_fp_ss_recall_num, ss_recall_num},
      {NH_devAct_pnu_x_fp_ss_store_num, ss_store_num},
      {NH_devAct_pnu_x_fp_ss_delete_num, ss_delete_num},
      {NH_devAct_pnu_x_fp_ss_recall_undo, ss_recall_undo},
      {NH_devAct_pnu_x_fp_ss_bank01, bank_direct<BM_SS>},
      {NH_devAct_pnu_x_fp_ss_PrevBank, bank_step<BM_SS, -1>},
      {NH_devAct_pnu_x_fp_ss_NextBank, bank_step<BM_SS, 1>},
      {NH_devAct_pnu_x_fp_banksel_at_snapshot, bank_key<BM_SS>},
      {NH_devAct_pnu_x_fp_ss_banksel_num, bank_digit<BM_SS>},
      {NH_devAct_pnu_x_fp_ss_FixBankSel, bank_enter<BM_SS>},
      {NH_devAct_pnu_x_fp_ss_ExitBankSel, bank_exit<BM_SS>},
      // Master-effect mode.
      {NH_devAct_pnu_x_fp_eff_recall_num, sb_recall_num<BM_EFF>},
      {NH_devAct_pnu_x_fp_eff_run, sb_run<BM_EFF>},
      {NH_devAct_pnu_x_fp_TL_Rewind, sb_rewind<BM_EFF>},
      {NH_devAct_pnu_x_fp_eff_bank01, bank_direct<BM_EFF>},
      {NH_devAct_pnu_x_fp_eff_PrevBank, bank_step<BM_EFF, -1>},
      {NH_devAct_pnu_x_fp_eff_NextBank, bank_step<BM_EFF, 1>},
      {NH_devAct_pnu_x_fp_eff_banksel_at_effect, bank_key<BM_EFF>},
      {NH_devAct_pnu_x_fp_eff_banksel_num, bank_digit<BM_EFF>},
      {NH_devAct_pnu_x_fp_eff_FixBankSel, bank_enter<BM_EFF>},
      {NH_devAct_pnu_x_fp_eff_ExitBankSel, bank_exit<BM_EFF>},
      // Shot box mode.
      {NH_devAct_pnu_x_fp_sb_recall_num, sb_recall_num<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_run, sb_run<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_rewind, sb_rewind<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_bank01, bank_direct<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_PrevBank, bank_step<BM_SB, -1>},
      {NH_devAct_pnu_x_fp_sb_NextBank, bank_step<BM_SB, 1>},
      {NH_devAct_pnu_x_fp_sb_banksel_at_shotbox, bank_key<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_banksel_num, bank_digit<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_FixBankSel, bank_enter<BM_SB>},
      {NH_devAct_pnu_x_fp_sb_ExitBankSel, bank_exit<BM_SB>},
  };
  for (const Row& r : kRows) node_bindAction(r.id, r.fn);
  // Menu requests carry no node or key event, so they are hooked in through links instead of node
  // ids.
  PnlCmdLinks& menu = PnlCmd_Links();
  menu.devAct_FLEX_BankSelector_BankFromMenu = devAct_FLEX_BankSelector_BankFromMenu;
  menu.devAct_FLEX_BankSelector_BankToMenu = devAct_FLEX_BankSelector_BankToMenu;
}
