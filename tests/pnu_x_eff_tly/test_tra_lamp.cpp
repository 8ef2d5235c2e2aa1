// The transition module's lamps on ME1's transition block (block 103,
// main half) from a status image filled through the command handler's
// decoders: the key cut and key auto rules, AUTO and CUT with the swap
// setup, the type and direction lamps, KEY PRIOR in program-out mode 1,
// and the block clear and refresh.
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "node/node_handlers.h"
#include "pmp_if/output/output.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tra_lamp.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_links.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kBlock = 103;
constexpr int kMe = 1;

int g_pgm_out = 0;

class TraLampTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    Inhibit_Init();
    EffTly_LinksResetForTest();
    Xpt_Send().send = [](int, int, const uint8_t*, int) { return true; };
    g_pgm_out = 0;
    SetupLinks_Get().xptTally_getPgmOutMode = [](int) { return g_pgm_out; };
    LgBlockConvData& c = LgBlockConvDataTbl[kBlock];
    c = LgBlockConvData{};
    c.block = kBlock;
    c.me = c.assignedMe = c.effMe = c.effMeBoth = kMe;
    c.line = 255;
    c.halfKind = 1;
    area = LgBlockStatus + lgarea_offset(kBlock);
    memset(area, 0, lgarea::TRANS_SIZE);
    // Every LED record on a device of its own (record r: device r + 1).
    for (int r = 0; r < lgarea::TRANS_LED_N; ++r) Led(r)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(r + 1)};
    node.block = kBlock;
    Posted();
  }
  void TearDown() override {
    SetupLinks_Get().xptTally_getPgmOutMode = nullptr;
    Xpt_SendResetForTest();
    Inhibit_Init();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Led(int r) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::TRANS_LED + r * LG_REC_LED); }
  std::pair<int, int> Lamp(int r) { return {Led(r)->lamp, Led(r)->color}; }
  void Pass() { devTly_pnu_x_tra_CreateTally(&node, area, 0); }

  uint8_t* area = nullptr;
  NODE_BODY node{};
  SwrStatus sw{1};
};

// The key cut and key auto rules worked from their tables: (s, q, bus
// tally, DME tally) and (s, p, take mode, q, on air); off level 1.
TEST_F(TraLampTest, KeyCutAndKeyAutoRules) {
  struct Cut {
    int s, q;
    bool bus, dme;
    TraLamp lamp;
  } cuts[] = {
      {0, 1, true, false, {2, 9}}, {0, 1, false, true, {2, 9}}, {0, 2, false, false, {2, 2}},
      {0, 0, true, true, {1, 1}},  {1, 0, false, false, {3, 4}}, {2, 1, true, false, {3, 2}},
      {3, 1, true, false, {3, 9}}, {3, 0, true, false, {3, 2}}, {3, 0, false, true, {3, 9}},
      {3, 1, false, false, {3, 2}}, {4, 1, true, false, kTraKeep}, {255, 0, false, false, kTraKeep},
  };
  for (const Cut& c : cuts)
    EXPECT_EQ(c.lamp, tra_KeyCutLamp(c.s, c.q, c.bus, c.dme, 1)) << c.s << " " << c.q << " " << c.bus << c.dme;
  struct Auto {
    int s, p;
    bool take;
    int q;
    bool air;
    TraLamp lamp;
  } autos[] = {
      {0, 0, true, 0, false, {2, 4}},  {0, 0, false, 0, false, {2, 2}}, {0, 1, false, 1, true, {1, 1}},
      {0, 1, true, 0, true, {1, 1}},   {0, 1, true, 1, true, {2, 9}},   {0, 1, true, 1, false, {2, 2}},
      {1, 1, true, 1, true, {3, 4}},   {2, 1, false, 1, true, {3, 2}},  {3, 1, true, 0, true, {3, 2}},
      {2, 1, true, 1, true, {3, 9}},   {3, 1, true, 1, false, {3, 2}},  {2, 0, true, 0, false, {3, 4}},
      {3, 0, false, 0, false, {3, 2}}, {4, 0, true, 0, false, kTraKeep},
  };
  for (const Auto& a : autos)
    EXPECT_EQ(a.lamp, tra_KeyAutoLamp(a.s, a.p, a.take, a.q, a.air, 1))
        << a.s << " " << a.p << " " << a.take << " " << a.q << " " << a.air;
  // AUTO of the module: s 4 or more keeps the lamp.
  EXPECT_EQ((TraLamp{2, 2}), tra_AutoLamp(0, 0, 0));
  EXPECT_EQ((TraLamp{2, 4}), tra_AutoLamp(0, 2, 0));
  EXPECT_EQ((TraLamp{0, 1}), tra_AutoLamp(0, 1, 0));
  EXPECT_EQ((TraLamp{3, 4}), tra_AutoLamp(1, 2, 0));
  EXPECT_EQ((TraLamp{3, 2}), tra_AutoLamp(3, 2, 0));
  EXPECT_EQ(kTraKeep, tra_AutoLamp(4, 2, 0));
}

// Key 1 in its key transition (0x9e/4) with its fill bus (7) on air:
// its key cut lamp (record 8) is on-air red; off air it is lit; out of
// the key transition it is off.  Its key auto lamp (record 16) is lit
// while the key's transition is idle.
TEST_F(TraLampTest, KeyCutLampFromTheKeyTransitionAndItsBus) {
  Item(0x9E, 0x04, {0x00, 0x01});
  ASSERT_EQ(1, Value(0x9E, 0x04, 0));
  ASSERT_TRUE(MeXpt(kMe, 7, 5, true, false));
  Pass();
  EXPECT_EQ(std::make_pair(2, 9), Lamp(8));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(16));
  ASSERT_TRUE(MeXpt(kMe, 7, 5, false, false));
  Pass();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(8));
  Item(0x9E, 0x04, {0x00, 0x00});
  Pass();
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(8));
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(9)) << "key 2 never in its key transition";
}

TEST_F(TraLampTest, FunctionRecordsAndKeyRecords) {
  const std::pair<int, int> table[] = {{0, 35}, {9, 44}, {10, 5},  {11, 25}, {12, 26}, {19, 33}, {20, 34},
                                       {21, 0}, {22, 54}, {25, 57}, {26, 59}, {27, 58}, {28, 52}, {29, 51},
                                       {30, 53}, {31, 60}, {33, 62}, {34, 63}, {35, 64}, {36, 3}, {37, 4},
                                       {38, 1}, {39, 2}, {40, -1}, {41, -1}, {42, 7}, {43, 6}, {44, 24},
                                       {45, 45}, {50, 50}, {51, -1}, {-1, -1}};
  for (auto [f, r] : table) EXPECT_EQ(r, tra_FunctionRecord(f)) << f;
  EXPECT_EQ(Led(8), GetPhsLedMessage(area, 0, 1));
  EXPECT_EQ(Led(15), GetPhsLedMessage(area, 7, 1));
  EXPECT_EQ(Led(16), GetPhsLedMessage(area, 8, 1));
  EXPECT_EQ(Led(23), GetPhsLedMessage(area, 15, 1));
  EXPECT_EQ(nullptr, GetPhsLedMessage(area, 16, 1));
  EXPECT_EQ(nullptr, GetPhsLedMessage(area, 40, 0));
}

// AUTO (record 7, function 42) by the background's transition function
// state; with the AUTO/CUT swap on the rule drives record 6; an unchanged
// status posts nothing.
TEST_F(TraLampTest, AutoLampFollowsTheBackgroundFunctionState) {
  const int off = tlyStup_GlowLevel();
  Item(0x96, 0x00, {0x00, 0x02});
  ASSERT_EQ(2, Value(0x96, -1, 0));
  Pass();
  EXPECT_EQ(std::make_pair(2, 4), Lamp(7));
  EXPECT_EQ(std::make_pair(off, 1), Lamp(6));  // CUT
  Posted();
  Pass();
  EXPECT_EQ(0u, Posted()) << "the same status posts nothing";
  Item(0x96, 0x00, {0x00, 0x00});
  Pass();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(7));
  EXPECT_EQ(1u, Posted());
  Item(0x96, 0x00, {0x00, 0x01});
  Pass();
  EXPECT_EQ(std::make_pair(off, 1), Lamp(7));
  Stup(0x9007) = 1;
  Item(0x96, 0x00, {0x00, 0x02});
  Pass();
  EXPECT_EQ(std::make_pair(2, 4), Lamp(6));
  EXPECT_EQ(std::make_pair(off, 1), Lamp(7));
}

// Type and direction lamps: records 35..44 (functions 0..9), 45..50, and
// d0 / d1 / d2 on records 51 / 52 / 53.
TEST_F(TraLampTest, TypeAndDirectionLamps) {
  const auto lit = [&](int r) { return Lamp(r) == std::make_pair(2, 2); };
  // Wipe background, direction bits 0b101: function 4 (record 39), d0, d2.
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 0, 0, 4)));
  Item(0x9B, 0x04, {0x05});
  ASSERT_EQ(5, Value(0x9B, 0x04, 0));
  Pass();
  for (int r : {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50})
    EXPECT_EQ(r == 39, lit(r)) << "record " << r;
  EXPECT_TRUE(lit(51));
  EXPECT_FALSE(lit(52));
  EXPECT_TRUE(lit(53));
  // DME wipe with reverse 1 and mode 1: function 5 (record 40), d0 and d2.
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 0, 0, 32)));
  // DME wipe items name their sub-command after the function byte.
  Item(0x9C, 0x00, {0x00, 0x02, 0x01});  // background (function 0): reverse 1
  Item(0x9C, 0x00, {0x00, 0x01, 0x01});  // mode 1
  ASSERT_EQ(1, Value(0x9C, 0x02, 0));
  ASSERT_EQ(1, Value(0x9C, 0x01, 0));
  Pass();
  EXPECT_TRUE(lit(40));
  EXPECT_FALSE(lit(39));
  EXPECT_TRUE(lit(51));
  EXPECT_FALSE(lit(52));
  EXPECT_TRUE(lit(53));
  // Clip transition value 9: function 45 (record 45) alone, direction
  // from the clip direction byte (bit 1: d1).
  ASSERT_TRUE(Take(sw.SetClipTransition(kMe, 0, 9)));
  ASSERT_EQ(9, Value(0x9A, 0x00, 0));
  Item(0x9A, 0x01, {0x02});
  Pass();
  for (int r : {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50})
    EXPECT_EQ(r == 45, lit(r)) << "record " << r;
  EXPECT_FALSE(lit(51));
  EXPECT_TRUE(lit(52));
  EXPECT_FALSE(lit(53));
}

// The macro-attach override (ten-key's slot) turns a type lamp and the
// pattern-limit lamp into their attached forms; ALL shows nothing else.
TEST_F(TraLampTest, MacroAttachOverrideOfTypeLamps) {
  static std::vector<int> asked;
  asked.clear();
  EffTly_Links().pnu_x_mac_attach_auto_set = [](int block, const LgDevLedStatus_t*, int* level, int* colour,
                                                const LgEvConvKey_t* key) {
    asked.push_back(key->code);
    if (block == kBlock && (key->code == 4 || key->code == 36 || key->code == 21)) *level = 3, *colour = 4;
  };
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 0, 0, 2)));  // mix: function 0 lit
  Pass();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(35));
  EXPECT_EQ(std::make_pair(3, 4), Lamp(39));  // function 4
  EXPECT_EQ(std::make_pair(3, 4), Lamp(3));   // function 36
  EXPECT_EQ(std::make_pair(0, 0), Lamp(0));  // ALL is the element tally's: not written here
  devTly_pnu_x_pri_off_CreateTally(&node, area, 0);
  EXPECT_EQ(std::make_pair(3, 4), Lamp(0));
  EXPECT_NE(asked.end(), std::find(asked.begin(), asked.end(), 50));
  EffTly_Links().pnu_x_mac_attach_auto_set = nullptr;
}

// An element button's lamp: lit (2, 2) for a set flag, off otherwise, then
// the macro-attach override of its converted key; a key element whose key
// operation is disabled on the command ME is off, attachment or not.
TEST_F(TraLampTest, ElementButtonLampWithAttachmentAndDisabledKey) {
  static int attached_code = -1;
  EffTly_Links().pnu_x_mac_attach_auto_set = [](int block, const LgDevLedStatus_t*, int* level, int* colour,
                                                const LgEvConvKey_t* key) {
    if (block == kBlock && key->code == attached_code) *level = 3, *colour = 2;
  };
  const int off = tlyStup_GlowLevel();
  constexpr size_t kKey3Operation = 17060 + 24 * kMe + 6;  // ME 1's operation record, key 3's byte
  struct Case {
    bool flag;
    int key, attached, disabled;
    std::pair<int, int> lamp;
  } cases[] = {
      {true, 8, -1, 0, {2, 2}},  {false, 8, -1, 0, {off, 1}}, {false, 8, 14, 0, {3, 2}}, {true, 2, -1, 0, {2, 2}},
      {true, 2, -1, 1, {off, 1}}, {false, 2, 14, 1, {off, 1}}, {true, 2, 14, 0, {3, 2}}, {true, 2, 15, 0, {2, 2}},
  };
  for (const Case& c : cases) {
    attached_code = c.attached;
    eng[kKey3Operation] = static_cast<uint8_t>(c.disabled);
    Led(28)->lamp = 7, Led(28)->color = 7;
    const LgEvConvKey_t kc{0, 14, 14};
    pnu_x_tra_macro_attach_led(kBlock, Led(28), c.flag, kMe, c.key, &kc);
    EXPECT_EQ(c.lamp, Lamp(28)) << "flag " << c.flag << " key " << c.key << " attached " << c.attached
                                << " disabled " << c.disabled;
  }
  EffTly_Links().pnu_x_mac_attach_auto_set = nullptr;
}

// In program-out mode 2 the background's bytes count even when only keys
// are in the next transition; in mode 1 only elements in it count.
TEST_F(TraLampTest, ProgramOutModeChoosesTheElements) {
  const auto lit = [&](int r) { return Lamp(r) == std::make_pair(2, 2); };
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 0, 0, 4)));
  Item(0x9B, 0x04, {0x01});
  ASSERT_TRUE(Take(sw.SetNextTransition(kMe, 0, 0x00, 0x01, 0x00)));  // key 1 only
  g_pgm_out = 2;
  Pass();
  EXPECT_TRUE(lit(39));
  EXPECT_TRUE(lit(51));
  g_pgm_out = 1;
  Pass();
  EXPECT_FALSE(lit(39));
  EXPECT_FALSE(lit(51));
}

// KEY PRIOR (record 34) outside the priority set mode: lit from the next
// transition's key priority bit, dark in program-out mode 1 whatever it
// holds; BKGD (record 25) from the background bit.
TEST_F(TraLampTest, KeyPriorDarkInProgramOutModeOne) {
  ASSERT_TRUE(Take(sw.SetNextTransition(kMe, 0, 0x03, 0x00, 0x00)));  // background and key priority
  ASSERT_EQ(0xC0, effImg_MeByte(1, kMe, 0x90, -1, 0, 6));
  devTly_pnu_x_pri_off_CreateTally(&node, area, 0);
  EXPECT_EQ(std::make_pair(2, 2), Lamp(34));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(25));
  EXPECT_EQ(tlyStup_GlowLevel(), Lamp(1).first);  // PRIOR SET off
  g_pgm_out = 1;
  devTly_pnu_x_pri_off_CreateTally(&node, area, 0);
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(34));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(25));
  // Priority set mode, next: KEY PRIOR (2,4), PRIOR SET (2,2), BKGD off.
  devTly_pnu_x_pri_next_CreateTally(&node, area, 0);
  EXPECT_EQ(std::make_pair(2, 4), Lamp(34));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(1));
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(25));
}

// Block clear posts LED records 0..62 and 65 and the fader indicator
// (value 19); refresh marks them so that the next pass sends each again;
// records 63 and 64 are neither cleared nor refreshed.
TEST_F(TraLampTest, ClearAndRefreshOfTheBlock) {
  LgBlockConvDataTbl[kBlock].line = 1;
  Lgblock_SetDetectedBlock(kBlock, true);
  auto* fader = reinterpret_cast<LgDevFaderDispStatus_t*>(area + lgarea::TRANS_FADER);
  fader->addr = {0, 1, PMP_DEV_FADERDISP, 1};
  Pass();
  Led(63)->lamp = 7;
  Led(64)->lamp = 7;
  Posted();
  devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear(1);
  EXPECT_GE(Posted(), 65u);  // 64 LEDs and the fader (then the displays, none mapped)
  EXPECT_EQ(19u, uint32_t{fader->a});
  EXPECT_EQ(7, Led(63)->lamp);
  EXPECT_EQ(7, Led(64)->lamp);
  Pass();
  Led(63)->lamp = 7;
  Led(64)->lamp = 7;
  Posted();
  devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh(1);
  EXPECT_EQ(0u, Posted()) << "refresh sends nothing itself";
  EXPECT_EQ(std::make_pair(4, 2), Lamp(0));
  EXPECT_EQ(7, Led(63)->lamp);
  EXPECT_EQ(48u, uint32_t{fader->b});
  Pass();
  devTly_pnu_x_pri_off_CreateTally(&node, area, 0);  // the element buttons' node on the active path
  // The transport lamps (60..62) have no logical device in this fixture.
  for (int r = 0; r < lgarea::TRANS_LED_N; ++r) {
    if (r != 63 && r != 64 && (r < 60 || r > 62)) {
      EXPECT_NE(4, Led(r)->lamp) << "record " << r << " sent again";
    }
  }
  EXPECT_GE(Posted(), 61u);
  Lgblock_SetDetectedBlock(kBlock, false);
}

// Priority set mode, current: element buttons 11..25 dark, PRIOR SET lit,
// and the key priority display in mode 1 (the current ranks alone) only
// while the command ME is 0..5.  Ranks of keys 1..4 (wire byte: key 1 in
// bits 1-0): 0, 1, 2, 3 current, 3, 2, 1, 0 next (group priority 0:
// positions 1..4).
TEST_F(TraLampTest, PrioritySetCurrentLampsAndKeyPriorityDisplay) {
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x03, 0x01, 0x00, 0xE4, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x03, 0x01, 0x01, 0x1B, 0x00, 0x00, 0x00}));
  auto* kp0 = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP0);
  auto* kp1 = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP1);
  const auto shown = [&] {
    std::vector<std::vector<int>> v;
    for (const LgDevKeyPrioEntry_t& e : kp0->entry) v.push_back({e.key, e.ref1, e.ref2});
    return v;
  };
  const std::vector<std::vector<int>> current{{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}};
  const std::vector<std::vector<int>> untouched(4, std::vector<int>{0, 0, 0});
  const int off = tlyStup_GlowLevel();
  struct Case {
    int command_me;
    bool display;
  } cases[] = {{kMe, true}, {0, true}, {5, true}, {6, false}, {7, false}, {113, false}};
  for (const Case& c : cases) {
    LgBlockConvDataTbl[kBlock].effMe = static_cast<uint8_t>(c.command_me);
    memset(kp0->entry, 0, sizeof kp0->entry);
    memset(kp1->entry, 0, sizeof kp1->entry);
    for (int r = 0; r < lgarea::TRANS_LED_N; ++r) Led(r)->lamp = 7, Led(r)->color = 7;
    devTly_pnu_x_pri_crn_CreateTally(&node, area, 0);
    for (int f = 11; f <= 25; ++f)
      EXPECT_EQ(std::make_pair(off, 1), Lamp(tra_FunctionRecord(f))) << "function " << f << " ME " << c.command_me;
    EXPECT_EQ(std::make_pair(2, 2), Lamp(1)) << "PRIOR SET, command ME " << c.command_me;
    EXPECT_EQ(c.display ? current : untouched, shown()) << "command ME " << c.command_me;
  }
  LgBlockConvDataTbl[kBlock].effMe = kMe;
}

// Unassigned buttons of ME 1: each type button whose assignment entry is
// above 50 and each key button whose entry is above 15 gets an off lamp
// (mode 0, the given level, colour 1) on the unit of the first key lamp
// with a device (record 26 here), the key buttons 0..7 also a blank local
// key display.  Worked entries: type page 0 button 14 = 60 (device 15, on a
// simple block S(14) + 1 = 4), button 3 = 50 (none); page 1 button 20 = 51
// (device 21, simple S(20) + 1 = 5); key page 0 button 4 = 16 (device 26,
// display 3), button 0 = 15 (none); page 1 button 9 = 20 (device 39).
TEST_F(TraLampTest, UnassignedButtonsAreSentOff) {
  ASSERT_EQ(LgBlockStatus + kMe * lgarea::ME_GROUP_SIZE + lgarea::GROUP_TRANS, area);
  const auto put = [&](size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) eng[at + size_t(i)] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
  };
  const size_t a = lgstup::TRANS_FUNC_A + 864 * kMe, b = lgstup::TRANS_FUNC_B + 256 * 2 * kMe;
  put(a + 16 * 14, 60);
  put(a + 16 * 3, 50);
  put(a + 432 + 16 * 20, 51);
  put(b + 16 * 4, 16);
  put(b + 16 * 0, 15);
  put(b + 256 + 16 * 9, 20);
  auto* key_lcd = reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::TRANS_CHR8);
  key_lcd->addr = {0, 1, PMP_DEV_CHARDISP, 50};
  using Sent = std::vector<std::pair<int, int>>;  // (device kind, number)
  const auto sent = [] {
    Sent v;
    for (const Bytes& m : Drain(OutputMsgq_GetId())) {
      if (m.size() < 18) continue;
      v.emplace_back(m[10], m[11]);
      EXPECT_EQ(0, m[8]);
      EXPECT_EQ(1, m[9]) << "the unit of the key lamp";
      if (m[10] == PMP_DEV_LED_BTN) {
        EXPECT_EQ(0, m[12]);
        EXPECT_EQ((std::pair<int, int>{1, 1}), (std::pair<int, int>{m[16], m[17]})) << "device " << int(m[11]);
      }
    }
    return v;
  };
  constexpr int L = PMP_DEV_LED_BTN, C = PMP_DEV_CHARDISP;
  struct Case {
    bool simple;
    Sent want;
  } cases[] = {
      {false, {{L, 15}, {L, 26}, {C, 3}, {L, 21}, {L, 39}}},
      {true, {{L, 4}, {L, 26}, {C, 3}, {L, 5}, {L, 39}}},
  };
  for (const Case& c : cases) {
    Lgblock_SetDetectedBlock(144 + kMe, c.simple);
    sent();
    devTly_pnu_x_ME_TRANS_NoAssien_Status_Clear(kMe, 1);
    EXPECT_EQ(c.want, sent()) << (c.simple ? "simple block" : "transition block");
  }
  Lgblock_SetDetectedBlock(144 + kMe, false);
  // Without a local key display on a device nothing is sent.
  key_lcd->addr = {};
  devTly_pnu_x_ME_TRANS_NoAssien_Status_Clear(kMe, 1);
  EXPECT_EQ(Sent{}, sent());
}

TEST_F(TraLampTest, InstallerBindsTheTallies) {
  PnuXEffTly_InstallHooks();
  EXPECT_EQ(&devTly_pnu_x_tra_CreateTally, node_getTally(NH_devTly_pnu_x_tra_CreateTally));
  EXPECT_EQ(&devTly_pnu_x_pri_off_CreateTally, node_getTally(NH_devTly_pnu_x_pri_off_CreateTally));
  EXPECT_EQ(&devTly_pnu_x_pri_crn_CreateTally, node_getTally(NH_devTly_pnu_x_pri_crn_CreateTally));
  EXPECT_EQ(&devTly_pnu_x_pri_next_CreateTally, node_getTally(NH_devTly_pnu_x_pri_next_CreateTally));
  EXPECT_EQ(&devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear, LgBlock_Neighbours().status_clear[LGHK_TRANS]);
  EXPECT_EQ(&devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh, LgBlock_Neighbours().status_refresh[LGHK_TRANS]);
}

}  // namespace
}  // namespace tly_test
