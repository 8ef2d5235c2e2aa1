// A serial editor behind the DCU stand-in drives the switcher through the
// whole panel process: its key-on command for key 1 of ME 1 reaches the
// switcher stand-in as the key's cut, its key-state read is answered at
// the editor's own port, and its crosspoint write reaches the switcher as
// the ME bus crosspoint of the bus entry that holds the crosspoint; its
// crosspoint read is answered and the answer sent again when the switcher
// changes the crosspoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dcu_sim.h"
#include "duv/port_window.h"
#include "e2e/panel_bound.h"
#include "editor_sim.h"
#include "kesmund_process.h"
#include "record_scan.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Key 1 of ME 1 (key code 0x20) switched, as the switcher receives it:
// packet id 10, the count 7, ME 0, 0x96, 0, side 1, key, rate 0 0.
const Bytes kKey1Cut = {0x0A, 0x00, 0x07, 0x00, 0x96, 0x00, 0x01, 0x20, 0x00, 0x00};
const Bytes kGpiRead = {0x05, 0x00, 0x02, 0x20, 0x48};

class E2eSio : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset_, 0) << "no free port window";
    key_base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset_).c_str(), 1);
    setenv("KESMUND_BIN", TallySetup() ? KESMUND_E2E_BIN : KESMUND_PANEL_BIN, 1);
    SwrSimConfig c;
    c.units = {1};
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    std::vector<std::string> env = {"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                    "KESMUND_KEY_BASE=" + std::to_string(key_base_)};
    if (TallySetup()) env.push_back("KESMUND_E2E_TALLY=1");
    panel_ = std::make_unique<testutil::KesmundProcess>(root_.path(), std::vector<std::string>{"-d", "fakevd"}, env);
    dcusim::DcuConfig dc;
    dc.unit = 1;
    dc.number = 1;
    dc.port_offset = offset_;
    dcu_ = std::make_unique<dcusim::Dcu>(dc);
    editor_ = std::make_unique<dcusim::Editor>(*dcu_, 0x30);
    rig_ = std::thread([this] { RigLoop(); });
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    if (rig_.joinable()) rig_.join();
    pk_.reset();
    if (panel_) {
      panel_->Signal(SIGTERM);
      panel_->Wait();
    }
  }

  // The panel with the fixture's tally setup (the panel process with the
  // e2e fixtures): its switcher bus table, which the crosspoint return
  // reads, is kept only with a tally setup.
  virtual bool TallySetup() const { return false; }

  // The switcher and the DCU stand-in step on a thread of their own, once
  // per field; the test reads them under mu_.
  void RigLoop() {
    constexpr auto kField = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next) {
        swr_->Step();
        next += kField;
        if (next < now) next = now + kField;
      } else {
        swr_->Poll();
      }
      if (pk_) pk_->Take();
      if (dcu_connected_) dcu_->Pump();
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; });
    }
  }
  // Waits until `pred` (called with mu_ held) holds; false once `ms` of
  // wall time and as many of the panel's fields have passed.
  template <typename Pred>
  bool Until(Pred pred, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    testutil::PanelBound bound([this] { return PanelFields(); }, ms);
    return testutil::WaitWithin(lk, cv_, bound, pred);
  }
  // The panel's fields so far, as its 'p' frames on the switcher link
  // number them (mu_ held).
  uint32_t PanelFields() {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->panel_field : 0;
  }
  // The counts below look only at what arrived since their last look (mu_ held).
  size_t KeyCuts() {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? key_cuts_.Count(l->received) : 0;
  }
  size_t GpiReads() {
    return gpi_reads_.Count(dcu_->Frames(), [](const dcusim::Dcu::Received& r) { return r.frame.payload == kGpiRead; });
  }
  void Send(const Bytes& frame) {
    std::lock_guard<std::mutex> lk(mu_);
    editor_->Send(frame);
  }

  int offset_ = -1, key_base_ = 0;
  testutil::TempDir root_;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<dcusim::Editor> editor_;
  std::unique_ptr<SwrPackets> pk_;  // the switcher's packet layer, when a test uses it
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool dcu_connected_ = false;
  std::thread rig_;
  testutil::BytesCount key_cuts_{kKey1Cut};
  testutil::RecordCount gpi_reads_;
};

TEST_F(E2eSio, EditorKeyOnReachesTheSwitcherAndItsReadIsAnswered) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
    dcu_connected_ = true;
  }
  // The tally has read the DCU once and the switcher link is up.
  ASSERT_TRUE(Until([&] { return GpiReads() >= 1 && swr_->Connected(1, 1); }, 60000)) << panel_->Log();
  ASSERT_TRUE(Until([&] { return KeyCuts() == 0; }, 0));  // read under mu_, as the rig writes

  // Key 1 of ME 1 is off: the editor's key-state read says so (9A) on
  // the editor's own port.
  Send({0x03, 0x00, 0x1A, 0x10});
  ASSERT_TRUE(Until([&] { return !editor_->Replies().empty(); }, 30000)) << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    EXPECT_EQ(editor_->Replies().front(), (Bytes{0x03, 0x00, 0x9A, 0x10}));
  }

  // Key on: the cut of key 1 reaches the switcher.
  Send({0x03, 0x00, 0xDA, 0x10});
  ASSERT_TRUE(Until([&] { return KeyCuts() >= 1; }, 30000)) << panel_->Log();
}

// An editor's crosspoint read of ME 1 background A ({02, 00, 00}) is
// answered with the bus's code ({03, 00, 80, code}, code = crosspoint + 1
// for crosspoints 0 to 62, bit 7 the bus's high tally); its crosspoint
// write ({03, 00, 80, code}) reaches the switcher as the ME bus crosspoint
// {ME 0, bus 0} of the first bus entry whose video word is that
// crosspoint; the editor, having read the bus, is sent its new code after
// a change made at the switcher.
class E2eSioTally : public E2eSio {
 protected:
  bool TallySetup() const override { return true; }
};

TEST_F(E2eSioTally, EditorCrosspointWriteReachesTheSwitcher) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    pk_ = std::make_unique<SwrPackets>(*swr_);
    pk_->SetSeeded(1);
  }
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
    dcu_connected_ = true;
  }
  // The pair information the panel holds is the switcher's: the first bus
  // entry whose video word is a crosspoint the one-byte codes name (the
  // write's), and the first one after it with another such crosspoint
  // (the switcher's own change).
  int pair = 0, xpt = -1, pair2 = 0, xpt2 = -1;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (int n = 1; n <= 300 && pair2 == 0; ++n) {
      uint8_t e[6] = {};
      if (!pk_->Status(1).PairInfo(n, e)) continue;
      const int video = e[2] << 8 | e[3];
      if (video > 62) continue;
      if (pair == 0)
        pair = n, xpt = video;
      else if (video != xpt)
        pair2 = n, xpt2 = video;
    }
  }
  ASSERT_GT(pair2, 0) << "the seeded switcher names fewer than two crosspoints 0 to 62";
  // The link start's walk reaches the pair information (A1 B0) after most
  // of the image (some 40 s of fields here): wait for its first read.
  testutil::RecordCount pair_read_count;
  auto pair_reads = [&] {
    return pair_read_count.Count(pk_->Packets(), [](const SwrPackets::Packet& p) {
      return p.unit == 1 && p.read && p.bytes.size() > 4 && p.bytes[3] == 0xA1 && p.bytes[4] == 0x30;
    });
  };
  ASSERT_TRUE(Until([&] { return GpiReads() >= 1 && swr_->Connected(1, 1) && pair_reads() >= 1; }, 150000))
      << panel_->Log();
  // The editor's frames since `from` that carry background A's code.
  auto codes_from = [&](size_t from) {
    std::vector<int> out;
    const std::vector<Bytes> r = editor_->Replies();
    for (size_t i = from; i < r.size(); ++i)
      if (r[i].size() == 4 && r[i][0] == 0x03 && r[i][1] == 0x00 && r[i][2] == 0x80) out.push_back(r[i][3] & 0x7F);
    return out;
  };
  auto replies = [&] {
    std::lock_guard<std::mutex> lk(mu_);
    return editor_->Replies().size();
  };
  auto writes = [&] {
    std::vector<SwrPackets::XptWrite> out;
    for (const auto& w : pk_->Crosspoints(1))
      if (w.me == 0 && w.bus == 0) out.push_back(w);
    return out;
  };
  // The answers of the link start come in over some fields: the write is
  // sent again until the panel holds them (each write is taken whole).
  bool reached = false;
  for (int tries = 0; tries < 20 && !reached; ++tries) {
    Send({0x03, 0x00, 0x80, static_cast<uint8_t>(xpt + 1)});
    reached = Until([&] { return !writes().empty(); }, 2000);
  }
  ASSERT_TRUE(reached) << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    const SwrPackets::XptWrite w = writes().front();
    EXPECT_EQ(w.pair, pair);
    EXPECT_FALSE(w.key);
    EXPECT_EQ(pk_->Status(1).Crosspoint(0, 0).pair, pair);
  }
  // The read is answered with the crosspoint the switcher reports (its
  // tally is read once the link start has walked the whole image).
  size_t seen = replies();
  Send({0x02, 0x00, 0x00});
  ASSERT_TRUE(Until([&] { return !codes_from(seen).empty(); }, 150000)) << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    EXPECT_EQ(codes_from(seen).back(), xpt + 1);
  }
  // A change made at the switcher alone reaches the editor unasked.
  {
    std::lock_guard<std::mutex> lk(mu_);
    seen = editor_->Replies().size();
    pk_->SetCrosspoint(1, 0, 0, pair2);
  }
  ASSERT_TRUE(Until([&] { return !codes_from(seen).empty(); }, 30000)) << panel_->Log();
  std::lock_guard<std::mutex> lk(mu_);
  EXPECT_EQ(codes_from(seen), (std::vector<int>{xpt2 + 1}));
}

}  // namespace
