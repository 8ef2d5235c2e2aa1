// Status record binding on a reference panel: every record of every
// block bound to the physical address of its device.
#include <gtest/gtest.h>

#include <vector>

#include "lgblock/panel_fixture.h"

using panel_test::PanelFixture;

namespace {
using namespace lgarea;

// The list is a function-local static, so it outlives a single test. SetUp must clear it, or a
// test would see messages sent by the one before.
std::vector<std::vector<uint8_t>>& sent() {
  static std::vector<std::vector<uint8_t>> v;
  return v;
}
// The bytes are copied out because rec belongs to the sender. Tests can therefore compare a
// message long after the call, even if the record has changed since.
void capture_send(const void* rec, int size) {
  const uint8_t* p = static_cast<const uint8_t*>(rec);
  sent().emplace_back(p, p + size);
}

// Adds a capture of panel status messages to the panel model, plus helpers that read the address
// back out of a block's status area.
class BindTest : public PanelFixture {
 protected:
  // The base set-up runs first because it resets the neighbour functions. The capture hook is
  // installed afterwards so that it stays in place for the lgBlock_init of each test.
  void SetUp() override {
    PanelFixture::SetUp();
    sent().clear();
    LgBlock_Neighbours().pnlStatus_sendMess = capture_send;
  }
  // Writes v as a 64-bit little-endian value at count places, step bytes apart. With a step of 16
  // the second 8 bytes of each entry keep their old content.
  void Fill(size_t base, int count, size_t step, int64_t v) {
    for (int i = 0; i < count; ++i) PutI64(base + size_t(i) * step, v);
  }
  // The reference panel: ME1 on line 0, P/P on line 1, single modules on
  // lines 2 and 3, with button assignments in the engineering setup.
  void BuildReference() {
    Configure({{0, {23, 29, 27, 41}}, {1, {21, 21, 39}}, {2, {33, 37, 19}}, {3, {35, 31, 43}}});
    AssignMe({{0, 1}, {1, 0}});
    // Vuroz ode of ME1 (row 1): every code unbound but these.
    size_t flex = lgstup::FLEX_ASSIGN + 448;
    // The 14 entries of 16 bytes take 224 bytes from the start of the row. They are filled first,
    // and the single assignments below then overwrite some of them.
    Fill(flex, 14, 16, 99);
    PutI64(flex + 16 * 0, 3);   // 0x100 -> LED 32
    PutI64(flex + 16 * 1, 36);  // 0x101 -> LED 2
    PutI64(flex + 16 * 2, 40);  // 0x102 -> none
    PutI64(flex + 16 * 3, 9);   // 0x103 -> LED 36
    PutI64(flex + 16 * 7, 7);   // 0x000 -> LED 0
    // Transition of ME1 (main half) and of P/P.
    for (int m : {0, 1}) {
      // Each ME has 864 bytes of A entries and 512 bytes of B entries. The fill covers the first
      // half of both: 27 * 16 = 432 and 16 * 16 = 256 bytes.
      Fill(lgstup::TRANS_FUNC_A + 864 * size_t(m), 27, 16, 99);
      Fill(lgstup::TRANS_FUNC_B + 512 * size_t(m), 16, 16, 99);
    }
    // Index 0 is P/P and index 1 is ME1, so ME1's table starts one 864-byte step further on.
    size_t a1 = lgstup::TRANS_FUNC_A + 864;
    PutI64(a1 + 16 * 0, 21);   // 0x00 -> LED 0
    PutI64(a1 + 16 * 5, 10);   // 0x05 -> LED 5
    PutI64(a1 + 16 * 20, -1);  // 0x20 -> LED 65
    PutI64(lgstup::TRANS_FUNC_B + 512 + 16 * 4, 3);  // 0x48 -> LED 11; display 0x24 -> CHR 3
    PutI64(lgstup::TRANS_FUNC_A + 16 * 15, 10);      // P/P 0x0F -> LED 5
    // Trackball.
    Fill(lgstup::TB_ASSIGN, 41, 16, 99);
    // For the buttons from 0x100 the value counts from record 42: value 0 at entry 22 gives LED
    // 42. Button 0x10C is entry 34, that is 22 + 12, and its -1 selects the spare record instead
    // of an offset.
    PutI64(lgstup::TB_ASSIGN + 16 * 0, 5);    // 0x000 -> LED 5
    PutI64(lgstup::TB_ASSIGN + 16 * 34, -1);  // 0x10C -> spare 80
    PutI64(lgstup::TB_ASSIGN + 16 * 22, 0);   // 0x100 -> LED 42
    // Utility 1.
    Fill(lgstup::UTIL_ASSIGN, 17, 8, 99);
    // Utility entries are 8 bytes apart, not 16 as in the tables above. The -1 at entry 10 selects
    // record 31, the last of the 32 LEDs.
    PutI64(lgstup::UTIL_ASSIGN + 8 * 0, 4);    // 0x101 -> LED 4
    PutI64(lgstup::UTIL_ASSIGN + 8 * 10, -1);  // 0x100 -> dark record 31
    eng[lgstup::UTIL_DARK_STATE] = 1;
    lgBlock_init();
  }
  // Points into the live status area, so what it shows changes with later binding calls. The index
  // is not checked; the caller keeps it within the counts given in Records.
  static const uint8_t* Rec(int block, size_t base, size_t size, int index) {
    return LgBlock_Info[block].blockStatus + base + size * size_t(index);
  }
  // Returns a copy of the address as line, unit, kind and number. The record size must match the
  // array, or the index lands in the middle of another record.
  static std::vector<int> Led(int block, size_t base, int index) { return Addr(Rec(block, base, LG_REC_LED, index)); }
  static std::vector<int> Chr(int block, size_t base, int index) { return Addr(Rec(block, base, LG_REC_CHR, index)); }
  static std::vector<int> Lcd(int block, size_t base, int index) { return Addr(Rec(block, base, LG_REC_LCD, index)); }
  using V = std::vector<int>;
  const V zero{0, 0, 0, 0};
};

// Record arrays of a block's area: {base, record size, count}.
struct Arr {
  size_t base, size;
  int count;
};
// Gives the layout by ME kind first and by block number for the rest. Blocks 142 and 143 use the
// crosspoint layout of block 99. A block without a known layout yields an empty list, so a loop
// over it does nothing.
std::vector<Arr> Records(int block) {
  switch (Lgblock_MeKindOf(block, nullptr, nullptr)) {
    case LGME_XPT:
      // The 320 row records are 4 rows of 80 columns, so button 0x208 is record 2 * 80 + 8 = 168.
      return {{XPT_SHIFT, LG_REC_LED, 4}, {XPT_ROW, LG_REC_LED, 320}, {XPT_CHR, LG_REC_CHR, 80},
              {XPT_LED, LG_REC_LED, 80},  {XPT_LCD, LG_REC_LCD, 15},  {XPT_FUNC, LG_REC_LED, 3}};
    case LGME_TRANS:
      return {{TRANS_LED, LG_REC_LED, 66},        {TRANS_CHR00, LG_REC_CHR, 1}, {TRANS_KP0, LG_REC_KEYPRIO, 2},
              {TRANS_CHR10, LG_REC_CHR, 1},       {TRANS_CHR8, LG_REC_CHR, 8},  {TRANS_FADER, LG_REC_FADER, 1}};
    case LGME_FLEX: return {{FLEX_LED, LG_REC_LED, 37}, {FLEX_LCD, LG_REC_LCD, 15}};
    case LGME_K_TRANS: return {{KTRANS_LED, LG_REC_LED, 32}, {KTRANS_CHR, LG_REC_CHR, 16}};
    default: break;
  }
  if (block == 142 || block == 143) return Records(99);
  if (block >= 117 && block <= 120)
    return {{KEYER_LED24, LG_REC_LED, 24}, {KEYER_LED8, LG_REC_LED, 8}, {KEYER_CHR8, LG_REC_CHR, 8},
            {KEYER_LED16, LG_REC_LED, 16}, {KEYER_CHR5, LG_REC_CHR, 5}};
  if (block == 121) return {{TB_LED, LG_REC_LED, 81}, {TB_CHR, LG_REC_CHR, 1}, {TB_LED200, LG_REC_LED, 1}};
  if (block == 122 || block == 123) return {{UTIL_LED, LG_REC_LED, 32}, {UTIL_LCD, LG_REC_LCD, 24}};
  if (block >= 168 && block <= 171)
    return {{KF_LED, LG_REC_LED, 27}, {KF_CHR, LG_REC_CHR, 4}, {KF_FADER, LG_REC_FADER, 1}};
  if (block == 34) return {{0, LG_REC_LED, 38}};
  if (block == 27) return {{0, LG_REC_LED, 50}, {TENKEY_CHR, LG_REC_CHR, 2}};
  if (block == 172) return {{0, LG_REC_LED, 20}};
  return {};
}
}  // namespace

// Checks chosen records of each module type against hand-written addresses, then the message sent
// during init, then the second init stage.
TEST_F(BindTest, ReferencePanelBindsEveryRecordToItsDevice) {
  BuildReference();
  struct Case {
    const char* what;
    V got, expect;
  };
  const Case cases[] = {
      // ME1 crosspoint row: a 16-button module.
      {"xpt 0x200", Led(102, XPT_ROW, 2 * 80 + 0), {0, 0, 5, 1}},
      {"xpt 0x208", Led(102, XPT_ROW, 2 * 80 + 8), {0, 0, 5, 33}},
      {"xpt 0x00F", Led(102, XPT_ROW, 0 * 80 + 15), {0, 0, 5, 56}},
      {"xpt LED 0", Led(102, XPT_LED, 0), {0, 0, 7, 1}},
      {"xpt CHR 15", Chr(102, XPT_CHR, 15), {0, 0, 19, 16}},
      {"xpt shift", Led(102, XPT_SHIFT, 2), zero},
      // P/P row: two 8-button modules.
      {"pp 0x208", Led(99, XPT_ROW, 2 * 80 + 8), {1, 1, 5, 1}},
      {"pp 0x10F", Led(99, XPT_ROW, 1 * 80 + 15), {1, 1, 5, 32}},
      {"pp LED 15", Led(99, XPT_LED, 15), {1, 1, 7, 8}},
      {"pp CHR 8", Chr(99, XPT_CHR, 8), {1, 1, 19, 1}},
      // ME1 transition by the setup.
      {"trans code 21", Led(103, TRANS_LED, 0), {0, 1, 5, 1}},
      {"trans code 10", Led(103, TRANS_LED, 5), {0, 1, 5, 6}},
      {"trans code -1", Led(103, TRANS_LED, 65), {0, 1, 5, 21}},
      {"trans 0x48", Led(103, TRANS_LED, 11), {0, 1, 5, 26}},
      {"trans code 99", Led(103, TRANS_LED, 35), zero},
      {"trans CHR 0x00", Chr(103, TRANS_CHR00, 0), {0, 1, 19, 1}},
      {"trans CHR 0x10", Chr(103, TRANS_CHR10, 0), {0, 1, 19, 2}},
      {"trans CHR 0x24", Chr(103, TRANS_CHR8, 3), {0, 1, 19, 3}},
      {"trans key prio 0", Addr(Rec(103, TRANS_KP0, LG_REC_KEYPRIO, 0)), {0, 1, 21, 1}},
      {"trans key prio 1", Addr(Rec(103, TRANS_KP1, LG_REC_KEYPRIO, 0)), {0, 1, 21, 2}},
      {"trans fader", Addr(Rec(103, TRANS_FADER, LG_REC_FADER, 0)), {0, 1, 20, 1}},
      // P/P simple transition shares the P/P transition area.
      {"s-trans 0x0F", Led(100, TRANS_LED, 5), {1, 2, 5, 1}},
      {"s-trans CHR 0x10", Chr(144, TRANS_CHR10, 0), {1, 2, 19, 1}},
      {"s-trans CHR 0x00", Chr(144, TRANS_CHR00, 0), {1, 2, 19, 2}},
      {"s-trans fader", Addr(Rec(144, TRANS_FADER, LG_REC_FADER, 0)), {1, 2, 20, 1}},
      // ME1 vuroz ode by the setup.
      {"flex 0x100", Led(104, FLEX_LED, 32), {0, 2, 5, 1}},
      {"flex 0x101", Led(104, FLEX_LED, 2), {0, 2, 5, 2}},
      {"flex 0x103", Led(104, FLEX_LED, 36), {0, 2, 5, 4}},
      {"flex 0x000", Led(104, FLEX_LED, 0), {0, 2, 5, 8}},
      {"flex LCD 0x10C", Lcd(104, FLEX_LCD, 12), {0, 2, 6, 1}},
      {"flex LCD 0x100", Lcd(104, FLEX_LCD, 0), {0, 2, 6, 15}},
      // ME1 key transition, set 1.
      {"k-trans 0x04", Led(157, KTRANS_LED, 4), {0, 3, 5, 1}},
      {"k-trans 0x0B", Led(157, KTRANS_LED, 11), {0, 3, 5, 16}},
      {"k-trans CHR 4", Chr(157, KTRANS_CHR, 4), {0, 3, 19, 1}},
      {"k-trans CHR 0", Chr(157, KTRANS_CHR, 0), {0, 3, 19, 5}},
      // Trackball by the setup, and its fixed records.
      {"tb 0x000", Led(121, TB_LED, 5), {2, 0, 5, 1}},
      {"tb 0x10C spare", Led(121, TB_LED, 80), {2, 0, 5, 19}},
      {"tb 0x10C fixed", Led(121, TB_LED, 73), {2, 0, 5, 19}},
      {"tb 0x100", Led(121, TB_LED, 42), {2, 0, 5, 26}},
      {"tb 0x100 fixed", Led(121, TB_LED, 61), {2, 0, 5, 26}},
      {"tb CHR", Chr(121, TB_CHR, 0), {2, 0, 19, 1}},
      // Ten-key, menu, keyer, utility, key fader.
      {"ten-key 0x103", Led(27, 0, 13), {2, 1, 5, 1}},
      {"ten-key 0x010", Led(27, 0, 7), {2, 1, 5, 37}},
      {"ten-key 0x130", Led(27, 0, 41), {2, 1, 5, 8}},
      {"ten-key CHR 1", Chr(27, TENKEY_CHR, 1), {2, 1, 19, 1}},
      {"ten-key CHR 0", Chr(27, TENKEY_CHR, 0), {2, 1, 19, 2}},
      {"menu 0x000", Led(34, 0, 0), {2, 2, 5, 1}},
      {"menu 0x100", Led(34, 0, 2), {2, 2, 5, 3}},
      {"menu 0x127", Led(34, 0, 37), {2, 2, 5, 38}},
      {"keyer 0x101", Led(117, KEYER_LED24, 1), {3, 0, 5, 1}},
      {"keyer 0x100", Led(117, KEYER_LED24, 0), {3, 0, 5, 6}},
      {"keyer 0x187", Led(117, KEYER_LED16, 15), {3, 0, 5, 40}},
      {"keyer LED 0x100", Led(117, KEYER_LED8, 0), {3, 0, 7, 1}},
      {"keyer CHR 0x110", Chr(117, KEYER_CHR8, 0), {3, 0, 19, 1}},
      {"keyer CHR 0x100", Chr(117, KEYER_CHR5, 0), {3, 0, 19, 9}},
      {"util 0x101", Led(122, UTIL_LED, 4), {3, 1, 5, 2}},
      {"util 0x100 dark", Led(122, UTIL_LED, 31), {3, 1, 5, 1}},
      {"util LCD 0", Lcd(122, UTIL_LCD, 0), {3, 1, 6, 1}},
      {"util LCD 23", Lcd(122, UTIL_LCD, 23), {3, 1, 6, 24}},
      {"kf 0x100", Led(168, KF_LED, 23), {3, 2, 5, 1}},
      {"kf 0x013", Led(168, KF_LED, 3), {3, 2, 5, 7}},
      {"kf unbound", Led(168, KF_LED, 19), zero},
      {"kf CHR 0x20", Chr(168, KF_CHR, 0), {3, 2, 19, 1}},
      {"kf fader", Addr(Rec(168, KF_FADER, LG_REC_FADER, 0)), {3, 2, 20, 1}},
  };
  // A mismatch does not stop the loop, so one run reports all wrong bindings by name.
  for (const Case& c : cases) EXPECT_EQ(c.expect, c.got) << c.what;

  // The dark record was sent at once: mode 0, brightness 1, colour 1.
  ASSERT_FALSE(sent().empty());
  // The check for an empty list has to abort the test, since back() on an empty vector is
  // undefined. The first four bytes are the address that the dark utility case above expects.
  EXPECT_EQ((std::vector<uint8_t>{3, 1, 5, 1, 0, 0, 0, 0, 1, 1}), sent().back());
  // The menu LEDs carry status code 9 after the second stage.
  PnlBuf_init2();
  uint32_t code = 0;
  // The status code is the 4 bytes after the address. Copying them avoids a misaligned read from
  // the byte area.
  memcpy(&code, Rec(34, 0, LG_REC_LED, 5) + 4, 4);
  EXPECT_EQ(9u, code);
}

// Works in the opposite direction to the table test: it takes whatever address a record holds and
// asks the module configuration and the conversion whether such a device exists.
TEST_F(BindTest, EveryBoundRecordNamesAnExistingDevice) {
  BuildReference();
  int bound = 0;
  for (uint8_t block : lgblock_num_pnux) {
    // These blocks share the P/P transition area, so visiting them would count the same records
    // twice.
    if (Lgblock_IsSimpleTransBlock(block)) continue;
    for (const Arr& a : Records(block))
      for (int i = 0; i < a.count; ++i) {
        const uint8_t* r = Rec(block, a.base, a.size, i);
        if (!r[0] && !r[1] && !r[2] && !r[3]) continue;
        ++bound;
        // This one aborts, as the line is used as an argument in the next check and has to be one
        // of the 16 lines.
        ASSERT_LT(r[0], 16);
        EXPECT_LT(r[1], KyConfig_UnitCount(r[0])) << int(block) << " " << i;
        EXPECT_GE(r[3], 1);
        // Numbers in records start at 1 while the lookup counts from 0, so number 33 is looked up
        // as 32.
        EXPECT_TRUE(Lgblock_GetPhs2LgDevConv(r[0], r[1], r[2], r[3] - 1) != nullptr) << int(block) << " " << i;
      }
  }
  // Without a lower limit the test would also pass if nothing at all were bound.
  EXPECT_GT(bound, 300);
}

// Calls the crosspoint binder directly with made-up entries, so numbers that the configured module
// may not produce can be tried as well.
TEST_F(BindTest, CrosspointShiftFunctionAndRowLimits) {
  Configure({{0, {21}}});
  lgBlock_init();
  const LgPhsAddr a{0, 0, 5, 7};
  LgDevEntry_t e{102, 5, 0x277};
  lgBlock_pnu_x_me_xpt_Lg2Phs(&e, a);
  // Number 0x277 has high byte 2 and lands in shift record 2, outside the 80 columns of a row.
  EXPECT_EQ((V{0, 0, 5, 7}), Led(102, XPT_SHIFT, 2));
  e.number = 0x279;
  lgBlock_pnu_x_me_xpt_Lg2Phs(&e, a);
  EXPECT_EQ((V{0, 0, 5, 7}), Led(102, XPT_FUNC, 1));
  // 0x180 (low byte 0x80) and 0x400 bind nothing.
  std::vector<uint8_t> before(LgBlock_Info[102].blockStatus, LgBlock_Info[102].blockStatus + XPT_SIZE);
  // Row 4 is past the four rows, and column 0x80 is past the 80 columns. 0x340 has row 3 and
  // column 64, within both limits, yet it must leave the area unchanged too.
  for (uint16_t n : {0x180, 0x400, 0x340}) {
    e.number = n;
    lgBlock_pnu_x_me_xpt_Lg2Phs(&e, a);
  }
  // Comparing the whole area also catches a write to a wrong record, which a look at single
  // records would miss.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), LgBlock_Info[102].blockStatus));
  // Entries of another block or type are ignored by a binder.
  LgDevEntry_t other{117, 5, 0x277};
  // The number is the one that was bound above; just the block differs.
  lgBlock_pnu_x_me_xpt_Lg2Phs(&other, a);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), LgBlock_Info[102].blockStatus));
}

TEST_F(BindTest, AuxRowBindsOnlyWithItsLineMarked) {
  Configure({{5, {21}}});
  lgBlock_init();
  lgBlock_pnu_x_me_xpt8_setDefault(12, 5, 0, 0);
  lgBlock_Lg2Phs();
  EXPECT_EQ(zero, Led(142, XPT_ROW, 2 * 80));
  EXPECT_TRUE(Lgblock_IsDetectedBlock(142));
  Lgblock_SetMeLineDefault(5, 0x81);
  lgBlock_Lg2Phs();
  EXPECT_EQ((V{5, 0, 5, 1}), Led(142, XPT_ROW, 2 * 80));
}

// Feeds setup values past both ends of the tables and checks that the records stay unbound instead
// of being written outside their arrays.
TEST_F(BindTest, SetupValuesOutOfRangeStayInBounds) {
  Configure({{2, {33, 31}}});
  Fill(lgstup::TB_ASSIGN, 41, 16, 1000);
  // 42 + 38 = 80 is the last of the 81 LED records, so this value is still accepted, while one
  // more is not.
  PutI64(lgstup::TB_ASSIGN + 16 * 22, 38);  // 0x100 -> 80
  PutI64(lgstup::TB_ASSIGN + 16 * 23, 39);  // 0x101 -> 81: beyond the LEDs
  PutI64(lgstup::TB_ASSIGN + 16 * 1, INT64_MIN);
  // The utility block has 32 LEDs, so value 40 must bind none of them.
  Fill(lgstup::UTIL_ASSIGN, 17, 8, 40);
  lgBlock_init();
  EXPECT_EQ((V{2, 0, 5, 26}), Led(121, TB_LED, 80));
  // A trackball button can have two records, one chosen by the setup and a fixed one. Both hold
  // the same address here.
  EXPECT_EQ((V{2, 0, 5, 26}), Led(121, TB_LED, 61));
  EXPECT_EQ((V{2, 0, 5, 27}), Led(121, TB_LED, 62));  // only its fixed record
  EXPECT_EQ(zero, Led(121, TB_LED, 0));
  for (int i = 0; i < UTIL_LED_N; ++i) EXPECT_EQ(zero, Led(122, UTIL_LED, i)) << i;
  // No utility button was assigned as dark, so init has no message to send.
  EXPECT_TRUE(sent().empty());

  // A vuroz ode block whose ME has no line, a transition block whose
  // effect ME is beyond the table: nothing is bound.
  LgDevEntry_t flex{104, 5, 0x100};
  // The conversion data is changed in place after lgBlock_init, and the binder is then called
  // directly. The address passed is not zero, so a wrong binding would show.
  Lgblock_GetLgblockConvData(104)->assignedMe = 255;
  lgBlock_pnu_x_fp_Lg2Phs(&flex, LgPhsAddr{1, 1, 5, 1});
  EXPECT_EQ(zero, Led(104, FLEX_LED, 29));
  LgDevEntry_t trans{103, 5, 0x00};
  Lgblock_GetLgblockConvData(103)->effMe = 12;
  lgBlock_pnu_x_trans_Lg2Phs(&trans, LgPhsAddr{1, 1, 5, 1});
  EXPECT_EQ(zero, Led(103, TRANS_LED, 35));
  // Without a setup buffer the setup-driven bindings bind nothing.
  SetupMasterEngBuf = nullptr;
  // The effect ME is put back in range so that the absent setup buffer is the one remaining reason
  // to bind nothing.
  Lgblock_GetLgblockConvData(103)->effMe = 1;
  lgBlock_pnu_x_trans_Lg2Phs(&trans, LgPhsAddr{1, 1, 5, 1});
  EXPECT_EQ(zero, Led(103, TRANS_LED, 35));
}

// One board feeds two blocks: most of its buttons here go to block 172, and one goes to the
// separate LED record of trackball block 121.
TEST_F(BindTest, MultiFunctionTenKeyAndJoystick) {
  Configure({{4, {49}}});
  lgBlock_init();
  EXPECT_EQ((V{4, 0, 5, 13}), Led(172, 0, 1));   // 0x101
  EXPECT_EQ((V{4, 0, 5, 32}), Led(172, 0, 14));  // 0x00B
  EXPECT_EQ((V{4, 0, 5, 17}), Led(172, 0, 15));  // 0x200
  EXPECT_EQ((V{4, 0, 5, 9}), Led(121, TB_LED200, 0));
}

// The cleared records were bound by BuildReference, so zero here means they were reset. The
// transition record shows that the call leaves block 103 alone.
TEST_F(BindTest, ModeSelectClearsTheVurozOdeRecords) {
  BuildReference();
  lgBlock_pnu_x_fp_modeSelecBlockInit();
  EXPECT_EQ(zero, Led(104, FLEX_LED, 32));
  EXPECT_EQ(zero, Lcd(104, FLEX_LCD, 12));
  EXPECT_EQ((V{0, 1, 5, 1}), Led(103, TRANS_LED, 0));
}
