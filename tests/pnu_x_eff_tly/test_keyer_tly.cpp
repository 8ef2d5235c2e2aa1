// The keyer modules' lamp and legend writers on module 0's block status
// area: the lamp state table, the change rule (glow changes and refresh
// marks are followed), the function-code lamp lookup, the legend and
// knob display writers with exact compares, all-off, and the state
// getters' range errors.
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node_trees.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keybus.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

class KeyerTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    Keyer_ResetForTest();
    devAct_PNU_X_KEYER_DevButton_Tbl_Init();
    Address();
    Posted();
  }
  // Each record on a device of its own, as the block connection sets them.
  void Address() {
    area = LgBlockStatus + lgarea::KEYER_AREA;
    memset(area, 0, lgarea::KEYER_SIZE);
    for (int i = 0; i < 24; ++i) Led24(i)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(i + 1)};
    for (int i = 0; i < 16; ++i) Led16(i)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(i + 33)};
    for (int i = 0; i < 8; ++i) DmeLed(i)->addr = {0, 1, PMP_DEV_LED, static_cast<uint8_t>(i + 1)};
    for (int i = 0; i < 8; ++i) Legend(i)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(i + 17)};
    for (int i = 0; i < 5; ++i) Knob(i)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(i + 1)};
  }
  void TearDown() override {
    Keyer_ResetForTest();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Led24(int i) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KEYER_LED24 + i * LG_REC_LED); }
  LgDevLedStatus_t* Led16(int i) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KEYER_LED16 + i * LG_REC_LED); }
  LgDevLedStatus_t* DmeLed(int i) { return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KEYER_LED8 + i * LG_REC_LED); }
  LgDevCharDispStatus_t* Legend(int i) {
    return reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::KEYER_CHR8 + i * LG_REC_CHR);
  }
  LgDevCharDispStatus_t* Knob(int i) {
    return reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::KEYER_CHR5 + i * LG_REC_CHR);
  }
  static std::pair<int, int> Lamp(const LgDevLedStatus_t* r) { return {r->lamp, r->color}; }

  uint8_t* area = nullptr;
};

TEST_F(KeyerTlyTest, LampStateTable) {
  const struct {
    int state, level, colour;
  } rows[] = {{0, 0, 1},  {1, 2, 9},  {2, 2, 4},  {3, 2, 2},  {4, 1, 2},   {7, 1, 1},  {8, 2, 1}, {9, 2, 3},
              {10, 2, 5}, {11, 2, 6}, {12, 2, 7}, {13, 2, 8}, {255, 0, 0}, {5, 0, 0},  {6, 0, 0}, {14, 0, 0}};
  for (const auto& r : rows) {
    int level = -1, colour = -1;
    keyer_LedPair(r.state, 0, &level, &colour);
    EXPECT_EQ(r.level, level) << r.state;
    EXPECT_EQ(r.colour, colour) << r.state;
    keyer_LedPair(r.state, 1, &level, &colour);
    const bool off_level = r.state == 0 || r.state == 5 || r.state == 6 || r.state == 14;
    EXPECT_EQ(off_level ? 1 : r.level, level) << "glow on " << r.state;
  }
}

// Same state twice: one post.  Glow on: an off lamp goes to (1, 1);
// glow off again: back to (0, 1), posted.  A refresh mark (4, 2) on a
// dark lamp: state 255 posted again.  A missing record: nothing.
TEST_F(KeyerTlyTest, LampChangeRule) {
  LgDevLedStatus_t* r = Led24(0);
  EXPECT_TRUE(lgDev_keyer_led(r, 1));
  EXPECT_FALSE(lgDev_keyer_led(r, 1));
  EXPECT_EQ(1u, Posted());
  EXPECT_TRUE(lgDev_keyer_led(r, 0));
  EXPECT_EQ(std::make_pair(0, 1), Lamp(r));
  Stup(0x908C) = 1;
  EXPECT_TRUE(lgDev_keyer_led(r, 0));
  EXPECT_EQ(std::make_pair(1, 1), Lamp(r));
  Stup(0x908C) = 0;
  EXPECT_TRUE(lgDev_keyer_led(r, 0)) << "glow off leaves no lamp glowing";
  EXPECT_EQ(std::make_pair(0, 1), Lamp(r));
  EXPECT_TRUE(lgDev_keyer_led(r, 255));
  r->lamp = 4, r->color = 2;  // refresh mark
  EXPECT_TRUE(lgDev_keyer_led(r, 255)) << "a dark lamp is sent again after a refresh";
  EXPECT_EQ(std::make_pair(0, 0), Lamp(r));
  Posted();
  EXPECT_FALSE(lgDev_keyer_led(nullptr, 1));
  EXPECT_EQ(0u, Posted());
}

// Function codes to lamps through the button table, each on its tag's
// record: ME1 (code 1, 0x50101) on the second record, ME 0 (0x50100) on
// the first, DME channel 1 (208) on record 16, override (224) on the
// second run's record 8; a code no button carries: none.
TEST_F(KeyerTlyTest, LampOfAFunctionCode) {
  EXPECT_EQ(Led24(1), PNU_X_Keyer_getLedMessId(0, 1));
  EXPECT_EQ(Led24(0), PNU_X_Keyer_getLedMessId(0, 0));
  EXPECT_EQ(Led24(5), PNU_X_Keyer_getLedMessId(0, 5));
  EXPECT_EQ(Led24(16), get_keyer_phs_led_message_id_dme(0, 0));
  EXPECT_EQ(Led24(23), get_keyer_phs_led_message_id_dme(7, 0));
  EXPECT_EQ(Led16(8), PNU_X_Keyer_getLedMessId(0, 224));
  EXPECT_EQ(nullptr, PNU_X_Keyer_getLedMessId(0, 99));
  EXPECT_EQ(nullptr, PNU_X_Keyer_getLedMessId(4, 1));
  EXPECT_EQ(nullptr, get_keyer_phs_led_message_id_dme(8, 0));
  EXPECT_EQ(1, devTly_PNU_X_keyer_Duallink_DmeChk());
}

// Exact compares: a knob value "100" -> "10" is sent; the same lines are
// not; a legend whose value alone changes is sent.
TEST_F(KeyerTlyTest, DisplayWritersCompareExactly) {
  EXPECT_TRUE(PNU_X_disp_2lineset(Knob(0), "Gain", "100"));
  EXPECT_TRUE(PNU_X_disp_2lineset(Knob(0), "Gain", "10"));
  EXPECT_STREQ("10", Knob(0)->disp.line[1].text);
  EXPECT_FALSE(PNU_X_disp_2lineset(Knob(0), "Gain", "10"));
  EXPECT_TRUE(PNU_X_disp_2lineset(Knob(0), "Gai", "10"));
  EXPECT_EQ(2, Knob(0)->disp.line_count);
  EXPECT_EQ(1, Knob(0)->disp.line[0].attr_a);
  EXPECT_EQ(3, Knob(0)->disp.line[1].attr_a);
  EXPECT_TRUE(PNU_X_disp_3lineset(Legend(0), "KEY|1||", 0));
  EXPECT_FALSE(PNU_X_disp_3lineset(Legend(0), "KEY|1||", 0));
  EXPECT_TRUE(PNU_X_disp_3lineset(Legend(0), "KEY|1||", 3));
  EXPECT_TRUE(PNU_X_disp_3lineset(Legend(0), "KEY|", 3));
  EXPECT_EQ(3, Legend(0)->disp.value);
  EXPECT_EQ(6u, Posted());
  // A line longer than the record holds is cut and terminated.
  const std::string long_line(300, 'x');
  EXPECT_TRUE(PNU_X_disp_2lineset(Knob(1), long_line.c_str(), long_line.c_str()));
  EXPECT_EQ(200u, strlen(Knob(1)->disp.line[0].text));
  EXPECT_EQ(200u, strlen(Knob(1)->disp.line[1].text));
}

TEST_F(KeyerTlyTest, AllOff) {
  lgDev_keyer_led(Led24(3), 1);
  lgDev_keyer_led(Led16(2), 3);
  PNU_X_disp_2lineset(Knob(4), "Gain", "10");
  Posted();
  PNU_X_disp_AllOff(0);
  EXPECT_EQ(std::make_pair(0, 1), Lamp(Led24(3)));
  EXPECT_EQ(std::make_pair(0, 1), Lamp(Led16(2)));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(std::make_pair(0, 0), Lamp(DmeLed(i))) << i;
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(" |||", Legend(i)->disp.line[0].text) << i;
  EXPECT_STREQ(" ", Knob(4)->disp.line[0].text);
  EXPECT_STREQ(" ", Knob(4)->disp.line[1].text);
  // 40 lamps, 8 DME lamps, 8 legends, 5 knob displays.
  EXPECT_EQ(61u, Posted());
  PNU_X_disp_AllOff(0);
  EXPECT_EQ(0u, Posted());
}

// The first bad argument decides; ten lines per argument and getter.
TEST_F(KeyerTlyTest, StateGettersRefuseBadArguments) {
  EXPECT_EQ(0, Pnlstatus_GetColorMix(3, 5, 7));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(-1, Pnlstatus_GetColorMix(4, 9, 9));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Pnlstatus_GetColorMix : key_no="));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_GetColorMix : key_no=4 Over", 3));
  EXPECT_EQ(-1, Pnlstatus_GetS_Edge(0, 6, 0));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_GetS_Edge : me_no=6 Over", 3));
  EXPECT_EQ(-1, Pnlstatus_GetM_Mask(0, 0, -1));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_GetM_Mask : key_wk=-1 Over", 3));
  EXPECT_TRUE(LogHas("#ERR#"));
}

// The knob displays' writes reach the keyer function buttons through the
// installed slots, each table on its own cell; a write out of range
// stores nothing.
TEST_F(KeyerTlyTest, StatesReachTheKeyerThroughTheSlots) {
  EffLinks saved = Eff_Links();
  PnuXEffTly_InstallHooks();
  const EffLinks& L = Eff_Links();
  ASSERT_TRUE(L.Pnlstatus_GetColorMix && L.Pnlstatus_GetS_Edge && L.Pnlstatus_GetM_Mask);
  Pnlstatus_SetColorMix(3, 5, 7, 1);
  Pnlstatus_SetS_Edge(1, 2, 3, 2);
  Pnlstatus_SetM_Mask(0, 0, 0, 3);
  Pnlstatus_SetColorMix(4, 0, 0, 9);
  Pnlstatus_SetS_Edge(0, 6, 0, 9);
  Pnlstatus_SetM_Mask(0, 0, 8, 9);
  const struct {
    int module, me, key, mix, edge, mask;
  } cases[] = {{3, 5, 7, 1, 0, 0}, {1, 2, 3, 0, 2, 0}, {0, 0, 0, 0, 0, 3}, {3, 0, 0, 0, 0, 0}, {0, 5, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.mix, L.Pnlstatus_GetColorMix(c.module, c.me, c.key)) << c.module << c.me << c.key;
    EXPECT_EQ(c.edge, L.Pnlstatus_GetS_Edge(c.module, c.me, c.key)) << c.module << c.me << c.key;
    EXPECT_EQ(c.mask, L.Pnlstatus_GetM_Mask(c.module, c.me, c.key)) << c.module << c.me << c.key;
  }
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_SetColorMix : key_no=4 Over", 3));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_SetS_Edge : me_no=6 Over", 3));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_SetM_Mask : key_wk=8 Over", 3));
  Pnlstatus_SetColorMix(3, 5, 7, 0);
  Pnlstatus_SetS_Edge(1, 2, 3, 0);
  Pnlstatus_SetM_Mask(0, 0, 0, 0);
  Eff_Links() = saved;
}

// ---- delegation tally of the tree's root -------------------------------------------------------
// Module 0 (block 117) on its tree, delegated to ME 1 and its third key
// (key index 2).  Its lamps by function code: ME c at record c, the key
// transitions 176 and 177 at 6 and 7, key j at 8 + j, the assignable
// buttons on the second run's records 0..7 and the extra buttons (224
// override, 225 DME trace, 227 external DME, 228 frame memory feed, 112,
// 229 auto link) on its records 8..14.
constexpr int kTreeBlock = 117, kMe = 1, kKey = 2;
constexpr size_t kMeEnableAt = 9813;  // engineering setup: 1 enabled, 2 delegation-inhibited

class KeyerDeleTest : public KeyerTlyTest {
 protected:
  void SetUp() override {
    KeyerTlyTest::SetUp();
    UseInitStatus();
    for (int m = 0; m < 6; ++m) eng[kMeEnableAt + m] = 1;
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTreeBlock, NodeList_PNU_X_KEYER_default, NodeStatus_PNU_X_KEYER_default, 11));
    lgBlock_init();
    LgBlockConvDataTbl[kTreeBlock].block = kTreeBlock;
    node_controlPassAll();
    Address();
    Deleg(kMe, kKey, 0);
    Posted();
  }
  void Deleg(int me, int key, int tran) {
    Pnlmain_SetKeyerControlMe(0, me);
    GinitSts_keyDeleSet(me, 0, InitStatus_Global(), static_cast<uint8_t>(key));
    GinitSts_tranDeleSet(me, 0, InitStatus_Global(), static_cast<uint8_t>(tran));
  }
  void Go(const char* path) {
    ASSERT_EQ(1, node_setByAbsPath(kTreeBlock, path));
    node_controlPassAll();
  }
  void Tally() { devTly_PNU_X_keyer_dele(lgBlock_getNodeList(kTreeBlock), area, 0); }
  static void ClearImage() { memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally); }
  // Bus `bus` of ME `me` on air (pair 33).
  static void OnAir(int me, int bus) { ASSERT_TRUE(MeXpt(me, bus, 33, true, false)); }
  LgDevLedStatus_t* MeLed(int me) { return Led24(me); }
  LgDevLedStatus_t* KeyLed(int key) { return Led24(8 + key); }
  // The state a lamp shows: mode word, brightness, colour, as the lamp
  // table gives them with the glow off.
  static void Shows(int state, const LgDevLedStatus_t* r, const std::string& what) {
    const struct {
      int state, level, colour;
    } table[] = {{0, 0, 1}, {1, 2, 9}, {3, 2, 2}};
    for (const auto& t : table)
      if (t.state == state) {
        const uint32_t mode = r->status;  // packed record: read by value
        const int level = r->lamp, colour = r->color;
        EXPECT_EQ(static_cast<uint32_t>(state), mode) << what;
        EXPECT_EQ(t.level, level) << what;
        EXPECT_EQ(t.colour, colour) << what;
        return;
      }
    ADD_FAILURE() << "no state " << state;
  }
};

// Inhibited with the key control module status 0: every lamp off, the DME
// lamps dark, the legends blank.  With status 1 the module still shows.
TEST_F(KeyerDeleTest, InhibitedModuleWithStatusZeroShowsNothing) {
  Tally();
  Shows(3, MeLed(kMe), "delegated ME");
  Shows(3, KeyLed(kKey), "delegated key");
  pnlStup_KeyControlModuleInhibit_SetStatus(0, 1);
  Stup(0x90A9) = 1;
  Tally();
  Shows(3, MeLed(kMe), "inhibited, status 1");
  Stup(0x90A9) = 0;
  Tally();
  Shows(0, MeLed(kMe), "inhibited, status 0");
  Shows(0, KeyLed(kKey), "inhibited, status 0");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(std::make_pair(0, 0), Lamp(DmeLed(i))) << i;
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(" |||", Legend(i)->disp.line[0].text) << i;
  pnlStup_KeyControlModuleInhibit_SetStatus(0, 0);
}

// The delegated ME's button: on air (1) when either of its two buses is,
// else on (3); buses 0 and 1, or 2 and 6 while the sub key transition
// node is active.  The other ME buttons off; a delegation-inhibited ME
// shows its button off.
TEST_F(KeyerDeleTest, MeButtonFollowsTheOnAirOfItsTwoBuses) {
  const struct {
    bool sub;
    std::vector<int> on_air;
    int state;
  } cases[] = {
      {false, {}, 3},  {false, {0}, 1}, {false, {1}, 1},   {false, {2, 6}, 3}, {false, {0, 1}, 1},
      {true, {}, 3},   {true, {2}, 1},  {true, {6}, 1},    {true, {0, 1}, 3},
  };
  for (const auto& c : cases) {
    Go(c.sub ? "PNU_X_KEYER@KEY@TRA_S_M" : "PNU_X_KEYER@KEY@KEY_M");
    ClearImage();
    for (int bus : c.on_air) OnAir(kMe, bus);
    OnAir(kMe + 1, c.sub ? 2 : 0);  // another ME on air changes nothing
    Tally();
    std::string what = std::string(c.sub ? "sub" : "main") + " buses on air:";
    for (int bus : c.on_air) what.append(" ").append(std::to_string(bus));  // by append: no GCC 12 -O2 false bound
    Shows(c.state, MeLed(kMe), what);
    for (int m = 0; m < 6; ++m)
      if (m != kMe) Shows(0, MeLed(m), what + ", ME " + std::to_string(m));
  }
  eng[kMeEnableAt + kMe] = 2;
  Tally();
  Shows(0, MeLed(kMe), "delegation-inhibited ME");
}

// The delegated key's button: on air (1) with either of its buses (key 3:
// buses 9 and 10) or its DME group on air, else 3; off (with every other
// key) while the transition delegation is 1 or 3.
TEST_F(KeyerDeleTest, KeyButtonShowsTheDelegatedKeyUnlessATransitionIs) {
  const struct {
    const char* what;
    int tran;
    std::vector<int> on_air;
    bool dme;
    int state;
  } cases[] = {
      {"nothing on air", 0, {}, false, 3},
      {"first bus", 0, {9}, false, 1},
      {"second bus", 0, {10}, false, 1},
      {"key 1's bus", 0, {7}, false, 3},
      {"DME channels 1 and 2 on ME 1, external bus on air", 0, {5}, true, 1},
      {"the external bus alone", 0, {5}, false, 3},
      {"key transition delegation 2", 2, {9}, false, 1},
      {"main key transition", 1, {9}, false, 0},
      {"sub key transition", 3, {9}, false, 0},
  };
  for (const auto& c : cases) {
    Deleg(kMe, kKey, c.tran);
    ClearImage();
    for (int bus : c.on_air) OnAir(kMe, bus);
    if (c.dme) {
      // Allocation: channels 1 and 2 on air on ME 1 (wire: bit 7 on air,
      // the ME in the low bits; target key + 64).
      std::vector<uint8_t> b{0xA0, 0xA0, 0x00};
      b.resize(3 + 16, 0);
      b[3] = b[5] = static_cast<uint8_t>(0x80 | kMe);
      b[4] = b[6] = 64 + kKey;
      ASSERT_TRUE(Rov3(b));
    }
    Tally();
    Shows(c.state, KeyLed(kKey), c.what);
    for (int j = 0; j < 8; ++j)
      if (j != kKey) Shows(0, KeyLed(j), std::string(c.what) + ", key " + std::to_string(j));
  }
}

// Transition delegation 0: both transition buttons off, the key
// functions left to their own tallies.  Otherwise main (176) or sub (177)
// on by the active node, and every key function lamp off.
TEST_F(KeyerDeleTest, KeyTransitionButtonsAndTheKeyFunctions) {
  LgDevLedStatus_t* main_tr = Led24(6);
  LgDevLedStatus_t* sub_tr = Led24(7);
  LgDevLedStatus_t* lum = Led16(0);       // code 32
  LgDevLedStatus_t* resizer = Led16(6);   // code 114
  LgDevLedStatus_t* show_key = Led16(13); // code 112
  auto light_functions = [&] {
    for (LgDevLedStatus_t* r : {lum, resizer, show_key}) lgDev_keyer_led(r, 3);
  };
  const struct {
    int tran;
    bool sub;
    int main_state, sub_state, function_state;
  } cases[] = {{0, false, 0, 0, 3}, {0, true, 0, 0, 3}, {1, false, 3, 0, 0}, {2, false, 3, 0, 0}, {3, true, 0, 3, 0}};
  for (const auto& c : cases) {
    Deleg(kMe, kKey, c.tran);
    Go(c.sub ? "PNU_X_KEYER@KEY@TRA_S_M" : "PNU_X_KEYER@KEY@TRA_M");
    light_functions();
    Tally();
    const std::string what = "delegation " + std::to_string(c.tran) + (c.sub ? " sub" : " main");
    Shows(c.main_state, main_tr, what + ", main");
    Shows(c.sub_state, sub_tr, what + ", sub");
    Shows(c.function_state, lum, what + ", LUM key");
    Shows(c.function_state, resizer, what + ", resizer");
    Shows(c.function_state, show_key, what + ", show key");
  }
}

// The extra buttons, each on (3) when its condition holds.  The external
// DME selection of ME 1 {ME byte, key byte} as the switcher reports it.
TEST_F(KeyerDeleTest, ExtraButtons) {
  LgDevLedStatus_t* override_led = Led16(8);
  LgDevLedStatus_t* trace = Led16(9);
  LgDevLedStatus_t* ext_dme = Led16(11);
  LgDevLedStatus_t* feed = Led16(12);
  LgDevLedStatus_t* auto_link = Led16(14);
  auto ext_selection = [](int me_byte, int key_byte) {
    ASSERT_TRUE(Rov3({0xA0, 0xA8, 0x00, static_cast<uint8_t>(me_byte), static_cast<uint8_t>(key_byte)}));
  };
  ext_selection(kMe, kKey + 1);
  Tally();
  for (auto* r : {override_led, trace, ext_dme, feed, auto_link}) Shows(0, r, "nothing held");

  Pnlmain_SetKeyerAutoLink(0, 1);
  Keyer_SetOverRide(0, 1);
  Go("PNU_X_KEYER@DME_KEY@DME_TRACE");
  Tally();
  Shows(3, auto_link, "auto link");
  Shows(3, override_led, "override held");
  Shows(3, trace, "DME trace mode");
  Shows(0, ext_dme, "another key selected");
  Shows(0, feed, "no feed request");

  ext_selection(kMe, kKey);
  Keyer_SetFmFeedReq(1);
  Tally();
  Shows(3, ext_dme, "the module's key selected");
  Shows(3, feed, "feed request with a selection");
  Deleg(kMe, kKey, 2);
  Tally();
  Shows(0, ext_dme, "the module's key, transition delegation 2");

  Deleg(kMe, kKey, 0);
  Pnlmain_SetKeyerAutoLink(0, 0);
  Keyer_SetOverRide(0, 0);
  Keyer_SetFmFeedReq(0);
  Go("PNU_X_KEYER@DME_KEY@DME_DEF");
  Tally();
  for (auto* r : {override_led, trace, feed, auto_link}) Shows(0, r, "released");
  Shows(3, ext_dme, "still selected");

  // A delegation-inhibited ME shows its extra buttons off.
  Keyer_SetOverRide(0, 1);
  eng[kMeEnableAt + kMe] = 2;
  Tally();
  Shows(0, ext_dme, "delegation-inhibited ME");
  Shows(0, override_led, "delegation-inhibited ME");
  Keyer_SetOverRide(0, 0);
}

// Page 2 of the assignable buttons leaves three without a function: their
// lamps go off; the ones with a function are left to their tallies.
TEST_F(KeyerDeleTest, ButtonsWithoutAFunctionAreOff) {
  for (int i = 0; i < 8; ++i) lgDev_keyer_led(Led16(i), 3);
  Pnlmain_Setkeyer_assign_shift(0, kMe, kKey, 2);
  devAct_PNU_X_keyer_shift_toggle(0, kMe, kKey);
  ASSERT_EQ(255u, devAct_PNU_X_KEYER_DevButton_Tbl_Func(0, 28));
  Tally();
  for (int i = 0; i < 8; ++i) Shows(i >= 4 && i <= 6 ? 0 : 3, Led16(i), "assignable " + std::to_string(i));
}

// A pass with nothing changed sends nothing.
TEST_F(KeyerDeleTest, ASecondPassSendsNothing) {
  OnAir(kMe, 0);
  Tally();
  EXPECT_GT(Posted(), 0u);
  Tally();
  EXPECT_EQ(0u, Posted());
  Shows(1, MeLed(kMe), "on air");
}

}  // namespace
}  // namespace tly_test
