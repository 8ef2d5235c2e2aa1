// The switcher's frame memory clips as timeline devices: 20 clip channels
// (adjacent channels 2k and 2k + 1 may work as one pair) driven by
// processor commands written into the send buffers of DCU unit slot 4
// with kind 11, which the DCU send pass hands to switcher 1 (packet id 3
// for the time, in-point and out-point commands, 10 for the others).
// The jog, shuttle and variable values of the three control sources are
// converted into clip speeds; the last speed sent per channel keeps an
// unchanged speed from going out again.  "Timeline" thread only.
//
// Every builder takes (priority, channel, pair flag, ...) and returns 1
// when the command was queued, 0 without a free send buffer.
#pragma once
#include <cstdint>

constexpr int kFmChannels = 20;
constexpr int kFmSendSlot = 4;  // the DCU unit slot without a DCU

// The last motion speed sent per channel (0: none or stopped).
extern int16_t TLFM_SENDSPEED_BEFORE[kFmChannels];
// Shuttle speeds by index.
extern const int16_t FMCLIP_SHTL_TBL[12];

// Play at the channel's clip speed of the switcher status image.
int TLMC_RecvFmPlay(int priority, int channel, int pair);
// Stop; the channel's last speed becomes 0.
int TLMC_RecvFmStop(int priority, int channel, int pair);
// Motion at `speed`: forward when `forward` is not 0, else reverse.
int tlfm_fm_motion(int priority, int channel, int pair, int speed, int forward);
// Time commands: rewind, fast forward, cue up to the in-point, cue up to
// a clip time (the switcher's unit, passed through).
int TLMC_RecvFmRew(int priority, int channel, int pair);
int TLMC_RecvFmFF(int priority, int channel, int pair);
int TLMC_RecvFmCueup(int priority, int channel, int pair);
int TLMC_RecvFmCueupTC(int priority, int channel, int pair, uint16_t time);
// In-point and out-point: set to a time, clear, take the current position.
int TLMC_RecvFmMarkIn(int priority, int channel, int pair, uint16_t time);
int TLMC_RecvFmMarkOut(int priority, int channel, int pair, uint16_t time);
int TLMC_RecvFmMarkInClear(int priority, int channel, int pair);
int TLMC_RecvFmMarkOutClear(int priority, int channel, int pair);
int TLMC_RecvFmMarkInCur(int priority, int channel, int pair);
int TLMC_RecvFmMarkOutCur(int priority, int channel, int pair);
int TLMC_RecvFmLoop(int priority, int channel, int pair, int on);
// Jog, shuttle and variable speed of control mode `mode` (its high
// nibble the source 0x10, 0x20 or 0x30) with the signed value `v`: a
// value 0, an unknown source or a speed 0 stops the channel, the
// channel's last speed sends nothing, any other speed sends motion.
void TLMC_RecvFmJog(int priority, int channel, int pair, int mode, int16_t v);
void TLMC_RecvFmShuttle(int priority, int channel, int pair, int mode, int16_t v);
void TLMC_RecvFmVar(int priority, int channel, int pair, int mode, int16_t v);

// The manual frame memory command of the manual group track, at
// priority 0: kind 2 play, 3 play of the pair, 4 stop, 5 stop of the
// pair; other kinds nothing.
void TLKF_ManFmCmdOut(int channel, int kind);

// The channel's last speed; a channel outside 0..19 is reported (see
// common/overrep.h) and served by channel 0's entry.
int16_t* Get_p_TLFM_SENDSPEED_BEFORE(int channel);

// The channel walk of a manual command: channels 0..19 in order, each set
// bit of `channels` visited with the pair flag of bit (channel / 2) of
// `pairs`; a paired channel's partner after it is not visited.
template <typename Fn>
void TLFM_WalkChannels(uint32_t channels, uint32_t pairs, Fn&& fn) {
  for (int ch = 0; ch < kFmChannels; ++ch) {
    if (!(channels >> ch & 1u)) continue;
    const int pair = (pairs >> (ch / 2) & 1u) ? 1 : 0;
    fn(ch, pair);
    if (pair) ++ch;
  }
}
