/*
 * Checks the logical region functions: setup codes and ids in both directions, names, priority
 * order, the six-word bitmap that holds a set of regions, the physical selection record and the
 * global mode. Ids run from 0 to 55, and 56 serves as the closing row: an unknown code maps to it,
 * and walking a set with SS_RgnGrp_top and SS_RgnGrp_next ends on it. The expected values are
 * literal tables, so a change to the bit layout or to the id numbering has to be made here as
 * well.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "snapshot/ss_region.h"

namespace {

REGION_SELECT Sel(std::initializer_list<int> ids) {
  REGION_SELECT s;
  SS_RgnGrp_init(&s);
  for (int id : ids) SS_RgnGrp_addRgn(&s, id);
  return s;
}

TEST(SsRegion, SetupCodesToIdsAndBack) {
  struct Case {
    int code, id;
  };
  const Case cases[] = {
      {255, 56}, {128, 54}, {69, 52}, {16, 3}, {0, 5}, {12, 11}, {4, 12}, {11, 19}, {32, 20},
      {43, 31},  {96, 32},  {107, 43}, {64, 48}, {65, 49}, {67, 50}, {66, 51}, {18, 4}, {19, 10},
      {384, 54},  // compared as one byte
      {44, 56},  {200, 56}, {511, 56},  // no row, and rows without a code never match
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, SS_Region_cvtRegionID(c.code)) << c.code;
    EXPECT_EQ(c.id, SS_Region_cvt_stupToSsRgn(c.code)) << c.code;
  }
  // Here the fields swap roles: code holds the region id and id the expected setup code. Ids 44,
  // 53 and 55 all give 255, which is why 255 does not lead back to one region above; from 56 on
  // the answer is -1.
  const Case setup[] = {{44, 255}, {53, 255}, {55, 255}, {54, 128}, {3, 16}, {56, -1}, {200, -1}, {-1, -1}};
  for (const Case& c : setup) EXPECT_EQ(c.id, SS_Region_cvtSetupID(c.code)) << c.code;
}

TEST(SsRegion, NamesAndPriorityOrder) {
  EXPECT_STREQ(" ME1              ", SS_Region_getName(0));
  EXPECT_STREQ(" ME5        ", SS_Region_getName(4));
  EXPECT_STREQ(" ME5S       ", SS_Region_getName(10));
  EXPECT_STREQ(" USER3            ", SS_Region_getName(14));
  EXPECT_STREQ("                  ", SS_Region_getName(56));
  // Ids past the table read the closing row instead of memory beyond it.
  EXPECT_STREQ("                  ", SS_Region_getName(57));
  EXPECT_STREQ("                  ", SS_Region_getName(-3));

  // Each main region is followed by its sub region: ids 0 to 5 interleave with 6 to 11, then comes
  // 12. Near the end, positions 52 to 54 are rotated to 53, 54, 52.
  const int want[] = {0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11, 12};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(want[i], SS_RgnGrp_getPriOrder(i)) << i;
  EXPECT_EQ(51, SS_RgnGrp_getPriOrder(51));
  EXPECT_EQ(53, SS_RgnGrp_getPriOrder(52));
  EXPECT_EQ(54, SS_RgnGrp_getPriOrder(53));
  EXPECT_EQ(52, SS_RgnGrp_getPriOrder(54));
  EXPECT_EQ(55, SS_RgnGrp_getPriOrder(55));
  EXPECT_EQ(56, SS_RgnGrp_getPriOrder(56));
  EXPECT_EQ(56, SS_RgnGrp_getPriOrder(300));
}

TEST(SsRegion, BitLayoutOfTheLogicalSet) {
  struct Case {
    int id, word;
    uint16_t bits;
  };
  const Case cases[] = {
      {0, 1, 0x0002},  {3, 5, 0x0001},  {4, 5, 0x0002},  {5, 1, 0x0001},  {9, 5, 0x0010},  {10, 5, 0x0020},
      {11, 1, 0x0010}, {6, 1, 0x0020},  {12, 1, 0x0100}, {19, 1, 0x8000}, {20, 0, 0x0001}, {31, 0, 0x0800},
      {32, 2, 0x0001}, {47, 3, 0x0008}, {48, 2, 0x1000}, {51, 2, 0x8000}, {52, 3, 0x0040}, {53, 4, 0x0001},
      {54, 4, 0x0002}, {55, 4, 0x0004},
  };
  for (const Case& c : cases) {
    // s starts uninitialised, so the conversion has to write all six words, not just set its one
    // bit.
    REGION_SELECT s;
    SS_Region_cvtRegionSelect(c.id, &s);
    for (int w = 0; w < 6; ++w) EXPECT_EQ(w == c.word ? c.bits : 0, s.word[w]) << c.id << " word " << w;
  }
  REGION_SELECT all;
  SS_RgnGrp_getAllRgns(&all);
  const uint16_t want[6] = {0x0FFF, 0xFFFF, 0xFFFF, 0x004F, 0x0007, 0x0033};
  EXPECT_EQ(0, std::memcmp(want, all.word, sizeof want));
}

TEST(SsRegion, SetOperations) {
  REGION_SELECT s = Sel({0, 20, 55});
  const REGION_SELECT before = s;
  // 56 is the end mark and not a member, so adding it, or a number outside the table, must leave
  // the words alone.
  SS_RgnGrp_addRgn(&s, 56);
  SS_RgnGrp_addRgn(&s, 200);
  SS_RgnGrp_addRgn(&s, -1);
  EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s));

  EXPECT_EQ(0, SS_RgnGrp_top(&s));
  EXPECT_EQ(20, SS_RgnGrp_next(&s, 0));
  EXPECT_EQ(55, SS_RgnGrp_next(&s, 20));
  EXPECT_EQ(56, SS_RgnGrp_next(&s, 55));
  EXPECT_TRUE(SS_RgnGrp_includes(&s, 20));
  EXPECT_FALSE(SS_RgnGrp_includes(&s, 21));
  EXPECT_FALSE(SS_Region_isIncluded(56, &s));

  SS_RgnGrp_rmvRgn(&s, 0);
  EXPECT_EQ(20, SS_RgnGrp_top(&s));

  REGION_SELECT empty;
  SS_RegionSelect_init(&empty);
  EXPECT_EQ(56, SS_RgnGrp_top(&empty));
  EXPECT_TRUE(SS_RgnGrp_isEmpty(&empty));

  REGION_SELECT masked;
  const REGION_SELECT mask = Sel({20, 21});
  const REGION_SELECT src = Sel({20, 55, 3});
  SS_RgnGrp_maskingSet(&masked, &src, &mask);
  EXPECT_EQ(20, SS_RgnGrp_top(&masked));
  EXPECT_EQ(56, SS_RgnGrp_next(&masked, 20));
}

// Two sets meet when they share a region, in any of the six words.
TEST(SsRegion, SetsMeetOnASharedRegion) {
  struct Case {
    REGION_SELECT a, b;
    bool meets;
  };
  const Case cases[] = {
      {Sel({0, 20}), Sel({20}), true},   {Sel({3}), Sel({4}), false},      {Sel({3}), Sel({3, 4}), true},
      {Sel({54}), Sel({53, 55}), false}, {Sel({55}), Sel({0, 55}), true},  {Sel({}), Sel({0, 20}), false},
      {Sel({}), Sel({}), false},         {Sel({47}), Sel({52}), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Both argument orders are tried, since sharing a region is symmetric. Ids 47 and 52 share
    // word 3 but not a bit, so they do not meet.
    EXPECT_EQ(c.meets, SS_RgnGrp_meets(&c.a, &c.b)) << "case " << i;
    EXPECT_EQ(c.meets, SS_RgnGrp_meets(&c.b, &c.a)) << "case " << i;
    ++i;
  }
}

TEST(SsRegion, PhysicalSelection) {
  PHS_REGION_SELECT p;
  // The pattern makes a bitmap word that init leaves unwritten show up as 0xABAB instead of an
  // accidental 0.
  std::memset(&p, 0xAB, sizeof p);
  SS_PhsRegionSelect_init(&p);
  uint8_t raw[56];
  std::memcpy(raw, &p, sizeof raw);
  auto u32 = [&](int off) { uint32_t v; std::memcpy(&v, raw + off, 4); return v; };
  auto u16 = [&](int off) { uint16_t v; std::memcpy(&v, raw + off, 2); return v; };
  const int hostAt[6][2] = {{0, 3}, {8, 4}, {16, 5}, {24, 6}, {32, 1}, {40, 2}};
  for (auto& h : hostAt) EXPECT_EQ(uint32_t(h[1]), u32(h[0])) << h[0];
  for (int off : {4, 12, 20, 28, 36, 38, 44, 46, 48, 50, 52}) EXPECT_EQ(0, u16(off)) << off;

  // Only bitmap words are compared, never the host codes.
  PHS_REGION_SELECT a, b;
  SS_PhsRegionSelect_init(&a);
  SS_PhsRegionSelect_init(&b);
  EXPECT_FALSE(SS_PhsRegionSelect_and(&a, &b));
  // The same bit in different entries is no match. Once both second entries are set, 0x10 & 0x30 =
  // 0x10 is one.
  a.zvk[1].second = 0x10;
  b.zvk[0].second = 0x10;
  EXPECT_FALSE(SS_PhsRegionSelect_and(&a, &b));
  b.zvk[1].second = 0x30;
  EXPECT_TRUE(SS_PhsRegionSelect_and(&a, &b));
  SS_PhsRegionSelect_init(&b);
  a.macro = 1;
  b.macro = 1;
  EXPECT_TRUE(SS_PhsRegionSelect_and(&a, &b));
}

TEST(SsRegion, GlobalMode) {
  NU_GlblMode m;
  NU_GlblMode_init(&m);
  EXPECT_EQ(3, NU_GlblMode_get(&m));
  NU_GlblMode_toMacroMode(&m);
  EXPECT_EQ(4, NU_GlblMode_getCarefully(&m));
  NU_GlblMode_dontCare(&m);
  // After dontCare the two getters differ: get answers 0, getCarefully 5.
  EXPECT_EQ(0, NU_GlblMode_get(&m));
  EXPECT_EQ(5, NU_GlblMode_getCarefully(&m));
  NU_GlblMode_toEffectMode(&m);
  EXPECT_EQ(1, NU_GlblMode_get(&m));
}

}  // namespace
