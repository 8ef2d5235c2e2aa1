/*
 * Checks the conversions between raw parameter bytes, a long and fixed-width display text, in both
 * directions. Proportional ids are scaled by a table row into millionths, discrete ids go through
 * per-id converters in whole units, and float ids print straight into four characters. The helpers
 * below wrap the byte-level calls so that a test can state bytes and text on one line, and most
 * tests run a table of cases through them. The provider hook for id 66 is process-wide state, so
 * the test that uses it clears it before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/scv.h"
#include "common/syshooks.h"

namespace {

std::string para2asc(uint16_t id, std::initializer_list<uint8_t> bytes, int channel = 0) {
  uint8_t raw[4] = {};
  size_t i = 0;
  for (uint8_t b : bytes) raw[i++] = b;
  char text[32];
  memset(text, 0, sizeof text);
  if (!scv_para2asc(channel, raw, text, sizeof text, id)) return "<none>";
  return text;
}

// The float goes in with the machine's own byte order, unlike the two-byte words, which are
// big-endian. On a zero return the text is kept inside "<0:...>", which tells an untouched buffer,
// "<0:>", from one filled with dashes, "<0:---->".
std::string float2asc(uint16_t id, float x, int channel = 0) {
  uint8_t raw[4];
  memcpy(raw, &x, 4);
  char text[8] = {};
  int rc = scv_para2asc(channel, raw, text, sizeof text, id);
  return rc ? std::string(text) : "<0:" + std::string(text) + ">";
}

// The 0xEE filler makes a byte that the converter failed to write show up in the joined word. It
// suits two-byte ids, because for a one-byte id the low half would remain 0xEE.
uint16_t asc2para(uint16_t id, const char* text) {
  uint8_t raw[2] = {0xEE, 0xEE};
  EXPECT_EQ(1, scv_asc2para(raw, text, id)) << id << " " << text;
  return static_cast<uint16_t>(raw[0] << 8 | raw[1]);
}

TEST(Scv, EdgeList) {
  // Id 3 spreads 0..0xFFFF over 0..100, so 0x8000 is 32768 / 65535 * 100 = 50.0008, shown as
  // 50.00. Backwards, 50 gives 32767.5, which rounds up to 0x8000.
  EXPECT_EQ(para2asc(3, {0x80, 0x00}), "  50.00");
  EXPECT_EQ(asc2para(3, "50"), 0x8000);
  EXPECT_EQ(para2asc(29, {0x00, 0x00}), "   0.00");
  EXPECT_EQ(para2asc(29, {0x7F, 0xFF}), " 100.00");
  // Four digits without a point mean "as far as it goes".
  EXPECT_EQ(asc2para(3, "1000"), 0xFFFF);
  EXPECT_EQ(asc2para(3, "-1000"), 0x0000);
  // The exact word for the lower end is left open here; what counts is that it shows as -100.00.
  uint16_t w = asc2para(29, "-1000");
  EXPECT_EQ(para2asc(29, {uint8_t(w >> 8), uint8_t(w)}), "-100.00");
  // Id 24 keeps its word one above the scaled value, so word 1 is zero in both directions.
  EXPECT_EQ(para2asc(24, {0x00, 0x01}), "   0.00");
  EXPECT_EQ(asc2para(24, "0"), 0x0001);
  EXPECT_EQ(para2asc(73, {0x00, 0x12}), "  12");
  // Bit 7 is ignored for id 86: 0x93 becomes 0x13, which is 19, the code of value 2.
  EXPECT_EQ(para2asc(86, {0x93}), "   2");
  // Floats are cut, not rounded. From 10 upwards and below zero there are no decimals, so -0.5
  // keeps its sign and shows as -0.
  EXPECT_EQ(float2asc(67, 12.7f), "  12");
  EXPECT_EQ(float2asc(67, 5.55f), " 5.5");
  EXPECT_EQ(float2asc(67, -0.5f), "  -0");
  EXPECT_EQ(scv_getParaSize(66), 4);
  EXPECT_EQ(scv_getParaSize(87), 2);
  EXPECT_EQ(scv_getParaSize(95), 2);
  EXPECT_EQ(scv_getParaSize(71), 1);
  EXPECT_EQ(scv_getParaSize(0), 2);
  EXPECT_EQ(scv_getParaSize(SCV_ID_NONE), 2);
  EXPECT_EQ(para2asc(SCV_ID_NONE, {0, 0}), "<none>");
  uint8_t raw[2] = {1, 2};
  EXPECT_EQ(0, scv_asc2para(raw, "5", SCV_ID_NONE));
  EXPECT_EQ(para2asc(95, {1}), "<none>");  // beyond the discrete table
  EXPECT_EQ(scv_lib_get_db(71), nullptr);
  // Display limits are in millionths: 100000000 is 100.
  EXPECT_EQ(scv_lib_get_db(3)->disp_max, 100000000);
}

TEST(Scv, Long2StringExamples) {
  struct Case {
    long value;
    int format;
    const char* text;
  };
  // The low four bits of the format give the number of decimals, and 0x80 suppresses the plus
  // sign. The part before the point fills four characters, sign included. Rounding is half away
  // from zero: with two decimals a step is 10000, so 4999 shows as 0.00 and 5000 as 0.01. A value
  // that rounds to zero gets no sign at all.
  const Case cases[] = {
      {12500000, 0x82, "  12.50"},   {-3000000, 0x82, "  -3.00"},   {-250000, 0x82, "  -0.25"},
      {5000000, 0x02, "  +5.00"},    {123000000, 0x02, "+123.00"},  {-123000000, 0x02, "-123.00"},
      {0, 0x80, "   0"},           {0, 0x81, "   0.0"},          {0, 0x82, "   0.00"},
      {0, 0x83, "   0.000"},       {0, 0x84, "   0.0000"},       {0, 0x85, "   0.00000"},
      {0, 0x02, "   0.00"},        {-4999, 0x82, "   0.00"},       // rounds to zero: no sign
      {1500, 0x82, "   0.00"},     {5000, 0x82, "   0.01"},       {-5000, 0x82, "  -0.01"},
      {999499999, 0x80, " 999"},   {12000000, 0x00, " +12"},     {1234567, 0x85, "   1.23457"},
  };
  for (const Case& c : cases) {
    char text[16];
    // The filler makes the string comparison fail if the terminator is not written.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(1, SCV_Long2String(c.value, text, sizeof text, c.format)) << c.value;
    EXPECT_STREQ(text, c.text) << c.value << " " << std::hex << c.format;
  }
  char text[16] = "zz";
  // With no decimals half a step is 500000, so 999999999 would round to 1000, past three digits.
  // 999499999 in the table above is the largest value that still gives 999. The "zz" shows that a
  // refusal empties the text.
  EXPECT_EQ(0, SCV_Long2String(999999999, text, sizeof text, 0x80));  // rounds past the limit
  EXPECT_STREQ(text, "");
  EXPECT_EQ(0, SCV_Long2String(2000000000L, text, sizeof text, 0x80));
  // Never past the caller's size; terminated when there is room.
  char small[8];
  memset(small, 'x', sizeof small);
  EXPECT_EQ(0, SCV_Long2String(12500000, small, 7, 0x82));  // "  12.50" needs 8
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[7], 'x');
  EXPECT_EQ(1, SCV_Long2String(12500000, small, 8, 0x82));
  // With size 0 there is no room even for the terminator.
  EXPECT_EQ(0, SCV_Long2String(1, small, 0, 0x82));
}

TEST(Scv, String2LongRules) {
  struct Case {
    const char* text;
    int rc;
    long value;
  };
  // Results are in millionths, and digits after the sixth decimal are dropped, so 0.0000015 gives
  // 1. Four or more digits before the point saturate to 999999999 with the sign kept, whatever
  // their value, which is why 0050 does not give 50. Empty text counts as zero, not as an error.
  const Case cases[] = {
      {"", 1, 0},
      {"12.5", 1, 12500000},
      {"-12.5", 1, -12500000},
      {"+5", 1, 5000000},
      {"999", 1, 999000000},
      {"-999", 1, -999000000},
      {"1000", 1, 999999999},
      {"-1000", 1, -999999999},
      {"0050", 1, 999999999},  // four characters without a point
      {"12345.6", 1, 999999999},
      {"-12345.6", 1, -999999999},
      {"+1234.5", 1, 999999999},  // five with the sign: read, then saturated
      {"-1234.5", 1, -999999999},
      {"123456.7", 1, 999999999},
      {"0.0000015", 1, 1},
      {"123.4567", 1, 123456700},
      {"-0.5000", 1, -500000},
      {" 12.50", 1, 12500000},
      {"   0", 1, 0},
      {".5", 1, 500000},
      {"7.", 1, 7000000},
      {"1e5", 0, 0},
      {"0x10", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {"1.2.3", 0, 0},
      {"12a", 0, 0},
      {"- 5", 0, 0},
  };
  for (const Case& c : cases) {
    // The refused cases expect 0, so the 42 proves that the result is written on failure too.
    long v = 42;
    EXPECT_EQ(c.rc, SCV_String2Long(c.text, &v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
  long v;
  EXPECT_EQ(0, SCV_String2Long(nullptr, &v));
  uint8_t raw[2] = {0x12, 0x34};
  EXPECT_EQ(0, scv_asc2para(raw, "1e5", 3));  // not a number: untouched
  EXPECT_EQ(raw[0], 0x12);
}

// Text shown for a word reads back to a word that shows the same text,
// at both ends and the middle of every proportional row.
TEST(Scv, WordTextWordStableOnEveryRow) {
  for (uint16_t id = 0; id <= 65; ++id) {
    if (id == 44 || id == 51) continue;  // rows with an inverted 1-wide raw range
    const ScvLibDb_t* r = scv_lib_get_db(id);
    // In modes 0 and 2 the raw limits are 16-bit two's complement and have to be sign-extended
    // before the middle is taken; otherwise a negative lower limit would look like a large
    // positive one.
    bool sgn = r->mode == 0 || r->mode == 2;
    long lo = sgn ? int16_t(r->raw_min) : r->raw_min, hi = sgn ? int16_t(r->raw_max) : r->raw_max;
    for (long word : {lo, (lo + hi) / 2, hi}) {
      uint16_t w = static_cast<uint16_t>(word);
      // Moves the word up by one for the ids whose stored word is one above the scaled value, as
      // the 0x0001 for "0" of id 24 shows.
      if (id == 24 || id == 41) w = static_cast<uint16_t>(w + 1);
      std::string t1 = para2asc(id, {uint8_t(w >> 8), uint8_t(w)});
      ASSERT_NE(t1, "<none>") << id;
      uint16_t w2 = asc2para(id, t1.c_str());
      std::string t2 = para2asc(id, {uint8_t(w2 >> 8), uint8_t(w2)});
      EXPECT_EQ(t1, t2) << "id " << id << " word " << word;
      // The word moves by less than one shown step.
      long d1 = sgn ? int16_t(w) : w, d2 = sgn ? int16_t(w2) : w2;
      // Raw units per shown step: the raw span divided by the number of steps the display can
      // show. A raw span of 65535 over 100000000 millionths at two decimals has 100000000 / 10^4 =
      // 10000 steps of 6.55 units, so the word may move by up to 7.
      double step = std::fabs(double(hi - lo)) / (double(r->disp_max - r->disp_min) / std::pow(10, 6 - (r->format & 15)));
      EXPECT_LE(std::labs(d2 - d1), long(step) + 1) << "id " << id << " word " << word;
    }
  }
}

TEST(Scv, DegenerateRowGivesZero) {
  EXPECT_EQ(para2asc(70, {0x12, 0x34}), "   0");
  long v = 7;
  // Equal raw limits, 10 and 10, leave no span to divide by; the call still succeeds and gives 0.
  // The next check does the same with equal display limits.
  EXPECT_EQ(1, SCV_Word2Long(&v, 5, 10, 10, 0, 100, 1));
  EXPECT_EQ(v, 0);
  uint16_t w = 7;
  EXPECT_EQ(1, SCV_Long2Word(&w, 5, 0, 100, 3, 3, 1));
  EXPECT_EQ(w, 0);
  // A mode outside 0..3 converts nothing.
  w = 7;
  EXPECT_EQ(1, SCV_Long2Word(&w, 5, 0, 100, 0, 10, 4));
  EXPECT_EQ(w, 7);
  char text[16];
  EXPECT_EQ(0, SCV_Word2String(text, sizeof text, 1, 0, 10, 0, 100, 9, 2));
}

TEST(Scv, DiscreteConvertersBothWays) {
  struct Case {
    uint16_t id;
    uint8_t raw[2];
    long value;
  };
  // Each pair must convert both ways. Id 82 stores one less than its value, id 88 is a signed byte
  // (0xF0 is -16), id 73 is BCD and id 94 plain big-endian binary (0x03E7 is 999). Id 87 combines
  // two bytes as (first - 1) * 6 + second + 1, so {5, 5} is 24 + 5 + 1 = 30.
  const Case cases[] = {
      {71, {3}, 3},          {77, {0}, 1},          {82, {7}, 8},           {83, {0}, -1},
      {85, {5}, 4},          {88, {0xF0}, -16},     {88, {16}, 16},         {94, {0x03, 0xE7}, 999},
      {73, {0x00, 0x12}, 12}, {75, {0x09, 0x99}, 999}, {87, {1, 0}, 1},      {87, {5, 5}, 30},
      {74, {4}, 3},          {74, {6}, 4},          {74, {2}, 2},           {86, {2}, 1},
      {86, {19}, 2},         {86, {35}, 3},         {86, {51}, 4},          {86, {67}, 5},
      {86, {1}, 0},
  };
  for (const Case& c : cases) {
    uint8_t raw[2] = {c.raw[0], c.raw[1]};
    long v = -99;
    ASSERT_TRUE(SCV_Dscr2Long(c.id, raw, &v)) << c.id;
    EXPECT_EQ(v, c.value) << c.id;
    uint8_t back[2] = {0, 0};
    ASSERT_TRUE(SCV_Long2Dscr(c.id, back, c.value)) << c.id;
    if (!(c.id == 86 && c.value == 0)) {
      // Compares as many bytes as the id really has, since one-byte ids leave the second byte
      // unused.
      EXPECT_EQ(memcmp(back, c.raw, size_t(scv_getParaSize(c.id))), 0) << c.id << " value " << c.value;
    }
  }
  // Hue: value 0 is written as code 1, any value outside 0..5 as 1 too;
  // reading ignores bit 7.
  uint8_t raw[2] = {};
  SCV_Long2Dscr(86, raw, 0);
  EXPECT_EQ(raw[0], 1);
  SCV_Long2Dscr(86, raw, 9);
  EXPECT_EQ(raw[0], 1);
  // The BCD converter also serves macro fields directly: 30 -> 00 30.
  long thirty = 30;
  // The last argument picks the direction: 1 writes the long into the raw bytes. Values that are
  // no direction, such as 2 and -1, are refused.
  EXPECT_TRUE(scv_sw_func_W_bcd(raw, &thirty, 1));
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1], 0x30);
  EXPECT_FALSE(scv_sw_func_W_bcd(raw, &thirty, 2));
  EXPECT_FALSE(scv_sw_func_B(raw, &thirty, -1));
  EXPECT_FALSE(SCV_Dscr2Long(70, raw, &thirty));
  EXPECT_FALSE(SCV_Dscr2Long(SCV_ID_NONE, raw, &thirty));
  EXPECT_EQ(scv_dsc_get_min(88), -16);
  EXPECT_EQ(scv_dsc_get_max(92), 91);
  // An id without a discrete converter has 0 for its limits.
  EXPECT_EQ(scv_dsc_get_max(70), 0);
  EXPECT_EQ(scv_dsc_get_min(95), 0);
  // Text both ways; typed values are not clamped to the limits.
  uint8_t b[2] = {};
  EXPECT_EQ(1, scv_asc2dscr(b, "120", 76));
  EXPECT_EQ(b[0], 120);
  // The fraction is cut towards zero, so -3.9 is stored as -3.
  EXPECT_EQ(1, scv_asc2dscr(b, "-3.9", 88));
  EXPECT_EQ(int8_t(b[0]), -3);
  char text[8];
  EXPECT_EQ(1, scv_dscr2asc(b, text, sizeof text, 88));
  EXPECT_STREQ(text, "  -3");
  EXPECT_EQ(0, scv_asc2dscr(b, "1", 3));
}

TEST(Scv, FloatTexts) {
  struct Case {
    uint16_t id;
    float x;
    int rc;
    const char* text;
  };
  // Ids differ in range and form: 67 takes values between -100 and 100, 68 refuses -1 and 69
  // refuses 2.05, while 66 shows whole numbers and drops the sign of -0.5. A refused value, NAN
  // included, returns 0 and fills the field with dashes.
  const Case cases[] = {
      {67, 0.0f, 1, " 0.0"},  {67, 9.99f, 1, " 9.9"},  {67, 10.0f, 1, "  10"},  {67, 99.9f, 1, "  99"},
      {67, -9.5f, 1, "  -9"}, {67, -10.0f, 1, " -10"}, {67, -99.9f, 1, " -99"}, {67, 100.0f, 0, "----"},
      {67, -100.0f, 0, "----"}, {67, NAN, 0, "----"},  {68, 3.25f, 1, " 3.2"},  {68, 42.0f, 1, "  42"},
      {68, -1.0f, 0, "----"}, {69, 2.0f, 1, " 2.0"},  {69, 2.05f, 0, "----"},  {69, -0.1f, 0, "----"},
      {66, -12.9f, 1, " -12"}, {66, 99.9f, 1, "  99"}, {66, -0.5f, 1, "   0"},
  };
  for (const Case& c : cases) {
    char text[5] = "xxxx";
    EXPECT_EQ(c.rc, scv_floatToAsc(text, c.id, c.x)) << c.id << " " << c.x;
    EXPECT_EQ(std::string(text, 4), c.text) << c.id << " " << c.x;
  }
  char text[5] = "xxxx";
  // An id that is not a float returns 0 and leaves the text alone, without dashes.
  EXPECT_EQ(0, scv_floatToAsc(text, 65, 1.0f));
  EXPECT_STREQ(text, "xxxx");
  // Float ids in a short buffer write nothing past it.
  uint8_t raw[4];
  float one = 1.0f;
  memcpy(raw, &one, 4);
  char four[4];
  // Four characters are enough: the float text needs no room for a terminator.
  EXPECT_EQ(1, scv_para2asc(0, raw, four, 4, 67));
  EXPECT_EQ(0, scv_para2asc(0, raw, four, 3, 67));
}

bool double_it(int channel, float value, float* out) {
  *out = value * 2 + static_cast<float>(channel);
  return true;
}

TEST(Scv, AspectIdNeedsItsProvider) {
  SysProviders_Get().ScvAspDmeRxConv = nullptr;
  EXPECT_EQ(float2asc(66, 5.0f), "<0:>");  // no provider: no text
  SysProviders_Get().ScvAspDmeRxConv = double_it;
  EXPECT_EQ(float2asc(66, 5.0f, 1), "  11");
  EXPECT_EQ(float2asc(66, 5.0f, 6), "<0:>");  // channel beyond the DMEs
  // The provider's result is range-checked, not its input: 60 becomes 120, which gives dashes.
  EXPECT_EQ(float2asc(66, 60.0f, 0), "<0:---->");
  // Clears the process-wide hook so that later tests do not run with this provider.
  SysProviders_Get().ScvAspDmeRxConv = nullptr;
}

TEST(Scv, RelativeEntry) {
  uint8_t raw[2] = {0x80, 0x00}, out[2] = {};
  ASSERT_EQ(1, scv_RelAsc2AbsPara(raw, out, "10", 3));
  EXPECT_EQ(para2asc(3, {out[0], out[1]}), "  60.00");
  // At the top of the range the sum saturates instead of wrapping.
  uint8_t top[2] = {0xFF, 0xFF};
  ASSERT_EQ(1, scv_RelAsc2AbsPara(top, out, "10", 3));
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  uint8_t bottom[2] = {0x00, 0x00};
  ASSERT_EQ(1, scv_RelAsc2AbsPara(bottom, out, "-10", 3));
  EXPECT_EQ(out[0] << 8 | out[1], 0);
  uint8_t stop[2] = {0x7F, 0xFF};
  ASSERT_EQ(1, scv_RelAsc2AbsPara(stop, out, "50", 29));
  // The word is signed here, so the sum has to stop at 0x7FFF; one more would turn it into the
  // most negative value.
  EXPECT_EQ(out[0] << 8 | out[1], 0x7FFF);
  // Discrete: whole units through the converter.
  uint8_t d[2] = {5, 0}, dn[2] = {};
  ASSERT_EQ(1, scv_RelAsc2AbsPara(d, dn, "3", 76));
  EXPECT_EQ(dn[0], 8);
  uint8_t bk[2] = {2, 3}, bkn[2] = {};
  // By the two-byte formula {2, 3} is 6 + 3 + 1 = 10, and 8 goes back to {2, 1}.
  ASSERT_EQ(1, scv_RelAsc2AbsPara(bk, bkn, "-2", 87));  // 10 - 2 = 8
  EXPECT_EQ(bkn[0], 2);
  EXPECT_EQ(bkn[1], 1);
  // Raw difference of a proportional id, big-endian.
  uint8_t diff[2] = {};
  ASSERT_EQ(1, scv_RelAsc2RelPara(raw, diff, "10", 3));
  // The difference is that of the two words, 39321 - 32768 = 6553. A negative entry gives two's
  // complement: 26214 - 32768 = -6554.
  EXPECT_EQ(diff[0] << 8 | diff[1], 0x9999 - 0x8000);
  ASSERT_EQ(1, scv_RelAsc2RelPara(raw, diff, "-10", 3));
  EXPECT_EQ(static_cast<int16_t>(diff[0] << 8 | diff[1]), 0x6666 - 0x8000);
  // Discrete ids have no raw difference, so the call refuses them.
  EXPECT_EQ(0, scv_RelAsc2RelPara(d, diff, "1", 76));
  EXPECT_EQ(0, scv_RelAsc2AbsPara(raw, out, "1", SCV_ID_NONE));
  EXPECT_EQ(0, scv_RelAsc2AbsPara(raw, out, "x", 3));
  // One-above ids keep their offset.
  uint8_t ang[2] = {0x00, 0x01};
  // Adding nothing must return the same word; losing the offset would give 0.
  ASSERT_EQ(1, scv_RelAsc2AbsPara(ang, out, "0", 24));
  EXPECT_EQ(out[0] << 8 | out[1], 1);
}

}  // namespace
