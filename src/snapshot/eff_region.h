// The effect-register adapters of the memories the timeline holds: the
// device timelines, P-BUS, GPI, timeline macro and router.  Each is a
// physical region in effect mode whose registers read existence, lock and
// label from the timeline; none has a snapshot engine.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"

// Device timeline 0..15; null otherwise (negative numbers too).
const SS_PhsRgn* EFF_DEVRegion_getStrct(int timeline);
// The adapters stay bound for the life of the process; a reset.
void EFF_DEVRegion_initStrct();
// Whether the first device bit 0..11 of word 50 names an active device;
// false when none is set.
bool EFF_DEVRegion_ISACTIVE(const PHS_REGION_SELECT* psel);
bool EFF_DEVRegion_isActive(const SS_PhsRgn* region);
const SS_PhsRgn* EFF_GPIRegion_getStrct();
const SS_PhsRgn* EFF_P2Region_getStrct();
const SS_PhsRgn* EFF_RTRRegion_getStrct();
const SS_PhsRgn* EFF_TLMacroRegion_getStrct();
void EFF_TLMacroRegion_initStrct();
// Register views: valid 1 <= n < count, existence, lock and label from the
// timeline for the adapter's logical set; the router's: 1..99, empty,
// unlocked, "".
void EFF_PnlRegion_getRegister(const SS_PhsRgn* adapter, int16_t n, SS_Register* view);
void EFF_RTRRegion_getRegister(const SS_PhsRgn* adapter, int16_t n, SS_Register* view);
