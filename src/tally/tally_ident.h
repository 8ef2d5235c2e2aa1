// Which processor host slot carries switcher unit 1 and unit 2.
#pragma once
#include <atomic>
#include <cstdint>

#include "tally/tally_setup.h"

// As tallyZvkID, but also while the host still waits for its connection
// (name handling).
extern std::atomic<uint8_t> tallyZvkIDforName[2];

// Re-identifies both switchers from the processor host table (every pass).
void tally_ZvkKind_check();
// Examines host slot `host`, recording `index` for the switcher its unit
// names.
void tally_ZvkKind_checkZVK(int host, int index);
// After the processor link swapped switcher units 1 and 2.
void tally_ZvkKind_DuvSwap_check();
