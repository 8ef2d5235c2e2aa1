// Paste buffer, modify-all and the capacity checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kf_fixture.h"
#include "macro_fmt/macro_cell.h"

using namespace kf_test;

namespace {
using Bytes = std::vector<uint8_t>;
int g_dev_type = 0;

class KfPasteTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfPaste_ResetForTest();
    g_dev_type = 0;
    KfPaste_Links().DevSerialTypeGet = [](int) { return g_dev_type; };
  }
  void TearDown() override {
    KfPaste_ResetForTest();
    KfFixture::TearDown();
  }
  static Bytes FileDev(const char* name) {
    Bytes d = Dev(1, name);
    memset(d.data() + 4, 0, 4);  // a start timecode
    return d;
  }
  static uint8_t* Work(int ch) { return kfl_getDtbAdr(ch, kfstore::kDtbs); }
  static Bytes Data(int ch, int k, int size) {
    const uint8_t* p = kfl_getDtbAdr(ch, kfpGetDtbIndex(ch, k, 1));
    return Bytes(p, p + size);
  }
  static bool Macro(int reg, const std::vector<int>& events) {
    std::vector<Bytes> cells;
    for (int n : events) cells.push_back(MacroEvent(n));
    return StoreMacro(reg, "M", 0, cells);
  }
};

TEST_F(KfPasteTest, DiskDeviceKeepsAtMostEightFileKeyframes) {
  ASSERT_TRUE(Write(0, 0, std::vector<Kf>(8, Kf{10, FileDev("clip")})));
  memcpy(Work(0), FileDev("next").data(), 40);
  EXPECT_TRUE(kflPnlCheckInsert(0)) << "not a disk device: no limit";
  g_dev_type = 3;
  EXPECT_EQ(8, kfpGetDDRFileCount(0, 0));
  EXPECT_FALSE(kflPnlCheckInsert(0));
  memcpy(Work(0), Dev(0, "").data(), 40);
  EXPECT_TRUE(kflPnlCheckInsert(0)) << "a work DTB without a file";

  memcpy(PasteDtbMainDev[0][0], FileDev("p").data(), 40);
  PasteDtbUsed[0][1][0] = 1;
  memcpy(PasteDtbMainDev[0][1], Dev(0, "").data(), 40);
  PasteDtbUsed[0][1][1] = 1;
  EXPECT_FALSE(kflPnlCheckPaste(0, 1));
  EXPECT_TRUE(kflPnlCheckPaste(0, 0));
  g_dev_type = 6;
  EXPECT_TRUE(kflPnlCheckPaste(0, 2));
}

TEST_F(KfPasteTest, ModifyAllDurations) {
  SetRate(0);
  ASSERT_TRUE(Write(0, 0, {{1790, Dev(0, "a")}, {5, Dev(0, "b")}}));
  Kfinfo[0].curKf = 1;
  kflModallModeSet(0, 1);
  kflModallAllParamInit(0);
  EXPECT_EQ(1790, Modall[0].startDur);
  kflModallDurSet(0, 0, 1810);
  kflModallDo(0, true, 0, 1);
  EXPECT_EQ(1799, kfcKfDurGet(0, 0, 1)) << "at most one minute less a frame";
  EXPECT_EQ(5, kfcKfDurGet(0, 0, 2)) << "outside the range";
  kflModallDurSet(0, 0, 1780);
  kflModallDo(0, true, 2, 2);
  EXPECT_EQ(0, kfcKfDurGet(0, 0, 2)) << "not below 0";
  kflModallModeSet(0, 0);
  kflModallDurSet(0, 0, 40);
  kflModallDo(0, true, 1, 2);
  EXPECT_EQ(40, kfcKfDurGet(0, 0, 1));
  EXPECT_EQ(40, kfcKfDurGet(0, 0, 2));
}

TEST_F(KfPasteTest, ModifyAllCarriesOnlyTheChangedFields) {
  struct Case {
    int ch, size, at, n;
  } cases[] = {{0, 40, 8, 4}, {12, 96, 20, 4}};  // device stop timecode; P-BUS entry 5
  for (const Case& c : cases) {
    std::vector<Kf> kfs;
    for (int k = 0; k < 3; ++k) kfs.push_back({10, Bytes(static_cast<size_t>(c.size), static_cast<uint8_t>(0x10 * (k + 1)))});
    ASSERT_TRUE(Write(c.ch, 0, kfs));
    Kfinfo[c.ch].curKf = 1;
    kflModallAllParamInit(c.ch);
    memcpy(Work(c.ch), kfs[0].data.data(), static_cast<size_t>(c.size));
    memset(Work(c.ch) + c.at, 0xEE, static_cast<size_t>(c.n));
    kflModallDo(c.ch, false, 1, 3);
    for (int k = 0; k < 3; ++k) {
      Bytes want = kfs[static_cast<size_t>(k)].data;
      memset(want.data() + c.at, 0xEE, static_cast<size_t>(c.n));
      EXPECT_EQ(want, Data(c.ch, k, c.size)) << "ch " << c.ch << " keyframe " << k;
    }
  }
}

TEST_F(KfPasteTest, MacroCellsCopyAndPasteBound) {
  ASSERT_TRUE(Macro(3, {5}));
  ASSERT_TRUE(Macro(4, {9}));
  EXPECT_EQ(6, kfpGetRegDtbCount(15, 3));
  EXPECT_EQ(10, kfpGetRegDtbCount(15, 4));
  EXPECT_EQ(0, kfpGetRegDtbCount(15, 7));
  // An empty register pool: a copy into a register that frees enough cells passes.
  uint8_t* rem = kfl_getDtbRem(15);
  for (int i = 0; i < 5000; ++i) rem[i] = KF_REM_USED;
  EXPECT_TRUE(kflPnlCheckRegCopy(15, 3, 4));
  EXPECT_FALSE(kflPnlCheckRegCopy(15, 4, 3));
  EXPECT_FALSE(kflPnlCheckRegCopy(15, 3, 7));
  EXPECT_TRUE(kflPnlCheckRegCopy(0, 3, 7)) << "a device channel";
  for (int i = 0; i < 5000; ++i) rem[i] = KF_REM_FREE;

  // Three events of 400 cells: the third does not fit the 1,000 paste cells.
  ASSERT_TRUE(Macro(9, {399, 399, 399}));
  kfPasteWriteRegToBuf(15, 9);
  EXPECT_EQ(1, Kfinfo[15].pasteValid);
  EXPECT_EQ(1, PasteDtbUsed[15][1][0]);
  EXPECT_EQ(1, PasteDtbUsed[15][1][1]);
  EXPECT_EQ(kPasteEmpty, PasteDtbUsed[15][1][2]);
  EXPECT_EQ(800, PasteMacroIndex[2]);
  EXPECT_TRUE(LogHas("kflPasteWrite: slot 2 past 1000 cells"));
  EXPECT_EQ(400, MacroGetCellCount(PasteDtbMainMacro[400], 600, nullptr) + 1);
  EXPECT_EQ(10, kflPasteDurRead(15, 0, 2)) << "the duration track is copied whole";
}

// A macro modify-all: each current event of the range gives back its data
// cells and its head once, so the register stays within 1,000 cells.
TEST_F(KfPasteTest, MacroModifyAllKeepsTheRegisterWithinItsCells) {
  struct Case {
    int work_data;  // data cells of the work event
    bool applied;
  } cases[] = {{499, true}, {500, false}};
  for (const Case& c : cases) {
    kfRegFree(15, 0);
    ASSERT_TRUE(Macro(0, {498, 498}));
    ASSERT_EQ(998, kfpGetRegDtbCount(15, 0));
    Kfinfo[15].curKf = 1;
    kflModallAllParamInit(15);
    SetMacroWorkEvent(MacroEvent(c.work_data));
    kflModallDo(15, false, 1, 2);
    const int each = c.applied ? c.work_data : 498;
    EXPECT_EQ(2 * (each + 1), kfpGetRegDtbCount(15, 0)) << "work event of " << c.work_data << " data cells";
  }
}

TEST_F(KfPasteTest, EmptyBufferAndMacroCapacity) {
  kflInitPaste();
  EXPECT_EQ(kPasteEmpty, PasteDtbKind[3][0]);
  EXPECT_EQ(kPasteEmpty, PasteDtbUsed[3][1][98]);
  EXPECT_TRUE(kfpCheckAddMacroCells(15, 1000));
  EXPECT_FALSE(kfpCheckAddMacroCells(15, 1001));
  ASSERT_TRUE(Macro(3, {9}));
  uint8_t* rem = kfl_getDtbRem(15);
  for (int i = 0; i < 5000; ++i) rem[i] = KF_REM_USED;
  EXPECT_FALSE(kfpCheckAddMacroCells(15, 10));
  Kfinfo[15].curReg = 3;
  EXPECT_TRUE(kfpCheckAddMacroCells(15, 10)) << "the current register's cells come back on a store";
  EXPECT_FALSE(kfpCheckAddMacroCells(15, 11));
  EXPECT_EQ(0, kflDmeLinkActivGet());
}
// The insert check of the macro channel runs under the store's lock (on
// the background thread) while the timeline puts the current event into
// the read slot under the recording lock: it reads the copy the slot's
// writers publish, so it always sees one whole event and never the slot.
TEST_F(KfPasteTest, MacroInsertCheckReadsThePublishedEventWhileTheReadSlotIsWritten) {
  MacroCWBInit();
  const Bytes small = MacroEvent(2), large = MacroEvent(900);
  SetMacroWorkEvent(small);
  std::atomic<bool> stop{false};
  std::atomic<int> puts{0};
  std::thread timeline([&] {
    for (int i = 0; !stop.load(); ++i) {
      const Bytes& e = i % 2 ? large : small;
      MacroRecord_PutCurrentEvent(e.data(), kMacroBufCells, 0);
      puts.fetch_add(1);
    }
  });
  int checks = 0, torn = 0;
  while (checks < 200 || puts.load() < 200) {
    kflPnlCheckInsert(15);
    KfStoreLock lock(KfStore_Mutex());
    const int n = MacroGetCellCount(kfl_takeMacroWorkEvent(), kMacroBufCells, nullptr);
    torn += n != 2 && n != 900;
    ++checks;
  }
  stop = true;
  timeline.join();
  EXPECT_EQ(0, torn);
}

// The read index steps on the background thread only while no recording
// holds the recording lock (it never waits: the request stays), and the
// step publishes the new read slot's event.
TEST_F(KfPasteTest, ReadSlotStepWaitsForNoRecordingAndPublishesTheNextEvent) {
  MacroCWBInit();
  SetMacroWorkEvent(MacroEvent(2));
  ASSERT_EQ(0, MacroCWBSetWritePointer());
  {
    MacroRecordScope recording;
    memcpy(MacroCWB_Slot(1), MacroEvent(7).data(), kMacroBufCells * kMacroCellBytes);
  }
  MacroCWBRecordInsertRequest();
  std::atomic<int> stage{0};
  std::thread panel([&] {
    MacroRecordScope recording;
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();
  MacroCWBCheckInsertRequestAndProcess();
  EXPECT_EQ(0, MacroCWBGetReadPointer()) << "a recording holds the lock: the step waits for the next pass";
  stage = 2;
  panel.join();
  MacroCWBCheckInsertRequestAndProcess();
  EXPECT_EQ(1, MacroCWBGetReadPointer());
  KfStoreLock lock(KfStore_Mutex());
  EXPECT_EQ(7, MacroGetCellCount(kfl_takeMacroWorkEvent(), kMacroBufCells, nullptr));
}
}  // namespace
