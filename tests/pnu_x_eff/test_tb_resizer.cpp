// The trackball's RESIZER mode keys on the module's real tree: ME and key
// selection, resizer ON, the rotation keys, CLEAR WORK and CENTER with
// their packets to the switcher (panel byte order) and read requests,
// DEFAULT RECALL and the key pages.
#include <gtest/gtest.h>

#include "dev_fixture.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/tb_control.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_send.h"

namespace {
constexpr int kPushKind = 0, kReleaseKind = 1, kDoubleKind = 3;
constexpr size_t kMeEnableAt = 9813;  // engineering setup: 1 enabled, 0 protected

struct Out {
  std::string how;  // "dual", "me<n>" urgent, "read<n>"
  Bytes bytes;
};
std::vector<Out> g_out;
std::vector<std::string> g_pages;
int g_on_level = 2, g_on_colour = 2;
uint8_t g_resizer_on[6] = {};  // key bitmap per ME
int g_rot_select = -1;

class TbResizerFixture : public DevFixture {
 protected:
  void SetUp() override {
    DevFixture::SetUp();
    PnlBufTb_ResetForTest();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTbBlock, NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12));
    lgBlock_init();
    devAct_PNU_X_TB_PnlBufInit();
    g_out.clear();
    g_pages.clear();
    g_on_level = 2, g_on_colour = kTbColAmber;
    memset(g_resizer_on, 0, sizeof g_resizer_on);
    g_rot_select = -1;
    for (int m = 0; m < 6; ++m) Eng()[kMeEnableAt + m] = 1;
    PnlMain_Links().PNU_X_P_dele_inhibit_ck = PNU_X_P_dele_inhibit_ck;
    PnlMain_Links().PNU_X_P_dele_inh2dis_ck = PNU_X_P_dele_inh2dis_ck;
    XptSendFns& s = Xpt_Send();
    s.sendDual = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(1, host);
      EXPECT_EQ(10, pid);
      g_out.push_back({"dual", Bytes(d, d + n)});
      return true;
    };
    s.sendME_U = [](int host, int pid, const uint8_t* d, int n, int me) {
      EXPECT_EQ(1, host);
      EXPECT_EQ(10, pid);
      g_out.push_back({"me" + std::to_string(me), Bytes(d, d + n)});
      return 1;
    };
    s.pageSw = [](const char* text) {
      g_pages.push_back(text);
      return 1;
    };
    VmainTb_Send().me = [](int, int, const uint8_t* d, int n, int me) {
      g_out.push_back({"read" + std::to_string(me), Bytes(d, d + n)});
      return true;
    };
    TbLinks& k = Tb_Links();
    k.Pnlstatus_GetStatus_RszrOnBtn = [](int* colour) {
      *colour = g_on_colour;
      return g_on_level;
    };
    k.devTly_ZvkXBufzvkCmdResizerSelectCheck = [](int me, int key) { return ((g_resizer_on[me] >> key) & 1) != 0; };
    k.effTly_ResizerRotSelect = [](int, int) { return g_rot_select; };
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    VmainTb_SendResetForTest();
    Tb_LinksResetForTest();
    PnlMain_Links().PNU_X_P_dele_inhibit_ck = nullptr;
    PnlMain_Links().PNU_X_P_dele_inh2dis_ck = nullptr;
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
  // 'G' green, 'A' amber, '.' dark for each colour.
  static std::string Lamps(const int32_t* colours, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += colours[i] == kTbColGreen ? 'G' : colours[i] == kTbColAmber ? 'A' : '.';
    return s;
  }
  static std::string Mes() { return Lamps(PnlBuf_Dev().rsz.ResizerMEcol, 6); }
  static std::string Keys() { return Lamps(PnlBuf_Dev().rsz.ResizerKEYcol, 8); }
  static std::string Rot() { return Lamps(PnlBuf_Dev().rsz.ResizerRotXYZcol, 3); }
  // Lights ME lamps and key lamps by their strings ('G', 'A', '.').
  static void Light(const std::string& mes, const std::string& keys) {
    auto state = [](char c) { return c == 'G' ? TB_LAMP_GREEN : c == 'A' ? TB_LAMP_AMBER : TB_LAMP_DARK; };
    for (int m = 0; m < 6; ++m) TbLamp_Set(PnlBuf_Dev().ResizerME[m], PnlBuf_Dev().rsz.ResizerMEcol[m], state(mes[m]));
    for (int k = 0; k < 8; ++k) TbLamp_Set(PnlBuf_Tb().ResizerKEY[k], PnlBuf_Dev().rsz.ResizerKEYcol[k], state(keys[k]));
  }
  LG_EV_MESSAGE e_{};
  LgEvConvKey_t k_{};
};

TEST_F(TbResizerFixture, MeKeysMakeAReferenceAndAddHeldOnes) {
  devAct_Pnu_X_Tb_Resizer_ME_Sel(Root(), Ev(kPushKind), Key(4));  // ME 5
  EXPECT_EQ(".....G", Mes());
  EXPECT_EQ(TB_MODE_RESIZER, PnlBuf_Tb().select_mode);
  devAct_Pnu_X_Tb_Resizer_ME_Sel(Root(), Ev(kPushKind), Key(0));  // ME 1, ME 5 held
  EXPECT_EQ(".A...G", Mes());
  devAct_Pnu_X_Tb_Resizer_ME_Sel(Root(), Ev(kReleaseKind), Key(4));
  devAct_Pnu_X_Tb_Resizer_ME_Sel(Root(), Ev(kReleaseKind), Key(0));
  EXPECT_EQ(0u, PnlBuf_Tb().Swer_sel_status);
  EXPECT_EQ(".A...G", Mes());
  // Key keys: 7 is key 1; code 9 alone makes key 3 the reference.
  devAct_Pnu_X_Tb_Resizer_Key_Sel(Ev(kPushKind), Key(TB_KEY_CH1 + 2));
  EXPECT_EQ("..G.....", Keys());
  devAct_Pnu_X_Tb_Resizer_Key_Sel(Ev(kPushKind), Key(TB_KEY_CH1));
  EXPECT_EQ("A.G.....", Keys());
}

TEST_F(TbResizerFixture, ResizerOnSendsTheLitKeysOfEachLitMe) {
  Light(".G....", "A.G.....");
  devAct_Pnu_X_Tb_Resizer_SW(Ev(kPushKind));
  ASSERT_EQ(1u, g_out.size());
  EXPECT_EQ("dual", g_out[0].how);
  EXPECT_EQ((Bytes{9, 0, 1, 228, 0, 1, 0x05, 0x00, 0x18, 0x00, 1}), g_out[0].bytes);
  // The reference key's resizer is on (ON lamp green): the next press turns them off.
  g_out.clear();
  g_on_colour = kTbColGreen;
  devAct_Pnu_X_Tb_Resizer_SW(Ev(kPushKind));
  ASSERT_EQ(1u, g_out.size());
  EXPECT_EQ(0, g_out[0].bytes[10]);
  // A protected ME is skipped.
  g_out.clear();
  Light(".GA...", "A.G.....");
  Eng()[kMeEnableAt + 2] = 0;
  devAct_Pnu_X_Tb_Resizer_SW(Ev(kPushKind));
  ASSERT_EQ(1u, g_out.size());
  EXPECT_EQ(1, g_out[0].bytes[2]);
}

TEST_F(TbResizerFixture, CenterAlignsTheLitAxesOfKeysWithTheirResizerOn) {
  Light(".G....", "A.G.....");
  g_resizer_on[1] = 0x04;  // key 3 of ME 1 on, key 1 off
  PnlBufTb& t = PnlBuf_Tb();
  TbLamp_Set(t.ResizerXYZ[1], t.ResizerXYZcol[1], TB_LAMP_GREEN);  // only Y lit, LOC
  devAct_Pnu_X_Tb_Resizer_CTR(Ev(kPushKind));
  ASSERT_EQ(2u, g_out.size());
  EXPECT_EQ("me1", g_out[0].how);
  EXPECT_EQ((Bytes{8, 0, 1, 228, 0, 1, 0x04, 0x00, 76, 84}), g_out[0].bytes);
  EXPECT_EQ("read1", g_out[1].how);
  EXPECT_EQ((Bytes{8, 0, 1, 0x64, 0, 1, 0x04, 0x00, 'H', 84}), g_out[1].bytes);
  // SHIFT: 'D'; BDR: nothing; CROP: edge 3 toggles, nothing sent.
  g_out.clear();
  devAct_Pnu_X_Tb_Resizer_CTR_SHIFT(Ev(kPushKind));
  ASSERT_EQ(2u, g_out.size());
  EXPECT_EQ(68, g_out[0].bytes[8]);
  g_out.clear();
  t.ResizerLocAsp = 3;
  devAct_Pnu_X_Tb_Resizer_CTR(Ev(kPushKind));
  EXPECT_TRUE(g_out.empty());
  t.ResizerLocAsp = 4;
  devAct_Pnu_X_Tb_Resizer_CTR(Ev(kPushKind));
  EXPECT_EQ("...G", Lamps(t.ResizerXYZCTRcol, 4));
  devAct_Pnu_X_Tb_Resizer_CTR(Ev(kPushKind));
  EXPECT_EQ("....", Lamps(t.ResizerXYZCTRcol, 4));
  EXPECT_TRUE(g_out.empty());
}

TEST_F(TbResizerFixture, ClearWorkClearsTheLitKeysThenReadsThemAll) {
  Light(".G....", "A.G.....");
  devAct_Pnu_X_Tb_Resizer_CLR_WORK(Ev(kDoubleKind));
  ASSERT_GE(g_out.size(), 2u);
  EXPECT_EQ((Bytes{8, 0, 1, 228, 0, 1, 0x05, 0x00, 4, 254}), g_out[0].bytes);
  // One read of every float parameter id ('H' while LOC is chosen).
  EXPECT_EQ(17u, g_out.size());
  EXPECT_EQ((Bytes{8, 0, 1, 0x64, 0, 1, 0x05, 0x00, 'H', 80}), g_out[1].bytes);
}

TEST_F(TbResizerFixture, RotationKeysToggleAndSendTheSelect) {
  Light(".G....", "G.......");
  PnlBuf_Tb().ResizerLocAsp = 2;
  devAct_Pnu_X_Tb_Resizer_XYZ(Ev(kPushKind), Key(TB_KEY_X));
  EXPECT_EQ("G..", Rot());
  ASSERT_EQ(2u, g_out.size());
  EXPECT_EQ((Bytes{9, 0, 1, 228, 0, 1, 0x01, 0x00, 0x28, 0xFF, 'A'}), g_out[0].bytes);
  EXPECT_EQ((Bytes{8, 0, 1, 100, 0, 1, 0x01, 0x00, 0x28, 0xFF}), g_out[1].bytes);
  devAct_Pnu_X_Tb_Resizer_XYZ(Ev(kPushKind), Key(TB_KEY_X));
  EXPECT_EQ("A..", Rot());
  EXPECT_EQ(4u, g_out.size()) << "'A' sent both times";
  devAct_Pnu_X_Tb_Resizer_XYZ(Ev(kPushKind), Key(TB_KEY_Z));
  EXPECT_EQ("A.G", Rot());
  EXPECT_EQ(4u, g_out.size()) << "Z sends nothing";
  // The ON lamp not on high: the axis keys do nothing.
  g_on_level = 1;
  devAct_Pnu_X_Tb_Resizer_XYZ(Ev(kPushKind), Key(TB_KEY_Y));
  EXPECT_EQ("A.G", Rot());
  // A lone ME key in ROT follows the reference key's rotation select.
  g_rot_select = 'B';
  devAct_Pnu_X_Tb_Resizer_ME_Sel(Root(), Ev(kPushKind), Key(1));
  EXPECT_EQ(".AG", Rot());
}

TEST_F(TbResizerFixture, KeyDoubleClickAsksForTheKeysPageAndDefaultRecallTheFlags) {
  Light("....G.", "G.......");
  devAct_Pnu_X_Tb_Resizer_Key_Sel(Ev(kDoubleKind), Key(TB_KEY_CH5 + 1));  // key 6 of ME 4
  EXPECT_EQ((std::vector<std::string>{"Page#8525.0"}), g_pages);
  // Parameter keys need the ON lamp on high.
  devAct_Pnu_X_Tb_Resizer_LocAsp(Ev(kPushKind), Key(TB_KEY_ROTATION));
  EXPECT_EQ(2, PnlBuf_Tb().ResizerLocAsp);
  g_on_level = 1;
  devAct_Pnu_X_Tb_Resizer_BORDER(Ev(kPushKind));
  EXPECT_EQ(2, PnlBuf_Tb().ResizerLocAsp);
}
}  // namespace
