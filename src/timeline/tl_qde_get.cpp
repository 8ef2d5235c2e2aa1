// The DME mirror's face to the rest of the panel: the status getters, the
// menu's register management, the run and rewind output of the processor
// track, and the installer of the mirror's slots.
#include <cstring>

#include "common/timecode.h"
#include "slots/cmd_ctrl_slots.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_qde.h"

namespace {

using tlqde::queue;

// ---- buffers of a selection ----
QdeRecvBuf_t* edited(const REGION_SELECT* sel) {
  // The LOCAL and GLOBAL states pick the buffer: a state of 2 is required and LOCAL is tested
  // first, so with both at 2 the local effect wins. With neither at 2 there is no edited effect,
  // and callers fall back to their "none" value. The callers in this file hold qdeMutex for as
  // long as they use the pointer.
  if (!sel) return nullptr;
  const PHS_REGION_SELECT phs = tlqde::phs_of(*sel);
  int local = 0, global = 0;
  getQdeLclGlbInfo(&local, &global);
  if (local == 2) return getQdeRecvBuf(&phs, nullptr);
  if (global == 2) return getQdeRecvBuf(nullptr, &phs);
  return nullptr;
}
// Both buffers a selection leads to, whatever the LOCAL and GLOBAL buttons show. The status
// getters that must report on either half use this instead of edited(). A null selection leaves
// both pointers null and phs empty.
struct FirstPair {
  QdeRecvBuf_t* local;
  QdeRecvBuf_t* global;
  PHS_REGION_SELECT phs;
};
FirstPair first_pair(const REGION_SELECT* sel) {
  FirstPair f{};
  if (!sel) return f;
  f.phs = tlqde::phs_of(*sel);
  f.local = getQdeRecvBuf(&f.phs, nullptr);
  f.global = getQdeRecvBuf(nullptr, &f.phs);
  return f;
}

// Reads one value of the edited effect under the lock; `none` without one.
template <typename F>
int on_edited(const REGION_SELECT* sel, int none, F f) {
  // The lock is held while f runs and std::mutex is not recursive, so f must not call another
  // getter of this file. Results leave through the return value or through captured variables, not
  // as pointers into the buffer.
  std::lock_guard<std::mutex> lock(qdeMutex);
  const QdeRecvBuf_t* b = edited(sel);
  return b ? f(*b) : none;
}

// Keyframe numbers count from 1, and this test guards each kfDur[curKfNo - 1] access here. It
// needs both bounds: with kfDurCount 120, keyframe 101 is within the count but past the 100
// entries that are used.
bool kf_valid(const QdeRecvBuf_t& b) { return b.curKfNo >= 1 && b.curKfNo <= b.kfDurCount && b.curKfNo <= 100; }
uint8_t tc_type() { return static_cast<uint8_t>(sysGetSystemTCRef()); }
uint32_t fields_hmsf(int32_t fields) {
  uint32_t out = 0;
  TcCnvFieldHMSF(&out, fields, tc_type());
  return out;
}
// A keyframe timecode (frames first) in fields, frames to 6 bits and
// hours to 7.
int32_t tc_fields(const uint8_t* t) {
  // Bit 7 of the hours byte is dropped because time_sense uses it in curTime as a change mark, not
  // as time. The bytes 05 10 00 81 become 0x01001005: hour 1, second 0x10, frame 5.
  const uint32_t hmsf = static_cast<uint32_t>(t[3] & 0x7F) << 24 | static_cast<uint32_t>(t[2]) << 16 |
                        static_cast<uint32_t>(t[1]) << 8 | (t[0] & 0x3F);
  int32_t f = 0;
  TcCnvHMSFField(&f, hmsf, tc_type());
  return f;
}

// True for an effect that stands still on a keyframe whose pause bit is set, bit 15 of its
// duration word. kf_valid has to come before the kfDur access in this chain.
bool paused_on_kf(const QdeRecvBuf_t* b) {
  return b && !b->running && (b->rgnRunStat & 0x02) && kf_valid(*b) && (b->kfDur[b->curKfNo - 1] & 0x8000);
}

// Merges the local and global bitmaps of the selection into out, which must have room for
// QDE_LBL_BYTES bytes. It returns 0 and leaves out untouched if either buffer is missing.
int bitmap_info(const REGION_SELECT* sel, uint8_t* out, bool lock_map) {
  std::lock_guard<std::mutex> lock(qdeMutex);
  const FirstPair f = first_pair(sel);
  if (!f.local || !f.global || !out) return 0;
  auto bm = [lock_map](const QdeRecvBuf_t& b) { return lock_map ? b.regLock : b.regExist; };
  for (int i = 0; i < QDE_LBL_BYTES; ++i) out[i] = static_cast<uint8_t>(bm(*f.local)[i] | bm(*f.global)[i]);
  // Registers 201..399 come from every effect of the first processor.
  for (int n = 0; n < QDE_PRC; ++n) {
    if (!f.phs.dme[n].channel) continue;
    // The eight buffers are the four local ones, 0 to 3, followed by the four global ones, 4 to 7.
    for (int c = 0; c < 8; ++c)
      for (int i = 26; i < QDE_LBL_BYTES; ++i) out[i] = static_cast<uint8_t>(out[i] | bm(qdePrcInf[n].recvBuf[c])[i]);
    // Processors after the first one with a selected channel add nothing to the upper registers.
    break;
  }
  return 1;
}

// ---- register management ----
// A map's local and global selections, each cut to the writable channels
// of processor n.
struct Cut {
  QdeRgn a, b;
  bool empty() const { return (a.bmp | b.bmp) == 0; }
};
struct Maps {
  PHS_REGION_SELECT local, global;
};
Maps maps_of(const TlmnMap* m) {
  // A null map gives two empty selections. Every cut of them is then empty, so the callers queue
  // nothing and need no null test of their own.
  Maps r{};
  if (!m) return r;
  r.local = tlqde::phs_of(m->local);
  r.global = tlqde::phs_of(m->global);
  return r;
}
// Masks the caller's maps in place before it builds the entries, so afterwards m itself holds just
// the writable channels of processor n. Selected channels 0x0F with writable channels 0x03 leave
// 0x03. TLMN_QdeRecvTmpEffDiss relies on this side effect.
Cut cut(Maps& m, int n) {
  const QdePrcInf_t& r = qdePrcInf[n];
  m.local.dme[n].channel = static_cast<uint16_t>(m.local.dme[n].channel & r.wrtRgn.local.bmp);
  m.global.dme[n].channel = static_cast<uint16_t>(m.global.dme[n].channel & r.wrtRgn.global.bmp);
  return Cut{tlqde::entry_of(m.local, n), tlqde::entry_of(m.global, n)};
}
// Queues build(buffer, cut) on pool M of every processor whose cut map
// is not empty.
template <typename F>
void per_prc(const TlmnMap* map, F build) {
  // The shared path of the commands that work on one map. The mutex is held from the first cut to
  // the last queue call, so the writable regions and hosts cannot change between processors.
  Maps m = maps_of(map);
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    const Cut c = cut(m, n);
    if (c.empty() || qdePrcInf[n].host == 0) continue;
    // The lambda refers to this iteration's cut and to the caller's build, so it has to run inside
    // queue and must not be kept for later.
    queue(n, QDE_M, 0, 0, 0, [&](uint8_t* b) { return build(b, c); });
  }
}
// Tests the two numbers independently and asks for no order between them, which lets the merge use
// it for its source and destination registers.
bool valid_range(uint16_t first, uint16_t last) { return qdeValidReg(first) && qdeValidReg(last); }

using XferBuild = int (*)(uint8_t*, int, KfpRgn, KfpRgn, uint16_t, uint16_t, KfpRgn, KfpRgn, uint16_t, uint8_t);
// Copy, move and swap (kind 0, 1, 2).
void tlmn_qde_recv_reg(int kind, const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                       uint8_t option) {
  // The order of the table is the meaning of kind: the copy, move and swap entry points below pass
  // 0, 1 and 2. The range test on the next line must stay ahead of the lookup.
  static constexpr XferBuild kBuild[3] = {TLKF_WCMD_CopyReg, TLKF_WCMD_MoveReg, TLKF_WCMD_SwapReg};
  if (kind < 0 || kind > 2 || !valid_range(first, last) || !qdeValidReg(reg)) return;
  Maps s = maps_of(src), d = maps_of(dst);
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    // Source and destination are cut separately, and a processor takes part when both keep at
    // least one channel. The source too is limited to writable channels, even for a copy.
    const Cut cs = cut(s, n), cd = cut(d, n);
    if (cs.empty() || cd.empty() || qdePrcInf[n].host == 0) continue;
    queue(n, QDE_M, 0, 0, 0,
          [&](uint8_t* b) { return kBuild[kind](b, KFP_DME, &cs.a, &cs.b, first, last, &cd.a, &cd.b, reg, option); });
  }
}

// The multi-register list of the DME group for processor n.
int group_list(const KfRegGroup& grp, int n, uint16_t bmp, QdeRgn* rg, KfpRgn* a, uint16_t* regs) {
  // Fills three parallel arrays for one multi-register command and returns how many entries they
  // hold. Each array needs KFP_MULTI_MAX elements. The pointers in a lead into rg, so rg must
  // outlive the command's build.
  int count = 0;
  for (uint32_t i = 0; i < grp.count && i < KF_GROUP_ENTRIES && count < KFP_MULTI_MAX; ++i) {
    const KfRegEntry& e = grp.e[i];
    const PHS_REGION_SELECT es = tlqde::phs_of(e.sel);
    // An entry that shares no channel with bmp, or whose register is invalid, is passed over
    // without using up a place. That keeps the arrays dense, and skipped entries do not count
    // towards KFP_MULTI_MAX.
    if (!(es.dme[n].channel & bmp) || !qdeValidReg(e.reg)) continue;
    rg[count] = tlqde::entry_of(es, n);
    a[count] = &rg[count];
    regs[count] = e.reg;
    ++count;
  }
  return count;
}

}  // namespace

// ---- getters ----
int TLKF_QdeGetCurrentRegNo(const REGION_SELECT* sel, uint16_t* reg) {
  uint16_t v = 0;
  const int r = on_edited(sel, 0, [&](const QdeRecvBuf_t& b) {
    // The return value tells whether a register number has been received at all. Without this flag
    // the caller gets 0 in both the result and *reg.
    if (!(b.recvMap & TLRM_CUR_REG)) return 0;
    v = b.curRegNo;
    return 1;
  });
  if (reg) *reg = v;
  return r;
}
int TLKF_QdeGetRegUndo(const REGION_SELECT* sel) {
  return on_edited(sel, 0, [](const QdeRecvBuf_t& b) { return static_cast<int>(b.storeUndo); });
}
int TLKF_QdeGetRegLabel(const REGION_SELECT* sel, int reg, char* label) {
  if (!qdeValidReg(reg)) return 0;
  return on_edited(sel, 0, [&](const QdeRecvBuf_t& b) {
    // A first byte of 0 stands for a register without a label. In that case the caller's buffer is
    // left as it was.
    if (b.regLabel[reg][0] == 0) return 0;
    // Exactly 8 bytes are copied and no terminator is added, so label must not be treated as a C
    // string unless the caller ends it.
    if (label) memcpy(label, b.regLabel[reg], 8);
    return 1;
  });
}
int TLKF_QdeGetConstDur(const REGION_SELECT* sel) {
  return on_edited(sel, 0, [](const QdeRecvBuf_t& b) { return (b.editStat[0] >> 4) & 1; });
}
int TLKF_QdeGetDspConstDur(const REGION_SELECT* sel) { return TLKF_QdeGetConstDur(sel); }
int TLKF_QdeGetEffDur(const REGION_SELECT* sel, uint32_t* out) {
  return on_edited(sel, 0, [&](const QdeRecvBuf_t& b) {
    int32_t frames = 0;
    // The received count may exceed the 100 entries used here, so it is capped before the sum.
    const int n = b.kfDurCount > 100 ? 100 : b.kfDurCount;
    // The last keyframe's duration is left out, since the effect ends on reaching that keyframe.
    // Durations of 30, 20 and 10 frames add up to 50, which go to the converter as 100 fields. The
    // mask removes the pause bit, which shares the word with the duration.
    for (int i = 0; i + 1 < n; ++i) frames += b.kfDur[i] & 0x7FFF;
    if (out) *out = n < 2 ? 0 : fields_hmsf(2 * frames);
    return 1;
  });
}
int TLKF_QdeGetEffDelay(const REGION_SELECT* sel, uint32_t* out) {
  return on_edited(sel, 0, [&](const QdeRecvBuf_t& b) {
    const uint8_t* d = b.effDelay;
    if (out)
      *out = static_cast<uint32_t>(d[3]) << 24 | static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[1]) << 8 |
             (d[0] & 0x3F);
    return 1;
  });
}
int TLKF_QdeGetKfDur(const REGION_SELECT* sel, uint32_t* out) {
  return on_edited(sel, 0, [&](const QdeRecvBuf_t& b) {
    // Without a valid current keyframe the duration is 0, but the call still returns 1. The return
    // value says that an edited effect exists, not that it stands on a keyframe.
    if (out) *out = kf_valid(b) ? fields_hmsf(2 * (b.kfDur[b.curKfNo - 1] & 0x7FFF)) : 0;
    return 1;
  });
}
int TLKF_QdeGetPause(const REGION_SELECT* sel) {
  // The pause flag travels in bit 15 of the duration word, the bit that the duration getters mask
  // off.
  return on_edited(sel, 0, [](const QdeRecvBuf_t& b) { return kf_valid(b) ? (b.kfDur[b.curKfNo - 1] >> 15) & 1 : 0; });
}
int TLKF_QdeGetDspPause(const REGION_SELECT* sel) { return TLKF_QdeGetPause(sel); }
int TLKF_QdeGetRunDir(const REGION_SELECT* sel) {
  // Without an edited effect this gives -1, because 0 and 1 are both real directions. A set bit is
  // the case that TLKF_QdeGetFaderStatus measures backwards from the end time.
  return on_edited(sel, -1, [](const QdeRecvBuf_t& b) { return (b.exeRunStat[0] >> 4) & 1; });
}
int TLKF_QdeGetNormRev(const REGION_SELECT* sel) {
  return on_edited(sel, 0, [](const QdeRecvBuf_t& b) { return (b.exeRunStat[1] >> 3) & 1; });
}
int TLKF_QdeGetEffLoop(const REGION_SELECT* sel) {
  return on_edited(sel, 0, [](const QdeRecvBuf_t& b) { return (b.exeRunStat[0] >> 5) & 1; });
}
int TLKF_QdeGetStopNext(const REGION_SELECT* sel) {
  return on_edited(sel, 0, [](const QdeRecvBuf_t& b) { return (b.exeRunStat[1] >> 6) & 1; });
}
int TLKF_QdeGetKfNumber(const REGION_SELECT* sel, int type) {
  return on_edited(sel, 0, [type](const QdeRecvBuf_t& b) {
    switch (type) {
      case 0: return static_cast<int>(b.firstKfNo);
      case 1: return static_cast<int>(b.numOfKf);
      case 2: return static_cast<int>(b.curKfNo);
      default: return 0;
    }
  });
}
int TLKF_QdeGetLoopStatus(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count) {
  uint16_t f = 0, t = 0;
  uint8_t c = 0;
  // The limits and the count are handed out even while the loop is off. The return value carries
  // the on/off state, from bit 7 of loopEnable. Without an edited effect all of them are 0.
  const int r = on_edited(sel, 0, [&](const QdeRecvBuf_t& b) {
    f = b.loopFrom;
    t = b.loopTo;
    c = b.loopCount & 0x7F;
    return (b.loopEnable >> 7) & 1;
  });
  if (from) *from = f;
  if (to) *to = t;
  if (count) *count = c;
  return r;
}

// Turns the running time of the edited effect into a fader position from 0 to 65535. Unlike the
// plain getters it also writes to the buffer, updating faderDir and faderActive, so it takes the
// lock itself and uses a non-const pointer.
int TLKF_QdeGetFaderStatus(const REGION_SELECT* sel, uint8_t* direction, uint16_t* position) {
  uint8_t dir = 0;
  uint16_t pos = 0;
  std::unique_lock<std::mutex> lock(qdeMutex);
  QdeRecvBuf_t* b = edited(sel);
  if (!b) {
    if (direction) *direction = 0;
    if (position) *position = 0;
    return 0;
  }
  const uint8_t lever = TLKF_GetCurrentFaderDirection();
  int32_t zero = 0;
  // Hour 1, 01:00:00:00, is the time at which an effect starts. Times are converted to fields
  // first, so the differences below hold for the current timecode type.
  TcCnvHMSFField(&zero, 0x01000000u, tc_type());
  const int32_t end = tc_fields(b->endTime), now = tc_fields(b->curTime);
  auto finish = [&](uint8_t d, uint16_t p) {
    if (direction) *direction = d;
    if (position) *position = p;
    return 1;
  };
  // Used when the times make no usable span, such as fewer than two keyframes or a current time
  // past the end. It reports the lever's own direction at position 0.
  auto fallback = [&] {
    b->faderActive = 0;
    return finish(lever, 0);
  };
  if (b->kfDurCount < 2 || end < zero || now < zero || end < now) return fallback();
  auto follow = [&] {
    // The stored direction follows the lever only while bit 1 of rgnRunStat is set. A change of
    // direction also ends the active fader move. Otherwise the stored direction stays in force for
    // the result.
    if (lever != b->faderDir && (b->rgnRunStat & 0x02)) {
      b->faderDir = lever;
      b->faderActive = 0;
    }
  };
  int64_t elapsed;
  if (b->exeRunStat[0] & 0x10) {
    // A reverse run that has reached the start is finished: the position returns to 0 and the
    // stored direction is kept, without looking at the lever. The forward branch does the same at
    // the end time.
    if (now <= zero) {
      b->faderActive = 0;
      return finish(b->faderDir, 0);
    }
    follow();
    // The position grows with progress in either direction. For an effect 600 fields long, now 150
    // fields after its start, reverse gives 450 * 65535 / 600 = 49151, while forward gives 150 *
    // 65535 / 600 = 16383.
    elapsed = end - now;
  } else {
    if (now >= end) {
      b->faderActive = 0;
      return finish(b->faderDir, 0);
    }
    follow();
    elapsed = now - zero;
  }
  const int64_t total = end - zero;
  if (total == 0) return fallback();
  // 64 bits: a long effect in fields times 65,535 does not fit 32.
  pos = static_cast<uint16_t>(elapsed * 65535 / total);
  dir = b->faderDir;
  return finish(dir, pos);
}

int TLKF_QdeGetRegExistInfo(const REGION_SELECT* sel, uint8_t* bitmap) { return bitmap_info(sel, bitmap, false); }
int TLKF_QdeGetRegLockInfo(const REGION_SELECT* sel, uint8_t* bitmap) { return bitmap_info(sel, bitmap, true); }

int TLKF_QdeGetRunStatus(const REGION_SELECT* sel) {
  std::lock_guard<std::mutex> lock(qdeMutex);
  const FirstPair f = first_pair(sel);
  if (!f.local || !f.global) return 0;
  // One running half is enough to report 1, and this is tested before the pause. A result of 2
  // means that neither runs and at least one half stands on a pausing keyframe; 0 covers the rest,
  // including a missing buffer.
  if (f.local->running == 1 || f.global->running == 1) return 1;
  return paused_on_kf(f.local) || paused_on_kf(f.global) ? 2 : 0;
}

int TLKF_QdeGetEffDissStatus(const REGION_SELECT* sel, int reg, uint16_t* duration) {
  if (duration) *duration = 0;
  if (reg < 0 || reg > 399) return 0;
  std::lock_guard<std::mutex> lock(qdeMutex);
  const FirstPair f = first_pair(sel);
  if (!f.local || !f.global) return 0;
  // The duration comes from the local effect alone, while the on state may come from either half.
  // With 0x001E in the local word and 0x8014 in the global one, the duration is 30 and the result
  // is 1.
  if (duration) *duration = f.local->dissolve[reg] & 0x7FFF;
  const uint16_t on = (f.local->dissolve[reg] & 0x8000) ? f.local->dissolve[reg] : f.global->dissolve[reg];
  return (on >> 15) & 1;
}

int TLKF_QdeChkRegExist(const uint8_t* p) {
  if (!p) return 0;
  uint16_t reg;
  // The record is raw bytes with the register number at offset 12. memcpy reads it without asking
  // for alignment, and takes it in the machine's own byte order.
  memcpy(&reg, p + 12, 2);
  if (!qdeValidReg(reg)) return 0;
  const PHS_REGION_SELECT phs = tlqde::phs_at(p, 0);
  int local = 0, global = 0;
  getQdeLclGlbInfo(&local, &global);
  std::lock_guard<std::mutex> lock(qdeMutex);
  // The base picks the half: 0 for the local buffers and 4 for the global ones. One selected
  // channel that holds the register is enough.
  auto any = [&](int base) {
    for (int n = 0; n < QDE_PRC; ++n)
      for (int c = 0; c < 4; ++c)
        if ((phs.dme[n].channel & (1u << c)) && chkQdeLabelBit(qdePrcInf[n].recvBuf[base + c].regExist, reg)) return true;
    return false;
  };
  bool found = local && any(0);
  // The global half is searched when GLOBAL is on, and also whenever LOCAL is off, even if GLOBAL
  // is off too. With just LOCAL on, a register that exists only in a global effect counts as
  // absent.
  if (!found && (!local || global)) found = any(4);
  return found ? 1 : 0;
}

// Compares where a register exists among the selected channels and among the reference channels,
// and returns a code for the outcome. It may change both of the caller's selections, so pass
// copies if they are needed afterwards.
int TLKF_QdeGetLEe(PHS_REGION_SELECT* selected, PHS_REGION_SELECT* reference, int reg, int* refFlag) {
  if (refFlag) *refFlag = 0;
  if (reg > 400) return 4;
  // For registers above 200, a processor with at least one channel selected is widened to all
  // four. Processors without a channel stay out.
  if (reg > 200)
    for (PHS_REGION_SELECT* s : {selected, reference})
      if (s)
        for (SS_PhsDmeSlot& d : s->dme)
          if (d.channel) d.channel = 0x000F;
  enum { NONE, SEEN, IN };
  // Each tally moves from NONE through SEEN, a channel was looked at, to IN, a channel holds the
  // register. IN is kept once reached, so the order of the channels does not matter.
  int selTally = NONE, refTally = NONE;
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC && selected; ++n) {
    for (int c = 0; c < 4; ++c) {
      if (!(selected->dme[n].channel & (1u << c))) continue;
      const QdeRecvBuf_t& l = qdePrcInf[n].recvBuf[c];
      const QdeRecvBuf_t& g = qdePrcInf[n].recvBuf[4 + c];
      const bool in = chkQdeLabelBit(l.regExist, reg) || chkQdeLabelBit(g.regExist, reg);
      // A reference channel counts only if it is also selected. A lock on such a channel, in
      // either half, ends the search with 0 at once, whatever the tallies say.
      if (reference && (reference->dme[n].channel & (1u << c))) {
        if (refFlag) *refFlag = 1;
        if (chkQdeLabelBit(l.regLock, reg) || chkQdeLabelBit(g.regLock, reg)) return 0;
        refTally = in ? IN : (refTally == IN ? IN : SEEN);
      }
      selTally = in ? IN : (selTally == IN ? IN : SEEN);
    }
  }
  // The order of these tests fixes the code. Say channels 0 and 1 are selected, channel 1 is the
  // reference, and a valid register exists on channel 0 alone: selTally is IN and refTally is
  // SEEN, so the result is 3.
  if (!qdeValidReg(reg)) return refTally != NONE ? 2 : 4;
  if (selTally != IN) return 5;
  if (refTally != IN) return 3;
  return 1;
}

int TLKF_QdeGetPtnLabel(int reg, char* out8) {
  if (!out8) return 0;
  // The blanks go in before the other tests, so a failed call still leaves eight printable
  // characters. As with the register label getter, no terminator is written.
  memset(out8, ' ', 8);
  if (reg < 0 || reg > 399) return 0;
  REGION_SELECT dme1{};
  dme1.word[RW_QDE] = 1;
  const PHS_REGION_SELECT phs = tlqde::phs_of(dme1);
  std::lock_guard<std::mutex> lock(qdeMutex);
  const QdeRecvBuf_t* b = getQdeRecvBuf(&phs, nullptr);
  if (!b || b->regLabel[reg][0] == 0) return 0;
  memcpy(out8, b->regLabel[reg], 8);
  return 1;
}

// ---- register management ----
void TLMN_QdeRecvRegCopy(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option) {
  tlmn_qde_recv_reg(0, src, first, last, dst, reg, option);
}
void TLMN_QdeRecvRegMove(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option) {
  tlmn_qde_recv_reg(1, src, first, last, dst, reg, option);
}
void TLMN_QdeRecvRegSwap(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option) {
  tlmn_qde_recv_reg(2, src, first, last, dst, reg, option);
}
void TLMN_QdeRecvRegDelete(const TlmnMap* map, uint16_t first, uint16_t last) {
  if (!valid_range(first, last)) return;
  per_prc(map, [&](uint8_t* b, const Cut& c) { return TLKF_WCMD_DeleteReg(b, KFP_DME, &c.a, &c.b, first, last); });
}
void TLMN_QdeRecvRegDeleteByForce(const TlmnMap* map, uint16_t first, uint16_t last) {
  if (!valid_range(first, last)) return;
  per_prc(map, [&](uint8_t* b, const Cut& c) { return TLKF_WCMD_DeleteRegByForce(b, KFP_DME, &c.a, &c.b, first, last); });
}
void TLMN_QdeRecvRegMerge(const TlmnMap* src, uint16_t srcReg, const TlmnMap* dst, uint16_t dstReg) {
  if (!valid_range(srcReg, dstReg)) return;
  Maps s = maps_of(src), d = maps_of(dst);
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    // As with copy, a merge needs writable channels at both ends on the same processor.
    const Cut cs = cut(s, n), cd = cut(d, n);
    if (cs.empty() || cd.empty() || qdePrcInf[n].host == 0) continue;
    queue(n, QDE_M, 0, 0, 0,
          [&](uint8_t* b) { return TLKF_WCMD_MergeReg(b, KFP_DME, &cs.a, &cs.b, srcReg, &cd.a, &cd.b, dstReg); });
  }
}
void TLMN_QdeRecvRegLock(const TlmnMap* map, uint16_t first, uint16_t last, uint8_t lock) {
  if (!valid_range(first, last)) return;
  per_prc(map, [&](uint8_t* b, const Cut& c) {
    // Any nonzero value locks and 0 unlocks, over the same range and the same cut.
    return lock ? TLKF_WCMD_LockReg(b, KFP_DME, &c.a, &c.b, first, last)
                : TLKF_WCMD_UnlockReg(b, KFP_DME, &c.a, &c.b, first, last);
  });
}
void TLMN_QdeRecvRegName(const TlmnMap* map, uint16_t reg, const uint8_t* label8) {
  if (!qdeValidReg(reg) || !label8) return;
  per_prc(map, [&](uint8_t* b, const Cut& c) { return TLKF_WCMD_RegLabel(b, KFP_DME, &c.a, &c.b, reg, label8); });
}
void TLMN_QdeRecvRegEffDiss(const TlmnMap* map, uint16_t reg, uint16_t second, uint16_t word) {
  // Register 0 passes for either number, and only a nonzero one has to be valid.
  if ((reg && !qdeValidReg(reg)) || (second && !qdeValidReg(second))) return;
  per_prc(map, [&](uint8_t* b, const Cut& c) { return TLKF_WCMD_DisAtr(b, KFP_DME, &c.a, &c.b, reg, second, word); });
}
void TLMN_QdeRecvTmpEffDiss(const TlmnMap* map, uint16_t value) {
  Maps m = maps_of(map);
  std::lock_guard<std::mutex> lock(qdeMutex);
  Cut cuts[QDE_PRC];
  // All processors are cut before the lookup below, because cutting narrows m in place. Done in
  // one loop with the queueing, the lookup could settle on a channel that is not writable.
  for (int n = 0; n < QDE_PRC; ++n) cuts[n] = cut(m, n);
  // Bit 15 comes from the temporary register of the first selected effect.
  const QdeRecvBuf_t* first = getQdeRecvBuf(&m.local, &m.global);
  if (!first) return;
  // The caller sets the duration but cannot change the on state: its own bit 15 is discarded. A
  // value of 0x801E with dissolve[0] at 0 sends 0x001E; with dissolve[0] at 0x8014 it sends
  // 0x801E. Every processor receives the same word.
  const uint16_t w = static_cast<uint16_t>((value & 0x7FFF) | (first->dissolve[0] & 0x8000));
  for (int n = 0; n < QDE_PRC; ++n) {
    const Cut& c = cuts[n];
    if (c.empty() || qdePrcInf[n].host == 0) continue;
    queue(n, QDE_M, 0, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_DisAtr(b, KFP_DME, &c.a, &c.b, 0, 0, w); });
  }
}

// ---- run and rewind output ----
void TLKF_QdeRunCmdOut(const REGION_SELECT* sel, const void* run) {
  if (!sel || !run) return;
  const KfAutoxInf_t& rec = *static_cast<const KfAutoxInf_t*>(run);
  const KfRegGroup& grp = rec.group[KFAX_GRP_QDE];
  // In state 2 the channels come from the group's own selection and sel merely has to be non-null.
  // In the other states sel decides.
  const PHS_REGION_SELECT phs = tlqde::phs_of(rec.state == 2 ? grp.uni : *sel);
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    const uint16_t bmp = phs.dme[n].channel;
    if (!bmp || qdePrcInf[n].host == 0) continue;
    if (rec.state == 2) {
      QdeRgn rg[KFP_MULTI_MAX];
      KfpRgn a[KFP_MULTI_MAX];
      uint16_t regs[KFP_MULTI_MAX];
      const int count = group_list(grp, n, bmp, rg, a, regs);
      // The same list serves as the local and the global argument. A processor for which no entry
      // is left gets no command, not a plain run.
      if (count) queue(n, QDE_H, 0, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_MultiRunReg(b, KFP_DME, a, a, regs, count); });
      continue;
    }
    const int reg = rec.reg;
    // Register 0 is let through on purpose and leads to the plain run below. Any other invalid
    // number sends nothing.
    if (reg != 0 && !qdeValidReg(reg)) continue;
    const QdeRgn e = tlqde::entry_of(phs, n);
    const KfpRgn a[1] = {&e};
    const uint16_t regs[1] = {static_cast<uint16_t>(reg)};
    // A one-entry register run needs a register: without one the effect
    // loaded runs.
    if (rec.state == 5 && reg != 0)
      queue(n, QDE_H, 0, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_MultiRunReg(b, KFP_DME, a, a, regs, 1); });
    else
      queue(n, QDE_H, 0, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_DME); });
  }
}

void TLKF_QdeRewCmdOut(const REGION_SELECT* sel) {
  if (!sel) return;
  const PHS_REGION_SELECT phs = tlqde::phs_of(*sel);
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n)
    if (phs.dme[n].channel && qdePrcInf[n].host != 0)
      queue(n, QDE_H, 0, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Rewind(b, KFP_DME); });
}

// ---- slots ----
void TLKF_QdeInstall() {
  // Fills the DME entry of the engine table, through which the rest of the panel reaches this
  // mirror. Slots not assigned here, such as the gaps in the recv numbering, keep whatever they
  // held before.
  TimelineSlots& s = Timeline_Slots();
  TlkfEngineSlots& e = s.engine[TLKF_ENG_QDE];
  e.LocalInit = TLKF_QdeLocalInit;
  e.CheckRegion = TLKF_QdeCheckRegion;
  e.TimeSense = TLKF_QdeTimeSense;
  e.StatusSense = TLKF_QdeStatusSense;
  e.SendCommand = TLKF_QdeSendCommand;
  e.AutoExecute = TLKF_QdeAutoExecute;
  e.ChkRegExist = TLKF_QdeChkRegExist;
  // The slot's signature passes a selection, but the delay getter takes none, so the lambda drops
  // it.
  e.GetDelay = [](const REGION_SELECT*) { return TLKF_QdeGetDelay(); };
  // The index is the command number by which a handler is picked, so a handler must stay at its
  // number.
  e.recv[2] = TLKF_QdeRecvStore;
  e.recv[4] = TLKF_QdeRecvRegUndo;
  e.recv[5] = TLKF_QdeRecvConstDur;
  e.recv[6] = TLKF_QdeRecvEffDur;
  e.recv[7] = TLKF_QdeRecvEffDelay;
  e.recv[8] = TLKF_QdeRecvKfDur;
  e.recv[9] = TLKF_QdeRecvInsert;
  e.recv[13] = TLKF_QdeRecvPaste;
  e.recv[15] = TLKF_QdeRecvUndo;
  e.recv[16] = TLKF_QdeRecvPause;
  e.recv[17] = TLKF_QdeRecvGotoTc;
  e.recv[22] = TLKF_QdeRecvRunDir;
  e.recv[23] = TLKF_QdeRecvNormRev;
  e.recv[24] = TLKF_QdeRecvEffLoop;
  e.recv[25] = TLKF_QdeRecvStopNext;
  e.recv[26] = TLKF_QdeRecvStop;
  e.recv[28] = TLKF_QdeRecvFF;
  e.recv[29] = TLKF_QdeRecvJogCtl;
  e.recv[31] = TLKF_QdeRecvEffDiss;
  e.RecvRegionSel = TLKF_QdeRecvRegionSel;
  e.RecvLoop = TLKF_QdeRecvLoop;
  e.RecvFromTo = TLKF_QdeRecvFromTo;
  e.RecvGotoKf = TLKF_QdeRecvGotoKf;
  e.RecvFader = TLKF_QdeRecvFader;
  e.CvtKfToTime = TLKF_QdeCvtKfToTime;
  e.CvtGotoKf = TLKF_QdeCvtGotoKf;
  e.CvtTrimKf = TLKF_QdeCvtTrimKf;
  e.RunCmdOut = TLKF_QdeRunCmdOut;
  e.RewCmdOut = TLKF_QdeRewCmdOut;
  e.GetRegExistInfo = TLKF_QdeGetRegExistInfo;
  e.GetRegLockInfo = TLKF_QdeGetRegLockInfo;
  e.GetCurrentRegNo = TLKF_QdeGetCurrentRegNo;
  e.GetRunStatus = TLKF_QdeGetRunStatus;
  e.GetRegUndo = TLKF_QdeGetRegUndo;
  e.GetRegLabel = TLKF_QdeGetRegLabel;
  e.GetConstDur = TLKF_QdeGetConstDur;
  e.GetDspConstDur = TLKF_QdeGetDspConstDur;
  e.GetEffDur = TLKF_QdeGetEffDur;
  e.GetEffDelay = TLKF_QdeGetEffDelay;
  e.GetKfDur = TLKF_QdeGetKfDur;
  e.GetPause = TLKF_QdeGetPause;
  e.GetDspPause = TLKF_QdeGetDspPause;
  e.GetRunDir = TLKF_QdeGetRunDir;
  e.GetNormRev = TLKF_QdeGetNormRev;
  e.GetEffLoop = TLKF_QdeGetEffLoop;
  e.GetStopNext = TLKF_QdeGetStopNext;
  e.GetKfNumber = TLKF_QdeGetKfNumber;
  e.GetLoopStatus = TLKF_QdeGetLoopStatus;
  e.GetEffDissStatus = TLKF_QdeGetEffDissStatus;
  e.GetFaderStatus = TLKF_QdeGetFaderStatus;
  e.RegCopy = TLMN_QdeRecvRegCopy;
  e.RegMove = TLMN_QdeRecvRegMove;
  e.RegSwap = TLMN_QdeRecvRegSwap;
  e.RegDelete = TLMN_QdeRecvRegDelete;
  e.RegDeleteByForce = TLMN_QdeRecvRegDeleteByForce;
  e.RegMerge = TLMN_QdeRecvRegMerge;
  e.RegLock = TLMN_QdeRecvRegLock;
  e.RegName = TLMN_QdeRecvRegName;
  e.RegEffDiss = TLMN_QdeRecvRegEffDiss;
  e.TmpEffDiss = TLMN_QdeRecvTmpEffDiss;
  // These two go into the shared slot table itself, not into the DME engine's part of it.
  s.TLKF_QdeGetRecvBuf = TLKF_QdeGetRecvBuf;
  s.tl_qde_get_chassis = tl_qde_get_chassis;
  CmdCtrlSlots_Get().TLKF_QdeCmdDecode = TLKF_QdeCmdDecode;
}
