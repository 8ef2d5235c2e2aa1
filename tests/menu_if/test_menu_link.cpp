// The link's threads in this process against the menu application
// stand-in, with the Cmd Handler's and Panel Main's queues as doubles:
// both directions of both streams, batches, and sends while nobody is
// connected.
#include <sys/msg.h>

#include "menu_fixture.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_msg.h"
#include "menu_sim.h"
#include "system/system_signal.h"

namespace menu_test {
namespace {

int Waiting(int id) {
  msqid_ds ds{};
  return msgctl(id, IPC_STAT, &ds) == 0 ? static_cast<int>(ds.msg_qnum) : -1;
}

template <typename Pred>
bool Until(Pred p, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (p()) return true;
    usleep(5000);
  }
  return p();
}

TEST(MenuLink, BothStreamsBothWays) {
  const int offset = ClaimPortOffset();
  ASSERT_GE(offset, 0);
  setenv("KESMUND_PORT_OFFSET", std::to_string(offset).c_str(), 1);
  setenv("KESMUND_NO_RT", "1", 1);
  PrivateKeys();
  SysEnv_Load(true);
  signal_init();
  Dest cmd(1070), pnl(1080);
  MenuIf_SetMsgQueueIdForProc(cmd.q->GetId());
  MenuIf_SetMsgQueueIdForPnl(pnl.q->GetId());
  MenuIf_SetConnectWaits(300000, 100000);
  ASSERT_EQ(0, MenuIf_Initialize());
  MenuIf_ThreadRun();

  // Nobody connected: messages are taken and dropped, the queue drains
  // and no sender waits.
  const int own = MenuIf_GetMsgQueuel(true, false)->GetId();
  for (int i = 0; i < 2000; ++i) {
    MenuIf_ReportError(i);
    if (i % 500 == 499) {
      ASSERT_TRUE(Until([&] { return Waiting(own) == 0; }));
    }
  }
  ASSERT_TRUE(Until([&] { return Waiting(own) == 0; }));

  menusim::MenuAppConfig c;
  c.unit = 1;
  c.port_offset = offset;
  menusim::MenuApp a(c);
  ASSERT_TRUE(a.Connect(10000));

  // Processor stream in: host 5 reaches the Cmd Handler's queue.
  ASSERT_TRUE(a.SendProc(5, {0x0A, 0x01, 0x02}));
  std::vector<Bytes> got;
  ASSERT_TRUE(Until([&] {
    for (auto& m : cmd.Drain(20)) got.push_back(m);
    return !got.empty();
  }));
  EXPECT_EQ(Hex(Pad(B().i32(2).i32(1).i32(5).i32(3).u8(0x0A).u8(1).u8(2), 20)), Hex(got[0]));

  // Panel stream in: a page switch reaches Panel Main's queue.
  ASSERT_TRUE(a.SendPageSwitch("ABCD"));
  got.clear();
  ASSERT_TRUE(Until([&] {
    for (auto& m : pnl.Drain(20)) got.push_back(m);
    return !got.empty();
  }));
  EXPECT_EQ(Hex(Pad(B().i32(1).i32(4).i32(4).str("ABCD").u8(0), 20)), Hex(got[0]));

  // Processor stream out.
  StdMsg_StandardMessage m{};
  m.category = STDMSG_CAT_DUV;
  MenuMsg_SetI32(m.payload, 3);
  MenuMsg_SetI32(m.payload + 4, 2);
  m.payload[8] = 0xA1;
  m.payload[9] = 0xB2;
  ASSERT_TRUE(MenuIf_SendMsgFromProc(&m, 18));
  ASSERT_TRUE(a.WaitFor([](const menusim::MenuReceived& r) { return !r.proc.empty(); }, 10000));
  EXPECT_EQ(3, a.rx().proc[0].host);
  EXPECT_EQ((Bytes{0xA1, 0xB2}), a.rx().proc[0].packet);

  // Panel stream out: an error code and a batch of two records.
  ASSERT_TRUE(MenuIf_ReportError(0x12345));
  mpgMsgInit(0);
  ASSERT_TRUE(mpgMsgStore(0, 2, "\x01\x02", 0x13));
  ASSERT_TRUE(mpgMsgStore(0, 1, "\x03", 0x0D));
  mpgMsgSend(0);
  auto has = [](const menusim::MenuReceived& r, uint16_t cmd, const Bytes& d) {
    for (auto& x : r.records)
      if (x.command == cmd && x.data == d) return true;
    return false;
  };
  ASSERT_TRUE(a.WaitFor([&](const menusim::MenuReceived& r) { return has(r, 7, {0x23, 0x45}); }, 10000));
  ASSERT_TRUE(a.WaitFor([&](const menusim::MenuReceived& r) { return has(r, 0x0D, {0x03}); }, 10000));
  EXPECT_TRUE(has(a.rx(), 0x13, {0x01, 0x02}));
  EXPECT_TRUE(a.rx().anomalies.empty()) << a.rx().anomalies.front();

  a.Close();
  MenuIf_ThreadHalt();
  Signal_ResetForTest();
}

// The menu connects and sends while Panel Main is still starting (it
// names its menu queue at the end of its start-up): the page switch waits
// and reaches the queue once it is named, where it was dropped before.
// The processor stream, whose queue is named, shows the link was up.
TEST(MenuLink, APanelMessageSentBeforePanelMainNamesItsQueueWaitsForIt) {
  const int offset = ClaimPortOffset();
  ASSERT_GE(offset, 0);
  setenv("KESMUND_PORT_OFFSET", std::to_string(offset).c_str(), 1);
  setenv("KESMUND_NO_RT", "1", 1);
  PrivateKeys();
  SysEnv_Load(true);
  signal_init();
  Dest cmd(1070), pnl(1080);
  MenuIf_SetMsgQueueIdForProc(cmd.q->GetId());
  MenuIf_SetConnectWaits(300000, 100000);
  ASSERT_EQ(0, MenuIf_Initialize());
  MenuIf_ThreadRun();

  menusim::MenuAppConfig c;
  c.unit = 1;
  c.port_offset = offset;
  menusim::MenuApp a(c);
  ASSERT_TRUE(a.Connect(10000));
  ASSERT_TRUE(a.SendPageSwitch("ABCD"));
  ASSERT_TRUE(a.SendProc(5, {0x0A, 0x01, 0x02}));
  ASSERT_TRUE(Until([&] { return !cmd.Drain(20).empty(); }));

  MenuIf_SetMsgQueueIdForPnl(pnl.q->GetId());
  std::vector<Bytes> got;
  ASSERT_TRUE(Until([&] {
    for (auto& m : pnl.Drain(20)) got.push_back(m);
    return !got.empty();
  }));
  EXPECT_EQ(Hex(Pad(B().i32(1).i32(4).i32(4).str("ABCD").u8(0), 20)), Hex(got[0]));

  a.Close();
  MenuIf_ThreadHalt();
  Signal_ResetForTest();
}

}  // namespace
}  // namespace menu_test
