// The soak: the whole panel process (with the fixtures of e2e_fixture.h)
// and its stand-ins, every road driven at once for a while, so that every
// thread of the panel runs against every other.  Built in every tree; in
// the ThreadSanitizer tree a data race ends the panel with the sanitizer's
// exit status, and the case fails on it.
//
// What runs at once: two controller lines (crosspoint rows, transition,
// menu, keyer, ten-key and trackball modules) with presses, knobs, levers
// and the trackball, one line reconnecting now and then (a configuration
// rebuild each time); both switcher units; the menu application with page
// switches and setup reads; DCU 1 with a VTR on port 0 and a VDCP server
// on port 2, its GPI inputs changing, its serial editor sending key and
// crosspoint commands, its link dropped and made again; the timeline's
// device runs and stops through the menu's device commands.
//
// KESMUND_SOAK_SECONDS sets the time (60 by default); the documented long
// run is KESMUND_SOAK_SECONDS=1800 (README "Tests").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sysenv.h"
#include "dcu_sim.h"
#include "duv/port_window.h"
#include "editor_sim.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "panel_sim.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pnlsim::Controller;

const std::vector<uint8_t> kLine0 = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY112,
                                     255,           255,           255,           255};
const std::vector<uint8_t> kLine1 = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY104, pnlsim::KY110,
                                     255,           255,           255,           255};

int SoakSeconds() {
  const char* s = getenv("KESMUND_SOAK_SECONDS");
  const int n = s ? atoi(s) : 0;
  return n > 0 ? n : 60;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset_, 0) << "no free port window";
    key_base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset_).c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(key_base_).c_str(), 1);
    SysEnv_Load(true);
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
    SwrSimConfig c;
    c.units = {1, 2};
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    panel_ = std::make_unique<testutil::KesmundProcess>(
        root_.path(), std::vector<std::string>{"-d", "fakevd"},
        std::vector<std::string>{"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                 "KESMUND_KEY_BASE=" + std::to_string(key_base_), "KESMUND_E2E_VTR_PORT=0",
                                 "KESMUND_E2E_TALLY=1", "KESMUND_E2E_SYNC_GROUP=1", "KESMUND_E2E_MACRO_REG=5"});
    dcusim::DcuConfig dc;
    dc.unit = 1;
    dc.number = 1;
    dc.port_offset = offset_;
    dcu_ = std::make_unique<dcusim::Dcu>(dc);
    dcu_->AttachVtr(0);
    editor_ = std::make_unique<dcusim::Editor>(*dcu_, 0x30);
    menusim::MenuAppConfig mc;
    mc.unit = 1;
    mc.port_offset = offset_;
    menu_ = std::make_unique<menusim::MenuApp>(mc);
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    if (rig_.joinable()) rig_.join();
    ctl_.clear();
    if (panel_) {
      panel_->Signal(SIGTERM);
      // 1 is the unit id; a race reported by the thread sanitizer ends the
      // process with the sanitizer's status instead.
      EXPECT_EQ(1, panel_->Wait(60000)) << panel_->Stdout();
    }
  }

  // The switcher, the DCU, the menu and the controllers step on a thread
  // of their own, once per field; the test drives them under mu_.
  void RigLoop() {
    constexpr auto kField = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next) {
        swr_->Step();
        if (dcu_up_) dcu_->AdvanceFields(1);
        ++fields_;
        next += kField;
        if (next < now) next = now + kField;
      } else {
        swr_->Poll();
      }
      if (dcu_up_) dcu_->Pump();
      if (menu_up_) menu_->Pump(0);
      for (auto& c : ctl_)
        if (c && c->Connected()) c->Pump(0);
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; });
    }
  }
  template <typename Pred>
  bool Until(Pred pred, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), pred);
  }
  template <typename F>
  void Locked(F f) {
    std::lock_guard<std::mutex> lk(mu_);
    f();
  }
  std::unique_ptr<Controller> Connect(int line, const std::vector<uint8_t>& boards) {
    auto c = std::make_unique<Controller>(line);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!c->Connect("127.0.0.1", Sys_Port(9910 + 1))) {
      if (std::chrono::steady_clock::now() > end) return nullptr;
      usleep(10000);
    }
    if (!c->SendConfig(boards) || !c->SendDataRequest({static_cast<uint8_t>(line), 15})) return nullptr;
    return c;
  }

  int offset_ = -1, key_base_ = 0;
  testutil::TempDir root_;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<dcusim::Editor> editor_;
  std::unique_ptr<menusim::MenuApp> menu_;
  std::vector<std::unique_ptr<Controller>> ctl_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false, dcu_up_ = false, menu_up_ = false;
  std::atomic<long> fields_{0};
  std::thread rig_;
};

// One step of the drive: `i` picks what is done, so that a run does the
// same things in the same order (only the timing differs).
TEST_F(Soak, EveryThreadAtOnce) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 120000)) << panel_->Stdout() << panel_->Log();
  std::unique_ptr<Controller> line0 = Connect(0, kLine0), line1 = Connect(1, kLine1);
  ASSERT_TRUE(line0 && line1) << panel_->Log();
  ctl_.push_back(std::move(line0));
  ctl_.push_back(std::move(line1));
  ASSERT_TRUE(menu_->Connect(60000)) << panel_->Log();
  ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
  dcu_up_ = menu_up_ = true;
  rig_ = std::thread([this] { RigLoop(); });
  ASSERT_TRUE(Until([&] { return swr_->Connected(1, 1) && ctl_[0]->rx().ticks > 5; }, 120000))
      << panel_->Log();

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
  uint8_t gpi[9] = {};
  long steps = 0, reconnects = 0, dcu_drops = 0;
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i, ++steps) {
    Locked([&] {
      // Presses and releases on every unit of both lines.
      for (size_t c = 0; c < ctl_.size(); ++c) {
        if (!ctl_[c] || !ctl_[c]->Connected()) continue;
        const int unit = i % 4, number = 1 + (i * 7 + static_cast<int>(c) * 13) % 64;
        ctl_[c]->SendSwitch(unit, 5, number, 1, number > 96 ? 96 : number);
        ctl_[c]->SendSwitch(unit, 5, number, 0, number > 96 ? 96 : number);
        if (i % 3 == 0) ctl_[c]->TurnKnob(unit, 1 + i % 4, static_cast<int16_t>(i % 2 ? 5 : -5));
        if (i % 5 == 0) ctl_[c]->MoveLever(1, static_cast<uint16_t>((i * 97) % 1024));
        if (i % 7 == 0) ctl_[c]->MoveTrackball(3, static_cast<int16_t>(i % 11 - 5), 3, 0);
      }
      // The menu's page switches, setup reads and data requests.
      if (menu_->Connected(menusim::MenuApp::PANEL)) {
        if (i % 4 == 0) menu_->SendPageSwitch(i % 8 == 0 ? "SNAPSHOT" : "MACRO");
        if (i % 4 == 2) menu_->SendGenMsg(1, static_cast<uint16_t>(0x0100 + i % 64), false, {});
      }
      // GPI inputs, the serial editor and the VTR.
      if (dcu_up_ && dcu_->Connected()) {
        gpi[i % 9] = static_cast<uint8_t>(gpi[i % 9] ^ (1u << (i % 8)));
        if (i % 2 == 0) dcu_->SetGpiInputs(gpi);
        if (i % 6 == 0) editor_->Send({0x30 | 2, 0x20, 0x00, 0x20, static_cast<uint8_t>(i % 2)});
      }
    });
    // A module line reconnecting: the panel rebuilds its configuration.
    if (i % 150 == 149) {
      Locked([&] { ctl_[1]->Close(); });
      std::unique_ptr<Controller> again = Connect(1, i % 300 == 299 ? kLine0 : kLine1);
      ASSERT_TRUE(again) << panel_->Log();
      Locked([&] { ctl_[1] = std::move(again); });
      ++reconnects;
    }
    // The DCU's link dropped and made again.
    if (i % 400 == 399) {
      Locked([&] {
        dcu_->DropLink();
        dcu_up_ = false;
      });
      const long dropped = fields_;
      ASSERT_TRUE(Until([&] { return fields_ > dropped + 30; }, 10000));
      Locked([&] { dcu_up_ = dcu_->Connect(); });
      ++dcu_drops;
    }
    // A field's pace: the drive waits on the rig's field count.
    const long at = fields_;
    ASSERT_TRUE(Until([&] { return fields_ > at; }, 10000));
  }
  // The panel still runs its fields for the controllers.
  int ticks = 0;
  Locked([&] { ticks = ctl_[0]->rx().ticks; });
  EXPECT_TRUE(Until([&] { return ctl_[0]->rx().ticks > ticks + 5; }, 60000)) << panel_->Log();
  std::printf("soak: %d s, %ld steps, %ld line reconnects, %ld DCU link drops\n", SoakSeconds(), steps, reconnects,
              dcu_drops);
  RecordProperty("steps", static_cast<int>(steps));
  RecordProperty("reconnects", static_cast<int>(reconnects));
  RecordProperty("dcu_drops", static_cast<int>(dcu_drops));
}

}  // namespace
