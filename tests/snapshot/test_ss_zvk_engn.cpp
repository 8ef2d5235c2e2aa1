/*
 * Checks byte for byte what the switcher engines send and how answers are decoded. A test collects
 * regions into a host's engine, marks attributes as pending, calls the engine and compares g_sent.
 * Three recorders note the route: store, undo, delete and attribute queries use the queue, recalls
 * and attribute writes to register 0 use the synchronizer inside an open group, and label, lock,
 * filled and undo status queries go direct. Answers run the other way, from bytes through a setter
 * into a region's attributes. A host's engine is shared, so collecting again replaces what an
 * earlier step left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/flog.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_zvk_engn.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;
struct Sent {
  char way;  // 'q' command queue, 's' synchronizer, 'd' direct
  int host;
  Bytes bytes;
};
std::vector<Sent> g_sent;
int g_groupDepth, g_groups;
int g_acceptQueue = 1000;  // sends the queue takes before it refuses
int g_simul, g_connected = 1;

class ZvkEngnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SS_ZVKRegion_initStrct();
    g_sent.clear();
    g_groupDepth = g_groups = 0;
    g_acceptQueue = 1000;
    g_simul = 0;
    g_connected = 1;
    SnapshotLinks& l = Snapshot_Links();
    l.pnlMain_sendMessPID = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(10, pid);
      // Counts down on every attempt: with 1 the first send is taken and the second refused, with
      // 0 the first is refused. The limit applies to the queue, not to the other two routes.
      if (g_acceptQueue-- <= 0) return false;
      g_sent.push_back({'q', host, Bytes(d, d + n)});
      return true;
    };
    l.TL_CmdSynchronizer_syncStart = [] { ++g_groupDepth, ++g_groups; };
    l.TL_CmdSynchronizer_syncEnd = [] { --g_groupDepth; };
    l.TL_CmdSynchronizer_sendCmd = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(10, pid);
      // A send outside a group is refused, so a recall that succeeds has opened its group first.
      if (g_groupDepth <= 0) return false;
      g_sent.push_back({'s', host, Bytes(d, d + n)});
      return true;
    };
    l.duvApl_send = [](int host, const uint8_t* d, int n, int type, int raw) {
      EXPECT_EQ(2, type);
      EXPECT_EQ(0, raw);
      g_sent.push_back({'d', host, Bytes(d, d + n)});
      return 1;
    };
    l.pnlStup_getSimulMode = [] { return g_simul; };
    l.duvApl_checkHost = [](int) { return g_connected; };
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    if (fp_flog >= 0) flog_close();
  }
  std::string Log() { return ReadFile(dir.path() + "/kesmund1.log"); }
  // The engine of host with the given regions collected.
  static SS_SSEngn* Engine(int host, std::initializer_list<int> regions) {
    SS_SSEngn* e = SS_ZVKSSEngn_getStrct(host);
    // Regions add up in the engine, so the earlier ones are dropped first; two calls for one host
    // return the same engine.
    SS_SSEngn_initRgn(e);
    for (int i : regions) SS_PhsRgn_addToEngn(SS_ZVKRegion_getStrct(host, i));
    return e;
  }
  // The mask chooses which attributes are written and on gives their values: an id in mask alone
  // goes out as off. The duration is stored each time but is sent only with 17 in the mask.
  static void Pending(SS_SSEngn* e, std::initializer_list<int> mask, std::initializer_list<int> on, int dur = 0) {
    SS_Attr v, m;
    SS_Attr_init(&v);
    SS_Attr_init(&m);
    for (int id : mask) SS_Attr_set(&m, id);
    for (int id : on) SS_Attr_set(&v, id);
    SS_Attr_setAnalog(&v, 17, dur);
    SS_SSEngn_applyAttr(e, 0, &v, &m);
  }
  TempDir dir;
};

TEST_F(ZvkEngnTest, RecallStoreUndoDeleteGoldenBytes) {
  SS_SSEngn* e = Engine(1, {1, 8});  // ME1 and USER3
  ASSERT_TRUE(SS_SSEngn_recall(e, 5));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ('s', g_sent[0].way);
  EXPECT_EQ(1, g_sent[0].host);
  // The second byte, 13, counts what follows it. The last five bytes are second, main, 0 and user
  // bits, then the register: ME1 is main 0x02, USER3 is user 0x04.
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04, 0x05}), g_sent[0].bytes);
  EXPECT_EQ(1, g_groups);
  EXPECT_EQ(0, g_groupDepth);

  g_sent.clear();
  ASSERT_TRUE(SS_SSEngn_store(e, 12));
  ASSERT_TRUE(SS_SSEngn_recallUndo(e));
  ASSERT_TRUE(SS_SSEngn_storeUndo(e));
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04, 12}), g_sent[0].bytes);
  // Both undo commands share 0x92; the last byte tells them apart, 1 for recall and 0 for store.
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04, 0x01}), g_sent[1].bytes);
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04, 0x00}), g_sent[2].bytes);
  for (const Sent& s : g_sent) EXPECT_EQ('q', s.way);

  g_sent.clear();
  SS_SSEngn* e2 = Engine(2, {4});  // ME4 of host 2
  // Registers 3 to 9 go out as one range command, followed by the bytes of the region's
  // empty-status query without their leading 0x0A.
  ASSERT_TRUE(SS_SSEngn_deleteMulti(e2, 3, 9));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(2, g_sent[0].host);
  EXPECT_EQ((Bytes{0x00, 0x10, 0xA2, 0x88, 0x81, 0x03, 0x09, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00}),
            g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00}), g_sent[1].bytes);
  g_sent.clear();
  ASSERT_TRUE(SS_SSEngn_delete(e2, 7));  // through deleteMulti(7, 7)
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(7, g_sent[0].bytes[5]);
  EXPECT_EQ(7, g_sent[0].bytes[6]);
}

TEST_F(ZvkEngnTest, NothingCollectedOrUnitDown) {
  SS_SSEngn* e = Engine(1, {});
  // With no region bits a command has nothing to do and counts as done, while a query reports
  // false because nothing was asked.
  EXPECT_TRUE(SS_SSEngn_store(e, 3));
  EXPECT_TRUE(SS_SSEngn_recall(e, 3));
  EXPECT_TRUE(SS_SSEngn_recallUndo(e));
  EXPECT_TRUE(SS_SSEngn_deleteMulti(e, 1, 2));
  EXPECT_FALSE(SS_ZVKSSEngn_queryDiss(e, 3, nullptr));
  EXPECT_FALSE(SS_ZVKSSEngn_queryLabel(e, 3));
  int count = -1;
  EXPECT_FALSE(SS_ZVKSSEngn_queryXptHold(Engine(1, {8}), 3, &count));  // user regions only
  EXPECT_TRUE(g_sent.empty());

  // Dual simultaneous mode with the unit down: nothing sent, true.
  g_simul = 2;
  g_connected = 0;
  EXPECT_TRUE(SS_SSEngn_recall(Engine(2, {1}), 4));
  EXPECT_TRUE(g_sent.empty());
  g_connected = 1;
  EXPECT_TRUE(SS_SSEngn_recall(Engine(2, {1}), 4));
  EXPECT_EQ(1u, g_sent.size());

  // The store command refused: false, no attributes follow.
  g_sent.clear();
  g_acceptQueue = 0;
  SS_SSEngn* e1 = Engine(1, {1});
  Pending(e1, {0}, {0});
  EXPECT_FALSE(SS_SSEngn_store(e1, 3));
  EXPECT_TRUE(g_sent.empty());

  // Without the timeline's synchronizer a recall is not sent: false.
  Snapshot_Links().TL_CmdSynchronizer_sendCmd = nullptr;
  EXPECT_FALSE(SS_SSEngn_recall(Engine(1, {1}), 4));
}

TEST_F(ZvkEngnTest, AttributeWritesGoldenBytes) {
  SS_SSEngn* e = Engine(1, {1});  // ME1
  Pending(e, {4, 5}, {4});
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 9));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ('q', g_sent[0].way);
  // One region item with two buses: 0x11 (17) on for attribute 4 and 0x12 (18) off for attribute
  // 5. A leading 0x01 means another bus follows, 0x00 marks the last.
  EXPECT_EQ((Bytes{0x00, 0x0C, 0xA2, 0x88, 0x06, 9, 0x02, 0x02, 0x01, 0x11, 0x01, 0x00, 0x12, 0x00}), g_sent[0].bytes);
  // The mask is cleared afterwards.
  g_sent.clear();
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 9));
  EXPECT_TRUE(g_sent.empty());

  e = Engine(1, {15});  // ME1 SUB(P): bus codes 20 and 102
  // Attribute 6 has no bus code in a sub half and is left out, so two buses remain: 20 off and 102
  // on.
  Pending(e, {4, 5, 6}, {5});
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 9));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x0C, 0xA2, 0x88, 0x06, 9, 0x02, 15, 0x01, 20, 0x00, 0x00, 102, 0x01}), g_sent[0].bytes);

  g_sent.clear();
  e = Engine(1, {6});  // USER1: no auto transition, no crosspoint hold
  Pending(e, {2, 4, 5}, {2, 4});
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 9));
  EXPECT_TRUE(g_sent.empty());

  e = Engine(1, {1});
  Pending(e, {0, 2, 17}, {0}, 25);
  // Each attribute has its own message: dissolve on, auto transition off, and duration 25 as
  // decimal digits 0x00 0x25. All three share one group.
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 0));  // register 0: the synchronizer, in its own group
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0x88, 0x02, 0, 0x00, 0x02, 0x01}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x00, 0x09, 0xA2, 0x88, 0x04, 0, 0x02, 0x02, 0x00, 0x1A, 0x00}), g_sent[1].bytes);
  EXPECT_EQ((Bytes{0x00, 0x08, 0xA2, 0x88, 0x08, 0, 0x00, 0x02, 0x00, 0x25}), g_sent[2].bytes);
  for (const Sent& s : g_sent) EXPECT_EQ('s', s.way);
  EXPECT_EQ(1, g_groups);

  // A recall carries its attributes in its own group, before the recall.
  g_sent.clear();
  e = Engine(1, {1, 6});
  Pending(e, {1}, {});
  ASSERT_TRUE(SS_SSEngn_recall(e, 5));
  // One message for each region, codes 2 and 6, then the recall. The attributes are addressed to
  // register 0, not to the recalled register 5.
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0x88, 0x03, 0, 0x00, 0x02, 0x00}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x00, 0x07, 0xA2, 0x88, 0x03, 0, 0x00, 0x06, 0x00}), g_sent[1].bytes);
  EXPECT_EQ(0x90, g_sent[2].bytes[3]);
  EXPECT_EQ(2, g_groups);

  // After the first refused send nothing more goes out.
  g_sent.clear();
  g_acceptQueue = 1;
  e = Engine(1, {1, 2});
  Pending(e, {0, 1}, {});
  EXPECT_FALSE(SS_ZVKSSEngn__sendAttr(e, 4));
  EXPECT_EQ(1u, g_sent.size());

  EXPECT_EQ(0, SS_ZVKSSEngn_getSspCmd2(3));
  EXPECT_NE(std::string::npos, Log().find("Illegal Attr ID to translate to SSP CMD2 : 3"));
}

// The finalisation step of the crosspoint-hold write buffer: the
// installer puts it in its place, before the switcher engine itself is
// reset; the whole finalisation may run twice, and a crosspoint-hold
// write afterwards still goes out whole.
TEST_F(ZvkEngnTest, HoldBufferFinalisationStep) {
  Snapshot_InstallHooks();
  const auto& steps = PnlMain_Links().free_step;
  int hold = -1, engine = -1;
  for (int i = 0; i < PFS_COUNT; ++i) {
    if (steps[i] == SS_ZVKSSEngn_memfreeXptHoldBuf) hold = i;
    if (steps[i] == SS_ZVKSSEngn_initStrct) engine = i;
  }
  EXPECT_EQ(PFS_SS_ZVKSSEngn_memfreeXptHoldBuf, hold);
  EXPECT_EQ(PFS_SS_ZVKSSEngn_initStrct, engine);
  EXPECT_LT(hold, engine);

  SS_SSEngn* e = Engine(1, {1});  // ME1, a hold write pending
  Pending(e, {4, 5}, {4});
  for (int pass = 0; pass < 2; ++pass)
    for (auto step : steps)
      if (step) step();
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 9));
  EXPECT_TRUE(g_sent.empty()) << "the engine's pending writes go with the finalisation";

  // Regions and pending writes have to be set up again after the reset; the full message then
  // shows that the released buffer does not stop a later write.
  e = Engine(1, {1});
  Pending(e, {4, 5}, {4});
  ASSERT_TRUE(SS_ZVKSSEngn__sendAttr(e, 9));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x0C, 0xA2, 0x88, 0x06, 9, 0x02, 0x02, 0x01, 0x11, 0x01, 0x00, 0x12, 0x00}), g_sent[0].bytes);
  // TearDown resets only the snapshot links, so the installed steps are taken out here.
  PnlMain_Links() = PnlMainLinks{};
}

TEST_F(ZvkEngnTest, TablesAndRegionItems) {
  // Bus codes for attributes 4 to 16, at position id - 4. A -2 marks a bus that a sub half does
  // not have, unlike -1 for an id outside the range.
  const int main[13] = {17, 18, 26, 28, 30, 32, 34, 36, 38, 40, 19, 20, 21};
  const int sub[13] = {20, 102, -2, 28, 30, 32, 34, 36, 38, 40, 19, -2, 21};
  for (int id = 4; id <= 16; ++id) {
    EXPECT_EQ(main[id - 4], SS_ZVKSSEngn_getFullXptDisID(0x02, 0, id)) << id;
    EXPECT_EQ(sub[id - 4], SS_ZVKSSEngn_getFullXptDisID(0x20, 0x10, id)) << id;
  }
  EXPECT_EQ(-1, SS_ZVKSSEngn_getFullXptDisID(0x02, 0, 17));
  EXPECT_EQ(-1, SS_ZVKSSEngn_getFullXptDisID(0x02, 0, 3));
  // Main 0x22 picks ME1 and its sub half together; the main code 17 wins over 20 and the clash is
  // logged.
  EXPECT_EQ(17, SS_ZVKSSEngn_getFullXptDisID(0x22, 0, 4));
  EXPECT_NE(std::string::npos, Log().find("SS_ZVKSSEngn_getFullXptDisID: selected main&sub (22)"));

  uint8_t bcd[2];
  SS_ZVKSSEngn_encode2ByteBCD(1234, bcd);
  EXPECT_EQ(0x12, bcd[0]);
  EXPECT_EQ(0x34, bcd[1]);

  // Order: main 0-3, second 0, second 1, main 4-7, second 4, second 5, user.
  uint8_t out[100];
  // Main 0x11 is bits 0 and 4, second 0x13 is bits 0, 1 and 4, and user 0x01 is bit 0: six items.
  // A leading 0x01 means more follow, 0x00 marks the last. The final argument 1 is written after
  // each region code, while 2 writes no value.
  int n = SS_ZVKSSEngn_setComplexRegion(0x11, 0x13, 0x01, out, 1);
  EXPECT_EQ((Bytes{0x01, 1, 1, 0x01, 5, 1, 0x01, 19, 1, 0x01, 14, 1, 0x01, 18, 1, 0x00, 6, 1}), Bytes(out, out + n));
  n = SS_ZVKSSEngn_setComplexRegion(0x02, 0x20, 0, out, 2);
  EXPECT_EQ((Bytes{0x01, 2, 0x00, 20}), Bytes(out, out + n));
  // Each region item now starts with 0x02 and carries its own sub-item, 17; the mark for more to
  // follow has moved to the sub-item.
  n = SS_ZVKSSEngn_setComplexRegionWithOneSubRegion(0x02, 0x01, 0, 17, out, 2);
  EXPECT_EQ((Bytes{0x02, 2, 0x01, 17, 0x02, 5, 0x00, 17}), Bytes(out, out + n));
}

TEST_F(ZvkEngnTest, QueriesGoldenBytes) {
  SS_SSEngn* e = Engine(2, {1, 4});
  ASSERT_TRUE(SS_ZVKSSEngn_queryDiss(e, 7, nullptr));
  ASSERT_TRUE(SS_ZVKSSEngn_queryDissDur(e, 7, nullptr));
  ASSERT_TRUE(SS_ZVKSSEngn_queryLabel(e, 7));
  ASSERT_TRUE(SS_ZVKSSEngn_queryLock(e, 40));
  ASSERT_TRUE(SS_ZVKSSEngn_queryVcnt(e, 41));
  ASSERT_TRUE(SS_ZVKSSEngn_queryUndoStatus(e));
  ASSERT_EQ(6u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x08, 0xA2, 0x08, 0x02, 7, 0x01, 2, 0x00, 5}), g_sent[0].bytes);
  EXPECT_EQ('q', g_sent[0].way);
  EXPECT_EQ(0x08, g_sent[1].bytes[4]);
  // The label query carries the collected bits, second 0x01 and main 0x02, whereas the lock and
  // filled queries below name just the register.
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, 7, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x00}), g_sent[2].bytes);
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x04, 0xA2, 0x08, 0x01, 40}), g_sent[3].bytes);
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x04, 0xA2, 0x08, 0x00, 41}), g_sent[4].bytes);
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x00}), g_sent[5].bytes);
  for (int i = 2; i < 6; ++i) EXPECT_EQ('d', g_sent[i].way);
  EXPECT_EQ(2, g_sent[5].host);

  // Crosspoint hold: one query per bus of the collected bitmaps.
  g_sent.clear();
  int count = 0;
  ASSERT_TRUE(SS_ZVKSSEngn_queryXptHold(Engine(1, {1}), 3, &count));
  // Attributes 4 to 16 give 13 buses, sent in the order of the main code table, 17 first and 21
  // last.
  EXPECT_EQ(13, count);
  ASSERT_EQ(13u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x08, 0xA2, 0x08, 0x06, 3, 0x02, 2, 0x00, 17}), g_sent[0].bytes);
  EXPECT_EQ(21, g_sent[12].bytes[9]);
  g_sent.clear();
  ASSERT_TRUE(SS_ZVKSSEngn_queryXptHold(Engine(1, {15}), 3, &count));
  EXPECT_EQ(11, count);  // two buses have no sub code
  // The third send is refused, and count tells how many went out before it.
  g_acceptQueue = 2;
  EXPECT_FALSE(SS_ZVKSSEngn_queryXptHold(Engine(1, {1}), 3, &count));
  EXPECT_EQ(2, count);

  // A region's label query: the region alone.
  g_sent.clear();
  g_acceptQueue = 1000;
  ASSERT_TRUE(SS_ZVKRegion_queryLabel(SS_ZVKRegion_getData(SS_ZVKRegion_getStrct(1, 8)), 12));
  EXPECT_EQ((Bytes{0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, 12, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04}), g_sent[0].bytes);
}

// Runs a setter over an answer's region items as the attribute codec does.
void Decode(SS_ZVKAttrSetter setter, int host, int n, const Bytes& items, SS_PhsRgnGrp* g) {
  int pos = 0, left = static_cast<int>(items.size());
  while (left > 0) {
    const int used = setter(SS_ZVKSSEngn_getStrct(host), n, items.data() + pos, left, g);
    // The setter returns the bytes it used; zero or less ends the loop, which would otherwise
    // never advance.
    if (used <= 0) break;
    pos += used;
    left -= used;
  }
}

SS_Attr AttrOf(int host, int index, int n) {
  SS_Register r;
  SS_PhsRgn_getRegister(SS_ZVKRegion_getStrct(host, index), static_cast<int16_t>(n), &r);
  SS_Attr a;
  SS_Register_getAttr(&r, &a);
  return a;
}

TEST_F(ZvkEngnTest, AnswerDecoders) {
  const SS_PhsRgn* arr[100];
  SS_PhsRgnGrp g;
  SS_PhsRgnGrp_init(&g, arr, 100);

  // Crosspoint hold for ME1 (17 on, 18 off), then ME1 SUB bus 102 on.
  SS_Attr pre = AttrOf(1, 1, 6);
  // Attribute 5 starts on, so the answer has to clear it and not merely leave it off.
  SS_Attr_set(&pre, 5);
  SS_Register r;
  SS_PhsRgn_getRegister(SS_ZVKRegion_getStrct(1, 1), 6, &r);
  SS_ProcRegister_setAttr(&r, &pre);
  // 0x03 is a region with buses and another region after it, 0x02 the last such region. Code 2
  // gets 17 on and 18 off; code 15 gets 102 on, which is attribute 5 in a sub half.
  Decode(SS_ZVKSSEngn_setXptHoldOneRgn, 1, 6, {0x03, 2, 0x01, 17, 1, 0x00, 18, 0, 0x02, 15, 0x00, 102, 1}, &g);
  SS_Attr me1 = AttrOf(1, 1, 6), me1sub = AttrOf(1, 15, 6);
  EXPECT_TRUE(SS_Attr_isOn(&me1, 4));
  EXPECT_FALSE(SS_Attr_isOn(&me1, 5));
  EXPECT_TRUE(SS_Attr_isOn(&me1sub, 5));
  EXPECT_FALSE(SS_Attr_isOn(&me1sub, 4));
  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(&g, &it);
  EXPECT_EQ(SS_ZVKRegion_getStrct(1, 1), SS_PhsRgnPtr_get(&it));
  SS_PhsRgnPtr_next(&it);
  EXPECT_EQ(SS_ZVKRegion_getStrct(1, 15), SS_PhsRgnPtr_get(&it));

  // Duration: the first sub-item, replaced by a later one with id 0; the id bit stays.
  Decode(SS_ZVKSSEngn_setDissDurOneRgn, 2, 3, {0x00, 5, 0x01, 0x05, 0x00, 0x25, 0x00, 0x00, 0x00, 0x30}, nullptr);
  SS_Attr me4 = AttrOf(2, 4, 3);
  // Sub-item 5 gives 25 and the later sub-item 0 replaces it with 30, both read as decimal digits.
  EXPECT_EQ(30, SS_Attr_getAnalog(&me4, 17));
  EXPECT_FALSE(SS_Attr_isOn(&me4, 17));
  Decode(SS_ZVKSSEngn_setDissDurOneRgn, 2, 3, {0x00, 5, 0x01, 0x05}, nullptr);  // no complete sub-item
  me4 = AttrOf(2, 4, 3);
  // The earlier 30 is not kept: an answer without a complete duration sets 1234.
  EXPECT_EQ(1234, SS_Attr_getAnalog(&me4, 17));

  // Dissolve: two plain items of exact size, then a code 0 ends the answer.
  Decode(SS_ZVKSSEngn_setDissOneRgn, 1, 8, {0x01, 2, 1, 0x01, 6, 1, 0x00, 0, 1}, nullptr);
  SS_Attr a1 = AttrOf(1, 1, 8), a6 = AttrOf(1, 6, 8);
  EXPECT_TRUE(SS_Attr_isOn(&a1, 0));
  EXPECT_TRUE(SS_Attr_isOn(&a6, 0));
  // GPI with sub-items: on when any value is not 0; an item of 2 bytes is off.
  Decode(SS_ZVKSSEngn_setGpiOneRgn, 1, 8, {0x03, 2, 0x01, 9, 0, 0x00, 9, 1, 0x00, 6}, nullptr);
  a1 = AttrOf(1, 1, 8);
  a6 = AttrOf(1, 6, 8);
  EXPECT_TRUE(SS_Attr_isOn(&a1, 1));
  EXPECT_FALSE(SS_Attr_isOn(&a6, 1));
  // Unknown codes and short data change nothing.
  Decode(SS_ZVKSSEngn_setAutoTransOneRgn, 1, 8, {0x01, 21, 1, 0x00, 2, 1}, nullptr);
  Decode(SS_ZVKSSEngn_setAutoTransOneRgn, 1, 8, {0x00}, nullptr);
  a1 = AttrOf(1, 1, 8);
  // ME1 stands second in the first answer, behind the unknown code 21, and is not set either.
  EXPECT_FALSE(SS_Attr_isOn(&a1, 2));
  // Register numbers beyond the image are ignored.
  Decode(SS_ZVKSSEngn_setDissOneRgn, 1, 200, {0x00, 2, 1}, nullptr);
}

}  // namespace
