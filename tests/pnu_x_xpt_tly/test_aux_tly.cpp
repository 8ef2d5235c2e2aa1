// AUX mode of the AUX rows: bus rows and delegation rows on status images
// filled from the switcher stand-in's AUX crosspoint and AUX mix packets
// (run through the command handler's decoders), the factory crosspoint
// table 0 (button i shows pair i + 1) and the row counts given through the
// crosspoint control's slot.
#include "aux_row_fixture.h"
#include "cmd_ctrl/cmd_roots.h"
#include "node/node_handlers.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/tly_install.h"
#include "setup/setup_xptasgn.h"
#include "switcher/swr_status.h"

namespace tly_test {
namespace {

using Lit = std::vector<std::pair<int, std::pair<int, int>>>;
constexpr std::pair<int, int> kOff{0, PMP_COL_WHITE};
std::pair<int, int> L2(int level, int colour) { return {level, colour}; }

class AuxTlyTest : public AuxRowFixture {
 protected:
  void SetUp() override {
    AuxRowFixture::SetUp();
    Inhibit_Init();
    pnlStup_defaultXptAssign();
    Counts(0, false, 20, 8);
    Counts(0, true, 20, 8);
    // Delegation buttons 0..3 of row 0 control AUX 5, 6, 1, 2.
    const int buses[4] = {5, 6, 1, 2};
    for (int i = 0; i < 4; ++i) Word(0x9003, static_cast<size_t>(i), buses[i]);
    for (int i = 4; i < 128; ++i) Word(0x9003, static_cast<size_t>(i), 0x8000);
    Delegate(0, 1);
    SecondDeleg(true);
  }
  void TearDown() override {
    Inhibit_Init();
    AuxRowFixture::TearDown();
  }
  void Delegate(int a, int b) {
    Sel(0, false)[0] = static_cast<uint8_t>(a);
    Sel(0, false)[1] = static_cast<uint8_t>(b);
  }
  void SecondDeleg(bool on) { Pad(0)->b[6] = on ? 1 : 0; }
  // The stand-in sets AUX bus `bus` and its packet goes through the decoder.
  void AuxXpt(int bus, int pair, bool on_air, bool key_src = false) {
    const uint16_t w = static_cast<uint16_t>(pair | (on_air ? 0x4000 : 0) | (key_src ? 0x8000 : 0));
    const std::vector<uint8_t> p = sw.SetAuxCrosspoint(bus, w);
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(1, zvkCmd_decode(PktView(p.data(), p.size()), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(1),
                               ZvkBuf_TallyUnit(1)));
  }
  void AuxMix(uint8_t group, uint8_t command, int bus, int value) {
    const std::vector<uint8_t> p = sw.SetAuxMix(group, command, bus - 1, static_cast<uint8_t>(value));
    ASSERT_FALSE(p.empty());
    ASSERT_TRUE(Take(p));
  }
  static bool Take(const std::vector<uint8_t>& p) {
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                          ZvkXBuf_TallyUnit(1), nullptr) == 1;
  }
  void Pass() {
    devTly_pnu_x_me_xpt_aux_abus(&node_[0], status_.data());
    devTly_pnu_x_me_xpt_aux_bbus(&node_[0], status_.data());
    devTly_pnu_x_me_xpt_aux_key1(&node_[0], status_.data());
    devTly_pnu_x_me_xpt_aux_key2(&node_[0], status_.data());
  }
  SwrStatus sw{1};
};

TEST_F(AuxTlyTest, BusRowsFollowTheAuxBuses) {
  AuxXpt(5, 7, true);
  AuxXpt(6, 7, false);
  Pass();
  EXPECT_EQ((Lit{{6, L2(2, PMP_COL_RED)}}), LitOf(0, 20)) << "AUX 5 on air";
  EXPECT_EQ((Lit{{6, L2(2, PMP_COL_GREEN)}}), LitOf(1, 20)) << "AUX 6 not on air";
  Posted();
  Pass();
  EXPECT_EQ(0u, Posted()) << "the same status sends nothing";
  AuxXpt(5, 9, true);
  Pass();
  EXPECT_EQ((Lit{{8, L2(2, PMP_COL_RED)}}), LitOf(0, 20));
  EXPECT_EQ(kOff, Btn(0, 6)) << "the old button goes unlit";
  EXPECT_EQ(2u, Posted()) << "only the two changed lamps";
  // Not on air: the A row's selected colour.
  AuxXpt(5, 9, false);
  Pass();
  EXPECT_EQ((Lit{{8, L2(2, PMP_COL_AMBER)}}), LitOf(0, 20));
}

TEST_F(AuxTlyTest, DelegationButtonWithoutBusBlanksTheRow) {
  AuxXpt(5, 7, true);
  Pass();
  ASSERT_FALSE(LitOf(0, 20).empty());
  for (int a : {255, 200}) {
    Delegate(a, 1);
    Pass();
    EXPECT_TRUE(LitOf(0, 20).empty()) << a;
    EXPECT_EQ(kOff, Lamp(0)) << a;
  }
  // A disabled B entry blanks the B row; no second delegation: both rows are one bus.
  AuxXpt(6, 3, false);
  Delegate(0, 4);
  Pass();
  EXPECT_TRUE(LitOf(1, 20).empty());
  Delegate(255, 1);
  SecondDeleg(false);
  Pass();
  EXPECT_TRUE(LitOf(0, 20).empty());
  EXPECT_TRUE(LitOf(1, 20).empty());
}

// One bus over both rows, table shift mode 0, 20 buttons per row.
TEST_F(AuxTlyTest, SecondDelegationOffSpansBothRows) {
  SecondDeleg(false);
  Stup(0x9001, 0) = 0;
  struct Case {
    int pair;
    int row;  // 0 A, 1 B, 2 the A SHIFT button
    int button;
  } cases[] = {{1, 0, 0}, {20, 0, 19}, {21, 2, 0}, {22, 1, 0}, {41, 1, 19}, {42, 3, 0}};
  for (const Case& c : cases) {
    AuxXpt(5, c.pair, false);
    Pass();
    Lit a, b;
    if (c.row == 0) a.push_back({c.button, L2(2, PMP_COL_AMBER)});
    if (c.row == 1) b.push_back({c.button, L2(2, PMP_COL_AMBER)});
    EXPECT_EQ(a, LitOf(0, 20)) << c.pair;
    EXPECT_EQ(b, LitOf(1, 20)) << c.pair;
    EXPECT_EQ(c.row == 2 ? L2(2, PMP_COL_AMBER) : kOff, Lamp(0)) << c.pair;
    EXPECT_EQ(L2(2, PMP_COL_AMBER), Lamp(1)) << c.pair << ": the B SHIFT lamp";
  }
}

TEST_F(AuxTlyTest, KeyModeAndInhibitSetting) {
  Pad(0)->b[4] = 1;  // the A row selects key sources
  AuxXpt(5, 7, true, false);
  Pass();
  EXPECT_TRUE(LitOf(0, 20).empty()) << "a video source on a key-mode row";
  AuxXpt(5, 7, true, true);
  Pass();
  EXPECT_EQ((Lit{{6, L2(2, PMP_COL_RED)}}), LitOf(0, 20));
  // Marks made in inhibit-setting mode blink amber, the selected one too.
  Inhibit_SetStatus(kInhibitSetting);
  ASSERT_EQ(1, Inhibit_SetAuxBusModuleStatus(0, 0, 6, 0));
  ASSERT_EQ(1, Inhibit_SetAuxBusModuleStatus(0, 0, 2, 0));
  Pass();
  EXPECT_EQ((Lit{{2, L2(3, PMP_COL_AMBER)}, {6, L2(3, PMP_COL_AMBER)}}), LitOf(0, 20));
  Inhibit_ResetStatus(kInhibitSetting);
  Pass();
  EXPECT_TRUE(LitOf(0, 20).empty()) << "an inhibited button is never the selected one";
}

TEST_F(AuxTlyTest, AuxMixPartnerBlinks) {
  Delegate(2, 2);  // both rows on AUX 1, its partner AUX 2
  AuxXpt(1, 3, false);
  AuxXpt(2, 7, false);
  AuxMix(0x80, 0x9E, 2, 1);
  AuxMix(0xA1, 0x9E, 2, 1);
  AuxMix(0x80, 0x96, 2, 0);
  Pass();
  EXPECT_EQ((Lit{{2, L2(2, PMP_COL_AMBER)}, {6, L2(3, PMP_COL_AMBER)}}), LitOf(0, 20));
  EXPECT_EQ((Lit{{2, L2(2, PMP_COL_GREEN)}, {6, L2(3, PMP_COL_GREEN)}}), LitOf(1, 20));
  int level = 0, colour = 0;
  EXPECT_EQ(1, devTly_pnu_x_AuxMix_AuxXpt_ligntingLed(1, 7, &level, &colour, 0));
  EXPECT_EQ(0, devTly_pnu_x_AuxMix_AuxXpt_ligntingLed(1, 7 + 256, &level, &colour, 0)) << "full pair ids";
  EXPECT_EQ(0, devTly_pnu_x_AuxMix_AuxXpt_ligntingLed(2, 7, &level, &colour, 0)) << "an even bus is no first bus";
  AuxMix(0x80, 0x96, 2, 1);  // the mix finished
  Pass();
  EXPECT_EQ((Lit{{2, L2(2, PMP_COL_AMBER)}}), LitOf(0, 20));
}

TEST_F(AuxTlyTest, DelegationRows) {
  struct Case {
    const char* name;
    bool second, router, on_air;
    int a, b;
    std::pair<int, int> head1, head2;
    Lit key1, key2;
  } cases[] = {
      {"2nd on", true, false, false, 3, 1, kOff, kOff, {{3, L2(2, 2)}}, {{1, L2(2, 4)}}},
      {"2nd on, A bus on air", true, false, true, 0, 1, kOff, kOff, {{0, L2(2, 9)}}, {{1, L2(2, 4)}}},
      {"2nd off: KEY2 continues KEY1", false, false, false, 3, 1, kOff, L2(2, 2), {{3, L2(2, 2)}}, {}},
      {"router rows never on air", true, true, true, 0, 1, kOff, kOff, {{0, L2(2, 2)}}, {{1, L2(2, 4)}}},
      {"disabled entry unlit", true, false, false, 5, 1, kOff, kOff, {}, {{1, L2(2, 4)}}},
  };
  for (const Case& c : cases) {
    ResetLamps();
    SecondDeleg(c.second);
    Pad(0)->b[23] = c.router ? 1 : 0;
    Delegate(c.a, c.b);
    Sel(0, true)[0] = static_cast<uint8_t>(c.a);
    Sel(0, true)[1] = static_cast<uint8_t>(c.b);
    AuxXpt(5, 7, c.on_air);
    devTly_pnu_x_me_xpt_aux_key1(&node_[0], status_.data());
    devTly_pnu_x_me_xpt_aux_key2(&node_[0], status_.data());
    EXPECT_EQ(c.head1, Lamp(2)) << c.name;
    EXPECT_EQ(c.head2, Lamp(3)) << c.name;
    EXPECT_EQ(c.key1, LitOf(2, 8)) << c.name;
    EXPECT_EQ(c.key2, LitOf(3, 8)) << c.name;
    EXPECT_EQ(kNever, Btn(2, 8)) << c.name << ": nothing past the delegation count";
  }
  // Second delegation off, A beyond the first row: it lights on KEY2.
  SecondDeleg(false);
  Pad(0)->b[23] = 0;
  Word(0x9003, 10, 5);
  Delegate(10, 1);
  AuxXpt(5, 7, false);
  devTly_pnu_x_me_xpt_aux_key1(&node_[0], status_.data());
  devTly_pnu_x_me_xpt_aux_key2(&node_[0], status_.data());
  EXPECT_EQ(Lit{}, LitOf(2, 8));
  EXPECT_EQ((Lit{{2, L2(2, 2)}}), LitOf(3, 8));
}

TEST_F(AuxTlyTest, RefreshResendsAndRowsAreBound) {
  AuxXpt(5, 7, true);
  Pass();
  Posted();
  Pass();
  ASSERT_EQ(0u, Posted());
  // Refresh marks every stored lamp; the next pass sends each drawn one again.
  size_t drawn = 0;
  for (int r = 0; r < 4 + 4 * kAuxRowLeds; ++r)
    if (Lamp(r) != kNever) {
      auxRow_Led(status_.data(), r)->lamp = 4;
      ++drawn;
    }
  Pass();
  EXPECT_EQ(drawn, Posted());
  // The installer binds the crosspoint rows; the AUX rows draw through them.
  PnuXXptTly_InstallHooks();
  ResetLamps();
  node_getTally(NH_devTly_pnu_x_me_xpt_abus)(&node_[0], status_.data(), 0);
  EXPECT_EQ((Lit{{6, L2(2, PMP_COL_RED)}}), LitOf(0, 20));
  NODE_BODY me_row = node_[0];
  me_row.block = 99;
  ResetLamps();
  node_getTally(NH_devTly_pnu_x_me_xpt_abus)(&me_row, status_.data(), 0);
  EXPECT_EQ(kNever, Btn(0, 0));
}

}  // namespace
}  // namespace tly_test
