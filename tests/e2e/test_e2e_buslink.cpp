// A router destination following a switcher bus through the whole panel
// process: with the fixture's bus-link setup (KESMUND_E2E_BUS_LINK: bus 0
// of ME code 1 tied to router destination 3, switcher crosspoint 5 ->
// router source 7), the switcher stand-in reporting that bus at crosspoint
// 5 makes the panel, router-bus station 5, ask the master for destination
// 3 on level 1 from source 7 over the router bus behind the DCU stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dcu_sim.h"
#include "duv/port_window.h"
#include "kesmund_process.h"
#include "rlnk_sim.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

class E2eBusLink : public ::testing::Test {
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
                                 "KESMUND_KEY_BASE=" + std::to_string(key_base_), "KESMUND_E2E_BUS_LINK=1"});
    dcusim::DcuConfig dc;
    dc.unit = 1;
    dc.number = 1;
    dc.port_offset = offset_;
    dcu_ = std::make_unique<dcusim::Dcu>(dc);
    dcusim::RouterBusConfig bus;
    bus.station_id = 5;
    bus_ = std::make_unique<dcusim::RouterBus>(*dcu_, bus);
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

  // The switcher (with its packet layer) and the DCU stand-in with its
  // router bus step on a thread of their own; the test reads them under mu_.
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
  // The crosspoint requests (router-bus data of kind 1) the panel sent.
  std::vector<Bytes> Requests() { return bus_->DataOf(1); }
  bool Asked(const Bytes& d) {
    for (const Bytes& r : Requests())
      if (r == d) return true;
    return false;
  }
  std::string Why() {
    std::string s;
    for (const Bytes& r : Requests()) {
      for (uint8_t b : r) s += std::to_string(b) + " ";
      s += "\n";
    }
    return s + panel_->Log();
  }

  int offset_ = -1, key_base_ = 0;
  testutil::TempDir root_;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<SwrPackets> pk_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<dcusim::RouterBus> bus_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool dcu_connected_ = false;
  std::thread rig_;
};

TEST_F(E2eBusLink, TiedSwitcherBusCrosspointAsksTheRouterForItsDestination) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  ASSERT_TRUE(panel_->WaitLog(1, "E2E: bus link setup of the fixture", 10000)) << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
    dcu_connected_ = true;
  }
  // Station 5 on the router bus, the switcher link up and its crosspoint
  // state read (bus 0 of ME code 1 stands at 25, which the link table
  // does not translate: nothing is asked).
  ASSERT_TRUE(panel_->WaitLog(1, "R-Lnk Station Id set 0x05", 60000)) << panel_->Log();
  ASSERT_TRUE(Until([&] { return swr_->Connected(1, 1) && bus_->PollsSent() > 0; }, 60000)) << panel_->Log();
  const Bytes want = {0x00, 0x01, 0x01, 0x05, 0x01, 0x03, 0x00, 0x07};
  EXPECT_FALSE(Locked([&] { return Asked(want); }));

  // The switcher's own operation puts crosspoint 5 on the bus.
  Locked([&] { pk_->SetCrosspoint(1, 1, 0, 5); });
  ASSERT_TRUE(Until([&] { return Asked(want); }, 30000)) << Locked([&] { return Why(); });
  // The master took it: destination 3 on level 1 now shows source 7.
  EXPECT_TRUE(Until([&] { return bus_->XptSource(3, 0) == 7; }, 10000)) << Locked([&] { return Why(); });
  EXPECT_TRUE(Locked([&] { return bus_->Anomalies().empty(); }));
}

}  // namespace
