// Pools, register maps, the reservation interlock and the track
// input and output of the keyframe store.
#include <algorithm>

#include "keyframe/kf_regop.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {

class KfPoolTest : public KfFixture {};

TEST_F(KfPoolTest, RegisterPoolFullStillLeavesTheWorkPool) {
  for (int i = 0; i < 1000; ++i) Set_subDtbDevMainRem(3, i, KF_REM_USED);
  MarkLog();
  KF_ADD_DTB pair[2] = {{-1, 0, -1, 1}, {-1, 0, -1, 2}};
  EXPECT_EQ(-1, kflNewBlankDtbRegList(3, &pair[1])) << "register 5 takes from the register pool";
  EXPECT_TRUE(LogHas("kflGetBlankDtb: dtbNo (1000) is out of range."));
  EXPECT_EQ(0, kflGetTotalBlankDtbReg(3, 0));
  EXPECT_GE(kflNewBlankDtbWorkList(3, &pair[1]), 0);
  EXPECT_EQ(1000, pair[1].dtb) << "register 0 gets the first work DTB";
  EXPECT_EQ(1000, kflGetTotalBlankDtbReg(4, 0));
  EXPECT_EQ(0, kflGetTotalBlankDtbReg(4, 1));
  EXPECT_EQ(5000, kflGetTotalBlankDtbReg(15, 0));
  MarkLog();
  EXPECT_EQ(0, kflGetTotalBlankDtbReg(16, 0));
  EXPECT_TRUE(LogHas("kflGetTotalBlankDtbReg : invalid channel number."));
  KF_ADD_DTB none{-1, 0, -1, 7};
  EXPECT_EQ(-1, kflGetBlankDtbReg(0, &none));
}

TEST_F(KfPoolTest, NoFreeNodeTakesNothing) {
  memset(kfStore_DtbLstrem(), KF_REM_USED, kfstore::kNodes);
  const std::vector<uint8_t> before(kfl_getDtbRem(0), kfl_getDtbRem(0) + 1404);
  MarkLog();
  KF_ADD_DTB req{-1, 0, -1, 2};
  EXPECT_EQ(-1, kflNewBlankDtbRegList(0, &req));
  EXPECT_TRUE(LogHas("kflGetBlankDtbLst: dtbLstNo (30060) is out of range."));
  EXPECT_EQ(before, std::vector<uint8_t>(kfl_getDtbRem(0), kfl_getDtbRem(0) + 1404));
}

// A register copy takes its list nodes and duration sub-DTBs as one run,
// each search going on after the entry taken last: it still gets the
// lowest free entries, in order, wherever they lie in the maps (the last
// entry included), reads a source whose chain is scattered over the map
// keyframe by keyframe, and the next copy searches from the bottom again.
TEST_F(KfPoolTest, CopyTakesTheLowestFreeNodesAndDurationsInOrder) {
  ASSERT_TRUE(Fill(2, 1, 4, "s", 7));
  const std::vector<int> nodes = {40,   63,    64,    4095,  8191,  8192,  12000, 16383,
                                  20000, 24000, 28000, 29999, 30000, 30057, 30058, 30059};
  const std::vector<int> durs = {7, 8, 1000, 4096, 20000, 29000, 30058, 30059};
  // Every other free entry of both maps taken.
  auto starve = [](uint8_t* map, const std::vector<int>& keep) {
    for (int i = 0; i < kfstore::kNodes; ++i)
      if (map[i] == KF_REM_FREE && std::find(keep.begin(), keep.end(), i) == keep.end()) map[i] = KF_REM_USED;
  };
  starve(kfStore_DtbLstrem(), nodes);
  starve(kfStore_SubDtbDurrem(), durs);
  // Each copy: source, destination, and where its entries begin in the lists.
  struct Copy {
    int from, to, first_node, first_dur, first_dtb;
  };
  for (const Copy& c : {Copy{1, 9, 0, 0, 4}, Copy{9, 10, 8, 4, 8}, Copy{10, 11, 0, 0, 4}}) {
    ASSERT_EQ(1, kfcRegCopyForce(2, c.from, 2, c.to)) << c.to;
    const KF_EFCB* e = kfStore_Efcb(2, c.to);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(nodes[c.first_node + k], kfStore_KfNode(e, 0, k)) << "register " << c.to << " keyframe " << k;
      EXPECT_EQ(nodes[c.first_node + 4 + k], kfStore_KfNode(e, 1, k)) << "register " << c.to << " keyframe " << k;
      EXPECT_EQ(durs[c.first_dur + k], kfStore_KfDtb(2, c.to, 0, k)) << c.to;
      EXPECT_EQ(c.first_dtb + k, kfStore_KfDtb(2, c.to, 1, k)) << "the lowest free data DTBs";
      EXPECT_EQ(7, kfStore_SubDur(kfStore_KfDtb(2, c.to, 0, k))->dur);
      EXPECT_EQ("s." + std::to_string(k), Name(2, c.to, k));
    }
    EXPECT_EQ(-1, kfStore_KfNode(e, 0, 4));
    // 9's entries free again before the last copy.
    if (c.to == 10) kfRegFree(2, 9);
  }
}

// A macro register's copy takes its events' cells (a head and the data
// cells chained from it) within the same run: the lowest free cells of the
// channel's register pool, in order, and from the bottom again next time.
TEST_F(KfPoolTest, MacroCopyTakesTheLowestFreeCellsInOrder) {
  ASSERT_TRUE(StoreMacro(1, "M", 0, {MacroEvent(3, 0xA1), MacroEvent(3, 0xA2)}));
  const std::vector<int> cells = {100, 101, 2047, 2048, 4095, 4996, 4998, 4999};
  uint8_t* map = kfl_getDtbRem(15);
  for (int i = 0; i < 5000; ++i)
    if (map[i] == KF_REM_FREE && std::find(cells.begin(), cells.end(), i) == cells.end()) map[i] = KF_REM_USED;
  auto event = [](int head) {
    std::vector<uint8_t> e(kMacroBufCells * kMacroCellBytes, 0);
    MacroCopyEventFromDtbToWork(Getp_dtbMacroMain(0, 0), kfstore::kMacroDtbs, head, e.data());
    return e;
  };
  for (int reg : {9, 10}) {
    ASSERT_EQ(1, kfcRegCopyForce(15, 1, 15, reg)) << reg;
    std::vector<int> got;
    for (int k = 0; k < 2; ++k) {
      const int head = kfStore_KfDtb(15, reg, 1, k);
      got.push_back(head);
      for (int c = MacroCell_Get16(Getp_dtbMacroMain(0, head) + 4); c <= kMacroChainEnd && got.size() < 16;
           c = MacroCell_Get16(Getp_dtbMacroMain(0, c) + 2))
        got.push_back(c);
      EXPECT_EQ(event(kfStore_KfDtb(15, 1, 1, k)), event(head)) << "register " << reg << " event " << k;
    }
    EXPECT_EQ(cells, got) << "register " << reg;
    kfRegFree(15, reg);
  }
}

TEST_F(KfPoolTest, RegisterMaps) {
  uint8_t map[32];
  ASSERT_TRUE(Write(1, 1, {{10, Dev(2, "a")}, {10, Dev(2, "b")}}));
  ASSERT_TRUE(Write(1, 250, {{10, Dev(2, "c")}}));
  kflIoRegPrepare(1, 40);  // used but without keyframes: not in the map
  EXPECT_EQ(32, kflRegExistMapGet(1, map));
  std::vector<uint8_t> want(32, 0);
  want[0] = 0x01;
  want[31] = 0x02;
  EXPECT_EQ(want, std::vector<uint8_t>(map, map + 32));
  kfl_setFileAttr(1, 250, 1);
  EXPECT_EQ(32, kflRegLockMapGet(1, map));
  want[0] = 0;
  EXPECT_EQ(want, std::vector<uint8_t>(map, map + 32));
}

TEST_F(KfPoolTest, ReservationInterlock) {
  _KF_IOREG_V io{};
  io.ch = 2;
  io.reg = 9;
  ASSERT_TRUE(kflIoRegReadReserve(2, 9));
  EXPECT_FALSE(kflIoRegWriteStart(&io)) << "a file write while the panel reads";
  EXPECT_EQ(0, kflIoMainReserveGet(2, 9)) << "the mark is taken back";
  EXPECT_TRUE(kflIoRegReadStart(&io)) << "a file read beside a panel read";
  kflIoRegReadRelease(2, 9);
  EXPECT_TRUE(kflIoRegReadReserve(2, 9)) << "a panel read during a file read";
  kflIoRegReadRelease(2, 9);
  EXPECT_FALSE(kflIoRegWriteReserve(2, 9)) << "a panel write during a file read";
  EXPECT_EQ(0, kflIoTaskReserveGet(2, 9));
  EXPECT_EQ(1, kflIoMainReserveGet(2, 9));
  EXPECT_TRUE(kflIoRegReadEnd(&io));
  EXPECT_TRUE(kflIoRegWriteReserve(2, 9));
  EXPECT_FALSE(kflIoRegReadStart(&io)) << "a file read while the panel writes";
  EXPECT_FALSE(kflIoRegWriteReserve(16, 9));
  EXPECT_FALSE(kflIoRegReadReserve(2, 255));
  io.ch = 16;
  EXPECT_FALSE(kflIoRegReadStart(&io));
  EXPECT_EQ(1, io.error);
  io.ch = 2;
  io.reg = -1;
  EXPECT_FALSE(kflIoRegReadStart(&io));
  EXPECT_EQ(2, io.error);
}

TEST_F(KfPoolTest, TrackRoundTrip) {
  ASSERT_TRUE(Write(0, 5, {{30, Dev(2, "one")}, {0, Dev(1, "two")}, {12, Dev(2, "three")}}));
  const std::vector<uint8_t> want[3] = {Dev(2, "one"), Dev(1, "two"), Dev(2, "three")};
  const int16_t durs[3] = {30, 0, 12};
  for (int t = 0; t < 2; ++t) {
    _KF_IOREG_V io{};
    io.ch = 0;
    io.reg = 5;
    io.track = static_cast<uint16_t>(t);
    io.cursor = -2;
    uint8_t buf[96];
    io.buffer = buf;
    io.capacity = sizeof buf;
    ASSERT_TRUE(kflIoRegReadStart(&io));
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(kflIoRegTrackRead(&io)) << t << "/" << k;
      EXPECT_EQ(0x300, io.format);
      if (t == 0) {
        EXPECT_EQ(6, io.count);
        int16_t d;
        memcpy(&d, buf, 2);
        EXPECT_EQ(durs[k], d);
      } else {
        EXPECT_EQ(40, io.count);
        EXPECT_EQ(want[k], std::vector<uint8_t>(buf, buf + 40));
      }
    }
    EXPECT_FALSE(kflIoRegTrackRead(&io));
    EXPECT_EQ(6, io.error);
    EXPECT_TRUE(kflIoRegReadEnd(&io));
  }
  // A too-small buffer is refused rather than overrun.
  _KF_IOREG_V small{};
  small.ch = 0;
  small.reg = 5;
  small.track = 1;
  small.cursor = -2;
  uint8_t tiny[8];
  small.buffer = tiny;
  small.capacity = sizeof tiny;
  EXPECT_FALSE(kflIoRegTrackRead(&small));
  EXPECT_EQ(4, small.error);

  // Format 0x200 allocates and links, the DTBs keep the cleared form.
  ASSERT_TRUE(Write(0, 6, {{5, Dev(2, "ignored")}}, 0x200));
  const int dtb = kfStore_Node(kfStore_Efcb(0, 6)->track[1].head)->dtb;
  std::vector<uint8_t> cleared(40, 0);
  memset(cleared.data() + 4, 0xFF, 12);
  EXPECT_EQ(cleared, std::vector<uint8_t>(Getp_dtbDevMain(0, dtb), Getp_dtbDevMain(0, dtb) + 40));
  EXPECT_FALSE(Write(0, 7, {{5, Dev(2, "x")}}, 0x100)) << "bad format word";
  EXPECT_EQ(0, RegPoolUsed(0) - 4) << "the failed writes gave their DTBs back";

  // A channel-12 track whose kind byte says device DTBs.
  ASSERT_TRUE(Write(12, 2, {{5, std::vector<uint8_t>(96, 1)}}));
  kfStore_Efcb(12, 2)->track[1].kind = 2;
  _KF_IOREG_V io{};
  io.ch = 12;
  io.reg = 2;
  io.track = 1;
  io.cursor = -2;
  uint8_t buf[96];
  io.buffer = buf;
  io.capacity = sizeof buf;
  EXPECT_FALSE(kflIoRegTrackRead(&io));
  EXPECT_EQ(1, io.error);
}

TEST_F(KfPoolTest, WriterKeepsRegistersTheStartCheckAccepts) {
  std::vector<Kf> many(99, Kf{1, Dev(2, "k")});
  ASSERT_TRUE(Write(7, 3, many));
  // The 100th append is refused.
  _KF_IOREG_V io{};
  io.ch = 7;
  io.reg = 3;
  io.track = 0;
  io.cursor = kfStore_Efcb(7, 3)->track[0].tail;
  uint8_t buf[40] = {};
  io.buffer = buf;
  io.capacity = sizeof buf;
  io.format = 0x300;
  EXPECT_FALSE(kflIoRegTrackWrite(&io));
  EXPECT_EQ(4, io.error);
  EXPECT_EQ(99, kflTrackLength(7, 3, 0));

  // Unequal tracks at the end of a write leave the register empty.
  _KF_IOREG_V w{};
  w.ch = 8;
  w.reg = 4;
  ASSERT_TRUE(kflIoRegWriteStart(&w));
  kflIoRegPrepare(8, 4);
  w.buffer = buf;
  w.capacity = sizeof buf;
  w.format = 0x300;
  w.cursor = -2;
  w.track = 0;
  ASSERT_TRUE(kflIoRegTrackWrite(&w));
  ASSERT_TRUE(kflIoRegTrackWrite(&w));
  w.cursor = -2;
  w.track = 1;
  ASSERT_TRUE(kflIoRegTrackWrite(&w));
  kfl_setTotalKF(8, 4, 2);
  MarkLog();
  const int nodes = NodesUsed();
  EXPECT_TRUE(kflIoRegWriteEnd(&w));
  EXPECT_TRUE(LogHas("kflIoRegWriteEnd: ch 8 reg 4 freed (2/1, n 2)"));
  EXPECT_TRUE(kfpRegIsEmpty(8, 4));
  EXPECT_EQ(nodes - 3, NodesUsed());

  // A count that disagrees with the tracks is freed as well.
  ASSERT_TRUE(Write(8, 5, {{1, Dev(2, "a")}}));
  kfl_setTotalKF(8, 5, 3);
  _KF_IOREG_V e{};
  e.ch = 8;
  e.reg = 5;
  ASSERT_TRUE(kflIoRegWriteStart(&e));
  EXPECT_TRUE(kflIoRegWriteEnd(&e));
  EXPECT_TRUE(kfpRegIsEmpty(8, 5));

  // What is left passes the start-up check untouched.
  MarkLog();
  kfInitFirst();
  EXPECT_FALSE(LogHas("EFCB Check Error"));
  EXPECT_EQ(99, kfl_getTotalKF(7, 3));
}

TEST_F(KfPoolTest, InfoReadAndRemain) {
  ASSERT_TRUE(Write(4, 10, {{10, Dev(2, "a")}, {10, Dev(2, "b")}}));
  _KF_IOREG_V io{};
  io.ch = 4;
  io.reg = 10;
  uint8_t buf[92];
  io.buffer = buf;
  io.capacity = sizeof buf;
  ASSERT_TRUE(kflIoRegInfoRead(&io));
  EXPECT_EQ(92, io.count);
  EXPECT_EQ(Efcb(4, 10), std::vector<uint8_t>(buf, buf + 92));
  // Storing the 1-keyframe working register into register 10 would free one DTB.
  ASSERT_TRUE(Write(4, 0, {{10, Dev(2, "w")}}));
  Kfinfo[4].curReg = 10;
  EXPECT_EQ(kflGetTotalBlankDtbReg(4, 0) + 1, kflGetRemainDtb(4, 0));
  Kfinfo[4].curReg = 0;
  EXPECT_EQ(kflGetTotalBlankDtbReg(4, 0), kflGetRemainDtb(4, 0));
  EXPECT_TRUE(kflIsAbleToSetRewAttr(4));
  EXPECT_FALSE(kfl_checkAttr(4));
}

}  // namespace
