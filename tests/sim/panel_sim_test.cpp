// The module controller stand-in against the frame, input record and
// device record tables of the module link: the bytes it sends and the
// frames it accepts or counts as errors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "panel_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A panel end on a loopback port: accepts the stand-in and exchanges raw bytes.
class PanelEnd {
 public:
  PanelEnd() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~PanelEnd() {
    if (conn_ >= 0) close(conn_);
    if (listen_ >= 0) close(listen_);
  }
  bool Accept(pnlsim::Controller& c) {
    if (port_ <= 0 || !c.Connect("127.0.0.1", port_)) return false;
    conn_ = accept(listen_, nullptr, nullptr);
    return conn_ >= 0;
  }
  // Exactly n bytes, or what came within 2 s.
  Bytes Read(size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{conn_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      uint8_t buf[256];
      const ssize_t k = recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (k <= 0) break;
      out.insert(out.end(), buf, buf + k);
    }
    return out;
  }
  void Write(const Bytes& b) { ASSERT_EQ(ssize_t(b.size()), send(conn_, b.data(), b.size(), MSG_NOSIGNAL)); }
  int port() const { return port_; }
  // The next connection, whoever makes it (a stand-in process).
  bool AcceptAny() {
    if (conn_ >= 0) close(conn_);
    pollfd p{listen_, POLLIN, 0};
    conn_ = poll(&p, 1, 10000) == 1 ? accept(listen_, nullptr, nullptr) : -1;
    return conn_ >= 0;
  }
  void Drop() {
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
  }

 private:
  int listen_ = -1, conn_ = -1, port_ = 0;
};

// A frame the panel sends: class 0x3001, big-endian fields.
Bytes PanelFrame(uint16_t seq, uint16_t command, const Bytes& payload) {
  const size_t len = payload.size() + 4;
  Bytes f = {0x02, 0xFD, uint8_t(seq >> 8), uint8_t(seq), uint8_t(len >> 8), uint8_t(len), 0x30, 0x01,
             uint8_t(command >> 8), uint8_t(command)};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0x03);
  f.push_back(0xFC);
  return f;
}

TEST(PanelSim, FramesSentFollowTheTables) {
  PanelEnd panel;
  pnlsim::Controller c(3);
  ASSERT_TRUE(panel.Accept(c));
  struct Case {
    const char* what;
    bool (*send)(pnlsim::Controller&);
    Bytes frame;
  };
  const Case cases[] = {
      // Switch: state byte, sequence id as one byte (2 parameters).
      {"switch", [](pnlsim::Controller& k) { return k.SendSwitch(2, 5, 7, 1, 96); },
       {0x02, 0xFD, 0x00, 0x00, 0x00, 0x0A, 0x30, 0x00, 0x80, 0x00, 3, 2, 5, 7, 1, 96, 0x03, 0xFC}},
      {"switch release", [](pnlsim::Controller& k) { return k.SendSwitch(0, 0, 1, 0, 1); },
       {0x02, 0xFD, 0x00, 0x01, 0x00, 0x0A, 0x30, 0x00, 0x80, 0x00, 3, 0, 0, 1, 0, 1, 0x03, 0xFC}},
      // Analogue records: one leading byte, then the big-endian values.
      {"volume", [](pnlsim::Controller& k) { return k.SendVolume(1, 5, -3); },
       {0x02, 0xFD, 0x00, 0x02, 0x00, 0x0B, 0x30, 0x00, 0x80, 0x00, 3, 1, 1, 5, 0, 0xFF, 0xFD, 0x03, 0xFC}},
      {"fader", [](pnlsim::Controller& k) { return k.SendFader(1, 0x1234, 0xABCD); },
       {0x02, 0xFD, 0x00, 0x03, 0x00, 0x0D, 0x30, 0x00, 0x80, 0x00, 3, 1, 2, 1, 0, 0x12, 0x34, 0xAB, 0xCD, 0x03,
        0xFC}},
      {"trackball", [](pnlsim::Controller& k) { return k.SendMotion(0, 4, 1, -1, 256); },
       {0x02, 0xFD, 0x00, 0x04, 0x00, 0x0F, 0x30, 0x00, 0x80, 0x00, 3, 0, 4, 1, 0, 0x00, 0x01, 0xFF, 0xFF, 0x01,
        0x00, 0x03, 0xFC}},
      // Configuration write: line and 8 codes, 0xFF for no unit.
      {"config", [](pnlsim::Controller& k) { return k.SendConfig({21, 23}); },
       {0x02, 0xFD, 0x00, 0x05, 0x00, 0x0D, 0x30, 0x00, 0x80, 0x03, 3, 21, 23, 255, 255, 255, 255, 255, 255, 0x03,
        0xFC}},
      {"data request", [](pnlsim::Controller& k) { return k.SendDataRequest({3, 0, 5, 9}); },
       {0x02, 0xFD, 0x00, 0x06, 0x00, 0x08, 0x30, 0x00, 0x00, 0x01, 3, 0, 5, 9, 0x03, 0xFC}},
      {"whole-panel request", [](pnlsim::Controller& k) { return k.SendDataRequest({}); },
       {0x02, 0xFD, 0x00, 0x07, 0x00, 0x04, 0x30, 0x00, 0x00, 0x01, 0x03, 0xFC}},
      {"self-diagnosis", [](pnlsim::Controller& k) { return k.SendSelfdiag({1, 1, 1, 0x41, 10, 1, 2, 3}); },
       {0x02, 0xFD, 0x00, 0x08, 0x00, 0x0D, 0x30, 0x00, 0x80, 0x31, 3, 1, 1, 1, 0x41, 10, 1, 2, 3, 0x03, 0xFC}},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(k.send(c)) << k.what;
    EXPECT_EQ(k.frame, panel.Read(k.frame.size())) << k.what;
  }
}

// The analogue controls against the input record table: line, unit, kind
// (1 volume, 2 fader, 3 joystick, 4 trackball), number, then the values
// big-endian after the record's leading byte.
TEST(PanelSim, AnalogueControlsSendTheirInputRecords) {
  PanelEnd panel;
  pnlsim::Controller c(5);
  ASSERT_TRUE(panel.Accept(c));
  struct Case {
    const char* what;
    bool (*send)(pnlsim::Controller&);
    Bytes payload;  // the input record
  };
  const Case cases[] = {
      {"lever at the far end", [](pnlsim::Controller& k) { return k.MoveLever(2, 65535); },
       {5, 2, 2, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"lever at 1,000", [](pnlsim::Controller& k) { return k.MoveLever(0, 1000); }, {5, 0, 2, 1, 0, 0x03, 0xE8, 0x03, 0xE8}},
      {"split halves A 100, B 200", [](pnlsim::Controller& k) { return k.MoveFader(7, 100, 200); },
       {5, 7, 2, 1, 0, 0x00, 0x64, 0x00, 0xC8}},
      {"knob 3 by -3", [](pnlsim::Controller& k) { return k.TurnKnob(1, 3, -3); }, {5, 1, 1, 3, 0, 0xFF, 0xFD}},
      {"trackball", [](pnlsim::Controller& k) { return k.MoveTrackball(4, 3, -9, 100); },
       {5, 4, 4, 1, 0, 0x00, 0x03, 0xFF, 0xF7, 0x00, 0x64}},
      {"joystick", [](pnlsim::Controller& k) { return k.MoveJoystick(6, 100, 0, -32768); },
       {5, 6, 3, 1, 0, 0x00, 0x64, 0x00, 0x00, 0x80, 0x00}},
  };
  uint16_t seq = 0;
  for (const Case& k : cases) {
    ASSERT_TRUE(k.send(c)) << k.what;
    const size_t len = k.payload.size() + 4;
    Bytes frame = {0x02, 0xFD, uint8_t(seq >> 8), uint8_t(seq), uint8_t(len >> 8), uint8_t(len), 0x30, 0x00, 0x80, 0x00};
    frame.insert(frame.end(), k.payload.begin(), k.payload.end());
    frame.push_back(0x03);
    frame.push_back(0xFC);
    EXPECT_EQ(frame, panel.Read(frame.size())) << k.what;
    ++seq;
  }
}

TEST(PanelSim, LeverTravelCoversBothEnds) {
  struct Case {
    uint16_t from, to;
    int steps;
    std::vector<uint16_t> want;
  };
  const Case cases[] = {
      {0, 65535, 4, {0, 16383, 32767, 49151, 65535}},
      {65535, 0, 2, {65535, 32768, 0}},
      {1000, 1000, 1, {1000, 1000}},
      {0, 10, 0, {0, 10}},  // no steps counts as one
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.want, pnlsim::Controller::LeverTravel(k.from, k.to, k.steps)) << k.from << ".." << k.to;
}

// A slide sends its next position only after the field ticks asked for.
TEST(PanelSim, SlideLeverWaitsForFieldTicks) {
  PanelEnd panel;
  pnlsim::Controller c(0);
  ASSERT_TRUE(panel.Accept(c));
  std::thread field([&] {
    // Each position arrives, then two ticks release the next one.
    for (uint16_t seq = 0; seq < 6; seq += 2) {
      const Bytes rec = panel.Read(21);
      if (rec.size() != 21) return;
      panel.Write(PanelFrame(seq, 0x8002, {0, 0, 0, 0}));
      panel.Write(PanelFrame(seq + 1, 0x8002, {0, 0, 0, 0}));
    }
  });
  EXPECT_TRUE(c.SlideLever(1, 0, 65535, 2, 2, 10000));
  field.join();
  EXPECT_EQ(6, c.rx().ticks);
  // Without ticks the slide gives up after its time-out.
  EXPECT_FALSE(c.SlideLever(1, 0, 10, 1, 1, 200));
}

TEST(PanelSim, DeviceRecordsDecodeByTheTable) {
  struct Case {
    const char* what;
    Bytes payload;  // address and data
    bool ok;
  };
  const Case cases[] = {
      {"LED button", {0, 1, 5, 9, 2, 4, 9}, true},
      {"LED button one byte short", {0, 1, 5, 9, 2, 4}, false},
      {"LCD button", {0, 1, 6, 3, 1, 5, 6}, true},
      {"LED", {0, 1, 7, 3, 0, 1, 1}, true},
      // Mode 1, one line "AB" and the empty second line: length field 22.
      {"text display", {0, 0, 19, 2, 0, 1, 2, 3, 0x45, 1, 7, 0xC0, 'A', 'B', 0, 0, 0, 0}, true},
      {"text display missing its second line", {0, 0, 19, 2, 0, 1, 2, 3, 0x45, 1, 7, 0xC0, 'A', 'B', 0}, false},
      {"text display mode 0, one line", {0, 0, 19, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0}, true},
      {"text display unknown mode code", {0, 0, 19, 2, 0, 0, 0, 0, 5, 2, 0, 0, 0}, false},
      {"text without NUL", {0, 0, 19, 2, 0, 0, 0, 0, 5, 0, 1, 2, 'A'}, false},
      {"value display", {0, 0, 19, 4, 1, 1, 0, 0, 0x12, 0x34}, true},
      {"value display one byte long", {0, 0, 19, 4, 1, 1, 0, 0, 0x12, 0x34, 0}, false},
      {"display head neither text nor value", {0, 0, 19, 4, 2, 1, 0, 0, 0x12, 0x34}, false},
      {"fader display", {0, 0, 20, 1, 1, 2, 0x01, 0x02, 3, 4, 0x05, 0x06, 7}, true},
      // One entry: length field 13.
      {"key priority", {0, 0, 21, 1, 1, 0, 7, 255, 0}, true},
      {"key priority count without entry", {0, 0, 21, 1, 1}, false},
      {"key priority reference out of range", {0, 0, 21, 1, 1, 0, 7, 9, 0}, false},
      {"buzzer", {0, 0, 23, 1, 2}, true},
      {"touch beep", {0, 0, 160, 1, 1}, true},
      {"LCD contrast", {0, 0, 144, 255, 3}, true},
      {"small OLED", {0, 0, 148, 1, 3}, true},
      {"large OLED", {0, 0, 149, 2, 3}, true},
      {"kind no panel sends", {0, 0, 146, 1, 3}, false},
      {"address only", {0, 0, 5, 1}, false},
  };
  for (const Case& k : cases) {
    pnlsim::DeviceRec r;
    std::string error;
    EXPECT_EQ(k.ok, pnlsim::ParseDevice(k.payload.data(), k.payload.size(), &r, &error)) << k.what << ": " << error;
  }
  pnlsim::DeviceRec r;
  const Bytes text = {0, 0, 19, 2, 0, 1, 2, 3, 0x45, 1, 7, 0xC0, 'A', 'B', 0, 0, 0, 0};
  ASSERT_TRUE(pnlsim::ParseDevice(text.data(), text.size(), &r, nullptr));
  ASSERT_EQ(2u, r.lines.size());
  EXPECT_EQ("AB", r.lines[0].text);
  EXPECT_EQ(0xC0, r.lines[0].b);
  EXPECT_EQ("", r.lines[1].text);
  EXPECT_EQ(1, r.mode_code);
  EXPECT_EQ(0x45, r.value);
}

TEST(PanelSim, ReceivedFramesAreCutCheckedAndStamped) {
  PanelEnd panel;
  pnlsim::Controller c(2);
  ASSERT_TRUE(panel.Accept(c));
  // Two frames in one write, then one split across two writes.
  Bytes two = PanelFrame(0, 0x8002, {0, 0, 0, 0});
  const Bytes led = PanelFrame(1, 0x8001, {2, 0, 5, 1, 2, 4, 9});
  two.insert(two.end(), led.begin(), led.end());
  panel.Write(two);
  const Bytes tick = PanelFrame(2, 0x8002, {0, 0, 0, 0});
  panel.Write(Bytes(tick.begin(), tick.begin() + 5));
  ASSERT_TRUE(c.WaitFor([](const pnlsim::Received& rx) { return rx.devices.size() == 1; }, 5000));
  panel.Write(Bytes(tick.begin() + 5, tick.end()));
  ASSERT_TRUE(c.WaitFor([](const pnlsim::Received& rx) { return rx.ticks == 2; }, 5000));
  // Every line (255), a user colour, a tick with content, a colour number
  // above 7, a frame for another line and a sequence gap.
  for (const Bytes& f : {PanelFrame(3, 0x8001, {255, 0, 23, 1, 1}), PanelFrame(4, 0x8004, {7, 3, 10, 20, 30}),
                         PanelFrame(5, 0x8002, {0, 0, 1, 0}), PanelFrame(6, 0x8004, {7, 8, 0, 0, 0}),
                         PanelFrame(7, 0x8001, {1, 0, 5, 1, 2, 4, 9}), PanelFrame(9, 0x8002, {0, 0, 0, 0})})
    panel.Write(f);
  ASSERT_TRUE(c.WaitFor([](const pnlsim::Received& rx) { return rx.ticks == 4; }, 5000));
  const pnlsim::Received& rx = c.rx();
  EXPECT_EQ(1, rx.devices[0].ticks_before);
  EXPECT_EQ(2, rx.devices[1].ticks_before);
  EXPECT_EQ(255, rx.devices[1].line);
  ASSERT_EQ(4u, rx.tick_at_us.size());
  EXPECT_LE(rx.tick_at_us[0], rx.devices[0].at_us);
  EXPECT_LE(rx.devices[0].at_us, rx.tick_at_us[1]);
  ASSERT_EQ(1u, rx.colors.size());
  EXPECT_EQ(3, rx.colors[0].number);
  EXPECT_EQ(30, rx.colors[0].b);
  EXPECT_EQ(3, rx.frame_errors) << ::testing::PrintToString(rx.errors);
  ASSERT_EQ(1u, c.AnomalyCount());
  EXPECT_EQ(9, c.Anomalies()[0].seq);
  EXPECT_EQ(8, c.Anomalies()[0].expected);
  // A frame with a bad ETX is counted.
  Bytes bad = PanelFrame(10, 0x8002, {0, 0, 0, 0});
  bad.back() = 0xFD;
  panel.Write(bad);
  ASSERT_TRUE(c.WaitFor([](const pnlsim::Received& r) { return r.frame_errors == 4; }, 5000));
}

}  // namespace

// The panel numbers each line's frames from 0 once a connection is bound
// to the line, one up per frame, 0xFFFF followed by 0.  Every frame out of
// that count is one anomaly, and the count goes on from the frame's own
// number.  Each case is a new connection of the same controller.
TEST(PanelSim, FramesOutOfSequenceAreAnomalies) {
  struct Case {
    const char* what;
    std::vector<uint16_t> seqs;
    std::vector<std::pair<uint16_t, uint16_t>> anomalies;  // (received, expected)
    std::vector<size_t> frames;                            // the frames that disagree
  } cases[] = {
      {"in order from 0", {0, 1, 2, 3}, {}, {}},
      {"the first frame is not 0", {1, 2, 3}, {{1, 0}}, {0}},
      {"a gap", {0, 1, 5, 6}, {{5, 2}}, {2}},
      {"a repeat", {0, 1, 1, 2}, {{1, 2}}, {2}},
      {"0xFFFF is followed by 0", {0, 0xFFFF, 0, 1}, {{0xFFFF, 1}}, {1}},
      {"0xFFFF followed by 1", {0, 0xFFFF, 1}, {{0xFFFF, 1}, {1, 0}}, {1, 2}},
  };
  PanelEnd panel;
  pnlsim::Controller c(3);
  int connection = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t before = c.AnomalyCount();
    ASSERT_TRUE(panel.Accept(c));
    ++connection;
    for (uint16_t seq : k.seqs) panel.Write(PanelFrame(seq, 0x8002, {0, 0, 0, 0}));
    const int ticks = static_cast<int>(k.seqs.size());
    ASSERT_TRUE(c.WaitFor([ticks](const pnlsim::Received& rx) { return rx.ticks == ticks; }, 5000));
    ASSERT_EQ(before + k.anomalies.size(), c.AnomalyCount());
    for (size_t i = 0; i < k.anomalies.size(); ++i) {
      const pnlsim::Anomaly& a = c.Anomalies()[before + i];
      EXPECT_EQ(k.anomalies[i].first, a.seq);
      EXPECT_EQ(k.anomalies[i].second, a.expected);
      EXPECT_EQ(k.frames[i], a.frame);
      EXPECT_EQ(3, a.line);
      EXPECT_EQ(connection, a.connection);
      EXPECT_EQ(0x8002, a.command);
    }
    c.ClearReceived();  // the anomalies stay
    EXPECT_EQ(before + k.anomalies.size(), c.AnomalyCount());
    panel.Drop();
  }
  EXPECT_EQ("line 3 connection 2 frame 0 (command 8002, after 0 ticks): sequence 0001, expected 0000",
            pnlsim::DescribeAnomaly(c.Anomalies()[0]));
}

// The program prints each anomaly as it finds it and counts them per line.
TEST(PanelSim, ProgramPrintsAnomalies) {
  PanelEnd panel;
  // Built by append (GCC 12 at -O2 takes a literal plus a temporary
  // string for a copy past its end).
  const std::string cmd = std::string(KES_PANEL_SIM_BIN).append(" -p ").append(std::to_string(panel.port())).append(" -t 1 0:19");
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, out);
  if (panel.AcceptAny()) {
    // Its configuration write and data request, then ticks 0, 1 and 5.
    EXPECT_EQ(34u, panel.Read(21 + 13).size());
    for (uint16_t seq : {0, 1, 5}) panel.Write(PanelFrame(seq, 0x8002, {0, 0, 0, 0}));
  }
  std::string text;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  EXPECT_EQ(0, pclose(out));
  EXPECT_NE(std::string::npos,
            text.find("anomaly: line 0 connection 1 frame 2 (command 8002, after 2 ticks): sequence 0005, expected 0002\n"
                      "line 0: ticks=3 devices=0 colours=0 anomalies=1 frame_errors=0"))
      << text;
}
