// The ten-key's lamps and character displays as the tallies draw them on
// the block's status area: the register line and its shortening, the
// motion, region, undo and mode lamps, and the effect entry's return to
// the current register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "node/node.h"
#include "node/node_handlers.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_link.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_tky/tky_tally.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "slots/cmd_ctrl_slots.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "snapshot/sb_reg.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_zvk.h"
#include "setup/setup_layout.h"
#include "tky_fixture.h"

using tkytest::Sel;
using tkytest::TkyFixture;

namespace {

constexpr uint64_t kME1 = 0x50111;
constexpr int kME1Led = NU_LED_REGION0 + 1;  // the ME1 button is the second region button
constexpr int kBtnME1 = 4;                   // its setup button

struct Lit {
  int mode, level, colour;
  bool operator==(const Lit&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Lit& l) {
  return o << "(" << l.mode << "," << l.level << "," << l.colour << ")";
}

struct Fakes {
  bool filled = false, locked = false;
  int current = -1;  // the timeline's current effect register
  int edit = 0;
};
Fakes& F() {
  static Fakes f;
  return f;
}

class TkyDisp : public TkyFixture {
 protected:
  std::vector<uint8_t> status_ = std::vector<uint8_t>(NU_TKY_STATUS_SIZE, 0);
  NU_RgnDisplay regions_;  // the common selection's region display, bound to status_

  void SetUp() override {
    TkyFixture::SetUp();
    F() = Fakes{};
    NU_SsTenKey_resetForTest();
    NU_SbMacroTenKey_resetForTest();
    eng_[55668] = 0;  // Panel Glow off
    // Every record is mapped, so the senders write it.
    for (int i = 0; i < NU_TKY_LEDS; ++i) NU_TkyLed(status_.data(), i)->addr = {0, 4, 5, uint8_t(i + 1)};
    for (int k = 0; k < 2; ++k) NU_TkyCharDisp(status_.data(), k)->addr = {0, 4, 19, uint8_t(k + 1)};
    NU_RgnDisplay_init(&regions_, Common());
    NU_RgnDisplay_setLgBlockStatus(&regions_, status_.data());
    TkyLinks& k = Tky_Links();
    k.SS_RgnGrp_getActiveRgns = [](REGION_SELECT* out) { *out = tkytest::Rec().writable; };
    k.SS_RgnGrp_isValidAny = [](const REGION_SELECT* s, int n, const NU_GlblMode*) {
      return !SS_RgnGrp_isEmpty(s) && n >= 1 && n <= 99;
    };
    k.SS_RgnGrp_isFilled = [](const REGION_SELECT*, int, const NU_GlblMode*) { return F().filled; };
    k.SS_RgnGrp_isLocked = [](const REGION_SELECT*, int, const NU_GlblMode*) { return F().locked; };
    Snapshot_Links().TLKF_GetCurrentRegNo = [](const REGION_SELECT*, int* out) {
      *out = F().current;
      return F().current != -1;
    };
    k.Macro_IsEditMode_Tenkey = [] { return F().edit; };
    XptTly_Links().MacroGetEventCount = [](int* cur, int* count) {
      *cur = 3;
      *count = 12;
    };
  }
  void TearDown() override {
    XptTly_Links().MacroGetEventCount = nullptr;
    XptTly_Links().Macro_Region_getLabel = nullptr;
    PnlStatus_ResetForTest();
    TkyFixture::TearDown();
  }
  uint8_t* St() { return status_.data(); }
  void DrawRegions() { NU_RgnDisplay_display(&regions_); }
  void SelectMe1() {
    Assign(kBtnME1, {1});
    devAct_nu_modify_rgn_assign();
    Press(kME1);
  }
  Lit Led(int i) {
    const LgDevLedStatus_t* r = NU_TkyLed(St(), i);
    return {int(r->status), r->lamp, r->color};
  }
  std::string RegLine() { return NU_TkyCharDisp(St(), 0)->disp.line[1].text; }
  NU_SsTenKey* Tk() { return NU_SsTenKey_getStrct(0); }
  // One tally pass of the node's tally.
  void Pass(void (*tally)(_NODE_BODY*, uint8_t*, int)) { tally(nullptr, St(), 0); }
};

const Lit kOff{0, 0, 1}, kLit{3, 2, 2}, kBlink{6, 3, 2}, kGreen{2, 2, 4}, kFlash{9, 4, 2};

TEST(TkyDispCut, RegisterLinesAreShortenedToFifteenCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" ME1           5 E", " ME1        5 E"},  // 18: the first run of three spaces goes
      {"ABC  DEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},   // 17: the first run of two
      {"AB  CD  EFGHIJKLMN", "ABCD EFGHIJKLMN"},  // 18 without a run of three: two, then one more
      {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNO"},  // no spaces at all: cut
      {"  12 INTRO", "  12 INTRO"},               // short lines stay
  };
  for (const Case& c : cases) {
    char t[32];
    std::snprintf(t, sizeof t, "%s", c.in);
    devTly_nu_num_disp_sp_cut(t);
    EXPECT_STREQ(c.out, t) << c.in;
  }
}

// The region map texts: which regions each entry records (selected or as
// the reference), which MEs run dual program output, and the three lines.
TEST(TkyDispMap, RegionMapTextsShowTheSelectedRegionsAndHighlightTheReference) {
  struct Entry {
    int kind, region;
    std::vector<int> group;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    int dualMe;  // switcher ME in dual program output, -1 none
    const char *a, *b, *c;
  } cases[] = {
      {"nothing", {}, -1, "              \n", "                  ", "                  \n       "},
      {"ME1 alone as reference",
       {{NU_MAP_REFERENCE, 0, {0}}},
       -1,
       "              \n",
       "                  ",
       "\x81M\x81" "E\x81" "1               \n       "},
      {"USER2 reference, DME3 selected",
       {{NU_MAP_REFERENCE, 13, {13}}, {NU_MAP_SELECTED, 13, {22}}},
       -1,
       "USR \x81" "2        DME  3     \n",
       "                  ",
       "                  \n       "},
      {"DEV10, RTR and GPI selected, ME4 and P/P whole",
       {{NU_MAP_SELECTED, 56, {41, 50, 49}}, {NU_MAP_SELECTED, 56, {3, 5}}},
       -1,
       "              \nDEV          10      ",
       "RTR        GPI    ",
       "                  ME4\n      P/P "},
      {"ME1 in dual program: halves, the sub half the reference",
       {{NU_MAP_REFERENCE, 6, {0, 6}}},
       1,
       "              \n",
       "                  ",
       "ME1M\x81S             \n       "},
  };
  static int dual;
  CmdCtrlSlots_Get().prg2modeCheck = [](int me) { return me == dual ? 1 : 0; };
  for (const Case& c : cases) {
    dual = c.dualMe;
    NU_RgnMap map;
    NU_RgnMap_init(&map);
    for (const Entry& e : c.entries) {
      REGION_SELECT g = Sel({});
      for (int id : e.group) SS_RgnGrp_addRgn(&g, id);
      NU_RgnDisplay_SetChr2(e.region, &map, e.kind, &g);
    }
    char a[NU_MAP_TEXT], b[NU_MAP_TEXT], t[NU_MAP_TEXT];
    NU_RgnDisplay_mapTexts(&map, a, b, t);
    EXPECT_STREQ(c.a, a) << c.what;
    EXPECT_STREQ(c.b, b) << c.what;
    EXPECT_STREQ(c.c, t) << c.what;
  }
  CmdCtrlSlots_Get().prg2modeCheck = nullptr;
}

TEST_F(TkyDisp, RegisterLineShowsTheReferenceNumberAndStatusLetter) {
  SelectMe1();
  ASSERT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  NU_RegInputBuf_initBuf(&Tk()->ssEntry, 5);
  struct Case {
    bool filled, locked;
    const char* line;
  } cases[] = {
      {false, false, " ME1        5 E"},
      {true, true, " ME1        5 L"},
      {true, false, " ME1        5  "},
  };
  for (const Case& c : cases) {
    F().filled = c.filled;
    F().locked = c.locked;
    Pass(devTly_nu_ss);
    EXPECT_EQ(c.line, RegLine());
  }
  // An empty entry blanks the number and the letter.
  NU_RegInputBuf_initBuf(&Tk()->ssEntry, -1);
  Pass(devTly_nu_ss);
  EXPECT_EQ(" ME1", RegLine().substr(0, 4));
  EXPECT_EQ(std::string::npos, RegLine().find_first_not_of(' ', 4));
}

// A register change the switcher reports redraws the snapshot register
// line at once when it shows that register; another register, or the
// effect mode, leaves the line to the next pass.
TEST_F(TkyDisp, RegisterChangeRedrawsTheLineShowingThatRegisterAtOnce) {
  SelectMe1();
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  NU_RegInputBuf_initBuf(&Tk()->ssEntry, 5);
  F().filled = true;
  Pass(devTly_nu_ss);
  ASSERT_EQ(" ME1        5  ", RegLine());
  NU_SsTenKey_applyEvents();  // this thread is Panel Main from here
  auto changed = [](int reg) {
    SS_Event ev;
    SS_SsRegChgEvent_init(&ev, static_cast<int16_t>(reg));
    SS_Event_post(&ev);
    NU_SsTenKey_applyEvents();
  };
  F().locked = true;  // register 5 was locked at the switcher
  changed(6);
  EXPECT_EQ(" ME1        5  ", RegLine()) << "another register";
  changed(5);
  EXPECT_EQ(" ME1        5 L", RegLine()) << "the shown register";
  NU_GlblMode_toEffectMode(&Tk()->glblMode);
  F().locked = false;
  changed(5);
  EXPECT_EQ(" ME1        5 L", RegLine()) << "effect mode";
}

// The region lamps re-choose the reference region once it is no longer
// writable while the selection holds other regions than MASTER: ME1 and
// ME2 selected (ME1 the reference) and MASTER on.  With both MEs gone only
// MASTER is left and the reference stays; with ME2 back the pass still
// draws with ME1 (nothing green, ME2 lit), moves the reference to ME2 and
// reports it once; the next pass shows ME2 green.
TEST_F(TkyDisp, RegionLampsMoveTheReferenceOffARegionThatWentAway) {
  constexpr uint64_t kME2 = 0x50112;
  constexpr int kBtnME2 = 5, kME2Led = NU_LED_REGION0 + 2;
  Assign(kBtnME1, {1});
  Assign(kBtnME2, {2});
  devAct_nu_modify_rgn_assign();
  Press(kME1);
  Press(kME2);
  NU_SelectInRgnLDT = NU_TAG_MASTER;
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  ASSERT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  const REGION_SELECT all = tkytest::Rec().writable;
  tkytest::Rec().refReports.clear();

  REGION_SELECT w = all;
  SS_RgnGrp_rmvRgn(&w, 0);
  SS_RgnGrp_rmvRgn(&w, 1);
  tkytest::Rec().writable = w;
  DrawRegions();
  EXPECT_EQ(0, NU_RgnSelector_getRefRgn(Common())) << "only MASTER left";
  EXPECT_TRUE(tkytest::Rec().refReports.empty());
  EXPECT_EQ(kLit, Led(NU_LED_MASTER));

  SS_RgnGrp_addRgn(&w, 1);
  tkytest::Rec().writable = w;
  DrawRegions();
  EXPECT_EQ(kOff, Led(kME1Led));
  EXPECT_EQ(kLit, Led(kME2Led)) << "this pass still draws with ME1";
  EXPECT_EQ(1, NU_RgnSelector_getRefRgn(Common()));
  EXPECT_EQ((std::vector<std::vector<int>>{{1}}), tkytest::Rec().refReports);

  DrawRegions();
  EXPECT_EQ(kGreen, Led(kME2Led));
  EXPECT_EQ(1u, tkytest::Rec().refReports.size());
  tkytest::Rec().writable = all;
}

TEST_F(TkyDisp, MacroEditLineShowsTheEventOfTheEditedMacro) {
  NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
  NU_RegInputBuf_initBuf(&m->entry, 7);
  F().edit = 1;
  Pass(devTly_nu_macro);  // switches the global mode only
  EXPECT_EQ("", RegLine());
  Pass(devTly_nu_macro);
  EXPECT_EQ("  7 : 03/12", RegLine().substr(0, 11));
  EXPECT_EQ((Lit{1, 2, 9}), Led(NU_LED_MACRO));  // red while editing on the ten-key
}

TEST_F(TkyDisp, MacroLinesShowTheLockAndTheLabelOfTheMacroRegister) {
  NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
  NU_RegInputBuf_initBuf(&m->entry, 7);
  static bool exists, locked;
  Tky_Links().Macro_Register_Exist = [](int n) { return n == 7 && exists ? 1 : 0; };
  Tky_Links().Macro_Register_isLocked = [](int n) { return n == 7 && locked ? 1 : 0; };
  XptTly_Links().Macro_Region_getLabel = [](int n, char out[9]) {
    std::snprintf(out, 9, "%s", n == 7 ? "opening" : "");
  };
  Pass(devTly_nu_macro);  // switches the global mode only
  struct Case {
    bool exists, locked;
    const char* line;
  } cases[] = {
      {true, true, " MACRO      7 L"},
      {true, false, " MACRO      7  "},
      {false, false, " MACRO      7 E"},
  };
  for (const Case& c : cases) {
    exists = c.exists;
    locked = c.locked;
    Pass(devTly_nu_macro);
    EXPECT_EQ(c.line, RegLine()) << c.exists << c.locked;
  }
  // The select form: the number and the register's label, upper-cased.
  NU_MtnMode_set(&m->motion, NU_MTN_SELECT);
  Pass(devTly_nu_macro);
  EXPECT_EQ("  7 OPENING    ", RegLine());
}

// Region display mode 1: shot box register 4 recalls ME1's snapshot
// register 5 and DME2's effect register 3.  Each sub mode lights only the
// button of the region its target runs on, and the map names it.
TEST_F(TkyDisp, RegisterContentsLightTheButtonsOfTheSubModesTarget) {
  std::vector<uint8_t> resume(setup_layout::kRouterSnapOff, 0);
  uint8_t* saved = SetupMasterResume;
  SetupMasterResume = resume.data();
  SB_SbRegion_initStrct();
  constexpr int kBtnDme2 = 9, kDme2Led = NU_LED_REGION0 + 6;  // setup button 9 is the seventh region button
  Assign(kBtnME1, {1});
  Assign(kBtnDme2, {33});
  devAct_nu_modify_rgn_assign();
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(SB_SbRegion_getStrct(), 4);
  ASSERT_NE(nullptr, r);
  SB_SbRegister_regAssign(r, 4, 0, SB_EXEC_SNAPSHOT, 5, 8);
  SB_SbRegister_regAssign(r, 4, 21, SB_EXEC_EFFECT, 3, 8);
  Tky_Links().SS_Region_getPhsRgn = [](int, const NU_GlblMode*) {
    return static_cast<const void*>(SB_SbRegion_getStrct());
  };
  NU_SbTenKey* sb = NU_SbTenKey_getStrct();
  int32_t sub = 0;
  int32_t* const saved_sub = sb->subMode;
  sb->subMode = &sub;
  NU_SbTenKey_setRgnDispMode(sb, 1);
  NU_RegInputBuf_initBuf(&sb->entry, 4);
  const Lit kLitOn{3, 2, 2};
  struct Case {
    int sub;
    Lit me1, dme2;
    const char *line1, *map0;
  } cases[] = {
      {0, kLitOn, kOff, "              \n", "ME1               \n       "},
      {1, kOff, kLitOn, "             DME 2      \n", "                  \n       "},
  };
  for (const Case& c : cases) {
    sub = c.sub;
    NU_SbTenKey_update(sb, St());
    EXPECT_EQ(c.me1, Led(kME1Led)) << c.sub;
    EXPECT_EQ(c.dme2, Led(kDme2Led)) << c.sub;
    EXPECT_EQ(kOff, Led(NU_LED_MASTER)) << c.sub;
    EXPECT_STREQ(c.line1, NU_TkyCharDisp(St(), 1)->disp.line[0].text) << c.sub;
    EXPECT_STREQ(c.map0, NU_TkyCharDisp(St(), 0)->disp.line[0].text) << c.sub;
  }
  sb->subMode = saved_sub;  // the ten-key outlives this case
  NU_SbTenKey_setRgnDispMode(sb, 0);
  SB_SbRegion_initStrct();
  SetupMasterResume = saved;
}

TEST_F(TkyDisp, RecallBlinksWhileAButtonsGroupIsPartlySelected) {
  Assign(kBtnME1, {1, 13});  // the ME1 button selects ME1 and ME1S
  devAct_nu_modify_rgn_assign();
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  Press(kME1);
  Pass(devTly_nu_ss);
  EXPECT_EQ(kLit, Led(NU_LED_RECALL));
  EXPECT_EQ(kGreen, Led(kME1Led));
  EXPECT_EQ('*', RegLine()[0]);  // the reference shares its button with ME1S
  // Only ME1 left of the group.
  tkytest::Rec().writable = Sel({0, 6});
  REGION_SELECT only = Sel({0});
  NU_RgnSelector_setRgnGrp(&only);
  tkytest::Rec().writable = Sel({0, 1, 2, 3, 4, 5, 6, 53, 54});
  Pass(devTly_nu_ss);
  EXPECT_EQ(kBlink, Led(NU_LED_RECALL));
  EXPECT_EQ(kOff, Led(NU_LED_STORE));
  // With Panel Glow, the unlit lamps glow; the attribute lamps stay dark.
  eng_[55668] = 1;
  NU_SsTenKey_setMode(Tk(), NU_MTN_STORE);
  Pass(devTly_nu_ss);
  EXPECT_EQ((Lit{0, 1, 1}), Led(NU_LED_RECALL));
  EXPECT_EQ((Lit{0, 1, 0}), Led(NU_LED_ATTR0));
}

TEST_F(TkyDisp, SwitchingModesLightsTheNewModeOnTheFollowingPass) {
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  Pass(devTly_nu_ss);
  EXPECT_EQ(kLit, Led(NU_LED_SNAPSHOT));
  Pass(devTly_nu_eff);  // only switches the global mode
  EXPECT_EQ(kLit, Led(NU_LED_SNAPSHOT));
  EXPECT_EQ(kOff, Led(NU_LED_EFFECT));
  Pass(devTly_nu_eff);
  EXPECT_EQ(kLit, Led(NU_LED_EFFECT));
  EXPECT_EQ(kOff, Led(NU_LED_SNAPSHOT));
  EXPECT_EQ(NU_GLBL_EFFECT, NU_GlblMode_get(&Tk()->glblMode));
}

TEST_F(TkyDisp, StoreStatusHeldOnlySetsTheMotionMode) {
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  const std::vector<uint8_t> before = status_;
  Pass(devTly_nu_ss_storeundo);
  EXPECT_EQ(NU_MTN_UNDO, NU_MtnMode_get(&Tk()->ssMtn));
  EXPECT_EQ(before, status_);
}

TEST_F(TkyDisp, UndoFlashesEachTime) {
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  LgDevLedStatus_t* undo = NU_TkyLed(St(), NU_LED_UNDO);
  undo->lamp = 4;  // left flashing by an earlier run
  Pass(devTly_nu_ss);  // binding turns it off
  EXPECT_EQ(kOff, Led(NU_LED_UNDO));
  for (int i = 0; i < 2; ++i) {
    NU_SsTenKey_recallUndo(Tk());
    EXPECT_EQ(kFlash, Led(NU_LED_UNDO)) << i;
  }
  NU_SsTenKey_undoDispInit(Tk());
  EXPECT_EQ(kOff, Led(NU_LED_UNDO));
}

TEST_F(TkyDisp, EffectEntryShowsTheCurrentRegisterOnceTheRecallTookEffect) {
  SelectMe1();
  NU_GlblMode_toEffectMode(&Tk()->glblMode);
  struct Case {
    int asked, current;
    bool follows;
  } cases[] = {
      {11, 11, false},  // not yet taken
      {11, -1, false},  // the timeline does not know
      {-1, 12, false},  // nothing asked
      {11, 12, true},
  };
  for (const Case& c : cases) {
    NU_RegInputBuf_initBuf(&Tk()->effEntry, 12);
    Pnlmain_SetEffectRegNo(c.asked);
    F().current = c.current;
    Pass(devTly_nu_eff);
    EXPECT_EQ(c.follows ? NU_REGIN_CURRENT : NU_REGIN_SET, NU_RegInputBuf_getStat(&Tk()->effEntry)) << c.asked;
    EXPECT_EQ(c.follows ? -1 : c.asked, Pnlmain_GetEffectRegNo());
  }
}

// The switcher, DME and panel-held engines' answers for a register:
// code and whether the engine has selected regions.
struct Engine {
  int code, has;
};
Engine& Eng(int i) {
  static Engine e[3];
  return e[i];
}
template <int I>
int EngineAnswer(const PHS_REGION_SELECT*, const PHS_REGION_SELECT*, int reg, int* has) {
  EXPECT_EQ(5, reg);
  *has = Eng(I).has;
  return Eng(I).code;
}

TEST_F(TkyDisp, EffectLineAndStoreStatusFollowTheTimelinesEngines) {
  SelectMe1();
  NU_GlblMode_toEffectMode(&Tk()->glblMode);
  NU_RegInputBuf_initBuf(&Tk()->effEntry, 5);
  Tky_Links().TLKF_ZvkGetLEe = EngineAnswer<0>;
  Tky_Links().TLKF_QdeGetLEe = EngineAnswer<1>;
  Tky_Links().TLKF_PnlGetLEe = EngineAnswer<2>;
  struct Case {
    Engine zvk, qde, pnl;
    char letter;
  } cases[] = {
      {{1, 1}, {4, 0}, {4, 0}, ' '},  // filled in a selected region
      {{1, 1}, {0, 0}, {4, 0}, 'L'},  // locked anywhere wins
      {{5, 1}, {4, 0}, {4, 0}, 'E'},  // the switcher has the selection: empty
      {{3, 1}, {4, 0}, {4, 0}, 'e'},  // filled only in unselected regions
      {{4, 0}, {4, 0}, {4, 0}, ' '},  // beyond every engine's range
      {{4, 0}, {4, 0}, {2, 1}, 'E'},  // beyond the panel's range, nothing elsewhere
      {{3, 0}, {4, 0}, {2, 1}, ' '},  // ... but filled on the switcher
      {{4, 0}, {4, 0}, {5, 0}, 'E'},  // no engine has the selection
      {{4, 0}, {3, 0}, {5, 0}, ' '},  // ... and the DME holds it elsewhere
      {{4, 0}, {4, 0}, {3, 1}, 'e'},  // the panel's selection misses it
  };
  for (const Case& c : cases) {
    Eng(0) = c.zvk;
    Eng(1) = c.qde;
    Eng(2) = c.pnl;
    Pass(devTly_nu_eff);
    EXPECT_EQ(std::string(" ME1        5 ") + c.letter, RegLine()) << c.zvk.code << c.qde.code << c.pnl.code;
  }
  // STORE STATUS from the reference region's undo bits: 4 undo available,
  // 1 a store to undo.
  static int undo;
  Tky_Links().TLKF_GetRegUndo = [](const REGION_SELECT* s) {
    EXPECT_TRUE(SS_RgnGrp_includes(s, 0));
    return undo;
  };
  struct Lamp {
    int bits;
    Lit lamp;
  } lamps[] = {{4, kLit}, {5, kGreen}, {1, kOff}, {0, kOff}};
  for (const Lamp& l : lamps) {
    undo = l.bits;
    Pass(devTly_nu_eff);
    EXPECT_EQ(l.lamp, Led(NU_LED_STORE_STATUS)) << l.bits;
  }
}

// A display object draws nothing until it is bound to the block's status
// area; once bound it draws there.
TEST_F(TkyDisp, DisplayObjectsDrawOnlyOnceBound) {
  SelectMe1();
  NU_GlblMode_toSnapshotMode(&Tk()->glblMode);
  NU_RegInputBuf_initBuf(&Tk()->ssEntry, 5);
  SS_Attr white;
  SS_Attr_init(&white);
  SS_Attr_set(&white, 0);
  NU_AttrInputBuf_initByVal(&Tk()->attr, &white);
  static NU_SsTenKey* tk;
  static NU_MacroTenKey* macro;
  tk = Tk();
  macro = NU_MacroTenKey_getStrct();
  struct Case {
    const char* what;
    void (*bind)(uint8_t* status);
    void (*draw)();
  } cases[] = {
      {"motion", [](uint8_t* st) { NU_MtnModeDisplay_setLgBlockStatus(&tk->ssMtnDisp, st); },
       [] { NU_MtnModeDisplay_display(&tk->ssMtnDisp); }},
      {"macro motion", [](uint8_t* st) { NU_MtnModeDisplay_setLgBlockStatus(&macro->mtnDisp, st); },
       [] { NU_MtnModeMacroDisplay_display(&macro->mtnDisp); }},
      {"store status", [](uint8_t* st) { NU_StoreDisplay_setLgBlockStatus(&tk->storeDisp, st); },
       [] { NU_StoreDisplay_display(&tk->storeDisp); }},
      {"macro store status", [](uint8_t* st) { NU_StoreDisplay_setLgBlockStatus(&macro->storeDisp, st); },
       [] { NU_MacroStoreDisplay_display(&macro->storeDisp); }},
      {"attributes", [](uint8_t* st) { NU_AttrDisplay_setLgBlockStatus(&tk->ssAttrDisp, st); },
       [] { NU_AttrDisplay_display(&tk->ssAttrDisp); }},
      {"register line", [](uint8_t* st) { NU_RegDisplay_setLgBlockStatus(&tk->ssRegDisp, st); },
       [] { NU_RegDisplay_display(&tk->ssRegDisp); }},
      {"regions", [](uint8_t* st) { NU_RgnSbRegDisplay_setLgBlockStatus(&tk->rgnDisp, st); },
       [] { NU_RgnSbRegDisplay_display(&tk->rgnDisp); }},
  };
  const std::vector<uint8_t> pristine = status_;
  for (const Case& c : cases) {
    std::copy(pristine.begin(), pristine.end(), status_.begin());
    c.draw();
    EXPECT_TRUE(status_ == pristine) << c.what << " unbound";
    c.bind(St());
    c.draw();
    EXPECT_FALSE(status_ == pristine) << c.what << " bound";
  }
}

// The region display's mode chooses what the region buttons show: the
// selection (ME1's button green), or the contents of the register the
// entry shows (none: every button off) with MASTER lit for the snapshot
// ten-key.
TEST_F(TkyDisp, RegionDisplayModeSwitchesBetweenSelectionAndRegisterContents) {
  SelectMe1();
  NU_RgnSbRegDisplay* d = &Tk()->rgnDisp;
  NU_RgnSbRegDisplay_setLgBlockStatus(d, St());
  struct Case {
    int mode;
    Lit me1, master;
  } cases[] = {{1, kOff, kLit}, {0, kGreen, kOff}, {1, kOff, kLit}};
  for (const Case& c : cases) {
    NU_RgnSbRegDisplay_setMode(d, c.mode);
    NU_RgnSbRegDisplay_display(d);
    EXPECT_EQ(c.me1, Led(kME1Led)) << c.mode;
    EXPECT_EQ(c.master, Led(NU_LED_MASTER)) << c.mode;
  }
}

TEST_F(TkyDisp, TalliesAreBoundByTheirIds) {
  NU_TenKey_bindTallies();
  EXPECT_EQ(&devTly_nu_ss, node_getTally(NH_devTly_nu_ss));
  EXPECT_EQ(&devTly_nu_master_eff_select, node_getTally(NH_devTly_nu_master_eff_select));
  EXPECT_NE(nullptr, node_getTally(NH_devTly_nu_macro_event));
}

}  // namespace

// A link for a transition-rate entry takes no region: the link tally
// turns the region map off, both texts blank, where the ten-key had drawn
// the selection.
TEST_F(TkyDisp, RateEntryLinkBlanksTheRegionMapTexts) {
  SelectMe1();
  NU_SsTenKey_update_region(Tk(), St());
  ASSERT_STRNE("", NU_TkyCharDisp(St(), 1)->disp.line[0].text);
  NU_TenKey_bindLink();
  const NodeTallyFn link = node_getTally(NH_devTly_nu_link);
  ASSERT_NE(nullptr, link);
  PnlBuf_KfLink()->linkKind = KF_LINK_TRANSRATE;
  link(nullptr, St(), 0);
  PnlBuf_KfLink()->linkKind = KF_LINK_OFF;
  node_bindTally(NH_devTly_nu_link, nullptr);
  EXPECT_STREQ("", NU_TkyCharDisp(St(), 1)->disp.line[0].text);
  EXPECT_STREQ("", NU_TkyCharDisp(St(), 1)->disp.line[1].text);
  EXPECT_STREQ("", NU_TkyCharDisp(St(), 0)->disp.line[0].text);
}

// The reference region's button fills the region info record the
// trackball's RUN display reads: ME1 with effect register 12 "opening",
// a duration of 0:01:15:20, keyframe 3 of 7 and a timeline position whose
// bytes carry flags above their digits.  Then the same with nothing
// known, and with keyframe numbers too long for their text.
TEST_F(TkyDisp, ReferenceButtonFillsTheRegionInfoTheRunDisplayReads) {
  struct Timeline {
    bool known;
    int current, total;
    std::vector<std::vector<int>> asked;  // the selections the position was asked for
  };
  static Timeline tl;
  tl = Timeline{true, 3, 7, {}};
  TkyLinks& k = Tky_Links();
  k.TLKF_GetEffDur = [](const REGION_SELECT*, uint32_t* out) {
    *out = 0x00011520;
    return tl.known ? 1 : 0;
  };
  k.TLKF_GetKfNumber = [](const REGION_SELECT*, int which) { return which == 2 ? tl.current : which == 1 ? tl.total : -9; };
  k.TLKF_GetRgnCurTime = [](const REGION_SELECT* sel, uint8_t out[4]) {
    tl.asked.push_back(tkytest::Ids(*sel));
    const uint8_t t[4] = {0xC1, 0x82, 0x83, 0xC4};
    std::memcpy(out, t, 4);
    return tl.known ? 1 : 0;
  };
  Snapshot_Links().TLKF_GetRegLabel = [](const REGION_SELECT*, int reg, char* out) {
    std::snprintf(out, 9, "%s", reg == 12 ? "opening" : "");
    return reg == 12;
  };
  // Switcher unit 1 up, so that ME1's effect region is active.
  SnapshotLinks& sl = Snapshot_Links();
  sl.pnlStup_getSimulMode = [] { return 0; };
  sl.duvApl_checkHost = [](int slot) { return slot == 1 ? 1 : 0; };
  sl.pnlStup_checkHostBySysConfig = [](int host) { return host == 1 ? host : -1; };
  sl.pnlStup_getMeProtectMode = [] { return 0; };
  SS_ZVKRegion_initStrct();
  SS_RgnTbl_reconstruct();
  F().current = 12;
  const NU_RgnInfo blank{};
  NU_RgnInfo_put(&blank);
  SelectMe1();
  DrawRegions();

  struct Want {
    const char *name, *regNo, *regName, *dur, *kf, *pos;
  };
  auto expect = [](const Want& w, const char* what) {
    NU_RgnInfo got;
    NU_RgnInfo_get(&got);
    EXPECT_STREQ(w.name, got.name) << what;
    EXPECT_STREQ(w.regNo, got.regNo) << what;
    EXPECT_STREQ(w.regName, got.regName) << what;
    EXPECT_STREQ(w.dur, got.dur) << what;
    EXPECT_STREQ(w.kf, got.kf) << what;
    EXPECT_STREQ(w.pos, got.pos) << what;
  };
  expect({"ME1", " 12", " opening", "DUR = 01:15:20", "KF = #3/7", "01:02:03:04"}, "known");
  ASSERT_FALSE(tl.asked.empty());
  EXPECT_EQ((std::vector<int>{0}), tl.asked.back());

  tl = Timeline{false, 0, 0, {}};
  F().current = -1;
  DrawRegions();
  expect({"ME1", "", "", "DUR = --:--:--", "KF = #0/0", ""}, "nothing known");

  tl = Timeline{true, 100, 100, {}};
  DrawRegions();
  expect({"ME1", "", "", "DUR = 01:15:20", "KF = #100/1", "01:02:03:04"}, "cut to the text");

  // The ME2 button made a DME2 button that holds ME1 too: both buttons
  // hold the reference and fill the record in turn, and the later one's
  // label stays: none, DME2 has no effect register here.
  constexpr int kBtnME2 = 5;
  Assign(kBtnME2, {1, 33});
  devAct_nu_modify_rgn_assign();
  if (NU_RgnSelector_getRefRgn(Common()) != 0) Press(kME1);  // a new assignment may clear the selection
  ASSERT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  tl = Timeline{true, 3, 7, {}};
  F().current = 12;
  DrawRegions();
  expect({"ME1", " 12", " ", "DUR = 01:15:20", "KF = #3/7", "01:02:03:04"}, "two buttons");

  // Without a reference region's button nothing is written.
  NU_RgnInfo_put(&blank);
  Press(kME1);  // ME1 off: no reference
  DrawRegions();
  expect({"", "", "", "", "", ""}, "no reference");
  Snapshot_ResetLinks();
  SS_RgnTbl_reconstruct();
}
