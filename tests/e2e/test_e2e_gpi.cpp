// A GPI input through the whole panel process: the menu stand-in assigns
// DCU 1 input 3 to input trigger 5 and makes it a cut of ME 1 on the rising
// edge (tally setup items of sub-type 12); the DCU stand-in then sets the
// input, and the cut reaches the switcher stand-in.  Clearing the input
// again sends nothing (a rising-edge trigger), while a second rise does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dcu_sim.h"
#include "duv/port_window.h"
#include "kesmund_process.h"
#include "record_scan.h"
#include "menu_sim.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

size_t LogCount(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The cut of ME 1's background transition (main side, rate 0) as the
// switcher receives it: packet id 10, the count 7, ME 0, 0x96, 0, side 1,
// key 0, rate 0 0.
const Bytes kCut = {0x0A, 0x00, 0x07, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
const Bytes kGpiRead = {0x05, 0x00, 0x02, 0x20, 0x48};

class E2eGpi : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset_, 0) << "no free port window";
    key_base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset_).c_str(), 1);
    setenv("KESMUND_BIN", KESMUND_PANEL_BIN, 1);
    SwrSimConfig c;
    c.units = {1};
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    panel_ = std::make_unique<testutil::KesmundProcess>(
        root_.path(), std::vector<std::string>{"-d", "fakevd"},
        std::vector<std::string>{"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                 "KESMUND_KEY_BASE=" + std::to_string(key_base_)});
    dcusim::DcuConfig dc;
    dc.unit = 1;
    dc.number = 1;
    dc.port_offset = offset_;
    dcu_ = std::make_unique<dcusim::Dcu>(dc);
    menusim::MenuAppConfig mc;
    mc.unit = 1;
    mc.port_offset = offset_;
    menu_ = std::make_unique<menusim::MenuApp>(mc);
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

  // The switcher and the DCU stand-in step on a thread of their own, once
  // per field by an absolute deadline; the test reads them under mu_.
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
  // The counts below look only at what arrived since their last look (mu_ held).
  size_t AtSwitcher(testutil::BytesCount& c) {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? c.Count(l->received) : 0;
  }
  size_t Cuts() { return AtSwitcher(cuts_); }
  size_t GpiReads() {
    return gpi_reads_.Count(dcu_->Frames(), [](const dcusim::Dcu::Received& r) { return r.frame.payload == kGpiRead; });
  }
  // A tally setup item from the menu stand-in, and its answer.
  ::testing::AssertionResult Item(uint16_t code, const Bytes& params, const Bytes& answer) {
    if (!menu_->SendGenMsg(12, code, true, params)) return ::testing::AssertionFailure() << "send " << code;
    const bool got = menu_->WaitFor(
        [&](const menusim::MenuReceived& rx) {
          for (const menusim::Record& r : rx.records) {
            menusim::GenMsg g;
            if (menusim::DecodeGenMsg(r, &g) && g.sub_type == 12 && g.code == code && g.write && g.params == answer)
              return true;
          }
          return false;
        },
        20000);
    if (!got) return ::testing::AssertionFailure() << "no answer to " << code << "\n" << panel_->Log();
    return ::testing::AssertionSuccess();
  }
  // Raises input `bit` until `acted` holds.  The trigger engine takes a
  // new trigger in at one of its passes after the answer and judges edges
  // from the pass after that; its thread may run late under load, so no
  // number of fields here promises that a rise is judged.  A rise that
  // met the trigger before it was taken in is lowered again (once the
  // panel has had fields to read it) and raised anew.
  //
  // The fields are the panel's own, counted on the switcher link, which
  // the rig reads as they come.  The menu stand-in is not read while the
  // test waits on the rig: its field summaries pile up, and counting them
  // ended the low input at once (the DCU's fall and rise then reached the
  // panel within one pass, which reads only the last level, so no edge).
  ::testing::AssertionResult RaiseUntil(int bit, const std::function<bool()>& acted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
      SetInput(bit, true);
      // Long enough that a rise the engine judges late is not raised a
      // second time (that would fire the trigger twice).
      if (Until(acted, 15000)) return ::testing::AssertionSuccess();
      SetInput(bit, false);
      if (!PanelFields(10)) return ::testing::AssertionFailure() << "no fields\n" << panel_->Log();
      // A rise judged late still counts (the input is low again now).
      if (Until(acted, 0)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "never acted\n" << panel_->Log();
  }
  // Waits until `n` of the panel's fields have passed after the call: its
  // 'p' frames that reached the switcher stand-in since.
  bool PanelFields(int n) {
    const auto field = [&] {
      const SwrSim::Link* l = swr_->Get(1, 1);
      return l ? l->panel_field : 0u;
    };
    const uint32_t from = Locked(field);
    return Until([&] { return field() >= from + static_cast<uint32_t>(n); }, 20000);
  }
  void SetInput(int bit, bool on) {
    std::lock_guard<std::mutex> lk(mu_);
    uint8_t g[9];
    std::copy(std::begin(dcu_->State().gpi), std::end(dcu_->State().gpi), g);
    g[bit / 8] = static_cast<uint8_t>(on ? g[bit / 8] | 1 << (bit % 8) : g[bit / 8] & ~(1 << (bit % 8)));
    dcu_->SetGpiInputs(g);
  }

  int offset_ = -1, key_base_ = 0;
  testutil::TempDir root_;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<menusim::MenuApp> menu_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool dcu_connected_ = false;
  std::thread rig_;
  testutil::BytesCount cuts_{kCut};
  testutil::RecordCount gpi_reads_;
};

TEST_F(E2eGpi, DcuInputEdgeRunsItsTriggerAtTheSwitcher) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
    dcu_connected_ = true;
  }
  // The tally read the DCU's GPI inputs once (all clear) and the switcher
  // link is up.
  ASSERT_TRUE(Until([&] { return GpiReads() >= 1 && swr_->Connected(1, 1); }, 60000)) << panel_->Log();
  ASSERT_TRUE(menu_->Connect(120000)) << panel_->Log();

  // DCU 1 input 3 -> trigger 5; trigger 5: on the rise, unit 5 (every
  // panel), action 2 (cut), target 0x0110 (ME 1 background).
  ASSERT_TRUE(Item(0x2000, {3, 5}, {3, 5}));
  ASSERT_TRUE(Item(0x2100, {5, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10}, {5, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10}));
  EXPECT_EQ(Locked([&] { return Cuts(); }), 0u);
  ASSERT_TRUE(RaiseUntil(2, [&] { return Cuts() >= 1; }));  // input 3 is bit 2
  EXPECT_EQ(Locked([&] { return Cuts(); }), 1u);

  // Clearing the input does nothing; a second trigger, a cut of ME 2 on
  // the rise of input 4 set after it, shows that the fall was judged.
  ASSERT_TRUE(Item(0x2000, {4, 6}, {4, 6}));
  ASSERT_TRUE(Item(0x2100, {6, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x02, 0x10},
                   {6, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x02, 0x10}));
  const Bytes kCutMe2 = {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  SetInput(2, false);
  // Input 4 rises after input 3 fell: its cut shows the fall was read.
  testutil::BytesCount cuts_me2(kCutMe2);
  ASSERT_TRUE(RaiseUntil(3, [&] { return AtSwitcher(cuts_me2) >= 1; }));
  EXPECT_EQ(Locked([&] { return Cuts(); }), 1u) << "a cut on the fall of input 3";

  SetInput(2, true);
  EXPECT_TRUE(Until([&] { return Cuts() >= 2; }, 60000)) << panel_->Log();
  EXPECT_EQ(0u, LogCount(panel_->Log(), "GPI setup item"));
}

// A GPI input assigned to frame-memory clip play: DCU 1 input 3 -> trigger
// 5, on the rise, every panel, action 36 (clip play), target 0x0722 (clip
// channel 2).  The switcher receives the crosspoint command {count 4, 0x14,
// 0xC1, channel 1 (0-based), play 1}.
TEST_F(E2eGpi, DcuInputRunsClipPlayAtTheSwitcher) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
    dcu_connected_ = true;
  }
  ASSERT_TRUE(Until([&] { return GpiReads() >= 1 && swr_->Connected(1, 1); }, 60000)) << panel_->Log();
  ASSERT_TRUE(menu_->Connect(120000)) << panel_->Log();
  ASSERT_TRUE(Item(0x2000, {3, 5}, {3, 5}));
  ASSERT_TRUE(Item(0x2100, {5, 3, 5, 0x00, 0x24, 0x00, 0x00, 0x07, 0x22}, {5, 3, 5, 0x00, 0x24, 0x00, 0x00, 0x07, 0x22}));
  const Bytes kPlay = {0x04, 0x14, 0xC1, 0x01, 0x01};
  testutil::BytesCount plays(kPlay);
  EXPECT_EQ(Locked([&] { return AtSwitcher(plays); }), 0u);
  EXPECT_TRUE(RaiseUntil(2, [&] { return AtSwitcher(plays) >= 1; }));
}

// Tally setup items of the menu through the process: a range of enable
// types is echoed and read back as one run; a serial tally line's kind
// comes back from the Tally thread's report (never echoed); an alias group
// read is answered empty and the group follows from the report.
TEST_F(E2eGpi, TallySetupItemsAndTheirReportsReachTheMenu) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  ASSERT_TRUE(menu_->Connect(120000)) << panel_->Log();
  // The first general message of sub-type 12 with `code` and `params`
  // from record `from` on.
  const auto answered = [&](uint16_t code, const Bytes& params, size_t from) {
    return menu_->WaitFor(
        [&](const menusim::MenuReceived& rx) {
          for (size_t i = from; i < rx.records.size(); ++i) {
            menusim::GenMsg g;
            if (menusim::DecodeGenMsg(rx.records[i], &g) && g.sub_type == 12 && g.code == code && g.write &&
                g.params == params)
              return true;
          }
          return false;
        },
        30000);
  };
  // Records 0..9 of enable type 2, then the run from record 0.
  ASSERT_TRUE(Item(0x1181, {0, 9, 2}, {0, 9, 2}));
  size_t from = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(12, 0x1181, false, {0, 127}));
  EXPECT_TRUE(answered(0x1181, {0, 9, 2}, from)) << panel_->Log();

  // Line 1's kind: byte 17 is refused, the line reports {1, 0, 3, 0}.
  from = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(12, 0x1506, true, {1, 17, 3, 0}));
  EXPECT_TRUE(answered(0x1506, {1, 0, 3, 0}, from)) << panel_->Log();

  // Alias group 2: the echo, then the report; then a read: empty, and
  // the group after it.
  from = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(12, 0x0300, true, {2}));
  ASSERT_TRUE(menu_->WaitFor(
      [&](const menusim::MenuReceived& rx) {
        int seen = 0;
        for (size_t i = from; i < rx.records.size(); ++i) {
          menusim::GenMsg g;
          seen += menusim::DecodeGenMsg(rx.records[i], &g) && g.sub_type == 12 && g.code == 0x0300 &&
                  g.params == Bytes{2};
        }
        return seen >= 2;
      },
      30000))
      << panel_->Log();
  from = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(12, 0x0300, false, {}));
  // The empty answer carries no code at all.
  ASSERT_TRUE(menu_->WaitFor(
      [&](const menusim::MenuReceived& rx) {
        for (size_t i = from; i < rx.records.size(); ++i)
          if (rx.records[i].command == 12 && rx.records[i].data.empty()) return true;
        return false;
      },
      30000))
      << panel_->Log();
  EXPECT_TRUE(answered(0x0300, {2}, from)) << panel_->Log();
  EXPECT_EQ(0u, LogCount(panel_->Log(), "not handled"));
}

// The DSK mode and the screen format of level inputs wait for the
// switcher's GPI status: DCU 1 input 3 -> trigger 5, level, every panel,
// action 256 (DSK mode), target 0xF000; input 5 -> trigger 7, level,
// action 4100 (screen format 1), target 0x0110 (ME 1); input 4 -> trigger
// 6, a cut of ME 1 on the rise.  While the switcher has not reported its
// GPI input status since its link started, the clear inputs send nothing
// (the cut of input 4, judged after the triggers were taken in, is the
// control).  Once the switcher reports it (A4 10, status 0001), the
// six-DSK list reaches the switcher: row 0 {05 20 92 0A 03 01}, and row 32
// {07 20 92 0D 00 01 04 00} one field later; ME 1's screen format
// {00 05 A1 90 07 00 01}; the panel answers the report with its GPI input
// message {00 04 A4 90 00 FF}.
TEST_F(E2eGpi, DskModeAndScreenFormatWaitForTheSwitchersGpiStatus) {
  ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Stdout() << panel_->Log();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ASSERT_TRUE(dcu_->Connect()) << panel_->Log();
    dcu_connected_ = true;
  }
  ASSERT_TRUE(Until([&] { return GpiReads() >= 1 && swr_->Connected(1, 1); }, 60000)) << panel_->Log();
  ASSERT_TRUE(menu_->Connect(120000)) << panel_->Log();
  ASSERT_TRUE(Item(0x2000, {3, 5}, {3, 5}));
  ASSERT_TRUE(Item(0x2100, {5, 1, 5, 0x01, 0x00, 0x00, 0x00, 0xF0, 0x00}, {5, 1, 5, 0x01, 0x00, 0x00, 0x00, 0xF0, 0x00}));
  ASSERT_TRUE(Item(0x2000, {5, 7}, {5, 7}));
  ASSERT_TRUE(Item(0x2100, {7, 1, 5, 0x10, 0x04, 0x00, 0x00, 0x01, 0x10}, {7, 1, 5, 0x10, 0x04, 0x00, 0x00, 0x01, 0x10}));
  ASSERT_TRUE(Item(0x2000, {4, 6}, {4, 6}));
  ASSERT_TRUE(Item(0x2100, {6, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10}, {6, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10}));
  const Bytes kScreenFormat = {0x00, 0x05, 0xA1, 0x90, 0x07, 0x00, 0x01};
  const Bytes kRow0 = {0x05, 0x20, 0x92, 0x0A, 0x03, 0x01};
  const Bytes kRow32 = {0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x04, 0x00};
  const Bytes kInputMessage = {0x00, 0x04, 0xA4, 0x90, 0x00, 0xFF};
  testutil::BytesCount screen_format(kScreenFormat), row0(kRow0), row32(kRow32), input_message(kInputMessage);
  const auto seen = [&](testutil::BytesCount& c) { return AtSwitcher(c); };
  ASSERT_TRUE(RaiseUntil(3, [&] { return Cuts() >= 1; }));
  ASSERT_TRUE(PanelFields(30)) << panel_->Log();
  EXPECT_EQ(Locked([&] { return seen(row0) + seen(row32) + seen(screen_format); }), 0u);

  Locked([&] {
    swr_->QueuePacket(1, 1, {0x0A, 0x00, 0x04, 0xA4, 0x10, 0x00, 0x01});
    return 0;
  });
  EXPECT_TRUE(Until([&] { return seen(input_message) >= 1; }, 60000)) << panel_->Log();
  EXPECT_TRUE(Until([&] { return seen(row0) >= 1 && seen(row32) >= 1; }, 60000)) << panel_->Log();
  EXPECT_TRUE(Until([&] { return seen(screen_format) >= 1; }, 60000)) << panel_->Log();
}

}  // namespace
