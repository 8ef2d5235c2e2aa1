#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/stdmsgqueue.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "testutil.h"

namespace {

// A private key range per test process, cleared before and after.
class MsgqTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_KEY_BASE", std::to_string(base_).c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    RemoveAll();
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    RemoveAll();
    flog_close();
    System::SetUid(1);
  }
  void RemoveAll() {
    for (int k = 0; k < 1300; ++k) {
      int id = msgget(base_ + k, 0);
      if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
  }
  std::string Log() { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  static msqid_ds Stat(int id) {
    msqid_ds ds{};
    msgctl(id, IPC_STAT, &ds);
    return ds;
  }
  // Posts a body of any length up to 4,000 bytes, as another process might.
  static void Post(int id, int category, int sub, size_t length) {
    struct {
      long mtype;
      int32_t category, sub_category;
      uint8_t rest[4000];
    } m{};
    ASSERT_LE(length, 8 + sizeof m.rest);
    m.mtype = 1;
    m.category = category;
    m.sub_category = sub;
    ASSERT_EQ(0, msgsnd(id, &m, length, IPC_NOWAIT));
  }
  int base_ = 0;
  testutil::TempDir dir_;
};

TEST_F(MsgqTest, LeftoverMessagesAreClearedAtStart) {
  int key = Msgq_Key(1, MSGQ_PANEL_MAIN);
  EXPECT_EQ(key, base_ + 1011);
  int old_id = msgget(key, IPC_CREAT | 0666);
  ASSERT_GE(old_id, 0);
  Post(old_id, STDMSG_CAT_PHS_DEV, 0, 20);  // an earlier run's message
  int id = Msgq_Startup(MSGQ_PANEL_MAIN);
  ASSERT_GE(id, 0);
  EXPECT_NE(id, old_id);
  EXPECT_EQ(Stat(id).msg_qnum, 0u);
  // An empty queue is kept.
  EXPECT_EQ(Msgq_Startup(MSGQ_PANEL_MAIN), id);
  // The limit is set when the kernel permits it, otherwise said once.
  if (Stat(id).msg_qbytes != 1528000u) {
    const int other = Msgq_Startup(MSGQ_CMD_HANDLER);
    ASSERT_GE(other, 0);
    EXPECT_NE(Stat(other).msg_qbytes, 1528000u);
    const std::string log = Log();
    const size_t at = log.find(" refused (errno=");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(" refused (errno=", at + 1), std::string::npos) << "said more than once:\n" << log;
    EXPECT_EQ(Msgq_Remove(other), 0);
  }
  // A small limit is always permitted.
  int tl = Msgq_Startup(MSGQ_TIMELINE);
  EXPECT_EQ(Stat(tl).msg_qbytes, 15280u);
  EXPECT_EQ(Msgq_Remove(id), 0);
  EXPECT_EQ(Msgq_Remove(-1), -1);
}

TEST_F(MsgqTest, FullQueueDropsAtOnceAndDrainKeepsOrder) {
  int id = Msgq_Startup(MSGQ_TIMELINE);
  ASSERT_GE(id, 0);
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  m.body.category = STDMSG_CAT_TIMELINE;
  for (int i = 0; i < 10; ++i) {
    m.body.sub_category = i;
    ASSERT_EQ(0, Msgq_Send(id, &m, kStdMsgBodySize)) << i;
  }
  auto t0 = std::chrono::steady_clock::now();
  m.body.sub_category = 99;
  errno = 0;
  EXPECT_EQ(-1, Msgq_Send(id, &m, kStdMsgBodySize));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  StdMsg_QueueMessage r;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(kStdMsgBodySize, Msgq_Receive(id, &r, kStdMsgBodySize, false));
    EXPECT_EQ(r.body.sub_category, i);
  }
  EXPECT_EQ(-1, Msgq_Receive(id, &r, kStdMsgBodySize, false));  // the dropped one never arrives
  // A VD tick carries the category alone.
  m.body.category = STDMSG_CAT_VD;
  ASSERT_EQ(0, Msgq_Send(id, &m, 4));
  EXPECT_EQ(4, Msgq_Receive(id, &r, kStdMsgBodySize, false));
  EXPECT_EQ(r.body.category, STDMSG_CAT_VD);
  EXPECT_EQ(-1, Msgq_Send(-1, &m, 4));
}

TEST_F(MsgqTest, TwoUnitsHaveDistinctKeysAndUnitTwoPostsToUnitOne) {
  EXPECT_EQ(Msgq_Key(1, MSGQ_PANEL_MENU), base_ + 1081);
  EXPECT_EQ(Msgq_Key(2, MSGQ_PANEL_MENU), base_ + 1082);
  int unit1 = Msgq_Startup(MSGQ_PANEL_MENU);
  System::SetUid(2);
  int unit2 = Msgq_Startup(MSGQ_PANEL_MENU);
  ASSERT_GE(unit1, 0);
  ASSERT_GE(unit2, 0);
  EXPECT_NE(unit1, unit2);
  int other = Msgq_OpenOther(Msgq_Key(1, MSGQ_PANEL_MENU));
  EXPECT_EQ(other, unit1);
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  m.body.category = STDMSG_CAT_MENU;
  m.body.sub_category = STDMSG_MENU_GENERIC;
  ASSERT_EQ(0, Msgq_Send(other, &m, 8));
  StdMsg_QueueMessage r;
  EXPECT_EQ(8, Msgq_Receive(unit1, &r, kStdMsgBodySize, false));
  EXPECT_EQ(-1, Msgq_Receive(unit2, &r, kStdMsgBodySize, false));
  // Another unit's queue is never created by opening it.
  EXPECT_EQ(-1, Msgq_OpenOther(Msgq_Key(3, MSGQ_PANEL_MENU)));
  EXPECT_EQ(-1, msgget(Msgq_Key(3, MSGQ_PANEL_MENU), 0));
}

TEST_F(MsgqTest, FixedQueueIsCreatedByUnitOneOnly) {
  EXPECT_EQ(Msgq_Key(2, MSGQ_QWNET_SEND), base_ + 1201);
  System::SetUid(2);
  EXPECT_EQ(-1, Msgq_Startup(MSGQ_QWNET_SEND));  // unit 1 not up yet
  System::SetUid(1);
  int id = Msgq_Startup(MSGQ_QWNET_SEND);
  ASSERT_GE(id, 0);
  System::SetUid(2);
  EXPECT_EQ(id, Msgq_Startup(MSGQ_QWNET_SEND));
}

TEST_F(MsgqTest, DrainedQueueIsEmptiedWithoutNewId) {
  int key = Msgq_Key(1, MSGQ_QWNET);
  int old_id = msgget(key, IPC_CREAT | 0666);
  for (int i = 0; i < 3; ++i) Post(old_id, 1, i, 2060);
  int id = Msgq_Startup(MSGQ_QWNET);
  EXPECT_EQ(id, old_id);
  EXPECT_EQ(Stat(id).msg_qnum, 0u);
  // Opened only: what was left stays.
  int pip_old = msgget(Msgq_Key(1, MSGQ_PIP_TX), IPC_CREAT | 0666);
  Post(pip_old, 1, 0, 100);
  EXPECT_EQ(pip_old, Msgq_Startup(MSGQ_PIP_TX));
  EXPECT_EQ(Stat(pip_old).msg_qnum, 1u);
  EXPECT_EQ(-1, Msgq_Startup(1234));  // not a registered queue
}

TEST_F(MsgqTest, OversizeMessageIsCutNotLeftBlocking) {
  int id = Msgq_Startup(MSGQ_PANEL_MENU);
  Post(id, 1, 7, 2000);  // another process wrote a body too long for the reader
  Post(id, 1, 8, 12);
  uint32_t before = Msgq_CutCount();
  StdMsg_QueueMessage r;
  EXPECT_EQ(kStdMsgBodySize, Msgq_Receive(id, &r, kStdMsgBodySize, false));
  EXPECT_EQ(r.body.sub_category, 7);
  EXPECT_EQ(Msgq_CutCount(), before + 1);
  EXPECT_EQ(12, Msgq_Receive(id, &r, kStdMsgBodySize, false));
  EXPECT_EQ(r.body.sub_category, 8);
}

void on_usr1(int) {}

TEST_F(MsgqTest, StdMsgQueueSendsWholeBodyAndWaitsOnReceive) {
  int id;
  {
    StdMsgQueue q(MSGQ_MENU_SEND_PNL, 2);
    id = q.GetId();
    ASSERT_GE(id, 0);
    EXPECT_EQ(Stat(id).msg_qbytes, 2u * 1528u);
    StdMsg_StandardMessage body{};
    body.category = STDMSG_CAT_MENU;
    body.payload[1507] = 0xAB;
    EXPECT_TRUE(q.send(&body, 10));
    EXPECT_TRUE(q.send(&body, 10));
    EXPECT_FALSE(q.send(&body, 10));  // full: dropped
    StdMsg_StandardMessage out;
    EXPECT_EQ(kStdMsgBodySize, q.recv(&out));
    EXPECT_EQ(out.payload[1507], 0xAB);
    // A wrapper of the same id does not remove the queue it wraps.
    { StdMsgQueue wrap(id); EXPECT_EQ(kStdMsgBodySize, wrap.recv(&out)); }
    EXPECT_EQ(Stat(id).msg_qbytes, 2u * 1528u);
    // A short message from a plain sender: its size, the rest zeroed.
    Post(id, STDMSG_CAT_VD, 0, 4);
    memset(&out, 0x55, sizeof out);
    EXPECT_EQ(4, q.recv(&out));
    EXPECT_EQ(out.sub_category, 0);
    // A signal ends the wait with -1.
    struct sigaction sa{};
    sa.sa_handler = on_usr1;
    sigaction(SIGUSR1, &sa, nullptr);
    pthread_t self = pthread_self();
    std::thread kick([self] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pthread_kill(self, SIGUSR1);
    });
    EXPECT_EQ(-1, q.recv(&out));
    kick.join();
  }
  msqid_ds ds;
  EXPECT_EQ(-1, msgctl(id, IPC_STAT, &ds));  // removed by its owner
}

// A packed send posts the body up to its last non-zero byte: the reader
// gets the same whole body, and a queue with room for two whole bodies
// takes a burst of a hundred short ones.
TEST_F(MsgqTest, StdMsgQueuePackedSendKeepsTheBodyAndFitsABurst) {
  StdMsgQueue q(MSGQ_MENU_SEND_PNL, 2);
  ASSERT_GE(q.GetId(), 0);
  StdMsg_StandardMessage body{};
  body.category = STDMSG_CAT_MENU;
  body.sub_category = 6;
  for (int i = 0; i < 100; ++i) {
    body.payload[0] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(q.send_packed(&body)) << i;
  }
  StdMsg_StandardMessage out;
  memset(&out, 0x55, sizeof out);
  EXPECT_EQ(9, q.recv(&out));
  body.payload[0] = 1;
  EXPECT_EQ(0, memcmp(&out, &body, sizeof body));
  for (int i = 1; i < 100; ++i) ASSERT_EQ(9, q.recv(&out));
  // Nothing but the header, and a body that ends in a non-zero byte.
  StdMsg_StandardMessage empty{};
  ASSERT_TRUE(q.send_packed(&empty));
  EXPECT_EQ(8, q.recv(&out));
  EXPECT_EQ(0, memcmp(&out, &empty, sizeof empty));
  body.payload[kStdMsgPayloadSize - 1] = 0xAB;
  ASSERT_TRUE(q.send_packed(&body));
  EXPECT_EQ(kStdMsgBodySize, q.recv(&out));
  EXPECT_EQ(0, memcmp(&out, &body, sizeof body));
  EXPECT_FALSE(q.send_packed(nullptr));
}

TEST(StdMsgNames, CategoryAndSubCategoryTexts) {
  EXPECT_STREQ(StdMsg_CategoryName(0), "DEBUG");
  EXPECT_STREQ(StdMsg_CategoryName(10), "TL2PNLMAIN");
  EXPECT_STREQ(StdMsg_CategoryName(18), "SIO_KB");
  EXPECT_EQ(StdMsg_CategoryName(19), nullptr);
  EXPECT_EQ(StdMsg_CategoryName(-1), nullptr);
  EXPECT_STREQ(StdMsg_MenuSubName(0), "DEV_ASGN");
  EXPECT_STREQ(StdMsg_MenuSubName(11), "FILE_DL");
  EXPECT_EQ(StdMsg_MenuSubName(12), nullptr);
  EXPECT_STREQ(StdMsg_PhsDevSubName(1), "PHS_STS");
  EXPECT_EQ(StdMsg_PhsDevSubName(2), nullptr);
  // Registry limits: messages x (body + 12).
  EXPECT_EQ(Msgq_FindRow(MSGQ_PMP_OUTPUT)->limit, 20340736u);
  EXPECT_EQ(Msgq_FindRow(MSGQ_TALLY)->limit, 48896u);
  EXPECT_EQ(Msgq_FindRow(MSGQ_QWNET)->limit, 2072000u);
  EXPECT_EQ(Msgq_RegistryCount(), 15);
}

}  // namespace
