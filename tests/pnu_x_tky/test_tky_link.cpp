// The ten-key link through the real ten-key tree: a module borrows the
// keypad, a second one takes over, mode keys and unlinks return it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "menu_if/pnlmacrocmd.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pnu_x_tky/tky_keys.h"
#include "pnu_x_tky/tky_link.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_xpt/xpt_links.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/ss_region.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

// kDigit0 and kSnapshot are both 0x102, and the event type separates them: digits and Enter are
// sent with type 0, mode keys with the default type 5.
constexpr uint16_t kEnter = 0x100, kDigit0 = 0x102, kStore = 0x3, kSnapshot = 0x102, kEffect = 0x103;
constexpr int kPressed = 0, kReleased = 1;

// A function-local static, because Callback is a free function that cannot see the fixture's
// members. SetUp empties it for each test.
std::vector<uint64_t>& Keys() {
  static std::vector<uint64_t> k;
  return k;
}
int& LinkOffs() {
  static int n;
  return n;
}
int Callback(uint64_t tag) {
  Keys().push_back(tag);
  return 0;
}
int OtherCallback(uint64_t) { return 1; }

class TkyLink : public TkyFixture {
 protected:
  // The checks on NU_getLink12SegBuf compare addresses, not text, so they prove which owner's
  // buffer the link holds.
  char display_[20] = "KF DUR 01:00";
  char other_[20] = "TB 12";
  // The resets come before node_installTrees and lgBlock_init, and the key and link bindings
  // follow those. The last control pass settles the tree: the first test finds SNAPSHOT RECALL
  // active without having pressed a key.
  void SetUp() override {
    TkyFixture::SetUp();
    Keys().clear();
    LinkOffs() = 0;
    PnlMain_LinksResetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    node_installTrees();
    lgBlock_init();
    NU_SsTenKey_resetForTest();
    NU_SbMacroTenKey_resetForTest();
    NU_TenKey_resetKeysForTest();
    NU_Link_resetForTest();
    PnlMacroCmd_ResetForTest();
    NU_TenKey_bindKeys();
    NU_TenKey_bindLink();
    Tky_Links().kf_TenkeyLinkOff = [] { ++LinkOffs(); };
    Field();
  }
  void TearDown() override {
    NU_Link_resetForTest();
    NU_SbMacroTenKey_resetForTest();
    NU_SsTenKey_resetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    PnlMain_LinksResetForTest();
    Xpt_LinksResetForTest();
    PnlMacroCmd_ResetForTest();
    TkyFixture::TearDown();
  }
  // Sends the event down the active path and stops there. Node changes settle in a control pass,
  // so callers follow it with Field().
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
  // The pass between press and release lets the release meet the nodes that the press switched to.
  static void Tap(uint16_t number, uint8_t type = 5) {
    Key(number, kPressed, type);
    Field();
    Key(number, kReleased, type);
    Field();
  }
  static bool On(const char* path) {
    return node_querryActiveByAbsPath(lgBlock_getNodeStatus(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK, path) == 1;
  }
  void LinkFrom(uint8_t block, char* display = nullptr, NU_LinkCallback cb = Callback) {
    const LgDevEntry_t dev{block, 6, 0x101};
    linkTo10Key(&dev, display ? display : display_, cb);
    Field();
  }
};

TEST_F(TkyLink, LinkFromSnapshotRecallRoutesKeysAndUnlinkReturnsWithRecallKept) {
  ASSERT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
  LinkFrom(122);
  EXPECT_EQ(NU_GAIN_SS, NU_getLinkGainMode());
  EXPECT_TRUE(On("@TENKEY@LINK"));
  Tap(kDigit0 + 2, 0);
  Tap(kEnter, 0);
  // Digit 2 is 0x102 + 2 = 260 and Enter is 0x100 = 256. One entry per tap shows that press and
  // release do not both reach the callback.
  EXPECT_EQ((std::vector<uint64_t>{260, 256}), Keys());
  // A second owner takes over and keeps the gain mode.
  LinkFrom(150, other_, OtherCallback);
  EXPECT_EQ(NU_GAIN_SS, NU_getLinkGainMode());
  EXPECT_EQ(other_, NU_getLink12SegBuf());
  const LgDevEntry_t second{150, 6, 0x101};
  EXPECT_TRUE(checkLinkTo10Key(&second));
  linkTo10Key(nullptr, nullptr, nullptr);
  Field();
  EXPECT_EQ(NU_GAIN_NONE, NU_getLinkGainMode());
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL"));
  EXPECT_FALSE(checkLinkTo10Key(&second));
}

TEST_F(TkyLink, UnlinkWhileNotLinkedChangesNoNode) {
  Tap(kEffect);
  ASSERT_TRUE(On("@TENKEY@NORMAL@EFFECT"));
  linkTo10Key(nullptr, nullptr, nullptr);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@EFFECT"));
  EXPECT_EQ(NU_GAIN_NONE, NU_getLinkGainMode());
}

TEST_F(TkyLink, ModeKeyWhileLinkedFromEffectLandsInSnapshotSelectAndClearsTheRange) {
  Tap(kEffect);
  LinkFrom(122);
  ASSERT_EQ(NU_GAIN_EFF, NU_getLinkGainMode());
  // Filled after linking, so the zeros checked below come from the mode key and not from the start
  // of the link.
  KfLinkRecord* r = PnlBuf_KfLink();
  r->kfRangeMode = 3;
  r->kfRangeFrom = 4;
  r->kfRangeTo = 9;
  r->kfRangeConfirmed = 1;
  r->linkKind = KF_LINK_FROM_TO;
  Key(kSnapshot, kPressed);
  Field();
  EXPECT_TRUE(On("@TENKEY@NORMAL@SNAPSHOT@SELECT"));
  EXPECT_EQ(NU_GAIN_NONE, NU_getLinkGainMode());
  EXPECT_EQ(0, r->kfRangeMode);
  EXPECT_EQ(0, r->kfRangeFrom);
  EXPECT_EQ(0, r->kfRangeConfirmed);
  EXPECT_EQ(1, LinkOffs());
  EXPECT_EQ(0u, PnlMacroCmd_GetFlag() & 0x400) << "no macro edit";
}

TEST_F(TkyLink, ModeKeyWithPanelMacroEditAndFromToAsksForTheRangeReply) {
  // FROM_TO alone leaves flag 0x400 clear, as the previous test shows; here panel edit mode
  // answers 1 as well, and the flag is raised.
  Tky_Links().Macro_IsEditMode_Panel = [] { return 1; };
  LinkFrom(122);
  PnlBuf_KfLink()->linkKind = KF_LINK_FROM_TO;
  Key(kEffect, kPressed);
  Field();
  EXPECT_NE(0u, PnlMacroCmd_GetFlag() & 0x400);
}

TEST_F(TkyLink, StoreWhileLinkedActsOnlyFromEffect) {
  LinkFrom(122);  // from snapshot
  // With the link taken from snapshot, STORE leaves the keypad linked; taken from effect, the same
  // tap ends the link and opens effect STORE.
  Tap(kStore);
  EXPECT_TRUE(On("@TENKEY@LINK"));
  linkTo10Key(nullptr, nullptr, nullptr);
  Tap(kEffect);
  LinkFrom(122);
  Tap(kStore);
  EXPECT_EQ(NU_GAIN_NONE, NU_getLinkGainMode());
  EXPECT_TRUE(On("@TENKEY@NORMAL@EFFECT@NORMAL@STORE"));
}

TEST_F(TkyLink, TenKeyOwnedLinkComesBackAfterATrackballLink) {
  // The record is filled before the ten-key's own link, so the takeover by the trackball has an
  // entry to keep.
  KfLinkRecord* r = PnlBuf_KfLink();
  r->linkKind = KF_LINK_KF_DUR;
  r->kfLoopCount = 3;
  std::memcpy(r->linkInput, "12", 2);
  LinkFrom(NU_LINK_BLOCK_TENKEY);
  LinkFrom(NU_LINK_BLOCK_TRACKBALL, other_, OtherCallback);
  EXPECT_EQ(KF_LINK_OFF, r->linkKind) << "the trackball switches the keyframe link off";
  // Wiped by hand, so the values checked after the unlink must have been restored and cannot be
  // left over.
  r->kfLoopCount = 0;
  std::memset(r->linkInput, 0, sizeof r->linkInput);
  linkTo10Key(nullptr, nullptr, nullptr);
  Field();
  EXPECT_EQ(KF_LINK_KF_DUR, r->linkKind);
  EXPECT_EQ(3, r->kfLoopCount);
  EXPECT_EQ(0, std::memcmp("12", r->linkInput, 2)) << "the typed keys come back with the entry";
  EXPECT_EQ(display_, NU_getLink12SegBuf());
  EXPECT_TRUE(On("@TENKEY@LINK"));
  // Forgotten first, the next unlink returns the keypad.
  NU_LinkTenKey_callBack_WK_Clear();
  linkTo10Key(nullptr, nullptr, nullptr);
  Field();
  EXPECT_FALSE(On("@TENKEY@LINK"));
}

TEST_F(TkyLink, StartUpRunsTheFirstRowWhoseRootIsActive) {
  struct Case {
    const char* path;
    const char* after;
  };
  // Each row is the path set beforehand and a path that must be active afterwards. Effect STORE is
  // checked only as far as its NORMAL node, and MACRO NORMAL must end in RECALL.
  const Case cases[] = {
      {"@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE", "@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE"},
      {"@TENKEY@NORMAL@EFFECT@NORMAL@STORE", "@TENKEY@NORMAL@EFFECT@NORMAL"},
      {"@TENKEY@NORMAL@MACRO@NORMAL", "@TENKEY@NORMAL@MACRO@NORMAL@RECALL"},
      {"@TENKEY@LINK", "@TENKEY@LINK"},
  };
  for (const Case& c : cases) {
    // Each round inherits the nodes of the one before; setting the path and running a pass gives
    // every row its own start.
    node_setAllByAbsPath(NU_TENKEY_BLOCK, c.path);
    Field();
    devAct_nu_initsts_startup();
    Field();
    EXPECT_TRUE(On(c.after)) << c.path;
  }
}
}  // namespace
