// AUX crosspoint rows: the two AUX rows (blocks 142 and 143, pad sets 12
// and 13) in AUX mode, their Varo Ver functions, the bus checks that the
// crosspoint tallies and ME rows share, and the GPI-driven AUX crosspoint
// override.  Row and pad handlers run on "Panel Main"; the override on
// "Timeline".
#pragma once
#include <cstdint>

#include "node/node.h"
#include "pnu_x_xpt/xpt_flxpad.h"

struct InitStsXpt_t;
struct PnlBufRow_t;

constexpr int kAuxBlock0 = 142;  // first AUX row; 143 the second
constexpr int kAuxSet0 = 12;     // pad set of the first AUX row
enum AuxRowNode : int { AUX_KEY1, AUX_KEY2, AUX_ABUS, AUX_BBUS };
// Pad record bytes of the AUX rows.
enum AuxPadByte : int {
  AUXPAD_DEST_DISPLAY = 3,
  AUXPAD_KEY1 = 4,
  AUXPAD_KEY2 = 5,
  AUXPAD_2ND_DELEG = 6,
  AUXPAD_INDEX = 12,
  AUXPAD_ROUTER = 23
};
// Selections of the initial status, from SetupInitStatus_GetAuxXpt() + 4r.
enum AuxSelByte : int { AUXSEL_FIRST = 0, AUXSEL_SECOND = 1, AUXSEL_RTR_FIRST = 8, AUXSEL_RTR_SECOND = 9, AUXSEL_RTR_LEVEL = 10 };

// ---- row helpers shared with the router keys ------------------------------------------------
// AUX row 0..1 of a block, -1 for another block.
int XptAux_Row(int block);
// The row's pad record (null before the setup store is mapped).
InitStsXpt_t* XptAux_Pad(int row);
// Byte `at` (AuxSelByte) of row's selections (null before mapping).
uint8_t* XptAux_Sel(int row, int at);
// Its bytes are read and written whole (Setup_ByteLoad, Setup_ByteStore):
// "Panel Main" writes them while other threads read them.
// Selected child of a row node is SHIFT_ON; select SHIFT_ON or SHIFT_OFF.
bool XptAux_Shifted(int block, int row_node);
void XptAux_SetShift(int block, int row_node, bool on);
// Held-button bitmap of the A (bus 2) or B (bus 3) row of a work record.
void XptAux_Held(PnlBufRow_t& rec, int bus, int n, bool on);
// Lowest held button of the row, -1 when none.
int XptAux_LowestHeld(const PnlBufRow_t& rec, int bus);

// Shift button of the A (row 0) or B (row 1) source row with second
// delegation on: 1 when the press is handled.
int push_shift_btn_2nd_deleg_on(int row, int n, int mode, int press_kind, int block);
// With second delegation off: momentary A-row shift; always 1.
int push_shift_btn_2nd_deleg_off(int press_kind, int block);

// ---- delegation-key bytes: the last press kind (0 push, 1 release, 2
// hold) of each destination's delegation key, bus id 0..215 -------------
int Pnlmain_GetDelegBtnStatus(int bus_id);  // 1 beyond 215
void Pnlmain_SetDelegBtnStatus(int bus_id, int press_kind);
// 1 for bus ids 0..122, 0 above (panel buffer initialisation).
void XptAux_DelegBtnInit();

// Bus id of delegation position `index` of AUX row 0..1 (bit 15 set:
// inhibited); 255 (unassigned) for an index of 128 or more.
int XptAux_DelegBus(int row, int index);
// Crosspoint table 0..14 of a bus id's block; -1 without one.
int XptAux_BusTable(int bus_id);

// ---- row presses ---------------------------------------------------------------------------
// A press on row `bus` (0 KEY1, 1 KEY2, 2 A row, 3 B row) of block 142 or
// 143, by the row's mode (AUX or router).
void devAct_pnu_x_me_xpt_aux_bus(int bus, NODE_BODY* node, LG_EV_MESSAGE* event);
// Delegation keys in AUX mode: w 0 the KEY1 row, 1 the KEY2 row.
void devAct_pnu_x_me_xpt_aux_key_common(NODE_BODY* node, LG_EV_MESSAGE* event, int w);
// Source buttons in AUX mode: bus 2 the A row, 3 the B row.
void devAct_pnu_x_me_xpt_aux_bus_xpt(NODE_BODY* node, LG_EV_MESSAGE* event, int bus);

// ---- AUX Varo Ver ---------------------------------------------------------------------------
constexpr int kXptAuxFuncRows = 58;
// Row n (taken as 8 bits) of the AUX function table; 58 or more is
// logged (at most 10 times) and gives row 0.
const XptFlxPadFunc_t* Pnlmain_GetXpt_FlxPad_AuxFuncTbl(int n);
int Pnlmain_GetFlxPad_Aux_Setup_CopyFrom();
int Pnlmain_GetFlxPad_Aux_Setup_CopyTo();
void devAct_Xpt_FlxPad_Aux_RouterMode(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_2ndDelegation(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_Destination(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_AuxMix(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_2ndAuxMix(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_XptHold(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_2ndXptHold(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_Key(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_2ndKey(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
// Program re-entry keys (codes 24..35 Row3, 36..47 Row4).
void devAct_Xpt_FlxPad_Aux_Row_Xpt_Reentry(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_MacroTake(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_Setup_Copy(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);

// ---- bus checks shared with the crosspoint tallies and the ME rows -------------------------
// 1 when a crosspoint may be taken on the bus.
int AuxXptEnableCheck(int bus_id);
// Writes the key flag a crosspoint on the bus must carry (default: `key`).
void DMELinkCheck_UserKey(int bus_id, int key, int* out);
int KeySrcBus_MeSourceBusId(int bus_id);
int AuxMixBusCheck(int bus_id);
int AuxBusIdToRov3(int bus_id);
int devAct_AuxDuallink_chk();
int pnu_x_get_dmexpt_near_far(int bus_id);

// ---- AUX crosspoint override (GPI, on "Timeline") ---------------------------------------------
// AUX bus 1..48, source 1..180: 1 when acted (latched mode: always 1).
int aux_xptOverride(int bus, int source);
int aux_xptOverrideRelease(int bus, int source);
// Every pass of the GPI engine: counts the saved crosspoints down.
void aux_xptOverrideClearCheck();
// Finds the source on the AUX's table and sends it: 1 when sent.
int aux_xptOverride_Only(int bus, int source);
// Empties the 48 override records.
void PnlAuxBusXptOverrideBusInit();
// One record, for tests and the debugger: saved crosspoint (0x3FF none),
// saved key flag, clear counter, active and previous source (-1 none).
struct AuxOverrideRecord {
  int saved, key, clear, active, previous;
};
AuxOverrideRecord XptAux_OverrideRecord(int bus);

// Binds the AUX function table into the pad dispatch (installer).
void XptAux_Install();
// Binds a tally to the AUX table row of a code (the crosspoint tallies'
// installer, after XptAux_Install); 1 done, 0 for a code without a row.
int XptFlxPad_BindAux(uint16_t code, XptFlxPadTly_t tally);
