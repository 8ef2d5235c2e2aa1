// Key snapshots: the packets to the switcher (hand-worked bytes), where
// they go, the store's lock stop and the status mirror's getters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/flog.h"
#include "duv/endian.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_links.h"
#include "model_fmt/lgdev_fmt.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_initsts.h"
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

// The count in the panel's order (least significant byte first); the
// processor link puts it and the 40 and 00 flag bytes into wire order.
const Bytes kPpKey3Attr = {0x09, 0x00, 0xA2, 0xD4, 0x00, 0x02, 0x40, 0x13, 0x00, 0x15, 0x05};
const Bytes kPpKey3Recall = {0x07, 0x00, 0xA2, 0xD1, 0x40, 0x13, 0x00, 0x15, 0x02};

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
  // As they reach the switcher: the count most significant byte first,
  // the 40 flag bit-reversed (02).
  auto wire = [](const Bytes& b) {
    Bytes in = {0x0A};
    in.insert(in.end(), b.begin(), b.end());
    Bytes out(in.size() + kDuvConvSlack);
    EXPECT_EQ(1, EndianConvert(1, in.data(), out.data(), static_cast<uint16_t>(in.size())));
    out.resize(in.size());
    return out;
  };
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x09, 0xA2, 0xD4, 0x00, 0x02, 0x02, 0x13, 0x00, 0x15, 0x05}), wire(kPpKey3Attr));
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x07, 0xA2, 0xD1, 0x02, 0x13, 0x00, 0x15, 0x02}), wire(kPpKey3Recall));

  // ME1..ME5 are region codes 1..5; ME2 key 0 register 4.
  g_sent.clear();
  K_SS_SnapShot_recallOneRgn(1, 0, 4, 0);
  EXPECT_EQ((Bytes{0x07, 0x00, 0xA2, 0xD1, 0x40, 0x02, 0x00, 0x12, 0x04}), g_sent.at(1).bytes);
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
  EXPECT_EQ((Bytes{0x07, 0x00, 0xA2, 0xD0, 0x40, 0x01, 0x00, 0x12, 0x01}), g_sent[0].bytes);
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
  EXPECT_EQ((Bytes{0x07, 0x00, 0xA2, 0xD2, 0x40, 0x05, 0x00, 0x19, 0x01}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x07, 0x00, 0xA2, 0xD2, 0x40, 0x13, 0x00, 0x12, 0x01}), g_sent[1].bytes);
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

// ---- recorded recalls (macro event 17) ----
namespace {

// The macro engine as far as event 17 needs it: ME parameter 10 is P/P
// (region 19), 11 is ME2 (region 2); the recording keeps its cells and
// hands them back as a recorded event (head kind 16, first data cell at
// byte 10, links at byte 2) that the command generator runs.
int ParaOf(int region) { return region == 19 ? 10 : region == 2 ? 11 : 6; }
int RegionOf(int para) { return para == 10 ? 19 : para == 11 ? 2 : 0; }
std::vector<Bytes> g_cells;
std::vector<int> g_begun;
uint8_t g_event[8][20];
int g_runs;
void MacroBegin(int kind, const LgDevEntry_t*, int, int) { g_begun.push_back(kind), g_cells.clear(); }
void MacroCell(const uint8_t* c) { g_cells.emplace_back(c, c + 16); }
const uint8_t* MacroFinish() {
  std::memset(g_event, 0, sizeof g_event);
  g_event[0][0] = 16;
  g_event[0][10] = 1;
  for (size_t i = 0; i < g_cells.size() && i < 7; ++i) {
    uint8_t* c = g_event[i + 1];
    c[0] = 2;
    const int next = i + 1 < g_cells.size() ? static_cast<int>(i) + 2 : 0xFFFF;
    c[2] = static_cast<uint8_t>(next), c[3] = static_cast<uint8_t>(next >> 8);
    std::memcpy(c + 4, g_cells[i].data(), 16);
  }
  return g_event[0];
}

class KssMacroTest : public KssTest {
 protected:
  void SetUp() override {
    KssTest::SetUp();
    g_cells.clear();
    g_begun.clear();
    g_runs = 0;
    saved_ = Xpt_Links();
    SnapshotLinks& l = Snapshot_Links();
    l.MacroRov3SsMeRegionIDToEventPara = ParaOf;
    l.MacroEventParaToMeRegionID = RegionOf;
    l.MacroRecord_CellCount = [] { return static_cast<int>(g_cells.size()) + 1; };
    l.MacroCmdGen = [](const uint8_t* buf, int cells, int head) {
      ++g_runs;
      MacroCmdGenKeySnapshot(buf + head * 20, cells - head);
    };
    XptLinks& x = Xpt_Links();
    x.MacroAttach_RegisterBegin = MacroBegin;
    x.MacroEventCellDataInput = MacroCell;
    x.MacroAttach_RegisterFinish = MacroFinish;
  }
  void TearDown() override {
    Xpt_Links() = saved_;
    KssTest::TearDown();
  }
  XptLinks saved_;
};

Bytes AttrPkt(int region, int key, int reg, int attr) {
  return {0x09, 0x00, 0xA2, 0xD4, 0x00, static_cast<uint8_t>(reg), 0x40, static_cast<uint8_t>(region), 0x00,
          static_cast<uint8_t>(key + 18), static_cast<uint8_t>(attr)};
}
Bytes RecallPkt(int region, int key, int reg) {
  return {0x07, 0x00, 0xA2, 0xD1, 0x40, static_cast<uint8_t>(region), 0x00, static_cast<uint8_t>(key + 18),
          static_cast<uint8_t>(reg)};
}

}  // namespace

// P/P key 3 register 2 and ME2 key 1 register 1 are recorded as one event
// 17 of two cells {4, ME parameter, key, 0, register}; entries without a
// register, with a register outside 1..4 or a key outside 0..7 are left
// out.  The run sends each key's attribute (from the initial status) and
// recall inside one synchronization.
TEST_F(KssMacroTest, RecordedRecallOfSeveralKeys) {
  const KssEntry entries[] = {{2, 5, 3, 0}, {0, 1, 1, 0}, {5, 1, 1, 0}, {1, 1, 8, 0}, {1, 1, 1, 0}};
  EXPECT_EQ(1, K_SS_SnapShot_recallMultRgn_Mac(nullptr, entries, 5));
  EXPECT_EQ(std::vector<int>{17}, g_begun);
  ASSERT_EQ(2u, g_cells.size());
  EXPECT_EQ((Bytes{4, 10, 3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), g_cells[0]);
  EXPECT_EQ((Bytes{4, 11, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), g_cells[1]);
  EXPECT_EQ(1, g_runs);
  ASSERT_EQ(4u, g_sent.size());
  EXPECT_EQ(AttrPkt(0x13, 3, 2, GinitSts_KeySS_attrGet(5, 3)), g_sent[0].bytes);
  EXPECT_EQ(RecallPkt(0x13, 3, 2), g_sent[1].bytes);
  EXPECT_EQ(AttrPkt(2, 1, 1, GinitSts_KeySS_attrGet(1, 1)), g_sent[2].bytes);
  EXPECT_EQ(RecallPkt(2, 1, 1), g_sent[3].bytes);
  for (const Sent& s : g_sent) {
    EXPECT_EQ(10, s.pid);
    EXPECT_EQ(1, s.host);
    EXPECT_GE(s.depth, 1) << "inside a synchronization";
  }
  EXPECT_EQ(0, g_depth);
  EXPECT_EQ(2u, g_gpi.size());
}

TEST_F(KssMacroTest, NothingRecordedWithoutAUsableEntry) {
  const KssEntry entries[] = {{0, 5, 3, 0}, {2, 6, 3, 0}};
  EXPECT_EQ(1, K_SS_SnapShot_recallMultRgn_Mac(nullptr, entries, 2));
  EXPECT_TRUE(g_begun.empty());
  EXPECT_EQ(0, g_runs);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(g_starts, g_ends);
}

// A chain that leaves the cells handed over, or a head of another kind,
// runs no further than the cells it holds.
TEST_F(KssMacroTest, EventRunStaysInsideItsCells) {
  const KssEntry entries[] = {{2, 5, 3, 0}};
  K_SS_SnapShot_recallMultRgn_Mac(nullptr, entries, 1);
  g_sent.clear();
  g_event[1][2] = 7, g_event[1][3] = 0;  // the next cell lies past the two handed over
  MacroCmdGenKeySnapshot(g_event[0], 2);
  EXPECT_EQ(2u, g_sent.size()) << "the one cell inside, then stop";
  g_sent.clear();
  g_event[0][0] = 2;  // a data cell is no head
  MacroCmdGenKeySnapshot(g_event[0], 2);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(g_starts, g_ends);
}
