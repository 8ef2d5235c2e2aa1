// The switcher's key, wipe and DME-wipe sub snapshot answers through the
// command tree's decode walk, the wipe snapshot tables, and the link-start
// request walk that reads all three kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "common/flog.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_send.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_zvkx_sub.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
struct Sent {
  char how;  // 'D' dual send, 'Q' queued to the target, 'X' the crosspoint senders' queue
  int target;
  Bytes from2;  // the packet from byte 3 on (after the id and the count)
};
std::vector<Sent> g_sent;
// Send attempts so far, the attempts the queue refuses (by number, from
// 0) and the requests it refused.
int g_attempt = 0;
std::vector<int> g_refuse;
std::vector<Sent> g_refused;

bool Record(char how, int target, const uint8_t* d, int n) {
  EXPECT_GE(n, 2);
  if (n < 2) return false;
  uint16_t count;
  memcpy(&count, d, 2);
  EXPECT_EQ(n - 2, count) << "the count names the bytes after it";
  const Sent s{how, target, Bytes(d + 2, d + n)};
  for (int a : g_refuse)
    if (a == g_attempt) {
      ++g_attempt;
      g_refused.push_back(s);
      return false;
    }
  ++g_attempt;
  g_sent.push_back(s);
  return true;
}

// A whole answer from byte 3 on: protocol byte and length in front.
Bytes Answer(const Bytes& from3) {
  Bytes p{0x0A, static_cast<uint8_t>(from3.size() >> 8), static_cast<uint8_t>(from3.size())};
  p.insert(p.end(), from3.begin(), from3.end());
  return p;
}
int Decode(int unit, const Bytes& from3) {
  const Bytes p = Answer(from3);
  return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(unit),
                        ZvkXBuf_TallyUnit(unit), nullptr);
}

class SubSsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  void SetUp() override {
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    Snapshot_InstallHooks();
    SS_ZVKXSub_reset();
    K_SS_clearMirror();
    g_sent.clear();
    g_attempt = 0;
    g_refuse.clear();
    g_refused.clear();
    SnapshotLinks& l = Snapshot_Links();
    l.pnlMain_sendMessPID = [](int t, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(10, pid);
      return Record('Q', t, d, n);
    };
    l.pnlMain_sendMessPID_Dual = [](int t, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(10, pid);
      return Record('D', t, d, n);
    };
    Xpt_Send().send = [](int t, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(10, pid);
      return Record('X', t, d, n);
    };
    Xpt_Links().fp_getTargetZVK = [] { return 3; };
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    Xpt_SendResetForTest();
    Xpt_Links().fp_getTargetZVK = nullptr;
    ZvkXSsSlots_Get() = ZvkXSsSlots{};
    K_SS_clearMirror();
    if (fp_flog >= 0) flog_close();
  }
  std::string Log() const { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  testutil::TempDir dir;
};

std::string KeyLabel(int me, int key, int reg) {
  const char* l = K_SS_Region_getSSLabelOrNull(me, key, reg);
  return l ? l : "";
}

// ---- answers -------------------------------------------------------------------------------------

TEST_F(SubSsTest, WipeSnapshotAnswersFillTheTables) {
  FpWipeSsBuf* w = FpWipessBuf;
  // Region 3 is entry 2, its pair entry 8.  Register 10 is slot 0.
  w[2].present[0] = w[8].present[0] = 1;
  w[2].pattern[0] = w[8].pattern[0] = 0x1234;
  //            A2    D3    00    reg   pair  rgn   -     type  flag
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x00, 0x0A, 0x04, 0x03, 0x00, 0x24, 0x00}));
  for (int e : {2, 8}) {
    EXPECT_EQ(0, w[e].present[0]) << "entry " << e;
    EXPECT_EQ(0, w[e].pattern[0]) << "entry " << e;
  }

  // Empty map of region 19 (entry 5) with its pair (entry 11): bits 0 and
  // 9 of 0x0201 are registers 1 and 10 (slots 1 and 0).
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x80, 0x04, 0x13, 0x00, 0x24, 0x01, 0x02}));
  for (int e : {5, 11})
    for (int s = 0; s < 10; ++s) EXPECT_EQ(s <= 1 ? 1 : 0, w[e].present[s]) << "entry " << e << " slot " << s;

  // Values of register 1: the entry's when its slot is filled.
  //             A2    D5    -     reg   pair  rgn   -     -     value       pair value
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD5, 0x00, 0x01, 0x04, 0x13, 0x00, 0x00, 0x01, 0x23, 0x04, 0x56}));
  EXPECT_EQ(0x0123, w[5].pattern[1]);
  EXPECT_EQ(0x0456, w[11].pattern[1]);
  // Register 2 of region 1 (entry 0) is empty: nothing is stored.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD5, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00}));
  EXPECT_EQ(0, w[0].pattern[2]);

  // Label of register 1 of region 14 (entry 6): eight bytes from byte 11.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x0D, 0x01, 0x00, 0x0E, 0x00, 0x24, 'W', 'I', 'P', 'E', ' ', 'O', 'N', 'E'}));
  EXPECT_EQ(0, memcmp(w[6].label[1], "WIPE ONE", 8));
  // Current register 10 of region 2 (entry 1) and its pair (entry 7); lock
  // map of region 20 (entry 11): bit 2 is register 3.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x0E, 0x04, 0x02, 0x00, 0x24, 0x0A}));
  EXPECT_EQ(10, w[1].current);
  EXPECT_EQ(10, w[7].current);
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x88, 0x00, 0x14, 0x00, 0x24, 0x04, 0x00}));
  EXPECT_EQ(1, w[11].lock[3]);
  EXPECT_EQ(0, w[11].lock[1]);
  // D0 with the pair flag, D1 without one, D2 undo (byte 9 0).
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD0, 0x04, 0x04, 0x00, 0x24, 0x33}));
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD1, 0x04, 0x04, 0x00, 0x24, 0x44}));
  EXPECT_EQ(0x33, w[3].d0);
  EXPECT_EQ(0x33, w[9].d0);
  EXPECT_EQ(0x44, w[3].d1);
  EXPECT_EQ(0, w[9].d1);
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD2, 0x04, 0x04, 0x00, 0x24, 0x00, 0x05}));
  EXPECT_EQ(5, w[3].undo);
  EXPECT_EQ(5, w[9].undo);
  // The undo answer first asks the region's current register.
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ('X', g_sent[0].how);
  EXPECT_EQ(3, g_sent[0].target);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x04, 0x00, 0x24}), g_sent[0].from2);
  // The DME-wipe table is another table.
  for (const FpWipeSsBuf& d : FpDmeWssBuf) EXPECT_EQ(0, d.d0);
}

TEST_F(SubSsTest, DmeWipeValuesOfThePairHangOnThePairsOwnFlag) {
  struct Case {
    const char* name;
    FpWipeSsBuf* table;
    uint8_t item;
    uint8_t mainFlag, pairFlag;
    uint16_t mainValue, pairValue;
  };
  const Case cases[] = {
      {"wipe, both filled", FpWipessBuf, 0xD5, 1, 1, 0x0102, 0x0304},
      {"wipe, main filled only", FpWipessBuf, 0xD5, 1, 0, 0x0102, 0x0304},
      {"wipe, pair filled only", FpWipessBuf, 0xD5, 0, 1, 0, 0},
      {"DME wipe, main filled only", FpDmeWssBuf, 0xD6, 1, 0, 0x0102, 0},
      {"DME wipe, pair filled only", FpDmeWssBuf, 0xD6, 0, 1, 0, 0x0304},
  };
  for (const Case& c : cases) {
    SS_ZVKXSub_reset();
    c.table[4].present[7] = c.mainFlag;
    c.table[10].present[7] = c.pairFlag;
    // Region 5 (entry 4, pair entry 10), register 7.
    ASSERT_EQ(1, Decode(1, {0xA2, c.item, 0x00, 0x07, 0x04, 0x05, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04})) << c.name;
    EXPECT_EQ(c.mainValue, c.table[4].pattern[7]) << c.name;
    EXPECT_EQ(c.pairValue, c.table[10].pattern[7]) << c.name;
  }
}

TEST_F(SubSsTest, KeySnapshotAnswersGoToTheKeySnapshotMemory) {
  // Register 3 of key 8 (type 25) of P/P (region 19) filled; locked.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x00, 0x03, 0x00, 0x13, 0x00, 0x19, 0x01}));
  EXPECT_EQ(1, K_SS_Region_SSisFilled(5, 7, 3));
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x01, 0x03, 0x00, 0x13, 0x00, 0x19, 0x01}));
  // Label of register 2 of key 1 of ME1 with L = 12: the 4 bytes from byte 11.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x0D, 0x02, 0x00, 0x01, 0x00, 0x12, 'K', 'E', 'Y', '2'}));
  EXPECT_EQ("KEY2", KeyLabel(0, 0, 2));
  // Current register 4 of key 2 of ME2.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x0E, 0x00, 0x02, 0x00, 0x13, 0x04}));
  EXPECT_EQ(4, K_SS_Region_getSSCurRegNo(1, 1));
  // Empty map of key 3 of ME5: registers 1 and 3.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x80, 0x00, 0x05, 0x00, 0x14, 0x05}));
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(r == 1 || r == 3 ? 1 : 0, K_SS_Region_SSisFilled(4, 2, r)) << r;
  // An item the key snapshots do not keep (D3 81) is accepted.
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x81, 0, 0, 0, 0, 0, 0, 0x12}));
}

// A current register of 0 is the switcher's "none": taken without a log
// line, and the key shows no current register; 5 is refused.
TEST_F(SubSsTest, KeyCurrentRegisterNoneIsTakenSilently) {
  ASSERT_EQ(1, Decode(1, {0xA2, 0xD3, 0x0E, 0x00, 0x02, 0x00, 0x13, 0x04}));
  ASSERT_EQ(4, K_SS_Region_getSSCurRegNo(1, 1));
  ASSERT_EQ(4, K_SS_Region_getSSCurRegNo_Disp(1, 1));
  EXPECT_EQ(0, Decode(1, {0xA2, 0xD3, 0x0E, 0x00, 0x02, 0x00, 0x13, 0x05}));
  EXPECT_EQ(4, K_SS_Region_getSSCurRegNo(1, 1));
  EXPECT_NE(std::string::npos, Log().find("zvkXCmd_dec_kss_curreg: register out of range")) << Log();
  const size_t lines = Log().size();
  EXPECT_EQ(1, Decode(1, {0xA2, 0xD3, 0x0E, 0x00, 0x02, 0x00, 0x13, 0x00}));
  EXPECT_EQ(0, K_SS_Region_getSSCurRegNo(1, 1));
  EXPECT_EQ(0, K_SS_Region_getSSCurRegNo_Disp(1, 1));
  EXPECT_EQ(lines, Log().size()) << Log();
}

TEST_F(SubSsTest, RefusedAnswersChangeNothing) {
  struct Case {
    const char* name;
    int unit;
    Bytes from3;
  };
  const Case cases[] = {
      {"key label with L = 17", 1,
       {0xA2, 0xD3, 0x0D, 0x02, 0x00, 0x01, 0x00, 0x12, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}},
      {"key register 5", 1, {0xA2, 0xD3, 0x00, 0x05, 0x00, 0x01, 0x00, 0x12, 0x01}},
      {"key region 14", 1, {0xA2, 0xD3, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x12, 0x01}},
      {"key snapshot D0", 1, {0xA2, 0xD0, 0x00, 0x01, 0x00, 0x12, 0x01}},
      {"wipe region 6", 1, {0xA2, 0xD3, 0x00, 0x01, 0x00, 0x06, 0x00, 0x24, 0x01}},
      {"wipe value of region 6", 1, {0xA2, 0xD5, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {"wipe register 11", 1, {0xA2, 0xD3, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x24, 0x01}},
      {"wipe lock of register 0", 1, {0xA2, 0xD3, 0x01, 0x00, 0x00, 0x01, 0x00, 0x24, 0x01}},
      {"type 30", 1, {0xA2, 0xD3, 0x00, 0x01, 0x00, 0x01, 0x00, 0x1E, 0x01}},
      {"cut before its flag byte", 1, {0xA2, 0xD3, 0x00, 0x01, 0x00, 0x01, 0x00, 0x24}},
      {"unit 2, wipe", 2, {0xA2, 0xD3, 0x00, 0x01, 0x00, 0x01, 0x00, 0x24, 0x01}},
      {"unit 2, key", 2, {0xA2, 0xD3, 0x00, 0x01, 0x00, 0x01, 0x00, 0x12, 0x01}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, Decode(c.unit, c.from3)) << c.name;
    for (int e = 0; e < kSubSsEntries; ++e) {
      EXPECT_EQ(0, FpWipessBuf[e].present[1]) << c.name;
      EXPECT_EQ(0, FpWipessBuf[e].lock[0]) << c.name;
    }
    EXPECT_EQ(0, K_SS_Region_SSisFilled(0, 0, 1)) << c.name;
    EXPECT_EQ("", KeyLabel(0, 0, 2)) << c.name;
  }
}

TEST_F(SubSsTest, TableGettersLogAnEntryPastTheTable) {
  EXPECT_EQ(&FpWipessBuf[11], Zvkxcmd_GetFpWipessBuf(11));
  EXPECT_EQ(&FpDmeWssBuf[0], Zvkxcmd_GetFpDmeWssBuf(12));
  EXPECT_EQ(&FpWipessBuf[0], Zvkxcmd_GetFpWipessBuf(-1));
  const std::string log = Log();
  EXPECT_NE(log.find("\033[41m#ERR#\033[49m Zvkxcmd_GetFpDmeWssBuf : me=12 Over\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Zvkxcmd_GetFpWipessBuf : me=-1 Over"), std::string::npos) << log;
  EXPECT_EQ(log.find("me=11"), std::string::npos);
}

TEST_F(SubSsTest, RegionIdOfTheKeyWalkCounters) {
  struct Case {
    uint16_t main, sub;
    int rc, region, type;
  };
  const Case cases[] = {{1, 1, 0, 1, 18}, {16, 128, 0, 5, 25}, {32, 4, 0, 19, 20},
                        {0, 1, 2, 0, 0},  {3, 1, 2, 0, 0},     {1, 256, 2, 0, 0}, {64, 1, 2, 0, 0}};
  for (const Case& c : cases) {
    zvkXKss.KSS_Main_No = c.main;
    zvkXKss.KSS_Sub_No = c.sub;
    int region = 0, type = 0;
    EXPECT_EQ(c.rc, zvkxcmd_kss_set_region_id(&region, &type)) << c.main << "/" << c.sub;
    if (c.rc == 0) {
      EXPECT_EQ(c.region, region);
      EXPECT_EQ(c.type, type);
    }
  }
}

// ---- request walk --------------------------------------------------------------------------------

int Pass(int budget) {
  uint8_t buffer[64] = {};
  return zvkXCmd_enc_sub_ss(1, buffer, 5, 0, &budget, nullptr, 0, nullptr, 0);
}

TEST_F(SubSsTest, LinkStartReadsKeysOneRequestAPassThenTheWipeSnapshots) {
  EXPECT_EQ(1, Pass(20)) << "nothing pending before a link start";
  ASSERT_TRUE(DuvCmdSlots_Get().SubSnapshotXInitDt) << "the link start slot is filled";
  DuvCmdSlots_Get().SubSnapshotXInitDt();
  EXPECT_EQ(0, Pass(0));
  EXPECT_TRUE(g_sent.empty());

  int passes = 0;
  while (execXStatus[kExecXKss] && passes < 1000) {
    const size_t before = g_sent.size();
    Pass(20);
    ++passes;
    ASSERT_LE(g_sent.size() - before, 1u) << "pass " << passes;
  }
  ASSERT_EQ(336, passes);
  ASSERT_EQ(336u, g_sent.size());
  // 48 current registers, 192 labels, 48 lock maps, 48 empty maps.
  auto at = [](size_t i) { return g_sent[i]; };
  EXPECT_EQ('X', at(0).how);
  EXPECT_EQ(1, at(0).target);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x01, 0x00, 0x12}), at(0).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x01, 0x00, 0x13}), at(1).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x02, 0x00, 0x12}), at(8).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x13, 0x00, 0x19}), at(47).from2);
  EXPECT_EQ('D', at(48).how);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x01, 0x40, 0x01, 0x00, 0x12}), at(48).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x04, 0x40, 0x01, 0x00, 0x12}), at(51).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x01, 0x40, 0x01, 0x00, 0x13}), at(52).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x04, 0x40, 0x13, 0x00, 0x19}), at(239).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x88, 0x40, 0x01, 0x00, 0x12}), at(240).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x88, 0x40, 0x13, 0x00, 0x19}), at(287).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x80, 0x40, 0x01, 0x00, 0x12}), at(288).from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x80, 0x40, 0x13, 0x00, 0x19}), at(335).from2);
  for (size_t i = 0; i < 336; ++i) EXPECT_EQ(1, at(i).target) << i;

  // The wipe walk: 12 undo requests in the next pass, then the pass ends.
  g_sent.clear();
  EXPECT_EQ(0, Pass(20));
  ASSERT_EQ(12u, g_sent.size());
  EXPECT_EQ('Q', g_sent[0].how);
  EXPECT_EQ(3, g_sent[0].target);
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x01, 0x00, 0x24, 0x00}), g_sent[0].from2);
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x0E, 0x00, 0x24, 0x00}), g_sent[5].from2) << "region 6 skipped to 14";
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x14, 0x00, 0x24, 0x00}), g_sent[11].from2);
  EXPECT_EQ(1, wss_enc.encFlg[2]);
  // Labels: 120 requests; a pass of 20 ends on its last request and the
  // next pass starts with it again.
  g_sent.clear();
  EXPECT_EQ(0, Pass(20));
  ASSERT_EQ(20u, g_sent.size());
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x01, 0x40, 0x01, 0x00, 0x24}), g_sent[0].from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x0A, 0x40, 0x01, 0x00, 0x24}), g_sent[9].from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x0A, 0x40, 0x02, 0x00, 0x24}), g_sent[19].from2);
  EXPECT_EQ(0, wss_enc.encFlg[5]);
  g_sent.clear();
  EXPECT_EQ(0, Pass(20));
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x0A, 0x40, 0x02, 0x00, 0x24}), g_sent[0].from2);
}

// A request the command queue refuses ends the pass and is the first one
// asked at the next pass: none is lost.
TEST_F(SubSsTest, ARefusedRequestIsAskedAgainAtTheNextPass) {
  SubSnapshotXInitDt();
  // Key walk: the second current register (ME1, key 2) and the third
  // label (ME1, key 1, register 3) are refused once each.
  g_refuse = {1, 51};
  int passes = 0;
  while (execXStatus[kExecXKss] && passes < 1000) {
    const size_t before = g_sent.size() + g_refused.size();
    Pass(20);
    ++passes;
    ASSERT_LE(g_sent.size() + g_refused.size() - before, 1u) << "pass " << passes;
  }
  EXPECT_EQ(338, passes);
  ASSERT_EQ(336u, g_sent.size()) << "every request went out once";
  ASSERT_EQ(2u, g_refused.size());
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x01, 0x00, 0x13}), g_refused[0].from2);
  EXPECT_EQ(g_refused[0].from2, g_sent[1].from2) << "asked again at the next pass";
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x01, 0x00, 0x14}), g_sent[2].from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x03, 0x40, 0x01, 0x00, 0x12}), g_refused[1].from2);
  EXPECT_EQ(g_refused[1].from2, g_sent[50].from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0D, 0x04, 0x40, 0x01, 0x00, 0x12}), g_sent[51].from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x80, 0x40, 0x13, 0x00, 0x19}), g_sent[335].from2);

  // Wipe walk, undo phase: the fourth region's request (region 4) is
  // refused; the pass ends there, the next one starts with region 4 and
  // ends the phase.
  g_sent.clear();
  g_refused.clear();
  g_refuse = {g_attempt + 3};
  EXPECT_EQ(0, Pass(1000));
  ASSERT_EQ(3u, g_sent.size());
  ASSERT_EQ(1u, g_refused.size());
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x04, 0x00, 0x24, 0x00}), g_refused[0].from2);
  EXPECT_EQ(0, wss_enc.encFlg[2]);
  EXPECT_EQ(0, Pass(1000));
  ASSERT_EQ(12u, g_sent.size());
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x04, 0x00, 0x24, 0x00}), g_sent[3].from2);
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x14, 0x00, 0x24, 0x00}), g_sent[11].from2);
  EXPECT_EQ(1, wss_enc.encFlg[2]);
  // Values: register 3 of ME1's main half (region 2) refused, then asked
  // again; the walk still ends with every value read once.
  g_sent.clear();
  g_refused.clear();
  // After 120 labels, 12 current registers, 12 empty maps, region 1's ten
  // values and region 2's registers 1 and 2.
  constexpr int kBefore = 120 + 12 + 12 + 10 + 2;
  g_refuse = {g_attempt + kBefore};
  for (int passes = 0; execXStatus[kExecXWss]; ++passes) {
    ASSERT_LT(passes, 1000) << "the wipe walk never ended";
    Pass(1000);
  }
  ASSERT_EQ(1u, g_refused.size());
  EXPECT_EQ((Bytes{0xA2, 0x55, 0x00, 0x03, 0x40, 0x02, 0x00, 0x24}), g_refused[0].from2);
  ASSERT_EQ(276u - 12u, g_sent.size());
  EXPECT_EQ(g_refused[0].from2, g_sent[kBefore].from2);
  EXPECT_EQ(1, wss_enc.encodeFinshFlg);
}

TEST_F(SubSsTest, WipeAndDmeWipeWalksRunToTheirEndInLargePasses) {
  SubSnapshotXInitDt();
  execXStatus[kExecXKss] = 0;
  // Phases: undo 12, labels 120, current registers 12, empty maps 12, the
  // step that sends nothing, values 120; each completed phase ends a pass.
  std::vector<size_t> perPass;
  int r = 0;
  for (int i = 0; i < 20 && execXStatus[kExecXWss]; ++i) {
    const size_t before = g_sent.size();
    r = Pass(1000);
    perPass.push_back(g_sent.size() - before);
  }
  EXPECT_EQ((std::vector<size_t>{12, 120, 12, 12, 0, 120}), perPass);
  EXPECT_EQ(1, r);
  EXPECT_EQ(1, wss_enc.encodeFinshFlg);
  EXPECT_EQ('X', g_sent[132].how) << "current registers through the crosspoint senders";
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x0E, 0x40, 0x01, 0x00, 0x24}), g_sent[132].from2);
  EXPECT_EQ((Bytes{0xA2, 0x53, 0x80, 0x40, 0x14, 0x00, 0x24}), g_sent[155].from2);
  EXPECT_EQ((Bytes{0xA2, 0x55, 0x00, 0x01, 0x40, 0x01, 0x00, 0x24}), g_sent[156].from2);
  EXPECT_EQ((Bytes{0xA2, 0x55, 0x00, 0x0A, 0x40, 0x14, 0x00, 0x24}), g_sent[275].from2);
  // Then the DME-wipe walk with its own value command.
  g_sent.clear();
  while (execXStatus[kExecXDwss]) Pass(1000);
  ASSERT_EQ(276u, g_sent.size());
  EXPECT_EQ((Bytes{0xA2, 0x52, 0x40, 0x01, 0x00, 0x25, 0x00}), g_sent[0].from2);
  EXPECT_EQ((Bytes{0xA2, 0x56, 0x00, 0x0A, 0x40, 0x14, 0x00, 0x25}), g_sent[275].from2);
  g_sent.clear();
  EXPECT_EQ(1, Pass(20));
  EXPECT_TRUE(g_sent.empty());
}

}  // namespace
