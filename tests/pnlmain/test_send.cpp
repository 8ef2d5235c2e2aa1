// Command and message send functions and the copy procedures: commands
// read back from the real command queue, menu messages from the menu
// link stand-in.
#include "cmd_ctrl/cmd_ctrl.h"
#include "pnl_fixture.h"
#include "pnlmain/pnlmain_send.h"

namespace pnl_test {
namespace {

// One command as read off the queue: the target from offset 8 of its header, and the body that
// follows the 16-byte header, packet id included when the sender added one.
struct Cmd {
  int target;
  std::vector<uint8_t> data;
};

int g_simul = 0;
int Simul() { return g_simul; }
// The -1 matches none of the ME numbers used here, so no ME is protected until a test sets this.
int g_protected_me = -1;
int Inh2Dis(int me) { return me == g_protected_me ? 1 : 0; }
// Records the blocks passed to the split release link. The links are plain functions without a
// context argument, so the record has static storage and SetUp has to clear it between tests.
std::vector<int>& splits() {
  static std::vector<int> v;
  return v;
}
void SplitRelease(int block) { splits().push_back(block); }

class SendTest : public PnlFixture {
 protected:
  // The command queue has to exist before a test sends anything, and the mode, the protected ME
  // and the split record are put back here because they outlive a single test.
  void SetUp() override {
    PnlFixture::SetUp();
    CmdCtrl_Initialize();
    g_simul = 0;
    g_protected_me = -1;
    splits().clear();
    PnlMainLinks& k = PnlMain_Links();
    k.pnlStup_getSimulMode = Simul;
    k.PNU_X_P_dele_inh2dis_ck = Inh2Dis;
    k.pnu_x_devAct_MeXpt_SplitReleaseAll = SplitRelease;
  }
  void TearDown() override {
    CmdCtrl_Finalize();
    PnlFixture::TearDown();
  }
  // The commands waiting on the command queue.
  std::vector<Cmd> Commands() {
    // Takes the waiting messages off the queue, so a later call returns just what was sent since.
    // The header is four 32-bit words: 2, 0, the target and the body length. The size check ties
    // that length to the real message, so no bytes may trail the body.
    std::vector<Cmd> out;
    for (auto& b : Drain(CmdCtrlMsgq_GetId())) {
      EXPECT_EQ(2, I32(b.data()));
      EXPECT_EQ(0, I32(b.data() + 4));
      const int len = I32(b.data() + 12);
      EXPECT_EQ(b.size(), size_t(16 + len));
      out.push_back({I32(b.data() + 8), std::vector<uint8_t>(b.begin() + 16, b.end())});
    }
    return out;
  }
  // Counts the messages waiting on the output queue and empties it, so a second call starts from
  // zero.
  int Beeps() { return int(Drain(OutputMsgq_GetId()).size()); }
};

const uint8_t kData[5] = {0xA1, 0x83, 1, 2, 3};

TEST_F(SendTest, QueuedCommandsCarryTheirPacketIdAndMappedTarget) {
  ASSERT_TRUE(pnlMain_sendMessPID(1, 3, kData, 5));
  auto c = Commands();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(1, c[0].target);
  // The packet id is put in front of the data, so 5 bytes of data give a 6-byte body.
  EXPECT_EQ((std::vector<uint8_t>{3, 0xA1, 0x83, 1, 2, 3}), c[0].data);

  g_simul = 2;
  struct Row {
    int form, target, want;
  };  // form 0: _ME (ME 1), 1: _Dual
  // In simulation mode 2 both forms turn target 1 into 128. The dual form also moves 3 to 129 and
  // 4 to 130, while the ME form leaves 3 alone. The remaining targets pass through unchanged.
  const Row rows[] = {{0, 1, 128}, {0, 2, 2}, {0, 3, 3}, {1, 1, 128}, {1, 3, 129}, {1, 4, 130}, {1, 5, 5}, {1, 6, 6}};
  for (const Row& r : rows)
    ASSERT_TRUE(r.form == 0 ? pnlMain_sendMessPID_ME(r.target, 10, kData, 5, 1)
                            : pnlMain_sendMessPID_Dual(r.target, 10, kData, 5));
  c = Commands();
  ASSERT_EQ(8u, c.size());
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(rows[i].want, c[i].target) << i;
  g_simul = 0;
  // The same dual call that gave 129 in mode 2 keeps target 3 in mode 0, so the mapping depends on
  // the mode read at the time of sending.
  ASSERT_TRUE(pnlMain_sendMessPID_Dual(3, 10, kData, 5));
  EXPECT_EQ(3, Commands()[0].target);

  // ME gate: above 5 false; protected or inhibited true without sending
  EXPECT_FALSE(pnlMain_sendMessPID_ME(1, 10, kData, 5, 6));
  g_protected_me = 4;
  // A true result does not prove that a command was queued: a protected ME is dropped silently,
  // and only a bad ME number reports failure. The empty queue at the end of this block is what
  // shows the drop.
  EXPECT_TRUE(pnlMain_sendMessPID_ME(1, 10, kData, 5, 4));
  EXPECT_EQ(1, pnlMain_sendMessPID_ME_U(1, 10, kData, 5, 4));
  EXPECT_EQ(0, pnlMain_sendMessPID_ME_U(1, 10, kData, 5, 7));
  EXPECT_TRUE(Commands().empty());

  // whole packets, lengths kept to the queue body
  ASSERT_TRUE(pnlMain_sendMess(2, kData, 5));
  // The body limit of 1,500 bytes counts the packet id. A whole packet may therefore hold 1,500
  // bytes, but with a separate id the data may hold 1,499, since 1 + 1,499 fills the body.
  std::vector<uint8_t> big(1500, 0x55);
  EXPECT_TRUE(pnlMain_sendMess(2, big.data(), 1500));
  EXPECT_FALSE(pnlMain_sendMess(2, big.data(), 1501));
  EXPECT_FALSE(pnlMain_sendMessPID(2, 3, big.data(), 1500));
  EXPECT_TRUE(pnlMain_sendMessPID(2, 3, big.data(), 1499));
  c = Commands();
  // Three sends succeeded: the 5 bytes, the 1,500 bytes, and 1,499 bytes plus their id. The
  // refused ones left nothing behind on the queue.
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(std::vector<uint8_t>(kData, kData + 5), c[0].data);
  EXPECT_EQ(1500u, c[2].data.size());
  EXPECT_TRUE(testutil::SyslogCapture::Has("pnlMain_sendMess : length=1501 Over"));

  // an urgent packet above 1,032 bytes is refused before the link
  EXPECT_EQ(0, pnlMain_sendMessPID_U(1, 10, big.data(), 1032));
  EXPECT_TRUE(testutil::SyslogCapture::Has("pnlMain_sendMessPID_U : length=1032 Over"));

  // without the queue nothing is sent
  CmdCtrl_Finalize();
  EXPECT_FALSE(pnlMain_sendMessPID(1, 3, kData, 5));
  // The queue is created again because TearDown finalizes it once more.
  CmdCtrl_Initialize();
}

TEST_F(SendTest, TheCommandLogKeepsWritesAndFoldsRepeats) {
  // Once id 10 is put in front, the fifth byte of the packet is 0x92 for the write and 0x12 for
  // the read, which differ in bit 7.
  const uint8_t write[6] = {5, 0, 0xA1, 0x92, 0x0A, 1};  // packet id 10, fifth byte with bit 7
  const uint8_t read[6] = {5, 0, 0xA1, 0x12, 0x0A, 1};
  ASSERT_TRUE(pnlMain_sendMessPID(1, 10, write, 6));
  ASSERT_TRUE(pnlMain_sendMessPID(1, 10, write, 6));
  ASSERT_TRUE(pnlMain_sendMessPID(1, 10, read, 6));
  ASSERT_TRUE(pnlMain_sendMessPID(2, 10, write, 6));
  // Four sends leave two entries: the second write to target 1 is folded into the first, the read
  // is not kept, and the same write to target 2 counts as new because its target differs.
  EXPECT_EQ(2u, PnlmainLog_Count(PNLLOG_CMD_CTRL));
  testutil::PrintCapture::buf().clear();
  PnlmainLog_Display(PNLLOG_CMD_CTRL, testutil::PrintCapture::pf);
  EXPECT_NE(std::string::npos, testutil::PrintCapture::buf().find("[ DUV      ] [ SWR1   ] 0017 |"));
  EXPECT_NE(std::string::npos, testutil::PrintCapture::buf().find("[ DUV      ] [ SWR2   ] 0017 |"));
}

// Checks the conversions between effect ids, macro effect ids and plain numbers. Besides ids 0 to
// 11 there is a group that stands for both effects of one number, where the id is 112 plus the
// number: 114 gives 2, 115 gives 3 and 117 comes from 5.
TEST(MP2Cvt, Table) {
  uint8_t id = 0, me = 0, kind = 0, sub = 0, me2 = 0, a = 0, b = 0;
  EXPECT_TRUE(MP2Cvt_EffMP2toMacEff(4, 1, &id));
  EXPECT_EQ(9, id);
  EXPECT_TRUE(MP2Cvt_EffMP2toMacEff(5, 2, &id));
  EXPECT_EQ(117, id);
  EXPECT_FALSE(MP2Cvt_EffMP2toMacEff(6, 0, &id));
  EXPECT_FALSE(MP2Cvt_EffMP2toMacEff(0, 3, &id));
  EXPECT_TRUE(MP2Cvt_MacEfftoROV3_TransEACVT(9, &me, &kind, &sub, &me2));
  EXPECT_EQ((std::vector<int>{4, 2, 1, 4}), (std::vector<int>{me, kind, sub, me2}));
  EXPECT_TRUE(MP2Cvt_MacEfftoROV3_TransEACVT(114, &me, &kind, &sub, &me2));
  EXPECT_EQ((std::vector<int>{2, 3, 0, 2}), (std::vector<int>{me, kind, sub, me2}));
  EXPECT_FALSE(MP2Cvt_MacEfftoROV3_TransEACVT(12, &me, &kind, &sub, &me2));
  // A refused conversion still writes its output, here 255, so a caller has to look at the result
  // before using the values.
  EXPECT_EQ(255, me);
  // The three tables agree with each other: an effect id modulo 6 is its plain number. Macro id 9
  // maps to effect 10, and 10 modulo 6 is 4, which is also the entry for macro id 9 in the second
  // table.
  const int std_of_eff[] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5};
  const int std_of_mac[] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 4, 5, 5};
  const int eff_of_mac[] = {0, 1, 2, 3, 6, 7, 8, 9, 4, 10, 5, 11};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(std_of_eff[i], MP2Cvt_EffMP2toStd(i));
    EXPECT_EQ(std_of_mac[i], MP2Cvt_MacEfftoStd(i));
    EXPECT_EQ(eff_of_mac[i], MP2Cvt_MacEffMP2BothtoMain(i));
    // round trip: effect id -> macro id -> effect id
    ASSERT_TRUE(MP2Cvt_EfftoMacEff(i, &id));
    EXPECT_EQ(i, MP2Cvt_MacEffMP2BothtoMain(id));
  }
  EXPECT_EQ(3, MP2Cvt_EffMP2toStd(115));
  EXPECT_EQ(3, MP2Cvt_EffMP2BothtoMain(115));
  EXPECT_EQ(7, MP2Cvt_EffMP2BothtoMain(7));
  // An id outside the table is returned unchanged instead of being reported, unlike the
  // conversions that return false.
  EXPECT_EQ(200, MP2Cvt_MacEfftoStd(200));
  EXPECT_FALSE(MP2Cvt_EfftoMacEff(12, &id));
  // Id 116 covers both effects of number 4, so it yields two macro ids: 8, which is effect 4, and
  // 9, which is effect 10. Id 118 would mean number 6, past the last one, and is refused.
  EXPECT_TRUE(MP2Cvt_EffBothtoMacEff(116, &a, &b));
  EXPECT_EQ(8, a);
  EXPECT_EQ(9, b);
  EXPECT_FALSE(MP2Cvt_EffBothtoMacEff(118, &a, &b));
}

TEST_F(SendTest, MenuMessages) {
  EXPECT_EQ(1, Pnlmain_SendMsg_KeyPage(0, 4));
  EXPECT_EQ(1, Pnlmain_SendMsg_KeyPage(5, 7));
  // ME 6 is past the last valid number, 5. It is logged and sends no message, which the count of
  // two below confirms.
  EXPECT_EQ(0, Pnlmain_SendMsg_KeyPage(6, 0));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlmain_SendMsg_KeyPage : me=6, key=0 Over"));
  ASSERT_EQ(2u, menu_msgs().size());
  EXPECT_EQ("Page#181f.0", std::string(menu_msgs()[0].begin() + 12, menu_msgs()[0].end()));
  // The length word at offset 8 counts the text alone: "Page#181f.0" has 11 characters, with no
  // terminator and without the 12-byte header.
  EXPECT_EQ(11, I32(menu_msgs()[0].data() + 8));
  EXPECT_EQ("Page#864f.0", std::string(menu_msgs()[1].begin() + 12, menu_msgs()[1].end()));

  // a general message: code and fields to the stream's byte order
  menu_msgs().clear();
  // Held low byte first, as the caller has them. In the message both words come out high byte
  // first, 80 13 and 12 34, while the 11 and the length 4 in the header stay low byte first.
  uint8_t op[4] = {0x13, 0x80, 0x34, 0x12};  // operation 0x8013, one 16-bit field
  EXPECT_EQ(1, pnlMain_send_genMsg(11, 4, op));
  ASSERT_EQ(1u, menu_msgs().size());
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 9, 0, 0, 0, 11, 0, 4, 0, 0, 0, 0x80, 0x13, 0x12, 0x34}),
            menu_msgs()[0]);
  EXPECT_EQ(0x13, op[0]);  // the caller's bytes stay
  // One byte cannot hold the 16-bit operation code, so the call fails.
  EXPECT_EQ(0, pnlMain_send_genMsg(11, 1, op));
}

TEST_F(SendTest, DmeChannelExchangeSetsThenAnswers) {
  PnlBufTb_t& tb = PnlBuf.tb;
  // The value 255 means that no channel is selected. With the buttons also set to dark and not
  // available, every lamp state checked below comes from the records sent here.
  tb.dmeChSel = 255;
  for (auto& b : tb.btn) b = {PNLBUF_TB_NOT_AVAILABLE, PNLBUF_LAMP_DARK};
  // query of the selected channel with none selected: nothing
  PnlDmeChRecord q{0, 1, 0, 0};
  EXPECT_EQ(0, pnlMain_Pnu_X_TB_recv_dmeChMsg(&q));
  EXPECT_TRUE(menu_msgs().empty());

  tb.btn[PNLBUF_TB_DME_TARGET_A] = {PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_HIGH};
  // The first field is 1 for a set and 0 for a query, the second is 0 for the assignment and 1 for
  // the selection, and two channel masks follow with bit n for channel n.
  PnlDmeChRecord assign{1, 0, 0x05, 0x08};  // channels 0, 2, 3
  EXPECT_EQ(1, pnlMain_Pnu_X_TB_recv_dmeChMsg(&assign));
  // Mask 0x0C names channels 2 and 3, but one channel can be selected, so the lowest bit wins.
  // Channel 2 then lights high, channel 3 stays low as assigned but not selected, and channel 1
  // stays dark.
  PnlDmeChRecord select{1, 1, 0x0C, 0};  // lowest: channel 2
  EXPECT_EQ(1, pnlMain_Pnu_X_TB_recv_dmeChMsg(&select));
  // One channel can be selected at a time, so the lowest bit of the mask wins. Channel 3 stays low
  // as assigned but not selected, and channel 1 stays dark.
  EXPECT_EQ(2, tb.dmeChSel);
  EXPECT_EQ(PNLBUF_LAMP_HIGH, tb.btn[PNLBUF_TB_DME_CH0 + 2].lamp);
  EXPECT_EQ(PNLBUF_LAMP_LOW, tb.btn[PNLBUF_TB_DME_CH0 + 3].lamp);
  EXPECT_EQ(PNLBUF_LAMP_DARK, tb.btn[PNLBUF_TB_DME_CH0 + 1].lamp);
  // each set is answered with the new state: assign {A 0, B 0x0D}, select {0, 4}
  ASSERT_EQ(2u, menu_msgs().size());
  auto mask = [](const std::vector<uint8_t>& m) {
    return std::vector<int>{I32(m.data() + 8), I32(m.data() + 12), MenuMsg_GetU16(m.data() + 16),
                            MenuMsg_GetU16(m.data() + 18)};
  };
  // The answer is built from the panel state and does not echo the request: masks 0x05 and 0x08
  // came in, and 0 and 0x0D go out.
  EXPECT_EQ((std::vector<int>{1, 0, 0, 0x0D}), mask(menu_msgs()[0]));
  EXPECT_EQ((std::vector<int>{1, 1, 0, 0x04}), mask(menu_msgs()[1]));
  // An unknown second field is accepted without an answer, while an unknown first field is
  // refused. The message count stays at two for both.
  PnlDmeChRecord odd{1, 5, 0, 0};
  EXPECT_EQ(1, pnlMain_Pnu_X_TB_recv_dmeChMsg(&odd));
  PnlDmeChRecord bad{2, 0, 0, 0};
  EXPECT_EQ(0, pnlMain_Pnu_X_TB_recv_dmeChMsg(&bad));
  EXPECT_EQ(2u, menu_msgs().size());
}

// ---- copy procedures ---------------------------------------------------------------------------

LG_EV_MESSAGE Ev(int press) {
  // The event is zeroed first, so the press kind is the one value set in it.
  LG_EV_MESSAGE e{};
  MenuMsg_SetI32(e.value, press);
  return e;
}

// Adds a configured panel to the send fixture, so the copy procedures can be driven by block nodes
// and their commands read with Commands().
class CopyTest : public SendTest {
 protected:
  void SetUp() override {
    SendTest::SetUp();
    Configure({});
    // Each block is mapped to itself, so a test can use the same block number for the node and for
    // what it expects back.
    for (int b = 0; b < LG_BLOCK_MAX; ++b) Lgblock_GetLgblockConvData(b)->block = uint32_t(b);
  }
  NODE_BODY* Node(int block) { return &lgBlock_getNodeList(block)[0]; }
};

// A held source stays in force, so each later push on another ME sends one copy, until the
// source's own key is released.
TEST_F(CopyTest, SnapshotCopiesRepeatUntilTheSourceIsReleased) {
  const LG_EV_MESSAGE push = Ev(LG_PRESS_PUSH), release = Ev(LG_PRESS_RELEASE), hold = Ev(LG_PRESS_HOLD);
  pnu_x_pnl_me_copy_ctl(Node(101), &hold, kPnlCopyKeySnapshot, 0);  // ME 0's vuroz ode
  EXPECT_EQ(1, pnl_copy_GetMode());
  EXPECT_EQ((std::vector<int>{101}), splits());
  pnu_x_pnl_me_copy_ctl(Node(104), &push, kPnlCopyKeySnapshot, 1);
  pnu_x_pnl_me_copy_ctl(Node(107), &push, kPnlCopyKeySnapshot, 2);
  pnu_x_pnl_me_copy_ctl(Node(104), &push, kPnlCopyKeyWipeSnapshot, 1);  // another key: nothing
  pnu_x_pnl_me_copy_ctl(Node(101), &push, kPnlCopyKeySnapshot, 0);     // self copy: nothing
  pnu_x_pnl_me_copy_ctl(Node(101), &release, kPnlCopyKeySnapshot, 0);
  EXPECT_EQ(0, pnl_copy_GetMode());
  pnu_x_pnl_me_copy_ctl(Node(110), &push, kPnlCopyKeySnapshot, 3);  // idle again: a new source only
  auto c = Commands();
  ASSERT_EQ(2u, c.size());
  // After the id comes a 16-bit length, low byte first, counting the bytes behind it, here 5. The
  // last two bytes are source and destination ME plus one, so ME 0 to ME 1 reads 1, 2.
  EXPECT_EQ((std::vector<uint8_t>{10, 5, 0, 0xA1, 0x83, 0, 1, 2}), c[0].data);
  EXPECT_EQ((std::vector<uint8_t>{10, 5, 0, 0xA1, 0x83, 0, 1, 3}), c[1].data);
  EXPECT_EQ(1, c[0].target);
  EXPECT_EQ(2, Beeps());
  // a protected ME does nothing
  pnl_copy_ResetForTest();
  // The reset drops the source left by the push on block 110. Mode 0 after the next hold therefore
  // shows that the hold was ignored.
  g_protected_me = 0;
  pnu_x_pnl_me_copy_ctl(Node(101), &hold, kPnlCopyKeySnapshot, 0);
  EXPECT_EQ(0, pnl_copy_GetMode());
}

// The DME wipe copy returns to idle after one destination, whereas the wipe snapshot keeps its
// source: ME 2 is copied to ME 4 and then to ME 5, and mode 2 remains.
TEST_F(CopyTest, DmeWipeSnapshotCopyIsDoneOnce) {
  const LG_EV_MESSAGE push = Ev(LG_PRESS_PUSH);
  pnu_x_pnl_me_copy_ctl(Node(104), &push, kPnlCopyKeyDmeWipeSnapshot, 1);
  EXPECT_EQ(3, pnl_copy_GetMode());
  pnu_x_pnl_me_copy_ctl(Node(110), &push, kPnlCopyKeyDmeWipeSnapshot, 3);
  EXPECT_EQ(0, pnl_copy_GetMode());
  pnu_x_pnl_me_copy_ctl(Node(107), &push, kPnlCopyKeyWipeSnapshot, 2);  // wipe snapshot source ME 2
  pnu_x_pnl_me_copy_ctl(Node(113), &push, kPnlCopyKeyWipeSnapshot, 4);
  pnu_x_pnl_me_copy_ctl(Node(116), &push, kPnlCopyKeyWipeSnapshot, 5);
  auto c = Commands();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ((std::vector<uint8_t>{10, 7, 0, 0xA1, 0x83, 6, 2, 26, 4, 26}), c[0].data);
  EXPECT_EQ((std::vector<uint8_t>{10, 7, 0, 0xA1, 0x83, 4, 3, 26, 5, 26}), c[1].data);
  // ME 5 is coded as 19 here, not as 6, so the plus-one rule does not hold for it.
  EXPECT_EQ((std::vector<uint8_t>{10, 7, 0, 0xA1, 0x83, 4, 3, 26, 19, 26}), c[2].data);
  EXPECT_EQ(2, pnl_copy_GetMode());
}

// The first push picks the source key and the second one, on another ME and key, sends the copy
// and ends it. While a key copy is open, an ME copy cannot start.
TEST_F(CopyTest, KeyCopyAndSubSelectionRules) {
  const LG_EV_MESSAGE push = Ev(LG_PRESS_PUSH), release = Ev(LG_PRESS_RELEASE);
  pnu_x_pnl_key_copy_ctl(Node(117), &push, 1, 2);  // keyer 1: ME 1 key 2
  EXPECT_EQ(4, pnl_copy_GetMode());
  pnu_x_pnl_me_copy_ctl(Node(104), &push, kPnlCopyKeySnapshot, 1);  // blocked by the key copy
  pnu_x_pnl_key_copy_ctl(Node(168), &push, 3, 5);                   // key fader: copy to ME 3 key 5
  EXPECT_EQ(0, pnl_copy_GetMode());
  pnu_x_pnl_key_copy_ctl(Node(118), &push, 2, 0);
  pnu_x_pnl_key_copy_ctl(Node(118), &release, 2, 1);  // another key: stays
  EXPECT_EQ(4, pnl_copy_GetMode());
  pnu_x_pnl_key_copy_ctl(Node(118), &release, 2, 0);
  EXPECT_EQ(0, pnl_copy_GetMode());
  auto c = Commands();
  ASSERT_EQ(1u, c.size());
  // Keys are coded as 18 plus the key number and MEs as the number plus one: ME 1 key 2 gives 2,
  // 20 and ME 3 key 5 gives 4, 23.
  EXPECT_EQ((std::vector<uint8_t>{10, 7, 0, 0xA1, 0x83, 2, 2, 20, 4, 23}), c[0].data);

  pnl_copy_sub_send(2, 1, 3, 1, 3);  // the same ME and key
  pnl_copy_sub_send(3, 1, 1, 2, 0);  // wipe copies need key 0
  // An unknown copy kind, 9, and a key number out of range, 8, are dropped as well.
  pnl_copy_sub_send(9, 1, 0, 2, 0);
  pnl_copy_sub_send(2, 1, 8, 2, 0);
  EXPECT_TRUE(Commands().empty());
}

// A modify clear needs one ME and one key held together on the same key control block, in either
// order of keys and MEs.
TEST_F(CopyTest, ModifyClearAndDefaultMe) {
  const LG_EV_MESSAGE hold = Ev(LG_PRESS_HOLD), release = Ev(LG_PRESS_RELEASE);
  PNU_X_pnl_Modify_Clear_ctl(Node(118), &hold, 18);  // key 2
  // The selection is stored as key plus one, so that 0 can mean none: 18 is key 2 and is stored as
  // 3.
  EXPECT_EQ(3, pnl_copy_GetModifySelection(1));
  PNU_X_pnl_Modify_Clear_ctl(Node(118), &hold, 16);  // two keys: nothing
  PNU_X_pnl_Modify_Clear_ctl(Node(118), &hold, 3);   // ME 3
  // ME 3 completes the pair with key 2, which the second key had not replaced. The command goes
  // out as 4, 20 and the selection is used up.
  EXPECT_EQ(0, pnl_copy_GetModifySelection(1));
  PNU_X_pnl_Modify_Clear_ctl(Node(119), &hold, 5);
  PNU_X_pnl_Modify_Clear_ctl(Node(119), &release, 5);
  EXPECT_EQ(0, pnl_copy_GetModifySelection(2));
  PNU_X_pnl_Modify_Clear_ctl(Node(119), &hold, 1);
  PNU_X_pnl_Modify_Clear_ctl(Node(119), &hold, 10);  // out of the ranges: cleared
  EXPECT_EQ(0, pnl_copy_GetModifySelection(2));
  PNU_X_pnl_Modify_Clear_ctl(Node(101), &hold, 1);  // not a key control block
  EXPECT_EQ(0, pnl_copy_GetModifySelection(0));

  const uint8_t flags[6] = {1, 0, 1, 0, 0, 1}, none[6] = {};
  pnl_default_me_send(flags);
  pnl_default_me_send(none);
  auto c = Commands();
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ((std::vector<uint8_t>{10, 5, 0, 0xA1, 0x84, 3, 4, 20}), c[0].data);
  // Three flags are set and three bits arrive, one in 0x40 and two in 0xA0. The list without flags
  // sends nothing, which is why there are two commands in all.
  EXPECT_EQ((std::vector<uint8_t>{10, 11, 0, 0xA1, 0x84, 0x20, 0, 0, 0, 0, 0, 0, 0x40, 0xA0}), c[1].data);
  EXPECT_EQ(1, Beeps());  // the modify clear only
}

}  // namespace
}  // namespace pnl_test
