// Router keys on the AUX rows: in router mode the key rows choose router
// destinations, the A and B rows router sources, four pad keys the
// router level, and the hold keys hold router destinations against
// router snapshot recalls.  Runs on "Panel Main"; the hold is read by the
// snapshot engine and RouterSetRtXpt is called by the macro engine, the
// router snapshots and the menu, each on its own thread.
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;

constexpr int kRtrPositions = 64;  // router destination positions 0..63

// ---- router setup lookups (also read by the crosspoint tallies and the menu)
// Destination shift mode of AUX row 0..1; -1 for another row.
int RouterDelegShiftMode(int row);
// Bit 15 (inhibited) of destination position `position`; 0 for a
// position of 128 or more.
int RouterGetSetupDelegToDest_Inhibit(int row, int position);
// Router destination number (15 bits) of position 0..127; -1 outside.
int RouterGetSetupDelegToDest(int row, int position);
// Source shift mode of the position's source table; -1 for positions
// above 64 or a table number beyond the five tables.
int RouterXptShiftMode(int row, int position);
// Router source number (15 bits) of source key 0..127 in the position's
// source table; -1 for positions above 63, keys above 127 or a table
// above 4.
int RouterGetSetupXptToSrc(int row, int position, int key);
// Level mask (the raw level button assign entry) of the AUX row's
// selected level key; -1 when the selected level is not one of 1, 2, 4, 8.
int pnu_x_RouterGetLevelRefBtnNo_toSetup(int block);

// ---- keys -----------------------------------------------------------------------------
void devAct_pnu_x_me_xpt_rtr_key1(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_pnu_x_me_xpt_rtr_key2(NODE_BODY* node, LG_EV_MESSAGE* event);
// Source keys of the A row (bus 2) and B row (bus 3).
void devAct_pnu_x_me_xpt_rtr_bus_xpt(NODE_BODY* node, LG_EV_MESSAGE* event, int bus);

// Level keys 1..4 (pad codes 20..23).
void devAct_Xpt_FlxPad_Aux_RouterLevel1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_RouterLevel2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_RouterLevel3(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Aux_RouterLevel4(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);

// Hold key of the first (which 0) or second (which 1, needs second
// delegation on) destination of AUX set 12..13: toggles its hold.
void devAct_AuxXpt_rtr_hold2(int set, int second_delegation, int which);
// 1 when destination position (taken as 8 bits) is at most 63 and held.
int devAct_AUX_XPT_xptHoldIsOn(int position);

// Records and runs the router crosspoint event of a press; 0.
int mac_RouterSetRtXpt(const LG_EV_MESSAGE* event, int position, int source, int level_mask);
// Asks router control for the crosspoint on the levels of the mask
// (destination and source counted from 1).
void RouterSetRtXpt(int level_mask, int dest, int source);

// Every hold off (start; tests).
void XptRtrKey_Init();
