#include "keyframe/kf_runcmd.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

int32_t fader[16], last_fader[16];
uint8_t faderAtEnd[16];

namespace {
constexpr int kChannels = kfstore::kChannels;
constexpr int kAnsMax = 326;

uint16_t region_of(int table) { return static_cast<uint16_t>(kfCtrlTbl[table].run.mask & 0xFFFF); }
void release_fader(int ch) { fader_flag[ch] = 0; }
void motion_changed(int ch) {
  kflStatChangeBitsSet(ch, 1, 0x08);
  kflStatChangeBitsSet(ch, 2, 0x06);
}
void area_set(int ch, int table) {
  kfcRunAreaSet(ch, &kfCtrlTbl[table].runAreaFrom[ch], &kfCtrlTbl[table].runAreaTo[ch]);
}
// Signed wire speed v / 512 frames per field.
float speed_of(uint16_t v) { return static_cast<float>(static_cast<int16_t>(v)) / 512.0f; }

// Step 1 of a run on a busy or running channel: with rewind-on-run, a RUN rewinds and stops.
void run_busy(int ch, int table) {
  if (Kfinfo[ch].rewindOnRun && Kfinfo[ch].runMode == 1) {
    release_fader(ch);
    goto_mode[ch] = 1;
    kfcRunRewindStop(ch, table);
  }
}
void run_one(int ch, int table) {
  KF_INFO& k = Kfinfo[ch];
  if (kfcRunBusy(ch, true) || k.runState.load() == 1) {
    run_busy(ch, table);
    return;
  }
  if (!k.inKfLoop && nKfLoopJumpCount[ch] < 1 && (k.curPos[0] <= 0 || k.curPos[0] >= kfLastKfGet(ch, 0)))
    kfcRunLoopCurrentSet(ch);
  release_fader(ch);
  goto_mode[ch] = 0;
  kfcRunStart(ch, table);
  run_doing[ch] = 1;
  k.motionStatus = 1;
}

void fader_one(int ch, int table, uint16_t value) {
  KF_INFO& k = Kfinfo[ch];
  goto_mode[ch] = 0;
  const double a = kfCtrlTbl[table].runAreaFrom[ch], b = kfCtrlTbl[table].runAreaTo[ch];
  const double pos = k.curPos[0];
  int64_t j = b == a ? 0 : static_cast<int64_t>((pos - a) * 65535.0 / (b - a));
  const bool forward = k.runDirection == 1;
  int32_t p = fader[ch];
  int32_t f = value;
  if (forward) {
    if (p >= 0xFFFF) p = 0;
  } else {
    f = 0xFFFF - value;
    if (p <= 0) p = 0xFFFF;
  }
  fader[ch] = f;
  last_fader[ch] = p;
  const double target = f == 0xFFFF ? b : a + (b - a) * f / 65535.0;
  const KF_EFCB* e = k.curEfcb ? k.curEfcb : kfStore_Efcb(ch, 0);
  if (e && e->count > 0) {
    if (j >= 0x10000) j = forward ? 1 : 0xFFFE;
    const int64_t lo = p < f ? p : f, hi = p < f ? f : p;
    const bool at_end = forward ? (pos == kfLastKfGet(ch, 0) || pos == b) : pos == 0;
    if ((j >= lo && j <= hi) || at_end) fader_flag[ch] = 1;
  }
  if (fader_flag[ch]) kfcRunStandby(ch, 2, 0, table, static_cast<float>(target), static_cast<float>(target), 0.5f);
  k.motionStatus = 2;
  k.dissolveOn = 0;
  k.runToEnd = 0;
  run_doing[ch] = 0;
  faderAtEnd[ch] = value == 0 || value == 0xFFFF ? 1 : 0;
}

// Rewind (0x92) and fast forward (0x93): `toStart` goes to 0 (mode 6), else to the last keyframe (mode 5).
void wind_one(int ch, int table, bool toStart, uint8_t status) {
  KF_INFO& k = Kfinfo[ch];
  kfcRunLoopCurrentSet(ch);
  release_fader(ch);
  goto_mode[ch] = 1;
  kfcGotoTcOn(ch);
  const float at = toStart ? 0.0f : static_cast<float>(kfLastKfGet(ch, 0));
  kfcRunStandby(ch, toStart ? 6 : 5, 0, table, at, at, 0.5f);
  k.kfMarker = 255;
  k.motionStatus = status;
  k.dissolveOn = 0;
  k.runToEnd = 0;
  run_doing[ch] = 0;
}

void var_play(int ch, int table, int type, float speed) {
  release_fader(ch);
  kfcRunVarPlay(ch, table, type, speed);
  run_doing[ch] = 0;
}

// 0xB1/0xB2/0xD8/0xD9: entries of a region (2 or 10 bytes) and a register.
void recall(const uint8_t* cmd, int length, int table) {
  const uint8_t code = cmd[0];
  const bool v2 = code == 0xD8 || code == 0xD9;
  const bool run = code == 0xB1 || code == 0xD8;
  const int entry = v2 ? 12 : 4;
  if (kfcEditQueCountGet() > 0 || length - 2 < 2 + entry) return;
  const PktView in(cmd, static_cast<size_t>(length - 2));
  for (int at = 2; at < length - (entry + 1); at += entry) {
    const PktView region = in.sub(static_cast<size_t>(at), static_cast<size_t>(entry - 2));
    const uint16_t bits = v2 ? kflRegConvMainRegionToBitmapV2(region) : kflRegConvMainRegionToBitmap(region);
    const int reg = in.be16(static_cast<size_t>(at + entry - 2));
    if (run)
      for (KF_INFO& k : Kfinfo) k.recallMode = 2;
    for (int ch = 0; ch < kChannels; ++ch) {
      if (!(bits >> ch & 1)) continue;
      KF_INFO& k = Kfinfo[ch];
      const bool busy = kfcRunBusy(ch, true);
      if (run && busy) {
        run_busy(ch, table);
        continue;
      }
      int sch = ch, sreg = reg;
      if (!kflRegInsideRecallRegionSet(ch, reg, &sch, &sreg)) continue;
      if (run) {
        release_fader(ch);
        goto_mode[ch] = 0;
        kfcRunRecallStart(ch, reg, table, sch, sreg);
        run_doing[ch] = 1;
        k.motionStatus = 1;
        continue;
      }
      k.recallMode = static_cast<uint8_t>(k.recallSetting & 0x0F);
      if (k.recallMode == 0) {
        kfcRunRecallNop(ch, reg, table, sch, sreg);
      } else if (k.recallMode == 1 && !busy) {
        release_fader(ch);
        goto_mode[ch] = 1;
        kfcRunRecallStart(ch, reg, table, sch, sreg);
        run_doing[ch] = 0;
      }
    }
  }
}

// The data bytes each write code needs after its code and table id; -1 no entry.
int data_needed(uint8_t code) {
  switch (code) {
    case 0x80: case 0x81: return 5;
    case 0x88: case 0x90: case 0x91: case 0x92: case 0x93: return 0;
    case 0x89: case 0x94: case 0x95: case 0x96: case 0x97: return 2;
    case 0x8A: case 0x8C: case 0x8D: return 1;
    case 0x8B: return 6;
    case 0x9D: return 0;
    case 0xB0: return 4;
    case 0xB1: case 0xB2: case 0xD8: case 0xD9: return 0;
    default: return -1;
  }
}
}  // namespace

bool kfcRunBusy(int ch, bool exceptRecall) {
  if (ch < 0 || ch >= kChannels) return false;
  const KF_INFO& k = Kfinfo[ch];
  if (k.cmdStage.load(std::memory_order_acquire) == 0 && k.editCmd == 0) return false;
  return !(exceptRecall && kfRegRecallCheck(ch));
}

void kfcRunCmdInit(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  fader[ch] = last_fader[ch] = 0;
  faderAtEnd[ch] = 0;
}

void kfcRunWrite(int, const uint8_t* cmd, int length, KF_REGION*) {
  if (!cmd || length < 4) return;
  const uint8_t code = cmd[0];
  const int table = cmd[1];
  const int need = data_needed(code);
  if (table >= kKfCtrlTables || need < 0) return;
  if (length - 4 < need) {
    flog2("kfg", "kfcRunWrite: 0x%02X of %d bytes ignored\n", code, length);
    return;
  }
  const PktView d(cmd + 2, static_cast<size_t>(length - 4));
  for (int ch = 0; ch < kChannels; ++ch) {
    kfcGotoTcOff(ch);
    goto_mode[ch] = 0;
  }
  if (code == 0xB1 || code == 0xB2 || code == 0xD8 || code == 0xD9) {
    recall(cmd, length, table);
    return;
  }
  const uint16_t region = region_of(table);
  int nth = 0;  // 0x9D: the channel's place in the region
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(region >> ch & 1)) continue;
    KF_INFO& k = Kfinfo[ch];
    const bool busy = kfcRunBusy(ch, false);
    switch (code) {
      case 0x80:
      case 0x81:
        if (busy) break;
        kfcRunLoopCurrentSet(ch);
        release_fader(ch);
        goto_mode[ch] = 1;
        kfcGotoTcOn(ch);
        kfcRunGoToTC(ch, table, code == 0x81, cmd + 2);
        run_doing[ch] = 0;
        break;
      case 0x88: run_one(ch, table); break;
      case 0x89:
        if (!busy) fader_one(ch, table, d.be16(0));
        break;
      case 0x8A: {
        release_fader(ch);
        const uint8_t dir = d[0] == 0 ? 1 : 255;
        const bool changed = dir != k.runDirection;
        k.runDirection = dir;
        motion_changed(ch);
        area_set(ch, table);
        if (changed && k.runState.load() == 1) kfcRunStart(ch, table);
        break;
      }
      case 0x8B: {
        const uint8_t v0 = d[0], v1 = d[1], m0 = d[3], m1 = d[4];
        if (m0 & 0x20) kfRunSetEffectLoop(ch, (v0 & 0x20) != 0);
        const uint8_t stop = k.stopNextKf;
        if (m0 & 0x10) k.stopNextKf = (v0 & 0x10) ? 1 : 0;
        if (m0 & 0x02) k.autoReverse = (v0 & 0x02) ? 1 : 0;
        if (k.stopNextKf != stop) area_set(ch, table);
        if (m1 & 0x01) k.rewindOnRun = v1 & 0x01;
        motion_changed(ch);
        break;
      }
      case 0x8C:
        if (k.stopNextKf != d[0]) {
          k.stopNextKf = d[0];
          area_set(ch, table);
          motion_changed(ch);
        }
        break;
      case 0x8D: {
        if (busy) break;
        release_fader(ch);
        const float to = static_cast<float>(k.curPos[0] + static_cast<int8_t>(d[0]) * 0.5);
        kfcRunStandby(ch, 2, 0, table, to, to, 0.5f);
        k.motionStatus = 2;
        k.dissolveOn = 0;
        k.runToEnd = 1;
        run_doing[ch] = 0;
        break;
      }
      case 0x90: {
        if (busy) break;
        release_fader(ch);
        const float at = static_cast<float>(k.curPos[0]);
        kfcRunStandby(ch, 1, 1, table, at, at, 0.5f);
        k.motionStatus = 1;
        k.dissolveOn = 0;
        k.runToEnd = 1;
        run_doing[ch] = 0;
        break;
      }
      case 0x91:
        if (busy) break;
        release_fader(ch);
        kfRunStop(ch);
        break;
      case 0x92:
      case 0x93:
        // Forward, rewind goes to the start and fast forward to the last keyframe; reverse swaps them.
        if (!busy) wind_one(ch, table, (code == 0x92) == (k.runDirection == 1), code == 0x92 ? 6 : 5);
        break;
      case 0x94:
      case 0x95:
        if (!busy) var_play(ch, table, code - 0x94, speed_of(d.be16(0)));
        break;
      case 0xB0:
        if (!busy) var_play(ch, table, d[3] & 3, speed_of(d.be16(0)));
        break;
      case 0x96: {
        const uint16_t v = d.be16(0);
        k.runSpeed = v < 0x8000 ? static_cast<float>(v) / 512.0f : 0.0f;
        break;
      }
      case 0x97: {
        const float s = k.runSpeed + speed_of(d.be16(0));
        k.runSpeed = s < 0 ? 0.0f : s;
        break;
      }
      case 0x9D:
        // One byte per channel of the region: a channel past the command's end keeps its mode.
        if (d.has(static_cast<size_t>(nth))) frame_mode[ch] = d[static_cast<size_t>(nth)];
        ++nth;
        break;
      default: break;
    }
  }
}

void kfcRunReadV2(int port, const uint8_t* cmd, int, KF_REGION* readRegion) {
  if (!cmd) return;
  const uint8_t code = cmd[0];
  uint8_t data[2 + 16 * 3];
  int n = 0;
  data[n++] = cmd[1];
  const uint16_t region = readRegion ? static_cast<uint16_t>(readRegion->mask & 0xFFFF) : 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(region >> ch & 1)) continue;
    const KF_INFO& k = Kfinfo[ch];
    switch (code) {
      case 0x8A: data[n++] = k.runDirection == 1 ? 0 : 1; break;
      case 0x8B: kfcRunModeGet(ch, data + n); n += 3; break;
      case 0x8C: data[n++] = k.stopNextKf; break;
      case 0x96: {
        // 2 x speed in 8.8: the whole part toward zero, then 1/256ths.
        const double v = 2.0 * k.runSpeed;
        const int whole = static_cast<int>(v);
        data[n++] = static_cast<uint8_t>(whole);
        data[n++] = static_cast<uint8_t>(static_cast<int>((v - whole) * 256.0));
        data[n++] = 0;
        break;
      }
      case 0x9D: data[n++] = frame_mode[ch]; break;
      default: break;
    }
  }
  uint8_t out[sizeof data + 8];
  const int len = kfcAnsFrame(out, code, data, n);
  if (len > kAnsMax) flog2("kfg", "%s:txbuf overflow\n", "kfcRunReadV2");
  kflIoSetTxbuf(port, out, len);
}
