// The key transition module of ME1 (block 157, first set; block 163,
// second set) from a status image filled through the command handler's
// decoders: button codes to the CUT and AUTO rules of the key they name,
// the legend displays over buttons 0..7 and 16..23 only, a second set
// blank while the ME is dual, and the block clear and refresh.
#include <cstring>

#include "lgblock/lgblock_status.h"
#include "node/node_handlers.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/key_trans_tly.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kBlock = 157, kSecondBlock = 163;  // ME1
constexpr int kMe = 1;
constexpr size_t kMeEnableAt = 9813;
// Key transition button assignment records (16 bytes, value at 8).
constexpr size_t kCodeBuf = 23952;
constexpr uint32_t kNone = 0xFFFFFFFF;

class KeyTransTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    Inhibit_Init();
    EffTly_LinksResetForTest();
    KeyTransTly_ResetForTest();
    Xpt_Send().send = [](int, int, const uint8_t*, int) { return true; };
    for (int m = 0; m < 6; ++m) eng[kMeEnableAt + m] = 1;
    for (int set = 0; set < 2; ++set)
      for (int b = 0; b < 32; ++b) Code(set, b, kNone);
    for (int block : {kBlock, kSecondBlock}) {
      LgBlockConvData& c = LgBlockConvDataTbl[block];
      c = LgBlockConvData{};
      c.block = static_cast<uint32_t>(block);
      c.me = c.assignedMe = c.effMe = c.effMeBoth = kMe;
      c.line = 1;
      c.halfKind = 1;
      uint8_t* a = Area(block);
      memset(a, 0, lgarea::KTRANS_SIZE);
      for (int b = 0; b < 32; ++b) Led(a, b)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(b + 1)};
      for (int d = 0; d < 16; ++d) Chr(a, d)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(d + 1)};
    }
    area = Area(kBlock);
    node.block = kBlock;
    Posted();
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    KeyTransTly_ResetForTest();
    Inhibit_Init();
    EffTlyFixture::TearDown();
  }
  // Button b of ME1's set `set` carries `code`.
  void Code(int set, int b, uint32_t code) {
    const int first = b < 16 ? 516 : 532;
    uint8_t* r = &eng[kCodeBuf + 16 * static_cast<size_t>(first + 32 * (2 * kMe + set) + b % 16)];
    memset(r, 0, 16);
    r[0] = b < 16 ? 16 : 17;
    memcpy(r + 8, &code, 4);
  }
  static uint8_t* Area(int block) { return LgBlockStatus + lgarea_offset(block); }
  static LgDevLedStatus_t* Led(uint8_t* a, int b) {
    return reinterpret_cast<LgDevLedStatus_t*>(a + lgarea::KTRANS_LED + b * LG_REC_LED);
  }
  static LgDevCharDispStatus_t* Chr(uint8_t* a, int d) {
    return reinterpret_cast<LgDevCharDispStatus_t*>(a + lgarea::KTRANS_CHR + d * LG_REC_CHR);
  }
  std::pair<int, int> Lamp(int b) { return {Led(area, b)->lamp, Led(area, b)->color}; }
  std::string Line(int d, int l) { return Chr(area, d)->disp.line[l].text; }
  size_t Pass(NODE_BODY* n = nullptr) {
    devTly_pnu_x_me_k_trans(n ? n : &node, n ? Area(n->block) : area, 0);
    return Posted();
  }

  uint8_t* area = nullptr;
  NODE_BODY node{};
  SwrStatus sw{1};
};

TEST_F(KeyTransTlyTest, AreasOfTheTwoSets) {
  EXPECT_EQ(LgBlockStatus + 1 * lgarea::ME_GROUP_SIZE + lgarea::GROUP_KTRANS, Area(kBlock));
  EXPECT_EQ(LgBlockStatus + 7 * lgarea::ME_GROUP_SIZE + lgarea::GROUP_KTRANS, Area(kSecondBlock));
}

// Codes worked by hand: 48 = ME2 key 1 CUT (48 / 16 - 1 = 2, 48 % 8 = 0,
// bit 3 clear), 56 = its AUTO; 0xFFFFFFFF unassigned.  ME2 key 1 in its
// key transition with its fill bus (7) on air: CUT on-air red; AUTO lit
// while the key's transition is idle, unlit while it runs (take mode
// off).  ME2 switched off: both unlit.
TEST_F(KeyTransTlyTest, ButtonCodesToTheKeyLamps) {
  const int off = tlyStup_GlowLevel();
  Code(0, 0, 48);
  Code(0, 1, 56);
  Code(0, 17, 48);  // the second group
  Item(0x96, 0x00, {32, 0x00}, 2);  // key 1's transition idle
  ASSERT_EQ(0, effImg_MeValue(1, 2, 0x96, -1, 32));
  Pass();
  EXPECT_EQ(std::make_pair(off, 1), Lamp(0)) << "CUT of a key out of its transition";
  EXPECT_EQ(std::make_pair(2, 2), Lamp(1)) << "AUTO, idle";
  EXPECT_EQ(std::make_pair(off, 1), Lamp(2)) << "unassigned";
  Item(0x9E, 0x04, {0x00, 0x01}, 2);
  ASSERT_TRUE(MeXpt(2, 7, 5, true, false));
  Pass();
  EXPECT_EQ(std::make_pair(2, 9), Lamp(0));
  EXPECT_EQ(std::make_pair(2, 9), Lamp(17));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(1)) << "AUTO while the key's transition is idle";
  EXPECT_EQ(std::make_pair(off, 1), Lamp(2));
  EXPECT_EQ(0u, Pass()) << "the same status posts nothing";
  Item(0x96, 0x00, {32, 0x01}, 2);  // its transition running, take mode off
  Pass();
  EXPECT_EQ(std::make_pair(off, 1), Lamp(1));
  EXPECT_EQ(std::make_pair(2, 9), Lamp(0));
  eng[kMeEnableAt + 2] = 2;
  Pass();
  EXPECT_EQ(std::make_pair(off, 1), Lamp(0));
  EXPECT_EQ(std::make_pair(off, 1), Lamp(17));
  EXPECT_EQ(std::make_pair(off, 1), Lamp(1));
}

// Codes 0..15 name a key of the block's own ME (ME1): 0 = key 1 CUT,
// 8 = key 1 AUTO, 3 = key 4 CUT (the factory codes of buttons 0, 8 and
// 3).  ME1 key 1 in its key transition with its fill bus (7) on air, key
// 4 out of it: key 1's CUT on-air red and its AUTO lit (transition idle,
// take mode off), key 4's CUT unlit; the second group alike.
TEST_F(KeyTransTlyTest, OwnMeCodesLightTheBlocksOwnKeys) {
  const int off = tlyStup_GlowLevel();
  const struct {
    int set_button;
    uint32_t code;
    std::pair<int, int> lamp;
  } cases[] = {
      {0, 0, {2, 9}}, {8, 8, {2, 2}}, {3, 3, {off, 1}}, {16, 0, {2, 9}}, {24, 8, {2, 2}},
  };
  for (const auto& c : cases) Code(0, c.set_button, c.code);
  Item(0x96, 0x00, {32, 0x00});
  Item(0x9E, 0x04, {0x00, 0x01});
  ASSERT_TRUE(MeXpt(1, 7, 5, true, false));
  Pass();
  for (const auto& c : cases) EXPECT_EQ(c.lamp, Lamp(c.set_button)) << "button " << c.set_button << " code " << c.code;
}

// Displays: over buttons 0..7 and 16..23 only.  The key's rate (mix, 5
// frames) after its channel text; an unassigned button two empty lines;
// a key on button 8 or 24 shows nowhere.
TEST_F(KeyTransTlyTest, DisplaysOverTheirButtonsOnly) {
  ASSERT_TRUE(Take(sw.SetTransitionType(2, 0, 32, 0, 2)));
  ASSERT_TRUE(Rov3({2, 0x98, 0x00, 0x01, 32, 0, 0x00, 0x05}));
  Code(0, 8, 48);
  Code(0, 24, 48);
  Pass();
  for (int d = 0; d < 16; ++d) {
    EXPECT_EQ("", Line(d, 0)) << d;
    EXPECT_EQ("", Line(d, 1)) << d;
  }
  Code(0, 18, 48);  // display 10
  Pass();
  EXPECT_NE(std::string::npos, Line(10, 0).find("\x81M  5")) << Line(10, 0);
  EXPECT_EQ("", Line(2, 0));
}

// Refresh marks every record; the next pass sends all 32 lamps and every
// display whose text is not eight blanks on both lines (here all 16).
TEST_F(KeyTransTlyTest, RefreshResendsOnTheNextPass) {
  Code(0, 0, 48);
  Pass();
  EXPECT_EQ(0u, Pass());
  devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh(kMe);
  EXPECT_EQ(0u, Posted()) << "refresh only marks";
  EXPECT_EQ(std::make_pair(4, 2), Lamp(5));
  EXPECT_EQ("        ", Line(3, 1));
  EXPECT_EQ(48u, Pass());
  EXPECT_EQ(0u, Pass());
}

// Clear: 32 lamps unlit and 16 displays of eight blanks, all sent even
// when unchanged.
TEST_F(KeyTransTlyTest, ClearSendsEveryRecord) {
  devTly_pnu_x_me_k_trans_LgBlock_Status_Clear(kMe);
  EXPECT_EQ(48u, Posted());
  devTly_pnu_x_me_k_trans_LgBlock_Status_Clear(kMe);
  EXPECT_EQ(48u, Posted());
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(31));
  EXPECT_EQ("        ", Line(15, 0));
  EXPECT_EQ("        ", Line(15, 1));
}

// A second-set block of an ME in dual status: cleared once (32 + 16
// records) as it enters the state, then nothing while it stays dual;
// out of dual status it is drawn again, and cleared again on the next
// entry.
TEST_F(KeyTransTlyTest, DualStatusClearsOnce) {
  NODE_BODY second{};
  second.block = kSecondBlock;
  Code(1, 0, 48);
  LgBlockConvDataTbl[kSecondBlock].dualMe = 1;
  EXPECT_EQ(48u, Pass(&second));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0u, Pass(&second)) << i;
  LgBlockConvDataTbl[kSecondBlock].dualMe = 0;
  Pass(&second);
  EXPECT_EQ("", std::string(Chr(Area(kSecondBlock), 0)->disp.line[1].text));
  LgBlockConvDataTbl[kSecondBlock].dualMe = 1;
  EXPECT_EQ(48u, Pass(&second));
  EXPECT_EQ(0u, Pass(&second));
}

}  // namespace
}  // namespace tly_test
