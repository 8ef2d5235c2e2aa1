// The shot box and macro ten-keys over fakes of the shot box and the
// macro engine, on the real ten-key mode tree.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_tky/tky_trrate.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

struct Engine {
  int beeps = 0;
  int storeResult = 1;
  std::vector<std::pair<int, int>> sbStores;  // register, target
  std::set<int> exists;
  int current = 40, running = 0, track = 0, editing = 0, editingTenkey = 0, eventRecall = 0;
  int bufState = 0, bufReg = 0;
  std::vector<std::string> calls;
  int existAsked = 0;
};
Engine& E() {
  static Engine e;
  return e;
}
void Log(const char* what, int v) { E().calls.push_back(std::string(what) + " " + std::to_string(v)); }

class SbMacro : public TkyFixture {
 protected:
  void SetUp() override {
    TkyFixture::SetUp();
    E() = Engine{};
    LgBlock_ResetForTest();
    node_ResetForTest();
    node_installTrees();
    lgBlock_init();
    node_controlPassAll();
    NU_SsTenKey_resetForTest();
    NU_SbMacroTenKey_resetForTest();
    TkyLinks& k = Tky_Links();
    k.Beeper_beep = [](int) { ++E().beeps; };
    k.SB_ShotBox_store = [](int n, int target) {
      E().sbStores.push_back({n, target});
      return E().storeResult;
    };
    k.Macro_Register_Exist = [](int r) {
      ++E().existAsked;
      return E().exists.count(r) ? 1 : 0;
    };
    k.Macro_Region_GetCurRegNum = [] { return E().current; };
    k.Macro_Register_getRunRegister = [] { return E().running; };
    k.macroFcbGetStatus = [] { return E().track; };
    k.Macro_IsEditMode = [] { return E().editing; };
    k.Macro_IsEditMode_Tenkey = [] { return E().editingTenkey; };
    k.MacroEventNu_GetRecallMode = [] { return E().eventRecall; };
    k.MacroEventNu_SetRecallMode = [](int on) { E().eventRecall = on; };
    k.PnlMacroCmdBuf_EditState = [](int* reg) {
      *reg = E().bufReg;
      return E().bufState;
    };
    k.MacroClearRunWkBuf = [] { Log("clear", 0); };
    k.Macro_Region_setCurRegNo = [](int r) { Log("current", r); };
    k.Macro_Recall_OffEdit = [](int r, int) {
      Log("recall", r);
      return 1;
    };
    k.MacroRecallToEdit = [](int r, int how) {
      Log("toEdit", r * 10 + how);
      return 1;
    };
    k.MacroActionSetAutoInsert = [] { Log("autoInsert", 1); };
    k.Macro_Store = [](int r) { Log("store", r); };
  }
  void TearDown() override {
    NU_SbMacroTenKey_resetForTest();
    NU_SsTenKey_resetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    TkyFixture::TearDown();
  }
  static bool TreeOn(const char* path) {
    node_controlPassAll();
    return node_querryActiveByAbsPath(lgBlock_getNodeStatus(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK, path) == 1;
  }
  static void SetTree(const char* path) {
    ASSERT_EQ(1, node_setAllByAbsPath(NU_TENKEY_BLOCK, path));
    node_controlPassAll();
  }
};

TEST_F(SbMacro, ShotBoxStoreTargetFollowsTheSubMode) {
  NU_SbTenKey* sb = NU_SbTenKey_getStrct();
  struct Case {
    int32_t sub;
    int result, target, beeps;
    bool backToRecall;
  } cases[] = {
      {0, 1, 1, 0, true},
      {1, 1, 2, 0, true},
      {3, 1, 0, 0, true},
      {0, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub * 10 + c.result);
    E().sbStores.clear();
    E().beeps = 0;
    E().storeResult = c.result;
    *sb->subMode = c.sub;
    SetTree("@TENKEY@NORMAL@SHOTBOX@NORMAL@STORE");
    NU_SbTenKey_setMode(sb, NU_MTN_STORE);
    NU_SbTenKey_changeReg(sb, 7);
    NU_SbTenKey_store(nullptr, sb);  // no node recorded since the start
    ASSERT_EQ(1u, E().sbStores.size());
    EXPECT_EQ(7, E().sbStores[0].first);
    EXPECT_EQ(c.target, E().sbStores[0].second);
    EXPECT_EQ(c.beeps, E().beeps);
    EXPECT_EQ(NU_REGIN_CURRENT, NU_RegInputBuf_getStat(&sb->entry));
    EXPECT_EQ(c.backToRecall, TreeOn("@TENKEY@NORMAL@SHOTBOX@NORMAL@RECALL"));
    EXPECT_EQ(c.backToRecall ? NU_MTN_RECALL : NU_MTN_STORE, NU_SbTenKey_getMode(sb));
  }
  // Nothing typed, no current register: no call.
  E().sbStores.clear();
  NU_SbTenKey_store(nullptr, sb);
  EXPECT_TRUE(E().sbStores.empty());
}

TEST_F(SbMacro, FirstShotBoxUseDropsMasterFromTheCommonSelection) {
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  ASSERT_EQ((std::vector<int>{54}), Selected());
  NU_SbTenKey* sb = NU_SbTenKey_getStrct();
  EXPECT_EQ((std::vector<int>{}), Selected());
  REGION_SELECT s;
  NU_RgnSelector_getRgnSel(&sb->selector, &s);
  EXPECT_EQ((std::vector<int>{53}), Ids(s));
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  NU_SbTenKey_getStrct();  // only the first use
  EXPECT_EQ((std::vector<int>{54}), Selected());
}

// When the run work buffer is cleared before a recall of an existing
// macro register.
TEST_F(SbMacro, MacroRecallClearsTheRunBufferByTheSetup) {
  struct Case {
    const char* name;
    int track, override2, second, running;
    bool clear;
  } cases[] = {
      // main track: 0 running, 1 stopped with events left, 2 finished
      {"track running", 0, 0, 0, 0, false},
      {"track stopped with events left", 1, 0, 0, 0, false},
      {"track finished", 2, 0, 0, 0, true},
      {"override off, second on, r running", 1, 0, 1, 5, true},
      {"override off, second on, another running", 1, 0, 1, 6, false},
      {"override on, r not running", 1, 1, 0, 6, true},
      {"override on, r running, second off", 1, 1, 0, 5, false},
      {"override on, r running, second on", 1, 1, 1, 5, true},
  };
  NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E().calls.clear();
    E().exists = {5};
    E().track = c.track;
    E().running = c.running;
    eng_[22754] = static_cast<uint8_t>(c.override2);
    eng_[22755] = static_cast<uint8_t>(c.second);
    NU_MacroTenKey_changeReg(m, 5);
    NU_MacroTenKey_recall(m);
    std::vector<std::string> want = {"current 5", "recall 5"};
    if (c.clear) want.insert(want.begin(), "clear 0");
    EXPECT_EQ(want, E().calls);
    EXPECT_EQ(5, m->entry.number);
  }
}

TEST_F(SbMacro, MacroRecallOfANewRegisterOpensTheEditorInEventMode) {
  SetTree("@TENKEY@NORMAL@MACRO@NORMAL@RECALL");
  NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
  NU_MacroTenKey_changeReg(m, 9);
  NU_MacroTenKey_recall(m);
  EXPECT_EQ((std::vector<std::string>{"autoInsert 1", "toEdit 91"}), E().calls);
  EXPECT_TRUE(TreeOn("@TENKEY@NORMAL@MACRO@NORMAL@EVENT"));
  EXPECT_EQ(NU_MTN_MACRO_EVENT, NU_MtnMode_get(&m->motion));
  EXPECT_EQ(9, m->entry.number);
}

TEST_F(SbMacro, EventModeIsRefusedOutsideTheRegistersAndWhileTheBufferIsBusy) {
  SetTree("@TENKEY@NORMAL@MACRO@NORMAL@RECALL");
  for (int r : {0, 251, -1}) {
    MacroTenKeyEventMode(r);
    EXPECT_TRUE(E().calls.empty()) << r;
  }
  E().bufState = 2;
  E().bufReg = 8;
  MacroTenKeyEventMode(9);
  EXPECT_TRUE(E().calls.empty());
  EXPECT_FALSE(TreeOn("@TENKEY@NORMAL@MACRO@NORMAL@EVENT"));
  MacroTenKeyEventMode(8);  // busy with that very register
  EXPECT_EQ((std::vector<std::string>{"autoInsert 1", "toEdit 81"}), E().calls);
}

TEST_F(SbMacro, MacroZeroTouchesOnlyTheRateEntry) {
  NU_TrRateRecord* rec = NU_TrTenKey_getRecord();
  rec->digits[3] = '5';
  rec->unit = 3;
  rec->key = 33;
  NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
  NU_MacroTenKey_changeReg(m, 0);
  NU_MacroTenKey_recall(m);
  EXPECT_EQ(0, rec->digits[3]);
  EXPECT_EQ(1, rec->unit);
  EXPECT_EQ(0, rec->key);
  EXPECT_TRUE(E().calls.empty());
  EXPECT_EQ(0, E().existAsked);
  EXPECT_EQ(0, m->entry.number);

  rec->unit = 3;
  NU_MacroTenKey_store(m);
  EXPECT_EQ(1, rec->unit);
  EXPECT_TRUE(E().calls.empty());
}

TEST_F(SbMacro, MacroStoreGoesBackToRecall) {
  NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
  SetTree("@TENKEY@NORMAL@MACRO@NORMAL@STORE");
  NU_MacroTenKey_setMode(m, NU_MTN_STORE);
  NU_MacroTenKey_changeReg(m, 1);
  NU_MacroTenKey_changeReg(m, 2);
  NU_MacroTenKey_store(m);
  EXPECT_EQ((std::vector<std::string>{"store 12"}), E().calls);
  EXPECT_TRUE(TreeOn("@TENKEY@NORMAL@MACRO@NORMAL@RECALL"));
  EXPECT_EQ(NU_MTN_RECALL, NU_MtnMode_get(&m->motion));
  EXPECT_EQ(NU_REGIN_CURRENT, NU_RegInputBuf_getStat(&m->entry));
  // 300 never reaches the engine.
  E().calls.clear();
  for (int d : {3, 0, 0}) NU_MacroTenKey_changeReg(m, d);
  NU_MacroTenKey_store(m);
  EXPECT_TRUE(E().calls.empty());
}

TEST_F(SbMacro, MacroVacantSearch) {
  std::set<int> upTo249;
  for (int r = 1; r <= 249; ++r) upTo249.insert(r);
  upTo249.insert(250);
  std::set<int> above2;  // 1 and 2 free, 3..250 used
  for (int r = 3; r <= 250; ++r) above2.insert(r);
  struct Case {
    const char* name;
    std::set<int> used;
    std::vector<int> typed;
    int found, beeps, engineAsks;  // engineAsks -1: any
  } cases[] = {
      {"5 existing, 6 free", {5}, {5}, 6, 0, -1},
      {"250 with every register used", upTo249, {2, 5, 0}, -1, 1, -1},
      {"7 not existing", {5}, {7}, -1, 1, 1},
      {"300: no engine call", {5}, {3, 0, 0}, -1, 1, 0},
      {"none typed: first free from 1", {1, 2}, {}, 3, 0, -1},
      {"wraps below the typed one", above2, {4}, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NU_SbMacroTenKey_resetForTest();
    NU_MacroTenKey* m = NU_MacroTenKey_getStrct();
    E() = Engine{};
    E().current = -1;
    E().exists = c.used;
    for (int d : c.typed) NU_MacroTenKey_changeReg(m, d);
    EXPECT_EQ(c.found, NU_MacroTenKey_searchVcntReg(m));
    EXPECT_EQ(c.beeps, E().beeps);
    if (c.engineAsks >= 0) {
      EXPECT_EQ(c.engineAsks, E().existAsked);
    }
    if (c.found > 0) {
      EXPECT_EQ(c.found, m->entry.number);
    }
  }
}

TEST_F(SbMacro, MacroStoreStatusFlips) {
  NU_StoreMacroStatusInit();
  EXPECT_EQ(1, NU_MacroStoreStat()->used);
  EXPECT_EQ(0, NU_MacroStoreStat()->count);
  EXPECT_EQ(1, NU_StoreMacroStatus());
  EXPECT_EQ(1, NU_MacroStoreStat()->count);
  NU_StoreMacroStatus();
  EXPECT_EQ(0, NU_MacroStoreStat()->count);
}

}  // namespace
