// The panel keyframe mirror's data model, send path, per-field sensing and
// auto execution.
#include "timeline/tl_pnlkf.h"

#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_store.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "timeline/timeline_log.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_pnlkf_int.h"

using namespace pnlkf;

// The one mirror state that the send path, the sensing and the auto execution below all work on:
// send pools and lists, regions, request bits, wait counters and receive buffers. Its sections are
// entered under TLKF_PnlMutex, which is recursive because the answer to a read is decoded while
// sndPnlCmd still holds it.
PnlPrcInf_t pnlPrcInf;

namespace {

TlPnlKfLinks g_links;
PnlPrcInf_t& P() { return pnlPrcInf; }

// The pools and send lists by kind.
struct Pool {
  PnlSendEntry_t* entries;
  PnlSendEntry_t** list;
  int size;
  const char* full;
};
// An unknown kind yields a null pool, which getPnlSndBuf turns into a null entry without logging.
Pool pool(int kind) {
  PnlPrcInf_t& p = P();
  switch (kind) {
    case 0: return {p.sendPoolH, p.sendListH, PNL_POOL_H, "*** tTimeLine : PNL H Send Buffer Full ***\n"};
    case 1: return {p.sendPoolM, p.sendListM, PNL_POOL_M, "*** tTimeLine : PNL M Send Buffer Full ***\n"};
    case 2: return {p.sendPoolL, p.sendListL, PNL_POOL_L, "*** tTimeLine : PNL L Send Buffer Full ***\n"};
    default: return {nullptr, nullptr, 0, nullptr};
  }
}

// Budget cost of a read by the answer it draws.
struct ReadCost {
  uint8_t id;
  uint16_t bytes;
};
// A read is a short packet, but its answer is what loads the cycle, so getPnlSndLen charges these
// figures in its place. An id that is not listed costs its own packet length.
constexpr ReadCost kReadCost[] = {
    {0x00, 66},  {0x02, 423}, {0x04, 423}, {0x0D, 423}, {0x03, 54},  {0x08, 54},  {0x09, 30},
    {0x11, 30},  {0x0A, 42},  {0x0B, 42},  {0x10, 126}, {0x12, 18},  {0x1D, 78},  {0x1E, 511},
    {0x2A, 33},  {0x2B, 154}, {0x2E, 20},  {0x2F, 105},
};

// Packet bytes: count N and where CMD2 stands.
bool packet_parts(const PnlSendEntry_t* e, int* n, size_t* cmd2) {
  // The counted bytes start two before CMD2, so a count below 3 would not reach CMD2 itself. With
  // a one-byte count CMD2 stands at 4, and a count of 3 needs 4 - 2 + 3 = 5 bytes in the entry;
  // bit 7 of byte 1 means a longer count field and moves CMD2 to 5.
  const size_t len = std::min<uint64_t>(e->len, sizeof e->packet);
  const int count = TLKF_GetCmdLen(e->packet, len);
  if (count < 3) return false;
  *cmd2 = (e->packet[1] & 0x80) ? 5 : 4;
  *n = count;
  // The count names bytes after itself; they must all be in the entry.
  return *cmd2 - 2 + static_cast<size_t>(count) <= len;
}

// Clears the mirror; the M list and pool survive when asked.
void clear_mirror(bool keepM) {
  PnlPrcInf_t& p = P();
  if (!keepM) {
    memset(&p, 0, sizeof p);
    return;
  }
  // The copies are static and so shared between calls; callers must hold the mutex. The list holds
  // pointers into the pool, and they stay valid because the entries go back to the same addresses.
  static PnlSendEntry_t* list[PNL_POOL_M];
  static PnlSendEntry_t entries[PNL_POOL_M];
  memcpy(list, p.sendListM, sizeof list);
  memcpy(entries, p.sendPoolM, sizeof entries);
  memset(&p, 0, sizeof p);
  memcpy(p.sendListM, list, sizeof list);
  memcpy(p.sendPoolM, entries, sizeof entries);
}

// Walks one send list: hands entries over while the budget allows (null
// budget: H, no limit) and empties the slots of the entries freed.
void walk(PnlSendEntry_t** list, int size, uint64_t* budget) {
  // The walk ends at the first empty slot, so the list must have no gaps when it starts; compact
  // sees to that after each send.
  for (int i = 0; i < size && list[i]; ++i) {
    PnlSendEntry_t* e = list[i];
    const uint64_t cost = getPnlSndLen(e);
    // Stops at the first entry that does not fit instead of looking for a smaller one behind it,
    // which keeps the order of commands within the list.
    if (budget && *budget + cost > PNL_SEND_BUDGET) return;
    sndPnlCmd(e);
    // An entry still counting down its delay keeps its slot and costs nothing, and the entries
    // behind it are sent past it.
    if (e->state == 0) {
      list[i] = nullptr;
      if (budget) *budget += cost;
    }
  }
}
// Closes the gaps without changing the order. getPnlSndBuf fills the first empty slot, so after
// this a new entry joins at the tail.
void compact(PnlSendEntry_t** list, int size) {
  int to = 0;
  for (int i = 0; i < size; ++i)
    if (list[i]) list[to++] = list[i];
  for (; to < size; ++to) list[to] = nullptr;
}
// The entry ANDed down to what can hold the register.
void narrow_reg(PnlRgn_t* r, int reg) {
  // Registers 1 to 99 leave the region as it is, 100 to 250 keep only bit 0 of the flags and of
  // the macro word, with devices untouched, and 0 or anything above 250 empties it. Flags 7 with
  // register 120 become 1.
  if (reg == 0 || reg > 250) {
    *r = PnlRgn_t{};
  } else if (reg >= 100) {
    r->flags &= 1;
    r->macro &= 1;
  }
}

bool any_bytes(const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return true;
  return false;
}

// ---- sensing ----
void time_request() {
  // The current time is read over the whole status region, while the status reads work on the
  // answer region, so the third command puts that one back. The three must go out in this order.
  // TLKF_PnlTimeSense then waits for PNLF_TIME to be set again.
  PnlPrcInf_t& p = P();
  queue(2, [&](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_PNL, &p.stsRgn, nullptr); });
  queue(2, [](uint8_t* b) { return TLKF_RCMD_CurrentTime(b, KFP_PNL); });
  queue(2, [&](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_PNL, &p.ansRgn, nullptr); });
  p.flags &= static_cast<uint8_t>(~PNLF_TIME);
  p.timeWait = 0;
}

// The status reads of a cycle, in the order they go out, with their request bit.
typedef int (*ReadPlain)(uint8_t*, int);
struct StatusRead {
  uint8_t byte, bit;
  ReadPlain plain;  // null: needs the answer region
  int regional;     // 1 dissolve attribute of register 0, 2 undo of kind 0
};
// Each row's bit must also stand in kReqMask, or status_reads masks it off before looking at the
// row. Byte 0, for example, has rows for bits 2, 3 and 4, which makes 0x1C.
constexpr StatusRead kReads[] = {
    {1, 1, TLKF_RCMD_CurrentRegNo, 0}, {0, 3, TLKF_RCMD_MemoryRemain, 0}, {1, 2, TLKF_RCMD_EditStat, 0},
    {1, 3, TLKF_RCMD_ExeRunStat, 0},   {2, 0, TLKF_RCMD_NumOfKf, 0},      {2, 1, TLKF_RCMD_CurrentKfNo, 0},
    {2, 2, TLKF_RCMD_RgnRunStat, 0},   {3, 5, TLKF_RCMD_LoopStatus, 0},   {4, 0, nullptr, 1},
    {4, 2, nullptr, 2},                {0, 2, TLKF_RCMD_RegExist, 0},     {0, 4, TLKF_RCMD_RegLockStat, 0},
    {1, 5, TLKF_RCMD_RegAtrTrg, 0},    {3, 6, TLKF_RCMD_KfDurPacked, 0},
};
// The read bits this mirror asks for.
constexpr uint8_t kReqMask[5] = {0x1C, 0x2E, 0x07, 0x60, 0x05};

// Runs once after a region change, from sense state 1. It sets the edit, run and status regions
// before any status is read, then requests the full set of reads.
void status_setup() {
  PnlPrcInf_t& p = P();
  // The active region is split over two addresses: flags and devices go to KFP_PNL, the macro word
  // to KFP_MACRO.
  const PnlRgn_t ff{p.actRgn.flags, p.actRgn.devices, 0};
  const PnlRgn_t bb{0, 0, p.actRgn.macro};
  for (const auto& [addr, rgn] : {std::pair<int, const PnlRgn_t*>{KFP_PNL, &ff}, {KFP_MACRO, &bb}}) {
    // Plain copies, because a lambda cannot capture structured bindings before C++20.
    const int a = addr;
    const PnlRgn_t* r = rgn;
    queue(2, [&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, a, r, nullptr); });
    queue(2, [&](uint8_t* b) { return TLKF_WCMD_Edit(b, a, 1); });
    queue(2, [&](uint8_t* b) { return TLKF_WCMD_EditAuto(b, a, 0); });
  }
  queue(2, [&](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_MACRO, &bb, nullptr); });
  p.stsRgn = p.actRgn;
  queue(2, [&](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_PNL, &p.stsRgn, nullptr); });
  // The run and edit regions start as what is both selected on the ten key and writable.
  REGION_SELECT tk{};
  NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), &tk);
  const PnlRgn_t sel = entry_of(&tk);
  p.runRgn = PnlRgn_t{static_cast<uint16_t>(p.wrtRgn.flags & sel.flags),
                      static_cast<uint16_t>(p.wrtRgn.devices & sel.devices), 0};
  p.edtRgn = p.runRgn;
  queue(2, [&](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_PNL, &p.runRgn, nullptr); });
  queue(2, [&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &p.edtRgn, nullptr); });
  memcpy(p.reqFlags, kReqMask, sizeof p.reqFlags);
  // Assigned whole, so a time answer noted earlier is forgotten. With PNLF_TRIGGER already set,
  // state 3 goes straight to the reads without a trigger answer.
  p.flags = PNLF_INITIAL | PNLF_TRIGGER;
  p.ansRgn = p.stsRgn;
  p.senseState = 3;
}

void status_reads() {
  PnlPrcInf_t& p = P();
  // Bits without a read here are dropped, since nothing would be sent for them and state 4 would
  // wait on them up to its limit.
  for (int i = 0; i < 5; ++i) p.reqFlags[i] &= kReqMask[i];
  for (const StatusRead& r : kReads) {
    if (!(p.reqFlags[r.byte] >> r.bit & 1)) continue;
    if (r.plain)
      queue(2, [&](uint8_t* b) { return r.plain(b, KFP_PNL); });
    else if (r.regional == 1)
      queue(2, [&](uint8_t* b) { return TLKF_RCMD_DisAtr(b, KFP_PNL, &p.ansRgn, nullptr, 0); });
    else
      queue(2, [&](uint8_t* b) { return TLKF_RCMD_RegUndo(b, KFP_PNL, &p.ansRgn, nullptr, 0); });
  }
  // Bit 6 of byte 3 is the packed duration read; the region it was asked for is kept, and is empty
  // when it was not asked.
  if (p.reqFlags[3] & 0x40)
    p.durWaitRgn = PnlRgn_t{p.ansRgn.flags, p.ansRgn.devices, 0};
  else
    p.durWaitRgn = PnlRgn_t{};
}

// True while the wait goes on (counted up to its limit).
bool waiting(bool pending, uint64_t* wait) {
  // False means either that nothing is pending or that the limit is reached, and callers go on in
  // both cases. The counter is not reset here; the state change that starts a wait sets it to 0.
  if (pending && *wait < PNL_WAIT_FIELDS) {
    ++*wait;
    return true;
  }
  return false;
}

// ---- auto execution ----
void recall_mode_tail(KfAutoxInf_t* rec) {
  const PnlRgn_t r = narrowed(&rec->sel);
  if (!flags_or_devices(r)) return;
  // The kind goes in the low bits and 0x10 is added when noReg is 1, so kind 1 without a register
  // gives 0x11.
  const uint8_t mode = static_cast<uint8_t>(rec->recallKind | (rec->noReg == 1 ? 0x10 : 0));
  queue(0, [&](uint8_t* b) { return TLKF_WCMD_RecallMode(b, KFP_PNL, mode); });
}
// Converts, lets the P2 trigger recall first, narrows.
PnlRgn_t recall_target(const REGION_SELECT* sel, int reg, uint64_t delay) {
  // The trigger bit 0x8000 must be tested before the narrowing, because the writable region keeps
  // only the low three panel bits and would remove it. The hook therefore runs even when nothing
  // is left for the panel to recall.
  const PHS_REGION_SELECT phs = phs_of(sel);
  if ((phs.panel & 0x8000) && g_links.TLKF_P2TrgRecvRecall) g_links.TLKF_P2TrgRecvRecall(reg, static_cast<int>(delay));
  PnlRgn_t r = entry_of(phs);
  and_rgn(&r, P().wrtRgn);
  return r;
}
int multi_recall(KfAutoxInf_t* rec) {
  // Regions emptied by the narrowing or by the register's range are skipped, and n grows only for
  // those kept, so the three arrays stay packed and in step. With none left no command is queued,
  // and the step still counts as done.
  const KfRegGroup& g = rec->group[KFAX_GRP_PNL];
  PnlRgn_t rgns[KFP_MULTI_MAX];
  KfpRgn a[KFP_MULTI_MAX];
  uint16_t regs[KFP_MULTI_MAX];
  int n = 0;
  const uint32_t count = std::min<uint32_t>(g.count, KF_GROUP_ENTRIES);
  for (uint32_t i = 0; i < count && n < KFP_MULTI_MAX; ++i) {
    PnlRgn_t r = recall_target(&g.e[i].sel, g.e[i].reg, rec->delay);
    if (!flags_or_devices(r) || !chkPnlPhsRgnByRegNum(&r, g.e[i].reg)) continue;
    rgns[n] = r;
    a[n] = &rgns[n];
    regs[n] = g.e[i].reg;
    ++n;
  }
  if (n) queue(0, [&](uint8_t* b) { return TLKF_WCMD_MultiRecall(b, KFP_PNL, a, nullptr, regs, n); });
  return 1;
}
int single_recall(KfAutoxInf_t* rec) {
  const int reg = rec->reg;
  PnlRgn_t r = recall_target(&rec->sel, reg, rec->delay);
  if (!flags_or_devices(r) || !chkPnlPhsRgnByRegNum(&r, reg)) return 1;
  // Three fields are taken off the delay, the least TLKF_PnlGetMaxDelay reports for an enabled
  // region: 10 becomes 7. Anything up to 3 becomes 0, as the unsigned subtraction would otherwise
  // wrap.
  const uint64_t delay = rec->delay > 3 ? rec->delay - 3 : 0;
  queue(
      0, [&](uint8_t* b) { return TLKF_WCMD_Recall(b, KFP_PNL, &r, nullptr, static_cast<uint16_t>(reg)); }, true, delay);
  return 1;
}
// Returns 0 while the recall is still busy and 1 when ready. Only recallKind 1 is checked, and a
// link that is not set counts as not busy.
int ready_check(KfAutoxInf_t* rec) {
  if (rec->recallKind != 1) return 1;
  const PnlRgn_t r = narrowed(&rec->sel);
  if (r.flags & 7) {
    const bool busy = (g_links.TLKF_GpiGetRegSts && g_links.TLKF_GpiGetRegSts()) ||
                      (g_links.TLKF_PbusGetRegSts && g_links.TLKF_PbusGetRegSts());
    if (busy) return 0;
  }
  if (r.devices) {
    // Devices must have finished their register recall and also report a file status of 0.
    if (g_links.TLKF_DevGetRegSts && g_links.TLKF_DevGetRegSts(r.devices)) return 0;
    const int files = g_links.TL_DevCheckFileStatus ? g_links.TL_DevCheckFileStatus() : 0;
    return files == 0 ? 1 : 0;
  }
  return 1;
}
int rewind_run(KfAutoxInf_t* rec) {
  const PnlRgn_t r = narrowed(&rec->sel);
  if (!flags_or_devices(r)) return 1;
  queue(0, [&](uint8_t* b) { return TLKF_WCMD_RewRun(b, KFP_PNL, rec->runKind); });
  if (r.devices && g_links.TLKF_DevRecvRun) g_links.TLKF_DevRecvRun(rec, r.devices);
  return 1;
}

}  // namespace

// The store's lock (see kf_store.h): the mirror is changed from inside
// store operations (the answers) and the other way round.
PiRecursiveMutex& TLKF_PnlMutex() { return KfStore_Mutex(); }
TlPnlKfLinks& TlPnlKf_Links() { return g_links; }

void TLKF_PnlLocalInit() {
  {
    // Held for the clear alone; the initialisation and the thread start below run after it is
    // released.
    Hold h(TLKF_PnlMutex());
    clear_mirror(false);
  }
  kfInitFirst();
  // The working rewind attributes are made before "Bkgd" runs, so that its
  // first pass never meets them half made.
  kflInitRewAttr();
  Bkgd_ThreadRun();
}

// Needs both a free pool entry and an empty list slot; lacking either, it logs the pool's message
// and returns null, so callers must check.
PnlSendEntry_t* getPnlSndBuf(int kind) {
  const Pool pl = pool(kind);
  if (!pl.entries) return nullptr;
  Hold h(TLKF_PnlMutex());
  PnlSendEntry_t* free = nullptr;
  for (int i = 0; i < pl.size && !free; ++i)
    if (pl.entries[i].state == 0) free = &pl.entries[i];
  int slot = -1;
  for (int i = 0; i < pl.size && slot < 0; ++i)
    if (!pl.list[i]) slot = i;
  if (!free || slot < 0) {
    flog("%s", pl.full);
    return nullptr;
  }
  // Marked on take, so that a second take before the fill finds another entry.
  free->state = PNLSB_PENDING;
  free->delay = 0;
  // An entry that is never filled keeps length 0, which packet_parts refuses, so sndPnlCmd frees
  // it instead of sending it.
  free->len = 0;
  pl.list[slot] = free;
  return free;
}

// The budget cost of an entry: the answer's size for a listed read, the packet's own length for
// writes and other reads. A read with id 0x1E costs 511 however short its packet is.
uint64_t getPnlSndLen(const PnlSendEntry_t* e) {
  if (!e) return 0;
  const size_t len = std::min<uint64_t>(e->len, sizeof e->packet);
  if (TLKF_ChkCmd(e->packet, len) == 0) {
    const int id = TLKF_GetCmdID(e->packet, len);
    for (const ReadCost& c : kReadCost)
      if (c.id == id) return c.bytes;
  }
  return e->len;
}

// On return, state 0 means the slot may be emptied, whether the entry was sent or dropped; any
// other state means it must be offered again.
void sndPnlCmd(PnlSendEntry_t* e) {
  if (!e) return;
  Hold h(TLKF_PnlMutex());
  if (!(e->state & PNLSB_PENDING)) {
    e->state = 0;
    return;
  }
  if (e->state & PNLSB_DELAYED) {
    // Each call takes one off, and the entry goes out on the call after it reaches 0: a delay of 2
    // holds it for two calls and sends it on the third.
    if (e->delay) {
      --e->delay;
      return;
    }
    e->state &= static_cast<uint8_t>(~PNLSB_DELAYED);
  }
  int n = 0;
  size_t at = 0;
  if (!packet_parts(e, &n, &at)) {
    flog2("tl", WARN_PFX "panel keyframe entry of %llu bytes dropped\n", static_cast<unsigned long long>(e->len));
    e->state = 0;
    return;
  }
  const size_t len = static_cast<size_t>(e->len);
  const uint8_t* cmd = e->packet + at;
  if (TLKF_ChkCmd(e->packet, len) == 1) {
    kfFuncWrite(-1, cmd, n);
  } else {
    // The region for this command and table is selected first, since kfFuncRead is given no region
    // of its own.
    kfFuncReadRegionSet(kfFuncReadRegionGet(cmd[0], static_cast<uint8_t>(TLKF_GetCmdTableID(e->packet, len))));
    kfFuncRead(0, cmd, n);  // the answer is decoded before this returns
  }
  TimelineLog_KeyFrame_Send_Put(0, e->packet, static_cast<int>(len));
  // Freed last: while the answer is decoded the entry is still pending, so a getPnlSndBuf call
  // from inside the decoding cannot take it and overwrite the packet.
  e->state = 0;
}

// H goes out without a limit, then M and L share one budget, so L gets only what M leaves. The
// lists are compacted after all three walks.
void TLKF_PnlSendCommand() {
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& p = P();
  walk(p.sendListH, PNL_POOL_H, nullptr);
  uint64_t budget = 0;
  walk(p.sendListM, PNL_POOL_M, &budget);
  walk(p.sendListL, PNL_POOL_L, &budget);
  compact(p.sendListH, PNL_POOL_H);
  compact(p.sendListM, PNL_POOL_M);
  compact(p.sendListL, PNL_POOL_L);
}

// The request bits are not cleared here. State 5 of TLKF_PnlStatusSense waits for them to go, and
// those still set are asked for again the next time state 4 runs.
void sndPnlLblCmd() {
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& p = P();
  for (int reg = 1; reg <= 256; ++reg) {
    if (!reg_bit(p.lblReq, reg)) continue;
    // No entry left: the rest waits for a later cycle (one full line).
    if (!queue(2, [&](uint8_t* b) {
          return TLKF_RCMD_RegAtr(b, KFP_PNL, &p.ansRgn, nullptr, static_cast<uint16_t>(reg));
        }))
      return;
  }
}

// A region of several channels is represented by its lowest: a map of 0x0006 gives channel 1. Null
// when the region has no channel.
PnlRecvBuf_t* getPnlRcvBuf(const PnlRgn_t* rgn) {
  if (!rgn) return nullptr;
  const uint16_t m = chmap(*rgn);
  for (int ch = 0; ch < PNL_CHANNELS; ++ch)
    if (m >> ch & 1) return &P().recvBuf[ch];
  return nullptr;
}

PnlRecvBuf_t* TLKF_PnlGetRcvBuf(int channel) {
  // A channel outside the 16 has no buffer (not an index past the array).
  if (channel < 0 || channel >= PNL_CHANNELS) return nullptr;
  return &P().recvBuf[channel];
}

// Narrows the caller's region in place and returns 1 when something is left, so the recall
// functions send the region as this leaves it.
int chkPnlPhsRgnByRegNum(PnlRgn_t* rgn, int reg) {
  if (!rgn) return 0;
  narrow_reg(rgn, reg);
  return any_word(*rgn) ? 1 : 0;
}

void TLKF_clrPnlRegMap(uint8_t* bitmap, int reg) {
  if (!bitmap || reg < 1 || reg > 256) return;
  // Register 10 is bit 1 of byte 1, as 9 / 8 = 1 and 9 % 8 = 1; registers 1 to 256 span 32 bytes.
  bitmap[(reg - 1) / 8] = static_cast<uint8_t>(bitmap[(reg - 1) / 8] & ~(1u << ((reg - 1) % 8)));
}

int TLKF_chkPnlRegMapStrict(const uint8_t* bitmap, const uint8_t* entry, int reg) {
  if (!bitmap || !entry) return 0;
  PnlRgn_t r;
  // Copied out, so the entry bytes need no alignment and the narrowing does not reach the caller's
  // data.
  memcpy(&r, entry, sizeof r);
  if (!chkPnlPhsRgnByRegNum(&r, reg)) return 0;
  return reg_bit(bitmap, reg) ? 1 : 0;
}

// ---- sensing ----
void TLKF_PnlCheckRegion(PHS_REGION_SELECT* active, PHS_REGION_SELECT* writable) {
  if (!active || !writable) return;
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& p = P();
  active->panel = 7;
  active->device = 0x0FFF;
  active->macro = 1;
  writable->panel &= 7;
  writable->device &= 0x0FFF;
  writable->macro &= 1;
  if (active->panel == p.actRgn.flags && active->device == p.actRgn.devices && writable->panel == p.wrtRgn.flags &&
      writable->device == p.wrtRgn.devices)
    return;
  // A changed region makes the mirrored answers void, so all but the M list is cleared, H and L
  // entries included. This also stops both state machines; sense state 1 restarts the status side,
  // and the time side follows at the end of the initial cycle.
  clear_mirror(true);
  p.actRgn = entry_of(*active);
  p.wrtRgn = entry_of(*writable);
  if (flags_or_devices(p.actRgn)) p.senseState = 1;
  TLKF_SetMenuActRgn();
}

void TLKF_PnlTimeSense() {
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& p = P();
  if (p.timeState == 1) {
    time_request();
    p.timeState = 2;
    return;
  }
  if (p.timeState != 2) return;
  if (!(p.flags & PNLF_TIME)) {
    // While no time answer comes the calls are counted, and at the limit the request is made
    // again.
    if (p.timeWait < PNL_WAIT_FIELDS)
      ++p.timeWait;
    else
      time_request();
    return;
  }
  const uint16_t sts = chmap(p.stsRgn), ans = chmap(p.ansRgn);
  uint16_t chg = chmap(p.chgRgn);
  for (int ch = 0; ch < PNL_CHANNELS; ++ch) {
    uint8_t& hours = p.recvBuf[ch].curTime[3];
    if (!(sts >> ch & 1) || !(hours & 0x80)) continue;
    // A channel whose trigger answer is still awaited is passed over with its mark left in place,
    // so the change is picked up on a later pass.
    if (!(p.flags & PNLF_TRIGGER) && (ans >> ch & 1)) continue;
    // Bit 7 marks a change and is taken off once noted, so 0x8C becomes 0x0C and the same change
    // is not counted twice.
    hours &= 0x7F;
    chg = static_cast<uint16_t>(chg | 1u << ch);
  }
  p.chgRgn = from_map(chg);
  // With changes noted the next time request is left to the following call; without any it is
  // queued at once.
  if (chg)
    p.timeState = 1;
  else
    time_request();
}

// State 1 sets up, 2 waits for changed channels, 3 for their trigger answer, 4 for the status
// answers and 5 for the labels; then it is back to 2. Each wait is limited, so a lost answer
// delays the cycle but does not stop it.
void TLKF_PnlStatusSense() {
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& p = P();
  switch (p.senseState) {
    case 1:
      status_setup();
      break;
    case 2:
      if (!any_word(p.chgRgn)) break;
      // The changed channels become the answer region and are cleared here, so changes noted by
      // the time sensing from now on start another cycle.
      p.ansRgn = p.chgRgn;
      p.chgRgn = PnlRgn_t{};
      queue(2, [&](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_PNL, &p.ansRgn, nullptr); });
      queue(2, [](uint8_t* b) { return TLKF_RCMD_StatTrigger(b, KFP_PNL); });
      p.flags &= static_cast<uint8_t>(~PNLF_TRIGGER);
      p.senseWait = 0;
      p.senseState = 3;
      break;
    case 3:
      if (!(p.flags & PNLF_TRIGGER)) {
        if (!waiting(true, &p.senseWait)) p.senseState = 2;
        break;
      }
      status_reads();
      p.senseWait = 0;
      p.senseState = 4;
      break;
    case 4:
      if (waiting(any_bytes(p.reqFlags, sizeof p.reqFlags), &p.senseWait)) break;
      // The first cycle asks for the label of each register from 1 to 250, so it always passes
      // through state 5.
      if (p.flags & PNLF_INITIAL)
        for (int reg = 1; reg <= 250; ++reg) set_reg_bit(p.lblReq, reg);
      if (any_bytes(p.lblReq, sizeof p.lblReq)) {
        sndPnlLblCmd();
        p.senseWait = 0;
        p.senseState = 5;
      } else {
        p.senseState = 2;
      }
      break;
    case 5:
      if (waiting(any_bytes(p.lblReq, sizeof p.lblReq), &p.senseWait)) break;
      // Time sensing starts only now, after the initial cycle; until then timeState is 0 and
      // TLKF_PnlTimeSense does nothing.
      if (p.flags & PNLF_INITIAL) {
        p.flags &= static_cast<uint8_t>(~PNLF_INITIAL);
        p.timeState = 1;
      }
      p.senseState = 2;
      break;
    default:
      break;
  }
}

void TLKF_PnlRecvRegionSel(PHS_REGION_SELECT* sel, int kind) {
  if (!sel) return;
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& p = P();
  PnlRgn_t r = entry_of(*sel);
  and_rgn(&r, p.wrtRgn);
  // The narrowed selection is handed back even when the panel has nothing writable and no command
  // follows.
  set_entry(sel, r);
  if (!flags_or_devices(p.wrtRgn)) return;
  p.runRgn = PnlRgn_t{r.flags, r.devices, 0};
  queue(kind, [&](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_PNL, &p.runRgn, nullptr); });
  p.edtRgn = p.runRgn;
  queue(kind, [&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &p.edtRgn, nullptr); });
}

// Runs the step named by the record's state. Only the ready check of state 7 can return 0; the
// other steps, unknown states and a null record return 1.
int TLKF_PnlAutoExecute(KfAutoxInf_t* rec) {
  if (!rec) return 1;
  Hold h(TLKF_PnlMutex());
  switch (rec->state) {
    case 1: {
      // Works on a converted copy, so the narrowing in TLKF_PnlRecvRegionSel leaves the record's
      // own selection whole for later steps.
      PHS_REGION_SELECT phs = phs_of(&rec->sel);
      TLKF_PnlRecvRegionSel(&phs, 0);
      recall_mode_tail(rec);
      return 1;
    }
    case 2: return multi_recall(rec);
    case 4: recall_mode_tail(rec); return 1;
    case 5: return single_recall(rec);
    case 7: return ready_check(rec);
    case 9: return rewind_run(rec);
    default: return 1;
  }
}

int TLKF_PnlGetMaxDelay(const REGION_SELECT* sel) {
  Hold h(TLKF_PnlMutex());
  // The delays are taken from the selection before it is narrowed, as the writable region would
  // remove the trigger bit 0x8000.
  const PnlRgn_t whole = entry_of(sel);
  int a = 0;
  if (whole.flags & 0x8000) a = g_links.TLKF_P2TrgGetDelay ? g_links.TLKF_P2TrgGetDelay() : 6;
  if (whole.devices & 0x0FFF) {
    const int d = g_links.TLKF_DevGetDelay ? g_links.TLKF_DevGetDelay(whole.devices & 0x0FFF) : 0;
    a = std::max(a, d);
  }
  PnlRgn_t r = whole;
  and_rgn(&r, P().wrtRgn);
  const bool enabled = flags_or_devices(r);
  // The longer delay is halved and rounded up, with a floor of 3 for an enabled region: 9 gives 5,
  // while 4 gives 3 when enabled and 2 when not.
  if (a > 0) return enabled ? std::max((a + 1) / 2, 3) : (a + 1) / 2;
  return enabled ? 3 : 0;
}

void TLKF_PnlResetForTest() {
  Hold h(TLKF_PnlMutex());
  clear_mirror(false);
  g_links = TlPnlKfLinks{};
}
