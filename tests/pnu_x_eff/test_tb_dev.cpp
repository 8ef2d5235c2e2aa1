// The trackball's DEV mode keys: device and clip selection with the
// joystick page and clip pairs, LOOP / RECUE, PLAY with REC held, JOG,
// and the frame memory page text.
#include <gtest/gtest.h>

#include "dev_fixture.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "pnu_x_eff/eff_install.h"
#include "pnu_x_eff/tb_control.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_send.h"

namespace {
constexpr int kPushKind = 0, kReleaseKind = 1;
std::vector<std::string> g_pages;

class TbDevFixture : public DevFixture {
 protected:
  void SetUp() override {
    DevFixture::SetUp();
    PnlBufTb_ResetForTest();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTbBlock, NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12));
    lgBlock_init();
    g_pages.clear();
    Xpt_Send().pageSw = [](const char* text) {
      g_pages.push_back(text);
      return 1;
    };
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    PnlBufTb_ResetForTest();
    DevFixture::TearDown();
  }
  NODE_BODY* Root() { return lgBlock_getNodeList(kTbBlock); }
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
  void Sel(int code, int kind) { devAct_Pnu_X_Tb_DEV_select(Ev(kind), Key(code)); }
  void Exe(int code, int kind = kPushKind) { devAct_Pnu_X_Tb_DEV_Exe(Ev(kind), Key(code)); }
  static std::vector<uint64_t> Words() {
    uint64_t s, r, f;
    devSelect_Words(&s, &r, &f);
    return {r, s, f};
  }
  LG_EV_MESSAGE e_{};
  LgEvConvKey_t k_{};
};

TEST_F(TbDevFixture, ALoneKeyIsTheReferenceAHeldKeyAddsAndAnUnchangedSelectionKeepsTheStatus) {
  Sel(TB_KEY_CH1 + 2, kPushKind);  // device 3
  EXPECT_EQ((std::vector<uint64_t>{0x4, 0, 0}), Words());
  Sel(TB_KEY_CH5, kPushKind);  // device 5 while 3 is held
  EXPECT_EQ((std::vector<uint64_t>{0x4, 0x10, 0}), Words());
  Sel(TB_KEY_CH1 + 2, kReleaseKind);
  Sel(TB_KEY_CH5, kReleaseKind);
  // JOG running; device 3 alone again changes the selection: JOG ends.
  PnlBuf_Dev().dev_status = DEV_ST_JOG;
  g_calls.clear();
  Sel(TB_KEY_CH1 + 2, kPushKind);
  EXPECT_EQ((std::vector<uint64_t>{0x4, 0, 0}), Words());
  EXPECT_EQ(0u, PnlBuf_Dev().dev_status);
  EXPECT_EQ((std::vector<std::string>{"link-off"}), g_calls);
  Sel(TB_KEY_CH1 + 2, kReleaseKind);
  // The same lone key again: nothing changes, the status stays.
  PnlBuf_Dev().dev_status = DEV_ST_JOG;
  Sel(TB_KEY_CH1 + 2, kPushKind);
  EXPECT_EQ(uint64_t(DEV_ST_JOG), PnlBuf_Dev().dev_status);
  Sel(TB_KEY_CH1 + 2, kReleaseKind);
  // With the joystick page on, code 7 is device 5.
  PnlBuf_Tb().Js_ShiftSw = 1;
  Sel(TB_KEY_CH1, kPushKind);
  EXPECT_EQ((std::vector<uint64_t>{0x10, 0, 0}), Words());
  // Codes 11..13 select nothing.
  Sel(TB_KEY_MENU, kPushKind);
  EXPECT_EQ((std::vector<uint64_t>{0x10, 0, 0}), Words());
}

TEST_F(TbDevFixture, APairedClipIsReferencedWhole) {
  PairMode(0, true);
  Sel(TB_KEY_CLIP1 + 1, kPushKind);  // clip 2
  EXPECT_EQ((std::vector<uint64_t>{uint64_t(3) << 12, 0, 0}), Words());
  Sel(TB_KEY_CLIP1 + 4, kPushKind);  // clip 5 while 2 is held
  EXPECT_EQ((std::vector<uint64_t>{uint64_t(3) << 12, 0, uint64_t(1) << 16}), Words());
}

TEST_F(TbDevFixture, LoopAndRecueFollowTheDecidingDevicesPlayMode) {
  Pnlmain_SetLoopDevMap(0x1);
  Pnlmain_SetRecueDevMap(0x1);
  Select(0x1, 0x2, 0);
  Pnlmain_SetPlay_mode(0, 1);  // recue
  Sel(TB_KEY_LOOP, kPushKind);
  EXPECT_EQ(2, Pnlmain_GetPlay_mode(0));
  Sel(TB_KEY_RECUE, kPushKind);
  EXPECT_EQ(1, Pnlmain_GetPlay_mode(0));
  // A reference that cannot loop: nothing.
  Select(0x4, 0x1, 0);
  Sel(TB_KEY_LOOP, kPushKind);
  EXPECT_EQ(1, Pnlmain_GetPlay_mode(0));
}

TEST_F(TbDevFixture, PlayWithRecHeldRecordsAndJogStillsOnlyOnce) {
  Select(0x1, 0, 0);
  Exe(TB_KEY_REC);
  Exe(TB_KEY_PLAY);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_NE(14, g_events[0].id) << "a record event, not play";
  EXPECT_EQ(0, PnlBuf_Tb().RecSw);
  Exe(TB_KEY_PLAY);
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ(14, g_events[1].id);
  g_calls.clear();
  devAct_Pnu_X_Tb_DEV_VarJogShtl(Ev(kPushKind), Key(TB_KEY_JOG));
  devAct_Pnu_X_Tb_DEV_VarJogShtl(Ev(kPushKind), Key(TB_KEY_JOG));
  size_t stills = 0, modes = 0;
  for (const std::string& c : g_calls) {
    stills += c.rfind("still", 0) == 0;
    modes += c == "ctrl-mode 11";
  }
  EXPECT_EQ(1u, stills);
  EXPECT_EQ(2u, modes);
  EXPECT_EQ(uint64_t(DEV_ST_JOG), PnlBuf_Dev().dev_status);
}

TEST_F(TbDevFixture, PageTextsOfDevicesAndClips) {
  devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg(0);
  devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg(9);
  devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg(15);  // channel 16: "10", cut after its first digit
  Sel(TB_KEY_DEV9 + 2, 3);                      // device 11, double click
  EXPECT_EQ((std::vector<std::string>{"Page#2111.0,F1", "Page#2111.0,Fa", "Page#2111.0,F1", "Page#5332.0,DB"}),
            g_pages);
}

// The keys as the module's tree hands them over in DEV mode: each press
// goes to every node of the active path (root, then DEV) with the
// trackball's own handlers bound.  A lone device or clip key becomes the
// reference; a code past the clip keys selects nothing.
TEST_F(TbDevFixture, KeysRoutedThroughTheDevNodeSelect) {
  PnuXEff_InstallTrackball();
  ASSERT_EQ(1, node_setAllByAbsPath(kTbBlock, "@PNU_X_TB@DEV"));
  node_controlPassAll();
  NODE_BODY* list = Root();
  const int dev = node_convAbsPath2Num(list, "@PNU_X_TB@DEV");
  ASSERT_GT(dev, 0);
  ASSERT_EQ(1, node_querryActiveByAbsPath(lgBlock_getNodeStatus(kTbBlock), kTbBlock, "@PNU_X_TB@DEV"));
  auto route = [&](int code, int kind) {
    for (NODE_BODY* n : {&list[0], &list[dev]}) node_routeAction(n, Ev(kind), Key(code));
  };
  struct Case {
    int code;
    uint64_t ref;
  };
  const Case kCases[] = {
      {7, 0x1},                    // channel key 1: device 1
      {14, 0x10},                  // channel key 5: device 5
      {21, 0x800},                 // device 12
      {22, uint64_t(1) << 12},     // clip channel 1
      {41, uint64_t(1) << 31},     // clip channel 20
  };
  for (const Case& c : kCases) {
    route(c.code, kPushKind);
    EXPECT_EQ((std::vector<uint64_t>{c.ref, 0, 0}), Words()) << "code " << c.code;
    route(c.code, kReleaseKind);
    EXPECT_EQ(0u, PnlBuf_Tb().dev_sel_check) << "code " << c.code;
  }
  // Device 1 held, device 12 added beside it.
  route(7, kPushKind);
  route(21, kPushKind);
  EXPECT_EQ((std::vector<uint64_t>{0x1, 0x800, 0}), Words());
  route(21, kReleaseKind);
  route(7, kReleaseKind);
  route(42, kPushKind);
  EXPECT_EQ((std::vector<uint64_t>{0x1, 0x800, 0}), Words());
}
}  // namespace
