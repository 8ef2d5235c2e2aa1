// Crosspoint block model: the button lamp, the unlit source colour, the
// pair to primitive conversion and the AUX-type bus lookups, on status
// images filled through the command handler's decoders.
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_xptasgn.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

int g_macro_mode = 255;  // attach mode of the button's event, 255 none

class XptModelTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    g_macro_mode = 255;
    // LED button 1..4 of line 1 unit 0 belong to block 99.
    LgDevEntry_t defs[4];
    for (int i = 0; i < 4; ++i) defs[i] = {99, LG_DEV_LED_BTN, static_cast<uint16_t>(i + 1)};
    Lgblock_SetInitPhs2LgDevConv(1, 0, LG_DEV_LED_BTN, 4, defs);
    Lgblock_SetPhs2LgDevMaxTbl(1, 0, LG_DEV_LED_BTN, 4);
    XptTlyLinks& k = XptTly_Links();
    k.MeXptMacroBusToSspBus = [](int code) { return code; };
    k.MacroAttach_GetFastIndex = [](uint32_t, int) { return 1; };
    k.MacroAttachMeXptButtonMacroModeGet = [](int, int, uint32_t, int, int, int, int, int, int, int) {
      return g_macro_mode;
    };
    k.MacroEventRunSts = [](int mode, int) { return mode; };
    led.addr = {1, 0, LG_DEV_LED_BTN, 2};
  }
  void TearDown() override {
    Lgblock_FreeAllPhs2LgDevConv();
    TlyFixture::TearDown();
  }
  // A button of the A row of ME 1 showing `pair`; the bus has 10 selected.
  XptLampArgs Args(uint16_t pair, int sel_colour = PMP_COL_AMBER) {
    XptLampArgs a{};
    a.sel_pair = 10;
    a.btn_pair = pair;
    a.partner_pair = 0xFFFF;
    a.sel_colour = sel_colour;
    a.me = 1;
    a.attach_mode = 128;
    a.dme_row = 255;
    a.macro_bus = MEBUS_A;
    a.bkgd_row = 1;
    a.setup_me = 1;
    return a;
  }
  std::pair<int, int> Lamp() const { return {led.lamp, led.color}; }
  LgDevLedStatus_t led{};
};

TEST_F(XptModelTest, ButtonLampByMacroStatus) {
  struct Case {
    const char* name;
    int status;  // 255: no attachment
    uint16_t pair;
    int sel_colour, level, colour;
  } cases[] = {
      {"selected", 255, 10, 2, 2, 2},
      {"selected on air", 255, 10, 9, 2, 9},
      {"status 1 selected", 1, 10, 2, 3, 4},
      {"status 1 unselected", 1, 11, 2, 3, 4},
      {"status 2", 2, 11, 2, 3, 2},
      {"status 3 selected on air", 3, 10, 9, 3, 9},
      {"status 3 selected", 3, 10, 2, 3, 2},
      {"status 3 unselected", 3, 11, 9, 3, 2},
      {"status 4 selected", 4, 10, 9, 2, 9},
      {"status 4 unselected", 4, 11, 9, 2, 4},
      {"status 254", 254, 10, 9, 0, 1},
      {"unselected, no colour setup", 255, 11, 2, 0, 1},
  };
  for (const Case& c : cases) {
    g_macro_mode = c.status;
    devTlyMacrolightingLed_pnu_x(Args(c.pair, c.sel_colour), &led);
    EXPECT_EQ(std::make_pair(c.level, c.colour), Lamp()) << c.name;
  }
  // Statuses 5..253 keep the lamp as it is.
  g_macro_mode = 100;
  devTlyMacrolightingLed_pnu_x(Args(10, 9), &led);
  EXPECT_EQ(std::make_pair(0, 1), Lamp());
  // Without a logical device there is no macro status: the plain selected lamp.
  g_macro_mode = 1;
  LgDevLedStatus_t no_device{};
  no_device.addr = {1, 0, LG_DEV_LED_BTN, 9};
  devTlyMacrolightingLed_pnu_x(Args(10), &no_device);
  EXPECT_EQ(std::make_pair(2, 2), std::make_pair(int(no_device.lamp), int(no_device.color)));
}

// A module-inhibited button's pair carries bit 15 and is never the
// selected pair, on the ME-row lamp and on the ME-AUX lamp (whose table
// entries carry the bit too).  On the ME-AUX lamp the macro status 255
// (register 255, no attachment) is "none": the lamp is drawn, not kept.
int g_meaux_register = 255;
TEST_F(XptModelTest, InhibitedPairIsNeverSelectedAndMeAuxStatus255IsNone) {
  g_macro_mode = 255;
  led.lamp = PMP_LAMP_ON_HIGH;
  devTlyMacrolightingLed_pnu_x(Args(0x8000 | 10, PMP_COL_RED), &led);
  EXPECT_EQ(std::make_pair(0, 1), Lamp()) << "ME row: inhibited pair of the selected source";

  XptTly_Links().AuxXptAttachRegister = [](uint32_t, int, int, int, int, int, int, int) { return g_meaux_register; };
  struct Case {
    const char* name;
    int reg;  // the attachment register; -1 none
    uint16_t pair;
    int level, colour;
  } cases[] = {
      {"register 255, the selected source", 255, 10, 2, 9},
      {"register 255, another source", 255, 11, 0, 1},
      {"register 255, inhibited entry of the selected source", 255, 0x8000 | 10, 0, 1},
      {"no register, inhibited entry of the selected source", -1, 0x8000 | 10, 0, 1},
      {"no register, the selected source", -1, 10, 2, 9},
  };
  for (const Case& c : cases) {
    g_meaux_register = c.reg;
    MeAuxLampArgs a{};
    a.sel_pair = 10;
    a.btn_pair = c.pair;
    a.sel_colour = PMP_COL_RED;
    a.me = 1;
    a.setup_me = 1;
    a.bus_id = 3;
    a.meaux_delegated = true;
    led.lamp = PMP_LAMP_BLINK;  // a state the lamp must not keep
    led.color = PMP_COL_GREEN;
    devTlyMeAuxMacrolightingLed2(a, &led);
    EXPECT_EQ(std::make_pair(c.level, c.colour), Lamp()) << c.name;
  }
}

TEST_F(XptModelTest, UnlitSourceColourFromTheSwitcher) {
  // Pair 11: video half primitive 0x0010 kind 0, key half 0x0011 kind 0.
  ASSERT_TRUE(PairInfo(11, 0, 0x0010, 0, 0x0011));
  ASSERT_TRUE(Colour(0, 0x0010, 3));
  ASSERT_TRUE(Colour(0, 0x0011, 5));
  Stup(0x908C) = 1;  // glow
  devTlyMacrolightingLed_pnu_x(Args(11), &led);
  EXPECT_EQ(std::make_pair(1, 1), Lamp()) << "bus button colour off";
  Stup(0x908F, 1) = 1;
  devTlyMacrolightingLed_pnu_x(Args(11), &led);
  EXPECT_EQ(std::make_pair(1, 16 + 3), Lamp());
  XptLampArgs key = Args(11);
  key.key_half = 1;
  devTlyMacrolightingLed_pnu_x(key, &led);
  EXPECT_EQ(std::make_pair(1, 16 + 5), Lamp()) << "the key half's primitive";
  // A key row shows colours only with the key-bus colour setup.
  XptLampArgs key_row = Args(11);
  key_row.bkgd_row = 0;
  devTlyMacrolightingLed_pnu_x(key_row, &led);
  EXPECT_EQ(std::make_pair(1, 1), Lamp());
  // A colour byte beyond the user colours shows white.
  ASSERT_TRUE(Colour(0, 0x0010, 9));
  devTlyMacrolightingLed_pnu_x(Args(11), &led);
  EXPECT_EQ(std::make_pair(1, 1), Lamp());
  // An inhibited pair is dark.
  int level = -1, colour = -1;
  pnu_x_GetXptSourceColor(1, 0x8000 | 11, 0, 1, &level, &colour);
  EXPECT_EQ(std::make_pair(0, 1), std::make_pair(level, colour));
}

TEST_F(XptModelTest, PairToPrimitive) {
  ASSERT_TRUE(PairInfo(300, 1, 0x0010, 2, 0x0011));
  int prim = -1;
  uint16_t code = 0;
  ASSERT_TRUE(conv_pair_no_to_primary(300, 0, &prim, &code));
  EXPECT_EQ(SspPrimToPnlPrimNo(0x0010) + 294, prim);
  EXPECT_EQ(0x0010, code);
  ASSERT_TRUE(conv_pair_no_to_primary(300, 1, &prim, &code));
  EXPECT_EQ(SspPrimToPnlPrimNo(0x0011) + 2 * 294, prim);
  EXPECT_FALSE(conv_pair_no_to_primary(300, 2, &prim, &code));
  EXPECT_FALSE(conv_pair_no_to_primary(0, 0, &prim, &code));
  EXPECT_FALSE(conv_pair_no_to_primary(301, 0, &prim, &code));
  ASSERT_TRUE(PairInfo(5, 3, 0x0010, 0, 0xFFFF));
  EXPECT_FALSE(conv_pair_no_to_primary(5, 0, &prim, &code)) << "kind above 2";
  EXPECT_FALSE(conv_pair_no_to_primary(5, 1, &prim, &code)) << "unknown code";
}

TEST_F(XptModelTest, AuxInfoOfMeAndDmeBuses) {
  // Id 99: P/P key 1 video half (bus 7); id 100: its key half (bus 8).
  ASSERT_TRUE(MeXpt(0, 7, 12, true, true));
  ASSERT_TRUE(MeXpt(0, 8, 13, false, true));
  AuxXptInfo v = aux_xpt_info_get(99, 0, 0);
  EXPECT_EQ(12, v.pair);
  EXPECT_EQ(1, v.tally);
  EXPECT_EQ(0, v.key_flag) << "a video half";
  EXPECT_EQ(1, HighTallyFlag[7]);
  AuxXptInfo k = aux_xpt_info_get(100, 0, 0);
  EXPECT_EQ(13, k.pair);
  EXPECT_EQ(1, k.key_flag);
  // Key 1 of the P/P with key type 2: its source bus takes no key half.
  ASSERT_TRUE(Rov3({0x00, 0xE1, 0x01, 0x01, 0, 2}));
  EXPECT_EQ(0, aux_xpt_info_get(100, 0, 0).key_flag);

  // DME 1 with the DME link setting 0: the key bus takes the key half.
  EXPECT_EQ(1, aux_xpt_info_get(76, 0, 0).key_flag);
  EXPECT_EQ(0, aux_xpt_info_get(75, 1, 0).key_flag);

  // A refused bus keeps the presets.
  for (int id : {216, 1000, -1}) {
    const AuxXptInfo r = aux_xpt_info_get(id, 1, 0);
    EXPECT_EQ(std::make_tuple(255, 0xFFFF, 0, 0), std::make_tuple(r.button, r.pair, r.tally, r.key_flag)) << id;
  }
  XptTly_Links().AuxXptEnableCheck = [](int) { return 0; };
  const AuxXptInfo r = aux_xpt_info_get(99, 1, 0);
  EXPECT_EQ(std::make_tuple(255, 0xFFFF, 0, 0), std::make_tuple(r.button, r.pair, r.tally, r.key_flag));
}

TEST_F(XptModelTest, PairToAuxCrosspoint) {
  const int block = pnu_x_xpt_BusId_to_BlockId(5);  // AUX 5
  ASSERT_GE(block, 0);
  const int table = pnlStup_GetXptTableAssign(block);
  ASSERT_GE(table, 0);
  ASSERT_LT(table, kXptTables);
  // Crosspoint 3 holds pair 40 inhibited, crosspoint 7 holds it plainly.
  std::vector<uint8_t> t(300 * 2);
  int assign_table = -1;
  const int row = PnlStup_FindRow(0x9000, &assign_table);
  uint8_t* entries = &eng[Get_p_PnlStupEngTbl()[row].buf_offset + static_cast<size_t>(table) * 600];
  auto put = [&](int xpt, uint16_t v) {
    entries[2 * (xpt - 1)] = static_cast<uint8_t>(v);
    entries[2 * (xpt - 1) + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(3, 0x8000 | 40);
  put(7, 40);
  ASSERT_EQ(40, pnlStup_GetXptAssign(table, 7));
  EXPECT_EQ(6, pair_id_to_aux_xpt(40, 5));
  put(7, 0x8000 | 40);
  EXPECT_EQ(255, pair_id_to_aux_xpt(40, 5)) << "an inhibited entry never matches";
  EXPECT_EQ(255, pair_id_to_aux_xpt(0, 5));
  EXPECT_EQ(255, pair_id_to_aux_xpt(301, 5));
}

TEST_F(XptModelTest, ShiftCheckSearchesTheRowsButtons) {
  // Page p shows pairs 100 p + button on the row's 8 buttons.
  XptTly_Links().xpt_to_pair_id = [](int button, int, int, int page) { return 100 * page + button; };
  PnlBuf.row[2].lastPos = 8;
  EXPECT_EQ(1, pnu_x_devTly_ME_XPT_ShiftCheck(2, 0, 107, 1));
  EXPECT_EQ(255, pnu_x_devTly_ME_XPT_ShiftCheck(2, 0, 108, 1)) << "past the row's buttons";
  EXPECT_EQ(255, pnu_x_devTly_ME_XPT_ShiftCheck(2, 0, 107, 0));
}

TEST(XptModelPure, BusKindsAndEntries) {
  const std::pair<int, int> kinds[] = {{75, 2}, {76, 1}, {90, 1}, {99, 2}, {100, 1}, {129, 1}, {128, 2},
                                       {91, 0}, {119, 0}, {213, 0}, {74, 0}, {215, 0}, {114, 1}, {113, 2},
                                       {145, 1}, {151, 1}, {152, 2}, {175, 1}, {191, 1}, {190, 2}, {198, 1},
                                       {212, 1}, {211, 2}};
  for (auto [id, kind] : kinds) EXPECT_EQ(kind, pnu_x_checkBusIsKey(id)) << id;
  const uint8_t bytes[2] = {0x03 | (45 << 2), 2};  // pair 45 + 2 x 64, on air, key source
  const XptBusEntry e = pnu_x_xpt_DecodeEntry(bytes);
  EXPECT_TRUE(e.key_source);
  EXPECT_TRUE(e.on_air);
  EXPECT_EQ(45 + 128, e.pair);
  const std::pair<int, int> sets[] = {{0, 99}, {5, 114}, {6, 124}, {11, 139}, {12, 142}, {13, 143}, {14, 255}};
  for (auto [set, block] : sets) EXPECT_EQ(block, pnu_x_xpt_SetToBlock(set)) << set;
}

}  // namespace
}  // namespace tly_test
