// Small services of the device side of the timeline: the current clip of
// each device, the VTR constant tables (over-run and start delay by 9-pin
// device type) and the accessors of a device's working and rewind data.
#pragma once
#include <cstdint>

#include "common/timecode.h"

constexpr int kTlDevices = 12;

// ---- what the device conversations share ----
// Passes after which an awaited answer is logged "but over time".
constexpr uint64_t kTlDevLatePasses = 7;
// Logs `fmt` (with `who` and the passes waited) when `waited` is above
// kTlDevLatePasses.
void TLKF_DevLateAnswer(const char* fmt, const char* who, uint64_t waited);
// The time-out line of a conversation's step: "<who>:timeout(<step>).".
void TLKF_DevTimeout(const char* who, int step);
// A port sense that (re)starts or readies its device: the region update
// and the status and current-time tallies; nothing for device 255.
void TLKF_DevSenseCalls(int device);

// A device keyframe's 40-byte event data.
struct TlDevEvent_t {
  uint8_t size;
  uint8_t action;  // the current clip: its state (0 nothing confirmed, 5 loaded)
  uint8_t mode;
  uint8_t spare;
  uint8_t in[4];   // HH MM SS FF, FF FF FF FF none
  uint8_t out[4];
  uint8_t var[4];
  char name[24];
};
static_assert(sizeof(TlDevEvent_t) == 40, "device event layout");
// The clip each device last loaded: written by the run and rewind schemes
// and standby off ("Timeline"), the device's answer decoder ("Cmd
// Handler") and the test fire ("Panel Main"), each under the lock of the
// device's DCU slot (TLDCU_Lock), and read as a record under it.
extern TlDevEvent_t CurrentClip[kTlDevices];

char* Get_p_CurrentClip_Filename(int device);
// A device event's time code (in or out point) as the packed value of
// the time-code library (hours x 2^24 + minutes x 2^16 + seconds x 2^8 +
// frames): the four bytes hold frames, seconds, minutes, hours, the order
// a 9-pin cue-up sends them in.
uint32_t tlDevTcValue(const uint8_t* tc);
uint8_t* Get_p_CurrentClip_StartTC(int device);
uint8_t* Get_p_CurrentClip_StopTC(int device);
void Set_CurrentClip_Action(int device, int state);

struct TlVtrConst_t {
  int16_t id;  // device type bytes 1 and 2 as one number; -1 closes a table
  uint8_t overRun;
  uint8_t startDelay;
  uint8_t rest[4];
};
extern const TlVtrConst_t tlvtrconst30[];
extern const TlVtrConst_t tlvtrconst25[];
extern const TlVtrConst_t tlvtrconst24[];
const TlVtrConst_t* TL_SearchVtrConst(int id);
// The device sense's look-up of a 9-pin type id for DCU `unit` (0, 1)
// port `port` (0..39): an id in no row is said once per port and id.
const TlVtrConst_t* TL_SenseVtrConst(int unit, int port, int id);
int TL_VtrConstOverRun(const TlVtrConst_t* c);
int TL_VtrConstStartDelay(const TlVtrConst_t* c);
int TL_GetConstOverRun(const TlVtrConst_t* c);
int TL_GetConstStartDelay(const TlVtrConst_t* c);

int TLKF_DevGetCurRewIn(int device, TcPos_t* pos);
int TLKF_DevGetCurRewOut(int device, TcPos_t* pos);
void TLKF_DevSetCurWrkIn(int device, const TcPos_t* pos);
void TLKF_DevSetCurWrkOut(int device, const TcPos_t* pos);
void TLKF_DevSetCurRewIn(int device, const TcPos_t* pos);
void TLKF_DevSetCurRewOut(int device, const TcPos_t* pos);
int TLKF_DevSetCurWrkName(int device, const char* name);
uint8_t* TLKF_DevGetKFBuf(int device, int kf);

// The device codec write messages to the panel's own menu queue: 0 when
// queued.
int sndSetDevTimMsg(int code, int device, const TcPos_t* pos);
int sndSetDevRegTimMsg(int code, int device, int reg, const TcPos_t* pos);
