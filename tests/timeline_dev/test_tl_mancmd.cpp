// Manual machine control commands through their bound handlers, with the
// payloads the command senders build: play and stop on the manual
// tracks, the per-type transport commands, cue-up by kind, all stop, the
// frame memory channel walk and the end watch's still.
#include <map>

#include "dcu_fixture.h"
#include "timeline/fcb.h"
#include "timeline/timeline.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tl_fmclip.h"
#include "timeline_dev/tl_mancmd.h"
#include "timeline_dev/tl_vtr.h"

namespace {
std::vector<std::string> g_calls;

class ManCmdTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    fcbInit();
    TLKF_VtrLocalInit();
    tlFldTyp = 0;
    g_calls.clear();
    TLMC_ManCmdBind(cmd);
    TlDevLinks& l = TlDev_Links();
    l.TLMC_RecvSd9pRec = [](int pr, int, int p) { g_calls.push_back("ddr rec " + std::to_string(pr) + "/" + std::to_string(p)); };
    l.TLMC_RecvSd9pRew = [](int, int, int) { g_calls.push_back("ddr rew"); };
    l.TLMC_RecvSd9pFF = [](int, int, int) { g_calls.push_back("ddr ff"); };
    l.TLMC_RecvSd9pStill = [](int, int, int) { g_calls.push_back("ddr still"); };
    l.TLMC_RecvSd9pStbOff = [](int, int, int) { g_calls.push_back("ddr stboff"); };
    l.TLMC_RecvSd9pAllStop = [](int, int, int) { g_calls.push_back("ddr allstop"); };
    l.TLMC_RecvSd9pStop = [](int pr, int, int) { g_calls.push_back("ddr stop " + std::to_string(pr)); };
    l.TLMC_RecvSd9pCueup = [](int pr, int, int, int h, int w, int t, const uint8_t* pos) {
      char b[64];
      snprintf(b, sizeof b, "ddr cue %d %d %d %d %02X%02X%02X%02X", pr, h, w, t, pos[0], pos[1], pos[2], pos[3]);
      g_calls.push_back(b);
    };
    l.esbus_snd_rec = [](int, int, int) { g_calls.push_back("es rec"); };
    l.esbus_snd_stop = [](int pr, int, int) { g_calls.push_back("es stop " + std::to_string(pr)); };
    l.TLMC_RecvDVEousClose = [](int d, int, int) { g_calls.push_back("dve close " + std::to_string(d)); };
  }
  // The payloads sent per port by the next send pass (after `fields`
  // fields of the tracks).
  std::map<int, std::vector<Bytes>> Sent(int fields = 0) {
    std::map<int, std::vector<Bytes>> out;
    for (int f = 0; f <= fields; ++f) {
      if (f) fcbExec(f & 1);
      rig.sent.clear();
      TLKF_DcuSendCommand();
      for (const DcuSent& s : rig.sent)
        if (s.frame.size() > 6) out[s.frame[3] - 0x40].push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    }
    return out;
  }
  // Frame memory command images queued at middle priority.
  static std::vector<Bytes> FmTaken() {
    std::vector<Bytes> out;
    DcuUnitInf_t& u = dcuUntInf[kFmSendSlot];
    for (DcuSendBuf_t*& b : u.listM)
      if (b) {
        out.push_back(Bytes(b->frame, b->frame + b->length));
        b->flags = 0;
        b = nullptr;
      }
    return out;
  }
  // Payload of a target-set command: prefix bytes, the set, suffix.
  static Bytes Payload(Bytes prefix, uint16_t dev, uint32_t fm, uint32_t pair, Bytes suffix = {}) {
    Bytes p = prefix;
    const size_t at = p.size();
    p.resize(at + 10);
    memcpy(p.data() + at, &dev, 2);
    memcpy(p.data() + at + 2, &fm, 4);
    memcpy(p.data() + at + 6, &pair, 4);
    p.insert(p.end(), suffix.begin(), suffix.end());
    p.resize(140, 0);  // the rest of the message body reads as zero
    return p;
  }
  TlCmdHandler cmd[TL_CMD_COUNT] = {};
};
}  // namespace

// A stop of devices 0 (VTR) and 3 (DVEous) in one command starts the
// manual tracks 299 and 302 together and cancels their end watch; each
// stop (20 00) leaves at its own lead.
TEST_F(ManCmdTest, StopStartsTheManualTracksOfAllDevicesTogether) {
  ReadyDevice(0, 2, DCU_DEV_VTR)[26] = 2;     // -8
  ReadyDevice(3, 5, DCU_DEV_DVEOUS)[23] = 1;  // -6
  kfAutoxInf.endDevices = 0xFF;
  cmd[37](Payload({}, 0x9, 0, 0).data());
  EXPECT_EQ(0xF6, kfAutoxInf.endDevices);
  EXPECT_EQ(1, fcbGetTrackStatus(299));
  EXPECT_EQ(1, fcbGetTrackStatus(302));
  EXPECT_EQ(0, fcbGetTrackStatus(300));
  EXPECT_EQ(-8, fcbGetCounter(299));
  EXPECT_EQ(-8, fcbGetCounter(302));
  std::vector<std::pair<int, int>> stops;  // (field, port)
  for (int f = 1; f <= 4; ++f)
    for (const auto& [port, list] : Sent(1))
      for (const Bytes& b : list)
        if (b == Bytes{0x20, 0x00}) stops.push_back({f, port});
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}, {3, 5}}), stops);
}

// Play clears every play-with-variable speed: the VTR plays with 20 01;
// play with variable 100 (tenths of a percent) sends 22 12 20 00.
TEST_F(ManCmdTest, PlayClearsTheVariableSpeedsAndPlayWithVarSetsThem) {
  ReadyDevice(0, 2, DCU_DEV_VTR);
  const int32_t hundred = 100;
  memcpy(vtrPlayWithVar[0] + 12, &hundred, 4);
  cmd[38](Payload({}, 0x1, 0, 0, {0, 0, 0, 0}).data());
  EXPECT_EQ((std::vector<Bytes>{{0x20, 0x01}}), Sent(1)[2]);
  int32_t speeds[12];
  for (int32_t& s : speeds) s = -1;
  speeds[0] = 100;
  Bytes p = Payload({}, 0x1, 0x3, 0x1);
  memcpy(p.data() + 10, speeds, sizeof speeds);
  cmd[58](p.data());
  EXPECT_EQ((std::vector<Bytes>{{0x22, 0x12, 0x20, 0x00}}), Sent(1)[2]);
  EXPECT_EQ(nullptr, fcbGetFirst(312));  // no frame memory with play with variable
  for (int d = 1; d < 12; ++d) EXPECT_EQ(0xFF, vtrPlayWithVar[d][15]) << d;
}

// The transport commands by device type, at middle priority, and the
// frame memory channels they serve.
TEST_F(ManCmdTest, TransportCommandsByDeviceType) {
  ReadyDevice(0, 2, DCU_DEV_VTR);
  ReadyDevice(1, 3, DCU_DEV_DVEOUS);
  ReadyDevice(2, 4, DCU_DEV_DDR);
  ReadyDevice(3, 5, DCU_DEV_ESBUS);
  const struct {
    int cmd;
    std::vector<Bytes> vtr, dve;
    std::vector<std::string> calls;
    size_t fm;  // frame memory commands (channels 0 and 1 as a pair: one)
  } kRows[] = {
      {39, {{0x20, 0x02}}, {}, {"ddr rec 1/4", "es rec"}, 0},
      {40, {{0x20, 0x20}}, {{0x20, 0x20}}, {"ddr rew"}, 1},
      {41, {{0x20, 0x10}}, {{0x20, 0x10}}, {"ddr ff"}, 1},
      {44, {{0x21, 0x11, 0x00}}, {{0x21, 0x11, 0x00}}, {"ddr still"}, 1},
      {42, {{0x20, 0x00}, {0x20, 0x04}}, {{0x20, 0x00}}, {"dve close 1", "ddr stboff"}, 0},
  };
  for (const auto& r : kRows) {
    g_calls.clear();
    cmd[r.cmd](Payload({}, 0xF, 0x3, 0x1).data());
    EXPECT_EQ(r.fm, FmTaken().size()) << r.cmd;  // before the send pass takes them
    auto sent = Sent();
    EXPECT_EQ(r.vtr, sent[2]) << r.cmd;
    EXPECT_EQ(r.dve, sent[3]) << r.cmd;
    EXPECT_EQ(r.calls, g_calls) << r.cmd;
  }
}

// Cue-up by kind: kind 2 carries the time (10:00:05:00 as 00 05 00 10),
// to the VTR as 24 31 00 05 00 10 and to the DDR with its time-code
// source; kind 3 cues nothing; the frame memory channels cue to their
// in-points.
TEST_F(ManCmdTest, CueupByKind) {
  ReadyDevice(0, 2, DCU_DEV_VTR);
  ReadyDevice(2, 4, DCU_DEV_DDR)[24] = 1;
  cmd[45](Payload({2}, 0x5, 0x4, 0, {0x00, 0x05, 0x00, 0x10}).data());
  EXPECT_EQ(1u, FmTaken().size());
  EXPECT_EQ((std::vector<Bytes>{{0x24, 0x31, 0x00, 0x05, 0x00, 0x10}}), Sent()[2]);
  EXPECT_EQ((std::vector<std::string>{"ddr cue 1 0 1 1 00050010"}), g_calls);
  g_calls.clear();
  cmd[45](Payload({3}, 0x5, 0, 0, {0x00, 0x05, 0x00, 0x10}).data());
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(g_calls.empty());
}

// All stop stops every ready device, selected or not, and the given
// channels (a pair with one command).
TEST_F(ManCmdTest, AllStopStopsEveryReadyDevice) {
  ReadyDevice(4, 2, DCU_DEV_VTR);
  ReadyDevice(5, 3, DCU_DEV_DDR);
  ReadyDevice(6, 4, DCU_DEV_ESBUS);
  ReadyDevice(7, 5, DCU_DEV_VTR);
  dcuUntInf[0].dev[5].devFlags = 0;  // not ready
  kfAutoxInf.endDevices = 0xFFF;
  const uint32_t fm = 0x3, pair = 0x1;
  Bytes p(8);
  memcpy(p.data(), &fm, 4);
  memcpy(p.data() + 4, &pair, 4);
  cmd[46](p.data());
  EXPECT_EQ(0, kfAutoxInf.endDevices);
  const std::vector<Bytes> taken = FmTaken();
  auto sent = Sent();
  EXPECT_EQ((std::vector<Bytes>{{0x20, 0x00}}), sent[2]);
  EXPECT_TRUE(sent[5].empty());
  EXPECT_EQ((std::vector<std::string>{"ddr allstop", "es stop 1"}), g_calls);
  // Stop of channel 0 with the pair flag: {9, 40 83 02, 0, 1, stop}.
  ASSERT_EQ(1u, taken.size());
  EXPECT_EQ((Bytes{0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x01, 0x00}), Bytes(taken[0].begin(), taken[0].begin() + 8));
}

// Frame memory settings walk the channels; loop passes its channel.
TEST_F(ManCmdTest, FrameMemorySettingsWalkTheChannels) {
  Bytes p(10);
  const uint32_t fm = 0x7, pair = 0x1;
  memcpy(p.data(), &fm, 4);
  memcpy(p.data() + 4, &pair, 4);
  cmd[63](p.data());
  // In-point clear {4, 14 C3, channel, kind | pair flag}: channel 0 with
  // its pair, then channel 2 alone.
  EXPECT_EQ((std::vector<Bytes>{{0x04, 0x14, 0xC3, 0x00, 0x80}, {0x04, 0x14, 0xC3, 0x02, 0x00}}), FmTaken());
  cmd[65](p.data());
  EXPECT_EQ(4u, FmTaken().size());  // stop and cue of each
  // Loop: {6, 40 83 00, channel, pair, on}; a channel past 19 is dropped.
  cmd[60](Bytes{25, 0, 1}.data());
  EXPECT_EQ(1, LogCount("TLMC_RecvFmLoopSetting: frame memory channel 25 out of range, dropped\n"));
  cmd[60](Bytes{3, 1, 1}.data());
  EXPECT_EQ((std::vector<Bytes>{{0x06, 0x00, 0x40, 0x83, 0x00, 0x03, 0x01, 0x01}}), FmTaken());
}

// The end watch's still: high priority, by type; nothing without a port.
TEST_F(ManCmdTest, EndWatchStill) {
  ReadyDevice(0, 2, DCU_DEV_VTR);
  ReadyDevice(1, 3, DCU_DEV_DDR);
  TLKF_VtrStill(0);
  TLKF_VtrStill(1);
  TLKF_VtrStill(9);
  EXPECT_EQ((std::vector<Bytes>{{0x20, 0x00}}), Sent()[2]);
  EXPECT_EQ((std::vector<std::string>{"ddr stop 0"}), g_calls);
}
