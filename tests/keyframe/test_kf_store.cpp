// The keyframe store: restart survival through the setup store, the
// start-up check on damaged registers, the guarded accessors and labels.
#include <functional>
#include <thread>

#include "kf_fixture.h"

using namespace kf_test;

namespace {

class KfStoreTest : public KfFixture {
 protected:
  // Channel 3 register 7: two keyframes, locked, label "ABC", a rewind DTB.
  void FillCh3Reg7() {
    ASSERT_TRUE(Write(3, 7, {{30, Dev(2, "clip1")}, {15, Dev(1, "clip2")}}));
    kfl_setFileAttr(3, 7, 1);
    const uint8_t label[8] = {'A', 'B', 'C'};
    ASSERT_TRUE(kflStatLabelWrite(3, 7, label));
    KF_ADD_DTB req{-1, 0, -1, 2};
    const int rew = kflGetBlankDtbReg(3, &req);
    ASSERT_GE(rew, 0);
    kfStore_Efcb(3, 7)->rewAttr = static_cast<int16_t>(rew);
  }
};

TEST_F(KfStoreTest, FactoryStartThenResumeKeepsStoredRegisters) {
  EXPECT_NE("Resumed", Outcome("Timeline"));
  const uint8_t* h = kfStore_Header();
  uint32_t v[4];
  memcpy(v, h, 16);
  EXPECT_EQ(1u, v[0]);
  EXPECT_EQ(0x506D6763u, v[1]);
  EXPECT_EQ(1937920u, v[3]);

  FillCh3Reg7();
  ASSERT_TRUE(Write(0, 5, {{10, Dev(2, "a")}, {0, Dev(2, "b")}, {20, Dev(2, "c")}}));
  ASSERT_TRUE(Write(12, 1, {{5, std::vector<uint8_t>(96, 7)}}));
  ASSERT_TRUE(Write(3, 0, {{1, Dev(2, "work")}}));  // the working register does not survive
  const std::vector<uint8_t> r37 = Efcb(3, 7), r05 = Efcb(0, 5), r121 = Efcb(12, 1);
  const int nodes = 2 * (2 + 3 + 1);

  Restart();
  EXPECT_EQ("Resumed", Outcome("Timeline"));
  KfStore_ResetForTest();
  kfInitFirst();
  EXPECT_EQ(r37, Efcb(3, 7));
  EXPECT_EQ(r05, Efcb(0, 5));
  EXPECT_EQ(r121, Efcb(12, 1));
  EXPECT_EQ(nodes, NodesUsed()) << "the maps mark exactly the stored nodes";
  EXPECT_EQ(3, RegPoolUsed(3)) << "2 keyframes and the rewind DTB";
  EXPECT_EQ(3, RegPoolUsed(0));
  EXPECT_EQ(1, RegPoolUsed(12));
  EXPECT_EQ(0, kfStore_Efcb(3, 0)->count) << "work reset";
  EXPECT_EQ(-1, kfStore_Efcb(3, 0)->track[1].head);
  EXPECT_FALSE(kfpRegIsEmpty(3, 0));
  const KF_DTBLST* second = kfStore_Node(kfStore_Node(kfStore_Efcb(3, 7)->track[1].head)->next);
  EXPECT_STREQ("clip2", reinterpret_cast<const char*>(Getp_dtbDevMain(3, second->dtb) + 16));

  // A damaged magic: the setup store has the store created anew.
  uint32_t bad = 0x12345678;
  memcpy(kfStore_Header() + 4, &bad, 4);
  Restart();
  EXPECT_EQ("Init (err)", Outcome("Timeline"));
  KfStore_ResetForTest();
  kfInitFirst();
  EXPECT_TRUE(StoreEmpty());
  EXPECT_EQ(0, RegPoolUsed(3));
}

// A store let go takes the channels' working registers with it: a pass
// that asks for a channel's register before the next store is placed
// finds none (the setup store under the old one is closed).
TEST_F(KfStoreTest, StoreLetGoLeavesNoChannelOnItsRegisters) {
  ASSERT_TRUE(Write(3, 0, {{10, Dev(2, "work")}}));
  ASSERT_EQ(kfStore_Efcb(3, 0), kfRegCrntEfcbGet(3));
  Restart();
  KfStore_ResetForTest();
  for (int ch = 0; ch < 16; ++ch) ASSERT_EQ(nullptr, kfRegCrntEfcbGet(ch)) << ch;
  KfRegSummary summary;
  int32_t dtbs[kKfSummaryKfs];
  EXPECT_FALSE(kfRegTrackStructGet(3, 0, &summary, dtbs));
  kfInitFirst();
  EXPECT_EQ(kfStore_Efcb(3, 0), kfRegCrntEfcbGet(3)) << "the next store's working register";
}

// Each damage is found by the start-up check, logged with its error code,
// and empties the whole store.
TEST_F(KfStoreTest, DamagedRegistersEmptyTheStore) {
  struct Case {
    const char* what;
    int err;
    std::function<void(KF_EFCB*)> damage;
  };
  const Case cases[] = {
      {"unequal tracks", 11, [](KF_EFCB* e) { kfStore_Node(e->track[1].head)->next = -1; }},
      {"one track empty", 3, [](KF_EFCB* e) { e->track[0].head = -1; }},
      {"a node used twice", 5, [](KF_EFCB* e) { kfStore_Node(e->track[0].head)->next = e->track[0].head; }},
      {"a bad prev link", 6, [](KF_EFCB* e) { kfStore_Node(kfStore_Node(e->track[1].head)->next)->prev = 77; }},
      {"a shared DTB", 8,
       [](KF_EFCB* e) { kfStore_Node(kfStore_Node(e->track[1].head)->next)->dtb = kfStore_Node(e->track[1].head)->dtb; }},
      {"link -5", 4, [](KF_EFCB* e) { kfStore_Node(e->track[0].head)->next = -5; }},
      {"a bad tail", 10, [](KF_EFCB* e) { e->track[0].tail = e->track[0].head; }},
      {"a bad duration index", 7, [](KF_EFCB* e) { kfStore_Node(e->track[0].head)->dtb = -3; }},
      {"a bad rewind DTB", 1, [](KF_EFCB* e) { e->rewAttr = 1404; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kflInitRegister();
    KfStore_ResetForTest();
    kfInitFirst();
    ASSERT_TRUE(Write(2, 9, {{10, Dev(2, "x")}, {10, Dev(2, "y")}}));
    ASSERT_TRUE(Write(5, 1, {{10, Dev(2, "z")}}));
    c.damage(kfStore_Efcb(2, 9));
    MarkLog();
    kfInitFirst();
    EXPECT_TRUE(LogHas("kflInitEfcbCheckBody: err " + std::to_string(c.err) + ". ch 2. reg 9."));
    EXPECT_TRUE(LogHas("EFCB Check Error : CH = 2"));
    EXPECT_TRUE(StoreEmpty()) << "one damaged channel empties all 16";
    EXPECT_EQ(0, RegPoolUsed(5));
  }

  // No end after 99 keyframes: a track looping round on itself is caught
  // by the overlap check, so build 100 linked nodes by hand.
  kflInitRegister();
  KfStore_ResetForTest();
  kfInitFirst();
  KF_EFCB* e = kfStore_Efcb(4, 2);
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 100; ++i) {
      const int n = t * 100 + i;
      *kfStore_Node(n) = KF_DTBLST{i == 0 ? -1 : n - 1, i == 99 ? -1 : n + 1, i};
    }
    e->track[t].head = static_cast<int16_t>(t * 100);
    e->track[t].tail = static_cast<int16_t>(t * 100 + 99);
  }
  e->count = 100;
  kfStore_Efcbrem(4)[2] = KF_REM_USED;
  MarkLog();
  kfInitFirst();
  EXPECT_TRUE(LogHas("kflInitEfcbCheckBody: err 12. ch 4. reg 2."));
  EXPECT_TRUE(StoreEmpty());
}

TEST_F(KfStoreTest, CountZeroRegisterEndsEmptyWithItsNodesFree) {
  ASSERT_TRUE(Write(6, 20, {{10, Dev(2, "x")}, {5, Dev(2, "y")}}));
  ASSERT_TRUE(Write(6, 21, {{10, Dev(2, "keep")}}));
  kfl_setTotalKF(6, 20, 0);
  kfInitFirst();
  EXPECT_TRUE(kfpRegIsEmpty(6, 20));
  EXPECT_EQ(-1, kfStore_Efcb(6, 20)->track[0].head);
  EXPECT_EQ(2, NodesUsed()) << "only register 21's nodes stay used";
  EXPECT_EQ(1, RegPoolUsed(6));
  EXPECT_FALSE(kfpRegIsEmpty(6, 21));
}

TEST_F(KfStoreTest, AccessorsGiveScratchForBadArguments) {
  EXPECT_EQ(Getp_wrkDevMain(3), Getp_dtbDevMain(3, 1404));
  uint8_t* dtb0 = Getp_dtbDevMain(3, 0);
  const std::vector<uint8_t> before(dtb0, dtb0 + 40);
  MarkLog();
  uint8_t* bad = Getp_dtbDevMain(3, 1405);
  EXPECT_NE(dtb0, bad);
  memset(bad, 0xAB, 40);  // a write through the fallback lands outside the store
  EXPECT_EQ(before, std::vector<uint8_t>(dtb0, dtb0 + 40));
  EXPECT_EQ(0, Getp_dtbDevMain(3, 1405)[0]) << "zeroed each time";
  for (int i = 0; i < 12; ++i) Getp_dtbDevMain(3, 2000 + i);
  EXPECT_EQ(10, LogCount("Getp_dtbDevMain : index=")) << "at most 10 per accessor and fault";
  EXPECT_TRUE(LogHas("\033[41m#ERR#\033[49m Getp_dtbDevMain : index=1405 Over"));
  Getp_dtbDevMain(12, 5);
  EXPECT_TRUE(LogHas("Getp_dtbDevMain : channel=12 Over")) << "a fault of another kind is still said";
  EXPECT_EQ(0xFFFFFFFFu, Get_g_ch_to_kind(16));
  EXPECT_TRUE(LogHas("Get_g_ch_to_kind : channel=16 Over"));
  EXPECT_EQ(nullptr, kfl_getDtbAdr(16, 0));
  EXPECT_EQ(0, kfl_getDTBSize(16));
  const int sizes[16] = {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 96, 16, 4, 20};
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(sizes[ch], kfl_getDTBSize(ch)) << ch;
}

// A stored macro register whose head lies in the work cells (a damaged
// file), with its chain running into cell 0, the head of another
// register's event: the check finds it damaged and empties the store.
TEST_F(KfStoreTest, MacroHeadInTheWorkCellsIsDamage) {
  ASSERT_TRUE(StoreMacro(3, "A", 0, {MacroEvent(2)}));
  ASSERT_TRUE(StoreMacro(9, "B", 0, {MacroEvent(0)}));
  ASSERT_EQ(0, kfStore_KfDtb(15, 3, 1, 0)) << "the first register's head takes cell 0";
  uint8_t* area = Getp_dtbMacroMain(0, 0);
  MacroCell_Put16(area + 2, kMacroLinkNone);  // cell 0 ends any chain that reaches it
  // Register 9's event moves its head to cell 6000, linked to cell 0.
  const int old_head = kfStore_KfDtb(15, 9, 1, 0);
  uint8_t* moved = area + 6000 * kMacroCellBytes;
  memcpy(moved, area + old_head * kMacroCellBytes, kMacroCellBytes);
  MacroCell_Put16(moved + 4, 0);
  kfStore_Node(kfStore_KfNode(kfStore_Efcb(15, 9), 1, 0))->dtb = 6000;
  MarkLog();
  kfInitFirst();
  EXPECT_TRUE(LogHas("kflInitEfcbCheckBody: err 9. ch 15. reg 9.")) << LogText();
  EXPECT_TRUE(StoreEmpty());
}

// The timeline, "Bkgd" and file threads share the report counters: still
// at most 10 reports however the calls interleave.
TEST_F(KfStoreTest, BadArgumentReportsAreCountedAcrossThreads) {
  MarkLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) Get_g_ch_to_kind(16);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(10, LogCount("Get_g_ch_to_kind : channel=16 Over"));
}

TEST_F(KfStoreTest, DefaultLabelsAndDescriptor) {
  struct Case {
    int ch, reg;
    const char label[8];
  };
  const Case cases[] = {{15, 7, "M7"}, {2, 120, "120"}, {15, 250, "M250"}, {0, 1, "1"},
                        {4, 0, ""},    {4, 251, ""},    {4, 254, ""}};
  for (const Case& c : cases) {
    uint8_t want[8] = {};
    memcpy(want, c.label, strlen(c.label));
    EXPECT_EQ(0, memcmp(want, kfl_getLabel(c.ch, static_cast<uint16_t>(c.reg)), 8)) << c.ch << "/" << c.reg;
  }
  struct Rate {
    uint8_t sys;
    uint16_t fps;
  };
  for (const Rate& r : {Rate{2, 25}, Rate{6, 24}, Rate{0, 30}}) {
    SetRate(r.sys);
    kfcInitEfcb(1, 9);
    EXPECT_EQ(r.fps, kfStore_Efcb(1, 9)->dissolve);
  }
  const KF_EFCB* e = kfStore_Efcb(15, 9);
  EXPECT_EQ(10u, e->delay);
  EXPECT_EQ(1, e->track[0].kind);
  EXPECT_EQ(5, e->track[1].kind);
  EXPECT_EQ(-1, e->track[1].spare);
  EXPECT_EQ(-1, e->rewAttr);
  // The label write needs a keyframe.
  const uint8_t label[8] = {'X'};
  EXPECT_FALSE(kflStatLabelWrite(2, 33, label));
}

}  // namespace
