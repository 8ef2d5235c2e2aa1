// The utility module's lamps and legends on block 122 (module 0): the
// rate keys of banks 22..24 with their names and rates, the bank 20/21
// swap and the once-drawn legends (drawn again after a reconnect), the
// one-pass rewind lamp, the run lamp, the rate key link colours and the
// dropped selection, and a bank past the tables.
#include <cstring>
#include <string>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/util_tly.h"
#include "common/syshooks.h"
#include "setup/setup_items.h"
#include "setup/setup_trans.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kBlock = 122;
int g_bank = 0, g_bank_presses = 0, g_run = 0, g_linked = 0;

class UtilTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    UtilTly_ResetForTest();
    UtlModule_ResetForTest();
    UtlSel_Init();
    g_bank = 0, g_bank_presses = 0, g_run = 0, g_linked = 0;
    EffLinks& e = Eff_Links();
    e.SBU_SbUtil_getSBUTIL = [](int block) { return block == kBlock ? 0 : -1; };
    e.SBU_SbUtil_getSelectedBankID = [](int) { return g_bank; };
    e.SBU_SbUtil_bankButtonEvent = [](int, int, const LgEvConvKey_t* key) {
      ++g_bank_presses;
      if (key && key->code == 20) g_bank = 21;
    };
    e.TLKF_GetRunStatus = [](const REGION_SELECT*) { return g_run; };
    EffTly_Links().checkLinkTo10Key = [](int block, int kind, int number) {
      return block == 122 && kind == LG_DEV_LCD_BTN && number == 0x100 + 3 ? g_linked : 0;
    };
    area = LgBlockStatus + lgarea_offset(kBlock);
    memset(area, 0, lgarea::UTIL_SIZE);
    for (int i = 0; i < lgarea::UTIL_LED_N; ++i) Led(i)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(i + 1)};
    for (int i = 0; i < 24; ++i) Lcd(i)->addr = {0, 1, PMP_DEV_LCD_BTN, static_cast<uint8_t>(i + 1)};
    node.block = kBlock;
    Posted();
  }
  void TearDown() override {
    EffTly_LinksResetForTest();
    Eff_Links() = EffLinks{};
    UtilTly_ResetForTest();
    UtlSel_Init();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Led(int i) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::UTIL_LED + i * LG_REC_LED); }
  LgDevLcdStatus_t* Lcd(int k) { return reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::UTIL_LCD + k * LG_REC_LCD); }
  std::pair<int, int> Lamp(int i) { return {Led(i)->lamp, Led(i)->color}; }
  std::pair<int, int> Colours(int k) { return {Lcd(k)->color1, Lcd(k)->color2}; }
  std::string Line(int k, int n) { return Lcd(k)->disp.line[n].text; }
  void Pass() { devTly_pnu_x_Util(&node, area, 0); }
  // Rate target code of (bank 22..24, key).
  void Code(int bank, int key, uint8_t code) { Stup(0x9083, static_cast<size_t>((bank - 22) * 24 + key)) = code; }

  uint8_t* area = nullptr;
  NODE_BODY node{};
};

// Bank 22: key 0 code 0x11 with a ME1 key 1 rate of 0x01 0x25 shows
// "ME1 K1" over " 125" White on DarkGreen in the two-line form; a second
// program key without program output mode 4 is empty Gray on Black; the
// bank's LED is lit and the others are off.
TEST_F(UtilTlyTest, RateKeysOfBank22) {
  g_bank = 22;
  for (int k = 0; k < 24; ++k) Code(22, k, 0xFF);
  Code(22, 0, 0x11);
  Code(22, 1, 0x60);
  Code(22, 2, 0x10);
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 32, 0, 0x01, 0x25}));
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 0, 0, 0x00, 0x30}));
  Pass();
  EXPECT_EQ("ME1 K1", Line(0, 0));
  EXPECT_EQ(" 125", Line(0, 1));
  EXPECT_EQ(std::make_pair(2, 8), Colours(0));
  EXPECT_EQ(2, Lcd(0)->lamp);
  EXPECT_EQ(2, Lcd(0)->disp.line_count);
  EXPECT_EQ(2, Lcd(0)->disp.line[0].attr_a);
  EXPECT_EQ(1, Lcd(0)->disp.line[0].attr_b);
  EXPECT_EQ(3, Lcd(0)->disp.line[1].attr_a);
  EXPECT_EQ("", Line(1, 0));
  EXPECT_EQ(std::make_pair(3, 1), Colours(1));
  EXPECT_EQ("ME1", Line(2, 0));
  EXPECT_EQ("  30", Line(2, 1));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(28));
  EXPECT_EQ(std::make_pair(0, 1), Lamp(0));
  EXPECT_EQ(std::make_pair(0, 1), Lamp(29));
  // Nothing changed: nothing posted.
  Posted();
  Pass();
  EXPECT_EQ(0u, Posted());
  // With program output mode 4 on P/P the second program key is named.
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x0A, 0, 4}));
  Pass();
  EXPECT_EQ("PP SUB", Line(1, 0));
}

// Rate as time at 25 frames per second: 125 frames " 5:00", 65 " 2:15".
TEST_F(UtilTlyTest, RateAsTime) {
  g_bank = 22;
  for (int k = 0; k < 24; ++k) Code(22, k, 0xFF);
  Code(22, 0, 0x11);
  Code(22, 1, 0x12);
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 32, 0, 0x01, 0x25}));
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 33, 0, 0x00, 0x65}));
  // 25 frames per second in the system setup the time code reads.
  static uint8_t sysbuf[352];
  sysbuf[7] = 2;
  SysProviders_Get().SetupMasterSysBuf = [] { return static_cast<const uint8_t*>(sysbuf); };
  const uint8_t as_time[] = {0x90, 0x28, 1}, as_frames[] = {0x90, 0x28, 0};
  PnlStup_RegisterTransItems();
  ASSERT_EQ(1, pnlStupCmd_decode(3, as_time));
  Pass();
  EXPECT_EQ(" 5:00", Line(0, 1));
  EXPECT_EQ(" 2:15", Line(1, 1));
  ASSERT_EQ(1, pnlStupCmd_decode(3, as_frames));
  Pass();
  EXPECT_EQ("  65", Line(1, 1));
  SysProviders_Get().SetupMasterSysBuf = nullptr;
}

// Names of the rate target codes.
TEST_F(UtilTlyTest, RateTargetNames) {
  g_bank = 24;
  const struct {
    uint8_t code;
    const char* name;
  } rows[] = {{0x00, "PP"}, {0x01, "PP K1"}, {0x08, "PP K8"}, {0x10, "ME1"}, {0x58, "ME5 K8"}, {0x09, ""}, {0xC0, ""}};
  for (size_t i = 0; i < std::size(rows); ++i) Code(24, static_cast<int>(i), rows[i].code);
  Pass();
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].name, Line(static_cast<int>(i), 0)) << i;
}

// Bank 20 without a macro edited from the ten-key: the bank key of 20/21
// is run once (bank 21 stored), SHIFT off, the 24 legends drawn once; the
// next pass draws none again.  After a reconnect marks the records the
// legends are drawn again.
TEST_F(UtilTlyTest, Bank20SwapsTo21AndLegendsDrawOnce) {
  g_bank = 20;
  Pnlmain_Setpnu_x_Button_SHIFT(1);
  Pass();
  EXPECT_EQ(1, g_bank_presses);
  EXPECT_EQ(21, g_bank);
  EXPECT_EQ(0, Pnlmain_Getpnu_x_Button_SHIFT());
  EXPECT_EQ(std::make_pair(2, 2), Lamp(20));
  // Key 8 is an edit key (White on Purple), 5 has no function.
  EXPECT_EQ(std::make_pair(2, 10), Colours(8));
  EXPECT_EQ(std::make_pair(3, 1), Colours(5));
  EXPECT_EQ(std::make_pair(2, 8), Colours(16));  // a link key
  EXPECT_EQ(std::make_pair(2, 9), Colours(0));   // a state key, off
  Posted();
  Pass();
  EXPECT_EQ(0u, Posted());
  EXPECT_EQ(1, g_bank_presses);
  // A module reconnect: every record is marked for resending.
  for (int k = 0; k < 24; ++k) Lcd(k)->lamp = 9;
  const auto marked = [&] {
    int n = 0;
    for (int k = 0; k < 24; ++k) n += Lcd(k)->lamp == 9;
    return n;
  };
  Pass();
  EXPECT_GT(marked(), 0);  // only the state and link keys were drawn
  for (int k = 0; k < 24; ++k) Lcd(k)->lamp = 9;
  devTly_pnu_x_Util_LgBlock_Status_Refresh();
  Pass();
  EXPECT_EQ(0, marked());
}

// The rewind lamp is lit for exactly one pass after the key; the run lamp
// is amber running, green paused, off stopped.
TEST_F(UtilTlyTest, RewindOnePassAndRunLamp) {
  Pnlmain_Setkf_ButtonFlash_REWIND(1);
  Pass();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(26));
  EXPECT_EQ(0, Pnlmain_Getkf_ButtonFlash_REWIND());
  Pass();
  EXPECT_EQ(std::make_pair(0, 1), Lamp(26));
  const struct {
    int run;
    std::pair<int, int> lamp;
  } rows[] = {{1, {2, 2}}, {2, {2, 4}}, {0, {0, 1}}};
  for (const auto& r : rows) {
    g_run = r.run;
    Pass();
    EXPECT_EQ(r.lamp, Lamp(27)) << r.run;
  }
}

// Rate key 3 of bank 23 selected: Black on Cyan while the ten-key is
// linked to it; after the link ends the next pass drops the selection.
TEST_F(UtilTlyTest, RateLinkColoursAndDroppedSelection) {
  g_bank = 23;
  Code(23, 3, 0x10);
  Pnlmain_SetUTL_SEL_BUTTON_NO(23 * 24 + 3);
  g_linked = 1;
  Pass();
  EXPECT_EQ(std::make_pair(1, 12), Colours(3));
  EXPECT_EQ(23 * 24 + 3, Pnlmain_GetUTL_SEL_BUTTON_NO());
  g_linked = 0;
  Pass();
  EXPECT_EQ(std::make_pair(2, 8), Colours(3));
  EXPECT_EQ(0xFFFF, Pnlmain_GetUTL_SEL_BUTTON_NO());
}

// Key 1 of ME1 as the switcher reports it: rate records 96 (kind 0) 40
// frames, 97 (kind 1, the key's own) 125 and 98 250; the second program's ME
// transition 30; key 2's rate bytes 0A 00 are not BCD.  The key's rate
// kind is its main/sub key id while the ME's key rates follow the key id
// (system transition setup item 04 = 1), else 0, and an id past the three
// records of a target is 0; with the kind 1 the rate legend and the
// ten-key's rate entry (key rate flags both 1) read the key's own rate.
TEST_F(UtilTlyTest, KeyRateKindPicksTheRecordTheLegendAndTheTenKeyRead) {
  g_bank = 22;
  for (int k = 0; k < 24; ++k) Code(22, k, 0xFF);
  Code(22, 0, 0x11);
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 32, 0, 0x00, 0x40}));
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 32, 1, 0x01, 0x25}));
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 32, 2, 0x02, 0x50}));
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x02, 0, 0, 0x00, 0x30}));
  ASSERT_TRUE(Rov3({1, 0x98, 0x00, 0x01, 33, 0, 0x0A, 0x00}));
  const struct {
    uint8_t follows, id;
    int kind;
    const char* legend;
  } cases[] = {
      {0, 1, 0, "  40"}, {1, 0, 0, "  40"}, {1, 1, 1, " 125"}, {1, 2, 2, " 250"}, {1, 3, 0, "  40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "setup " << int(c.follows) << ", key id " << int(c.id));
    ASSERT_TRUE(Rov3({0xA1, 0x92, 0x04, 1, c.follows}));
    ASSERT_TRUE(Rov3({1, 0x9E, 0x00, 0x01, 0, c.id}));
    EXPECT_EQ(c.kind, effImg_KeyRateKind(1, 1, 0));
    Pass();
    EXPECT_EQ(c.legend, Line(0, 1));
  }
  EXPECT_EQ(0x040, effImg_AutoTransRateBcd(1, 1, 0, 32, 0));
  EXPECT_EQ(0x125, effImg_AutoTransRateBcd(1, 1, 0, 32, 1));
  EXPECT_EQ(0x030, effImg_AutoTransRateBcd(1, 1, 1, 0, 0));
  EXPECT_EQ(0, effImg_AutoTransRateBcd(1, 1, 0, 33, 0)) << "not BCD";
  EXPECT_EQ(0, effImg_AutoTransRateBcd(1, 6, 0, 0, 0)) << "no ME 6";
}

// A bank past the last one (a damaged stored initial status) draws
// nothing; an unknown block draws nothing.
TEST_F(UtilTlyTest, BankPastTheTablesDrawsNothing) {
  g_bank = 25;
  Pass();
  EXPECT_EQ(0u, Posted());
  g_bank = 22;
  node.block = 121;
  Pass();
  EXPECT_EQ(0u, Posted());
  node.block = kBlock;
  Pass();
  EXPECT_GT(Posted(), 0u);
}


// The device tally a utility row shows, from the reference and selected
// devices and the device status: the transport rows ask the timeline's
// device query with the reference devices (PLAY lights 3 while they play
// or record), the shuttle and jog rows compare the status code, the
// device rows 193..204 give 2 for the reference device and 3 for another
// selected one; rows without a tally give 0.
uint32_t g_states = 0;  // bit q: the devices asked are in state q
std::vector<uint32_t> g_masks;
TEST_F(UtilTlyTest, UtilityRowsShowTheDeviceTally) {
  XptTlyLinks& k = XptTly_Links();
  k.TLMC_GetDevStatus = [](int q, uint32_t mask) {
    g_masks.push_back(mask);
    return static_cast<int>((g_states >> q) & 1u);
  };
  devSelect_Store(0x2, 0x1, 0);  // device 2 selected, device 1 the reference
  devAct_Tb_DevStatusChange(DEV_ST_SHTL);
  struct Case {
    int row;
    uint32_t states;
    int want;
  } cases[] = {
      {179, 0, 0}, {179, 1u << TLMC_PLAY, 3}, {179, 1u << TLMC_REC, 3}, {180, 1u << TLMC_STOP, 3},
      {183, 1u << TLMC_REW, 3}, {184, 1u << TLMC_FF, 3}, {190, 1u << TLMC_REC, 1}, {182, 1u << TLMC_CUEUP, 6},
      {187, 0, 3}, {188, 0, 0}, {193, 0, 2}, {194, 0, 3}, {195, 0, 0}, {204, 0, 0}, {189, 1u << TLMC_PLAY, 0},
      {192, 0, 0}, {205, 0, 0},
  };
  for (const Case& c : cases) {
    g_states = c.states;
    g_masks.clear();
    EXPECT_EQ(c.want, devTly_UtilDevTally(c.row)) << c.row;
    for (uint32_t m : g_masks) EXPECT_EQ(0x1u, m) << c.row << ": asked for other devices than the reference";
  }
  devSelect_Store(0, 0, 0);
  devAct_Tb_DevStatusChange(0);
  g_states = 0;
  EXPECT_EQ(0, devTly_UtilDevTally(179)) << "no reference device";
}

}  // namespace
}  // namespace tly_test
