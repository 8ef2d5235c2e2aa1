// The switcher's snapshot register answers through the command tree's
// decode walk, and the request walks that ask for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "duv_cmd/zvkbuf.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_zvkx.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
struct Ev {
  int kind, reg;
  std::vector<int> regions;  // region indexes of the event's group
};
std::vector<Ev> g_events;
std::vector<Bytes> g_sent;  // every query, as sent (queue: without the protocol byte)
int g_accept;               // queries the link takes before it refuses

// A whole answer from byte 3 on: protocol byte and length in front.
Bytes Answer(const Bytes& from3) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({0x0A, static_cast<uint8_t>((from3.size() + 0) >> 8), static_cast<uint8_t>(from3.size())}, from3);
}

int Decode(int unit, const Bytes& p) {
  return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(unit),
                        ZvkXBuf_TallyUnit(unit), nullptr);
}

SS_Register Reg(int unit, int region, int n) {
  SS_Register v;
  SS_PhsRgn_getRegister(SS_ZVKRegion_getStrct(unit, region), static_cast<int16_t>(n), &v);
  return v;
}
bool Filled(int unit, int region, int n) {
  SS_Register v = Reg(unit, region, n);
  return SS_Register_isFilled(&v);
}
bool Locked(int unit, int region, int n) {
  SS_Register v = Reg(unit, region, n);
  return SS_Register_isLocked(&v);
}
std::string Label(int unit, int region, int n) {
  SS_Register v = Reg(unit, region, n);
  return SS_Register_getLabel(&v);
}
SS_Attr Attr(int unit, int region, int n) {
  SS_Register v = Reg(unit, region, n);
  SS_Attr a;
  SS_Register_getAttr(&v, &a);
  return a;
}
bool On(int unit, int region, int n, int id) {
  const SS_Attr a = Attr(unit, region, n);
  return SS_Attr_isOn(&a, id);
}
int Duration(int unit, int region, int n) {
  const SS_Attr a = Attr(unit, region, n);
  return SS_Attr_getAnalog(&a, 17);
}
int Cur(int unit, int region) { return SS_PhsRgn_getCurRegNo(SS_ZVKRegion_getStrct(unit, region)); }

class ZvkxItemsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  void SetUp() override {
    Snapshot_InstallHooks();
    SS_ZVKRegion_initStrct();
    SS_ZVKX_resetWalks();
    g_events.clear();
    g_sent.clear();
    g_accept = 1 << 20;
    SnapshotLinks& l = Snapshot_Links();
    static const SS_RecvFn record = [](SS_EventReceiver*, const SS_Event* ev) {
      Ev e{ev->kind, ev->reg, {}};
      SS_PhsRgnPtr it;
      if (ev->grp)
        for (SS_PhsRgnGrp_top(ev->grp, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
          e.regions.push_back(SS_ZVKRegion_getData(SS_PhsRgnPtr_get(&it))->index);
      g_events.push_back(e);
    };
    static const SS_EventReceiverTbl tbl = {record, record, record, record};
    static SS_EventReceiver rcv;
    SS_EventReceiver_init(&rcv, nullptr, &tbl);
    SS_SnapShot_initStrct();
    ASSERT_TRUE(SS_EventDispatcher_registerReceiver(SS_SnapShot_getEventDispatcher(SS_SnapShot_getStrct()), &rcv).ok);
    l.pnlMain_sendMessPID = [](int, int, const uint8_t* d, int n) {
      if (g_accept-- <= 0) return false;
      g_sent.emplace_back(d, d + n);
      return true;
    };
    l.duvApl_send = [](int, const uint8_t* d, int n, int, int) {
      if (g_accept-- <= 0) return 0;
      g_sent.emplace_back(d, d + n);
      return 1;
    };
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    ZvkXSsSlots_Get() = ZvkXSsSlots{};
  }
};

// ---- answers -----------------------------------------------------------------------------------

TEST_F(ZvkxItemsTest, CurrentRegisterTakesTheFirstNamedRegionOnly) {
  // bytes 12 bitmap 1, 13 bitmap 0, 15 bitmap 2, 16 the register
  auto cur = [](uint8_t bm0, uint8_t bm1, uint8_t bm2, uint8_t reg) {
    return Answer({0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, bm1, bm0, 0, bm2, reg});
  };
  ASSERT_EQ(1, Decode(1, cur(0x30, 0x01, 0, 5)));
  for (int r = 0; r < SS_ZVK_REGIONS; ++r) EXPECT_EQ(r == 14 ? 5 : -1, Cur(1, r)) << "region " << r;
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(SS_EV_RGN_CHG, g_events[0].kind);
  EXPECT_EQ(20u, g_events[0].regions.size());

  struct Case {
    uint8_t bm0, bm1, bm2;
    int region;
  } cases[] = {{0x00, 0x32, 0xFF, 5}, {0x00, 0x30, 0x01, 18}, {0x00, 0x00, 0x80, 13}, {0x81, 0, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(1, Decode(2, cur(c.bm0, c.bm1, c.bm2, 42)));
    EXPECT_EQ(42, Cur(2, c.region)) << "region " << c.region;
    EXPECT_EQ(-1, Cur(1, c.region)) << "unit 1 untouched, region " << c.region;
  }
  ASSERT_EQ(1, Decode(1, cur(0x10, 0, 0, 0)));  // 0: none
  EXPECT_EQ(-1, Cur(1, 14));

  g_events.clear();
  EXPECT_EQ(0, Decode(1, cur(0, 0, 0, 5)));      // names no region
  EXPECT_EQ(0, Decode(1, cur(0x02, 0, 0, 100)));  // no such register
  EXPECT_EQ(-1, Cur(1, 1));
  EXPECT_TRUE(g_events.empty());
}

TEST_F(ZvkxItemsTest, MapsApplyTheSameBitsToEveryNamedRegion) {
  auto map = [](uint8_t item, uint8_t bm0, Bytes bits) {
    Bytes b{0xA2, 0x88, item, 0, 0, 0, 0, 0, 0, 0x00, bm0, 0, 0x00};
    bits.resize(13);
    b.insert(b.end(), bits.begin(), bits.end());
    return Answer(b);
  };
  SS_ZVKRegion_setVcnt(1, 2, 0x06, 0, 0);  // register 2 filled in ME1 and ME2 before
  SS_ZVKRegion_setVcnt(1, 99, 0x01, 0, 0); // register 99 filled in P/P only
  ASSERT_EQ(1, Decode(1, map(0x80, 0x06, {0x05})));  // registers 1 and 3
  for (int region : {1, 2}) {
    EXPECT_TRUE(Filled(1, region, 1));
    EXPECT_FALSE(Filled(1, region, 2));
    EXPECT_TRUE(Filled(1, region, 3));
    EXPECT_FALSE(Locked(1, region, 1));
  }
  EXPECT_FALSE(Filled(1, 0, 1));  // P/P not named
  EXPECT_TRUE(Filled(1, 0, 99));
  EXPECT_FALSE(Filled(2, 1, 1));  // the other unit

  Bytes last(13);
  last[12] = 0x04;  // register 99: bit 2 of byte 28
  ASSERT_EQ(1, Decode(2, map(0x88, 0x02, last)));
  EXPECT_TRUE(Locked(2, 1, 99));
  EXPECT_FALSE(Locked(2, 1, 98));
  EXPECT_FALSE(Filled(2, 1, 99));

  Bytes shortMap = map(0x80, 0x06, {0xFF});
  shortMap.pop_back();
  shortMap[2] = static_cast<uint8_t>(shortMap.size() - 3);
  EXPECT_EQ(0, Decode(1, shortMap));  // byte 28 missing
  EXPECT_FALSE(Filled(1, 1, 2));
}

TEST_F(ZvkxItemsTest, OneRegisterEmptyLockAndLabel) {
  // byte 6 the register, 13 bitmap 1, 14 bitmap 0, 16 bitmap 2
  auto one = [](uint8_t item, uint8_t reg, uint8_t bm0, uint8_t bm1, uint8_t bm2, const std::string& text = "") {
    Bytes b{0xA2, 0x88, item, reg, 0, 0, 0, 0, 0, 0, bm1, bm0, 0, bm2};
    b.insert(b.end(), text.begin(), text.end());
    return Answer(b);
  };
  ASSERT_EQ(1, Decode(1, one(0x00, 7, 0x02, 0, 0x04)));
  ASSERT_EQ(1, Decode(1, one(0x01, 7, 0x02, 0, 0)));
  ASSERT_EQ(1, Decode(1, one(0x0D, 7, 0x02, 0, 0x04, "NEWSROOM1")));
  ASSERT_EQ(1, Decode(1, one(0x0D, 8, 0x00, 0x10, 0, "")));
  EXPECT_TRUE(Filled(1, 1, 7));
  EXPECT_TRUE(Locked(1, 1, 7));
  EXPECT_TRUE(Filled(1, 8, 7));  // USER3
  EXPECT_FALSE(Locked(1, 8, 7));
  EXPECT_FALSE(Filled(1, 2, 7));
  EXPECT_EQ("NEWSROOM", Label(1, 1, 7));
  EXPECT_EQ("NEWSROOM", Label(1, 8, 7));
  EXPECT_EQ("", Label(1, 2, 7));
  EXPECT_EQ("", Label(1, 18, 8));
  ASSERT_EQ(4u, g_events.size());
  for (const Ev& e : g_events) EXPECT_EQ(SS_EV_REG_CHG, e.kind);
  EXPECT_EQ(8, g_events[3].reg);

  ASSERT_EQ(1, Decode(1, one(0x00, 7, 0x00, 0, 0x04)));  // ME1's bit gone
  EXPECT_FALSE(Filled(1, 1, 7));
  ASSERT_EQ(1, Decode(1, one(0x00, 200, 0xFF, 0xFF, 0xFF)));  // beyond the image: nothing stored
  Bytes cut = one(0x00, 9, 0x02, 0, 0);
  cut.pop_back();
  cut[2] = static_cast<uint8_t>(cut.size() - 3);
  EXPECT_EQ(0, Decode(1, cut));  // bitmap 2 missing
  EXPECT_FALSE(Filled(1, 1, 9));
}

TEST_F(ZvkxItemsTest, UndoStatusPerNamedRegion) {
  // byte 11 bitmap 1, 12 bitmap 0, 14 bitmap 2, 15 zero, statuses from 16
  auto undo = [](uint8_t b15, Bytes statuses) {
    Bytes b{0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x01, 0x06, 0, 0x00, b15};
    b.insert(b.end(), statuses.begin(), statuses.end());
    return Answer(b);
  };
  ASSERT_EQ(1, Decode(1, undo(0, {0x05, 0x04, 0x01})));  // ME1, ME2, ME4; a fourth would have no region
  const SS_StoreStatus* s1 = SS_PhsRgn_getStoreStat(SS_ZVKRegion_getStrct(1, 1));
  const SS_StoreStatus* s2 = SS_PhsRgn_getStoreStat(SS_ZVKRegion_getStrct(1, 2));
  const SS_StoreStatus* s4 = SS_PhsRgn_getStoreStat(SS_ZVKRegion_getStrct(1, 4));
  EXPECT_EQ(1, s1->used);
  EXPECT_EQ(1, s1->count);
  EXPECT_EQ(1, s2->used);
  EXPECT_EQ(0, s2->count);
  EXPECT_EQ(0, s4->used);
  EXPECT_EQ(1, s4->count);
  ASSERT_EQ(1, Decode(1, undo(1, {0x00, 0x00})));  // another kind: accepted, ignored
  EXPECT_EQ(1, s1->used);
}

TEST_F(ZvkxItemsTest, AttributeAnswers) {
  auto attr = [](uint8_t item, uint8_t reg, const Bytes& records) {
    Bytes b{0xA2, 0x88, item, reg};
    b.insert(b.end(), records.begin(), records.end());
    return Answer(b);
  };
  // Dissolve on for ME1 (code 2), off for ME2 (code 3), last item flag 0.
  ASSERT_EQ(1, Decode(1, attr(0x02, 12, {0x01, 0x02, 0x01, 0x00, 0x03, 0x00})));
  EXPECT_TRUE(On(1, 1, 12, 0));
  EXPECT_FALSE(On(1, 2, 12, 0));
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(SS_EV_ATTR_RECV, g_events[0].kind);
  EXPECT_EQ(12, g_events[0].reg);
  EXPECT_EQ((std::vector<int>{1, 2}), g_events[0].regions);

  // Dissolve duration 0x0025 for ME4 (code 5) on unit 2.
  ASSERT_EQ(1, Decode(2, attr(0x08, 3, {0x00, 0x05, 0x00, 0x00, 0x00, 0x25})));
  EXPECT_EQ(25, Duration(2, 4, 3));

  g_events.clear();
  EXPECT_EQ(0, Decode(1, attr(0x02, 12, {})));      // ends at the register byte
  EXPECT_EQ(0, Decode(1, attr(0x02, 12, {0x01})));  // one byte after it
  EXPECT_TRUE(g_events.empty());
}

TEST_F(ZvkxItemsTest, LongCrosspointHoldAnswerDecodesEveryRegion) {
  // Six main regions with all 13 buses, then ME1 SUB and ME2 SUB with
  // their 11 buses: 323 bytes, so the length's high byte is 1.
  const int mainBus[13] = {17, 18, 26, 28, 30, 32, 34, 36, 38, 40, 19, 20, 21};
  const int subBus[13] = {20, 102, -2, 28, 30, 32, 34, 36, 38, 40, 19, -2, 21};
  Bytes rec;
  auto region = [&](uint8_t code, const int* buses, bool last) {
    rec.push_back(last ? 0x02 : 0x03);
    rec.push_back(code);
    std::vector<int> b;
    for (int i = 0; i < 13; ++i)
      if (buses[i] >= 0) b.push_back(buses[i]);
    for (size_t i = 0; i < b.size(); ++i) {
      rec.push_back(i + 1 < b.size() ? 0x01 : 0x00);
      rec.push_back(static_cast<uint8_t>(b[i]));
      rec.push_back(0x01);
    }
  };
  for (uint8_t code : {1, 2, 3, 4, 5, 19}) region(code, mainBus, false);
  region(15, subBus, false);
  region(16, subBus, true);
  Bytes b{0xA2, 0x88, 0x06, 9};
  b.insert(b.end(), rec.begin(), rec.end());
  const Bytes p = Answer(b);
  ASSERT_EQ(323u, p.size());
  ASSERT_EQ(1, Decode(1, p));
  for (int r : {0, 1, 2, 3, 4, 5})
    for (int id = 4; id <= 16; ++id) EXPECT_TRUE(On(1, r, 9, id)) << r << " " << id;
  for (int r : {15, 16})
    for (int id = 4; id <= 16; ++id)
      EXPECT_EQ(subBus[id - 4] >= 0, On(1, r, 9, id)) << r << " " << id;
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 15, 16}), g_events[0].regions);
}

// ---- request walks -------------------------------------------------------------------------------

int Walk(ZvkCmdEncFn f, int unit, int budget, int* left = nullptr) {
  const int r = f(unit, nullptr, 0, 0, &budget, nullptr, 0, nullptr, 0);
  if (left) *left = budget;
  return r;
}

TEST_F(ZvkxItemsTest, RegisterWalksResumeAndRestartPerUnit) {
  // Bring unit 1's lock walk to register 90.
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_lock, 1, 89));
  g_sent.clear();
  int left = 0;
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_lock, 1, 20, &left));
  EXPECT_EQ(10, left);
  ASSERT_EQ(10u, g_sent.size());
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x04, 0xA2, 0x08, 0x01, 90}), g_sent.front());
  EXPECT_EQ(99, g_sent.back()[6]);
  g_sent.clear();
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_lock, 1, 1));
  EXPECT_EQ(1, g_sent.at(0)[6]);  // a complete walk starts again at 1

  // Unit 2's walks keep their own counters.
  g_sent.clear();
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_empty, 1, 50));
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_empty, 2, 50));
  ASSERT_EQ(100u, g_sent.size());
  EXPECT_EQ(1, g_sent[50][6]);
  EXPECT_EQ(0x00, g_sent[50][5]);

  // Nothing asked with no budget; a refused query is asked again.
  g_sent.clear();
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_empty, 2, 0));
  g_accept = 0;
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_empty, 2, 5, &left));
  EXPECT_EQ(5, left);
  g_accept = 1 << 20;
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_empty, 2, 100));
  ASSERT_EQ(49u, g_sent.size());
  EXPECT_EQ(51, g_sent[0][6]);
}

TEST_F(ZvkxItemsTest, RegionWalksAndUndo) {
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_cur_reg, 2, 5));
  ASSERT_EQ(5u, g_sent.size());
  // region 4 of unit 2 is ME4: second bitmap 01
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x0E, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00}), g_sent[4]);
  g_sent.clear();
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_cur_reg, 2, 100));
  EXPECT_EQ(15u, g_sent.size());  // regions 5..19
  EXPECT_EQ(0x20, g_sent.back()[12]);  // ME5 SUB
  g_sent.clear();
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_lock_map, 1, 20));
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_empty_map, 1, 20));
  ASSERT_EQ(40u, g_sent.size());
  EXPECT_EQ(0x88, g_sent[0][5]);
  EXPECT_EQ(0x80, g_sent[20][5]);

  g_sent.clear();
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_undo, 1, 1));
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x00}), g_sent.at(0));
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_undo, 1, 0));
}

TEST_F(ZvkxItemsTest, LabelWalkGoesRegionByRegion) {
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_label, 1, 25));
  ASSERT_EQ(25u, g_sent.size());
  // 0A 00 0E A2 08 0D n, six zeros, second, main, 0, user
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00}), g_sent[0]);
  EXPECT_EQ(2, g_sent[24][6]);
  EXPECT_EQ(0x01, g_sent[24][13]);  // register 2, region 4 (ME4)
  g_sent.clear();
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_label, 1, 1));
  EXPECT_EQ(2, g_sent.at(0)[6]);  // goes on with region 5 of register 2
  EXPECT_EQ(0x02, g_sent.at(0)[13]);
  g_sent.clear();
  EXPECT_EQ(1, Walk(zvkXCmd_enc_ss_label, 1, 100000));
  EXPECT_EQ(14u + 97u * 20u, g_sent.size());
}

TEST_F(ZvkxItemsTest, AttributeWalkAsksEveryRegionAndSkipsRegionsWithoutBuses) {
  // Dissolve: one query per region and register.
  int passes = 0;
  while (Walk(zvkXCmd_enc_ss_dissolve, 1, 64) == 0) ASSERT_LT(++passes, 100);
  EXPECT_EQ(2000u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x06, 0xA2, 0x08, 0x02, 0x00, 0x00, 0x01}), g_sent[0]);  // P/P, register 0

  // Crosspoint hold: the user regions have no bus and are skipped, so the
  // walk ends (it would stop at USER1 for good otherwise).
  g_sent.clear();
  passes = 0;
  while (Walk(zvkXCmd_enc_ss_xpt_hold, 2, 64) == 0) ASSERT_LT(++passes, 10000);
  ASSERT_FALSE(g_sent.empty());
  for (const Bytes& q : g_sent) EXPECT_EQ(0x06, q[4]);

  // A refused query costs nothing and is asked again at the next pass.
  g_sent.clear();
  g_accept = 0;
  int left = 0;
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_gpi, 1, 3, &left));
  EXPECT_EQ(3, left);
  g_accept = 1 << 20;
  EXPECT_EQ(0, Walk(zvkXCmd_enc_ss_gpi, 1, 2));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(0x01, g_sent[0][7]);  // P/P first
  EXPECT_EQ(0x02, g_sent[1][7]);  // then ME1
}

}  // namespace
