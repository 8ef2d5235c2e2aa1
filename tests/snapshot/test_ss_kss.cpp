// Key snapshots: the packets to the switcher (hand-worked bytes), where
// they go, the store's lock stop and the status mirror's getters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/flog.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_links.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
struct Sent {
  int host;
  int pid;  // -1: sent at once
  Bytes bytes;
  int depth;  // synchronization depth when sent
};
std::vector<Sent> g_sent;
std::vector<int> g_beeps;
std::vector<std::vector<int>> g_gpi;
int g_depth, g_starts, g_ends, g_simul, g_dpdl, g_failAt;

class KssTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    g_beeps.clear();
    g_gpi.clear();
    g_depth = g_starts = g_ends = g_simul = g_dpdl = 0;
    g_failAt = -1;
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return g_simul; };
    l.pnlStup_getSwrDpdlMode = [] { return g_dpdl; };
    l.Beeper_beep = [](int kind) { g_beeps.push_back(kind); };
    l.TL_CmdSynchronizer_syncStart = [] { ++g_depth, ++g_starts; };
    l.TL_CmdSynchronizer_syncEnd = [] { --g_depth, ++g_ends; };
    l.TL_CmdSynchronizer_sendCmd = [](int host, int pid, const uint8_t* d, int n) {
      g_sent.push_back({host, pid, Bytes(d, d + n), g_depth});
      return true;
    };
    l.duvApl_send = [](int host, const uint8_t* d, int n, int type, int raw) {
      if (type != 2 || raw != 0) return 0;
      if (static_cast<int>(g_sent.size()) == g_failAt) return 0;
      g_sent.push_back({host, -1, Bytes(d, d + n), g_depth});
      return 1;
    };
    l.Get_GpiRegionId = [](int me, int key) { return me * 100 + key; };
    l.notifyGpiOutActionReg = [](int kind, int region, int reg) { g_gpi.push_back({kind, region, reg}); };
    K_SS_clearMirror();
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    K_SS_clearMirror();
    if (fp_flog >= 0) flog_close();
  }
  std::string Log() const { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  testutil::TempDir dir;
};

const Bytes kPpKey3Attr = {0x00, 0x09, 0xA2, 0xD4, 0x00, 0x02, 0x40, 0x13, 0x00, 0x15, 0x05};
const Bytes kPpKey3Recall = {0x00, 0x07, 0xA2, 0xD1, 0x40, 0x13, 0x00, 0x15, 0x02};

TEST_F(KssTest, RecallOfOneKeyInOneSynchronization) {
  EXPECT_EQ(1, K_SS_SnapShot_recallOneRgn(5, 3, 2, 5));  // P/P, key index 3, register 2
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(kPpKey3Attr, g_sent[0].bytes);
  EXPECT_EQ(kPpKey3Recall, g_sent[1].bytes);
  for (const Sent& s : g_sent) {
    EXPECT_EQ(1, s.host);
    EXPECT_EQ(10, s.pid);
    EXPECT_EQ(1, s.depth) << "inside the synchronization";
  }
  EXPECT_EQ(0, g_depth);
  EXPECT_EQ((std::vector<std::vector<int>>{{17, 5 * 100 + 35, 2}}), g_gpi);

  // ME1..ME5 are region codes 1..5; ME2 key 0 register 4.
  g_sent.clear();
  K_SS_SnapShot_recallOneRgn(1, 0, 4, 0);
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0xD1, 0x40, 0x02, 0x00, 0x12, 0x04}), g_sent.at(1).bytes);
}

TEST_F(KssTest, ImmediateRecallSendsAtOnceAndStopsAtAFailedSend) {
  EXPECT_EQ(1, K_SS_SnapShot_recallOneRgn_NoSync(5, 3, 2, 5));
  ASSERT_EQ(2u, g_sent.size());
  Bytes attr = {0x0A}, recall = {0x0A};
  attr.insert(attr.end(), kPpKey3Attr.begin(), kPpKey3Attr.end());
  recall.insert(recall.end(), kPpKey3Recall.begin(), kPpKey3Recall.end());
  EXPECT_EQ(attr, g_sent[0].bytes);
  EXPECT_EQ(12u, g_sent[0].bytes.size());
  EXPECT_EQ(recall, g_sent[1].bytes);
  EXPECT_EQ(-1, g_sent[0].pid) << "not through the synchronizer";
  EXPECT_EQ(1u, g_gpi.size());

  const struct {
    int failAt;
    const char* line;
  } cases[] = {
      // The file log keeps the start of a long line.
      {0, "K_SS_SnapShot_recallOneRgn_NoSync : Send attribute c"},
      {1, "K_SS_SnapShot_recallOneRgn_NoSync : Send recall cmd("},
  };
  for (const auto& c : cases) {
    g_sent.clear();
    g_gpi.clear();
    g_failAt = c.failAt;
    EXPECT_EQ(0, K_SS_SnapShot_recallOneRgn_NoSync(5, 3, 2, 5)) << c.line;
    EXPECT_EQ(static_cast<size_t>(c.failAt), g_sent.size()) << "nothing after the failed send";
    EXPECT_TRUE(g_gpi.empty());
    EXPECT_NE(std::string::npos, Log().find(c.line)) << c.line;
  }
}

TEST_F(KssTest, StoreStopsAtALockedRegisterOutsideTheDualModes) {
  const KssEntry list[3] = {{1, 0, 0, 0}, {3, 1, 2, 0}, {2, 2, 7, 0}};
  K_SS_SnapShot_setRegionLock(0, 1, 2, 2, 1);  // ME2 key 2 register 3
  EXPECT_EQ(0, K_SS_SnapShot_storeMultRgn(list, 3));
  ASSERT_EQ(1u, g_sent.size()) << "the first entry's packet stays";
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0xD0, 0x40, 0x01, 0x00, 0x12, 0x01}), g_sent[0].bytes);
  EXPECT_EQ(std::vector<int>{0}, g_beeps);
  EXPECT_EQ(0, g_depth) << "no synchronization left open";

  // Dual modes: both units, and the lock does not stop it.
  for (auto mode : {std::pair{2, 0}, std::pair{0, 1}}) {
    g_simul = mode.first;
    g_dpdl = mode.second;
    g_sent.clear();
    g_beeps.clear();
    EXPECT_EQ(1, K_SS_SnapShot_storeMultRgn(list, 3));
    ASSERT_EQ(3u, g_sent.size());
    for (const Sent& s : g_sent) EXPECT_EQ(128, s.host);
    EXPECT_EQ(std::vector<int>{1}, g_beeps);
  }
}

TEST_F(KssTest, UndoSkipsEntriesWithoutARegister) {
  const KssEntry list[4] = {{0, 0, 0, 0}, {1, 4, 7, 0}, {1, 9, 0, 0}, {1, 5, 0, 0}};
  K_SS_SnapShot_recallUndoMultRgn(list, 4);
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0xD2, 0x40, 0x05, 0x00, 0x19, 0x01}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0xD2, 0x40, 0x13, 0x00, 0x12, 0x01}), g_sent[1].bytes);
  EXPECT_EQ(1, g_starts);
  EXPECT_EQ(1, g_ends);
}

TEST_F(KssTest, MirrorGetters) {
  EXPECT_STREQ("KEY_SS04", K_SS_Region_getSSLabel(1, 1, 4));
  EXPECT_EQ(nullptr, K_SS_Region_getSSLabelOrNull(1, 1, 4));
  K_SS_SnapShot_setLabale(0, 1, 1, 3, "ABCDEFGHIJ", 10);
  K_SS_SnapShot_setLabale(0, 1, 1, 0, "XY", 2);
  const char* a = K_SS_Region_getSSLabel(1, 1, 4);
  const char* b = K_SS_Region_getSSLabel(1, 1, 1);
  EXPECT_STREQ("ABCDEFGH", a);
  EXPECT_STREQ("XY", b);
  EXPECT_STREQ("KEY_SS02", K_SS_Region_getSSLabel(1, 1, 2));
  EXPECT_STREQ("", K_SS_Region_getSSLabel(1, 1, 5));
  EXPECT_STREQ("KEY_SS01", K_SS_Region_getSSLabel(2, 1, 1)) << "another ME";

  EXPECT_EQ(0, K_SS_Region_SSisFilled(0, 0, 1));
  K_SS_SnapShot_setEmptySense(1, 0, 0, 0, 1);
  EXPECT_EQ(0, K_SS_Region_SSisFilled(0, 0, 1)) << "the second unit counts in the dual modes only";
  g_simul = 2;
  EXPECT_EQ(1, K_SS_Region_SSisFilled(0, 0, 1));
  K_SS_SnapShot_setEmptySense(0, 5, 7, 3, 1);
  EXPECT_EQ(1, K_SS_Region_SSisFilled(5, 7, 4));
  EXPECT_EQ(0, K_SS_Region_SSisFilled(5, 7, 5));
  EXPECT_EQ(0, K_SS_Region_SSisFilled(6, 0, 1));

  K_SS_Region_setSSCurRegNo(2, 3, 4);
  EXPECT_EQ(0, K_SS_Region_getSSCurRegNo_Disp(2, 3)) << "nothing recalled yet";
  K_SS_SnapShot_setReg(0, 2, 3, 4);
  EXPECT_EQ(4, K_SS_Region_getSSCurRegNo(2, 3));
  EXPECT_EQ(4, K_SS_Region_getSSCurRegNo_Disp(2, 3));
  K_SS_SnapShot_setReg(0, 6, 0, 4);  // ignored
  K_SS_SnapShot_setEmptySense(2, 0, 0, 0, 1);
  EXPECT_EQ(4, K_SS_Region_getSSCurRegNo(2, 3));
}

TEST_F(KssTest, IllegalMeIsLoggedTenTimes) {
  for (int i = 0; i < 11; ++i) K_SS_Region_setSSCurRegNo(6, 0, 1);
  K_SS_Region_setSSCurRegNo(0, 8, 1);
  const std::string log = Log();
  size_t count = 0;
  for (size_t at = log.find("illegal ea: 6"); at != std::string::npos; at = log.find("illegal ea: 6", at + 1)) ++count;
  EXPECT_EQ(10u, count);
  EXPECT_NE(std::string::npos, log.find("illegal key: 8"));
  EXPECT_EQ(0, K_SS_Region_getSSCurRegNo_Disp(0, 0));
}

}  // namespace
