// The Tally thread's start and its per-field pass, driven pass by pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/msgq.h"
#include "common/sysinfo.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "menu_fmt/menu_genmsg.h"
#include "tally/tally_decode.h"
#include "tally/tally_master.h"
#include "tally/tally_menu.h"
#include "tally/tally_setup.h"
#include "tally/tally_output.h"
#include "tally/tally_thread.h"
#include "testutil.h"

namespace {

class TallyThread : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(2);
    master_.assign(setup_layout::kMasterSize, 0);
    saved_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    tallySetup_ResetForTest();
    tallyMaster_ResetForTest();
    SetupLinks_Get().duvApl_getIpAddr = [] { return uint32_t{2}; };
    std::vector<uint8_t> f(setup_layout::kTallyPayload);
    tallySetup_FactoryPayload(f.data(), f.size());
    std::memcpy(master_.data() + setup_layout::kTallyOff + setup_layout::kHeaderSize, f.data(), f.size());
  }
  void TearDown() override {
    tallyTask_deletemsg();
    SetupMasterPanel = saved_;
    SetupLinks_ResetForTest();
    tallyApl_SetMasterWaitForTest(2000);
  }
  uint32_t validity() {
    uint32_t v;
    std::memcpy(&v, master_.data() + setup_layout::kTallyOff + 4, 4);
    return v;
  }
  std::vector<uint8_t> master_;
  uint8_t* saved_ = nullptr;
};

TEST_F(TallyThread, StartUpLoadIsAppliedAtField250WithoutWriteBack) {
  static int writes;
  writes = 0;
  tallySetup_SetWriteHookForTest([] { ++writes; });
  tallySetup_fldatafromSRAM();
  EXPECT_EQ(writes, 1);  // the router pre-crosspoint flag was unset: settled and stored
  tallyApl_init();
  ASSERT_EQ(tallysetup_timer, 250);
  // Every recomputation publishes the parallel tally image of a DCU that
  // has been read: DCU 1's change count tells how many ran.
  init_enable_flg[0] = 2;
  for (int field = 1; field < 250; ++field) Tally_Pass();
  EXPECT_EQ(setup_init, 0);
  EXPECT_EQ(tallySetDataSram_flg, 1);  // not applied yet
  EXPECT_EQ(setup_check, 0);
  EXPECT_EQ(PIOOutput_TallyChangeFlag[0], 0);  // no recomputation yet
  Tally_Pass();
  EXPECT_EQ(setup_init, 1);
  EXPECT_EQ(tallySetDataSram_flg, 0);
  // The applied setup is a recomputation trigger of the same field, which
  // runs to its end.
  EXPECT_EQ(setup_check, 0);
  EXPECT_EQ(PIOOutput_TallyChangeFlag[0], 1);
  EXPECT_EQ(tally_init_flg, 0);
  EXPECT_EQ(tallysetup_flg, 0);
  EXPECT_EQ(writes, 1);  // nothing received from the menu: not written back
  EXPECT_EQ(validity(), 0x506D6763u);
  for (int field = 0; field < 300; ++field) Tally_Pass();
  EXPECT_EQ(PIOOutput_TallyChangeFlag[0], 1);  // applied once
  init_enable_flg[0] = 0;
}

TEST_F(TallyThread, MastersNotDerivedDoNotHoldTheStart) {
  // The setup never derived the masters: the start goes on and derives them.
  tallyApl_SetMasterWaitForTest(20);
  ASSERT_EQ(TallyMaster, 255);
  tallyApl_init();
  EXPECT_EQ(TallyMaster, 1);  // no setup image setting: automatic, unit 1
  EXPECT_EQ(GpiMaster, 1);
  EXPECT_EQ(tallymaster_flg, 0);
}

TEST_F(TallyThread, QueueLeftWithMessagesIsMadeAgainEmpty) {
  ASSERT_EQ(tallyTask_startup(), 0);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(TargetHjn_Xpt[i].unit, 2) << i;
  EXPECT_EQ(TargetHjn_Xpt[0].unit, 1);
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  ASSERT_EQ(TallyMsgq_SendSTally(&m, 40, 0), 0);
  ASSERT_EQ(tallyTask_startup(), 0);  // as at the next start
  EXPECT_LT(Msgq_Receive(TallyMsgq_GetId(), &m, kStdMsgBodySize, false), 0);
  EXPECT_EQ(tallyTask_trig(), 0);
}

// The menu's tally setup messages posted by "Panel Main" are answered by
// the next pass, in their order, the write before the pass's checks.
TEST_F(TallyThread, PostedMenuItemsAreAnsweredByTheNextPass) {
  static std::vector<std::vector<uint8_t>> replies;
  replies.clear();
  PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
    const uint8_t* b = static_cast<const uint8_t*>(body);
    // The layout item's answers only (the pass reports other items too).
    if (size >= kMenuGenMsgHeader + 2 && b[kMenuGenMsgHeader] == 0x81 && b[kMenuGenMsgHeader + 1] == 0x00)
      replies.emplace_back(b + kMenuGenMsgHeader, b + size);
    return 1;
  };
  ASSERT_EQ(tallyTask_startup(), 0);
  tallySetup_fldatafromSRAM();
  tallyApl_init();
  for (int field = 0; field < 10; ++field) Tally_Pass();
  ASSERT_EQ(tallysetup_timer, 240);
  const uint8_t set[3] = {0x81, 0x00, 4}, read[2] = {0x01, 0x00};
  tallyStupCmd_Post(sizeof set, set);
  tallyStupCmd_Post(sizeof read, read);
  EXPECT_TRUE(replies.empty());
  Tally_Pass();
  const std::vector<std::vector<uint8_t>> want = {{0x81, 0x00, 4}, {0x81, 0x00, 4}};
  EXPECT_EQ(want, replies);
  EXPECT_EQ(tallysetup_timer, 249);  // 250 again by the write, then counted by the same pass's checks
  PnlMain_LinksResetForTest();
}

}  // namespace
