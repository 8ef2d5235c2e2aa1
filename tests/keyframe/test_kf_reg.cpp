// Register commands: arrival, queue, busy checks, hand-over, the stage walk
// and the read answers.
#include <gtest/gtest.h>

#include <vector>

#include "common/xsys.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {
using Bytes = std::vector<uint8_t>;
// A function-local static lets the log sink, a lambda without captures, reach the text.
std::string& Syslog() {
  static std::string s;
  return s;
}
std::vector<Bytes>& Answers() {
  static std::vector<Bytes> v;
  return v;
}

class KfRegTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfReg_ResetForTest();
    Answers().clear();
    // Takes the place of the answer link and copies each answer, so that tests can check the bytes
    // after the read has returned.
    KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { Answers().emplace_back(a, a + n); };
  }
  void TearDown() override {
    KfReg_ResetForTest();
    KfCtrl_ResetForTest();
    KfFixture::TearDown();
  }
  // A write command through the dispatch entry (the length field is two more).
  static void Send(const Bytes& cmd, int port = 1) { kfcRegWriteQue(port, cmd.data(), static_cast<int>(cmd.size()) + 2); }
  static void Read(const Bytes& cmd) { kfcRegReadV2(-1, cmd.data(), static_cast<int>(cmd.size()) + 2); }
  static int Stage(int ch) { return Kfinfo[ch].cmdStage.load(); }
  // Stage 3 is where a hand-over leaves a channel, so this imitates a command that the background
  // step has yet to carry out.
  static void Busy(int ch) { Kfinfo[ch].cmdStage.store(3); }
  static void Idle(int ch) {
    Kfinfo[ch].cmdStage.store(0);
    Kfinfo[ch].regCmd = 0;
  }
};

TEST_F(KfRegTest, AttributeReadAnswers) {
  SetRate(0);
  Read({0x2B, 0x00, 0x04, 0x00, 0x05});
  ASSERT_EQ(1u, Answers().size());
  // Byte 1 is the length less 2: 0x13 is 19, for 21 bytes. From byte 4 on come the echoed command,
  // 8 label bytes, the dissolve and two status bytes. An unused register answers with its number
  // as label and a dissolve of 30.
  EXPECT_EQ((Bytes{0x01, 0x13, 0xA2, 0xF0, 0x2B, 0x00, 0x04, 0x00, 0x05, 0x35, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x1E, 0x00,
                   0x00}),
            Answers()[0]);

  ASSERT_TRUE(Write(2, 5, {{5, Dev(2, "a")}, {7, Dev(2, "b")}}));
  kfl_setFileAttr(2, 5, 1);
  kfl_setEffAttr(2, 5, 0x10);
  kfStore_Efcb(2, 5)->dissolve = 0x8000 | 12;
  Read({0x2B, 0x00, 0x04, 0x00, 0x05});
  ASSERT_EQ(2u, Answers().size());
  EXPECT_EQ((Bytes{0x80, 0x0C, 0x13, 0x00}), Bytes(Answers()[1].begin() + 17, Answers()[1].end()))
      << "keyframes, locked and attribute bit 4; bit 15 kept for a used register";

  // Version 2 takes the bitmap from the first 2 of 10 region bytes; two channels.
  Read({0xCA, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x05});
  ASSERT_EQ(3u, Answers().size());
  // Region 0x0005 is channels 0 and 2. The answer carries a dissolve for each in channel order:
  // 0x001E for the unused register, then 0x800C.
  EXPECT_EQ((Bytes{0x01, 0x0B, 0xA2, 0xF0, 0xCA, 0x00, 0x05, 0x00, 0x05, 0x00, 0x1E, 0x80, 0x0C}), Answers()[2]);
  Read({0x2F, 0x00, 0x04, 0x00, 0x05});
  EXPECT_EQ((Bytes{'5', 0, 0, 0, 0, 0, 0, 0}), Bytes(Answers()[3].begin() + 9, Answers()[3].end()));

  Read({0x2B, 0x00, 0x00, 0x00, 0x05});
  Read({0x2F, 0x00, 0x00, 0x00, 0x05});
  EXPECT_EQ(4u, Answers().size()) << "a region without channels gets no answer";

  Syslog().clear();
  xsys_set_sink([](int, const char* m) { Syslog() += m; });
  // Arms the logging of a single answer to 0x2C. The second read adds no line, which the equal
  // first and last finds below prove.
  kfcDbgAnsCmdId = 0x2C;
  Read({0x2C, 0x00, 0x01});
  Read({0x2C, 0x00, 0x01});
  xsys_set_sink(nullptr);
  EXPECT_NE(std::string::npos, Syslog().find("TxByte:8, 01, 06, a2, EA:a2, Cmd:2c, ID:2c, 00, 01, 00")) << Syslog();
  EXPECT_EQ(Syslog().find("TxByte"), Syslog().rfind("TxByte")) << "one shot";
}

TEST_F(KfRegTest, BusyUnknownAndShortCommands) {
  // Unknown code: error at once; the same from the timeline (port -1): nothing.
  Send({0x29, 0x00, 0x04, 0x00, 0x01});
  EXPECT_TRUE(kfcIoErrorPending());
  // An error stays pending until this call clears it, and without that the next check would see
  // the old one.
  kfcIoInitFirst();
  Send({0x29, 0x00, 0x04, 0x00, 0x01}, -1);
  EXPECT_FALSE(kfcIoErrorPending());

  // A store waits for its first entry's channel; a busy channel of a later
  // entry rejects the whole command.
  Busy(3);
  // Two entries: channel 2 with register 5, then channel 3 with register 6. Channel 2 is idle, so
  // the command doesn't wait, and the busy channel 3 then has it rejected.
  Send({0x20, 0x00, 0x04, 0x00, 0x05, 0x00, 0x08, 0x00, 0x06});
  kfcRegBkGdQue();
  EXPECT_TRUE(kfcIoErrorPending());
  EXPECT_EQ(0, Stage(2)) << "nothing handed over";
  kfcIoInitFirst();

  // The current register command on a busy channel is rejected too.
  Send({0x39, 0x00, 0x08, 0x00, 0x07});
  EXPECT_TRUE(kfcIoErrorPending());
  EXPECT_EQ(0, Kfinfo[3].curReg);
  Idle(3);
  kfcIoInitFirst();
  // 0x018F is 399, the highest number taken; 0x0190 is 400 and leaves the current register as it
  // was.
  Send({0x39, 0x00, 0x08, 0x01, 0x8F});
  EXPECT_EQ(399, Kfinfo[3].curReg);
  Send({0x39, 0x00, 0x08, 0x01, 0x90});
  EXPECT_EQ(399, Kfinfo[3].curReg) << "above 399 ignored";

  // Shorter than the code's layout: dropped with a log line, never queued.
  Send({0x22, 0x00, 0x01, 0x00});
  Send({0xC4, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01});
  EXPECT_EQ(0, kfcRegQueBytes());
  EXPECT_EQ(2, LogCount("kfcRegWriteQue: 0x"));
  EXPECT_FALSE(kfcIoErrorPending());
}

TEST_F(KfRegTest, HandOverAndStageWalk) {
  // Store with register 0 takes the current register; with none, nothing.
  Send({0x20, 0x00, 0x04, 0x00, 0x00});
  kfcRegBkGdQue();
  EXPECT_EQ(0, Stage(2));
  Kfinfo[2].curReg = 9;
  Send({0x20, 0x00, 0x04, 0x00, 0x00});
  kfcRegBkGdQue();
  EXPECT_EQ(3, Stage(2));
  EXPECT_EQ(KF_REG_STORE, Kfinfo[2].regCmd);
  // The 0 in the command has been replaced by the current register.
  EXPECT_EQ(9, Kfinfo[2].destReg);
  EXPECT_EQ(9, nInsideRegFrom[2]);

  // Background: the operation, lastKfPos, effDur, the change rows, stage 4.
  ASSERT_TRUE(Write(2, 0, {{5, Dev(2, "a")}, {7, Dev(2, "b")}}));
  kfStore_Efcb(2, 0)->delay = 100;
  // Zeroed first, so the five bytes checked later must have been written by the background step.
  for (auto& t : kfCtrlTbl) memset(t.change[2], 0, 5);
  kfcRegBkGd(2);
  EXPECT_EQ(4, Stage(2));
  EXPECT_FLOAT_EQ(kfLastKfGet(2, 0), Kfinfo[2].lastKfPos);
  // effDur is the whole part of the last keyframe's position less the delay of 100.
  EXPECT_EQ(static_cast<uint32_t>(Kfinfo[2].lastKfPos) - 100, kfStore_Efcb(2, 0)->effDur);
  for (auto& t : kfCtrlTbl) EXPECT_EQ((Bytes{0x1C, 0x2E, 0x03, 0x60, 0x0D}), Bytes(t.change[2], t.change[2] + 5));
  Kfinfo[2].statusRefresh = 0;
  kfcRegMain(2);
  EXPECT_EQ(0, Stage(2));
  EXPECT_EQ(0, Kfinfo[2].regCmd);
  EXPECT_EQ(1, Kfinfo[2].statusRefresh);

  // Copy 10-12 -> 20 over channels 0 and 1: only channel 0; 200-202: both.
  struct Case {
    uint8_t from, to, dest;
    int ch0, ch1;
  } cases[] = {{12, 10, 20, 3, 0}, {200, 202, 20, 3, 3}, {10, 12, 249, 0, 0}};
  // A row can leave channels at stage 3, so both are set idle before each. The range 12 to 10 is
  // put in order and lands on 20 to 22; a target of 249 would end at 251 and is refused for both
  // channels.
  for (const Case& c : cases) {
    Idle(0);
    Idle(1);
    Send({0x22, 0x00, 0x03, 0x00, c.from, 0x00, c.to, 0x00, 0x03, 0x00, c.dest, 0x01});
    kfcRegBkGdQue();
    EXPECT_EQ(c.ch0, Stage(0)) << int(c.from);
    EXPECT_EQ(c.ch1, Stage(1)) << int(c.from);
    // The loop variable is a reference, so its address picks out the first row.
    if (&c == cases) {
      EXPECT_EQ(10, Kfinfo[0].rangeFrom) << "the range is ordered";
    }
  }
  EXPECT_TRUE(LogHas("Wrong Register No. : (10-12) -> (249-251)"));
  Idle(0);
  Send({0x22, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05, 0x00});
  kfcRegBkGdQue();
  EXPECT_EQ(0, Stage(0)) << "mode 0 ignored";

  // A dissolve of 0-0 is not a request; undo kinds; delete of every channel.
  Send({0x2A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10});
  kfcRegBkGdQue();
  EXPECT_EQ(0, Stage(0));
  // Region 0x0003 is channels 0 and 1, and both get the recall undo.
  Send({0x2E, 0x00, 0x03, 0x01});
  kfcRegBkGdQue();
  EXPECT_EQ(KF_REG_RECALL_UNDO, Kfinfo[0].regCmd);
  EXPECT_EQ(KF_REG_RECALL_UNDO, Kfinfo[1].regCmd);
}

TEST_F(KfRegTest, QueuedRecordBlocksLaterOnes) {
  Busy(3);
  Send({0x22, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x08, 0x00, 0x05, 0x01});
  Send({0x27, 0x00, 0x20, 0x00, 0x01, 0x00, 0x02});
  // Channel 5 is idle, so only the order in the queue holds the lock back, however many passes are
  // made.
  for (int i = 0; i < 3; ++i) kfcRegBkGdQue();
  EXPECT_EQ(0, Stage(5)) << "the lock waits behind the copy";
  Idle(3);
  kfcRegBkGdQue();
  EXPECT_EQ(KF_REG_COPY, Kfinfo[3].regCmd);
  kfcRegBkGdQue();
  EXPECT_EQ(KF_REG_LOCK, Kfinfo[5].regCmd);
  EXPECT_EQ(0, kfcRegQueBytes());
}

TEST_F(KfRegTest, RegisterSummary) {
  SetRate(0);
  ASSERT_TRUE(Write(4, 8, {{5, Dev(2, "a")}, {7, Dev(2, "b")}}));
  kfStore_Efcb(4, 8)->delay = 10;
  KfRegSummary s{};
  int32_t dtbs[99];
  ASSERT_TRUE(kfRegStructGet(4, 8, 0, &s, dtbs));
  // One hour is 3600 * 30 = 108000 frames. The delay of 10 makes the start 108010, and the
  // durations 5 and 7 bring the next two to 108015 and 108022.
  EXPECT_EQ(108010, s.pos[0]) << "delay plus one hour at 30 fps";
  EXPECT_EQ(108015, s.pos[1]);
  EXPECT_EQ(108022, s.pos[2]);
  const KF_EFCB* e = kfStore_Efcb(4, 8);
  EXPECT_EQ(kfStore_Node(e->track[1].head)->dtb, dtbs[0]);
  EXPECT_EQ(kfStore_Node(e->track[1].tail)->dtb, dtbs[1]);
  // Entries beyond the 2 keyframes are filled with -1, up to the last of the 99.
  EXPECT_EQ(-1, dtbs[2]);
  EXPECT_EQ(-1, dtbs[98]);
  EXPECT_FALSE(kfRegStructGet(4, 8, 1, &s, dtbs));
  EXPECT_FALSE(kfRegStructGet(4, 9, 0, &s, dtbs)) << "unused";
  EXPECT_FALSE(kfRegStructGet(4, 0, 0, &s, dtbs));
  EXPECT_FALSE(kfRegStructGet(16, 8, 0, &s, dtbs));
  // This variant takes register 0 and accepts it without keyframes; kfRegStructGet refuses
  // register 0 as well as an unused one.
  ASSERT_TRUE(kfRegTrackStructGet(4, 0, &s, dtbs)) << "the working register, empty";
  EXPECT_EQ(108000, s.pos[0]);
  EXPECT_EQ(-1, dtbs[0]);
  EXPECT_FALSE(kfRegTrackStructGet(4, 1, &s, dtbs));
}

TEST_F(KfRegTest, RegisterAreaCheck) {
  struct Case {
    int from, to, dest;
    bool ok;
  } cases[] = {{10, 20, 241, false}, {10, 20, 240, true}, {-1, 5, 1, false}, {0, 251, 1, false}, {1, 2, 0, false}};
  // The target range ends at dest + to - from: 241 + 10 = 251 is one too high, while 240 + 10 =
  // 250 still fits. The other rows have a start below 0, a source reaching 251 and a target of 0.
  for (const Case& c : cases) EXPECT_EQ(c.ok, kflRegAreaCheck(c.from, c.to, c.dest)) << c.from << " " << c.dest;
  EXPECT_TRUE(LogHas("Wrong Register No. : (10-20) -> (241-251)"));
}
}  // namespace
