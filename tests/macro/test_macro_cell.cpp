// Macro event cells and kinds: chain walks, the region and ME tables,
// names and parameter byte order.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/flog.h"
#include "macro_fmt/macro_cell.h"
#include "macro/macro_eventinfo.h"
#include "testutil.h"

namespace {

// A buffer of cells with helpers to build heads and chained data cells.
struct Cells {
  // Zero-filled, so a cell that no helper has written is neither a head nor a data cell, and a
  // chain that starts on one counts as empty.
  std::vector<uint8_t> b;
  explicit Cells(int n) : b(size_t(n) * kMacroCellBytes, 0) {}
  // The index is not checked against the buffer; callers must pass an index below size().
  uint8_t* at(int i) { return b.data() + size_t(i) * kMacroCellBytes; }
  int size() const { return int(b.size() / kMacroCellBytes); }
  // The two head layouts differ: a stored head keeps its event id at byte 2 and its first link at
  // byte 4, a recorded head at bytes 8 and 10. The kind in byte 0 therefore decides where a walk
  // begins.
  void stored_head(int i, int id, int first) {
    at(i)[0] = kMacroCellStoredHead;
    MacroCell_Put16(at(i) + 2, id);
    MacroCell_Put16(at(i) + 4, first);
  }
  void recorded_head(int i, int id, int first) {
    at(i)[0] = kMacroCellRecordedHead;
    MacroCell_Put16(at(i) + 8, id);
    MacroCell_Put16(at(i) + 10, first);
  }
  // The link is a cell index counted from the start of the buffer, and 0xFFFF ends the chain. The
  // event's data begins at byte 4, which this helper leaves as it was.
  void data(int i, int next) {
    at(i)[0] = kMacroCellDataKind;
    MacroCell_Put16(at(i) + 2, next);
  }
};

TEST(MacroCell, CellCountTable) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the buffer is
    // allocated by the loop first and then handed in to be filled.
    void (*build)(Cells&);
    int cells;
    int count;
  };
  // "three linked" runs 1, 7, 3, then 0xFFFF, so order in memory does not matter. The cyclic chain
  // has no end and stops at kMacroChainMax. The 9000 cases use 9001 cells, so cell 9000 exists and
  // it is the value 9000 itself that ends the chain, not the buffer's size.
  const Case cases[] = {
      {"first data 0xFFFF", [](Cells& c) { c.stored_head(0, 4, 0xFFFF); }, 10, 0},
      {"first data 9000", [](Cells& c) { c.stored_head(0, 4, 9000); }, 9001, 0},
      {"one cell", [](Cells& c) { c.stored_head(0, 4, 5); c.data(5, 0xFFFF); }, 10, 1},
      {"three linked", [](Cells& c) { c.recorded_head(0, 1, 1); c.data(1, 7); c.data(7, 3); c.data(3, 0xFFFF); }, 10, 3},
      {"cyclic", [](Cells& c) { c.stored_head(0, 1, 1); c.data(1, 2); c.data(2, 1); }, 10, kMacroChainMax},
      {"not a head", [](Cells& c) { c.data(0, 1); c.data(1, 0xFFFF); }, 10, 0},
      {"link 9000 ends", [](Cells& c) { c.stored_head(0, 1, 1); c.data(1, 9000); }, 9001, 1},
      // A compact buffer of 1,000 cells whose link says 1,500: the chain ends.
      {"link outside buffer", [](Cells& c) { c.recorded_head(0, 1, 1); c.data(1, 1500); }, 1000, 1},
      {"first outside buffer", [](Cells& c) { c.recorded_head(0, 1, 1500); }, 1000, 0},
  };
  for (const Case& k : cases) {
    Cells c(k.cells);
    k.build(c);
    EXPECT_EQ(k.count, MacroGetCellCount(c.b.data(), c.size(), nullptr)) << k.what;
    // A null head stands for cell 0, so both calls must agree.
    EXPECT_EQ(k.count, MacroGetCellCount(c.b.data(), c.size(), c.at(0))) << k.what;
  }
  EXPECT_EQ(0, MacroGetCellCount(nullptr, 10, nullptr));
}

TEST(MacroCell, HeadInsideBuffer) {
  Cells c(20);
  // Links count from the buffer's start, not from the head: 10 leads to 12, then back to 11,
  // giving two data cells.
  c.stored_head(10, 4, 12);
  c.data(12, 11);
  c.data(11, 0xFFFF);
  EXPECT_EQ(2, MacroGetCellCount(c.b.data(), c.size(), c.at(10)));
  EXPECT_EQ(0, MacroGetCellCount(c.b.data(), c.size(), nullptr)) << "cell 0 is vacant";
}

TEST(MacroCell, Pause) {
  Cells c(4);
  c.stored_head(0, MCR_EV_Pause, 1);
  c.data(1, 0xFFFF);
  c.at(1)[4] = 4;
  // Starts at a value that no call here returns, so the 0 expected below must have been written by
  // the call.
  uint32_t v = 99;
  EXPECT_EQ(1, MacroGetIsPauseAndValue(c.b.data(), c.size(), nullptr, &v));
  EXPECT_EQ(0u, v) << "time 0 waits for a take";
  // The time sits one byte into the cell's data, at byte 4 + 1, which matches position 1 and size
  // 4 of the Pause row in EventInfo.
  MacroParam_Put32(c.at(1) + 5, 300);
  EXPECT_EQ(300u, MacroGetPauseValue(c.b.data(), c.size(), nullptr));
  c.stored_head(0, MCR_EV_Pause, 0xFFFF);
  EXPECT_EQ(0, MacroGetIsPauseAndValue(c.b.data(), c.size(), nullptr, &v));
  EXPECT_EQ(0u, v);
  // Cell 1 still holds 300, so the answer must come from the head's event id and not from the
  // data.
  c.stored_head(0, MCR_EV_MECut, 1);
  EXPECT_EQ(0, MacroGetIsPauseAndValue(c.b.data(), c.size(), nullptr, &v));
  EXPECT_EQ(0u, MacroGetPauseValue(c.b.data(), c.size(), nullptr));
}

TEST(MacroCell, ByteOrder) {
  // The flags share the first byte with the number's high part, 0x40 for marked and 0x80 for
  // skipped, and must be masked off before the number is read: 0x40 0x0C is crosspoint 12.
  const uint8_t marked[2] = {0x40, 0x0C};
  EXPECT_EQ(12, MacroParam_XptNumber(marked));
  EXPECT_TRUE(MacroParam_XptMarked(marked));
  EXPECT_FALSE(MacroParam_XptSkipped(marked));
  const uint8_t skipped[2] = {0x80, 0x05};
  EXPECT_TRUE(MacroParam_XptSkipped(skipped));
  EXPECT_EQ(5, MacroParam_XptNumber(skipped));
  uint8_t t[4];
  // 32-bit values go low byte first: 300 is 0x012C, stored as 2C 01 00 00. The 16-bit put further
  // down uses the opposite order, 9999 being 0x270F, stored as 27 0F.
  MacroParam_Put32(t, 300);
  EXPECT_EQ((std::vector<uint8_t>{0x2C, 0x01, 0x00, 0x00}), std::vector<uint8_t>(t, t + 4));
  // Time code is stored as binary-coded decimal, so 10 becomes 0x10 and not 0x0A. Four 0xFF bytes
  // cannot be such a time, which leaves them free to mean the current time.
  MacroParam_PutCueTc(t, 1, 0, 10, 0);
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00, 0x10, 0x00}), std::vector<uint8_t>(t, t + 4));
  MacroParam_PutCueTc(t, 23, 59, 59, 29);
  EXPECT_EQ((std::vector<uint8_t>{0x23, 0x59, 0x59, 0x29}), std::vector<uint8_t>(t, t + 4));
  EXPECT_FALSE(MacroParam_CueTcIsCurrent(t));
  const uint8_t cur[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(MacroParam_CueTcIsCurrent(cur));
  uint8_t s[2];
  MacroParam_Put16(s, 9999);
  EXPECT_EQ(0x27, s[0]);
  EXPECT_EQ(0x0F, s[1]);
}

TEST(MacroCell, NameCells) {
  uint8_t d[3][kMacroCellData];
  // A non-zero fill shows both which cells are left alone and that the tail of a partly used cell
  // is really zeroed.
  memset(d, 0xAA, sizeof d);
  EXPECT_EQ(1, MacroName_Put(d, 3, "0123456789abcdef", 16));
  EXPECT_EQ(0, memcmp(d[0], "0123456789abcdef", 16));
  EXPECT_EQ(0xAA, d[1][0]) << "a 16-character name fills one cell exactly";
  EXPECT_EQ(2, MacroName_Put(d, 3, "0123456789abcdefg", 17));
  EXPECT_EQ('g', d[1][0]);
  for (int i = 1; i < kMacroCellData; ++i) EXPECT_EQ(0, d[1][i]) << i;
  // The result is the number of cells used, or -1 when the name needs more than offered: 17
  // characters take two cells.
  EXPECT_EQ(-1, MacroName_Put(d, 1, "0123456789abcdefg", 17)) << "no room";
}

// Log lines of the error reports.
class MacroCellLog : public testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs without its log.
  void SetUp() override { ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund")); }
  void TearDown() override { flog_close(); }
  // Reads the whole file while the log is still open, so counts add up over the test.
  std::string Log() { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  static int Count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }
  // Destroyed after TearDown, so the log is closed before its directory object goes.
  testutil::TempDir dir_;
};

TEST_F(MacroCellLog, RegionTable) {
  const int cases[][2] = {{0, 5},   {1, 0},   {3, 2},   {4, 12},  {11, 19}, {12, 20}, {19, 27}, {20, 48},
                          {21, 49}, {22, 50}, {23, 32}, {34, 43}, {35, 54}, {36, 11}, {37, 6},  {39, 8},
                          {40, 3},  {41, 9},  {42, 4},  {43, 10}};
  for (const auto& c : cases) EXPECT_EQ(c[1], MacroEventParaToSsRegionId(c[0])) << c[0];
  EXPECT_EQ(0, Count(Log(), ": over ("));
  // Parameter 43 also maps to region 10, so the result alone does not reveal a bad parameter; the
  // log line does.
  EXPECT_EQ(10, MacroEventParaToSsRegionId(44));
  EXPECT_EQ(1, Count(Log(), "MacroEventParaToSsRegionId: over (44)"));
  // The limit spans different values: the line for 44 is the first of the ten, so these twelve
  // calls add nine.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(10, MacroEventParaToSsRegionId(254));
  EXPECT_EQ(10, Count(Log(), ": over (")) << "at most 10 lines";

  // The ME conversions use separate numberings and are not interchangeable: parameter 4 gives ME
  // index 6 but region 0.
  EXPECT_EQ(5, MacroEventParaToMeIndex(10));
  EXPECT_EQ(6, MacroEventParaToMeIndex(4));
  EXPECT_EQ(10, MacroRov3SsMeRegionIDToEventPara(19));
  EXPECT_EQ(6, MacroRov3SsMeRegionIDToEventPara(6));
  EXPECT_EQ(5, MacroEventParaToMeRegionID(8));
  EXPECT_EQ(0, MacroEventParaToMeRegionID(4));
}

TEST_F(MacroCellLog, EventInfo) {
  // {id, name, multi, 0x4000 mode, parameter count, last position, last size}.
  struct Row {
    int id;
    const char* name;
    bool multi, mode4000;
    // A position is an offset into the data, not a parameter's ordinal: the last of MEXpt's four
    // starts at 5, the last of DiskFileLoad's two at 1.
    int params, last_pos, last_size;
  };
  const Row rows[] = {
      {1, "MEXpt", true, true, 4, 5, 1},          {3, "MEAutoTransition", true, true, 4, 8, 2},
      {4, "MECut", false, true, 1, 1, 1},         {5, "KeyAutoTransition", true, true, 4, 7, 1},
      {7, "Pause", false, true, 1, 1, 4},         {9, "Snapshot", true, true, 4, 5, 4},
      {14, "Play", true, true, 3, 3, 4},          {15, "Cue", true, true, 2, 2, 4},
      {26, "NextTransition", false, true, 12, 12, 1}, {28, "RouterXpt", true, true, 3, 4, 2},
      {29, "UtilityButton", false, true, 3, 4, 1}, {34, "DiskFileLoad", false, true, 2, 1, 1},
      {40, "FMLoop", true, false, 2, 2, 1},       {43, "ClipRecall", false, true, 3, 2, 1},
      {44, "GPITestFire", true, true, 2, 2, 1},   {45, "AuxMix", false, false, 2, 2, 1},
      {48, "XptRowAssign", false, false, 3, 3, 1}, {49, "DiskFolderSet", false, true, 2, 1, 1},
  };
  for (const Row& r : rows) {
    const MacroEventInfo* e = MacroEvent_InfoOfId(r.id);
    ASSERT_NE(nullptr, e) << r.id;
    EXPECT_EQ(r.id, e->id);
    EXPECT_STREQ(r.name, e->name);
    EXPECT_EQ(r.multi, (e->flag & kMacroInfoMulti) != 0) << r.name;
    EXPECT_EQ(r.mode4000, (e->flag & kMacroInfoMode4000) != 0) << r.name;
    EXPECT_NE(0, e->flag & kMacroInfoMode8000) << r.name;
    EXPECT_EQ(r.params, e->params) << r.name;
    EXPECT_EQ(r.last_pos, e->param[r.params - 1].position) << r.name;
    EXPECT_EQ(r.last_size, e->param[r.params - 1].size) << r.name;
  }
  // Multi-cell kinds and kinds known only in mode 0x8000, from the kinds' list.
  const std::vector<int> multi = {1, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 28, 30, 31, 32, 33, 37, 38, 40, 42, 44};
  const std::vector<int> only8000 = {40, 45, 46, 47, 48};
  // MacroEvent_GetInfo takes an index from 0 and MacroEvent_InfoOfId an id from 1, hence id - 1.
  for (int id = 1; id <= kMacroEventKinds; ++id) {
    const MacroEventInfo* e = MacroEvent_GetInfo(id - 1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(id, e->id);
    // Comparing membership with the flag catches a stray flag as well as a missing one.
    EXPECT_EQ(std::count(multi.begin(), multi.end(), id) == 1, (e->flag & kMacroInfoMulti) != 0) << id;
    EXPECT_EQ(std::count(only8000.begin(), only8000.end(), id) == 0, (e->flag & kMacroInfoMode4000) != 0) << id;
  }
  // Defaults: Current time, Any direction, current region.
  EXPECT_EQ(kMacroCurrentTime, MacroEvent_InfoOfId(27)->param[0].def);
  EXPECT_EQ(255u, MacroEvent_InfoOfId(5)->param[3].def);
  EXPECT_EQ(255u, MacroEvent_InfoOfId(11)->param[0].def);
  EXPECT_EQ(0u, MacroEvent_InfoOfId(9)->param[0].def) << "a snapshot names its region";

  // The entry after the last kind is a terminator with id 0 and no name. It can be reached by
  // index, yet looking up id 0 must give null.
  const MacroEventInfo* end = MacroEvent_GetInfo(kMacroEventKinds);
  ASSERT_NE(nullptr, end);
  EXPECT_EQ(0, end->id);
  EXPECT_EQ(nullptr, end->name);
  EXPECT_EQ(nullptr, MacroEvent_InfoOfId(0));
  EXPECT_EQ(nullptr, MacroEvent_InfoOfId(50));
  EXPECT_EQ(nullptr, MacroEvent_GetInfo(50));
  // A count of one shows that looking up id 50 above failed without logging this line.
  EXPECT_EQ(1, Count(Log(), "MacroEvent_GetInfo : array size over (50)"));
}

}  // namespace
