// AUX crosspoint rows: delegation keys, the AUX function table and its
// handlers, and the bus checks.
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "node/node_trees.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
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

// ---- source buttons and override: down to the packets ------------------------------------------
using Bytes = std::vector<uint8_t>;
std::vector<Bytes>& packets() {
  static std::vector<Bytes> v;
  return v;
}
int record_packet(int target, int pid, const uint8_t* data, int length) {
  Bytes p{uint8_t(target), uint8_t(pid)};
  p.insert(p.end(), data, data + length);
  packets().push_back(p);
  return 1;
}

constexpr int kTable = 2, kS = 20;

class AuxSourceTest : public XptAuxTest {
 protected:
  void SetUp() override {
    XptAuxTest::SetUp();
    packets().clear();
    XptAuxCmd_SetSender(record_packet);
    Macro_ResetForTest();
    Macro_InstallHooks();
    PnlBuf.row[12].lastPos = kS;
    memset(PnlBuf.row[12].hold, 0, sizeof PnlBuf.row[12].hold);
    // AUX 5 (block 9) and AUX 6 (block 10) use table 2: position p holds pair 100 + p.
    Eng()[9015 + 9] = Eng()[9015 + 10] = kTable;
    Eng()[9000 + kTable] = 0;
    for (int p = 0; p < 300; ++p) Pair(p, 100 + p);
    Pad(0)->b[AUXPAD_INDEX] = 12;
    PnlAuxBusXptOverrideBusInit();
  }
  void TearDown() override {
    XptAuxCmd_SetSender(nullptr);
    Macro_ResetForTest();
    XptAuxTest::TearDown();
  }
  void Pair(int p, int pair) {
    Eng()[600 * kTable + 2 * p] = uint8_t(pair);
    Eng()[600 * kTable + 2 * p + 1] = uint8_t(pair >> 8);
  }
  void Src(int bus, int n, int kind) {
    LG_EV_MESSAGE ev = Ev(142, n, kind);
    devAct_pnu_x_me_xpt_aux_bus(bus, nullptr, &ev);
  }
  // Crosspoint positions of the AUX 5 commands sent (pair - 100).
  std::vector<int> Positions() {
    std::vector<int> out;
    for (const Bytes& p : packets()) out.push_back((p[5] | p[6] << 8) / 4 - 100);
    packets().clear();
    return out;
  }
};

TEST_F(AuxSourceTest, DelegateThenTakeASource) {
  Key(0, 3, kPush);  // delegation key 3: AUX 5 (position 3 holds bus id 4 + 1)
  Deleg(0, 3, 5);
  Key(0, 3, kPush);
  ASSERT_EQ(3, Sel(0, AUXSEL_FIRST));
  Pad(0)->b[AUXPAD_KEY1] = 1;
  Src(2, 7, kPush);
  ASSERT_EQ(1u, packets().size());
  // W = pair 107 x 4 + K, low byte first.
  EXPECT_EQ((Bytes{1, 3, 0x04, 0x30, 0x84, 0xAD, 0x01}), packets()[0]);
}

TEST_F(AuxSourceTest, PositionTable) {
  struct Case {
    const char* what;
    int bus, d2, mode, shifted, n;
    int p;  // -1: nothing
  };
  const Case cases[] = {
      {"A row", 2, 0, 0, 0, 7, 7},
      {"A row shifted, no shift mode", 2, 0, 0, 1, 7, 7},
      {"A row shifted, mode 2", 2, 0, 2, 1, 7, 7 + kS},
      {"A row 124, D2 off, mode 1", 2, 0, 1, 1, 124, 120},
      {"A row 125, D2 off, mode 2 shifted", 2, 0, 2, 1, 125, 125},
      {"A row 125, D2 on, mode 0", 2, 1, 0, 1, 125, 121},
      {"A row shift button, mode 0", 2, 0, 0, 0, 119, kS},
      {"B row, D2 off, mode 0", 3, 0, 0, 0, 7, 7 + kS + 1},
      {"B row, D2 off, mode 2", 3, 0, 2, 0, 7, 7 + kS},
      {"B row, D2 off, mode 2 shifted", 3, 0, 2, 1, 7, 7 + 2 * kS},
      {"B row, D2 on, mode 2 shifted", 3, 1, 2, 1, 7, 7 + kS},
      {"B row 126, D2 off", 3, 0, 0, 0, 126, 126},
      {"B row shift button, D2 off", 3, 0, 0, 0, 119, -1},
      {"position 119 is s", 3, 0, 0, 0, 119 - kS - 1, kS},
      {"above 128", 3, 0, 0, 0, 108, -1},
  };
  Sel(0, AUXSEL_FIRST) = 4;   // AUX 5
  Sel(0, AUXSEL_SECOND) = 5;  // AUX 6
  for (const Case& c : cases) {
    memset(PnlBuf.row[12].hold, 0, sizeof PnlBuf.row[12].hold);
    Pad(0)->b[AUXPAD_2ND_DELEG] = uint8_t(c.d2);
    Eng()[9000 + kTable] = uint8_t(c.mode);
    XptAux_SetShift(142, c.bus == 2 ? AUX_ABUS : AUX_BBUS, c.shifted != 0);
    Src(c.bus, c.n, kPush);
    EXPECT_EQ(c.p < 0 ? std::vector<int>{} : std::vector<int>{c.p}, Positions()) << c.what;
  }
}

TEST_F(AuxSourceTest, HeldButtonsAndShiftLock) {
  Sel(0, AUXSEL_FIRST) = 4;
  Src(2, 9, kPush);
  Src(2, 3, kPush);
  Src(2, 9, kRelease);  // 3 still held: taken again
  Src(2, 3, kRelease);  // none held: nothing
  Src(2, 3, kHold);
  EXPECT_EQ((std::vector<int>{9, 3, 3}), Positions());
  // With shift lock on a release never sends.
  Xpt_Links().IsShiftLock = [] { return 1; };
  Src(2, 9, kPush);
  Src(2, 3, kPush);
  Src(2, 3, kRelease);
  EXPECT_EQ((std::vector<int>{9, 3}), Positions());
  // An inhibited destination, an unusable row and a double click send nothing.
  Xpt_Links().IsShiftLock = nullptr;
  Src(2, 5, kDouble);
  Deleg(0, 4, 0x8000 | 5);
  Src(2, 5, kPush);
  Deleg(0, 4, 5);
  PnlBuf.row[12].lastPos = 255;
  Src(2, 5, kPush);
  EXPECT_TRUE(Positions().empty());
}

TEST_F(AuxSourceTest, MomentaryOverride) {
  Eng()[22756] = 0;  // momentary
  PnlAuxBusXptOverrideBusInit();
  // Pair 100 + i (i < 100) is the source whose primary number is PrimNoConvTbl[i].
  Xpt_Links().XptPairToPrinInfo = [](int pair, int flag, int* kind, int* value) {
    if (pair < 100 || pair >= 200 || flag != 0) return 0;
    *kind = 0;
    *value = PrimNoConvTbl[pair - 100];
    return 1;
  };
  static int current;
  current = 50;
  Xpt_Links().AuxXptCurrentGet = [](int, int* key) {
    *key = 1;
    return current;
  };
  ASSERT_NE(PrimNoConvTbl[0], PrimNoConvTbl[1]);
  EXPECT_EQ(1, aux_xptOverride(5, 1));  // A
  EXPECT_EQ(1, aux_xptOverride(5, 2));  // B
  EXPECT_EQ(1, aux_xptOverrideRelease(5, 2));  // A again
  EXPECT_EQ(1, aux_xptOverrideRelease(5, 1));  // the crosspoint before A, its key flag
  EXPECT_EQ((std::vector<Bytes>{{1, 3, 0x04, 0x30, 0x84, 0x90, 0x01},
                                {1, 3, 0x04, 0x30, 0x84, 0x94, 0x01},
                                {1, 3, 0x04, 0x30, 0x84, 0x90, 0x01},
                                {1, 3, 0x04, 0x30, 0x84, 0xC9, 0x00}}),
            packets());
  EXPECT_EQ(15, XptAux_OverrideRecord(5).clear);
  EXPECT_EQ(-1, XptAux_OverrideRecord(5).active);
  // Triggered again within 15 passes: the first saved crosspoint stays.
  packets().clear();
  current = 100;  // the switcher still shows A
  for (int i = 0; i < 14; ++i) aux_xptOverrideClearCheck();
  EXPECT_EQ(1, aux_xptOverride(5, 1));
  EXPECT_EQ(1, aux_xptOverrideRelease(5, 1));
  EXPECT_EQ((Bytes{1, 3, 0x04, 0x30, 0x84, 0xC9, 0x00}), packets().at(1));
  for (int i = 0; i < 15; ++i) aux_xptOverrideClearCheck();
  EXPECT_EQ(0x3FF, XptAux_OverrideRecord(5).saved);
  // The source already on the AUX: nothing sent, no active source.
  packets().clear();
  EXPECT_EQ(0, aux_xptOverride(5, 1));
  EXPECT_EQ(-1, XptAux_OverrideRecord(5).active);
  EXPECT_EQ(0, aux_xptOverrideRelease(5, 1));
  // Out of range and unknown sources.
  EXPECT_EQ(0, aux_xptOverride(49, 1));
  EXPECT_EQ(0, aux_xptOverride(5, 181));
  EXPECT_EQ(0, aux_xptOverride(5, 180));  // no pair resolves to it
  EXPECT_TRUE(packets().empty());
}

TEST_F(AuxSourceTest, LatchedOverrideIgnoresReleases) {
  Eng()[22756] = 1;
  Xpt_Links().XptPairToPrinInfo = [](int pair, int, int* kind, int* value) {
    *kind = 0;
    *value = pair >= 100 && pair < 200 ? PrimNoConvTbl[pair - 100] : -1;
    return pair >= 100 && pair < 200 ? 1 : 0;
  };
  EXPECT_EQ(1, aux_xptOverride(5, 2));
  EXPECT_EQ(1, aux_xptOverrideRelease(5, 2));
  EXPECT_EQ(1, aux_xptOverride(5, 180)) << "latched reports done even without a source";
  EXPECT_EQ((std::vector<Bytes>{{1, 3, 0x04, 0x30, 0x84, 0x94, 0x01}}), packets());
  EXPECT_EQ(-1, XptAux_OverrideRecord(5).active);
}

TEST_F(AuxSourceTest, OverrideRecordsSharedWithTheReinitialisation) {
  // The GPI engine works the records on its thread while the override
  // mode item is written on another; the records stay whole.
  Eng()[22756] = 0;
  Xpt_Links().XptPairToPrinInfo = [](int pair, int, int* kind, int* value) {
    *kind = 0;
    *value = pair >= 100 && pair < 200 ? PrimNoConvTbl[pair - 100] : -1;
    return pair >= 100 && pair < 200 ? 1 : 0;
  };
  Xpt_Links().AuxXptCurrentGet = [](int, int* key) {
    *key = 0;
    return 60;
  };
  std::atomic<bool> done{false};
  std::thread gpi([&done] {
    for (int i = 0; i < 2000; ++i) {
      aux_xptOverride(5, 1 + i % 2);
      aux_xptOverrideRelease(5, 1 + (i + 1) % 2);
      aux_xptOverrideClearCheck();
    }
    done = true;
  });
  do PnlAuxBusXptOverrideBusInit();
  while (!done.load());
  gpi.join();
  const AuxOverrideRecord r = XptAux_OverrideRecord(5);
  EXPECT_TRUE(r.saved == 0x3FF || r.saved == 60) << r.saved;
  EXPECT_TRUE(r.active == -1 || r.active == 1 || r.active == 2) << r.active;
}

// Shift lock of the AUX rows: with second delegation on, the A and B
// buses' shift follows the source the switcher reports on their buses.
class AuxShiftLockTest : public XptAuxTest {
 protected:
  void SetUp() override {
    XptAuxTest::SetUp();
    ops().clear();
    Xpt_Send().operate = [](int, int block, const char* path) {
      ops().push_back(std::to_string(block) + " " + path);
      return true;
    };
    // Row 0: A bus on position 2 (AUX 3), B bus on position 9 (AUX 10);
    // every block uses table 2, a toggle table whose crosspoint x carries
    // pair 100 + x, pair 150 on both pages (x 3 and 23); 20 buttons a page.
    Pad(0)->b[AUXPAD_2ND_DELEG] = 1;
    Sel(0, AUXSEL_FIRST) = 2;
    Sel(0, AUXSEL_SECOND) = 9;
    for (int b = 0; b < 166; ++b) Eng()[9015 + b] = kTable;
    Eng()[9000 + kTable] = 1;
    for (int x = 0; x < 300; ++x) Assign(x, 100 + x);
    Assign(3, 150);
    Assign(23, 150);
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    XptAuxTest::TearDown();
  }
  static std::vector<std::string>& ops() {
    static std::vector<std::string> v;
    return v;
  }
  void Assign(int x, int pair) {
    Eng()[2 * (300 * kTable + x)] = uint8_t(pair);
    Eng()[2 * (300 * kTable + x) + 1] = uint8_t(pair >> 8);
  }
  static constexpr int kTable = 2;
  const std::string kA = "142 PNU_X_ME_XPT@ME@ABUS@", kB = "142 PNU_X_ME_XPT@ME@BBUS@";
};

TEST_F(AuxShiftLockTest, SourceOnTheAuxBusMovesTheRowsShift) {
  struct Case {
    const char* what;
    int group, bus, pair;
    bool a_shifted;
    std::string want;  // "" for no change
  } cases[] = {
      {"only on the shifted page", 48, 130, 125, false, kA + "SHIFT_ON"},
      {"already shifted", 48, 130, 125, true, ""},
      {"only unshifted, shifted row", 48, 130, 105, true, kA + "SHIFT_OFF"},
      {"only unshifted, unshifted row", 48, 130, 105, false, ""},
      {"on both pages", 48, 130, 150, true, ""},
      {"past both pages", 48, 130, 145, false, ""},
      {"the B bus (AUX 10)", 48, 137, 125, false, kB + "SHIFT_ON"},
      {"another AUX bus", 48, 131, 125, false, ""},
  };
  for (const Case& c : cases) {
    ops().clear();
    XptAux_SetShift(142, AUX_ABUS, c.a_shifted);
    xpt_change_shift_lock_check_Aux(c.group, c.bus, c.pair);
    EXPECT_EQ(c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want}, ops()) << c.what;
  }
}

TEST_F(AuxShiftLockTest, EveryKindOfDestinationIsFoundUnderItsStatusBus) {
  struct Case {
    int id, group, bus;
  } cases[] = {{0, 63, 128},   {1, 48, 128},   {64, 48, 191},  {65, 49, 128},  {72, 49, 135},
               {73, 20, 17},   {74, 21, 17},   {75, 75, 176},  {90, 90, 176},  {119, 40, 144},
               {120, 40, 145}, {121, 41, 128}, {122, 41, 129}, {99, 0, 7},     {129, 1, 8}};
  for (const Case& c : cases) {
    Deleg(0, 2, c.id);
    ops().clear();
    xpt_change_shift_lock_check_Aux(c.group, c.bus + 1, 125);  // a neighbour bus: nothing
    xpt_change_shift_lock_check_Aux(c.group, c.bus, 125);
    EXPECT_EQ(std::vector<std::string>{kA + "SHIFT_ON"}, ops()) << c.id;
  }
  // An inhibited destination, and ids no status reports, follow nothing.
  for (int id : {0x8000 | 3, 123, 194}) {
    Deleg(0, 2, id);
    ops().clear();
    for (int g : {48, 41, 96}) xpt_change_shift_lock_check_Aux(g, 130, 125);
    EXPECT_TRUE(ops().empty()) << id;
  }
}

TEST_F(AuxShiftLockTest, RowsWithoutSecondDelegationOrShiftModeKeepTheirShift) {
  const auto reported = [] {
    ops().clear();
    xpt_change_shift_lock_check_Aux(48, 130, 125);
    return ops();
  };
  ASSERT_EQ(std::vector<std::string>{kA + "SHIFT_ON"}, reported());
  Pad(0)->b[AUXPAD_2ND_DELEG] = 0;
  EXPECT_TRUE(reported().empty());
  Pad(0)->b[AUXPAD_2ND_DELEG] = 1;
  Pad(0)->b[AUXPAD_ROUTER] = 1;
  EXPECT_TRUE(reported().empty());
  Pad(0)->b[AUXPAD_ROUTER] = 0;
  PnlBuf.row[12].lastPos = 255;
  EXPECT_TRUE(reported().empty());
  PnlBuf.row[12].lastPos = 20;
  // A momentary table follows only while shift lock is on.
  Eng()[9000 + kTable] = 2;
  EXPECT_TRUE(reported().empty());
  Xpt_Links().MacroAttachSetModeGet = [] { return 1; };
  EXPECT_EQ(std::vector<std::string>{kA + "SHIFT_ON"}, reported());
  Eng()[9000 + kTable] = 0;
  EXPECT_TRUE(reported().empty());
}

TEST_F(AuxShiftLockTest, TableChangeTurnsOffTheAuxBusesThatUseIt) {
  // ME rows use table 0 here; AUX 3 (block 7) table 2, AUX 10 (block 14)
  // table 1.
  for (int b = 0; b < 166; ++b) Eng()[9015 + b] = 0;
  Eng()[9015 + 7] = kTable;
  Eng()[9015 + 14] = 1;
  xpt_change_shift_off(kTable);
  xpt_change_shift_off(1);
  EXPECT_EQ((std::vector<std::string>{kA + "SHIFT_OFF", kB + "SHIFT_OFF"}), ops());
  ops().clear();
  Pad(0)->b[AUXPAD_2ND_DELEG] = 0;
  xpt_change_shift_off(kTable);
  Pad(0)->b[AUXPAD_2ND_DELEG] = 1;
  Deleg(0, 2, 0x8000 | 3);
  xpt_change_shift_off(kTable);
  xpt_change_shift_off(5);
  EXPECT_TRUE(ops().empty());
}

}  // namespace
