#include "keyframe/kf_stat.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/xsys.h"
#include "duv/pktview.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_runcmd.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

uint8_t l_cKfStat[8][16][5];
uint8_t l_cKfAttr[8][16][32];
uint8_t l_cKfStatClearFlag[8][16];
uint8_t l_cKfAttrClearFlag[8][16];

namespace {
constexpr int kChannels = kfstore::kChannels;
constexpr int kAnsMax = 700;
constexpr int kDataMax = 1100;  // above the largest answer (0x02 and 0x0D: 1 + 16 x 32)

const KF_EFCB* cur_efcb(int ch) { return Kfinfo[ch].curEfcb ? Kfinfo[ch].curEfcb : kfStore_Efcb(ch, 0); }
void put16(uint8_t* out, int v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}
// A position as a timecode with the one-hour offset.
void put_pos(uint8_t* out, double frames) { kfcFRMtoTC(out, frames); }
// A signed duration: its magnitude, bit 7 of the last byte when negative.
void put_dur(uint8_t* out, int32_t frames) {
  kfcFRMtoTC3(frames < 0 ? -frames : frames, out, 0);
  if (frames < 0) out[3] = static_cast<uint8_t>(out[3] | 0x80);
}
// Merges a producer's row bytes into a client's copy: a raised byte is
// emptied with one exchange, so a bit set by another thread at any moment
// lands either in this merge or the next one.  Nearly every byte is 0 on
// nearly every field: a plain load finds those without writing the row.
// (The look is the builtin, which stays one load in an unoptimised build.)
void merge(uint8_t* copy, uint8_t* row, int n) {
  for (int i = 0; i < n; ++i)
    if (__atomic_load_n(&row[i], __ATOMIC_RELAXED) != 0)
      copy[i] = static_cast<uint8_t>(copy[i] | std::atomic_ref<uint8_t>(row[i]).exchange(0));
}
bool any(const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i)
    if (b[i]) return true;
  return false;
}
// The same for a row the producers raise bits in from other threads.
bool any_raised(uint8_t* row, int n) {
  for (int i = 0; i < n; ++i)
    if (std::atomic_ref<uint8_t>(row[i]).load(std::memory_order_relaxed)) return true;
  return false;
}

uint8_t motion_code(int mode) {
  if (mode >= 2 && mode <= 4) return 0x01;
  return mode == 1 ? 0x05 : 0;
}
void run_status(int ch, uint8_t* out) {
  const KF_INFO& k = Kfinfo[ch];
  uint8_t b0 = static_cast<uint8_t>(((k.effAttr & 1) ? 0x20 : 0) | (k.runDirection != 1 ? 0x10 : 0));
  if (k.runState.load() == 1)
    b0 = static_cast<uint8_t>(b0 | motion_code(k.runMode));
  else if (motion_code(k.motionStatus))
    b0 = static_cast<uint8_t>(b0 | motion_code(k.motionStatus));
  else if (!faderAtEnd[ch])
    b0 = static_cast<uint8_t>(b0 | 0x08);
  out[0] = b0;
  out[1] = static_cast<uint8_t>((k.stopNextKf ? 0x40 : 0) | (k.autoReverse ? 0x08 : 0) | (k.rewindOnRun ? 0x02 : 0));
  out[2] = 0;
}
uint8_t position_status(int ch) {
  const KF_INFO& k = Kfinfo[ch];
  uint8_t v = k.editPos == 2 ? 0x02 : k.editPos == 4 ? 0x08 : k.editPos == 1 ? 0x04 : 0;
  if (goto_mode[ch] == 0 && (k.hasMoved || k.runState.load() == 1)) v |= 0x01;
  return v;
}
uint8_t edit_status(int ch) {
  const KF_INFO& k = Kfinfo[ch];
  const KF_EFCB* e = cur_efcb(ch);
  const int stage = k.cmdStage.load(std::memory_order_acquire);
  uint8_t v = 0;
  if (k.editMode) v |= 0x40;
  if (k.curReg >= 1 && k.curReg <= kfstore::kLastStoredReg && (kfl_getFileAttr(ch, static_cast<uint16_t>(k.curReg)) & 1))
    v |= 0x20;
  if (k.durMode == 1) v |= 0x10;
  if (stage == 3 || stage == 4) v |= 0x08;
  if (kflGetTotalBlankDtbReg(ch, 0) == 0)
    v |= 0x06;
  else if (e && e->count >= kfstore::kMaxKf)
    v |= 0x02;
  return v;
}
// The number of keyframes, the last one's position and the delay.
int kf_count(int ch, uint8_t* out) {
  const KF_EFCB* e = cur_efcb(ch);
  const int n = e ? e->count : 0;
  put16(out, n);
  put_pos(out + 2, kfLastKfGet(ch, 0));
  const int32_t delay = e ? static_cast<int32_t>(e->delay) : 0;
  if (delay == 0)
    memset(out + 6, 0, 4);
  else
    put_dur(out + 6, delay);
  return 10;
}
}  // namespace
int kfcStatLoopGet(int ch, uint8_t* out) {
  const KF_EFCB* e = cur_efcb(ch);
  const uint8_t end = e ? e->loopEnd : 0, start = e ? e->loopStart : 0, count = e ? e->loopCount : 0;
  const uint8_t flags = e ? e->loopFlags : 0;
  out[0] = 0;
  out[1] = end;
  out[2] = 0;
  out[3] = start;
  out[4] = static_cast<uint8_t>((count & 0x7F) | (flags & 0x80));
  out[5] = static_cast<uint8_t>((count == 0 ? 0 : Kfinfo[ch].loopCount & 0x7F) | ((flags & 1) ? 0x80 : 0));
  return 6;
}
namespace {
// Keyframe k's position and duration sub-DTB on track 0 of a descriptor.
int32_t kf_at(const KF_EFCB* e, int k, const KF_SUBDTB_DUR** sub) { return kfEfcbKfSom(e, 0, k, sub); }

// Sends an answer of `data` (table id and records); 0x00 and 0x0D with a
// flag set go to every client when a port asked.
void answer(int port, uint8_t code, const uint8_t* data, int n, bool toAll) {
  uint8_t out[kDataMax + 8];
  const int len = kfcAnsFrame(out, code, data, n);
  if (len > kAnsMax) flog2("kfg", "kfcStatReadV2:txbuf overflow(0x%02x)(%d > %d)\n", code, len, kAnsMax);
  if (toAll && port >= 0)
    kflIoSetAllTxbuf(out, len);
  else
    kflIoSetTxbuf(port, out, len);
}

// The parameter bytes a read carries past its table id: a keyframe
// number, a timecode, a start and an end timecode.
int read_params(uint8_t code) {
  switch (code) {
    case 0x13: return 2;
    case 0x14: return 4;
    case 0x1E: case 0xBE: return 8;
    default: return 0;
  }
}

void region_write(KF_REGION* block, uint8_t code, PktView in) {
  if (code >= 0xB5)
    kflStatSetAllRegionV2(block, in);
  else
    kflStatSetAllRegion(block, in);
}
}  // namespace

void kfcStatInitFirst() {
  memset(l_cKfStat, 0, sizeof l_cKfStat);
  memset(l_cKfAttr, 0, sizeof l_cKfAttr);
  memset(l_cKfStatClearFlag, 0, sizeof l_cKfStatClearFlag);
  memset(l_cKfAttrClearFlag, 0, sizeof l_cKfAttrClearFlag);
}

void kfcStatWrite(int, const uint8_t* cmd, int length, KF_REGION*) {
  if (!cmd || length < 4 || cmd[1] >= kKfCtrlTables) return;
  KF_CTRL_TBL& t = kfCtrlTbl[cmd[1]];
  const PktView in(cmd + 2, static_cast<size_t>(length - 4));
  switch (cmd[0]) {
    case 0x01:
      if (!in.has(0)) return;
      for (int ch = 0; ch < kChannels; ++ch)
        if (t.run.mask >> ch & 1) Kfinfo[ch].recallSetting = in[0];
      break;
    case 0x05:
    case 0xB5:
      region_write(&t.run, cmd[0], in);
      kflInbetweenSetSubTlNum();
      break;
    case 0x06: case 0xB6: region_write(&t.edit, cmd[0], in); break;
    case 0x0E: case 0xB8: region_write(&t.status, cmd[0], in); break;
    case 0x07:
    case 0xB7: {
      KF_REGION ref{};
      ref.mask = t.refMask;
      if ((cmd[0] == 0x07 ? kflStatSetRefRegion(&ref, in) : kflStatSetRefRegionV2(&ref, in)) > 0) t.refMask = ref.mask;
      break;
    }
    default: break;
  }
}

void kfcStatReadV2(int port, const uint8_t* cmd, int length, KF_REGION* readRegion) {
  if (!cmd) return;
  const uint8_t code = cmd[0];
  // `length` is the packet's length field: the command holds two bytes less.
  if (length - 4 < read_params(code)) {
    syslogprintf(3, "kfcStatReadV2", "kfcStatReadV2: 0x%02X of %d bytes dropped\n", code, length);
    return;
  }
  const int table = cmd[1];
  static uint8_t data[kDataMax];  // the timeline thread's alone
  int n = 0;
  data[n++] = cmd[1];
  // A table id above 7 has no copies behind it: the header only.
  if (table >= kKfCtrlTables || !readRegion) {
    answer(port, code, data, n, false);
    return;
  }
  // The command's own bytes past the table id (timecodes, a keyframe number).
  const PktView in(cmd + 2, static_cast<size_t>(length - 4));
  KF_CTRL_TBL& t = kfCtrlTbl[table];
  const uint16_t mask = static_cast<uint16_t>(readRegion->mask & 0xFFFF);
  bool flagged = false;
  switch (code) {
    case 0x05: case 0x06: case 0x0E: case 0xB5: case 0xB6: case 0xB8: {
      const KF_REGION* b = code == 0x05 || code == 0xB5 ? &t.run : code == 0x06 || code == 0xB6 ? &t.edit : &t.status;
      n += code >= 0xB5 ? kflStatGetAllRegionV2(b, data + n) : kflStatGetAllRegion(b, data + n);
      answer(port, code, data, n, false);
      return;
    }
    case 0x07: case 0xB7: {
      KF_REGION ref{};
      ref.mask = t.refMask;
      n += code == 0x07 ? kflStatGetRefRegion(&ref, data + n) : kflStatGetRefRegionV2(&ref, data + n);
      answer(port, code, data, n, false);
      return;
    }
    case 0x13: data[n++] = in[0]; data[n++] = in[1]; break;
    case 0x14: for (int i = 0; i < 4; ++i) data[n++] = in[static_cast<size_t>(i)]; break;
    case 0x1E:
    case 0xBE:
      // One answer per channel.
      for (int ch = 0; ch < kChannels; ++ch) {
        if (!(mask >> ch & 1) || !(readRegion->track[ch] & 1)) continue;
        uint8_t start[4], end[4];
        for (int i = 0; i < 4; ++i) {
          start[i] = in[static_cast<size_t>(i)];
          end[i] = in[static_cast<size_t>(4 + i)];
        }
        const int m = 1 + kfcStatGetMultiKfPackedV2(ch, start, end, data + 1);
        answer(port, code, data, m, false);
      }
      return;
    default: break;
  }
  // The keyframe number read asks at one position for every channel.
  double at = 0;
  if (code == 0x14) kfcTCtoFRM(data + 1, &at);
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(mask >> ch & 1)) continue;
    const bool track0 = (readRegion->track[ch] & 1) != 0;
    const KF_INFO& k = Kfinfo[ch];
    const KF_EFCB* e = cur_efcb(ch);
    switch (code) {
      case 0x00:
        l_cKfStatClearFlag[table][ch] = 1;
        if (!track0) break;
        memcpy(data + n, l_cKfStat[table][ch], 5);
        flagged = flagged || any(data + n, 5);
        n += 5;
        break;
      case 0x01: data[n++] = k.recallSetting; break;
      case 0x02: n += kflRegExistMapGet(ch, data + n); break;
      case 0x03:
        if (!track0) break;
        put16(data + n, kflGetRemainDtb(ch, 0));
        data[n + 2] = 0x03;
        data[n + 3] = 0xE8;
        n += 4;
        break;
      case 0x04: n += kflRegLockMapGet(ch, data + n); break;
      case 0x08:
        if (!track0) break;
        put_pos(data + n, k.curPos[0]);
        if (any(l_cKfStat[table][ch], 5) || any_raised(t.change[ch], 5)) data[n + 3] = static_cast<uint8_t>(data[n + 3] | 0x80);
        n += 4;
        break;
      case 0x09: put16(data + n, k.curReg); n += 2; break;
      case 0x0A: data[n] = edit_status(ch); data[n + 1] = data[n + 2] = 0; n += 3; break;
      case 0x0B: run_status(ch, data + n); n += 3; break;
      case 0x0D:
        l_cKfAttrClearFlag[table][ch] = 1;
        memcpy(data + n, l_cKfAttr[table][ch], 32);
        flagged = flagged || any(data + n, 32);
        n += 32;
        break;
      case 0x10: if (track0) n += kf_count(ch, data + n); break;
      case 0x11: if (track0) { put16(data + n, k.curKf); n += 2; } break;
      case 0x12: if (track0) data[n++] = position_status(ch); break;
      case 0x13: {
        if (!track0) break;
        const int kf = in.be16(0);
        const KF_SUBDTB_DUR* d = nullptr;
        put_pos(data + n, kf_at(e, kf, &d));
        put_dur(data + n + 4, kfcKfDurGet(ch, 0, kf));
        data[n + 8] = static_cast<uint8_t>(kfcKfOrderGet(ch, 0, kf));
        n += 9;
        break;
      }
      case 0x14: {
        if (!track0) break;
        put16(data + n, kfcKfNumGet1(ch, 0, at));
        n += 2;
        break;
      }
      case 0x1D: if (track0) n += kfcStatLoopGet(ch, data + n); break;
      default: break;
    }
  }
  answer(port, code, data, n, (code == 0x00 || code == 0x0D) && flagged);
}

int kfcStatMain(int ch) {
  if (ch < 0 || ch >= kChannels) return 1;
  // The channel's bytes are looked at only when a producer said it raised
  // one since the last look (nearly never while idle).
  const uint32_t bit = 1u << ch;
  const bool raised =
      (kfChangeRaised.load(std::memory_order_relaxed) & bit) != 0 && (kfChangeRaised.fetch_and(~bit) & bit) != 0;
  for (int t = 0; t < kKfCtrlTables; ++t) {
    if (l_cKfStatClearFlag[t][ch]) {
      memset(l_cKfStat[t][ch], 0, 5);
      l_cKfStatClearFlag[t][ch] = 0;
    }
    if (raised) merge(l_cKfStat[t][ch], kfCtrlTbl[t].change[ch], 5);
    if (l_cKfAttrClearFlag[t][ch]) {
      memset(l_cKfAttr[t][ch], 0, 32);
      l_cKfAttrClearFlag[t][ch] = 0;
    }
    if (raised) merge(l_cKfAttr[t][ch], kfCtrlTbl[t].regChanged[ch], 32);
  }
  // While the background pass holds the channel (an edit handed over, a
  // register command not yet done) it relinks the keyframe lists and moves
  // the positions: the status is read again once the pass hands it back.
  const int stage = Kfinfo[ch].cmdStage.load(std::memory_order_acquire);
  if (stage == 1 || stage == 5 || stage == 3) return 0;
  if (stage == 4) {
    if (kfRegRecallCheck(ch)) kfcCrntStatGet(ch);
    return 0;
  }
  kfcCrntStatGet(ch);
  Kfinfo[ch].statusRefresh = 0;
  return 1;
}

int kfcStatGetMultiKfPackedV2(int ch, const uint8_t* start, const uint8_t* end, uint8_t* out) {
  if (ch < 0 || ch >= kChannels || !start || !end || !out) return 0;
  int n = 0;
  kflStatGetRegionId(ch, 0, out);
  n += 3;
  const KF_EFCB* e = cur_efcb(ch);
  double from = 0, to = 0;
  kfcTCtoFRM(start, &from);
  kfcTCtoFRM(end, &to);
  const int count = e ? e->count : 0;
  const int32_t delay = e ? static_cast<int32_t>(e->delay) : 0;
  const int32_t last = count > 0 ? kf_at(e, count, nullptr) : 0;
  int k = 1;
  while (count > 0 && k <= count && kf_at(e, k, nullptr) < from) ++k;
  if (count < 1 || to < delay || from > last || k > count) {
    out[n++] = 0xFF;
    out[n++] = 0xFF;
    return n;
  }
  const KF_SUBDTB_DUR* d = nullptr;
  int32_t pos = kf_at(e, k, &d);
  put16(out + n, k);
  put_pos(out + n + 2, pos);
  if (d && d->pause) out[n + 5] = static_cast<uint8_t>(out[n + 5] | 0x80);
  out[n + 6] = 1;
  n += 7;
  for (; k <= count && pos <= to; ++k) {
    kf_at(e, k, &d);
    const int dur = d ? d->dur : 0;
    put16(out + n, dur);
    if (d && d->pause) out[n] = static_cast<uint8_t>(out[n] | 0x80);
    n += 2;
    pos += dur;
  }
  return n;
}

void kfcStatDispAllTable() {
  kfSemOutputTake();
  flog("\tTable ID\n");
  for (int ch = 0; ch < kChannels; ++ch) flog("%d: %d, %d\n", ch, Kfinfo[ch].editTbl, Kfinfo[ch].ctrlTbl);
  flog("\tRun Area\n");
  for (int t = 0; t < kKfCtrlTables; ++t) {
    flog("%d, %d:", t, 0);
    for (int ch = 0; ch < kChannels; ++ch)
      flog("(%d->%d),", static_cast<int>(kfCtrlTbl[t].runAreaFrom[ch]), static_cast<int>(kfCtrlTbl[t].runAreaTo[ch]));
    flog("\n");
  }
  const char* names[4] = {"\tRun Region\n", "\tEdit Region\n", "\tRef Region\n", "\tStat Region\n"};
  for (int r = 0; r < 4; ++r) {
    flog("%s", names[r]);
    for (const KF_CTRL_TBL& t : kfCtrlTbl) {
      const KF_REGION* b = r == 0 ? &t.run : r == 1 ? &t.edit : r == 3 ? &t.status : nullptr;
      flog("%llx, ", static_cast<unsigned long long>(b ? b->mask : t.refMask));
      for (int ch = 0; ch < kChannels; ++ch) flog("%llx, ", static_cast<unsigned long long>(b ? b->track[ch] : 0));
      flog("\n");
    }
  }
  flog("\tProtocol triggers\n");
  for (int ch = 0; ch < kChannels; ++ch) {
    for (const KF_CTRL_TBL& t : kfCtrlTbl)
      for (int i = 0; i < 5; ++i) flog("%x,", std::atomic_ref<uint8_t>(const_cast<uint8_t&>(t.change[ch][i])).load());
    flog("\n");
  }
  kfSemOutputGive();
}
