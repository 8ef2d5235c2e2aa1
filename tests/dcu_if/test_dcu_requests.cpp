// The status requests the command handler's poll sends a DCU, read back
// from the real command queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../testutil.h"
#include "cmd_ctrl/cmd_ctrl.h"
#include "common/msgq.h"
#include "dcu_if/dcu_link.h"

namespace {

struct Posted {
  int category, target;
  std::vector<uint8_t> packet;
};

int32_t i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::vector<Posted> Drain() {
  std::vector<Posted> out;
  StdMsg_QueueMessage m;
  while (Msgq_Receive(CmdCtrlMsgq_GetId(), &m, kStdMsgBodySize, false) >= 0) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&m.body);
    const int len = i32(b + 12);
    out.push_back({i32(b), i32(b + 8), std::vector<uint8_t>(b + 16, b + 16 + len)});
  }
  return out;
}

class DcuRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    CmdCtrl_Initialize();
    Drain();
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
      const auto posted = Drain();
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
