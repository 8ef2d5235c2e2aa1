/*
 * Answers a disk recorder's serial command frames from an in-memory list of files and open
 * handles. Answer() parses a frame, has check() test it against the command table and the
 * fixed-byte rules, records it, applies any refusal set by SetNak, and only then lets a handler
 * index its data. Handlers share the files, the open entries (which point into the file list by
 * index), the current handle, the mode and the position in frames. There is no clock of its own:
 * Advance() and the status polls move cueing, playing and recording forward.
 */
#include "ddr_sim.h"

#include <algorithm>

#include "dcu_sim.h"
#include "vtr_sim.h"

namespace dcusim {

namespace {

// The first ten values, Stop to Standby, index the kWhat names in transport(), so their order and
// that list must change together.
enum class Op : uint8_t {
  Stop, Close, Play, Record, PlayDur, Shuttle, Jog, Var, Cue, Standby,
  OpenPlay, OpenRecord, OpenStatus, HandleQueue, PortStatus, Times, FileStatus, FileName, List,
};

// Extension commands the recorder takes: the command, the data counts it
// allows (the same twice when there is one; 0, 0 for the record open,
// whose count follows its name) and whether data byte 0 is a handle.
struct Spec {
  uint16_t cmd;
  uint8_t count_a, count_b;
  bool handle;
  Op op;
};
// check() enforces these counts before a handler runs, which is what lets the handlers index data
// bytes directly. List has two forms, 2 bytes for the total size and 7 for one entry; Cue has 3
// bytes without a timecode and 7 with one.
constexpr Spec kSpecs[] = {
    {0x1900, 1, 1, false, Op::Stop},       {0x1901, 1, 1, true, Op::Close},
    {0x1902, 1, 1, true, Op::Play},        {0x1903, 1, 1, false, Op::Record},
    {0x1904, 5, 5, true, Op::PlayDur},     {0x1910, 4, 4, false, Op::Shuttle},
    {0x1911, 4, 4, false, Op::Jog},        {0x1912, 4, 4, true, Op::Var},
    {0x1915, 3, 7, true, Op::Cue},         {0x1919, 1, 1, true, Op::Standby},
    {0x1606, 27, 27, false, Op::OpenPlay}, {0x1601, 0, 0, false, Op::OpenRecord},
    {0x1700, 1, 1, false, Op::OpenStatus}, {0x1701, 1, 1, false, Op::HandleQueue},
    {0x17D2, 3, 3, false, Op::PortStatus}, {0x1AC0, 2, 2, false, Op::Times},
    {0x1AD0, 3, 3, true, Op::FileStatus},  {0x1A82, 3, 3, true, Op::FileName},
    {0x1481, 2, 7, false, Op::List},
};

// Null for an unknown command. check() turns those away, so extension(), transport(),
// open_request() and request() use the result without a test.
const Spec* find_spec(uint16_t cmd) {
  for (const Spec& s : kSpecs)
    if (s.cmd == cmd) return &s;
  return nullptr;
}

// 30, BC, code, data.
Bytes ext(uint16_t code, const Bytes& data) {
  // The count byte covers the data alone, so the whole frame is count + 4 bytes and the data must
  // not exceed 255 bytes.
  Bytes f = {kDdrExt, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  f.reserve(f.size() + data.size());  // room first: GCC 12 misreads the growing copy
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Most significant byte first: 0x164 becomes 00 00 01 64. The shift is signed so that the loop can
// end below zero.
void put32(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A name that fills all n bytes has no terminator and is taken whole; n bytes must be readable
// either way.
std::string zero_trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const size_t z = s.find('\0');
  return z == std::string::npos ? s : s.substr(0, z);
}

// The fixed bytes of a request that the recorder checks: what is wrong,
// else empty.
std::string fixed_fault(Op op, const Bytes& d) {
  // Indexing below relies on check() having matched the data count first. The record open has no
  // count in the table, so its case tests the size itself.
  static const Bytes kRecordHead = {0x00, 0x00, 0x04, 0x00}, kRecordTail = {0x00, 0x00, 0x00, 0x30, 0x00};
  switch (op) {
    case Op::Stop: case Op::Record: case Op::OpenStatus: case Op::HandleQueue:
      if (d[0] != 0) return Fmt("DDR request with data byte %02X where 00 belongs", d[0]);
      break;
    case Op::Shuttle: case Op::Jog:
      if (d[0] != 0) return Fmt("DDR shuttle or jog with data byte %02X where 00 belongs", d[0]);
      break;
    case Op::Cue:
      // The short form is only taken with mode 1, the form with a timecode only with modes 5 to 7;
      // byte 2 is zero in both.
      if (d[2] != 0 || (d.size() == 3 && d[1] != 1) || (d.size() == 7 && (d[1] < 5 || d[1] > 7)))
        return Fmt("DDR cue of %zu data bytes with mode %02X", d.size(), d[1]);
      break;
    case Op::OpenPlay:
      if (d[0] != 0 || d[1] != 0 || d[2] != 0) return "DDR play open without its three zero bytes";
      break;
    case Op::OpenRecord:
      // The size test must come first: it guarantees that head and tail both fit without
      // overlapping, with at least one name byte between them, before std::equal reads them.
      if (d.size() < kRecordHead.size() + 1 + kRecordTail.size() ||
          d.size() > kRecordHead.size() + kDdrName - 1 + kRecordTail.size() ||
          !std::equal(kRecordHead.begin(), kRecordHead.end(), d.begin()) ||
          !std::equal(kRecordTail.begin(), kRecordTail.end(), d.end() - static_cast<ptrdiff_t>(kRecordTail.size())))
        return Fmt("DDR record open of %zu data bytes is not 00 00 04 00 name(1-23) 00 00 00 30 00", d.size());
      break;
    case Op::PortStatus:
      if (d[0] != 0 || !((d[1] == 0x06 && d[2] == 0x01) || (d[1] == 0x88 && d[2] == 0x04) || (d[1] == 0xBA && d[2] == 0x03)))
        return Fmt("DDR port status request %02X %02X %02X is none the recorder knows", d[0], d[1], d[2]);
      break;
    case Op::Times:
      // Byte 1 is a mask of three time kinds, so 1 to 7 are valid and 0 would ask for nothing.
      if (d[0] != 0 || d[1] == 0 || d[1] > 7) return Fmt("DDR time request %02X %02X asks no time it has", d[0], d[1]);
      break;
    case Op::FileStatus:
      if (d[1] != 0x0C || d[2] != 0x01) return Fmt("DDR file status request with %02X %02X, not 0C 01", d[1], d[2]);
      break;
    case Op::FileName:
      if (d[1] != 0x00 || d[2] != 0x18) return Fmt("DDR file name request with %02X %02X, not 00 18", d[1], d[2]);
      break;
    case Op::List:
      if (d[0] != 0x00 || d[1] != 0x10) return Fmt("DDR list request of directory %02X %02X, not 00 10", d[0], d[1]);
      // The entry form holds a 32-bit offset in bytes 2-5 and a byte count in byte 6. 0x64 is 100,
      // the size of the entry that request() builds: 24 for the name, 64 zeros and three 32-bit
      // values.
      if (d.size() == 7 && (d[6] != 0x64 || get32(&d[2]) % kDdrListUnit != 0))
        return Fmt("DDR list entry request at offset %u for %u bytes", get32(&d[2]), d[6]);
      break;
    default: break;
  }
  return {};
}

}  // namespace

// The length must agree with the frame's own count: 61 20 xy has low nibble 1 and so 1 + 2 = 3
// bytes, while 30 01 19 00 00 has count 1 and so 1 + 4 = 5. On failure `out` is left untouched and
// `why`, which may be null, gets the reason.
bool ParseDdrFrame(const uint8_t* p, size_t n, DdrCommand* out, std::string* why) {
  std::string fault;
  if (n < 2) {
    fault = Fmt("DDR frame of %zu bytes is too short", n);
  } else if (p[0] == kDdrExt) {
    if (n < 4 || static_cast<size_t>(p[1]) + 4 != n)
      fault = Fmt("DDR extension frame of %zu bytes does not carry its count %u%s", n, p[1],
                  n >= 4 && static_cast<size_t>(p[1]) + 5 == n ? " (a checksum after it?)" : "");
  } else if (static_cast<size_t>(p[0] & 0x0F) + 2 != n) {
    fault = Fmt("9-pin command %02X.%02X of %zu bytes does not carry the data count of its CMD-1", p[0], p[1], n);
  }
  if (!fault.empty()) {
    if (why) *why = fault;
    return false;
  }
  out->extension = p[0] == kDdrExt;
  const size_t head = out->extension ? 4 : 2;
  out->cmd = out->extension ? static_cast<uint16_t>(p[2] << 8 | p[3]) : static_cast<uint16_t>(p[0] << 8 | p[1]);
  out->data.assign(p + head, p + n);
  return true;
}

// A rate of zero or less becomes 30, so the timecode conversions get a positive rate.
Ddr::Ddr(int fps) : fps_(fps > 0 ? fps : 30) {}

void Ddr::note(std::string what) { anomalies_.push_back(std::move(what)); }

void Ddr::AddFile(const std::string& given, uint32_t length, uint32_t start, uint32_t v0, uint32_t v1, uint32_t v2) {
  DdrFile f;
  f.name = given.substr(0, kDdrName);
  f.length = length;
  f.start = start;
  f.values[0] = v0, f.values[1] = v1, f.values[2] = v2;
  // A file of the same name is replaced in place, because open entries hold its index and must go
  // on pointing at it.
  const int at = find_file(f.name);
  if (at >= 0)
    files_[static_cast<size_t>(at)] = f;
  else
    files_.push_back(f);
}

int Ddr::find_file(const std::string& name) const {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i].name == name) return static_cast<int>(i);
  return -1;
}

int Ddr::find_open(uint8_t handle) const {
  for (size_t i = 0; i < open_.size(); ++i)
    if (open_[i].handle == handle) return static_cast<int>(i);
  return -1;
}

// Returns 0 when the table is full, with the reason in `code`. Handle 0 is never given out, since
// in commands it stands for the current file, and numbers still open are skipped.
uint8_t Ddr::open_file(size_t file, bool record, uint8_t* code) {
  if (open_.size() >= kDdrMaxOpen) {
    *code = kDdrOpenFull;
    return 0;
  }
  while (next_handle_ == 0 || find_open(next_handle_) >= 0) ++next_handle_;
  const uint8_t h = next_handle_++;
  open_.push_back({h, file, record});
  *code = kDdrOpenDone;
  return h;
}

// Opens for play without making the file current and without touching the result that an open
// status request reports. Returns 0 for an unknown name or a full table.
uint8_t Ddr::SeedOpen(const std::string& name) {
  const int f = find_file(name.substr(0, kDdrName));
  if (f < 0) return 0;
  uint8_t code = 0;
  return open_file(static_cast<size_t>(f), false, &code);
}

void Ddr::SetCurrent(uint8_t handle) {
  // Handle 0 is never open, so it is ignored here like any unknown handle.
  if (find_open(handle) < 0) return;
  cur_ = handle;
  mode_ = DdrMode::Standby;
  pos_ = 0;
  half_ = 0;
}

void Ddr::SetPortInfo(const uint8_t info[4]) { std::copy(info, info + 4, port_info_); }

void Ddr::SetNak(bool extension, uint16_t cmd, uint8_t code) {
  // Bit 16 keeps the two command families apart: extension 0x1900 has key 0x11900. Answer() must
  // build the key the same way.
  const uint32_t key = (extension ? 0x10000u : 0u) | cmd;
  if (code)
    nak_[key] = code;
  else
    nak_.erase(key);
}

std::string Ddr::NameOf(uint8_t handle) const {
  const int at = find_open(handle);
  return at < 0 ? std::string() : files_[open_[static_cast<size_t>(at)].file].name;
}

std::string Ddr::CurrentName() const { return NameOf(cur_); }

// The current handle comes first, the others follow in the order they were opened.
std::vector<uint8_t> Ddr::Handles() const {
  std::vector<uint8_t> h;
  if (cur_) h.push_back(cur_);
  for (const DdrOpen& o : open_)
    if (o.handle != cur_) h.push_back(o.handle);
  return h;
}

Bytes Ddr::Status() const {
  struct Bits {
    uint8_t s1, s2, s4;
  };
  // By DdrMode: Idle, Standby, Still, Cueing, Cued, Play, Record, FF, Rewind, Shuttle, Jog, Var.
  static constexpr Bits kBits[] = {
      {kS1Stop, 0, 0},        {kS1Stop, 0, 0},         {kS1Stop, kS2Still, 0}, {0, 0, kS4Cueing},
      {kS1Stop, kS2CueDone, 0}, {kS1Play, 0, 0},       {kS1Play | kS1Rec, 0, 0}, {kS1FF, 0, 0},
      {kS1Rew, 0, 0},         {0, kS2Shuttle, 0},      {0, kS2Jog, 0},         {0, kS2Var, 0},
  };
  // The mode is the row number, so the table must keep the order of DdrMode.
  const Bits& b = kBits[static_cast<size_t>(mode_)];
  Bytes s(10, 0);
  // The standby bit is added in every mode as long as a file is current.
  s[1] = static_cast<uint8_t>(b.s1 | (cur_ ? kS1Standby : 0));
  s[2] = b.s2;
  s[4] = b.s4;
  return s;
}

// ---- time --------------------------------------------------------------------------

void Ddr::step_cue() {
  // With 3 steps left, the third call reaches Cued. The position does not move here, as the cue
  // command has already set it.
  if (mode_ == DdrMode::Cueing && --cue_left_ <= 0) mode_ = DdrMode::Cued;
}

void Ddr::Advance(int fields) {
  for (int i = 0; i < fields; ++i) {
    step_cue();
    // Two fields make one frame, so 60 fields move the position by 30. The mode is tested first,
    // which keeps half_ from counting in other modes.
    if ((mode_ != DdrMode::Play && mode_ != DdrMode::Record) || ++half_ < 2) continue;
    half_ = 0;
    ++pos_;
    const int at = find_open(cur_);
    if (at < 0) continue;
    DdrFile& f = files_[open_[static_cast<size_t>(at)].file];
    if (mode_ == DdrMode::Record) {
      // Recording past the end lengthens the file; recording over earlier frames leaves its length
      // alone.
      f.length = std::max(f.length, pos_);
    } else if (pos_ >= end_) {
      // Play halts on end_ itself: with end_ 10, the step from 9 to 10 changes the mode to Still.
      pos_ = end_;
      mode_ = DdrMode::Still;
    }
  }
}

// ---- commands ------------------------------------------------------------------------

Bytes Ddr::Answer(const uint8_t* p, size_t n) {
  DdrCommand c;
  std::string why;
  if (!ParseDdrFrame(p, n, &c, &why)) {
    // A frame that fails parsing or check() becomes an anomaly and is not added to commands_.
    note(why);
    return NinePinNak(kNakUnknown);
  }
  const std::string bad = check(c);
  if (!bad.empty()) {
    note(bad);
    return NinePinNak(kNakUnknown);
  }
  // Recorded before the refusal lookup, so a command refused through SetNak still shows up in
  // commands_ although it changes nothing.
  commands_.push_back(c);
  const auto refused = nak_.find((c.extension ? 0x10000u : 0u) | c.cmd);
  if (refused != nak_.end()) return NinePinNak(refused->second);
  return c.extension ? extension(c) : nine_pin(c);
}

std::string Ddr::check(const DdrCommand& c) const {
  if (!c.extension) {
    if (c.cmd == 0x0011 || c.cmd == 0x2010 || c.cmd == 0x2020) return {};
    // The high nibble is the first status byte, the low nibble the number of bytes. 25 asks bytes
    // 2 to 6; 5A would need 5 + 10 = 15 and is rejected. This bound keeps the copy in
    // status_sense() inside the 10 bytes.
    if (c.cmd == 0x6120)
      return (c.data[0] & 0x0F) == 0 || (c.data[0] >> 4) + (c.data[0] & 0x0F) > 10
                 ? Fmt("DDR status sense %02X asks bytes beyond 0-9", c.data[0])
                 : std::string();
    return Fmt("9-pin command %02X.%02X is not one the recorder takes", c.cmd >> 8, c.cmd & 0xFF);
  }
  const Spec* s = find_spec(c.cmd);
  if (!s) return Fmt("DDR extension command %02X %02X is not one the recorder takes", c.cmd >> 8, c.cmd & 0xFF);
  if (s->count_a != 0 && c.data.size() != s->count_a && c.data.size() != s->count_b)
    return Fmt("DDR command %02X %02X carries %zu data bytes", c.cmd >> 8, c.cmd & 0xFF, c.data.size());
  return fixed_fault(s->op, c.data);
}

Bytes Ddr::nine_pin(const DdrCommand& c) {
  if (c.cmd == 0x0011) return {0x12, 0x11, type_[0], type_[1]};
  if (c.cmd == 0x6120) return status_sense(c.data[0]);
  // check() lets four 9-pin commands through and two have returned above, so anything but 20.10 is
  // the rewind.
  mode_ = c.cmd == 0x2010 ? DdrMode::FastForward : DdrMode::Rewind;
  return NinePinAck();
}

Bytes Ddr::status_sense(uint8_t xy) {
  // Polling drives time: the clock and one extra cue step run before the status is built, so the
  // answer shows the new state and a cue completes under polling even when sense_clock_ is 0.
  Advance(sense_clock_);
  step_cue();
  const size_t from = xy >> 4, count = xy & 0x0F;
  const Bytes s = Status();
  // The low nibble of the reply's first byte is its data count: 25 is answered with 75 20 and five
  // bytes.
  Bytes a = {static_cast<uint8_t>(0x70 + count), 0x20};
  a.reserve(a.size() + count);  // room first: GCC 12 misreads the growing copy
  a.insert(a.end(), s.begin() + static_cast<ptrdiff_t>(from), s.begin() + static_cast<ptrdiff_t>(from + count));
  return a;
}

Bytes Ddr::extension(const DdrCommand& c) {
  // An operation not listed here goes to transport(), whose kWhat list must then have a name for
  // it.
  switch (find_spec(c.cmd)->op) {
    case Op::OpenPlay: case Op::OpenRecord: case Op::OpenStatus:
      return open_request(c);
    case Op::HandleQueue: case Op::PortStatus: case Op::Times: case Op::FileStatus: case Op::FileName: case Op::List:
      return request(c);
    default: break;
  }
  return transport(c);
}

// Handle 0 passes because it means the current file. Any other handle that is not open is noted,
// and transport() then acknowledges the command without acting on it.
bool Ddr::take_handle(uint8_t h, const char* what) {
  if (h == 0 || find_open(h) >= 0) return true;
  note(Fmt("DDR %s of handle %u, which is not open", what, h));
  return false;
}

// Erasing shifts the later entries, so an index obtained from find_open() before this call must
// not be used after it.
void Ddr::close(size_t at) {
  if (open_[at].handle == cur_) {
    cur_ = 0;
    mode_ = DdrMode::Idle;
    pos_ = 0;
  }
  open_.erase(open_.begin() + static_cast<ptrdiff_t>(at));
}

Bytes Ddr::transport(const DdrCommand& c) {
  const Spec* s = find_spec(c.cmd);
  const uint8_t h = s->handle ? c.data[0] : 0;
  static const char* const kWhat[] = {"stop", "close", "play", "record", "play", "shuttle", "jog",
                                      "variable play", "cue", "standby on"};
  if (!take_handle(h, kWhat[static_cast<size_t>(s->op)])) return NinePinAck();
  // Handled before the switch of the current file below, so closing another handle leaves the
  // current file and its position alone.
  if (s->op == Op::Close) {
    const int at = find_open(h ? h : cur_);
    if (at >= 0) close(static_cast<size_t>(at));
    return NinePinAck();
  }
  // Naming another open handle makes it current at position 0 before the command acts; naming the
  // current one keeps its position, so play continues from there.
  if (h && h != cur_) SetCurrent(h);
  const int at = find_open(cur_);
  if (at < 0) return NinePinAck();  // nothing current: nothing moves
  const DdrFile& f = files_[open_[static_cast<size_t>(at)].file];
  switch (s->op) {
    case Op::Stop: mode_ = DdrMode::Still; break;
    case Op::Play:
      mode_ = DdrMode::Play;
      end_ = f.length;
      break;
    case Op::PlayDur: {
      // The request carries the time bytes in the reverse of the order BcdToFrames takes.
      const uint8_t t[4] = {c.data[4], c.data[3], c.data[2], c.data[1]};
      mode_ = DdrMode::Play;
      // Added in 64 bits so that a long duration cannot wrap, then capped at the file's length:
      // from position 100, 30 frames end at 130, or at 120 in a file of 120 frames.
      end_ = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(pos_) + BcdToFrames(t, fps_), f.length));
      break;
    }
    case Op::Record:
      // A file opened for play keeps its mode; the command is acknowledged all the same.
      if (open_[static_cast<size_t>(at)].record) mode_ = DdrMode::Record;
      break;
    case Op::Shuttle: case Op::Jog: case Op::Var:
      mode_ = s->op == Op::Shuttle ? DdrMode::Shuttle : s->op == Op::Jog ? DdrMode::Jog : DdrMode::Var;
      // Byte 0 is the handle or a zero, so only the speed bytes after it are kept. They do not
      // move the position.
      speed_.assign(c.data.begin() + 1, c.data.end());
      break;
    case Op::Cue: {
      cue_type_ = c.data[1];
      uint32_t to = 0;
      if (c.data.size() == 7) {
        const uint8_t t[4] = {c.data[6], c.data[5], c.data[4], c.data[3]};
        const uint32_t tc = BcdToFrames(t, fps_);
        // Timecode becomes a position by subtracting the file's start, held within 0 and its
        // length. With start 1000 and length 300, 1100 gives 100, 1500 gives 300 and 900 gives 0.
        // The short form cues to 0.
        to = tc > f.start ? std::min(tc - f.start, f.length) : 0;
      }
      pos_ = to;
      // The position is already the target; only the reported mode lags, until step_cue() has
      // counted the steps down.
      cue_left_ = cue_steps_;
      mode_ = DdrMode::Cueing;
      break;
    }
    default: break;  // standby on: SetCurrent above
  }
  // Every transport command that reaches this point restarts the field pair, so the next frame
  // takes two full fields.
  half_ = 0;
  return NinePinAck();
}

// Turns the pending request into the result that status requests report. A play open needs an
// existing file; a record open creates the file or empties the one of that name. The new handle
// does not become current until a transport command names it.
void Ddr::finish_open() {
  pending_ = false;
  uint8_t code = kDdrOpenNoFile, handle = 0;
  int f = find_file(pending_name_);
  if (f < 0 && pending_record_) {
    AddFile(pending_name_, 0);
    // The lookup has just failed, so AddFile appended and the new file is the last one.
    f = static_cast<int>(files_.size()) - 1;
  }
  if (f >= 0) {
    if (pending_record_) files_[static_cast<size_t>(f)].length = 0;
    handle = open_file(static_cast<size_t>(f), pending_record_, &code);
  }
  last_open_[0] = code;
  last_open_[1] = handle ? kDdrStateOpen : 0;
  last_open_[2] = handle;
}

Bytes Ddr::open_request(const DdrCommand& c) {
  const Spec* s = find_spec(c.cmd);
  if (s->op == Op::OpenStatus) {
    // Opening completes through polling: with open_steps_ 2, two status requests are answered busy
    // and the third finishes the open. Later requests repeat that result until another open is
    // asked for.
    if (pending_ && open_left_-- <= 0) finish_open();
    if (pending_) return ext(0x1800, {0x00, kDdrOpenBusy, 0x00, 0x00});
    return ext(0x1800, {0x00, last_open_[0], last_open_[1], last_open_[2]});
  }
  // An open is acknowledged before the file is looked up, so a missing file shows only in the
  // status answer. A second open sent while one is pending replaces it.
  pending_ = true;
  pending_record_ = s->op == Op::OpenRecord;
  // The record name lies between the 4 head and 5 tail bytes that fixed_fault() has verified; the
  // play name is a fixed field, cut at its first zero.
  pending_name_ = pending_record_ ? std::string(c.data.begin() + 4, c.data.end() - 5) : zero_trimmed(&c.data[3], kDdrName);
  open_left_ = open_steps_;
  return NinePinAck();
}

// These requests only read the state, so repeating one changes nothing.
Bytes Ddr::request(const DdrCommand& c) {
  const Spec* s = find_spec(c.cmd);
  const Bytes& d = c.data;
  switch (s->op) {
    case Op::HandleQueue: {
      Bytes data = {0x00};
      for (uint8_t h : Handles()) data.push_back(h);
      return ext(0x1801, data);
    }
    case Op::PortStatus: {
      Bytes data = {0x00, d[1]};
      if (d[1] == 0x06) data.push_back(port_mode_);
      if (d[1] == 0x88) data.insert(data.end(), port_info_, port_info_ + 4);
      if (d[1] == 0xBA) data.insert(data.end(), {static_cast<uint8_t>(cur_ ? 1 : 0), 0x00, cur_});
      return ext(0x18D2, data);
    }
    case Op::Times: {
      const int at = find_open(cur_);
      const uint32_t start = at < 0 ? 0 : files_[open_[static_cast<size_t>(at)].file].start;
      // Only the kinds that were asked for can be flagged invalid.
      Bytes data = {0x00, d[1], static_cast<uint8_t>(invalid_ & d[1])};
      const Bytes timer = FramesToBcd(pos_, fps_), tc = FramesToBcd(start + pos_, fps_);
      // Bit 0 adds the position counted from the file's beginning; bits 1 and 2 each add the
      // timecode, which is start plus position, with its user bits. Mask 3 therefore gives the
      // timer and then one timecode.
      if (d[1] & 1) data.insert(data.end(), timer.begin(), timer.end());
      for (int bit = 2; bit <= 4; bit *= 2) {
        if (!(d[1] & bit)) continue;
        data.insert(data.end(), tc.begin(), tc.end());
        data.insert(data.end(), 4, 0x00);  // user bits
      }
      return ext(0x1BC0, data);
    }
    case Op::FileStatus:
      // Handle 0 is not resolved to the current file here and reports a state of 0, like any
      // handle that is not open.
      return ext(0x1BD0, {d[0], 0x0C, static_cast<uint8_t>(find_open(d[0]) >= 0 ? kDdrStateOpen : 0)});
    case Op::FileName: {
      Bytes data = {d[0], 0x00};
      const std::string name = NameOf(d[0]);
      data.insert(data.end(), name.begin(), name.end());
      // The name field has a fixed width; a handle that is not open gives an empty name and so a
      // field of zeros.
      data.resize(2 + kDdrName, 0x00);
      return ext(0x1B82, data);
    }
    case Op::List: {
      Bytes data = {0x00, 0x10};
      if (d.size() == 2) {
        put32(&data, 0);
        // The total size lets the caller work out the entries: three files give three times
        // kDdrListUnit.
        put32(&data, static_cast<uint32_t>(files_.size() * kDdrListUnit));
        return ext(0x1581, data);
      }
      const uint32_t offset = get32(&d[2]);
      put32(&data, offset);
      const size_t index = offset / kDdrListUnit;
      // An offset past the last file is answered with the directory and offset alone, with no
      // entry behind them.
      if (index >= files_.size()) return ext(0x1581, data);
      const DdrFile& f = files_[index];
      data.insert(data.end(), f.name.begin(), f.name.end());
      // Pads the name and the 64 bytes after it with zeros, so the three values start at a fixed
      // place however long the name is.
      data.resize(6 + kDdrName + 64, 0x00);
      for (uint32_t v : f.values) put32(&data, v);
      return ext(0x1581, data);
    }
    default: break;
  }
  return NinePinAck();
}

}  // namespace dcusim
