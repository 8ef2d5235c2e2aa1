// Replay of register-recall macro events: the region selections the cells
// name, the wipe region of a one-half selection, and the recall each
// event runs.
#include <cstring>
#include <string>
#include <vector>

#include "macro/macro_cmdgen.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_record.h"
#include "macro/macro_replay.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_send.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/ss_region.h"
#include "xpt_fixture.h"

namespace {

// Shared log of the replaced links: their lambdas capture nothing, so they reach it through this
// function instead of a test object. It outlives each test, which is why SetUp empties it.
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
void note(const std::string& s) { calls().push_back(s); }

// Logical regions of macro region parameters.
int Rgn(int para) { return MacroEventParaToSsRegionId(para); }
// Starts from an all-zero set and adds one region per parameter, so an empty list equals
// MacroRegionSet{}.
MacroRegionSet Set(std::initializer_list<int> paras) {
  MacroRegionSet s{};
  for (int p : paras) SS_RgnGrp_addRgn(&s, Rgn(p));
  return s;
}
// Compares raw bytes, so both sides have to start out zeroed, as the sets here do.
bool Same(const MacroRegionSet& a, const MacroRegionSet& b) { return memcmp(&a, &b, sizeof a) == 0; }

class MacroReplayTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    calls().clear();
  }
  // The base fixture goes down last, mirroring SetUp, where it comes up first.
  void TearDown() override {
    Xpt_SendResetForTest();
    MacroCmd_ResetForTest();
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
};

TEST_F(MacroReplayTest, WipeRegionOfAOneHalfSelection) {
  // P/P, ME1..ME5, then their S halves: codes 1..12.
  const int paras[12] = {0, 1, 2, 3, 40, 42, 36, 37, 38, 39, 41, 43};
  // The expected code is the table position plus one. Parameter 37, ME1's S half, stands at index
  // 7 and so gives 8; the parameters themselves are not in code order.
  for (int i = 0; i < 12; ++i) {
    const MacroRegionSet s = Set({paras[i]});
    EXPECT_EQ(i + 1, MacroAttachRegWipeRegion(&s)) << "parameter " << paras[i];
  }
  // Anything but exactly one ME half gives -1: two halves, an empty selection, or a region of
  // another kind.
  const MacroRegionSet two = Set({1, 2}), none{}, user = Set({4});
  EXPECT_EQ(-1, MacroAttachRegWipeRegion(&two));
  EXPECT_EQ(-1, MacroAttachRegWipeRegion(&none));
  EXPECT_EQ(-1, MacroAttachRegWipeRegion(&user)) << "USER1 is no ME half";
}

TEST_F(MacroReplayTest, EffectIdsAndRegionCodesToSelections) {
  struct Case {
    int effect;
    MacroRegionSet want;
  };
  // Ids 5, 9 and 11 name one S half, while 113 and 117 select both halves of an ME: 113 gives
  // parameters 1 and 37, ME1 with its S half. Id 12 leaves the selection empty.
  const Case cases[] = {
      {0, Set({0})}, {3, Set({3})}, {5, Set({37})}, {8, Set({40})}, {9, Set({41})},
      {11, Set({43})}, {113, Set({1, 37})}, {117, Set({42, 43})}, {12, MacroRegionSet{}},
  };
  for (const Case& c : cases) {
    MacroRegionSet s{};
    MacroAttachRegToBitMap(c.effect, &s);
    EXPECT_TRUE(Same(c.want, s)) << "effect " << c.effect;
  }
  MacroCmd_Links().NU_RgnSelector_getRgnGrp = [](MacroRegionSet* out) { *out = Set({2, 23}); };
  // Filled with a region the common selection lacks, so the next check shows that 255 replaces the
  // contents instead of adding to them.
  MacroRegionSet s = Set({40});
  MacroEventEntryCreateRegBitMap(255, &s);
  EXPECT_TRUE(Same(Set({2, 23}), s)) << "255 takes the common selection";
  // Goes on with the selection left by the 255 call, so the result holds parameters 2 and 23 as
  // well as 1.
  MacroEventEntryCreateRegBitMap(1, &s);
  EXPECT_TRUE(Same(Set({1, 2, 23}), s)) << "a code adds its region";

  // Has to come before the number link is set below, since it checks the answer without any input.
  EXPECT_EQ(-1, MacroAttachRegGetRegNoSS()) << "nothing typed";
  // Different numbers per input show which one each getter reads: the snapshot getter input 0, the
  // effect getter another.
  MacroRecord_Links().NU_RegInputBuf_getNumber = [](int input) { return input == 0 ? 12 : 34; };
  EXPECT_EQ(12, MacroAttachRegGetRegNoSS());
  EXPECT_EQ(34, MacroAttachRegGetRegNoEff());
  EXPECT_EQ(0, MacroCheckExistSbReg(53, 5)) << "an empty shot box register";
}

TEST_F(MacroReplayTest, EachRecallEventRunsItsRecall) {
  MacroCmdLinks& l = MacroCmd_Links();
  // Each stub logs a name with its arguments, so comparing the log checks the link chosen and the
  // values handed to it.
  l.TLKF_SendRewind = [](const MacroRegionSet* s) { note("rewind " + std::to_string(s->word[0])); };
  l.TLKF_SendFF = [](const MacroRegionSet*) { note("ff"); };
  l.devAct_kfRunExec = [](const MacroRegionSet*, int ref) { note("run " + std::to_string(ref)); };
  l.TLKF_SendRunDir = [](const MacroRegionSet*, int rev) { note("dir " + std::to_string(rev)); };
  l.TLKF_SendNormRev = [](const MacroRegionSet*, int on) { note("normrev " + std::to_string(on)); };
  l.SB_ShotBox_recall = [](int reg) { note("shotbox " + std::to_string(reg)); };
  l.SB_SbRegion_recall = [](int kind, int reg) { note("master " + std::to_string(kind) + " " + std::to_string(reg)); };
  PnlCmd_Links().SS_SnapShot_recall = [](const uint16_t*, int reg, int a, int b) {
    note("snapshot " + std::to_string(reg) + " " + std::to_string(a) + " " + std::to_string(b));
    return true;
  };
  // Static so that the captureless lambda can count in it; the separate assignment clears it again
  // if the test is repeated in one process.
  static int wipes = 0;
  wipes = 0;
  Xpt_Send().send = [](int, int, const uint8_t*, int) { return ++wipes, true; };
  struct Case {
    int event;
    uint8_t attr;
    const char* want;  // null: nothing
  };
  // For event 9 the attribute selects the last two recall arguments and is not passed through: 1
  // gives 1, 3 gives 5 and 4 gives 2. Events 21 and 22 differ only in the kind, 0 or 1.
  const Case cases[] = {
      {9, 1, "snapshot 7 1 1"}, {9, 3, "snapshot 7 5 5"}, {9, 4, "snapshot 7 2 2"}, {11, 0, "run -1"},
      {13, 0, "ff"},            {20, 0, "shotbox 7"},      {21, 0, "master 0 7"},     {22, 0, "master 1 7"},
      {30, 0, "dir 0"},         {31, 0, "dir 1"},          {32, 0, "normrev 1"},      {33, 0, "normrev 0"},
      {1, 0, nullptr},
  };
  const MacroRegionSet me1 = Set({1});
  for (const Case& c : cases) {
    calls().clear();
    // The whole log is compared with a single entry, so a second recall from the same event would
    // fail too.
    MacroEventEntrySendMess(&me1, c.event, 7, &c.attr);
    if (c.want)
      EXPECT_EQ(std::vector<std::string>{c.want}, calls()) << "event " << c.event;
    else
      EXPECT_TRUE(calls().empty()) << "event " << c.event;
  }
  // Rewind stands apart from the table because its expected text depends on the selection's first
  // word. It also runs without an attribute.
  calls().clear();
  MacroEventEntrySendMess(&me1, 12, 7, nullptr);
  EXPECT_EQ(std::vector<std::string>{"rewind " + std::to_string(me1.word[0])}, calls());
  // A wipe snapshot recalls on one ME half only.
  MacroEventEntrySendMess(&me1, 18, 7, nullptr);
  EXPECT_EQ(1, wipes);
  // The count staying at 1 shows that event 19 sent nothing for two regions, as they have no
  // single wipe region code.
  const MacroRegionSet two = Set({1, 2});
  MacroEventEntrySendMess(&two, 19, 7, nullptr);
  EXPECT_EQ(1, wipes) << "two regions: no wipe region";
}

}  // namespace
