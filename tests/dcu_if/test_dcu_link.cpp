// The DCU link: framing and identification, the link against the DCU
// stand-in over loopback (hello, binding, conflicts, split and batched
// frames, bad lengths, sends, closes from another thread, a close that
// frees only its own descriptor), the receive buffers and the IP-address
// files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "../duv/port_window.h"
#include "../testutil.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "common/flog.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "dcu_sim.h"
#include "system/system_signal.h"

namespace {

using dcusim::Bytes;

testutil::TempDir& Root() {
  static testutil::TempDir dir;
  return dir;
}

std::atomic<int> g_init_req[kDcuUnits];
void RecordInitReq(int n) {
  if (n >= 0 && n < kDcuUnits) g_init_req[n].fetch_add(1);
}

// The link's thread runs for the whole program, as in the panel.
class LinkEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    const int offset = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset, 0);
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset).c_str(), 1);
    setenv("KESMUND_ROOT", Root().path().c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    ASSERT_EQ(0, flog_open(1, Root().path().c_str(), "kesmund"));
    LogInitialize();
    signal_init();
    DcuIf_Slots().dcu_init_req = RecordInitReq;
    Dcu_ThreadRun();
  }
  void TearDown() override {
    Dcu_ThreadHalt();
    Signal_ResetForTest();
    flog_close();
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LinkEnv);

std::string Log() { return testutil::ReadFile(Root().path() + "/kesmund1.log"); }
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}
std::string IpFile(int d) {
  char path[512];
  Dcu_IpFilePath(d, path, sizeof path);
  return path;
}

dcusim::DcuConfig Cfg(int number, dcusim::Ident ident = dcusim::Ident::F7, int host = -1) {
  dcusim::DcuConfig c;
  c.unit = 1;
  c.number = number;
  c.ident = ident;
  c.host_id = host;
  return c;
}

// Waits, pumping the stand-ins, until the condition holds.
bool WaitFor(std::initializer_list<dcusim::Dcu*> dcus, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    for (auto* d : dcus) d->Pump();
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

void ClearRecv(int d) {
  Dcu_LockData(d - 1);
  duvApl_SetRecvLenDcu(d, 0);
  Dcu_UnlockData(d - 1);
}
int RecvLen(int d) {
  Dcu_LockData(d - 1);
  const int n = duvApl_GetRecvLenDcu(d);
  Dcu_UnlockData(d - 1);
  return n;
}
std::string RecvHex(int d) {
  Dcu_LockData(d - 1);
  const int n = duvApl_GetRecvLenDcu(d);
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02X ", duvApl_GetRecvBufDcu(d, 0)[i]);
    s += b;
  }
  Dcu_UnlockData(d - 1);
  return s;
}

Bytes Le32(uint32_t a, uint32_t b, uint32_t c, int32_t d) {
  Bytes out;
  for (uint32_t v : {a, b, c, static_cast<uint32_t>(d)})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Stops and joins a helper thread when the case ends, a failed
// assertion included.
struct StopAndJoin {
  std::atomic<bool>& stop;
  std::thread& t;
  ~StopAndJoin() {
    stop = true;
    t.join();
  }
};

// A DUV2 body for Dcu_SndDuvMsg: {0, target DCU number, length, packet}.
Bytes SndMsg(int target, const Bytes& packet) {
  Bytes m = Le32(0, static_cast<uint32_t>(target), static_cast<uint32_t>(packet.size()), 0);
  m.resize(12);
  return Cat(m, packet);
}

TEST(DcuFraming, LengthAndIdentification) {
  struct Case {
    const char* name;
    Bytes bytes;
    int length;  // Dcu_GetCommandLength over all the bytes
    int unit;    // Dcu_GetCommandUnitId (when length > 0)
  } cases[] = {
      {"header incomplete", Bytes(15, 0), 0, -1},
      {"payload incomplete", Cat(Le32(8, 0, 3, 6), {5, 0, 3, 0, 0xF7}), 0, -1},
      {"F7 3 -> index 2", Cat(Le32(8, 0, 3, 6), {5, 0, 3, 0, 0xF7, 3}), 22, 2},
      {"C0 from host 5 -> index 2", Cat(Le32(8, 0, 5, 6), {5, 0, 3, 0, 0xC0, 0}), 22, 2},
      {"F7 0 names nothing", Cat(Le32(8, 0, 3, 6), {5, 0, 3, 0, 0xF7, 0}), 22, -1},
      {"F7 5 names nothing", Cat(Le32(8, 0, 3, 6), {5, 0, 3, 0, 0xF7, 5}), 22, -1},
      {"C0 from host 2 names nothing", Cat(Le32(8, 0, 2, 6), {5, 0, 3, 0, 0xC0, 0}), 22, -1},
      {"C0 from the most negative host", Cat(Le32(8, 0, 0x80000000u, 6), {5, 0, 3, 0, 0xC0, 0}), 22, -1},
      {"C0 from host 7 names nothing", Cat(Le32(8, 0, 7, 6), {5, 0, 3, 0, 0xC0, 0}), 22, -1},
      {"F7 without its number byte", Cat(Le32(8, 0, 3, 5), {5, 0, 2, 0, 0xF7}), 21, -1},
      {"F7 on a board slot", Cat(Le32(8, 0, 3, 6), {5, 0, 3, 1, 0xF7, 3}), 22, -1},
      {"not protocol 5", Cat(Le32(8, 0, 3, 6), {4, 0, 3, 0, 0xF7, 3}), 22, -1},
      {"payload of 4", Cat(Le32(8, 0, 3, 4), {5, 0, 1, 0}), 20, -1},
      {"negative length", Le32(8, 0, 3, -5), -1, -1},
      {"length past the ring (2,048 of its 2,047 bytes)", Le32(8, 0, 3, 2032), -1, -1},
      {"largest length, incomplete", Le32(8, 0, 3, 2031), 0, -1},
      {"length near INT32_MAX", Le32(8, 0, 3, 0x7FFFFFF8), -1, -1},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.bytes.size());
    EXPECT_EQ(c.length, Dcu_GetCommandLength(c.bytes.data(), n)) << c.name;
    if (c.length > 0) {
      EXPECT_EQ(c.unit, Dcu_GetCommandUnitId(c.bytes.data(), c.length)) << c.name;
    }
  }
}

// The walk of one read: whole frames in order, the rest left for the next
// read, and a stop at an impossible length after the frames before it.
TEST(DcuFraming, WalkOfARead) {
  const Bytes a = Cat(Le32(8, 0, 3, 6), {5, 0, 3, 0, 0xF7, 3});  // 22 bytes
  const Bytes b = Cat(Le32(8, 0, 3, 4), {5, 0, 1, 0});           // 20 bytes
  const Bytes partial = Bytes(a.begin(), a.begin() + 10);
  const struct {
    const char* name;
    Bytes bytes;
    int used;
    std::vector<std::pair<int, int>> frames;  // offset, length
  } cases[] = {
      {"nothing", {}, 0, {}},
      {"an incomplete header", partial, 0, {}},
      {"one frame", a, 22, {{0, 22}}},
      {"two frames and the start of a third", Cat(Cat(a, b), partial), 42, {{0, 22}, {22, 20}}},
      {"a frame and an impossible length", Cat(a, Le32(8, 0, 3, -5)), -1, {{0, 22}}},
      {"an incomplete payload after a frame", Cat(b, Bytes(a.begin(), a.end() - 1)), 20, {{0, 20}}},
  };
  for (const auto& c : cases) {
    struct Seen {
      const uint8_t* base;
      std::vector<std::pair<int, int>> frames;
    } seen{c.bytes.data(), {}};
    const int used = Dcu_WalkFrames(
        c.bytes.data(), static_cast<int>(c.bytes.size()),
        [](const uint8_t* f, int length, void* p) {
          auto& s = *static_cast<Seen*>(p);
          s.frames.push_back({static_cast<int>(f - s.base), length});
        },
        &seen);
    EXPECT_EQ(used, c.used) << c.name;
    EXPECT_EQ(seen.frames, c.frames) << c.name;
  }
}

// Identification binds, a second claim of the same number takes it over,
// C0 takes the number from the header's host id, and a bad number binds
// nothing.
TEST(DcuLink, HelloIdentifyConflictAndC0) {
  const int reads = g_init_req[2].load();  // counted for the whole program
  dcusim::Dcu a(Cfg(3));
  ASSERT_TRUE(a.Connect());
  // Bound: the flag, then the IP file and the initial reads, in that order
  // on the DCU thread.
  ASSERT_TRUE(WaitFor({&a}, [&] { return Get_DcuConnectFlg(2) == 1 && g_init_req[2].load() == reads + 1; }));
  ASSERT_FALSE(a.Frames().empty());
  const auto& hello = a.Frames().front().frame;
  EXPECT_EQ(8u, hello.category);
  EXPECT_EQ(3u, hello.host);  // unit id 1 + 2
  EXPECT_EQ((Bytes{5, 0, 2, 0, 0x40}), hello.payload);
  EXPECT_EQ("127.0.0.1\n", testutil::ReadFile(IpFile(3)));
  EXPECT_EQ(reads + 1, g_init_req[2].load());
  EXPECT_EQ(1, duv2Apl_checkHost(3));

  dcusim::Dcu b(Cfg(3));
  ASSERT_TRUE(b.Connect());
  ASSERT_TRUE(WaitFor({&a, &b}, [&] { return a.PeerClosed() && g_init_req[2].load() == reads + 2; }));
  EXPECT_EQ(1, Get_DcuConnectFlg(2));
  EXPECT_EQ(1u, Count(Log(), "found conflict unit"));

  dcusim::Dcu c(Cfg(9, dcusim::Ident::C0, 5));
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(WaitFor({&b, &c}, [&] { return b.PeerClosed() && g_init_req[2].load() == reads + 3; }));
  EXPECT_EQ(1, Get_DcuConnectFlg(2));

  // Numbers 0 and 5 bind nothing; their frames are dropped.
  for (int bad : {0, 5}) {
    dcusim::Dcu d(Cfg(bad));
    ASSERT_TRUE(d.Connect());
    ASSERT_TRUE(WaitFor({&d}, [&] { return d.HelloSeen() && Count(Log(), "unit id=" + std::to_string(bad)) > 0; }));
    d.Send(dcusim::Dcp(0x00, 0xF1, {0x43}));
    d.Identify(4);  // a control frame after the dropped ones
    ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(3) == 1; }));
    EXPECT_EQ("", RecvHex(4)) << bad;
    Dcu_CloseConnection(3);
    ASSERT_TRUE(WaitFor({&d}, [&] { return d.PeerClosed(); }));
  }
  Dcu_CloseConnection(2);
  ASSERT_TRUE(WaitFor({&c}, [&] { return c.PeerClosed(); }));
  EXPECT_EQ(0, Get_DcuConnectFlg(2));
  EXPECT_TRUE(WaitFor({}, [] { return !testutil::FileExists(IpFile(3)); })) << "removed by the DCU thread";
}

// Frames split into single bytes and frames batched into one write are
// reassembled and delivered in order, headers stripped.
TEST(DcuLink, SplitAndBatchedFrames) {
  dcusim::Dcu d(Cfg(2));
  d.SetSplit(1);
  ASSERT_TRUE(d.Connect());
  ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(1) == 1; }));
  ClearRecv(2);
  d.Send(dcusim::Dcp(0x00, 0xF1, {0x43}));
  ASSERT_TRUE(WaitFor({&d}, [] { return RecvLen(2) == 6; }));
  EXPECT_EQ("05 00 03 00 F1 43 ", RecvHex(2));

  d.SetSplit(0);
  ClearRecv(2);
  d.BeginBatch();
  d.Send(dcusim::Dcp(0x00, 0xF6, {1}));
  d.Send(dcusim::Dcp(0x00, 0xF6, {2}));
  d.Send(dcusim::Dcp(0x00, 0xF6, {3}));
  d.EndBatch();
  ASSERT_TRUE(WaitFor({&d}, [] { return RecvLen(2) == 18; }));
  EXPECT_EQ("05 00 03 00 F6 01 05 00 03 00 F6 02 05 00 03 00 F6 03 ", RecvHex(2));
  Dcu_CloseConnection(1);
  ASSERT_TRUE(WaitFor({&d}, [&] { return d.PeerClosed(); }));
}

// A frame as long as the ring can hold (2,047 bytes) is taken, also with
// the next frame behind it in the same write; a longer one can never be
// completed and is refused by its length at once.
TEST(DcuLink, FramesUpToTheRingAreTakenLongerOnesRefused) {
  dcusim::Dcu d(Cfg(2));
  ASSERT_TRUE(d.Connect());
  ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(1) == 1; }));
  ClearRecv(2);
  const Bytes big = dcusim::Dcp(0x01, 0xF5, Bytes(2026, 0x5A));  // a payload of 2,031 bytes
  ASSERT_EQ(2031u, big.size());
  d.SendRaw(Cat(Cat(Le32(8, 0, 4, 2031), big), Cat(Le32(8, 0, 4, 6), {5, 0, 3, 0, 0xF1, 0x43})));
  ASSERT_TRUE(WaitFor({&d}, [] { return RecvLen(2) == 2037 || Get_DcuConnectFlg(1) == 0; })) << Log();
  EXPECT_EQ(2037, RecvLen(2)) << Log();
  EXPECT_EQ(1, Get_DcuConnectFlg(1));
  ClearRecv(2);
  const size_t refused = Count(Log(), "bad frame length");
  d.SendRaw(Le32(8, 0, 4, 2032));
  ASSERT_TRUE(WaitFor({&d}, [&] { return d.PeerClosed() && Get_DcuConnectFlg(1) == 0; }));
  EXPECT_EQ(refused + 1, Count(Log(), "bad frame length"));
  EXPECT_EQ(0u, Count(Log(), "write ringbuf err")) << Log();
}

// Bytes a closed connection left in a DCU's receive buffer are gone when
// the DCU is opened again: only the new connection's packets are decoded.
TEST(DcuLink, OpeningEmptiesTheReceiveBuffer) {
  const Bytes left = Cat(Le32(8, 0, 4, 6), {5, 0, 3, 0, 0xF6, 0x01});
  ClearRecv(2);
  Dcu_SetRecvData(left.data(), 1);
  ASSERT_EQ(6, RecvLen(2));
  dcusim::Dcu d(Cfg(2));
  ASSERT_TRUE(d.Connect());
  ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(1) == 1; }));
  EXPECT_EQ(0, RecvLen(2));
  d.Send(dcusim::Dcp(0x00, 0xF6, {0x02}));
  ASSERT_TRUE(WaitFor({&d}, [] { return RecvLen(2) == 6; }));
  EXPECT_EQ("05 00 03 00 F6 02 ", RecvHex(2));
  ClearRecv(2);
  Dcu_SetRecvData(left.data(), 1);
  Dcu_OpenConnection(1, "127.0.0.1");
  EXPECT_EQ(0, RecvLen(2));
  Dcu_CloseConnection(1);
  ASSERT_TRUE(WaitFor({&d}, [&] { return d.PeerClosed(); }));
}

// A length that can never form a frame closes the client at once.
TEST(DcuLink, ImpossibleLengthsClose) {
  for (int32_t length : {-5, 2984}) {
    dcusim::Dcu d(Cfg(2));
    ASSERT_TRUE(d.Connect());
    ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(1) == 1; }));
    d.SendRaw(Le32(8, 0, 4, length));
    // The DCU thread closes the socket, then clears the flag and the file.
    ASSERT_TRUE(WaitFor({&d}, [&] {
      return d.PeerClosed() && Get_DcuConnectFlg(1) == 0 && !testutil::FileExists(IpFile(2));
    })) << length;
  }
}

// The DCU thread closes a DCU's socket once: a descriptor that another
// thread opens meanwhile, on the number the close freed, stays open.  A
// prober thread keeps opening a descriptor and checks that it is still
// open when it closes it, while DCUs are closed for frames of impossible
// length.
TEST(DcuLink, ACloseOnTheDcuThreadLeavesOtherDescriptorsOpen) {
  std::atomic<bool> stop{false};
  std::atomic<long> opened{0}, lost{0};
  std::thread prober([&] {
    while (!stop.load()) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      opened.fetch_add(1);
      if (fcntl(fd, F_GETFD) == -1 || close(fd) != 0) lost.fetch_add(1);
    }
  });
  StopAndJoin join{stop, prober};
  for (int round = 0; round < 500; ++round) {
    dcusim::Dcu d(Cfg(2));
    ASSERT_TRUE(d.Connect()) << round;
    ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(1) == 1; })) << round;
    d.SendRaw(Le32(8, 0, 4, -5));
    ASSERT_TRUE(WaitFor({&d}, [&] { return d.PeerClosed() && Get_DcuConnectFlg(1) == 0; })) << round;
  }
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(0, lost.load()) << "descriptors of another thread closed under it";
}

// Sends: nothing for an unconnected DCU; a packet to a connected one
// arrives framed; a peer that stops reading is closed with its files.
TEST(DcuLink, SendsAndSendFailure) {
  const auto msg = SndMsg;
  EXPECT_EQ(0, Dcu_SndDuvMsg(msg(4, {5, 0, 2, 0, 0x72}).data()));
  Bytes oversize = Le32(0, 4, 1501, 0);
  oversize.resize(12 + 1501);
  EXPECT_EQ(0, Dcu_SndDuvMsg(oversize.data()));

  dcusim::DcuConfig cfg = Cfg(4);
  cfg.rcvbuf = 4096;
  dcusim::Dcu d(cfg);
  ASSERT_TRUE(d.Connect());
  ASSERT_TRUE(WaitFor({&d}, [] { return Get_DcuConnectFlg(3) == 1; }));
  EXPECT_EQ(1, Dcu_SndDuvMsg(msg(4, {5, 0, 2, 0x20, 0x48}).data()));
  ASSERT_TRUE(WaitFor({&d}, [&] { return !d.PacketsOf(0x20, 0x48).empty(); }));
  ASSERT_TRUE(WaitFor({&d}, [] { return RecvLen(4) > 0; }));  // its answer

  const std::string version = Root().path() + "/var/tmp/version2/ZAZ4";
  mkdir((Root().path() + "/var").c_str(), 0755);
  mkdir((Root().path() + "/var/tmp").c_str(), 0755);
  mkdir((Root().path() + "/var/tmp/version2").c_str(), 0755);
  std::ofstream(version) << "v\n";
  d.SetStopReading(true);
  Bytes big(1500, 0);
  big[0] = 5;
  big[1] = (1497 >> 8);
  big[2] = 1497 & 0xFF;
  int sends = 0;
  while (Get_DcuConnectFlg(3) == 1 && sends < 100000) {
    Dcu_SndDuvMsg(msg(4, big).data());
    ++sends;
  }
  EXPECT_EQ(0, Get_DcuConnectFlg(3));
  EXPECT_GE(Count(Log(), "send error, len="), 1u);
  // The DCU thread removes the files of the closed link.
  EXPECT_TRUE(WaitFor({}, [&] { return !testutil::FileExists(IpFile(4)) && !testutil::FileExists(version); }));
  EXPECT_TRUE(testutil::FileExists(Root().path() + "/var/run/DAZ/version_updated"));
}

std::unique_ptr<dcusim::Dcu> g_again;
std::atomic<int> g_downs{0};
// Between a failed send's take-off and the rest of its close: DCU 2
// connects again and is bound.
void ConnectAgainAtTheDown(int n) {
  if (n != 1 || g_downs.fetch_add(1) != 0) return;
  const int before = g_init_req[1].load();
  g_again = std::make_unique<dcusim::Dcu>(Cfg(2));
  ASSERT_TRUE(g_again->Connect());
  ASSERT_TRUE(WaitFor({g_again.get()}, [&] { return g_init_req[1].load() > before; }));
}

// A send fails and DCU 2 connects again before the close of the failed
// link is through: the new link stays connected with its IP-address file,
// and it carries the next send.
TEST(DcuLink, AConnectionMadeWhileAFailedSendClosesStaysUp) {
  dcusim::DcuConfig cfg = Cfg(2);
  cfg.rcvbuf = 4096;
  dcusim::Dcu a(cfg);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(WaitFor({&a}, [] { return Get_DcuConnectFlg(1) == 1; }));
  a.SetStopReading(true);
  g_downs = 0;
  Dcu_SetDownHookForTest(ConnectAgainAtTheDown);
  Bytes big(1500, 0);
  big[0] = 5;
  big[1] = (1497 >> 8);
  big[2] = 1497 & 0xFF;
  for (int sends = 0; g_downs.load() == 0 && sends < 100000; ++sends) Dcu_SndDuvMsg(SndMsg(2, big).data());
  Dcu_SetDownHookForTest(nullptr);
  ASSERT_EQ(1, g_downs.load());
  ASSERT_TRUE(g_again);
  EXPECT_EQ(1, Get_DcuConnectFlg(1));
  EXPECT_EQ("127.0.0.1\n", testutil::ReadFile(IpFile(2)));
  const Bytes to_two = dcusim::Dcp(0x20, 0x48, {0xA2});
  ASSERT_EQ(1, Dcu_SndDuvMsg(SndMsg(2, to_two).data()));
  ASSERT_TRUE(WaitFor({g_again.get()}, [&] {
    for (const auto& r : g_again->Frames())
      if (r.frame.payload == to_two) return true;
    return false;
  }));
  Dcu_CloseConnection(1);
  ASSERT_TRUE(WaitFor({g_again.get()}, [&] { return g_again->PeerClosed(); }));
  g_again.reset();
}

// A close from another thread (the command handler's time-out) ends the
// link; the number can connect again at once.
TEST(DcuLink, CloseFromAnotherThreadThenReconnect) {
  dcusim::Dcu a(Cfg(1));
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(WaitFor({&a}, [] { return Get_DcuConnectFlg(0) == 1; }));
  std::thread closer([] {
    DcuTimeoutFlg[0] = 1;
    Dcu_CloseConnection(0);
  });
  closer.join();
  ASSERT_TRUE(WaitFor({&a}, [&] { return a.PeerClosed(); }));
  EXPECT_EQ(0, duv2Apl_checkHost(1));
  dcusim::Dcu b(Cfg(1));
  ASSERT_TRUE(b.Connect());
  ASSERT_TRUE(WaitFor({&b}, [] { return Get_DcuConnectFlg(0) == 1; }));
  EXPECT_EQ(0, DcuTimeoutFlg[0].load());
  EXPECT_EQ(1, duv2Apl_checkHost(1));
  Dcu_CloseConnection(0);
  ASSERT_TRUE(WaitFor({&b}, [&] { return b.PeerClosed(); }));
}

// The DCU thread closes a DCU (on a frame of impossible length) while
// another thread keeps sending to it, and another DCU connects at once, on
// the descriptor number the close freed: no frame meant for the closed DCU
// may reach the new one, nor a part of one.
TEST(DcuLink, CloseOnTheDcuThreadWhileAnotherThreadSends) {
  const Bytes to_two = dcusim::Dcp(0x20, 0x48, {0xA2});
  const Bytes to_three = dcusim::Dcp(0x20, 0x48, {0xB3});
  std::atomic<bool> stop{false};
  std::atomic<long> passes{0};
  std::thread sender([&] {
    const Bytes m = SndMsg(2, to_two);
    while (!stop.load()) {
      if (Dcu_SndDuvMsg(m.data()) == 0) std::this_thread::yield();
      passes.fetch_add(1);
    }
  });
  StopAndJoin join{stop, sender};

  auto carries = [](const dcusim::Dcu& d, const Bytes& packet) {
    for (const auto& r : d.Frames())
      if (r.frame.payload == packet) return true;
    return false;
  };
  for (int round = 0; round < 20; ++round) {
    dcusim::Dcu a(Cfg(2));
    ASSERT_TRUE(a.Connect());
    ASSERT_TRUE(WaitFor({&a}, [&] { return carries(a, to_two); })) << round;
    dcusim::Dcu b(Cfg(3));
    a.SendRaw(Le32(8, 0, 4, -5));
    ASSERT_TRUE(b.Connect());
    ASSERT_TRUE(WaitFor({&a, &b}, [&] { return a.PeerClosed() && Get_DcuConnectFlg(2) == 1; })) << round;
    EXPECT_EQ(0, Get_DcuConnectFlg(1)) << round;
    // Every send begun before has ended; then a frame of its own reaches
    // DCU 3 behind anything the sender put on its socket.
    const long seen = passes.load();
    ASSERT_TRUE(WaitFor({&b}, [&] { return passes.load() >= seen + 2; })) << round;
    ASSERT_EQ(1, Dcu_SndDuvMsg(SndMsg(3, to_three).data())) << round;
    ASSERT_TRUE(WaitFor({&b}, [&] { return carries(b, to_three); })) << round;
    EXPECT_FALSE(carries(b, to_two)) << round;
    EXPECT_TRUE(b.Anomalies().empty()) << round << ": " << b.Anomalies().front();
    Dcu_CloseConnection(2);
    ASSERT_TRUE(WaitFor({&b}, [&] { return b.PeerClosed(); })) << round;
  }
}

// The receive buffer takes a payload whole or not at all.
TEST(DcuBuffers, FullBufferDropsThePayloadWhole) {
  const Bytes frame = Cat(Le32(8, 0, 3, 5), {5, 0, 2, 0, 0xF1});
  Dcu_LockData(0);
  duvApl_SetRecvLenDcu(1, static_cast<int>(kDcuRecvBytes) - 4);
  Dcu_UnlockData(0);
  Dcu_SetRecvData(frame.data(), 0);
  EXPECT_EQ(static_cast<int>(kDcuRecvBytes) - 4, duvApl_GetRecvLenDcu(1));
  ClearRecv(1);
  Dcu_SetRecvData(frame.data(), 0);
  EXPECT_EQ(5, duvApl_GetRecvLenDcu(1));
  ClearRecv(1);
  // Out of range: neutral answers.
  EXPECT_EQ(-1, Get_DcuConnectFlg(4));
  EXPECT_EQ(-1, Dcu_LockData(-1));
  EXPECT_EQ(duvApl_GetRecvBufDcu(4, 0), duvApl_GetRecvBufDcu(7, 0));
}

// The IP file is rewritten whole: a shorter address keeps no old bytes.
TEST(DcuFiles, IpFileTruncated) {
  Dcu_OpenConnection(0, "10.0.0.25");
  Dcu_OpenConnection(0, "10.0.0.5");
  EXPECT_EQ("10.0.0.5\n", testutil::ReadFile(IpFile(1)));
  Dcu_CloseConnection(0);
  EXPECT_EQ(0, Get_DcuConnectFlg(0));
  EXPECT_TRUE(WaitFor({}, [] { return !testutil::FileExists(IpFile(1)); })) << "removed by the DCU thread";
}

// This panel's version and error status files (DCU number = unit id 1)
// go, other numbers' stay; the version stamp is touched (made when
// missing), the status stamp only when it exists.
TEST(DcuFiles, PanelVersionAndStatusFilesRemovedAndStampsTouched) {
  const std::string root = Root().path();
  for (const char* dir : {"/var", "/var/tmp", "/var/tmp/version2", "/var/tmp/status2", "/var/run", "/var/run/DAZ"})
    mkdir((root + dir).c_str(), 0755);
  const struct {
    const char* what;
    void (*del)();
    const char* file;   // followed by the DCU number
    const char* stamp;
    bool stamp_before;  // the stamp exists (with an old time) before
    bool stamp_after;   // the stamp exists with a new time after
  } cases[] = {
      {"version, no stamp", delDcuVersionNumber, "/var/tmp/version2/ZAZ", "/var/run/DAZ/version_updated", false, true},
      {"version, old stamp", delDcuVersionNumber, "/var/tmp/version2/ZAZ", "/var/run/DAZ/version_updated", true, true},
      {"status, no stamp", delDcuErrorStatus, "/var/tmp/status2/ZAZ", "/var/run/DAZ/status_updated", false, false},
      {"status, old stamp", delDcuErrorStatus, "/var/tmp/status2/ZAZ", "/var/run/DAZ/status_updated", true, true},
  };
  for (const auto& c : cases) {
    const std::string own = root + c.file + "1", other = root + c.file + "2", stamp = root + c.stamp;
    std::ofstream(own) << "v\n";
    std::ofstream(other) << "v\n";
    unlink(stamp.c_str());
    if (c.stamp_before) {
      std::ofstream(stamp) << "";
      const struct utimbuf old = {1000, 1000};
      ASSERT_EQ(0, utime(stamp.c_str(), &old)) << c.what;
    }
    c.del();
    EXPECT_FALSE(testutil::FileExists(own)) << c.what;
    EXPECT_TRUE(testutil::FileExists(other)) << c.what;
    struct stat st{};
    const bool exists = stat(stamp.c_str(), &st) == 0;
    EXPECT_EQ(exists, c.stamp_after) << c.what;
    if (exists) {
      EXPECT_GT(st.st_mtime, 1000) << c.what;
    }
    unlink(other.c_str());
  }
}

std::string g_shown;
int Capture(const char* fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  g_shown += text;
  return n;
}

// What "dcu.command" keeps of each frame: the periodic packets are left
// out, a router bus C0 only when its first data byte changed.
TEST(DcuCommandLog, FilterTable) {
  LogIfEntry_t e{};
  ASSERT_EQ(0, LogIfEntryGet_byName("dcu.command", &e) < 0 ? -1 : 0);
  e.clear();
  struct Case {
    const char* name;
    int dir;  // 0 received, 1 sent, 2 send failed
    Bytes packet;
    const char* kept;  // the entry's text after time and VD, or null
  } cases[] = {
      {"rx 00/F1 status reply", 0, {5, 0, 5, 0x00, 0xF1, 1, 2, 3}, nullptr},
      {"rx 00/F0 option info", 0, {5, 0, 5, 0x00, 0xF0, 1, 2, 3}, "RX    2  00  f0 | 01 02 03 \n"},
      {"tx 00/74 status request", 1, {5, 0, 3, 0x00, 0x74, 9, 9, 9}, nullptr},
      {"tx 00/72 error request", 1, {5, 0, 3, 0x00, 0x72, 4, 5, 6}, "TX    2  00  72 | 04 05 06 \n"},
      {"send failed", 2, {5, 0, 3, 0x00, 0x73, 7, 0, 0}, "TX    2  00  73 | 07 00 00 \n"},
      {"rx 10/C0 first", 0, {5, 0, 5, 0x10, 0xC0, 0x11, 0, 0}, "RX    2  10  c0 | 11 00 00 \n"},
      {"rx 10/C0 same byte", 0, {5, 0, 5, 0x10, 0xC0, 0x11, 1, 1}, nullptr},
      {"rx 10/C0 new byte", 0, {5, 0, 5, 0x10, 0xC0, 0x12, 1, 1}, "RX    2  10  c0 | 12 01 01 \n"},
      {"rx 10 third byte low bits 4", 0, {5, 0, 5, 0x10, 0xC8, 0, 0, 0x0C}, nullptr},
      {"rx 10 third byte low bits 5", 0, {5, 0, 5, 0x10, 0xC8, 0, 0, 0x0D}, "RX    2  10  c8 | 00 00 0d \n"},
      {"rx 45/C8 serial data", 0, {5, 0, 5, 0x45, 0xC8, 1, 2, 3}, nullptr},
      {"tx 45/80 serial data", 1, {5, 0, 5, 0x45, 0x80, 1, 2, 3}, nullptr},
      {"tx 10 router bus", 1, {5, 0, 5, 0x10, 0xC0, 0x11, 0, 0}, "TX    2  10  c0 | 11 00 00 \n"},
      {"21-byte frame", 0, {5, 0, 2, 0x00, 0xF0}, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const Bytes f = Cat(Le32(8, 0, 4, static_cast<int32_t>(c.packet.size())), c.packet);
    if (c.dir == 0)
      DcuLog_RxCommand_Put(1, f.data(), static_cast<int>(f.size()));
    else
      DcuLog_TxCommand_Put(1, f.data(), static_cast<int>(f.size()), c.dir == 1);
    if (c.kept) expected.push_back(c.kept);
  }
  g_shown.clear();
  e.display(Capture);
  const auto lines = testutil::Lines(g_shown);
  ASSERT_GE(lines.size(), 2u) << g_shown;
  EXPECT_EQ("--- (dcu.command)---", lines[0]);
  EXPECT_EQ("TIME           VD       TX UNIT DEV CMD | COMMAND", lines[1]);
  std::vector<std::string> got;
  for (size_t i = 2; i < lines.size(); ++i) got.push_back(lines[i].size() > 24 ? lines[i].substr(24) + "\n" : lines[i]);
  EXPECT_EQ(expected, got) << g_shown;
}

// A frame dropped for a full buffer keeps its entry in the command log,
// and the drops of a field are logged once, with their count, when the
// field has passed.
TEST(DcuBuffers, DroppedFramesAreLoggedOncePerField) {
  LogIfEntry_t e{};
  ASSERT_GE(LogIfEntryGet_byName("dcu.command", &e), 0);
  e.clear();
  const Bytes frame = Cat(Le32(8, 0, 3, 8), {5, 0, 5, 0x00, 0xF0, 1, 2, 3});
  const std::string line = "[unit=1] receive buffer full, ";
  // Drops of earlier cases are logged first.
  System::UpdateVcounter();
  ClearRecv(1);
  Dcu_SetRecvData(frame.data(), 0);
  ClearRecv(1);
  const size_t before = Count(Log(), line);
  Dcu_LockData(0);
  duvApl_SetRecvLenDcu(1, static_cast<int>(kDcuRecvBytes) - 4);
  Dcu_UnlockData(0);
  System::UpdateVcounter();
  for (int i = 0; i < 3; ++i) Dcu_SetRecvData(frame.data(), 0);
  EXPECT_EQ(static_cast<int>(kDcuRecvBytes) - 4, RecvLen(1));
  ClearRecv(1);
  // The next field's first frame is taken, and the drops are logged.
  System::UpdateVcounter();
  Dcu_SetRecvData(frame.data(), 0);
  EXPECT_EQ(8, RecvLen(1));
  const std::string log = Log();
  EXPECT_EQ(before + 1, Count(log, line)) << log;
  EXPECT_EQ(1u, Count(log, line + "frames dropped: 3\n")) << log;
  // A field without drops logs none.
  System::UpdateVcounter();
  Dcu_SetRecvData(frame.data(), 0);
  EXPECT_EQ(before + 1, Count(Log(), line));
  ClearRecv(1);
  g_shown.clear();
  e.display(Capture);
  EXPECT_EQ(6u, Count(g_shown, "RX    1  00  f0 | 01 02 03 \n")) << g_shown;
}

}  // namespace
