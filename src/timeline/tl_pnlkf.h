// The mirror of the panel's own keyframe engine: the 16 channels that no
// processor runs (external devices 1-12, P-BUS, GPI, the timeline macro
// and the macro channel).  The timeline queues keyframe command packets in
// three send pools, hands a share of them to the engine once per field and
// keeps an image of the engine's state from its answers, which come back
// inside the very call that hands a read over.
//
// Channels: 0-11 devices 1-12, 12 P-BUS, 13 GPI, 14 timeline macro, 15
// the macro channel.  Effect address 0xFF serves 0-14, 0xBB channel 15.
//
// One recursive mutex, the keyframe store's, guards `pnlPrcInf`: the
// timeline's passes and handlers hold it while they run, the getters of
// other threads take it for a short read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/pi_mutex.h"

#include "common/timecode.h"
#include "pnlmain_v/pnlmain_v_log.h"
#include "snapshot/ss_region.h"
#include "timeline/tl_kf.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_recvbuf.h"

// The panel part of a physical selection: flags (bit 0 P-BUS, 1 GPI, 2
// timeline macro, 15 the P2 trigger), devices (bits 0-11), macro (bit 0).
struct PnlRgn_t {
  uint16_t flags;
  uint16_t devices;
  uint16_t macro;
};
static_assert(sizeof(PnlRgn_t) == 6);

constexpr int PNL_CHANNELS = 16;
constexpr int PNL_CH_PBUS = 12, PNL_CH_GPI = 13, PNL_CH_TLMACRO = 14, PNL_CH_MACRO = 15;
constexpr int PNL_POOL_H = 10, PNL_POOL_M = 20, PNL_POOL_L = 300;
constexpr int PNL_SEND_BUDGET = 512;  // bytes of expected answers per field (M and L)
constexpr int PNL_WAIT_FIELDS = 60;   // every wait of the sensing ends after this

// One queued packet: state bit 0 pending, bit 1 delayed (0 = free).
enum : uint8_t { PNLSB_PENDING = 0x01, PNLSB_DELAYED = 0x02 };
struct PnlSendEntry_t {
  uint8_t state;
  uint64_t delay;  // fields still to wait while delayed
  uint64_t len;    // packet length
  uint8_t packet[256];
};

// flags of the mirror
enum : uint8_t { PNLF_INITIAL = 0x01, PNLF_TRIGGER = 0x02, PNLF_TIME = 0x04 };

struct PnlPrcInf_t {
  PnlRgn_t actRgn;  // channels that exist
  PnlRgn_t wrtRgn;  // enabled (writable) channels
  PnlRgn_t runRgn;  // last sent run region (macro word 0)
  PnlRgn_t edtRgn;  // last sent edit region (macro word 0)
  PnlRgn_t stsRgn;  // channels whose current time is sensed
  uint8_t spare[2];
  uint8_t flags;
  uint8_t timeState;  // 0 idle, 1 request, 2 wait for the answer
  uint64_t timeWait;
  PnlRgn_t chgRgn;     // channels changed since the last status cycle
  uint8_t senseState;  // 0..5
  uint64_t senseWait;
  PnlRgn_t ansRgn;      // channels the answers of this cycle apply to
  PnlRgn_t durWaitRgn;  // channels whose packed durations are awaited
  uint8_t reqFlags[5];  // status reads requested
  uint8_t lblReq[32];   // registers whose attributes must be read
  PnlSendEntry_t* sendListH[PNL_POOL_H];
  PnlSendEntry_t* sendListM[PNL_POOL_M];
  PnlSendEntry_t* sendListL[PNL_POOL_L];
  PnlSendEntry_t sendPoolH[PNL_POOL_H];
  PnlSendEntry_t sendPoolM[PNL_POOL_M];
  PnlSendEntry_t sendPoolL[PNL_POOL_L];
  PnlRecvBuf_t recvBuf[PNL_CHANNELS];
};
extern PnlPrcInf_t pnlPrcInf;

// The one lock of `pnlPrcInf` (recursive: conversions and register
// checks also run inside the timeline's own passes).
PiRecursiveMutex& TLKF_PnlMutex();

// What the mirror asks of device control (P-BUS trigger, GPI, device run
// data and the delay tally).  Empty: 0 / nothing; the P2 trigger's delay
// 6 send passes.
struct TlPnlKfLinks {
  void (*TLKF_P2TrgRecvStore)(int reg) = nullptr;
  void (*TLKF_P2TrgRecvRecall)(int reg, int delay) = nullptr;
  void (*TLKF_P2TrgRecvTrimKf)(int value, int delay) = nullptr;
  int (*TLKF_P2TrgGetDelay)() = nullptr;
  int (*TLKF_PbusGetRegSts)() = nullptr;
  int (*TLKF_GpiGetRegSts)() = nullptr;
  int (*TLKF_DevGetDelay)(uint16_t devices) = nullptr;
  int (*TLKF_DevGetRegSts)(uint16_t devices) = nullptr;
  int (*TL_DevCheckFileStatus)() = nullptr;
  void (*TLKF_DevRecvRun)(KfAutoxInf_t* rec, uint16_t devices) = nullptr;
  void (*DEV_vtrDelayTallyRequest)(int device, int reg) = nullptr;
};
TlPnlKfLinks& TlPnlKf_Links();

// ---- data model, buffers and send path ----
void TLKF_PnlLocalInit();
// A free entry of pool 0 (H), 1 (M) or 2 (L), already in its send list;
// null (with the pool's full line) when none is left.
PnlSendEntry_t* getPnlSndBuf(int kind);
// The entry's cost in the per-field budget.
uint64_t getPnlSndLen(const PnlSendEntry_t* e);
// Hands one entry to the engine (or counts its delay down).
void sndPnlCmd(PnlSendEntry_t* e);
void TLKF_PnlSendCommand();
void sndPnlLblCmd();
PnlRecvBuf_t* getPnlRcvBuf(const PnlRgn_t* rgn);
// Receive buffer of channel 0..15; null outside.
PnlRecvBuf_t* TLKF_PnlGetRcvBuf(int channel);
// Narrows the entry to the channels that can hold the register; 1 when any remains.
int chkPnlPhsRgnByRegNum(PnlRgn_t* rgn, int reg);
void TLKF_clrPnlRegMap(uint8_t* bitmap, int reg);
// `entry` is a 6-byte panel region entry.
int TLKF_chkPnlRegMapStrict(const uint8_t* bitmap, const uint8_t* entry, int reg);

// ---- per-field sensing and auto execution ----
void TLKF_PnlCheckRegion(PHS_REGION_SELECT* active, PHS_REGION_SELECT* writable);
void TLKF_PnlTimeSense();
void TLKF_PnlStatusSense();
void TLKF_PnlRecvRegionSel(PHS_REGION_SELECT* sel, int kind);
int TLKF_PnlAutoExecute(KfAutoxInf_t* rec);
int TLKF_PnlGetMaxDelay(const REGION_SELECT* sel);

// ---- command handlers (the timeline command's payload) ----
void TLKF_PnlRecvStore(const uint8_t* p);
void TLKF_PnlRecvRecall(const uint8_t* p);
void TLKF_PnlRecvRegUndo(const uint8_t* p);
void TLKF_PnlRecvConstDur(const uint8_t* p);
void TLKF_PnlRecvEffDur(const uint8_t* p);
void TLKF_PnlRecvEffDelay(const uint8_t* p);
void TLKF_PnlRecvKfDur(const uint8_t* p);
void TLKF_PnlRecvInsert(const uint8_t* p);
// Modify (10), delete (11) and copy (12) with the converted positions.
void TLKF_PnlRecvFromTo(int cmd, const uint8_t* p, int32_t from, int fromFlag, int32_t to, int toFlag);
void TLKF_PnlRecvPaste(const uint8_t* p);
void TLKF_PnlRecvUndo(const uint8_t* p);
void TLKF_PnlRecvPause(const uint8_t* p);
void TLKF_PnlRecvGotoTc(const uint8_t* p);
// Positions are 4-byte keyframe timecodes carried in an int32 (memory order).
void TLKF_PnlRecvGotoKf(const uint8_t* p, int32_t pos, int flag, int delay);
void TLKF_PnlRecvTrimKf(const uint8_t* p, int32_t pos, int flag, int delay);
void TLKF_PnlRecvFader(const uint8_t* p, int direction);
void TLKF_PnlRecvRunDir(const uint8_t* p);
void TLKF_PnlRecvStopNext(const uint8_t* p);
void TLKF_PnlRecvStop(const uint8_t* p);
void TLKF_PnlRecvRewind(const uint8_t* p);
void TLKF_PnlRecvFF(const uint8_t* p);
void TLKF_PnlRecvJogCtl(const uint8_t* p);
// Command 53: {device bitmap, 8 bytes of frame memory targets, duration}.
void TLKF_DevRecvEffDelay(const uint8_t* p);
void TLKF_PnlRunCmdOut(const REGION_SELECT* sel, const void* run);
void TLKF_PnlRewCmdOut(const REGION_SELECT* sel);
// Register management of the menu (the `local` map of each region).
void TLMN_PnlRecvRegCopy(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option);
void TLMN_PnlRecvRegMove(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option);
void TLMN_PnlRecvRegSwap(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option);
void TLMN_PnlRecvRegDelete(const TlmnMap* map, uint16_t first, uint16_t last);
void TLMN_PnlRecvRegDeleteByForce(const TlmnMap* map, uint16_t first, uint16_t last);
void TLMN_PnlRecvRegMerge(const TlmnMap* a, uint16_t regA, const TlmnMap* b, uint16_t regB);
void TLMN_PnlRecvRegLock(const TlmnMap* map, uint16_t first, uint16_t last, uint8_t lock);
void TLMN_PnlRecvRegName(const TlmnMap* map, uint16_t reg, const uint8_t* name8);

// ---- answer decoder ----
// One answer of the engine, `size` bytes at `pkt`.
void TLKF_PnlCmdDecode(const uint8_t* pkt, int size);
void clrPnlRcvMap(const uint8_t trigger[5], uint64_t* recvMap);
// 1 when the two timecodes differ (the change mark ignored).
int chkPnlCrtTim(const uint8_t* stored, const uint8_t* answer);

// ---- status getters, register checks and keyframe times ----
int TLKF_PnlGetRegExistInfo(const REGION_SELECT* sel, uint8_t* out32);
int TLKF_PnlGetRegLockInfo(const REGION_SELECT* sel, uint8_t* out32);
int TLKF_PnlGetCurrentRegNo(const REGION_SELECT* sel, uint16_t* out);
int TLKF_PnlGetRunStatus(const REGION_SELECT* sel);
int TLKF_PnlGetRegUndo(const REGION_SELECT* sel);
int TLKF_PnlGetRegLabel(const REGION_SELECT* sel, int reg, char* out8);
int TLKF_PnlGetConstDur(const REGION_SELECT* sel);
// out: BCD hours, minutes, seconds, frames in the bytes of the word (memory order).
int TLKF_PnlGetEffDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_PnlGetEffDelay(const REGION_SELECT* sel, uint32_t* out);
int TLKF_PnlGetKfDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_PnlGetPause(const REGION_SELECT* sel);
int TLKF_PnlGetRunDir(const REGION_SELECT* sel);
int TLKF_PnlGetNormRev(const REGION_SELECT* sel);
int TLKF_PnlGetEffLoop(const REGION_SELECT* sel);
int TLKF_PnlGetStopNext(const REGION_SELECT* sel);
int TLKF_PnlGetKfNumber(const REGION_SELECT* sel, int kind);
int TLKF_PnlGetFaderStatus(const REGION_SELECT* sel, uint8_t* direction, uint16_t* position);
int TLKF_PnlChkRegExist(const REGION_SELECT* sel, int reg);
// The recall record of a timeline command (register at byte 12).
int TLKF_PnlChkRegExistCmd(const uint8_t* p);
int TLKF_DevGetRunStatus(int device);
int TLKF_PbusGetRunStatus();
int TLKF_GpiGetRunStatus();
int TLKF_DevGetCrtRegNum(int device);
int TLKF_DevGetCrtKFNum(int device);
int TLKF_DevGetExistStatus(int device, uint8_t* out);
int TLKF_DevGetEffDelay(int device, TcDur_t* out);
int TLKF_PnlGetLEe(const PHS_REGION_SELECT* sel, const PHS_REGION_SELECT* ref, int reg, int* refFlag);
// out: the 4-byte keyframe timecode (frames, seconds, minutes, hours).
void cvtPnlKtTim(const PnlRecvBuf_t* b, int keyframe, uint8_t out[4], int* index);
int TLKF_PnlCvtKfToTime(const REGION_SELECT* sel, int keyframe, uint8_t out[4], int* index);
int TLKF_PnlCvtGotoKf(const uint8_t* p, uint8_t out[4], int* index);
// May write the adjusted offset back into the record (bytes 24-25).
int TLKF_PnlCvtTrimKf(uint8_t* p, uint8_t out[4], int* index);

// Binds the mirror into the timeline's engine slots and the other
// libraries' slots it owns.
void TLKF_PnlInstall();
// Back to the cleared state with empty links (tests).
void TLKF_PnlResetForTest();
