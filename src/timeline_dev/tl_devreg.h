// The menu's register codecs of the twelve timeline devices: the work
// buffer (the keyframe being edited) and the rewind attribute of each
// device's keyframe channel, the device's effect delay, its current time
// and status, and which devices report current time and status by
// themselves (tally-back).  Time codes are packed BCD HH MM SS FF;
// positions of -1 and packed values FF FF FF FF mean none.
//
// Accessors answer 1 (done) or 0 (refused).  Rewind getters of a register
// without attribute report none (time codes -1, variable speed
// 0xFFFFFFFF, action 0, empty name).
#pragma once
#include <cstdint>

#include "common/timecode.h"

constexpr uint8_t kDevRecKind = 40;  // kind byte every write stores
constexpr uint32_t kDevTcNone = 0xFFFFFFFFu;
constexpr uint32_t kDevVarNone = 0xFFFFFFFFu;
constexpr uint32_t kDevVarReverse = 1u << 23;
constexpr uint32_t kDevVarMax = 2000;
// The work-buffer accessors' register number in the shared steps.
constexpr int kDevWorkReg = 255;

// ---- work buffer ----
int DEV_GetVTRStartTCWorkBuf(int d, TcPos_t* pos);
int DEV_GetVTRStopTCWorkBuf(int d, TcPos_t* pos);
// Mode 0 sets (position -1: none), mode 1 adds the position's count.
int DEV_SetVTRStartTCWorkBuf(int d, const TcPos_t* pos, int mode);
int DEV_SetVTRStopTCWorkBuf(int d, const TcPos_t* pos, int mode);
int DEV_GetVTRVariableWorkBuf(int d, uint32_t* value);
// Mode 0 sets, mode 1 adds a signed (bit 23) trim.
int DEV_SetVTRVariableWorkBuf(int d, uint32_t value, int mode);
int DEV_GetVTRActionWorkBuf(int d, uint8_t* action);
int DEV_SetVTRActionWorkBuf(int d, uint8_t action);
int DEV_GetVTRFilenameWorkBuf(int d, uint8_t name[24]);
int DEV_SetVTRFilenameWorkBuf(int d, const uint8_t* bytes, int length);

// ---- rewind attribute (registers 0..99) ----
int DEV_GetVTRStartTCRewAttri(int d, int reg, TcPos_t* pos);
int DEV_GetVTRStopTCRewAttri(int d, int reg, TcPos_t* pos);
int DEV_SetVTRStartTCRewAttri(int d, int reg, const TcPos_t* pos, int mode);
int DEV_SetVTRStopTCRewAttri(int d, int reg, const TcPos_t* pos, int mode);
int DEV_GetVTRVariableRewAttri(int d, int reg, uint32_t* value);
int DEV_SetVTRVarialbeRewAttri(int d, int reg, uint32_t value, int mode);
int DEV_GetVTRActionRewAttri(int d, int reg, uint8_t* action);
int DEV_SetVTRActionRewAttri(int d, int reg, uint8_t action);
int DEV_GetVTRFilenameRewAttri(int d, int reg, uint8_t name[24]);
int DEV_SetVTRFilenameRewAttri(int d, int reg, const uint8_t* bytes, int length);
// Play mode 0..3 into an attribute the working register already holds.
int DEV_SetVTRModeRewAttri(int d, int reg, int mode);

// ---- shared steps ----
int DEV_GetDtbVTRTC(TcPos_t* pos, int stop, const uint8_t* record);
int DEV_SetDtbVTRTC(int d, int reg, const TcPos_t* pos, int mode, int stop, uint8_t* record);
int DEV_GetDtbVTRFilename(uint8_t name[24], const uint8_t* record);
int DEV_SetDtbVTRVariable(int d, int reg, uint32_t trim, uint8_t* record);
int is_valid_vtr_tc_rew_attr(int d, int reg);
int DEV_VTR1stKFAutoInsert(int d);
// The speed that plays the work buffer's start to stop in the current
// keyframe's duration; kDevVarNone when it cannot be computed.
uint32_t DEV_KF_CalcVariable(int d);

// ---- delay, current time, status ----
int DEV_GetDelay(int d, TcDur_t* duration);
// Mode 0 sets the packed duration, mode 1 adds it to the present delay.
int DEV_SetDelay(int d, uint32_t hmsf, int mode);
int DEV_GetVTRCurTime(int d, TcPos_t* pos);
int DEV_GetVTRStatus(int d, uint8_t* code);
// (The timeline's getters behind them: timeline/tl_status.h.)

// ---- tally-back control: BE16 current-time bits, BE16 status bits ----
void DEV_GetVTRTallyBackCtrl(uint8_t out[4]);
void DEV_SetVTRTallyBackCtrl(const uint8_t in[4]);
bool DEV_is_VTRCurTimeTallyBack(int d);
bool DEV_is_VTRStatusTallyBack(int d);

// Binds the device rows of the menu's command tree.
void DEV_RegCodecBind();
// Start state of the tally-back control (tests).
void DEV_RegCodec_ResetForTest();
