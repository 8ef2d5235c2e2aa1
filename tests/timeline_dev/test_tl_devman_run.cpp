// The timeline macro run: channel 14's working register, recalled from a
// stored register of the keyframe store, becomes callbacks on track 44 at
// twice the frames from the run area's start.
#include "kf_fixture.h"
#include "timeline/fcb.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tldev_links.h"

namespace {
std::vector<std::string> g_calls;

class DevManRunTest : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfReg_ResetForTest();
    fcbInit();
    TL_InitRetryData();
    wkStatus = 0;
    g_calls.clear();
    TlDevLinks& l = TlDev_Links();
    l = TlDevLinks{};
    l.Macro_Register_Exist = [](int r) { return r == 7 || r == 8 ? 1 : 0; };
    l.Mme_macroAllStop = [] { g_calls.push_back("all stop"); };
  }
  void TearDown() override {
    TlDev_Links() = TlDevLinks{};
    KfReg_ResetForTest();
    KfFixture::TearDown();
  }
  static std::vector<uint8_t> Event(int16_t reg, int16_t kind) {
    std::vector<uint8_t> d(4);
    memcpy(d.data(), &reg, 2);
    memcpy(d.data() + 2, &kind, 2);
    return d;
  }
  // Register 5 of channel 14 recalled into the working register.
  void Working(const std::vector<kf_test::Kf>& kfs) {
    ASSERT_TRUE(Write(14, 5, kfs));
    Run({0x21, 0, 0x40, 0x00, 0, 5});
  }
  // (register, count) of each record of track 44.
  static std::vector<std::pair<int, int>> Track() {
    std::vector<std::pair<int, int>> out;
    for (_FCB_CB_DATA* r = fcbGetFirst(44); r; r = fcbGetNext(r)) {
      TlMacroEvent_t e;
      memcpy(&e, r->pArg, sizeof e);
      out.push_back({e.reg, r->fieldCounter});
    }
    return out;
  }
};
}  // namespace

// Keyframes 10 frames apart: recall of 7, recall of 9 (no such register),
// take all, take of 8 on the last keyframe; the events at 0, 40 and 60
// fields of the run area's start, the missing register passed over.
TEST_F(DevManRunTest, RunOfTheWorkingRegister) {
  Working({{10, Event(7, 0)}, {10, Event(9, 0)}, {10, Event(0, 3)}, {10, Event(8, 2)}});
  int32_t from = 0, to = 0;
  int kf = 0;
  ASSERT_TRUE(kfl_getRunArea(14, &from, &to, &kf));
  ASSERT_EQ(30, to - from) << "the area runs from keyframe 1 to keyframe 4";
  int32_t earliest = 0;
  wkStatus = 1;
  EXPECT_EQ(1, tlMakeTLMacroRunData(&earliest));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{7, 0}, {0, 40}, {8, 60}}), Track());
  EXPECT_EQ(0, earliest);
  EXPECT_EQ((std::vector<std::string>{"all stop"}), g_calls) << "a run from the start stops the running macros";
  EXPECT_EQ(1, wkStatus);
  // With the rewind-first-keyframe option keyframe 1 is the rewind's.
  Eng()[10565 + 14] = 1;
  EXPECT_EQ(1, tlMakeTLMacroRunData(&earliest));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 40}, {8, 60}}), Track());
  ASSERT_NE(nullptr, tlGetTLMacro1stDTB());
  EXPECT_EQ(7, tlGetTLMacro1stDTB()[0]);
}
