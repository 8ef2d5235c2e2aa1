// VDCP manual speeds on a 25-frame system (jog, shuttle and variable play
// of each source, the fine-jog accumulator and its steps) and the
// commands of run events, as the bytes a server receives.
#include <algorithm>

#include "timeline/timeline_slots.h"
#include "snapshot/ss_links.h"
#include "tally/tally_links.h"
#include "timeline_dev/timeline_dev_install.h"
#include "timeline_dev/tl_vdcpman.h"
#include "timeline_dev/tl_vtrspd.h"
#include "vdcp_fixture.h"

namespace {
class VdcpManTest : public VdcpFixture {
 protected:
  void SetUp() override {
    VdcpFixture::SetUp();
    memset(&tlvdcpfineinf, 0, sizeof tlvdcpfineinf);
    Dev().devFlags = kDevReady | kVdcpStatusValid | kVdcpTimeValid;
    Dev().area.status[1] = 0x01;
  }
  // The steps the accumulator hands out until it reports the end.
  std::vector<int> Drain(int limit = 20) {
    std::vector<int> out;
    for (int i = 0; i < limit; ++i) {
      int8_t step = 99;
      const int goes_on = TLMC_VdcpCalJogFine(&step);
      out.push_back(step);
      if (!goes_on) break;
    }
    return out;
  }
  static Bytes Var(uint8_t a, uint8_t b, uint8_t c) { return {0x02, 0x05, 0x10, 0x08, a, b, c}; }
  static Bytes Jog(uint8_t n) { return {0x02, 0x03, 0x10, 0x07, n}; }
};

struct SpeedCase {
  int mode, fine_source;  // fine_source -1: no fine mode
  int16_t v;
  Bytes speed;
};

TEST_F(VdcpManTest, ShuttleSendsTheTableSpeeds) {
  const SpeedCase kCases[] = {
      {0x32, -1, 5, {0x00, 0x00, 0x00}},      // (5 - 1) / 10 = 0
      {0x32, -1, 15, {0x00, 0x08, 0x00}},     // first forward SD speed
      {0x32, -1, -15, {0x00, 0xF9, 0x00}},    // first reverse SD speed
      {0x32, -1, 300, {0x32, 0x00, 0x00}},    // the last SD speed
      {0x22, -1, 6, {0x00, 0x20, 0x00}},      // 6 / 6 = 1
      {0x22, -1, -100, {0x80, 0x00, 0x00}},   // 16 beyond 14: the last reverse
      {0x22, 1, 1, {0x00, 0x08, 0x00}},       // fine: -1..1 the first
      {0x22, 1, -4, {0x00, 0xC1, 0x00}},      // fine: index 3 reverse
      {0x12, -1, 32, {0x00, 0x00, 0x00}},     // within 32
      {0x12, -1, 57, {0x00, 0x20, 0x00}},     // (57 - 32) / 25 = 1
      {0x12, -1, 400, {0x7F, 0x00, 0x00}},    // the fastest
      {0x12, 0, -58, {0x00, 0xE1, 0x00}},     // fine: 58 / 29 = 2 reverse
      {0x12, 0, -32, {0x00, 0x00, 0x00}},     // fine: within 32
      {0x22, -1, 0, {0x00, 0x00, 0x00}},
  };
  for (const SpeedCase& c : kCases) {
    memset(&tlvdcpfineinf, 0, sizeof tlvdcpfineinf);
    if (c.fine_source >= 0) TLMC_VdcpSetFineMode(c.fine_source, 1, 0);
    TLMC_RecvVdcpManShuttle(0, kPort, c.mode, c.v);
    EXPECT_EQ(std::vector<Bytes>{Var(c.speed[0], c.speed[1], c.speed[2])}, Sent()) << c.mode << " " << c.v;
  }
}

TEST_F(VdcpManTest, VariableSendsTheComputedSpeeds) {
  const SpeedCase kCases[] = {
      {0x23, -1, 0, {0x00, 0x00, 0x00}},
      {0x23, -1, 8, {0x00, 0x1E, 0xB7}},    // 3 x 2,621
      {0x23, -1, -8, {0xFF, 0xE1, 0x49}},   // -7,863
      {0x23, 1, 85, {0x03, 0x00, 0x00}},    // fine: 85 x 0x30000 / 85
      {0x23, 1, -1, {0xFF, 0xF6, 0xF7}},    // fine: -2,313
      {0x13, -1, 32, {0x00, 0x00, 0x00}},   // within 32
      {0x13, -1, 64, {0x00, 0x14, 0x7A}},   // 2 x 2,621
      {0x13, 0, 32, {0x00, 0x1C, 0x71}},    // fine: 1 x 0x10000 / 9
      {0x13, 0, 320, {0x01, 0x00, 0x00}},   // fine: normal speed
      {0x13, 0, -320, {0xFF, 0x00, 0x00}},  // fine: normal reverse
      {0x13, 0, -352, {0xFF, 0x00, 0x00}},  // fine: reverse beyond 10 stays normal
      {0x13, 0, 480, {0x02, 0x1C, 0x71}},   // fine: 5 x 0x20000 / 9 + 0x10000
      {0x13, 0, 640, {0x03, 0x00, 0x00}},   // fine: beyond 19 three times
      {0x33, -1, 182, {0x03, 0x13, 0x81}},  // the table's forward end
      {0x33, -1, 5000, {0x03, 0x13, 0x81}},
      {0x33, -1, -106, {0xFF, 0x00, 0x00}},  // the table's reverse end
      {0x33, -1, -3000, {0xFF, 0x00, 0x00}},
  };
  for (const SpeedCase& c : kCases) {
    memset(&tlvdcpfineinf, 0, sizeof tlvdcpfineinf);
    if (c.fine_source >= 0) TLMC_VdcpSetFineMode(c.fine_source, 1, 0);
    TLMC_RecvVdcpManVar(0, kPort, c.mode, c.v);
    EXPECT_EQ(std::vector<Bytes>{Var(c.speed[0], c.speed[1], c.speed[2])}, Sent()) << c.mode << " " << c.v;
  }
}

TEST_F(VdcpManTest, VariableTablesRiseFromTheirEnds) {
  EXPECT_EQ(0x000004, vdcpvartbl_fwd_for_SD[0]);
  EXPECT_EQ(-0x000004, vdcpvartbl_rvs_for_SD[0]);
  for (size_t i = 1; i < vdcpvartbl_fwd_for_SD.size(); ++i) EXPECT_GT(vdcpvartbl_fwd_for_SD[i], vdcpvartbl_fwd_for_SD[i - 1]);
  for (size_t i = 1; i < vdcpvartbl_rvs_for_SD.size(); ++i) EXPECT_LT(vdcpvartbl_rvs_for_SD[i], vdcpvartbl_rvs_for_SD[i - 1]);
}

TEST_F(VdcpManTest, JogSendsFramesByTheSystemRate) {
  const struct {
    int mode;
    int16_t v;
    uint8_t n;
  } kCases[] = {
      {0x11, 300, 79},     // 75 + 1 steps of 100 / 96
      {0x21, -8, 0xFE},    // -2
      {0x31, 2000, 91},    // capped at 87 + 1
      {0x11, 3, 1},        // the least step
      {0x41, 300, 0},      // no source
  };
  for (const auto& c : kCases) {
    TLMC_RecvVdcpManJog(0, kPort, c.mode, c.v);
    EXPECT_EQ(std::vector<Bytes>{Jog(c.n)}, Sent()) << c.mode << " " << c.v;
  }
}

TEST_F(VdcpManTest, FineJogAccumulatesAndIsHandedOutInSteps) {
  TLMC_VdcpSetFineMode(2, 1, 5);  // source 0x30 by 2
  EXPECT_EQ(1, TLMC_VdcpIsFineJog(2));
  EXPECT_EQ(1, vdcp_IsFineJog(2));
  EXPECT_EQ(0, TLMC_VdcpIsFineJog(0));
  EXPECT_EQ(5, vdcp_IsFineSence(0x30));
  EXPECT_EQ(6, vdcp_IsFineSence(0x10));
  TLMC_RecvVdcpManJog(0, kPort, 0x31, 600);
  EXPECT_TRUE(Sent().empty());  // nothing leaves here
  EXPECT_EQ((std::vector<int>{127, 127, 46, 0}), Drain());
  TLMC_RecvVdcpManJog(0, kPort, 0x31, -600);
  EXPECT_EQ((std::vector<int>{-128, -128, -44, 0}), Drain());
  EXPECT_EQ((std::vector<int>{0}), Drain());  // not pending
  // An amount of 0 does nothing; a sensitivity beyond 5 ignores the gesture.
  TLMC_RecvVdcpManJog(0, kPort, 0x31, 0);
  EXPECT_EQ((std::vector<int>{0}), Drain());
  TLMC_VdcpSetFineMode(2, 1, 6);
  TLMC_RecvVdcpManJog(0, kPort, 0x31, 600);
  EXPECT_EQ((std::vector<int>{0}), Drain());
}

TEST_F(VdcpManTest, FineJogRemainderCarriesAndCountsACrossingOfZero) {
  TLMC_VdcpSetFineMode(0, 1, 0);  // source 0x10 by 64
  TLMC_RecvVdcpManJog(0, kPort, 0x11, 100);  // 1 step, 36 left
  TLMC_RecvVdcpManJog(0, kPort, 0x11, 30);   // 66: 1 step, 2 left
  EXPECT_EQ((std::vector<int>{2, 0}), Drain());
  TLMC_RecvVdcpManJog(0, kPort, 0x11, -12);  // -10: crossed zero, one step back
  EXPECT_EQ((std::vector<int>{-1, 0}), Drain());
  // Source 0x20 by 630; the mode change clears the remainder and the count.
  TLMC_VdcpSetFineMode(1, 1, 0);
  TLMC_RecvVdcpManJog(0, kPort, 0x21, 629);
  EXPECT_EQ((std::vector<int>{0}), Drain());
  TLMC_RecvVdcpManJog(0, kPort, 0x21, 1);
  TLMC_RecvVdcpManJog(0, kPort, 0x21, 1260);
  TLMC_VdcpJogCntClear(1);
  EXPECT_EQ((std::vector<int>{0}), Drain());
  TLMC_VdcpSetFineMode(3, 1, 0);  // ignored
  EXPECT_EQ(1, TLMC_VdcpIsFineJog(1));
  TLMC_VdcpSetFineMode(1, 0, 0);
  EXPECT_EQ(0, TLMC_VdcpIsFineJog(1));
}

TEST_F(VdcpManTest, MakeJogCmdWritesTheJogFrame) {
  uint8_t frame[kDcuFrameMax];
  const int n = TLMC_VdcpMakeJogCmd(frame, kPort, static_cast<int8_t>(-128));
  ASSERT_GT(n, 6);
  EXPECT_EQ(0x40 + kPort, frame[3]);
  EXPECT_EQ(Jog(0x80), Bytes(frame + 6, frame + n));
}

TEST_F(VdcpManTest, EventSpeedIsConvertedToSixtyFourThousandths) {
  const struct {
    uint8_t in[4];
    uint8_t out[4];
  } kCases[] = {
      {{0xE8, 0x03, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},  // 1.000
      {{0xDC, 0x05, 0x00, 0x00}, {0x00, 0x01, 0x80, 0x00}},  // 1.500
      {{0xF4, 0x01, 0x80, 0x00}, {0xFF, 0xFF, 0x80, 0x00}},  // -0.500
      {{0x4D, 0x01, 0x00, 0x00}, {0x00, 0x00, 0x55, 0x3F}},  // 0.333: 21,823.488 cut
  };
  for (const auto& c : kCases) {
    uint8_t out[4] = {};
    TLKF_VdcpCnvSpeed(c.in, out);
    EXPECT_EQ(Bytes(c.out, c.out + 4), Bytes(out, out + 4));
  }
}

// The 40-byte device event: start, end, speed, clip name.
struct Event {
  uint8_t b[40] = {};
  Event() {
    memset(b + 4, 0xFF, 4);
    memset(b + 8, 0xFF, 4);
    memset(b + 12, 0xFF, 4);
  }
  Event& Start(uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return Set(4, h, m, s, f); }
  Event& End(uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return Set(8, h, m, s, f); }
  Event& Name(const char* n) {
    strncpy(reinterpret_cast<char*>(b + 16), n, 24);
    return *this;
  }
  Event& Speed(uint8_t b0, uint8_t b1, uint8_t b2) {
    b[12] = b0, b[13] = b1, b[14] = b2, b[15] = 0;
    return *this;
  }
  Event& Set(int at, uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
    b[at] = f, b[at + 1] = s, b[at + 2] = m, b[at + 3] = h;
    return *this;
  }
};

Bytes Cue(const char* id8, Bytes start, Bytes dur) {
  // Sized once (GCC 12 at -O2 warns a false bound on an insert after the
  // head's list).
  const uint8_t head[] = {0x02, 0x12, 0x20, 0x25};
  Bytes b(sizeof head + 8 + start.size() + dur.size());
  auto at = std::copy(head, head + sizeof head, b.begin());
  at = std::copy(id8, id8 + 8, at);
  std::copy(dur.begin(), dur.end(), std::copy(start.begin(), start.end(), at));
  return b;
}

TEST_F(VdcpManTest, RunEventsSendTheirCommands) {
  memset(Dev().area.curTime, 0, 4);
  Dev().area.curTime[3] = 0x10;  // 10:00:00:00
  PortSetup()[35] = 1;
  gVdcpLoopDev = 1u << kDevice;
  const Event clip = Event().Start(0x10, 0, 0, 0).End(0x10, 0, 0x05, 0).Name("CLIP1");
  const struct {
    int action;
    Event ev;
    Bytes out;
  } kCases[] = {
      {1, clip, Cue("CLIP1   ", {0, 0, 0, 0x10}, {0, 0, 0, 0x12})},
      {2, Event(), {0x02, 0x02, 0x10, 0x01}},
      {2, Event().Speed(0xE8, 0x03, 0x00), Var(0x01, 0x00, 0x00)},
      {3, Event(), {0x02, 0x02, 0x10, 0x00}},
      {5, clip, {0x02, 0x0A, 0x20, 0x24, 'C', 'L', 'I', 'P', '1', ' ', ' ', ' '}},
      {6, clip, Cue("CLIP1   ", {0, 0, 0, 0x10}, {0x01, 0x05, 0, 0})},  // 5 s and the end frame
      {9, Event(), {0x02, 0x02, 0x10, 0x06}},
      {10, Event(), {0x02, 0x03, 0xC0, 0x17, 0x03}},
      {11, Event(), {0x02, 0x02, 0x10, 0x04}},
      {12, Event().Start(0x10, 0, 0x05, 0), {0x02, 0x06, 0x10, 0x07, 0x00, 0x00, 0x00, 0x7D}},  // +125 frames
      {13, Event(), {0x02, 0x06, 0x10, 0x07, 0xFF, 0xD8, 0x73, 0x00}},
  };
  for (const auto& c : kCases) {
    tlVDCPCmdOut(0, kPort, c.action, c.ev.b);
    EXPECT_EQ(std::vector<Bytes>{c.out}, Sent()) << c.action;
  }
}

TEST_F(VdcpManTest, RunEventsWithoutTheirDataSendNothing) {
  // No clip name and no active ID: cue, load, cue to end and stop if loaded.
  const Event unnamed = Event().Start(0x10, 0, 0, 0).End(0x10, 0, 0x05, 0);
  for (int action : {1, 5, 6, 7}) tlVDCPCmdOut(0, kPort, action, unnamed.b);
  // No start, an end before the start, no end; no loop or recue option.
  tlVDCPCmdOut(0, kPort, 1, Event().Name("A").b);
  tlVDCPCmdOut(0, kPort, 6, Event().Start(0x10, 0, 0x05, 0).End(0x10, 0, 0, 0).Name("A").b);
  tlVDCPCmdOut(0, kPort, 6, Event().Start(0x10, 0, 0, 0).Name("A").b);
  tlVDCPCmdOut(0, kPort, 10, Event().b);
  tlVDCPCmdOut(0, kPort, 12, Event().b);
  tlVDCPCmdOut(0, kPort, 4, Event().b);
  EXPECT_TRUE(Sent().empty());
  // With an active ID the same events go out under it.
  strcpy(Dev().area.recallName, "ONAIR");
  tlVDCPCmdOut(0, kPort, 7, unnamed.b);
  tlVDCPCmdOut(0, kPort, 5, unnamed.b);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x10, 0x00}, {0x02, 0x0A, 0x20, 0x24, 'O', 'N', 'A', 'I', 'R', ' ', ' ', ' '}}),
            Sent());
}

TEST_F(VdcpManTest, InstallerFillsTheManualAndRunEventSlots) {
  const TimelineSlots saved = Timeline_Slots();
  const TallyLinks tally = Tally_Links();
  const SnapshotLinks snapshot = Snapshot_Links();
  const TlDevLinks links = TlDev_Links();
  TimelineDev_InstallHooks();
  const TlDevLinks& l = TlDev_Links();
  EXPECT_EQ(&TLMC_RecvVdcpManJog, l.TLMC_RecvVdcpManJog);
  EXPECT_EQ(&TLMC_RecvVdcpManShuttle, l.TLMC_RecvVdcpManShuttle);
  EXPECT_EQ(&TLMC_RecvVdcpManVar, l.TLMC_RecvVdcpManVar);
  EXPECT_EQ(&TLMC_VdcpIsFineJog, l.TLMC_VdcpIsFineJog);
  EXPECT_EQ(&vdcp_IsFineSence, l.vdcp_IsFineSence);
  EXPECT_EQ(&TLMC_VdcpSetFineMode, l.TLMC_VdcpSetFineMode);
  EXPECT_EQ(&TLMC_VdcpJogCntClear, l.TLMC_VdcpJogCntClear);
  EXPECT_EQ(&TLMC_VdcpCalJogFine, l.TLMC_VdcpCalJogFine);
  EXPECT_EQ(static_cast<int (*)(uint8_t*, int, int8_t)>(&TLMC_VdcpMakeJogCmd), l.TLMC_VdcpMakeJogCmd);
  EXPECT_EQ(&TLKF_VdcpCnvSpeed, l.TLKF_VdcpCnvSpeed);
  EXPECT_EQ(&tlVDCPCmdOut, l.tlVDCPCmdOut);
  TlDev_Links() = links;
  Tally_Links() = tally;
  Snapshot_Links() = snapshot;
  Timeline_Slots() = saved;
}
}  // namespace
