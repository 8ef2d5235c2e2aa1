// A tally through the whole panel process: with the fixture's tally setup
// (KESMUND_E2E_TALLY), a source going on air at the switcher stand-in's
// first tally output lights DCU 1's parallel tally output 5 at the DCU
// stand-in, and the serial tally line of the editor port carries it: sent
// on its own, and again when the editor behind the DCU stand-in asks.
// The panel, the tally master and station 5 of the router bus behind the
// DCU stand-in, sends its router tally there too; as the bus's master
// (station 1) it keeps its own and another station's router tally in the
// station table it broadcasts.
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
#include "editor_sim.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "rlnk_sim.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kGpiRead = {0x05, 0x00, 0x02, 0x20, 0x48};
// Red group 1 of line 4 with router number 5 lit (source 5, map byte 0).
const Bytes kLitFrame = {0x06, 0x24, 0x91, 0xFF, 0x00, 0x01, 0x10};

class E2eTally : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset_, 0) << "no free port window";
    key_base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset_).c_str(), 1);
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
    SwrSimConfig c;
    c.units = {1};
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    pk_ = std::make_unique<SwrPackets>(*swr_);
    panel_ = std::make_unique<testutil::KesmundProcess>(
        root_.path(), std::vector<std::string>{"-d", "fakevd"},
        std::vector<std::string>{"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                 "KESMUND_KEY_BASE=" + std::to_string(key_base_), "KESMUND_E2E_TALLY=1"});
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
    if (panel_) {
      panel_->Signal(SIGTERM);
      panel_->Wait();
    }
  }

  // The switcher (with its packet layer) and the DCU stand-in step on a
  // thread of their own, once per field; the test reads them under mu_.
  void RigLoop() {
    constexpr auto kField = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next) {
        pk_->Step();
        next += kField;
        if (next < now) next = now + kField;
      } else {
        swr_->Poll();
        pk_->Take();
      }
      if (dcu_connected_) dcu_->Pump();
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; });
    }
  }
  template <typename Pred>
  bool Until(Pred pred, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), pred);
  }
  template <typename Fn>
  auto Locked(Fn fn) {
    std::lock_guard<std::mutex> lk(mu_);
    return fn();
  }
  size_t DcuPackets(const Bytes& payload) {
    size_t n = 0;
    for (const auto& r : dcu_->Frames()) n += r.frame.payload == payload;
    return n;
  }
  // Parallel tally packets the DCU received, and whether the last one
  // lights output 5 (index 4) alone.
  size_t PioPackets() { return dcu_->PioOutputs().size(); }
  bool Output5Lit() {
    const auto outs = dcu_->PioOutputs();
    if (outs.empty()) return false;
    Bytes want(41, 0);
    want[0] = 0x10;
    return outs.back() == want;
  }
  size_t LitFrames() {
    const auto r = editor_->Replies();
    return static_cast<size_t>(std::count(r.begin(), r.end(), kLitFrame));
  }
  // The DCU stand-in, with the router bus behind it giving the panel
  // station id `station`, connects to the panel once it listens.
  ::testing::AssertionResult ConnectDcu(uint8_t station) {
    if (!panel_->WaitLog(1, "[dcu ] listen ok", 60000))
      return ::testing::AssertionFailure() << panel_->Stdout() << panel_->Log();
    if (!panel_->WaitLog(1, "E2E: tally setup of the fixture", 10000))
      return ::testing::AssertionFailure() << panel_->Log();
    std::lock_guard<std::mutex> lk(mu_);
    station_ = station;
    dcusim::RouterBusConfig bc;
    bc.station_id = station;
    bus_ = std::make_unique<dcusim::RouterBus>(*dcu_, bc);
    if (!dcu_->Connect()) return ::testing::AssertionFailure() << panel_->Log();
    dcu_connected_ = true;
    return ::testing::AssertionSuccess();
  }
  // The router tally messages of numbers 1 to 512 the panel sent on the
  // router bus (page data at the tally area 17C0: from an ordinary
  // station to the master, from the master to all), each as its 128
  // bytes of blocks.
  std::vector<Bytes> RouterTallies() {
    const bool master = station_ == 1;
    std::vector<Bytes> out;
    for (const dcusim::RouterBus::Sent& p : bus_->Packets()) {
      const Bytes& d = p.d;
      if (p.command == dcusim::kRlnkData && d.size() >= 6 && d[0] == 0 && d[1] == (master ? 0xFF : 1) &&
          d[2] == (master ? 0x84 : 4) && d[3] == station_ && d[4] == 0x17 && d[5] == 0xC0)
        out.emplace_back(d.begin() + 6, d.end());
    }
    return out;
  }
  // The newest station-table chunk at `offset` of page 0 the panel
  // broadcast as the master (empty: none).
  Bytes TableChunk(int offset) {
    Bytes last;
    for (const dcusim::RouterBus::Sent& p : bus_->Packets()) {
      dcusim::PageChunk c;
      if (p.command == dcusim::kRlnkTable && dcusim::DecodePageChunk(p.d, &c) && c.page == 0 && c.offset == offset)
        last = c.bytes;
    }
    return last;
  }
  // The switcher link is up, the tally has read the DCU and asked for the
  // serial tally of the switcher's first tally output; then the menu
  // turns the router tally on, with option 1.
  ::testing::AssertionResult RouterTallyOn(menusim::MenuApp& menu) {
    if (!Until([&] { return DcuPackets(kGpiRead) >= 1 && swr_->Connected(1, 1) && pk_->Tally(1).Active(1); }, 60000))
      return ::testing::AssertionFailure() << "no switcher link or GPI read\n" << panel_->Log();
    if (!menu.Connect(120000)) return ::testing::AssertionFailure() << "no menu link\n" << panel_->Log();
    ::testing::AssertionResult r = Item(menu, 0x1003, {1});
    return r ? Item(menu, 0x1002, {1}) : r;
  }
  // A tally setup item written by the menu, and its echo.
  ::testing::AssertionResult Item(menusim::MenuApp& menu, uint16_t code, const Bytes& params) {
    const size_t from = menu.rx().records.size();
    if (!menu.SendGenMsg(12, code, true, params)) return ::testing::AssertionFailure() << "send " << code;
    if (!menu.WaitFor(
            [&](const menusim::MenuReceived& rx) {
              menusim::GenMsg g;
              for (size_t i = from; i < rx.records.size(); ++i)
                if (menusim::DecodeGenMsg(rx.records[i], &g) && g.sub_type == 12 && g.code == code &&
                    g.params == params)
                  return true;
              return false;
            },
            20000))
      return ::testing::AssertionFailure() << "no echo of " << code << "\n" << panel_->Log();
    return ::testing::AssertionSuccess();
  }

  static menusim::MenuAppConfig MenuCfg(int offset) {
    menusim::MenuAppConfig mc;
    mc.unit = 1;
    mc.port_offset = offset;
    return mc;
  }

  uint8_t station_ = 0;

  int offset_ = -1, key_base_ = 0;
  testutil::TempDir root_;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<SwrPackets> pk_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<dcusim::Editor> editor_;
  std::unique_ptr<dcusim::RouterBus> bus_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool dcu_connected_ = false;
  std::thread rig_;
};

// The router tally: with the router tally on and enable-type option 1
// (tally setup items 1002 and 1003 written by the menu: red group 1 over the
// four blocks of page 0), the panel, once it has its station id, sends the
// 128 block bytes at 17C0 as page data to the master (00 01 04 05 17 C0
// ...), all 0 while nothing is lit, and only again when they change: with
// router number 5 on air in red group 1, block 0 marks map byte 1 present
// (byte 0 = 02) and carries it as its first data byte (byte 16 = 02: the
// 2-bit field of number 5 holding red, 2); off air all 0 again.
TEST_F(E2eTally, OnAirSourceLightsParallelSerialAndRouterBusTally) {
  ASSERT_TRUE(ConnectDcu(5));
  menusim::MenuApp menu(MenuCfg(offset_));
  ASSERT_TRUE(RouterTallyOn(menu));
  const Bytes kDark(128, 0);
  ASSERT_TRUE(Until([&] { return !RouterTallies().empty(); }, 60000))
      << Locked([&] { return dcusim::Describe(*bus_); }) << panel_->Log();
  EXPECT_EQ(kDark, Locked([&] { return RouterTallies().front(); }));
  // The setup applied, the DCU's first state recomputed: output 5 is dark.
  ASSERT_TRUE(Until([&] { return PioPackets() >= 1; }, 60000)) << panel_->Log();
  ASSERT_FALSE(Locked([&] { return Output5Lit(); }));
  EXPECT_EQ(Locked([&] { return LitFrames(); }), 0u);

  // Source 5 (index 4) goes on air at the first tally output.
  Locked([&] { pk_->SetTallyOnAir(1, 1, 4, true); });
  ASSERT_TRUE(Until([&] { return Output5Lit(); }, 30000)) << panel_->Log();
  // The serial tally line of the editor port carries it on its own ...
  ASSERT_TRUE(Until([&] { return LitFrames() >= 1; }, 30000)) << panel_->Log();
  const size_t before = Locked([&] { return LitFrames(); });
  // ... and when the editor asks for red group 1 (kind 1).
  Locked([&] { editor_->Send({0x03, 0x24, 0x11, 0xFF}); });
  ASSERT_TRUE(Until([&] { return LitFrames() > before; }, 30000)) << panel_->Log();

  // The router tally, sent once more for the change.
  Bytes lit = kDark;
  lit[0] = 0x02;
  lit[16] = 0x02;
  ASSERT_TRUE(Until([&] { return RouterTallies().size() >= 2; }, 30000)) << panel_->Log();
  Locked([&] {
    const std::vector<Bytes> t = RouterTallies();
    EXPECT_EQ(2u, t.size()) << "a router tally went out again with nothing changed";
    EXPECT_EQ(lit, t.back());
  });

  // Off air: the output goes dark again, and so does the router tally.
  Locked([&] { pk_->SetTallyOnAir(1, 1, 4, false); });
  EXPECT_TRUE(Until([&] { return PioPackets() >= 2 && !Output5Lit(); }, 30000)) << panel_->Log();
  ASSERT_TRUE(Until([&] { return RouterTallies().size() >= 3; }, 30000)) << panel_->Log();
  // No router tally more while nothing changes, over the menu's next 30
  // fields.
  for (int i = 0; i < 100; ++i) menu.Pump(0);  // the summaries that waited
  ASSERT_TRUE(menu.WaitFields(30, 20000));
  Locked([&] {
    const std::vector<Bytes> t = RouterTallies();
    EXPECT_EQ(3u, t.size());
    EXPECT_EQ(kDark, t.back());
  });
  EXPECT_TRUE(Locked([&] { return bus_->Anomalies().empty(); })) << Locked([&] { return dcusim::Describe(*bus_); });
}

}  // namespace

namespace {

// The panel as the router bus's master (station 1) sends its router tally
// to all stations (00 FF 84 01 17 C0 ...) and keeps it in its own station
// table, whose changed chunk it broadcasts: with router number 5 on air
// the chunk from 1780 carries the lit block at 40 (presence byte 02) and
// 50 (data byte 02).  The tally another station (7) sends the master for
// tally area 2 (00 01 04 07 18 E4 and 32 bytes) lands in the table too
// and goes out with its chunks (from 1880 at 64, and from 1900).
TEST_F(E2eTally, MasterKeepsItsOwnAndAStationsRouterTallyInTheTableItBroadcasts) {
  ASSERT_TRUE(ConnectDcu(1));
  menusim::MenuApp menu(MenuCfg(offset_));
  ASSERT_TRUE(RouterTallyOn(menu));
  const Bytes kDark(128, 0);
  ASSERT_TRUE(Until([&] { return !RouterTallies().empty(); }, 60000))
      << Locked([&] { return dcusim::Describe(*bus_); }) << panel_->Log();
  EXPECT_EQ(kDark, Locked([&] { return RouterTallies().front(); }));

  Locked([&] { pk_->SetTallyOnAir(1, 1, 4, true); });
  Bytes lit = kDark;
  lit[0] = 0x02;
  lit[16] = 0x02;
  ASSERT_TRUE(Until([&] { return RouterTallies().back() == lit; }, 30000)) << panel_->Log();
  ASSERT_TRUE(Until(
      [&] {
        const Bytes c = TableChunk(0x1780);
        return c.size() == 128 && Bytes(c.begin() + 0x40, c.end()) == Bytes(lit.begin(), lit.begin() + 0x40);
      },
      30000))
      << Locked([&] { return dcusim::Describe(*bus_); }) << panel_->Log();

  Bytes station7(32);
  for (size_t i = 0; i < station7.size(); ++i) station7[i] = static_cast<uint8_t>(0x10 + i);
  Bytes packet = {0x00, 0x01, 0x04, 0x07, 0x18, 0xE4};
  packet.insert(packet.end(), station7.begin(), station7.end());
  Locked([&] { bus_->Send(packet); });
  ASSERT_TRUE(Until(
      [&] {
        const Bytes a = TableChunk(0x1880), b = TableChunk(0x1900);
        return a.size() == 128 && b.size() == 128 &&
               Bytes(a.begin() + 0x64, a.end()) == Bytes(station7.begin(), station7.begin() + 28) &&
               Bytes(b.begin(), b.begin() + 4) == Bytes(station7.begin() + 28, station7.end());
      },
      30000))
      << Locked([&] { return dcusim::Describe(*bus_); }) << panel_->Log();
  EXPECT_TRUE(Locked([&] { return bus_->Anomalies().empty(); })) << Locked([&] { return dcusim::Describe(*bus_); });
}

}  // namespace
