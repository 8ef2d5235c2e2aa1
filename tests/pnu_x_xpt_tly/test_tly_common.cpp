// Shared tally helpers: system tally and high-tally flags, transport
// lamp codes, the keyframe normal/reverse lamp, the fader indicator and
// the time code digits.
#include "tly_fixture.h"

namespace tly_test {
namespace {

// ---- fakes of the neighbours ----
struct Fakes {
  std::vector<std::pair<int, uint32_t>> tl_asked;  // (query, mask)
  uint32_t tl_states = 0;                           // bit q: the devices are in state q
  int macro_state = 0;                              // 0: no attachment
  int macro_asked = 0;
  std::vector<int> serial;  // setSendFlag_SerialOut
  int system_bit = 0;
  uint64_t dev_status = 0, dev_ref = 0;
  int norm_rev = 0;
  int fader_active = 0, fader_dir = 0;
  uint16_t fader_pos = 0;
};
// The link lambdas capture nothing, so they reach the running test's fakes through this pointer.
// It has to be set before a link is called and is valid only while the installing fixture lives.
Fakes* F = nullptr;

// Replaces the neighbours' entry points with fakes that read `f` at call time, so a test can
// change a field between two calls and the next lookup sees it. A test may still overwrite single
// links afterwards.
void install(Fakes& f) {
  F = &f;
  XptTlyLinks& k = XptTly_Links();
  // The mask is recorded but does not affect the answer: bit q of tl_states alone decides, so q
  // must stay below 32.
  k.TLMC_GetDevStatus = [](int q, uint32_t mask) {
    F->tl_asked.emplace_back(q, mask);
    return static_cast<int>((F->tl_states >> q) & 1u);
  };
  // State 0 returns 0 (nothing attached); another value returns 1 and hands the state out.
  k.MacroAttachRegStatus = [](uint32_t, int, const uint8_t*, int, int, int, int* state) {
    ++F->macro_asked;
    *state = F->macro_state;
    return F->macro_state != 0 ? 1 : 0;
  };
  // Passes the registered state straight through, so the macro number in a test case is the one
  // the lamp rules see.
  k.MacroEventRunSts = [](int state, int) { return state; };
  k.setSendFlag_SerialOut = [](int bus) { F->serial.push_back(bus); };
  k.sysTallyGetZvk = [](const SysTallyQuery_t*) { return F->system_bit; };
  // Hands out the address, not a copy: the code under test clears mark bits through it and the
  // test reads the result in f.dev_status.
  k.PnlBuf_DevStatus = []() { return &F->dev_status; };
  k.PnlBuf_DevRef = []() { return F->dev_ref; };
  k.TLKF_GetNormRev = [](const RegionSelect_t*) { return F->norm_rev; };
  // The position is written even when the fader is inactive; the return value carries the active
  // flag.
  k.TLKF_GetFaderStatus = [](const RegionSelect_t*, uint8_t*, uint16_t* pos) {
    *pos = F->fader_pos;
    return F->fader_active;
  };
  k.TLKF_GetCurrentFaderDirection = []() { return F->fader_dir; };
}

class TlyCommonTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    // Runs after the base set-up so that the fakes are in place when the test body starts.
    install(f);
  }
  Fakes f;
  const LgDevEntry_t dev{60, LG_DEV_LED_BTN, 3};
};

// Turns a query into the bit the timeline fake tests; OR several together to have the devices in
// more than one state at once.
constexpr uint32_t S(TlmcQuery q) { return 1u << q; }

// One row per lamp rule. The macro state can override the device: with the PLAY bit set, macro 0
// wants 3, macro 1 wants 5 and macro 4 wants 0.
TEST_F(TlyCommonTest, TransportLampCodesFollowTheTable) {
  enum Helper { REW, FF, REC, PLAY, CUE, STOP, ALLSTOP };
  struct Case {
    const char* name;
    Helper h;
    uint32_t mask, states;
    int macro, want;
  } cases[] = {
      {"rew device", REW, 0x1, S(TLMC_REW), 0, 3},
      {"ff device", FF, 0x4, S(TLMC_FF), 0, 3},
      {"rew idle", REW, 0x1, 0, 0, 0},
      {"rec", REC, 0x2, S(TLMC_REC), 0, 1},
      {"play playing", PLAY, 0x1, S(TLMC_PLAY), 0, 3},
      {"play recording", PLAY, 0x1, S(TLMC_REC), 0, 3},
      {"play macro 1 while playing", PLAY, 0x1, S(TLMC_PLAY), 1, 5},
      {"play macro 3", PLAY, 0x1, 0, 3, 6},
      {"play macro 4 while playing", PLAY, 0x1, S(TLMC_PLAY), 4, 0},
      {"cue cueing", CUE, 0x1, S(TLMC_CUEUP) | S(TLMC_CUEUP_END), 0, 6},
      {"cue finished", CUE, 0x1, S(TLMC_CUEUP_END), 0, 2},
      {"cue macro 2", CUE, 0x1, S(TLMC_CUEUP), 2, 6},
      {"stop stopped", STOP, 0x800, S(TLMC_STOP), 0, 3},
      {"stop macro 4", STOP, 0x800, S(TLMC_STOP), 4, 0},
      {"all stop cueing", ALLSTOP, 0x1, S(TLMC_CUEUP), 0, 6},
      {"all stop cue end", ALLSTOP, 0x1, S(TLMC_CUEUP_END), 0, 2},
      {"all stop idle", ALLSTOP, 0x1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    f.tl_states = c.states;
    f.macro_state = c.macro;
    // No row wants -1, so a helper that the switch does not handle fails instead of passing by
    // chance.
    int got = -1;
    switch (c.h) {
      case REW: got = tra_dsp_free_spot_rew(&dev, c.mask); break;
      case FF: got = tra_dsp_free_spot_ff(&dev, c.mask); break;
      case REC: got = tra_dsp_free_spot_rec(&dev, c.mask); break;
      case PLAY: got = tra_dsp_free_spot_play(&dev, c.mask, 7); break;
      case CUE: got = tra_dsp_free_spot_cue(&dev, c.mask, 7); break;
      case STOP: got = tra_dsp_free_spot_stop(&dev, c.mask, 7); break;
      case ALLSTOP: got = tra_dsp_free_spot_all_stop(&dev, c.mask, 0); break;
    }
    EXPECT_EQ(c.want, got) << c.name;
  }
  // Bit 0x4 is in both of the first two arguments and gives 2, so the first one wins; 0x2 is only
  // in the second and gives 3; 0x1 is in neither and gives 0.
  EXPECT_EQ(2, tra_dsp_free_spot_dev(0x4, 0x6, 0x4));
  EXPECT_EQ(3, tra_dsp_free_spot_dev(0x4, 0x6, 0x2));
  EXPECT_EQ(0, tra_dsp_free_spot_dev(0x4, 0x6, 0x1));
  // The low byte 0x04 is what has to match: 4 lights the lamp, while 3, equal to the high byte,
  // does not.
  EXPECT_EQ(3, tra_dsp_free_spot_mode(4, 0x0304));
  EXPECT_EQ(0, tra_dsp_free_spot_mode(3, 0x0304));
}

TEST_F(TlyCommonTest, ZeroMaskIsOffWithoutAskingAnyone) {
  // Every device state and a macro are on, so a helper that looked past the zero mask could light
  // its lamp.
  f.tl_states = ~0u;
  f.macro_state = 1;
  int32_t level = -1, colour = -1;
  EXPECT_EQ(0, tra_dsp_free_spot_rew(&dev, 0));
  EXPECT_EQ(0, tra_dsp_free_spot_play(&dev, 0, 7));
  EXPECT_EQ(0, tra_dsp_free_spot_cue(&dev, 0, 7));
  EXPECT_EQ(0, tra_dsp_free_spot_stop(&dev, 0, 7));
  EXPECT_EQ(0, tra_dsp_free_spot_all_stop(&dev, 0, 0));
  // A null device is also off, even with a usable mask.
  EXPECT_EQ(0, tra_dsp_free_spot_play(nullptr, 1, 7));
  pnu_x_tra_dsp_free_spot_play(&dev, 0, 7, &level, &colour);
  EXPECT_EQ(std::make_pair(0, 1), std::make_pair(level, colour));
  Stup(0x908C) = 1;  // glow: the off pair is (1, white)
  pnu_x_tra_dsp_free_spot_stop(&dev, 0, 7, &level, &colour);
  EXPECT_EQ(std::make_pair(1, 1), std::make_pair(level, colour));
  // Checked after all the calls, so it covers the null device and the level/colour variants too.
  EXPECT_EQ(0, f.macro_asked);
  EXPECT_TRUE(f.tl_asked.empty());
}

TEST_F(TlyCommonTest, DeviceOrClipQueryByTheLowestMaskBit) {
  // The lowest set bit here is 0x800, bit 11, which selects the timeline although clip bits 12, 20
  // and 21 are set as well.
  f.tl_states = S(TLMC_PLAY);
  // Any of bits 0..11: the timeline is asked with the whole mask.
  EXPECT_EQ(3, tra_dsp_free_spot_play(&dev, 0x00301000u | 0x800u, 7));
  ASSERT_FALSE(f.tl_asked.empty());
  EXPECT_EQ(0x00301800u, f.tl_asked.back().second);
  // Clip channels only: the frame-memory clips answer (nothing plays in
  // the image), the timeline is not asked.
  f.tl_asked.clear();
  // Without 0x800 the lowest bit is 12. The timeline fake would still report playing, so 0 shows
  // that its answer is not used.
  EXPECT_EQ(0, tra_dsp_free_spot_play(&dev, 0x00301000u, 7));
  EXPECT_TRUE(f.tl_asked.empty());
}

// The same states as a level and colour pair. Off is (0, 1), which macro state 4 also forces while
// the device plays.
TEST_F(TlyCommonTest, TransitionModulePairs) {
  struct Case {
    int which;  // 0 play, 1 cue, 2 stop
    uint32_t states;
    int macro, level, colour;
  } cases[] = {
      {0, S(TLMC_PLAY), 1, 3, 4}, {0, S(TLMC_PLAY), 2, 3, 2}, {0, S(TLMC_PLAY), 4, 0, 1}, {0, S(TLMC_REC), 0, 2, 2},
      {0, 0, 0, 0, 1},            {1, S(TLMC_CUEUP), 0, 3, 2}, {1, S(TLMC_CUEUP_END), 0, 2, 4}, {1, 0, 3, 3, 2},
      {2, S(TLMC_STOP), 0, 2, 2}, {2, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    f.tl_states = c.states;
    f.macro_state = c.macro;
    int32_t level = -1, colour = -1;
    if (c.which == 0) pnu_x_tra_dsp_free_spot_play(&dev, 1, 7, &level, &colour);
    if (c.which == 1) pnu_x_tra_dsp_free_spot_cue(&dev, 1, 7, &level, &colour);
    if (c.which == 2) pnu_x_tra_dsp_free_spot_stop(&dev, 1, 7, &level, &colour);
    EXPECT_EQ(std::make_pair(c.level, c.colour), std::make_pair(level, colour))
        << c.which << " states " << c.states << " macro " << c.macro;
  }
}

// Reading a mark consumes it, so the order of the calls matters. 0x0103 is mark bit 0x0100 over
// operation 3: the first call returns 9 and leaves 0x0003, the second returns 0.
TEST_F(TlyCommonTest, TimeCodeMarksShowOncePerMark) {
  f.dev_ref = 1;
  f.dev_status = 0x0103;  // start mark over the last operation "jog"
  EXPECT_EQ(9, tra_dsp_free_spot_start_tc(&dev, 7));
  EXPECT_EQ(0x0003u, f.dev_status);
  EXPECT_EQ(0, tra_dsp_free_spot_start_tc(&dev, 7));
  f.dev_status = 0x0005;  // last operation 5 keeps START TC lit
  EXPECT_EQ(9, tra_dsp_free_spot_start_tc(&dev, 7));
  EXPECT_EQ(9, tra_dsp_free_spot_start_tc(&dev, 7));
  f.dev_ref = 0;
  f.dev_status = 0x0105;
  EXPECT_EQ(0, tra_dsp_free_spot_start_tc(&dev, 7));
  EXPECT_EQ(0x0105u, f.dev_status);  // no reference device: the mark stays

  // dev_ref is still 0 here: unlike the start mark, the stop mark 0x0200 is shown and cleared
  // without a reference device.
  f.dev_status = 0x0200;
  EXPECT_EQ(9, tra_dsp_free_spot_stop_tc());
  EXPECT_EQ(0u, f.dev_status);
  EXPECT_EQ(0, tra_dsp_free_spot_stop_tc());
  f.dev_status = 0x0100;  // a start mark is not the stop button's
  EXPECT_EQ(0, tra_dsp_free_spot_stop_tc());
  EXPECT_EQ(0x0100u, f.dev_status);
}

// A flag change sends its bus number over serial once; repeating the same state sends nothing. The
// steps build on each other, since the serial list and HighTallyFlag carry over from one block to
// the next.
TEST_F(TlyCommonTest, HighTallyFlagsFollowTheShownStateOnce) {
  SysTallyQuery_t q{};
  G_systally_bus_info(0, 1, 3, &q);  // bank 1 (ME1): serial bus 24 + 3
  EXPECT_EQ(2, devTly_getZvkSystemTally(2, &q));
  EXPECT_EQ(2, devTly_getZvkSystemTally(2, &q));
  EXPECT_EQ(std::vector<int>{27}, f.serial);
  EXPECT_EQ(1, HighTallyFlag[27]);
  // Switching off is a change as well, so bus 27 is sent a second time.
  EXPECT_EQ(0, devTly_getZvkSystemTally(0, &q));
  EXPECT_EQ((std::vector<int>{27, 27}), f.serial);
  EXPECT_EQ(0, HighTallyFlag[27]);

  // Kind 1 only looks up.
  G_systally_bus_info(1, 1, 3, &q);
  EXPECT_EQ(2, devTly_getZvkSystemTally(2, &q));
  EXPECT_EQ(0, HighTallyFlag[27]);
  EXPECT_EQ(2u, f.serial.size());

  // Bank 129 always asks bus 0; a bank of no bus touches nothing.
  G_systally_bus_info(0, 129, 7, &q);
  EXPECT_EQ(0, q.bus);
  SysTallyQuery_t bad{0, 200, 0};
  devTly_getZvkSystemTally(2, &bad);
  SysTallyQuery_t past{0, 64, 5};  // bank 64 has two buses
  devTly_getZvkSystemTally(2, &past);
  // Still the two sends from the first block: neither the unknown bank 200 nor bus 5 of bank 64
  // added one.
  EXPECT_EQ(2u, f.serial.size());

  // Button tally mode 1: the system tally decides, the flags follow it.
  Stup(0x9027) = 1;
  f.system_bit = 1;
  G_systally_bus_info(0, 1, 3, &q);
  // The caller passes 0 but gets the system tally's 1, and the flag is set from that result.
  EXPECT_EQ(1, devTly_getZvkSystemTally(0, &q));
  EXPECT_EQ(1, HighTallyFlag[27]);
  // The DME lookups keep the caller's bit in mode 0.
  Stup(0x9027) = 0;
  SysTallyQuery_t d{};
  G_systally_dmeid_info(3, 2, &d);
  // Installed before both lookups, so the 1 in mode 0 shows that the caller's bit wins over an
  // available answer of 7.
  XptTly_Links().sysTallyGetQde = [](int, const SysTallyQuery_t*) { return 7; };
  EXPECT_EQ(1, devTly_getQdeSystemTally(1, &d));
  Stup(0x9027) = 1;
  EXPECT_EQ(7, devTly_getQdeSystemTally(1, &d));
}

// Without a macro, selector and direction choose the lamp. Macro state 1 gives 5 for both
// selectors; state 2 gives 6 for selector 0 and 4 for selector 1. Direction 5 is out of range and
// stays off.
TEST_F(TlyCommonTest, NormalReverseLamp) {
  struct Case {
    int selector, direction, macro, want;
  } cases[] = {{0, 0, 0, 0}, {0, 1, 0, 3}, {0, 0, 1, 5}, {0, 1, 2, 6},
               {1, 0, 0, 1}, {1, 1, 0, 2}, {1, 0, 1, 5}, {1, 1, 2, 4}, {0, 5, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.want, devTly_kf_getColorWithMacroAttach(c.selector, c.direction, c.macro))
        << c.selector << "/" << c.direction << "/" << c.macro;
  // Through the button: no logical device gives state 255 (logged), which
  // reads as attached in another state.
  f.norm_rev = 1;
  LgDevPhsAddr_t none{};
  EXPECT_EQ(6, devTly_kf_getNormRevColor(150, 0, &none));
  // The single colour lookup above accounts for both reports.
  EXPECT_EQ(2, devTly_NullDeviceReports());
}

TEST_F(TlyCommonTest, NullDeviceIsReportedTenTimesAtMost) {
  // The cap limits the reports, not the result: calls 11 to 15 still return 255.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(255, devTlyCommonMacroStatus(14, nullptr, 0));
  EXPECT_EQ(10, devTly_NullDeviceReports());
  int lines = 0;
  for (const std::string& l : testutil::Lines(testutil::ReadFile(dir.path() + "/kesmund1.log")))
    if (l.find("devTlyCommonMacroStatus : LG_DEV is NULL.") != std::string::npos) ++lines;
  EXPECT_EQ(10, lines);
}

// The macro state is looked up and read in the setup's Pre/Post set mode,
// or in the mode the caller gives (a transition lamp's own rule).
TEST_F(TlyCommonTest, MacroStatusInTheSetupOrTheGivenSetMode) {
  // Static because the captureless lambdas below need to reach it; cleared first because it
  // outlives a single run of the test.
  static std::vector<std::pair<int, int>> modes;  // (lookup mode, run-state mode)
  modes.clear();
  XptTlyLinks& k = XptTly_Links();
  k.MacroAttachSetModeGet_PrePost = [] { return 1; };
  k.MacroAttachRegStatus = [](uint32_t, int, const uint8_t*, int, int, int mode, int* state) {
    // The -1 stays until the run-state link fills it in, so a lookup that is not followed by a
    // run-state read would show in the list.
    modes.emplace_back(mode, -1);
    *state = 3;
    return 1;
  };
  k.MacroEventRunSts = [](int state, int mode) {
    // Relies on the lookup having run first; back() on an empty vector is undefined.
    modes.back().second = mode;
    return state;
  };
  EXPECT_EQ(1, devTlyCommonMacroSetMode());
  EXPECT_EQ(3, devTlyCommonMacroStatus(14, &dev, 0));
  EXPECT_EQ(3, devTlyCommonMacroStatusIn(0, 14, &dev, 0));
  EXPECT_EQ(3, devTlyCommonMacroStatusIn(1, 14, &dev, 0));
  // The setup mode is 1, so the middle pair {0, 0} shows the given mode replacing it in both
  // steps.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 1}, {0, 0}, {1, 1}}), modes);
  EXPECT_EQ(255, devTlyCommonMacroStatusIn(0, 14, nullptr, 0));
}

TEST_F(TlyCommonTest, FaderIndicatorIsSentOnlyOnChange) {
  LgDevFaderDispStatus_t rec{};
  rec.addr = {1, 0, LG_DEV_FADERDISP, 1};
  KfFaderWork work{};
  work.value = 5;
  // Discards whatever was counted so far; the later checks count the posts since the previous
  // call.
  Posted();
  kf_pnl_fader_6ka_Indicator(&rec, &work);  // timeline fader inactive: mode 19
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(19u, rec.a);
  kf_pnl_fader_6ka_Indicator(&rec, &work);
  EXPECT_EQ(0u, Posted());
  f.fader_active = 1;
  f.fader_dir = 1;
  f.fader_pos = 300;
  kf_pnl_fader_6ka_Indicator(&rec, &work);
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(2u, rec.a);
  EXPECT_EQ(300, rec.c);
  // The fader itself has not moved: a change of this work field alone is enough for another send.
  work.e = 1;
  kf_pnl_fader_6ka_Indicator(&rec, &work);
  EXPECT_EQ(1u, Posted());
}

// Each byte gives its high digit, then its low digit: 0x12 becomes "12" and 0x07 keeps its leading
// zero. Four bytes fill eight characters, so the buffer needs a ninth for the terminator.
TEST(TlyTimeCode, PackedBcdToDigits) {
  const uint8_t tc[4] = {0x12, 0x34, 0x56, 0x07};
  char out[9] = "xxxxxxxx";
  convert_hmsf_to_ascii(out, tc);
  EXPECT_STREQ("12345607", out);
}

}  // namespace
}  // namespace tly_test
