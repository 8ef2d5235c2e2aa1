// Clean-up of attachments when the setup reassigns a button or a
// crosspoint source: the attachments recorded with the old function go,
// the others stay.  The panel series takes no attachment on the utility
// blocks nor of key-bus utility events, so those areas are hand-built.
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "lgblock/lgblock.h"
#include "macro/macro_attach.h"
#include "macro/macro_clean.h"
#include "macro/macro_event.h"
#include "macro/macro_record.h"
#include "pmp_if/ky_config.h"
#include "setup/setup_links.h"
#include "slots/pnlcmd_slots.h"
#include "xpt_fixture.h"

namespace {

std::vector<std::pair<int, int>>& reports() {
  static std::vector<std::pair<int, int>> v;
  return v;
}

class MacroCleanTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    MacroAttachmentRegAllClear(0);
    MacroAttach_Links().MacroAttachIf_SendCmdToMenu = [](int add, const uint8_t*, int, int, int head) { reports().emplace_back(add, head); };
    PnlCmd_Links().Macro_GetAttachRegister = [] { return 12; };
    reports().clear();
  }
  void TearDown() override {
    MacroAttachSetModeSet(0);
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  // Stores an attachment of (block, type, number, event id, one data
  // record) as the store keeps it, whatever the series would refuse.
  void Attach(int block, int type, int number, int id, std::vector<int> data) {
    constexpr int kStand = 102, kStandId = 1;  // a block and event the store takes
    uint8_t ev[2 * kMacroCellBytes] = {};
    ev[0] = kMacroCellRecordedHead;
    MacroCell_Put16(ev + 2, 0xFFFF);
    ev[4] = kStand;
    ev[5] = uint8_t(type);
    MacroCell_Put16(ev + 6, number);
    MacroCell_Put16(ev + 8, kStandId);
    MacroCell_Put16(ev + 10, 1);
    MacroCell_Put16(ev + 12, 12);
    ev[14] = 4;
    ev[20] = kMacroCellDataKind;
    MacroCell_Put16(ev + 22, 0xFFFF);
    for (size_t i = 0; i < data.size(); ++i) ev[24 + i] = uint8_t(data[i]);
    MacroAttach_SetCellCounter(2);
    const int before = MacroAttach_Count();
    ASSERT_EQ(0, MacroAttachmentRegGen(ev, 0));
    ASSERT_EQ(before + 1, MacroAttach_Count());
    // The new head: the last one on the stand-in block's list with this number.
    uint8_t* cells = MacroAttach_Cells();
    for (int i = 0; i < kMacroAttachCells; ++i) {
      uint8_t* h = cells + i * kMacroCellBytes;
      if (h[0] == kMacroCellRecordedHead && h[4] == kStand && MacroCell_Get16(h + 8) == kStandId &&
          MacroCell_Get16(h + 6) == number && h[5] == type) {
        h[4] = uint8_t(block);
        MacroCell_Put16(h + 8, id);
      }
    }
    MacroAttachmentLgDevListmake();
  }
  int On(int block) {
    int n = 0;
    const uint8_t* cells = MacroAttach_Cells();
    for (int i = 0; i < kMacroAttachCells; ++i)
      if (cells[i * kMacroCellBytes] == kMacroCellRecordedHead && cells[i * kMacroCellBytes + 4] == block) ++n;
    return n;
  }
};

TEST_F(MacroCleanTest, PreferenceReassignmentRemovesTheButtonsAttachments) {
  MacroClean_Links().devAct_getTopMenuFuncToBtnId = [](int f) { return f == 0x83 ? 33 : -1; };
  MacroClean_Links().devAct_getTopMenuBtnTag = [](int b) { return b == 33 ? 0x50123u : 0u; };
  // Play first: a single first-match deletion of the utility event would
  // take it and leave the UtilityButton attachment.
  Attach(34, 5, 0x123, 14, {6, 1, 0, 255, 255, 255, 255, 0, 0});
  Attach(34, 5, 0x123, 29, {4, 0, 0x00, 0x04, 2});
  Attach(34, 5, 0x123, 8, {4, 0, 0, 0, 1});
  Attach(34, 5, 0x123, 15, {5, 1, 255, 255, 255, 255});
  Attach(34, 5, 0x123, 16, {1, 1});
  Attach(34, 5, 0x124, 29, {4, 0, 0x00, 0x05, 2});  // another preference
  ASSERT_EQ(6, On(34));

  std::vector<uint8_t> old_eng(Eng(), Eng() + 90000), new_eng = old_eng;
  utility_tbl_attch_del_cmd(new_eng.data(), old_eng.data());
  EXPECT_EQ(6, On(34)) << "nothing changed";
  new_eng[10600 + 3] = uint8_t(old_eng[10600 + 3] + 1);
  SetupLinks_Get().utility_tbl_attch_del_cmd(new_eng.data(), old_eng.data());
  EXPECT_EQ(1, On(34)) << "preference 4's attachment stays";
  EXPECT_EQ(5u, reports().size());
  for (const auto& r : reports()) EXPECT_EQ(0, r.first) << "removal reports";

  reports().clear();
  utility_attch_del_cmd(1, 480);
  utility_attch_del_cmd(2, 3);
  EXPECT_TRUE(reports().empty());
}

TEST_F(MacroCleanTest, UtilityButtonsOfEitherTable) {
  // Utility table entry 100 (bank 4, button 4): the second table's buttons
  // are cleaned as well.
  Attach(122, 6, 256 + 100 % 24, 29, {4, 1, 0x00, 101, 0});
  Attach(123, 6, 256 + 100 % 24, 29, {4, 1, 0x00, 101, 0});
  Attach(122, 6, 256 + 5, 29, {4, 1, 0x00, 6, 0});
  std::vector<uint8_t> old_eng(Eng(), Eng() + 90000), new_eng = old_eng;
  new_eng[67432 + 8 * 100 + 3] ^= 1;
  utility_tbl_attch_del_cmd(new_eng.data(), old_eng.data());
  EXPECT_EQ(1, On(122));
  EXPECT_EQ(0, On(123));
}

TEST_F(MacroCleanTest, KeyBusUtilityEntryOnEveryMeCrosspointBlock) {
  const int b1 = Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly(1);
  ASSERT_GE(b1, 0);
  ASSERT_LT(b1, kMacroAttachBlocks);
  // Entry 37: bank 1, button 2; effect 1 main, 5 sub half of ME1.
  Attach(b1, 5, 513, 41, {4, 1, 1, 2, 0});
  Attach(b1, 5, 769, 41, {4, 5, 1, 2, 0});
  Attach(b1, 5, 514, 41, {4, 1, 1, 3, 0});  // entry 38
  std::vector<uint8_t> old_eng(Eng(), Eng() + 90000), new_eng = old_eng;
  new_eng[81304 + 16 * 37] ^= 1;
  utility_tbl_attch_del_cmd(new_eng.data(), old_eng.data());
  EXPECT_EQ(1, On(b1));
}

TEST_F(MacroCleanTest, SourceChangeRemovesTheCrosspointOnRowsOfTheTable) {
  Row(1, 2, 0, 1, 10);  // ME1 main rows: table 2, shift 10, shift mode off
  Row(0, 3, 0, 0, 10);  // P/P: table 3
  LgBlockConvDataTbl[99].block = 99;
  LgBlockConvDataTbl[102].block = 102;
  MacroAttachSetModeSet(4);
  const LgDevEntry_t me1{102, 5, 0x0005}, pp{99, 5, 0x0005}, other{102, 5, 0x0006};
  MacroEventCmdSetMeXpt(&me1, 1, 0, 7, 0, 0);
  MacroEventCmdSetMeXpt(&other, 1, 0, 8, 0, 0);
  MacroEventCmdSetMeXpt(&pp, 0, 0, 7, 0, 0);
  MacroAttachSetModeSet(0);
  ASSERT_EQ(2, On(102));
  ASSERT_EQ(1, On(99));
  SetupLinks_Get().MacroAttachRegSearchDel(2, 5, 7, 0);
  EXPECT_EQ(1, On(102)) << "button 5's crosspoint 7 removed, button 6 stays";
  EXPECT_EQ(1, On(99)) << "a row of table 3 is untouched";
  // A shifted position: 5 + 10 + 1 is button 5 again.
  MacroAttachSetModeSet(4);
  MacroEventCmdSetMeXpt(&me1, 1, 0, 7, 0, 0);
  MacroAttachSetModeSet(0);
  MacroAttachRegSearchDel(2, 16, 7, 0);
  EXPECT_EQ(1, On(102));
}

// The same clean-up from a setup file put back runs on "File IF", off the
// configuration and block model locks, while a module reconnection
// rewrites the conversion table: the block an attachment is looked up
// under is read from a whole entry (under ThreadSanitizer a read in place
// is reported against the rewrite's store), and every round's attachment
// is found and removed.
TEST_F(MacroCleanTest, SourceChangeOfASetupLoadAgainstATableRewrite) {
  Row(1, 2, 0, 1, 10);
  LgBlockConvDataReSet();
  ASSERT_EQ(102u, LgBlockConvDataTbl[102].block);
  const LgDevEntry_t me1{102, 5, 0x0005};
  std::atomic<int> rounds{0};
  std::atomic<bool> stop{false};
  int missed = 0;
  std::thread setup_load([&] {
    while (!stop.load()) {
      MacroAttachSetModeSet(4);
      MacroEventCmdSetMeXpt(&me1, 1, 0, 7, 0, 0);
      MacroAttachSetModeSet(0);
      const int recorded = On(102);
      SetupLinks_Get().MacroAttachRegSearchDel(2, 5, 7, 0);
      missed += recorded != 1 || On(102) != 0;
      rounds.fetch_add(1);
    }
  });
  for (int i = 0; i < 200 || rounds.load() < 200; ++i) {
    PmpConfigGuard guard;
    LgBlockConvDataReSet();
  }
  stop.store(true);
  setup_load.join();
  EXPECT_EQ(0, missed);
}


// A transition button that gets another function loses the attachments
// recorded from it: the tag's device number on ME1's transition block
// (main half effect 1, sub 5, both 113), with the data the deletion
// builds; another button's attachment stays.
TEST_F(MacroCleanTest, TransitionButtonReassignmentRemovesItsAttachments) {
  const SetupLinks& s = SetupLinks_Get();
  const int play_block = Lgblock_ConvMeToLgBlockNum_Trans_Mp2MainOnly(1);
  ASSERT_GE(play_block, 0);
  ASSERT_LT(play_block, kMacroAttachBlocks);
  struct Case {
    const char* what;
    int block, number, id;
    std::vector<std::vector<int>> gone;  // data records of the attachments deleted
    void (*del)(const SetupLinks&);
  } cases[] = {
      {"transition type, button 15 (0x0F)", 103, 0x0F, 24, {{2, 1, 0}, {2, 5, 0}, {2, 113, 0}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachEventTransTypeDele(1, 15); }},
      {"pattern limit, button 25 (0x35)", 103, 0x35, 23, {{2, 1, 0}, {2, 5, 0}, {2, 113, 0}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachEventPtnLimitDele(1, 25); }},
      {"next transition, button 10 (0x0A)", 103, 0x0A, 26, {{2, 1, 0}, {2, 5, 0}, {2, 113, 0}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachEventNextTransDele(1, 10); }},
      {"auto transition, button 20 (0x20)", 103, 0x20, 3, {{2, 1, 0}, {2, 5, 0}, {2, 113, 0}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachEventAttrDele(1, 20); }},
      {"cut, button 21 (0x21)", 103, 0x21, 4, {{2, 1, 0}, {2, 5, 0}, {2, 113, 0}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachEventCUTDele(1, 21); }},
      {"play, button 22 (0x30)", play_block, 0x30, 14, {{1}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachEventPlayDele(1, 22, 14); }},
      {"key cut of key 3, assign-3 button 4 (0x48)", 103, 0x48, 6, {{3, 1, 2}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachTransButtonAssign3Dele(1, 2, 4, 6); }},
      {"key auto transition of key 3, assign-4/5 button 9 (0x09)", 103, 0x09, 5, {{7, 1, 2}},
       [](const SetupLinks& l) { l.pnu_x_MacroAttachTransButtonAssign45Dele(1, 2, 9, 5); }},
  };
  for (const auto& c : cases) {
    MacroAttachmentRegAllClear(0);
    for (const auto& d : c.gone) Attach(c.block, 5, c.number, c.id, d);
    Attach(c.block, 5, c.number + 1, c.id, c.gone[0]);  // the neighbouring button
    const int before = On(c.block);
    ASSERT_EQ(int(c.gone.size()) + 1, before) << c.what;
    c.del(s);
    EXPECT_EQ(1, On(c.block)) << c.what;
  }
}

}  // namespace
