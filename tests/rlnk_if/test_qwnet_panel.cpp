// Unit 1's QW-NET side against the server stand-in, in one process: the
// keeper registers the panel and connects, the event handler turns
// connection events and notifications into receive-queue messages for
// units 1 and 2, and the send thread issues the queued requests.
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "duv/port_window.h"
#include "qwnet/qwnet_client_impl.h"
#include "qwnet_harness.h"
#include "qwnet_sim.h"
#include "rlnk_if/qwnet_ext.h"
#include "rlnk_if/qwnet_handler.h"
#include "rlnk_if/sys_sql.h"
#include "system/system_signal.h"

namespace {

using qwnettest::Bytes;
using qwnettest::Msg;
using qwnettest::QwnetHarness;

bool WaitUntil(const std::function<bool()>& pred, int timeout_ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class QwnetPanel : public QwnetHarness {
 protected:
  void SetUp() override {
    testutil::ClaimPortWindow();
    signal_init();  // the thread halt interrupts the send thread's wait
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    SysEnv_Load(true);
    const std::string dir = root_.path() + "/usr/share/quen/snmp";
    ASSERT_EQ(0, system(("mkdir -p " + dir).c_str()));
    std::ofstream(dir + "/proV1ProdIdInfoTable.dat") << "# Idx:DevID:Manufact:Model:Dest:SN:Cat:Ver\n"
                                                        "1:2:M:ABC-1:D:99:C:V1\n"
                                                        "1:2:M:KRV-100:D:1234:C:V2.0\n";
    // The client reads its session id under the root too.
    ASSERT_EQ(0, system(("mkdir -p " + root_.path() + "/proc/sys/kernel/random && ln -s /proc/sys/kernel/random/uuid " +
                         root_.path() + "/proc/sys/kernel/random/uuid")
                            .c_str()));
    Start(1);
    qwnet::ClientTiming t;
    t.heartbeat_ms = 400;
    t.reconnect_ms = 300;
    t.response_ms = 2000;
    qwnet_SetTiming(t);
    QwnetExt_ResetForTest();
    qwsim::Options o;
    o.index = 0;
    o.port = qwsim::TestPort(0);
    server_ = std::make_unique<qwsim::Server>(o);
    ASSERT_EQ(0, server_->Start());
    SysConfQWNet_SetForTest("127.0.0.1", o.port, nullptr, 0);
  }
  void TearDown() override {
    QwnetExt_Finalize();
    server_.reset();
    SysConfQWNet_ResetForTest();
    qwnet_SetTiming(qwnet::ClientTiming());
    QwnetHarness::TearDown();
    Signal_ResetForTest();
  }
  // Messages of a receive queue until `n` have come (the handler runs on
  // the client's own thread).
  std::vector<Msg> Wait(int id, size_t n) {
    std::vector<Msg> got;
    WaitUntil([&] {
      for (Msg& m : Take(id)) got.push_back(m);
      return got.size() >= n;
    });
    return got;
  }
  testutil::TempDir root_;
  std::unique_ptr<qwsim::Server> server_;
};

TEST_F(QwnetPanel, RegistersRelaysAndSends) {
  QwnetExt_Initialize();
  // The send thread's start tells units 1 and 2 "disconnected".
  auto own = Wait(QwnetRecv_GetId(), 1);
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(QWNET_CLASS_DISCONNECTED, own[0].m.msg_class);
  EXPECT_EQ(1u, TakeOther().size());

  QwnetExt_Pass();
  ASSERT_TRUE(WaitUntil([] { return QwnetConnectionCtrl_IsConnected(0); }));
  EXPECT_TRUE(QwnetSend_IsNetworkConnected());
  const auto reg = server_->Of("SysRegDevInfo");
  ASSERT_EQ(1u, reg.size());
  ASSERT_TRUE(reg[0].reg);
  const qwsim::RegInfo& r = *reg[0].reg;
  EXPECT_EQ("KRV-100 1234", r.name);
  EXPECT_EQ("KRV-100 1234 User", r.user);
  EXPECT_EQ("KRV-100", r.model);
  EXPECT_EQ("V2.0", r.version);  // no line break in the last field
  EXPECT_EQ("switcher system qw-net external client", r.description);
  EXPECT_EQ(36u, r.id.size());
  EXPECT_TRUE(qwsim::IsSessionId(r.id)) << r.id;
  for (const auto& nic : r.nics) {
    EXPECT_EQ(17u, nic.second.size()) << nic.second;
    EXPECT_EQ(std::string::npos, nic.second.find_first_of("abcdef")) << nic.second;
  }
  for (const std::string& a : server_->Anomalies()) ADD_FAILURE() << a;
  // Connected: a diagnosis message and the connected message, on both queues.
  own = Wait(QwnetRecv_GetId(), 2);
  ASSERT_EQ(2u, own.size());
  EXPECT_EQ(QWNET_CLASS_DIAG, own[0].m.msg_class);
  EXPECT_EQ(3, own[0].m.msg_kind);
  EXPECT_EQ(kQwnetDiagSize, own[0].size);
  EXPECT_STREQ("127.0.0.1", reinterpret_cast<const char*>(&own[0].m.data_len));
  EXPECT_EQ(QWNET_CLASS_CONNECTED, own[1].m.msg_class);
  EXPECT_EQ(2u, Wait(other_, 2).size());
  // Asked again: already connected counts as connected.
  EXPECT_TRUE(QwnetConnectionCtrl_ConnectToHcq(0));
  EXPECT_FALSE(QwnetConnectionCtrl_ConnectToHcq(2));

  // A queued crosspoint request reaches the server as the break-away set.
  QwnetMsg_t m = qwnettest::Make(QWNET_CLASS_REQUEST, QWNET_REQ_SET_XPT, {0x81, 0x00, 0x03, 0x00, 0x09});
  ASSERT_EQ(0, QwnetSend_MsgqSend(&m, 17, IPC_NOWAIT));
  ASSERT_TRUE(server_->WaitMethod("SysSetXptBA"));
  EXPECT_EQ("[[[3,1],1,9],[[3,8],1,9]]", server_->Of("SysSetXptBA")[0].msg_params_json);
  // A length larger than what arrived: only the entries present.
  m = qwnettest::Make(QWNET_CLASS_REQUEST, QWNET_REQ_PROTECT, {0x00, 0x03, 0x00, 0x04, 0xFF});
  m.data_len = 5000;
  ASSERT_EQ(0, QwnetSend_MsgqSend(&m, 17, IPC_NOWAIT));
  ASSERT_TRUE(server_->WaitMethod("SysGetProtection"));
  EXPECT_EQ("[3,4]", server_->Of("SysGetProtection")[0].msg_params_json);
  // Its canned answer comes back as a protect message for both units.
  own = Wait(QwnetRecv_GetId(), 1);
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(QWNET_DATA_PROTECT, own[0].m.msg_kind);
  EXPECT_EQ(15, own[0].size);
  EXPECT_EQ(Bytes({0x00, 0x04, 0x01}), Bytes(own[0].m.data, own[0].m.data + 3));
  Wait(other_, 1);
  m = qwnettest::Make(QWNET_CLASS_REQUEST, QWNET_REQ_DST_NAME, {0x02, 0x00, 0x05});
  ASSERT_EQ(0, QwnetSend_MsgqSend(&m, 15, IPC_NOWAIT));
  ASSERT_TRUE(server_->WaitMethod("SysGetDestName"));
  EXPECT_EQ("[[5,2]]", server_->Of("SysGetDestName")[0].msg_params_json);
  own = Wait(QwnetRecv_GetId(), 1);
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(QWNET_DATA_DST_NAME, own[0].m.msg_kind);
  EXPECT_EQ(31, own[0].size);
  EXPECT_EQ(Bytes({0x01, 0x00, 0x03, 'C', 'A', 'M', ' ', '1', 0}), Bytes(own[0].m.data, own[0].m.data + 9));
  Wait(other_, 1);

  // A crosspoint notification: one message per record; a record on a
  // level past 8 is skipped and does not hide the ones after it.
  ASSERT_EQ(0, server_->Push("SysXptChanged", qwsim::Value::Arr({
                                                   qwsim::Value::Arr({qwsim::Value::Arr({7, 1}), 1, 12}),
                                                   qwsim::Value::Arr({qwsim::Value::Arr({7, 12}), 1, 12}),
                                                   qwsim::Value::Arr({qwsim::Value::Arr({7, 2}), 1, 12}),
                                               })));
  for (int id : {QwnetRecv_GetId(), other_}) {
    const auto got = Wait(id, 2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(17, got[0].size);
    EXPECT_EQ(Bytes({0x01, 0x00, 0x07, 0x00, 0x0C}), Bytes(got[0].m.data, got[0].m.data + 5));
    EXPECT_EQ(Bytes({0x02, 0x00, 0x07, 0x00, 0x0C}), Bytes(got[1].m.data, got[1].m.data + 5));
  }

  // Halt: the send thread stops and the server is disconnected at once.
  // The connected flag drops when the client's own thread reports the
  // closure, which the disconnect awaits only 10 ms (on a loaded machine it
  // logs "failed to disconnect" first).
  const auto t0 = std::chrono::steady_clock::now();
  QwnetExt_Finalize();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(WaitUntil([] { return !QwnetConnectionCtrl_IsConnected(0); }));
  own = Wait(QwnetRecv_GetId(), 2);
  ASSERT_EQ(2u, own.size());
  EXPECT_EQ(QWNET_CLASS_DIAG, own[0].m.msg_class);
  EXPECT_EQ(4, own[0].m.msg_kind);
  EXPECT_EQ(QWNET_CLASS_DISCONNECTED, own[1].m.msg_class);
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("HCQ connected [00]")) << log;
  EXPECT_NE(std::string::npos, log.find("not start QW-NET[2]")) << log;
  EXPECT_EQ(std::string::npos, log.find("invalid ProdId")) << "a line without KRV is skipped silently" << log;
}

}  // namespace
