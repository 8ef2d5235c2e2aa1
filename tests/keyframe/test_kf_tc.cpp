// Timecode forms, the frame rate rule and keyframe navigation.
#include "kf_fixture.h"

using namespace kf_test;

namespace {

class KfTcTest : public KfFixture {};

struct Tc {
  uint8_t f, s, m, h;
};
std::vector<uint8_t> B(Tc t) { return {t.f, t.s, t.m, t.h}; }

TEST_F(KfTcTest, PlainFormWithTheHourOffset) {
  struct Case {
    uint8_t rate;
    Tc tc;
    double frames;
  };
  const Case cases[] = {
      {2, {0x05, 0x01, 0x00, 0x01}, 30},         // 25 fps: 1 s + 5
      {6, {0x05, 0x01, 0x00, 0x01}, 29},         // 24 fps
      {0, {0x05, 0x01, 0x00, 0x01}, 35},         // 30 fps
      {0, {0x29, 0x59, 0x59, 0x01}, 107999},     // 30 fps, the last frame of the first hour
      {2, {0x00, 0x00, 0x00, 0x00}, -90000},     // before the offset
  };
  for (const Case& c : cases) {
    SetRate(c.rate);
    double f = -1;
    const std::vector<uint8_t> tc = B(c.tc);
    kfcTCtoFRM(tc.data(), &f);
    EXPECT_EQ(c.frames, f) << int(c.rate) << " " << c.frames;
    uint8_t back[4];
    kfcFRMtoTC(back, c.frames + 0.9);  // rounded down
    EXPECT_EQ(tc, std::vector<uint8_t>(back, back + 4)) << c.frames;
  }
  // 23 hours of frames after the offset wrap round midnight.
  SetRate(0);
  uint8_t w[4];
  kfcFRMtoTC(w, 23.0 * 3600 * 30 + 31);
  EXPECT_EQ(B({0x01, 0x01, 0x00, 0x00}), std::vector<uint8_t>(w, w + 4));
  kfcFRMtoTC3(-30, w, 0);
  EXPECT_EQ(B({0x00, 0x59, 0x59, 0x23}), std::vector<uint8_t>(w, w + 4));
}

TEST_F(KfTcTest, SignedForm) {
  SetRate(0);
  uint8_t tc[4];
  kfFRMtoTC2(tc, 0, 10.5);
  EXPECT_EQ(B({0x90, 0x00, 0x00, 0x00}), std::vector<uint8_t>(tc, tc + 4));
  kfFRMtoTC2(tc, 0, -10.5);
  EXPECT_EQ(B({0x90, 0x00, 0x00, 0x80}), std::vector<uint8_t>(tc, tc + 4));
  kfFRMtoTC2(tc, 0, 10.4);
  EXPECT_EQ(B({0x10, 0x00, 0x00, 0x00}), std::vector<uint8_t>(tc, tc + 4));
  double f = 0;
  const uint8_t neg[4] = {0x90, 0x02, 0x00, 0x80};
  kfTCtoFRM2(neg, &f, 0);
  EXPECT_EQ(-70.5, f);
  EXPECT_EQ(-70, kfcTCtoFRM3(neg, 0));
  const uint8_t pos[4] = {0x05, 0x00, 0x00, 0x02};
  kfTCtoFRM2(pos, &f, 1);
  EXPECT_EQ(108005, f);

  struct Floor {
    double in;
    int out;
  };
  for (const Floor& c : {Floor{-0.5, -1}, Floor{-1.0, -1}, Floor{2.7, 2}, Floor{0, 0}, Floor{-1.2, -2}})
    EXPECT_EQ(c.out, kfcGetFrmType(c.in)) << c.in;
}

TEST_F(KfTcTest, DefaultDurationFromSetup) {
  uint8_t* d = kflSetupKfDurGetHMSF(4);
  ASSERT_NE(nullptr, d);
  const uint8_t one_second[4] = {0x00, 0x00, 0x01, 0x00};
  memcpy(d, one_second, 4);
  SetRate(0);
  EXPECT_EQ(30, kflSetupKfDurGet(4));
  SetRate(2);
  EXPECT_EQ(25, kflSetupKfDurGet(4));
  const uint8_t masked[4] = {0xC0, 0x00, 0x02, 0xC5};  // hours and frames keep 6 bits
  memcpy(d, masked, 4);
  EXPECT_EQ(55, kflSetupKfDurGet(4));
  EXPECT_EQ(25, kflSetupKfDurGet(32));
  EXPECT_FALSE(kflSetupAutoSaveGet(15));
  EXPECT_EQ(1, kflSetupScanModeGet());
}

TEST_F(KfTcTest, NavigationOverTheWorkingRegister) {
  ASSERT_TRUE(Write(2, 0, {{30, Dev(2, "a")}, {0, Dev(2, "b")}, {0, Dev(2, "c")}, {20, Dev(2, "d")}}));
  kfl_setDelay(2, 0, 10);
  EXPECT_EQ(10, kfcKfSomGet(2, 0, 1));
  EXPECT_EQ(40, kfcKfSomGet(2, 0, 4));
  EXPECT_EQ(40, kfLastKfGet(2, 0));
  EXPECT_EQ(2, kfcKfOrderGet(2, 0, 4));
  EXPECT_EQ(0, kfcKfOrderGet(2, 0, 1));
  EXPECT_EQ(3, kfcKfNumGet2(2, 0, 2, 1));
  EXPECT_EQ(4, kfcKfNumGet2(2, 0, 2, 5));
  EXPECT_EQ(2, kfcKfNumGet2(2, 0, 2, 0));
  EXPECT_EQ(0, kfcKfNumGet1(2, 0, 5));
  EXPECT_EQ(1, kfcKfNumGet1(2, 0, 25));
  EXPECT_EQ(4, kfcKfNumGet1(2, 0, 45));
  EXPECT_EQ(30, kfcKfDurGet(2, 0, 1));
  SetRate(0);
  EXPECT_EQ(kflSetupKfDurGet(2), kfcKfDurGet(2, 0, 5)) << "outside 1..n: the default";
  // The DTB of the n-th keyframe; -1 past the end (0 would name a live DTB).
  const int first = kfStore_Node(kfStore_Efcb(2, 0)->track[1].head)->dtb;
  EXPECT_EQ(first, kfpGetDtbIndex(2, 0, 1));
  EXPECT_GE(first, 1000) << "the working register takes from the work pool";
  EXPECT_EQ(-1, kfpGetDtbIndex(2, 4, 1));
  EXPECT_EQ(-1, kfpGetDtbIndex(2, -1, 1));
  EXPECT_EQ(-1, kfpGetDtbIndex(3, 0, 1));
  Kfinfo[2].curKf = 4;
  EXPECT_EQ(20, kfpGetCurrentDuration(2));
}

}  // namespace
