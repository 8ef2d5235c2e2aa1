// The key conversion of the assignable modules against the conversion
// lists and the assignment records, and the rules for buttons without a
// record.  Records are written at their places in the engineering setup.
#include <gtest/gtest.h>

#include "lgblock/lgdev_default.h"
#include "lgblock/panel_fixture.h"
#include "node/node.h"
#include "node/node_keyconv.h"
#include "node/node_trees.h"
#include "setup/setup_items.h"
#include "setup/setup_utilbtn.h"

using panel_test::PanelFixture;

namespace {
int g_main_sub = 0;
int main_sub(int, int) { return g_main_sub; }

LgEvConvKey_t Conv(LgEvConvKey_t key, int devActive = -1, char list = 'T') {
  if (list == 'T') {
    convert_cmd_pnl2lbt_Trans(&key);
  }
  if (list == 'B') {
    convert_cmd_pnl2lbt_TB(&key, devActive);
  }
  if (list == 'F') {
    convert_cmd_pnl2lbt_FlexPad(&key);
  }
  return key;
}

class KeyConvTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    g_main_sub = 0;
    LgBlock_Neighbours().pnlStup_GetMeAssignMainSub = main_sub;
    node_installTrees();
    lgBlock_init();
    node_controlPassAll();
    // ME1 on panel line 2, main half.
    for (int b : {103, 104}) Place(b, 1, 2, 0, 1);
  }
  static void Place(int block, uint8_t me, uint8_t line, uint8_t subFlag, uint8_t halfKind) {
    LgBlockConvData* d = Lgblock_GetLgblockConvData(block);
    d->assignedMe = me;
    d->line = line;
    d->subFlag = subFlag;
    d->halfKind = halfKind;
  }
  // A 16-byte assignment record: kind byte at +0, signed kind byte at +1,
  // function at +8 (little-endian).
  void Rec(size_t at, uint8_t kind0, uint8_t kind1, uint16_t function) {
    eng[at] = kind0;
    eng[at + 1] = kind1;
    eng[at + 8] = uint8_t(function);
    eng[at + 9] = uint8_t(function >> 8);
  }
  void U16(size_t at, uint16_t v) {
    eng[at] = uint8_t(v);
    eng[at + 1] = uint8_t(v >> 8);
  }
  struct Out {
    int ret;
    LgEvConvKey_t key;
  };
  static Out Build(int block, uint8_t type, uint16_t number) {
    LG_EV_MESSAGE ev{uint8_t(block), type, number, {}};
    Out o{};
    o.key = LgEvConvKey_t{1, 2, 3};  // whatever the stack held
    o.ret = node_buildConvKey(block, &ev, &o.key);
    return o;
  }
};

struct Case {
  int block;
  uint8_t type;
  uint16_t number;
  int ret;
  int kind, code, function;  // -1: not checked
};

void Check(const Case& c, int ret, const LgEvConvKey_t& k) {
  SCOPED_TRACE(testing::Message() << "block " << c.block << " tag " << int(c.type) << "/0x" << std::hex << c.number);
  EXPECT_EQ(c.ret, ret);
  if (c.kind >= 0) {
    EXPECT_EQ(c.kind, k.kind);
  }
  if (c.code >= 0) {
    EXPECT_EQ(c.code, k.code);
  }
  if (c.function >= 0) {
    EXPECT_EQ(c.function, k.function);
  }
}
}  // namespace

TEST(KeyConvLists, ConvertersFollowTheLists) {
  for (int f = 0; f <= 60; ++f) {
    SCOPED_TRACE(f);
    int trans_a = f <= 44 ? f : (f <= 50 ? f + 1 : (f == 52 ? 45 : 255));
    EXPECT_EQ(trans_a, Conv({0, 0, uint16_t(f)}).code);
    EXPECT_EQ(f <= 15 ? 0x100 + f : 255, Conv({1, 0, uint16_t(f)}).code);
    static const int tb_a_swap[14] = {0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 7, 8, 9, 10};
    int tb_a = f <= 13 ? tb_a_swap[f] : (f <= 41 ? f : 255);
    EXPECT_EQ(tb_a, Conv({0, 0, uint16_t(f)}, 0, 'B').code);
    EXPECT_EQ(tb_a, Conv({0, 0, uint16_t(f)}, 1, 'B').code);  // kind 0 always takes list A
    int tb_b = f <= 10 ? 0x30 + f : (f <= 17 ? 0x3C + (f - 11) : (f == 18 ? 0x3B : 255));
    EXPECT_EQ(tb_b, Conv({2, 0, uint16_t(f)}, 0, 'B').code);
    EXPECT_EQ(f, Conv({2, 0, uint16_t(f)}, 1, 'B').code);  // DEV on: the function itself
    int fp = f == 7 ? 0x3008 : f == 8 ? 0x3009 : f == 9 ? 0x3007 : (f <= 36 ? 0x3000 + f : 0xFFFF);
    EXPECT_EQ(fp, Conv({0, 0, uint16_t(f)}, -1, 'F').code);
  }
  // 0x43 survives a miss of either trackball list.
  EXPECT_EQ(0x43, Conv({0, 0, 0x43}, 0, 'B').code);
  EXPECT_EQ(0x43, Conv({48, 0, 67}, 0, 'B').code);
  EXPECT_EQ(255, Conv({48, 0, 68}, 0, 'B').code);
}

TEST_F(KeyConvTest, TransitionButtonsReadTablesAAndB) {
  const size_t a = 23952 + 864 * 1, b = 29136 + 512 * 1;  // ME1, half 0
  for (int e = 0; e < 27; ++e) Rec(a + 16 * e, 0, 0, uint16_t(e));
  for (int e = 0; e < 16; ++e) Rec(b + 16 * e, 1, 0, uint16_t(e));
  Rec(a + 16 * 19, 0, 0, 51);  // not in list A
  Rec(a + 16 * 20, 0, 0, 52);
  Rec(a + 16 * 21, 0, 0, 50);
  Rec(b + 16 * 15, 1, 0, 16);  // not in list B
  Rec(a + 432, 0, 0, 40);      // half 1, record 0
  const Case cases[] = {
      {103, 5, 0x00, 1, 0, 0, 0},      {103, 5, 0x12, 1, 0, 18, 18},
      {103, 5, 0x13, 1, 0, 255, 51},   {103, 5, 0x20, 1, 0, 45, 52},
      {103, 5, 0x21, 1, 0, 51, 50},    {103, 5, 0x30, 1, 0, 22, 22},
      {103, 5, 0x32, 1, 0, 24, 24},    {103, 5, 0x35, 1, 0, 25, 25},
      {103, 5, 0x36, 1, 0, 26, 26},    {103, 5, 0x40, 1, 1, 0x100, 0},
      {103, 5, 0x43, 1, 1, 0x103, 3},  {103, 5, 0x44, 1, 1, 0x108, 8},  // crossed: 0x44..0x47 read B 8..11
      {103, 5, 0x47, 1, 1, 0x10B, 11}, {103, 5, 0x48, 1, 1, 0x104, 4},  // and 0x48..0x4B read B 4..7
      {103, 5, 0x4B, 1, 1, 0x107, 7},  {103, 5, 0x4C, 1, 1, 0x10C, 12},
      {103, 5, 0x4F, 1, 1, 255, 16},   {103, 0, 0x000, 1, 0, 45, 52},  // button 0: function 52 without a record
      {103, 5, 0x14, 0, -1, -1, -1},   {103, 5, 0x33, 0, -1, -1, -1},
      {103, 5, 0x50, 0, -1, -1, -1},   {103, 6, 0x00, 0, -1, -1, -1},
      {103, 0, 0x001, 0, -1, -1, -1},
  };
  for (const Case& c : cases) {
    Out o = Build(c.block, c.type, c.number);
    Check(c, o.ret, o.key);
  }
  // The half: the sub half's records only when the line's main/sub
  // assignment is 1.
  Place(103, 1, 2, 1, 2);
  EXPECT_EQ(0, Build(103, 5, 0x00).key.code);
  g_main_sub = 1;
  EXPECT_EQ(40, Build(103, 5, 0x00).key.code);
  // No line, no ME or a bad sub flag: the action is not called.
  struct Bad {
    uint8_t me, line, subFlag;
  };
  for (Bad bad : {Bad{1, 16, 0}, Bad{1, 255, 0}, Bad{255, 2, 0}, Bad{6, 2, 0}, Bad{1, 2, 2}}) {
    Place(103, bad.me, bad.line, bad.subFlag, 1);
    EXPECT_EQ(0, Build(103, 5, 0x00).ret) << int(bad.me) << " " << int(bad.line) << " " << int(bad.subFlag);
  }
}

TEST_F(KeyConvTest, TrackballFollowsDevOnThePath) {
  const size_t tb = 38352;
  for (int e = 0; e <= 40; ++e) Rec(tb + 16 * e, 0, 0, uint16_t(e));
  Rec(tb + 16 * 1, 0, 0xFF, 0);  // kind -1: list B
  Rec(tb + 16 * 2, 0, 0, 67);    // not in list A
  Rec(tb + 16 * 3, 0, 0, 99);
  Rec(tb + 16 * 4, 7, 2, 18);  // the kind is the byte at +1
  const Case off[] = {
      {121, 5, 0x00, 1, 0, 0, 0},           {121, 5, 0x01, 1, 0xFFFF, 0x30, 0},   {121, 5, 0x02, 1, 0, 0x43, 67},
      {121, 5, 0x03, 1, 0, 255, 99},        {121, 5, 0x04, 1, 2, 0x3B, 18},       {121, 5, 0x06, 1, 0, 6, 6},
      {121, 5, 0x07, 1, 0, 7, 10},          {121, 5, 0x0A, 1, 0, 10, 13},         {121, 5, 0x0B, 1, 0, 11, 7},
      {121, 5, 0x0D, 1, 0, 13, 9},          {121, 5, 0x0E, 1, 0, 14, 14},         {121, 5, 0x15, 1, 0, 21, 21},
      {121, 5, 0x100, 1, 0, 22, 22},        {121, 5, 0x108, 1, 0, 30, 30},        {121, 5, 0x112, 1, 0, 40, 40},
      {121, 5, 0x200, 1, 48, 0x43, 67},     {121, 5, 0x16, 1, 0, 0xFFFF, 0xFFFF}, {121, 5, 0x113, 1, 0, 0xFFFF, 0xFFFF},
      {121, 6, 0x00, 1, 0, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : off) {
    Out o = Build(c.block, c.type, c.number);
    Check(c, o.ret, o.key);
  }
  ASSERT_EQ(1, node_setAllByAbsPath(121, "@PNU_X_TB@DEV"));
  node_controlPassAll();
  const Case on[] = {
      {121, 5, 0x00, 1, 0, 0, 0},       {121, 5, 0x01, 1, 0xFFFF, 0, 0},  // a kind: the function itself
      {121, 5, 0x100, 1, 80, 80, 80},   {121, 5, 0x107, 1, 80, 87, 87},        {121, 5, 0x108, 1, 80, 56, 56},
      {121, 5, 0x109, 1, 80, 88, 88},   {121, 5, 0x10B, 1, 80, 90, 90},        {121, 5, 0x10C, 1, 80, 60, 60},
      {121, 5, 0x10D, 1, 48, 61, 61},   {121, 5, 0x10E, 1, 80, 91, 91},        {121, 5, 0x112, 1, 80, 95, 95},
      {121, 5, 0x200, 1, 48, 0x43, 67}, {121, 5, 0x113, 1, 0, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : on) {
    Out o = Build(c.block, c.type, c.number);
    Check(c, o.ret, o.key);
  }
}

TEST_F(KeyConvTest, VaroVerPadsAndHalves) {
  const size_t pad1 = 39056 + 448 * 1, pad7 = 39056 + 448 * 7;
  for (int e = 0; e < 14; ++e) {
    Rec(pad1 + 16 * e, 0, 0, uint16_t(e));
    Rec(pad7 + 16 * e, 0, 0, uint16_t(20 + e));
  }
  Rec(pad1 + 16 * 6, 0, 0, 40);  // not in the list
  const Case cases[] = {
      {104, 5, 0x100, 1, -1, 0x3000, 0},     {104, 5, 0x105, 1, -1, 0x3005, 5},    {104, 5, 0x106, 1, -1, 0xFFFF, 40},
      {104, 5, 0x000, 1, -1, 0x3008, 7},     {104, 5, 0x001, 1, -1, 0x3009, 8},    {104, 5, 0x107, 1, -1, 0x3007, 9},
      {104, 5, 0x011, 1, -1, 0x300A, 10},    {104, 5, 0x013, 1, -1, 0x300C, 12},   {104, 5, 0x010, 1, -1, 0x300D, 13},
      {104, 5, 0x108, 1, 0, 0xFFFF, 0xFFFF}, {104, 6, 0x100, 1, 0, 0x4000, 0xFFFF}, {104, 6, 0x105, 1, 0, 0x4005, 0xFFFF},
      {104, 6, 0x10E, 1, 0, 0x400E, 0xFFFF}, {104, 6, 0x10F, 1, 0, 0xFFFF, 0xFFFF},
      // The bare button index is no device of the module.
      {104, 6, 0x05, 1, 0, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    Out o = Build(c.block, c.type, c.number);
    Check(c, o.ret, o.key);
  }
  // The pad: the ME's own unless the block is a sub or both-halves block
  // whose line is not assigned both (2).
  struct Half {
    uint8_t halfKind;
    int mainSub;
    uint16_t code;
  };
  for (Half h : {Half{1, 0, 0x3000}, Half{1, 1, 0x3000}, Half{2, 0, 0x3014}, Half{3, 1, 0x3014}, Half{2, 2, 0x3000},
                 Half{3, 2, 0x3000}}) {
    Place(104, 1, 2, 0, h.halfKind);
    g_main_sub = h.mainSub;
    EXPECT_EQ(h.code, Build(104, 5, 0x100).key.code) << int(h.halfKind) << " " << h.mainSub;
  }
  // Without an assigned ME the LED buttons read nothing; the LCD buttons still give their code.
  Place(104, 255, 255, 0, 2);
  g_main_sub = 0;
  EXPECT_EQ(0xFFFF, Build(104, 5, 0x100).key.code);
  EXPECT_EQ(0xFFFF, Build(104, 5, 0x100).key.function);
  EXPECT_EQ(0x4005, Build(104, 6, 0x105).key.code);
}

TEST_F(KeyConvTest, UtilityCodesAndOtherBlocks) {
  // The module buttons go in through the setup item (UtilSbMdlAssign):
  // button e of module 129 (block 122) gets function e, of module 130
  // (block 123) function 30 - e.
  if (!PnlStup_IsRegistered(1, 136)) PnlStup_RegisterUtilBtnItems();
  for (int e = 0; e < 17; ++e) {
    for (int m = 0; m < 2; ++m) {
      const uint8_t f = uint8_t(m == 0 ? e : 30 - e);
      const uint8_t rec[12] = {0x90, 0x88, uint8_t(129 + m), 0, uint8_t(e), 0, 0, 0, 0, 0, 0, f};
      ASSERT_EQ(1, pnlStupCmd_decode(12, rec)) << m << "," << e;
    }
  }
  const Case cases[] = {
      {123, 5, 0x100, 1, 0, 20, 0xFFFF},
      {123, 5, 0x101, 1, 0, 30, 0xFFFF},
      {123, 5, 0x10A, 1, 0, 21, 0xFFFF},
      {123, 5, 0x10B, 1, 0, 19, 0xFFFF},
      {123, 5, 0x110, 1, 0, 14, 0xFFFF},
      {123, 5, 0x111, 1, 0, 0xFFFF, 0xFFFF},
      {123, 6, 0x100, 1, 1, 32, 0xFFFF},
      {123, 6, 0x117, 1, 1, 55, 0xFFFF},
      {123, 6, 0x118, 1, 0, 0xFFFF, 0xFFFF},
      {123, 6, 0x00, 1, 0, 0xFFFF, 0xFFFF},
      {122, 5, 0x101, 1, 0, 0, 0xFFFF},
      {122, 5, 0x100, 1, 0, 10, 0xFFFF},
      {102, 5, 0x000, 1, 0, 0xFFFF, 0xFFFF},  // a block without key conversion: the start value
  };
  for (const Case& c : cases) {
    Out o = Build(c.block, c.type, c.number);
    Check(c, o.ret, o.key);
  }
  LgEvConvKey_t k{};
  EXPECT_EQ(0, node_buildConvKey(121, nullptr, &k));
  EXPECT_EQ(0, node_buildConvKey(121, nullptr, nullptr));
}

// The LCD buttons as the module tables number them reach the trees: the
// Vuroz Ode's keypad (physical buttons 1..15, top row first) and the
// utility module's 24 memory buttons.
TEST_F(KeyConvTest, LcdButtonsOfTheModuleTablesReachTheirCodes) {
  const LgDevEntry_t* ode = LgDevDefault_Get(LGDEV_KY105)->def[LG_DEV_LCD_BTN];
  ASSERT_NE(nullptr, ode);
  const uint16_t keypad[15] = {0x400C, 0x400D, 0x400E, 0x4009, 0x400A, 0x400B, 0x4006, 0x4007,
                               0x4008, 0x4003, 0x4004, 0x4005, 0x4002, 0x4001, 0x4000};
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(keypad[i], Build(104, LG_DEV_LCD_BTN, ode[i].number).key.code) << "physical LCD button " << i + 1;
  const LgDevEntry_t* util = LgDevDefault_Get(LGDEV_KY107)->def[LG_DEV_LCD_BTN];
  ASSERT_NE(nullptr, util);
  for (int i = 0; i < 24; ++i) {
    const Out o = Build(122, LG_DEV_LCD_BTN, util[i].number);
    EXPECT_EQ(1, o.key.kind) << "physical LCD button " << i + 1;
    EXPECT_EQ(32 + i, o.key.code) << "physical LCD button " << i + 1;
  }
}
