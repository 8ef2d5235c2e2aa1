// The tally computation on hand-worked setups: switcher items and the
// items that feed them, router chains through crosspoints and wiring, the
// 15-level depth limit, GPI conditions, tally copies and external boxes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tally_fixture.h"

namespace {

using tallytest::TallySetupFixture;
using V = std::vector<int>;

class TallyCompute : public TallySetupFixture {
 protected:
  // Switcher A on level 1 and B on level 2, both of 320 sources and 348
  // destinations (their own source numbers unchanged); sources from
  // number 1, outputs from number 401 of their level.
  static void TwoSwitchers() {
    Switcher(0, 1, 320, 348, 0, 400);
    Switcher(1, 2, 320, 348, 0, 400);
  }
};
uint16_t OutA(int j) { return static_cast<uint16_t>(400 + j); }
uint16_t OutB(int j) { return static_cast<uint16_t>(1024 + 400 + j); }
uint16_t SrcA(int m) { return static_cast<uint16_t>(m); }
uint16_t SrcB(int m) { return static_cast<uint16_t>(1024 + m); }

TEST_F(TallyCompute, SwitcherItemsAndTheItemsFeedingThem) {
  TwoSwitchers();
  // Group 1: A output 0 with source 5 (index 4) on air, red and green.
  OnAir(0, 0, 4);
  Enable(0, 1, OutA(0));
  Enable(1, 2, OutA(0));
  // Group 2: A output 1 has source 11 on air, which is wired to B output
  // 3, where source 8 is on air: B item 3 feeds A item 1.
  OnAir(0, 1, 10);
  Wire(SrcA(10), OutB(3));
  OnAir(1, 3, 7);
  Enable(2, 3, OutA(1));
  // Group 3: A output 2 and B output 2 feed each other.
  OnAir(0, 2, 20);
  Wire(SrcA(20), OutB(2));
  OnAir(1, 2, 30);
  Wire(SrcB(30), OutA(2));
  Enable(3, 5, OutA(2));
  // Group 4: A output 5 is fed by B output 50, an item never used as feeder.
  OnAir(0, 5, 40);
  Wire(SrcA(40), OutB(50));
  OnAir(1, 50, 45);
  Enable(4, 7, OutA(5));
  Apply();
  ASSERT_EQ(Swer_Validity[0], 1);
  ASSERT_EQ(Swer_Validity[1], 1);
  Recompute();

  EXPECT_EQ(Lit(r_new[0]), V{5});
  EXPECT_EQ(Lit(g_new[0]), V{5});
  EXPECT_EQ(in_swerA[1][86 + 3], 1);
  EXPECT_EQ(Lit(r_new[1]), (V{8, 11})) << "B item 3 lights through A item 1 without an enable of its own";
  EXPECT_EQ(in_swerA[2][86 + 2], 1);
  EXPECT_EQ(in_swerB[2][2], 1);
  EXPECT_EQ(Lit(r_new[2]), (V{21, 31}));
  EXPECT_EQ(in_swerA[5][86 + 50], 0);
  EXPECT_EQ(Lit(r_new[3]), V{41});
  for (int g = 1; g < 8; ++g) EXPECT_TRUE(Lit(g_new[g]).empty()) << "green " << g + 1;
  EXPECT_EQ(tally_init_flg, 0);
  EXPECT_EQ(tally_init_flg2, 0);
}

TEST_F(TallyCompute, RouterChainThroughCrosspointsAndWiring) {
  // Destination 350 carries source 352, whose wiring leads to destination
  // 354, which carries source 356.
  Enable(0, 3, Addr(1, 350));
  Xpt(1, 350, 352);
  Wire(Addr(1, 352), Addr(1, 354));
  Xpt(1, 354, 356);
  // Destination 360 carries no source.
  Enable(1, 1, Addr(1, 360));
  Xpt(1, 360, 0);
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[1]), (V{352, 356}));
  EXPECT_TRUE(Lit(r_new[0]).empty());
  EXPECT_EQ(rlnk_out_f, 0);
}

// The crosspoint status holds the source in 12 bits: the high nibble of
// its first byte is not part of the number.  "Rlnk" writes the table under
// its lock while the computation reads it (run under ThreadSanitizer too).
TEST_F(TallyCompute, RouterSourceIsTwelveBitsReadUnderTheTableLock) {
  Enable(0, 1, Addr(1, 350));
  Xpt(1, 350, 0xF000 | 352);
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), (V{352}));

  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread rlnk([&] {
    for (int i = 0; !stop.load(); ++i) {
      rlnkt_SetXptSource(0, 350, i & 1 ? 352 : 353);
      writes.fetch_add(1);
    }
  });
  for (int i = 0; i < 20 || writes.load() < 20; ++i) {
    Recompute();
    const V lit = Lit(r_new[0]);
    EXPECT_TRUE(lit == V{352} || lit == V{353}) << i;
  }
  stop = true;
  rlnk.join();
}

TEST_F(TallyCompute, ChainStopsAfterFifteenLevels) {
  // 17 destinations 330.. carry sources 360.., each wired to the next
  // destination: the sources of the first 16 (levels 0 to 15) light.
  for (int k = 0; k <= 16; ++k) {
    Xpt(1, 330 + k, 360 + k);
    if (k < 16) Wire(Addr(1, 360 + k), Addr(1, 331 + k));
  }
  Enable(0, 1, Addr(1, 330));
  Apply();
  Recompute();
  V want;
  for (int n = 360; n <= 375; ++n) want.push_back(n);
  EXPECT_EQ(Lit(r_new[0]), want);
}

TEST_F(TallyCompute, GpiConditionOfAnEnable) {
  Xpt(1, 350, 351);
  const struct {
    const char* what;
    uint16_t gpi;
    uint8_t dcu;
    int on_a, on_b;  // input set on DCU 1 / DCU 2 (-1 none)
    bool lit;
  } cases[] = {
      {"no condition", 0xFFFF, 0, -1, -1, true},
      {"0x00FF names no input", 0x00FF, 0, 0xFF, -1, false},
      {"input 40 of DCU 1 off", 40, 0, -1, -1, false},
      {"input 40 of DCU 1 on", 40, 0, 40, -1, true},
      {"input 40 of DCU 2, DCU 1's on", 40, 1, 40, -1, false},
      {"input 40 of DCU 2 on", 40, 1, -1, 40, true},
      {"input 0 of DCU 1 on", 0, 0, 0, -1, true},
      {"DCU value 2 never counts", 40, 2, 40, 40, false},
      {"input 102 never counts", 102, 0, 102, -1, false},
  };
  for (const auto& c : cases) {
    std::memset(enableA_info, 0, sizeof enableA_info);
    std::memset(enableB_info, 0, sizeof enableB_info);
    if (c.on_a >= 0 && c.on_a < 104) enableA_info[c.on_a / 8] |= static_cast<uint8_t>(1 << (c.on_a % 8));
    if (c.on_b >= 0) enableB_info[c.on_b / 8] |= static_cast<uint8_t>(1 << (c.on_b % 8));
    Enable(0, 1, Addr(1, 350), c.gpi, c.dcu);
    Apply();
    Recompute();
    EXPECT_EQ(Red(1, 351), c.lit) << c.what;
  }
}

TEST_F(TallyCompute, SecondRouterPageMarked) {
  // Destination 600 on level 1 lies on the second page.
  Enable(0, 1, Addr(1, 600));
  Xpt(1, 600, 30);
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), V{30});
  EXPECT_EQ(rlnk_out_f, 1);
  // A destination of the first page does not mark it.
  Enable(0, 1, Addr(1, 300));
  Xpt(1, 300, 30);
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), V{30});
  EXPECT_EQ(rlnk_out_f, 0);
  // A switcher source at router number 520 lights it and marks the page.
  Switcher(0, 1, 320, 348, 500, 600);
  OnAir(0, 0, 19);
  Enable(0, 1, Addr(1, 601));
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), V{520});
  EXPECT_EQ(rlnk_out_f, 1);
}

TEST_F(TallyCompute, LevelsShareTheBitsOfAMap) {
  Enable(0, 1, Addr(3, 5));
  Xpt(3, 5, 7);
  Enable(1, 3, Addr(1, 5));
  Xpt(1, 5, 7);
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), V{7});
  EXPECT_EQ(Lit(r_new[1]), V{7});
}

TEST_F(TallyCompute, TallyCopiesRepeatUntilNothingChanges) {
  Enable(0, 1, Addr(1, 350));
  Xpt(1, 350, 11);  // bit 10
  Copy(3, 20, 30);
  Copy(9, 10, 20);
  Apply();
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), (V{11, 21, 31}));
}

TEST_F(TallyCompute, ExternalBoxLightsTheOutputsOfItsInputs) {
  // Box 0: level 1, four enables, box number 900, outputs from 910.
  uint8_t* box = fldata + tally_box_offset(0);
  const uint16_t rec[6] = {1, 4, 1, 909, 899, 1};
  for (int i = 0; i < 6; ++i) tally_put16(box + 2 * i, rec[i]);
  Enable(0, 1, Addr(1, 900));
  enableA_info[0] = 0x02;  // input 1
  Apply();
  ASSERT_EQ(tallyExtBox[0].box_address, 899);
  init_enable_flg[0] = 2;
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), V{911});
  // Until DCU 1 has been read, the box lights nothing.
  init_enable_flg[0] = 0;
  Recompute();
  EXPECT_TRUE(Lit(r_new[0]).empty());
}

}  // namespace

namespace {

// With the live-system network the numbers run to 9,999 with a level of
// their own, and the enables, crosspoints and wiring come from its client.
TEST_F(TallyCompute, LiveSystemNetworkNumbersAndTables) {
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  TallyLinks& l = Tally_Links();
  l.QwnetUtil_GetEnableNumber = [](int e, QwEnableNumber* out) {
    if (e == 0) *out = {50, 1};
    if (e == 1) *out = {9000, 2};
  };
  l.QwnetUtil_GetEnableType = [](int n, int type, QwEnableType* out) {
    if (n == 0 && type == 1) *out = {1, 50, 1, 0xFFFF, 0};
    if (n == 0 && type == 3) *out = {3, 9000, 2, 0xFFFF, 0};
    if (n == 0 && type == 5) *out = {5, 9000, 1, 0xFFFF, 0};  // no entry of that level
  };
  l.QwnetUtil_GetXptNumber = [](int d, int level) {
    if (level == 1 && d == 50) return 60;
    if (level == 1 && d == 70) return 80;
    if (level == 2 && d == 9000) return 5000;
    return -1;
  };
  l.QwnetUtil_GetWiringSetup = [](int n, int level, QwWiring* out) {
    if (n == 60 && level == 1) *out = {70, 1};
  };
  fldata[tally_setup::kOddCount + 0] = 1;  // type 1
  fldata[tally_setup::kOddCount + 1] = 1;  // type 3
  fldata[tally_setup::kOddCount + 2] = 1;  // type 5
  slow_set_counter = 2;
  Recompute();
  EXPECT_EQ(Lit(r_new[0]), (V{60, 80}));
  EXPECT_EQ(Lit(r_new[1]), V{5000});
  EXPECT_TRUE(Lit(r_new[2]).empty());
}

}  // namespace
