// The trackball's status readers: DME reachability from the host links,
// the resizer flags of a key from a status image filled through the
// command handler's decoders, and the resizer ON lamp.
#include "duv_apl/duv_apl.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tb_status.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr size_t kSimulModeAt = 9;  // system setup byte

// Trackball lamps: (level, colour) of ME buttons 0..5 and key buttons 0..7.
std::pair<int, int> g_me[6], g_key[8];

class TbStatusTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    EffTly_LinksResetForTest();
    for (int s = 0; s < kDuvHostSlots; ++s) saved_[s] = DuvApl_host[s];
    for (auto& l : g_me) l = {0, kTbWhite};
    for (auto& l : g_key) l = {0, kTbWhite};
  }
  void TearDown() override {
    for (int s = 0; s < kDuvHostSlots; ++s) DuvApl_host[s] = saved_[s];
    EffTly_LinksResetForTest();
    EffTlyFixture::TearDown();
  }
  static void Hosts(std::initializer_list<int> up) {
    for (int s = 1; s <= 6; ++s) DuvApl_host[s].enabled = 1, DuvApl_host[s].status = DUV_HOST_IDLE;
    for (int s : up) DuvApl_host[s].status = DUV_HOST_ACTIVE;
  }
  // Resizer item {ME, 0xE3, 0x18, item, 1, key, value} of the switcher.
  void Resizer(int me, int item, int key, int value) {
    const std::vector<uint8_t> p = sw.SetResizerItem(me, 0x18, static_cast<uint8_t>(item), key,
                                                      {static_cast<uint8_t>(value)});
    ASSERT_FALSE(p.empty());
    ASSERT_TRUE(Take(p)) << item;
  }
  DuvAplHost saved_[kDuvHostSlots];
  SwrStatus sw{1};
};

TEST_F(TbStatusTest, DmeConnectCheck) {
  const struct {
    int simul;
    std::initializer_list<int> up;
    bool reachable;
  } rows[] = {
      {0, {1, 3}, true},  {0, {1, 4}, true},     {0, {1}, false},       {0, {3, 4}, false},
      {0, {2, 5}, false}, {2, {2, 6}, true},     {2, {2, 5}, true},     {2, {2}, false},
      {2, {5, 6}, false}, {2, {1, 3}, true},
  };
  for (const auto& r : rows) {
    sys[kSimulModeAt] = static_cast<uint8_t>(r.simul);
    Hosts(r.up);
    EXPECT_EQ(r.reachable, dmeConnectCheck()) << "simulation " << r.simul << " first host " << *r.up.begin();
  }
}

// Flags of a key from the status image; ME and key out of range false.
TEST_F(TbStatusTest, ResizerFlagsOfAKey) {
  Resizer(1, 0x16, 3, 1);
  Resizer(1, 0xC0, 2, 1);
  Resizer(1, 0x00, 3, 1);
  EXPECT_TRUE(Pnlstatus_IsCropOn_ZvkXBufTallyResizer(1, 3));
  EXPECT_FALSE(Pnlstatus_IsCropOn_ZvkXBufTallyResizer(1, 2));
  EXPECT_TRUE(Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer(1, 2));
  EXPECT_FALSE(Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer(1, 3));
  EXPECT_TRUE(devTly_ZvkXBufzvkCmdResizerSelectCheck(1, 3));
  EXPECT_FALSE(devTly_ZvkXBufzvkCmdResizerSelectCheck(2, 3));
  EXPECT_FALSE(Pnlstatus_IsCropOn_ZvkXBufTallyResizer(6, 3));
  EXPECT_FALSE(Pnlstatus_IsCropOn_ZvkXBufTallyResizer(-1, 3));
  EXPECT_FALSE(Pnlstatus_IsCropOn_ZvkXBufTallyResizer(1, 8));
  Resizer(1, 0x16, 3, 0);
  EXPECT_FALSE(Pnlstatus_IsCropOn_ZvkXBufTallyResizer(1, 3));
}

// The resizer ON lamp: nothing lit -> dark White; ME 2 and key 3 lit
// amber with key 3's resizer on -> on high Amber; plus ME 1 and key 1
// green with its resizer on -> on high Green; a key lit but its resizer
// off counts for nothing.
TEST_F(TbStatusTest, ResizerOnLamp) {
  EffTly_Links().TbResizerLamp = [](int kind, int i, int* level, int* colour) {
    const auto& l = kind == kTbResizerMe ? g_me[i] : g_key[i];
    *level = l.first, *colour = l.second;
  };
  const int dark = tlyStup_GlowLevel();
  int colour = 0;
  EXPECT_EQ(dark, Pnlstatus_GetStatus_RszrOnBtn(&colour));
  EXPECT_EQ(kTbWhite, colour);
  g_me[2] = {2, kTbAmber};
  g_key[3] = {2, kTbAmber};
  EXPECT_EQ(dark, Pnlstatus_GetStatus_RszrOnBtn(&colour)) << "resizer off";
  EXPECT_EQ(kTbWhite, colour);
  Resizer(2, 0x00, 3, 1);
  EXPECT_EQ(2, Pnlstatus_GetStatus_RszrOnBtn(&colour));
  EXPECT_EQ(kTbAmber, colour);
  g_me[1] = {2, kTbGreen};
  g_key[1] = {2, kTbGreen};
  Resizer(1, 0x00, 1, 1);
  EXPECT_EQ(2, Pnlstatus_GetStatus_RszrOnBtn(&colour));
  EXPECT_EQ(kTbGreen, colour);
  // Key 1 green but ME 1 only amber: amber.
  g_me[1] = {2, kTbAmber};
  EXPECT_EQ(2, Pnlstatus_GetStatus_RszrOnBtn(&colour));
  EXPECT_EQ(kTbAmber, colour);
  // Without the trackball's work state: dark White.
  EffTly_Links().TbResizerLamp = nullptr;
  EXPECT_EQ(dark, Pnlstatus_GetStatus_RszrOnBtn(&colour));
  EXPECT_EQ(kTbWhite, colour);
}

}  // namespace
}  // namespace tly_test
