// AUX mode of the two AUX row blocks (142, 143): the lamps of the A and B
// bus rows, which show and select the sources of the AUX (or other
// switcher) buses their delegation buttons name, and of the two delegation
// rows in AUX and router mode; the AUX mix partner lamp.  Entered from the
// crosspoint row tallies on "Panel Status" with (node, block status area);
// other blocks draw nothing.
#pragma once
#include <cstdint>

#include "node/node.h"

// ---- entry points ------------------------------------------------------------------------
// Bus rows: router mode -> the router rows, AUX mode -> the AUX bus rows.
void devTly_pnu_x_me_xpt_aux_abus(NODE_BODY* node, uint8_t* status);
void devTly_pnu_x_me_xpt_aux_bbus(NODE_BODY* node, uint8_t* status);
// Delegation rows KEY1 and KEY2 in either mode.
void devTly_pnu_x_me_xpt_aux_key1(NODE_BODY* node, uint8_t* status);
void devTly_pnu_x_me_xpt_aux_key2(NODE_BODY* node, uint8_t* status);

// ---- rows ----------------------------------------------------------------------------------
// The bus rows in AUX mode: row 2 A, 3 B.
void devTly_pnu_x_me_xpt_aux_bus_xpt(NODE_BODY* node, uint8_t* status, int row);
// Delegation row `which` (0 KEY1, 1 KEY2) with head LED 2 or 3, AUX (0)
// or router (1) mode.
void devTly_pnu_x_me_xpt_aux_key_xpt_common(NODE_BODY* node, uint8_t* status, int which, int head, int router);
// One bus row with the second delegation on.
struct AuxBusRow {
  int aux_row;      // 0, 1
  int which;        // 0 A, 1 B
  uint16_t pair;    // the bus's selected pair, 0xFFFF none
  int shift_mode;   // 0, 1, 2
  int table_shift;  // the table's own shift mode
  int colour;       // selected colour
  bool shift_on;    // the row's SHIFT_ON is the selected child
  int bus_id;
  int block;        // bus-status block, 255 none
  int near_far;
  int key_flag;
  int deleg;        // delegation button
};
void pnu_x_aux_xptTallyBus(const AuxBusRow& r, uint8_t* status);
// One bus over both rows (second delegation off): `page` 1 shows the
// entries after the A row.
void devTly_pnu_x_me_xpt_aux_bus_xpt_2NdOff(uint8_t* status, const AuxBusRow& r, bool page);
// Every button lamp of the row and its SHIFT lamp unlit.
void aux_bus_xpt_inhibit(int which, int aux_row, uint8_t* status);

// ---- delegation buses ---------------------------------------------------------------------
// The bus of AUX row 0/1's delegation button in AUX mode: its assign
// entry (-1 for no button; bit 15 disabled), bus id, crosspoint block and
// that block's table shift mode (255 none, also for a disabled entry).
struct AuxDelegBus {
  int entry;
  int bus_id;
  int block;
  int table_shift;
};
AuxDelegBus auxRow_DelegBus(int row, int button);
// Pair of crosspoint `index` of the bus block's table (0 outside), with
// the module-inhibit bit 15 of that delegation's crosspoint.
uint16_t auxRow_ButtonPair(int aux_row, int deleg, int block, int index);

// ---- AUX mix ---------------------------------------------------------------------------------
// Second bus of the AUX mix pair of `bus_id`.
int AuxMixGetPairAuxBus(int bus_id);
// The switcher's AUX cut/mix mode select of AUX bus 1..48 (1 mix); -1 unknown.
int AuxCutMixModeSelect(int bus_id);
// True while the pair's second bus mixes: its cut/mix mode select 1, the
// AUX mix enable 1 and the mix status report 0.
bool IsAuxMixActive(int bus_id);
// True with (colour, level) (3, 2) when the button's pair (inhibit bit
// aside) is the current source of the mix partner of `bus_id`, the first
// bus of an AUX mix pair whose mix is active.
bool devTly_AuxMix_Xpt_ligntingLed2(int bus_id, uint16_t pair, int* colour, int* level);
// 1 with (level, colour) when the button shows the current source of the
// mix partner: (3, 4) on a B row (which 1), else (3, 2).
int devTly_pnu_x_AuxMix_AuxXpt_ligntingLed(int bus_id, uint16_t pair, int* level, int* colour, int which);

// Delegation assign entry of AUX row 0/1's delegation button 0..127 (bits
// 0..14 the bus id, bit 15 disabled); -1 for no button.
int auxRow_DelegEntry(int row, int button);
