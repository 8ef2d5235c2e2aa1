// The 9-pin VTR layer: the speed table, the command bytes of the
// builders, the answer matching and decoding with their lengths, and a
// VTR port brought up and polled field by field against a scripted VTR.
#include "dcu_fixture.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtr.h"

namespace {
std::vector<int> g_tally;  // +device status, -device - 1 time

class VtrTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    g_tally.clear();
    TlDevLinks& l = TlDev_Links();
    l.TLKF_VtrDeviceSense = TLKF_VtrDeviceSense;
    l.TLKF_VtrCmdDecode = TLKF_VtrCmdDecode;
    l.DEV_vtrStatusTallyRequest = [](int d) { g_tally.push_back(d); };
    l.DEV_vtrCurTimeTallyRequest = [](int d) { g_tally.push_back(-d - 1); };
    TLKF_VtrLocalInit();
  }
  DcuDevInf_t& Port3() { return dcuUntInf[0].dev[3]; }
  // Payloads sent to port 3 in the last field.
  std::vector<Bytes> SentToPort3(int field) {
    std::vector<Bytes> out;
    for (const DcuSent& s : rig.sent)
      if (s.field == field && s.frame.size() > 6 && s.frame[3] == 0x43) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    return out;
  }
  void AnswerPort3(const Bytes& payload) {
    Bytes f = {0x05, 0x00, static_cast<uint8_t>(payload.size() + 3), 0x43, 0xC8, 0x00};
    f.insert(f.end(), payload.begin(), payload.end());
    Answer(1, f);
  }
  // Sends `cmd` to port 3's list as the send pass would record it.
  void Pending(const Bytes& cmd) {
    DcuSendBuf_t b{};
    memcpy(b.frame + 6, cmd.data(), std::min<size_t>(4, cmd.size()));
    tl_set_dev_snd_lst(&Port3().sndList, &b);
  }
  void Decode(const Bytes& answer) {
    TLKF_VtrCmdDecode(&Port3(), static_cast<int>(answer.size()), answer.data(), 6);
  }
  int Pendings() {
    int n = 0;
    for (DevSndLst_t l = Port3().sndList; tl_get_dev_snd_lst(&l); tl_del_dev_snd_lst(&l)) ++n;
    return n;
  }
};
}  // namespace

TEST_F(VtrTest, SpeedTableAndItsClamp) {
  const struct {
    uint32_t v;
    uint8_t n1, n2;
  } kRows[] = {{0, 0x00, 0x00}, {1, 0x01, 0x47}, {10, 0x20, 0x00}, {100, 0x40, 0x00}, {350, 0x51, 0x69}};
  for (const auto& r : kRows) {
    EXPECT_EQ(r.n1, vtrDmcSpeed[r.v][0]) << r.v;
    EXPECT_EQ(r.n2, vtrDmcSpeed[r.v][1]) << r.v;
  }
  // 50,000 tenths of a percent lies past the table: its last entry.
  EXPECT_EQ(vtrDmcSpeed[350], TLVTR_SpeedBytes(50000));
  EXPECT_EQ(vtrDmcSpeed[350], TLVTR_SpeedBytes(3509));
  EXPECT_EQ(vtrDmcSpeed[10], TLVTR_SpeedBytes(109));
}

TEST_F(VtrTest, BuildersWriteTheirCommandBytes) {
  const uint8_t cue[] = {0x01, 0x02, 0x03, 0x04};
  const uint8_t fwd[] = {100, 0, 0, 0}, rev[] = {0xE8, 0x03, 0x80, 0}, fast[] = {0x50, 0xC3, 0x00, 0};
  typedef int (*B)(int, int, int);
  const struct {
    B build;
    Bytes bytes;
  } kTable[] = {
      {TLMC_RecvVtrDeviceType, {0x00, 0x11}},  {TLMC_RecvVtrStop, {0x20, 0x00}},
      {TLMC_RecvVtrPlay, {0x20, 0x01}},        {TLMC_RecvVtrRec, {0x20, 0x02}},
      {TLMC_RecvVtrStbOff, {0x20, 0x04}},      {TLMC_RecvVtrFF, {0x20, 0x10}},
      {TLMC_RecvVtrRew, {0x20, 0x20}},         {TLMC_RecvAntiClogTimerEnable, {0x20, 0x55}},
      {TLMC_RecvVtrStill, {0x21, 0x11, 0x00}}, {TLMC_RecvStatusSense, {0x61, 0x20, 0x09}},
      {TLMC_RecvLtcSense, {0x61, 0x0C, 0x11}}, {TLMC_RecvLtcVitcSense, {0x61, 0x0C, 0x33}},
      {TLMC_RecvVitcSense, {0x61, 0x0C, 0x22}}, {TLMC_RecvTimerSense, {0x61, 0x0C, 0x04}},
  };
  std::vector<Bytes> want;
  for (const auto& r : kTable) {
    ASSERT_EQ(1, r.build(1, 0, 3));
    want.push_back(r.bytes);
  }
  TLMC_RecvVtrCueup(1, 0, 3, cue);
  want.push_back({0x24, 0x31, 0x01, 0x02, 0x03, 0x04});
  TLMC_RecvTimerModeSel(1, 0, 3, 1);
  want.push_back({0x41, 0x36, 0x01});
  TLMC_RecvVtrVar(1, 0, 3, fwd);  // 10.0 %
  want.push_back({0x22, 0x12, 0x20, 0x00});
  TLMC_RecvVtrVar(1, 0, 3, rev);  // 1,000 tenths reverse: 100 %
  want.push_back({0x22, 0x22, 0x40, 0x00});
  TLMC_RecvVtrVar(1, 0, 3, fast);  // 50,000 tenths: clamped
  want.push_back({0x22, 0x12, 0x51, 0x69});
  TLKF_DcuSendCommand();
  EXPECT_EQ(want, SentToPort3(rig.field));
  uint8_t out[16];
  const uint8_t n[] = {0x20, 0x00};
  EXPECT_EQ(10, tlvtr_wcmd_JogRev(out, 3, n));
  EXPECT_EQ((Bytes{0x05, 0x00, 0x07, 0x43, 0x80, 0x00, 0x22, 0x21, 0x20, 0x00}), Bytes(out, out + 10));
  EXPECT_EQ(10, tlvtr_wcmd_JogFwd(out, 3, n));
  EXPECT_EQ(0x11, out[7]);
}

TEST_F(VtrTest, AnswersMatchTheirPendingCommand) {
  // Status sense, then play: only the play's ACK comes.
  Pending({0x61, 0x20, 0x09});
  Pending({0x20, 0x01});
  Decode({0x10, 0x01});
  EXPECT_EQ(0, Pendings());
  EXPECT_EQ(kAnsAck, Port3().ansFlags);
  // A NAK of two bytes drops only its pending command.
  Pending({0x20, 0x01});
  Pending({0x61, 0x20, 0x09});
  Decode({0x11, 0x12});
  EXPECT_EQ(1, Pendings());
  EXPECT_EQ(kAnsAck, Port3().ansFlags);
  // A NAK with its code: recorded with the refused command.
  Decode({0x11, 0x12, 0x02});
  EXPECT_EQ(0, Pendings());
  EXPECT_EQ(kAnsAck | kAnsNak, Port3().ansFlags);
  EXPECT_EQ(0x02, Port3().area.nakCode);
  EXPECT_EQ(0x61, Port3().area.nakCmd1);
  EXPECT_EQ(0x20, Port3().area.nakCmd2);
  // 70 0D ends the decoding of a current time sense: nothing stored.
  Pending({0x61, 0x0C, 0x04});
  Decode({0x70, 0x0D});
  EXPECT_EQ(0, Pendings());
  // 74 08 answers a time-code generator sense.
  Pending({0x61, 0x0A, 0x01});
  Pending({0x20, 0x00});
  Decode({0x74, 0x08, 1, 2, 3, 4});
  EXPECT_EQ(1, Pendings());
  // A sense request matches the answer of its own CMD-2.
  Pending({0x61, 0x20, 0x09});
  Decode({0x79, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(0, Pendings());  // the stop before it dropped, the sense taken
  EXPECT_EQ(2, Port3().area.status[1]);
}

TEST_F(VtrTest, AnswerLengthsAndStores) {
  const Bytes status = {0x79, 0x20, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0};
  Decode(Bytes(status.begin(), status.end() - 1));  // L 10: too short
  EXPECT_EQ(0u, Port3().devFlags);
  Decode(status);
  EXPECT_EQ(kVtrStatusValid, Port3().devFlags);
  EXPECT_EQ(0x01, Port3().area.status[1]);
  EXPECT_EQ(kAnsStatus, Port3().ansFlags);
  Decode(status);  // unchanged: no second status tally
  EXPECT_EQ((std::vector<int>{6}), g_tally);
  Decode({0x74, 0x00, 0x10, 0x20, 0x30, 0x01});
  EXPECT_EQ((Bytes{0x10, 0x20, 0x30, 0x01}), Bytes(Port3().area.curTime, Port3().area.curTime + 4));
  EXPECT_EQ((std::vector<int>{6, -7}), g_tally);
  Decode({0x74, 0x00, 0x10, 0x20, 0x30});  // L 5
  EXPECT_EQ(0x01, Port3().area.curTime[3]);

  // ID information: a 30-byte ID keeps 20 characters and "...".
  Bytes info = {0x82, 0x0F, 0x00, 32, 0x00, 30};
  for (int i = 0; i < 30; ++i) info.push_back(static_cast<uint8_t>('A' + i % 26));
  Decode(info);
  EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRST..."), std::string(Port3().area.idInfo));
  EXPECT_EQ(kAnsStatus | kAnsIdInfo, Port3().ansFlags);
  // The list length claiming more than the answer holds: text cleared only.
  info[3] = 60;
  Decode(info);
  EXPECT_EQ(std::string(), std::string(Port3().area.idInfo));

  // Answers read only what they carry: 84 17 and 8A 13 too short change nothing.
  Port3().area.idListStep = 1;
  Port3().area.idSize = 7;
  Decode({0x84, 0x17, 0, 0, 1});
  EXPECT_EQ(7, Port3().area.idSize);
  Bytes idinfo(20, 0);
  idinfo[0] = 0x8A, idinfo[1] = 0x13;
  Decode(idinfo);
  EXPECT_EQ(7, Port3().area.idSize);
  EXPECT_EQ(0u, Port3().area.idListFlags);
  Decode({0x84, 0x17, 0, 0, 1, 0});
  EXPECT_EQ(256, Port3().area.idSize);
  // ID lists: an 8A 14 of 8, 30 and 5 bytes adds two entries; 88 14
  // adds one of eight bytes; a count beyond the answer is cut at its end.
  static TlIdListEnt_t list[kIdListMax];
  Port3().area.idList = list;
  Port3().area.idListFlags = 0;
  Bytes ids = {0x8A, 0x14, 0x00, 49};
  const std::string a8 = "CLIP0001", a30(30, 'L'), a5 = "SHORT";
  for (const std::string* id : {&a8, &a30, &a5}) {
    ids.push_back(0);
    ids.push_back(static_cast<uint8_t>(id->size()));
    ids.insert(ids.end(), id->begin(), id->end());
  }
  Decode(ids);
  ASSERT_EQ(2, Port3().area.idCount);
  EXPECT_EQ(std::string("CLIP0001"), std::string(list[0].name));
  EXPECT_EQ(std::string("SHORT"), std::string(list[1].name));
  EXPECT_EQ(-1, list[1].value[2]);
  EXPECT_EQ(1, LogCount("TLKF_VtrCmdDecode(1): ID[" + a30 + "] is too long(30)."));
  EXPECT_EQ(1ull << 8, Port3().area.idListFlags);
  Port3().area.idListFlags = 0;
  Bytes cut = {0x8A, 0x14, 0x00, 60, 0x00, 5, 'A', 'B', 'C', 'D', 'E', 0x00, 9, 'X'};
  Decode(cut);
  EXPECT_EQ(3, Port3().area.idCount);
  EXPECT_EQ(1ull << 11, Port3().area.idListFlags);
  Decode({0x8A, 0x14, 0x00, 0x00});
  EXPECT_EQ(1, LogCount("TLKF_VtrCmdDecode(1): not found variable ids."));
  Decode({0x88, 0x14, '1', '2', '3', '4', '5', '6', '7'});  // L 9: short
  EXPECT_EQ(3, Port3().area.idCount);
  Decode({0x88, 0x14, '1', '2', '3', '4', '5', '6', '7', '8'});
  EXPECT_EQ(std::string("12345678"), std::string(list[3].name));
  Port3().area.idList = nullptr;

  // The information answers: whole, or flagged as answered without data.
  Decode({0x74, 0x25, 1, 2, 3, 4});
  EXPECT_EQ(0x0001, Port3().area.infoFlags);
  Decode({0x74, 0x25, 1});
  EXPECT_EQ(0x0100, Port3().area.infoFlags);
}

// The scripted VTR answers every command of port 3 after each field;
// `mute_status` withholds the status answers.
TEST_F(VtrTest, PortComesUpAndIsPolledFieldByField) {
  bool mute_status = false;
  int nak41 = 0;  // NAK code for the timer mode select (0: ACK)
  auto answer_all = [&]() {
    for (const Bytes& cmd : SentToPort3(rig.field)) {
      if (cmd[0] == 0x00 && cmd[1] == 0x11)
        AnswerPort3({0x12, 0x11, 0x20, 0x25});
      else if (cmd[0] == 0x41 && nak41)
        AnswerPort3({0x11, 0x12, static_cast<uint8_t>(nak41)});
      else if (cmd[0] == 0x61 && cmd[1] == 0x20 && !mute_status)
        AnswerPort3({0x79, 0x20, 0x80, 0x20, 0, 0, 0, 0, 0, 0, 0});
      else if (cmd[0] == 0x61 && cmd[1] == 0x0C)
        AnswerPort3({0x74, 0x00, 0x01, 0x02, 0x03, 0x04});
      else if (cmd[0] != 0x61)
        AnswerPort3({0x10, 0x01});
    }
  };
  rig.up[0] = true;
  rig.setup[3][1] = DCU_DEV_VTR;
  rig.setup[3][36] = 2;  // timer
  rig.portOf[6] = 3;
  Field();
  Bytes f0(18, 0);
  f0[0] = 0x05, f0[2] = 15, f0[4] = 0xF0;
  Answer(1, f0);
  while (!(dcuUntInf[0].flags & DCU_UNIT_READY)) Field();
  const uint8_t p3[] = {3};
  TLMC_RecvPortTrigger(p3);
  std::vector<std::vector<Bytes>> fields;
  int ready_at = -1;
  for (int i = 0; i < 14; ++i) {
    Field();
    fields.push_back(SentToPort3(rig.field));
    answer_all();
    if (ready_at < 0 && (Port3().devFlags & kDevReady)) ready_at = i;
  }
  EXPECT_EQ((std::vector<Bytes>{{0x00, 0x11}}), fields[0]);
  EXPECT_EQ((std::vector<Bytes>{{0x41, 0x36, 0x01}}), fields[2]);
  EXPECT_EQ((std::vector<Bytes>{{0x20, 0x55}}), fields[3]);
  ASSERT_GE(ready_at, 5);
  EXPECT_EQ(TL_SearchVtrConst(0x2025), Port3().area.vtrConst);
  for (int i = ready_at + 1; i < 14; ++i) {
    const Bytes want = (rig.field - 13 + i) % 2 == 1 ? Bytes{0x61, 0x20, 0x09} : Bytes{0x61, 0x0C, 0x04};
    EXPECT_EQ((std::vector<Bytes>{want}), fields[i]) << i;
  }
  EXPECT_EQ(0x20, Port3().area.status[1]);
  EXPECT_EQ(0x04, Port3().area.curTime[3]);

  // The status answers stop: ten fields count without one, the eleventh
  // restarts the sense, which clears the ready bit and asks the device
  // type again.
  mute_status = true;
  int restarted = -1;
  for (int i = 0; i < 14 && restarted < 0; ++i) {
    Field();
    answer_all();
    if (!(Port3().devFlags & kDevReady)) restarted = i;
  }
  EXPECT_EQ(11, restarted + 1);
  EXPECT_EQ((std::vector<Bytes>{{0x00, 0x11}}), SentToPort3(rig.field));

  // NAK code 2 to the timer mode select during start-up: the sense starts
  // again (the device type request once more) and the port is not ready.
  mute_status = false;
  nak41 = 2;
  int type_requests = 0;
  for (int i = 0; i < 8; ++i) {
    Field();
    for (const Bytes& b : SentToPort3(rig.field)) type_requests += b == Bytes{0x00, 0x11};
    answer_all();
    EXPECT_EQ(0u, Port3().devFlags & kDevReady) << i;
  }
  EXPECT_EQ(1, type_requests);
  // NAK code 1 (unknown command) does not hold the port back.
  nak41 = 1;
  for (int i = 0; i < 10 && !(Port3().devFlags & kDevReady); ++i) {
    Field();
    answer_all();
  }
  EXPECT_EQ(kDevReady, Port3().devFlags & kDevReady);
}

// A 9-pin type id in no row of the constant tables: the sense goes on
// with no constants and says so once per port and id, as a warning.
TEST_F(VtrTest, UnknownTypeIdIsSaidOncePerPortAndId) {
  const auto sense = [&](int port, uint8_t t1, uint8_t t2) {
    DcuDevInf_t& d = dcuUntInf[0].dev[port];
    d.senseStep = 3;
    d.ansFlags = kAnsType;
    d.area.devType1 = t1;
    d.area.devType2 = t2;
    TLKF_VtrDeviceSense(0, &d, 0, port, 6);
    EXPECT_EQ(4, d.senseStep) << port;
    return d.area.vtrConst;
  };
  // The start delay and over-run are 0, the leads come from the setup.
  const std::string warn = " type 2077: start/over-run 0, setup leads";
  EXPECT_EQ(nullptr, sense(3, 0x20, 0x77));
  EXPECT_EQ(nullptr, sense(3, 0x20, 0x77));
  EXPECT_EQ(1, LogCount("[tl  ] \033[43m#WARN#\033[49m DCU1 p3" + warn)) << Log();
  EXPECT_EQ(nullptr, sense(4, 0x20, 0x77));  // another port
  EXPECT_EQ(1, LogCount("DCU1 p4" + warn)) << Log();
  EXPECT_EQ(nullptr, sense(3, 0x21, 0x99));  // another id
  EXPECT_EQ(1, LogCount("DCU1 p3 type 2199: start/over-run 0, setup leads")) << Log();
  EXPECT_EQ(TL_SearchVtrConst(0x2025), sense(3, 0x20, 0x25));  // a known id: nothing said
  EXPECT_EQ(3, LogCount("start/over-run 0, setup leads")) << Log();
}
