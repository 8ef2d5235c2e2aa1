// Keyframe status commands: the change flags merged per field and read by
// each client, the status records, the packed keyframe list and the flag
// merge against a producer on another thread.
#include "keyframe/kf_stat.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/xsys.h"
#include "keyframe/kf_run.h"
#include "kf_cmd_fixture.h"

using namespace kf_test;

namespace {

class KfStatTest : public KfCmdFixture {
 protected:
  static void Field() {
    for (int ch = 0; ch < 16; ++ch) kfcStatMain(ch);
  }
  // Status region of table 0: channel 0 with track 0, channel 1 with `track1`.
  static void StatRegion(const Bytes& region) {
    Bytes cmd{0x0E, 0};
    cmd.insert(cmd.end(), region.begin(), region.end());
    Send(cmd);
  }
  // Keyframes at 10, 40 (a pause keyframe) and 70 on channel 0's working register.
  void ThreeKeyframes() {
    ASSERT_TRUE(Write(0, 0, {{30, Dev(2, "a")}, {30, Dev(2, "b")}, {30, Dev(2, "c")}}));
    KF_EFCB* e = kfStore_Efcb(0, 0);
    e->delay = 10;
    kfStore_SubDur(kfStore_Node(kfStore_KfNode(e, 0, 1))->dtb)->pause = 1;
    Kfinfo[0].curEfcb = e;
  }
};

TEST_F(KfStatTest, ChangeFlagsAreReadOncePerClient) {
  StatRegion({0x00, 0x01, 0x01});
  Field();
  const Bytes first{0x01, 0x09, 0xA2, 0xF0, 0x00, 0x00, 0x1C, 0x0E, 0x07, 0x40, 0x0C};
  EXPECT_EQ(first, Read({0x00, 0}));
  EXPECT_EQ(first, Read({0x00, 0})) << "the same field reads the same flags";
  kflStatChangeBitsSet(0, 3, 0x20);  // set after the read
  Field();
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00}), Read({0x00, 0}));
  Field();
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), Read({0x00, 0}));
  // Another client still holds every flag it has not read.
  Send({0x0E, 3, 0x00, 0x01, 0x01});
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x00, 0x03, 0x1C, 0x0E, 0x07, 0x60, 0x0C}), Read({0x00, 3}));
}

// Every way a flag is raised reaches the next field's merge, in every
// table, also when it names all channels.
TEST_F(KfStatTest, EveryProducerReachesTheNextMerge) {
  struct Case {
    const char* name;
    void (*raise)();
    bool attr;  // register bits (else status bits)
  } cases[] = {
      {"bits", [] { kflStatChangeBitsSet(2, 3, 0x20); }, false},
      {"reg trigger", [] { kfcRegTriggerSet(2); }, false},
      {"io trigger, all", [] { kfIoTriggerSet(16); }, false},
      {"insert trigger", [] { kflIoInsertTriggerSet(2); }, false},
      {"reg attr", [] { kflStatChangeRegAttrSet(2, 10); }, true},
      {"reg changed", [] { kfIoRegChangedSet(2, 10); }, true},
      {"reg changed, all", [] { kfIoRegChangedSet(16, 10); }, true},
  };
  for (const Case& c : cases) {
    Field();
    memset(l_cKfStat, 0, sizeof l_cKfStat);
    memset(l_cKfAttr, 0, sizeof l_cKfAttr);
    c.raise();
    Field();
    for (int t = 0; t < kKfCtrlTables; ++t) {
      if (c.attr)
        EXPECT_EQ(0x02, l_cKfAttr[t][2][1]) << c.name << " table " << t;
      else
        EXPECT_TRUE(l_cKfStat[t][2][0] | l_cKfStat[t][2][1] | l_cKfStat[t][2][2] | l_cKfStat[t][2][3] |
                    l_cKfStat[t][2][4])
            << c.name << " table " << t;
    }
  }
}

TEST_F(KfStatTest, ATrackZeroLessChannelIsSkippedButCleared) {
  // Channels 0 and 1; channel 1 has only track 1.
  StatRegion({0x00, 0x03, 0x81, 0x02});
  Field();
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x00, 0x00, 0x1C, 0x0E, 0x07, 0x40, 0x0C}), Read({0x00, 0}));
  Field();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, l_cKfStat[0][1][i]) << "byte " << i;
  EXPECT_EQ(0x1C, l_cKfStat[1][1][0]) << "the other clients keep theirs";
}

TEST_F(KfStatTest, TableIdAboveSevenGivesTheHeader) {
  const Bytes cmd{0x00, 9, 0, 0};
  CmdAnswers().clear();
  kfcStatReadV2(1, cmd.data(), 6, &anKfReadAsyncRegion);
  ASSERT_EQ(1u, CmdAnswers().size());
  EXPECT_EQ((Bytes{0x01, 0x04, 0xA2, 0xF0, 0x00, 0x09}), CmdAnswers()[0]);
}

// Reads that carry parameters, each as a copy of exactly its bytes: the
// whole command is answered, one byte less is dropped with a log line and
// nothing past it is read.
TEST_F(KfStatTest, ReadsTooShortForTheirParametersAreDropped) {
  StatRegion({0x00, 0x01, 0x01});
  const Bytes full[] = {
      {0x13, 0, 0x00, 0x01},                                            // keyframe number
      {0x14, 0, 0x00, 0x00, 0x00, 0x01},                                // timecode
      {0x1E, 0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01},        // start and end
      {0xBE, 0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01},
      {0x2A, 0x00, 0x04, 0x00, 0x05},                                   // region, register
      {0x2B, 0x00, 0x04, 0x00, 0x05},
      {0x2F, 0x00, 0x04, 0x00, 0x05},
      {0x2C, 0x00, 0x04},                                               // region
      {0x2E, 0x00, 0x04, 0x01},                                         // region, undo selector
      {0xCA, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x05},           // 10-byte region, register
      {0xCC, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0},
      {0xCE, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x00},
  };
  std::string log;
  static std::string* sink;
  sink = &log;
  xsys_set_sink([](int, const char* m) { *sink += m; });
  for (const Bytes& cmd : full) {
    for (size_t n : {cmd.size() - 1, cmd.size()}) {
      SCOPED_TRACE(testing::Message() << "0x" << std::hex << int(cmd[0]) << std::dec << " of " << n << " bytes");
      // A heap copy of exactly n bytes: a read past them is a fault.
      const std::unique_ptr<uint8_t[]> exact(new uint8_t[n]);
      memcpy(exact.get(), cmd.data(), n);
      log.clear();
      CmdAnswers().clear();
      kfFuncReadRegionSet(kfFuncReadRegionGet(cmd[0], cmd[1]));
      kfFuncRead(1, exact.get(), static_cast<int>(n) + 2);
      if (n < cmd.size()) {
        EXPECT_TRUE(CmdAnswers().empty());
        EXPECT_NE(std::string::npos, log.find(" bytes dropped")) << log;
      } else {
        EXPECT_EQ(1u, CmdAnswers().size()) << "the whole command is answered";
        EXPECT_EQ(std::string::npos, log.find("dropped")) << log;
      }
    }
  }
  // Not even a table id: dropped by the dispatch.
  const std::unique_ptr<uint8_t[]> one(new uint8_t[1]{0x05});
  log.clear();
  kfFuncRead(1, one.get(), 3);
  xsys_set_sink(nullptr);
  EXPECT_NE(std::string::npos, log.find("kfFuncRead: command of 3 bytes dropped")) << log;
}

TEST_F(KfStatTest, KeyframeCountPositionAndDelay) {
  ThreeKeyframes();
  StatRegion({0x00, 0x01, 0x01});
  struct Case {
    int32_t delay;
    Bytes tail;  // the last keyframe's position and the delay
  } cases[] = {
      {10, {0x10, 0x02, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00}},   // last at 70: 01:00:02:10
      {-10, {0x20, 0x01, 0x00, 0x01, 0x10, 0x00, 0x00, 0x80}},  // last at 50: 01:00:01:20
      {0, {0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    kfStore_Efcb(0, 0)->delay = static_cast<uint32_t>(c.delay);
    Bytes want{0x01, 0x0E, 0xA2, 0xF0, 0x10, 0x00, 0x00, 0x03};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(want, Read({0x10, 0})) << "delay " << c.delay;
  }
}

TEST_F(KfStatTest, EditStatus) {
  StatRegion({0x00, 0x01, 0x01});
  auto edit = [] { return Read({0x0A, 0}).at(6); };
  EXPECT_EQ(0x00, edit());
  Kfinfo[0].editMode = 1;
  EXPECT_EQ(0x40, edit());
  Kfinfo[0].editMode = 0;
  Kfinfo[0].cmdStage.store(3);
  EXPECT_EQ(0x08, edit());
  Kfinfo[0].cmdStage.store(0);
  Kfinfo[0].durMode = 1;
  EXPECT_EQ(0x10, edit());
  Kfinfo[0].durMode = 0;
  // The pool runs out: 06 with a register of no keyframes.
  uint8_t* rem = kfl_getDtbRem(0);
  std::vector<uint8_t> saved(rem, rem + 1000);
  memset(rem, KF_REM_USED, 1000);
  EXPECT_EQ(0x06, edit());
  memcpy(rem, saved.data(), 1000);
}

TEST_F(KfStatTest, PositionStatus) {
  ThreeKeyframes();
  StatRegion({0x00, 0x01, 0x01});
  struct Case {
    double pos;
    uint8_t run, gotoMode, want;
  } cases[] = {
      {40, 0, 0, 0x02}, {40, 1, 0, 0x03}, {40, 1, 1, 0x02}, {5, 0, 0, 0x04}, {90, 0, 0, 0x08}, {20, 0, 0, 0x00},
  };
  for (const Case& c : cases) {
    Kfinfo[0].curPos[0] = Kfinfo[0].curPos[1] = c.pos;
    kfcCrntStatGet(0);
    Kfinfo[0].runState.store(c.run);
    Kfinfo[0].hasMoved = 0;
    goto_mode[0] = c.gotoMode;
    EXPECT_EQ((Bytes{0x01, 0x05, 0xA2, 0xF0, 0x12, 0x00, c.want}), Read({0x12, 0})) << "at " << c.pos;
  }
  Kfinfo[0].runState.store(0);
  goto_mode[0] = 0;
}

// The position read marks a change still waiting in the row, which the
// producers raise on other threads while the read looks at it.
TEST_F(KfStatTest, PositionReadMarksAChangeRaisedOnAnotherThread) {
  ThreeKeyframes();
  StatRegion({0x00, 0x01, 0x01});
  Field();
  for (int t = 0; t < kKfCtrlTables; ++t) l_cKfStatClearFlag[t][0] = 1;
  Field();
  Kfinfo[0].curPos[0] = Kfinfo[0].curPos[1] = 40;
  const Bytes clean = Read({0x08, 0});
  ASSERT_EQ(10u, clean.size());
  EXPECT_EQ(0, clean.back() & 0x80) << "no change waiting";
  std::atomic<int> reads{0};
  std::atomic<bool> done{false};
  std::thread producer([&] {
    // Raises until the reads went on 20 more times alongside (at least once,
    // however far the reads got before).
    const int from = reads.load();
    int r = 0;
    do kflStatChangeBitsSet(0, 4, static_cast<uint8_t>(1u << (r++ % 8)));
    while (reads.load() < from + 20);
    done.store(true);
  });
  while (!done.load()) {
    Read({0x08, 0});
    reads.fetch_add(1);
  }
  producer.join();
  const Bytes marked = Read({0x08, 0});
  ASSERT_EQ(10u, marked.size());
  EXPECT_EQ(0x80, marked.back() & 0x80) << "a change waits in the row";
  EXPECT_EQ(Bytes(clean.begin(), clean.end() - 1), Bytes(marked.begin(), marked.end() - 1));
}

TEST_F(KfStatTest, PackedKeyframeList) {
  ThreeKeyframes();
  StatRegion({0x00, 0x01, 0x01});
  // 01:00:00:00 to 01:00:05:00: from keyframe 1 at 10 on, keyframe 2 a pause.
  EXPECT_EQ((Bytes{0x01, 0x14, 0xA2, 0xF0, 0x1E, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x01,
                   0x00, 0x1E, 0x80, 0x1E, 0x00, 0x1E}),
            Read({0x1E, 0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01}));
  // From 01:00:01:00 (30) to 01:00:01:15 (45): keyframe 2 at 40 (a pause), then its duration only.
  EXPECT_EQ((Bytes{0x01, 0x10, 0xA2, 0xF0, 0x1E, 0x00, 0x00, 0x01, 0x01, 0x00, 0x02, 0x10, 0x01, 0x00, 0x81, 0x01,
                   0x80, 0x1E}),
            Read({0x1E, 0, 0x00, 0x01, 0x00, 0x01, 0x15, 0x01, 0x00, 0x01}));
  // After the effect: the region code and FF FF.
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x1E, 0x00, 0x00, 0x01, 0x01, 0xFF, 0xFF}),
            Read({0x1E, 0, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x01}));
}

TEST_F(KfStatTest, LoopStatusAndCurrentRegister) {
  ThreeKeyframes();
  StatRegion({0x00, 0x01, 0x01});
  KF_EFCB* e = kfStore_Efcb(0, 0);
  e->loopStart = 1;
  e->loopEnd = 3;
  e->loopCount = 0x05;
  e->loopFlags = 0x81;
  Kfinfo[0].loopCount = 4;
  EXPECT_EQ((Bytes{0x01, 0x0A, 0xA2, 0xF0, 0x1D, 0x00, 0x00, 0x03, 0x00, 0x01, 0x85, 0x84}), Read({0x1D, 0}));
  Kfinfo[0].curReg = 0x0102;
  EXPECT_EQ((Bytes{0x01, 0x06, 0xA2, 0xF0, 0x09, 0x00, 0x01, 0x02}), Read({0x09, 0}));
}

// A producer on another thread sets one new bit at a time while the merge
// runs: every bit reaches the client's copy, none is lost between the
// merge's read and its clearing of the row.
TEST_F(KfStatTest, NoFlagIsLostToAProducerOnAnotherThread) {
  Field();
  for (int t = 0; t < kKfCtrlTables; ++t) l_cKfStatClearFlag[t][0] = 1;
  Field();
  // Up to 20,000 hand-overs, fewer on a slow or loaded machine: each
  // round is a hand-over between the threads, and a round's bit either
  // arrives or is lost for good.
  constexpr int kRounds = 20000;
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::atomic<int> set{0}, seen{0}, rounds{kRounds};
  std::atomic<bool> lost{false};
  std::thread producer([&] {
    for (int r = 0; r < kRounds && !lost.load(); ++r) {
      if (std::chrono::steady_clock::now() > budget) {
        rounds.store(r);
        return;
      }
      kflStatChangeBitsSet(0, 4, static_cast<uint8_t>(1u << (r % 8)));
      set.store(r + 1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (seen.load() <= r) {
        if (std::chrono::steady_clock::now() > until) {
          lost.store(true);
          return;
        }
        std::this_thread::yield();
      }
    }
  });
  int r = 0;
  while (r < rounds.load() && !lost.load()) {
    if (set.load() <= r) {
      kfcStatMain(0);  // merges while the producer may be setting
      std::this_thread::yield();
      continue;
    }
    kfcStatMain(0);
    const uint8_t bit = static_cast<uint8_t>(1u << (r % 8));
    if (l_cKfStat[0][0][4] & bit) {
      l_cKfStat[0][0][4] = static_cast<uint8_t>(l_cKfStat[0][0][4] & ~bit);
      seen.store(++r);
    }
  }
  producer.join();
  EXPECT_FALSE(lost.load()) << "a bit set in round " << r << " never reached the copy";
  EXPECT_EQ(rounds.load(), r);
  EXPECT_GT(r, 0);
}

}  // namespace
