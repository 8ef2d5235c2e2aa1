// The key fader module 0 (block 168) on its real tree and the key
// transition module (block 156, ME 0): delegation with the held keys,
// CUT and AUTO TRANS of a slot, the type keys, the key snapshot keys,
// the menu pages, and the key transition buttons' codes.
#include "trn_fixture.h"
#include "common/flog.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnu_x_eff/key_fader.h"
#include "pnu_x_eff/key_trans.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_initsts.h"
#include "setup/setup_me.h"
#include "setup/setup_links.h"

namespace {
using keyer_test::kDouble;
using keyer_test::kPush;
using keyer_test::kRelease;
constexpr int kFader = 168, kKTrans = 156;
constexpr size_t kAtTake = 10031;
constexpr int kSysKeyTransOfKeyOff = 161;

std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}

// The key snapshot calls as "what reg/me/key" of the four entries; the
// registers' filled answer is `g_filled`.
std::vector<std::string>& ss_calls() {
  static std::vector<std::string> v;
  return v;
}
int g_filled = 0;
void ss_record(const char* what, const int32_t (*r)[4]) {
  std::string s = what;
  for (int i = 0; i < 4; ++i) s += " " + std::to_string(r[i][0]) + "/" + std::to_string(r[i][1]) + "/" + std::to_string(r[i][2]);
  ss_calls().push_back(s);
}
void HookSnapshots() {
  ss_calls().clear();
  g_filled = 0;
  XptLinks& x = Xpt_Links();
  x.K_SS_SnapShot_recallMultRgn_Mac = [](LG_EV_MESSAGE*, const int32_t (*r)[4], int) { ss_record("recall", r); };
  x.K_SS_SnapShot_storeMultRgn = [](const int32_t (*r)[4], int) { ss_record("store", r); };
  x.K_SS_SnapShot_recallUndoMultRgn = [](const int32_t (*r)[4], int) { ss_record("undo", r); };
  x.K_SS_Region_SSisFilled = [](int, int, int) { return g_filled; };
}
}  // namespace

class KeyFaderFixture : public TrnModuleFixture {
 protected:
  void SetUp() override {
    TrnModuleFixture::SetUp();
    KeyFader_ResetForTest();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kFader, NodeList_PNU_X_KEY_FADER_default, NodeStatus_PNU_X_KEY_FADER_default, 7));
    lgBlock_init();
    LgBlockConvDataTbl[kFader].block = kFader;
    // Slots 1..4: ME 1 key 3, ME 1 key 5, ME 2 key 1, ME 4 key 8.
    Slots({{1, 34}, {1, 36}, {2, 32}, {4, 39}});
    GinitSts_DskFaderDelegSet(0, 0x0003);
    calls().clear();
    Xpt_Links().PNU_X_keyer_auto_link = [](int me, int key) { calls().push_back("link " + std::to_string(me) + " " + std::to_string(key)); };
  }
  void TearDown() override {
    for (int s = 0; s < 4; ++s) Pnlmain_Setdsk_fader_setup_dt_ea(0, s, 255), Pnlmain_Setdsk_fader_setup_dt_key(0, s, 0);
    TrnModuleFixture::TearDown();
  }
  static void Slots(const std::vector<std::pair<int, int>>& slots) {
    for (int s = 0; s < 4; ++s)
      Pnlmain_Setdsk_fader_setup_dt_ea(0, s, slots[size_t(s)].first), Pnlmain_Setdsk_fader_setup_dt_key(0, s, slots[size_t(s)].second);
  }
  // A press of button `number` of the module through its tree.
  void Btn(int number, int press = kPush, int block = kFader) {
    LG_EV_MESSAGE e = Event(number, press);
    e.block = uint16_t(block);
    node_traceActivePath(block, NODE_TRACE_ACTION, &e);
    Field();
  }
  static std::vector<std::string> Urgent() { return trn_test::urgent(); }
};

// Delegation: a lone push delegates its slot alone and sends 158/5 with
// the previous primary slot's key; a push while another delegation key
// is held only marks its slot; releases never change the word.
TEST_F(KeyFaderFixture, DelegationKeysAloneAndHeldTogether) {
  Btn(0x131);
  EXPECT_EQ(0x000C, Pnlmain_GetDskFaderDelegation(0));
  EXPECT_EQ((std::vector<std::string>{"me1:01 9e 05 01 24 01 22"}), Sent());  // key 5 of ME 1, previous ME 1 key 3
  EXPECT_EQ((std::vector<std::string>{"link 1 4"}), calls());
  keyer_test::sent().clear();
  Btn(0x132);  // while 0x131 is held
  EXPECT_EQ(0x001C, Pnlmain_GetDskFaderDelegation(0));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(2, Pnlmain_GetPNU_X_Tr_dsk_key_del_push_flg(0));
  Btn(0x131, kRelease);
  Btn(0x132, kRelease);
  EXPECT_EQ(0x001C, Pnlmain_GetDskFaderDelegation(0));
  EXPECT_EQ(0, Pnlmain_GetPNU_X_Tr_dsk_key_del_push_flg(0));
}

// A delegation key whose ME becomes inhibited while it is held still lets
// go when released: the next lone push delegates again.
TEST_F(KeyFaderFixture, AKeyReleasedWhileItsMeIsInhibitedLetsGo) {
  Btn(0x130);
  Eng()[keyer_test::kMeEnableAt + 1] = 2;  // ME 1 delegation-inhibited
  Btn(0x130, kRelease);
  Eng()[keyer_test::kMeEnableAt + 1] = 1;
  keyer_test::sent().clear();
  Btn(0x131);
  EXPECT_EQ(0x000C, Pnlmain_GetDskFaderDelegation(0));
  EXPECT_EQ((std::vector<std::string>{"me1:01 9e 05 01 24 01 22"}), Sent());
}

// CUT and AUTO TRANS of a slot: all stop with the key-transition-of-key
// setting, the key's rate with its side, AT take at rest; a slot whose
// setup bytes name no ME 0..5 or no key code 32..39 does nothing.
TEST_F(KeyFaderFixture, CutAndAutoOfASlot) {
  Sys()[kSysKeyTransOfKeyOff] = 1;
  Btn(0x30);
  EXPECT_EQ((std::vector<std::string>{"me1:01 97 00 01 00 00 04"}), Urgent());
  EXPECT_EQ(1, LogCount("devAct_PNU_X_KEY_FADER_trans : send all stop ea[1] key[3]"));
  Sys()[kSysKeyTransOfKeyOff] = 0;
  trn_test::urgent().clear();

  Btn(0x30);  // CUT: rate 0, 0
  Answer({1, 0x96, 0, 1, 34, 1});               // key 3's transition running
  Answer({0xA1, 0x92, 4, 1, 1});                // ME 1: independent key transition
  KeyAnswer(1, 0x9E, 0, 2, 1);                  // key 3's key id 1: side 1
  Answer({1, 0x98, 0, 1, 34, 1, 0x01, 0x23});    // rate element 34 x 3 + 1
  Btn(0x31);
  EXPECT_EQ((std::vector<std::string>{"me1:01 96 00 01 22 00 00", "me1:01 96 00 01 22 01 23"}), Sent());

  keyer_test::sent().clear();
  Answer({1, 0x96, 0, 1, 34, 0});
  Btn(0x31);  // at rest, AT take off
  EXPECT_TRUE(Urgent().empty());
  Eng()[kAtTake] = 1;
  Btn(0x31);
  EXPECT_EQ((std::vector<std::string>{"me1:01 99 00 01 22"}), Urgent());

  trn_test::urgent().clear();
  const struct {
    int me, code;
  } bad[] = {{7, 34}, {254, 34}, {1, 40}, {1, 31}, {1, 0}};
  for (const auto& b : bad) {
    Pnlmain_Setdsk_fader_setup_dt_ea(0, 0, b.me), Pnlmain_Setdsk_fader_setup_dt_key(0, 0, b.code);
    Btn(0x30);
    Btn(0x31);
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(0u, Urgent().size());
}

// Type keys act on every delegated slot in order: a protected ME stops
// the later slots, an unassigned slot is skipped; SHIFT turns the side.
TEST_F(KeyFaderFixture, TypeKeysOnTheDelegatedSlots) {
  GinitSts_DskFaderDelegSet(0, 0x0033);  // slots 1 and 3
  Eng()[keyer_test::kMeEnableAt + 1] = 0;  // slot 1's ME protected
  Btn(0x141);
  EXPECT_TRUE(Sent().empty());
  Eng()[keyer_test::kMeEnableAt + 1] = 1;
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 2, 255);
  Btn(0x141);
  EXPECT_EQ((std::vector<std::string>{"me1:01 91 00 01 22 00 04"}), Sent());
  keyer_test::sent().clear();
  Btn(0x12);  // SHIFT held
  ASSERT_EQ(1, node_querrySelectByAbsPath(LgBlock_Info[kFader].nodeStatus, kFader, "@PNU_X_KEY_FADER@SHIFT@SHIFT_ON"));
  Btn(0x146);
  EXPECT_EQ((std::vector<std::string>{"me1:01 91 00 01 22 01 20"}), Sent());  // key id 0: side 1
}

// Key snapshot keys: SS mode, a register recall (or store while STORE is
// held) of the delegated slots' keys, UNDO with its flag.
TEST_F(KeyFaderFixture, KeySnapshotKeys) {
  HookSnapshots();
  Btn(0x10);  // SS on
  Btn(0x102);  // register 3 empty: nothing
  g_filled = 1;
  Btn(0x102);
  g_filled = 0;
  Btn(0x11);  // STORE held
  EXPECT_EQ(1, Pnlmain_GetPNU_X_G_dk_ss_store_sw(0));
  Btn(0x100);
  Btn(0x11, kRelease);
  Btn(0x13);  // UNDO
  EXPECT_EQ((std::vector<std::string>{"recall 3/1/2 0/0/0 0/0/0 0/0/0", "store 1/1/2 0/0/0 0/0/0 0/0/0",
                                      "undo 1/1/2 0/0/0 0/0/0 0/0/0"}),
            ss_calls());
  EXPECT_EQ(1, Pnlmain_GetPNU_X_G_dsk_kss_undo(0));
  EXPECT_EQ(-1, Pnlmain_GetPNU_X_G_dsk_kss_undo(4));
}

// The snapshot keys over slots 1 (ME 1 key 3) and 3 (ME 2 key 1): a
// register recall needs every delegated slot assigned and its ME
// unprotected; STORE needs them assigned and looks at no protection;
// UNDO skips an unassigned slot but stops at a protected ME.
TEST_F(KeyFaderFixture, SnapshotKeysOverUnassignedAndProtectedSlots) {
  HookSnapshots();
  g_filled = 1;
  GinitSts_DskFaderDelegSet(0, 0x0033);
  Btn(0x10);  // SS on
  const struct {
    const char* what;
    int slot3_me;
    uint8_t me1_enable;
    int store;
    std::vector<std::string> calls;
  } cases[] = {
      {"both usable", 2, 1, 1, {"recall 2/1/2 0/0/0 2/2/0 0/0/0", "undo 1/1/2 0/0/0 1/2/0 0/0/0"}},
      {"slot 3 unassigned", 255, 1, 0, {"undo 1/1/2 0/0/0 0/0/0 0/0/0"}},
      {"ME 1 protected", 2, 0, 1, {}},
      {"ME 1 delegation-inhibited", 2, 2, 1, {}},
  };
  for (const auto& c : cases) {
    Pnlmain_Setdsk_fader_setup_dt_ea(0, 2, c.slot3_me);
    Eng()[keyer_test::kMeEnableAt + 1] = c.me1_enable;
    ss_calls().clear();
    Btn(0x101);  // register 2
    Btn(0x11);   // STORE
    EXPECT_EQ(c.store, Pnlmain_GetPNU_X_G_dk_ss_store_sw(0)) << c.what;
    Btn(0x11, kRelease);
    EXPECT_EQ(0, Pnlmain_GetPNU_X_G_dk_ss_store_sw(0)) << c.what;
    Btn(0x13);  // UNDO
    EXPECT_EQ(c.calls, ss_calls()) << c.what;
  }
}

// Menu pages of the module and the page getters, worked from the tables.
TEST_F(KeyFaderFixture, MenuPages) {
  Btn(0x11, kDouble);  // outside SS mode STORE has no row
  Btn(0x10);
  Btn(0x11, kDouble);
  Btn(0x131, kDouble);  // slot 2: ME 1 key 5
  Btn(0x141, kDouble);  // WIPE of the primary slot 1: ME 1 key 3
  Btn(0x146, kDouble);
  Btn(0x140, kDouble);  // MIX: none
  EXPECT_EQ((std::vector<std::string>{"Page#635f.0", "Page#151f.0", "Page#1137.2", "Page#1137.4"}), keyer_test::pages());
  EXPECT_STREQ("Page#1417.2", Pnlmain_GetPageLocalTransWipe(0, 0));
  EXPECT_STREQ("Page#8647.4", Pnlmain_GetPageLocalTransDMEWipe(5, 7));
  EXPECT_STREQ("", Pnlmain_GetPageLocalTransWipe(6, 0));
  EXPECT_STREQ("", Pnlmain_GetPageLocalTransDMEWipe(0, 8));
}

// Key transition buttons on block 156 (ME 0, line 0): the setup's code
// names key, CUT or AUTO and the target ME; unassigned codes and codes
// above 111 do nothing on any press.
TEST_F(KeyFaderFixture, KeyTransitionButtonsFollowTheirCodes) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(kKTrans, NodeList_PNU_X_ME_K_TRANS_default, NodeStatus_PNU_X_ME_K_TRANS_default, 1));
  lgBlock_init();
  LgBlockConvData& c = LgBlockConvDataTbl[kKTrans];
  c = LgBlockConvData{};
  c.block = kKTrans, c.me = 0, c.effMe = 0, c.effMeBoth = 0, c.line = 0, c.halfKind = 1, c.subFlag = 0;
  // Transition button assign item: record 516 + 32 x (ME x 2 + set) + button, the code at byte 8.
  auto code = [&](int button, uint32_t v) { memcpy(Eng() + 23952 + 16 * (516 + button) + 8, &v, 4); };
  const struct {
    int button;
    uint32_t code;
    std::vector<std::string> sent, urgent;
  } cases[] = {
      {0, 0x0B, {}, {"me0:00 99 00 01 23"}},        // own ME, key index 3 AUTO at rest: AT take
      {1, 0x23, {"me1:01 96 00 01 23 00 00"}, {}},  // ME 1 key index 3 CUT
      {2, 0x6F, {}, {"me5:05 99 00 01 27"}},        // ME 5 key index 7 AUTO
      {3, 0x70, {}, {}},                                    // above 111
      {4, 0xFFFFFFFF, {}, {}},                              // unassigned
      {5, 0x2B, {"me1:01 96 00 01 23 04 56"}, {}},  // ME 1 key index 3 AUTO while running: its side 0 rate
  };
  Eng()[kAtTake] = 1;
  Answer({1, 0x96, 0, 1, 35, 1});              // ME 1 key index 3's transition running
  Answer({1, 0x98, 0, 1, 35, 0, 0x04, 0x56});  // its rate element 35 x 3 + 0
  for (const auto& k : cases) {
    code(k.button, k.code);
    keyer_test::sent().clear();
    trn_test::urgent().clear();
    for (int press : {kPush, kRelease, kDouble}) Btn(k.button, press, kKTrans);
    EXPECT_EQ(k.sent, Sent()) << "code " << k.code;
    EXPECT_EQ(k.urgent, Urgent()) << "code " << k.code;
  }
}

// A key transition button acts on its code's target ME: under the block's
// main/sub assignment (program-out mode 4) the effect address is the
// target + 6 for the sub half and + 112 for both halves, while AT take
// names the plain ME; a key of another ME is enabled when either half of
// that ME allows it, a key of the block's own ME by the block's command ME.
TEST_F(KeyFaderFixture, KeyTransitionButtonsAddressTheTargetMe) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(kKTrans, NodeList_PNU_X_ME_K_TRANS_default, NodeStatus_PNU_X_ME_K_TRANS_default, 1));
  lgBlock_init();
  LgBlockConvData& c = LgBlockConvDataTbl[kKTrans];
  c = LgBlockConvData{};
  c.block = kKTrans, c.me = 0, c.effMe = 0, c.effMeBoth = 0, c.line = 0, c.halfKind = 1, c.subFlag = 0;
  auto code = [&](int button, uint32_t v) { memcpy(Eng() + 23952 + 16 * (516 + button) + 8, &v, 4); };
  // ME Operation records (24 bytes from 17,060; record of ME id 0..11 by
  // the table 0,1,2,3,8,10,4,5,6,7,9,11); key 3's byte 8, 1 = not allowed.
  auto key3_off = [&](int me_id, bool off) {
    static constexpr int kRecord[12] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
    Eng()[17060 + 24 * kRecord[me_id] + 8] = off ? 1 : 0;
  };
  SetupLinks_Get().xptTally_getPgmOutMode = [](int) { return 4; };
  code(0, 0x2B);  // ME 1 key index 3 AUTO
  code(1, 0x23);  // ME 1 key index 3 CUT
  code(2, 0x03);  // own ME key index 3 CUT
  Answer({1, 0x96, 0, 1, 35, 1});
  Answer({1, 0x98, 0, 1, 35, 0, 0x04, 0x56});
  auto press = [&](int button) {
    keyer_test::sent().clear();
    trn_test::urgent().clear();
    Btn(button, kPush, kKTrans);
    Btn(button, kRelease, kKTrans);
    std::vector<std::string> v = Sent();
    for (const std::string& u : Urgent()) v.push_back("urgent " + u);
    return v;
  };
  using V = std::vector<std::string>;
  pnlStup_SetMeAssignMainSub(0, 1);
  EXPECT_EQ((V{"me1:07 96 00 01 23 04 56"}), press(0)) << "sub half: target + 6";
  pnlStup_SetMeAssignMainSub(0, 2);
  EXPECT_EQ((V{"me1:71 96 00 01 23 04 56"}), press(0)) << "both halves: target + 112";
  EXPECT_EQ((V{"me1:71 96 00 01 23 00 00"}), press(1));
  Answer({1, 0x96, 0, 1, 35, 0});
  Eng()[kAtTake] = 1;
  EXPECT_EQ((V{"urgent me1:01 99 00 01 23"}), press(0)) << "AT take: the plain ME";
  pnlStup_SetMeAssignMainSub(0, 0);

  key3_off(1, true);  // ME 1's main half refuses key 3, its sub half (ME id 7) allows it
  EXPECT_EQ((V{"me1:01 96 00 01 23 00 00"}), press(1));
  key3_off(7, true);
  EXPECT_EQ(V{}, press(1)) << "both halves of the target refuse";
  key3_off(0, true);  // the block's own ME: its command ME alone decides
  key3_off(6, false);
  EXPECT_EQ(V{}, press(2));
  key3_off(0, false);
  EXPECT_EQ((V{"me0:00 96 00 01 23 00 00"}), press(2));
  key3_off(1, false);
  key3_off(7, false);
  SetupLinks_Get().xptTally_getPgmOutMode = nullptr;
}
