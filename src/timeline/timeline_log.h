// The timeline's ring logs: the track log "timeline.track.function", the
// keyframe command logs of the switcher, DME and panel engines and the
// device port logs.  Each ring has its own lock; displays take none.
#pragma once
#include <cstdint>

// Track log codes.
enum TlTrackLogCode : int {
  TL_TRK_RESET = 0,
  TL_TRK_COUNT = 1,
  TL_TRK_RUN = 2,
  TL_TRK_STOP = 3,
  TL_TRK_END = 4,
  TL_TRK_ADD = 5,
  TL_TRK_COPY = 6,
};

// Creates, clears, enables and registers the twelve logs (once per process).
void TimelineLog_Initialize();
void TimelineLog_Track_Put(int code, int track, int32_t position, uint32_t option, int32_t mark);
// A keyframe packet sent to or received from host 0 (the panel engine),
// 1..2 (switcher) or 3..6 (DME); other hosts log nothing.  `size` is the
// bytes present at `packet`: the length taken from the packet's count
// never reaches past them.
void TimelineLog_KeyFrame_Send_Put(uint64_t host, const uint8_t* packet, int size);
void TimelineLog_KeyFrame_Recv_Put(uint64_t host, const uint8_t* packet, int size);
// A DCU frame of a device port, by device type (1, 2, 4, 5, 7, 8, 10,
// 11; others log nothing); `size` as above.
void TimelineLog_Device_Send_Put(int type, int unit, const uint8_t* frame, int size);
void TimelineLog_Device_Recv_Put(int type, int unit, const uint8_t* frame, int size);
