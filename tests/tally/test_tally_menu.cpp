// The tally setup items of the menu other than the GPI ones: switcher
// layout, external boxes, destination enable bits, the system items and
// the reserved codes, each as message -> answers (echo included) -> what
// the image holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gpi_fixture.h"
#include "tally/tally_menu.h"
#include "tally/tally_setup.h"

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

}  // namespace
