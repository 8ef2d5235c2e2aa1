// The Vuroz Ode of ME 1 (block 104): the rate text form, the mode lamps in
// macro edit, the key page legends and its one UNDO flash, the rate entry
// display (typed, current rate, a target outside the table), the wipe
// snapshot register pages of both kinds with the damaged-buffer guards,
// the flags' range errors and the clear of unassigned pad buttons.
#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/fp_tly.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_initsts.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kMe = 1;

struct Drawn {
  int legend, lcd, number;
  std::string text;
  int filled, current, dim;
};
std::vector<Drawn> g_drawn;
std::vector<std::pair<int, std::string>> g_texts;
int g_edit = 0;
FpWipeSsBuf g_buf;

class FpTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    FpTly_ResetForTest();
    XptFpObj_ResetForTest();
    UseInitStatus();
    for (int m = 0; m < 6; ++m) eng[9813 + m] = 1;  // every ME enabled
    g_drawn.clear(), g_texts.clear(), g_edit = 0;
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
    EffTly_Links().pnu_x_fp_LCD_DISP = [](uint8_t*, int legend, const FpLegendArgs* a) {
      g_drawn.push_back({legend, a->lcd, a->number, a->text ? a->text : "", a->filled, a->current, a->dim});
    };
    Xpt_Links().FP_LcdText = [](uint8_t*, int position, const char* text, int) { g_texts.push_back({position, text}); };
    Xpt_Links().Macro_IsEditMode_VurozOde = [](int) { return g_edit; };
    EffTly_Links().Zvkxcmd_GetFpWipessBuf = [](int me) -> const FpWipeSsBuf* { return me == kMe ? &g_buf : nullptr; };
    EffTly_Links().Zvkxcmd_GetFpDmeWssBuf = [](int me) -> const FpWipeSsBuf* { return me == kMe ? &g_buf : nullptr; };
    Posted();
  }
  void TearDown() override {
    EffTly_LinksResetForTest();
    Xpt_Links() = XptLinks{};
    FpTly_ResetForTest();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Led(int i) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::FLEX_LED + i * LG_REC_LED); }
  LgDevLcdStatus_t* Lcd(int i) { return reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::FLEX_LCD + i * LG_REC_LCD); }
  std::pair<int, int> Lamp(int i) { return {Led(i)->lamp, Led(i)->color}; }
  // The bitmap index of an LCD (packed record: read by value).
  int Bitmap(int i) {
    const uint16_t v = Lcd(i)->disp.value;
    return Lcd(i)->disp.mode == 16 ? v : -1;
  }
  const Drawn* At(int lcd) {
    const Drawn* d = nullptr;
    for (const Drawn& x : g_drawn)
      if (x.lcd == lcd) d = &x;
    return d;
  }
  // Register `reg` 0..9 (slot 0 = register 10) present with a BCD pattern.
  static void Reg(int reg, uint16_t bcd, const char* label = "") {
    g_buf.present[reg] = 1;
    g_buf.pattern[reg] = bcd;
    strncpy(g_buf.label[reg], label, 8);
  }

  int block = 0;
  uint8_t* area = nullptr;
  NODE_BODY node{};
  SwrStatus sw{1};
};

TEST_F(FpTlyTest, RateTextForm) {
  const struct {
    char c[4];
    int tc;
    const char* out;
  } rows[] = {{{0, '0', '3', '0'}, 0, "  30"}, {{0, 0, 0, 0}, 0, "   0"},   {{0, '1', '2', '5'}, 0, " 125"},
              {{'0', '1', '1', '5'}, 1, " 1:15"}, {{'0', '0', '0', '0'}, 1, " 0:00"}, {{'0', '0', '4', '5'}, 0, "  45"},
              {{'1', '2', '0', '5'}, 1, "12:05"}};
  for (const auto& r : rows) {
    char out[8];
    pnu_x_fpCreateRateDisp(out, r.c, r.tc);
    EXPECT_STREQ(r.out, out) << r.out;
  }
}

// In macro edit the MACRO lamp is red on any page; the page's own lamp lit.
TEST_F(FpTlyTest, ModeLampsInMacroEdit) {
  g_edit = 1;
  Pnlstatus_SetVurozOdeLed(block, area, FPM_KEY);
  EXPECT_EQ(std::make_pair(2, 2), Lamp(29 + FPM_KEY));
  EXPECT_EQ(std::make_pair(2, 9), Lamp(29 + FPM_MACRO));
  for (int m : {1, 2, 3, 4, 5, 7}) EXPECT_EQ(std::make_pair(0, 1), Lamp(29 + m)) << m;
  g_edit = 0;
  devTly_pnu_x_fp_macro(&node, area, 0);
  EXPECT_EQ(std::make_pair(2, 2), Lamp(29 + FPM_MACRO));
}

// Key 3 delegated on ME 1 with a wipe: KEY3 lit on LCD 6, the WIPE legend
// lit; the UNDO flag gives one flash, then unlit.
TEST_F(FpTlyTest, KeyPage) {
  GinitSts_Tr_key_delSet(InitStatus_Global(), kMe, 2, 0, 1);
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32 + 2, 0, 4)));
  Pnlstatus_SetFlag_FlexKeyUndoFlash(block, 1);
  devTly_pnu_x_fp_key(&node, area, 0);
  const Drawn* k3 = At(6);
  ASSERT_NE(nullptr, k3);
  EXPECT_EQ(FPL_KEY, k3->legend);
  EXPECT_EQ(3, k3->number);
  EXPECT_EQ(1, k3->current);
  EXPECT_EQ(0, At(12)->current);
  bool wipe_lit = false;
  for (const Drawn& d : g_drawn) wipe_lit = wipe_lit || (d.legend == FPL_DOT_WIPE && d.current == 1);
  EXPECT_TRUE(wipe_lit);
  EXPECT_EQ(std::make_pair(4, 2), Lamp(0));
  EXPECT_EQ(0, Pnlstatus_GetFlag_FlexKeyUndoFlash(block));
  devTly_pnu_x_fp_key_del(&node, area, 0);
  EXPECT_EQ(std::make_pair(0, 1), Lamp(0));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(1));
}

// With no key delegated only the eight key legends are drawn.
TEST_F(FpTlyTest, KeyPageWithoutAKey) {
  devTly_pnu_x_fp_key(&node, area, 0);
  EXPECT_EQ(8u, g_drawn.size());
}

// Rate entry: typed digits while active; the current rate otherwise; a
// target the table has no element for reads nothing.
TEST_F(FpTlyTest, RateEntry) {
  Pnlmain_SetFpPnlBuf_rateInputSts(kMe, 1);
  for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(kMe, i, "0045"[i]);
  devTly_pnu_x_fpDispTrans(&node, area, 0);
  ASSERT_NE(nullptr, At(14));
  EXPECT_EQ("  45", At(14)->text);
  Pnlmain_SetFpPnlBuf_rateInputSts(kMe, 0);
  Pnlmain_SetFpPnlBuf_rateInputTarget(kMe, 0);
  ASSERT_TRUE(Rov3({kMe, 0x98, 0x00, 0x01, 0, 0, 0x00, 0x30}));
  devTly_pnu_x_fpDispTrans(&node, area, 0);
  EXPECT_EQ("  30", At(14)->text);
  Pnlmain_SetFpPnlBuf_rateInputTarget(kMe, 200);
  devTly_pnu_x_fpDispTrans(&node, area, 0);
  EXPECT_EQ("", At(14)->text);
  // A protected ME: the page is left and nothing is drawn.
  eng[9813 + kMe] = 0;
  g_drawn.clear();
  devTly_pnu_x_fpDispTrans(&node, area, 0);
  EXPECT_TRUE(g_drawn.empty());
}

// Wipe registers: register 10 shows on digit 0 and is current for index
// 10; an empty or zero pattern shows the dimmed number; a present pattern
// shows its bitmap; with the label setting a register without a label
// shows its number filled; a BCD digit above 9 is an empty register; an
// index past 10 makes none current.
TEST_F(FpTlyTest, WipeRegisters) {
  Reg(0, 0x0001);
  Reg(2, 0x1001);
  Reg(3, 0x0000);
  Reg(4, 0x10A1);
  g_buf.current = 10;
  devTly_pnu_x_fp_WipeSnapShot(&node, area, 0);
  EXPECT_EQ(1, Bitmap(2));
  EXPECT_EQ(std::make_pair(1, 6), std::make_pair(int(Lcd(2)->color1), int(Lcd(2)->color2)));
  EXPECT_EQ(1001, Bitmap(4));
  EXPECT_EQ(std::make_pair(2, 9), std::make_pair(int(Lcd(4)->color1), int(Lcd(4)->color2)));
  ASSERT_NE(nullptr, At(5));
  EXPECT_EQ(FPL_REGNO, At(5)->legend);
  EXPECT_EQ(0, At(5)->filled);
  ASSERT_NE(nullptr, At(6));
  EXPECT_EQ(FPL_REGNO, At(6)->legend);
  EXPECT_EQ(0, At(6)->filled);
  // Current 2: register 2 highlighted.
  g_buf.current = 2;
  devTly_pnu_x_fp_WipeSnapShot(&node, area, 0);
  EXPECT_EQ(std::make_pair(1, 6), std::make_pair(int(Lcd(4)->color1), int(Lcd(4)->color2)));
  EXPECT_EQ(std::make_pair(2, 9), std::make_pair(int(Lcd(2)->color1), int(Lcd(2)->color2)));
  // An index past the registers: none current.
  g_buf.current = 200;
  devTly_pnu_x_fp_WipeSnapShot(&node, area, 0);
  EXPECT_EQ(std::make_pair(2, 9), std::make_pair(int(Lcd(4)->color1), int(Lcd(4)->color2)));
  // The label setting: no label -> the number, filled.
  Stup(0x902E) = 1;
  g_drawn.clear();
  devTly_pnu_x_fp_WipeSnapShot(&node, area, 0);
  ASSERT_NE(nullptr, At(4));
  EXPECT_EQ(FPL_REGNO, At(4)->legend);
  EXPECT_EQ(1, At(4)->filled);
  Reg(2, 0x1001, "SPLIT");
  devTly_pnu_x_fp_WipeSnapShot(&node, area, 0);
  EXPECT_EQ(FPL_REGNAME, At(4)->legend);
  EXPECT_EQ("SPLIT", At(4)->text);
}

// DME wipe registers: pattern register labels, numbers and the current
// pattern from its nibble-swapped digits.
TEST_F(FpTlyTest, DmeWipeRegisters) {
  EffTly_Links().TLKF_QdeGetPtnLabel = [](int reg) { return reg == 150 ? "LBL150  " : reg == 205 ? "LBL205  " : "        "; };
  Reg(1, 0x1950);
  Reg(2, 0x2905);
  Reg(3, 0x3950);
  devTly_pnu_x_fp_DME_WipeSnapShot(&node, area, 0);
  ASSERT_NE(nullptr, At(3));
  EXPECT_EQ(FPL_REGNAME, At(3)->legend);
  EXPECT_EQ("LBL150  ", At(3)->text);
  EXPECT_EQ("LBL205  ", At(4)->text);
  EXPECT_EQ(FPL_REGNO, At(5)->legend);
  EXPECT_EQ(350, At(5)->number);
  EXPECT_EQ(1, At(5)->filled);
  // BC: "PTN NO" over the current pattern (the image's start value 0).
  ASSERT_NE(nullptr, At(14));
  EXPECT_EQ(FPL_BC_CRNTPTN, At(14)->legend);
  EXPECT_EQ("0", At(14)->text);
}

TEST_F(FpTlyTest, PatternDigits) {
  EXPECT_EQ(1234, fp_DmeWipePattern(0x21, 0x43));
  EXPECT_EQ(1001, fp_PatternOfBcd(0x1001));
  EXPECT_EQ(-1, fp_PatternOfBcd(0x10A1));
  EXPECT_EQ(-1, fp_DmeWipePattern(0xA1, 0x43));
}

// The wipe UNDO flag flashes once on the next register page pass.
TEST_F(FpTlyTest, WipeUndoFlashesOnce) {
  Pnlstatus_SetFlag_FlexWipeUndoFlash(block, 1);
  Posted();
  devTly_pnu_x_fp_DME_WipeSnapShot(&node, area, 0);
  EXPECT_EQ(std::make_pair(4, 2), Lamp(0));
  devTly_pnu_x_fp_WipeSnapShot(&node, area, 0);
  EXPECT_EQ(std::make_pair(0, 1), Lamp(0));
  EXPECT_EQ(0, Pnlstatus_GetFlag_FlexWipeUndoFlash(block));
}

// Flags of a block past 172: logged, nothing stored, the getter gives 0.
TEST_F(FpTlyTest, FlagsRefuseBlocksPast172) {
  Pnlstatus_SetFlag_FlexKeyUndoFlash(173, 1);
  EXPECT_EQ(0, Pnlstatus_GetFlag_FlexKeyUndoFlash(173));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_SetFlag_FlexKeyUndoFlash : lg_block_num=173 Over"));
}

// Clear and refresh of ME row 1: a pad button assigned no function (code
// 40 in entry 5) gets one record more than the rest.
TEST_F(FpTlyTest, ClearPostsUnassignedButtons) {
  Lgblock_SetDetectedBlock(block, true);
  devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear(kMe);
  const size_t base = Posted();
  EXPECT_GE(base, size_t(29 + 15 + 8));
  size_t size = 0;
  Stup(0x9086, 448 * kMe + 16 * 5 + 8) = 40;
  devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear(kMe);
  EXPECT_EQ(base + 1, Posted());
  devTly_pnu_x_ME_FLEX_LgBlock_Status_Refresh(kMe);
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(4, Led(0)->lamp);
  EXPECT_EQ(9, Lcd(0)->lamp);
  (void)size;
  Lgblock_SetDetectedBlock(block, false);
  devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear(kMe);
  EXPECT_EQ(0u, Posted());
}

}  // namespace
}  // namespace tly_test
