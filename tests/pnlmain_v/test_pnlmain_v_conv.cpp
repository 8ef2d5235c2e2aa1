/*
 * Checks how knob and trackball counts become the bytes of a parameter change: 16-bit words high
 * byte first, or floats low byte first. Most tests walk a table of cases and compare the returned
 * byte count as well as the value. The discrete conversion keeps state in a knob record, so its
 * fixture builds a fresh record and a fake current value for each test, and the order of turns
 * within a test matters. The conversion links and the setup image are global, so the tests that
 * change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pnlmain_v/pnlmain_v_conv.h"
#include "setup/setup_master.h"

namespace {

typedef int (*KnobFn)(int, uint8_t*);
typedef int (*TbFn)(int, int, uint8_t*);
typedef int (*FloatFn)(int, uint8_t*, int);

// The cast to 16 bits with sign makes FF B4 read as -76 and not as 65,460.
int be16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1])); }

// Compares floats by their exact bits and fixes the order to low byte first, whatever the order of
// the host.
std::vector<uint8_t> le_float(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

TEST(PnlmainVConv, KnobTables) {
  struct Case {
    const char* name;
    KnobFn fn;
    int count;
    uint8_t hi, lo;
  };
  // The table output stops growing at a count of 18: the normal curve holds at 11,536 (2D 10) and
  // the slow one at 4,336. Reversal negates the count before the lookup, so -32,767 becomes the
  // top count and gives 0 as well.
  const Case cases[] = {
      {"norm", conv_knob_norm, 3, 0x00, 0x4C},
      {"norm", conv_knob_norm, -3, 0xFF, 0xB4},
      {"norm", conv_knob_norm, 25, 0x2D, 0x10},
      {"norm", conv_knob_norm, -25, 0xD2, 0xF0},
      {"norm", conv_knob_norm, -19, 0xD2, 0xF0},
      {"norm", conv_knob_norm, 18, 0x2D, 0x10},
      {"norm", conv_knob_norm, -18, 0xD2, 0xF0},
      {"norm", conv_knob_norm, 32767, 0x00, 0x00},   // kept: the top count gives 0
      {"norm", conv_knob_norm, 32766, 0x2D, 0x10},
      {"norm", conv_knob_norm, -32768, 0xD2, 0xF0},
      {"norm", conv_knob_norm, 0, 0x00, 0x00},
      {"slow", conv_knob_norm_slow, 5, 0x00, 0xFE},   // 254
      {"slow", conv_knob_norm_slow, 40, 0x10, 0xF0},  // limit 4,336
      {"slow", conv_knob_norm_slow, -1, 0xFF, 0xF8},
      {"0p4", conv_knob_norm_0p4, 18, 0x05, 0xF1},    // 1,521
      {"0p4", conv_knob_norm_0p4, -4, 0xFF, 0xBF},    // -65
      {"rev", conv_knob_rev, 3, 0xFF, 0xB4},
      {"rev", conv_knob_rev, -3, 0x00, 0x4C},
      {"rev", conv_knob_rev, -32768, 0x2D, 0x10},     // negated in int: the limit, not a wrap
      {"rev", conv_knob_rev, -32767, 0x00, 0x00},
      {"rev_slow", conv_knob_rev_slow, -3, 0x00, 0x4C},
      {"rev_slow", conv_knob_rev_slow, 100, 0xEF, 0x10},  // -4,336
      {"phs", conv_knob_phs, -5, 0xFF, 0xFB},
      {"phs", conv_knob_phs, 300, 0x01, 0x2C},
  };
  for (const Case& c : cases) {
    // The buffer is larger than the result and filled with a pattern, so a write past the second
    // byte shows.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(2, c.fn(c.count, out)) << c.name << " " << c.count;
    EXPECT_EQ(c.hi, out[0]) << c.name << " " << c.count;
    EXPECT_EQ(c.lo, out[1]) << c.name << " " << c.count;
    EXPECT_EQ(0xAA, out[2]) << c.name << " " << c.count << " wrote past its 2 bytes";
  }
}

TEST(PnlmainVConv, TrackballCurves) {
  struct Case {
    const char* name;
    TbFn fn;
    int axis, count, value;
  };
  // The curve is a cubic in x, where x is the count divided by 8 for X and Y but by 4 for Z. That
  // is why Y 80 and Z 40 both give 1,906. The last group rounds the same quotient away from zero:
  // X -9 gives -2 and Z 5 gives 2. An unknown axis gives 0 on the curve but passes the count
  // through in that group.
  const Case cases[] = {
      {"norm X", conv_tb_norm, 0, 8, 8},  // 8.000001 truncated
      {"norm Z", conv_tb_norm, 2, 8, 32},
      {"norm X", conv_tb_norm, 0, 1, 0},
      {"norm X", conv_tb_norm, 0, -8, -8},
      {"norm Y", conv_tb_norm, 1, 80, 1906},  // x = 10: ((15.36379 + 3.390864) 10 + 3.072758) 10
      {"norm Z", conv_tb_norm, 2, 40, 1906},
      {"norm X", conv_tb_norm, 0, 0, 0},
      {"norm X", conv_tb_norm, 0, 32767, 32767},    // far past 16 bits: saturated
      {"norm X", conv_tb_norm, 0, -32768, -32768},
      {"norm axis 3", conv_tb_norm, 3, 8, 0},
      {"slow X", conv_tb_norm_slow, 0, 32, 149},    // x = 4: 149.178...
      {"fine X", conv_tb_norm_fine, 0, 80, 443},    // x = 10: 443.63...
      {"rev X", conv_tb_rev, 0, 8, -8},
      {"rev Z", conv_tb_rev, 2, -8, 32},
      {"rev X", conv_tb_rev, 0, -32768, 32767},
      {"rev_slow X", conv_tb_rev_slow, 0, 32, -149},
      {"phs X", conv_tb_to_knob_phs, 0, 1, 1},
      {"phs X", conv_tb_to_knob_phs, 0, -9, -2},
      {"phs Z", conv_tb_to_knob_phs, 2, 5, 2},
      {"phs Y", conv_tb_to_knob_phs, 1, 8, 1},
      {"phs Z", conv_tb_to_knob_phs, 2, -1, -1},
      {"phs Y", conv_tb_to_knob_phs, 1, 0, 0},
      {"phs axis 3", conv_tb_to_knob_phs, 3, 9, 9},
  };
  for (const Case& c : cases) {
    uint8_t out[2] = {};
    EXPECT_EQ(2, c.fn(c.axis, c.count, out)) << c.name << " " << c.count;
    EXPECT_EQ(c.value, be16(out)) << c.name << " " << c.count;
  }
}

TEST(PnlmainVConv, FloatScalings) {
  struct Case {
    const char* name;
    FloatFn fn;
    int count, block;
    float value;
  };
  // The block decides between trackball and knob scaling. In the A scaling the knob factor grows
  // with the size of the count, from 0.02 at 3 to 0.0813 at 5 and 0.13 at 30. The expected values
  // are float products, so the bits can match exactly.
  const Case cases[] = {
      {"A tb", conv_knob_norm_floatA, 10, 121, 10 * 0.004f},
      {"A knob", conv_knob_norm_floatA, 3, 34, 3 * 0.02f},
      {"A knob", conv_knob_norm_floatA, -5, 34, -5 * 0.0813f},
      {"A knob", conv_knob_norm_floatA, 30, 34, 30 * 0.13f},
      {"A knob", conv_knob_norm_floatA, 0, 34, 0.0f},
      {"B_S tb", conv_knob_norm_floatB_S, 7, 121, 7 * 0.002f},
      {"B_S knob", conv_knob_norm_floatB_S, -7, 117, -7 * 0.002f},
      {"B_XY tb", conv_knob_norm_floatB_XY, 4, 121, 4 * 0.001f},
      {"B_XY knob", conv_knob_norm_floatB_XY, 4, 34, 4 * 0.019f},
      {"B_XY knob", conv_knob_norm_floatB_XY, 50, 34, 50 * 0.0375f},
      {"Rot_XY tb", conv_knob_norm_floatRot_XY, -3, 121, -3 * 0.000125f},
      {"Rot_XY knob", conv_knob_norm_floatRot_XY, 1, 34, 0.002f},
      {"C tb", conv_knob_norm_floatC, 9, 121, 9 * 0.002f},
      {"C knob", conv_knob_norm_floatC, 9, 34, 9 * 0.01f},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    EXPECT_EQ(4, c.fn(c.count, out, c.block)) << c.name << " " << c.count;
    EXPECT_EQ(le_float(c.value), std::vector<uint8_t>(out, out + 4)) << c.name << " " << c.count;
  }
}

// A fake status image holding the parameter's current raw value.
uint8_t g_image[2];
bool g_has_image = true;
const uint8_t* fake_crnt(const VolKnobRecord*, int) { return g_has_image ? g_image : nullptr; }

class PnlmainVDscr : public ::testing::Test {
 protected:
  void SetUp() override {
    PnlmainV_ConvLinks() = PnlmainVConvLinks{};
    PnlmainV_ConvLinks().volInfo_getCrntPara = fake_crnt;
    g_has_image = true;
    set_current(10);
    memset(&rec, 0, sizeof rec);
    rec.knobType = 17;
    rec.step = knob_dscr_step(17);  // 1,092
    // The accumulator starts half a step in, so the first step up takes half the usual travel.
    rec.accumulator = rec.step / 2;
    rec.scv = 94;                   // two-byte word 0..999
    rec.min = 0;
    rec.max = 999;
  }
  void TearDown() override { PnlmainV_ConvLinks() = PnlmainVConvLinks{}; }
  static void set_current(int v) {
    g_image[0] = uint8_t(v >> 8);
    g_image[1] = uint8_t(v);
  }
  // Turns by `count` until a value is written; the number of turns.
  int turn_until_written(int count, uint8_t* out, int limit = 1000) {
    for (int n = 1; n <= limit; ++n)
      if (conv_knob_dscr(count, out, &rec)) return n;
    // No expected turn count is -1, so a knob that never writes fails the test and does not loop
    // for ever.
    return -1;
  }
  VolKnobRecord rec;
};

TEST_F(PnlmainVDscr, SingleDetentsReachAStepThenReversalRestartsHalfAStep) {
  ASSERT_EQ(1092, rec.step);
  uint8_t out[2] = {};
  // 546 + 8 n >= 1,092 first at n = 69.
  EXPECT_EQ(69, turn_until_written(1, out));
  EXPECT_EQ(11, be16(out));
  EXPECT_EQ(1092, rec.pending);
  // After a step the accumulator goes back to half a step. The 6 left over from 546 + 8 x 69 =
  // 1,098 is dropped.
  EXPECT_EQ(546, rec.accumulator);

  // The switcher's answer arrives: the pending change is cleared.
  set_current(11);
  // The pending amount is added to the current value, so leaving it set would count the same step
  // twice once the value is 11.
  rec.pending = 0;
  out[0] = out[1] = 0;
  EXPECT_EQ(0, conv_knob_dscr(-1, out, &rec));
  EXPECT_EQ(-554, rec.accumulator);  // -8 - 546
  // -554 - 8 k <= -1,092 first at k = 68 more turns.
  EXPECT_EQ(68, turn_until_written(-1, out));
  EXPECT_EQ(10, be16(out));
  EXPECT_EQ(-1092, rec.pending);
}

TEST_F(PnlmainVDscr, PendingCarriesTurnsBeforeTheAnswer) {
  uint8_t out[2] = {};
  EXPECT_EQ(1, conv_knob_dscr(18, out, &rec));  // 546 + 4,336 = 4,882: four steps
  EXPECT_EQ(14, be16(out));
  EXPECT_EQ(4 * 1092, rec.pending);
  // No answer yet: the next step counts on top of the pending change.
  EXPECT_EQ(1, conv_knob_dscr(18, out, &rec));
  // The current value is still 10: four steps pending and four new ones give 18.
  EXPECT_EQ(18, be16(out));
}

TEST_F(PnlmainVDscr, ClampedToTheRecordsRange) {
  set_current(998);
  uint8_t out[2] = {};
  EXPECT_EQ(1, conv_knob_dscr(18, out, &rec));
  EXPECT_EQ(999, be16(out));
  // Four steps up from 998 would give 1,002. The value is held at 999, and pending takes just the
  // one step that had an effect, or later turns would start from a value outside the range.
  EXPECT_EQ(1092, rec.pending);
  set_current(0);
  rec.pending = 0;
  rec.accumulator = -1000;
  EXPECT_EQ(1, conv_knob_dscr(-18, out, &rec));
  // At the lower end the turn still writes a value, but with no step applied pending stays 0.
  EXPECT_EQ(0, be16(out));
  EXPECT_EQ(0, rec.pending);
}

TEST_F(PnlmainVDscr, NothingWrittenWithoutStepOrCurrentValue) {
  uint8_t out[2] = {0x55, 0x55};
  rec.step = 0;  // no step: never a division by zero
  rec.accumulator = 0;
  EXPECT_EQ(0, conv_knob_dscr(18, out, &rec));
  EXPECT_EQ(0, rec.accumulator);
  EXPECT_EQ(0x55, out[0]);

  rec.step = 1092;
  rec.accumulator = 546;
  g_has_image = false;
  // At 4,336 a turn this would add up to 433,600,000, far past 16 bits, and the sign must not flip
  // on the way.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(0, conv_knob_dscr(18, out, &rec));
  EXPECT_EQ(0x55, out[0]);
  EXPECT_GT(rec.accumulator, 0);  // kept growing without wrapping
  g_has_image = true;
  rec.accumulator = 546;
  EXPECT_EQ(1, conv_knob_dscr(18, out, &rec));
}

TEST_F(PnlmainVDscr, SelectionByKnobType) {
  struct Case {
    bool tb;
    int axis, type, count;
    int bytes, value;  // value read as a 16-bit word when bytes is 2
  };
  // The knob type picks the conversion and the trackball flag picks its variant: type 2 gives the
  // 0.4 table on a knob but the fine curve on the trackball. Types without a conversion return 0
  // bytes. For the 4-byte float row just the byte count is compared.
  const Case cases[] = {
      {false, 0, 1, 3, 2, 76},      {true, 2, 1, 8, 2, 32},     // Z on a normal record: unit 4.0
      {false, 0, 2, 18, 2, 1521},   {true, 0, 2, 80, 2, 443},   {false, 0, 3, 5, 2, 254},
      {false, 0, 7, 5, 2, 254},     {true, 0, 8, 32, 2, 149},   {false, 0, 4, 3, 2, -76},
      {true, 0, 4, 8, 2, -8},       {false, 0, 5, 3, 2, -76},   {true, 0, 5, 32, 2, -149},
      {false, 0, 6, -9, 2, -9},     {true, 0, 6, -9, 2, -2},    {false, 0, 0, 3, 0, 0},
      {true, 0, 9, 3, 0, 0},        {false, 0, 37, 3, 0, 0},    {false, 0, 14, 9, 4, 0},
  };
  for (const Case& c : cases) {
    rec.knobType = uint16_t(c.type);
    uint8_t out[4] = {};
    EXPECT_EQ(c.bytes, conv_knob_by_type(c.tb, c.axis, c.count, out, 34, &rec)) << "type " << c.type;
    if (c.bytes == 2) {
      EXPECT_EQ(c.value, be16(out)) << "type " << c.type << " count " << c.count;
    }
  }
  // Discrete: a knob count of 3 is reduced to 1 (one slow detent of 8).
  rec.knobType = 17;
  // Only 2 short of a step, so one slow detent of 8 is enough. The result is 2, the bytes written,
  // where conv_knob_dscr itself returns 1.
  rec.accumulator = 1090;
  uint8_t out[2] = {};
  EXPECT_EQ(2, conv_knob_by_type(false, 0, 3, out, 34, &rec));
  EXPECT_EQ(11, be16(out));
  // On the trackball the count is reduced by conv_tb_to_knob_phs: Z 5 -> 2 (slow 32).
  rec.accumulator = 1060;
  rec.pending = 0;
  EXPECT_EQ(2, conv_knob_by_type(true, 2, 5, out, 121, &rec));
  EXPECT_EQ(0, conv_knob_by_type(true, 2, 0, out, 121, &rec));
}

TEST(PnlmainVConv, DiscreteStepsAndScaleTable) {
  EXPECT_EQ(728, knob_dscr_step(15));
  EXPECT_EQ(218, knob_dscr_step(36));
  EXPECT_EQ(13107, knob_dscr_step(32));
  // Types 14 and 37 lie just outside the discrete types and have step 0, which conv_knob_dscr
  // takes as nothing to do.
  EXPECT_EQ(0, knob_dscr_step(14));
  EXPECT_EQ(0, knob_dscr_step(37));
  EXPECT_FLOAT_EQ(0.000125f, PnlmainV_GetTb_ScaleTbl(13, 0));
  EXPECT_FLOAT_EQ(-0.008f, PnlmainV_GetTb_ScaleTbl(5, 2));
  EXPECT_FLOAT_EQ(0.004f, PnlmainV_GetTb_ScaleTbl(14, 1));
  // A row or axis outside the table gives 255, while row 14 is still inside.
  EXPECT_FLOAT_EQ(255.0f, PnlmainV_GetTb_ScaleTbl(15, 0));
  EXPECT_FLOAT_EQ(255.0f, PnlmainV_GetTb_ScaleTbl(-1, 0));
  EXPECT_FLOAT_EQ(255.0f, PnlmainV_GetTb_ScaleTbl(0, 3));
}

int g_fine = 0;
int fake_fine() { return g_fine; }

TEST(PnlmainVConv, FineModeSensitivity) {
  std::vector<uint8_t> eng(93424, 0);
  uint8_t* saved = SetupMasterEngBuf;
  SetupMasterEngBuf = eng.data();
  PnlmainV_ConvLinks() = PnlmainVConvLinks{};
  struct Case {
    int fine, normal_sens, fine_sens, count, value;
  };
  // The normal mode multiplies by 1, 2 or 4, and the fine mode divides by 2, 4 or 8, for
  // sensitivities 0 to 2. Division drops the fraction towards zero, so -7 gives -3. A setup byte
  // of 77 is held to 2, and 17 / 8 gives 2.
  const Case cases[] = {
      {0, 0, 0, 7, 7},    {0, 1, 0, 7, 14},   {0, 2, 0, -7, -28},
      {0, 200, 0, 7, 28},  // a bad setup byte is held to the item's range
      {1, 0, 0, 7, 3},    {1, 0, 0, -7, -3},  {1, 0, 1, 7, 1},    {1, 0, 2, 17, 2},
      {1, 0, 77, 17, 2},
  };
  EXPECT_EQ(5, calculate_param_fine_mode(5));  // no fine switch linked: off
  PnlmainV_ConvLinks().PnlBuf_GetTbFineSw = fake_fine;
  for (const Case& c : cases) {
    g_fine = c.fine;
    eng[9852] = uint8_t(c.normal_sens);
    eng[9853] = uint8_t(c.fine_sens);
    EXPECT_EQ(c.value, calculate_param_fine_mode(c.count))
        << "fine " << c.fine << " sens " << c.normal_sens << "/" << c.fine_sens << " count " << c.count;
  }
  SetupMasterEngBuf = nullptr;
  g_fine = 0;
  EXPECT_EQ(9, calculate_param_fine_mode(9));  // no setup image: sensitivity 0
  // The global pointer must not outlive the local image it was aimed at.
  SetupMasterEngBuf = saved;
  PnlmainV_ConvLinks() = PnlmainVConvLinks{};
}

}  // namespace
