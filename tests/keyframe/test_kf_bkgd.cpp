// The foreground and background passes: gating of the field posts, the
// order of the steps, the wait while the macro channel runs, the health
// requests on a fake clock, the semaphores, the in-between copy and the
// deletion progress reports.
#include "keyframe/kf_bkgd.h"

#include <errno.h>

#include <chrono>
#include <thread>

#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_semb.h"
#include "kf_fixture.h"
#include "menu_if/pnlmacrocmd.h"
#include "system/system_signal.h"

using namespace kf_test;

namespace {

// Keeps one ordered record of what the code under test called. The step hooks and link stubs
// append through note(), the fake pause appends directly, and tests compare the whole sequence or
// count entries by prefix. The hooks are lambdas without captures, so whatever they touch, this
// vector included, must have static storage; SetUp() empties it because it outlives a single test.
std::vector<std::string>& Log() {
  static std::vector<std::string> v;
  return v;
}
// Atomic because the first test's hooks raise these counters during a real background thread's run
// while the test thread polls them.
std::atomic<int> g_bkPasses{0};
std::atomic<int> g_frees{0};
time_t g_clock = 1000;
int g_pauses = 0;
// The value -1 can't match, since the pause hook compares after incrementing from 0.
int g_pauseClearsRun = -1;  // after this many pauses channel 15 stops running

void note(const char* what, int ch) { Log().push_back(std::string(what) + std::to_string(ch)); }

class KfBkgdTest : public KfFixture {
 protected:
  // The base fixture comes first, then the module reset, then the fakes. The fake pause only logs
  // and returns, so tests covering an hour of clock time don't sleep.
  void SetUp() override {
    KfFixture::SetUp();
    KfBkgd_ResetForTest();
    Log().clear();
    g_bkPasses = 0;
    g_frees = 0;
    g_clock = 1000;
    g_pauses = 0;
    g_pauseClearsRun = -1;
    KfBkgd_SetClockForTest([] { return g_clock; }, [](int ms) {
      Log().push_back("pause" + std::to_string(ms));
      // Lets a test end a wait from inside the wait itself: the pause is the only place where the
      // single-threaded test gets control while the pass is polling channel 15.
      if (++g_pauses == g_pauseClearsRun) Kfinfo[15].runState.store(0);
    });
  }
  void TearDown() override {
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    KfFixture::TearDown();
  }
  // Counts entries that start with the prefix, not exact matches: "pause1" also counts "pause10",
  // and "tlm" also counts "tlmx0".
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& s : Log()) n += s.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(KfBkgdTest, FieldPostsOnlyWhileTheThreadIsReady) {
  KfPass_Steps().kfAttrFree = [] { ++g_frees; };
  KfPass_Steps().kfcRegBkGdQue = [] { ++g_bkPasses; };
  // Takes the fixture's fakes out before a real thread runs, as they write Log() and g_pauses
  // without a lock.
  KfBkgd_SetClockForTest(nullptr, nullptr);
  pnlBkgd_trig();
  EXPECT_FALSE(KfBkgd_Ready());
  EXPECT_LE(KfBkgd_PendingForTest(), 0) << "nothing posted before the thread's start";

  signal_init();  // the halt interrupts the thread's wait with its own SIGINT
  Bkgd_ThreadRun();
  EXPECT_TRUE(KfBkgd_Ready());
  // Each post gives one pass; wait on the passes, not on time.
  for (int want = 1; want <= 3; ++want) {
    pnlBkgd_trig();
    // The deadline only bounds a failure: a lost post ends in a failed assertion instead of a
    // hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_bkPasses.load() < want && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Equality also catches a post that has already given more than one pass.
    ASSERT_EQ(want, g_bkPasses.load());
  }
  Bkgd_ThreadHalt();
  EXPECT_FALSE(KfBkgd_Ready());
  EXPECT_EQ(1, g_frees.load()) << "the dual buffer is freed at the end";
  // The count is compared with its own value just after the halt, so the test doesn't depend on
  // what the halt leaves in the semaphore.
  const int pending = KfBkgd_PendingForTest();
  pnlBkgd_trig();
  EXPECT_EQ(pending, KfBkgd_PendingForTest()) << "after the halt nothing is posted";
}

TEST_F(KfBkgdTest, StepOrderAcrossThePasses) {
  KfPassSteps& s = KfPass_Steps();
  // The fakes form a small state machine on cmdStage. An edit goes 1 to 2 in the background and 2
  // to 0 in the foreground; a register command goes 3 to 4, then 4 to 0. Each fake moves only the
  // stage it expects, so a step run in the wrong pass leaves its channel stuck and the stage
  // checks fail.
  s.kfcEditBkGd = [](int ch) {
    note("eb", ch);
    if (Kfinfo[ch].cmdStage.load() == 1) Kfinfo[ch].cmdStage.store(2);
  };
  s.kfcRegBkGd = [](int ch) {
    note("rb", ch);
    if (Kfinfo[ch].cmdStage.load() == 3) Kfinfo[ch].cmdStage.store(4);
  };
  s.kfcRegMain = [](int ch) {
    note("rm", ch);
    if (Kfinfo[ch].cmdStage.load() == 4) Kfinfo[ch].cmdStage.store(0);
  };
  s.kfcEditMain = [](int ch) {
    note("em", ch);
    if (Kfinfo[ch].cmdStage.load() == 2) Kfinfo[ch].cmdStage.store(0);
    return 1;
  };
  s.kfcStatMain = [](int ch) {
    note("sm", ch);
    return 1;
  };
  // Table 2 is the one set for channel 9 below; any other number logs "runX" and breaks the
  // sequence comparison.
  s.kfcRunMain = [](int ch, int t) { note(t == 2 ? "run" : "runX", ch); };
  s.kfcRunSub = [](int ch) { note("sub", ch); };
  Kfinfo[5].cmdStage.store(1);
  Kfinfo[7].cmdStage.store(3);
  kfBackGround();
  EXPECT_EQ(2, Kfinfo[5].cmdStage.load());
  EXPECT_EQ(4, Kfinfo[7].cmdStage.load());
  EXPECT_TRUE(kfEditBusyCheck(5));
  EXPECT_FALSE(kfEditBusyCheck(7)) << "a register command is no edit";
  std::vector<std::string> want;
  // The edit step walks the channels from 15 down to 0 and the register step from 0 up to 15, each
  // finishing all channels before the next step begins.
  for (int ch = 15; ch >= 0; --ch) want.push_back("eb" + std::to_string(ch));
  for (int ch = 0; ch < 16; ++ch) want.push_back("rb" + std::to_string(ch));
  EXPECT_EQ(want, Log());

  Log().clear();
  // Only channel 9 runs, so it alone gets the run step and the other 15 channels get the sub step.
  Kfinfo[9].runState.store(1);
  Kfinfo[9].ctrlTbl = 2;
  kfForeGround();
  EXPECT_EQ(0, Kfinfo[5].cmdStage.load());
  EXPECT_EQ(0, Kfinfo[7].cmdStage.load());
  want.clear();
  for (const char* step : {"rm", "em", "sm"})
    for (int ch = 0; ch < 16; ++ch) want.push_back(step + std::to_string(ch));
  for (int ch = 0; ch < 16; ++ch) want.push_back((ch == 9 ? "run" : "sub") + std::to_string(ch));
  EXPECT_EQ(want, Log());
}

TEST_F(KfBkgdTest, ForegroundGuardsAndInputSemaphore) {
  KfPass_Steps().kfcRunMain = [](int ch, int) { note("run", ch); };
  Kfinfo[4].runState.store(1);
  // 255 is no valid table number, so each pass must report the error and skip the run step
  // although the channel is marked as running.
  Kfinfo[4].ctrlTbl = 255;
  MarkLog();
  std::vector<int> posts;
  int before = kfcSemInputValue();
  ASSERT_EQ(0, before);
  // Two periods of 12 passes. Taking the semaphore after each post brings it back to zero;
  // otherwise every pass from 12 on would be recorded instead of just 12 and 24.
  for (int pass = 1; pass <= 24; ++pass) {
    kfForeGround();
    if (kfcSemInputValue() != 0) {
      posts.push_back(pass);
      kfSemInputTake();
    }
  }
  EXPECT_EQ((std::vector<int>{12, 24}), posts);
  EXPECT_EQ(24, LogCount("kfForeGround:Error 1")) << "every field";
  EXPECT_EQ(0, Count("run"));
}

TEST_F(KfBkgdTest, NothingRunsWhileTheMacroChannelRuns) {
  // Logs one entry per pass, with the number of pauses so far. Pauses 1 to 4 leave channel 15
  // running, the fifth clears it, and only then may the edit step start, giving "edit-at-pause5"
  // followed by the three commits.
  KfPass_Steps().kfcEditBkGd = [](int ch) {
    if (ch == 0) note("edit-at-pause", g_pauses);
  };
  KfPass_Steps().kfAttrCommit = [](int id) { note("commit", id); };
  Kfinfo[15].runState.store(1);
  g_pauseClearsRun = 5;
  pnlBkgd_Pass();
  EXPECT_EQ(5, Count("pause1")) << "a millisecond at a time";
  EXPECT_EQ((std::vector<std::string>{"pause1", "pause1", "pause1", "pause1", "pause1", "edit-at-pause5", "commit0",
                                      "commit1", "commit2"}),
            Log());
}

TEST_F(KfBkgdTest, HealthRequestsOnTheFakeClock) {
  KfBkgdLinks& l = KfBkgd_Links();
  l.askFanSpeedStat = [](int u, int s) {
    note(("fan" + std::to_string(u) + ".").c_str(), s);
    return 0;
  };
  l.askBoardTempStat = [](int u, int s) {
    note(("temp" + std::to_string(u) + ".").c_str(), s);
    return 0;
  };
  l.askDcuAddHour = [](int u, int c) {
    note(("hour" + std::to_string(u) + ".").c_str(), c);
    return 0;
  };
  // This pass counts second 1 and the loop adds 28, which makes 29 and no request yet. The next
  // tick is the 30th.
  pnlBkgd_Pass();  // the first pass's second is new: one second counted
  for (int sec = 1; sec < 29; ++sec) {
    ++g_clock;
    pnlBkgd_Pass();
    pnlBkgd_Pass();  // a second pass in the same second counts nothing
  }
  EXPECT_EQ(0, Count("fan"));
  ++g_clock;
  pnlBkgd_Pass();
  ASSERT_EQ(16, Count("fan") + Count("temp")) << "the 30th second change";
  std::vector<std::string> want;
  // Each of the four units gets three fan requests and one temperature request, 16 in all, and
  // each request is followed by its own 10 ms pause.
  for (int u = 1; u <= 4; ++u) {
    for (int s = 0; s < 3; ++s) {
      want.push_back("fan" + std::to_string(u) + "." + std::to_string(s));
      want.push_back("pause10");
    }
    want.push_back("temp" + std::to_string(u) + ".0");
    want.push_back("pause10");
  }
  EXPECT_EQ(want, Log());
  Log().clear();
  // Adds 3,570 seconds to the 30 already counted, so the last pass is the 3,600th second and
  // brings the hourly requests.
  for (int sec = 30; sec < 3600; ++sec) {
    ++g_clock;
    pnlBkgd_Pass();
  }
  EXPECT_EQ(20, Count("hour"));
  want.clear();
  // The five counters go out in this fixed order, not ascending, for one unit after another.
  for (int u = 1; u <= 4; ++u)
    for (int c : {4, 2, 3, 0, 1}) want.push_back("hour" + std::to_string(u) + "." + std::to_string(c));
  std::vector<std::string> hours;
  for (const std::string& s : Log())
    if (s.rfind("hour", 0) == 0) hours.push_back(s);
  EXPECT_EQ(want, hours);
  // 3,570 seconds hold 119 rounds of 30 seconds with 16 pauses each; the 20 hourly requests add
  // one pause each, 1,924 in total.
  EXPECT_EQ(119 * 16 + 20, Count("pause10"));
}

TEST_F(KfBkgdTest, BinarySemaphores) {
  semb_t* s = nullptr;
  errno = 0;
  // A nonzero second argument is refused with EPERM, and a start value above 1 with EINVAL.
  EXPECT_EQ(-1, semb_init(&s, 1, 0));
  EXPECT_EQ(EPERM, errno);
  EXPECT_EQ(-1, semb_init(&s, 0, 2));
  EXPECT_EQ(EINVAL, errno);
  ASSERT_EQ(0, semb_init(&s, 0, 0));
  // Posts do add up, to 3 here. The binary behaviour lies in the wait, which drains the count to
  // 0, so the following trywait finds nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, semb_post(s));
  int v = -1;
  EXPECT_EQ(0, semb_getvalue(s, &v));
  EXPECT_EQ(3, v);
  EXPECT_EQ(0, semb_wait(s));
  EXPECT_EQ(0, semb_getvalue(s, &v));
  EXPECT_EQ(0, v) << "one wait takes every post";
  EXPECT_EQ(-1, semb_trywait(s));
  EXPECT_EQ(EAGAIN, errno);
  // A waiter on another thread wakes on a post.
  std::thread waiter([s] { semb_wait(s); });
  // Either order works: a post that comes before the wait stays counted, and the wait then returns
  // at once.
  semb_post(s);
  waiter.join();
  // Destroying sets s to null, so the copy keeps the old handle to show that a post on it is
  // refused.
  semb_t* copy = s;
  EXPECT_EQ(0, semb_destroy(&s));
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(-1, semb_post(copy));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, semb_wait(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(KfBkgdTest, InbetweenCopiesTheCurrentKeyframeIntoTheWorkDtb) {
  ASSERT_TRUE(Write(0, 0, {{10, Dev(2, "first")}, {10, Dev(1, "second")}}));
  static int tallies = 0;
  tallies = 0;
  KfBkgd_Links().DEV_is_devTallyBack = [](int id) { return id == 0; };
  // A call for another device adds 100, so a total of 1 means exactly one call, for device 0.
  KfBkgd_Links().DEV_vtrWorkBufTallyBackAllElement = [](int dev) { tallies += dev == 0 ? 1 : 100; };
  const KF_EFCB* e = kfStore_Efcb(0, 0);
  Kfinfo[0].nbr[1][1] = kfStore_Node(e->track[1].head)->next;  // current: keyframe 2
  Kfinfo[0].kfChanged = 1;
  kfCtrlTbl[1].run.track[0] = 1;
  kfcInbetweenRun(0, 1);
  EXPECT_EQ(Dev(1, "second"), std::vector<uint8_t>(Getp_wrkDevMain(0), Getp_wrkDevMain(0) + 40));
  EXPECT_EQ(1, tallies);
  EXPECT_EQ(1, flag_path_out[0].load());
  // Track 0 not selected: nothing is brought in.
  kfCtrlTbl[1].run.track[0] = 2;
  // Points at the first keyframe, so an unwanted copy would replace "second" with "first" in the
  // work DTB. The mask 2 above has bit 0 clear, which deselects the track.
  Kfinfo[0].nbr[1][1] = e->track[1].head;
  kfcInbetweenRun(0, 1);
  EXPECT_EQ(1, tallies);
  EXPECT_EQ(Dev(1, "second"), std::vector<uint8_t>(Getp_wrkDevMain(0), Getp_wrkDevMain(0) + 40));
}

// P-BUS, GPI and timeline macro: the copy into the work DTB queues the
// menu's tallies of the work buffer while that tally-back is on.
TEST_F(KfBkgdTest, InbetweenTallyBacksOfPbusGpiAndTimelineMacro) {
  KfBkgd_Links().DEV_pbusBufTallyRequest = [](int zero, int point) { note(zero == 0 ? "pbus" : "pbus?", point); };
  KfBkgd_Links().DEV_gpiBufTallyRequest = [](int output) { note("gpi", output); };
  KfBkgd_Links().TLMacro_workBufTallyRequest = [] { note("tlm", 0); };
  KfBkgd_Links().TLMacro_wkBufExtendedTallyRequest = [] { note("tlmx", 0); };
  static int on_id = -1;
  KfBkgd_Links().DEV_is_devTallyBack = [](int id) { return id == on_id; };
  struct Case {
    int ch, size, id;
    const char* tally;
    int count;
  } cases[] = {{12, 96, 16, "pbus", 24}, {13, 16, 32, "gpi", 8}, {14, 4, 17, "tlm", 2}};  // tlm and tlmx
  for (const Case& c : cases) {
    // The fill differs per channel (0x4C, 0x4D, 0x4E), so another channel's data can't pass for
    // the right one.
    const std::vector<uint8_t> data(static_cast<size_t>(c.size), static_cast<uint8_t>(0x40 + c.ch));
    ASSERT_TRUE(Write(c.ch, 0, {{10, data}}));
    Kfinfo[c.ch].nbr[1][1] = kfStore_Efcb(c.ch, 0)->track[1].head;
    kfCtrlTbl[1].run.track[c.ch] = 1;
    // The copy must happen in both rounds; only the tallies depend on the id. For channel 12 the
    // foreign id is 17, the timeline macro's own.
    for (int id : {c.id + 1, c.id}) {  // another channel's tally-back, then its own
      on_id = id;
      Log().clear();
      Kfinfo[c.ch].kfChanged = 1;
      kfcInbetweenRun(c.ch, 1);
      const uint8_t* work = kfl_getDtbAdr(c.ch, kfstore::kDtbs);
      EXPECT_EQ(data, std::vector<uint8_t>(work, work + c.size)) << "ch " << c.ch;
      EXPECT_EQ(id == c.id ? c.count : 0, Count(c.tally)) << "ch " << c.ch << " tally-back " << id;
    }
    // The log still holds the round with the channel's own id, because that round runs last and
    // each round starts by clearing it.
    if (c.ch == 12 && !Log().empty()) {
      EXPECT_EQ("pbus24", Log().back()) << "points 1 to 24";
    }
    if (c.ch == 14) {
      EXPECT_EQ((std::vector<std::string>{"tlm0", "tlmx0"}), Log());
    }
  }
}

// The macro channel's keyframe is an event: it becomes the macro
// engine's current event (the cell write buffer's read slot, event 0 of
// the menu and what an insert takes) and runs once, only while a macro is
// edited, its main track does not run and no register is being recalled.
// The attached-button copy that recognises a second press stays as it was.
TEST_F(KfBkgdTest, InbetweenOfTheMacroChannelBecomesTheCurrentMacroEvent) {
  PnlMacroCmd_ResetForTest();
  ASSERT_TRUE(StoreMacro(0, "", 0, {MacroEvent(3, 0xA1), MacroEvent(5, 0xA2)}));
  static int editing = 0, track = 0;
  KfBkgd_Links().Macro_IsEditMode = [] { return editing; };
  KfBkgd_Links().macroFcbGetStatus = [] { return track; };
  Kfinfo[15].nbr[1][1] = kfStore_KfNode(kfStore_Efcb(15, 0), 1, 1);  // current: event 2
  const uint8_t* slot = MacroCWB_ReadSlot();
  // The first three cases each break one condition: no editing, main track running, register
  // recall in progress. The fourth keeps regCmd 2 but at stage 0, so a leftover command number
  // alone must not block the event.
  struct Case {
    int editing, track, regCmd, stage;
    bool copied;
  } cases[] = {{0, 2, 0, 0, false}, {1, 0, 0, 0, false}, {1, 2, 2, 3, false},
               {1, 1, 2, 0, true},   {1, 2, 0, 0, true}};  // track: 0 running, 1 stopped, 2 finished
  for (const Case& c : cases) {
    SCOPED_TRACE("editing " + std::to_string(c.editing) + " track " + std::to_string(c.track) + " regCmd " +
                 std::to_string(c.regCmd));
    MacroCWBInit();
    // A known fill makes any write to the attached-button copy visible.
    memset(Macro_GetCurWkBuf(), 0x5A, kMacroBufCells * kMacroCellBytes);
    PnlMacroCmd_ResetForTest();
    editing = c.editing;
    track = c.track;
    Kfinfo[15].regCmd = static_cast<uint8_t>(c.regCmd);
    Kfinfo[15].cmdStage.store(static_cast<uint8_t>(c.stage));
    kflInbetweenDataInMain(15);
    kflInbetweenMacroEventRun();
    EXPECT_EQ(c.copied ? 5 : 0, MacroGetCellCount(slot, kMacroBufCells, nullptr));
    if (c.copied) {
      EXPECT_EQ(kMacroCellStoredHead, slot[0]);
      EXPECT_EQ(0xA2, slot[6]) << "event 2, not event 1";
    }
    EXPECT_EQ(std::vector<uint8_t>(kMacroBufCells * kMacroCellBytes, 0x5A),
              std::vector<uint8_t>(Macro_GetCurWkBuf(), Macro_GetCurWkBuf() + kMacroBufCells * kMacroCellBytes))
        << "the attached-button copy";
    EXPECT_EQ(c.copied, (PnlMacroCmd_GetFlag() >> 15 & 1) == 1) << "reply 0x800F";
    EXPECT_EQ(c.copied ? 1 : 0, Get_PnlMacroCmd_Crnt_WK_Modify_Status() & 1);
  }
  // The last case leaves an event in this process-wide state, so it is cleared for later tests.
  MacroCWBInit();
  PnlMacroCmd_ResetForTest();
}

// The background's macro channel preparation hands the macro engine's
// paste check over with a queued paste before or after the edit point.
TEST_F(KfBkgdTest, PasteCheckHandedToTheBackgroundWithAQueuedPaste) {
  static int asked = 0;
  KfBkgd_Links().MacroKfIsPasteCheckRequested = [] { return asked; };
  KfBkgd_Links().MacroKfPasteCheckRequestBkgd = [] { note("handover", 0); };
  KF_INFO& k = Kfinfo[15];
  k.curEfcb = kfStore_Efcb(15, 0);
  k.editPos = 3;
  // Commands 6 and 7 are handed over at stage 1, in edit mode, with a request waiting. Each of the
  // last four cases changes one value of the first: the command, the stage, the edit mode or the
  // request.
  struct Case {
    int editCmd, stage, editMode, asked;
    bool handed;
  } cases[] = {{6, 1, 1, 1, true}, {7, 1, 1, 1, true}, {5, 1, 1, 1, false},
               {6, 2, 1, 1, false}, {6, 1, 0, 1, false}, {6, 1, 1, 0, false}};
  for (const Case& c : cases) {
    Log().clear();
    k.editCmd = static_cast<uint8_t>(c.editCmd);
    k.cmdStage.store(static_cast<uint8_t>(c.stage));
    k.editMode = static_cast<uint8_t>(c.editMode);
    asked = c.asked;
    kfBackGround();
    EXPECT_EQ(c.handed ? 1 : 0, Count("handover")) << "editCmd " << c.editCmd << " stage " << c.stage << " editMode "
                                                   << c.editMode << " asked " << c.asked;
  }
  // The last case leaves the channel at stage 1, which would still look like a queued command.
  k.cmdStage.store(0);
}

// The macro channel's position after the last keyframe is moved on by the
// background pass and taken over by the next foreground pass, once: the
// timeline's position is never written from the background thread.
TEST_F(KfBkgdTest, MacroEditPositionIsTakenOverByTheForegroundPass) {
  KF_INFO& k = Kfinfo[15];
  k.curEfcb = kfStore_Efcb(15, 0);
  k.curEfcb->delay = 25;
  // Only position 4 is moved on, to 2, and only then does the delay of 25 reach curPos[0].
  // Positions 3 and 2 stay, and so does the marker 7.
  struct Case {
    uint8_t editPos;
    bool moved;
  } cases[] = {{4, true}, {3, false}, {2, false}};
  for (const Case& c : cases) {
    k.editPos = c.editPos;
    k.curPos[0] = 7;
    // Both halves are called directly on one thread, so the state between them can be checked.
    kfpPreProcEditMacro();
    EXPECT_EQ(c.moved ? 2 : c.editPos, k.editPos.load()) << int{c.editPos};
    EXPECT_EQ(7, k.curPos[0]) << "the background leaves the position to the foreground";
    kfpApplyEditMacroPos();
    EXPECT_EQ(c.moved ? 25 : 7, k.curPos[0]) << int{c.editPos};
    // A fresh marker: if the handover were still pending, the second call would put 25 back.
    k.curPos[0] = 9;
    kfpApplyEditMacroPos();
    EXPECT_EQ(9, k.curPos[0]) << "taken over once";
  }
}

TEST_F(KfBkgdTest, DeletionProgressRetriesWithTheSameId) {
  static std::vector<std::pair<int, bool>> sends;
  static int next_id = 40, fails = 1;
  sends.clear();
  next_id = 40;
  fails = 1;
  KfBkgd_Links().fileProgressGetFreeId = [] { return next_id++; };
  KfBkgd_Links().fileProgressSend = [](int id, int, int) {
    // With fails at 1 the first send is refused and lowers it to 0; from then on sends succeed.
    const bool ok = fails-- <= 0;
    sends.emplace_back(id, ok);
    return ok;
  };
  // A register command 15 at stage 3 sets the channel's request bit: channels 0 and 3 give 0x0009.
  for (int ch : {0, 3}) {
    Kfinfo[ch].regCmd = 15;
    Kfinfo[ch].cmdStage.store(3);
    kflIoRegChangeTriggerSet(ch);
  }
  EXPECT_EQ(0x0009, kflIoDeleteRequests());
  // Takes id 40 for channel 0 and fails, so channel 3 isn't tried. The second pass sends 40 again,
  // then takes 41 for channel 3.
  kflIoSendProgress();
  EXPECT_EQ(0x0009, kflIoDeleteRequests()) << "the failed send keeps the bit and ends the pass";
  kflIoSendProgress();
  EXPECT_EQ(0, kflIoDeleteRequests());
  EXPECT_EQ((std::vector<std::pair<int, bool>>{{40, false}, {40, true}, {41, true}}), sends);
}

}  // namespace
