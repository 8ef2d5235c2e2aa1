// Stand-in for a device control unit (DCU) on a panel's DCU link.
//
// The DCU is a TCP client of the panel: it connects to port 9700 + the
// panel's unit id (moved by KESMUND_PORT_OFFSET), waits for the panel's
// hello and then names its DCU number.  Every message in either direction
// is one frame:
//   16-byte header, four 32-bit little-endian words:
//     8 (category), 0, the sender's host id, payload length n
//   n payload bytes: one DCP packet
//     05, count (16 bits, most significant byte first: the bytes after
//     the count), device, command, data
// The panel's host id is its unit id + 2, a DCU's its number + 2.  The
// panel greets with the packet 05 00 02 00 40 (device 00, command 40).
// The stand-in then identifies with 05 00 03 00 F7 n (its number n in
// the data), or, when so set, with 05 00 03 00 C0 00, whose number the
// panel takes from the header's host id.
//
// What it answers (devices: 00 the DCU, 01-08 its board slots, 20 the
// GPI/parallel port, 30 and 31 the KE39 serial boards, 40-67 the serial
// ports 0-39); a read is answered with its command + 0x80:
//   00 70          -> 00 F0 + 17 option bytes (byte 0 bits 0/1 set: power
//                     supply 1/2 absent)
//   00 71          -> 00 F1 + reference status byte
//   00 72          -> 00 F2 + error byte, hour-meter byte
//   00 73 v        -> 00 F3 v + 32-bit hours (most significant first)
//   00 74 v        -> 00 F4 v judge 00 speed
//   00 75 v        -> 00 F5 v judge + 16-bit value
//   00 76          -> 00 F6 + fuse byte
//   0s 70..73      -> 0s F0..F3 + the slot's boot version, boot release,
//                     application version, application release text
//   0s 74          -> 0s F4 + 4 hardware status bytes
//   0s 75          -> 0s F5 + board information bytes
//   20 48          -> 20 C8 + the 9 GPI input bytes (bit i of byte i / 8 =
//                     input i); a change of the inputs is pushed the same
//                     way, unasked
//   30|31 B0 mode  -> 30|31 F0 mode (the board reports its new serial mode)
//   4p 70, 4p 71   -> 4p F0 / F1 + the port's protocol / access byte,
//                     which 4p B0 p.. / 4p B1 v set
//   4p 80 00 data  -> serial data out to port p (0-39): handed to the
//                     device on the port (AttachVtr, AttachVdcp, AttachDdr,
//                     AttachOdetics, AttachAmp, AttachDveous, AttachEsbus);
//                     its answer comes back
//                     as 4p C8 00 answer (ES-Bus: 4p C8 f answer, f the
//                     flag byte, bit 7 for the DCU's ES-Bus error report).  A port with no device, or with
//                     the send-error switch on, answers 4p C0 00 + the
//                     data it could not send (a DCU send error); a
//                     port set as a listener (a P-BUS line) takes the
//                     data and answers nothing
// and records what it takes:
//   20 80 + 41 bytes   parallel outputs 0-327: output k is bit k mod 8 of
//                      byte k / 8 (PioOutputs)
//   30|31 80 00 frame  a serial editor frame for the board's port
//                      (SerialOut); an editor sends through 30|31 C8 00 frame
// Everything else is recorded and not answered.
//
// Decisions where the DCU's side is not written down elsewhere:
//   - The C0 identification carries one data byte (00): the panel takes
//     only a payload above 4 bytes.
//   - The 9 GPI input bytes go out on request and again whenever a test
//     changes them (the panel compares what it receives every field).
//   - Board texts are "BT<slot>.00", "BR<slot>", "AP<slot>.00", "AR<slot>";
//     the other answers' bytes are the settable defaults of DcuState.
//   - The send error answer 4p C0 carries 00 and the refused data (at least
//     one byte, 00 when there was none): the panel takes a C0 only with a
//     count above 3.
//
// Strict check of what the panel sends, kept as anomalies (the stand-in
// goes on): a header whose first words are not 8 and 0, whose host id is
// not the panel's unit id + 2, or whose length is negative or above the
// largest packet (1,500 bytes); a payload that is not one DCP packet
// (protocol 5, a count that gives the payload's size); a serial data out
// frame without its 00 byte, with no data, or with more than 250 data
// bytes (the panel's frames are at most 256 bytes); a frame that the
// port's device takes as malformed (vtr_sim.h, vdcp_sim.h, ddr_sim.h,
// server_sim.h, dveous_sim.h, esbus_sim.h), noted as "port p: " and the device's line.
// A bad length leaves the stream without frame boundaries: the rest is
// dropped.
//
// Fault switches (tests): frames split into pieces (one piece per Pump),
// frames batched into one write, a frame with any length field, a raw
// byte string, an identification with any number, silence (nothing
// answered or pushed, reads go on), and a stop of reading (with a small
// receive buffer the panel's sends then fill up).  Per serial port: mute
// (what the panel sends is recorded, nothing reaches the device and
// nothing comes back), send errors (4p C0 for every frame or the next n),
// late answers (each answer held until the port's next frame arrives).
// The unit request 00 70 can be left unanswered, and the link dropped.
//
// Single-threaded: the owner calls Pump() (or Wait(), which pumps) while
// it waits for something.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ddr_sim.h"
#include "dveous_sim.h"
#include "esbus_sim.h"
#include "server_sim.h"
#include "vdcp_sim.h"
#include "vtr_sim.h"

namespace dcusim {

using Bytes = std::vector<uint8_t>;

constexpr int kBasePort = 9700;
constexpr uint32_t kCategory = 8;
constexpr int kMaxPacket = 1500;  // the largest packet a panel sends
constexpr uint8_t kProtocol = 5;

// ---- wire ---------------------------------------------------------------------
// {8, 0, host, n} little-endian, then the payload.
Bytes BuildFrame(uint32_t host, const Bytes& payload);
// The same header with any length field (fault frames).
Bytes BuildFrameWithLength(uint32_t host, int32_t length, const Bytes& payload);
// {05, count, device, command, data}.
Bytes Dcp(uint8_t device, uint8_t command, const Bytes& data = {});
uint32_t GetLE32(const uint8_t* p);
// printf into a string (at most 255 characters), for anomaly lines.
std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

struct Frame {
  uint32_t category = 0, sub = 0, host = 0;
  int32_t length = 0;
  Bytes payload;
};
// Cuts whole frames out of a byte stream.  A length outside 0..max makes
// the stream unusable: Bad() turns true and nothing more is cut.
class FrameCutter {
 public:
  explicit FrameCutter(int32_t max_length = kMaxPacket) : max_(max_length) {}
  void Append(const uint8_t* data, size_t n);
  bool Next(Frame* out);
  bool Bad() const { return bad_; }
  int32_t BadLength() const { return bad_length_; }
  size_t Pending() const { return buf_.size() - pos_; }

 private:
  Bytes buf_;
  size_t pos_ = 0;  // the start of the first frame not cut yet
  int32_t max_;
  bool bad_ = false;
  int32_t bad_length_ = 0;
};

// One DCP packet as the link reads it; false when the bytes are not one
// whole packet (protocol 5, count = size - 3, device and command present).
struct Packet {
  uint8_t device = 0, command = 0;
  Bytes data;  // from byte 5 on
};
bool ParsePacket(const uint8_t* p, size_t n, Packet* out);

// Serial data out: 05, count, 40 + port, 80, 00, data.  False when the
// bytes are not one such packet for a port 0-39; `why` then says what is
// wrong when it is a serial out packet at all (empty otherwise).
constexpr int kPorts = 40;
constexpr size_t kMaxSerialData = 250;
struct SerialFrame {
  int port = 0;
  Bytes data;
};
bool ParseSerialOut(const uint8_t* p, size_t n, SerialFrame* out, std::string* why = nullptr);

// ---- the DCU ----------------------------------------------------------------------
enum class Ident : uint8_t {
  F7,      // 00 F7 n after the hello
  C0,      // 00 C0 00 after the hello, the number in the header's host id
  Manual,  // nothing: the test calls Identify()
};

// The answers' contents (see the head of this file), settable by tests.
struct DcuState {
  uint8_t option[17] = {};   // both power supplies present
  uint8_t ref_status = 0x43; // a reference, good, locked
  uint8_t error = 0, hours_over = 0;
  uint8_t fuse = 0;
  uint32_t hours[5] = {};    // by selector 0-4
  uint8_t fan_judge = 0, fan_speed = 0x50;
  uint8_t temp_judge = 0;
  uint16_t temp_value = 0x0028;
  uint8_t gpi[9] = {};
  uint8_t ke39_mode[2] = {0, 0};
  uint8_t port_protocol[40] = {};
  uint8_t port_access[40] = {};
};

struct DcuConfig {
  int unit = 1;         // the panel's unit id
  int number = 1;       // this DCU's number (1-4; any value for fault tests)
  int port_offset = -1; // -1: KESMUND_PORT_OFFSET of the environment
  int port = 0;         // non-zero: connect here instead of 9700 + unit + offset
  int host_id = -1;     // -1: number + 2
  Ident ident = Ident::F7;
  int rcvbuf = 0;       // receive buffer of the socket (0: system default)
};

class Dcu {
 public:
  struct Received {
    uint64_t seq;      // order of arrival (all frames)
    Frame frame;
    bool packet_ok;    // the payload is one DCP packet
    Packet packet;
  };

  explicit Dcu(const DcuConfig& config);
  ~Dcu();
  Dcu(const Dcu&) = delete;
  Dcu& operator=(const Dcu&) = delete;

  // Connects (blocking, to loopback); false and a line on stderr on failure.
  bool Connect();
  void Close();
  bool Connected() const { return fd_ >= 0 && !peer_closed_; }
  bool PeerClosed() const { return peer_closed_; }
  int Port() const;

  // Reads what arrived, answers, and writes what is queued (one piece of
  // a split frame per call).
  void Pump();
  // Pumps until `done` or `timeout_ms` passed (waiting on the socket in
  // between); true when done.
  bool Wait(const std::function<bool()>& done, int timeout_ms = 10000);

  // Sending.
  void Send(const Bytes& packet);               // one frame with this packet
  void SendFrame(const Bytes& frame_bytes);     // bytes as they are (one piece each split)
  void SendRaw(const Bytes& bytes);             // unsplit, unbatched
  void Identify(int number);                    // 00 F7 number
  void SendSerialIn(uint8_t device, const Bytes& frame);  // device C8 00 frame
  void SetGpiInputs(const uint8_t inputs[9]);   // pushed when changed and identified

  // Serial ports 0-39.  A device stays attached until detached or the
  // stand-in is destroyed; a reconnect keeps it.
  // Attaching one device replaces the port's other one.
  Vtr& AttachVtr(int port, int fps = 30);
  Vdcp& AttachVdcp(int port, int fps = 30);
  Ddr& AttachDdr(int port, int fps = 30);
  Odetics& AttachOdetics(int port, int fps = 30);
  Amp& AttachAmp(int port, int fps = 30);
  Dveous& AttachDveous(int port, int fps = 30);
  Esbus& AttachEsbus(int port, int fps = 30);
  void DetachDevice(int port);
  // A port whose devices only listen (a P-BUS line): what the panel sends
  // is taken and recorded, and nothing comes back (no send error either).
  void SetPortListener(int port, bool listener);
  Vtr* VtrAt(int port);
  Vdcp* VdcpAt(int port);
  Ddr* DdrAt(int port);
  Odetics* OdeticsAt(int port);
  Amp* AmpAt(int port);
  Dveous* DveousAt(int port);
  Esbus* EsbusAt(int port);
  void AdvanceFields(int fields);  // every attached device
  // Data the panel sent to a port (recorded also while muted or silent),
  // and the answers that went back (C8 data; C0 send errors apart).
  std::vector<Bytes> PortOut(int port) const;
  std::vector<Bytes> PortAnswers(int port) const;
  size_t PortSendErrors(int port) const;

  // Fault switches.
  void SetPortMuted(int port, bool muted);
  void SetSendError(int port, int count);  // -1 every frame, n the next n, 0 off
  void SetLateAnswers(int port, bool late);  // off: a held answer goes out now
  void SetUnitAnswer(bool answer) { unit_answer_ = answer; }  // 00 70 answered
  void DropLink();                           // closes the connection now
  void SetSplit(size_t piece);  // 0: whole frames
  void BeginBatch();
  void EndBatch();              // the batched frames in one write
  void SetSilent(bool silent) { silent_ = silent; }
  void SetStopReading(bool stop) { stop_reading_ = stop; }

  DcuState& State() { return state_; }
  bool Silent() const { return silent_; }

  // A model behind the DCU (the router bus, rlnk_sim.h): packets of
  // `device` go to `take` as they arrive (also while silent) instead of
  // the answers above; `tick` runs at the end of every pump and gives the
  // milliseconds until it wants the next one (Wait sleeps no longer).
  using DeviceHook = std::function<void(const Packet&, uint64_t seq)>;
  void SetDeviceHook(uint8_t device, DeviceHook take);
  void SetPumpHook(std::function<int()> tick);

  // Observations.
  bool HelloSeen() const { return hellos_ > 0; }
  int Hellos() const { return hellos_; }
  bool Identified() const { return identified_; }
  const std::vector<Received>& Frames() const { return frames_; }
  std::vector<Packet> PacketsOf(uint8_t device, uint8_t command) const;
  // Parallel output packets (41 bytes each) in arrival order.
  std::vector<Bytes> PioOutputs() const;
  // Serial editor frames the panel sent to a board port (30 or 31).
  std::vector<Bytes> SerialOut(uint8_t device) const;
  const std::vector<std::string>& Anomalies() const { return anomalies_; }
  size_t Writes() const { return writes_; }  // send calls made
  size_t BytesSent() const { return bytes_sent_; }

 private:
  void handle(const Frame& f);
  void answer(const Packet& p);
  void queue(const Bytes& bytes, bool split);
  void flush();
  void note(std::string what);
  void serial_out(const SerialFrame& so);
  void port_answer(int port, const Bytes& answer, uint8_t flag = 0);

  struct SerialPort {
    std::unique_ptr<Vtr> vtr;
    std::unique_ptr<Vdcp> vdcp;
    std::unique_ptr<Ddr> ddr;
    std::unique_ptr<Odetics> odetics;
    std::unique_ptr<Amp> amp;
    std::unique_ptr<Dveous> dveous;
    std::unique_ptr<Esbus> esbus;
    bool muted = false, late = false, listener = false;
    int send_errors = 0;
    Bytes held;  // a late answer
    uint8_t held_flag = 0;
    std::vector<Bytes> out, answers;
    size_t c0 = 0;
  };

  DcuConfig cfg_;
  DcuState state_;
  int fd_ = -1;
  bool peer_closed_ = false;
  FrameCutter cutter_;
  bool stream_bad_ = false;
  std::deque<Bytes> out_;  // pieces to write, in order
  Bytes pending_;          // the part of a piece not yet written
  Bytes batch_;
  bool batching_ = false;
  size_t split_ = 0;
  bool silent_ = false, stop_reading_ = false;
  int hellos_ = 0;
  bool identified_ = false;
  uint64_t seq_ = 0;
  std::vector<Received> frames_;
  std::vector<std::string> anomalies_;
  size_t writes_ = 0, bytes_sent_ = 0;
  bool unit_answer_ = true;
  SerialPort ports_[kPorts];
  uint8_t hook_device_ = 0;
  DeviceHook take_;
  std::function<int()> tick_;
  int tick_wait_ = 20;
};

// KESMUND_PORT_OFFSET of the environment (0 when unset).
int EnvPortOffset();
// "port 9701: hello seen, identified as DCU 1, 12 frames, 0 anomalies".
std::string Describe(const Dcu& d);

}  // namespace dcusim
