// Edit operations that add keyframes: insert and append at the current
// position, and the automatic first keyframe of a recalled empty register.
#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_edit.h"
#include "keyframe/kf_editlist.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

namespace {
constexpr int kEditUndoReg = 251;

using kfedit::dur;
using kfedit::kf_node;
using kfedit::link_after;
using kfedit::node;
using kfedit::pos_name;
using kfedit::set_dur;
void set_new_dur(const KF_ADD_DTB* pair, int v) {
  if (KF_SUBDTB_DUR* d = kfStore_SubDur(pair[0].dtb)) d->dur = static_cast<int16_t>(v);
}

// Links a new keyframe's nodes after keyframe k (0: at the heads) on both tracks.
void link_kf(KF_EFCB* e, const KF_ADD_DTB* pair, int k) {
  for (int t = 0; t < 2; ++t)
    if (pair[t].node >= 0) link_after(e, t, k >= 1 ? kf_node(e, t, k) : -1, pair[t].node);
}

void free_pair(int ch, KF_ADD_DTB* pair) {
  for (int t = 0; t < 2; ++t) kfcEditFreeDtbWorkList(ch, &pair[t]);
}

}  // namespace

int kfcEditFreeDtbWorkList(int ch, KF_ADD_DTB* r) {
  if (!r || r->kind == 0 || r->kind > 6 || r->dtb < 0) return 0;
  kflDtbSetUsed(ch, r->dtb, r->kind, KF_REM_FREE);
  if (r->node >= 0 && r->node < kfstore::kNodes) {
    kfInitDtbList(r->node);
    kfStore_DtbLstrem()[r->node] = KF_REM_FREE;
  }
  r->node = r->dtb = -1;
  r->kind = 0xFFFF;
  return 1;
}

int kfcEditCheckNewDtbList(int ch) {
  const KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!e) return 0;
  if (e->count >= kfstore::kMaxKf) {
    flog2("kfg", "%s:Error 1, Ch:%d, Num:%d\n", "kfcEditCheckNewDtbList", ch, e->count);
    return 0;
  }
  if (kflGetRemainDtb(ch, 0) < 1) {
    flog2("kfg", "%s:Error 3, Ch:%d, Tl:%d\n", "kfcEditCheckNewDtbList", ch, 0);
    return 0;
  }
  // The channel kind's own limit (a disk recorder's file keyframes, a
  // macro channel's cells) refuses without a line of its own.
  return kflPnlCheckInsert(ch) ? 1 : 0;
}

int kfcEditNewDtbList(int ch, KF_ADD_DTB* pair, uint64_t trackMask, bool fill) {
  const KF_EFCB* e = kfStore_Efcb(ch, 0);
  for (int t = 0; t < 2; ++t) pair[t] = KF_ADD_DTB{-1, 0, -1, 0};
  if (!e) return 1;
  for (int t = 0; t < 2; ++t) {
    if (e->track[t].off != 0 || !(trackMask & 1)) continue;
    const uint8_t kind = e->track[t].kind;
    pair[t].kind = kind >= 1 && kind <= 6 ? kind : static_cast<uint16_t>(t == 0 ? 1 : Get_g_ch_to_kind(ch));
    if (kflNewBlankDtbWorkList(ch, &pair[t]) < 0) {
      flog2("kfg", "%s:Error 2\n", "kfcEditNewDtbList");
      pair[t] = KF_ADD_DTB{-1, 0, -1, 0};
      free_pair(ch, pair);
      return 1;
    }
  }
  if (fill) kflInput(ch, pair);
  return 0;
}

namespace {
// The list nodes of the loop's end (From) and start (To) keyframes noted
// before a structural edit (-1: none noted).
int nLoopOnKfIndexFrom[kfstore::kChannels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int nLoopOnKfIndexTo[kfstore::kChannels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// A keyframe being added: its new DTBs (pair 0 of the new-keyframe
// record), the whole-frame position F and, on a keyframe, the side:
// after it (append) or before it (insert).
struct KfIns {
  int ch;
  KF_INFO& k;
  KF_EFCB* e;
  const KF_ADD_DTB* pair;
  int f;
  bool after;
};

// No keyframe yet: the new one is the first, at F (the delay).
void kfcEditInsFirstKf(const KfIns& c) {
  c.e->delay = static_cast<uint32_t>(c.f);
  c.k.editValue = c.f;
  link_kf(c.e, c.pair, 0);
  c.k.curKf = 1;
}
// Before the first keyframe: the new one starts at F and lasts up to the
// old first one, which keeps its position.
void kfcEditInsBeforeTop(const KfIns& c) {
  set_new_dur(c.pair, static_cast<int32_t>(c.e->delay) - c.f);
  c.e->delay = static_cast<uint32_t>(c.f);
  link_kf(c.e, c.pair, 0);
  c.k.curKf = 1;
}
// Between keyframes k and k + 1: k ends at F, the new one at k + 1.
void kfcEditInsBetweenKf(const KfIns& c) {
  const int kf = c.k.curKf;
  const int p = kfcKfSomGet(c.ch, 0, kf), d = dur(c.e, kf);
  set_dur(c.e, kf, c.f - p);
  set_new_dur(c.pair, p + d - c.f);
  link_kf(c.e, c.pair, kf);
  c.k.curKf = static_cast<int16_t>(kf + 1);
}
// After the last keyframe: it now lasts up to F; the new one keeps the
// default duration.
void kfcEditInsAfterEnd(const KfIns& c) {
  const int kf = c.k.curKf;
  set_dur(c.e, kf, c.f - kfcKfSomGet(c.ch, 0, kf));
  link_kf(c.e, c.pair, c.e->count);
  c.k.curKf = static_cast<int16_t>(kf + 1);
}
// An append on keyframe k makes the new keyframe the current one.
void on_kf_after(KF_INFO& k) {
  k.curKf = static_cast<int16_t>(k.curKf + 1);
  if ((k.kfMarker & 0x7F) < 99) ++k.kfMarker;
}
// On keyframe k, variable durations: the new keyframe (default duration)
// follows k (append, the position moving onto it) or takes k's place;
// every later keyframe moves later by its duration.
void kfcEditInsOnKfver(const KfIns& c) {
  if (c.after) {
    c.k.curPos[0] = c.k.curPos[1] = c.k.curPos[0] + dur(c.e, c.k.curKf);
    on_kf_after(c.k);
  }
  link_kf(c.e, c.pair, c.k.curKf - 1);
}
// On keyframe k, constant durations: the new keyframe shares k's place;
// appended it takes k's duration and k gets 0, inserted it gets 0.
void kfcEditInsOnKfconst(const KfIns& c) {
  if (c.after) {
    set_new_dur(c.pair, dur(c.e, c.k.curKf));
    set_dur(c.e, c.k.curKf, 0);
    on_kf_after(c.k);
  } else {
    set_new_dur(c.pair, 0);
  }
  link_kf(c.e, c.pair, c.k.curKf - 1);
}
void ins_on_kf(const KfIns& c) {
  if (c.k.durMode == 1)
    kfcEditInsOnKfconst(c);
  else
    kfcEditInsOnKfver(c);
}
// The placement by the position status `editPos` (0 no keyframe, 1
// before the first, 2 on a keyframe, 3 between, 4 after the last).
void (*const kInsPlace[])(const KfIns&) = {kfcEditInsFirstKf, kfcEditInsBeforeTop, ins_on_kf, kfcEditInsBetweenKf,
                                           kfcEditInsAfterEnd};

// Adds the new keyframe of `pair` at the whole-frame position f by the
// position status; false (nothing linked) for a status it cannot add at.
bool add_kf(KF_INFO& k, KF_EFCB* e, int ch, const KF_ADD_DTB* pair, int f, bool after) {
  const int at = k.editPos;
  if (at < 0 || at > 4) return false;
  kInsPlace[at](KfIns{ch, k, e, pair, f, after});
  ++e->count;
  k.editPos = 2;
  return true;
}

// New DTBs for an added keyframe: taken and filled, or false (none kept).
// One hold of the store's lock: a macro channel's check takes the work
// event that the input then copies.
bool take_pair(int ch, KF_ADD_DTB* pair, uint64_t mask) {
  KfStoreLock lock(KfStore_Mutex());
  return kfcEditCheckNewDtbList(ch) && kfcEditNewDtbList(ch, pair, mask) == 0;
}
// Adds the keyframe of a taken pair; gives the pair back when it cannot.
bool add_taken(KF_INFO& k, KF_EFCB* e, int ch, KF_ADD_DTB* pair, bool after) {
  if (e->track[0].off == 0 && pair[0].node >= 0 && add_kf(k, e, ch, pair, kfcGetFrmType(k.curPos[0]), after)) return true;
  free_pair(ch, pair);
  return false;
}
}  // namespace

void kfcEditLoopOnKfBefore(int ch, int track) {
  if (ch < 0 || ch >= kfstore::kChannels) return;
  nLoopOnKfIndexTo[ch] = nLoopOnKfIndexFrom[ch] = -1;
  const KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!e || track < 0 || track > 1 || !(e->loopFlags & 1)) return;
  if (e->loopStart < 1 || e->loopStart >= e->loopEnd || e->loopEnd > e->count) return;
  nLoopOnKfIndexTo[ch] = kf_node(e, track, e->loopStart);
  nLoopOnKfIndexFrom[ch] = kf_node(e, track, e->loopEnd);
}

void kfcEditLoopOnKfAfter(int ch, int track) {
  if (ch < 0 || ch >= kfstore::kChannels) return;
  const int start_node = nLoopOnKfIndexTo[ch], end_node = nLoopOnKfIndexFrom[ch];
  nLoopOnKfIndexTo[ch] = nLoopOnKfIndexFrom[ch] = -1;
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  // Nothing noted: a loop that is off or out of the register stays as it is.
  if (!e || track < 0 || track > 1 || end_node < 0) return;
  int start = 0, end = 0, k = 0;
  for (int n = e->track[track].head; node(n) && k < kfstore::kMaxKf && end == 0; n = node(n)->next) {
    ++k;
    if (n == start_node) start = k;
    if (n == end_node) end = k;
  }
  e->loopStart = static_cast<uint8_t>(start);
  e->loopEnd = static_cast<uint8_t>(end);
  if (start == 0 || end == 0) e->loopFlags = static_cast<uint8_t>(e->loopFlags & ~1);
}

void kfcEditInsert(int ch, int) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!e) return;
  KF_INFO& k = Kfinfo[ch];
  kfcRegCopyForce(ch, 0, ch, kEditUndoReg);
  if (kfDebugSwitch & 1)
    flog2("kfg", "%s:ch=%d, pos=%s\n\tdur:%d, cmd:%d\n", "kfcEditInsert", ch, pos_name(k.editPos.load()), k.durMode, k.editCmd.load());
  KF_ADD_DTB pair[2];
  const uint64_t mask = k.editTrack;
  if (!take_pair(ch, pair, mask)) return;
  if (!(mask & 1)) {
    free_pair(ch, pair);
    return;
  }
  kfcEditLoopOnKfBefore(ch, 0);
  if (add_taken(k, e, ch, pair, k.editCmd == 1)) kfcInsertOn(ch);
  kfcEditLoopOnKfAfter(ch, 0);
}

void kfcEditModify(int ch, int) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!e) return;
  KF_INFO& k = Kfinfo[ch];
  kfcRegCopyForce(ch, 0, ch, kEditUndoReg);
  kflModallModeSet(ch, k.attrValue != 0 ? 1 : 0);
  // The edit area's keyframes; without an area (or with an empty range)
  // only the current keyframe is looked at.
  int from = 1, to = 0;
  if (edit_area[ch]) {
    from = kfcKfNumGet4(ch, 0, k.durMode, k.areaStartSub, k.areaStart);
    to = std::min<int>(e->count, kfcKfNumGet4(ch, 0, 0, k.areaEndSub, k.areaEnd));
  }
  const bool ranged = from >= 1 && from <= to;
  const uint64_t mask = k.editTrack;
  const int pos = k.editPos;
  const bool constant = k.durMode == 1;
  // Constant durations add a keyframe off a keyframe instead of modifying.
  const bool adds = constant && (pos == 1 || pos == 3 || pos == 4 || (pos == 0 && ranged));
  KF_ADD_DTB pair[2];
  if ((mask & 1) && (!adds || take_pair(ch, pair, mask))) {
    kfcEditLoopOnKfBefore(ch, 0);
    const int cur = k.curKf;
    if (ranged) kflModallDo(ch, false, from, to);
    if (adds) {
      add_taken(k, e, ch, pair, false);
    } else if (ranged ? constant && pos == 2 && (cur < from || cur > to)
                      : pos == 2 || (!constant && (pos == 3 || pos == 4))) {
      kflModallDo(ch, false, cur, cur);
    }
    kfcEditLoopOnKfAfter(ch, 0);
  }
  kflModallAllParamInit(ch);
}

void kfcEditAutoInsert(int ch, int table) {
  if (ch < 0 || ch >= kfstore::kChannels || table < 0 || table >= kKfCtrlTables) return;
  const uint64_t mask = kfCtrlTbl[table].edit.track[ch];
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (mask == 0 || !e) return;
  // The same limits as any insertion: the keyframe count, a DTB left and
  // the channel kind's own (a macro channel's cells).
  KF_ADD_DTB pair[2];
  if (!take_pair(ch, pair, mask)) return;
  KF_INFO& k = Kfinfo[ch];
  if ((mask & 1) && e->track[0].off == 0 && pair[0].node >= 0) {
    k.editValue = 0;
    e->delay = 0;
    e->effDur = 0;
    link_kf(e, pair, 0);
    e->count = 1;
    k.curKf = 1;
    k.lastKfPos = 0;
    k.editPos = 2;
  } else {
    free_pair(ch, pair);
  }
  kfcInsertOn(ch);
  k.workModified = 1;
  kfcEditTriggerSet(ch);
  edit_area[ch] = 0;
}
