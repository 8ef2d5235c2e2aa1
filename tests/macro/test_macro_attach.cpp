// Macro attach store over a real setup image: clear, registration and its
// refusals, deletion, lookup rules, crosspoint attach mode, fast index,
// file interface and the restart of the image.
#include <cstring>
#include <vector>

#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "lgblock/lgblock_slots.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup_fixture.h"

namespace {

// Function-local static, so the captureless lambda installed in SetUp can append to it. The vector
// outlives a single test, so SetUp has to empty it. Each entry is a copy of the n bytes handed to
// the print link.
std::vector<std::vector<uint8_t>>& menu() {
  static std::vector<std::vector<uint8_t>> v;
  return v;
}
// Pairs of (add flag, head index) in the order the store reports them: registering at head 0 gives
// {1, 0}, and deleting it again gives {0, 0}.
std::vector<std::pair<int, int>>& reports() {
  static std::vector<std::pair<int, int>> v;
  return v;
}

// A recorded event: head {block, type, number, id, register, mode} and
// data cells, contiguous.
struct Event {
  // Cell 0 is the head and cell i + 1 holds data[i], so an event with two data lists takes three
  // cells, or 60 bytes.
  std::vector<uint8_t> b;
  // The defaults, register 7 and mode 2, are the values the lookups below are expected to hand
  // back when a test does not pass its own.
  Event(int block, int type, int number, int id, std::vector<std::vector<int>> data, int reg = 7, int mode = 2) {
    b.assign((data.size() + 1) * kMacroCellBytes, 0);
    uint8_t* h = b.data();
    h[0] = kMacroCellRecordedHead;
    MacroCell_Put16(h + 2, 0xFFFF);
    h[4] = uint8_t(block);
    h[5] = uint8_t(type);
    MacroCell_Put16(h + 6, number);
    MacroCell_Put16(h + 8, id);
    // The head points at its first data cell by index within this buffer, not within the store. An
    // event without data carries 0xFFFF, the same end mark the data cells use.
    MacroCell_Put16(h + 10, data.empty() ? 0xFFFF : 1);
    MacroCell_Put16(h + 12, reg);
    h[14] = uint8_t(mode);
    for (size_t i = 0; i < data.size(); ++i) {
      uint8_t* c = b.data() + (i + 1) * kMacroCellBytes;
      c[0] = kMacroCellDataKind;
      // With three data lists the links run 1 to 2, 2 to 3, and cell 3 ends the chain with 0xFFFF.
      MacroCell_Put16(c + 2, i + 1 < data.size() ? int(i + 2) : 0xFFFF);
      // An inner list may hold at most 16 bytes, because the data part begins at byte 4 of a
      // 20-byte cell and this loop has no bound of its own. The AUX button test passes exactly 16.
      for (size_t k = 0; k < data[i].size(); ++k) c[4 + k] = uint8_t(data[i][k]);
    }
  }
  int cells() const { return int(b.size() / kMacroCellBytes); }
  // MacroAttachmentRegGen receives the buffer without a size, so the cell counter must be set
  // first, counting the head as well as the data cells. The result is 0 when stored and -1 when
  // refused.
  int Register() const {
    MacroAttach_SetCellCounter(cells());
    return MacroAttachmentRegGen(b.data(), 1);
  }
  // Starts at the first head listed for the event's block and lets the lookup advance the cursor.
  // The result is the store index of the matching head, or -1, and the optional outputs receive
  // the attach mode and the register.
  int Find(int* mode = nullptr, int* reg = nullptr) const {
    int cursor = MacroAttach_GetLgDevList(b[4]), m = 0, r = 0;
    const int found = MacroAttachLookUpData(0, MacroAttach_Cells(), &cursor, b.data(), cells(), &m, &r);
    if (mode) *mode = m;
    if (reg) *reg = r;
    return found ? cursor : -1;
  }
};

// Builds the data bytes of one crosspoint cell: the count 5, then five parameters, with the
// crosspoint number high byte first. Crosspoint 12 becomes 0, 12 and crosspoint 300 would become
// 1, 44.
std::vector<int> Xpt(int me, int bus, int xpt) { return {5, me, bus, xpt >> 8, xpt & 0xFF, 0}; }

class MacroAttachTest : public setup_test::SetupFixture {
 protected:
  // The order matters: the recorders go in after Start and are emptied just before the store is
  // cleared, so every test begins with exactly the two menu messages of that clear and with no
  // attachment report.
  void SetUp() override {
    SetupFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    Start();
    PnlMain_Links().DbgMacroCmdSendPrint = [](int n, const uint8_t* d) { menu().emplace_back(d, d + n); };
    MacroAttach_Links().MacroAttachIf_SendCmdToMenu = [](int add, const uint8_t*, int, int, int head) { reports().emplace_back(add, head); };
    menu().clear();
    reports().clear();
    // The argument is the crosspoint attach mode the cleared store begins with. Zero selects
    // matching by button; one would select pair mode.
    MacroAttachmentRegAllClear(0);
  }
  void TearDown() override {
    PnlMain_Links().DbgMacroCmdSendPrint = nullptr;
    SetupFixture::TearDown();
  }
  static void Free(int* head, int* tail, int* count) { MacroAttach_FreeState(head, tail, count); }
  // Free-list walk: cells reachable and whether any is not vacant.
  static int FreeWalk(bool* foreign) {
    int head, tail, count;
    Free(&head, &tail, &count);
    *foreign = false;
    int n = 0;
    // The walk follows the link at byte 2 of each cell and ends at an index outside the store,
    // such as 0xFFFF. The bound on n stops a cyclic list after count + 1 steps, so a damaged list
    // yields a number that differs from the free count.
    for (int i = head; i < kMacroAttachCells && n <= count; i = MacroCell_Get16(MacroAttach_Cells() + i * 20 + 2)) {
      *foreign |= MacroAttach_Cells()[i * 20] != 0;
      ++n;
    }
    return n;
  }
};

TEST_F(MacroAttachTest, ClearRegisterDelete) {
  int head, tail, count;
  Free(&head, &tail, &count);
  // A cleared store has all 4,000 cells on the free list, in index order from 0 to 3999.
  EXPECT_EQ(0, head);
  EXPECT_EQ(3999, tail);
  EXPECT_EQ(4000, count);
  for (int b = 0; b < kMacroAttachBlocks; ++b) ASSERT_EQ(0xFFFF, MacroAttach_GetLgDevList(b)) << b;
  ASSERT_EQ(2u, menu().size());
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x80, 0x00}), menu()[0]);
  EXPECT_EQ((std::vector<uint8_t>{0x13, 0x80, 0x00}), menu()[1]);
  // Steps back 136 bytes from the first cell to reach the header fields, where the marker sits at
  // offset 4 and the data size at offset 12. The restart test damages this same marker.
  uint8_t* hdr = MacroAttach_Cells() - 8 - 128;
  EXPECT_EQ(kMacroAttachMarker, MacroCell_Get32(hdr + 4));
  EXPECT_EQ(kMacroAttachDataBytes, MacroCell_Get32(hdr + 12));

  Event e(99, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12), Xpt(5, 0, 12)});
  ASSERT_EQ(0, e.Register());
  Free(&head, &tail, &count);
  // One head and two data cells leave 4,000 - 3 = 3,997 free. They come from the front of the free
  // list, so the next free cell is 3 and block 99 lists head 0.
  EXPECT_EQ(3997, count);
  EXPECT_EQ(3, head);
  EXPECT_EQ(0, MacroAttach_GetLgDevList(99));
  EXPECT_EQ(1, MacroAttach_Count());
  EXPECT_EQ(1, pnu_x_MacroAttachRegCheck());
  ASSERT_EQ(1u, reports().size());
  EXPECT_EQ(std::make_pair(1, 0), reports()[0]);
  int mode = 0, reg = 0;
  EXPECT_EQ(0, e.Find(&mode, &reg));
  EXPECT_EQ(2, mode);
  EXPECT_EQ(7, reg);

  // The menu's attachment delete reaches the store through its slot.
  ASSERT_NE(nullptr, PnlCmd_Links().MacroAttachRegDelete);
  // The argument is the store index of the head, here 0, and not a register or device number.
  PnlCmd_Links().MacroAttachRegDelete(0);
  EXPECT_EQ(0xFFFF, MacroAttach_GetLgDevList(99));
  Free(&head, &tail, &count);
  EXPECT_EQ(4000, count);
  EXPECT_EQ(0, pnu_x_MacroAttachRegCheck());
  EXPECT_EQ(std::make_pair(0, 0), reports().back());
  bool foreign = false;
  // The count alone would not show a broken chain, so the list is also walked to prove that the
  // three returned cells are linked in again and marked vacant.
  EXPECT_EQ(4000, FreeWalk(&foreign));
  EXPECT_FALSE(foreign);
  EXPECT_EQ(-1, e.Find());
}

TEST_F(MacroAttachTest, Refusals) {
  struct Case {
    const char* what;
    int block, id;
  };
  // The first four cases are refused for their event id in an ordinary block, the last three for
  // their block. Id 4 is a cut, which block 10 accepts further down, so block 123 itself is what
  // refuses it.
  const Case cases[] = {{"Pause", 10, 7}, {"Snapshot", 10, 9}, {"TimelineRecall", 10, 10}, {"id 41", 10, 41},
                        {"block 34", 34, 29}, {"block 122", 122, 29}, {"block 123", 123, 4}};
  for (const Case& c : cases) {
    Event e(c.block, 1, 1, c.id, {{1, 1}});
    EXPECT_EQ(-1, e.Register()) << c.what;
    int head, tail, count;
    Free(&head, &tail, &count);
    // The free list must be untouched after each refusal, which means that no cell may stay taken
    // for a refused event.
    EXPECT_EQ(0, head) << c.what;
    EXPECT_EQ(4000, count) << c.what;
  }
  EXPECT_EQ(0, pnu_x_MacroAttachRegCheck());
  // 1,000 attachments, then the next is refused.
  for (int i = 0; i < kMacroAttachMax; ++i) ASSERT_EQ(0, Event(10, 1, i, MCR_EV_MECut, {{1, 1}}).Register()) << i;
  // These attachments take two cells each, so 2,000 cells are still free. The refusal that follows
  // therefore comes from the limit on attachments and not from a lack of cells.
  EXPECT_EQ(1000, MacroAttach_Count());
  EXPECT_EQ(-1, Event(10, 1, 2000, MCR_EV_MECut, {{1, 1}}).Register());
  EXPECT_EQ(1000, MacroAttach_Count());
}

TEST_F(MacroAttachTest, ExactFreeCountStoresNothing) {
  // Leave exactly 3 free cells: 1,333 two-cell events... use 3-cell ones.
  for (int i = 0; i < 999; ++i) ASSERT_EQ(0, Event(10, 1, i, MCR_EV_MECut, {{1, 1}, {1, 5}, {1, 6}}).Register());
  int head, tail, count;
  Free(&head, &tail, &count);
  ASSERT_EQ(4000 - 999 * 4, count);  // 4 cells each: 4 left
  ASSERT_EQ(0, Event(11, 1, 1, MCR_EV_MECut, {}).Register());  // a head alone: 3 left
  Free(&head, &tail, &count);
  ASSERT_EQ(3, count);
  MacroAttachRegDelete(MacroAttach_GetLgDevList(11));  // back to 4
  // Registering once more after the deletion shows that the returned cell can be used again and
  // brings the count back to 3.
  ASSERT_EQ(0, Event(11, 1, 1, MCR_EV_MECut, {}).Register());
  Free(&head, &tail, &count);
  ASSERT_EQ(3, count);
  // Taken while block 11 still holds its attachment, so the value is 999 + 1 = 1,000. That
  // attachment is deleted next, which is why the final check expects one less.
  const int before = MacroAttach_Count();
  MacroAttachRegDelete(MacroAttach_GetLgDevList(11));
  // Now 4 free cells; a 4-cell event needs one more to keep.
  Free(&head, &tail, &count);
  ASSERT_EQ(4, count);
  EXPECT_EQ(-1, Event(12, 1, 1, MCR_EV_MECut, {{1, 1}, {1, 5}, {1, 6}}).Register());
  bool foreign = false;
  EXPECT_EQ(4, FreeWalk(&foreign));
  EXPECT_FALSE(foreign) << "no half-written cells on the free list";
  // The rebuild works from the heads found in the cells. A head left behind by the refused
  // registration would now turn up as an attachment of block 12.
  MacroAttachmentLgDevListmake();
  EXPECT_EQ(before - 1, MacroAttach_Count()) << "no phantom attachment after a rebuild";
  EXPECT_EQ(0xFFFF, MacroAttach_GetLgDevList(12));
}

TEST_F(MacroAttachTest, DeleteStopsAtNonDataCells) {
  Event a(20, 1, 1, MCR_EV_MECut, {{1, 1}});
  Event b(20, 1, 2, MCR_EV_MECut, {{1, 2}});
  ASSERT_EQ(0, a.Register());  // head 0, data 1
  ASSERT_EQ(0, b.Register());  // head 2, data 3
  // Damage: a's data cell links to b's head.
  MacroCell_Put16(MacroAttach_Cells() + 1 * 20 + 2, 2);
  // The deletion follows head 0 to data cell 1 and then meets cell 2, which is a head. It must
  // stop there, or b would be freed along with a.
  MacroAttachRegDelete(0);
  EXPECT_EQ(2, MacroAttach_GetLgDevList(20)) << "b's head stays listed";
  EXPECT_EQ(2, b.Find());
  EXPECT_EQ(kMacroCellRecordedHead, MacroAttach_Cells()[2 * 20]);
}

TEST_F(MacroAttachTest, MatchRules) {
  // A stored Play (14) of device 0x123 answers an UtilityButton (29) press.
  ASSERT_EQ(0, Event(40, 3, 0x123, 14, {{3, 1, 0, 0}}).Register());
  // Tests in this function check for an index of at least 0, because the exact cell depends on how
  // many events were stored before.
  EXPECT_GE(Event(40, 3, 0x123, 29, {{4, 1, 0, 5, 1}}).Find(), 0);
  EXPECT_EQ(-1, Event(40, 3, 0x124, 29, {{4, 1, 0, 5, 1}}).Find());
  // 32 while attaching finds any event of the device; not otherwise.
  ASSERT_EQ(0, Event(41, 3, 7, 30, {{1, 255}}).Register());
  EXPECT_GE(Event(41, 3, 7, 32, {{1, 255}}, 7, 4).Find(), 0);
  EXPECT_EQ(-1, Event(41, 3, 7, 32, {{1, 255}}, 7, 0).Find());
  // ME crosspoint: by button, or in pair mode any device number of the block.
  ASSERT_EQ(0, Event(99, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Register());
  EXPECT_EQ(-1, Event(99, 5, 0x0013, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Find());
  EXPECT_EQ(-1, Event(99, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 13)}).Find());
  // The mode byte lies two bytes before the first cell. It is written directly because
  // MacroXptAttachModeModify would remove the block 99 crosspoint attachment that the next lookup
  // needs.
  uint8_t* mode_byte = MacroAttach_Cells() - 2;
  *mode_byte = 1;
  EXPECT_GE(Event(99, 5, 0x0013, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Find(), 0);
  *mode_byte = 0;
  // Transitions: 113 matches [1, 5] of the same button.
  ASSERT_EQ(0, Event(100, 4, 2, MCR_EV_MECut, {{1, 1}, {1, 5}}).Register());
  // The pressed event has the single cell {1, 113}, while the stored one has {1, 1} and {1, 5}.
  // The same button with {1, 1} alone finds nothing, as the next check shows.
  EXPECT_GE(Event(100, 4, 2, MCR_EV_MECut, {{1, 113}}).Find(), 0);
  EXPECT_EQ(-1, Event(100, 4, 2, MCR_EV_MECut, {{1, 1}}).Find());
  // Lookup check builds the event from records.
  const uint8_t rec[2][16] = {{1, 1}, {1, 5}};
  int cursor = MacroAttach_GetLgDevList(100), mode = 0, reg = 0;
  EXPECT_EQ(1, MacroAttachLookUpCheck(MCR_EV_MECut, 100, 4, 2, &cursor, rec, 2, 0, &mode, &reg));
  EXPECT_EQ(7, reg);
  // Deleting by event: the first match of the block goes.
  const uint8_t one[16] = {1, 113};
  EXPECT_EQ(1, macro_attach_delete_reg(100, MCR_EV_MECut, 4, 2, one));
  EXPECT_EQ(0xFFFF, MacroAttach_GetLgDevList(100));
  EXPECT_EQ(0, macro_attach_delete_reg(100, MCR_EV_MECut, 4, 2, one));
}

TEST_F(MacroAttachTest, CrosspointAttachModeChange) {
  ASSERT_EQ(0, Event(99, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Register());
  ASSERT_EQ(0, Event(99, 5, 0x0013, MCR_EV_MECut, {{1, 1}}).Register());
  ASSERT_EQ(0, Event(98, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Register());
  ASSERT_EQ(0, Event(143, 5, 0x0001, MCR_EV_AuxXpt, {{4, 3, 0, 12, 0}}).Register());
  // The four registrations were reported too, so the list is emptied here to count removals alone.
  reports().clear();
  MacroXptAttachModeModify(0);
  EXPECT_EQ(4, MacroAttach_Count()) << "the same mode removes nothing";
  EXPECT_TRUE(reports().empty());
  MacroXptAttachModeModify(1);
  EXPECT_EQ(1, MacroXptAttachModeIsPair());
  // The crosspoint events of blocks 99 and 143 go, with one report each. The cut in block 99 and
  // the event in block 98 stay and hold two cells each, hence the 4 used cells at the end.
  EXPECT_EQ(2, MacroAttach_Count());
  EXPECT_EQ(2u, reports().size());
  EXPECT_EQ(-1, Event(99, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Find());
  EXPECT_GE(Event(99, 5, 0x0013, MCR_EV_MECut, {{1, 1}}).Find(), 0) << "only crosspoint events go";
  EXPECT_GE(Event(98, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Find(), 0) << "block 98 is no crosspoint block";
  int head, tail, count;
  Free(&head, &tail, &count);
  EXPECT_EQ(4000 - 4, count);
}

TEST_F(MacroAttachTest, FastIndex) {
  ASSERT_EQ(0, Event(102, 5, 0x0005, MCR_EV_MEXpt, {Xpt(1, 0, 12)}).Register());   // head 0
  ASSERT_EQ(0, Event(102, 5, 0x0105, MCR_EV_MEXpt, {Xpt(1, 0, 13)}).Register());   // other group
  ASSERT_EQ(0, Event(102, 5, 0x0005, MCR_EV_MEXpt, {Xpt(1, 1, 14), Xpt(5, 1, 15)}).Register());  // head 4
  // The device word has the block in the low byte, the type in the next and the number in the
  // upper half: 102, 5 and 0x0005 give 0x00050566.
  const uint32_t word = 102u | 5u << 8 | 0x0005u << 16;
  MacroAttach_InitFastIndex(MacroAttach_GetLgDevList(102), word);
  // The second argument is the value handed back when the index has nothing for the word. The odd
  // value 77 makes that fallback visible in the checks below.
  EXPECT_EQ(0, MacroAttach_GetFastIndex(word, 77));
  // The chain leads from head 0 to head 4 and skips head 2, because device number 0x0105 belongs
  // to another group.
  EXPECT_EQ(4, MacroAttach_NextFastIndex(0));
  EXPECT_EQ(0xFFFF, MacroAttach_NextFastIndex(4));
  EXPECT_EQ(77, MacroAttach_GetFastIndex(98u | 5u << 8 | 5u << 16, 77)) << "not a crosspoint block";
  EXPECT_EQ(0, MacroAttach_SearchFastIndex(0, 12, 0, 0xFFFF));
  EXPECT_EQ(0, MacroAttach_SearchFastIndex(1, 14 | 0x4000, 1, 15));
  EXPECT_EQ(0xFFFF, MacroAttach_SearchFastIndex(1, 14, 0, 0xFFFF)) << "two cells, one expected";
  EXPECT_EQ(0xFFFF, MacroAttach_SearchFastIndex(0, 0xFFFF, 0, 0xFFFF));
  // A preset waits until MacroAttach_UpdateFastIndex takes it over, so a read in between still
  // gives head 0.
  MacroAttach_PresetFastIndex(word, 4);
  EXPECT_EQ(0, MacroAttach_GetFastIndex(word, 77));
  MacroAttach_UpdateFastIndex();
  EXPECT_EQ(4, MacroAttach_GetFastIndex(word, 77));
  // Lookup along the fast index.
  Event op(102, 5, 0x0005, MCR_EV_MEXpt, {Xpt(1, 1, 14), Xpt(5, 1, 15)});
  // The lookup begins at head 0, whose crosspoint 12 does not match, and has to move along the
  // fast chain to head 4.
  int cursor = 0, mode = 0, reg = 0;
  EXPECT_EQ(1, MacroAttachLookUpData(kMacroAttachWalkFast, MacroAttach_Cells(), &cursor, op.b.data(), op.cells(),
                                     &mode, &reg));
  EXPECT_EQ(4, cursor);
}

TEST_F(MacroAttachTest, FileInterface) {
  ASSERT_EQ(0, Event(30, 1, 1, MCR_EV_MECut, {{1, 1}}).Register());
  ASSERT_EQ(0, Event(20, 1, 2, MCR_EV_KeyCut, {{3, 1, 0, 0}, {3, 1, 1, 0}}).Register());
  EXPECT_EQ(2, Macro_AttachFile_getAttachStart());
  std::vector<uint8_t> buf(kMacroBufCells * kMacroCellBytes);
  int cells = 0;
  // Entries come out by block and not by time of registration, so index 0 is the KeyCut of block
  // 20 although block 30 was stored first. The cell count includes the head.
  ASSERT_EQ(0, Macro_AttachFile_getAttachOnBuf(0, buf.data(), &cells));
  EXPECT_EQ(3, cells) << "block 20 first";
  EXPECT_EQ(MCR_EV_KeyCut, MacroCell_Get16(buf.data() + 8));
  EXPECT_EQ(-1, Macro_AttachFile_getAttachOnBuf(2, buf.data(), &cells));
  // Loading the same attachment replaces it.
  Event again(20, 1, 2, MCR_EV_KeyCut, {{3, 1, 0, 0}, {3, 1, 1, 0}}, 9);
  EXPECT_EQ(0, Macro_AttachFile_setAttachOnReg(again.b.data(), again.cells()));
  EXPECT_EQ(2, Macro_AttachFile_getAttachStart());
  int mode = 0, reg = 0;
  EXPECT_GE(again.Find(&mode, &reg), 0);
  EXPECT_EQ(9, reg);
  // Capacity refusals fail; policy refusals are skipped.
  EXPECT_EQ(-1, Macro_AttachFile_setAttachOnReg(Event(20, 1, 3, MCR_EV_MECut, {}).b.data(), 1)) << "no data cell";
  // Block 34 does not take attachments, yet the result is 0, so one such entry does not stop the
  // loading of a file. The unchanged count proves it was skipped.
  EXPECT_EQ(0, Macro_AttachFile_setAttachOnReg(Event(34, 1, 3, 29, {{4, 1, 0, 5}}).b.data(), 2));
  EXPECT_EQ(2, Macro_AttachFile_getAttachStart());
  // Adds 998 to the two present to reach the limit of 1,000.
  for (int i = 0; i < 998; ++i) ASSERT_EQ(0, Event(50, 1, i, MCR_EV_MECut, {{1, 1}}).Register());
  Event more(51, 1, 1, MCR_EV_MECut, {{1, 1}});
  EXPECT_EQ(-1, Macro_AttachFile_setAttachOnReg(more.b.data(), more.cells())) << "1,000 exist";
}

TEST_F(MacroAttachTest, SurvivesRestart) {
  Event e(99, 5, 0x0012, MCR_EV_MEXpt, {Xpt(1, 0, 12)});
  ASSERT_EQ(0, e.Register());
  Restart();
  EXPECT_EQ("Resumed", Outcome("MacroAttach"));
  // Drops the lists kept in memory while the cells in the image stay. The init slot called next
  // must rebuild the lists from those cells.
  MacroAttach_ResetForTest();
  LgBlock_Neighbours().pnlbuf_init[PBI_MacroAttachmentLgDevListmake]();
  EXPECT_EQ(0, MacroAttach_GetLgDevList(99));
  EXPECT_EQ(0, e.Find());
  // A damaged marker formats the area.
  MacroCell_Put32(MacroAttach_Cells() - 8 - 128 + 4, 0x12345678);
  Restart();
  EXPECT_EQ("Init (err)", Outcome("MacroAttach"));
  MacroAttachmentLgDevListmake();
  EXPECT_EQ(0xFFFF, MacroAttach_GetLgDevList(99));
  int head, tail, count;
  Free(&head, &tail, &count);
  EXPECT_EQ(4000, count);
}

TEST_F(MacroAttachTest, ListAccessorAbove172) {
  // As the first attachment it gets head 0, so block 172 does not hold the empty mark 0xFFFF and
  // the comparison with 173 says something.
  ASSERT_EQ(0, Event(172, 1, 1, MCR_EV_MECut, {{1, 1}}).Register());
  EXPECT_EQ(MacroAttach_GetLgDevList(172), MacroAttach_GetLgDevList(173));
  EXPECT_NE(std::string::npos, LogText().find("MacroAttach_GetLgDevList: array over"));
}

}  // namespace

namespace {

TEST_F(MacroAttachTest, RegStatusOverAreaAndRunBuffer) {
  ASSERT_EQ(0, Event(60, 2, 3, 35, {{2, 1, 40}}, 12).Register());
  // The stored data is {2, 1, 40} and the lookup still matches with a last byte of 0, so that
  // value does not take part. The second byte does, as the other record shows.
  const uint8_t rec[1][16] = {{2, 1, 0}};
  int cursor = MacroAttach_GetLgDevList(60), mode = 0, reg = 0;
  EXPECT_EQ(1, MacroAttachRegStatus(60, 2, 3, 35, &cursor, 1, &mode, rec, 1, &reg));
  EXPECT_EQ(12, reg);
  const uint8_t other[1][16] = {{2, 2, 0}};
  // The cursor is both input and output, so it has to be set back to the start of the block before
  // each lookup.
  cursor = MacroAttach_GetLgDevList(60);
  EXPECT_EQ(0, MacroAttachRegStatus(60, 2, 3, 35, &cursor, 1, &mode, other, 1, &reg)) << "another ME";
  // The lever rows' slot answers through the same lookup.
  const LgDevEntry_t dev{60, 2, 3};
  const uint8_t search[3] = {2, 1, 0};
  ASSERT_NE(nullptr, PnlmainV_MacroLinks().MacroAttachRegStatus);
  EXPECT_EQ(1, PnlmainV_MacroLinks().MacroAttachRegStatus(&dev, 35, uint16_t(MacroAttach_GetLgDevList(60)), 1, search, 3));
  // The tallies' slot takes the device word and the event's data record;
  // the state is the attach mode of the attachment found.
  ASSERT_NE(nullptr, XptTly_Links().MacroAttachRegStatus);
  uint32_t word = 0;
  memcpy(&word, &dev, sizeof word);
  int state = 0;
  EXPECT_EQ(1, XptTly_Links().MacroAttachRegStatus(word, 35, search, 3, MacroAttach_GetLgDevList(60), 4, &state));
  EXPECT_EQ(2, state);
  const uint8_t other_me[3] = {2, 2, 0};
  EXPECT_EQ(0, XptTly_Links().MacroAttachRegStatus(word, 35, other_me, 3, MacroAttach_GetLgDevList(60), 4, &state));
  // Over the run work buffer: its first cell is the candidate.
  Event run(60, 2, 3, 35, {{2, 1, 70}}, 15);
  memcpy(Macro_GetRunBuffTop(), run.b.data(), run.b.size());
  // In the run buffer mode the incoming cursor has no meaning. A value far from 0 shows that the
  // lookup sets it to the buffer's first cell.
  cursor = 1234;
  EXPECT_EQ(1, MacroAttachRegStatus(60, 2, 3, 35, &cursor, 0, &mode, rec, 1, &reg));
  EXPECT_EQ(0, cursor);
  EXPECT_EQ(15, reg);
  MacroClearRunWkBuf();
  EXPECT_EQ(0, MacroAttachRegStatus(60, 2, 3, 35, &cursor, 0, &mode, rec, 1, &reg));
}

// An AUX button's attachment (register 12 on pair 37 of AUX bus 5, as a
// press records it) is found by the tallies' lookup by device word, with
// the event the lookup builds; another pair, bus or key half finds none.
TEST_F(MacroAttachTest, AuxButtonAttachmentIsFoundByTheTallyLookup) {
  uint8_t data[16] = {};
  int kind = 0;
  ASSERT_TRUE(MacroEventDataAuxXptSet(5, 37, 0, 0, data, &kind));
  // The event is stored with the kind and data that MacroEventDataAuxXptSet produced, so
  // registration and tally lookup agree on one encoding.
  ASSERT_EQ(0, Event(142, 5, 0x0107, kind, {std::vector<int>(data, data + 16)}, 12).Register());
  const auto lookup = XptTly_Links().AuxXptAttachRegister;
  ASSERT_NE(nullptr, lookup);
  const LgDevEntry_t dev{142, 5, 0x0107};
  uint32_t word = 0;
  memcpy(&word, &dev, sizeof word);
  const int head = MacroAttach_GetLgDevList(142);
  // The lookup answers with the register of the attachment found, 12 here, or -1 when pair, bus or
  // key half differs.
  EXPECT_EQ(12, lookup(word, -1, 5, 37, 0, 0, head, 1));
  EXPECT_EQ(-1, lookup(word, -1, 5, 38, 0, 0, head, 1)) << "another pair";
  EXPECT_EQ(-1, lookup(word, -1, 6, 37, 0, 0, head, 1)) << "another bus";
  EXPECT_EQ(-1, lookup(word, -1, 5, 37, 1, 0, head, 1)) << "the key half";
}

}  // namespace
