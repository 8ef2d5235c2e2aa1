// Stand-in for a panel module controller: a TCP client of the panel's
// module link that reports a set of boards, sends input events, data
// requests and self-diagnosis reports, and decodes and records every
// frame the panel sends (device records, field ticks, user colours).
//
// The framing here is the controller's own: it shares no code with the
// panel side.
//
// Sequence check.  The panel numbers the frames of each line on its own:
// the count of a line starts at 0 whenever a connection is bound to the
// line (by its first frame that names the line) and goes up by one for
// every frame sent on it, 0xFFFF followed by 0.  A connection receives
// nothing before it is bound, so the first frame received on a connection
// carries 0 and every next one the sequence of the one before plus one.
// Each frame that disagrees is kept as an Anomaly (Anomalies(),
// AnomalyCount(), DescribeAnomaly()); the count goes on from the frame's
// own sequence, so one gap is one anomaly.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace pnlsim {

// A decoded device frame (command 0x8001).
struct DeviceRec {
  uint16_t seq = 0;
  int ticks_before = 0;  // field ticks received on the connection before it
  int64_t at_us = 0;     // steady clock, microseconds, when it was decoded
  uint8_t line = 0, unit = 0, kind = 0, number = 0;
  std::vector<uint8_t> data;  // the bytes after the address
  // LED button / LED: lamp, brightness, colour.  LCD button: lamp,
  // colour 1, colour 2 (in lamp, bright, color / color2).
  int lamp = -1, bright = -1, color = -1, color2 = -1;
  // Character display.
  bool value_mode = false;
  int marks[3] = {0, 0, 0};
  int value = 0;      // 16 bits in value mode, else the low byte
  int mode_code = -1;  // 0, 1 or 9
  struct Line {
    int a = 0, b = 0;
    std::string text;
  };
  std::vector<Line> lines;
  // Fader display in wire order.
  int g = 0, a = 0, c = 0, e = 0, bb = 0, d = 0, f = 0;
  // Key-priority display: {key-1, value*2+flag, ref1-1, ref2-1}.
  std::vector<std::vector<int>> entries;
  // Single-value kinds (buzzer, touch beep, LCD contrast, OLED brightness).
  int single = -1;
};

// Decodes the payload of a device frame (address and data) into `r`.
// false, with the reason in `error`, when it is malformed or its kind is
// not one a panel sends.
bool ParseDevice(const uint8_t* payload, size_t plen, DeviceRec* r, std::string* error);

struct UserColorRec {
  uint16_t seq = 0;
  int number = 0, r = 0, g = 0, b = 0;
};

// Everything received, in order, with the checks made on it.
struct Received {
  std::vector<DeviceRec> devices;
  std::vector<UserColorRec> colors;
  int ticks = 0;
  std::vector<int64_t> tick_at_us;  // steady clock, microseconds, per tick as decoded
  int other_frames = 0;    // any other command
  int frame_errors = 0;    // bad STX/ETX/class/length/content
  std::vector<std::string> errors;
  // Device frames received since each field tick: counts[i] = records
  // between tick i and tick i + 1.
  std::vector<int> per_tick;
};

// A frame whose sequence number is not the one the line's count gives.
struct Anomaly {
  int line = 0;          // the controller's line
  int connection = 0;    // 1 for the controller's first connection, 2 for the next ...
  size_t frame = 0;      // frames received on the connection before this one
  int ticks_before = 0;  // field ticks received on the connection before it
  uint16_t command = 0;  // the frame's command (0 when it has none)
  uint16_t seq = 0, expected = 0;
};
// One line for an anomaly: where, the sequence received and the one expected.
std::string DescribeAnomaly(const Anomaly& a);

class Controller {
 public:
  explicit Controller(int line);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  bool Connect(const std::string& host, int port);
  // Receive buffer of the next connection (bytes; 0 = the system's).
  void SetRecvBuffer(int bytes) { rcvbuf_ = bytes; }
  void Close();
  bool Connected() const { return fd_ >= 0; }
  int line() const { return line_; }

  // ---- frames out (sequence numbers run 0, 1, 2 ... per connection) --------
  bool SendConfig(const std::vector<uint8_t>& codes);  // 0x8003 {line, 8 codes}
  // A switch record: state byte (not 0 = pressed) and sequence id 1..96
  // as one byte.
  bool SendSwitch(int unit, int kind, int number, int state, int seqid);
  // Analogue records carry one leading byte before their values.
  bool SendVolume(int unit, int number, int16_t delta);
  bool SendFader(int unit, uint16_t v1, uint16_t v2);
  bool SendMotion(int unit, int kind, int16_t x, int16_t y, int16_t z);  // kind 3 or 4
  bool SendDataRequest(const std::vector<uint8_t>& payload);  // 0 to 4 bytes

  // ---- analogue controls (input records, kinds 1 to 4) ----------------------
  // Each call sends one input record {line, unit, kind, number, 0, values}
  // with the values big-endian.  The panel's scan takes one snapshot per
  // field: fader positions persist (the last one of a field counts, and
  // only a change or the first record of a unit is reported), knob and
  // trackball deltas add up within a field (a knob reports half the sum,
  // truncated: +1 alone reports nothing).  Which analogue message a unit
  // gives is the panel's choice by board type: a ky108 unit reports its
  // trackball, a ky116 unit its joystick, any other unit its fader.
  //
  // Lever or fader of a unit: half A (value 1) and half B (value 2), each
  // 0 (one end) to 65,535 (the other end).  A lever that is not split
  // moves both halves together: MoveLever.
  bool MoveFader(int unit, uint16_t half_a, uint16_t half_b) { return SendFader(unit, half_a, half_b); }
  bool MoveLever(int unit, uint16_t position) { return SendFader(unit, position, position); }
  // Knob (volume) 1 to 5 of a unit, turned by a signed delta.
  bool TurnKnob(int unit, int number, int16_t delta) { return SendVolume(unit, number, delta); }
  // Trackball (kind 4) or joystick (kind 3) of a unit, moved by x, y, z.
  bool MoveTrackball(int unit, int16_t x, int16_t y, int16_t z) { return SendMotion(unit, 4, x, y, z); }
  bool MoveJoystick(int unit, int16_t x, int16_t y, int16_t z) { return SendMotion(unit, 3, x, y, z); }
  // Positions of a lever travel from `from` to `to` in `steps` equal steps
  // (both ends included; steps < 1 counts as 1): the sequence to send one
  // per field so that the scan sees every position.
  static std::vector<uint16_t> LeverTravel(uint16_t from, uint16_t to, int steps);
  // Moves the lever along LeverTravel, each position `fields_apart` field
  // ticks after the one before (at least 1).  Pumps the connection itself
  // (only for an owner that does not pump it on another thread); false
  // when a send fails or a tick does not come within `timeout_ms`.
  bool SlideLever(int unit, uint16_t from, uint16_t to, int steps, int fields_apart = 2, int timeout_ms = 10000);
  bool SendSelfdiag(const std::vector<uint8_t>& report);      // {line, report}
  // Any command with a raw payload and class.
  bool SendCommand(uint16_t command, const std::vector<uint8_t>& payload, uint16_t cls = 0x3000);
  // Builds a frame without sending it.
  std::vector<uint8_t> Build(uint16_t command, const std::vector<uint8_t>& payload, uint16_t cls = 0x3000);
  bool SendBytes(const std::vector<uint8_t>& bytes);
  void SetSendSeq(uint16_t seq) { send_seq_ = seq; }

  // ---- faults ------------------------------------------------------------------
  bool SendBadEtx();       // a frame ending 0x03 0xFD
  bool SendBadStx();       // a frame starting 0x02 0xFE
  bool SendOverlong();     // a header announcing more than the panel's ring holds

  // ---- frames in ------------------------------------------------------------------
  // Reads what arrived within `timeout_ms` and decodes it; reads until the
  // socket has nothing more.  false when the panel closed the connection.
  bool Pump(int timeout_ms);
  // Pumps until `pred` holds or the time is up.
  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms) {
    for (int t = 0; t < timeout_ms; t += 10) {
      if (pred(rx_)) return true;
      if (!Pump(10) && !pred(rx_)) return false;
    }
    return pred(rx_);
  }
  const Received& rx() const { return rx_; }
  void ClearReceived();
  // The last device frame for (unit, kind, number), or null.
  const DeviceRec* Last(int unit, int kind, int number) const;
  // The panel closed the connection.
  bool ClosedByPeer() const { return closed_by_peer_; }
  // Every sequence disagreement on every connection of this controller, in
  // the order found (ClearReceived keeps them).
  const std::vector<Anomaly>& Anomalies() const { return anomalies_; }
  size_t AnomalyCount() const { return anomalies_.size(); }

 private:
  void Decode(const uint8_t* f, size_t size);

  int line_;
  int fd_ = -1;
  int rcvbuf_ = 0;
  uint16_t send_seq_ = 0;
  uint16_t expect_seq_ = 0;
  int connection_ = 0;        // connections made so far
  size_t frames_in_ = 0;      // frames received on the current connection
  std::vector<Anomaly> anomalies_;
  bool closed_by_peer_ = false;
  std::vector<uint8_t> inbuf_;
  Received rx_;
  std::map<std::tuple<int, int, int>, size_t> last_;
};

// Hardware codes of the boards, for readability in tests.
enum : uint8_t {
  KY101 = 19, KY102 = 21, KY103 = 23, KY104 = 25, KY105 = 27, KY106 = 29, KY107 = 31, KY108 = 33,
  KY109 = 35, KY110 = 37, KY111 = 39, KY112 = 41, KY113 = 43, KY114 = 45, KY115 = 47, KY116 = 49, KY117 = 51,
  NO_UNIT = 255,
};

}  // namespace pnlsim
