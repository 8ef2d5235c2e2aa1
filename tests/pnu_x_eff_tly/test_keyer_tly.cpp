// The keyer modules' lamp and legend writers on module 0's block status
// area: the lamp state table, the change rule (glow changes and refresh
// marks are followed), the function-code lamp lookup, the legend and
// knob display writers with exact compares, all-off, and the state
// getters' range errors.
#include <cstring>

#include "lgblock/lgblock_status.h"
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
    area = LgBlockStatus + lgarea::KEYER_AREA;
    memset(area, 0, lgarea::KEYER_SIZE);
    // Each record on a device of its own, as the block connection sets them.
    for (int i = 0; i < 24; ++i) Led24(i)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(i + 1)};
    for (int i = 0; i < 16; ++i) Led16(i)->addr = {0, 1, PMP_DEV_LED_BTN, static_cast<uint8_t>(i + 33)};
    for (int i = 0; i < 8; ++i) DmeLed(i)->addr = {0, 1, PMP_DEV_LED, static_cast<uint8_t>(i + 1)};
    for (int i = 0; i < 8; ++i) Legend(i)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(i + 17)};
    for (int i = 0; i < 5; ++i) Knob(i)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(i + 1)};
    Posted();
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

// Function codes to lamps through the button table: ME1 (code 1) on the
// first record, DME channel 1 (208) on record 16, override (224) on the
// second run's record 8; a code no button carries: none.
TEST_F(KeyerTlyTest, LampOfAFunctionCode) {
  EXPECT_EQ(Led24(0), PNU_X_Keyer_getLedMessId(0, 1));
  EXPECT_EQ(Led24(5), PNU_X_Keyer_getLedMessId(0, 0));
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

}  // namespace
}  // namespace tly_test
