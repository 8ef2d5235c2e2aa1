// What the panel keeps of a DCU's health: the error status and version
// files (hand-worked contents), the system status record and its reports
// to the menu, the serial interface answers, and the accessors' ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "duv_cmd/zvkbuf.h"
#include "slots/cmd_ctrl_slots.h"
#include "testutil.h"

namespace {

int g_judge[3];
bool g_alive = true;
std::vector<std::vector<int>> g_sent;  // {dcu, kind, index}, {code} for errors
std::vector<std::vector<int>> g_sio;   // {0 protocol / 1 access, port byte, dcu, value}

class DcuHealth : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    SysEnv_Load(true);
    DcuSysStat_ResetForTest();
    g_judge[0] = g_judge[1] = g_judge[2] = 1;
    g_alive = true;
    g_sent.clear();
    g_sio.clear();
    DcuIfSlots& s = DcuIf_Slots();
    s.Get_FanJudge_status = [](int, int fan) { return fan >= 0 && fan < 3 ? g_judge[fan] : 0; };
    s.getDcuHost = [](int n) { return g_alive ? n + 3 : -1; };
    s.pnlOpCmd_encErrorStatus_SendMsg = [](int d, int k, int i) { g_sent.push_back({d, k, i}); };
    s.MenuIf_ReportError = [](int code) {
      g_sent.push_back({code});
      return true;
    };
    s.recvIf520SioProtocol = [](int p, int d, int v) { g_sio.push_back({0, p, d, v}); };
    s.recvIf520SioCtrl = [](int p, int d, int v) { g_sio.push_back({1, p, d, v}); };
  }
  void TearDown() override { DcuIf_Slots() = DcuIfSlots{}; }
  std::string Read(const char* rel) {
    std::ifstream f(root_.path() + rel);
    if (!f) return "(missing)";
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  testutil::TempDir root_;
};

// The error byte and the hour-meter byte, with a fan alarm of the panel
// operation codec added; the same pair again writes nothing.
TEST_F(DcuHealth, ErrorStatusFile) {
  g_judge[1] = 2;  // fan 1 alarm: POWER-1A-FAN
  const uint8_t reply[2] = {0x00, 0x13};
  setDcuErrorStatus(reply, 2, 1);
  EXPECT_EQ(Read("/var/tmp/status2/ZAZ2"),
            "POWER-1A-DC:OK\nPOWER-2B-DC:OK\nPOWER-1A-FAN:NG\nPOWER-2B-FAN:OK\nCHASSIS-FAN:OK\n"
            "POWER-1A-TIME:NG\nPOWER-2B-TIME:NG\nPOWER-1A-FAN-TIME:OK\nPOWER-2B-FAN-TIME:OK\nCHASSIS-FAN-TIME:NG\n");
  // The same pair after the judge bits (0x10 given, 0x10 from the alarm).
  ASSERT_EQ(0, remove((root_.path() + "/var/tmp/status2/ZAZ2").c_str()));
  const uint8_t same[2] = {0x10, 0x13};
  setDcuErrorStatus(same, 2, 1);
  EXPECT_EQ(Read("/var/tmp/status2/ZAZ2"), "(missing)");
  // A changed pair is written; a short reply and DCU index 4 are not.
  const uint8_t other[2] = {0x4C, 0x00};
  setDcuErrorStatus(other, 2, 1);
  EXPECT_EQ(Read("/var/tmp/status2/ZAZ2"),
            "POWER-1A-DC:NG\nPOWER-2B-DC:NG\nPOWER-1A-FAN:NG\nPOWER-2B-FAN:OK\nCHASSIS-FAN:NG\n"
            "POWER-1A-TIME:OK\nPOWER-2B-TIME:OK\nPOWER-1A-FAN-TIME:OK\nPOWER-2B-FAN-TIME:OK\nCHASSIS-FAN-TIME:OK\n");
  setDcuErrorStatus(other, 1, 0);
  setDcuErrorStatus(other, 2, 4);
  EXPECT_EQ(Read("/var/tmp/status2/ZAZ1"), "(missing)");
  EXPECT_EQ(Read("/var/tmp/status2/ZAZ5"), "(missing)");
}

// The first line from slot 1's application version and release, then
// each distinct version line once; empty slots give one " ()" line.
TEST_F(DcuHealth, VersionFile) {
  DcuRecords* r = Dcu_Records();
  *r = DcuRecords{};
  setDcuVersionNumber(2);
  EXPECT_EQ(Read("/var/tmp/version2/ZAZ3"), " ()\n ()\n");
  for (int s : {0, 1}) {
    snprintf(r->DcuAppVersion[2][s], 64, "KES-DCU-A 2024/01/01 12:00 V1.23");
    snprintf(r->DcuAppRelease[2][s], 64, "R1");
    snprintf(r->DcuBtVersion[2][s], 64, "BOOT 1.0");
    snprintf(r->DcuBtRelease[2][s], 64, "B1");
  }
  snprintf(r->DcuAppVersion[2][7], 64, "SIO 2.0");
  snprintf(r->DcuAppRelease[2][7], 64, "R2");
  setDcuVersionNumber(2);
  EXPECT_EQ(Read("/var/tmp/version2/ZAZ3"),
            "KES-DCU-A2:00 V1.23 (R1)\nKES-DCU-A 2024/01/01 12:00 V1.23 (R1)\nBOOT 1.0 (B1)\n ()\nSIO 2.0 (R2)\n");
  EXPECT_EQ(0, access((root_.path() + "/var/run/DAZ/version_updated").c_str(), F_OK));
  *r = DcuRecords{};
}

// The system status record of a connected DCU: valid once the three
// replies arrived, then its bits from the status bytes; each change is
// reported once, and a DCU whose host died loses its valid bit.
TEST_F(DcuHealth, SystemStatusRecordAndReports) {
  Dcu_OpenConnection(0, "127.0.0.1");
  DcuRecords* r = Dcu_Records();
  *r = DcuRecords{};
  r->dcuOptionInfo[0][0] = 0x02;  // power supply 2 absent
  r->DcuRefStatus[0] = 0x43;
  r->DcuErrorStat[0] = 0x01;  // power supply 1 error
  r->DcuFuseStatus[0] = 0;
  sysStat_Init();
  Set_SYSSTAT_FLG(0, 3);
  sysStat_Scan();
  EXPECT_EQ(0, sysStat_DCUGetStatus(0)[0]);  // not all three replies yet
  Set_SYSSTAT_FLG(0, 7);
  sysStat_Scan();
  EXPECT_EQ(0x7B, sysStat_DCUGetStatus(0)[0]);
  EXPECT_EQ(0x7F, sysStat_DCUGetStatus(0)[1]);
  sysStat_Report();
  const std::vector<std::vector<int>> first = {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 6, 1},
                                               {1, 6, 2}, {1, 7, 0}, {1, 8, 0}, {7}};
  EXPECT_EQ(g_sent, first);
  g_sent.clear();
  sysStat_Scan();
  sysStat_Report();
  EXPECT_TRUE(g_sent.empty());
  // The power supply error clears: byte 0 bit 7 only.
  r->DcuErrorStat[0] = 0x00;
  sysStat_Scan();
  sysStat_Report();
  EXPECT_EQ(g_sent, (std::vector<std::vector<int>>{{1, 6, 1}, {1, 6, 2}, {7}}));
  g_sent.clear();
  g_alive = false;
  sysStat_Scan();
  sysStat_Report();
  EXPECT_EQ(g_sent, std::vector<std::vector<int>>{{7}});
  EXPECT_EQ(0, Get_SYSSTAT_FLG(0));
  Dcu_CloseConnection(0);
  *r = DcuRecords{};
}

// A serial interface port's protocol and access answers go to the serial
// port setup; other commands and short packets do not.
TEST_F(DcuHealth, SerialInterfaceAnswers) {
  const std::vector<std::vector<uint8_t>> packets = {
      {0x05, 0x00, 0x03, 0x41, 0xF0, 0x01},
      {0x05, 0x00, 0x03, 0x67, 0xF1, 0x04},
      {0x05, 0x00, 0x03, 0x41, 0xF2, 0x01},
      {0x05, 0x00, 0x02, 0x41, 0xF0},
  };
  for (const auto& p : packets) handleIf520SioMsg(p.data(), static_cast<int>(p.size()), 2);
  EXPECT_EQ(g_sio, (std::vector<std::vector<int>>{{0, 0x41, 2, 1}, {1, 0x67, 2, 4}}));
}

TEST_F(DcuHealth, AccessorsOutOfRange) {
  Set_SYSSTAT_FLG(3, 5);
  Set_Fanerr_Flg(5, 1);
  Set_SYSSTAT_FLG(4, 5);
  Set_Fanerr_Flg(6, 1);
  EXPECT_EQ(5, Get_SYSSTAT_FLG(3));
  EXPECT_EQ(1, Get_Fanerr_Flg(5));
  for (int bad : {-1, 4}) {
    EXPECT_EQ(-1, Get_SYSSTAT_FLG(bad));
    EXPECT_EQ(-1, Get_DcuErrorStat(bad));
    EXPECT_EQ(-1, Get_DcuRefStatus(bad));
    EXPECT_EQ(-1, Get_DcuFuseStatus(bad));
    EXPECT_EQ(nullptr, sysStat_DCUGetStatus(bad));
  }
  EXPECT_EQ(-1, Get_Fanerr_Flg(6));
}

}  // namespace

namespace {
// A DCU counts as failed for the GPI outputs unless it is alive, reports
// no error and sees a reference.
TEST_F(DcuHealth, DcuFailureForTheGpiOutputs) {
  DcuRecords* r = Dcu_Records();
  const struct {
    bool alive;
    uint8_t error, ref;
    int want;
  } cases[] = {
      {true, 0x00, 0x40, 1}, {true, 0x00, 0x43, 1}, {false, 0x00, 0x40, 0},
      {true, 0x01, 0x40, 0}, {true, 0x00, 0x03, 0},
  };
  for (const auto& c : cases) {
    g_alive = c.alive;
    r->DcuErrorStat[1] = c.error;
    r->DcuRefStatus[1] = c.ref;
    EXPECT_EQ(c.want, detectDCU_Error(1)) << c.alive << "/" << int(c.error) << "/" << int(c.ref);
  }
  EXPECT_EQ(0, detectDCU_Error(4));
  *r = DcuRecords{};
}
}  // namespace

namespace {
int g_scu = -1;  // 1 set, 0 cleared, -1 untouched
uint32_t g_dcu_flag[4];

// The switchers' self-diagnosis items, one error value each at its place
// (VUR2 effect 0x20 command 0x9B from image byte 381,862; ROV3 effect
// 0xA1 command 0x9B from 609,037), and the SCU error flag that follows.
TEST_F(DcuHealth, SwitcherSelfDiagnosisAndTheScuErrorFlag) {
  constexpr size_t kVur2 = 381862, kRov3 = 609037;
  const struct {
    const char* what;
    bool rov3;
    size_t at;
    std::vector<uint8_t> bytes;
    int want;
  } cases[] = {
      {"fan speed element 5 byte 5 = FE", false, 144 + 5 * 8 + 5, {0xFE}, 1},
      {"fan speed byte 4 = FF", false, 144 + 4, {0xFF}, 0},
      {"fan hours element 2 byte 5", false, 376 + 20 + 5, {0xFF}, 1},
      {"PSU status: byte 5 = 0 and byte 7 = FF", false, 532 + 9 + 5, {0x00, 0x01, 0xFF}, 1},
      {"PSU status: byte 5 = 1 and byte 7 = FF", false, 532 + 9 + 5, {0x01, 0x01, 0xFF}, 0},
      {"reference status byte 6", false, 568 + 6, {0xFF}, 1},
      {"board ID element 17 byte 5 = 80", false, 17 * 8 + 5, {0x80}, 1},
      {"board function element 3: 0x0001", false, 406 + 3 * 7 + 5, {0x00, 0x01}, 1},
      {"board function element 3: 0x4000", false, 406 + 3 * 7 + 5, {0x40, 0x00}, 0},
      {"board function element 10: 0x4000", false, 406 + 10 * 7 + 5, {0x40, 0x00}, 1},
      {"board function 0xFFFF", false, 406 + 5, {0xFF, 0xFF}, 0},
      {"flash status element 3 byte 5", false, 580 + 18 + 5, {0xFF}, 1},
      {"rear board ID element 19 byte 6 = 80", true, 19 * 9 + 6, {0x80}, 1},
      {"rear function 0x0040", true, 360 + 6, {0x00, 0x40}, 0},
      {"rear function 0x0080", true, 360 + 6, {0x00, 0x80}, 1},
      {"rear temperature byte 6", true, 180 + 9 + 6, {0xFF}, 1},
  };
  // The image as a switcher that reported nothing wrong: every 16-bit
  // board function word unset.
  auto clear = [] {
    for (int u = 1; u <= 2; ++u) {
      memset(ZvkBuf_TallyUnit(u) + kVur2, 0, 632);
      memset(ZvkXBuf_TallyUnit(u) + kRov3, 0, 520);
    }
  };
  DcuIf_Slots().Gpi_Trigger_SetScuErrFlag = [] { g_scu = 1; };
  DcuIf_Slots().Gpi_Trigger_ClearScuErrFlag = [] { g_scu = 0; };
  DcuIf_Slots().Get_pnlOpCmd_DcuErrorFlag = [](int n) { return g_dcu_flag[n]; };
  for (const auto& c : cases) {
    for (int s : {0, 1}) {
      clear();
      uint8_t* base = c.rov3 ? ZvkXBuf_TallyUnit(s + 1) + kRov3 : ZvkBuf_TallyUnit(s + 1) + kVur2;
      memcpy(base + c.at, c.bytes.data(), c.bytes.size());
      EXPECT_EQ(c.want, isZvkError(s)) << c.what << " switcher " << s;
      EXPECT_EQ(0, isZvkError(1 - s)) << c.what;
      g_scu = -1;
      fanScan();
      EXPECT_EQ(c.want, g_scu) << c.what;
    }
  }
  clear();
  g_dcu_flag[3] = 0x10;
  fanScan();
  EXPECT_EQ(1, g_scu);
  g_dcu_flag[3] = 0;
  fanScan();
  EXPECT_EQ(0, g_scu);
}
}  // namespace
