// The DCU link in the real panel process, with the DCU stand-in as DCU 1:
// it connects to 9700 + unit id, gets the hello, identifies and is bound,
// the IP-address file appears, the command handler's status polls reach it
// every 201 fields and its answers keep it alive across many polls; the
// panel's own DCU is given the custom panel's KE39 serial mode (1).
#include "../duv/port_window.h"
#include "../kesmund_process.h"
#include "../testutil.h"
#include "dcu_sim.h"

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
  EXPECT_TRUE(dcu.Connected()) << panel.Log();
  EXPECT_EQ(std::string::npos, panel.Log().find("Timeout communicate")) << panel.Log();
  EXPECT_EQ("127.0.0.1\n", testutil::ReadFile(ip_file));
  EXPECT_TRUE(dcu.Anomalies().empty()) << dcusim::Describe(dcu);
}

}  // namespace
