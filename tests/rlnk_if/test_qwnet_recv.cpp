// The "Qwnet" thread's dispatch, one message at a time from the unit's
// own receive queue: confirmation, router data into the router state,
// requests forwarded while connected, the query batch on each trigger.
#include "qwnet_harness.h"

namespace {

using qwnettest::Bytes;
using qwnettest::QwnetHarness;

class QwnetRecv : public QwnetHarness {
 protected:
  void SetUp() override { Start(1); }
  // Confirmed and connected; the two all-port queries taken off.
  void Connect() {
    FeedState(QWNET_CLASS_CONNECTED);
    ASSERT_EQ(2u, TakeOwn().size());
    ASSERT_TRUE(Qwnet_IsConnected());
  }
  static Bytes Port(int bits, int port, int change) { return {static_cast<uint8_t>(bits), static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), static_cast<uint8_t>(change)}; }
};

TEST_F(QwnetRecv, UnitsThreeAndFourDropEverything) {
  Qwnet_ResetForTest(3);
  for (int cls : {QWNET_CLASS_CONNECTED, QWNET_CLASS_DISCONNECTED}) {
    PostState(cls);
    Qwnet_Dispatch(3);
  }
  Post(QWNET_CLASS_DATA, QWNET_DATA_PROTECT, {0x00, 0x05, 0x00});
  Qwnet_Dispatch(3);
  EXPECT_EQ(1, QwnetUtil_GetProtect(5));
  EXPECT_FALSE(Qwnet_IsConfirmed());
  EXPECT_TRUE(TakeOwn().empty());
  EXPECT_TRUE(TakeSend().empty());
}

TEST_F(QwnetRecv, ConfirmationAndConnection) {
  // Unconfirmed: router data dropped, each trigger one connection query.
  Feed(QWNET_CLASS_DATA, QWNET_DATA_XPT, {0x01, 0x00, 0x07, 0x00, 0x0C});
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(7, 1));
  Post(qwnettest::Make(QWNET_CLASS_TRIGGER, 100, {}), kQwnetTriggerSize);
  Qwnet_Dispatch(1);
  Post(qwnettest::Make(QWNET_CLASS_TRIGGER, 101, {}), kQwnetTriggerSize);
  Qwnet_Dispatch(1);
  auto sent = TakeSend();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(kQwnetStateSize, sent[0].size);
  EXPECT_EQ(QWNET_CLASS_CONNECTED, sent[0].m.msg_class);
  EXPECT_FALSE(Qwnet_IsConfirmed());
  // A disconnected message confirms, empties the tables and raises every flag.
  FeedState(QWNET_CLASS_DISCONNECTED);
  EXPECT_TRUE(Qwnet_IsConfirmed());
  EXPECT_FALSE(Qwnet_IsConnected());
  EXPECT_EQ(1, RtrMenuProtectFlag.load());
  EXPECT_EQ(1, RtrMenuXptSelFlag.load());
  EXPECT_EQ(1, RtrMenuDstDescFlag.load());
  EXPECT_EQ(1, RtrMenuSrcDescFlag.load());
  EXPECT_EQ(1, Results());
  // Connected: the lists of all destinations and all sources are asked.
  FeedState(QWNET_CLASS_CONNECTED);
  auto own = TakeOwn();
  ASSERT_EQ(2u, own.size());
  EXPECT_EQ(QWNET_REQ_DST_ALL, own[0].m.msg_kind);
  EXPECT_EQ(QWNET_REQ_SRC_ALL, own[1].m.msg_kind);
  EXPECT_EQ(12, own[0].size);
  // A second connected message only logs.
  FeedState(QWNET_CLASS_CONNECTED);
  EXPECT_TRUE(TakeOwn().empty());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("[Qwnet_Dispatch]: connection confirmed.")) << log;
  EXPECT_NE(std::string::npos, log.find("[Qwnet_Dispatch]: connection = 0")) << log;
  EXPECT_EQ(2u, qwnettest::Count(log, "[Qwnet_Dispatch]: connection = 1")) << log;
  // Requests go to the send queue unchanged while connected.
  Feed(QWNET_CLASS_REQUEST, QWNET_REQ_SET_XPT, {0x01, 0x00, 0x03, 0x00, 0x09});
  sent = TakeSend();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(17, sent[0].size);
  EXPECT_EQ(0, memcmp(sent[0].m.data, "\x01\x00\x03\x00\x09", 5));
  // A request whose length runs past what arrived is dropped.
  Post(qwnettest::Make(QWNET_CLASS_REQUEST, QWNET_REQ_SET_XPT, {0x01, 0x00, 0x03, 0x00, 0x09}), 15);
  Qwnet_Dispatch(1);
  EXPECT_TRUE(TakeSend().empty());
  // Disconnected: requests are dropped.
  FeedState(QWNET_CLASS_DISCONNECTED);
  Feed(QWNET_CLASS_REQUEST, QWNET_REQ_SET_XPT, {0x01, 0x00, 0x03, 0x00, 0x09});
  EXPECT_TRUE(TakeSend().empty());
}

TEST_F(QwnetRecv, RouterData) {
  Connect();
  Feed(QWNET_CLASS_DATA, QWNET_DATA_PROTECT, {0x00, 0x05, 0x00});
  EXPECT_EQ(0, QwnetUtil_GetProtect(5));
  Feed(QWNET_CLASS_DATA, QWNET_DATA_XPT, {0x05, 0x00, 0x07, 0x00, 0x0C});
  EXPECT_EQ(12, QwnetUtil_GetXptNumber(7, 1));
  EXPECT_EQ(12, QwnetUtil_GetXptNumber(7, 3));
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(7, 2));
  EXPECT_EQ(2, Results());
  Bytes name = {0x02, 0x00, 0x07};
  for (char c : std::string("CAM 1\0\0\0\0\0\0\0\0\0\0\0", 16)) name.push_back(static_cast<uint8_t>(c));
  Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_NAME, name);
  char b[17];
  QwnetUtil_GetAliasDstName(2, 7, b, 16);
  EXPECT_STREQ("CAM 1", b);
  // Alias group 0 or 9 and ports outside 1..9999 are dropped.
  for (int g : {0, 9}) {
    name[0] = static_cast<uint8_t>(g);
    name[3] = 'X';
    Feed(QWNET_CLASS_DATA, QWNET_DATA_SRC_NAME, name);
  }
  for (int grp = 1; grp <= 8; ++grp) {
    QwnetUtil_GetAliasSrcName(grp, 7, b, 16);
    EXPECT_STREQ("SRC 0007", b);
  }
  Feed(QWNET_CLASS_DATA, QWNET_DATA_XPT, {0x01, 0x27, 0x10, 0x00, 0x0C});
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(10000, 1));
  // Short router data is dropped, never read past what arrived.
  Post(qwnettest::Make(QWNET_CLASS_DATA, QWNET_DATA_XPT, {0x02, 0x00, 0x08, 0x00, 0x0D}), 16);
  Qwnet_Dispatch(1);
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(8, 2));
  Post(qwnettest::Make(QWNET_CLASS_DATA, QWNET_DATA_PROTECT, {0x00, 0x05, 0x02}), 14);
  Qwnet_Dispatch(1);
  EXPECT_EQ(0, QwnetUtil_GetProtect(5));
}

// Every disconnection after router data empties the tables, a burst of
// them included, and each raises the flags again.
TEST_F(QwnetRecv, EveryDisconnectionAfterRouterDataEmptiesTheTables) {
  for (int round = 0; round < 2; ++round) {
    Connect();
    Feed(QWNET_CLASS_DATA, QWNET_DATA_PROTECT, {0x00, 0x05, 0x00});
    Feed(QWNET_CLASS_DATA, QWNET_DATA_XPT, {0x01, 0x00, 0x07, 0x00, 0x0C});
    ASSERT_EQ(0, QwnetUtil_GetProtect(5));
    ASSERT_EQ(12, QwnetUtil_GetXptNumber(7, 1));
    for (int burst = 0; burst < 3; ++burst) {
      RtrCtrl_ResetForTest();
      FeedState(QWNET_CLASS_DISCONNECTED);
      EXPECT_EQ(1, QwnetUtil_GetProtect(5)) << round << " " << burst;
      EXPECT_EQ(-1, QwnetUtil_GetXptNumber(7, 1)) << round << " " << burst;
      EXPECT_EQ(1, RtrMenuProtectFlag.load());
      EXPECT_EQ(1, RtrMenuDstDescFlag.load());
    }
  }
}

// Destination 20 on levels 1 and 2 withdrawn level by level.
TEST_F(QwnetRecv, Withdrawal) {
  Connect();
  Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x03, 20, 1));
  EXPECT_TRUE(Qwnet_Pending(0, 20));
  EXPECT_TRUE(Qwnet_Pending(1, 20));
  EXPECT_TRUE(Qwnet_Pending(2, 20));
  Feed(QWNET_CLASS_DATA, QWNET_DATA_PROTECT, {0x00, 20, 0x00});
  Feed(QWNET_CLASS_DATA, QWNET_DATA_XPT, {0x03, 0x00, 20, 0x00, 0x04});
  Bytes name = {0x03, 0x00, 20, 'D', 'S', 'T'};
  name.resize(19, 0);
  Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_NAME, name);
  RtrCtrl_ResetForTest();
  Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x01, 20, 2));
  EXPECT_EQ(0, QwnetUtil_GetDstStatus(20, 1));
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(20, 1));
  EXPECT_EQ(4, QwnetUtil_GetXptNumber(20, 2));
  EXPECT_EQ(0, QwnetUtil_GetProtect(20));
  EXPECT_TRUE(Qwnet_Pending(1, 20));
  Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x02, 20, 5));
  EXPECT_EQ(1, QwnetUtil_GetProtect(20));
  for (int l = 1; l <= 8; ++l) EXPECT_EQ(-1, QwnetUtil_GetXptNumber(20, l));
  char b[17];
  QwnetUtil_GetAliasDstName(3, 20, b, 16);
  EXPECT_STREQ("DEST0020", b);
  for (int w = 0; w < 3; ++w) EXPECT_FALSE(Qwnet_Pending(w, 20));
  EXPECT_EQ(1, RtrMenuProtectFlag.load());
  EXPECT_EQ(1, RtrMenuDstDescFlag.load());
  // A source withdrawn from its last level loses its name and its pending bit only.
  Feed(QWNET_CLASS_DATA, QWNET_DATA_SRC_PORT, Port(0x80, 30, 0));
  EXPECT_TRUE(Qwnet_Pending(3, 30));
  EXPECT_EQ(1, QwnetUtil_GetSrcStatus(30, 8));
  Feed(QWNET_CLASS_DATA, QWNET_DATA_SRC_PORT, Port(0x80, 30, 2));
  EXPECT_FALSE(Qwnet_Pending(3, 30));
  EXPECT_EQ(1, RtrMenuSrcDescFlag.load());
}

// The query batch: about 250 items per trigger, in port order.
TEST_F(QwnetRecv, QueryBatch) {
  Connect();
  auto trigger = [this] {
    Post(qwnettest::Make(QWNET_CLASS_TRIGGER, 7, {}), kQwnetTriggerSize);
    Qwnet_Dispatch(1);
    return TakeOwn();
  };
  // 300 destinations pending for protect only.
  for (int p = 1; p <= 300; ++p) Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x01, p, 1));
  for (int p = 1; p <= 300; ++p) {
    Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x01, p, 2));  // clears every bit...
  }
  auto out = trigger();
  EXPECT_TRUE(out.empty());
  // ... so set them up again: available on level 1, then nothing pending but protect.
  for (int p = 1; p <= 300; ++p) Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x01, p, 1));
  out = trigger();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(QWNET_REQ_PROTECT, out[0].m.msg_kind);
  EXPECT_EQ(500, out[0].m.data_len);
  EXPECT_EQ(0, memcmp(out[0].m.data, "\x00\x01\x00\x02", 4));
  EXPECT_EQ(7, Qwnet_Counter());
  out = trigger();
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(100, out[0].m.data_len);  // the remaining 50 destinations
  EXPECT_EQ(QWNET_REQ_XPT, out[1].m.msg_kind);
  EXPECT_EQ(3 * 200, out[1].m.data_len);  // budget 50 + 200 levels
  EXPECT_EQ(0, memcmp(out[1].m.data, "\x01\x00\x01", 3));
  EXPECT_FALSE(Qwnet_Pending(0, 300));
  EXPECT_TRUE(Qwnet_Pending(1, 201));
}

TEST_F(QwnetRecv, QueryBatchCrosspointsAndNames) {
  Connect();
  auto trigger = [this] {
    Post(qwnettest::Make(QWNET_CLASS_TRIGGER, 1, {}), kQwnetTriggerSize);
    Qwnet_Dispatch(1);
    return TakeOwn();
  };
  // A destination pending but available nowhere stays pending and costs nothing.
  for (int p = 1; p <= 683; ++p) Feed(QWNET_CLASS_DATA, QWNET_DATA_DST_PORT, Port(0x02, p, 1));
  auto out = trigger();  // 250 protect
  ASSERT_EQ(1u, out.size());
  out = trigger();
  out = trigger();  // the last 183 protect, then 67 crosspoints
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(2 * 183, out[0].m.data_len);
  EXPECT_EQ(3 * 67, out[1].m.data_len);
  EXPECT_EQ(0, memcmp(out[1].m.data, "\x02\x00\x01", 3));
  out = trigger();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(3 * 250, out[0].m.data_len);
  // Names: eight groups per port, 24 bytes, 85 ports fill a message.
  for (int i = 0; i < 4; ++i) trigger();
  EXPECT_FALSE(Qwnet_Pending(1, 683));
  bool saw_names = false;
  for (int i = 0; i < 30 && !saw_names; ++i)
    for (auto& m : trigger())
      if (m.m.msg_kind == QWNET_REQ_DST_NAME) {
        saw_names = true;
        EXPECT_LE(m.m.data_len, 85 * 24);
        EXPECT_EQ(0, m.m.data_len % 24);
        EXPECT_EQ(1, m.m.data[0]);
        EXPECT_EQ(8, m.m.data[21]);
      }
  EXPECT_TRUE(saw_names);
}

TEST_F(QwnetRecv, PostingOperations) {
  Qwnet_Trigger(42);
  Qwnet_SendQueryDstAll();
  Qwnet_SendQuerySrcAll();
  const Bytes d = {1, 2, 3, 4, 5, 6};
  Qwnet_SendQueryProtect(2, d.data());
  Qwnet_SendQueryXpt(3, d.data());
  Qwnet_SendQueryDstName(6, d.data());
  Qwnet_SendQuerySrcName(3, d.data());
  Qwnet_SendChangeXpt(5, d.data());
  const auto own = TakeOwn();
  ASSERT_EQ(8u, own.size());
  const int want[8][3] = {{2, 42, 8},  {1, 2, 12}, {1, 3, 12}, {1, 4, 14},
                          {1, 5, 15},  {1, 6, 18}, {1, 7, 15}, {1, 1, 17}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(want[i][0], own[i].m.msg_class) << i;
    EXPECT_EQ(want[i][1], own[i].m.msg_kind) << i;
    EXPECT_EQ(want[i][2], own[i].size) << i;
  }
  Qwnet_SendQueryConnection();
  const auto sent = TakeSend();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(4, sent[0].size);
}

}  // namespace
