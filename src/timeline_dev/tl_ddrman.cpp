// Disk recorder manual speeds (jog, shuttle, variable play from the
// panel's speed controls), the fine-jog accumulator the per-field fine
// jog drains, and the commands of timeline run events.  Runs on
// "Timeline".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "timeline_dev/tl_ddr.h"
#include "timeline_dev/tl_vdcpman.h"
#include "timeline_dev/tldev_links.h"

namespace {
template <size_t N>
constexpr std::array<uint16_t, N> jog_table() {
  std::array<uint16_t, N> t{};
  // Steps of 40 from 40 upward; the 130-entry table ends at 5200, which fits 16 bits and equals
  // kFineStep.
  for (size_t i = 0; i < N; ++i) t[i] = static_cast<uint16_t>(40 * (i + 1));
  return t;
}

// Variable speeds of the control's amount: the first steps as the
// recorder's slow range, then a smooth rise to 3,084.
std::array<uint16_t, 186> var_table() {
  static const uint16_t kStart[16] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 7, 9, 10, 12, 15, 17, 20};
  std::array<uint16_t, 186> t{};
  // The curve meets the fixed steps at index 15, where the formula also gives 20, and reaches 3084
  // at index 185.
  for (int i = 0; i < 186; ++i)
    t[static_cast<size_t>(i)] =
        i < 16 ? kStart[i] : static_cast<uint16_t>(std::lround(20.0 * std::pow(3084.0 / 20.0, (i - 15) / 170.0)));
  return t;
}
}  // namespace

// Shared by the fine-jog calls: TLMC_RecvSd9pJog adds to the count and TLMC_Sd9pCalJogFine takes
// steps from it.
TlSd9pFineInf_t tlSd9pfineinf;
const std::array<uint16_t, 130> sd9pjogspd = jog_table<130>();
const uint16_t sd9pstlspd[12] = {60, 124, 237, 486, 1000, 1000, 1910, 3924, 7498, 15399, 31622, 48696};
const uint16_t sd9pstlspd_for_SD[12] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 50000};
const std::array<uint16_t, 186> sd9pvarspd_for_SD = var_table();
const uint8_t Gsd9p_SensTbl[6] = {1, 2, 4, 8, 16, 32};

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr int kManPri = 1;
constexpr int kRunPri = 0;
constexpr uint32_t kReverse = 0x800000;
constexpr uint32_t kFineStep = 5200;

int source(int mode) { return mode & 0xF0; }
// Zero never carries the reverse bit, so standstill has a single form.
uint32_t with_sign(uint32_t speed, int a) { return speed == 0 ? 0 : (a < 0 ? speed | kReverse : speed); }

uint32_t jog_speed(int src, int a) {
  const int m = std::abs(a);
  int n = 0;
  switch (src) {
    case 0x10: n = m >> 2; break;
    case 0x20: n = m >> 3; break;
    case 0x30: n = m - 1; break;
    default: return 0;
  }
  // From source 0x30 an amount of 1 gives index 0, speed 40; amounts from 130 up stay at 5200.
  // Zero must return here, as index 0 already means movement.
  if (a == 0 || n < 0) return 0;
  return sd9pjogspd[std::min(n, 129)];
}

uint32_t shuttle_speed(int src, int a) {
  const int m = std::abs(a);
  if (a == 0) return 0;
  switch (src) {
    // Amounts up to 32 are a dead zone. 33 to 63 give the first entry, 60, and 64 gives the
    // second, 124.
    case 0x10: return m <= 32 ? 0 : sd9pstlspd[std::min((m - 32) >> 5, 11)];
    case 0x20: return sd9pstlspd[std::min(m >> 3, 11)];
    case 0x30: {
      // Amounts 1 to 10 give 0, 11 to 20 give 31, and each further ten moves one entry on until
      // the last.
      const int k = (m - 1) / 10;
      return k == 0 ? 0 : sd9pstlspd_for_SD[std::min(k - 1, 11)];
    }
    default: return 0;
  }
}

uint32_t var_speed(int src, int a) {
  const int m = std::abs(a);
  if (a == 0) return 0;
  switch (src) {
    // Reverse stops at index 105, well below the forward limit of 185, so the top reverse speed is
    // lower. The table's first four entries are 0, so amounts up to 3 stand still.
    case 0x30: return sd9pvarspd_for_SD[static_cast<size_t>(std::min(m, a > 0 ? 185 : 105))];
    case 0x10: return m <= 32 ? 0 : sd9pjogspd[std::min((m - 32) >> 5, 129)];
    case 0x20: return sd9pjogspd[std::min(m >> 2, 129)];
    default: return 0;
  }
}

int send_speed(int unit, int port, uint16_t command, uint32_t value) {
  uint8_t s[3];
  sd9p_speed_bytes(value, s);
  const uint8_t data[4] = {0x00, s[0], s[1], s[2]};
  return sd9p_send(kManPri, unit, port, command, data, 4);
}

// Sign-magnitude addition of two 24-bit values.
uint32_t add_signed(uint32_t a, uint32_t b) {
  const uint32_t ma = a & ~kReverse, mb = b & ~kReverse;
  // Equal signs add and are held at 0x7FFFFF, so a carry cannot reach the sign bit. Otherwise the
  // larger magnitude gives the sign: 0x800064 (-100) plus 300 gives 200.
  if ((a & kReverse) == (b & kReverse)) return std::min<uint32_t>(ma + mb, kReverse - 1) | (a & kReverse);
  if (ma >= mb) return (ma - mb) == 0 ? 0 : (ma - mb) | (a & kReverse);
  return (mb - ma) | (b & kReverse);
}

bool has_name(const uint8_t* record) { return record[16] != 0; }
bool has_pos(const uint8_t* at) { return at[0] != 0xFF; }
}  // namespace

void TLMC_RecvSd9pJog(int unit, int port, int mode, int16_t v) {
  const int src = source(mode);
  const uint32_t speed = jog_speed(src, v);
  // Without the link the value 6 falls outside 0 to 5, so the jog is sent directly.
  const int sens = L().vdcp_IsFineSence ? L().vdcp_IsFineSence(0x30) : 6;
  if (src == 0x30 && L().TLMC_VdcpIsFineJog && L().TLMC_VdcpIsFineJog(2) && sens >= 0 && sens <= 5) {
    TlSd9pFineInf_t& f = tlSd9pfineinf;
    // The table entry is halved, giving factors from one half to 16. An amount of 10 from source
    // 0x30 has speed 400; with sens 3 it adds 400 * 8 / 2 = 1600. Nothing is sent on this path.
    const uint32_t add = speed * Gsd9p_SensTbl[sens] / 2;
    f.jogCount = add_signed(f.jogCount, with_sign(std::min<uint32_t>(add, kReverse - 1), v));
    f.fineFlag[2] = 1;
    f.pending = 1;
    return;
  }
  send_speed(unit, port, 0x1911, with_sign(speed, v));
}

void TLMC_RecvSd9pShuttle(int unit, int port, int mode, int16_t v) {
  send_speed(unit, port, 0x1910, with_sign(shuttle_speed(source(mode), v), v));
}

void TLMC_CvtSd9pVarPulse(int mode, int16_t v, uint8_t* pulse) {
  const uint32_t value = with_sign(var_speed(source(mode), v), v);
  // Least significant byte first, because TLMC_RecvSd9pVar reads it that way round.
  for (int i = 0; i < 3; ++i) pulse[i] = static_cast<uint8_t>(value >> (8 * i));
  pulse[3] = 0;
}

void TLMC_Sd9pSetFineMode(int source_index) {
  if (source_index < 0 || source_index > 2) return;
  TlSd9pFineInf_t& f = tlSd9pfineinf;
  f.fineFlag[source_index] = 0;
  f.flag[source_index] = 0;
  // The count and pending mark are not kept per source, so resetting any one source discards the
  // whole accumulated jog.
  f.jogCount = 0;
  f.pending = 0;
}

void TLMC_Sd9pJogCntClear(int source_index) {
  if (source_index >= 0 && source_index <= 2) tlSd9pfineinf.jogCount = 0;
}

int TLMC_Sd9pCalJogFine(uint8_t* step) {
  TlSd9pFineInf_t& f = tlSd9pfineinf;
  uint32_t out = 0;
  if (f.pending) {
    const uint32_t m = f.jogCount & ~kReverse;
    if (m > kFineStep) {
      out = kFineStep | (f.jogCount & kReverse);
      // The remainder keeps its direction: from a count of 12000 one call takes 5200 and leaves
      // 6800.
      f.jogCount = (m - kFineStep) | (f.jogCount & kReverse);
    } else {
      f.jogCount = 0;
      f.pending = 0;
    }
  }
  sd9p_speed_bytes(out, step);
  return f.pending;
}

void tlDDRCmdOut(int device, int unit, int port, const uint8_t* setup, int action, const uint8_t* record) {
  if (!record) return;
  const char* name = reinterpret_cast<const char*>(record + 16);
  // One byte longer than the record's name field, so a full 24-character name is still terminated.
  char n[25] = {};
  memcpy(n, name, 24);
  const int key = L().TLKF_DevGetCrtRegNum ? L().TLKF_DevGetCrtRegNum(device) : 0;
  const uint8_t* start = record + 4;
  const uint8_t* end = record + 8;
  // Looked up only by the actions that need a handle. The address of `record` is the event key, so
  // callers must pass the event itself, not a copy.
  const auto handle = [&] { return static_cast<uint8_t>(TLKF_GetSd9pFileHandle(device, unit, port, key, record, n)); };
  switch (action) {
    case 1:
      // A start position takes precedence over the name; with neither, no cue is sent. Without
      // `setup` the cue type is 0.
      if (has_pos(start))
        TLMC_RecvSd9pCueup(kRunPri, unit, port, handle(), 1, setup ? setup[24] : 0, start);
      else if (has_name(record))
        TLMC_RecvSd9pCueup(kRunPri, unit, port, handle(), 0, 0, nullptr);
      return;
    case 2: {
      // Without both a name and a start position the play commands go out with handle 0.
      const uint8_t h = has_name(record) && has_pos(start) ? handle() : 0;
      uint8_t dur[4];
      // A speed in the record wins over a duration. Failing that, both positions and a span from
      // TLDEV_EventSpan give a timed play, and anything else a plain one.
      if (record[15] != 0xFF)
        TLMC_RecvSd9pVar(kRunPri, unit, port, h, record + 12);
      else if (has_pos(start) && has_pos(end) && TLDEV_EventSpan(start, end, dur))
        TLMC_RecvSd9pPlayDur(kRunPri, unit, port, h, dur);
      else
        TLMC_RecvSd9pPlay(kRunPri, unit, port, h);
      return;
    }
    case 3: TLMC_RecvSd9pStop(kRunPri, unit, port); return;
    case 4: TLMC_RecvSd9pOAStandbyON(kRunPri, unit, port, handle()); return;
    default: return;
  }
}
