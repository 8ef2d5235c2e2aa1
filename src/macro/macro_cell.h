// Macro event cells: 20 bytes each.  Byte 0 is the cell kind; the 16-bit
// head and link fields are little-endian (as the cells lie in the stored
// registers and the resume memory); parameters inside the data bytes are
// big-endian for two bytes.  A chain ends at an index above 8999.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMacroCellBytes = 20;
constexpr int kMacroCellCount = 9000;
constexpr int kMacroCellData = 16;       // data bytes of one cell, from byte 4
constexpr int kMacroChainEnd = 8999;     // a cell index above this ends a chain
constexpr int kMacroChainMax = 4000;     // a chain that does not end is cut here

constexpr uint8_t kMacroCellStoredHead = 1;
constexpr uint8_t kMacroCellDataKind = 2;
constexpr uint8_t kMacroCellRecordedHead = 16;

// Head and link fields (little-endian).
inline uint16_t MacroCell_Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void MacroCell_Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
