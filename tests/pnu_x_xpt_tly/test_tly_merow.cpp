// ME crosspoint row lamps: the A/B and key rows drawn from bus entries
// that went through the command handler's decoders, the utility-mode bus
// table, and Clear and Refresh of the whole block.
#include <vector>

#include "lgblock/lgblock.h"
#include "menu_if/pnlopcmd.h"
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
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/tly_install.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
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
    // LED buttons 1..250 of line 1 unit 0 are the block's devices.
    std::vector<LgDevEntry_t> defs(250);
    for (size_t i = 0; i < defs.size(); ++i)
      defs[i] = {static_cast<uint8_t>(block_), LG_DEV_LED_BTN, static_cast<uint16_t>(i + 1)};
    Lgblock_SetInitPhs2LgDevConv(1, 0, LG_DEV_LED_BTN, defs.size(), defs.data());
    Lgblock_SetPhs2LgDevMaxTbl(1, 0, LG_DEV_LED_BTN, defs.size());
    Lgblock_SetDetectedBlock(block_, true);
    Posted();
  }
  void TearDown() override {
    Lgblock_SetDetectedBlock(block_, false);
    Lgblock_FreeAllPhs2LgDevConv();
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
  for (int bank : {10, 12, 127}) {
    devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
    ASSERT_EQ(Shift(3), std::make_pair(int(PMP_LAMP_ON_HIGH), int(PMP_COL_AMBER))) << "the control lamp";
    GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0x80 | bank, 1);
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(bank * 36 + 4);
    devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
    EXPECT_EQ(Shift(3), kUnlit) << bank;
    GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0x80 | 3, 1);
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(3 * 36 + 4);
  }
  UtlSel_Init();
  GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0, 1);
  LgBlock_LineState().keyBusUtilMeXptCount[kMe] = 0;
}

// What the engines behind the key-bus utility buttons answer.
struct KbuEngines {
  int macro_state = 0;       // macro register lamp state
  int filled = 0;            // shot-box register filled
  int current = -1;          // shot-box current register
  int result = 0, kind = 0;  // utility function lamp result and kind
  int attach = -1;           // macro attachment state, -1 none
  int event = -1, list = -1;
  std::vector<uint8_t> data;  // the event's data record
  uint64_t function = 0;
};
KbuEngines g_kbu;

// The key-2 row on bank 3 with five utility buttons: button 108 (bank 3,
// button 0) on row button 0, its neighbour 109 selected unless a case
// selects 108.
class KeyBusUtilTest : public MeRowTest {
 protected:
  static constexpr int kButton = 3 * 36;
  void SetUp() override {
    MeRowTest::SetUp();
    g_kbu = {};
    LgBlock_LineState().keyBusUtilMeXptCount[kMe] = 5;
    GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0x80 | 3, 1);
    XptTlyLinks& k = XptTly_Links();
    k.SB_UTIL_LCD_Set_Macro_dt = [](int) { return g_kbu.macro_state; };
    k.ShotBoxRegisterFilled = [](int) { return g_kbu.filled; };
    k.SS_PhsRgn_getCurRegNo = [] { return g_kbu.current; };
    k.SB_UTIL_LCD_Set_dt = [](uint64_t f, int* kind, int) {
      g_kbu.function = f;
      *kind = g_kbu.kind;
      return g_kbu.result;
    };
    k.MacroAttach_GetLgDevList = [](int) { return 77; };
    k.MacroAttachRegStatus = [](uint32_t, int event, const uint8_t* data, int len, int list, int, int* state) {
      g_kbu.event = event;
      g_kbu.data.assign(data, data + (data ? len : 0));
      g_kbu.list = list;
      *state = g_kbu.attach;
      return g_kbu.attach >= 0 ? 1 : 0;
    };
    k.MacroEventRunSts = [](int state, int) { return state; };
  }
  void TearDown() override {
    for (int i = 0; i < 5; ++i) Assign(i, 0, 0);
    UtlSel_Init();
    GinitSts_KeyBusUtilAssign_ModeSet(nullptr, kMe, 0, 1);
    LgBlock_LineState().keyBusUtilMeXptCount[kMe] = 0;
    MeRowTest::TearDown();
  }
  void Assign(int i, uint8_t mode, uint64_t function) {
    uint8_t* e = &eng[81304 + 16 * (kButton + i)];
    e[0] = mode;
    memcpy(e + 8, &function, 8);
  }
  std::pair<int, int> Draw(bool selected) {
    Pnlmain_SetKEY_BUS_UITL_SEL_NO(selected ? kButton : kButton + 1);
    devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
    return Btn(3, 0);
  }
};

constexpr std::pair<int, int> L2(int level, int colour) { return {level, colour}; }

TEST_F(KeyBusUtilTest, ButtonLampByActionModeAndEngineAnswer) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool selected;
    int macro_state, filled, current, result, kind;
    std::pair<int, int> lamp;
  };
  const Case cases[] = {
      {"mode 0 never lights", 0, true, 3, 1, 7, 2, 1, kUnlit},
      {"selection: the selected button", 1, true, 0, 0, -1, 0, 0, L2(2, PMP_COL_AMBER)},
      {"selection: another button", 1, false, 0, 0, -1, 0, 0, kUnlit},
      {"macro register with a state, selected", 3, true, 3, 0, -1, 0, 0, L2(2, PMP_COL_AMBER)},
      {"macro register state 6", 3, false, 6, 0, -1, 0, 0, L2(3, PMP_COL_AMBER)},
      {"macro register state 1, not selected", 3, false, 1, 0, -1, 0, 0, kUnlit},
      {"no macro register state, selected", 3, true, 0, 0, -1, 0, 0, kUnlit},
      {"shot box: filled current register", 4, false, 0, 1, 7, 0, 0, L2(2, PMP_COL_AMBER)},
      {"shot box: filled, another current", 4, true, 0, 1, 8, 0, 0, kUnlit},
      {"shot box: empty current register", 4, false, 0, 0, 7, 0, 0, kUnlit},
      {"utility on", 2, false, 0, 0, -1, 2, 1, L2(2, PMP_COL_AMBER)},
      {"utility on: pre/post macro", 2, false, 0, 0, -1, 2, 7, L2(2, PMP_COL_GREEN)},
      {"pending selection on another button", 2, false, 0, 0, -1, 2, 2, kUnlit},
      {"pending selection on this button", 2, true, 0, 0, -1, 2, 2, L2(2, PMP_COL_AMBER)},
      {"second state", 5, false, 0, 0, -1, 3, 1, L2(2, PMP_COL_AMBER)},
      {"flashing", 2, false, 0, 0, -1, 8, 1, L2(4, PMP_COL_AMBER)},
      {"off", 2, false, 0, 0, -1, 1, 1, kUnlit},
  };
  for (const Case& c : cases) {
    Assign(0, c.mode, 7);
    g_kbu.macro_state = c.macro_state;
    g_kbu.filled = c.filled;
    g_kbu.current = c.current;
    g_kbu.result = c.result;
    g_kbu.kind = c.kind;
    EXPECT_EQ(Draw(c.selected), c.lamp) << c.what;
  }
  EXPECT_EQ(g_kbu.function, 7u) << "the engine is asked for the button's function";
  // Without the engines every mode reads unlit.
  XptTly_LinksResetForTest();
  for (uint8_t mode : {2, 3, 4}) {
    Assign(0, mode, 7);
    Draw(false);
    Assign(0, 1, 7);
    ASSERT_EQ(Draw(true), L2(2, PMP_COL_AMBER)) << "the control lamp";
    Assign(0, mode, 7);
    EXPECT_EQ(Draw(true), kUnlit) << int(mode);
  }
}

TEST_F(KeyBusUtilTest, FadeToBlackFollowsTheFirstMesTransitionState) {
  Assign(0, 2, 7);
  g_kbu.kind = 8;
  struct Case {
    const char* what;
    int result, state;
    bool protect;
    std::pair<int, int> lamp;
  };
  const Case cases[] = {
      {"ready", 2, 0, false, L2(2, PMP_COL_AMBER)},
      {"faded", 1, 3, false, L2(2, PMP_COL_RED)},
      {"another state keeps the level in white", 2, 1, false, L2(2, PMP_COL_WHITE)},
      {"another state, function off", 1, 2, false, L2(0, PMP_COL_WHITE)},
      {"protected while ready", 2, 0, true, L2(2, PMP_COL_WHITE)},
      {"protected while faded", 8, 3, true, L2(4, PMP_COL_WHITE)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Rov3({0, 0x95, 0, 1, static_cast<uint8_t>(c.state)})) << c.what;
    ASSERT_TRUE(Rov3({1, 0x95, 0, 1, 3})) << "another ME's state is not read";
    sys[9] = c.protect ? 1 : 0;  // simulation mode sets the fade-to-black protect
    g_kbu.result = c.result;
    EXPECT_EQ(Draw(false), c.lamp) << c.what;
  }
  sys[9] = 0;
}

TEST_F(KeyBusUtilTest, MacroAttachmentOverridesTheLamp) {
  struct Case {
    const char* what;
    uint8_t mode;
    int attach;
    std::pair<int, int> lamp;
  };
  const Case cases[] = {
      {"running", 1, 1, L2(3, PMP_COL_GREEN)},
      {"state 2", 1, 2, L2(3, PMP_COL_AMBER)},
      {"state 3", 1, 3, L2(3, PMP_COL_AMBER)},
      {"state 4 keeps the lamp", 1, 4, L2(2, PMP_COL_AMBER)},
      {"no attachment", 1, -1, L2(2, PMP_COL_AMBER)},
      {"over an unlit utility function", 2, 1, L2(3, PMP_COL_GREEN)},
      {"over a filled shot-box register", 4, 2, L2(3, PMP_COL_AMBER)},
      {"mode 0 stays dark", 0, 1, kUnlit},
  };
  g_kbu.filled = 1;
  for (const Case& c : cases) {
    Assign(0, c.mode, 7);
    g_kbu.attach = c.attach;
    EXPECT_EQ(Draw(true), c.lamp) << c.what;
  }
  // The event names the ME, and the button by bank and number 1..36, in the block's list.
  Assign(4, 1, 7);
  g_kbu.attach = 1;
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(kButton + 4);
  devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
  EXPECT_EQ(Shift(3), L2(3, PMP_COL_GREEN));
  EXPECT_EQ(g_kbu.event, kMacroEventKeyBusUtil);
  EXPECT_EQ(g_kbu.data, (std::vector<uint8_t>{4, 1, 3, 5})) << "ME1 main, bank 3, button 5";
  EXPECT_EQ(g_kbu.list, 77);
}

TEST_F(KeyBusUtilTest, ShortcutModeBlinksEveryButtonTheSelectedGreen) {
  for (int i = 0; i < 5; ++i) Assign(i, 0, 0);
  const uint8_t shortcut[4] = {0x80, 0x06, 3, 0};
  pnlOpCmd_decode(4, shortcut);
  ASSERT_EQ(Get_UTL_MenuShotCut_dt_mode(), 3);
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(kButton + 2);
  devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
  for (int i : {0, 1, 3}) EXPECT_EQ(Btn(3, i), L2(3, PMP_COL_AMBER)) << i;
  EXPECT_EQ(Btn(3, 2), L2(3, PMP_COL_GREEN));
  EXPECT_EQ(Shift(3), L2(3, PMP_COL_AMBER));
  PnlOpCmd_ResetForTest();
  devTly_PNU_X_MeXpt_KeyBusUtil(block_, area_, 3);
  EXPECT_EQ(Btn(3, 0), kUnlit) << "mode 0 outside the shortcut mode";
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

// Refresh marks the two-line marker of every character display: the same
// text drawn after it goes out again, in the one-line and two-line forms.
TEST_F(MeRowTest, RefreshResendsTheCharacterDisplays) {
  auto* d = reinterpret_cast<LgDevCharDispStatus_t*>(area_ + lgarea::XPT_CHR + 5 * LG_REC_CHR);
  d->addr = {1, 0, LG_DEV_CHARDISP, 6};
  for (int two_line : {0, 1}) {
    uint8_t modes[2] = {0, 0};
    pnu_x_me_xpt_CharDisp(d, two_line, modes, "CAM1", "CAM2");
    Posted();
    pnu_x_me_xpt_CharDisp(d, two_line, modes, "CAM1", "CAM2");
    EXPECT_EQ(Posted(), 0u) << "unchanged: nothing sent (" << two_line << ")";
    devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh(kMe);
    EXPECT_EQ(Posted(), 0u) << "Refresh only marks";
    pnu_x_me_xpt_CharDisp(d, two_line, modes, "CAM1", "CAM2");
    EXPECT_EQ(Posted(), 1u) << "after Refresh (" << two_line << ")";
  }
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
  // The pair whose second bus is `second` mixes: mix mode, enable, no
  // mix running to its end.
  void MixActive(int second) {
    AuxMix(0x80, 0x9E, second, 1);
    AuxMix(0xA1, 0x9E, second, 1);
    AuxMix(0x80, 0x96, second, 0);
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
  MixActive(2);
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
  // Only the first bus of a mixing pair shows its partner's source; AUX 2
  // and AUX 3 mix as well, so only the bus's place in its pair decides.
  AuxXpt(2, 56, false);
  AuxXpt(3, 56, false);
  MixActive(3);
  struct Direct {
    const char* what;
    int bus_id;
    uint16_t pair;
    bool lit;
  };
  const Direct direct[] = {
      {"the partner's pair", kAux1, 56, true},
      {"the partner's pair on an inhibited button", kAux1, 56 | 0x8000, true},
      {"a pair 256 above it", kAux1, 56 + 256, false},
      {"the second bus of the pair", 2, 56, false},
  };
  for (const Direct& d : direct) {
    int colour = 0, level = 0;
    EXPECT_EQ(devTly_AuxMix_Xpt_ligntingLed2(d.bus_id, d.pair, &colour, &level), d.lit) << d.what;
    if (d.lit) {
      EXPECT_EQ(std::make_pair(level, colour), std::make_pair(int(PMP_LAMP_BLINK), int(PMP_COL_AMBER))) << d.what;
    }
  }
}

}  // namespace
}  // namespace tly_test
