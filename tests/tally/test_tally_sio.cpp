// The Tally thread's serial editor work: frames from the tally queue to
// their editor channel, the source-name scan and the crosspoint return,
// with the packets read back from the real command queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/msgq.h"
#include "common/sysinfo.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"
#include "tally/tally_sio.h"
#include "tally/tally_thread.h"
#include "cmd_queue.h"
#include "testutil.h"

namespace {

using namespace tallytest;

struct Frame {
  int channel;
  std::vector<uint8_t> bytes;
};
std::vector<Frame> g_in, g_out;

void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

class TallySio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(ZvkXcTbl); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
    ASSERT_EQ(tallyTask_startup(), 0);
    std::memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    tallySetup_ResetForTest();
    tallyDecode_ResetForTest();
    tallySio_ResetForTest();
    for (auto& f : HighTallyFlag) f = 0;
    g_in.clear();
    g_out.clear();
    Tally_Links().notifySioInput = [](const uint8_t* f, int n, int ch) { g_in.push_back({ch, {f, f + n}}); };
    Tally_Links().addSioOutputData = [](int ch, const uint8_t* f, int n) { g_out.push_back({ch, {f, f + n}}); };
  }
  void TearDown() override {
    tallyTask_deletemsg();
    CmdCtrl_Finalize();
    Tally_LinksResetForTest();
  }
  // A serial data packet of DCU `unit` on `port` carrying `frame`.
  static void Post(int category, int unit, int port, const std::vector<uint8_t>& frame, int extra_length = 0) {
    struct {
      long mtype;
      uint8_t body[1516];
    } m{};
    m.mtype = 1;
    std::vector<uint8_t> pkt = {0x05, 0x00, 0x00, static_cast<uint8_t>(port), 200, 0x00};
    pkt.insert(pkt.end(), frame.begin(), frame.end());
    pkt[2] = static_cast<uint8_t>(pkt.size() - 3);
    put32(m.body, category);
    put32(m.body + 4, 0);
    put32(m.body + 8, unit);
    put32(m.body + 12, static_cast<int32_t>(pkt.size()) + extra_length);
    std::memcpy(m.body + 16, pkt.data(), pkt.size());
    ASSERT_EQ(TallyMsgq_SendSTally(&m, 16 + pkt.size(), 0), 0);
  }
  // Bus entry n (1-based) of host slot 1 with crosspoint words a and b.
  static void BusEntry(int n, uint16_t a, uint16_t b) {
    Answer(1, {0xA1, 0xB0, 0x00, 0x01, 0x00, uint8_t(n), 0, 0, uint8_t(a >> 8), uint8_t(a), uint8_t(b >> 8),
               uint8_t(b)});
  }
  // A one-byte crosspoint-return record on channels `enables` for bus key
  // `key`: frame 03 (count) 20 (effect) 41 (CMD1) 05 (CMD2).
  static void Arm(uint8_t (*rec)[16], int r, std::vector<int> channels, int key) {
    std::memset(rec[r], 0, 16);
    for (int ch : channels) rec[r][ch] = 1;
    rec[r][6] = 1;
    rec[r][7] = 3;
    rec[r][8] = 0x20, rec[r][9] = 0x41, rec[r][10] = 0x05;
    rec[r][14] = static_cast<uint8_t>(key), rec[r][15] = static_cast<uint8_t>(key >> 8);
  }
};

TEST_F(TallySio, FramesReachTheFirstMatchingChannel) {
  const struct {
    const char* what;
    int category, unit, port, extra;
    int channel;  // -1: dropped
  } cases[] = {
      {"DCU 1 port 30 on unit 1", 8, 1, 0x30, 0, 0},  // pair 0 before pair 4
      {"DCU 2 port 31", 8, 2, 0x31, 0, 3},
      {"DCU 3 port 30 (pairs 4-7 are unit 1's here)", 8, 3, 0x30, 0, -1},
      {"DCU 1 port 21", 8, 1, 0x21, 0, -1},
      {"DCU 4 (no pair on unit 1)", 8, 4, 0x30, 0, -1},
      {"not a serial tally message", 2, 1, 0x30, 0, -1},
      {"length past the received bytes", 8, 1, 0x30, 1, -1},
  };
  for (const auto& c : cases) {
    g_in.clear();
    Post(c.category, c.unit, c.port, {0x02, 0x11, 0x22}, c.extra);
    tallySio_DrainQueue();
    if (c.channel < 0) {
      EXPECT_TRUE(g_in.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(g_in.size(), 1u) << c.what;
    EXPECT_EQ(g_in[0].channel, c.channel) << c.what;
    EXPECT_EQ(g_in[0].bytes, (std::vector<uint8_t>{0x02, 0x11, 0x22})) << c.what;
  }
  // A count byte reaching past the packet is dropped; the queue is drained.
  g_in.clear();
  Post(8, 1, 0x30, {0x05, 0x11, 0x22});
  Post(8, 2, 0x30, {0x01, 0x33});
  tallySio_DrainQueue();
  ASSERT_EQ(g_in.size(), 1u);
  EXPECT_EQ(g_in[0].channel, 2);
  StdMsg_QueueMessage m;
  EXPECT_LT(Msgq_Receive(TallyMsgq_GetId(), &m, kStdMsgBodySize, false), 0);
  // On unit 3 the editor ports of DCU 3 are channels 4 and 5.
  tallyTask_deletemsg();
  System::SetUid(3);
  ASSERT_EQ(tallyTask_startup(), 0);
  g_in.clear();
  Post(8, 3, 0x31, {0x01, 0x44});
  tallySio_DrainQueue();
  ASSERT_EQ(g_in.size(), 1u);
  EXPECT_EQ(g_in[0].channel, 5);
}

TEST_F(TallySio, OneSourceNameSlotPerFieldGoesToTarget1) {
  auto prepare = [](int slot, uint8_t tag) {
    uint8_t* b = SrcNameSend[slot];
    std::memset(b, 0, 1516);
    put32(b, 2);      // category
    put32(b + 8, 7);  // target, replaced by 1
    put32(b + 12, 3);
    b[16] = 0x0A, b[17] = tag, b[18] = 0x99;
    SrcNameSendFlag[slot] = 1;
  };
  prepare(310, 0x55);
  prepare(0, 0x66);
  CrtSendCheck = 309;
  tallySio_SourceNames();
  EXPECT_TRUE(Commands().empty());
  tallySio_SourceNames();  // slot 310
  auto c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].category, 2);
  EXPECT_EQ(c[0].target, 1);
  EXPECT_EQ(c[0].packet, (std::vector<uint8_t>{0x0A, 0x55, 0x99}));
  EXPECT_EQ(SrcNameSendFlag[310], 0);
  EXPECT_EQ(CrtSendCheck, 0);
  tallySio_SourceNames();  // slot 0 after slot 310
  c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].packet[1], 0x66);
}

TEST_F(TallySio, CrosspointReturnCodes) {
  tallyZvkID[0] = 0;
  tallyZvkID[1] = 255;
  // ME 3 output 1 (re-entry 0x0A21) is assigned to program output 2.
  Answer(1, {0xA1, 0x92, 0x0B, 2, 1, 2});
  // ME 1 output 0 (0x0820) is unassigned.
  Answer(1, {0xA1, 0x92, 0x0B, 0, 0, 255});
  BusEntry(1, 0x0A21, 0x0005);
  BusEntry(2, 0x0820, 0x0005);
  BusEntry(3, 0x1234, 0x7777);
  const struct {
    const char* what;
    XptPaino paino;
    bool high;
    int value;  // -1: nothing sent, record stays armed
  } cases[] = {
      {"re-entry to program of bank 2", {1, 0}, false, 0x4A},
      {"second word", {1, 1}, false, 0x06},
      {"high tally", {1, 1}, true, 0x86},
      {"unassigned output", {2, 0}, false, -1},
      {"unknown crosspoint", {3, 0}, false, 0x41},
      {"no bus entry", {0, 0}, false, -1},
      {"bus entry that never arrived", {4, 0}, false, -1},
  };
  for (const auto& c : cases) {
    g_out.clear();
    xpt_paino[0][20] = c.paino;
    HighTallyFlag[20] = c.high ? 1 : 0;
    Arm(SerialOutCtrl_Hjn, 0, {4}, 20);
    tallySio_XptReturn();
    if (c.value < 0) {
      EXPECT_TRUE(g_out.empty()) << c.what;
      EXPECT_EQ(SerialOutCtrl_Hjn[0][6], 1) << c.what;
      continue;
    }
    ASSERT_EQ(g_out.size(), 1u) << c.what;
    EXPECT_EQ(g_out[0].channel, 0) << c.what;
    EXPECT_EQ(g_out[0].bytes, (std::vector<uint8_t>{0x04, 0x20, 0xC1, 0x05, uint8_t(c.value)})) << c.what;
    EXPECT_EQ(SerialOutCtrl_Hjn[0][6], 0) << c.what;
    EXPECT_EQ(SerialOutCtrl_Hjn[0][11], c.value) << c.what;
  }
  // The same value again: nothing sent, the record stays armed.
  xpt_paino[0][20] = {3, 0};
  HighTallyFlag[20] = 0;
  Arm(SerialOutCtrl_Hjn, 0, {4}, 20);
  tallySio_XptReturn();
  ASSERT_EQ(SerialOutCtrl_Hjn[0][6], 0);
  g_out.clear();
  SerialOutCtrl_Hjn[0][6] = 1;
  tallySio_XptReturn();
  EXPECT_TRUE(g_out.empty());
  EXPECT_EQ(SerialOutCtrl_Hjn[0][6], 1);
  // Two-byte variant: crosspoint 5 is code 00 06; unknown gives 00 B5.
  const struct {
    uint16_t entry;
    bool high;
    uint8_t hi, lo;
  } two[] = {{1, false, 0x00, 0x06}, {3, false, 0x00, 0xB5}, {1, true, 0x80, 0x06}};
  for (const auto& c : two) {
    g_out.clear();
    xpt_paino[0][21] = {c.entry, 1};
    if (c.entry == 3) xpt_paino[0][21].half = 0;
    HighTallyFlag[21] = c.high ? 1 : 0;
    Arm(SerialOutCtrl_Hjn2, 5, {5}, 21);
    tallySio_XptReturn();
    ASSERT_EQ(g_out.size(), 1u);
    EXPECT_EQ(g_out[0].channel, 1);
    EXPECT_EQ(g_out[0].bytes, (std::vector<uint8_t>{0x05, 0x20, 0xC1, 0x05, c.hi, c.lo}));
  }
  // No switcher in host slot 1: nothing resolves.
  g_out.clear();
  tallyZvkID[0] = 1;
  tallyZvkID[1] = 255;
  xpt_paino[0][20] = {1, 0};
  xpt_paino[1][20] = {1, 0};
  Arm(SerialOutCtrl_Hjn, 0, {4}, 20);
  tallySio_XptReturn();
  EXPECT_TRUE(g_out.empty());
}

TEST_F(TallySio, CrosspointReturnKeepsTo50BytesPerDcuChannelAndField) {
  tallyZvkID[0] = 0;
  tallyZvkID[1] = 255;
  BusEntry(1, 0x0000, 0x0001);
  xpt_paino[0][7] = {1, 0};
  // Twelve records on DCU channel 0: 5 bytes each (frame c + 2), and the
  // two-byte record after them.
  for (int r = 0; r < 12; ++r) Arm(SerialOutCtrl_Hjn, r, {0}, 7);
  Arm(SerialOutCtrl_Hjn2, 0, {1}, 7);
  tallySio_XptReturn();
  auto c = Commands();
  // 11 frames bring the counter to 55 (> 50): the 12th and the two-byte
  // variant wait for the next field.
  ASSERT_EQ(c.size(), 11u);
  EXPECT_EQ(c[0].category, 8);
  EXPECT_EQ(c[0].target, 1);  // this panel's own DCU
  EXPECT_EQ(c[0].packet, (std::vector<uint8_t>{0x05, 0x00, 0x08, 0x30, 0x80, 0x00, 0x04, 0x20, 0xC1, 0x05, 0x01}));
  EXPECT_EQ(SerialOutCtrl_Hjn[11][6], 1);
  EXPECT_EQ(SerialOutCtrl_Hjn2[0][6], 1);
  tallySio_XptReturn();  // the counters start again
  c = Commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].packet, (std::vector<uint8_t>{0x05, 0x00, 0x09, 0x31, 0x80, 0x00, 0x05, 0x20, 0xC1, 0x05, 0x00, 0x01}));
}

}  // namespace
