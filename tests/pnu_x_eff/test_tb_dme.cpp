// The trackball's DME mode keys on the module's real tree: channel
// selection and its menu masks, the setup's channel inhibits, LOCAL and
// GLOBAL, SOURCE and TARGET, and the CLEAR WORK and CENTER commands to
// the DME hosts.
#include <gtest/gtest.h>

#include "dev_fixture.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnu_x_eff/tb_control.h"
#include "pnu_x_eff/tb_mode.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_send.h"

namespace {
// Calls the trackball's DME handlers directly with hand-built events and checks the lamps,
// selection state and packets that result. The fixture loads the default node tree, initialises
// the panel buffers and swaps the dual-send and page-switch hooks for recorders that append to
// g_dual and g_pages. A test calls a handler with Root(), Ev() and Key(), then reads PnlBuf_Tb(),
// PnlBuf_Dev() or the recorded packets. Those buffers are shared state, so handler calls within
// one test build on each other and their order matters.
constexpr int kPushKind = 0, kReleaseKind = 1, kHoldKind = 2, kDoubleKind = 3;
constexpr size_t kDmeInhibit = 22620;  // engineering setup: channel inhibits, 1 byte each

// One packet as handed to sendDual. The bytes are copied out of the sender's buffer, so they can
// still be compared after the call has returned.
struct Dual {
  int host;
  Bytes bytes;
};
std::vector<Dual> g_dual;
std::vector<std::string> g_pages;

class TbDmeFixture : public DevFixture {
 protected:
  void SetUp() override {
    DevFixture::SetUp();
    PnlBufTb_ResetForTest();
    // The tree is set before lgBlock_init and the panel buffers are filled after it. The ASSERT
    // ends SetUp if the tree is refused.
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTbBlock, NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12));
    lgBlock_init();
    devAct_PNU_X_TB_PnlBufInit();
    g_dual.clear();
    g_pages.clear();
    XptSendFns& s = Xpt_Send();
    s.sendDual = [](int host, int pid, const uint8_t* d, int n) {
      // A wrong packet id fails the test, but the packet is still recorded, so the later count and
      // byte checks remain meaningful.
      EXPECT_EQ(8, pid);
      g_dual.push_back({host, Bytes(d, d + n)});
      return true;
    };
    s.pageSw = [](const char* text) {
      g_pages.push_back(text);
      return 1;
    };
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    // Tests set these inhibit bytes themselves and this SetUp does not clear them, so all eight
    // are put back to 0 here.
    for (int ch = 0; ch < 8; ++ch) Eng()[kDmeInhibit + ch] = 0;
    PnlBufTb_ResetForTest();
    DevFixture::TearDown();
  }
  NODE_BODY* Root() { return lgBlock_getNodeList(kTbBlock); }
  // Fills the one member e_ and returns its address, so a second call overwrites the first event.
  // The press kind travels as a 32-bit integer at the front of value.
  LG_EV_MESSAGE* Ev(int kind) {
    e_ = LG_EV_MESSAGE{};
    e_.block = kTbBlock;
    e_.type = 5;
    int32_t v = kind;
    memcpy(e_.value, &v, sizeof v);
    return &e_;
  }
  LgEvConvKey_t* Key(int code) {
    k_ = LgEvConvKey_t{0, uint16_t(code), 0};
    return &k_;
  }
  void Channel(int code, int kind) { devAct_Pnu_X_Tb_DME_Key_Sel(Root(), Ev(kind), Key(code)); }
  // Lamp of channel 0..7: 'G' green, 'A' amber, '.' dark.
  static std::string Channels() {
    std::string s;
    for (int ch = 0; ch < 8; ++ch) {
      // Only the colour is looked at, not the level; a colour that is neither green nor amber
      // shows as '.'.
      const int c = PnlBuf_Dev().dmeRegionCol[ch];
      s += c == kTbColGreen ? 'G' : c == kTbColAmber ? 'A' : '.';
    }
    return s;
  }
  // Returns the GLOBAL mask first and the LOCAL mask second, with bit n standing for channel n +
  // 1. Kind 0 asks for the whole selection, kind 1 for the reference alone.
  static std::pair<int, int> Masks(int kind) {
    uint16_t g, l;
    TbDme_ChMasks(kind, &g, &l);
    return {g, l};
  }
  static void Lamp(int32_t& level, int32_t& colour, TbLampState s) { TbLamp_Set(level, colour, s); }
  // Sets a channel's lamp without a key press. Only the level and colour are handed over, so a
  // test that depends on the reference has to set dme_ref to match.
  static void ChannelLamp(int ch, TbLampState s) { TbLamp_Set(PnlBuf_Dev().dmeRegion[ch], PnlBuf_Dev().dmeRegionCol[ch], s); }
  LG_EV_MESSAGE e_{};
  LgEvConvKey_t k_{};
};

TEST_F(TbDmeFixture, ALonePushMakesTheReferenceAHeldKeyAddsChannels) {
  Channel(TB_KEY_CH1 + 2, kPushKind);  // channel 3
  EXPECT_EQ("..G.....", Channels());
  // dme_ref counts from 0, so channel 3 is stored as 2.
  EXPECT_EQ(2, PnlBuf_Tb().dme_ref);
  Channel(TB_KEY_CH5, kPushKind);  // channel 5 while 3 is held
  EXPECT_EQ("..G.A...", Channels());
  EXPECT_EQ(2, PnlBuf_Tb().dme_ref);
  EXPECT_EQ(std::make_pair(0, 0x04), Masks(1));
  // Channel 3 is bit 2 (0x04) and channel 5 is bit 4 (0x10), together 0x14.
  EXPECT_EQ(std::make_pair(0, 0x14), Masks(0));
  // GLOBAL lit as well: the selection goes to both sides, the reference to LOCAL.
  Lamp(PnlBuf_Tb().glb, PnlBuf_Tb().glbCol, TB_LAMP_AMBER);
  EXPECT_EQ(std::make_pair(0x14, 0x14), Masks(0));
  EXPECT_EQ(std::make_pair(0, 0x04), Masks(1));
  // Released, then channel 6 alone: the only lit channel.
  Channel(TB_KEY_CH1 + 2, kReleaseKind);
  Channel(TB_KEY_CH5, kReleaseKind);
  Channel(TB_KEY_CH5 + 1, kPushKind);
  EXPECT_EQ(".....G..", Channels());
  // Bit 5 belongs to the key just pushed and is masked out. The check proves that the releases
  // cleared the other held bits and leaves bit 5 itself open.
  EXPECT_EQ(0u, PnlBuf_Tb().dme_sel_status & ~(uint64_t(1) << 5));
  EXPECT_EQ(TB_MODE_DME, PnlBuf_Tb().select_mode);
}

TEST_F(TbDmeFixture, JoystickPageInhibitsAndDoubleClick) {
  PnlBuf_Tb().Js_ShiftSw = 1;
  Channel(TB_KEY_CH1, kPushKind);
  EXPECT_EQ("....G...", Channels()) << "code 7 addresses channel 5 on the second page";
  // Released while the second page is still on, so that press and release address the same
  // channel, 5. The zero held status checked below depends on it.
  Channel(TB_KEY_CH1, kReleaseKind);
  PnlBuf_Tb().Js_ShiftSw = 0;
  Eng()[kDmeInhibit + 1] = 1;
  Channel(TB_KEY_CH1 + 1, kPushKind);
  EXPECT_EQ("....G...", Channels()) << "an inhibited channel does nothing";
  EXPECT_EQ(0u, PnlBuf_Tb().dme_sel_status);
  Channel(TB_KEY_CH1, kDoubleKind);
  // The list holds exactly one entry, so the single pushes before the double click asked for no
  // page.
  EXPECT_EQ((std::vector<std::string>{"TopMenu#DME"}), g_pages);
  Channel(TB_KEY_MENU, kPushKind);  // not a channel key
  EXPECT_EQ("....G...", Channels());
}

TEST_F(TbDmeFixture, AnInhibitedReferenceHandsOverToTheFirstLitChannel) {
  // Start-up leaves a channel lit, so all eight are darkened before the wanted pattern is laid
  // down.
  for (int ch = 0; ch < 8; ++ch) ChannelLamp(ch, TB_LAMP_DARK);
  ChannelLamp(2, TB_LAMP_GREEN);
  ChannelLamp(4, TB_LAMP_AMBER);
  ChannelLamp(6, TB_LAMP_AMBER);
  PnlBuf_Tb().dme_ref = 2;
  Eng()[kDmeInhibit + 2] = 1;
  Eng()[kDmeInhibit + 6] = 1;
  // Channels 3 and 7 are inhibited and go dark. Channel 5 is the only lit one left, so it turns
  // from amber to green and dme_ref becomes 4.
  devAct_Pnu_X_TB_DMEInfoReAssign();
  EXPECT_EQ("....G...", Channels());
  EXPECT_EQ(4, PnlBuf_Tb().dme_ref);
  Eng()[kDmeInhibit + 4] = 1;
  devAct_Pnu_X_TB_DMEInfoReAssign();
  EXPECT_EQ("........", Channels());
  // With no lit channel left to take over, 255 marks that there is no reference, and the reference
  // masks are empty.
  EXPECT_EQ(255, PnlBuf_Tb().dme_ref);
  EXPECT_EQ(std::make_pair(0, 0), Masks(1));
}

TEST_F(TbDmeFixture, LocalPressedWhileGlobalIsHeldLightsBoth) {
  PnlBufTb& t = PnlBuf_Tb();
  devAct_Pnu_X_Tb_DME_LOCAL_GLB(Root(), Ev(kPushKind), Key(TB_KEY_GLOBAL));
  EXPECT_EQ(kTbColGreen, t.glbCol);
  EXPECT_FALSE(TbLamp_IsLit(t.localCol));
  // GLOBAL is still held, so LOCAL joins it in amber and GLOBAL stays green. A push with nothing
  // held would replace the other, as the GLOBAL push above did.
  devAct_Pnu_X_Tb_DME_LOCAL_GLB(Root(), Ev(kPushKind), Key(TB_KEY_LOCAL));
  EXPECT_EQ(kTbColAmber, t.localCol);
  EXPECT_EQ(kTbColGreen, t.glbCol);
  devAct_Pnu_X_Tb_DME_LOCAL_GLB(Root(), Ev(kReleaseKind), Key(TB_KEY_GLOBAL));
  devAct_Pnu_X_Tb_DME_LOCAL_GLB(Root(), Ev(kReleaseKind), Key(TB_KEY_LOCAL));
  EXPECT_EQ(0u, t.local_glb_sel_status);
  // With ASP chosen either key makes LOCAL green and GLOBAL dark, held bits untouched.
  t.select_id = TB_ID_SRC_ASP;
  devAct_Pnu_X_Tb_DME_LOCAL_GLB(Root(), Ev(kPushKind), Key(TB_KEY_GLOBAL));
  EXPECT_EQ(kTbColGreen, t.localCol);
  EXPECT_FALSE(TbLamp_IsLit(t.glbCol));
  EXPECT_EQ(0u, t.local_glb_sel_status);
}

TEST_F(TbDmeFixture, SourceAndTargetFollowTheTable) {
  // One key press: the group before it, the key (SOURCE or TARGET), whether GLOBAL is lit, and the
  // group expected after it. link_off expects a recorded call, and changed expects the pressed
  // key's lamp to turn amber.
  struct Case {
    int from;
    bool source, global;
    int to;
    bool link_off, changed;
  };
  // Most groups move to their counterpart on the other side, but some pairs differ: SPIN goes to
  // target ROT, and target PERS goes to source ASP unless GLOBAL is lit. A group with no
  // counterpart for the key ends at OFF.
  const Case cases[] = {
      {TB_ID_OFF, true, false, TB_ID_OFF, true, true},
      {TB_ID_SRC_AXIS_LOC, false, false, TB_ID_SRC_AXIS_LOC, false, false},
      {TB_ID_TGT_SIZE, true, false, TB_ID_SRC_SIZE, false, true},
      {TB_ID_SRC_LOC, false, false, TB_ID_TGT_LOC, false, true},
      {TB_ID_SRC_SPIN, false, false, TB_ID_TGT_ROT, false, true},
      {TB_ID_TGT_PERS, true, false, TB_ID_SRC_ASP, false, true},
      {TB_ID_TGT_PERS, true, true, TB_ID_TGT_PERS, false, false},
      {TB_ID_SRC_ASP, false, false, TB_ID_TGT_PERS, true, true},
      {TB_ID_ROT_XY, true, false, TB_ID_OFF, true, true},
      {TB_ID_TGT_AXIS_LOC, true, false, TB_ID_SRC_AXIS_LOC, false, true},
      {TB_ID_TGT_AXIS_LOC, false, false, TB_ID_OFF, true, true},
  };
  // Each row sets its own group and lamps and empties the call log, so no row depends on the
  // result of the one before.
  for (const Case& c : cases) {
    PnlBufTb& t = PnlBuf_Tb();
    t.select_id = uint8_t(c.from);
    Lamp(t.glb, t.glbCol, c.global ? TB_LAMP_GREEN : TB_LAMP_DARK);
    Lamp(t.src, t.srcCol, TB_LAMP_DARK);
    Lamp(t.trgt, t.trgtCol, TB_LAMP_DARK);
    g_calls.clear();
    devAct_Pnu_X_Tb_DME_SRC_TRGT(Root(), Key(c.source ? TB_KEY_SOURCE : TB_KEY_TARGET));
    const std::string name = std::to_string(c.from) + (c.source ? " SOURCE" : " TARGET");
    EXPECT_EQ(c.to, t.select_id) << name;
    EXPECT_EQ(c.link_off, !g_calls.empty()) << name;
    EXPECT_EQ(c.changed && c.source, t.srcCol == kTbColAmber) << name;
    EXPECT_EQ(c.changed && !c.source, t.trgtCol == kTbColAmber) << name;
  }
}

TEST_F(TbDmeFixture, ClearWorkGoesToEachHostWithItsMapThenTheReads) {
  for (int ch = 0; ch < 8; ++ch) ChannelLamp(ch, TB_LAMP_DARK);
  ChannelLamp(0, TB_LAMP_GREEN);
  ChannelLamp(5, TB_LAMP_AMBER);
  devAct_Pnu_X_Tb_DME_CLR_WORK(Ev(kPushKind), 0);
  // Two hosts with 36 packets each: one clear followed by 35 reads, so host 4 begins at index 36.
  ASSERT_EQ(72u, g_dual.size());
  EXPECT_EQ(3, g_dual[0].host);
  EXPECT_EQ((Bytes{8, 0x01, 240, 0, 0, 8, 0, 0, 0}), g_dual[0].bytes);
  EXPECT_EQ((Bytes{4, 0x01, 64, 0, 0x10}), g_dual[1].bytes);
  EXPECT_EQ((Bytes{4, 0x01, 64, 0, 0xC4}), g_dual[35].bytes);
  EXPECT_EQ(4, g_dual[36].host);
  // Channel 6 is the second channel of host 4, hence map 0x02. The leading 8 is the number of
  // bytes that follow it.
  EXPECT_EQ((Bytes{8, 0x02, 240, 0, 0, 8, 0, 0, 0}), g_dual[36].bytes);
  struct Case {
    int kind, shift;
    size_t packets;
    uint8_t value;
  };
  // The first call above, a plain push, carried 8, 0, 0, 0. A push with shift or a double click
  // without it sends 0xFF four times; a double click with shift, a release and a hold send
  // nothing.
  for (const Case& c : {Case{kPushKind, 1, 72, 0xFF}, Case{kDoubleKind, 0, 72, 0xFF}, Case{kDoubleKind, 1, 0, 0},
                        Case{kReleaseKind, 0, 0, 0}, Case{kHoldKind, 0, 0, 0}}) {
    g_dual.clear();
    devAct_Pnu_X_Tb_DME_CLR_WORK(Ev(c.kind), c.shift);
    ASSERT_EQ(c.packets, g_dual.size()) << c.kind << " shift " << c.shift;
    if (c.packets) {
      EXPECT_EQ((Bytes{8, 0x01, 240, 0, 0, c.value, c.value, c.value, c.value}), g_dual[0].bytes);
    }
  }
}

TEST_F(TbDmeFixture, CenterCentresTheLitAxesOrAllThree) {
  PnlBufTb& t = PnlBuf_Tb();
  t.select_id = TB_ID_SRC_ASP;  // channel 1 the reference, LOCAL: host 3 map 0x01 only
  devAct_Pnu_X_Tb_DME_CTR(Ev(kPushKind), 0);
  // No axis is lit, so X, Y and Z are all centred, each with a command and a read: 3 x 2 = 6
  // packets. The axis sits in the high half of the address byte: 0x00, 0x10, 0x20.
  ASSERT_EQ(6u, g_dual.size());
  EXPECT_EQ((Bytes{5, 1, 194, 12, 0x00, 1}), g_dual[0].bytes);
  EXPECT_EQ((Bytes{4, 1, 64, 12, 0x00}), g_dual[1].bytes);
  EXPECT_EQ((Bytes{5, 1, 194, 12, 0x10, 1}), g_dual[2].bytes);
  EXPECT_EQ((Bytes{5, 1, 194, 8, 0x20, 1}), g_dual[4].bytes) << "ASP centres Z with the SKEW group";
  EXPECT_EQ((Bytes{4, 1, 64, 8, 0x20}), g_dual[5].bytes);
  g_dual.clear();
  Lamp(t.xyz[1], t.xyzCol[1], TB_LAMP_AMBER);
  devAct_Pnu_X_Tb_DME_CTR(Ev(kDoubleKind), 0);
  ASSERT_EQ(2u, g_dual.size());
  // Only Y is lit, so one pair goes out. The last byte is 0 for a double click, where a push sends
  // 1.
  EXPECT_EQ((Bytes{5, 1, 194, 12, 0x10, 0}), g_dual[0].bytes);
  g_dual.clear();
  t.select_id = TB_ID_OFF;
  devAct_Pnu_X_Tb_DME_CTR(Ev(kPushKind), 0);
  EXPECT_TRUE(g_dual.empty());
}

TEST_F(TbDmeFixture, AxisKeysKeepAtMostOneGreenAxis) {
  PnlBufTb& t = PnlBuf_Tb();
  auto axes = [&] {
    std::string s;
    for (int a = 0; a < 3; ++a) s += t.xyzCol[a] == kTbColGreen ? 'G' : t.xyzCol[a] == kTbColAmber ? 'A' : '.';
    return s;
  };
  devAct_Pnu_X_Tb_DME_XYZ(Ev(kPushKind), Key(TB_KEY_X));
  EXPECT_EQ("G..", axes());
  devAct_Pnu_X_Tb_DME_XYZ(Ev(kPushKind), Key(TB_KEY_Z));
  EXPECT_EQ("A.G", axes());
  // Pushing the green axis again turns it dark, and X is not promoted from amber, so there may be
  // no green axis at all.
  devAct_Pnu_X_Tb_DME_XYZ(Ev(kPushKind), Key(TB_KEY_Z));
  EXPECT_EQ("A..", axes());
  t.select_id = TB_ID_TGT_AXIS_LOC;
  devAct_Pnu_X_Tb_DME_XYZ(Ev(kPushKind), Key(TB_KEY_Y));
  EXPECT_EQ("A..", axes());
  t.select_id = TB_ID_SRC_SIZE;
  t.dme_ref = 255;  // no reference channel
  devAct_Pnu_X_Tb_DME_XYZ(Ev(kPushKind), Key(TB_KEY_Y));
  EXPECT_EQ("A..", axes());
}

TEST_F(TbDmeFixture, ShiftAspectAndRotationChooseTheGroupAndTheShiftNode) {
  PnlBufTb& t = PnlBuf_Tb();  // SOURCE amber after start-up
  // Runs the node control pass before the query, so the answer reflects the selection the handler
  // has just asked for.
  auto selected = [&](const char* path) {
    node_controlPassAll();
    return node_querrySelectByAbsPath(lgBlock_getNodeStatus(kTbBlock), kTbBlock, path) == 1;
  };
  devAct_Pnu_X_Tb_DME(Root(), Ev(kPushKind));
  devAct_Pnu_X_Tb_DME_SHIFT_ON(Root(), Ev(kPushKind));
  EXPECT_TRUE(selected("@PNU_X_TB@DME@SHIFT_ON"));
  // The last argument is the shift state: with 1, ASPECT chooses SKEW and ROTATION chooses SPIN.
  devAct_Pnu_X_Tb_DME_ASP(Root(), Ev(kPushKind), 1);
  EXPECT_EQ(TB_ID_SRC_SKEW, t.select_id);
  devAct_Pnu_X_Tb_DME_ROT(Root(), Ev(kHoldKind), 1);
  EXPECT_EQ(TB_ID_SRC_SPIN, t.select_id);
  devAct_Pnu_X_Tb_DME_SHIFT_OFF(Root(), Ev(kReleaseKind));
  EXPECT_TRUE(selected("@PNU_X_TB@DME@SHIFT_OFF"));
  devAct_Pnu_X_Tb_DME_DELE(Root(), Ev(kPushKind), Key(TB_KEY_LOCATION));
  EXPECT_EQ(TB_ID_SRC_LOC, t.select_id);
  // GLOBAL lit: ASPECT on the source side changes nothing.
  Lamp(t.glb, t.glbCol, TB_LAMP_GREEN);
  devAct_Pnu_X_Tb_DME_ASP(Root(), Ev(kPushKind), 0);
  EXPECT_EQ(TB_ID_SRC_LOC, t.select_id);
}
}  // namespace

namespace {
// The menu sets the channels through the panel's DME channel exchange:
// kind 0 lights exactly its channels, kind 1 makes its channel the
// reference; the trackball's own masks answer the menu's query.
TEST_F(TbDmeFixture, TheMenusChannelSettingsMoveTheSameLamps) {
  devAct_Pnu_X_TB_SetDmeCh(0, 0, 0x05);  // channels 1 and 3
  EXPECT_EQ("G.A.....", Channels());
  // Kind 1 only moves the green lamp: channel 1, the former reference, stays selected in amber.
  devAct_Pnu_X_TB_SetDmeCh(1, 0, 0x04);  // channel 3 the reference
  EXPECT_EQ("A.G.....", Channels());
  EXPECT_EQ(2, PnlBuf_Tb().dme_ref);
  EXPECT_EQ(std::make_pair(0, 0x05), Masks(0));
  EXPECT_EQ(std::make_pair(0, 0x04), Masks(1));
  // The reference left out of a selection hands over; an inhibited channel stays dark.
  Eng()[kDmeInhibit + 7] = 1;
  // 0x82 asks for channels 2 and 8. Channel 8 is inhibited and the old reference, channel 3, is
  // not in the mask, so channel 2 becomes the reference.
  devAct_Pnu_X_TB_SetDmeCh(0, 0, 0x82);
  EXPECT_EQ(".G......", Channels());
  EXPECT_EQ(1, PnlBuf_Tb().dme_ref);
}
}  // namespace
