// The timeline display through the whole panel process and the menu
// stand-in: a refresh alone shows nothing while the menu has not yet
// turned any region on; the first report on starts the display, and the
// refresh taken before it then brings both region messages (active
// regions and run regions) to the menu, once each.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "duv/port_window.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kConnectMs = 120000;

// The timeline display messages of the given code the menu received.
std::vector<Bytes> Display(const menusim::MenuReceived& rx, uint8_t code) {
  std::vector<Bytes> out;
  for (const menusim::Record& r : rx.records)
    if (r.command == menusim::CMD_TIMELINE && !r.data.empty() && r.data[0] == code) out.push_back(r.data);
  return out;
}

class E2eTlDsp : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset_, 0) << "no free port window";
    key_base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset_).c_str(), 1);
    setenv("KESMUND_BIN", KESMUND_PANEL_BIN, 1);
    panel_ = std::make_unique<testutil::KesmundProcess>(
        root_.path(), std::vector<std::string>{"-d", "fakevd"},
        std::vector<std::string>{"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                 "KESMUND_KEY_BASE=" + std::to_string(key_base_)});
    menusim::MenuAppConfig mc;
    mc.unit = 1;
    mc.port_offset = offset_;
    menu_ = std::make_unique<menusim::MenuApp>(mc);
    ASSERT_TRUE(menu_->Connect(kConnectMs)) << panel_->Log();
    ASSERT_TRUE(menu_->WaitFields(5, kConnectMs)) << panel_->Log();
  }
  void TearDown() override {
    if (menu_) menu_->Close();
    if (panel_) {
      panel_->Signal(SIGTERM);
      EXPECT_EQ(1, panel_->Wait(60000));
    }
  }
  bool Timeline(const Bytes& data) { return menu_->SendRecord(menusim::CMD_TIMELINE, data); }

  testutil::TempDir root_;
  int offset_ = -1;
  int key_base_ = 0;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<menusim::MenuApp> menu_;
};

TEST_F(E2eTlDsp, TheFirstReportOnStartsTheRegionMessages) {
  // refresh of every region: nothing is shown before a report on
  ASSERT_TRUE(Timeline({0x81}));
  ASSERT_TRUE(menu_->WaitFields(30));
  EXPECT_TRUE(Display(menu_->rx(), 0x01).empty());
  EXPECT_TRUE(Display(menu_->rx(), 0x02).empty());

  // report on (flag 1) for display id 0 (P/P), subscriber bit 1
  ASSERT_TRUE(Timeline({0x82, 0x01, 0x00, 0x01, 0x00}));
  ASSERT_TRUE(menu_->WaitFor(
      [](const menusim::MenuReceived& rx) { return !Display(rx, 0x01).empty() && !Display(rx, 0x02).empty(); },
      30000))
      << panel_->Log();
  ASSERT_TRUE(menu_->WaitFields(10));
  const std::vector<Bytes> act = Display(menu_->rx(), 0x01), run = Display(menu_->rx(), 0x02);
  ASSERT_EQ(1u, act.size());
  ASSERT_EQ(1u, run.size());
  // At start only the panel-held regions are active: GPI, RTR and
  // TLMACRO show (SP never does); nothing is selected, no reference.
  EXPECT_EQ(Bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x00}), act[0]);
  EXPECT_EQ(Bytes({0x02, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), run[0]);
}

}  // namespace
