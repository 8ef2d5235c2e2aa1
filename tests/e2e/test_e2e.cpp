// End-to-end test of the two roads (stage A): the panel process built with
// the fixture trees of e2e_fixture.h (kesmund_e2e), its internal field
// clock, the module controller stand-in on line 0 and the switcher
// stand-in as the peer of switcher unit 1.
//
// Road 1: a Push on a mapped crosspoint button reaches the switcher as
// exactly one packet within 4 fields, in press order.
// Road 2: the switcher's status answer lights the bound lamp within
// (active blocks / 3 + 3) fields, and not before; a repeat sends nothing;
// a data request resends it.
// Fields are counted by the field ticks (0x8002) the controller receives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/sysenv.h"
#include "kesmund_process.h"
#include "panel_sim.h"
#include "pmp_if/output/pmp_frames.h"
#include "pmp_if/pmp_slots.h"
#include "setup/setup_layout.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using pnlsim::Controller;

constexpr int kSwitchState = 1;  // pressed; 0 released
constexpr uint8_t kLed = 5;
const std::vector<uint8_t> kBoards = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255};

// The fixture's packet at the switcher for button 1..8 of the row (logical
// buttons 0x200..0x207), and the bytes every fixture packet carries.
std::vector<uint8_t> FixturePacket(int button) {
  return {0x0A, 0x00, 0x05, 0xA1, 0x83, 0x7E, 0x02, static_cast<uint8_t>(button - 1)};
}
const std::vector<uint8_t> kAnyFixturePacket = {0x0A, 0x00, 0x05, 0xA1, 0x83, 0x7E};

// Positions of a packet in the bytes a link received.
std::vector<size_t> Find(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  std::vector<size_t> at;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
    at.push_back(size_t(it - hay.begin()));
  return at;
}

bool PortFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The process binds with SO_REUSEADDR: a port that only has connections
  // in TIME_WAIT is free for it.
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// A port offset for this test process: the process's ports (8000 .. 9999
// moved by the offset) lie in a window of its own, claimed with a lock
// file held until the process ends, below the ephemeral range.
int ClaimPortOffset() {
  static int offset = -1;
  if (offset >= 0) return offset;
  unsigned seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  for (int tries = 0; tries < 600 && offset < 0; ++tries) {
    if (tries > 0 && tries % 20 == 0) usleep(50000);  // all taken: wait for one
    const int k = static_cast<int>(rand_r(&seed) % 11);
    char path[64];
    snprintf(path, sizeof path, "/tmp/kesmund_e2e_ports_%d.lock", k);
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    const int o = 1000 + k * 2000;  // 9000 + 2000 k .. 11000 + 2000 k
    bool free_ports = true;
    for (int p : {8011, 8021, 8111, 8121, 9701, 9802, 9803, 9911, 9941, 9991}) free_ports &= PortFree(o + p);
    if (free_ports) {
      offset = o;  // the lock stays with the process
    } else {
      close(fd);
    }
  }
  return offset;
}

class E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const int pid = getpid();
    key_base_ = testutil::UniqueKeyBase();
    port_offset_ = ClaimPortOffset();
    ASSERT_GE(port_offset_, 0) << "no free port window";
    setenv("KESMUND_PORT_OFFSET", std::to_string(port_offset_).c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(key_base_).c_str(), 1);
    SysEnv_Load(true);
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
  }
  void TearDown() override {
    ctl_.clear();
    if (proc_) {
      proc_->Signal(SIGTERM);
      EXPECT_EQ(1, proc_->Wait());
    }
  }

  // The stand-ins and the panel process; the controller of line 0 reports
  // a 16-button crosspoint row (unit 0), a transition module (unit 1, so
  // the line carries ME1) and the menu module (unit 2).
  void Start(const std::vector<std::string>& env = {}, bool with_switcher = true) {
    SwrSimConfig c;
    c.units = {1};
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    std::vector<std::string> e = {"KESMUND_KEY_BASE=" + std::to_string(key_base_),
                                  "KESMUND_PORT_OFFSET=" + std::to_string(port_offset_)};
    e.insert(e.end(), env.begin(), env.end());
    proc_ = std::make_unique<testutil::KesmundProcess>(dir_.path(), std::vector<std::string>{"-d", "fakevd"}, e);
    ctl_.push_back(Connect(0));
    ASSERT_TRUE(ctl_[0]);
    ASSERT_TRUE(ctl_[0]->SendConfig(kBoards));
    ASSERT_TRUE(ctl_[0]->SendDataRequest({0, 15}));
    // The link to the switcher is up and the field ticks run.
    ASSERT_TRUE(Until([&] { return (!with_switcher || swr_->Connected(1, 1)) && Ticks() > 5; }, 1500))
        << Describe();
  }

  std::unique_ptr<Controller> Connect(int line) {
    auto c = std::make_unique<Controller>(line);
    for (int i = 0; i < 500; ++i) {
      if (c->Connect("127.0.0.1", Sys_Port(9910 + 1))) return c;
      usleep(10000);
    }
    return nullptr;
  }

  int Ticks() const { return ctl_[0]->rx().ticks; }

  // One step of both stand-ins (about one field).
  void Step() {
    swr_->Step();
    for (auto& c : ctl_)
      if (c) c->Pump(15);
  }
  template <typename Pred>
  bool Until(Pred pred, int steps) {
    for (int i = 0; i < steps; ++i) {
      if (pred()) return true;
      Step();
    }
    return pred();
  }
  // Steps until the controller has seen `n` more field ticks.
  void Fields(int n) {
    const int until = Ticks() + n;
    Until([&] { return Ticks() >= until; }, n * 20 + 50);
  }

  const std::vector<uint8_t>& AtSwitcher() { return swr_->Get(1, 1)->received; }

  // Each button is its own switch of the unit's switch image (seqid).
  void Press(int unit, int number, int state) {
    ASSERT_TRUE(ctl_[0]->SendSwitch(unit, kLed, number, state, number > 96 ? 96 : number));
  }
  // A press held for a few fields: the scan sees both edges.
  void Click(int unit, int number) {
    Press(unit, number, kSwitchState);
    Fields(4);
    Press(unit, number, 0);
    Fields(1);
  }

  std::string Describe() {
    std::string s = swr_->Get(1, 1) ? SwrSim_Describe(*swr_->Get(1, 1)) : "no link";
    return s + "\n" + proc_->Log().substr(0, 4000);
  }

  testutil::TempDir dir_;
  int key_base_ = 0, port_offset_ = 0;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<testutil::KesmundProcess> proc_;
  std::vector<std::unique_ptr<Controller>> ctl_;
};

TEST_F(E2e, Road1PressesReachTheSwitcherOnceEachInOrder) {
  Start();
  // Button 1 of the row is logical button 0x200 of block 102 (ME1).
  const int t0 = Ticks();
  Press(0, 1, kSwitchState);
  ASSERT_TRUE(Until([&] { return !Find(AtSwitcher(), FixturePacket(1)).empty(); }, 200)) << Describe();
  EXPECT_LE(Ticks() - t0, 4);
  Press(0, 1, 0);
  // Other buttons: a second press of the same one within the double-click
  // time would be a double click, which the fixture does not act on.
  Click(0, 2);
  Click(0, 3);
  Click(0, 4);
  Until([&] { return !Find(AtSwitcher(), FixturePacket(4)).empty(); }, 300);
  Fields(4);
  const std::vector<uint8_t>& rx = AtSwitcher();
  std::vector<size_t> at;
  for (int button = 1; button <= 4; ++button) {
    const auto p = Find(rx, FixturePacket(button));
    ASSERT_EQ(1u, p.size()) << "button " << button;
    at.push_back(p[0]);
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

  // Nothing for an unmapped device or a button whose handler is not bound.
  const size_t before = rx.size();
  Click(0, 200);  // no such button on the row
  Click(2, 1);    // the menu module: its tree's handler is not bound here
  Click(5, 1);    // no such unit
  Fields(6);
  EXPECT_EQ(1u, Find(AtSwitcher(), FixturePacket(1)).size());
  const std::vector<uint8_t> tail(AtSwitcher().begin() + long(before), AtSwitcher().end());
  EXPECT_TRUE(Find(tail, kAnyFixturePacket).empty());
}

TEST_F(E2e, Road1AnInhibitedMeSendsNothing) {
  Start({"KESMUND_E2E_INHIBIT_ME=1"});
  // The link carries the panel's packets (its start-up reads) ...
  ASSERT_TRUE(Until([&] { return !AtSwitcher().empty(); }, 200)) << Describe();
  // ... but none for the inhibited ME's crosspoint row.
  Click(0, 1);
  Click(0, 2);
  Fields(8);
  EXPECT_TRUE(Find(AtSwitcher(), kAnyFixturePacket).empty());
}

TEST_F(E2e, Road2TheAnswerLightsTheBoundLampOnce) {
  Start();
  // The brightness the process's engineering setup gives this lamp.
  const std::string master = testutil::ReadFile(dir_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin");
  ASSERT_GT(master.size(), setup_layout::kEngOff + setup_layout::kEngSize);
  static std::vector<uint8_t> eng;
  eng.assign(master.begin() + long(setup_layout::kEngOff + setup_layout::kHeaderSize),
             master.begin() + long(setup_layout::kEngOff + setup_layout::kEngSize));
  PmpSetup_Provider().eng_buf = [] { return eng.data(); };
  const uint8_t lamp_record[10] = {0, 0, kLed, 1, 2, 0, 0, 0, 2, 9};
  const int bright = pmpGetRecordBrightness(lamp_record);

  // Press -> packet -> answer -> lamp: the press reaches the switcher and
  // the lamp stays dark until the switcher answers.
  Click(0, 1);
  ASSERT_TRUE(Until([&] { return !Find(AtSwitcher(), FixturePacket(1)).empty(); }, 200)) << Describe();
  Fields(6);
  EXPECT_EQ(nullptr, ctl_[0]->Last(0, kLed, 1));

  // Item A1 B4 element 0: lamp state 2 (On_High), colour 9 (red).
  const std::vector<uint8_t> answer = {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x00, 0x02, 0x09};
  const int active_blocks = 2;  // the crosspoint row and the menu module
  ctl_[0]->ClearReceived();
  swr_->QueuePacket(1, 1, answer);
  const int t0 = Ticks();
  auto lit = [&] {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(0, kLed, 1);
    return r && r->lamp == 2;
  };
  ASSERT_TRUE(Until(lit, 300)) << Describe();
  // From the stand-in's send: one field for the link, then the bound.
  EXPECT_LE(Ticks() - t0, active_blocks / 3 + 3 + 1);
  const pnlsim::DeviceRec first = *ctl_[0]->Last(0, kLed, 1);
  EXPECT_EQ(9, first.color);
  EXPECT_EQ(bright, first.bright);
  auto count = [&] {
    int n = 0;
    for (const auto& d : ctl_[0]->rx().devices) n += (d.unit == 0 && d.kind == kLed && d.number == 1);
    return n;
  };
  EXPECT_EQ(1, count());

  // The same answer again: nothing more.
  swr_->QueuePacket(1, 1, answer);
  Fields(8);
  EXPECT_EQ(1, count());

  // A data request for the device resends the same content.
  ASSERT_TRUE(ctl_[0]->SendDataRequest({0, 0, kLed, 1}));
  ASSERT_TRUE(Until([&] { return count() == 2; }, 100)) << Describe();
  const pnlsim::DeviceRec* again = ctl_[0]->Last(0, kLed, 1);
  EXPECT_EQ(2, again->lamp);
  EXPECT_EQ(9, again->color);
  EXPECT_EQ(first.bright, again->bright);
}

TEST_F(E2e, SelfDiagnosisReportsBecomeStatusFilesUntilTheLineDrops) {
  Start({}, false);
  // Group 0 (no group id for the panel here), unit 1, line 0.
  const std::string file = dir_.path() + "/var/tmp/status2/PNL000100";
  ASSERT_TRUE(ctl_[0]->SendSelfdiag({1, 1, 1, 0x41, 10, 1, 2, 3}));
  ASSERT_TRUE(Until([&] { return testutil::FileExists(file); }, 200));
  EXPECT_EQ("Power:PoE:Low\nPower:DC:Enabled\nAttachment:DC:Exist\nBoot:Type:Normal-SD\nNetwork:Ip:10.1.2.3\n",
            testutil::ReadFile(file));
  // A short report and one naming line 16 change nothing.
  ASSERT_TRUE(ctl_[0]->SendSelfdiag({2, 1, 1, 0x41, 10, 1, 2}));
  ASSERT_TRUE(ctl_[0]->SendCommand(0x8031, {16, 2, 1, 1, 0x41, 10, 1, 2, 3}));
  Fields(5);
  EXPECT_EQ("Power:PoE:Low", testutil::Lines(testutil::ReadFile(file))[0]);
  EXPECT_FALSE(testutil::FileExists(dir_.path() + "/var/tmp/status2/PNL000116"));
  // The line's connection drops: its file goes.
  ctl_[0]->Close();
  ASSERT_TRUE(proc_->WaitLog(1, "Illegal size data arrived", 2000));
  for (int i = 0; i < 200 && testutil::FileExists(file); ++i) usleep(10000);
  EXPECT_FALSE(testutil::FileExists(file));
  ctl_.clear();
}

TEST_F(E2e, RobustnessBadFramesDisconnectsAndReconfiguration) {
  Start();
  // A second controller on line 1; line 0's bad frame drops line 0 only.
  ctl_.push_back(Connect(1));
  ASSERT_TRUE(ctl_[1]);
  ASSERT_TRUE(ctl_[1]->SendConfig({pnlsim::KY101, 255, 255, 255, 255, 255, 255, 255}));
  ASSERT_TRUE(ctl_[1]->SendDataRequest({1, 15}));
  Fields(5);
  ASSERT_TRUE(ctl_[0]->SendBadEtx());
  ASSERT_TRUE(Until([&] { return ctl_[0]->ClosedByPeer(); }, 200));
  const int t1 = ctl_[1]->rx().ticks;
  Until([&] { return ctl_[1]->rx().ticks >= t1 + 5; }, 200);
  EXPECT_GE(ctl_[1]->rx().ticks, t1 + 5);

  // The switcher link drops: the field tick goes on.
  swr_->CloseOwn(1, 1);
  swr_->CloseAccepted(1, 1);
  swr_->GoSilent(1, 1, 90);
  const int t2 = ctl_[1]->rx().ticks;
  Until([&] { return ctl_[1]->rx().ticks >= t2 + 10; }, 300);
  EXPECT_GE(ctl_[1]->rx().ticks, t2 + 10);
  EXPECT_TRUE(proc_->Alive());
}

TEST_F(E2e, ConfigurationWritesUnderLoadLoseNoPress) {
  Start();
  // Presses interleaved with configuration writes that remove and add
  // back the menu module, each a rebuild of the block model on "PMP Rx"
  // while the press waits on the panel queue or is being dispatched:
  // every press on the crosspoint row arrives once.
  std::vector<uint8_t> without_menu = kBoards;
  without_menu[2] = 255;
  for (int i = 0; i < 6; ++i) {
    Press(0, 2 + i, kSwitchState);
    Fields(1);
    ASSERT_TRUE(ctl_[0]->SendConfig(i % 2 ? kBoards : without_menu));
    Fields(1);
    Press(0, 2 + i, 0);
    Fields(1);
  }
  auto all_there = [&] {
    for (int i = 0; i < 6; ++i)
      if (Find(AtSwitcher(), FixturePacket(2 + i)).empty()) return false;
    return true;
  };
  EXPECT_TRUE(Until(all_there, 600)) << Describe();
  Fields(6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(1u, Find(AtSwitcher(), FixturePacket(2 + i)).size()) << "button " << 2 + i;
  EXPECT_TRUE(proc_->Alive());
}

}  // namespace
