// ME-AUX mode of the key rows: while a ME's key-row mode is AUX the key-1
// row chooses one of the ME's AUX delegations (a bus of the setup's
// key-delegation AUX assignment) and the key-2 row selects the sources of
// that bus.  The A and B rows keep working as ME rows.  Also the KEY and
// AUX MIX pad functions of this mode and the conversions from a ME-AUX
// delegation to a bus id.  Runs on "Panel Main"; the tallies read the
// same answers on "Panel Status".
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;

constexpr int kMeAuxNone = 255;           // no delegation, no bus
constexpr int kMeAuxDelegations = 36;     // delegation buttons of a set
constexpr int kKeyAuxTaken = 109;         // key-AUX delegation: the KEY function took the row
constexpr int kKeyBusUtilFirst = 217;     // key-bus utility 1 .. 10 as bus ids 217..226
constexpr int kKeyBusUtilLast = 226;

// The block of the bus a set's ME-AUX row is delegated to: for ME 0..5
// and their second programs (6..11) with a delegation, *bus_id (255 when
// inhibited or none) and *deleg (255 none) are written; the bus's
// crosspoint block, or -1 when there is none.  Either out pointer may be
// null.
int pnu_x_MeAuxMetoBlockGet(int set, int* bus_id, int* deleg);
// A bus id as the ME-AUX row may use it: 255 for a ME key bus whose key
// operation is inhibited, and for the second-program utility-2 buses while
// the second program refuses them; otherwise the bus id.
int MeAuxMetoBusId(int set, int bus_id);
// The bus of the set's key-AUX delegation (a key split showing key 1..8's
// source, codes 25..32): *bus_id is replaced and its block returned; -1
// (bus id unchanged) for any other delegation.
int pnu_x_keyAuxPushSel(int set, int* bus_id);
// The current source of the ME-AUX row's bus: the key-AUX delegation's
// bus when one is set, else the ME-AUX delegation's bus.  The bus id,
// with *pair its current source (0xFFFF when unknown); -1 (pair 0xFFFF)
// for no bus or a key-bus utility.
int pnu_x_meaux_xpt_pair(int set, int* pair);

// Display memory of a set 0..11 (for the tallies and tests): the saved
// display mode (255 none), the last press kind of the delegation row and
// the source code (25..32) of a key bus chosen there (255 none).
struct MeAuxDisplayMemory {
  uint8_t saved_mode, press_kind, key_code;
};
MeAuxDisplayMemory MeAux_DisplayMemory(int set);
// Every set back to its start value.
void XptMeAux_Init();

// Presses on the key rows in AUX mode (the common row handler's AUX
// branch): the key-1 row is the delegation row, the key-2 row the
// crosspoint row of the delegated bus.
void devAct_pnu_x_me_xpt_meaux_deleg(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_pnu_x_me_xpt_meaux_xpt(NODE_BODY* node, LG_EV_MESSAGE* event);

// A re-entry key of the key-2 row in AUX mode: crosspoint 0..299 of the
// set's own table as an AUX crosspoint on the ME-AUX bus.
void XptMeAux_Reentry(const LG_EV_MESSAGE* event, int crosspoint);

// Pad functions of AUX mode: KEY (push and release), AUX MIX (push).
void devAct_Xpt_FlxPad_Me_Key(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_Aux_Mix(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);

// Binds the pad functions and fills the ME-AUX slot of the links.
void XptMeAux_Bind();
