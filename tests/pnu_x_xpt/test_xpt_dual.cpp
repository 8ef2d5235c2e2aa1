// Dual bus, second program, dual ME, utility mode and DME image buttons:
// the dual-ME shift line, MAIN and SUB, the key rows as second A and B
// rows, utility mode kinds and a utility row's bus, and the image-button
// packet.
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_install.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "setup/setup_links.h"
#include "setup/setup_me.h"
#include "xpt_rowmode_fixture.h"

namespace {

using xpt_test::Bytes;
std::vector<Bytes>& packets() { return xpt_test::Packets(); }
std::vector<std::string>& levers() {
  static std::vector<std::string> v;
  return v;
}

constexpr int kMe = 2, kBlock = 105, kTable = 1, kN = 24;
constexpr int kPush = LG_PRESS_PUSH, kRelease = LG_PRESS_RELEASE;

class XptDualTest : public XptRowModeFixture {
 protected:
  void SetUp() override {
    XptRowModeFixture::SetUp();
    levers().clear();
    SetupLinks_Get().pnlMain_sendMess_KF_FaderLever = [](int id, int fader, int on) {
      levers().push_back(std::to_string(id) + "/" + std::to_string(fader) + "/" + std::to_string(on));
    };
    memset(LgBlock_LineState().dualMeShiftFlag, 0, sizeof LgBlock_LineState().dualMeShiftFlag);
    Line(0);
    Row(2, kTable, 1, kMe, kN);
    Row(120, kTable, 1, kMe + 6, kN);
    for (int x = 0; x < 300; ++x) Assign(kTable, x, 100 + x);
    GinitSts_DualBusAssign_ModeSet(InitStatus_Global(), kMe, 0);
  }
  void TearDown() override {
    SetupLinks_Get().pnlMain_sendMess_KF_FaderLever = nullptr;
    SetupLinks_Get().xptTally_getPgmOutMode = nullptr;
    XptRowModeFixture::TearDown();
  }
  void Line(int m) { XptRowModeFixture::Line(kBlock, kMe, m, 0); }
  static LG_EV_MESSAGE Ev(int row_hi, int button, int kind) {
    return xpt_test::RowEvent(kBlock, row_hi, button, kind);
  }
  void Press(int row, int button, int kind) {
    LG_EV_MESSAGE e = Ev(row, button, kind);
    devAct_pnu_x_me_xpt_bus_common(row, nullptr, &e);
  }
  void Pad(void (*f)(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int), int b, int kind) {
    LG_EV_MESSAGE e = Ev(0x10, b, kind);
    f(nullptr, &e, InitStatus_GetXpt2(kMe, "test"), b, 0, kMe);
  }
  // An ME crosspoint command of bus `bus` and pair `pair`.
  static Bytes X(int bus, int pair, int flag = 0) {
    return {1, 10, 7, 0, kMe, 0x80, 0, 1, uint8_t(bus), uint8_t((pair * 4 + flag) & 0xFF), uint8_t(pair / 64)};
  }
};

TEST_F(XptDualTest, DualMeShiftLine) {
  struct Case {
    int flag, swap, want;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {0, 1, 0}, {1, 1, 1}, {2, 1, 0}};
  for (const Case& c : cases) {
    LgBlock_LineState().dualMeShiftFlag[3] = uint8_t(c.flag);
    Eng()[16863] = uint8_t(c.swap);
    EXPECT_EQ(c.want, DualMeAssignMeCheckLine(3)) << "flag " << c.flag << " swap " << c.swap;
  }
}

TEST_F(XptDualTest, DualBusKeyRowsSelectShiftedOnAAndB) {
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[21] = 0;  // key 1 fill: bus 7
  Press(0, 3, kPush);
  Press(0, 3, kRelease);
  EXPECT_EQ((std::vector<Bytes>{X(7, 103)}), packets());

  packets().clear();
  Pad(devAct_Xpt_FlxPad_Me_Dual_BKGD_Bus, 4, kPush);
  ASSERT_EQ(1, IsDualBus(kBlock));
  Press(0, 3, kPush);
  Press(0, 3, kRelease);
  Press(1, 3, kPush);
  Press(1, 3, kRelease);
  Press(2, 3, kPush);
  // The key rows take A and B shifted (button + N); the A row as usual.
  const std::vector<Bytes> want = {X(0, 103 + kN), X(1, 103 + kN), X(0, 103)};
  std::vector<Bytes> xpts;
  for (const Bytes& p : packets())
    if (p[1] == 10 && p.size() == 11) xpts.push_back(p);
  EXPECT_EQ(want, xpts);

  // A protected key-1 row stays quiet; the toggle turns dual bus off.
  packets().clear();
  pad->b[15] = 1;
  Press(0, 4, kPush);
  EXPECT_TRUE(packets().empty());
  Pad(devAct_Xpt_FlxPad_Me_Dual_BKGD_Bus, 4, kPush);
  EXPECT_EQ(0, IsDualBus(kBlock));
  // A dual-ME line never runs dual bus.
  Pad(devAct_Xpt_FlxPad_Me_Dual_BKGD_Bus, 4, kPush);
  LgBlockConvDataTbl[kBlock].dualMe = 1;
  EXPECT_EQ(0, IsDualBusEnable(kBlock));
}

TEST_F(XptDualTest, MainAndSubKeysDelegateTheLine) {
  LgBlock_Neighbours().prg2modeCheck = [](int) { return 1; };
  SetupLinks_Get().xptTally_getPgmOutMode = [](int) { return 4; };
  pnlStup_SetMeAssignMainSub(0, 2);
  Line(2);
  Pad(devAct_Xpt_FlxPad_Me_Main, 5, kPush);
  EXPECT_EQ(0, MP2MainSubAssignGetdata(kMe));
  Pad(devAct_Xpt_FlxPad_Me_Sub, 6, kPush);
  EXPECT_EQ(2, MP2MainSubAssignGetdata(kMe));
  Pad(devAct_Xpt_FlxPad_Me_Main, 5, kRelease);
  EXPECT_EQ(2, MP2MainSubAssignGetdata(kMe));
  EXPECT_EQ(2, MP2MainSubHeldGet(kMe));
  Pad(devAct_Xpt_FlxPad_Me_Sub, 6, kRelease);
  Pad(devAct_Xpt_FlxPad_Me_Sub, 6, kPush);
  EXPECT_EQ(1, MP2MainSubAssignGetdata(kMe));
  EXPECT_EQ((std::vector<std::string>{"2/2/0", "114/2/0", "8/2/0"}), levers());

  // A line with a fixed main/sub assignment forgets the held keys.
  Pad(devAct_Xpt_FlxPad_Me_Sub, 6, kRelease);
  pnlStup_SetMeAssignMainSub(0, 0);
  Pad(devAct_Xpt_FlxPad_Me_Main, 5, kPush);
  EXPECT_EQ(0, MP2MainSubHeldGet(kMe));
  // Without the second program the keys do nothing.
  LgBlock_Neighbours().prg2modeCheck = nullptr;
  const size_t sent = levers().size();
  Pad(devAct_Xpt_FlxPad_Me_Sub, 6, kPush);
  EXPECT_EQ(sent, levers().size());
  EXPECT_EQ(0, MP2MainSubHeldGet(kMe));
  EXPECT_EQ(0, MP2MainSubAssignGetdata(kMe));
}

// The lever that takes over a ME's delegation keeps the other lever's
// direction and transition progress state (byte 6 of each 7-byte half of
// the ME's transition main/sub setting, 95) while the directions differ.
TEST_F(XptDualTest, TakingOverTheLeverKeepsDirectionAndTransitionState) {
  LgBlock_Neighbours().prg2modeCheck = [](int) { return 1; };
  uint8_t* const state_main = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes * kMe + 36064 + 6;
  uint8_t* const state_sub = state_main + 7;
  struct Case {
    const char* what;
    int from, to, dir_main, dir_sub;
    int want_dir_main, want_dir_sub, want_main, want_sub;  // states start main 2, sub 1
  };
  const Case cases[] = {
      {"main to sub, directions differ", 0, 1, 1, 0, 1, 1, 2, 2},
      {"both to sub, directions differ", 2, 1, 0, 1, 0, 0, 2, 2},
      {"main to sub, directions agree", 0, 1, 1, 1, 1, 1, 2, 1},
      {"sub to main, directions differ", 1, 0, 0, 1, 1, 1, 1, 1},
      {"sub to both, directions differ", 1, 2, 1, 0, 0, 0, 1, 1},
      {"sub to main, directions agree", 1, 0, 0, 0, 0, 0, 2, 1},
      {"main to both, directions differ", 0, 2, 1, 0, 1, 0, 2, 1},
      {"sub to sub, directions differ", 1, 1, 1, 0, 1, 0, 2, 1},
  };
  const int ids[3] = {kMe, kMe + 6, kMe + 112};
  for (const Case& c : cases) {
    PnlmainV_SetTr_DirectionPl(kMe, 0);
    PnlmainV_SetTr_DirectionPl(kMe + 6, 0);
    MP2MainSubAssignPutdata(c.from, ids[c.from], kMe);
    ASSERT_EQ(c.from, MP2MainSubAssignGetdata(kMe)) << c.what;
    PnlmainV_SetTr_DirectionPl(kMe, c.dir_main);
    PnlmainV_SetTr_DirectionPl(kMe + 6, c.dir_sub);
    *state_main = 2;
    *state_sub = 1;
    MP2MainSubAssignPutdata(c.to, ids[c.to], kMe);
    EXPECT_EQ(c.to, MP2MainSubAssignGetdata(kMe)) << c.what;
    EXPECT_EQ(c.want_dir_main, PnlmainV_GetTr_DirectionPl(kMe)) << c.what;
    EXPECT_EQ(c.want_dir_sub, PnlmainV_GetTr_DirectionPl(kMe + 6)) << c.what;
    EXPECT_EQ(c.want_main, *state_main) << c.what;
    EXPECT_EQ(c.want_sub, *state_sub) << c.what;
  }
  // Another ME's transition state stays as it was.
  EXPECT_EQ(0, ZvkXBuf_TallyUnit(1)[kZvkXMeBase + kZvkXMeBytes * (kMe + 1) + 36064 + 13]);
  PnlmainV_SetTr_DirectionPl(kMe, 0);
  PnlmainV_SetTr_DirectionPl(kMe + 6, 0);
  MP2MainSubAssignPutdata(0, kMe, kMe);
}

TEST_F(XptDualTest, DualMeStatusOfTheFirstTwoLines) {
  SetupLinks_Get().xptTally_getPgmOutMode = [](int) { return 4; };
  struct Case {
    const char* what;
    int line_a, line_b, main_sub_a, main_sub_b, want;
  };
  const Case cases[] = {
      {"two lines, both main", 0, 3, 0, 0, 1},
      {"main and second program", 0, 3, 0, 1, 0},
      {"one line only", 0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (int line = 0; line < 16; ++line) Eng()[9797 + line] = 255;
    Eng()[9797 + 1] = 129;  // an AUX line
    for (int line : {c.line_a, c.line_b})
      if (line >= 0) Eng()[9797 + line] = kMe;
    pnlStup_SetMeAssignMainSub(c.line_a, c.main_sub_a);
    if (c.line_b >= 0) pnlStup_SetMeAssignMainSub(c.line_b, c.main_sub_b);
    EXPECT_EQ(c.want, pnu_x_DualMeAssignStatus(kMe)) << c.what;
  }
}

TEST_F(XptDualTest, UtilityModeKindsAndARowOnTheDmeUtility) {
  auto util = [&](int b, int kind) { Pad(devAct_Xpt_FlxPad_Me_Util_Mode, b, kind); };
  // Not while the key rows are in AUX or free mode.
  for (uint8_t mode : {1, 2}) {
    Eng()[23003 + kMe] = mode;
    util(3, kPush);
    util(3, kRelease);
    EXPECT_EQ(0, Pnlmain_GetUtilMode(kMe)) << "key row mode " << int(mode);
  }
  Eng()[23003 + kMe] = 0;
  // Momentary: a push enters, a second button is ignored, the release of
  // the active one leaves.
  util(3, kPush);
  EXPECT_EQ(1, Pnlmain_GetUtilMode(kMe));
  util(4, kPush);
  util(4, kRelease);
  EXPECT_EQ(3, Pnlmain_GetUtilBtn(kMe));
  util(3, kRelease);
  EXPECT_EQ(0, Pnlmain_GetUtilMode(kMe));
  EXPECT_EQ(255, Pnlmain_GetUtilBtn(kMe));
  // Latch: each release of the active button switches.
  Eng()[10037] = 1;
  util(3, kPush);
  EXPECT_EQ(0, Pnlmain_GetUtilMode(kMe));
  util(3, kRelease);
  EXPECT_EQ(1, Pnlmain_GetUtilMode(kMe));
  util(4, kRelease);
  EXPECT_EQ(1, Pnlmain_GetUtilMode(kMe));

  // In utility mode the A row assigned to the DME utility selects on DME
  // utility 2 (bus id 120) while the DME utility mode is 1.
  Eng()[93136 + 8 * kMe + 2 * 2] = 11;
  Pnlmain_SetDMEUtilMode(kMe, 1);
  Press(2, 5, kPush);
  const int w = 105 * 4;
  EXPECT_EQ((std::vector<Bytes>{{1, 3, 0x04, 0x28, 0x91, uint8_t(w), uint8_t(w >> 8)}}), packets());
  // The B row assigned to utility 1 selects an ME bus (15).
  packets().clear();
  Eng()[93136 + 8 * kMe + 2 * 3] = 12;
  Press(3, 6, kPush);
  EXPECT_EQ((std::vector<Bytes>{X(15, 106)}), packets());
  // Leaving from elsewhere.
  Xpt_FlxPad_Me_Util_Mode_Release(kMe);
  EXPECT_EQ(0, Pnlmain_GetUtilMode(kMe));
}

TEST_F(XptDualTest, ImageButtonSendsTheToggle) {
  uint8_t* alloc = ZvkXBuf_TallyUnit(1) + 13340 + 5;
  alloc[2 * 5] = uint8_t(kMe * 4);  // channel 6 serves ME2, image key 96
  alloc[2 * 5 + 1] = 96;
  EXPECT_EQ(1, DmelImgBtnEnable(kMe, 96));
  EXPECT_EQ(0, DmelImgBtnEnable(kMe, 97));
  EXPECT_EQ(0, DmelImgBtnEnable(kMe + 1, 96));
  Pad(devAct_Xpt_FlxPad_ImgBtnA, 7, kPush);
  Pad(devAct_Xpt_FlxPad_ImgBtnB, 8, kPush);  // key 97 has no channel
  EXPECT_EQ((std::vector<Bytes>{{1, 10, 0x06, 0x00, 0xA0, 0xAA, 0x00, 0x02, 0x60, 0x01}}), packets());
  // The switcher reports the button on: the next push turns it off.
  packets().clear();
  ZvkXBuf_TallyUnit(1)[13340 + 72 + 8 * (4 * kMe) + 7] = 1;
  Pad(devAct_Xpt_FlxPad_ImgBtnA, 7, kPush);
  ASSERT_EQ(1u, packets().size());
  EXPECT_EQ(0, packets()[0].back());
  // In 4K nothing is sent.
  packets().clear();
  Sys()[6] = 5;
  Pad(devAct_Xpt_FlxPad_ImgBtnA, 7, kPush);
  EXPECT_TRUE(packets().empty());
  EXPECT_EQ(0, DmelImgBtnEnable(kMe, 96));

  // Free rows: a row on the B bus works as IMAGE B; an AUX row does not.
  Sys()[6] = 0;
  packets().clear();
  alloc[0] = uint8_t(kMe * 4);  // channel 1 serves image key 97
  alloc[1] = 97;
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[17] = 38;  // AUX 1
  pad->b[18] = 34;  // the B bus
  for (int f : {151, 152}) {
    LG_EV_MESSAGE e = Ev(0x10, 3, kPush);
    devAct_Xpt_FlxPad_FreeBus_ImgBtn(nullptr, &e, pad, f);
  }
  EXPECT_EQ((std::vector<Bytes>{{1, 10, 0x06, 0x00, 0xA0, 0xAA, 0x00, 0x02, 0x61, 0x01}}), packets());
}

}  // namespace
