// The crosspoint tally helpers on status images filled from the switcher
// stand-in's answers: the seeded crosspoint, pair information, name and
// colour packets go through the command handler's decoders, then the
// lamps and names are read back as the tallies read them.
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "switcher/swr_seed.h"
#include "switcher/swr_status.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

class TlySwitcherTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    XptTly_Links().MeXptMacroBusToSspBus = [](int code) { return code; };
    led.addr = {1, 0, LG_DEV_LED_BTN, 1};
  }
  // Runs a stand-in status packet (wire form) through the decoders.
  static bool Take(const std::vector<uint8_t>& p) {
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                          ZvkXBuf_TallyUnit(1), nullptr) == 1;
  }
  // Pair information, names and colours of both halves of a pair.
  void TakePair(int pair) {
    ASSERT_TRUE(Take(sw.PairInfoPacket(pair))) << pair;
    uint8_t e[6];
    ASSERT_TRUE(sw.PairInfo(pair, e));
    for (int half = 0; half < 2; ++half) {
      const int kind = e[half];
      const uint16_t code = static_cast<uint16_t>(e[2 + 2 * half] << 8 | e[3 + 2 * half]);
      ASSERT_TRUE(Take(sw.NamePacket(kind, code))) << pair << "/" << half;
      ASSERT_TRUE(Take(sw.ColourPacket(kind, code))) << pair << "/" << half;
    }
  }
  // What the stand-in holds of a pair half: its name and colour.
  std::pair<std::string, int> Held(int pair, int half) const {
    uint8_t e[6];
    EXPECT_TRUE(sw.PairInfo(pair, e));
    const uint16_t code = static_cast<uint16_t>(e[2 + 2 * half] << 8 | e[3 + 2 * half]);
    return {sw.Name(e[half], code), sw.Colour(e[half], code)};
  }
  XptLampArgs Args(uint16_t sel, uint16_t pair, int sel_colour) {
    XptLampArgs a{};
    a.sel_pair = sel;
    a.btn_pair = pair;
    a.partner_pair = 0xFFFF;
    a.sel_colour = sel_colour;
    a.me = 1;
    a.dme_row = 255;
    a.macro_bus = MEBUS_A;
    a.bkgd_row = 1;
    a.setup_me = 1;
    return a;
  }
  SwrStatus sw{1};
  LgDevLedStatus_t led{};
};

TEST_F(TlySwitcherTest, ButtonLampsFromTheSwitchersCrosspoints) {
  // ME 1's A bus as the switcher reports it: on air, its seeded source.
  ASSERT_TRUE(Take(sw.CrosspointPacket(1, MEBUS_A)));
  const SwrStatus::Xpt held = sw.Crosspoint(1, MEBUS_A);
  const XptBusEntry e = pnu_x_xpt_DecodeEntry(tlyImg_MeBusEntry(1, MEBUS_A));
  ASSERT_EQ(held.pair, e.pair);
  ASSERT_TRUE(held.on_air);
  SysTallyQuery_t q{};
  G_systally_bus_info(0, 1, MEBUS_A, &q);
  const int on_air = devTly_getZvkSystemTally(e.on_air, &q);
  EXPECT_EQ(1, on_air);

  const uint16_t other = static_cast<uint16_t>(e.pair % 300 + 1);
  TakePair(other);
  Stup(0x908C) = 1;
  Stup(0x908F, 1) = 1;
  // Selected and on air: lit red.
  devTlyMacrolightingLed_pnu_x(Args(e.pair, e.pair, on_air ? PMP_COL_RED : PMP_COL_AMBER), &led);
  EXPECT_EQ(std::make_pair(2, 9), std::make_pair(int(led.lamp), int(led.color)));
  // Another source: the unlit lamp glows in the source's colour.
  devTlyMacrolightingLed_pnu_x(Args(e.pair, other, PMP_COL_RED), &led);
  EXPECT_EQ(std::make_pair(1, 16 + Held(other, 0).second), std::make_pair(int(led.lamp), int(led.color)));
  // A button without a source, and an inhibited one.
  devTlyMacrolightingLed_pnu_x(Args(e.pair, 0xFFFF, PMP_COL_RED), &led);
  EXPECT_EQ(std::make_pair(1, 1), std::make_pair(int(led.lamp), int(led.color)));
  devTlyMacrolightingLed_pnu_x(Args(e.pair, 0x8000 | other, PMP_COL_RED), &led);
  EXPECT_EQ(std::make_pair(0, 1), std::make_pair(int(led.lamp), int(led.color)));
}

TEST_F(TlySwitcherTest, NamesAndIndicatorsFromTheNameAnswers) {
  const int pair = 57;
  TakePair(pair);
  char out[kNameOutSize];
  for (int half = 0; half < 2; ++half) {
    ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, pair, half, out)) << half;
    EXPECT_EQ(Held(pair, half).first, std::string(out)) << half;
    int level = 0, colour = 0;
    ASSERT_TRUE(pnu_x_XPT_Indicator(pair, half, &level, &colour));
    EXPECT_EQ(16 + Held(pair, half).second, colour);
  }
  // The name on a character display: one record, none on a repeat.
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, pair, 0, out));
  LgDevCharDispStatus_t disp{};
  disp.addr = {1, 0, LG_DEV_CHARDISP, 1};
  uint8_t modes[2] = {0, 0};
  Posted();
  pnu_x_me_xpt_CharDisp(&disp, 0, modes, out, "");
  pnu_x_me_xpt_CharDisp(&disp, 0, modes, out, "");
  EXPECT_EQ(1u, Posted());
  // A name the switcher changes shows at the next draw.
  uint8_t e[6];
  ASSERT_TRUE(sw.PairInfo(pair, e));
  ASSERT_TRUE(Take(sw.SetName(e[0], static_cast<uint16_t>(e[2] << 8 | e[3]), "VTR 7")));
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, pair, 0, out));
  EXPECT_STREQ("VTR 7", out);
  pnu_x_me_xpt_CharDisp(&disp, 0, modes, out, "");
  EXPECT_EQ(1u, Posted());
  EXPECT_STREQ("VTR 7", disp.disp.line[0].text);
}

}  // namespace
}  // namespace tly_test
