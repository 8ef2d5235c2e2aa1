/*
 * Steps a small set of states for each switcher unit, turning region changes into keyframe read
 * and write packets queued in three pools and sent by TLKF_ZvkSendCommand. Sensing runs as a loop:
 * the time read finds marked regions and collects them in chgRgn, and status sensing takes these
 * over, asks what changed, queues the matching reads and then the label reads. Time sensing starts
 * only when the first full status cycle is done. Auto execution, run and rewind output share the
 * queues through pool H. A change of a unit's host or regions wipes its record and starts it over.
 * The functions that create a ZvkLock must not be called with zvkMutex already held.
 */
#include "timeline/tl_zvk.h"

#include <cstring>

#include "common/flog.h"
#include "duv_apl/duv_apl.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "setup/setup_system.h"
#include "timeline/timeline_log.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_menureg.h"

// The send lists point into the pools of the same record, so clearing a record whole empties its
// lists and frees its entries in one step.
ZvkPrcInf_t zvkPrcInf[ZVK_UNITS];
pthread_mutex_t zvkMutex = PTHREAD_MUTEX_INITIALIZER;

// Buffer index to bitmap and bit. The index order is not the bit order: index 4 is bit 0 of bitmap
// B, index 8 is bit 4 of bitmap A and index 16 is bit 8 of bitmap A.
const ZvkOrder kZvkOrder[ZVK_RGNS] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3},                                  // P/P, ME1-3
    {1, 0}, {1, 1}, {1, 2}, {1, 3},                                  // ME4, ME5 (2, 3 unused)
    {0, 4}, {0, 5}, {0, 6}, {0, 7},                                  // their SUBs
    {1, 4}, {1, 5}, {1, 6}, {1, 7},                                  // ME4, ME5 SUB (6, 7 unused)
    {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14}, {0, 15},  // USER1-8
};

namespace {

// Filled by position, so the order here must follow the members of ZvkLink.
constexpr ZvkLink kRealLink = {
    duvApl_checkHost,       pnlStup_getSimulMode,  TLKF_SetMenuActRgn,    TLKF_ZvkSetMenuInf,
    TLKF_ZvkSetMenuInf2,    TLKF_ZvkSetMenuSts,    TLKF_ZvkSetMenuSts2,   TLKF_ZvkSetMenuTmpDis,
    TLKF_ZvkSetMenuTmpDis2, TLKF_ZvkSetMenuReg,    TLKF_ZvkSetMenuReg2,
};
ZvkLink g_link = kRealLink;

TimelineSlots& S() { return Timeline_Slots(); }

// One bit for each row of kReads, 14 in all. A read added there also needs its bit here, or
// sense_reads masks it off before looking at it.
constexpr uint8_t kReqMask[5] = {0x1C, 0x2E, 0x07, 0x60, 0x05};

struct Pool {
  KfSendBuf_t* entries;
  KfSendBuf_t** list;
  int size;
  char name;
};
bool pool_of(ZvkPrcInf_t& r, int pool, Pool* out) {
  switch (pool) {
    case ZVK_H: *out = {r.sendPoolH, r.sendListH, ZVK_POOL_H, 'H'}; return true;
    case ZVK_M: *out = {r.sendPoolM, r.sendListM, ZVK_POOL_M, 'M'}; return true;
    case ZVK_L: *out = {r.sendPoolL, r.sendListL, ZVK_POOL_L, 'L'}; return true;
    default: return false;
  }
}
// Moves every listed entry, in order, to the front of the list.
void compact(KfSendBuf_t** list, int size) {
  // `to` never runs ahead of i, and the place is cleared before the entry is written back, so an
  // entry that stays where it is survives. {A, null, B} becomes {A, B, null}. The list walks stop
  // at the first null, so an entry behind a gap would go unseen.
  int to = 0;
  for (int i = 0; i < size; ++i)
    if (list[i]) {
      KfSendBuf_t* e = list[i];
      list[i] = nullptr;
      list[to++] = e;
    }
}

bool empty(const ZvkBits& r) { return (r.a | r.b) == 0; }
bool empty(const ZvkRgn_t& r) { return (r.main | r.second) == 0; }
ZvkBits bits(const ZvkRgn_t& r) { return ZvkBits{r.main, r.second}; }
// Leaves the host code of the entry as it is.
void set_bits(ZvkRgn_t* r, uint16_t a, uint16_t b) {
  r->main = a;
  r->second = b;
}

// The physical form of a logical selection (empty slot: nothing).
PHS_REGION_SELECT to_phs(const REGION_SELECT& sel) {
  PHS_REGION_SELECT phs{};
  if (S().cvtLogToPhs) S().cvtLogToPhs(&sel, &phs);
  return phs;
}

// ---- time sensing ----
void queue_time_read(int u) {
  // The status region is switched to all active regions for the time read and then set back to
  // ansRgn, which the status reads work with. All three packets go to pool M because one list is
  // sent front to back, which keeps them in this order.
  ZvkPrcInf_t& r = zvkPrcInf[u];
  zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0,
           [&](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_ZVK, &r.stsRgn, &r.stsRgn); });
  zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_RCMD_CurrentTime(b, KFP_ZVK); });
  zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0,
           [&](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_ZVK, &r.ansRgn, &r.ansRgn); });
  // Cleared with each request, as time_sense takes the flag for the sign that the time has been
  // answered.
  r.flags &= static_cast<uint8_t>(~ZVKF_TIME);
  r.timeWait = 0;
}

// State 1 queues a time read, state 2 waits for its answer, and state 0 does nothing until
// finish_cycle sets 1.
void time_sense(int u) {
  ZvkPrcInf_t& r = zvkPrcInf[u];
  if (r.timeState == 1) {
    queue_time_read(u);
    r.timeState = 2;
    return;
  }
  if (r.timeState != 2) return;
  if (r.flags & ZVKF_TIME) {
    for (int i = 0; i < ZVK_RGNS; ++i) {
      if (!zvk_in(r.stsRgn.main, r.stsRgn.second, i)) continue;
      // The top bit of this byte is a change mark carried with the time. It is used once and then
      // stripped, so the same answer cannot report a change twice.
      uint8_t& hours = r.recvBuf[i].curTime[3];
      if (!(hours & 0x80)) continue;
      const bool answering = zvk_in(r.ansRgn.main, r.ansRgn.second, i);
      // While ZVKF_TRIGGER is clear, a trigger read for the regions in ansRgn is still open, so a
      // new mark on one of them is dropped. Regions outside ansRgn are collected in any case.
      if ((r.flags & ZVKF_TRIGGER) || !answering) {
        const uint16_t bit = static_cast<uint16_t>(1u << kZvkOrder[i].bit);
        (kZvkOrder[i].inB ? r.chgRgn.b : r.chgRgn.a) |= bit;
      }
      hours &= 0x7F;
    }
    // With changes waiting, the next time read is put off by one call. Without any, it is queued
    // at once.
    if (!empty(r.chgRgn))
      r.timeState = 1;
    else
      queue_time_read(u);
    return;
  }
  // The first call without an answer only notes the wait and the second queues the read again,
  // which resets timeWait. A lost answer therefore costs two calls.
  if (r.timeWait == 0)
    r.timeWait = 1;
  else
    queue_time_read(u);
}

// ---- status sensing ----
void queue_l_write(int u, int (*build)(uint8_t*, int, KfpRgn, KfpRgn), const ZvkRgn_t& rgn) {
  // The packet is built before zvkQueue returns, so it carries the regions as they are now, and
  // later changes to the record do not reach it.
  zvkQueue(u, ZVK_L, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return build(b, KFP_ZVK, &rgn, &rgn); });
}

// The edit region is sent twice on purpose. It first covers all writable regions, so that the two
// edit settings behind it apply there, and ends on the common selection. All of it goes through
// pool L, which keeps the order.
void sense_setup(int u) {
  ZvkPrcInf_t& r = zvkPrcInf[u];
  queue_l_write(u, TLKF_WCMD_EditRegion, r.wrtRgn);
  zvkQueue(u, ZVK_L, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Edit(b, KFP_ZVK, 1); });
  zvkQueue(u, ZVK_L, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_WCMD_EditAuto(b, KFP_ZVK, 0); });
  set_bits(&r.stsRgn, r.actRgn.main, r.actRgn.second);
  queue_l_write(u, TLKF_WCMD_StatRegion, r.stsRgn);
  set_bits(&r.refRgn, 0, 0);
  queue_l_write(u, TLKF_WCMD_RefRegion, r.refRgn);
  // The common region selector's selection; no selector: empty.
  REGION_SELECT common{};
  if (NU_RgnSelector* sel = NU_SsTenKey_getCommonRgnSelector()) NU_RgnSelector_getRgnSelBmp(sel, &common);
  const PHS_REGION_SELECT phs = to_phs(common);
  set_bits(&r.runRgn, phs.zvk[u].main, phs.zvk[u].second);
  queue_l_write(u, TLKF_WCMD_RunRegion, r.runRgn);
  set_bits(&r.edtRgn, phs.zvk[u].main, phs.zvk[u].second);
  queue_l_write(u, TLKF_WCMD_EditRegion, r.edtRgn);
  memcpy(r.reqFlags, kReqMask, sizeof r.reqFlags);
  // ZVKF_TRIGGER is set in advance, so state 3 goes straight to the reads without a trigger read.
  // With every bit of reqFlags set and ansRgn covering all active regions, the first cycle reads
  // everything.
  r.flags = ZVKF_FIRST | ZVKF_TRIGGER;
  r.ansRgn = r.stsRgn;
  r.senseState = 3;
}

// The reads of one sensing cycle, in the order they are queued.
struct ReqRead {
  // Place of the read's request bit in reqFlags.
  uint8_t byte, bit;
  int (*build)(uint8_t*, int);
};
// sense_reads only compares these addresses and does not call the functions. A call would build
// length 0, and zvkQueue would give the entry back.
int read_disatr(uint8_t*, int) { return 0; }  // placeholders: built with the answer regions below
int read_regundo(uint8_t*, int) { return 0; }
constexpr ReqRead kReads[] = {
    {1, 1, TLKF_RCMD_CurrentRegNo}, {0, 3, TLKF_RCMD_MemoryRemain}, {1, 2, TLKF_RCMD_EditStat},
    {1, 3, TLKF_RCMD_ExeRunStat},   {2, 0, TLKF_RCMD_NumOfKf},      {2, 1, TLKF_RCMD_CurrentKfNo},
    {2, 2, TLKF_RCMD_RgnRunStat},   {3, 5, TLKF_RCMD_LoopStatus},   {4, 0, read_disatr},
    {4, 2, read_regundo},           {0, 2, TLKF_RCMD_RegExist},     {0, 4, TLKF_RCMD_RegLockStat},
    {1, 5, TLKF_RCMD_RegAtrTrg},    {3, 6, TLKF_RCMD_KfDurPacked},
};

void sense_reads(int u) {
  ZvkPrcInf_t& r = zvkPrcInf[u];
  // Bits without a row in kReads are dropped, since state 4 would count them as answers still
  // owed.
  for (int i = 0; i < 5; ++i) r.reqFlags[i] &= kReqMask[i];
  for (const ReqRead& q : kReads) {
    if (!(r.reqFlags[q.byte] & (1u << q.bit))) continue;
    if (q.build == read_disatr)
      zvkQueue(u, ZVK_L, ZVK_READ, 0, 0,
               [&](uint8_t* b) { return TLKF_RCMD_DisAtr(b, KFP_ZVK, &r.ansRgn, &r.ansRgn, 0); });
    else if (q.build == read_regundo)
      zvkQueue(u, ZVK_L, ZVK_READ, 0, 0,
               [&](uint8_t* b) { return TLKF_RCMD_RegUndo(b, KFP_ZVK, &r.ansRgn, &r.ansRgn, 0); });
    else
      zvkQueue(u, ZVK_L, ZVK_READ, 0, 0, [&](uint8_t* b) { return q.build(b, KFP_ZVK); });
  }
  // This is the bit of the packed duration read, {3, 6} in kReads. Only when that read was asked
  // for does state 4 have regions to wait for.
  if (r.reqFlags[3] & 0x40)
    r.durWaitRgn = r.durLastRgn = bits(r.ansRgn);
  else
    r.durWaitRgn = r.durLastRgn = ZvkBits{0, 0};
  r.durWait = 0;
  r.senseState = 4;
}

void finish_cycle(ZvkPrcInf_t& r) {
  // Time sensing is held back until here, so its marks cannot start a new cycle before the first
  // full read is through.
  if (r.flags & ZVKF_FIRST) {
    r.flags &= static_cast<uint8_t>(~ZVKF_FIRST);
    r.timeState = 1;
  }
  r.senseState = 2;
}

bool any(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i)
    if (bytes[i]) return true;
  return false;
}

// States: 0 idle, 1 set up, 2 wait for changed regions, 3 wait for the trigger answer, 4 wait for
// the read answers, 5 wait for the labels. The end of a cycle leads back to 2. Each call makes at
// most one step.
void status_sense(int u) {
  ZvkPrcInf_t& r = zvkPrcInf[u];
  switch (r.senseState) {
    case 1:
      sense_setup(u);
      break;
    case 2:
      if (empty(r.chgRgn)) break;
      set_bits(&r.ansRgn, r.chgRgn.a, r.chgRgn.b);
      // Emptied as soon as it is taken over, so time_sense can collect the changes for the next
      // cycle while this one runs.
      r.chgRgn = ZvkBits{0, 0};
      queue_l_write(u, TLKF_WCMD_StatRegion, r.ansRgn);
      zvkQueue(u, ZVK_L, ZVK_READ, 0, 0, [](uint8_t* b) { return TLKF_RCMD_StatTrigger(b, KFP_ZVK); });
      r.flags &= static_cast<uint8_t>(~ZVKF_TRIGGER);
      r.senseState = 3;
      break;
    case 3:
      if (r.flags & ZVKF_TRIGGER)
        sense_reads(u);
      else if (checkZvkSendList(&r) == 0)
        r.senseState = 2;  // the trigger read was given up
      break;
    case 4:
      if (!empty(r.durWaitRgn)) {
        if (r.durWaitRgn.a == r.durLastRgn.a && r.durWaitRgn.b == r.durLastRgn.b) {
          // Gives up on the 60th call in a row in which durWaitRgn stayed the same. Any change to
          // it restarts the count, so a unit that answers region by region gets the full time for
          // each.
          if (++r.durWait > 59) r.durWaitRgn = ZvkBits{0, 0};
        } else {
          r.durWait = 0;
          r.durLastRgn = r.durWaitRgn;
        }
      } else if (any(r.reqFlags, 5) && checkZvkSendList(&r) != 0) {
        // answers still owed
      } else if (setZvkLabelCmd(u)) {
        // Reached only if at least one label read was queued. With none, the cycle ends at once.
        r.senseState = 5;
      } else {
        finish_cycle(r);
      }
      break;
    case 5:
      // An empty L list also ends the wait, so labels whose reads were given up do not hold the
      // cycle.
      if (!any(r.lblReq, ZVK_LABEL_BYTES) || checkZvkSendList(&r) == 0) finish_cycle(r);
      break;
    default:
      break;
  }
}

// The switcher entry of unit u for the packets of a physical selection.
ZvkRgn_t entry_of(const PHS_REGION_SELECT& phs, int u) { return phs.zvk[u]; }

// Pairs (entry, register) of a register group that meet the unit's
// union bitmaps, registers 1..99; the count.
int group_list(const KfRegGroup& g, int u, const ZvkRgn_t& uni, ZvkRgn_t* entries, uint16_t* regs) {
  int n = 0;
  // The callers' arrays hold KF_GROUP_ENTRIES elements, so a larger count must be cut here.
  const uint32_t count = g.count < KF_GROUP_ENTRIES ? g.count : KF_GROUP_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    const PHS_REGION_SELECT p = to_phs(g.e[i].sel);
    const ZvkRgn_t e = entry_of(p, u);
    // One shared region is enough, and the entry is then kept whole, including regions outside the
    // union.
    if (!((e.main & uni.main) | (e.second & uni.second))) continue;
    if (g.e[i].reg < 1 || g.e[i].reg > ZVK_REGS) continue;
    entries[n] = e;
    regs[n] = g.e[i].reg;
    ++n;
  }
  return n;
}
// A multi-register packet of the pairs (the builder refuses a list
// longer than one packet holds; that is logged).
bool queue_multi(int u, bool recall, const ZvkRgn_t* entries, const uint16_t* regs, int n, uint16_t entryReg) {
  KfpRgn a[KF_GROUP_ENTRIES];
  for (int i = 0; i < n; ++i) a[i] = &entries[i];
  const bool ok = zvkQueue(u, ZVK_H, ZVK_WRITE, 0, entryReg, [&](uint8_t* b) {
    return recall ? TLKF_WCMD_MultiRecall(b, KFP_ZVK, a, a, regs, n) : TLKF_WCMD_MultiRunReg(b, KFP_ZVK, a, a, regs, n);
  });
  // A failed queue can also mean a full pool, which getZvkSendBuf logs itself. The length test
  // keeps this line for lists that are too long.
  if (!ok && n > KFP_MULTI_MAX_ZVK)
    flog2("tl", WARN_PFX "ZVK %d: %d pairs over %d a packet; not sent\n", u, n, KFP_MULTI_MAX_ZVK);
  return ok;
}

bool has(const PHS_REGION_SELECT& p, int u) { return (p.zvk[u].main | p.zvk[u].second) != 0; }

}  // namespace

const ZvkLink& zvkLink() { return g_link; }
void TLKF_ZvkSetLinkForTest(const ZvkLink* link) { g_link = link ? *link : kRealLink; }

bool zvk_in(uint16_t a, uint16_t b, int i) {
  // An index outside the table counts as not named, so callers need no range check of their own.
  if (i < 0 || i >= ZVK_RGNS) return false;
  const uint16_t w = kZvkOrder[i].inB ? b : a;
  return (w >> kZvkOrder[i].bit) & 1u;
}
// First in buffer order, not by bit number: with bit 4 set in A (index 8) and bit 0 set in B
// (index 4) the result is 4.
int zvk_first(uint16_t a, uint16_t b) {
  for (int i = 0; i < ZVK_RGNS; ++i)
    if (zvk_in(a, b, i)) return i;
  return -1;
}

void TLKF_ZvkLocalInit() {
  // All zero is the idle record: entries free, lists empty and both sensing states 0.
  memset(zvkPrcInf, 0, sizeof zvkPrcInf);
  pthread_mutex_init(&zvkMutex, nullptr);
}

void TLKF_ZvkCheckRegion(PHS_REGION_SELECT* act, PHS_REGION_SELECT* wrt) {
  if (!act || !wrt) return;
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u) {
    SS_PhsZvkSlot& a = act->zvk[u];
    SS_PhsZvkSlot& w = wrt->zvk[u];
    // In simulation mode 2 a unit whose host fails the check loses its regions. They are cleared
    // in the caller's selections too, so the caller goes on without that unit.
    if (g_link.simulMode && g_link.simulMode() == 2 && g_link.checkHost && !g_link.checkHost(a.host)) {
      a.main = a.second = 0;
      w.main = w.second = 0;
    }
    ZvkPrcInf_t& r = zvkPrcInf[u];
    const int64_t host = static_cast<int64_t>(a.host);
    if (host == r.host && a.main == r.actRgn.main && a.second == r.actRgn.second && w.main == r.wrtRgn.main &&
        w.second == r.wrtRgn.second)
      continue;
    // Any difference, even in the writable regions alone, drops the queued packets, received data
    // and sensing state together, so nothing belonging to the old regions is carried over.
    memset(&r, 0, sizeof r);
    r.prcNo = u;
    r.host = host;
    set_bits(&r.actRgn, a.main, a.second);
    set_bits(&r.wrtRgn, w.main, w.second);
    // A unit without active regions stays in state 0 and is not sensed.
    if (!empty(r.actRgn)) r.senseState = 1;
    if (g_link.setMenuActRgn) g_link.setMenuActRgn();
  }
}

KfSendBuf_t* getZvkSendBuf(int prcNo, int pool) {
  if (prcNo < 0 || prcNo >= ZVK_UNITS) return nullptr;
  ZvkPrcInf_t& r = zvkPrcInf[prcNo];
  Pool p;
  if (!pool_of(r, pool, &p)) return nullptr;
  KfSendBuf_t* e = nullptr;
  for (int i = 0; i < p.size && !e; ++i)
    if (p.entries[i].state == 0) e = &p.entries[i];
  // Lists are kept without gaps, so the first empty place is the end of the list and packets go
  // out in the order they were taken.
  int slot = -1;
  for (int i = 0; i < p.size && slot < 0; ++i)
    if (!p.list[i]) slot = i;
  if (!e || slot < 0) {
    flog("*** tTimeLine : ZVK %d %c Send Buffer Full ***\n", static_cast<int>(r.host), p.name);
    return nullptr;
  }
  // Marked taken at once: a second take in the same pass finds the next.
  e->state = KFSB_USED;
  p.list[slot] = e;
  return e;
}

void zvkReleaseSendBuf(int prcNo, int pool, KfSendBuf_t* e) {
  if (!e || prcNo < 0 || prcNo >= ZVK_UNITS) return;
  Pool p;
  if (!pool_of(zvkPrcInf[prcNo], pool, &p)) return;
  for (int i = 0; i < p.size; ++i)
    if (p.list[i] == e) {
      // Unlisted before it is freed, so the entry cannot be handed out again while it is still in
      // the list.
      p.list[i] = nullptr;
      compact(p.list, p.size);
      break;
    }
  e->state = 0;
}

// Searches list L only and removes the first entry where both command and register match. The
// register tells label reads apart, as they share one command. If the same read is queued twice,
// the second stays.
void deleteZvkSendList(ZvkPrcInf_t* rec, uint8_t cmdId, uint16_t regNo) {
  if (!rec) return;
  for (int i = 0; i < ZVK_POOL_L && rec->sendListL[i]; ++i) {
    KfSendBuf_t* e = rec->sendListL[i];
    if (e->cmdId != cmdId || e->reg != regNo) continue;
    e->state = 0;
    rec->sendListL[i] = nullptr;
    compact(rec->sendListL, ZVK_POOL_L);
    return;
  }
}

// Counts up to the first null, which is the full number only because the list has no gaps.
int checkZvkSendList(const ZvkPrcInf_t* rec) {
  if (!rec) return 0;
  int n = 0;
  while (n < ZVK_POOL_L && rec->sendListL[n]) ++n;
  return n;
}

ZvkRecvBuf_t* getZvkRecvBuf(const PHS_REGION_SELECT* phsSel) {
  if (!phsSel) return nullptr;
  for (int u = 0; u < ZVK_UNITS; ++u) {
    // A selection of several regions is answered by one buffer: the first region, in buffer order,
    // of the first unit that has any.
    const int i = zvk_first(phsSel->zvk[u].main, phsSel->zvk[u].second);
    if (i >= 0) return &zvkPrcInf[u].recvBuf[i];
  }
  return nullptr;
}

ZvkRecvBuf_t* TLKF_ZvkGetRecvBuf(int prcNo, int index) {
  // Guarded: a caller's index outside the records gives no buffer.
  if (prcNo < 0 || prcNo >= ZVK_UNITS || index < 0 || index >= ZVK_RGNS) {
    flog2("tl", WARN_PFX "ZVK receive buffer %d of record %d does not exist\n", index, prcNo);
    return nullptr;
  }
  return &zvkPrcInf[prcNo].recvBuf[index];
}

// The same 9 that TLKF_ZvkAutoExecute takes off the delay of a recall, so the two belong together.
int TLKF_ZvkGetDelay() { return 9; }

// Compares the stored host only and does not ask whether the unit has regions. Right after
// TLKF_ZvkLocalInit both hosts are 0, so 0 finds record 0.
int tl_zvk_get_chassis(int64_t host) {
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u)
    if (zvkPrcInf[u].host == host) return u;
  return -1;
}

// Register 1 is bit 0 of byte 0, and register 99 is bit 2 of byte 12, which is why 13 bytes are
// enough. Numbers outside 1..99 are ignored.
void setZvkLabelBit(uint8_t* bitmap, int n) {
  if (bitmap && n >= 1 && n <= ZVK_REGS) bitmap[(n - 1) / 8] |= static_cast<uint8_t>(1u << ((n - 1) % 8));
}
void clrZvkLabelBit(uint8_t* bitmap, int n) {
  if (bitmap && n >= 1 && n <= ZVK_REGS) bitmap[(n - 1) / 8] &= static_cast<uint8_t>(~(1u << ((n - 1) % 8)));
}
int chkZvkLabelBit(const uint8_t* bitmap, int n) {
  if (!bitmap || n < 1 || n > ZVK_REGS) return 0;
  return (bitmap[(n - 1) / 8] >> ((n - 1) % 8)) & 1;
}

void TLKF_ZvkTimeSense() {
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u) time_sense(u);
}

void TLKF_ZvkStatusSense() {
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u) status_sense(u);
}

// Takes no lock itself, as status_sense calls it with zvkMutex held. The first cycle asks for all
// 99 registers, later ones only for those marked in lblReq.
bool setZvkLabelCmd(int prcNo) {
  if (prcNo < 0 || prcNo >= ZVK_UNITS) return false;
  ZvkPrcInf_t& r = zvkPrcInf[prcNo];
  const bool first = r.flags & ZVKF_FIRST;
  bool queued = false;
  for (int n = 1; n <= ZVK_REGS; ++n) {
    if (!first && !chkZvkLabelBit(r.lblReq, n)) continue;
    const uint16_t reg = static_cast<uint16_t>(n);
    if (zvkQueue(prcNo, ZVK_L, ZVK_READ, 0, reg,
                 [&](uint8_t* b) { return TLKF_RCMD_RegAtr(b, KFP_ZVK, &r.ansRgn, &r.ansRgn, reg); }))
      queued = true;
    // Marks the label as owed, which is what state 5 waits on.
    if (first) setZvkLabelBit(r.lblReq, n);
  }
  if (first) {
    // On the first cycle the menu is told of every register for each answering region. There is no
    // earlier bitmap to compare with, hence the null.
    for (int b = 0; b < 16; ++b)
      if ((r.ansRgn.main >> b & 1u) && g_link.setMenuReg) g_link.setMenuReg(prcNo, b, r.lblReq, nullptr);
    for (int b = 0; b < 8; ++b)
      if ((r.ansRgn.second >> b & 1u) && g_link.setMenuReg2) g_link.setMenuReg2(prcNo, b, r.lblReq, nullptr);
  }
  return queued;
}

void TLKF_ZvkSendCommand() {
  ZvkLock lock;
  // Whether a list had an entry finished: only such a list has gaps to
  // close (an idle field finishes none).
  bool freed[ZVK_UNITS][3] = {};
  // Walks one list from the front. Without a budget every entry gets its turn, and with one the
  // walk ends at the first entry that would pass the limit. At 500 counted bytes an entry of 12
  // still goes, while one of 13 waits for a later call together with all behind it.
  auto send = [](ZvkPrcInf_t& r, KfSendBuf_t** list, int size, int type, uint64_t* budget, bool* freed) {
    for (int i = 0; i < size && list[i]; ++i) {
      KfSendBuf_t* e = list[i];
      if (budget) {
        const uint64_t cost = TLKF_GetSendCmdLen(e);
        if (*budget + cost > ZVK_BUDGET) return;
        *budget += cost;
      }
      const int sent = TLKF_Send(static_cast<int>(r.host), type, e);
      if (sent > 0) TimelineLog_KeyFrame_Send_Put(static_cast<uint64_t>(r.host), e->packet, sent);
      // Only entries that are free after the send leave the list. Those still waiting, such as
      // reads without an answer, keep their place.
      if (e->state == 0) {
        list[i] = nullptr;
        *freed = true;
      }
    }
  };
  for (int u = 0; u < ZVK_UNITS; ++u) {
    ZvkPrcInf_t& r = zvkPrcInf[u];
    send(r, r.sendListH, ZVK_POOL_H, 1, nullptr, &freed[u][0]);
  }
  for (int u = 0; u < ZVK_UNITS; ++u) {
    ZvkPrcInf_t& r = zvkPrcInf[u];
    uint64_t budget = 0;
    // Each list stops at its first entry that does not fit; L goes on
    // with the counter M left.
    send(r, r.sendListM, ZVK_POOL_M, 2, &budget, &freed[u][1]);
    send(r, r.sendListL, ZVK_POOL_L, 2, &budget, &freed[u][2]);
  }
  for (int u = 0; u < ZVK_UNITS; ++u) {
    ZvkPrcInf_t& r = zvkPrcInf[u];
    // Closing gaps during the walk would move entries under its index and skip some, so it is done
    // when all sending is over.
    if (freed[u][0]) compact(r.sendListH, ZVK_POOL_H);
    if (freed[u][1]) compact(r.sendListM, ZVK_POOL_M);
    if (freed[u][2]) compact(r.sendListL, ZVK_POOL_L);
  }
}

void TLKF_ZvkRecvRegionSel(const PHS_REGION_SELECT* phsSel, int pool) {
  if (!phsSel) return;
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u) {
    ZvkPrcInf_t& r = zvkPrcInf[u];
    // A unit without active regions gets no region packets, and its stored run and edit regions
    // stay unchanged.
    if (empty(r.actRgn)) continue;
    set_bits(&r.runRgn, phsSel->zvk[u].main, phsSel->zvk[u].second);
    zvkQueue(u, pool, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_ZVK, &r.runRgn, &r.runRgn); });
    set_bits(&r.edtRgn, phsSel->zvk[u].main, phsSel->zvk[u].second);
    zvkQueue(u, pool, ZVK_WRITE, 0, 0,
             [&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_ZVK, &r.edtRgn, &r.edtRgn); });
  }
}

int TLKF_ZvkAutoExecute(KfAutoxInf_t* rec) {
  if (!rec) return 1;
  const PHS_REGION_SELECT phs = to_phs(rec->sel);
  auto recall_mode = [&] {
    for (int u = 0; u < ZVK_UNITS; ++u) {
      if (!has(phs, u)) continue;
      // The recall kind with 0x10 added when noReg is 1.
      const uint8_t mode = static_cast<uint8_t>(rec->recallKind | (rec->noReg == 1 ? 0x10 : 0));
      zvkQueue(u, ZVK_H, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_RecallMode(b, KFP_ZVK, mode); });
      zvkQueue(u, ZVK_H, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_SETUPCMD_AutoSave(b, KFP_ZVK); });
    }
  };
  switch (rec->state) {
    case 1:
      // Called before the lock is taken, because it locks zvkMutex itself. It also puts the region
      // packets ahead of the recall mode in pool H.
      TLKF_ZvkRecvRegionSel(&phs, ZVK_H);
      {
        ZvkLock lock;
        recall_mode();
      }
      break;
    case 4: {
      ZvkLock lock;
      recall_mode();
      break;
    }
    case 5: {
      ZvkLock lock;
      const uint16_t reg = static_cast<uint16_t>(rec->reg);
      // Tests the number in the record rather than the 16-bit copy, so a value cut down by the
      // cast cannot pass as a valid register.
      if (rec->reg < 1 || rec->reg > ZVK_REGS) break;
      // Shortens the delay by the 9 of TLKF_ZvkGetDelay and stops at 0: 30 becomes 21, and 9 or
      // less sends without delay.
      const uint64_t delay = rec->delay > 9 ? rec->delay - 9 : 0;
      for (int u = 0; u < ZVK_UNITS; ++u) {
        if (!has(phs, u)) continue;
        const ZvkRgn_t e = entry_of(phs, u);
        zvkQueue(u, ZVK_H, ZVK_DELAYED, delay, reg, [&](uint8_t* b) { return TLKF_WCMD_Recall(b, KFP_ZVK, &e, &e, reg); });
      }
      break;
    }
    case 2: {
      ZvkLock lock;
      const KfRegGroup& g = rec->group[KFAX_GRP_ZVK];
      const PHS_REGION_SELECT uni = to_phs(g.uni);
      for (int u = 0; u < ZVK_UNITS; ++u) {
        if (!has(uni, u)) continue;
        ZvkRgn_t entries[KF_GROUP_ENTRIES];
        uint16_t regs[KF_GROUP_ENTRIES];
        const int n = group_list(g, u, uni.zvk[u], entries, regs);
        // A unit can meet the union and still have no usable pair, for instance when its registers
        // are outside 1..99. No packet is built then.
        if (n > 0) queue_multi(u, true, entries, regs, n, static_cast<uint16_t>(rec->reg));
      }
      break;
    }
    case 9: {
      ZvkLock lock;
      for (int u = 0; u < ZVK_UNITS; ++u)
        if (has(phs, u))
          zvkQueue(u, ZVK_H, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_RewRun(b, KFP_ZVK, rec->runKind); });
      break;
    }
    default:
      break;
  }
  return 1;
}

void TLKF_ZvkRunCmdOut(const KfAutoxInf_t* run) {
  if (!run) return;
  // State 2 takes the regions from the register group's union, any other state from the record's
  // own selection.
  const bool multi = run->state == 2;
  const KfRegGroup& g = run->group[KFAX_GRP_ZVK];
  const PHS_REGION_SELECT phs = to_phs(multi ? g.uni : run->sel);
  for (int u = 0; u < ZVK_UNITS; ++u) {
    if (!has(phs, u)) continue;
    if (multi) {
      ZvkRgn_t entries[KF_GROUP_ENTRIES];
      uint16_t regs[KF_GROUP_ENTRIES];
      const int n = group_list(g, u, phs.zvk[u], entries, regs);
      if (n > 0) queue_multi(u, false, entries, regs, n, 0);
      continue;
    }
    const uint16_t reg = static_cast<uint16_t>(run->reg);
    // Only the upper limit is tested, because register 0 is allowed here and leads to the plain
    // run below.
    if (reg > ZVK_REGS) continue;
    const ZvkRgn_t e = entry_of(phs, u);
    // Kind 5 without a register runs the loaded effect, as any other kind.
    if (run->state == 5 && reg >= 1) {
      // One register goes out as a list of one pair, so the packet itself names regions and
      // register.
      queue_multi(u, false, &e, &reg, 1, 0);
      continue;
    }
    // This packet names no regions. The selection only decides which units get it.
    zvkQueue(u, ZVK_H, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_ZVK); });
  }
}

// As with the plain run, the selection only picks the units, and the rewind packet carries no
// regions.
void TLKF_ZvkRewCmdOut(const REGION_SELECT* sel) {
  if (!sel) return;
  const PHS_REGION_SELECT phs = to_phs(*sel);
  for (int u = 0; u < ZVK_UNITS; ++u)
    if (has(phs, u)) zvkQueue(u, ZVK_H, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Rewind(b, KFP_ZVK); });
}
