// The two AUX row blocks (142, 143) as both of their modes see them: the
// LED records of the block status area, the lamp writers, the row's pad
// record and delegation area of the initial status, and its button
// counts from the panel work buffer.  Shared by the AUX-mode rows, the
// router-mode rows and the AUX row displays and pads, on "Panel Status".
#pragma once
#include <cstdint>

#include "pmp_if/pmp_records.h"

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
