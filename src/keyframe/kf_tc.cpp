/*
 * Converts between timecode bytes and frame counts, and works out where a channel's position falls
 * among its keyframes. A keyframe's start is the register's delay plus the durations of the
 * keyframes before it, so the lookups walk a track's list and add up durations. Most of them use
 * the channel's current descriptor, and kfcCrntStatGet turns the position into the keyframe
 * number, neighbour nodes, fraction and flags kept in Kfinfo. Frame counts depend on the system
 * rate, read afresh at each conversion. Nothing here takes the store lock, so it has to be held
 * around calls that read the store.
 */
#include "keyframe/kf_tc.h"

#include <cmath>

#include "common/timecode.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_store.h"
#include "setup/setup_master.h"

using namespace kfstore;

namespace {
// The auto-save table has one byte per channel and the duration table four. 32 channels from 9868
// end exactly at 9900, so neither table can grow in place.
constexpr size_t kKfDurSetupOff = 9900, kAutoSaveSetupOff = 9868;

// The mask drops flag bits that share the tens digit: 0x90 with mask 3 gives 10, because bit 7 is
// not part of the number.
int bcd(uint8_t v, uint8_t tens_mask) { return ((v >> 4) & tens_mask) * 10 + (v & 0x0F); }
uint8_t to_bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }

// Frames of H:M:S:F with an hour offset; the tens masks give the form.
double frames_of(const uint8_t* tc, int offset, uint8_t h_tens, uint8_t f_tens) {
  // tc[0] holds frames and tc[3] hours. With offset 1 at 30 frames per second, 01:00:01:05 gives
  // 35, and an hour below the offset gives a negative count.
  const int fps = kflSetupFramePerSecGet();
  return (static_cast<double>(bcd(tc[3], h_tens)) - offset) * 3600.0 * fps + bcd(tc[2], 7) * 60.0 * fps +
         bcd(tc[1], 7) * static_cast<double>(fps) + bcd(tc[0], f_tens);
}

// Whole frames plus `offset` hours, wrapped into one day, as H:M:S:F.
void put_tc(uint8_t* tc, int64_t frames, int offset) {
  // The remainder of a negative count is negative in C++, hence the added day. Frame -1 with
  // offset 1 at 30 frames per second becomes 107999, written 00:59:59:29.
  const int64_t fps = kflSetupFramePerSecGet(), day = 86400 * fps;
  int64_t v = (frames + offset * 3600 * fps) % day;
  if (v < 0) v += day;
  tc[0] = to_bcd(static_cast<int>(v % fps));
  tc[1] = to_bcd(static_cast<int>(v / fps % 60));
  tc[2] = to_bcd(static_cast<int>(v / fps / 60 % 60));
  tc[3] = to_bcd(static_cast<int>(v / fps / 3600));
}

// Null for a bad channel and also while the channel has no current register, so callers test only
// the pointer.
const KF_EFCB* cur(int ch) { return ch >= 0 && ch < kChannels ? Kfinfo[ch].curEfcb : nullptr; }

// List node of keyframe k (1-based) of a descriptor's track; -1 none.
int node_of(const KF_EFCB* e, int track, int k) { return kfStore_KfNode(e, track, k - 1); }

// Durations of a track's keyframes, taken in one walk of the list so that
// the searches below stay linear in the keyframe count: dur[k] for
// keyframe k = 1..n, 0 past the track's end.
struct Durs {
  int n = 0;
  int dur[kMaxKf + 2] = {};
  int at(int k) const { return k >= 1 && k <= n ? dur[k] : 0; }
};
Durs durs_of(const KF_EFCB* e, int track) {
  Durs d;
  if (!e || track < 0 || track > 1) return d;
  // The cap of 99 also ends a list that links back on itself. A node without a duration entry
  // still takes its number, with duration 0, so later keyframes keep their index.
  for (int n = e->track[track].head; d.n < kMaxKf && kfStore_Node(n); n = kfStore_Node(n)->next) {
    const KF_SUBDTB_DUR* sd = kfStore_SubDur(kfStore_Node(n)->dtb);
    d.dur[++d.n] = sd ? sd->dur : 0;
  }
  return d;
}

// Duration of keyframe k of the track (0 when the track holds none there).
int dur_of(const KF_EFCB* e, int track, int k) {
  // Walks the list from its head on each call; loops over many keyframes use Durs instead. A node
  // of -1 comes back as nullptr and gives 0.
  const KF_DTBLST* node = kfStore_Node(node_of(e, track, k));
  const KF_SUBDTB_DUR* d = node ? kfStore_SubDur(node->dtb) : nullptr;
  return d ? d->dur : 0;
}
}  // namespace

// ---- frame rate and setup ---------------------------------------------------------------------
int kflSetupFramePerSecGet() {
  switch (sysGetSystemTCRef()) {
    case TC_RATE_25: return 25;
    case TC_RATE_24: return 24;
    default: return 30;
  }
}
uint8_t* kflSetupKfDurGetHMSF(int ch) {
  if (ch < 0 || ch > 31 || !SetupMasterEngBuf) return nullptr;
  return SetupMasterEngBuf + kKfDurSetupOff + 4 * static_cast<size_t>(ch);
}
int kflSetupKfDurGet(int ch) {
  const uint8_t* b = kflSetupKfDurGetHMSF(ch);
  // Without a setup buffer, or for a channel outside 0-31, the default is one second of frames.
  if (!b) return kflSetupFramePerSecGet();
  const uint32_t hmsf = static_cast<uint32_t>(b[0] & 0x3F) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                        static_cast<uint32_t>(b[2]) << 8 | (b[3] & 0x3F);
  int32_t fields = 0;
  TcCnvHMSFField(&fields, hmsf, static_cast<uint8_t>(sysGetSystemTCRef()));
  // Two fields make a frame; an odd field is dropped.
  return fields / 2;
}
bool kflSetupAutoSaveGet(int ch) {
  if (ch < 0 || ch == 15 || ch > 31 || !SetupMasterEngBuf) return false;
  return SetupMasterEngBuf[kAutoSaveSetupOff + static_cast<size_t>(ch)] == 1;
}
int kflSetupScanModeGet() { return 1; }

// ---- conversions ------------------------------------------------------------------------------
void kfcTCtoFRM(const uint8_t* tc, double* out) {
  if (tc && out) *out = frames_of(tc, 1, 0x0F, 0x0F);
}
void kfcFRMtoTC(uint8_t* tc, double frames) {
  // Floor, not a plain cast, so that -0.5 belongs to frame -1 instead of frame 0.
  if (tc) put_tc(tc, static_cast<int64_t>(std::floor(frames)), 1);
}
void kfTCtoFRM2(const uint8_t* tc, double* out, int offset) {
  if (!tc || !out) return;
  // Bit 7 of the frames byte adds half a frame and bit 7 of the hours byte negates the result. The
  // masks 7 and 3 keep both flags out of the digits.
  double v = frames_of(tc, offset, 7, 3) + ((tc[0] & 0x80) ? 0.5 : 0.0);
  *out = (tc[3] & 0x80) ? -v : v;
}
void kfFRMtoTC2(uint8_t* tc, int offset, double frames) {
  if (!tc) return;
  const bool negative = frames < 0;
  const double mag = std::fabs(frames);
  // Works on the magnitude, so the sign lives only in the flag. With offset 0, -10.5 gives frames
  // byte 0x90 and hours byte 0x80, which kfTCtoFRM2 reads back as -10.5. Other fractions are cut
  // to 0 or a half.
  const double whole = std::floor(mag);
  put_tc(tc, static_cast<int64_t>(whole), offset);
  if (mag - whole >= 0.5) tc[0] = static_cast<uint8_t>(tc[0] | 0x80);
  if (negative) tc[3] = static_cast<uint8_t>(tc[3] | 0x80);
}
int kfcTCtoFRM3(const uint8_t* tc, int offset) {
  if (!tc) return 0;
  // The half-frame flag is masked out and ignored here; the sign flag still counts.
  const int v = static_cast<int>(frames_of(tc, offset, 7, 3));
  return (tc[3] & 0x80) ? -v : v;
}
void kfcFRMtoTC3(int frames, uint8_t* tc, int offset) {
  // A negative count gets no sign flag but wraps into the day: -1 with offset 0 ends in hour 23.
  if (tc) put_tc(tc, frames, offset);
}
int kfcGetFrmType(double frames) {
  // Rounds down for negatives too: -0.5 becomes -1.49... and is cut to -1, while -1.0 stays -1.
  return frames >= 0 ? static_cast<int>(frames) : static_cast<int>(frames - 0.999999999999);
}

// ---- navigation -------------------------------------------------------------------------------
int32_t kfEfcbKfSom(const KF_EFCB* e, int track, int k, const KF_SUBDTB_DUR** sub) {
  if (sub) *sub = nullptr;
  if (!e) return 0;
  int32_t pos = static_cast<int32_t>(e->delay);
  if (track < 0 || track > 1 || k < 1) return pos;
  int i = 1;
  // With delay 10 and durations 5, 0, 8, keyframe 3 starts at 15. A k past the end returns the
  // position after the last counted duration, 23 here, with *sub left null. Nodes beyond the
  // descriptor's count add nothing.
  for (int n = e->track[track].head; i <= kMaxKf && kfStore_Node(n); n = kfStore_Node(n)->next, ++i) {
    const KF_SUBDTB_DUR* d = kfStore_SubDur(kfStore_Node(n)->dtb);
    if (i == k) {
      if (sub) *sub = d;
      return pos;
    }
    if (d && i <= e->count) pos += d->dur;
  }
  return pos;
}

int kfcKfSomGet(int ch, int track, int k) { return kfEfcbKfSom(cur(ch), track, k, nullptr); }
int kfLastKfGet(int ch, int track) {
  const KF_EFCB* e = cur(ch);
  // The start of the last keyframe, without its own duration.
  return e ? kfcKfSomGet(ch, track, e->count) : 0;
}
int kfcKfDurGet(int ch, int track, int k) {
  const KF_EFCB* e = cur(ch);
  // The setup default stands in only for a number outside the register's count; a track too short
  // to hold k gives 0.
  if (!e || k < 1 || k > e->count) return kflSetupKfDurGet(ch);
  return dur_of(e, track, k);
}
int kfcKfOrderGet(int ch, int track, int k) {
  const KF_EFCB* e = cur(ch);
  if (!e || k < 2) return 0;
  const Durs d = durs_of(e, track);
  int n = 0;
  // Counts the zero-duration keyframes directly before k, which is its rank among those sharing
  // one position. Durations 5, 0, 0 put keyframe 4 at rank 2.
  for (int i = k - 1; i >= 1 && d.at(i) == 0; --i) ++n;
  return n;
}
int kfcKfNumGet1(int ch, int track, double position) {
  const KF_EFCB* e = cur(ch);
  if (!e || e->count < 1 || position < e->delay) return 0;
  const int n = e->count;
  const Durs d = durs_of(e, track);
  double start = e->delay;
  // When several keyframes share a position the last one wins: with no delay and durations 5, 0,
  // 8, position 5 gives 3. The last keyframe's duration is not needed, as everything beyond its
  // start belongs to it.
  for (int k = 1; k < n; ++k) {
    start += d.at(k);
    if (position < start) return k;
  }
  return n;
}
int kfcKfNumGet2(int ch, int track, int k, int limit) {
  const KF_EFCB* e = cur(ch);
  if (!e) return k;
  const Durs d = durs_of(e, track);
  int i = k;
  // Steps forward over zero-duration keyframes, at most `limit` of them and not past the last
  // keyframe.
  for (int steps = 0; i >= 1 && i < e->count && steps < limit && d.at(i) == 0; ++steps) ++i;
  return i;
}
int kfcKfNumGet4(int ch, int track, int mode, int limit, double position) {
  const KF_EFCB* e = cur(ch);
  if (!e || e->count < 1 || position <= e->delay) return 1;
  const int n = e->count;
  const Durs durs = durs_of(e, track);
  double start = e->delay;
  for (int d = 1; d <= n; ++d) {
    const double end = start + durs.at(d);
    // Inside a span, mode 1 picks the keyframe ahead and other modes the one the span starts from.
    if (position < end) return mode == 1 && d < n ? d + 1 : d;
    if (position == end) {
      // Exactly on a boundary the mode is ignored. With no delay, four keyframes and durations 5,
      // 0, 8, position 5 gives keyframe 2 for limit 0 and 3 for a higher limit.
      int j = d + 1;
      for (int passed = 0; j < n && passed < limit && durs.at(j) == 0; ++passed) ++j;
      return j < n ? j : n;
    }
    start = end;
  }
  return n;
}
// Here n counts from 0, unlike the 1-based numbers elsewhere, and register 0 is read whichever
// register is current.
int kfpGetDtbIndex(int ch, int n, int track) {
  // A track shorter than n + 1 has no such keyframe (0 would name a live DTB).
  return kfStore_KfDtb(ch, 0, track, n);
}
int kfpGetCurrentDuration(int ch) {
  // The null result for a bad channel also guards the Kfinfo index below.
  const KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!e || e->track[0].head == -1) return kflSetupKfDurGet(ch);
  const int k = Kfinfo[ch].curKf;
  return k >= 1 && k <= e->count ? dur_of(e, 0, k) : kflSetupKfDurGet(ch);
}

// ---- run area -----------------------------------------------------------------------------------
bool kfl_getRunArea(int ch, int32_t* from, int32_t* to, int* keyframe) {
  if (ch < 0 || ch >= kChannels || !from || !to || !keyframe) return false;
  double start = 0, end = 0;
  if (auto set = KfPass_Steps().kfcRunAreaSet) set(ch, &start, &end);
  const KF_INFO& k = Kfinfo[ch];
  const double pos = k.curPos[0];
  const bool forward = k.runDirection == 1;
  // The end in the direction of travel is left out, so a position already there restarts the run:
  // forward over 0 to 100, position 100 gives a run from 0. A keyframe loop keeps the position
  // regardless.
  const bool inside = forward ? (pos >= start && pos < end) : (pos > start && pos <= end);
  const bool use_pos = inside || k.inKfLoop;
  const double f = use_pos ? pos : (forward ? start : end);
  const double t = forward ? end : start;
  // Both results count from one hour, the origin kfcFRMtoTC also uses.
  const int32_t hour = kflSetupFramePerSecGet() * 3600;
  *from = static_cast<int32_t>(f) + hour;
  *to = static_cast<int32_t>(t) + hour;
  *keyframe = use_pos ? k.curKf : 0;
  return true;
}

// ---- current status -----------------------------------------------------------------------------
namespace {
// Neighbour keyframes (previous, current, next, after-next) as list
// nodes of each track that takes part.
void set_neighbours(int ch, const KF_EFCB* e, int prev, int cur_kf, int next, int after) {
  KF_INFO& k = Kfinfo[ch];
  const int kf[4] = {prev, cur_kf, next, after};
  for (int t = 0; t < 2; ++t) {
    // One walk of the track gives every neighbour's node.
    int nodes[kMaxKf + 1];
    // Slots count from 1 to match keyframe numbers. A track switched off or too short gets -1
    // rather than a stale node.
    int count = 0;
    for (int n = e->track[t].head; count < kMaxKf && kfStore_Node(n); n = kfStore_Node(n)->next) nodes[++count] = n;
    for (int i = 0; i < 4; ++i)
      k.nbr[t][i] = e->track[t].off == 0 && kf[i] >= 1 && kf[i] <= count ? nodes[kf[i]] : -1;
  }
}

double fraction_of(double b, int dur) { return dur == 0 ? 0.0 : b / dur; }
}  // namespace

// Reads curPos, effAttr, kfMarker and runDirection from Kfinfo, so these must be up to date before
// the call. Without a current descriptor it returns and leaves the old status standing.
void kfcCrntStatGet(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  KF_INFO& k = Kfinfo[ch];
  const KF_EFCB* e = k.curEfcb;
  if (!e) return;
  const int n = e->count;
  const double D = e->delay;
  const double P = k.curPos[0];
  // The whole frame p decides which span applies; the exact P is kept for the fraction.
  const int p = kfcGetFrmType(P);
  // With this bit the last keyframe's duration counts as a span leading back to keyframe 1. The
  // bit comes from the channel's copy, not the descriptor.
  const bool wrap = (k.effAttr & 4) != 0;
  // Zero-duration keyframes the marker lets a step pass over.
  const int allowance = (k.kfMarker & 0x80) ? (k.kfMarker & 0x7F) : kMaxKf;
  // editPos becomes 0 with no keyframes, 1 before the first, 2 on one, 3 between two, and 4 past
  // the last or within its wrapped span. A span of -1 means no keyframe has been reached.
  int K = 0, editPos = 0, on = 0;
  double fraction = 0, span = -1;

  if (n < 1) {
    editPos = 0;
  } else if (n == 1) {
    set_neighbours(ch, e, 1, 1, 1, 1);
    if (p < D) {
      editPos = 1;
    } else if (p == D) {
      K = 1, editPos = 2, on = 1, span = D;
    } else {
      K = 1, editPos = 4, span = D;
    }
  } else if (p < D) {
    set_neighbours(ch, e, 1, 1, 1, 1);
    editPos = 1;
  } else if (p == D) {
    // Marker 0 stays on keyframe 1. With marker 0x82 and durations 0, 0, 0, 5 at most two are
    // passed, giving keyframe 3.
    K = k.kfMarker == 0 ? 1 : kfcKfNumGet2(ch, 0, 1, allowance);
    const int prev = wrap && K < 2 ? n : (K < 2 ? K : K - 1);
    const int next = K == n ? K : K + 1;
    const int after = K + 1 >= n ? (K + 1 == n ? K + 1 : K) : K + 2;
    set_neighbours(ch, e, prev, K, next, after);
    fraction = fraction_of(P - D, dur_of(e, 0, K));
    if (P - D >= 0 && P - D < 1) {
      editPos = 2, on = 1, span = D;
    } else {
      editPos = 3, span = D;
    }
  } else {
    // Walk the spans up to the first one that ends at or beyond p.
    const int last = wrap ? n : n - 1;
    const Durs durs = durs_of(e, 0);
    double start = D;
    int v = 1;
    for (; v <= last; ++v) {
      const double end = start + durs.at(v);
      // With no delay and durations 10 and 20 before a third keyframe, p = 10 ends span 1 and
      // lands on keyframe 2; p = 15 falls in span 2 with fraction 0.25.
      if (end >= p) break;
      start = end;
    }
    if (v > last) {
      K = n;
      set_neighbours(ch, e, n, n, n, n);
      editPos = 4;
      span = kfcKfSomGet(ch, 0, n);
    } else {
      const double end = start + durs.at(v);
      if (end == p) {
        on = 1;
        K = kfcKfNumGet2(ch, 0, v + 1 > n ? n : v + 1, allowance);
      } else {
        K = v;
      }
      span = kfcKfSomGet(ch, 0, K);
      const double b = P - span;
      if (K >= n) {
        K = n;
        const int prev = n < 2 ? n : n - 1;
        if (!wrap) {
          // Without wrap the last keyframe has no span, so it is reached here only by landing on
          // it.
          set_neighbours(ch, e, prev, n, n, n);
          editPos = 2, on = 1;
        } else {
          set_neighbours(ch, e, prev, n, 1, 2);
          const int d = durs.at(n);
          fraction = fraction_of(b, d);
          if (d == 0 || (b >= 0 && b < 1)) {
            editPos = 2, on = 1;
          } else {
            // Reaching the end of the wrapped span keeps K at n, so `on`, set by the landing, is
            // cleared again.
            editPos = 4, on = 0;
          }
        }
      } else {
        const int prev = K == 1 ? (wrap ? n : 1) : K - 1;
        const int after = K + 1 == n ? (wrap ? 1 : K + 1) : K + 2;
        set_neighbours(ch, e, prev, K, K + 1, after);
        fraction = fraction_of(b, durs.at(K));
        editPos = on ? 2 : 3;
      }
    }
  }
  // The keyframe loop's neighbours come with the run engine.

  k.spanStart = span;
  // Must compare before curKf is overwritten on the next line.
  k.kfChanged = K != k.curKf;
  k.curKf = static_cast<int16_t>(K);
  k.editPos = static_cast<uint8_t>(editPos);
  k.onKf = static_cast<uint8_t>(on);
  k.fraction = fraction;
  const bool mid = fraction >= 0.01 && fraction <= 0.99;
  // inbetween_flag is only raised in these branches, never cleared, while on_kf is written on
  // every pass. Here on_kf drops to 0 only between keyframes with no insert active.
  if (k.runDirection != 1 && !kfcGotoTcGet(ch)) {
    if (k.kfChanged || (k.inbetweenRefresh == 1 && mid)) inbetween_flag[ch].store(1);
    on_kf[ch].store(!kfcInsertGet(ch) && mid ? 0 : 1);
  } else if (k.kfChanged) {
    inbetween_flag[ch].store(1);
    on_kf[ch].store(1);
  } else {
    if (k.inbetweenRefresh == 1 && on == 1) inbetween_flag[ch].store(1);
    // In this branch an unchanged keyframe leaves on_kf at 0 except on keyframe 1 with refresh on,
    // or during an insert.
    on_kf[ch].store(((K == 1 && on == 1 && k.inbetweenRefresh == 1) || kfcInsertGet(ch)) ? 1 : 0);
  }
}
