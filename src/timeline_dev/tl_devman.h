// Manual device play and stop, scheduled on the manual device tracks
// (299 + device) and the manual frame memory track (312) so that every
// selected device moves in the same field whatever its lead; the lead of
// a manual play or stop; and the timeline macro channel (keyframe channel
// 14): its run and rewind events on track 44 and the throttle that starts
// at most 25 macro keyframe events per field, queueing further recalls
// for a retry round in a later field.  "Timeline" thread only.
//
// Field counts are relative to the field in which the devices move
// (count 0): the base lead is 4 fields in a parity-0 field, 3 in a
// parity-1 field, so that count 0 keeps the parity.
#pragma once
#include <cstdint>

#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devwork.h"

struct _FCB_CB_DATA;

// Each device of `devices` that is ready and has a port, as manual
// commands serve them: fn(device, unit, port, device type).
template <typename Fn>
void TLMC_EachManDevice(uint16_t devices, Fn&& fn) {
  for (int d = 0; d < kTlDevices; ++d) {
    int unit = 0, port = 0;
    if (!(devices >> d & 1u) || !duv2Apl_checkDev(d) || !TLMC_GetUnitPort(d, &unit, &port)) continue;
    fn(d, unit, port, TLDCU_PortType(unit * kDcuPorts + port));
  }
}

constexpr int kTlManTrack0 = 299;  // + device 0..11
constexpr int kTlManFmTrack = 312;
constexpr int kTlMacroTrack = 44;
constexpr int kTlMacroRetryMax = 249;
constexpr int kTlMacroFieldBudget = 25;  // macro keyframe events per field

// Manual device command codes (TLKF_ManDevCmdOut).
enum { TL_MAN_PLAY = 2, TL_MAN_STOP = 3, TL_MAN_VDCP_OPEN = 5, TL_MAN_VDCP_CONTINUE = 9, TL_MAN_VDCP_PREP_RECUE = 10 };
// Manual frame memory codes (TLKF_ManFmCmdOut).
enum { TL_MANFM_PLAY = 2, TL_MANFM_PLAY_PAIR = 3, TL_MANFM_STOP = 4, TL_MANFM_STOP_PAIR = 5 };

// The argument of the frame memory callbacks of output g (entry g = g).
extern int32_t FmOutVal[20];

// ---- manual play and stop ----
// Reset and fill the manual tracks of the ready devices of `devices`
// that have a port and a scheme for their type, and of the frame memory
// outputs of `channels` (a pair of bit k / 2 of `pairs` as one output).
// The result: the devices scheduled; `earliest` their earliest count;
// `fmResult` the outputs scheduled.
uint16_t TL_MakeManStopData(uint16_t devices, uint32_t channels, uint32_t pairs, int32_t* earliest,
                            uint32_t* fmResult);
uint16_t TL_MakeManPlayData(uint16_t devices, uint32_t channels, uint32_t pairs, int32_t* earliest,
                            uint32_t* fmResult);
// Starts the manual tracks of `devices` (and with `fm` track 312) at
// `start`: the result of starting track 312, else 0.
int TL_StartManDev(uint16_t devices, int fm, int32_t start);
// Track callbacks: the device command of track 299 + d, the frame memory
// command of the output at `data`.
void tlExeManDevComOut(unsigned track, void* data, _FCB_CB_DATA* record, int code);
void tlExeManFmOut(unsigned track, void* data, _FCB_CB_DATA* record, int code);

// The lead of a manual play or stop in fields (0 or negative) for the
// devices, with `fm` the frame memory outputs too, in a field of
// `parity`; the lead of a manual record is 0.
int TL_GetPlayDelay(uint16_t devices, int fm, int parity);
int TL_GetStopDelay(uint16_t devices, int fm, int parity);
int TL_GetRecDelay();

// ---- timeline macro ----
// Timeline macro event data (channel 14's 4-byte keyframe data).
struct TlMacroEvent_t {
  int16_t reg;   // 1..250
  int16_t kind;  // 0 recall, 2 take, 3 take all
};
enum { TL_MACRO_RECALL = 0, TL_MACRO_TAKE = 2, TL_MACRO_TAKE_ALL = 3 };

extern uint16_t TLMacro_RetryReg[kTlMacroRetryMax];
extern int32_t TLMacro_RetryTiming;
extern uint32_t TLMacro_ExecVdCounter;
extern uint32_t TLMacro_RetryVdCounter;
extern int32_t TLMacro_ExecSameVNum;
extern int32_t wkStatus;

// The run of channel 14's working register on track 44 (1 when an event
// was added; `earliest` lowered to its earliest count).
int tlMakeTLMacroRunData(int32_t* earliest);
// A rewind event at count 0 (a cursor above 0 becomes 0); 0 when the add
// failed.
int tlSetTLMacroRewData(int32_t* cursor, const uint8_t* event);
// Channel 14's first keyframe data when its rewind-first-keyframe option
// is on, else null.
const uint8_t* tlGetTLMacro1stDTB();
// The callback of track 44.
void tlTLMacroExecRunData(unsigned track, void* data, _FCB_CB_DATA* record, int argument);
void tlTLMacro_TrackReset();
void TL_InitRetryData();
void tlTLMacroRetryDataInit();
void tlTLMacroRetryAdd(uint16_t reg);
// The retry round: the first step of every full field cycle.
void TL_ExecRetry();
