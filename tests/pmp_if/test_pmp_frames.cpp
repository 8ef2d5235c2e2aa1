// Device output frames: encoder table and a round trip of every record
// kind through the encoder and the controller stand-in's decoder.
#include <cstring>

#include "pmp_if/pmp_records.h"
#include "pmp_test_util.h"

using pmptest::FrameLog;

namespace {

// Returns exactly the n bytes the encoder reports. A refused record gives n = 0 and so an empty
// vector, which the cases below test with empty().
std::vector<uint8_t> Encode(const void* record, int size, int hw_code, int bright = 7) {
  uint8_t frame[PMP_FRAME_BUF];
  int n = PmpFrame_EncodeDevice(frame, static_cast<const uint8_t*>(record), size, hw_code, bright);
  return std::vector<uint8_t>(frame, frame + n);
}

// Big-endian length from bytes 4 and 5. It does no size check, so the frame must hold at least six
// bytes.
int LengthField(const std::vector<uint8_t>& f) { return f[4] << 8 | f[5]; }

pnlsim::DeviceRec Parse(const std::vector<uint8_t>& f) {
  pnlsim::DeviceRec r;
  std::string err;
  EXPECT_GE(f.size(), 12u);
  EXPECT_EQ(0x02, f[0]);
  EXPECT_EQ(0xFD, f[1]);
  EXPECT_EQ(0x03, f[f.size() - 2]);
  EXPECT_EQ(0xFC, f.back());
  // The length leaves out 8 bytes: the 6 before the class field and the 2 of the end mark. An LED
  // frame of 19 bytes therefore carries 11.
  EXPECT_EQ(f.size() - 8, static_cast<size_t>(LengthField(f)));
  EXPECT_EQ(0x3001, f[6] << 8 | f[7]);
  EXPECT_EQ(PMP_CID_DEVICE_DATA, f[8] << 8 | f[9]);
  // The payload starts after 10 header bytes. The 12 taken off the size are those 10 plus the 2
  // end bytes.
  EXPECT_TRUE(pnlsim::ParseDevice(f.data() + 10, f.size() - 12, &r, &err)) << err;
  return r;
}

// Mode and line count are narrowed to int8_t, so -3 stays negative in the record. All line texts
// start as empty strings, and a case fills in only what it needs.
LgDevCharDispStatus_t CharDisp(int number, int mode, int lines) {
  LgDevCharDispStatus_t r{};
  r.addr = {2, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(number)};
  r.disp.mode = static_cast<int8_t>(mode);
  r.disp.line_count = static_cast<int8_t>(lines);
  r.disp.value = 0x1234;
  r.disp.marks[0] = 1;
  r.disp.marks[1] = 2;
  r.disp.marks[2] = 2;
  return r;
}

}  // namespace

TEST(PmpFrames, LedAndLcdRoundTrip) {
  LgDevLedStatus_t led{{3, 2, PMP_DEV_LED_BTN, 17}, 13, PMP_LAMP_BLINK, PMP_COL_USER1 + 2};
  pnlsim::DeviceRec r = Parse(Encode(&led, sizeof led, pnlsim::KY102, 5));
  EXPECT_EQ(11, LengthField(Encode(&led, sizeof led, pnlsim::KY102, 5)));
  EXPECT_EQ(3, r.line);
  EXPECT_EQ(2, r.unit);
  EXPECT_EQ(17, r.number);
  EXPECT_EQ(PMP_LAMP_BLINK, r.lamp);
  EXPECT_EQ(5, r.bright);
  EXPECT_EQ(18, r.color);

  LgDevLcdStatus_t lcd{};
  lcd.addr = {0, 0, PMP_DEV_LCD_BTN, 4};
  lcd.lamp = PMP_LAMP_ON_HIGH;
  lcd.color1 = 7;
  lcd.color2 = 13;
  // The label must not reach the frame: the length below stays 11, the same as for an LED record.
  strcpy(lcd.label, "not sent");
  std::vector<uint8_t> f = Encode(&lcd, sizeof lcd, pnlsim::KY104);
  EXPECT_EQ(11, LengthField(f));
  r = Parse(f);
  EXPECT_EQ(PMP_LAMP_ON_HIGH, r.lamp);
  EXPECT_EQ(7, r.color);
  EXPECT_EQ(13, r.color2);
}

TEST(PmpFrames, CharDisplayModes) {
  // Mode 1 with one line "AB": one entry and one empty entry.
  LgDevCharDispStatus_t cd = CharDisp(1, 1, 1);
  cd.disp.line[0].attr_a = 0x11;
  cd.disp.line[0].attr_b = 0x05;
  cd.disp.line[0].flag1 = 1;
  strcpy(cd.disp.line[0].text, "AB");
  std::vector<uint8_t> f = Encode(&cd, sizeof cd, pnlsim::KY102);
  // One empty entry makes 8 + 6 + 3 = 17, as in the mode 0 check below. The second entry adds 3
  // and the two characters of "AB" add 2, giving 22.
  EXPECT_EQ(22, LengthField(f));
  pnlsim::DeviceRec r = Parse(f);
  EXPECT_FALSE(r.value_mode);
  EXPECT_EQ(1, r.mode_code);
  // Text modes carry only the low byte of 0x1234; the value display below carries all 16 bits.
  EXPECT_EQ(0x34, r.value);
  EXPECT_EQ(2, r.marks[2]);
  ASSERT_EQ(2u, r.lines.size());
  EXPECT_EQ(0x11, r.lines[0].a);
  // flag1 is sent as bit 7 of the second attribute: 0x05 | 0x80 = 0x85.
  EXPECT_EQ(0x85, r.lines[0].b);
  EXPECT_EQ("AB", r.lines[0].text);
  EXPECT_EQ("", r.lines[1].text);

  // Mode 2 sends mode code 9; mode 0 expects one line.
  cd = CharDisp(1, 2, 2);
  strcpy(cd.disp.line[0].text, "X");
  strcpy(cd.disp.line[1].text, "YZ");
  cd.disp.line[1].flag2 = 1;
  r = Parse(Encode(&cd, sizeof cd, pnlsim::KY102));
  EXPECT_EQ(9, r.mode_code);
  ASSERT_EQ(2u, r.lines.size());
  // flag2 is sent as bit 6, here over an attribute of 0.
  EXPECT_EQ(0x40, r.lines[1].b);
  cd = CharDisp(1, 0, 0);
  f = Encode(&cd, sizeof cd, pnlsim::KY102);
  EXPECT_EQ(8 + 6 + 3, LengthField(f));
  EXPECT_EQ(0, Parse(f).mode_code);

  // Value display.
  cd = CharDisp(1, 16, 0);
  r = Parse(Encode(&cd, sizeof cd, pnlsim::KY102));
  EXPECT_TRUE(r.value_mode);
  EXPECT_EQ(0x1234, r.value);

  // Any other mode sends nothing.
  cd = CharDisp(1, 3, 1);
  EXPECT_TRUE(Encode(&cd, sizeof cd, pnlsim::KY102).empty());
}

TEST(PmpFrames, CharDisplayStaysInsideItsRecord) {
  // Line count 7 and texts without a NUL: two lines of 200 characters.
  LgDevCharDispStatus_t cd = CharDisp(1, 1, 7);
  // Fills the whole array, so only the encoder's own bound ends the text. Reading on for a NUL
  // would run into the fields behind it.
  memset(cd.disp.line[0].text, 'a', sizeof cd.disp.line[0].text);
  memset(cd.disp.line[1].text, 'b', sizeof cd.disp.line[1].text);
  pnlsim::DeviceRec r = Parse(Encode(&cd, sizeof cd, pnlsim::KY102));
  ASSERT_EQ(2u, r.lines.size());
  EXPECT_EQ(std::string(200, 'a'), r.lines[0].text);
  EXPECT_EQ(std::string(200, 'b'), r.lines[1].text);
  // A negative count counts as 0.
  cd = CharDisp(1, 1, -3);
  EXPECT_EQ(2u, Parse(Encode(&cd, sizeof cd, pnlsim::KY102)).lines.size());
  // A record shorter than its kind is not encoded.
  EXPECT_TRUE(Encode(&cd, sizeof cd - 1, pnlsim::KY102).empty());
}

TEST(PmpFrames, RenumberingOnTransitionBoards) {
  struct Case {
    // `sent` is the number expected in the frame. On KY106 and KY111 the character displays listed
    // above 1 move up by 2 and the key priority displays by 1; the other rows keep their number.
    int hw, kind, number, sent;
  } cases[] = {
      {pnlsim::KY106, PMP_DEV_CHARDISP, 2, 4},    {pnlsim::KY106, PMP_DEV_CHARDISP, 1, 1},
      {pnlsim::KY111, PMP_DEV_CHARDISP, 3, 5},    {pnlsim::KY102, PMP_DEV_CHARDISP, 2, 2},
      {pnlsim::KY111, PMP_DEV_KEYPRIODISP, 1, 2}, {pnlsim::KY106, PMP_DEV_KEYPRIODISP, 2, 3},
      {pnlsim::KY113, PMP_DEV_KEYPRIODISP, 1, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f;
    if (c.kind == PMP_DEV_CHARDISP) {
      // Mode 16 is the value display, so the record needs no line texts.
      LgDevCharDispStatus_t cd = CharDisp(c.number, 16, 0);
      f = Encode(&cd, sizeof cd, c.hw);
    } else {
      LgDevKeyPrioDispStatus_t kp{{0, 0, PMP_DEV_KEYPRIODISP, static_cast<uint8_t>(c.number)}, {}};
      f = Encode(&kp, sizeof kp, c.hw);
    }
    EXPECT_EQ(c.sent, Parse(f).number) << "hw " << c.hw << " kind " << c.kind << " n " << c.number;
  }
}

TEST(PmpFrames, FaderAndKeyPriorityDisplays) {
  // Values wider than their field show what is cut: 0x1A2, 0x3B4 and 0x1CC arrive as 0xA2, 0xB4
  // and 0xCC, while 0x5566 and 0x7788 keep 16 bits.
  LgDevFaderDispStatus_t fd{{1, 0, PMP_DEV_FADERDISP, 1}, 0x1A2, 0x3B4, 0x5566, 0x7788, 9, 10, 0x1CC};
  std::vector<uint8_t> f = Encode(&fd, sizeof fd, pnlsim::KY106);
  EXPECT_EQ(17, LengthField(f));
  pnlsim::DeviceRec r = Parse(f);
  EXPECT_EQ(0xCC, r.g);
  EXPECT_EQ(0xA2, r.a);
  EXPECT_EQ(0x5566, r.c);
  EXPECT_EQ(9, r.e);
  EXPECT_EQ(0xB4, r.bb);
  EXPECT_EQ(0x7788, r.d);
  EXPECT_EQ(10, r.f);

  // The second entry's key 0 ends the list: one entry, length 13.
  LgDevKeyPrioDispStatus_t kp{{1, 0, PMP_DEV_KEYPRIODISP, 1}, {{3, 1, 2, 1, 0}, {0, 1, 1, 2, 2}, {4, 0, 0, 0, 0}, {}}};
  f = Encode(&kp, sizeof kp, pnlsim::KY113);
  // The third entry has a valid key 4 but lies behind the terminator, so it must not add to the
  // length.
  EXPECT_EQ(13, LengthField(f));
  r = Parse(f);
  ASSERT_EQ(1u, r.entries.size());
  // Key 3 goes out as 2, counted from 0. The next two fields share a byte: 1 + 2 * 2 = 5.
  // Reference 1 becomes 0, and reference 0, meaning none, becomes 255.
  EXPECT_EQ((std::vector<int>{2, 5, 0, 255}), r.entries[0]);
  // Key 9 ends it too; references above 8 go out as 255.
  kp.entry[0] = {8, 0, 3, 9, 8};
  kp.entry[1] = {9, 0, 0, 0, 0};
  r = Parse(Encode(&kp, sizeof kp, pnlsim::KY113));
  ASSERT_EQ(1u, r.entries.size());
  // The same rules at the upper limit: key 8 gives 7, 0 + 2 * 3 gives 6, reference 9 is out of
  // range and gives 255, and reference 8 gives 7.
  EXPECT_EQ((std::vector<int>{7, 6, 255, 7}), r.entries[0]);
}

class PmpBrightness : public pmptest::PmpFixture {};

TEST_F(PmpBrightness, SetupBytesKeepRedAndSleep) {
  // Static because the provider lambdas below capture nothing and can still be called after this
  // case has returned.
  static uint8_t eng[PMP_SETUP_ENG_SIZE];
  static bool keep_red = false;
  memset(eng, 0, sizeof eng);
  eng[PMP_SETUP_ENG_LED_BRIGHT] = 6;
  eng[PMP_SETUP_ENG_LCD_BRIGHT] = 5;
  eng[PMP_SETUP_ENG_OLED_BRIGHT] = 3;
  PmpSetup_Provider().eng_buf = [] { return eng; };
  PmpSetup_Provider().keep_red_led = [] { return keep_red; };

  EXPECT_EQ(6, pmpGetDevBrightness(PMP_DEV_LED_BTN));
  EXPECT_EQ(6, pmpGetDevBrightness(PMP_DEV_LED));
  EXPECT_EQ(5, pmpGetDevBrightness(PMP_DEV_LCD_BTN));
  EXPECT_EQ(3, pmpGetDevBrightness(PMP_DEV_S_OLED_BRIG));
  EXPECT_EQ(3, pmpGetDevBrightness(PMP_DEV_L_OLED_BRIG));
  // PMP_DEV_LCD_CONT is expected to follow the LED byte (6) here, not the LCD byte (5).
  EXPECT_EQ(6, pmpGetDevBrightness(PMP_DEV_LCD_CONT));

  LgDevLedStatus_t red_btn{{0, 0, PMP_DEV_LED_BTN, 1}, 0, PMP_LAMP_ON_HIGH, PMP_COL_RED};
  LgDevLedStatus_t red_led = red_btn;
  red_led.addr.kind = PMP_DEV_LED;
  // These pointers view the live structs, so the later change to red_btn.lamp is seen through btn
  // without encoding anything again.
  auto* btn = reinterpret_cast<const uint8_t*>(&red_btn);
  auto* led = reinterpret_cast<const uint8_t*>(&red_led);
  EXPECT_EQ(6, pmpGetRecordBrightness(btn));
  keep_red = true;
  // With keep_red set, the red button at PMP_LAMP_ON_HIGH drops from 6 to 4. The next two checks
  // change one condition each, the kind and then the lamp state, and both return to 6.
  EXPECT_EQ(4, pmpGetRecordBrightness(btn));
  EXPECT_EQ(6, pmpGetRecordBrightness(led));
  red_btn.lamp = PMP_LAMP_ON_LOW;
  EXPECT_EQ(6, pmpGetRecordBrightness(btn));
}
