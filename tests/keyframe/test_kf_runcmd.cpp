// Keyframe run commands through the dispatch: speed, fader, run and its
// direction, frame mode, recall and run, rewind, busy channels and the reads.
#include "keyframe/kf_run.h"
#include "keyframe/kf_runcmd.h"
#include "kf_cmd_fixture.h"

using namespace kf_test;

namespace {
constexpr int kCh = 2;

class KfRunCmdTest : public KfCmdFixture {
 protected:
  void SetUp() override {
    KfCmdFixture::SetUp();
    // Keyframes at 0, 35 and 70.
    ASSERT_TRUE(Write(kCh, 0, {{35, Dev(2, "a")}, {35, Dev(2, "b")}, {35, Dev(2, "c")}}));
    Kfinfo[kCh].curEfcb = kfStore_Efcb(kCh, 0);
    RunRegion(1u << kCh);
    kfCtrlTbl[0].runAreaFrom[kCh] = 0;
    kfCtrlTbl[0].runAreaTo[kCh] = 70;
  }
  void TearDown() override {
    for (int ch = 0; ch < 16; ++ch) kfRunStop(ch);
    KfCmdFixture::TearDown();
  }
  static KF_INFO& K(int ch = kCh) { return Kfinfo[ch]; }
  static void Cmd(const Bytes& c) { Send(c); }
};

TEST_F(KfRunCmdTest, SpeedWritesAndTheSpeedRead) {
  struct Case {
    const char* name;
    Bytes cmd;
    float speed;
    Bytes read;  // the 0x96 record
  } cases[] = {
      {"0x0100 is the normal speed", {0x96, 0, 0x01, 0x00}, 0.5f, {0x01, 0x00, 0x00}},
      {"0x0180: 0.75, read as 1.5", {0x96, 0, 0x01, 0x80}, 0.75f, {0x01, 0x80, 0x00}},
      {"0x8000 and above give 0", {0x96, 0, 0x80, 0x00}, 0.0f, {0x00, 0x00, 0x00}},
      {"trim by -0x0300 on 0.5 stops at 0", {0x97, 0, 0xFD, 0x00}, 0.0f, {0x00, 0x00, 0x00}},
      {"trim by +0x0040", {0x97, 0, 0x00, 0x40}, 0.625f, {0x01, 0x40, 0x00}},
  };
  for (const Case& c : cases) {
    K().runSpeed = 0.5f;
    Cmd(c.cmd);
    EXPECT_FLOAT_EQ(c.speed, K().runSpeed) << c.name;
    Bytes want{0x01, 0x07, 0xA2, 0xF0, 0x96, 0x00};
    want.insert(want.end(), c.read.begin(), c.read.end());
    EXPECT_EQ(want, Read({0x96, 0})) << c.name;
  }
  // A busy channel still takes the speed.
  K().editCmd = 1;
  Cmd({0x96, 0, 0x02, 0x00});
  EXPECT_FLOAT_EQ(1.0f, K().runSpeed);
  K().editCmd = 0;
}

TEST_F(KfRunCmdTest, FaderCatchesOnlyWhenTheLeverPassesThePosition) {
  // 0xFFFF from the start lands exactly on the end of the area.
  Cmd({0x89, 0, 0xFF, 0xFF});
  EXPECT_EQ(1, fader_flag[kCh]);
  EXPECT_FLOAT_EQ(70.0f, K().runTo);
  EXPECT_DOUBLE_EQ(70.0, K().curPos[0]);
  EXPECT_EQ(1, faderAtEnd[kCh]);
  EXPECT_EQ(2, K().motionStatus);

  // Another run command releases it; at 35 (J = 0x7FFF) 0x1000 does not move it.
  Cmd({0x91, 0});
  K().curPos[0] = K().curPos[1] = 35;
  fader[kCh] = 0;
  Cmd({0x89, 0, 0x10, 0x00});
  EXPECT_EQ(0, fader_flag[kCh]);
  EXPECT_DOUBLE_EQ(35.0, K().curPos[0]);
  EXPECT_EQ(0, K().runState.load());
  // 0x9000 passes 0x7FFF: caught, target 70 x 36,864 / 65,535.
  Cmd({0x89, 0, 0x90, 0x00});
  EXPECT_EQ(1, fader_flag[kCh]);
  EXPECT_NEAR(39.3755, K().runTo, 1e-3);
  EXPECT_EQ(0x1000, last_fader[kCh]);
  EXPECT_EQ(0, faderAtEnd[kCh]);

  // Reverse: the lever runs the other way, value 0 targets the end.
  Cmd({0x91, 0});
  K().runDirection = 255;
  K().curPos[0] = K().curPos[1] = 70;
  fader[kCh] = 0;
  Cmd({0x89, 0, 0x00, 0x00});
  EXPECT_EQ(1, fader_flag[kCh]);
  EXPECT_FLOAT_EQ(70.0f, K().runTo);
  EXPECT_EQ(0xFFFF, fader[kCh]);

  // A channel without keyframes never catches.
  RunRegion(1u << 3);
  kfCtrlTbl[0].runAreaTo[3] = 70;
  Cmd({0x89, 0, 0xFF, 0xFF});
  EXPECT_EQ(0, fader_flag[3]);
  EXPECT_EQ(0, K(3).runState.load());
}

TEST_F(KfRunCmdTest, RunAndTheDirectionTurnedWhileRunning) {
  Cmd({0x88, 0});
  EXPECT_EQ(1, K().runState.load());
  EXPECT_EQ(1, run_doing[kCh]);
  EXPECT_EQ(1, K().motionStatus);
  EXPECT_GT(K().runStep, 0);
  K().curPos[0] = K().curPos[1] = 20;
  // Reverse in the same field: the run starts again over the new area, backwards.
  Cmd({0x8A, 0, 0x01});
  EXPECT_EQ(255, K().runDirection);
  EXPECT_EQ(1, K().runState.load());
  EXPECT_LT(K().runStep, 0);
  EXPECT_FLOAT_EQ(0.0f, K().runTo);
  EXPECT_EQ((Bytes{0x01, 0x05, 0xA2, 0xF0, 0x8A, 0x00, 0x01}), Read({0x8A, 0}));

  // A busy channel does not run; with rewind-on-run a second RUN rewinds and stops.
  Cmd({0x91, 0});
  K().editCmd = 3;
  Cmd({0x88, 0});
  EXPECT_EQ(0, K().runState.load());
  K().editCmd = 0;
  Cmd({0x8B, 0, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00});  // rewind-on-run
  EXPECT_EQ(1, K().rewindOnRun);
  EXPECT_EQ((Bytes{0x01, 0x07, 0xA2, 0xF0, 0x8B, 0x00, 0x00, 0x01, 0x00}), Read({0x8B, 0}));
  Cmd({0x88, 0});
  Cmd({0x88, 0});
  EXPECT_EQ(1, goto_mode[kCh]);
  EXPECT_EQ(5, K().runMode) << "reverse: rewind-stop goes to the area's end";
}

TEST_F(KfRunCmdTest, RewindAndFastForward) {
  struct Case {
    uint8_t code, dir, mode, status;
  } cases[] = {{0x92, 1, 6, 6}, {0x92, 255, 5, 6}, {0x93, 1, 5, 5}, {0x93, 255, 6, 5}};
  for (const Case& c : cases) {
    kfRunStop(kCh);
    K().runDirection = c.dir;
    Cmd({c.code, 0});
    EXPECT_EQ(c.mode, K().runMode) << std::hex << int(c.code) << " dir " << int(c.dir);
    EXPECT_EQ(c.status, K().motionStatus);
    EXPECT_EQ(1, goto_mode[kCh]);
    EXPECT_FLOAT_EQ(c.mode == 6 ? 0.0f : 70.0f, K().runTo);
  }
  // The next write clears the go-to state of every channel first.
  Cmd({0x96, 0, 0x01, 0x00});
  EXPECT_EQ(0, goto_mode[kCh]);
  EXPECT_FALSE(kfcGotoTcGet(kCh));
}

TEST_F(KfRunCmdTest, FrameModeTakesOnlyTheBytesTheCommandHolds) {
  RunRegion(0x0003);
  frame_mode[0] = 0;
  frame_mode[1] = 1;
  Cmd({0x9D, 0, 0x01});
  EXPECT_EQ(1, frame_mode[0]);
  EXPECT_EQ(1, frame_mode[1]) << "no byte for channel 1: it keeps its mode";
  frame_mode[1] = 0;
  Cmd({0x9D, 0, 0x00});
  EXPECT_EQ(0, frame_mode[0]);
  EXPECT_EQ(0, frame_mode[1]);
  EXPECT_EQ((Bytes{0x01, 0x06, 0xA2, 0xF0, 0x9D, 0x00, 0x00, 0x00}), Read({0x9D, 0}));
}

TEST_F(KfRunCmdTest, RecallAndRun) {
  ASSERT_TRUE(Fill(0, 5, 3, "r"));
  ASSERT_TRUE(Fill(1, 5, 3, "s"));
  RunRegion(0x0001);
  for (KF_INFO& k : Kfinfo) k.recallMode = 4;
  // Queued edits hold the whole command back.
  const Bytes edit{0x60, 0};
  kfcEditWriteQue(1, edit.data(), 4);
  ASSERT_EQ(1, kfcEditQueCountGet());
  Cmd({0xB1, 0, 0x00, 0x01, 0x00, 0x05});
  EXPECT_EQ(4, K(0).recallMode);
  kfcEditBufInit();

  // One entry and a 3-byte fragment: channel 0 recalls and runs, channel 1 not.
  Cmd({0xB1, 0, 0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00});
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(2, K(ch).recallMode) << "channel " << ch;
  EXPECT_EQ(kfStore_Efcb(0, 5), K(0).curEfcb);
  EXPECT_EQ(1, run_doing[0]);
  EXPECT_EQ(1, K(0).motionStatus);
  EXPECT_NE(kfStore_Efcb(1, 5), K(1).curEfcb);
}

TEST_F(KfRunCmdTest, ReadsWithoutRecordsGiveTheHeader) {
  for (uint8_t code : {0x95, 0x98, 0x9C})
    EXPECT_EQ((Bytes{0x01, 0x04, 0xA2, 0xF0, code, 0x00}), Read({code, 0})) << std::hex << int(code);
  EXPECT_EQ((Bytes{0x01, 0x05, 0xA2, 0xF0, 0x8C, 0x00, 0x00}), Read({0x8C, 0}));
}
}  // namespace
