// Crosspoint names and character displays: the name forms and their
// tables, the router source walk, the character display's layouts and
// change filter, the LCD writer and the indicator.
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

// Builds the string up to the first zero byte, so comparing it with Attr() checks the length as
// well as each attribute byte.
std::string Bytes(const char* s) { return std::string(s); }
// The attributed form of a text.
std::string Attr(uint8_t a, const std::string& t) {
  std::string r;
  // Each character gets its own attribute byte in front, so KEY1 with 0x82 becomes eight bytes.
  for (char c : t) {
    r += static_cast<char>(a);
    r += c;
  }
  return r;
}

class XptNamesTest : public TlyFixture {};

TEST_F(XptNamesTest, KeyBusDestinationLabels) {
  // The cases sit mostly at the ends of the code ranges. AUX numbers are code - 13 (61 gives 48).
  // From 64 on, DME codes alternate V and K, so 79 is (79 - 64) / 2 + 1 = 8 with K. From 768 the
  // number is code - 767, padded to two places: 776 gives " 9", 777 gives "10".
  const std::pair<int, const char*> cases[] = {
      {0, "KEY1"},    {7, "KEY8"},      {8, "UTL1"},      {10, "DME|EXT"}, {12, "DME|UTL2"}, {13, "EDIT|PVW"},
      {14, "AUX|1"},  {21, "AUX|8"},    {61, "AUX|48"},   {62, "FMS1"},    {64, "DME1|V"},   {65, "DME1|K"},
      {79, "DME8|K"}, {81, "CCR2"},     {768, "UTL/|SB 1"}, {776, "UTL/|SB 9"}, {777, "UTL/|SB10"},
  };
  char out[32];
  for (auto [code, text] : cases) {
    ASSERT_TRUE(pnu_x_KeyBusDestNameDspForm(code, kAttrPlain, out)) << code;
    EXPECT_STREQ(text, out) << code;
  }
  // These codes lie just outside the ranges above. The marker text shows that a refused code
  // writes nothing, not even a terminator.
  for (int code : {82, 767, 778, -1}) {
    strcpy(out, "untouched");
    EXPECT_FALSE(pnu_x_KeyBusDestNameDspForm(code, kAttrPlain, out)) << code;
    EXPECT_STREQ("untouched", out);
  }
  ASSERT_TRUE(pnu_x_KeyBusDestNameDspForm(0, kAttrGray, out));
  EXPECT_EQ(Attr(0x82, "KEY1"), Bytes(out));
}

TEST_F(XptNamesTest, SourceNamesFromTheSwitcher) {
  ASSERT_TRUE(PairInfo(11, 0, 0x0010, 0, 0x0011));
  ASSERT_TRUE(Name(0, 0x0010, "Cam 1"));
  ASSERT_TRUE(Name(0, 0x0011, "ABCDEFGHIJKLMNOP"));  // fills the name's 16 bytes
  char out[kNameOutSize + 8];
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, 11, 0, out));
  EXPECT_STREQ("Cam 1", out);
  // The fill removes any zero byte left in the buffer, so the 16-character name compares equal
  // only if the call writes its own terminator.
  memset(out, 'x', sizeof out);
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, 11, 1, out));
  EXPECT_STREQ("ABCDEFGHIJKLMNOP", out) << "terminated within its output";
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrHighlight, 0, 11, 0, out));
  EXPECT_EQ(Attr(0x81, "Cam 1"), Bytes(out));
  // A pair without a primitive, or an unknown name mode: false, untouched.
  strcpy(out, "keep");
  // Pair 12 has had no pair information in this test, and 301 is past the last pair, 300.
  EXPECT_FALSE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, 12, 0, out));
  EXPECT_FALSE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, 301, 0, out));
  // Pair 11 gave a name under the earlier mode, so this refusal comes from the mode alone.
  Stup(0x9005) = 3;
  EXPECT_FALSE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, 11, 0, out));
  EXPECT_STREQ("keep", out);
  // A macro register label: at most 8 characters.
  XptTly_Links().Macro_Region_getLabel = [](int, char o[9]) { memcpy(o, "MACRO123", 9); };
  // With first argument 1 the text comes from the macro label link; neither pair 0 nor the name
  // mode still at 3 makes the call fail.
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(1, kAttrGray, 7, 0, 0, out));
  EXPECT_EQ(Attr(0x82, "MACRO123"), Bytes(out));
  // Name modes 1 and 2 without the router: an empty name.
  Stup(0x9005) = 1;
  // Unlike mode 3 this counts as success, and the label left in the buffer is replaced by an empty
  // text.
  ASSERT_TRUE(pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, 11, 0, out));
  EXPECT_STREQ("", out);
}

// A wiring with a loop: index 11 -> level 1 destination 5 (source 20),
// index 20 -> destination 6 (source 11), back to index 11.
struct Walk {
  // The wiring word holds the level from bit 10 up and the destination below it: 1029 is level 1,
  // destination 5. 0xFFFF means no wiring, which neither 11 nor 20 returns, so a walk that stopped
  // only there would never end.
  static int wiring(int index) { return index == 11 ? (1 << 10) | 5 : index == 20 ? (1 << 10) | 6 : 0xFFFF; }
  static int station(int, int dest) { return dest == 5 ? 20 : dest == 6 ? 11 : 0xFFFF; }
};

TEST_F(XptNamesTest, RouterSourceWalkEndsOnALoop) {
  XptTlyLinks& k = XptTly_Links();
  k.getTallyTablePrimNum = [](int sw, int, int* n) {
    *n = 2;
    return sw == 1;
  };
  // Static, so the lambda below can read it without a capture while the test changes it between
  // calls.
  static int level = 1;
  k.fldataSW_inputs = [](int, int* l, int* offset, int* count) {
    *l = level, *offset = 10, *count = 5;
    return true;
  };
  k.fldata_wiring = Walk::wiring;
  k.RlnkStationSource = Walk::station;
  k.rtrCtrlGetTypeNumSrcName = [](int n, char* o, int len) { snprintf(o, static_cast<size_t>(len), "SRC%d", n); };
  Stup(0x9005) = 2;
  char out[kSwerNameSize];
  EXPECT_STREQ("SRC12", get_swer_src_name(0x10, out)) << "source 11, named as number 12";
  level = 9;  // a level outside the table: no walk
  EXPECT_STREQ("", get_swer_src_name(0x10, out));
  level = 1;
  // Both name sets chosen: no name.
  k.tallyZvkIDforName = [](uint8_t ids[2]) { ids[0] = ids[1] = 1; };
  EXPECT_STREQ("", get_swer_src_name(0x10, out));
  // Removed again so that the choice of both name sets does not carry over into the network check.
  k.tallyZvkIDforName = nullptr;

  // The live-system network: port 12 -> 40 -> 12 ends at port 40.
  k.SysConfQWNet_isEnable = []() { return true; };
  // Port 12 leads to destination 3 and so to port 40; port 40 leads to destination 4 and back to
  // 12.
  k.QwnetUtil_GetWiringSetup = [](int port, int, int* dest, int* dl) {
    *dest = port == 12 ? 3 : 4;
    *dl = 1;
  };
  k.QwnetUtil_GetXptNumber = [](int dest, int) { return dest == 3 ? 40 : 12; };
  k.QwnetUtil_GetDiscriptionSrcName = [](int n, char* o, int len) { snprintf(o, static_cast<size_t>(len), "Q%d", n); };
  EXPECT_STREQ("Q40", get_swer_src_name(0x10, out));
}

TEST_F(XptNamesTest, CharacterDisplayLayouts) {
  LgDevCharDispStatus_t rec{};
  rec.addr = {1, 0, LG_DEV_CHARDISP, 1};
  auto draw = [&](int two, uint8_t m0, uint8_t m1, const char* a, const char* b) {
    uint8_t modes[2] = {m0, m1};
    pnu_x_me_xpt_CharDisp(&rec, two, modes, a, b);
  };
  struct Case {
    const char* name;
    int two;
    uint8_t m0, m1;
    const char *first, *second;
    int size_a, size_b;
    std::string text_a, text_b;
  } cases[] = {
      {"mode 0, four characters", 0, 0, 0, "cam1", "", 2, 2, "CAM1", "CAM1"},
      {"mode 0, six characters", 0, 0, 0, "camera", "", 0, 0, "CAMERA", "CAMERA"},
      {"mode 1 keeps two", 0, 1, 0, "cam1", "", 3, 3, "CA", "CA"},
      {"mode 1 attributed", 0, 1, 0, "\x82" "c\x82" "a\x82" "m", "", 3, 3, "\x82" "C\x82" "A", "\x82" "C\x82" "A"},
      {"two lines, equal modes", 1, 2, 2, "vtr12", "key1", 2, 2, "KEY1", "VTR1"},
      {"two lines, second cut", 1, 0, 1, "vtr12", "key1", 3, 0, "KE", "VTR12"},
      {"two lines, first cut", 1, 2, 0, "vtr12", "key1", 0, 2, "KEY1", "VTR1"},
      {"two lines, no cut", 1, 0, 3, "vtr12", "key1", 0, 0, "", ""},
  };
  // One record serves all cases, so the empty texts of the last case show that the lines are
  // cleared, not left from the case before.
  for (const Case& c : cases) {
    draw(c.two, c.m0, c.m1, c.first, c.second);
    EXPECT_EQ(c.two, rec.disp.mode) << c.name;
    EXPECT_EQ(2, rec.disp.line_count) << c.name;
    EXPECT_EQ(c.size_a, rec.disp.line[0].attr_a) << c.name;
    EXPECT_EQ(c.size_b, rec.disp.line[1].attr_a) << c.name;
    // Letters are upper-cased while attribute bytes pass unchanged. A cut counts characters, not
    // bytes: mode 1 keeps two attributed characters, which are four bytes.
    EXPECT_EQ(c.text_a, std::string(rec.disp.line[0].text)) << c.name;
    EXPECT_EQ(c.text_b, std::string(rec.disp.line[1].text)) << c.name;
  }
}

TEST_F(XptNamesTest, CharacterDisplayIsSentOnlyOnChange) {
  LgDevCharDispStatus_t rec{};
  rec.addr = {1, 0, LG_DEV_CHARDISP, 1};
  uint8_t modes[2] = {0, 0};
  // Reading the count also resets it, so this call drops whatever was posted earlier.
  Posted();
  pnu_x_me_xpt_CharDisp(&rec, 0, modes, "cam1", "");
  pnu_x_me_xpt_CharDisp(&rec, 0, modes, "cam1", "");
  EXPECT_EQ(1u, Posted());
  // Going from one line to two is a change and is sent once; the repeat is filtered.
  pnu_x_me_xpt_CharDisp(&rec, 1, modes, "cam1", "vtr");
  pnu_x_me_xpt_CharDisp(&rec, 1, modes, "cam1", "vtr");
  EXPECT_EQ(1u, Posted());
  modes[0] = 3;  // a first mode above 2 draws nothing on one line
  pnu_x_me_xpt_CharDisp(&rec, 0, modes, "other", "");
  // The text differs from what the record holds, so zero posts means nothing was drawn, not that a
  // repeat was filtered.
  EXPECT_EQ(0u, Posted());
  // A long text is read no further than 64 characters.
  const std::string longtext(300, 'a');
  modes[0] = 0;
  pnu_x_me_xpt_CharDisp(&rec, 0, modes, longtext.c_str(), "");
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(std::string(64, 'A'), std::string(rec.disp.line[0].text));
}

TEST_F(XptNamesTest, LcdWriterSendsChanges) {
  LgDevLcdStatus_t rec{};
  rec.addr = {1, 0, LG_DEV_LCD_BTN, 1};
  rec.form = kLcdFormInitial;
  Posted();
  LCD_DISP(&rec, "PAGE|1", 2, 5, 2, 0, 2);
  LCD_DISP(&rec, "PAGE|1", 2, 5, 2, 0, 2);
  EXPECT_EQ(1u, Posted());
  EXPECT_STREQ("PAGE|1", rec.disp.line[0].text);
  EXPECT_EQ(1, rec.disp.line_count);
  // Text and arguments are the same as before, so the flag alone causes the next post, through the
  // marks. It is a global and must be cleared again, or it would affect later draws.
  is_display_lcd_btn_jump_page = true;
  LCD_DISP(&rec, "PAGE|1", 2, 5, 2, 0, 2);
  is_display_lcd_btn_jump_page = false;
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 2}), std::vector<uint8_t>(rec.disp.marks, rec.disp.marks + 3));
  LCD_DISP2(&rec, "XPT", "HLD", 1, 6, 0x82);
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(2, rec.disp.line_count);
  // The last argument of LCD_DISP2 ends up as the attribute of the second line.
  EXPECT_EQ(0x82, rec.disp.line[1].attr_a);
}

TEST_F(XptNamesTest, IndicatorColour) {
  ASSERT_TRUE(PairInfo(11, 0, 0x0010, 0, 0x0011));
  ASSERT_TRUE(Colour(0, 0x0010, 4));
  int level = -1, colour = -1;
  ASSERT_TRUE(pnu_x_XPT_Indicator(11, 0, &level, &colour));
  // Colour 4 is reported as 16 + 4 = 20.
  EXPECT_EQ(std::make_pair(1, 20), std::make_pair(level, colour));
  // Out of range at both ends, inhibited by bit 15, and without pair information. Unlike the name
  // calls, a refusal here overwrites the outputs with zeros.
  for (int pair : {0, 301, 0x8000 | 11, 12}) {
    EXPECT_FALSE(pnu_x_XPT_Indicator(pair, 0, &level, &colour)) << pair;
    EXPECT_EQ(std::make_pair(0, 0), std::make_pair(level, colour));
  }
  // The ME-row's indicator setup off keeps the LED dark.
  LgDevLedStatus_t led{}, values{};
  led.addr = {1, 0, LG_DEV_LED, 1};
  values.lamp = 1;
  values.color = 20;
  EXPECT_FALSE(pnu_x_me_xpt_indicator(3, &led, &values));
  Stup(0x908E, 3) = 1;
  EXPECT_TRUE(pnu_x_me_xpt_indicator(3, &led, &values));
  EXPECT_EQ(20, led.color);
}

TEST_F(XptNamesTest, DisplayItems) {
  // Codes 0 to 12 map to code + 3, 13 and 22 to code + 7, 25 and 32 to code + 5. Codes 23, 24, 108
  // and 109 have items of their own, and the unassigned codes tried give 0.
  const std::pair<int, int> items[] = {{0, 3},   {7, 10},   {8, 11},   {9, 12},  {10, 13}, {11, 14}, {12, 15},
                                       {13, 20}, {22, 29},  {23, 1},   {24, 2},  {25, 30}, {32, 37}, {108, 38},
                                       {109, 39}, {33, 0},  {255, 0}};
  for (auto [code, item] : items) EXPECT_EQ(item, get_xpd_item(code, 0)) << code;
  EXPECT_EQ(3 | kDispItemShift, get_xpd_item(0, kDispItemShift));
  // Utility mode slots: 8 -> A, 11 -> the DME utility bus by the ME's mode.
  auto put = [&](int me, int slot, int mode) { Stup(0x90A5, 2 * (4 * me + slot)) = static_cast<uint8_t>(mode); };
  put(2, 0, 8);
  put(2, 1, 11);
  put(2, 2, 14);
  int deleg = -1, item = -1;
  getDispItem_UtilMode(0, 2, &deleg, &item);
  // The pairs agree with the table above, where code 23 gives item 1 and code 12 gives item 15.
  EXPECT_EQ(std::make_pair(23, 1), std::make_pair(deleg, item));
  getDispItem_UtilMode(1, 2, &deleg, &item);
  EXPECT_EQ(std::make_pair(12, 15), std::make_pair(deleg, item));
  deleg = item = -7;
  getDispItem_UtilMode(2, 2, &deleg, &item);
  EXPECT_EQ(std::make_pair(-7, -7), std::make_pair(deleg, item)) << "mode above 13 leaves them";

  // The rows already equal the two passed in, and with last argument 1 both are flagged and their
  // attributes go from 0x80 to 0x81.
  uint8_t rows[2] = {4, 20}, vk[2] = {0, 0}, attrs[2] = {0x80, 0x80};
  int two = 1;
  DispVKSet(4, 20, rows, vk, attrs, &two, 1);
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 0x81, 0x81}), (std::vector<uint8_t>{vk[0], vk[1], attrs[0], attrs[1]}));
  uint8_t rows2[2] = {1, 2}, vk2[2] = {0, 0}, attrs2[2] = {0x80, 0x80};
  // With last argument 0 the display drops to one line: the first row becomes 5 and is flagged,
  // but its attribute stays 0x80.
  DispVKSet(5, 21, rows2, vk2, attrs2, &two, 0);
  EXPECT_EQ(0, two);
  EXPECT_EQ(5, rows2[0]);
  EXPECT_EQ(1, vk2[0]);
  EXPECT_EQ(0x80, attrs2[0]);
}

TEST_F(XptNamesTest, KeyBusUtilityLabel) {
  char out[kNameOutSize];
  // No setup is written first. The four stars come with return value 1, so a caller cannot tell
  // them from a real name by the result alone.
  EXPECT_EQ(1, pnu_x_devTly_ME_XPT_GetKeyBusUtilName(0, 3, kAttrPlain, out));
  EXPECT_STREQ("****", out);
  EXPECT_EQ(1, pnu_x_devTly_ME_XPT_GetKeyBusUtilName(1, 3, kAttrPlain, out));
  EXPECT_STREQ("****", out) << "action mode 0";
}

}  // namespace
}  // namespace tly_test
