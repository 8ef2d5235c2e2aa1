// The key fader module's lamps and slot displays on module 0 (block 168)
// from a status image filled through the command handler's decoders:
// the AUTO TRANS and CUT tables with the protect rule, the slot lamps
// from the key's key-transition state and bus tally, the type keys, the
// key snapshot section and the primary slot's fader request.
#include "lgblock/lgblock_status.h"
#include "node/node_handlers.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "setup/setup_initsts.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/key_fader_tly.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kBlock = 168;  // module 0
constexpr int kMe = 1;
constexpr size_t kMeEnableAt = 9813;

// Module 0's delegation word in the test's initial status.
void SetWord(int word) { GinitSts_DskFaderDelegSet(0, uint16_t(word)); }
int g_undo = 0;
std::vector<Bytes> g_requests;

class KeyFaderTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    Inhibit_Init();
    EffTly_LinksResetForTest();
    Vmain_DskResetForTest();
    UseInitStatus();
    SetWord(3), g_undo = 0;
    g_requests.clear();
    PnlmainV_Links().Pnlmain_GetDskFaderDelegation = GinitSts_DskFaderDelegGet;
    Xpt_Send().send = [](int target, int pid, const uint8_t* p, int n) {
      if (target == 1 && pid == 10) g_requests.emplace_back(p, p + n);
      return true;
    };
    for (int m = 0; m < 6; ++m) eng[kMeEnableAt + m] = 1;
    // Slot 1 = ME1 key 1; slots 2..4 unassigned.
    Pnlmain_Setdsk_fader_setup_dt_ea(0, 0, kMe);
    Pnlmain_Setdsk_fader_setup_dt_key(0, 0, 32);
    area = LgBlockStatus + lgarea_offset(kBlock);
    memset(area, 0, lgarea::KF_SIZE);
    for (int r = 0; r < lgarea::KF_LED_N; ++r) Led(r)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(r + 1)};
    for (int d = 0; d < 4; ++d) Chr(d)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(d + 1)};
    node.block = kBlock;
    Posted();
  }
  void TearDown() override {
    PnlmainV_LinksResetForTest();
    EffTly_LinksResetForTest();
    Xpt_SendResetForTest();
    Vmain_DskResetForTest();
    Inhibit_Init();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Led(int r) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KF_LED + r * LG_REC_LED); }
  LgDevCharDispStatus_t* Chr(int d) {
    return reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::KF_CHR + d * LG_REC_CHR);
  }
  std::pair<int, int> Lamp(int r) { return {Led(r)->lamp, Led(r)->color}; }
  void Root() { devTly_PNU_X_KEY_FADER(&node, area, 0); }

  uint8_t* area = nullptr;
  NODE_BODY node{};
  SwrStatus sw{1};
};

// AUTO TRANS worked from its table (A, take mode, F, K, T), each row also
// with the ME delegation-protected: the rows marked "protect rule
// applies" go unlit, the take-button rows keep their lamp.  Off level 0.
TEST_F(KeyFaderTlyTest, AutoTransTableWithTheProtectRule) {
  const TraLamp off{0, 1};
  struct Row {
    int a;
    bool take;
    int f, k;
    bool t;
    TraLamp lamp, protected_lamp;
  } rows[] = {
      {1, false, 1, 1, true, {3, 4}, off},          {1, true, 0, 0, false, {3, 4}, off},
      {0, true, 0, 0, false, {2, 4}, {2, 4}},       {0, true, 1, 0, true, off, off},
      {0, true, 1, 1, true, {2, 9}, {2, 9}},        {0, true, 1, 1, false, {2, 2}, {2, 2}},
      {0, false, 1, 1, true, off, off},             {0, false, 0, 0, false, {2, 2}, off},
      {2, true, 0, 1, false, {3, 4}, {3, 4}},       {3, true, 1, 0, true, {3, 2}, {3, 2}},
      {2, true, 1, 1, true, {3, 9}, {3, 9}},        {3, true, 1, 1, false, {3, 2}, {3, 2}},
      {2, false, 0, 1, true, {3, 2}, off},          {3, false, 1, 0, false, {3, 2}, off},
      {4, true, 0, 0, false, kTraKeep, kTraKeep},   {9, false, 1, 1, true, kTraKeep, kTraKeep},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.lamp, kf_AutoTransLamp(r.a, r.take, r.f, r.k, r.t, false, 0))
        << r.a << " " << r.take << " " << r.f << " " << r.k << " " << r.t;
    EXPECT_EQ(r.protected_lamp, kf_AutoTransLamp(r.a, r.take, r.f, r.k, r.t, true, 0))
        << "protected " << r.a << " " << r.take << " " << r.f << " " << r.k << " " << r.t;
  }
}

// CUT: (C, K, bus tally, DME tally); the protect rule always applies.
TEST_F(KeyFaderTlyTest, CutTableWithTheProtectRule) {
  const TraLamp off{1, 1};
  struct Row {
    int c, k;
    bool bus, dme;
    TraLamp lamp;
  } rows[] = {
      {1, 0, false, false, {3, 4}}, {2, 1, true, false, {3, 2}},  {3, 1, true, false, {3, 9}},
      {3, 0, true, false, {3, 2}},  {3, 0, false, true, {3, 9}},  {3, 1, false, false, {3, 2}},
      {0, 0, true, true, off},      {0, 1, true, false, {2, 9}},  {0, 1, false, true, {2, 9}},
      {0, 2, false, false, {2, 2}}, {4, 1, true, false, kTraKeep},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.lamp, kf_CutLamp(r.c, r.k, r.bus, r.dme, false, 1)) << r.c << " " << r.k << r.bus << r.dme;
    EXPECT_EQ(r.lamp.level < 0 ? kTraKeep : off, kf_CutLamp(r.c, r.k, r.bus, r.dme, true, 1)) << r.c;
  }
}

TEST_F(KeyFaderTlyTest, TypePositions) {
  const std::pair<int, int> table[] = {{2, 0}, {4, 1}, {8, 2}, {16, 3}, {18, 4}, {20, 5},
                                       {32, 6}, {0, -1}, {1, -1}, {33, -1}, {255, -1}};
  for (auto [type, pos] : table) EXPECT_EQ(pos, kf_TypePosition(type)) << type;
}

// Slot 1 = ME1 key 1 delegated: key 1 in its key transition with its
// fill bus (7) on air -> CUT red, AUTO TRANS (transition idle, take mode
// off) lit; off air CUT lit; the delegation lamp lit.  Slots 2..4 hold
// no ME: unlit.  A key code outside 32..39 leaves the lamps alone.
TEST_F(KeyFaderTlyTest, SlotLampsFromTheKeyStatus) {
  const int off = tlyStup_GlowLevel();
  Item(0x9E, 0x04, {0x00, 0x01});
  ASSERT_EQ(1, Value(0x9E, 0x04, 0));
  ASSERT_TRUE(MeXpt(kMe, 7, 5, true, false));
  Root();
  EXPECT_EQ(std::make_pair(2, 9), Lamp(4));   // CUT slot 1
  EXPECT_EQ(std::make_pair(2, 2), Lamp(8));   // AUTO TRANS slot 1
  EXPECT_EQ(std::make_pair(2, 2), Lamp(12));  // delegation slot 1
  for (int s = 1; s < 4; ++s) {
    EXPECT_EQ(std::make_pair(off, 1), Lamp(4 + s)) << s;
    EXPECT_EQ(std::make_pair(off, 1), Lamp(8 + s)) << s;
    EXPECT_EQ(std::make_pair(off, 1), Lamp(12 + s)) << s;
  }
  ASSERT_TRUE(MeXpt(kMe, 7, 5, false, false));
  Root();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(4));
  Posted();
  Root();
  EXPECT_EQ(0u, Posted()) << "the same status posts nothing";
  // Not delegated: delegation lamp unlit, slot lamps still shown.
  SetWord(1);
  Root();
  EXPECT_EQ(std::make_pair(off, 1), Lamp(12));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(4));
  // A key code outside 32..39 keeps both lamps.
  Pnlmain_Setdsk_fader_setup_dt_key(0, 0, 40);
  Item(0x9E, 0x04, {0x00, 0x00});
  Root();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(4));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(8));
  // ME 255: both unlit.
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 0, 255);
  Root();
  EXPECT_EQ(std::make_pair(off, 1), Lamp(4));
  EXPECT_EQ(std::make_pair(off, 1), Lamp(8));
}

// A delegation-protected ME: CUT unlit, but with take-button mode and F 0
// AUTO TRANS stays green; no fader request while protected.
TEST_F(KeyFaderTlyTest, ProtectedMeKeepsTheTakeButtonAutoTrans) {
  Item(0x9E, 0x04, {0x00, 0x01});
  ASSERT_TRUE(MeXpt(kMe, 7, 5, true, false));
  Stup(0x906B) = 1;
  Root();
  EXPECT_EQ(std::make_pair(2, 9), Lamp(4));
  EXPECT_EQ(std::make_pair(2, 4), Lamp(8));
  EXPECT_EQ(1u, g_requests.size());
  eng[kMeEnableAt + kMe] = 2;  // delegation-protected
  g_requests.clear();
  Root();
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(4));
  EXPECT_EQ(std::make_pair(2, 4), Lamp(8));
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(12));
  EXPECT_TRUE(g_requests.empty());
}

// The fader request of the primary slot: {5, ME, 40, 0, 1, key code}
// once per pass; the primary slot is the first delegated one (slot 1 when
// none is).
TEST_F(KeyFaderTlyTest, FaderRequestOfThePrimarySlot) {
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 2, 3);
  Pnlmain_Setdsk_fader_setup_dt_key(0, 2, 37);
  Root();
  ASSERT_EQ(1u, g_requests.size());
  EXPECT_EQ((Bytes{0, 5, kMe, 40, 0, 1, 32}), g_requests[0]);
  SetWord(3 << 4);  // slot 3 delegated
  Root();
  ASSERT_EQ(2u, g_requests.size());
  EXPECT_EQ((Bytes{0, 5, 3, 40, 0, 1, 37}), g_requests[1]);
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 2, 255);
  Root();
  EXPECT_EQ(2u, g_requests.size()) << "no request for a primary slot without an ME";
  // An inhibited module does nothing at all.
  SetWord(3);
  Stup(0x907B) = 1;
  Posted();
  memset(area, 0, lgarea::KF_LED);
  Root();
  EXPECT_EQ(2u, g_requests.size());
  EXPECT_EQ(0u, Posted());
}

// Type keys: the key's type at side 0 lights its position; with the
// independent key transition setting SHIFT_ON reads the other side and
// lights SHIFT.
TEST_F(KeyFaderTlyTest, TypeKeysAndShift) {
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32, 0, 4)));
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32, 1, 32)));
  NODE_BODY shift_off{kBlock, "SHIFT_OFF", nullptr, nullptr, 0, 0, nullptr};
  NODE_BODY shift_on{kBlock, "SHIFT_ON", nullptr, nullptr, 0, 0, nullptr};
  const auto lit = [&] {
    std::vector<int> v;
    for (int r = 16; r <= 22; ++r)
      if (Lamp(r) == std::make_pair(2, 2)) v.push_back(r - 16);
    return v;
  };
  devTly_PNU_X_KEY_FADER_type(&shift_on, area, 0);
  EXPECT_EQ(std::vector<int>{1}, lit()) << "without the independent setting side 0 (WIPE)";
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(2));
  // Independent key transition on ME1.
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x04, kMe, 0x01}));
  ASSERT_EQ(1, effImg_SysTransValue(1, 0x04, kMe));
  devTly_PNU_X_KEY_FADER_type(&shift_on, area, 0);
  EXPECT_EQ(std::vector<int>{6}, lit()) << "SHIFT_ON: side 1 (DME WIPE)";
  EXPECT_EQ(std::make_pair(2, 2), Lamp(2));
  devTly_PNU_X_KEY_FADER_type(&shift_off, area, 0);
  EXPECT_EQ(std::vector<int>{1}, lit());
  EXPECT_EQ(std::make_pair(tlyStup_GlowLevel(), 1), Lamp(2));
}

// SS mode: register 2 current and filled green, register 3 filled amber,
// the rest unlit; labels upper-cased on line 2; UNDO flashes once.
TEST_F(KeyFaderTlyTest, KeySnapshotSection) {
  EffTlyLinks& k = EffTly_Links();
  k.K_SS_Region_getSSCurRegNo_Disp = [](int me, int key) { return me == kMe && key == 0 ? 2 : 0; };
  k.K_SS_Region_SSisFilled = [](int, int, int reg) { return reg == 2 || reg == 3 ? 1 : 0; };
  k.K_SS_Region_getSSLabel = [](int, int, int reg) { return reg == 3 ? "wide" : ""; };
  k.PNU_X_G_dsk_kss_undo_take = [](int) { return std::exchange(g_undo, 0); };
  g_undo = 1;
  devTly_PNU_X_KEY_FADER_ss_on(&node, area, 0);
  const int off = tlyStup_GlowLevel();
  EXPECT_EQ(std::make_pair(2, 2), Lamp(0));  // SS
  EXPECT_EQ(std::make_pair(off, 1), Lamp(23));
  EXPECT_EQ(std::make_pair(2, 4), Lamp(24));
  EXPECT_EQ(std::make_pair(2, 2), Lamp(25));
  EXPECT_EQ(std::make_pair(off, 1), Lamp(26));
  EXPECT_EQ(std::make_pair(4, 2), Lamp(3)) << "UNDO flash";
  EXPECT_STREQ("  ", Chr(2)->disp.line[0].text);
  EXPECT_STREQ("WIDE", Chr(2)->disp.line[1].text);
  devTly_PNU_X_KEY_FADER_ss_on(&node, area, 0);
  EXPECT_EQ(std::make_pair(off, 1), Lamp(3)) << "one flash per undo";
  // SS off: SS, STORE and UNDO unlit; an unassigned slot shows blanks.
  devTly_PNU_X_KEY_FADER_ss_off(&node, area, 0);
  EXPECT_EQ(std::make_pair(off, 1), Lamp(0));
  EXPECT_STREQ("  ", Chr(1)->disp.line[0].text);
  EXPECT_STREQ(" ", Chr(1)->disp.line[1].text);
}

// Slot display outside SS mode: mix rate 5 frames -> attribute, 'M', two
// blanks, '5' after the channel text.
TEST_F(KeyFaderTlyTest, SlotDisplayRate) {
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32, 0, 2)));
  ASSERT_TRUE(Rov3({kMe, 0x98, 0x00, 0x01, 32, 0, 0x00, 0x05}));
  devTly_PNU_X_KEY_FADER_ss_off(&node, area, 0);
  const std::string first = Chr(0)->disp.line[0].text;
  EXPECT_NE(std::string::npos, first.find("\x81M  5")) << first;
}

// The slot display shows the rate and type of the side the module reads:
// side 0 without the independent key transition setting; with it and key
// id 0, side 1 while SHIFT_OFF is not selected.
TEST_F(KeyFaderTlyTest, SlotDisplayRateOfTheShownSide) {
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32, 0, 2)));   // side 0: mix
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32, 1, 4)));   // side 1: wipe
  ASSERT_TRUE(Rov3({kMe, 0x98, 0x00, 0x01, 32, 0, 0x00, 0x05}));
  ASSERT_TRUE(Rov3({kMe, 0x98, 0x00, 0x01, 32, 1, 0x00, 0x17}));
  const auto line = [&] {
    devTly_PNU_X_KEY_FADER_ss_off(&node, area, 0);
    return std::string(Chr(0)->disp.line[0].text);
  };
  std::string text = line();
  EXPECT_NE(std::string::npos, text.find("\x81M  5")) << text;
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x04, kMe, 0x01}));
  text = line();
  EXPECT_NE(std::string::npos, text.find("\x81W 17")) << text;
}

}  // namespace
}  // namespace tly_test
