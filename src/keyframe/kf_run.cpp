/*
 * Moves each channel's position along its keyframes, one step per call of kfcRunMain. A start
 * function picks start, target and step and hands them to kfcRunStandby, which marks the channel
 * as running; kfcRunMain then works at the current position, advances it, handles loops, pauses
 * and the end, and calls kfRunStop when no track is left. kfcRunAreaSet must run first, because it
 * derives the loop span and pause bounds that the step compares with. State lives in Kfinfo and in
 * the per-channel arrays below.
 */
#include "keyframe/kf_run.h"

#include <atomic>

#include "common/flog.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_recall.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

using namespace kfstore;

uint8_t goto_mode[16], runcont[16], fader_flag[16], frame_mode[16], field_count[16], run_doing[16];
uint8_t nKfLoopJumpCount[16];
// Names ending in Time2 hold twice the position, so half-frame steps compare as whole numbers; -1
// in nStopByForceTime2 means no forced stop. The loop points are in plain frames and are doubled
// when compared.
int32_t nStopByForceTime2[16], nEffLoopFrom[16], nEffLoopTo[16], nEffLoopStart[16];
int32_t nFirstKFTime2[16], nLastKFTime2[16], fKfLoopStp[16], fKfLoopEdp[16], fKfLoopMdp[16];
// Shared by all channels and refilled by each kfcRunAreaSet, so they describe the channel worked
// out last. The first -1 ends a list.
int32_t nPauseTimeK[99], nPauseTimeE[99];

namespace {
bool ch_ok(int ch) { return ch >= 0 && ch < kChannels; }

// Walks a descriptor's keyframes 1..min(count, 99): f(k, position, duration entry).
template <typename F>
void each_kf(const KF_EFCB* e, F f) {
  // Positions start at the delay and grow by each duration: delay 10 with durations 5 and 7 puts
  // the keyframes at 10 and 15. The walk ends at the first missing node or duration entry.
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
// Keyframe `want`'s position and duration sub-DTB; -1 when the walk of
// keyframes 1..min(count, 99) does not reach it.
int32_t kf_pos(const KF_EFCB* e, int want, const KF_SUBDTB_DUR** sub) {
  const int n = e->count < kMaxKf ? e->count : kMaxKf;
  const KF_SUBDTB_DUR* d = nullptr;
  const int32_t pos = want >= 1 && want <= n ? kfEfcbKfSom(e, 0, want, &d) : -1;
  if (sub) *sub = d;
  return d ? pos : -1;
}
int32_t last_pos(const KF_EFCB* e) {
  const int n = e->count < kMaxKf ? e->count : kMaxKf;
  return n >= 1 ? kfEfcbKfSom(e, 0, n, nullptr) : 0;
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
  // With pauses at 10, 50 and 90 and a position of 50, forward gives 50 to 90 and reverse gives 10
  // to 50. A side without a pause keeps its default, 0 or the last keyframe.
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
  // A start above the end leaves the span empty, so kfcRunMain finds no keyframe loop until
  // kfcRunAreaSet fills in real points.
  fKfLoopStp[ch] = 432000;
  fKfLoopEdp[ch] = fKfLoopMdp[ch] = -1;
}

int kfcRunStandby(int ch, int mode, int endless, int row, float from, float to, float step) {
  if (!ch_ok(ch)) return 0;
  KF_INFO& k = Kfinfo[ch];
  // The state goes up before the checks, and each refusal puts it back to 0, so a refused start
  // leaves the channel not running.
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
  // An endless run is stepped by kfcRunMain without any test against runTo.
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
  // Stored with release order after the run fields are cleared, so a thread that reads 0 with
  // acquire order sees them cleared too. The position is not touched and stays where the run
  // ended.
  k.runState.store(0, std::memory_order_release);
  run_doing[ch] = 0;
}

// Works out where a run from the current position may go. It lists the pause points, sets the
// keyframe loop points, and returns the bounds nearest the position; the bounds for the effect
// loop go to nEffLoopFrom and nEffLoopTo. Either output may be null.
void kfcRunAreaSet(int ch, float* out_from, float* out_to) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  const KF_EFCB* e = k.curEfcb ? k.curEfcb : kfStore_Efcb(ch, 0);
  if (!e) return;
  for (int i = 0; i < 99; ++i) nPauseTimeK[i] = nPauseTimeE[i] = -1;
  const int n = e->count;
  const bool loop = (e->loopFlags & 1) != 0;
  // Pauses inside the keyframe loop are left out of the effect list. For a loop from 1 to 4 in six
  // keyframes, pauses at 2, 3 and 4 are dropped while those at 1, 5 and 6 stay.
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
      const KF_SUBDTB_DUR* d = nullptr;
      const int32_t end = kf_pos(e, e->loopEnd, &d);
      const int32_t dur = d ? d->dur : 0;
      // With this flag the last loop keyframe's duration belongs to the loop: an end at 100 with
      // duration 20 jumps at 120 instead of 100.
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
  // A position outside the range starts over from the far side. Forward from the last keyframe
  // counts as 0, and reverse from 0 counts as the last keyframe.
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
  // A count of 0, or no descriptor, becomes 126. kfcRunMain counts down only values up to 99, so
  // 126 repeats without end.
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
    // Mode 6 also switches on the flag that makes kfcRunMain hold its first step for a first
    // field; modes other than 1 and 6 change nothing.
    fader_flag[ch] = 0;
    goto_mode[ch] = 1;
    kfcGotoTcOn(ch);
  }
}
int kfcRunGotoModeGet(int ch) { return ch_ok(ch) ? goto_mode[ch] : 0; }

// ---- motions and the per-field step --------------------------------------------------------------
namespace {
std::atomic<uint32_t> g_fields{0};

const KF_EFCB* cur_efcb(int ch) { return Kfinfo[ch].curEfcb ? Kfinfo[ch].curEfcb : kfStore_Efcb(ch, 0); }
void set_pos(KF_INFO& k, double p) { k.curPos[0] = k.curPos[1] = p; }
int32_t twice(double v) { return static_cast<int32_t>(v * 2); }
void loop_changed(int ch) { kflStatChangeBitsSet(ch, 3, 0x20); }
// Back to the previous position with track 0 done.
void back_and_end(int ch, double prev) {
  KF_INFO& k = Kfinfo[ch];
  set_pos(k, prev);
  nStopByForceTime2[ch] = -1;
  // Clearing bit 0 ends track 0; if no other track is left, kfcRunMain stops the channel in the
  // same call. The area is then worked out again from the restored position.
  k.runTracks = static_cast<uint16_t>(k.runTracks & ~1u);
  kfcRunAreaSet(ch, nullptr, nullptr);
}
}  // namespace

void kfRunFieldTick() { g_fields.fetch_add(1, std::memory_order_relaxed); }
// Only the parity of the field counter matters: an even count is a first field, which includes the
// time before the first tick.
bool kfRunFirstField() { return (g_fields.load(std::memory_order_relaxed) & 1) == 0; }

// One step of a channel. It returns 0 only when a start that must fall on a first field has to
// wait, and 1 otherwise, also for a bad channel or row.
int kfcRunMain(int ch, int row) {
  if (!ch_ok(ch) || row < 0 || row >= kKfCtrlTables) return 1;
  KF_INFO& k = Kfinfo[ch];
  k.writing.store(0);
  const bool first = kfRunFirstField();
  if (k.dissolveOn) {
    // The position stands still during a dissolve. Counting begins on a first field and then goes
    // up on each call; a length of 3 takes three calls, and the fourth goes on to the run.
    if (k.dissolveCount == 0 && !first) return 1;
    if (k.dissolveCount < k.dissolveLength) {
      ++k.dissolveCount;
      return 1;
    }
    k.dissolveOn = 0;
  }
  kfDriverOnplayOn();
  if ((k.runMode == 1 || kfcGotoTcGet(ch)) && field_count[ch] == 0) {
    field_count[ch] = 1;
    if (!first) return 0;
  }
  field_count[ch] = 1;
  kfcGotoTcOff(ch);
  kfcInsertOff(ch);
  const KF_EFCB* e = cur_efcb(ch);
  // The in-between work uses the position before this step, so the start position is handled too.
  // In frame mode it is done on first fields only, while the position still advances on every
  // call.
  if (e && e->count > 0 && (!frame_mode[ch] || first)) kfcInbetweenRun(ch, row);
  if (runcont[ch]) {
    set_pos(k, k.curPos[0] + k.runStep);
    if (nKfLoopJumpCount[ch]) --nKfLoopJumpCount[ch];
  } else if (k.runTracks & 1) {
    if (nKfLoopJumpCount[ch]) --nKfLoopJumpCount[ch];
    const double prev = k.curPos[0];
    const double h = prev + k.runStep;
    set_pos(k, h);
    const int32_t h2 = twice(h), to2 = twice(k.runTo);
    const bool loop_on = e && (e->loopFlags & 1);
    const bool in_span = h2 >= 2 * fKfLoopStp[ch] && h2 <= 2 * fKfLoopEdp[ch];
    bool jumped = false;
    // A jump needs an exact hit on the loop end, or on its start in reverse. Forward to 100 with a
    // step of 0.5, 99.5 becomes 100 and the position goes back to the loop start.
    if (k.runToEnd && k.loopCount && loop_on && in_span) {
      if (k.runStep > 0 && h2 == 2 * fKfLoopEdp[ch]) {
        set_pos(k, fKfLoopStp[ch]);
        jumped = true;
      } else if (k.runStep < 0 && h2 == 2 * fKfLoopStp[ch]) {
        set_pos(k, fKfLoopEdp[ch]);
        jumped = true;
      }
      if (jumped) {
        nKfLoopJumpCount[ch] = 2;
        if (k.loopCount <= 99) --k.loopCount;
        loop_changed(ch);
      }
    }
    if (!jumped) {
      if (h2 != to2) {
        // The product is negative once the target has been passed. From 99 with step 1.5 and
        // target 100 the new position is 100.5, so the run goes back to 99 and ends. An exact hit
        // stays, and the next step passes the target and returns to it.
        if ((k.runTo - h) * k.runStep < 0) back_and_end(ch, prev);
      } else if ((k.runMode == 1 || k.runMode == 2) && (k.effAttr & 1) && !k.stopNextKf) {
        const bool end = k.runStep > 0 ? h2 >= nLastKFTime2[ch] : nFirstKFTime2[ch] >= h2;
        // An effect loop starts over at its target, unless the position is still inside a keyframe
        // loop that has turns left to make and is not yet at the last keyframe in this direction.
        if (!(k.runToEnd && loop_on && in_span && !end)) {
          set_pos(k, nEffLoopStart[ch]);
          kfcRunLoopCurrentSet(ch);
          nStopByForceTime2[ch] = -1;
          loop_changed(ch);
        }
      }
      // Compared with the position before the step, so the keyframe itself is still worked on
      // before the run returns to it and ends.
      if ((k.runTracks & 1) && nStopByForceTime2[ch] == twice(prev)) back_and_end(ch, prev);
    }
  }
  if (k.runTracks == 0) {
    kfRunStop(ch);
    if (k.autoReverse) {
      const double p = k.curPos[0];
      const bool none = !e || e->count < 1;
      const bool loop = (k.effAttr & 1) != 0;
      bool turn = false;
      if (k.runDirection == 1)
        turn = none || (!loop && p >= (e ? last_pos(e) : 0));
      else
        turn = none || (!loop && (p <= 0 || p <= (e ? e->delay : 0)));
      // The direction changes between 1 and 255, and the bounds must follow because they depend on
      // it. With an effect loop on, only a channel without keyframes turns.
      if (turn) {
        k.runDirection = k.runDirection == 1 ? 255 : 1;
        kfcRunAreaSet(ch, nullptr, nullptr);
      }
    }
  }
  kflStatChangeBitsSet(ch, 1, 0x08);
  kflStatChangeBitsSet(ch, 2, 0x06);
  return 1;
}

void kfcRunSub(int ch) {
  if (!ch_ok(ch)) return;
  Kfinfo[ch].writing.store(0);
  // The exchange takes the flag and clears it in one step, so one request leads to one call.
  if (flag_path_out[ch].exchange(0)) kflInbetweenPathOut();
}

int kfcRunStart(int ch, int row) {
  if (!ch_ok(ch) || row < 0 || row >= kKfCtrlTables) return 0;
  KF_INFO& k = Kfinfo[ch];
  const float from = kfCtrlTbl[row].runAreaFrom[ch], to = kfCtrlTbl[row].runAreaTo[ch];
  const double p = k.curPos[0];
  float start, target, step;
  if (k.runDirection == 1) {
    nEffLoopStart[ch] = nEffLoopFrom[ch];
    // For an area of 10 to 50, forward from 30 goes on from 30, but from 50 it starts again at 10;
    // in reverse, 10 starts again at 50. Inside a keyframe loop a position beyond the area's
    // starting side is kept as well.
    start = (p >= from && p < to) || (k.inKfLoop && p < to) ? static_cast<float>(p) : from;
    target = to;
    step = k.runSpeed;
  } else {
    nEffLoopStart[ch] = nEffLoopTo[ch];
    start = p > from ? (p <= to || k.inKfLoop ? static_cast<float>(p) : to) : to;
    target = from;
    step = -k.runSpeed;
  }
  const int ok = kfcRunStandby(ch, 1, 0, row, start, target, step);
  k.kfMarker = 255;
  k.dissolveOn = 0;
  k.runToEnd = 1;
  if (ok) run_doing[ch] = 1;
  return ok;
}

int kfcRunGoToTC(int ch, int row, int relative, const uint8_t* tc) {
  if (!ch_ok(ch) || !tc) return 0;
  KF_INFO& k = Kfinfo[ch];
  const int fps = kflSetupFramePerSecGet();
  double t = 0;
  if (relative) {
    kfTCtoFRM2(tc, &t, 0);
    t += k.curPos[0];
    // At 60 frames per second a relative move stays within 0 to 215999, while an absolute one may
    // reach from -3599 to 219598.
    t = t < 0 ? 0 : t > fps * 3600 - 1 ? fps * 3600 - 1 : t;
  } else {
    kfTCtoFRM2(tc, &t, 1);
    const double lo = -(fps * 60 - 1), hi = (fps * 3600 - 1) + (fps * 60 - 1);
    t = t < lo ? lo : t > hi ? hi : t;
  }
  k.kfMarker = static_cast<uint8_t>(tc[4] | 0x80);
  // Start and target are the same, so the first step of 0.5 passes the target and kfcRunMain
  // returns to it and ends track 0. This gives one pass at the wanted position.
  const int ok = kfcRunStandby(ch, 7, 0, row, static_cast<float>(t), static_cast<float>(t), 0.5f);
  k.motionStatus = 7;
  k.dissolveOn = 0;
  k.runToEnd = 0;
  return ok;
}

int kfcRunVarPlay(int ch, int row, int type, float speed) {
  if (!ch_ok(ch)) return 0;
  KF_INFO& k = Kfinfo[ch];
  const int mode = type == 2 ? 3 : type == 3 ? 4 : 2;
  int ok = 1;
  // Variable play is endless from the current position, so its target is never tested; speed 0 is
  // a stop, not a run without movement.
  if (speed != 0) {
    const float p = static_cast<float>(k.curPos[0]);
    ok = kfcRunStandby(ch, mode, 1, row, p, p, speed);
  } else {
    kfRunStop(ch);
  }
  k.motionStatus = static_cast<uint8_t>(mode);
  k.dissolveOn = 0;
  k.runToEnd = 1;
  return ok;
}

int kfcRunRewindStop(int ch, int row) {
  if (!ch_ok(ch) || row < 0 || row >= kKfCtrlTables) return 0;
  KF_INFO& k = Kfinfo[ch];
  k.kfMarker = 255;
  const bool forward = k.runDirection == 1;
  const float at = forward ? kfCtrlTbl[row].runAreaFrom[ch] : kfCtrlTbl[row].runAreaTo[ch];
  return kfcRunStandby(ch, forward ? 6 : 5, 0, row, at, at, 0.5f);
}

void kfcRunStopByForceOn(int ch) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  // Any earlier forced stop is dropped first. A new one is set only when the current keyframe lies
  // in the loop range and has a pause, or when stopping at the next keyframe is on.
  nStopByForceTime2[ch] = -1;
  const KF_EFCB* e = cur_efcb(ch);
  if (!e || k.curKf < 1) return;
  const KF_SUBDTB_DUR* d = nullptr;
  const int32_t pos = kf_pos(e, k.curKf, &d);
  const bool pause = d && d->pause != 0;
  if ((k.stopNextKf || pause) && k.curKf >= e->loopStart && k.curKf <= e->loopEnd && pos >= 0) {
    k.curKfPos = pos;
    nStopByForceTime2[ch] = 2 * pos;
  }
}

namespace {
void recall_run(int ch, int reg, int row, int sch, int sreg, bool run) {
  KF_INFO& k = Kfinfo[ch];
  if (!run) {
    kfRunStop(ch);
    k.runToEnd = 0;
  }
  k.runDirection = 1;
  k.kfMarker = 255;
  // The descriptor has to be chosen before the loop count is set below, since kfcRunLoopCurrentSet
  // reads it. A recall of the current register keeps the present descriptor unless its recall
  // count is above 1.
  if ((reg != k.curReg || kfcRegRecallCountGet(ch) > 1) && kfStore_Efcb(sch, sreg)) k.curEfcb = kfStore_Efcb(sch, sreg);
  if (run && k.recallMode == 1)
    kfcRegRecallDissolve(ch, sch, sreg);
  else
    k.dissolveOn = 0;
  kfcRunIndependentRunAreaSet(ch, row);
  kfcRunLoopCurrentSet(ch);
  // Bit 15 is cleared after the dissolve has been set up, so it serves one recall; the length
  // stays.
  if (KF_EFCB* w = kfStore_Efcb(ch, 0)) w->dissolve = static_cast<uint16_t>(w->dissolve & 0x7FFF);
}
}  // namespace
void kfcRunRecallStart(int ch, int reg, int row, int sch, int sreg) {
  if (ch_ok(ch) && row >= 0 && row < kKfCtrlTables) recall_run(ch, reg, row, sch, sreg, true);
}
void kfcRunRecallNop(int ch, int reg, int row, int sch, int sreg) {
  if (ch_ok(ch) && row >= 0 && row < kKfCtrlTables) recall_run(ch, reg, row, sch, sreg, false);
}

// ---- queries ------------------------------------------------------------------------------------
bool kfRunGetWorking(int ch) { return ch_ok(ch) && Kfinfo[ch].runState.load() == 1; }
// run_doing goes up in kfcRunStart and down in kfRunStop, so a move to a time code begun from rest
// answers false here although the channel is working.
bool kfRunGetRunMotion(int ch) { return ch_ok(ch) && run_doing[ch] == 1 && Kfinfo[ch].runState.load() == 1; }
bool kfRunGetDirection(int ch) { return ch_ok(ch) && Kfinfo[ch].runDirection == 1; }
int kfRunGetKfMotionStatusGet(int ch) { return ch_ok(ch) ? Kfinfo[ch].motionStatus : 0; }
bool kfRunGetRecallModeGet(int ch) { return ch_ok(ch) && Kfinfo[ch].recallMode == 1; }
bool kfDissolveRunGetWorking(int ch) { return ch_ok(ch) && Kfinfo[ch].dissolveOn != 0; }
int kfRunFrameModeGet(int ch) { return ch_ok(ch) ? frame_mode[ch] : 0; }
void kfRunFrameModeSet(int ch, int v) {
  if (ch_ok(ch)) frame_mode[ch] = v ? 1 : 0;
}
void kfRunSetEffectLoop(int ch, bool on) {
  if (ch_ok(ch)) Kfinfo[ch].effAttr = static_cast<uint8_t>(on ? Kfinfo[ch].effAttr | 1 : Kfinfo[ch].effAttr & ~1);
}
