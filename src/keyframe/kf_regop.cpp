/*
 * Carries out the whole-register commands of the keyframe store from the request fields in Kfinfo.
 * Copy, move and swap start with begin_range, which resolves the range, reserves both sides and
 * may save the edited working register; they then go register by register through the copy
 * primitive and finish by raising triggers, dropping the reservations and flagging the change.
 * Lock, dissolve, attribute and delete go through attr_range instead, which reserves one register
 * at a time. The primitive duplicates both keyframe chains node by node instead of sharing them.
 * Register 251 keeps the undo copy and 252 is swap space.
 */
#include "keyframe/kf_regop.h"

#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "macro/macro_buf.h"

using namespace kfstore;

namespace {
constexpr int kEditUndoReg = 251, kSwapReg = 252;

bool reg_ok(int ch, int reg) { return ch >= 0 && ch < kChannels && reg >= 0 && reg < kRegs; }
bool used(int ch, int reg) { return !kfpRegIsEmpty(ch, reg); }
// Track 0 holds kind 1 on every channel; the other track holds the channel's own kind. A DTB must
// be freed with the kind it was taken with.
int track_kind(int ch, int track) { return track == 0 ? 1 : g_ch_to_kind[ch]; }
// A destination region with several bits set acts on its lowest channel alone: bits 2 and 5 give
// channel 2. No bit below kChannels gives -1.
int lowest_channel(uint64_t bits) {
  for (int ch = 0; ch < kChannels; ++ch)
    if (bits >> ch & 1) return ch;
  return -1;
}

// Copies one DTB into a fresh node of the destination's pool; the node, or -1.
int copy_node(int sch, int sdtb, int dch, int dreg, int kind) {
  KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
  // The destination register decides which pool the node comes from. The DTB number taken with it
  // comes back in req.dtb.
  const int node = kflRegUsesRegPool(dreg) ? kflNewBlankDtbRegList(dch, &req) : kflNewBlankDtbWorkList(dch, &req);
  if (node < 0) return -1;
  if (kind == 5) {
    // A macro event takes further cells of its own: that can fail too.
    if (MacroCopyEventFromWorkToDtb(Getp_dtbMacroMain(0, 0), kMacroDtbs, sdtb, req.dtb) < 0) {
      // The DTB and its node were taken together, so both go back; the node is not linked into a
      // chain yet and nothing else could find it.
      kflInitDtbNum(dch, req.dtb, kind);
      kfInitDtbList(node);
      return -1;
    }
  } else {
    kflCopyDtb(sch, dch, sdtb, req.dtb, kind);
  }
  return node;
}

// Frees every node after `keep` on a track (all of them when `keep` is
// -1) and makes `keep` the tail again.
void cut_after(int ch, KF_EFCB* e, int track, int keep) {
  KF_TRACK& tr = e->track[track];
  const int kind = track_kind(ch, track);
  int n = keep >= 0 ? kfStore_Node(keep)->next : tr.head;
  // The count limit ends the walk after kMaxKf + 1 nodes even if the chain runs in a circle. The
  // DTB number is read first, because the node is cleared by the call that returns its successor.
  for (int i = 0; i <= kMaxKf && n >= 0 && n < kNodes; ++i) {
    const int dtb = kfStore_Node(n)->dtb;
    if (dtb >= 0) kflInitDtbNum(ch, dtb, kind);
    n = kfcInitDtbList2(n);
  }
  if (keep >= 0) {
    kfStore_Node(keep)->next = -1;
    tr.tail = static_cast<int16_t>(keep);
  } else {
    tr.head = tr.tail = -1;
  }
}

// Appends copies of `count` keyframes of a source track to a destination
// track; on failure the appended nodes are freed again.
bool append_track(int sch, const KF_EFCB* s, int dch, int dreg, KF_EFCB* d, int track, int count) {
  const int kind = track_kind(dch, track);
  // The tail before the first append marks where a rollback must cut. If it is 7 and the third
  // copy fails, cut_after frees the two nodes behind 7 and makes 7 the tail again; with -1 it
  // empties the track.
  const int old_tail = d->track[track].tail;
  int prev = old_tail;
  int sn = kfStore_KfNode(s, track, 0);
  for (int k = 0; k < count; ++k) {
    // Keyframe k's node walked on from keyframe k - 1's: the node
    // kfStore_KfNode(s, track, k) finds from the head (the source is
    // another register; nothing here changes its chain).
    if (k > 0) sn = sn >= 0 && k < kMaxKf && kfStore_Node(kfStore_Node(sn)->next) ? kfStore_Node(sn)->next : -1;
    const int node = sn >= 0 ? copy_node(sch, kfStore_Node(sn)->dtb, dch, dreg, kind) : -1;
    if (node < 0) {
      cut_after(dch, d, track, old_tail);
      return false;
    }
    // Head, tail and both links are right again after each node, so cut_after can walk the track
    // whenever the next copy fails.
    KF_DTBLST* n = kfStore_Node(node);
    n->prev = prev;
    n->next = -1;
    if (prev >= 0)
      kfStore_Node(prev)->next = node;
    else
      d->track[track].head = static_cast<int16_t>(node);
    d->track[track].tail = static_cast<int16_t>(node);
    prev = node;
  }
  return true;
}

void set_lock(int ch, int reg, bool on) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (e) e->fileAttr = static_cast<uint16_t>(on ? e->fileAttr | 1 : e->fileAttr & ~1);
}

// The auto-save of the range commands: the edited working register goes
// back to its register (taken as `curReg` modulo 100) when that register
// lies in the source range.
void auto_save(int ch) {
  KF_INFO& k = Kfinfo[ch];
  if (!k.workModified) return;
  const int p = k.curReg % 100;
  if (p < k.rangeFrom || p > k.rangeTo || kfcRegLockCheck(ch, p)) return;
  // Only blank DTBs are counted here, not those that register p would give back, so the save is
  // left out earlier than the copy itself would refuse.
  if (kflGetTotalBlankDtbReg(ch, 0) < kfStore_Efcb(ch, 0)->count) return;
  kfcRegCopyForce(ch, 0, ch, p);
}

// The request's source and destination: false when there is no destination.
struct Range {
  int n, from, to, d, dest;
  int len() const { return to - from; }
};
// Both ends of each range must be valid registers. Source 10 to 14 with destination 20 has length
// 4, so 20 and 24 are checked.
bool range_of(int ch, Range* r) {
  if (!kfStore_Placed()) return false;
  const KF_INFO& k = Kfinfo[ch];
  *r = Range{ch, k.rangeFrom, k.rangeTo, lowest_channel(k.destRegionBits), k.destReg};
  return r->d >= 0 && reg_ok(ch, r->from) && reg_ok(ch, r->to) && reg_ok(r->d, r->dest) &&
         reg_ok(r->d, r->dest + r->len());
}

// `upto` is exclusive: a reservation that failed at register 13 after starting at 10 releases 12,
// 11 and 10, never the one that was refused.
void release_reads(int ch, int from, int upto) {
  for (int r = upto - 1; r >= from; --r) kflIoRegReadRelease(ch, r);
}
void release_writes(int ch, int from, int upto) {
  for (int r = upto - 1; r >= from; --r) kflIoRegWriteRelease(ch, r);
}
// Reserves a range (reading or writing); all or none.
bool reserve(int ch, int from, int to, bool write) {
  for (int r = from; r <= to; ++r) {
    if (!(write ? kflIoRegWriteReserve(ch, r) : kflIoRegReadReserve(ch, r))) {
      (write ? release_writes : release_reads)(ch, from, r);
      return false;
    }
  }
  return true;
}
// The trigger goes up while the range is still reserved; the attribute flags follow in one call
// after the releases. An empty range raises no trigger.
void finish_dest(int d, int from, int to) {
  if (from <= to) kflIoRegChangeTriggerSet(d);
  for (int r = from; r <= to; ++r) kflIoRegWriteRelease(d, r);
  KfRegSet changed;
  for (int r = from; r <= to; ++r) changed.add(r);
  kflStatChangeRegAttrSetMany(d, changed);
}

// The start of copy, move and swap: the range, its reservations (the
// source read or written, the destination written), then the edit undo
// register freed and the auto-save.  kNothing when source and destination
// are the same place.
enum class Begin { kFail, kNothing, kGo };
Begin begin_range(int ch, Range* r, bool sourceWrite) {
  if (ch < 0 || ch >= kChannels || !range_of(ch, r)) return Begin::kFail;
  // Nothing is reserved yet at this point, so callers return at once on kNothing and must not
  // release.
  if (r->n == r->d && r->from == r->dest) return Begin::kNothing;
  if (sourceWrite) {
    if (!kfcRegReserve(r->n, r->from, r->to, r->d, r->dest, r->dest + r->len())) return Begin::kFail;
  } else {
    if (!reserve(r->n, r->from, r->to, false)) return Begin::kFail;
    if (!reserve(r->d, r->dest, r->dest + r->len(), true)) {
      release_reads(r->n, r->from, r->to + 1);
      return Begin::kFail;
    }
  }
  // Both steps wait until every reservation is held, so a refused command leaves the undo copies
  // and the registers as they were. The auto-save comes before the caller's loop so that the loop
  // reads the edited content.
  kfcFreeEditUndoReg();
  auto_save(ch);
  return Begin::kGo;
}

// The frame of the range commands.  `skip` is asked before the
// reservation; `change` makes the change of one register.
bool attr_range(int ch, bool (*skip)(int, int), void (*change)(int, int)) {
  if (ch < 0 || ch >= kChannels || !kfStore_Placed()) return true;
  const KF_INFO& k = Kfinfo[ch];
  KfRegSet changed;
  for (int r = k.rangeFrom; r <= k.rangeTo; ++r) {
    if (!reg_ok(ch, r) || (skip && skip(ch, r))) continue;
    // A refused reservation passes over this register only; the loop goes on and the register is
    // not flagged as changed.
    if (!kflIoRegWriteReserve(ch, r)) continue;
    change(ch, r);
    kflIoRegWriteRelease(ch, r);
    changed.add(r);
  }
  kflStatChangeRegAttrSetMany(ch, changed);
  if (k.rangeFrom <= k.rangeTo) kflIoRegChangeTriggerSet(ch);
  return true;
}

// Delete and force delete.
bool delete_range(int ch, bool force) {
  if (ch < 0 || ch >= kChannels) return false;
  kfcFreeEditUndoReg();
  if (force) {
    attr_range(ch, nullptr, [](int c, int r) {
      set_lock(c, r, false);
      kfRegFree(c, r);
    });
  } else {
    attr_range(ch, [](int c, int r) { return kfcRegLockCheck(c, r) != 0; }, kfRegFree);
  }
  // The range may include register 0, and the working register must stay marked used even after
  // its content was freed.
  if (kfStore_Placed()) kfStore_Efcbrem(ch)[0] = KF_REM_USED;
  return true;
}
}  // namespace

// ---- primitives ---------------------------------------------------------------------------------
int kfcRegCopyEfcb(int sch, int sreg, int dch, int dreg) {
  KF_EFCB* s = kfStore_Efcb(sch, sreg);
  KF_EFCB* d = kfStore_Efcb(dch, dreg);
  if (!s || !d) return 0;
  // A copy onto itself has to end here: the steps below free the destination's chains before
  // reading the source's.
  if (sch == dch && sreg == dreg) return 1;
  // DTBs of another kind would be read as this channel's data.
  if (g_ch_to_kind[sch] != g_ch_to_kind[dch]) {
    flog2("kfg", "%s:Error kind, [%d->%d]\n", "kfcRegCopyEfcb", sch, dch);
    return 0;
  }
  const int count = s->count;
  if (kflRegUsesRegPool(dreg)) {
    // The destination's own DTBs count as available because they are freed before the copy. With 3
    // blank and 5 held, 8 keyframes fit and 9 are refused. The test comes before any change, so a
    // refusal leaves the destination intact.
    const int sum = kflGetTotalBlankDtbReg(dch, 0) + d->count;
    if (sum < count) {
      flog2("kfg", "%s:Error 1, [%d/%d]\n", "kfcRegCopyEfcb", sum, count);
      return 0;
    }
    if (!kflPnlCheckRegCopy(dch, sreg, dreg)) {
      flog2("kfg", "%s:Error PNL, [%d->%d]\n", "kfcRegCopyEfcb", sreg, dreg);
      return 0;
    }
  }
  kflRegCopyEfcbTriggerSetBefore(sch, dch, dreg);
  kfFreeTracks(dch, dreg);
  // The label is saved because the descriptor copy overwrites it; it comes back when the source
  // has none, that is when its first byte is 0.
  uint8_t label[8];
  memcpy(label, d->label, 8);
  // The special attribute stays the destination's own: sharing the
  // source's DTB would free it twice.
  const int16_t sp = d->spAttr, rew = d->rewAttr;
  memmove(d, s, sizeof *d);
  if (s->label[0] == 0) memcpy(d->label, label, 8);
  d->spAttr = sp;
  d->rewAttr = rew;
  // The descriptor copy also brought the source's heads and tails. They must be cleared before
  // appending, or both registers would own the same nodes and freeing one would break the other.
  for (KF_TRACK& t : d->track) t.head = t.tail = -1;
  kflRegCopyEfcbTriggerSetAfter(sch, sreg, dch, dreg);
  if (count < 1) return 1;
  KfTakeRun run;  // both tracks' nodes, durations and DTBs (a macro's cells)
  for (int t = 0; t < 2; ++t) {
    if (!append_track(sch, s, dch, dreg, d, t, count > kMaxKf ? kMaxKf : count)) {
      flog2("kfg", "%s:Error 2:CH:%d, Reg:%d, Tr:%d, Tl:%d\n", "kfcRegCopyEfcb", dch, dreg, t, 0);
      // Half a copy (tracks of unequal length) would fail the next start's
      // check and empty the store: the destination is freed instead.
      kfFreeAttrDtbs(dch, dreg);
      kfFreeTracks(dch, dreg);
      kfcInitEfcb(dch, dreg);
      // The working register keeps its mark; any other destination becomes free, to match its
      // emptied chains.
      if (dreg != 0) kfStore_Efcbrem(dch)[dreg] = KF_REM_FREE;
      return 0;
    }
  }
  return 1;
}

int kfcRegCopyForce(int sch, int sreg, int dch, int dreg) {
  if (!kfcRegCopyEfcb(sch, sreg, dch, dreg)) {
    flog2("kfg", "%s:Error\n", "kfcRegCopyForce");
    return 0;
  }
  kfStore_Efcbrem(dch)[dreg] = kfStore_Efcbrem(sch)[sreg];
  return 1;
}

// The source is freed last and only after a successful copy, so a failed move leaves it whole. The
// mark is carried over between two pool registers other than 0; in the other cases the destination
// is simply marked used.
int kfcRegMoveRegForce(int sch, int sreg, int dch, int dreg) {
  if (sch == dch && sreg == dreg) return 1;
  if (!kfcRegCopyEfcb(sch, sreg, dch, dreg)) {
    flog2("kfg", "%s:Error 2\n", "kfcRegMoveRegForce");
    return 0;
  }
  kfStore_Efcbrem(dch)[dreg] =
      sreg != 0 && dreg != 0 && kflRegUsesRegPool(dreg) ? kfStore_Efcbrem(sch)[sreg] : KF_REM_USED;
  kfRegFree(sch, sreg);
  return 1;
}

void kfcRegFreeDtb(int ch, int reg) { kfFreeTracks(ch, reg); }

int kfcRegReserve(int ch1, int from1, int to1, int ch2, int from2, int to2) {
  if (!reserve(ch1, from1, to1, true)) return 0;
  // All or none: the first range is given back when the second is refused. The + 1 is there
  // because the release helper's upper bound is exclusive.
  if (!reserve(ch2, from2, to2, true)) {
    release_writes(ch1, from1, to1 + 1);
    return 0;
  }
  return 1;
}

void kfcRegRelease(int ch1, int from1, int to1, int ch2, int from2, int to2) {
  finish_dest(ch2, from2, to2);
  finish_dest(ch1, from1, to1);
}

void kfcFreeEditUndoReg() {
  if (!kfStore_Placed()) return;
  for (int ch = 0; ch < kChannels; ++ch)
    if (used(ch, kEditUndoReg)) kfRegFree(ch, kEditUndoReg);
}

// Three moves make the exchange: reg to 252, x to reg, 252 to x. Each failure undoes the finished
// moves in reverse order, so after a failed third move reg goes back to x before 252 goes back to
// reg.
bool kfcRegSwapThrough(int ch, int xch, int x, int reg, const char* name, const char* e1, const char* e2,
                       const char* e3) {
  if (!kfcRegMoveRegForce(ch, reg, ch, kSwapReg)) {
    flog2("kfg", e1, name);
    return false;
  }
  if (!kfcRegMoveRegForce(xch, x, ch, reg)) {
    flog2("kfg", e2, name);
    kfcRegMoveRegForce(ch, kSwapReg, ch, reg);
    return false;
  }
  if (!kfcRegMoveRegForce(ch, kSwapReg, xch, x)) {
    flog2("kfg", e3, name);
    kfcRegMoveRegForce(ch, reg, xch, x);
    kfcRegMoveRegForce(ch, kSwapReg, ch, reg);
    return false;
  }
  kfRegFree(ch, kSwapReg);
  return true;
}

// An unused register counts as unlocked even if its lock bit is set, and so does a register out of
// range or a store not yet placed.
int kfcRegLockCheck(int ch, int reg) {
  if (!reg_ok(ch, reg) || !kfStore_Placed() || !used(ch, reg)) return 0;
  return kfStore_Efcb(ch, reg)->fileAttr & 1;
}

// With a delay of 30 and durations 10, 20 and 40 the last keyframe lies at 60, so the result is
// 30. An empty register gives 0.
uint32_t kfRegChainEffDur(int ch, int reg) {
  const KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || e->count < 1) return 0;
  // The last keyframe's duration does not count.
  const int32_t last = kfEfcbKfSom(e, 0, e->count < kMaxKf ? e->count : kMaxKf, nullptr);
  return static_cast<uint32_t>(last > static_cast<int32_t>(e->delay) ? last - static_cast<int32_t>(e->delay) : 0);
}

// ---- register commands --------------------------------------------------------------------------
bool kfcRegCopy1(int ch) {
  Range r;
  const Begin b = begin_range(ch, &r, false);
  if (b != Begin::kGo) return b == Begin::kNothing;
  // Bit 0 of the mode asks for the content and bit 1 for the label; either can be set alone.
  const uint8_t mode = Kfinfo[ch].copyMode;
  // Overlapping ranges are walked from the far end when the destination lies higher. Registers 1
  // to 3 copied to 2 go 3 to 4, 2 to 3, 1 to 2; the other order would overwrite 2 before it was
  // read.
  const bool down = r.from < r.dest;
  for (int i = 0; i <= r.len(); ++i) {
    const int off = down ? r.len() - i : i;
    const int s = r.from + off, t = r.dest + off;
    if (!used(r.n, s) || kfcRegLockCheck(r.d, t)) continue;
    KF_EFCB* de = kfStore_Efcb(r.d, t);
    if (mode & 1) {
      uint8_t kept[8];
      memcpy(kept, de->label, 8);
      if (kfcRegCopyForce(r.n, s, r.d, t)) {
        if (!(mode & 2)) memcpy(de->label, kept, 8);
        // The copied attributes include the source's lock bit, and the new copy has to start
        // unlocked.
        set_lock(r.d, t, false);
      } else {
        flog2("kfg", down ? "%s:Error 1\n" : "%s:Error 2\n", "kfcRegCopy1");
      }
    } else if (mode & 2) {
      memcpy(de->label, kfStore_Efcb(r.n, s)->label, 8);
    }
  }
  finish_dest(r.d, r.dest, r.dest + r.len());
  release_reads(r.n, r.from, r.to + 1);
  return true;
}

bool kfcRegMove(int ch) {
  Range r;
  const Begin b = begin_range(ch, &r, true);
  if (b != Begin::kGo) return b == Begin::kNothing;
  const uint8_t mode = Kfinfo[ch].copyMode;
  const bool down = r.from < r.dest;
  for (int i = 0; i <= r.len(); ++i) {
    const int off = down ? r.len() - i : i;
    const int s = r.from + off, t = r.dest + off;
    if (!used(r.n, s) || kfcRegLockCheck(r.d, t)) continue;
    KF_EFCB* se = kfStore_Efcb(r.n, s);
    KF_EFCB* de = kfStore_Efcb(r.d, t);
    // Both labels are taken before the move, which overwrites the destination's descriptor and
    // frees the source. For a move of content alone they are written back, so the labels stay with
    // their register numbers.
    uint8_t src_label[8], dst_label[8];
    memcpy(src_label, se->label, 8);
    memcpy(dst_label, de->label, 8);
    if (mode & 1) {
      if (kfcRegMoveRegForce(r.n, s, r.d, t)) {
        set_lock(r.d, t, false);
        if (!(mode & 2)) {
          memcpy(se->label, src_label, 8);
          memcpy(de->label, dst_label, 8);
        }
      } else {
        flog2("kfg", down ? "%s:Error 1\n" : "%s:Error 2\n", "kfcRegMove");
      }
    } else if (mode & 2) {
      memcpy(de->label, src_label, 8);
      // Only the label moves in this mode, so the source gets the default label and keeps its
      // keyframes.
      kfInitLabel(r.n, s);
    }
  }
  kfcRegRelease(r.n, r.from, r.to, r.d, r.dest, r.dest + r.len());
  return true;
}

bool kfcRegSwap(int ch) {
  Range r;
  const Begin b = begin_range(ch, &r, true);
  if (b != Begin::kGo) return b == Begin::kNothing;
  // begin_range has had its turn at the auto-save. If the mark stayed set, a later auto-save could
  // write the working register over what the swap has just put there.
  Kfinfo[ch].workModified = 0;
  const uint8_t mode = Kfinfo[ch].copyMode;
  const int n = r.n, d = r.d;
  for (int i = 0; i <= r.len(); ++i) {
    const int s = r.from + i, t = r.dest + i;
    KF_EFCB* se = kfStore_Efcb(n, s);
    KF_EFCB* de = kfStore_Efcb(d, t);
    uint8_t src_label[8], dst_label[8];
    memcpy(src_label, se->label, 8);
    memcpy(dst_label, de->label, 8);
    if (mode & 1) {
      // Register 252 of the source's channel is the space between. When the exchange fails, this
      // pair is left as it is and the loop goes on with the next.
      if (!kfcRegSwapThrough(n, d, t, s, "kfcRegSwap", "%s:Error Src->Swap\n", "%s:Error Dest->Src\n",
                             "%s:Error Swap->Dest\n"))
        continue;
      if (!(mode & 2)) {
        memcpy(se->label, src_label, 8);
        memcpy(de->label, dst_label, 8);
      }
    } else if (mode & 2) {
      memcpy(se->label, dst_label, 8);
      memcpy(de->label, src_label, 8);
    }
  }
  kfcRegRelease(n, r.from, r.to, d, r.dest, r.dest + r.len());
  return true;
}

bool kfcRegDelete(int ch) { return delete_range(ch, false); }
bool kfcRegForceDelete(int ch) { return delete_range(ch, true); }

// The direction is the reverse of copy: the keyframes of destReg, on the destination channel, are
// appended to rangeFrom on the request's channel. The source of the keyframes stays unchanged.
bool kfcRegMerge(int ch) {
  if (ch < 0 || ch >= kChannels || !kfStore_Placed()) return false;
  const KF_INFO& k = Kfinfo[ch];
  const int d = lowest_channel(k.destRegionBits);
  const int a = k.rangeFrom, b = k.destReg;
  if (d < 0 || !reg_ok(ch, a) || !reg_ok(d, b)) return false;
  if (d == ch && a == b) return true;
  if (!kflPnlCheckRegMerge(ch, b, a)) return false;
  // The working register goes to the undo register before any merge check that can still fail; its
  // result is not tested, so the merge goes on without an undo copy.
  kfcRegCopyForce(ch, 0, ch, kEditUndoReg);
  if (!used(d, b) || kfcRegLockCheck(ch, a)) {
    flog2("kfg", "%s:Error 1\n", "kfcRegMerge");
    return false;
  }
  KF_EFCB* be = kfStore_Efcb(d, b);
  KF_EFCB* ae = kfStore_Efcb(ch, a);
  if (be->count < 1) {
    flog2("kfg", "%s:Error 2\n", "kfcRegMerge");
    return false;
  }
  if (!used(ch, a)) return kfcRegCopyForce(d, b, ch, a) != 0;
  // Checked before any node is taken: with a limit of 99, 60 and 39 keyframes fit while 60 and 40
  // are refused.
  if (ae->count + be->count > kMaxKf) {
    flog2("kfg", "%s:Error 3\n", "kfcRegMerge");
    return false;
  }
  if (g_ch_to_kind[ch] != g_ch_to_kind[d]) {
    flog2("kfg", "%s:Error kind, [%d->%d]\n", "kfcRegMerge", d, ch);
    return false;
  }
  // Needed for the case where track 0 succeeds and track 1 fails: append_track undoes only its own
  // track, and the first append has already moved this tail.
  const int old_tail0 = ae->track[0].tail;
  KfTakeRun run;
  bool ok = append_track(d, be, ch, a, ae, 0, be->count);
  if (ok && !append_track(d, be, ch, a, ae, 1, be->count)) {
    // Both tracks go back to A's own keyframes.
    cut_after(ch, ae, 0, old_tail0);
    ok = false;
  }
  if (!ok) {
    flog2("kfg", "%s:Error 1\n", "kfcRegMergeEfcb");
    flog2("kfg", "%s:Error 4\n", "kfcRegMerge");
    return false;
  }
  kflIoRegChangeTriggerSet(ch);
  kflStatChangeRegAttrSet(ch, a);
  // The count is raised once both chains are complete, and before the duration is worked out,
  // because kfRegChainEffDur walks as far as the count says.
  ae->count = static_cast<int16_t>(ae->count + be->count);
  // A's old last keyframe now has a successor: its duration counts.
  ae->effDur = kfRegChainEffDur(ch, a);
  return true;
}

// ---- lock, unlock, dissolve, attribute and labels ------------------------------------------------
uint16_t kfcRegDissolveCut(uint16_t v) {
  const int limit = kflSetupFramePerSecGet() * 60 - 1;
  const int len = v & 0x7FFF;
  return static_cast<uint16_t>((v & 0x8000) | (len > limit ? limit : len));
}

bool kfcRegLock(int ch) {
  return attr_range(ch, nullptr, [](int c, int r) {
    if (used(c, r)) set_lock(c, r, true);
  });
}
bool kfcRegUnlock(int ch) {
  return attr_range(ch, nullptr, [](int c, int r) { set_lock(c, r, false); });
}
// Register 0 takes the word even when unused or locked; the others must be used and unlocked.
bool kfcRegDissolve(int ch) {
  return attr_range(
      ch, [](int c, int r) { return r != 0 && (!used(c, r) || kfcRegLockCheck(c, r)); },
      [](int c, int r) { kfStore_Efcb(c, r)->dissolve = kfcRegDissolveCut(Kfinfo[c].attrValue); });
}
bool kfcRegAttribute(int ch) {
  return attr_range(
      ch, [](int c, int r) { return !used(c, r); },
      [](int c, int r) {
        KF_EFCB* e = kfStore_Efcb(c, r);
        const uint16_t v = Kfinfo[c].attrValue, m = Kfinfo[c].attrMask;
        // The mask chooses what changes. Locked registers are not skipped here, so a value with
        // this bit clear also unlocks.
        if (m & 0x0200) set_lock(c, r, (v & 0x0200) != 0);
        if (m & 0x0010) e->effAttr = static_cast<uint16_t>((v & 0x1000) ? e->effAttr | 0x10 : e->effAttr & ~0x10);
      });
}

void kfcRegTemporaryDissolve(uint16_t region, uint16_t value) {
  if (!kfStore_Placed()) return;
  const uint16_t word = kfcRegDissolveCut(value);
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(region >> ch & 1)) continue;
    kfStore_Efcb(ch, 0)->dissolve = word;
    kflStatChangeBitsSet(ch, 0, 0x01);
  }
}

void kfcRegLabel(uint16_t region, int reg, const uint8_t* label) {
  if (!label || reg < 0 || reg > 254 || !kfStore_Placed()) return;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(region >> ch & 1) || kfcRegLockCheck(ch, reg)) continue;
    // Held like the other attribute changes, so a file transfer of the
    // register cannot write its label back over this one.
    if (!kflIoRegWriteReserve(ch, reg)) continue;
    // The write reservation is taken above and released right after the label is written; the
    // change is flagged last, so a skipped channel is not reported.
    kflStatLabelWrite(ch, static_cast<uint16_t>(reg), label);
    kflIoRegWriteRelease(ch, reg);
    kflStatChangeRegAttrSet(ch, reg);
  }
}
