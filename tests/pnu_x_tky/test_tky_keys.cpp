// The ten-key's keys through the real ten-key tree: the action walk of a
// field, then its control pass; fakes behind the snapshot memories and
// the menu link.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnlmain/pnlmain_log.h"
#include "pnlstatus/pnlstatus.h"
#include "macro/macro_record.h"
#include "macro/macro_replay.h"
#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_install.h"
#include "pnu_x_tky/tky_keys.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/ss_region.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

constexpr uint16_t kEnter = 0x100, kDigit0 = 0x102, kStoreStatus = 0x1, kStore = 0x3, kRecall = 0x4,
                   kMaster = 0x5, kSnapshot = 0x102, kEffect = 0x103, kShotbox = 0x104, kMacro = 0x105,
                   kME1 = 0x111, kME2 = 0x112;
constexpr int kPressed = 0, kReleased = 1, kDoubled = 3;

struct Seen {
  std::vector<std::string> pages;
  std::vector<std::pair<int, int>> recalls, deletes;  // first region, register
  std::set<std::pair<int, int>> filled;
  int beeps = 0;
};
Seen& S() {
  static Seen s;
  return s;
}

class TkyKeys : public TkyFixture {
 protected:
  void SetUp() override {
    TkyFixture::SetUp();
    S() = Seen{};
    PnlMain_LinksResetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    node_installTrees();
    lgBlock_init();
    NU_SsTenKey_resetForTest();
    NU_SbMacroTenKey_resetForTest();
    NU_TenKey_resetKeysForTest();
    NU_TenKey_bindKeys();
    Tky_Links().devAct_nu_ToOnMasterRgn = devAct_nu_ToOnMasterRgn;
    Assign(4, {SS_Region_cvtSetupID(0)});
    Assign(5, {SS_Region_cvtSetupID(1)});
    devAct_nu_modify_rgn_assign();
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
      const auto* b = static_cast<const char*>(body);
      if (size > 12) S().pages.emplace_back(b + 12, static_cast<size_t>(size - 12));
      return 1;
    };
    TkyLinks& k = Tky_Links();
    k.Beeper_beep = [](int) { ++S().beeps; };
    k.SS_SnapShot_recall = [](REGION_SELECT* s, int n, const SS_Attr*, const SS_Attr*) {
      S().recalls.push_back({SS_RgnGrp_top(s), n});
      return S().filled.count({SS_RgnGrp_top(s), n}) > 0;
    };
    k.SS_SnapShot_delete = [](REGION_SELECT* s, int n) {
      S().deletes.push_back({SS_RgnGrp_top(s), n});
      return true;
    };
    k.SS_Region_isFilled = [](int id, int n, const NU_GlblMode*) { return S().filled.count({id, n}) > 0; };
    Field();
  }
  void TearDown() override {
    NU_SbMacroTenKey_resetForTest();
    NU_SsTenKey_resetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    PnlMain_LinksResetForTest();
    Xpt_LinksResetForTest();
    MacroRecord_Links() = MacroRecordLinks{};
    TkyFixture::TearDown();
  }
  // One key event of block 27 in the action walk of the current field.
  static void Key(uint16_t number, int kind, uint8_t type = 5) {
    LG_EV_MESSAGE e{};
    e.block = NU_TENKEY_BLOCK;
    e.type = type;
    e.number = number;
    const int32_t v = kind;
    std::memcpy(e.value, &v, sizeof v);
    node_traceActivePath(NU_TENKEY_BLOCK, NODE_TRACE_ACTION, &e);
  }
  static void Field() { node_controlPassAll(); }
  // A press and a release, each in a field of its own.
  static void Tap(uint16_t number, uint8_t type = 5) {
    Key(number, kPressed, type);
    Field();
    Key(number, kReleased, type);
    Field();
  }
  static bool On(const char* path) {
    return node_querryActiveByAbsPath(lgBlock_getNodeStatus(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK, path) == 1;
  }
};

TEST_F(TkyKeys, DigitsAndEnterRecallOnTheDefaultPath) {
  Tap(kME1);
  S().filled.insert({0, 12});
  Tap(kDigit0 + 1, 0);
  Tap(kDigit0 + 2, 0);
  Tap(kEnter, 0);
  ASSERT_EQ(1u, S().recalls.size());
  EXPECT_EQ((std::pair<int, int>{0, 12}), S().recalls[0]);
  EXPECT_EQ(0, S().beeps);
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
}

TEST_F(TkyKeys, DoubleClickOnRecallOrStorePagesWithoutChangingTheTree) {
  for (uint16_t key : {kRecall, kStore}) {
    S().pages.clear();
    Key(key, kDoubled);
    Field();
    EXPECT_EQ((std::vector<std::string>{"Page#6117.0"}), S().pages);
    EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
  }
}

TEST_F(TkyKeys, ModeKeyDoubleClicksPageByMaster) {
  struct Case {
    const char* name;
    bool master;
    const char* mode;  // the mode the tree is put in first
    uint16_t key;
    const char* page;
  } cases[] = {
      {"EFFECT, MASTER selected", true, "@TENKEY@NORMAL@EFFECT@NORMAL@RECALL", kEffect, "Page#6211.0"},
      {"EFFECT", false, "@TENKEY@NORMAL@EFFECT@NORMAL@RECALL", kEffect, "Page#622f.0"},
      {"EFFECT in effect master", false, "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@RECALL", kEffect, "Page#6211.0"},
      {"SNAPSHOT, MASTER selected", true, "@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", kSnapshot, "Page#6311.0"},
      {"SNAPSHOT", false, "@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", kSnapshot, "Page#632f.0"},
      {"SHOTBOX", false, "@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", kShotbox, "Page#6411.0"},
      {"MACRO", false, "@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", kMacro, "Page#541f.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NU_RgnSelector_resetCommon();
    ASSERT_EQ(1, node_setAllByAbsPath(NU_TENKEY_BLOCK, c.mode));
    Field();
    if (c.master) NU_RgnSelector_toggleRgnSel(Common(), 54);
    S().pages.clear();
    Key(c.key, kDoubled);
    Field();
    // The mode key's own node may page as well (SNAPSHOT): the first is
    // the NORMAL node's, every one the same text.
    ASSERT_FALSE(S().pages.empty());
    for (const std::string& p : S().pages) EXPECT_EQ(c.page, p);
  }
}

// SNAPSHOT pressed in effect mode: the press reaches only NORMAL's
// handler; a release in the same field still sees the effect path, one in
// the next field goes through SNAPSHOT@SELECT back to NORMAL.
TEST_F(TkyKeys, ModeChangeTakesEffectAtTheNextField) {
  ASSERT_EQ(1, node_setAllByAbsPath(NU_TENKEY_BLOCK, "@TENKEY@NORMAL@EFFECT@NORMAL@RECALL"));
  Field();
  Key(kSnapshot, kPressed);
  Key(kSnapshot, kReleased);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@SELECT"));
  EXPECT_EQ(NU_GLBL_SNAPSHOT, NU_GlblMode_get(NU_SsTenKey_getTkyGlblMode()));

  Key(kSnapshot, kPressed);  // held again: stays in SELECT
  Field();
  Key(kSnapshot, kReleased);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
}

TEST_F(TkyKeys, HoldingAModeKeyMovesTheReferenceAndReturns) {
  Tap(kME1);
  Tap(kME2);
  ASSERT_EQ((std::vector<int>{0, 1}), Selected());
  ASSERT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  Tap(kStore);  // snapshot store mode
  ASSERT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE"));
  Key(kSnapshot, kPressed);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@SELECT"));
  Key(kME2, kPressed);
  Field();
  EXPECT_EQ(1, NU_RgnSelector_getRefRgn(Common()));
  EXPECT_EQ((std::vector<int>{0, 1}), Selected());
  Key(kSnapshot, kReleased);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE"));
}

TEST_F(TkyKeys, StoreStatusHeldDeletesARegionOnlyWhileStoring) {
  Tap(kME1);
  Tap(kDigit0 + 7, 0);
  for (bool storing : {false, true}) {
    SCOPED_TRACE(storing);
    if (storing) Tap(kStore);
    Key(kStoreStatus, kPressed);
    Field();
    ASSERT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@STORE_UNDO"));
    Key(kME1, kPressed);
    Field();
    Key(kStoreStatus, kReleased);
    Field();
  }
  ASSERT_EQ(1u, S().deletes.size());
  EXPECT_EQ((std::pair<int, int>{0, 7}), S().deletes[0]);
}

TEST_F(TkyKeys, ModeKeysAreIgnoredWhileTheShotBoxStores) {
  Tap(kShotbox);
  ASSERT_TRUE(On("@TENKEY@NORMAL@SHOTBOX@NORMAL@RECALL"));
  Key(kStore, kPressed);  // STORE held: region display
  Field();
  ASSERT_TRUE(On("@TENKEY@NORMAL@SHOTBOX@RGN_DISP"));
  NU_SbTenKey* sb = NU_SbTenKey_getStrct();
  for (uint16_t key : {kSnapshot, kEffect}) {
    Key(key, kPressed);
    Field();
    EXPECT_TRUE(On("@TENKEY@NORMAL@SHOTBOX@RGN_DISP")) << key;
    EXPECT_EQ(key == kSnapshot ? 0 : 1, *sb->subMode) << key;
    Key(key, kReleased);
    Field();
  }
  S().pages.clear();
  Key(kMacro, kDoubled);
  Field();
  EXPECT_EQ((std::vector<std::string>{"Page#541f.0"}), S().pages);
  Key(kStore, kReleased);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@SHOTBOX@NORMAL@STORE"));
}

TEST_F(TkyKeys, MasterKeepsItsRegionOverARestore) {
  Tap(kME1);
  Tap(kMaster);
  ASSERT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL"));
  ASSERT_EQ((std::vector<int>{0, 54}), Selected());
  for (int restore = 0; restore < 2; ++restore) {  // start-up, then a reconfiguration
    devAct_NU_inists_node_Master();
    EXPECT_EQ((std::vector<int>{0, 54}), Selected()) << restore;
  }
  EXPECT_EQ(0, devAct_nu_master_ss_is_master_enable());
  EXPECT_EQ(0, devAct_nu_master_macro_is_master_enable());
  Tap(kMaster);  // MASTER again leaves master mode
  EXPECT_EQ((std::vector<int>{0}), Selected());
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
}

// The installer's fills of other libraries' calls into the ten-key; the
// fakes of the fixture's own links stay; returns the links as installed.
TkyLinks InstallKeepingFakes() {
  const TkyLinks fakes = Tky_Links();
  Xpt_LinksResetForTest();
  MacroRecord_Links() = MacroRecordLinks{};
  PnuXTky_InstallHooks();
  const TkyLinks installed = Tky_Links();
  Tky_Links() = fakes;
  return installed;
}

// A flex pad's master effect recall presses EFFECT and effect MASTER on
// the tree's root with a zeroed event, both in the same field: from
// snapshot mode the ten-key ends in effect master recall, not in the
// snapshot's master mode that the field's active path suggests.
TEST_F(TkyKeys, FlexPadMasterEffectRecallPutsTheTenKeyIntoEffectMaster) {
  InstallKeepingFakes();
  XptLinks& x = Xpt_Links();
  ASSERT_TRUE(x.devAct_nu_effect && x.devAct_nu_eff_master);
  ASSERT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
  LG_EV_MESSAGE zero{};
  NODE_BODY* root = LgBlock_Info[NU_TENKEY_BLOCK].nodeList;
  x.devAct_nu_effect(root, &zero);
  x.devAct_nu_eff_master(root, &zero);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@RECALL"));
  EXPECT_FALSE(On("@TENKEY@NORMAL@SNAPSHOT"));
}

// The macro recorder reads what is typed into the snapshot and effect
// register entries; the ten-key asks the macro engine whether a master
// register is filled before it records a register recall (events 20-22).
TEST_F(TkyKeys, MacroRecordingReadsTheTypedNumbersAndAsksForFilledMasterRegisters) {
  EXPECT_EQ(&MacroCheckExistSbReg, InstallKeepingFakes().MacroCheckExistSbReg);
  NU_SsTenKey* tk = NU_SsTenKey_getStrct(0);
  NU_RegInputBuf_initBuf(&tk->ssEntry, 12);
  NU_RegInputBuf_initBuf(&tk->effEntry, 345);
  EXPECT_EQ(12, MacroAttachRegGetRegNoSS());
  EXPECT_EQ(345, MacroAttachRegGetRegNoEff());
  NU_RegInputBuf_initBuf(&tk->ssEntry, -1);
  EXPECT_EQ(-1, MacroAttachRegGetRegNoSS());
}

// A typed digit and a region button show on the panel in the field of the
// key: after one tally pass bound the displays, the key alone leaves the
// status area as the next pass would draw it.
TEST_F(TkyKeys, KeysRedrawTheirDisplaysBeforeTheNextTallyPass) {
  Tky_Links().SS_RgnGrp_getActiveRgns = [](REGION_SELECT* out) { *out = tkytest::Rec().writable; };
  struct Case {
    const char* what;
    uint16_t mode;  // mode key pressed first (0: stay in snapshot mode)
    uint16_t key;
    uint8_t type;
    void (*tally)(NU_SsTenKey*, uint8_t*);
  } cases[] = {
      {"snapshot digit", 0, kDigit0 + 5, 0, NU_SsTenKey_update},
      {"snapshot region button", 0, kME2, 5, NU_SsTenKey_update},
      {"effect digit", kEffect, kDigit0 + 7, 0, NU_EffTenKey_update},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NU_SsTenKey_resetForTest();
    node_ResetForTest();
    node_installTrees();
    lgBlock_init();
    NU_TenKey_bindKeys();
    Field();
    Tap(kME1);
    if (c.mode) Tap(c.mode);
    std::vector<uint8_t> status(NU_TKY_STATUS_SIZE, 0);
    for (int i = 0; i < NU_TKY_LEDS; ++i) NU_TkyLed(status.data(), i)->addr = {0, 4, 5, uint8_t(i + 1)};
    for (int k = 0; k < 2; ++k) NU_TkyCharDisp(status.data(), k)->addr = {0, 4, 19, uint8_t(k + 1)};
    NU_SsTenKey* tk = NU_SsTenKey_getStrct(0);
    c.tally(tk, status.data());
    const std::vector<uint8_t> before = status;
    Key(c.key, kPressed, c.type);
    const std::vector<uint8_t> afterKey = status;
    c.tally(tk, status.data());
    EXPECT_NE(before, status) << "the key changes nothing shown";
    EXPECT_EQ(status, afterKey) << "the change waits for the tally pass";
  }
  PnlStatus_ResetForTest();
}

TEST_F(TkyKeys, StoreHeldFlag) {
  Key(kStore, kPressed);
  EXPECT_EQ(1, devAct_nu_isStoreHeld());
  Field();
  Key(kStore, kReleased);
  EXPECT_EQ(0, devAct_nu_isStoreHeld());
}

}  // namespace
