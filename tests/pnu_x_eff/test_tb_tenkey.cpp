// The trackball's numeric entry on its real tree: the DME knob set of the
// selected group and axis with its reads, the ten-key link, the digits and
// the display, and the writes of ENTER read back from the command queue.
#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_roots.h"
#include "node/node_trees.h"
#include "pnl_fixture.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/tb_mode.h"
#include "pnu_x_eff/tb_tenkey.h"
#include "pnu_x_eff/tb_work.h"

namespace pnl_test {
namespace {

using Bytes = std::vector<uint8_t>;
struct Cmd {
  int target;
  Bytes data;
};

LgDevEntry_t g_linked{};
bool g_is_linked = false;
int (*g_callback)(uint64_t) = nullptr;
void Link(const LgDevEntry_t* dev, char* display, int (*cb)(uint64_t)) {
  g_is_linked = dev && display && cb;
  if (g_is_linked) g_linked = *dev;
  g_callback = cb;
}
bool Linked(const LgDevEntry_t* dev) {
  return g_is_linked && dev->block == g_linked.block && dev->number == g_linked.number;
}
bool g_dme = true;

Bytes Float(float f) {
  uint8_t b[4];
  memcpy(b, &f, 4);
  return Bytes(b, b + 4);
}

class TbTenKey : public PnlFixture {
 protected:
  void SetUp() override {
    PnlFixture::SetUp();
    CmdCtrl_Initialize();
    PnlBufTb_ResetForTest();
    VolAsgn_ClearAll();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTbBlock, NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12));
    lgBlock_init();
    devAct_PNU_X_TB_PnlBufInit();
    PnlBuf_TkyBuf_Clear();
    g_is_linked = false;
    g_callback = nullptr;
    g_dme = true;
    EffLinks& e = Eff_Links();
    e.tb_linkTo10Key = Link;
    e.tb_checkLinkTo10Key = Linked;
    e.dmeConnectCheck = [] { return g_dme; };
    PnlMain_Links().TenKeyInput_Pnu_X_TB = TenKeyInput_Pnu_X_TB;
    // DME mode, channels 1 (host 3) and 5 (host 4) selected, LOCAL lit,
    // the SIZE group on the X axis.
    LG_EV_MESSAGE ev{};
    ev.block = kTbBlock;
    ev.type = 5;
    devAct_Pnu_X_Tb_DME(lgBlock_getNodeList(kTbBlock), &ev);
    node_controlPassAll();
    PnlBufDev& d = PnlBuf_Dev();
    d.dmeRegion[4] = kTbLvHigh;
    d.dmeRegionCol[4] = kTbColGreen;
    PnlBufTb& t = PnlBuf_Tb();
    t.xyz[0] = kTbLvHigh;
    t.xyzCol[0] = kTbColGreen;
    Commands();
  }
  void TearDown() override {
    Eff_Links() = EffLinks{};
    PnlMain_Links().TenKeyInput_Pnu_X_TB = nullptr;
    CmdCtrl_Finalize();
    PnlBufTb_ResetForTest();
    PnlFixture::TearDown();
  }
  std::vector<Cmd> Commands() {
    std::vector<Cmd> out;
    for (auto& b : Drain(CmdCtrlMsgq_GetId())) {
      const int len = I32(b.data() + 12);
      out.push_back({I32(b.data() + 8), Bytes(b.begin() + 16, b.begin() + 16 + len)});
    }
    return out;
  }
  static void Keys(std::initializer_list<uint64_t> keys) {
    for (uint64_t k : keys) MenuLinkCallBack_3d(k);
  }
  static uint64_t D(int digit) { return kTbTkyDigit0 + static_cast<uint64_t>(digit); }
};

TEST_F(TbTenKey, DmeParameterLinksTheTenKeyAndReadsBothHosts) {
  TenKeyInput_Pnu_X_TB(0);
  ASSERT_TRUE(g_is_linked);
  EXPECT_EQ(kTbBlock, g_linked.block);
  EXPECT_EQ(270, g_linked.number);
  EXPECT_EQ(121, PnlBuf.tb.tenkeyLinkBlock);
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ(3, c[0].target);
  EXPECT_EQ((Bytes{0x08, 4, 0x01, 0x40, 2, 0x00}), c[0].data);
  EXPECT_EQ(4, c[1].target);
  EXPECT_EQ((Bytes{0x08, 4, 0x01, 0x40, 2, 0x00}), c[1].data);
  // Both entries of the set in the parameter address form.
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tky(), &s);
  ASSERT_EQ(2, s.count);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(3 + i, s.rec[i].target);
    EXPECT_EQ((Bytes{0x08, 4, 0x01, 0xC0, 0x00, 0x20}), Bytes(s.rec[i].header, s.rec[i].header + 6)) << i;
  }
  // No DME linked: the set is built, the ten-key is not lent.
  g_is_linked = false;
  g_dme = false;
  TenKeyInput_Pnu_X_TB(0);
  EXPECT_FALSE(g_is_linked);
  // No axis selected: unlinked.
  g_dme = true;
  TenKeyInput_Pnu_X_TB(0);
  ASSERT_TRUE(g_is_linked);
  PnlBuf_Tb().xyzCol[0] = kTbColWhite;
  TenKeyInput_Pnu_X_TB(0);
  EXPECT_FALSE(g_is_linked);
  EXPECT_EQ(0, PnlBuf.tb.tenkeyLinkBlock);
}

TEST_F(TbTenKey, EnterWritesTheTypedValueToEachHostThenReadsIt) {
  TenKeyInput_Pnu_X_TB(0);
  Commands();
  Keys({kTbTkyMinus, D(5), D(0)});
  EXPECT_TRUE(Commands().empty()) << "nothing before ENTER";
  Keys({kTbTkyEnter});
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(4u, c.size());
  Bytes write = {0x08, 8, 0x01, 0xC0, 0x00, 0x20};
  const Bytes value = Float(-50.0f);
  write.insert(write.end(), value.begin(), value.end());
  const Bytes read = {0x08, 4, 0x01, 0x40, 0x00, 0x20};
  EXPECT_EQ(3, c[0].target);
  EXPECT_EQ(write, c[0].data);
  EXPECT_EQ(read, c[1].data);
  EXPECT_EQ(4, c[2].target);
  EXPECT_EQ(write, c[2].data);
  EXPECT_EQ(read, c[3].data);
  EXPECT_EQ(0, PnlBuf_TbTky().state);
  // ENTER while idle sends nothing.
  Keys({kTbTkyEnter});
  EXPECT_TRUE(Commands().empty());
}

TEST_F(TbTenKey, RelativeEntrySendsC1AndKeepsTheValue) {
  TenKeyInput_Pnu_X_TB(0);
  Commands();
  Keys({kTbTkyRelative});
  EXPECT_TRUE(Commands().empty()) << "not entering";
  Keys({D(2), kTbTkyRelative});
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(4u, c.size());
  EXPECT_EQ(0xC1, c[0].data[3]);
  EXPECT_EQ(1, PnlBuf_TbTky().state);
  EXPECT_EQ('2', PnlBuf_TbTky().display[kTbTkyPlaces - 1]);
}

TEST_F(TbTenKey, DigitsPointAndDisplay) {
  TenKeyInput_Pnu_X_TB(0);
  Keys({D(1), D(2), D(3), D(4)});
  EXPECT_EQ(234, PnlBuf_TbTky().integer);
  EXPECT_EQ(std::string("234"), std::string(PnlBuf_TbTky().display + kTbTkyPlaces - 3, 3));
  Keys({kTbTkyClear});
  EXPECT_EQ(2, PnlBuf_TbTky().state);
  Keys({kTbTkyPoint});
  EXPECT_EQ('.', PnlBuf_TbTky().display[kTbTkyPlaces - 1]);
  EXPECT_EQ('0', PnlBuf_TbTky().display[kTbTkyPlaces - 2]);
  Keys({D(5), D(6), D(7), D(8), D(9)});
  EXPECT_EQ(5678, PnlBuf_TbTky().fraction);
  EXPECT_EQ(4, PnlBuf_TbTky().digits);
  EXPECT_EQ(std::string("0.5678"), std::string(PnlBuf_TbTky().display + kTbTkyPlaces - 6, 6));
  Keys({kTbTkyMinus});
  EXPECT_EQ(std::string("-0.5678"), std::string(PnlBuf_TbTky().display + kTbTkyPlaces - 7, 7));
  EXPECT_NEAR(-0.5678f, TbTky_Value(), 1e-6);
  EXPECT_EQ('\0', PnlBuf_TbTky().display[kTbTkyPlaces]);
}

TEST_F(TbTenKey, NamesShortenedForTheDisplay) {
  TenKeyInput_Pnu_X_TB(0);
  const VolAsgnSet* set = PnlmainV_GetVolAsgn_tky();
  char name[9];
  struct Case {
    const char* from;
    int axis;
    const char* to;
  };
  const Case cases[] = {{"ASPECT X", 0, "ASP X"}, {"ASPECT R", 2, "ASP R"}, {"BDR H", 2, "BDR ALL"},
                        {"BDR H", 1, "BDR H"},    {"LOC X", 2, "LOC X"}};
  for (const Case& c : cases) {
    VolAsgn_SetName(set, 0, c.from);
    change_volasgn_param_name(c.axis);
    ASSERT_TRUE(volAsgn_getName(set, name));
    EXPECT_STREQ(c.to, name) << c.from << " " << c.axis;
  }
  // The name and the value share the 18 places: a name never runs past.
  VolAsgn_SetName(set, 0, "ASPECT X");
  Keys({D(9), D(9), D(9), kTbTkyPoint, D(9), D(9), D(9), D(9)});
  EXPECT_EQ(std::string("ASPECT X"), std::string(PnlBuf_TbTky().display, 8));
  EXPECT_EQ(std::string(" 999.9999"), std::string(PnlBuf_TbTky().display + 9, 9));
  EXPECT_EQ('\0', PnlBuf_TbTky().display[kTbTkyPlaces]);
}

TEST_F(TbTenKey, TrackballDmeSetOfAnAxis) {
  Dme_xyz_colinfo(1);
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tbw(1), &s);
  ASSERT_EQ(2, s.count);
  EXPECT_EQ(0x24, s.rec[0].header[5]) << "group 2, axis 1 in the address form";
  PnlBuf_Tb().localCol = kTbColWhite;  // no channel lit: an empty set
  Dme_xyz_colinfo(1);
  VolAsgn_Read(PnlmainV_GetVolAsgn_tbw(1), &s);
  EXPECT_EQ(0, s.count);
}

TEST_F(TbTenKey, ResizerCommandTableAndAspectConversions) {
  EXPECT_EQ(84, PnlBuf_ResizerGetCmdID(0, 1));
  EXPECT_EQ(162, PnlBuf_ResizerGetCmdID(3, 1));
  EXPECT_EQ(29, PnlBuf_ResizerGetCmdID(4, 3));
  EXPECT_EQ(0, PnlBuf_ResizerGetCmdID(2, 3));
  EXPECT_EQ(0, PnlBuf_ResizerGetCmdID(5, 0));
  EXPECT_FLOAT_EQ(2.5f, TenKeyInput_cnvAspDmeRxData(3, 1, 10.0f));
  EXPECT_FLOAT_EQ(4.0f, TenKeyInput_cnvAspDmeRxData(4, 0, 12.0f));
  EXPECT_FLOAT_EQ(12.0f, TenKeyInput_cnvAspDmeRxData(2, 1, 12.0f));
  EXPECT_TRUE(TenKeyInput_cnvAsp_isNotConvParameter(40));
  EXPECT_TRUE(TenKeyInput_cnvAsp_isNotConvParameter(196));
  EXPECT_FALSE(TenKeyInput_cnvAsp_isNotConvParameter(44));
}

}  // namespace
}  // namespace pnl_test
