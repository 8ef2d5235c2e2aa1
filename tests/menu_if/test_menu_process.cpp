// The whole panel process against the menu application stand-in: the
// panel stream first, then the processor stream, the address notice,
// reconnection, replacement of a client by a newer one, and a client
// that connects only its processor stream.  With the switcher stand-in
// as processor: a packet of the menu application, and one of a GUI
// client, reaches the switcher, and the switcher's answer comes back to
// the menu application.  The PIP converter stand-in exchanges records
// with Panel Main.
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <set>

#include <algorithm>
#include <chrono>

#include "kesmund_process.h"
#include "menu_fixture.h"
#include "menu_sim.h"
#include "panel_sim.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

// The panel's address on the processor link as the notice carries it:
// network 'D' 10.128.0.0, group 1 (bits 16-21), category "PNL" 1 (third
// octet), host = unit 1: 10.129.1.1.
constexpr uint32_t kPanelAddress = 0x0A810101;

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

class MenuProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = menu_test::ClaimPortOffset();
    ASSERT_GE(offset_, 0) << "no free port window";
    proc_ = std::make_unique<testutil::KesmundProcess>(
        dir_.path(), Words(),
        std::vector<std::string>{"KESMUND_MENU_REPLACE_MS=" + std::to_string(ReplaceMs()),
                                 "KESMUND_PORT_OFFSET=" + std::to_string(offset_)});
  }
  virtual std::vector<std::string> Words() const { return {"-d", "fakevd"}; }
  virtual int ReplaceMs() const { return 300; }
  void TearDown() override {
    if (!proc_) return;
    proc_->Signal(SIGTERM);
    EXPECT_NE(-1, proc_->Wait());
  }
  menusim::PeerConfig PeerConfig() const {
    menusim::PeerConfig c;
    c.unit = 1;
    c.port_offset = offset_;
    return c;
  }
  menusim::MenuAppConfig Config() const {
    menusim::MenuAppConfig c;
    c.unit = 1;
    c.port_offset = offset_;
    c.expect_address = kPanelAddress;
    return c;
  }
  // How often `needle` stands in the panel's log.
  int LogCount(const std::string& needle) const {
    const std::string log = proc_->Log(1);
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
  // Polls every 10 ms, reading only what the log gained since the last poll.
  bool WaitLogCount(const std::string& needle, int n, int ms = 20000) const {
    testutil::LogFollower log(proc_->LogPath(1));
    auto count = [&] {
      const std::string& text = log.Update();
      int k = 0;
      for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++k;
      return k;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (count() >= n) return true;
      usleep(10000);
    }
    return count() >= n;
  }
  // The menu link's lines of the panel's log.
  std::string Log() const {
    std::string out;
    for (const std::string& l : testutil::Lines(proc_->Log(1)))
      if (l.find("[mif") != std::string::npos || l.find("[conv") != std::string::npos ||
          l.find("[gui") != std::string::npos || l.find("[cmd") != std::string::npos)
        out += l + "\n";
    return out;
  }

  testutil::TempDir dir_;
  std::unique_ptr<testutil::KesmundProcess> proc_;
  int offset_ = 0;
};

TEST_F(MenuProcess, NoticeReconnectAndReplacement) {
  menusim::MenuApp a(Config());
  ASSERT_TRUE(a.Connect(20000)) << Log();
  EXPECT_EQ(kPanelAddress, a.LastNotice());
  EXPECT_TRUE(a.rx().anomalies.empty());

  // Closing and coming back gives a second notice.
  a.Close();
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.Connect(20000)) << Log();
  EXPECT_EQ(1u, b.rx().notices.size());

  // A newer client replaces b after the replacement wait; it is served on
  // the next pass.
  menusim::MenuApp c(Config());
  ASSERT_TRUE(c.ConnectPanel(20000));
  ASSERT_TRUE(b.WaitFor([&](const menusim::MenuReceived&) { return b.ClosedByPeer(menusim::MenuApp::PANEL); }, 20000))
      << Log();
  ASSERT_TRUE(c.ConnectProc(20000));
  ASSERT_TRUE(c.WaitNotice(20000)) << Log();
  EXPECT_TRUE(proc_->WaitLog(1, "(Connect) Detected new connection request"));
  EXPECT_TRUE(proc_->WaitLog(1, "accepted peer 127.0.0.1:"));
}

// With the panel's own replacement wait (15 s): a client that comes back
// within half a second after closing is served at once, every time; a
// newer client while one is alive still waits the whole replacement time,
// during which the served one keeps its fields.
class MenuReplaceProcess : public MenuProcess {
 protected:
  int ReplaceMs() const override { return 15000; }
};

TEST_F(MenuReplaceProcess, ClosedClientIsReplacedAtOnceALiveOneAfterTheWait) {
  auto a = std::make_unique<menusim::MenuApp>(Config());
  ASSERT_TRUE(a->Connect(20000)) << Log();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(a->WaitFields(2, 20000));
    a->Close();
    usleep(static_cast<useconds_t>(100000 + 150000 * round));  // back within half a second
    a = std::make_unique<menusim::MenuApp>(Config());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(a->Connect(20000)) << Log();
    // Served without the replacement wait (a connect under the thread
    // sanitizer on a loaded machine takes seconds of its own).
    EXPECT_LT(ElapsedMs(t0), ReplaceMs() / 2) << "round " << round << Log();
  }

  // A live client, one that has sent a frame (a setup read, answered).
  ASSERT_TRUE(a->SendRecord(10, {0x00, 0x08, 3, 19}));
  ASSERT_TRUE(a->WaitFor(
      [](const menusim::MenuReceived& rx) {
        return std::any_of(rx.records.begin(), rx.records.end(), [](const menusim::Record& r) {
          return r.command == 10 && r.data.size() > 4 && r.data[0] == 0x80 && r.data[1] == 0x08;
        });
      },
      20000))
      << Log();
  menusim::MenuApp c(Config());
  ASSERT_TRUE(c.ConnectPanel(20000));
  const auto t1 = std::chrono::steady_clock::now();
  const int fields = a->rx().fields;
  ASSERT_TRUE(a->WaitFor([&](const menusim::MenuReceived&) { return a->ClosedByPeer(menusim::MenuApp::PANEL); },
                         40000))
      << Log();
  EXPECT_GE(ElapsedMs(t1), 14500) << "the live client is let go after the replacement wait";
  EXPECT_GT(a->rx().fields, fields + 60) << "and served until then";
  ASSERT_TRUE(c.ConnectProc(20000));
  ASSERT_TRUE(c.WaitNotice(20000)) << Log();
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

// With the panel's own replacement wait: a connect-and-close on the
// panel-stream port (a port probe) is dropped before it is paired, so the
// next menu client is served; then 16 connections that never speak on
// each stream port give way one after the other, once they are a few
// seconds old, and a menu client that comes after them is served.
TEST_F(MenuReplaceProcess, ProbeAndIdleConnectionsDoNotLockTheStreamPorts) {
  menusim::MenuApp probe(Config());
  ASSERT_TRUE(probe.ConnectPanel(20000));
  ASSERT_TRUE(WaitLogCount("accepted peer 127.0.0.1:", 1)) << Log();
  probe.Close();
  menusim::MenuApp a(Config());
  ASSERT_TRUE(a.Connect(20000)) << Log();
  EXPECT_EQ(1, LogCount("(CrossConnector) closed panel stream dropped")) << Log();
  a.Close();

  IdleConnections idle_pnl(a.pnl_port(), 16), idle_proc(a.proc_port(), 16);
  ASSERT_EQ(16u, idle_pnl.fds.size());
  ASSERT_EQ(16u, idle_proc.fds.size());
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.Connect(30000)) << Log();
  EXPECT_GE(LogCount("stream let go after"), 1) << Log();
  EXPECT_GE(LogCount("(Connect) idle served streams let go after"), 1) << Log();
  EXPECT_TRUE(b.rx().anomalies.empty());
}

// While nobody is connected the two receive threads wait for their
// streams without polling: at most one wake a second each.  A client is
// then served at once.
TEST_F(MenuProcess, IdleReceiveThreadsWakeAtMostOnceASecond) {
  // Thread ids from the start lines "<Thread START: [  tid] name>".
  auto tid_of = [&](const std::string& name) {
    const std::string log = proc_->Log(1);
    const size_t at = log.find("] " + name + ">");
    if (at == std::string::npos) return -1;
    const size_t open = log.rfind('[', at);
    return atoi(log.substr(open + 1, at - open - 1).c_str());
  };
  auto switches = [&](int tid) {
    std::ifstream f("/proc/" + std::to_string(proc_->pid()) + "/task/" + std::to_string(tid) + "/status");
    std::string line;
    long n = 0;
    while (std::getline(f, line))
      // A wake is a voluntary switch (the thread slept); preemptions by a
      // loaded machine are not counted.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += atol(line.substr(line.find(':') + 1).c_str());
    return n;
  };
  ASSERT_TRUE(proc_->WaitLog(1, "] MENU IF RecvPnl>")) << Log();
  ASSERT_TRUE(proc_->WaitLog(1, "] MENU IF RecvProc>")) << Log();
  const int tids[2] = {tid_of("MENU IF RecvProc"), tid_of("MENU IF RecvPnl")};
  ASSERT_GT(tids[0], 0);
  ASSERT_GT(tids[1], 0);
  long before[2];
  for (int i = 0; i < 2; ++i) before[i] = switches(tids[i]);
  const auto t0 = std::chrono::steady_clock::now();
  usleep(3000000);  // the span the wakes are counted over
  const long long ms = ElapsedMs(t0);
  for (int i = 0; i < 2; ++i) {
    const long woke = switches(tids[i]) - before[i];
    EXPECT_LE(woke, ms / 1000 + 2) << (i ? "RecvPnl" : "RecvProc") << " in " << ms << " ms";
  }
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  menusim::GenMsg g;
  ASSERT_TRUE(menu.SendGenMsg(17, 0x0016, false, {}));
  EXPECT_TRUE(menu.WaitGenMsg(17, 0x0016, 600, &g, 20000)) << Log();
}

TEST_F(MenuProcess, BadCountDropsTheConnectionAndTheNextOneIsServed) {
  menusim::MenuApp a(Config());
  ASSERT_TRUE(a.Connect(20000)) << Log();
  ASSERT_TRUE(a.SendBadCount(menusim::MenuApp::PANEL, 1025));
  ASSERT_TRUE(a.WaitFor([&](const menusim::MenuReceived&) { return a.ClosedByPeer(menusim::MenuApp::PANEL); }, 20000))
      << Log();
  EXPECT_TRUE(proc_->WaitLog(1, "data size error(1025 byte) -> socket close"));
  a.Close();
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.Connect(20000)) << Log();
}

// ---- with the switcher stand-in as processor ------------------------------------------
// A packet for switcher 1 (panel setup command, packet id 10, count 5)
// and the switcher's status answer of the same shape.
const std::vector<uint8_t> kToSwitcher = {0x0A, 0x00, 0x05, 0xA1, 0x83, 0x7E, 0x12, 0x34};
const std::vector<uint8_t> kFromSwitcher = {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x00, 0x01, 0x02};

bool Holds(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The switcher stand-in stepped once per field while the test waits; the
// menu application (when there is one) is read between the steps.
class SwitcherRig {
 public:
  explicit SwitcherRig(int port_offset) {
    SwrSimConfig c;
    c.units = {1};
    c.panels = {1};
    c.port_base = 8000 + port_offset;
    swr_ = std::make_unique<SwrSim>(c);
  }
  bool Start() { return swr_->Start(); }
  SwrSim& swr() { return *swr_; }
  // Bytes the switcher received from the panel so far.
  const std::vector<uint8_t>& Received() const {
    static const std::vector<uint8_t> none;
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->received : none;
  }
  template <typename Pred>
  bool Until(Pred pred, int ms, menusim::MenuApp* menu = nullptr) {
    using clock = std::chrono::steady_clock;
    constexpr auto kField = std::chrono::microseconds(16667);
    const auto end = clock::now() + std::chrono::milliseconds(ms);
    auto next = clock::now();
    while (clock::now() < end) {
      if (pred()) return true;
      const auto now = clock::now();
      if (now >= next) {
        swr_->Step();
        next += kField;
        if (next < now) next = now + kField;
      } else {
        swr_->Poll();
      }
      if (menu) {
        menu->Pump(2);
      } else {
        usleep(2000);
      }
    }
    return pred();
  }

 private:
  std::unique_ptr<SwrSim> swr_;
};

TEST_F(MenuProcess, ProcessorPacketReachesTheSwitcherAndItsAnswerTheMenu) {
  SwitcherRig rig(offset_);
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Until([&] { return rig.swr().Connected(1, 1); }, 30000)) << Log();
  // The stand-in sees the link before the panel does; a packet for a
  // link the panel does not hold yet goes nowhere.
  testutil::LogFollower log(proc_->LogPath(1));
  testutil::LogSearch init(log, "ZVK1 initRead");
  ASSERT_TRUE(rig.Until([&] { return init.Found(); }, 30000)) << Log();
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();

  // Menu application -> processor stream (host slot 1) -> Cmd Handler ->
  // switcher 1, bytes as they stand.
  ASSERT_TRUE(menu.SendProc(1, kToSwitcher));
  ASSERT_TRUE(rig.Until([&] { return Holds(rig.Received(), kToSwitcher); }, 20000, &menu))
      << Log() << SwrSim_Describe(*rig.swr().Get(1, 1));

  // Switcher 1's answer -> Cmd Handler's relay -> processor stream, host 1.
  rig.swr().QueuePacket(1, 1, kFromSwitcher);
  auto relayed = [&] {
    for (const menusim::ProcFrame& f : menu.rx().proc)
      if (!f.bare && f.host == 1 && Holds(f.packet, kFromSwitcher)) return true;
    return false;
  };
  ASSERT_TRUE(rig.Until(relayed, 20000, &menu)) << Log();
  EXPECT_TRUE(menu.rx().anomalies.empty());
}

// A client that connects only its processor stream is not served: its
// packet stays unread while the panel sends the switcher a frame every
// field; once a panel stream is there too, both are accepted, the notice
// goes out on the panel stream and the waiting packet reaches the switcher.
TEST_F(MenuProcess, ProcessorStreamAloneIsNotServed) {
  SwitcherRig rig(offset_);
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Until([&] { return rig.swr().Connected(1, 1); }, 30000)) << Log();
  menusim::MenuApp a(Config());
  // The connect completes in the listener's backlog.
  ASSERT_TRUE(a.ConnectProc(20000));
  ASSERT_TRUE(a.SendProc(1, kToSwitcher));
  const size_t frames = rig.swr().Get(1, 1)->frames.size();
  ASSERT_TRUE(rig.Until([&] { return rig.swr().Get(1, 1)->frames.size() >= frames + 60; }, 30000)) << Log();
  EXPECT_FALSE(Holds(rig.Received(), kToSwitcher)) << "a packet of an unserved processor stream";
  EXPECT_TRUE(a.rx().notices.empty());
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.ConnectPanel(20000));
  ASSERT_TRUE(b.WaitNotice(20000)) << Log();
  EXPECT_TRUE(rig.Until([&] { return Holds(rig.Received(), kToSwitcher); }, 20000)) << Log();
}

// ---- the PIP converter ---------------------------------------------------------------
// A setup read (general message sub-type 10, system item SysConfig, code
// 0x8008 with the write flag clear; group 3, item 19) that Panel Main
// answers with the item's code, the index and the value.
const std::vector<uint8_t> kSetupRead = {0x00, 0x08, 3, 19};
// The panel's log line of a converter connection it has taken.
const char kConvConnected[] = "connected, ip=127.0.0.1:";
const std::vector<uint8_t> kSetupAnswer = {0x80, 0x08, 3, 19};

bool IsSetupAnswer(const menusim::Record& r) {
  return r.command == 10 && r.data.size() > kSetupAnswer.size() &&
         std::equal(kSetupAnswer.begin(), kSetupAnswer.end(), r.data.begin());
}

TEST_F(MenuProcess, PanelStreamAndPipConverterRecordsReachPanelMainAndTheAnswersComeBack) {
  menusim::PipConverter conv(PeerConfig());
  ASSERT_TRUE(conv.Connect(20000)) << Log();
  // The connect completes in the backlog: the panel's copies go to the
  // converter once it has taken the connection.
  ASSERT_TRUE(WaitLogCount(kConvConnected, 1)) << Log();
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  auto menu_answered = [&](const menusim::MenuReceived& rx) {
    return std::any_of(rx.records.begin(), rx.records.end(), IsSetupAnswer);
  };
  auto answered = [&](const menusim::PipReceived& rx) {
    return std::any_of(rx.records.begin(), rx.records.end(), IsSetupAnswer);
  };
  // Menu application -> panel stream -> Panel Main (general message);
  // Panel Main's answer -> the panel stream, and its copy -> "PIP Conv IF
  // Tx" -> converter.
  ASSERT_TRUE(menu.SendRecord(10, kSetupRead));
  ASSERT_TRUE(menu.WaitFor(menu_answered, 20000)) << Log();
  ASSERT_TRUE(conv.WaitFor(answered, 20000)) << Log();

  // Converter -> "PIP Conv IF Rx" -> Panel Main; the answer goes to both.
  menu.ClearReceived();
  conv.ClearReceived();
  ASSERT_TRUE(conv.SendRecord(10, kSetupRead));
  ASSERT_TRUE(conv.WaitFor(answered, 20000)) << Log();
  ASSERT_TRUE(menu.WaitFor(menu_answered, 20000)) << Log();
  EXPECT_TRUE(conv.rx().anomalies.empty());
  EXPECT_TRUE(menu.rx().anomalies.empty());

  // A new converter after the first left is served the same way.
  conv.Close();
  menusim::PipConverter next(PeerConfig());
  ASSERT_TRUE(next.Connect(20000));
  ASSERT_TRUE(WaitLogCount(kConvConnected, 2)) << Log();
  ASSERT_TRUE(next.SendRecord(10, kSetupRead));
  EXPECT_TRUE(next.WaitFor(answered, 20000)) << Log();
}

// A connection to the converter port that never sends a frame does not
// lock the converter out: once it has stayed idle for a few seconds with
// the converter waiting behind it, the panel closes it and serves the
// converter.
TEST_F(MenuProcess, IdleConnectionOnTheConverterPortGivesWayToTheConverter) {
  menusim::PipConverter idle(PeerConfig());
  const auto t0 = std::chrono::steady_clock::now();  // the panel takes it after this
  ASSERT_TRUE(idle.Connect(20000));
  ASSERT_TRUE(WaitLogCount(kConvConnected, 1)) << Log();
  menusim::PipConverter conv(PeerConfig());
  ASSERT_TRUE(conv.Connect(20000));
  ASSERT_TRUE(conv.SendRecord(10, kSetupRead));  // waits in the backlogged connection
  auto answered = [](const menusim::PipReceived& rx) {
    return std::any_of(rx.records.begin(), rx.records.end(), IsSetupAnswer);
  };
  ASSERT_TRUE(conv.WaitFor(answered, 20000)) << Log();
  EXPECT_GE(ElapsedMs(t0), 3000) << "the idle peer had its few seconds";
  EXPECT_TRUE(idle.WaitClosed(20000)) << Log();
  EXPECT_EQ(1, LogCount("idle peer closed after")) << Log();
  EXPECT_TRUE(conv.rx().anomalies.empty());
}

// A converter that has sent a frame keeps its connection, also silent and
// with another connection waiting; the waiting one is served after it.
TEST_F(MenuProcess, ConverterThatSentAFrameKeepsItsConnection) {
  auto answered = [](const menusim::PipReceived& rx) {
    return std::any_of(rx.records.begin(), rx.records.end(), IsSetupAnswer);
  };
  menusim::PipConverter conv(PeerConfig());
  ASSERT_TRUE(conv.Connect(20000));
  ASSERT_TRUE(WaitLogCount(kConvConnected, 1)) << Log();
  ASSERT_TRUE(conv.SendRecord(10, kSetupRead));
  ASSERT_TRUE(conv.WaitFor(answered, 20000)) << Log();
  menusim::PipConverter other(PeerConfig());
  ASSERT_TRUE(other.Connect(20000));
  ASSERT_TRUE(other.SendRecord(10, kSetupRead));
  // Past the idle limit the panel has seen the waiting connection and kept
  // its peer.
  ASSERT_TRUE(WaitLogCount("a further connection waits, the peer is kept", 1)) << Log();
  conv.ClearReceived();
  ASSERT_TRUE(conv.SendRecord(10, kSetupRead));
  EXPECT_TRUE(conv.WaitFor(answered, 20000)) << Log();
  EXPECT_TRUE(conv.Connected() && !conv.ClosedByPeer());
  EXPECT_EQ(1, LogCount(kConvConnected)) << Log();
  EXPECT_EQ(0, LogCount("idle peer closed after")) << Log();
  // Once it leaves, the waiting connection is taken and its read answered.
  conv.Close();
  ASSERT_TRUE(WaitLogCount(kConvConnected, 2)) << Log();
  EXPECT_TRUE(other.WaitFor(answered, 20000)) << Log();
}

// Operation commands: a write changes the panel's stored value and a
// later read returns it in the menu's byte order; a DCU error status read
// for an absent DCU is answered only for type 9.
TEST_F(MenuProcess, OperationCommandsAreAnsweredByThePanel) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  menusim::GenMsg g;
  ASSERT_TRUE(menu.SendGenMsg(11, 0x0012, true, {0x12, 0x34}));
  ASSERT_TRUE(menu.WaitGenMsg(11, 0x0012, 600, &g, 20000)) << Log();
  EXPECT_TRUE(g.write);
  EXPECT_EQ((std::vector<uint8_t>{0x34, 0x12}), g.params);
  ASSERT_TRUE(menu.SendGenMsg(11, 0x0007, true, {5, 0x34, 0x12}));
  ASSERT_TRUE(menu.WaitGenMsg(11, 0x0007, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{5, 0x12, 0x34}), g.params);
  ASSERT_TRUE(menu.SendGenMsg(11, 0x001B, false, {1, 1, 1}));  // absent: nothing
  ASSERT_TRUE(menu.SendGenMsg(11, 0x001B, false, {1, 9, 0}));
  ASSERT_TRUE(menu.WaitGenMsg(11, 0x001B, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{1, 9, 0}), g.params);  // the type 1 read sent nothing before it
  // A macro status read is answered by the next encode pass.
  ASSERT_TRUE(menu.SendGenMsg(17, 0x0016, false, {}));
  ASSERT_TRUE(menu.WaitGenMsg(17, 0x0016, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{0}), g.params);
  // Menu setup area: a write, then the read answers the bytes written.
  ASSERT_TRUE(menu.SendGenMsg(18, 0x0000, true, {0x00, 0x64, 0x00, 0x03, 7, 8, 9}));
  ASSERT_TRUE(menu.SendGenMsg(18, 0x0000, false, {0x00, 0x64, 0x00, 0x03}));
  ASSERT_TRUE(menu.WaitGenMsg(18, 0x0000, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x64, 0x00, 0x03, 7, 8, 9}), g.params);
  // Router level button.
  ASSERT_TRUE(menu.SendGenMsg(22, 0x0001, true, {1, 2}));
  ASSERT_TRUE(menu.WaitGenMsg(22, 0x0001, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), g.params);
  // Key unit configuration of a line without units.
  ASSERT_TRUE(menu.SendGenMsg(2, 0x0000, false, {15}));
  ASSERT_TRUE(menu.WaitGenMsg(2, 0x0000, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{15, 255, 255, 255, 255, 255, 255, 255, 255}), g.params);
  // Crosspoint pad copy of a whole ME set is echoed unchanged; a data
  // copy is refused (result 1) by a panel without a file service.
  ASSERT_TRUE(menu.SendGenMsg(24, 0x0010, true, {0x01, 0xFF, 0x41, 0xFF}));
  ASSERT_TRUE(menu.WaitGenMsg(24, 0x0010, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0xFF, 0x41, 0xFF}), g.params);
  ASSERT_TRUE(menu.SendGenMsg(24, 0x0000, true, {2, 1, 0, 0, 0, 0x9B}));
  ASSERT_TRUE(menu.WaitGenMsg(24, 0x0001, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 1}), g.params);
  EXPECT_TRUE(menu.rx().anomalies.empty());
}

// ---- peers seen through the operation and error status messages ------------------------
// Index of the first general message from `from` on that is {sub_type,
// code with the write flag} followed by `params`; -1 when none.
int FindGenMsg(const menusim::MenuApp& m, uint16_t sub_type, uint16_t code, const std::vector<uint8_t>& params,
               size_t from = 0) {
  const std::vector<menusim::Record>& r = m.rx().records;
  for (size_t i = from; i < r.size(); ++i) {
    menusim::GenMsg g;
    if (r[i].command == sub_type && menusim::DecodeGenMsg(r[i], &g) && g.write &&
        g.code == (code & ~menusim::WRITE_FLAG) && g.params == params)
      return static_cast<int>(i);
  }
  return -1;
}

// The processor status of host slot 1 follows the switcher stand-in's
// link: the panel reports the link coming up (129) and going (128) on its
// own, and answers a read with 1 while it is up and 0 after.
TEST_F(MenuProcess, ProcessorStatusFollowsTheSwitcherLink) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  auto rig = std::make_unique<SwitcherRig>(offset_);
  ASSERT_TRUE(rig->Start());
  auto reported = [&](uint8_t status) { return FindGenMsg(menu, 11, 0x8002, {1, status}) >= 0; };
  ASSERT_TRUE(rig->Until([&] { return rig->swr().Connected(1, 1) && reported(0x81); }, 30000, &menu)) << Log();
  const size_t before_read = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(11, 0x0002, false, {1}));
  ASSERT_TRUE(rig->Until([&] { return FindGenMsg(menu, 11, 0x8002, {1, 1}, before_read) >= 0; }, 20000, &menu))
      << Log();

  rig.reset();  // the switcher goes away
  ASSERT_TRUE(menu.WaitFor([&](const menusim::MenuReceived&) { return reported(0x80); }, 30000)) << Log();
  const size_t after = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(11, 0x0002, false, {1}));
  ASSERT_TRUE(menu.WaitFor(
      [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 11, 0x8002, {1, 0}, after) >= 0; }, 20000))
      << Log();
  EXPECT_TRUE(menu.rx().anomalies.empty());
}

// The field summary tells the menu that panel input arrived since the
// summary before: the summaries of fields without input are plain, and a
// press on the controller stand-in sets bit 7.
TEST_F(MenuProcess, FieldSummaryMarksControllerInput) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  pnlsim::Controller line0(0);
  for (int i = 0; i < 2000 && !line0.Connect("127.0.0.1", 9910 + 1 + offset_); ++i) usleep(10000);
  ASSERT_TRUE(line0.Connected());
  ASSERT_TRUE(line0.SendConfig({pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255}));
  ASSERT_TRUE(line0.SendDataRequest({0, 15}));
  ASSERT_TRUE(line0.WaitFor([](const pnlsim::Received& r) { return r.ticks > 5 && !r.devices.empty(); }, 20000));
  ASSERT_TRUE(menu.WaitFields(10, 20000));

  // Without input the summaries are plain.
  const int before = menu.rx().input_summaries;
  ASSERT_TRUE(menu.WaitFields(30, 20000));
  EXPECT_EQ(before, menu.rx().input_summaries);
  // Unit 0, LED button 1 pressed and released.
  ASSERT_TRUE(line0.SendSwitch(0, 5, 1, 1, 1));
  ASSERT_TRUE(line0.SendSwitch(0, 5, 1, 0, 1));
  EXPECT_TRUE(menu.WaitFor([&](const menusim::MenuReceived& r) { return r.input_summaries > before; }, 20000))
      << Log();
}

// Module self-diagnosis reports of the controllers reach the menu (sub-
// type 10, 0x801C, line, the 8 report bytes), every line with a report in
// line order; a line whose controller went away is no longer reported.
// An hour meter written by the menu is answered with the DCU error
// status it made (over: threshold 0).
TEST_F(MenuProcess, ErrorStatusChangesReachTheMenu) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  // A controller that names its line by a data request.
  auto connect = [&](int line) {
    auto c = std::make_unique<pnlsim::Controller>(line);
    for (int i = 0; i < 2000 && !c->Connect("127.0.0.1", 9910 + 1 + offset_); ++i) usleep(10000);
    if (c->Connected()) {
      EXPECT_TRUE(c->SendDataRequest({static_cast<uint8_t>(line)}));
    }
    return c;
  };
  auto line0 = connect(0);
  auto line3 = connect(3);
  ASSERT_TRUE(line0->Connected() && line3->Connected());
  const std::vector<uint8_t> r0 = {1, 1, 1, 0x41, 10, 1, 2, 3}, r3 = {2, 0, 0, 0x22, 192, 168, 0, 9};
  auto with_line = [](int line, const std::vector<uint8_t>& r) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(line)};
    p.insert(p.end(), r.begin(), r.end());
    return p;
  };
  // Waits for the reports of `lines` sent from record `from` on, in order.
  auto reports = [&](size_t from, const std::vector<std::pair<int, std::vector<uint8_t>>>& lines) {
    return menu.WaitFor(
        [&](const menusim::MenuReceived&) {
          int at = static_cast<int>(from) - 1;
          for (const auto& l : lines)
            if ((at = FindGenMsg(menu, 10, 0x801C, with_line(l.first, l.second), static_cast<size_t>(at + 1))) < 0)
              return false;
          return true;
        },
        20000);
  };
  ASSERT_TRUE(line0->SendSelfdiag(r0));
  ASSERT_TRUE(reports(0, {{0, r0}})) << Log();
  size_t mark = menu.rx().records.size();
  ASSERT_TRUE(line3->SendSelfdiag(r3));
  ASSERT_TRUE(reports(mark, {{0, r0}, {3, r3}})) << Log();

  // Line 0 goes; its drop and the next report of line 3 are handled on
  // the same thread, in this order.
  line0->Close();
  ASSERT_TRUE(proc_->WaitLog(1, "[line=00] disconnected")) << Log();
  mark = menu.rx().records.size();
  ASSERT_TRUE(line3->SendSelfdiag(r3));
  ASSERT_TRUE(reports(mark, {{3, r3}})) << Log();
  EXPECT_LT(FindGenMsg(menu, 10, 0x801C, with_line(0, r0), mark), 0);
  EXPECT_EQ(std::string::npos, proc_->Log(1).find("Status send error"));

  // DCU unit 1, fan 2 hour meter: 5 hours is over, 0 is not.
  menusim::GenMsg g;
  ASSERT_TRUE(menu.SendGenMsg(11, 0x001B, true, {1, 4, 2, 0, 0, 0, 0, 5}));
  ASSERT_TRUE(menu.WaitGenMsg(11, 0x001B, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{1, 4, 2, 0xFF, 0, 0, 0, 5}), g.params);
  ASSERT_TRUE(menu.SendGenMsg(11, 0x001B, true, {1, 4, 2, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(menu.WaitGenMsg(11, 0x001B, 600, &g, 20000)) << Log();
  EXPECT_EQ((std::vector<uint8_t>{1, 4, 2, 0, 0, 0, 0, 0}), g.params);
}

// Macro commands reach the macro engine's slots: the crosspoint attach
// mode is kept in the attach store and the attach register by the engine,
// both answered back; a recall for editing makes its register current; a refused
// menu macro run and an attach register above 250 answer nothing (the
// macro status read after them is the marker).
TEST_F(MenuProcess, MacroCommandsAreAnsweredByTheMacroEngine) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  // The menu link serves before the setup store's start-up has checked
  // (and, in a fresh image, formatted) the attach area: wait for it.
  ASSERT_TRUE(proc_->WaitLog(1, "MacroAttach          : ")) << Log();
  struct Case {
    uint16_t code;
    std::vector<uint8_t> request, answer;
  };
  const Case cases[] = {
      {0x0013, {2}, {2}},           // crosspoint attach mode 2 -> kept by the attach store
      {0x0018, {7}, {7}},           // attach register 7 -> kept by the engine
      {0x0003, {0, 5}, {0, 5}},     // recall register 5 for edit -> the current register is 5
  };
  // The recall for edit also turns the online edit mode on and makes 5 the
  // attach register; the engine tells the menu at its next pass.
  const std::pair<uint16_t, std::vector<uint8_t>> after_recall[] = {{0x8004, {1}}, {0x8018, {5}}};
  // The start-up format of a fresh attach area also tells the menu its
  // crosspoint attach mode (0): look for the answer after each request.
  for (const Case& c : cases) {
    const size_t from = menu.rx().records.size();
    ASSERT_TRUE(menu.SendGenMsg(17, c.code, true, c.request));
    EXPECT_TRUE(menu.WaitFor(
        [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 17, 0x8000 | c.code, c.answer, from) >= 0; },
        20000))
        << std::hex << c.code << Log();
    if (c.code != 0x0003) continue;
    for (const auto& n : after_recall)
      EXPECT_TRUE(menu.WaitFor(
          [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 17, n.first, n.second, from) >= 0; }, 20000))
          << std::hex << n.first << Log();
  }
  const size_t mark = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(17, 0x0010, true, {5}));    // menu macro run: recorded only
  ASSERT_TRUE(menu.SendGenMsg(17, 0x0018, true, {251}));  // out of range
  ASSERT_TRUE(menu.SendGenMsg(17, 0x0016, false, {}));
  ASSERT_TRUE(menu.WaitFor(
      [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 17, 0x8016, {0}, mark) >= 0; }, 20000))
      << Log();
  for (size_t i = mark; i < menu.rx().records.size(); ++i) {
    menusim::GenMsg g;
    if (menu.rx().records[i].command == 17 && menusim::DecodeGenMsg(menu.rx().records[i], &g)) {
      // The recorded menu macro run asks for the attach status, current
      // event and work-changed replies; nothing else answers.
      const bool expected = g.code == 0x0016 || g.code == 0x0005 || g.code == 0x000D || g.code == 0x000F;
      EXPECT_TRUE(expected) << "unexpected answer " << std::hex << g.code << " " << testing::PrintToString(g.params);
    }
  }
}

// A whole-set crosspoint pad copy from ME1 to its second program copies
// the utility-mode button assignment in the setup store: the four
// buttons of the target set come to the menu as setup items (0x90A5),
// after the echo.
TEST_F(MenuProcess, PadCopyOfAWholeSetCopiesTheUtilityModeButtons) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  // Set 0x01, button 2: 14 (factory 10, 11, 12, 13).
  ASSERT_TRUE(menu.SendGenMsg(10, 0x10A5, true, {0x01, 2, 0x00, 14}));
  ASSERT_TRUE(menu.WaitFor(
      [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 10, 0x90A5, {0x01, 2, 0x00, 14}) >= 0; }, 20000))
      << Log();
  const size_t mark = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(24, 0x0010, true, {0x01, 0xFF, 0x41, 0xFF}));
  auto copied = [&](const menusim::MenuReceived&) {
    int at = FindGenMsg(menu, 24, 0x8010, {0x01, 0xFF, 0x41, 0xFF}, mark);
    for (uint8_t b = 0; b < 4 && at >= 0; ++b) {
      const uint8_t v = b == 2 ? 14 : static_cast<uint8_t>(10 + b);
      at = FindGenMsg(menu, 10, 0x90A5, {0x41, b, 0x00, v}, static_cast<size_t>(at + 1));
    }
    return at >= 0;
  };
  EXPECT_TRUE(menu.WaitFor(copied, 20000)) << Log();
}

// A whole-set crosspoint pad copy copies every part of the set: the home
// page, the page labels and page jumps of the pads and the display rows
// (here the gray-out of row 1) of ME1 come to the menu as setup items of
// its second program; a one-page copy takes one page's jumps to another
// set and page.
TEST_F(MenuProcess, PadCopiesCarryHomePageLabelsJumpsAndDisplayRows) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  const std::vector<uint8_t> label = {'P', 'A', 'G', 'E', ' ', 'T', 'W', 'O', ' ', ' ', ' ', ' '};
  auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Item {
    uint16_t code;
    std::vector<uint8_t> index;  // after the set code
    std::vector<uint8_t> value;
  };
  const Item items[] = {
      {0x108D, {}, {5}},          // home page
      {0x1091, {2}, label},       // label of page 2
      {0x10A2, {3, 4}, {7}},      // page 3, button 4 jumps to page 7
      {0x10A6, {1, 0}, {1}},      // display row 1 grayed out
  };
  for (const Item& it : items) {
    const std::vector<uint8_t> p = with(with({0x01}, it.index), it.value);
    ASSERT_TRUE(menu.SendGenMsg(10, it.code, true, p));
    ASSERT_TRUE(menu.WaitFor(
        [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 10, it.code | 0x8000, p) >= 0; }, 20000))
        << std::hex << it.code << Log();
  }
  size_t mark = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(24, 0x0010, true, {0x01, 0xFF, 0x41, 0xFF}));
  auto copied = [&](const menusim::MenuReceived&) {
    if (FindGenMsg(menu, 24, 0x8010, {0x01, 0xFF, 0x41, 0xFF}, mark) < 0) return false;
    for (const Item& it : items)
      if (FindGenMsg(menu, 10, it.code | 0x8000, with(with({0x41}, it.index), it.value), mark) < 0) return false;
    return true;
  };
  EXPECT_TRUE(menu.WaitFor(copied, 20000)) << Log();

  mark = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(24, 0x0010, true, {0x01, 3, 0x02, 6}));
  auto page_copied = [&](const menusim::MenuReceived&) {
    return FindGenMsg(menu, 24, 0x8010, {0x01, 3, 0x02, 6}, mark) >= 0 &&
           FindGenMsg(menu, 10, 0x90A2, {0x02, 6, 4, 7}, mark) >= 0;
  };
  EXPECT_TRUE(menu.WaitFor(page_copied, 20000)) << Log();
}

// After a factory start every valid region code is selected in the
// region select-all setting: the menu reads 1 for codes 0 and 96.
TEST_F(MenuProcess, FactoryStartSelectsEveryRegionForSelectAll) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  ASSERT_TRUE(menu.SendGenMsg(10, 0x1043, false, {0}));
  ASSERT_TRUE(menu.SendGenMsg(10, 0x1043, false, {96}));
  auto answered = [&](const menusim::MenuReceived&) {
    return FindGenMsg(menu, 10, 0x9043, {0, 1}) >= 0 && FindGenMsg(menu, 10, 0x9043, {96, 1}) >= 0;
  };
  EXPECT_TRUE(menu.WaitFor(answered, 20000)) << Log();
  EXPECT_EQ(-1, FindGenMsg(menu, 10, 0x9043, {96, 0}));
}

// A compact key unit (ky116) that a controller reports on line 0 registers
// as unit 0 of the line: the menu's key pair write for it is stored and
// echoed with the new pair.
TEST_F(MenuProcess, CompactKeyUnitOfAControllerTakesItsKeyPair) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  pnlsim::Controller line0(0);
  for (int i = 0; i < 2000 && !line0.Connect("127.0.0.1", 9910 + 1 + offset_); ++i) usleep(10000);
  ASSERT_TRUE(line0.Connected());
  ASSERT_TRUE(line0.SendConfig({pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY116, 255, 255, 255, 255}));
  ASSERT_TRUE(line0.SendDataRequest({0, 15}));
  ASSERT_TRUE(line0.WaitFor([](const pnlsim::Received& r) { return r.ticks > 5 && !r.devices.empty(); }, 20000));
  ASSERT_TRUE(menu.WaitFields(10, 20000));
  const size_t mark = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(10, 0x1058, true, {0x00, 0x12, 0x34}));
  EXPECT_TRUE(menu.WaitFor(
      [&](const menusim::MenuReceived&) { return FindGenMsg(menu, 10, 0x9058, {0x00, 0x12, 0x34}, mark) >= 0; },
      20000))
      << Log();
}

// Inhibiting a DSK fader module from the menu turns its lamps off: the
// controller of the key fader module (ky113, unit 3 of line 0) receives
// its 24 LED buttons off, its four character displays blank and its
// fader indicator at 0.
TEST_F(MenuProcess, DskFaderModuleInhibitTurnsTheModulesLampsOff) {
  menusim::MenuApp menu(Config());
  ASSERT_TRUE(menu.Connect(20000)) << Log();
  pnlsim::Controller line0(0);
  for (int i = 0; i < 2000 && !line0.Connect("127.0.0.1", 9910 + 1 + offset_); ++i) usleep(10000);
  ASSERT_TRUE(line0.Connected());
  ASSERT_TRUE(line0.SendConfig({pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY113, 255, 255, 255, 255}));
  ASSERT_TRUE(line0.SendDataRequest({0, 15}));
  ASSERT_TRUE(line0.WaitFor([](const pnlsim::Received& r) { return r.ticks > 5 && !r.devices.empty(); }, 20000));
  ASSERT_TRUE(menu.WaitFields(10, 20000));
  const size_t mark = line0.rx().devices.size();
  ASSERT_TRUE(menu.SendGenMsg(10, 0x107B, true, {0, 1}));
  struct Seen {
    std::set<int> leds_off, displays;
    bool fader_zero = false;
  };
  auto seen = [&](const pnlsim::Received& r) {
    Seen s;
    for (size_t i = mark; i < r.devices.size(); ++i) {
      const pnlsim::DeviceRec& d = r.devices[i];
      if (d.line != 0 || d.unit != 3) continue;
      if (d.kind == 5 && d.lamp == 0) s.leds_off.insert(d.number);
      if (d.kind == 19 && std::all_of(d.lines.begin(), d.lines.end(), [](const pnlsim::DeviceRec::Line& l) {
            return l.text.find_first_not_of(" ") == std::string::npos;
          }))
        s.displays.insert(d.number);
      if (d.kind == 20 && d.a == 0 && d.c == 0 && d.e == 0) s.fader_zero = true;
    }
    return s;
  };
  EXPECT_TRUE(line0.WaitFor(
      [&](const pnlsim::Received& r) {
        const Seen s = seen(r);
        return s.leds_off.size() == 24 && s.displays.size() == 4 && s.fader_zero;
      },
      20000))
      << seen(line0.rx()).leds_off.size() << " LED buttons off, " << seen(line0.rx()).displays.size()
      << " displays blank\n"
      << Log();
}

// ---- GUI clients (debug word "gui") -----------------------------------------------------
class GuiProcess : public MenuProcess {
 protected:
  std::vector<std::string> Words() const override { return {"-d", "fakevd", "-d", "gui"}; }
};

TEST_F(GuiProcess, ClientPacketsReachTheSwitcherAndTheSixthClientIsClosed) {
  SwitcherRig rig(offset_);
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Until([&] { return rig.swr().Connected(1, 1); }, 30000)) << Log();
  std::vector<std::unique_ptr<menusim::GuiClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<menusim::GuiClient>(PeerConfig()));
    ASSERT_TRUE(clients.back()->Connect(20000)) << i;
    ASSERT_TRUE(proc_->WaitLog(1, "[id=0" + std::to_string(i) + "] connect")) << Log();
  }
  menusim::GuiClient sixth(PeerConfig());
  ASSERT_TRUE(sixth.Connect(20000));
  EXPECT_TRUE(sixth.WaitClosed(20000)) << Log();

  // GUI client -> host slot 1 through the Cmd Handler -> switcher 1.
  ASSERT_TRUE(clients[4]->SendPacket(kToSwitcher));
  ASSERT_TRUE(rig.Until([&] { return Holds(rig.Received(), kToSwitcher); }, 20000)) << Log();

  // A framing error drops only its client; the others still reach the
  // switcher.
  ASSERT_TRUE(clients[0]->SendBadCount(0));
  EXPECT_TRUE(clients[0]->WaitClosed(20000)) << Log();
  const std::vector<uint8_t> second = {0x0A, 0x00, 0x05, 0xA1, 0x83, 0x7E, 0x56, 0x78};
  ASSERT_TRUE(clients[1]->SendPacket(second));
  ASSERT_TRUE(rig.Until([&] { return Holds(rig.Received(), second); }, 20000)) << Log();
  // Nothing comes back to any client: each reads what the panel sent it
  // (the closed one has already read to its end).
  for (size_t i = 1; i < clients.size(); ++i) EXPECT_TRUE(clients[i]->StaysOpen(200)) << i;
  for (size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(0, clients[i]->stray_bytes()) << i;
  EXPECT_EQ(0, sixth.stray_bytes());
}

}  // namespace
