/*
 * Hands out and takes back entries of the keyframe store's fixed arrays by searching and setting
 * per-entry used maps, and streams a register's tracks in and out through a caller-owned cursor.
 * An allocation picks a pool range, finds the first free entry and, for the list variants, pairs
 * the DTB with a list node. A file write goes kflIoRegWriteStart, kflIoRegPrepare, track and info
 * writes, then kflIoRegWriteEnd, which checks the result. The used maps belong to the store and
 * fall under its lock, while the reservation marks have their own mutex.
 */
#include "keyframe/kf_pool.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "macro/macro_buf.h"
#include "macro_fmt/macro_cell.h"

using namespace kfstore;

namespace {
// The reservation interlock: the file side and the panel side each set
// their mark and then test the other's; one lock around both keeps two
// threads from passing each other.
std::mutex g_resv_mu;
// Marks of the file side, set by the Start calls and cleared by the End calls. TaskReserve below
// holds the panel side's, set by Reserve and cleared by Release.
uint8_t MainReserve[kChannels][kRegs];
uint8_t TaskReserve[kChannels][kRegs];
// One bit per channel. It is touched through std::atomic_ref alone, so it needs neither g_resv_mu
// nor the store lock.
uint16_t kfs_delete_req = 0;

// Used both as marks and as conflict masks: a read is refused by the other side's write, a write
// by the other side's read or write.
constexpr int kReadBit = 1, kWriteBit = 2;

// Gives the half-open range [first, end) to search and the used map it indexes. Duration sub-DTBs
// (kind 1) are one pool shared by the channels, so reg_pool has no effect on them.
bool pool_range(int ch, int kind, bool reg_pool, int* first, int* end, uint8_t** rem) {
  if (kind < 1 || kind > 6 || ch < 0 || ch >= kChannels) return false;
  if (kind == 1) {
    *first = 0;
    *end = kNodes;
    *rem = kfStore_SubDtbDurrem();
    return true;
  }
  // The register pool is [0, split) and the work pool [split, channel count), so the two never
  // share an entry. Channel 15 has its own split.
  const int split = ch == 15 ? kMacroRegPoolEnd : kRegPoolEnd;
  *first = reg_pool ? 0 : split;
  *end = reg_pool ? split : kfl_getDtbCount(ch);
  *rem = kfl_getDtbRem(ch);
  return true;
}

// The lowest free entry of map[first, end), -1 none.  The maps are
// searched under the store lock for every DTB and list node a copy
// takes: memchr finds the same first free entry as a byte loop, many
// bytes at a time (a full node map is 30,060 bytes per node taken).
int first_free(const uint8_t* map, int first, int end) {
  // Also guards the size below: a negative end - first would turn into a huge size_t.
  if (first >= end) return -1;
  const void* at = memchr(map + first, KF_REM_FREE, static_cast<size_t>(end - first));
  return at ? static_cast<int>(static_cast<const uint8_t*>(at) - map) : -1;
}

// The run (KfTakeRun) this thread opened under the store lock: where each
// map's next search starts.  The thread's own, so that a take made
// elsewhere never starts at another thread's place.
struct Run {
  // Number of KfTakeRun objects alive on this thread. The positions count only while it is above
  // 0.
  int depth = 0;
  // List nodes and durations are single maps shared by the channels, so one position each is
  // enough.
  int node = 0, dur = 0;
  int dtb[kChannels][2] = {};  // per channel: register pool, work pool
};
thread_local Run g_run;

// Null outside a run, which makes take_blank search from the start of the pool. ch must already be
// checked, as pool_range does for take_blank.
int* run_pos(int ch, int kind, bool reg_pool) {
  if (g_run.depth == 0) return nullptr;
  return kind == 1 ? &g_run.dur : &g_run.dtb[ch][reg_pool ? 0 : 1];
}

// Returns the DTB index and stores it in req->dtb, or returns -1 and leaves req->dtb alone. It
// takes no lock itself.
int take_blank(int ch, KF_ADD_DTB* req, bool reg_pool) {
  if (!req) return -1;
  int first, end;
  uint8_t* rem;
  if (!pool_range(ch, req->kind, reg_pool, &first, &end, &rem)) return -1;
  int* pos = run_pos(ch, req->kind, reg_pool);
  // A fresh run's position is 0, which lies below the work pool, so the search then starts at the
  // pool's own first entry.
  const int i = first_free(rem, pos && *pos > first ? *pos : first, end);
  if (i >= 0) {
    rem[i] = KF_REM_USED;
    req->dtb = static_cast<int16_t>(i);
    // May become equal to end after the last entry is taken; first_free then sees an empty range
    // and returns -1.
    if (pos) *pos = i + 1;
    return i;
  }
  flog("kflGetBlankDtb: dtbNo (%d) is out of range.\n", end);
  return -1;
}

// Takes a DTB and then a node to hold it, so the caller gets both or neither. The return value is
// the node index, not the DTB index; prev and next of the node are left for the caller to link.
int new_list(int ch, KF_ADD_DTB* req, bool reg_pool) {
  const int dtb = take_blank(ch, req, reg_pool);
  if (dtb < 0) return -1;
  uint8_t* rem = kfStore_DtbLstrem();
  if (const int i = first_free(rem, g_run.depth ? g_run.node : 0, kNodes); i >= 0) {
    rem[i] = KF_REM_USED;
    kfStore_Node(i)->dtb = dtb;
    req->node = static_cast<int16_t>(i);
    if (g_run.depth) g_run.node = i + 1;
    return i;
  }
  flog("kflGetBlankDtbLst: dtbLstNo (%d) is out of range.\n", kNodes);
  // A failed request takes nothing.
  (req->kind == 1 ? kfStore_SubDtbDurrem() : kfl_getDtbRem(ch))[dtb] = KF_REM_FREE;
  req->dtb = -1;
  // The DTB just given back lies below the run's position, so without this reset the rest of the
  // run would never find it.
  kflTakeRunFreed();
  return -1;
}

uint8_t* macro_area() { return Getp_dtbMacroMain(0, 0); }

// Clears io->error first, then records the first check that fails. The channel is unsigned, so an
// upper bound is enough; the register is signed and needs both. When the store is not placed the
// result is false with the error still KFIO_OK.
bool cursor_ok(_KF_IOREG_V* io, bool need_track, bool need_buffer) {
  if (!io) return false;
  io->error = KFIO_OK;
  if (io->ch >= kChannels || (need_track && io->track > 1))
    io->error = KFIO_BAD_CH;
  else if (io->reg < 0 || io->reg >= kRegs)
    io->error = KFIO_BAD_REG;
  else if (need_buffer && !io->buffer)
    io->error = KFIO_NO_ROOM;
  return io->error == KFIO_OK && kfStore_Placed();
}

bool fail(_KF_IOREG_V* io, int32_t error) {
  io->error = error;
  return false;
}

bool reg_args_ok(int ch, int reg) { return ch >= 0 && ch < kChannels && reg >= 0 && reg < kRegs; }

// Sets `bit` in `mine` unless the other side holds any of `conflict`.
bool mark(uint8_t (&mine)[kChannels][kRegs], const uint8_t (&other)[kChannels][kRegs], int ch, int reg, int bit,
          int conflict) {
  // Test and set happen under one lock. If the file side holds read (1), a panel write asks with
  // conflict 3 and is refused, while a panel read asks with conflict 2 and is granted. A side is
  // not tested against its own marks, and a mark is a bit, not a count.
  std::lock_guard<std::mutex> lock(g_resv_mu);
  if (other[ch][reg] & conflict) return false;
  mine[ch][reg] = static_cast<uint8_t>(mine[ch][reg] | bit);
  return true;
}
void unmark(uint8_t (&mine)[kChannels][kRegs], int ch, int reg, int bit) {
  std::lock_guard<std::mutex> lock(g_resv_mu);
  mine[ch][reg] = static_cast<uint8_t>(mine[ch][reg] & ~bit);
}

// Each attribute present occupies one DTB of the channel, so this is 0, 1 or 2 entries on top of
// the keyframes.
int attr_count(const KF_EFCB* e) { return (e->rewAttr != -1) + (e->spAttr != -1); }
}  // namespace

void kfRegFree(int ch, int reg) {
  KfStoreLock lock(KfStore_Mutex());
  if (!reg_args_ok(ch, reg) || !kfStore_Placed()) return;
  uint8_t* rem = kfStore_Efcbrem(ch);
  // Register 0 is cleaned whatever its mark says; for the others a free mark means there is
  // nothing to give back.
  if (reg == 0 || rem[reg] != KF_REM_FREE) {
    // The descriptor holds the attribute indexes and the chain heads, so both frees come before it
    // is reset. The other way round, their entries would stay marked used with nothing leading to
    // them.
    kfFreeAttrDtbs(ch, reg);
    kfFreeTracks(ch, reg);
    kfcInitEfcb(ch, reg);
    rem[reg] = KF_REM_FREE;
  }
  kfInitLabel(ch, reg);
  // For register 0 this puts back the mark that the branch above has just cleared.
  rem[0] = KF_REM_USED;
}

// ---- allocation -----------------------------------------------------------------------------
int kflGetBlankDtbReg(int ch, KF_ADD_DTB* req) { return take_blank(ch, req, true); }
// Used for register 0 and registers above 250, as kflRegUsesRegPool decides in kflIoRegTrackWrite.
int kflGetBlankDtbWork(int ch, KF_ADD_DTB* req) { return take_blank(ch, req, false); }
int kflNewBlankDtbRegList(int ch, KF_ADD_DTB* req) { return new_list(ch, req, true); }
int kflNewBlankDtbWorkList(int ch, KF_ADD_DTB* req) { return new_list(ch, req, false); }

// A nested run locks the store mutex again on the same thread, so this relies on the mutex being
// recursive.
KfTakeRun::KfTakeRun() {
  KfStore_Mutex().lock();
  // The depth is already 1 when kflTakeRunFreed runs. Calling it before the increment would hit
  // its early return and keep the positions of an earlier run.
  if (g_run.depth++ == 0) kflTakeRunFreed();
}
KfTakeRun::~KfTakeRun() {
  --g_run.depth;
  KfStore_Mutex().unlock();
}
void kflTakeRunFreed() {
  if (g_run.depth == 0) return;
  // The depth outlives the reset, since the destructors still to come count it down.
  const int depth = g_run.depth;
  g_run = Run{};
  g_run.depth = depth;
}

// Sets the used mark of an entry. For kind 5 the value goes to the event's head cell and to each
// cell chained behind it, so a whole event is taken or freed in one call.
void kflDtbSetUsed(int ch, int index, int kind, uint8_t value) {
  if (value == KF_REM_FREE) kflTakeRunFreed();
  if (kind == 1) {
    if (index >= 0 && index < kNodes) kfStore_SubDtbDurrem()[index] = value;
    return;
  }
  uint8_t* rem = kfl_getDtbRem(ch);
  if (!rem || index < 0 || index >= kfl_getDtbCount(ch)) return;
  if (kind != 5) {
    rem[index] = value;
    return;
  }
  if (index & 0x8000) return;
  rem[index] = value;
  // The head cell keeps its link at byte 4, the following cells at byte 2. A link above
  // kMacroChainEnd ends the walk, and kMacroChainMax stops a chain that loops. The links are read
  // from the cells themselves, so the cells must not be cleared before this call.
  int i = MacroCell_Get16(Getp_dtbMacroMain(0, index) + 4);
  for (int n = 0; n < kMacroChainMax && i <= kMacroChainEnd; ++n) {
    rem[i] = value;
    i = MacroCell_Get16(Getp_dtbMacroMain(0, i) + 2);
  }
}

void kflClearDtbNum(int ch, int index, int kind) {
  uint8_t* p = kfStore_DtbBytes(ch, index, kind);
  if (!p) return;
  memset(p, 0, static_cast<size_t>(kfl_kindSize(kind)));
  // A cleared DTB of kind 2 is not all zero: its bytes 4 to 15 hold 0xFF.
  if (kind == 2) memset(p + 4, 0xFF, 12);
}

// Frees an entry and clears its bytes. The exception is a used macro cell while g_macro_init_mode
// is 1: there the whole chain is freed and the bytes stay as they are.
void kflInitDtbNum(int ch, int index, int kind) {
  // Needed here because the Set_subDtbMacroMainRem path does not go through kflDtbSetUsed, which
  // would reset the run.
  kflTakeRunFreed();
  if (kind == 5 && g_macro_init_mode == 1 && index >= 0 && index < kMacroDtbs &&
      Get_subDtbMacroMainRem(0, index) == KF_REM_USED) {
    kflDtbSetUsed(ch, index, 5, KF_REM_FREE);
    return;
  }
  if (kind == 5) {
    if (index >= 0 && index < kMacroDtbs) Set_subDtbMacroMainRem(0, index, KF_REM_FREE);
  } else {
    kflDtbSetUsed(ch, index, kind, KF_REM_FREE);
  }
  kflClearDtbNum(ch, index, kind);
}

void kflCopyDtb(int src_ch, int dst_ch, int src, int dst, int kind) {
  if (kind == 5) {
    // An event can span several chained cells, so it is copied as an event and not as one block.
    // Source and destination are both in the macro area, and the channel arguments play no part.
    MacroCopyEventFromWorkToDtb(macro_area(), kMacroDtbs, src, dst);
    return;
  }
  // The data layout depends on the kind, so both channels must be of the kind copied. Durations
  // are not tied to a channel and skip the test.
  if (kind != 1 && (src_ch < 0 || src_ch >= kChannels || dst_ch < 0 || dst_ch >= kChannels ||
                    g_ch_to_kind[src_ch] != kind || g_ch_to_kind[dst_ch] != kind))
    return;
  const uint8_t* s = kfStore_DtbBytes(src_ch, src, kind);
  uint8_t* d = kfStore_DtbBytes(dst_ch, dst, kind);
  if (s && d) memmove(d, s, static_cast<size_t>(kfl_kindSize(kind)));
}

int kflGetTotalBlankDtbReg(int ch, int flag) {
  KfStoreLock lock(KfStore_Mutex());
  if (ch < 0 || ch >= kChannels) {
    flog("kflGetTotalBlankDtbReg : invalid channel number.\n");
    return 0;
  }
  // Just flag 0 is counted. The sum covers the register pool alone, so free work pool entries do
  // not show in it.
  if (flag != 0) return 0;
  const uint8_t* rem = kfl_getDtbRem(ch);
  const int end = ch == 15 ? kMacroRegPoolEnd : kRegPoolEnd;
  int n = 0;
  for (int i = 0; i < end; ++i) n += rem[i] == KF_REM_FREE;
  return n;
}

int kflGetRemainDtb(int ch, int flag) {
  int n = kflGetTotalBlankDtbReg(ch, flag);
  if (ch < 0 || ch >= kChannels || !kfStore_Placed()) return n;
  const int cur = Kfinfo[ch].curReg;
  // Without a used stored register as the current one there is nothing to be replaced, and the
  // plain free count is the answer.
  if (cur < 1 || cur > kLastStoredReg || kfStore_Efcbrem(ch)[cur] == KF_REM_FREE) return n;
  const KF_EFCB* stored = kfStore_Efcb(ch, cur);
  const KF_EFCB* work = kfStore_Efcb(ch, 0);
  // What would be left after storing the working register over the current one, whose entries come
  // free. With 20 free, 5 keyframes and 1 attribute stored, 7 keyframes and 2 attributes in work,
  // it is 20 + 6 - 9 = 17. It can be negative.
  return n + stored->count + attr_count(stored) - work->count - attr_count(work);
}

// The menu's attribute writes ask these on "Panel Main" while "Bkgd"
// recalls into the working register: both under the store lock.
bool kflIsAbleToSetRewAttr(int ch) {
  KfStoreLock lock(KfStore_Mutex());
  const KF_EFCB* w = kfStore_Efcb(ch, 0);
  // An attribute that is already there needs no further DTB; a new one needs at least one left.
  return w && (w->rewAttr != -1 || kflGetRemainDtb(ch, 0) > 0);
}
bool kfl_checkAttr(int ch) {
  KfStoreLock lock(KfStore_Mutex());
  const KF_EFCB* w = kfStore_Efcb(ch, 0);
  return w && (w->rewAttr != -1 || w->spAttr != -1);
}

namespace {
// The macro read slot's event as the store last took it (store's lock).
uint8_t g_macro_work[kMacroBufCells * kMacroCellBytes];
}  // namespace

const uint8_t* kfl_takeMacroWorkEvent() {
  // The recording lock is never taken here: recordings take the store's
  // lock inside it, so the slot's writers publish a copy instead.
  KfStoreLock lock(KfStore_Mutex());
  MacroCWB_TakeReadEvent(g_macro_work);
  return g_macro_work;
}
const uint8_t* kfl_macroWorkEvent() { return g_macro_work; }

void kflInput(int ch, KF_ADD_DTB* pair) {
  if (!pair || ch < 0 || ch >= kChannels) return;
  KfStoreLock lock(KfStore_Mutex());
  for (int t = 0; t < 2; ++t) {
    const int kind = pair[t].kind;
    // Skips an empty half of the pair; the 0xFFFF left after a free is above 6 and is skipped too.
    if (kind == 0 || kind > 6) continue;
    if (kind == 1) {
      if (KF_SUBDTB_DUR* d = kfStore_SubDur(pair[t].dtb)) d->dur = static_cast<int16_t>(ch == 15 ? 10 : kflSetupKfDurGet(ch));
    } else if (kind == 5) {
      MacroCopyEventFromWorkToDtb(kfl_macroWorkEvent(), kMacroBufCells, 0, pair[t].dtb);
    } else if (uint8_t* d = kfStore_DtbBytes(ch, pair[t].dtb, kind)) {
      // The source is the entry at index kDtbs of the channel's own array, which serves as its
      // work data.
      memcpy(d, kfl_getDtbAdr(ch, kDtbs), static_cast<size_t>(kfl_kindSize(kind)));
    }
  }
}

// ---- register maps ----------------------------------------------------------------------------
namespace {
// Fills 32 bytes, one bit per register starting with register 1, and returns the byte count.
// Register 10 lands in byte 9 / 8 = 1, bit 9 % 8 = 1. A bad channel or an unplaced store gives an
// all-clear map, a null map returns 0.
int reg_map(int ch, uint8_t* map, bool (*bit)(int, int)) {
  if (!map) return 0;
  memset(map, 0, 32);
  if (ch < 0 || ch >= kChannels || !kfStore_Placed()) return 32;
  for (int r = 1; r <= kLastStoredReg; ++r)
    if (bit(ch, r)) map[(r - 1) / 8] = static_cast<uint8_t>(map[(r - 1) / 8] | 1 << ((r - 1) % 8));
  return 32;
}
}  // namespace
int kflRegExistMapGet(int ch, uint8_t* map) {
  // The used mark alone is not enough, since kflIoRegPrepare sets it before any keyframe is there.
  return reg_map(ch, map, [](int c, int r) { return !kfpRegIsEmpty(c, r) && kfStore_Efcb(c, r)->count >= 1; });
}
int kflRegLockMapGet(int ch, uint8_t* map) {
  return reg_map(ch, map, [](int c, int r) { return (kfStore_Efcb(c, r)->fileAttr & 1) != 0; });
}
// An argument out of range counts as empty, so a false result also tells the caller that the
// indexes can be used.
bool kfpRegIsEmpty(int ch, int reg) { return !reg_args_ok(ch, reg) || kfStore_Efcbrem(ch)[reg] == KF_REM_FREE; }

// ---- track input and output ---------------------------------------------------------------------
bool kflIoRegReadStart(_KF_IOREG_V* io) {
  if (!cursor_ok(io, false, false)) return false;
  return mark(MainReserve, TaskReserve, io->ch, io->reg, kReadBit, kWriteBit);
}
bool kflIoRegWriteStart(_KF_IOREG_V* io) {
  if (!cursor_ok(io, false, false)) return false;
  return mark(MainReserve, TaskReserve, io->ch, io->reg, kWriteBit, kReadBit | kWriteBit);
}
bool kflIoRegReadEnd(_KF_IOREG_V* io) {
  if (!cursor_ok(io, false, false)) return false;
  unmark(MainReserve, io->ch, io->reg, kReadBit);
  return true;
}
bool kflIoRegWriteEnd(_KF_IOREG_V* io) {
  if (!cursor_ok(io, false, false)) return false;
  unmark(MainReserve, io->ch, io->reg, kWriteBit);
  // Reached with the write mark already cleared. The result is true even if the check below frees
  // the register; only the log tells of that.
  kfIoTriggerSet(io->ch);
  kfIoRegChangedSet(io->ch, io->reg);
  // A register loaded with unequal tracks, more than 99 keyframes or a
  // count that disagrees would fail the next start's check and empty the
  // whole store: free it now.
  const int ch = io->ch, reg = io->reg;
  const int n0 = kflTrackLength(ch, reg, 0), n1 = kflTrackLength(ch, reg, 1);
  const int count = kfStore_Efcb(ch, reg)->count;
  if (n0 != n1 || n0 > kMaxKf || count != n0) {
    flog_err("kfst", "kflIoRegWriteEnd: ch %d reg %d freed (%d/%d, n %d)\n", ch, reg, n0, n1,
             count);
    kfRegFree(ch, reg);
  }
  return true;
}
// Panel side of the interlock. A granted reservation lasts until the matching Release, so each
// path out of the caller has to make that call.
bool kflIoRegReadReserve(int ch, int reg) {
  return reg_args_ok(ch, reg) && mark(TaskReserve, MainReserve, ch, reg, kReadBit, kWriteBit);
}
bool kflIoRegWriteReserve(int ch, int reg) {
  return reg_args_ok(ch, reg) && mark(TaskReserve, MainReserve, ch, reg, kWriteBit, kReadBit | kWriteBit);
}
void kflIoRegReadRelease(int ch, int reg) {
  if (reg_args_ok(ch, reg)) unmark(TaskReserve, ch, reg, kReadBit);
}
void kflIoRegWriteRelease(int ch, int reg) {
  if (reg_args_ok(ch, reg)) unmark(TaskReserve, ch, reg, kWriteBit);
}

void kflIoRegPrepare(int ch, int reg) {
  if (!reg_args_ok(ch, reg) || !kfStore_Placed()) return;
  kfRegFree(ch, reg);
  // Must follow kfRegFree, which leaves the mark free. The register is now empty but used, ready
  // for track writes.
  kfStore_Efcbrem(ch)[reg] = KF_REM_USED;
}

int kflTrackLength(int ch, int reg, int track) {
  const KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || track < 0 || track > 1) return 0;
  int n = 0;
  // The count may reach kMaxKf + 1 before the loop stops, so a chain that is too long or loops
  // reports 100, which kflIoRegWriteEnd can tell from a full register of 99.
  for (int i = e->track[track].head; i >= 0 && i < kNodes && n <= kMaxKf; i = kfStore_Node(i)->next) ++n;
  return n;
}

bool kflIoRegTrackRead(_KF_IOREG_V* io) {
  if (!cursor_ok(io, true, true)) return false;
  const KF_TRACK& tr = kfStore_Efcb(io->ch, io->reg)->track[io->track];
  // The first read starts at the head. An empty track or a cursor past the last node finds no node
  // and ends with KFIO_END.
  if (io->cursor == -2) io->cursor = tr.head;
  const KF_DTBLST* node = kfStore_Node(io->cursor);
  if (!node) return fail(io, KFIO_END);
  const int kind = tr.kind;
  io->kind = kind;
  if (kind == 5) {
    if (io->ch != 15) return fail(io, KFIO_BAD_CH);
    // The whole event as consecutive cells: the buffer must hold the most an event can take.
    if (io->capacity < kMacroBufCells * kMacroCellBytes) return fail(io, KFIO_NO_ROOM);
    io->count = static_cast<int16_t>(MacroCopyEventFromDtbToWork(macro_area(), kMacroDtbs, node->dtb, io->buffer) + 1);
  } else if (kind >= 1 && kind <= 6) {
    if (kind != 1 && kind != g_ch_to_kind[io->ch]) return fail(io, KFIO_BAD_CH);
    const int size = kfl_kindSize(kind);
    const uint8_t* src = kfStore_DtbBytes(io->ch, node->dtb, kind);
    if (io->capacity < size) return fail(io, KFIO_NO_ROOM);
    if (!src) return fail(io, KFIO_END);
    memcpy(io->buffer, src, static_cast<size_t>(size));
    io->count = static_cast<int16_t>(size);
  } else {
    io->count = 0;
    return fail(io, KFIO_END);
  }
  // The same format value is accepted by kflIoRegTrackWrite as complete data.
  io->format = 0x300;
  // The cursor moves on only after a successful read, so a call refused for a small buffer can be
  // repeated with a larger one.
  io->cursor = static_cast<int16_t>(node->next);
  return true;
}

// Appends one keyframe entry to a track. The DTB and node are taken first, then the buffer is
// checked and copied, and the node is linked last, so a refused write leaves the chain as it was.
bool kflIoRegTrackWrite(_KF_IOREG_V* io) {
  if (!cursor_ok(io, true, true)) return false;
  const int ch = io->ch, reg = io->reg;
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  KF_TRACK& tr = e->track[io->track];
  const int kind = tr.kind;
  if (kind == 0xFF) return fail(io, KFIO_NO_KIND);
  if (kind < 1 || kind > 6) {
    flog("kflIoRegTrackWrite:Error Parameter (%d)\n", kind);
    return false;
  }
  if (kind != 1 && kind != g_ch_to_kind[ch]) return fail(io, KFIO_BAD_CH);
  // A register holds at most 99 keyframes.
  if (kflTrackLength(ch, reg, io->track) >= kMaxKf) return fail(io, KFIO_NO_ROOM);
  if (io->cursor != -2 && (io->cursor < 0 || io->cursor >= kNodes)) return fail(io, KFIO_END);
  KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
  const int node = kflRegUsesRegPool(reg) ? kflNewBlankDtbRegList(ch, &req) : kflNewBlankDtbWorkList(ch, &req);
  if (node < 0) return fail(io, KFIO_NO_ROOM);
  // Every failure after the allocation has to leave through here, or the DTB and the node would
  // stay marked used without belonging to a track.
  auto give_back = [&](int32_t error) {
    kflInitDtbNum(ch, req.dtb, kind);
    kfInitDtbList(node);
    return fail(io, error);
  };
  // Masking out 0x100 lets exactly 0x200 and 0x300 pass.
  if ((io->format & ~0x100) != 0x200) return give_back(KFIO_FORMAT);
  if (kind == 5) {
    const int cells = io->capacity / kMacroCellBytes < kMacroBufCells ? io->capacity / kMacroCellBytes : kMacroBufCells;
    if (cells < 1) return give_back(KFIO_NO_ROOM);
    // Only an event head starts a keyframe of the macro channel.
    if (io->buffer[0] != kMacroCellStoredHead && io->buffer[0] != kMacroCellRecordedHead) return give_back(KFIO_FORMAT);
    if (MacroCopyEventFromWorkToDtb(io->buffer, cells, 0, req.dtb) < 0) return give_back(KFIO_NO_ROOM);
  } else if (kind == 1 || io->format == 0x300) {
    // Durations are copied in either format. For the remaining kinds 0x200 copies nothing, and the
    // DTB is linked in with its bytes untouched.
    const int size = kfl_kindSize(kind);
    if (io->capacity < size) return give_back(KFIO_NO_ROOM);
    memcpy(kfStore_DtbBytes(ch, req.dtb, kind), io->buffer, static_cast<size_t>(size));
  }
  KF_DTBLST* n = kfStore_Node(node);
  if (io->cursor == -2) {
    tr.head = static_cast<int16_t>(node);
    n->prev = -1;
  } else {
    // The cursor must stand on the track's last node: the new node gets next = -1, so anything
    // after the cursor would be cut off.
    kfStore_Node(io->cursor)->next = node;
    n->prev = io->cursor;
  }
  n->next = -1;
  tr.tail = static_cast<int16_t>(node);
  // After a write the cursor stays on the node just added, ready for the next append; after a read
  // it is already on the next node.
  io->cursor = static_cast<int16_t>(node);
  return true;
}

bool kflIoRegInfoRead(_KF_IOREG_V* io) {
  if (!cursor_ok(io, false, true)) return false;
  if (io->capacity < static_cast<int>(kEfcbSize)) return fail(io, KFIO_NO_ROOM);
  memcpy(io->buffer, kfStore_Efcb(io->ch, io->reg), kEfcbSize);
  io->count = static_cast<int16_t>(kEfcbSize);
  io->format = 0x300;
  return true;
}

bool kflIoRegInfoWriteMacro(_KF_IOREG_V* io) {
  if (!cursor_ok(io, false, true)) return false;
  if (io->capacity < static_cast<int>(kEfcbSize)) return fail(io, KFIO_NO_ROOM);
  KF_EFCB img;
  // The image goes through a local copy because the byte buffer need not be aligned for KF_EFCB.
  memcpy(&img, io->buffer, sizeof img);
  KF_EFCB* e = kfStore_Efcb(io->ch, io->reg);
  // Only these values are taken over. The image's node and DTB indexes describe the store it was
  // read from and would point at unrelated entries here. The count must match the tracks when
  // kflIoRegWriteEnd runs.
  e->count = img.count;
  e->effDur = img.effDur;
  e->fileAttr = img.fileAttr;
  return true;
}

void kflIoRegInit() {
  std::lock_guard<std::mutex> lock(g_resv_mu);
  memset(MainReserve, 0, sizeof MainReserve);
  memset(TaskReserve, 0, sizeof TaskReserve);
  std::atomic_ref<uint16_t>(kfs_delete_req).store(0);
}
void kflIoRegInitReg(int ch, int reg) {
  if (!reg_args_ok(ch, reg)) return;
  std::lock_guard<std::mutex> lock(g_resv_mu);
  MainReserve[ch][reg] = TaskReserve[ch][reg] = 0;
}
void kflIoRegChangeTriggerSet(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  // Channel 4, for example, sets 0x0010, provided command 15 stands at stage 3.
  if (Kfinfo[ch].regCmd == 15 && Kfinfo[ch].cmdStage.load(std::memory_order_acquire) == 3)
    std::atomic_ref<uint16_t>(kfs_delete_req).fetch_or(static_cast<uint16_t>(1u << ch));
}
uint16_t kflIoDeleteRequests() { return std::atomic_ref<uint16_t>(kfs_delete_req).load(); }
void kflIoDeleteRequestClear(int ch) {
  // Clears one bit atomically, so a request set for another channel at the same moment is not
  // lost.
  if (ch >= 0 && ch < kChannels) std::atomic_ref<uint16_t>(kfs_delete_req).fetch_and(static_cast<uint16_t>(~(1u << ch)));
}
void kflIoCheckPowerFlagOn() {}
void kflIoCheckPowerFlagOff() {}
void kflIoSetTimecode() {}

uint8_t kflIoMainReserveGet(int ch, int reg) {
  std::lock_guard<std::mutex> lock(g_resv_mu);
  return reg_args_ok(ch, reg) ? MainReserve[ch][reg] : 0;
}
uint8_t kflIoTaskReserveGet(int ch, int reg) {
  std::lock_guard<std::mutex> lock(g_resv_mu);
  return reg_args_ok(ch, reg) ? TaskReserve[ch][reg] : 0;
}
