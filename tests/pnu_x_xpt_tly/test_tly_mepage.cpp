// Crosspoint Varo Ver of an ME block: the re-entry, delegation, label and
// blank tallies drawn on the LCD records of the block, through the pad
// tables as the page tally calls them and directly.
#include <ostream>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "setup/setup_xptasgn.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kMe = 1;
// ME Operation record of ME 1 in the engineering setup (byte 11: UTL2 off).
constexpr size_t kMeOperation1 = 17060 + 24 * 1;

class MePageTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    XptRowState_Init();
    XptTlyMePage_Bind();
    block_ = MainMeBlock(kMe);
    ASSERT_GE(block_, 0);
    node_.block = block_;
    area_ = lgBlock_getBlockStatus(block_);
    ASSERT_NE(area_, nullptr);
    for (int i = 0; i < lgarea::XPT_LCD_N; ++i) {
      LgDevLcdStatus_t& r = Lcd(i);
      r = {};
      r.addr = {1, 0, LG_DEV_LCD_BTN, static_cast<uint8_t>(i + 1)};
      r.form = 2;
    }
    UseInitStatus();
    pad_ = getXptFlexPadData(&LgBlockConvDataTbl[block_]);
    ASSERT_NE(pad_, nullptr);
    // The row table of ME 1 is table 1; crosspoint 282 (button 281, the
    // re-entry of ME2 program 1) holds pair 11, named "CAM11".
    table_ = pnlStup_GetXptTableAssign(Pnlmain_ConvMeToBlockId(kMe));
    ASSERT_GE(table_, 0);
    SetAssign(281, 11);
    ASSERT_TRUE(PairInfo(11, 0, 0x0010, 0, 0x0011));
    ASSERT_TRUE(Name(0, 0x0010, "CAM11"));
    Posted();
  }
  void TearDown() override {
    eng[kMeOperation1 + 11] = 0;
    TlyFixture::TearDown();
  }
  LgDevLcdStatus_t& Lcd(int i) {
    return *reinterpret_cast<LgDevLcdStatus_t*>(area_ + lgarea::XPT_LCD + static_cast<size_t>(i) * LG_REC_LCD);
  }
  // Text, level and colours of LCD record i.
  struct Shown {
    std::string text;
    int level, a, b;
    bool operator==(const Shown& o) const { return text == o.text && level == o.level && a == o.a && b == o.b; }
    friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
      return os << '"' << s.text << "\" level " << s.level << " (" << s.a << ", " << s.b << ")";
    }
  };
  Shown At(int i) { return {Lcd(i).disp.line[0].text, Lcd(i).lamp, Lcd(i).color1, Lcd(i).color2}; }
  void SetAssign(int button, uint16_t pair) {
    const size_t at = static_cast<size_t>(table_) * 300 + static_cast<size_t>(button);
    memcpy(&Stup(0x9000, 2 * at), &pair, 2);
  }
  // Draws pad button b (LCD record b) with the row its code has in the
  // ME or free-assign table, as the page tally does.
  void DrawMe(int b, int code) {
    for (int i = 0; i < kXptMeFuncRows; ++i) {
      const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_MeFuncTbl(i);
      if (r->code == code) {
        ASSERT_NE(r->tally, nullptr) << code;
        return r->tally(&node_, area_, pad_, b, code, kMe);
      }
    }
    FAIL() << "no ME row for " << code;
  }
  void DrawFree(int b, int code) {
    for (int i = 0; i < kXptFreeFuncRows; ++i) {
      const XptFlxPadFreeFunc_t* r = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i);
      if (r->code == code) {
        ASSERT_NE(r->tally, nullptr) << code;
        return r->tally(&node_, area_, pad_, b, code, kMe);
      }
    }
    FAIL() << "no free-assign row for " << code;
  }

  int block_ = -1, table_ = -1;
  NODE_BODY node_{};
  uint8_t* area_ = nullptr;
  InitStsXpt_t* pad_ = nullptr;
};

TEST_F(MePageTest, DelegationNamesFollowTheTable) {
  const std::pair<int, const char*> cases[] = {
      {0, "KEY1"},     {7, "KEY8"},       {9, "UTL2"},    {10, "DME|EXT"}, {12, "DME|UTL2"}, {13, "UTL/|SB1"},
      {22, "UTL/|SB10"}, {23, "A"},       {24, "B"},      {27, "KEY3"},    {33, "A|MAIN"},   {36, "B|SUB"},
      {37, "EDIT|PVW"}, {38, "AUX1"},     {85, "AUX48"},  {87, "FMS2"},    {88, "DME|1V"},   {103, "DME|8K"},
      {107, "CCR4"},    {108, ""},        {-1, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.second, FlxPad_Row_DelegName(c.first)) << c.first;
}

// Re-entry codes: 78 + 12 x row + key.
TEST_F(MePageTest, ReentryButtonShowsItsSourceByTheBusState) {
  constexpr int kCode = 78 + 12 * 2 + 2;  // row 3 (A), key 2: ME2 program 1 = button 281
  struct Case {
    const char* what;
    int bus_pair;
    bool on_air;
    Shown shown;
  };
  const Case cases[] = {
      {"selected, on air", 11, true, {"CAM11", 2, 1, 13}},
      {"selected, not on air", 11, false, {"CAM11", 2, 1, 6}},
      {"another pair", 12, true, {"CAM11", 2, 2, 9}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(MeXpt(kMe, MEBUS_A, c.bus_pair, c.on_air, false)) << c.what;
    DrawMe(5, kCode);
    EXPECT_EQ(At(5), c.shown) << c.what << ": " << At(5).text << " " << At(5).a << "," << At(5).b;
  }
  // Only the record of the pad button drawn changed.
  EXPECT_EQ(std::string(Lcd(4).disp.line[0].text), "");
  // A source without a name shows an empty text, not the last one drawn.
  SetAssign(281, 200);
  DrawMe(5, kCode);
  EXPECT_EQ(At(5).text, "");
}

TEST_F(MePageTest, KeyRowReentryGreysByItsDelegatedBus) {
  constexpr int kRow1Key2 = 78 + 2;  // row 1, ME2 program 1
  ASSERT_TRUE(MeXpt(kMe, MEBUS_UTL2, 11, false, false));
  struct Case {
    const char* what;
    uint8_t deleg;
    int utl2_off;
    int colour_a;
  };
  const Case cases[] = {
      {"ME UTL2, allowed", 9, 0, 1},
      {"ME UTL2, refused by the second-program gate", 9, 1, 3},
      {"DME UTL2: never greyed", 12, 1, 2},
      {"no bus for the code", 40, 0, 3},
  };
  for (const Case& c : cases) {
    pad_->b[21] = c.deleg;
    eng[kMeOperation1 + 11] = static_cast<uint8_t>(c.utl2_off);
    DrawMe(0, kRow1Key2);
    EXPECT_EQ(At(0).a, c.colour_a) << c.what;
  }
}

TEST_F(MePageTest, RowDelegationButtonsLightTheCurrentDelegation) {
  pad_->b[21] = 27;  // key 3 source
  pad_->b[22] = 10;
  for (int n = 0; n <= 22; ++n) {
    DrawMe(0, 16 + n);
    const bool on = n == 2;
    EXPECT_EQ(At(0), (Shown{FlxPad_Row_DelegName(n), 2, on ? 1 : 2, on ? 6 : 9})) << "row 1 button " << n;
  }
  DrawMe(1, 39 + 10);
  EXPECT_EQ(At(1), (Shown{"DME|EXT", 2, 1, 6}));
  // Labels: rows 1 and 2 name their delegation, rows 3 and 4 their bus.
  const std::pair<int, const char*> labels[] = {{1, "KEY3"}, {2, "DME|EXT"}, {3, "A"}, {4, "B"}};
  for (const auto& l : labels) {
    DrawMe(2, l.first);
    EXPECT_EQ(At(2), (Shown{l.second, 2, 2, 1})) << l.first;
  }
  pad_->b[21] = 40;  // not a row delegation
  DrawMe(2, 1);
  EXPECT_EQ(At(2).text, "");
}

TEST_F(MePageTest, KeyRowsInAuxModeGreyTheirDelegationsAndReentry) {
  pad_->b[21] = 2;
  ASSERT_TRUE(MeXpt(kMe, 9, 11, true, false));  // key 3 fill holds the button's pair
  DrawMe(0, 16 + 2);
  DrawMe(1, 78 + 2);  // row 1 re-entry
  DrawMe(2, 1);
  EXPECT_EQ(At(0).a, 1);
  EXPECT_EQ(At(1), (Shown{"CAM11", 2, 1, 13}));
  EXPECT_EQ(At(2).text, "KEY3");
  Stup(0x9079, kMe) = 1;  // key rows in AUX mode
  DrawMe(0, 16 + 2);
  DrawMe(1, 78 + 2);
  DrawMe(2, 1);
  Stup(0x9079, kMe) = 0;
  EXPECT_EQ(At(0), (Shown{"KEY3", 2, 3, 1})) << "delegations do not apply";
  EXPECT_EQ(At(1), (Shown{"CAM11", 2, 3, 1})) << "the key-AUX delegation row has no source";
  EXPECT_EQ(At(2).text, "KEY|DELG");
  // Row 2's label names the destination of the ME-AUX delegation.
  Stup(0x9079, kMe) = 1;
  Xpt_Links().devAct_AuxDuallink_chk = [] { return 1; };
  const uint16_t aux3 = 13 + 3;
  memcpy(&Stup(0x9090, 2 * (36 * kMe + 4)), &aux3, 2);
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 4);
  DrawMe(3, 2);
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 255);
  DrawMe(4, 2);
  Xpt_Links().devAct_AuxDuallink_chk = nullptr;
  Stup(0x9079, kMe) = 0;
  EXPECT_EQ(At(3), (Shown{"AUX|3", 2, 2, 1}));
  EXPECT_EQ(At(4), (Shown{"", 2, 2, 1})) << "no delegation";
}

TEST_F(MePageTest, BlankAndFreeAssignFallBackToTheMeTable) {
  DrawMe(3, 0xFFFF);
  EXPECT_EQ(At(3), (Shown{" ", 0, 2, 1}));
  is_display_lcd_btn_jump_page = true;
  DrawMe(3, 0xFFFF);
  is_display_lcd_btn_jump_page = false;
  EXPECT_EQ(At(3).level, 2) << "a page-jump button keeps level 2";
  // Key-row mode 0: the free-assign rows of codes the ME table also has
  // leave them to it.
  pad_->b[21] = 4;
  DrawFree(6, 20);  // row 1 delegation button 4
  EXPECT_EQ(At(6), (Shown{"KEY5", 2, 1, 6}));
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 11, true, false));
  DrawFree(7, 78 + 2);  // free bus 1 re-entry, key 2: the row-1 re-entry draws it
  EXPECT_EQ(At(7).text, "CAM11");
  DrawFree(8, 1);  // free bus 1 label -> row 1 label
  EXPECT_EQ(At(8).text, "KEY5");
}

TEST_F(MePageTest, FreeBusButtonsInFreeMode) {
  Stup(0x9079, kMe) = 2;  // key rows in free mode
  int shared = 0;
  const int a_main = BusFree_Bton2DispNo(512, &shared);
  ASSERT_EQ(std::string(FlxPad_Row_DelegName(a_main)), "A|MAIN");
  // Delegation buttons light the free bus's current key.
  pad_->b[17] = static_cast<uint8_t>(a_main);
  DrawFree(0, 512);
  EXPECT_EQ(At(0), (Shown{"A|MAIN", 2, 1, 6}));
  pad_->b[17] = kFreeBusNone;
  DrawFree(0, 512);
  EXPECT_EQ(At(0), (Shown{"A|MAIN", 2, 2, 9}));
  // Label of free bus 1: the name of its key.
  pad_->b[17] = static_cast<uint8_t>(a_main);
  DrawFree(1, 1);
  EXPECT_EQ(At(1), (Shown{"A|MAIN", 2, 2, 1}));
  // Re-entry of free bus 1 (the A bus): the source of the free row's table.
  const BusFreeData_t* d = GetBusFreeData(a_main);
  ASSERT_NE(d, nullptr);
  const int table = FreeBusRow_XptTable(d, kMe);
  ASSERT_GE(table, 0);
  const int saved = table_;
  table_ = table;
  SetAssign(281, 11);
  table_ = saved;
  ASSERT_TRUE(MeXpt(kMe, MEBUS_A, 11, true, false));
  DrawFree(2, 78 + 2);
  EXPECT_EQ(At(2), (Shown{"CAM11", 2, 1, 13}));
  // A free bus without a key draws nothing.
  pad_->b[17] = kFreeBusNone;
  DrawFree(2, 78 + 3);
  EXPECT_EQ(At(2), (Shown{"CAM11", 2, 1, 13}));
  Stup(0x9079, kMe) = 0;
  // Key-row mode 0: a free-bus code of its own draws greyed.
  DrawFree(0, 512);
  EXPECT_EQ(At(0), (Shown{"A|MAIN", 2, 3, 1}));
}

}  // namespace
}  // namespace tly_test
