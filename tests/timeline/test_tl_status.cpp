// The status getters: which engine mirror answers for a selection, the
// neutral answers without one, and the device getters over the device
// drivers' answers.
#include <gtest/gtest.h>

#include <cstring>

#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "timeline/timeline_install.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_status.h"

namespace {

// Builds a selection from (word index, bitmap) pairs. Words not named stay zero, and of two pairs
// with the same index the later one wins.
REGION_SELECT Sel(std::initializer_list<std::pair<int, uint16_t>> words) {
  REGION_SELECT s{};
  for (auto [w, v] : words) s.word[w] = v;
  return s;
}

// Each engine's getters answer with the engine's number (DME 1, switcher
// 2, panel 3); the display variants with 10 + that.
template <int E>
void FillEngine(TlkfEngineSlots& e) {
  // E is a template argument, so these lambdas can use it without capturing anything.
  e.GetRegExistInfo = [](const REGION_SELECT*, uint8_t*) { return E; };
  e.GetRegLockInfo = [](const REGION_SELECT*, uint8_t*) { return E; };
  e.GetCurrentRegNo = [](const REGION_SELECT*, uint16_t* r) {
    *r = 100 + E;
    return E;
  };
  e.GetRunDir = [](const REGION_SELECT*) { return E; };
  e.GetConstDur = [](const REGION_SELECT*) { return E; };
  e.GetDspConstDur = [](const REGION_SELECT*) { return 10 + E; };
  e.GetPause = [](const REGION_SELECT*) { return E; };
  e.GetDspPause = [](const REGION_SELECT*) { return 10 + E; };
  // The answer carries both the engine and the requested kind: the switcher asked for kind 2 gives
  // 2 * 100 + 2 = 202. A test can so see that the routing passed the kind on.
  e.GetKfNumber = [](const REGION_SELECT*, int kind) { return E * 100 + kind; };
  // The outputs get a value of their own, 7, so that a test can tell an engine's outputs from ones
  // the routing zeroed.
  e.GetLoopStatus = [](const REGION_SELECT*, uint16_t* a, uint16_t* b, uint8_t* c) {
    *a = *b = *c = 7;
    return E;
  };
  e.GetEffDissStatus = [](const REGION_SELECT*, int, uint16_t* o) {
    *o = 9;
    return E;
  };
  // The panel alone answers 2, a non-zero value other than 1, which the fader test needs.
  e.GetFaderStatus = [](const REGION_SELECT*, uint8_t*, uint16_t*) { return E == 3 ? 2 : 1; };
}

class TlStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slots are global, so they are emptied before the fill. Getters that FillEngine does not
    // set, such as GetRunStatus, therefore stay empty until a test sets them.
    Timeline_Slots() = TimelineSlots{};
    FillEngine<1>(Timeline_Slots().engine[TLKF_ENG_QDE]);
    FillEngine<2>(Timeline_Slots().engine[TLKF_ENG_ZVK]);
    FillEngine<3>(Timeline_Slots().engine[TLKF_ENG_PNL]);
    // The lever state is not part of the slots, so clearing those would not reset it.
    TLKF_SetCurrentFaderStatus(0);
  }
  void TearDown() override {
    Timeline_Slots() = TimelineSlots{};
    TLKF_SetCurrentFaderStatus(0);
  }
};

// Where several words are set, one engine answers and nothing is merged: words 0 and 1 together
// give 1, the DME's number. The neutral answer is -1 for the run direction and 0 for the other
// three.
TEST_F(TlStatus, TheFirstEngineOfTheSelectionAnswers) {
  struct Case {
    const char* what;
    REGION_SELECT sel;
    int exist, lock, runDir, kfNumber;
  };
  const Case cases[] = {
      {"DME and switcher: the DME alone", Sel({{0, 1}, {1, 1}}), 1, 1, 1, 102},
      {"switcher word 1", Sel({{1, 0x8000}}), 2, 2, 2, 202},
      {"switcher word 5 (ME4, ME5)", Sel({{5, 0x10}}), 2, 2, 2, 202},
      {"panel word 2", Sel({{2, 1}}), 3, 3, 3, 302},
      {"panel word 3", Sel({{3, 0x40}}), 3, 3, 3, 302},
      // word 4 (shot box, macro) counts only for lock, label and keyframe number
      {"panel word 4", Sel({{4, 4}}), 0, 3, -1, 302},
      {"nothing", Sel({}), 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    uint8_t bitmap[52];
    EXPECT_EQ(c.exist, TLKF_GetRegExistInfo(&c.sel, bitmap)) << c.what;
    EXPECT_EQ(c.lock, TLKF_GetRegLockInfo(&c.sel, bitmap)) << c.what;
    EXPECT_EQ(c.runDir, TLKF_GetRunDir(&c.sel)) << c.what;
    EXPECT_EQ(c.kfNumber, TLKF_GetKfNumber(&c.sel, 2)) << c.what;
  }
}

// The effect modules and their tallies ask the routing through their
// slots: the engine of the selection answers.
TEST_F(TlStatus, TheEffectModulesAskTheRouting) {
  Timeline_InstallHooks();
  SetUp();
  TlkfEngineSlots& zvk = Timeline_Slots().engine[TLKF_ENG_ZVK];
  // Four different values, so that two links swapped with each other would show.
  zvk.GetRunStatus = [](const REGION_SELECT*) { return 21; };
  zvk.GetNormRev = [](const REGION_SELECT*) { return 22; };
  zvk.GetEffLoop = [](const REGION_SELECT*) { return 23; };
  zvk.GetStopNext = [](const REGION_SELECT*) { return 24; };
  const REGION_SELECT sw = Sel({{1, 0x8000}}), dme = Sel({{0, 2}});
  const EffLinks& e = Eff_Links();
  ASSERT_TRUE(e.TLKF_GetRunStatus && e.TLKF_GetNormRev && e.TLKF_GetKfNumber);
  EXPECT_EQ(21, e.TLKF_GetRunStatus(&sw));
  EXPECT_EQ(22, e.TLKF_GetNormRev(&sw));
  EXPECT_EQ(202, e.TLKF_GetKfNumber(&sw, 2));
  const EffTlyLinks& t = EffTly_Links();
  ASSERT_TRUE(t.TLKF_GetEffLoop && t.TLKF_GetStopNext && t.TLKF_GetRunDir && t.TLKF_GetDspConstDur &&
              t.TLKF_GetDspPause);
  EXPECT_EQ(23, t.TLKF_GetEffLoop(&sw));
  EXPECT_EQ(24, t.TLKF_GetStopNext(&sw));
  EXPECT_EQ(2, t.TLKF_GetRunDir(&sw));
  EXPECT_EQ(11, t.TLKF_GetDspConstDur(&dme));
  EXPECT_EQ(11, t.TLKF_GetDspPause(&dme));
  // A null selection is accepted: the two answers add up to 0, where the switcher's would give 21
  // + 23 = 44.
  EXPECT_EQ(0, e.TLKF_GetRunStatus(nullptr) + t.TLKF_GetEffLoop(nullptr));
}

// The display slots of all three engines are filled with 10 + E, yet the switcher and the panel
// must give their plain 2 and 3.
TEST_F(TlStatus, OnlyTheDmeAnswersWithItsDisplayValues) {
  const REGION_SELECT dme = Sel({{0, 2}}), zvk = Sel({{1, 2}}), pnl = Sel({{2, 2}});
  EXPECT_EQ(11, TLKF_GetDspConstDur(&dme));
  EXPECT_EQ(2, TLKF_GetDspConstDur(&zvk));
  EXPECT_EQ(3, TLKF_GetDspConstDur(&pnl));
  EXPECT_EQ(11, TLKF_GetDspPause(&dme));
  EXPECT_EQ(2, TLKF_GetDspPause(&zvk));
  EXPECT_EQ(3, TLKF_GetDspPause(&pnl));
}

TEST_F(TlStatus, LoopAndDissolveOfThePanelAreZero) {
  const REGION_SELECT pnl = Sel({{2, 1}, {3, 0x40}});
  // The outputs start at 1, so the zeros checked below prove that the getters wrote them.
  uint16_t a = 1, b = 1, d = 1;
  uint8_t c = 1;
  // The panel's own getter would return 3 and write 7, so zeros mean that its answer is not used.
  EXPECT_EQ(0, TLKF_GetLoopStatus(&pnl, &a, &b, &c));
  EXPECT_EQ(0, a + b + c);
  EXPECT_EQ(0, TLKF_GetEffDissStatus(&pnl, 5, &d));
  EXPECT_EQ(0, d);
  const REGION_SELECT zvk = Sel({{1, 1}});
  EXPECT_EQ(2, TLKF_GetLoopStatus(&zvk, &a, &b, &c));
  EXPECT_EQ(7, c);
}

TEST_F(TlStatus, FaderStatusNeedsTheLeverAndAnAnswerOfOne) {
  const REGION_SELECT zvk = Sel({{1, 1}}), pnl = Sel({{2, 1}}), none = Sel({});
  uint8_t o = 0;
  uint16_t p = 0;
  EXPECT_FALSE(TLKF_GetFaderStatus(&zvk, &o, &p));  // lever not followed
  TLKF_SetCurrentFaderStatus(1);
  EXPECT_TRUE(TLKF_GetFaderStatus(&zvk, &o, &p));
  EXPECT_FALSE(TLKF_GetFaderStatus(&pnl, &o, &p));  // the panel answers 2
  EXPECT_FALSE(TLKF_GetFaderStatus(&none, &o, &p));
}

TEST_F(TlStatus, EmptyEngineGettersGiveTheNeutralAnswer) {
  // The switcher stays selected but has no getters, so the routing has to test a slot before
  // calling through it.
  Timeline_Slots().engine[TLKF_ENG_ZVK] = TlkfEngineSlots{};
  const REGION_SELECT zvk = Sel({{1, 1}});
  uint16_t reg = 55;
  EXPECT_EQ(0, TLKF_GetCurrentRegNo(&zvk, &reg));
  EXPECT_EQ(-1, TLKF_GetRunDir(&zvk));
  EXPECT_EQ(0, TLKF_GetPause(&zvk));
}

// ---- devices ----

// Device d sits on unit 0, port d; its type, connection and state are
// the test's.
struct Dev {
  // The tests fill this by position, so the order of the members matters: {2, true, 0, 0, 1, 1}
  // sets type, up, stop, play, rew and ff.
  int type = 0;
  bool up = false;
  int stop = 0, play = 0, rew = 0, ff = 0, cue = 0, cueEnd = 0;
};
Dev g_dev[12];
// The device record is handed out by pointer, so it needs storage that outlives the call; byte 1
// holds the type.
uint8_t g_rec[12][2];

class TlDevStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    Timeline_Slots() = TimelineSlots{};
    for (Dev& d : g_dev) d = Dev{};
    TimelineSlots& s = Timeline_Slots();
    s.TLMC_GetUnitPort = [](int d, int* u, int* p) {
      *u = 0;
      *p = d;
      return 1;
    };
    s.TLMC_CvtPhsPort = [](int phys, int* u, int* p) {
      if (phys < 0 || phys >= 12) return 0;
      *u = 0;
      *p = phys;
      return 1;
    };
    s.TLMC_GetSioDevInf = [](int, int port) -> const uint8_t* {
      // The type is copied at each call, so a test may change g_dev after SetUp.
      g_rec[port][1] = static_cast<uint8_t>(g_dev[port].type);
      return g_rec[port];
    };
    s.duv2Apl_checkDev = [](int d) { return g_dev[d].up; };
    s.TLKF_VtrGetStopStatus = [](int d) { return g_dev[d].stop; };
    s.TLKF_VtrGetPlayStatus = [](int d) { return g_dev[d].play; };
    s.TLKF_VtrGetRewStatus = [](int d) { return g_dev[d].rew; };
    s.TLKF_VtrGetFFStatus = [](int d) { return g_dev[d].ff; };
    s.TLKF_VtrGetCueupStatus = [](int d) { return g_dev[d].cue; };
    s.TLKF_VtrGetCueupEndStatus = [](int d) { return g_dev[d].cueEnd; };
    s.TLMC_DDRGetCurrentFilename = [](int, int, char* o) {
      // Eight bytes are the seven letters and the closing zero.
      memcpy(o, "DDRCLIP", 8);
      return 1;
    };
    s.TLMC_VdcpGetCurrentFilename = [](int, int, char* o) {
      memcpy(o, "VDCPCLIP", 9);
      return 1;
    };
    s.TLKF_DevGetPortStatus = [](int, int port, int* o) {
      *o = port;
      return 1;
    };
  }
  void TearDown() override { Timeline_Slots() = TimelineSlots{}; }
};

// Bit d of the mask stands for device d. Devices 0 and 1 both answer stopped but do not count, so
// 0x0003 gives 0; adding device 2 (0x0007) gives 1, so one usable device is enough.
TEST_F(TlDevStatus, TransportStateOfASet) {
  g_dev[0] = {2, false, 1, 0, 0, 0, 0, 0};  // stopped but not connected
  g_dev[1] = {6, true, 1, 0, 0, 0, 0, 0};   // a type that is not controllable
  EXPECT_EQ(0, TLMC_GetStopStatus(0x0003));
  g_dev[2] = {4, true, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(1, TLMC_GetStopStatus(0x0007));
  EXPECT_EQ(1, TLMC_GetPlayStatus(0x0004));
  EXPECT_EQ(0, TLMC_GetPlayStatus(0x0003));
}

TEST_F(TlDevStatus, FastForwardAndRewindIgnoreEsBusAndOtherAnswers) {
  g_dev[3] = {7, true, 0, 0, 1, 1, 0, 0};  // ES-Bus reports both
  EXPECT_EQ(0, TLMC_GetFFStatus(1u << 3));
  EXPECT_EQ(0, TLMC_GetRewStatus(1u << 3));
  g_dev[4] = {2, true, 0, 0, 2, 2, 0, 0};  // answers other than 1
  EXPECT_EQ(0, TLMC_GetFFStatus(1u << 4));
  g_dev[4].ff = 1;
  // Device 3 is still left out, but it does not keep device 4's answer of 1 from counting.
  EXPECT_EQ(1, TLMC_GetFFStatus(1u << 3 | 1u << 4));
}

TEST_F(TlDevStatus, CueupEndWaitsForEveryDevice) {
  g_dev[0] = {2, true, 0, 0, 0, 0, 0, 1};
  g_dev[1] = {3, true, 0, 0, 0, 0, 1, 0};  // still cueing up
  EXPECT_EQ(0, TLMC_GetCueupEndStatus(0x0003));
  // Device 1 has still not reported an end of its own. It is enough that it no longer cues up
  // while device 0 reports the end.
  g_dev[1].cue = 0;
  EXPECT_EQ(1, TLMC_GetCueupEndStatus(0x0003));
}

TEST_F(TlDevStatus, CurrentFileNameByProtocol) {
  struct Case {
    int type;
    bool up;
    int result;
    const char* name;
  };
  // Types 3 and 11 are asked through the DDR slot, 8 and 4 through the VDCP slot. Type 2 and an
  // unconnected type 3 give 0 and leave the zeroed buffer empty.
  const Case cases[] = {{3, true, 1, "DDRCLIP"},  {11, true, 1, "DDRCLIP"}, {8, true, 1, "VDCPCLIP"},
                        {4, true, 1, "VDCPCLIP"}, {2, true, 0, ""},          {3, false, 0, ""}};
  for (const Case& c : cases) {
    g_dev[5] = {c.type, c.up};
    char name[25] = {};
    EXPECT_EQ(c.result, TLMC_GetCurrentFilename(5, name)) << c.type;
    EXPECT_STREQ(c.name, name) << c.type;
  }
  char name[25] = {};
  EXPECT_EQ(0, TLMC_GetCurrentFilename(12, name));
}

// The trackball tally's device line: the clip name cut to the caller's
// cell and the current time, both false where the device cannot say.
TEST_F(TlDevStatus, TrackballTallyReadsNameAndTime) {
  Timeline_InstallHooks();
  SetUp();
  Timeline_Slots().TLKF_VtrGetCurrentTime = [](int d, TcPos_t* o) {
    *o = TcPos_t{1000 + d, 1};
    return 1;
  };
  const TbTlyLinks& k = TbTly_Links();
  ASSERT_TRUE(k.TLMC_GetCurrentFilename && k.TLMC_GetCurTime);
  g_dev[5] = {3, true};
  char name[21];
  // Without zeros in the buffer, a missing terminator would show in the comparison.
  memset(name, 'x', sizeof name);
  EXPECT_TRUE(k.TLMC_GetCurrentFilename(5, name, 21));
  EXPECT_STREQ("DDRCLIP", name);
  // A cell of 5 holds four characters and the closing zero, so DDRCLIP becomes DDRC.
  EXPECT_TRUE(k.TLMC_GetCurrentFilename(5, name, 5));
  EXPECT_STREQ("DDRC", name);
  TcPos_t tc{};
  EXPECT_TRUE(k.TLMC_GetCurTime(5, &tc));
  EXPECT_EQ(1005, tc.field);
  g_dev[5] = {2, true};  // a tape machine has no clip name
  EXPECT_FALSE(k.TLMC_GetCurrentFilename(5, name, 21));
  EXPECT_FALSE(k.TLMC_GetCurrentFilename(12, name, 21));
  EXPECT_FALSE(k.TLMC_GetCurrentFilename(5, nullptr, 21));
}

// No device is marked as connected here, so the port status does not depend on the connection.
// Type 3 is passed on to the driver, which writes port 6; type 4 and device number 80 give 0.
TEST_F(TlDevStatus, PortStatusOfDiskRecordersOnly) {
  int out = -1;
  g_dev[6].type = 3;
  EXPECT_EQ(1, TLMC_GetPortStatus(6, &out));
  EXPECT_EQ(6, out);
  g_dev[6].type = 4;
  EXPECT_EQ(0, TLMC_GetPortStatus(6, &out));
  EXPECT_EQ(0, TLMC_GetPortStatus(80, &out));
}

}  // namespace
