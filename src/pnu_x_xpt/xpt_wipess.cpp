// Wipe and DME-wipe snapshot commands and the pad actions of the two modes.
#include "pnu_x_xpt/xpt_wipess.h"

#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "node/node_handlers.h"
#include "pnlmain/pnl_copy.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt/xpt_fpact.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_send.h"

namespace {

// Turns pad key events of the wipe and DME-wipe snapshot modes into command packets, and moves the
// pad nodes between RECALL, STORE, DELETE and PTN_NO. The paired pad actions are one-line wrappers
// over shared helpers, with a Mode record supplying what differs between the two. A register key
// goes through reg_digit to a register operation, which checks that the ME may be operated and
// passes effMeBoth + 1 to a sender. A pattern number is instead collected in the ME's number-entry
// record, from ptn_start through ptn_digit to ptn_enter. XptWipeSs_Bind connects the actions to
// their node handlers.
constexpr int kPacketId = 10;
constexpr uint8_t kEffectFile = 0xA2;
constexpr uint8_t kCmdStore = 0xD0, kCmdRecall = 0xD1, kCmdUndo = 0xD2, kCmdDelete = 0xD3, kCmdQuery = 0x53;
// Pattern commands carry the ME number in byte 2, where the snapshot register commands carry
// kEffectFile.
constexpr uint8_t kCmdWipePattern = 0x9B, kCmdDmePattern = 0x9C;
constexpr int kPush = 0, kRelease = 1, kDoubleClick = 3;
constexpr uint16_t kDigit0 = 0x4002, kDigit9 = 0x400B;

// ---- command building ---------------------------------------------------------------------------

struct Region {
  // x is effMeBoth + 1, as the register operations pass it; region is the number that goes into
  // the packet.
  int x, region;
};
// 113..118 repeat the regions of 1..6, so a both-programs line is told apart only by program_flag.
// For example, 6 and 118 both give region 19, but with flags 0x40 and 0x60.
constexpr Region kRegions[] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 19},  {7, 14},  {8, 15},  {9, 16},
    {10, 17}, {11, 18}, {12, 20}, {113, 1}, {114, 2}, {115, 3}, {116, 4}, {117, 5}, {118, 19},
};

// 0x60 for an ME whose line drives both programs, else 0x40.
uint8_t program_flag(int x) { return (x & 0x70) ? 0x60 : 0x40; }

// The 16-bit byte count in host order; the link sends it big-endian.
void put_count(uint8_t* d, uint16_t count) { memcpy(d, &count, 2); }

// Every command in this file leaves through here with the same packet id.
bool send(int target, const uint8_t* d, int length) { return Xpt_Send().send(target, kPacketId, d, length); }

// Store, recall and undo share one layout.
void send_register(int target, uint8_t cmd, int x, int kind, int reg) {
  // The command byte alone separates store, recall and undo. x is used twice, once for the program
  // flag and once for the region, so both must come from the same value.
  uint8_t d[9] = {0, 0, kEffectFile, cmd, program_flag(x), uint8_t(Rov3SubSsRegionMP2(x)), 0, uint8_t(kind),
                  uint8_t(reg)};
  // The count covers what follows the two count bytes: 9 - 2 = 7. It has to change together with
  // the array size.
  put_count(d, 7);
  send(target, d, sizeof d);
}

// ---- pad helpers ----------------------------------------------------------------------------------

// The two modes differ by record kind, macro event, node names and menu
// pages; one row each.
struct Mode {
  // Goes into the kind byte of the snapshot commands, and also selects the pattern number format
  // in ptn_enter.
  int kind;
  int macro_event;
  int copy_key;
  const char* node;  // absolute path of the mode node
  int digits;        // digits of a pattern number
  const char* page_fmt;  // menu page with the ME's two hex digits and the page suffix
};
constexpr Mode kWipe = {kWipeSsKind, 18, kPnlCopyKeyWipeSnapshot, "@PNU_X_ME_FLEX@WIPE_SS", 3, "Page#%c%c51.0"};
constexpr Mode kDme = {kDmeWipeSsKind, 19, kPnlCopyKeyDmeWipeSnapshot, "@PNU_X_ME_FLEX@DME_WIPE_SS", 4,
                       "Page#%c%c6f.0"};

// Page digits of ME 0..5 (P/P, ME1..ME5): main half, second half.
constexpr char kPageDigits[6][2][3] = {{"14", "18"}, {"11", "15"}, {"12", "16"},
                                       {"13", "17"}, {"81", "85"}, {"82", "86"}};

int press_of(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e); }

const LgBlockConvData* conv_of(const NODE_BODY* node) { return XptFp_Conv(node); }
int target() { return XptFp_Target(); }

// Register of a digit key: 1..9, and 10 for the digit 0; -1 for another code.
int reg_of(const LgEvConvKey_t* key) {
  // The range check comes before the subtraction, so a null key or a foreign code never becomes a
  // register. Code 0x4005 gives 3, and 0x4002 gives 10.
  if (!key || key->code < kDigit0 || key->code > kDigit9) return -1;
  const int digit = key->code - kDigit0;
  return digit == 0 ? 10 : digit;
}
int digit_of(const LgEvConvKey_t* key) {
  // Unlike reg_of, the 0 key stays 0 here, because it is a digit of a pattern number and not a
  // register.
  if (!key || key->code < kDigit0 || key->code > kDigit9) return -1;
  return key->code - kDigit0;
}

// The block's ME half may be operated (not protected); its conversion record.
const LgBlockConvData* enabled(const NODE_BODY* node) {
  // A missing record and a protected ME both give nullptr, so the register operations need one
  // test before they send.
  const LgBlockConvData* c = conv_of(node);
  return c && pnu_x_fp_wss_checkMeEnbale(int(c->block)) ? c : nullptr;
}

void select_abs(const NODE_BODY* node, const Mode& m, const char* child) {
  // The longest path built here, the DME mode node with RECALL, has 33 characters and fits the
  // buffer.
  char path[64];
  snprintf(path, sizeof path, "%s@%s", m.node, child);
  node_setAllByAbsPath(node_getLgBlockNum(node), path);
}

void select_rel(NODE_BODY* node, const char* path) { node_setByRelPath(node, path); }

// Macro event of a recall: one cell per ME half, main half first.
void record_recall(const LG_EV_MESSAGE* event, const LgBlockConvData* c, int macro_event, int reg) {
  XptLinks& x = Xpt_Links();
  uint8_t mac[2] = {0, 0};
  int halves = 1;
  // Values from 112 up stand for a line driving both programs and need two macro cells; lower
  // values need one. If the conversion fails, nothing has been opened yet and the recall simply
  // goes unrecorded.
  if (c->effMeBoth >= 112) {
    if (!MP2Cvt_EffBothtoMacEff(c->effMeBoth, &mac[0], &mac[1])) return;
    halves = 2;
  } else if (!MP2Cvt_EfftoMacEff(c->effMeBoth, &mac[0])) {
    return;
  }
  if (!x.MacroAttach_RegisterBegin) return;
  const int mode = x.MacroEventSetAttachMode ? x.MacroEventSetAttachMode() : 0;
  // Stays zeroed when there is no event to take the device entry from.
  LgDevEntry_t device{};
  if (event) memcpy(&device, event, sizeof device);
  x.MacroAttach_RegisterBegin(macro_event, &device, mode, 1);
  for (int h = 0; h < halves; ++h) {
    // The register number is split high byte first: register 10 becomes 0, 10.
    uint8_t cell[16] = {3, mac[h], uint8_t(reg >> 8), uint8_t(reg)};
    if (x.MacroEventCellDataInput) x.MacroEventCellDataInput(cell);
  }
  // The command went out already: the recorded event is not run.
  if (x.MacroAttach_RegisterFinish) x.MacroAttach_RegisterFinish();
}

// ---- actions shared by the two modes ----------------------------------------------------------------

void root_key(NODE_BODY* node, LG_EV_MESSAGE* event, const Mode& m) {
  const LgBlockConvData* c = conv_of(node);
  // Press and release are both passed on, since the copy control gets the event itself and no
  // press kind is filtered here.
  if (c) pnu_x_pnl_me_copy_ctl(node, event, m.copy_key, c->me);
}

void mode_menu(NODE_BODY* node, LG_EV_MESSAGE* event, const Mode& m) {
  if (press_of(event) != kDoubleClick) return;
  const LgBlockConvData* c = conv_of(node);
  if (!c) return;
  const int mapped = int(c->block);
  // Accepts just 101, 104, 107, 110, 113 and 116, which give ME 0..5. Other block numbers have no
  // menu page.
  if (mapped < 101 || mapped > 116 || (mapped - 101) % 3) return;
  const int me = (mapped - 101) / 3;
  int half;
  // effMe tells which half the block works on: the ME number itself for the main half, the number
  // plus 6 for the second. Block 107 is ME 2, so effMe 2 opens Page#1251.0 in wipe mode and effMe
  // 8 opens Page#1651.0.
  if (c->effMe == me) {
    half = 0;
  } else if (c->effMe == me + 6) {
    half = 1;
  } else {
    return;
  }
  char page[16];
  const char* digits = XptFp_PageDigits(me, half);
  snprintf(page, sizeof page, m.page_fmt, digits[0], digits[1]);
  Xpt_Send().pageSw(page);
}

void enter_store(NODE_BODY* node, LG_EV_MESSAGE* event, const Mode& m) {
  // Paired with leave_store: the push selects STORE and the release goes back to RECALL, so digits
  // store only while the key is held.
  if (press_of(event) == kPush) select_abs(node, m, "STORE");
}
void leave_store(NODE_BODY* node, LG_EV_MESSAGE* event, const Mode& m) {
  if (press_of(event) == kRelease) select_abs(node, m, "RECALL");
}
void on_push(NODE_BODY* node, LG_EV_MESSAGE* event, const char* rel) {
  // Relative paths such as ..@DELETE step up to the parent and then to a sibling, so the same
  // string serves both modes.
  if (press_of(event) == kPush) select_rel(node, rel);
}
void on_release(NODE_BODY* node, LG_EV_MESSAGE* event, const char* rel) {
  if (press_of(event) == kRelease) select_rel(node, rel);
}

// PTN NO: a fresh pattern entry in the ME's number-entry record.
void ptn_start(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || press_of(event) != kPush) return;
  // Clears the four positions and the entry status, so digits left from an earlier entry can't be
  // sent by ptn_enter.
  for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(c->me, i, 0);
  Pnlmain_SetFpPnlBuf_rateInputTarget(c->me, 0);
  Pnlmain_SetFpPnlBuf_rateInputSts(c->me, 0);
  Pnlmain_SetFpPnlBuf_rateInputTC(c->me, 0);
  select_rel(node, "..@PTN_NO");
}

void ptn_digit(NODE_BODY* node, LG_EV_MESSAGE* event, const LgEvConvKey_t* key, const Mode& m) {
  const LgBlockConvData* c = conv_of(node);
  const int digit = digit_of(key);
  if (!c || digit < 0 || press_of(event) != kPush) return;
  const FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(c->me);
  // The first digit marks the entry as started and clears the positions again; later digits skip
  // this and keep what has been typed.
  if (!(b->flags & kFpInputStarted)) {
    Pnlmain_SetFpPnlBuf_rateInputSts(c->me, 1);
    for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(c->me, i, 0);
  }
  // Digits are kept as characters, which position_value turns back into numbers. The last argument
  // limits the number to 3 digits for wipe and 4 for DME wipe.
  pushNumToBuf(c->me, char('0' + digit), 4, m.digits);
}

// Value of a typed position: its digit, 0 for NUL.
int position_value(char ch) { return ch ? ch - '0' : 0; }

void ptn_enter(NODE_BODY* node, LG_EV_MESSAGE* event, const Mode& m) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || press_of(event) != kPush) return;
  // Checked before the empty-entry test, so a protected ME leaves the entry without sending, even
  // if nothing was typed.
  if (!pnu_x_fp_wss_checkMeEnbale(int(c->block))) {
    select_rel(node, "..@RECALL");
    return;
  }
  const FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(c->me);
  if (!(b->flags & kFpInputStarted)) return;  // nothing typed: stay in the entry
  int v[4];
  for (int i = 0; i < 4; ++i) v[i] = position_value(b->digits[i]);
  // The wipe number is packed as two BCD bytes: positions 0, 1, 2, 3 give high 0x01 and low 0x23.
  // The DME number passes its four digits separately, as its sender packs them in another order.
  if (m.kind == kWipeSsKind)
    wipeSs_SendPatternNum(target(), c->me, c->halfKind, (v[0] * 16 + v[1]) & 0xFF, (v[2] * 16 + v[3]) & 0xFF);
  else
    wipeSs_SendDmePatternNum(target(), c->me, c->halfKind, v[0], v[1], v[2], v[3]);
  select_rel(node, "..@RECALL");
}

// Digit of a register operation: push only, ME not protected.
using RegOp = void (*)(NODE_BODY* node, LG_EV_MESSAGE* event, int kind, int reg);
void reg_digit(NODE_BODY* node, LG_EV_MESSAGE* event, const LgEvConvKey_t* key, const Mode& m, RegOp op) {
  const int reg = reg_of(key);
  // reg_of returns -1 for a key that isn't a digit, so the test for a positive number drops it.
  if (reg > 0 && press_of(event) == kPush) op(node, event, m.kind, reg);
}
// These three adapt the register operations to the RegOp signature. Only recall needs the event,
// for its macro record.
void op_recall(NODE_BODY* n, LG_EV_MESSAGE* e, int kind, int reg) { devAct_pnu_x_fp_WipeRecall(n, e, kind, reg); }
void op_store(NODE_BODY* n, LG_EV_MESSAGE*, int kind, int reg) { devAct_pnu_x_fp_WipeStore(n, kind, reg); }
void op_delete(NODE_BODY* n, LG_EV_MESSAGE*, int kind, int reg) { devAct_pnu_x_fp_WipeDel(n, kind, reg); }

void undo_key(NODE_BODY* node, LG_EV_MESSAGE* event, const Mode& m) {
  if (press_of(event) == kPush) devAct_pnu_x_fp_WipeUndo(node, m.kind);
}

}  // namespace

const LgBlockConvData* XptFp_Conv(const NODE_BODY* node) {
  const int block = node_getLgBlockNum(node);
  if (block >= LG_BLOCK_MAX) return nullptr;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  // Limits me to 0..5, so code that gets a record can use it as an ME number without another
  // check.
  return c && c->me <= 5 ? c : nullptr;
}

const char* XptFp_PageDigits(int me, int half) {
  return me >= 0 && me < 6 && (half == 0 || half == 1) ? kPageDigits[me][half] : "";
}

int XptFp_Target() {
  const XptLinks& x = Xpt_Links();
  // Falls back to target 1 while the link function is not set.
  return x.fp_getTargetZVK ? x.fp_getTargetZVK() : 1;
}

// ---- senders ----------------------------------------------------------------------------------------

int Rov3SubSsRegionMP2(int x) {
  for (const Region& r : kRegions)
    if (r.x == x) return r.region;
  // An x outside the table is passed through unchanged.
  return x;
}

void wipeSs_SendStore(int target, int x, int kind, int reg) { send_register(target, kCmdStore, x, kind, reg); }
void wipeSs_SendRecall(int target, int x, int kind, int reg) { send_register(target, kCmdRecall, x, kind, reg); }
void wipeSs_SendUndo(int target, int x, int kind, int reg) { send_register(target, kCmdUndo, x, kind, reg); }

void wipeSs_SendDelete(int target, int x, int kind, int reg) {
  const uint8_t r = uint8_t(reg);
  // Not the send_register layout: the register number is written three times ahead of the flag and
  // region, and the kind comes last.
  uint8_t d[12] = {0, 0, kEffectFile, kCmdDelete, 0x81, r, r, r, program_flag(x), uint8_t(Rov3SubSsRegionMP2(x)),
                   0, uint8_t(kind)};
  put_count(d, 10);
  send(target, d, sizeof d);
}

bool wipeSs_GetCurReg(int target, int region, int kind) {
  // Takes a finished region, not an x, so no mapping is applied. The result is that of the send;
  // the register number itself is not returned here.
  uint8_t d[9] = {0, 0, kEffectFile, kCmdQuery, 0x0E, 0x40, uint8_t(region), 0, uint8_t(kind)};
  put_count(d, 7);
  return send(target, d, sizeof d);
}

void wipeSs_SendPatternNum(int target, int me, int mp2, int high, int low) {
  // high 0x01 and low 0x23 make the word 0x0123. It is copied with memcpy because it starts at the
  // odd offset 7.
  const uint16_t word = uint16_t((high & 0xFF) << 8 | (low & 0xFF));
  uint8_t d[9] = {0, 0, uint8_t(me), kCmdWipePattern, 0, uint8_t(mp2), 0, 0, 0};
  put_count(d, 7);
  memcpy(d + 7, &word, 2);  // host order; the link sends it big-endian
  send(target, d, sizeof d);
}

void wipeSs_SendDmePatternNum(int target, int me, int mp2, int thousands, int hundreds, int tens, int units) {
  // The link swaps the nibbles of both digit bytes.
  uint8_t d[10] = {0, 0, uint8_t(me), kCmdDmePattern, 0, uint8_t(mp2), 0, 0,
                   uint8_t(hundreds << 4 | (thousands & 0x0F)), uint8_t(units << 4 | (tens & 0x0F))};
  // Digits 1, 2, 3, 4 are stored as 0x21 and 0x43, which the link's nibble swap turns into 0x12
  // and 0x34.
  put_count(d, 8);
  send(target, d, sizeof d);
}

// ---- register operations ------------------------------------------------------------------------------

void devAct_pnu_x_fp_WipeRecall(NODE_BODY* node, LG_EV_MESSAGE* event, int kind, int reg) {
  const LgBlockConvData* c = enabled(node);
  if (!c) return;
  wipeSs_SendRecall(target(), c->effMeBoth + 1, kind, reg);
  // Recorded after the command is sent; a protected ME has already returned above and leaves no
  // macro event.
  record_recall(event, c, kind == kDmeWipeSsKind ? kDme.macro_event : kWipe.macro_event, reg);
}

void devAct_pnu_x_fp_WipeStore(NODE_BODY* node, int kind, int reg) {
  const LgBlockConvData* c = enabled(node);
  if (!c) return;
  wipeSs_SendStore(target(), c->effMeBoth + 1, kind, reg);
  // Reached only when the ME may be operated, so a refused store stays silent.
  Beeper_beep(1);
}

void devAct_pnu_x_fp_WipeDel(NODE_BODY* node, int kind, int reg) {
  const LgBlockConvData* c = enabled(node);
  if (!c) return;
  wipeSs_SendDelete(target(), c->effMeBoth + 1, kind, reg);
  Beeper_beep(1);
}

void devAct_pnu_x_fp_WipeUndo(NODE_BODY* node, int kind) {
  const LgBlockConvData* c = enabled(node);
  if (!c) return;
  // Undo has no register of its own to choose, so register 1 is sent each time.
  wipeSs_SendUndo(target(), c->effMeBoth + 1, kind, 1);
  const XptLinks& x = Xpt_Links();
  // The flag is set per block, for the block whose key was pressed, and only if the link function
  // is set.
  if (x.Pnlstatus_SetFlag_FlexWipeUndoFlash) x.Pnlstatus_SetFlag_FlexWipeUndoFlash(node_getLgBlockNum(node), 1);
}

// ---- pad actions ----------------------------------------------------------------------------------------

#define WS_ACT(name) void name(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int)
// The key is unused in actions that don't read a digit; the cast to void keeps the compiler from
// warning about it.
WS_ACT(devAct_pnu_x_fp_wipe_snapshot) { (void)key, root_key(node, event, kWipe); }
WS_ACT(devAct_pnu_x_fp_dme_wipe_snapshot) { (void)key, root_key(node, event, kDme); }
WS_ACT(devAct_pnu_x_fpWipeSnapshot) { (void)key, mode_menu(node, event, kWipe); }
WS_ACT(devAct_pnu_x_fpDMEWipeSnapshot) { (void)key, mode_menu(node, event, kDme); }
WS_ACT(devAct_pnu_x_fpWS_fp0001) { (void)key, enter_store(node, event, kWipe); }
WS_ACT(devAct_pnu_x_fpDWS_fp0101) { (void)key, enter_store(node, event, kDme); }
WS_ACT(devAct_pnu_x_fpWS_fp0002) { (void)key, leave_store(node, event, kWipe); }
WS_ACT(devAct_pnu_x_fpDWS_fp0102) { (void)key, leave_store(node, event, kDme); }
WS_ACT(devAct_pnu_x_fpWS_fp0003) { (void)key, ptn_start(node, event); }
WS_ACT(devAct_pnu_x_fpDWS_fp0103) { (void)key, ptn_start(node, event); }
WS_ACT(devAct_pnu_x_fpWS_fp0005) { ptn_digit(node, event, key, kWipe); }
WS_ACT(devAct_pnu_x_fpDWS_fp0105) { ptn_digit(node, event, key, kDme); }
WS_ACT(devAct_pnu_x_fpWS_fp0006) { (void)key, ptn_enter(node, event, kWipe); }
WS_ACT(devAct_pnu_x_fpDWS_fp0106) { (void)key, ptn_enter(node, event, kDme); }
WS_ACT(devAct_pnu_x_fpWS_ExitPtnNo) { (void)key, on_push(node, event, "..@RECALL"); }
WS_ACT(devAct_pnu_x_fpDWS_ExitPtnNo) { (void)key, on_push(node, event, "..@RECALL"); }
WS_ACT(devAct_pnu_x_fpWS_fp0007) { reg_digit(node, event, key, kWipe, op_recall); }
WS_ACT(devAct_pnu_x_fpDWS_fp0107) { reg_digit(node, event, key, kDme, op_recall); }
WS_ACT(devAct_pnu_x_fpWS_fp0008) { (void)key, undo_key(node, event, kWipe); }
WS_ACT(devAct_pnu_x_fpDWS_fp0108) { (void)key, undo_key(node, event, kDme); }
WS_ACT(devAct_pnu_x_fpWS_fp0009) { reg_digit(node, event, key, kWipe, op_store); }
WS_ACT(devAct_pnu_x_fpDWS_fp0109) { reg_digit(node, event, key, kDme, op_store); }
WS_ACT(devAct_pnu_x_fpWS_fp0010) { (void)key, on_push(node, event, "..@DELETE"); }
WS_ACT(devAct_pnu_x_fpDWS_fp0110) { (void)key, on_push(node, event, "..@DELETE"); }
// Counterpart of the DELETE push above: releasing the key returns to RECALL, so delete mode lasts
// while it is held.
WS_ACT(devAct_pnu_x_fpWS_fp0011) { (void)key, on_release(node, event, "..@RECALL"); }
WS_ACT(devAct_pnu_x_fpDWS_fp0111) { (void)key, on_release(node, event, "..@RECALL"); }
WS_ACT(devAct_pnu_x_fpWS_fp0013) { reg_digit(node, event, key, kWipe, op_delete); }
WS_ACT(devAct_pnu_x_fpDWS_fp0113) { reg_digit(node, event, key, kDme, op_delete); }
#undef WS_ACT

void XptWipeSs_Bind() {
#define XPT_WIPESS_BIND(name) node_bindAction(NH_##name, name);
  // Expands the action list into one node_bindAction call per name. A name in the list needs both
  // a function here and an NH_ constant, or the build fails.
  XPT_WIPESS_ACTIONS(XPT_WIPESS_BIND)
#undef XPT_WIPESS_BIND
}
