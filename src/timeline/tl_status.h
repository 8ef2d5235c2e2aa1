// The timeline's status getters: one entry per question about a keyframe
// register or an external device, answered by the engine mirror that owns
// the selected regions (DME first, then the switcher, then the panel) or
// by the device's driver.  They only read; any thread.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "pnlmain_v/pnlmain_v_log.h"

// ---- keyframe registers: a selection first; 0 when no engine applies ----
int TLKF_GetRegExistInfo(const REGION_SELECT* sel, uint8_t* bitmap);
int TLKF_GetRegLockInfo(const REGION_SELECT* sel, uint8_t* bitmap);
int TLKF_GetCurrentRegNo(const REGION_SELECT* sel, uint16_t* reg);
int TLKF_GetRunStatus(const REGION_SELECT* sel);
int TLKF_GetRegUndo(const REGION_SELECT* sel);
int TLKF_GetRegLabel(const REGION_SELECT* sel, int reg, char* label);
int TLKF_GetConstDur(const REGION_SELECT* sel);
int TLKF_GetDspConstDur(const REGION_SELECT* sel);
int TLKF_GetEffDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_GetEffDelay(const REGION_SELECT* sel, uint32_t* out);
int TLKF_GetKfDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_GetPause(const REGION_SELECT* sel);
int TLKF_GetDspPause(const REGION_SELECT* sel);
// -1 when no engine applies.
int TLKF_GetRunDir(const REGION_SELECT* sel);
int TLKF_GetNormRev(const REGION_SELECT* sel);
int TLKF_GetEffLoop(const REGION_SELECT* sel);
int TLKF_GetStopNext(const REGION_SELECT* sel);
int TLKF_GetKfNumber(const REGION_SELECT* sel, int kind);
// DME and switcher only: without either the outputs are set to 0.
int TLKF_GetLoopStatus(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count);
int TLKF_GetEffDissStatus(const REGION_SELECT* sel, int index, uint16_t* out);
// False unless the fader lever controls the timeline and the engine's
// fader status is 1.
bool TLKF_GetFaderStatus(const REGION_SELECT* sel, uint8_t* out, uint16_t* position);

// ---- external devices 0..11 (bitmaps: bit d = device d) ----
int TLMC_GetStopStatus(uint16_t devices);
int TLMC_GetPlayStatus(uint16_t devices);
int TLMC_GetRecStatus(uint16_t devices);
int TLMC_GetCueupStatus(uint16_t devices);
int TLMC_GetRewStatus(uint16_t devices);
int TLMC_GetFFStatus(uint16_t devices);
int TLMC_GetCueupEndStatus(uint16_t devices);
int TLMC_GetDelay(int device, TcDur_t* out);
int TLMC_GetCurTime(int device, TcPos_t* out);
int TLMC_GetStatus(int device, int* code);
int TLMC_GetExistStatus(int device, uint8_t* out);
int TLMC_GetPortStatus(int phys, int* out);
// The clip loaded on the device (24 bytes): 0 when it cannot say.
int TLMC_GetCurrentFilename(int device, char* name24);
int TLMC_GetAllDevRecStatus();
