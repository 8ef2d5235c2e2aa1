// Key row delegation and key split: the pad functions that delegate the
// key-1 row ("Row1") and key-2 row ("Row2") of an ME crosspoint module to
// a key's fill bus, a utility or DME bus or a key-bus utility, the keyer
// follow-up, the key-bus utility bank, and the key split (while a key's
// delegation button is held the other key row shows the key's source).
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;

// 1 for a key fill code 0..7 / a key source code 25..32.
int pnu_x_me_xpt_PushFillCheck(int code);
int pnu_x_me_xpt_PushSrcCheck(int code);
// Key 0..7 of a delegation code (0..7 fill, 25..32 source); -1 for none.
int XptKeyDeleg_KeyOfCode(int code);

// Keyers with auto link follow the key of a delegation code.
void devAct_keyer_auto_link(NODE_BODY* node, int code);
// Key-bus utility assign mode of set 0..11 (kept per ME: a second-program
// set shares its ME's), row slot 0..3: bits 0..6 the bank, bit 7 on.
void devAct_MeXptCmd_KeyBusUtil_SetBank(int me, int bank, int slot);
void devAct_MeXptCmd_KeyBusUtil_SetModeOn(int me, int slot);
int devAct_MeXptCmd_KeyBusUtil_GetBank(int me, int slot);
// A press on key row 0..1 delegated to a key-bus utility.
void pnu_x_devAct_MeXptCmd_KeyBusUtil(NODE_BODY* node, LG_EV_MESSAGE* event, int row);

// Key split of key 0..7 of ME 0..5: press kind 0 (push) shows the key's
// source on the other key row, 1 (release) restores the rows.
void pnu_x_devAct_MeXpt_SplitCheck(int me, int key, int press_kind);
// Releases the split of keys 0..7 of the block's ME.
void pnu_x_devAct_MeXpt_SplitReleaseAll(int block);
// 1 with the key's source-signal state in *out when a key row, a free
// row or the key-AUX delegation of set 0..11 shows key 0..7's source bus.
int pnu_x_me_xpt_SrcCheck(int set, int key, int* out);

// Delegation of key row 0..1 to code 0..22 by a pad press.
void devAct_Xpt_FlxPad_Me_Row_Deleg(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int code);

// Binds the delegation functions to the pad table and the split release
// to the panel's slot (installer).
void XptKeyDeleg_Bind();
