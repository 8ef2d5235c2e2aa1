// Ring logs of the menu link (repeat and skip rules, one display golden
// per layout with a fixed clock) and the packet injection command.
#include <cstdlib>

#include "common/ringlog.h"
#include "menu_fixture.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_log.h"

namespace menu_test {
namespace {

using testutil::PrintCapture;

// Feeds the ring logs of the menu link through their Put functions and compares the text that
// their display functions print into PrintCapture. The fixture gives each test empty logs, UTC and
// this frozen clock, so whole displays can be compared as strings. The last test instead injects a
// packet through the debug command and follows it to a queue double and into the receive log. The
// clock stands 40 days, 5 hours, 6 minutes and 7 seconds after the epoch, hence February 10.
int64_t FixedClock() { return 86400 * 40 + 3600 * 5 + 60 * 6 + 7; }  // 02/10 05:06:07 UTC

std::string Show(const char* name) {
  LogIfEntry_t e;
  if (LogIfEntryGet_byName(name, &e) < 0) return "<none>";
  e.clear();
  return "";
}

std::string Display(const char* name) {
  LogIfEntry_t e;
  if (LogIfEntryGet_byName(name, &e) < 0) return "<none>";
  // The capture buffer is shared with the debug command's output, so it is cleared here to hold
  // this log alone. A test that needs earlier output must read it before calling Display.
  PrintCapture::buf().clear();
  e.display(PrintCapture::pf);
  return PrintCapture::buf();
}

class MenuLog : public ::testing::Test {
 protected:
  void SetUp() override {
    PrivateKeys();
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the TZ value just set, so that local time is UTC.
    tzset();
    MenuIfLog_Initialize();
    PipConvIfLog_Initialize();
    MenuIfLog_SetClock(FixedClock);
    for (const char* n : {"menu_if.recv.pnl", "menu_if.send.pnl", "menu_if.recv.proc", "menu_if.send.proc",
                          "pip_conv_if.send.menu", "pip_conv_if.recv.menu", "pip_conv_if.send.pnlmain"})
      Show(n);
  }
  // The clock is set for the whole process; without this it would stay frozen for tests that run
  // later.
  void TearDown() override { MenuIfLog_SetClock(nullptr); }
};

TEST_F(MenuLog, RecvPnlRepeatAndGolden) {
  // The count 7 covers the bytes after itself, and the byte count 3 covers the command word 5 plus
  // one data byte. With the count word the frame is 9 bytes long.
  const Bytes a = B().be16(7).u8(0).u8(4).be16(3).be16(5).u8(0x41);
  const Bytes b = B().be16(7).u8(0).u8(4).be16(3).be16(5).u8(0x42);
  MenuIfLog_PnlRecv_Put(int(a.size()), a.data());
  MenuIfLog_PnlRecv_Put(int(b.size()), b.data());  // same action id: replaces
  MenuIfLog_PnlRecv_Put(3, a.data());              // short frame: key 0, no data read
  // LEN shows the length passed to Put, 9 and 3, and not the count 7 inside the frame. The 41 of
  // the first frame is gone because the second took its entry.
  EXPECT_EQ(
      "--- (menu_if.recv.pnl)---\n"
      "TIME           VD  LEN [ ACTION ID        ] PARAM(PIP Protocol)\n"
      "02/10 05:06:07 00    9 [0005: MenuPageSwit] 42 \n"
      "02/10 05:06:07 00    3 [0000: NodeSwitch  ] 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n",
      Display("menu_if.recv.pnl"));
}

TEST_F(MenuLog, SendPnlGolden) {
  // Sub-type, length and four data bytes make 10 bytes, and the display stops there although 16
  // are passed. The error message below carries no such length and is dumped in full.
  Bytes gen = B().le16(10).i32(4).u8(0x90).u8(0x01).u8(0x00).u8(0x07);
  gen.resize(16, 0);
  MenuIfLog_PnlSend_Put(9, gen.data(), 16);
  Bytes err = B().i32(0x12345);
  err.resize(16, 0);
  MenuIfLog_PnlSend_Put(6, err.data(), 16);
  EXPECT_EQ(
      "--- (menu_if.send.pnl)---\n"
      "TIME           VD  LEN [ CATEGORY : ACTION ID   ] PARAM(PIP Protocol)\n"
      "02/10 05:06:07 00   16 [ Generic  : PanelSetup  ] 0a 00 04 00 00 00 90 01 00 07 \n"
      "02/10 05:06:07 00   16 [ Error    :  ---------- ] 45 23 01 00 00 00 00 00 00 00 00 00 00 00 00 00 \n",
      Display("menu_if.send.pnl"));
}

TEST_F(MenuLog, ProcSkipRuleAndGolden) {
  // The two rows of a pair differ in one byte, 0x05 against 0x85, so bit 7 decides. It is packet
  // byte 3 for VUR2 but byte 4 for ROV3, whose byte 3 is 0x82 in both rows.
  struct Case {
    const char* name;
    Bytes frame;
    bool logged;
  } cases[] = {
      {"VUR2 status answer skipped", B().be16(6).u8(1).u8(3).u8(0).u8(1).u8(0x05).u8(9), false},
      {"VUR2 command logged", B().be16(6).u8(1).u8(3).u8(0).u8(1).u8(0x85).u8(9), true},
      {"ROV3 byte 4 clear skipped", B().be16(7).u8(1).u8(10).u8(0).u8(0).u8(0x82).u8(0x05).u8(1), false},
      {"ROV3 byte 4 set logged", B().be16(7).u8(1).u8(10).u8(0).u8(0).u8(0x82).u8(0x85).u8(1), true},
      {"too short for a packet", B().be16(1).u8(1), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    MenuIfLog_ProcRecv_Put(int(c.frame.size()), c.frame.data());
    n += c.logged;
    // The display has two heading lines, so the expected line counts after the five cases are 2,
    // 3, 3, 4 and 4.
    EXPECT_EQ(size_t(n) + 2, testutil::Lines(Display("menu_if.recv.proc")).size()) << c.name;
  }
  EXPECT_EQ(
      "--- (menu_if.recv.proc)---\n"
      "TIME           VD  LEN PID  EFF  | DATA(DUV Protocol)\n"
      "02/10 05:06:07 00    8 VUR2 M/E1 | 03 00 01 85 09 \n"
      "02/10 05:06:07 00    9 ROV3 EDIT | 0a 00 00 82 85 01 \n",
      Display("menu_if.recv.proc"));
  // Send side: the same key twice leaves one entry.
  const Bytes p = B().u8(2).u8(1).u8(2).u8(3);
  MenuIfLog_ProcSend_Put(7, p.data());
  MenuIfLog_ProcSend_Put(7, p.data());
  EXPECT_EQ(3u, testutil::Lines(Display("menu_if.send.proc")).size());
}

TEST_F(MenuLog, PipGoldens) {
  const Bytes d = B().u8(1).u8(2).u8(3);
  PipConvIfLog_SendMenu_Put(1, 3, d.data());
  // Null data goes with length 0 and leaves the DATA column empty.
  PipConvIfLog_SendMenu_Put(0, 0, nullptr);
  PipConvIfLog_RecvMenu_Put(3, d.data());
  const Bytes tl = B().i32(8).i32(2).u8(7).u8(8);
  PipConvIfLog_SendPnlmain_Put(tl.data(), tl.size());
  const Bytes gen = B().i32(9).le16(5).i32(1).u8('P');
  PipConvIfLog_SendPnlmain_Put(gen.data(), gen.size());
  const Bytes other = B().i32(4).i32(1).u8('P');
  // This third message adds no line of its own: the display below holds two entries for three
  // calls. The MenuPageSwitch name there comes from sub-type 5 of the general message.
  PipConvIfLog_SendPnlmain_Put(other.data(), other.size());
  EXPECT_EQ(
      "--- (pip_conv_if.send.menu)---\n"
      "TIME           VD PACK   LEN | DATA\n"
      "02/10 05:06:07 00 true     3 | 01 02 03 \n"
      "02/10 05:06:07 00 false    0 | \n",
      Display("pip_conv_if.send.menu"));
  EXPECT_EQ(
      "--- (pip_conv_if.recv.menu)---\n"
      "TIME           VD  LEN | DATA\n"
      "02/10 05:06:07 00    3 | 01 02 03 \n",
      Display("pip_conv_if.recv.menu"));
  EXPECT_EQ(
      "--- (pip_conv_if.send.pnlmain)---\n"
      "TIME           VD [ ACTION ID      ]  LEN | DATA\n"
      "02/10 05:06:07 00 [ TimeLine       ]    2 | 07 08 \n"
      "02/10 05:06:07 00 [ MenuPageSwitch ]    1 | 50 \n",
      Display("pip_conv_if.send.pnlmain"));
}

TEST_F(MenuLog, InjectionReachesPanelMain) {
  Dest pnl(1080);
  MenuIf_SetMsgQueueIdForPnl(pnl.q->GetId());
  MenuIfDebugCommandInstall();
  DebuggerSetPrintf(PrintCapture::pf);
  PrintCapture::buf().clear();
  // The arguments are the frame from its second byte on: 4, byte count 3, command 5, 'A'. The
  // command puts three bytes in front, so the log reports length 9 for six arguments.
  int32_t args[] = {4, 0, 3, 0, 5, 65};
  EXPECT_EQ(0, MenuIfDbg_RecvPktPip(6, args));
  EXPECT_EQ("Protocol : PIP \nActionID : MenuPageSwitch\n", PrintCapture::buf());
  auto got = pnl.Drain(16);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Hex(Pad(B().i32(1).i32(4).i32(1).u8('A').u8(0), 16)), Hex(got[0]));
  EXPECT_NE(std::string::npos, Display("menu_if.recv.pnl").find("    9 [0005: MenuPageSwit] 41 "));

  // Static storage makes all the words zero, so the long injection below consists of zero bytes.
  // Its 1,021 arguments plus three bytes in front make 1,024; one more is refused.
  static int32_t many[1022];
  for (int argc : {0, 1022}) {
    PrintCapture::buf().clear();
    EXPECT_EQ(-1, MenuIfDbg_RecvPktPip(argc, many)) << argc;
    EXPECT_EQ("Invalid Arguments\n", PrintCapture::buf()) << argc;
  }
  // The longest accepted injection is walked safely.
  PrintCapture::buf().clear();
  EXPECT_EQ(0, MenuIfDbg_RecvPktPip(1021, many));
  DebuggerSetPrintf(nullptr);
}

}  // namespace
}  // namespace menu_test
