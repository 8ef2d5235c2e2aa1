// The trackball's numeric entry on its real tree: the DME knob set of the
// selected group and axis with its reads, the ten-key link, the digits and
// the display, and the writes of ENTER read back from the command queue.
#include <thread>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_roots.h"
#include "node/node_trees.h"
#include "pnl_fixture.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_mode.h"
#include "pnu_x_eff/tb_tenkey.h"
#include "pnu_x_eff/tb_work.h"
#include "testutil.h"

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

// A relink asked from another thread (the switcher decoder) is only
// marked; Panel Main makes it once, at the start of its next pass.
TEST_F(TbTenKey, RelinkAskedFromAnotherThreadIsMadeByTheNextPass) {
  std::thread([] { TenKeyInput_Pnu_X_TB_Request(0); }).join();
  EXPECT_FALSE(g_is_linked);
  EXPECT_TRUE(Commands().empty());
  TenKeyInput_Pnu_X_TB_ApplyRequest();
  EXPECT_TRUE(g_is_linked);
  EXPECT_EQ(2u, Commands().size());
  g_is_linked = false;
  TenKeyInput_Pnu_X_TB_ApplyRequest();  // asked once, made once
  EXPECT_FALSE(g_is_linked);
  EXPECT_TRUE(Commands().empty());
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

// ---- RESIZER mode ---------------------------------------------------------------------------
// The reference resizer is key 3 of ME 1 (both green, lit high); the
// switcher reports every resizer on, with crop and beveled edge on.
int g_rot[6][8];
class TbTenKeyResizer : public TbTenKey {
 protected:
  void SetUp() override {
    TbTenKey::SetUp();
    Tb_Links().devTly_ZvkXBufzvkCmdResizerSelectCheck = [](int, int) { return true; };
    Tb_Links().effTly_ResizerRotSelect = [](int me, int key) { return g_rot[me][key] ? g_rot[me][key] : -1; };
    PnlmainV_TbLinks().Pnlstatus_IsCropOn_ZvkXBufTallyResizer = [](int, int) { return true; };
    PnlmainV_TbLinks().Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer = [](int, int) { return true; };
    memset(g_rot, 0, sizeof g_rot);
    node_setAllByAbsPath(kTbBlock, "@PNU_X_TB@RESIZER");
    node_controlPassAll();
    TbWork_SetMode(TB_MODE_RESIZER);
    PnlBufDev& d = PnlBuf_Dev();
    d.ResizerME[1] = kTbLvHigh;
    d.rsz.ResizerMEcol[1] = kTbColGreen;
    PnlBufTb& t = PnlBuf_Tb();
    TbLamp_Set(t.ResizerKEY[0], d.rsz.ResizerKEYcol[0], TB_LAMP_DARK);  // the start-up reference
    t.ResizerKEY[3] = kTbLvHigh;
    d.rsz.ResizerKEYcol[3] = kTbColGreen;
    Parameter(0, 0);
    Commands();
  }
  void TearDown() override {
    Tb_LinksResetForTest();
    PnlmainV_TbLinksResetForTest();
    TbTenKey::TearDown();
  }
  // Parameter 0 LOC .. 4 CROP with only `axis` green.
  static void Parameter(int parameter, int axis) {
    PnlBufTb& t = PnlBuf_Tb();
    PnlBufDev& d = PnlBuf_Dev();
    t.ResizerLocAsp = parameter;
    for (int a = 0; a < 3; ++a) {
      t.ResizerXYZcol[a] = a == axis ? kTbColGreen : kTbColWhite;
      d.rsz.ResizerRotXYZcol[a] = a == axis ? kTbColGreen : kTbColWhite;
    }
    for (int a = 0; a < 4; ++a) t.ResizerXYZCTRcol[a] = a == axis ? kTbColGreen : kTbColWhite;
  }
  static void Keys(std::initializer_list<uint64_t> keys) {
    for (uint64_t k : keys) MenuLinkCallBack_Pnu_X_Resizer(k);
  }
};

// {ME, command, 0, 1, key mask, type, code[, value]} after the packet id
// 10 and the byte count, both in the panel's order (count low byte first
// on this host, as every setup packet the panel queues).
Bytes MaskFrame(uint8_t me, uint8_t command, uint16_t mask, uint8_t type, uint8_t code, const Bytes& value = {}) {
  const uint16_t count = static_cast<uint16_t>(8 + value.size());
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  Bytes b = testutil::Cat({10, 0, 0, me, command, 0, 1, 0, 0, type, code}, value);
  memcpy(&b[1], &count, 2);
  memcpy(&b[7], &mask, 2);
  return b;
}

TEST_F(TbTenKeyResizer, LocXLinksTheTenKeyWithTheResizerSetAndReadsTheKey) {
  TenKeyInput_Pnu_X_TB(0);
  ASSERT_TRUE(g_is_linked);
  EXPECT_EQ(270, g_linked.number);
  EXPECT_EQ(MenuLinkCallBack_Pnu_X_Resizer, g_callback);
  // The set: one switcher entry {10, count 7, ME 1, E3, 0, 1, key 3, 'H', 80}.
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tky(), &s);
  ASSERT_EQ(1, s.count);
  EXPECT_EQ(1, s.rec[0].target);
  EXPECT_EQ((Bytes{10, 0, 7, 1, 0xE3, 0, 1, 3, 'H', 80}), Bytes(s.rec[0].header, s.rec[0].header + 10));
  // The single key read 0x63 of the same parameter.
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(1, c[0].target);
  uint16_t count = 7;
  Bytes read = {10, 0, 0, 1, 0x63, 0, 1, 3, 'H', 80};
  memcpy(&read[1], &count, 2);
  EXPECT_EQ(read, c[0].data);

  // CROP on its fourth edge (bottom, 29) links LED 274.
  Parameter(4, 3);
  TenKeyInput_Pnu_X_TB(0);
  ASSERT_TRUE(g_is_linked);
  EXPECT_EQ(274, g_linked.number);
  Commands();
  // No axis green: unlinked.
  Parameter(0, -1);
  TenKeyInput_Pnu_X_TB(0);
  EXPECT_FALSE(g_is_linked);
  // The reference key's resizer off: no read, the link stays as it was.
  Parameter(0, 1);
  TenKeyInput_Pnu_X_TB(0);
  ASSERT_TRUE(g_is_linked);
  Commands();
  Tb_Links().devTly_ZvkXBufzvkCmdResizerSelectCheck = [](int, int) { return false; };
  Parameter(0, 0);
  TenKeyInput_Pnu_X_TB(0);
  EXPECT_TRUE(g_is_linked);
  EXPECT_EQ(271, g_linked.number);
  EXPECT_TRUE(Commands().empty());
}

// The typed value of each parameter on each axis becomes the write of the
// command id of the resizer table, to every lit key of every lit ME, then
// the read of that id.
TEST_F(TbTenKeyResizer, EnterWritesTheTableCommandOfTheAxisThenReadsIt) {
  struct Case {
    int parameter, axis;
    uint8_t code;
  };
  const Case cases[] = {{0, 0, 80}, {0, 1, 84}, {0, 2, 40}, {1, 0, 192}, {1, 2, 136}, {2, 1, 116}, {2, 2, 152}};
  // A second lit key (5) and ME (4): both reached.
  PnlBuf_Tb().ResizerKEY[5] = kTbLvHigh;
  PnlBuf_Dev().rsz.ResizerKEYcol[5] = kTbColAmber;
  PnlBuf_Dev().ResizerME[4] = kTbLvHigh;
  PnlBuf_Dev().rsz.ResizerMEcol[4] = kTbColAmber;
  for (const Case& k : cases) {
    Parameter(k.parameter, k.axis);
    if (k.parameter == 2) g_rot[1][3] = g_rot[1][5] = g_rot[4][3] = g_rot[4][5] = 'A';
    TenKeyInput_Pnu_X_TB(0);
    ASSERT_TRUE(g_is_linked) << k.code;
    Commands();
    Keys({kTbTkyMinus, D(1), D(2), kTbTkyPoint, D(5)});
    EXPECT_TRUE(Commands().empty()) << "nothing before ENTER";
    Keys({kTbTkyEnter});
    const std::vector<Cmd> c = Commands();
    ASSERT_EQ(4u, c.size()) << int(k.code);
    EXPECT_EQ(1, c[0].target);
    EXPECT_EQ(MaskFrame(1, 0xE4, 0x28, 'H', k.code, Float(-12.5f)), c[0].data) << int(k.code);
    EXPECT_EQ(MaskFrame(1, 0x64, 0x28, 'H', k.code), c[1].data) << int(k.code);
    EXPECT_EQ(MaskFrame(4, 0xE4, 0x28, 'H', k.code, Float(-12.5f)), c[2].data) << int(k.code);
    EXPECT_EQ(MaskFrame(4, 0x64, 0x28, 'H', k.code), c[3].data) << int(k.code);
    EXPECT_EQ(0, PnlBuf_TbTky().state);
  }
  // ENTER with no axis selected: nothing sent, the typed value kept.
  Parameter(0, 0);
  TenKeyInput_Pnu_X_TB(0);
  Commands();
  Keys({D(7)});
  Parameter(0, -1);
  Keys({kTbTkyEnter});
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(1, PnlBuf_TbTky().state);
  EXPECT_EQ(7, PnlBuf_TbTky().integer);
}

TEST_F(TbTenKeyResizer, RelativeEntryWritesTypeSixtyFourAndKeepsTheValue) {
  TenKeyInput_Pnu_X_TB(0);
  Commands();
  Keys({kTbTkyRelative});
  EXPECT_TRUE(Commands().empty()) << "not entering";
  Keys({D(2), kTbTkyRelative});
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ(MaskFrame(1, 0xE4, 0x08, 64, 80, Float(2.0f)), c[0].data);
  EXPECT_EQ(MaskFrame(1, 0x64, 0x08, 'H', 80), c[1].data) << "the read keeps the entry's type";
  EXPECT_EQ(1, PnlBuf_TbTky().state);
  EXPECT_EQ('2', PnlBuf_TbTky().display[kTbTkyPlaces - 1]);
}

TEST_F(TbTenKeyResizer, BorderOnZWritesBothEdgesNamedBdrAll) {
  Parameter(3, 2);
  TenKeyInput_Pnu_X_TB(0);
  ASSERT_TRUE(g_is_linked);
  EXPECT_EQ(272, g_linked.number);
  char name[9];
  ASSERT_TRUE(volAsgn_getName(PnlmainV_GetVolAsgn_tky(), name));
  EXPECT_STREQ("BDR ALL", name);
  Commands();
  Keys({D(3), kTbTkyEnter});
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(4u, c.size());
  // The 16-bit value follows the 11 bytes (count 10).
  Bytes w160 = MaskFrame(1, 0xE4, 0x08, 'h', 160, Bytes(2, 0)), w162 = MaskFrame(1, 0xE4, 0x08, 'h', 162, Bytes(2, 0));
  w160.resize(11);
  w162.resize(11);
  EXPECT_EQ(w160, Bytes(c[0].data.begin(), c[0].data.begin() + 11)) << "the 16-bit write of 160";
  EXPECT_EQ(13u, c[0].data.size());
  EXPECT_EQ(MaskFrame(1, 0x64, 0x08, 'h', 160), c[1].data);
  EXPECT_EQ(w162, Bytes(c[2].data.begin(), c[2].data.begin() + 11)) << "then 162";
  EXPECT_EQ(Bytes(c[0].data.begin() + 11, c[0].data.end()), Bytes(c[2].data.begin() + 11, c[2].data.end()));
  EXPECT_EQ(MaskFrame(1, 0x64, 0x08, 'h', 162), c[3].data);
  // A key whose beveled edge is off is left out.
  PnlmainV_TbLinks().Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer = [](int, int key) { return key != 3; };
  Keys({D(3), kTbTkyEnter});
  EXPECT_TRUE(Commands().empty());
}

// ROT: the reference key's target rotation select ('A') decides which
// keys the value reaches; a key set to 'B' is left out.
TEST_F(TbTenKeyResizer, RotationMasksFollowTheReferenceKeysSelect) {
  Parameter(2, 0);
  PnlBuf_Tb().ResizerKEY[5] = kTbLvHigh;
  PnlBuf_Dev().rsz.ResizerKEYcol[5] = kTbColAmber;
  g_rot[1][3] = 'A';
  g_rot[1][5] = 'B';
  g_rot[2][6] = 'A';
  uint8_t m[6];
  devAct_PNU_X_ResizerRot_EnableStatus(m);
  EXPECT_EQ((Bytes{0, 0x08, 0x40, 0, 0, 0}), Bytes(m, m + 6));
  // The reference select neither 'A' nor 'B': no key.
  g_rot[1][3] = 'C';
  devAct_PNU_X_ResizerRot_EnableStatus(m);
  EXPECT_EQ(Bytes(6, 0), Bytes(m, m + 6));
  // The states-only form takes a lit key whatever its colour.
  g_rot[1][3] = 'A';
  PnlBuf_Dev().rsz.ResizerKEYcol[3] = kTbColAmber;
  devAct_PNU_X_ResizerRot_EnableStatus(m);
  EXPECT_EQ(Bytes(6, 0), Bytes(m, m + 6)) << "no green key";
  devAct_ResizerRot_EnableStatus(m);
  EXPECT_EQ((Bytes{0, 0x08, 0x40, 0, 0, 0}), Bytes(m, m + 6));
  // Outside ROT every key.
  Parameter(0, 0);
  devAct_ResizerRot_EnableStatus(m);
  EXPECT_EQ(Bytes(6, 0xFF), Bytes(m, m + 6));
  // ENTER on ROT X reaches key 3 only.
  Parameter(2, 0);
  PnlBuf_Dev().rsz.ResizerKEYcol[3] = kTbColGreen;
  TenKeyInput_Pnu_X_TB(0);
  Commands();
  Keys({D(9), D(0), kTbTkyEnter});
  const std::vector<Cmd> c = Commands();
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ(MaskFrame(1, 0xE4, 0x08, 'H', 112, Float(90.0f)), c[0].data);
}

// The tallies' axis sets: in RESIZER mode the resizer set of the axis
// with its read; the DME set in DME mode.
TEST_F(TbTenKeyResizer, TrackballResizerSetOfAnAxis) {
  Dme_xyz_colinfo(1);
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tbrw(1), &s);
  ASSERT_EQ(1, s.count);
  EXPECT_EQ((Bytes{10, 0, 7, 1, 0xE3, 0, 1, 3, 'H', 84}), Bytes(s.rec[0].header, s.rec[0].header + 10));
  ASSERT_EQ(1u, Commands().size());
  Dme_xyz_colinfo(3);  // no fourth axis outside CROP
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
}  // namespace pnl_test
