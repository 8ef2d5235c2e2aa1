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
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"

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

// Each request's packet, to DCU numbers 1 to 4 only; the error status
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
