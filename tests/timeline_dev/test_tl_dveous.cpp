// DVEous: effect recall by name, the fixed list of 100 effects, file open
// and name, and the port sense, against a scripted device in lockstep.
#include "server_fixture.h"

namespace {
class DveousTest : public NinePinServerFixture {
 protected:
  void SetUp() override {
    NinePinServerFixture::SetUp();
    Use(DCU_DEV_DVEOUS);
  }
};
}  // namespace

TEST_F(DveousTest, RecallByName) {
  UnitReady();
  struct Case {
    const char* name;
    Bytes want;  // empty: refused
  };
  static const Case kCases[] = {
      {"Effect file #42", {0x24, 0x31, 0x00, 0x02, 0x04, 0xFF}},
      {"Effect file #7", {0x24, 0x31, 0x00, 0x07, 0x00, 0xFF}},
      {"Effect file #99", {0x24, 0x31, 0x00, 0x09, 0x09, 0xFF}},
      {"Effect file #", {}},
      {"Effect #4", {}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    memcpy(Dev().area.recallName, "BEFORE", 7);
    EXPECT_EQ(c.want.empty() ? 0 : 1, TLMC_RecvDVEousRecall(1, kDevice, 0, kPort, c.name)) << c.name;
    const auto sent = Sent();
    const auto posted = Posted();
    if (c.want.empty()) {
      EXPECT_TRUE(sent.empty()) << c.name;
      EXPECT_TRUE(posted.empty()) << c.name;
      EXPECT_EQ("BEFORE", Name(Dev().area.recallName)) << c.name;
    } else {
      EXPECT_EQ(std::vector<Bytes>{c.want}, sent) << c.name;
      EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), posted) << c.name;
      EXPECT_EQ(c.name, Name(Dev().area.recallName));
    }
  }
  TLMC_RecvDVEousClose(kDevice, 0, kPort);
  EXPECT_EQ("", Name(Dev().area.recallName));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), Posted());
}

TEST_F(DveousTest, StartUpAndPolls) {
  Start();
  const auto fields = Until([&] { return (Dev().devFlags & kDevReady) != 0; }, 10);
  EXPECT_EQ((std::vector<std::vector<Bytes>>{{{0x00, 0x11}}, {}}), fields);
  EXPECT_EQ(4, Dev().senseStep);
  std::vector<Bytes> polls;
  for (int i = 0; i < 2; ++i) {
    const auto s = Serve();
    polls.insert(polls.end(), s.begin(), s.end());
  }
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x20, 0x09}) != polls.end());
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x0C, 0x11}) != polls.end());
}

TEST_F(DveousTest, NakToDeviceTypeGoesBackToStepTwo) {
  Start();
  const auto sent = Step();
  ASSERT_EQ((std::vector<Bytes>{{0x00, 0x11}}), sent);
  Reply(NinePinServer::Nak(0x01));
  Field();
  EXPECT_EQ(2, Dev().senseStep);
  EXPECT_EQ((std::vector<Bytes>{{0x00, 0x11}}), Step());
}

TEST_F(DveousTest, TwelvePollsWithoutStatusRestart) {
  Ready();
  for (int i = 0; i < 3 && Dev().senseCount; ++i) Serve();
  ASSERT_EQ(0u, Dev().senseCount);
  server.muteStatus = true;
  int polls = 0;
  while (Dev().senseStep == 4 && polls < 20) {
    Serve();
    ++polls;
  }
  EXPECT_EQ(12, polls);
  EXPECT_EQ(1, Dev().senseStep);
  EXPECT_EQ((std::vector<Bytes>{{0x00, 0x11}}), Serve());
  EXPECT_EQ(0u, Dev().devFlags & kDevReady);
}

TEST_F(DveousTest, ListsOneHundredEffectsOverTwoHundredFields) {
  Ready();
  StartList();
  int entries = 0, fields = 0;
  while (Dev().area.idListStep && fields < 400) {
    Serve();
    ++fields;
    entries += (Dev().fileEvtFlags & kVdcpNoticeEntries) != 0;
    Dev().fileEvtFlags &= ~kVdcpNoticeEntries;
  }
  EXPECT_EQ(100, entries);
  EXPECT_EQ(202, fields);  // start, 100 x (entry, step back), end
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeListEnd);
  EXPECT_EQ("Effect file #0", Name(list[0].name));
  EXPECT_EQ("Effect file #99", Name(list[99].name));
  EXPECT_EQ(-1, list[99].value[1]);
}

TEST_F(DveousTest, OpenAndName) {
  Ready();
  struct Case {
    const char* what;
    const char* name;
    uint8_t mode;
    uint8_t step;
    bool noBuffer;
    uint8_t result;
  };
  static const Case kCases[] = {
      {"record mode", "Effect file #3", 1, 1, false, 253},
      {"good name", "Effect file #3", 0, 1, false, 0},
      {"other name", "Clip", 0, 1, false, 254},
      {"no send buffer", "Effect file #3", 0, 1, true, 254},
      {"bad step", "Effect file #3", 0, 2, false, 255},
  };
  for (const Case& c : kCases) {
    Dev().fileEvtFlags = 0;
    StartOpen(c.name, c.mode);
    Dev().area.openStep = c.step;
    if (c.noBuffer) FillMiddle();
    TLKF_DVEousDeviceSense(1, &Dev(), 0, kPort, kDevice);
    EXPECT_EQ(0, Dev().area.openStep) << c.what;
    EXPECT_EQ(c.result, Dev().area.openResult) << c.what;
    EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeOpen) << c.what;
  }
  Sent();
  // The recall of the good name is the recalled name; the name request
  // reports it.
  Dev().area.nameReq = 1;
  Dev().fileEvtFlags = 0;
  TLKF_DVEousDeviceSense(1, &Dev(), 0, kPort, kDevice);
  EXPECT_EQ("Effect file #3", Name(Dev().area.curFileName));
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeName);
}

TEST_F(DveousTest, RunEventLoadRecallsTheEffect) {
  UnitReady();
  TlDev_Links().TLMC_RecvDVEousRecall = [](int pr, int d, int u, int p, const char* n) {
    TLMC_RecvDVEousRecall(pr, d, u, p, n);
  };
  TlDevEvent_t ev{};
  memcpy(ev.name, "Effect file #15", 15);
  tlDVEousCmdOut(kDevice, 0, kPort, 5, reinterpret_cast<const uint8_t*>(&ev));
  EXPECT_EQ((std::vector<Bytes>{{0x24, 0x31, 0x00, 0x05, 0x01, 0xFF}}), Sent());
}
