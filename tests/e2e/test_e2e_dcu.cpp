// What an operator's engineer sees of a DCU and its serial devices, through
// the whole panel process and the DCU stand-in: a DCU that connects is
// brought up by the timeline and read by the tally, a VTR behind it is
// sensed and then polled, and a dropped link restarts the DCU's slot until
// it connects again.  The VTR and restart cases run kesmund_e2e, whose
// fixture gives the serial port setup (not part of the process yet) and
// logs the slot restarts.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmdq_post.h"
#include "common/msgq.h"
#include "dcu_sim.h"
#include "duv/port_window.h"
#include "e2e_debugger.h"
#include "e2e_pass_posts.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "testutil.h"

namespace {

using dcusim::Bytes;

constexpr int kPortTrigger = 59;

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char h[8];
  for (uint8_t c : b) {
    snprintf(h, sizeof h, "%02X ", c);
    s += h;
  }
  return s;
}

std::string HexList(const std::vector<Bytes>& list) {
  std::string s;
  for (const Bytes& b : list) s.append("[").append(Hex(b)).append("] ");  // by append: no GCC 12 -O2 false bound
  return s;
}

// The whole packets the panel sent that are exactly `payload`.
size_t PayloadsEqual(const dcusim::Dcu& dcu, const Bytes& payload) {
  size_t n = 0;
  for (const auto& r : dcu.Frames()) n += r.frame.payload == payload;
  return n;
}

// The application version ask of the board before the serial board
// (device 7; the serial board's, device 8, follows a field later, just
// after its ports were marked to be applied again), and a serial port's
// access control ask.
constexpr uint8_t kBoardBeforeSerial = 0x07, kVersionAsk = 0x72, kAccessAsk = 0x71;
// The 9-pin device type request, the first of a sensing.
const Bytes kTypeAsk = {0x00, 0x11};

// What the panel sent to `port` from the first `first` at or after `mark`
// on: the port's sensing after a trigger posted at `mark` (polls of the
// sensing before it may still arrive after the mark).
std::vector<Bytes> OutSince(const dcusim::Dcu& dcu, int port, size_t mark, const Bytes& first) {
  const std::vector<Bytes> all = dcu.PortOut(port);
  for (size_t i = mark; i < all.size(); ++i)
    if (all[i] == first) return std::vector<Bytes>(all.begin() + static_cast<long>(i), all.end());
  return {};
}

// A panel (unit 1) on a private port window and queue key base, with DCU 1
// of the stand-in, which connects once the panel listens.
class DcuPanel {
 public:
  // `debugger`: the network debugger listens too (9991 + the offset).
  explicit DcuPanel(const std::vector<std::string>& env, bool fixture_binary, bool debugger = false)
      : offset_(testutil::ClaimProcessPortWindow()), key_base_(testutil::UniqueKeyBase()) {
    setenv("KESMUND_BIN", fixture_binary ? KESMUND_E2E_BIN : KESMUND_PANEL_BIN, 1);
    std::vector<std::string> all = {"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                    "KESMUND_KEY_BASE=" + std::to_string(key_base_)};
    all.insert(all.end(), env.begin(), env.end());
    std::vector<std::string> args = {"-d", "fakevd"};
    if (debugger) args.insert(args.end(), {"-d", "vindle"});
    panel_ = std::make_unique<testutil::KesmundProcess>(root_.path(), args, all);
    log_ = std::make_unique<testutil::LogFollower>(panel_->LogPath());
    dcusim::DcuConfig cfg;
    cfg.unit = 1;
    cfg.number = 1;
    cfg.port_offset = offset_;
    dcu_ = std::make_unique<dcusim::Dcu>(cfg);
  }

  bool Ok() const { return offset_ >= 0; }
  testutil::KesmundProcess& Panel() { return *panel_; }
  dcusim::Dcu& Dcu() { return *dcu_; }
  std::string Log() const { return panel_->Log(); }
  // The log as it stands, reading only what it gained since the last call (for waits).
  const std::string& LogNow() { return log_->Update(); }

  // The listener is open, the stand-in connected and bound as DCU 1.
  ::testing::AssertionResult ConnectBound() {
    if (!panel_->WaitLog(1, "[dcu ] listen ok", 60000))
      return ::testing::AssertionFailure() << "no listener\n" << panel_->Stdout() << Log();
    if (!dcu_->Connect()) return ::testing::AssertionFailure() << "no connection\n" << Log();
    if (!dcu_->Wait([&] { return dcu_->HelloSeen() && dcu_->Identified(); }, 20000))
      return ::testing::AssertionFailure() << dcusim::Describe(*dcu_) << "\n" << Log();
    return ::testing::AssertionSuccess();
  }

  // Pumps the stand-in until the panel's log holds `needle` `times` times.
  bool WaitLogCount(const std::string& needle, size_t times, int ms = 60000) {
    return dcu_->Wait([&] { return Count(LogNow(), needle) >= times; }, ms);
  }

  // Timeline command 59 (port trigger) for serial port `phys`, posted to
  // the panel's timeline queue as the panel's own senders post it.
  int Offset() const { return offset_; }
  bool PostPortTrigger(uint8_t phys) { return PostTimeline(kPortTrigger, {phys}); }

  // The port trigger for `port` of DCU 1, once no apply of the port's
  // setup is pending; `mark` gets the stand-in's count of the port's data
  // at the post.  At the DCU's start-up the serial board's ports are
  // applied again (marked just before the board's version ask, which
  // follows board 7's by a field; then one port a tally pass),
  // and each apply senses the port anew, at the apply and again when the
  // DCU's answers confirm it.  The fixture logs each access answer of the
  // port once the panel took it in (after any trigger it brought): with
  // the board's apply answered and every answer taken in, this trigger is
  // the port's last.
  ::testing::AssertionResult TriggerSettledPort(int port, size_t* mark) {
    const std::string line = "E2E: port " + std::to_string(port) + " access answer";
    auto settled = [&] {
      bool board_asked = false, applied_after = false;
      size_t asks = 0;
      for (const auto& r : dcu_->Frames()) {
        if (!r.packet_ok) continue;
        if (r.packet.device == kBoardBeforeSerial && r.packet.command == kVersionAsk) board_asked = true;
        if (r.packet.device == 0x40 + port && r.packet.command == kAccessAsk && r.packet.data.empty()) {
          ++asks;
          applied_after = applied_after || board_asked;
        }
      }
      return applied_after && Count(LogNow(), line) >= asks;
    };
    if (!dcu_->Wait(settled, 60000))
      return ::testing::AssertionFailure() << "port " << port << " setup not settled\n" << dcusim::Describe(*dcu_)
                                           << Log();
    *mark = dcu_->PortOut(port).size();
    if (!PostPortTrigger(static_cast<uint8_t>(port))) return ::testing::AssertionFailure() << "post failed";
    return ::testing::AssertionSuccess();
  }
  bool PostTimeline(int cmd, const Bytes& payload) {
    return testutil::PostTimelineCommand(key_base_, 1, cmd, payload);
  }

 private:
  int offset_;
  int key_base_;
  testutil::TempDir root_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<testutil::LogFollower> log_;
  std::unique_ptr<dcusim::Dcu> dcu_;
};

const Bytes kUnitRequest = {0x05, 0x00, 0x02, 0x00, 0x70};
const Bytes kGpiRead = {0x05, 0x00, 0x02, 0x20, 0x48};
const std::string kReady = "*** tTimeLine : DCU 1 Ready ***";

// A DCU that connects to the running panel: the timeline asks it for its
// unit information, the F0 answer lets the start-up go on to ready, and
// the tally's first read of the GPI inputs reaches it.
TEST(E2eDcu, ConnectingDcuIsBroughtUpAndReadByTheTally) {
  DcuPanel p({}, false);
  ASSERT_TRUE(p.Ok());
  ASSERT_TRUE(p.ConnectBound());
  dcusim::Dcu& dcu = p.Dcu();

  ASSERT_TRUE(dcu.Wait([&] { return PayloadsEqual(dcu, kUnitRequest) >= 1; }, 60000))
      << dcusim::Describe(dcu) << p.Log();
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  ASSERT_TRUE(dcu.Wait([&] { return PayloadsEqual(dcu, kGpiRead) >= 1; }, 60000)) << dcusim::Describe(dcu) << p.Log();

  // One unit request for one connection; the link stayed up.
  EXPECT_EQ(1u, PayloadsEqual(dcu, kUnitRequest));
  EXPECT_EQ(1u, Count(p.Log(), kReady));
  EXPECT_TRUE(dcu.Connected()) << p.Log();
  EXPECT_EQ(std::string::npos, p.Log().find("DCU 1 Step Error")) << p.Log();
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// `out` with each repeat of a start-up request right after itself taken
// out: the sensing sends a request again when its answer is late.
std::vector<Bytes> WithoutStartRepeats(const std::vector<Bytes>& out, const std::vector<Bytes>& start) {
  std::vector<Bytes> kept;
  for (const Bytes& b : out)
    if (kept.empty() || b != kept.back() || std::find(start.begin(), start.end(), b) == start.end()) kept.push_back(b);
  return kept;
}

// Whether `seq` holds the whole start-up `start` in a row (a start-up cut
// short by a starved stand-in is followed by a whole one).
bool HasWholeStart(const std::vector<Bytes>& seq, const std::vector<Bytes>& start) {
  return std::search(seq.begin(), seq.end(), start.begin(), start.end()) != seq.end();
}

// A 9-pin VTR on port 0 answers within a few fields; a loaded machine can
// starve the stand-in past that, and the panel then starts the port again
// from its device type request, dropping what the device was doing.  Such
// a restart is seen as a new device type request: the commands are posted
// again (after `again`) once the VTR is polled again.  True when `expect`
// went out once more than before.
bool PostUntilSent(DcuPanel& p, dcusim::Dcu& dcu, const std::vector<std::pair<int, Bytes>>& posts, const Bytes& expect,
                   const std::vector<std::pair<int, Bytes>>& again = {}) {
  const Bytes kType = {0x00, 0x11}, kStatus = {0x61, 0x20, 0x09};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : dcu.PortOut(0)) n += b == cmd;
    return n;
  };
  const size_t had = count(expect);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const size_t started = count(kType);
    if (attempt > 0)
      for (const auto& [cmd, body] : again)
        if (!p.PostTimeline(cmd, body)) return false;
    for (const auto& [cmd, body] : posts)
      if (!p.PostTimeline(cmd, body)) return false;
    if (!dcu.Wait([&] { return count(expect) > had || count(kType) != started; }, 30000)) return false;
    if (count(expect) > had) return true;
    const size_t polled = count(kStatus);
    if (!dcu.Wait([&] { return count(kStatus) >= polled + 2; }, 60000)) return false;
    if (count(expect) > had) return true;
  }
  return false;
}

// A VTR on port 0 of DCU 1, triggered for sensing once the DCU is ready
// and the port's setup applied (each apply senses it too): device type,
// timer mode (the timer is its time source), anti-clog timer, then,
// ready, status and timer senses field by field.
TEST(E2eDcu, VtrOnPortZeroIsSensedAndPolled) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcu.AttachVtr(0);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();

  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kType = {0x00, 0x11}, kStatus = {0x61, 0x20, 0x09}, kTimer = {0x61, 0x0C, 0x04};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kType)) n += b == cmd;
    return n;
  };
  ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= 3 && count(kTimer) >= 3; }, 60000))
      << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  // A start-up request whose answer came late is sent again (the sensing
  // retries it): such a repeat is one step of the sequence.
  const std::vector<Bytes> start = {{0x00, 0x11}, {0x41, 0x36, 0x01}, {0x20, 0x55}};
  const std::vector<Bytes> out = WithoutStartRepeats(OutSince(dcu, 0, mark, kType), start);
  ASSERT_GE(out.size(), start.size() + 6);
  EXPECT_EQ(Hex(start[0]), Hex(out[0])) << HexList(out);
  EXPECT_TRUE(HasWholeStart(out, start)) << HexList(out);
  // After the start-up only the two senses, one a field by the field's
  // parity (no time code sense with the timer as time source).  Their
  // strict alternation is not asked: a loaded machine may lose a field,
  // and may starve the stand-in past the few fields a 9-pin VTR has to
  // answer, after which the port starts again from its device type.
  for (size_t i = start.size(); i < out.size(); ++i)
    EXPECT_TRUE(out[i] == kStatus || out[i] == kTimer || std::find(start.begin(), start.end(), out[i]) != start.end())
        << i << ": " << HexList(out);
  // The VTR's answers: its type, the two ACKs and the senses' answers; no
  // NAK and no send error.
  const std::vector<Bytes> answers = dcu.PortAnswers(0);
  ASSERT_GE(answers.size(), 4u);
  EXPECT_EQ(0u, Hex(answers[0]).rfind("12 11 ", 0)) << HexList(answers);
  for (const Bytes& a : answers) EXPECT_TRUE(!a.empty() && a[0] != 0x11) << HexList(answers);
  EXPECT_EQ(0u, dcu.PortSendErrors(0));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// The VTR (timeline device 0) moved by the operator's speed controls:
// with the shuttle ring's mode (0x22, timeline command 47) a shuttle of
// 100 (command 49) reaches it as 21 13 76 (100 / 8 = 12, the table's last
// speed); with the jog dial's mode (0x11) a jog of 8 (command 48) as
// 22 11 1C E6 (speed entry 8), and the jog halt stills it (21 11 00)
// once no further jog comes.
TEST(E2eDcu, VtrShuttleAndJogReachTheVtrAndTheJogIsHaltedAfterwards) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcu.AttachVtr(0);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == cmd;
    return n;
  };
  // Polled: the VTR is ready.
  ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= 2; }, 60000)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  auto speed_cmd = [](uint8_t mode, int16_t v) {
    Bytes b(13, 0);
    const uint16_t device0 = 1;
    b[0] = mode;
    memcpy(b.data() + 1, &device0, 2);
    memcpy(b.data() + 11, &v, 2);
    return b;
  };
  const Bytes kShuttle = {0x21, 0x13, 0x76}, kJog = {0x22, 0x11, 0x1C, 0xE6}, kStill = {0x21, 0x11, 0x00};
  const std::vector<Bytes> start = {{0x00, 0x11}, {0x41, 0x36, 0x01}, {0x20, 0x55}};
  // Posted again after a restart of the port, after a mode that clears
  // the shuttle value kept from the lost command (an equal shuttle value
  // is not sent again).
  const std::vector<std::pair<int, Bytes>> kClearShuttle = {{47, {0x12}}};
  ASSERT_TRUE(PostUntilSent(p, dcu, {{47, {0x22}}, {49, speed_cmd(0x22, 100)}}, kShuttle, kClearShuttle))
      << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  // The jog, then its halt once no further jog comes (a jog posted while
  // the port starts again is not sent, but its halt still is).
  ASSERT_TRUE(PostUntilSent(p, dcu, {{47, {0x11}}, {48, speed_cmd(0x11, 8)}}, kJog, kClearShuttle))
      << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  // The halt of the jog that went out (a jog lost to a restart has had
  // its own halt before it).
  auto halted = [&] {
    const std::vector<Bytes> o = OutSince(dcu, 0, mark, kTypeAsk);
    const auto jog = std::find(o.rbegin(), o.rend(), kJog);
    return jog != o.rend() && std::find(o.rbegin(), jog, kStill) != jog;
  };
  ASSERT_TRUE(dcu.Wait(halted, 60000)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  const std::vector<Bytes> out = WithoutStartRepeats(OutSince(dcu, 0, mark, kTypeAsk), start);
  std::vector<Bytes> moves;
  for (const Bytes& b : out)
    if (b != kStatus && b != Bytes{0x61, 0x0C, 0x04}) moves.push_back(b);
  ASSERT_GE(moves.size(), start.size());
  EXPECT_TRUE(HasWholeStart(moves, start)) << HexList(moves);
  std::vector<Bytes> speeds;
  for (auto it = moves.begin(); it != moves.end(); ++it)
    if (std::find(start.begin(), start.end(), *it) == start.end()) speeds.push_back(*it);
  // Posted once each unless a device type request went out again (a
  // restart, or a retry of a late type answer: either makes the test post
  // again).
  const std::vector<Bytes> tail = OutSince(dcu, 0, mark, kTypeAsk);
  if (std::count(tail.begin(), tail.end(), kTypeAsk) == 1) {
    EXPECT_EQ(HexList({kShuttle, kJog, kStill}), HexList(speeds));
  } else {
    // Posted again after a restart: the shuttle first, the halt last and
    // only once after the last jog; between them the shuttle, the jog and
    // the halt of a jog the restart lost, never two halts in a row.
    ASSERT_GE(speeds.size(), 3u) << HexList(speeds);
    EXPECT_NE(speeds.end(), std::find(speeds.begin(), speeds.end(), kJog)) << HexList(speeds);
    EXPECT_EQ(Hex(kShuttle), Hex(speeds.front())) << HexList(speeds);
    EXPECT_EQ(Hex(kStill), Hex(speeds.back())) << HexList(speeds);
    EXPECT_EQ(Hex(kJog), Hex(speeds[speeds.size() - 2])) << HexList(speeds);
    for (size_t i = 1; i + 1 < speeds.size(); ++i) {
      EXPECT_TRUE(speeds[i] == kShuttle || speeds[i] == kJog || speeds[i] == kStill) << HexList(speeds);
      EXPECT_FALSE(speeds[i] == kStill && speeds[i + 1] == kStill) << HexList(speeds);
    }
  }
  for (const Bytes& a : dcu.PortAnswers(0)) EXPECT_TRUE(!a.empty() && a[0] != 0x11) << HexList(dcu.PortAnswers(0));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// The VTR (timeline device 0) moved by the transport keys: a manual play
// (timeline command 38) reaches it as 20 01 through its manual track, a
// manual stop (37) as 20 00, and a cue-up to 10:00:05:00 (45, kind 2) as
// 24 31 00 05 00 10.
TEST(E2eDcu, ManualPlayStopAndCueupReachTheVtr) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcu.AttachVtr(0);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09}, kTimer = {0x61, 0x0C, 0x04};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == cmd;
    return n;
  };
  ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= 2; }, 60000)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  // Target set: device 0 only, no frame memory channels.
  auto targets = [](Bytes before, size_t size) {
    Bytes b = before;
    b.resize(before.size() + 10, 0);
    b[before.size()] = 0x01;
    b.resize(size, 0);
    return b;
  };
  const Bytes kPlay = {0x20, 0x01}, kStop = {0x20, 0x00}, kCue = {0x24, 0x31, 0x00, 0x05, 0x00, 0x10};
  ASSERT_TRUE(PostUntilSent(p, dcu, {{38, targets({}, 14)}}, kPlay)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  ASSERT_TRUE(PostUntilSent(p, dcu, {{37, targets({}, 10)}}, kStop)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  Bytes cue = targets({0x02}, 11);
  cue.insert(cue.end(), {0x00, 0x05, 0x00, 0x10});
  ASSERT_TRUE(PostUntilSent(p, dcu, {{45, cue}}, kCue)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  const std::vector<Bytes> start = {{0x00, 0x11}, {0x41, 0x36, 0x01}, {0x20, 0x55}};
  std::vector<Bytes> moves;
  for (const Bytes& b : WithoutStartRepeats(OutSince(dcu, 0, mark, kTypeAsk), start))
    if (b != kStatus && b != kTimer && std::find(start.begin(), start.end(), b) == start.end()) moves.push_back(b);
  // A command posted again after a restart of the port may go out twice
  // (the first post can still be on the timeline's queue): such a repeat
  // is one step.
  moves.erase(std::unique(moves.begin(), moves.end()), moves.end());
  EXPECT_EQ(HexList({kPlay, kStop, kCue}), HexList(moves));
  for (const Bytes& a : dcu.PortAnswers(0)) EXPECT_TRUE(!a.empty() && a[0] != 0x11) << HexList(dcu.PortAnswers(0));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// Video servers of the 9-pin family on port 0 (timeline device 0),
// triggered once the DCU is ready: device type, timer mode select with
// LTC, then polled by field parity with their own status sense (the AMP
// server's 10-byte one) and the LTC sense, answered without a NAK.
TEST(E2eDcu, NinePinServersAreSensedAndPolledWithTheirStatusSense) {
  struct Case {
    const char* what;
    int type;
    Bytes start_last;  // the last start-up request
    Bytes status;
  };
  const Case kCases[] = {
      {"AMP", 11, {0x41, 0x36, 0x00}, {0x61, 0x20, 0x0A}},
      {"Odetics", 10, {0x41, 0x36, 0x00}, {0x61, 0x20, 0x09}},
      {"DVEous", 5, {0x00, 0x11}, {0x61, 0x20, 0x09}},
  };
  const Bytes kLtc = {0x61, 0x0C, 0x11};
  for (const Case& c : kCases) {
    DcuPanel p({"KESMUND_E2E_VTR_PORT=0", "KESMUND_E2E_PORT_TYPE=" + std::to_string(c.type)}, true);
    ASSERT_TRUE(p.Ok());
    dcusim::Dcu& dcu = p.Dcu();
    if (c.type == 11) dcu.AttachAmp(0);
    if (c.type == 10) dcu.AttachOdetics(0);
    if (c.type == 5) dcu.AttachDveous(0);
    ASSERT_TRUE(p.ConnectBound()) << c.what;
    ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << c.what << p.Panel().Stdout() << p.Log();
    size_t mark = 0;
    ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
    auto count = [&](const Bytes& cmd) {
      size_t n = 0;
      for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == cmd;
      return n;
    };
    ASSERT_TRUE(dcu.Wait([&] { return count(c.status) >= 3 && count(kLtc) >= 3; }, 60000))
        << c.what << " " << HexList(dcu.PortOut(0)) << "\n" << p.Log();
    std::vector<Bytes> start = {{0x00, 0x11}};
    if (c.start_last != start[0]) start.push_back(c.start_last);
    const std::vector<Bytes> out = WithoutStartRepeats(OutSince(dcu, 0, mark, kTypeAsk), start);
    ASSERT_GE(out.size(), start.size() + 6) << c.what;
    EXPECT_EQ(Hex(start[0]), Hex(out[0])) << c.what;
    EXPECT_TRUE(HasWholeStart(out, start)) << c.what << " " << HexList(out);
    // Only the two senses after the start-up; a stand-in starved past
    // the answer time makes the port start again from its device type.
    for (size_t i = start.size(); i < out.size(); ++i)
      EXPECT_TRUE(out[i] == c.status || out[i] == kLtc || std::find(start.begin(), start.end(), out[i]) != start.end())
          << c.what << " " << i << ": " << HexList(out);
    for (const Bytes& a : dcu.PortAnswers(0))
      EXPECT_TRUE(!a.empty() && a[0] != 0x11) << c.what << " " << HexList(dcu.PortAnswers(0));
    EXPECT_TRUE(dcu.Anomalies().empty()) << c.what << " " << dcusim::Describe(dcu);
  }
}

// A VDCP server as timeline device 0, with the port's factory options:
// sensed to ready, then moved by the shuttle ring (mode 0x22): a shuttle
// of 6 (6 / 6 = 1) reaches it as VARIABLE PLAY 00 20 00 (an eighth of
// normal speed), a shuttle of -100 as the fastest reverse speed 80 00 00
// and the return to 0 as 00 00 00.  The menu opens clip "CLIP" (file
// open, mode 0): the server is stopped, and once it shows idle the clip
// is loaded with PLAY CUE and its fixed ID (02 0A 20 24 "CLIP    "); the
// menu hears the open's result 0 once the server shows the cue done, and
// the clip the server then reports active is the device's current clip
// name that the menu reads.  Then the menu sets the device's work buffer
// to a cue-up of clip "CLIP" to an in point and test-fires it: the cue
// goes out as CUE WITH DATA with the clip's ID, the in point 00:00:10:00
// and the fixed duration of 12 hours (frames first: 00 10 00 00, 00 00
// 00 12); with the factory cue-up lead (byte 22, 4 frames) and
// stop-before-cue lead (bytes 32-33 = 28 00, least significant byte
// first: 40 frames) the stop before the cue goes out 88 fields before the
// cue's count b and the cue with data 8 fields before it, so the timeline
// hands them to the DCU exactly 80 of its own field passes apart (the
// test build stamps each frame the timeline hands over with its pass),
// and the panel's VDCP device log, read through the network debugger,
// shows both sent.
// Last the STILL key brings the server to still and, once the panel has
// polled it still, the manual cue-up of the transport keys: the server
// (an Abekas, which is cued by its clip rather than jogged) gets STILL
// and then the cue of its active clip to the cue-up's time.
TEST(E2eDcu, VdcpShuttleSpeedsClipOpenAndTheCueUpsIdAndFactoryStopLead) {
  DcuPanel p({"KESMUND_E2E_VDCP_PORT=0", "KESMUND_E2E_TL_KF=1"}, true, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcusim::Vdcp& server = dcu.AttachVdcp(0);
  server.AddClip("CLIP", 3000);
  server.SetKind(dcusim::VdcpKind::Abekas);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(120000)) << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x02, 0x03, 0x30, 0x05, 0x05};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : dcu.PortOut(0)) n += b == cmd;
    return n;
  };
  // Polled: the server is ready (a few polls past the mark: the ones of
  // the sensing before the trigger that were still under way end first).
  const size_t polled = count(kStatus);
  ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= polled + 4; }, 60000))
      << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  auto shuttle = [](int16_t v) {
    Bytes b(13, 0);
    const uint16_t device0 = 1;
    b[0] = 0x22;
    memcpy(b.data() + 1, &device0, 2);
    memcpy(b.data() + 11, &v, 2);
    return b;
  };
  const Bytes kSlow = {0x02, 0x05, 0x10, 0x08, 0x00, 0x20, 0x00}, kBack = {0x02, 0x05, 0x10, 0x08, 0x80, 0x00, 0x00},
              kStop = {0x02, 0x05, 0x10, 0x08, 0x00, 0x00, 0x00};
  // Posted until sent: a command posted while the port is still starting
  // (a trigger's sensing, or a restart of a starved one) is not sent.  A
  // post again starts with the jog mode, which clears the kept shuttle
  // value (an equal value is not sent again).
  auto post_until = [&](const std::vector<Bytes>& values, const Bytes& expect) {
    const size_t had = count(expect);
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (attempt > 0 && !p.PostTimeline(47, {0x12})) return false;
      if (!p.PostTimeline(47, {0x22})) return false;
      for (const Bytes& v : values)
        if (!p.PostTimeline(49, v)) return false;
      if (dcu.Wait([&] { return count(expect) > had; }, 20000)) return true;
    }
    return false;
  };
  ASSERT_TRUE(post_until({shuttle(6)}, kSlow)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  ASSERT_TRUE(post_until({shuttle(-100), shuttle(0)}, kStop)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();

  std::vector<Bytes> moves;
  for (const Bytes& b : dcu.PortOut(0))
    if (b.size() > 3 && b[2] == 0x10) moves.push_back(b);
  // A command posted again may go out twice: such a repeat is one step.
  moves.erase(std::unique(moves.begin(), moves.end()), moves.end());
  EXPECT_EQ(HexList({kSlow, kBack, kStop}), HexList(moves));
  for (const Bytes& a : dcu.PortAnswers(0)) EXPECT_TRUE(!a.empty() && a[0] != 0x05) << HexList(dcu.PortAnswers(0));

  // The file messages of device 0 with code `code` the menu received.
  auto file_msgs = [&](uint8_t code) {
    std::vector<Bytes> out;
    for (const menusim::Record& r : menu.rx().records)
      if (r.command == 14 && r.data.size() >= 3 && r.data[0] == 0xA3 && r.data[1] == code && r.data[2] == 0)
        out.push_back(r.data);
    return out;
  };
  const Bytes kLoad = {0x02, 0x0A, 0x20, 0x24, 'C', 'L', 'I', 'P', ' ', ' ', ' ', ' '};
  const Bytes kOpened = {0xA3, 0x06, 0x00, 0x00};
  // The clip open from the menu: device 0, mode 0 (load for play), the
  // 24-byte name.  An open that a starved stand-in makes fail (the port
  // starting again) is asked for again.
  Bytes open = {0x00, 0x00};
  open.resize(2 + 24, 0);
  memcpy(open.data() + 2, "CLIP", 4);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const size_t results = file_msgs(0x06).size();
    ASSERT_TRUE(menu.SendGenMsg(14, 0x2305, true, open));
    ASSERT_TRUE(dcu.Wait([&] { return menu.Pump(1), file_msgs(0x06).size() > results; }, 60000))
        << HexList(dcu.PortOut(0)) << "\n" << p.Log();
    if (file_msgs(0x06).back() == kOpened) break;
  }
  ASSERT_EQ(Hex(kOpened), Hex(file_msgs(0x06).back())) << HexList(dcu.PortOut(0));
  {
    // The open's commands: STOP, then only status asks and polls until
    // the server is idle, then PLAY CUE.
    const std::vector<Bytes> out = dcu.PortOut(0);
    const auto load = std::find(out.rbegin(), out.rend(), kLoad);
    ASSERT_NE(out.rend(), load) << HexList(out);
    const auto halt = std::find(load, out.rend(), Bytes{0x02, 0x02, 0x10, 0x00});
    ASSERT_NE(out.rend(), halt) << HexList(out);
    for (auto it = load + 1; it != halt; ++it)
      EXPECT_TRUE(it->size() > 3 && (*it)[2] == 0x30 && (*it)[3] >= 0x05 && (*it)[3] <= 0x07) << HexList(out);
  }
  EXPECT_EQ("CLIP", server.LoadedName());
  // The device's current clip name, read by the menu: the active ID the
  // server reports (its fixed form, blank padded) once polled.
  Bytes name = {0xA3, 0x07, 0x00, 'C', 'L', 'I', 'P', ' ', ' ', ' ', ' '};
  name.resize(27, 0);
  // Asked once the server has answered an active-ID poll after the load
  // (and again after the next one, should a starved port start again).
  const Bytes kIdAsk = {0x02, 0x02, 0x30, 0x07};
  auto id_asks = [&] {
    const std::vector<Bytes> out = dcu.PortOut(0);
    const auto load = std::find(out.rbegin(), out.rend(), kLoad);
    return static_cast<size_t>(std::count(out.rbegin(), load, kIdAsk));
  };
  for (int attempt = 0; attempt < 4 && (file_msgs(0x07).empty() || file_msgs(0x07).back() != name); ++attempt) {
    const size_t asked = id_asks();
    ASSERT_TRUE(dcu.Wait([&] { return menu.Pump(1), id_asks() >= asked + 2; }, 60000)) << HexList(dcu.PortOut(0));
    const size_t had = file_msgs(0x07).size();
    ASSERT_TRUE(menu.SendGenMsg(14, 0x2307, false, {0x00}));
    ASSERT_TRUE(dcu.Wait([&] { return menu.Pump(1), file_msgs(0x07).size() > had; }, 60000)) << p.Log();
  }
  ASSERT_EQ(Hex(name), Hex(file_msgs(0x07).back())) << HexList(file_msgs(0x07));

  // The work buffer of device 0 (group 14): clip name, in point
  // 00:00:10:00, action 1 (cue-up).
  ASSERT_TRUE(menu.SendGenMsg(14, 0x0205, true, {0, 'C', 'L', 'I', 'P'}));
  ASSERT_TRUE(menu.SendGenMsg(14, 0x0200, true, {0, 0x00, 0x00, 0x10, 0x00}));
  ASSERT_TRUE(menu.SendGenMsg(14, 0x0204, true, {0, 1}));
  const Bytes kHalt = {0x02, 0x02, 0x10, 0x00};
  auto is_cue = [](const Bytes& b) { return b.size() > 4 && (b[2] & 0x7F) == 0x20 && b[3] == 0x25; };
  // The senses: port status, position or time left, active ID.
  auto is_poll = [](const Bytes& b) { return b.size() > 3 && b[2] == 0x30 && b[3] >= 0x05 && b[3] <= 0x07; };
  // The test fire's stop and cue as the timeline handed them over (its
  // stamped posts from the log's end at the fire on), and as the panel's
  // VDCP device log has them.  The server's position and active-ID answers
  // are held back meanwhile (its status answers go on, which keep the port
  // polled), so that the log's ring still holds the stop when the debugger
  // reads it.
  auto cued = [&](size_t from) {
    const std::vector<Bytes> out = dcu.PortOut(0);
    const auto halt = std::find(out.begin() + static_cast<long>(from), out.end(), kHalt);
    return halt != out.end() && std::find_if(halt, out.end(), is_cue) != out.end();
  };
  const size_t fired = dcu.PortOut(0).size(), fired_log = p.Log().size();
  for (uint8_t cmd2 : {0x06, 0x07}) server.SetMute(0x30, cmd2, true);
  ASSERT_TRUE(menu.SendGenMsg(14, 0x0F01, true, {2, 0}));  // test fire: kind 2 (device), device 0
  ASSERT_TRUE(dcu.Wait([&] { return cued(fired); }, 60000)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  std::string log;
  std::atomic<bool> asked{false};
  std::thread ask([&] {
    log = testutil::AskDebugger(p.Offset(), "log.timeline.device.vdcp()");
    asked = true;
  });
  dcu.Wait([&] { return asked.load(); }, 120000);
  ask.join();
  for (uint8_t cmd2 : {0x06, 0x07}) server.SetMute(0x30, cmd2, false);
  // Once stopped, the cue comes 80 timeline passes later (not some 20,000
  // fields, as the options read most significant byte first would make
  // it): the pass of the last stop handed over before the cue, and the
  // cue's.  The stand-in received both, so the panel logged both before.
  const std::vector<testutil::PassPost> posts = testutil::PassPosts(p.Log().substr(fired_log));
  long stop_pass = -1, cue_pass = -1;
  std::string handed;
  for (const testutil::PassPost& q : posts) {
    const Bytes data = q.SerialTo(0);
    if (data.empty() || cue_pass >= 0) continue;
    handed += std::to_string(q.pass) + ": " + Hex(data) + "\n";
    if (data == kHalt) stop_pass = q.pass;
    else if (stop_pass >= 0 && is_cue(data)) cue_pass = q.pass;
  }
  ASSERT_GE(stop_pass, 0) << handed << p.Log();
  ASSERT_GE(cue_pass, 0) << handed << p.Log();
  EXPECT_EQ(80, cue_pass - stop_pass) << handed;
  // The device log: the stop sent, then the cue.
  auto sent = [](const std::string& l, const char* bytes) { return l.find(std::string(" S  ") + bytes) != l.npos; };
  bool stop_logged = false, cue_logged = false;
  for (const std::string& l : testutil::Lines(log)) {
    if (l.find("VDCP ") == std::string::npos) continue;
    if (sent(l, "02 02 10 00")) stop_logged = true;
    else if (stop_logged && sent(l, "02 12 20 25")) cue_logged = true;
  }
  EXPECT_TRUE(cue_logged) << log;
  // The cue: the clip's ID, the in point and the fixed duration.
  const Bytes kCue = {0x02, 0x12, 0x20, 0x25, 'C',  'L',  'I',  'P',  ' ',  ' ',
                      ' ',  ' ',  0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};
  std::vector<Bytes> cues;
  for (const Bytes& b : dcu.PortOut(0))
    if (is_cue(b)) cues.push_back(b);
  ASSERT_FALSE(cues.empty());
  for (const Bytes& c : cues) EXPECT_EQ(Hex(kCue), Hex(c));

  // The manual cue-up to 00:00:20:00 (timeline command 45, kind 2, as the
  // panel's cue keys and macros post it): STILL, and once the server
  // shows still and the still wait has passed, this server kind is cued
  // with the clip it reports active: CUE WITH DATA of "CLIP    " from
  // 00:00:20:00 (00 20 00 00) for 12 hours.
  const Bytes kStill = {0x02, 0x02, 0x10, 0x04};
  const Bytes kManCue = {0x02, 0x12, 0x20, 0x25, 'C',  'L',  'I',  'P',  ' ',  ' ',
                         ' ',  ' ',  0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};
  Bytes man = {0x02};
  man.resize(11, 0);
  man[1] = 0x01;  // device 0
  man.insert(man.end(), {0x00, 0x20, 0x00, 0x00});
  // The STILL, then the cue, from `from` on.
  auto man_cued = [&](size_t from) {
    const std::vector<Bytes> out = dcu.PortOut(0);
    const auto still = std::find(out.begin() + static_cast<long>(from), out.end(), kStill);
    return still != out.end() && std::find_if(still, out.end(), is_cue) != out.end();
  };
  const Bytes kDevType = {0x02, 0x02, 0x30, 0x08};
  auto restarted = [&](size_t from) {
    const std::vector<Bytes> out = dcu.PortOut(0);
    return std::find(out.begin() + static_cast<long>(from), out.end(), kDevType) != out.end();
  };
  // With the port's factory still wait (0) the cue-up looks at the status
  // the panel last polled exactly once, 9 of its passes after its STILL;
  // a loaded panel may run those passes back to back (queued field ticks)
  // before any answer can come, and a port whose status answers did not
  // come within 8 passes is not polled again for some 150.  So the
  // operator's STILL key (timeline command 44, device 0) brings the server
  // to still first, and the cue-up is posted once the panel has polled
  // that: a status answer showing still (byte 0 bit 3) went to the panel
  // and the panel has asked for the status again after it.  The cue-up
  // then must not end at step 3.  A port started again (a starved
  // stand-in) drops what is under way: both are posted again.
  const Bytes kStillKey = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto shows_still = [](const Bytes& a) {
    return a.size() >= 6 && a[0] == 0x02 && a[2] == 0x30 && a[3] == 0x85 && a[4] == 0x05 && (a[5] & 0x08);
  };
  const std::string kEnded = "vdcp_cueup_proc: 1: STEP = 3.";
  size_t from = 0, ended = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const size_t mark = dcu.PortOut(0).size(), answered = dcu.PortAnswers(0).size();
    // The count of frames out when the still answer was first seen: the
    // status polls from there on came after the panel had it.
    size_t known = 0;
    auto still_polled = [&] {
      if (known == 0) {
        const std::vector<Bytes> a = dcu.PortAnswers(0);
        if (std::any_of(a.begin() + static_cast<long>(answered), a.end(), shows_still)) known = dcu.PortOut(0).size();
        return false;
      }
      const std::vector<Bytes> out = dcu.PortOut(0);
      return std::find(out.begin() + static_cast<long>(known), out.end(), kStatus) != out.end();
    };
    ASSERT_TRUE(p.PostTimeline(44, kStillKey));
    ASSERT_TRUE(dcu.Wait([&] { return still_polled() || restarted(mark); }, 60000))
        << HexList(dcu.PortOut(0)) << "\n" << p.Log();
    if (restarted(mark)) continue;
    from = dcu.PortOut(0).size();
    ended = Count(p.LogNow(), kEnded);
    ASSERT_TRUE(p.PostTimeline(45, man));
    ASSERT_TRUE(dcu.Wait([&] { return man_cued(from) || restarted(from) || Count(p.LogNow(), kEnded) > ended; },
                         60000))
        << HexList(dcu.PortOut(0)) << "\n" << p.Log();
    if (man_cued(from) || !restarted(from)) break;
  }
  EXPECT_EQ(ended, Count(p.LogNow(), kEnded)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  ASSERT_TRUE(man_cued(from)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  const std::vector<Bytes> out = dcu.PortOut(0);
  const auto still = std::find(out.begin() + static_cast<long>(from), out.end(), kStill);
  const auto cue = std::find_if(still, out.end(), is_cue);
  EXPECT_EQ(Hex(kManCue), Hex(*cue));
  // Between them only the polls: no stop, jog or cue of another kind.
  for (auto it = still + 1; it != cue; ++it) EXPECT_TRUE(is_poll(*it)) << HexList(out);
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// A disk recorder with three files on port 0 (timeline device 0): once it
// is sensed and polled, the menu's file list (timeline command 54, start)
// reaches it as the size request, then one entry request per file at
// 192-byte offsets, and no request past the third.
TEST(E2eDcu, DdrFileListAsksTheRecorderForEachOfItsFiles) {
  DcuPanel p({"KESMUND_E2E_DDR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcusim::Ddr& ddr = dcu.AttachDdr(0);
  ddr.AddFile("ONE", 300);
  ddr.AddFile("TWO", 300);
  ddr.AddFile("THREE", 300);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == cmd;
    return n;
  };
  // Polled: the recorder is ready.
  ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= 2; }, 60000)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  auto entry = [](uint8_t hi, uint8_t lo) { return Bytes{0x30, 0x07, 0x14, 0x81, 0x00, 0x10, 0x00, 0x00, hi, lo, 0x64}; };
  const Bytes kSize = {0x30, 0x02, 0x14, 0x81, 0x00, 0x10};
  const std::vector<Bytes> want = {kSize, entry(0x00, 0x00), entry(0x00, 0xC0), entry(0x01, 0x80)};
  // The list requests, and whether the port started again (a starved
  // stand-in; the list under way is dropped), since `from`.
  auto lists = [&](size_t from, bool* restarted) {
    std::vector<Bytes> out;
    const std::vector<Bytes> all = dcu.PortOut(0);
    *restarted = false;
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].size() > 3 && all[i][2] == 0x14) out.push_back(all[i]);
      *restarted = *restarted || all[i] == kTypeAsk;
    }
    return out;
  };
  std::vector<Bytes> got;
  for (int attempt = 0; attempt < 4 && got.empty(); ++attempt) {
    const size_t from = dcu.PortOut(0).size();
    bool restarted = false;
    ASSERT_TRUE(p.PostTimeline(54, {0x01, 0x00}));
    ASSERT_TRUE(dcu.Wait([&] { return lists(from, &restarted).size() >= want.size() || restarted; }, 60000))
        << HexList(dcu.PortOut(0)) << "\n" << p.Log();
    // A few more polls: nothing past the third file is asked for.
    const size_t polled = count(kStatus);
    ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= polled + 3; }, 60000)) << HexList(dcu.PortOut(0));
    const std::vector<Bytes> asked = lists(from, &restarted);
    if (!restarted) got = asked;
  }
  EXPECT_EQ(HexList(want), HexList(got));
  for (const Bytes& a : dcu.PortAnswers(0)) EXPECT_TRUE(!a.empty() && !(a[0] == 0x11 && a[1] == 0x12)) << HexList(dcu.PortAnswers(0));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// The menu asks for the DDR's file list: the menu receives the list's
// start, one entry a file with its name and the end, as the file and
// folder messages of sub-type 14.
TEST(E2eDcu, DdrFileListReachesTheMenuAsStartEntriesAndEnd) {
  DcuPanel p({"KESMUND_E2E_DDR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcusim::Ddr& ddr = dcu.AttachDdr(0);
  const char* const names[] = {"ONE", "TWO", "THREE"};
  for (const char* n : names) ddr.AddFile(n, 300);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(120000)) << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09};
  auto polled = [&] {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == kStatus;
    return n;
  };
  ASSERT_TRUE(dcu.Wait([&] { return polled() >= 2; }, 60000)) << HexList(dcu.PortOut(0)) << "\n" << p.Log();
  // The file list messages (start, entry, end) the menu has received, in
  // order, from the `from`th on.
  auto files = [&](size_t from) {
    std::vector<Bytes> out;
    for (const menusim::Record& r : menu.rx().records)
      if (r.command == 14 && r.data.size() >= 2 && r.data[0] == 0xA3 && r.data[1] >= 0x02 && r.data[1] <= 0x04)
        out.push_back(r.data);
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(from, out.size())));
    return out;
  };
  // A list ends with its end message, or at once with a start that
  // carries a refusal (2: the recorder is not ready, its port starting
  // again).
  auto ended = [&](size_t from) {
    for (const Bytes& b : files(from))
      if (b[1] == 0x04 || (b[1] == 0x02 && b.size() >= 4 && b[3] != 0)) return true;
    return false;
  };
  // A starved stand-in makes the port start again, which ends a list
  // under way with an error or refuses the next one: the list is then
  // asked for again once the recorder is polled again.
  std::vector<Bytes> got;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const size_t from = files(0).size();
    ASSERT_TRUE(p.PostTimeline(54, {0x01, 0x00}));
    // Both stand-ins are served while waiting.
    ASSERT_TRUE(dcu.Wait([&] { return menu.Pump(1), ended(from); }, 60000)) << HexList(files(0)) << "\n" << p.Log();
    got = files(from);
    if (got.back() == Bytes{0xA3, 0x04, 0x00, 0x00}) break;
    const size_t before = polled();
    ASSERT_TRUE(dcu.Wait([&] { return menu.Pump(1), polled() >= before + 2; }, 60000)) << p.Log();
  }
  ASSERT_EQ(5u, got.size()) << HexList(got);
  EXPECT_EQ((Bytes{0xA3, 0x02, 0x00, 0x00}), got[0]);
  for (int i = 0; i < 3; ++i) {
    const Bytes& e = got[size_t(i) + 1];
    ASSERT_EQ(43u, e.size()) << HexList(got);
    EXPECT_EQ((Bytes{0xA3, 0x03, 0x00, 0x00, uint8_t(i + 1), 0x00, 0x03}), Bytes(e.begin(), e.begin() + 7)) << i;
    Bytes name(24, 0);
    memcpy(name.data(), names[i], strlen(names[i]));
    EXPECT_EQ(name, Bytes(e.begin() + 19, e.end())) << i;
  }
  EXPECT_EQ((Bytes{0xA3, 0x04, 0x00, 0x00}), got[4]);
  EXPECT_TRUE(menu.rx().anomalies.empty());
}

// The stand-in drops the link: the timeline restarts DCU 1's slot without
// a host, and when the DCU connects again brings it up from the unit
// request on.
TEST(E2eDcu, DroppedLinkRestartsTheSlotAndReconnectBringsItUpAgain) {
  DcuPanel p({"KESMUND_E2E_DCU_RESTARTS=1"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  ASSERT_TRUE(p.ConnectBound());
  const std::string kWithHost = "E2E: DCU 1 restart, host 1\n";
  const std::string kNoHost = "E2E: DCU 1 restart, host -1\n";
  ASSERT_TRUE(p.WaitLogCount(kWithHost, 1)) << p.Log();
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  ASSERT_EQ(1u, PayloadsEqual(dcu, kUnitRequest));
  const size_t no_host_before = Count(p.Log(), kNoHost);

  dcu.DropLink();
  ASSERT_TRUE(p.Panel().WaitLog(1, "[unit=1] disconnected", 20000)) << p.Log();
  ASSERT_TRUE(p.WaitLogCount(kNoHost, no_host_before + 1)) << p.Log();
  EXPECT_EQ(1u, Count(p.Log(), kWithHost)) << p.Log();

  ASSERT_TRUE(dcu.Connect()) << p.Log();
  ASSERT_TRUE(dcu.Wait([&] { return dcu.HelloSeen() && dcu.Identified(); }, 20000)) << dcusim::Describe(dcu);
  ASSERT_TRUE(p.WaitLogCount(kWithHost, 2)) << p.Log();
  ASSERT_TRUE(dcu.Wait([&] { return PayloadsEqual(dcu, kUnitRequest) >= 2; }, 60000))
      << dcusim::Describe(dcu) << p.Log();
  ASSERT_TRUE(p.WaitLogCount(kReady, 2)) << p.Log();
  EXPECT_TRUE(dcu.Connected()) << p.Log();
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// Connections that never speak, opened to `port` without waiting for the
// panel to take them; closed when the holder goes.
struct IdleConnections {
  std::vector<int> fds;
  IdleConnections(int port, int n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    for (int i = 0; i < n; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // in progress, or done
      fds.push_back(fd);
    }
  }
  ~IdleConnections() {
    for (int fd : fds) close(fd);
  }
};

// The DCU connects again whenever the panel closes it before it is
// identified (no free slot), as a DCU does, until it is bound.
bool ConnectUntilBound(dcusim::Dcu& dcu, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!dcu.Connect()) return false;
    if (dcu.Wait([&] { return (dcu.HelloSeen() && dcu.Identified()) || dcu.PeerClosed(); }, ms) &&
        !dcu.PeerClosed())
      return true;
    dcu.Wait([] { return false; }, 100);  // a short pause before the next try
  }
  return false;
}

// The application version asks of the DCU's boards (devices 1 to 8).
size_t VersionAsks(const dcusim::Dcu& dcu) {
  size_t n = 0;
  for (const auto& r : dcu.Frames())
    n += r.packet_ok && r.packet.device >= 1 && r.packet.device <= 8 && r.packet.command == kVersionAsk;
  return n;
}

// The DCU port against connections that never identify, a takeover by a
// second connection with the same DCU number, and a frame too long for
// the receive ring:
// - 16 idle connections take every slot; a DCU that connects meanwhile is
//   served once the idle ones have gone 5 s without identifying;
// - a second connection as DCU 1 closes the first and is brought up anew:
//   unit request, versions asked again, ready;
// - a frame above the ring's 2,047 bytes is refused by its length.
TEST(E2eDcu, IdleConnectionsGiveWayTakeoverStartsAgainAndLongFramesAreRefused) {
  DcuPanel p({}, false);
  ASSERT_TRUE(p.Ok());
  ASSERT_TRUE(p.Panel().WaitLog(1, "[dcu ] listen ok", 60000)) << p.Panel().Stdout() << p.Log();
  dcusim::Dcu& a = p.Dcu();
  IdleConnections idle(a.Port(), 16);
  ASSERT_EQ(16u, idle.fds.size());
  ASSERT_TRUE(ConnectUntilBound(a, 30000)) << dcusim::Describe(a) << p.Log();
  EXPECT_GE(Count(p.Log(), "not identified within 5 s, gives way to a new connection"), 1u) << p.Log();
  ASSERT_TRUE(a.Wait([&] { return PayloadsEqual(a, kUnitRequest) >= 1; }, 60000)) << dcusim::Describe(a) << p.Log();
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Log();
  ASSERT_TRUE(a.Wait([&] { return VersionAsks(a) >= 1; }, 20000)) << dcusim::Describe(a);

  // Takeover: the first connection is closed, the second brought up anew.
  dcusim::DcuConfig cfg;
  cfg.unit = 1;
  cfg.number = 1;
  cfg.port_offset = p.Offset();
  dcusim::Dcu b(cfg);
  ASSERT_TRUE(ConnectUntilBound(b, 30000)) << dcusim::Describe(b) << p.Log();
  ASSERT_TRUE(a.Wait([&] { return a.PeerClosed(); }, 20000)) << p.Log();
  EXPECT_EQ(1u, Count(p.Log(), "found conflict unit")) << p.Log();
  ASSERT_TRUE(b.Wait([&] { return PayloadsEqual(b, kUnitRequest) >= 1; }, 60000)) << dcusim::Describe(b) << p.Log();
  ASSERT_TRUE(b.Wait([&] { return Count(p.LogNow(), kReady) >= 2; }, 60000)) << p.Log();
  ASSERT_TRUE(b.Wait([&] { return VersionAsks(b) >= 1; }, 20000)) << dcusim::Describe(b);

  // A frame of 2,048 bytes (payload 2,032) can never fit the ring.
  Bytes header;
  for (uint32_t v : {8u, 0u, 3u, 2032u})
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
  b.SendRaw(header);
  ASSERT_TRUE(b.Wait([&] { return b.PeerClosed(); }, 20000)) << p.Log();
  ASSERT_TRUE(p.Panel().WaitLog(1, "bad frame length", 20000)) << p.Log();
  EXPECT_EQ(0u, Count(p.Log(), "write ringbuf err")) << p.Log();
  EXPECT_TRUE(b.Anomalies().empty()) << dcusim::Describe(b);
}

}  // namespace

namespace {
// The menu's device register replies received so far: the records of
// the device group's code 14 (the panel's page-message batch reaches the
// stream as its records).
std::vector<Bytes> DeviceReplies(const menusim::MenuApp& menu) {
  std::vector<Bytes> out;
  for (const menusim::Record& r : menu.rx().records)
    if (r.command == 14) out.push_back(r.data);
  return out;
}
}  // namespace

// The VTR of device 0 reports a change of its status to the menu by
// itself only while the menu has its status tally-back on (0x2200:
// current-time bits, then status bits).  A read of 0x2202 is answered
// A2 02 00 08 (device 0, stop); a manual play before the tally-back is on
// brings no reply; with it on, the stop that follows comes unasked.
TEST(E2eDcu, VtrStatusChangeReachesTheMenuOnlyWithItsTallyBackOn) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcu.AttachVtr(0);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(120000)) << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatusSense = {0x61, 0x20, 0x09};
  auto polled = [&] {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == kStatusSense;
    return n;
  };
  auto replies = [&](const Bytes& want) {
    const std::vector<Bytes> r = DeviceReplies(menu);
    return static_cast<size_t>(std::count(r.begin(), r.end(), want));
  };
  auto serve = [&](const std::function<bool()>& until, int ms) {
    return dcu.Wait([&] { return menu.Pump(1), until(); }, ms);
  };
  const Bytes kStopped = {0xA2, 0x02, 0x00, 0x08}, kPlaying = {0xA2, 0x02, 0x00, 0x09};
  ASSERT_TRUE(serve([&] { return polled() >= 2; }, 60000)) << HexList(dcu.PortOut(0)) << p.Log();
  // Read until stopped: the status image follows the VTR's answers a few
  // fields late (and a port started again reads 0 until it is polled).
  for (int attempt = 0; attempt < 20 && replies(kStopped) == 0; ++attempt) {
    const size_t had = DeviceReplies(menu).size();
    ASSERT_TRUE(menu.SendGenMsg(14, 0x2202, false, {0x00}));
    ASSERT_TRUE(serve([&] { return DeviceReplies(menu).size() > had; }, 30000)) << p.Log();
    const size_t polls = polled();
    if (replies(kStopped) == 0) serve([&] { return polled() >= polls + 2; }, 30000);
  }
  ASSERT_EQ(1u, replies(kStopped)) << HexList(DeviceReplies(menu)) << p.Log();

  // Target set: device 0 only.
  Bytes play(14, 0), stop(10, 0);
  play[0] = stop[0] = 0x01;
  ASSERT_TRUE(PostUntilSent(p, dcu, {{38, play}}, {0x20, 0x01})) << HexList(dcu.PortOut(0)) << p.Log();
  size_t before = polled();
  ASSERT_TRUE(serve([&] { return polled() >= before + 6; }, 60000)) << p.Log();
  EXPECT_EQ(0u, replies(kPlaying)) << HexList(DeviceReplies(menu));

  ASSERT_TRUE(menu.SendGenMsg(14, 0x2200, true, {0x00, 0x00, 0x00, 0x01}));
  const Bytes kCtrl = {0xA2, 0x00, 0x00, 0x00, 0x00, 0x01};
  ASSERT_TRUE(serve([&] { return replies(kCtrl) == 1; }, 30000)) << HexList(DeviceReplies(menu)) << p.Log();
  const size_t stopped = replies(kStopped);
  ASSERT_TRUE(PostUntilSent(p, dcu, {{37, stop}}, {0x20, 0x00})) << HexList(dcu.PortOut(0)) << p.Log();
  EXPECT_TRUE(serve([&] { return replies(kStopped) > stopped; }, 30000)) << HexList(DeviceReplies(menu)) << p.Log();
  EXPECT_TRUE(menu.rx().anomalies.empty());
}

// An ES-Bus digital cart as timeline device 0 (port type 7): once the
// port is triggered the cart is polled for its status (0x28) and its
// timer (0x36), each select followed by a break and poll, every message
// with a good checksum.  A manual play (timeline command 38) then reaches
// the cart as the play command 0x44 at select address 0x80.
TEST(E2eDcu, EsBusCartIsPolledAndTakesAManualPlay) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0", "KESMUND_E2E_PORT_TYPE=7"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcusim::Esbus& bus = dcu.AttachEsbus(0);
  dcusim::EsbusCart& cart = *bus.CartAt(1);
  cart.AddCut(dcusim::EsbusId(0, 3, 7), "INTRO", 0, 0, 30, 0, 0);
  cart.current = dcusim::EsbusId(0, 3, 7);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  auto selects = [&](uint8_t code) { return bus.Selects(code).size(); };
  ASSERT_TRUE(dcu.Wait([&] { return bus.Selects(0x28).size() >= 2 && bus.Selects(0x36).size() >= 2; }, 60000))
      << dcusim::Describe(dcu) << "\n" << p.Log();

  const Bytes play = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // device 0
  const size_t before = selects(0x44);
  for (int attempt = 0; attempt < 4 && selects(0x44) == before; ++attempt) {
    ASSERT_TRUE(p.PostTimeline(38, play));
    dcu.Wait([&] { return bus.Selects(0x44).size() > before; }, 20000);
  }
  ASSERT_GT(selects(0x44), before) << dcusim::Describe(dcu) << "\n" << p.Log();
  const dcusim::EsbusMessage m = bus.Selects(0x44).back();
  EXPECT_EQ(0x80, m.address);
  EXPECT_EQ(1, m.index);
  for (const dcusim::EsbusMessage& x : bus.Messages()) EXPECT_TRUE(x.checksum_ok) << int(x.code);
  EXPECT_TRUE(bus.Dropped().empty());
  EXPECT_TRUE(bus.Anomalies().empty()) << dcusim::Describe(dcu);
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

namespace {
// The DCU packets the panel sent for device `dev`, in order.
std::vector<Bytes> PacketsFor(const dcusim::Dcu& dcu, uint8_t dev) {
  std::vector<Bytes> out;
  for (const auto& r : dcu.Frames())
    if (r.packet_ok && r.packet.device == dev) out.push_back(r.frame.payload);
  return out;
}
}  // namespace

// The operator makes serial port 2 of DCU 1 a VTR from the menu (the
// real panel, no fixture).  The serial master panel gives the port's
// protocol and owner to the DCU and asks both back; once the DCU answered
// them, device control senses the VTR on that port (timeline device 0,
// which the factory device assignment puts on port 2).  The menu gets the
// new type back.
TEST(E2eDcu, PortSetToVtrInTheSetupIsSensedAsAVtr) {
  DcuPanel p({}, false);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcu.AttachVtr(1);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(120000)) << p.Log();
  // Every port has been applied once since the start (type none, board
  // protocol 0); nothing was sensed on port 2.
  const Bytes kType = {0x00, 0x11};
  ASSERT_TRUE(dcu.Wait([&] { return PacketsFor(dcu, 0x41).size() >= 5; }, 60000)) << dcusim::Describe(dcu) << p.Log();
  EXPECT_TRUE(dcu.PortOut(1).empty()) << HexList(dcu.PortOut(1));
  const size_t before = PacketsFor(dcu, 0x41).size();

  ASSERT_TRUE(menu.SendGenMsg(12, 0x3000, true, {2, 2}));
  auto typed = [&] {
    for (const menusim::Record& r : menu.rx().records) {
      menusim::GenMsg g;
      if (menusim::DecodeGenMsg(r, &g) && g.sub_type == 12 && g.code == 0x3000 && g.write && g.params == Bytes{2, 2})
        return true;
    }
    return false;
  };
  auto sensed = [&] {
    const std::vector<Bytes> out = dcu.PortOut(1);
    return std::find(out.begin(), out.end(), kType) != out.end();
  };
  ASSERT_TRUE(dcu.Wait([&] { return menu.Pump(1), sensed() && typed(); }, 60000))
      << HexList(PacketsFor(dcu, 0x41)) << "\n" << HexList(dcu.PortOut(1)) << "\n" << p.Log();
  // The serial board's answer to the panel's information asks makes it
  // apply every port again, so a second start-up application may still
  // have been arriving at the mark: the packets between the mark and the
  // write's own application are the rest of one (board protocol 0), and
  // any whole ones after it.
  const std::vector<Bytes> all = PacketsFor(dcu, 0x41);
  const std::vector<Bytes> want = {
      {0x05, 0x00, 0x03, 0x41, 0xB1, 0x0F}, {0x05, 0x00, 0x03, 0x41, 0xB0, 0x01}, {0x05, 0x00, 0x02, 0x41, 0x70},
      {0x05, 0x00, 0x03, 0x41, 0xB1, 0x01}, {0x05, 0x00, 0x02, 0x41, 0x71},
  };
  std::vector<Bytes> start_up = want;
  start_up[1] = {0x05, 0x00, 0x03, 0x41, 0xB0, 0x00};
  const auto protocol = std::find(all.begin() + static_cast<long>(before), all.end(), want[1]);
  ASSERT_TRUE(protocol != all.end() && protocol - all.begin() > static_cast<long>(before))
      << "no protocol write for the VTR after the mark: " << HexList(all);
  const size_t at = static_cast<size_t>(protocol - all.begin()) - 1;
  ASSERT_GE(all.size(), at + 5);
  const std::vector<Bytes> rest(all.begin() + static_cast<long>(before), all.begin() + static_cast<long>(at));
  std::vector<Bytes> rest_want(start_up.end() - static_cast<long>(rest.size() % start_up.size()), start_up.end());
  while (rest_want.size() < rest.size()) rest_want.insert(rest_want.end(), start_up.begin(), start_up.end());
  EXPECT_EQ(HexList(rest_want), HexList(rest));
  const std::vector<Bytes> applied(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at) + 5);
  EXPECT_EQ(HexList(want), HexList(applied));
  // Port 1, whose type stayed none, is not sensed.
  EXPECT_TRUE(dcu.PortOut(0).empty()) << HexList(dcu.PortOut(0));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

namespace {
// The menu's device replies of `code` (0x22xx) for device 0, the newest
// last.
std::vector<Bytes> DeviceRepliesOf(const menusim::MenuApp& menu, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& r : DeviceReplies(menu))
    if (r.size() >= 3 && r[0] == 0xA2 && r[1] == code && r[2] == 0x00) out.push_back(r);
  return out;
}
}  // namespace

// The VTR of device 0 read back through the menu: stopped, status code 8
// (0x2202) and its timer's time, 01:02:03:04, as the current time
// (0x2201).  A manual play reaches it as 20 01; the status then reads 9
// and the current time moves on with the VTR's timer.  The device log of
// the VTR on the network debugger shows the senses sent (S) and the
// answers that came back (R).
TEST(E2eDcu, VtrStatusAndTimeReadBackAndPlayMovesTheTime) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcusim::Vtr& vtr = dcu.AttachVtr(0);
  const uint8_t kAt[4] = {0x04, 0x03, 0x02, 0x01};  // frames, seconds, minutes, hours
  vtr.SetTimerFrames(dcusim::BcdToFrames(kAt, 30));
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(120000)) << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09}, kTimer = {0x61, 0x0C, 0x04};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == cmd;
    return n;
  };
  auto serve = [&](const std::function<bool()>& until, int ms) {
    return dcu.Wait([&] { return menu.Pump(1), until(); }, ms);
  };
  // Reads `code` of device 0 until `ok` holds for the newest reply (the
  // panel's image follows the VTR's answers a few fields late); that
  // reply.  The panel answers only what its image holds: a read of the
  // time before the image has one gets no reply, and is asked again once
  // two more status senses have gone out.
  auto read_until = [&](uint8_t code, const std::function<bool(const Bytes&)>& ok) {
    Bytes last;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int attempt = 0; attempt < 20 && !(!last.empty() && ok(last)); ++attempt) {
      const size_t had = DeviceRepliesOf(menu, code).size();
      if (!menu.SendGenMsg(14, static_cast<uint16_t>(0x2200 | code), false, {0x00})) break;
      const size_t sensed = count(kStatus);
      auto replied = [&] { return DeviceRepliesOf(menu, code).size() > had; };
      if (!serve([&] { return replied() || count(kStatus) >= sensed + 2; }, 30000)) break;
      if (!replied()) {
        if (std::chrono::steady_clock::now() > give_up) break;
        --attempt;  // unanswered: not a reply that failed `ok`
        continue;
      }
      last = DeviceRepliesOf(menu, code).back();
      if (!ok(last)) {
        const size_t polled = count(kStatus);
        serve([&] { return count(kStatus) >= polled + 2; }, 30000);
      }
    }
    return last;
  };
  ASSERT_TRUE(serve([&] { return count(kStatus) >= 2 && count(kTimer) >= 2; }, 60000))
      << HexList(dcu.PortOut(0)) << p.Log();

  const Bytes kStopped = {0xA2, 0x02, 0x00, 0x08}, kPlaying = {0xA2, 0x02, 0x00, 0x09};
  EXPECT_EQ(Hex(kStopped), Hex(read_until(0x02, [&](const Bytes& r) { return r == kStopped; })));
  const Bytes kStill = {0xA2, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(Hex(kStill), Hex(read_until(0x01, [&](const Bytes& r) { return r == kStill; })));

  Bytes play(14, 0);
  play[0] = 0x01;  // target set: device 0
  ASSERT_TRUE(PostUntilSent(p, dcu, {{38, play}}, {0x20, 0x01})) << HexList(dcu.PortOut(0)) << p.Log();
  EXPECT_EQ(Hex(kPlaying), Hex(read_until(0x02, [&](const Bytes& r) { return r == kPlaying; })));
  // Playing, the time read back moves on past the still time, and on
  // again between two reads.
  auto time_of = [](const Bytes& r) {
    return r.size() == 7 ? (uint32_t(r[3]) << 24 | uint32_t(r[4]) << 16 | uint32_t(r[5]) << 8 | r[6]) : 0u;
  };
  const Bytes first = read_until(0x01, [&](const Bytes& r) { return time_of(r) > 0x01020304; });
  ASSERT_GT(time_of(first), 0x01020304u) << Hex(first);
  const Bytes later = read_until(0x01, [&](const Bytes& r) { return time_of(r) > time_of(first); });
  EXPECT_GT(time_of(later), time_of(first)) << Hex(first) << " " << Hex(later);
  EXPECT_GT(vtr.TimerFrames(), dcusim::BcdToFrames(kAt, 30));

  // The device log (its ring holds the last few fields): the status
  // senses sent to port 1 of DCU 1 (S) and the VTR's answers (R), which
  // now show it playing (status byte 1: play and standby on).  The VTR
  // goes on answering while the debugger is asked: left unserved for the
  // seconds a session can take to open on a loaded machine, it would
  // leave the ring with senses alone.
  std::string log;
  std::atomic<bool> asked{false};
  std::thread ask([&] {
    log = testutil::AskDebugger(p.Offset(), "log.timeline.device.vtr()");
    asked = true;
  });
  serve([&] { return asked.load(); }, 120000);
  ask.join();
  ASSERT_NE(std::string::npos, log.find("--- (timeline.device.vtr)---\n")) << log;
  bool sent = false, received = false;
  for (const std::string& l : testutil::Lines(log)) {
    if (l.find("VTR        1    1 ") == std::string::npos) continue;
    sent = sent || l.find(" S  61 20 09") != std::string::npos;
    received = received || l.find(" R  79 20 00 81 ") != std::string::npos;
  }
  EXPECT_TRUE(sent) << log;
  EXPECT_TRUE(received) << log;
  EXPECT_TRUE(menu.rx().anomalies.empty());
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// A VTR whose status senses go unanswered (it still answers the rest):
// after some fields without a status answer the port is no longer
// ready and its sensing starts again from the device type request, the
// whole start-up each time, for as long as the status stays mute.  Once
// it answers again the port is polled as before.
TEST(E2eDcu, MutedVtrStatusStartsItsSensingAgain) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcusim::Vtr& vtr = dcu.AttachVtr(0);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09}, kMode = {0x41, 0x36, 0x01}, kClog = {0x20, 0x55};
  auto count = [&](const Bytes& cmd, size_t from) {
    const std::vector<Bytes> all = dcu.PortOut(0);
    size_t n = 0;
    for (size_t i = from; i < all.size(); ++i) n += all[i] == cmd;
    return n;
  };
  ASSERT_TRUE(dcu.Wait([&] { return OutSince(dcu, 0, mark, kTypeAsk).size() > 0 && count(kStatus, mark) >= 3; }, 60000))
      << HexList(dcu.PortOut(0)) << p.Log();

  vtr.Faults().mute_status = true;
  const size_t muted = dcu.PortOut(0).size();
  // The most status senses that went out, unanswered, between a whole
  // start-up (its anti-clog timer request) and the next device type
  // request: the port waits for the status over several senses (one
  // every other field) before it gives up.  (A start-up whose own answers
  // came late on a loaded machine starts again sooner; such a one is not
  // counted.)
  auto longest_wait = [&] {
    const std::vector<Bytes> out = dcu.PortOut(0);
    size_t best = 0, run = 0;
    bool ready = false;
    for (size_t i = muted; i < out.size(); ++i) {
      if (out[i] == kClog) ready = true, run = 0;
      if (out[i] == kStatus && ready) ++run;
      if (out[i] == kTypeAsk) {
        if (ready) best = std::max(best, run);
        ready = false;
      }
    }
    return best;
  };
  ASSERT_TRUE(dcu.Wait([&] { return longest_wait() >= 2 && count(kClog, muted) >= 2; }, 60000))
      << HexList(dcu.PortOut(0)) << p.Log();
  // Each start-up again is a whole one.
  const std::vector<Bytes> out = dcu.PortOut(0);
  size_t first_restart = muted;
  while (out[first_restart] != kTypeAsk) ++first_restart;
  const std::vector<Bytes> again = WithoutStartRepeats(
      std::vector<Bytes>(out.begin() + static_cast<long>(first_restart), out.end()), {kTypeAsk, kMode, kClog});
  EXPECT_TRUE(HasWholeStart(again, {kTypeAsk, kMode, kClog})) << HexList(again);

  vtr.Faults().mute_status = false;
  const size_t answers = dcu.PortAnswers(0).size();
  auto status_answers = [&] {
    const std::vector<Bytes> a = dcu.PortAnswers(0);
    size_t n = 0;
    for (size_t i = answers; i < a.size(); ++i) n += a[i].size() == 11 && a[i][0] == 0x79 && a[i][1] == 0x20;
    return n;
  };
  EXPECT_TRUE(dcu.Wait([&] { return status_answers() >= 3; }, 60000)) << HexList(dcu.PortOut(0)) << p.Log();
  EXPECT_EQ(0u, dcu.PortSendErrors(0));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// A DCU that cannot deliver to the VTR's port answers each frame with a
// send error: the panel logs it and the port's start-up gets no further
// than its device type request, asked again and again, never polled.
// Once the DCU delivers again the whole start-up follows and the VTR is
// polled.
TEST(E2eDcu, SendErrorsKeepTheVtrFromStartingUntilTheyStop) {
  DcuPanel p({"KESMUND_E2E_VTR_PORT=0"}, true);
  ASSERT_TRUE(p.Ok());
  dcusim::Dcu& dcu = p.Dcu();
  dcu.AttachVtr(0);
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLogCount(kReady, 1)) << p.Panel().Stdout() << p.Log();
  const std::string kSendError = "00 : DCU Device Send Error";
  const size_t errors_before = Count(p.Log(), kSendError);
  dcu.SetSendError(0, -1);
  size_t mark = 0;
  ASSERT_TRUE(p.TriggerSettledPort(0, &mark));
  const Bytes kStatus = {0x61, 0x20, 0x09}, kMode = {0x41, 0x36, 0x01}, kClog = {0x20, 0x55};
  auto count = [&](const Bytes& cmd) {
    size_t n = 0;
    for (const Bytes& b : OutSince(dcu, 0, mark, kTypeAsk)) n += b == cmd;
    return n;
  };
  // Three type requests refused, each logged.
  ASSERT_TRUE(dcu.Wait([&] { return count(kTypeAsk) >= 3 && Count(p.LogNow(), kSendError) >= errors_before + 3; }, 60000))
      << HexList(dcu.PortOut(0)) << p.Log();
  EXPECT_EQ(0u, count(kMode)) << HexList(OutSince(dcu, 0, mark, kTypeAsk));
  EXPECT_EQ(0u, count(kStatus)) << HexList(OutSince(dcu, 0, mark, kTypeAsk));
  EXPECT_GE(dcu.PortSendErrors(0), 3u);

  dcu.SetSendError(0, 0);
  ASSERT_TRUE(dcu.Wait([&] { return count(kStatus) >= 2; }, 60000)) << HexList(dcu.PortOut(0)) << p.Log();
  EXPECT_TRUE(HasWholeStart(WithoutStartRepeats(OutSince(dcu, 0, mark, kTypeAsk), {kTypeAsk, kMode, kClog}),
                            {kTypeAsk, kMode, kClog}))
      << HexList(OutSince(dcu, 0, mark, kTypeAsk));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}
