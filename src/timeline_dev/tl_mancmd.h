// Manual machine control: the handlers of the timeline commands of the
// operator's transport keys, the menu and macros (37 to 46, 51, 52, 58
// and 60 to 65).  Each turns a target set {devices 0..11, frame memory
// channels 0..19, pairs} into the protocol command of each selected
// ready device's type (middle priority) and of each selected frame
// memory channel; play and stop go through the manual device tracks so
// that all devices move in the same field.  "Timeline" thread only.
#pragma once
#include <cstdint>

#include "timeline/timeline_cmd.h"

// 37, 38, 58: play and stop on the manual tracks.  Play clears every
// device's play-with-variable speed; play with variable stores the 12
// speeds (-1: plain play).
void TLMC_RecvStop(const TlTargets& t);
void TLMC_RecvPlay(const TlTargets& t, uint16_t recue, uint16_t loop);
void TLMC_RecvPlayWithVar(const TlTargets& t, const int32_t speeds[12]);
// 39 to 42, 44: record, rewind, fast forward, standby off, still.
void TLMC_RecvRec(const TlTargets& t);
void TLMC_RecvRew(const TlTargets& t);
void TLMC_RecvFF(const TlTargets& t);
void TLMC_RecvStbOff(const TlTargets& t);
void TLMC_RecvStill(const TlTargets& t);
// 45: cue-up to the work buffer's in-point (kind 0), the rewind
// attribute's (1) or `time` (2; 4 packed BCD bytes as the 9-pin cue-up
// carries them).
void TLMC_RecvCueup(int kind, const TlTargets& t, const uint8_t* time);
// 46: stops every ready device and the given frame memory channels.
void TLMC_RecvAllStop(uint32_t channels, uint32_t pairs);
// 51, 52: the device's current time becomes its working (kind 0) or
// rewind (kind 1) in or out point; the channels' current positions their
// clip's in or out points.
void TLMC_RecvMarkIn(int kind, const TlTargets& t);
void TLMC_RecvMarkOut(int kind, const TlTargets& t);
// 60 to 65: frame memory clip settings (a loop setting of a channel
// outside 0..19 is logged and dropped).
void TLMC_RecvFmLoopSetting(int channel, int pair, int on);
void TLMC_RecvFmMarkInSetting(uint32_t channels, uint32_t pairs, uint16_t time);
void TLMC_RecvFmMarkOutSetting(uint32_t channels, uint32_t pairs, uint16_t time);
void TLMC_RecvFmMarkInClearSetting(uint32_t channels, uint32_t pairs);
void TLMC_RecvFmMarkOutClearSetting(uint32_t channels, uint32_t pairs);
void TLMC_RecvFmCueupTCSetting(uint32_t channels, uint32_t pairs, uint16_t time);

// Halts a device at its end point (the end watch of a run), at high
// priority.
void TLKF_VtrStill(int device);

// The timeline command handlers of this module, by number, as the
// installer binds them (the payload layouts of the command senders).
void TLMC_ManCmdBind(void (**cmd)(const uint8_t* payload));
