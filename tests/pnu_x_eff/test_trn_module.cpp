// The ME transition module on transition block 100 (ME 0): AUTO and CUT
// with their rates, key cut and key auto, preview, pattern limit, the
// direction rule and the split-fader switch.
#include "trn_fixture.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/trn_macro.h"
#include "pnlmain_v/vmain_trans.h"

using keyer_test::Bytes;
using keyer_test::sent;
using trn_test::kTrans;
using trn_test::urgent;
constexpr size_t kAtTake = 10031, kPvwMode = 9699;

// AUTO and CUT of the background: with a running transition function the
// command carries the background's rate (AUTO) or zeros (CUT); at rest
// only AT take acts, recorded for the CUT button and sent at once else.
TEST_F(TrnModuleFixture, AutoAndCutOfTheBackground) {
  Func(0, 1);
  Rate(0, 0, 0x01, 0x23);
  Fn(0, 42, keyer_test::kPush, 42);
  EXPECT_EQ(123u, Pnlmain_Getlong2byte());  // the decimal rate of the recorded event
  Fn(0, 43, keyer_test::kPush, 43);
  Fn(0, 42, keyer_test::kRelease, 42);  // push only
  EXPECT_EQ((std::vector<std::string>{"me0:00 96 00 01 00 01 23", "me0:00 96 00 01 00 00 00"}), Sent());

  sent().clear();
  Func(0, 0);
  Fn(0, 42, keyer_test::kPush, 42);  // AT take off: nothing
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(urgent().empty());
  Eng()[kAtTake] = 1;
  Fn(0, 42, keyer_test::kPush, 42);  // AUTO: at once
  EXPECT_EQ((std::vector<std::string>{"me0:00 99 00 01"}), urgent());
  EXPECT_TRUE(Sent().empty());
  Fn(0, 43, keyer_test::kPush, 43);  // device 43: recorded, through the queue
  EXPECT_EQ(1u, urgent().size());
  EXPECT_EQ((std::vector<std::string>{"me0:00 99 00 01"}), Sent());
}

// The macro engine, when there, takes the record and the command and the
// command is not sent besides; a delegation-inhibited ME does nothing.
TEST_F(TrnModuleFixture, AutoGoesThroughTheMacroEngineAndStopsOnInhibitedMe) {
  static std::vector<uint32_t> events;
  events.clear();
  Eff_Links().mac_sp_cmd = [](const MacroGenRecord* r) {
    events.push_back(r->id);
    EXPECT_EQ(9, r->data[0][0]);  // the auto transition cell of command 150
    return 1;
  };
  Func(0, 1);
  Fn(0, 42, keyer_test::kPush, 42);
  EXPECT_EQ((std::vector<uint32_t>{kMacEvMeAutoTrans}), events);
  EXPECT_TRUE(Sent().empty());

  Eng()[keyer_test::kMeEnableAt] = 2;
  Fn(0, 42, keyer_test::kPush, 42);
  Fn(1, 8 + 2);
  EXPECT_EQ(1u, events.size());
}

// Key cut and key auto: key code 32 + k, the key's rate element with the
// independent key transition side; AT take at rest.
TEST_F(TrnModuleFixture, KeyCutAndKeyAuto) {
  Func(32 + 2, 1);
  Rate(32 + 2, 0, 0x00, 0x45);
  Fn(1, 2);      // key 3 cut
  Fn(1, 8 + 2);  // key 3 auto
  Fn(1, 8 + 2, keyer_test::kDouble);
  EXPECT_EQ((std::vector<std::string>{"me0:00 96 00 01 22 00 00", "me0:00 96 00 01 22 00 45"}), Sent());
  sent().clear();
  Eng()[kAtTake] = 1;
  Fn(1, 8 + 5);  // key 6 at rest
  EXPECT_EQ((std::vector<std::string>{"me0:00 99 00 01"}), urgent());
}

// With the macro engine there, key cut is recorded and run through its
// common sender as a key cut event {3, macro effect id, key, key id} of
// the pressed button, and the command is not queued besides; key auto
// goes to the one-record runner (key auto transition event).
TEST_F(TrnModuleFixture, KeyCutAndKeyAutoAreRecordedAsMacroEvents) {
  static std::vector<MacroGenRecord> common, single;
  common.clear(), single.clear();
  Xpt_Links().mac_sp_send_cmd_common = [](int count, const MacroGenRecord* r) {
    EXPECT_EQ(1, count);
    common.push_back(*r);
    return 1;
  };
  Eff_Links().mac_sp_cmd = [](const MacroGenRecord* r) {
    single.push_back(*r);
    return 1;
  };
  Func(32 + 2, 1);
  Rate(32 + 2, 0, 0x00, 0x45);
  Answer({0, 0x9E, 0, 1, 2, 7});  // key 3's key-transition key id
  Fn(1, 2);      // key 3 cut
  Fn(1, 8 + 2);  // key 3 auto
  Xpt_Links().mac_sp_send_cmd_common = nullptr;
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(1u, common.size());
  EXPECT_EQ(kMacEvKeyCut, common[0].id);
  EXPECT_EQ(kTrans, common[0].device.block);
  EXPECT_EQ(1, common[0].count);
  EXPECT_EQ((Bytes{3, 0, 2, 7, 0}), Bytes(common[0].data[0], common[0].data[0] + 5));
  ASSERT_EQ(1u, single.size());
  EXPECT_EQ(kMacEvKeyAutoTrans, single[0].id);
  EXPECT_EQ((Bytes{7, 0, 2}), Bytes(single[0].data[0], single[0].data[0] + 3));
  EXPECT_EQ(7, single[0].data[0][7]);
}

// Preview toggles from the status unless the ME allows momentary preview
// and the setup asks for it; pattern limit by its state.
TEST_F(TrnModuleFixture, PreviewAndPatternLimit) {
  Fn(0, 39);
  Answer({0, 0x93, 0, 1, 1});
  Fn(0, 39);
  Fn(0, 39, keyer_test::kRelease);
  EXPECT_EQ((std::vector<std::string>{"me0:00 93 00 01 01", "me0:00 93 00 01 00"}), Sent());

  sent().clear();
  Answer({0xA1, 0x92, 0x08, 0, 1});
  Eng()[kPvwMode] = 1;
  Fn(0, 39);
  Fn(0, 39, keyer_test::kRelease);
  EXPECT_EQ((std::vector<std::string>{"me0:00 93 00 01 01", "me0:00 93 00 01 00"}), Sent());

  struct Case {
    int state;
    const char* sent;
  } cases[] = {{2, "me0:00 95 00 01 01"}, {1, "me0:00 95 00 01 00"}, {0, "me0:00 95 00 01 01"}};
  for (const Case& c : cases) {
    sent().clear();
    Answer({0, 0x95, 0, 1, uint8_t(c.state)});
    Fn(0, 36);
    EXPECT_EQ((std::vector<std::string>{c.sent}), Sent()) << c.state;
  }
}

// With the macro engine there, pattern limit on/off goes to its generator
// with the block and the command (which fills the PatternLimit cell from
// it) and the generated record is recorded and run; state 2 is queued
// directly as before.
TEST_F(TrnModuleFixture, PatternLimitGoesThroughTheGenerator) {
  static std::vector<std::string> generated;
  static int recorded;
  generated.clear(), recorded = 0;
  Xpt_Links().mac_sp_generator_cmd_common = [](int block, const LG_EV_MESSAGE*, MacroGenRecord* out,
                                               const uint8_t* cmd) {
    generated.push_back(std::to_string(block) + ":" + Hex(Bytes(cmd, cmd + 2 + cmd[0])));
    out->id = kMacEvPatternLimit;
    return 1;
  };
  Xpt_Links().mac_sp_send_cmd_common = [](int count, const MacroGenRecord* r) {
    EXPECT_EQ(1, count);
    EXPECT_EQ(kMacEvPatternLimit, r->id);
    return ++recorded;
  };
  for (int state : {1, 0, 2}) {
    Answer({0, 0x95, 0, 1, uint8_t(state)});
    Fn(0, 36);
  }
  Xpt_Links().mac_sp_generator_cmd_common = nullptr;
  Xpt_Links().mac_sp_send_cmd_common = nullptr;
  EXPECT_EQ((std::vector<std::string>{"100:05 00 00 95 00 01 00", "100:05 00 00 95 00 01 01"}), generated);
  EXPECT_EQ(2, recorded);
  EXPECT_EQ((std::vector<std::string>{"me0:00 95 00 01 01"}), Sent());
}

// With a clip transition running on the half, a direction button turns
// the clip direction byte (bits above the mode kept) and sends it at once.
TEST_F(TrnModuleFixture, DirectionOfARunningClipTransition) {
  Answer({0, 0x9A, 0, 1, 1});     // clip transition active
  Answer({0, 0x9A, 1, 1, 0x83});  // clip direction byte
  Fn(0, 29);
  EXPECT_EQ((std::vector<std::string>{"me0:00 9a 01 01 82"}), urgent());
  EXPECT_TRUE(Sent().empty());
}

TEST(TrnDirection, RuleTable) {
  struct Case {
    int code;
    uint8_t d;
    bool simple, clip;
    uint8_t want;
  } cases[] = {
      {28, 5, false, false, 3}, {29, 3, false, false, 2}, {30, 3, false, false, 5}, {30, 4, true, false, 2},
      {30, 2, true, false, 4},  {29, 0x83, false, true, 0x82}, {29, 0xF3, false, false, 0x02},
      {28, 0x85, false, true, 0x03}, {30, 0x80, false, true, 0x84},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, pnu_x_tr_dir_rule(c.code, c.d, c.simple, c.clip)) << c.code << " " << int(c.d);
}

// The split-fader switch of the block's line: 255 (no split fader) stays;
// push and hold 0, release 1, double click leaves it.
TEST_F(TrnModuleFixture, SplitFaderSwitch) {
  LG_EV_MESSAGE e = Event(45, keyer_test::kPush);
  e.block = kTrans;
  Pnlmain_Setsp_fader_sw_on(3, 255);
  devAct_PNU_X_ctr_split_fader_sw(TransRoot(), &e);
  EXPECT_EQ(255, Pnlmain_Getsp_fader_sw_on(3));
  Pnlmain_Setsp_fader_sw_on(3, 0);
  for (auto [press, want] : {std::pair{keyer_test::kRelease, 1}, {keyer_test::kDouble, 1}, {keyer_test::kHold, 0},
                             {keyer_test::kRelease, 1}, {keyer_test::kPush, 0}}) {
    e = Event(45, press);
    e.block = kTrans;
    devAct_PNU_X_ctr_split_fader_sw(TransRoot(), &e);
    EXPECT_EQ(want, Pnlmain_Getsp_fader_sw_on(3)) << press;
  }
  EXPECT_EQ(-1, Pnlmain_Getsp_fader_sw_on(16));
  EXPECT_EQ(-1, Pnlmain_Getptn_limit_set(12));
}

// Double-click pages of the transition functions by command ME; a type
// press queues the type command (no macro engine: as it is), and on a
// simple transition block the background-only next transition goes
// first, at once.
TEST_F(TrnModuleFixture, TypeMenuPagesAndTypeCommand) {
  struct Case {
    int me, sub, code;
    const char* page;
  } cases[] = {
      {0, 0, 5, "Page#146f.0"}, {5, 1, 7, "Page#8676.0"}, {1, 0, 4, "Page#1151.0"}, {2, 0, 3, "Page#1271.0"},
      {0, 1, 38, "Page#1873.0"}, {3, 0, 20, "Page#1374.0"}, {0, 0, 21, nullptr}, {0, 0, 51, nullptr},
  };
  for (const Case& c : cases) {
    keyer_test::pages().clear();
    LgBlockConvData& conv = LgBlockConvDataTbl[kTrans];
    conv.me = uint8_t(c.me), conv.subFlag = uint8_t(c.sub);
    LG_EV_MESSAGE e = Event(c.code, keyer_test::kDouble);
    e.block = kTrans;
    LgEvConvKey_t key{0, uint16_t(c.code), 0};
    devAct_pnu_x_tr_gui_menu_disp(TransRoot(), &e, &key);
    EXPECT_EQ(c.page ? std::vector<std::string>{c.page} : std::vector<std::string>{}, keyer_test::pages())
        << c.me << " " << c.code;
  }
  LgBlockConvDataTbl[kTrans].me = 0, LgBlockConvDataTbl[kTrans].subFlag = 0;
  keyer_test::pages().clear();
  Fn(0, 4, keyer_test::kDouble);  // through the type button
  EXPECT_EQ((std::vector<std::string>{"Page#1451.0"}), keyer_test::pages());
  EXPECT_TRUE(Sent().empty());

  Fn(0, 4);
  Fn(0, 4, keyer_test::kRelease);
  EXPECT_EQ((std::vector<std::string>{"me0:00 91 00 01 00 00 00"}), Sent());
  EXPECT_TRUE(urgent().empty());

  constexpr int kSimple = 144;
  ASSERT_EQ(1, LgBlock_SetDefaultTree(kSimple, NodeList_PNU_X_ME_TRANS_default, NodeStatus_PNU_X_ME_TRANS_default, 11));
  lgBlock_init();
  LgBlockConvDataTbl[kSimple] = LgBlockConvDataTbl[kTrans];
  LgBlockConvDataTbl[kSimple].block = kSimple;
  sent().clear();
  LG_EV_MESSAGE e = Event(0, keyer_test::kPush);
  e.block = kSimple;
  LgEvConvKey_t key{0, 0, 0};
  devAct_pnu_x_trans_module1(lgBlock_getNodeList(kSimple), &e, &key);
  EXPECT_EQ((std::vector<std::string>{"me0:00 90 00 01 80 00 00"}), urgent());
  EXPECT_EQ((std::vector<std::string>{"me0:00 91 00 01 00 00 00"}), Sent());
}

// Direction: the elements of the next transition in program-out mode 1
// (the background alone in other modes) decide between the wipe
// direction, the wash direction of each wipe key and the DME wipe.
TEST_F(TrnModuleFixture, DirectionFollowsTheNextTransitionsElements) {
  static int pgm_mode = 1;
  CmdCtrlSlots_Get().xptTally_getPgmOutMode = [](int) { return pgm_mode; };
  // BKGD, key 2, key 5: on the wire the background in bit 0 and the
  // keys bit-reversed (the image holds A 0x80, B 0x48).
  Answer({0, 0x90, 0, 1, 0x01, 0x12, 0x12});
  auto type = [](int function, int t) { Answer({0, 0x91, 0, 1, uint8_t(function), 0, uint8_t(t)}); };
  type(0, 4), type(33, 4), type(36, 4);
  Answer({0, 0x9B, 4, 1, 0x03});
  Fn(0, 28);
  EXPECT_EQ((std::vector<std::string>{"me0:00 9b 04 01 03"}), Sent());

  sent().clear();
  type(0, 2);
  Fn(0, 29);
  EXPECT_EQ((std::vector<std::string>{"me0:00 b3 04 01 01 01", "me0:00 b3 04 01 04 01"}), Sent());

  sent().clear();
  type(36, 32);  // key 5 a DME wipe
  Fn(0, 30);
  EXPECT_EQ((std::vector<std::string>{"me0:00 b3 04 01 01 04", "me0:00 9c 00 01 00 01 01"}), Sent());

  sent().clear();
  pgm_mode = 0;  // the background alone, whatever the next transition holds
  Answer({0, 0x90, 0, 1, 0x00, 0x12, 0x12});
  type(0, 4);
  Fn(0, 29);
  EXPECT_EQ((std::vector<std::string>{"me0:00 9b 04 01 02"}), Sent());
  pgm_mode = 1;

  // Keys that transition independently: key 2's type is that of element
  // 66 plus its key id 1 (a wipe), not of element 66 (a mix); key 5 with
  // key id 0 keeps element 72 (a wipe).
  sent().clear();
  Answer({0, 0x90, 0, 1, 0x00, 0x12, 0x12});
  type(0, 2);
  type(33, 2);
  Answer({0, 0x91, 0, 1, 33, 1, 4});  // element 67
  type(36, 4);
  Answer({0, 0x9E, 0, 1, 1, 1});
  Answer({0xA1, 0x92, 4, 0, 1});
  Fn(0, 29);
  EXPECT_EQ((std::vector<std::string>{"me0:00 b3 04 01 01 01", "me0:00 b3 04 01 04 01"}), Sent());
  // Dependent again: element 66, a mix, leaves key 2 out.
  sent().clear();
  Answer({0xA1, 0x92, 4, 0, 0});
  Fn(0, 29);
  EXPECT_EQ((std::vector<std::string>{"me0:00 b3 04 01 04 01"}), Sent());
}

// Play, stop and cue of the module go to the timeline as the macro
// replay of the selected devices, on push only and not without a
// selection.
TEST_F(TrnModuleFixture, TransportOfTheSelectedDevices) {
  static std::vector<std::string> calls;
  calls.clear();
  Eff_Links().TLMC_SendStop = [](uint16_t d, uint32_t f, uint32_t) { calls.push_back("stop " + std::to_string(d) + " " + std::to_string(f)); };
  Eff_Links().TLMC_SendPlay = [](uint16_t d, uint32_t, uint32_t, uint16_t, uint16_t) { calls.push_back("play " + std::to_string(d)); };
  PnlBufDev_ResetForTest();
  Fn(0, 32);  // nothing selected
  EXPECT_TRUE(calls.empty());
  PnlBuf_Dev().dev_select = 0x5;
  Fn(0, 32, keyer_test::kRelease);
  Fn(0, 32);
  Fn(0, 31);
  EXPECT_EQ((std::vector<std::string>{"stop 5 0", "play 5"}), calls);
  PnlBufDev_ResetForTest();
}

// Pattern limit set: only a wipe or DME-wipe background with the limit
// off sends the limit value and marks the command ME; other press kinds
// clear the mark; in fader-attach mode nothing is sent.
TEST_F(TrnModuleFixture, PatternLimitSet) {
  Answer({0, 0x91, 0, 1, 0, 0, 2});
  Fn(0, 37);
  EXPECT_TRUE(Sent().empty());
  Answer({0, 0x91, 0, 1, 0, 0, 4});
  Fn(0, 37);
  ASSERT_EQ(1u, Sent().size());
  EXPECT_EQ("me0:00 ad 00 01 04", Sent()[0].substr(0, 18));
  EXPECT_EQ(1, Pnlmain_Getptn_limit_set(0));
  Fn(0, 37, keyer_test::kRelease);
  EXPECT_EQ(0, Pnlmain_Getptn_limit_set(0));
  Answer({0, 0x95, 0, 1, 1});  // limit on: nothing
  Fn(0, 37);
  EXPECT_EQ(1u, Sent().size());
  EXPECT_EQ(0, Pnlmain_Getptn_limit_set(0));
  Answer({0, 0x95, 0, 1, 0});
  Eff_Links().MacroAttachFaderEnableMode = [](int) { return 2; };
  Fn(0, 37);
  EXPECT_EQ(1u, Sent().size());
  EXPECT_EQ(0, Pnlmain_Getptn_limit_set(0));
}
