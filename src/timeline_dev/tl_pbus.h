// P-BUS triggers and GPI outputs of the timeline: the trigger texts sent
// on the P-BUS port, the deferred GPI output changes, and the keyframe
// events of the P-BUS timeline (channel 12, tracks 12 to 35) and of the
// GPI timeline (channel 13, tracks 36 to 43) as track callbacks for a run
// and for a rewind.  Everything runs on "Timeline".
#pragma once
#include <cstdint>

struct _FCB_CB_DATA;

constexpr int kPbusDevices = 24;
constexpr int kGpiEntries = 8;
constexpr int kPbusTrack0 = 12;
constexpr int kGpiTrack0 = 36;
constexpr int kPbusChannel = 12;
constexpr int kGpiChannel = 13;

// One P-BUS device's entry of a P-BUS keyframe: kind 0 none, 1 store 'L',
// 2 recall 'R', 3 step 'T'.
struct TlPbusEntry_t {
  uint8_t kind;
  uint8_t spare;
  int16_t number;
};
static_assert(sizeof(TlPbusEntry_t) == 4);
// One GPI track's entry of a GPI keyframe: action 0 none, 1, 2 fire.
struct TlGpiEntry_t {
  uint8_t action;
  uint8_t output;  // 1..50
};

// The fixed triggers of the P2 trigger mode (run: step 1, rewind: step 4,
// recall: recall 0, for the recall delay only).
extern const TlPbusEntry_t tlPBUSTRGRun[kPbusDevices];
extern const TlPbusEntry_t tlPBUSTRGRew[kPbusDevices];
extern const TlPbusEntry_t tlPBUSTRGRcl[kPbusDevices];

// The serial-out frame of a trigger text for `port`: its length, 0 when
// the letter or number has no text.
int tldcu_wcmd_P2Send(uint8_t* out, int port, int letter, uint32_t mask, int number);

// Senders (need the P-BUS port ready and a free buffer of its slot).
// 1 when queued (kind 0: 1 and nothing sent), else 0.
int TLKF_P2CmdOut(int kind, uint32_t mask, int number, int delay);
void TLKF_P2TrgRecvRecall(int reg, int delay);
void TLKF_P2TrgRecvStore(int reg);
void TLKF_P2TrgRecvTrimKf(int direction, int delay);
int TLKF_P2TrgGetDelay();
// A GPI output change of DCU `unit` handed to its send pass.
void TLKF_SetGpiBuf(int unit, int output, int action, int delay);

// Track callbacks.
void tlPBUSExecRunData(unsigned track, void* data, _FCB_CB_DATA* record, int arg);
void tlGPIExecRunData(unsigned track, void* data, _FCB_CB_DATA* record, int arg);

int TLKF_PbusGetRegSts();
int TLKF_GpiGetRegSts();
uint8_t* tlGetPBUS1stDTB(int reg);
uint8_t* tlGetGPI1stDTB(int reg);

// The field of a P-BUS entry's text relative to `time` (the P-BUS delay
// of the setup table in use).
int tlGetPBUSEventTime(int time, int device, int kind, int number);
// The P-BUS (which 0) or GPI (1) timeline's run: 1 when a callback was
// added, with the earliest count.
int tl_make_run_data(int which, int32_t* earliest);
// The P2 trigger mode's run triggers: 1 when every add succeeded.
int tlSetPBUSTrgRunData(int32_t* earliest);
// Rewind entries from `time` (in: the base, out: the earliest count):
// 1 when every add succeeded.
int tlSetPBUSRewData(int32_t* time, const uint8_t* data);
int tlSetGPIRewData(int32_t* time, const uint8_t* data);
int tlGetPBUSRunDelay(int reg);
int tlGetGPIRunDelay(int reg);
// The earliest count of a P-BUS or GPI keyframe's entries at `time`.
int tlGetPBUSDataTime(int time, const uint8_t* data);
int tlGetGPIDataTime(int time, const uint8_t* data);
