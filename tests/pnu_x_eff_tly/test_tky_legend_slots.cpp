// The ME row pad of block 104 and the utility module of block 122 with the
// ten-key installed: the tallies' legends, the macro display of the pause
// entry and the memory-recall legends as the button images show them.
#include <cstring>
#include <string>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/lgdev.h"
#include "macro/macro_run.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/fp_tly.h"
#include "pnu_x_eff_tly/util_tly.h"
#include "pnu_x_tky/tky_fpdisp.h"
#include "pnu_x_tky/tky_fplcd.h"
#include "pnu_x_tky/tky_install.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "snapshot/sbu_asgn.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kMe = 1;

// Level, character and background colours, line count, second-line flag,
// line attributes and texts of an LCD button image.
struct Image {
  int level, character, background, lines, second, attr_a, attr_b;
  std::string text1, text2;
  bool operator==(const Image&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Image& i) {
  return o << "(" << i.level << "," << i.character << "," << i.background << " lines " << i.lines << "/"
           << i.second << " attr " << i.attr_a << "," << i.attr_b << " \"" << i.text1 << "\" \"" << i.text2
           << "\")";
}
Image Of(const LgDevLcdStatus_t* r) {
  return {r->lamp, r->color1, r->color2, r->disp.line_count, r->disp.mode, r->disp.line[0].attr_a,
          r->disp.line[0].attr_b, r->disp.line[0].text, r->disp.line[1].text};
}

FpWipeSsBuf g_buf;

class TkyLegendTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    FpTly_ResetForTest();
    FP_Lcd_resetForTest();
    FP_Display_resetForTest();
    XptFpObj_ResetForTest();
    UseInitStatus();
    memset(&g_buf, 0, sizeof g_buf);
    block = Lgblock_ConvMeToLgBlockNum_Flex(kMe);
    LgBlockConvData& c = LgBlockConvDataTbl[block];
    c.block = static_cast<uint32_t>(block);
    c.me = kMe;
    c.effMe = kMe;
    c.mainSub = 0;
    c.subFlag = 0;
    node.block = static_cast<uint16_t>(block);
    area = lgBlock_getBlockStatus(block);
    ASSERT_NE(nullptr, area);
    memset(area, 0, lgarea::FLEX_SIZE);
    for (int i = 0; i < lgarea::FLEX_LED_N; ++i) Led(i)->addr = {0, 1, PMP_DEV_LED_BTN, uint8_t(i + 1)};
    for (int i = 0; i < lgarea::FLEX_LCD_N; ++i) Lcd(i)->addr = {0, 1, PMP_DEV_LCD_BTN, uint8_t(i + 1)};
    PnuXTky_InstallHooks();
    // The switcher's wipe snapshot buffers are the switcher status
    // decoder's; here one buffer of the row's ME.
    EffTly_Links().Zvkxcmd_GetFpDmeWssBuf = [](int me) -> const FpWipeSsBuf* { return me == kMe ? &g_buf : nullptr; };
  }
  void TearDown() override {
    EffTly_LinksResetForTest();
    Xpt_Links() = XptLinks{};
    Eff_Links() = EffLinks{};
    FpTly_ResetForTest();
    FP_Lcd_resetForTest();
    FP_Display_resetForTest();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Led(int i) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::FLEX_LED + i * LG_REC_LED); }
  LgDevLcdStatus_t* Lcd(int i) { return reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::FLEX_LCD + i * LG_REC_LCD); }
  Image At(int i) { return Of(Lcd(i)); }

  int block = 0;
  uint8_t* area = nullptr;
  NODE_BODY node{};
};

// LCD records: 0 ENTER, 1 '.', 2..11 B0..B9, 12 BA, 13 BB, 14 BC.
constexpr int kEnter = 0, kDot = 1, kB0 = 2, kBC = 14;

// The pattern number entry shows the digits in the key look (White on
// LightGray); the DME wipe register page shows its empty registers 1..10
// as numbers in the empty look (Gray on Black), "PTN" over "NO." on '.'
// in the step look (White on BlueGray) and "PTN NO" over the current
// pattern on BC, White on Black with the pattern-number attribute 3.
TEST_F(TkyLegendTest, PadLegendsThroughTheTenKey) {
  devTly_pnu_x_fp_DWS_PtnNo(&node, area, 0);
  for (int d = 0; d < 10; ++d) EXPECT_EQ((Image{2, 2, 4, 1, 0, 0, 2, std::to_string(d), ""}), At(kB0 + d)) << d;

  devTly_pnu_x_fp_DME_WipeSnapShot(&node, area, 0);
  EXPECT_EQ((Image{2, 3, 1, 1, 0, 0, 2, "10", ""}), At(kB0));
  EXPECT_EQ((Image{2, 3, 1, 1, 0, 0, 2, "1", ""}), At(kB0 + 1));
  EXPECT_EQ((Image{2, 3, 1, 1, 0, 0, 2, "9", ""}), At(kB0 + 9));
  EXPECT_EQ((Image{2, 2, 5, 2, 2, 2, 2, "PTN", "NO."}), At(kDot));
  EXPECT_EQ((Image{2, 2, 1, 2, 2, 2, 2, "PTN NO", "0"}), At(kBC));
  EXPECT_EQ(3, Lcd(kBC)->disp.line[1].attr_a);
  // A pattern the switcher reported with a digit above 9 leaves the
  // number blank.
  const FpLegendArgs unknown{kBC, -1, "", 0, 0, 0, block};
  EffTly_Links().pnu_x_fp_LCD_DISP(area, FPL_BC_CRNTPTN, &unknown);
  EXPECT_EQ((Image{2, 2, 1, 2, 2, 2, 2, "PTN NO", ""}), At(kBC));
}

// The macro event edit page: the edit keys in the edit look (White on
// Purple), INS in the edit flash look (Flash, White on LightPurple) for
// the one drawing after its request, PAUSE White on DarkGreen, AUTO|INS
// on two lines, the empty keys dark, STORE over the current macro
// register, "EVENT" over the event count.
TEST_F(TkyLegendTest, MacroEventEditKeys) {
  Macro_Region_setCurRegNo(12);
  Pnlstatus_SetFlag_LcdInsertFlash(block, 1);
  devTly_pnu_x_fp_macro_Expanse(&node, area, 0);
  EXPECT_EQ((Image{2, 2, 10, 2, 2, 2, 2, "<<", "PREV"}), At(kDot));
  EXPECT_EQ((Image{2, 2, 10, 2, 2, 2, 2, ">>", "NEXT"}), At(kEnter));
  EXPECT_EQ((Image{0, 0, 0, 1, 0, 2, 2, "", ""}), At(kB0));
  EXPECT_EQ((Image{4, 2, 11, 1, 0, 0, 2, "INS", ""}), At(kB0 + 1));
  EXPECT_EQ((Image{2, 2, 10, 1, 0, 0, 2, "MOD", ""}), At(kB0 + 2));
  EXPECT_EQ((Image{2, 2, 10, 1, 0, 0, 2, "DEL", ""}), At(kB0 + 3));
  EXPECT_EQ((Image{2, 2, 8, 1, 0, 0, 2, "PAUSE", ""}), At(kB0 + 4));
  EXPECT_EQ((Image{0, 0, 0, 1, 0, 2, 2, "", ""}), At(kB0 + 5));
  EXPECT_EQ((Image{2, 2, 9, 1, 0, 0, 2, "ALL", ""}), At(kB0 + 6));
  EXPECT_EQ((Image{2, 2, 9, 2, 2, 2, 2, "AUTO", "INS"}), At(kB0 + 8));
  EXPECT_EQ((Image{2, 2, 10, 2, 2, 2, 2, "STORE", "12"}), At(kB0 + 9));
  EXPECT_EQ((Image{2, 2, 1, 2, 2, 2, 2, "EVENT", " 0/0 "}), At(kBC));
  // The request is used up: the next drawing is the plain edit look.
  devTly_pnu_x_fp_macro_Expanse(&node, area, 0);
  EXPECT_EQ((Image{2, 2, 10, 1, 0, 0, 2, "INS", ""}), At(kB0 + 1));
  Macro_Region_setCurRegNo(0);
}

// The pause-time entry binds the macro display: '.' dark, ENTER "ENTER"
// in the key look.
TEST_F(TkyLegendTest, PauseEntryMacroDisplay) {
  ASSERT_NE(nullptr, pnu_x_FP_MacroVurozOde_getFP(block));
  devTly_pnu_x_fp_macro_PauseTime(&node, area, 0);
  EXPECT_EQ((Image{0, 0, 0, 1, 0, 2, 2, "", ""}), At(kDot));
  EXPECT_EQ((Image{2, 2, 4, 1, 0, 0, 2, "ENTER", ""}), At(kEnter));
}

// Utility module 0 (block 122) in bank 0: its unassigned memory-recall
// buttons show the idle look (On_High, Gray on Black) with the name
// attributes 3 and 2.
TEST_F(TkyLegendTest, MemoryRecallLegendsOfTheUtilityModule) {
  constexpr int kUtil = 122, kLine = 0, kUnit = 5, kButtons = 24;
  LgBlock_ResetForTest();
  LgDevEntry_t devs[kButtons];
  for (int i = 0; i < kButtons; ++i) devs[i] = LgDevEntry_t{kUtil, LG_DEV_LCD_BTN, uint16_t(0x100 + i)};
  Lgblock_SetPhs2LgDevMaxTbl(kLine, kUnit, LG_DEV_LCD_BTN, kButtons);
  Lgblock_SetInitPhs2LgDevConv(kLine, kUnit, LG_DEV_LCD_BTN, kButtons, devs);
  uint8_t* util = LgBlockStatus + lgarea_offset(kUtil);
  memset(util, 0, lgarea::UTIL_SIZE);
  auto rec = [&](int k) { return reinterpret_cast<LgDevLcdStatus_t*>(util + lgarea::UTIL_LCD + k * LG_REC_LCD); };
  for (int k = 0; k < kButtons; ++k) rec(k)->addr = {kLine, kUnit, LG_DEV_LCD_BTN, uint8_t(k + 1)};
  // The utility engine's module 0 and the bank it shows.
  ASSERT_EQ(0, SBU_SbUtil_getSelectedBankID(SBU_SbUtil_getByIndex(0)));
  EffLinks& e = Eff_Links();
  e.SBU_SbUtil_getSBUTIL = [](int b) { return b == 122 ? 0 : -1; };
  e.SBU_SbUtil_getSelectedBankID = [](int m) { return SBU_SbUtil_getSelectedBankID(SBU_SbUtil_getByIndex(m)); };
  NODE_BODY n{};
  n.block = kUtil;
  devTly_pnu_x_Util(&n, util, 0);
  char blank[65];
  regNameChar8Str("", blank, sizeof blank);
  for (int k : {0, 5, 23}) EXPECT_EQ((Image{2, 3, 1, 1, 0, 3, 2, blank, ""}), Of(rec(k))) << k;
  LgBlock_ResetForTest();
}

}  // namespace
}  // namespace tly_test
