/*
 * Turns panel speed amounts and timeline run events into VDCP commands. A manual control picks its
 * speed from the source nibble of the mode byte and that source's fine flag, through a table or a
 * formula, and goes out at priority kManPri, while run events go out at kRunPri. Fine jog is the
 * exception: it sends nothing itself but adds whole steps to the shared tlvdcpfineinf, which
 * TLMC_VdcpCalJogFine then hands out one signed byte at a time. TLMC_VdcpSetFineMode must switch a
 * source to fine before its gestures accumulate.
 */
#include "timeline_dev/tl_vdcpman.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/timecode.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_vdcp.h"

TlVdcpFineInf_t tlvdcpfineinf;

const uint8_t JogDial_SensTbl[6] = {64, 32, 16, 8, 4, 2};

const uint8_t vdcpshtltbl[30][3] = {
    {0x00, 0x10, 0x00}, {0x00, 0x20, 0x00}, {0x00, 0x3F, 0x00}, {0x00, 0x80, 0x00}, {0x01, 0x00, 0x00},
    {0x01, 0x00, 0x00}, {0x02, 0x00, 0x00}, {0x04, 0x00, 0x00}, {0x07, 0x80, 0x00}, {0x0F, 0x00, 0x00},
    {0x1E, 0x00, 0x00}, {0x32, 0x00, 0x00}, {0x46, 0x00, 0x00}, {0x64, 0x00, 0x00}, {0x7F, 0x00, 0x00},
    {0x00, 0xF1, 0x00}, {0x00, 0xE1, 0x00}, {0x00, 0xC2, 0x00}, {0x00, 0x81, 0x00}, {0xFF, 0x00, 0x00},
    {0xFF, 0x00, 0x00}, {0xFE, 0x00, 0x00}, {0xFC, 0x00, 0x00}, {0xF9, 0x80, 0x00}, {0xF1, 0x00, 0x00},
    {0xE2, 0x00, 0x00}, {0xCE, 0x00, 0x00}, {0xBA, 0x00, 0x00}, {0x9C, 0x00, 0x00}, {0x80, 0x00, 0x00},
};
const uint8_t vdcpshtltbl_for_SD[24][3] = {
    {0x00, 0x08, 0x00}, {0x00, 0x10, 0x00}, {0x00, 0x20, 0x00}, {0x00, 0x40, 0x00}, {0x00, 0x80, 0x00},
    {0x01, 0x00, 0x00}, {0x02, 0x00, 0x00}, {0x04, 0x00, 0x00}, {0x08, 0x00, 0x00}, {0x10, 0x00, 0x00},
    {0x20, 0x00, 0x00}, {0x32, 0x00, 0x00}, {0x00, 0xF9, 0x00}, {0x00, 0xF1, 0x00}, {0x00, 0xE1, 0x00},
    {0x00, 0xC1, 0x00}, {0x00, 0x81, 0x00}, {0xFF, 0x00, 0x00}, {0xFE, 0x00, 0x00}, {0xFC, 0x00, 0x00},
    {0xF8, 0x00, 0x00}, {0xF0, 0x00, 0x00}, {0xE0, 0x00, 0x00}, {0xCE, 0x00, 0x00},
};

namespace {
// A curve rising with the square of the index from `first` to `last`.
template <size_t N>
constexpr std::array<int32_t, N> curve(int32_t first, int32_t last) {
  std::array<int32_t, N> t{};
  // The arithmetic is 64-bit and signed: the forward table's largest product, 201,597 * 33,124,
  // passes 32 bits, and an unsigned index square would spoil the negative slope of the reverse
  // table.
  constexpr int64_t span = static_cast<int64_t>(N - 1) * (N - 1);
  for (size_t i = 0; i < N; ++i)
    t[i] = static_cast<int32_t>(first + (static_cast<int64_t>(last) - first) * static_cast<int64_t>(i * i) / span);
  return t;
}
}  // namespace

// Index 182 gives about 3.08 times normal speed; the reverse table ends at exactly normal speed
// backwards.
const std::array<int32_t, 183> vdcpvartbl_fwd_for_SD = curve<183>(0x000004, 0x031381);
const std::array<int32_t, 107> vdcpvartbl_rvs_for_SD = curve<107>(-0x000004, -0x010000);

namespace {
constexpr int kManPri = 1;  // manual speeds
constexpr int kRunPri = 0;  // run events
constexpr int32_t kNormal = 0x10000;

TlVdcpFineInf_t& F() { return tlvdcpfineinf; }
int source(int mode) { return mode & 0xF0; }
bool fine(int index) { return F().fineFlag[index] != 0; }
int sign(int v) { return v < 0 ? -1 : 1; }

void send_var_bytes(int unit, int port, const uint8_t* speed) { TLMC_RecvVdcpVar(kManPri, unit, port, speed); }
// A computed speed as the 3 bytes of VARIABLE PLAY.
void send_var(int unit, int port, int32_t speed) {
  // Dropping the top byte keeps the 24-bit two's complement form: -0x10000 goes out as FF 00 00.
  const auto s = static_cast<uint32_t>(speed);
  const uint8_t b[3] = {static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)};
  send_var_bytes(unit, port, b);
}
// The forward or reverse half of a shuttle table.
void send_shuttle(int unit, int port, const uint8_t (*table)[3], int half, int index, int amount) {
  send_var_bytes(unit, port, table[amount < 0 ? half + index : index]);
}

// Speed steps of 2,621 (about 1/25 of normal) for n = 0..87.
int32_t coarse_speed(int n, int amount) { return (std::min(n, 87) + 1) * 2621 * sign(amount); }

// The signed speed for amount `a`. Callers filter out zero first, because the coarse 0x20 formula
// and the 0x30 table both give a small forward speed for it.
int32_t var_speed(int src, int a) {
  const int m = std::abs(a);
  switch (src) {
    case 0x20:
      // An amount of 85 gives 0x30000, three times normal; the product needs 64 bits once the
      // amount passes 10,922.
      if (fine(1)) return static_cast<int32_t>(static_cast<int64_t>(a) * 0x30000 / 85);
      return coarse_speed(m >> 2, a);
    case 0x30: return a >= 0 ? vdcpvartbl_fwd_for_SD[std::min(a, 182)] : vdcpvartbl_rvs_for_SD[std::min(m, 106)];
    case 0x10: {
      // Amounts up to 32 are a dead zone; 33 to 63 give the first step of 2,621 and 64 the second.
      if (!fine(0)) return m <= 32 ? 0 : coarse_speed((m - 32) >> 5, a);
      const int k = a / 32;
      // Each k covers 32 amounts. Speed climbs by ninths to normal at k = 9, holds there at k =
      // 10, then climbs to three times normal at k = 19. Reverse stays at normal speed from k =
      // -10 on.
      if (std::abs(k) < 10) return k * kNormal / 9;
      if (std::abs(k) == 10) return kNormal * sign(k);
      if (a <= 0) return -kNormal;
      if (k > 19) return 0x30000;
      return (k - 10) * 0x20000 / 9 + kNormal;
    }
    default: return 0;
  }
}

int fps() {
  switch (sysGetSystemTCRefDetail()) {
    case TC_RATE_25: return 25;
    case TC_RATE_24: return 24;
    default: return 30;
  }
}

// Fine-jog steps of a gesture on source `index` with `divisor`.
void fine_jog(int index, int divisor, int amount) {
  TlVdcpFineInf_t& f = F();
  const int before = f.remainder[index];
  const int sum = amount + before;
  const int rem = sum % divisor;
  int steps = sum / divisor;
  // A reversal that carries the remainder through zero counts as a step, which the truncating
  // division misses. With divisor 64, remainder 40 and amount -60, the sum -20 gives no whole
  // step, but the sign has changed, so the step is -1.
  if (f.started[index] && ((before > 0 && rem < 0) || (before < 0 && rem > 0))) steps += sign(amount);
  f.remainder[index] = static_cast<int16_t>(rem);
  f.started[index] = 1;
  // The count saturates instead of wrapping, since large gestures at a small divisor could
  // otherwise flip its direction before it is drained.
  f.jogCount = static_cast<int16_t>(std::clamp(f.jogCount + steps, -32768, 32767));
  f.jogPending = 1;
}

// ---- run events ----
constexpr int kNameAt = 16, kStartAt = 4, kEndAt = 8, kSpeedAt = 12;

// The event's clip name, else the port's active ID; false when both are empty.
bool event_id(int unit, int port, const uint8_t* record, char name[25]) {
  // The 25th byte stays zero, so a name that uses all 24 bytes is still terminated.
  memset(name, 0, 25);
  if (record[kNameAt] != 0) {
    memcpy(name, record + kNameAt, 24);
  } else if (DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port)) {
    TLDCU_Lock(unit);
    memcpy(name, d->area.recallName, 24);
    TLDCU_Unlock(unit);
  }
  return name[0] != 0;
}

bool has_recall(int unit, int port) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return false;
  TLDCU_Lock(unit);
  const bool has = d->area.recallName[0] != 0;
  TLDCU_Unlock(unit);
  return has;
}

// The positions hold frames first, the result hours in the top byte; the masks strip the flag bits
// above each field.
uint32_t packed(const uint8_t* t) {
  return static_cast<uint32_t>(t[3] & 0x3F) << 24 | static_cast<uint32_t>(t[2] & 0x7F) << 16 |
         static_cast<uint32_t>(t[1] & 0x7F) << 8 | (t[0] & 0x3F);
}

// The duration from start to end, one frame inclusive, frames first;
// false when the end lies before the start or a position is no time.
bool span(const uint8_t* start, const uint8_t* end, uint8_t out[4]) {
  const auto type = static_cast<uint8_t>(sysGetSystemTCRefDetail());
  int32_t fs = 0, fe = 0;
  // Both conversions must succeed before the comparison means anything; on failure `out` is left
  // untouched.
  if (TcCnvHMSFField(&fs, packed(start), type) != 0 || TcCnvHMSFField(&fe, packed(end), type) != 0 || fe < fs)
    return false;
  TcDur_t dur{};
  // The count is in fields, two to a frame: equal start and end give 2 fields, which is one frame.
  TcSetDurData(&dur, fe - fs + 2, type);
  TcSetDurNorm(&dur);
  uint32_t hmsf = 0;
  if (TcCnvFieldHMSF(&hmsf, TcGetDurField(&dur), type) != 0) return false;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(hmsf >> (8 * i));
  return true;
}

void jog_to_start(int unit, int port, const uint8_t* start) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return;
  TLDCU_Lock(unit);
  // The distance is worked out from the device record under the unit's lock, and the jog is sent
  // after the lock is released.
  const auto n = static_cast<uint32_t>(vdcp_cueup_calc(start, d, TLMC_GetSioDevInf(unit, port)));
  TLDCU_Unlock(unit);
  const uint8_t jog[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                          static_cast<uint8_t>(n)};
  vdcp_jog4(kRunPri, unit, port, jog);
}
}  // namespace

// ---- manual controls ----
void TLMC_RecvVdcpManJog(int unit, int port, int mode, int16_t v) {
  const int src = source(mode);
  const int index = src == 0x10 ? 0 : src == 0x20 ? 1 : src == 0x30 ? 2 : -1;
  if (index >= 0 && fine(index)) {
    // A zero amount leaves the accumulator and its pending flag alone; the coarse path below does
    // send a jog of 0.
    if (v == 0) return;
    int divisor = src == 0x10 ? 64 : 630;
    if (src == 0x30) {
      // Keeps the index inside the six entries of JogDial_SensTbl.
      if (F().sensitivity > 5) return;
      divisor = JogDial_SensTbl[F().sensitivity];
    }
    fine_jog(index, divisor, v);
    return;
  }
  int8_t frames = 0;
  if (index >= 0 && v != 0) {
    // The shift grows with the source index: 2, 3 or 4. The cap of 87 keeps the result within a
    // signed byte: at 30 frames per second, 88 * 120 / 96 = 110.
    const int n = std::min(std::abs(v) >> (index + 2), 87);
    frames = static_cast<int8_t>((n + 1) * 4 * fps() / 96 * sign(v));
  }
  TLMC_VdcpMakeJogCmd(kManPri, unit, port, frames);
}

// Amounts inside a dead zone and unknown sources break out of the switch to the zero speed at the
// end, so a shuttle always sends one command.
void TLMC_RecvVdcpManShuttle(int unit, int port, int mode, int16_t v) {
  static const uint8_t kStop[3] = {0, 0, 0};
  const int src = source(mode), a = std::abs(v);
  if (v != 0) {
    switch (src) {
      case 0x20:
        if (fine(1)) return send_shuttle(unit, port, vdcpshtltbl_for_SD, 12, a <= 1 ? 0 : std::min(a - 1, 11), v);
        return send_shuttle(unit, port, vdcpshtltbl, 15, std::min(a / 6, 14), v);
      case 0x30: {
        // Amounts 1 to 10 give k = 0 and stop; 11 to 20 use entry 0, and from 121 on the last
        // entry holds.
        const int k = (a - 1) / 10;
        if (k == 0) break;
        return send_shuttle(unit, port, vdcpshtltbl_for_SD, 12, std::min(k - 1, 11), v);
      }
      case 0x10:
        if (a <= 32) break;
        if (fine(0)) return send_shuttle(unit, port, vdcpshtltbl_for_SD, 12, std::min(a / 29, 11), v);
        return send_shuttle(unit, port, vdcpshtltbl, 15, std::min((a - 32) / 25, 14), v);
      default: break;
    }
  }
  send_var_bytes(unit, port, kStop);
}

void TLMC_RecvVdcpManVar(int unit, int port, int mode, int16_t v) {
  send_var(unit, port, v == 0 ? 0 : var_speed(source(mode), v));
}

// ---- fine jog ----
void TLMC_VdcpSetFineMode(int source, int on, int sensitivity) {
  if (source < 0 || source > 2) return;
  TlVdcpFineInf_t& f = F();
  f.fineFlag[source] = static_cast<uint8_t>(on);
  f.started[source] = 0;
  f.remainder[source] = 0;
  f.jogCount = 0;
  f.jogPending = 0;
  f.sensitivity = static_cast<uint8_t>(sensitivity);
}

// The pending flag stays set, so the next drain reports a step of 0 and then clears it.
void TLMC_VdcpJogCntClear(int source) {
  if (source >= 0 && source <= 2) F().jogCount = 0;
}

int TLMC_VdcpIsFineJog(int source) { return source >= 0 && source <= 2 ? F().fineFlag[source] : 0; }
int vdcp_IsFineJog(int source) { return TLMC_VdcpIsFineJog(source); }
int vdcp_IsFineSence(int source_byte) { return source_byte == 0x30 ? F().sensitivity : 6; }

// A count of 300 drains as 127, 127, 46 and 0. The pending flag falls only on the pass that finds
// the count empty.
int TLMC_VdcpCalJogFine(int8_t* step) {
  TlVdcpFineInf_t& f = F();
  int s = 0;
  if (f.jogPending) {
    s = std::clamp<int>(f.jogCount, -128, 127);
    f.jogCount = static_cast<int16_t>(f.jogCount - s);
    if (s == 0) f.jogPending = 0;
  }
  *step = static_cast<int8_t>(s);
  return f.jogPending;
}

int TLMC_VdcpMakeJogCmd(uint8_t* out, int port, int8_t step) {
  const auto n = static_cast<uint8_t>(step);
  return vdcp_frame(out, port, 0x10, 0x07, &n, 1);
}

// ---- run events ----
void TLKF_VdcpCnvSpeed(const uint8_t* speed, uint8_t* out) {
  const int32_t mag = static_cast<int32_t>(speed[0] | speed[1] << 8 | (speed[2] & 0x7F) << 16);
  auto v = static_cast<int32_t>(static_cast<double>(mag) * 65536.0 / 1000.0);
  if (speed[2] & 0x80) v = -v;
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

void tlVDCPCmdOut(int unit, int port, int action, const uint8_t* record) {
  if (!record) return;
  const uint8_t* start = record + kStartAt;
  // 0xFF in the first byte marks a position that is not set.
  const bool has_start = start[0] != 0xFF;
  char name[25];
  switch (action) {
    case 1:
      if (has_start && event_id(unit, port, record, name)) {
        uint8_t dur[4];
        TLKF_VdcpGetFileDur(dur);
        TLMC_RecvVdcpCueup(kRunPri, unit, port, name, start, dur);
      }
      break;
    case 2:
      // 0xFF in the last speed byte means no speed was given, so a plain PLAY is sent.
      if (record[kSpeedAt + 3] == 0xFF) {
        TLMC_RecvVdcpPlay(kRunPri, unit, port);
      } else {
        uint8_t speed[4];
        TLKF_VdcpCnvSpeed(record + kSpeedAt, speed);
        // Skips the top byte, because VARIABLE PLAY carries only the lower three.
        TLMC_RecvVdcpVar(kRunPri, unit, port, speed + 1);
      }
      break;
    case 3: TLMC_RecvVdcpStop(kRunPri, unit, port); break;
    case 5:
      if (event_id(unit, port, record, name)) vdcp_playcue(kRunPri, unit, port, name);
      break;
    case 6: {
      uint8_t dur[4];
      // The order matters: `span` sees only positions that are set, and `dur` is used only after
      // it succeeded.
      if (has_start && record[kEndAt] != 0xFF && span(start, record + kEndAt, dur) &&
          event_id(unit, port, record, name))
        TLMC_RecvVdcpCueup(kRunPri, unit, port, name, start, dur);
      break;
    }
    case 7:
      if (has_recall(unit, port)) TLMC_RecvVdcpStop(kRunPri, unit, port);
      break;
    case 9: TLMC_RecvVdcpContinue(kRunPri, unit, port); break;
    case 10: {
      const uint8_t* setup = TLMC_GetSioDevInf(unit, port);
      if (setup && (setup[35] == 1 || setup[36] == 1))
        evs_set_looprecue(kRunPri, unit, port, vdcp_get_looprecue_mode(unit, port) == 2 ? 3 : 0);
      break;
    }
    case 11: TLMC_RecvVdcpStill(kRunPri, unit, port); break;
    case 12:
      if (has_start) jog_to_start(unit, port, start);
      break;
    case 13: TLMC_RecvVdcpRew(kRunPri, unit, port); break;
    default: break;
  }
}

bool TLDEV_EventSpan(const uint8_t* start, const uint8_t* end, uint8_t out[4]) { return span(start, end, out); }
