// The DCU link in the real panel process, with the DCU stand-in as DCU 1:
// it connects to 9700 + unit id, gets the hello, identifies and is bound,
// the IP-address file appears, the command handler's status polls reach it
// every 201 fields and its answers keep it alive across many polls; the
// panel's own DCU is given the custom panel's KE39 serial mode (1); the
// DCU start-up's settings (tally network, reference format) and the
// tally master's parallel-output access blocks reach it.  An editor behind
// the DCU's KE39 board reaches the Tally thread's dispatch, and the board's
// serial mode report is kept.
#include "../duv/port_window.h"
#include "../kesmund_process.h"
#include "../testutil.h"
#include "dcu_sim.h"
#include "editor_sim.h"

namespace {

TEST(DcuProcess, StandInBoundPolledAndKeptAlive) {
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"}, {"KESMUND_PORT_OFFSET=" + std::to_string(offset)});

  dcusim::DcuConfig cfg;
  cfg.unit = 1;
  cfg.number = 1;
  cfg.port_offset = offset;
  dcusim::Dcu dcu(cfg);
  // The listener opens when the panel's threads start.
  ASSERT_TRUE(panel.WaitLog(1, "[dcu ] listen ok", 60000)) << panel.Stdout() << panel.Log();
  ASSERT_TRUE(dcu.Connect()) << panel.Log();
  ASSERT_TRUE(dcu.Wait([&] { return dcu.HelloSeen() && dcu.Identified(); }, 20000)) << dcusim::Describe(dcu);

  const std::string ip_file = root.path() + "/quen/system_setup/dcu/dcu_ip_address1";
  ASSERT_TRUE(dcu.Wait([&] { return testutil::ReadFile(ip_file) == "127.0.0.1\n"; }, 20000)) << panel.Log();
  ASSERT_TRUE(panel.WaitLog(1, "[unit=1] connected", 20000)) << panel.Log();

  // Four status polls (201 fields apart): a DCU whose answers were not
  // taken is closed at the third missed check.
  ASSERT_TRUE(dcu.Wait([&] { return dcu.PacketsOf(0x00, 0x72).size() >= 4; }, 120000))
      << dcusim::Describe(dcu) << panel.Log();
  EXPECT_FALSE(dcu.PacketsOf(0x00, 0x71).empty());
  EXPECT_FALSE(dcu.PacketsOf(0x00, 0x76).empty());
  const auto ke39 = dcu.PacketsOf(0x30, 0xB0);
  ASSERT_FALSE(ke39.empty()) << dcusim::Describe(dcu);
  EXPECT_EQ(dcusim::Bytes{0x01}, ke39.front().data);
  // The start-up's serial tally network settings, networks 0 and 1.
  for (uint8_t dev : {0x30, 0x31}) {
    const auto net = dcu.PacketsOf(dev, 0xB2);
    ASSERT_EQ(1u, net.size()) << int(dev) << dcusim::Describe(dcu);
    EXPECT_EQ(6u, net.front().data.size());
  }
  // Unit 1 is the GPI master: the start-up sends the reference and format.
  const auto ref = dcu.PacketsOf(0x00, 0xB1);
  ASSERT_EQ(1u, ref.size()) << dcusim::Describe(dcu);
  EXPECT_EQ(5u, ref.front().data.size());
  // It is the tally master too: the six blocks of parallel-output access
  // bytes, outputs 1 to 324.
  const auto pio = dcu.PacketsOf(0x20, 0x81);
  ASSERT_EQ(6u, pio.size()) << dcusim::Describe(dcu);
  for (size_t b = 0; b < pio.size(); ++b) {
    ASSERT_EQ(58u, pio[b].data.size()) << b;
    const int first = pio[b].data[0] << 8 | pio[b].data[1], last = pio[b].data[2] << 8 | pio[b].data[3];
    EXPECT_EQ(static_cast<int>(54 * b + 1), first) << b;
    EXPECT_EQ(static_cast<int>(54 * b + 54), last) << b;
  }
  EXPECT_TRUE(dcu.Connected()) << panel.Log();
  EXPECT_EQ(std::string::npos, panel.Log().find("Timeout communicate")) << panel.Log();
  EXPECT_EQ("127.0.0.1\n", testutil::ReadFile(ip_file));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

// Editor frames from DCU 1 port 0x30 go through the command handler and
// the tally queue to the Tally thread's dispatch: a Hjn bus command with
// EA 0x04 is said there ("CMD err"), the valid frame before it is not.
// The serial mode the board reports (its answer to the poll's B0) is
// kept: later polls do not set it again.
TEST(DcuProcess, EditorFramesReachTheDispatchAndTheModeReportIsKept) {
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"}, {"KESMUND_PORT_OFFSET=" + std::to_string(offset)});

  dcusim::DcuConfig cfg;
  cfg.unit = 1;
  cfg.number = 1;
  cfg.port_offset = offset;
  dcusim::Dcu dcu(cfg);
  ASSERT_TRUE(panel.WaitLog(1, "[dcu ] listen ok", 60000)) << panel.Stdout() << panel.Log();
  ASSERT_TRUE(dcu.Connect()) << panel.Log();
  ASSERT_TRUE(dcu.Wait([&] { return dcu.Identified(); }, 20000)) << dcusim::Describe(dcu);
  ASSERT_TRUE(panel.WaitLog(1, "[unit=1] connected", 20000)) << panel.Log();

  dcusim::Editor editor(dcu, 0x30);
  editor.Send(dcusim::HjnXptWrite(0x00, 0x00, 0x05));  // 03 00 80 05: ME 1 background A
  editor.Send(dcusim::HjnXptWrite(0x04, 0x00, 0x05));  // 03 04 80 05: no ME 5 in Hjn
  ASSERT_TRUE(dcu.Wait([&] { return panel.Log().find("] CMD err: 0x04,0x80,0x05 ") != std::string::npos; }, 20000))
      << panel.Log();
  EXPECT_NE(std::string::npos, panel.Log().find("notifySioInput["));
  EXPECT_EQ(std::string::npos, panel.Log().find("CMD err: 0x00,")) << panel.Log();

  // The mode is set, answered and kept: once the DCU's start-up has
  // forgotten its information (which may come after the first poll),
  // later polls do not set it again.
  ASSERT_TRUE(dcu.Wait([&] { return dcu.PacketsOf(0x00, 0x72).size() >= 3; }, 120000))
      << dcusim::Describe(dcu) << panel.Log();
  const size_t set = dcu.PacketsOf(0x30, 0xB0).size();
  ASSERT_GE(set, 1u) << dcusim::Describe(dcu);
  ASSERT_LE(set, 2u) << dcusim::Describe(dcu);
  EXPECT_EQ(dcusim::Bytes{0x01}, dcu.PacketsOf(0x30, 0xB0).front().data);
  ASSERT_TRUE(dcu.Wait([&] { return dcu.PacketsOf(0x00, 0x72).size() >= 5; }, 120000))
      << dcusim::Describe(dcu) << panel.Log();
  EXPECT_EQ(set, dcu.PacketsOf(0x30, 0xB0).size()) << dcusim::Describe(dcu);
  EXPECT_TRUE(dcu.Connected()) << panel.Log();
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

}  // namespace
