// The event handler's converters and its connection events: what units 1
// and 2 receive for each item, server and outcome.
#include "qwnet_harness.h"
#include "rlnk_if/qwnet_ext.h"
#include "rlnk_if/qwnet_handler.h"

namespace {

using qwnettest::Bytes;
using qwnettest::QwnetHarness;

Bytes Data() { return Bytes(QwnetToRlnk_Msg().data, QwnetToRlnk_Msg().data + QwnetToRlnk_Msg().data_len); }

TEST(QwnetConvert, Table) {
  EXPECT_EQ(0, QwnetToRlnk_XptLevel(qwnet::XptLevel{12, 7, 1, {1, 3, 12}}));
  EXPECT_EQ((Bytes{0x05, 0x00, 0x07, 0x00, 0x0C}), Data());
  EXPECT_EQ(17, QwnetToRlnk_Size());
  EXPECT_EQ(11, QwnetToRlnk_Msg().msg_kind);
  EXPECT_EQ(1, QwnetToRlnk_XptLevel(qwnet::XptLevel{12, 7, 1, {12}}));
  EXPECT_EQ(1, QwnetToRlnk_XptLevel(qwnet::XptLevel{12, 7, 1, {}}));
  // Change kinds: 0 and 1 kept, others 2; an availability answer is 1.
  const int ops[][2] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
  for (auto [op, want] : ops) {
    ASSERT_EQ(0, QwnetToRlnk_DstPortChanged(qwnet::PortChanged{0x10005, {8}, op}));
    EXPECT_EQ((Bytes{0x80, 0x00, 0x05, static_cast<uint8_t>(want)}), Data()) << op;
    EXPECT_EQ(8, QwnetToRlnk_Msg().msg_kind);
    EXPECT_EQ(16, QwnetToRlnk_Size());
  }
  ASSERT_EQ(0, QwnetToRlnk_SrcPortLevel(qwnet::PortLevel{9, {2, 9}}));
  EXPECT_EQ((Bytes{0x02, 0x00, 0x09, 0x01}), Data());
  EXPECT_EQ(9, QwnetToRlnk_Msg().msg_kind);
  EXPECT_EQ(1, QwnetToRlnk_DstPortLevel(qwnet::PortLevel{9, {0}}));
  EXPECT_EQ(1, QwnetToRlnk_SrcPortChanged(qwnet::PortChanged{9, {}, 0}));
  // Protect states 1 and 2 kept, others 0.
  for (auto [state, want] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 2}, std::pair{5, 0}}) {
    ASSERT_EQ(0, QwnetToRlnk_DstPortProtect(
                     qwnet::PortProtection(300, static_cast<qwnet::PortProtection::State>(state), "u", "d")));
    EXPECT_EQ((Bytes{0x01, 0x2C, static_cast<uint8_t>(want)}), Data());
    EXPECT_EQ(15, QwnetToRlnk_Size());
  }
  // Names: 16 bytes, zero padded; alias and port cut to 8 and 16 bits.
  ASSERT_EQ(0, QwnetToRlnk_DstPortName(qwnet::PortName{7, 0x103, "ABCDEFGHIJKLMNOPQRST"}));
  EXPECT_EQ(Bytes({0x03, 0x00, 0x07, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'}),
            Data());
  EXPECT_EQ(31, QwnetToRlnk_Size());
  ASSERT_EQ(0, QwnetToRlnk_SrcPortName(qwnet::PortName{7, 1, "CAM"}));
  Bytes want = {0x01, 0x00, 0x07, 'C', 'A', 'M'};
  want.resize(19, 0);
  EXPECT_EQ(want, Data());
  EXPECT_EQ(13, QwnetToRlnk_Msg().msg_kind);
  // Diagnosis: 15 characters and a zero where data_len and the data begin.
  QwnetToRlnk_Diag(3, "192.168.100.200");
  EXPECT_EQ(24, QwnetToRlnk_Size());
  EXPECT_EQ(5, QwnetToRlnk_Msg().msg_class);
  EXPECT_STREQ("192.168.100.200", reinterpret_cast<const char*>(&QwnetToRlnk_Msg().data_len));
  QwnetToRlnk_Ack();
  EXPECT_EQ(12, QwnetToRlnk_Size());
  EXPECT_EQ(0, QwnetToRlnk_Msg().msg_kind);
}

class QwnetEvents : public QwnetHarness {
 protected:
  void SetUp() override {
    Start(1);
    QwnetExt_ResetForTest();
  }
  void TearDown() override {
    QwnetExt_ResetForTest();
    QwnetHarness::TearDown();
  }
  static qwnet::ServerInfo Server(int index, int state) {
    qwnet::ServerInfo s;
    s.index = static_cast<qwnet::ServerInfo::Index>(index);
    s.address = index == 0 ? "10.0.0.1" : "10.0.0.2";
    s.state = state;
    return s;
  }
  // Class (and kind for diagnosis) of each message on both queues; the
  // two queues must agree.
  std::vector<int> Classes() {
    std::vector<int> own, other;
    for (auto& m : TakeOwn()) own.push_back(m.m.msg_class * 10 + (m.m.msg_class == 5 ? m.m.msg_kind : 0));
    for (auto& m : TakeOther()) other.push_back(m.m.msg_class * 10 + (m.m.msg_class == 5 ? m.m.msg_kind : 0));
    EXPECT_EQ(own, other);
    return own;
  }
};

TEST_F(QwnetEvents, ConnectAndDisconnect) {
  QwnetExtEventHandler& h = QwnetExt_EventHandler();
  // A failed attempt: nothing sent, flags unchanged, the error returned.
  EXPECT_EQ(qwnet::Error::kDeviceInfoRegistrationFail,
            h.OnConnect(Server(0, 1), qwnet::Error::kDeviceInfoRegistrationFail).GetCode());
  EXPECT_TRUE(Classes().empty());
  EXPECT_FALSE(QwnetConnectionCtrl_IsConnected(0));
  // First server: diagnosis and connected; the second: diagnosis only.
  EXPECT_EQ(0, h.OnConnect(Server(0, 2), qwnet::Error::kSuccess).GetCode());
  EXPECT_EQ((std::vector<int>{53, 30}), Classes());
  // A registration error with state 2 counts as connected.
  EXPECT_EQ(0, h.OnConnect(Server(1, 2), qwnet::Error::kDeviceInfoRegistrationFail).GetCode());
  EXPECT_EQ((std::vector<int>{53}), Classes());
  EXPECT_TRUE(QwnetConnectionCtrl_IsConnected(1));
  EXPECT_TRUE(QwnetSend_IsNetworkConnected());
  // Secondary lost: diagnosis only; the send thread stays connected.
  EXPECT_EQ(qwnet::Error::kNotConnected, h.OnDisconnect(Server(1, 1), qwnet::Error::kNotConnected).GetCode());
  EXPECT_TRUE(Classes().empty());
  EXPECT_EQ(0, h.OnDisconnect(Server(1, 0), qwnet::Error::kSuccess).GetCode());
  EXPECT_EQ((std::vector<int>{54}), Classes());
  EXPECT_TRUE(QwnetSend_IsNetworkConnected());
  // Both lost: diagnosis and disconnected.
  EXPECT_EQ(0, h.OnDisconnect(Server(0, 0), qwnet::Error::kSuccess).GetCode());
  EXPECT_EQ((std::vector<int>{54, 40}), Classes());
  EXPECT_FALSE(QwnetSend_IsNetworkConnected());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("HCQ connected [01]")) << log;
  EXPECT_NE(std::string::npos, log.find("HCQ disconnected [00]")) << log;
}

TEST_F(QwnetEvents, DataOperations) {
  QwnetExtEventHandler& h = QwnetExt_EventHandler();
  // An unconvertible item is logged and skipped; the others still pass.
  const std::vector<qwnet::XptLevel> list = {{12, 7, 1, {12}}, {12, 7, 1, {1}}, {12, 8, 1, {2}}};
  EXPECT_EQ(1, h.OnNotifyXptChanged(Server(0, 2), list).GetCode());
  auto own = TakeOwn();
  ASSERT_EQ(2u, own.size());
  EXPECT_EQ(0x01, own[0].m.data[0]);
  EXPECT_EQ(0x08, own[1].m.data[2]);
  EXPECT_EQ(2u, TakeOther().size());
  EXPECT_EQ(0, h.OnResponseQueryDestPort(Server(0, 2), {{5, {1, 2}}}, qwnet::RequestError()).GetCode());
  own = TakeOwn();
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ((Bytes{0x03, 0x00, 0x05, 0x01}), Bytes(own[0].m.data, own[0].m.data + 4));
  // The operations the panel does not use answer 2.
  EXPECT_EQ(2, h.OnResponseSetXptBreakAway(Server(0, 2), {}, qwnet::RequestError()).GetCode());
  EXPECT_EQ(2, h.OnNotifyLevelNameChanged(Server(0, 2), {}).GetCode());
  // Unit 2's queue gone: unit 1 is still served, no failure.
  msgctl(other_, IPC_RMID, nullptr);
  other_ = -1;
  EXPECT_EQ(0, h.OnNotifyDestPortProtectionChanged(Server(0, 2), {qwnet::PortProtection(4, qwnet::PortProtection::kState2, "", "")}).GetCode());
  EXPECT_EQ(1u, TakeOwn().size());
}

}  // namespace
