// Store, recall and their undo: what each leaves in the target, the working
// register and the undo registers, the auto-save and the failures that
// change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyframe/kf_recall.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_run.h"
#include "kf_fixture.h"

using namespace kf_test;

namespace {
using Bytes = std::vector<uint8_t>;

class KfRecallTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfReg_ResetForTest();
  }
  void TearDown() override {
    KfReg_ResetForTest();
    KfFixture::TearDown();
  }
  // The region is a bitmap sent high byte first, with bit n for channel n: 0x0004 is channel 2.
  // The register's high byte is fixed at 0, so this helper reaches registers up to 255.
  static Bytes Store(uint16_t region, int reg) {
    return {0x20, static_cast<uint8_t>(region >> 8), static_cast<uint8_t>(region), 0, static_cast<uint8_t>(reg)};
  }
  static Bytes Recall(uint16_t region, int reg, uint8_t table = 0) {
    return {0x21, table, static_cast<uint8_t>(region >> 8), static_cast<uint8_t>(region), 0, static_cast<uint8_t>(reg)};
  }
  // Kind 0 undoes a store, kind 1 a recall.
  static Bytes Undo(uint16_t region, uint8_t kind) {
    return {0x2E, static_cast<uint8_t>(region >> 8), static_cast<uint8_t>(region), kind};
  }
  void AutoSave(int ch, bool on) { Eng()[9868 + ch] = on ? 1 : 0; }
};

TEST_F(KfRecallTest, StoreOfAnEmptyWorkRegisterAndItsUndoAndRedo) {
  ASSERT_TRUE(Fill(2, 5, 2, "old"));
  // Register 0 is the working register and was not filled, so the store empties register 5, whose
  // old contents move to register 254 for the undo.
  Run(Store(0x0004, 5));
  EXPECT_TRUE(kfpRegIsEmpty(2, 5));
  EXPECT_EQ("5", Label(2, 5));
  EXPECT_EQ("old.1", Name(2, 254, 1));
  EXPECT_EQ(5, Kfinfo[2].curReg);
  // Bit 2 says that a record is available, bit 1 that keyframes were written, and bit 0, checked
  // below, that the store is at present undone.
  EXPECT_EQ(4, StoreUndo[2].flags & 6) << "available, no keyframes written";

  Run(Undo(0x0004, 0));
  EXPECT_EQ("old.1", Name(2, 5, 1));
  EXPECT_EQ(2, kfl_getTotalKF(2, 5));
  EXPECT_EQ(1, StoreUndo[2].flags & 1);
  Run(Undo(0x0004, 0));
  EXPECT_EQ(0, kfl_getTotalKF(2, 5)) << "a second undo redoes the store";
  EXPECT_EQ("old.1", Name(2, 254, 1));
  EXPECT_EQ(0, StoreUndo[2].flags & 1);
  // The swaps must leave nothing behind in register 252.
  EXPECT_TRUE(kfpRegIsEmpty(2, 252));
}

TEST_F(KfRecallTest, StoreIntoALockedOrTooSmallTargetChangesNothing) {
  ASSERT_TRUE(Fill(2, 0, 3, "work"));
  ASSERT_TRUE(Fill(2, 5, 1, "locked"));
  kfl_setFileAttr(2, 5, 1);
  const Bytes locked = Efcb(2, 5);
  Run(Store(0x0004, 5));
  EXPECT_TRUE(LogHas("kfcRegStore:Error(Locked) (2(2), 5(5))"));
  EXPECT_EQ(locked, Efcb(2, 5));
  EXPECT_EQ(0, StoreUndo[2].flags);

  uint8_t* rem = kfl_getDtbRem(2);
  std::vector<int> taken;
  // Uses up free DTBs until the count for register 0 is down to 1, too few for the 3 keyframes of
  // the working register. The entries taken are freed again at the end.
  for (int i = 0; i < 1000; ++i)
    if (rem[i] == KF_REM_FREE && kflGetTotalBlankDtbReg(2, 0) > 1) {
      rem[i] = KF_REM_USED;
      taken.push_back(i);
    }
  Run(Store(0x0004, 6));
  EXPECT_TRUE(LogHas("kfcRegStore:Error(No Space) (2(2), 0)"));
  EXPECT_TRUE(kfpRegIsEmpty(2, 6));
  EXPECT_EQ(0, Kfinfo[2].curReg);
  for (int i : taken) rem[i] = KF_REM_FREE;
}

// The failure has to strike midway, with the target's move already paid for in nodes, to show that
// the target, the undo record and the current register all come out unchanged.
TEST_F(KfRecallTest, StoreThatRunsOutOfNodesLeavesTargetAndRecordAsTheyWere) {
  ASSERT_TRUE(Fill(2, 5, 1, "first"));
  Run(Store(0x0004, 7));  // a record to keep: store 7 (empty work)
  const KfStoreUndo record = StoreUndo[2];
  ASSERT_TRUE(Fill(2, 0, 5, "work"));
  const Bytes target = Efcb(2, 5);
  // Free nodes for the target's move (2), then 5 durations and 2 of 5 data keyframes.
  std::vector<int> starve;
  uint8_t* lst = kfStore_DtbLstrem();
  int free = 0;
  for (int i = 0; i < kfstore::kNodes; ++i) free += lst[i] == KF_REM_FREE;
  // Leaves 9 free nodes, 2 + 5 + 2. The whole store needs 2 + 5 + 5 = 12, so it fails on the third
  // data keyframe.
  for (int i = 0; i < kfstore::kNodes && free > 9; ++i)
    if (lst[i] == KF_REM_FREE) {
      lst[i] = KF_REM_USED;
      starve.push_back(i);
      --free;
    }
  Run(Store(0x0004, 5));
  EXPECT_EQ(target, Efcb(2, 5));
  EXPECT_EQ("first.0", Name(2, 5, 0));
  EXPECT_EQ(record.reg, StoreUndo[2].reg);
  EXPECT_EQ(record.flags, StoreUndo[2].flags);
  EXPECT_EQ(7, Kfinfo[2].curReg);
  for (int i : starve) lst[i] = KF_REM_FREE;
}

TEST_F(KfRecallTest, RecallReplacesTheWorkRegisterAndItsUndoSwapsBack) {
  ASSERT_TRUE(Fill(0, 5, 2, "five"));
  kfl_setFileAttr(0, 5, 1);
  // Bit 15 marks the dissolve as set, with its length in the low bits; the working copy must come
  // out without that bit.
  kfStore_Efcb(0, 5)->dissolve = 0x8000 | 20;
  ASSERT_TRUE(Fill(0, 0, 1, "work"));
  Kfinfo[0].curPos[0] = 12;
  Run(Recall(0x0001, 5));
  EXPECT_EQ("five.1", Name(0, 0, 1));
  EXPECT_EQ(0, kfl_getFileAttr(0, 0) & 1) << "the lock stays with the register";
  EXPECT_EQ(2, kfl_getTotalKF(0, 0));
  EXPECT_EQ(0, kfStore_Efcb(0, 0)->dissolve & 0x8000);
  EXPECT_EQ(5, Kfinfo[0].curReg);
  EXPECT_EQ("work.0", Name(0, 253, 0));
  EXPECT_EQ(6, RecallUndo[0].flags & 6) << "available, a used register loaded";
  EXPECT_EQ(0, Kfinfo[0].cmdStage.load());
  EXPECT_EQ(4, Kfinfo[0].recallMode);
  EXPECT_EQ(kfStore_Efcb(0, 0), Kfinfo[0].curEfcb);

  // The undo exchanges registers 0 and 253, so the recalled contents now wait in 253.
  Run(Undo(0x0001, 1));
  EXPECT_EQ("work.0", Name(0, 0, 0));
  EXPECT_EQ("five.1", Name(0, 253, 1));
  EXPECT_EQ(0, Kfinfo[0].curReg);
  EXPECT_EQ(7, Kfinfo[0].runMode) << "stands by at the recorded position";
  EXPECT_EQ(1, Kfinfo[0].runState.load());
  EXPECT_EQ(0.0, Kfinfo[0].curPos[0]) << "the recall had set the position to 0";
  EXPECT_TRUE(kfpRegIsEmpty(0, 252));
}

// A recall lands on another keyframe: the status refresh that goes with its
// standby says so, and the next in-between pass stops by force on it. A
// standby refused by an edit command in progress still leaves the status of
// the recalled register.
TEST_F(KfRecallTest, RecallRefreshesTheStatusOnceWithItsStandby) {
  struct Case {
    const char* name;
    uint8_t setting;  // recall mode
    bool refused;
  } cases[] = {{"mode 1", 1, false}, {"mode 2", 2, false}, {"refused", 1, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Fill(0, 0, 3, "work"));
    ASSERT_TRUE(Fill(0, 5, 2, "five"));
    KF_INFO& k = Kfinfo[0];
    k.curReg = 0;
    k.curEfcb = kfStore_Efcb(0, 0);
    // Position 25 puts the status on keyframe 3, so a recall that ends on keyframe 1 is a real
    // change.
    k.curPos[0] = k.curPos[1] = 25;
    kfcCrntStatGet(0);
    ASSERT_EQ(3, k.curKf) << c.name;
    k.recallSetting = c.setting;
    if (c.refused) {
      // The refused case sets up an edit command in progress by hand and calls the recall step
      // directly. Both fields are cleared afterwards, since a channel left at a non-zero stage
      // counts as busy.
      k.recallMode = c.setting;  // as the queue step sets it
      k.editCmd = 1;
      k.cmdStage.store(1);
      kfcRegPreRecall(0, 0, 5);
      EXPECT_EQ(0, k.runState.load()) << c.name << ": the standby was refused";
      EXPECT_EQ(kfStore_Efcb(0, 5)->track[1].head, k.nbr[1][1]) << c.name;
      k.editCmd = 0;
      k.cmdStage.store(0);
    } else {
      Run(Recall(0x0001, 5));
      ASSERT_EQ(5, k.curReg) << c.name;
      EXPECT_EQ(1, k.runState.load()) << c.name;
    }
    EXPECT_EQ(1, k.curKf) << c.name;
    EXPECT_TRUE(k.kfChanged) << c.name;
    kfCtrlTbl[0].run.track[0] = 1;
    // Any value but -1 would serve: it shows that the in-between pass itself wrote the -1.
    nStopByForceTime2[0] = 77;
    kfcInbetweenRun(0, 0);
    EXPECT_EQ(-1, nStopByForceTime2[0]) << c.name << ": the in-between pass stops by force";
  }
}

TEST_F(KfRecallTest, RecallUndoWithNothingRecalledChangesNothing) {
  ASSERT_TRUE(Fill(0, 0, 1, "work"));
  const Bytes work = Efcb(0, 0);
  Run(Undo(0x0001, 1));
  EXPECT_TRUE(LogHas("kfcRegRecall_undo:Undo Buffer Empty"));
  EXPECT_EQ(work, Efcb(0, 0));
}

TEST_F(KfRecallTest, AutoSaveWritesTheEditBackAndAStoreUndoFindsIt) {
  // Both rounds use the same registers, so each fills them anew and clears curReg. Otherwise
  // register 6 would still be current from the first round, and the next recall could save into
  // it.
  for (bool on : {false, true}) {
    ASSERT_TRUE(Fill(2, 5, 1, "five"));
    ASSERT_TRUE(Fill(2, 6, 1, "six"));
    Kfinfo[2].curReg = 0;
    AutoSave(2, on);
    Run(Recall(0x0004, 5));
    ASSERT_EQ(5, Kfinfo[2].curReg);
    ASSERT_TRUE(Fill(2, 0, 2, "edit"));  // the edit
    // The mark that goes with an edit is set by hand. With auto-save on, the next recall uses it
    // to write register 0 back to register 5 before loading register 6.
    Kfinfo[2].workModified = 1;
    Run(Recall(0x0004, 6));
    EXPECT_EQ("six.0", Name(2, 0, 0));
    if (!on) {
      EXPECT_EQ("five.0", Name(2, 5, 0)) << "auto-save off";
      continue;
    }
    EXPECT_EQ("edit.1", Name(2, 5, 1)) << "auto-save on";
    EXPECT_EQ(0, Kfinfo[2].workModified);
    // The undo of that save gives register 5 its old contents back.
    Run(Undo(0x0004, 0));
    EXPECT_EQ("five.0", Name(2, 5, 0));
    EXPECT_EQ(1, kfl_getTotalKF(2, 5));
  }
}

TEST_F(KfRecallTest, AutoSaveThatRunsOutOfNodesKeepsTheStoreUndo) {
  ASSERT_TRUE(Fill(2, 7, 2, "seven"));
  ASSERT_TRUE(Fill(2, 0, 1, "w"));
  Run(Store(0x0004, 7));  // register 7's old contents wait in the store undo register
  ASSERT_EQ("seven.1", Name(2, 254, 1));
  const KfStoreUndo record = StoreUndo[2];
  ASSERT_TRUE(Fill(2, 5, 1, "five"));
  ASSERT_TRUE(Fill(2, 6, 1, "six"));
  Kfinfo[2].curReg = 0;
  AutoSave(2, true);
  Run(Recall(0x0004, 5));
  ASSERT_EQ(5, Kfinfo[2].curReg);
  ASSERT_TRUE(Fill(2, 0, 5, "edit"));
  Kfinfo[2].workModified = 1;
  // Room for register 5's move to the undo register, not for the 5 keyframes' copy.
  const std::vector<int> starve = StarveNodes(5);
  Run(Recall(0x0004, 6));
  EXPECT_TRUE(LogHas("kfcRegRecall:Error(No Space) (2(2), 0)"));
  EXPECT_EQ("five.0", Name(2, 5, 0));
  EXPECT_EQ("seven.1", Name(2, 254, 1)) << "the older store can still be undone";
  EXPECT_EQ(record.reg, StoreUndo[2].reg);
  EXPECT_EQ(record.index, StoreUndo[2].index);
  EXPECT_EQ(record.flags, StoreUndo[2].flags);
  GiveBack(starve);
}

TEST_F(KfRecallTest, RecallOfTheCurrentRegisterOnlyRewinds) {
  ASSERT_TRUE(Fill(1, 5, 2, "five"));
  Run(Recall(0x0002, 5));
  ASSERT_EQ(5, Kfinfo[1].curReg);
  // These contents differ from register 5, so a reload would show. As register 5 is already
  // current, the recall only sets the position back to 0 and asks for a status refresh.
  ASSERT_TRUE(Fill(1, 0, 3, "edited"));
  Kfinfo[1].curPos[0] = 15;
  const Bytes work = Efcb(1, 0);
  Run(Recall(0x0002, 5));
  EXPECT_EQ(0.0, Kfinfo[1].curPos[0]);
  EXPECT_EQ(work, Efcb(1, 0)) << "the working register is not touched";
  EXPECT_EQ(0, Kfinfo[1].cmdStage.load());
  EXPECT_EQ(0, Kfinfo[1].regCmd);
  EXPECT_EQ(1, Kfinfo[1].statusRefresh);
}

// A command that must follow a recall (the macro edit's placing of its
// edit point) waits until the engine has the register: not while the
// recall is still queued (another register current, no recall under way
// yet), nor while it is carried out, but once it is through.
TEST_F(KfRecallTest, RegisterCountsAsRecalledOnlyOnceTheRecallIsThrough) {
  ASSERT_TRUE(Fill(2, 5, 2, "five"));
  Kfinfo[2].curReg = 3;
  const Bytes recall = Recall(0x0004, 5);
  struct Step {
    const char* what;
    // Lambdas without captures convert to plain function pointers, so the command is handed in as
    // an argument.
    void (*step)(const Bytes& cmd);
    bool recalled;
  };
  // The steps take one command through its four calls: queue, hand-over, background work and the
  // main step that ends it. Register 5 counts as recalled only after the last, and register 3
  // after none of them, though it was current at the start.
  const Step steps[] = {
      {"queued", [](const Bytes& c) { kfcRegWriteQue(1, c.data(), static_cast<int>(c.size()) + 2); }, false},
      {"handed over", [](const Bytes&) { kfcRegBkGdQue(); }, false},
      {"carried out", [](const Bytes&) { kfcRegBkGd(2); }, false},
      {"through", [](const Bytes&) { kfcRegMain(2); }, true},
  };
  EXPECT_FALSE(kfRegRecalled(2, 5)) << "before";
  for (const Step& s : steps) {
    s.step(recall);
    EXPECT_EQ(s.recalled, kfRegRecalled(2, 5)) << s.what;
    EXPECT_FALSE(kfRegRecalled(2, 3)) << s.what << ": the register current before";
  }
  EXPECT_EQ(5, Kfinfo[2].curReg);
  // Channels run from 0 to 15; the values just outside on either side give false.
  EXPECT_FALSE(kfRegRecalled(-1, 5));
  EXPECT_FALSE(kfRegRecalled(16, 5));
}

TEST_F(KfRecallTest, TemporaryDissolveActsOnTheNextRecallOnly) {
  SetRate(0);
  ASSERT_TRUE(Fill(3, 5, 1, "five"));
  ASSERT_TRUE(Fill(3, 6, 1, "six"));
  Kfinfo[3].recallSetting = 1;  // dissolve
  // Region 0x0008 is channel 3, and 0x801E is bit 15 plus a length of 30 frames, which the recall
  // turns into 60 fields.
  Run({0x2A, 0x00, 0x08, 0, 0, 0, 0, 0x80, 0x1E});
  Run(Recall(0x0008, 5));
  EXPECT_EQ(1, Kfinfo[3].dissolveOn);
  EXPECT_EQ(60, Kfinfo[3].dissolveLength) << "30 frames, counted in fields";
  EXPECT_EQ(0, kfStore_Efcb(3, 0)->dissolve & 0x8000);
  // Cleared by hand, so a second recall that still used the temporary dissolve would set it again
  // and be seen.
  Kfinfo[3].dissolveOn = 0;
  Run(Recall(0x0008, 6));
  EXPECT_EQ(0, Kfinfo[3].dissolveOn);
}

TEST_F(KfRecallTest, RecallOfAnEmptyRegisterKeepsItsLabelAndAttributes) {
  ASSERT_TRUE(Fill(4, 0, 2, "work"));
  uint8_t label[8] = {'E', 'M', 'P', 'T', 'Y'};
  // Register 9 gets a label and attributes but no keyframes. The recall empties the working
  // register and still carries these over.
  kfl_setLabel(4, 9, label);
  kfl_setFileAttr(4, 9, 0x0100);
  kfl_setEffAttr(4, 9, 0x0010);
  Run(Recall(0x0010, 9));
  EXPECT_EQ(0, kfl_getTotalKF(4, 0));
  EXPECT_EQ(-1, kfStore_Efcb(4, 0)->track[1].head);
  EXPECT_EQ("EMPTY", Label(4, 0));
  EXPECT_EQ(0x0100, kfl_getFileAttr(4, 0));
  EXPECT_EQ(0x0010, kfl_getEffAttr(4, 0));
  // After the recall of a used register this value is 6; here bit 1 stays clear.
  EXPECT_EQ(4, RecallUndo[4].flags & 6) << "no used register loaded";
}
// Commands that reach the engine before the store is placed (the start-up
// order, or bad input) change nothing and fault nowhere.
TEST(KfRecallUnplaced, RegisterCommandsWithoutAStoreDoNothing) {
  // This test has no fixture to place the store, and the reset undoes a placement left by an
  // earlier test in the same process.
  KfStore_ResetForTest();
  KfReg_ResetForTest();
  ASSERT_FALSE(kfStore_Placed());
  const std::vector<std::vector<uint8_t>> cmds = {
      {0x21, 0, 0x00, 0x03, 0, 0}, {0x21, 0, 0x00, 0x03, 0, 5}, {0x20, 0x00, 0x03, 0, 5},
      {0x22, 0x00, 0x01, 0, 1, 0, 2, 0x00, 0x02, 0, 3, 1}, {0x25, 0x00, 0x01, 0, 1, 0x00, 0x01, 0, 2},
      {0x2A, 0x00, 0x01, 0, 0, 0, 0, 0x80, 0x10}, {0x2F, 0x00, 0x01, 0, 5, 'x', 0, 0, 0, 0, 0, 0, 0},
      {0x2E, 0x00, 0x01, 1}, {0x2E, 0x00, 0x01, 0}};
  // Each command goes through the queue, the hand-over and both per-channel steps for all 16
  // channels, so the later stages are covered as well as the arrival.
  for (const auto& c : cmds) {
    kfcRegWriteQue(-1, c.data(), static_cast<int>(c.size()) + 2);
    kfcRegBkGdQue();
    for (int ch = 0; ch < 16; ++ch) {
      kfcRegBkGd(ch);
      kfcRegMain(ch);
    }
  }
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(0, Kfinfo[ch].cmdStage.load()) << ch;
  KfReg_ResetForTest();
}
}  // namespace
