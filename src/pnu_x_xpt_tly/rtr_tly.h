// Router mode of the two AUX row blocks (142, 143): the lamps of the A and
// B bus rows, which show the router source of the delegated destination
// on the row's reference level, and the router setup lookups between
// delegation buttons, destinations, source buttons and source numbers.
// The rows run on "Panel Status"; the lookups only read the setup and are
// also called from "Panel Main" and the timeline.
#pragma once
#include <cstdint>

#include "node/node.h"
#include "pnu_x_xpt/xpt_rtrkey.h"

// ---- router setup lookups (the delegation, shift-mode and source-key
// lookups are in pnu_x_xpt/xpt_rtrkey.h) -------------------------------
// Reference level 1..8 of the AUX row of block 142/143; 0xFFFF when the
// selected level button is not assigned; -1 when none is selected or its
// entry names no level.
int pnu_x_RouterGetLevelRefBtnNo(int block);
// The reference level 1..8, or 0 when the row has none (no source is read then).
int pnu_x_RouterRefLevel(int block);
// Current source (14 bits) and on-air flag (bit 15) of a destination on a
// level; 0, or -1 with source 0 for a level outside 1..8 or no destination.
int RouterGetRtXptInfo(int level, int destination, int* source, int* on_air);
// Protect bit of a destination on a level (0 outside).
int RouterGetRtXptInfo2Protect(int level, int destination, int* protect);
// First source button 0..127 of the delegation button's source table that
// holds the source (1..1024, up to 9999 with the live-system network); -1
// when none or out of range.
int RouterGetSetupSrcToXpt(int row, int button, int source);
// 0 the source sits on a free button, 1 only on inhibited buttons, 2 absent
// or out of range.
int RouterGetSetupSrcToXpt_Inhibit(int row, int button, int source);

// ---- router-mode bus rows ---------------------------------------------------------------
// Both bus rows of the node's AUX row block in router mode.
void devTly_pnu_x_me_xpt_rtr_bus_xpt(NODE_BODY* node, uint8_t* status);
// One bus row (0 A, 1 B) with the second delegation on.
void pnu_x_router_xptTallyBus(int row, int which, int button, uint8_t* status, int colour, bool shift_on);
// Every source lamp of the row and its SHIFT lamp unlit.
void rtr_bus_xpt_inhibit(int which, int row, uint8_t* status);
