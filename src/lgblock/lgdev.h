// Physical-to-logical device conversion.
//
// A device on the module link is addressed by line (0..15), unit (0..7),
// device kind (0..31) and a 1-based device number; the panel logic
// addresses it by logical block, device type and device number.  The
// conversion table has one slot per (line, unit, kind), each holding one
// logical entry per device number.  The connection pass fills the slots
// from the per-module default tables; "Panel Main", "Panel Main V" and
// the status binding read them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"

// Names printed by the input event log: 32 device types, 4 press kinds.
extern const char* const LgDevType[32];
extern const char* const LgButtonParamName[4];
// "?" for a type or press kind outside the tables.
const char* LgDevType_Name(int type);
const char* LgButtonParam_Name(int press);

// ---- the conversion table ------------------------------------------------------------
// Slot index of (line, unit, kind), or -1 when any is out of range.
int lgDev_slotIndex(int line, int unit, int kind);

// The logical entry of a physical record, or null: line above 15, unit
// above 7, kind above 31, an empty slot, or a device number of 0 or above
// the slot's count.
const LgDevEntry_t* phs2LgDevConv(const LgPhsRecord_t* rec);
// The logical event of a physical record: the entry followed by the
// record's 8 value bytes.  False (and `out` untouched) when unmapped.
bool lgDev_convEvent(const LgPhsRecord_t* rec, LG_EV_MESSAGE* out);

void Lgblock_SetPhs2LgDevMaxTbl(int line, int unit, int kind, uint64_t count);
uint64_t Lgblock_GetPhs2LgDevMaxTbl(int line, int unit, int kind);  // 0 out of range
// Gives the slot an array of `count` entries (made zeroed when the slot
// has none or a smaller one) and copies `count` default entries into it.
// The count table is not written here.
void Lgblock_SetInitPhs2LgDevConv(int line, int unit, int kind, uint64_t count, const LgDevEntry_t* defaults);
void Lgblock_SetPhs2LgDevConv_BlockNum(int line, int unit, int kind, int index, uint8_t block);
void Lgblock_SetPhs2LgDevConv_DevNum(int line, int unit, int kind, int index, uint16_t number);
void Lgblock_AddPhs2LgDevConv_DevNum(int line, int unit, int kind, int index, uint16_t delta);
bool Lgblock_CheckAllocPhs2LgDevConv(int line, int unit, int kind);
// Entry `index` (0-based) of the slot; null out of range, for an empty
// slot or an index not below the slot's count.
const LgDevEntry_t* Lgblock_GetPhs2LgDevConv(int line, int unit, int kind, int index);
// Frees the slot's array and zeroes its count (nothing for a bad slot).
void Lgblock_FreePhs2LgDevConv(int line, int unit, int kind);
// Frees every slot.
void Lgblock_FreeAllPhs2LgDevConv();
