// Edit operations on the timing of the working register: effect duration,
// delay, keyframe and range durations, pause points, the pause flag of a
// keyframe and the region commands.
#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_edit.h"
#include "keyframe/kf_editlist.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

namespace {
constexpr int kEditUndoReg = 251;

KF_EFCB* work(int ch) { return kfStore_Efcb(ch, 0); }
bool track0(int ch) { return (Kfinfo[ch].editTrack & 1) != 0; }
int32_t clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }
int max_kfdur() { return kflSetupFramePerSecGet() * 60 - 1; }
int max_effdur() { return kflSetupFramePerSecGet() * 3600 - 1; }
// Duration sub-DTB of keyframe k (1-based) of the working register; nullptr past the end.
KF_SUBDTB_DUR* dur_of(KF_EFCB* e, int k) {
  const KF_DTBLST* node = kfStore_Node(kfStore_KfNode(e, 0, k - 1));
  return node ? kfStore_SubDur(node->dtb) : nullptr;
}
void undo_copy(int ch) { kfcRegCopyForce(ch, 0, ch, kEditUndoReg); }
bool on_keyframes(const KF_INFO& k) { return k.editPos >= 2 && k.editPos <= 4 && k.curKf >= 1; }

// The new durations of a range duration change: the area's keyframes, its
// end keyframe included, else the current keyframe.  False when the sum
// of all durations would pass the limit (nothing written).
bool range_durations(int ch, KF_EFCB* e, bool trim, int32_t value) {
  const KF_INFO& k = Kfinfo[ch];
  int from = k.curKf, to = k.curKf;
  if (edit_area[ch]) {
    from = kfcKfNumGet4(ch, 0, k.durMode, k.areaStartSub, k.areaStart);
    to = std::min<int>(kfcKfNumGet4(ch, 0, 0, k.areaEndSub, k.areaEnd), e->count);
    if (to < from) return true;
  }
  int16_t naKfDur[kfstore::kMaxKf] = {};  // every keyframe's duration after the change
  int64_t sum = 0;
  for (int i = 1; i <= e->count && i <= kfstore::kMaxKf; ++i) {
    const KF_SUBDTB_DUR* d = dur_of(e, i);
    int64_t v = d ? d->dur : 0;
    if (i >= from && i <= to) v = trim ? clamp(v + value, 0, max_kfdur()) : value;
    naKfDur[i - 1] = static_cast<int16_t>(v);
    sum += v;
  }
  if (sum > max_effdur()) return false;
  for (int i = from; i <= to; ++i)
    if (KF_SUBDTB_DUR* d = dur_of(e, i)) d->dur = naKfDur[i - 1];
  return true;
}
}  // namespace

void kfcEditEffDur(int ch, int) {
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  const int n = e->count;
  if (n < 2 || !track0(ch)) return;
  const KF_INFO& k = Kfinfo[ch];
  const int64_t old = e->effDur;
  const int64_t o = clamp(old, 1, max_effdur());
  const int64_t nn = clamp(k.editCmd == 10 ? k.editValue : old + k.editValue, 1, max_effdur());
  // T x N reaches about 1.2e10: the sums are 64-bit and the ratio is taken in double.
  int64_t t = 0, a = 0;
  for (int i = 1; i < n; ++i) {
    KF_SUBDTB_DUR* d = dur_of(e, i);
    if (!d) break;
    if (d->dur == 0) continue;
    t += d->dur;
    const int64_t v = static_cast<int64_t>(static_cast<double>(t) * static_cast<double>(nn) / static_cast<double>(o) -
                                           static_cast<double>(a) + 0.5);
    d->dur = static_cast<int16_t>(clamp(v, 1, max_kfdur()));
    a += d->dur;
  }
  if (KF_SUBDTB_DUR* last = dur_of(e, n)) last->dur = static_cast<int16_t>(kflSetupKfDurGet(ch));
}

void kfcEditDelay(int ch, int) {
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  KF_INFO& k = Kfinfo[ch];
  const int lim = max_kfdur();
  if (track0(ch)) {
    const int64_t v = k.editCmd == 12 ? k.editValue : static_cast<int64_t>(static_cast<int32_t>(e->delay)) + k.editValue;
    e->delay = static_cast<uint32_t>(clamp(v, -lim, lim));
  }
  if (e->count < 1) k.curPos[0] = k.curPos[1] = static_cast<int32_t>(e->delay);
}

void kfcEditKfdur(int ch, int) {
  KF_INFO& k = Kfinfo[ch];
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  if (k.durMode == 1) {
    flog2("kfg", "%s:Error 1\n", "kfcEditKfdur");
    return;
  }
  if (on_keyframes(k) && track0(ch))
    if (KF_SUBDTB_DUR* d = dur_of(e, k.curKf)) {
      const int64_t v = k.editCmd == 16 ? k.editValue : static_cast<int64_t>(d->dur) + k.editValue;
      d->dur = static_cast<int16_t>(clamp(v, 0, max_kfdur()));
      kflModallDurSet(ch, k.editCmd == 17, d->dur);
    }
  kfcDelayOn(ch);
}

void kfcEditMultiKfdur(int ch, int) {
  KF_INFO& k = Kfinfo[ch];
  if (k.durMode == 1) {
    flog2("kfg", "%s:Const. Dur.\n", "kfcEditMultiKfdur");
    return;
  }
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  const bool trim = k.editCmd == 19;
  if (trim && k.editValue == 0) return;
  const int32_t value = trim ? k.editValue : clamp(k.editValue, 0, max_kfdur());
  // Nothing is written off the keyframes, without track 0 or for a
  // reversed area; only the sum limit leaves the delay flag as it is.
  if (on_keyframes(k) && track0(ch) && !range_durations(ch, e, trim, value)) return;
  kfcDelayOn(ch);
}

void kfcEditCheckPauseData(KF_EFCB* e) {
  if (!e) return;
  uint32_t kept[7];
  int n = 0;
  for (uint32_t p : e->pause) {
    const int32_t v = static_cast<int32_t>(p);
    if (v > 0 && std::find(kept, kept + n, p) == kept + n) kept[n++] = p;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // GCC 12 sees the sort's 16-element step on 7 entries it never takes
  std::sort(kept, kept + n);
#pragma GCC diagnostic pop
  for (int i = 0; i < 7; ++i) e->pause[i] = i < n ? kept[i] : 0;
  e->pauseN = static_cast<uint16_t>(n);
}

void kfcEditPauseTcInsert(int ch, int) {
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  kfcEditCheckPauseData(e);
  if (e->pauseN < 7) e->pause[e->pauseN] = static_cast<uint32_t>(kfcGetFrmType(Kfinfo[ch].curPos[0]));
  kfcEditCheckPauseData(e);
  kfcDelayOn(ch);
}

void kfcEditPauseTcDelete(int ch, int) {
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  const uint32_t at = static_cast<uint32_t>(kfcGetFrmType(Kfinfo[ch].curPos[0]));
  for (uint32_t& p : e->pause)
    if (p == at) p = 0;
  kfcEditCheckPauseData(e);
  kfcDelayOn(ch);
}

void kfcEditPauseOnKf(int ch, int) {
  KF_EFCB* e = work(ch);
  if (!e) return;
  undo_copy(ch);
  const KF_INFO& k = Kfinfo[ch];
  if (kfDebugSwitch & 1)
    flog2("kfg", "%s:%s: dur=%d\n", "kfcEditPauseOnKf", kfedit::pos_name(k.editPos.load()), kfcKfDurGet(ch, 0, k.curKf));
  if (track0(ch) && k.curPos[0] >= static_cast<int32_t>(e->delay) && e->count >= 1 && on_keyframes(k))
    if (KF_SUBDTB_DUR* d = dur_of(e, k.curKf)) d->pause = static_cast<uint8_t>(k.attrValue);
  kfcDelayOn(ch);
}

void kfcEditAppendRegion(int ch, int) {
  const KF_EFCB* e = work(ch);
  if (e && e->count >= 1) kfcDelayOn(ch);
}
void kfcEditDeleteRegion(int ch, int) { kfcDelayOn(ch); }
