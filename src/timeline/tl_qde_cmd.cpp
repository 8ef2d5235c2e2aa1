// The timeline's keyframe commands for the DME processors: one packet per
// processor the selection names, queued on its pool M (FF on H), and the
// keyframe-to-time converters of the routing.
#include <cstring>

#include "common/timecode.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_menureg.h"
#include "timeline/tl_qde.h"

namespace {

using tlqde::queue;

// Copies byte by byte because payload fields also sit at odd offsets (a time at 13, a loop start
// at 13), where a direct 16-bit load could be misaligned. The value keeps the host's byte order,
// unlike the big-endian fields of the engine's answers.
uint16_t u16_at(const uint8_t* p, size_t at) {
  uint16_t v;
  memcpy(&v, p + at, 2);
  return v;
}
uint32_t u32_at(const uint8_t* p, size_t at) {
  uint32_t v;
  memcpy(&v, p + at, 4);
  return v;
}
// A packed BCD time (hours << 24 .. frames) as the packet's 4 bytes,
// frames first.
void tc_bytes(uint32_t hmsf, uint8_t tc[4]) {
  // The lowest byte goes out first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) tc[i] = static_cast<uint8_t>(hmsf >> (8 * i));
}

// Queues `build(buffer, entry)` for every processor of the selection
// that the mirror holds.
template <typename F>
void each(const PHS_REGION_SELECT& sel, int pool, uint8_t kind, uint64_t delay, F build) {
  // Held for the whole pass, so a caller must not already hold `qdeMutex`, which is not recursive.
  // `build` runs before this function returns, which is why callers may capture locals by
  // reference.
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    if (!sel.dme[n].channel || qdePrcInf[n].host == 0) continue;
    const QdeRgn e = tlqde::entry_of(sel, n);
    // The result is ignored: a processor whose pool is full is left out, and the others still get
    // their packet.
    queue(n, pool, kind, delay, 0, [&](uint8_t* b) { return build(b, e); });
  }
}
template <typename F>
void each_m(const uint8_t* p, F build) {
  // The physical selection opens the payload; command parameters start at byte 12.
  each(tlqde::phs_at(p, 0), QDE_M, 0, 0, build);
}
// Commands whose only parameter is a byte at 12.
template <int (*W)(uint8_t*, int, uint8_t)>
void byte_cmd(const uint8_t* p) {
  const uint8_t v = p[12];
  each_m(p, [v](uint8_t* b, const QdeRgn&) { return W(b, KFP_DME, v); });
}
template <int (*W)(uint8_t*, int)>
void bare_cmd(const uint8_t* p) {
  each_m(p, [](uint8_t* b, const QdeRgn&) { return W(b, KFP_DME); });
}
// A trim flag at 12 and a time at 13.
void tc_cmd(const uint8_t* p, int (*trim)(uint8_t*, int, const uint8_t*), int (*abs)(uint8_t*, int, const uint8_t*)) {
  uint8_t tc[4];
  tc_bytes(u32_at(p, 13), tc);
  // A nonzero flag picks the relative writer, zero the absolute one; both take the same four time
  // bytes.
  auto w = p[12] ? trim : abs;
  each_m(p, [&](uint8_t* b, const QdeRgn&) { return w(b, KFP_DME, tc); });
}

// The effect the operator edits in the selection: local with LOCAL lit,
// else global with GLOBAL lit (a blinking button does not count).
QdeRecvBuf_t* edited(const PHS_REGION_SELECT& sel) {
  // Callers hold `qdeMutex` here and go on holding it while they read the returned buffer, since
  // the decoder writes to it on another thread. LOCAL is tested first, so it wins if both are lit.
  int local = 0, global = 0;
  getQdeLclGlbInfo(&local, &global);
  if (local == 2) return getQdeRecvBuf(&sel, nullptr);
  if (global == 2) return getQdeRecvBuf(nullptr, &sel);
  return nullptr;
}
int convert(const QdeRecvBuf_t* b, int kf, int32_t* time, int* index) {
  // Without a buffer the outputs stay untouched and 0 is returned. Otherwise the result is 1, and
  // either output may be null.
  if (!b) return 0;
  uint32_t t = 0;
  int i = 0;
  cvtQdeKftoTime(b, kf, &t, &i);
  if (time) *time = static_cast<int32_t>(t);
  if (index) *index = i;
  return 1;
}

}  // namespace

void TLKF_QdeRecvStore(const uint8_t* p) {
  const uint16_t reg = u16_at(p, 12);
  // An invalid register drops the command for every processor before an entry is taken.
  if (!qdeValidReg(reg)) return;
  each_m(p, [reg](uint8_t* b, const QdeRgn& e) { return TLKF_WCMD_Store(b, KFP_DME, &e, &e, reg); });
}
void TLKF_QdeRecvRegUndo(const uint8_t* p) {
  const uint8_t v = p[12];
  each_m(p, [v](uint8_t* b, const QdeRgn& e) { return TLKF_WCMD_RegUndo(b, KFP_DME, &e, &e, v); });
}
void TLKF_QdeRecvConstDur(const uint8_t* p) { byte_cmd<TLKF_WCMD_DurMode>(p); }
void TLKF_QdeRecvEffDur(const uint8_t* p) { tc_cmd(p, TLKF_WCMD_EffDurTrim, TLKF_WCMD_EffDurAbs); }
void TLKF_QdeRecvEffDelay(const uint8_t* p) { tc_cmd(p, TLKF_WCMD_EffDelayTrim, TLKF_WCMD_EffDelayAbs); }
void TLKF_QdeRecvKfDur(const uint8_t* p) { tc_cmd(p, TLKF_WCMD_KfDurTrim, TLKF_WCMD_KfDurAbs); }
void TLKF_QdeRecvInsert(const uint8_t* p) {
  const bool append = p[12] == 1;
  // Queued in a pass of its own ahead of the insert, so that in each processor's list the default
  // duration stands before the keyframe command. Swapping the two passes would reverse that order.
  each_m(p, [](uint8_t* b, const QdeRgn&) { return TLKF_SETUPCMD_DefaultKfDuration(b, KFP_DME); });
  each_m(p, [append](uint8_t* b, const QdeRgn&) {
    return append ? TLKF_WCMD_Append(b, KFP_DME) : TLKF_WCMD_Insert(b, KFP_DME);
  });
}
void TLKF_QdeRecvPaste(const uint8_t* p) {
  const bool after = p[12] == 1;
  each_m(p, [after](uint8_t* b, const QdeRgn&) {
    return after ? TLKF_WCMD_PasteAfter(b, KFP_DME) : TLKF_WCMD_PasteBefore(b, KFP_DME);
  });
}
void TLKF_QdeRecvUndo(const uint8_t* p) { bare_cmd<TLKF_WCMD_Undo>(p); }
void TLKF_QdeRecvPause(const uint8_t* p) {
  const bool ins = p[12] == 1;
  each_m(p, [ins](uint8_t* b, const QdeRgn&) { return ins ? TLKF_WCMD_InsPause(b, KFP_DME) : TLKF_WCMD_DelPause(b, KFP_DME); });
}
void TLKF_QdeRecvGotoTc(const uint8_t* p) {
  uint8_t tc[4];
  tc_bytes(u32_at(p, 13), tc);
  const bool trim = p[12] != 0;
  each_m(p, [&](uint8_t* b, const QdeRgn&) {
    // The last argument is the same-time index; a plain time has none, so it is 0, while
    // `TLKF_QdeRecvGotoKf` passes the converted one.
    return trim ? TLKF_WCMD_GotoTcTrim(b, KFP_DME, tc, 0) : TLKF_WCMD_GotoTcAbs(b, KFP_DME, tc, 0);
  });
}
void TLKF_QdeRecvRunDir(const uint8_t* p) { byte_cmd<TLKF_WCMD_RunDirection>(p); }
void TLKF_QdeRecvNormRev(const uint8_t* p) {
  const int v = p[12];
  each_m(p, [v](uint8_t* b, const QdeRgn&) { return TLKF_WCMD_NormRev(b, KFP_DME, v); });
}
void TLKF_QdeRecvEffLoop(const uint8_t* p) {
  const int v = p[12];
  each_m(p, [v](uint8_t* b, const QdeRgn&) { return TLKF_WCMD_EffLoop(b, KFP_DME, v); });
}
void TLKF_QdeRecvStopNext(const uint8_t* p) { byte_cmd<TLKF_WCMD_StopNextKf>(p); }
void TLKF_QdeRecvStop(const uint8_t* p) { bare_cmd<TLKF_WCMD_Stop>(p); }
void TLKF_QdeRecvFF(const uint8_t* p) {
  // Goes to pool H, while the other handlers here use pool M.
  each(tlqde::phs_at(p, 0), QDE_H, 0, 0, [](uint8_t* b, const QdeRgn&) { return TLKF_WCMD_FF(b, KFP_DME); });
}
void TLKF_QdeRecvJogCtl(const uint8_t* p) {
  uint8_t jog[3];
  // The count is signed: 0xFFFF is one pulse backwards, not 65535 forwards. It is converted once,
  // so each processor gets the same jog bytes.
  TLKF_CvtJogPulse(static_cast<int16_t>(u16_at(p, 12)), jog);
  each_m(p, [&](uint8_t* b, const QdeRgn&) { return TLKF_WCMD_VPlay(b, KFP_DME, jog); });
}
void TLKF_QdeRecvEffDiss(const uint8_t* p) {
  const uint16_t reg = u16_at(p, 12), second = u16_at(p, 14), word = u16_at(p, 16);
  // Zero is accepted for either register and passed on as it is; a nonzero one must be valid, or
  // the whole command is dropped.
  if ((reg && !qdeValidReg(reg)) || (second && !qdeValidReg(second))) return;
  each_m(p, [&](uint8_t* b, const QdeRgn& e) { return TLKF_WCMD_DisAtr(b, KFP_DME, &e, &e, reg, second, word); });
}
void TLKF_QdeRecvLoop(const uint8_t* p, const PHS_REGION_SELECT* sel) {
  // The target is the caller's selection, not the one in the payload; null means nothing is
  // queued.
  if (!sel) return;
  const int loop = p[12];
  const uint16_t from = u16_at(p, 13), to = u16_at(p, 15);
  const uint8_t count = p[17];
  const int countFlag = p[19];
  each(*sel, QDE_M, 0, 0, [&](uint8_t* b, const QdeRgn&) {
    return TLKF_WCMD_Loop(b, KFP_DME, loop, from, to, count, countFlag);
  });
}
void TLKF_QdeRecvFromTo(int cmd, const uint8_t* p, int32_t from, int fromFlag, int32_t to, int toFlag) {
  uint8_t f[4], t[4];
  tc_bytes(static_cast<uint32_t>(from), f);
  tc_bytes(static_cast<uint32_t>(to), t);
  const int type = p[24];
  const uint8_t mode = p[25];
  const uint8_t fi = static_cast<uint8_t>(fromFlag), ti = static_cast<uint8_t>(toFlag);
  each_m(p, [&](uint8_t* b, const QdeRgn&) {
    if (cmd == 10) return TLKF_WCMD_Modify(b, KFP_DME, mode, type, f, fi, t, ti);
    if (cmd == 11) return TLKF_WCMD_Delete(b, KFP_DME, type, f, fi, t, ti);
    if (cmd == 12) return TLKF_WCMD_Copy(b, KFP_DME, type, f, fi, t, ti);
    // Another command number builds nothing, and `queue` then gives the entry back to its pool.
    return 0;
  });
}
void TLKF_QdeRecvGotoKf(const uint8_t* p, int32_t pos, int flag, int delay) {
  uint8_t tc[4];
  tc_bytes(static_cast<uint32_t>(pos), tc);
  // Nine is taken off the requested delay: 12 waits 3, and 9 or less waits 0. The test keeps a
  // negative difference from turning into a huge unsigned wait.
  const uint64_t wait = delay > 9 ? static_cast<uint64_t>(delay - 9) : 0;
  each(tlqde::phs_at(p, 0), QDE_M, KFSB_DELAYED, wait, [&](uint8_t* b, const QdeRgn&) {
    return TLKF_WCMD_GotoTcAbs(b, KFP_DME, tc, static_cast<uint8_t>(flag));
  });
}

// Works with two selections: the value is sent to the one at byte 12, while the fader state in the
// mirror follows the one at byte 0.
void TLKF_QdeRecvFader(const uint8_t* p, int direction) {
  const uint16_t value = u16_at(p, 24);
  each(tlqde::phs_at(p, 12), QDE_M, 0, 0, [value](uint8_t* b, const QdeRgn&) { return TLKF_WCMD_Fader(b, KFP_DME, value); });
  const PHS_REGION_SELECT drive = tlqde::phs_at(p, 0);
  int local = 0;
  getQdeLclGlbInfo(&local, nullptr);
  // Can be taken here because `each` released the mutex on returning.
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    for (int c = 0; c < 4; ++c) {
      QdeRecvBuf_t& l = qdePrcInf[n].recvBuf[c];
      QdeRecvBuf_t& g = qdePrcInf[n].recvBuf[4 + c];
      if (!(drive.dme[n].channel & (1u << c))) {
        // A channel outside the driving selection ends its fader move on both effects, so its next
        // move records a new direction.
        l.faderActive = g.faderActive = 0;
        continue;
      }
      // Anything but a lit LOCAL, blinking included, puts the move on the global effect.
      QdeRecvBuf_t& on = local == 2 ? l : g;
      QdeRecvBuf_t& off = local == 2 ? g : l;
      // The direction is latched at the start of a move; later calls with another direction leave
      // it alone until the effect has been inactive.
      if (!on.faderActive) {
        on.faderDir = static_cast<uint8_t>(direction);
        on.faderActive = 1;
      }
      off.faderActive = 0;
    }
  }
}

int TLKF_QdeCvtGotoKf(const uint8_t* p, int32_t* time, int* index) {
  const PHS_REGION_SELECT sel = tlqde::phs_at(p, 12);
  std::lock_guard<std::mutex> lock(qdeMutex);
  // The keyframe number is absolute and unsigned here, unlike the signed step of the trim
  // converter.
  return convert(edited(sel), u16_at(p, 24), time, index);
}

int TLKF_QdeCvtTrimKf(const uint8_t* p, int32_t* time, int* index) {
  const PHS_REGION_SELECT sel = tlqde::phs_at(p, 12);
  std::lock_guard<std::mutex> lock(qdeMutex);
  const QdeRecvBuf_t* b = edited(sel);
  if (!b) return 0;
  // With current keyframe 5 and a step of -1, the result is 4 when bit 0x02 of `rgnRunStat` is
  // set, and 5 when it is clear.
  int offset = static_cast<int16_t>(u16_at(p, 24));
  // Between keyframes a step back lands on the current one.
  if (offset < 0 && !(b->rgnRunStat & 0x02)) ++offset;
  int kf = b->curKfNo + offset;
  if (kf < 1) kf = 1;  // before the first keyframe: the start
  // No upper limit is needed here, as `cvtQdeKftoTime` cuts the number to the last known keyframe.
  return convert(b, kf, time, index);
}

int TLKF_QdeCvtKfToTime(const uint8_t* p, uint16_t kf, int32_t* time, int* index) {
  const PHS_REGION_SELECT sel = tlqde::phs_at(p, 12);
  std::lock_guard<std::mutex> lock(qdeMutex);
  // Looks at the selection's local effects whatever the buttons show; with none selected there is
  // no answer.
  return convert(getQdeRecvBuf(&sel, nullptr), kf, time, index);
}

// Adds the durations before the keyframe and the signed effect delay to a one-hour base. The
// caller holds `qdeMutex` while the mirror's buffer is read.
void cvtQdeKftoTime(const QdeRecvBuf_t* b, int kf, uint32_t* time, int* index) {
  if (!b) return;
  const int n = b->kfDurCount > 100 ? 100 : b->kfDurCount;
  const int m = n < kf ? n : kf;
  int32_t sum = 0;
  int same = 0;
  if (m > 1) {
    // Keyframe m starts after m - 1 durations; the top bit of each is not part of its length. For
    // keyframe 4 after durations 30, 0, 0 the sum is 30 and `same` becomes 2, as two keyframes
    // before it share its time.
    for (int i = 0; i <= m - 2; ++i) sum += b->kfDur[i] & 0x7FFF;
    for (int i = m - 2; i >= 0 && (b->kfDur[i] & 0x7FFF) == 0; --i) ++same;
  }
  const uint8_t type = static_cast<uint8_t>(sysGetSystemTCRef());
  TcPos_t pos{};
  TcSetPosData(&pos, 0, type);
  // The count starts at 01:00:00:00, so the result includes that hour and a negative delay shorter
  // than an hour does not pass below zero.
  TcCnvHMSFPos(&pos, 0x01000000u);
  // Durations are in frames and the position counts fields, hence the doubling: 30 frames add 60.
  TcAddPosDur(&pos, &pos, 2 * sum);
  const uint8_t* d = b->effDelay;
  // The delay is stored frames first, with its sign in the top bit of the hours byte. Bytes 10 02
  // 00 80 (hex) give 0x00000210, two seconds and ten frames, which is then subtracted.
  const uint32_t delay = static_cast<uint32_t>(d[3] & 0x7F) << 24 | static_cast<uint32_t>(d[2]) << 16 |
                         static_cast<uint32_t>(d[1]) << 8 | (d[0] & 0x3F);
  int32_t fields = 0;
  TcCnvHMSFField(&fields, delay, type);
  if (d[3] & 0x80)
    TcSubPosDur(&pos, &pos, fields);
  else
    TcAddPosDur(&pos, &pos, fields);
  uint32_t out = 0;
  TcCnvPosHMSF(&out, &pos);
  if (time) *time = out;
  if (index) *index = same;
}
