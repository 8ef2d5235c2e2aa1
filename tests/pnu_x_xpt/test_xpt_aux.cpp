// AUX crosspoint rows: delegation keys, the AUX function table and its
// handlers, and the bus checks.
#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "node/node_trees.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
void note(const std::string& s) { calls().push_back(s); }

constexpr int kK = 12;  // delegation-key count
constexpr int kPush = 0, kRelease = 1, kHold = 2, kDouble = 3;

class XptAuxTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    calls().clear();
    XptFlxPad_BindOwn();
    XptAux_Install();
    XptAux_DelegBtnInit();
    XptRtrKey_Init();
    for (int b : {142, 143})
      ASSERT_EQ(1, LgBlock_SetDefaultTree(b, NodeList_PNU_X_ME_XPT_default, NodeStatus_PNU_X_ME_XPT_default, 14));
    lgBlock_init();
    for (int b : {142, 143}) ASSERT_NE(nullptr, lgBlock_getNodeStatus(b));
    for (int r = 0; r < 2; ++r) {
      PnlBuf.row[12 + r].lastPos = 20;
      PnlBuf.row[12 + r].transFlag = kK;
      Pad(r)->b[AUXPAD_ROUTER] = 0;
      Pad(r)->b[AUXPAD_2ND_DELEG] = 0;
      Pad(r)->b[AUXPAD_KEY1] = Pad(r)->b[AUXPAD_KEY2] = 0;
      // Position n of each row: AUX bus n + 1.
      for (int n = 0; n < 128; ++n) Deleg(r, n, n + 1);
      Eng()[9694 + r] = 0;
      Sel(r, AUXSEL_FIRST) = 255;
      Sel(r, AUXSEL_SECOND) = 255;
    }
  }
  void Deleg(int r, int n, int id) {
    Eng()[9182 + 256 * r + 2 * n] = uint8_t(id);
    Eng()[9182 + 256 * r + 2 * n + 1] = uint8_t(id >> 8);
  }
  InitStsXpt_t* Pad(int r) { return InitStatus_GetXpt2(12 + r, "test"); }
  uint8_t& Sel(int r, int at) { return SetupInitStatus_GetAuxXpt()[4 * r + at]; }
  static LG_EV_MESSAGE Ev(int block, int n, int kind) {
    LG_EV_MESSAGE ev{};
    ev.block = uint8_t(block);
    ev.number = uint16_t(n);
    int32_t v = kind;
    memcpy(ev.value, &v, sizeof v);
    return ev;
  }
  void Key(int w, int n, int kind, int block = 142) {
    LG_EV_MESSAGE ev = Ev(block, n, kind);
    devAct_pnu_x_me_xpt_aux_bus(w, nullptr, &ev);
  }
  // Runs the AUX function row of `code` for a press on row 0's pad.
  void Func(int code, int kind) {
    LG_EV_MESSAGE ev = Ev(142, 3, kind);
    for (int i = 0; i < kXptAuxFuncRows; ++i) {
      const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_AuxFuncTbl(i);
      if (r->code != code || !((r->mask >> kind) & 1)) continue;
      if (r->action) r->action(nullptr, &ev, Pad(0), 3, code, 12);
      return;
    }
  }
};

TEST_F(XptAuxTest, DelegationPositions) {
  struct Case {
    const char* what;
    int w, d2, shifted, n, kind;
    int first, second;  // selections afterwards
  };
  const Case cases[] = {
      {"KEY1 button 3", 0, 0, 0, 3, kPush, 3, 255},
      {"KEY1 shifted", 0, 0, 1, 3, kPush, 3 + kK, 255},
      {"KEY2, D2 off: n + k", 1, 0, 0, 3, kPush, 3 + kK, 255},
      {"KEY2, D2 off, shifted node: still n + k", 1, 0, 1, 3, kPush, 3 + kK, 255},
      {"KEY2, D2 on: second destination", 1, 1, 0, 3, kPush, 255, 3},
      {"KEY2, D2 on, shifted", 1, 1, 1, 3, kPush, 255, 3 + kK},
      {"release stores no selection", 0, 0, 0, 3, kRelease, 255, 255},
      {"hold does nothing", 0, 0, 0, 3, kHold, 255, 255},
      {"shift button, D2 on, no shift mode: position k", 0, 1, 0, 119, kPush, kK, 255},
      {"index 128 and above: no destination", 0, 0, 1, 120, kPush, 255, 255},
  };
  for (const Case& c : cases) {
    Sel(0, AUXSEL_FIRST) = 255;
    Sel(0, AUXSEL_SECOND) = 255;
    Pad(0)->b[AUXPAD_2ND_DELEG] = uint8_t(c.d2);
    XptAux_SetShift(142, c.w == 0 ? AUX_KEY1 : AUX_KEY2, c.shifted != 0);
    Key(c.w, c.n, c.kind);
    EXPECT_EQ(c.first, Sel(0, AUXSEL_FIRST)) << c.what;
    EXPECT_EQ(c.second, Sel(0, AUXSEL_SECOND)) << c.what;
  }
  // With D2 on a KEY2 push leaves the first destination alone.
  Sel(0, AUXSEL_FIRST) = 2;
  Pad(0)->b[AUXPAD_2ND_DELEG] = 1;
  XptAux_SetShift(142, AUX_KEY2, false);
  Key(1, 5, kPush);
  EXPECT_EQ(2, Sel(0, AUXSEL_FIRST));
  EXPECT_EQ(5, Sel(0, AUXSEL_SECOND));
}

TEST_F(XptAuxTest, DelegationRefusalsAndPressKinds) {
  Deleg(0, 4, 0x8000 | 5);  // inhibited
  Deleg(0, 6, 255);         // unassigned
  Deleg(0, 7, 123);         // no crosspoint block
  Deleg(0, 8, 75);          // DME 1 video
  for (int n : {4, 6, 7}) Key(0, n, kPush);
  EXPECT_EQ(255, Sel(0, AUXSEL_FIRST));
  // The press kind goes to the destination's delegation-key byte: DME
  // video counts as far while its key is down.
  EXPECT_EQ(0, pnu_x_get_dmexpt_near_far(75));
  Key(0, 8, kPush);
  EXPECT_EQ(8, Sel(0, AUXSEL_FIRST));
  EXPECT_EQ(1, pnu_x_get_dmexpt_near_far(75));
  Key(0, 8, kRelease);
  EXPECT_EQ(0, pnu_x_get_dmexpt_near_far(75));
  // DoubleClick on frame memory opens its page and selects nothing.
  Deleg(0, 9, 73);
  Key(0, 9, kDouble);
  EXPECT_EQ(8, Sel(0, AUXSEL_FIRST));
  // The KEY1 shift button is momentary with D2 off, whatever the mode;
  // with D2 on, lock toggles on Push.
  Eng()[9694] = 1;
  Key(0, 119, kPush);
  EXPECT_TRUE(XptAux_Shifted(142, AUX_KEY1));
  Key(0, 119, kRelease);
  EXPECT_FALSE(XptAux_Shifted(142, AUX_KEY1));
  Pad(0)->b[AUXPAD_2ND_DELEG] = 1;
  Key(1, 119, kPush);
  Key(1, 119, kRelease);
  EXPECT_TRUE(XptAux_Shifted(142, AUX_KEY2));
  EXPECT_EQ(8, Sel(0, AUXSEL_FIRST));
  EXPECT_EQ(255, Sel(0, AUXSEL_SECOND));
}

TEST_F(XptAuxTest, RouterModeSendsRowsToTheRouterKeys) {
  Pad(0)->b[AUXPAD_ROUTER] = 1;
  PnlBuf.row[14].transFlag = kK;
  Eng()[14532] = 0;
  Sel(0, AUXSEL_RTR_FIRST) = 255;
  Key(0, 3, kPush);
  EXPECT_EQ(3, Sel(0, AUXSEL_RTR_FIRST));
  EXPECT_EQ(255, Sel(0, AUXSEL_FIRST)) << "the AUX selection stays";
  // The router-mode key toggles 0 <-> 1 and leaves other values alone.
  Func(11, kPush);
  EXPECT_EQ(0, Pad(0)->b[AUXPAD_ROUTER]);
  Func(11, kPush);
  EXPECT_EQ(1, Pad(0)->b[AUXPAD_ROUTER]);
  Pad(0)->b[AUXPAD_ROUTER] = 7;
  Func(11, kPush);
  EXPECT_EQ(7, Pad(0)->b[AUXPAD_ROUTER]);
}

TEST_F(XptAuxTest, FunctionTable) {
  struct Case {
    int row, code;
    uint16_t mask;
    bool action;
  };
  const Case cases[] = {
      {0, 0, kPadR, true},   {1, 1, kPadP, false},          {4, 4, kPadP, false},  {11, 11, kPadP, true},
      {18, 18, kPadP | kPadR, true}, {22, 22, kPadP, true}, {48, 48, kPadP, true}, {49, 49, kPadP, false},
      {50, 51, kPadP, false}, {51, 50, kPadR, true},        {52, 52, kPadP, false}, {53, 53, kPadR | kPadH, true},
      {54, 55, kPadP | kPadR, true}, {55, 54, kPadP | kPadR, true}, {56, 0xFFFF, kPadP, false},
      {57, 255, kPadP, false},
  };
  for (const Case& c : cases) {
    const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_AuxFuncTbl(c.row);
    EXPECT_EQ(c.code, r->code) << "row " << c.row;
    EXPECT_EQ(c.mask, r->mask) << "row " << c.row;
    EXPECT_EQ(c.action, r->action != nullptr) << "row " << c.row;
  }
  for (int i = 5; i <= 10; ++i) EXPECT_NE(nullptr, Pnlmain_GetXpt_FlxPad_AuxFuncTbl(i)->action) << "display mode " << i;
  EXPECT_EQ(Pnlmain_GetXpt_FlxPad_AuxFuncTbl(0), Pnlmain_GetXpt_FlxPad_AuxFuncTbl(58));
  EXPECT_EQ(Pnlmain_GetXpt_FlxPad_AuxFuncTbl(3), Pnlmain_GetXpt_FlxPad_AuxFuncTbl(256 + 3)) << "taken as 8 bits";
  EXPECT_EQ(1, LogCount("Pnlmain_GetXpt_FlxPad_AuxFuncTbl : func_no=58 Over"));
}

TEST_F(XptAuxTest, PadKeys) {
  // Second delegation: off -> on -> off; turning off clears both key rows' shift.
  XptAux_SetShift(142, AUX_KEY1, true);
  XptAux_SetShift(142, AUX_ABUS, true);
  Func(12, kPush);
  EXPECT_EQ(1, Pad(0)->b[AUXPAD_2ND_DELEG]);
  EXPECT_TRUE(XptAux_Shifted(142, AUX_KEY1));
  EXPECT_FALSE(XptAux_Shifted(142, AUX_ABUS));
  Func(12, kPush);
  EXPECT_EQ(0, Pad(0)->b[AUXPAD_2ND_DELEG]);
  EXPECT_FALSE(XptAux_Shifted(142, AUX_KEY1));
  // Destination display toggle.
  Pad(0)->b[AUXPAD_DEST_DISPLAY] = 0;
  Func(13, kPush);
  EXPECT_EQ(1, Pad(0)->b[AUXPAD_DEST_DISPLAY]);
  Func(13, kPush);
  EXPECT_EQ(0, Pad(0)->b[AUXPAD_DEST_DISPLAY]);

  // Key flag: an AUX bus sets it while held; a video bus only clears it.
  Xpt_Links().pnu_x_checkBusIsKey = [](int id) { return id == 75 ? 2 : id == 76 ? 1 : 0; };
  Sel(0, AUXSEL_FIRST) = 4;  // AUX 5
  Func(18, kPush);
  EXPECT_EQ(1, Pad(0)->b[AUXPAD_KEY1]);
  Func(18, kRelease);
  EXPECT_EQ(0, Pad(0)->b[AUXPAD_KEY1]);
  Deleg(0, 8, 75);
  Sel(0, AUXSEL_FIRST) = 8;
  Func(18, kPush);
  EXPECT_EQ(0, Pad(0)->b[AUXPAD_KEY1]);
  Func(19, kPush);  // second key flag needs D2 on
  EXPECT_EQ(0, Pad(0)->b[AUXPAD_KEY2]);

  // AUX mix: odd buses 1..63, with the inverse of the reported state; 49..63 act on bus 0.
  Xpt_Links().AuxMixStatusGet = [](int bus) { return bus == 5 ? 1 : 0; };
  Xpt_Links().MacroEventCmdSetAuxMix = [](const LG_EV_MESSAGE*, int bus, int state) {
    note("mix " + std::to_string(bus) + " " + std::to_string(state));
  };
  for (int id : {5, 7, 6, 51, 64, 75}) {
    Deleg(0, 8, id);
    Func(14, kPush);
  }
  Pad(0)->b[AUXPAD_ROUTER] = 1;
  Deleg(0, 8, 7);
  Func(14, kPush);
  EXPECT_EQ((std::vector<std::string>{"mix 5 0", "mix 7 1", "mix 0 1"}), calls());
}

TEST_F(XptAuxTest, SetupCopy) {
  LG_EV_MESSAGE hold142 = Ev(142, 3, kHold), hold143 = Ev(143, 3, kHold), rel = Ev(142, 3, kRelease);
  devAct_Xpt_FlxPad_Aux_Setup_Copy(nullptr, &hold142, Pad(0), 3, 53, 12);
  EXPECT_EQ(12, Pnlmain_GetFlxPad_Aux_Setup_CopyFrom());
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Aux_Setup_CopyTo());
  devAct_Xpt_FlxPad_Aux_Setup_Copy(nullptr, &hold143, Pad(1), 3, 53, 13);
  EXPECT_EQ(13, Pnlmain_GetFlxPad_Aux_Setup_CopyTo());
  devAct_Xpt_FlxPad_Aux_Setup_Copy(nullptr, &rel, Pad(0), 3, 53, 12);
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Aux_Setup_CopyTo());
  EXPECT_EQ(12, Pnlmain_GetFlxPad_Aux_Setup_CopyFrom());
  devAct_Xpt_FlxPad_Aux_Setup_Copy(nullptr, &rel, Pad(0), 3, 53, 12);
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Aux_Setup_CopyFrom());
}

TEST_F(XptAuxTest, BusChecks) {
  struct Case {
    int id, enable, key_src, mix, rov3;
  };
  const Case cases[] = {
      {0, 1, 0, 0, 0},     {1, 1, 0, 1, 1},     {48, 1, 0, 0, 48},  {49, 0, 0, 1, 0},   {63, 0, 0, 1, 0},
      {64, 0, 0, 0, 0},    {65, 1, 0, 0, 0},    {79, 1, 0, 0, 0},   {100, 1, 1, 0, 0},  {101, 1, 0, 0, 0},
      {129, 1, 1, 0, 0},   {130, 1, 0, 0, 0},   {191, 1, 1, 0, 0},  {198, 1, 1, 0, 0},  {212, 1, 1, 0, 0},
      {215, 1, 0, 0, 0},   {216, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.enable, AuxXptEnableCheck(c.id)) << c.id;
    EXPECT_EQ(c.key_src, KeySrcBus_MeSourceBusId(c.id)) << c.id;
    EXPECT_EQ(c.mix, AuxMixBusCheck(c.id)) << c.id;
    EXPECT_EQ(c.rov3, AuxBusIdToRov3(c.id)) << c.id;
  }
  // A delegation-inhibited ME closes its key and utility buses.
  PnlMain_Links().PNU_X_P_dele_inhibit_ck = [](int me) { return me == 1 ? 1 : 0; };
  EXPECT_EQ(0, AuxXptEnableCheck(128));  // ME1 key 1
  EXPECT_EQ(0, AuxXptEnableCheck(93));   // ME1 utility 1
  EXPECT_EQ(1, AuxXptEnableCheck(136));  // ME2 key 1
  PnlMain_Links().PNU_X_P_dele_inhibit_ck = nullptr;
  // DME link missing: video 0, key 1 on that group's buses.
  Xpt_Links().DmeLinkStatusGet = [](int group) { return group == 0 ? 1 : 0; };
  int k = -1;
  DMELinkCheck_UserKey(75, 1, &k);
  EXPECT_EQ(1, k);
  DMELinkCheck_UserKey(83, 1, &k);
  EXPECT_EQ(0, k);
  DMELinkCheck_UserKey(84, 0, &k);
  EXPECT_EQ(1, k);
  DMELinkCheck_UserKey(5, 0, &k);
  EXPECT_EQ(0, k);
}

}  // namespace
