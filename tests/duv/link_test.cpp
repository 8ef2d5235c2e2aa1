// The packet link against the switcher stand-in, in one process.  The test
// steps both sides field by field and waits on conditions (with bounded
// time-outs), never on fixed sleeps.  The link is a process-wide
// singleton: every test case runs in its own process (ctest).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sysenv.h"
#include "common/xsys.h"
#include "duv/duv.h"
#include "port_window.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

using Bytes = std::vector<uint8_t>;
using testutil::SyslogCapture;

namespace {

// The stand-in of the running test.  It is kept alive after the test (and
// only replaced by the next test's), so that no socket closes while the
// process exits with the link's threads still in place.
SwrSim* g_sim = nullptr;
void quiet_sink(int, const char*) {}

// The link's next frame write, held: the link's write hook, run by the
// writing thread just before the write, reports it and waits there until
// the test lets it go.  The wait's time-out only ends a faulty run, which
// then fails on `timed_out`.
struct WriteGate {
  std::mutex mu;
  std::condition_variable cv;
  bool armed = false;
  bool entered = false;
  bool released = false;
  bool timed_out = false;
  int locks_held = -1;  // peer record mutexes the writer held at the write
};
WriteGate g_gate;

void gate_hook(int) {
  const int held = duvRecordLocksHeldForTest();
  std::unique_lock<std::mutex> lk(g_gate.mu);
  if (!g_gate.armed) return;
  g_gate.armed = false;
  g_gate.entered = true;
  g_gate.locks_held = held;
  g_gate.cv.notify_all();
  g_gate.timed_out = !g_gate.cv.wait_for(lk, std::chrono::seconds(20), [] { return g_gate.released; });
}

// Runs a transmission call on a thread of its own (as the field clock
// does) with its first frame write held; Finish(), or the end of the
// scope, lets the write go and joins the thread.
class HeldWrite {
 public:
  explicit HeldWrite(std::function<void()> call) {
    {
      std::lock_guard<std::mutex> lk(g_gate.mu);
      g_gate.armed = true;
      g_gate.entered = g_gate.released = g_gate.timed_out = false;
      g_gate.locks_held = -1;
    }
    duvSetWriteHookForTest(gate_hook);
    th_ = std::thread(std::move(call));
  }
  ~HeldWrite() { Finish(); }
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;
  // Whether the write was reached (and is now held).
  bool Reached() {
    std::unique_lock<std::mutex> lk(g_gate.mu);
    return g_gate.cv.wait_for(lk, std::chrono::seconds(15), [] { return g_gate.entered; });
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lk(g_gate.mu);
      g_gate.released = true;
      g_gate.cv.notify_all();
    }
    if (th_.joinable()) th_.join();
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> lk(g_gate.mu);
    return g_gate.timed_out;
  }
  int LocksHeld() {
    std::lock_guard<std::mutex> lk(g_gate.mu);
    return g_gate.locks_held;
  }

 private:
  std::thread th_;
};

// The host-slot buffers of one link.
uint8_t g_rbuf[102400];
uint8_t g_sbuf[63488];
uint8_t g_ibuf[63488];

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::ClaimPortWindow();
    delete g_sim;
    g_sim = nullptr;
    SyslogCapture::Clear();
    xsys_set_sink(SyslogCapture::sink);
  }
  void TearDown() override {
    duvSetWriteHookForTest(nullptr);
    duvShutdown();
    if (HasFailure()) {  // what the link said, for the failure report
      std::lock_guard<std::mutex> lk(SyslogCapture::mu());
      for (auto& l : SyslogCapture::lines()) printf("  syslog %d: %s\n", l.first, l.second.c_str());
      if (sim)
        if (const SwrSim::Link* k = sim->Get(1, 1)) printf("  %s\n", SwrSim_Describe(*k).c_str());
    }
    xsys_set_sink(quiet_sink);  // the link's threads outlive the test
  }

  // The stand-in (unit 1, panel 1 unless said otherwise) and the panel's link.
  void StartSim(SwrSimConfig cfg = {}) {
    if (cfg.units == std::vector<int>{1, 2}) cfg.units = {1};
    cfg.reconnect_fields = 5;
    g_sim = sim = new SwrSim(cfg);
    ASSERT_TRUE(sim->Start());
  }
  void InitPanel() {
    uint32_t own = duvCreateAddr("PNL", 'L', 1, 1);
    ASSERT_EQ(duvInit(1, &own), 0);
  }
  int Connect(const char* name, uint8_t* r = g_rbuf, uint8_t* s = g_sbuf, uint8_t* i = g_ibuf) {
    return duvConnect(name, r, sizeof g_rbuf, s, sizeof g_sbuf, i, sizeof g_ibuf);
  }
  void StartAll() {
    StartSim();
    InitPanel();
    id = Connect("SWR001L001");
    ASSERT_GT(id, 100);
    ASSERT_TRUE(WaitUp());
  }

  bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (sim) sim->Poll();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
  bool WaitUp() {
    return WaitFor([&] { return duvIsConnected(id) == 1 && sim->Connected(1, 1); });
  }
  const SwrSim::Link& L() { return *sim->Get(1, 1); }

  // The panel assembles and sends this field's frame; the stand-in takes
  // it, then sends its own.
  void PanelField(bool expect_frame = true) {
    size_t before = L().frames.size();
    ASSERT_EQ(duvTrigS(), 0);
    ASSERT_EQ(duvTrigV(), 0);
    if (expect_frame) {
      ASSERT_TRUE(WaitFor([&] { return L().frames.size() > before; })) << SwrSim_Describe(L());
    }
  }
  // The stand-in's field: it sends its frames, then the test waits until
  // the panel's receive thread has read them (lockstep in that direction).
  void SimStep() {
    sim->Step();
    int fd = PanelEndOf(L().own);
    if (fd >= 0)
      WaitFor([&] {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) != 0 || n == 0;
      });
  }
  // The panel's end of a connection of the stand-in (both are in this
  // process): the socket whose local and peer addresses mirror sim_fd's.
  static int PanelEndOf(int sim_fd) {
    sockaddr_in me{}, peer{};
    socklen_t l1 = sizeof me, l2 = sizeof peer;
    if (sim_fd < 0 || getsockname(sim_fd, reinterpret_cast<sockaddr*>(&me), &l1) != 0 ||
        getpeername(sim_fd, reinterpret_cast<sockaddr*>(&peer), &l2) != 0)
      return -1;
    for (int fd = 3; fd < 1024; ++fd) {
      sockaddr_in a{}, b{};
      socklen_t la = sizeof a, lb = sizeof b;
      if (fd == sim_fd || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 || a.sin_family != AF_INET ||
          getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
        continue;
      if (a.sin_addr.s_addr == peer.sin_addr.s_addr && a.sin_port == peer.sin_port &&
          b.sin_addr.s_addr == me.sin_addr.s_addr && b.sin_port == me.sin_port)
        return fd;
    }
    return -1;
  }
  // Waits until the panel's receive ring holds `n` bytes and returns them.
  Bytes Recv(size_t n) {
    Bytes got;
    WaitFor([&] {
      uint8_t b[4096];
      int r = duvRecv(id, b, sizeof b);
      if (r > 0) got.insert(got.end(), b, b + r);
      return got.size() >= n;
    });
    return got;
  }

  // As WaitFor, leaving the stand-in alone (a poll would let it reconnect).
  static bool WaitQuiet(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!cond()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  SwrSim* sim = nullptr;
  int id = 0;
};

TEST_F(LinkTest, NodesBuiltToThePortRulesConnectBothWays) {
  StartAll();
  // The stand-in knew the panel's connection by its source port, and the
  // panel knew the stand-in's by its own: one peer record for both.
  EXPECT_EQ(L().accepts, 1);
  EXPECT_EQ(L().connects, 1);
  EXPECT_EQ(duvGetNumRequest(), 0);
  EXPECT_EQ(duvGetPeerStatus(id), 0);
  EXPECT_EQ(duvGetMyGroup(), 1);
  EXPECT_EQ(duvGetMyAddr(), 0x7F010101u);
  EXPECT_EQ(duvGetStatus(), 1);
  EXPECT_TRUE(SyslogCapture::Has("DUV [init] DUV version V2.2.1 on 127.1.1.1", 6));
  EXPECT_TRUE(SyslogCapture::Has("DUV [api] 101:127.1.2.1: duvConnect: buffer size (R:102400, S:61440, I:63488)"));
  EXPECT_TRUE(WaitFor([] { return SyslogCapture::Has("connection established"); }));
}

TEST_F(LinkTest, FramesEveryFieldInLockstep) {
  StartAll();
  const int kFields = 200;
  Bytes sent_normal, sent_urgent;
  for (int f = 0; f < kFields; ++f) {
    // Panel to switcher: a normal packet every field, urgent bytes every third.
    Bytes pkt = {3, 3, 0x30, 0x80, static_cast<uint8_t>(f)};
    ASSERT_EQ(duvSend(id, pkt.data(), pkt.size(), kDuvNormal), 5);
    sent_normal.insert(sent_normal.end(), pkt.begin(), pkt.end());
    if (f % 3 == 0) {
      Bytes u(700, static_cast<uint8_t>(f));
      ASSERT_EQ(duvSend(id, u.data(), u.size(), kDuvUrgent), 700);
      sent_urgent.insert(sent_urgent.end(), u.begin(), u.end());
    }
    PanelField();
    // Switcher to panel: one marker byte per field.
    sim->QueueUrgent(1, 1, {static_cast<uint8_t>(f)});
    sim->Step();
    ASSERT_EQ(Recv(1), Bytes{static_cast<uint8_t>(f)});
  }
  // Exactly one 'p' frame per panel field, at most 1,024 payload bytes a field.
  const auto& frames = L().frames;
  int p_frames = 0;
  std::map<uint32_t, int> payload_per_field, p_per_field;
  for (const auto& fr : frames) {
    EXPECT_TRUE(fr.type == 'p' || fr.type == 'v');
    EXPECT_TRUE(fr.on_own);  // the panel sends on the connection the switcher opened
    payload_per_field[fr.field] += fr.length - 4;
    if (fr.type == 'p') ++p_per_field[fr.field], ++p_frames;
  }
  EXPECT_EQ(p_frames, kFields);
  for (auto& [field, n] : p_per_field) EXPECT_EQ(n, 1) << field;
  for (auto& [field, n] : payload_per_field) EXPECT_LE(n, 1024) << field;
  // Everything arrived once, in order: urgent bytes and whole packets.
  size_t total = sent_normal.size() + sent_urgent.size();
  EXPECT_EQ(L().received.size(), total);
  EXPECT_EQ(duvIsConnected(id), 1);
  EXPECT_EQ(L().own_closes + L().acc_closes, 0);
}

TEST_F(LinkTest, TransmissionSendsAFrameOnce) {
  StartAll();
  PanelField();
  size_t n = L().frames.size();
  EXPECT_EQ(duvTrigV(), 0);  // no new assembly: nothing to send
  EXPECT_EQ(duvTrigV(), 0);
  SimStep();
  PanelField();
  EXPECT_EQ(L().frames.size(), n + 1);
}

// Held answers (empty 'p' frames) keep the link past the 60-field
// time-out; what was queued meanwhile comes once the hold is let go.
TEST_F(LinkTest, HeldAnswersKeepTheLinkAndComeAfterTheHold) {
  StartAll();
  sim->HoldAnswers(1, 1, true);
  sim->QueueUrgent(1, 1, {0x51});
  for (int f = 1; f <= 90; ++f) {
    PanelField();
    SimStep();
    ASSERT_EQ(duvIsConnected(id), 1) << "field " << f;
  }
  uint8_t b[16];
  EXPECT_EQ(0, duvRecv(id, b, sizeof b)) << "nothing passes a hold";
  EXPECT_EQ(0, L().own_closes + L().acc_closes);
  sim->HoldAnswers(1, 1, false);
  PanelField();
  sim->Step();
  EXPECT_EQ(Recv(1), Bytes{0x51});
}

TEST_F(LinkTest, SilentPeerIsClosedOnThe62ndFieldAndComesBack) {
  StartAll();
  for (int f = 0; f < 3; ++f) {
    PanelField();
    sim->QueueUrgent(1, 1, {0x42});
    sim->Step();
    ASSERT_EQ(Recv(1), Bytes{0x42});  // the last read before the silence
  }
  sim->GoSilent(1, 1, 1000);
  const size_t before = L().frames.size();
  for (int f = 1; f <= 61; ++f) {
    PanelField();
    SimStep();
    ASSERT_EQ(duvIsConnected(id), 1) << "field " << f;
  }
  EXPECT_EQ(L().frames.size(), before + 61);
  // The 62nd field sends nothing and closes the link.
  PanelField(false);
  EXPECT_TRUE(WaitFor([&] { return duvIsConnected(id) == 0; }));
  EXPECT_TRUE(WaitFor([&] { return L().own < 0 && L().acc < 0; }));
  EXPECT_EQ(L().frames.size(), before + 61);
  EXPECT_TRUE(SyslogCapture::Has("v_dead > 60 ... closing", 4));

  // The stand-in speaks again and reconnects: the link comes back by itself.
  sim->GoSilent(1, 1, 0);
  ASSERT_TRUE(WaitFor([&] {
    sim->Step();
    return duvIsConnected(id) == 1 && sim->Connected(1, 1);
  }));
  PanelField();
  sim->QueueUrgent(1, 1, {0x43});
  sim->Step();
  EXPECT_EQ(Recv(1), Bytes{0x43});
}

TEST_F(LinkTest, PeerSendingEveryFieldIsNeverClosed) {
  StartAll();
  for (int f = 0; f < 150; ++f) {
    PanelField();
    SimStep();  // an empty 'p' frame
  }
  EXPECT_EQ(duvIsConnected(id), 1);
  EXPECT_EQ(L().own_closes + L().acc_closes, 0);
  EXPECT_FALSE(SyslogCapture::Has("v_dead"));
}

TEST_F(LinkTest, IllegalHeaderIsReportedInTheNextFrame) {
  StartAll();
  for (int length : {3, 1029}) {
    SCOPED_TRACE(length);
    PanelField();
    sim->SendIllegalHeader(1, 1, length);
    sim->Step();
    ASSERT_TRUE(WaitFor([&] { return (duvGetPeerStatus(id) & 0x7F) == 16; }));
    PanelField();
    EXPECT_EQ(L().frames.back().type, 'p');
    EXPECT_EQ(L().frames.back().flags, 16);
    // The connection stays; the next good frame clears the status.
    sim->QueueUrgent(1, 1, {7});
    sim->Step();
    EXPECT_EQ(Recv(1), Bytes{7});
    PanelField();
    EXPECT_EQ(L().frames.back().flags, 0);
  }
  EXPECT_TRUE(SyslogCapture::Has("illegal header: 70 00 00 03", 3));
  EXPECT_TRUE(SyslogCapture::Has("illegal header: 70 00 04 05", 3));
  EXPECT_EQ(duvIsConnected(id), 1);
}

TEST_F(LinkTest, SplitFramesAndPacketsArriveOnceInOrder) {
  StartAll();
  // A frame written in two parts, one field apart.
  Bytes a(300);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
  sim->QueueUrgent(1, 1, a);
  sim->SplitNextFrame(1, 1);
  PanelField();
  SimStep();
  PanelField();
  SimStep();
  EXPECT_EQ(Recv(300), a);
  // A packet split across two frames.
  Bytes pkt = {3, 9, 0x30, 0x85, 1, 2, 3, 4, 5, 6, 7};
  sim->QueuePacket(1, 1, pkt);
  sim->SplitNextPacket(1, 1);
  for (int f = 0; f < 2; ++f) {
    PanelField();
    SimStep();
  }
  EXPECT_EQ(Recv(pkt.size()), pkt);
  EXPECT_EQ(duvGetPeerStatus(id), 0);
}

TEST_F(LinkTest, SecondAcceptedConnectionReplacesTheFirst) {
  StartAll();
  // Another connection from the switcher's loopback source port rule
  // (same port modulo 100) belongs to the same peer.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in src{}, dst{};
  src.sin_family = dst.sin_family = AF_INET;
  src.sin_addr.s_addr = htonl(0x7F000001u);
  src.sin_port = htons(static_cast<uint16_t>(Sys_Port(8121)));
  dst.sin_addr.s_addr = htonl(0x7F010101u);
  dst.sin_port = htons(static_cast<uint16_t>(Sys_Port(8111)));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
  EXPECT_TRUE(WaitFor([&] { return L().own_closes == 1; }));  // the old one was reset
  // The accept thread writes its line after letting the record go.
  EXPECT_TRUE(WaitFor([] { return SyslogCapture::Has("closing old connection"); }));
  // The new connection is read.
  const uint8_t frame[] = {'p', 0, 0, 7, 0xA, 0xB, 0xC};
  ASSERT_EQ(send(fd, frame, sizeof frame, 0), static_cast<ssize_t>(sizeof frame));
  EXPECT_EQ(Recv(3), (Bytes{0xA, 0xB, 0xC}));
  EXPECT_EQ(duvGetNumRequest(), 0);
  close(fd);
}

TEST_F(LinkTest, PeerThatStopsReadingIsClosedAndComesBack) {
  SwrSimConfig cfg;
  cfg.rcvbuf = 4096;
  StartSim(cfg);
  InitPanel();
  id = Connect("SWR001L001");
  ASSERT_TRUE(WaitUp());
  sim->StopReading(1, 1, true);
  Bytes u(1000, 0x5A);
  int f = 0;
  for (; f < 20000 && duvIsConnected(id) == 1; ++f) {
    duvSend(id, u.data(), u.size(), kDuvUrgent);
    PanelField(false);
    SimStep();
  }
  ASSERT_TRUE(WaitFor([&] { return duvIsConnected(id) == 0; })) << "after " << f << " fields";
  // The first failed or short send closes the link; nothing more is sent on
  // that connection, so the peer never sees a frame cut and then another.
  EXPECT_EQ(SyslogCapture::Count(": send: "), 1);
  sim->StopReading(1, 1, false);
  ASSERT_TRUE(WaitFor([&] {
    sim->Step();
    return duvIsConnected(id) == 1 && sim->Connected(1, 1);
  }));
  PanelField();
}

// A frame is written with no peer record's mutex held: the link's calls
// on other threads are answered while the write is in progress, and the
// frame still goes whole once it is let go.
TEST_F(LinkTest, PeerCallsAreAnsweredWhileAFrameIsWritten) {
  StartAll();
  const Bytes u(300, 0x33);
  ASSERT_EQ(duvSend(id, u.data(), u.size(), kDuvUrgent), 300);
  ASSERT_EQ(duvTrigS(), 0);
  HeldWrite field([] { duvTrigV(); });
  ASSERT_TRUE(field.Reached());
  EXPECT_EQ(duvGetPeerStatus(id), 0);
  EXPECT_EQ(duvIsConnected(id), 1);
  EXPECT_EQ(duvSend(id, u.data(), 10, kDuvUrgent), 10);
  EXPECT_EQ(duvGetNumRequest(), 0);
  field.Finish();
  EXPECT_FALSE(field.TimedOut()) << "the calls waited for the write";
  EXPECT_EQ(field.LocksHeld(), 0);
  ASSERT_TRUE(WaitFor([&] { return L().received.size() >= 300; }));
  EXPECT_EQ(L().received, u);
  PanelField();
  EXPECT_TRUE(WaitFor([&] { return L().received.size() == 310; }));
  EXPECT_EQ(SyslogCapture::Count(": send: "), 0);
}

// The peer closed while a frame is written to it: the socket's number
// stays the writer's until the write is over, so the frame never reaches
// another socket opened meanwhile, the failed write on the closed
// connection is no send failure of the link, and the number is closed
// after.
TEST_F(LinkTest, CloseDuringAWriteNeverReachesAReusedNumber) {
  StartAll();
  const int panel_fd = PanelEndOf(L().own);  // the panel sends on the stand-in's connection
  ASSERT_GE(panel_fd, 0);
  // Its receive thread reads it (and would close it at the end of its read).
  const std::string reader = "(" + std::to_string(panel_fd) + "): ";
  ASSERT_TRUE(WaitFor([&] { return SyslogCapture::Has(reader + "start receiving"); }));
  // A socket of the test's, opened before so that it takes no number let go below.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const Bytes u(300, 0x44);
  ASSERT_EQ(duvSend(id, u.data(), u.size(), kDuvUrgent), 300);
  ASSERT_EQ(duvTrigS(), 0);
  HeldWrite field([] { duvTrigV(); });
  ASSERT_TRUE(field.Reached());
  ASSERT_EQ(duvClose(id), 0);
  // Both connections off the record and the reader of the written one gone.
  ASSERT_TRUE(WaitQuiet([&] { return duvIsConnected(id) == 0; }));
  ASSERT_TRUE(WaitQuiet([&] { return SyslogCapture::Has(reader + "stop receiving"); }));
  // The test's socket again, under the written number if that were free.
  const int other = fcntl(pair[0], F_DUPFD_CLOEXEC, panel_fd);
  ASSERT_GE(other, 0);
  EXPECT_NE(other, panel_fd) << "the number was let go under the write";
  field.Finish();
  EXPECT_FALSE(field.TimedOut());
  uint8_t b[2048];
  const ssize_t got = recv(pair[1], b, sizeof b, MSG_DONTWAIT);
  const int recv_errno = errno;
  EXPECT_EQ(got, -1) << "the frame went to another socket";
  EXPECT_EQ(recv_errno, EAGAIN);
  EXPECT_TRUE(WaitQuiet([&] { return fcntl(panel_fd, F_GETFD) == -1 && errno == EBADF; }))
      << "the writer closes the number";
  EXPECT_EQ(SyslogCapture::Count(": send: "), 0);
  close(other);
  close(pair[0]);
  close(pair[1]);
  // The link comes back and carries frames.
  ASSERT_TRUE(WaitFor([&] {
    sim->Step();
    return duvIsConnected(id) == 1 && sim->Connected(1, 1);
  }));
  const size_t before = L().received.size();
  ASSERT_EQ(duvSend(id, u.data(), 5, kDuvUrgent), 5);
  PanelField();
  EXPECT_TRUE(WaitFor([&] { return L().received.size() == before + 5; }));
}

// One frame is written to a peer at a time, so frames never interleave on
// the stream: independent bytes that meet a field frame's write wait in
// their ring for the next call, and a field frame that meets an
// independent frame's write is dropped with a line.
TEST_F(LinkTest, OneFrameWriteAtATimePerPeer) {
  StartAll();
  const Bytes ind = {1, 2, 3, 4, 5};
  ASSERT_EQ(duvSend(id, ind.data(), ind.size(), kDuvIndependent), 5);
  size_t n = L().frames.size();
  ASSERT_EQ(duvTrigS(), 0);
  {
    HeldWrite field([] { duvTrigV(); });
    ASSERT_TRUE(field.Reached());
    EXPECT_EQ(duvTrigI(id), DUV_OK);
  }
  EXPECT_EQ(duvTrigI(id), DUV_OK);
  ASSERT_TRUE(WaitFor([&] { return L().frames.size() >= n + 2; }));
  EXPECT_EQ(L().frames[n].type, 'p');
  EXPECT_EQ(L().frames[n + 1].type, 'i');
  EXPECT_EQ(L().frames[n + 1].length, 9);

  ASSERT_EQ(duvSend(id, ind.data(), ind.size(), kDuvIndependent), 5);
  n = L().frames.size();
  {
    HeldWrite independent([&] { EXPECT_EQ(duvTrigI(id), DUV_OK); });
    ASSERT_TRUE(independent.Reached());
    ASSERT_EQ(duvTrigS(), 0);
    ASSERT_EQ(duvTrigV(), 0);
    EXPECT_TRUE(SyslogCapture::Has("another frame being written, frame dropped", 4));
  }
  PanelField();  // the next field's frame goes
  ASSERT_TRUE(WaitFor([&] { return L().frames.size() >= n + 2; }));
  EXPECT_EQ(L().frames[n].type, 'i');
  EXPECT_EQ(L().frames[n + 1].type, 'p');
  EXPECT_EQ(L().frames.size(), n + 2);
  EXPECT_EQ(L().received.size(), 10u);
  EXPECT_EQ(duvIsConnected(id), 1);
}

TEST_F(LinkTest, SendArgumentsRingsAndClose) {
  StartSim();
  InitPanel();
  EXPECT_EQ(Connect("XYZ001L001"), DUV_E_ARG);
  EXPECT_EQ(Connect("SWR064L001"), DUV_E_ARG);
  EXPECT_EQ(Connect("SWR001L000"), DUV_E_ARG);
  EXPECT_EQ(duvConnect("SWR001L001", g_rbuf, 2047, g_sbuf, sizeof g_sbuf, g_ibuf, sizeof g_ibuf), DUV_E_ARG);
  id = Connect("SWR001L001");
  ASSERT_GT(id, 100);
  EXPECT_EQ(Connect("SWR001L001"), id);  // the same peer again
  Bytes d(1025, 1);
  EXPECT_EQ(duvSend(id, d.data(), 0, kDuvNormal), 0);
  EXPECT_EQ(duvSend(id, nullptr, 3, kDuvNormal), DUV_E_ARG);
  EXPECT_EQ(duvSend(id, d.data(), 1025, kDuvNormal), DUV_E_ARG);
  EXPECT_EQ(duvSend(999, d.data(), 5, kDuvNormal), DUV_E_ID);
  const int free_v = duvGetAvailableBufferSize(id);
  const int free_p = duvGetAvailableUrgentBufferSize(id);
  EXPECT_EQ(free_p, 1023);
  EXPECT_EQ(duvSend(id, d.data(), 5, 4), 0);
  EXPECT_EQ(duvGetAvailableBufferSize(id), free_v);
  EXPECT_EQ(duvSend(id, d.data(), 1024, kDuvUrgent), DUV_E_SEND_FULL);
  EXPECT_EQ(duvSend(id, d.data(), 1000, kDuvUrgent), 1000);
  EXPECT_EQ(duvSend(id, d.data(), 100, kDuvNormal), 100);
  EXPECT_EQ(duvGetAvailableUrgentBufferSize(id), 23);
  EXPECT_EQ(duvGetAvailableBufferSize(id), free_v - 100);
  EXPECT_EQ(duvRecv(id, d.data(), 0), 0);
  EXPECT_EQ(duvRecv(id, nullptr, 10), DUV_E_ARG);
  EXPECT_EQ(duvRecv(id, d.data(), 10), 0);
  EXPECT_EQ(duvRecv(999, d.data(), 10), DUV_E_ID);
  EXPECT_EQ(duvGetPeerStatus(999), DUV_E_ID);
  EXPECT_EQ(duvClose(999), DUV_E_ID);
  // The normal ring refuses what no longer fits, with a line.
  int sent = 0;
  while (duvSend(id, d.data(), 1024, kDuvNormal) == 1024) ++sent;
  EXPECT_GT(sent, 50);
  EXPECT_TRUE(SyslogCapture::Has("duvSend: NORMAL buffer full", 3));

  ASSERT_TRUE(WaitUp());
  EXPECT_EQ(duvGetPeerStatus(id), 0);
  // Close: rings emptied, both connections closed, status bit 7 set.
  EXPECT_EQ(duvClose(id), 0);
  EXPECT_EQ(duvGetAvailableUrgentBufferSize(id), 1023);
  EXPECT_EQ(duvGetAvailableBufferSize(id), free_v);
  EXPECT_TRUE(WaitFor([&] { return duvIsConnected(id) == 0; }));
  EXPECT_EQ(duvGetPeerStatus(id) & 0x80, 0x80);
  EXPECT_TRUE(SyslogCapture::Has("DUV [api] " + std::to_string(id) + ":127.1.2.1: duvClose"));
  // The peer's reconnection reopens it (the record stays requested).
  ASSERT_TRUE(WaitFor([&] {
    sim->Step();
    return duvIsConnected(id) == 1;
  }));
}

TEST_F(LinkTest, PeerIdsFrom140GetNoFrames) {
  if (duvGetMyAddr() != 0) GTEST_SKIP() << "needs a process of its own (ctest runs it so)";
  StartSim();
  InitPanel();
  // 39 peers that never answer take ids 101 to 139.
  const char* cats[] = {"DME", "SPP", "DCU", "RTR", "UCP"};
  int made = 0;
  static uint8_t r[39][2048], s[39][3072], ix[39][1024];
  for (const char* c : cats)
    for (int h = 1; h <= 9 && made < 39; ++h) {
      char name[16];
      snprintf(name, sizeof name, "%s001L%03d", c, h);
      ASSERT_EQ(duvConnect(name, r[made], 2048, s[made], 3072, ix[made], 1024), 101 + made) << name;
      ++made;
    }
  id = Connect("SWR001L001");
  ASSERT_EQ(id, 140);
  ASSERT_TRUE(WaitUp());
  for (int f = 0; f < 5; ++f) {
    PanelField(false);
    SimStep();
  }
  sim->QueueUrgent(1, 1, {9});
  sim->Step();
  EXPECT_EQ(Recv(1), Bytes{9});  // it is connected and reads
  EXPECT_TRUE(L().frames.empty());
  EXPECT_EQ(SyslogCapture::Count("peer id above 139"), 1);
}

TEST(LinkUninitTest, CallsBeforeInitSayNotInitialised) {
  if (duvGetMyAddr() != 0) GTEST_SKIP() << "needs a process of its own (ctest runs it so)";
  uint8_t b[4096];
  EXPECT_EQ(duvConnect("SWR001L001", b, 4096, b, 4096, b, 4096), DUV_E_NOT_INIT);
  EXPECT_EQ(duvSend(101, b, 1, 2), DUV_E_NOT_INIT);
  EXPECT_EQ(duvRecv(101, b, 1), DUV_E_NOT_INIT);
  EXPECT_EQ(duvClose(101), DUV_E_NOT_INIT);
  EXPECT_EQ(duvTrigS(), DUV_E_NOT_INIT);
  EXPECT_EQ(duvTrigV(), DUV_E_NOT_INIT);
  EXPECT_EQ(duvIsConnected(101), 0);
  EXPECT_EQ(duvGetMyAddr(), 0u);
  EXPECT_EQ(duvGetStatus(), 0);
  EXPECT_EQ(duvInit(-1, nullptr), DUV_E_ARG);
  EXPECT_EQ(duvInit(1, nullptr), DUV_E_ARG);
  EXPECT_EQ(duvInit(2, nullptr), DUV_E_ARG) << "every mode but probing needs the address";
  EXPECT_EQ(duvInit(7, nullptr), DUV_E_ARG);
  EXPECT_EQ(duvShutdown(), 0);
}

}  // namespace

// The link's threads carry their names (and the peer's id) in the
// operating system, as top and perf show them.
TEST_F(LinkTest, ThreadsCarryTheirNames) {
  StartAll();
  auto names = [] {
    std::vector<std::string> out;
    if (DIR* d = opendir("/proc/self/task")) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string comm = testutil::ReadFile(std::string("/proc/self/task/") + e->d_name + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        out.push_back(comm);
      }
      closedir(d);
    }
    return out;
  };
  const std::string n = std::to_string(id);
  for (const std::string& want : {std::string("DUV Accept"), "DUV Connect " + n, "DUV Recv " + n + " S",
                                  "DUV Recv " + n + " C"}) {
    EXPECT_TRUE(WaitFor([&] {
      std::vector<std::string> all = names();
      return std::find(all.begin(), all.end(), want) != all.end();
    })) << want;
  }
}

// Process windows lock the units their process uses and interleave
// without sharing one; single-unit claims take the units no window uses
// first, then the windows' units from the top window down, so that a few
// of them held at once leave the other windows free; a claim tries every
// place once a round.
TEST(PortWindowTest, WindowsInterleaveAndSingleUnitsShutAsFewAsTheyCan) {
  const std::vector<int> starts = testutil::ProcessWindowStarts();
  ASSERT_EQ(21u, starts.size());
  std::vector<int> owner(testutil::kPortUnits, -1);  // the window locking a unit
  for (int s : starts) {
    const std::vector<int> units = testutil::ClaimedUnits(testutil::kProcessWindowUnits, s);
    // The panel's ports of the window: 8000 .. 8199, 9500, 9600 .. 9999.
    for (int port : {8000, 8199, 9500, 9601, 9701, 9802, 9911, 9941, 9991, 9999}) {
      const int unit = s + (port - 8000) / 200;
      EXPECT_TRUE(std::find(units.begin(), units.end(), unit) != units.end()) << "window " << s << " port " << port;
    }
    for (int u : units) {
      ASSERT_LT(u, testutil::kPortUnits);
      EXPECT_EQ(-1, owner[static_cast<size_t>(u)]) << "unit " << u << " of windows " << owner[static_cast<size_t>(u)]
                                                    << " and " << s;
      owner[static_cast<size_t>(u)] = s;
    }
  }
  for (unsigned seed : {1u, 7u, 12345u}) {
    const std::vector<int> singles = testutil::ClaimOrder(1, &seed);
    ASSERT_EQ(static_cast<size_t>(testutil::kPortUnits), singles.size());
    const size_t spare = static_cast<size_t>(std::count(owner.begin(), owner.end(), -1));
    EXPECT_EQ(34u, spare);
    // The order: every unit no window locks, then window by window from the top.
    int last_owner = testutil::kPortUnits;
    for (size_t i = 0; i < singles.size(); ++i) {
      const int o = owner[static_cast<size_t>(singles[i])];
      if (i < spare) {
        EXPECT_EQ(-1, o) << "seed " << seed << ", place " << i;
      } else {
        EXPECT_LE(o, last_owner) << "seed " << seed << ", place " << i;
        last_owner = o;
      }
    }
    std::vector<int> sorted = singles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end())) << "a unit tried twice";
    std::vector<int> windows = testutil::ClaimOrder(testutil::kProcessWindowUnits, &seed);
    std::sort(windows.begin(), windows.end());
    EXPECT_EQ(starts, windows) << "seed " << seed;
  }
}
