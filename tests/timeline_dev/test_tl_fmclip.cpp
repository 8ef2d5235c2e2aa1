// Frame memory clip commands: the command images in the send buffers of
// unit slot 4 (kind 11, the priority's list), the speed conversions of the
// three controls with the last speed per channel, the manual group
// track's commands, the channel walk with pairs and the range report of
// the last-speed accessor.
#include "common/xsys.h"
#include "dcu_fixture.h"
#include "duv_cmd/zvkbuf.h"
#include "timeline_dev/tl_fmclip.h"

namespace {

class FmClipTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
    memset(TLFM_SENDSPEED_BEFORE, 0, sizeof TLFM_SENDSPEED_BEFORE);
  }
  void TearDown() override {
    xsys_set_sink(nullptr);
    DbgEchoFlag = 0;
    DcuFixture::TearDown();
  }
  // The frame memory commands queued at `priority`, oldest first; the
  // lists are emptied.
  std::vector<Bytes> Take(int priority) {
    DcuUnitInf_t& u = dcuUntInf[kFmSendSlot];
    DcuSendBuf_t** list = priority == 0 ? u.listH : priority == 1 ? u.listM : u.listL;
    const int n = priority == 0 ? kDcuListH : priority == 1 ? kDcuListM : kDcuListL;
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) {
      DcuSendBuf_t* b = list[i];
      if (!b) continue;
      EXPECT_EQ(DCU_SND_FM, b->kind);
      EXPECT_TRUE(b->flags & DCU_BUF_PENDING);
      out.push_back(Bytes(b->frame, b->frame + b->length));
      b->flags = 0;
      list[i] = nullptr;
    }
    return out;
  }
};

// The clip speed item of channel `ch` in switcher 1's status image: the
// clip store group 40 starts at byte 672 of the unit image, its 83 01
// records of 9 bytes at 160 within it; the speed is element bytes 7-8,
// low byte first.
void SetClipSpeed(int ch, uint16_t speed) {
  uint8_t* e = ZvkXBuf_TallyUnit(1) + 672 + 160 + 9 * ch;
  e[7] = static_cast<uint8_t>(speed);
  e[8] = static_cast<uint8_t>(speed >> 8);
}

}  // namespace

TEST_F(FmClipTest, CommandImagesAndTheirPriorities) {
  SetClipSpeed(6, 0x0164);
  const struct {
    const char* what;
    int (*build)();
    int priority;
    Bytes image;
  } kRows[] = {
      {"stop 3 pair", [] { return TLMC_RecvFmStop(0, 3, 1); }, 0, {0x09, 0x00, 0x40, 0x83, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"play 6", [] { return TLMC_RecvFmPlay(1, 6, 0); }, 1, {0x09, 0x00, 0x40, 0x83, 0x02, 0x06, 0x00, 0x01, 0x00, 0x64, 0x01}},
      {"motion 0 rev 31", [] { return tlfm_fm_motion(2, 0, 0, 31, 0); }, 2, {0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x00, 0x02, 0x01, 0x1F, 0x00}},
      {"motion 9 fwd 5000", [] { return tlfm_fm_motion(1, 9, 1, 5000, 7); }, 1, {0x09, 0x00, 0x40, 0x83, 0x02, 0x09, 0x01, 0x02, 0x00, 0x88, 0x13}},
      {"loop 2 on", [] { return TLMC_RecvFmLoop(1, 2, 0, 1); }, 1, {0x06, 0x00, 0x40, 0x83, 0x00, 0x02, 0x00, 0x01}},
      {"loop 4 pair off", [] { return TLMC_RecvFmLoop(1, 4, 1, 0); }, 1, {0x06, 0x00, 0x40, 0x83, 0x00, 0x04, 0x01, 0x00}},
      {"rew 4 pair", [] { return TLMC_RecvFmRew(1, 4, 1); }, 1, {0x06, 0x14, 0xC2, 0x04, 0x80, 0x00, 0x00}},
      {"ff 1", [] { return TLMC_RecvFmFF(1, 1, 0); }, 1, {0x06, 0x14, 0xC2, 0x01, 0x01, 0x00, 0x00}},
      {"cue 19", [] { return TLMC_RecvFmCueup(1, 19, 0); }, 1, {0x06, 0x14, 0xC2, 0x13, 0x02, 0x00, 0x00}},
      {"cue tc 1", [] { return TLMC_RecvFmCueupTC(1, 1, 1, 0xABCD); }, 1, {0x06, 0x14, 0xC2, 0x01, 0x84, 0xCD, 0xAB}},
      {"out 5 at 1234", [] { return TLMC_RecvFmMarkOut(1, 5, 0, 0x1234); }, 1, {0x06, 0x14, 0xC4, 0x05, 0x04, 0x34, 0x12}},
      {"in 8 pair at 0102", [] { return TLMC_RecvFmMarkIn(1, 8, 1, 0x0102); }, 1, {0x06, 0x14, 0xC3, 0x08, 0x84, 0x02, 0x01}},
      {"in clear 0 pair", [] { return TLMC_RecvFmMarkInClear(1, 0, 1); }, 1, {0x04, 0x14, 0xC3, 0x00, 0x80}},
      {"out clear 3", [] { return TLMC_RecvFmMarkOutClear(1, 3, 0); }, 1, {0x04, 0x14, 0xC4, 0x03, 0x00}},
      {"in cur 2", [] { return TLMC_RecvFmMarkInCur(1, 2, 0); }, 1, {0x04, 0x14, 0xC3, 0x02, 0x06}},
      {"out cur 7 pair", [] { return TLMC_RecvFmMarkOutCur(1, 7, 1); }, 1, {0x04, 0x14, 0xC4, 0x07, 0x86}},
  };
  for (const auto& r : kRows) {
    EXPECT_EQ(1, r.build()) << r.what;
    for (int p = 0; p < 3; ++p) {
      const std::vector<Bytes> got = Take(p);
      if (p == r.priority) {
        ASSERT_EQ(1u, got.size()) << r.what;
        EXPECT_EQ(r.image, got[0]) << r.what;
      } else {
        EXPECT_TRUE(got.empty()) << r.what << " at priority " << p;
      }
    }
  }
}

TEST_F(FmClipTest, StopClearsTheLastSpeedOnlyWhenQueued) {
  TLFM_SENDSPEED_BEFORE[3] = 31;
  ASSERT_EQ(1, TLMC_RecvFmStop(1, 3, 0));
  EXPECT_EQ(0, TLFM_SENDSPEED_BEFORE[3]);
  // Every buffer of priority 2 taken: nothing queued, the speed stays.
  TLFM_SENDSPEED_BEFORE[4] = 40;
  int queued = 0;
  while (TLMC_RecvFmRew(2, 0, 0)) ++queued;
  EXPECT_EQ(kDcuListL, queued);
  EXPECT_EQ(0, TLMC_RecvFmStop(2, 4, 0));
  EXPECT_EQ(40, TLFM_SENDSPEED_BEFORE[4]);
  // A motion that finds no buffer leaves the last speed as it was.
  TLMC_RecvFmJog(2, 4, 0, 0x11, 8);
  EXPECT_EQ(40, TLFM_SENDSPEED_BEFORE[4]);
}

// Speeds worked by hand from the conversion rules; `last` the channel's
// last speed before, `after` the one after; an empty image: nothing sent.
TEST_F(FmClipTest, SpeedConversionsAndTheLastSpeed) {
  enum { JOG, SHUTTLE, VAR };
  auto motion = [](uint8_t dir, uint16_t speed) {
    return Bytes{0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x00, 0x02, dir, uint8_t(speed), uint8_t(speed >> 8)};
  };
  const Bytes stop = {0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const struct {
    int control, mode;
    int16_t v, last;
    Bytes image;
    int16_t after;
  } kRows[] = {
      {JOG, 0x11, 8, 0, motion(0, 31), 31},            // (8 / 4) x 20 = 40; 40 x 100 / 128
      {JOG, 0x11, 8, 31, {}, 31},                      // the same jog again
      {JOG, 0x11, -8, 31, motion(1, 31), -31},         // the same speed the other way round
      {JOG, 0x11, 0, 31, stop, 0},
      {JOG, 0x11, 3, 31, stop, 0},                     // (3 / 4) x 20 = 0
      {JOG, 0x21, 800, 0, motion(0, 400), 400},        // 100 x 512 / 100 = 512
      {JOG, 0x31, 3, 0, motion(0, 20), 20},
      {JOG, 0x31, -10, 0, motion(1, 31), -31},         // 40 x 100 / 128
      {JOG, 0x11, 32767, 0, motion(0, 25584), 25584},  // 163,820 held to 16 bits: 32,748
      {JOG, 0x41, 50, 9, stop, 0},                     // unknown source
      {SHUTTLE, 0x22, -100, 0, motion(1, 5000), -5000},  // index 12 held to 11: 6400
      {SHUTTLE, 0x12, 20, 31, stop, 0},
      {SHUTTLE, 0x12, 100, 0, motion(0, 25), 25},       // (100 - 32) / 32 = 2: 32
      {SHUTTLE, 0x32, 25, 0, motion(0, 12), 12},        // n = 2, index 1: 16
      {SHUTTLE, 0x32, 10, 9, stop, 0},                  // n = 0
      {SHUTTLE, 0x22, 7, 9, stop, 0},                   // index 0: speed 0
      {VAR, 0x33, 105, 0, motion(0, 100), 100},         // p = 99 taken as 100
      {VAR, 0x33, -105, 0, motion(1, 100), -100},
      {VAR, 0x33, 158, 0, motion(0, 225), 225},         // p = 225: 288, then 225
      {VAR, 0x33, -158, 0, motion(1, 100), -100},       // reverse at most 100
      {VAR, 0x33, 300, 0, motion(0, 300), 300},         // p = 811 held to 300
      {VAR, 0x13, 96, 0, motion(0, 7), 7},              // f = 2: 10, then 7
      {VAR, 0x13, -32, 9, stop, 0},
      {VAR, 0x23, 40, 0, motion(0, 39), 39},            // f = 10: 51, then 39
      {VAR, 0x33, -32768, 0, motion(1, 100), -100},     // the square does not overflow
  };
  for (const auto& r : kRows) {
    TLFM_SENDSPEED_BEFORE[0] = r.last;
    if (r.control == JOG) TLMC_RecvFmJog(1, 0, 0, r.mode, r.v);
    if (r.control == SHUTTLE) TLMC_RecvFmShuttle(1, 0, 0, r.mode, r.v);
    if (r.control == VAR) TLMC_RecvFmVar(1, 0, 0, r.mode, r.v);
    const std::vector<Bytes> got = Take(1);
    const std::string what = std::to_string(r.control) + " mode " + std::to_string(r.mode) + " v " + std::to_string(r.v);
    if (r.image.empty()) {
      EXPECT_TRUE(got.empty()) << what;
    } else {
      ASSERT_EQ(1u, got.size()) << what;
      EXPECT_EQ(r.image, got[0]) << what;
    }
    EXPECT_EQ(r.after, TLFM_SENDSPEED_BEFORE[0]) << what;
  }
}

TEST_F(FmClipTest, ManualGroupTrackCommandsGoAtHighPriority) {
  SetClipSpeed(2, 0x0080);
  const struct {
    int kind;
    Bytes image;
  } kRows[] = {
      {2, {0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x00, 0x01, 0x00, 0x80, 0x00}},
      {3, {0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x01, 0x01, 0x00, 0x80, 0x00}},
      {4, {0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {5, {0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {1, {}},
      {6, {}},
  };
  for (const auto& r : kRows) {
    TLKF_ManFmCmdOut(2, r.kind);
    const std::vector<Bytes> got = Take(0);
    EXPECT_TRUE(Take(1).empty() && Take(2).empty()) << r.kind;
    if (r.image.empty()) {
      EXPECT_TRUE(got.empty()) << r.kind;
    } else {
      ASSERT_EQ(1u, got.size()) << r.kind;
      EXPECT_EQ(r.image, got[0]) << r.kind;
    }
  }
}

TEST_F(FmClipTest, ChannelWalkServesAPairWithOneCommand) {
  const struct {
    uint32_t channels, pairs;
    std::vector<std::pair<int, int>> visits;
  } kRows[] = {
      {0x3, 0x1, {{0, 1}}},
      {0x3, 0x0, {{0, 0}, {1, 0}}},
      {0xC0005, 0x200, {{0, 0}, {2, 0}, {18, 1}}},
      {0x80000000u, 0xFFFFFFFFu, {}},  // channel 31 lies past the 20
  };
  for (const auto& r : kRows) {
    std::vector<std::pair<int, int>> seen;
    TLFM_WalkChannels(r.channels, r.pairs, [&](int ch, int pair) { seen.emplace_back(ch, pair); });
    EXPECT_EQ(r.visits, seen) << r.channels << "/" << r.pairs;
  }
}

TEST_F(FmClipTest, LastSpeedOfAChannelPastTheTwentyIsReportedTenTimes) {
  for (int i = 0; i < 11; ++i) EXPECT_EQ(&TLFM_SENDSPEED_BEFORE[0], Get_p_TLFM_SENDSPEED_BEFORE(25));
  EXPECT_EQ(10, LogCount("\033[41m#ERR#\033[49m Get_p_TLFM_SENDSPEED_BEFORE : fm_region=25 Over\n"));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Get_p_TLFM_SENDSPEED_BEFORE : fm_region=25 Over"));
  EXPECT_EQ(0, LogCount("#DBG#"));
  DbgEchoFlag = 1u << ECHO_OVER;
  EXPECT_EQ(&TLFM_SENDSPEED_BEFORE[0], Get_p_TLFM_SENDSPEED_BEFORE(-1));
  EXPECT_EQ(1, LogCount("\033[46m#DBG#\033[49m Get_p_TLFM_SENDSPEED_BEFORE : fm_region=-1 Over\n"));
  EXPECT_EQ(&TLFM_SENDSPEED_BEFORE[19], Get_p_TLFM_SENDSPEED_BEFORE(19));
  EXPECT_EQ(1, LogCount("#DBG#"));
}
