/*
 * Plays the device end of a TCP link on the loopback interface, with simulated machines attached
 * to its serial ports. Pump drives it: received bytes go through the FrameCutter, each whole frame
 * is recorded and dispatched by handle, and answers pass through Send and queue to flush, which
 * writes them to the non-blocking socket. Connect has to succeed first, and later progress depends
 * on repeated calls of Pump, directly or through Wait. There is no locking, so one thread must own
 * a Dcu. Malformed input is noted as an anomaly and does not stop the simulation.
 */
#include "dcu_sim.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace dcusim {

namespace {

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void put_le32(Bytes& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The bytes carry no terminating zero: "BT", 3 and ".00" give the six characters BT3.00.
Bytes text_bytes(const char* prefix, int slot, const char* suffix) {
  const std::string s = Fmt("%s%d%s", prefix, slot, suffix);
  return Bytes(s.begin(), s.end());
}

}  // namespace

// Text beyond 255 characters is cut off by vsnprintf.
std::string Fmt(const char* f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// ---- wire ---------------------------------------------------------------------

uint32_t GetLE32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
  // shifted by 24 would not fit. The caller guarantees four readable bytes.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The header is four little-endian words: category, zero, host and length. The length is written
// as given and need not match the payload, so a frame with a wrong or negative length can be
// built.
Bytes BuildFrameWithLength(uint32_t host, int32_t length, const Bytes& payload) {
  Bytes f;
  put_le32(f, kCategory);
  put_le32(f, 0);
  put_le32(f, host);
  put_le32(f, static_cast<uint32_t>(length));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

Bytes BuildFrame(uint32_t host, const Bytes& payload) {
  return BuildFrameWithLength(host, static_cast<int32_t>(payload.size()), payload);
}

Bytes Dcp(uint8_t device, uint8_t command, const Bytes& data) {
  // The count covers device, command and data, and is stored high byte first, unlike the words of
  // the frame header. Three data bytes give a count of 5 and a packet of 8 bytes. Data must stay
  // within 65533 bytes to fit the 16-bit count.
  const size_t count = data.size() + 2;
  Bytes p = {kProtocol, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), device, command};
  p.reserve(p.size() + data.size());  // room first: GCC 12 misreads the growing copy
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

void FrameCutter::Append(const uint8_t* data, size_t n) {
  if (bad_) return;
  // The frames cut so far go at once, not one by one: a backlog of
  // megabytes read in one go is cut in time proportional to its size.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
  pos_ = 0;
  buf_.insert(buf_.end(), data, data + n);
}

// False means either that more bytes are needed or that the stream is bad; Bad tells the two
// apart. The payload is copied out because a later Append moves the buffer.
bool FrameCutter::Next(Frame* out) {
  if (bad_ || Pending() < 16) return false;
  const uint8_t* f = &buf_[pos_];
  const int32_t len = static_cast<int32_t>(GetLE32(f + 12));
  // Read as signed, a length of FF FF FF FF is -1 and is refused here. The next frame can be found
  // only through this length, so after a bad one the cutter gives up for good.
  if (len < 0 || len > max_) {
    bad_ = true;
    bad_length_ = len;
    buf_.clear();
    pos_ = 0;
    return false;
  }
  // With a length of 5 and 30 bytes pending, 21 are consumed and 9 stay for the next call.
  const size_t whole = 16 + static_cast<size_t>(len);
  if (Pending() < whole) return false;
  out->category = GetLE32(f);
  out->sub = GetLE32(f + 4);
  out->host = GetLE32(f + 8);
  out->length = len;
  out->payload.assign(f + 16, f + whole);
  pos_ += whole;
  return true;
}

bool ParsePacket(const uint8_t* p, size_t n, Packet* out) {
  if (n < 5 || p[0] != kProtocol) return false;
  const size_t count = static_cast<size_t>(p[1]) << 8 | p[2];
  // The packet must fill the payload exactly: the count leaves out the protocol byte and its own
  // two bytes, so a count of 5 needs n = 8. Trailing bytes are refused as well as missing ones.
  if (count + 3 != n) return false;
  out->device = p[3];
  out->command = p[4];
  out->data.assign(p + 5, p + n);
  return true;
}

// Has three outcomes: true for a good frame, false with an empty why for a packet that is no
// serial output, and false with a reason for a malformed one. why may be null.
bool ParseSerialOut(const uint8_t* p, size_t n, SerialFrame* out, std::string* why) {
  if (why) why->clear();
  Packet pk;
  if (!ParsePacket(p, n, &pk) || pk.command != 0x80 || pk.device < 0x40 || pk.device >= 0x40 + kPorts) return false;
  const int port = pk.device - 0x40;
  if (pk.data.empty() || pk.data[0] != 0x00) {
    if (why) *why = Fmt("serial out to port %d without its 00 byte", port);
    return false;
  }
  const size_t size = pk.data.size() - 1;
  if (size == 0 || size > kMaxSerialData) {
    if (why) *why = Fmt("serial out to port %d with %zu data bytes (1..%zu)", port, size, kMaxSerialData);
    return false;
  }
  out->port = port;
  out->data.assign(pk.data.begin() + 1, pk.data.end());
  return true;
}

// An unset variable and text that is not a number both give 0.
int EnvPortOffset() {
  const char* v = getenv("KESMUND_PORT_OFFSET");
  return v ? atoi(v) : 0;
}

// ---- the DCU ----------------------------------------------------------------------

Dcu::Dcu(const DcuConfig& config) : cfg_(config) {}

Dcu::~Dcu() { Close(); }

int Dcu::Port() const {
  // A port set in the configuration wins over the sum. A negative port_offset means that the
  // environment supplies the offset, which is read again on each call.
  if (cfg_.port) return cfg_.port;
  return kBasePort + cfg_.unit + (cfg_.port_offset >= 0 ? cfg_.port_offset : EnvPortOffset());
}

bool Dcu::Connect() {
  // Drops the old link first, so Connect also serves to reconnect. Recorded frames, anomalies and
  // the state of the serial ports carry over to the new link.
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Set before connect, because TCP settles its window scaling during the handshake.
  if (cfg_.rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &cfg_.rcvbuf, sizeof cfg_.rcvbuf);
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port()));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    fprintf(stderr, "dcu_sim: DCU %d: connect to port %d: %s\n", cfg_.number, Port(), strerror(errno));
    close(fd_);
    fd_ = -1;
    return false;
  }
  // The connect above blocks; from here on the socket must not, since the read loop in Pump ends
  // when recv reports EAGAIN.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  peer_closed_ = false;
  cutter_ = FrameCutter();
  stream_bad_ = false;
  hellos_ = 0;
  identified_ = false;
  return true;
}

// Output not yet written, including an open batch, is lost. A second call does nothing more, as
// fd_ is then -1.
void Dcu::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  out_.clear();
  pending_.clear();
  batch_.clear();
  batching_ = false;
}

void Dcu::note(std::string what) { anomalies_.push_back(std::move(what)); }

void Dcu::Pump() {
  if (fd_ < 0) return;
  // While reading is stopped, input stays in the kernel's buffers, so a peer that keeps sending is
  // eventually held up.
  if (!stop_reading_ && !peer_closed_) {
    uint8_t buf[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        cutter_.Append(buf, static_cast<size_t>(n));
        continue;
      }
      // An interrupted recv merely ends this pass. Bytes read before a close are still cut and
      // handled below.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) peer_closed_ = true;
      break;
    }
    Frame f;
    while (cutter_.Next(&f)) handle(f);
    // stream_bad_ limits the note to one per link, since the cutter stays bad until the next
    // Connect.
    if (cutter_.Bad() && !stream_bad_) {
      // Nothing more can be cut from this stream: the cutter drops the rest.
      stream_bad_ = true;
      note(Fmt("frame length %d outside 0..%d: the rest of the stream dropped", cutter_.BadLength(), kMaxPacket));
    }
  }
  // Runs after the input has been handled and before the flush. Its result sets how many
  // milliseconds Wait may sleep.
  if (tick_) tick_wait_ = tick_();
  flush();
}

bool Dcu::Wait(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Pumping comes before both tests, so even a timeout of 0 gives the condition one chance.
    Pump();
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (fd_ < 0) continue;
    pollfd p{fd_, static_cast<short>(stop_reading_ ? 0 : POLLIN), 0};
    // Asks for writability only while output is queued; otherwise poll would return at once on a
    // nearly always writable socket.
    if (!out_.empty() || !pending_.empty()) p.events |= POLLOUT;
    // A split frame goes out one piece per pass: do not wait for input then.
    long most = 20;
    // The clamp keeps a zero or negative request from turning into a busy loop or an endless poll.
    // With 50 ms left and a request for 5 the wait is 5; with 3 ms left it is 3.
    if (tick_) most = std::clamp(tick_wait_, 1, 20);
    const int wait = (!out_.empty() && split_) ? 1 : static_cast<int>(std::min<long>(left.count(), most));
    poll(&p, 1, wait);
  }
}

void Dcu::handle(const Frame& f) {
  Received r{seq_++, f, false, {}};
  if (f.category != kCategory || f.sub != 0)
    note(Fmt("frame header words %u %u, the link has 8 0", f.category, f.sub));
  if (f.host != static_cast<uint32_t>(cfg_.unit + 2))
    note(Fmt("frame host id %u, the panel of unit %d sends %d", f.host, cfg_.unit, cfg_.unit + 2));
  r.packet_ok = ParsePacket(f.payload.data(), f.payload.size(), &r.packet);
  if (!r.packet_ok) note(Fmt("payload of %zu bytes is not one DCP packet", f.payload.size()));
  // Recorded before dispatch, so hooks and queries find the frame already there, and malformed
  // frames are kept too.
  frames_.push_back(r);
  if (!r.packet_ok) return;
  const Packet& p = r.packet;
  if (p.command == 0x80 && p.device >= 0x40 && p.device < 0x40 + kPorts) {
    SerialFrame so;
    std::string why;
    if (ParseSerialOut(f.payload.data(), f.payload.size(), &so, &why))
      serial_out(so);
    else
      note(why);
    return;
  }
  if (p.device == 0x00 && p.command == 0x40) {
    ++hellos_;
    // Further hellos on the same link are counted but not answered. With Ident::Manual nothing is
    // sent from here. The silent_ flag does not hold this step back.
    if (!identified_ && cfg_.ident != Ident::Manual) {
      if (cfg_.ident == Ident::F7)
        Identify(cfg_.number);
      else
        Send(Dcp(0x00, 0xC0, {0x00}));
      identified_ = true;
    }
    return;
  }
  // Comes after the serial and hello branches, so the hook does not see those packets. What it
  // takes gets no built-in answer.
  if (take_ && p.device == hook_device_) {
    take_(p, r.seq);
    return;
  }
  if (!silent_) answer(p);
}

// There is one hook: a new call replaces the old one, and an empty function brings back the
// built-in answers.
void Dcu::SetDeviceHook(uint8_t device, DeviceHook take) {
  hook_device_ = device;
  take_ = std::move(take);
}

void Dcu::SetPumpHook(std::function<int()> tick) { tick_ = std::move(tick); }

// The answers of the table at the head of dcu_sim.h.
void Dcu::answer(const Packet& p) {
  const uint8_t dev = p.device, cmd = p.command;
  // The answer's command is the request's plus 0x80, so 0x70 is answered by 0xF0.
  const auto reply = [&](const Bytes& data) { Send(Dcp(dev, static_cast<uint8_t>(cmd + 0x80), data)); };
  const DcuState& s = state_;
  if (dev == 0x00) {
    const uint8_t v = p.data.empty() ? 0 : p.data[0];
    switch (cmd) {
      case 0x70:
        if (unit_answer_) reply(Bytes(s.option, s.option + 17));
        return;
      case 0x71: reply({s.ref_status}); return;
      case 0x72: reply({s.error, s.hours_over}); return;
      case 0x73: {
        if (p.data.size() != 1) break;
        // An index of 5 or more reads as zero hours. The value goes out high byte first: 1000
        // becomes 00 00 03 E8.
        const uint32_t h = v < 5 ? s.hours[v] : 0;
        reply({v, static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 8),
               static_cast<uint8_t>(h)});
        return;
      }
      case 0x74:
        if (p.data.size() != 1) break;
        reply({v, s.fan_judge, 0x00, s.fan_speed});
        return;
      case 0x75:
        if (p.data.size() != 1) break;
        reply({v, s.temp_judge, static_cast<uint8_t>(s.temp_value >> 8), static_cast<uint8_t>(s.temp_value)});
        return;
      case 0x76: reply({s.fuse}); return;
      default: break;
    }
    return;
  }
  if (dev >= 0x01 && dev <= 0x08 && p.data.empty()) {
    static const char* const kText[4][2] = {{"BT", ".00"}, {"BR", ""}, {"AP", ".00"}, {"AR", ""}};
    // For device 3 the commands 0x70 to 0x73 give BT3.00, BR3, AP3.00 and AR3.
    if (cmd >= 0x70 && cmd <= 0x73) reply(text_bytes(kText[cmd - 0x70][0], dev, kText[cmd - 0x70][1]));
    if (cmd == 0x74) reply({0x00, 0x00, 0x00, 0x00});
    if (cmd == 0x75) reply(Bytes(16, dev));
    return;
  }
  if (dev == 0x20 && cmd == 0x48 && p.data.empty()) {
    reply(Bytes(s.gpi, s.gpi + 9));
    return;
  }
  if ((dev == 0x30 || dev == 0x31) && cmd == 0xB0 && p.data.size() == 1) {
    state_.ke39_mode[dev - 0x30] = p.data[0];
    // Built by hand because reply would add 0x80 to 0xB0 and wrap round to 0x30.
    Send(Dcp(dev, 0xF0, {p.data[0]}));
    return;
  }
  if (dev >= 0x40 && dev <= 0x67) {
    const int port = dev - 0x40;
    if (cmd == 0x70 && p.data.empty()) reply({s.port_protocol[port]});
    if (cmd == 0x71 && p.data.empty()) reply({s.port_access[port]});
    // The two set commands store their value without an answer; a later 0x70 or 0x71 reports it.
    if (cmd == 0xB0 && !p.data.empty()) state_.port_protocol[port] = p.data[0];
    if (cmd == 0xB1 && p.data.size() == 1) state_.port_access[port] = p.data[0];
  }
}

// ---- serial ports ----------------------------------------------------------------

namespace {
// Calls `f` with the device attached to the port; false when none is.
template <class Port, class F>
bool with_device(Port& pt, F&& f) {
  // The comma runs f, drops its result and returns true. The Attach methods detach first, so at
  // most one pointer is set and the order of the tests does not matter.
  if (pt.vtr) return f(*pt.vtr), true;
  if (pt.vdcp) return f(*pt.vdcp), true;
  if (pt.ddr) return f(*pt.ddr), true;
  if (pt.odetics) return f(*pt.odetics), true;
  if (pt.amp) return f(*pt.amp), true;
  if (pt.dveous) return f(*pt.dveous), true;
  if (pt.esbus) return f(*pt.esbus), true;
  return false;
}
}  // namespace

void Dcu::serial_out(const SerialFrame& so) {
  SerialPort& pt = ports_[so.port];
  // Recorded before the checks, so output to a silent or muted port still shows up in PortOut.
  pt.out.push_back(so.data);
  if (silent_ || pt.muted) return;
  if (pt.listener && pt.send_errors == 0) return;  // taken, never answered
  Bytes a;
  // A pending send error comes before the device, which then does not see the frame at all.
  const bool attached = pt.send_errors == 0 && with_device(pt, [&](auto& dev) {
    // The device's anomaly list keeps growing, so just the entries added by this answer are
    // copied.
    const size_t before = dev.Anomalies().size();
    a = dev.Answer(so.data);
    for (size_t i = before; i < dev.Anomalies().size(); ++i)
      note(Fmt("port %d: %s", so.port, dev.Anomalies()[i].c_str()));
  });
  if (!attached) {
    // After SetSendError(3, 2) the next two frames for port 3 come back under 0xC0 and the third
    // reaches the device. A port without device or listener returns all its frames this way.
    if (pt.send_errors > 0) --pt.send_errors;
    ++pt.c0;
    Bytes d = {0x00};
    d.reserve(d.size() + so.data.size());  // room first: GCC 12 misreads the growing copy
    d.insert(d.end(), so.data.begin(), so.data.end());
    Send(Dcp(static_cast<uint8_t>(0x40 + so.port), 0xC0, d));
    return;
  }
  const uint8_t flag = pt.esbus ? pt.esbus->AnswerFlag() : 0;
  if (!pt.late) {
    if (!a.empty()) port_answer(so.port, a, flag);
    return;
  }
  // Late answers lag by one frame: the answer to the first goes out when the second arrives. An
  // empty answer is held too, and then nothing is sent in its turn.
  if (!pt.held.empty()) port_answer(so.port, pt.held, pt.held_flag);
  pt.held = a;
  pt.held_flag = flag;
}

void Dcu::port_answer(int port, const Bytes& answer, uint8_t flag) {
  ports_[port].answers.push_back(answer);
  Bytes d = {flag};
  d.reserve(d.size() + answer.size());  // room first: GCC 12 misreads the growing copy
  d.insert(d.end(), answer.begin(), answer.end());
  Send(Dcp(static_cast<uint8_t>(0x40 + port), 0xC8, d));
}

namespace {
// Throws before the port is used as an index, and returns it so that the check fits inside the
// subscript.
int checked_port(int port) {
  if (port < 0 || port >= kPorts) throw std::out_of_range(Fmt("serial port %d outside 0..%d", port, kPorts - 1));
  return port;
}
}  // namespace

// Removes the device but leaves the port's records, settings and held answer. Its range check also
// covers the Attach methods, which index the array unchecked afterwards.
void Dcu::DetachDevice(int port) {
  SerialPort& pt = ports_[checked_port(port)];
  pt.vtr.reset();
  pt.vdcp.reset();
  pt.ddr.reset();
  pt.odetics.reset();
  pt.amp.reset();
  pt.dveous.reset();
  pt.esbus.reset();
}

// The reference stays valid until another device is attached to the port or this one is detached.
// The same holds for the other Attach methods.
Vtr& Dcu::AttachVtr(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].vtr = std::make_unique<Vtr>(fps));
}

Vdcp& Dcu::AttachVdcp(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].vdcp = std::make_unique<Vdcp>(fps));
}

Ddr& Dcu::AttachDdr(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].ddr = std::make_unique<Ddr>(fps));
}

Odetics& Dcu::AttachOdetics(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].odetics = std::make_unique<Odetics>(fps));
}

Amp& Dcu::AttachAmp(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].amp = std::make_unique<Amp>(fps));
}

Dveous& Dcu::AttachDveous(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].dveous = std::make_unique<Dveous>(fps));
}

Esbus& Dcu::AttachEsbus(int port, int fps) {
  DetachDevice(port);
  return *(ports_[port].esbus = std::make_unique<Esbus>(fps));
}

// Null when the port has no device or one of another kind, as with the lookups that follow.
Vtr* Dcu::VtrAt(int port) { return ports_[checked_port(port)].vtr.get(); }

Vdcp* Dcu::VdcpAt(int port) { return ports_[checked_port(port)].vdcp.get(); }

Ddr* Dcu::DdrAt(int port) { return ports_[checked_port(port)].ddr.get(); }

Odetics* Dcu::OdeticsAt(int port) { return ports_[checked_port(port)].odetics.get(); }

Amp* Dcu::AmpAt(int port) { return ports_[checked_port(port)].amp.get(); }

Dveous* Dcu::DveousAt(int port) { return ports_[checked_port(port)].dveous.get(); }

Esbus* Dcu::EsbusAt(int port) { return ports_[checked_port(port)].esbus.get(); }

void Dcu::AdvanceFields(int fields) {
  for (SerialPort& pt : ports_) with_device(pt, [&](auto& dev) { dev.Advance(fields); });
}

std::vector<Bytes> Dcu::PortOut(int port) const { return ports_[checked_port(port)].out; }

std::vector<Bytes> Dcu::PortAnswers(int port) const { return ports_[checked_port(port)].answers; }

size_t Dcu::PortSendErrors(int port) const { return ports_[checked_port(port)].c0; }

void Dcu::SetPortMuted(int port, bool muted) { ports_[checked_port(port)].muted = muted; }

void Dcu::SetPortListener(int port, bool listener) { ports_[checked_port(port)].listener = listener; }

void Dcu::SetSendError(int port, int count) { ports_[checked_port(port)].send_errors = count; }

void Dcu::SetLateAnswers(int port, bool late) {
  SerialPort& pt = ports_[checked_port(port)];
  pt.late = late;
  // Switching late answers off sends the held one at once, so it does not wait for a frame that
  // may not come.
  if (!late && !pt.held.empty()) {
    const Bytes held = std::move(pt.held);
    pt.held.clear();
    port_answer(port, held, pt.held_flag);
  }
}

void Dcu::DropLink() {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  Close();
}

void Dcu::queue(const Bytes& bytes, bool split) {
  if (fd_ < 0 || bytes.empty()) return;
  // A batch collects the bytes in one block, so splitting does not apply to them.
  if (batching_) {
    batch_.insert(batch_.end(), bytes.begin(), bytes.end());
    return;
  }
  if (split && split_) {
    // With a piece size of 8, a frame of 21 bytes is queued as 8, 8 and 5.
    for (size_t off = 0; off < bytes.size(); off += split_)
      out_.emplace_back(bytes.begin() + static_cast<long>(off),
                        bytes.begin() + static_cast<long>(std::min(bytes.size(), off + split_)));
  } else {
    out_.push_back(bytes);
  }
  flush();
}

// Writes what is queued: whole pieces at once, one piece per call while
// frames are split (so that each piece leaves in its own segment).
void Dcu::flush() {
  if (fd_ < 0) return;
  for (;;) {
    // pending_ holds the piece being written. What a short send left over stays in it and goes out
    // before anything in out_.
    if (pending_.empty()) {
      if (out_.empty()) return;
      pending_ = std::move(out_.front());
      out_.pop_front();
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where the default signal
    // would end the process.
    const ssize_t n = send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        peer_closed_ = true;
        pending_.clear();
        out_.clear();
      }
      return;
    }
    ++writes_;
    bytes_sent_ += static_cast<size_t>(n);
    pending_.erase(pending_.begin(), pending_.begin() + n);
    if (!pending_.empty() || split_) return;
  }
}

void Dcu::Send(const Bytes& packet) {
  // A negative host_id selects the default of number + 2.
  const uint32_t host = static_cast<uint32_t>(cfg_.host_id >= 0 ? cfg_.host_id : cfg_.number + 2);
  queue(BuildFrame(host, packet), true);
}

void Dcu::SendFrame(const Bytes& frame_bytes) { queue(frame_bytes, true); }

// Goes round both the batch and the splitting: the bytes are queued as one piece, ahead of a batch
// still being collected.
void Dcu::SendRaw(const Bytes& bytes) {
  if (fd_ < 0 || bytes.empty()) return;
  out_.push_back(bytes);
  flush();
}

void Dcu::Identify(int number) { Send(Dcp(0x00, 0xF7, {static_cast<uint8_t>(number)})); }

// Unlike port_answer, this leaves no entry in PortAnswers.
void Dcu::SendSerialIn(uint8_t device, const Bytes& frame) {
  Bytes data = {0x00};
  data.reserve(data.size() + frame.size());  // room first: GCC 12 misreads the growing copy
  data.insert(data.end(), frame.begin(), frame.end());
  Send(Dcp(device, 0xC8, data));
}

void Dcu::SetGpiInputs(const uint8_t inputs[9]) {
  const bool changed = memcmp(state_.gpi, inputs, 9) != 0;
  memcpy(state_.gpi, inputs, 9);
  // Reports a change unasked, in the form of the answer to command 0x48. The state is stored in
  // any case, so a later query sees it even if nothing was sent.
  if (changed && identified_ && !silent_) Send(Dcp(0x20, 0xC8, Bytes(inputs, inputs + 9)));
}

// Zero turns splitting off. Frames already queued keep their pieces.
void Dcu::SetSplit(size_t piece) { split_ = piece; }

void Dcu::BeginBatch() { batching_ = true; }

void Dcu::EndBatch() {
  // Cleared before sending, and batch_ is swapped out empty for the next batch. An empty batch
  // sends nothing.
  batching_ = false;
  Bytes b;
  b.swap(batch_);
  SendRaw(b);
}

// Searches the whole record in order of arrival, including frames from earlier links.
std::vector<Packet> Dcu::PacketsOf(uint8_t device, uint8_t command) const {
  std::vector<Packet> out;
  for (const Received& r : frames_)
    if (r.packet_ok && r.packet.device == device && r.packet.command == command) out.push_back(r.packet);
  return out;
}

std::vector<Bytes> Dcu::PioOutputs() const {
  std::vector<Bytes> out;
  // Packets whose data is not exactly 41 bytes long are passed over.
  for (const Packet& p : PacketsOf(0x20, 0x80))
    if (p.data.size() == 41) out.push_back(p.data);
  return out;
}

std::vector<Bytes> Dcu::SerialOut(uint8_t device) const {
  std::vector<Bytes> out;
  // Needs the leading 00 and at least one byte behind it; the 00 is not part of the result.
  for (const Packet& p : PacketsOf(device, 0x80))
    if (p.data.size() >= 2 && p.data[0] == 0x00) out.emplace_back(p.data.begin() + 1, p.data.end());
  return out;
}

std::string Describe(const Dcu& d) {
  std::string s = Fmt("port %d: %s, %s, %zu frames, %zu anomalies", d.Port(), d.HelloSeen() ? "hello seen" : "no hello",
                      d.Identified() ? "identified" : "not identified", d.Frames().size(), d.Anomalies().size());
  for (const std::string& a : d.Anomalies()) s += "\n  anomaly: " + a;
  return s;
}

}  // namespace dcusim
