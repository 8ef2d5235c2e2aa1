// The key fader lever's LED bar (block 168, module 0) from a status image
// filled through the command handler's decoders: the direction rules with
// the slot's direction memory, the dark bar of an ME switched off, the
// out-of-step bar, the fader assignment and the key's fader request.
#include <cstring>

#include "lgblock/lgblock_status.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "setup/setup_initsts.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/key_fader_tly.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_item_access.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kBlock = 168;  // module 0
constexpr int kMe = 1;
constexpr uint8_t kCode = 32;  // key 1
constexpr size_t kMeEnableAt = 9813;

// Module 0's delegation word in the test's initial status.
void SetWord(int word) { GinitSts_DskFaderDelegSet(0, uint16_t(word)); }
std::vector<Bytes> g_requests;

// Direction code over (running, V, F, L, B, N) with B and N after the call.
TEST(KfFaderDirection, RulesWithTheDirectionMemory) {
  struct Row {
    bool running;
    uint16_t v;
    int f, lever, b, n;
    int d, b_after, n_after;
  } rows[] = {
      {true, 0, 1, 1, 0, 0, 3, 0, 0},       // running with the function state set
      {true, 0, 0, 1, 2, 0, 1, 2, 0},       // running, no limit: the lever
      {true, 0x100, 0, 1, 0, 1, 2, 0, 1},   // running with a limit: the other way
      {true, 0x100, 0, 2, 0, 1, 1, 0, 1},
      {true, 0x100, 0, 0, 0, 1, 3, 0, 1},
      {false, 0x100, 0, 2, 2, 1, 2, 2, 1},  // settled, lever as before: kept
      {false, 0, 0, 1, 2, 0, 1, 1, 0},      // settled without a limit: stored
      {false, 0x100, 0, 1, 2, 1, 1, 1, 0},  // after a limited run: stored, N cleared
      {false, 0x100, 0, 1, 2, 0, 2, 2, 0},  // limit and no limited run: before kept
      {false, 0x100, 0, 1, 0, 0, 1, 1, 0},  // nothing before: stored
  };
  for (const Row& r : rows) {
    uint8_t b = static_cast<uint8_t>(r.b), n = static_cast<uint8_t>(r.n);
    EXPECT_EQ(r.d, kf_FaderDirection(r.running, r.v, r.f, r.lever, &b, &n))
        << r.running << " " << r.v << " " << r.f << " " << r.lever << " " << r.b << " " << r.n;
    EXPECT_EQ(r.b_after, b) << r.running << " " << r.v << " " << r.lever << " " << r.b;
    EXPECT_EQ(r.n_after, n) << r.running << " " << r.v << " " << r.lever << " " << r.n;
  }
}

class KfFaderTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    Inhibit_Init();
    EffTly_LinksResetForTest();
    Vmain_DskResetForTest();
    KfFader_ResetForTest();
    UseInitStatus();
    SetWord(0);
    g_requests.clear();
    PnlmainV_Links().Pnlmain_GetDskFaderDelegation = GinitSts_DskFaderDelegGet;
    Xpt_Send().send = [](int target, int pid, const uint8_t* p, int n) {
      if (target == 1 && pid == 10 && n > 3 && p[3] == 40) g_requests.emplace_back(p, p + n);
      return true;
    };
    for (int m = 0; m < 6; ++m) eng[kMeEnableAt + m] = 1;
    Pnlmain_Setdsk_fader_setup_dt_ea(0, 0, kMe);
    Pnlmain_Setdsk_fader_setup_dt_key(0, 0, kCode);
    Set_dsk_fader_setup_op_used(0, 254);
    PnlmainV_SetHardNonSyncSwDsk(0, 0);  // the lever in step
    memset(&Rec(), 0, sizeof(LgDevFaderDispStatus_t));
    Rec().addr = {0, 1, PMP_DEV_FADERDISP, 1};
    Posted();
  }
  void TearDown() override {
    PnlmainV_LinksResetForTest();
    EffTly_LinksResetForTest();
    Xpt_SendResetForTest();
    Vmain_DskResetForTest();
    KfFader_ResetForTest();
    Set_dsk_fader_setup_op_used(0, 0);
    Inhibit_Init();
    EffTlyFixture::TearDown();
  }
  static LgDevFaderDispStatus_t& Rec() {
    return *reinterpret_cast<LgDevFaderDispStatus_t*>(LgBlockStatus + lgarea_offset(kBlock) + lgarea::KF_FADER);
  }
  // The lever of module 0 at `position` (in step from then on).
  static void Lever(uint16_t position) {
    LG_EV_MESSAGE ev{kBlock, PMP_DEV_FADER, 1, {}};
    memcpy(ev.value, &position, 2);
    const LgDevEntry_t entry{kBlock, PMP_DEV_FADER, 1};
    dsk_pnl_fader_send(kBlock, &ev, &entry);
  }
  // A key item {element = key code, value} of ME1's main half.
  static void KeyItem(uint8_t code, std::vector<uint8_t> values, uint8_t element = kCode) {
    values.insert(values.begin(), element);
    Item(code, 0x00, values, kMe);
  }
  size_t Pass() {
    pnu_x_dsk_pnl_fader_tally_v(kBlock);
    return Posted();
  }
};

// Slot 1 = ME1 key 1 driven, lever direction 1 in mid-travel, no limit,
// display type 0: 1 with the mid-travel mark; at its end 1; the key's
// fader request each pass while its function state is 0, none while it
// runs.
TEST_F(KfFaderTest, LeverMidTravelAndTheFaderRequest) {
  Lever(0);  // an end: every slot's direction 1
  ASSERT_EQ(1, PnlmainV_GetTr_DskDirPl(0, 0));
  Lever(0x7000);
  PnlmainV_SetFaderDspKata(kMe, kCode, 0);
  g_requests.clear();
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(17u, uint32_t(Rec().a));
  EXPECT_EQ(0, int(Rec().c));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, Pass()) << "the same bar posts nothing";
  ASSERT_EQ(4u, g_requests.size());
  for (const Bytes& b : g_requests) EXPECT_EQ((Bytes{0, 5, kMe, 40, 0, 1, kCode}), b);
  Lever(0);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(1u, uint32_t(Rec().a));
  // Running with the function state set: 19, no request.
  KeyItem(0x94, {3});
  KeyItem(0x96, {1});
  ASSERT_EQ(3, effImg_MeByte(1, kMe, 0x94, -1, kCode, 7));
  g_requests.clear();
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(19u, uint32_t(Rec().a));
  EXPECT_TRUE(g_requests.empty());
}

// A limited run (V != 0 while running) sets the slot's flag; settled
// again, the lever direction is stored and the flag cleared.
TEST_F(KfFaderTest, LimitedRunStoresTheLeverDirection) {
  Lever(0xFFFF);  // the other end: direction 2
  Pass();
  EXPECT_EQ(2, Pnlstatus_GetTr_DskBforDir(0, 0));
  KeyItem(0xA8, {0x01, 0x00});
  ASSERT_EQ(0x100, effImg_MeByte(1, kMe, 0xA8, -1, kCode, 7) | effImg_MeByte(1, kMe, 0xA8, -1, kCode, 8) << 8);
  KeyItem(0x94, {3});
  Pass();
  EXPECT_EQ(1, Pnlstatus_GetTr_DskNonSyncFlg(0, 0));
  EXPECT_EQ(1u, uint32_t(Rec().a) & 3) << "running with a limit: the other way";
  EXPECT_EQ(0x100, int(Rec().c));
  KeyItem(0x94, {1});
  Lever(0);
  Pass();
  EXPECT_EQ(1, Pnlstatus_GetTr_DskBforDir(0, 0));
  EXPECT_EQ(0, Pnlstatus_GetTr_DskNonSyncFlg(0, 0));
  EXPECT_EQ(1u, uint32_t(Rec().a) & 3);
}

// The primary slot's ME switched off: every field 0 but the non-sync
// indicator flag, posted once and then nothing.
TEST_F(KfFaderTest, MeSwitchedOffShowsADarkBar) {
  Stup(0x908A) = 1;
  Rec().a = 17, Rec().c = 5, Rec().e = 3;
  eng[kMeEnableAt + kMe] = 2;
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(0u, uint32_t(Rec().a));
  EXPECT_EQ(0, int(Rec().c));
  EXPECT_EQ(0, int(Rec().e));
  EXPECT_EQ(1u, uint32_t(Rec().g));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0u, Pass());
  EXPECT_TRUE(g_requests.empty());
}

// Out of step at start: 19 posted although already stored, the initial
// state cleared, then nothing more.
TEST_F(KfFaderTest, OutOfStepAtStartIsPostedOnce) {
  Vmain_DskHardNonSyncInit();
  Rec().a = 19;
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(19u, uint32_t(Rec().a));
  EXPECT_EQ(255, PnlmainV_GetInitNonSyncSwDsk(0));
  EXPECT_EQ(0u, Pass());
  EXPECT_TRUE(g_requests.empty());
}

// Fader assignment: 255 (and 4) -> 19 with pattern limit 0; 254 drives
// the delegated slot, slot 1 when none is; 0..3 that slot.
TEST_F(KfFaderTest, FaderAssignment) {
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 2, 3);
  Pnlmain_Setdsk_fader_setup_dt_key(0, 2, 37);
  const struct {
    int used, word;
    uint32_t value;
    Bytes request;
  } rows[] = {
      {255, 0, 19, {}},
      {4, 0, 19, {}},
      {254, 0, 0, {0, 5, kMe, 40, 0, 1, kCode}},
      {254, 3 << 4, 0, {0, 5, 3, 40, 0, 1, 37}},
      {2, 0, 0, {0, 5, 3, 40, 0, 1, 37}},
      {0, 3 << 4, 0, {0, 5, kMe, 40, 0, 1, kCode}},
  };
  for (const auto& r : rows) {
    Set_dsk_fader_setup_op_used(0, r.used);
    SetWord(r.word);
    Rec().a = 0, Rec().c = 7;
    g_requests.clear();
    Pass();
    EXPECT_EQ(r.value, uint32_t(Rec().a)) << r.used << " " << r.word;
    EXPECT_EQ(0, int(Rec().c)) << r.used;
    const std::vector<Bytes> want = r.request.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{r.request};
    EXPECT_EQ(want, g_requests) << r.used << " " << r.word;
  }
}

}  // namespace
}  // namespace tly_test
