// The KE39 serial boards' packets at the command handler: serial data in
// posted to the tally queue as the queue message (hand-worked bytes), the
// serial mode report stored, and the packets refused before posting.
#include <gtest/gtest.h>

#include <sys/ipc.h>

#include <cstring>
#include <string>
#include <vector>

#include "../testutil.h"
#include "common/flog.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Post {
  Bytes message;  // type word and body as handed to the queue
  size_t size;
  int flags;
};
std::vector<Post> g_posts;
int g_answer = 0;
int Record(const void* m, size_t size, int flags) {
  const auto* p = static_cast<const uint8_t*>(m);
  g_posts.push_back({Bytes(p, p + sizeof(long) + size), size, flags});
  return g_answer;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class DcuSio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    g_posts.clear();
    g_answer = 0;
    handleKE39Sio_ResetForTest();
    DcuIf_Slots().TallyMsgq_SendSTally = Record;
  }
  void TearDown() override {
    DcuIf_Slots().TallyMsgq_SendSTally = nullptr;
    for (int dcu = 1; dcu <= 4; ++dcu) refreshDcuInformation(dcu);
    flog_close();
  }
  std::string Log() const { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  static void Handle(const Bytes& packet, int dcu) {
    Bytes exact(packet);  // exactly the received bytes: a read past them is caught
    exact.shrink_to_fit();
    handleKE39SioMsg(exact.data(), static_cast<int>(exact.size()), dcu);
  }

  testutil::TempDir dir_;
};

TEST_F(DcuSio, SerialDataInBecomesTheTallyQueueMessage) {
  // The editor's serial tally request 03 24 15 FF through DCU 2 port 0x31.
  Handle({0x05, 0x00, 0x07, 0x31, 0xC8, 0x00, 0x03, 0x24, 0x15, 0xFF}, 2);
  ASSERT_EQ(1u, g_posts.size());
  EXPECT_EQ(16u + 10u, g_posts[0].size);
  EXPECT_EQ(IPC_NOWAIT, g_posts[0].flags);
  long type = 0;
  std::memcpy(&type, g_posts[0].message.data(), sizeof type);
  EXPECT_EQ(1, type);
  const Bytes body(g_posts[0].message.begin() + sizeof(long), g_posts[0].message.end());
  EXPECT_EQ((Bytes{8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0x05, 0x00, 0x07, 0x31, 0xC8, 0x00, 0x03, 0x24,
                   0x15, 0xFF}),
            body);
  // The largest packet the message holds: 1,500 bytes.
  Bytes big(1500, 0x11);
  big[0] = 0x05, big[1] = 0x05, big[2] = 0xD9, big[3] = 0x30, big[4] = 0xC8;
  Handle(big, 1);
  ASSERT_EQ(2u, g_posts.size());
  EXPECT_EQ(1516u, g_posts[1].size);
}

TEST_F(DcuSio, PacketsRefusedBeforePosting) {
  const struct {
    const char* what;
    Bytes packet;
    int dcu;
    const char* line;
  } cases[] = {
      {"count past the received bytes", {0x05, 0x00, 0x08, 0x30, 0xC8, 0x00, 0x03, 0x24, 0x15, 0xFF}, 1,
       "DCU1 frame of 11 bytes (10 received) dropped"},
      {"no frame byte", {0x05, 0x00, 0x03, 0x30, 0xC8, 0x00}, 1, "DCU1 frame of 6 bytes (6 received) dropped"},
      {"longer than the message holds", {}, 3, "DCU3 frame of 1501 bytes (1501 received) dropped"},
      {"DCU number 0", {0x05, 0x00, 0x04, 0x30, 0xC8, 0x00, 0x00}, 0, "packet of 7 bytes from DCU0 dropped"},
      {"DCU number 5", {0x05, 0x00, 0x04, 0x30, 0xC8, 0x00, 0x00}, 5, "packet of 7 bytes from DCU5 dropped"},
      {"no command byte", {0x05, 0x00, 0x01, 0x30}, 1, "packet of 4 bytes from DCU1 dropped"},
      {"mode report without its mode", {0x05, 0x00, 0x02, 0x30, 0xF0}, 4, "DCU4 mode report without its mode"},
  };
  for (const auto& c : cases) {
    Bytes packet = c.packet;
    if (packet.empty()) {
      packet.assign(1501, 0x22);
      packet[0] = 0x05, packet[1] = 0x05, packet[2] = 0xDA, packet[3] = 0x30, packet[4] = 0xC8;
    }
    Handle(packet, c.dcu);
    EXPECT_TRUE(g_posts.empty()) << c.what;
    EXPECT_EQ(1u, Count(Log(), c.line)) << c.what << "\n" << Log();
  }
  EXPECT_EQ(255, Dcu_GetKE39SioMode(4));
}

TEST_F(DcuSio, ModeReportStoredOtherCommandsIgnored) {
  const size_t before = Log().size();
  EXPECT_EQ(255, Dcu_GetKE39SioMode(3));
  Handle({0x05, 0x00, 0x03, 0x31, 0xF0, 0x02}, 3);
  EXPECT_EQ(2, Dcu_GetKE39SioMode(3));
  Handle({0x05, 0x00, 0x03, 0x30, 0xF0, 0x00}, 3);
  EXPECT_EQ(0, Dcu_GetKE39SioMode(3));
  EXPECT_EQ(255, Dcu_GetKE39SioMode(2));
  Handle({0x05, 0x00, 0x07, 0x30, 0xC0, 0x00, 0x03, 0x24, 0x15, 0xFF}, 3);
  Handle({0x05, 0x00, 0x03, 0x30, 0xF1, 0x07}, 3);
  EXPECT_TRUE(g_posts.empty());
  EXPECT_EQ(0, Dcu_GetKE39SioMode(3));
  EXPECT_EQ(before, Log().size()) << Log();
}

// A full queue loses the frame without waiting: said at the start of a run
// of losses and every 100th after, and again once a run starts anew.
TEST_F(DcuSio, FullTallyQueueSaidRateLimited) {
  const Bytes packet = {0x05, 0x00, 0x05, 0x30, 0xC8, 0x00, 0x01, 0x22};
  g_answer = -1;
  for (int i = 0; i < 250; ++i) Handle(packet, 1);
  EXPECT_EQ(250u, g_posts.size());
  std::string log = Log();
  EXPECT_EQ(3u, Count(log, "tally queue full")) << log;
  EXPECT_EQ(1u, Count(log, "full, 1 lost in a row")) << log;
  EXPECT_EQ(1u, Count(log, "full, 101 lost in a row")) << log;
  EXPECT_EQ(1u, Count(log, "full, 201 lost in a row")) << log;
  g_answer = 0;
  Handle(packet, 1);
  g_answer = -1;
  Handle(packet, 1);
  log = Log();
  EXPECT_EQ(4u, Count(log, "tally queue full")) << log;
  EXPECT_EQ(2u, Count(log, "full, 1 lost in a row")) << log;
  // An empty slot (no tally) loses frames the same way.
  DcuIf_Slots().TallyMsgq_SendSTally = nullptr;
  Handle(packet, 1);
  EXPECT_EQ(4u, Count(Log(), "tally queue full"));
}

}  // namespace
