// Command ring logs (routing, repeats, display) and the menu packet filter.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/ringlog.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/cmdlog.h"
#include "testutil.h"

using testutil::PrintCapture;
using Bytes = std::vector<uint8_t>;

namespace {

// Fixture that feeds packets to the put functions and judges the result by what the display
// functions print, since the logs' contents are not read directly. Each test starts with reset and
// newly initialized logs, so entry counts begin at zero.
class CmdLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_ResetForTest();
    Cmd_Ctrl_Log_Initialize();
  }
  // The entry lines of a log (the lines after its name and title).
  static std::vector<std::string> Entries(void (*display)(DbgPrintf_t)) {
    // The capture buffer is shared by all displays, so text left from an earlier one would be
    // counted as entries here.
    PrintCapture::buf().clear();
    display(PrintCapture::pf);
    auto lines = testutil::Lines(PrintCapture::buf());
    // Guards the begin() + 2 below: with fewer than two lines there is nothing to skip and the
    // range would be invalid.
    if (lines.size() < 2) return {};
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }
  // Runs the display again and so overwrites the capture buffer. Vectors returned earlier by
  // Entries are copies and stay valid.
  static size_t Count(void (*display)(DbgPrintf_t)) { return Entries(display).size(); }
};

using Display = void (*)(DbgPrintf_t);
// The position in this array is the log index used by the routing cases: 0 other, 1 KFP, 2 VUR2, 3
// DCP, 4 SDP, 5 ROV3. kRecvLogs must keep the same order, because one index checks both
// directions.
const Display kSendLogs[] = {SendProc_log_display,    SendProcKfp_log_display, SendProcVur2_log_display,
                             SendProcDcp_log_display, SendProcSdp_log_display, SendProcRov3_log_display};
const Display kRecvLogs[] = {RecvProc_log_display,    RecvProcKfp_log_display, RecvProcVur2_log_display,
                             RecvProcDcp_log_display, RecvProcSdp_log_display, RecvProcRov3_log_display};

TEST_F(CmdLogTest, RoutingByProtocolAndWriteBit) {
  // 100 bytes is longer than the 32 an entry keeps, so this packet also shows the cut. Byte 0 = 10
  // selects ROV3, and byte 4 = 0x98 has bit 7 set, which makes it a write; the read case has 0x18
  // there.
  Bytes rov3w(100, 0x11);
  rov3w[0] = 10;
  rov3w[4] = 0x98;
  // The write bit sits in byte 4 for ROV3 but in byte 3 for VUR2 and SDP: 0x85 is logged and 0x05
  // is not, 0xB0 is logged and 0x30 is not. For KFP, 0x20 in byte 3 is logged while 0x40 and 0x60
  // are not.
  struct {
    const char* what;
    Bytes pkt;
    int log;  // index into the send logs, -1 for none
  } cases[] = {
      {"ROV3 write", rov3w, 5},
      {"ROV3 read", {10, 0, 3, 1, 0x18, 0}, -1},
      {"KFP 60", {1, 3, 0x21, 0x60, 0}, -1},
      {"KFP 40", {1, 3, 0x21, 0x40, 0}, -1},
      {"KFP 20", {1, 3, 0x21, 0x20, 0}, 1},
      {"VUR2 write", {3, 3, 0x30, 0x85, 1}, 2},
      {"VUR2 read", {3, 2, 0x30, 0x05}, -1},
      {"DCP", {5, 0, 2, 0, 0xC0}, 3},
      {"SDP write", {8, 4, 1, 0xB0, 0, 2}, 4},
      {"SDP read", {8, 4, 1, 0x30, 0, 2}, -1},
      {"id 4", {4, 0, 1, 9}, 0},
      {"id 11", {11, 1, 2}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries pile up over the cases, so the check is on the difference. Looking at all six logs
    // per direction also catches a packet that lands in a second log.
    std::vector<size_t> before, rbefore;
    for (auto d : kSendLogs) before.push_back(Count(d));
    for (auto d : kRecvLogs) rbefore.push_back(Count(d));
    CmdCtrlLog_Send_Put(1, c.pkt.data(), static_cast<int>(c.pkt.size()), 2);
    CmdCtrlLog_Recv_Put(2, c.pkt.data(), static_cast<int>(c.pkt.size()));
    for (int i = 0; i < 6; ++i) {
      // Consecutive cases for the same log must differ in their bytes, or the second would be
      // merged as a repeat and add nothing. Ids 4 and 11 both go to log 0 with different packets.
      EXPECT_EQ(Count(kSendLogs[i]), before[i] + (i == c.log ? 1 : 0)) << "send log " << i;
      EXPECT_EQ(Count(kRecvLogs[i]), rbefore[i] + (i == c.log ? 1 : 0)) << "recv log " << i;
    }
  }
  // The ROV3 write: full length 100, 32 data bytes.
  auto e = Entries(SendProcRov3_log_display);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NE(e[0].find("[ SWR1   ]( NORMAL   )  100 | 0a 11 11 11 98"), std::string::npos) << e[0];
  size_t bytes = 0;
  // One space precedes each printed byte, so the spaces after the bar give the number of bytes
  // kept, while the length column still shows 100.
  for (size_t p = e[0].find('|'); (p = e[0].find(' ', p + 1)) != std::string::npos;) ++bytes;
  EXPECT_EQ(bytes, 32u);
  auto r = Entries(RecvProcRov3_log_display);
  ASSERT_EQ(r.size(), 1u);
  // The receive line has no send type column; the length follows the slot name directly.
  EXPECT_NE(r[0].find("[ SWR2   ]  100 | 0a"), std::string::npos) << r[0];
  // Length 0 records nothing.
  CmdCtrlLog_Recv_Put(1, rov3w.data(), 0);
  EXPECT_EQ(Count(RecvProcRov3_log_display), 1u);
}

// A put counts as a repeat when it equals the last entry in slot, send type, thread and bytes.
// Each step below changes one of these against the put before it, so each must add exactly one
// entry.
TEST_F(CmdLogTest, RepeatsUpdateTheLastEntry) {
  Bytes p = {3, 3, 0x30, 0x85, 1};
  CmdCtrlLog_Send_Put(1, p.data(), 5, 2);
  CmdCtrlLog_Send_Put(1, p.data(), 5, 2);
  EXPECT_EQ(Count(SendProcVur2_log_display), 1u);
  CmdCtrlLog_Send_Put(2, p.data(), 5, 2);  // another slot
  EXPECT_EQ(Count(SendProcVur2_log_display), 2u);
  CmdCtrlLog_Send_Put(2, p.data(), 5, 1);  // another send type
  EXPECT_EQ(Count(SendProcVur2_log_display), 3u);
  // Joining at once finishes the put before the count is taken. Slot, type and bytes equal the
  // previous put, so the thread alone makes the entry new.
  std::thread([&] { CmdCtrlLog_Send_Put(2, p.data(), 5, 1); }).join();  // another thread
  EXPECT_EQ(Count(SendProcVur2_log_display), 4u);

  // After a clear the next put is a new entry.
  SendProcVur2_log_clear();
  EXPECT_EQ(Count(SendProcVur2_log_display), 0u);
  CmdCtrlLog_Send_Put(2, p.data(), 5, 1);
  EXPECT_EQ(Count(SendProcVur2_log_display), 1u);

  // Disabled logs take nothing.
  SendProcVur2_log_disable();
  // Slot and type differ from the last entry, so if this put were taken it would show as a second
  // entry and not hide as a repeat.
  CmdCtrlLog_Send_Put(1, p.data(), 5, 2);
  SendProcVur2_log_enable();
  EXPECT_EQ(Count(SendProcVur2_log_display), 1u);

  // Menu log: compared by length and bytes.
  Bytes m = {10, 0, 3, 0, 0x98, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  CmdCtrlLog_Recv_FromMenu_Put(m.data(), static_cast<int>(m.size()));
  CmdCtrlLog_Recv_FromMenu_Put(m.data(), static_cast<int>(m.size()));
  auto me = Entries(RecvMenu_log_display);
  ASSERT_EQ(me.size(), 1u);
  EXPECT_NE(me[0].find("  19 | 0a 00 03 00 98 01 02 03 04 05 06 07 08 09 0a 0b ") , std::string::npos) << me[0];
  // The length stays 19 and a single byte changes, which is enough to end the repeat.
  m[1] = 1;
  CmdCtrlLog_Recv_FromMenu_Put(m.data(), static_cast<int>(m.size()));
  EXPECT_EQ(Count(RecvMenu_log_display), 2u);
}

TEST_F(CmdLogTest, NamesTitlesAndHostTexts) {
  PrintCapture::buf().clear();
  SendProc_log_display(PrintCapture::pf);
  RecvMenu_log_display(PrintCapture::pf);
  // An empty log still prints its name and title lines. Entries relies on these being exactly two.
  EXPECT_EQ(PrintCapture::buf(),
            "--- (cmd_ctrl.send.proc.other)---\n"
            "TIME           VD [ TARGET ]( TYPE     )  LEN | PARAM\n"
            "--- (cmd_ctrl.recv.menu)---\n"
            "TIME           VD LEN  | PARAM\n");
  const char* want[] = {"PNL  ",  "SWR1 ",  "SWR2 ",  "DME1 ",  "DME2 ", "DME3 ",
                        "DME4 ",  "VPNL1", "VPNL2", "VPNL3", "VPNL4"};
  // The names are padded to five characters, and the slot number is the index into want, 0 to 10.
  for (int s = 0; s <= 10; ++s) EXPECT_STREQ(get_host_string(s), want[s]);
  EXPECT_STREQ(get_host_string(128), "-----------");
  EXPECT_STREQ(get_host_string(-1), "-----------");
  Bytes p = {4, 0, 1};
  // Neither slot 128 nor send type 7 has a name. The packet is still recorded, with dashes in both
  // columns.
  CmdCtrlLog_Send_Put(128, p.data(), 3, 7);
  auto e = Entries(SendProc_log_display);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NE(e[0].find("[ -----  ]( -------- )    3 | 04 00 01"), std::string::npos) << e[0];
  // All 13 logs are registered with the ring-log registry.
  LogIfEntry_t row;
  for (const char* n : {"cmd_ctrl.send.proc.other", "cmd_ctrl.send.proc.rov3", "cmd_ctrl.recv.proc.kfp",
                        "cmd_ctrl.recv.proc.rov3", "cmd_ctrl.recv.menu"})
    EXPECT_GE(LogIfEntryGet_byName(n, &row), 0) << n;
}

// ---- filter -----------------------------------------------------------------------
std::vector<int> g_forwarded;
// Stands in for the menu's send function and notes byte 3 of what gets through. It reads that byte
// without looking at length, so test packets need at least four bytes.
int capture_menu(int slot, const uint8_t* packet, int length) {
  g_forwarded.push_back(packet[3]);
  return 1;
}

TEST(PacketFilterTest, SwitcherAnswersKeptFromTheMenu) {
  CmdCtrl_PacketFilterSetup();
  DuvCmdSlots_Get().cmdTask_nonFilteredMenuSend = capture_menu;
  // Byte 4 = 0xA8 is dropped when byte 3 is 0, 2, 3 or 4, but passes with 5. A four-byte packet
  // has no byte 4, so that condition cannot match and the packet is forwarded.
  struct {
    const char* what;
    Bytes pkt;
    bool forwarded;
  } cases[] = {
      {"EA 24", {10, 0, 2, 0x24, 0x10}, false},
      {"ME1 transition", {10, 0, 2, 0, 0xA8}, false},
      {"ME3 transition", {10, 0, 2, 2, 0xA8}, false},
      {"ME4 transition", {10, 0, 2, 3, 0xA8}, false},
      {"ME5 transition", {10, 0, 2, 4, 0xA8}, false},
      {"ME6 transition passes", {10, 0, 2, 5, 0xA8}, true},
      {"ME3 other command passes", {10, 0, 2, 2, 0xA9}, true},
      {"too short for byte 4", {10, 0, 2, 2}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_forwarded.clear();
    // A dropped message also returns 1, the same as a forwarded one here, so the return value
    // cannot tell them apart; g_forwarded does.
    EXPECT_EQ(CmdCtrl_SendFilteredMenuMsg(1, c.pkt.data(), static_cast<int>(c.pkt.size())), 1);
    EXPECT_EQ(g_forwarded.size(), c.forwarded ? 1u : 0u);
  }
  // Without a menu pack the result is that of the empty slot.
  DuvCmdSlots_Get().cmdTask_nonFilteredMenuSend = nullptr;
  Bytes pass = {10, 0, 2, 5, 0xA8};
  EXPECT_EQ(CmdCtrl_SendFilteredMenuMsg(1, pass.data(), 5), 0);
  CmdCtrl_PacketFilterFree();
  EXPECT_EQ(cmdctrl_packetFilterROV3.capacity, 0);
}

TEST(PacketFilterTest, CapacityAndConditions) {
  PacketFilter f;
  ASSERT_TRUE(PacketFilter_init(&f, 2));
  PacketFilterCharCondition a, b, c;
  // The arguments are position, then wanted value: a wants 1 at byte 0, b wants 2 at byte 5, c
  // wants 3 at byte 1.
  PacketFilterCharCondition_init(&a, 0, 1);
  PacketFilterCharCondition_init(&b, 5, 2);
  PacketFilterCharCondition_init(&c, 1, 3);
  EXPECT_EQ(PacketFilter_registerCondition(&f, &a, PacketFilterCharCondition_match), 1);
  EXPECT_EQ(PacketFilter_registerCondition(&f, &b, PacketFilterCharCondition_match), 1);
  EXPECT_EQ(PacketFilter_registerCondition(&f, &c, PacketFilterCharCondition_match), 0);
  const uint8_t p[] = {9, 3, 0, 0, 0, 2};
  // Byte 0 is 9, so a fails, yet the filter matches through b: one matching condition is enough.
  // With length 5, b is out of range, and c, which would match, was refused for lack of room.
  EXPECT_TRUE(PacketFilter_match(&f, p, 6));
  EXPECT_FALSE(PacketFilter_match(&f, p, 5));  // position 5 outside
  PacketFilterAndCondition both;
  // Unlike the filter, this needs both parts. At length 5, c still holds but b does not, so the
  // pair fails.
  PacketFilterAndCondition_init(&both, &b, PacketFilterCharCondition_match, &c, PacketFilterCharCondition_match);
  EXPECT_TRUE(PacketFilterAndCondition_match(&both, p, 6));
  EXPECT_FALSE(PacketFilterAndCondition_match(&both, p, 5));
  // Drops the registered conditions: the packet that matched above no longer does.
  PacketFilter_initBuf(&f);
  EXPECT_FALSE(PacketFilter_match(&f, p, 6));
}

}  // namespace
