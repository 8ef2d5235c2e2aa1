// The send queue (fixed key 1201) and the send thread's passes without a
// client: connection queries answered for units 1 and 2, leftovers, other
// classes dropped, and a unit that starts before unit 1.
#include "qwnet_harness.h"

namespace {

using qwnettest::QwnetHarness;

class QwnetSendQueue : public QwnetHarness {
 protected:
  void PostSend(int cls, int size) {
    QwnetMsg_t m = qwnettest::Make(cls, 0, {});
    ASSERT_EQ(0, msgsnd(send_, &m, static_cast<size_t>(size), IPC_NOWAIT));
  }
  static std::vector<int> ClassesOf(const std::vector<qwnettest::Msg>& msgs) {
    std::vector<int> out;
    for (const auto& m : msgs) {
      out.push_back(m.m.msg_class);
      EXPECT_EQ(kQwnetStateSize, m.size);
    }
    return out;
  }
};

// Leftovers stay for the first pass, which answers the queries among them.
TEST_F(QwnetSendQueue, NotConnectedAnswersQueriesAndDropsTheRest) {
  Start(1);
  PostSend(QWNET_CLASS_CONNECTED, 4);
  PostSend(QWNET_CLASS_TRIGGER, 8);
  PostSend(QWNET_CLASS_CONNECTED, 4);
  PostSend(QWNET_CLASS_DISCONNECTED, 4);
  PostSend(QWNET_CLASS_REQUEST, 12);
  QwnetSend_Initialize();
  EXPECT_NE(std::string::npos, Log().find("remain[5]"));
  // The start tells both units "disconnected".
  EXPECT_EQ((std::vector<int>{4}), ClassesOf(TakeOwn()));
  EXPECT_EQ((std::vector<int>{4}), ClassesOf(TakeOther()));
  QwnetSend_Pass();
  EXPECT_EQ((std::vector<int>{4, 4}), ClassesOf(TakeOwn()));
  EXPECT_EQ((std::vector<int>{4, 4}), ClassesOf(TakeOther()));
  EXPECT_TRUE(TakeSend().empty());
  // Three queries: three answers each.
  for (int i = 0; i < 3; ++i) PostSend(QWNET_CLASS_CONNECTED, 4);
  QwnetSend_Pass();
  EXPECT_EQ((std::vector<int>{4, 4, 4}), ClassesOf(TakeOwn()));
  EXPECT_EQ(3u, TakeOther().size());
  const std::string log = Log();
  EXPECT_EQ(6u, qwnettest::Count(log, "[qwnet_send_notify_connection]:[0]")) << log;
}

TEST_F(QwnetSendQueue, ConnectedAnswersConnected) {
  Start(1);
  QwnetSend_Initialize();
  TakeOwn();
  TakeOther();
  QwnetSend_EnableNetwork();
  PostSend(QWNET_CLASS_TRIGGER, 8);
  QwnetSend_Pass();
  PostSend(QWNET_CLASS_DISCONNECTED, 4);
  QwnetSend_Pass();
  EXPECT_TRUE(TakeOwn().empty());
  PostSend(QWNET_CLASS_CONNECTED, 4);
  QwnetSend_Pass();
  EXPECT_EQ((std::vector<int>{3}), ClassesOf(TakeOwn()));
  EXPECT_EQ((std::vector<int>{3}), ClassesOf(TakeOther()));
  QwnetSend_DisableNetwork();
}

// A unit that starts before unit 1 made the send queue still gets its
// requests through once the queue exists.
TEST_F(QwnetSendQueue, UnitStartedBeforeUnitOne) {
  Start(2);
  msgctl(send_, IPC_RMID, nullptr);
  send_ = -1;
  QwnetSend_Initialize();
  EXPECT_LT(QwnetSend_GetId(), 0);
  send_ = msgget(Sys_FixedKey(MSGQ_QWNET_SEND), IPC_CREAT | 0666);  // unit 1 starts
  ASSERT_GE(send_, 0);
  QwnetMsg_t m = qwnettest::Make(QWNET_CLASS_REQUEST, QWNET_REQ_SET_XPT, {0x01, 0x00, 0x03, 0x00, 0x09});
  EXPECT_EQ(0, QwnetSend_MsgqSend(&m, 17, IPC_NOWAIT));
  const auto sent = TakeSend();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(17, sent[0].size);
  // The send thread of unit 2 only sleeps; it never takes the queue.
  EXPECT_EQ(QwnetSend_GetId(), send_);
}

// The request conversions: one entry each, a bitmap of 0 skipped, the
// length field bounded by what arrived.
TEST(QwnetSendConvert, Table) {
  std::vector<qwnet::XptLevel> x;
  QwnetMsg_t m = qwnettest::Make(1, 1, {0x81, 0x00, 0x03, 0x00, 0x09, 0x00, 0x00, 0x04, 0x00, 0x05});
  ASSERT_TRUE(RlnkToQwnet_SetXptLevel(&m, 22, &x));
  ASSERT_EQ(1u, x.size());
  EXPECT_EQ(9, x[0].src);
  EXPECT_EQ(3, x[0].dest);
  EXPECT_EQ(1, x[0].status);
  EXPECT_EQ((std::vector<int32_t>{1, 8}), x[0].levels);
  x.clear();
  m = qwnettest::Make(1, 1, {0x00, 0x00, 0x03, 0x00, 0x09});
  EXPECT_FALSE(RlnkToQwnet_SetXptLevel(&m, 17, &x));
  m = qwnettest::Make(1, 5, {0x06, 0x01, 0x00});
  ASSERT_TRUE(RlnkToQwnet_QueryXptLevel(&m, 15, &x));
  EXPECT_EQ(0, x[0].src);
  EXPECT_EQ(256, x[0].dest);
  EXPECT_EQ((std::vector<int32_t>{2, 3}), x[0].levels);
  std::vector<int32_t> p;
  m = qwnettest::Make(1, 4, {0x00, 0x03, 0x00, 0x04, 0xFF});
  ASSERT_TRUE(RlnkToQwnet_QueryPort(&m, 17, &p));
  EXPECT_EQ((std::vector<int32_t>{3, 4}), p);
  // data_len 5,000 in a 17-byte message: the one entry that arrived.
  p.clear();
  m = qwnettest::Make(1, 4, {0x00, 0x03, 0x00, 0x04, 0xFF});
  m.data_len = 5000;
  ASSERT_TRUE(RlnkToQwnet_QueryPort(&m, 14, &p));
  EXPECT_EQ((std::vector<int32_t>{3}), p);
  m.data_len = -3;
  p.clear();
  EXPECT_FALSE(RlnkToQwnet_QueryPort(&m, 17, &p));
  std::vector<qwnet::PortName> n;
  m = qwnettest::Make(1, 6, {0x02, 0x00, 0x05});
  ASSERT_TRUE(RlnkToQwnet_QueryPortName(&m, 15, &n));
  EXPECT_EQ(5, n[0].port);
  EXPECT_EQ(2, n[0].alias);
  EXPECT_EQ("", n[0].name);
}

}  // namespace
