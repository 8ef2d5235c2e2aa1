// The DME keyframe engine mirror: per DME processor (host codes 3..6,
// shown as 1..4) the regions the panel told the engine to run, edit and
// report on, the engine's state as its answers gave it (one receive
// buffer per effect: the local and the global effect of channels 1..4),
// and the keyframe commands still to be sent or still awaiting their
// answer (send pools H, M and L with their lists).
//
// The per-field steps, the command handlers and the converters run on
// "Timeline"; the answer decoder runs on "Cmd Handler".  `qdeMutex`
// guards the records: the per-field steps and the decoder hold it for
// their whole pass, the handlers, converters and getters for their short
// work (the two per-field steps that call a handler release it first).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pnlmain_v/pnlmain_v_log.h"
#include "snapshot/ss_region.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_recvbuf.h"

constexpr int QDE_PRC = 4;
constexpr int QDE_POOL_H = 10, QDE_POOL_M = 15, QDE_POOL_L = 900;
constexpr int QDE_LBL_BYTES = 52;
enum { QDE_H = 0, QDE_M = 1, QDE_L = 2 };

// One region entry: the DME entry of a physical selection (the host is
// left 0 in the mirror; bits 0..3 of `bmp` are channels 1..4).
struct QdeRgn {
  int32_t host;
  uint16_t bmp;
  uint16_t pad;
};
static_assert(sizeof(QdeRgn) == 8);
// A region pair: local effects first, global effects second.
struct QdeRgnPair {
  QdeRgn local;
  QdeRgn global;
};

// `flags` bits.
enum : uint8_t { QDE_FULL_LABEL = 0x01, QDE_TRIG_ANSWERED = 0x02, QDE_TIME_ANSWERED = 0x04 };

struct QdePrcInf_t {
  int32_t prcNo;
  int64_t host;  // 3..6, 0 while none
  QdeRgnPair actRgn, wrtRgn, runRgn, edtRgn, refRgn, stsRgn;
  uint8_t flags;
  uint8_t timeState;
  uint64_t timeWait;
  QdeRgnPair chgRgn;
  uint8_t senseState;
  uint64_t durWait;
  QdeRgnPair ansRgn, durWaitRgn, durLastRgn;
  uint8_t reqFlags[5];
  uint8_t lblReq[QDE_LBL_BYTES];
  KfSendBuf_t* sendListH[QDE_POOL_H];
  KfSendBuf_t* sendListM[QDE_POOL_M];
  KfSendBuf_t* sendListL[QDE_POOL_L];
  KfSendBuf_t sendPoolH[QDE_POOL_H];
  KfSendBuf_t sendPoolM[QDE_POOL_M];
  KfSendBuf_t sendPoolL[QDE_POOL_L];
  QdeRecvBuf_t recvBuf[8];  // 0..3 local channels 1..4, 4..7 global
};

extern QdePrcInf_t qdePrcInf[QDE_PRC];
extern std::mutex qdeMutex;

// ---- data model, send pools, label bitmaps ----
void TLKF_QdeLocalInit();
// Takes a free entry of pool 0 (H), 1 (M) or 2 (L) of processor 0..3,
// marks it in use and appends it to the pool's list; null (with a file
// log line) when the pool or the list is full.  A caller that then
// builds nothing gives it back with `releaseQdeSendBuf`.
KfSendBuf_t* getQdeSendBuf(int prc, int pool);
void releaseQdeSendBuf(int prc, int pool, KfSendBuf_t* e);
// Frees the first entry of list L with that command id and register and
// closes the gap.
void deleteQdeSendList(QdePrcInf_t* rec, uint8_t id, uint16_t reg);
// Whether list L still holds an entry with that command id and register.
bool findQdeSendList(const QdePrcInf_t* rec, uint8_t id, uint16_t reg);
// The used slots at the front of list L.
int checkQdeSendList(const QdePrcInf_t* rec);
// The buffer of the first selected effect (local before global, lower
// processor and channel first); either selection may be null.
QdeRecvBuf_t* getQdeRecvBuf(const PHS_REGION_SELECT* local, const PHS_REGION_SELECT* global);
QdeRecvBuf_t* TLKF_QdeGetRecvBuf(int prc, int index);
// The trackball's LOCAL and GLOBAL buttons: 2 lit high, 1 lit otherwise
// (the blinking state), 0 dark.
void getQdeLclGlbInfo(int* local, int* global);
// Registers 1..399 except the multiples of 100; others are ignored.
void setQdeLabelBit(uint8_t* bitmap, int reg);
void clrQdeLabelBit(uint8_t* bitmap, int reg);
int chkQdeLabelBit(const uint8_t* bitmap, int reg);
bool qdeValidReg(int reg);
int TLKF_QdeGetDelay();
int tl_qde_get_chassis(int host);

// ---- per-field steps (each holds qdeMutex) ----
void TLKF_QdeCheckRegion(const PHS_REGION_SELECT* active, const PHS_REGION_SELECT* writable);
void TLKF_QdeTimeSense();
void TLKF_QdeStatusSense();
void TLKF_QdeSendCommand();
void TLKF_QdeRecvRegionSel(const PHS_REGION_SELECT* sel, int pool);
int TLKF_QdeAutoExecute(KfAutoxInf_t* rec);
// Label reads of processor 0..3 (caller holds qdeMutex): 1 when any was
// queued or a full read is pending.
int setQdeLabelCmd(int prc);

// ---- timeline command handlers (payload of the timeline command) ----
void TLKF_QdeRecvStore(const uint8_t* p);
void TLKF_QdeRecvRegUndo(const uint8_t* p);
void TLKF_QdeRecvConstDur(const uint8_t* p);
void TLKF_QdeRecvEffDur(const uint8_t* p);
void TLKF_QdeRecvEffDelay(const uint8_t* p);
void TLKF_QdeRecvKfDur(const uint8_t* p);
void TLKF_QdeRecvInsert(const uint8_t* p);
void TLKF_QdeRecvPaste(const uint8_t* p);
void TLKF_QdeRecvUndo(const uint8_t* p);
void TLKF_QdeRecvPause(const uint8_t* p);
void TLKF_QdeRecvGotoTc(const uint8_t* p);
void TLKF_QdeRecvRunDir(const uint8_t* p);
void TLKF_QdeRecvNormRev(const uint8_t* p);
void TLKF_QdeRecvEffLoop(const uint8_t* p);
void TLKF_QdeRecvStopNext(const uint8_t* p);
void TLKF_QdeRecvStop(const uint8_t* p);
void TLKF_QdeRecvFF(const uint8_t* p);
void TLKF_QdeRecvJogCtl(const uint8_t* p);
void TLKF_QdeRecvEffDiss(const uint8_t* p);
void TLKF_QdeRecvLoop(const uint8_t* p, const PHS_REGION_SELECT* sel);
// Commands 10..12 with the converted range (time: BCD hours << 24 |
// minutes << 16 | seconds << 8 | frames; flag: the same-time index).
void TLKF_QdeRecvFromTo(int cmd, const uint8_t* p, int32_t from, int fromFlag, int32_t to, int toFlag);
void TLKF_QdeRecvGotoKf(const uint8_t* p, int32_t pos, int flag, int delay);
void TLKF_QdeRecvFader(const uint8_t* p, int direction);
// Keyframe -> time converters; 0 when no effect answers.
int TLKF_QdeCvtGotoKf(const uint8_t* p, int32_t* time, int* index);
int TLKF_QdeCvtTrimKf(const uint8_t* p, int32_t* time, int* index);
int TLKF_QdeCvtKfToTime(const uint8_t* p, uint16_t kf, int32_t* time, int* index);
// The keyframe's time as a packed BCD time (see above) and its index.
void cvtQdeKftoTime(const QdeRecvBuf_t* b, int kf, uint32_t* time, int* index);

// ---- answers (on "Cmd Handler") ----
void TLKF_QdeCmdDecode(int hostCode, const uint8_t* packet, int length);

// ---- status getters (logical selection) ----
int TLKF_QdeGetCurrentRegNo(const REGION_SELECT* sel, uint16_t* reg);
int TLKF_QdeGetRegUndo(const REGION_SELECT* sel);
int TLKF_QdeGetRegLabel(const REGION_SELECT* sel, int reg, char* label);
int TLKF_QdeGetConstDur(const REGION_SELECT* sel);
int TLKF_QdeGetDspConstDur(const REGION_SELECT* sel);
// Times out as BCD hours << 24 | minutes << 16 | seconds << 8 | frames.
int TLKF_QdeGetEffDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_QdeGetEffDelay(const REGION_SELECT* sel, uint32_t* out);
int TLKF_QdeGetKfDur(const REGION_SELECT* sel, uint32_t* out);
int TLKF_QdeGetPause(const REGION_SELECT* sel);
int TLKF_QdeGetDspPause(const REGION_SELECT* sel);
int TLKF_QdeGetRunDir(const REGION_SELECT* sel);
int TLKF_QdeGetNormRev(const REGION_SELECT* sel);
int TLKF_QdeGetEffLoop(const REGION_SELECT* sel);
int TLKF_QdeGetStopNext(const REGION_SELECT* sel);
int TLKF_QdeGetKfNumber(const REGION_SELECT* sel, int type);
int TLKF_QdeGetLoopStatus(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count);
int TLKF_QdeGetFaderStatus(const REGION_SELECT* sel, uint8_t* direction, uint16_t* position);
int TLKF_QdeGetRegExistInfo(const REGION_SELECT* sel, uint8_t* bitmap);
int TLKF_QdeGetRegLockInfo(const REGION_SELECT* sel, uint8_t* bitmap);
int TLKF_QdeGetRunStatus(const REGION_SELECT* sel);
int TLKF_QdeGetEffDissStatus(const REGION_SELECT* sel, int reg, uint16_t* duration);
// The recall command's payload (selection, register).
int TLKF_QdeChkRegExist(const uint8_t* p);
int TLKF_QdeGetLEe(PHS_REGION_SELECT* selected, PHS_REGION_SELECT* reference, int reg, int* refFlag);
int TLKF_QdeGetPtnLabel(int reg, char* out8);

// ---- register management of the menu ----
void TLMN_QdeRecvRegCopy(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option);
void TLMN_QdeRecvRegMove(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option);
void TLMN_QdeRecvRegSwap(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option);
void TLMN_QdeRecvRegDelete(const TlmnMap* map, uint16_t first, uint16_t last);
void TLMN_QdeRecvRegDeleteByForce(const TlmnMap* map, uint16_t first, uint16_t last);
void TLMN_QdeRecvRegMerge(const TlmnMap* src, uint16_t srcReg, const TlmnMap* dst, uint16_t dstReg);
void TLMN_QdeRecvRegLock(const TlmnMap* map, uint16_t first, uint16_t last, uint8_t lock);
void TLMN_QdeRecvRegName(const TlmnMap* map, uint16_t reg, const uint8_t* label8);
void TLMN_QdeRecvRegEffDiss(const TlmnMap* map, uint16_t reg, uint16_t second, uint16_t word);
void TLMN_QdeRecvTmpEffDiss(const TlmnMap* map, uint16_t value);

// ---- run and rewind output of the processor track ----
void TLKF_QdeRunCmdOut(const REGION_SELECT* sel, const void* run);
void TLKF_QdeRewCmdOut(const REGION_SELECT* sel);

// Fills the timeline's DME engine slots, the receive buffer and chassis
// slots and the command handler's DME answer slot.
void TLKF_QdeInstall();

// ---- the mirror's own modules ----
namespace tlqde {
// Queues one packet built by `build(buffer)` into a pool of processor
// `prc`: TLKF_SetSendBuf(kind, delay, length, entry, reg).  False when the
// pool is full or nothing was built.
template <typename F>
bool queue(int prc, int pool, uint8_t kind, uint64_t delay, uint16_t reg, F build) {
  KfSendBuf_t* e = getQdeSendBuf(prc, pool);
  if (!e) return false;
  const int n = build(e->packet);
  if (n <= 0 || static_cast<size_t>(n) > sizeof e->packet) {
    releaseQdeSendBuf(prc, pool, e);
    return false;
  }
  TLKF_SetSendBuf(kind, delay, static_cast<uint64_t>(n), e, reg);
  return true;
}
// The logical selection as a physical one (nothing selected without the
// converter).
PHS_REGION_SELECT phs_of(const REGION_SELECT& sel);
PHS_REGION_SELECT phs_at(const uint8_t* p, size_t off);
// The DME entry n of a physical selection as a region record.
QdeRgn entry_of(const PHS_REGION_SELECT& s, int n);
bool paired_map_mode();   // DPDL or the switcher's 3G mode
bool paired_walk_mode();  // DPDL or the DME 3G mode
uint16_t be16(const uint8_t* p);
}  // namespace tlqde
