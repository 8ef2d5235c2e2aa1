/*
 * Checks the small stateful objects behind the ten-key: the register number being typed or set,
 * the motion, global and sub modes, and the recall attributes. A test builds its object on the
 * stack, drives it through a chain of calls and reads it back, so later expectations lean on the
 * state that earlier calls left. Most number tests pass null pointers and exercise the digit
 * arithmetic alone. The fixture test hands the buffer the common region selector and a fake
 * snapshot lookup, because the current register comes from there.
 */
#include <gtest/gtest.h>

#include "pnu_x_tky/tky_entry.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

// A digit is appended as number * 10 + digit, and leading digits drop out once the result exceeds
// the maximum: with 99, 12 then 3 makes 123 and shows 23. A maximum of 250 is compared as a value,
// so 251 becomes 51. Typing -1 shows -1, and the digit after it stands alone instead of being
// appended.
TEST(TkyEntry, TypingShiftsDigitsInWithinTheMaximum) {
  struct Case {
    int maximum;
    std::vector<int> digits, shown;
  } cases[] = {
      {99, {1, 2, 3}, {1, 12, 23}},
      {999, {1, 2, 3, 4}, {1, 12, 123, 234}},
      {99, {9, 9, 0}, {9, 99, 90}},
      {250 /* entry of 0..250 */, {2, 5, 1}, {2, 25, 51}},
      {99, {1, -1, 4}, {1, -1, 4}},
  };
  for (const Case& c : cases) {
    NU_RegInputBuf b;
    NU_RegInputBuf_init(&b, nullptr, nullptr, c.maximum);
    for (size_t i = 0; i < c.digits.size(); ++i) {
      NU_RegInputBuf_input(&b, c.digits[i]);
      EXPECT_EQ(c.shown[i], NU_RegInputBuf_getNumber(&b)) << "max " << c.maximum << " digit " << i;
      EXPECT_EQ(NU_REGIN_TYPING, NU_RegInputBuf_getStat(&b));
    }
  }
}

TEST(TkyEntry, SetNumberReducesAndTypingAfterItStartsAfresh) {
  // Setting a number reduces it the same way: 1000 with maximum 999 leaves 0, and 17 with maximum
  // 9 leaves 7. The value -1 passes through unchanged.
  struct Case {
    int maximum, n, number;
  } cases[] = {{99, -1, -1}, {99, 123, 23}, {999, 250, 250}, {999, 1000, 0}, {99, 45, 45}, {9, 17, 7}};
  for (const Case& c : cases) {
    NU_RegInputBuf b;
    NU_RegInputBuf_init(&b, nullptr, nullptr, c.maximum);
    NU_RegInputBuf_initBuf(&b, c.n);
    EXPECT_EQ(c.number, NU_RegInputBuf_getNumber(&b)) << c.n;
    EXPECT_EQ(NU_REGIN_SET, NU_RegInputBuf_getStat(&b));
  }
  // Appending 0 to 8 would give 80, which fits in 99, so a result of 0 can only come from dropping
  // the set number.
  NU_RegInputBuf b;
  NU_RegInputBuf_init(&b, nullptr, nullptr, 99);
  NU_RegInputBuf_initBuf(&b, 8);
  NU_RegInputBuf_input(&b, 0);
  EXPECT_EQ(0, NU_RegInputBuf_getNumber(&b));
}

class TkyEntryRegions : public TkyFixture {};

TEST_F(TkyEntryRegions, CurrentRegisterOfTheReferencingRegion) {
  // Static, because the link is a plain function pointer and its lambda can't capture a local.
  static int asked;
  Tky_Links().SS_Region_getCurRegNo = [](int id, const NU_GlblMode*) {
    asked = id;
    return 45;
  };
  NU_RegInputBuf b;
  NU_RegInputBuf_init(&b, Common(), nullptr, 99);
  EXPECT_EQ(-1, NU_RegInputBuf_getNumber(&b));
  NU_RgnSelector_pnlOpCmdRegionSelect(1, 1);
  NU_RegInputBuf_initCurReg(&b);
  EXPECT_EQ(45, NU_RegInputBuf_getNumber(&b));
  EXPECT_EQ(0, asked);
  NU_RegInputBuf_input(&b, 7);  // typing starts from 0, not from 45
  EXPECT_EQ(7, NU_RegInputBuf_getNumber(&b));
  NU_RegInputBuf_notifyChgCurReg(&b);  // typing is not disturbed
  EXPECT_EQ(7, NU_RegInputBuf_getNumber(&b));
  // A set number, unlike a typed one, gives way to the current register when a change is notified.
  NU_RegInputBuf_initBuf(&b, 12);
  NU_RegInputBuf_notifyChgCurReg(&b);
  EXPECT_EQ(NU_REGIN_CURRENT, NU_RegInputBuf_getStat(&b));
  // Without the snapshot lookups the current register is unknown.
  Tky_Links().SS_Region_getCurRegNo = nullptr;
  // In the current state the number is fetched through the link on each read, so clearing the link
  // shows at once.
  EXPECT_EQ(-1, NU_RegInputBuf_getNumber(&b));

  // Region 54 takes precedence over 53, and 53 over region 0; an empty selection answers 56.
  struct Case {
    std::vector<int> regions;
    int referencing;
  } cases[] = {{{54, 53, 0}, 54}, {{53, 0}, 53}, {{0}, 0}, {{}, 56}};
  for (const Case& c : cases) {
    REGION_SELECT s = Sel({});
    for (int id : c.regions) SS_RgnGrp_addRgn(&s, id);
    NU_RgnSelector_setRgnGrp(&s);
    EXPECT_EQ(c.referencing, NU_RegInputBuf_getReferencingRgn(&b)) << c.regions.size();
  }
}

TEST(TkyEntry, MotionModeKeepsItsNormalModeAcrossOtherModes) {
  NU_MtnMode m;
  NU_MtnMode_init(&m);
  // Setting 2 returns to the last normal mode, 0 or 1: after 1 and 3 it gives 1, after 0 and 6 it
  // gives 0. The values 7 and -1 are refused and leave the mode as it was.
  struct Step {
    int set, get;
  } steps[] = {{1, 1}, {3, 3}, {2, 1}, {7, 1}, {4, 4}, {0, 0}, {6, 6}, {-1, 6}, {2, 0}};
  for (const Step& s : steps) {
    NU_MtnMode_set(&m, s.set);
    EXPECT_EQ(s.get, NU_MtnMode_get(&m)) << "set " << s.set;
  }
  // The setup's 8-byte record form.
  uint8_t record[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  NU_MtnMode_initRecord(record);
  NU_MtnMode_setRecord(record, 1);
  NU_MtnMode_setRecord(record, 5);
  NU_MtnMode r;
  memcpy(&r, record, sizeof r);
  EXPECT_EQ(5, NU_MtnMode_get(&r));
  EXPECT_EQ(1, NU_MtnMode_getNormalMode(&r));
}

TEST(TkyEntry, GlobalAndSubModes) {
  NU_GlblMode g;
  NU_GlblMode_init(&g);
  NU_GlblMode_toEffectMode(&g);
  EXPECT_EQ(1, NU_GlblMode_get(&g));
  NU_GlblMode_dontCare(&g);
  EXPECT_EQ(0, NU_GlblMode_get(&g));
  EXPECT_EQ(5, NU_GlblMode_getCarefully(&g));

  // Zeroed, the object has no storage behind it and answers 3. Once bound, changes are written
  // through to the caller's variable, which must outlive it.
  NU_SubMode s{};
  EXPECT_EQ(3, NU_SubMode_getCarefully(&s));
  int32_t stored = 0;
  NU_SubMode_init(&s, &stored);
  EXPECT_EQ(0, NU_SubMode_getCarefully(&s));
  NU_SubMode_toEffectMode(&s);
  EXPECT_EQ(1, stored);
  EXPECT_EQ(1, NU_SubMode_getCarefully(&s));
  NU_SubMode_toSnapshotMode(&s);
  EXPECT_EQ(0, stored);
}

TEST(TkyEntry, RecallAttributes) {
  EXPECT_EQ(2, NU_AttrInputBuf_getAttrIDFromLDT(0x50011));
  EXPECT_EQ(1, NU_AttrInputBuf_getAttrIDFromLDT(0x50012));
  EXPECT_EQ(0, NU_AttrInputBuf_getAttrIDFromLDT(0x50013));
  NU_AttrInputBuf b;
  NU_AttrInputBuf_init(&b);
  NU_AttrInputBuf_toStoring(&b);
  // The toggle also ends the storing state entered just before.
  NU_AttrInputBuf_toggleLDT(&b, 0x50011);
  EXPECT_EQ(NU_ATTR_NORMAL, NU_AttrInputBuf_getStat(&b));
  EXPECT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 2));
  EXPECT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_isChanged(&b), 2));
  EXPECT_FALSE(SS_Attr_isOn(NU_AttrInputBuf_isChanged(&b), 0));
  // This code reaches the same attribute 2 and switches it off again, yet it stays in the changed
  // set: the set records that a key touched it, not that its value differs.
  pnu_x_NU_AttrInputBuf_toggleLBT(&b, 0x4000);
  EXPECT_FALSE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 2));
  EXPECT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_isChanged(&b), 2));
  pnu_x_NU_AttrInputBuf_toggleLBT(&b, 0x10);
  EXPECT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 0));

  // A reload keeps the stored attributes while storing and clears the
  // changed set either way.
  SS_Attr other;
  SS_Attr_init(&other);
  SS_Attr_set(&other, 1);
  NU_AttrInputBuf_toStoring(&b);
  NU_AttrInputBuf_initByVal(&b, &other);
  EXPECT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 0));
  EXPECT_FALSE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 1));
  EXPECT_FALSE(NU_AttrInputBuf_isChangedAny(&b));
  NU_AttrInputBuf_toNormal(&b);
  NU_AttrInputBuf_initByVal(&b, &other);
  EXPECT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 1));
  EXPECT_FALSE(SS_Attr_isOn(NU_AttrInputBuf_get(&b), 0));
}

}  // namespace
