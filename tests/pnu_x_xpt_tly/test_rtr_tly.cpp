// Router mode of the AUX rows: the router setup lookups and the lamps of
// the A and B bus rows on a router table given through the router slots.
#include "aux_row_fixture.h"
#include "pnu_x_xpt_tly/rtr_tly.h"

namespace tly_test {
namespace {

// An unlit lamp is one that was drawn at level 0 in white. It differs from kNever, which stands
// for a lamp no pass has drawn since the reset.
constexpr std::pair<int, int> kUnlitP{0, PMP_COL_WHITE};

class RtrTlyTest : public AuxRowFixture {
 protected:
  void SetUp() override {
    AuxRowFixture::SetUp();
    Counts(0, true, 12, 0);
    // Row 0: A destination button 0 -> destination 5 on table 0, B button 1
    // -> destination 6 on table 1; level button 1 = router level 1.
    Word(0x903A, 0, 5);
    Word(0x903A, 1, 6);
    Stup(0x903C, 0) = 0;
    Stup(0x903C, 1) = 1;
    // Bytes 0 and 1 hold the A and B delegation buttons; bytes 2 and 3 hold the level button
    // bitmap, low byte first. The value 1 in byte 2 is bit 0, so it picks level button 0, whose
    // word at 0x9040 has bit 0 set and so gives level 1.
    Sel(0, true)[0] = 0;
    Sel(0, true)[1] = 1;
    Sel(0, true)[2] = 1;
    Sel(0, true)[3] = 0;
    Word(0x9040, 0, 0x0001);
  }
  // Puts router source 500 + x on source button x of table t and makes it
  // the current source of the destination.
  void SourceOn(int table, int x, int dest) {
    // Each table takes 128 words, so button 6 of table 1 is word 134. Words from earlier calls
    // stay in place, but since button x gets 500 + x, no source lands on two buttons of a table
    // and a first-match search stays unambiguous.
    Word(0x903D, static_cast<size_t>(table * 128 + x), 500 + x);
    World().router[{dest, 1}] = 500 + x;
  }
  void SecondDeleg(bool on) { Pad(0)->b[6] = on ? 1 : 0; }
};

TEST_F(RtrTlyTest, SetupLookups) {
  // Bit 15 marks the destination as inhibited and the lower bits carry its number, so this word
  // reads back as destination 7 with inhibit 1.
  Word(0x903A, 3, 0x8000 | 7);
  Stup(0x903C, 3) = 2;
  Stup(0x903C, 4) = 9;  // names no table
  // The shift mode belongs to the table, not to the button: button 3 names table 2, so its mode is
  // read from entry 2 and comes back as 1.
  Stup(0x903E, 2) = 1;
  Word(0x903D, 2 * 128 + 5, 1025);
  Word(0x903D, 2 * 128 + 6, 0x8000 | 30);
  Word(0x903D, 2 * 128 + 7, 30);
  Word(0x903D, 2 * 128 + 8, 0x8000 | 31);
  EXPECT_EQ(7, RouterGetSetupDelegToDest(0, 3));
  EXPECT_EQ(1, RouterGetSetupDelegToDest_Inhibit(0, 3));
  EXPECT_EQ(-1, RouterGetSetupDelegToDest(0, 128));
  EXPECT_EQ(0, RouterGetSetupDelegToDest_Inhibit(0, 128));
  EXPECT_EQ(-1, RouterGetSetupDelegToDest(2, 0));
  EXPECT_EQ(1, RouterXptShiftMode(0, 3));
  EXPECT_EQ(-1, RouterXptShiftMode(0, 4)) << "a table byte beyond 4 indexes nothing";
  EXPECT_EQ(-1, RouterXptShiftMode(0, 65));
  Stup(0x903B, 1) = 2;
  EXPECT_EQ(2, RouterDelegShiftMode(1));
  EXPECT_EQ(-1, RouterDelegShiftMode(2));
  // The first button holding the source counts, inhibited or not.
  EXPECT_EQ(6, RouterGetSetupSrcToXpt(0, 3, 30));
  EXPECT_EQ(0, RouterGetSetupSrcToXpt_Inhibit(0, 3, 30)) << "on an inhibited and a free button";
  // The result has three values: 0 when a free button holds the source, 1 when it is found on
  // inhibited buttons only, and 2 when no button holds it or the source number is out of range.
  EXPECT_EQ(1, RouterGetSetupSrcToXpt_Inhibit(0, 3, 31));
  EXPECT_EQ(2, RouterGetSetupSrcToXpt_Inhibit(0, 3, 32));
  EXPECT_EQ(-1, RouterGetSetupSrcToXpt(0, 3, 0)) << "source 0 is no source, not an empty button";
  EXPECT_EQ(-1, RouterGetSetupSrcToXpt(0, 4, 30));
  EXPECT_EQ(-1, RouterGetSetupSrcToXpt(0, 64, 30));
  EXPECT_EQ(-1, RouterGetSetupSrcToXpt(0, 3, 1025));
  EXPECT_EQ(2, RouterGetSetupSrcToXpt_Inhibit(0, 3, 1025));
  // Source 1025 has been on button 5 all along. Enabling the network raises the accepted range
  // past 1024, so the same lookup now finds it, while 10000 is still refused.
  XptTly_Links().SysConfQWNet_isEnable = [] { return true; };
  EXPECT_EQ(5, RouterGetSetupSrcToXpt(0, 3, 1025));
  EXPECT_EQ(-1, RouterGetSetupSrcToXpt(0, 3, 10000));
  EXPECT_EQ(30, RouterGetSetupXptToSrc(0, 3, 6)) << "15 bits";
  EXPECT_EQ(-1, RouterGetSetupXptToSrc(0, 64, 6));
  EXPECT_EQ(-1, RouterGetSetupXptToSrc(0, 3, 128));
  EXPECT_EQ(-1, RouterGetSetupXptToSrc(0, 4, 0));
}

TEST_F(RtrTlyTest, ReferenceLevel) {
  struct Case {
    int bitmap, entry, level, ref;
  } cases[] = {
      {1, 0x0001, 1, 1},      {4, 0x0030, 5, 5},  {8, 0x0080, 8, 8},     {3, 0x0001, -1, 0},
      {0, 0x0001, -1, 0},     {1, 0xFFFF, 0xFFFF, 0}, {1, 0x0100, -1, 0}, {0x0101, 0x0001, -1, 0},
  };
  for (const Case& c : cases) {
    Sel(1, true)[2] = static_cast<uint8_t>(c.bitmap);
    Sel(1, true)[3] = static_cast<uint8_t>(c.bitmap >> 8);
    // The button number is the position of the single set bit: bitmap 4 is button 2, bitmap 8 is
    // button 3. For bitmaps with no bit or two bits the entry goes to button 0, so with a valid
    // entry there the -1 must come from the bitmap. Within an entry the lowest set bit counts:
    // 0x0030 has bit 4 lowest, giving level 5, and 0x0100 lies above the eight levels.
    const int button = c.bitmap == 4 ? 2 : c.bitmap == 8 ? 3 : 0;
    Word(0x9040, 128 + button, c.entry);
    EXPECT_EQ(c.level, pnu_x_RouterGetLevelRefBtnNo(143)) << c.bitmap << " " << c.entry;
    EXPECT_EQ(c.ref, pnu_x_RouterRefLevel(143)) << c.bitmap << " " << c.entry;
  }
  EXPECT_EQ(-1, pnu_x_RouterGetLevelRefBtnNo(99));
  int source = 1, on_air = 1;
  // The two top bits are flags beside the source number: the source must come back as 42 without
  // them, and both the on-air and the protect query must report 1.
  World().router[{5, 1}] = 0xC000 | 42;
  EXPECT_EQ(0, RouterGetRtXptInfo(1, 5, &source, &on_air));
  EXPECT_EQ(42, source);
  EXPECT_EQ(1, on_air);
  EXPECT_EQ(0, RouterGetRtXptInfo2Protect(1, 5, &on_air));
  EXPECT_EQ(1, on_air);
  EXPECT_EQ(-1, RouterGetRtXptInfo(255, 5, &source, &on_air)) << "no level reads no router";
  // The failed read clears the 42 left by the earlier call, so a caller cannot go on showing an
  // old source.
  EXPECT_EQ(0, source);
}

// One destination over both rows (N = 12): where source button x lights.
TEST_F(RtrTlyTest, SecondDelegationOffTable) {
  SecondDeleg(false);
  constexpr int kA = 0, kB = 1, kShiftA = 2, kNone = 3;
  // In mode 0 the A SHIFT button takes a position of its own between the rows: 0 to 11 are A, 12
  // is SHIFT, 13 to 24 are B. The pattern repeats after 25, so 37 is SHIFT again and 38 is B
  // button 0. Modes 1 and 2 give SHIFT no position and repeat after 24: in mode 2, x = 40 becomes
  // 16, which is B button 4.
  struct Case {
    int mode, x, where, button;
  } cases[] = {
      {0, 3, kA, 3},    {0, 12, kShiftA, 0}, {0, 13, kB, 0},  {0, 24, kB, 11}, {0, 25, kNone, 0},
      {0, 36, kNone, 0}, {0, 37, kShiftA, 0}, {0, 38, kB, 0}, {0, 60, kNone, 0},
      {1, 3, kA, 3},    {1, 12, kB, 0},      {1, 23, kB, 11}, {1, 24, kNone, 0}, {1, 36, kB, 0}, {1, 55, kNone, 0},
      {2, 11, kA, 11},  {2, 20, kB, 8},      {2, 40, kB, 4},
  };
  for (const Case& c : cases) {
    ResetLamps();
    World().router.clear();
    Stup(0x903E, 0) = static_cast<uint8_t>(c.mode);
    SourceOn(0, c.x, 5);
    devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
    const std::string at = "mode " + std::to_string(c.mode) + " x " + std::to_string(c.x);
    std::vector<std::pair<int, std::pair<int, int>>> a, b;
    if (c.where == kA) a.push_back({c.button, {2, int{PMP_COL_AMBER}}});
    // Both rows show the same destination here, so the B row uses the A row's amber and not its
    // own green.
    if (c.where == kB) b.push_back({c.button, {2, int{PMP_COL_AMBER}}});
    EXPECT_EQ(a, LitOf(0, 12)) << at;
    EXPECT_EQ(b, LitOf(1, 12)) << at;
    EXPECT_EQ(c.where == kShiftA ? std::make_pair(2, 2) : kUnlitP, Lamp(0)) << at;
    EXPECT_EQ(std::make_pair(2, 2), Lamp(1)) << at;
    EXPECT_EQ(kNever, Btn(0, 12)) << at << ": nothing past the row's buttons";
  }
}

TEST_F(RtrTlyTest, SecondDelegationOffInhibitedDestination) {
  SecondDeleg(false);
  Word(0x903A, 0, 0x8000 | 5);
  Stup(0x903E, 0) = 0;
  SourceOn(0, 13, 5);  // B button 0
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_TRUE(LitOf(1, 12).empty());
  EXPECT_EQ(kUnlitP, Lamp(1)) << "a blanked B row drops its SHIFT lamp too";
  World().router[{5, 1}] = 0;
  // The destination is still inhibited; position 12 belongs to the SHIFT lamp, which the blanking
  // of the B row leaves alone.
  SourceOn(0, 12, 5);  // the A SHIFT lamp
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_EQ(std::make_pair(2, 2), Lamp(0)) << "a lit A SHIFT lamp is not affected";
}

TEST_F(RtrTlyTest, SecondDelegationOnRows) {
  SecondDeleg(true);
  // With 12 buttons per row, mode 1 shows sources 12 to 23 only while shift_on is set, so x = 15
  // lights button 3. Mode 2 without shift_on lights button 3 for x = 15 as well and signals the
  // bank on the SHIFT lamp: 15 / 12 = 1 and 40 / 12 = 3 light it, 25 / 12 = 2 does not. With
  // shift_on set, the SHIFT lamp is lit in each listed case, even when no button is.
  struct Case {
    int mode;
    bool shift_on;
    int x;
    int lit;  // button, -1 none
    bool shift;
  } cases[] = {
      {0, false, 5, 5, false},  {0, false, 12, -1, true}, {0, false, 13, -1, false},
      {1, true, 3, -1, true},   {1, true, 15, 3, true},    {1, false, 3, 3, false}, {1, false, 15, -1, false},
      {1, true, 24, -1, true},
      {2, false, 3, 3, false},  {2, true, 3, -1, true},    {2, false, 15, 3, true}, {2, false, 25, -1, false},
      {2, true, 25, -1, true},  {2, false, 40, -1, true},
  };
  for (const Case& c : cases) {
    for (int which = 0; which < 2; ++which) {
      ResetLamps();
      World().router.clear();
      // Shift modes are stored per table. Indexing by row works because SetUp gives delegation
      // button 0 table 0 and button 1 table 1.
      Stup(0x903E, which) = static_cast<uint8_t>(c.mode);
      SourceOn(which, c.x, 5 + which);
      const int colour = which ? int{PMP_COL_GREEN} : int{PMP_COL_AMBER};
      // Calling the row function directly lets the test choose shift_on, and passing the same
      // number as row and delegation button exercises both rows with one table of cases.
      pnu_x_router_xptTallyBus(0, which, which, status_.data(), colour, c.shift_on);
      const std::string at = "row " + std::to_string(which) + " mode " + std::to_string(c.mode) + " x " +
                             std::to_string(c.x) + (c.shift_on ? " SHIFT_ON" : "");
      std::vector<std::pair<int, std::pair<int, int>>> want;
      if (c.lit >= 0) want.push_back({c.lit, {2, colour}});
      EXPECT_EQ(want, LitOf(which, 12)) << at;
      EXPECT_EQ(c.shift ? std::make_pair(2, static_cast<int>(colour)) : kUnlitP, Lamp(which)) << at;
    }
  }
}

TEST_F(RtrTlyTest, BlankedAndNeutralRows) {
  SecondDeleg(true);
  Stup(0x903E, 0) = 0;
  Stup(0x903E, 1) = 0;
  // The router control knows nothing yet: every lamp unlit.
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_TRUE(LitOf(0, 12).empty());
  EXPECT_TRUE(LitOf(1, 12).empty());
  EXPECT_EQ(kUnlitP, Lamp(0));
  // Level bitmap 3 selects no level: the source is not shown.
  SourceOn(0, 4, 5);
  // Two set bits name no single level button, so there is no level at which to read the router.
  // Restoring the single bit below brings the lamp back with the source unchanged.
  Sel(0, true)[2] = 3;
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_TRUE(LitOf(0, 12).empty());
  Sel(0, true)[2] = 1;
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_EQ(std::make_pair(2, 2), Btn(0, 4));
  // No B destination or an inhibited destination blanks its row.
  SourceOn(1, 6, 6);
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_EQ(std::make_pair(2, int{PMP_COL_GREEN}), Btn(1, 6));
  Sel(0, true)[1] = 255;
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_EQ(kUnlitP, Btn(1, 6)) << "no stale source lamp";
  Word(0x903A, 0, 0x8000 | 5);
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  EXPECT_EQ(kUnlitP, Btn(0, 4));
  // No hardware: nothing drawn; another block: nothing drawn.
  ResetLamps();
  Counts(0, true, 0xFF, 0);
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&node_[0], status_.data());
  NODE_BODY other = node_[0];
  other.block = 99;
  // The count is valid again, so the foreign block number alone must keep the second call from
  // drawing.
  Counts(0, true, 12, 0);
  devTly_pnu_x_me_xpt_rtr_bus_xpt(&other, status_.data());
  EXPECT_EQ(kNever, Btn(0, 0));
  EXPECT_EQ(kNever, Lamp(0));
}

}  // namespace
}  // namespace tly_test
