// The prepared macro event of a panel command (a generator record): the
// panel's action handlers have the macro engine fill it from the command
// they would send, then hand it back to be recorded, attached and run.
#pragma once
#include <cstdint>

#include "macro_fmt/macro_cell.h"
#include "model_fmt/lgdev_fmt.h"

constexpr int kMacroGenCells = 2;

struct MacroGenRecord {
  uint16_t id = 0;             // event id; 0 when nothing was built
  LgDevEntry_t device{};       // the pressed button (block, type, number)
  uint8_t attach_mode = 0;     // attach mode to record
  uint8_t count = 0;           // data cells (1 or 2)
  uint8_t data[kMacroGenCells][kMacroCellData] = {};  // byte 0: parameter bytes
};
