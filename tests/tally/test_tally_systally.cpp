// The on-air system tally: bank tables, code conversions, the choice of
// map, the backward walk through ME outputs, re-entries and frame memory,
// the DME channels of an ME, and the queries of the crosspoint tallies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "duv_cmd/zvkbuf.h"
#include "pmp_if/ky_config.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_master.h"
#include "tally/tally_compute.h"
#include "tally/tally_decode.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "tally/tally_install.h"
#include "tally/tally_setup.h"
#include "tally/tally_systally.h"
#include "switcher/swr_status.h"
#include "testutil.h"

namespace {

// Bus keys of ME 1 and ME 2 buses.
constexpr int kMe1BkgdA = 248, kMe2BkgdA = 88, kMe3BkgdA = 120, kMe1Key1Src = 259;
// Primary numbers of re-entry codes with 128 inputs.
constexpr uint16_t kPrim0x920 = 97, kPrim0xA20 = 103, kPrim0x5000 = 85, kPrim0x5001 = 86, kPrim0x5080 = 93;

// Most tests fill st_ by hand and pass it to the pass through Make(), so each case sets just the
// status bytes it needs. The lit outputs, their codes and the crosspoints are globals that the
// helpers write directly.
class SysTally : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log goes to a file in a temporary directory because two tests read their error messages
    // back from it.
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    tallyDecode_ResetForTest();
    tallyCompute_ResetForTest();
    sysTally_ResetForTest();
    // SetupMasterSysBuf is a pointer, so the test swaps in its own zeroed block and can set the
    // tally type in byte 80. TearDown must put the old pointer back, since sys_ dies with the
    // fixture.
    saved_sys_ = SetupMasterSysBuf;
    std::memset(sys_, 0, sizeof sys_);
    SetupMasterSysBuf = sys_;
    saved_width_[0] = fldataSW[0].src_width_type;
    saved_width_[1] = fldataSW[0].dst_width_type;
    // The kPrim constants hold for this width only; with another source width the same primaries
    // would stand for other codes.
    fldataSW[0].src_width_type = 0;  // 128 inputs
    fldataSW[0].dst_width_type = 0;
    // The index is the switcher and the value its host slot counted from 0, so switcher A sits in
    // host slot 1 and B in slot 2.
    tallyZvkID[0] = 0;
    tallyZvkID[1] = 1;
    std::memset(&st_, 0, sizeof st_);
    // Only switcher A's row is cleared here, so a test that writes row 1 has to restore it itself.
    for (auto& o : fixed_out[0]) o = 0;
    for (auto& a : xptOutAuxAssign_table[0]) a = 0xFFFF;
  }
  void TearDown() override {
    SetupMasterSysBuf = saved_sys_;
    fldataSW[0].src_width_type = saved_width_[0];
    fldataSW[0].dst_width_type = saved_width_[1];
    sysTally_ResetForTest();
    flog_close();
  }
  std::string Log() const { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Switcher A output item k is lit in the red map of group 1.
  static void OnAirRed1(int k, uint16_t fixed) {
    // k counts from 0: k = 2 is output item 3.
    or_endA_r[0][k] = 1;
    fixed_out[0][k] = fixed;
  }
  // The crosspoint of bus key `key` on switcher A has primary `prim`.
  static void Source(int key, int entry, uint16_t prim, int half = 0) {
    // Entries count from 1 while pair_prim counts from 0, so entry 5 is stored at index 4. An
    // entry of 0 would write before the array.
    xpt_paino[0][key] = {static_cast<uint16_t>(entry), static_cast<uint16_t>(half)};
    pair_prim[0][half][entry - 1] = prim;
  }
  static uint32_t Bus(int bank) { return SysTallyBus[bank].load(); }
  void Make() { sysTallyMakeFrom(st_); }

  testutil::TempDir dir_;
  uint8_t sys_[256];
  uint8_t* saved_sys_ = nullptr;
  uint8_t saved_width_[2] = {};
  SysTallyStatus st_;
};

TEST_F(SysTally, BankTables) {
  struct Row {
    int bank, count, first;
  };
  // The banks share one flat bus list, and first is the running sum of the counts: six ME banks of
  // 24 buses end at 144, bank 64 takes 144 and 145, bank 96 starts at 146. Bank 131 starts at 154
  // and its 64 buses end the list at 217. An empty bank such as 6 still has a start index.
  const Row rows[] = {{0, 24, 0},    {1, 24, 24},   {5, 24, 120},  {6, 0, 144},   {64, 2, 144},
                      {96, 4, 146},  {128, 2, 150}, {129, 1, 152}, {130, 1, 153}, {131, 64, 154}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bank);
    EXPECT_EQ(r.count, bus_num_in_bank[r.bank]);
    EXPECT_EQ(r.first, bus_index_of_bank[r.bank]);
  }
  struct Key {
    int bank, bus, key;
  };
  // A bus key is found at the bank's start plus the bus number: bank 2, bus 3 is index 48 + 3 =
  // 51, key 146. 0xFFFF marks a bus without a bus key, as for AUX buses from 48 up.
  const Key keys[] = {{0, 0, 248},  {0, 1, 250},  {0, 15, 252}, {0, 2, 254},  {0, 6, 256},   {0, 7, 258},
                      {0, 8, 259},  {0, 13, 260}, {0, 14, 261}, {0, 9, 262},  {0, 12, 265},  {0, 16, 266},
                      {0, 17, 267}, {0, 22, 268}, {0, 23, 269}, {0, 18, 270}, {0, 21, 273},  {0, 3, 274},
                      {0, 4, 276},  {0, 5, 278},  {1, 0, 88},   {2, 3, 146},  {5, 5, 246},   {64, 0, 282},
                      {64, 1, 284}, {96, 0, 286}, {96, 3, 289}, {128, 0, 280}, {128, 1, 281}, {129, 0, 48},
                      {130, 0, 0xFFFF}, {131, 0, 0}, {131, 47, 47}, {131, 48, 0xFFFF}};
  for (const Key& k : keys) {
    SCOPED_TRACE(testing::Message() << k.bank << "/" << k.bus);
    EXPECT_EQ(k.key, bus_ssp_local[bus_index_of_bank[k.bank] + k.bus]);
  }
}

TEST_F(SysTally, CodeConversions) {
  struct Row {
    int code, ok, bank, out;
  };
  // For an ME code the bank is the high byte less 8 and the output is the low byte less 0x20:
  // 0x923 gives bank 1, output 3. 0xE20 would be a seventh ME and is refused. The 0x5000 range
  // accepts 16 outputs although bank 64 has two buses, because outputs and buses are counted
  // separately.
  const Row rows[] = {{0x820, 1, 0, 0},   {0x827, 1, 0, 7},    {0x923, 1, 1, 3},    {0xD27, 1, 5, 7},
                      {0x828, 0, 0, 0},   {0x810, 0, 0, 0},    {0xE20, 0, 0, 0},    {0x5000, 1, 64, 0},
                      {0x500F, 1, 64, 15}, {0x5010, 0, 0, 0},  {0x5080, 1, 96, 0},  {0x5083, 1, 96, 3},
                      {0x5084, 0, 0, 0},  {0x7B01, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    int bank = -1, out = -1;
    ASSERT_EQ(r.ok, sysTallyReentryGetBankOut(r.code, &bank, &out));
    if (r.ok) {
      EXPECT_EQ(r.bank, bank);
      EXPECT_EQ(r.out, out);
    }
  }
  // Items 56 to 79 go four to an ME, starting with ME 2 and ending with ME 1. Item 74 is 18 past
  // the start, so it is the fifth group, bank 5, output 2; items 76 to 79 wrap round to bank 0.
  const Row items[] = {{56, 1, 1, 0}, {59, 1, 1, 3}, {60, 1, 2, 0}, {74, 1, 5, 2},
                       {76, 1, 0, 0}, {79, 1, 0, 3}, {55, 0, 0, 0}, {80, 0, 0, 0}};
  for (const Row& r : items) {
    SCOPED_TRACE(r.code);
    int bank = -1, out = -1;
    ASSERT_EQ(r.ok, sysTallyMeExtOutGetBankOut(r.code, &bank, &out));
    if (r.ok) {
      EXPECT_EQ(r.bank, bank);
      EXPECT_EQ(r.out, out);
    }
  }
}

TEST_F(SysTally, SystemTallyTypeChoosesTheMap) {
  struct Row {
    int type;
    bool green;
    int group;  // 0-based
  };
  // The lowest bit picks the colour and the rest the group: 5 is green of group 2, 15 green of
  // group 7. Values from 16 up count as type 0, red of group 0.
  const Row rows[] = {{0, false, 0}, {1, true, 0}, {4, false, 2}, {5, true, 2}, {15, true, 7}, {16, false, 0}, {255, false, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    sys_[80] = static_cast<uint8_t>(r.type);
    // Without this reset the item lit for the previous row would still be on and could light the
    // bank through the wrong map.
    tallyCompute_ResetForTest();
    fixed_out[0][2] = 0x923;  // output 3 of bank 1
    st_.composition[1][3] = 1u << 0 | 1u << 7;
    (r.green ? or_endA_g : or_endA_r)[r.group][2] = 1;
    Make();
    EXPECT_EQ(0x81u, Bus(1));
    // The other colour of the same group lights nothing.
    tallyCompute_ResetForTest();
    (r.green ? or_endA_r : or_endA_g)[r.group][2] = 1;
    Make();
    EXPECT_EQ(0u, Bus(1));
  }
  // The getter returns the value after the range check, so 16 reads as 0 and 15, the highest type,
  // comes back unchanged.
  sys_[80] = 16;
  EXPECT_EQ(0, sysTallyGetSystemTallyType());
  sys_[80] = 15;
  EXPECT_EQ(15, sysTallyGetSystemTallyType());
}

TEST_F(SysTally, MeExtensionOutputsOnlyWithWideDestinations) {
  st_.composition[5][2] = 1u << 4;
  // Item 74 stands for bank 5, output 2 by its position alone, so no fixed_out code is set for it.
  or_endA_r[0][74] = 1;
  for (int width = 0; width <= 5; ++width) {
    SCOPED_TRACE(width);
    fldataSW[0].dst_width_type = static_cast<uint8_t>(width);
    Make();
    EXPECT_EQ(width == 2 || width == 3 ? 1u << 4 : 0u, Bus(5));
  }
}

TEST_F(SysTally, NoSwitcherInHostSlotOneKeepsThePublishedSets) {
  OnAirRed1(0, 0x820);
  st_.composition[0][0] = 1;
  Make();
  ASSERT_EQ(1u, Bus(0));
  // No switcher has the value 0 now, so host slot 1 is empty. Both forms of the pass must return
  // before touching the published sets: Bus(0) stays 1 although the composition now says 2.
  tallyZvkID[0] = 2;
  tallyZvkID[1] = 1;
  st_.composition[0][0] = 2;
  Make();
  sysTallyMake();
  EXPECT_EQ(1u, Bus(0));
  // Switcher B in host slot 1 is evaluated with its own items.
  tallyZvkID[1] = 0;
  or_endB_r[0][1] = 1;
  fixed_out[1][1] = 0x820;
  Make();
  EXPECT_EQ(2u, Bus(0));
  // SetUp clears switcher A's row only, so this code would otherwise leak into later tests.
  fixed_out[1][1] = 0;
}

TEST_F(SysTally, ReentryIsFollowedToTheFeedingBank) {
  OnAirRed1(0, 0x820);
  st_.composition[0][0] = 1u << 0;          // BKGD A of ME 1
  // The walk goes from output code 0x820 to bank 0, output 0, finds bus 0 in its composition,
  // looks up key 248 and reads primary 97, which is code 0x920. That leads to bank 1, output 0,
  // whose buses 1 and 7 give 0x82.
  Source(kMe1BkgdA, 5, kPrim0x920);          // carries ME 2 output 0
  st_.composition[1][0] = 1u << 7 | 1u << 1;
  Make();
  EXPECT_EQ(1u, Bus(0));
  EXPECT_EQ(0x82u, Bus(1));
  // A plain source ends the chain.
  pair_prim[0][0][4] = 12;
  Make();
  EXPECT_EQ(0u, Bus(1));
}

TEST_F(SysTally, AReentryLoopStopsAfterElevenNestedBanks) {
  OnAirRed1(0, 0x920);
  st_.composition[1][0] = 1u << 0;
  st_.composition[2][0] = 1u << 0;
  // ME 2 and ME 3 feed each other, so only the nesting limit ends this walk. Each composition has
  // a single bus, so there is one chain and one log line. Buses marked before the limit stay lit,
  // and the next output item is still walked.
  Source(kMe2BkgdA, 7, kPrim0xA20);  // ME 2 BKGD A carries ME 3 output 0
  Source(kMe3BkgdA, 8, kPrim0x920);  // ME 3 BKGD A carries ME 2 output 0
  OnAirRed1(1, 0x820);               // the pass goes on after the loop
  st_.composition[0][0] = 1u << 3;
  Make();
  EXPECT_EQ(1, Count(Log(), "Error: too many recur"));
  EXPECT_EQ(1u, Bus(1));
  EXPECT_EQ(1u, Bus(2));
  EXPECT_EQ(1u << 3, Bus(0));
}

TEST_F(SysTally, FrameMemoryAndCcrOutputs) {
  struct Row {
    uint16_t prim;
    uint8_t fm_mode0;
    uint32_t bank64, bank96;
  };
  // Each frame memory output reads its own two bits of fm_mode[0]: 1 lights bus 0 of bank 64, 2
  // lights bus 1 and 0 lights none. Output 0x5001 uses bits 2 and 3, so 0x04 lights bus 0 and 0x01
  // nothing. Code 0x5080 lights bank 96 with fm_mode at 0.
  const Row rows[] = {{kPrim0x5000, 0x01, 1u, 0u}, {kPrim0x5000, 0x02, 2u, 0u}, {kPrim0x5000, 0x00, 0u, 0u},
                      {kPrim0x5001, 0x04, 1u, 0u}, {kPrim0x5001, 0x01, 0u, 0u}, {kPrim0x5080, 0x00, 0u, 1u}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prim);
    OnAirRed1(0, 0x820);
    st_.composition[0][0] = 1u << 0;
    st_.fm_mode[0] = r.fm_mode0;
    Source(kMe1BkgdA, 5, r.prim);
    Make();
    EXPECT_EQ(r.bank64, Bus(64));
    EXPECT_EQ(r.bank96, Bus(96));
  }
}

TEST_F(SysTally, AuxAndBankErrors) {
  // An output that is itself an AUX of bank 131 above bus 31 lands in the
  // second word.
  sysTallySetOnAir(131, 40);
  sysTallySetOnAir(200, 0);
  // AUX bus 40 becomes bit 40 - 32 = 8 of the second word. This is the set the walk writes; the
  // queries read SysTallyBus_Aux2.
  EXPECT_EQ(1u << 8, OnAirBus_Aux2);
  EXPECT_NE(std::string::npos, Log().find("bank value error : 200"));
}

TEST_F(SysTally, DmeChannelOfAKey) {
  // DME channel 0 linked to ME 1 in the key 1 mode: pair (7, 8).
  struct Row {
    const char* name;
    uint8_t onair_mask, misc7;
    uint32_t bus0, dme0;
  };
  // Bus 3 lies outside the pair and survives in each row. Bus 7 is dropped when the channel is off
  // air, unless misc byte 7 masks the key. The channel's own tally is 3 in each case, even off
  // air.
  const Row rows[] = {{"on air keeps the key", 1, 0, 1u << 7 | 1u << 3, 3},
                      {"off air removes the key", 0, 0, 1u << 3, 3},
                      {"key masked in misc byte 7", 0, 1, 1u << 7 | 1u << 3, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OnAirRed1(0, 0x820);
    st_.composition[0][0] = 1u << 7 | 1u << 3;
    // Byte 0 of a link holds the ME index shifted left by one, so 0 is ME 1; byte 1 holds the
    // mode.
    st_.dme_link[0][0] = 0 << 1;
    st_.dme_link[0][1] = 2;
    st_.dme_onair_mask = r.onair_mask;
    st_.misc[0][7] = r.misc7;
    Make();
    EXPECT_EQ(r.bus0, Bus(0));
    EXPECT_EQ(r.dme0, SysTallyDme[0].load());
  }
  // Channel 0 still holds 3 from the last row. The first byte of a query is the channel, so other
  // asks for channel 1, which has no link and answers 0.
  const uint8_t mode2[3] = {0, 2, 0}, mode3[3] = {0, 3, 0}, mode1[3] = {0, 1, 0}, other[3] = {1, 3, 0};
  EXPECT_EQ(1, sysTallyGetQde(0, mode2));
  EXPECT_EQ(1, sysTallyGetQde(0, mode3));
  EXPECT_EQ(0, sysTallyGetQde(0, mode1));
  EXPECT_EQ(1, sysTallyGetQde(1, mode1));
  EXPECT_EQ(0, sysTallyGetQde(0, other));
  EXPECT_EQ(1, sysTallyGetDme(mode1));
  EXPECT_EQ(0, sysTallyGetDme(other));
}

TEST_F(SysTally, DmeChannelOnTheBackground) {
  // DME channel 0 linked to ME 1 in mode 1 with the background connected:
  // pair (BKGD A, BKGD B); BKGD A is on air.
  struct Row {
    const char* name;
    uint8_t misc6, key_flag, onair_mask;
    uint32_t bus0;
  };
  // The first row shows the order of the steps: the set starts as 1, the key flag adds BKGD B to
  // make 3, then BKGD A is taken out and 2 is left.
  const Row rows[] = {{"key flag adds BKGD B, then BKGD A goes", 0x03, 1, 0, 1u << 1},
                      {"off air removes both", 0x02, 0, 0, 0u},
                      {"on air with bit 6 adds both", 0x42, 0, 1, 3u},
                      {"on air keeps what was there", 0x02, 0, 1, 1u}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OnAirRed1(0, 0x820);
    st_.composition[0][0] = 1u << 0;
    st_.dme_link[0][0] = 0;
    st_.dme_link[0][1] = 1;
    st_.bkgd_connect[0] = 1;
    st_.misc[0][6] = r.misc6;
    st_.key_flag[0] = r.key_flag;
    st_.dme_onair_mask = r.onair_mask;
    Make();
    EXPECT_EQ(r.bus0, Bus(0));
    EXPECT_EQ(1u, SysTallyDme[0].load());
  }
}

TEST_F(SysTally, DmeWipeBusAddsAUtilityBus) {
  struct Row {
    uint8_t misc6;
    int wipe;
    uint32_t bus0;
  };
  // Bit 2 of misc byte 6 turns the wipe bus on and bit 4 suppresses it again, as 0x14 shows.
  // Setting 2 adds bus 2, setting 1 adds bus 15 and setting 0 adds nothing.
  const Row rows[] = {{0x04, 2, 1u | 1u << 2}, {0x04, 1, 1u | 1u << 15}, {0x04, 0, 1u}, {0x14, 2, 1u}, {0x00, 2, 1u}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.misc6} << "/" << r.wipe);
    KyLcdSetDmeWipeBus(0, r.wipe);
    OnAirRed1(0, 0x820);
    st_.composition[0][0] = 1u << 0;
    st_.dme_link[0][1] = 1;
    st_.bkgd_connect[0] = 1;
    st_.misc[0][6] = r.misc6;
    st_.dme_onair_mask = 1;
    Make();
    EXPECT_EQ(r.bus0, Bus(0));
  }
  // The wipe bus setting lives outside st_ and SetUp does not reset it, so the test leaves it at
  // 2.
  KyLcdSetDmeWipeBus(0, 2);
}

TEST_F(SysTally, KeySourceBusFollowsTheKeysSourceMode) {
  struct Row {
    uint8_t mode;
    uint32_t bank1;
  };
  // Half 0 carries ME 2 output 0, half 1 a plain source; the bus key's half is 1.
  const Row rows[] = {{1, 0u}, {2, 1u}, {3, 0u}};
  // Only mode 2 reads half 0 in spite of the bus key's half of 1, and so reaches ME 2.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    OnAirRed1(0, 0x820);
    st_.composition[0][0] = 1u << 8;  // KEY1 SOURCE
    st_.composition[1][0] = 1u;
    st_.key_src_mode[0][0] = r.mode;
    xpt_paino[0][kMe1Key1Src] = {9, 1};
    pair_prim[0][0][8] = kPrim0x920;
    pair_prim[0][1][8] = 3;
    Make();
    EXPECT_EQ(r.bank1, Bus(1));
  }
}

TEST_F(SysTally, QueriesReadThePublishedSets) {
  SysTallyBus[3] = 1u << 5;
  SysTallyBus[131] = 1u << 2;
  SysTallyBus_Aux2 = 1u << 8;
  struct Row {
    uint8_t bank, bit;
    int on;
  };
  // AUX bits 0 to 31 come from SysTallyBus[131] and 32 to 63 from the second word, so bit 40 is
  // its bit 8. Bit 64 and the unknown bank 140 answer 0.
  const Row rows[] = {{3, 5, 1}, {3, 4, 0}, {131, 2, 1}, {131, 40, 1}, {131, 41, 0}, {131, 64, 0}, {140, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.bank} << "/" << int{r.bit});
    const uint8_t q[3] = {0, r.bank, r.bit};
    EXPECT_EQ(r.on, sysTallyGetZvk(q));
  }
}

TEST_F(SysTally, CrosspointTallySlotsAreFilled) {
  Tally_InstallHooks();
  const XptTlyLinks& l = XptTly_Links();
  // The slots are function pointers, so an empty one has to stop the test before the calls below.
  ASSERT_TRUE(l.sysTallyGetZvk && l.sysTallyGetQde && l.sysTallyGetDme && l.bus_index_of_bank && l.bus_ssp_local);
  SysTallyBus_Aux2 = 1u << 8;
  SysTallyDme[2] = 2;
  const SysTallyQuery_t aux{0, 131, 40}, dme{2, 2, 0};
  EXPECT_EQ(1, l.sysTallyGetZvk(&aux));
  EXPECT_EQ(1, l.sysTallyGetQde(0, &dme));
  EXPECT_EQ(0, l.sysTallyGetDme(&dme));
  struct Row {
    int arg, first;
  };
  // The slot answers -1 for a bank without buses, so bank 6 differs here from the raw table, which
  // holds 144.
  for (const Row& r : {Row{0, 0}, Row{64, 144}, Row{131, 154}, Row{6, -1}, Row{132, -1}, Row{-1, -1}})
    EXPECT_EQ(r.first, l.bus_index_of_bank(r.arg)) << r.arg;
  // Index 153 is bank 130 and 202 is AUX bus 48; both hold 0xFFFF in the table and come back as
  // -1. Index 218 is one past the end.
  for (const Row& r : {Row{15, 252}, Row{152, 48}, Row{153, -1}, Row{201, 47}, Row{202, -1}, Row{218, -1}, Row{-1, -1}})
    EXPECT_EQ(r.first, l.bus_ssp_local(r.arg)) << r.arg;
}

TEST_F(SysTally, CompositionIsReadFromTheStatusImage) {
  static constexpr uint8_t kPath[] = {0xA3, 0x93, 0x00};
  const TlyRov3Item item = tlyImg_Rov3Find(kPath, 3);
  size_t size = 0;
  // Elements run eight outputs to a bank, so bank 1, output 3 is element 11.
  uint8_t* e = tlyImg_ItemElement(ZvkXBuf_TallyUnit(1), item, 1 * 8 + 3, &size);
  ASSERT_NE(nullptr, e);
  ASSERT_GE(size, 10u);
  // Bytes 7 to 9 hold buses 0 to 23, lowest bit first: 0x81 is buses 0 and 7, and 0x80 in the
  // third byte is bus 16 + 7 = 23. Together they read as 0x800081.
  e[7] = 0x81;
  e[8] = 0x00;
  e[9] = 0x80;  // bus 23
  OnAirRed1(2, 0x923);
  sysTallyMake();
  EXPECT_EQ(0x800081u, Bus(1));
  // The status image outlives the fixture, so the element is cleared for the tests that follow.
  std::memset(e, 0, size);
}

// The DME channels' on-air mask comes from the switcher's DME channel
// allocation answer (the stand-in's packet through the status decoder):
// channels 1 and 6 on air, channel 2 allocated but off air.
TEST_F(SysTally, DmeOnAirMaskIsReadFromTheChannelAllocation) {
  zvkCmd_initTable(ZvkXcTbl);
  SwrStatus sw{1};
  sw.SetDmeAllocation(1, 1, 33, true);
  sw.SetDmeAllocation(2, 1, 34, false);
  // Only this last packet is decoded, so it has to carry the state of all three channels set so
  // far.
  SwrStatus::Bytes p = sw.SetDmeAllocation(6, 2, 64, true);
  ASSERT_FALSE(p.empty());
  ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                              ZvkXBuf_TallyUnit(1), nullptr));
  SysTallyStatus st;
  sysTally_ReadStatus(&st);
  // Channel n is bit n: channels 1 and 6 give 0x02 + 0x40 = 0x42, and channel 2 is missing because
  // it is off air.
  EXPECT_EQ(0x42, st.dme_onair_mask);
  p = sw.SetDmeAllocation(6, 2, 64, false);
  ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                              ZvkXBuf_TallyUnit(1), nullptr));
  sysTally_ReadStatus(&st);
  EXPECT_EQ(0x02, st.dme_onair_mask);
  // Channel 1 is taken off air as well, so the shared image is left with none of these channels on
  // air.
  p = sw.SetDmeAllocation(1, 1, 33, false);
  zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1), ZvkXBuf_TallyUnit(1),
                 nullptr);
}

}  // namespace
