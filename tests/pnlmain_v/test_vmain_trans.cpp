// Transition levers: positions along the travel to the urgent packets
// the switcher must see, the ends of travel, the split table, the
// automatic-direction watch and the accessors.
#include <sys/ipc.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "slots/cmd_ctrl_slots.h"
#include "common/syshooks.h"
#include "lgblock/lgblock_slots.h"
#include "pmp_if/pmp_slots.h"
#include "pnlmain_v/pnlmain_v_install.h"
#include "setup/setup_links.h"
#include "vmain_fixture.h"

namespace vmain_test {
namespace {

std::vector<std::pair<int, int>>& before_dirs() {
  static std::vector<std::pair<int, int>> v;
  return v;
}

class TransTest : public VmainFixture {
 protected:
  void SetUp() override {
    VmainFixture::SetUp();
    before_dirs().clear();
    PnlmainV_Links().Pnlstatus_SetTr_BeforeDir = [](int me, int dir) { before_dirs().push_back({me, dir}); };
    Map(0, 0, 2, 100, LG_DEV_FADER, 0);  // "<PP  > Trans" lever on line 0
    Conv(100, 100, 0, 0);
    TransType(0, 0, 1);  // a type outside the listed codes, progress 1: in step
    Progress(0, 0, 1);
  }
  // One lever record of halves A and B on the ME 0 transition block.
  void Lever(int a, int b) { Decode(Record(0, 0, 2, 1, {a, b})); }
  void Lever(int a) { Lever(a, a); }
};

TEST_F(TransTest, FirstRecordIsSentAndAStillLeverSendsNothing) {
  Lever(1000);
  EXPECT_EQ((std::vector<Bytes>{Write(0, 1, 0, 1000), Read(0, 1, 0)}), Packets());  // sub lever disabled
  EXPECT_EQ(1, sent()[0].target);
  EXPECT_EQ(0, PnlmainV_GetHardNonSyncSw(0));
  EXPECT_EQ(1000, PnlmainV_GetTr_NowTally(0));
  sent().clear();
  Lever(1000);
  EXPECT_TRUE(sent().empty());
  Lever(1001);
  EXPECT_EQ((std::vector<Bytes>{Write(0, 1, 0, 1001), Read(0, 1, 0)}), Packets());
}

std::atomic<int> g_lever_sends{0};

// A lever record goes out while another thread holds the module
// configuration lock through a long pass, as "Panel Main" does over its
// node trees: the lever never waits for that pass to end.
TEST_F(TransTest, LeverIsNotHeldUpByALongPanelMainPass) {
  ASSERT_EQ(0, v_main_startup());
  g_lever_sends = 0;
  Vmain_SetSendSinkForTest([](int, const uint8_t* p, int n) {
    if (n > 4 && p[4] == 0xA8) g_lever_sends.fetch_add(1);
    return 1;
  });
  const Bytes lever = Record(0, 0, 2, 1, {1000, 1000});
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  memcpy(&m.body, lever.data(), lever.size());
  ASSERT_EQ(0, PnlmainVMsgq_Send(&m, lever.size(), IPC_NOWAIT));

  std::atomic<bool> held{false}, release{false};
  std::thread panel_main([&] {
    PmpConfigGuard guard;
    held = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread vmain([] { Vmain_Pass(); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_lever_sends.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int during = g_lever_sends.load();
  release = true;
  panel_main.join();
  vmain.join();
  EXPECT_EQ(1, during) << "the lever write waited for the Panel Main pass";
  EXPECT_EQ(1, g_lever_sends.load());
  EXPECT_EQ(0, v_main_deletemsg());
}

TEST_F(TransTest, DirectionRuleAlongTheTravel) {
  struct Row {
    int direction;
    uint16_t position, sent;
    int non_sync;  // expected afterwards (the flag is cleared before)
  };
  const Row rows[] = {{1, 1000, 1000, 0}, {2, 1000, 64535, 0}, {0, 1000, 1000, 1}, {3, 1000, 1000, 1},
                      {2, 0, 65535, 0},   {1, 40000, 40000, 0}};
  for (const Row& r : rows) {
    Vmain_TransResetForTest();
    PnlmainV_SetTr_DirectionPl(0, r.direction);
    PnlmainV_SetNonSyncSw(0, 0);
    sent().clear();
    Lever(r.position);
    ASSERT_FALSE(sent().empty()) << "direction " << r.direction << " position " << r.position;
    EXPECT_EQ(Write(0, 1, 0, r.sent), sent()[0].packet) << "direction " << r.direction << " position " << r.position;
    EXPECT_EQ(r.non_sync, Vmain_TransView().non_sync[0]) << "direction " << r.direction;
    EXPECT_EQ(r.position, PnlmainV_GetTr_Now_H_FaderTally(0));
  }
}

TEST_F(TransTest, FullTravelOfANotSynchronisedLever) {
  // Direction 0, position 65,535: sent as 0, marked not synchronised; the
  // end of travel sets direction 2 and, out of step, writes it.
  PnlmainV_SetNonSyncSw(0, 0);
  Lever(65535);
  EXPECT_EQ((std::vector<Bytes>{Write(0, 1, 0, 0), Read(0, 1, 0), Dir(0, 1, 0, 2)}), Packets());
  EXPECT_EQ(2, PnlmainV_GetTr_DirectionPl(0));
  EXPECT_EQ(1, Vmain_TransView().non_sync[0]);
  // Coming back: the lever now runs reversed; the display type is set at
  // the first value after the end.
  sent().clear();
  Lever(30000);
  EXPECT_EQ((std::vector<Bytes>{Write(0, 1, 0, 35535), Read(0, 1, 0)}), Packets());
  EXPECT_EQ(1, PnlmainV_GetFaderDspKata(0, 0));
  // The other end: direction 1, written again while not in step.
  sent().clear();
  Lever(0);
  EXPECT_EQ((std::vector<Bytes>{Write(0, 1, 0, 65535), Read(0, 1, 0), Dir(0, 1, 0, 1)}), Packets());
  EXPECT_EQ(1, PnlmainV_GetTr_DirectionPl(0));
}

TEST_F(TransTest, EndOfTravelReadRequestTwoFieldsLater) {
  Lever(0);  // field n
  zvkcom_limit_auto_sp_fader_send();
  EXPECT_EQ(1, PnlmainV_GetTr_DirectionPl(0));
  const size_t before = sent().size();
  zvkcom_limit_auto_sp_fader_send();  // field n + 1
  EXPECT_EQ(before, sent().size());
  zvkcom_limit_auto_sp_fader_send();  // field n + 2
  ASSERT_EQ(before + 1, sent().size());
  EXPECT_EQ(Read(0, 3, 0), sent().back().packet);
  for (int i = 0; i < 3; ++i) zvkcom_limit_auto_sp_fader_send();
  EXPECT_EQ(before + 1, sent().size());
}

TEST_F(TransTest, OutOfStepByTransitionType) {
  struct Row {
    int type, progress, flag06;
    bool dir_written;
  };
  const Row rows[] = {{2, 1, 0, true},  {8, 1, 0, true},  {16, 1, 0, true}, {20, 1, 0, true}, {18, 1, 1, true},
                      {18, 0, 0, false}, {1, 1, 0, false}, {1, 0, 0, true},  {1, 2, 0, true}};
  for (const Row& r : rows) {
    Vmain_TransResetForTest();
    PnlmainV_SetTr_DirectionPl(0, 1);
    PnlmainV_SetNonSyncSw(0, 0);
    TransType(0, 0, r.type);
    Progress(0, 0, r.progress);
    SysTrans(0x06, 0, 0, r.flag06);
    sent().clear();
    Lever(0);
    const bool dir = sent().size() == 3 && sent()[2].packet == Dir(0, 1, 0, 1);
    EXPECT_EQ(r.dir_written, dir) << "type " << r.type << " progress " << r.progress << " flag06 " << r.flag06;
  }
}

TEST_F(TransTest, TwoStrokeEndSetsTheBeforeTypeFlag) {
  TransType(0, 0, 18);
  TwoStroke(0, 0, 1);
  PnlmainV_SetNonSyncSw(0, 0);
  PnlmainV_SetTr_DirectionPl(0, 1);
  Lever(65535);  // direction 1: 65,535 is the value
  EXPECT_EQ(1, PnlmainV_GetBefore_F_TypeSet(0));
}

TEST_F(TransTest, SplitTable) {
  SysTrans(0x02, 0, 0, 1);  // the switcher has the sub lever enabled
  struct Row {
    int sw, msf;
    uint16_t main, sub;
  };
  const Row rows[] = {{1, 1, 100, 200}, {1, 0, 200, 100}, {255, 1, 100, 100}, {255, 0, 200, 200}, {0, 0, 100, 100},
                      {0, 1, 100, 100}};
  for (const Row& r : rows) {
    Vmain_TransResetForTest();
    PnlmainV_SetTr_DirectionPl(0, 1);
    Pnlmain_Setsp_fader_sw_on(0, r.sw);
    Item(kItemMainSplitFader)[0] = uint8_t(r.msf);
    sent().clear();
    Lever(100, 200);
    const std::vector<Bytes> want{Write(0, 1, 0, r.main), Read(0, 1, 0), Write(0, 1, 1, r.sub), Read(0, 1, 1)};
    EXPECT_EQ(want, Packets()) << "switch " << r.sw << " main split fader " << r.msf;
  }
  // A sub half that did not move sends nothing for it.
  Pnlmain_Setsp_fader_sw_on(0, 1);
  Item(kItemMainSplitFader)[0] = 1;
  Lever(100, 200);
  sent().clear();
  Lever(300, 200);
  EXPECT_EQ((std::vector<Bytes>{Write(0, 1, 0, 300), Read(0, 1, 0)}), Packets());
}

TEST_F(TransTest, KeyframeLinkedLeverOnlyReads) {
  PnlmainV_Links().devAct_ME_TRANS_KF_FaderLever_Act = [](int block, int me) { return block == 100 && me == 0 ? 1 : 0; };
  Lever(500);
  EXPECT_EQ((std::vector<Bytes>{Read(0, 1, 0)}), Packets());
}

TEST_F(TransTest, TargetFollowsTheSimulMode) {
  Item(kItemSimul)[0] = 2;
  Lever(10);
  ASSERT_FALSE(sent().empty());
  for (const Sent& s : sent()) EXPECT_EQ(128, s.target);
}

TEST_F(TransTest, BothHalvesLeverUsesTheMeAndMePlusSixEntries) {
  Map(0, 1, 2, 106, LG_DEV_FADER, 0);
  Conv(106, 106, 2, 2, 3);  // ME 2, MP2 both
  PnlmainV_SetTr_DirectionPl(2, 2);
  Decode(Record(0, 1, 2, 1, {1000, 1000}));
  EXPECT_EQ(Write(2, 3, 0, 64535), sent()[0].packet);
  EXPECT_EQ(64535, PnlmainV_GetTr_NowTally(2));
  EXPECT_EQ(64535, PnlmainV_GetTr_NowTally(8));
  EXPECT_EQ(1000, Vmain_TransView().fader_m_old[8]);
}

TEST_F(TransTest, AutomaticDirectionWatch) {
  Lgblock_SetDetectedBlock(100, true);
  PnlmainV_SetTr_DirectionPl(0, 1);
  TwoStroke(0, 0, 1);
  Progress(0, 0, 2);  // an automatic transition runs
  zvkcom_limit_auto_sp_fader_send();
  EXPECT_EQ(2, PnlmainV_GetTr_DirectionPl(0));
  EXPECT_EQ(1, Vmain_TransView().hade_flag[0]);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 2}}), before_dirs());
  // While it runs, a moved lever's value is turned over once more.
  Lever(1000);
  EXPECT_EQ(Write(0, 1, 0, 1000), sent()[0].packet);
  zvkcom_limit_auto_sp_fader_send();  // still running: flag kept
  EXPECT_EQ(1, Vmain_TransView().hade_flag[0]);
  // Ended with the lever at the far end: the direction follows the lever.
  Lever(65535);
  Progress(0, 0, 0);
  zvkcom_limit_auto_sp_fader_send();
  EXPECT_EQ(2, PnlmainV_GetTr_DirectionPl(0));
  EXPECT_EQ(0, Vmain_TransView().hade_flag[0]);
  // Without the two-stroke flag nothing turns over.
  TwoStroke(0, 0, 0);
  Progress(0, 0, 2);
  zvkcom_limit_auto_sp_fader_send();
  EXPECT_EQ(2, PnlmainV_GetTr_DirectionPl(0));
  // Not on the panel: not watched.
  Lgblock_SetDetectedBlock(100, false);
  Progress(0, 0, 0);
  TwoStroke(0, 0, 1);
  Progress(0, 0, 2);
  zvkcom_limit_auto_sp_fader_send();
  EXPECT_EQ(2, PnlmainV_GetTr_DirectionPl(0));
}

TEST_F(TransTest, DirectionWriteFromTheSwitcherDecoder) {
  PnlmainV_SetTr_DirectionPl(7, 2);
  zvkcom_pnl_sfader_dir_send(1, 2, 0);  // kind 2: entry ME + 6
  zvkcom_pnl_sfader_dir_send(6, 1, 0);  // an ME from a packet outside 0..5
  zvkcom_pnl_sfader_dir_send(-1, 1, 0);
  zvkcom_pnl_sfader_dir_send(1, 1, 2);  // not a lever half
  EXPECT_EQ((std::vector<Bytes>{Dir(1, 2, 0, 2)}), Packets());
}

TEST_F(TransTest, SwitcherPositionAnswerClearsTheFaderDisplayType) {
  PnlmainV_InstallHooks();
  PnlmainV_SetFaderDspKata(1, 0, 1);
  PnlmainV_SetFaderDspKata(7, 33, 1);
  Answer({0x01, 0xA8, 0x00, 0x01, 0x00, 0x80, 0x00});  // ME1 main lever at 32,768
  Answer({0x01, 0xA8, 0x00, 0x02, 33, 0x00, 0x10});     // ME1 sub, key 1: high byte 0
  EXPECT_EQ(0, PnlmainV_GetFaderDspKata(1, 0));
  EXPECT_EQ(1, PnlmainV_GetFaderDspKata(7, 33));
  SysHook_ResetForTest();
  PmpSlots_ResetForTest();
  SetupLinks_ResetForTest();
  LgBlock_NeighboursResetForTest();
  CmdCtrlSlots_Get() = CmdCtrlSlots{};
}

TEST_F(TransTest, AccessorsCheckTheirIndex) {
  EXPECT_EQ(-1, PnlmainV_GetTr_DirectionPl(12));
  EXPECT_EQ(-1, PnlmainV_GetBefore_F_TypeSet(6));
  EXPECT_EQ(-1, PnlmainV_GetFaderDspKata(0, 64));
  PnlmainV_SetFaderDspKata(12, 0, 1);
  PnlmainV_SetFaderDspKata(3, 33, 1);
  EXPECT_EQ(1, PnlmainV_GetFaderDspKata(3, 33));
  EXPECT_TRUE(LogHas("PnlmainV_GetTr_DirectionPl : tly=12 Over"));
  EXPECT_TRUE(LogHas("PnlmainV_GetBefore_F_TypeSet : block=6 Over"));
  EXPECT_TRUE(LogHas("PnlmainV_GetFaderDspKata : trans_func=64 Over"));
  EXPECT_TRUE(LogHas("PnlmainV_SetFaderDspKata : me=12 Over"));
  // The start values: not synchronised, no last position.
  EXPECT_EQ(1, PnlmainV_GetHardNonSyncSw(11));
  EXPECT_EQ(1, PnlmainV_GetInitNonSyncSw(0));
  EXPECT_EQ(0x8000, Vmain_TransView().fader_m_old[11]);
  Lever(5);
  EXPECT_EQ(0, PnlmainV_GetHardNonSyncSw(0));
  fader_hard_non_sync_sw_init();
  EXPECT_EQ(1, PnlmainV_GetHardNonSyncSw(0));
}

}  // namespace
}  // namespace vmain_test
