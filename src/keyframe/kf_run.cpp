#include "keyframe/kf_run.h"

#include "common/flog.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

using namespace kfstore;

uint8_t goto_mode[16], runcont[16], fader_flag[16], frame_mode[16], field_count[16], run_doing[16];
uint8_t nKfLoopJumpCount[16];
int32_t nStopByForceTime2[16], nEffLoopFrom[16], nEffLoopTo[16], nEffLoopStart[16];
int32_t nFirstKFTime2[16], nLastKFTime2[16], fKfLoopStp[16], fKfLoopEdp[16], fKfLoopMdp[16];
int32_t nPauseTimeK[99], nPauseTimeE[99];

namespace {
bool ch_ok(int ch) { return ch >= 0 && ch < kChannels; }

// Walks a descriptor's keyframes 1..min(count, 99): f(k, position, duration entry).
template <typename F>
void each_kf(const KF_EFCB* e, F f) {
  int32_t pos = static_cast<int32_t>(e->delay);
  const int n = e->count < kMaxKf ? e->count : kMaxKf;
  for (int k = 1; k <= n; ++k) {
    const int node = kfStore_KfNode(e, 0, k - 1);
    const KF_SUBDTB_DUR* d = node >= 0 ? kfStore_SubDur(kfStore_Node(node)->dtb) : nullptr;
    if (!d) break;
    f(k, pos, *d);
    pos += d->dur;
  }
}
int32_t kf_pos(const KF_EFCB* e, int want, int32_t* dur) {
  int32_t at = -1;
  each_kf(e, [&](int k, int32_t pos, const KF_SUBDTB_DUR& d) {
    if (k == want) {
      at = pos;
      if (dur) *dur = d.dur;
    }
  });
  return at;
}
int32_t last_pos(const KF_EFCB* e) {
  int32_t last = 0;
  each_kf(e, [&](int, int32_t pos, const KF_SUBDTB_DUR&) { last = pos; });
  return last;
}
void add(int32_t* list, int32_t v) {
  for (int i = 0; i < 99; ++i)
    if (list[i] == -1) {
      list[i] = v;
      return;
    }
}
// Bounds around a position from one list: forward [largest <= v, smallest > v],
// reverse [largest < u, smallest >= u]; pause points below the delay do not count.
void bounds(const int32_t* list, int32_t delay, bool forward, double at, int32_t last, int32_t* from, int32_t* to) {
  *from = 0;
  *to = last;
  bool have_from = false, have_to = false;
  for (int i = 0; i < 99 && list[i] != -1; ++i) {
    const int32_t p = list[i];
    if (p < delay) continue;
    const bool below = forward ? p <= at : p < at;
    if (below) {
      if (!have_from || p > *from) *from = p, have_from = true;
    } else if (!have_to || p < *to) {
      *to = p;
      have_to = true;
    }
  }
}
}  // namespace

int32_t kfRunLastKfPos(int ch, int reg) {
  const KF_EFCB* e = kfStore_Efcb(ch, reg);
  return e ? last_pos(e) : 0;
}

void kfcRunInit(int ch) {
  if (!ch_ok(ch)) return;
  goto_mode[ch] = runcont[ch] = fader_flag[ch] = field_count[ch] = run_doing[ch] = 0;
  frame_mode[ch] = kflSetupScanModeGet() == 1 ? 1 : 0;
  nKfLoopJumpCount[ch] = 0;
  nStopByForceTime2[ch] = -1;
  nEffLoopFrom[ch] = nEffLoopTo[ch] = nEffLoopStart[ch] = 0;
  nFirstKFTime2[ch] = nLastKFTime2[ch] = 0;
  fKfLoopStp[ch] = 432000;
  fKfLoopEdp[ch] = fKfLoopMdp[ch] = -1;
}

int kfcRunStandby(int ch, int mode, int endless, int row, float from, float to, float step) {
  if (!ch_ok(ch)) return 0;
  KF_INFO& k = Kfinfo[ch];
  k.runState.store(1, std::memory_order_release);
  if (k.editCmd != 0 && k.cmdStage.load(std::memory_order_acquire) != 0) {
    flog2("kfg", "%s:Error 1\n", "kfcRunStandby");
    k.runState.store(0, std::memory_order_release);
    return 0;
  }
  if (row < 0 || row >= kKfCtrlTables) {
    flog2("kfg", "%s:Error 2\n", "kfcRunStandby");
    k.runState.store(0, std::memory_order_release);
    return 0;
  }
  k.inbetweenRefresh = mode != 2 ? 1 : 0;
  k.runTracks = static_cast<uint16_t>(kfCtrlTbl[row].run.track[ch] & 0xFFFF);
  k.ctrlTbl = static_cast<uint8_t>(row);
  k.curPos[0] = k.curPos[1] = from;
  k.runFrom = from;
  k.runTo = to;
  k.runMode = static_cast<uint8_t>(mode);
  k.hasMoved = 1;
  k.runStep = step;
  runcont[ch] = endless ? 1 : 0;
  field_count[ch] = 0;
  kfcCrntStatGet(ch);
  return 1;
}

void kfRunStop(int ch) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  k.ctrlTbl = 255;
  k.runMode = 0;
  k.runStep = 0;
  k.dissolveOn = 0;
  if (kfcDelayGet(ch))
    kfcDelayOff(ch);
  else
    kflModallAllParamInit(ch);
  kfcInbetweenFlagClear(ch);
  k.runState.store(0, std::memory_order_release);
  run_doing[ch] = 0;
}

void kfcRunAreaSet(int ch, float* out_from, float* out_to) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  const KF_EFCB* e = k.curEfcb ? k.curEfcb : kfStore_Efcb(ch, 0);
  if (!e) return;
  for (int i = 0; i < 99; ++i) nPauseTimeK[i] = nPauseTimeE[i] = -1;
  const int n = e->count;
  const bool loop = (e->loopFlags & 1) != 0;
  const int loop_end = e->loopEnd > n - 1 ? n - 1 : e->loopEnd;
  const int loop_start = e->loopStart < 2 ? 2 : e->loopStart;
  if (n > 1) {
    each_kf(e, [&](int kf, int32_t pos, const KF_SUBDTB_DUR& d) {
      if (pos < 0 || !(k.stopNextKf || d.pause)) return;
      add(nPauseTimeK, pos);
      if (!loop || kf > loop_end || kf < loop_start) add(nPauseTimeE, pos);
    });
  }
  const int fps = kflSetupFramePerSecGet();
  fKfLoopStp[ch] = fps * 7200;
  fKfLoopEdp[ch] = fKfLoopMdp[ch] = -1;
  if (loop && e->loopStart >= 1 && e->loopStart <= 99 && e->loopEnd >= 1 && e->loopEnd <= 99) {
    if (e->loopStart > n || e->loopEnd > n) {
      fKfLoopEdp[ch] = fps * 7200;
    } else {
      fKfLoopStp[ch] = kf_pos(e, e->loopStart, nullptr);
      int32_t dur = 0;
      const int32_t end = kf_pos(e, e->loopEnd, &dur);
      if (e->loopFlags & 0x80) {
        fKfLoopMdp[ch] = end;
        fKfLoopEdp[ch] = end + dur;
      } else {
        fKfLoopEdp[ch] = end;
      }
    }
  }
  const int32_t last = n >= 1 ? last_pos(e) : 0;
  nFirstKFTime2[ch] = static_cast<int32_t>(2 * e->delay);
  nLastKFTime2[ch] = 2 * last;
  const double p = k.curPos[0];
  const bool forward = k.runDirection == 1;
  const double at = forward ? (p >= 0 && p < last ? p : 0) : (p > 0 && p <= last ? p : last);
  int32_t from, to;
  const int32_t delay = static_cast<int32_t>(e->delay);
  bounds(nPauseTimeK, delay, forward, at, last, &from, &to);
  bounds(nPauseTimeE, delay, forward, at, last, &nEffLoopFrom[ch], &nEffLoopTo[ch]);
  if (out_from) *out_from = static_cast<float>(from);
  if (out_to) *out_to = static_cast<float>(to);
}

void kfcRunLoopCurrentSet(int ch) {
  if (!ch_ok(ch)) return;
  const KF_EFCB* e = Kfinfo[ch].curEfcb ? Kfinfo[ch].curEfcb : kfStore_Efcb(ch, 0);
  Kfinfo[ch].loopCount = e && e->loopCount != 0 ? e->loopCount : 126;
  nKfLoopJumpCount[ch] = 0;
  kflStatChangeBitsSet(ch, 3, 0x20);
}

void kfcRunRecallModeSet(int ch, int mode) {
  if (!ch_ok(ch)) return;
  if (mode == 1) {
    fader_flag[ch] = 0;
    goto_mode[ch] = 0;
  } else if (mode == 6) {
    fader_flag[ch] = 0;
    goto_mode[ch] = 1;
    kfcGotoTcOn(ch);
  }
}
int kfcRunGotoModeGet(int ch) { return ch_ok(ch) ? goto_mode[ch] : 0; }
