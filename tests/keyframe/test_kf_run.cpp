// The run engine field by field: RUN over the run area, stops at pause
// points, keyframe loops, auto reverse, go to timecode, refused standbys
// and the recall dissolve.
#include <gtest/gtest.h>

#include <vector>

#include "keyframe/kf_recall.h"
#include "keyframe/kf_run.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {
constexpr int kCh = 2;

class KfRunTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfReg_ResetForTest();
    SetRate(0);  // 30 fps
    // Keyframes at 10, 40 and 70 (delay 10, durations 30).
    ASSERT_TRUE(Write(kCh, 0, {{30, Dev(2, "a")}, {30, Dev(2, "b")}, {30, Dev(2, "c")}}));
    kfStore_Efcb(kCh, 0)->delay = 10;
    Kfinfo[kCh].curEfcb = kfStore_Efcb(kCh, 0);
    kfCtrlTbl[0].run.mask = 1u << kCh;
    kfCtrlTbl[0].run.track[kCh] = 1;
    frame_mode[kCh] = 0;
  }
  void TearDown() override {
    kfRunStop(kCh);
    KfFixture::TearDown();
  }
  static KF_INFO& K() { return Kfinfo[kCh]; }
  // Aligns the field clock: the next tick is a frame's first (`first`) or second field.
  static void Align(bool first) {
    while (true) {
      kfRunFieldTick();
      if (kfRunFirstField() != first) break;
    }
    // The tick just made is the opposite: the next one is as asked.
  }
  // One field: the clock ticks and the channel steps while it runs; the step's result (-1 idle).
  static int Field() {
    kfRunFieldTick();
    return K().runState.load() == 1 ? kfcRunMain(kCh, 0) : -1;
  }
  static void Area() { kfcRunAreaSet(kCh, &kfCtrlTbl[0].runAreaFrom[kCh], &kfCtrlTbl[0].runAreaTo[kCh]); }
  // RUN, then fields until the motion ends; the fields that moved the position.
  static int RunToStop(int limit = 1000) {
    Area();
    EXPECT_EQ(1, kfcRunStart(kCh, 0));
    int moved = 0;
    for (int i = 0; i < limit && K().runState.load() == 1; ++i) {
      const double before = K().curPos[0];
      Field();
      moved += K().curPos[0] != before;
    }
    return moved;
  }
};

TEST_F(KfRunTest, RunStartsOnAFirstFieldAndEndsAtTheLastKeyframe) {
  for (bool first : {true, false}) {
    kfRunStop(kCh);
    K().curPos[0] = K().curPos[1] = 0;
    Area();
    ASSERT_EQ(0.0f, kfCtrlTbl[0].runAreaFrom[kCh]);
    ASSERT_EQ(70.0f, kfCtrlTbl[0].runAreaTo[kCh]);
    Align(first);
    ASSERT_EQ(1, kfcRunStart(kCh, 0));
    EXPECT_EQ(first ? 1 : 0, Field()) << "a start on a second field waits for the next one";
    if (!first) {
      EXPECT_EQ(0.0, K().curPos[0]);
    }
    int fields = first ? 1 : 0;
    while (K().curPos[0] < 70) {
      ASSERT_EQ(1, Field());
      ++fields;
      ASSERT_LE(fields, 200);
    }
    EXPECT_EQ(140, fields);
    EXPECT_EQ(1, K().runState.load()) << "on the target for one field";
    Field();
    EXPECT_EQ(70.0, K().curPos[0]);
    EXPECT_EQ(0, K().runState.load());
    EXPECT_EQ(0, K().runTracks);
    EXPECT_EQ(0, K().runMode);
  }
  // Every running field raises the motion flags in all 8 tables.
  for (const KF_CTRL_TBL& t : kfCtrlTbl) {
    EXPECT_EQ(0x08, t.change[kCh][1] & 0x08);
    EXPECT_EQ(0x06, t.change[kCh][2] & 0x06);
  }
}

TEST_F(KfRunTest, StopNextKfStopsEveryRunAtTheNextKeyframe) {
  K().stopNextKf = 1;
  for (double at : {10.0, 40.0, 70.0}) {
    RunToStop();
    EXPECT_EQ(at, K().curPos[0]);
  }
}

TEST_F(KfRunTest, KeyframeLoopJumpsAndCounts) {
  KF_EFCB* w = kfStore_Efcb(kCh, 0);
  w->loopStart = 1;
  w->loopEnd = 2;
  w->loopFlags = 1;
  struct Case {
    uint8_t count;
    int jumps;         // jumps seen within the fields run
    bool ends;         // the run reaches 70 and ends
    uint8_t loopLeft;  // `loopCount` afterwards
  } cases[] = {{0, 6, false, 126}, {2, 2, true, 0}};
  for (const Case& c : cases) {
    kfRunStop(kCh);
    K().curPos[0] = K().curPos[1] = 0;
    w->loopCount = c.count;
    Area();
    kfcRunLoopCurrentSet(kCh);
    ASSERT_EQ(1, kfcRunStart(kCh, 0));
    int jumps = 0;
    for (int i = 0; i < 400 && K().runState.load() == 1; ++i) {
      for (KF_CTRL_TBL& t : kfCtrlTbl) t.change[kCh][3] = 0;
      const double before = K().curPos[0];
      Field();
      if (K().curPos[0] < before) {
        ++jumps;
        EXPECT_EQ(40.0, before + 0.5) << "jumps from keyframe 2";
        EXPECT_EQ(10.0, K().curPos[0]) << "to keyframe 1";
        for (const KF_CTRL_TBL& t : kfCtrlTbl) EXPECT_EQ(0x20, t.change[kCh][3] & 0x20);
      }
    }
    EXPECT_EQ(c.jumps, jumps) << int(c.count);
    EXPECT_EQ(c.ends, K().runState.load() == 0) << int(c.count);
    if (c.ends) {
      EXPECT_EQ(70.0, K().curPos[0]);
    }
    EXPECT_EQ(c.loopLeft, K().loopCount) << int(c.count);
  }
}

TEST_F(KfRunTest, AutoReverseTurnsAtTheLastKeyframeOrLoopsWithTheEffectLoop) {
  K().autoReverse = 1;
  RunToStop();
  EXPECT_EQ(70.0, K().curPos[0]);
  EXPECT_EQ(255, K().runDirection);
  RunToStop();
  EXPECT_EQ(0.0, K().curPos[0]) << "the reverse run goes back to the start";
  EXPECT_EQ(1, K().runDirection);

  // With the effect loop on, the run restarts at the loop start instead of ending.
  K().effAttr = 1;
  Area();
  ASSERT_EQ(1, kfcRunStart(kCh, 0));
  int restarts = 0;
  for (int i = 0; i < 400; ++i) {
    const double before = K().curPos[0];
    Field();
    restarts += K().curPos[0] < before;
  }
  EXPECT_EQ(1, K().runState.load());
  EXPECT_GE(restarts, 2);
  EXPECT_EQ(1, K().runDirection);
}

TEST_F(KfRunTest, GoToTimecodeIsClamped) {
  struct Case {
    int relative;
    uint8_t tc[5];  // frames, seconds, minutes, hours (BCD), keyframe index
    double target;
  } cases[] = {{0, {0, 0, 0x58, 0x00, 3}, -1799}, {1, {0, 0, 0, 0x02, 0}, 107999}, {0, {0, 0, 0, 0x01, 0}, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(1, kfcRunGoToTC(kCh, 0, c.relative, c.tc));
    EXPECT_EQ(c.target, K().curPos[0]);
    EXPECT_EQ(c.target, K().runTo);
    EXPECT_EQ(c.tc[4] | 0x80, K().kfMarker);
    EXPECT_EQ(7, K().runMode);
    EXPECT_EQ(7, K().motionStatus);
    kfRunStop(kCh);
    K().curPos[0] = K().curPos[1] = 0;
  }
}

TEST_F(KfRunTest, ChannelSemaphoresStartEmptyAndHoldOnePost) {
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(0, kfcSemPlayValue(ch)) << ch;
  EXPECT_EQ(0, kfcSemPlayGive(3));
  EXPECT_EQ(0, kfcSemPlayGive(3));
  EXPECT_EQ(1, kfcSemPlayValue(3)) << "limit 1";
  EXPECT_EQ(0, kfcSemPlayTake(3));
  EXPECT_EQ(0, kfcSemPlayValue(3));
  EXPECT_EQ(-1, kfcSemPlayGive(16));
}

TEST_F(KfRunTest, StandbyIsRefusedDuringAnEditOrForABadRow) {
  K().editCmd = 1;
  K().cmdStage.store(1);
  EXPECT_EQ(0, kfcRunStandby(kCh, 1, 0, 0, 0, 70, 0.5f));
  EXPECT_TRUE(LogHas("kfcRunStandby:Error 1"));
  EXPECT_EQ(0, K().runState.load());
  K().editCmd = 0;
  K().cmdStage.store(0);
  EXPECT_EQ(0, kfcRunStandby(kCh, 1, 0, 8, 0, 70, 0.5f));
  EXPECT_TRUE(LogHas("kfcRunStandby:Error 2"));
  EXPECT_EQ(0, K().runState.load());
}

TEST_F(KfRunTest, RecallDissolveCountsItsFieldsBeforeMoving) {
  kfStore_Efcb(kCh, 0)->dissolve = 0x8000 | 10;
  // Started on a second field, the count waits for the next first field.
  for (bool first : {true, false}) {
    kfRunStop(kCh);
    K().curPos[0] = K().curPos[1] = 0;
    kfcRegRecallDissolve(kCh, kCh, 5);
    ASSERT_EQ(1, K().dissolveOn);
    ASSERT_EQ(20, K().dissolveLength);
    Area();
    Align(first);
    ASSERT_EQ(1, kfcRunStart(kCh, 0));
    K().dissolveOn = 1;  // the run start clears it; a recall and run keeps it
    int counted = 0;
    while (K().dissolveOn) {
      Field();
      ++counted;
      ASSERT_LE(counted, 40);
      if (K().dissolveOn) {
        EXPECT_EQ(0.0, K().curPos[0]);
      }
    }
    EXPECT_EQ(first ? 21 : 22, counted) << "20 fields of dissolve, then it moves";
    EXPECT_EQ(0.5, K().curPos[0]);
  }
}
}  // namespace
