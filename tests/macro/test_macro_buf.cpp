// Macro buffers: the cell write buffer ring, the function buffers and
// temporary registers, and the chain utilities (copy, chain check,
// comparison).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/flog.h"
#include "macro/macro_buf.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_event.h"
#include "slots/pnlcmd_slots.h"
#include "pnu_x_xpt/xpt_links.h"
#include "testutil.h"

namespace {

// A zeroed buffer of 20-byte cells in which the tests build chains by hand. Zero in the first byte
// means vacant, so unset cells do not pass for heads or data.
struct Cells {
  std::vector<uint8_t> b;
  explicit Cells(int n) : b(size_t(n) * kMacroCellBytes, 0) {}
  uint8_t* at(int i) { return b.data() + size_t(i) * kMacroCellBytes; }
  int size() const { return int(b.size() / kMacroCellBytes); }
  // A stored head has the event id at byte 2, the index of its first data cell at byte 4 and a
  // 32-bit value at byte 6. It carries no device.
  void stored_head(int i, int id, int first, uint32_t value = 0) {
    at(i)[0] = kMacroCellStoredHead;
    MacroCell_Put16(at(i) + 2, id);
    MacroCell_Put16(at(i) + 4, first);
    MacroCell_Put32(at(i) + 6, value);
  }
  // A recorded head needs bytes 4 to 7 for the device, so its event id moves to byte 8 and its
  // first data index to byte 10. Code that reads a head must therefore look at the kind byte
  // first.
  void recorded_head(int i, int id, int first, int block = 3, int type = 2, int number = 0x123, int mode = 0) {
    at(i)[0] = kMacroCellRecordedHead;
    MacroCell_Put16(at(i) + 2, 0xFFFF);
    at(i)[4] = uint8_t(block);
    at(i)[5] = uint8_t(type);
    MacroCell_Put16(at(i) + 6, number);
    MacroCell_Put16(at(i) + 8, id);
    MacroCell_Put16(at(i) + 10, first);
    at(i)[14] = uint8_t(mode);
  }
  // A data cell with the given data bytes (count byte first).
  void data(int i, int next, std::vector<int> bytes) {
    at(i)[0] = kMacroCellDataKind;
    MacroCell_Put16(at(i) + 2, next);
    // Writes no more than the 16 data bytes of a cell and leaves the rest as it was. Setting a
    // used cell again with a shorter list keeps the older bytes behind it.
    for (size_t k = 0; k < bytes.size() && k < 16; ++k) at(i)[4 + k] = uint8_t(bytes[k]);
  }
};

class MacroBufTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    MacroBuf_ResetForTest();
  }
  void TearDown() override {
    MacroBuf_ResetForTest();
    flog_close();
  }
  // Reads the log from disk at each call. The file name joins the name and the number 1 that SetUp
  // gave to flog_open.
  std::string Log() { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  testutil::TempDir dir_;
};

// Moves the ring to (read, write) through the public calls.
void RingTo(int read, int write) {
  MacroCWBInit();
  // Each turn moves write and then read one slot on, so both stand at read afterwards. Write then
  // goes on alone and wraps: for (2, 1) it passes 3, 4 and 0 before it reaches 1.
  for (int i = 0; i < read; ++i) {
    ASSERT_EQ(0, MacroCWBSetWritePointer());
    MacroCWBRecordInsertRequest();
    MacroCWBCheckInsertRequestAndProcess();
  }
  while (MacroCWBGetWritePointer() != write) ASSERT_EQ(0, MacroCWBSetWritePointer());
  // A failed ASSERT in this helper leaves the helper but not the calling test.
  ASSERT_EQ(read, MacroCWBGetReadPointer());
}

TEST_F(MacroBufTest, RingFull) {
  RingTo(2, 1);
  // The slot after 1 is the read slot 2, so the ring counts as full. One of its five slots thus
  // stays unused, which keeps a full ring distinct from an empty one, and neither pointer moves.
  EXPECT_EQ(-1, MacroCWBSetWritePointer());
  EXPECT_EQ(2, MacroCWBGetReadPointer());
  EXPECT_EQ(1, MacroCWBGetWritePointer());
  EXPECT_NE(std::string::npos, Log().find("MacroCWBSetWritePointer: FULL."));
}

TEST_F(MacroBufTest, RingCopiesTheWriteSlot) {
  Cells e(3);
  e.recorded_head(0, MCR_EV_MECut, 1);
  e.data(1, 0xFFFF, {1, 113});
  // Slot 0 is the write slot after a reset. Moving the write pointer on must also carry the
  // contents into the new slot.
  memcpy(MacroCWB_Slot(0), e.b.data(), e.b.size());
  ASSERT_EQ(0, MacroCWBSetWritePointer());
  EXPECT_EQ(1, MacroCWBGetWritePointer());
  EXPECT_EQ(0, memcmp(MacroCWB_Slot(0), MacroCWB_Slot(1), e.b.size()));
  EXPECT_EQ(1, MacroCWB_GetCellCount(1, 0));
  EXPECT_EQ(0, MacroCWB_GetCellCount(6, 0));
  // Four sets and four processed requests: read catches up with write.
  MacroCWBInit();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, MacroCWBSetWritePointer());
  for (int i = 0; i < 4; ++i) {
    // A request by itself moves nothing; the read pointer advances by one when the request is
    // processed.
    MacroCWBRecordInsertRequest();
    MacroCWBCheckInsertRequestAndProcess();
  }
  EXPECT_EQ(MacroCWBGetWritePointer(), MacroCWBGetReadPointer());
  EXPECT_EQ(4, MacroCWBGetReadPointer());
  // A request with read == write only clears the flag.
  MacroCWBRecordInsertRequest();
  MacroCWBCheckInsertRequestAndProcess();
  EXPECT_EQ(4, MacroCWBGetReadPointer());
  // Makes read and write differ again. A request still pending from before would now move the read
  // pointer, so its standing still proves the flag was cleared.
  ASSERT_EQ(0, MacroCWBSetWritePointer());
  MacroCWBCheckInsertRequestAndProcess();
  EXPECT_EQ(4, MacroCWBGetReadPointer()) << "the flag was cleared, no request pending";
  // The step from slot 4 wraps to 0, which shows that the ring has five slots.
  EXPECT_EQ(0, MacroCWBGetWritePointer());
  EXPECT_EQ(kMacroCWBAddSlot, MacroCWBAddGetWritePointer());
  EXPECT_FALSE(MacroNonUseCurrentBuf());
  MacroCWB_SetRecordSlot(kMacroCWBAddSlot);
  EXPECT_TRUE(MacroNonUseCurrentBuf());
}

TEST_F(MacroBufTest, SlotsFilledForTheMenuAndTheCrosspointRows) {
  // Emptied before the hooks are installed, so a slot that is not null afterwards must have been
  // filled by Macro_InstallHooks.
  PnlCmd_LinksResetForTest();
  Macro_InstallHooks();
  Cells e(4);
  e.recorded_head(0, MCR_EV_MEXpt, 1);
  e.data(1, 2, {5});
  e.data(2, 0xFFFF, {5});
  memcpy(MacroCWB_Slot(0), e.b.data(), e.b.size());
  ASSERT_EQ(0, MacroCWBSetWritePointer());
  const PnlCmdLinks& k = PnlCmd_Links();
  ASSERT_NE(nullptr, k.MacroCWBGetReadPointer);
  ASSERT_NE(nullptr, k.MacroGetCellCount);
  EXPECT_EQ(0, k.MacroCWBGetReadPointer());
  // The count covers the data cells and leaves out the head: two, although the event takes three
  // cells.
  EXPECT_EQ(2, k.MacroGetCellCount(k.MacroCWBGetReadPointer(), 0));
  // Fills two whole cells with a pattern, so the checks can tell cleared bytes from untouched
  // ones. The clear ends before the last four bytes of the first cell.
  memset(Macro_GetRunBuffTop(), 0x55, 40);
  ASSERT_NE(nullptr, Xpt_Links().MacroClearRunWkBuf);
  Xpt_Links().MacroClearRunWkBuf();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, Macro_GetRunBuffTop()[i]) << i;
  EXPECT_EQ(0x55, Macro_GetRunBuffTop()[16]) << "only the first 16 bytes";
}

TEST_F(MacroBufTest, FunctionBuffers) {
  struct Case {
    int track;
    bool valid;
  };
  const Case cases[] = {{45, true}, {46, true}, {295, true}, {296, true}, {44, false}, {297, false}};
  for (const Case& c : cases) {
    // An invalid track still yields a usable buffer instead of null, and callers may write to it.
    uint8_t* p = Macro_GetOriginalFunction(c.track);
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < kMacroBufCells * kMacroCellBytes; i += 997) EXPECT_EQ(0, p[i]) << c.track;
    p[0] = uint8_t(c.track);
    // For a valid track the second call returns the same buffer with the mark still in it. For an
    // invalid one the mark must be gone, so nothing written there carries over to the next caller.
    EXPECT_EQ(c.valid, Macro_GetOriginalFunction(c.track)[0] == uint8_t(c.track)) << c.track;
  }
  EXPECT_NE(Macro_GetOriginalFunction(45), Macro_GetOriginalFunction(296));
  EXPECT_NE(std::string::npos, Log().find("Macro_GetOriginalFunction : Invalid track id(44)"));
  EXPECT_NE(std::string::npos, Log().find("Invalid track id(297)"));
  uint8_t* crnt = Macro_GetOriginalFunction_Crnt();
  crnt[0] = 9;
  EXPECT_EQ(9, Macro_GetOriginalFunction_Crnt()[0]);
}

TEST_F(MacroBufTest, TemporaryRegisters) {
  std::vector<int> regs;
  // Each successful call takes over the malloc'ed buffer and gives it a register number from 252
  // up to 502. The sizes grow by one per entry, so a size read back later identifies its entry.
  for (int i = 0; i < kMmeTmpRegs; ++i) regs.push_back(Mme_getTmpRegNum(static_cast<uint8_t*>(malloc(20)), 20 + i));
  EXPECT_EQ(252, regs.front());
  EXPECT_EQ(502, regs.back());
  uint8_t* extra = static_cast<uint8_t*>(malloc(20));
  // Register number 0 means failure. The buffer then still belongs to the caller, which is why the
  // test frees it.
  EXPECT_EQ(0, Mme_getTmpRegNum(extra, 20)) << "every entry in use";
  free(extra);
  int bytes = 0;
  EXPECT_NE(nullptr, Mme_getTmpRegBuf(300, &bytes));
  // Register 300 is entry 300 - 252 = 48, so its size is 20 + 48.
  EXPECT_EQ(20 + 48, bytes);
  EXPECT_EQ(1, Mme_chkTmpRegNum(300));
  Mme_clrTmpRegNum(300);
  EXPECT_EQ(0, Mme_chkTmpRegNum(300));
  Mme_clrTmpRegNum(300);  // again: ignored
  // 251 and 503 are the numbers just outside the range and must be ignored.
  Mme_clrTmpRegNum(251);
  Mme_clrTmpRegNum(503);
  EXPECT_EQ(nullptr, Mme_getTmpRegBuf(503, &bytes));
  EXPECT_EQ(0, Mme_chkTmpRegNum(251));
  EXPECT_EQ(300, Mme_getTmpRegNum(static_cast<uint8_t*>(malloc(20)), 20)) << "the freed entry is reused";
  // A track runs a temporary register.
  Mme_SetRunRegister(100, 300);
  // The answer depends on the register as well as on the track. Once register 300 is cleared,
  // track 100 no longer counts as running a temporary one, although nothing reset the track
  // itself.
  EXPECT_EQ(1, Mme_chkTmpRegTrk(100));
  Mme_clrTmpRegNum(300);
  EXPECT_EQ(0, Mme_chkTmpRegTrk(100));
  Mme_SetRunRegister(45, 301);
  EXPECT_EQ(0, Mme_chkTmpRegTrk(45)) << "track 45 is not a multi-execution track";
  // Track 101 is in order here, but register 12 lies below the temporary range.
  Mme_SetRunRegister(101, 12);
  EXPECT_EQ(0, Mme_chkTmpRegTrk(101));
}

TEST_F(MacroBufTest, CopyToWork) {
  Cells dtb(9001);
  // The chain runs 120, 4000, 17. In the work buffer the cells are packed as 0, 1, 2 and their
  // links are rewritten to match.
  dtb.stored_head(120, MCR_EV_MEXpt, 4000, 30);
  dtb.data(4000, 17, {5, 1});
  dtb.data(17, 0xFFFF, {5, 2});
  Cells w(kMacroBufCells);
  EXPECT_EQ(2, MacroCopyEventFromDtbToWork(dtb.b.data(), dtb.size(), 120, w.b.data()));
  EXPECT_EQ(kMacroCellStoredHead, w.at(0)[0]);
  EXPECT_EQ(1, MacroCell_Get16(w.at(0) + 4));
  EXPECT_EQ(2, MacroCell_Get16(w.at(1) + 2));
  EXPECT_EQ(0xFFFF, MacroCell_Get16(w.at(2) + 2));
  EXPECT_EQ(2, w.at(2)[5]);
  // The comparison follows the links on each side, so copies at different indexes count as equal.
  // The head pointer is given for the large area because the event does not start at its first
  // cell.
  EXPECT_EQ(0, MacroComp(dtb.b.data(), dtb.size(), dtb.at(120), w.b.data(), w.size(), nullptr));
  // A cyclic chain stops at 999 data cells; a non-head copies nothing.
  dtb.data(17, 4000, {5, 2});
  // The work buffer holds the head and 999 data cells. The copy stops when it is full and closes
  // the chain in the last cell, so the result never links back into a cycle.
  EXPECT_EQ(kMacroBufCells - 1, MacroCopyEventFromDtbToWork(dtb.b.data(), dtb.size(), 120, w.b.data()));
  EXPECT_EQ(0xFFFF, MacroCell_Get16(w.at(kMacroBufCells - 1) + 2));
  EXPECT_EQ(0, MacroCopyEventFromDtbToWork(dtb.b.data(), dtb.size(), 17, w.b.data()));
  // A compact source whose link points outside it ends there.
  Cells small(3);
  small.recorded_head(0, 4, 1);
  // Link 1500 would be valid in a larger area, but this source has three cells. Its size must
  // bound the walk, which leaves one copied cell.
  small.data(1, 1500, {1, 1});
  EXPECT_EQ(1, MacroCopyEventFromDtbToWork(small.b.data(), small.size(), 0, w.b.data()));
}

TEST_F(MacroBufTest, RestructureChecks) {
  Cells a(9001);
  // One byte per cell, kept across calls by the caller. This is how a cell claimed by two chains
  // is noticed.
  std::vector<uint8_t> marks(kMacroRegAreaCells, 0);
  a.stored_head(9, 1, 10);
  a.data(10, 11, {});
  a.data(11, 0xFFFF, {});
  EXPECT_EQ(0, MacroRestructureDtbrem(a.b.data(), 9, marks.data()));
  EXPECT_EQ(1, marks[10]);
  EXPECT_EQ(1, marks[11]);
  // The same head with the same marks meets its own cells again, so index 10 is reported as an
  // overlap.
  EXPECT_EQ(-1, MacroRestructureDtbrem(a.b.data(), 9, marks.data()));
  EXPECT_NE(std::string::npos, Log().find("MacroRestructureDtbrem: overlap.index[10]."));
  a.stored_head(20, 1, 0xFFFF);
  EXPECT_EQ(0, MacroRestructureDtbrem(a.b.data(), 20, marks.data())) << "no data cells";
  // Index 6000 lies inside this buffer of 9,001 cells but outside the register area, so the check
  // must not go by the size of the buffer.
  a.stored_head(21, 1, 6000);
  EXPECT_EQ(-1, MacroRestructureDtbrem(a.b.data(), 21, marks.data()));
  EXPECT_NE(std::string::npos, Log().find("MacroRestructureDtbrem: Illegal.range[6000]."));
  a.data(30, 0xFFFF, {});
  EXPECT_EQ(-1, MacroRestructureDtbrem(a.b.data(), 30, marks.data())) << "not a stored head";
  // A chain of 4,000 distinct cells that never ends.
  std::vector<uint8_t> fresh(kMacroRegAreaCells, 0);
  // The head sits at 4999, out of the way of the data cells 0 to 3999. Fresh marks are needed
  // because cells 10 and 11 are already taken in the old ones.
  a.stored_head(4999, 1, 0);
  for (int i = 0; i < 4000; ++i) a.data(i, i + 1, {});
  EXPECT_EQ(-1, MacroRestructureDtbrem(a.b.data(), 4999, fresh.data()));
  EXPECT_NE(std::string::npos, Log().find("MacroRestructureDtbrem: Too many links."));
  std::vector<uint8_t> fresh2(kMacroRegAreaCells, 0);
  // Ends the chain at its 4,000th cell, the longest length that passes. The same chain going on to
  // one more cell was refused above.
  a.data(3999, 0xFFFF, {});
  EXPECT_EQ(0, MacroRestructureDtbrem(a.b.data(), 4999, fresh2.data())) << "exactly 4,000 cells end in time";
}

TEST_F(MacroBufTest, CompareTable) {
  struct Case {
    const char* what;
    void (*b_side)(Cells&);
    int result;
  };
  // Side A: a recorded MEXpt head, block 3, mode 1, two data cells.
  auto base = [](Cells& c) {
    c.recorded_head(0, MCR_EV_MEXpt, 1, 3, 2, 0x123, 1);
    c.data(1, 2, {5, 1, 0, 0, 12, 0});
    c.data(2, 0xFFFF, {5, 5, 0, 0, 20, 0});
  };
  // Block, mode and register of the head are left out of the comparison, while device type and
  // number count. In a data cell the count byte sets the extent: a count of 5 covers bytes 5 to 9,
  // so a change at byte 8 matters and one at byte 15 does not.
  const Case cases[] = {
      {"identical", [](Cells&) {}, 0},
      {"block and mode differ", [](Cells& c) { c.at(0)[4] = 9; c.at(0)[14] = 4; MacroCell_Put16(c.at(0) + 12, 7); }, 0},
      {"device number differs", [](Cells& c) { MacroCell_Put16(c.at(0) + 6, 0x124); }, 1},
      {"device type differs", [](Cells& c) { c.at(0)[5] = 3; }, 1},
      {"count byte differs", [](Cells& c) { c.at(2)[4] = 4; }, 1},
      {"parameter differs", [](Cells& c) { c.at(2)[8] = 21; }, 1},
      {"byte after the count differs", [](Cells& c) { c.at(2)[15] = 7; }, 0},
      {"B longer", [](Cells& c) { MacroCell_Put16(c.at(2) + 2, 3); c.data(3, 0xFFFF, {5}); }, 1},
      {"B shorter", [](Cells& c) { MacroCell_Put16(c.at(1) + 2, 0xFFFF); }, 1},
      {"B link outside its buffer", [](Cells& c) { MacroCell_Put16(c.at(1) + 2, 900); }, 1},
      {"stored head against recorded", [](Cells& c) { c.stored_head(0, MCR_EV_MEXpt, 1); }, 1},
  };
  for (const Case& k : cases) {
    Cells a(8), b(8);
    base(a);
    base(b);
    k.b_side(b);
    // A null head pointer makes the comparison start at the first cell of that side's buffer.
    EXPECT_EQ(k.result, MacroComp(a.b.data(), a.size(), nullptr, b.b.data(), b.size(), nullptr)) << k.what;
  }
  Cells a(8);
  base(a);
  EXPECT_EQ(1, MacroComp(nullptr, 8, nullptr, a.b.data(), a.size(), nullptr));
  // Stored heads compare the 32-bit value.
  Cells s1(4), s2(4);
  s1.stored_head(0, 4, 1, 30);
  s1.data(1, 0xFFFF, {1, 1});
  s2.stored_head(0, 4, 1, 0);
  s2.data(1, 0xFFFF, {1, 1});
  EXPECT_EQ(1, MacroComp(s1.b.data(), 4, nullptr, s2.b.data(), 4, nullptr));
  // A cycle on both sides never ends: different.
  s2.stored_head(0, 4, 1, 30);
  // Cell 1 links to itself on both sides and the contents agree at each step, so only a limit on
  // the number of steps can end the walk.
  s1.data(1, 1, {1, 1});
  s2.data(1, 1, {1, 1});
  EXPECT_EQ(1, MacroComp(s1.b.data(), 4, nullptr, s2.b.data(), 4, nullptr));
}

TEST_F(MacroBufTest, CompareNames) {
  // ClipRecall with a 20-character path: length cell, then two name cells.
  auto clip = [](Cells& c, const char* path) {
    c.stored_head(0, MCR_EV_ClipRecall, 1);
    // The first data cell begins with the length of the name. Twenty characters need two name
    // cells of 16 bytes, and those cells hold raw text with no count byte.
    c.data(1, 2, {20, 16, 1});
    c.data(2, 3, {});
    c.data(3, 0xFFFF, {});
    uint8_t name[2][kMacroCellData];
    ASSERT_EQ(2, MacroName_Put(name, 2, path, 20));
    memcpy(c.at(2) + 4, name[0], 16);
    memcpy(c.at(3) + 4, name[1], 16);
  };
  Cells a(4), b(4);
  clip(a, "clips/abcdefghijklmn");
  clip(b, "clips/abcdefghijklmn");
  EXPECT_EQ(0, MacroComp(a.b.data(), 4, nullptr, b.b.data(), 4, nullptr));
  // The changed character is the second one in the second name cell, so the comparison has to go
  // beyond the first 16 characters to see it.
  clip(b, "clips/abcdefghijkXmn");  // character 18 differs
  EXPECT_EQ(1, MacroComp(a.b.data(), 4, nullptr, b.b.data(), 4, nullptr));
  EXPECT_EQ(std::string::npos, Log().find("illegal cording")) << "the length byte is no parameter count";
}

}  // namespace

namespace {

// An in-memory channel 15: 9,001 cells and blank-cell ranges.
struct Channel15 {
  std::vector<uint8_t> cells = std::vector<uint8_t>(9001 * kMacroCellBytes, 0);
  // Register cells are handed out from 100 and work cells from 5000, so an index shows which range
  // it came from. Lowering reg_left makes the register range run out.
  int next_reg = 100, next_work = 5000, reg_left = 1000;
  static Channel15*& cur() {
    static Channel15* c = nullptr;
    return c;
  }
  // The links are captureless lambdas that reach the object through cur(). The object must
  // therefore outlive their use, and one can be installed at a time.
  void Install() {
    cur() = this;
    MacroKfLinks& k = Macro_KfLinks();
    k.Getp_dtbMacroMain = [] { return cur()->cells.data(); };
    k.kflGetBlankDtbReg = [](int ch, int kind) { return ch == 15 && kind == 5 && cur()->reg_left-- > 0 ? cur()->next_reg++ : -1; };
    k.kflGetBlankDtbWork = [](int ch, int kind) { return ch == 15 && kind == 5 ? cur()->next_work++ : -1; };
  }
  uint8_t* at(int i) { return cells.data() + size_t(i) * kMacroCellBytes; }
};

TEST_F(MacroBufTest, CopyToTheRegisterArea) {
  Channel15 ch;
  ch.Install();
  Cells rec(3);
  rec.recorded_head(0, MCR_EV_MEXpt, 1, 99, 5, 0x12, 4);
  rec.data(1, 2, {5, 1, 0, 0, 12, 0});
  rec.data(2, 0xFFFF, {5, 5, 0, 0, 12, 0});
  EXPECT_EQ(2, MacroCopyEventFromWorkToDtb(rec.b.data(), rec.size(), 0, 120));
  uint8_t* h = ch.at(120);
  // The copy turns the recorded head into a stored one: the id moves from byte 8 to byte 2, and
  // the 32-bit value at byte 6 becomes 30.
  EXPECT_EQ(kMacroCellStoredHead, h[0]);
  EXPECT_EQ(MCR_EV_MEXpt, MacroCell_Get16(h + 2));
  EXPECT_EQ(100, MacroCell_Get16(h + 4));
  EXPECT_EQ(30u, MacroCell_Get32(h + 6));
  EXPECT_EQ(101, MacroCell_Get16(ch.at(100) + 2));
  EXPECT_EQ(0xFFFF, MacroCell_Get16(ch.at(101) + 2));
  EXPECT_EQ(12, ch.at(101)[8]);
  EXPECT_EQ(2, MacroGetCellCount(ch.cells.data(), 9001, h));
  // A work-track head takes its cells from the work range.
  EXPECT_EQ(2, MacroCopyEventFromWorkToDtb(rec.b.data(), rec.size(), 0, 6000));
  EXPECT_EQ(5000, MacroCell_Get16(ch.at(6000) + 4));
  EXPECT_EQ(5001, MacroCell_Get16(ch.at(5000) + 2));
  // One blank cell left: -1, and the chain ends at the cell that was taken.
  ch.reg_left = 1;
  // The first data cell gets index 102, the next after 100 and 101, and the second request fails.
  // What was written stays a valid chain of one cell.
  EXPECT_EQ(-1, MacroCopyEventFromWorkToDtb(rec.b.data(), rec.size(), 0, 130));
  EXPECT_EQ(102, MacroCell_Get16(ch.at(130) + 4));
  EXPECT_EQ(0xFFFF, MacroCell_Get16(ch.at(102) + 2));
  EXPECT_EQ(1, MacroGetCellCount(ch.cells.data(), 9001, ch.at(130)));
  // No keyframe engine: nothing copied.
  Macro_KfLinks() = MacroKfLinks{};
  EXPECT_EQ(0, MacroCopyEventFromWorkToDtb(rec.b.data(), rec.size(), 0, 140));
}

// The register store queries through the keyframe engine's channel 15:
// register 4 has 120 keyframes, register 5 three with the third's cell
// address outside the area, register 6 none; register 7's third event
// sits at 9000 (one past the last cell), register 8's at 8999 (the last).
TEST_F(MacroBufTest, RegisterStoreQueries) {
  EXPECT_TRUE(MacroKfisEmpty(4)) << "no keyframe engine: every register empty";
  EXPECT_EQ(0, MacroKfEventCounter(4));
  EXPECT_EQ(0, MacroKfCurkfnum());
  MacroKfLinks& k = Macro_KfLinks();
  k.kfGetEffectEntry = [](int ch, int reg) { return ch == 15 && reg == 4 ? 7 : -1; };
  k.kfGetKfIndex = [](int ch, int reg, int n) {
    if (ch != 15) return -1;
    // Registers 4 and 0 offer 120 keyframes, but the counter is expected to stop at 99.
    if (reg == 4 || reg == 0) return n < 120 ? 10 * n : -1;
    // The third keyframe points to 9500, outside the cell area. Counting must end there with 2,
    // even though a fourth index is available.
    if (reg == 5) return n < 2 ? n : n == 2 ? 9500 : 3;
    if (reg == 7) return n < 2 ? n : n == 2 ? 9000 : 3;
    if (reg == 8) return n < 3 ? 8997 + n : -1;
    return -1;
  };
  // Static, so the captureless lambda below can write to it.
  static int cleared = -1;
  k.kfGetCurKf = [](int) { return -1; };
  k.kfClearCurReg = [](int ch) { cleared = ch; };
  EXPECT_FALSE(MacroKfisEmpty(4));
  EXPECT_TRUE(MacroKfisEmpty(5));
  struct Case {
    int reg, events;
  };
  for (const Case& c : {Case{4, 99}, Case{0, 99}, Case{5, 2}, Case{6, 0}, Case{7, 2}, Case{8, 3}, Case{251, 0}, Case{-1, 0}})
    EXPECT_EQ(c.events, MacroKfEventCounter(c.reg)) << "register " << c.reg;
  EXPECT_EQ(0, MacroKfCurkfnum()) << "before the first event";
  MacroKfRegRecallForce();
  EXPECT_EQ(15, cleared);
  // The links are global and k is a reference to them, so this takes the double away from later
  // tests.
  k = MacroKfLinks{};
}

// A channel-15 double for the register reader and writer: register 12
// holds two events (MECut with one data cell, a kind without data);
// register 13 none; the writer records what reaches the engine.
struct KfDouble {
  // freed starts at -1 so that a test can tell that no register was freed; blank is the number of
  // free cells the double reports.
  int read_at = 0, read_ends = 0, write_ends = 0, freed = -1, blank = 0, track_writes = 0;
  std::vector<uint8_t> info;  // the descriptor written
  std::vector<int> tracks;    // track of each write
};
// Global because the links are captureless lambdas; InstallKfDouble resets it for each test that
// uses it.
KfDouble g_kfd;

void InstallKfDouble() {
  g_kfd = KfDouble{};
  MacroKfLinks& k = Macro_KfLinks();
  k.kflIoRegReadStart = [](int ch, int reg) { return ch == 15 && (reg == 12 || reg == 13) ? 0 : -1; };
  k.kflIoRegInfoRead = [](int, int reg, uint8_t* efcb) {
    memset(efcb, 0, kKfEfcbBytes);
    // Three characters are copied without a terminator. The zeroed descriptor supplies it.
    memcpy(efcb, reg == 12 ? "M12" : "M13", 3);
    MacroCell_Put16(efcb + kKfEfcbCount, reg == 12 ? 2 : 0);
    return 0;
  };
  k.kflIoRegTrackRead = [](int, int, uint8_t* dst) {
    if (g_kfd.read_at >= 2) return -1;
    Cells c(2);
    // The first read delivers event 4 with one data cell, the second event 27 whose first data
    // index is 0xFFFF. Both cells are copied each time, so the reader must follow the head and not
    // the buffer contents.
    c.stored_head(0, g_kfd.read_at == 0 ? 4 : 27, g_kfd.read_at == 0 ? 1 : 0xFFFF, 30);
    c.data(1, 0xFFFF, {1, 1});
    memcpy(dst, c.b.data(), c.b.size());
    ++g_kfd.read_at;
    return 0;
  };
  k.kflIoRegReadEnd = [](int, int) { ++g_kfd.read_ends; };
  k.kflIoRegWriteStart = [](int ch, int reg) { return ch == 15 && reg >= 1 && reg <= 250 ? 0 : -1; };
  k.kflIoRegTrackWrite = [](int, int, int track, const uint8_t*, int frames) {
    // Track 0 carries the duration that precedes an event, and the writer is expected to pass 10
    // frames for it.
    if (track == 0) {
      EXPECT_EQ(10, frames);
    }
    g_kfd.tracks.push_back(track);
    return 0;
  };
  k.kflIoRegInfoWriteMacro = [](int, int, const uint8_t* efcb) {
    g_kfd.info.assign(efcb, efcb + kKfEfcbBytes);
    return 0;
  };
  k.kflIoRegWriteEnd = [](int, int) { ++g_kfd.write_ends; };
  k.kfRegFree = [](int, int reg) { g_kfd.freed = reg; };
  k.kflGetTotalBlankDtbReg = [](int, int) { return g_kfd.blank; };
}

TEST_F(MacroBufTest, RegisterReader) {
  char label[9];
  int count = -1, cells = -1;
  EXPECT_EQ(-1, Macro_RegFile_getEventStart(12, label, &count)) << "no keyframe engine";
  InstallKfDouble();
  ASSERT_EQ(0, Macro_RegFile_getEventStart(12, label, &count));
  EXPECT_STREQ("M12", label);
  EXPECT_EQ(2, count);
  uint8_t dst[kMacroBufCells * kMacroCellBytes] = {};
  ASSERT_EQ(0, Macro_RegFile_getEventOnReg(dst, &cells));
  // The cell count leaves out the head, so the first event gives 1 and the second 0.
  EXPECT_EQ(1, cells);
  ASSERT_EQ(0, Macro_RegFile_getEventOnReg(dst, &cells));
  EXPECT_EQ(0, cells) << "an event without data cells";
  EXPECT_EQ(-1, Macro_RegFile_getEventOnReg(dst, &cells));
  Macro_RegFile_getEventEnd();
  EXPECT_EQ(1, g_kfd.read_ends);
  // No keyframe: the read is closed at once.
  ASSERT_EQ(0, Macro_RegFile_getEventStart(13, label, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(2, g_kfd.read_ends);
  EXPECT_EQ(-1, Macro_RegFile_getEventOnReg(dst, &cells));
}

TEST_F(MacroBufTest, RegisterWriter) {
  InstallKfDouble();
  Cells ev(3);  // a head with two data cells: 3 cells, 4 blank ones needed
  ev.stored_head(0, 4, 1);
  ev.data(1, 2, {1, 1});
  ev.data(2, 0xFFFF, {1, 2});
  ASSERT_EQ(0, Macro_RegFile_setEventStart(40, "LABEL", 1));
  // As many blank cells as the event has are not enough; one more is required. The refusal comes
  // before the duration is written, so the list of tracks stays empty.
  g_kfd.blank = 3;
  EXPECT_EQ(-1, Macro_RegFile_setEventOnReg(ev.b.data()));
  EXPECT_NE(std::string::npos, Log().find("Macro_RegFile_setEventOnReg: Not Remain"));
  EXPECT_TRUE(g_kfd.tracks.empty());
  g_kfd.blank = 4;
  ASSERT_EQ(0, Macro_RegFile_setEventOnReg(ev.b.data()));
  ASSERT_EQ(0, Macro_RegFile_setEventOnReg(ev.b.data()));
  EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), g_kfd.tracks) << "a duration, then the event";
  Macro_RegFile_setEventEnd();
  // The descriptor reaches the engine at the end, when the number of events is known. Two events
  // of 10 frames give the duration 20.
  ASSERT_EQ(size_t(kKfEfcbBytes), g_kfd.info.size());
  EXPECT_EQ(0, memcmp(g_kfd.info.data(), "LABEL\0\0\0", 8));
  EXPECT_EQ(1, MacroCell_Get16(g_kfd.info.data() + kKfEfcbAttr)) << "locked";
  EXPECT_EQ(2, MacroCell_Get16(g_kfd.info.data() + kKfEfcbCount));
  EXPECT_EQ(20u, MacroCell_Get32(g_kfd.info.data() + kKfEfcbDuration));
  EXPECT_EQ(-1, g_kfd.freed);
  EXPECT_EQ(1, g_kfd.write_ends);
  // Nothing written: the register is freed.
  ASSERT_EQ(0, Macro_RegFile_setEventStart(41, "", 0));
  Macro_RegFile_setEventEnd();
  EXPECT_EQ(41, g_kfd.freed);
  EXPECT_EQ(2, g_kfd.write_ends);
  EXPECT_EQ(-1, Macro_RegFile_setEventStart(251, "", 0)) << "refused by the engine";
}

}  // namespace

