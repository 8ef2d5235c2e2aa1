// ME bus crosspoint selection and crosspoint hold: the crosspoint of a
// row button, the commands a press sends (hold, crosspoint, release), the
// held buttons, both-program and second-program lines, inhibited
// buttons, the command generator's chain checks, key rows, re-entry keys,
// side flags, double-click pages, the hold keys and the bus override.
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "node/node_handlers.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_hold.h"
#include "pnu_x_xpt/xpt_install.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "common/utl.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

std::vector<std::string>& sent() {
  static std::vector<std::string> v;
  return v;
}
std::string hex(const uint8_t* d, int n) { return XptHex(d, n); }
int g_attach = 0;

constexpr int kMe = 1;          // ME1
constexpr int kBlock = 102;     // its main crosspoint block
constexpr int kTable = 1;

class XptMeBusTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    sent().clear();
    g_attach = 0;
    XptSendFns& s = Xpt_Send();
    s.sendME = [](int t, int pid, const uint8_t* d, int n, int me) {
      sent().push_back("Q" + std::to_string(t) + "/" + std::to_string(pid) + "/" + std::to_string(me) + " " + hex(d, n));
      return true;
    };
    s.sendME_U = [](int t, int pid, const uint8_t* d, int n, int me) {
      sent().push_back("U" + std::to_string(t) + "/" + std::to_string(pid) + "/" + std::to_string(me) + " " + hex(d, n));
      return 1;
    };
    s.sendDual = [](int t, int pid, const uint8_t* d, int n) {
      sent().push_back("D" + std::to_string(t) + "/" + std::to_string(pid) + " " + hex(d, n));
      return true;
    };
    s.pageSw = [](const char* text) {
      sent().push_back(std::string("page ") + text);
      return 1;
    };
    s.operate = [](int kind, int block, const char* path) {
      sent().push_back("op " + std::to_string(block) + " " + path);
      return true;
    };
    PnuXXpt_InstallHooks();
    Macro_InstallHooks();
    Xpt_Links().MacroAttachSetModeGet = [] { return g_attach; };
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(&PnlBuf.row, 0, sizeof PnlBuf.row);
    Line(0);
    // Rows of ME1 and its second program: table 1, toggle shift, 24 buttons.
    Row(1, kTable, 1, kMe, 24);
    Row(119, kTable, 1, kMe + 6, 24);
    for (int x = 0; x < 300; ++x) Assign(kTable, x, 100 + x);
    Assign(kTable, 5, 37);
    InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
    memset(pad->b, 0, sizeof pad->b);
    pad->b[24] = pad->b[25] = 255;
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  // The block's line: 0 main, 1 second program, 2 both.
  void Line(int m) {
    LgBlockConvData& c = LgBlockConvDataTbl[kBlock];
    c.block = kBlock;
    c.me = kMe;
    c.assignedMe = kMe;
    c.mainSub = uint8_t(m);
    c.effMe = uint8_t(m == 1 ? kMe + 6 : kMe);
    c.effMeBoth = uint8_t(m == 1 ? kMe + 6 : m == 2 ? kMe + 112 : kMe);
    c.dualMe = 0;
    c.line = 255;
  }
  void Assign(int table, int x, int pair) {
    Eng()[2 * (300 * table + x)] = uint8_t(pair);
    Eng()[2 * (300 * table + x) + 1] = uint8_t(pair >> 8);
  }
  static LG_EV_MESSAGE Ev(int row_hi, int button, int kind) {
    LG_EV_MESSAGE e{};
    e.block = kBlock;
    e.type = 5;
    e.number = uint16_t(row_hi << 8 | button);
    int32_t k = kind;
    memcpy(e.value, &k, sizeof k);
    return e;
  }
  void A(int button, int kind) {
    LG_EV_MESSAGE e = Ev(0, button, kind);
    devAct_pnu_x_me_xpt_abus(nullptr, &e, nullptr, 0);
  }
  void Key1(int button, int kind) {
    LG_EV_MESSAGE e = Ev(2, button, kind);
    devAct_pnu_x_me_xpt_key1(nullptr, &e, nullptr, 0);
  }
  static void SetHeld(int bank, int bus, int value) {
    ZvkXBuf_TallyUnit(1)[kZvkXSysBase + 7 * (bus + 48 * bank) + 6] = uint8_t(value);
  }
  static void SetPrim(int pair, int kind, int value) {
    uint8_t* e = ZvkXBuf_TallyUnit(1) + kZvkXSysBase + 56088 + 14 * (pair - 1);
    e[8] = uint8_t(kind);
    e[10] = uint8_t(value);
    e[11] = uint8_t(value >> 8);
  }
  // Crosspoint commands sent (urgent), as "bus pair/flag".
  static std::vector<std::string> Xpts() {
    std::vector<std::string> out;
    for (const std::string& s : sent())
      if (s.rfind("U1/10/", 0) == 0) out.push_back(s.substr(s.find(' ') + 1));
    return out;
  }
  static std::string X(int me, int bus, int pair, int flag = 0) {
    const uint8_t d[9] = {7, 0, uint8_t(me), 0x80, 0, 1, uint8_t(bus), uint8_t((pair * 4 + flag) & 0xFF),
                          uint8_t(pair >> 6)};
    return hex(d, 9);
  }
  static std::string H(int me, int bus, int value) {
    const uint8_t d[7] = {5, 0, 0xA1, 0xB7, uint8_t(me), uint8_t(bus), uint8_t(value)};
    return "Q1/10/" + std::to_string(kMe) + " " + hex(d, 7);
  }
};

TEST_F(XptMeBusTest, CrosspointOfAButton) {
  struct Case {
    int button, mode, count, menu, shifted, want;  // want -1: none
  };
  const Case cases[] = {
      {124, 1, 24, 0, 0, 120}, {124, 1, 24, 0, 1, 124}, {3, 0, 24, 0, 1, 28},   {119, 0, 24, 0, 1, 49},
      {3, 1, 24, 0, 1, 27},    {119, 1, 24, 0, 1, 24},  {3, 2, 24, 0, 1, 27},   {119, 2, 24, 0, 1, 24},
      {5, 1, 0, 0, 0, -1},     {5, 1, 0, 30, 1, 35},    {300, 1, 24, 0, 0, -1}, {299, 1, 24, 0, 0, 299},
      {280, 1, 24, 0, 1, -1},
  };
  for (const Case& c : cases) {
    Row(1, kTable, c.mode, kMe, c.count);
    static int menu;
    menu = c.menu;
    LgBlock_Neighbours().MacroMenuIf_GetMeXptShiftPos = [] { return menu; };
    int x = -1, t = -1;
    const int got = DevNum_to_XptNum(c.button, kMe, 1, c.shifted, &x, &t) ? x : -1;
    EXPECT_EQ(c.want, got) << "button " << c.button << " mode " << c.mode << " shifted " << c.shifted;
  }
  // The source of a crosspoint is the table's entry of that crosspoint.
  Row(1, kTable, 1, kMe, 24);
  EXPECT_EQ(37, xpt_to_pair_id(5, kMe, kMe, 0));
  EXPECT_EQ(100, xpt_to_pair_id(0, kMe, kMe, 0));
  EXPECT_EQ(100 + 29, xpt_to_pair_id(5, kMe, kMe, 1));
}

TEST_F(XptMeBusTest, PushHoldsTheBusAndSelectsReleaseLetsGo) {
  A(5, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 0, 1), "U1/10/1 07 00 01 80 00 01 00 94 00"}), sent());
  EXPECT_EQ(1, Pnlmain_GetPnl_BusOverRide(kMe, 0));
  sent().clear();
  A(5, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 0, 0)}), sent());
  EXPECT_EQ(2, Pnlmain_GetPnl_BusOverRide(kMe, 0));

  // A bus the switcher already holds is not taken over.
  sent().clear();
  Pnlmain_SetPnl_BusOverRide(kMe, 1, 0);
  SetHeld(kMe, 1, 1);
  LG_EV_MESSAGE e = Ev(1, 5, LG_PRESS_PUSH);
  devAct_pnu_x_me_xpt_bbus(nullptr, &e, nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{"U1/10/1 " + X(kMe, 1, 37)}), sent());
  e = Ev(1, 5, LG_PRESS_RELEASE);
  devAct_pnu_x_me_xpt_bbus(nullptr, &e, nullptr, 0);
  EXPECT_EQ(1u, sent().size());
}

TEST_F(XptMeBusTest, HeldButtonsAreSelectedAgainOnRelease) {
  A(5, LG_PRESS_PUSH);
  A(9, LG_PRESS_PUSH);
  A(9, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 0, 37), X(kMe, 0, 109), X(kMe, 0, 37)}), Xpts());
  sent().clear();
  A(5, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 0, 0)}), sent());

  // Under shift lock a release never selects again.
  sent().clear();
  g_attach = 4;
  A(5, LG_PRESS_PUSH);
  A(9, LG_PRESS_PUSH);
  A(9, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 0, 37), X(kMe, 0, 109)}), Xpts());
}

TEST_F(XptMeBusTest, SecondProgramAndBothProgramLines) {
  Line(2);
  A(5, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 0, 1), H(kMe, 2, 1), "U1/10/1 " + X(kMe, 0, 37),
                                      "U1/10/1 " + X(kMe, 2, 37)}),
            sent());
  EXPECT_EQ(1, Pnlmain_GetPnl_BusOverRide(kMe, 2));
  sent().clear();
  Line(1);
  A(6, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 2, 1), "U1/10/1 " + X(kMe, 2, 106)}), sent());
}

// As the panel model leaves them: only ME1's record has a row width, and
// the second program has a table of its own.  A second-program line
// counts with ME1's width (button 1 is a source, not the side-flag
// button); a line driving both programs sends each program's source, and
// with the main button inhibited only the second program's, on both buses.
TEST_F(XptMeBusTest, SecondProgramLinesCountWithTheMeRowAndTakeTheirOwnTable) {
  constexpr int kSubTable = 2;
  PnlBuf.row[kMe + 6].lastPos = 0;
  Eng()[9015 + 119] = kSubTable;
  for (int x = 0; x < 300; ++x) Assign(kSubTable, x, 200 + x);
  Line(1);
  A(1, LG_PRESS_PUSH);
  A(1, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 2, 201)}), Xpts());
  sent().clear();
  Line(2);
  A(5, LG_PRESS_PUSH);
  A(5, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 0, 37), X(kMe, 2, 205)}), Xpts());
  // Button 6 inhibited on the main program only.
  Line(0);
  Inhibit_SetStatus(kInhibitSetting);
  A(6, LG_PRESS_PUSH);
  A(6, LG_PRESS_RELEASE);
  Inhibit_ResetStatus(kInhibitSetting);
  Line(2);
  sent().clear();
  A(6, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 0, 206), X(kMe, 2, 206)}), Xpts());
}

TEST_F(XptMeBusTest, InhibitedButtonHoldsButSelectsNothing) {
  Inhibit_SetStatus(kInhibitSetting);
  A(5, LG_PRESS_PUSH);
  A(5, LG_PRESS_RELEASE);
  Inhibit_ResetStatus(kInhibitSetting);
  EXPECT_TRUE(sent().empty());
  A(5, LG_PRESS_PUSH);
  A(5, LG_PRESS_RELEASE);
  A(6, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 0, 1), H(kMe, 0, 0), H(kMe, 0, 1), "U1/10/1 " + X(kMe, 0, 106)}),
            sent());
}

TEST_F(XptMeBusTest, ShiftButtonMovesTheRowNode) {
  A(119, LG_PRESS_PUSH);
  Row(1, kTable, 2, kMe, 24);
  A(119, LG_PRESS_PUSH);
  A(119, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{"op 102 PNU_X_ME_XPT@ME@ABUS@SHIFT_ON", "op 102 PNU_X_ME_XPT@ME@ABUS@SHIFT_ON",
                                      "op 102 PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF"}),
            sent());
  // Without a shift button 119 is a source.
  sent().clear();
  Row(1, kTable, 0, kMe, 24);
  A(119, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 0, 100 + 24)}), Xpts());
}

TEST_F(XptMeBusTest, KeyRowsFollowTheirDelegation) {
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[21] = 1;  // key 2 fill: bus 13
  Key1(5, LG_PRESS_PUSH);
  pad->b[21] = 25;  // key 1 source: bus 8, key signal
  Key1(6, LG_PRESS_PUSH);
  pad->b[21] = 23;  // no bus
  Key1(7, LG_PRESS_PUSH);
  pad->b[21] = 1;
  pad->b[15] = 1;  // protected
  Key1(8, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{X(kMe, 13, 37), X(kMe, 8, 106, 1)}), Xpts());
  EXPECT_EQ(2u, sent().size());  // no hold on key rows
}

TEST_F(XptMeBusTest, CommandGeneratorChecksTheChain) {
  static uint8_t cells[kMacroCellCount * kMacroCellBytes];
  // Head and link fields low byte first, the crosspoint high byte first.
  auto put16 = [](int at, int v) {
    cells[at] = uint8_t(v);
    cells[at + 1] = uint8_t(v >> 8);
  };
  // Data cell i: effect, macro bus, crosspoint, flag, next.
  auto data = [&](int i, int eff, int mbus, int x, int flag, int next) {
    uint8_t* c = cells + kMacroCellBytes * i;
    c[5] = uint8_t(eff);
    c[6] = uint8_t(mbus);
    c[7] = uint8_t(x >> 8);
    c[8] = uint8_t(x);
    c[9] = uint8_t(flag);
    put16(kMacroCellBytes * i + 2, next);
  };
  memset(cells, 0, sizeof cells);
  cells[0] = 16;  // head with its first index at bytes 10, 11
  put16(10, 8999);
  data(8999, 5, 1, 300, 1, 7);  // macro effect 5 = ME1 program 2: B -> 6
  data(7, 113, 0, 37, 0, 9000);  // both programs: 0 then 2; the chain ends
  MacroCmdGenMeXpt(cells, 0);
  EXPECT_EQ((std::vector<std::string>{X(1, 6, 300, 1), X(1, 0, 37), X(1, 2, 37)}), Xpts());

  struct Bad {
    int head_kind, first, index;
  };
  const Bad bad[] = {{2, 1, 0}, {1, 9000, 0}, {1, 1, 9000}, {1, 1, -1}};
  for (const Bad& b : bad) {
    sent().clear();
    memset(cells, 0, sizeof cells);
    cells[0] = uint8_t(b.head_kind);
    put16(4, b.first);
    data(1, 1, 0, 5, 0, 9000);
    MacroCmdGenMeXpt(cells, b.index);
    EXPECT_TRUE(sent().empty()) << b.head_kind << " " << b.first << " " << b.index;
  }
  // Inhibited sources and unknown buses are skipped; a loop stops.
  sent().clear();
  memset(cells, 0, sizeof cells);
  cells[0] = 1;
  put16(4, 1);
  data(1, 1, 0, 0x8005, 0, 2);
  data(2, 1, 14, 5, 0, 3);
  data(3, 1, 0, 5, 0, 3);
  MacroCmdGenMeXpt(cells, 0);
  EXPECT_EQ(3998u, Xpts().size());
}

TEST_F(XptMeBusTest, ReentryKeysSelectFixedCrosspoints) {
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  LG_EV_MESSAGE e = Ev(0x10, 3, LG_PRESS_PUSH);
  devAct_Xpt_FlxPad_Me_Row3_Xpt_ME1_PGM1(nullptr, &e, pad, 3, 79, kMe);  // crosspoint 280 on A
  devAct_Xpt_FlxPad_Me_Row4_Xpt_PP_PGM2(nullptr, &e, pad, 3, 120, kMe);  // crosspoint 293 on B
  pad->b[22] = 2;                                                         // key 3 fill: bus 9
  devAct_Xpt_FlxPad_Me_Row2_Xpt_ME5_PGM2(nullptr, &e, pad, 3, 101, kMe);  // crosspoint 295
  pad->b[14] = 1;
  devAct_Xpt_FlxPad_Me_Row4_Xpt_PP_PGM1(nullptr, &e, pad, 3, 114, kMe);  // protected
  EXPECT_EQ((std::vector<std::string>{X(kMe, 0, 380), X(kMe, 1, 393), X(kMe, 9, 395)}), Xpts());
  EXPECT_EQ(283, Pnlmain_GetXpt_FlxPad_Reentry_Tbl(0)->crosspoint);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(283, Pnlmain_GetXpt_FlxPad_Reentry_Tbl(13 + i)->crosspoint);
  EXPECT_EQ(10, LogCount("Pnlmain_GetXpt_FlxPad_Reentry_Tbl : bank="));
}

TEST_F(XptMeBusTest, SideFlagsDoubleClickAndSimulChecks) {
  // Side flags toggle the state the switcher reports.
  devAct_ME_XPT_SideFlagsCmdSend(kMe, 2, 1);
  EXPECT_EQ((std::vector<std::string>{"Q1/10/1 06 00 01 9e 09 01 01 01", "Q1/10/1 06 00 01 9e 09 01 03 01"}),
            sent());
  sent().clear();
  ZvkXBuf_TallyUnit(1)[kZvkXMeBase + kZvkXMeBytes * kMe + 27284 + 219 + 8 * 3 + 7] = 1;
  devAct_ME_XPT_SideFlagsCmdSend(kMe, 1, 1);
  EXPECT_EQ((std::vector<std::string>{"Q1/10/1 06 00 01 9e 09 01 03 00"}), sent());

  struct Click {
    int kind, value;
    const char* page;
  };
  const Click clicks[] = {{1, 2064, "Page#2210.0"}, {1, 2320, "Page#2220.0"}, {1, 20480, "Page#2111.0"},
                          {1, 20499, "Page#2111.0"}, {1, 20608, "Page#241f.0"}, {1, 20609, "Page#242f.0"},
                          {1, 20500, nullptr},       {2, 2064, nullptr}};
  for (const Click& c : clicks) {
    sent().clear();
    SetPrim(37, c.kind, c.value);
    devAct_XptDoubleClick(37, 0);
    EXPECT_EQ(c.page ? std::vector<std::string>{std::string("page ") + c.page} : std::vector<std::string>{}, sent())
        << c.value;
  }
  // A double click on a row never selects.
  sent().clear();
  A(5, LG_PRESS_DOUBLECLICK);
  EXPECT_TRUE(Xpts().empty());

  // Simul checks only with bit 15 of the ME protect mask.
  SetPrim(37, 1, 2336);
  EXPECT_EQ(1, devAct_XptSimulCheck(37, 0));
  EXPECT_EQ(1, devAct_XptSimulCheck(301, 0));
}

TEST_F(XptMeBusTest, HoldKeysToggleTheirBus) {
  struct Case {
    int m, code, held;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {1, 63, 0, {H(kMe, 0, 1)}},
      {1, 144, 0, {H(kMe, 2, 1)}},
      {2, 144, 0, {H(kMe, 0, 1), H(kMe, 2, 1)}},
      {0, 144, 1, {H(kMe, 0, 0)}},
      {0, 64, 0, {H(kMe, 1, 1)}},
      {0, 65, 0, {H(kMe, 7, 1)}},
      {0, 72, 1, {H(kMe, 20, 0)}},
      {0, 75, 0, {H(kMe, 5, 1)}},
  };
  NODE_BODY node{};
  node.block = kBlock;
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  for (const Case& c : cases) {
    sent().clear();
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    Line(c.m);
    const int bus = c.code == 63 ? 0 : c.code == 64 ? 1 : c.code == 65 ? 7 : c.code == 72 ? 20 : c.code == 75 ? 5 : 0;
    SetHeld(kMe, bus, c.held);
    LG_EV_MESSAGE e = Ev(0x10, 0, LG_PRESS_PUSH);
    Pnlmain_GetXpt_FlxPad_MeFuncTbl(0);
    for (int i = 0; i < kXptMeFuncRows; ++i) {
      const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_MeFuncTbl(i);
      if (r->code == c.code && r->action) r->action(&node, &e, pad, 3, c.code, kMe);
    }
    EXPECT_EQ(c.want, sent()) << "m " << c.m << " code " << c.code;
  }
}

TEST_F(XptMeBusTest, HoldKeyClearsTheOverrideAndXptHoldToggles) {
  NODE_BODY node{};
  node.block = kBlock;
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  LG_EV_MESSAGE push = Ev(0x10, 0, LG_PRESS_PUSH);
  A(5, LG_PRESS_PUSH);
  EXPECT_EQ(1, Pnlmain_GetPnl_BusOverRide(kMe, 0));
  devAct_Xpt_FlxPad_Me_Xpt_Hold_A(&node, &push, pad, 3, 63, kMe);
  EXPECT_EQ(0, Pnlmain_GetPnl_BusOverRide(kMe, 0));
  sent().clear();
  A(5, LG_PRESS_RELEASE);
  EXPECT_TRUE(sent().empty());

  // XPT HOLD: both key rows refused (no bus), A and B follow the line;
  // the set's byte toggles either way.
  pad->b[21] = pad->b[22] = 23;
  sent().clear();
  LG_EV_MESSAGE key = Ev(2, 0x78, LG_PRESS_PUSH);
  DevAct_Pnu_X_Me_Xpt_XptHold(&node, &key, nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{H(kMe, 0, 1), H(kMe, 1, 1)}), sent());
  EXPECT_EQ(1, Get_XptHold(kMe));
  DevAct_Pnu_X_Me_Xpt_XptHold(&node, &key, nullptr, 0);
  EXPECT_EQ(0, Get_XptHold(kMe));
}

TEST_F(XptMeBusTest, HoldOfABusId) {
  struct Case {
    int id;
    const char* want;  // null: nothing
  };
  const Case cases[] = {
      {0, "D1/10 05 00 a1 b7 81 00 01"},    {65, "D1/3 05 00 20 b7 0a 00"},  {72, "D1/3 05 00 20 b7 0a 07"},
      {73, "D1/10 05 00 a1 b7 40 00 01"},   {121, "D1/10 05 00 a1 b7 60 00 01"}, {119, "D1/10 05 00 a1 b7 80 00 01"},
      {1, "D1/10 05 00 a1 b7 83 00 01"},    {64, "D1/10 05 00 a1 b7 83 3f 01"},  {75, "D3/8 05 01 92 90 00 01"},
      {216, nullptr},
  };
  for (const Case& c : cases) {
    sent().clear();
    Pnlmain_SendRov3_XptHold(c.id);
    EXPECT_EQ(c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{}, sent()) << c.id;
  }
}

TEST_F(XptMeBusTest, EveryRowHandlerOfTheseRowsIsBound) {
  for (uint16_t id : {NH_devAct_pnu_x_me_xpt_abus, NH_devAct_pnu_x_me_xpt_bbus, NH_devAct_pnu_x_me_xpt_key1,
                      NH_devAct_pnu_x_me_xpt_key2, NH_DevAct_Pnu_X_Me_Xpt_XptHold, NH_DevAct_MeXpt_ShiftAll,
                      NH_DevAct_MeXpt_DelegShift})
    EXPECT_NE(nullptr, node_getAction(id)) << node_handlerInfo(id)->name;
  for (int code = 63; code <= 125; ++code) {
    bool bound = false;
    for (int i = 0; i < kXptMeFuncRows; ++i)
      if (Pnlmain_GetXpt_FlxPad_MeFuncTbl(i)->code == code) bound = Pnlmain_GetXpt_FlxPad_MeFuncTbl(i)->action;
    EXPECT_TRUE(bound) << code;
  }
}

// The crosspoint tallies' reach test, played by the row's own buttons.
int Reach(int me, int set, int pair, int shifted) {
  for (int b = 0; b < Xpt_RowButtonCount(set); ++b)
    if ((xpt_to_pair_id(b, me, set, shifted) & 0x3FFF) == pair) return shifted;
  return 255;
}

class XptShiftTest : public XptMeBusTest {
 protected:
  void SetUp() override {
    XptMeBusTest::SetUp();
    Xpt_Links().pnu_x_devTly_ME_XPT_ShiftCheck = Reach;
    Lgblock_ClearDetectedBlocks();
    Lgblock_SetDetectedBlock(kBlock, true);
  }
  void TearDown() override {
    Lgblock_ClearDetectedBlocks();
    XptMeBusTest::TearDown();
  }
  // The switcher reports `pair` on bus `bus` of ME1.
  static void Report(int bus, int pair) {
    uint8_t* e = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes * kMe + 82948 + 9 * bus;
    e[7] = uint8_t(pair * 4);
    e[8] = uint8_t(pair >> 6);
    xpt_change_shift_lock_check_bus(0, kMe, bus);
  }
  static std::string Op(const char* row, const char* state) {
    return std::string("op 102 PNU_X_ME_XPT@ME@") + row + "@" + state;
  }
  void Press(void (*fn)(NODE_BODY*, LG_EV_MESSAGE*, LgEvConvKey_t*, int), int kind) {
    NODE_BODY node{};
    node.block = kBlock;
    LG_EV_MESSAGE e = Ev(2, 0x79, kind);
    fn(&node, &e, nullptr, 0);
  }
};

TEST_F(XptShiftTest, RowsFollowTheSourceTheSwitcherReports) {
  // Unshifted the row reaches crosspoints 0..23 (pairs 100..123, 37 at 5),
  // shifted 25..48 (toggle mode: button + 24).
  Report(0, 130);  // crosspoint 30: only shifted
  Report(0, 110);  // only unshifted
  Assign(kTable, 30, 110);
  Report(1, 110);  // both ways: unchanged
  Report(0, 299);  // not reachable: unchanged
  EXPECT_EQ((std::vector<std::string>{Op("ABUS", "SHIFT_ON"), Op("ABUS", "SHIFT_OFF")}), sent());

  // A momentary table follows only while attach or inhibit setting is on.
  sent().clear();
  Row(1, kTable, 2, kMe, 24);
  Report(1, 131);
  EXPECT_TRUE(sent().empty());
  g_attach = 2;
  Report(1, 131);
  EXPECT_EQ((std::vector<std::string>{Op("BBUS", "SHIFT_ON")}), sent());
  // The key rows follow their delegated bus under shift lock.
  sent().clear();
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[21] = 23;  // key-1 row: no bus
  pad->b[22] = 0;   // key-2 row: key 1 fill, bus 7
  Row(1, kTable, 1, kMe, 24);
  Report(7, 132);
  EXPECT_EQ((std::vector<std::string>{Op("KEY2", "SHIFT_ON")}), sent());
}

// The switcher reports `pair` on DME utility bus 15 (first) or 2 (second)
// in the older image, as its DME link answer stores it.
void ReportDmeUtil(int bus, int pair) {
  const size_t at = zvkCmd_itemOffset({0x28, uint8_t(bus == 15 ? 0x90 : 0x91)});
  ASSERT_NE(0u, at);
  uint8_t* e = ZvkBuf_TallyUnit(1) + at;
  e[3] = uint8_t(pair * 4);
  e[4] = uint8_t(pair >> 6);
}

TEST_F(XptShiftTest, KeyRowRefreshFollowsTheDelegatedBus) {
  // Unshifted the row reaches pairs 100..123, shifted 125..148.
  struct Case {
    int attach, code, pair;
    const char* want;  // "" for no change
  } cases[] = {
      {2, 0, 132, "SHIFT_ON"},    // key 1 fill (bus 7), only shifted
      {2, 0, 110, "SHIFT_OFF"},   // only unshifted
      {0, 0, 132, ""},            // a plain key bus follows only under shift lock
      {0, 25, 140, "SHIFT_ON"},   // a key-source delegation follows by itself (bus 8)
      {2, 11, 130, "SHIFT_ON"},   // DME utility 1 (bus 15, older image)
      {2, 12, 106, "SHIFT_OFF"},  // DME utility 2 (bus 2, older image)
      {2, 23, 132, ""},           // a code without a bus
      {2, 33, 132, ""},           // beyond the delegation codes
  };
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    sent().clear();
    g_attach = c.attach;
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    int bus = 0, flag = 0;
    bool dme = false;
    if (Xpt_KeyRowBus(c.code, &bus, &flag, &dme) && dme) {
      ReportDmeUtil(bus, c.pair);
    } else if (bus >= 0 && bus != 255) {
      uint8_t* e = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes * kMe + 82948 + 9 * bus;
      e[7] = uint8_t(c.pair * 4);
      e[8] = uint8_t(c.pair >> 6);
    }
    pad->b[22] = uint8_t(c.code);
    Xpt_FlxPad_Row_Refresh(kBlock, 1);
    pad->b[21] = uint8_t(c.code);
    Xpt_FlxPad_Row_Refresh(kBlock, 0);
    if (*c.want)
      EXPECT_EQ((std::vector<std::string>{Op("KEY2", c.want), Op("KEY1", c.want)}), sent());
    else
      EXPECT_TRUE(sent().empty());
  }
  // Only key rows 0 and 1 of an ME block are refreshed.
  sent().clear();
  g_attach = 2;
  Xpt_FlxPad_Row_Refresh(kBlock, 2);
  Xpt_FlxPad_Row_Refresh(173, 0);
  Xpt_FlxPad_Row_Refresh(-1, 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(XptShiftTest, TableChangeRedecidesEveryRowOfTheMesUsingIt) {
  // Key 1 row on key 1 fill (bus 7), key 2 row on DME utility 1 (bus 15).
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[21] = 0;
  pad->b[22] = 11;
  g_attach = 2;
  auto put = [](int bus, int pair) {
    uint8_t* e = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes * kMe + 82948 + 9 * bus;
    e[7] = uint8_t(pair * 4);
    e[8] = uint8_t(pair >> 6);
  };
  put(7, 132);  // only shifted
  ReportDmeUtil(15, 106);  // only unshifted
  put(0, 130);
  put(1, 110);
  xpt_change_shift_lock(kTable + 1);  // a table no row of ME1 uses
  EXPECT_TRUE(sent().empty());
  xpt_change_shift_lock(kTable);
  const std::vector<std::string> all = {Op("KEY1", "SHIFT_ON"), Op("KEY2", "SHIFT_OFF"), Op("ABUS", "SHIFT_ON"),
                                        Op("BBUS", "SHIFT_OFF")};
  EXPECT_EQ(all, sent());
  // ME-AUX key rows show other buses: only A and B.
  sent().clear();
  Eng()[23003 + kMe] = 1;
  xpt_change_shift_lock(kTable);
  EXPECT_EQ((std::vector<std::string>{Op("ABUS", "SHIFT_ON"), Op("BBUS", "SHIFT_OFF")}), sent());
  // The second program's side of the main line on request: buses 2 and 6.
  sent().clear();
  put(2, 110);
  put(6, 130);
  xpt_change_shift_lock_check_main_sub(kMe, 1);
  EXPECT_EQ((std::vector<std::string>{Op("ABUS", "SHIFT_OFF"), Op("BBUS", "SHIFT_ON")}), sent());
  Eng()[23003 + kMe] = 0;
  // The ME's second-program block follows on buses 2 and 6.
  sent().clear();
  Lgblock_SetDetectedBlock(kBlock, false);
  LgBlockConvData& sub = LgBlockConvDataTbl[127];
  const LgBlockConvData saved = sub;
  sub = LgBlockConvDataTbl[kBlock];
  sub.block = 127;
  sub.mainSub = 1;
  sub.effMe = kMe + 6;
  pad->b[21] = pad->b[22] = 23;  // key rows without a bus
  Lgblock_SetDetectedBlock(127, true);
  put(2, 110);
  put(6, 130);
  xpt_change_shift_lock(kTable);
  EXPECT_EQ((std::vector<std::string>{"op 127 PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF", "op 127 PNU_X_ME_XPT@ME@BBUS@SHIFT_ON"}),
            sent());
  sub = saved;
}

TEST_F(XptShiftTest, KeyRowsOnDmeUtilityFollowItsReports) {
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[21] = 11;  // DME utility 1: bus 15
  pad->b[22] = 12;  // DME utility 2: bus 2
  g_attach = 2;
  ReportDmeUtil(15, 132);
  ReportDmeUtil(2, 106);
  xpt_change_shift_lock_check_bus(2, kMe, 15);
  xpt_change_shift_lock_check_bus(2, kMe, 2);
  xpt_change_shift_lock_check_bus(0, kMe, 15);  // the ME's bus 15 is not the DME utility's
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_ON"), Op("KEY2", "SHIFT_OFF")}), sent());
}

// The free-bus key whose bus is ME bus `bus` of the row's ME.
int FreeKeyOnMeBus(int bus) {
  for (int k = 0; k < kFreeBusKeys; ++k) {
    const BusFreeData_t* d = GetBusFreeData(k);
    if (d && d->b[FBB_KIND] == FBK_ME && d->b[FBB_BUS] == bus) return k;
  }
  return -1;
}

TEST_F(XptShiftTest, FreeRowsFollowTheirOwnBuses) {
  const int key_a = FreeKeyOnMeBus(0);
  ASSERT_GE(key_a, 0);
  Eng()[23003 + kMe] = 2;  // free mode
  InitStsXpt_t* pad = InitStatus_GetXpt2(kMe, "test");
  pad->b[17] = pad->b[20] = uint8_t(key_a);  // key-1 and B rows show the A bus
  pad->b[18] = pad->b[19] = kFreeBusNone;
  g_attach = 2;
  Report(0, 130);  // only shifted
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_ON"), Op("BBUS", "SHIFT_ON")}), sent());
  // Another bus leaves them; a delegation change refreshes one row.
  sent().clear();
  Report(1, 110);
  Xpt_FlxPad_Row_Refresh(kBlock, 0);
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_ON")}), sent());
  // A momentary table follows only under shift lock.
  sent().clear();
  Row(1, kTable, 2, kMe, 24);
  g_attach = 0;
  Report(0, 110);
  g_attach = 2;
  Report(0, 110);
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_OFF"), Op("BBUS", "SHIFT_OFF")}), sent());
}

TEST_F(XptShiftTest, MeAuxRowFollowsTheSourceOfItsBus) {
  static int aux_pair = 0;
  Xpt_Links().aux_xpt_info_get = [](int, int* key) {
    if (key) *key = 0;
    return aux_pair;
  };
  Eng()[23003 + kMe] = 1;  // ME-AUX mode
  Pnlmain_SetKeyAUXDeleg(kMe, 25);  // the key-AUX delegation: key 1's source bus
  aux_pair = 132;
  Xpt_FlxPad_Row_Refresh(kBlock, 0);  // the delegation row has no sources
  Xpt_FlxPad_Row_Refresh(kBlock, 1);
  aux_pair = 110;
  xpt_change_shift_lock_check_AuxOnMe(3, 5);
  EXPECT_EQ((std::vector<std::string>{Op("KEY2", "SHIFT_ON"), Op("KEY2", "SHIFT_OFF")}), sent());
  // A and B rows stay ME rows.
  sent().clear();
  Report(0, 130);
  EXPECT_EQ((std::vector<std::string>{Op("KEY2", "SHIFT_OFF"), Op("ABUS", "SHIFT_ON")}), sent());
  // Normal key rows take no AUX report.
  sent().clear();
  Eng()[23003 + kMe] = 0;
  xpt_change_shift_lock_check_AuxOnMe(3, 5);
  Report(1, 130);
  EXPECT_EQ((std::vector<std::string>{Op("BBUS", "SHIFT_ON")}), sent());
}

TEST_F(XptShiftTest, UtilityRowsFollowTheirUtilityBuses) {
  // Key-1 row on ME bus 7, A row on DME utility 1; pairs only shifted.
  Xpt_Links().UtilMode_Get_MeXpt_bus = [](int slot, int, int, int, int* kind, int* bus, int* pair) {
    if (slot != 0 && slot != 2) return 0;
    *kind = slot == 0 ? 0 : 2;
    *bus = slot == 0 ? 7 : 15;
    *pair = 132;
    return 1;
  };
  Pnlmain_SetUtilMode(kMe, 1);
  Eng()[10037] = 0;
  xpt_change_shift_lock_check_bus(0, kMe, 7);
  xpt_change_shift_lock_check_bus(2, kMe, 15);
  xpt_change_shift_lock_check_bus(0, kMe, 15);  // the ME's own bus 15: no utility row
  xpt_change_shift_lock_check_bus(0, kMe, 0);   // the A bus: the A row shows DME utility 1
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_ON"), Op("ABUS", "SHIFT_ON")}), sent());
  // A latched utility kind keeps the rows on bus changes; a refresh still
  // decides them.
  sent().clear();
  Eng()[10037] = 1;
  xpt_change_shift_lock_check_bus(0, kMe, 7);
  Xpt_FlxPad_Row_Refresh(kBlock, 2);
  Xpt_FlxPad_Row_Refresh(kBlock, 3);  // no utility bus
  EXPECT_EQ((std::vector<std::string>{Op("ABUS", "SHIFT_ON")}), sent());
}

TEST_F(XptShiftTest, ShiftAllModuleKeyAndPad) {
  Press(DevAct_MeXpt_ShiftAll, LG_PRESS_PUSH);
  EXPECT_EQ(1, Pnlmain_GetShiftAllBusInfo(kMe));
  Press(DevAct_MeXpt_ShiftAll, LG_PRESS_RELEASE);  // toggled on a push only
  Press(DevAct_MeXpt_ShiftAll, LG_PRESS_PUSH);
  EXPECT_EQ(0, Pnlmain_GetShiftAllBusInfo(kMe));
  EXPECT_EQ((std::vector<std::string>{Op("KEY2", "SHIFT_ON"), Op("ABUS", "SHIFT_ON"), Op("BBUS", "SHIFT_ON"),
                                      Op("KEY2", "SHIFT_OFF"), Op("ABUS", "SHIFT_OFF"), Op("BBUS", "SHIFT_OFF")}),
            sent());
  sent().clear();
  NODE_BODY node{};
  node.block = kBlock;
  LG_EV_MESSAGE e = Ev(0x10, 3, LG_PRESS_PUSH);
  devAct_Xpt_FlxPad_Me_Shift_All(&node, &e, nullptr, 3, 146, kMe);
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_ON"), Op("KEY2", "SHIFT_ON"), Op("ABUS", "SHIFT_ON"),
                                      Op("BBUS", "SHIFT_ON")}),
            sent());
  // Nothing on a momentary table; hold mode follows the key.
  sent().clear();
  Row(1, kTable, 2, kMe, 24);
  Press(DevAct_MeXpt_ShiftAll, LG_PRESS_PUSH);
  devAct_Xpt_FlxPad_Me_Shift_All(&node, &e, nullptr, 3, 146, kMe);
  EXPECT_TRUE(sent().empty());
  Row(1, kTable, 1, kMe, 24);
  Eng()[23878] = 1;
  Press(DevAct_MeXpt_ShiftAll, LG_PRESS_RELEASE);
  EXPECT_EQ(Op("BBUS", "SHIFT_OFF"), sent().back());
  EXPECT_EQ(0, Pnlmain_GetShiftAllBusInfo(kMe));
}

// In dual-bus mode the key rows are second A and B rows: SHIFT ALL (key
// and pad) and the delegation SHIFT end the press.
TEST_F(XptShiftTest, ShiftKeysEndInDualBusMode) {
  Eng()[9694] = 1;  // delegation SHIFT toggles
  NODE_BODY node{};
  node.block = kBlock;
  LG_EV_MESSAGE e = Ev(0x10, 3, LG_PRESS_PUSH);
  GinitSts_DualBusAssign_ModeSet(InitStatus_Global(), kMe, 1);
  Press(DevAct_MeXpt_ShiftAll, LG_PRESS_PUSH);
  devAct_Xpt_FlxPad_Me_Shift_All(&node, &e, nullptr, 3, 146, kMe);
  Press(DevAct_MeXpt_DelegShift, LG_PRESS_PUSH);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(0, Pnlmain_GetShiftAllBusInfo(kMe));
  GinitSts_DualBusAssign_ModeSet(InitStatus_Global(), kMe, 0);
  Press(DevAct_MeXpt_DelegShift, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_ON")}), sent());
}

TEST_F(XptShiftTest, PreMacroReleaseTurnsMomentaryShiftOff) {
  System_SetSeries();
  Row(1, kTable, 2, kMe, 24);
  Lgblock_SetDetectedBlock(142, true);
  Xpt_Links().MacroAttachSetModeGet = MacroAttachSetModeGet;
  devAct_MacroPreSet(LG_PRESS_PUSH);
  EXPECT_EQ(1, IsShiftLock());
  devAct_MacroPreSet(LG_PRESS_RELEASE);
  EXPECT_EQ(0, IsShiftLock());
  EXPECT_EQ((std::vector<std::string>{Op("KEY1", "SHIFT_OFF"), Op("KEY2", "SHIFT_OFF"), Op("ABUS", "SHIFT_OFF"),
                                      Op("BBUS", "SHIFT_OFF"), "op 142 PNU_X_ME_XPT@ME@ABUS@SHIFT_OFF",
                                      "op 142 PNU_X_ME_XPT@ME@BBUS@SHIFT_OFF"}),
            sent());
  // A toggle table keeps its shift.
  sent().clear();
  Row(1, kTable, 1, kMe, 24);
  devAct_Xpt_Me_Shifh_off_All();
  EXPECT_TRUE(sent().empty());
}

}  // namespace
