// The switcher keyframe engine mirror's status getters: each reads the
// receive buffer of the first switcher region the selection names (unit
// 0 first, region order) under a short hold of the mirror's lock.
// Without a switcher region: 0 and zero outputs (run direction -1).
// Times come as 0xHHMMSSFF.
#pragma once
#include <cstdint>

#include "snapshot/ss_region.h"

int TLKF_ZvkGetRegExistInfo(const REGION_SELECT* sel, uint8_t* out13);
int TLKF_ZvkGetRegLockInfo(const REGION_SELECT* sel, uint8_t* out13);
int TLKF_ZvkGetCurrentRegNo(const REGION_SELECT* sel, uint16_t* out);
int TLKF_ZvkGetRegUndo(const REGION_SELECT* sel);
int TLKF_ZvkGetRegLabel(const REGION_SELECT* sel, int reg, char* out8);
int TLKF_ZvkGetConstDur(const REGION_SELECT* sel);
int TLKF_ZvkGetEffDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_ZvkGetEffDelay(const REGION_SELECT* sel, uint32_t* out);
int TLKF_ZvkGetKfDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_ZvkGetPause(const REGION_SELECT* sel);
int TLKF_ZvkGetRunStatus(const REGION_SELECT* sel);
int TLKF_ZvkGetRunDir(const REGION_SELECT* sel);
int TLKF_ZvkGetNormRev(const REGION_SELECT* sel);
int TLKF_ZvkGetEffLoop(const REGION_SELECT* sel);
int TLKF_ZvkGetStopNext(const REGION_SELECT* sel);
// kind 0 first keyframe, 1 number of keyframes, 2 current keyframe.
int TLKF_ZvkGetKfNumber(const REGION_SELECT* sel, int kind);
int TLKF_ZvkGetLoopStatus(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count);
int TLKF_ZvkGetEffDissStatus(const REGION_SELECT* sel, int reg, uint16_t* out);
// Direction and 16-bit position of the fader over the effect; updates
// the region's fader fields.
int TLKF_ZvkGetFaderStatus(const REGION_SELECT* sel, uint8_t* outDir, uint16_t* outPos);
// Register state code for the ten-key register display: 0 locked in a
// selected region, 1 in a selected region, 3 only in unselected active
// regions, 5 nowhere, 2/4 outside 1..99 (2 with selected regions).
int TLKF_ZvkGetLEe(const PHS_REGION_SELECT* activeSel, const PHS_REGION_SELECT* rgnSel, int reg, int* outInSel);
