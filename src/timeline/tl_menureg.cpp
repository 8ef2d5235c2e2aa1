/*
 * Carries register and keyframe data between the menu and the keyframe engines. Status queries
 * lock an engine's receive buffer, view it through one common record and write a big-endian menu
 * record, returning its length or 0. Menu requests are checked for length and passed to the
 * TLKF_Send functions. The command handlers read host-order payloads, turn a display region id
 * into an engine and its region maps, and call that engine's slot; TLMN_BindHandlers has to fill
 * the table before they can be reached. Two builders write setup packets.
 */
#include "timeline/tl_menureg.h"

#include <cstring>

#include "common/flog.h"
#include "common/timecode.h"
#include "duv/pktview.h"
#include "keyframe/kf_tc.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_recvbuf.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_qde.h"
#include "timeline/tl_zvk.h"

namespace {

TimelineSlots& S() { return Timeline_Slots(); }

// Only the low 16 bits go out, high byte first, so -1 is written as FF FF.
void put_be16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// A stored keyframe time (frames first) as hours, minutes, seconds,
// frames, with bits 6 and 7 of the hours cleared.
void put_time(uint8_t* p, const uint8_t t[4]) {
  p[0] = t[3] & 0x3F;
  p[1] = t[2];
  p[2] = t[1];
  p[3] = t[0];
}

// One receive buffer as the records read it, whatever its engine.
struct Rb {
  // The pointers lead into the live receive buffer, while the plain values are copies; both belong
  // to one moment only as long as the BufLock is held.
  const uint8_t* curTime;
  const uint8_t* startTime;
  const uint8_t* endTime;
  const uint8_t* effDelay;
  const uint16_t* kfDur;
  int kfDurCount;
  const uint8_t* exeRunStat;
  uint8_t rgnRunStat;
  int curKfNo, numOfKf;
  const uint16_t* memRemain;
  int loopFrom, loopTo;
  uint8_t loopCount, loopEnable;
  int curRegNo;
  uint64_t recvMap, recvEver;
  const uint8_t* regExist;
  const uint8_t* regLock;
  const uint8_t* labelValid;
  const uint8_t (*regLabel)[8];
  const uint16_t* dissolve;
  int regCount;  // labels and dissolve words held (register 0 first)
  uint8_t* regChanged;
  size_t mapBytes;
  bool panel;
  uint8_t entry[6];  // the panel channel's physical selection
};

template <typename B>
Rb view(B* b, bool panel) {
  Rb r{};
  r.curTime = b->curTime;
  r.startTime = b->durTime;
  r.endTime = b->endTime;
  r.effDelay = b->effDelay;
  r.kfDur = b->kfDur;
  r.kfDurCount = b->kfDurCount;
  r.exeRunStat = b->exeRunStat;
  r.rgnRunStat = b->rgnRunStat;
  r.curKfNo = b->curKfNo;
  r.numOfKf = b->numOfKf;
  r.memRemain = b->memRemain;
  r.loopFrom = b->loopFrom;
  r.loopTo = b->loopTo;
  r.loopCount = b->loopCount;
  r.loopEnable = b->loopEnable;
  r.curRegNo = b->curRegNo;
  r.recvMap = b->recvMap;
  r.recvEver = b->recvEver;
  r.regExist = b->regExist;
  r.regLock = b->regLock;
  r.labelValid = b->labelValid;
  r.regLabel = b->regLabel;
  r.dissolve = b->dissolve;
  // The array size is known only here, through the buffer's type. Rb keeps bare pointers, so
  // regCount and mapBytes are the bounds that later code must use.
  r.regCount = static_cast<int>(sizeof b->dissolve / sizeof b->dissolve[0]);
  r.regChanged = b->regChanged;
  r.mapBytes = sizeof b->regExist;
  r.panel = panel;
  return r;
}

// Holds the lock of the switcher, DME or panel mirror while a record is built
// from one of its receive buffers: the answer decoder on "Cmd Handler"
// writes them under that lock, and a record clears the buffer's changed
// marks.
class BufLock {
 public:
  BufLock() = default;
  BufLock(const BufLock&) = delete;
  BufLock& operator=(const BufLock&) = delete;
  // Releases whatever hold() took, on every return path of the caller. A hold() does not release
  // an earlier one of the same type, so take only one lock per object.
  ~BufLock() {
    if (held_) pthread_mutex_unlock(held_);
    if (held_std_) held_std_->unlock();
    if (held_rec_) held_rec_->unlock();
  }
  void hold(pthread_mutex_t* m) {
    pthread_mutex_lock(m);
    held_ = m;
  }
  void hold(std::mutex* m) {
    m->lock();
    held_std_ = m;
  }
  void hold(PiRecursiveMutex* m) {
    m->lock();
    held_rec_ = m;
  }

 private:
  pthread_mutex_t* held_ = nullptr;
  std::mutex* held_std_ = nullptr;
  PiRecursiveMutex* held_rec_ = nullptr;
};

// The receive buffer of an engine region; false when there is none.
// `lock` holds what guards the buffer for as long as the view is used.
bool find(int kind, int group, int index, Rb* out, BufLock* lock) {
  const TimelineSlots& s = S();
  switch (kind) {
    case TLK_ZVK:
    case TLK_ZVK2: {
      // The slot and group are tested before locking. A false return further down still leaves the
      // mutex held until the caller's BufLock goes out of scope.
      if (!s.TLKF_ZvkGetRecvBuf || group < 0 || group > 1) return false;
      lock->hold(&zvkMutex);
      int buffer = -1;
      if (kind == TLK_ZVK) {
        // The two kinds interleave in the buffer numbers: this kind takes 0-3, 8-11 and 16-23, the
        // other 4-7 and 12-15. Index 9 here gives buffer 16 + 9 - 8 = 17; index 5 of the other
        // kind gives 13. Other indexes leave -1 and find nothing.
        if (index >= 0 && index < 4) buffer = index;
        else if (index >= 4 && index < 8) buffer = 8 + index - 4;
        else if (index >= 8 && index < 16) buffer = 16 + index - 8;
      } else {
        if (index >= 0 && index < 4) buffer = 4 + index;
        else if (index >= 4 && index < 8) buffer = 12 + index - 4;
      }
      ZvkRecvBuf_t* b = buffer < 0 ? nullptr : s.TLKF_ZvkGetRecvBuf(group, buffer);
      if (!b) return false;
      *out = view(b, false);
      return true;
    }
    case TLK_QDE: {
      if (!s.TLKF_QdeGetRecvBuf || group < 0 || group > 3 || index < 0 || index > 7) return false;
      lock->hold(&qdeMutex);
      QdeRecvBuf_t* b = s.TLKF_QdeGetRecvBuf(group, index);
      if (!b) return false;
      *out = view(b, false);
      return true;
    }
    case TLK_PNL: {
      if (!s.TLKF_PnlGetRcvBuf || index < 0 || index > 15) return false;
      lock->hold(&TLKF_PnlMutex());
      PnlRecvBuf_t* b = s.TLKF_PnlGetRcvBuf(index);
      if (!b) return false;
      *out = view(b, true);
      // reg_bit needs this selection to test the panel's register maps, so it must be filled
      // before the view is used.
      tlDspPnlRgnIDToPhsRgnSel(index, out->entry);
      return true;
    }
    default:
      return false;
  }
}

// A register's bit in one of the buffer's register maps: the panel's
// maps only for registers of the channel's own region.
int reg_bit(const Rb& r, const uint8_t* map, int reg) {
  // The switcher and DME maps use the 13-bytes-per-hundred layout of locate(); the panel's are
  // read through its own slot, and without that slot each register reads as absent.
  if (!r.panel) return chkRegBitmap(reg, map, r.mapBytes);
  if (reg < 1 || reg > 250 || !S().TLKF_chkPnlRegMapStrict) return 0;
  return S().TLKF_chkPnlRegMapStrict(map, r.entry, reg) ? 1 : 0;
}
// Besides testing that the label has arrived, this bounds the register for the regLabel and
// dissolve arrays, so call it before indexing either.
bool attrs_known(const Rb& r, int reg) { return reg >= 0 && reg < r.regCount && reg_bit(r, r.labelValid, reg); }
// Bit 0 is set for an existing register, bit 1 for a locked one and bit 7 from the top bit of the
// dissolve word. The register is not range-checked for dissolve here; callers go through
// attrs_known first.
uint8_t reg_flags(const Rb& r, int reg) {
  uint8_t f = 0;
  if (reg_bit(r, r.regExist, reg)) f |= 0x01;
  if (reg_bit(r, r.regLock, reg)) f |= 0x02;
  if (r.dissolve[reg] & 0x8000) f |= 0x80;
  return f;
}
void clear_changed(const Rb& r, int reg) {
  if (!r.panel) {
    clrRegBitmap(reg, r.regChanged, r.mapBytes);
  } else if (reg >= 1 && reg <= 256) {
    // The panel's changed marks are packed eight to a byte from register 1, without gaps at the
    // hundreds: register 9 is byte 1, bit 0, and register 256 is byte 31, bit 7.
    r.regChanged[(reg - 1) / 8] &= static_cast<uint8_t>(~(1u << ((reg - 1) % 8)));
  }
}

}  // namespace

// ---- label bitmaps ----------------------------------------------------------------------------

namespace {
// Byte and bit of a register; false for 0, multiples of 100 and registers
// beyond the length.
bool locate(int reg, size_t length, size_t* byte, uint8_t* bit) {
  // Each hundred takes 13 bytes for its registers 1 to 99. Register 109 gives byte 13 * 1 + (9 -
  // 1) / 8 = 14 and bit 0. Multiples of 100 have no bit and must be refused, since (m - 1) would
  // be negative.
  if (reg <= 0 || reg % 100 == 0) return false;
  const int m = reg % 100;
  *byte = static_cast<size_t>(13 * (reg / 100) + (m - 1) / 8);
  *bit = static_cast<uint8_t>(1u << ((m - 1) % 8));
  return *byte < length;
}
}  // namespace

int chkRegBitmap(int reg, const uint8_t* bitmap, size_t length) {
  size_t byte;
  uint8_t bit;
  // A null map, a register without a bit and one beyond the length read the same as a clear bit:
  // 0.
  return bitmap && locate(reg, length, &byte, &bit) && (bitmap[byte] & bit) ? 1 : 0;
}
void clrRegBitmap(int reg, uint8_t* bitmap, size_t length) {
  size_t byte;
  uint8_t bit;
  if (bitmap && locate(reg, length, &byte, &bit)) bitmap[byte] &= static_cast<uint8_t>(~bit);
}

// ---- status records ---------------------------------------------------------------------------

int TLKF_getCurTLSts(int kind, int group, int index, uint8_t out[9]) {
  Rb r;
  BufLock lock;
  if (!out || !find(kind, group, index, &r, &lock)) return 0;
  // All bits of the mask must have been set in recvEver; with one missing, nothing is written to
  // out.
  if ((r.recvEver & TLRM_STS_EVER) != TLRM_STS_EVER) return 0;
  put_time(out, r.curTime);
  put_be16(out + 4, static_cast<unsigned>(r.curKfNo));
  const int d = r.curKfNo;
  // Paused means run bit 0 clear, bit 1 set, and the top bit of the current keyframe's duration
  // set. Keyframes count from 1, so number 3 looks at kfDur[2]; the count test keeps that read
  // within the durations received.
  const bool paused = !(r.rgnRunStat & 0x01) && (r.rgnRunStat & 0x02) && d >= 1 && d <= 100 && r.kfDurCount >= d &&
                      (r.kfDur[d - 1] & 0x8000);
  // Byte 6 joins three sources: the low four run bits, bit 4 of the first execution byte and the
  // pause mark in bit 7. Byte 7 takes bits 3 and 6 from the second execution byte and bit 5 from
  // the first.
  out[6] = static_cast<uint8_t>((r.rgnRunStat & 0x0F) | (r.exeRunStat[0] & 0x10) | (paused ? 0x80 : 0));
  out[7] = static_cast<uint8_t>((r.exeRunStat[1] & 0x48) | (r.exeRunStat[0] & 0x20));
  out[8] = r.loopEnable;
  return 9;
}

int TLKF_getCurTLInfo(int kind, int group, int index, uint8_t out[238]) {
  Rb r;
  BufLock lock;
  if (!out || !find(kind, group, index, &r, &lock)) return 0;
  // This record tests recvMap, where TLKF_getCurTLSts tests recvEver, and needs the whole
  // information mask.
  if ((r.recvMap & TLRM_INF) != TLRM_INF) return 0;
  const int reg = r.curRegNo;
  const int n = r.numOfKf;
  // A limit of 100 keyframes keeps the record within 38 + 2 * 100 = 238 bytes, the size of out. A
  // duration count that differs from the keyframe count means the two do not belong together, so
  // no record is given.
  if (!attrs_known(r, reg) || n > 100 || r.kfDurCount != n) return 0;
  put_be16(out, static_cast<unsigned>(reg));
  memcpy(out + 2, r.regLabel[reg], 8);
  out[10] = reg_flags(r, reg);
  put_be16(out + 11, r.memRemain[0]);
  put_be16(out + 13, r.memRemain[1]);
  put_be16(out + 15, static_cast<unsigned>(n));
  put_time(out + 17, r.startTime);
  out[21] = r.effDelay[3];
  out[22] = r.effDelay[2];
  out[23] = r.effDelay[1];
  out[24] = r.effDelay[0] & 0x3F;
  put_time(out + 25, r.endTime);
  int32_t frames = 0;
  // The last keyframe's duration is left out, as nothing follows it, and the top bit is masked
  // because it is a mark and not time. Durations 30, 0x802D and 60 add up to 30 + 45 = 75.
  for (int i = 0; i + 1 < n; ++i) frames += r.kfDur[i] & 0x7FFF;
  uint32_t length = 0;
  // The frame sum is doubled for the field-based conversion, so 75 goes in as 150. A failed
  // conversion sends a length of zero and the record is still given.
  if (TcCnvFieldHMSF(&length, 2 * frames, static_cast<uint8_t>(sysGetSystemTCRef())) != 0) length = 0;
  out[29] = static_cast<uint8_t>(length >> 24);
  out[30] = static_cast<uint8_t>(length >> 16);
  out[31] = static_cast<uint8_t>(length >> 8);
  out[32] = static_cast<uint8_t>(length);
  // The loop ends may be stored in either order; the record carries the lower one first.
  const int lo = r.loopFrom < r.loopTo ? r.loopFrom : r.loopTo;
  const int hi = r.loopFrom < r.loopTo ? r.loopTo : r.loopFrom;
  put_be16(out + 33, static_cast<unsigned>(lo));
  put_be16(out + 35, static_cast<unsigned>(hi));
  if (r.loopCount & 0x80) out[35] &= 0x80;
  out[37] = r.loopCount & 0x7F;
  // Durations go out with their top bit kept, unlike in the sum above. The length returned follows
  // the keyframe count: 3 keyframes give 44 bytes.
  for (int i = 0; i < n; ++i) put_be16(out + 38 + 2 * i, r.kfDur[i]);
  return 38 + 2 * n;
}

int TLKF_getRegSts(int kind, int group, int index, int reg, uint8_t out[11]) {
  Rb r;
  BufLock lock;
  if (!out || !find(kind, group, index, &r, &lock)) return 0;
  // Refused before anything is touched, so a panel register outside 1 to 250 keeps its changed
  // mark.
  if (r.panel && (reg < 1 || reg > 250)) return 0;
  if ((r.recvMap & TLRM_REG) != TLRM_REG) return 0;
  if (!attrs_known(r, reg)) {
    // For the panel the changed mark is cleared even though no record is given; for the other
    // engines it stays set until a record is built.
    if (r.panel) clear_changed(r, reg);
    return 0;
  }
  memcpy(out, r.regLabel[reg], 8);
  out[8] = reg_flags(r, reg);
  // The top bit is removed here because reg_flags already reports it as bit 7 of byte 8.
  put_be16(out + 9, r.dissolve[reg] & 0x7FFFu);
  // Building the record counts as reading the register, so its mark is cleared under the same lock
  // that the decoder writes under.
  clear_changed(r, reg);
  return 11;
}

int TLKF_getTmpEffDis(int kind, int group, int index, uint8_t out[2]) {
  Rb r;
  BufLock lock;
  if (!out || !find(kind, group, index, &r, &lock)) return 0;
  // Entry 0 of the dissolve words holds the temporary effect's value. No received mask is tested,
  // so a result of 2 shows only that the buffer was found.
  put_be16(out, r.dissolve[0] & 0x7FFFu);
  return 2;
}

// The host number matters only for the switcher and DME; the panel is always chassis 0. An unknown
// kind or an unbound slot gives -1.
int tl_get_chassis(int host, int kind) {
  const TimelineSlots& s = S();
  switch (kind) {
    case TLK_ZVK:
    case TLK_ZVK2: return s.tl_zvk_get_chassis ? s.tl_zvk_get_chassis(host) : -1;
    case TLK_QDE: return s.tl_qde_get_chassis ? s.tl_qde_get_chassis(host) : -1;
    case TLK_PNL: return 0;
    default: return -1;
  }
}

// ---- menu requests ----------------------------------------------------------------------------

namespace {
// A request of at least `min` bytes, or null (dropped with a line).
const PktView* take(const PktView& v, size_t min, const char* name) {
  // The result points to the caller's own view and serves only as a yes or no.
  if (v.has(0, min)) return &v;
  flog2("tl", "%s: %zu bytes, %zu needed: dropped\n", name, v.size(), min);
  return nullptr;
}
PktView view_of(int length, const uint8_t* data) {
  // A negative length becomes an empty view; a direct cast to size_t would turn it into a huge one
  // and defeat the check in take().
  return PktView(data, length > 0 ? static_cast<size_t>(length) : 0);
}
// Copy, move and swap: [code][id][first][last][dst id][dst reg][option].
int xfer(int cmd, int length, const uint8_t* data, const char* name) {
  const PktView v = view_of(length, data);
  if (!take(v, 10, name)) return 0;
  // Byte 0, the request code, is not looked at; the caller gives the command number instead. Words
  // arrive high byte first, so 00 05 at offset 2 is register 5.
  TLKF_SendRegXfer(cmd, v[1], v.be16(2), v.be16(4), v[6], v.be16(7), v[9]);
  return 1;
}
}  // namespace

int TLKF_decodeTmpEffDiss(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  // The request is [code][id][dissolve word], so four bytes are the least that can be read.
  if (!take(v, 4, __func__)) return 0;
  TLKF_SendTmpEffDiss(v[1], v.be16(2));
  return 1;
}
int TLKF_decodeRegCopy(int length, const uint8_t* data) { return xfer(67, length, data, __func__); }
int TLKF_decodeRegMove(int length, const uint8_t* data) { return xfer(68, length, data, __func__); }
int TLKF_decodeRegSwap(int length, const uint8_t* data) { return xfer(71, length, data, __func__); }
int TLKF_decodeRegDelete(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  if (!take(v, 6, __func__)) return 0;
  // The first and last registers are passed on as received; neither their order nor their range is
  // tested here.
  TLKF_SendRegDelete(v[1], v.be16(2), v.be16(4));
  return 1;
}
int TLKF_decodeRegDeleteByForce(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  if (!take(v, 6, __func__)) return 0;
  TLKF_SendRegDeleteByForce(v[1], v.be16(2), v.be16(4));
  return 1;
}
// The menu names A first; the command carries B first.
int TLKF_decodeRegMerge(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  if (!take(v, 7, __func__)) return 0;
  TLKF_SendRegMerge(v[4], v.be16(5), v[1], v.be16(2));
  return 1;
}
int TLKF_decodeRegLock(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  if (!take(v, 7, __func__)) return 0;
  // Byte 6 carries the lock value and is passed on unchanged.
  TLKF_SendRegLock(v[1], v.be16(2), v.be16(4), v[6]);
  return 1;
}
int TLKF_decodeRegName(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  if (!take(v, 12, __func__)) return 0;
  uint8_t name[8];
  // The label is exactly 8 bytes from offset 4, which is why 12 bytes are required. It has no
  // terminator, so do not treat it as a string.
  v.copy(4, name, sizeof name);
  TLKF_SendRegName(v[1], v.be16(2), name);
  return 1;
}
int TLKF_decodeRegEffDiss(int length, const uint8_t* data) {
  const PktView v = view_of(length, data);
  if (!take(v, 8, __func__)) return 0;
  TLKF_SendRegEffDiss(v[1], v.be16(2), v.be16(4), v.be16(6));
  return 1;
}

void TLKF_decode_vsbox_recall() {}
void TLKF_decode_vsbox_rewind() {
  NU_RgnSelector* sel = NU_SsTenKey_getCommonRgnSelector();
  // Without a common selector there is no selection to act on, and the request is dropped.
  if (!sel) return;
  REGION_SELECT rs{};
  NU_RgnSelector_getRgnSelBmp(sel, &rs);
  TLKF_SendRewind(&rs);
}
void TLKF_decode_vsbox_run() {
  NU_RgnSelector* sel = NU_SsTenKey_getCommonRgnSelector();
  if (!sel || !S().devAct_kfRunExec) return;
  REGION_SELECT rs{}, ref{};
  NU_RgnSelector_getRgnSelBmp(sel, &rs);
  NU_RgnSelector_getRefRgnBmp(sel, &ref);
  // Run goes straight to the device action slot and not through a send function, because it needs
  // the reference region along with the selection.
  S().devAct_kfRunExec(&rs, &ref);
}

// ---- region maps ------------------------------------------------------------------------------

int cvtZvkRgnIDToRgnMap(int id, REGION_SELECT* map) {
  if (!map) return 0;
  *map = REGION_SELECT{};
  // The id is the bit number in word 1: id 5 gives 0x20. The map was cleared beforehand, so a
  // refused id leaves it all zero.
  if (id >= 0 && id <= 15) {
    map->word[1] = static_cast<uint16_t>(1u << id);
    return 1;
  }
  static constexpr uint16_t kMe45[4] = {0x01, 0x10, 0x02, 0x20};  // ids 80..83
  // The table order is not a running shift: id 81 gives 0x10 and id 82 gives 0x02.
  if (id >= 80 && id <= 83) {
    map->word[5] = kMe45[id - 80];
    return 1;
  }
  return 0;
}

int cvtPnlRgnIDToRgnMap(int id, REGION_SELECT* map) {
  if (!map) return 0;
  *map = REGION_SELECT{};
  // Ids 48 to 59 fill bits 0 to 11 of word 2, so id 50 gives 0x04, and 64 and 65 continue with
  // bits 12 and 13. Id 68 sets the same bit of word 4 as tlmacroregion.
  if (id >= 48 && id <= 59) map->word[2] = static_cast<uint16_t>(1u << (id - 48));
  else if (id == 64) map->word[2] = 1u << 12;
  else if (id == 65) map->word[2] = 1u << 13;
  else if (id == 68) map->word[4] = 4;
  else if (id == 69) map->word[3] = 0x40;
  else return 0;
  return 1;
}

int cvtQdeRgnIDToRgnMap(int id, int reg, REGION_SELECT* local, REGION_SELECT* global) {
  if (!local || !global) return 0;
  *local = REGION_SELECT{};
  *global = REGION_SELECT{};
  REGION_SELECT* map;
  // Exactly one of the two maps receives bits; the other stays zero, which tells the engine slot
  // whether the id was local or global.
  if (id >= 16 && id <= 23) map = local;
  else if (id >= 32 && id <= 39) map = global;
  else return 0;
  // Both rows start at a multiple of 8, so the remainder is the place in the row: ids 21 and 37
  // both give 5.
  const int pos = id % 8;          // 0..7 in the row
  const bool high = pos >= 4;      // second group of four
  uint16_t bits;
  // The register chooses how many channels the id covers: one up to 200, two from 201 to 300,
  // three above. Id 21 (place 5) gives 0x20 for register 150, 0x30 for 250 and 0x70 for 350.
  if (reg <= 200) {
    bits = static_cast<uint16_t>(1u << pos);
  } else if (reg > 300) {
    bits = high ? 0x70 : 0x07;
  } else {
    const auto g3 = S().KF_zvkCmd_SetupSys_Ope_3GMode;
    // With the 3G mode on, the upper two places of each group of four select the upper pair: id 22
    // with register 250 gives 0xC0 instead of 0x30. An unbound slot counts as mode off.
    const bool shifted = g3 && g3() != 0 && pos % 4 >= 2;
    bits = shifted ? (high ? 0xC0 : 0x0C) : (high ? 0x30 : 0x03);
  }
  map->word[0] = bits;
  return 1;
}

// ---- handlers ---------------------------------------------------------------------------------

namespace {
uint16_t u16_at(const uint8_t* p, size_t at) {
  uint16_t v;
  // Payload words lie at odd offsets too, so they are copied bytewise. They are in host order,
  // unlike the big-endian menu requests.
  memcpy(&v, p + at, 2);
  return v;
}
// The engine that owns a display region id, and its map: DME (with the
// register), switcher, panel; -1 when none takes the id.
int resolve(int id, int reg, TlmnMap* m) {
  *m = TlmnMap{};
  // The three converters accept separate id ranges, so at most one takes an id. Each clears its
  // maps first, so a failed try leaves no bits for the next.
  if (cvtQdeRgnIDToRgnMap(id, reg, &m->local, &m->global)) return TLKF_ENG_QDE;
  if (cvtZvkRgnIDToRgnMap(id, &m->local)) return TLKF_ENG_ZVK;
  if (cvtPnlRgnIDToRgnMap(id, &m->local)) return TLKF_ENG_PNL;
  return -1;
}
// The destination's map with the same engine's conversion.
bool resolve_in(int engine, int id, int reg, TlmnMap* m) {
  *m = TlmnMap{};
  // An id of another engine fails here, which limits transfers and merges to regions of one
  // engine.
  switch (engine) {
    case TLKF_ENG_QDE: return cvtQdeRgnIDToRgnMap(id, reg, &m->local, &m->global) == 1;
    case TLKF_ENG_ZVK: return cvtZvkRgnIDToRgnMap(id, &m->local) == 1;
    case TLKF_ENG_PNL: return cvtPnlRgnIDToRgnMap(id, &m->local) == 1;
    default: return false;
  }
}
using XferFn = void (*TlkfEngineSlots::*)(const TlmnMap*, uint16_t, uint16_t, const TlmnMap*, uint16_t, uint8_t);
// [id][first][last][dst id][dst reg][option]
void xfer_cmd(const uint8_t* p, XferFn member) {
  TlmnMap src, dst;
  const uint16_t first = u16_at(p, 1), last = u16_at(p, 3), dreg = u16_at(p, 6);
  // The source map follows the first register and the destination map its own register, so for the
  // DME the two can cover different numbers of channels. With either id refused, nothing is sent.
  const int e = resolve(p[0], first, &src);
  if (e < 0 || !resolve_in(e, p[5], dreg, &dst)) return;
  // An unbound engine slot drops the command silently. The maps live on this stack, so their
  // pointers are good only during the call.
  if (auto f = S().engine[e].*member) f(&src, first, last, &dst, dreg, p[8]);
}
using RangeFn = void (*TlkfEngineSlots::*)(const TlmnMap*, uint16_t, uint16_t);
void range_cmd(const uint8_t* p, RangeFn member) {
  TlmnMap m;
  const uint16_t first = u16_at(p, 1), last = u16_at(p, 3);
  // Only the first register shapes the DME map: a range from 190 to 210 is sent with the single
  // channel of register 190.
  const int e = resolve(p[0], first, &m);
  if (e < 0) return;
  if (auto f = S().engine[e].*member) f(&m, first, last);
}
}  // namespace

void TLMN_RecvRegCopy(const uint8_t* p) { xfer_cmd(p, &TlkfEngineSlots::RegCopy); }
void TLMN_RecvRegMove(const uint8_t* p) { xfer_cmd(p, &TlkfEngineSlots::RegMove); }
void TLMN_RecvRegSwap(const uint8_t* p) { xfer_cmd(p, &TlkfEngineSlots::RegSwap); }
void TLMN_RecvRegDelete(const uint8_t* p) { range_cmd(p, &TlkfEngineSlots::RegDelete); }
void TLMN_RecvRegDeleteByForce(const uint8_t* p) { range_cmd(p, &TlkfEngineSlots::RegDeleteByForce); }
// [id][reg][id 2][reg 2]: the engine of the first pair converts both.
void TLMN_RecvRegMerge(const uint8_t* p) {
  TlmnMap a, b;
  const uint16_t ra = u16_at(p, 1), rb = u16_at(p, 4);
  const int e = resolve(p[0], ra, &a);
  // The second id must convert under the first one's engine; otherwise the merge is dropped whole.
  if (e < 0 || !resolve_in(e, p[3], rb, &b)) return;
  if (auto f = S().engine[e].RegMerge) f(&a, ra, &b, rb);
}
void TLMN_RecvRegLock(const uint8_t* p) {
  TlmnMap m;
  const uint16_t first = u16_at(p, 1), last = u16_at(p, 3);
  const int e = resolve(p[0], first, &m);
  if (e < 0) return;
  // The lock value in byte 5 is an extra argument, so this slot does not fit the shape that
  // range_cmd calls.
  if (auto f = S().engine[e].RegLock) f(&m, first, last, p[5]);
}
void TLMN_RecvRegName(const uint8_t* p) {
  TlmnMap m;
  const uint16_t reg = u16_at(p, 1);
  const int e = resolve(p[0], reg, &m);
  if (e < 0) return;
  // The label is passed as a pointer into the payload, so it lasts no longer than the payload
  // itself.
  if (auto f = S().engine[e].RegName) f(&m, reg, p + 3);
}
// The dissolve commands serve the DME and the switcher only.
void TLMN_RecvRegEffDiss(const uint8_t* p) {
  TlmnMap m;
  const uint16_t reg = u16_at(p, 1);
  const int e = resolve(p[0], reg, &m);
  // This test also covers an unknown id, whose -1 must not be used as an index into the engine
  // slots.
  if (e != TLKF_ENG_QDE && e != TLKF_ENG_ZVK) return;
  if (auto f = S().engine[e].RegEffDiss) f(&m, reg, u16_at(p, 3), u16_at(p, 5));
}
void TLMN_RecvTmpEffDiss(const uint8_t* p) {
  TlmnMap m;
  // The payload has no register. The 0 given here falls in the range up to 200, so a DME id
  // selects its single channel.
  const int e = resolve(p[0], 0, &m);
  if (e != TLKF_ENG_QDE && e != TLKF_ENG_ZVK) return;
  if (auto f = S().engine[e].TmpEffDiss) f(&m, u16_at(p, 1));
}

void TLMN_BindHandlers() {
  // Entries 67, 68 and 71 must match the numbers that the copy, move and swap decoders give to
  // xfer(). Other entries of the table are left as they are.
  TlCmdHandler* cmd = S().cmd;
  cmd[67] = TLMN_RecvRegCopy;
  cmd[68] = TLMN_RecvRegMove;
  cmd[69] = TLMN_RecvRegDelete;
  cmd[70] = TLMN_RecvRegMerge;
  cmd[71] = TLMN_RecvRegSwap;
  cmd[72] = TLMN_RecvRegLock;
  cmd[73] = TLMN_RecvRegName;
  cmd[74] = TLMN_RecvRegDeleteByForce;
  cmd[75] = TLMN_RecvRegEffDiss;
  cmd[76] = TLMN_RecvTmpEffDiss;
}

// ---- setup packets ----------------------------------------------------------------------------

int TLKF_SETUPCMD_AutoSave(uint8_t* out, int target) {
  if (!out) return 0;
  // Any non-zero setting is sent as 1.
  const uint8_t v = kflSetupAutoSaveGet(0) ? 1 : 0;
  if (target == 0xA2) {
    // The second byte counts the bytes after it: 4 here for a packet of 6, and 5 in the longer
    // form below for a packet of 7. Change it together with the data.
    const uint8_t p[] = {0x03, 0x04, 0x20, 0x91, 0x50, v};
    memcpy(out, p, sizeof p);
    return sizeof p;
  }
  if (target == 0) {
    const uint8_t p[] = {0x08, 0x05, 0xFF, 0x82, 0x00, 0x50, v};
    memcpy(out, p, sizeof p);
    return sizeof p;
  }
  return 0;
}

int TLKF_SETUPCMD_DefaultKfDuration(uint8_t* out, int target) {
  if (!out) return 0;
  if (target == 0xA2) {
    // This target takes the duration as one 32-bit value, high byte first; the other takes four
    // separate time bytes.
    const uint32_t d = static_cast<uint32_t>(kflSetupKfDurGet(0));
    const uint8_t p[] = {0x03, 0x07, 0x20, 0x91, 0x54, static_cast<uint8_t>(d >> 24), static_cast<uint8_t>(d >> 16),
                         static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)};
    memcpy(out, p, sizeof p);
    return sizeof p;
  }
  if (target == 0) {
    const uint8_t head[] = {0x08, 0x08, 0xFF, 0x82, 0x00, 0x53};
    memcpy(out, head, sizeof head);
    const uint8_t* hmsf = kflSetupKfDurGetHMSF(0);
    // With no time available four zero bytes are sent, because the count of 8 in the head promises
    // them and the length returned is always 10.
    if (hmsf) memcpy(out + sizeof head, hmsf, 4);
    else memset(out + sizeof head, 0, 4);
    return sizeof head + 4;
  }
  return 0;
}
