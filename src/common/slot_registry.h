// Every named slot of the process: the spine's hooks and providers and
// each library's table of calls into other subsystems, each with the
// subsystem (1..24) that owns it, that is, the one whose installer fills
// it.  The composition hands the tables over once; start-up then counts
// the empty slots by owner, and the debugger group "slot" lists them.
//
// An empty slot is expected only while its owner is not built yet, or
// when its owner deliberately leaves it empty (named with a reason);
// every other empty slot is "missing" and said at start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"

struct SlotDesc {
  const char* name;  // the function the slot stands for
  uint8_t owner;     // subsystem 1..24 that fills it
  uint32_t offset;   // byte offset of the pointer in its table
};

struct SlotTable {
  const char* name;       // the table's accessor, as callers know it
  const void* (*base)();  // the table
  const SlotDesc* slots;
  int count;
};

// A slot its built owner leaves empty on purpose.
struct SlotDeliberate {
  const char* table;
  const char* slot;
  const char* reason;
};

struct SlotPolicy {
  const uint8_t* unbuilt;  // owners whose subsystem is not built yet
  int unbuilt_count;
  const SlotDeliberate* deliberate;
  int deliberate_count;
};

// Whether every entry of `slots` names a distinct pointer of a table of
// `size` bytes made only of pointers (checked at compile time).
constexpr bool SlotDesc_CoversTable(const SlotDesc* slots, size_t count, size_t size) {
  if (count * sizeof(void*) != size) return false;
  for (size_t i = 0; i < count; ++i) {
    if (slots[i].offset % sizeof(void*) != 0 || slots[i].offset >= size) return false;
    for (size_t k = 0; k < i; ++k)
      if (slots[k].offset == slots[i].offset) return false;
  }
  return true;
}

// The spine's own tables (its hooks and providers), always counted.
const SlotTable* SlotRegistry_SpineTables(int* count);

// Hands over the libraries' tables of the process and its policy.
void SlotRegistry_Set(const SlotTable* tables, int count, const SlotPolicy* policy);

enum SlotState : int { SLOT_BOUND, SLOT_EMPTY_UNBUILT, SLOT_EMPTY_DELIBERATE, SLOT_MISSING };
// State of slot `index` of table `table`; `reason` (if given) takes the
// deliberate reason.
SlotState SlotRegistry_State(const SlotTable& table, int index, const char** reason = nullptr);

// Slots of an owner (or all with -1), how many are empty, and how many of
// the empty ones are missing.
void SlotRegistry_Count(int owner, int* all, int* empty, int* missing);

// Start-up lines under "sys": the empty slots by owner and one line per
// missing slot.
void SlotRegistry_Report();
// The debugger listings: every empty slot, or only the missing ones.
void SlotRegistry_Print(DbgPrintf_t pf, bool missing_only);
// The "slot" debugger group: "slot.empty", "slot.missing".
void SlotDebugCommandInstall();

// Short name of subsystem 1..24.
const char* Subsystem_Name(int owner);

// Forget the tables (tests only).
void SlotRegistry_ResetForTest();
