// The trackball's mode keys on its real tree: the mode they select, the
// MENU lock, the joystick page, FINE and the DME transform status.
#include <gtest/gtest.h>

#include "dev_fixture.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnu_x_eff/eff_install.h"
#include "pnu_x_eff/tb_mode.h"
#include "pnu_x_eff/tb_work.h"
#include "pnlmain_v/pnlmain_v_conv.h"
#include "common/xsys.h"
#include "testutil.h"

namespace {
// Presses the trackball's mode keys by calling their handlers and checks the selected node, the
// mode, the lamps and the status bytes derived from them. The fixture builds the same default tree
// for each test. A handler's effect on the tree is read through Selected(), which first runs the
// node control pass, while mode and lamps are read straight from PnlBuf_Tb(). State carries over
// between the calls of a test, so the order of key presses is part of what is checked.
constexpr int kPushKind = 0, kReleaseKind = 1, kDoubleKind = 3;

class TbModeFixture : public DevFixture {
 protected:
  void SetUp() override {
    DevFixture::SetUp();
    PnlBufTb_ResetForTest();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTbBlock, NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12));
    lgBlock_init();
    devAct_PNU_X_TB_PnlBufInit();
    e_ = Event(kPushKind);
  }
  void TearDown() override {
    PnlBufTb_ResetForTest();
    DevFixture::TearDown();
  }
  NODE_BODY* Root() { return lgBlock_getNodeList(kTbBlock); }
  bool Selected(const char* path) {
    node_controlPassAll();
    return node_querrySelectByAbsPath(lgBlock_getNodeStatus(kTbBlock), kTbBlock, path) == 1;
  }
  // The press kind is copied as a 32-bit integer into the front of value; the rest of the event
  // stays zero.
  static LG_EV_MESSAGE Event(int kind) {
    LG_EV_MESSAGE e{};
    e.block = kTbBlock;
    e.type = 5;
    int32_t v = kind;
    memcpy(e.value, &v, sizeof v);
    return e;
  }
  LG_EV_MESSAGE* Ev(int kind) {
    e_ = Event(kind);
    return &e_;
  }
  // Collects kinds 0 to 2, the ones the query accepts; kind 3 is already refused with -1.
  std::vector<int> Status() {
    std::vector<int> s;
    for (int k = 0; k < 3; ++k) s.push_back(Pnlmain_GetDMETrans_TB_Status(k));
    return s;
  }
  LG_EV_MESSAGE e_{};
};

TEST_F(TbModeFixture, ModeKeysSelectTheirNodeAndMode) {
  PnlBufTb& t = PnlBuf_Tb();
  devAct_Pnu_X_Tb_RUN(Root(), Ev(kPushKind));
  EXPECT_TRUE(Selected("@PNU_X_TB@RUN"));
  EXPECT_EQ(TB_MODE_KF_JOG, t.select_mode);
  EXPECT_EQ(kTbColAmber, t.runCtrlCol);
  // g_calls holds exactly one entry, so a mode change drops the link once.
  EXPECT_EQ((std::vector<std::string>{"link-off"}), g_calls);
  devAct_Pnu_X_Tb_DEV(Root(), Ev(kPushKind));
  EXPECT_TRUE(Selected("@PNU_X_TB@DEV"));
  EXPECT_EQ(TB_MODE_VTR, t.select_mode);
  devAct_Pnu_X_Tb_DME(Root(), Ev(kPushKind));
  EXPECT_TRUE(Selected("@PNU_X_TB@DME"));
  EXPECT_EQ(TB_MODE_DME, t.select_mode);
  EXPECT_EQ(kTbColAmber, t.dmeCol);
  // A release changes nothing.
  devAct_Pnu_X_Tb_RUN(Root(), Ev(kReleaseKind));
  EXPECT_EQ(TB_MODE_DME, t.select_mode);
  EXPECT_TRUE(Selected("@PNU_X_TB@DME"));
}

TEST_F(TbModeFixture, ADoubleClickOnMenuLocksItUntilAnotherModeKey) {
  PnlBufTb& t = PnlBuf_Tb();
  devAct_Pnu_X_Tb_MENU(Root(), Ev(kPushKind));
  EXPECT_TRUE(Selected("@PNU_X_TB@MENU"));
  EXPECT_EQ(TB_MODE_DME_MENU_ON, t.select_mode);
  EXPECT_EQ(kTbColAmber, t.menuCol);
  devAct_Pnu_X_Tb_MENU(Root(), Ev(kDoubleKind));
  EXPECT_EQ(TB_MODE_DME_MENU_LOCK, t.select_mode);
  EXPECT_EQ(kTbColGreen, t.menuCol);
  // A single push does not undo the lock; mode and green lamp stay until another mode key is
  // pushed.
  devAct_Pnu_X_Tb_MENU(Root(), Ev(kPushKind));
  EXPECT_EQ(TB_MODE_DME_MENU_LOCK, t.select_mode);
  EXPECT_EQ(kTbColGreen, t.menuCol);
  devAct_Pnu_X_Tb_DME(Root(), Ev(kPushKind));
  EXPECT_EQ(TB_MODE_DME, t.select_mode);
  devAct_Pnu_X_Tb_MENU(Root(), Ev(kPushKind));
  EXPECT_EQ(TB_MODE_DME_MENU_ON, t.select_mode);
}

TEST_F(TbModeFixture, JoystickShiftTogglesThePageExceptInMenu) {
  PnlBufTb& t = PnlBuf_Tb();
  devAct_Joystick_Shift(Root(), Ev(kPushKind));
  EXPECT_EQ(1, t.Js_ShiftSw);
  EXPECT_EQ(TB_KEY_CH5, TbKey_JsPage(TB_KEY_CH1));
  devAct_Joystick_Shift(Root(), Ev(kReleaseKind));
  EXPECT_EQ(1, t.Js_ShiftSw);
  devAct_Pnu_X_Tb_MENU(Root(), Ev(kPushKind));
  // The pass makes MENU the selected node before the shift key is tried, so the press below is
  // ignored and the page stays at 1.
  node_controlPassAll();
  devAct_Joystick_Shift(Root(), Ev(kPushKind));
  EXPECT_EQ(1, t.Js_ShiftSw);
  devAct_Pnu_X_Tb_RUN(Root(), Ev(kPushKind));
  node_controlPassAll();
  devAct_Joystick_Shift(Root(), Ev(kPushKind));
  EXPECT_EQ(0, t.Js_ShiftSw);
}

TEST_F(TbModeFixture, FinePressedTwicePostsOnThenOffForTheSelection) {
  std::vector<std::string> fine;
  static std::vector<std::string>* out;
  // The recorder captures nothing, so it reaches the local list through this static pointer, which
  // is set again on each run.
  out = &fine;
  Eff_Links().TLMC_SendSetFineMode = [](uint16_t map, uint8_t index, uint8_t on, uint8_t spare) {
    char b[64];
    snprintf(b, sizeof b, "fine map=%03x %d on=%d %d", map, index, on, spare);
    out->push_back(b);
  };
  devAct_Pnu_X_Tb_Fine_OnOff(Ev(kPushKind));
  EXPECT_EQ(1, PnlBuf_Tb().FineSw);
  Select(0x4, 0x3, 0x1000);
  devAct_Pnu_X_Tb_Fine_OnOff(Ev(kReleaseKind));
  devAct_Pnu_X_Tb_Fine_OnOff(Ev(kPushKind));
  EXPECT_EQ(0, PnlBuf_Tb().FineSw);
  // The release between the pushes posts nothing. The first post has an empty map because nothing
  // was selected yet; the second has 0x4 | 0x3 = 0x007, without the 0x1000 selection.
  EXPECT_EQ((std::vector<std::string>{"fine map=000 0 on=1 0", "fine map=007 0 on=0 0"}), fine);
  PnuXEff_InstallHooks();
  EXPECT_EQ(0, PnlmainV_ConvLinks().PnlBuf_GetTbFineSw());
}

TEST_F(TbModeFixture, TransformStatusOfTheStartUpValuesAndOfOtherGroups) {
  devAct_PNU_X_Tb_getDMETransStatus();
  // 0xC2 is LOCAL green (3 in bits 6-7), GLOBAL dark (bits 4-5) and the source side (2 in the low
  // half; target is 1).
  EXPECT_EQ((std::vector<int>{0xC2, 2, 0}), Status());
  PnlBufTb& t = PnlBuf_Tb();
  // Lamp states and group going in, three status values coming out. The third packs two bits per
  // axis from X upward, amber 1 and green 3: X green with Z amber gives 3 + (1 << 4) = 0x13.
  struct Case {
    int local, glb, id, x, y, z;
    std::vector<int> status;
  };
  // Lamp states: 0 dark, 1 amber, 2 green, 3 green below on high (not counted).
  const Case kCases[] = {
      {1, 2, TB_ID_TGT_PERS, 0, 0, 0, {0x71, 128, 0}},
      {2, 3, TB_ID_SRC_SKEW, 2, 0, 1, {0xC2, 32, 0x13}},
      {0, 0, TB_ID_TGT_AXIS_LOC, 1, 2, 0, {0x01, 16, 0x0D}},
      {0, 0, TB_ID_SRC_AXIS_LOC, 0, 0, 0, {0x02, 16, 0}},
      {0, 0, TB_ID_ROT_XY, 0, 0, 0, {0x00, 0, 0}},
      {0, 0, TB_ID_OFF, 2, 2, 2, {0x00, 0, 0x3F}},
      {0, 0, TB_ID_MAX, 0, 0, 0, {0x00, 0, 0}},
  };
  auto set = [](int32_t& lv, int32_t& col, int s) {
    static constexpr TbLampState kState[] = {TB_LAMP_DARK, TB_LAMP_AMBER, TB_LAMP_GREEN, TB_LAMP_GREEN};
    TbLamp_Set(lv, col, kState[s]);
    // Keeps the green colour but lowers the level, which shows that colour alone does not count as
    // lit: the SKEW row has GLOBAL in this state and still expects 0xC2.
    if (s == 3) lv = kTbLvLow;
  };
  for (const Case& c : kCases) {
    set(t.local, t.localCol, c.local);
    set(t.glb, t.glbCol, c.glb);
    t.select_id = uint8_t(c.id);
    set(t.xyz[0], t.xyzCol[0], c.x);
    set(t.xyz[1], t.xyzCol[1], c.y);
    set(t.xyz[2], t.xyzCol[2], c.z);
    devAct_PNU_X_Tb_getDMETransStatus();
    EXPECT_EQ(c.status, Status()) << "group " << c.id;
  }
}

TEST_F(TbModeFixture, StatusKindOutOfRangeIsRefusedAndLoggedTenTimes) {
  xsys_set_sink(testutil::SyslogCapture::sink);
  testutil::SyslogCapture::Clear();
  // All twelve calls must return -1, but only the first ten may reach the log.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(-1, Pnlmain_GetDMETrans_TB_Status(3));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Pnlmain_GetDMETrans_TB_Status : kind=3 Over"));
  // Detaches the capture so that later tests do not log into it.
  xsys_set_sink(nullptr);
}
}  // namespace
