// Crosspoint shift: shift lock (a row's shift follows the source the
// switcher reports on its bus), SHIFT ALL, the delegation SHIFT key and
// turning shift off when a mode ends.  A row's shift is the state of its
// SHIFT_ON / SHIFT_OFF nodes, moved by node-path requests.
#pragma once
#include <cstdint>

#include "node/node.h"

typedef struct _LgBlockConvData LgBlockConvData;
struct InitStsXpt_t;

// 1 while a macro attach mode or the inhibit setting mode is on.
int IsShiftLock();
// IsShiftLock, a key-source delegation (25..32), a key split on the set
// or the set's utility mode.
int IsKeyShiftLock(const LgBlockConvData* conv, int deleg_code);

// Sends the four rows' (with_key1: KEY1 first) SHIFT_ON or SHIFT_OFF to
// the block and stores `state` as the set's SHIFT ALL state.  Arguments
// outside block 0..172, set 0..11, state 0..2 do nothing.
void pnlmain_send_msg_shift_ope(int block, int set, int on, int state, int with_key1);
// SHIFT ALL key of the ME module (not the key-1 row) and its pad
// function (all four rows); the delegation SHIFT key of the key-1 row.
void DevAct_MeXpt_ShiftAll(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_Xpt_FlxPad_Me_Shift_All(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int b, int f, int set);
void DevAct_MeXpt_DelegShift(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);

// Shift off: one row of a block; all rows of every momentary ME row;
// every ME and AUX row (PRE/POST MACRO release, end of inhibit setting).
void devAct_Xpt_Me_Shifh_off(int block, int row);
void devAct_Xpt_Me_Shifh_off_All();
void devAct_Xpt_Shifh_off_All();
// Every row that uses crosspoint table 0..14: shift off / re-decided.
void xpt_change_shift_off(int table);
void xpt_change_shift_lock(int table);
// Every row of the blocks of ME 0..5 re-decided from the current sources:
// the key rows by their delegated buses, the A and B rows SHIFT_ON when
// their source is reachable shifted, else SHIFT_OFF; their buses are
// those of the block's line, or with main_sub 0 / 1 of the main / second
// program's side.
void xpt_change_shift_lock_check(int me);
void xpt_change_shift_lock_check_main_sub(int me, int main_sub);

// Shift lock after the switcher reported a crosspoint (called on "Cmd
// Handler"; only node-path requests leave it): kind 0 an ME bus of ME
// 0..5, kind 2 a DME utility bus (15 or 2).
void xpt_change_shift_lock_check_bus(int kind, int me, int bus);
void xpt_change_shift_lock_check_bus_Block(int kind, int me, int bus, int block);
// After an AUX-type bus change (kind 3 AUX, 4 DME, with its bus id): the
// ME blocks whose key rows are in ME-AUX or free mode.
void xpt_change_shift_lock_check_AuxOnMe(int kind, int group);
// After any bus change, reported as switcher status (group, bus) with the
// new source pair: the A and B buses of the AUX rows with second
// delegation follow it.
void xpt_change_shift_lock_check_Aux(int group, int bus, int pair);
// The decision for row 0..3 of a block: SHIFT_ON when the pair is only
// reachable shifted, SHIFT_OFF when only unshifted.
void xpt_shift_lock_check_node(int row, int block, int me, int set, int pair, int bus_id);
// Re-decides key row 0 or 1 of a block after its delegation changed, with
// the current source of the row's bus; in utility mode row 0..3 with its
// utility bus.
void Xpt_FlxPad_Row_Refresh(int block, int row);
// 1 when `crosspoint` is among the first `count` entries of `list` (or,
// with second_half, among the next `count`).
int XptTally_ShiftCheck(int crosspoint, const uint16_t* list, int count, int second_half);

// Binds the shift keys to the crosspoint tree and the pad table.
void XptShift_Bind();
