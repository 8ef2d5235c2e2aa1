// Crosspoint assign items: answers on the wire, refusals, insert and
// delete, the factory tables, restore and copy, the effects on the
// crosspoint rows and the macro attachment check.
#include <cstring>
#include <map>

#include "setup/setup_xptasgn.h"
#include "setup_wire.h"

using namespace setup_test;

namespace {

int g_line_buttons = 36;
int g_pair_mode = 0;
int g_shift_flag = 0;
std::map<int, int> g_bus_block;

std::string args(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s.append(s.empty() ? "" : ",").append(std::to_string(x));  // by append: no GCC 12 -O2 false bound
  return s;
}

class SetupXptAssignTest : public SetupWireTest {
 protected:
  void SetUp() override {
    SetupWireTest::SetUp();
    g_line_buttons = 36;
    g_pair_mode = 0;
    g_shift_flag = 0;
    g_bus_block.clear();
    SetupLinks& L = SetupLinks_Get();
    L.XptLineBtnCountGet = [] { return g_line_buttons; };
    L.xpt_change_shift_lock = [](int t) { wire_note("lock " + args({t})); };
    L.xpt_change_shift_off = [](int t) { wire_note("off " + args({t})); };
    L.MacroAttachMenuIf_XptDevSet = [] { wire_note("devset"); };
    L.pnlMacroCmd_sendAttachAllClear = [] { wire_note("allclear"); };
    L.procTypeName_forXptAssigned = [](int t) { wire_note("typename " + args({t})); };
    L.procTypeName_forXptTableAssigned = [] { wire_note("typename rows"); };
    L.rtrCtrlMenu_SetDstBtnFlag = [] { wire_note("dstbtn"); };
    L.rtrCtrlMenu_SetSrcLstFlag = [] { wire_note("srclst"); };
    L.rtrCtrlMenu_SetSrcBtnFlag = [] { wire_note("srcbtn"); };
    L.PnlBuf_GetXptShiftFlag = [](int me) { return me == 4 ? g_shift_flag : 0; };
    L.MacroXptAttachModeIsPair = [] { return g_pair_mode; };
    // Video: kind 1, value 1000 + pair; key: only pairs that are multiples of 10.
    L.XptPairToPrinInfo = [](int pair, int flag, int* kind, int* value) {
      if (pair < 1 || pair > 300 || flag > 1) return 0;
      *kind = 1;
      *value = flag == 0 ? 1000 + pair : (pair % 10 == 0 ? pair : 0xFFFF);
      return 1;
    };
    L.MacroAttachRegSearchDel = [](int t, int i, int s, int k) { wire_note("del " + args({t, i, s, k})); };
    L.MacroAttachRegSearchDelMe = [](int r, int i, int s, int k) { wire_note("delme " + args({r, i, s, k})); };
    L.MacroAttachRegSearchDelAuxBusId = [](int b, int i, int s, int k) { wire_note("delaux " + args({b, i, s, k})); };
    L.pnu_x_xpt_BusId_to_BlockId = [](int bus) {
      auto it = g_bus_block.find(bus);
      return it == g_bus_block.end() ? -1 : it->second;
    };
    StartQuiet();
    pnlStup_defaultXptAssign();
  }
  uint16_t Entry(int t, int n) { return Le16(600 * t + 2 * (n - 1)); }
  void SetEntry(int t, int n, uint16_t v) {
    Eng()[600 * t + 2 * (n - 1)] = uint8_t(v);
    Eng()[600 * t + 2 * (n - 1) + 1] = uint8_t(v >> 8);
  }
  void Check(const Bytes& record) {
    pnlStup_checkXptAssignMacroAttach(static_cast<int>(record.size()), record.data());
  }
};

struct Row {
  const char* what;
  uint16_t code;
  Bytes write;
  std::vector<Answer> answers;
  Bytes read;
  Bytes read_answer;
};

}  // namespace

TEST_F(SetupXptAssignTest, WriteAnswerAndReadOfEveryRow) {
  const Row rows[] = {
      {"XptAssign set, source 300 with bit 15", 0x9000, {3, 0, 5, 0x81, 0x2C}, {{0x9000, {3, 0, 5, 0x81, 0x2C}}}, {3, 0, 5},
       {3, 0, 5, 0x81, 0x2C}},
      {"XptAssign 8-bit crosspoint", 0x9000, {14, 200, 0, 7}, {{0x9000, {14, 0, 200, 0, 7}}}, {14, 1, 44},
       {14, 1, 44, 1, 44}},
      {"XptShiftMode", 0x9001, {3, 1}, {{0x9001, {3, 1}}}, {3}, {3, 1}},
      {"XptTableAssign", 0x9002, {120, 7}, {{0x9002, {120, 7}}}, {120}, {120, 7}},
      {"XptNameMode", 0x9005, {2}, {{0x9005, {2}}}, {}, {2}},
      {"XptNameDispMode", 0x9006, {3}, {{0x9006, {3}}}, {}, {3}},
      {"XptShiftBtnMode", 0x9063, {2}, {{0x9063, {2}}}, {}, {2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(1, Write(r.code, r.write));
    EXPECT_EQ(r.answers, Answers());
    ASSERT_EQ(1, Read(r.code, r.read));
    EXPECT_EQ((std::vector<Answer>{{r.code, r.read_answer}}), Answers());
  }
  EXPECT_EQ(0x812C, Entry(3, 5));
  EXPECT_EQ(7, Entry(14, 200));
  // The commands keep their last arguments and are never answered; a read changes nothing.
  ASSERT_EQ(1, Write(0x904B, {2, 9}));
  ASSERT_EQ(1, Write(0x904A, {6}));
  Answers();
  ASSERT_EQ(1, Read(0x904A, {}));
  ASSERT_EQ(1, Read(0x904B, {}));
  EXPECT_TRUE(Answers().empty());
  EXPECT_EQ(6, Eng()[16871]);
  EXPECT_EQ(2, Eng()[16872]);
  EXPECT_EQ(9, Eng()[16873]);
}

TEST_F(SetupXptAssignTest, RefusalsChangeNothing) {
  Answers();
  const Bytes before = Snapshot();
  wire_calls().clear();
  const Bytes refused[] = {
      {0x10, 0x00, 14, 1, 45},                // crosspoint 301
      {0x10, 0x00, 0x0F, 0, 1},               // table 15
      {0x10, 0x00, 3, 0},                     // short read
      {0x90, 0x00, 3, 1, 0x2D, 0x01},         // 8-bit crosspoint form, value 0x2D01
      {0x90, 0x00, 3, 0, 1, 0x01, 0x2D},      // value 0x012D
      {0x90, 0x00, 3, 0, 0, 0, 1},            // crosspoint 0
      {0x90, 0x00, 0x1F, 0, 1, 0, 1},         // insert into table 15
      {0x90, 0x00, 3, 0, 1, 0, 1, 0},         // 6 bytes
      {0x10, 0x01, 15},                       // shift mode table 15
      {0x90, 0x01, 3, 3},                     // mode 3
      {0x90, 0x02, 166, 0},                   // row 166
      {0x90, 0x02, 0, 15},                    // table 15
      {0x90, 0x05, 4},                        // name mode 4
      {0x90, 0x06, 4},                        // display mode 4
      {0x90, 0x63, 3},                        // shift button mode 3
      {0x90, 0x4A, 15},                       // restore table 15
      {0x90, 0x4B, 15, 0},                    // copy from 15
      {0x90, 0x4B, 0, 15},                    // copy to 15
      {0x90, 0x4B, 0},                        // short copy
  };
  for (const Bytes& r : refused) EXPECT_EQ(0, Dec(r)) << std::hex << int(r[1]) << " " << r.size();
  EXPECT_EQ(before, Snapshot());
  EXPECT_TRUE(wire_calls().empty());
  EXPECT_TRUE(Answers().empty());
}

TEST_F(SetupXptAssignTest, InsertAndDeleteMoveTheFirst280) {
  for (int n = 1; n <= 300; ++n) SetEntry(3, n, uint16_t(n));
  // Insert at 279: entry 280 takes 279, 279 the value; 281..300 stay.
  ASSERT_EQ(1, Write(0x9000, {0x13, 0x01, 0x17, 0, 50}));
  EXPECT_EQ(279, Entry(3, 280));
  EXPECT_EQ(50, Entry(3, 279));
  EXPECT_EQ(281, Entry(3, 281));
  EXPECT_EQ((std::vector<Answer>{{0x9000, {3, 0x01, 0x17, 0, 50}}, {0x9000, {3, 0x01, 0x18, 0x01, 0x17}}}), Answers());
  EXPECT_EQ((std::vector<std::string>{"typename 3"}), wire_calls());
  // Insert at 280 sets 280 only; delete at 280 changes nothing but answers 280.
  ASSERT_EQ(1, Write(0x9000, {0x13, 0x01, 0x18, 0, 60}));
  EXPECT_EQ(60, Entry(3, 280));
  EXPECT_EQ(281, Entry(3, 281));
  Answers();
  ASSERT_EQ(1, Write(0x9000, {0x23, 0x01, 0x18, 0, 0}));
  EXPECT_EQ(60, Entry(3, 280));
  EXPECT_EQ((std::vector<Answer>{{0x9000, {3, 0x01, 0x18, 0, 60}}}), Answers());
  // Delete at 10: 10..279 take 11..280, 280 keeps its value.
  ASSERT_EQ(1, Write(0x9000, {0x23, 0, 10, 0, 0}));
  EXPECT_EQ(11, Entry(3, 10));
  EXPECT_EQ(60, Entry(3, 279));
  EXPECT_EQ(60, Entry(3, 280));
  EXPECT_EQ(270u, Answers().size());
  // Table 0: a move takes only the bit-15 flag; the sources stay.
  SetEntry(0, 2, 0x8002);
  SetEntry(0, 280, 0x8118);
  ASSERT_EQ(1, Write(0x9000, {0x20, 0, 1, 0, 0}));
  EXPECT_EQ(0x8001, Entry(0, 1));
  EXPECT_EQ(2, Entry(0, 2));
  EXPECT_EQ(0x8117, Entry(0, 279));
  EXPECT_EQ(0x8118, Entry(0, 280));
  EXPECT_EQ(3, Entry(0, 3));
}

// Entries changed apart, in words of their flags far from each other and
// next to words already answered, are answered once each in table and
// crosspoint order: the first and last of a flag word (32, 33), the last
// crosspoint of a table (300), a lone one in the middle of the tables and
// the first of the last table.
TEST_F(SetupXptAssignTest, ScatteredChangesAreAnsweredInOrderOnce) {
  Answers();
  int table = -1;
  const int row = PnlStup_FindRow(0x9000, &table);
  ASSERT_EQ(1, table);
  const std::pair<int, int> changed[] = {{0, 32}, {0, 33}, {0, 300}, {7, 64}, {14, 1}};
  std::vector<Answer> want;
  for (auto [t, n] : changed) {
    SetEntry(t, n, uint16_t(400 + n));
    PnlStup_MarkElement(1, row, 320 * t + (n - 1));
    want.push_back({0x9000, {uint8_t(t), uint8_t(n >> 8), uint8_t(n), uint8_t((400 + n) >> 8), uint8_t(400 + n)}});
  }
  EXPECT_EQ(want, Answers());
}

TEST_F(SetupXptAssignTest, FactoryTablesByLineLength) {
  struct Case {
    int buttons;
    std::map<int, int> sources;  // crosspoint -> source
  };
  const std::map<int, int> common = {{196, 178}, {197, 181}, {202, 186}, {203, 195}, {214, 206}, {215, 212}, {218, 215},
                                     {219, 217}, {223, 222}, {227, 227}, {231, 232}, {235, 237}, {239, 242}, {242, 245},
                                     {243, 247}, {280, 284}, {281, 221}, {282, 231}, {283, 241}, {284, 211}, {285, 251},
                                     {286, 261}, {287, 293}, {290, 296}, {291, 226}, {294, 216}, {295, 256}, {296, 266},
                                     {297, 297}, {300, 300}};
  const Case cases[] = {
      {36, {{1, 177}, {2, 1}, {29, 28}, {30, 179}, {31, 180}, {32, 221}, {35, 211}, {36, 29}, {58, 51}, {59, 187},
            {66, 194}, {67, 226}, {70, 216}, {71, 52}, {195, 176}}},
      {28, {{1, 177}, {21, 20}, {22, 179}, {24, 221}, {27, 211}, {28, 21}, {42, 35}, {43, 187}, {50, 194}, {51, 226},
            {54, 216}, {55, 36}, {195, 176}}},
      {20, {{1, 177}, {13, 12}, {14, 179}, {16, 221}, {19, 211}, {20, 13}, {26, 19}, {27, 187}, {34, 194}, {35, 226},
            {38, 216}, {39, 20}, {195, 176}}},
      {24, {{20, 19}, {36, 29}}},  // any other count: the 36-button column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    g_line_buttons = c.buttons;
    pnlStup_defaultXptAssign();
    for (int n = 1; n <= 300; ++n) ASSERT_EQ(n, Entry(0, n));
    for (int t = 1; t < 15; ++t) {
      for (auto [n, s] : c.sources) EXPECT_EQ(s, Entry(t, n)) << "table " << t << " crosspoint " << n;
      for (auto [n, s] : common) EXPECT_EQ(s, Entry(t, n)) << "table " << t << " crosspoint " << n;
    }
  }
  EXPECT_TRUE(Answers().empty()) << "the factory tables flag nothing";
  // The other items' factory values.
  for (int t = 0; t < 15; ++t) EXPECT_EQ(2, Eng()[9000 + t]);
  for (int r = 0; r < 166; ++r) EXPECT_EQ(1, Eng()[9015 + r]);
  EXPECT_EQ(0, Eng()[9696]);
  EXPECT_EQ(0, Eng()[9697]);
  EXPECT_EQ(1, Eng()[21297]);
}

TEST_F(SetupXptAssignTest, CopyTakesTheTableAndItsShiftMode) {
  ASSERT_EQ(1, Write(0x9001, {2, 0}));
  ASSERT_EQ(1, Write(0x9000, {2, 0, 7, 0x80, 99}));
  Answers();
  ASSERT_EQ(1, Write(0x904B, {2, 5}));
  EXPECT_EQ(0, memcmp(Eng() + 1200, Eng() + 3000, 600));
  EXPECT_EQ(0, Eng()[9005]);
  auto a = Answers();
  ASSERT_EQ(301u, a.size());
  EXPECT_EQ((Answer{0x9000, {5, 0, 1, 0, 177}}), a[0]);
  EXPECT_EQ((Answer{0x9000, {5, 0, 7, 0x80, 99}}), a[6]);
  EXPECT_EQ((Answer{0x9001, {5, 0}}), a[300]);
}

TEST_F(SetupXptAssignTest, RestoreFromTheStoredSetup) {
  // A stored user setup whose table 4 starts with source 177 at crosspoint 1 and 9 at 2.
  std::vector<uint8_t> stored(Eng(), Eng() + kEngPayload);
  stored[2400] = 177;
  stored[2401] = 0;
  stored[2402] = 9;
  stored[2403] = 0;
  struct Case {
    const char* what;
    uint8_t startup;
    uint8_t first_high;  // high byte of the stored first entry
    bool break_magic;
    uint16_t want2;      // crosspoint 2 of table 4 after the restore
  };
  const Case cases[] = {
      {"stored StartupSetup 0: factory", 0, 0, false, 1},
      {"user setup: the stored table", 1, 0, false, 9},
      {"stored first entry no source (0x2B1): factory", 1, 0x02, false, 1},
      {"backup with a broken magic: factory", 1, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetEntry(4, 2, 55);
    StoreSys(0, c.startup, 0);
    stored[2401] = c.first_high;
    Setup_Engine_Backup(stored.data());
    if (c.break_magic) reinterpret_cast<SetupHeader_t*>(SetupBackupEngine)->magic0 = 0;
    ASSERT_EQ(1, Write(0x904A, {4}));
    EXPECT_EQ(c.want2, Entry(4, 2));
    EXPECT_EQ(300u, Answers().size());
  }
}

TEST_F(SetupXptAssignTest, EffectsOnTheCrosspointRows) {
  struct Case {
    Bytes record;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{0x90, 0x01, 3, 1}, {"lock 3"}},                    // 2 -> 1
      {{0x90, 0x01, 3, 2}, {"off 3"}},                     // 1 -> 2: no attachment change
      {{0x90, 0x01, 3, 0}, {"off 3", "devset", "allclear"}},  // 2 -> 0
      {{0x90, 0x01, 3, 0}, {"off 3"}},                     // 0 again
      {{0x90, 0x01, 3, 1}, {"lock 3", "devset", "allclear"}},  // 0 -> 1
      {{0x90, 0x02, 9, 4}, {"typename rows", "devset"}},
      {{0x90, 0x00, 4, 0, 9, 0, 3}, {"typename 4"}},
      {{0x90, 0x05, 1}, {"dstbtn", "srclst", "srcbtn"}},
      {{0x90, 0x06, 1}, {}},
      {{0x90, 0x63, 2}, {}},                               // table 0 shift mode 2
      {{0x90, 0x01, 0, 0}, {"off 0", "devset", "allclear"}},
      {{0x90, 0x63, 1}, {}},                               // mode 1: nothing
      {{0x90, 0x63, 0}, {"off 0", "devset", "allclear"}},  // not 1, table 0 mode 0
  };
  for (const Case& c : cases) {
    wire_calls().clear();
    ASSERT_EQ(1, Dec(c.record)) << std::hex << int(c.record[1]);
    EXPECT_EQ(c.calls, wire_calls()) << std::hex << int(c.record[1]) << " " << int(c.record.back());
  }
  // The shift mode readers: 0 reads as 1 while the command ME's shift flag is set.
  EXPECT_EQ(0, SetupMasterEngBuf_GetXptShiftMode(0, 4));
  g_shift_flag = 1;
  EXPECT_EQ(1, SetupMasterEngBuf_GetXptShiftMode(0, 4));
  EXPECT_EQ(0, SetupMasterEngBuf_GetXptShiftMode(0, 3));
  EXPECT_EQ(1, SetupMasterEngBuf_GetXptShiftMode(3, 4));
  EXPECT_EQ(0, SetupMasterEngBuf_GetXptShiftMode(15, 4));
  EXPECT_EQ(4, pnlStup_GetXptTableAssign(9));
  EXPECT_EQ(255, pnlStup_GetXptTableAssign(166));
  EXPECT_EQ(3, pnlStup_GetXptAssign(4, 9));
  EXPECT_EQ(0, pnlStup_GetXptAssign(4, 301));
}

TEST_F(SetupXptAssignTest, MacroAttachmentCheckBeforeTheDecoder) {
  struct Case {
    const char* what;
    Bytes record;
    std::vector<std::string> calls;
  };
  // Factory table 3 (36 buttons): crosspoint 5 -> 4, 279 -> 283, 280 -> 284, 281 -> 221.
  const Case cases[] = {
      {"set: video differs, key has no value", {0x90, 0x00, 3, 0, 5, 0, 20}, {"del 3,4,4,0"}},
      {"set: the old source has no key", {0x90, 0x00, 3, 0, 9, 0, 30}, {"del 3,8,8,0"}},
      {"set to the same source", {0x90, 0x00, 3, 0, 5, 0x80, 4}, {}},
      {"insert at 279", {0x90, 0x00, 0x13, 0x01, 0x17, 0, 10}, {"del 3,279,284,0", "del 3,278,283,0"}},
      {"delete at 279", {0x90, 0x00, 0x23, 0x01, 0x17, 0, 0}, {"del 3,278,283,0"}},
      {"delete at 280", {0x90, 0x00, 0x23, 0x01, 0x18, 0, 0}, {}},
      {"insert past 280 is a set", {0x90, 0x00, 0x13, 0x01, 0x19, 0, 1}, {"del 3,280,221,0"}},
      {"table 0 is skipped", {0x90, 0x00, 0, 0, 5, 0, 20}, {}},
      {"a read", {0x10, 0x00, 3, 0, 5}, {}},
      {"refused by the decoder: source 301", {0x90, 0x00, 3, 0, 5, 0x01, 0x2D}, {}},
      {"refused: table 15", {0x90, 0x00, 0x0F, 0, 5, 0, 20}, {}},
      {"refused: crosspoint 301", {0x90, 0x00, 3, 0x01, 0x2D, 0, 20}, {}},
      {"another item", {0x90, 0x01, 3, 0}, {}},
  };
  for (const Case& c : cases) {
    wire_calls().clear();
    Check(c.record);
    EXPECT_EQ(c.calls, wire_calls()) << c.what;
  }
  // The key attachments go when both keys have a value and differ.
  SetEntry(3, 5, 20);
  wire_calls().clear();
  Check({0x90, 0x00, 3, 0, 5, 0, 40});
  EXPECT_EQ((std::vector<std::string>{"del 3,4,20,0", "del 3,4,20,1"}), wire_calls());

  // Table assign: table 6 equals table 1 but for crosspoint 9.
  ASSERT_EQ(1, Write(0x904B, {1, 6}));
  SetEntry(6, 9, 100);
  g_bus_block = {{7, 50}, {9, 50}, {10, 51}};
  const Case rows[] = {
      {"ME row", {0x90, 0x02, 0, 6}, {"delme 0,8,8,0"}},
      {"ME row 154", {0x90, 0x02, 154, 6}, {"delme 154,8,8,0"}},
      {"AUX row: each bus id of the row", {0x90, 0x02, 50, 6}, {"delaux 7,8,8,0", "delaux 9,8,8,0"}},
      {"the same table", {0x90, 0x02, 50, 1}, {}},
      {"refused: table 15", {0x90, 0x02, 0, 15}, {}},
      {"refused: row 166", {0x90, 0x02, 166, 6}, {}},
  };
  for (const Case& c : rows) {
    wire_calls().clear();
    Check(c.record);
    EXPECT_EQ(c.calls, wire_calls()) << c.what;
  }
  // Pair attach mode: the menu is told every attachment is cleared, nothing else.
  g_pair_mode = 1;
  wire_calls().clear();
  Check({0x90, 0x00, 3, 0, 5, 0, 20});
  Check({0x90, 0x00, 3, 0, 5, 0x01, 0x2D});  // refused: not even that
  EXPECT_EQ((std::vector<std::string>{"allclear"}), wire_calls());
}
