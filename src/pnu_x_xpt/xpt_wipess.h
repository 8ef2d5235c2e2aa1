// Wipe and DME-wipe snapshot pads of the Vuroz Ode: the switcher keeps
// these snapshots in its own registers, so every operation is one
// processor command (packet id 10, effect address 0xA2) built here.  The
// same senders serve the key snapshot delete, the macro replay of wipe
// snapshot recalls and the processor link's current-register queries.
// Commands are built in host order; the processor link converts them.
#pragma once
#include <cstdint>

#include "node/node.h"

// Record kinds of the switcher's snapshot registers.
constexpr int kWipeSsKind = 36;     // wipe snapshot
constexpr int kDmeWipeSsKind = 37;  // DME-wipe snapshot
constexpr int kKeySsKindFirst = 18;  // key snapshot of key 1 (.. 25 key 8)

// ROV3 snapshot region of an ME half, x = effect ME id + 1 (113..118 for
// a line that drives both programs); any other x comes back unchanged.
int Rov3SubSsRegionMP2(int x);

// Store, recall, undo and delete of register `reg` of record kind `kind`
// on the ME half x (effect ME id + 1, or ME + 1 for a key snapshot).
void wipeSs_SendStore(int target, int x, int kind, int reg);
void wipeSs_SendRecall(int target, int x, int kind, int reg);
void wipeSs_SendUndo(int target, int x, int kind, int reg);
void wipeSs_SendDelete(int target, int x, int kind, int reg);
// Asks the switcher for the current register of an ROV3 region; false
// when the command queue refused the request.
bool wipeSs_GetCurReg(int target, int region, int kind);
// Wipe pattern number: the BCD word as high byte (thousands, hundreds)
// and low byte (tens, units).
void wipeSs_SendPatternNum(int target, int me, int mp2, int high, int low);
// DME-wipe pattern number from its four decimal digits.
void wipeSs_SendDmePatternNum(int target, int me, int mp2, int thousands, int hundreds, int tens, int units);

// Pad actions of the WIPE_SS and DME_WIPE_SS nodes and the root's mode
// keys (node, event, converted key, row constant).
#define XPT_WIPESS_ACTIONS(X)                                                                                       \
  X(devAct_pnu_x_fp_wipe_snapshot) X(devAct_pnu_x_fp_dme_wipe_snapshot) X(devAct_pnu_x_fpWipeSnapshot)              \
  X(devAct_pnu_x_fpDMEWipeSnapshot) X(devAct_pnu_x_fpWS_fp0001) X(devAct_pnu_x_fpWS_fp0002)                         \
  X(devAct_pnu_x_fpWS_fp0003) X(devAct_pnu_x_fpWS_fp0005) X(devAct_pnu_x_fpWS_fp0006) X(devAct_pnu_x_fpWS_fp0007)    \
  X(devAct_pnu_x_fpWS_fp0008) X(devAct_pnu_x_fpWS_fp0009) X(devAct_pnu_x_fpWS_fp0010) X(devAct_pnu_x_fpWS_fp0011)    \
  X(devAct_pnu_x_fpWS_fp0013) X(devAct_pnu_x_fpWS_ExitPtnNo) X(devAct_pnu_x_fpDWS_fp0101)                            \
  X(devAct_pnu_x_fpDWS_fp0102) X(devAct_pnu_x_fpDWS_fp0103) X(devAct_pnu_x_fpDWS_fp0105)                             \
  X(devAct_pnu_x_fpDWS_fp0106) X(devAct_pnu_x_fpDWS_fp0107) X(devAct_pnu_x_fpDWS_fp0108)                             \
  X(devAct_pnu_x_fpDWS_fp0109) X(devAct_pnu_x_fpDWS_fp0110) X(devAct_pnu_x_fpDWS_fp0111)                             \
  X(devAct_pnu_x_fpDWS_fp0113) X(devAct_pnu_x_fpDWS_ExitPtnNo)
#define XPT_WIPESS_DECLARE(name) void name(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
XPT_WIPESS_ACTIONS(XPT_WIPESS_DECLARE)
#undef XPT_WIPESS_DECLARE

// Register operations of a pad block on register `reg` (1..10) of
// record kind 36 or 37 (macro event 18 or 19 for a recall).
void devAct_pnu_x_fp_WipeRecall(NODE_BODY* node, LG_EV_MESSAGE* event, int kind, int reg);
void devAct_pnu_x_fp_WipeStore(NODE_BODY* node, int kind, int reg);
void devAct_pnu_x_fp_WipeDel(NODE_BODY* node, int kind, int reg);
void devAct_pnu_x_fp_WipeUndo(NODE_BODY* node, int kind);

// Conversion record of a pad node's block; null above block 172 or for a
// block without an ME.
const struct _LgBlockConvData* XptFp_Conv(const NODE_BODY* node);
// The switcher target of the pads' commands.
int XptFp_Target();

// The two digits that name ME 0..5 (P/P, ME1..ME5) in its menu page
// texts: half 0 the main half (or keys 1..4), half 1 the second half (or
// keys 5..8); "" outside.
const char* XptFp_PageDigits(int me, int half);

// Binds the actions above to the Flex tree's handler ids.
void XptWipeSs_Bind();
