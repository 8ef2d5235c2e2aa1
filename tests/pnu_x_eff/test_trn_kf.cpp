// The keyframe fader lever: function 10 of a transition block lends its
// ME's lever to the keyframe engine and takes it back, the lever command
// 158/10 with the direction state, and the keyframe-mode test of a
// block's lever.
#include "trn_fixture.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff/trn_kf.h"
#include "setup/setup_initsts.h"

namespace {
using keyer_test::kPush;
std::vector<std::string>& dirs() {
  static std::vector<std::string> v;
  return v;
}
}  // namespace

class TrnKfFixture : public TrnModuleFixture {
 protected:
  void SetUp() override {
    TrnModuleFixture::SetUp();
    Vmain_TransResetForTest();
    GinitSts_KfFaderMeSet(6);
    dirs().clear();
    EffLinks& l = Eff_Links();
    l.Pnlstatus_SetTr_BeforeDir = [](int me, int d) { dirs().push_back("before " + std::to_string(me) + "=" + std::to_string(d)); };
    l.TLKF_SetCurrentFaderDirection = [](int d) { dirs().push_back("timeline=" + std::to_string(d)); };
  }
  void TearDown() override {
    GinitSts_KfFaderMeSet(6);
    Vmain_TransResetForTest();
    TrnModuleFixture::TearDown();
  }
  // Function 10 on the first-row transition block of ME `me`.
  void Kf(int me) {
    const int block = 100 + 3 * me;
    if (block != trn_test::kTrans) {
      ASSERT_EQ(1, LgBlock_SetDefaultTree(block, NodeList_PNU_X_ME_TRANS_default, NodeStatus_PNU_X_ME_TRANS_default, 11));
      lgBlock_init();
      LgBlockConvData& c = LgBlockConvDataTbl[block];
      c = LgBlockConvDataTbl[trn_test::kTrans];
      c.block = uint32_t(block), c.me = uint8_t(me), c.effMe = uint8_t(me), c.effMeBoth = uint8_t(me);
    }
    LG_EV_MESSAGE e = Event(0, kPush);
    e.block = uint16_t(block);
    LgEvConvKey_t key{0, 10, 0};
    devAct_pnu_x_trans_module1(lgBlock_getNodeList(block), &e, &key);
  }
};

// Twice on one ME: on, then off; the keyframe-fader ME follows.
TEST_F(TrnKfFixture, FunctionTenTwiceLendsTheLeverAndTakesItBack) {
  Kf(2);
  EXPECT_EQ(2, Pnlmain_GetKfFaderMe());
  Kf(2);
  EXPECT_EQ(6, Pnlmain_GetKfFaderMe());
  // On: the before-direction (none kept: 0) and the lever's tally 0; off
  // on the keyframe ME: direction 0 + 1 kept as both halves' before-direction.
  EXPECT_EQ((std::vector<std::string>{"me2:02 9e 0a 01 01 00 00 00", "me2:02 9e 0a 01 00 01 00 00"}), Sent());
  EXPECT_EQ((std::vector<std::string>{"before 2=1", "before 8=1"}), dirs());
  EXPECT_EQ(1, PnlmainV_GetTr_DirectionPl(2));
  EXPECT_EQ(1, PnlmainV_GetTr_DirectionPl(8));
}

// Another ME's lever: the old one is switched off first.
TEST_F(TrnKfFixture, TheOldLeverGoesOffBeforeTheNewOneComesOn) {
  Kf(1);
  keyer_test::sent().clear();
  Kf(3);
  EXPECT_EQ(3, Pnlmain_GetKfFaderMe());
  const std::vector<std::string> s = Sent();
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(0u, s[0].find("me1:01 9e 0a 01 00"));
  EXPECT_EQ(0u, s[1].find("me3:03 9e 0a 01 01"));
}

// The lever command's program-2 kind by effect ME id; ids without one
// send nothing.
TEST_F(TrnKfFixture, LeverCommandKindByEffectId) {
  GinitSts_KfFaderMeSet(0);
  const struct {
    int eff;
    const char* head;
  } cases[] = {{4, "me4:04 9e 0a 01 01"}, {10, "me4:04 9e 0a 02 01"}, {116, "me4:04 9e 0a 03 01"}, {12, nullptr}, {118, nullptr}};
  for (const auto& c : cases) {
    keyer_test::sent().clear();
    pnlMain_sendMess_KF_FaderLever(c.eff, c.eff % 12, 1);
    const std::vector<std::string> s = Sent();
    if (!c.head) {
      EXPECT_TRUE(s.empty()) << c.eff;
      continue;
    }
    ASSERT_EQ(1u, s.size()) << c.eff;
    EXPECT_EQ(0u, s[0].find(c.head)) << s[0];
  }
}

// Keyframe mode of a block's lever: only with a function-10 button on
// the block's assignment page and the ME the keyframe-fader ME.
TEST_F(TrnKfFixture, KeyframeModeNeedsAFunctionTenButton) {
  // Type button 12 of ME 0, bank 0 (record 12, the function at byte 8).
  auto button12 = [&](uint32_t f) { memcpy(Eng() + 23952 + 16 * 12 + 8, &f, 4); };
  GinitSts_KfFaderMeSet(0);
  button12(0xFFFFFFFF);
  EXPECT_EQ(0, devAct_ME_TRANS_KF_FaderLever_Act(trn_test::kTrans, 0));
  button12(10);
  EXPECT_EQ(1, devAct_ME_TRANS_KF_FaderLever_Act(trn_test::kTrans, 0));
  EXPECT_EQ(0, devAct_ME_TRANS_KF_FaderLever_Act(trn_test::kTrans, 1));
  EXPECT_EQ(0, devAct_ME_TRANS_KF_FaderLever_Act(173, 0));
  EXPECT_EQ(0, devAct_ME_TRANS_KF_FaderLever_Act(99, 0));
}

// The lever lent while it stands at an end of travel (its hard tally 0
// or 65,535): the keyframe engine's fader is reset to that position
// (status 0, then the position), the timeline's direction is left alone,
// and the lever command carries tally 0 for 65,535.  In between, the
// timeline takes the direction and no reset goes out.
TEST_F(TrnKfFixture, ALeverAtAnEndResetsTheKeyframeFader) {
  PnlmainVMacroLinks& k = PnlmainV_MacroLinks();
  const PnlmainVMacroLinks saved = k;
  k.TLKF_SetCurrentFaderStatus = [](int s) { dirs().push_back("status=" + std::to_string(s)); };
  k.TLKF_SendFader = [](const REGION_SELECT*, const REGION_SELECT*, uint16_t p) {
    dirs().push_back("fader=" + std::to_string(p));
  };
  LgBlockConvData c{};
  c.block = 106, c.me = 2, c.effMe = 2, c.effMeBoth = 2, c.assignedMe = 2, c.halfKind = 1;
  PnlmainV_SetTr_DirectionPl(2, 1);  // forward: the tally is the position
  const struct {
    uint16_t lever;
    std::vector<std::string> calls;
    const char* sent;
  } cases[] = {
      {65535, {"status=0", "fader=65535"}, "me2:02 9e 0a 01 01 00 00 00"},
      {0, {"status=0", "fader=0"}, "me2:02 9e 0a 01 01 00 00 00"},
      {20000, {"timeline=0"}, "me2:02 9e 0a 01 01 00 4e 20"},
  };
  for (const auto& cs : cases) {
    vmain_fader_send(&c, 0, cs.lever, nullptr);
    keyer_test::sent().clear();
    dirs().clear();
    pnlMain_sendMess_KF_FaderLever(2, 2, 1);
    EXPECT_EQ(cs.calls, dirs()) << cs.lever;
    EXPECT_EQ(std::vector<std::string>{cs.sent}, Sent()) << cs.lever;
  }
  k = saved;
}
