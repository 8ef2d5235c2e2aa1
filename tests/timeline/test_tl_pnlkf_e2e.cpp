// The panel keyframe mirror in step with the panel's real keyframe engine:
// timeline commands posted to the timeline queue, field ticks carried out
// by the timeline's dispatch, the engine's background pass after each
// field, and what the operator's getters then read back.
#include <cstring>
#include <vector>

#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_install.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "setup/setup_master.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_state.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_install.h"
#include "timeline/tl_pnlkf.h"
#include "tl_fixture.h"

namespace {

class PnlKfEngine : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    static std::vector<uint8_t> resume(kfstore::kStoreEnd);
    std::fill(resume.begin(), resume.end(), 0);
    saved_ = SetupMasterResume;
    SetupMasterResume = resume.data();
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    KfStore_ResetForTest();
    Keyframe_InstallHooks();
    kfInitRegister();
    kfInitFirst();
    KfReg_ResetForTest();
    TLKF_PnlResetForTest();
    Timeline_InstallHooks();
    // Every panel channel exists and may be written (no setup store here).
    Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns = [](PHS_REGION_SELECT* a, PHS_REGION_SELECT* w) {
      *a = PHS_REGION_SELECT{};
      *w = PHS_REGION_SELECT{};
      w->panel = 7;
      w->device = 0x0FFF;
      w->macro = 1;
    };
    // The engine started once; the thread of its background pass is the test.
    Timeline_Slots().engine[TLKF_ENG_PNL].LocalInit = nullptr;
    Timeline_Slots().TLKF_DcuLocalInit = nullptr;
    TLKF_LocalInit();
  }
  void TearDown() override {
    KfCtrl_Links() = KfCtrlLinks{};
    KfReg_ResetForTest();
    KfStore_ResetForTest();
    TLKF_PnlResetForTest();
    SetupMasterResume = saved_;
    TlFixture::TearDown();
  }
  // One field: the tick through the timeline's dispatch, then the engine's background.
  static void Field() {
    static int parity = 0;
    parity ^= 1;
    PostTick(parity, TL_TICK_FIELD);
    Timeline_Dispatch();
    pnlBkgd_Pass();
  }
  static void Command() { Timeline_Dispatch(); }
  template <typename Cond>
  static bool FieldsUntil(Cond c, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
      if (c()) return true;
      Field();
    }
    return c();
  }
  static REGION_SELECT Region(int id) {
    REGION_SELECT s{};
    SS_Region_cvtRegionSelect(id, &s);
    return s;
  }
  static bool Exists(const REGION_SELECT& sel, int reg) {
    uint8_t map[32] = {};
    if (!TLKF_PnlGetRegExistInfo(&sel, map)) return false;
    return map[(reg - 1) / 8] >> ((reg - 1) % 8) & 1;
  }
  // The operator selects the region, recalls a register and inserts a
  // keyframe: the effect being edited has one (a register exists only
  // with a keyframe, and editing needs a current register).
  static bool OneKeyframe(const REGION_SELECT& sel, int reg) {
    TLKF_SendRegionSel(&sel);
    Command();
    TLKF_SendRecall(&sel, static_cast<uint16_t>(reg), 0, 0);
    Command();
    uint16_t cur = 0;
    if (!FieldsUntil([&] { return TLKF_PnlGetCurrentRegNo(&sel, &cur) && cur == reg; })) return false;
    TLKF_SendInsert(&sel, 1);
    Command();
    return FieldsUntil([&] { return TLKF_PnlGetKfNumber(&sel, 1) >= 1; });
  }
  // The engine's own register map.
  static bool EngineHolds(int ch, int reg) {
    uint8_t map[32] = {};
    kflRegExistMapGet(ch, map);
    return map[(reg - 1) / 8] >> ((reg - 1) % 8) & 1;
  }
  // The mirror has read every status once (the label phase included).
  static bool Sensing() { return pnlPrcInf.timeState != 0 && pnlPrcInf.senseState == 2; }
  uint8_t* saved_ = nullptr;
};

constexpr int kDev1 = 32, kGpi = 49;

TEST_F(PnlKfEngine, StoreCreatesTheRegisterAndTheSensingShowsIt) {
  const REGION_SELECT dev1 = Region(kDev1);
  PHS_REGION_SELECT phs{};
  cvtLogToPhs(&dev1, &phs);
  ASSERT_EQ(1, phs.device) << "DEV1 is device 1 of the panel channels";
  ASSERT_TRUE(FieldsUntil(Sensing)) << "the first status cycle ends";
  EXPECT_FALSE(Exists(dev1, 5));
  ASSERT_TRUE(OneKeyframe(dev1, 5));
  ASSERT_FALSE(EngineHolds(0, 5)) << "the edited effect is not stored yet";
  TLKF_SendStore(&dev1, 5);
  Command();
  ASSERT_TRUE(FieldsUntil([&] { return Exists(dev1, 5); })) << "register 5 shows in the mirror";
  EXPECT_TRUE(EngineHolds(0, 5)) << "the engine holds register 5 of device 1";
}

TEST_F(PnlKfEngine, StoreOfRegister120OnGpiIsRefused) {
  const REGION_SELECT gpi = Region(kGpi);
  ASSERT_TRUE(FieldsUntil(Sensing));
  ASSERT_TRUE(OneKeyframe(gpi, 7));
  TLKF_SendStore(&gpi, 120);
  Command();
  // A store that GPI can hold, queued behind it: when it shows, the first
  // had its chance.
  TLKF_SendStore(&gpi, 8);
  Command();
  ASSERT_TRUE(FieldsUntil([&] { return Exists(gpi, 8); }));
  EXPECT_FALSE(Exists(gpi, 120));
  EXPECT_FALSE(EngineHolds(PNL_CH_GPI, 120)) << "GPI holds no register above 99";
}

TEST_F(PnlKfEngine, DeviceEffectDelayReadsBack) {
  const REGION_SELECT dev1 = Region(kDev1);
  ASSERT_TRUE(FieldsUntil(Sensing));
  TcDur_t twoSeconds{};
  TcSetDurData(&twoSeconds, 120, TC_RATE_30);
  TLMC_SendSetDelay(TlTargets{0x0001, 0, 0}, &twoSeconds);
  Command();
  TcDur_t back{};
  ASSERT_TRUE(FieldsUntil([&] { return TLKF_DevGetEffDelay(0, &back) == 1 && back.field == 120; }))
      << "delay read back: " << back.field;
  (void)dev1;
}

}  // namespace
