// The macro engine's keyframe link served by the store: the macro register
// file reader and writer running over the real channel 15.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kf_fixture.h"
#include "macro/macro_edit.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "menu_if/pnlmacrocmd.h"
#include "macro_fmt/macro_cell.h"

using namespace kf_test;

namespace {
class KfMacroLinkTest : public KfFixture {};
}  // namespace

TEST_F(KfMacroLinkTest, RegisterWrittenAndReadBackThroughTheMacroFileLink) {
  const int blank = kflGetTotalBlankDtbReg(15, 0);
  ASSERT_TRUE(StoreMacro(7, "OPEN", 1, {MacroEvent(3, 0xA1), MacroEvent(0, 0xA2)}));
  EXPECT_FALSE(MacroKfisEmpty(7));
  EXPECT_TRUE(MacroKfisEmpty(8));
  EXPECT_EQ(2, MacroKfEventCounter(7));
  EXPECT_EQ(2, kfl_getTotalKF(15, 7));
  EXPECT_EQ(20u, kfl_getEffDur(15, 7)) << "10 frames per event";
  EXPECT_EQ(1, kfl_getFileAttr(15, 7) & 1) << "locked";
  EXPECT_EQ(blank - 5, kflGetTotalBlankDtbReg(15, 0)) << "4 + 1 cells from the register pool";
  EXPECT_EQ(10, kfStore_SubDur(kfStore_Efcb(15, 7)->track[0].head)->dur);
  EXPECT_EQ(0, kflIoMainReserveGet(15, 7)) << "the write released its mark";

  char label[9];
  int count = -1;
  ASSERT_EQ(0, Macro_RegFile_getEventStart(7, label, &count));
  EXPECT_STREQ("OPEN", label);
  EXPECT_EQ(2, count);
  EXPECT_EQ(1, kflIoMainReserveGet(15, 7)) << "read mark held while the list is open";
  std::vector<uint8_t> dst(kMacroBufCells * kMacroCellBytes);
  int cells = -1;
  ASSERT_EQ(0, Macro_RegFile_getEventOnReg(dst.data(), &cells));
  EXPECT_EQ(3, cells);
  EXPECT_EQ(0xA1, dst[6]);
  for (int i = 1, at = MacroCell_Get16(dst.data() + 4); i <= 3; ++i) {
    ASSERT_LT(at, kMacroBufCells);
    EXPECT_EQ(i, dst[at * kMacroCellBytes + 4]) << "data cell " << i;
    at = MacroCell_Get16(dst.data() + at * kMacroCellBytes + 2);
  }
  ASSERT_EQ(0, Macro_RegFile_getEventOnReg(dst.data(), &cells));
  EXPECT_EQ(0, cells);
  EXPECT_EQ(0xA2, dst[6]);
  EXPECT_NE(0, Macro_RegFile_getEventOnReg(dst.data(), &cells)) << "past the last event";
  Macro_RegFile_getEventEnd();
  EXPECT_EQ(0, kflIoMainReserveGet(15, 7));

  // Rewriting with one event gives the old cells back; writing none frees it.
  ASSERT_TRUE(StoreMacro(7, "B", 0, {MacroEvent(1, 0xB1)}));
  EXPECT_EQ(blank - 2, kflGetTotalBlankDtbReg(15, 0));
  EXPECT_EQ(1, MacroKfEventCounter(7));
  ASSERT_TRUE(StoreMacro(7, "C", 0, {}));
  EXPECT_TRUE(MacroKfisEmpty(7));
  EXPECT_EQ(blank, kflGetTotalBlankDtbReg(15, 0));
  EXPECT_EQ(0, memcmp("M7", kfl_getLabel(15, 7), 3)) << "a freed register has its default label";
}

TEST_F(KfMacroLinkTest, RefusedSessionsAndBadArguments) {
  const MacroKfLinks& k = Macro_KfLinks();
  ASSERT_TRUE(kflIoRegReadReserve(15, 9));
  EXPECT_NE(0, Macro_RegFile_setEventStart(9, "X", 0)) << "the panel reads the register";
  kflIoRegReadRelease(15, 9);
  EXPECT_NE(0, Macro_RegFile_setEventStart(255, "X", 0));
  EXPECT_NE(0, Macro_RegFile_getEventStart(-1, nullptr, nullptr));

  uint8_t buf[kKfEfcbBytes];
  EXPECT_NE(0, k.kflIoRegInfoRead(15, 9, buf)) << "no session open";
  ASSERT_EQ(0, k.kflIoRegWriteStart(15, 9));
  EXPECT_NE(0, k.kflIoRegWriteStart(15, 9)) << "one writer per register";
  EXPECT_NE(0, k.kflIoRegTrackWrite(15, 9, 0, nullptr, 40000)) << "a duration past 16 bits";
  EXPECT_NE(0, k.kflIoRegTrackWrite(15, 9, 0, nullptr, -1));
  EXPECT_NE(0, k.kflIoRegTrackWrite(15, 9, 2, MacroEvent(0, 1).data(), 0));
  std::vector<uint8_t> not_head(kMacroBufCells * kMacroCellBytes, 0);
  not_head[0] = kMacroCellDataKind;
  EXPECT_NE(0, k.kflIoRegTrackWrite(15, 9, 1, not_head.data(), 0)) << "an event starts with a head";
  k.kflIoRegWriteEnd(15, 9);
  EXPECT_EQ(0, MacroKfEventCounter(9)) << "nothing half-written";
  EXPECT_EQ(5000, kflGetTotalBlankDtbReg(15, 0)) << "the refused writes gave their cells back";
  EXPECT_EQ(0, kflIoMainReserveGet(15, 9));

  // More sessions than the link keeps are refused, not overwritten.
  int opened = 0;
  while (opened < 10 && k.kflIoRegReadStart(15, 20 + opened) == 0) ++opened;
  EXPECT_LT(opened, 10);
  EXPECT_GE(opened, 2) << "the reader and the writer of the macro files";
  for (int i = 0; i < opened; ++i) k.kflIoRegReadEnd(15, 20 + i);
  EXPECT_EQ(0, k.kflIoRegReadStart(15, 20)) << "ended sessions are free again";
  k.kflIoRegReadEnd(15, 20);
}

TEST_F(KfMacroLinkTest, CurrentKeyframeAndRegisterOfTheChannel) {
  Kfinfo[15].curKf = 3;
  EXPECT_EQ(3, MacroKfCurkfnum());
  Kfinfo[15].curKf = -1;
  EXPECT_EQ(0, MacroKfCurkfnum());
  Kfinfo[15].curReg = 12;
  Kfinfo[14].curReg = 12;
  MacroKfRegRecallForce();
  EXPECT_EQ(0, Kfinfo[15].curReg);
  EXPECT_EQ(12, Kfinfo[14].curReg) << "only the macro channel";

  // Freeing a register that was never used still sets its label and keeps
  // the working register used.
  kfStore_Efcbrem(15)[0] = KF_REM_FREE;
  memset(kfl_getLabel(15, 30), 'z', 8);
  Macro_KfLinks().kfRegFree(15, 30);
  EXPECT_EQ(0, memcmp("M30\0", kfl_getLabel(15, 30), 4));
  EXPECT_EQ(KF_REM_USED, kfStore_Efcbrem(15)[0]);
  EXPECT_EQ(KF_REM_FREE, kfStore_Efcbrem(15)[30]);
}

// The macro engine reads channel 15's cells in place while the store
// rewrites them: a reader on one thread asks whether register 7 holds a
// Pause of no time while another thread stores it again and again, once
// with a Pause of no time and once with a Pause of one frame.  The reads
// go under the store's lock: ThreadSanitizer reports the cells otherwise.
TEST_F(KfMacroLinkTest, PauseCheckReadsTheRegisterWhileItIsStoredAgain) {
  ASSERT_NE(nullptr, Macro_KfLinks().KfStore_Lock);
  ASSERT_NE(nullptr, Macro_KfLinks().KfStore_Unlock);
  auto pause = [](uint8_t frames) {
    std::vector<uint8_t> e = MacroEvent(1);
    MacroCell_Put16(e.data() + 2, 7);  // event 7: Pause
    e[kMacroCellBytes + 5] = frames;    // data bytes 1..4: the time
    return e;
  };
  const std::vector<uint8_t> none = pause(0), one = pause(1);
  ASSERT_TRUE(StoreMacro(7, "P", 0, {none}));
  ASSERT_EQ(1, MacroEventPauseCheck(7));
  ASSERT_TRUE(StoreMacro(7, "P", 0, {one}));
  ASSERT_EQ(0, MacroEventPauseCheck(7));

  std::atomic<bool> done{false};
  std::atomic<int> stored{0};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i)
      if (StoreMacro(7, "P", 0, {i % 2 ? one : none})) ++stored;
    done = true;
  });
  int reads = 0;
  for (; !done || reads == 0; ++reads) MacroEventPauseCheck(7);
  writer.join();
  EXPECT_EQ(300, stored.load());
  EXPECT_GT(reads, 0);
  EXPECT_EQ(0, MacroEventPauseCheck(7)) << "the last store holds a Pause of one frame";
}

// A register opened for editing while it was empty stays the channel's
// current register; filled afterwards from a macro file, it is opened
// again: its events come into the work track (the menu counts them, an
// insert goes among them), not an empty macro.
TEST_F(KfMacroLinkTest, OpeningARegisterFilledSinceItWasOpenedEmptyBringsItsEventsIn) {
  constexpr int kReg = 20;
  MacroRun_ResetForTest();
  MacroRun_Links().TLKF_SendRecall = [](const REGION_SELECT*, uint16_t reg, uint8_t, uint8_t) {
    Run({0x21, 0, 0x80, 0x00, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)});  // channel 15
  };
  ASSERT_EQ(1, MacroRecallToEdit(kReg, 2));
  ASSERT_EQ(kReg, Kfinfo[15].curReg);
  ASSERT_EQ(0, MacroKfEventCounter(0));
  PnlMacroCmd_SetEdit(0, 0, 0);  // the menu leaves the edit
  ASSERT_TRUE(StoreMacro(kReg, "LOADED", 0, {MacroEvent(2, 0xB1), MacroEvent(1, 0xB2), MacroEvent(3, 0xB3)}));

  ASSERT_EQ(1, MacroRecallToEdit(kReg, 2));
  EXPECT_EQ(kReg, Kfinfo[15].curReg);
  ASSERT_EQ(3, MacroKfEventCounter(0));
  int cur = 0, count = 0;
  MacroGetEventCount(&cur, &count);
  EXPECT_EQ(3, count);
  const uint8_t* area = Getp_dtbMacroMain(0, 0);
  const int heads[] = {Macro_KfLinks().kfGetKfIndex(15, 0, 0), Macro_KfLinks().kfGetKfIndex(15, 0, 2)};
  ASSERT_GE(heads[0], 0);
  ASSERT_GE(heads[1], 0);
  EXPECT_EQ(0xB1, area[heads[0] * kMacroCellBytes + 6]) << "the first loaded event";
  EXPECT_EQ(0xB3, area[heads[1] * kMacroCellBytes + 6]) << "the last loaded event";
  MacroRun_ResetForTest();
  PnlMacroCmd_ResetForTest();
}
