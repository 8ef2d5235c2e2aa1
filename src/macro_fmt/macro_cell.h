// Macro event cells: 20 bytes each.  Byte 0 is the cell kind; the 16-bit
// head and link fields are little-endian (as the cells lie in the stored
// registers and the resume memory); parameters inside the data bytes are
// big-endian for two bytes, little-endian for four.  A chain ends at
// 0xFFFF, at an index above 8999, at an index outside the buffer that
// holds it, and after 4000 cells.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMacroCellBytes = 20;
constexpr int kMacroCellCount = 9000;
constexpr int kMacroCellData = 16;       // data bytes of one cell, from byte 4
constexpr int kMacroChainEnd = 8999;     // a cell index above this ends a chain
constexpr int kMacroChainMax = 4000;     // a chain that does not end is cut here
constexpr int kMacroLinkNone = 0xFFFF;   // end of a chain / no data cell

constexpr uint8_t kMacroCellVacant = 0;
constexpr uint8_t kMacroCellStoredHead = 1;
constexpr uint8_t kMacroCellDataKind = 2;
constexpr uint8_t kMacroCellRecordedHead = 16;

// One cell as it lies in every buffer (`KF_DTB_MAIN_MACRO`).
struct KF_DTB_MAIN_MACRO {
  uint8_t b[kMacroCellBytes];
};
static_assert(sizeof(KF_DTB_MAIN_MACRO) == 20, "a macro cell is 20 bytes");

// Head and link fields (little-endian).
inline uint16_t MacroCell_Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void MacroCell_Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t MacroCell_Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void MacroCell_Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Parameters inside the data bytes: 2 bytes high first, 4 bytes low first.
inline int MacroParam_Get16(const uint8_t* p) { return p[0] << 8 | p[1]; }
inline void MacroParam_Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline uint32_t MacroParam_Get32(const uint8_t* p) { return MacroCell_Get32(p); }
inline void MacroParam_Put32(uint8_t* p, uint32_t v) { MacroCell_Put32(p, v); }

// Crosspoint parameter: number in bits 0-13, bit 14 the relaxed-match
// marker, bit 15 "no crosspoint, skip the cell".
constexpr int kMacroXptMask = 0x3FFF;
constexpr int kMacroXptMarker = 0x4000;
constexpr int kMacroXptSkip = 0x8000;
inline int MacroParam_XptNumber(const uint8_t* p) { return MacroParam_Get16(p) & kMacroXptMask; }
inline bool MacroParam_XptMarked(const uint8_t* p) { return (MacroParam_Get16(p) & kMacroXptMarker) != 0; }
inline bool MacroParam_XptSkipped(const uint8_t* p) { return (MacroParam_Get16(p) & kMacroXptSkip) != 0; }

// Cue timecode of kind 15: BCD hours, minutes, seconds, frames (all 0xFF:
// the current position).
void MacroParam_PutCueTc(uint8_t* p, int h, int m, int s, int f);
bool MacroParam_CueTcIsCurrent(const uint8_t* p);

// The head fields of both head kinds: event id and first-data index; false
// for a cell that is not a head.
bool MacroCell_HeadFields(const uint8_t* head, int* id, int* first);

// Number of cells a name of `length` characters takes after the first data
// cell (16 characters a cell, the last padded with zero bytes).
inline int MacroName_Cells(int length) { return length <= 0 ? 0 : (length + kMacroCellData - 1) / kMacroCellData; }
// Writes a name into `cells` (16 data bytes each, from data cell 2 on),
// zero padding the last; the number of cells written.
int MacroName_Put(uint8_t (*data)[kMacroCellData], int max_cells, const char* name, int length);

// The index after `index` in a chain of a buffer of `buf_cells` cells, or
// -1 when the chain ends there (0xFFFF, above 8999 or outside the buffer).
inline int MacroChain_Valid(int index, int buf_cells) {
  return index >= 0 && index <= kMacroChainEnd && index < buf_cells ? index : -1;
}

// Number of data cells of the event whose head is `head` (nullptr: the
// first cell of the buffer) in a buffer of `buf_cells` cells; 0 for a cell
// that is not a head or has no data cell; at most 4000.
int MacroGetCellCount(const uint8_t* buf, int buf_cells, const uint8_t* head);
// 1 and the pause time for a kind 7 event with a data cell; else 0 with 0
// in `out`.
int MacroGetIsPauseAndValue(const uint8_t* buf, int buf_cells, const uint8_t* head, uint32_t* out);
uint32_t MacroGetPauseValue(const uint8_t* buf, int buf_cells, const uint8_t* head);
