// DME snapshot regions, registers and engines: command bytes, the register
// views over the DME status image, and the slots the DME answer decoders
// call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slots/cmdset_slots.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_zvkx.h"

namespace {

using Bytes = std::vector<uint8_t>;
struct Sent {
  char way;  // 'q' command queue, 's' synchronizer
  int host;
  Bytes bytes;
};
// The hook lambdas below capture nothing, so what they record and the answers they give live in
// globals that SetUp resets before each test.
std::vector<Sent> g_sent;
std::vector<std::string> g_eventNames;
int g_groupDepth, g_groups, g_simul, g_connected;

class QdeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SS_QDERegion_initStrct();
    g_sent.clear();
    g_eventNames.clear();
    g_groupDepth = g_groups = g_simul = 0;
    g_connected = 1;
    SnapshotLinks& l = Snapshot_Links();
    l.pnlMain_sendMessPID = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(8, pid);
      g_sent.push_back({'q', host, Bytes(d, d + n)});
      return true;
    };
    l.TL_CmdSynchronizer_syncStart = [] { ++g_groupDepth, ++g_groups; };
    l.TL_CmdSynchronizer_syncEnd = [] { --g_groupDepth; };
    l.TL_CmdSynchronizer_sendCmd = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(8, pid);
      // A synchronizer command outside an open group is refused and not recorded, so a send before
      // syncStart shows up as a missing entry in g_sent.
      if (g_groupDepth <= 0) return false;
      g_sent.push_back({'s', host, Bytes(d, d + n)});
      return true;
    };
    l.pnlStup_getSimulMode = [] { return g_simul; };
    l.duvApl_checkHost = [](int) { return g_connected; };
    // Turns an event into one string per region of its group: kind, region name, then register
    // number with nothing between. Register 4 on (QDE1)CH0 thus ends in "CH04", and a register of
    // -1 ends in "CH0-1".
    static const SS_RecvFn record = [](SS_EventReceiver*, const SS_Event* ev) {
      SS_PhsRgnPtr it;
      for (SS_PhsRgnGrp_top(ev->grp, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it)) {
        char name[13];
        SS_PhsRgn_getName(SS_PhsRgnPtr_get(&it), name, sizeof name);
        g_eventNames.push_back(std::to_string(ev->kind) + name + std::to_string(ev->reg));
      }
    };
    // The same function fills all four handler slots, so the kind in the recorded string tells the
    // events apart. Table and receiver are static because they are registered by address and used
    // after SetUp returns.
    static const SS_EventReceiverTbl tbl = {record, record, record, record};
    static SS_EventReceiver rcv;
    SS_EventReceiver_init(&rcv, nullptr, &tbl);
    SS_SnapShot_initStrct();
    ASSERT_TRUE(SS_EventDispatcher_registerReceiver(SS_SnapShot_getEventDispatcher(SS_SnapShot_getStrct()), &rcv).ok);
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    CmdSetSlots_Get() = CmdSetSlots{};
    ZvkXSsSlots_Get() = ZvkXSsSlots{};
  }
  // Initialises the host's engine first, which drops the channels of an earlier call; CommandBytes
  // relies on this when it goes from channels 0 and 2 to channel 1 on host 3.
  static SS_SSEngn* Engine(int host, std::initializer_list<int> channels) {
    SS_SSEngn* e = SS_QDESSEngn_getStrct(host);
    SS_SSEngn_initRgn(e);
    for (int c : channels) SS_PhsRgn_addToEngn(SS_QDERegion_getStrct(host, c));
    return e;
  }
  static SS_Register View(int host, int channel, int n) {
    SS_Register v;
    SS_PhsRgn_getRegister(SS_QDERegion_getStrct(host, channel), static_cast<int16_t>(n), &v);
    return v;
  }
};

TEST_F(QdeTest, CommandBytes) {
  SS_SSEngn* e = Engine(3, {0, 2});  // DME1 and DME3
  ASSERT_TRUE(SS_SSEngn_recall(e, 7));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ('s', g_sent[0].way);
  EXPECT_EQ(3, g_sent[0].host);
  // Byte 0 counts the bytes after it. Byte 1 is the channel mask repeated in both nibbles:
  // channels 0 and 2 give 1 + 4 = 5, hence 0x55. The last two bytes are the recall code 0x02 and
  // register 7.
  EXPECT_EQ((Bytes{0x05, 0x55, 0xE8, 0x00, 0x02, 0x07}), g_sent[0].bytes);
  EXPECT_EQ(1, g_groups);
  EXPECT_EQ(0, g_groupDepth);

  // Store with dissolve on and a duration of 90 on DME2 (channel 1).
  g_sent.clear();
  e = Engine(3, {1});
  // m marks which attributes apply and v carries their values: attribute 0 switches the dissolve,
  // attribute 17 is its duration.
  SS_Attr v, m;
  SS_Attr_init(&v);
  SS_Attr_init(&m);
  SS_Attr_set(&m, 0);
  SS_Attr_set(&m, 17);
  SS_Attr_set(&v, 0);
  SS_Attr_setAnalog(&v, 17, 90);
  ASSERT_TRUE(SS_SSEngn_applyAttr(e, 12, &v, &m));
  ASSERT_TRUE(SS_SSEngn_store(e, 12));
  ASSERT_EQ(3u, g_sent.size());
  // The store comes first although the attributes were applied before it, so applyAttr holds them
  // back until the store is sent.
  EXPECT_EQ((Bytes{0x05, 0x22, 0xE8, 0x00, 0x01, 12}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x06, 0x22, 0xE8, 0x00, 0x22, 12, 0x22}), g_sent[1].bytes);
  // The duration goes out as decimal digits packed two to a byte, so 90 becomes 0x00 0x90.
  EXPECT_EQ((Bytes{0x07, 0x22, 0xE8, 0x00, 0x23, 12, 0x00, 0x90}), g_sent[2].bytes);
  for (const Sent& s : g_sent) EXPECT_EQ('q', s.way);

  // Pending attributes of a recall go into its group, before it.
  g_sent.clear();
  // Just the dissolve value is cleared; the duration of 90 and both mask bits stay, so the recall
  // still brings two attribute commands. The dissolve command carries register 0, the number given
  // to applyAttr, and not the recalled register 4.
  SS_Attr_reset(&v, 0);
  SS_SSEngn_applyAttr(e, 0, &v, &m);
  ASSERT_TRUE(SS_SSEngn_recall(e, 4));
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_EQ((Bytes{0x06, 0x22, 0xE8, 0x00, 0x22, 0x00, 0x00}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x05, 0x22, 0xE8, 0x00, 0x02, 4}), g_sent[2].bytes);
  for (const Sent& s : g_sent) EXPECT_EQ('s', s.way);

  g_sent.clear();
  e = Engine(4, {3});
  ASSERT_TRUE(SS_SSEngn_recallUndo(e));
  ASSERT_TRUE(SS_SSEngn_storeUndo(e));
  ASSERT_TRUE(SS_SSEngn_deleteMulti(e, 3, 9));
  ASSERT_TRUE(SS_SSEngn_delete(e, 5));
  ASSERT_EQ(4u, g_sent.size());
  EXPECT_EQ(4, g_sent[0].host);
  EXPECT_EQ((Bytes{0x04, 0x88, 0xE8, 0x00, 0x03}), g_sent[0].bytes);
  EXPECT_EQ((Bytes{0x04, 0x88, 0xE8, 0x00, 0x04}), g_sent[1].bytes);
  EXPECT_EQ((Bytes{0x06, 0x88, 0xE8, 0x00, 0x12, 3, 9}), g_sent[2].bytes);
  // A single delete is sent as a range whose first and last register are equal.
  EXPECT_EQ((Bytes{0x06, 0x88, 0xE8, 0x00, 0x12, 5, 5}), g_sent[3].bytes);
}

TEST_F(QdeTest, NothingSentWithoutChannelsOrWithTheUnitDown) {
  SS_SSEngn* e = Engine(5, {});
  EXPECT_TRUE(SS_SSEngn_store(e, 3));
  EXPECT_TRUE(SS_SSEngn_recall(e, 3));
  EXPECT_TRUE(SS_SSEngn_deleteMulti(e, 1, 2));
  // A host whose check answers 0 is skipped, yet the recall still reports success. The mode stays
  // 2 below, so the returning check alone lets the command out.
  g_simul = 2;
  g_connected = 0;
  EXPECT_TRUE(SS_SSEngn_recall(Engine(3, {0}), 7));
  EXPECT_TRUE(g_sent.empty());
  g_connected = 1;
  EXPECT_TRUE(SS_SSEngn_recall(Engine(3, {0}), 7));
  EXPECT_EQ(1u, g_sent.size());
}

TEST_F(QdeTest, RegionsAndRegisterViews) {
  EXPECT_EQ(nullptr, SS_QDERegion_getStrct(7, 0));
  EXPECT_EQ(nullptr, SS_QDERegion_getStrct(3, 4));
  EXPECT_EQ(nullptr, SS_QDESSEngn_getStrct(2));
  char name[13];
  SS_PhsRgn_getName(SS_QDERegion_getStrct(6, 3), name, sizeof name);
  EXPECT_STREQ("(QDE4)CH3", name);
  EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(SS_QDERegion_getStrct(3, 0)));
  EXPECT_EQ(100, SS_PhsRgn_getRegNum(SS_QDERegion_getStrct(3, 0)));

  // Numbers 0 and 100 lie outside the registers 1 to 99 and read a blank label, while an unnamed
  // register in between reads the placeholder.
  SS_Register r0 = View(3, 0, 0), r5 = View(3, 0, 5), r100 = View(3, 0, 100);
  EXPECT_STREQ("        ", SS_Register_getLabel(&r0));
  EXPECT_STREQ("        ", SS_Register_getLabel(&r100));
  EXPECT_STREQ(kSsQdePlaceholderLabel, SS_Register_getLabel(&r5));
  SS_Register_setLabel(&r5, "ABCDEFGHIJ");
  EXPECT_STREQ("ABCDEFGH", SS_Register_getLabel(&r5));

  SS_Attr a;
  SS_Register_getAttr(&r5, &a);
  EXPECT_EQ(-1, SS_Attr_getAnalog(&a, 17));  // unknown duration
  SS_QDERegister_setDissDur(&r5, 0x1234);
  SS_QDERegister_setEffDiss(&r0, 1);
  SS_Register_getAttr(&r5, &a);
  EXPECT_EQ(1234, SS_Attr_getAnalog(&a, 17));
  EXPECT_FALSE(SS_Attr_isOn(&a, 0));
  SS_Register_getAttr(&r0, &a);
  EXPECT_TRUE(SS_Attr_isOn(&a, 0));

  // Exist and lock for registers 1..99 only; each channel apart.
  SS_QDERegister_setExist(&r5, 1);
  SS_QDERegister_setExist(&r0, 1);
  SS_QDERegister_setLock(&r5, 1);
  EXPECT_TRUE(SS_Register_isFilled(&r5));
  EXPECT_TRUE(SS_Register_isLocked(&r5));
  EXPECT_FALSE(SS_Register_isFilled(&r0));
  SS_Register other = View(3, 1, 5);
  EXPECT_FALSE(SS_Register_isFilled(&other));

  // Selection: the channel bit of the host's DME entry.
  PHS_REGION_SELECT psel;
  SS_PhsRegionSelect_init(&psel);
  SS_PhsRgn_ovwtRgnSel(SS_QDERegion_getStrct(4, 2), &psel);
  EXPECT_EQ(4, psel.dme[1].host);
  EXPECT_EQ(0x0004, psel.dme[1].channel);
  EXPECT_EQ(0, psel.dme[0].channel);
}

TEST_F(QdeTest, DmeAnswerSlotsReachTheRegister) {
  Snapshot_InstallHooks();
  const CmdSetSlots& c = CmdSetSlots_Get();
  // The slots take an opaque channel handle and write the same status image that the views read,
  // so the writes below show up in a fresh View.
  void* h = c.SS_QDERegion_getStrct(3, 0);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(nullptr, c.SS_QDERegion_getStrct(3, 4));
  EXPECT_EQ(0x04, c.SS_QDERegion_getChBmp(c.SS_QDERegion_getStrct(3, 2)));
  c.SS_QDERegister_setExist(h, 4, 1);
  c.SS_QDERegister_setLabel(h, 4, "NEWS", 4);
  c.SS_QDERegion_setCurRegNo(h, 4);
  c.SS_StoreStatus_init(h, 1, 0);
  SS_Register v = View(3, 0, 4);
  EXPECT_TRUE(SS_Register_isFilled(&v));
  EXPECT_STREQ("NEWS", SS_Register_getLabel(&v));
  EXPECT_EQ(4, SS_PhsRgn_getCurRegNo(SS_QDERegion_getStrct(3, 0)));
  EXPECT_EQ(1, SS_PhsRgn_getStoreStat(SS_QDERegion_getStrct(3, 0))->used);
  // Register number 0 means none is current and reads back as -1.
  c.SS_QDERegion_setCurRegNo(h, 0);
  EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(SS_QDERegion_getStrct(3, 0)));

  c.SS_EventDispatcher_recvEvent(h, kSsEvRegionChange, -1);
  c.SS_EventDispatcher_recvEvent(h, kSsEvAttrRecv, 4);
  EXPECT_EQ((std::vector<std::string>{std::to_string(SS_EV_RGN_CHG) + "(QDE1)CH0-1",
                                      std::to_string(SS_EV_ATTR_RECV) + "(QDE1)CH04"}),
            g_eventNames);
}

}  // namespace
