// Device status and current time queries: the 9-pin and ES-Bus display
// status codes, the transport getters by family, the lead time and the
// current time sources by type and setup byte.
#include "dcu_fixture.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_vtrstat.h"

namespace {
class VtrStatTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    rig.portOf[2] = 5;
    rig.setup[5][1] = DCU_DEV_VTR;
    Dev().devFlags = kDevReady | kVtrStatusValid;
  }
  DcuDevInf_t& Dev() { return dcuUntInf[0].dev[5]; }
  void Status(std::initializer_list<uint8_t> s) {
    memset(Dev().area.status, 0, sizeof Dev().area.status);
    int i = 0;
    for (uint8_t b : s) Dev().area.status[i++] = b;
  }
  int Code() {
    int c = -1;
    EXPECT_EQ(1, TLKF_VtrGetStatus(2, &c));
    return c;
  }
};
}  // namespace

TEST_F(VtrStatTest, NinePinStatusCodes) {
  const struct {
    std::vector<uint8_t> s;  // s0 .. s4
    int code;
  } kRows[] = {
      {{0x01, 0x80}, 1},          {{0x00, 0x00}, 7},          {{0x00, 0x80, 0x24}, 13},
      {{0x00, 0x80, 0x20}, 12},   {{0x00, 0x80, 0x04, 0, 0x01}, 5}, {{0x00, 0x80, 0x00, 0, 0x01}, 4},
      {{0x00, 0x82}, 3},          {{0x00, 0x81}, 9},          {{0x00, 0x84}, 10},
      {{0x00, 0x88}, 11},         {{0x00, 0xA0}, 8},          {{0x00, 0x80}, 0},
      {{0x20, 0x80}, 2},          {{0x00, 0x90}, 6},          {{0x00, 0x80, 0x02}, 18},
      {{0x00, 0x80, 0x10}, 16},   {{0x00, 0x80, 0x0C}, 15},
  };
  for (const auto& r : kRows) {
    memset(Dev().area.status, 0, sizeof Dev().area.status);
    for (size_t i = 0; i < r.s.size(); ++i) Dev().area.status[i] = r.s[i];
    EXPECT_EQ(r.code, Code()) << testing::PrintToString(r.s);
  }
  Status({0x00, 0xA1});
  EXPECT_EQ(1, TLKF_VtrGetPlayStatus(2));
  EXPECT_EQ(1, TLKF_VtrGetStopStatus(2));
  EXPECT_EQ(0, TLKF_VtrGetRecStatus(2));
  // Not ready, or status never answered: 0; no port or device 12: 255.
  Dev().devFlags = kDevReady;
  EXPECT_EQ(0, Code());
  Dev().devFlags = kVtrStatusValid;
  EXPECT_EQ(0, Code());
  int c = 0;
  EXPECT_EQ(1, TLKF_VtrGetStatus(12, &c));
  EXPECT_EQ(255, c);
  EXPECT_EQ(1, TLKF_VtrGetStatus(3, &c));
  EXPECT_EQ(255, c);
  EXPECT_EQ(0, TLKF_VtrGetPlayStatus(3));
}

TEST_F(VtrStatTest, EsBusAndVdcpFamilies) {
  rig.setup[5][1] = DCU_DEV_ESBUS;
  const struct {
    uint8_t s0, s1;
    int code;
  } kEs[] = {{0, 0, 8}, {1, 0, 9}, {2, 0, 3}, {3, 0, 18}, {4, 0, 8}, {5, 0, 45}, {2, 1, 4}};
  for (const auto& r : kEs) {
    Status({r.s0, r.s1});
    EXPECT_EQ(r.code, Code()) << int(r.s0);
  }
  Status({2, 2});
  EXPECT_EQ(1, TLKF_VtrGetPlayStatus(2));
  EXPECT_EQ(1, TLKF_VtrGetRecStatus(2));
  EXPECT_EQ(1, TLKF_VtrGetCueupEndStatus(2));
  EXPECT_EQ(0, TLKF_VtrGetRewStatus(2));
  rig.setup[5][1] = DCU_DEV_VDCP;
  Status({0x84, 0x00});
  Dev().area.vdcpDir = 1;
  EXPECT_EQ(0, TLKF_VtrGetPlayStatus(2));
  rig.setup[5][36] = 1;  // bit 7 of port status 0 ignored
  EXPECT_EQ(1, TLKF_VtrGetPlayStatus(2));
  EXPECT_EQ(0, Code());  // VDCP codes come with their protocol
}

TEST_F(VtrStatTest, DelayAndCurrentTimeSources) {
  EXPECT_EQ(6, TLKF_VtrGetDelay(2));  // no constant record
  Dev().area.vtrConst = TL_SearchVtrConst(0x2025);  // start delay 5
  EXPECT_EQ(18, TLKF_VtrGetDelay(2));
  EXPECT_EQ(6, TLKF_VtrGetDelay(3));
  dcuUntInf[0].flags = DCU_UNIT_READY;
  const uint8_t timer[] = {0x05, 0x04, 0x03, 0x02}, ltc[] = {0x15, 0x14, 0x13, 0x12};
  memcpy(Dev().area.curTime, timer, 4);
  memcpy(Dev().area.tcTime, ltc, 4);
  TcPos_t pos{};
  uint32_t hmsf = 0;
  rig.setup[5][36] = 2;
  EXPECT_EQ(0, TLKF_VtrGetCurrentTime(2, &pos));  // timer not answered yet
  Dev().devFlags |= kVtrCurTimeValid | kVtrTcValid;
  EXPECT_EQ(1, TLKF_VtrGetCurrentTime(2, &pos));
  TcCnvPosHMSF(&hmsf, &pos);
  EXPECT_EQ(0x02030405u, hmsf);
  rig.setup[5][36] = 0;
  EXPECT_EQ(1, TLKF_VtrGetCurrentTime(2, &pos));
  TcCnvPosHMSF(&hmsf, &pos);
  EXPECT_EQ(0x12131415u, hmsf);
  rig.setup[5][36] = 5;
  EXPECT_EQ(0, TLKF_VtrGetCurrentTime(2, &pos));
  // DDR byte 24 = 1: the VITC area with its own valid bit.
  rig.setup[5][1] = DCU_DEV_DDR;
  rig.setup[5][24] = 1;
  EXPECT_EQ(0, TLKF_VtrGetCurrentTime(2, &pos));
  Dev().devFlags |= 1ull << 4;
  EXPECT_EQ(1, TLKF_VtrGetCurrentTime(2, &pos));
  // ES-Bus keeps plain numbers: 12 h 34 min 5 s 6 f.
  rig.setup[5][1] = DCU_DEV_ESBUS;
  const uint8_t plain[] = {12, 34, 5, 6};
  memcpy(Dev().area.curTime, plain, 4);
  EXPECT_EQ(1, TLKF_VtrGetCurrentTime(2, &pos));
  TcCnvPosHMSF(&hmsf, &pos);
  EXPECT_EQ(0x12340506u, hmsf);
  // Not ready: nothing.
  Dev().devFlags &= ~kDevReady;
  EXPECT_EQ(0, TLKF_VtrGetCurrentTime(2, &pos));
}

TEST_F(VtrStatTest, StatusRequestsForEveryDeviceWithAPort) {
  static std::vector<int> asked;
  asked.clear();
  TlDev_Links().DEV_vtrStatusTallyRequest = [](int d) { asked.push_back(d); };
  rig.portOf[7] = 41;
  TLKF_VtrReqStatusAll();
  EXPECT_EQ((std::vector<int>{2, 7}), asked);
}
