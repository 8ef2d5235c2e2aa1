// Block edits of the registers a region keeps: copy, move, swap, delete
// and delete by force of a range, on any region through its register
// slots.  The two ends of a range come in either order; a register number
// is usable from 1 to below the region's count.  Each gives true when at
// least one register changed; every changed register is reported to the
// region (sendRegStatusAtEdit) with the edit kind, or 3 when it is empty.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"

bool SS_PhsRgn_copyRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to, uint16_t dest, int kind, int move);
bool SS_PhsRgn_swapRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to, uint16_t dest, int kind);
bool SS_PhsRgn_deleteRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to);
// Unlocks and deletes the whole range, then sends a progress report.
bool SS_PhsRgn_deleteByForceRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to);
