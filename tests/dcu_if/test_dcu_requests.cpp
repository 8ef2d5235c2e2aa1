// The status requests the command handler's poll sends a DCU, read back
// from the real command queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tally/cmd_queue.h"
#include "../testutil.h"
#include "cmd_ctrl/cmd_ctrl.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "slots/cmd_ctrl_slots.h"

namespace {

using tallytest::Commands;

class DcuRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    CmdCtrl_Initialize();
    Commands();
  }
  void TearDown() override { CmdCtrl_Finalize(); }
};

// Each request's packet (hand-worked), to DCU numbers 1 to 4 only; the error status
// request goes out whatever the number.
TEST_F(DcuRequests, PacketsAndTheNumbersTheyGoTo) {
  const struct {
    const char* what;
    int (*ask)(int n);
    std::vector<uint8_t> packet;
    bool any_number;
  } requests[] = {
      {"askDcuRefStatus", askDcuRefStatus, {0x05, 0x00, 0x02, 0x00, 0x71}, false},
      {"askDcuErrStatus", askDcuErrStatus, {0x05, 0x00, 0x02, 0x00, 0x72}, true},
      {"askBoardFuseStat", askBoardFuseStat, {0x05, 0x00, 0x02, 0x00, 0x76}, false},
      {"askDcuBtVersion(3)", [](int n) { return askDcuBtVersion(3, n); }, {0x05, 0x00, 0x02, 0x03, 0x70}, false},
      {"askDcuBtRelease(3)", [](int n) { return askDcuBtRelease(3, n); }, {0x05, 0x00, 0x02, 0x03, 0x71}, false},
      {"askDcuAppVersion(3)", [](int n) { return askDcuAppVersion(3, n); }, {0x05, 0x00, 0x02, 0x03, 0x72}, false},
      {"askDcuAppRelease(3)", [](int n) { return askDcuAppRelease(3, n); }, {0x05, 0x00, 0x02, 0x03, 0x73}, false},
      {"askDcuHardWareStatus(8)", [](int n) { return askDcuHardWareStatus(8, n); }, {0x05, 0x00, 0x02, 0x08, 0x74},
       false},
      {"askDcuBoardStatus(1)", [](int n) { return askDcuBoardStatus(1, n); }, {0x05, 0x00, 0x02, 0x01, 0x75}, false},
      {"askDcuAddHour(4)", [](int n) { return askDcuAddHour(n, 4); }, {0x05, 0x00, 0x03, 0x00, 0x73, 0x04}, false},
      {"askFanSpeedStat(2)", [](int n) { return askFanSpeedStat(n, 2); }, {0x05, 0x00, 0x03, 0x00, 0x74, 0x02}, false},
      {"askBoardTempStat(0)", [](int n) { return askBoardTempStat(n, 0); }, {0x05, 0x00, 0x03, 0x00, 0x75, 0x00},
       false},
      {"setDcuRefStatus", [](int n) { return setDcuRefStatus(n, 0x12, 0x34, 0x56, 0x78); },
       {0x05, 0x00, 0x07, 0x00, 0xB1, 0x00, 0x12, 0x34, 0x56, 0x78}, false},
      // 192.168.10.5 / 255.255.255.0
      {"setDcuNetworkConfig", [](int n) { return setDcuNetworkConfig(n, 0xC0A80A05u, 0xFFFFFF00u); },
       {0x05, 0x00, 0x0A, 0x00, 0xBD, 0xC0, 0xA8, 0x0A, 0x05, 0xFF, 0xFF, 0xFF, 0x00}, false},
      {"setDcuTallyNetworkConfig", [](int n) { return setDcuTallyNetworkConfig(n, 0x31, 0x1234); },
       {0x05, 0x00, 0x08, 0x31, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34}, false},
      {"setDcuKE39SioMode", [](int n) { return setDcuKE39SioMode(n, 2); }, {0x05, 0x00, 0x03, 0x30, 0xB0, 0x02}, false},
      // Protocol 3 at 38400 (0x9600) with 0x1F and 0x0102: the long form.
      {"setIf520SioProtocol long", [](int n) { return setIf520SioProtocol(n, 0x41, 3, 38400, 0x1F, 0x0102); },
       {0x05, 0x00, 0x0B, 0x41, 0xB0, 0x03, 0x00, 0x00, 0x96, 0x00, 0x00, 0x1F, 0x01, 0x02}, false},
      // c is 0 as a 16-bit value, b is 0: the short form.
      {"setIf520SioProtocol c16=0", [](int n) { return setIf520SioProtocol(n, 0x41, 3, 38400, 0x10000, 5); },
       {0x05, 0x00, 0x03, 0x41, 0xB0, 0x03}, false},
      {"setIf520SioProtocol b=0", [](int n) { return setIf520SioProtocol(n, 0x40, 1, 0, 1, 1); },
       {0x05, 0x00, 0x03, 0x40, 0xB0, 0x01}, false},
      {"askIf520SioProtocol", [](int n) { return askIf520SioProtocol(n, 0x67); }, {0x05, 0x00, 0x02, 0x67, 0x70}, false},
      {"setIf520SioAccessCtrl", [](int n) { return setIf520SioAccessCtrl(n, 0x42, 0x81); },
       {0x05, 0x00, 0x03, 0x42, 0xB1, 0x81}, false},
      {"askIf520SioAccessCtrl", [](int n) { return askIf520SioAccessCtrl(n, 0x42); }, {0x05, 0x00, 0x02, 0x42, 0x71},
       false},
  };
  for (const auto& r : requests) {
    for (int n : {-1, 0, 1, 2, 4, 5}) {
      const bool sent = r.any_number || (n >= 1 && n <= 4);
      EXPECT_EQ(r.ask(n), sent ? 0 : -1) << r.what << " n=" << n;
      const auto posted = Commands();
      if (!sent) {
        EXPECT_TRUE(posted.empty()) << r.what << " n=" << n;
        continue;
      }
      ASSERT_EQ(posted.size(), 1u) << r.what << " n=" << n;
      EXPECT_EQ(posted[0].category, 8) << r.what;
      EXPECT_EQ(posted[0].target, n) << r.what;
      EXPECT_EQ(posted[0].packet, r.packet) << r.what << " n=" << n;
    }
  }
}

// A block of parallel-output access bytes goes out with the numbers of
// its first and last output (54 outputs a block); blocks outside 0 to 5
// and DCU numbers outside 1 to 4 send nothing.
TEST_F(DcuRequests, PioAccessBlocksNameTheirOutputs) {
  uint8_t bytes[kDcuPioBlockBytes];
  for (int i = 0; i < kDcuPioBlockBytes; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const struct {
    int n, block;
    std::vector<uint8_t> head;  // empty: nothing sent
  } cases[] = {
      {1, 0, {0x05, 0x00, 0x3C, 0x20, 0x81, 0x00, 0x01, 0x00, 0x36}},  // outputs 1 to 54
      {2, 2, {0x05, 0x00, 0x3C, 0x20, 0x81, 0x00, 0x6D, 0x00, 0xA2}},  // 109 to 162
      {4, 5, {0x05, 0x00, 0x3C, 0x20, 0x81, 0x01, 0x0F, 0x01, 0x44}},  // 271 to 324
      {1, -1, {}},
      {1, 6, {}},
      {0, 0, {}},
      {5, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setPIOAccessControl(c.n, c.block, bytes), c.head.empty() ? -1 : 0) << c.n << "/" << c.block;
    const auto posted = Commands();
    if (c.head.empty()) {
      EXPECT_TRUE(posted.empty()) << c.n << "/" << c.block;
      continue;
    }
    std::vector<uint8_t> want = c.head;
    want.insert(want.end(), bytes, bytes + kDcuPioBlockBytes);
    ASSERT_EQ(posted.size(), 1u) << c.n << "/" << c.block;
    EXPECT_EQ(posted[0].target, c.n);
    EXPECT_EQ(posted[0].packet, want) << c.n << "/" << c.block;
  }
}

// The status poll of a connected DCU asks its error, reference and fuse
// status; the panel's own DCU also gets the custom panel's KE39 serial
// mode (line 0, 0 here: the key scan has not started) while its mode is
// unknown.
TEST_F(DcuRequests, PollSetsTheOwnDcusKe39ModeUntilItIsKnown) {
  testutil::TempDir root;
  setenv("KESMUND_ROOT", root.path().c_str(), 1);
  SysEnv_Load(true);
  Dcu_OpenConnection(1, "127.0.0.1");  // DCU 2
  const std::vector<uint8_t> err = {0x05, 0x00, 0x02, 0x00, 0x72}, ref = {0x05, 0x00, 0x02, 0x00, 0x71},
                             fuse = {0x05, 0x00, 0x02, 0x00, 0x76};
  const struct {
    const char* what;
    int uid, index, reported;  // reported: the DCU's mode, -1 none
    std::vector<std::vector<uint8_t>> want;
  } cases[] = {
      {"own DCU", 2, 1, -1, {err, ref, fuse, {0x05, 0x00, 0x03, 0x30, 0xB0, 0x00}}},
      {"own DCU, mode reported", 2, 1, 3, {err, ref, fuse}},
      {"own DCU, mode 255 reported", 2, 1, 255, {err, ref, fuse, {0x05, 0x00, 0x03, 0x30, 0xB0, 0x00}}},
      {"another panel's DCU", 1, 1, -1, {err, ref, fuse}},
      {"DCU not connected", 3, 2, -1, {}},
  };
  for (const auto& c : cases) {
    System::SetUid(c.uid);
    refreshDcuInformation(c.index + 1);
    if (c.reported >= 0) Dcu_SetKE39SioMode(c.index + 1, c.reported);
    checkDcuStatus(c.index);
    std::vector<std::vector<uint8_t>> packets;
    for (const auto& m : Commands()) {
      EXPECT_EQ(m.target, c.index + 1) << c.what;
      packets.push_back(m.packet);
    }
    EXPECT_EQ(c.want, packets) << c.what;
  }
  Dcu_CloseConnection(1);
  System::SetUid(1);
}

// The serial tally network settings go only to the panel's own DCU, on
// device 0x30 + the network.
TEST_F(DcuRequests, TallyNetworkGoesToTheOwnDcuOnly) {
  const struct {
    int uid, dcu, kind, value;
    std::vector<std::vector<uint8_t>> want;
  } cases[] = {
      {2, 2, 1, 0x0102, {{0x05, 0x00, 0x08, 0x31, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}}},
      {4, 4, 0, 0xBEEF, {{0x05, 0x00, 0x08, 0x30, 0xB2, 0x00, 0x00, 0x00, 0x00, 0xBE, 0xEF}}},
      {1, 2, 0, 7, {}},
      {3, 1, 1, 7, {}},
  };
  for (const auto& c : cases) {
    System::SetUid(c.uid);
    sndDcuTallyNetworkConfig(c.dcu, c.kind, c.value);
    std::vector<std::vector<uint8_t>> packets;
    for (const auto& m : Commands()) {
      EXPECT_EQ(m.target, c.dcu);
      packets.push_back(m.packet);
    }
    EXPECT_EQ(c.want, packets) << c.uid << "/" << c.dcu;
  }
  // To every DCU: only the panel's own takes it.
  System::SetUid(4);
  sndAllTallyNetworkConfig(1, 0x0A0B);
  const auto all = Commands();
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ(4, all[0].target);
  EXPECT_EQ((std::vector<uint8_t>{0x05, 0x00, 0x08, 0x31, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x0B}), all[0].packet);
  System::SetUid(1);
}

// A refresh empties the 32 texts and the KE39 mode of that DCU only.
TEST_F(DcuRequests, RefreshForgetsOneDcusTextsAndMode) {
  DcuRecords* r = Dcu_Records();
  for (auto* texts : {r->DcuBtVersion, r->DcuBtRelease, r->DcuAppVersion, r->DcuAppRelease})
    for (int n = 0; n < DcuRecords::kUnits; ++n)
      for (int b = 0; b < DcuRecords::kBoards; ++b) snprintf(texts[n][b], sizeof texts[n][b], "V%d.%d", n, b);
  for (int d = 1; d <= 4; ++d) Dcu_SetKE39SioMode(d, d);
  refreshDcuInformation(3);
  refreshDcuInformation(0);
  refreshDcuInformation(5);
  for (auto* texts : {r->DcuBtVersion, r->DcuBtRelease, r->DcuAppVersion, r->DcuAppRelease})
    for (int n = 0; n < DcuRecords::kUnits; ++n)
      for (int b = 0; b < DcuRecords::kBoards; ++b) {
        // Built by append (GCC 12 at -O2 takes a literal plus a temporary
        // string for a copy past its end).
        const std::string want =
            n == 2 ? "" : std::string("V").append(std::to_string(n)).append(".").append(std::to_string(b));
        EXPECT_EQ(want, texts[n][b]) << n << "/" << b;
        EXPECT_EQ(0, texts[n][b][63]);
      }
  EXPECT_EQ(1, Dcu_GetKE39SioMode(1));
  EXPECT_EQ(2, Dcu_GetKE39SioMode(2));
  EXPECT_EQ(255, Dcu_GetKE39SioMode(3));
  EXPECT_EQ(4, Dcu_GetKE39SioMode(4));
  EXPECT_EQ(-1, Dcu_GetKE39SioMode(0));
  EXPECT_EQ(-1, Dcu_GetKE39SioMode(5));
  for (int d = 1; d <= 4; ++d) refreshDcuInformation(d);
}

// The version requests of a device go out in the order application
// version, application release, boot version, boot release; for the
// serial board the DCU's serial ports are marked first.
std::vector<int> g_reset;
TEST_F(DcuRequests, AppInfoAsksTheFourVersions) {
  DcuIf_Slots().resetDcuAttachmentFlag = [](int n) { g_reset.push_back(n); };
  askDcuAppInfo(2, 1);
  EXPECT_TRUE(g_reset.empty());
  askDcuAppInfo(8, 3);
  askDcuAppInfo(8, 5);
  DcuIf_Slots().resetDcuAttachmentFlag = nullptr;
  EXPECT_EQ(std::vector<int>{3}, g_reset);
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& c : Commands()) packets.push_back(c.packet);
  const std::vector<std::vector<uint8_t>> want = {
      {0x05, 0x00, 0x02, 0x02, 0x72}, {0x05, 0x00, 0x02, 0x02, 0x73}, {0x05, 0x00, 0x02, 0x02, 0x70},
      {0x05, 0x00, 0x02, 0x02, 0x71}, {0x05, 0x00, 0x02, 0x08, 0x72}, {0x05, 0x00, 0x02, 0x08, 0x73},
      {0x05, 0x00, 0x02, 0x08, 0x70}, {0x05, 0x00, 0x02, 0x08, 0x71},
  };
  EXPECT_EQ(want, packets);
}

}  // namespace
