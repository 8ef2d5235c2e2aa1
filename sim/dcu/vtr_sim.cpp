#include "vtr_sim.h"

#include <cstdio>

namespace dcusim {

namespace {

const Bytes kAck = {0x10, 0x01};

Bytes nak(uint8_t code) { return NinePinNak(code); }

uint8_t to_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
uint32_t from_bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

// Transport commands: status 1 and 2 bits they set, whether the tape runs.
// Status 1 bits 0-3 and 5, status 2 bits 0 and 2-5 and status 4 bit 0 are
// the motion bits each of them replaces; standby (status 1 bit 7) is set by
// the moving ones and kept by stop.
struct Motion {
  uint8_t cmd1, cmd2;
  uint8_t s1, s2;
  bool runs;
};
constexpr Motion kMotions[] = {
    {0x20, 0x00, kS1Stop, 0, false},
    {0x20, 0x01, kS1Play | kS1Standby, 0, true},
    {0x20, 0x02, kS1Play | kS1Rec | kS1Standby, 0, true},
    {0x20, 0x10, kS1FF | kS1Standby, 0, false},
    {0x20, 0x20, kS1Rew | kS1Standby, 0, false},
    {0x21, 0x11, kS1Standby, kS2Jog, false},
    {0x21, 0x21, kS1Standby, kS2Jog, false},
    {0x22, 0x11, kS1Standby, kS2Jog, false},
    {0x22, 0x21, kS1Standby, kS2Jog, false},
    {0x21, 0x13, kS1Standby, kS2Shuttle, false},
    {0x21, 0x23, kS1Standby, kS2Shuttle, false},
    {0x22, 0x12, kS1Standby, kS2Var, false},
    {0x22, 0x22, kS1Standby, kS2Var, false},
};
constexpr uint8_t kS1Motion = kS1Play | kS1Rec | kS1FF | kS1Rew | kS1Stop;
constexpr uint8_t kS2Motion = kS2CueDone | kS2Still | kS2Shuttle | kS2Jog | kS2Var;

// Current time sense 61 0C: the data byte, the answer's command bytes, the
// time it carries (timer or time code), whether user bits follow.
struct TimeSense {
  uint8_t which, cmd1, cmd2;
  bool timer, user_bits;
};
constexpr TimeSense kTimeSenses[] = {
    {0x04, 0x74, 0x00, true, false},  {0x01, 0x74, 0x04, false, false}, {0x02, 0x74, 0x06, false, false},
    {0x11, 0x78, 0x04, false, true},  {0x22, 0x78, 0x06, false, true},  {0x33, 0x78, 0x04, false, true},
};

}  // namespace

bool VtrTakes(uint8_t cmd1, uint8_t cmd2) {
  static constexpr uint16_t kOthers[] = {0x0011, 0x2004, 0x2055, 0x2431, 0x4136, 0x6120, 0x610C};
  const uint16_t op = static_cast<uint16_t>(cmd1 << 8 | cmd2);
  for (const Motion& m : kMotions)
    if (m.cmd1 == cmd1 && m.cmd2 == cmd2) return true;
  for (uint16_t o : kOthers)
    if (o == op) return true;
  return false;
}

Bytes NinePinAck() { return kAck; }

Bytes NinePinNak(uint8_t code) { return {0x11, 0x12, code}; }

Bytes FramesToBcd(uint32_t frames, int fps) {
  const uint32_t rate = fps > 0 ? static_cast<uint32_t>(fps) : 30u;
  const uint32_t f = frames % rate, s = frames / rate;
  return {to_bcd(f), to_bcd(s % 60), to_bcd(s / 60 % 60), to_bcd(s / 3600 % 24)};
}

uint32_t BcdToFrames(const uint8_t t[4], int fps) {
  const uint32_t rate = fps > 0 ? static_cast<uint32_t>(fps) : 30u;
  const uint32_t f = from_bcd(t[0] & 0x3F), s = from_bcd(t[1] & 0x7F), m = from_bcd(t[2] & 0x7F),
                 h = from_bcd(t[3] & 0x3F);
  return ((h * 60 + m) * 60 + s) * rate + f;
}

bool ParseVtrCommand(const uint8_t* p, size_t n, VtrCommand* out) {
  if (n < 2) return false;
  const size_t count = p[0] & 0x0F;
  if (n != 2 + count) return false;
  out->cmd1 = p[0];
  out->cmd2 = p[1];
  out->data.assign(p + 2, p + n);
  return true;
}

Vtr::Vtr(int fps) : fps_(fps > 0 ? fps : 30) { status_[1] = kS1Stop | kS1Standby; }

void Vtr::SetUserBits(const uint8_t ub[4]) {
  for (int i = 0; i < 4; ++i) ub_[i] = ub[i];
}

void Vtr::SetNak(uint8_t cmd1, uint8_t cmd2, uint8_t code) {
  const uint16_t key = static_cast<uint16_t>(cmd1 << 8 | cmd2);
  if (code)
    nak_[key] = code;
  else
    nak_.erase(key);
}

Bytes Vtr::Bcd(uint32_t frames) const { return FramesToBcd(frames, fps_); }

uint32_t Vtr::FromBcd(const uint8_t t[4]) const { return BcdToFrames(t, fps_); }

void Vtr::Advance(int fields) {
  for (int i = 0; i < fields; ++i) {
    if (running_ && ++half_ == 2) {
      half_ = 0;
      ++timer_;
      ++tc_;
    }
    if (cue_left_ > 0 && --cue_left_ == 0) {
      cue_left_ = -1;
      timer_ = tc_ = cue_to_;
      status_[4] &= static_cast<uint8_t>(~kS4Cueing);
      status_[2] |= kS2CueDone;
      status_[1] = static_cast<uint8_t>((status_[1] & ~kS1Motion) | kS1Stop);
    }
  }
}

Bytes Vtr::motion(const VtrCommand& c) {
  for (const Motion& m : kMotions) {
    if (m.cmd1 != c.cmd1 || m.cmd2 != c.cmd2) continue;
    status_[1] = static_cast<uint8_t>((status_[1] & ~kS1Motion) | m.s1);
    uint8_t s2 = m.s2;
    if (s2 == kS2Jog) {
      bool zero = true;
      for (uint8_t b : c.data) zero = zero && b == 0;
      if (zero) s2 |= kS2Still;
    }
    status_[2] = static_cast<uint8_t>((status_[2] & ~kS2Motion) | s2);
    status_[4] &= static_cast<uint8_t>(~kS4Cueing);
    running_ = m.runs;
    half_ = 0;
    cue_left_ = -1;
    return kAck;
  }
  return {};
}

Bytes Vtr::time_sense(uint8_t which) {
  for (const TimeSense& t : kTimeSenses) {
    if (t.which != which) continue;
    Bytes a = {t.cmd1, t.cmd2};
    const Bytes time = Bcd(t.timer ? timer_ : tc_);
    a.insert(a.end(), time.begin(), time.end());
    if (t.user_bits) a.insert(a.end(), ub_, ub_ + 4);
    return a;
  }
  return nak(0x01);
}

Bytes Vtr::status_sense(uint8_t xy) {
  Advance(sense_clock_);
  if (faults_.mute_status) return {};
  const size_t start = xy >> 4, count = xy & 0x0F;
  if (count == 0 || start + count > sizeof status_) return nak(0x01);
  const size_t sent = faults_.short_status && count == 9 ? 8 : count;
  Bytes a = {static_cast<uint8_t>(0x70 + count), 0x20};
  a.insert(a.end(), status_ + start, status_ + start + sent);
  return a;
}

Bytes Vtr::Answer(const uint8_t* cmd, size_t n) {
  VtrCommand c;
  if (!ParseVtrCommand(cmd, n, &c)) {
    char t[96];
    snprintf(t, sizeof t, "9-pin command of %zu bytes%s", n,
             n >= 2 ? " does not carry the data count of its CMD-1" : " is too short");
    anomalies_.push_back(t);
    return nak(0x01);
  }
  const auto refused = nak_.find(static_cast<uint16_t>(c.cmd1 << 8 | c.cmd2));
  if (refused != nak_.end()) return nak(refused->second);
  const uint16_t op = static_cast<uint16_t>(c.cmd1 << 8 | c.cmd2);
  switch (op) {
    case 0x0011: return {0x12, 0x11, type_[0], type_[1]};
    case 0x2004:
      status_[1] = static_cast<uint8_t>((status_[1] & ~(kS1Motion | kS1Standby)) | kS1Stop);
      running_ = false;
      cue_left_ = -1;
      return kAck;
    case 0x2055: return kAck;
    case 0x2431:
      status_[1] &= static_cast<uint8_t>(~kS1Motion);
      status_[1] |= kS1Standby;
      status_[2] &= static_cast<uint8_t>(~kS2Motion);
      status_[4] |= kS4Cueing;
      running_ = false;
      cue_to_ = FromBcd(c.data.data());
      cue_left_ = cue_fields_ > 0 ? cue_fields_ : 1;
      return kAck;
    case 0x4136: timer_mode_ = c.data[0]; return kAck;
    case 0x6120: return status_sense(c.data[0]);
    case 0x610C: return time_sense(c.data[0]);
    default: break;
  }
  const Bytes moved = motion(c);
  return moved.empty() ? nak(0x01) : moved;
}

}  // namespace dcusim
