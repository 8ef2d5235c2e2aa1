// Shared between the operation codec's files (not for other modules).
#pragma once
#include <cstdint>

// The DCU health tables and flag words back to zero (tests only).
void PnlErrSts_ResetForTest();
// The last panel button data word (tests and the debugger).
uint16_t pnlOpCmd_GetLastButtonData();
