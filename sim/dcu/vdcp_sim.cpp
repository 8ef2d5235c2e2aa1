/*
 * Simulates a video disk server that speaks VDCP: a frame of bytes goes in and the answer comes
 * back as bytes. Answer() parses the frame, finds its row in kSpecs, splits the ID from the data,
 * checks counts and values, logs the command and calls dispatch(), which sends it on to
 * transport(), cue(), list() or request() or settles it itself. These share one loaded clip with
 * its mode, speed and position, the last in frames with 16 fraction bits. A clip has to be cued
 * before transport commands move anything, and time passes through Advance() or as the panel sends
 * requests.
 */
#include "vdcp_sim.h"

#include <algorithm>

#include "dcu_sim.h"

namespace dcusim {

namespace {

const Bytes kAck = {kVdcpAck};
Bytes nak(uint8_t code) { return {kVdcpNak, code}; }

// Two digits, so v has to stay below 100: 59 gives 59 hex.
uint8_t to_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
uint32_t from_bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

constexpr size_t kFixedId = 8;
constexpr size_t kMaxVariableId = 23;  // the panel's 24-byte field ends in a zero
constexpr size_t kMaxListBytes = 240;  // IDs in one list answer
constexpr size_t kMaxName = 200;       // a clip name, so that one fits a list answer
constexpr size_t kStatusBytes = 5;
// Normal speed in 65536ths of a frame per frame time; move_field() adds half of it per field.
constexpr int32_t kNormal = 0x10000;

enum class Op : uint8_t {
  Stop, Play, Record, Still, Continue, Jog, Var, Select, RecordInit, PlayCue, CueData,
  Open, Next, Status, Position, ActiveId, DeviceType, List, Size, LoopRecue, Capability,
};

// What the server takes: CMD-1 (its fixed form), CMD-2, whether CMD-1 with
// bit 7 set is taken as well (the variable-ID form), whether an ID leads
// the data, and the data counts after it (two allowed counts; the same
// twice when there is one).
struct Spec {
  uint8_t cmd1, cmd2;
  bool variable_form, id;
  uint8_t count_a, count_b;
  Op op;
};
// A row with variable_form serves two CMD-1 values, such as 20 24 and A0 24. Jog alone has two
// sizes, 1 or 4 bytes.
constexpr Spec kSpecs[] = {
    {0x10, 0x00, false, false, 0, 0, Op::Stop},
    {0x10, 0x01, false, false, 0, 0, Op::Play},
    {0x10, 0x02, false, false, 0, 0, Op::Record},
    {0x10, 0x04, false, false, 0, 0, Op::Still},
    {0x10, 0x06, false, false, 0, 0, Op::Continue},
    {0x10, 0x07, false, false, 1, 4, Op::Jog},
    {0x10, 0x08, false, false, 3, 3, Op::Var},
    {0x20, 0x22, false, false, 1, 1, Op::Select},
    {0x20, 0x23, true, true, 4, 4, Op::RecordInit},
    {0x20, 0x24, true, true, 0, 0, Op::PlayCue},
    {0x20, 0x25, true, true, 8, 8, Op::CueData},
    {0x30, 0x01, false, false, 2, 2, Op::Open},
    {0x30, 0x02, true, false, 0, 0, Op::Next},
    {0x30, 0x05, false, false, 1, 1, Op::Status},
    {0x30, 0x06, false, false, 1, 1, Op::Position},
    {0x30, 0x07, true, false, 0, 0, Op::ActiveId},
    {0x30, 0x08, false, false, 0, 0, Op::DeviceType},
    {0x30, 0x11, true, false, 0, 0, Op::List},
    {0x30, 0x14, true, true, 0, 0, Op::Size},
    {0xC0, 0x17, false, false, 1, 1, Op::LoopRecue},
    {0xC0, 0x18, false, false, 0, 0, Op::Capability},
};

const Spec* find_spec(uint8_t cmd1, uint8_t cmd2) {
  for (const Spec& s : kSpecs) {
    if (s.cmd2 != cmd2) continue;
    if (s.cmd1 == cmd1 || (s.variable_form && (s.cmd1 | 0x80) == cmd1)) return &s;
  }
  return nullptr;
}

// Device type texts, 16 characters each.
const char* kind_text(VdcpKind k) {
  switch (k) {
    case VdcpKind::Evs: return "EVSXTSERVER:1.00";
    case VdcpKind::Abekas: return "Abekas Mira:    ";
    case VdcpKind::Other: break;
  }
  return "VDCP SERVER 1.00";
}

// STX, BC, CMD-1, CMD-2, data.
Bytes frame(uint8_t cmd1, uint8_t cmd2, const Bytes& data) {
  // The count covers CMD-1, CMD-2 and the data and is one byte, so the data may have at most 253
  // bytes; the longest list has 2 + 240.
  Bytes f = {kVdcpStx, static_cast<uint8_t>(2 + data.size()), cmd1, cmd2};
  f.reserve(f.size() + data.size());  // room first: GCC 12 misreads the growing copy
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Undoes the padding of a fixed ID before it becomes a clip name.
std::string trim_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A data byte outside what its command takes: what is wrong, else empty.
std::string value_fault(Op op, const Bytes& rest) {
  // Relies on the count check in Answer(): the commands named here have one data byte, so rest[0]
  // exists.
  switch (op) {
    case Op::LoopRecue:
      if (rest[0] != 0 && rest[0] != 2 && rest[0] != 3) return Fmt("VDCP loop/recue mode %u is none of 0, 2, 3", rest[0]);
      break;
    case Op::Status:
      // The high nibble is the first byte asked for, the low nibble how many: 32 asks for bytes 3
      // and 4, while 33 would reach past the fifth byte and is refused. request() slices Status()
      // without another check.
      if ((rest[0] & 0x0F) == 0 || static_cast<size_t>((rest[0] >> 4) + (rest[0] & 0x0F)) > kStatusBytes)
        return Fmt("VDCP status request %02X asks no bytes or bytes beyond 0-4", rest[0]);
      break;
    case Op::Position:
      if (rest[0] > 2) return Fmt("VDCP position request %u is none of 0, 1, 2", rest[0]);
      break;
    default: break;
  }
  return {};
}

}  // namespace

bool ParseVdcpFrame(const uint8_t* p, size_t n, VdcpCommand* out, std::string* why) {
  std::string fault;
  // The size comes first so that the header bytes exist when they are read. On a fault `out` is
  // left untouched, and `why` may be null.
  if (n < 4)
    fault = Fmt("VDCP frame of %zu bytes is too short", n);
  else if (p[0] != kVdcpStx)
    fault = Fmt("VDCP frame begins with %02X, not STX", p[0]);
  else if (p[1] < 2 || static_cast<size_t>(p[1]) + 2 != n)
    fault = Fmt("VDCP byte count %u does not give the frame's %zu bytes%s", p[1], n,
                static_cast<size_t>(p[1]) + 3 == n ? " (a checksum after them?)" : "");
  if (!fault.empty()) {
    if (why) *why = fault;
    return false;
  }
  out->cmd1 = p[2];
  out->cmd2 = p[3];
  out->data.assign(p + 4, p + n);
  // Where an ID ends depends on the command table, so rest holds all the data until Answer()
  // splits it.
  out->variable = false;
  out->id.clear();
  out->rest = out->data;
  return true;
}

Vdcp::Vdcp(int fps) : fps_(fps > 0 ? fps : 30) {}

void Vdcp::note(std::string what) { anomalies_.push_back(std::move(what)); }

void Vdcp::AddClip(const std::string& given, uint32_t length, uint32_t start) {
  // In the variable form a name of 200 takes 201 bytes, below the 240 of a list answer, so list()
  // can get past it.
  const std::string name = given.substr(0, kMaxName);
  for (VdcpClip& c : clips_)
    if (c.name == name) {
      c.start = start;
      c.length = length;
      return;
    }
  clips_.push_back({name, start, length});
}

// loaded_ is an index into clips_, so it has to go when they do, and the transport with it.
void Vdcp::ClearClips() {
  clips_.clear();
  loaded_ = -1;
  mode_ = VdcpMode::Idle;
  speed_ = 0;
}

// Shifts whole frames above the 16 fraction bits and does not hold them to the loaded clip.
void Vdcp::SetPosition(uint32_t frames) { pos_ = static_cast<int64_t>(frames) << 16; }

void Vdcp::SetNak(uint8_t cmd1, uint8_t cmd2, uint8_t code) {
  const uint16_t key = static_cast<uint16_t>(cmd1 << 8 | cmd2);
  if (code)
    nak_[key] = code;
  else
    nak_.erase(key);
}

void Vdcp::SetMute(uint8_t cmd1, uint8_t cmd2, bool mute) {
  const uint16_t key = static_cast<uint16_t>(cmd1 << 8 | cmd2);
  if (mute)
    mute_.insert(key);
  else
    mute_.erase(key);
}

// At 30 fps 1835 frames are 61 seconds and 5 frames, sent as 05 01 01 00. Hours wrap at 24.
Bytes Vdcp::Bcd(uint32_t frames) const {
  const uint32_t f = frames % static_cast<uint32_t>(fps_), s = frames / static_cast<uint32_t>(fps_);
  return {to_bcd(f), to_bcd(s % 60), to_bcd(s / 60 % 60), to_bcd(s / 3600 % 24)};
}

uint32_t Vdcp::FromBcd(const uint8_t t[4]) const {
  // The masks drop flag bits above the digits, such as the 40 that request() puts on the frames
  // byte for drop frame. The frame count itself makes no drop-frame skips.
  const uint32_t f = from_bcd(t[0] & 0x3F), s = from_bcd(t[1] & 0x7F), m = from_bcd(t[2] & 0x7F),
                 h = from_bcd(t[3] & 0x3F);
  return ((h * 60 + m) * 60 + s) * static_cast<uint32_t>(fps_) + f;
}

// Cuts or pads with blanks to 8, so names that differ only after the eighth character share an ID.
std::string Vdcp::FixedId(const std::string& name) {
  std::string id = name.substr(0, kFixedId);
  id.resize(kFixedId, ' ');
  return id;
}

// The pointer leads into clips_ and may dangle once a record init or AddClip() adds a clip.
const VdcpClip* Vdcp::Loaded() const {
  return mode_ == VdcpMode::Idle || loaded_ < 0 ? nullptr : &clips_[static_cast<size_t>(loaded_)];
}

std::string Vdcp::LoadedName() const {
  const VdcpClip* c = Loaded();
  return c ? c->name : std::string();
}

Bytes Vdcp::Status() const {
  // Indexed by mode_, so the entries have to stand in the order of the VdcpMode values; a new mode
  // needs an entry here.
  static constexpr uint8_t kByte0[] = {kV0Idle, kV0Cueing, kV0CueDone, kV0PlayRec,
                                       kV0PlayRec, kV0Still, kV0Jog, kV0Var};
  uint8_t b1 = 0;
  // The record bit shows only while a port is selected.
  if (selected_ >= 0) b1 = static_cast<uint8_t>(kV1PortUp | (mode_ == VdcpMode::Record ? kV1Record : 0));
  return {kByte0[static_cast<size_t>(mode_)], b1, err_[0], err_[1], err_[2]};
}

// ---- time ----------------------------------------------------------------------

void Vdcp::Advance(int fields) {
  for (int i = 0; i < fields; ++i) {
    step_cue();
    move_field();
  }
}

void Vdcp::step_cue() {
  // The count falls only while cueing, by a field or by a status, position or active ID request,
  // so a panel that keeps asking sees the cue finish even if Advance() is not called.
  if (mode_ == VdcpMode::Cueing && --cue_left_ <= 0) mode_ = VdcpMode::Cued;
}

// Half a frame per field at normal speed; play ends at the cue's end (an
// EVS server told to loop starts the clip again), reverse at the start.
void Vdcp::move_field() {
  if (loaded_ < 0 || (mode_ != VdcpMode::Play && mode_ != VdcpMode::Record && mode_ != VdcpMode::Var)) return;
  VdcpClip& clip = clips_[static_cast<size_t>(loaded_)];
  pos_ += speed_ / 2;
  const int64_t start = static_cast<int64_t>(clip.start) << 16;
  if (mode_ == VdcpMode::Record) {
    // Recording has no out point: the clip grows by whole frames once the position passes its end,
    // and out_ moves with it. 30 fields from the start of an empty clip make 15 frames.
    const int64_t len = (pos_ - start) >> 16;
    if (len > clip.length) clip.length = static_cast<uint32_t>(len);
    out_ = clip.start + clip.length;
    return;
  }
  const int64_t out = static_cast<int64_t>(out_) << 16;
  // The direction is tested too, so a clip standing at its end can leave it in reverse, and one at
  // its start can go forward.
  if (pos_ >= out && speed_ > 0) {
    if (mode_ == VdcpMode::Play && kind_ == VdcpKind::Evs && loop_recue_ == 3) {
      // Goes back to the first frame of the clip, even if the cue began later in it.
      pos_ = start;
      return;
    }
    pos_ = out;
  } else if (pos_ <= start && speed_ < 0) {
    pos_ = start;
  } else {
    return;
  }
  // The clip stays loaded and stands exactly on the limit it reached.
  mode_ = VdcpMode::Still;
  speed_ = 0;
}

// ---- commands --------------------------------------------------------------------

Bytes Vdcp::Answer(const uint8_t* p, size_t n) {
  VdcpCommand c;
  std::string why;
  if (!ParseVdcpFrame(p, n, &c, &why)) {
    note(why);
    return nak(kVdcpNakFraming);
  }
  const Spec* s = find_spec(c.cmd1, c.cmd2);
  if (!s) {
    note(Fmt("VDCP command %02X.%02X is not one the server takes", c.cmd1, c.cmd2));
    return nak(kVdcpNakUndefined);
  }
  // Bit 7 alone does not tell: C0 17 and C0 18 have it in their fixed form.
  c.variable = s->variable_form && (c.cmd1 & 0x80);
  size_t id_bytes = 0;
  if (s->id) {
    if (!c.variable) {
      id_bytes = kFixedId;
    } else if (!c.data.empty()) {
      // The length byte is part of the ID's size: 05 and five characters give 6.
      id_bytes = 1 + c.data[0];
      if (c.data[0] == 0 || c.data[0] > kMaxVariableId) {
        note(Fmt("VDCP command %02X.%02X carries a variable ID of %u characters", c.cmd1, c.cmd2, c.data[0]));
        return nak(kVdcpNakUndefined);
      }
    }
    // id_bytes is still 0 when a variable form came without data.
    if (id_bytes == 0 || c.data.size() < id_bytes) {
      note(Fmt("VDCP command %02X.%02X with %zu data bytes has no whole ID", c.cmd1, c.cmd2, c.data.size()));
      return nak(kVdcpNakUndefined);
    }
    c.id.assign(c.data.begin() + (c.variable ? 1 : 0), c.data.begin() + static_cast<ptrdiff_t>(id_bytes));
  }
  c.rest.assign(c.data.begin() + static_cast<ptrdiff_t>(id_bytes), c.data.end());
  if (c.rest.size() != s->count_a && c.rest.size() != s->count_b) {
    note(Fmt("VDCP command %02X.%02X carries %zu data bytes%s", c.cmd1, c.cmd2, c.rest.size(),
              s->id ? " after its ID" : ""));
    return nak(kVdcpNakUndefined);
  }
  const std::string bad = value_fault(s->op, c.rest);
  if (!bad.empty()) {
    note(bad);
    return nak(kVdcpNakUndefined);
  }
  // Muted and refused commands are logged too, while faulty ones left above with an anomaly
  // instead.
  commands_.push_back(c);
  const uint16_t key = static_cast<uint16_t>(c.cmd1 << 8 | c.cmd2);
  // Silence wins over a refusal, and neither lets the command change the clips or the transport.
  if (mute_.count(key)) return {};
  const auto refused = nak_.find(key);
  if (refused != nak_.end()) return nak(refused->second);
  return dispatch(c);
}

Bytes Vdcp::dispatch(const VdcpCommand& c) {
  // Answer() has found the row already, so s is not null here or in the methods called below.
  const Spec* s = find_spec(c.cmd1, c.cmd2);
  switch (s->op) {
    case Op::Stop: case Op::Play: case Op::Record: case Op::Still: case Op::Continue: case Op::Jog: case Op::Var:
      return transport(c);
    case Op::RecordInit: case Op::PlayCue: case Op::CueData:
      return cue(c);
    case Op::List: return list(c, true);
    case Op::Next: return list(c, false);
    case Op::Select:
      selected_ = c.rest[0];
      return kAck;
    case Op::Open:
      opened_ = c.rest[0];
      // Answers with a frame carry the request's CMD-2 with bit 7 set: 01 gives 81 here, 05 gives
      // 85 and 11 gives 91.
      return frame(0x30, 0x81, {0x01});
    case Op::LoopRecue:
      loop_recue_ = c.rest[0];
      return kAck;
    case Op::Capability:
      // A server of another kind refuses this without noting an anomaly.
      return kind_ == VdcpKind::Evs ? frame(0xC0, 0x98, {}) : nak(kVdcpNakUndefined);
    case Op::Status: case Op::Position: case Op::ActiveId: case Op::DeviceType: case Op::Size:
      return request(c);
  }
  return nak(kVdcpNakUndefined);
}

Bytes Vdcp::transport(const VdcpCommand& c) {
  const Spec* s = find_spec(c.cmd1, c.cmd2);
  // Stop unloads the clip, so it has to be cued again; until then the other transport commands are
  // acknowledged and do nothing.
  if (s->op == Op::Stop) {
    mode_ = VdcpMode::Idle;
    loaded_ = -1;
    speed_ = 0;
    record_ready_ = false;
    return kAck;
  }
  if (loaded_ < 0 || mode_ == VdcpMode::Idle) return kAck;  // nothing loaded: nothing moves
  const VdcpClip& clip = clips_[static_cast<size_t>(loaded_)];
  switch (s->op) {
    // Play does not wait for the cue: in Cueing mode it starts at once, and step_cue() then leaves
    // the mode alone.
    case Op::Play:
      mode_ = VdcpMode::Play;
      speed_ = kNormal;
      break;
    case Op::Record:
      // Unless the loaded clip came from a record init, the command is acknowledged and changes
      // nothing.
      if (!record_ready_) break;
      mode_ = VdcpMode::Record;
      speed_ = kNormal;
      break;
    case Op::Continue:
      mode_ = record_ready_ ? VdcpMode::Record : VdcpMode::Play;
      speed_ = kNormal;
      break;
    case Op::Still:
      // With this fault set the command is acknowledged and the clip runs on.
      if (faults_.ignore_still) break;
      mode_ = VdcpMode::Still;
      speed_ = 0;
      break;
    case Op::Jog: {
      // One byte is signed, so FF steps back one frame. Four bytes hold a signed 32-bit count,
      // most significant first.
      int64_t by = static_cast<int8_t>(c.rest[0]);
      if (c.rest.size() == 4)
        by = static_cast<int32_t>(static_cast<uint32_t>(c.rest[0]) << 24 | static_cast<uint32_t>(c.rest[1]) << 16 |
                                  static_cast<uint32_t>(c.rest[2]) << 8 | c.rest[3]);
      // Works in whole frames, dropping the fraction, and holds the step to the clip rather than
      // to the cue's out point.
      const int64_t at = std::clamp<int64_t>((pos_ >> 16) + by, clip.start,
                                             static_cast<int64_t>(clip.start) + clip.length);
      pos_ = at << 16;
      mode_ = VdcpMode::Jog;
      speed_ = 0;
      break;
    }
    case Op::Var: {
      const uint32_t raw = static_cast<uint32_t>(c.rest[0]) << 16 | static_cast<uint32_t>(c.rest[1]) << 8 | c.rest[2];
      // Shifting up puts the sign in bit 31, and shifting back spreads it: FF 00 00 becomes
      // -65536, normal speed in reverse, and 01 00 00 is normal speed forward.
      speed_ = static_cast<int32_t>(raw << 8) >> 8;  // 24-bit two's complement
      mode_ = VdcpMode::Var;
      break;
    }
    default: break;
  }
  return kAck;
}

// A fixed ID picks the first clip whose first eight characters match; the variable form needs the
// whole name.
int Vdcp::find_clip(const VdcpCommand& c) const {
  for (size_t i = 0; i < clips_.size(); ++i)
    if (c.variable ? clips_[i].name == c.id : FixedId(clips_[i].name) == c.id) return static_cast<int>(i);
  return -1;
}

// Replaces whatever was loaded or running. The clip stands still at its in point, and step_cue()
// has to run at least once before it counts as cued.
void Vdcp::load(int clip, uint32_t at, uint32_t out, bool record) {
  loaded_ = clip;
  pos_ = static_cast<int64_t>(at) << 16;
  out_ = out;
  record_ready_ = record;
  speed_ = 0;
  mode_ = VdcpMode::Cueing;
  cue_left_ = cue_steps_;
}

Bytes Vdcp::cue(const VdcpCommand& c) {
  const Spec* s = find_spec(c.cmd1, c.cmd2);
  int clip = find_clip(c);
  if (s->op == Op::RecordInit) {
    if (clip < 0) {
      // The new clip is added before the reference below is taken, as growing clips_ could
      // invalidate it. A clip that exists keeps its start but loses its length.
      clips_.push_back({c.variable ? c.id : trim_blanks(c.id), 0, 0});
      clip = static_cast<int>(clips_.size()) - 1;
    }
    VdcpClip& made = clips_[static_cast<size_t>(clip)];
    made.length = 0;
    rec_dur_ = FromBcd(c.rest.data());
    err_[1] &= static_cast<uint8_t>(~kIdNotFound);
    load(clip, made.start, made.start, true);
    return kAck;
  }
  if (clip < 0) {
    // The command is acknowledged even so; the miss shows in status byte 3, and the clip loaded
    // before stays as it was.
    err_[1] |= kIdNotFound;
    return kAck;
  }
  err_[1] &= static_cast<uint8_t>(~kIdNotFound);
  const VdcpClip& found = clips_[static_cast<size_t>(clip)];
  const uint32_t end = found.start + found.length;
  if (s->op == Op::PlayCue) {
    load(clip, found.start, end, false);
    return kAck;
  }
  // Four bytes of in point, then four of duration. With start 100 and end 150, in point 120 and
  // duration 60 reach 180, which is cut to 150. The sum is 64 bits wide so that it cannot wrap.
  const uint32_t at = std::clamp(FromBcd(c.rest.data()), found.start, end);
  const uint64_t until = static_cast<uint64_t>(at) + FromBcd(c.rest.data() + 4);
  load(clip, at, static_cast<uint32_t>(std::min<uint64_t>(until, end)), false);
  return kAck;
}

Bytes Vdcp::list(const VdcpCommand& c, bool first) {
  if (first) list_next_ = 0;
  Bytes ids;
  size_t taken = 0;
  while (list_next_ < clips_.size() && taken < static_cast<size_t>(list_batch_)) {
    const std::string& name = clips_[list_next_].name;
    Bytes entry;
    if (c.variable) {
      entry.push_back(static_cast<uint8_t>(name.size()));
      entry.insert(entry.end(), name.begin(), name.end());
    } else {
      const std::string id = FixedId(name);
      entry.assign(id.begin(), id.end());
    }
    // The entry that does not fit is left for the next answer. Fixed IDs fill the limit at 30.
    if (ids.size() + entry.size() > kMaxListBytes) break;
    ids.insert(ids.end(), entry.begin(), entry.end());
    ++list_next_;
    ++taken;
  }
  // Tells how many clips are still to come after this answer: 12 clips in batches of 10 give 2,
  // then 0.
  const size_t left = clips_.size() - list_next_;
  Bytes data = {static_cast<uint8_t>(left >> 8), static_cast<uint8_t>(left)};
  data.insert(data.end(), ids.begin(), ids.end());
  // CMD-1 goes back as it came, so its bit 7 tells the panel which ID form follows.
  return frame(c.cmd1, first ? 0x91 : 0x82, data);
}

Bytes Vdcp::request(const VdcpCommand& c) {
  const Spec* s = find_spec(c.cmd1, c.cmd2);
  switch (s->op) {
    case Op::Status: {
      // The request is itself a cue step, made before the status is read: with one step left the
      // answer already says cue done.
      step_cue();
      const size_t from = c.rest[0] >> 4, count = c.rest[0] & 0x0F;
      const Bytes st = Status();
      Bytes data = {c.rest[0]};
      data.insert(data.end(), st.begin() + static_cast<ptrdiff_t>(from),
                  st.begin() + static_cast<ptrdiff_t>(from + count));
      return frame(0x30, 0x85, data);
    }
    case Op::Position: {
      const uint8_t r = c.rest[0];
      // Asking for a time lets sense_clock_ fields pass first; request 0, the time left, does not
      // move the clip.
      if (r != 0) Advance(sense_clock_);
      step_cue();
      uint32_t t = Position();
      // Out point 150 at position 120 leaves 30. At or past the out point the answer is 0 instead
      // of a wrapped difference.
      if (r == 0) t = Loaded() && out_ > t ? out_ - t : 0;
      Bytes data = {r};
      const Bytes time = Bcd(t);
      data.insert(data.end(), time.begin(), time.end());
      // data[0] repeats the request, so the drop-frame flag goes on data[1], the frames byte. The
      // time left does not carry it.
      if (r != 0 && drop_frame_) data[1] |= 0x40;
      return frame(0x30, 0x86, data);
    }
    case Op::ActiveId: {
      step_cue();
      const VdcpClip* clip = Loaded();
      // With nothing loaded the flag is 0 and an ID field still follows: eight blanks, or a zero
      // length in the variable form.
      Bytes data = {static_cast<uint8_t>(clip ? 1 : 0)};
      if (c.variable) {
        const std::string name = clip ? clip->name : std::string();
        data.push_back(static_cast<uint8_t>(name.size()));
        data.insert(data.end(), name.begin(), name.end());
      } else {
        const std::string id = FixedId(clip ? clip->name : std::string());
        data.insert(data.end(), id.begin(), id.end());
      }
      return frame(c.cmd1, 0x87, data);
    }
    case Op::DeviceType: {
      // Each text needs its full 16 characters, as that many bytes are copied whatever its length.
      const char* text = kind_text(kind_);
      return frame(0x30, 0x88, Bytes(text, text + 16));
    }
    case Op::Size: {
      // A clip the server lacks is given as size 0, with no refusal and no error bit.
      const int clip = find_clip(c);
      return frame(c.cmd1, 0x94, Bcd(clip < 0 ? 0 : clips_[static_cast<size_t>(clip)].length));
    }
    default: break;
  }
  return nak(kVdcpNakUndefined);
}

}  // namespace dcusim
