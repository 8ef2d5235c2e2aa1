// Next transition and key priority on transition block 100 (ME 0): the
// element buttons with and without ADD, SHIFT, ALL, PRIOR SET and the
// key priority ranks, the background double click and the held-button
// count around a simple block's type press.
#include "trn_fixture.h"
#include "pnu_x_eff/trn_next.h"
#include "pnu_x_xpt/xpt_links.h"

namespace {
using keyer_test::kDouble;
using keyer_test::kPush;
using keyer_test::kRelease;
using trn_test::kTrans;
constexpr size_t kNextTransAll = 10029, kBkgdDoubleClick = 55667;
}  // namespace

class TrnNextFixture : public TrnModuleFixture {
 protected:
  NODE_BODY* At(const char* path) {
    const int n = node_convAbsPath2Num(TransRoot(), path);
    EXPECT_GE(n, 0) << path;
    return n >= 0 ? TransRoot() + n : nullptr;
  }
  bool Active(const char* path) {
    return node_querryActiveByAbsPath(LgBlock_Info[kTrans].nodeStatus, kTrans, path) == 1;
  }
  void Go(const char* path) {
    ASSERT_EQ(1, node_setByAbsPath(kTrans, path));
    Field();
  }
  static LgEvConvKey_t Key(int code) { return LgEvConvKey_t{0, uint16_t(code), 0}; }
  LG_EV_MESSAGE Ev(int press) {
    LG_EV_MESSAGE e = Event(0, press);
    e.block = kTrans;
    return e;
  }
  // An element button (or ADD) outside the priority set mode.
  void Element(int code, int press = kPush, int add = 0) {
    LG_EV_MESSAGE e = Ev(press);
    LgEvConvKey_t k = Key(code);
    devAct_pnu_x_pri_off_add(At(add ? "@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_ON" : "@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_OFF"),
                             &e, &k, add);
    Field();
  }
  // The next-transition command of bytes A and B, as queued.
  static std::string Next(uint8_t a, uint8_t b) {
    char t[48];
    snprintf(t, sizeof t, "me0:00 90 00 01 %02x %02x 00", a, b);
    return t;
  }
  // The current (element 0) or next (1) key priority P1 P2 (as the
  // image holds them: key 1 in bits 7-6; the wire has the ranks in the
  // other order) and group.
  static void Priority(int element, uint8_t p1, uint8_t p2, uint8_t group) {
    auto wire = [](uint8_t p) { return uint8_t((p & 3) << 6 | (p & 0xC) << 2 | (p & 0x30) >> 2 | (p & 0xC0) >> 6); };
    Answer({0, 0x9E, 3, 1, uint8_t(element), wire(p1), wire(p2), 0, 0});
    Answer({0, 0x9E, 12, 1, uint8_t(element), group});
  }
  void KeySet(const char* node, int code, int press = kPush) {
    LG_EV_MESSAGE e = Ev(press);
    LgEvConvKey_t k = Key(code);
    if (std::string(node) == "off")
      devAct_pnu_x_pri_on_keypri_off(At("@PNU_X_ME_TRANS@TRANS@PRI_SET_ON@KEY_PRI_OFF"), &e, &k);
    else
      devAct_pnu_x_pri_on_keypri_on(At("@PNU_X_ME_TRANS@TRANS@PRI_SET_ON@KEY_PRI_ON"), &e, &k);
  }
};

// Without ADD the elements of the buttons held together combine; a lone
// press starts a new set.  The held count stops at 10 and at 0.
TEST_F(TrnNextFixture, ElementsOfHeldButtonsCombine) {
  struct Step {
    int code, press;
    std::vector<std::string> sent;
  };
  const Step steps[] = {
      {12, kPush, {Next(0x00, 0x80)}},     // key 1
      {14, kPush, {Next(0x00, 0xA0)}},     // key 3 while key 1 is held
      {12, kRelease, {}},                  //
      {14, kRelease, {}},                  //
      {14, kPush, {Next(0x00, 0x20)}},     // key 3 alone
      {11, kPush, {Next(0x80, 0x20)}},     // BKGD while key 3 is held
      {20, kPush, {Next(0xC0, 0x20)}},     // KEY PRIOR too
      {14, kDouble, {}},                   // a double click sends no set
  };
  for (const Step& s : steps) {
    keyer_test::sent().clear();
    Element(s.code, s.press);
    EXPECT_EQ(s.sent, Sent()) << "code " << s.code << " press " << s.press;
  }
  EXPECT_EQ(0x8000 | 0x1000 | 0x0400, TrnNext_KeyBuf(0));  // BKGD, key 3, KEY PRIOR
  EXPECT_EQ(3, TrnNext_Held(0));

  for (int i = 0; i < 12; ++i) Element(15);
  EXPECT_EQ(10, TrnNext_Held(0));
  for (int i = 0; i < 12; ++i) Element(15, kRelease);
  EXPECT_EQ(0, TrnNext_Held(0));
}

// ADD takes the switcher's present next transition and adds the button;
// ADD's own push zeroes the count and moves to ADD_ON, its release back.
TEST_F(TrnNextFixture, AddJoinsTheSwitchersNextTransition) {
  Element(12);  // a held key
  ASSERT_EQ(1, TrnNext_Held(0));
  Answer({0, 0x90, 0, 1, 0x01, 0x02, 0x02});  // BKGD and key 2 (wire order: bit 0 BKGD, keys reversed)
  Element(27);
  EXPECT_EQ(0, TrnNext_Held(0));
  EXPECT_TRUE(Active("@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_ON"));
  keyer_test::sent().clear();
  Element(15, kPush, 1);  // key 4
  EXPECT_EQ((std::vector<std::string>{Next(0x80, 0x50)}), Sent());
  EXPECT_EQ(0, TrnNext_Held(0));  // not counted with ADD
  Element(27, kRelease, 1);
  EXPECT_TRUE(Active("@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_OFF"));
}

// Function codes 22..25 are keys 1..4, with SHIFT on keys 5..8.
TEST_F(TrnNextFixture, ShiftMovesTheKeyButtonsToKeys5To8) {
  const struct {
    bool shift;
    int code;
    uint8_t b;
  } cases[] = {{false, 23, 0x40}, {true, 23, 0x04}, {true, 25, 0x01}, {false, 22, 0x80}};
  for (const auto& c : cases) {
    LG_EV_MESSAGE e = Ev(kPush);
    LgEvConvKey_t k = Key(26);
    if (c.shift != Active("@PNU_X_ME_TRANS@SHIFT@SHIFT_ON")) {
      if (c.shift)
        devAct_pnu_x_tr_shift_on(At("@PNU_X_ME_TRANS@SHIFT@SHIFT_OFF"), &e, &k);
      else
        devAct_pnu_x_tr_shift_off(At("@PNU_X_ME_TRANS@SHIFT@SHIFT_ON"), &e, &k);
      Field();
    }
    ASSERT_EQ(c.shift, Active("@PNU_X_ME_TRANS@SHIFT@SHIFT_ON"));
    EXPECT_EQ(c.shift ? 16 + c.code - 22 : 12 + c.code - 22, pnlmain_conv_detail_trans_type_id(kTrans, c.code));
    keyer_test::sent().clear();
    Element(c.code);
    Element(c.code, kRelease);
    EXPECT_EQ((std::vector<std::string>{Next(0x00, c.b)}), Sent()) << "code " << c.code;
  }
}

// ALL selects the setup's set (bit i of the word is bit 15 - i of the
// panel's); a failing macro keeps the panel's copy and the count.
TEST_F(TrnNextFixture, AllSelectsTheSetupSet) {
  const struct {
    uint8_t first, second;
    uint8_t a, b;
  } cases[] = {{0x01, 0x00, 0x80, 0x00}, {0x02, 0x02, 0x00, 0x88}, {0x20, 0x1E, 0x40, 0x0F}, {0xFF, 0xFF, 0xC0, 0xFF}};
  LgEvConvKey_t k = Key(21);
  for (const auto& c : cases) {
    Eng()[kNextTransAll] = c.first, Eng()[kNextTransAll + 1] = c.second;
    keyer_test::sent().clear();
    Element(13);  // one held button, zeroed by ALL
    keyer_test::sent().clear();
    LG_EV_MESSAGE e = Ev(kPush);
    devAct_pnu_x_tr_all(At("@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF"), &e, &k);
    EXPECT_EQ((std::vector<std::string>{Next(c.a, c.b)}), Sent());
    EXPECT_EQ(0, TrnNext_Held(0));
    Element(13, kRelease);
  }
  const int before = TrnNext_KeyBuf(0);
  Xpt_Links().mac_sp_generator_cmd_common = [](int, const LG_EV_MESSAGE*, MacroGenRecord*, const uint8_t*) { return 0; };
  Xpt_Links().mac_sp_send_cmd_common = [](int, const MacroGenRecord*) { return 1; };
  Eng()[kNextTransAll] = 0x01, Eng()[kNextTransAll + 1] = 0;
  LG_EV_MESSAGE e = Ev(kPush);
  devAct_pnu_x_tr_all(At("@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF"), &e, &k);
  Element(14);
  EXPECT_EQ(before, TrnNext_KeyBuf(0));
  Xpt_Links().mac_sp_generator_cmd_common = nullptr;
  Xpt_Links().mac_sp_send_cmd_common = nullptr;
}

// The rank rule on a group byte (key 1 in bits 7-6), worked by hand.
TEST(TrnNextRanks, PressedKeyGoesOnTopAndTheOnesAboveMoveDown) {
  const struct {
    uint8_t group;
    int pos;
    uint8_t out;
  } cases[] = {
      {0x87, 0, 0x1B},  // (2,0,1,3) key 1 -> (0,1,2,3)
      {0x06, 1, 0x4B},  // (0,0,1,2) key 2: two on top -> default (1,0,2,3)
      {0x54, 3, 0x6C},  // (1,1,1,0) key 4: the others alike -> default (1,2,3,0)
      {0x1B, 3, 0x6C},  // (0,1,2,3) key 4 -> (1,2,3,0)
      {0x1B, 0, 0x1B},  // already on top: unchanged
      {0xE4, 2, 0xE1},  // (3,2,1,0) key 3: key 4 moves down -> (3,2,0,1)
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, pnu_x_pri_rank_rule(c.group, c.pos)) << int(c.group) << " " << c.pos;
}

// PRIOR SET held: key buttons set the current (KEY_PRI_OFF) or next
// (KEY_PRI_ON) priority, the pressed group on top; keys 5..8 not while
// the ME is split; BKGD copies current into next.
TEST_F(TrnNextFixture, PrioritySetMode) {
  LgEvConvKey_t k = Key(38);
  LG_EV_MESSAGE push = Ev(kPush), release = Ev(kRelease);
  devAct_pnu_x_tr_pri_set(At("@PNU_X_ME_TRANS@TRANS"), &push, &k);
  Field();
  EXPECT_TRUE(Active("@PNU_X_ME_TRANS@TRANS@PRI_SET_ON@KEY_PRI_OFF"));

  Priority(0, 0x87, 0x1B, 1);  // (2,0,1,3) and (0,1,2,3)
  keyer_test::sent().clear();
  KeySet("off", 12);
  EXPECT_EQ((std::vector<std::string>{"me0:00 9e 03 01 00 1b 1b 00 00", "me0:00 9e 0c 01 00 00"}), Sent());

  static bool split = true;
  Eff_Links().pnu_x_sprit_check = [](int, int*, int*, int*) { return split; };
  keyer_test::sent().clear();
  KeySet("off", 17);  // key 6 while split: nothing
  EXPECT_TRUE(Sent().empty());
  split = false;
  KeySet("off", 17);  // (0,1,2,3) key 6 -> (1,0,2,3)
  EXPECT_EQ((std::vector<std::string>{"me0:00 9e 03 01 00 87 4b 00 00", "me0:00 9e 0c 01 00 01"}), Sent());

  LgEvConvKey_t kp = Key(20);
  devAct_pnu_x_pri_on_keypri_off(At("@PNU_X_ME_TRANS@TRANS@PRI_SET_ON@KEY_PRI_OFF"), &push, &kp);
  Field();
  ASSERT_TRUE(Active("@PNU_X_ME_TRANS@TRANS@PRI_SET_ON@KEY_PRI_ON"));
  keyer_test::sent().clear();
  KeySet("on", 11);
  EXPECT_EQ((std::vector<std::string>{"me0:00 9e 03 01 01 87 1b 00 00", "me0:00 9e 0c 01 01 01"}), Sent());

  devAct_pnu_x_tr_pri_set(At("@PNU_X_ME_TRANS@TRANS"), &release, &k);
  Field();
  EXPECT_TRUE(Active("@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_OFF"));
  EXPECT_FALSE(Active("@PNU_X_ME_TRANS@TRANS@PRI_SET_ON"));
}

// Background double click: the keys whose key transition state is 1 and
// whose operation is enabled join the panel's set, sent at once when any
// is new.
TEST_F(TrnNextFixture, BackgroundDoubleClickAddsTheKeysWithAKeyTransition) {
  Eng()[kBkgdDoubleClick] = 1;
  KeyAnswer(0, 0x9E, 4, 1, 1);  // key 2
  KeyAnswer(0, 0x9E, 4, 6, 1);  // key 7
  Element(11);
  keyer_test::sent().clear();
  Element(11, kDouble);
  EXPECT_EQ((std::vector<std::string>{Next(0x80, 0x42)}), Sent());
  keyer_test::sent().clear();
  Element(11, kDouble);  // nothing new
  EXPECT_TRUE(Sent().empty());
}

// A type button on a simple transition block counts as held while its
// background-only command goes out; the count is back to what it was,
// also when it already stood at 10.
TEST_F(TrnNextFixture, SimpleBlockTypePressCountsAsHeldWhileItsCommandGoesOut) {
  constexpr int kSimple = 144;
  ASSERT_EQ(1, LgBlock_SetDefaultTree(kSimple, NodeList_PNU_X_ME_TRANS_default, NodeStatus_PNU_X_ME_TRANS_default, 11));
  lgBlock_init();
  LgBlockConvDataTbl[kSimple] = LgBlockConvDataTbl[kTrans];
  LgBlockConvDataTbl[kSimple].block = kSimple;
  static std::vector<int> during;
  during.clear();
  Xpt_Send().sendME_U = [](int, int, const uint8_t*, int, int) {
    during.push_back(TrnNext_Held(0));
    return 1;
  };
  for (int held : {0, 3, 10}) {
    while (TrnNext_Held(0) < held) Element(12);
    LG_EV_MESSAGE e = Event(0, kPush);
    e.block = kSimple;
    LgEvConvKey_t key{0, 0, 0};
    devAct_pnu_x_trans_module1(lgBlock_getNodeList(kSimple), &e, &key);
    EXPECT_EQ(held, TrnNext_Held(0));
  }
  EXPECT_EQ((std::vector<int>{1, 4, 10}), during);
}
