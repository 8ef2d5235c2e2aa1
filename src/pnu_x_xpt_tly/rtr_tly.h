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
#include "pmp_if/pmp_records.h"

// ---- AUX row status areas (shared with the AUX-mode rows) ---------------------------------
constexpr int kAuxRowBlock0 = 142, kAuxRowBlock1 = 143;
constexpr int kAuxRowLeds = 80;  // LED records per button row
// AUX row 0/1 of block 142/143, -1 for any other block.
int auxRow_OfBlock(int block);
// LED record 0..3 (row heads) or 4 + 80 r + i (button i of row r) of a
// crosspoint block status area; null outside the area.
LgDevLedStatus_t* auxRow_Led(uint8_t* status, int record);
// Button i of button row r (0 A, 1 B, 2 KEY1, 3 KEY2); null beyond the row.
LgDevLedStatus_t* auxRow_Button(uint8_t* status, int row, int i);
// Writes (level, colour) through the lamp writer; nothing for null.
void auxRow_Lamp(LgDevLedStatus_t* led, int level, int colour);
// The unlit lamp: glow level, white.
void auxRow_Unlit(LgDevLedStatus_t* led);
// The row's 32-byte initial-status pad record fields.
struct AuxRowPad {
  int key_mode_a, key_mode_b;  // 1: the row selects key sources
  bool second_deleg;           // the B row controls a bus / destination of its own
  bool router;                 // router mode
};
AuxRowPad auxRow_Pad(int row);
// The AUX crosspoint area of the initial status: the A and B delegation
// buttons of AUX mode or the destination delegation buttons of router
// mode (255 none), and the router level bitmap.
struct AuxRowSel {
  int a, b;
  int level_bitmap;
};
AuxRowSel auxRow_Sel(int row, bool router);
// Bus-row count (0xFF no hardware) and delegation-row count of an AUX
// row, from its AUX-mode or router-mode record of the panel work buffer.
void auxRow_Counts(int row, bool router, int* count, int* deleg_count);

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
