// Physical-to-logical conversion: the module default tables through the
// default functions, the slot bounds, and the cross-check against the
// module link's board output counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lgblock/lgdev_default.h"
#include "lgblock/panel_fixture.h"

using panel_test::PanelFixture;
using testutil::SyslogCapture;

namespace {
// Checks that a physical position, given as line, unit, kind and one-based number, converts to the
// right logical block, type and device number. Tests first fill slots through the board default
// functions or the raw setters, then read them back with CheckAll, which goes through the
// fixture's conversion. The slot tables are shared state that outlives a single fill, so the order
// of reset, fill and check matters. Further tests compare the default tables with the board output
// counts and check the name lookups.
class LgDevTest : public PanelFixture {};

// Cases for unmapped positions give just kind, number and 173; type and dev are then zero-filled
// and carry no meaning.
struct Expect {
  int kind, number;
  int block, type, dev;  // block 173: unmapped
};

// Uses EXPECT rather than ASSERT so one wrong entry does not hide the rest; what, kind and number
// in the message identify the failing case.
void CheckAll(const char* what, int line, int unit, std::initializer_list<Expect> cases) {
  for (const Expect& c : cases) {
    LgDevEntry_t e = PanelFixture::Conv(line, unit, c.kind, c.number);
    EXPECT_EQ(c.block, e.block) << what << " kind " << c.kind << " #" << c.number;
    // An unmapped entry has no type or number worth comparing, and the zero-filled expectations
    // could fail against whatever the entry holds.
    if (c.block == 173) continue;
    EXPECT_EQ(c.type, e.type) << what << " kind " << c.kind << " #" << c.number;
    EXPECT_EQ(c.dev, e.number) << what << " kind " << c.kind << " #" << c.number;
  }
}
}  // namespace

TEST_F(LgDevTest, EachBoardConvertsThroughItsDefaultFunction) {
  struct Board {
    const char* name;
    // Takes line and unit; the lambdas bind the remaining arguments. For the crosspoint fills the
    // first one picks the block and the last one shifts the numbers: ky102 with 1 and 16 gives
    // block 99 + 3 * 1 = 102, and its button 1 becomes 0x200 + 16 = 0x210.
    std::function<void(int, int)> fill;
    // An initializer_list does not own its elements. The lists live as long as the boards array,
    // so a Board must not be kept beyond this test.
    std::initializer_list<Expect> cases;
  };
  const Board boards[] = {
      {"ky101", lgBlock_menu_setDefault,
       {{5, 1, 34, 5, 0x000}, {5, 3, 34, 5, 0x100}, {5, 38, 34, 5, 0x127}, {5, 39, 173}, {1, 5, 34, 1, 0x104}}},
      {"ky102", [](int l, int u) { lgBlock_pnu_x_me_xpt8_setDefault(1, l, u, 16); },
       {{5, 1, 102, 5, 0x210}, {5, 32, 102, 5, 0x117}, {7, 8, 102, 7, 23}, {19, 1, 102, 19, 0x1010}}},
      {"ky103", [](int l, int u) { lgBlock_pnu_x_me_xpt16_setDefault(0, l, u, 0); },
       {{5, 33, 99, 5, 0x208}, {5, 64, 99, 5, 0x10F}, {7, 16, 99, 7, 15}, {19, 16, 99, 19, 0x100F}}},
      {"ky104", [](int l, int u) { lgBlock_pnu_x_me_xpt12_setDefault(2, l, u, 8); },
       {{5, 33, 105, 5, 0x210}, {6, 15, 105, 6, 14}, {7, 12, 105, 7, 19}, {19, 12, 105, 19, 0x1013}}},
      {"ky105", [](int l, int u) { lgBlock_pnu_x_fp_setDefault(7, l, u); },
       {{5, 14, 129, 5, 0x010}, {5, 8, 129, 5, 0x000}, {6, 1, 129, 6, 0x10C}, {6, 15, 129, 6, 0x100}}},
      {"ky106", [](int l, int u) { lgBlock_pnu_x_trans_setDefault(0, l, u); },
       {{0, 1, 100, 0, 0}, {2, 1, 100, 2, 0}, {5, 21, 100, 5, 0x20}, {5, 41, 100, 5, 0x47}, {19, 3, 100, 19, 0x24},
        {20, 1, 100, 20, 0}, {21, 2, 100, 21, 1}, {21, 3, 173}}},
      {"ky107", [](int l, int u) { lgBlock_pnu_x_util_setDefault(1, l, u); },
       {{5, 17, 123, 5, 0x110}, {6, 24, 123, 6, 0x117}}},
      {"ky108", lgBlock_Pnu_X_tb_setDefault,
       {{4, 1, 121, 4, 0}, {5, 19, 121, 5, 0x10C}, {5, 41, 121, 5, 0x112}, {19, 1, 121, 19, 0}}},
      {"ky109", [](int l, int u) { lgBlock_PNU_X_keyer_setDefault(3, l, u); },
       {{1, 1, 120, 1, 0x100}, {5, 6, 120, 5, 0x100}, {5, 40, 120, 5, 0x187}, {7, 8, 120, 7, 0x107},
        {19, 9, 120, 19, 0x100}}},
      {"ky110", lgBlock_nu_r5k_setDefault,
       {{0, 12, 27, 0, 0x10B}, {5, 1, 27, 5, 0x103}, {5, 37, 27, 5, 0x010}, {19, 1, 27, 19, 1}}},
      {"ky111", [](int l, int u) { lgBlock_pnu_x_s_trans_setDefault(11, l, u); },
       {{5, 1, 155, 5, 0x0F}, {5, 41, 155, 5, 0x47}, {19, 1, 155, 19, 0x10}, {21, 2, 155, 21, 1}, {2, 1, 155, 2, 0}}},
      {"ky112 set 1", [](int l, int u) { lgBlock_pnu_x_me_k_trans_setDefault(3, l, u, 1); },
       {{5, 1, 159, 5, 0x04}, {19, 8, 159, 19, 3}}},
      {"ky112 set 2", [](int l, int u) { lgBlock_pnu_x_me_k_trans_setDefault(3, l, u, 2); },
       {{5, 1, 159, 5, 0x14}, {19, 8, 159, 19, 0x0B}}},
      {"ky113", [](int l, int u) { lgBlock_PNU_X_KEY_FADER_setDefault(2, l, u); },
       {{2, 1, 170, 2, 0}, {5, 24, 170, 5, 0x061}, {19, 4, 170, 19, 0x23}, {20, 1, 170, 20, 0}}},
      {"ky114",
       [](int l, int u) {
         // ky114 needs two fills because its positions are split over two blocks: LED buttons 1
         // and 36 belong to block 102, while 49 and 70 belong to block 103, which takes no ME
         // argument.
         lgBlock_pnu_x_me_xptTrans_setDefault(1, l, u, 12);
         lgBlock_pnu_x_me_xptTrans_func_setDefault(l, u);
       },
       {{5, 1, 102, 5, 0x20C}, {5, 34, 102, 5, 0x278}, {5, 36, 102, 5, 0x27A}, {5, 49, 103, 5, 0x001},
        {5, 70, 103, 5, 0x032}, {7, 12, 102, 7, 23}, {7, 13, 103, 7, 0x100C}, {19, 1, 102, 19, 0x100C},
        {2, 1, 103, 2, 0}, {20, 1, 103, 20, 0}}},
      {"ky116", lgBlock_joystick_setDefault,
       {{0, 1, 121, 5, 0x10D}, {1, 1, 34, 1, 0x100}, {3, 1, 121, 3, 0}, {5, 9, 121, 5, 0x200},
        {5, 13, 172, 5, 0x101}, {5, 32, 172, 5, 0x00B}, {5, 33, 121, 5, 0x00B}}},
  };
  for (const Board& b : boards) {
    LgBlock_ResetForTest();
    b.fill(3, 2);
    CheckAll(b.name, 3, 2, b.cases);
    // Other kinds and units stay unmapped.
    CheckAll(b.name, 3, 1, {{5, 1, 173}});
    // Kind 31 is within the kind range but has no mapping on these boards; number 0 is unmapped
    // because numbers start at 1.
    CheckAll(b.name, 3, 2, {{31, 1, 173}, {5, 0, 173}});
  }
}

TEST_F(LgDevTest, CountBoundsAndEvents) {
  lgBlock_Pnu_X_tb_setDefault(0, 0);
  EXPECT_EQ(41u, Lgblock_GetPhs2LgDevMaxTbl(0, 0, 5));
  CheckAll("bounds", 0, 0, {{5, 0, 173}, {5, 41, 121, 5, 0x112}, {5, 42, 173}});
  // Kind 5, number 41 is the last mapped button of the module; the eight value bytes differ
  // between halves so that a partial copy shows up.
  LgPhsRecord_t rec{0, 0, 5, 41, {1, 0, 0, 0, 9, 9, 9, 9}};
  LG_EV_MESSAGE ev{};
  ASSERT_TRUE(lgDev_convEvent(&rec, &ev));
  // The tag holds the type above the low 16 bits and the device number in them: 5 << 16 | 0x112 =
  // 0x50112. The block is not part of it.
  EXPECT_EQ(0x50112u, lgDev_getTag(&ev));
  EXPECT_EQ(0, memcmp(ev.value, rec.value, 8));
  EXPECT_EQ(0x112, lgDev_getDevNumByTag(lgDev_getTag(&ev)));
  EXPECT_EQ(5, lgDev_getDevTypeByTag(lgDev_getTag(&ev)));
  // Lines run from 0 to 15, so 16 is the first one refused.
  rec.line = 16;
  EXPECT_FALSE(lgDev_convEvent(&rec, &ev));
  EXPECT_EQ(nullptr, phs2LgDevConv(nullptr));
  // The count table never reaches past the array.
  Lgblock_SetPhs2LgDevMaxTbl(0, 0, 5, 200);
  CheckAll("beyond the array", 0, 0, {{5, 41, 121, 5, 0x112}, {5, 42, 173}});
  // This getter takes a zero-based index, unlike the one-based number in the conversion: index 41
  // is button 42, one past the 41 entries.
  EXPECT_EQ(nullptr, Lgblock_GetPhs2LgDevConv(0, 0, 5, 41));
}

TEST_F(LgDevTest, RefillKeepsOrRenewsTheArray) {
  const LgDevModuleTbl_t* t = LgDevDefault_Get(LGDEV_KY108);
  Lgblock_SetInitPhs2LgDevConv(1, 0, 5, 41, t->def[5]);
  Lgblock_SetPhs2LgDevMaxTbl(1, 0, 5, 41);
  // Remembers the address of the first entry, to tell a reused array from a new one.
  const LgDevEntry_t* first = Lgblock_GetPhs2LgDevConv(1, 0, 5, 0);
  Lgblock_SetInitPhs2LgDevConv(1, 0, 5, 41, t->def[5]);
  EXPECT_EQ(first, Lgblock_GetPhs2LgDevConv(1, 0, 5, 0));
  // A larger count gets an array that holds it.
  const LgDevModuleTbl_t* x = LgDevDefault_Get(LGDEV_KY114);
  Lgblock_SetInitPhs2LgDevConv(1, 0, 5, 70, x->def[5]);
  Lgblock_SetPhs2LgDevMaxTbl(1, 0, 5, 70);
  // Block 0 is expected because only the default array was copied here; no block number has been
  // set for this slot.
  CheckAll("refill", 1, 0, {{5, 70, 0, 5, 0x032}});
  // Count 0 says so and leaves the slot.
  Lgblock_SetInitPhs2LgDevConv(1, 0, 5, 0, x->def[5]);
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_SetInitPhs2LgDevConv : max_num=0 Zero", 3));
  EXPECT_EQ(70u, Lgblock_GetPhs2LgDevMaxTbl(1, 0, 5));
  // A null default array: the array is made, then the line.
  Lgblock_SetInitPhs2LgDevConv(2, 0, 5, 4, nullptr);
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_SetInitPhs2LgDevConv : lg_dev=NULL"));
  EXPECT_TRUE(Lgblock_CheckAllocPhs2LgDevConv(2, 0, 5));
}

TEST_F(LgDevTest, SettersCheckEveryIndex) {
  Lgblock_SetPhs2LgDevConv_BlockNum(16, 0, 5, 0, 1);
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_SetPhs2LgDevConv_BlockNum : line=16, order=0, type=5 Over", 3));
  // This slot has no array yet, and the setter reports that instead of creating one.
  Lgblock_SetPhs2LgDevConv_DevNum(0, 0, 5, 0, 1);
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_SetPhs2LgDevConv_DevNum : mem allocate err(line=0 order=0 type=5 dev_num0)"));
  // Gives the slot 32 entries, so that the next two calls fail on their index, 32 being one past
  // the end, and not on a missing array.
  lgBlock_pnu_x_me_xpt8_setDefault(0, 0, 0, 0);
  Lgblock_AddPhs2LgDevConv_DevNum(0, 0, 5, 32, 1);
  Lgblock_SetPhs2LgDevConv_DevNum(0, 0, 5, -1, 1);
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_AddPhs2LgDevConv_DevNum : line=0, order=0, type=5, index=32 Over"));
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_SetPhs2LgDevConv_DevNum : line=0, order=0, type=5, index=-1 Over"));
  EXPECT_EQ(0u, Lgblock_GetPhs2LgDevMaxTbl(0, 8, 5));
  EXPECT_FALSE(Lgblock_CheckAllocPhs2LgDevConv(0, 0, 32));
  EXPECT_EQ(nullptr, Lgblock_GetPhs2LgDevConv(-1, 0, 5, 0));
  EXPECT_TRUE(SyslogCapture::Has("Lgblock_GetPhs2LgDevConv : line=-1, order=0, type=5 Over"));
  // A crosspoint module of 8 has no shift buttons: nothing is written.
  lgBlock_pnu_x_me_xpt12_shift_setDefault(12, 0, 0);
  // Button 32 keeps its unshifted number: the last of the row of 8 with offset 0 is 0x100 + 7 =
  // 0x107.
  CheckAll("xpt8", 0, 0, {{5, 32, 99, 5, 0x107}});
}

TEST_F(LgDevTest, TablesAreCompleteAndWithinTheBoardOutputs) {
  for (int m = 0; m < LGDEV_MODULE_COUNT; ++m) {
    const LgDevModuleTbl_t* t = LgDevDefault_Get(m);
    ASSERT_NE(nullptr, t);
    // A count without an array, or an array without a count, would make a fill read a null default
    // or skip entries.
    for (int k = 0; k < LG_DEV_KIND_MAX; ++k)
      EXPECT_EQ(t->devMax[k] != 0, t->def[k] != nullptr) << t->name << " kind " << k;
  }
  // Device counts per module type and kind.
  struct Count {
    int module, kind, n;
  };
  const Count counts[] = {
      {LGDEV_KY101, 1, 5},   {LGDEV_KY101, 5, 38},  {LGDEV_KY105, 5, 14},  {LGDEV_KY105, 6, 15},
      {LGDEV_KY106, 5, 41},  {LGDEV_KY106, 19, 10}, {LGDEV_KY108, 5, 41},  {LGDEV_KY109, 5, 40},
      {LGDEV_KY109, 19, 13}, {LGDEV_KY110, 5, 37},  {LGDEV_KY111, 5, 41},  {LGDEV_KY111, 21, 2},
      {LGDEV_KY113, 5, 24},  {LGDEV_KY114, 5, 70},  {LGDEV_KY114, 7, 14},  {LGDEV_KY116, 5, 33},
      {LGDEV_KY116, 0, 1},   {LGDEV_KY112_2, 5, 16},
  };
  for (const Count& c : counts) EXPECT_EQ(c.n, LgDevDefault_Get(c.module)->devMax[c.kind]) << c.module;

  // Every lamp and display a board's table maps is one the module link
  // sends: the counts stay within the board's output counts.  The simple
  // transition keeps the transition's displays, which the module link
  // does not send (1 character display, no key-priority display).
  for (int code = 19; code <= 51; code += 2) {
    const LgDevModuleTbl_t* t = LgDevDefault_ForBoard(code);
    ASSERT_NE(nullptr, t) << code;
    KyUnitDesc_t desc;
    ASSERT_EQ(0, KyHwInfo_DataInit(code, &desc));
    for (int k = 0; k < KY_KIND_COUNT; ++k) {
      // The board description is indexed by the module link's own kind order, so k must be
      // translated before it can index devMax.
      int kind = pmp_devtype_tbl[k];
      bool known_gap = code == 39 && (kind == 19 || kind == 21);
      if (known_gap) continue;
      // A board may have more outputs than its table maps, hence less-or-equal and not equality.
      EXPECT_LE(t->devMax[kind], desc.count[k]) << "board " << code << " kind " << kind;
    }
  }
}

TEST_F(LgDevTest, NamesOfTypesAndPresses) {
  EXPECT_STREQ("LED Btn", LgDevType_Name(5));
  EXPECT_STREQ("FaderIndicator", LgDevType_Name(14));
  EXPECT_STREQ("Char Display", LgDevType_Name(25));
  EXPECT_STREQ("PriorityDisplay", LgDevType_Name(26));
  EXPECT_STREQ(",", LgDevType_Name(9));
  // 31 is the last valid type and has an empty name, whereas 32 is out of range and gives a
  // question mark.
  EXPECT_STREQ("", LgDevType_Name(31));
  EXPECT_STREQ("?", LgDevType_Name(32));
  EXPECT_STREQ("DoubleClick", LgButtonParam_Name(3));
  EXPECT_STREQ("?", LgButtonParam_Name(4));
}
