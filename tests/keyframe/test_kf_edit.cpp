// Keyframe edit commands: arrival, hand-over and the refusals, the edit
// area, the background and foreground steps, the keyframe loop fields,
// the edit reads and the edit undo.
#include "keyframe/kf_edit.h"

#include <algorithm>
#include <thread>

#include "keyframe/kf_regop.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_stat.h"
#include "kf_cmd_fixture.h"

using namespace kf_test;

namespace {
constexpr int kCh = 0;

// The type every device reports on its serial port (3: a disk recorder).
int g_devType = 0;
// A device DTB that plays a file (its start timecode set).
Bytes FileDev(const char* name) {
  Bytes d = Dev(1, name);
  memset(d.data() + 4, 0, 4);
  return d;
}

class KfEditTest : public KfCmdFixture {
 protected:
  void SetUp() override {
    KfCmdFixture::SetUp();
    kfCtrlTbl[0].edit.mask = 1u << kCh;
    kfCtrlTbl[0].edit.track[kCh] = 1;
    K().editMode = 1;
    g_devType = 0;
    KfPaste_Links().DevSerialTypeGet = [](int) { return g_devType; };
  }
  void TearDown() override {
    KfPaste_Links().DevSerialTypeGet = nullptr;
    KfCmdFixture::TearDown();
  }
  static KF_INFO& K(int ch = kCh) { return Kfinfo[ch]; }
  // A write as it leaves the edit queue (or at once, for the unqueued codes).
  static void Edit(const Bytes& cmd) {
    kfcEditWriteQue(1, cmd.data(), static_cast<int>(cmd.size()) + 2);
    kfcEditBkGdQue();
  }
  // One field: the background step, then the foreground step; the go-to
  // the foreground step stands by for ends before the next command.
  static void Steps() {
    kfcEditBkGd(kCh);
    kfcEditMain(kCh);
    kfRunStop(kCh);
  }
  int Count(int reg) { return kfStore_Efcb(kCh, reg)->count; }
};

TEST_F(KfEditTest, HandOverNeedsACurrentRegisterForKeyframeChanges) {
  // Append on a channel without a current register: error 0x4060, nothing handed over.
  Edit({0x60, 0});
  EXPECT_EQ(0, K().cmdStage.load());
  EXPECT_EQ(0, K().editCmd);
  EXPECT_TRUE(kfcIoErrorPending());
  kfcIoInitFirst();
  // An effect duration needs none: handed over with its value in frames (00:00:10:00 at 30 fps).
  Edit({0x50, 0, 0x00, 0x10, 0x00, 0x00});
  EXPECT_EQ(1, K().cmdStage.load());
  EXPECT_EQ(10, K().editCmd);
  EXPECT_EQ(300, K().editValue);
  EXPECT_FALSE(kfcIoErrorPending());
  kfcEditBkGd(kCh);
  EXPECT_EQ(2, K().cmdStage.load());
  kfcEditMain(kCh);
  EXPECT_EQ(7, K().runMode) << "the run stands by at the position";
  kfRunStop(kCh);
  EXPECT_EQ(0, K().cmdStage.load());
  EXPECT_EQ(0, K().editCmd);
  EXPECT_EQ(1, K().workModified);
  EXPECT_EQ(1, K().statusRefresh);
  EXPECT_EQ(0, K().runMode);
}

TEST_F(KfEditTest, RunningChannelsAndEditModeOff) {
  K().curReg = 5;
  K().runState.store(1);
  Edit({0x61, 0});
  EXPECT_EQ(0, K().cmdStage.load()) << "ignored while running";
  EXPECT_FALSE(kfcIoErrorPending()) << "and without an answer";
  K().runState.store(0);
  Edit({0x61, 0});
  ASSERT_EQ(1, K().cmdStage.load()) << "a control event that does arrive";
  // Edit mode off drops the pending edit.
  Edit({0x40, 0, 0x00});
  EXPECT_EQ(0, K().editMode);
  EXPECT_EQ(0, K().cmdStage.load());
  EXPECT_EQ(0, K().editCmd);
  EXPECT_EQ((Bytes{0x01, 0x05, 0xA2, 0xF0, 0x40, 0x00, 0x00}), Read({0x40, 0}));
}

// The timeline pass acts on the channel while the background pass runs
// its edit (the operation stands in for the background's work): edit mode
// off leaves the taken edit to finish, and a new edit waits for it instead
// of being marked done by the end of the first.
TEST_F(KfEditTest, TimelineCommandsDuringTheBackgroundEdit) {
  static int runs;
  static int stageDuringRun;
  static bool handed;
  runs = stageDuringRun = 0;
  handed = false;
  const KfEditFunc saved = kfeditfunc[9];
  kfeditfunc[9] = [](int, int) {
    if (runs++ > 0) return;
    Edit({0x40, 0, 0x00});
    stageDuringRun = K().cmdStage.load();
    Edit({0x40, 0, 0x01});
    Edit({0x6F, 0});
    handed = K().cmdStage.load() == 1;
  };
  Edit({0x6F, 0});
  const int arrived = K().cmdStage.load();
  for (int field = 0; field < 4; ++field) Steps();
  kfeditfunc[9] = saved;
  EXPECT_EQ(1, arrived) << "a control event that does arrive";
  EXPECT_EQ(5, stageDuringRun) << "edit mode off waits for the taken edit";
  EXPECT_FALSE(handed) << "a new edit is refused while one runs";
  EXPECT_EQ(1 + (handed ? 1 : 0), runs) << "every edit handed over runs";
  EXPECT_EQ(0, K().cmdStage.load());
  EXPECT_EQ(0, K().editCmd);
}

TEST_F(KfEditTest, EditAreaTakesItsEndsInOrder) {
  K().curReg = 5;
  // Modify, mode 1, from 01:00:05:00 (index 2) to 01:00:01:00 (index 7).
  Edit({0x62, 0, 0x01, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0x07});
  EXPECT_EQ(1, edit_area[kCh]);
  EXPECT_DOUBLE_EQ(30.0, K().areaStart);
  EXPECT_DOUBLE_EQ(150.0, K().areaEnd);
  EXPECT_EQ(7, K().areaStartSub);
  EXPECT_EQ(2, K().areaEndSub);
  EXPECT_EQ(1, K().attrValue);
  EXPECT_EQ(3, K().editCmd);
  K().cmdStage.store(0);
  // Bit 7 of the fourth byte: no area.
  Edit({0x63, 0, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(0, edit_area[kCh]);
  // A command too short for its area is dropped.
  K().cmdStage.store(0);
  Edit({0x64, 0, 0x00, 0x05});
  EXPECT_EQ(0, K().cmdStage.load());
}

// Each code's data after the code and the table id: one byte short and
// the command is dropped, complete and it is handed over.
TEST_F(KfEditTest, CommandsNeedTheirWholeData) {
  K().curReg = 5;
  const struct {
    uint8_t code;
    size_t bytes;
  } cases[] = {{0x50, 4}, {0x51, 4}, {0x52, 4},  {0x53, 4},  {0x56, 4},  {0x57, 4},
               {0x5A, 11}, {0x5B, 11}, {0x62, 11}, {0x63, 10}, {0x64, 10}, {0x74, 7}};
  for (const auto& c : cases) {
    for (size_t n : {c.bytes - 1, c.bytes}) {
      Bytes cmd{c.code, 0};
      cmd.resize(2 + n, 0);
      Edit(cmd);
      EXPECT_EQ(n == c.bytes ? 1 : 0, K().cmdStage.load()) << std::hex << int{c.code} << " with " << std::dec << n;
      K().cmdStage.store(0);
      K().editCmd = 0;
    }
  }
}

TEST_F(KfEditTest, KeyframeLoopFields) {
  ASSERT_TRUE(Fill(kCh, 0, 6, "w"));
  K().curReg = 5;
  KF_EFCB* e = kfStore_Efcb(kCh, 0);
  struct Case {
    const char* name;
    Bytes data;  // A, B, count, flag, mask
    uint8_t start, end, count, flags;
  } cases[] = {
      {"A 5, B 2, on, count 3", {0x00, 0x05, 0x00, 0x02, 0x03, 0x80, 0x87}, 2, 5, 3, 0x01},
      {"equal ends change nothing", {0x00, 0x04, 0x00, 0x04, 0x09, 0x00, 0x87}, 2, 5, 3, 0x01},
      {"an end past the count turns it off", {0x00, 0x09, 0x00, 0x01, 0x00, 0x80, 0x86}, 1, 9, 3, 0x00},
      {"an end of 0 turns it off, the on bit ignored", {0x00, 0x00, 0x00, 0x03, 0x00, 0x80, 0x86}, 0, 3, 3, 0x00},
      {"count bit 7 into flag bit 7", {0x00, 0x00, 0x00, 0x00, 0x82, 0x00, 0x09}, 0, 3, 2, 0x80},
  };
  for (const Case& c : cases) {
    Bytes cmd{0x74, 0};
    cmd.insert(cmd.end(), c.data.begin(), c.data.end());
    Edit(cmd);
    EXPECT_EQ(c.start, e->loopStart) << c.name;
    EXPECT_EQ(c.end, e->loopEnd) << c.name;
    EXPECT_EQ(c.count, e->loopCount) << c.name;
    EXPECT_EQ(c.flags, e->loopFlags) << c.name;
    EXPECT_EQ(24, K().editCmd) << c.name;
    Steps();
  }
}

TEST_F(KfEditTest, Reads) {
  ASSERT_TRUE(Fill(kCh, 0, 3, "w", 45));
  K().curEfcb = kfStore_Efcb(kCh, 0);
  K().curKf = 2;
  kfStore_Efcb(kCh, 0)->effDur = 90;
  struct Case {
    Bytes cmd, answer;
  } cases[] = {
      {{0x52, 0}, {0x01, 0x08, 0xA2, 0xF0, 0x52, 0x00, 0x00, 0x00, 0x00, 0x01}},  // delay 0: 01:00:00:00
      {{0x50, 0}, {0x01, 0x08, 0xA2, 0xF0, 0x50, 0x00, 0x00, 0x03, 0x00, 0x00}},  // 90 frames: 3 s
      {{0x56, 0}, {0x01, 0x08, 0xA2, 0xF0, 0x56, 0x00, 0x15, 0x01, 0x00, 0x00}},  // 45 frames: 1 s 15
      {{0x41, 0}, {0x01, 0x05, 0xA2, 0xF0, 0x41, 0x00, 0x00}},
      {{0x45, 0}, {0x01, 0x04, 0xA2, 0xF0, 0x45, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Read(c.cmd)) << std::hex << int(c.cmd[0]);
  // A channel without track 0 in the read region is left out.
  kfCtrlTbl[0].edit.track[kCh] = 2;
  EXPECT_EQ((Bytes{0x01, 0x04, 0xA2, 0xF0, 0x52, 0x00}), Read({0x52, 0}));
}

TEST_F(KfEditTest, UndoExchangesWorkAndTheUndoRegister) {
  ASSERT_TRUE(Fill(kCh, 0, 3, "before"));
  ASSERT_EQ(1, kfcRegCopyForce(kCh, 0, kCh, 251));
  ASSERT_TRUE(Fill(kCh, 0, 1, "after"));
  K().curPos[0] = K().curPos[1] = 500;
  Edit({0x6F, 0});
  Steps();
  EXPECT_EQ(3, Count(0));
  EXPECT_EQ("before.2", Name(kCh, 0, 2));
  EXPECT_EQ(1, Count(251));
  EXPECT_DOUBLE_EQ(20.0, K().curPos[0]) << "the position is kept within the keyframes";
  Edit({0x6F, 0});
  Steps();
  EXPECT_EQ(1, Count(0)) << "a second undo redoes";
  // After a register store frees 251 an undo does nothing.
  kfcFreeEditUndoReg();
  Edit({0x6F, 0});
  Steps();
  EXPECT_EQ(1, Count(0));
  EXPECT_EQ("after.0", Name(kCh, 0, 0));
}

TEST_F(KfEditTest, UndoThatRunsOutOfNodesMidwayLeavesBothRegisters) {
  ASSERT_TRUE(Fill(kCh, 0, 1, "work"));
  ASSERT_TRUE(Fill(kCh, 251, 4, "undo"));
  // Enough nodes to move the working register aside, not to bring 251 in.
  const std::vector<int> taken = StarveNodes(2);
  Edit({0x6F, 0});
  Steps();
  GiveBack(taken);
  EXPECT_EQ(1, Count(0));
  EXPECT_EQ("work.0", Name(kCh, 0, 0));
  EXPECT_EQ(4, Count(251));
  EXPECT_EQ("undo.3", Name(kCh, 251, 3));
  EXPECT_TRUE(LogHas("kfcEditUndo:Error Undo->Work")) << LogText();
  EXPECT_EQ(0, K().cmdStage.load()) << "the command still completes";
}
}  // namespace

namespace {
class KfEditDurTest : public KfEditTest {
 protected:
  void SetUp() override {
    KfEditTest::SetUp();
    K().curReg = 5;
  }
  // Runs a command through the queue and both steps.
  void Do(const Bytes& cmd) {
    Edit(cmd);
    Steps();
  }
  std::vector<int> Durs() {
    std::vector<int> v;
    const KF_EFCB* e = kfStore_Efcb(kCh, 0);
    for (int k = 1; k <= e->count; ++k) {
      const KF_DTBLST* n = kfStore_Node(kfStore_KfNode(e, 0, k - 1));
      v.push_back(n ? kfStore_SubDur(n->dtb)->dur : -1);
    }
    return v;
  }
  bool Durations(const std::vector<int16_t>& d) {
    std::vector<Kf> kfs;
    for (int16_t x : d) kfs.push_back({x, Dev(2, "k")});
    return Write(kCh, 0, kfs);
  }
  // Puts the position on keyframe k.
  void OnKf(int k) {
    K().curEfcb = kfStore_Efcb(kCh, 0);
    K().curPos[0] = K().curPos[1] = kfcKfSomGet(kCh, 0, k);
    kfcCrntStatGet(kCh);
  }
};

TEST_F(KfEditDurTest, EffectDurationScalesTheDurations) {
  const int def = kflSetupKfDurGet(kCh);
  struct Case {
    const char* name;
    std::vector<int16_t> durs;
    Bytes cmd;
    std::vector<int> want;
  } cases[] = {
      // 200 frames is 00:00:06:20 at 30 fps.
      {"200 on 50, 0, 50", {50, 0, 50, 7}, {0x50, 0, 0x20, 0x06, 0x00, 0x00}, {100, 0, 100, def}},
      // 1 x 10 / 100 + 0.5 truncates to 0: 1; then 100 x 10 / 100 - 1 + 0.5 gives 9.
      {"a share rounding to 0 becomes 1", {1, 99, 7}, {0x50, 0, 0x10, 0x00, 0x00, 0x00}, {1, 9, def}},
      {"trim by +00:00:00:10 on 100", {50, 50, 7}, {0x51, 0, 0x10, 0x00, 0x00, 0x00}, {55, 55, def}},
      // 107,999 frames = 00:59:59:29: N = O, no 32-bit overflow.
      {"N = O at the limit", {1799, 1799, 7}, {0x50, 0, 0x29, 0x59, 0x59, 0x00}, {1799, 1799, def}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Durations(c.durs)) << c.name;
    int sum = 0;
    for (size_t i = 0; i + 1 < c.durs.size(); ++i) sum += c.durs[i];
    kfStore_Efcb(kCh, 0)->effDur = static_cast<uint32_t>(c.name[0] == 'N' ? 107999 : sum);
    Do(c.cmd);
    EXPECT_EQ(c.want, Durs()) << c.name;
  }
  // 60 durations of 1,770 (106,200) scaled to 107,999: each share is just
  // above 1,799 and is limited to it; T x N reaches 1.15e10 on the way.
  std::vector<int16_t> many(60, 1770);
  many.push_back(7);
  ASSERT_TRUE(Durations(many));
  kfStore_Efcb(kCh, 0)->effDur = 106200;
  Do({0x50, 0, 0x29, 0x59, 0x59, 0x00});
  std::vector<int> want(60, 1799);
  want.push_back(def);
  EXPECT_EQ(want, Durs());
}

TEST_F(KfEditDurTest, DelayAndKeyframeDuration) {
  struct Case {
    const char* name;
    Bytes cmd;
    int32_t delay;
  } delays[] = {
      {"absolute 01:00:00:10", {0x52, 0, 0x10, 0x00, 0x00, 0x01}, 10},
      {"absolute 01:02:00:00 is limited", {0x52, 0, 0x00, 0x00, 0x02, 0x01}, 1799},
      {"trim by -00:00:01:00", {0x53, 0, 0x00, 0x01, 0x00, 0x80}, 1769},
      {"absolute 00:59:00:00 is limited", {0x52, 0, 0x00, 0x00, 0x59, 0x00}, -1799},
  };
  for (const Case& c : delays) {
    Do(c.cmd);
    EXPECT_EQ(c.delay, static_cast<int32_t>(kfStore_Efcb(kCh, 0)->delay)) << c.name;
    EXPECT_DOUBLE_EQ(c.delay, K().curPos[0]) << c.name << ": no keyframes, the position follows";
  }
  kfStore_Efcb(kCh, 0)->delay = 0;
  ASSERT_TRUE(Durations({10, 20, 30}));
  OnKf(2);
  Do({0x56, 0, 0x05, 0x00, 0x00, 0x00});
  EXPECT_EQ((std::vector<int>{10, 5, 30}), Durs());
  OnKf(2);
  Edit({0x57, 0, 0x10, 0x00, 0x00, 0x80});  // trim by -10: 0
  kfcEditBkGd(kCh);
  EXPECT_TRUE(kfcDelayGet(kCh)) << "the run stop reads it";
  kfcEditMain(kCh);
  kfRunStop(kCh);
  EXPECT_EQ((std::vector<int>{10, 0, 30}), Durs());
  // Constant mode refuses it, after the undo copy.
  K().durMode = 1;
  OnKf(1);
  kfRegFree(kCh, 251);
  Do({0x56, 0, 0x05, 0x00, 0x00, 0x00});
  EXPECT_EQ((std::vector<int>{10, 0, 30}), Durs());
  EXPECT_EQ(3, Count(251));
  EXPECT_TRUE(LogHas("kfcEditKfdur:Error 1"));
}

TEST_F(KfEditDurTest, RangeDuration) {
  ASSERT_TRUE(Durations({10, 10, 10, 10}));
  OnKf(1);
  // The duration (bytes 2-5) and the area (bytes 3-12) overlap: 5 frames,
  // and keyframes 1 to 3 (01:00:00:00 to 01:00:00:20).
  Do({0x5A, 0, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x01, 0x00});
  EXPECT_EQ((std::vector<int>{5, 5, 5, 10}), Durs());
  // Without an area only the current keyframe changes (trim by 3).
  OnKf(4);
  Do({0x5B, 0, 0x03, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ((std::vector<int>{5, 5, 5, 13}), Durs());
  // Off the keyframes nothing is written, and the delay flag is still set
  // (the run stop of the foreground step reads and clears it); a trim of
  // 0 sets no flag.
  struct Case {
    const char* name;
    double at;
    uint8_t trim;
    bool flag;
  } cases[] = {{"before the first keyframe", 50, 3, true}, {"a trim of 0", 100, 0, false}};
  kfStore_Efcb(kCh, 0)->delay = 100;
  for (const Case& c : cases) {
    K().curPos[0] = K().curPos[1] = c.at;
    kfcCrntStatGet(kCh);
    kfcDelayOff(kCh);
    Edit({0x5B, 0, c.trim, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    kfcEditBkGd(kCh);
    EXPECT_EQ(c.flag, kfcDelayGet(kCh)) << c.name;
    EXPECT_EQ((std::vector<int>{5, 5, 5, 13}), Durs()) << c.name;
    Steps();
  }
}

TEST_F(KfEditDurTest, PausePoints) {
  KF_EFCB* e = kfStore_Efcb(kCh, 0);
  for (int p : {50, 20, 50, 70, 10, 30, 40, 60, 80}) {
    K().curPos[0] = K().curPos[1] = p + 0.5;
    Do({0x70, 0});
  }
  EXPECT_EQ(7, e->pauseN) << "an eighth point is ignored, a second at one place kept single";
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70}), std::vector<uint32_t>(e->pause, e->pause + 7));
  K().curPos[0] = K().curPos[1] = 30;
  Do({0x71, 0});
  EXPECT_EQ(6, e->pauseN);
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 40, 50, 60, 70, 0}), std::vector<uint32_t>(e->pause, e->pause + 7));
  e->pause[6] = static_cast<uint32_t>(-5);
  kfcEditCheckPauseData(e);
  EXPECT_EQ(6, e->pauseN) << "values of 0 and below are dropped";

  // The pause flag of the current keyframe.
  ASSERT_TRUE(Durations({10, 10, 10}));
  OnKf(2);
  Do({0x72, 0});
  EXPECT_EQ(1, kfStore_SubDur(kfStore_Node(kfStore_KfNode(e, 0, 1))->dtb)->pause);
  OnKf(2);
  Do({0x73, 0});
  EXPECT_EQ(0, kfStore_SubDur(kfStore_Node(kfStore_KfNode(e, 0, 1))->dtb)->pause);
}
}  // namespace

namespace {
class KfEditInsTest : public KfEditDurTest {
 protected:
  // Positions of every keyframe of the working register.
  std::vector<int> Positions() {
    std::vector<int> v;
    const KF_EFCB* e = kfStore_Efcb(kCh, 0);
    for (int k = 1; k <= e->count; ++k) v.push_back(kfEfcbKfSom(e, 0, k, nullptr));
    return v;
  }
  void At(double pos) {
    K().curEfcb = kfStore_Efcb(kCh, 0);
    K().curPos[0] = K().curPos[1] = pos;
    kfcCrntStatGet(kCh);
  }
};

TEST_F(KfEditInsTest, InsertAtEveryPlace) {
  const int def = kflSetupKfDurGet(kCh);
  struct Case {
    const char* name;
    std::vector<int16_t> durs;  // the register before, delay 100
    double at;
    uint8_t code;  // 0x60 append, 0x61 insert
    uint8_t durMode;
    std::vector<int> positions, durations;
    int curKf;
    double curPos;
  } cases[] = {
      {"empty register at 100", {}, 100, 0x60, 0, {100}, {def}, 1, 100},
      {"before the first", {50}, 40, 0x61, 0, {40, 100}, {60, 50}, 1, 40},
      {"between 100 and 150", {50, 50}, 130, 0x60, 0, {100, 130, 150}, {30, 20, 50}, 2, 130},
      {"after the last", {50}, 180, 0x60, 0, {100, 180}, {80, def}, 2, 180},
      {"append on a keyframe, variable", {50, 50}, 100, 0x60, 0, {100, 150, 150 + def}, {50, def, 50}, 2, 150},
      {"insert on a keyframe, variable", {50, 50}, 100, 0x61, 0, {100, 100 + def, 150 + def}, {def, 50, 50}, 1, 100},
      {"append on a keyframe, constant", {50, 50}, 100, 0x60, 1, {100, 100, 150}, {0, 50, 50}, 2, 100},
      {"insert on a keyframe, constant", {50, 50}, 100, 0x61, 1, {100, 100, 150}, {0, 50, 50}, 1, 100},
  };
  for (const Case& c : cases) {
    kfRegFree(kCh, 0);
    if (!c.durs.empty()) {
      ASSERT_TRUE(Durations(c.durs)) << c.name;
    }
    kfStore_Efcb(kCh, 0)->delay = 100;
    K().durMode = c.durMode;
    At(c.at);
    Edit({c.code, 0});
    kfcEditBkGd(kCh);  // the operation; the foreground step then recomputes the status
    EXPECT_EQ(c.positions, Positions()) << c.name;
    EXPECT_EQ(c.durations, Durs()) << c.name;
    EXPECT_EQ(c.curKf, K().curKf) << c.name;
    EXPECT_DOUBLE_EQ(c.curPos, K().curPos[0]) << c.name;
    EXPECT_EQ(2, K().editPos) << c.name;
    kfcEditMain(kCh);
    kfRunStop(kCh);
  }
}

// The field's status pass runs on the timeline while the background pass
// inserts: it leaves the keyframe lists and positions to the background
// until the edit is done (the thread tree's build reports any overlap),
// and the status is read again afterwards.
TEST_F(KfEditInsTest, StatusPassAlongsideTheBackgroundInsert) {
  for (int round = 0; round < 20; ++round) {
    kfRegFree(kCh, 0);
    ASSERT_TRUE(Durations({50, 50}));
    kfStore_Efcb(kCh, 0)->delay = 100;
    At(130);
    Edit({0x60, 0});
    ASSERT_EQ(1, K().cmdStage.load());
    std::thread background([] { kfcEditBkGd(kCh); });
    while (K().cmdStage.load() != 2) kfcStatMain(kCh);
    background.join();
    kfcStatMain(kCh);
    EXPECT_EQ((std::vector<int>{100, 130, 150}), Positions()) << round;
    EXPECT_EQ(2, K().curKf) << round;
    EXPECT_EQ(2, K().editPos) << round;
    kfcEditMain(kCh);
    kfRunStop(kCh);
  }
}

TEST_F(KfEditInsTest, UndoRemovesTheInsertedKeyframeAndRedoes) {
  ASSERT_TRUE(Durations({50, 50}));
  kfStore_Efcb(kCh, 0)->delay = 100;
  At(130);
  Do({0x60, 0});
  ASSERT_EQ(3, Count(0));
  Do({0x6F, 0});
  EXPECT_EQ((std::vector<int>{100, 150}), Positions());
  Do({0x6F, 0});
  EXPECT_EQ((std::vector<int>{100, 130, 150}), Positions());
}

TEST_F(KfEditInsTest, NinetyNineKeyframesTakeNoMore) {
  ASSERT_TRUE(Durations(std::vector<int16_t>(99, 1)));
  At(10);
  const int nodes = NodesUsed();
  Do({0x60, 0});
  EXPECT_EQ(99, Count(0));
  EXPECT_TRUE(LogHas("kfcEditCheckNewDtbList:Error 1, Ch:0, Num:99")) << LogText();
  EXPECT_EQ(nodes + 2 * 99, NodesUsed()) << "only the undo copy took nodes";
}

// The channel kind's own limit: a disk recorder holds at most eight
// keyframes with a file, counting the one the working DTB would add.
// Keyframes of 10 frames from 0, the position on keyframe 2.
TEST_F(KfEditInsTest, DiskRecorderTakesNoNinthFileKeyframe) {
  struct Case {
    const char* name;
    int devType, files, plain;
    bool fileInWork;
    int count;
  } cases[] = {
      {"disk recorder, eight files and a file to add: refused", 3, 8, 0, true, 8},
      {"disk recorder, eight files and a plain one: refused", 3, 8, 2, true, 10},
      {"disk recorder, eight files, the new keyframe without a file", 3, 8, 0, false, 9},
      {"disk recorder, seven files and a file to add", 3, 7, 1, true, 9},
      {"not a disk recorder: no file limit", 0, 8, 0, true, 9},
  };
  for (const Case& c : cases) {
    g_devType = c.devType;
    kfRegFree(kCh, 0);
    std::vector<Kf> kfs(static_cast<size_t>(c.files), Kf{10, FileDev("clip")});
    kfs.insert(kfs.end(), static_cast<size_t>(c.plain), Kf{10, Dev(2, "k")});
    ASSERT_TRUE(Write(kCh, 0, kfs)) << c.name;
    memcpy(kfl_getDtbAdr(kCh, kfstore::kDtbs), (c.fileInWork ? FileDev("next") : Dev(0, "")).data(), 40);
    At(10);
    Do({0x60, 0});
    EXPECT_EQ(c.count, Count(0)) << c.name;
  }
}

// Modify: the working DTB's changed field (byte 8 of the device DTB) goes
// into the edit area's keyframes or the current one; with constant
// durations a position off a keyframe gets a new keyframe (a copy of the
// working DTB) instead, and the current keyframe outside the area is
// modified too.  Keyframes at 100, 150 and 200, each 50 long.
TEST_F(KfEditInsTest, ModifyTheAreaOrTheCurrentKeyframe) {
  const Bytes none{0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes first_two{0x10, 0x03, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00};  // 100 to 150
  const Bytes first{0x10, 0x03, 0x00, 0x01, 0x00, 0x10, 0x03, 0x00, 0x01, 0x00};      // 100 to 100
  struct Case {
    const char* name;
    uint8_t durMode;
    double at;
    Bytes area;
    uint64_t track;
    std::vector<int> positions;
    std::vector<bool> modified;
  } cases[] = {
      {"variable, on keyframe 2", 0, 150, none, 1, {100, 150, 200}, {false, true, false}},
      {"variable, between 2 and 3", 0, 170, none, 1, {100, 150, 200}, {false, true, false}},
      {"variable, before the first", 0, 50, none, 1, {100, 150, 200}, {false, false, false}},
      {"variable, area 1-2", 0, 170, first_two, 1, {100, 150, 200}, {true, true, false}},
      {"variable, area 1, on keyframe 3", 0, 200, first, 1, {100, 150, 200}, {true, false, false}},
      {"constant, area 1, on keyframe 3", 1, 200, first, 1, {100, 150, 200}, {true, false, true}},
      {"constant, on keyframe 2", 1, 150, none, 1, {100, 150, 200}, {false, true, false}},
      {"constant, between 2 and 3: a new keyframe", 1, 170, none, 1, {100, 150, 170, 200}, {false, false, true, false}},
      {"constant, before the first: a new keyframe", 1, 50, none, 1, {50, 100, 150, 200}, {true, false, false, false}},
      {"no track 0", 0, 150, none, 2, {100, 150, 200}, {false, false, false}},
  };
  for (const Case& c : cases) {
    kfRegFree(kCh, 0);
    ASSERT_TRUE(Durations({50, 50, 50})) << c.name;
    kfStore_Efcb(kCh, 0)->delay = 100;
    kfCtrlTbl[0].edit.track[kCh] = c.track;
    K().durMode = c.durMode;
    At(c.at);
    uint8_t* work = kfl_getDtbAdr(kCh, kfstore::kDtbs);
    const Bytes dtb = Dev(2, "k");
    memcpy(work, dtb.data(), dtb.size());
    kflModallAllParamInit(kCh);
    memset(work + 8, 0x12, 4);
    Bytes cmd{0x62, 0, 0x00};
    cmd.insert(cmd.end(), c.area.begin(), c.area.end());
    Edit(cmd);
    ASSERT_EQ(1, K().cmdStage.load()) << c.name;
    kfcEditBkGd(kCh);
    EXPECT_EQ(c.positions, Positions()) << c.name;
    std::vector<bool> modified;
    for (int k = 0; k < Count(0); ++k) modified.push_back(kfl_getDtbAdr(kCh, kfpGetDtbIndex(kCh, k, 1))[8] == 0x12);
    EXPECT_EQ(c.modified, modified) << c.name;
    EXPECT_EQ(3, Count(251)) << c.name << ": the undo copy";
    kfcEditMain(kCh);
    kfRunStop(kCh);
  }
}

// The loop's start and end keyframes are followed through an added
// keyframe; a loop that is off keeps its fields, and a loop whose end
// keyframe is gone goes off.  Keyframes at 100, 150 and 200, loop 2-3.
TEST_F(KfEditInsTest, LoopFollowsItsKeyframesThroughAnEdit) {
  struct Case {
    const char* name;
    uint8_t code, durMode, flags;
    double at;
    uint8_t start, end, flagsAfter;
  } cases[] = {
      {"insert before the first", 0x60, 0, 1, 50, 3, 4, 1},
      {"insert between 1 and 2", 0x60, 0, 1, 120, 3, 4, 1},
      {"insert between 2 and 3", 0x60, 0, 1, 170, 2, 4, 1},
      {"insert after the last", 0x60, 0, 1, 300, 2, 3, 1},
      {"modify adding between 1 and 2", 0x62, 1, 1, 120, 3, 4, 1},
      {"loop off: untouched", 0x60, 0, 0, 50, 2, 3, 0},
  };
  for (const Case& c : cases) {
    kfRegFree(kCh, 0);
    ASSERT_TRUE(Durations({50, 50, 50})) << c.name;
    KF_EFCB* e = kfStore_Efcb(kCh, 0);
    e->delay = 100;
    e->loopStart = 2;
    e->loopEnd = 3;
    e->loopFlags = c.flags;
    K().durMode = c.durMode;
    At(c.at);
    Bytes cmd{c.code, 0};
    if (c.code == 0x62) cmd.insert(cmd.end(), {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Edit(cmd);
    kfcEditBkGd(kCh);
    ASSERT_EQ(4, Count(0)) << c.name;
    EXPECT_EQ(c.start, e->loopStart) << c.name;
    EXPECT_EQ(c.end, e->loopEnd) << c.name;
    EXPECT_EQ(c.flagsAfter, e->loopFlags) << c.name;
    kfcEditMain(kCh);
    kfRunStop(kCh);
  }
  // The end keyframe unlinked between the two: loop end 0, the loop off.
  kfRegFree(kCh, 0);
  ASSERT_TRUE(Durations({50, 50, 50}));
  KF_EFCB* e = kfStore_Efcb(kCh, 0);
  e->loopStart = 2;
  e->loopEnd = 3;
  e->loopFlags = 1;
  kfcEditLoopOnKfBefore(kCh, 0);
  const int second = kfStore_KfNode(e, 0, 1);
  kfStore_Node(second)->next = -1;
  e->track[0].tail = static_cast<int16_t>(second);
  kfcEditLoopOnKfAfter(kCh, 0);
  EXPECT_EQ(2, e->loopStart);
  EXPECT_EQ(0, e->loopEnd);
  EXPECT_EQ(0, e->loopFlags);
}

// With the debug switch on, the background step lists the working
// register after the edit: each track, then each keyframe's list node,
// links and DTB (with its duration on track 0).  The background
// semaphore made at start stays untouched by the edit.
TEST_F(KfEditInsTest, EditListingAndTheBackgroundSemaphore) {
  ASSERT_EQ(1, kfcSemBkGdValue()) << "made at start with 1";
  ASSERT_TRUE(Durations({50, 50}));
  kfStore_Efcb(kCh, 0)->delay = 100;
  At(130);
  const uint32_t saved = kfDebugSwitch;
  kfDebugSwitch = saved | 1;
  Do({0x60, 0});
  kfDebugSwitch = saved;
  const KF_EFCB* e = kfStore_Efcb(kCh, 0);
  EXPECT_TRUE(LogHas("\tTLine:0, Kind:1, Vol:3/99, Dur:50, Delay:100, F-Lst:" + std::to_string(e->track[0].head) +
                     ", L-Lst:" + std::to_string(e->track[0].tail) + "\n"))
      << LogText();
  EXPECT_EQ(6, LogCount("\t Lst:")) << "three keyframes on each track";
  const int second = kfStore_KfNode(e, 0, 1);
  const KF_DTBLST* n = kfStore_Node(second);
  EXPECT_TRUE(LogHas("\t Lst:" + std::to_string(second) + ", Prv:" + std::to_string(n->prev) + ", Nxt:" +
                     std::to_string(n->next) + ", Index:" + std::to_string(n->dtb) + ", Dur:20\n"))
      << LogText();
  EXPECT_EQ(2 + 3, LogCount(", Dur:")) << "the two track lines, then track 0's keyframes only";
  EXPECT_EQ(1, kfcSemBkGdValue()) << "not taken by the edit";
  EXPECT_EQ(0, kfcSemBkGdTake());
  EXPECT_EQ(0, kfcSemBkGdValue());
  EXPECT_EQ(0, kfcSemBkGdGive());
  EXPECT_EQ(1, kfcSemBkGdValue());
  kfcSemBkGdDestroy();
  EXPECT_EQ(-1, kfcSemBkGdValue());
  EXPECT_EQ(-1, kfcSemBkGdTake()) << "gone: no wait";
  EXPECT_EQ(0, kfcSemBkGdInit());
  EXPECT_EQ(1, kfcSemBkGdValue());
}

// The automatic first keyframe asks the limits of any insertion: a DTB
// left in the register pool, and on the macro channel room there for the
// working event's cells (its data cells and its head).
TEST_F(KfEditInsTest, AutoInsertAfterRecallingAnEmptyRegister) {
  struct Case {
    const char* name;
    int ch;
    int freeCells;  // free register pool DTBs (-1: all)
    int eventData;  // data cells of the macro work event
    int count;
    const char* log;
  } cases[] = {
      {"device channel", 0, -1, 0, 1, nullptr},
      {"device channel, no register DTB left", 0, 0, 0, 0, "kfcEditCheckNewDtbList:Error 3, Ch:0, Tl:0"},
      {"macro channel, room for 4 + 1 cells", 15, 5, 4, 1, nullptr},
      {"macro channel, 5 + 1 cells and room for 5", 15, 5, 5, 0, nullptr},
  };
  for (const Case& c : cases) {
    kfRegFree(c.ch, 0);
    K(c.ch).workModified = 0;
    K(c.ch).curKf = 0;
    K(c.ch).editPos = 0;
    kfCtrlTbl[2].edit.track[c.ch] = 1;
    SetMacroWorkEvent(MacroEvent(c.eventData));
    uint8_t* rem = kfl_getDtbRem(c.ch);
    const int pool = c.ch == 15 ? kfstore::kMacroRegPoolEnd : kfstore::kRegPoolEnd;
    for (int i = 0; i < pool; ++i) rem[i] = c.freeCells < 0 || i < c.freeCells ? KF_REM_FREE : KF_REM_USED;
    kfcEditAutoInsert(c.ch, 2);
    for (int i = c.freeCells < 0 ? pool : c.freeCells; i < pool; ++i) rem[i] = KF_REM_FREE;
    EXPECT_EQ(c.count, kfStore_Efcb(c.ch, 0)->count) << c.name;
    EXPECT_EQ(c.count, K(c.ch).workModified) << c.name;
    if (c.count == 1) {
      EXPECT_EQ(0u, kfStore_Efcb(c.ch, 0)->delay) << c.name;
      EXPECT_EQ(1, K(c.ch).curKf) << c.name;
      EXPECT_EQ(2, K(c.ch).editPos) << c.name;
    }
    if (c.ch == 15 && c.count == 1) {
      EXPECT_EQ(c.eventData + 1, kfpGetRegDtbCount(15, 0)) << c.name;
    }
    if (c.log) {
      EXPECT_TRUE(LogHas(c.log)) << c.name << LogText();
    }
  }
  // A table above 7 or a channel outside the table's edit region: nothing.
  kfRegFree(kCh, 0);
  kfcEditAutoInsert(kCh, 8);
  kfCtrlTbl[2].edit.track[kCh] = 0;
  kfcEditAutoInsert(kCh, 2);
  EXPECT_EQ(0, Count(0));
}
}  // namespace

namespace {
// Delete, copy and paste through the edit dispatch.  Every register is
// written with named data DTBs, so that the order of the keyframes after
// the edit shows which ones moved.
class KfEditCutTest : public KfEditInsTest {
 protected:
  static constexpr int kEditUndoReg = 251;
  void SetUp() override {
    KfEditInsTest::SetUp();
    kfcEditPasteBufInit(kCh);
    K().pasteValid = 0;
  }
  // The working register: one keyframe per duration, named by `names`,
  // the effect duration set as the background step leaves it.
  void Reg(const std::vector<int16_t>& durs, int delay, const std::string& names) {
    kfRegFree(kCh, 0);
    std::vector<Kf> kfs;
    for (size_t i = 0; i < durs.size(); ++i) kfs.push_back({durs[i], Dev(2, names.substr(i, 1).c_str())});
    if (!kfs.empty()) {
      ASSERT_TRUE(Write(kCh, 0, kfs));
    }
    KF_EFCB* e = kfStore_Efcb(kCh, 0);
    e->delay = static_cast<uint32_t>(delay);
    int sum = 0;
    for (size_t i = 0; i + 1 < durs.size(); ++i) sum += durs[i];
    e->effDur = static_cast<uint32_t>(sum);
  }
  std::string Names() {
    std::string s;
    for (int k = 0; k < Count(0); ++k) s += Name(kCh, 0, k);
    return s;
  }
  // The paste buffer's slots in use: their names and durations.
  std::string BufNames() {
    std::string s;
    for (int i = 0; i < kPasteSlots && PasteDtbUsed[kCh][1][i] == 1; ++i)
      s += reinterpret_cast<const char*>(PasteDtbMainDev[kCh][i] + 16);
    return s;
  }
  std::vector<int> BufDurs() {
    std::vector<int> v;
    for (int i = 0; i < kPasteSlots && PasteDtbUsed[kCh][0][i] == 1; ++i) v.push_back(PasteDtbDur[kCh][i].dur);
    return v;
  }
  // An area field from `from` to `to` (frames at 30 fps from 01:00:00:00).
  static Bytes Area(int from, int to) {
    Bytes a;
    for (int f : {from, to}) {
      const int v[4] = {f % 30, f / 30 % 60, f / 1800 % 60, 1};
      for (int x : v) a.push_back(static_cast<uint8_t>(x / 10 << 4 | x % 10));
      a.push_back(0);
    }
    return a;
  }
  static Bytes NoArea() { return {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; }
  static Bytes Cmd(uint8_t code, const Bytes& area) {
    Bytes c(2 + area.size(), 0);
    c[0] = code;
    std::copy(area.begin(), area.end(), c.begin() + 2);
    return c;
  }
  // The operation alone (the foreground step follows with Finish).
  static void Bkgd(const Bytes& cmd) {
    Edit(cmd);
    ASSERT_EQ(1, K().cmdStage.load()) << "handed over";
    kfcEditBkGd(kCh);
  }
  static void Finish() {
    kfcEditMain(kCh);
    kfRunStop(kCh);
  }
  // Copies keyframes of a source register {10, 20, 30} named x, y, z
  // (delay 0, positions 0, 10, 30) into the buffer.
  void CopyFromSource(int from, int to) {
    Reg({10, 20, 30}, 0, "xyz");
    K().durMode = 0;
    At(0);
    Bkgd(Cmd(0x64, Area(from, to)));
    Finish();
    ASSERT_EQ(1, K().pasteValid);
  }
};

// Keyframes at 100, 110, 130, 160 and 200 (durations 10, 20, 30, 40, 50).
TEST_F(KfEditCutTest, DeleteTheCurrentKeyframeOrTheArea) {
  struct Case {
    const char* name;
    uint8_t durMode;
    double at;
    Bytes area;
    uint64_t track;
    std::vector<int> positions, durations;
    std::string names, cut;
    std::vector<int> cutDurs;
    int curKf;
  } cases[] = {
      {"variable, area 2-3", 0, 100, Area(110, 130), 1, {100, 110, 150}, {10, 40, 50}, "ade", "bc", {20, 30}, 1},
      {"constant, area 2-3", 1, 100, Area(110, 130), 1, {100, 160, 200}, {60, 40, 50}, "ade", "bc", {20, 30}, 1},
      {"variable, keyframe 2", 0, 110, NoArea(), 1, {100, 110, 140, 180}, {10, 30, 40, 50}, "acde", "b", {20}, 2},
      {"constant, keyframe 2", 1, 110, NoArea(), 1, {100, 130, 160, 200}, {30, 30, 40, 50}, "acde", "b", {20}, 1},
      {"constant, keyframe 1: the delay grows", 1, 100, NoArea(), 1, {110, 130, 160, 200}, {20, 30, 40, 50}, "bcde", "a",
       {10}, 0},
      {"variable, the last keyframe", 0, 200, NoArea(), 1, {100, 110, 130, 160}, {10, 20, 30, 40}, "abcd", "e", {50}, 4},
      // Keyframe 5's own duration is not part of the effect: only 4's goes to keyframe 3.
      {"constant, area 4-5 to the end", 1, 130, Area(160, 200), 1, {100, 110, 130}, {10, 20, 70}, "abc", "de", {40, 50},
       3},
      {"area 1-5: everything", 0, 130, Area(100, 200), 1, {}, {}, "", "abcde", {10, 20, 30, 40, 50}, 0},
      {"constant between keyframes: refused", 1, 120, NoArea(), 1, {100, 110, 130, 160, 200}, {10, 20, 30, 40, 50},
       "abcde", "", {}, 2},
      {"before the delay: refused", 0, 50, NoArea(), 1, {100, 110, 130, 160, 200}, {10, 20, 30, 40, 50}, "abcde", "", {},
       0},
      {"constant, area past the effect: refused", 1, 100, Area(210, 230), 1, {100, 110, 130, 160, 200},
       {10, 20, 30, 40, 50}, "abcde", "", {}, 1},
      {"no track 0: refused", 0, 110, NoArea(), 2, {100, 110, 130, 160, 200}, {10, 20, 30, 40, 50}, "abcde", "", {}, 2},
  };
  for (const Case& c : cases) {
    Reg({10, 20, 30, 40, 50}, 100, "abcde");
    kfcEditPasteBufInit(kCh);
    K().pasteValid = 0;
    kfCtrlTbl[0].edit.track[kCh] = c.track;
    K().durMode = c.durMode;
    At(c.at);
    kfcInsertOff(kCh);
    Bkgd(Cmd(0x63, c.area));
    EXPECT_EQ(c.positions, Positions()) << c.name;
    EXPECT_EQ(c.durations, Durs()) << c.name;
    EXPECT_EQ(c.names, Names()) << c.name;
    EXPECT_EQ(c.cut, BufNames()) << c.name;
    EXPECT_EQ(c.cutDurs, BufDurs()) << c.name;
    EXPECT_EQ(c.cut.empty() ? 0 : 1, K().pasteValid) << c.name;
    EXPECT_EQ(c.curKf, K().curKf) << c.name;
    EXPECT_TRUE(kfcInsertGet(kCh)) << c.name << ": set also when refused";
    if (c.positions.empty()) {
      EXPECT_EQ(0u, kfStore_Efcb(kCh, 0)->delay) << c.name;
      EXPECT_DOUBLE_EQ(0, K().curPos[0]) << c.name;
      EXPECT_EQ(-1, kfStore_Efcb(kCh, 0)->track[1].head) << c.name;
    }
    Finish();
    kfCtrlTbl[0].edit.track[kCh] = 1;
    Do({0x6F, 0});
    EXPECT_EQ((std::vector<int>{100, 110, 130, 160, 200}), Positions()) << c.name << ": undone";
    EXPECT_EQ("abcde", Names()) << c.name << ": undone";
  }
}

// Copy fills the buffer from its first slot and leaves the register as it
// is (no undo copy).  Keyframes x, y, z at 100, 110 and 130.
TEST_F(KfEditCutTest, CopyTakesTheAreaTheCurrentOrTheFirstKeyframe) {
  struct Case {
    const char* name;
    bool empty;
    double at;
    Bytes area;
    std::string copied;
    std::vector<int> durs;
  } cases[] = {
      {"the current keyframe", false, 110, NoArea(), "y", {20}},
      {"no current keyframe: the first", false, 50, NoArea(), "x", {10}},
      {"the area", false, 110, Area(100, 130), "xyz", {10, 20, 30}},
      {"an empty register: nothing", true, 100, NoArea(), "", {}},
  };
  for (const Case& c : cases) {
    if (c.empty)
      Reg({}, 100, "");
    else
      Reg({10, 20, 30}, 100, "xyz");
    kfRegFree(kCh, kEditUndoReg);
    PasteDtbUsed[kCh][0][0] = PasteDtbUsed[kCh][1][0] = 1;  // an earlier copy
    K().pasteValid = 0;
    kfcDelayOff(kCh);
    At(c.at);
    Bkgd(Cmd(0x64, c.area));
    EXPECT_EQ(c.copied, BufNames()) << c.name;
    EXPECT_EQ(c.durs, BufDurs()) << c.name;
    EXPECT_EQ(1, K().pasteValid) << c.name;
    EXPECT_TRUE(kfcDelayGet(kCh)) << c.name;
    EXPECT_EQ(c.empty ? "" : "xyz", Names()) << c.name;
    EXPECT_EQ(0, Count(kEditUndoReg)) << c.name;
    Finish();
  }
}

// The cut keyframes' nodes and DTBs go back to the pools; the undo copy
// keeps its own.
TEST_F(KfEditCutTest, DeleteReturnsTheNodes) {
  Reg({10, 20, 30, 40, 50}, 100, "abcde");
  const int nodes = NodesUsed();
  K().durMode = 0;
  At(100);
  Bkgd(Cmd(0x63, Area(110, 130)));
  Finish();
  EXPECT_EQ(nodes - 2 * 2 + 2 * 5, NodesUsed());
}

// A copy of y (20) and z (30), or of x, y and z, pasted into keyframes
// a, b, c at 100, 150 and 200 (durations 50).
TEST_F(KfEditCutTest, CopyThenPaste) {
  struct Case {
    const char* name;
    bool all;  // x, y, z copied (else y, z)
    std::vector<int16_t> durs;
    std::string target;
    uint8_t code, durMode;
    double at;
    std::vector<int> positions, durations;
    std::string names;
    int curKf;
    double curPos;
  } cases[] = {
      {"before keyframe 2, variable", false, {50, 50, 50}, "abc", 0x65, 0, 150, {100, 150, 170, 200, 250},
       {50, 20, 30, 50, 50}, "ayzbc", 2, 150},
      {"before the first, variable", false, {50, 50, 50}, "abc", 0x65, 0, 100, {100, 120, 150, 200, 250},
       {20, 30, 50, 50, 50}, "yzabc", 1, 100},
      {"after keyframe 2, variable", false, {50, 50, 50}, "abc", 0x66, 0, 150, {100, 150, 200, 220, 250},
       {50, 50, 20, 30, 50}, "abyzc", 4, 220},
      // The position lands on the last pasted keyframe also from between keyframes.
      {"after keyframe 2 from between 2 and 3, variable", false, {50, 50, 50}, "abc", 0x66, 0, 170,
       {100, 150, 200, 220, 250}, {50, 50, 20, 30, 50}, "abyzc", 4, 220},
      {"overwrite is paste after", false, {50, 50, 50}, "abc", 0x67, 0, 150, {100, 150, 200, 220, 250},
       {50, 50, 20, 30, 50}, "abyzc", 4, 220},
      {"after the last, variable: appended", false, {50, 50, 50}, "abc", 0x66, 0, 200, {100, 150, 200, 250, 270},
       {50, 50, 50, 20, 30}, "abcyz", 5, 270},
      {"into an empty register at 40", false, {}, "", 0x66, 0, 40, {40, 60}, {20, 30}, "yz", 1, 40},
      {"after keyframe 2, constant", false, {50, 50, 50}, "abc", 0x66, 1, 150, {100, 150, 150, 170, 200},
       {50, 0, 20, 30, 50}, "abyzc", 2, 150},
      {"before keyframe 2, constant: b overwritten", false, {50, 50, 50}, "abc", 0x65, 1, 150, {100, 150, 170, 200},
       {50, 20, 30, 50}, "ayzc", 1, 150},
      {"before the first, constant: a overwritten", false, {50, 50, 50}, "abc", 0x65, 1, 100, {100, 120, 150, 200},
       {20, 30, 50, 50}, "yzbc", 0, 100},
      {"between 2 and 3, constant", false, {50, 50, 50}, "abc", 0x66, 1, 160, {100, 150, 160, 180, 200},
       {50, 10, 20, 20, 50}, "abyzc", 2, 160},
      // Keyframes a-d at 100, 120, 140 and 180; the block of 10, 20 and 30
      // after a at 100 covers 100 to 130: a gets 0, b goes, c stays at 140.
      {"constant, the block over keyframe b", true, {20, 20, 40, 5}, "abcd", 0x66, 1, 100,
       {100, 100, 110, 130, 140, 180}, {0, 10, 20, 10, 40, 5}, "axyzcd", 1, 100},
  };
  for (const Case& c : cases) {
    CopyFromSource(c.all ? 0 : 10, 30);
    ASSERT_EQ(c.all ? "xyz" : "yz", BufNames()) << c.name;
    Reg(c.durs, 100, c.target);
    K().durMode = c.durMode;
    At(c.at);
    kfcInsertOff(kCh);
    Bkgd({c.code, 0});
    EXPECT_EQ(c.positions, Positions()) << c.name;
    EXPECT_EQ(c.durations, Durs()) << c.name;
    EXPECT_EQ(c.names, Names()) << c.name;
    EXPECT_EQ(c.curKf, K().curKf) << c.name;
    EXPECT_DOUBLE_EQ(c.curPos, K().curPos[0]) << c.name;
    EXPECT_TRUE(kfcInsertGet(kCh)) << c.name;
    EXPECT_EQ(c.all ? "xyz" : "yz", BufNames()) << c.name << ": the buffer stays for the next paste";
    Finish();
    Do({0x6F, 0});
    EXPECT_EQ(c.target, Names()) << c.name << ": undone";
    EXPECT_EQ(static_cast<int>(c.durs.size()), Count(0)) << c.name << ": undone";
  }
}

// A paste that cannot be made changes nothing; only the undo copy takes
// nodes.  Keyframes a, b, c at 100, 150, 200.
TEST_F(KfEditCutTest, PastesThatAreRefused) {
  struct Case {
    const char* name;
    int keyframes;  // the target's count (durations 1), else a, b, c
    double at;
    uint8_t kind1;  // the buffer's noted kind of track 1 (0: as copied)
    bool filled;
    bool pasted;
    const char* log;
  } cases[] = {
      {"98 + 2 keyframes: no room", 98, 100, 0, true, false, "kfcEditPastePreproc:Error"},
      {"97 + 2 keyframes: the last room", 97, 100, 0, true, true, nullptr},
      {"a P-BUS copy into a device channel", 0, 150, 3, true, false, nullptr},
      {"before the first keyframe", 0, 50, 0, true, false, nullptr},
      {"after the last keyframe", 0, 260, 0, true, false, nullptr},
  };
  for (const Case& c : cases) {
    CopyFromSource(10, 30);
    if (c.kind1) PasteDtbKind[kCh][1] = c.kind1;
    if (c.keyframes)
      Reg(std::vector<int16_t>(static_cast<size_t>(c.keyframes), 1), 100, std::string(static_cast<size_t>(c.keyframes), 'a'));
    else
      Reg({50, 50, 50}, 100, "abc");
    kfRegFree(kCh, kEditUndoReg);
    const int count = Count(0), nodes = NodesUsed();
    K().durMode = 0;
    At(c.at);
    Bkgd({0x66, 0});
    EXPECT_EQ(count + (c.pasted ? 2 : 0), Count(0)) << c.name;
    if (!c.pasted) {
      EXPECT_EQ(nodes + 2 * count, NodesUsed()) << c.name << ": the undo copy only";
    }
    if (c.log) {
      EXPECT_TRUE(LogHas(c.log)) << c.name << LogText();
    }
    Finish();
  }
  // Nothing in the buffer: no paste and no undo copy.
  Reg({50, 50, 50}, 100, "abc");
  kfRegFree(kCh, kEditUndoReg);
  K().pasteValid = 0;
  At(150);
  Bkgd({0x66, 0});
  Finish();
  EXPECT_EQ("abc", Names());
  EXPECT_EQ(0, Count(kEditUndoReg));
}

// The loop's keyframes are followed through deletes and pastes.
// Keyframes a-e at 100, 150, 200, 250, 300, loop 4-5.
TEST_F(KfEditCutTest, LoopFollowsItsKeyframes) {
  struct Case {
    const char* name;
    Bytes cmd;
    double at;
    uint8_t start, end, flags;
  } cases[] = {
      {"delete 2-3", Cmd(0x63, Area(150, 200)), 100, 2, 3, 1},
      {"delete the end keyframe", Cmd(0x63, NoArea()), 300, 4, 0, 0},
      {"delete the start keyframe", Cmd(0x63, NoArea()), 250, 0, 4, 0},
      {"paste two before the first", {0x65, 0}, 100, 6, 7, 1},
      {"paste two after the end", {0x66, 0}, 300, 4, 5, 1},
  };
  for (const Case& c : cases) {
    CopyFromSource(10, 30);
    Reg({50, 50, 50, 50, 50}, 100, "abcde");
    KF_EFCB* e = kfStore_Efcb(kCh, 0);
    e->loopStart = 4;
    e->loopEnd = 5;
    e->loopFlags = 1;
    K().durMode = 0;
    At(c.at);
    Bkgd(c.cmd);
    EXPECT_EQ(c.start, e->loopStart) << c.name;
    EXPECT_EQ(c.end, e->loopEnd) << c.name;
    EXPECT_EQ(c.flags, e->loopFlags) << c.name;
    Finish();
  }
}
}  // namespace

namespace {
// The paste check of a disk recorder channel: at most eight keyframes
// with a file, counting the pasted ones.  The buffer holds two copies
// (x, y), the target register a run of file keyframes from 100, 10 apart;
// the paste goes after the last.
TEST_F(KfEditCutTest, DiskRecorderPasteKeepsAtMostEightFiles) {
  struct Case {
    const char* name;
    int devType, files;
    bool secondIsFile;
    int count;
  } cases[] = {
      {"7 files + 2 file copies: refused", 3, 7, true, 7},
      {"7 files + a file and a plain copy: 8", 3, 7, false, 9},
      {"8 files + 2 file copies: refused", 3, 8, true, 8},
      {"6 files + 2 file copies: 8", 3, 6, true, 8},
      {"not a disk recorder: no file limit", 0, 7, true, 9},
  };
  for (const Case& c : cases) {
    g_devType = c.devType;
    kfRegFree(kCh, 0);
    ASSERT_TRUE(Write(kCh, 0, {{10, FileDev("x")}, {10, c.secondIsFile ? FileDev("y") : Dev(2, "y")}})) << c.name;
    K().durMode = 0;
    At(0);
    Bkgd(Cmd(0x64, Area(0, 10)));
    Finish();
    ASSERT_EQ("xy", BufNames()) << c.name;
    kfRegFree(kCh, 0);
    ASSERT_TRUE(Write(kCh, 0, std::vector<Kf>(static_cast<size_t>(c.files), Kf{10, FileDev("f")}))) << c.name;
    kfStore_Efcb(kCh, 0)->delay = 100;
    At(100 + 10 * (c.files - 1));
    Bkgd({0x66, 0});
    EXPECT_EQ(c.count, Count(0)) << c.name;
    EXPECT_EQ(c.count > c.files ? "xy" : "", Names().substr(static_cast<size_t>(c.files))) << c.name;
    Finish();
  }
}

// Delete, copy and paste on the macro channel: the paste buffer holds
// whole events (head and data cells) and a paste takes the cells again;
// the register's 1,000 cells and the register pool's room are checked
// before any DTB is taken.  Macro keyframes are 10 frames long, from 0.
class KfEditMacroTest : public KfEditCutTest {
 protected:
  static constexpr int kMacro = 15;
  void SetUp() override {
    KfEditCutTest::SetUp();
    kfCtrlTbl[0].edit.mask = 1u << kMacro;
    kfCtrlTbl[0].edit.track[kMacro] = 1;
    M().editMode = 1;
    M().curReg = 5;
    kfcEditPasteBufInit(kMacro);
  }
  static KF_INFO& M() { return Kfinfo[kMacro]; }
  // The working register: one event per entry, tagged 'a', 'b', ...
  static void Events(const std::vector<int>& data) {
    kfRegFree(kMacro, 0);
    std::vector<Bytes> events;
    for (size_t i = 0; i < data.size(); ++i) events.push_back(MacroEvent(data[i], static_cast<uint8_t>('a' + i)));
    ASSERT_TRUE(StoreMacro(0, "M", 0, events));
    kfStore_Efcb(kMacro, 0)->delay = 0;
  }
  static const uint8_t* Head(int k) { return Getp_dtbMacroMain(0, kfStore_KfDtb(kMacro, 0, 1, k)); }
  // The tags of the working register's events, and their data cells.
  static std::string Tags() {
    std::string s;
    for (int k = 0; k < kfStore_Efcb(kMacro, 0)->count; ++k) s += static_cast<char>(Head(k)[6]);
    return s;
  }
  static std::vector<int> DataCells() {
    std::vector<int> v;
    for (int k = 0; k < kfStore_Efcb(kMacro, 0)->count; ++k)
      v.push_back(MacroGetCellCount(Getp_dtbMacroMain(0, 0), kfstore::kMacroDtbs, Head(k)));
    return v;
  }
  // The paste buffer's events: their tags and where each starts.
  static std::string BufTags() {
    std::string s;
    for (int i = 0; i < kPasteSlots && PasteDtbUsed[kMacro][1][i] == 1; ++i)
      s += static_cast<char>(PasteDtbMainMacro[PasteMacroIndex[i]][6]);
    return s;
  }
  // Cells of channel 15 in use, the undo register's freed first.
  static int CellsUsed() {
    kfRegFree(kMacro, kEditUndoReg);
    int n = 0;
    for (int i = 0; i < kfstore::kMacroDtbs; ++i) n += kfl_getDtbRem(kMacro)[i] == KF_REM_USED;
    return n;
  }
  static void MAt(double pos) {
    M().curEfcb = kfStore_Efcb(kMacro, 0);
    M().curPos[0] = M().curPos[1] = pos;
    kfcCrntStatGet(kMacro);
  }
  static void MDo(const Bytes& cmd) {
    Edit(cmd);
    ASSERT_EQ(1, M().cmdStage.load()) << "handed over";
    kfcEditBkGd(kMacro);
    kfcEditMain(kMacro);
    kfRunStop(kMacro);
  }
};

// Events a, b, c of 2, 3 and 4 data cells (3 + 4 + 5 = 12 cells) at 0, 10, 20.
TEST_F(KfEditMacroTest, DeleteCopyAndPasteMoveWholeEvents) {
  Events({2, 3, 4});
  ASSERT_EQ(12, kfpGetRegDtbCount(kMacro, 0));
  const int used = CellsUsed();
  // Delete b: its 4 cells go to the buffer and back to the pool.
  MAt(10);
  MDo(Cmd(0x63, NoArea()));
  EXPECT_EQ("ac", Tags());
  EXPECT_EQ((std::vector<int>{2, 4}), DataCells());
  EXPECT_EQ(8, kfpGetRegDtbCount(kMacro, 0));
  EXPECT_EQ(used - 4, CellsUsed());
  EXPECT_EQ("b", BufTags());
  EXPECT_EQ(4, PasteMacroIndex[1]) << "the next event starts past b's head and 3 data cells";
  EXPECT_EQ(3, MacroGetCellCount(PasteDtbMainMacro[0], kPasteMacroCells, nullptr));
  EXPECT_EQ(10, kflPasteDurRead(kMacro, 0, 0));
  // Paste it after c (now keyframe 2 at 10): b is last again, its 4 cells taken.
  MAt(10);
  MDo({0x66, 0});
  EXPECT_EQ("acb", Tags());
  EXPECT_EQ((std::vector<int>{2, 4, 3}), DataCells());
  EXPECT_EQ(12, kfpGetRegDtbCount(kMacro, 0));
  EXPECT_EQ(used, CellsUsed());
  EXPECT_DOUBLE_EQ(20, M().curPos[0]) << "on the pasted keyframe";
  const uint8_t* head = Head(2);
  const uint8_t* area = Getp_dtbMacroMain(0, 0);
  for (int i = 1, at = MacroCell_Get16(head + 4); i <= 3; ++i) {
    ASSERT_LT(at, kfstore::kMacroDtbs);
    EXPECT_EQ(i, area[at * kMacroCellBytes + 4]) << "data cell " << i << " in its order";
    at = MacroCell_Get16(area + at * kMacroCellBytes + 2);
  }
  // Copy all three: the buffer holds 3 + 5 + 4 cells; the register and the pool stay.
  MAt(0);
  MDo(Cmd(0x64, Area(0, 20)));
  EXPECT_EQ("acb", BufTags());
  EXPECT_EQ((std::vector<int16_t>{0, 3, 8, 12}), std::vector<int16_t>(PasteMacroIndex, PasteMacroIndex + 4));
  EXPECT_EQ("acb", Tags());
  EXPECT_EQ(used, CellsUsed());
}

// A paste must leave the register within 1,000 cells and the register
// pool able to hold it.  The buffer holds one event copied from a
// register of its own; the target holds `target` and the paste goes
// after its last keyframe.
TEST_F(KfEditMacroTest, PasteNeedsTheCellsOfItsEvents) {
  struct Case {
    const char* name;
    std::vector<int> target;
    int copied;     // data cells of the copied event
    int freeCells;  // free register pool cells (-1: all)
    bool pasted;
  } cases[] = {
      {"802 + 198 cells: exactly 1,000", {400, 400}, 197, -1, true},
      {"802 + 199 cells: one over", {400, 400}, 198, -1, false},
      {"3 + 5 cells, room for 8", {2}, 4, 8, true},
      {"3 + 5 cells, room for 7", {2}, 4, 7, false},
  };
  for (const Case& c : cases) {
    Events({c.copied});
    MAt(0);
    MDo(Cmd(0x64, NoArea()));
    ASSERT_EQ("a", BufTags()) << c.name;
    Events(c.target);
    const int cells = kfpGetRegDtbCount(kMacro, 0), used = CellsUsed();
    uint8_t* rem = kfl_getDtbRem(kMacro);
    const int pool = kfstore::kMacroRegPoolEnd;
    for (int i = 0; i < pool; ++i) rem[i] = c.freeCells < 0 || i < c.freeCells ? KF_REM_FREE : KF_REM_USED;
    const int n = static_cast<int>(c.target.size());
    MAt(10 * (n - 1));
    MDo({0x66, 0});
    for (int i = c.freeCells < 0 ? pool : c.freeCells; i < pool; ++i) rem[i] = KF_REM_FREE;
    const int taken = c.pasted ? c.copied + 1 : 0;
    EXPECT_EQ(n + (c.pasted ? 1 : 0), kfStore_Efcb(kMacro, 0)->count) << c.name;
    EXPECT_EQ(cells + taken, kfpGetRegDtbCount(kMacro, 0)) << c.name;
    EXPECT_EQ(used + taken, CellsUsed()) << c.name << ": a refused paste takes no cell";
  }
}
}  // namespace
