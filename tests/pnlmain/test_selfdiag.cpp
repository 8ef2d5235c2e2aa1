// Module self-diagnosis: status files, refusals, disconnects and the
// menu messages.
#include <sys/stat.h>

#include "pnl_fixture.h"
#include "pnlmain/pnlmain_selfdiag.h"

namespace pnl_test {
namespace {

class SelfdiagTest : public PnlFixture {
 protected:
  void SetUp() override {
    PnlFixture::SetUp();
    System::sysinfo.gid = 5;
    System::SetUid(2);
    ASSERT_EQ(0, pnlMainSelfdiag_Init());
  }
  void TearDown() override {
    System::sysinfo.gid = 1;
    System::SetUid(1);
    PnlFixture::TearDown();
  }
  std::string Path(int line) {
    char p[512];
    pms_status_path(line, p, sizeof p);
    return p;
  }
  std::string Dir() const { return dir.path() + "/var/tmp/status2"; }
};

const std::vector<uint8_t> kReport = {2, 1, 0, 0x21, 192, 168, 0, 17};

TEST_F(SelfdiagTest, ReportWritesTheStatusFileOfGroupUnitAndLine) {
  EXPECT_EQ(Dir() + "/PNL050203", Path(3));
  ASSERT_EQ(0, pnlMainSelfdiag_DecodePmp(3, kReport.data(), 8));
  EXPECT_EQ("Power:PoE:High\nPower:DC:Enabled\nAttachment:DC:NotExist\nBoot:Type:Normal-NET\nNetwork:Ip:192.168.0.17\n",
            testutil::ReadFile(Path(3)));
  EXPECT_FALSE(testutil::FileExists(Path(3) + ".tmp"));
  EXPECT_TRUE(LogHas("Added selfdiag status line_no=[03]"));

  // The file is written under the temporary name first: with that name
  // taken by a directory the write fails there, and the report stays.
  ASSERT_EQ(0, mkdir((Path(4) + ".tmp").c_str(), 0755));
  menu_msgs().clear();
  EXPECT_EQ(-1, pnlMainSelfdiag_DecodePmp(4, kReport.data(), 8));
  EXPECT_TRUE(testutil::SyslogCapture::Has("can't open " + Path(4) + ".tmp"));
  EXPECT_TRUE(pnlMainSelfdiag_GetReport(4, nullptr));
  EXPECT_FALSE(testutil::FileExists(Path(4)));
  EXPECT_TRUE(menu_msgs().empty());
}

TEST_F(SelfdiagTest, IllegalValuesGiveEmptyTextsAndLogs) {
  const std::vector<uint8_t> r = {3, 2, 2, 0x55, 10, 0, 0, 1};
  ASSERT_EQ(0, pnlMainSelfdiag_DecodePmp(0, r.data(), 8));
  EXPECT_EQ("Power:PoE:\nPower:DC:\nAttachment:DC:\nBoot:Type:\nNetwork:Ip:10.0.0.1\n", testutil::ReadFile(Path(0)));
  EXPECT_TRUE(LogHas("pms_get_status_string: illegal status [0][3]"));
  EXPECT_TRUE(testutil::SyslogCapture::Has("pms_get_status_string: illegal status [0][3]", 3));
  EXPECT_TRUE(testutil::SyslogCapture::Has("pms_get_status_string_boot_type: illegal Boot Pype [55]"));
  EXPECT_STREQ("", pms_get_status_string(3, 0));
}

TEST_F(SelfdiagTest, RefusedReportsChangeNothing) {
  EXPECT_EQ(-1, pnlMainSelfdiag_DecodePmp(1, kReport.data(), 7));
  EXPECT_TRUE(testutil::SyslogCapture::Has("pnlMainSelfdiag_DecodePmp: Illegal size data arrived"));
  EXPECT_EQ(-1, pnlMainSelfdiag_DecodePmp(1, nullptr, 8));
  EXPECT_TRUE(testutil::SyslogCapture::Has("pnlMainSelfdiag_DecodePmp: Argument is NULL"));
  // A line beyond the 16 of the store is not stored.
  EXPECT_EQ(-1, pnlMainSelfdiag_DecodePmp(16, kReport.data(), 8));
  EXPECT_FALSE(pnlMainSelfdiag_GetReport(1, nullptr));
  EXPECT_FALSE(testutil::FileExists(Path(1)));
  EXPECT_FALSE(testutil::FileExists(Path(16)));
  EXPECT_TRUE(menu_msgs().empty());
}

TEST_F(SelfdiagTest, DisconnectRemovesTheReportAndItsFile) {
  EXPECT_EQ(-1, pnlMainSelfdiag_ModuleDisconnected(7));
  EXPECT_TRUE(LogHas("NOT exist selfdiag status line_no=[07]"));
  EXPECT_TRUE(testutil::SyslogCapture::Has("NOT exist selfdiag status line_no=[07]", 3));
  ASSERT_EQ(0, pnlMainSelfdiag_DecodePmp(7, kReport.data(), 8));
  ASSERT_TRUE(testutil::FileExists(Path(7)));
  EXPECT_EQ(0, pnlMainSelfdiag_ModuleDisconnected(7));
  EXPECT_FALSE(testutil::FileExists(Path(7)));
  EXPECT_FALSE(pnlMainSelfdiag_GetReport(7, nullptr));
  // Init removes what an earlier run left.
  ASSERT_EQ(0, pnlMainSelfdiag_DecodePmp(9, kReport.data(), 8));
  ASSERT_EQ(0, pnlMainSelfdiag_Init());
  EXPECT_FALSE(testutil::FileExists(Path(9)));
}

TEST_F(SelfdiagTest, EveryReportSendsTheMessagesOfAllReportingLines) {
  ASSERT_EQ(0, pnlMainSelfdiag_DecodePmp(5, kReport.data(), 8));
  ASSERT_EQ(0, pnlMainSelfdiag_DecodePmp(2, kReport.data(), 8));
  // first report: line 5; second: lines 2 and 5, in line order
  ASSERT_EQ(3u, menu_msgs().size());
  const std::vector<uint8_t>& m = menu_msgs()[1];
  ASSERT_EQ(25u, m.size());
  EXPECT_EQ(1, I32(m.data()));
  EXPECT_EQ(9, I32(m.data() + 4));
  EXPECT_EQ(10, MenuMsg_GetU16(m.data() + 8));
  EXPECT_EQ(11, I32(m.data() + 10));
  EXPECT_EQ(0x80, m[14]);
  EXPECT_EQ(0x1C, m[15]);
  EXPECT_EQ(2, m[16]);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 17, m.end()), kReport);
  EXPECT_EQ(5, menu_msgs()[2][16]);
  EXPECT_EQ(3u, PnlmainLog_Count(PNLLOG_MENU_IF));

  // A failed send is logged; the other lines still go.
  menu_msgs().clear();
  menu_fail() = 1;
  EXPECT_EQ(0, pnlMainSelfdiag_SendPipSelfdiag());
  EXPECT_EQ(1u, menu_msgs().size());
  EXPECT_TRUE(testutil::SyslogCapture::Has("pnlMainSelfdiag_SendPipSelfdiag: Status send error line_no[2]"));
}

}  // namespace
}  // namespace pnl_test
