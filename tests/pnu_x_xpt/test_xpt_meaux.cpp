// ME-AUX mode of the key rows: the bus id rules, delegation then
// selection down to the AUX packet, an inhibited delegation, the key
// split, the shifted and extra buttons, the display memory, KEY and AUX
// MIX.
#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_install.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "xpt_rowmode_fixture.h"

namespace {

using xpt_test::Bytes;
std::vector<Bytes>& packets() { return xpt_test::Packets(); }
std::vector<std::string>& mixes() {
  static std::vector<std::string> v;
  return v;
}

constexpr int kMe = 1, kBlock = 102;
constexpr int kMeTable = 1, kAuxTable = 3, kKeyTable = 4;
constexpr int kPush = LG_PRESS_PUSH, kRelease = LG_PRESS_RELEASE;

class XptMeAuxTest : public XptRowModeFixture {
 protected:
  void SetUp() override {
    XptRowModeFixture::SetUp();
    mixes().clear();
    Line(kBlock, kMe, 0, 255);
    Eng()[23003 + kMe] = 1;  // key rows in AUX mode
    Row(1, kMeTable, 1, kMe, 24);
    // AUX 3 (block 7) and ME1 key 3 source (block 112) have their tables:
    // crosspoint x holds pair 100 + x and 200 + x.
    Eng()[9015 + 7] = kAuxTable;
    Eng()[9015 + 112] = kKeyTable;
    for (int x = 0; x < 300; ++x) {
      Assign(kAuxTable, x, 100 + x);
      Assign(kKeyTable, x, 200 + x);
    }
    GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 255);
    GinitSts_MeAux_DsplySet(InitStatus_Global(), kMe, 0);
    // Delegation buttons: 3 is AUX 3, 4 ME1 key 2 (fill), 5 nothing,
    // 6 ME1 key 1 (fill).
    Word(3, 3 + 13);
    Word(4, 1);
    Word(5, 0xFFFF);
    Word(6, 0);
  }
  void Word(int n, int function) {
    Eng()[55712 + 2 * (36 * kMe + n)] = uint8_t(function);
    Eng()[55712 + 2 * (36 * kMe + n) + 1] = uint8_t(function >> 8);
  }
  void MeOperation(int me, int byte, uint8_t value) {
    static constexpr int record[12] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
    Eng()[17060 + 24 * record[me] + byte] = value;
  }
  static LG_EV_MESSAGE Ev(int row_hi, int button, int kind) {
    return xpt_test::RowEvent(kBlock, row_hi, button, kind);
  }
  void Deleg(int n, int kind) {
    LG_EV_MESSAGE e = Ev(2, n, kind);
    devAct_pnu_x_me_xpt_key1(nullptr, &e, nullptr, 0);
  }
  void Xpt(int n, int kind) {
    LG_EV_MESSAGE e = Ev(3, n, kind);
    devAct_pnu_x_me_xpt_key2(nullptr, &e, nullptr, 0);
  }
  static int Delegation() { return GinitSts_PnuXMeAux_DelegGet(kMe); }
  // The AUX 3 command of pair p with key flag k, as sent.
  static Bytes Aux3(int p, int k = 0) {
    const int w = p * 4 + k;
    return {1, 3, 0x04, 0x30, 0x82, uint8_t(w), uint8_t(w >> 8)};
  }
};

TEST_F(XptMeAuxTest, BusIdRules) {
  MeOperation(kMe, 2, 1);   // key 1 may not be operated on ME1's rows
  MeOperation(kMe, 11, 1);  // ME1 utility 2 refused
  struct Case {
    int bus, want;
  };
  const Case cases[] = {
      {3, 3}, {128, 255}, {129, 255}, {130, 130}, {99, 255}, {101, 101}, {94, 255}, {92, 255}, {91, 91}, {217, 217},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, MeAuxMetoBusId(kMe, c.bus)) << "bus id " << c.bus;

  // The block of a delegation: AUX 3 is block 7; none without a delegation
  // and none for a stored index beyond the 36 buttons.
  int bus = 0, deleg = 0;
  EXPECT_EQ(-1, pnu_x_MeAuxMetoBlockGet(kMe, &bus, &deleg));
  EXPECT_EQ(255, deleg);
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 3);
  EXPECT_EQ(7, pnu_x_MeAuxMetoBlockGet(kMe, &bus, &deleg));
  EXPECT_EQ(3, bus);
  EXPECT_EQ(3, deleg);
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 200);
  EXPECT_EQ(-1, pnu_x_MeAuxMetoBlockGet(kMe, &bus, &deleg));
  EXPECT_EQ(-1, pnu_x_MeAuxMetoBlockGet(12, &bus, &deleg));
}

TEST_F(XptMeAuxTest, DelegateThenSelectOnTheAuxBus) {
  Deleg(3, kPush);
  ASSERT_EQ(3, Delegation());
  EXPECT_EQ(kPush, Pnlmain_GetDelegBtnStatus(3));
  Deleg(3, kRelease);
  Xpt(7, kPush);
  ASSERT_EQ(1u, packets().size());
  EXPECT_EQ(Aux3(107), packets()[0]);

  // A button whose bus is inhibited or missing keeps the delegation.
  packets().clear();
  MeOperation(kMe, 2, 1);
  Deleg(6, kPush);  // ME1 key 1: not operable
  Deleg(5, kPush);  // no bus
  EXPECT_EQ(3, Delegation());
  Xpt(7, kRelease);
  Xpt(8, kPush);
  EXPECT_EQ((std::vector<Bytes>{Aux3(108)}), packets());
}

TEST_F(XptMeAuxTest, CrosspointOfAButton) {
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 3);
  struct Case {
    const char* what;
    int mode, n, x;  // x -1: nothing sent
  };
  const Case cases[] = {
      {"plain button", 1, 7, 7},
      {"extra button unshifted", 1, 124, 120},
      {"extra button, no shift mode", 0, 127, 123},
      {"shift button without shift mode: last source", 0, 119, 24},
      {"button above 128", 1, 130, -1},
  };
  for (const Case& c : cases) {
    packets().clear();
    Row(1, kMeTable, c.mode, kMe, 24);
    Xpt(c.n, kPush);
    Xpt(c.n, kRelease);
    if (c.x < 0)
      EXPECT_TRUE(packets().empty()) << c.what;
    else
      EXPECT_EQ((std::vector<Bytes>{Aux3(100 + c.x)}), packets()) << c.what;
  }
  // With a shift mode button 119 toggles the row's shift.
  Row(1, kMeTable, 1, kMe, 24);
  packets().clear();
  Xpt(119, kPush);
  EXPECT_TRUE(packets().empty());
  EXPECT_EQ((std::vector<std::string>{"102 PNU_X_ME_XPT@ME@KEY2@SHIFT_ON"}), Ops());
  EXPECT_EQ(1, GinitSts_MeAux_DsplyGet(kMe));
}

TEST_F(XptMeAuxTest, KeySplitSelectsOnTheKeySourceBus) {
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 3);
  Pnlmain_SetKeyAUXDeleg(kMe, 27);  // key 3 source of ME1: bus id 133
  MeAux_VK_StatusSet(kMe, 1);
  int pair = 0;
  EXPECT_EQ(133, pnu_x_meaux_xpt_pair(kMe, &pair));
  Xpt(7, kPush);
  // An ME crosspoint of ME1's key 3 source bus (code 10) with the key flag.
  const int w = 207 * 4 + 1;
  EXPECT_EQ((std::vector<Bytes>{{1, 10, 7, 0, kMe, 0x80, 0, 1, 10, uint8_t(w), uint8_t(207 / 64)}}), packets());
}

TEST_F(XptMeAuxTest, KeyBusDelegationKeepsTheDisplayModeWhileHeld) {
  GinitSts_MeAux_DsplySet(InitStatus_Global(), kMe, 4);
  Deleg(4, kPush);  // ME1 key 2 fill, bus id 130
  EXPECT_EQ(4, Delegation());
  EXPECT_EQ(1, GinitSts_MeAux_DsplyGet(kMe));
  MeAuxDisplayMemory m = MeAux_DisplayMemory(kMe);
  EXPECT_EQ(4, m.saved_mode);
  EXPECT_EQ(26, m.key_code);
  Deleg(4, kRelease);
  EXPECT_EQ(4, GinitSts_MeAux_DsplyGet(kMe));
  m = MeAux_DisplayMemory(kMe);
  EXPECT_EQ(255, m.saved_mode);
  EXPECT_EQ(255, m.key_code);
  EXPECT_EQ(kRelease, m.press_kind);
}

TEST_F(XptMeAuxTest, KeyAndAuxMixPadFunctions) {
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  Xpt_Links().MacroEventCmdSetAuxMix = [](const LG_EV_MESSAGE*, int bus, int state) {
    mixes().push_back(std::to_string(bus) + "/" + std::to_string(state));
  };
  auto pad_fn = [&](void (*f)(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int), int kind) {
    LG_EV_MESSAGE e = Ev(0x10, 3, kind);
    f(nullptr, &e, pad, 3, 0, kMe);
  };
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 3);
  // An AUX bus: KEY is held.
  pad_fn(devAct_Xpt_FlxPad_Me_Key, kPush);
  EXPECT_EQ(1, MeAux_VK_StatusGet(kMe));
  EXPECT_EQ(1, pad->b[4]);
  EXPECT_EQ(kKeyAuxTaken, Pnlmain_GetKeyAUXDeleg(kMe));
  Xpt(7, kPush);
  pad_fn(devAct_Xpt_FlxPad_Me_Key, kRelease);
  EXPECT_EQ(0, MeAux_VK_StatusGet(kMe));
  EXPECT_EQ(255, Pnlmain_GetKeyAUXDeleg(kMe));
  EXPECT_EQ((std::vector<Bytes>{Aux3(107, 1)}), packets());

  // A key split: KEY switches between the key's fill and source signal.
  Pnlmain_SetKeyAUXDeleg(kMe, 27);
  pad_fn(devAct_Xpt_FlxPad_Me_Key, kPush);
  pad_fn(devAct_Xpt_FlxPad_Me_Key, kRelease);
  EXPECT_EQ(1, MeAux_VK_StatusGet(kMe));
  pad_fn(devAct_Xpt_FlxPad_Me_Key, kPush);
  EXPECT_EQ(0, MeAux_VK_StatusGet(kMe));

  // AUX MIX on the first bus of a pair only.
  pad_fn(devAct_Xpt_FlxPad_Me_Aux_Mix, kPush);
  Word(3, 4 + 13);  // AUX 4
  pad_fn(devAct_Xpt_FlxPad_Me_Aux_Mix, kPush);
  EXPECT_EQ((std::vector<std::string>{"3/1"}), mixes());

  // Outside AUX mode neither acts.
  Eng()[23003 + kMe] = 0;
  Word(3, 3 + 13);
  pad_fn(devAct_Xpt_FlxPad_Me_Aux_Mix, kPush);
  Pnlmain_SetKeyAUXDeleg(kMe, 255);
  pad_fn(devAct_Xpt_FlxPad_Me_Key, kPush);
  EXPECT_EQ(1u, mixes().size());
  EXPECT_EQ(0, MeAux_VK_StatusGet(kMe));
}

// The delegation key's last press kind is that of a push or a release;
// a hold or a double click leaves it.
TEST_F(XptMeAuxTest, DelegationKeepsPushAndReleaseOnly) {
  Deleg(3, kPush);
  for (int kind : {LG_PRESS_HOLD, LG_PRESS_DOUBLECLICK}) {
    Deleg(3, kind);
    EXPECT_EQ(kPush, Pnlmain_GetDelegBtnStatus(3)) << "press kind " << kind;
    EXPECT_EQ(kPush, MeAux_DisplayMemory(kMe).press_kind) << "press kind " << kind;
  }
  Deleg(3, kRelease);
  EXPECT_EQ(kRelease, Pnlmain_GetDelegBtnStatus(3));
  EXPECT_EQ(kRelease, MeAux_DisplayMemory(kMe).press_kind);
}

// On a second-program line the key-bus utility bank of a delegation goes
// to the ME's slot (the modes are kept per ME), the one the pad's key-row
// utility functions set and the key-bus utility row's lamps read.
TEST_F(XptMeAuxTest, KeyBusUtilityBankOfASecondProgramLine) {
  constexpr int kSet = kMe + 6;
  Line(kBlock, kMe, 1, 255);
  Eng()[23003 + kSet] = 1;  // its key rows in AUX mode
  Row(119, kMeTable, 1, kMe, 24);
  constexpr int kUtil5 = 768 + 4;  // key-bus utility 5: bus id 221
  Eng()[55712 + 2 * (36 * kSet + 7)] = uint8_t(kUtil5);
  Eng()[55712 + 2 * (36 * kSet + 7) + 1] = uint8_t(kUtil5 >> 8);
  Deleg(7, kPush);
  EXPECT_EQ(4, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 1) & 0x7F);
  EXPECT_NE(0, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 1) & 0x80);
  EXPECT_EQ(4, devAct_MeXptCmd_KeyBusUtil_GetBank(kSet, 1));
  // The pad's key-row utility function of the key-1 row: the same slots.
  InitStsXpt_t* pad = InitStatus_GetXpt2(kSet, "test");
  LG_EV_MESSAGE e = Ev(0x10, 3, kPush);
  devAct_Xpt_FlxPad_Me_Row_Deleg(nullptr, &e, pad, 0, 13 + 6);
  EXPECT_EQ(6, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 0) & 0x7F);
}

TEST_F(XptMeAuxTest, KeyBusUtilityDelegationAndReentry) {
  static std::vector<std::string> pushes;
  pushes.clear();
  Xpt_Links().pnu_x_KeyBusUtil_Push = [](NODE_BODY*, LG_EV_MESSAGE* e, int set, int me, int row) {
    pushes.push_back(std::to_string(set) + "/" + std::to_string(me) + "/" + std::to_string(row) + "/" +
                     std::to_string(e->number & 0xFF));
  };
  Word(7, 768 + 4);  // key-bus utility 5: bus id 221
  Deleg(7, kPush);
  EXPECT_EQ(4, devAct_MeXptCmd_KeyBusUtil_GetBank(kMe, 1));
  EXPECT_NE(0, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 1) & 0x80);
  Xpt(9, kPush);
  Xpt(119, kPush);
  EXPECT_EQ((std::vector<std::string>{"1/1/1/9", "1/1/1/119"}), pushes);
  EXPECT_TRUE(packets().empty());

  // The key-2 row's re-entry key takes its crosspoint from the set's own
  // table on the ME-AUX bus; the key-1 row's does nothing.
  GinitSts_MeAux_DelegSet(InitStatus_Global(), kMe, 3);
  Assign(kMeTable, 280, 77);
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  LG_EV_MESSAGE e = Ev(0x10, 3, kPush);
  devAct_Xpt_FlxPad_Me_Row1_Xpt_ME1_PGM1(nullptr, &e, pad, 3, 79, kMe);
  devAct_Xpt_FlxPad_Me_Row2_Xpt_ME1_PGM1(nullptr, &e, pad, 3, 91, kMe);
  EXPECT_EQ((std::vector<Bytes>{Aux3(77)}), packets());
}

}  // namespace
