// The disk recorder's use of the device's keyframe data: the automatic
// open check over the rewind attribute and the working register, and the
// handle lookup for the work-buffer and rewind attribute events.
#include <sys/msg.h>

#include "common/msgq.h"

#include "keyframe/kf_attr.h"
#include "kf_fixture.h"
#include "timeline/timeline.h"
#include "timeline_dev/tl_ddr.h"
#include "timeline_dev/tldev_links.h"

namespace {
int g_running = 0;

class DdrKfTest : public kf_test::KfFixture {
 protected:
  static constexpr int kDevice = 4, kPort = 7;
  void SetUp() override {
    KfFixture::SetUp();
    TlDev_Links() = TlDevLinks{};
    TlDev_Links().TLKF_DevGetCrtRegNum = [](int) { return 3; };
    TlDev_Links().TLKF_DevGetRunStatus = [](int) { return g_running; };
    g_running = 0;
    saved_q = timeline_msgq_id;
    timeline_msgq_id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    memset(&Dev(), 0, sizeof(DcuDevInf_t));
    kflInitRewAttr();
    rew = kfl_VTRRegAttrGet(1 << kDevice, KF_ATTR_REWIND);
    ASSERT_NE(nullptr, rew);
    memset(rew, 0, 40);
    memset(rew + 4, 0xFF, 12);
  }
  void TearDown() override {
    if (timeline_msgq_id >= 0) msgctl(timeline_msgq_id, IPC_RMID, nullptr);
    timeline_msgq_id = saved_q;
    memset(&Dev(), 0, sizeof(DcuDevInf_t));
    TlDev_Links() = TlDevLinks{};
    KfFixture::TearDown();
  }
  static DcuDevInf_t& Dev() { return dcuUntInf[0].dev[kPort]; }
  struct Post {
    int device, mode;
    std::string name;
    int16_t key;
    uint64_t event;
  };
  std::vector<Post> Posted() {
    std::vector<Post> out;
    StdMsg_QueueMessage m{};
    while (msgrcv(timeline_msgq_id, &m, sizeof m.body, 0, IPC_NOWAIT) >= 0) {
      if (m.body.sub_category != 55) continue;
      const uint8_t* p = m.body.payload;
      Post x{p[0], p[1], std::string(reinterpret_cast<const char*>(p + 2), strnlen(reinterpret_cast<const char*>(p + 2), 24)), 0, 0};
      memcpy(&x.key, p + 26, 2);
      memcpy(&x.event, p + 28, 8);
      out.push_back(x);
    }
    return out;
  }
  uint8_t* rew = nullptr;
  int saved_q = -1;
};

TEST_F(DdrKfTest, OpenCheckAsksForTheRewindEventsFile) {
  // Kind 2 without a start position needs no file.
  rew[1] = 2;
  memcpy(rew + 16, "CLIP", 4);
  TLKF_Sd9pFileOpenCheck(kDevice, 0, kPort);
  EXPECT_TRUE(Posted().empty());
  // Kind 1 with a name: the open is asked for with the register and event.
  rew[1] = 1;
  TLKF_Sd9pFileOpenCheck(kDevice, 0, kPort);
  auto posts = Posted();
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ(kDevice, posts[0].device);
  EXPECT_EQ(0, posts[0].mode);
  EXPECT_EQ("CLIP", posts[0].name);
  EXPECT_EQ(3, posts[0].key);
  EXPECT_EQ(reinterpret_cast<uint64_t>(rew), posts[0].event);
  // Open for this event and register: nothing more; for another register: again.
  sd9pAddFileOpenList(&Dev(), 9, 6, "CLIP", 3, reinterpret_cast<uint64_t>(rew));
  TLKF_Sd9pFileOpenCheck(kDevice, 0, kPort);
  EXPECT_TRUE(Posted().empty());
  Dev().area.ddr.openList[0].key = 2;
  TLKF_Sd9pFileOpenCheck(kDevice, 0, kPort);
  EXPECT_EQ(1u, Posted().size());
  // Not while the device's timeline runs.
  g_running = 1;
  TLKF_Sd9pFileOpenCheck(kDevice, 0, kPort);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(DdrKfTest, HandleLookupOfWorkAndRewindEvents) {
  uint8_t* work = kfl_GetWorkBufVtrDTB(1 << kDevice);
  ASSERT_NE(nullptr, work);
  sd9pAddFileOpenList(&Dev(), 4, 6, "OTHER", -1, 0);
  sd9pAddFileOpenList(&Dev(), 5, 6, "CLIP", -1, 0);
  sd9pAddFileOpenList(&Dev(), 6, 6, "REG", 3, 0x1000);
  EXPECT_EQ(5, TLKF_GetSd9pFileHandle(kDevice, 0, kPort, 3, work, "CLIP"));
  EXPECT_EQ(5, TLKF_GetSd9pFileHandle(kDevice, 0, kPort, 3, rew, "CLIP"));
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(kDevice, 0, kPort, 3, work, "REG"));  // a register's file, no current keyframe
  uint8_t plain[40] = {};
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(kDevice, 0, kPort, 3, plain, "CLIP"));
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(kDevice, 0, kPort, 3, rew, ""));
}
}  // namespace
