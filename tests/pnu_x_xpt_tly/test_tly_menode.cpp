// The texts above an ME crosspoint block's columns and its Varo Ver pad:
// the ME node's character displays and indicators from names and colours
// that went through the command handler's decoders, the pad's faces and
// its dispatch to the function tallies, and the hold keys from the
// switcher stand-in's hold table.
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/lcd_page.h"
#include "pnu_x_xpt_tly/tly_menode.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "switcher/swr_status.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kMe = 1;
constexpr int kCount = 10;  // source buttons per row
constexpr uint16_t kCamPair = 3, kCamCode = 0x0010;

std::string Attr(uint8_t a, const std::string& t) {
  std::string r;
  for (char c : t) r += {static_cast<char>(a), c};
  return r;
}

class MeBlockTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    // The initial status holds the pad records.
    master_.assign(setup_layout::kInitPayloadOff + 16384, 0);
    saved_master_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    Xpt_LinksResetForTest();
    block_ = UseMeBlock(kMe, kCount);
    ASSERT_GE(block_, 0);
    node_.block = block_;
    // The ME has an ME-AUX delegation (the ME-AUX bus's line needs one).
    Xpt_Links().pnu_x_MeAuxMetoBlockGet = [](int) { return 1; };
    area_ = lgBlock_getBlockStatus(block_);
    ASSERT_NE(area_, nullptr);
    memset(area_, 0, lgarea::XPT_SIZE);
    int n = 1;
    for (size_t off : {lgarea::XPT_SHIFT, lgarea::XPT_LED})
      for (int i = 0; i < (off == lgarea::XPT_LED ? 80 : 4 + 320); ++i) {
        auto* r = reinterpret_cast<LgDevLedStatus_t*>(area_ + off + i * LG_REC_LED);
        r->addr = {1, 0, LG_DEV_LED_BTN, static_cast<uint8_t>(n++ % 250 + 1)};
        r->lamp = r->color = 0xEE;  // never drawn
      }
    for (int i = 0; i < lgarea::XPT_CHR_N; ++i) Chr(i).addr = {1, 0, LG_DEV_CHARDISP, static_cast<uint8_t>(i + 1)};
    Stup(0x908E, kMe) = 1;  // indicators on
    ASSERT_TRUE(PairInfo(kCamPair, 0, kCamCode, 0, kCamCode + 1));
    ASSERT_TRUE(Name(0, kCamCode, "cam1"));
    ASSERT_TRUE(Colour(0, kCamCode, 4));
    Posted();
  }
  void TearDown() override {
    Xpt_LinksResetForTest();
    SetupMasterPanel = saved_master_;
    TlyFixture::TearDown();
  }
  // Display page 0 of the setup ME: row codes, split and gray.
  void Display(int item1, int item2, int split, int gray1 = 0) {
    Stup(0x9095, 12 * kMe) = static_cast<uint8_t>(item1);
    Stup(0x9095, 12 * kMe + 1) = static_cast<uint8_t>(item2);
    Stup(0x9094, 6 * kMe) = static_cast<uint8_t>(split);
    Stup(0x90A6, 12 * kMe) = static_cast<uint8_t>(gray1);
  }
  void ShiftMode(int mode) {
    eng[9015 + kMe] = 0;  // the row uses crosspoint table 0
    eng[9000] = static_cast<uint8_t>(mode);
  }
  void Pass() { devTly_pnu_x_me_xpt_me(&node_, area_, 0); }
  LgDevCharDispStatus_t& Chr(int col) {
    return *reinterpret_cast<LgDevCharDispStatus_t*>(area_ + lgarea::XPT_CHR + col * LG_REC_CHR);
  }
  Shown Show(int col) { return ShowOf(Chr(col)); }
  std::pair<int, int> Ind(int col) {
    const auto* r = reinterpret_cast<LgDevLedStatus_t*>(area_ + lgarea::XPT_LED + col * LG_REC_LED);
    return {r->lamp, r->color};
  }
  InitStsXpt_t* Pad() { return getXptFlexPadData(&LgBlockConvDataTbl[block_]); }
  LgDevLcdStatus_t& Lcd(int i) { return *devTly_Xpt_FlxPad_Lcd(area_, i); }
  std::pair<int, int> Colours(int i) { return {Lcd(i).color1, Lcd(i).color2}; }

  int block_ = -1;
  NODE_BODY node_{};
  uint8_t* area_ = nullptr;
  std::vector<uint8_t> master_;
  uint8_t* saved_master_ = nullptr;
};

// ---- ME node ----------------------------------------------------------------------------

TEST_F(MeBlockTest, ColumnShowsTheSourceNameAndColourAndSendsOnlyChanges) {
  Display(2, 255, 0);
  Pass();
  const int col = kCamPair - 1;
  EXPECT_EQ((Shown{0, "CAM1", ""}), Show(col));
  EXPECT_EQ(2, Chr(col).disp.line[0].attr_a) << "four characters: medium size";
  EXPECT_EQ(std::make_pair(int(PMP_LAMP_ON_LOW), PMP_COL_USER1 + 4), Ind(col));
  EXPECT_EQ((Shown{0, " ", ""}), Show(col + 1)) << "a pair without a name";
  EXPECT_EQ(std::make_pair(0, 0), Ind(col + 1));
  EXPECT_GT(Posted(), 0u);
  Pass();
  EXPECT_EQ(0u, Posted()) << "the same status again sends nothing";
  ASSERT_TRUE(Name(0, kCamCode, "vtr"));
  Pass();
  EXPECT_EQ((Shown{0, "VTR", ""}), Show(col));
  EXPECT_EQ(1u, Posted()) << "only the changed display";
}

// Free-bus mode: each line names the sources of its row's free-bus record
// through that record's crosspoint table; the SHIFT column reads "SHFT"
// with a dark indicator in shift modes 1 and 2; a line whose row has no
// free-bus record shows nothing.
TEST_F(MeBlockTest, FreeBusModeNamesTheSourcesOfTheRowsRecords) {
  ShiftMode(1);
  for (int x = 0; x < 300; ++x) {
    const uint16_t pair = static_cast<uint16_t>(x + 1);
    memcpy(&eng[2 * x], &pair, 2);  // table 0: crosspoint x holds pair x + 1
  }
  Stup(0x9079, kMe) = 2;  // the ME's key rows in free mode
  Pad()->b[17 + 2] = 33;  // the A row: the A bus
  Pad()->b[17 + 3] = 255;  // the B row: no record
  struct Case {
    const char* what;
    int row;
    Shown column, shift;
  };
  const Case cases[] = {
      {"A row", 2, {0, "CAM1", ""}, {0, "SHFT", ""}},
      {"B row without a record", 3, {0, " ", ""}, {0, " ", ""}},
  };
  for (const Case& c : cases) {
    Display(c.row, 255, 0);
    Pass();
    EXPECT_EQ(c.column, Show(kCamPair - 1)) << c.what;
    EXPECT_EQ(c.shift, Show(kCount)) << c.what;
    EXPECT_EQ(std::make_pair(0, 0), Ind(kCount)) << c.what;
  }
}

TEST_F(MeBlockTest, NameAndColourTablesFromTheSwitcherStandIn) {
  // The stand-in's seeded pair information, name and colour of the pair
  // on column 4 go through the decoders; the column shows them.
  SwrStatus sw{1};
  auto take = [](const std::vector<uint8_t>& p) {
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                          ZvkXBuf_TallyUnit(1), nullptr) == 1;
  };
  constexpr int kCol = 4, kPair = kCol + 1;
  uint8_t e[6];
  ASSERT_TRUE(sw.PairInfo(kPair, e));
  const uint16_t code = static_cast<uint16_t>(e[2] << 8 | e[3]);
  ASSERT_TRUE(take(sw.PairInfoPacket(kPair)));
  ASSERT_TRUE(take(sw.NamePacket(e[0], code)));
  ASSERT_TRUE(take(sw.ColourPacket(e[0], code)));
  std::string name = sw.Name(e[0], code);
  ASSERT_FALSE(name.empty());
  for (char& ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  const int colour = sw.Colour(e[0], code);
  ASSERT_GE(colour, 0);
  Display(2, 255, 0);
  Pass();
  EXPECT_EQ((Shown{0, name, ""}), Show(kCol));
  EXPECT_EQ(std::make_pair(int(PMP_LAMP_ON_LOW), colour <= 7 ? PMP_COL_USER1 + colour : int(PMP_COL_WHITE)),
            Ind(kCol));
}

TEST_F(MeBlockTest, LinesFollowTheDisplaySetup) {
  struct Case {
    const char* what;
    int item1, item2, split, gray;
    bool meaux;
    Shown shown;
  };
  const Case cases[] = {
      {"split 0: one line even with a second row code", 2, 3, 0, 0, true, {0, "CAM1", ""}},
      {"split 1: the A row over the key 1 row's utility labels", 2, 0, 1, 0, true, {1, "CAM1", "****"}},
      {"gray line 1", 2, 255, 0, 1, true, {0, Attr(0x82, "CAM1"), ""}},
      {"row code 255: nothing", 255, 255, 0, 0, true, {0, " ", ""}},
      {"no ME-AUX delegation: the ME's own sources are named", 2, 255, 0, 0, false, {0, "CAM1", ""}},
  };
  Pad()->b[21] = 13;  // the key 1 row shows key-bus utility bank 1
  for (const Case& c : cases) {
    Display(c.item1, c.item2, c.split, c.gray);
    Xpt_Links().pnu_x_MeAuxMetoBlockGet = c.meaux ? +[](int) { return 1; } : +[](int) { return -1; };
    Pass();
    EXPECT_EQ(c.shown, Show(kCamPair - 1)) << c.what;
  }
}

TEST_F(MeBlockTest, ShiftAndSideFlagColumns) {
  struct Case {
    const char* what;
    int shift_mode;
    bool side_flag;
    int key_aux_deleg;
    Shown shift, side;
    std::pair<int, int> shift_ind, side_ind;
  };
  const auto kNever = std::make_pair(0xEE, 0xEE);
  const Case cases[] = {
      {"shift mode 1", 1, false, 255, {0, "SHFT", ""}, {0, " ", ""}, {1, 0}, kNever},
      {"shift mode 2", 2, true, 255, {0, "SHFT", ""}, {0, "SIDEFLAG", ""}, {1, 0}, {1, 0}},
      {"shift mode 0: the next crosspoint's source", 0, true, 3, {0, "CAM1", ""}, {0, " ", ""}, {1, 20}, {1, 0}},
  };
  for (const Case& c : cases) {
    for (int col : {kCount, kCount + 1}) {
      auto* r = reinterpret_cast<LgDevLedStatus_t*>(area_ + lgarea::XPT_LED + col * LG_REC_LED);
      r->lamp = r->color = 0xEE;
    }
    ShiftMode(c.shift_mode);
    Display(2, 255, 0);
    // With shift mode 0 the SHIFT button carries crosspoint `count`.
    if (c.shift_mode == 0)
      XptTly_Links().xpt_to_pair_id = [](int button, int, int, int) { return button == kCount ? 3 : 50; };
    Stup(0x9050, 1) = c.side_flag ? 0x02 : 0;  // ME 1's side-flag button
    Pnlmain_SetKeyAUXDeleg(kMe, c.key_aux_deleg);
    Pass();
    EXPECT_EQ(c.shift, Show(kCount)) << c.what;
    EXPECT_EQ(c.side, Show(kCount + 1)) << c.what;
    EXPECT_EQ(c.shift_ind, Ind(kCount)) << c.what;
    EXPECT_EQ(c.side_ind, Ind(kCount + 1)) << c.what;
  }
}

TEST_F(MeBlockTest, KeyAuxRowShowsDestinationsAndFunctionColumns) {
  eng[23003 + kMe] = 1;  // key row mode AUX
  Display(0, 255, 0);
  for (int i = 0; i < kCount; ++i) {
    const uint16_t code = static_cast<uint16_t>(14 + i);  // AUX 1 ..
    Stup(0x9090, 2 * (36 * kMe + i)) = static_cast<uint8_t>(code);
    Stup(0x9090, 2 * (36 * kMe + i) + 1) = 0;
  }
  PnlBuf.row[kMe].funcPos[0] = 2;
  PnlBuf.row[kMe].funcPos[1] = 0;
  PnlBuf.row[kMe].funcPos[2] = 1;
  Pass();
  EXPECT_EQ((Shown{0, "AUX|1", ""}), Show(0));
  EXPECT_EQ((Shown{0, "AUX|7", ""}), Show(kCount - 4));
  EXPECT_EQ((Shown{0, "DELG|SHFT", ""}), Show(kCount - 3));
  EXPECT_EQ((Shown{0, "XPT|HOLD", ""}), Show(kCount - 2));
  EXPECT_EQ((Shown{0, "SHFT|ALL", ""}), Show(kCount - 1));
}

// The ME-AUX bus's line (key-row AUX mode, key-2 row, item 39): an ME
// key bus (M/E1 key 1 fill, bus-status block 110) reads the ME's own row
// table, whose shifted page starts after the SHIFT crosspoint in shift
// mode 0 (count + 1) and at count otherwise; a dual-ME block on its second
// line shows the shifted page.
TEST_F(MeBlockTest, MeAuxBusLineReadsTheMeAuxTableOnItsShiftedPage) {
  eng[23003 + kMe] = 1;  // key row mode AUX
  Xpt_Links().pnu_x_MeAuxMetoBlockGet = [](int) { return 128; };
  LgBlockConvDataTbl[block_].dualMe = 1;
  XptTly_Links().pnu_x_DualMeAssignMeCheckLine = [](int) { return 1; };
  Stup(0x9002, 110) = 1;  // setup row 110's own table: not the ME-AUX table
  Display(1, 255, 0);
  struct Case {
    int shift_mode, entry;  // the entry column 0 shows
  };
  for (const Case c : {Case{0, kCount + 1}, Case{1, kCount}}) {
    ShiftMode(c.shift_mode);
    for (int x = 0; x < 300; ++x) {
      const uint16_t pair = static_cast<uint16_t>(x == c.entry ? kCamPair : 250);
      memcpy(&eng[2 * x], &pair, 2);  // table 0
    }
    Pass();
    EXPECT_EQ((Shown{0, "CAM1", ""}), Show(0)) << "shift mode " << c.shift_mode;
  }
}

int g_attached_pair = 0;

TEST_F(MeBlockTest, MacroRowShowsTheAttachedMacrosLabel) {
  // The key 1 row's LED records of columns 0..3 belong to the block.
  LgDevEntry_t defs[4];
  for (int i = 0; i < 4; ++i) defs[i] = {static_cast<uint8_t>(block_), LG_DEV_LED_BTN, static_cast<uint16_t>(i + 1)};
  Lgblock_SetInitPhs2LgDevConv(1, 0, LG_DEV_LED_BTN, 4, defs);
  Lgblock_SetPhs2LgDevMaxTbl(1, 0, LG_DEV_LED_BTN, 4);
  for (int i = 0; i < 4; ++i)
    reinterpret_cast<LgDevLedStatus_t*>(area_ + (4 + 80 * 2 + i) * LG_REC_LED)->addr = {
        1, 0, LG_DEV_LED_BTN, static_cast<uint8_t>(i + 1)};
  XptTlyLinks& k = XptTly_Links();
  k.MacroAttach_GetLgDevList = [](int) { return 7; };
  k.MacroAttach_GetFastIndex = [](uint32_t, int) { return 1; };
  g_attached_pair = kCamPair;
  k.MacroAttachMeXptButtonMacroModeGet = [](int pair, int, uint32_t, int, int, int, int, int, int, int) {
    return pair == g_attached_pair ? 45 : 255;
  };
  k.MacroEventRunSts = [](int, int) { return 1; };
  k.Macro_Region_getLabel = [](int reg, char out[9]) { snprintf(out, 9, reg == 45 ? "opener" : "wrong"); };
  Display(16, 255, 0);  // the key 1 row's macro labels
  Pass();
  EXPECT_EQ((Shown{0, "OPENER", ""}), Show(kCamPair - 1));
  EXPECT_EQ((Shown{0, " ", ""}), Show(0)) << "no macro attached";
  Lgblock_FreeAllPhs2LgDevConv();
}

// ---- Varo Ver pad ----------------------------------------------------------------------------

std::vector<std::pair<int, int>> g_drawn;  // (LCD, code) of the bound tally's calls

void test_tally(NODE_BODY*, uint8_t* area, InitStsXpt_t*, int lcd, int code, int) {
  g_drawn.push_back({lcd, code});
  LCD_DISP(devTly_Xpt_FlxPad_Lcd(area, lcd), "T", 2, 1, 2, 0, 2);
}

class PadTest : public MeBlockTest {
 protected:
  void SetUp() override {
    MeBlockTest::SetUp();
    g_drawn.clear();
    for (int p = 0; p < 15; ++p)
      for (int b = 0; b < 15; ++b) {
        Code(p, b, 0xFFFF);
        Stup(0x90A2, (kMe * 15 + p) * 15 + b) = 255;
      }
    Stup(0x908D, kMe) = 0;  // home page 0
  }
  void Code(int page, int button, uint16_t code) {
    Stup(0x9092, 2 * ((kMe * 15 + page) * 15 + button)) = static_cast<uint8_t>(code);
    Stup(0x9092, 2 * ((kMe * 15 + page) * 15 + button) + 1) = static_cast<uint8_t>(code >> 8);
  }
  void Draw() { devTly_pnu_x_me_xpt(&node_, area_, 0); }
  std::vector<uint8_t> Marks(int lcd) { return {Lcd(lcd).disp.marks, Lcd(lcd).disp.marks + 3}; }
};

TEST_F(PadTest, PageSelectFaceShowsExitAndPageLabels) {
  for (int p = 0; p < 14; ++p) {
    const std::string label = "page|" + std::to_string(p + 1);
    for (size_t i = 0; i < 13; ++i) Stup(0x9091, (kMe * 15 + p) * 13 + i) = i < label.size() ? label[i] : 0;
  }
  Code(0, 0, 0);  // the home page and page 2 have functions; the rest are empty
  Code(2, 5, 140);
  Pad()->b[1] = 3;
  Draw();
  EXPECT_STREQ("EXIT", Lcd(0).disp.line[0].text);
  EXPECT_EQ(std::make_pair(2, 5), Colours(0));
  EXPECT_STREQ("PAGE|1", Lcd(1).disp.line[0].text);
  EXPECT_EQ(std::make_pair(2, 5), Colours(1));
  EXPECT_STREQ("PAGE|3", Lcd(3).disp.line[0].text);
  EXPECT_EQ(std::make_pair(2, 5), Colours(3));
  EXPECT_STREQ("PAGE|14", Lcd(14).disp.line[0].text);
  EXPECT_EQ(std::make_pair(3, 1), Colours(2)) << "an empty page";
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(PadTest, NormalFaceDispatchesByCodeAndClearsThePageJump) {
  XptFlxPad_BindMe(140, nullptr, test_tally);
  static std::vector<std::pair<LgDevLcdStatus_t*, int>> regs;
  regs.clear();
  XptTly_Links().devTly_Xpt_FlxPad_MacroRegister = [](LgDevLcdStatus_t* lcd, int reg) { regs.push_back({lcd, reg}); };
  Pad()->b[0] = 4;
  Code(4, 0, 140);
  Code(4, 1, 140);  // LCD 3, jumps to page 3
  Code(4, 13, 300);
  Code(4, 14, 170);  // a code of neither table: LCD 2 untouched
  Stup(0x90A2, (kMe * 15 + 4) * 15 + 1) = 3;
  Stup(0x90A2, (kMe * 15 + 4) * 15 + 14) = 5;  // the page's last button jumps too
  Draw();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 140}, {3, 140}}), g_drawn);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), Marks(0));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 2}), Marks(3)) << "the jumping button";
  ASSERT_EQ(1u, regs.size());
  EXPECT_EQ(&Lcd(1), regs[0].first);
  EXPECT_EQ(45, regs[0].second) << "code 300";
  EXPECT_EQ(0, Lcd(2).disp.line_count) << "never drawn";
  // Any LCD drawn after the pass carries no page-jump bytes.
  LgDevLcdStatus_t other{};
  LCD_DISP(&other, "X", 2, 1, 2, 0, 2);
  EXPECT_EQ(1, other.disp.line_count);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(other.disp.marks, other.disp.marks + 3));
}

TEST_F(PadTest, OutOfRangePageReadsTheHomePage) {
  XptFlxPad_BindMe(140, nullptr, test_tally);
  Stup(0x908D, kMe) = 2;
  Code(2, 0, 140);
  Pad()->b[0] = 200;
  Draw();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 140}}), g_drawn);
}

TEST_F(PadTest, UtilityFaceLeavesTheSelectedUtilityButton) {
  Pnlmain_SetUtilMode(kMe, 1);
  Pnlmain_SetUtilBtn(kMe, 7);
  Pnlmain_SetDMEUtilMode(kMe, 1);
  const uint16_t modes[4] = {0, 11, 8, 200};
  for (int s = 0; s < 4; ++s) memcpy(&Stup(0x90A5, 2 * (4 * kMe + s)), &modes[s], 2);
  static int util_calls = 0;
  util_calls = 0;
  XptTly_Links().devTly_Xpt_FlxPad_Me_Util_Mode = [](InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t*) {
    ++util_calls;
  };
  Draw();
  EXPECT_EQ(0, Lcd(7).disp.line_count) << "the selected utility button is not blanked";
  EXPECT_EQ(1, util_calls);
  struct Want {
    int lcd;
    const char* text;
    std::pair<int, int> colours;
  };
  const Want want[] = {{0, "KEY1", {2, 1}},     {1, " ", {2, 1}},        {3, "DME|UTL2", {2, 1}},
                       {4, "DME|UTL1", {2, 9}}, {5, "DME|UTL2", {1, 6}}, {6, " ", {2, 1}},
                       {8, " ", {2, 1}},        {9, "A", {2, 1}},        {12, " ", {2, 1}}};
  for (const Want& w : want) {
    EXPECT_STREQ(w.text, Lcd(w.lcd).disp.line[0].text) << w.lcd;
    EXPECT_EQ(w.colours, Colours(w.lcd)) << w.lcd;
  }
}

TEST_F(PadTest, HoldKeyFollowsTheSwitchersHoldTable) {
  SwrStatus sw{1};
  auto take = [](const std::vector<uint8_t>& p) {
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                          ZvkXBuf_TallyUnit(1), nullptr) == 1;
  };
  constexpr int kBus = 15;
  ASSERT_TRUE(take(sw.SetHold(kMe, kBus, 1)));
  LgDevLcdStatus_t& lcd = Lcd(5);
  EXPECT_EQ(1, devTly_Xpt_FlxPad_Me_XptHoldBus2(kMe, kBus, &lcd, "UTL1", 0));
  EXPECT_STREQ("XPTHLD", lcd.disp.line[0].text);
  EXPECT_STREQ("UTL1", lcd.disp.line[1].text);
  EXPECT_EQ(std::make_pair(1, 6), Colours(5));
  EXPECT_EQ(1, devTly_Xpt_FlxPad_Me_XptHoldBus2(kMe + 1, kBus, &lcd, "UTL1", 0));
  EXPECT_EQ(std::make_pair(2, 9), Colours(5)) << "another ME's entry is not held";
  EXPECT_EQ(1, devTly_Xpt_FlxPad_Me_XptHoldBus2(kMe, kBus, &lcd, "UTL1", 1));
  EXPECT_EQ(std::make_pair(3, 1), Colours(5)) << "inhibited";
  ASSERT_TRUE(take(sw.SetHold(kMe, kBus, 0)));
  devTly_Xpt_FlxPad_Me_XptHoldBus2(kMe, kBus, &lcd, "UTL1", 0);
  EXPECT_EQ(std::make_pair(2, 9), Colours(5));
  // A bus beyond the 48 of an ME would read the next ME's entry: nothing drawn.
  ASSERT_TRUE(take(sw.SetHold(kMe + 1, 0, 1)));
  EXPECT_EQ(0, devTly_Xpt_FlxPad_Me_XptHoldBus2(kMe, 48, &lcd, "X", 0));
  EXPECT_EQ(0, devTly_Xpt_FlxPad_Me_XptHoldBus2(6, 0, &lcd, "X", 0));
  EXPECT_EQ(std::make_pair(2, 9), Colours(5));
}

}  // namespace
}  // namespace tly_test
