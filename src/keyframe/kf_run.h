// The keyframe run engine's set-up side: a motion is set up by a standby
// and ended by a stop; the run area is the pair of pause points around the
// current position; the keyframe loop count reloads.
#pragma once
#include <cstdint>

// Per-channel bookkeeping of the engine.
extern uint8_t goto_mode[16], runcont[16], fader_flag[16], frame_mode[16], field_count[16], run_doing[16];
extern uint8_t nKfLoopJumpCount[16];
extern int32_t nStopByForceTime2[16], nEffLoopFrom[16], nEffLoopTo[16], nEffLoopStart[16];
extern int32_t nFirstKFTime2[16], nLastKFTime2[16], fKfLoopStp[16], fKfLoopEdp[16], fKfLoopMdp[16];
// Pause points of the channel last computed (-1 empty): all, and those outside the keyframe loop span.
extern int32_t nPauseTimeK[99], nPauseTimeE[99];

void kfcRunInit(int channel);
// Sets a motion up; 1 accepted, 0 refused (an edit in progress, a row above 7).
int kfcRunStandby(int channel, int mode, int endless, int row, float from, float to, float step);
void kfRunStop(int channel);
// The pause-point bounds around the current position (either output may be null).
void kfcRunAreaSet(int channel, float* from, float* to);
void kfcRunLoopCurrentSet(int channel);
// 1: fader and go-to cleared; 6: go-to with the go-to-timecode flag; others nothing.
void kfcRunRecallModeSet(int channel, int mode);
int kfcRunGotoModeGet(int channel);
// Position of a descriptor's last keyframe (the delay plus every duration
// but the last); 0 without keyframes.
int32_t kfRunLastKfPos(int channel, int reg);

// ---- motions and the per-field step --------------------------------------------------------------
// The engine's field clock: kfInitVd ticks it once per field; a frame's
// first field is an even tick.
void kfRunFieldTick();
bool kfRunFirstField();
// One field of motion of a running channel; 0 when the field was skipped
// to start on a frame's first field, else 1.
int kfcRunMain(int channel, int row);
// Idle step: clears `writing`, sends a pending path output.
void kfcRunSub(int channel);
int kfcRunStart(int channel, int row);
int kfcRunGoToTC(int channel, int row, int relative, const uint8_t* tc5);
int kfcRunVarPlay(int channel, int row, int type, float speed);
int kfcRunRewindStop(int channel, int row);
void kfcRunStopByForceOn(int channel);
// Recall with and without run, made by the run commands.
void kfcRunRecallStart(int channel, int reg, int row, int srcChannel, int srcReg);
void kfcRunRecallNop(int channel, int reg, int row, int srcChannel, int srcReg);

// ---- queries ------------------------------------------------------------------------------------
bool kfRunGetWorking(int channel);
bool kfRunGetRunMotion(int channel);
bool kfRunGetDirection(int channel);
int kfRunGetKfMotionStatusGet(int channel);
bool kfRunGetRecallModeGet(int channel);
bool kfDissolveRunGetWorking(int channel);
int kfRunFrameModeGet(int channel);
void kfRunFrameModeSet(int channel, int value);
void kfRunSetEffectLoop(int channel, bool on);
