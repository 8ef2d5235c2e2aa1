// Key conversion of the assignable modules: the transition and simple
// transition blocks, the Varo Vers, the trackball module and the utility
// modules.  The engineering setup says which function each of their
// buttons has; before the action trace offers an event to a node of such
// a block it turns the event's device tag into a converted key, whose
// code the trees' rows test.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"
#include "node/node.h"

// Conversion lists: {setup function, command code} pairs.
extern const uint16_t PnlConvertList_Trans_A[52][2];
extern const uint16_t PnlConvertList_Trans_B[16][2];
extern const uint16_t PnlConvertList_TB_A[42][2];
extern const uint16_t PnlConvertList_TB_B[19][2];
extern const uint16_t PnlConvertList_FlexPad[37][2];

// key.code from key.function: list Trans_B for a kind other than 0, else
// Trans_A; 255 when the list does not hold the function.
void convert_cmd_pnl2lbt_Trans(LgEvConvKey_t* key);
// key.code from key.function: the function itself for a kind other than
// 0 with DEV on the path, else list TB_B (kind not 0) or TB_A (kind 0);
// a function the list does not hold gives 0x43 when it is 0x43, else 255.
void convert_cmd_pnl2lbt_TB(LgEvConvKey_t* key, int devActive);
// key.code from key.function by list FlexPad; 0xFFFF when not found.
void convert_cmd_pnl2lbt_FlexPad(LgEvConvKey_t* key);

// The key a code-routed node of `block` sees for `event`, rebuilt for
// every node visit.  It starts as kind 0, code 0xFFFF, function 0xFFFF
// (no row of any tree routes that code).  Returns 1 to call the node's
// action with the key, 0 to skip the call: a transition block without a
// panel line or assigned ME, or a transition button without a record.
int node_buildConvKey(int block, const LG_EV_MESSAGE* event, LgEvConvKey_t* key);
