// The DCUs' network settings against a throw-away PostgreSQL server: the
// rows asked for (owner 'WEB') are read, the tally master sends them to a
// live DCU (the request packet on the real command queue) and writes them
// back (owner 'EXE') once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../tally/cmd_queue.h"
#include "file/pg_fixture.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "testutil.h"

namespace {

using tallytest::Commands;
bool g_master = true;

class DcuNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string e = pgtest::UseOwnDatabase(&db_);
    if (!e.empty()) GTEST_SKIP() << e;
    ASSERT_EQ("", pgtest::Exec(db_,
                               "CREATE TABLE dcu_utillan (unitnumber integer, ipaddress text, netmask text, "
                               "timestamp text, owner text)"));
    ASSERT_EQ("", pgtest::Exec(db_,
                               "INSERT INTO dcu_utillan VALUES "
                               "(1, '192.168.10.5', '255.255.255.0', '2026-12-01 10:00:00', 'WEB'),"
                               "(2, '192.168.10.6', '255.255.x.0', '2026-12-01 10:00:00', 'WEB'),"
                               "(5, '192.168.10.9', '255.255.255.0', '2026-12-01 10:00:00', 'WEB'),"
                               "(1, '', '', '', 'EXE'), (2, '', '', '', 'EXE')"));
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    CmdCtrl_Initialize();
    Commands();
    DcuNetwork_ResetForTest();
    g_master = true;
    DcuIf_Slots().tallymaster_flg = [] { return g_master; };
    DcuIf_Slots().getDcuHost = [](int n) { return n == 0 ? 1 : -1; };
  }
  void TearDown() override {
    if (db_.empty()) return;
    CmdCtrl_Finalize();
    DcuIf_Slots() = DcuIfSlots{};
    pgtest::DropOwnDatabase();
  }
  std::string Exe(int unit) {
    std::vector<std::vector<std::string>> rows;
    pgtest::Exec(db_, "SELECT ipaddress, netmask, timestamp FROM dcu_utillan WHERE owner = 'EXE' AND unitnumber = " +
                          std::to_string(unit), &rows);
    return rows.empty() ? "(none)" : rows[0][0] + " " + rows[0][1] + " " + rows[0][2];
  }
  std::string db_;
};

TEST_F(DcuNetwork, ReadSendAndWriteBackOnce) {
  Dcu_GetNetworkSetup();
  EXPECT_EQ(1, Dcu_GetNetworkStatus(0));
  EXPECT_EQ(0xC0A80A05u, Dcu_GetNetworkAddress(0));
  EXPECT_EQ(0xFFFFFF00u, Dcu_GetNetworkMask(0));
  EXPECT_STREQ("2026-12-01 10:00:00", Dcu_GetNetworkDate(0));
  // An unparsable mask leaves DCU 2 without settings; unit 5 is ignored.
  EXPECT_EQ(0, Dcu_GetNetworkStatus(1));
  EXPECT_EQ(0, Dcu_GetNetworkStatus(4));
  EXPECT_EQ(nullptr, Dcu_GetNetworkDate(4));

  // Not the tally master: nothing.
  g_master = false;
  resndDcuNetworkConfig();
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(" ", Exe(1).substr(0, 1));
  g_master = true;
  resndDcuNetworkConfig();
  const auto sent = Commands();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(1, sent[0].target);
  EXPECT_EQ((std::vector<uint8_t>{0x05, 0x00, 0x0A, 0x00, 0xBD, 0xC0, 0xA8, 0x0A, 0x05, 0xFF, 0xFF, 0xFF, 0x00}),
            sent[0].packet);
  EXPECT_EQ("192.168.10.5 255.255.255.0 2026-12-01 10:00:00", Exe(1));
  EXPECT_EQ(2, Dcu_GetNetworkStatus(0));
  // Written back once: a second send goes to the DCU but not to the table.
  pgtest::Exec(db_, "UPDATE dcu_utillan SET ipaddress = 'x' WHERE owner = 'EXE' AND unitnumber = 1");
  sndDcuNetworkConfig(0);
  EXPECT_EQ(1u, Commands().size());
  EXPECT_EQ("x 255.255.255.0 2026-12-01 10:00:00", Exe(1));
}

}  // namespace
