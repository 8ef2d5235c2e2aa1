/*
 * Turns timeline command payloads and menu register requests into keyframe packets for the units
 * that own the selected regions. A selection is converted to a pair of bitmaps per unit, units
 * with empty bitmaps are skipped, and zvkQueue is handed a lambda that builds the packet in the
 * buffer it supplies. Register requests also mask the bitmaps with each unit's writable regions.
 * The conversions at the end go the other way: under ZvkLock they read the receive buffers and
 * give the keyframe times and indexes that goto, trim and the range commands work with.
 */
#include "timeline/tl_zvk_cmd.h"

#include <cstring>

#include "common/timecode.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_menureg.h"
#include "timeline/tl_zvk.h"

namespace {

// Without a registered converter the result stays zeroed, so callers find no regions and queue
// nothing.
PHS_REGION_SELECT to_phs(const REGION_SELECT& sel) {
  PHS_REGION_SELECT phs{};
  if (Timeline_Slots().cvtLogToPhs) Timeline_Slots().cvtLogToPhs(&sel, &phs);
  return phs;
}
PHS_REGION_SELECT phs_at(const uint8_t* cmd, size_t off) {
  REGION_SELECT sel;
  memcpy(&sel, cmd + off, sizeof sel);
  return to_phs(sel);
}
bool has(const ZvkRgn_t& e) { return (e.main | e.second) != 0; }
// Reads in the host's byte order, unlike the high-byte-first words of the answers. The copy allows
// odd offsets, such as 13 in the loop command.
uint16_t u16_at(const uint8_t* cmd, size_t off) {
  uint16_t v;
  memcpy(&v, cmd + off, 2);
  return v;
}
bool reg_ok(int reg) { return reg >= 1 && reg <= ZVK_REGS; }
// A time as the packets carry it: 4 bytes, frames first.
void tc_of(int32_t time, uint8_t out[4]) {
  const uint32_t v = static_cast<uint32_t>(time);
  // Shifting fixes the byte order whatever the host's: 0x01020304 gives 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The common pattern: per unit with regions in the command's selection,
// one packet of `build(buffer, entry)`.
template <typename Build>
void each_unit(const uint8_t* cmd, int pool, Build build, uint8_t kind = ZVK_WRITE, uint64_t delay = 0) {
  if (!cmd) return;
  const PHS_REGION_SELECT phs = phs_at(cmd, 0);
  for (int u = 0; u < ZVK_UNITS; ++u) {
    const ZvkRgn_t e = phs.zvk[u];
    if (!has(e)) continue;
    // The lambda refers to e and build on this stack, so it is good only while the zvkQueue call
    // runs.
    zvkQueue(u, pool, kind, delay, 0, [&](uint8_t* b) { return build(b, &e); });
  }
}

// Register management: each unit's bitmaps of a selection ANDed with the
// unit's writable regions.
ZvkRgn_t writable(const REGION_SELECT* sel, int u) {
  ZvkRgn_t e{};
  if (!sel) return e;
  const PHS_REGION_SELECT phs = to_phs(*sel);
  e = phs.zvk[u];
  // Selected regions that the unit may not write drop out: main 0x0F against a writable 0x03
  // leaves 0x03. A null selection has already returned empty.
  e.main &= zvkPrcInf[u].wrtRgn.main;
  e.second &= zvkPrcInf[u].wrtRgn.second;
  return e;
}
template <typename Build>
void each_writable(const REGION_SELECT* sel, Build build) {
  for (int u = 0; u < ZVK_UNITS; ++u) {
    const ZvkRgn_t e = writable(sel, u);
    if (has(e)) zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return build(b, &e); });
  }
}
template <typename Build>
void each_pair(const REGION_SELECT* src, const REGION_SELECT* dst, Build build) {
  for (int u = 0; u < ZVK_UNITS; ++u) {
    const ZvkRgn_t s = writable(src, u), d = writable(dst, u);
    // Both selections need a writable region on the same unit; a source on one unit with its
    // destination on another gives no packet.
    if (has(s) && has(d)) zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return build(b, &s, &d); });
  }
}

typedef int (*RangeBuild)(uint8_t*, int, KfpRgn, KfpRgn, uint16_t, uint16_t);
void reg_range(const REGION_SELECT* sel, uint16_t first, uint16_t last, RangeBuild build) {
  if (!reg_ok(first) || !reg_ok(last)) return;
  each_writable(sel, [&](uint8_t* b, const ZvkRgn_t* e) { return build(b, KFP_ZVK, e, e, first, last); });
}

typedef int (*TcBuild)(uint8_t*, int, const uint8_t*);
void trim_or_abs(const uint8_t* cmd, TcBuild trim, TcBuild abs) {
  // Byte 12 picks the builder once for all units: zero is absolute, anything else trims. The value
  // follows from byte 13.
  const TcBuild f = cmd[12] ? trim : abs;
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return f(b, KFP_ZVK, cmd + 13); });
}

typedef int (*RangeCmd)(uint8_t*, int, int, const uint8_t*, uint8_t, const uint8_t*, uint8_t);
void from_to(const uint8_t* cmd, RangeCmd build, int32_t from, int fromIdx, int32_t to, int toIdx) {
  // Encoded once, outside the loop, because each unit gets the same range. The indexes travel as
  // single bytes, so they need to lie in 0..255.
  uint8_t f[4], t[4];
  tc_of(from, f);
  tc_of(to, t);
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) {
    return build(b, KFP_ZVK, cmd[24], f, static_cast<uint8_t>(fromIdx), t, static_cast<uint8_t>(toIdx));
  });
}

// The receive buffer of the first region of the selection at cmd + off.
const ZvkRecvBuf_t* ref_buffer(const uint8_t* cmd, size_t off) {
  const PHS_REGION_SELECT phs = phs_at(cmd, off);
  // The pointer leads into the shared mirror, so callers take ZvkLock first and hold it until they
  // are done with the buffer.
  return getZvkRecvBuf(&phs);
}

}  // namespace

void TLKF_ZvkRecvStore(const uint8_t* cmd) {
  const uint16_t reg = u16_at(cmd, 12);
  if (!reg_ok(reg)) return;
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t* e) { return TLKF_WCMD_Store(b, KFP_ZVK, e, e, reg); });
}
void TLKF_ZvkRecvRegUndo(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t* e) { return TLKF_WCMD_RegUndo(b, KFP_ZVK, e, e, cmd[12]); });
}
void TLKF_ZvkRecvConstDur(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_DurMode(b, KFP_ZVK, cmd[12]); });
}
void TLKF_ZvkRecvEffDur(const uint8_t* cmd) { trim_or_abs(cmd, TLKF_WCMD_EffDurTrim, TLKF_WCMD_EffDurAbs); }
void TLKF_ZvkRecvEffDelay(const uint8_t* cmd) { trim_or_abs(cmd, TLKF_WCMD_EffDelayTrim, TLKF_WCMD_EffDelayAbs); }
void TLKF_ZvkRecvKfDur(const uint8_t* cmd) { trim_or_abs(cmd, TLKF_WCMD_KfDurTrim, TLKF_WCMD_KfDurAbs); }
void TLKF_ZvkRecvInsert(const uint8_t* cmd) {
  const bool append = cmd[12] == 1;
  // The default duration is queued in a pass of its own, ahead of the append or insert that
  // creates the keyframe.
  each_unit(cmd, ZVK_M, [](uint8_t* b, const ZvkRgn_t*) { return TLKF_SETUPCMD_DefaultKfDuration(b, KFP_ZVK); });
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) {
    return append ? TLKF_WCMD_Append(b, KFP_ZVK) : TLKF_WCMD_Insert(b, KFP_ZVK);
  });
}
void TLKF_ZvkRecvModify(const uint8_t* cmd, int32_t from, int fromIdx, int32_t to, int toIdx) {
  // from_to cannot serve here: the modify builder takes one more argument, byte 25, ahead of byte
  // 24.
  uint8_t f[4], t[4];
  tc_of(from, f);
  tc_of(to, t);
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) {
    return TLKF_WCMD_Modify(b, KFP_ZVK, cmd[25], cmd[24], f, static_cast<uint8_t>(fromIdx), t,
                            static_cast<uint8_t>(toIdx));
  });
}
void TLKF_ZvkRecvDelete(const uint8_t* cmd, int32_t from, int fromIdx, int32_t to, int toIdx) {
  from_to(cmd, TLKF_WCMD_Delete, from, fromIdx, to, toIdx);
}
void TLKF_ZvkRecvCopy(const uint8_t* cmd, int32_t from, int fromIdx, int32_t to, int toIdx) {
  from_to(cmd, TLKF_WCMD_Copy, from, fromIdx, to, toIdx);
}
void TLKF_ZvkRecvPaste(const uint8_t* cmd) {
  const bool after = cmd[12] == 1;
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) {
    return after ? TLKF_WCMD_PasteAfter(b, KFP_ZVK) : TLKF_WCMD_PasteBefore(b, KFP_ZVK);
  });
}
void TLKF_ZvkRecvUndo(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_Undo(b, KFP_ZVK); });
}
void TLKF_ZvkRecvPause(const uint8_t* cmd) {
  const bool insert = cmd[12] == 1;
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) {
    return insert ? TLKF_WCMD_InsPause(b, KFP_ZVK) : TLKF_WCMD_DelPause(b, KFP_ZVK);
  });
}
void TLKF_ZvkRecvGotoTc(const uint8_t* cmd) {
  // Any nonzero byte means trim here, where paste and pause test for exactly 1.
  const bool trim = cmd[12] != 0;
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) {
    return trim ? TLKF_WCMD_GotoTcTrim(b, KFP_ZVK, cmd + 13, 0) : TLKF_WCMD_GotoTcAbs(b, KFP_ZVK, cmd + 13, 0);
  });
}
void TLKF_ZvkRecvGotoKf(const uint8_t* cmd, int32_t time, int index, int maxDelay) {
  uint8_t tc[4];
  tc_of(time, tc);
  // The packet waits for the part of maxDelay that TLKF_ZvkGetDelay does not cover: 5 against 2
  // waits 3. The comparison comes first because a negative difference cast to uint64_t would
  // become a huge delay. Even with delay 0 the packet goes as ZVK_DELAYED.
  const uint64_t delay = maxDelay > TLKF_ZvkGetDelay() ? static_cast<uint64_t>(maxDelay - TLKF_ZvkGetDelay()) : 0;
  each_unit(
      cmd, ZVK_M,
      [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_GotoTcAbs(b, KFP_ZVK, tc, static_cast<uint8_t>(index)); },
      ZVK_DELAYED, delay);
}
void TLKF_ZvkRecvRunDir(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_RunDirection(b, KFP_ZVK, cmd[12]); });
}
void TLKF_ZvkRecvNormRev(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_NormRev(b, KFP_ZVK, cmd[12]); });
}
void TLKF_ZvkRecvEffLoop(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_EffLoop(b, KFP_ZVK, cmd[12]); });
}
void TLKF_ZvkRecvStopNext(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_StopNextKf(b, KFP_ZVK, cmd[12]); });
}
void TLKF_ZvkRecvStop(const uint8_t* cmd) {
  each_unit(cmd, ZVK_M, [](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_Stop(b, KFP_ZVK); });
}
void TLKF_ZvkRecvFF(const uint8_t* cmd) {
  each_unit(cmd, ZVK_H, [](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_FF(b, KFP_ZVK); });
}
void TLKF_ZvkRecvJogCtl(const uint8_t* cmd) {
  uint8_t jog[3];
  // The pulse count is signed, hence the cast: 0xFFFF is -1.
  TLKF_CvtJogPulse(static_cast<int16_t>(u16_at(cmd, 12)), jog);
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t*) { return TLKF_WCMD_VPlay(b, KFP_ZVK, jog); });
}
void TLKF_ZvkRecvEffDiss(const uint8_t* cmd) {
  const uint16_t r = u16_at(cmd, 12), v = u16_at(cmd, 14), w = u16_at(cmd, 16);
  // Register 0 is let through for both numbers; TLMN_ZvkRecvTmpEffDiss sends 0 to reach the
  // temporary dissolve.
  if (r > ZVK_REGS || v > ZVK_REGS) return;
  each_unit(cmd, ZVK_M, [&](uint8_t* b, const ZvkRgn_t* e) { return TLKF_WCMD_DisAtr(b, KFP_ZVK, e, e, r, v, w); });
}
void TLKF_ZvkRecvLoop(const uint8_t* cmd, const PHS_REGION_SELECT* phsSel) {
  if (!cmd || !phsSel) return;
  const uint16_t from = u16_at(cmd, 13), to = u16_at(cmd, 15);
  for (int u = 0; u < ZVK_UNITS; ++u) {
    if (!has(phsSel->zvk[u])) continue;
    zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0,
             [&](uint8_t* b) { return TLKF_WCMD_Loop(b, KFP_ZVK, cmd[12], from, to, cmd[17], cmd[19]); });
  }
}

void TLKF_ZvkRecvFader(const uint8_t* cmd, int dir) {
  if (!cmd) return;
  // Two selections with separate jobs: the one at byte 12 decides which units are sent the value,
  // the one at byte 0 which regions are marked as active on the fader.
  const PHS_REGION_SELECT sel = phs_at(cmd, 0), ref = phs_at(cmd, 12);
  const uint16_t value = u16_at(cmd, 24);
  for (int u = 0; u < ZVK_UNITS; ++u) {
    if (has(ref.zvk[u]))
      zvkQueue(u, ZVK_M, ZVK_WRITE, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_Fader(b, KFP_ZVK, value); });
    // The fader fields are read by the getters on other threads.
    ZvkLock lock;
    for (int i = 0; i < ZVK_RGNS; ++i) {
      ZvkRecvBuf_t& b = zvkPrcInf[u].recvBuf[i];
      if (!zvk_in(sel.zvk[u].main, sel.zvk[u].second, i)) {
        b.faderActive = 0;
      } else if (b.faderActive == 0) {
        // The direction is taken only as a region becomes active. A region marked with dir 1 keeps
        // it through later commands with dir 0, until a command that leaves the region out clears
        // the mark.
        b.faderDir = static_cast<uint8_t>(dir);
        b.faderActive = 1;
      }
    }
  }
}

// ---- register management ----
void tlmn_zvk_recv_reg(int kind, const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                       uint16_t dstReg, uint8_t option) {
  if (kind != 0 && kind != 1) return;
  if (!reg_ok(first) || !reg_ok(last) || !reg_ok(dstReg)) return;
  each_pair(src, dst, [&](uint8_t* b, const ZvkRgn_t* s, const ZvkRgn_t* d) {
    // The kind was checked above, so anything but 0 is a move; both builders take the same
    // arguments.
    return kind == 0 ? TLKF_WCMD_CopyReg(b, KFP_ZVK, s, s, first, last, d, d, dstReg, option)
                     : TLKF_WCMD_MoveReg(b, KFP_ZVK, s, s, first, last, d, d, dstReg, option);
  });
}
void TLMN_ZvkRecvRegCopy(const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                         uint16_t dstReg, uint8_t option) {
  tlmn_zvk_recv_reg(0, src, first, last, dst, dstReg, option);
}
void TLMN_ZvkRecvRegMove(const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                         uint16_t dstReg, uint8_t option) {
  tlmn_zvk_recv_reg(1, src, first, last, dst, dstReg, option);
}
void TLMN_ZvkRecvRegSwap(const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                         uint16_t dstReg, uint8_t option) {
  if (!reg_ok(first) || !reg_ok(last) || !reg_ok(dstReg)) return;
  each_pair(src, dst, [&](uint8_t* b, const ZvkRgn_t* s, const ZvkRgn_t* d) {
    return TLKF_WCMD_SwapReg(b, KFP_ZVK, s, s, first, last, d, d, dstReg, option);
  });
}
void TLMN_ZvkRecvRegMerge(const REGION_SELECT* src, uint16_t srcReg, const REGION_SELECT* dst, uint16_t dstReg) {
  if (!reg_ok(srcReg) || !reg_ok(dstReg)) return;
  each_pair(src, dst, [&](uint8_t* b, const ZvkRgn_t* s, const ZvkRgn_t* d) {
    return TLKF_WCMD_MergeReg(b, KFP_ZVK, s, s, srcReg, d, d, dstReg);
  });
}
void TLMN_ZvkRecvRegDelete(const REGION_SELECT* sel, uint16_t first, uint16_t last) {
  reg_range(sel, first, last, TLKF_WCMD_DeleteReg);
}
void TLMN_ZvkRecvRegDeleteByForce(const REGION_SELECT* sel, uint16_t first, uint16_t last) {
  reg_range(sel, first, last, TLKF_WCMD_DeleteRegByForce);
}
void TLMN_ZvkRecvRegLock(const REGION_SELECT* sel, uint16_t first, uint16_t last, uint8_t lock) {
  reg_range(sel, first, last, lock ? TLKF_WCMD_LockReg : TLKF_WCMD_UnlockReg);
}
void TLMN_ZvkRecvRegName(const REGION_SELECT* sel, uint16_t reg, const uint8_t label[8]) {
  if (!reg_ok(reg) || !label) return;
  each_writable(sel, [&](uint8_t* b, const ZvkRgn_t* e) { return TLKF_WCMD_RegLabel(b, KFP_ZVK, e, e, reg, label); });
}
void TLMN_ZvkRecvRegEffDiss(const REGION_SELECT* sel, uint16_t reg, uint16_t second, uint16_t word) {
  if (reg > ZVK_REGS || second > ZVK_REGS) return;
  each_writable(sel,
                [&](uint8_t* b, const ZvkRgn_t* e) { return TLKF_WCMD_DisAtr(b, KFP_ZVK, e, e, reg, second, word); });
}
void TLMN_ZvkRecvTmpEffDiss(const REGION_SELECT* sel, uint16_t word) {
  // Bit 15 (dissolve on) from the temporary dissolve of the first
  // writable selected region.
  const ZvkRecvBuf_t* first = nullptr;
  uint16_t stored = 0;
  {
    ZvkLock lock;
    for (int u = 0; u < ZVK_UNITS && !first; ++u) {
      const ZvkRgn_t e = writable(sel, u);
      const int i = zvk_first(e.main, e.second);
      if (i >= 0) {
        first = &zvkPrcInf[u].recvBuf[i];
        // The word is copied out under the lock. Afterwards first is just a null test, and the
        // packets are queued with the lock released.
        stored = first->dissolve[0];
      }
    }
  }
  if (!first) return;
  // Word 0x0123 with 0x8045 stored sends 0x8123. The same word goes to each writable region, even
  // where its own bit 15 differs.
  const uint16_t v = static_cast<uint16_t>((word & 0x7FFF) | (stored & 0x8000));
  each_writable(sel, [&](uint8_t* b, const ZvkRgn_t* e) { return TLKF_WCMD_DisAtr(b, KFP_ZVK, e, e, 0, 0, v); });
}

// ---- conversions ----
void cvtZvkKftoTime(const ZvkRecvBuf_t* buf, int k, int32_t* outTime, int* outIndex) {
  if (!buf) return;
  const uint8_t ref = static_cast<uint8_t>(sysGetSystemTCRef());
  // A k past the list means its last keyframe. Zero, 1 and negative numbers skip the sums below
  // and give the start with index 0.
  int n = k < buf->kfDurCount ? k : buf->kfDurCount;
  if (n > 100) n = 100;
  int64_t sum = 0;
  int index = 0;
  if (n > 1) {
    // Keyframe n starts after the n - 1 durations before it: 10, 20, 30 with k = 3 gives 30. The
    // top bit is not part of a duration.
    for (int i = 0; i < n - 1; ++i) sum += buf->kfDur[i] & 0x7FFF;
    // Keyframes behind zero durations share one time, and the index tells them apart. Durations
    // 10, 0, 0, 5 put keyframes 2, 3 and 4 at 10 with indexes 0, 1 and 2.
    for (int i = n - 2; i >= 0 && (buf->kfDur[i] & 0x7FFF) == 0; --i) ++index;
  }
  TcPos_t start{0, ref}, t{};
  // Times count from hour 1, which leaves room to take a negative effect delay off an early
  // keyframe.
  TcCnvHMSFPos(&start, 0x01000000);
  // TcAddPosDur takes fields, as the delay below shows, so each unit of duration counts as two: 15
  // adds 30.
  TcAddPosDur(&t, &start, static_cast<int32_t>(2 * sum));
  // The masks drop the flag bits of the top and bottom bytes. Bit 7 of the top byte is the delay's
  // sign and is tested below.
  const uint32_t delay = static_cast<uint32_t>((buf->effDelay[3] & 0x7F) << 24 | buf->effDelay[2] << 16 |
                                               buf->effDelay[1] << 8 | (buf->effDelay[0] & 0x3F));
  int32_t dfield = 0;
  TcCnvHMSFField(&dfield, delay, ref);
  TcPos_t res{};
  if (buf->effDelay[3] & 0x80)
    TcSubPosDur(&res, &t, dfield);
  else
    TcAddPosDur(&res, &t, dfield);
  uint32_t hmsf = 0;
  TcCnvPosHMSF(&hmsf, &res);
  if (outTime) *outTime = static_cast<int32_t>(hmsf);
  if (outIndex) *outIndex = index;
}

int TLKF_ZvkCvtGotoKf(const uint8_t* cmd, int32_t* outTime, int* outIndex) {
  if (!cmd) return 0;
  ZvkLock lock;
  const ZvkRecvBuf_t* b = ref_buffer(cmd, 12);
  if (!b) return 0;
  // Still under the lock, as b points into the mirror. The keyframe is looked up in the selection
  // at byte 12, not the one at byte 0.
  cvtZvkKftoTime(b, u16_at(cmd, 24), outTime, outIndex);
  return 1;
}

int TLKF_ZvkCvtTrimKf(uint8_t* cmd, int32_t* outTime, int* outIndex) {
  if (!cmd) return 0;
  ZvkLock lock;
  const ZvkRecvBuf_t* b = ref_buffer(cmd, 12);
  if (!b) return 0;
  int16_t t = static_cast<int16_t>(u16_at(cmd, 24));
  // Between keyframes, one step back lands on the keyframe last passed. With curKfNo 3, a trim of
  // -1 becomes 0 and aims at 3; standing on keyframe 3 it stays -1 and aims at 2. The changed trim
  // is written back for whoever reads the command next.
  if (t < 0 && !(b->rgnRunStat & 0x02)) {
    ++t;
    memcpy(cmd + 24, &t, 2);
  }
  int target = t + b->curKfNo;
  if (target < 1) target = 0;  // a trim before keyframe 1 goes to the start
  cvtZvkKftoTime(b, target, outTime, outIndex);
  return 1;
}

int TLKF_ZvkCvtKfToTime(const REGION_SELECT* sel, uint16_t k, int32_t* outTime, int* outIndex) {
  if (!sel) return 0;
  const PHS_REGION_SELECT phs = to_phs(*sel);
  ZvkLock lock;
  const ZvkRecvBuf_t* b = getZvkRecvBuf(&phs);
  if (!b) return 0;
  cvtZvkKftoTime(b, k, outTime, outIndex);
  return 1;
}

int TLKF_ZvkChkRegExist(const REGION_SELECT* sel, int reg) {
  // An out-of-range register gives 0, just as a missing one does. One selected region that has it
  // is enough for 1.
  if (!sel || !reg_ok(reg)) return 0;
  const PHS_REGION_SELECT phs = to_phs(*sel);
  ZvkLock lock;
  for (int u = 0; u < ZVK_UNITS; ++u)
    for (int i = 0; i < ZVK_RGNS; ++i)
      if (zvk_in(phs.zvk[u].main, phs.zvk[u].second, i) && chkZvkLabelBit(zvkPrcInf[u].recvBuf[i].regExist, reg))
        return 1;
  return 0;
}
