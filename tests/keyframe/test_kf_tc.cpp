// Timecode forms, the frame rate rule and keyframe navigation.
#include "keyframe/kf_bkgd.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {

class KfTcTest : public KfFixture {};

// Bytes in the order the converters use, frames first and hours last, in BCD: {0x05, 0x01, 0x00,
// 0x01} is 01:00:01:05.
struct Tc {
  uint8_t f, s, m, h;
};
std::vector<uint8_t> B(Tc t) { return {t.f, t.s, t.m, t.h}; }

// 01:00:00:00 counts as frame 0. At 25 fps 01:00:01:05 is 25 + 5 = 30, and 00:00:00:00 is -3600 *
// 25 = -90000.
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
    // The 0.9 must be dropped downwards, not towards zero: -89999.1 has to give 00:00:00:00 again,
    // where a plain cast would end one frame later.
    kfcFRMtoTC(back, c.frames + 0.9);  // rounded down
    EXPECT_EQ(tc, std::vector<uint8_t>(back, back + 4)) << c.frames;
  }
  // 23 hours of frames after the offset wrap round midnight.
  SetRate(0);
  uint8_t w[4];
  // The offset hour makes this 24 hours and 31 frames; the day drops out and 31 frames at 30 fps
  // are 00:00:01:01.
  kfcFRMtoTC(w, 23.0 * 3600 * 30 + 31);
  EXPECT_EQ(B({0x01, 0x01, 0x00, 0x00}), std::vector<uint8_t>(w, w + 4));
  kfcFRMtoTC3(-30, w, 0);
  EXPECT_EQ(B({0x00, 0x59, 0x59, 0x23}), std::vector<uint8_t>(w, w + 4));
}

// Two top bits extend the BCD form: 0x80 in the frames byte is a half frame, 0x80 in the hours
// byte a minus sign. So 10.5 gives 0x10 | 0x80 = 0x90, while the fraction of 10.4 is lost.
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
  // With the last argument 1 the hour offset comes off: 216005 - 108000 = 108005.
  const uint8_t pos[4] = {0x05, 0x00, 0x00, 0x02};
  kfTCtoFRM2(pos, &f, 1);
  EXPECT_EQ(108005, f);

  struct Floor {
    double in;
    int out;
  };
  // Rounding goes towards minus infinity: -1.2 gives -2, where a cast to int would give -1.
  for (const Floor& c : {Floor{-0.5, -1}, Floor{-1.0, -1}, Floor{2.7, 2}, Floor{0, 0}, Floor{-1.2, -2}})
    EXPECT_EQ(c.out, kfcGetFrmType(c.in)) << c.in;
}

TEST_F(KfTcTest, DefaultDurationFromSetup) {
  // The setup bytes run hours, minutes, seconds, frames, the reverse of Tc. The pointer leads into
  // the setup itself, so each memcpy through it changes what kflSetupKfDurGet reads.
  uint8_t* d = kflSetupKfDurGetHMSF(4);
  ASSERT_NE(nullptr, d);
  const uint8_t one_second[4] = {0x00, 0x00, 0x01, 0x00};
  memcpy(d, one_second, 4);
  SetRate(0);
  EXPECT_EQ(30, kflSetupKfDurGet(4));
  SetRate(2);
  EXPECT_EQ(25, kflSetupKfDurGet(4));
  // 0xC0 & 0x3F is 0 hours and 0xC5 & 0x3F is 5 frames, so at 25 fps this is 2 * 25 + 5 = 55.
  const uint8_t masked[4] = {0xC0, 0x00, 0x02, 0xC5};  // hours and frames keep 6 bits
  memcpy(d, masked, 4);
  EXPECT_EQ(55, kflSetupKfDurGet(4));
  EXPECT_EQ(25, kflSetupKfDurGet(32));
  EXPECT_FALSE(kflSetupAutoSaveGet(15));
  EXPECT_EQ(1, kflSetupScanModeGet());
}

TEST_F(KfTcTest, NavigationOverTheWorkingRegister) {
  // With the delay of 10 the keyframes start at 10, 40, 40 and 40, because the second and third
  // take no time. The group at 40 is what the order and step queries below have to tell apart.
  ASSERT_TRUE(Write(2, 0, {{30, Dev(2, "a")}, {0, Dev(2, "b")}, {0, Dev(2, "c")}, {20, Dev(2, "d")}}));
  kfl_setDelay(2, 0, 10);
  EXPECT_EQ(10, kfcKfSomGet(2, 0, 1));
  EXPECT_EQ(40, kfcKfSomGet(2, 0, 4));
  EXPECT_EQ(40, kfLastKfGet(2, 0));
  EXPECT_EQ(2, kfcKfOrderGet(2, 0, 4));
  EXPECT_EQ(0, kfcKfOrderGet(2, 0, 1));
  // Steps on from keyframe 2 within the group at 40: one step gives 3, five steps stop at its
  // last, 4.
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
  // The second argument counts from 0, so 4 is already past the four keyframes.
  EXPECT_EQ(first, kfpGetDtbIndex(2, 0, 1));
  EXPECT_GE(first, 1000) << "the working register takes from the work pool";
  EXPECT_EQ(-1, kfpGetDtbIndex(2, 4, 1));
  EXPECT_EQ(-1, kfpGetDtbIndex(2, -1, 1));
  EXPECT_EQ(-1, kfpGetDtbIndex(3, 0, 1));
  Kfinfo[2].curKf = 4;
  EXPECT_EQ(20, kfpGetCurrentDuration(2));
}

// A full register: the searches reach the 99th keyframe.
TEST_F(KfTcTest, NavigationOverNinetyNineKeyframes) {
  // Keyframes 97 to 99 all start at 10 + 96 * 10 = 970, so position 969 still belongs to keyframe
  // 96 and 970 gives 99.
  std::vector<Kf> kfs(99, Kf{10, Dev(2, "k")});
  kfs[96].dur = kfs[97].dur = 0;  // keyframes 97 and 98 take no time
  kfs[98].dur = 5;
  ASSERT_TRUE(Write(2, 0, kfs));
  kfl_setDelay(2, 0, 10);
  EXPECT_EQ(970, kfcKfSomGet(2, 0, 97));
  EXPECT_EQ(970, kfLastKfGet(2, 0));
  EXPECT_EQ(2, kfcKfOrderGet(2, 0, 99));
  EXPECT_EQ(5, kfcKfDurGet(2, 0, 99));
  EXPECT_EQ(96, kfcKfNumGet1(2, 0, 969));
  EXPECT_EQ(99, kfcKfNumGet1(2, 0, 970));
  EXPECT_EQ(99, kfcKfNumGet2(2, 0, 97, 5));
  EXPECT_EQ(99, kfcKfNumGet4(2, 0, 0, 5, 970));
  EXPECT_EQ(kfStore_Node(kfStore_Efcb(2, 0)->track[1].tail)->dtb, kfpGetDtbIndex(2, 98, 1));
}

}  // namespace

namespace {

class KfStatusTest : public KfFixture {
 protected:
  // Channel 2's working register: delay 10, durations 30, 0, 0, 20.
  void SetUp() override {
    KfFixture::SetUp();
    ASSERT_TRUE(Write(2, 0, {{30, Dev(2, "a")}, {0, Dev(2, "b")}, {0, Dev(2, "c")}, {20, Dev(2, "d")}}));
    kfl_setDelay(2, 0, 10);
  }
  // Recomputes Kfinfo[2] for a position. The rest of Kfinfo[2] stays from the call before, which
  // is what kfChanged is judged against.
  void At(double pos, uint8_t marker = 0) {
    Kfinfo[2].curPos[0] = pos;
    Kfinfo[2].kfMarker = marker;
    kfcCrntStatGet(2);
  }
  // Follows the next links from the head; kf counts from 1 and must not exceed the four keyframes,
  // as the last link is -1.
  int Node(int track, int kf) {
    int n = kfStore_Efcb(2, 0)->track[track].head;
    for (int i = 1; i < kf; ++i) n = kfStore_Node(n)->next;
    return n;
  }
};

TEST_F(KfStatusTest, CurrentKeyframeFromThePosition) {
  struct Case {
    double pos;
    uint8_t marker;
    int kf, editPos, on;
    double fraction;
  };
  // editPos is 1 before the first keyframe, 2 on one, 3 between two and 4 past the start of the
  // last. The fraction at 25 is (25 - 10) / 30 = 0.5. A marker with 0x80 set picks from the group
  // at 40: 0x80 + n gives keyframe 2 + n.
  const Case cases[] = {
      {40, 0, 4, 2, 1, 0},       // keyframes 2-4 share 40: the last of them
      {40, 0x81, 3, 2, 1, 0},    // the marker passes one zero-duration keyframe
      {40, 0x80, 2, 2, 1, 0},
      {5, 0, 0, 1, 0, 0},        // before the delay
      {10, 0, 1, 2, 1, 0},       // on the first keyframe
      {25, 0, 1, 3, 0, 0.5},     // half-way through keyframe 1
      {45, 0, 4, 4, 0, 0},       // after the last keyframe
  };
  for (const Case& c : cases) {
    At(c.pos, c.marker);
    const KF_INFO& k = Kfinfo[2];
    EXPECT_EQ(c.kf, k.curKf) << c.pos << "/" << int(c.marker);
    EXPECT_EQ(c.editPos, k.editPos) << c.pos << "/" << int(c.marker);
    EXPECT_EQ(c.on, k.onKf) << c.pos << "/" << int(c.marker);
    EXPECT_DOUBLE_EQ(c.fraction, k.fraction) << c.pos;
  }
  At(25);
  EXPECT_EQ(Node(0, 1), Kfinfo[2].nbr[0][0]) << "no wrap: keyframe 1 is its own previous";
  EXPECT_EQ(Node(1, 2), Kfinfo[2].nbr[1][2]);
  // The neighbours are worked out inside kfcCrntStatGet, so the changed attribute takes effect
  // with the next At().
  Kfinfo[2].effAttr = 4;
  At(25);
  EXPECT_EQ(Node(0, 4), Kfinfo[2].nbr[0][0]) << "wrap: the last keyframe comes before the first";
  EXPECT_EQ(Node(1, 4), Kfinfo[2].nbr[1][0]);

  // A changed keyframe raises the in-between and on-keyframe step flags.
  Kfinfo[2].effAttr = 0;
  // Position 5 makes keyframe 0 current first, so that the move to 25 is a change to keyframe 1;
  // 26 then stays on keyframe 1 and lowers the flag again.
  At(5);
  inbetween_flag[2].store(0);
  At(25);
  EXPECT_TRUE(Kfinfo[2].kfChanged);
  EXPECT_EQ(1, inbetween_flag[2].load());
  EXPECT_EQ(1, on_kf[2].load());
  At(26);
  EXPECT_FALSE(Kfinfo[2].kfChanged);
  EXPECT_EQ(0, on_kf[2].load());
}

// With no delay position 0 is on the keyframe itself. The first keyframe is also the last, so 5
// gives editPos 4 and not 3.
TEST_F(KfStatusTest, OneKeyframeWithoutDelay) {
  ASSERT_TRUE(Write(5, 0, {{10, Dev(2, "a")}}));
  Kfinfo[5].curPos[0] = 0;
  kfcCrntStatGet(5);
  EXPECT_EQ(2, Kfinfo[5].editPos);
  EXPECT_EQ(1, Kfinfo[5].curKf);
  Kfinfo[5].curPos[0] = 5;
  kfcCrntStatGet(5);
  EXPECT_EQ(4, Kfinfo[5].editPos);
  ASSERT_TRUE(Write(6, 0, {}));
  kfcCrntStatGet(6);
  EXPECT_EQ(0, Kfinfo[6].editPos);
  EXPECT_EQ(0, Kfinfo[6].curKf);
}

TEST_F(KfStatusTest, RunArea) {
  SetRate(0);
  KfPass_Steps().kfcRunAreaSet = [](int, double* s, double* e) {
    *s = 0;
    *e = 60;
  };
  struct Case {
    uint8_t dir;
    double pos;
    int32_t from, to;
    int kf;
  };
  // The area 0 to 60 comes back with the hour offset, 108000 to 108060. A position inside it is
  // the starting point and keeps keyframe 3. One at or past the end in the run direction starts
  // over from the other end with keyframe 0: forward from 60, or backward from 0.
  const Case cases[] = {
      {1, 30, 108030, 108060, 3}, {1, 70, 108000, 108060, 0}, {1, 60, 108000, 108060, 0},
      {255, 30, 108030, 108000, 3}, {255, 0, 108060, 108000, 0}, {255, 60.7, 108060, 108000, 0},
  };
  for (const Case& c : cases) {
    Kfinfo[2].runDirection = c.dir;
    Kfinfo[2].curPos[0] = c.pos;
    Kfinfo[2].curKf = 3;
    int32_t from = 0, to = 0;
    int kf = -1;
    ASSERT_TRUE(kfl_getRunArea(2, &from, &to, &kf));
    EXPECT_EQ(c.from, from) << int(c.dir) << " " << c.pos;
    EXPECT_EQ(c.to, to) << int(c.dir) << " " << c.pos;
    EXPECT_EQ(c.kf, kf) << int(c.dir) << " " << c.pos;
  }
  Kfinfo[2].inKfLoop = 1;
  Kfinfo[2].runDirection = 1;
  Kfinfo[2].curPos[0] = 70;
  int32_t from = 0, to = 0;
  int kf = -1;
  ASSERT_TRUE(kfl_getRunArea(2, &from, &to, &kf));
  EXPECT_EQ(108070, from) << "inside a keyframe loop the position is used";
  EXPECT_FALSE(kfl_getRunArea(16, &from, &to, &kf));
  KfPass_Steps().kfcRunAreaSet = nullptr;
}

}  // namespace
