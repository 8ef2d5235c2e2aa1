// Time in the keyframe engine: the frame rate, the timecode forms and
// their conversions, the setup values the engine reads, and the
// navigation over the keyframes of a channel's current register.
#pragma once
#include <cstdint>

// ---- frame rate and setup ---------------------------------------------------------------------
int kflSetupFramePerSecGet();  // 25, 24 or 30
// The channel's default keyframe duration in frames (one second above 31).
int kflSetupKfDurGet(int channel);
// Address of the channel's 4 setup bytes (h, m, s, f); nullptr without setup.
uint8_t* kflSetupKfDurGetHMSF(int channel);
bool kflSetupAutoSaveGet(int channel);
int kflSetupScanModeGet();

// ---- conversions (timecodes are 4 bytes: frames, seconds, minutes, hours) --------------------
// Plain form with an hour offset of 1.
void kfcTCtoFRM(const uint8_t* tc, double* out);
void kfcFRMtoTC(uint8_t* tc, double frames);
// Signed form: hours bit 7 = negative, frames bit 7 = second field.
void kfTCtoFRM2(const uint8_t* tc, double* out, int offset);
void kfFRMtoTC2(uint8_t* tc, int offset, double frames);
int kfcTCtoFRM3(const uint8_t* tc, int offset);
void kfcFRMtoTC3(int frames, uint8_t* tc, int offset);
// The whole frame at or below a frame count.
int kfcGetFrmType(double frames);

struct KF_EFCB;
struct KF_SUBDTB_DUR;
// Start of keyframe k (1-based) of a descriptor's track, in one walk of its
// list: the delay plus the durations of keyframes 1..k-1 that lie within
// the count (a keyframe past the list's end counts 0).  *sub, when given,
// gets keyframe k's duration sub-DTB (nullptr when the track has none there).
int32_t kfEfcbKfSom(const KF_EFCB* efcb, int track, int k, const KF_SUBDTB_DUR** sub);

// ---- navigation over the channel's current descriptor ------------------------------------------
int kfcKfSomGet(int channel, int track, int k);
int kfLastKfGet(int channel, int track);
int kfcKfDurGet(int channel, int track, int k);
int kfcKfOrderGet(int channel, int track, int k);
int kfcKfNumGet1(int channel, int track, double position);
int kfcKfNumGet2(int channel, int track, int k, int limit);
int kfcKfNumGet4(int channel, int track, int mode, int limit, double position);
// DTB of the (n + 1)-th keyframe of the working register's track; -1 when
// there is none.
int kfpGetDtbIndex(int channel, int n, int track);
int kfpGetCurrentDuration(int channel);

// ---- run area and current status -----------------------------------------------------------
// The channel's run area for the timeline's run data, in whole frames with
// the one-hour offset; false above channel 15 or without an output.
bool kfl_getRunArea(int channel, int32_t* from, int32_t* to, int* keyframe);
// Recomputes the channel's current keyframe, position status, fraction,
// neighbours and step flags from its track-0 position.
void kfcCrntStatGet(int channel);
