// The panel keyframe mirror's status getters, register checks and
// keyframe times.  They read the mirror under its lock on the caller's
// thread; nothing here sends a command.
#include <cstring>

#include "common/timecode.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_pnlkf_int.h"

using namespace pnlkf;

namespace {

PnlPrcInf_t& P() { return pnlPrcInf; }

// ACT keeps the channels in actRgn and WRT those in wrtRgn, while MASK keeps every channel an
// entry can name, whatever its state.
enum Narrow { ACT, MASK, WRT };
// The selection's panel entry, narrowed as the getter asks.
PnlRgn_t narrow(const REGION_SELECT* sel, Narrow how) {
  PnlRgn_t r = entry_of(sel);
  switch (how) {
    case ACT: and_rgn(&r, P().actRgn); break;
    // All 3 flag bits, 12 device bits and the macro bit pass, so register queries also answer for
    // channels that are not in actRgn.
    case MASK: and_rgn(&r, PnlRgn_t{7, 0x0FFF, 1}); break;
    case WRT: and_rgn(&r, P().wrtRgn); break;
  }
  return r;
}
const PnlRecvBuf_t* buf_of(const REGION_SELECT* sel, Narrow how) {
  const PnlRgn_t r = narrow(sel, how);
  return getPnlRcvBuf(&r);
}
uint8_t tc_type() { return static_cast<uint8_t>(sysGetSystemTCRef()); }

// The current keyframe's duration word, when it is held.
bool current_dur(const PnlRecvBuf_t& b, uint16_t* d) {
  // Keyframe numbers start at 1, so number 3 reads kfDur[2] and 0 means none. On false *d stays
  // unwritten, so callers must test the result before using it.
  if (b.curKfNo < 1 || b.curKfNo > b.kfDurCount || b.curKfNo > 100) return false;
  *d = b.kfDur[b.curKfNo - 1];
  return true;
}
int run_status(const PnlRecvBuf_t& b) {
  // The running flag wins and gives 1. Otherwise 2 means stopped on a keyframe whose duration word
  // has the pause bit (bit 15) set, which counts only while bit 1 of rgnRunStat is set.
  if (b.running) return 1;
  uint16_t d;
  if ((b.rgnRunStat & 2) && current_dur(b, &d)) return (d & 0x8000) ? 2 : 0;
  return 0;
}
// Frames as a BCD duration (hours, minutes, seconds, frames in memory).
uint32_t frames_bcd(uint32_t frames) {
  uint32_t hmsf = 0;
  // The converter counts fields, two to a frame, hence the doubling.
  TcCnvFieldHMSF(&hmsf, static_cast<int32_t>(frames * 2), tc_type());
  // Hours go first in memory, the reverse of fields_tc, so 1 h 2 min 3 s 4 frames is stored as the
  // bytes 01 02 03 04. Copying bytes keeps that order on any host.
  const uint8_t out[4] = {static_cast<uint8_t>(hmsf >> 24), static_cast<uint8_t>(hmsf >> 16),
                          static_cast<uint8_t>(hmsf >> 8), static_cast<uint8_t>(hmsf)};
  uint32_t v;
  memcpy(&v, out, 4);
  return v;
}
// Position of keyframe-timecode `tc` (hours bits 0-6, frames bits 0-5).
TcPos_t pos_of(const uint8_t tc[4]) {
  TcPos_t p{};
  TcSetPosData(&p, tc_fields(tc, tc_type()), tc_type());
  return p;
}
bool at_or_after(const TcPos_t& a, const TcPos_t& b) { return TcCmpPosPos(&a, &b) == 3; }

const PnlRecvBuf_t* device_buf(int device) {
  // Only the 12 device channels can be reached this way; P-BUS, GPI and the macro channels lie
  // behind them in recvBuf. The pointer leads into the live mirror, so use it only under the lock.
  if (device < 0 || device >= 12) return nullptr;
  return &P().recvBuf[device];
}

template <typename F>
auto read(F f) {
  // The lock covers the whole of f, so the buffer it finds cannot change between lookup and copy.
  // Callers must copy values out and never return the buffer pointer. The mutex is recursive, so a
  // thread that already holds it may call these getters.
  Hold h(TLKF_PnlMutex());
  return f();
}

}  // namespace

int TLKF_PnlGetRegExistInfo(const REGION_SELECT* sel, uint8_t* out32) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, MASK);
    if (!b || !out32) return 0;
    // 32 bytes hold 256 registers, one bit each, with register 1 in bit 0 of byte 0, as reg_bit
    // reads them.
    memcpy(out32, b->regExist, 32);
    return 1;
  });
}
int TLKF_PnlGetRegLockInfo(const REGION_SELECT* sel, uint8_t* out32) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, MASK);
    if (!b || !out32) return 0;
    memcpy(out32, b->regLock, 32);
    return 1;
  });
}
int TLKF_PnlGetCurrentRegNo(const REGION_SELECT* sel, uint16_t* out) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    if (!b || !out) return 0;
    *out = b->curRegNo;
    return 1;
  });
}
int TLKF_PnlGetRunStatus(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    return b ? run_status(*b) : 0;
  });
}
int TLKF_PnlGetRegUndo(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    return b ? static_cast<int>(b->storeUndo) : 0;
  });
}
int TLKF_PnlGetRegLabel(const REGION_SELECT* sel, int reg, char* out8) {
  return read([&] {
    PnlRgn_t r = narrow(sel, MASK);
    // This check must stay first: it gets a writable entry, whose contents afterwards choose the
    // buffer, and reg then indexes regLabel directly.
    if (!out8 || !chkPnlPhsRgnByRegNum(&r, reg)) return 0;
    const PnlRecvBuf_t* b = getPnlRcvBuf(&r);
    if (!b) return 0;
    memcpy(out8, b->regLabel[reg], 8);
    return 1;
  });
}
int TLKF_PnlGetConstDur(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    return b ? (b->editStat[0] >> 4 & 1) : 0;
  });
}
int TLKF_PnlGetEffDur(const REGION_SELECT* sel, uint32_t* out) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    if (!b || !out) return 0;
    *out = 0;
    // With fewer than two keyframes there is no interval to add up, so the answer is a valid
    // duration of zero.
    if (b->kfDurCount < 2) return 1;
    uint32_t sum = 0;
    // A duration runs from its keyframe to the next, so the last one is left out: 10, 20, 30 and
    // 40 frames give 60. The mask drops the pause bit, which would otherwise add 32768 frames.
    for (int i = 0; i < b->kfDurCount - 1 && i < 100; ++i) sum += b->kfDur[i] & 0x7FFF;
    *out = frames_bcd(sum);
    return 1;
  });
}
int TLKF_PnlGetEffDelay(const REGION_SELECT* sel, uint32_t* out) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    if (!b || !out) return 0;
    // The mirror holds frames first, and the answer wants hours first. The hours byte is passed
    // whole, so its bit 7, the sign of a negative delay, survives; only the frames byte is masked.
    const uint8_t v[4] = {b->effDelay[3], b->effDelay[2], b->effDelay[1], static_cast<uint8_t>(b->effDelay[0] & 0x3F)};
    memcpy(out, v, 4);
    return 1;
  });
}
int TLKF_PnlGetKfDur(const REGION_SELECT* sel, uint32_t* out) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    if (!b || !out) return 0;
    // When no current keyframe is held the call still succeeds, with a duration of 0.
    uint16_t d;
    *out = current_dur(*b, &d) ? frames_bcd(d & 0x7FFFu) : 0;
    return 1;
  });
}
int TLKF_PnlGetPause(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    uint16_t d;
    return (b && current_dur(*b, &d)) ? (d >> 15 & 1) : 0;
  });
}
int TLKF_PnlGetRunDir(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    // Bit 4 set means reverse. A missing buffer gives -1 rather than 0, so that it is not taken
    // for forward.
    return b ? (b->exeRunStat[0] >> 4 & 1) : -1;
  });
}
int TLKF_PnlGetNormRev(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    return b ? (b->exeRunStat[1] >> 3 & 1) : 0;
  });
}
int TLKF_PnlGetEffLoop(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    return b ? (b->exeRunStat[0] >> 5 & 1) : 0;
  });
}
int TLKF_PnlGetStopNext(const REGION_SELECT* sel) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    return b ? (b->exeRunStat[1] >> 6 & 1) : 0;
  });
}
int TLKF_PnlGetKfNumber(const REGION_SELECT* sel, int kind) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, ACT);
    if (!b) return 0;
    switch (kind) {
      case 0: return static_cast<int>(b->firstKfNo);
      case 1: return static_cast<int>(b->numOfKf);
      case 2: return static_cast<int>(b->curKfNo);
      default: return 0;
    }
  });
}

// Works out how far the effect has run as a fader position from 0 to 0xFFFF. Unlike the other
// getters it also writes the mirror (faderActive and faderDir), so it needs a writable buffer and
// holds the lock throughout.
int TLKF_PnlGetFaderStatus(const REGION_SELECT* sel, uint8_t* direction, uint16_t* position) {
  Hold h(TLKF_PnlMutex());
  const PnlRgn_t r = narrow(sel, ACT);
  PnlRecvBuf_t* b = getPnlRcvBuf(&r);
  if (!b || !direction || !position) return 0;
  // Bytes run frames, seconds, minutes, hours, so effects start at 01:00:00:00.
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  const TcPos_t S = pos_of(kStart), E = pos_of(b->endTime), C = pos_of(b->curTime);
  const uint8_t present = TLKF_GetCurrentFaderDirection();
  auto idle = [&](uint8_t dir) {
    *direction = dir;
    *position = 0;
    b->faderActive = 0;
    return 1;
  };
  // A position makes sense only with two or more keyframes and times in the order start, current,
  // end. Anything else reports position 0 with the present fader direction.
  if (b->kfDurCount <= 1 || !at_or_after(E, S) || !at_or_after(C, S) || !at_or_after(E, C)) return idle(present);
  const bool reverse = (b->exeRunStat[0] >> 4 & 1) != 0;
  // The effect has arrived: at the start in reverse, at the end when forward. The position falls
  // back to 0 and the stored direction is kept.
  if (reverse ? at_or_after(S, C) : at_or_after(C, E)) return idle(b->faderDir);
  // A changed fader direction is taken over only while bit 1 of rgnRunStat is set; otherwise the
  // stored one goes on being reported.
  if (present != b->faderDir && (b->rgnRunStat & 2)) {
    b->faderActive = 0;
    b->faderDir = present;
  }
  TcDur_t d{}, l{};
  // Distance is measured from where the run began. In an effect of 600 fields, standing at field
  // 150 gives 150 * 65535 / 600 = 16383 forward, and 450 * 65535 / 600 = 49151 in reverse.
  if (reverse)
    TcSubPosPos(&d, &E, &C);
  else
    TcSubPosPos(&d, &C, &S);
  TcSubPosPos(&l, &E, &S);
  // An effect of zero length would divide by zero below.
  if (l.field == 0) return idle(present);
  // 64-bit: a long effect would overflow the product in 32 bits.
  *position = static_cast<uint16_t>(static_cast<int64_t>(d.field) * 0xFFFF / l.field);
  *direction = b->faderDir;
  return 1;
}

int TLKF_PnlChkRegExist(const REGION_SELECT* sel, int reg) {
  return read([&] {
    PnlRgn_t r = narrow(sel, MASK);
    if (!chkPnlPhsRgnByRegNum(&r, reg)) return 0;
    // One selected channel that holds the register is enough for a 1. The map is taken after the
    // check, which may have altered the entry.
    const uint16_t m = chmap(r);
    for (int ch = 0; ch < PNL_CHANNELS; ++ch)
      if ((m >> ch & 1) && reg_bit(P().recvBuf[ch].regExist, reg)) return 1;
    return 0;
  });
}
int TLKF_PnlChkRegExistCmd(const uint8_t* p) {
  if (!p) return 0;
  const REGION_SELECT sel = sel_at(p, 0);
  uint16_t reg;
  // The register number follows the 12-byte offset of the selection and is copied out because p
  // need not be aligned.
  memcpy(&reg, p + 12, 2);
  return TLKF_PnlChkRegExist(&sel, reg);
}

int TLKF_DevGetRunStatus(int device) {
  return read([&] {
    const PnlRecvBuf_t* b = device_buf(device);
    return b ? run_status(*b) : 0;
  });
}
int TLKF_PbusGetRunStatus() {
  return read([] { return run_status(P().recvBuf[PNL_CH_PBUS]); });
}
int TLKF_GpiGetRunStatus() {
  return read([] { return run_status(P().recvBuf[PNL_CH_GPI]); });
}
int TLKF_DevGetCrtRegNum(int device) {
  return read([&] {
    const PnlRecvBuf_t* b = device_buf(device);
    return b ? static_cast<int>(b->curRegNo) : 0;
  });
}
int TLKF_DevGetCrtKFNum(int device) {
  return read([&] {
    const PnlRecvBuf_t* b = device_buf(device);
    return b ? static_cast<int>(b->curKfNo) : 0;
  });
}
int TLKF_DevGetExistStatus(int device, uint8_t* out) {
  return read([&] {
    const PnlRecvBuf_t* b = device_buf(device);
    if (!b || !out) return 0;
    *out = b->numOfKf != 0 ? 1 : 0;
    return 1;
  });
}
int TLKF_DevGetEffDelay(int device, TcDur_t* out) {
  return read([&] {
    const PnlRecvBuf_t* b = device_buf(device);
    if (!b || !out) return 0;
    const uint8_t type = tc_type();
    TcSetDurData(out, delay_fields(b->effDelay, type), type);
    return 1;
  });
}

// Grades register reg of sel against ref: 0 locked on a shared channel, 1 present on a shared
// channel, 2 ref fails the register check although channels are shared, 3 present only outside
// ref, 4 bad arguments or sel fails the check, 5 present nowhere in sel. *refFlag becomes 1 once a
// shared channel is met.
int TLKF_PnlGetLEe(const PHS_REGION_SELECT* sel, const PHS_REGION_SELECT* ref, int reg, int* refFlag) {
  if (refFlag) *refFlag = 0;
  if (!sel || !ref) return 4;
  if (reg > 256) return 4;
  Hold h(TLKF_PnlMutex());
  const PnlRgn_t s = entry_of(*sel), rf = entry_of(*ref);
  // Devices, P-BUS, GPI and the timeline macro; the macro channel is not examined.
  const uint16_t sm = chmap(s) & 0x7FFF, rm = chmap(rf) & 0x7FFF;
  bool selInRef = false, inSel = false, inRef = false;
  for (int ch = 0; ch < 15; ++ch) {
    if (!(sm >> ch & 1)) continue;
    const PnlRecvBuf_t& b = P().recvBuf[ch];
    const bool exists = reg_bit(b.regExist, reg);
    if (rm >> ch & 1) {
      selInRef = true;
      if (refFlag) *refFlag = 1;
      // A lock outranks every other result, so the scan ends here; refFlag is set before this for
      // that reason.
      if (reg_bit(b.regLock, reg)) return 0;
      inRef = inRef || exists;
    }
    inSel = inSel || exists;
  }
  // The checks get copies because they take writable entries.
  PnlRgn_t refCopy = rf, selCopy = s;
  if (!chkPnlPhsRgnByRegNum(&refCopy, reg) && selInRef) return 2;
  if (!chkPnlPhsRgnByRegNum(&selCopy, reg)) return 4;
  if (!inSel) return 5;
  return inRef ? 1 : 3;
}

// Time of a keyframe: the start, plus the durations before it, plus the signed effect delay.
// *index tells apart keyframes that share one time.
void cvtPnlKtTim(const PnlRecvBuf_t* b, int keyframe, uint8_t out[4], int* index) {
  if (!b || !out) return;
  const uint8_t type = tc_type();
  const unsigned count = b->kfDurCount > 100 ? 100 : b->kfDurCount;
  // Numbers past the end, and negative ones through the unsigned cast, become the last keyframe.
  const unsigned m = static_cast<unsigned>(keyframe) < count ? static_cast<unsigned>(keyframe) : count;
  uint32_t sum = 0;
  int same = 0;
  if (count != 0 && m > 1) {
    for (unsigned k = 1; k < m; ++k) sum += b->kfDur[k - 1] & 0x7FFF;
    // Counts the zero durations directly before the keyframe. With durations 10, 0, 0, 25,
    // keyframe 4 lies 10 frames after the start and gets index 2, since keyframes 2 and 3 share
    // its time.
    for (unsigned k = m - 1; k >= 1 && (b->kfDur[k - 1] & 0x7FFF) == 0; --k) ++same;
  }
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  TcPos_t pos{};
  TcSetPosData(&pos, tc_fields(kStart, type) + static_cast<int32_t>(2 * sum), type);
  TcAddPosDur(&pos, &pos, delay_fields(b->effDelay, type));
  fields_tc(pos.field, type, out);
  if (index) *index = same;
}

int TLKF_PnlCvtKfToTime(const REGION_SELECT* sel, int keyframe, uint8_t out[4], int* index) {
  return read([&] {
    const PnlRecvBuf_t* b = buf_of(sel, WRT);
    if (!b) return 0;
    cvtPnlKtTim(b, keyframe, out, index);
    return 1;
  });
}
int TLKF_PnlCvtGotoKf(const uint8_t* p, uint8_t out[4], int* index) {
  if (!p) return 0;
  const REGION_SELECT ref = sel_at(p, 12);
  uint16_t kf;
  memcpy(&kf, p + 24, 2);
  return TLKF_PnlCvtKfToTime(&ref, kf, out, index);
}
int TLKF_PnlCvtTrimKf(uint8_t* p, uint8_t out[4], int* index) {
  if (!p) return 0;
  Hold h(TLKF_PnlMutex());
  const REGION_SELECT ref = sel_at(p, 12);
  const PnlRecvBuf_t* b = buf_of(&ref, WRT);
  if (!b) return 0;
  int16_t t;
  memcpy(&t, p + 24, 2);
  // While bit 1 of rgnRunStat is clear, a backward trim counts one step less: from keyframe 5, -2
  // becomes -1 and leads to keyframe 4. The new offset is stored in the packet so that later
  // readers of it agree with the time given here.
  if (t < 0 && !(b->rgnRunStat & 2)) {
    ++t;
    memcpy(p + 24, &t, 2);
  }
  // A target before keyframe 1 is the start, never (taken unsigned) the last keyframe.
  int k = static_cast<int>(b->curKfNo) + t;
  if (k < 1) k = 1;
  cvtPnlKtTim(b, k, out, index);
  return 1;
}
