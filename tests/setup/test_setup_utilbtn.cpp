// Utility button items: the answers on the wire, refusals, the
// uniqueness rules, the macro deletion on a changed assignment, the
// label defaults and the copy of the utility-mode buttons.
#include <cstring>

#include "setup/setup_utilbtn.h"
#include "setup_wire.h"

using namespace setup_test;

namespace {

// Answers of the prg2modeCheck stub for indexes 0 to 5; the stub gives 0 for an index outside that
// range, so a test sets one entry to say that an effect has a second program.
int g_prg2[6];

// Fixture whose link stubs write each call as text into wire_calls(), so a test can compare both
// the side effects and their order. "del 1,0", for example, is utility_attch_del_cmd with kind 1
// and button 0.
class SetupUtilBtnTest : public SetupWireTest {
 protected:
  // The base SetUp runs first and StartQuiet last, so the stubs are in place before the quiet
  // start. g_prg2 is a global and has to be zeroed here, or a value set by one test would reach
  // the next.
  void SetUp() override {
    SetupWireTest::SetUp();
    memset(g_prg2, 0, sizeof g_prg2);
    SetupLinks& L = SetupLinks_Get();
    L.utility_attch_del_cmd = [](int kind, int b) { wire_note("del " + std::to_string(kind) + "," + std::to_string(b)); };
    L.UtilSbModule_LampsOff = [](int block, int level) {
      wire_note("lampsoff " + std::to_string(block) + "," + std::to_string(level));
    };
    L.lgBlock_Re_connectPhsDev = [] { wire_note("reconnect"); };
    L.prg2modeCheck = [](int me) { return me >= 0 && me < 6 ? g_prg2[me] : 0; };
    StartQuiet();
  }
  // Labels lie in slots of 19 bytes. At most 18 are read, and going through c_str() cuts the text
  // at the first zero byte, so a short label compares equal to a plain literal.
  std::string Label(int k) { return std::string(reinterpret_cast<const char*>(Eng() + 71272 + 19 * k), 18).c_str(); }
};

// One round trip: the payload written, the answers it must cause in order, then a read payload and
// its single answer.
struct Row {
  const char* what;
  uint16_t code;
  Bytes write;
  std::vector<Answer> answers;
  Bytes read;
  Bytes read_answer;
};

}  // namespace

// The rows share one engine buffer and start from factory values. Two writes take a value that
// another button holds: rate value 8 leaves position 22, which answers 255, and module value 20
// leaves button 9, which answers 0xFFFFFFFF. The answers come in button order, so the button that
// lost its value precedes the one written. In the UtilSbMdlAssign row the payload bytes 9 and 1,
// 2, 3 are ignored: the answer carries 0 and 0, 5, 0 in their places.
TEST_F(SetupUtilBtnTest, WriteAnswerAndReadOfEveryRow) {
  const Bytes eight = {'M', 'Y', ' ', 'L', 'A', 'B', 'E', 'L'};
  const Row rows[] = {
      {"User_Prefs_Button_assin", 0x9035, {15, 2, 0, 0, 0x08, 0x10}, {{0x9035, {15, 2, 0, 0, 0x08, 0x10}}}, {15},
       {15, 2, 0, 0, 0x08, 0x10}},
      {"Utilty_Button_assin", 0x9036, {191, 7, 0x12, 0x34, 0x56, 0x78}, {{0x9036, {191, 7, 0x12, 0x34, 0x56, 0x78}}},
       {191}, {191, 7, 0x12, 0x34, 0x56, 0x78}},
      {"Uitility_Button_Label all 8 used", 0x9037, cat({5}, eight), {{0x9037, cat({5}, eight)}}, {5}, cat({5}, eight)},
      {"UtilTrnsRateModAssign", 0x9083, {0, 71, 8}, {{0x9083, {0, 22, 255}}, {0x9083, {0, 71, 8}}}, {0, 71}, {0, 71, 8}},
      {"UtilSbMdlAssign", 0x9088, {130, 9, 16, 1, 2, 3, 0, 0, 0, 20},
       {{0x9088, {130, 0, 9, 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF}}, {0x9088, {130, 0, 16, 0, 5, 0, 0, 0, 0, 20}}},
       {130, 0, 16, 0}, {130, 0, 16, 0, 5, 0, 0, 0, 0, 20}},
      {"UtilFuncBtnAssign", 0x9096, {0x01, 0xDF, 3, 0, 0, 0x01, 0x00}, {{0x9096, {0x01, 0xDF, 3, 0, 0, 0x01, 0x00}}},
       {0x01, 0xDF}, {0x01, 0xDF, 3, 0, 0, 0x01, 0x00}},
      {"UtilBtnLabel", 0x9097, cat({0x01, 0xDF}, eight), {{0x9097, cat({0x01, 0xDF}, eight)}}, {0x01, 0xDF},
       cat({0x01, 0xDF}, eight)},
      {"UtilModeButtonAssign set 0x45", 0x90A5, {0x45, 3, 0x00, 0x0E}, {{0x90A5, {0x45, 3, 0x00, 0x0E}}}, {0x45, 1},
       {0x45, 1, 0x00, 0x0B}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(1, Write(r.code, r.write));
    // Answers() also empties the queue, so the check after the read sees the read's answer alone.
    EXPECT_EQ(r.answers, Answers());
    ASSERT_EQ(1, Read(r.code, r.read));
    EXPECT_EQ((std::vector<Answer>{{r.code, r.read_answer}}), Answers());
  }
  // Stored little-endian, 64-bit values with 32 bits used.
  EXPECT_EQ(0x12345678u, Le32(10936 + 8 * 191));
  EXPECT_EQ(0u, Le32(10936 + 8 * 191 + 4));
  // Set code 0x45 is row 11, because codes 0x40 to 0x45 follow the six sets 0 to 5. A row has four
  // 16-bit values, which puts button 3 at 8 * 11 + 6.
  EXPECT_EQ(14, Le16(93136 + 8 * 11 + 6));
  EXPECT_EQ("MY LABEL", Label(479));
  EXPECT_EQ(0, Eng()[71272 + 19 * 479 + 8]) << "the label is ended";
}

// Raw records go straight to the decoder here: a first byte of 0x90 is a write and 0x10 a read.
// Most cases sit just past a limit or are one byte short, and the snapshot shows that a refused
// record leaves no partial change.
TEST_F(SetupUtilBtnTest, RefusalsChangeNothing) {
  const Bytes before = Snapshot();
  const Bytes refused[] = {
      {0x90, 0x35, 16, 0, 0, 0, 0, 1},                        // user button 16
      {0x10, 0x35, 16},                                       // read of it
      {0x90, 0x35, 1, 0, 0, 0, 1},                            // short write
      {0x90, 0x36, 192, 0, 0, 0, 0, 1},                       // utility button 192
      {0x10, 0x37, 192},                                      // label 192
      {0x90, 0x37, 1, 'A'},                                   // short label
      {0x90, 0x83, 0, 72, 0},                                 // position 72
      {0x90, 0x83, 0xFF, 0xFE, 0},                            // position 0xFFFE
      {0x10, 0x83, 0xFF, 0xFF},                               // restore as a read
      {0x90, 0x83, 0, 3, 9},                                  // rate value 9
      {0x90, 0x83, 0, 3, 89},                                 // 89
      {0x90, 0x83, 0, 3, 97},                                 // 97
      {0x90, 0x88, 129, 0, 0, 0, 0, 0, 0, 0, 0, 31},          // module value 31
      {0x90, 0x88, 128, 0, 0, 0, 0, 0, 0, 0, 0, 1},           // module 128
      {0x90, 0x88, 129, 0, 17, 0, 0, 0, 0, 0, 0, 1},          // button 17
      {0x10, 0x88, 129, 0, 255, 0},                           // restore as a read
      {0x10, 0x96, 0x01, 0xE0},                               // key 480
      {0x90, 0x96, 0x01, 0xE0, 1, 0, 0, 0, 1},                // write of it
      {0x10, 0x97, 0x02, 0x10},                               // label 528
      {0x90, 0x97, 0, 1, 'A', 'B'},                           // short label
      {0x90, 0xA5, 6, 0, 0, 1},                               // set code 6
      {0x90, 0xA5, 0, 0, 0, 15},                              // value 15
      {0x90, 0xA5, 0, 0, 0x01, 0x00},                         // value 256
  };
  for (const Bytes& r : refused) EXPECT_EQ(0, Dec(r)) << std::hex << int(r[1]) << " " << r.size();
  EXPECT_EQ(before, Snapshot());
  // A refusal must also come before the side effects: no macro deletion, no lamps off, no
  // reconnect.
  EXPECT_TRUE(wire_calls().empty());
  // Only the utility-mode buttons log their row number.
  MarkLog();
  EXPECT_EQ(0, Write(0x90A5, {0, 4, 0, 1}));
  // Button 255 means restore in a write only, so a read of it is refused like any other button
  // past 3.
  EXPECT_EQ(0, Read(0x90A5, {0x40, 255}));
  EXPECT_NE(std::string::npos, LogText().find("illegal UtilModeButtonAssign Row No.[4]"));
  EXPECT_NE(std::string::npos, LogText().find("illegal UtilModeButtonAssign Row No.[255]"));
  EXPECT_EQ(before, Snapshot());
  EXPECT_TRUE(Answers().empty());
}

TEST_F(SetupUtilBtnTest, FactoryValues) {
  // The first 100 utility buttons have kind 4 and a value one above their index, so index 99 holds
  // 100. From index 100 on the kind is 0.
  EXPECT_EQ(4, Eng()[10744 + 99]);
  EXPECT_EQ(100u, Le32(10936 + 8 * 99));
  EXPECT_EQ(0, Eng()[10744 + 100]);
  EXPECT_EQ(0, memcmp(Eng() + 12472, "1\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(0, memcmp(Eng() + 12472 + 8 * 98, "99\0", 3));
  // This text fills all 8 bytes of its slot and has no ending zero, so it must be compared by
  // length and not as a C string.
  EXPECT_EQ(0, memcmp(Eng() + 12472 + 8 * 99, " NO ASGN", 8));
  const uint8_t rate0[12] = {16, 17, 18, 19, 20, 255, 112, 21, 22, 23, 24, 255};
  EXPECT_EQ(0, memcmp(Eng() + 23879, rate0, 12));
  EXPECT_EQ(255, Eng()[23879 + 71]);
  EXPECT_EQ(160, Eng()[23879 + 66]);
  // The factory values are not in one run: buttons 6 to 8 hold 28 to 30 and button 9 goes on with
  // 20. Both modules start with the same list, 272 bytes apart.
  const uint32_t sb[17] = {0, 1, 2, 3, 4, 5, 28, 29, 30, 20, 21, 22, 23, 24, 25, 26, 27};
  for (int m = 0; m < 2; ++m)
    for (int b = 0; b < 17; ++b) EXPECT_EQ(sb[b], Le32(54672 + 272 * m + 8 * b)) << m << "," << b;
  // Keys below 480 are named by group and place, 24 to a group: key 25 is 25 / 24 + 1 = 2 and 25 %
  // 24 + 1 = 2, hence "2-|2", and key 479 gives "20-|24". The later keys have fixed captions, and
  // that of key 485 is empty.
  const std::pair<int, const char*> labels[] = {{0, "1-|1"},         {25, "2-|2"},      {479, "20-|24"},
                                                {480, "EDIT|ENBL"},  {485, ""},         {486, "ALL"},
                                                {498, "SHIFT"},      {503, "NEXT|EVENT"}, {504, "EDIT|ENBL"},
                                                {514, "KF|LOOP"},    {525, "FF"},       {527, "NEXT|KF"}};
  for (auto& [k, text] : labels) {
    EXPECT_EQ(text, Label(k)) << k;
    EXPECT_STREQ(text, Get_BtnLabelDefault(k));
  }
  for (int s = 0; s < 12; ++s)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(10 + b, Le16(93136 + 8 * s + 2 * b));
  // Another key is reported and gives the first label.
  MarkLog();
  EXPECT_STREQ("1-|1", Get_BtnLabelDefault(528));
  EXPECT_NE(std::string::npos, LogText().find("Get_BtnLabelDefault : key_no=528 Over"));
}

// The first write repeats the factory assignment of utility button 0, so it is answered but
// deletes nothing.
TEST_F(SetupUtilBtnTest, AssignmentChangeDeletesTheAttachedMacro) {
  // A repeat of kind 4, value 1 on utility button 0 keeps the macro; another value deletes it.
  ASSERT_EQ(1, Write(0x9036, {0, 4, 0, 0, 0, 1}));
  EXPECT_TRUE(wire_calls().empty());
  EXPECT_EQ((std::vector<Answer>{{0x9036, {0, 4, 0, 0, 0, 1}}}), Answers());
  ASSERT_EQ(1, Write(0x9036, {0, 4, 0, 0, 0, 2}));
  ASSERT_EQ(1, Write(0x9035, {3, 1, 0, 0, 0, 0}));
  // The first number tells the button family, 1 for utility and 0 for user buttons; the second is
  // the button index.
  EXPECT_EQ((std::vector<std::string>{"del 1,0", "del 0,3"}), wire_calls());
}

// The status has one bit for each region value from 2064 to 2075, gathered from user and utility
// buttons of kind 2. 2064 sets bit 0 and 2075 bit 11, together 0x801. Button 152 would give bit 1
// by its value 2065, but its kind is 1.
TEST_F(SetupUtilBtnTest, DeviceRegionsOfTheButtons) {
  EXPECT_EQ(0u, pnlStup_DeviceRegionStatus());
  ASSERT_EQ(1, Write(0x9035, {2, 2, 0, 0, 0x08, 0x10}));  // 2064
  ASSERT_EQ(1, Write(0x9036, {150, 2, 0, 0, 0x08, 0x1B}));  // 2075
  ASSERT_EQ(1, Write(0x9036, {151, 2, 0, 0, 0x08, 0x1C}));  // 2076: not a region
  ASSERT_EQ(1, Write(0x9036, {152, 1, 0, 0, 0x08, 0x11}));  // kind 1
  EXPECT_EQ(0x801u, pnlStup_DeviceRegionStatus());
  // Taking the assignment away drops bit 0 again, so the status follows the present assignments
  // and does not accumulate.
  ASSERT_EQ(1, Write(0x9035, {2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(0x800u, pnlStup_DeviceRegionStatus());
}

TEST_F(SetupUtilBtnTest, FunctionKeyOfKindZeroResetsItsLabel) {
  ASSERT_EQ(1, Write(0x9097, cat({0, 25}, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'})));
  Answers();
  // Kind 0 puts back the default label and answers it after the assignment itself; the value 7 is
  // still kept in the answer.
  ASSERT_EQ(1, Write(0x9096, {0, 25, 0, 0, 0, 0, 7}));
  EXPECT_EQ("2-|2", Label(25));
  EXPECT_EQ((std::vector<Answer>{{0x9096, {0, 25, 0, 0, 0, 0, 7}}, {0x9097, {0, 25, '2', '-', '|', '2', 0, 0, 0, 0}}}),
            Answers());
  // A kind other than 0 leaves the label.
  ASSERT_EQ(1, Write(0x9097, cat({0, 25}, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'})));
  ASSERT_EQ(1, Write(0x9096, {0, 25, 1, 0, 0, 0, 7}));
  EXPECT_EQ("ABCDEFGH", Label(25));
  // The edit-mode captions are kept but never answered.
  ASSERT_EQ(1, Write(0x9097, cat({0x01, 0xE0}, {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'})));
  EXPECT_EQ("XXXXXXXX", Label(480));
  // Answers of the two writes to key 25 may still be queued, so the loop looks only for key 480
  // (0x01E0) and does not expect an empty list.
  for (const Answer& a : Answers()) EXPECT_NE(0x01E0, (a.second[0] << 8) | a.second[1]);
}

// Set 3 starts as 10, 11, 12, 13. Giving 12 to button 0 makes button 2 give it up, and 0xFFFF
// marks it as clear.
TEST_F(SetupUtilBtnTest, UtilityModeButtonsStayUniquePerSet) {
  ASSERT_EQ(1, Write(0x90A5, {3, 0, 0, 12}));
  const uint16_t want[4] = {12, 11, 0xFFFF, 13};
  for (int b = 0; b < 4; ++b) EXPECT_EQ(want[b], Le16(93136 + 24 + 2 * b));
  EXPECT_EQ((std::vector<Answer>{{0x90A5, {3, 0, 0, 12}}, {0x90A5, {3, 2, 0xFF, 0xFF}}}), Answers());
  // The same value again and a clear of a clear button change nothing.
  ASSERT_EQ(1, Write(0x90A5, {3, 0, 0, 12}));
  ASSERT_EQ(1, Write(0x90A5, {3, 2, 0xFF, 0xFF}));
  EXPECT_TRUE(Answers().empty());
  // Button 255 restores the set.
  ASSERT_EQ(1, Write(0x90A5, {3, 255, 0, 0}));
  for (int b = 0; b < 4; ++b) EXPECT_EQ(10 + b, Le16(93136 + 24 + 2 * b));
  // A restore answers the whole set, even buttons 1 and 3, whose values did not change.
  EXPECT_EQ(4u, Answers().size());
}

TEST_F(SetupUtilBtnTest, CopyOfTheUtilityModeButtons) {
  ASSERT_EQ(1, Write(0x90A5, {2, 1, 0, 3}));
  Answers();
  Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign(2, 7);
  // Destination 7 lies at 8 * 7 = 56, and button 1 is 2 bytes further. On the wire the same set is
  // code 0x41, since 7 - 6 = 1.
  EXPECT_EQ(3, Le16(93136 + 56 + 2));
  EXPECT_EQ((std::vector<Answer>{{0x90A5, {0x41, 0, 0, 10}},
                                 {0x90A5, {0x41, 1, 0, 3}},
                                 {0x90A5, {0x41, 2, 0, 12}},
                                 {0x90A5, {0x41, 3, 0, 13}}}),
            Answers());
  const Bytes before = Snapshot();
  MarkLog();
  // Sets run from 0 to 11, so 12 is the first bad destination: the buffer stays as it was and an
  // error is logged.
  Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign(2, 12);
  EXPECT_EQ(before, Snapshot());
  // The file log keeps the head of the line (the whole text goes to syslog).
  EXPECT_NE(std::string::npos, LogText().find("[pnlc] \033[41m#ERR#\033[49m Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode"));
}

TEST_F(SetupUtilBtnTest, TransitionRateModeButtons) {
  // Position 6 holds 112 (second program of effect 1): none while effect 1 has no second program.
  ASSERT_EQ(1, Read(0x9083, {0, 6}));
  EXPECT_EQ((std::vector<Answer>{{0x9083, {0, 6, 255}}}), Answers());
  g_prg2[1] = 1;
  ASSERT_EQ(1, Read(0x9083, {0, 6}));
  EXPECT_EQ((std::vector<Answer>{{0x9083, {0, 6, 112}}}), Answers());
  // Only the answer is masked to 255; the stored byte remains 112, so the button comes back as
  // soon as the effect has its second program.
  EXPECT_EQ(112, Eng()[23879 + 6]);
  // 0xFFFF restores the factory values and answers all 72.
  ASSERT_EQ(1, Write(0x9083, {0, 0, 1}));
  Answers();
  ASSERT_EQ(1, Write(0x9083, {0xFF, 0xFF, 0}));
  EXPECT_EQ(16, Eng()[23879]);
  EXPECT_EQ(1, Eng()[23879 + 13]);
  EXPECT_EQ(72u, Answers().size());
}

TEST_F(SetupUtilBtnTest, UtilityShotBoxModuleButtons) {
  // Value 4 to button 0 of module 129: button 4 gives it up; lamps off, devices re-bound.
  Eng()[55668] = 0;  // panel glow off: the off level is 0
  ASSERT_EQ(1, Write(0x9088, {129, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
  EXPECT_EQ(4u, Le32(54672));
  // Button 4 is at 8 * 4 = 32, and 0xFFFFFFFF stands for no value.
  EXPECT_EQ(0xFFFFFFFFu, Le32(54672 + 32));
  EXPECT_EQ((std::vector<std::string>{"lampsoff 122,0", "reconnect"}), wire_calls());
  EXPECT_EQ((std::vector<Answer>{{0x9088, {129, 0, 0, 0, 5, 0, 0, 0, 0, 4}},
                                 {0x9088, {129, 0, 4, 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF}}}),
            Answers());
  // None clears a button; module 130 untouched.
  ASSERT_EQ(1, Write(0x9088, {129, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(0xFFFFFFFFu, Le32(54672 + 40));
  EXPECT_EQ(5u, Le32(54672 + 272 + 40));
  EXPECT_EQ(1u, Answers().size());
  // Button 255 restores the module and answers its 17 buttons.
  wire_calls().clear();
  Eng()[55668] = 1;  // panel glow: the off level is 1
  ASSERT_EQ(1, Write(0x9088, {129, 0, 255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(0u, Le32(54672));
  EXPECT_EQ(4u, Le32(54672 + 32));
  EXPECT_EQ((std::vector<std::string>{"lampsoff 122,1", "reconnect"}), wire_calls());
  EXPECT_EQ(17u, Answers().size());
}

// Some of these writes also empty another button, such as button 1 of module 130, so the file has
// to carry empty values as well as set ones. The label of key 258 is written after its assignment,
// whose kind 5 would leave it alone in either order.
TEST_F(SetupUtilBtnTest, FileRecordsLoadBack) {
  ASSERT_EQ(1, Write(0x9036, {7, 9, 0, 1, 0, 2}));
  ASSERT_EQ(1, Write(0x9096, {1, 2, 5, 0, 0, 0, 9}));
  ASSERT_EQ(1, Write(0x9097, cat({1, 2}, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'})));
  ASSERT_EQ(1, Write(0x90A5, {0x40, 2, 0, 1}));
  ASSERT_EQ(1, Write(0x9083, {0, 5, 8}));
  ASSERT_EQ(1, Write(0x9088, {130, 0, 16, 0, 0, 0, 0, 0, 0, 1}));
  ASSERT_EQ(1, Write(0x9037, {4, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  std::vector<uint8_t> file(1024 * 1024);
  PnlStupFileBuf f{file.data(), file.size(), 0};
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  // Byte ranges of the button items in the payload. The label range stops after key 479, so the
  // captions from key 480 on are not compared.
  const struct {
    size_t off, size;
  } stretches[] = {{10600, 144}, {10744, 1728}, {12472, 1536}, {23879, 72}, {54672, 544}, {66952, 4320}, {71272, 480 * 19}, {93136, 96}};
  // The copy must be taken before the buffer is reset to factory values, or the comparison would
  // not show whether the records restored anything.
  const Bytes saved(Eng(), Eng() + kEngPayload);
  pnlStupCmd_initEngBuf();
  size_t pos = 0;
  int len = 0;
  const uint8_t* rec = nullptr;
  while (pnlStupFile_NextRecord(file.data(), f.length, &pos, &len, &rec) == 1) pnlStupCmd_decode(len, rec);
  for (const auto& s : stretches)
    EXPECT_EQ(0, memcmp(saved.data() + s.off, Eng() + s.off, s.size)) << "stretch at " << s.off;
}
