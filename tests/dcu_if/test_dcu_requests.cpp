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
