// Attribute DTBs of the working registers: the dual buffer the menu writes
// into, the background's commit, the first-keyframe insert and the
// start-up rewind attributes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "keyframe/kf_attr.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {
using Bytes = std::vector<uint8_t>;
// Edits go through the dual buffer's write side, and the tests check the bytes and notifications
// that come out in the registers' attribute DTBs. WritePart stores an edit and announces it; Pass
// plays the background, and two passes carry an edit through. The links installed by SetUp turn
// each tally request into a line in the shared Tallies list, so a test can compare content, order
// and count. The last test replaces Pass with a free-running commit and swap loop against a writer
// thread.
std::vector<std::string>& Tallies() {
  static std::vector<std::string> v;
  return v;
}
void Note(const char* what, int a) { Tallies().push_back(std::string(what) + " " + std::to_string(a)); }

class KfAttrTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfAttr_ResetForTest();
    // The list is static and outlives a test, so leftovers from the previous one must go.
    Tallies().clear();
    KfAttrLinks& l = KfAttr_Links();
    // Device and register are packed into one number: device 4, register 0 is noted as "start
    // 4000".
    l.vtrStartTCTallyRequest = [](int dev, int reg) { Note("start", dev * 1000 + reg); };
    l.DEV_vtrActionTallyRequest = [](int dev, int reg) { Note("action", dev * 1000 + reg); };
    l.DEV_pbusRewEvntTallyRequest = [](int, int, int point) { Note("pbus", point); };
    l.DEV_vtrRegAttrTallyBackAllElement = [](int dev, int reg) { Note("all", dev * 1000 + reg); };
  }
  void TearDown() override {
    KfAttr_ResetForTest();
    KfFixture::TearDown();
  }
  // One background pass's attribute work: ids 0-2, then the swap.
  static void Pass() {
    // Committing before swapping means a fresh edit only changes sides in this pass; the next one
    // commits it.
    for (int id = 0; id < 3; ++id) kfAttrCommit(id);
    kfAttrSwap();
  }
  // Nothing checks `at` against `part`: the callers here use 4-byte parts, so part 17 has to come
  // with offset 17 * 4 = 68.
  static void WritePart(int region, int id, int part, int at, const Bytes& bytes) {
    TlEffAttrWrite txn;
    uint8_t* p = TL_DualEffAttrBuf_GetWriteAttr(region, id);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(nullptr, p);
    memcpy(p + at, bytes.data(), bytes.size());
    TL_DualEffAttrBuf_NotifyWriteAttrPart(region, part, id);
  }
  // A missing DTB becomes an empty vector, so the comparison fails instead of reading through
  // null.
  static Bytes Dtb(const uint8_t* p, int n) { return p ? Bytes(p, p + n) : Bytes(); }
};

TEST_F(KfAttrTest, StartTimecodePartReachesTheWorkRewindDtbWithinTwoPasses) {
  kflInitRewAttr();
  // The getter takes channel 4 as a bit mask, while WritePart and Kfinfo take the plain number.
  uint8_t* rew = kfl_VTRRegAttrGet(1 << 4, KF_ATTR_REWIND);
  ASSERT_NE(nullptr, rew);
  // Distinct values in all 40 bytes reveal a commit that touches more than bytes 4 to 7.
  for (int i = 0; i < 40; ++i) rew[i] = static_cast<uint8_t>(i);
  Bytes want = Dtb(rew, 40);
  const Bytes tc = {0x10, 0x20, 0x30, 0x01};
  memcpy(want.data() + 4, tc.data(), 4);
  Kfinfo[4].workModified = 0;

  WritePart(4, KF_ATTR_REWIND, 1, 4, tc);
  Pass();
  EXPECT_NE(want, Dtb(rew, 40)) << "written during this field: the next swap makes it the read side";
  Pass();
  EXPECT_EQ(want, Dtb(rew, 40));
  EXPECT_EQ(std::vector<std::string>{"start 4000"}, Tallies());
  EXPECT_EQ(1, Kfinfo[4].workModified);
  Pass();
  EXPECT_EQ(1u, Tallies().size()) << "committed once";
}

TEST_F(KfAttrTest, PbusPartsAndWholeWritesInOneField) {
  uint8_t seed[96];
  for (int i = 0; i < 96; ++i) seed[i] = static_cast<uint8_t>(0x80 + i);
  kfl_PBusRegAttrWrite(KF_ATTR_REWIND, seed);
  // Drops anything the seeding write noted, leaving only the part commits to be compared.
  Tallies().clear();
  uint8_t* rew = kfl_PBusRegAttrGet(KF_ATTR_REWIND);
  ASSERT_NE(nullptr, rew);
  Bytes want(seed, seed + 96);
  WritePart(12, KF_ATTR_REWIND, 3, 12, {1, 2, 3, 4});
  WritePart(12, KF_ATTR_REWIND, 17, 68, {5, 6, 7, 8});
  memcpy(want.data() + 12, "\x01\x02\x03\x04", 4);
  memcpy(want.data() + 68, "\x05\x06\x07\x08", 4);
  Pass();
  Pass();
  EXPECT_EQ(want, Dtb(rew, 96)) << "only entries 4 and 18 change";
  // Parts count from 0 but the tally's points from 1, so parts 3 and 17 are reported as 4 and 18.
  EXPECT_EQ((std::vector<std::string>{"pbus 4", "pbus 18"}), Tallies());
  EXPECT_TRUE(LogHas("+++ UPDATING PBUS DTB (PART) ...\n    Attr    : REWIND\n    DTB [3] : "));

  // A whole write and a part write of one slot in one field: the whole DTB.
  {
    TlEffAttrWrite txn;
    uint8_t* p = TL_DualEffAttrBuf_GetWriteAttr(12, KF_ATTR_REWIND);
    memset(p, 0x11, 96);
    TL_DualEffAttrBuf_NotifyWriteAttr(12, KF_ATTR_REWIND);
  }
  WritePart(12, KF_ATTR_REWIND, 0, 0, {0x22, 0x22, 0x22, 0x22});
  Pass();
  Pass();
  Bytes whole(96, 0x11);
  // The part was written over the filled slot, so the committed DTB has 4 bytes of 0x22 followed
  // by 92 of 0x11.
  memset(whole.data(), 0x22, 4);
  EXPECT_EQ(whole, Dtb(rew, 96));
  EXPECT_TRUE(LogHas("+++ UPDATED PBUS DTB ...\n    Attr    : REWIND\n"));

  EXPECT_EQ(nullptr, TL_DualEffAttrBuf_GetWriteAttr(12, 3));
  TL_DualEffAttrBuf* b = TL_DualEffAttrBuf_getStrct();
  EXPECT_EQ(nullptr, TL_RgnAttrBuf_getDTB(&b->side[0], 45));
  EXPECT_EQ(nullptr, kfl_getAttrDTB(15, 0, KF_ATTR_REWIND));
}

TEST_F(KfAttrTest, DefaultFirstKeyframeGoesOnlyIntoAnEmptyRegister) {
  TL_DualEffAttrBuf_insertVTRPlayDTB1st(2);
  Pass();
  Pass();
  ASSERT_EQ(1, kfl_getTotalKF(2, 0));
  // Track 0 holds the durations and track 1 the data, as in the fixture's Write.
  const KF_SUBDTB_DUR* dur = kfStore_SubDur(kfStore_KfDtb(2, 0, 0, 0));
  ASSERT_NE(nullptr, dur);
  EXPECT_EQ(30, dur->dur);
  EXPECT_EQ(0, dur->pause);
  const uint8_t* play = kfStore_DtbBytes(2, kfStore_KfDtb(2, 0, 1, 0), 2);
  ASSERT_NE(nullptr, play);
  EXPECT_EQ(40, play[0]);
  EXPECT_EQ(2, play[1]);
  EXPECT_EQ(Bytes(12, 0xFF), Bytes(play + 4, play + 16));
  EXPECT_EQ(0, play[16]);

  // A second request made from a stale mirror finds a keyframe there.
  const Bytes before = Efcb(2, 0);
  // The node count also catches a refused insert that takes nodes without changing the register.
  const int nodes = NodesUsed();
  TL_DualEffAttrBuf_insertVTRPlayDTB1st(2);
  Pass();
  Pass();
  EXPECT_EQ(before, Efcb(2, 0));
  EXPECT_EQ(nodes, NodesUsed());
  EXPECT_TRUE(LogHas("pnlBkgd_1stKFInsert: ch 2 reg 0 holds 1 keyframes"));
}

TEST_F(KfAttrTest, StartUpRewindAttributesAndAFailedTakeIsReported) {
  kflInitRewAttr();
  for (int d = 0; d < 12; ++d) {
    const uint8_t* rew = kfl_getAttrDTB(d, 0, KF_ATTR_REWIND);
    ASSERT_NE(nullptr, rew) << d;
    EXPECT_EQ(0, rew[1]) << d;
    EXPECT_EQ(Bytes(12, 0xFF), Bytes(rew + 4, rew + 16)) << d;
    EXPECT_GE(kfStore_Efcb(d, 0)->rewAttr, 1000) << "from the work pool";
  }
  // With the register pool of channel 3 used up, a register's attribute write fails and says so.
  uint8_t* rem = kfl_getDtbRem(3);
  std::vector<int> taken;
  // Only entries that were free are taken and remembered, so giving them back cannot release one
  // already in use.
  for (int i = 0; i < 1000; ++i)
    if (rem[i] == KF_REM_FREE) {
      rem[i] = KF_REM_USED;
      taken.push_back(i);
    }
  const uint8_t src[40] = {1, 2, 3};
  EXPECT_NE(0, kfl_setAttrDTB(3, 5, KF_ATTR_REWIND, src));
  EXPECT_EQ(nullptr, kfl_getAttrDTB(3, 5, KF_ATTR_REWIND));
  for (int i : taken) rem[i] = KF_REM_FREE;
  EXPECT_EQ(0, kfl_setAttrDTB(3, 5, KF_ATTR_REWIND, src));
  EXPECT_EQ(Bytes(src, src + 40), Dtb(kfl_getAttrDTB(3, 5, KF_ATTR_REWIND), 40));
  // The refused write left no tally; only the successful one did, as 3 * 1000 + 5.
  EXPECT_EQ(std::vector<std::string>{"all 3005"}, Tallies());
}

// A writer on another thread edits GPI outputs while the background
// commits and swaps: every edit lands once, none is lost or repeated.
TEST_F(KfAttrTest, PartWritesAcrossSwapsAreEachCommittedOnce) {
  // Static so that the captureless hook can reach it, and therefore cleared by hand.
  static std::vector<int> committed[8];
  for (auto& c : committed) c.clear();
  KfAttr_Links().DEV_gpiRewEvntTallyRequest = [](int, int output) {
    const uint8_t* rew = kfl_GpiRegAttrGet(KF_ATTR_REWIND);
    uint16_t v;
    memcpy(&v, rew + 2 * (output - 1), 2);
    committed[output - 1].push_back(v);
  };
  constexpr int kWrites = 10000;
  std::atomic<bool> done{false};
  // The committer's passes so far: the writer begins after the first and
  // waits for another half-way, so that the edits meet commits and swaps
  // however the machine schedules the two threads.
  std::atomic<int> passes{0};
  auto after_pass = [&](int n) {
    while (passes.load() < n) std::this_thread::yield();
  };
  std::thread writer([&] {
    after_pass(1);
    for (int i = 1; i <= kWrites; ++i) {
      // This wait cannot hang, because the committer keeps passing until `done` is set after the
      // last write.
      if (i == kWrites / 2) after_pass(passes.load() + 1);
      const uint16_t v = static_cast<uint16_t>(i);
      TlEffAttrWrite txn;
      uint8_t* p = TL_DualEffAttrBuf_GetWriteAttr(13, KF_ATTR_REWIND);
      memcpy(p + 2 * (i % 8), &v, 2);
      TL_DualEffAttrBuf_NotifyWriteAttrPart(13, i % 8, KF_ATTR_REWIND);
    }
    done.store(true);
  });
  while (!done.load()) {
    kfAttrCommit(KF_ATTR_REWIND);
    kfAttrSwap();
    ++passes;
  }
  writer.join();
  // The final edits may still be on the write side: this commit empties the read side, the swap
  // brings them over and the last commit stores them.
  kfAttrCommit(KF_ATTR_REWIND);
  kfAttrSwap();
  kfAttrCommit(KF_ATTR_REWIND);
  for (int out = 0; out < 8; ++out) {
    ASSERT_FALSE(committed[out].empty()) << out;
    // Values may skip, since a later edit of the same output can replace one not yet swapped, but
    // they must rise.
    for (size_t i = 1; i < committed[out].size(); ++i)
      ASSERT_LT(committed[out][i - 1], committed[out][i]) << "output " << out << ": a value committed twice or out of order";
    // Largest value up to kWrites that leaves remainder `out` modulo 8: for output 3, 9997 % 8 =
    // 5, giving 9995.
    const int last = kWrites - ((kWrites - out) % 8 + 8) % 8;
    EXPECT_EQ(last, committed[out].back()) << "output " << out << ": the last edit is committed";
  }
  EXPECT_GE(passes.load(), 2);
}
}  // namespace
