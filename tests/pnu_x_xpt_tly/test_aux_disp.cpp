// The character displays and indicators of the AUX row blocks: source
// names of the bus rows from the factory crosspoint table 0 (button i
// shows pair i + 1), current sources of the delegated AUX buses as the
// switcher stand-in reports them, destination names, "SHFT" columns, and
// the router mode's names and indicators.
#include "aux_row_fixture.h"
#include "cmd_ctrl/cmd_roots.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt_tly/lcd_page.h"
#include "pnu_x_xpt_tly/tly_menode.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_xptasgn.h"
#include "switcher/swr_status.h"

namespace tly_test {
namespace {

class AuxDispTest : public AuxRowFixture {
 protected:
  void SetUp() override {
    AuxRowFixture::SetUp();
    Inhibit_Init();
    pnlStup_defaultXptAssign();
    Counts(8, 8);
    // Delegation buttons 0..3 of row 0 control AUX 5, 6, 1, 2; the rest are disabled.
    const int buses[4] = {5, 6, 1, 2};
    for (int i = 0; i < 4; ++i) Word(0x9003, static_cast<size_t>(i), buses[i]);
    for (int i = 4; i < 128; ++i) Word(0x9003, static_cast<size_t>(i), 0x8000);
    Sel(0, false)[0] = 0;  // A: AUX 5
    Sel(0, false)[1] = 1;  // B: AUX 6
    Pad(0)->b[6] = 1;      // second delegation
    Stup(0x9001, 0) = 1;   // table 0 has two pages
    Stup(0x908E, 12) = 1;  // indicators on
    for (int i = 0; i < lgarea::XPT_CHR_N; ++i) {
      Chr(i).addr = {1, 0, LG_DEV_CHARDISP, static_cast<uint8_t>(i + 1)};
      Ind(i).addr = {1, 0, LG_DEV_LED_BTN, static_cast<uint8_t>(i + 1)};
      Ind(i).lamp = Ind(i).color = 0xEE;
    }
    // Pairs 1..12 are named "SRC<n>" in colour n % 8.
    for (int p = 1; p <= 12; ++p) {
      const uint16_t code = static_cast<uint16_t>(0x10 + p);
      ASSERT_TRUE(PairInfo(p, 0, code, 0, code));
      ASSERT_TRUE(Name(0, code, "src" + std::to_string(p)));
      ASSERT_TRUE(Colour(0, code, p % 8));
    }
  }
  void TearDown() override {
    Inhibit_Init();
    AuxRowFixture::TearDown();
  }
  void Counts(int bus, int deleg, bool router = false) { AuxRowFixture::Counts(0, router, bus, deleg); }
  // Display set 0 of AUX row 0 (crosspoint set 12).
  void Display(int item1, int item2, int split) {
    Stup(0x9095, 12 * 12) = static_cast<uint8_t>(item1);
    Stup(0x9095, 12 * 12 + 1) = static_cast<uint8_t>(item2);
    Stup(0x9094, 12 * 6) = static_cast<uint8_t>(split);
  }
  void AuxXpt(int bus, int pair) {
    const std::vector<uint8_t> p = sw.SetAuxCrosspoint(bus, static_cast<uint16_t>(pair));
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(1, zvkCmd_decode(PktView(p.data(), p.size()), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(1),
                               ZvkBuf_TallyUnit(1)));
  }
  // The ME node of an AUX row block hands over to the AUX row displays.
  void Pass() { devTly_pnu_x_me_xpt_me(&node_[0], status_.data(), 0); }
  LgDevCharDispStatus_t& Chr(int col) {
    return *reinterpret_cast<LgDevCharDispStatus_t*>(status_.data() + lgarea::XPT_CHR + col * LG_REC_CHR);
  }
  LgDevLedStatus_t& Ind(int col) {
    return *reinterpret_cast<LgDevLedStatus_t*>(status_.data() + lgarea::XPT_LED + col * LG_REC_LED);
  }
  Shown Show(int col) { return ShowOf(Chr(col)); }
  std::pair<int, int> IndOf(int col) { return {Ind(col).lamp, Ind(col).color}; }
  SwrStatus sw{1};
};

TEST_F(AuxDispTest, SourcesOverTheDelegatedBusesCurrentSources) {
  // The stand-in selects pair 7 on AUX 5 (KEY1 delegation button 0) and
  // pair 300 on AUX 6; table 0's last entry no longer shows pair 300.
  Word(0x9000, 299, 1);
  AuxXpt(5, 7);
  AuxXpt(6, 300);
  Display(2, 0x20, 1);
  Pad(0)->b[3] = 1;  // destination display mode: item 0x20 keeps the sources
  Pass();
  EXPECT_EQ((Shown{1, "SRC1", "SRC7"}), Show(0));
  EXPECT_EQ((Shown{1, "SRC2", " "}), Show(1)) << "AUX 6's source is on no crosspoint button";
  EXPECT_EQ((Shown{1, "SRC5", " "}), Show(4)) << "a disabled delegation button names no bus";
  EXPECT_EQ((Shown{1, "SHFT", "SHFT"}), Show(8)) << "the SHIFT column of a paged table";
  EXPECT_EQ(std::make_pair(1, PMP_COL_USER1 + 1), IndOf(0));
  EXPECT_EQ(std::make_pair(1, PMP_COL_USER1 + 7), IndOf(6));
  EXPECT_EQ(std::make_pair(1, 0), IndOf(8)) << "beyond the A row's buttons";
  // Destination display mode with item 0: the delegated buses' names.
  Display(0, 255, 0);
  Pass();
  EXPECT_EQ((Shown{0, "AUX|5", ""}), Show(0));
  EXPECT_EQ((Shown{0, "AUX|6", ""}), Show(1));
}

TEST_F(AuxDispTest, BRowWithoutSecondDelegationContinuesTheARow) {
  // The B line always shows the second page: its "SHFT" is highlighted.
  const std::string kHighShft = "\x81" "S\x81" "H\x81" "F\x81" "T";
  struct Case {
    const char* what;
    int table_shift;
    Shown col0, col8;
  };
  const Case cases[] = {
      {"paged table: B starts after A's page", 1, {0, "SRC9", ""}, {0, kHighShft, ""}},
      {"no pages: A's SHIFT button holds entry 8, B starts after it", 0, {0, "SRC10", ""}, {0, kHighShft, ""}},
  };
  Pad(0)->b[6] = 0;
  Display(3, 255, 0);
  for (const Case& c : cases) {
    Stup(0x9001, 0) = static_cast<uint8_t>(c.table_shift);
    Pass();
    EXPECT_EQ(c.col0, Show(0)) << c.what;
    EXPECT_EQ(c.col8, Show(8)) << c.what;
  }
  // The A line of an unpaged table draws entry 8 over the SHIFT button.
  Display(2, 255, 0);
  Pass();
  EXPECT_EQ((Shown{0, "SRC9", ""}), Show(8));
  EXPECT_EQ(std::make_pair(1, PMP_COL_USER1 + 1), IndOf(8));
}

TEST_F(AuxDispTest, RouterModeNamesAndIndicators) {
  Pad(0)->b[23] = 1;
  Counts(8, 8, true);
  Sel(0, true)[0] = 0;
  Sel(0, true)[1] = 255;
  Stup(0x903C, 0) = 2;                    // destination position 0 uses source table 2
  Word(0x903D, 2 * 128 + 0, 30);          // source key 0: router source 30
  Word(0x903D, 2 * 128 + 1, 0x8000 | 31);  // source key 1: inhibited
  for (int i = 0; i < 8; ++i) Word(0x903A, static_cast<size_t>(i), 100 + i);
  XptTlyLinks& k = XptTly_Links();
  k.rtrCtrlGetDescriptionSrcName = [](int n, char* out, int len) { snprintf(out, len, "S%d", n); };
  k.rtrCtrlGetDescriptionDestName = [](int n, char* out, int len) { snprintf(out, len, "D%d", n); };
  Display(2, 0, 1);
  Pad(0)->b[3] = 1;  // destination names on the KEY1 line
  Pass();
  EXPECT_EQ((Shown{1, "S30", "D100"}), Show(0));
  EXPECT_EQ((Shown{1, " ", "D101"}), Show(1)) << "an inhibited source key shows no name";
  for (int col = 0; col <= 8; ++col) EXPECT_EQ(std::make_pair(1, 0), IndOf(col)) << col;
  // Macro items show nothing in router mode.
  Display(0x12, 255, 0);
  Pass();
  EXPECT_EQ((Shown{0, " ", ""}), Show(0));
}

TEST_F(AuxDispTest, ColumnsStopAtTheBlocksEightyDisplays) {
  Counts(8, 80);
  Display(0, 255, 0);
  const LgDevLedStatus_t first = Ind(0);
  Pass();
  // Column 80 would lie on the first indicator record.
  EXPECT_EQ(0, memcmp(&first.addr, &Ind(0).addr, sizeof first.addr));
  EXPECT_EQ(std::make_pair(1, PMP_COL_USER1 + 1), IndOf(0));
  EXPECT_EQ((Shown{0, " ", ""}), Show(79)) << "the last column of the 80 is drawn";
}

TEST_F(AuxDispTest, PageListOfAnAuxPadWithoutSetupRowShowsBlankPages) {
  for (int row : {13, 200}) {
    Pad(0)->b[12] = static_cast<uint8_t>(row);
    Pad(0)->b[1] = 1;  // the page list
    Stup(0x9091, (13 * 15 + 0) * 13) = 'x';
    devTly_pnu_x_me_xpt(&node_[0], status_.data(), 0);
    LgDevLcdStatus_t* exit = devTly_Xpt_FlxPad_Lcd(status_.data(), 0);
    LgDevLcdStatus_t* page1 = devTly_Xpt_FlxPad_Lcd(status_.data(), 1);
    EXPECT_STREQ("EXIT", exit->disp.line[0].text) << row;
    // Setup row 13 has its labels; beyond the 14 rows a page has none.
    EXPECT_STREQ(row == 13 ? "X" : " ", page1->disp.line[0].text) << row;
  }
}

}  // namespace
}  // namespace tly_test
