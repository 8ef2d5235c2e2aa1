// Whole-register operations: copy, move, swap, delete and merge, their
// labels and locks, and what a failed copy leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyframe/kf_attr.h"
#include "keyframe/kf_regop.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {
using Bytes = std::vector<uint8_t>;

// Drives whole-register commands on keyframe channels and checks both the registers and the shared
// pools of nodes and DTBs behind them. Most tests fill registers, build a big-endian command with
// Range or Words, pass it to Run, then compare names, labels, lock bits and pool counts. Some call
// the copy functions directly to see their return value. The channel comes from a bit mask in the
// command, so 0x0004 means channel 2. Tests that starve a pool or install a callback give it back
// before they end.
class KfRegOpTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfReg_ResetForTest();
  }
  // Undoes SetUp in reverse order, so the register reset still runs while the base fixture is up.
  void TearDown() override {
    KfReg_ResetForTest();
    KfFixture::TearDown();
  }
  // The text may have at most 8 characters, because it is copied by its own length into the 8-byte
  // label. Shorter text is padded with zeros.
  static void SetLabel(int ch, int reg, const char* text) {
    uint8_t l[8] = {};
    memcpy(l, text, strlen(text));
    kfl_setLabel(ch, static_cast<uint16_t>(reg), l);
  }
  // 0 after Run means that the channel has no command left in progress.
  static int Stage(int ch) { return Kfinfo[ch].cmdStage.load(); }
  // Builds a copy (0x22), move (0x23) or swap (0x26): code, source channel mask, first and last
  // register, destination channel mask, first destination register, mode. Register numbers are 16
  // bits wide on the wire, but the high byte is fixed at 0 here, so they must stay at or below
  // 255.
  static Bytes Range(uint8_t code, uint16_t region, int from, int to, uint16_t dregion, int dest, uint8_t mode) {
    return {code, static_cast<uint8_t>(region >> 8), static_cast<uint8_t>(region), 0, static_cast<uint8_t>(from), 0,
            static_cast<uint8_t>(to), static_cast<uint8_t>(dregion >> 8), static_cast<uint8_t>(dregion), 0,
            static_cast<uint8_t>(dest), mode};
  }
};

TEST_F(KfRegOpTest, OverlappingCopiesTakeTheOrderThatKeepsTheSource) {
  for (int r = 5; r <= 9; ++r) ASSERT_TRUE(Fill(2, r, 2, "r" + std::to_string(r)));
  const int nodes = NodesUsed();
  // Source 5-9 and destination 7-11 share 7-9, so the copy has to begin at the top with 9 to 11.
  // Beginning with 5 to 7 would overwrite r7 before it had been copied to 9.
  Run(Range(0x22, 0x0004, 5, 9, 0x0004, 7, 1));
  for (int r = 7; r <= 11; ++r) EXPECT_EQ("r" + std::to_string(r - 2) + ".1", Name(2, r, 1)) << r;
  // Two new registers times two keyframes times two nodes, one for the duration and one for the
  // data.
  EXPECT_EQ(nodes + 2 * 2 * 2, NodesUsed()) << "10 and 11 get chains of their own; 7-9 are replaced";
  EXPECT_EQ(0, Stage(2));

  // Upward: 7-11 -> 5-9, each taken before it is overwritten.
  Run(Range(0x22, 0x0004, 7, 11, 0x0004, 5, 1));
  for (int r = 5; r <= 9; ++r) EXPECT_EQ("r" + std::to_string(r) + ".0", Name(2, r, 0)) << r;
  // The copies hold their own DTBs: freeing a source leaves its copy.
  kfRegFree(2, 11);
  EXPECT_EQ("r9.1", Name(2, 9, 1));
}

// Mode bit 1 copies the data and bit 2 the label, so 3 copies both. The second half shows that a
// pair which cannot be copied does not stop the rest of the range.
TEST_F(KfRegOpTest, CopyModesLocksAndEmptySources) {
  struct Case {
    uint8_t mode;
    const char* data;   // name of keyframe 0 of register 20 after the copy
    const char* label;
  } cases[] = {{1, "s.0", "dst"}, {3, "s.0", "src"}, {2, "d.0", "src"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Fill(2, 10, 1, "s"));
    ASSERT_TRUE(Fill(2, 20, 1, "d"));
    SetLabel(2, 10, "src");
    SetLabel(2, 20, "dst");
    // Bit 0 of the file attribute is the lock; it is cleared so that the mode alone decides the
    // result.
    kfl_setFileAttr(2, 20, 0);
    Run(Range(0x22, 0x0004, 10, 10, 0x0004, 20, c.mode));
    EXPECT_EQ(c.data, Name(2, 20, 0)) << int(c.mode);
    EXPECT_EQ(c.label, Label(2, 20)) << int(c.mode);
  }

  // A locked destination and the destination of an empty source stay as they were.
  ASSERT_TRUE(Fill(2, 11, 1, "s2"));
  ASSERT_TRUE(Fill(2, 21, 1, "locked"));
  ASSERT_TRUE(Fill(2, 22, 1, "kept"));
  kfl_setFileAttr(2, 21, 1);
  const Bytes locked = Efcb(2, 21), kept = Efcb(2, 22);
  // The pairs are 10 to 20, 11 to the locked 21, and the empty 12 to 22.
  Run(Range(0x22, 0x0004, 10, 12, 0x0004, 20, 3));  // 12 is empty
  EXPECT_EQ(locked, Efcb(2, 21));
  EXPECT_EQ("locked.0", Name(2, 21, 0));
  EXPECT_EQ(kept, Efcb(2, 22));
  // Register 20 still held d.0 after the mode 2 round, so s.0 proves that this pair was copied.
  EXPECT_EQ("s.0", Name(2, 20, 0));
}

TEST_F(KfRegOpTest, CopyWithTooFewBlankDtbsFailsBeforeAnythingChanges) {
  ASSERT_TRUE(Fill(2, 10, 5, "s"));
  ASSERT_TRUE(Fill(2, 20, 2, "d"));
  // Leave 2 blank register DTBs: 2 + 2 held by the destination < 5.
  uint8_t* rem = kfl_getDtbRem(2);
  // Remembers which entries were marked here, so that the end of the test frees these and not the
  // ones the registers hold.
  std::vector<int> taken;
  int blank = kflGetTotalBlankDtbReg(2, 0);
  for (int i = 0; i < 1000 && blank > 2; ++i)
    if (rem[i] == KF_REM_FREE) {
      rem[i] = KF_REM_USED;
      taken.push_back(i);
      --blank;
    }
  const Bytes before = Efcb(2, 20);
  const int nodes = NodesUsed();
  // The destination's own DTBs count as available because the copy would replace them: 2 blank + 2
  // held = 4, one short of the 5 needed. The check comes before the destination is freed, which is
  // why its old content survives.
  EXPECT_EQ(0, kfcRegCopyEfcb(2, 10, 2, 20));
  EXPECT_TRUE(LogHas("kfcRegCopyEfcb:Error 1, [4/5]"));
  EXPECT_EQ(before, Efcb(2, 20));
  EXPECT_EQ("d.1", Name(2, 20, 1));
  EXPECT_EQ(nodes, NodesUsed());
  for (int i : taken) rem[i] = KF_REM_FREE;
}

// Unlike the DTB shortage, a node shortage shows up only after the old destination has been freed.
// The old content cannot come back then, so the partial copy is undone and an empty register with
// its default label remains.
TEST_F(KfRegOpTest, CopyThatRunsOutOfNodesMidwayLeavesTheDestinationEmpty) {
  ASSERT_TRUE(Fill(2, 10, 5, "s"));
  ASSERT_TRUE(Fill(2, 20, 2, "d"));
  const int pool = RegPoolUsed(2);
  // The destination's 4 nodes come free first: 5 durations, then 2 of 5 data keyframes.
  const std::vector<int> starve = StarveNodes(3);
  EXPECT_EQ(0, kfcRegCopyForce(2, 10, 2, 20));
  EXPECT_TRUE(LogHas("kfcRegCopyEfcb:Error 2:CH:2, Reg:20, Tr:1, Tl:0"));
  EXPECT_TRUE(kfpRegIsEmpty(2, 20));
  // A head of -1 marks a track without nodes.
  EXPECT_EQ(-1, kfStore_Efcb(2, 20)->track[0].head);
  EXPECT_EQ(-1, kfStore_Efcb(2, 20)->track[1].head);
  EXPECT_EQ("20", Label(2, 20));
  EXPECT_EQ(pool - 2, RegPoolUsed(2)) << "the destination's old DTBs and every partial copy are given back";
  GiveBack(starve);
  // With the starved nodes returned, the source's 5 keyframes account for all nodes in use.
  EXPECT_EQ(5 * 2, NodesUsed());
  EXPECT_EQ("s.4", Name(2, 10, 4));
}

TEST_F(KfRegOpTest, MoveAndSwapLabelsAndMarks) {
  ASSERT_TRUE(Fill(2, 10, 2, "a"));
  SetLabel(2, 10, "A");
  // Mode 1 moves the data alone, so register 30 shows its default label, which is its own number.
  Run(Range(0x23, 0x0004, 10, 10, 0x0004, 30, 1));
  EXPECT_TRUE(kfpRegIsEmpty(2, 10));
  EXPECT_EQ("A", Label(2, 10)) << "mode 1: the source keeps its old label";
  EXPECT_EQ("30", Label(2, 30));
  EXPECT_EQ("a.1", Name(2, 30, 1));

  // Mode 3: the label travels with the data, the source gets its default one.
  SetLabel(2, 30, "B");
  Run(Range(0x23, 0x0004, 30, 30, 0x0004, 31, 3));
  EXPECT_EQ("B", Label(2, 31));
  EXPECT_EQ("30", Label(2, 30));

  // Swap with mode 1 against an empty register (labels stay by number):
  // the register swapped in from the swap register is marked used, so an
  // empty source leaves its destination used without keyframes; an empty
  // destination leaves its source empty.
  SetLabel(2, 40, "E");
  Run(Range(0x26, 0x0004, 40, 40, 0x0004, 31, 1));
  EXPECT_EQ("a.0", Name(2, 40, 0));
  EXPECT_EQ(2, kfl_getTotalKF(2, 40));
  // Being empty and having no keyframes are separate states: register 31 is in use with a count of
  // 0 and no track nodes.
  EXPECT_FALSE(kfpRegIsEmpty(2, 31));
  EXPECT_EQ(0, kfl_getTotalKF(2, 31));
  EXPECT_EQ(-1, kfStore_Efcb(2, 31)->track[1].head);
  EXPECT_EQ("E", Label(2, 40));
  EXPECT_EQ("B", Label(2, 31));
  EXPECT_TRUE(kfpRegIsEmpty(2, 252)) << "the swap register is given back";
  Run(Range(0x26, 0x0004, 40, 40, 0x0004, 41, 1));
  EXPECT_TRUE(kfpRegIsEmpty(2, 40));
  EXPECT_EQ("a.1", Name(2, 41, 1));
  // Brings the data back to register 40, so that the label swap below runs between a register with
  // data and one without.
  Run(Range(0x26, 0x0004, 41, 41, 0x0004, 40, 1));

  // Labels only: mode 2 exchanges the two labels and nothing else.
  Run(Range(0x26, 0x0004, 31, 31, 0x0004, 40, 2));
  EXPECT_EQ("E", Label(2, 31));
  EXPECT_EQ("B", Label(2, 40));
  EXPECT_EQ("a.0", Name(2, 40, 0));
}

TEST_F(KfRegOpTest, DeleteSkipsLockedRegistersForceDeleteDoesNot) {
  for (int r = 1; r <= 3; ++r) ASSERT_TRUE(Fill(4, r, 1, "x"));
  kfl_setFileAttr(4, 2, 1);
  // 0x24 passes over locked registers. 0x34 below takes the same parameters, deletes them too and
  // clears the lock.
  Run({0x24, 0x00, 0x10, 0, 1, 0, 3, 0, 0});
  EXPECT_TRUE(kfpRegIsEmpty(4, 1));
  EXPECT_FALSE(kfpRegIsEmpty(4, 2));
  EXPECT_TRUE(kfpRegIsEmpty(4, 3));
  Run({0x34, 0x00, 0x10, 0, 1, 0, 3, 0, 0});
  EXPECT_TRUE(kfpRegIsEmpty(4, 2));
  EXPECT_EQ(0, kfl_getFileAttr(4, 2) & 1);
  EXPECT_EQ(0, NodesUsed());
}

// A register holds at most 99 keyframes: 60 + 40 is refused with A unchanged, 60 + 39 just fits.
TEST_F(KfRegOpTest, MergeAppendsBAndKeepsTheLimit) {
  ASSERT_TRUE(Fill(2, 10, 60, "a", 10));
  ASSERT_TRUE(Fill(2, 20, 40, "b", 3));
  // The first channel and register name A, which receives the keyframes; the second pair names B,
  // which is read and kept.
  const Bytes merge = {0x25, 0x00, 0x04, 0, 10, 0x00, 0x04, 0, 20, 0, 0};
  Run(merge);
  EXPECT_TRUE(LogHas("kfcRegMerge:Error 3"));
  EXPECT_EQ(60, kfl_getTotalKF(2, 10));

  kfRegFree(2, 20);
  ASSERT_TRUE(Fill(2, 20, 39, "b", 3));
  // An effect's duration runs to its last keyframe, so that keyframe's own duration is left out:
  // 59 x 10 for 60 keyframes. Once B follows, A's last 10 counts as well, giving 590 + 10 + 114 =
  // 714.
  kfl_setEffDur(2, 10, 590);  // 59 x 10
  kfl_setEffDur(2, 20, 114);  // 38 x 3
  Run(merge);
  EXPECT_EQ(99, kfl_getTotalKF(2, 10));
  EXPECT_EQ(99, kflTrackLength(2, 10, 0));
  EXPECT_EQ(99, kflTrackLength(2, 10, 1));
  EXPECT_EQ("a.59", Name(2, 10, 59));
  EXPECT_EQ("b.0", Name(2, 10, 60));
  EXPECT_EQ("b.38", Name(2, 10, 98));
  EXPECT_EQ(590u + 10u + 114u, kfl_getEffDur(2, 10)) << "A's old last keyframe now has a successor";
  EXPECT_EQ(39, kfl_getTotalKF(2, 20));
}

TEST_F(KfRegOpTest, MergeThatRunsOutOfNodesLeavesAAsItWas) {
  ASSERT_TRUE(Fill(2, 10, 5, "a"));
  ASSERT_TRUE(Fill(2, 20, 4, "b"));
  const Bytes a = Efcb(2, 10);
  const int pool = RegPoolUsed(2);
  // Appending 4 keyframes needs 8 nodes, so 6 let the merge begin and fail partway.
  const std::vector<int> starve = StarveNodes(6);  // 4 durations, then 2 of 4 data keyframes
  Run({0x25, 0x00, 0x04, 0, 10, 0x00, 0x04, 0, 20, 0, 0});
  EXPECT_TRUE(LogHas("kfcRegMergeEfcb:Error 1"));
  EXPECT_TRUE(LogHas("kfcRegMerge:Error 4"));
  EXPECT_EQ(a, Efcb(2, 10));
  // The nodes lie outside the EFCB, so the chains are measured as well as the EFCB bytes compared.
  EXPECT_EQ(5, kflTrackLength(2, 10, 0));
  EXPECT_EQ(5, kflTrackLength(2, 10, 1));
  EXPECT_EQ(pool, RegPoolUsed(2));
  EXPECT_EQ(6, kfstore::kNodes - NodesUsed()) << "every node taken for the append is free again";
  GiveBack(starve);
}

TEST_F(KfRegOpTest, CopyIntoTheWorkRegisterTakesTheRewindAttributeNotTheSpecial) {
  int tallies = 0;
  // The callback captures nothing and reaches the local counter through this static pointer.
  static int* seen;
  seen = &tallies;
  // An expected call adds 1 and any other adds 100, so a total of 2 means exactly two calls, both
  // for channel 7, register 0.
  KfAttr_Links().DEV_vtrRegAttrTallyBackAllElement = [](int dev, int reg) { *seen += dev == 7 && reg == 0 ? 1 : 100; };
  ASSERT_TRUE(Fill(7, 5, 1, "r"));
  KF_ADD_DTB req{-1, 0, -1, 2};
  KF_EFCB* src = kfStore_Efcb(7, 5);
  src->rewAttr = static_cast<int16_t>(kflGetBlankDtbReg(7, &req));
  // A marker byte in the source's rewind DTB, to tell copied content from a shared index.
  kfStore_DtbBytes(7, src->rewAttr, 2)[16] = 'R';
  KF_EFCB* work = kfStore_Efcb(7, 0);
  work->spAttr = static_cast<int16_t>(kflGetBlankDtbWork(7, &req));
  const int16_t special = work->spAttr;
  ASSERT_EQ(1, kfcRegCopyEfcb(7, 5, 7, 0));
  ASSERT_GE(work->rewAttr, 1000) << "from the work pool";
  EXPECT_NE(src->rewAttr, work->rewAttr);
  EXPECT_EQ('R', kfStore_DtbBytes(7, work->rewAttr, 2)[16]);
  EXPECT_EQ(special, work->spAttr);
  EXPECT_EQ(2, tallies) << "before and after";
  EXPECT_FALSE(kflRegCopyEfcbTriggerSetBefore(0, 12, 5)) << "a device and the P-BUS are not one kind";
  EXPECT_FALSE(kflInitEfcbTriggerSet(15, 5));
  // Removes the callback, which would otherwise write through a pointer to a local that is gone
  // after this test.
  KfAttr_Links() = KfAttrLinks{};
}

// ---- lock, dissolve, attribute, label ---------------------------------------------------------
bool RegChanged(int ch, int reg) {
  for (const KF_CTRL_TBL& t : kfCtrlTbl)
    if (!(t.regChanged[ch][(reg - 1) / 8] >> ((reg - 1) % 8) & 1)) return false;
  return true;
}
// Builds a command from a code, a channel mask and 16-bit words, high byte first.
Bytes Words(uint8_t code, uint16_t region, std::initializer_list<uint16_t> words) {
  Bytes b{code, static_cast<uint8_t>(region >> 8), static_cast<uint8_t>(region)};
  for (uint16_t w : words) {
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
  }
  return b;
}

TEST_F(KfRegOpTest, LockLocksOnlyUsedRegistersAndFlagsThemAll) {
  ASSERT_TRUE(Fill(3, 1, 1, "a"));
  ASSERT_TRUE(Fill(3, 3, 1, "c"));
  Run(Words(0x27, 0x0008, {1, 4}));
  EXPECT_EQ(1, kfcRegLockCheck(3, 1));
  EXPECT_EQ(0, kfl_getFileAttr(3, 2) & 1) << "an empty register is not locked";
  EXPECT_EQ(1, kfcRegLockCheck(3, 3));
  // The empty registers 2 and 4 are flagged too, although the lock passed them by.
  for (int r = 1; r <= 4; ++r) EXPECT_TRUE(RegChanged(3, r)) << r;
  // A copy onto the locked register leaves it; the empty one takes it.
  ASSERT_TRUE(Fill(3, 10, 1, "new"));
  Run(Range(0x22, 0x0008, 10, 10, 0x0008, 3, 1));
  Run(Range(0x22, 0x0008, 10, 10, 0x0008, 2, 1));
  EXPECT_EQ("c.0", Name(3, 3, 0));
  EXPECT_EQ("new.0", Name(3, 2, 0));
  Run(Words(0x28, 0x0008, {1, 4}));
  EXPECT_EQ(0, kfcRegLockCheck(3, 1));
  EXPECT_EQ(0, kfcRegLockCheck(3, 3));
}

// A range command flags its registers together once the range is done:
// exactly the ones it changed, in every control table, and nothing past
// register 250 or on another channel.
TEST_F(KfRegOpTest, RangeDeletesFlagExactlyTheRegistersTheyChanged) {
  auto clear = [] {
    for (KF_CTRL_TBL& t : kfCtrlTbl) memset(t.regChanged, 0, sizeof t.regChanged);
  };
  auto others_clear = [](int ch) {
    for (const KF_CTRL_TBL& t : kfCtrlTbl)
      for (int c = 0; c < 16; ++c)
        for (uint8_t b : t.regChanged[c])
          if (c != ch && b != 0) return false;
    return true;
  };
  for (int r : {3, 5, 7}) ASSERT_TRUE(Fill(4, r, 2, "x"));
  kfl_setFileAttr(4, 5, 1);               // locked: a delete passes it by
  // From kflIoRegReadStart to kflIoRegReadEnd the register counts as being read, and deletes leave
  // it alone.
  _KF_IOREG_V save{};  // a file save reading it: passed by too
  save.ch = 4;
  save.reg = 7;
  ASSERT_TRUE(kflIoRegReadStart(&save));
  // Drops any flags raised by the preparation, so that what follows comes from the delete.
  clear();
  Run(Words(0x24, 0x0010, {2, 8}));
  for (int r = 1; r <= 9; ++r) {
    // The empty registers 2, 4, 6 and 8 are expected to be flagged as well; the locked 5 and the
    // held 7 are not.
    const bool changed = r >= 2 && r <= 8 && r != 5 && r != 7;
    EXPECT_EQ(changed, RegChanged(4, r)) << r;
    // A false RegChanged would still allow a stray bit in some table, so the tables are checked
    // one by one.
    for (const KF_CTRL_TBL& t : kfCtrlTbl)
      EXPECT_EQ(changed, (t.regChanged[4][(r - 1) / 8] >> ((r - 1) % 8) & 1) != 0) << "register " << r;
  }
  EXPECT_TRUE(kfpRegIsEmpty(4, 3));
  EXPECT_FALSE(kfpRegIsEmpty(4, 5));
  EXPECT_FALSE(kfpRegIsEmpty(4, 7));
  EXPECT_TRUE(others_clear(4));
  // Must end before the forced delete, which is expected to free register 7 too.
  kflIoRegReadEnd(&save);

  clear();
  Run(Words(0x34, 0x0010, {1, 250}));
  EXPECT_EQ(0, NodesUsed());
  for (const KF_CTRL_TBL& t : kfCtrlTbl) {
    // 31 full bytes cover registers 1 to 248; 249 and 250 are bits 0 and 1 of byte 31.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(0xFF, t.regChanged[4][i]) << i;
    EXPECT_EQ(0x03, t.regChanged[4][31]) << "registers 249 and 250, nothing past them";
  }
  EXPECT_TRUE(others_clear(4));
}

TEST_F(KfRegOpTest, AttributeMaskSetsTheLockAndEffectBitFromTheirValueBits) {
  static std::vector<Bytes> answers;
  answers.clear();
  KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { answers.emplace_back(a, a + n); };
  ASSERT_TRUE(Fill(2, 5, 1, "x"));
  kfl_setFileAttr(2, 5, 1);
  // The words are first register, last register, value and mask. A mask bit selects what to change
  // and the value says how: the lock uses 0x0200 in both, the effect bit is selected by 0x0010 and
  // set by value 0x1000.
  Run(Words(0x2B, 0x0004, {5, 6, 0x0000, 0x0200}));  // 6 is empty: skipped
  EXPECT_EQ(0, kfcRegLockCheck(2, 5)) << "mask 0x0200 with value 0 unlocks";
  Run(Words(0x2B, 0x0004, {5, 5, 0x1000, 0x0010}));
  EXPECT_EQ(0x10, kfl_getEffAttr(2, 5) & 0x10);
  EXPECT_EQ(0, kfl_getEffAttr(2, 6));
  const uint8_t read[] = {0x2B, 0x00, 0x04, 0x00, 0x05};
  // The length passed is two more than the number of bytes in the buffer.
  kfcRegReadV2(-1, read, sizeof read + 2);
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ(0x11, answers[0][19]) << "keyframes and effect attribute bit 4";
  Run(Words(0x2B, 0x0004, {5, 5, 0x0200, 0x0200}));
  EXPECT_EQ(1, kfcRegLockCheck(2, 5)) << "and 0x0200 locks again";
  KfCtrl_Links() = KfCtrlLinks{};
}

TEST_F(KfRegOpTest, DissolveIsCutAndSkipsLockedEmptyAndHeldRegisters) {
  SetRate(0);  // 30 fps
  for (int r : {1, 3, 4}) ASSERT_TRUE(Fill(2, r, 1, "d"));
  kfl_setFileAttr(2, 1, 1);
  _KF_IOREG_V file{};
  file.ch = 2;
  file.reg = 4;
  ASSERT_TRUE(kflIoRegReadStart(&file)) << "a file transfer reads register 4";
  // The words before the command, against which the skipped registers are compared.
  const uint16_t d0 = kfStore_Efcb(2, 1)->dissolve, d2 = kfStore_Efcb(2, 2)->dissolve, d4 = kfStore_Efcb(2, 4)->dissolve;
  // The top bit switches the dissolve on and the rest is its length in frames. 0x0FFF is 4095
  // frames and is cut to 0x0707 = 1799, one frame short of a minute at 30 fps.
  Run(Words(0x2A, 0x0004, {0, 4, 0x8FFF}));
  EXPECT_EQ(0x8707, kfStore_Efcb(2, 0)->dissolve) << "the working register is always changed";
  EXPECT_EQ(d0, kfStore_Efcb(2, 1)->dissolve) << "locked";
  EXPECT_EQ(d2, kfStore_Efcb(2, 2)->dissolve) << "empty";
  EXPECT_EQ(0x8707, kfStore_Efcb(2, 3)->dissolve);
  EXPECT_EQ(d4, kfStore_Efcb(2, 4)->dissolve) << "held by the file transfer";
  kflIoRegReadEnd(&file);
  EXPECT_EQ(0, Stage(2));

  // The temporary dissolve: the working register's word and change byte 0
  // bit 0x01 in all 8 tables, without a request.
  for (KF_CTRL_TBL& t : kfCtrlTbl) t.change[5][0] = 0;
  // 0x801E is a 30-frame dissolve, within the limit, so it is stored unchanged.
  Run(Words(0x2A, 0x0020, {0, 0, 0x801E}));
  EXPECT_EQ(0x801E, kfStore_Efcb(5, 0)->dissolve);
  for (const KF_CTRL_TBL& t : kfCtrlTbl) EXPECT_EQ(0x01, t.change[5][0] & 0x01);
  EXPECT_EQ(0, Kfinfo[5].regCmd);
  EXPECT_EQ(0, Stage(5));
}

TEST_F(KfRegOpTest, LabelGoesOnlyToUnlockedRegistersWithKeyframes) {
  ASSERT_TRUE(Fill(6, 7, 1, "l"));
  ASSERT_TRUE(Fill(6, 8, 1, "l"));
  kfl_setFileAttr(6, 8, 1);
  Kfinfo[6].curReg = 7;
  // Sends a label command: channel mask 0x0040 for channel 6, the register, then always 8 label
  // bytes, padded with zeros.
  auto label = [](int reg, const char* text) {
    Bytes b{0x2F, 0x00, 0x40, 0x00, static_cast<uint8_t>(reg)};
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(i < static_cast<int>(strlen(text)) ? text[i] : 0));
    Run(b);
  };
  label(7, "OPENER");
  label(8, "LOCKED");
  label(9, "EMPTY");
  EXPECT_EQ("OPENER", Label(6, 7));
  EXPECT_EQ("OPENER", Label(6, 0)) << "the current register's label is the working register's too";
  // Both refused registers still show their default label, the register number.
  EXPECT_EQ("8", Label(6, 8));
  EXPECT_EQ("9", Label(6, 9));
  EXPECT_TRUE(RegChanged(6, 7));
}
}  // namespace
