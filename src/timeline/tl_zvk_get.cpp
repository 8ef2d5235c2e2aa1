/*
 * Answers status questions about a switcher region from its mirrored receive record. Getters that
 * take a REGION_SELECT go through with_buffer, which turns the logical selection into a physical
 * one, takes the mirror's lock and hands the first matching record to a small lambda that picks
 * out bits or converts a time. TLKF_ZvkGetFaderStatus also writes back to the record.
 * TLKF_ZvkGetLEe stands apart: it is given physical selections and walks the records of the active
 * regions itself.
 */
#include "timeline/tl_zvk_get.h"

#include <cstring>

#include "common/timecode.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_zvk.h"

namespace {

// Runs f(buffer) on the selection's first switcher buffer under the
// lock; `none` without one.
template <typename R, typename F>
R with_buffer(const REGION_SELECT* sel, R none, F f) {
  if (!sel) return none;
  PHS_REGION_SELECT phs{};
  if (Timeline_Slots().cvtLogToPhs) Timeline_Slots().cvtLogToPhs(sel, &phs);
  // Held until f has returned, because f works on the record by reference; f must not let that
  // reference escape.
  ZvkLock lock;
  ZvkRecvBuf_t* b = getZvkRecvBuf(&phs);
  return b ? f(*b) : none;
}

uint32_t fields_hmsf(int64_t fields) {
  uint32_t out = 0;
  TcCnvFieldHMSF(&out, static_cast<int32_t>(fields), static_cast<uint8_t>(sysGetSystemTCRef()));
  return out;
}
uint32_t hmsf_of(const uint8_t t[4], uint8_t hoursMask) {
  // The top two bits of the frames byte are dropped: {0x85, 0x10, 0x02, 0x01} with mask 0x7F gives
  // 0x01021005.
  return static_cast<uint32_t>((t[3] & hoursMask) << 24 | t[2] << 16 | t[1] << 8 | (t[0] & 0x3F));
}
int pause_of(const ZvkRecvBuf_t& b) {
  // Keyframe numbers start at 1 and at most 100 entries are read, so 0 or a number past either
  // limit means no pause. Bit 15 of a duration word is the pause mark, the low 15 bits are the
  // duration.
  if (b.curKfNo < 1 || b.curKfNo > b.kfDurCount || b.curKfNo > 100) return 0;
  return (b.kfDur[b.curKfNo - 1] >> 15) & 1;
}

}  // namespace

int TLKF_ZvkGetRegExistInfo(const REGION_SELECT* sel, uint8_t* out) {
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    if (out) memcpy(out, b.regExist, sizeof b.regExist);
    return 1;
  });
}
int TLKF_ZvkGetRegLockInfo(const REGION_SELECT* sel, uint8_t* out) {
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    if (out) memcpy(out, b.regLock, sizeof b.regLock);
    return 1;
  });
}
int TLKF_ZvkGetCurrentRegNo(const REGION_SELECT* sel, uint16_t* out) {
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    // Until a current register has been received the result is 0 and out keeps the caller's value.
    if (!(b.recvMap & TLRM_CUR_REG)) return 0;
    if (out) *out = b.curRegNo;
    return 1;
  });
}
int TLKF_ZvkGetRegUndo(const REGION_SELECT* sel) {
  return with_buffer(sel, 0, [](const ZvkRecvBuf_t& b) { return int(b.storeUndo); });
}
int TLKF_ZvkGetRegLabel(const REGION_SELECT* sel, int reg, char* out) {
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    // Labels are indexed by the register number itself, and a first byte of 0 means no label. The
    // copy is a fixed 8 bytes with no terminator added.
    if (reg < 1 || reg > ZVK_REGS || b.regLabel[reg][0] == 0) return 0;
    if (out) memcpy(out, b.regLabel[reg], 8);
    return 1;
  });
}
int TLKF_ZvkGetConstDur(const REGION_SELECT* sel) {
  return with_buffer(sel, 0, [](const ZvkRecvBuf_t& b) { return (b.editStat[0] >> 4) & 1; });
}
int TLKF_ZvkGetEffDur(const REGION_SELECT* sel, uint32_t* out) {
  if (out) *out = 0;
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    int64_t sum = 0;
    const int n = b.kfDurCount < 100 ? b.kfDurCount : 100;
    // The last keyframe's duration is left out: 30, 45 and 60 add up to 75, which is converted as
    // 150 fields.
    for (int i = 0; i + 1 < n; ++i) sum += b.kfDur[i] & 0x7FFF;
    if (out) *out = n < 2 ? 0 : fields_hmsf(2 * sum);
    return 1;
  });
}
int TLKF_ZvkGetEffDelay(const REGION_SELECT* sel, uint32_t* out) {
  if (out) *out = 0;
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    if (out) *out = hmsf_of(b.effDelay, 0xFF);
    return 1;
  });
}
int TLKF_ZvkGetKfDur(const REGION_SELECT* sel, uint32_t* out) {
  if (out) *out = 0;
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    // A current number outside the table gives a zero duration, yet the result is still 1, which
    // only says that a record exists.
    const bool valid = b.kfDurCount && b.curKfNo && b.curKfNo <= b.kfDurCount && b.curKfNo <= 100;
    if (out) *out = valid ? fields_hmsf(2 * int64_t(b.kfDur[b.curKfNo - 1] & 0x7FFF)) : 0;
    return 1;
  });
}
int TLKF_ZvkGetPause(const REGION_SELECT* sel) { return with_buffer(sel, 0, pause_of); }
int TLKF_ZvkGetRunStatus(const REGION_SELECT* sel) {
  return with_buffer(sel, 0, [](const ZvkRecvBuf_t& b) {
    if (b.running) return static_cast<int>(b.running);
    // A region that is not running still reports 2 when bit 1 of its run state is set and the
    // current keyframe carries the pause mark.
    return (b.rgnRunStat & 0x02) && pause_of(b) == 1 ? 2 : 0;
  });
}
int TLKF_ZvkGetRunDir(const REGION_SELECT* sel) {
  return with_buffer(sel, -1, [](const ZvkRecvBuf_t& b) { return (b.exeRunStat[0] >> 4) & 1; });
}
int TLKF_ZvkGetNormRev(const REGION_SELECT* sel) {
  return with_buffer(sel, 0, [](const ZvkRecvBuf_t& b) { return (b.exeRunStat[1] >> 3) & 1; });
}
int TLKF_ZvkGetEffLoop(const REGION_SELECT* sel) {
  return with_buffer(sel, 0, [](const ZvkRecvBuf_t& b) { return (b.exeRunStat[0] >> 5) & 1; });
}
int TLKF_ZvkGetStopNext(const REGION_SELECT* sel) {
  return with_buffer(sel, 0, [](const ZvkRecvBuf_t& b) { return (b.exeRunStat[1] >> 6) & 1; });
}
int TLKF_ZvkGetKfNumber(const REGION_SELECT* sel, int kind) {
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    switch (kind) {
      case 0: return int(b.firstKfNo);
      case 1: return int(b.numOfKf);
      case 2: return int(b.curKfNo);
      default: return 0;
    }
  });
}
int TLKF_ZvkGetLoopStatus(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count) {
  if (from) *from = 0;
  if (to) *to = 0;
  if (count) *count = 0;
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    if (from) *from = b.loopFrom;
    if (to) *to = b.loopTo;
    if (count) *count = b.loopCount & 0x7F;
    return (b.loopEnable >> 7) & 1;
  });
}
int TLKF_ZvkGetEffDissStatus(const REGION_SELECT* sel, int reg, uint16_t* out) {
  if (out) *out = 0;
  // A register beyond the engine's gives nothing.
  if (reg < 0 || reg > ZVK_REGS) return 0;
  return with_buffer(sel, 0, [&](const ZvkRecvBuf_t& b) {
    // 0x801E gives out 30 and result 1.
    if (out) *out = b.dissolve[reg] & 0x7FFF;
    return (b.dissolve[reg] >> 15) & 1;
  });
}

int TLKF_ZvkGetFaderStatus(const REGION_SELECT* sel, uint8_t* outDir, uint16_t* outPos) {
  const uint8_t current = TLKF_GetCurrentFaderDirection();
  return with_buffer(sel, 0, [&](ZvkRecvBuf_t& b) {
    auto idle = [&] {
      if (outDir) *outDir = current;
      if (outPos) *outPos = 0;
      b.faderActive = 0;
      return 1;
    };
    auto at_end = [&] {
      if (outPos) *outPos = 0;
      if (outDir) *outDir = b.faderDir;
      b.faderActive = 0;
      return 1;
    };
    if (b.kfDurCount < 2) return idle();
    const uint8_t ref = static_cast<uint8_t>(sysGetSystemTCRef());
    TcPos_t start{0, ref}, end{0, ref}, now{0, ref};
    TcCnvHMSFPos(&start, 0x01000000);
    TcCnvHMSFPos(&end, hmsf_of(b.endTime, 0x7F));
    TcCnvHMSFPos(&now, hmsf_of(b.curTime, 0x7F));
    // All three comparisons must give 3 before a position is worked out; times in any other order
    // are reported as idle.
    if (TcCmpPosPos(&end, &start) != 3 || TcCmpPosPos(&now, &start) != 3 || TcCmpPosPos(&end, &now) != 3)
      return idle();
    const bool reverse = (b.exeRunStat[0] >> 4) & 1;
    // The finishing point depends on the direction: the effect's end when running forward, its
    // start when running in reverse.
    if (!reverse ? TcCmpPosPos(&now, &end) == 3 : TcCmpPosPos(&start, &now) == 3) return at_end();
    if (current != b.faderDir && (b.rgnRunStat & 0x02)) {
      b.faderActive = 0;
      b.faderDir = current;
    }
    TcDur_t part{}, total{};
    // The part is measured from where the run began, so the position grows in both directions.
    if (!reverse)
      TcSubPosPos(&part, &now, &start);
    else
      TcSubPosPos(&part, &end, &now);
    TcSubPosPos(&total, &end, &start);
    // Also keeps the division below from dividing by zero.
    if (total.field == 0) return idle();
    // 64-bit: a part beyond 32,768 fields would overflow 32 bits.
    const int64_t pos = int64_t(part.field) * 65535 / total.field;
    // Part 75 of total 150 gives 75 * 65535 / 150 = 32767 after truncation.
    if (outPos) *outPos = static_cast<uint16_t>(pos);
    if (outDir) *outDir = b.faderDir;
    return 1;
  });
}

int TLKF_ZvkGetLEe(const PHS_REGION_SELECT* act, const PHS_REGION_SELECT* rgn, int reg, int* outInSel) {
  if (outInSel) *outInSel = 0;
  if (reg - 1 > 103) return 4;
  if (!act || !rgn) return reg >= 1 && reg <= ZVK_REGS ? 5 : 4;
  bool inSel = false, foundSel = false, foundAct = false;
  // Registers 100..104 test the spare bits 3..7 of the last bitmap byte.
  auto bit = [&](const uint8_t* bm) {
    // Register 1 is bit 0 of byte 0, and register 100 is bit 3 of byte 12. A number below 1
    // matches nothing, but the loop still runs for it to find out whether a selected region is
    // active.
    if (reg < 1) return false;
    return ((bm[(reg - 1) / 8] >> ((reg - 1) % 8)) & 1) != 0;
  };
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u) {
    const SS_PhsZvkSlot& a = act->zvk[u];
    if ((a.main | a.second) == 0) continue;
    for (int i = 0; i < ZVK_RGNS; ++i) {
      if (!zvk_in(a.main, a.second, i)) continue;
      const ZvkRecvBuf_t& b = zvkPrcInf[u].recvBuf[i];
      if (zvk_in(rgn->zvk[u].main, rgn->zvk[u].second, i)) {
        inSel = true;
        // Set before the lock test, since a locked register returns at once.
        if (outInSel) *outInSel = 1;
        if (bit(b.regLock)) return 0;
        if (bit(b.regExist)) foundSel = true;
      } else if (bit(b.regExist)) {
        foundAct = true;
      }
    }
  }
  if (reg < 1 || reg > ZVK_REGS) return inSel ? 2 : 4;
  if (foundSel) return 1;
  if (foundAct) return 3;
  return 5;
}
