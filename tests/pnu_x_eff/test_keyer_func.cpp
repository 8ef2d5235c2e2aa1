// Keyer modules: knob state accessors, key functions, extra and DME keys.
#include <gtest/gtest.h>

#include "common/flog.h"
#include "common/xsys.h"
#include "keyer_fixture.h"
#include "pnu_x_eff/eff_links.h"

using namespace keyer_test;

namespace {
// Checks the guarded accessors of the knob and page state, then the commands that key, extra and
// DME buttons send. The accessor tests read the log, since a refused call can return the same
// value as a good one. The button tests work on module 0, mostly delegated to ME 1 key 2, and
// compare the bytes of each captured command. Sending does not change the device status the
// handlers read, so a test that needs a state feeds a reply first; that state and the knob page
// together often decide what a press sends.
Bytes Key(int me, int command, int sub, int key, int value) {
  return {uint8_t(me), uint8_t(command), uint8_t(sub), 1, uint8_t(key), uint8_t(value)};
}
}  // namespace

class KeyerKnob : public KeyerFixture {
 protected:
  void SetUp() override {
    KeyerFixture::SetUp();
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
  }
  void TearDown() override {
    // Both are globals, so a test that turns the echo on must not leave it or the capture sink to
    // the next one.
    DbgEchoFlag = 0;
    xsys_set_sink(nullptr);
    KeyerFixture::TearDown();
  }
};

TEST_F(KeyerKnob, AccessorsCheckTheirArgumentsInOrder) {
  EXPECT_EQ(23, Pnlmain_GetPNU_X_knob_dele(0, 11, 7)) << "slot 11 is the sub half of ME 5";
  EXPECT_EQ(0, LogCount("Over"));
  // Slots run 0 to 11, a main and a sub half for each of six MEs. The refused slot 12 returns 23
  // as well, so only the log line tells the two cases apart.
  EXPECT_EQ(23, Pnlmain_GetPNU_X_knob_dele(0, 12, 0));
  EXPECT_EQ(1, LogCount("#ERR#\033[49m Pnlmain_GetPNU_X_knob_dele : deleg_me=12 Over"));
  // Three bad arguments at once: key_no is checked first and the call stops there, so deleg_key=9
  // does not reach the log.
  EXPECT_EQ(23, Pnlmain_GetPNU_X_knob_dele(4, 12, 9));
  EXPECT_EQ(1, LogCount("Pnlmain_GetPNU_X_knob_dele : key_no=4 Over"));
  EXPECT_EQ(0, LogCount("deleg_key=9"));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlmain_GetPNU_X_knob_dele : key_no=4 Over", 3));
  EXPECT_EQ(0, Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(23));
  EXPECT_EQ(1, Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(16));
  EXPECT_EQ(255, Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(24));
  EXPECT_EQ(255, Pnlmain_Getkeyer_assign_shift(0, 6, 0));
  EXPECT_EQ(0, Pnlmain_GetPNU_X_knob_info(0, 6, 0, 0));
  EXPECT_EQ(1, Pnlmain_GetPNU_X_keyer_high_tally_set(3));
  EXPECT_EQ(255, Pnlmain_GetPNU_X_keyer_over_ride(4));

  // A bad setter stores nothing, not even into a neighbouring entry.
  Pnlmain_SetPNU_X_knob_info(0, 5, 7, 24, 1);
  Pnlmain_SetPNU_X_knob_dele(0, 12, 0, 5);
  Pnlmain_Setkeyer_assign_shift(1, 0, 8, 2);
  EXPECT_EQ(0, Pnlmain_GetPNU_X_knob_info(0, 5, 8 - 1, 23));
  // Taken as a flat offset, slot 12 of module 0 would be slot 0 of module 1; in the same way key 8
  // of ME 0 would be key 0 of ME 1.
  EXPECT_EQ(23, Pnlmain_GetPNU_X_knob_dele(1, 0, 0));
  EXPECT_EQ(0, Pnlmain_Getkeyer_assign_shift(1, 1, 0));
  Pnlmain_SetPNU_X_knob_dsp_sel(2, 5, 7, 23, 1);
  EXPECT_EQ(1, Pnlmain_GetPNU_X_knob_dsp_sel(2, 5, 7, 23));
}

TEST_F(KeyerKnob, ErrorLinesStopAfterTenPerArgumentEchoGoesOn) {
  // Twelve bad calls leave ten lines. The count is kept per accessor and per argument, so the two
  // different errors below still log at once.
  for (int i = 0; i < 12; ++i) Pnlmain_GetPNU_X_knob_dele(0, 12, 0);
  EXPECT_EQ(10, LogCount("Pnlmain_GetPNU_X_knob_dele : deleg_me=12 Over"));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Pnlmain_GetPNU_X_knob_dele : deleg_me=12 Over"));
  // Its own counter: another argument, another accessor.
  Pnlmain_GetPNU_X_knob_dele(0, 0, 8);
  Pnlmain_SetPNU_X_knob_dele(0, 12, 0, 1);
  EXPECT_EQ(1, LogCount("Pnlmain_GetPNU_X_knob_dele : deleg_key=8 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_SetPNU_X_knob_dele : deleg_me=12 Over"));
  EXPECT_EQ(0, LogCount("#DBG#"));
  DbgEchoFlag = 1u << ECHO_OVER;
  Pnlmain_GetPNU_X_knob_dele(0, 12, 0);
  EXPECT_EQ(10, LogCount("#ERR#\033[49m Pnlmain_GetPNU_X_knob_dele : deleg_me=12 Over"));
  EXPECT_EQ(1, LogCount("#DBG#\033[49m Pnlmain_GetPNU_X_knob_dele : deleg_me=12 Over"));
}

// The handlers' commands: each press through the tree on module 0,
// delegated to ME 1 key 2.
class KeyerKeys : public KeyerFixture {
 protected:
  void SetUp() override {
    KeyerFixture::SetUp();
    Deleg(1, 2);
  }
  // The commands sent by one press, each "how: bytes".
  std::vector<Sent> On(int number, int kind = kPush) {
    sent().clear();
    Press(number, kind);
    return sent();
  }
  // A press that sent nothing returns empty bytes, so the caller's comparison fails without
  // indexing an empty vector.
  Bytes One(int number, int kind = kPush) {
    std::vector<Sent> s = On(number, kind);
    EXPECT_EQ(1u, s.size()) << "button " << std::hex << number;
    return s.empty() ? Bytes() : s[0].bytes;
  }
  uint8_t KnobDele() { return Pnlmain_GetPNU_X_knob_dele(0, 1, 2); }
  // Storing the page is not enough; the second call loads its functions into the buttons, so the
  // order matters.
  void Page(int page) {
    Pnlmain_Setkeyer_assign_shift(0, 1, 2, uint8_t(page));
    devAct_PNU_X_keyer_shift_toggle(0, 1, 2);
  }
};

TEST_F(KeyerKeys, KeyTypeSendsTheTypeAndTurnsTheKnobs) {
  Pnlmain_SetPNU_X_keyer_high_tally_set(0, 0);
  std::vector<Sent> s = On(0x130);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("me1", s[0].how);
  EXPECT_EQ(Key(1, 225, 5, 2, 1), s[0].bytes);
  EXPECT_EQ(0, KnobDele());
  EXPECT_EQ(1, Pnlmain_GetPNU_X_keyer_high_tally_set(0));
  // One bit per key type: button 0x130 plus n sends 1 shifted left by n, here 4 for n = 2 and 8
  // for n = 3.
  EXPECT_EQ(Key(1, 225, 5, 2, 4), One(0x132));
  EXPECT_EQ(2, KnobDele());
  EXPECT_EQ(Key(1, 225, 5, 2, 8), One(0x133));
  EXPECT_EQ(5, KnobDele());
  // Held: the system command 161/132, sub-command 2, region of ME 1.
  EXPECT_EQ((Bytes{161, 132, 2, 2, 20}), One(0x130, kHold));
  Eng()[kMeEnableAt + 1] = 2;
  EXPECT_TRUE(On(0x130).empty());
  EXPECT_TRUE(On(0x130, kHold).empty());
}

TEST_F(KeyerKeys, BorderTwiceTurnsItOffOnlyWhenShown) {
  Page(1);
  EXPECT_EQ(Key(1, 225, 6, 2, 2), One(0x131));  // border on, knobs to page 7
  EXPECT_EQ(7, KnobDele());
  KeyAnswer(1, 225, 6, 2, 2);
  // Off needs both conditions, the reported state 2 and the knobs on page 7. Once 23 is stored
  // below, the same press with the same state sends on again.
  EXPECT_EQ(Key(1, 225, 6, 2, 1), One(0x131));  // on and shown: off
  EXPECT_EQ(Key(1, 225, 6, 2, 4), One(0x132));  // drop border
  EXPECT_EQ(8, KnobDele());
  Pnlmain_SetPNU_X_knob_dele(0, 1, 2, 23);
  EXPECT_EQ(Key(1, 225, 6, 2, 2), One(0x131)) << "on but not shown: only the knobs move";
}

TEST_F(KeyerKeys, OnOffFunctionsTable) {
  struct Row {
    int code, command, sub, state, knob, value, page_after;
  };
  // For code 96, state 1 with the knobs on 23 sends 1 and turns them to page 13; state 1 or 2 with
  // page 13 already shown sends 0. Code 67 sends 1 in both its rows and leaves the knob page
  // alone.
  const Row rows[] = {
      {96, 225, 18, 0, 23, 1, 13}, {96, 225, 18, 1, 23, 1, 13}, {96, 225, 18, 1, 13, 0, 13},
      {96, 225, 18, 2, 13, 0, 13}, {67, 224, 4, 1, 23, 1, 23},  {67, 224, 4, 1, 4, 1, 4},
      {115, 225, 20, 1, 12, 0, 12}, {113, 224, 2, 0, 3, 1, 15}, {97, 225, 19, 3, 14, 0, 14},
  };
  for (const Row& r : rows) {
    KeyAnswer(1, r.command, r.sub, 2, r.state);
    Pnlmain_SetPNU_X_knob_dele(0, 1, 2, uint8_t(r.knob));
    sent().clear();
    devAct_PNU_X_keyer_kind(Root(), &keyer_event_push, r.code);
    ASSERT_EQ(1u, sent().size()) << r.code;
    EXPECT_EQ(Key(1, r.command, r.sub, 2, r.value), sent()[0].bytes) << r.code << " state " << r.state << " knob " << r.knob;
    EXPECT_EQ(r.page_after, KnobDele()) << r.code;
  }
  // Matte fill: {7, ME, 225, 0, 1, key, value, 0}.
  struct Fill {
    int state, knob, value;
  };
  // State 1 sends 2 whatever the knobs show and state 0 sends 1, while state 2 sends 1 with page 6
  // shown but repeats 2 otherwise.
  const Fill fills[] = {{2, 6, 1}, {2, 23, 2}, {1, 6, 2}, {1, 23, 2}, {0, 23, 1}};
  for (const Fill& f : fills) {
    Answer({1, 225, 0, 1, 2, uint8_t(f.state), 0});
    Pnlmain_SetPNU_X_knob_dele(0, 1, 2, uint8_t(f.knob));
    sent().clear();
    devAct_PNU_X_keyer_kind(Root(), &keyer_event_push, 48);
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((Bytes{1, 225, 0, 1, 2, uint8_t(f.value), 0}), sent()[0].bytes) << f.state << "/" << f.knob;
    EXPECT_EQ(6, KnobDele());
  }
}

TEST_F(KeyerKeys, AutoSelectAndSplitTogetherSendSelf) {
  Page(0);
  EXPECT_EQ(Key(1, 225, 1, 2, 8), One(0x134));           // auto select
  EXPECT_EQ(Key(1, 225, 1, 2, 2), One(0x135));           // split while auto select is held
  EXPECT_TRUE(On(0x134, kRelease).empty());
  EXPECT_EQ(Key(1, 225, 1, 2, 1), One(0x135));           // split alone (still held)
  EXPECT_TRUE(On(0x135, kRelease).empty());
  EXPECT_EQ(Key(1, 225, 1, 2, 8), One(0x134));
  // Auto select is still down here. Had self not cleared that hold, the split press after it would
  // send 2 again, not 1.
  devAct_PNU_X_keyer_self(Root(), &keyer_event_push, 51);  // self clears both
  EXPECT_EQ(Key(1, 225, 1, 2, 2), sent().back().bytes);
  EXPECT_EQ(Key(1, 225, 1, 2, 1), One(0x135));
}

TEST_F(KeyerKeys, ChromaAdjustments) {
  Page(2);
  EXPECT_EQ(Key(1, 226, 0, 2, 2), One(0x130));  // sample mark
  EXPECT_EQ(19, KnobDele());
  EXPECT_EQ(Key(1, 226, 0, 2, 1), One(0x130));
  EXPECT_EQ(23, KnobDele());
  EXPECT_EQ(Key(1, 226, 0, 2, 3), One(0x131));  // auto start
  EXPECT_EQ(23, KnobDele());
  EXPECT_EQ(Key(1, 226, 10, 2, 1), One(0x132));  // key active
  EXPECT_EQ(20, KnobDele());
  EXPECT_EQ(Key(1, 226, 3, 2, 1), One(0x133));  // colour cancel
  EXPECT_EQ(Key(1, 226, 3, 2, 0), One(0x133));
  EXPECT_EQ(23, KnobDele());
}

TEST_F(KeyerKeys, ResizerAndRotation) {
  const Bytes on{1, 227, 0, 1, 2, 24, 0, 1}, off{1, 227, 0, 1, 2, 24, 0, 0};
  std::vector<Sent> s = On(0x136);  // page 0: resizer
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("dual", s[0].how);
  EXPECT_EQ(on, s[0].bytes);
  EXPECT_EQ(16, KnobDele());
  Page(1);
  EXPECT_TRUE(On(0x135).empty()) << "rotation while the resizer is off";
  Answer({1, 227, 0, 1, 2, 0x18, 0x00, 1});
  EXPECT_EQ((Bytes{1, 227, 0, 1, 2, 40, 255, 65}), One(0x135));
  EXPECT_EQ(17, KnobDele());
  EXPECT_EQ((Bytes{1, 227, 0, 1, 2, 40, 255, 66}), One(0x136));
  Page(0);
  // Rotation left the knobs on page 17, so the first press sends on again and brings page 16 back;
  // the second finds the resizer on and shown, and turns it off.
  EXPECT_EQ(on, One(0x136)) << "on but the knobs elsewhere";
  EXPECT_EQ(off, One(0x136));
  // A DME channel serving the key (ME 1, key 2 + 64): nothing.
  Allocation({{5, {1, 66}}});
  // Target numbers add 64 for the key itself and 32 for its transition: 66 blocks key 2, while the
  // 34 below does not.
  EXPECT_TRUE(On(0x136).empty());
  Allocation({{5, {1, 2 + 32}}});  // the key's own transition: not this target
  EXPECT_EQ(off, One(0x136));
  Eng()[kMeEnableAt + 1] = 0;  // protected
  EXPECT_TRUE(On(0x136).empty());
}

TEST_F(KeyerKeys, MoreTogglesTheAlternateKnobSet) {
  static int mix;
  Eff_Links().Pnlstatus_GetColorMix = [](int, int, int) { return mix; };
  struct Row {
    int page, dsp_sel, color_mix;
    int info[2];  // after two presses
  };
  // Page 7 toggles when dsp_sel is 1, page 6 only if the color mix is on too, and page 0 stays at
  // 0 even with both. An info of {1, 0} means the first press selects the alternate set and the
  // second drops it.
  const Row rows[] = {{7, 1, 0, {1, 0}}, {7, 0, 0, {0, 0}}, {6, 1, 0, {0, 0}}, {6, 1, 1, {1, 0}}, {0, 1, 1, {0, 0}}};
  for (const Row& r : rows) {
    mix = r.color_mix;
    Pnlmain_SetPNU_X_knob_dele(0, 1, 2, uint8_t(r.page));
    Pnlmain_SetPNU_X_knob_dsp_sel(0, 1, 2, uint8_t(r.page), uint8_t(r.dsp_sel));
    Pnlmain_SetPNU_X_knob_info(0, 1, 2, uint8_t(r.page), 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(On(0x187).empty());
      EXPECT_EQ(r.info[i], Pnlmain_GetPNU_X_knob_info(0, 1, 2, uint8_t(r.page))) << "page " << r.page << " press " << i;
    }
  }
  Eff_Links() = EffLinks{};
}

// DME channel assignment: (allocation, override, channel) -> command.
TEST_F(KeyerKeys, DmeAssignTable) {
  struct Row {
    std::vector<int> channels;
    bool override_;
    int press;
    Bytes tail;  // flags, pair bytes; empty: nothing sent
  };
  // The high digit of the flags is the channel count, and override adds 0x08. Channels fill the
  // pair bytes in rising order, low digit first, with F for an empty place. Pressing 2 with {0, 2,
  // 5, 6} takes it out and leaves three: 0x30, then 0x50 for 0 and 5, then 0xF6. A fifth channel
  // is not added.
  const Row rows[] = {
      {{}, false, 2, {0x10, 0xF2, 0xFF}},      {{5}, false, 1, {0x20, 0x51, 0xFF}},
      {{1, 3}, false, 3, {0x10, 0xF1, 0xFF}},  {{1}, false, 1, {0x00, 0xFF, 0xFF}},
      {{}, true, 0, {0x18, 0xF0, 0xFF}},       {{0, 2, 5, 6}, false, 7, {}},
      {{0, 2, 5, 6}, false, 2, {0x30, 0x50, 0xF6}}, {{0, 1, 2, 3, 4}, false, 5, {}},
  };
  for (const Row& r : rows) {
    std::vector<std::pair<int, std::pair<int, int>>> a;
    for (int c : r.channels) a.push_back({c, {1, 66}});
    // Channel 7 belongs to key 3, except when 7 is the button pressed; then key 3 gets channel 1,
    // so the pressed channel is free and the refusal comes from the four already held.
    a.push_back({7 - (r.press == 7 ? 6 : 0), {1, 67}});  // another key's channel
    Allocation(a);
    if (r.override_) Press(0x180);
    std::vector<Sent> s = On(0x120 + r.press);
    if (r.override_) Press(0x180, kRelease);
    if (r.tail.empty()) {
      EXPECT_TRUE(s.empty()) << "press " << r.press;
      continue;
    }
    ASSERT_EQ(1u, s.size()) << "press " << r.press;
    Bytes want{160, 162, 0, 1, 66};
    want.insert(want.end(), r.tail.begin(), r.tail.end());
    EXPECT_EQ("dual", s[0].how);
    EXPECT_EQ(want, s[0].bytes) << "press " << r.press;
  }
}

TEST_F(KeyerKeys, DmeMonitorAndTraceModesWhileHeld) {
  // Channel 3 serves key 3 of ME 2, channel 4 a transition of ME 1, channel 5 names an ME past the
  // last, and channel 6 has no target.
  Allocation({{3, {2, 3 + 64}}, {4, {1, 2}}, {5, {9, 64}}, {6, {1, 0}}});
  Press(0x182);
  Field();
  EXPECT_EQ("DME_MON", Selected("PNU_X_KEYER@DME_KEY"));
  EXPECT_EQ((Bytes{160, 163, 0, 10, 0x30, 10, 0x31}), One(0x123));
  EXPECT_TRUE(On(0x126).empty()) << "a channel without a target";
  Press(0x182, kRelease);
  Field();
  EXPECT_EQ("DME_DEF", Selected("PNU_X_KEYER@DME_KEY"));

  Press(0x181);
  Field();
  EXPECT_EQ("DME_TRACE", Selected("PNU_X_KEYER@DME_KEY"));
  Press(0x125);  // ME 9 in the status: nothing
  Press(0x126);  // no target: nothing
  EXPECT_EQ(1, Pnlmain_GetKeyerControlMe(0));
  Press(0x123);  // key 3 of ME 2
  Field();
  EXPECT_EQ(2, Pnlmain_GetKeyerControlMe(0));
  EXPECT_EQ(3, Keyer_DelegKey(0));
  EXPECT_EQ(0, Keyer_TranDele(0));
  EXPECT_EQ("KEY_M", Selected("PNU_X_KEYER@KEY"));
  Press(0x124);  // ME 1's sub key transition
  Field();
  EXPECT_EQ(1, Pnlmain_GetKeyerControlMe(0));
  EXPECT_EQ(3, Keyer_TranDele(0));
  EXPECT_EQ("TRA_S_M", Selected("PNU_X_KEYER@KEY"));
  Press(0x181, kRelease);
  Field();
  EXPECT_EQ("DME_DEF", Selected("PNU_X_KEYER@DME_KEY"));
}

TEST_F(KeyerKeys, SimultaneousModeOneAnswersOnlyTheFirstTwoChannels) {
  Sys()[9] = 1;  // simultaneous mode 1 also inhibits ME 1 and 2
  Deleg(3, 2);
  // Channel 3 already serves the module's target, so its button would have something to act on;
  // the silence comes from the mode.
  Allocation({{1, {3, 66}}, {3, {3, 66}}});
  for (int mode : {0x181, 0x182, 0}) {
    if (mode) Press(mode);
    Field();
    for (int c = 2; c < 8; ++c) EXPECT_TRUE(On(0x120 + c).empty()) << std::hex << mode << " channel " << c;
    if (mode) Press(mode, kRelease);
    Field();
  }
  EXPECT_EQ(1u, On(0x121).size());
}

TEST_F(KeyerKeys, ShowKeyLatchesAndASecondPressTurnsItOff) {
  EXPECT_EQ(Key(1, 146, 0, 2, 1), One(0x185));
  EXPECT_EQ(Key(1, 146, 0, 2, 2), One(0x185, kRelease));
  KeyAnswer(1, 146, 0, 2, 2);
  Deleg(3, 4);  // the module moved on: the reset still goes to ME 1 key 2
  EXPECT_EQ(Key(1, 146, 0, 2, 0), One(0x185));
  // The press turned the latch off, so this release does not latch it again.
  EXPECT_TRUE(On(0x185, kRelease).empty());
}

TEST_F(KeyerKeys, ExtraButtons) {
  EXPECT_EQ((Bytes{160, 168, 0, 1, 2}), One(0x183));
  EXPECT_EQ((Bytes{160, 169, 0, 1, 66}), One(0x184));
  EXPECT_EQ(1, Pnlmain_GetPNU_X_fm_feed_req());
  Press(0x180, kRelease);  // every release ends the feed request
  EXPECT_EQ(0, Pnlmain_GetPNU_X_fm_feed_req());
  Press(0x180);
  EXPECT_EQ(1, Pnlmain_GetPNU_X_keyer_over_ride(0));
  Press(0x180, kRelease);
  EXPECT_EQ(0, Pnlmain_GetPNU_X_keyer_over_ride(0));
  const int link = Pnlmain_GetKeyerAutoLink(0);
  Press(0x186);
  EXPECT_EQ(!link, Pnlmain_GetKeyerAutoLink(0));
  // The module controls a key transition: no external DME select; in
  // transition mode neither it nor the feed.
  Deleg(1, 2, 2);
  EXPECT_TRUE(On(0x183).empty());
  Go("PNU_X_KEYER@KEY@TRA_M");
  EXPECT_TRUE(On(0x184).empty());
}
