// Crosspoint pad display and Flex button items: answers on the wire,
// refusals, the function code ranges by set, the set resets, the factory
// contents by key row mode, the empty-page query and the copy functions.
#include <cstring>
#include <map>

#include "setup/setup_paddisp.h"
#include "setup_wire.h"

using namespace setup_test;

namespace {

// Function code of a button with nothing assigned. A page on which all fifteen buttons hold it
// counts as empty, unless it is the home page of its set.
constexpr uint16_t N = 0xFFFF;

// The helpers read the engineering data at fixed offsets rather than through the getters, so a
// wrong address in the code under test cannot hide behind the same error here. Sets run from 0 to
// 13, pages and buttons from 0 to 14, display rows from 0 to 5.
class SetupPadDisplayTest : public SetupWireTest {
 protected:
  void SetUp() override {
    SetupWireTest::SetUp();
    // The link is replaced by a recorder, so a test can check which set had its utility mode
    // released, how often, and that refused writes did not release it.
    SetupLinks_Get().Xpt_FlxPad_Me_Util_Mode_Release = [](int set) { wire_note("release " + std::to_string(set)); };
    StartQuiet();
  }
  // A code takes 2 bytes, a page 15 * 2 = 30 and a set 15 * 30 = 450. Code(7, 5, 5) is read at
  // 59306 + 3150 + 150 + 10 = 62616. The 14 sets end at 65606, where the row labels begin.
  uint16_t Code(int s, int p, int b) { return Le16(59306 + 450 * s + 30 * p + 2 * b); }
  // One byte per button holds the target page, so a set takes 15 * 15 = 225 bytes. The value 255
  // means no target.
  uint8_t Jump(int s, int p, int b) { return Eng()[89973 + 225 * s + 15 * p + b]; }
  // A label takes 13 bytes, 12 characters and a closing zero, so 15 pages make 195 bytes per set.
  // Fourteen sets end at 59306, where the function codes begin.
  std::string PageLabel(int s, int p) { return Text(56576 + 195 * s + 13 * p); }
  std::string RowLabel(int s, int r) { return Text(65606 + 78 * s + 13 * r); }
  // Going through c_str() cuts the text at its first zero. Without it the result would keep the
  // zero padding and never equal a plain literal. A field with no zero still stops after 13
  // characters.
  std::string Text(size_t at) { return std::string(reinterpret_cast<const char*>(Eng() + at), 13).c_str(); }
  // Answers counted by item code.
  std::map<uint16_t, int> Counts() {
    // Answers() also empties the list, so a test gets either the answers or their counts for one
    // step, not both.
    std::map<uint16_t, int> n;
    for (const Answer& a : Answers()) ++n[a.first];
    return n;
  }
};

// Shorter text is padded with zeros, and a text of 12 characters has no closing zero on the wire.
Bytes text12(const char* s) {
  Bytes b(12, 0);
  memcpy(b.data(), s, strnlen(s, 12));
  return b;
}

// Both byte lists leave out the item code. The read list holds just the address of the element,
// and the write list is the same address followed by the value.
struct Row {
  const char* what;
  uint16_t code;
  Bytes write;
  Bytes read;
};

}  // namespace

// A write answers its own bytes; a read of the same element answers them again.
TEST_F(SetupPadDisplayTest, WriteAnswerAndReadOfEveryRow) {
  // The first byte is a set code: 0 to 5 are sets 0 to 5, 0x40 to 0x45 are sets 6 to 11, and 0x81
  // and 0x82 are sets 12 and 13. A function code goes high byte first, so 700 is sent as 0x02,
  // 0xBC.
  const Row rows[] = {
      {"XptFlexHomePage set 6 (0x40)", 0x908D, {0x40, 3}, {0x40}},
      {"XptIndicator set 13", 0x908E, {0x82, 0}, {0x82}},
      {"XptFlexBtnAsn_PageLabel, 12 characters", 0x9091, cat({5, 14}, text12("ABCDEFGHIJKL")), {5, 14}},
      {"XptFlexBtnAsn_BtnAssign code 700", 0x9092, {0, 3, 2, 0x02, 0xBC}, {0, 3, 2}},
      {"XptDsply_Label", 0x9093, cat({0x81, 5}, text12("MY|ROW")), {0x81, 5}},
      {"XptDsply_Split", 0x9094, {0x44, 0, 1}, {0x44, 0}},
      {"XptDsply_Item", 0x9095, {3, 1, 1, 33}, {3, 1, 1}},
      {"XptFlexBtnAsn_PageJump", 0x90A2, {0x45, 2, 14, 9}, {0x45, 2, 14}},
      {"XptDsply_Gray", 0x90A6, {0x82, 0, 1, 1}, {0x82, 0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(1, Write(r.code, r.write));
    EXPECT_EQ((std::vector<Answer>{{r.code, r.write}}), Answers());
    // The answer to a read is compared with the written bytes, so it must repeat the address and
    // add the stored value.
    ASSERT_EQ(1, Read(r.code, r.read));
    EXPECT_EQ((std::vector<Answer>{{r.code, r.write}}), Answers());
  }
  EXPECT_EQ(3, Eng()[55669 + 6]);
  EXPECT_EQ(700, Code(0, 3, 2));
  EXPECT_EQ("ABCDEFGHIJKL", PageLabel(5, 14));
  EXPECT_EQ(0, Eng()[56576 + 195 * 5 + 13 * 14 + 12]) << "the label is ended";
  EXPECT_EQ(9, Jump(11, 2, 14));
  // Nine writes and nine reads have run, and only the function code write may release the utility
  // mode. It was for set 0.
  EXPECT_EQ((std::vector<std::string>{"release 0"}), wire_calls());
}

TEST_F(SetupPadDisplayTest, RefusalsChangeNothing) {
  const Bytes before = Snapshot();
  // These are raw messages: 0x90 starts a write and 0x10 a read, and the second byte is the low
  // half of the item code. The two unchanged cases rely on the factory values, where set 0 page 0
  // button 0 has code 1 and jump target 1.
  const Bytes refused[] = {
      {0x90, 0x8D, 0x06, 1},          // set code 0x06
      {0x10, 0x8D, 0x46},             // 0x46
      {0x90, 0x8D, 0x80, 1},          // 0x80
      {0x90, 0x8D, 0x83, 1},          // 0x83
      {0x90, 0x8D, 0, 15},            // home page 15
      {0x90, 0x8D, 0, 1, 0},          // long write
      {0x90, 0x8E, 0, 2},             // indicator 2
      {0x10, 0x91, 0, 15},            // page label page 15
      {0x90, 0x91, 0, 1, 'A'},        // short label
      {0x90, 0x92, 0, 0, 0, 0, 200},  // ME set: 163..255 refused
      {0x90, 0x92, 0, 0, 0, 0x01, 0xFA},  // ME set: 506
      {0x90, 0x92, 0, 0, 0, 0x03, 0x62},  // ME set: 866
      {0x90, 0x92, 0x81, 0, 0, 0, 60},    // AUX set: 56..255 refused
      {0x90, 0x92, 0, 0, 0, 0, 1},        // unchanged (set 0 page 0 button 0 holds 1)
      {0x90, 0x92, 0, 0, 15, 0, 1},       // button 15
      {0x90, 0x92, 0, 255, 15, 0, 1},     // reset with button 15
      {0x10, 0x92, 0, 255, 0},            // page 255 in a read
      {0x90, 0x93, 0, 6, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // row 6
      {0x90, 0x94, 0, 0, 2},          // split 2
      {0x90, 0x95, 0, 0, 2, 0},       // part 2
      {0x90, 0x95, 0, 0, 0, 4},       // item values 4..15
      {0x90, 0x95, 0, 0, 0, 20},      // 20..31
      {0x90, 0x95, 0, 0, 0, 34},      // 34..254
      {0x90, 0x95, 0, 0, 0, 254},
      {0x90, 0xA2, 0, 0, 0, 15},      // target 15
      {0x90, 0xA2, 0, 0, 0, 1},       // unchanged target
      {0x10, 0xA2, 0, 15, 0},         // page 15
      {0x90, 0xA6, 0, 0, 0, 2},       // gray 2
      {0x10, 0xA6, 0, 6, 0},          // row 6
  };
  for (const Bytes& r : refused) EXPECT_EQ(0, Dec(r)) << std::hex << int(r[1]) << " " << r.size();
  // One comparison after the whole list is enough, since a byte changed by any of the messages
  // would still differ here.
  EXPECT_EQ(before, Snapshot());
  EXPECT_TRUE(wire_calls().empty());
  EXPECT_TRUE(Answers().empty());
}

TEST_F(SetupPadDisplayTest, FunctionCodeRangesBySet) {
  struct Case {
    int set_code;
    uint16_t code;
    int ok;
  };
  // Code 506 is accepted for set 12, although the refusal list has it for set 0. Accepted codes
  // must differ from the one stored before, as an equal code is refused. That is why 0xFFFE comes
  // ahead of 0xFFFF on the same button.
  const Case cases[] = {
      {0, 200, 0}, {0, 300, 1}, {0, 700, 1}, {0, 162, 1}, {0, 512, 1}, {0, 865, 1}, {0x45, 163, 0}, {0x45, 256, 1},
      {0x81, 60, 0}, {0x81, 55, 1}, {0x81, 505, 1}, {0x81, 506, 1}, {0x82, 0xFFFE, 1}, {0x82, 0xFFFF, 1},
  };
  for (const Case& c : cases) {
    // The calls are cleared for each case, so the count below is 1 for an accepted code and 0 for
    // a refused one.
    wire_calls().clear();
    EXPECT_EQ(c.ok, Write(0x9092, {uint8_t(c.set_code), 9, 4, uint8_t(c.code >> 8), uint8_t(c.code)}))
        << c.set_code << " " << c.code;
    EXPECT_EQ(c.ok ? 1u : 0u, wire_calls().size());
  }
  // This drops the answers of the loop, so that the count at the end covers the two writes below
  // alone.
  Answers();
  // The same code twice: the second is refused, not answered, and the utility mode stays.
  wire_calls().clear();
  ASSERT_EQ(1, Write(0x9092, {2, 9, 4, 0, 140}));
  EXPECT_EQ(0, Write(0x9092, {2, 9, 4, 0, 140}));
  EXPECT_EQ((std::vector<std::string>{"release 2"}), wire_calls());
  EXPECT_EQ(1u, Answers().size());
}

TEST_F(SetupPadDisplayTest, FactoryContents) {
  // Set 0 (key bus rows), set 12 (AUX).
  const uint16_t me0[15] = {1, 2, 62, 140, 142, 8, 9, 3, 144, 7, 4, 145, 147, 139, 141};
  // The tables are indexed by button. Here me7 is page 7 of an ME set, aux2 is page 2 of an AUX
  // set, and the two copy tables are page 14, which has no factory label.
  const uint16_t me7[15] = {0, 12, 13, N, 10, 8, 9, 14, N, 7, 15, 5, 6, 139, 141};
  const uint16_t aux0[15] = {11, 13, 12, 19, 51, 5, 6, 3, 16, 14, 4, 17, 15, 50, 18};
  const uint16_t aux2[15] = {0, 20, 21, 22, 23, N, N, N, N, N, N, N, N, 50, N};
  const uint16_t mecopy[15] = {0, N, N, N, N, N, N, N, N, N, N, N, 148, 139, N};
  const uint16_t auxcopy[15] = {0, N, N, N, N, N, N, N, N, N, N, N, 53, 50, N};
  for (int b = 0; b < 15; ++b) {
    EXPECT_EQ(me0[b], Code(0, 0, b)) << b;
    EXPECT_EQ(me7[b], Code(6, 7, b)) << b;
    EXPECT_EQ(aux0[b], Code(12, 0, b)) << b;
    EXPECT_EQ(aux2[b], Code(13, 2, b)) << b;
    EXPECT_EQ(mecopy[b], Code(11, 14, b)) << b;
    EXPECT_EQ(auxcopy[b], Code(12, 14, b)) << b;
    // Button 13 keeps a code even on pages that are otherwise unassigned, 139 on ME sets and 50 on
    // AUX sets. This one code is what keeps such a page from counting as empty.
    EXPECT_EQ(b == 13 ? 139 : N, Code(3, 10, b)) << b;
    EXPECT_EQ(b == 13 ? 50 : N, Code(13, 7, b)) << b;
  }
  // No page of any set is empty with the factory codes.
  for (int s = 0; s < 14; ++s)
    for (int p = 0; p < 15; ++p) EXPECT_FALSE(getXpt_FlxPad_Me_PageEmpty(s, p)) << s << "," << p;
  // Set 14 is one past the last set, and the query answers that it is empty.
  EXPECT_TRUE(getXpt_FlxPad_Me_PageEmpty(14, 0));
  // Page jumps, page 0 only.
  const uint8_t keybus0[15] = {1, 2, 6, 8, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 7};
  for (int b = 0; b < 15; ++b) {
    EXPECT_EQ(keybus0[b], Jump(0, 0, b)) << b;
    // On AUX sets only button 4 jumps. It leads to page 1, whose factory label is DISP|MODE.
    EXPECT_EQ(b == 4 ? 1 : 255, Jump(12, 0, b)) << b;
    EXPECT_EQ(255, Jump(0, 1, b));
  }
  // Labels and display rows.
  const char* me_pages[14] = {"HOME",     "ROW-1|DELG", "ROW-2|DELG", "PAGE|4",  "PAGE|5",  "PAGE|6",  "XPT|HOLD",
                              "MACRO",    "DISP|MODE",  "PAGE|10",    "PAGE|11", "PAGE|12", "PAGE|13", "XPTPAD|COPY"};
  const char* aux_pages[14] = {"HOME",   "DISP|MODE", "LEVEL|BTN", "PAGE|4",  "PAGE|5",  "PAGE|6",  "PAGE|7",
                               "PAGE|8", "PAGE|9",    "PAGE|10",   "PAGE|11", "PAGE|12", "PAGE|13", "XPTPAD|COPY"};
  for (int p = 0; p < 14; ++p) {
    EXPECT_EQ(me_pages[p], PageLabel(4, p));
    EXPECT_EQ(aux_pages[p], PageLabel(13, p));
  }
  EXPECT_EQ("", PageLabel(4, 14)) << "page 14 has no factory label";
  const char* me_rows[6] = {"SRC", "DELG", "MACRO|ROW-1", "MACRO|ROW-2", "MACRO|ROW-3", "MACRO|ROW-4"};
  const char* aux_rows[6] = {"DEST", "SRC", "DEST|SRC1", "DEST|SRC2", "MACRO|ROW-3", "MACRO|ROW-4"};
  const uint8_t me_split[6] = {0, 0, 1, 1, 1, 1};
  // Items hold two parts per row, at index 2 * row + part, so entry 5 is row 2 part 1 with the
  // value 16. Rows 0 and 1 are not split on ME sets, and their part 1 holds 255.
  const uint8_t me_item[12] = {2, 255, 0, 255, 0, 16, 1, 17, 2, 18, 3, 19};
  const uint8_t aux_item[12] = {1, 0, 3, 2, 2, 0, 3, 1, 2, 18, 3, 19};
  const uint8_t me_gray[12] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1};
  const uint8_t aux_gray[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(me_rows[r], RowLabel(11, r));
    EXPECT_EQ(aux_rows[r], RowLabel(12, r));
    // The split flags take one byte per row and 6 per set. ME sets split rows 2 to 5, while AUX
    // sets split all six.
    EXPECT_EQ(me_split[r], Eng()[66698 + 6 * 11 + r]);
    EXPECT_EQ(1, Eng()[66698 + 6 * 13 + r]);
  }
  EXPECT_EQ(0, memcmp(me_item, Eng() + 66782 + 12 * 5, 12));
  EXPECT_EQ(0, memcmp(aux_item, Eng() + 66782 + 12 * 13, 12));
  // The gray flags lie in a separate area at 93232 but use the same two parts per row, 12 bytes
  // per set.
  EXPECT_EQ(0, memcmp(me_gray, Eng() + 93232 + 12 * 5, 12));
  EXPECT_EQ(0, memcmp(aux_gray, Eng() + 93232 + 12 * 12, 12));
  for (int s = 0; s < 14; ++s) {
    // The 14 home page bytes start at 55669 and the 14 indicator bytes follow at 55683. Factory
    // values are page 0 and indicator 1.
    EXPECT_EQ(0, Eng()[55669 + s]);
    EXPECT_EQ(1, Eng()[55683 + s]);
  }
}

TEST_F(SetupPadDisplayTest, FactoryContentsFollowTheKeyRowMode) {
  // The mode byte of a set is at 23003 + set. It must be stored before the default functions run,
  // because they choose the contents by it.
  Eng()[23003 + 2] = 2;  // free
  Eng()[23003 + 3] = 1;  // AUX
  for (int s : {2, 3}) {
    pnlStup_dfltXptFlexBtnAsn_BtnAssignMe(s);
    pnlStup_dfltXptFlexBtnAsn_PageLabel_Me(s);
    pnlStup_dfltXptFlexBtnAsn_PageJumpMe(s);
  }
  EXPECT_EQ(536, Code(2, 3, 1));
  EXPECT_EQ(553, Code(2, 4, 14));
  EXPECT_EQ(62, Code(2, 0, 2)) << "other pages as the key bus rows";
  // In AUX mode button 0 of page 0 gets 128, where a set with key bus rows has 1.
  EXPECT_EQ(128, Code(3, 0, 0));
  EXPECT_EQ(N, Code(3, 1, 1));
  EXPECT_EQ(11, Code(3, 8, 1));
  EXPECT_EQ(65, Code(3, 6, 1));
  const char* free_pages[4] = {"ROW-1|DELG", "ROW-2|DELG", "ROW-3|DELG", "ROW-4|DELG"};
  const char* aux_pages[4] = {"PAGE|2", "PAGE|3", "PAGE|4", "PAGE|5"};
  for (int p = 1; p <= 4; ++p) {
    EXPECT_EQ(free_pages[p - 1], PageLabel(2, p));
    EXPECT_EQ(aux_pages[p - 1], PageLabel(3, p));
  }
  // Free mode adds two jumps to those of the key bus rows: button 7 to page 3 and button 10 to
  // page 4. AUX mode instead loses the jumps of buttons 0 and 1.
  const uint8_t free0[15] = {1, 2, 6, 8, 255, 255, 255, 3, 255, 255, 4, 255, 255, 255, 7};
  const uint8_t aux0[15] = {255, 255, 6, 8, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 7};
  for (int b = 0; b < 15; ++b) {
    EXPECT_EQ(free0[b], Jump(2, 0, b)) << b;
    EXPECT_EQ(aux0[b], Jump(3, 0, b)) << b;
  }
}

TEST_F(SetupPadDisplayTest, ResetsOfASet) {
  // Function codes with page 255: codes, page labels and page jumps of the set come back, all answered.
  ASSERT_EQ(1, Write(0x9092, {0x41, 0, 0, 0, 100}));
  // Set code 0x41 is set 7. This button is unassigned in the factory data, so the reset has to
  // bring back 0xFFFF here and code 1 on page 0 button 0.
  ASSERT_EQ(1, Write(0x9092, {0x41, 5, 5, 0, 100}));
  ASSERT_EQ(1, Write(0x9091, cat({0x41, 0}, text12("MINE"))));
  ASSERT_EQ(1, Write(0x90A2, {0x41, 0, 0, 14}));
  Answers();
  wire_calls().clear();
  // Page 255 asks for the reset. The button must still be in range, as button 15 is refused, but
  // the code 0 sent along is not stored.
  ASSERT_EQ(1, Write(0x9092, {0x41, 255, 0, 0, 0}));
  EXPECT_EQ(1, Code(7, 0, 0));
  EXPECT_EQ(N, Code(7, 5, 5));
  EXPECT_EQ("HOME", PageLabel(7, 0));
  EXPECT_EQ(1, Jump(7, 0, 0));
  // The whole reset releases the utility mode once, not once for each button.
  EXPECT_EQ((std::vector<std::string>{"release 7"}), wire_calls());
  // There are 15 labels and 15 * 15 = 225 codes and jumps. The whole set is answered, although
  // only four values had been changed.
  EXPECT_EQ((std::map<uint16_t, int>{{0x9091, 15}, {0x9092, 225}, {0x90A2, 225}}), Counts());

  // Page jumps with page 255: every target none (not the defaults).
  ASSERT_EQ(1, Write(0x90A2, {0x41, 255, 0, 0}));
  // Page 0 is the telling one, since the reset above had just given its button 0 the factory
  // target 1.
  for (int p = 0; p < 15; ++p)
    for (int b = 0; b < 15; ++b) ASSERT_EQ(255, Jump(7, p, b));
  EXPECT_EQ((std::map<uint16_t, int>{{0x90A2, 225}}), Counts());

  // Split 255 on set 12: labels, splits, items and gray-outs of the display.
  ASSERT_EQ(1, Write(0x9093, cat({0x81, 0}, text12("X"))));
  // The values written here differ from the factory ones, which are split 1, item 19 and gray 1.
  // Otherwise the checks after the reset would pass without it.
  ASSERT_EQ(1, Write(0x9094, {0x81, 3, 0}));
  ASSERT_EQ(1, Write(0x9095, {0x81, 5, 1, 32}));
  ASSERT_EQ(1, Write(0x90A6, {0x81, 5, 1, 0}));
  Answers();
  // The row byte is 0, but the reset covers all six rows. Rows 3 and 5 are checked below for that
  // reason.
  ASSERT_EQ(1, Write(0x9094, {0x81, 0, 255}));
  EXPECT_EQ("DEST", RowLabel(12, 0));
  EXPECT_EQ(1, Eng()[66698 + 6 * 12 + 3]);
  EXPECT_EQ(19, Eng()[66782 + 12 * 12 + 11]);
  EXPECT_EQ(1, Eng()[93232 + 12 * 12 + 11]);
  // Labels and splits answer once per row, so 6 times, and items and grays once per part, so 12
  // times.
  EXPECT_EQ((std::map<uint16_t, int>{{0x9093, 6}, {0x9094, 6}, {0x9095, 12}, {0x90A6, 12}}), Counts());

  // A value equal to the stored one is accepted without an answer.
  ASSERT_EQ(1, Write(0x9094, {0x81, 0, 1}));
  // Function codes and page jumps differ here: for them an equal value is refused with 0.
  ASSERT_EQ(1, Write(0x908E, {0x81, 1}));
  EXPECT_TRUE(Answers().empty());
}

TEST_F(SetupPadDisplayTest, EmptyPagesAndTheHomePage) {
  // Button 13 holds the only code on this page, so clearing it is enough to make the page empty.
  ASSERT_EQ(1, Write(0x9092, {1, 9, 13, 0xFF, 0xFF}));
  for (int b = 0; b < 15; ++b) ASSERT_EQ(N, Code(1, 9, b));
  EXPECT_TRUE(getXpt_FlxPad_Me_PageEmpty(1, 9));
  ASSERT_EQ(1, Write(0x908D, {1, 9}));
  EXPECT_FALSE(getXpt_FlxPad_Me_PageEmpty(1, 9)) << "the home page is never empty";
  // The code itself is still 0xFFFF, so being the home page changes only the answer of the
  // empty-page query. Page 15, which is out of range, reads as 0xFFFF as well.
  EXPECT_EQ(N, pnlStup_GetXptFlexBtnAsn(1, 9, 0));
  EXPECT_EQ(N, pnlStup_GetXptFlexBtnAsn(1, 15, 0));
  EXPECT_EQ(141, pnlStup_GetXptFlexBtnAsn(1, 0, 14));
}

TEST_F(SetupPadDisplayTest, CopiesBetweenSets) {
  // One page: set 0 page 3 to set 12 page 14 (the ME/AUX check is the caller's).
  Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign(0, 3, 12, 14);
  for (int b = 0; b < 15; ++b) EXPECT_EQ(Code(0, 3, b), Code(12, 14, b));
  EXPECT_EQ(15u, Answers().size());
  // Labels: 12 characters up to the first zero, the rest zeros.
  ASSERT_EQ(1, Write(0x9091, cat({0, 2}, Bytes{'A', 'B', 0, 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'})));
  Answers();
  Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel(0, 2, 13, 9);
  // All 13 bytes are compared, so the characters C to K behind the first zero must not have been
  // carried over.
  EXPECT_EQ(0, memcmp(Eng() + 56576 + 195 * 13 + 13 * 9, "AB\0\0\0\0\0\0\0\0\0\0\0", 13));
  // The copy is answered under the target's address, set code 0x82 for set 13 and page 9, with the
  // shortened text.
  EXPECT_EQ((std::vector<Answer>{{0x9091, cat({0x82, 9}, text12("AB"))}}), Answers());
  // Whole sets.
  ASSERT_EQ(1, Write(0x908D, {4, 7}));
  // The write to set 4 has an answer of its own. It is dropped here so that the single 0x908D
  // counted below belongs to the copy.
  Answers();
  XptFlexHomePage_Me_Copy_Exec(4, 10);
  XptFlexBtnAsn_PageJump_Me_Copy_Exec(12, 0);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray(12, 1);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label(12, 1);
  // This copies a single page, 15 targets. With the 225 of the whole set before it, that makes the
  // 240 answers counted for 0x90A2.
  Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump(12, 0, 2, 3);
  EXPECT_EQ(7, Eng()[55669 + 10]);
  EXPECT_EQ(1, Jump(0, 0, 4));
  EXPECT_EQ(1, Jump(2, 3, 4));
  EXPECT_EQ("DEST", RowLabel(1, 0));
  EXPECT_EQ((std::map<uint16_t, int>{{0x908D, 1}, {0x9093, 6}, {0x90A2, 240}, {0x90A6, 12}}), Counts());
  // Bad arguments are logged and copy nothing.
  const Bytes before = Snapshot();
  MarkLog();
  // Page 15 and, on the next line, set 14 are each the first value past the valid range.
  Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign(0, 3, 12, 15);
  Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split(14, 0);
  EXPECT_EQ(before, Snapshot());
  const std::string log = LogText();
  // The colour sequences are part of the logged text, so the search string has to hold them byte
  // for byte.
  EXPECT_NE(std::string::npos, log.find("[pnlc] \033[41m#ERR#\033[49m Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign"));
  EXPECT_NE(std::string::npos, log.find("[pnlc] \033[41m#ERR#\033[49m Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split"));
}

// The rows of the utility button, crosspoint assign and pad display
// families answer through their own codecs after the store's install.
TEST_F(SetupPadDisplayTest, TheFamiliesRowsAreRegistered) {
  const uint16_t codes[] = {0x9035, 0x9036, 0x9037, 0x9083, 0x9088, 0x9096, 0x9097, 0x90A5, 0x9000,
                            0x9001, 0x9002, 0x9005, 0x9006, 0x904A, 0x904B, 0x9063, 0x908D, 0x908E,
                            0x9091, 0x9092, 0x9093, 0x9094, 0x9095, 0x90A2, 0x90A6};
  for (uint16_t c : codes) {
    int table = -1;
    // A row number counts within one table, so the lookup returns the row and fills in the table,
    // and the check below needs both.
    const int row = PnlStup_FindRow(c, &table);
    // A code that is not found gives a negative row, and the test must stop before using it.
    ASSERT_GE(row, 0) << std::hex << c;
    EXPECT_TRUE(PnlStup_IsRegistered(table, row)) << std::hex << c;
  }
}
