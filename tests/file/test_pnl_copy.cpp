// Panel data copy on one panel over the real keyframe store: the copy
// state and its refusals, the synchronisation time-out, the source's save
// with its load start to the destination, and the destination's deletion
// requests, memory checks and loads, each ending with its finish on the
// panel's own menu queue.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/msgq.h"
#include "file/file_fmt.h"
#include "file/file_install.h"
#include "file/file_links.h"
#include "file/pnl_copy.h"
#include "file/reg_group.h"
#include "kf_fixture.h"
#include "pnlmain/pnlmain.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Counts the calls of the wait hook set in SetUp. The hook is a lambda without captures, so its
// count has to live outside the fixture, and SetUp zeroes it for each test.
int g_waits = 0;
int g_stuck_reg = 0;
int64_t g_now_ms = 0;
int empty_writer(int, int, uint8_t*, int) { return 46; }
int macro_dir(const char*) { return 1; }
// Takes the place of the timeline state query: it reports 1 (filled) for the register in
// g_stuck_reg and 0 for the rest. It reads the global at each call, so a stuck register stays
// filled however many deletions are requested.
int timeline_state(const _PHS_REGION_SELECT*, const _PHS_REGION_SELECT*, int reg, int*) {
  return reg == g_stuck_reg ? 1 : 0;
}

class PnlCopy : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    // The key base has to be in the environment before the first queue key is made, as a base of
    // its own keeps this run's queues apart from those of other runs.
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    KfFixture::SetUp();
    RegGroup_ResetForTest();
    RegGroup_SetWaitForTest([] { ++g_waits; });
    g_waits = 0;
    g_stuck_reg = 0;
    File_LinksResetForTest();
    File_InstallHooks();
    FileLinks& f = File_Links();
    // The memories this panel does not have in the test: empty.
    f.writer[PFC_SHOTBOX] = empty_writer;
    // The test's own functions go in after the reset and the hook installation, so that neither
    // can replace them.
    f.pnlFile_MacroReg_Save = macro_dir;
    f.pnlFile_MacroReg_Load = macro_dir;
    f.TLKF_PnlGetLEe = timeline_state;
    reg_group_startup(0);
    ASSERT_EQ(0, pnlMain_startup());
    // Opens without creating, so pnlMain_startup has to come first.
    menu_ = Msgq_OpenOnly(Msgq_Key(1, MSGQ_PANEL_MENU));
    ASSERT_GE(menu_, 0);
    // Only panel 1 is started here, so the test creates panel 2's menu queue itself to catch what
    // is sent to the other unit.
    other_ = msgget(Msgq_Key(2, MSGQ_PANEL_MENU), IPC_CREAT | 0600);
    ASSERT_GE(other_, 0);
    File_InitPnlDataCopyBuf();
  }
  void TearDown() override {
    // System V queues outlive the process, so the one the test created has to be removed by hand.
    msgctl(other_, IPC_RMID, nullptr);
    pnlMain_deletemsg();
    File_SetPnlCopyClockForTest(nullptr);
    File_LinksResetForTest();
    RegGroup_ResetForTest();
    KfFixture::TearDown();
    unsetenv("KESMUND_KEY_BASE");
  }
  // Takes every waiting message without blocking: msgrcv fails once the queue is empty, which ends
  // the loop. The bodies come back in queue order without their type, and a second call sees only
  // what was sent since.
  static std::vector<Bytes> Drain(int q) {
    std::vector<Bytes> out;
    struct {
      long type;
      uint8_t body[2048];
    } m;
    for (ssize_t n; (n = msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT)) >= 0;) out.emplace_back(m.body, m.body + n);
    return out;
  }
  // Keeps the last n bytes, so a test compares the command and not the head before it. A shorter
  // message comes back whole and fails the comparison instead of reading before its start.
  static Bytes Tail(const Bytes& b, size_t n) { return b.size() < n ? b : Bytes(b.end() - static_cast<long>(n), b.end()); }
  // Starts a copy only from PCS_IDLE, so an earlier copy must have ended. A failed ASSERT leaves
  // this helper only; the calling test goes on.
  static void Begin(int status, int from, int to, uint32_t bitmap, int group = 0) {
    PnlDataCopyBuf_t next{status, from, to, bitmap, group};
    ASSERT_TRUE(File_ReplacePnlDataCopyBuf(PCS_IDLE, &next));
  }
  std::string Root() { return dir.path(); }
  int menu_ = -1, other_ = -1;
};

TEST_F(PnlCopy, StateRefusalsAndDefaultBitmap) {
  Begin(PCS_UNSYNC, 2, 1, 0);
  EXPECT_EQ(kPnlCopyDefaultBitmap, File_GetPnlDataCopyBuf_RegTypeBitmap());
  // A second copy cannot start over this one, nor can another pair move it on.
  PnlDataCopyBuf_t other{PCS_UNSYNC, 3, 1, 1, 0};
  // Refused because the expected status, idle, is not the present one.
  EXPECT_FALSE(File_ReplacePnlDataCopyBuf(PCS_IDLE, &other));
  other.status = PCS_SYNCED;
  // Here the expected status is right, but the pair 3 to 1 is not the running 2 to 1.
  EXPECT_FALSE(File_ReplacePnlDataCopyBuf(PCS_UNSYNC, &other));
  EXPECT_FALSE(File_SetPnlDataCopyBuf_FromPnlId(5));
  EXPECT_TRUE(LogHas("File_SetPnlDataCopyBuf_FromPnlId : Unknown Unit ID"));  // the log cuts long lines
  EXPECT_FALSE(File_SetPnlDataCopyBuf_FromPnlReg(16));
  EXPECT_TRUE(LogHas("File_SetPnlDataCopyBuf_FromPnlReg : Over"));
  EXPECT_EQ(2, File_GetPnlDataCopyBuf_FromPnlId());
  EXPECT_EQ(0, File_GetPnlDataCopyBuf_FromPnlReg());
  File_InitPnlDataCopyBuf();
  EXPECT_EQ(PCS_IDLE, File_GetPnlDataCopyBuf_CopyStatus());
  EXPECT_TRUE(LogHas("File_InitPnlDataCopyBuf : Initialize"));
}

TEST_F(PnlCopy, UnsynchronisedCopyTimesOutAfterSixtyIdlePasses) {
  Begin(PCS_UNSYNC, 1, 2, 0x9B);
  // Counting from 1 makes one pass fewer than the limit, so the single pass below is the one that
  // times out.
  for (int i = 1; i < kPnlCopyUnsyncPasses; ++i) File_PnlDataCopy();
  EXPECT_EQ(PCS_UNSYNC, File_GetPnlDataCopyBuf_CopyStatus());
  EXPECT_TRUE(Drain(menu_).empty());
  File_PnlDataCopy();
  EXPECT_EQ(PCS_IDLE, File_GetPnlDataCopyBuf_CopyStatus());
  const auto msgs = Drain(menu_);
  ASSERT_EQ(1u, msgs.size());
  // After the two command bytes come source, destination and result: 1 to 2, result 1.
  EXPECT_EQ((Bytes{0x80, 0x01, 1, 2, 1}), Tail(msgs[0], 5));
  EXPECT_TRUE(LogHas("Unsync time out"));
}

// A copy waiting for the other unit (the destination for the load start
// in 3, the source for the finish in 4) ends with finish 1 after ten
// minutes without it, and not a millisecond before.
TEST_F(PnlCopy, CopyWaitingForTheOtherUnitEndsAfterTenMinutes) {
  File_SetPnlCopyClockForTest([] { return g_now_ms; });
  const struct {
    int status, from, to;
  } cases[] = {{PCS_SYNCED, 2, 1}, {PCS_SAVED, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    g_now_ms = 5000;
    Begin(c.status, c.from, c.to, 0x9B);
    // The copy began at 5000, so this pass runs at 604999 and must still wait; the next, at
    // 605000, ends it.
    g_now_ms += 10 * 60 * 1000 - 1;
    File_PnlDataCopy();
    EXPECT_EQ(c.status, File_GetPnlDataCopyBuf_CopyStatus());
    EXPECT_TRUE(Drain(menu_).empty());
    g_now_ms += 1;
    File_PnlDataCopy();
    EXPECT_EQ(PCS_IDLE, File_GetPnlDataCopyBuf_CopyStatus());
    const auto msgs = Drain(menu_);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ((Bytes{0x80, 0x01, uint8_t(c.from), uint8_t(c.to), 1}), Tail(msgs[0], 5));
    EXPECT_TRUE(LogHas("Wait time out (status " + std::to_string(c.status) + ")"));
  }
}

TEST_F(PnlCopy, SourceSavesItsGroupAndStartsTheDestinationsLoad) {
  ASSERT_TRUE(Write(6, 5, {{10, Bytes(40, 7)}}));
  const std::string effect = Root() + "/quen/system_setup/kes_mund1/A/EFFECT";
  { FILE* f = fopen((effect + "/STALE.PTL").c_str(), "w"); ASSERT_NE(nullptr, f); fclose(f); }
  // Bit 14 alone selects the kind written as DV7 files, and group 0 of panel 1 gives the directory
  // kes_mund1/A.
  Begin(PCS_SAVE, 1, 2, 1u << 14);
  File_PnlDataCopy();
  EXPECT_EQ(PCS_SAVED, File_GetPnlDataCopyBuf_CopyStatus());
  EXPECT_TRUE(testutil::FileExists(effect + "/DV7_0005.PTL")) << LogText();
  // The save clears out the group's old files, so the destination cannot load a register the
  // source no longer has.
  EXPECT_FALSE(testutil::FileExists(effect + "/STALE.PTL"));
  const auto msgs = Drain(other_);
  ASSERT_EQ(1u, msgs.size());
  const uint32_t bitmap = 1u << 14;
  Bytes start{0x80, 0x02, 1, 2, 0, 0, 0, 0, 0};
  memcpy(start.data() + 4, &bitmap, 4);
  EXPECT_EQ(start, Tail(msgs[0], 9));
  // No finish yet: the copy stays in PCS_SAVED until the destination has answered.
  EXPECT_TRUE(Drain(menu_).empty());
}

TEST_F(PnlCopy, SaveThatFailsFinishesWithResultTwo) {
  // Without its directory the kind chosen by bit 0 cannot be saved.
  std::filesystem::remove_all(Root() + "/quen/system_setup/kes_mund1/A/SHOTBOX");
  Begin(PCS_SAVE, 1, 2, 1);
  File_PnlDataCopy();
  EXPECT_EQ(PCS_IDLE, File_GetPnlDataCopyBuf_CopyStatus());
  const auto msgs = Drain(menu_);
  ASSERT_EQ(1u, msgs.size());
  EXPECT_EQ((Bytes{0x80, 0x01, 1, 2, 2}), Tail(msgs[0], 5));
  // The destination is never told to load a group that was not saved.
  EXPECT_TRUE(Drain(other_).empty());
}

TEST_F(PnlCopy, DestinationDeletesChecksAndLoadsDeviceTimelineSeven) {
  ASSERT_TRUE(Write(6, 5, {{10, Bytes(40, 7)}}));
  // Source panel 3 and group 2 give kes_mund3/C. The save takes this path without the temp root,
  // while the directory has to be made under it.
  const char* src = "/quen/system_setup/kes_mund3/C/EFFECT";
  std::filesystem::create_directories(Root() + src);
  ASSERT_EQ(1, pnlFile_Common_Save(5, 0x2116, src));
  // Emptied after the file is written, so the keyframe counted below can only come from the load.
  kfRegFree(6, 5);
  Begin(PCS_LOAD, 3, 1, 1u << 14, 2);
  File_PnlDataCopy();
  EXPECT_EQ(PCS_IDLE, File_GetPnlDataCopyBuf_CopyStatus());
  EXPECT_EQ(1, kfl_getTotalKF(6, 5));
  // One wait means that the first check already found the memories empty.
  EXPECT_EQ(1, g_waits);
  const auto msgs = Drain(menu_);
  ASSERT_EQ(2u, msgs.size());
  EXPECT_EQ((Bytes{0xB2, 54, 0, 1, 0, 250}), Tail(msgs[0], 6));  // timeline deletion of region 54
  EXPECT_EQ((Bytes{0x80, 0x01, 3, 1, 0}), Tail(msgs[1], 5));
}

TEST_F(PnlCopy, MemoryThatStaysFilledFailsTheLoadWithResultThree) {
  ASSERT_TRUE(Write(6, 5, {{10, Bytes(40, 7)}}));
  const char* src = "/quen/system_setup/kes_mund3/C/EFFECT";
  std::filesystem::create_directories(Root() + src);
  ASSERT_EQ(1, pnlFile_Common_Save(5, 0x2116, src));
  kfRegFree(6, 5);
  g_stuck_reg = 9;
  Begin(PCS_LOAD, 3, 1, 1u << 14, 2);
  File_PnlDataCopy();
  // The check gives up after ten passes. A group change with a stuck register loads all the same
  // after its ten, but a panel copy must load nothing.
  EXPECT_EQ(10, g_waits);
  EXPECT_TRUE(kfpRegIsEmpty(6, 5));  // nothing loaded
  EXPECT_TRUE(LogHas("TL (40) is not empty (9)"));
  EXPECT_TRUE(LogHas("Delete time out"));
  const auto msgs = Drain(menu_);
  ASSERT_EQ(2u, msgs.size());
  // The deletion request had already gone out as the first message, so the finish with result 3 is
  // the second.
  EXPECT_EQ((Bytes{0x80, 0x01, 3, 1, 3}), Tail(msgs[1], 5));
}

}  // namespace
