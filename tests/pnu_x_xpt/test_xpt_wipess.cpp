// Wipe and DME-wipe snapshot pads: the switcher commands as built and as
// the processor link puts them on the wire, and the pad actions of the
// two modes on a Vuroz Ode block's node tree.
#include <gtest/gtest.h>

#include "duv/endian.h"
#include "flex_fixture.h"
#include "pnu_x_xpt/xpt_fpact.h"
#include "pnlmain/pnl_copy.h"
#include "pnu_x_xpt/xpt_wipess.h"

using namespace flex_test;

namespace {

// What the processor link sends for a packet-id-10 command built here.
std::string wire(const Sent& s) {
  std::vector<uint8_t> pkt{uint8_t(s.packet_id)};
  pkt.insert(pkt.end(), s.bytes.begin(), s.bytes.end());
  std::vector<uint8_t> out(pkt.size() + 16);
  if (EndianConvert(1, pkt.data(), out.data(), uint16_t(pkt.size())) != 1) return "refused";
  return hex(out.data() + 1, int(s.bytes.size()));
}

class WipeSsTest : public FlexFixture {
 protected:
  void SetUp() override {
    FlexFixture::SetUp();
    SetUpPad(2, 1);  // ME2's pad, main half only
  }
};

TEST_F(WipeSsTest, CommandsAreBuiltAndReachTheWireAsTheSwitcherReadsThem) {
  struct Case {
    const char* what;
    void (*send)();
    const char* host;  // as handed to the send function
    const char* wire;  // after the link's byte-order conversion
  };
  const Case cases[] = {
      {"key snapshot delete, key 3 reg 2 on ME2", [] { wipeSs_SendDelete(1, 3, 18 + 2, 2); },
       "0a 00 a2 d3 81 02 02 02 40 03 00 14", "00 0a a2 d3 81 02 02 02 02 03 00 14"},
      {"wipe store ME1 reg 10", [] { wipeSs_SendStore(1, 2, 36, 10); }, "07 00 a2 d0 40 02 00 24 0a",
       "00 07 a2 d0 02 02 00 24 0a"},
      {"DME recall ME2 both programs", [] { wipeSs_SendRecall(1, 115, 37, 4); }, "07 00 a2 d1 60 03 00 25 04",
       "00 07 a2 d1 06 03 00 25 04"},
      {"undo ME5 second program", [] { wipeSs_SendUndo(1, 12, 36, 1); }, "07 00 a2 d2 40 14 00 24 01",
       "00 07 a2 d2 02 14 00 24 01"},
      {"current register query region 19", [] { wipeSs_GetCurReg(1, 19, 37); }, "07 00 a2 53 0e 40 13 00 25",
       "00 07 a2 53 0e 02 13 00 25"},
      {"wipe pattern 125", [] { wipeSs_SendPatternNum(1, 2, 1, 0x01, 0x25); }, "07 00 02 9b 00 01 00 25 01",
       "00 07 02 9b 00 01 00 01 25"},
      {"DME pattern 1234", [] { wipeSs_SendDmePatternNum(1, 3, 3, 1, 2, 3, 4); }, "08 00 03 9c 00 03 00 00 21 43",
       "00 08 03 9c 00 03 00 00 12 34"},
  };
  for (const Case& c : cases) {
    sent().clear();
    c.send();
    ASSERT_EQ(1u, sent().size()) << c.what;
    EXPECT_EQ(10, sent()[0].packet_id) << c.what;
    EXPECT_EQ(c.host, Sent()[0]) << c.what;
    EXPECT_EQ(c.wire, wire(sent()[0])) << c.what;
  }
}

TEST_F(WipeSsTest, RegionOfEveryMeHalf) {
  const int x[] = {1, 2, 5, 6, 7, 8, 11, 12, 113, 117, 118, 0, 13, 112, 119};
  const int region[] = {1, 2, 5, 19, 14, 15, 18, 20, 1, 5, 19, 0, 13, 112, 119};
  for (size_t i = 0; i < sizeof x / sizeof x[0]; ++i) EXPECT_EQ(region[i], Rov3SubSsRegionMP2(x[i])) << x[i];
}

TEST_F(WipeSsTest, DigitKeysAddressRegistersOneToTenInEachState) {
  // Digit 0 is register 10.  The ME2 main half: x 3, region 3.
  struct Case {
    NodeActionFn action;
    const char* node;
    int code;
    const char* bytes;
  };
  const Case cases[] = {
      {devAct_pnu_x_fpWS_fp0009, "@PNU_X_ME_FLEX@WIPE_SS@STORE", 0x4003, "07 00 a2 d0 40 03 00 24 01"},
      {devAct_pnu_x_fpWS_fp0009, "@PNU_X_ME_FLEX@WIPE_SS@STORE", 0x4002, "07 00 a2 d0 40 03 00 24 0a"},
      {devAct_pnu_x_fpDWS_fp0109, "@PNU_X_ME_FLEX@DME_WIPE_SS@STORE", 0x400B, "07 00 a2 d0 40 03 00 25 09"},
      {devAct_pnu_x_fpWS_fp0013, "@PNU_X_ME_FLEX@WIPE_SS@DELETE", 0x4007, "0a 00 a2 d3 81 05 05 05 40 03 00 24"},
      {devAct_pnu_x_fpDWS_fp0113, "@PNU_X_ME_FLEX@DME_WIPE_SS@DELETE", 0x4002,
       "0a 00 a2 d3 81 0a 0a 0a 40 03 00 25"},
      {devAct_pnu_x_fpDWS_fp0107, "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL", 0x4004, "07 00 a2 d1 40 03 00 25 02"},
  };
  Xpt_Links().fp_getTargetZVK = [] { return 128; };
  for (const Case& c : cases) {
    sent().clear();
    Press(c.action, c.node, c.code, kRelease);  // push only
    Press(c.action, c.node, c.code, kPush);
    ASSERT_EQ(1u, sent().size()) << c.node << " " << c.code;
    EXPECT_EQ(128, sent()[0].target);
    EXPECT_EQ(c.bytes, Sent()[0]) << c.node << " " << c.code;
  }
}

TEST_F(WipeSsTest, RecallRecordsAMacroEventWithoutRunningIt) {
  Press(devAct_pnu_x_fpWS_fp0007, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x4004, kPush);  // register 2
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ("07 00 a2 d1 40 03 00 24 02", Sent()[0]);
  const std::vector<std::string> expect = {
      "begin 18 dev " + std::to_string(block_) + " mode 5 1",
      "cell 03 02 00 02 00 00 00 00 00 00 00 00 00 00 00 00",
      "finish",
  };
  EXPECT_EQ(expect, calls());
}

TEST_F(WipeSsTest, ALineThatDrivesBothProgramsRecallsWithTheMainRegionAndTwoCells) {
  Line(2, 3);  // effect ME id 114
  Press(devAct_pnu_x_fpDWS_fp0107, "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL", 0x4002, kPush);  // register 10
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ("00 07 a2 d1 06 03 00 25 0a", wire(sent()[0]));
  const std::vector<std::string> expect = {
      "begin 19 dev " + std::to_string(block_) + " mode 5 1",
      "cell 03 02 00 0a 00 00 00 00 00 00 00 00 00 00 00 00",  // ME2 main half
      "cell 03 06 00 0a 00 00 00 00 00 00 00 00 00 00 00 00",  // ME2 second program
      "finish",
  };
  EXPECT_EQ(expect, calls());
}

TEST_F(WipeSsTest, ProtectedMeSendsNothing) {
  Protect(2);
  Press(devAct_pnu_x_fpWS_fp0007, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x4004, kPush);
  Press(devAct_pnu_x_fpWS_fp0009, "@PNU_X_ME_FLEX@WIPE_SS@STORE", 0x4004, kPush);
  Press(devAct_pnu_x_fpWS_fp0008, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x3008, kPush);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(calls().empty());
  // The same press on another ME goes out (the control).
  Eng()[kMeEnableAt + 2] = 1;
  Press(devAct_pnu_x_fpWS_fp0009, "@PNU_X_ME_FLEX@WIPE_SS@STORE", 0x4004, kPush);
  EXPECT_EQ(1u, sent().size());
}

TEST_F(WipeSsTest, UndoSendsRegisterOneAndFlashesTheUndoLamp) {
  Xpt_Links().Pnlstatus_SetFlag_FlexWipeUndoFlash = [](int block, int on) {
    calls().push_back("flash " + std::to_string(block) + " " + std::to_string(on));
  };
  Line(2, 2);  // second program: x 9, region 16
  Press(devAct_pnu_x_fpDWS_fp0108, "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL", 0x3008, kPush);
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ("07 00 a2 d2 40 10 00 25 01", Sent()[0]);
  EXPECT_EQ(std::vector<std::string>{"flash " + std::to_string(block_) + " 1"}, calls());
}

TEST_F(WipeSsTest, ModeKeysMoveBetweenStoreRecallAndDelete) {
  // The mode key held from another mode enters its store state.
  Press(devAct_pnu_x_fpWS_fp0001, "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL", 0x3001, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@STORE"));
  Press(devAct_pnu_x_fpWS_fp0002, "@PNU_X_ME_FLEX@WIPE_SS@STORE", 0x3001, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@STORE"));  // push is not the release
  Press(devAct_pnu_x_fpWS_fp0002, "@PNU_X_ME_FLEX@WIPE_SS@STORE", 0x3001, kRelease);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));
  Press(devAct_pnu_x_fpWS_fp0010, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x3009, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@DELETE"));
  Press(devAct_pnu_x_fpWS_fp0011, "@PNU_X_ME_FLEX@WIPE_SS@DELETE", 0x3009, kRelease);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));
  Press(devAct_pnu_x_fpDWS_fp0101, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x3002, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@DME_WIPE_SS@STORE"));
  Press(devAct_pnu_x_fpDWS_fp0102, "@PNU_X_ME_FLEX@DME_WIPE_SS@STORE", 0x3002, kRelease);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL"));
}

TEST_F(WipeSsTest, PatternNumberEntry) {
  const char* ws = "@PNU_X_ME_FLEX@WIPE_SS@PTN_NO";
  auto type = [&](NodeActionFn digit, const char* node, std::initializer_list<int> digits) {
    for (int d : digits) Press(digit, node, 0x4002 + d, kPush);
  };
  Go("@PNU_X_ME_FLEX@WIPE_SS@RECALL");
  // ENTER without a digit stays in the entry and sends nothing.
  Press(devAct_pnu_x_fpWS_fp0003, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x4001, kPush);
  EXPECT_TRUE(Selected(ws));
  Press(devAct_pnu_x_fpWS_fp0006, ws, 0x4000, kPush);
  EXPECT_TRUE(Selected(ws));
  EXPECT_TRUE(sent().empty());

  // 1 2 5 -> the word 0x0125; a fourth digit pushes the first out.
  type(devAct_pnu_x_fpWS_fp0005, ws, {9, 1, 2, 5});
  Press(devAct_pnu_x_fpWS_fp0006, ws, 0x4000, kPush);
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ("00 07 02 9b 00 01 00 01 25", wire(sent()[0]));
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));

  // DME wipe: four digits, 1234 arrives as 12 34; a second-program line's mode byte.
  Line(2, 2);
  Go("@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL");
  const char* dws = "@PNU_X_ME_FLEX@DME_WIPE_SS@PTN_NO";
  Press(devAct_pnu_x_fpDWS_fp0103, "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL", 0x4001, kPush);
  type(devAct_pnu_x_fpDWS_fp0105, dws, {1, 2, 3, 4});
  Press(devAct_pnu_x_fpDWS_fp0106, dws, 0x4000, kPush);
  ASSERT_EQ(2u, sent().size());
  EXPECT_EQ("08 00 02 9c 00 02 00 00 21 43", Sent()[1]);
  EXPECT_EQ("00 08 02 9c 00 02 00 00 12 34", wire(sent()[1]));

  // PTN NO inside the entry starts it again; a short number counts the untyped places as 0.
  Press(devAct_pnu_x_fpDWS_fp0103, "@PNU_X_ME_FLEX@DME_WIPE_SS@RECALL", 0x4001, kPush);
  type(devAct_pnu_x_fpDWS_fp0105, dws, {7, 7});
  Press(devAct_pnu_x_fpDWS_fp0103, dws, 0x400D, kPush);
  EXPECT_TRUE(Selected(dws));
  type(devAct_pnu_x_fpDWS_fp0105, dws, {5});
  Press(devAct_pnu_x_fpDWS_fp0106, dws, 0x4000, kPush);
  ASSERT_EQ(3u, sent().size());
  EXPECT_EQ("00 08 02 9c 00 02 00 00 00 05", wire(sent()[2]));

  Go("@PNU_X_ME_FLEX@WIPE_SS@RECALL");
  // Protected ME: ENTER goes back to RECALL without sending.
  Press(devAct_pnu_x_fpWS_fp0003, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x4001, kPush);
  type(devAct_pnu_x_fpWS_fp0005, ws, {4});
  Protect(2);
  Press(devAct_pnu_x_fpWS_fp0006, ws, 0x4000, kPush);
  EXPECT_EQ(3u, sent().size());
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));
  // EXIT leaves the entry.
  Press(devAct_pnu_x_fpWS_fp0003, "@PNU_X_ME_FLEX@WIPE_SS@RECALL", 0x4001, kPush);
  Press(devAct_pnu_x_fpWS_ExitPtnNo, ws, 0x400C, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));
}

TEST_F(WipeSsTest, PressesRoutedThroughTheFlexTree) {
  // The installed bindings: a wipe snapshot session from the pad's start state.
  XptWipeSs_Bind();
  pnl_copy_ResetForTest();
  Route(0x3001, kPush);  // WIPE SS held: its store state
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@STORE"));
  Tap(0x4004);  // store register 2
  Route(0x3001, kRelease);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));
  Tap(0x4002);           // recall register 10
  Route(0x3009, kPush);  // DELETE held
  Tap(0x4003);           // delete register 1
  Route(0x3009, kRelease);
  Tap(0x4001);  // PTN NO
  for (int d : {1, 2, 5}) Tap(0x4002 + d);
  Tap(0x4000);  // ENTER
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@WIPE_SS@RECALL"));
  Tap(0x3008);  // UNDO
  EXPECT_EQ((std::vector<std::string>{"07 00 a2 d0 40 03 00 24 02", "07 00 a2 d1 40 03 00 24 0a",
                                      "0a 00 a2 d3 81 01 01 01 40 03 00 24", "07 00 02 9b 00 01 00 25 01",
                                      "07 00 a2 d2 40 03 00 24 01"}),
            Sent());
}

TEST_F(WipeSsTest, DoubleClickOnTheModeKeyOpensTheHalfsMenuPage) {
  struct Case {
    int me, half;
    NodeActionFn action;
    const char* page;  // "" none
  };
  const Case cases[] = {
      {2, 1, devAct_pnu_x_fpWipeSnapshot, "Page#1251.0"},    {2, 2, devAct_pnu_x_fpWipeSnapshot, "Page#1651.0"},
      {0, 1, devAct_pnu_x_fpDMEWipeSnapshot, "Page#146f.0"}, {5, 2, devAct_pnu_x_fpDMEWipeSnapshot, "Page#866f.0"},
      {4, 1, devAct_pnu_x_fpWipeSnapshot, "Page#8151.0"},
  };
  for (const Case& c : cases) {
    SetUpPad(c.me, c.half);
    Press(c.action, "@PNU_X_ME_FLEX@WIPE_SS", 0x3001, kPush);
    Press(c.action, "@PNU_X_ME_FLEX@WIPE_SS", 0x3001, kDouble);
    EXPECT_EQ(std::vector<std::string>{c.page}, pages()) << c.me << "/" << c.half;
  }
  // A block whose command ME is not its own ME half sends nothing.
  SetUpPad(3, 1);
  LgBlockConvDataTbl[block_].effMe = 2;
  Press(devAct_pnu_x_fpWipeSnapshot, "@PNU_X_ME_FLEX@WIPE_SS", 0x3001, kDouble);
  EXPECT_TRUE(pages().empty());
}

}  // namespace
