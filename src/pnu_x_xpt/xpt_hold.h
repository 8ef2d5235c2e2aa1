// Crosspoint hold: the hold keys of the crosspoint pad and of the ME
// module, the hold of any bus id, and the panel bus override that holds
// an A or B bus while one of its source buttons is pressed.
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;

// Sends an ME bus hold command {5, 0, A1, B7, ME, bus, value} for line
// main/sub m: buses above 1 once; A/B once for m 0, on the second
// program's bus (2, 6) for m 1, on both for m 2 (the override follows).
void pnlMain_sendMessPID_ME_XptHold(int main_sub, int bus, const uint8_t* data, int length, int me);
// The panel releases its hold of (ME, bus): override 2, hold value 0.
void PnlBusOverRideOFF(int main_sub, int me, int bus);
// Toggles the hold of a bus id.
void Pnlmain_SendRov3_XptHold(int bus_id);
// Hold of the bus the block's ME-AUX row is delegated to.
void devAct_pnu_x_AuxXpt_xpt_hold2(NODE_BODY* node);
// XPT HOLD key of the ME module.
void DevAct_Pnu_X_Me_Xpt_XptHold(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);

// Pad hold functions.
#define XPT_HOLD_PAD(name) void devAct_Xpt_FlxPad_Me_##name(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int)
XPT_HOLD_PAD(Xpt_Hold_A);
XPT_HOLD_PAD(Xpt_Hold_B);
XPT_HOLD_PAD(Xpt_Hold_Key1);
XPT_HOLD_PAD(Xpt_Hold_Key2);
XPT_HOLD_PAD(Xpt_Hold_Key3);
XPT_HOLD_PAD(Xpt_Hold_Key4);
XPT_HOLD_PAD(Xpt_Hold_Key5);
XPT_HOLD_PAD(Xpt_Hold_Key6);
XPT_HOLD_PAD(Xpt_Hold_Key7);
XPT_HOLD_PAD(Xpt_Hold_Key8);
XPT_HOLD_PAD(Xpt_Hold_Utility1);
XPT_HOLD_PAD(Xpt_Hold_Utility2);
XPT_HOLD_PAD(Xpt_Hold_Utility3);
XPT_HOLD_PAD(Xpt_Hold_DME_External);
XPT_HOLD_PAD(Xpt_Hold_DME_Utility1);
XPT_HOLD_PAD(Xpt_Hold_DME_Utility2);
XPT_HOLD_PAD(Xpt_Hold);
#undef XPT_HOLD_PAD

// Binds the hold handlers to the crosspoint tree and the pad table.
void XptHold_Bind();
