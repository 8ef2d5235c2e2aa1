/*
 * Checks the timecode calls by converting packed BCD times to field counts and back, then doing
 * arithmetic on positions and durations built from those counts. A field is half a frame, so both
 * fields of a frame share one time, and converting back yields the even one. Rate types 0 to 4 are
 * valid and larger ones must be refused. Fixed tables pin single values, while a sweep walks each
 * field of the day for each rate. The last test reads the system reference through a global
 * provider slot, which it has to reset.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/syshooks.h"
#include "common/timecode.h"

namespace {

// Each part takes one byte, tens in the high nibble and hours on top, so 23:59:59:29 becomes
// 0x23595929 and a plain unsigned comparison puts times in order.
uint32_t bcd(int h, int m, int s, int f) {
  auto b = [](int v) { return static_cast<uint32_t>((v / 10) << 4 | (v % 10)); };
  return b(h) << 24 | b(m) << 16 | b(s) << 8 | b(f);
}

TEST(Timecode, ConversionTable) {
  struct Case {
    uint8_t type;
    uint32_t hmsf;
    int32_t field;   // HMSF -> field
    int32_t back;    // field converted to HMSF again (frame's first field)
  };
  // Type 2 skips frame numbers 00 and 01 in each minute not divisible by ten. 00:01:00:02 is
  // therefore frame 1802 - 2 = 1800, field 3600, and an hour is (108000 - 108) * 2 = 215784
  // fields.
  const Case cases[] = {
      {1, bcd(1, 0, 0, 0), 216000, 216000},
      {0, bcd(1, 0, 0, 0), 216000, 216000},
      {2, bcd(0, 1, 0, 0), 3600, 3600},     // dropped frame 00 names frame 02
      {2, bcd(0, 1, 0, 2), 3600, 3600},
      {2, bcd(0, 10, 0, 0), 35964, 35964},  // tenth minute keeps its frames
      {2, bcd(0, 0, 59, 29), 3598, 3598},
      {2, bcd(1, 0, 0, 0), 215784, 215784},
      {3, bcd(0, 0, 1, 24), 98, 98},
      {4, bcd(23, 59, 59, 23), 4147200 - 2, 4147200 - 2},
      {1, bcd(23, 59, 59, 29), 5184000 - 2, 5184000 - 2},
  };
  for (const Case& c : cases) {
    int32_t f = -1;
    ASSERT_EQ(0, TcCnvHMSFField(&f, c.hmsf, c.type));
    EXPECT_EQ(f, c.field) << std::hex << c.hmsf << " type " << int(c.type);
    uint32_t out = 0;
    ASSERT_EQ(0, TcCnvFieldHMSF(&out, c.back, c.type));
    uint32_t expect = c.hmsf;
    // The skipped name goes in but cannot come back: field 3600 is only ever written as frame 02.
    if (c.type == 2 && c.hmsf == bcd(0, 1, 0, 0)) expect = bcd(0, 1, 0, 2);
    EXPECT_EQ(out, expect) << "field " << c.back << " type " << int(c.type);
  }
  uint32_t out;
  ASSERT_EQ(0, TcCnvFieldHMSF(&out, 3600, 2));
  EXPECT_EQ(out, bcd(0, 1, 0, 2));
  ASSERT_EQ(0, TcCnvFieldHMSF(&out, 99, 3));  // second field of the frame
  EXPECT_EQ(out, bcd(0, 0, 1, 24));
  // Preset to 7 to show that a refused type also sets the output to 0.
  int32_t f = 7;
  EXPECT_EQ(-1, TcCnvHMSFField(&f, 0x100, 5));
  EXPECT_EQ(f, 0);
  EXPECT_EQ(-1, TcCnvFieldHMSF(&out, 0, 5));
}

// Every field of a day: BCD digits are a valid time of the rate and
// convert back to the frame's first field.
TEST(Timecode, WholeDayRoundTripEveryType) {
  // 26 million conversions: each field is checked with plain comparisons
  // and the first wrong one is reported with everything about it (an
  // assertion macro per field costs the sanitizer build most of a minute).
  const int fps[5] = {30, 30, 30, 25, 24};
  for (uint8_t type = 0; type < 5; ++type) {
    const int32_t day = TcGetInfField(TC_INF_DAY, type);
    uint32_t prev = 0;
    for (int32_t field = 0; field < day; ++field) {
      uint32_t v = 0;
      int32_t back = -1;
      const int to = TcCnvFieldHMSF(&v, field, type);
      const int from = TcCnvHMSFField(&back, v, type);
      // An odd field must repeat the word of the field before it and an even one must exceed it;
      // field 0 has no predecessor.
      const bool order = (field & 1) ? v == prev : (field == 0 || v > prev);
      const int h = (v >> 28) * 10 + ((v >> 24) & 15), m = ((v >> 20) & 15) * 10 + ((v >> 16) & 15);
      const int s = ((v >> 12) & 15) * 10 + ((v >> 8) & 15), fr = ((v >> 4) & 15) * 10 + (v & 15);
      const bool digits = h < 24 && m < 60 && s < 60 && fr < fps[type];
      if (to != 0 || from != 0 || back != (field & ~1) || !order || !digits) {
        ADD_FAILURE() << "type " << int(type) << " field " << field << std::hex << ": hmsf " << v
                      << " (previous " << prev << ") back " << std::dec << back << ", results " << to
                      << " " << from << (order ? "" : ", out of order") << (digits ? "" : ", not a time");
        return;
      }
      prev = v;
    }
    uint32_t last;
    TcCnvFieldHMSF(&last, day - 1, type);
    // The shift drops seconds and frames, whose last values depend on the rate, and leaves the
    // hour and minute digits.
    EXPECT_EQ(last >> 16, 0x2359u) << int(type);
  }
}

// Fields outside the day are still accepted with result 0. Only the digit form is checked, not
// which time comes out.
TEST(Timecode, OutOfDayInputKeepsDigitsInTheirNibbles) {
  for (int32_t field : {-1, -5184000, 5184000 * 3, INT32_MAX, INT32_MIN}) {
    for (uint8_t type = 0; type < 5; ++type) {
      uint32_t v;
      ASSERT_EQ(0, TcCnvFieldHMSF(&v, field, type));
      for (int n = 0; n < 8; ++n) EXPECT_LE((v >> (4 * n)) & 15, 9u) << field;
    }
  }
}

TEST(Timecode, ArithmeticAndComparison) {
  TcPos_t a, b, r;
  TcDur_t d;
  int32_t f;
  TcCnvHMSFField(&f, bcd(23, 59, 59, 29), 1);
  TcSetPosData(&a, f, 1);
  EXPECT_EQ(0, TcAddPosDur(&r, &a, 2));
  EXPECT_EQ(r.field, 0);
  // The result is also the operand here, so the call has to work in place.
  EXPECT_EQ(0, TcSubPosDur(&r, &r, 2));
  EXPECT_EQ(r.field, f);
  TcSetPosData(&a, 20, 1);     // 00:00:00:10
  // b lies 120 fields before midnight and a 20 fields after it. The short way round is 140 fields,
  // which makes a the later one; equal positions also give 3.
  TcSetPosData(&b, 5184000 - 120, 1);  // 23:59:59:00
  EXPECT_EQ(3, TcCmpPosPos(&a, &b));   // after, across midnight
  EXPECT_EQ(4, TcCmpPosPos(&b, &a));
  EXPECT_EQ(3, TcCmpPosPos(&a, &a));
  // Type combinations.
  TcSetPosData(&a, 100, 1);
  TcSetPosData(&b, 50, 3);
  EXPECT_EQ(-1, TcSubPosPos(&d, &a, &b));
  EXPECT_EQ(d.type, TC_RATE_INVALID);
  EXPECT_EQ(-1, TcCmpPosPos(&a, &b));
  // Type 0 takes on the other operand's type, whereas the differing types 1 and 3 above are
  // refused.
  TcSetPosData(&a, 100, 0);
  EXPECT_EQ(1, TcSubPosPos(&d, &a, &b));
  EXPECT_EQ(d.type, 3);
  EXPECT_EQ(d.field, 50);
  EXPECT_EQ(2, TcSubPosPos(&d, &b, &a));
  EXPECT_EQ(d.field, -50);
  TcSetPosData(&a, 100, 7);
  EXPECT_EQ(1, TcSubPosPos(&d, &a, &b));  // one type out of range: the other
  EXPECT_EQ(d.type, 3);
  TcSetPosData(&b, 100, 6);
  EXPECT_EQ(-1, TcSubPosPos(&d, &a, &b));  // two different invalid types
  // Durations fold into half a day either way.
  TcSetDurData(&d, 2592000, 1);
  EXPECT_EQ(-1, TcSetDurNorm(&d));  // exactly half a day
  TcSetDurData(&d, -2592000, 1);
  EXPECT_EQ(-1, TcSetDurNorm(&d));
  TcSetDurData(&d, 2592001, 1);
  // 2592001 is one field past half of the 5184000-field day and folds to -2591999. The result 2
  // marks a negative duration, 1 a positive or zero one.
  EXPECT_EQ(2, TcSetDurNorm(&d));
  EXPECT_EQ(TcGetDurField(&d), 2592001 - 5184000);
  TcSetDurData(&d, -5184000 + 10, 1);
  EXPECT_EQ(1, TcSetDurNorm(&d));
  EXPECT_EQ(d.field, 10);
  TcSetDurField(&d, 0);
  EXPECT_EQ(1, TcSetDurNorm(&d));
  TcSetDurData(&d, 1, 9);
  EXPECT_EQ(-1, TcSetDurNorm(&d));
  EXPECT_EQ(TcGetDurType(&d), 9);
  // Positions fold once.
  TcSetPosData(&a, -1, 3);
  EXPECT_EQ(0, TcSetPosNorm(&a));
  EXPECT_EQ(a.field, 4320000 - 1);
  TcSetPosData(&a, 3 * 4320000, 3);
  EXPECT_EQ(-1, TcSetPosNorm(&a));
  // One day comes off, 12960000 to 8640000. That is still outside the day, so the call fails but
  // leaves the partly folded value.
  EXPECT_EQ(a.field, 2 * 4320000);
  TcSetPosType(&a, 8);
  EXPECT_EQ(-1, TcSetPosNorm(&a));
  // Position conversions keep the position's type.
  TcSetPosData(&a, 0, 3);
  EXPECT_EQ(0, TcCnvHMSFPos(&a, bcd(0, 0, 1, 24)));
  EXPECT_EQ(a.field, 98);
  EXPECT_EQ(a.type, 3);
  uint32_t v;
  EXPECT_EQ(0, TcCnvPosHMSF(&v, &a));
  EXPECT_EQ(v, bcd(0, 0, 1, 24));
}

TEST(Timecode, InfoTable) {
  EXPECT_EQ(TcGetInfField(4, 2), 3596);
  // An index or type outside the table reads as 0.
  EXPECT_EQ(TcGetInfField(7, 0), 0);
  EXPECT_EQ(TcGetInfField(-1, 0), 0);
  EXPECT_EQ(TcGetInfField(0, 5), 0);
  EXPECT_EQ(TcGetInfField(0, 2), 5178816);
  EXPECT_EQ(TcGetInfField(1, 4), 2073600);
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(TcGetInfField(0, t), 2 * TcGetInfField(1, t));
    // In type 2 the first of ten minutes has 3600 fields and the other nine 3596, 35964 in all;
    // the other types have ten equal minutes.
    EXPECT_EQ(TcGetInfField(3, t), t == 2 ? 3600 + 9 * 3596 : 10 * TcGetInfField(4, t));
    EXPECT_EQ(TcGetInfField(2, t), 60 * TcGetInfField(3, t));
  }
}

uint8_t g_sysbuf[352];
const uint8_t* sysbuf() { return g_sysbuf; }

TEST(Timecode, SystemReferenceFromSetup) {
  SysProviders_Get().SetupMasterSysBuf = nullptr;
  EXPECT_EQ(sysGetSystemTCRef(), 0);
  EXPECT_EQ(sysGetSystemTCRefDetail(), 0);
  SysProviders_Get().SetupMasterSysBuf = sysbuf;
  // Indexed by the value of byte 7. The tables differ only at 1 and 4, which the detail call
  // reports as 2 and the plain call merges into 1.
  const int ref[10] = {1, 1, 3, 1, 1, 3, 4, 4, 0, 0};
  const int detail[10] = {1, 2, 3, 1, 2, 3, 4, 4, 0, 0};
  for (int s = 0; s < 10; ++s) {
    g_sysbuf[7] = static_cast<uint8_t>(s);
    EXPECT_EQ(sysGetSystemTCRef(), ref[s]) << s;
    EXPECT_EQ(sysGetSystemTCRefDetail(), detail[s]) << s;
  }
  // The slot is global, so it is cleared to keep later tests from reading g_sysbuf.
  SysProviders_Get().SetupMasterSysBuf = nullptr;
}

}  // namespace
