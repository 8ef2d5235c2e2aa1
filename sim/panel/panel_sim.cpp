// Module controller stand-in: framing, sending and decoding.
#include "panel_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace pnlsim {

namespace {

// Appends the low 16 bits of x, high byte first, so 4000 becomes 0F A0; higher bits are dropped.
void be16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
  v.push_back(static_cast<uint8_t>(x & 0xFF));
}
int rd16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// Steady-clock time: only differences between two readings mean anything, and setting the wall
// clock doesn't disturb them.
int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Input, config, request and diag commands are sent from here; device, tick and colour commands
// are the ones Decode recognises.
constexpr uint16_t kCmdInput = 0x8000, kCmdDevice = 0x8001, kCmdTick = 0x8002, kCmdConfig = 0x8003,
                   kCmdColor = 0x8004, kCmdRequest = 0x0001, kCmdDiag = 0x8031;

}  // namespace

Controller::Controller(int line) : line_(line) {}
Controller::~Controller() { Close(); }

// Takes a numeric IPv4 address, as no name lookup is done. Can be called again to reconnect: the
// old socket is closed first, while rx_ and the recorded anomalies carry over.
bool Controller::Connect(const std::string& host, int port) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  // Set before connect because TCP settles its window scaling during the handshake.
  if (rcvbuf_ > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf_, sizeof rcvbuf_);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Close();
    return false;
  }
  int one = 1;
  // Sends small frames at once instead of letting the kernel hold them back to be merged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Numbering restarts at 0 in both directions with each connection. A stale expect_seq_ would
  // report an anomaly on the first frame, and a half frame left in inbuf_ would misalign the new
  // stream.
  send_seq_ = 0;
  expect_seq_ = 0;
  connection_++;
  frames_in_ = 0;
  closed_by_peer_ = false;
  inbuf_.clear();
  return true;
}

void Controller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Wraps a payload as STX, sequence, length, class, command, payload, ETX. The length counts class,
// command and payload only: the 9-byte payload of SendConfig gives 13, in a frame of 21 bytes.
// Each call uses up a sequence number, even if the frame is never sent.
std::vector<uint8_t> Controller::Build(uint16_t command, const std::vector<uint8_t>& payload, uint16_t cls) {
  std::vector<uint8_t> f;
  f.push_back(0x02);
  f.push_back(0xFD);
  be16(f, send_seq_++);
  be16(f, static_cast<int>(payload.size()) + 4);
  be16(f, cls);
  be16(f, command);
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0x03);
  f.push_back(0xFC);
  return f;
}

// Loops because send may accept only part of the bytes. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that would end the process. After a failure the socket stays
// open and part of a frame may have gone out.
bool Controller::SendBytes(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Controller::SendCommand(uint16_t command, const std::vector<uint8_t>& payload, uint16_t cls) {
  return SendBytes(Build(command, payload, cls));
}

bool Controller::SendConfig(const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> p{static_cast<uint8_t>(line_)};
  // The frame has eight code slots whatever the caller gives: codes 19,21 are followed by six
  // NO_UNIT bytes, and codes after the eighth are dropped.
  for (size_t i = 0; i < 8; ++i) p.push_back(i < codes.size() ? codes[i] : static_cast<uint8_t>(NO_UNIT));
  return SendCommand(kCmdConfig, p);
}

bool Controller::SendSwitch(int unit, int kind, int number, int state, int seqid) {
  std::vector<uint8_t> p{static_cast<uint8_t>(line_), static_cast<uint8_t>(unit), static_cast<uint8_t>(kind),
                         static_cast<uint8_t>(number), static_cast<uint8_t>(state), static_cast<uint8_t>(seqid)};
  return SendCommand(kCmdInput, p);
}

bool Controller::SendVolume(int unit, int number, int16_t delta) {
  std::vector<uint8_t> p{static_cast<uint8_t>(line_), static_cast<uint8_t>(unit), 1, static_cast<uint8_t>(number), 0};
  // The cast keeps the two's complement bits, so a delta of -2 travels as FF FE.
  be16(p, static_cast<uint16_t>(delta));
  return SendCommand(kCmdInput, p);
}

bool Controller::SendFader(int unit, uint16_t v1, uint16_t v2) {
  std::vector<uint8_t> p{static_cast<uint8_t>(line_), static_cast<uint8_t>(unit), 2, 1, 0};
  be16(p, v1);
  be16(p, v2);
  return SendCommand(kCmdInput, p);
}

bool Controller::SendMotion(int unit, int kind, int16_t x, int16_t y, int16_t z) {
  std::vector<uint8_t> p{static_cast<uint8_t>(line_), static_cast<uint8_t>(unit), static_cast<uint8_t>(kind), 1, 0};
  for (int16_t v : {x, y, z}) be16(p, static_cast<uint16_t>(v));
  return SendCommand(kCmdInput, p);
}

// Returns steps + 1 positions with both ends included. The signed 64-bit span allows downward
// travel, and multiplying before dividing makes the last position exactly `to`: 0 to 65535 in 4
// steps gives 0, 16383, 32767, 49151, 65535.
std::vector<uint16_t> Controller::LeverTravel(uint16_t from, uint16_t to, int steps) {
  if (steps < 1) steps = 1;
  std::vector<uint16_t> out;
  const int64_t span = int64_t(to) - int64_t(from);
  for (int i = 0; i <= steps; ++i) out.push_back(static_cast<uint16_t>(from + span * i / steps));
  return out;
}

// Paced by the panel's ticks, not by a local clock. The wait also follows the last position, so 10
// steps at 2 fields apart send 11 positions and span at least 22 ticks. timeout_ms applies to each
// wait, not to the whole slide.
bool Controller::SlideLever(int unit, uint16_t from, uint16_t to, int steps, int fields_apart, int timeout_ms) {
  if (fields_apart < 1) fields_apart = 1;
  for (uint16_t pos : LeverTravel(from, to, steps)) {
    if (!MoveLever(unit, pos)) return false;
    const int until = rx_.ticks + fields_apart;
    if (!WaitFor([until](const Received& r) { return r.ticks >= until; }, timeout_ms)) return false;
  }
  return true;
}

bool Controller::SendDataRequest(const std::vector<uint8_t>& payload) { return SendCommand(kCmdRequest, payload); }

bool Controller::SendSelfdiag(const std::vector<uint8_t>& report) {
  std::vector<uint8_t> p{static_cast<uint8_t>(line_)};
  p.reserve(p.size() + report.size());  // room first: GCC 12 misreads the growing copy
  p.insert(p.end(), report.begin(), report.end());
  return SendCommand(kCmdDiag, p);
}

// A normal request frame with only its last byte wrong; the length still fits, and the sequence
// number is used up as usual.
bool Controller::SendBadEtx() {
  std::vector<uint8_t> f = Build(kCmdRequest, {static_cast<uint8_t>(line_)});
  f.back() = 0xFD;
  return SendBytes(f);
}

bool Controller::SendBadStx() {
  std::vector<uint8_t> f = Build(kCmdRequest, {static_cast<uint8_t>(line_)});
  f[1] = 0xFE;
  return SendBytes(f);
}

// The 3996 payload bytes plus class and command make the length field 4000, and the whole frame
// 4008 bytes.
bool Controller::SendOverlong() {
  // A header announcing 4,000 bytes, then the bytes themselves: more
  // than a receive ring holds before the frame could complete.
  std::vector<uint8_t> f = Build(kCmdInput, std::vector<uint8_t>(3996, 0));
  return SendBytes(f);
}

// last_ holds indexes into rx_.devices, so the two must be emptied together. Sequence tracking,
// anomalies and unparsed bytes are kept.
void Controller::ClearReceived() {
  rx_ = Received{};
  last_.clear();
}

// The pointer goes into rx_.devices, so use it before the next Pump or ClearReceived, which may
// move or drop the records.
const DeviceRec* Controller::Last(int unit, int kind, int number) const {
  auto it = last_.find({unit, kind, number});
  return it == last_.end() ? nullptr : &rx_.devices[it->second];
}

// Waits up to timeout_ms for the first data, drains the socket without blocking, then decodes
// every complete frame. Frames that arrived just before a close are still decoded; the result
// tells whether the connection is still open.
bool Controller::Pump(int timeout_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) {
      closed_by_peer_ = true;
      Close();
      break;
    }
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        closed_by_peer_ = true;
        Close();
      }
      break;
    }
    inbuf_.insert(inbuf_.end(), buf, buf + n);
  }
  // Cut frames: STX and the length field decide the frame's size.
  size_t pos = 0;
  // Six bytes cover STX, sequence and length, the least needed to know a frame's size.
  while (inbuf_.size() - pos >= 6) {
    const uint8_t* f = inbuf_.data() + pos;
    if (f[0] != 0x02 || f[1] != 0xFD) {
      rx_.frame_errors++;
      rx_.errors.push_back("bad STX");
      // Without a valid STX the next frame boundary is unknown, so everything buffered is dropped.
      pos = inbuf_.size();
      break;
    }
    // The 8 added bytes are STX, sequence, length and ETX: a tick with length 8 occupies 16 bytes.
    size_t size = static_cast<size_t>(rd16(f + 4)) + 8;
    // An incomplete frame stays in inbuf_ until a later Pump brings the rest.
    if (inbuf_.size() - pos < size) break;
    // A frame with a bad ETX is skipped by its length and never reaches Decode, so expect_seq_
    // stays put and the following frame shows up as an anomaly too.
    if (f[size - 2] != 0x03 || f[size - 1] != 0xFC) {
      rx_.frame_errors++;
      rx_.errors.push_back("bad ETX");
    } else {
      Decode(f, size);
    }
    pos += size;
  }
  inbuf_.erase(inbuf_.begin(), inbuf_.begin() + static_cast<long>(pos));
  return fd_ >= 0;
}

// The sequence is checked before anything else, so frames rejected further down still count in the
// numbering.
void Controller::Decode(const uint8_t* f, size_t size) {
  const uint16_t seq = static_cast<uint16_t>(rd16(f + 2));
  if (seq != expect_seq_) {
    Anomaly a;
    a.line = line_;
    a.connection = connection_;
    a.frame = frames_in_;
    a.ticks_before = rx_.ticks;
    a.command = size >= 10 ? static_cast<uint16_t>(rd16(f + 8)) : 0;
    a.seq = seq;
    a.expected = expect_seq_;
    anomalies_.push_back(a);
  }
  // Follows the number received, so one gap gives one anomaly: expecting 5 and getting 7 records
  // it once, then 8 is expected. The cast wraps FFFF to 0.
  expect_seq_ = static_cast<uint16_t>(seq + 1);
  frames_in_++;
  if (size < 12 || rd16(f + 6) != 0x3001) {
    rx_.frame_errors++;
    rx_.errors.emplace_back("bad class or short frame");
    return;
  }
  uint16_t cmd = static_cast<uint16_t>(rd16(f + 8));
  const uint8_t* p = f + 10;
  size_t plen = size - 12;
  switch (cmd) {
    case kCmdTick:
      // A tick with a wrong payload is noted as an error but still counts, so waits based on ticks
      // go on.
      if (plen != 4 || (p[0] | p[1] | p[2] | p[3]) != 0) {
        rx_.frame_errors++;
        rx_.errors.push_back("tick payload");
      }
      rx_.ticks++;
      rx_.tick_at_us.push_back(now_us());
      rx_.per_tick.push_back(0);
      break;
    case kCmdDevice: {
      DeviceRec r;
      r.seq = seq;
      r.ticks_before = rx_.ticks;
      r.at_us = now_us();
      std::string error;
      if (!ParseDevice(p, plen, &r, &error)) {
        rx_.frame_errors++;
        rx_.errors.push_back(error);
        return;
      }
      // A record for another line is noted as an error yet still stored; 255 is accepted on every
      // line.
      if (r.line != line_ && r.line != 255) {
        rx_.frame_errors++;
        rx_.errors.push_back("device frame for line " + std::to_string(r.line));
      }
      rx_.devices.push_back(r);
      // Stores an index because growing the vector would invalidate a pointer. A later record for
      // the same unit, kind and number replaces the entry.
      last_[{r.unit, r.kind, r.number}] = rx_.devices.size() - 1;
      // per_tick.back() counts the devices since the latest tick; those before the first tick are
      // not counted.
      if (!rx_.per_tick.empty()) rx_.per_tick.back()++;
      break;
    }
    case kCmdColor:
      if (plen != 5 || p[0] != 7 || p[1] > 7) {
        rx_.frame_errors++;
        rx_.errors.emplace_back("user colour frame");
        return;
      }
      rx_.colors.push_back(UserColorRec{seq, p[1], p[2], p[3], p[4]});
      break;
    default:
      rx_.other_frames++;
      break;
  }
}

std::string DescribeAnomaly(const Anomaly& a) {
  char text[160];
  snprintf(text, sizeof text, "line %d connection %d frame %zu (command %04x, after %d ticks): sequence %04x, expected %04x",
           a.line, a.connection, a.frame, a.command, a.ticks_before, a.seq, a.expected);
  return text;
}

namespace {

// Kinds whose data is one value byte: buzzer, touch beep, LCD contrast,
// small and large OLED brightness.
constexpr uint8_t kSingleValueKinds[] = {23, 160, 144, 148, 149};

bool is_single_value_kind(uint8_t kind) {
  for (uint8_t k : kSingleValueKinds)
    if (k == kind) return true;
  return false;
}

// A reference of a key-priority entry: 0..7, or 255 for none.
bool good_ref(int v) { return v <= 7 || v == 255; }

}  // namespace

// Fills out as it goes, so a false return leaves it partly written. Pass a fresh record: lines and
// entries are appended to, and fields the kind doesn't carry are left untouched. error may be
// null.
bool ParseDevice(const uint8_t* p, size_t plen, DeviceRec* out, std::string* error) {
  auto bad = [&](const char* what) {
    if (error) *error = std::string(what) + " kind " + std::to_string(plen >= 3 ? p[2] : -1);
    return false;
  };
  if (plen < 5) return bad("device frame too short");
  DeviceRec& r = *out;
  r.line = p[0];
  r.unit = p[1];
  r.kind = p[2];
  r.number = p[3];
  r.data.assign(p + 4, p + plen);
  const std::vector<uint8_t>& d = r.data;
  switch (r.kind) {
    case 5:
    case 7:
      if (d.size() != 3) return bad("length");
      r.lamp = d[0];
      r.bright = d[1];
      r.color = d[2];
      break;
    case 6:
      if (d.size() != 3) return bad("length");
      r.lamp = d[0];
      r.color = d[1];
      r.color2 = d[2];
      break;
    case 19: {
      // 1 = value display {1, marks, 16-bit value}; 0 = text display
      // {0, marks, value low byte, mode code, line entries}.
      if (d.size() < 6 || d[0] > 1) return bad("character display head");
      r.value_mode = d[0] == 1;
      for (int i = 0; i < 3; ++i) r.marks[i] = d[1 + i];
      if (r.value_mode) {
        if (d.size() != 6) return bad("length");
        r.value = d[4] << 8 | d[5];
        break;
      }
      r.value = d[4];
      r.mode_code = d[5];
      // The mode also sets the least number of line entries checked below: one for mode 0, two for
      // modes 1 and 9.
      if (r.mode_code != 0 && r.mode_code != 1 && r.mode_code != 9) return bad("mode code");
      size_t i = 6;
      while (i < d.size()) {
        // An entry is two bytes, then text ended by NUL, so an empty text still takes three bytes
        // and "OK" takes five.
        if (d.size() - i < 3) return bad("line entry");
        DeviceRec::Line l;
        l.a = d[i];
        l.b = d[i + 1];
        i += 2;
        while (i < d.size() && d[i] != 0) l.text.push_back(static_cast<char>(d[i++]));
        if (i >= d.size()) return bad("text without NUL");
        ++i;
        r.lines.push_back(l);
      }
      // Mode 0 shows one line, modes 1 and 2 two: missing lines are sent
      // as empty entries.
      if (r.lines.size() < (r.mode_code == 0 ? 1u : 2u)) return bad("line entries missing");
      break;
    }
    case 20:
      if (d.size() != 9) return bad("length");
      r.g = d[0];
      r.a = d[1];
      r.c = d[2] << 8 | d[3];
      r.e = d[4];
      r.bb = d[5];
      r.d = d[6] << 8 | d[7];
      r.f = d[8];
      break;
    case 21: {
      // The first byte counts the 4-byte entries, so 3 entries need exactly 13 bytes. The empty
      // test must come first because d[0] is read next.
      if (d.empty() || d.size() != 1u + 4u * d[0]) return bad("length");
      for (int i = 0; i < d[0]; ++i) {
        const uint8_t* e = &d[1 + 4 * i];
        if (e[1] > 7 || !good_ref(e[2]) || !good_ref(e[3])) return bad("key-priority entry");
        r.entries.push_back({e[0], e[1], e[2], e[3]});
      }
      break;
    }
    default:
      if (!is_single_value_kind(r.kind)) return bad("not a device kind a panel sends");
      if (d.size() != 1) return bad("length");
      r.single = d[0];
      break;
  }
  return true;
}

}  // namespace pnlsim
