// VDCP cue-up step by step on a 25-frame system, the recue trigger, the
// loop/recue mode of a port and the configuration word of a port name.
#include <atomic>
#include <thread>

#include "vdcp_fixture.h"

namespace {
class VdcpCueTest : public VdcpFixture {
 protected:
  void SetUp() override {
    VdcpFixture::SetUp();
    PortSetup()[26] = 3;  // still wait: 6 polls (least significant byte first)
    PortSetup()[27] = 0;
    PortSetup()[22] = 2;  // settle: 4 polls
    At(0x10, 0x00, 0x00, 0x00);
    Dev().devFlags = kDevReady | kVdcpStatusValid | kVdcpTimeValid;
    Dev().area.status[1] = 0x01;
  }
  void At(uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
    const uint8_t t[4] = {f, s, m, h};
    memcpy(Dev().area.curTime, t, 4);
  }
  // Polls until the cue-up is back at step 0 (at most `limit`): the
  // commands sent, with the poll they left on (1 = the trigger).
  std::vector<std::pair<int, Bytes>> Run(const uint8_t* target, int limit = 40) {
    std::vector<std::pair<int, Bytes>> out;
    vdcp_cueup_trigger(kDevice, 0, kPort, target);
    for (const Bytes& b : Sent()) out.push_back({0, b});
    for (int poll = 1; poll <= limit && tlvdcpcueupinf[kDevice].step; ++poll) {
      vdcp_cueup_proc(kDevice, 0, kPort);
      for (const Bytes& b : Sent()) out.push_back({poll, b});
      last_poll = poll;
    }
    return out;
  }
  int last_poll = 0;
};
const Bytes kStill = {0x02, 0x02, 0x10, 0x04};
}  // namespace

TEST_F(VdcpCueTest, CueUpJogsTheDistanceAfterStillAndWaits) {
  Dev().area.status[0] = 0x08;  // still
  const uint8_t target[4] = {0x00, 0x05, 0x00, 0x10};  // 10:00:05:00
  const auto sent = Run(target);
  // Poll 1 starts the count of 8 (polls 2-9), poll 10 sees still, polls
  // 11-16 wait, poll 17 jogs +125 frames, polls 18-22 settle.
  const std::vector<std::pair<int, Bytes>> want = {{0, kStill}, {17, {0x02, 0x06, 0x10, 0x07, 0x00, 0x00, 0x00, 0x7D}}};
  EXPECT_EQ(want, sent);
  EXPECT_EQ(22, last_poll);
  EXPECT_EQ(0, tlvdcpcueupinf[kDevice].step);
  EXPECT_EQ(1, LogCount("vdcp_cueup_proc: 1: STEP = 5."));
  // Backwards: 09:59:59:00 is 25 frames before.
  const uint8_t back[4] = {0x00, 0x59, 0x59, 0x09};
  EXPECT_EQ(-25, vdcp_cueup_calc(back, &Dev(), PortSetup()));
}

TEST_F(VdcpCueTest, WithoutTargetTheServerJumpsBack) {
  Dev().area.status[0] = 0x08;
  const auto sent = Run(nullptr);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ((Bytes{0x02, 0x06, 0x10, 0x07, 0xFF, 0xD8, 0x73, 0x00}), sent[1].second);
}

TEST_F(VdcpCueTest, AbekasReloadsTheActiveClip) {
  Dev().area.status[0] = 0x08;
  Dev().area.devType1 = VDCP_KIND_ABEKAS;
  // No active clip: nothing at step 5, the cue-up ends there.
  auto sent = Run(nullptr);
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0, kStill}}), sent);
  EXPECT_EQ(17, last_poll);
  strcpy(Dev().area.recallName, "CLIP1");
  Dev().area.vdcpDropFrame = 0x40;
  const uint8_t target[4] = {0x00, 0x05, 0x00, 0x10};
  sent = Run(target);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ((Bytes{0x02, 0x12, 0x20, 0x25, 'C', 'L', 'I', 'P', '1', ' ', ' ', ' ', 0x40, 0x05, 0x00, 0x10, 0x00,
                   0x00, 0x00, 0x12}),
            sent[1].second);
  sent = Run(nullptr);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ((Bytes{0x02, 0x0A, 0x20, 0x24, 'C', 'L', 'I', 'P', '1', ' ', ' ', ' '}), sent[1].second);
}

TEST_F(VdcpCueTest, AServerThatNeverStillsEndsTheCueUp) {
  Dev().area.status[0] = 0x04;
  const auto sent = Run(nullptr);
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0, kStill}}), sent);
  EXPECT_EQ(1, LogCount("vdcp_cueup_proc: 1: STEP = 3."));
  EXPECT_EQ(15, last_poll);  // polls 10-15: six polls without still
}

TEST_F(VdcpCueTest, RecueFiresOncePerEnd) {
  gVdcpRecueDev = 1u << kDevice;
  // Stopped with no remaining time and no recue position: fires.
  Dev().area.status[0] = 0x08;
  vdcp_recue_proc(kDevice, 0, kPort);
  EXPECT_EQ(1, tlvdcprecueinf[kDevice].armed);
  EXPECT_EQ(1, tlvdcpcueupinf[kDevice].step);
  EXPECT_EQ((std::vector<Bytes>{kStill}), Sent());
  // Armed: no second firing until the cue-up is over.
  vdcp_recue_proc(kDevice, 0, kPort);
  EXPECT_TRUE(Sent().empty());
  tlvdcpcueupinf[kDevice].step = 0;
  vdcp_recue_proc(kDevice, 0, kPort);
  EXPECT_EQ(0, tlvdcprecueinf[kDevice].armed);
  // Remaining time left: no recue.
  Dev().area.vdcpRemainTime[1] = 0x05;
  vdcp_recue_proc(kDevice, 0, kPort);
  EXPECT_EQ(0, tlvdcprecueinf[kDevice].armed);
  // A recue position: fires once the device is at or past it, and cues to
  // the start position.
  const uint8_t end[4] = {0x00, 0x10, 0x00, 0x10}, start[4] = {0x00, 0x00, 0x00, 0x10};
  memcpy(tlvdcprecueinf[kDevice].recue, end, 4);
  memcpy(tlvdcprecueinf[kDevice].cue, start, 4);
  Dev().area.status[0] = 0x04;
  Dev().area.vdcpDir = 1;
  At(0x10, 0x00, 0x09, 0x24);
  vdcp_recue_proc(kDevice, 0, kPort);
  EXPECT_EQ(0, tlvdcprecueinf[kDevice].armed);
  At(0x10, 0x00, 0x10, 0x01);
  vdcp_recue_proc(kDevice, 0, kPort);
  EXPECT_EQ(1, tlvdcprecueinf[kDevice].armed);
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x10}), Bytes(tlvdcpcueupinf[kDevice].pos, tlvdcpcueupinf[kDevice].pos + 4));
}

TEST_F(VdcpCueTest, LoopRecueModeByDeviceMaps) {
  const struct {
    uint16_t loop, recue;
    int mode;
  } kRows[] = {{1u << kDevice, 0, 2}, {0, 1u << kDevice, 1}, {1u << kDevice, 1u << kDevice, 0}, {0, 0, 0},
               {0xFFFF & ~(1u << kDevice), 0, 0}};
  for (const auto& r : kRows) {
    Set_gVdcpLoopDev(r.loop);
    Set_gVdcpRecueDev(r.recue);
    EXPECT_EQ(r.mode, vdcp_get_looprecue_mode(0, kPort)) << r.loop << " " << r.recue;
  }
  EXPECT_EQ(-1, vdcp_get_looprecue_mode(0, kPort + 1));  // no device there
  EXPECT_EQ(-1, vdcp_get_looprecue_mode(9, 0));
}

// A manual play on "Timeline" sets the maps while a device test fire on
// "Panel Main" cues up by them.
TEST_F(VdcpCueTest, LoopRecueMapsSetOnOneThreadAreReadWholeOnAnother) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread play([&] {
    while (reads.load() == 0) std::this_thread::yield();  // the reader is under way
    for (int i = 0; i < 2000; ++i) {
      Set_gVdcpRecueDev(i % 2 ? uint16_t(1u << kDevice) : uint16_t{0});
      Set_gVdcpLoopDev(0);
    }
    done = true;
  });
  bool whole = true;
  do {
    const int mode = vdcp_get_looprecue_mode(0, kPort);
    whole = whole && (mode == 0 || mode == 1);
    EXPECT_TRUE(mode == 0 || mode == 1) << mode;
    ++reads;
  } while (!done && whole);
  play.join();
}

TEST_F(VdcpCueTest, PortNameConfiguration) {
  const struct {
    const char* name;
    uint64_t word;
  } kRows[] = {{"[1]ABC", 1}, {"[1f]", 0x1F}, {"[x]", 0}, {"ABC", 0}, {"[1", 0}, {"", 0}};
  for (const auto& r : kRows) {
    memset(vr.names[kPort], 0, sizeof vr.names[kPort]);
    strcpy(vr.names[kPort], r.name);
    vdcp_set_config_of_name_by_phs(0, kPort);
    EXPECT_EQ(r.word, gVdcpConfigOfName[kPort].load()) << r.name;
  }
  // The mask's low byte is ANDed with the word; its high bits pass.
  gVdcpConfigOfName[kPort] = 0x05;
  EXPECT_EQ(0x101, vdcp_is_config_of_name_by_phs(0, kPort, 0x103));
  EXPECT_EQ(0x04, vdcp_is_config_of_name_by_phs(0, kPort, 0x0C));
  EXPECT_EQ(0x100, vdcp_is_config_of_name_by_phs(1, kPort, 0x1FF));
  // The local initialisation forgets it and every position.
  TLKF_VdcpLocalInit();
  EXPECT_EQ(0u, gVdcpConfigOfName[kPort].load());
  EXPECT_EQ(0xFF, tlvdcprecueinf[3].cue[0]);
}

TEST_F(VdcpCueTest, DropFrameDistanceFollowsTheDevice) {
  vr.sysbuf[7] = 1;  // 59.94 drop frame
  PortSetup()[34] = 2;
  At(0x00, 0x00, 0x59, 0x29);
  const uint8_t target[4] = {0x02, 0x00, 0x01, 0x00};  // 00:01:00;02
  Dev().area.vdcpDropFrame = 0x40;
  EXPECT_EQ(1, vdcp_cueup_calc(target, &Dev(), PortSetup()));
  // The device counts without drop frame: its own non-drop distance.
  Dev().area.vdcpDropFrame = 0;
  EXPECT_EQ(3, vdcp_cueup_calc(target, &Dev(), PortSetup()));
  // Frame control other than 2 keeps the system's drop frame.
  PortSetup()[34] = 0;
  EXPECT_EQ(1, vdcp_cueup_calc(target, &Dev(), PortSetup()));
}
