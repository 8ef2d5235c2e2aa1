// The switcher keyframe engine mirror: per switcher unit (at most two,
// DUV hosts 1 and 2) one record with the unit's host and regions, three
// send pools with their send lists and one receive buffer per switcher
// region.  Once per field the "Timeline" thread checks the regions,
// polls the current time, steps the status sensing (the status trigger
// says what changed, only that is read again), steps the auto execution
// and hands the queued packets to the processor link within the field
// budget.  The answer decoder on "Cmd Handler" (tl_zvk_dec.h) fills the
// receive buffers; everything here and there holds `zvkMutex`.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "snapshot/ss_region.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_recvbuf.h"

constexpr int ZVK_UNITS = 2;
constexpr int ZVK_RGNS = 24;  // receive buffers per unit
constexpr int ZVK_POOL_H = 10, ZVK_POOL_M = 20, ZVK_POOL_L = 150;
constexpr int ZVK_REGS = 99;
constexpr int ZVK_LABEL_BYTES = 13;
constexpr uint64_t ZVK_BUDGET = 512;  // counted bytes of pools M and L per unit and field
enum { ZVK_H = 0, ZVK_M = 1, ZVK_L = 2 };
// Arming kinds of a queued packet.
enum : uint8_t { ZVK_WRITE = 0, ZVK_READ = KFSB_ANSWER, ZVK_DELAYED = KFSB_DELAYED };
// Record flags.
enum : uint8_t { ZVKF_FIRST = 0x01, ZVKF_TRIGGER = 0x02, ZVKF_TIME = 0x04 };

// A region entry: host code (unused in the record's own entries), bitmap
// A (`main`) and bitmap B (`second`).
typedef SS_PhsZvkSlot ZvkRgn_t;
struct ZvkBits {
  uint16_t a, b;
};

struct ZvkPrcInf_t {
  int32_t prcNo;
  int64_t host;
  ZvkRgn_t actRgn, wrtRgn, runRgn, edtRgn, refRgn, stsRgn;
  uint8_t flags;
  uint8_t timeState;
  uint64_t timeWait;
  ZvkBits chgRgn;
  uint8_t senseState;
  uint64_t durWait;
  ZvkRgn_t ansRgn;
  ZvkBits durWaitRgn;
  ZvkBits durLastRgn;
  uint8_t reqFlags[5];
  uint8_t lblReq[ZVK_LABEL_BYTES];
  KfSendBuf_t* sendListH[ZVK_POOL_H];
  KfSendBuf_t* sendListM[ZVK_POOL_M];
  KfSendBuf_t* sendListL[ZVK_POOL_L];
  KfSendBuf_t sendPoolH[ZVK_POOL_H];
  KfSendBuf_t sendPoolM[ZVK_POOL_M];
  KfSendBuf_t sendPoolL[ZVK_POOL_L];
  ZvkRecvBuf_t recvBuf[ZVK_RGNS];
};
extern ZvkPrcInf_t zvkPrcInf[ZVK_UNITS];
extern pthread_mutex_t zvkMutex;

// Holds `zvkMutex` for a scope.
class ZvkLock {
 public:
  ZvkLock() { pthread_mutex_lock(&zvkMutex); }
  ~ZvkLock() { pthread_mutex_unlock(&zvkMutex); }
  ZvkLock(const ZvkLock&) = delete;
  ZvkLock& operator=(const ZvkLock&) = delete;
};

// ---- region order: buffer index <-> (bitmap, bit) ----
struct ZvkOrder {
  uint8_t inB;  // 1: bitmap B
  uint8_t bit;
};
extern const ZvkOrder kZvkOrder[ZVK_RGNS];
// Whether buffer index i is named by the bitmaps.
bool zvk_in(uint16_t a, uint16_t b, int i);
// The first buffer index the bitmaps name, or -1.
int zvk_first(uint16_t a, uint16_t b);

// ---- data model ----
void TLKF_ZvkLocalInit();
void TLKF_ZvkCheckRegion(PHS_REGION_SELECT* activeSel, PHS_REGION_SELECT* writableSel);
// A free entry of pool 0 (H), 1 (M) or 2 (L), listed and marked taken,
// or null ("Send Buffer Full" line when the pool is full).
KfSendBuf_t* getZvkSendBuf(int prcNo, int pool);
// Unlists a taken entry that got no packet and frees it.
void zvkReleaseSendBuf(int prcNo, int pool, KfSendBuf_t* e);
void deleteZvkSendList(ZvkPrcInf_t* rec, uint8_t cmdId, uint16_t regNo);
int checkZvkSendList(const ZvkPrcInf_t* rec);
ZvkRecvBuf_t* getZvkRecvBuf(const PHS_REGION_SELECT* phsSel);
// Buffer `index` of record `prcNo`; null (and a log line) outside 0..1, 0..23.
ZvkRecvBuf_t* TLKF_ZvkGetRecvBuf(int prcNo, int index);
int TLKF_ZvkGetDelay();
// The record of a host (0 or 1), -1 for none; takes the lock.
int tl_zvk_get_chassis(int64_t host);
void setZvkLabelBit(uint8_t* bitmap, int n);
void clrZvkLabelBit(uint8_t* bitmap, int n);
int chkZvkLabelBit(const uint8_t* bitmap, int n);

// Builds one packet into an entry of `pool` for the unit and arms it
// (kind ZVK_WRITE, ZVK_READ or ZVK_DELAYED with `delay`); a build of
// length 0 gives the entry back.  True when a packet was queued.
template <typename Build>
bool zvkQueue(int prcNo, int pool, uint8_t kind, uint64_t delay, uint16_t reg, Build build) {
  KfSendBuf_t* e = getZvkSendBuf(prcNo, pool);
  if (!e) return false;
  const int n = build(e->packet);
  if (n <= 0) {
    zvkReleaseSendBuf(prcNo, pool, e);
    return false;
  }
  TLKF_SetSendBuf(kind, delay, static_cast<uint64_t>(n), e, reg);
  return true;
}

// ---- sensing, sending, auto execution (all under the lock) ----
void TLKF_ZvkTimeSense();
void TLKF_ZvkStatusSense();
bool setZvkLabelCmd(int prcNo);
void TLKF_ZvkSendCommand();
void TLKF_ZvkRecvRegionSel(const PHS_REGION_SELECT* phsSel, int pool);
int TLKF_ZvkAutoExecute(KfAutoxInf_t* autox);
// Run and rewind output (pool H, no lock).
void TLKF_ZvkRunCmdOut(const KfAutoxInf_t* runRec);
void TLKF_ZvkRewCmdOut(const REGION_SELECT* sel);

// What the mirror calls outside the timeline's keyframe layer: the host
// and simulation checks and the menu display's change marks (menu
// region number = bit number; the `...2` forms take bitmap B).
struct ZvkLink {
  int (*checkHost)(int host);
  int (*simulMode)();
  void (*setMenuActRgn)();
  void (*setMenuInf)(int prcNo, int region);
  void (*setMenuInf2)(int prcNo, int region);
  void (*setMenuSts)(int prcNo, int region);
  void (*setMenuSts2)(int prcNo, int region);
  void (*setMenuTmpDis)(int prcNo, int region);
  void (*setMenuTmpDis2)(int prcNo, int region);
  void (*setMenuReg)(int prcNo, int region, const uint8_t bits[13], const uint8_t* previous);
  void (*setMenuReg2)(int prcNo, int region, const uint8_t bits[13], const uint8_t* previous);
};
const ZvkLink& zvkLink();
// Tests put recorders in place; null restores the real calls.
void TLKF_ZvkSetLinkForTest(const ZvkLink* link);

// Fills the switcher mirror's slots (the timeline's installer calls it).
void TLKF_ZvkInstall();
