// ME crosspoint row lamps: the A/B and key rows drawn from bus entries
// that went through the command handler's decoders, the utility-mode bus
// table, and Clear and Refresh of the whole block.
#include "lgblock/lgblock.h"
#include "setup/setup_xptasgn.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "switcher/swr_status.h"
#include "cmd_ctrl/cmd_roots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "node/node_handlers.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_initsts.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "pnu_x_xpt_tly/tly_install.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kMe = 1;
constexpr int kCount = 10;  // source buttons per row

class MeRowTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    block_ = UseMeBlock(kMe, kCount);
    ASSERT_GE(block_, 0);
    node_.block = block_;
    area_ = lgBlock_getBlockStatus(block_);
    ASSERT_NE(area_, nullptr);
    // Every LED record of the area gets a device, all lamps start unlit.
    int n = 1;
    auto address = [&](size_t off, int count) {
      for (int i = 0; i < count; ++i) {
        auto* r = reinterpret_cast<LgDevLedStatus_t*>(area_ + off + i * LG_REC_LED);
        *r = {};
        r->addr = {1, 0, LG_DEV_LED_BTN, static_cast<uint8_t>(n++ % 250 + 1)};
        r->color = PMP_COL_WHITE;
      }
    };
    address(lgarea::XPT_SHIFT, 4 + 320);
    address(lgarea::XPT_LED, 80);
    address(lgarea::XPT_FUNC, 3);
    Lgblock_SetDetectedBlock(block_, true);
    Posted();
  }
  void TearDown() override {
    Lgblock_SetDetectedBlock(block_, false);
    TlyFixture::TearDown();
  }
  void ShiftMode(int mode) {
    eng[9015 + kMe] = 0;  // the row uses crosspoint table 0
    eng[9000] = static_cast<uint8_t>(mode);
  }
  void UtilSlot(int slot, uint16_t mode) {
    memcpy(&Stup(0x90A5, 2 * (4 * kMe + slot)), &mode, 2);
  }
  LgDevLedStatus_t& Led(int record) { return *reinterpret_cast<LgDevLedStatus_t*>(area_ + record * LG_REC_LED); }
  std::pair<int, int> Btn(int row, int i) { return {Led(4 + 80 * row + i).lamp, Led(4 + 80 * row + i).color}; }
  std::pair<int, int> Shift(int row) { return {Led(row).lamp, Led(row).color}; }
  // Buttons of a row that are lit (level 2).
  std::vector<int> Lit(int row) {
    std::vector<int> v;
    for (int i = 0; i < kCount; ++i)
      if (Btn(row, i).first == PMP_LAMP_ON_HIGH) v.push_back(i);
    return v;
  }
  void Pass(int selector) { devTly_PNU_X_ME_XPT_bus_common(selector, &node_, area_); }

  int block_ = -1;
  NODE_BODY node_{};
  uint8_t* area_ = nullptr;
};

const std::pair<int, int> kUnlit{0, PMP_COL_WHITE};

TEST_F(MeRowTest, ARowLightsTheSelectedPairByItsTally) {
  struct Case {
    const char* what;
    int pair;
    bool on_air, key_source;
    std::vector<int> lit;
    int colour;
  };
  const Case cases[] = {
      {"on air", 4, true, false, {3}, PMP_COL_RED},
      {"not on air", 6, false, false, {5}, PMP_COL_AMBER},
      {"use key source: nothing", 4, true, true, {}, 0},
      {"pair on no button", 90, true, false, {}, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(MeXpt(kMe, MEBUS_A, c.pair, c.on_air, c.key_source)) << c.what;
    Pass(2);
    EXPECT_EQ(Lit(0), c.lit) << c.what;
    for (int i : c.lit) EXPECT_EQ(Btn(0, i), std::make_pair(int(PMP_LAMP_ON_HIGH), c.colour)) << c.what;
    EXPECT_TRUE(Lit(1).empty()) << c.what;  // the B row is another pass
  }
}

// The sub half of an ME (command ME 7, row code 119) reads its buttons'
// sources through the crosspoint control by its command ME.
TEST_F(MeRowTest, SubHalfRowLightsThePairOfItsOwnTable) {
  XptTly_Links().xpt_to_pair_id = xpt_to_pair_id;
  LgBlockConvData& c = LgBlockConvDataTbl[block_];
  c.effMe = kMe + 6;
  c.mainSub = 1;
  PnlBuf.row[kMe + 6].lastPos = kCount;
  for (int i = 0; i < 3; ++i) PnlBuf.row[kMe + 6].funcPos[i] = 255;
  uint8_t& table = Stup(0x9002, Pnlmain_ConvMeToBlockId(kMe + 6));
  const uint8_t saved_table = table;
  table = 2;  // the sub row's own table
  for (int x = 0; x < 300; ++x) {
    const uint16_t pair = static_cast<uint16_t>(100 + x);
    memcpy(&Stup(0x9000, 2 * (2 * 300 + x)), &pair, 2);
  }
  const int pair = xpt_to_pair_id(3, kMe, kMe + 6, 0) & 0x3FFF;
  ASSERT_GE(pair, 100);
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, pair, true, false));
  Pass(2);
  EXPECT_EQ(Lit(0), std::vector<int>{3});
  table = saved_table;
  PnlBuf.row[kMe + 6].lastPos = 0;
}

TEST_F(MeRowTest, OnlyChangedLampsAreSent) {
  ASSERT_TRUE(MeXpt(kMe, MEBUS_B, 2, true, false));
  Pass(3);
  EXPECT_EQ(Btn(1, 1), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
  EXPECT_EQ(Posted(), 1u);
  Pass(3);
  EXPECT_EQ(Posted(), 0u);  // the same status again sends nothing
  ASSERT_TRUE(MeXpt(kMe, MEBUS_B, 7, true, false));
  Pass(3);
  EXPECT_EQ(Posted(), 2u);  // the new lamp and the old one
  EXPECT_EQ(Btn(1, 1), kUnlit);
  EXPECT_EQ(Lit(1), std::vector<int>{6});
}

TEST_F(MeRowTest, ShiftModeTwoFollowsThePageOfTheSelectedPair) {
  ShiftMode(2);
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 23, false, false));  // button 2 of page 1
  Pass(2);
  EXPECT_EQ(Lit(0), std::vector<int>{2});
  EXPECT_EQ(Shift(0), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER)));
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 3, true, false));  // back on page 0
  Pass(2);
  EXPECT_EQ(Lit(0), std::vector<int>{2});
  EXPECT_EQ(Shift(0), kUnlit);
  // Shift mode 0: the SHIFT button is the crosspoint after the row's buttons.
  ShiftMode(0);
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 1 + kCount, true, false));
  Pass(2);
  EXPECT_TRUE(Lit(0).empty());
  EXPECT_EQ(Shift(0), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
}

TEST_F(MeRowTest, XptHoldLampIsTheSameFromEveryRow) {
  Set_XptHold(kMe, 1);
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 1, true, false));
  ASSERT_TRUE(MeXpt(kMe, MEBUS_B, 2, false, false));
  UtilSlot(0, 2);
  ASSERT_TRUE(MeXpt(kMe, 9, 3, false, false));
  for (int sel : {2, 3, 0, 1}) Pass(sel);
  Posted();
  for (int round = 0; round < 2; ++round)
    for (int sel : {2, 3, 0, 1}) Pass(sel);
  EXPECT_EQ(Posted(), 0u);  // no flip between the rows' passes
  const auto& hold = *reinterpret_cast<LgDevLedStatus_t*>(area_ + lgarea::XPT_FUNC);
  EXPECT_EQ(std::make_pair(int(hold.lamp), int(hold.color)), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
}

TEST_F(MeRowTest, UtilitySlotBusTable) {
  for (int bus = 0; bus < 24; ++bus) ASSERT_TRUE(MeXpt(kMe, bus, 100 + bus, false, false));
  const int expected_bus[14] = {7, 13, 9, 11, 16, 22, 18, 20, 0, 1, 5, -1, 15, 2};
  for (int mode = 0; mode <= 15; ++mode) {
    UtilSlot(3, static_cast<uint16_t>(mode));
    UtilBus u{};
    EXPECT_EQ(UtilMode_Get_MeXpt_bus(3, kMe, kMe, 0, &u), 1);
    if (mode == 11) {
      EXPECT_EQ(std::make_pair(u.bus, u.dme_code), std::make_pair(int(MEBUS_UTL1), kDmeUtilCode1));
    } else if (mode > 13) {
      EXPECT_EQ(u.pair, -1) << mode;
      EXPECT_EQ(u.dme_code, 255) << mode;
    } else {
      EXPECT_EQ(u.bus, expected_bus[mode]) << mode;
      EXPECT_EQ(u.pair, 100 + expected_bus[mode]) << mode;
      EXPECT_EQ(u.dme_code, 255) << mode;
    }
  }
  // The sub half reads the second program's A and B buses.
  UtilBus u{};
  UtilSlot(3, 8);
  UtilMode_Get_MeXpt_bus(3, kMe, kMe, 1, &u);
  EXPECT_EQ(u.bus, 2);
  UtilSlot(3, 9);
  UtilMode_Get_MeXpt_bus(3, kMe, kMe, 1, &u);
  EXPECT_EQ(u.bus, 6);
  Pnlmain_SetDMEUtilMode(kMe, 1);
  UtilSlot(3, 11);
  UtilMode_Get_MeXpt_bus(3, kMe, kMe, 0, &u);
  EXPECT_EQ(std::make_pair(u.bus, u.dme_code), std::make_pair(int(MEBUS_UTL2), kDmeUtilCode2));
}

TEST_F(MeRowTest, KeyRowsInUtilityModeAndOnTheirDelegatedBuses) {
  ASSERT_TRUE(MeXpt(kMe, 7, 2, false, false));   // key 1 fill
  ASSERT_TRUE(MeXpt(kMe, 13, 3, false, false));  // key 2 fill
  ASSERT_TRUE(MeXpt(kMe, 9, 5, true, false));    // key 3 fill
  ASSERT_TRUE(MeXpt(kMe, 8, 7, false, true));    // key 1 source, taking the key half
  UseInitStatus();
  InitStsXpt_t* pad = getXptFlexPadData(&LgBlockConvDataTbl[block_]);
  ASSERT_NE(pad, nullptr);
  // The Varo Ver delegation of each key row (pad bytes 21, 22) names its bus.
  struct Case {
    const char* what;
    uint8_t deleg1, deleg2;
    std::vector<int> lit1, lit2;
  };
  const Case cases[] = {
      {"key 1 fill, key 2 fill", 0, 1, {1}, {2}},
      {"key 3 fill on both rows", 2, 2, {4}, {4}},
      {"key 1 source wants the key half", 25, 0, {6}, {1}},
      {"a key source delegation on a fill entry: nothing", 0, 26, {1}, {}},
      {"a code that names no bus leaves the row", 40, 1, {1}, {2}},
  };
  for (const Case& c : cases) {
    pad->b[21] = c.deleg1;
    pad->b[22] = c.deleg2;
    Pass(0);
    Pass(1);
    EXPECT_EQ(Lit(2), c.lit1) << c.what;
    EXPECT_EQ(Lit(3), c.lit2) << c.what;
  }
  pad->b[21] = 0;
  pad->b[22] = 1;
  Pass(0);
  Pass(1);
  Pnlmain_SetUtilMode(kMe, 1);
  UtilSlot(0, 2);  // key 1 row: key 3 fill
  Pass(0);
  EXPECT_EQ(Lit(2), std::vector<int>{4});
  EXPECT_EQ(Btn(2, 4), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
}

TEST_F(MeRowTest, FreeBusRowsShowTheBusOfTheirKey) {
  UseInitStatus();
  InitStsXpt_t* pad = getXptFlexPadData(&LgBlockConvDataTbl[block_]);
  ASSERT_NE(pad, nullptr);
  Stup(0x9079, kMe) = 2;  // free mode
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 2, false, false));
  ASSERT_TRUE(MeXpt(kMe, MEBUS_B, 4, true, false));
  ASSERT_TRUE(MeXpt(kMe, 9, 6, true, false));  // key 3 fill
  pad->b[17] = 2;              // key 1 row: key 3 fill
  pad->b[18] = kFreeBusNone;   // key 2 row: no bus
  pad->b[19] = 24;             // A row: the B bus
  pad->b[20] = 23;             // B row: the A bus
  for (int sel = 0; sel < 4; ++sel) Pass(sel);
  EXPECT_EQ(Lit(2), std::vector<int>{5});
  EXPECT_EQ(Btn(2, 5), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
  EXPECT_TRUE(Lit(3).empty());
  EXPECT_EQ(Lit(0), std::vector<int>{3});
  EXPECT_EQ(Btn(0, 3), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
  EXPECT_EQ(Lit(1), std::vector<int>{1});
  EXPECT_EQ(Btn(1, 1), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER)));
  // A key beyond the catalogue (a corrupt pad byte) draws nothing.
  pad->b[19] = 200;
  ASSERT_TRUE(MeXpt(kMe, MEBUS_B, 7, true, false));
  Pass(2);
  EXPECT_EQ(Lit(0), std::vector<int>{3});
  Stup(0x9079, kMe) = 0;
}

TEST_F(MeRowTest, KeyBusUtilityRowShowsItsBankWithTheLastButtonOnShift) {
  LgBlock_LineState().keyBusUtilMeXptCount[kMe] = 5;
  GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0x80 | 3, 1);  // key 2 row: bank 3
  for (int i = 0; i < 5; ++i) eng[81304 + 16 * (3 * 36 + i)] = 1;
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(3 * 36 + 2);
  devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
  EXPECT_EQ(Lit(3), std::vector<int>{2});
  EXPECT_EQ(Btn(3, 2), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER)));
  EXPECT_EQ(Shift(3), kUnlit);
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(3 * 36 + 4);  // the last utility button
  devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
  EXPECT_TRUE(Lit(3).empty());
  EXPECT_EQ(Shift(3), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER)));
  EXPECT_EQ(Btn(3, 4), kUnlit);  // not a utility button of this row
  // A bank beyond the ten of the setup draws the row dark.
  GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0x80 | 12, 1);
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(12 * 36 + 4);
  devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
  EXPECT_EQ(Shift(3), kUnlit);
  UtlSel_Init();
  GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0, 1);
  LgBlock_LineState().keyBusUtilMeXptCount[kMe] = 0;
}

TEST_F(MeRowTest, SideFlagLampFollowsTheBusSideFlag) {
  Stup(0x9050) = 0x33;
  Stup(0x9050, 1) = 0xFF;  // every set has its side-flag button
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 1, false, false));
  ASSERT_TRUE(MeXpt(kMe, MEBUS_B, 1, false, false));
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x09, 1, 1, 1}));  // side flag 1 (B bus) on
  Pass(2);
  Pass(3);
  EXPECT_EQ(Btn(0, kCount + 1), kUnlit);
  EXPECT_EQ(Btn(1, kCount + 1), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER)));
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x09, 1, 1, 0}));
  Pass(3);
  EXPECT_EQ(Btn(1, kCount + 1), kUnlit);
}

TEST_F(MeRowTest, RefreshResendsEveryDrawnLampAndClearSendsAllUnlit) {
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 1, true, false));
  Pass(2);
  Posted();
  devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh(kMe);
  EXPECT_EQ(Posted(), 0u);  // Refresh only marks
  Pass(2);
  EXPECT_EQ(Posted(), static_cast<size_t>(kCount + 1 + 1));  // buttons, SHIFT, XPT HOLD
  Stup(0x908C) = 0;
  Led(4 + 3).lamp = PMP_LAMP_ON_HIGH;
  devTly_PNU_X_ME_XPT_LgBlock_Status_Clear(kMe);
  EXPECT_EQ(Posted(), static_cast<size_t>(4 + 320 + 3 + 80));
  for (int r = 0; r < 4 + 320; ++r) ASSERT_EQ(std::make_pair(int(Led(r).lamp), int(Led(r).color)), kUnlit) << r;
  // The Varo Ver's LCDs are blanked too.
  for (int i = 0; i < lgarea::XPT_LCD_N; ++i)
    EXPECT_STREQ(" ", reinterpret_cast<LgDevLcdStatus_t*>(area_ + lgarea::XPT_LCD + i * LG_REC_LCD)->disp.line[0].text)
        << "LCD " << i;
  // A set without detected hardware is left alone.
  Lgblock_SetDetectedBlock(block_, false);
  devTly_PNU_X_ME_XPT_LgBlock_Status_Clear(kMe);
  devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh(kMe);
  EXPECT_EQ(Posted(), 0u);
  EXPECT_EQ(Led(4).lamp, 0);
}

TEST_F(MeRowTest, InstallerBindsTheRowTallies) {
  PnuXXptTly_InstallHooks();
  EXPECT_EQ(node_getTally(NH_devTly_pnu_x_me_xpt_abus), &devTly_pnu_x_me_xpt_abus);
  EXPECT_EQ(node_getTally(NH_devTly_pnu_x_me_xpt_key2), &devTly_pnu_x_me_xpt_key2);
}

// Shift lock of the crosspoint control decides with this block model's
// shift check once the installer has linked them: the switcher's source
// on the A bus moves the A row's shift.
TEST_F(MeRowTest, InstalledShiftCheckMovesTheRowWithTheSwitchersSource) {
  static std::vector<std::string> ops;
  ops.clear();
  Xpt_Send().operate = [](int, int block, const char* path) {
    ops.push_back(std::to_string(block) + " " + path);
    return true;
  };
  PnuXXptTly_InstallHooks();
  ShiftMode(1);  // toggle: unshifted buttons show crosspoints 0..9, shifted 10..19
  for (int x = 0; x < 300; ++x) {
    const uint16_t pair = static_cast<uint16_t>(x + 1);
    memcpy(&eng[2 * x], &pair, 2);
  }
  const std::string a = std::to_string(block_) + " PNU_X_ME_XPT@ME@ABUS@";
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 15, false, false));  // crosspoint 14: only shifted
  xpt_change_shift_lock_check_bus(0, kMe, MEBUS_A);
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 4, false, false));  // crosspoint 3: only unshifted
  xpt_change_shift_lock_check_bus(0, kMe, MEBUS_A);
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 250, false, false));  // on no button: unchanged
  xpt_change_shift_lock_check_bus(0, kMe, MEBUS_A);
  EXPECT_EQ((std::vector<std::string>{a + "SHIFT_ON", a + "SHIFT_OFF"}), ops);
  // The utility bus of a slot as the shift lock reads it: kind, bus, source.
  auto util = Xpt_Links().UtilMode_Get_MeXpt_bus;
  ASSERT_TRUE(util);
  UtilSlot(2, 0);  // the A row's utility slot on key 1 fill (bus 7)
  ASSERT_TRUE(MeXpt(kMe, 7, 12, false, false));
  int kind = -1, bus = -1, pair = -1;
  EXPECT_EQ(1, util(2, kMe, kMe, 0, &kind, &bus, &pair));
  EXPECT_EQ((std::vector<int>{0, 7, 12}), (std::vector<int>{kind, bus, pair}));
  UtilSlot(2, 0xFFFF);  // unassigned
  EXPECT_EQ(0, util(2, kMe, kMe, 0, &kind, &bus, &pair));
  Xpt_SendResetForTest();
  Xpt_LinksResetForTest();
}

}  // namespace
}  // namespace tly_test

namespace tly_test {
namespace {

// The key rows in key-row AUX mode: the key-1 row lights the delegated
// AUX destination, the key-2 row shows the sources of that bus (AUX 1,
// whose mix partner is AUX 2).
class MeAuxRowTest : public MeRowTest {
 protected:
  static void SetUpTestSuite() {
    MeRowTest::SetUpTestSuite();
    zvkCmd_initTable(ZvkcTbl);
  }
  static void TearDownTestSuite() {
    zvkCmd_FreeTable(ZvkcTbl);
    MeRowTest::TearDownTestSuite();
  }
  void SetUp() override {
    MeRowTest::SetUp();
    UseInitStatus();
    Xpt_Links().devAct_AuxDuallink_chk = [] { return 1; };
    Stup(0x9079, kMe) = 1;  // key rows in AUX mode
    // Destination button 0 names AUX 1 (function 13 + n for AUX n).
    for (int i = 0; i < 36; ++i) Word(0x9090, 36 * kMe + i, i == 0 ? 13 + kAux1 : 0xFFFF);
    GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 0);  // delegation button 0: AUX 1
    const int block = pnu_x_xpt_BusId_to_BlockId(kAux1);
    ASSERT_GE(block, 0);
    table_ = pnlStup_GetXptTableAssign(pnu_x_MeAux_AuxtoMeBlock(block, kMe));
    ASSERT_GE(table_, 0);
    // Entry e of the row's table holds pair 50 + e.
    for (int e = 0; e < 40; ++e) Word(0x9000, 300 * table_ + e, 50 + e);
  }
  void TearDown() override {
    Stup(0x9079, kMe) = 0;
    for (int e = 0; e < 40; ++e) Word(0x9000, 300 * table_ + e, 0);
    for (int i = 0; i < 36; ++i) Word(0x9090, 36 * kMe + i, 0);
    Xpt_Links().devAct_AuxDuallink_chk = nullptr;
    MeRowTest::TearDown();
  }
  void Word(uint16_t code, int index, int value) {
    const uint16_t v = static_cast<uint16_t>(value);
    memcpy(&Stup(code, 2 * static_cast<size_t>(index)), &v, 2);
  }
  void AuxXpt(int bus, int pair, bool on_air) {
    const std::vector<uint8_t> p = sw_.SetAuxCrosspoint(bus, SwrStatus::Word(pair, false, on_air));
    ASSERT_EQ(1, zvkCmd_decode(PktView(p.data(), p.size()), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(1),
                               ZvkBuf_TallyUnit(1)));
  }
  void AuxMix(uint8_t group, uint8_t command, int bus, int value) {
    const std::vector<uint8_t> p = sw_.SetAuxMix(group, command, bus - 1, static_cast<uint8_t>(value));
    ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                                ZvkXBuf_TallyUnit(1), nullptr));
  }
  static constexpr int kAux1 = 1;
  int table_ = -1;
  SwrStatus sw_{1};
};

TEST_F(MeAuxRowTest, KeyRowsShowTheDelegatedAuxBus) {
  AuxXpt(kAux1, 53, true);
  Pass(0);
  Pass(1);
  EXPECT_EQ(Lit(2), std::vector<int>{0}) << "the delegated destination";
  EXPECT_EQ(Btn(2, 0), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
  EXPECT_EQ(Lit(3), std::vector<int>{3}) << "AUX 1's source";
  EXPECT_EQ(Btn(3, 3), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_RED)));
  // No delegation: both rows go dark.
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 255);
  Pass(0);
  Pass(1);
  EXPECT_TRUE(Lit(2).empty());
  EXPECT_TRUE(Lit(3).empty());
}

TEST_F(MeAuxRowTest, AuxMixPartnerSourceBlinksByItsWholePairId) {
  AuxXpt(kAux1, 52, false);
  AuxMix(0x80, 0x9E, 2, 1);
  AuxMix(0xA1, 0x9E, 2, 1);
  AuxMix(0x80, 0x96, 2, 0);
  struct Case {
    const char* what;
    int partner_pair;
    std::pair<int, int> lamp6;
  };
  const Case cases[] = {
      {"the partner's source", 56, {PMP_LAMP_BLINK, PMP_COL_AMBER}},
      {"a pair 256 above it", 56 + 256, {0, PMP_COL_WHITE}},
  };
  for (const Case& c : cases) {
    AuxXpt(2, c.partner_pair, false);
    Pass(1);
    EXPECT_EQ(Btn(3, 2), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER))) << c.what;
    EXPECT_EQ(Btn(3, 6), c.lamp6) << c.what;
  }
}

}  // namespace
}  // namespace tly_test
