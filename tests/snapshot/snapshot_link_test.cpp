// The snapshot memories against the switcher stand-in's snapshot model, in
// lockstep with the real "Cmd Handler" pass and the timeline's command
// synchronizer: the link-start walks fill the panel's image of both units
// from the switcher's registers, and a recall leaves in the synchronizer's
// field as the one packet the switcher takes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_ctrl_install.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "duv_apl/lockstep.h"
#include "duv_cmd/zvkbuf.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "snapshot/ss_zvkx.h"
#include "timeline/tl_cmdsync.h"

using lockstep::Bytes;

namespace {

int g_events[SS_EV_KINDS];

class SnapshotLinkTest : public lockstep::Lockstep {
 protected:
  void SetUp() override {
    Lockstep::SetUp();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdCtrl_InstallHooks();
    Snapshot_InstallHooks();
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return 0; };
    l.pnlStup_checkHostBySysConfig = [](int host) { return host == 1 || host == 2 ? host : -1; };
    l.pnlStup_getAssignedLgDevID = [](int) { return 56; };
    l.pnlStup_isP2Trigger = [] { return false; };
    l.pnlStup_getMeProtectMode = [] { return 0; };
    // The synchronizer, as the timeline's installer binds it.
    l.TL_CmdSynchronizer_syncStart = TL_CmdSynchronizer_cmdSyncStart;
    l.TL_CmdSynchronizer_syncEnd = TL_CmdSynchronizer_cmdSyncEnd;
    l.TL_CmdSynchronizer_sendCmd = [](int host, int pid, const uint8_t* d, int n) {
      return n >= 0 && TL_CmdSynchronizer_cmdSendCmd(host, static_cast<uint8_t>(pid), d, static_cast<size_t>(n)) == 1;
    };
    SS_ZVKRegion_initStrct();
    SS_ZVKSSEngn_initStrct();
    SS_ZVKX_resetWalks();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    SS_SnapShot_initStrct();
    for (int& n : g_events) n = 0;
    static const SS_RecvFn count = [](SS_EventReceiver*, const SS_Event* ev) { ++g_events[ev->kind]; };
    static const SS_EventReceiverTbl tbl = {count, count, count, count};
    static SS_EventReceiver rcv;
    SS_EventReceiver_init(&rcv, nullptr, &tbl);
    ASSERT_TRUE(SS_EventDispatcher_registerReceiver(&SS_SnapShot_getStrct()->dispatcher, &rcv).ok);
    CmdCtrl_Initialize();
    CmdCtrl_InitializeLocal();
    memset(ZvkXFlag_R, 0, sizeof ZvkXFlag_R);
  }
  void TearDown() override {
    CmdCtrl_FinalizeLocal();
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    ZvkXSsSlots_Get() = ZvkXSsSlots{};
    Snapshot_ResetLinks();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    SS_SnapShot_initStrct();
    Lockstep::TearDown();
  }
  // The panel's field: the command handler, then the synchronizer's release.
  static void Pass() {
    CmdCtrl_Pass();
    TL_CmdSynchronizer_interval();
  }
  bool Until(const std::function<bool()>& cond, int max) { return FieldsUntil(Pass, cond, max, 60000); }
  static SS_Register View(int unit, int region, int n) {
    SS_Register v;
    SS_PhsRgn_getRegister(SS_ZVKRegion_getStrct(unit, region), static_cast<int16_t>(n), &v);
    return v;
  }
  static bool Filled(int unit, int region, int n) {
    SS_Register v = View(unit, region, n);
    return SS_Register_isFilled(&v);
  }
  static bool Locked(int unit, int region, int n) {
    SS_Register v = View(unit, region, n);
    return SS_Register_isLocked(&v);
  }
  static std::string Label(int unit, int region, int n) {
    SS_Register v = View(unit, region, n);
    return SS_Register_getLabel(&v);
  }
  static int Cur(int unit, int region) { return SS_PhsRgn_getCurRegNo(SS_ZVKRegion_getStrct(unit, region)); }
  // Registers whose label the panel asked of the unit, from the packets the stand-in took.
  std::set<int> LabelQueries(int unit) {
    std::set<int> regs;
    for (const auto& p : pk->Packets())
      if (p.unit == unit && p.bytes.size() >= 7 && p.bytes[3] == 0xA2 && p.bytes[4] == 0x08 && p.bytes[5] == 0x0D)
        regs.insert(p.bytes[6]);
    return regs;
  }
};

TEST_F(SnapshotLinkTest, LinkStartFillsTheImageOfBothUnitsAndARecallLeavesInTheSynchronizersField) {
  SetRow({1, 2, 0, 0, 0, 0});
  StartSim({1, 2});
  SwrSnapshot::Register news;
  news.filled = news.locked = true;
  news.label = "NEWS";
  pk->Snapshot().Set(1, 1, 7, news);  // unit 1, ME1, register 7
  pk->Snapshot().SetCurrent(1, 1, 7);
  SwrSnapshot::Register nine;
  nine.filled = true;
  nine.label = "NINE";
  pk->Snapshot().Set(1, 1, 9, nine);  // the register recalled below, not the current one
  SwrSnapshot::Register two;
  two.filled = true;
  two.label = "TWO";
  pk->Snapshot().Set(2, 4, 3, two);  // unit 2, ME4, register 3
  duvApl_init();
  SS_RgnGrp_updateNonProtectedRgns();
  ASSERT_TRUE(Until([] { return duvApl_checkHostRaw(1) && duvApl_checkHostRaw(2); }, 400));
  SS_RgnGrp_updateZVKActiveInfo();

  // Both units' walks, interleaved pass by pass, each reach every register.
  ASSERT_TRUE(Until(
      [&] {
        return Filled(1, 1, 7) && Locked(1, 1, 7) && Label(1, 1, 7) == "NEWS" && Cur(1, 1) == 7 && Filled(1, 1, 9) &&
               Filled(2, 4, 3) && Label(2, 4, 3) == "TWO" && LabelQueries(1).size() == 99 &&
               LabelQueries(2).size() == 99;
      },
      20000))
      << "ME1/7 filled " << Filled(1, 1, 7) << " locked " << Locked(1, 1, 7) << " label '" << Label(1, 1, 7)
      << "' current " << Cur(1, 1) << "; unit 2 ME4/3 filled " << Filled(2, 4, 3) << "; label queries "
      << LabelQueries(1).size() << "/" << LabelQueries(2).size();
  EXPECT_FALSE(Filled(1, 2, 7)) << "ME2 holds nothing";
  EXPECT_FALSE(Filled(1, 15, 7)) << "nor ME1's sub half";
  EXPECT_FALSE(Filled(2, 1, 7)) << "nor unit 2's ME1";
  EXPECT_EQ(-1, Cur(1, 2));
  EXPECT_GT(g_events[SS_EV_RGN_CHG], 0);
  EXPECT_GT(g_events[SS_EV_REG_CHG], 0);
  // Every snapshot register request kept its layout (the sub snapshot
  // items of the group, 52 to 56, are not these walks').
  for (const auto& a : pk->Anomalies())
    EXPECT_FALSE(a.bytes.size() > 4 && a.bytes[3] == 0xA2 && (a.bytes[4] == 0x08 || a.bytes[4] == 0x12))
        << SwrPackets_Describe(a);

  // Recall 9 over ME1 and ME2: one packet to unit 1 in the synchronizer's
  // release, the switcher takes it for ME1 and reports its current register
  // (9, where the walk left 7).
  pk->Snapshot().Clear();
  REGION_SELECT sel;
  SS_RgnGrp_init(&sel);
  SS_RgnGrp_addRgn(&sel, 0);
  SS_RgnGrp_addRgn(&sel, 1);
  pk->Snapshot().SetCurrent(1, 1, 0);
  ASSERT_TRUE(SS_SnapShot_recall(&sel, 9, nullptr, nullptr));
  ASSERT_TRUE(Until([&] { return !pk->Snapshot().Events(1).empty(); }, 50));
  const Bytes recall = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x09};
  int copies = 0;
  for (const auto& p : pk->Packets()) copies += p.unit == 1 && p.bytes == recall;
  EXPECT_EQ(1, copies);
  const auto events = pk->Snapshot().Events(1);
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(SwrSnapshot::Op::Recall, events[0].op);
  EXPECT_EQ(1, events[0].region);
  EXPECT_TRUE(events[0].taken);
  EXPECT_TRUE(events[0].urgent) << "the synchronizer's bytes go urgent";
  EXPECT_FALSE(events[1].taken) << "ME2's register 9 is empty";
  EXPECT_TRUE(pk->Snapshot().Events(2).empty());
  ASSERT_TRUE(Until([] { return Cur(1, 1) == 9; }, 50)) << "the switcher's current-register report";

  // An empty register recalls nothing.
  const size_t before = pk->Packets().size();
  EXPECT_FALSE(SS_SnapShot_recall(&sel, 8, nullptr, nullptr));
  for (int i = 0; i < 3; ++i) Field(Pass);
  for (size_t i = before; i < pk->Packets().size(); ++i) EXPECT_NE(0x90, pk->Packets()[i].bytes[4]);
}

}  // namespace
