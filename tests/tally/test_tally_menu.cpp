// The tally setup items of the menu other than the GPI ones: switcher
// layout, external boxes, destination enable bits, the system items, the
// reserved codes, enable-type records, wiring, tally copy, parallel
// outputs and serial tally lines, each as message -> answers (echo
// included) -> what the image holds; and the full write-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <sys/msg.h>

#include "common/msgq.h"
#include "common/sysinfo.h"
#include "gpi_fixture.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_if.h"
#include "tally/tally_back.h"
#include "tally/tally_links.h"
#include "tally/tally_menu.h"
#include "tally/tally_owners.h"
#include "tally/tally_setup.h"
#include "tally/tally_sio.h"
#include "tally/tally_thread.h"
#include "testutil.h"

namespace {

using namespace gpitest;
using Bytes = std::vector<uint8_t>;

std::string Hex(const std::vector<Bytes>& list) {
  std::string s;
  char h[4];
  for (const Bytes& b : list) {
    s += "[";
    for (uint8_t c : b) {
      snprintf(h, sizeof h, "%02X ", c);
      s += h;
    }
    s += "] ";
  }
  return s;
}

class TallyMenu : public GpiRig {
 protected:
  void SetUp() override {
    tallySetup_ResetForTest();
    GpiRig::SetUp();
  }
  void TearDown() override {
    GpiRig::TearDown();
    tallySetup_ResetForTest();
  }
  std::vector<Bytes> Send(const Bytes& m) {
    g_replies.clear();
    tallyStupCmd_decode(static_cast<int>(m.size()), m.data());
    return g_replies;
  }
  // The image's 16-bit field, least significant byte first.
  static int At(size_t offset) { return fldata[offset] | fldata[offset + 1] << 8; }
  struct Case {
    const char* name;
    Bytes msg;
    std::vector<Bytes> answers;
  };
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Hex(Send(c.msg)), Hex(c.answers)) << c.name;
  }
};

TEST_F(TallyMenu, SwitcherLayoutItems) {
  Run({
      {"A level", {0x81, 0x00, 3}, {{0x81, 0x00, 3}}},
      {"A level read", {0x01, 0x00}, {{0x81, 0x00, 3}}},
      {"A source count", {0x81, 0x01, 0x01, 0x10}, {{0x81, 0x01, 0x01, 0x10}}},
      {"A source offset: number 65", {0x81, 0x03, 0x00, 0x41}, {{0x81, 0x03, 0x00, 0x41}}},
      {"A source offset read", {0x01, 0x03}, {{0x81, 0x03, 0x00, 0x41}}},
      {"B destination offset none", {0x81, 0x14, 0xFF, 0xFF}, {{0x81, 0x14, 0xFF, 0xFF}}},
      {"B destination offset read", {0x01, 0x14}, {{0x81, 0x14, 0xFF, 0xFF}}},
      {"B destination count", {0x81, 0x12, 0x00, 0x30}, {{0x81, 0x12, 0x00, 0x30}}},
      {"B source offset, short: neither applied nor echoed", {0x81, 0x13, 0x00}, {}},
      {"item 0x8105 is not one", {0x81, 0x05, 1}, {}},
  });
  EXPECT_EQ(3, At(2));
  EXPECT_EQ(0x0110, At(4));
  EXPECT_EQ(64, At(16));
  EXPECT_EQ(0xFFFF, At(18));
  EXPECT_EQ(0x30, At(12));
  EXPECT_EQ(0, At(20));
  EXPECT_EQ(TSC_LAYOUT, tally_set_configure_mode);
  // A set is applied 250 fields after the last, and saved from now on.
  EXPECT_EQ(1, tallysetup_flg);
  EXPECT_EQ(250, tallysetup_timer);
  EXPECT_EQ(1, tallysetup_receive);
}

TEST_F(TallyMenu, ExternalBoxItems) {
  const size_t box4 = tally_box_offset(4), box11 = tally_box_offset(11);
  fldata[tally_box_offset(0) + 6] = 0x34;
  Run({
      {"box 0 first output 0: ignored, echoed", {0x82, 0x03, 0x00, 0x00}, {{0x82, 0x03, 0x00, 0x00}}},
      {"box 4 first output 10", {0x82, 0x43, 0x00, 0x0A}, {{0x82, 0x43, 0x00, 0x0A}}},
      {"box 4 first output read", {0x02, 0x43}, {{0x82, 0x43, 0x00, 0x0A}}},
      {"box 11 box number none", {0x82, 0xB4, 0xFF, 0xFF}, {{0x82, 0xB4, 0xFF, 0xFF}}},
      {"box 11 level 9: ignored, echoed", {0x82, 0xB0, 9}, {{0x82, 0xB0, 9}}},
      {"box 11 level 8", {0x82, 0xB0, 8}, {{0x82, 0xB0, 8}}},
      {"box 11 level read", {0x02, 0xB0}, {{0x82, 0xB0, 8}}},
      {"box 11 mode 2: ignored", {0x82, 0xB2, 2}, {{0x82, 0xB2, 2}}},
      {"box 11 mode none", {0x82, 0xB2, 0xFF}, {{0x82, 0xB2, 0xFF}}},
      {"field 6", {0x82, 0x06, 1}, {}},
      {"box 12", {0x82, 0xC0, 1}, {}},
  });
  EXPECT_EQ(0x34, At(tally_box_offset(0) + 6));
  EXPECT_EQ(9, At(box4 + 6));
  EXPECT_EQ(0xFFFF, At(box11 + 8));
  EXPECT_EQ(8, At(box11));
  EXPECT_EQ(0xFFFF, At(box11 + 4));
  EXPECT_EQ(TSC_EXTBOX, tally_set_configure_mode);

  // Box 0 with 2 inputs, then enabled: DCU 1 inputs 1 and 2 become the
  // box's (use 129), reported before the echo; disabled, they are free.
  tally_set_configure_mode = 0;
  Run({
      {"box 0 count 2", {0x82, 0x01, 2}, {{0x82, 0x01, 2}}},
      {"box 0 enabled", {0x82, 0x05, 1}, {{0xA0, 0x00, 1, 129}, {0xA0, 0x00, 2, 129}, {0x82, 0x05, 1}}},
      {"box 0 enabled read", {0x02, 0x05}, {{0x82, 0x05, 1}}},
      {"a trigger onto a box input", {0xA0, 0x00, 2, 7}, {{0xA0, 0x00, 2, 129}}},
      {"box 0 enabled 2: ignored", {0x82, 0x05, 2}, {{0x82, 0x05, 2}}},
      {"box 0 disabled", {0x82, 0x05, 0}, {{0xA0, 0x00, 1, 255}, {0xA0, 0x00, 2, 255}, {0x82, 0x05, 0}}},
  });
  // The enabled flag is no recomputation of its own.
  EXPECT_EQ(TSC_EXTBOX, tally_set_configure_mode);
}

TEST_F(TallyMenu, DestinationEnableBits) {
  Send({0x81, 0x02, 0x00, 0x08});  // switcher A: 8 destinations
  Run({
      {"destination 3 off", {0x84, 0x01, 0x00, 0x03, 1}, {{0x84, 0x01, 0x00, 0x03, 1}}},
      {"destination 3 read", {0x04, 0x01, 0x00, 0x03}, {{0x84, 0x01, 0x00, 0x03, 1}}},
      {"destination 8 on", {0x84, 0x01, 0x00, 0x08, 5}, {{0x84, 0x01, 0x00, 0x08, 5}}},
      {"destination 8 read", {0x04, 0x01, 0x00, 0x08}, {{0x84, 0x01, 0x00, 0x08, 0}}},
      {"destination 0: echoed, nothing changes", {0x84, 0x01, 0x00, 0x00, 1}, {{0x84, 0x01, 0x00, 0x00, 1}}},
      {"destination 0 read: an empty answer", {0x04, 0x01, 0x00, 0x00}, {{}}},
      {"destination 9, beyond the count", {0x04, 0x01, 0x00, 0x09}, {{}}},
      {"switcher B has none", {0x04, 0x11, 0x00, 0x01}, {{}}},
      {"read, short", {0x04, 0x01, 0x00}, {}},
  });
  EXPECT_EQ(0x80, fldata[tally_setup::kDestBitmapA]);
  EXPECT_EQ(TSC_LAYOUT | TSC_DEST_BITMAP, tally_set_configure_mode);
}

TEST_F(TallyMenu, SystemAndReservedItems) {
  fldata_set16(tally_setup::kOptValue, 0xFFFF);
  Run({
      {"GPI bit assignment", {0x90, 0x01, 0x21}, {{0x90, 0x01, 0x21}}},
      {"GPI bit assignment read", {0x10, 0x01}, {{0x90, 0x01, 0x21}}},
      {"option flag 2 is off", {0x90, 0x02, 2}, {{0x90, 0x02, 2}}},
      {"option flag read", {0x10, 0x02}, {{0x90, 0x02, 0}}},
      {"option value unset", {0x10, 0x03}, {{0x90, 0x03, 0}}},
      {"option value 8: ignored", {0x90, 0x03, 8}, {{0x90, 0x03, 8}}},
      {"option value 7", {0x90, 0x03, 7}, {{0x90, 0x03, 7}}},
      {"option value read", {0x10, 0x03}, {{0x90, 0x03, 7}}},
      {"pre-crosspoint on", {0x90, 0x04, 1}, {{0x90, 0x04, 1}}},
      {"pre-crosspoint read", {0x10, 0x04}, {{0x90, 0x04, 1}}},
      {"network: a set is ignored", {0x85, 0x00, 1}, {}},
      {"network read: off", {0x05, 0x00}, {{0x85, 0x00, 0}}},
      {"reserved set echoed", {0x80, 0x12, 4}, {{0x80, 0x12, 4}}},
      {"reserved read: empty", {0x00, 0x02}, {{}}},
      {"reserved 9000 read: empty", {0x10, 0x00}, {{}}},
      {"not an item", {0x87, 0x00, 1}, {}},
  });
  EXPECT_EQ(0x21, At(tally_setup::kGpiCode));
  EXPECT_EQ(0, At(tally_setup::kOptFlag));
  EXPECT_EQ(7, At(tally_setup::kOptValue));
  EXPECT_EQ(1, At(tally_setup::kPreXpt));
  EXPECT_EQ(8, ROUTER_PREXPT_TIME_MAX);
  EXPECT_EQ(TSC_GPI_BITS, tally_set_configure_mode);
}

// Unset enable records, wiring, copy entries and parallel outputs, as the
// factory setup has them.
void ClearTables() {
  for (int i = 0; i < 8192; ++i) fldata_set16(tally_setup::kWiring + 2 * i, 0xFFFF);
  for (int i = 0; i < 1024; ++i) {
    fldata_set16(tally_setup::kCopy + 4 * i, 0xFFFF);
    fldata_set16(tally_setup::kCopy + 4 * i + 2, 0xFFFF);
  }
  for (int r = 0; r < 128; ++r) fldata_set16(tally_setup::kEnableRec + r * 8 + 4, 0xFFFF);
  for (int d = 0; d < 2; ++d)
    for (int o = 0; o < 324; ++o) {
      fldata[tally_setup::kParout + d * 3240 + o * 10] = 0xFF;
      fldata_set16(tally_setup::kParout + d * 3240 + o * 10 + 8, 0xFFFF);
      fldata_parout_inf_34[d * 3240 + o * 10] = 0xFF;
      tally_put16(fldata_parout_inf_34 + d * 3240 + o * 10 + 2, 0xFFFF);
    }
}

TEST_F(TallyMenu, EnableTypeRecords) {
  ClearTables();
  const size_t rec5 = tally_setup::kEnableRec + 5 * 8, rec6 = rec5 + 8;
  Run({
      {"record 5: number 3 on level 2", {0x91, 0x00, 5, 0x00, 0x03, 2}, {{0x91, 0x00, 5, 0x00, 0x03, 2}}},
      {"record 5 read", {0x11, 0x00, 5}, {{0x91, 0x00, 5, 0x00, 0x03, 2}}},
      {"record 6 unset", {0x11, 0x00, 6}, {{0x91, 0x00, 6, 0xFF, 0xFF, 0}}},
      {"record 5 type 7", {0x91, 0x01, 5, 7}, {{0x91, 0x01, 5, 7}}},
      {"record 5 type read", {0x11, 0x01, 5}, {{0x91, 0x01, 5, 7}}},
      {"record 6 no GPI", {0x91, 0x02, 6, 0, 9, 1}, {{0x91, 0x02, 6, 0, 9, 1}}},
      {"record 6 GPI read", {0x11, 0x02, 6}, {{0x91, 0x02, 6, 0, 1, 1}}},
      {"record 6 mode 3: nothing changes", {0x91, 0x02, 6, 3, 9, 0}, {{0x91, 0x02, 6, 3, 9, 0}}},
      {"record 7 GPI none read", {0x11, 0x02, 7}, {{0x91, 0x02, 7, 1, 1, 0}}},
      {"record 128: neither stored nor echoed", {0x91, 0x00, 128, 0x00, 0x01, 1}, {}},
      {"record 128 read", {0x11, 0x00, 128}, {}},
      {"record 5 short", {0x91, 0x00, 5, 0x00}, {}},
  });
  EXPECT_EQ(0x0402, At(rec5 + 2));  // (2 - 1) x 1024 + 3 - 1
  EXPECT_EQ(7, fldata[rec5]);
  EXPECT_EQ(0x00FF, At(rec6 + 4));
  EXPECT_EQ(1, fldata[rec6 + 6]);
  EXPECT_EQ(TSC_ENABLE, tally_set_configure_mode);

  // Record 5 takes DCU 1 input 4 as a tally input (reported); cleared, it
  // lets the input go.
  Run({
      {"record 5 on DCU 1 input 4", {0x91, 0x02, 5, 2, 4, 0}, {{0xA0, 0x00, 4, 128}, {0x91, 0x02, 5, 2, 4, 0}}},
      {"record 5 GPI read", {0x11, 0x02, 5}, {{0x91, 0x02, 5, 2, 4, 0}}},
      {"record 5 cleared", {0x91, 0x00, 5, 0xFF, 0xFF, 0}, {{0xA0, 0x00, 4, 255}, {0x91, 0x00, 5, 0xFF, 0xFF, 0}}},
  });
  EXPECT_EQ(0xFFFF, At(rec5 + 2));
}

TEST_F(TallyMenu, EnableTypeRangesAnswerOneRunPerRequest) {
  ClearTables();
  Run({
      {"all unset: one run to the last record", {0x11, 0x80, 0, 127}, {{0x91, 0x80, 0, 127, 0xFF, 0xFF, 64}}},
      {"types 2 for records 0..9", {0x91, 0x81, 0, 9, 2}, {{0x91, 0x81, 0, 9, 2}}},
      {"types from 0", {0x11, 0x81, 0, 127}, {{0x91, 0x81, 0, 9, 2}}},
      {"types from 10", {0x11, 0x81, 10, 127}, {{0x91, 0x81, 10, 127, 0}}},
      {"types 0..5: the run passes 5", {0x11, 0x81, 0, 5}, {}},
      {"records 2, 3: number 10 on level 1", {0x91, 0x80, 2, 3, 0x00, 0x0A, 1}, {{0x91, 0x80, 2, 3, 0x00, 0x0A, 1}}},
      {"addresses from 0", {0x11, 0x80, 0, 127}, {{0x91, 0x80, 0, 1, 0xFF, 0xFF, 0xFF}}},
      {"addresses from 2", {0x11, 0x80, 2, 127}, {{0x91, 0x80, 2, 3, 0x00, 0x0A, 1}}},
      {"records 0, 1 on DCU 2 input 5", {0x91, 0x82, 0, 1, 2, 5, 1}, {{0x91, 0x82, 0, 1, 2, 5, 1}}},
      {"GPI inputs from 0", {0x11, 0x82, 0, 127}, {{0x91, 0x82, 0, 1, 2, 5, 1}}},
      {"GPI inputs from 2: none", {0x11, 0x82, 2, 127}, {{0x91, 0x82, 2, 127, 1, 0, 0}}},
      {"first record 128", {0x11, 0x81, 128, 130}, {}},
  });
  EXPECT_EQ(9, At(tally_setup::kEnableRec + 3 * 8 + 2));
  EXPECT_EQ(4, At(tally_setup::kEnableRec + 1 * 8 + 4));
}

TEST_F(TallyMenu, WiringAndTallyCopy) {
  ClearTables();
  Run({
      {"number 5 level 2 wired to 7 level 3", {0x92, 0x00, 0x00, 0x05, 2, 0x00, 0x07, 3},
       {{0x92, 0x00, 0x00, 0x05, 2, 0x00, 0x07, 3}}},
      {"its read", {0x12, 0x00, 0x00, 0x05, 2}, {{0x92, 0x00, 0x00, 0x05, 2, 0x00, 0x07, 3}}},
      {"unset read", {0x12, 0x00, 0x00, 0x06, 2}, {{0x92, 0x00, 0x00, 0x06, 2, 0xFF, 0xFF, 0xFF}}},
      {"number 1,025: not echoed", {0x92, 0x00, 0x04, 0x01, 1, 0x00, 0x01, 1}, {}},
      {"level 0: no entry, echoed", {0x92, 0x00, 0x00, 0x05, 0, 0x00, 0x01, 1},
       {{0x92, 0x00, 0x00, 0x05, 0, 0x00, 0x01, 1}}},
      {"numbers 10..12 of level 1 from 20", {0x92, 0x80, 0x00, 0x0A, 0x00, 0x0C, 1, 0x00, 0x14, 1},
       {{0x92, 0x00, 0x00, 0x0A, 1, 0x00, 0x14, 1},
        {0x92, 0x00, 0x00, 0x0B, 1, 0x00, 0x15, 1},
        {0x92, 0x00, 0x00, 0x0C, 1, 0x00, 0x16, 1}}},
      {"copy entry 2: 10 -> 11", {0x93, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x0B},
       {{0x93, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x0B}}},
      {"its read", {0x13, 0x00, 0x00, 0x02}, {{0x93, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x0B}}},
      {"entry 1,024: echoed", {0x93, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01},
       {{0x93, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01}}},
      {"entry 1,024 read", {0x13, 0x00, 0x04, 0x00}, {}},
      {"fill sources 1..3 from destination 50", {0x93, 0x80, 0x00, 0x01, 0x00, 0x03, 0x00, 0x32},
       {{0x93, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x32},
        {0x93, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x33},
        {0x93, 0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x34}}},
  });
  EXPECT_EQ(0x0806, At(tally_setup::kWiring + 2 * 1028));  // 2 x 1024 + 6 at 1 x 1024 + 4
  EXPECT_EQ(19, At(tally_setup::kWiring + 2 * 9));  // number 10 wired to 20, both on level 1
  EXPECT_EQ(0xFFFF, At(tally_setup::kWiring + 2 * 1024));
  EXPECT_EQ(9, At(tally_setup::kCopy + 2 * 4));
  EXPECT_EQ(10, At(tally_setup::kCopy + 2 * 4 + 2));
  EXPECT_EQ(51, At(tally_setup::kCopy + 3 * 4 + 2));
  EXPECT_EQ(TSC_COPY, tally_set_configure_mode);
}

TEST_F(TallyMenu, ParallelOutputRecords) {
  ClearTables();
  const size_t r9 = tally_setup::kParout + 9 * 10;
  Run({
      {"DCU 1 output 9: map 3", {0x94, 0x01, 0x00, 0x09, 0, 3}, {{0x94, 0x01, 0x00, 0x09, 0, 3}}},
      // Mapped and assigned, the output lights a tally: its GPI port
      // (DCU 1 port 10) becomes a tally output.
      {"number 12 level 2 routed", {0x94, 0x00, 0x00, 0x09, 0, 0x00, 0x0C, 2, 1},
       {{0xA4, 0x00, 0x00, 0x0A, 128}, {0x94, 0x00, 0x00, 0x09, 0, 0x00, 0x0C, 2, 1}}},
      {"its read", {0x14, 0x00, 0x00, 0x09, 0}, {{0x94, 0x00, 0x00, 0x09, 0, 0x00, 0x0C, 2, 1}}},
      {"unassigned read", {0x14, 0x00, 0x00, 0x08, 0}, {{0x94, 0x00, 0x00, 0x08, 0, 0xFF, 0xFF, 0, 0}}},
      {"map read", {0x14, 0x01, 0x00, 0x09, 0}, {{0x94, 0x01, 0x00, 0x09, 0, 3}}},
      {"unset map read", {0x14, 0x01, 0x00, 0x08, 0}, {{0x94, 0x01, 0x00, 0x08, 0, 0}}},
      {"output 324", {0x94, 0x00, 0x01, 0x44, 0, 0x00, 0x01, 1, 0}, {}},
      {"DCU 4 read", {0x14, 0x00, 0x00, 0x01, 4}, {}},
      {"DCU index 2 output 323", {0x94, 0x00, 0x01, 0x43, 2, 0x00, 0x05, 1, 0},
       {{0x94, 0x00, 0x01, 0x43, 2, 0x00, 0x05, 1, 0}}},
      {"DCU 2 outputs 5..8: number 20", {0x94, 0x80, 0x00, 0x05, 0x00, 0x08, 1, 0x00, 0x14, 1, 0},
       {{0x94, 0x80, 0x00, 0x05, 0x00, 0x08, 1, 0x00, 0x14, 1, 0}}},
      {"5..7: the run passes 7", {0x14, 0x80, 0x00, 0x05, 0x00, 0x07, 1}, {}},
      {"5..8", {0x14, 0x80, 0x00, 0x05, 0x00, 0x08, 1}, {{0x94, 0x80, 0x00, 0x05, 0x00, 0x08, 1, 0x00, 0x14, 1, 0}}},
      {"DCU 2 outputs 0..3: map 4", {0x94, 0x81, 0x00, 0x00, 0x00, 0x03, 1, 4}, {{0x94, 0x81, 0x00, 0x00, 0x00, 0x03, 1, 4}}},
      {"0..3", {0x14, 0x81, 0x00, 0x00, 0x00, 0x03, 1}, {{0x94, 0x81, 0x00, 0x00, 0x00, 0x03, 1, 4}}},
      {"DCU 1 output 9 released", {0x94, 0x00, 0x00, 0x09, 0, 0xFF, 0xFF, 0, 0},
       {{0xA4, 0x00, 0x00, 0x0A, 255}, {0x94, 0x00, 0x00, 0x09, 0, 0xFF, 0xFF, 0, 0}}},
  });
  EXPECT_EQ(0xFFFF, At(r9 + 2));
  EXPECT_EQ(3, fldata[r9]);
  const uint8_t* d2 = fldata_parout_inf_34 + 323 * 10;
  EXPECT_EQ(4, d2[2] | d2[3] << 8);
  EXPECT_EQ(2, d2[6]);
  EXPECT_EQ(323, d2[8] | d2[9] << 8);
  EXPECT_EQ(19, At(tally_setup::kParout + 3240 + 6 * 10 + 2));
  EXPECT_EQ(TSC_PAROUT, tally_set_configure_mode);
}

// Serial tally lines: nothing is echoed; a set or a read marks the item and
// the report back (one row of each table per call) sends it.
class TallySerialMenu : public TallyMenu {
 protected:
  void SetUp() override {
    TallyMenu::SetUp();
    uint8_t* p = payload();
    for (int l = 0; l < 6; ++l)
      SerialTallyConfigAccessor[l] = {p + tally_setup::kPaySerKind + 4 * l, p + tally_setup::kPaySerSrc1 + 256 * l,
                                      p + tally_setup::kPaySerSize + l, p + tally_setup::kPaySerSrc2 + 256 * l};
    // Line 2 holds its own sources: 5 first, the rest none.
    for (int i = 0; i < 128; ++i) {
      put16(p + tally_setup::kPaySerSrc1 + 512 + 2 * i, i == 0 ? 5 : 0xFFFF);
      put16(p + tally_setup::kPaySerSrc2 + 512 + 2 * i, 0xFFFF);
    }
    Tally_Links().sndAllTallyNetworkConfig = [] { ++g_network_sends; };
    g_network_sends = 0;
    // Rows left pending by earlier cases are sent and dropped.
    for (int i = 0; i < 300; ++i) SerialTallySetup_WriteToMenu();
  }
  // The message's own answers, then one report-back call's.
  std::vector<Bytes> SendAndReport(const Bytes& m) {
    std::vector<Bytes> a = Send(m);
    g_replies.clear();
    SerialTallySetup_WriteToMenu();
    a.insert(a.end(), g_replies.begin(), g_replies.end());
    return a;
  }
  static inline int g_network_sends = 0;
};

TEST_F(TallySerialMenu, ItemsAreAnsweredByTheReportBack) {
  const struct {
    const char* name;
    Bytes msg;
    std::vector<Bytes> answers;
  } cases[] = {
      {"line 1 kind, byte 17 ignored", {0x95, 0x06, 1, 17, 3, 0}, {{0x95, 0x06, 1, 0, 3, 0}}},
      {"line 0 kind, short form", {0x95, 0x01, 4}, {{0x95, 0x01, 4, 0, 0, 0}}},
      {"line 2 size 1", {0x95, 0x12, 1}, {{0x95, 0x12, 1}}},
      {"line 2 size 2 ignored", {0x95, 0x12, 2}, {{0x95, 0x12, 1}}},
      {"line 5 size read", {0x15, 0x27}, {{0x95, 0x27, 0}}},
      {"line 1 network", {0x95, 0x28, 0x12, 0x34}, {{0x95, 0x28, 0x12, 0x34}}},
      {"line 2 source 7 = 42", {0x95, 0x30, 0x01, 0x00, 7, 0x00, 0x2A}, {{0x95, 0x30, 0x01, 0x00, 7, 0x00, 0x2A}}},
      {"line 2 source 7 = 10,000 ignored", {0x95, 0x30, 0x01, 0x00, 7, 0x27, 0x10},
       {{0x95, 0x30, 0x01, 0x00, 7, 0x00, 0x2A}}},
      {"line 5 source 255 read (0 here)", {0x15, 0x30, 0x10, 0x01, 255}, {{0x95, 0x30, 0x10, 0x01, 255, 0x00, 0x00}}},
      {"selector 02 00", {0x95, 0x30, 0x02, 0x00, 1, 0x00, 0x01}, {}},
      {"line 0 data, 10 bytes: ignored", {0x95, 0x00, 0, 1, 0, 2, 0, 3, 0, 4}, {}},
      {"not a serial item", {0x95, 0x03, 1}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(SendAndReport(c.msg)), Hex(c.answers)) << c.name;
  EXPECT_EQ(0x1234, payload()[tally_setup::kPaySerNet + 2] | payload()[tally_setup::kPaySerNet + 3] << 8);
  EXPECT_EQ(1, g_network_sends);

  // A data report carries all 256 sources, most significant byte first,
  // and drops the line's pending single sources.
  Send({0x15, 0x30, 0x01, 0x00, 9});
  const std::vector<Bytes> data = SendAndReport({0x15, 0x10});
  ASSERT_EQ(1u, data.size());
  Bytes want(514, 0xFF);
  want[0] = 0x95, want[1] = 0x10, want[2] = 0x00, want[3] = 0x05, want[16] = 0x00, want[17] = 0x2A;
  EXPECT_EQ(Hex({want}), Hex(data));
  g_replies.clear();
  SerialTallySetup_WriteToMenu();
  EXPECT_EQ(Hex({}), Hex(g_replies));
}

// A set or a read of the source count or offset rebuilds the generated
// sources: a line on them follows an offset the image already held.
TEST_F(TallySerialMenu, LayoutSourceItemsRebuildTheGeneratedSources) {
  SerialTallySouceMode[0] = 1;
  tallyZvkID[0] = 0;
  const struct {
    const char* name;
    Bytes msg;
    uint16_t offset;  // switcher A's source offset as stored (number - 1)
    uint16_t first;   // line 0's first generated source
  } cases[] = {
      {"A source offset read", {0x01, 0x03}, 299, 300},
      {"A source count read", {0x01, 0x01}, 9, 10},
      {"A source offset set: number 21", {0x81, 0x03, 0x00, 0x15}, 0, 21},
      {"A source count set", {0x81, 0x01, 0x00, 0x80}, 49, 50},
  };
  for (const auto& c : cases) {
    fldata_set16(16, c.offset);
    Send(c.msg);
    EXPECT_EQ(c.first, tallySetup_SerialTallySource(0, 0)) << c.name;
  }
  // A read of B's items rebuilds as well (from A's offset while A is there).
  fldata_set16(16, 99);
  Send({0x01, 0x13});
  EXPECT_EQ(100, tallySetup_SerialTallySource(0, 0));
  fldata_set16(16, 199);
  Send({0x01, 0x11});
  EXPECT_EQ(200, tallySetup_SerialTallySource(0, 0));
  // Neither the destination items nor the level rebuild.
  fldata_set16(16, 399);
  Send({0x01, 0x04});
  Send({0x01, 0x00});
  EXPECT_EQ(200, tallySetup_SerialTallySource(0, 0));
  SerialTallySouceMode[0] = 0;
  tallyZvkID[0] = 255;
}

TEST_F(TallyMenu, FullWriteOutReadsEveryCodeInItsOrder) {
  ClearTables();
  fldata_set16(2, 3);
  fldata_set16(tally_setup::kEnableRec + 127 * 8 + 2, 0x0402);
  tallysetupWrite_flag = 1;
  tallyBack_SetWriteAll();
  g_replies.clear();
  for (int i = 0; i < 100000 && tallysetupWrite_flag; ++i) tallySetup_WritetoMenu();
  EXPECT_EQ(0, tallysetupWrite_flag);
  for (uint8_t state : tallySetupDataSendStatus) EXPECT_EQ(0, state);
  // The codes in the order of their first answer: the destination enable
  // bits and the sizes are not read, the serial tally items answer through
  // their report back.
  std::vector<int> order;
  std::vector<Bytes> enable, parout, wiring;
  for (const Bytes& b : g_replies) {
    if (b.size() < 2) continue;
    const int code = b[0] << 8 | b[1];
    if (order.empty() || order.back() != code) order.push_back(code);
    if (code == 0x9100) enable.push_back(b);
    if (code == 0x9400 && parout.size() < 5) parout.push_back(b);
    if (code == 0x9200 && wiring.size() < 2) wiring.push_back(b);
  }
  std::vector<int> want = {0x8100, 0x8101, 0x8102, 0x8103, 0x8104, 0x8110, 0x8111, 0x8112, 0x8113, 0x8114};
  for (int box = 0; box < 4; ++box)
    for (int f = 0; f <= 5; ++f) want.push_back(0x8200 + 0x10 * box + f);
  for (int c : {0x9001, 0x9002, 0x9003, 0x9004, 0x9100, 0x9101, 0x9102, 0x9400, 0x9401, 0x9300, 0x9200, 0x8500})
    want.push_back(c);
  EXPECT_EQ(want, order);
  ASSERT_FALSE(enable.empty());
  EXPECT_EQ(Hex({{0x91, 0x00, 0, 0xFF, 0xFF, 0}}), Hex({enable.front()}));
  EXPECT_EQ(Hex({{0x91, 0x00, 127, 0x00, 0x03, 2}}), Hex({enable.back()}));
  EXPECT_EQ(Hex({{0x81, 0x00, 3}}), Hex({g_replies.front()}));
  // Outputs with the DCU inside; numbers with the level inside.
  EXPECT_EQ(Hex({{0x94, 0x00, 0, 0, 0, 0xFF, 0xFF, 0, 0},
                 {0x94, 0x00, 0, 0, 1, 0xFF, 0xFF, 0, 0},
                 {0x94, 0x00, 0, 0, 2, 0xFF, 0xFF, 0, 0},
                 {0x94, 0x00, 0, 0, 3, 0xFF, 0xFF, 0, 0},
                 {0x94, 0x00, 0, 1, 0, 0xFF, 0xFF, 0, 0}}),
            Hex(parout));
  EXPECT_EQ(Hex({{0x92, 0x00, 0, 1, 1, 0xFF, 0xFF, 0xFF}, {0x92, 0x00, 0, 1, 2, 0xFF, 0xFF, 0xFF}}), Hex(wiring));
}

// The write-out's reads of the alias group and the serial tally items are
// answered by their report back, run beside it as the Tally pass does:
// the group, each line's kind and sources, both networks, and the single
// sources 0..127 of every line (the sizes are not read).
TEST_F(TallySerialMenu, FullWriteOutItemsAnsweredByTheReportBack) {
  SetupMasterPanel[tally_setup::kAliasGroup] = 2;
  tallysetupWrite_flag = 1;
  tallyBack_SetWriteAll();
  std::vector<Bytes> all;
  for (int i = 0; i < 100000 && tallysetupWrite_flag; ++i) {
    g_replies.clear();
    for (int k = 0; k < 4; ++k) tallySetup_WritetoMenu();
    RtrSetup_WritetoMenu();
    SerialTallySetup_WriteToMenu();
    all.insert(all.end(), g_replies.begin(), g_replies.end());
  }
  ASSERT_EQ(0, tallysetupWrite_flag);
  for (int i = 0; i < 300; ++i) {
    g_replies.clear();
    RtrSetup_WritetoMenu();
    SerialTallySetup_WriteToMenu();
    all.insert(all.end(), g_replies.begin(), g_replies.end());
  }
  std::vector<int> codes;
  int alias = -1;
  int bits[6][128] = {};
  for (const Bytes& b : all) {
    if (b.size() < 2) continue;
    const int code = b[0] << 8 | b[1];
    if (code < 0x8300 || (code > 0x8300 && code < 0x9500) || code > 0x9530) continue;
    if (code == 0x8300 && b.size() == 3) alias = b[2];
    if (code == 0x9530 && b.size() == 7) {
      const int line = b[2] == 0x00 ? b[3] : b[2] == 0x01 ? 2 + b[3] : 4 + b[3];
      if (b[4] < 128) ++bits[line][b[4]];
    }
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ((std::vector<int>{0x8300, 0x9500, 0x9501, 0x9505, 0x9506, 0x9510, 0x9511, 0x9515, 0x9516, 0x9520, 0x9521,
                              0x9523, 0x9525, 0x9526, 0x9528, 0x9530}),
            codes);
  EXPECT_EQ(2, alias);
  for (int line = 0; line < 6; ++line)
    for (int src = 0; src < 128; ++src) EXPECT_EQ(1, bits[line][src]) << "line " << line << " source " << src;
}

// The crosspoint-link items edit the live bus-link setup through its
// owner's get and put.
uint8_t g_buslink[4288];
TEST_F(TallyMenu, CrosspointLinkItems) {
  std::memset(g_buslink, 0, sizeof g_buslink);
  Tally_Links().BusLinkSetup_Get = [](uint8_t* out) { return std::memcpy(out, g_buslink, sizeof g_buslink), true; };
  Tally_Links().BusLinkSetup_Edit = [](bool (*edit)(uint8_t*, void*), void* c) { return edit(g_buslink, c); };
  Run({
      {"link 2: source 5, destination 7, level 3", {0xD0, 0x00, 2, 0x00, 0x05, 0x00, 0x07, 3},
       {{0xD0, 0x00, 2, 0x00, 0x05, 0x00, 0x07, 3}}},
      {"its read", {0x50, 0x00, 2}, {{0xD0, 0x00, 2, 0x00, 0x05, 0x00, 0x07, 3}}},
      {"link 3: no source, destination 10, level 9 taken as 1", {0xD0, 0x00, 3, 0xFF, 0xFF, 0x00, 0x0A, 9},
       {{0xD0, 0x00, 3, 0xFF, 0xFF, 0x00, 0x0A, 9}}},
      {"its read", {0x50, 0x00, 3}, {{0xD0, 0x00, 3, 0xFF, 0xFF, 0x00, 0x0A, 1}}},
      {"link 9", {0x50, 0x00, 9}, {}},
      {"bus 5", {0xD0, 0x01, 5, 1, 20, 3, 2}, {{0xD0, 0x01, 5, 1, 20, 3, 2}}},
      {"its read", {0x50, 0x01, 5}, {{0xD0, 0x01, 5, 1, 20, 3, 2}}},
      {"bus 5, [4] = 204: refused", {0xD0, 0x01, 5, 1, 204, 3, 2}, {}},
      {"bus 65", {0x50, 0x01, 65}, {}},
      {"link 1 entry 300: source 128", {0xD0, 0x02, 1, 0x01, 0x2C, 128}, {{0xD0, 0x02, 1, 0x01, 0x2C, 128}}},
      {"its read", {0x50, 0x02, 1, 0x01, 0x2C}, {{0xD0, 0x02, 1, 0x01, 0x2C, 128}}},
      {"source 129: refused", {0xD0, 0x02, 1, 0x01, 0x2C, 129}, {}},
      {"entry 301", {0x50, 0x02, 1, 0x01, 0x2D}, {}},
      {"link 4 reset: not echoed", {0xD0, 0x03, 4}, {}},
  });
  // Matrix 1 {destination 2 x 1024 + 7, source 2 x 1024 + 5}; matrix 2
  // {10, none}; bus 5's tie {matrix, link, bus id, destination index}.
  const uint8_t want_matrix[8] = {0x07, 0x08, 0x05, 0x08, 0x0A, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(g_buslink + 4, want_matrix, 8));
  const uint8_t want_tie[4] = {1, 2, 20, 3};
  EXPECT_EQ(0, std::memcmp(g_buslink + 4032 + 16, want_tie, 4));
  EXPECT_EQ(128, g_buslink[32 + 299]);
  const uint8_t* link4 = g_buslink + 32 + 3 * 500;
  EXPECT_EQ(1, link4[0]);
  EXPECT_EQ(128, link4[127]);
  EXPECT_EQ(0xFF, link4[128]);
  EXPECT_EQ(0xFF, link4[299]);
  // The reset table is reported back, an entry a call.
  g_replies.clear();
  XlnSetup_WriteToMenu();
  bool link4_reported = false;
  for (const Bytes& b : g_replies) link4_reported |= b.size() == 6 && b[0] == 0xD0 && b[1] == 0x02 && b[2] == 4;
  EXPECT_TRUE(link4_reported) << Hex(g_replies);

  Tally_Links().BusLinkSetup_Get = nullptr;
  Run({{"no bus-link setup: no answer", {0x50, 0x00, 2}, {}}});
}

// The alias group: the chosen group's names become the router's
// description names (empty ones from group 0); the group goes to the menu
// by the report back, again while the menu link refuses it.
uint8_t g_alias[8][32768];
uint8_t g_descript[32768];
bool g_menu_refuses = false;
TEST_F(TallyMenu, AliasGroupItem) {
  std::memset(g_alias, 0, sizeof g_alias);
  std::memset(g_descript, 0, sizeof g_descript);
  std::memcpy(g_alias[0], "AAA", 3);
  std::memcpy(g_alias[0] + 16, "BBB", 3);
  std::memcpy(g_alias[3], "CCC", 3);
  SetupLinks_Get().Get_p_aliasNameData = [](int g) { return g >= 0 && g < 8 ? g_alias[g] : nullptr; };
  Tally_Links().Get_p_descript = [] { return g_descript; };
  g_menu_refuses = false;
  PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
    const uint8_t* b = static_cast<const uint8_t*>(body);
    g_replies.emplace_back(b + kMenuGenMsgHeader, b + size);
    return g_menu_refuses ? 0 : 1;
  };
  const auto report = [] {
    g_replies.clear();
    RtrSetup_WritetoMenu();
    return Hex(g_replies);
  };
  report();  // nothing left from before
  EXPECT_EQ(Hex({{0x83, 0x00, 3}}), Hex(Send({0x83, 0x00, 3})));
  EXPECT_EQ(Hex({{0x83, 0x00, 3}}), report());
  EXPECT_EQ(3, SetupMasterPanel[tally_setup::kAliasGroup]);
  EXPECT_EQ(3, SetupMasterPanel[tally_setup::kAliasSelected]);
  EXPECT_EQ(0, std::memcmp(SetupMasterPanel + tally_setup::kNameSelected, "CCC", 4));
  EXPECT_EQ(0, std::memcmp(g_descript, "CCC", 4));
  EXPECT_EQ(0, std::memcmp(g_descript + 16, "BBB", 4));

  // The same group and group 8 change nothing: echoed, not reported.
  EXPECT_EQ(Hex({{0x83, 0x00, 3}}), Hex(Send({0x83, 0x00, 3})));
  EXPECT_EQ(Hex({{0x83, 0x00, 8}}), Hex(Send({0x83, 0x00, 8})));
  EXPECT_EQ("", report());
  EXPECT_EQ(3, SetupMasterPanel[tally_setup::kAliasGroup]);

  // A read answers empty and the group follows; refused, it goes again.
  EXPECT_EQ(Hex({{}}), Hex(Send({0x03, 0x00})));
  g_menu_refuses = true;
  EXPECT_EQ(Hex({{0x83, 0x00, 3}}), report());
  g_menu_refuses = false;
  EXPECT_EQ(Hex({{0x83, 0x00, 3}}), report());
  EXPECT_EQ("", report());

  // Group 0: group 0's names.
  EXPECT_EQ(Hex({{0x83, 0x00, 0}}), Hex(Send({0x83, 0x00, 0})));
  EXPECT_EQ(0, std::memcmp(g_descript, "AAA", 4));
  EXPECT_EQ(Hex({{0x83, 0x00, 0}}), report());

  // The group bytes are written inside the name section's guarded write:
  // while it is open (marker 0x506D0000) they already hold the new group.
  static std::vector<std::array<uint32_t, 3>> during;
  during.clear();
  tallySetup_SetWriteHookForTest([] {
    const uint8_t* h = SetupMasterPanel + tally_setup::kNameHeader + 4;
    during.push_back({static_cast<uint32_t>(h[0] | h[1] << 8 | h[2] << 16 | h[3] << 24),
                      SetupMasterPanel[tally_setup::kAliasGroup], SetupMasterPanel[tally_setup::kAliasSelected]});
  });
  Send({0x83, 0x00, 5});
  Send({0x83, 0x00, 0});
  tallySetup_SetWriteHookForTest(nullptr);
  ASSERT_EQ(2u, during.size());
  EXPECT_EQ((std::array<uint32_t, 3>{0x506D0000u, 5, 5}), during[0]);
  EXPECT_EQ((std::array<uint32_t, 3>{0x506D0000u, 0, 5}), during[1]);
  EXPECT_EQ(0u, SetupMasterPanel[tally_setup::kAliasGroup]);
}

// With the live-system network the group is 1..8 and its network names
// go into the network's router setup with it; every set is reported.
std::vector<uint8_t> g_qw_names;
TEST_F(TallyMenu, AliasGroupItemOnTheNetwork) {
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  g_qw_names.assign(319968, 0);
  std::memcpy(g_qw_names.data(), "SRC-ONE", 7);
  std::memcpy(g_qw_names.data() + 9999 * 16, "DST-ONE", 7);
  QwnetUtil_SetAliasName(4, g_qw_names.data());
  PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
    const uint8_t* b = static_cast<const uint8_t*>(body);
    g_replies.emplace_back(b + kMenuGenMsgHeader, b + size);
    return 1;
  };
  const auto report = [] {
    g_replies.clear();
    RtrSetup_WritetoMenu();
    return Hex(g_replies);
  };
  report();
  const uint8_t* qw = SetupMasterPanel + 652144;  // the network router setup
  EXPECT_EQ(Hex({{0x83, 0x00, 4}}), Hex(Send({0x83, 0x00, 4})));
  EXPECT_EQ(4, qw[1]);
  EXPECT_EQ(0, std::memcmp(qw + 2, "SRC-ONE", 8));
  EXPECT_EQ(0, std::memcmp(qw + 2 + 9999 * 16, "DST-ONE", 8));
  EXPECT_EQ(Hex({{0x83, 0x00, 4}}), report());
  // Group 9 stores nothing, yet the group goes to the menu again; group 0
  // as well.
  EXPECT_EQ(Hex({{0x83, 0x00, 9}}), Hex(Send({0x83, 0x00, 9})));
  EXPECT_EQ(Hex({{0x83, 0x00, 4}}), report());
  EXPECT_EQ(Hex({{0x83, 0x00, 0}}), Hex(Send({0x83, 0x00, 0})));
  EXPECT_EQ(Hex({{0x83, 0x00, 4}}), report());
  EXPECT_EQ(4, qw[1]);
  g_qw_names.assign(319968, 0);
  QwnetUtil_SetAliasName(4, g_qw_names.data());
  Rlnk_Slots().SysConfQWNet_isEnable = nullptr;
}

// With the network an enable record's GPI input is its own: a record that
// takes DCU 1 input 4 makes it a tally input, and lets it go when cleared.
TEST_F(TallyMenu, NetworkEnableRecordsTakeGpiInputs) {
  ClearTables();
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  uint8_t* qw = tallySetup_QwPayload();
  ASSERT_NE(nullptr, qw);
  std::memset(qw + tally_setup::kQwEnable, 0xFF, 128 * 10);  // every record unset
  Run({
      {"record 5: number 3000 on level 2", {0x91, 0x00, 5, 0x0B, 0xB8, 2}, {{0x91, 0x00, 5, 0x0B, 0xB8, 2}}},
      {"record 5 on DCU 1 input 4", {0x91, 0x02, 5, 2, 4, 0}, {{0xA0, 0x00, 4, 128}, {0x91, 0x02, 5, 2, 4, 0}}},
      {"record 5 cleared", {0x91, 0x00, 5, 0xFF, 0xFF, 2}, {{0xA0, 0x00, 4, 255}, {0x91, 0x00, 5, 0xFF, 0xFF, 2}}},
  });
  const uint8_t* r5 = qw + tally_setup::kQwEnable + 5 * 10;
  EXPECT_EQ(0xFFFF, r5[2] | r5[3] << 8);
  EXPECT_EQ(3, r5[6] | r5[7] << 8);
  Rlnk_Slots().SysConfQWNet_isEnable = nullptr;
}

// With the network the crosspoint link lives in its own area of the
// master: plain numbers with a level each, tables of 300 entries; the
// bus-link setup of the router bus is not touched.
TEST_F(TallyMenu, NetworkCrosspointLinkItems) {
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  Tally_Links().BusLinkSetup_Get = nullptr;
  Tally_Links().BusLinkSetup_Edit = nullptr;
  uint8_t* m = SetupMasterPanel;
  uint8_t* matrix = m + 977494;
  uint8_t* tables = m + 977558;
  uint8_t* ties = m + 979958;
  // Link 4 by hand: destination 100 on level 5, source 200 on level 2.
  const uint8_t link4[8] = {100, 0, 5, 0, 200, 0, 2, 0};
  std::memcpy(matrix + 3 * 8, link4, 8);
  Run({
      {"link 2: source 5,000, destination 7, level 3", {0xD0, 0x00, 2, 0x13, 0x88, 0x00, 0x07, 3},
       {{0xD0, 0x00, 2, 0x13, 0x88, 0x00, 0x07, 3}}},
      {"its read", {0x50, 0x00, 2}, {{0xD0, 0x00, 2, 0x13, 0x88, 0x00, 0x07, 3}}},
      {"link 3: source 10,000 unset, destination 20, level 0", {0xD0, 0x00, 3, 0x27, 0x10, 0x00, 0x14, 0},
       {{0xD0, 0x00, 3, 0x27, 0x10, 0x00, 0x14, 0}}},
      {"its read: level 1", {0x50, 0x00, 3}, {{0xD0, 0x00, 3, 0xFF, 0xFF, 0x00, 0x14, 1}}},
      {"link 4: the destination's level", {0x50, 0x00, 4}, {{0xD0, 0x00, 4, 0x00, 0xC8, 0x00, 0x64, 5}}},
      {"bus 5", {0xD0, 0x01, 5, 1, 20, 3, 2}, {{0xD0, 0x01, 5, 1, 20, 3, 2}}},
      {"its read", {0x50, 0x01, 5}, {{0xD0, 0x01, 5, 1, 20, 3, 2}}},
      {"link 2 entry 300: source 128", {0xD0, 0x02, 2, 0x01, 0x2C, 128}, {{0xD0, 0x02, 2, 0x01, 0x2C, 128}}},
      {"its read", {0x50, 0x02, 2, 0x01, 0x2C}, {{0xD0, 0x02, 2, 0x01, 0x2C, 128}}},
      {"link 8 reset: not echoed", {0xD0, 0x03, 8}, {}},
  });
  const uint8_t want_matrix[16] = {0x07, 0x00, 3, 0, 0x88, 0x13, 3, 0, 0x14, 0x00, 1, 0, 0xFF, 0xFF, 1, 0};
  EXPECT_EQ(0, std::memcmp(matrix + 8, want_matrix, 16));
  const uint8_t want_tie[4] = {1, 2, 20, 3};
  EXPECT_EQ(0, std::memcmp(ties + 16, want_tie, 4));
  EXPECT_EQ(128, tables[300 + 299]);
  const uint8_t* link8 = tables + 7 * 300;
  EXPECT_EQ(1, link8[0]);
  EXPECT_EQ(128, link8[127]);
  EXPECT_EQ(0xFF, link8[128]);
  EXPECT_EQ(0xFF, link8[299]);
  // The report reads the same area: every matrix link, one a call.
  setAllXlnSetupTallyBack();
  std::vector<Bytes> links;
  for (int i = 0; i < 300; ++i) {
    g_replies.clear();
    XlnSetup_WriteToMenu();
    for (const Bytes& b : g_replies)
      if (b.size() == 8 && b[0] == 0xD0 && b[1] == 0x00) links.push_back(b);
  }
  ASSERT_EQ(8u, links.size());
  EXPECT_EQ(Hex({{0xD0, 0x00, 4, 0x00, 0xC8, 0x00, 0x64, 5}}), Hex({links[3]}));
  EXPECT_EQ(Hex({{0xD0, 0x00, 2, 0x13, 0x88, 0x00, 0x07, 3}}), Hex({links[1]}));
  Rlnk_Slots().SysConfQWNet_isEnable = nullptr;
}

// "Panel Main"'s road: the messages are handed to the tally queue and
// decoded on the taker's thread, never under the image lock of the
// poster's thread.
class TallyMenuPosted : public TallyMenu {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    uid_ = System::GetUid();
    System::SetUid(2);
    TallyMenu::SetUp();
    ASSERT_EQ(tallyTask_startup(), 0);
  }
  void TearDown() override {
    tallyTask_deletemsg();
    TallyMenu::TearDown();
    System::SetUid(uid_);
  }
  int uid_ = 0;
  static void Post(const Bytes& m) { tallyStupCmd_Post(static_cast<int>(m.size()), m.data()); }
};

// Another thread holds the image lock (as a "Tally" pass or a file load
// does) while the messages are posted: every post returns at once, and
// nothing is decoded until the taker runs once the lock is let go; then
// each write is echoed and each read answered with the value written
// before it, in the order posted.
TEST_F(TallyMenuPosted, PostsReturnWhileTheImageLockIsHeldAndAreAnsweredInOrder) {
  const std::vector<Case> kInOrder = {
      {"A level 5", {0x81, 0x00, 5}, {{0x81, 0x00, 5}}},
      {"A level read", {0x01, 0x00}, {{0x81, 0x00, 5}}},
      {"A level 6", {0x81, 0x00, 6}, {{0x81, 0x00, 6}}},
      {"A level read again", {0x01, 0x00}, {{0x81, 0x00, 6}}},
      {"box 4 first output 10", {0x82, 0x43, 0x00, 0x0A}, {{0x82, 0x43, 0x00, 0x0A}}},
      {"its read", {0x02, 0x43}, {{0x82, 0x43, 0x00, 0x0A}}},
      {"short set: neither applied nor echoed", {0x81, 0x13, 0x00}, {}},
      {"reserved read: an empty answer", {0x00, 0x00}, {{}}},
  };
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::thread holder([&] {
    std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
    std::unique_lock<std::mutex> lk(mu);
    held = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
  });
  auto let_go = [&] {
    std::lock_guard<std::mutex> lk(mu);
    release = true;
    cv.notify_all();
  };
  {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return held; });
  }
  g_replies.clear();
  std::future<void> posts = std::async(std::launch::async, [&] {
    for (const Case& c : kInOrder) Post(c.msg);
  });
  // Bounded, so that a post that waits for the lock fails here instead of
  // hanging the run.
  const bool returned = posts.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "a post waited for the image lock";
  const std::vector<Bytes> while_held = g_replies;
  let_go();
  posts.wait();
  holder.join();
  EXPECT_EQ(Hex({}), Hex(while_held)) << "answered before the taker ran";
  EXPECT_EQ(0, At(2));

  g_replies.clear();
  EXPECT_EQ(static_cast<int>(kInOrder.size()), tallyStupCmd_TakePosted());
  std::vector<Bytes> want;
  for (const Case& c : kInOrder) want.insert(want.end(), c.answers.begin(), c.answers.end());
  EXPECT_EQ(Hex(want), Hex(g_replies));
  EXPECT_EQ(6, At(2));
  EXPECT_EQ(9, At(tally_box_offset(4) + 6));
  // A set is applied 250 fields after the last, and saved from now on.
  EXPECT_EQ(1, tallysetup_flg);
  EXPECT_EQ(250, tallysetup_timer);
  EXPECT_EQ(1, tallysetup_receive);
  EXPECT_EQ(0, tallyStupCmd_TakePosted());
}

// The serial editor frames share the queue: neither taker takes the
// other's messages, and each keeps its own order.
TEST_F(TallyMenuPosted, SerialFramesAndMenuItemsAreTakenEachByItsOwnTaker) {
  StdMsg_QueueMessage frame{};
  frame.mtype = kTallyMsgSerial;
  frame.body.category = STDMSG_CAT_DUV2;
  ASSERT_EQ(TallyMsgq_SendSTally(&frame, 16, IPC_NOWAIT), 0);
  Post({0x81, 0x00, 7});
  ASSERT_EQ(TallyMsgq_SendSTally(&frame, 16, IPC_NOWAIT), 0);
  Post({0x01, 0x00});
  // The pass's serial taker first (its frames here too short to be
  // handled): the menu's items stay for theirs.
  tallySio_DrainQueue();
  StdMsg_QueueMessage got;
  EXPECT_LT(Msgq_ReceiveType(TallyMsgq_GetId(), kTallyMsgSerial, &got, kStdMsgBodySize), 0);
  g_replies.clear();
  EXPECT_EQ(2, tallyStupCmd_TakePosted());
  EXPECT_EQ(Hex({{0x81, 0x00, 7}, {0x81, 0x00, 7}}), Hex(g_replies));
  // And the other way round: the menu's taker leaves the frames.
  ASSERT_EQ(TallyMsgq_SendSTally(&frame, 16, IPC_NOWAIT), 0);
  Post({0x01, 0x00});
  EXPECT_EQ(1, tallyStupCmd_TakePosted());
  EXPECT_EQ(16, Msgq_ReceiveType(TallyMsgq_GetId(), kTallyMsgSerial, &got, kStdMsgBodySize));
  EXPECT_LT(Msgq_Receive(TallyMsgq_GetId(), &got, kStdMsgBodySize, false), 0);
}

// A full queue: the post still returns at once, the message is dropped
// and counted, and a set dropped is neither applied nor echoed; what went
// in before is answered in its order, and the next message that finds
// room goes through.
TEST_F(TallyMenuPosted, FullQueueDropsTheMessageAndCountsIt) {
  // Switcher A level sets as long as a menu message carries (the level
  // the number of the post), until one drops.
  Bytes big(kMenuGenMsgDataMax, 0x11);
  big[0] = 0x81;
  big[1] = 0x00;
  const uint32_t dropped = tallyStupCmd_DroppedCount();
  int posted = 0;
  while (tallyStupCmd_DroppedCount() == dropped && posted < 250) {
    big[2] = static_cast<uint8_t>(++posted);
    Post(big);
  }
  ASSERT_EQ(dropped + 1, tallyStupCmd_DroppedCount());
  ASSERT_GT(posted, 1);
  g_replies.clear();
  EXPECT_EQ(posted - 1, tallyStupCmd_TakePosted());
  ASSERT_EQ(static_cast<size_t>(posted - 1), g_replies.size());
  for (int i = 0; i < posted - 1; ++i) EXPECT_EQ(i + 1, g_replies[static_cast<size_t>(i)][2]) << i;
  EXPECT_EQ(posted - 1, At(2)) << "the dropped set was applied";
  // Room again: the next message goes through.
  g_replies.clear();
  Post({0x81, 0x00, 0xF0});
  EXPECT_EQ(1, tallyStupCmd_TakePosted());
  EXPECT_EQ(Hex({{0x81, 0x00, 0xF0}}), Hex(g_replies));
  EXPECT_EQ(0xF0, At(2));
  EXPECT_EQ(dropped + 1, tallyStupCmd_DroppedCount());
}

}  // namespace
