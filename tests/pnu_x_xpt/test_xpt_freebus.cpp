// Free bus mode of the crosspoint rows: the bus catalogue and its
// delegation codes, the row-assignment events, the key-source bus ids.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"

namespace {

// Every delegation code of the pad's free-assign table leads to a key of
// the catalogue whose data row carries that key; each free bus reaches
// each of the 100 delegable keys once.
TEST(FreeBusCatalogue, EveryDelegationCodeRoundTrips) {
  for (int bus = 1; bus <= 4; ++bus) {
    std::set<int> keys;
    for (int r = 0; r < kXptFreeFuncRows; ++r) {
      const XptFlxPadFreeFunc_t* f = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(r);
      if (f->code == kPadEnd) break;
      if (f->bus != bus || (f->group != XFG_DELEG && f->group != XFG_UTIL_DELEG)) continue;
      int flag = -1;
      const int key = BusFree_Bton2DispNo(f->code, &flag);
      ASSERT_LT(key, kFreeBusKeys) << "code " << f->code;
      EXPECT_EQ(f->code >= 16 && f->code <= 61 ? 1 : 0, flag) << "code " << f->code;
      const BusFreeData_t* d = GetBusFreeData(key);
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(key, d->b[FBB_KEY]);
      // The key-bus utility rows lead to the key-bus utilities only.
      EXPECT_EQ(f->group == XFG_UTIL_DELEG, d->b[FBB_KIND] == FBK_KEY_UTIL) << "code " << f->code;
      keys.insert(key);
    }
    EXPECT_EQ(100u, keys.size()) << "free bus " << bus;
    // The key-source buses are reached by the key split only.
    for (int key = 25; key <= 32; ++key) EXPECT_EQ(0u, keys.count(key)) << key;
  }
}

TEST(FreeBusCatalogue, CodesKeysBusIdsAndEvents) {
  struct Case {
    int code, key, bus_id, event;
  };
  const Case cases[] = {
      {562, 37, 0, 15},   {566, 38, 1, 16},   {564, 37, 0, 15},   {754, 85, 48, 63},  {757, 85, 48, 63},
      {512, 33, 255, -1}, {528, 23, 255, 0},  {532, 24, 255, 1},  {16, 0, 255, 2},    {39, 0, 255, 2},
      {536, 0, 255, 2},   {551, 7, 255, 9},   {24, 8, 255, 10},   {27, 11, 119, 13},  {28, 12, 120, 14},
      {29, 13, 217, 86},  {61, 22, 226, 95},  {846, 13, 217, 86}, {865, 22, 226, 95}, {758, 86, 73, 64},
      {763, 87, 74, 65},  {766, 88, 75, 66},  {798, 96, 76, 74},  {842, 107, 195, 85}, {830, 104, 121, 82},
  };
  for (const Case& c : cases) {
    const int key = BusFree_Bton2DispNo(c.code, nullptr);
    EXPECT_EQ(c.key, key) << "code " << c.code;
    const BusFreeData_t* d = GetBusFreeData(key);
    ASSERT_NE(nullptr, d) << "code " << c.code;
    EXPECT_EQ(c.bus_id, d->b[FBB_BUS_ID]) << "code " << c.code;
    EXPECT_EQ(c.event, BusFree_RowAsgnEventOfKey(key)) << "code " << c.code;
    if (c.event >= 0) EXPECT_EQ(key, BusFree_KeyOfRowAsgnEvent(c.event));
  }
  // Codes without a key, and keys without a data row.
  for (int code : {0, 1, 62, 155, 511, 866, 1000, 0xFFFF, -1}) {
    int flag = 7;
    EXPECT_EQ(kFreeBusNone, BusFree_Bton2DispNo(code, &flag)) << code;
    EXPECT_EQ(0, flag);
  }
  for (int key : {108, 255, -1}) EXPECT_EQ(nullptr, GetBusFreeData(key)) << key;
  // Every event code 0..95 replays to one key; others to none.
  for (int e = 0; e < kFreeBusRowAsgnCodes; ++e) {
    const int key = BusFree_KeyOfRowAsgnEvent(e);
    ASSERT_GE(key, 0) << e;
    EXPECT_EQ(e, BusFree_RowAsgnEventOfKey(key));
  }
  EXPECT_EQ(-1, BusFree_KeyOfRowAsgnEvent(96));
  EXPECT_EQ(-1, BusFree_KeyOfRowAsgnEvent(255));
}

// The data rows as the catalogue lists them.
TEST(FreeBusCatalogue, DataRows) {
  struct Case {
    int key, kind, bank, bus, side, setup, bus_id, vk, over;
  };
  const Case cases[] = {
      {33, 0, 0, 0, 0, 255, 255, 0, 1},    {34, 0, 0, 1, 1, 255, 255, 0, 1},    {35, 0, 0, 2, 255, 255, 255, 0, 1},
      {36, 0, 0, 6, 255, 255, 255, 0, 1},  {23, 0, 0, 0, 0, 255, 255, 0, 1},    {0, 1, 0, 7, 255, 255, 255, 0, 0},
      {7, 1, 0, 20, 255, 255, 255, 0, 0},  {25, 1, 0, 8, 255, 255, 255, 1, 0},  {32, 1, 0, 21, 255, 255, 255, 1, 0},
      {8, 0, 0, 15, 255, 255, 255, 0, 1},  {9, 0, 0, 2, 255, 255, 255, 0, 1},   {10, 0, 0, 5, 255, 255, 255, 0, 0},
      {11, 2, 128, 0, 255, 106, 119, 0, 0}, {12, 2, 128, 1, 255, 107, 120, 0, 0}, {37, 3, 129, 0, 255, 4, 0, 1, 0},
      {38, 3, 131, 0, 255, 5, 1, 1, 0},    {85, 3, 131, 47, 255, 52, 48, 1, 0}, {86, 3, 64, 0, 255, 77, 73, 0, 0},
      {87, 3, 64, 1, 255, 77, 74, 0, 0},   {91, 4, 3, 3, 255, 81, 81, 0, 0},    {92, 4, 4, 0, 255, 82, 83, 0, 0},
      {99, 4, 3, 3, 255, 81, 82, 1, 0},    {103, 4, 4, 3, 255, 85, 90, 1, 0},   {106, 3, 96, 2, 255, 148, 194, 0, 0},
      {13, 5, 0, 0, 255, 167, 217, 0, 0},  {22, 5, 0, 9, 255, 176, 226, 0, 0},
  };
  for (const Case& c : cases) {
    const BusFreeData_t* d = GetBusFreeData(c.key);
    ASSERT_NE(nullptr, d);
    const std::string at = "key " + std::to_string(c.key);
    EXPECT_EQ(c.kind, d->b[FBB_KIND]) << at;
    EXPECT_EQ(c.bank, d->b[FBB_BANK]) << at;
    EXPECT_EQ(c.bus, d->b[FBB_BUS]) << at;
    EXPECT_EQ(c.side, d->b[FBB_SIDE_FLAG]) << at;
    EXPECT_EQ(c.setup, d->b[FBB_SETUP_ROW]) << at;
    EXPECT_EQ(c.bus_id, d->b[FBB_BUS_ID]) << at;
    EXPECT_EQ(c.vk, d->b[FBB_VK]) << at;
    EXPECT_EQ(c.over, d->b[FBB_OVERRIDE]) << at;
    EXPECT_EQ(c.key == 23 ? 1 : 0, d->b[FBB_FOLLOW_LINE]) << at;
    EXPECT_EQ(0, d->b[15]) << at;
  }
}

TEST(FreeBusCatalogue, KeySourceBusIds) {
  struct Case {
    int me, code, want;  // want -1: none
  };
  const Case cases[] = {{0, 25, 100}, {1, 25, 129}, {5, 32, 212}, {3, 29, 169}, {7, 27, 133},
                        {11, 32, 212}, {0, 24, -1}, {0, 33, -1},  {12, 25, -1}, {-1, 25, -1}};
  for (const Case& c : cases) {
    int id = -1;
    const int ok = FlxPad_Deleg2BusID(c.me, c.code, &id);
    EXPECT_EQ(c.want >= 0, ok == 1) << c.me << "/" << c.code;
    EXPECT_EQ(c.want, id) << c.me << "/" << c.code;
  }
}

}  // namespace
