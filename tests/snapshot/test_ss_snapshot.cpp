// Snapshot operations over logical region sets: what reaches each
// processor and through which road, the refusals, and the event dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "snapshot/ss_zvk.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One record per packet handed to either fake transport, in the order sent, so that tests can
// check road, target and grouping together.
struct Sent {
  char way;  // 'q' command queue, 's' synchronizer
  int host, pid, group;  // group: the synchronizer group it went in (0 none)
  Bytes bytes;
};
std::vector<Sent> g_sent;
// g_depth counts the synchronizer groups now open and g_groups numbers the outermost ones; a depth
// of 0 after a call shows that starts and ends were balanced.
int g_depth, g_groups;
std::vector<int> g_storeEvents;  // word 1 of each store event's set

class SnapShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    g_storeEvents.clear();
    g_depth = g_groups = 0;
    // The fakes go in before the regions and tables are set up, so anything the set-up calls
    // through these links already meets them.
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return 0; };
    // Just slots 1 and 3 are present, matching the hosts accepted below: the tests see the
    // switcher on host 1 and the DME on host 3.
    l.duvApl_checkHost = [](int slot) { return slot == 1 || slot == 3 ? 1 : 0; };
    l.pnlStup_checkHostBySysConfig = [](int host) { return host == 1 || host == 3 ? host : -1; };
    l.pnlStup_getAssignedLgDevID = [](int) { return 56; };
    l.pnlStup_isP2Trigger = [] { return false; };
    l.pnlStup_getMeProtectMode = [] { return 0; };
    l.pnlMain_sendMessPID = [](int host, int pid, const uint8_t* d, int n) {
      g_sent.push_back({'q', host, pid, 0, Bytes(d, d + n)});
      return true;
    };
    l.TL_CmdSynchronizer_syncStart = [] {
      // Only the step from depth 0 to 1 opens a new group, so nested starts share the outer
      // group's number.
      if (g_depth++ == 0) ++g_groups;
    };
    l.TL_CmdSynchronizer_syncEnd = [] { --g_depth; };
    l.TL_CmdSynchronizer_sendCmd = [](int host, int pid, const uint8_t* d, int n) {
      // A packet sent outside an open group is refused and not recorded, so code that forgets
      // syncStart shows up as a missing packet.
      if (g_depth <= 0) return false;
      g_sent.push_back({'s', host, pid, g_groups, Bytes(d, d + n)});
      return true;
    };
    SS_ZVKRegion_initStrct();
    SS_ZVKSSEngn_initStrct();
    SS_QDERegion_initStrct();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    SS_RgnGrp_updateZVKActiveInfo();
    SS_RgnGrp_updateQDEActiveInfo();
    SS_RgnGrp_updateNonProtectedRgns();
    SS_SnapShot_initStrct();
    static const SS_RecvFn onStore = [](SS_EventReceiver*, const SS_Event* ev) {
      g_storeEvents.push_back(SS_SsStoreEvent_getRgns(ev)->word[1]);
    };
    // The store function sits at index 2, the place of the store entry; the other events have no
    // function here.
    static const SS_EventReceiverTbl tbl = {nullptr, nullptr, onStore, nullptr};
    static SS_EventReceiver rcv;
    SS_EventReceiver_init(&rcv, nullptr, &tbl);
    // This must follow SS_SnapShot_initStrct, which sets up the dispatcher. The receiver takes
    // slot 0 in every test, which the receiver limit test counts on.
    ASSERT_TRUE(SS_EventDispatcher_registerReceiver(&SS_SnapShot_getStrct()->dispatcher, &rcv).ok);
  }
  void TearDown() override {
    // Some tests install hooks into the pad and menu links as well, so those are reset along with
    // the snapshot links and tables.
    Xpt_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    Snapshot_ResetLinks();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    SS_SnapShot_initStrct();
  }
  static REGION_SELECT Sel(std::initializer_list<int> ids) {
    REGION_SELECT s;
    SS_RgnGrp_init(&s);
    for (int id : ids) SS_RgnGrp_addRgn(&s, id);
    return s;
  }
  // The returned SS_Register works as a handle: setting a property on the copy changes the
  // region's own register, which the recall test relies on.
  static SS_Register DmeReg(int channel, int n) {
    SS_Register v;
    SS_PhsRgn_getRegister(SS_QDERegion_getStrct(3, channel), static_cast<int16_t>(n), &v);
    return v;
  }
};

TEST_F(SnapShotTest, RecallSendsOnePacketPerProcessorInOneGroup) {
  // Region ids map to bits one higher in this mask: ids 0 and 1 (ME1 and ME2) are bits 1 and 2,
  // together 0x06.
  SS_ZVKRegion_setVcnt(1, 5, 0x06, 0, 0);  // ME1 and ME2
  REGION_SELECT sel = Sel({0, 1});
  ASSERT_TRUE(SS_SnapShot_recall(&sel, 5, nullptr, nullptr));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ('s', g_sent[0].way);
  EXPECT_EQ(1, g_sent[0].host);
  EXPECT_EQ(10, g_sent[0].pid);
  // The second byte counts what follows it: 0x0D is 13, for 15 bytes in all. The region mask 0x06
  // sits at index 11 and the register number comes last.
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x05}), g_sent[0].bytes);

  // With DME1 (host 3, channel 0): both processors in the same group.
  g_sent.clear();
  SS_Register d = DmeReg(0, 5);
  // The DME's register has to exist as well, otherwise region 20 would have nothing to recall and
  // no second packet could be expected.
  SS_QDERegister_setExist(&d, 1);
  sel = Sel({0, 1, 20});
  ASSERT_TRUE(SS_SnapShot_recall(&sel, 5, nullptr, nullptr));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ((Bytes{0x05, 0x11, 0xE8, 0x00, 0x02, 0x05}), g_sent[1].bytes);
  EXPECT_EQ(8, g_sent[1].pid);
  EXPECT_EQ(g_sent[0].group, g_sent[1].group);
  EXPECT_EQ(0, g_depth);

  // A register no region holds: nothing, also with attributes.
  g_sent.clear();
  SS_Attr v;
  SS_Attr_init(&v);
  SS_Attr_set(&v, 0);
  EXPECT_FALSE(SS_SnapShot_recall(&sel, 6, &v, &v));
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(SnapShotTest, RecallDropsRegionsTheTenkeyDoesNotOffer) {
  Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns = [](REGION_SELECT* s) {
    *s = SS_RgnSelAllDefRgn;
    SS_RgnGrp_rmvRgn(s, 12);  // USER1
  };
  // The offered regions are worked out here, so this has to run after the link is replaced and
  // before the recall.
  SS_RgnGrp_updateAsgnRgns();
  SS_ZVKRegion_setVcnt(1, 5, 0x02, 0, 0x01);  // ME1 and USER1
  REGION_SELECT sel = Sel({0, 12});
  ASSERT_TRUE(SS_SnapShot_recall(&sel, 5, nullptr, nullptr));
  // The recall edits the caller's selection: USER1 is taken out of sel itself, although register 5
  // does hold it.
  EXPECT_FALSE(SS_RgnGrp_includes(&sel, 12));
  EXPECT_TRUE(SS_RgnGrp_includes(&sel, 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0x00, g_sent[0].bytes[13]);  // no user bit
}

TEST_F(SnapShotTest, StoreRefusalsAndTheStoreEvent) {
  SS_ZVKRegion_setLock(1, 7, 0x04, 0, 0);  // locked in ME2 only
  REGION_SELECT sel = Sel({0, 1});
  // One locked region refuses the whole selection: ME1 is free, yet nothing is sent for it either.
  EXPECT_FALSE(SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, 7, nullptr, nullptr));
  EXPECT_FALSE(SS_SnapShot_delete(&sel, 7));
  EXPECT_FALSE(SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, 0, nullptr, nullptr));
  EXPECT_FALSE(SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, 100, nullptr, nullptr));
  EXPECT_FALSE(SS_SnapShot_delete(&sel, 200));
  EXPECT_TRUE(g_sent.empty());

  SS_Attr v, m;
  SS_Attr_init(&v);
  SS_Attr_init(&m);
  SS_Attr_set(&v, 0);
  SS_Attr_set(&m, 0);
  // Attribute 0 is set in both value and mask, so the store packet is followed by one attribute
  // write for each of the two regions: 1 + 2 = 3 packets.
  ASSERT_TRUE(SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, 8, &v, &m));
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 8}), g_sent[0].bytes);
  for (int i : {1, 2}) {
    EXPECT_EQ(0x88, g_sent[i].bytes[3]);
    EXPECT_EQ(0x02, g_sent[i].bytes[4]);  // a dissolve write per region after the store
  }
  EXPECT_EQ(std::vector<int>{sel.word[1]}, g_storeEvents);

  g_storeEvents.clear();
  // Only the mask is cleared while the value keeps attribute 0: it is the mask that decides
  // whether the event is posted.
  SS_Attr_init(&m);
  ASSERT_TRUE(SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, 9, &v, &m));
  EXPECT_TRUE(g_storeEvents.empty()) << "an empty mask posts nothing";

  g_sent.clear();
  ASSERT_TRUE(SS_SnapShot_delete(&sel, 9));
  ASSERT_EQ(2u, g_sent.size());
  // The length byte follows the same rule as in a recall: 0x10 is 16, for 18 bytes in all, with
  // the mask 0x06 at index 15.
  EXPECT_EQ((Bytes{0x00, 0x10, 0xA2, 0x88, 0x81, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00}), g_sent[0].bytes);
  g_sent.clear();
  SS_SnapShot_recallUndo(&sel);
  SS_SnapShot_storeUndo(&sel);
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(0x92, g_sent[0].bytes[3]);
  // Index 14 tells the two undo packets apart: 1 for the recall undo, 0 for the store undo.
  EXPECT_EQ(0x01, g_sent[0].bytes[14]);
  EXPECT_EQ(0x00, g_sent[1].bytes[14]);
}

TEST_F(SnapShotTest, TheEleventhReceiverIsRefused) {
  static SS_EventReceiver more[10];
  SS_EventDispatcher* d = SS_SnapShot_getEventDispatcher(SS_SnapShot_getStrct());
  // SetUp already holds slot 0, so these nine take slots 1 to 9 and fill the ten places; the next
  // one is the eleventh.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i + 1, SS_EventDispatcher_registerReceiver(d, &more[i]).slot);
  EXPECT_FALSE(SS_EventDispatcher_registerReceiver(d, &more[9]).ok);
}

// What a pad's receiver saw: entry (0 register, 1 region, 2 store, 3
// attributes), owner and the event as given.
struct PadSeen {
  int entry;
  void* owner;
  std::vector<int> regions;
  int reg;
};
std::vector<PadSeen> g_padSeen;
// A receive function is not told which table entry it was called through, so the index is a
// template argument and each entry gets its own function.
template <int Entry>
void PadRecord(void* owner, const FpSsEvent_t* e) {
  // The region ids are copied out, so the record does not depend on the event's array after the
  // call.
  g_padSeen.push_back({Entry, owner, std::vector<int>(e->regions, e->regions + e->count), e->reg});
}
const FpSsRecvFn kPadTbl[4] = {PadRecord<0>, PadRecord<1>, PadRecord<2>, PadRecord<3>};

TEST_F(SnapShotTest, PadSlotsDeliverEventsAndAnswerRegionQueries) {
  Snapshot_InstallHooks();
  g_padSeen.clear();
  XptLinks& x = Xpt_Links();
  ASSERT_TRUE(x.SS_EventDispatcher_registerReceiver && x.SS_PhsRgnGrp_includes && x.SS_Region_getAttr);
  int owner = 0;
  static FpSsReceiver_t pad;
  pad = {&owner, kPadTbl};
  x.SS_EventDispatcher_registerReceiver(&pad);
  x.SS_EventDispatcher_registerReceiver(&pad);  // made again: still one slot

  // A pad's store of ME1 and ME2: the store entry once, with both regions.
  const int me1me2[2] = {0, 1};
  ASSERT_EQ(1, x.SS_SnapShot_store(me1me2, 2, 8, kFpAttrEffDiss, kFpAttrEffDiss | kFpAttrAutoTrans));
  // One record proves two things: the repeated registration did not deliver twice, and two regions
  // in one store make one event.
  ASSERT_EQ(1u, g_padSeen.size());
  EXPECT_EQ(2, g_padSeen[0].entry);
  EXPECT_EQ(&owner, g_padSeen[0].owner);
  EXPECT_EQ((std::vector<int>{0, 1}), g_padSeen[0].regions);

  // A region change of ME2's physical region: the region entry, naming ME2
  // and not ME1; the pads' query agrees.
  g_padSeen.clear();
  const NU_GlblMode ss = NU_GlblMode_make(NU_GLBL_SNAPSHOT);
  const SS_PhsRgn* one[1];
  SS_PhsRgnGrp g;
  // The group keeps its members in the caller's array, here with room for one region.
  SS_PhsRgnGrp_init(&g, one, 1);
  SS_PhsRgnGrp_addRgn(&g, SS_Region_getPhsRgn(1, &ss));
  SS_Event ev;
  // This is the attribute event, so it arrives at entry 3 with register 6. It is posted with a
  // physical region, and the pad receives logical region ids instead.
  SS_SsAttrRecvEvent_init(&ev, &g, 6);
  SS_Event_post(&ev);
  ASSERT_EQ(1u, g_padSeen.size());
  EXPECT_EQ(3, g_padSeen[0].entry);
  EXPECT_EQ(6, g_padSeen[0].reg);
  const std::vector<int>& r = g_padSeen[0].regions;
  EXPECT_NE(r.end(), std::find(r.begin(), r.end(), 1));
  EXPECT_EQ(r.end(), std::find(r.begin(), r.end(), 0));
  EXPECT_EQ(1, x.SS_PhsRgnGrp_includes(1, FPG_SNAPSHOT, r.data(), static_cast<int>(r.size())));
  EXPECT_EQ(0, x.SS_PhsRgnGrp_includes(0, FPG_SNAPSHOT, r.data(), static_cast<int>(r.size())));
  // An id that names no region answers 0, just like a region outside the set.
  EXPECT_EQ(0, x.SS_PhsRgnGrp_includes(99, FPG_SNAPSHOT, r.data(), static_cast<int>(r.size())));

  // Attributes: ids 0 and 2 of ME1's register 5 are bits 0 and 2.
  SS_Register v;
  SS_PhsRgn_getRegister(SS_Region_getPhsRgn(0, &ss), 5, &v);
  SS_Attr a;
  SS_Attr_init(&a);
  SS_Attr_set(&a, 0);
  SS_Attr_set(&a, 2);
  SS_ProcRegister_setAttr(&v, &a);
  // Bits 0 and 2 give 1 + 4 = 0x05. Register 6, with no attributes set, and the invalid region -1
  // both give 0.
  EXPECT_EQ(0x05, x.SS_Region_getAttr(0, 5));
  EXPECT_EQ(0, x.SS_Region_getAttr(0, 6));
  EXPECT_EQ(0, x.SS_Region_getAttr(-1, 5));
}

TEST_F(SnapShotTest, MenuRecallReachesTheSwitcher) {
  Snapshot_InstallHooks();
  // The hook is taken after Snapshot_InstallHooks, which fills it in; the menu side passes the
  // selection as bare words and the attributes as plain numbers.
  auto recall = PnlCmd_Links().SS_SnapShot_recall;
  ASSERT_TRUE(recall);
  SS_ZVKRegion_setVcnt(1, 5, 0x06, 0, 0);  // ME1 and ME2
  const REGION_SELECT sel = Sel({0, 1});
  EXPECT_FALSE(recall(sel.word, 6, 0, 0)) << "register 6 is empty";
  ASSERT_TRUE(recall(sel.word, 5, 0, 0));
  ASSERT_EQ(1u, g_sent.size());
  // The bytes equal those of a direct recall of the same regions, so the menu's road changes
  // nothing in the packet.
  EXPECT_EQ((Bytes{0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x05}), g_sent[0].bytes);
}

}  // namespace
