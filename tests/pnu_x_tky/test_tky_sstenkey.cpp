// The snapshot and effect ten-key object over fakes of the snapshot
// memories, the timeline, the master regions and the macro recorder, on
// the real ten-key mode tree.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_snapshot.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;
using V = std::vector<int>;
using RegKey = std::pair<int, int>;  // region, register

struct World {
  std::set<RegKey> filled, locked;
  std::map<int, int> current;  // region -> current register
  int runFirst = 1, runLast = 20;
  bool recallOk = true, storeOk = true, mssOk = true;
  int beeps = 0;
  std::vector<std::string> calls;  // in order
  std::vector<std::pair<V, int>> recalls, stores, deletes, macroEvents;
  int effDissDuration = 0, effDissOn = 0;
  int tlCurrent = -1;
  // The physical group of region r is groups[r], of one member standing
  // for the region (never looked into).
  SS_PhsRgnGrp groups[SS_RGN_COUNT];
  const SS_PhsRgn* members[SS_RGN_COUNT][1];
  char marks[SS_RGN_COUNT];
};

World& W() {
  static World w;
  return w;
}
const SS_PhsRgn* Member(int r) { return reinterpret_cast<const SS_PhsRgn*>(&W().marks[r]); }
bool InSet(const REGION_SELECT* s, int n, const std::set<RegKey>& set) {
  for (int id = SS_RgnGrp_top(s); id < SS_RGN_NONE; id = SS_RgnGrp_next(s, id))
    if (set.count({id, n})) return true;
  return false;
}
bool ValidIn(const REGION_SELECT* s, int n) {
  return !SS_RgnGrp_isEmpty(s) && n >= W().runFirst && n <= W().runLast;
}

class SsTenKey : public TkyFixture {
 protected:
  void SetUp() override {
    TkyFixture::SetUp();
    W() = World{};
    for (int r = 0; r < SS_RGN_COUNT; ++r) {
      SS_PhsRgnGrp_init(&W().groups[r], W().members[r], 1);
      SS_PhsRgnGrp_addRgn(&W().groups[r], Member(r));
    }
    LgBlock_ResetForTest();
    node_ResetForTest();
    node_installTrees();
    lgBlock_init();
    Field();
    SS_SnapShot_initStrct();
    NU_SsTenKey_resetForTest();
    TkyLinks& k = Tky_Links();
    k.Beeper_beep = [](int) { ++W().beeps; };
    k.SS_Region_getCurRegNo = [](int id, const NU_GlblMode*) {
      auto it = W().current.find(id);
      return it == W().current.end() ? -1 : it->second;
    };
    k.SS_SnapShot_recall = [](REGION_SELECT* s, int n, const SS_Attr*, const SS_Attr*) {
      W().calls.push_back("recall");
      W().recalls.push_back({Ids(*s), n});
      return W().recallOk && n > 0 && InSet(s, n, W().filled);
    };
    k.SS_SnapShot_store = [](REGION_SELECT* s, int n, const SS_Attr*, const SS_Attr*) {
      W().stores.push_back({Ids(*s), n});
      return W().storeOk && n > 0 && !InSet(s, n, W().locked);  // refused when locked in any member
    };
    k.SS_SnapShot_delete = [](REGION_SELECT* s, int n) {
      W().deletes.push_back({Ids(*s), n});
      return true;
    };
    k.SS_Region_isFilled = [](int id, int n, const NU_GlblMode*) { return W().filled.count({id, n}) > 0; };
    k.SS_Region_isLocked = [](int id, int n, const NU_GlblMode*) { return W().locked.count({id, n}) > 0; };
    k.SS_RgnGrp_getActiveRgns = [](REGION_SELECT* out) { *out = Rec().writable; };
    k.SS_RgnGrp_isFilled = [](const REGION_SELECT* s, int n, const NU_GlblMode*) { return InSet(s, n, W().filled); };
    k.SS_RgnGrp_isLocked = [](const REGION_SELECT* s, int n, const NU_GlblMode*) { return InSet(s, n, W().locked); };
    k.SS_RgnGrp_isValidAny = [](const REGION_SELECT* s, int n, const NU_GlblMode*) { return ValidIn(s, n); };
    k.SS_RgnGrp_getValidRegBlock = [](const REGION_SELECT* s, int n, int* f, int* l) {
      if (!ValidIn(s, n)) return false;
      *f = W().runFirst;
      *l = W().runLast;
      return true;
    };
    // First register valid and filled in no member, from start to last,
    // then from first.
    k.SS_RgnGrp_searchVcntReg = [](const REGION_SELECT* s, int start, const NU_GlblMode*, int first, int last) {
      for (int n = start; n <= last; ++n)
        if (ValidIn(s, n) && !InSet(s, n, W().filled)) return n;
      for (int n = first; n < start; ++n)
        if (ValidIn(s, n) && !InSet(s, n, W().filled)) return n;
      return -1;
    };
    k.SS_PhsRgnGrp_meets = [](const SS_PhsRgnGrp* g, const REGION_SELECT* s, const NU_GlblMode*) {
      for (int id = SS_RgnGrp_top(s); id < SS_RGN_NONE; id = SS_RgnGrp_next(s, id))
      {
        SS_PhsRgnPtr it;
        for (SS_PhsRgnGrp_top(g, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
          if (r == Member(id)) return true;
      }
      return false;
    };
    k.MSS_MssRegion_recall = [](int) { return W().mssOk ? 1 : 0; };
    k.MSS_MssRegion_store = [](int) { return W().mssOk ? 1 : 0; };
    k.MacroAttachRegEventEntry = [](int id, const _LG_EV_MESSAGE*, const int* r, int count, int reg) {
      V ids(r, r + count);
      ids.insert(ids.begin(), id);
      W().macroEvents.push_back({ids, reg});
      return 0;
    };
    k.TLKF_SendEffDiss = [](const REGION_SELECT*, uint16_t, uint16_t, uint16_t v3, int flag) {
      W().calls.push_back("effdiss " + std::to_string(v3) + " " + std::to_string(flag));
    };
    k.TLKF_SendRecall = [](const REGION_SELECT* s, uint16_t reg, uint8_t kind, uint8_t check) {
      W().calls.push_back("tlrecall " + std::to_string(reg) + " " + std::to_string(kind) + " " + std::to_string(check));
      W().recalls.push_back({Ids(*s), reg});
    };
    k.TLKF_SendStore = [](const REGION_SELECT* s, uint16_t reg) { W().stores.push_back({Ids(*s), reg}); };
    k.TLKF_GetEffDissStatus = [](int, int, uint16_t* d) {
      *d = static_cast<uint16_t>(W().effDissDuration);
      return W().effDissOn;
    };
    Snapshot_Links().TLKF_GetCurrentRegNo = [](const REGION_SELECT*, int* out) {
      *out = W().tlCurrent;
      return W().tlCurrent != -1;
    };
    k.devAct_kf_editModeSel = [] { W().calls.push_back("editModeSel"); };
    // Region buttons: ME1 -> {0}, ME2 -> {1}, USER1 -> ME1S {6}.
    Assign(4, {SS_Region_cvtSetupID(0)});
    Assign(5, {SS_Region_cvtSetupID(1)});
    Assign(9, {SS_Region_cvtSetupID(6)});
    devAct_nu_modify_rgn_assign();
    tk = NU_SsTenKey_getStrct(0);
    NU_GlblMode_toSnapshotMode(&tk->glblMode);
    NU_SsTenKey_applyEvents();  // this thread is Panel Main
  }
  void TearDown() override {
    NU_SsTenKey_resetForTest();
    SS_SnapShot_initStrct();
    LgBlock_ResetForTest();
    node_ResetForTest();
    TkyFixture::TearDown();
  }
  // A region button press (the common selector's toggle).
  static constexpr uint64_t kME1S = 0x50116;  // the USER1 button
  static void SelectME1() { Press(0x50111); }
  // One field's control pass: the selections become the active path.
  static void Field() { node_controlPassAll(); }
  static void SetTree(const char* path) {
    ASSERT_EQ(1, node_setAllByAbsPath(NU_TENKEY_BLOCK, path));
    Field();
  }
  void Type(std::initializer_list<int> digits) {
    for (int d : digits) NU_SsTenKey_changeReg(tk, d);
  }
  static bool TreeSelected(const char* path) {
    Field();
    return node_querrySelectByAbsPath(lgBlock_getNodeStatus(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK, path) == 1;
  }
  NU_SsTenKey* tk = nullptr;
};

TEST_F(SsTenKey, SlotsOutsideZeroAreRefused) {
  EXPECT_EQ(nullptr, NU_SsTenKey_getStrct(-1));
  EXPECT_EQ(nullptr, NU_SsTenKey_getStrct(5));
  EXPECT_EQ(tk, NU_SsTenKey_getStrct(0));
  EXPECT_EQ(-1, tk->ssEntry.number);
  EXPECT_EQ(999, tk->effEntry.maximum);
}

// A recall: the number kept only when the reference region's register is
// filled; a refused recall beeps and shows the current register.
TEST_F(SsTenKey, RecallKeepsTheNumberOnlyWhenTheReferenceHoldsIt) {
  struct Case {
    const char* name;
    bool filledInRef, filledElsewhere;
    int beeps, state, shown;
  } cases[] = {
      {"filled in the reference", true, false, 0, NU_REGIN_SET, 12},
      {"filled only in ME1S", false, true, 0, NU_REGIN_CURRENT, 3},
      {"filled nowhere: refused", false, false, 1, NU_REGIN_CURRENT, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    W() = World{};
    W().current[0] = 3;
    NU_RgnSelector_resetCommon();
    Press(0x50111);  // ME1
    Press(kME1S);
    ASSERT_EQ((V{0, 6}), Selected());
    if (c.filledInRef) W().filled.insert({0, 12});
    if (c.filledElsewhere) W().filled.insert({6, 12});
    NU_RegInputBuf_initBuf(&tk->ssEntry, -1);
    Type({1, 2});
    NU_SsTenKey_recall(tk);
    ASSERT_EQ(1u, W().recalls.size());
    EXPECT_EQ((std::pair<V, int>{{0, 6}, 12}), W().recalls[0]);
    EXPECT_EQ(c.beeps, W().beeps);
    EXPECT_EQ(c.state, NU_RegInputBuf_getStat(&tk->ssEntry));
    EXPECT_EQ(c.shown, NU_RegInputBuf_getNumber(&tk->ssEntry));
  }
}

TEST_F(SsTenKey, EnterRecordsTheSnapshotEventOnlyForAFilledRegister) {
  SelectME1();
  W().filled.insert({0, 12});
  Type({1, 2});
  NU_SsTenKey_recallAndRaiseMacroEvent(tk, nullptr);
  ASSERT_EQ(1u, W().macroEvents.size());
  EXPECT_EQ((std::pair<V, int>{{9, 0}, 12}), W().macroEvents[0]);
  EXPECT_EQ(0, W().beeps);

  // Empty register 13: refused, one beep, no event.
  Type({1, 3});
  NU_SsTenKey_recallAndRaiseMacroEvent(tk, nullptr);
  EXPECT_EQ(1u, W().macroEvents.size());
  EXPECT_EQ(1, W().beeps);

  // "0": refused, one beep, the entry shows the current register.
  W().current[0] = 12;
  Type({0});
  NU_SsTenKey_recallAndRaiseMacroEvent(tk, nullptr);
  EXPECT_EQ(1u, W().macroEvents.size());
  EXPECT_EQ(2, W().beeps);
  EXPECT_EQ(12, NU_RegInputBuf_getNumber(&tk->ssEntry));

  // An empty entry with no current register: nothing at all.
  W().current.clear();
  const size_t recalls = W().recalls.size();
  NU_SsTenKey_initBufForRcl(tk);
  NU_SsTenKey_recallAndRaiseMacroEvent(tk, nullptr);
  EXPECT_EQ(recalls, W().recalls.size());
  EXPECT_EQ(2, W().beeps);
}

// A store into a register locked in the reference region is refused:
// beep, current register, the tree stays at STORE.  A store after a
// restart that restored STORE with no press recorded moves the mode's
// NORMAL node to RECALL by its path.
TEST_F(SsTenKey, StoreIntoALockedRegisterAndStoreWithNoNodeRecorded) {
  SelectME1();
  W().current[0] = 4;
  SetTree("@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE");
  ASSERT_EQ(nullptr, tk->ssNormalNode);
  NU_SsTenKey_setMode(tk, NU_MTN_STORE);

  W().locked.insert({0, 7});
  Type({7});
  NU_SsTenKey_store(tk);
  EXPECT_EQ(1, W().beeps);
  EXPECT_EQ(4, NU_RegInputBuf_getNumber(&tk->ssEntry));
  EXPECT_TRUE(TreeSelected("@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE"));
  Type({7});
  EXPECT_EQ(0, NU_SsTenKey_storeWithoutBeep(tk));
  EXPECT_EQ(1, W().beeps);

  Type({8});
  NU_SsTenKey_store(tk);
  EXPECT_EQ(1, W().beeps);
  EXPECT_EQ(8, NU_RegInputBuf_getNumber(&tk->ssEntry));
  EXPECT_EQ(NU_REGIN_SET, NU_RegInputBuf_getStat(&tk->ssEntry));
  EXPECT_TRUE(TreeSelected("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
}

TEST_F(SsTenKey, DeleteOnlyFromAStoringNormalNode) {
  SelectME1();
  Type({1, 2});
  NU_SsTenKey_deleteRgn(tk, 0);  // tree at RECALL
  EXPECT_TRUE(W().deletes.empty());
  SetTree("@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE");
  NU_SsTenKey_deleteRgn(tk, 0);
  ASSERT_EQ(1u, W().deletes.size());
  EXPECT_EQ((std::pair<V, int>{{0}, 12}), W().deletes[0]);
  NU_RegInputBuf_initBuf(&tk->ssEntry, 0);
  NU_SsTenKey_deleteRgn(tk, 0);
  EXPECT_EQ(1u, W().deletes.size());
}

// '.': the next vacant register of the run, wrapping to its start.
TEST_F(SsTenKey, VacantSearch) {
  struct Case {
    const char* name;
    int current;
    std::vector<int> typed;  // empty: the current register is shown
    std::set<int> filled;
    int found, beeps, shown;
  } cases[] = {
      {"after the current 7, 8 filled", 7, {}, {7, 8}, 9, 0, 9},
      {"current 20 wraps to the run's first vacant", 20, {}, {1, 2, 20}, 3, 0, 3},
      {"typed 5, vacant: proposes itself, beeps", 1, {5}, {1}, 5, 1, 5},
      {"typed 5 filled: the next vacant", 1, {5}, {1, 5, 6}, 7, 0, 7},
      {"every register filled", 7, {}, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       -1, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    W() = World{};
    NU_RgnSelector_resetCommon();
    SelectME1();
    W().current[0] = c.current;
    for (int n : c.filled) W().filled.insert({0, n});
    NU_SsTenKey_initBufForRcl(tk);
    for (int d : c.typed) Type({d});
    EXPECT_EQ(c.found, NU_SsTenKey_searchVcntReg(tk));
    EXPECT_EQ(c.beeps, W().beeps);
    EXPECT_EQ(c.shown, NU_RegInputBuf_getNumber(&tk->ssEntry));
  }
  // No region selected: -1 and silent.
  W().beeps = 0;
  NU_RgnSelector_resetCommon();
  EXPECT_EQ(-1, NU_SsTenKey_searchVcntReg(tk));
  EXPECT_EQ(0, W().beeps);
}

TEST_F(SsTenKey, EffectRecallSendsTheDissolveFirstAndTheSetupRecallMode) {
  SelectME1();
  struct Case {
    uint8_t recallMode;
    const char* sent;
  } cases[] = {{1, "tlrecall 12 1 1"}, {2, "tlrecall 12 2 1"}, {5, "tlrecall 12 0 1"}};
  eng_[9867] = 1;  // KF Auto Insert
  W().effDissDuration = 45;
  W().tlCurrent = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    W().calls.clear();
    eng_[9865] = c.recallMode;
    NU_EffTenKey_changeReg(tk, 1);
    NU_EffTenKey_changeReg(tk, 2);
    NU_EffTenKey_toggleAttr(tk, 0x50010);  // dissolve on
    ASSERT_TRUE(SS_Attr_isOn(NU_AttrInputBuf_get(&tk->attr), 0));
    NU_EffTenKey_recall(tk);
    EXPECT_EQ((std::vector<std::string>{"effdiss 45 1", c.sent, "editModeSel"}), W().calls);
    EXPECT_EQ(9, Pnlmain_GetEffectRegNo());
    EXPECT_EQ(12, NU_RegInputBuf_getNumber(&tk->effEntry));
    EXPECT_FALSE(SS_Attr_isOn(NU_AttrInputBuf_get(&tk->attr), 0));
  }
  // Nothing typed and nothing current: only the edit mode reset.
  W().calls.clear();
  W().tlCurrent = -1;
  NU_EffTenKey_initBufForRcl(tk);
  NU_EffTenKey_recall(tk);
  EXPECT_EQ((std::vector<std::string>{"editModeSel"}), W().calls);
}

TEST_F(SsTenKey, EffectStoreRefusedWhenLockedInAnySelectedRegion) {
  Press(0x50111);
  Press(0x50112);  // ME1, ME2
  W().locked.insert({1, 30});
  NU_EffTenKey_changeReg(tk, 3);
  NU_EffTenKey_changeReg(tk, 0);
  NU_EffTenKey_store(tk);
  EXPECT_TRUE(W().stores.empty());
  EXPECT_EQ(1, W().beeps);
  W().tlCurrent = 2;
  NU_EffTenKey_changeReg(tk, 3);
  NU_EffTenKey_changeReg(tk, 1);
  NU_EffTenKey_store(tk);
  ASSERT_EQ(1u, W().stores.size());
  EXPECT_EQ((std::pair<V, int>{{0, 1}, 31}), W().stores[0]);
  EXPECT_EQ(2, Pnlmain_GetEffectRegNo());
  EXPECT_EQ(31, NU_RegInputBuf_getNumber(&tk->effEntry));
}

// The engine's region-changed event: a typed number stays; a set number
// follows the reference's current register.  From another thread the
// event waits for Panel Main's next pass.
TEST_F(SsTenKey, RegionChangedEventFollowsTheReferenceOnPanelMain) {
  SelectME1();
  W().current[0] = 5;
  Type({1, 2});
  SS_Event ev;
  SS_SsRgnChgEvent_init(&ev, &W().groups[1]);  // ME2's regions
  SS_Event_post(&ev);
  SS_SsRgnChgEvent_init(&ev, &W().groups[0]);  // the reference's, while typing
  SS_Event_post(&ev);
  EXPECT_EQ(NU_REGIN_TYPING, NU_RegInputBuf_getStat(&tk->ssEntry));
  EXPECT_EQ(12, NU_RegInputBuf_getNumber(&tk->ssEntry));

  NU_RegInputBuf_initBuf(&tk->ssEntry, 12);  // state 0 (set)
  std::thread other([] {
    SS_Event e;
    SS_SsRgnChgEvent_init(&e, &W().groups[0]);
    SS_Event_post(&e);
  });
  other.join();
  EXPECT_EQ(NU_REGIN_SET, NU_RegInputBuf_getStat(&tk->ssEntry));
  NU_SsTenKey_applyEvents();
  EXPECT_EQ(NU_REGIN_CURRENT, NU_RegInputBuf_getStat(&tk->ssEntry));
  EXPECT_EQ(5, NU_RegInputBuf_getNumber(&tk->ssEntry));
}

// A burst of register-changed events from another thread (more than the
// queue holds) takes no queue place: the region change after it still
// reaches Panel Main.
TEST_F(SsTenKey, RegisterChangedBurstLeavesTheQueueToTheRegionChange) {
  SelectME1();
  W().current[0] = 7;
  NU_RegInputBuf_initBuf(&tk->ssEntry, 12);
  std::thread other([] {
    SS_Event e;
    for (int i = 0; i < 40; ++i) {
      SS_SsRegChgEvent_init(&e, static_cast<int16_t>(i));
      SS_Event_post(&e);
    }
    SS_SsRgnChgEvent_init(&e, &W().groups[0]);
    SS_Event_post(&e);
  });
  other.join();
  NU_SsTenKey_applyEvents();
  EXPECT_EQ(NU_REGIN_CURRENT, NU_RegInputBuf_getStat(&tk->ssEntry));
  EXPECT_EQ(7, NU_RegInputBuf_getNumber(&tk->ssEntry));
}

// "Cmd Handler" raises an attribute-received event per answer it decodes:
// a field's read requests are up to 25 to each of the two switcher units
// and 10 to each of the four DME slots.  With Panel Main three fields
// late, the region change raised after three fields of such answers still
// reaches it.
TEST_F(SsTenKey, ThreeFieldsOfAnswersLeaveRoomForTheRegionChange) {
  constexpr int kFields = 3, kPerField = 2 * 25 + 4 * 10;
  SelectME1();
  W().current[0] = 7;
  NU_RegInputBuf_initBuf(&tk->ssEntry, 12);
  std::thread handler([] {
    SS_Event e;
    for (int i = 0; i < kFields * kPerField; ++i) {
      SS_SsAttrRecvEvent_init(&e, &W().groups[1], static_cast<int16_t>(i % 100));  // ME2's attributes
      SS_Event_post(&e);
    }
    SS_SsRgnChgEvent_init(&e, &W().groups[0]);
    SS_Event_post(&e);
  });
  handler.join();
  EXPECT_EQ(NU_REGIN_SET, NU_RegInputBuf_getStat(&tk->ssEntry));
  NU_SsTenKey_applyEvents();
  EXPECT_EQ(NU_REGIN_CURRENT, NU_RegInputBuf_getStat(&tk->ssEntry));
  EXPECT_EQ(7, NU_RegInputBuf_getNumber(&tk->ssEntry));
}

// The switcher's start-up reads raise a register-changed event for every
// register from another thread, far more than the queue holds (and some
// outside any register range).  The store, attribute-received or region
// event behind them still reaches Panel Main, and the change of register
// 5, the last of the burst, redraws the line showing 5, also when the
// region change is what moved the entry onto it.
TEST_F(SsTenKey, StartUpRegisterBurstLeavesTheQueueToTheOtherEvents) {
  std::vector<uint8_t> status(NU_TKY_STATUS_SIZE, 0);
  NU_TkyCharDisp(status.data(), 0)->addr = {0, 4, 19, 1};
  NU_RegDisplay_setLgBlockStatus(&tk->ssRegDisp, status.data());
  auto line = [&] { return std::string(NU_TkyCharDisp(status.data(), 0)->disp.line[1].text); };
  SelectME1();
  W().filled.insert({0, 5});
  W().current[0] = 5;
  const REGION_SELECT mine = Sel({0});
  struct Case {
    const char* name;
    int kind;       // the event after the burst
    int shown;      // the entry's register before
    bool locked;    // register 5 at the switcher
    int attrBefore, attr;
    const char* line;
  } cases[] = {
      {"store", SS_EV_STORE, 5, true, NU_ATTR_NORMAL, NU_ATTR_STORING, " ME1        5 L"},
      {"attribute received", SS_EV_ATTR_RECV, 5, false, NU_ATTR_STORING, NU_ATTR_NORMAL, " ME1        5  "},
      {"region change onto 5", SS_EV_RGN_CHG, 12, true, NU_ATTR_NORMAL, NU_ATTR_NORMAL, " ME1        5 L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NU_RegInputBuf_initBuf(&tk->ssEntry, c.shown);
    (c.attrBefore == NU_ATTR_STORING ? NU_AttrInputBuf_toStoring : NU_AttrInputBuf_toNormal)(&tk->attr);
    if (c.locked)
      W().locked.insert({0, 5});
    else
      W().locked.erase({0, 5});
    std::thread handler([&] {
      SS_Event e;
      for (int round = 0; round < 4; ++round)
        for (int reg = -1; reg <= 255; ++reg) {
          if (reg == 5) continue;
          SS_SsRegChgEvent_init(&e, static_cast<int16_t>(reg));
          SS_Event_post(&e);
        }
      SS_SsRegChgEvent_init(&e, 5);
      SS_Event_post(&e);
      if (c.kind == SS_EV_STORE) SS_SsStoreEvent_init(&e, &mine);
      if (c.kind == SS_EV_ATTR_RECV) SS_SsAttrRecvEvent_init(&e, &W().groups[0], 5);
      if (c.kind == SS_EV_RGN_CHG) SS_SsRgnChgEvent_init(&e, &W().groups[0]);
      SS_Event_post(&e);
    });
    handler.join();
    NU_SsTenKey_applyEvents();
    EXPECT_EQ(c.attr, NU_AttrInputBuf_getStat(&tk->attr));
    EXPECT_EQ(5, NU_RegInputBuf_getNumber(&tk->ssEntry));
    EXPECT_EQ(c.line, line());
  }
  NU_RegDisplay_setLgBlockStatus(&tk->ssRegDisp, nullptr);
  PnlStatus_ResetForTest();
}

TEST_F(SsTenKey, StoreAndAttributeEventsMoveTheAttributeEntry) {
  SelectME1();
  REGION_SELECT other = Sel({1}), mine = Sel({0, 1});
  SS_Event ev;
  SS_SsStoreEvent_init(&ev, &other);
  SS_Event_post(&ev);
  EXPECT_EQ(NU_ATTR_NORMAL, NU_AttrInputBuf_getStat(&tk->attr));
  SS_SsStoreEvent_init(&ev, &mine);
  SS_Event_post(&ev);
  EXPECT_EQ(NU_ATTR_STORING, NU_AttrInputBuf_getStat(&tk->attr));
  SS_SsAttrRecvEvent_init(&ev, &W().groups[1], 3);
  SS_Event_post(&ev);
  EXPECT_EQ(NU_ATTR_STORING, NU_AttrInputBuf_getStat(&tk->attr));
  SS_SsAttrRecvEvent_init(&ev, &W().groups[0], 3);
  SS_Event_post(&ev);
  EXPECT_EQ(NU_ATTR_NORMAL, NU_AttrInputBuf_getStat(&tk->attr));
}

// Finalisation and a new first use: a fresh object, one receiver in the
// dispatcher, and events reach the new object.
TEST_F(SsTenKey, ReCreationKeepsOneReceiver) {
  NU_RegInputBuf_initBuf(&tk->ssEntry, 7);
  NU_SsTenKey_initStrct();
  NU_SsTenKey* again = NU_SsTenKey_getStrct(0);
  EXPECT_EQ(-1, NU_RegInputBuf_getNumber(&again->ssEntry));
  SS_EventDispatcher* d = SS_SnapShot_getEventDispatcher(SS_SnapShot_getStrct());
  int mine = 0;
  for (auto& s : d->slot) mine += s.load() == &again->receiver;
  EXPECT_EQ(1, mine);
  NU_GlblMode_toSnapshotMode(&again->glblMode);
  SelectME1();
  W().current[0] = 2;
  NU_RegInputBuf_initBuf(&again->ssEntry, 9);
  SS_Event ev;
  SS_SsRgnChgEvent_init(&ev, &W().groups[0]);
  SS_Event_post(&ev);
  EXPECT_EQ(2, NU_RegInputBuf_getNumber(&again->ssEntry));
}

TEST_F(SsTenKey, MasterModeEntersAndLeavesByTheNormalMode) {
  SelectME1();
  NU_SsTenKey_setMode(tk, NU_MTN_STORE);
  NU_SsTenKey_initMasterMode(tk);
  EXPECT_TRUE(TreeSelected("@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@STORE"));
  EXPECT_EQ((V{0, 54}), Selected());
  EXPECT_EQ(NU_MTN_STORE, NU_MtnMode_get(&tk->ssMtn));
  NU_SsTenKey_initMasterMode(tk);  // 54 added, never toggled off
  EXPECT_EQ((V{0, 54}), Selected());

  // Master store: refused beeps; done moves the master twin to RECALL.
  Type({4});
  W().mssOk = false;
  NU_SsTenKey_store_master(tk);
  EXPECT_EQ(1, W().beeps);
  W().mssOk = true;
  Type({4});
  NU_SsTenKey_store_master(tk);
  EXPECT_TRUE(TreeSelected("@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL"));

  NU_SsTenKey_exitMasterMode(tk);
  EXPECT_EQ((V{0}), Selected());
  EXPECT_TRUE(TreeSelected("@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE"));
}

TEST_F(SsTenKey, MasterEnterRecordsEventTwentyOneForAFilledMasterRegister) {
  Tky_Links().MacroCheckExistSbReg = [](int region, int reg) { return region == 54 && reg == 3 ? 1 : 0; };
  Type({3});
  NU_SsTenKey_recallAndRaiseMacroEvent_master(tk, nullptr);
  ASSERT_EQ(1u, W().macroEvents.size());
  EXPECT_EQ((std::pair<V, int>{{21}, 3}), W().macroEvents[0]);
  Type({4});
  NU_SsTenKey_recallAndRaiseMacroEvent_master(tk, nullptr);
  EXPECT_EQ(1u, W().macroEvents.size());
}

}  // namespace
