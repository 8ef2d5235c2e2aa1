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

}  // namespace
