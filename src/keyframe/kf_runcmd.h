// Keyframe run commands: the writes that start, steer and stop the
// channels' motions (run, go to timecode, fader, step, play, rewind, speed,
// recall and run) and the reads of the run settings.
#pragma once
#include <cstdint>

#include "keyframe/kf_ctrl.h"

// The last two fader lever values of each channel, and whether the last
// one was at an end (0 or 0xFFFF).
extern int32_t fader[16], last_fader[16];
extern uint8_t faderAtEnd[16];

// A write command {code, table id, data}; `length` counts its bytes plus 2.
void kfcRunWrite(int port, const uint8_t* command, int length, KF_REGION* readRegion);
// A read command: one record per channel of the read region, in channel order.
void kfcRunReadV2(int port, const uint8_t* command, int length, KF_REGION* readRegion);
// True while an edit or register command of the channel is in progress;
// `exceptRecall` leaves out a recall at its stage 3 or 4.
bool kfcRunBusy(int channel, bool exceptRecall);
void kfcRunCmdInit(int channel);
