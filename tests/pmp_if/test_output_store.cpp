// Output store and the per-field step, through a frame sink.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "common/ringlog.h"
#include "pmp_if/pmp_records.h"
#include "pmp_test_util.h"

using pmptest::BuildPanel;
using pmptest::FrameLog;

namespace {

// These stand at file scope because the provider lambdas in SetUp capture nothing. SetUp resets
// them, so one test's settings do not reach the next.
uint8_t g_eng[PMP_SETUP_ENG_SIZE];
int g_soft_reset = 0;
std::vector<int> g_touch_beep;

// Messages go in through Post, PanelWide and Vd, and the frames that result are read from
// FrameLog. Some frames leave during the message itself and others wait for the next field, so
// tests look at FrameLog::Devices() for the former and at Field() for the latter.
class OutputStore : public pmptest::PmpFixture {
 protected:
  void SetUp() override {
    PmpFixture::SetUp();
    memset(g_eng, 0, sizeof g_eng);
    // Three different levels, so the brightness in a frame shows which setting it was taken from.
    g_eng[PMP_SETUP_ENG_LED_BRIGHT] = 6;
    g_eng[PMP_SETUP_ENG_LCD_BRIGHT] = 5;
    g_eng[PMP_SETUP_ENG_OLED_BRIGHT] = 3;
    g_soft_reset = 0;
    g_touch_beep.clear();
    PmpSetup_Provider().eng_buf = [] { return g_eng; };
    PmpSetup_Provider().set_soft_reset_flag = [](int f) { g_soft_reset = f; };
    PmpSetup_Provider().send_touch_beep = [](int v) { g_touch_beep.push_back(v); };
  }
  // Puts an eight-byte head of two int32 values before the record and passes the lot on as one
  // message. size + 8 must fit in OUTPUT_BODY_MAX, as nothing here checks it. Passing a size below
  // the record's own makes a truncated record.
  static void Post(const void* rec, size_t size) {
    uint8_t body[OUTPUT_BODY_MAX];
    int32_t head[2] = {4, 1};
    memcpy(body, head, 8);
    memcpy(body + 8, rec, size);
    Output_HandleMessage(body, static_cast<int>(size + 8));
  }
  // 255 as line, unit and number addresses the whole panel instead of one device; the fifth byte
  // is the value.
  static void PanelWide(int kind, int value) {
    uint8_t rec[5] = {255, 255, static_cast<uint8_t>(kind), 255, static_cast<uint8_t>(value)};
    Post(rec, sizeof rec);
  }
  // A tick is just the four-byte category with nothing behind it. Each call advances the store by
  // one field, including the sleep and reboot counters.
  static void Vd() {
    int32_t cat = 5;
    Output_HandleMessage(reinterpret_cast<uint8_t*>(&cat), 4);
  }
  // Device frames of one field: the step's frames after its tick.
  static std::vector<pnlsim::DeviceRec> Field() {
    // Clearing first means that frames sent by an earlier Post or PanelWide are gone from the log,
    // so a test that wants them has to read them before calling this.
    FrameLog::Clear();
    Vd();
    return FrameLog::Devices();
  }
  // Returns a copy taken under the configuration lock. The device must exist on the panel, since
  // the pointer from the lookup is used without a null check.
  static LgDevLedStatus_t Led(int line, int unit, int kind, int number) {
    LgDevLedStatus_t r;
    PmpConfigGuard guard;
    memcpy(&r, Output_GetRecord(line, unit, kind, number), sizeof r);
    return r;
  }
};

}  // namespace

// Requests 3 * 64 + 58 = 250 buttons, which leave as 100, 100 and 50, with nothing in the fourth
// field.
TEST_F(OutputStore, ResendsAtMostAHundredPerFieldFromTheCursor) {
  BuildPanel({{pnlsim::KY103, pnlsim::KY103, pnlsim::KY103, pnlsim::KY103}});
  {
    PmpConfigGuard guard;
    for (int unit = 0; unit < 4; ++unit)
      for (int n = 1; n <= (unit < 3 ? 64 : 58); ++n) PmpSetKyDataRequest(0, unit, PMP_DEV_LED_BTN, n);
  }
  std::vector<size_t> per_field;
  std::set<std::pair<int, int>> seen;
  std::vector<std::pair<int, int>> order;
  for (int f = 0; f < 4; ++f) {
    std::vector<pnlsim::DeviceRec> recs = Field();
    per_field.push_back(recs.size());
    for (auto& r : recs) {
      EXPECT_EQ(PMP_DEV_LED_BTN, r.kind);
      EXPECT_EQ(6, r.bright);
      seen.insert({r.unit, r.number});
      order.push_back({r.unit, r.number});
    }
    EXPECT_EQ(1, FrameLog::Count(PMP_CID_VD));
  }
  EXPECT_EQ((std::vector<size_t>{100, 100, 50, 0}), per_field);
  // 250 distinct addresses out of 250 frames means none was sent twice. The sorted order across
  // fields shows that each field goes on where the previous one stopped, not from the start.
  EXPECT_EQ(250u, seen.size());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // The request also set every user colour bit: eight colour frames in the first field only.
}

TEST_F(OutputStore, RecordsAreStoredAndSentAtOnce) {
  BuildPanel({{pnlsim::KY102}});
  LgDevLedStatus_t led{{0, 0, PMP_DEV_LED_BTN, 5}, 1, PMP_LAMP_ON_HIGH, PMP_COL_GREEN};
  Post(&led, sizeof led);
  std::vector<pnlsim::DeviceRec> recs = FrameLog::Devices();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(5, recs[0].number);
  EXPECT_EQ(PMP_LAMP_ON_HIGH, recs[0].lamp);
  // The posted record has no brightness; the 6 is added from the setup when the frame is made.
  EXPECT_EQ(6, recs[0].bright);
  EXPECT_EQ(PMP_COL_GREEN, Led(0, 0, PMP_DEV_LED_BTN, 5).color);
  EXPECT_TRUE(Field().empty());  // nothing pending afterwards

  // Ignored: number 0, unit 8, beyond the count, no table; a short record is dropped with a line.
  FrameLog::Clear();
  LgDevLedStatus_t bad = led;
  for (auto addr : {LgDevPhsAddr_t{0, 0, PMP_DEV_LED_BTN, 0}, LgDevPhsAddr_t{0, 8, PMP_DEV_LED_BTN, 1},
                    LgDevPhsAddr_t{0, 0, PMP_DEV_LED_BTN, 33}, LgDevPhsAddr_t{0, 1, PMP_DEV_LED_BTN, 1},
                    LgDevPhsAddr_t{0, 0, 8, 1}}) {
    bad.addr = addr;
    Post(&bad, sizeof bad);
  }
  // One byte short of a whole record. The log line gives the received and the needed length, 9/10.
  Post(&led, sizeof led - 1);
  EXPECT_TRUE(FrameLog::Devices().empty());
  EXPECT_NE(std::string::npos, log().find("output record too short, kind=5, len=9/10"));
}

// One posted LCD button record yields two frames: its text on a character display, then the button
// with lamp and colour.
TEST_F(OutputStore, LcdButtonMakesItsCharacterDisplayFirst) {
  BuildPanel({{pnlsim::KY104, pnlsim::KY105}});
  for (int unit : {0, 1}) {
    FrameLog::Clear();
    LgDevLcdStatus_t lcd{};
    lcd.addr = {0, static_cast<uint8_t>(unit), PMP_DEV_LCD_BTN, 3};
    lcd.form = kLcdFormInitial;
    lcd.lamp = PMP_LAMP_ON_LOW;
    lcd.color1 = 2;
    lcd.disp.mode = 0;
    lcd.disp.line_count = 1;
    strcpy(lcd.disp.line[0].text, "CAM 3");
    Post(&lcd, sizeof lcd);
    std::vector<pnlsim::DeviceRec> recs = FrameLog::Devices();
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(PMP_DEV_CHARDISP, recs[0].kind);
    // Which display belongs to a button depends on the board: button 3 uses display 15 on ky104
    // but display 3 on ky105.
    EXPECT_EQ(unit == 0 ? 15 : 3, recs[0].number);
    ASSERT_EQ(1u, recs[0].lines.size());
    EXPECT_EQ("CAM 3", recs[0].lines[0].text);
    EXPECT_EQ(PMP_DEV_LCD_BTN, recs[1].kind);
    EXPECT_EQ(3, recs[1].number);
    EXPECT_EQ(2, recs[1].color);
  }
}

// The request sends the brightness frame at once, and the next field sends it again, followed by
// the 15 LCD buttons of ky104, hence 16 frames. The level is 5 from the setup, not the 0 in the
// request.
TEST_F(OutputStore, LcdBrightnessNowAgainNextFieldThenTheButtons) {
  BuildPanel({{pnlsim::KY104, pnlsim::KY102}});
  PanelWide(PMP_DEV_LCD_BRIG, 0);
  std::vector<pnlsim::DeviceRec> now = FrameLog::Devices();
  ASSERT_EQ(1u, now.size());  // only the unit with LCD buttons
  EXPECT_EQ(PMP_DEV_LCD_CONT, now[0].kind);
  EXPECT_EQ(255, now[0].number);
  EXPECT_EQ(5, now[0].single);
  std::vector<pnlsim::DeviceRec> next = Field();
  ASSERT_EQ(16u, next.size());
  EXPECT_EQ(PMP_DEV_LCD_CONT, next[0].kind);
  for (size_t i = 1; i < next.size(); ++i) EXPECT_EQ(PMP_DEV_LCD_BTN, next[i].kind);
  EXPECT_TRUE(Field().empty());
}

// OLED brightness goes out as one frame per display, unit by unit and small ones before large: 12
// for ky106, then 5 + 2 for ky109. Index 11 is therefore the last small one of ky106 and index 18
// the last large one of ky109.
TEST_F(OutputStore, OledBrightnessByBoardCounts) {
  BuildPanel({{pnlsim::KY106, pnlsim::KY109}});
  PanelWide(PMP_DEV_LED_BRIG, 0);
  std::vector<pnlsim::DeviceRec> recs = FrameLog::Devices();
  // ky106: 12 small; ky109: 5 small, 2 large.
  ASSERT_EQ(19u, recs.size());
  EXPECT_EQ(PMP_DEV_S_OLED_BRIG, recs[11].kind);
  EXPECT_EQ(12, recs[11].number);
  EXPECT_EQ(PMP_DEV_L_OLED_BRIG, recs[18].kind);
  EXPECT_EQ(2, recs[18].number);
  for (auto& r : recs) EXPECT_EQ(3, r.single);
}

// Covers the whole cycle: idle counting with the switch off, falling asleep, the dark resend, then
// waking with normal brightness.
TEST_F(OutputStore, SleepAndWake) {
  BuildPanel({{pnlsim::KY102}});
  g_eng[PMP_SETUP_ENG_SLEEP_MIN] = 1;
  const int limit = 3600;  // fields per minute at the system rate
  // Switch off: arming alone never sleeps.
  PanelWide(PMP_DEV_SLEEPMODE, 0);
  for (int i = 0; i < limit + 5; ++i) Vd();
  EXPECT_FALSE(Output_IsAsleep());
  // With the switch off the idle count stays at 0, so the 3605 fields above do not shorten the
  // wait once it is switched on.
  EXPECT_EQ(0u, Output_GetSleepInfo().idle);

  g_eng[PMP_SETUP_ENG_SLEEP_SW] = 1;
  // 3599 fields leave the panel one short of the limit. The Field() call below is number 3600, and
  // its frames are the first dark ones.
  for (int i = 0; i < limit - 1; ++i) Vd();
  EXPECT_FALSE(Output_IsAsleep());
  std::vector<pnlsim::DeviceRec> dark = Field();
  EXPECT_TRUE(Output_IsAsleep());
  ASSERT_FALSE(dark.empty());
  for (auto& r : dark) {
    if (r.kind == PMP_DEV_LED_BTN || r.kind == PMP_DEV_LED) {
      EXPECT_EQ(0, r.bright);
    }
    if (r.kind == PMP_DEV_L_OLED_BRIG) {
      EXPECT_EQ(0, r.single);
    }
  }
  // A field sends a limited number of records, so the resend spreads over several. It has to be
  // finished here, or dark frames could mix with the lit ones checked after waking.
  for (int i = 0; i < 3; ++i) Field();  // the rest of the darkening resend
  EXPECT_TRUE(Field().empty());

  // One input frame wakes the panel and everything is sent again lit.
  {
    PmpConfigGuard guard;
    pmpRecovSleepMode();
  }
  EXPECT_FALSE(Output_IsAsleep());
  std::vector<pnlsim::DeviceRec> lit = Field();
  ASSERT_FALSE(lit.empty());
  // The loop alone would also pass if no large OLED frame were sent at all; this flag makes sure
  // one was.
  bool oled = false;
  for (auto& r : lit) {
    if (r.kind == PMP_DEV_LED_BTN || r.kind == PMP_DEV_LED) {
      EXPECT_EQ(6, r.bright);
    }
    if (r.kind == PMP_DEV_L_OLED_BRIG) {
      oled = true;
      EXPECT_EQ(3, r.single);
    }
  }
  EXPECT_TRUE(oled);
}

// Glow on raises LED buttons from Off to Low and leaves Low, blinking and High ones alone. Glow
// off lowers every Low button to Off, without remembering which were Low beforehand: button 2,
// posted as Low, ends up Off.
TEST_F(OutputStore, PanelGlowTurnsOffButtonsToLowAndBack) {
  BuildPanel({{pnlsim::KY102}});
  const uint8_t lamps[] = {PMP_LAMP_OFF, PMP_LAMP_ON_LOW, PMP_LAMP_BLINK, PMP_LAMP_ON_HIGH};
  for (int n = 1; n <= 4; ++n) {
    LgDevLedStatus_t led{{0, 0, PMP_DEV_LED_BTN, static_cast<uint8_t>(n)}, 0, lamps[n - 1], PMP_COL_WHITE};
    Post(&led, sizeof led);
  }
  PanelWide(PMP_DEV_PANELGLOW, 1);
  EXPECT_EQ(PMP_LAMP_ON_LOW, Led(0, 0, PMP_DEV_LED_BTN, 1).lamp);
  EXPECT_EQ(PMP_LAMP_ON_LOW, Led(0, 0, PMP_DEV_LED_BTN, 2).lamp);
  EXPECT_EQ(PMP_LAMP_BLINK, Led(0, 0, PMP_DEV_LED_BTN, 3).lamp);
  EXPECT_EQ(PMP_LAMP_ON_LOW, Led(0, 0, PMP_DEV_LED_BTN, 32).lamp);
  EXPECT_EQ(PMP_LAMP_OFF, Led(0, 0, PMP_DEV_LED, 1).lamp);  // LEDs are left alone
  EXPECT_EQ(29u, Field().size());  // 28 untouched Off buttons + button 1

  PanelWide(PMP_DEV_PANELGLOW, 0);
  EXPECT_EQ(PMP_LAMP_OFF, Led(0, 0, PMP_DEV_LED_BTN, 1).lamp);
  EXPECT_EQ(PMP_LAMP_OFF, Led(0, 0, PMP_DEV_LED_BTN, 2).lamp);
  EXPECT_EQ(PMP_LAMP_BLINK, Led(0, 0, PMP_DEV_LED_BTN, 3).lamp);
  EXPECT_EQ(PMP_LAMP_ON_HIGH, Led(0, 0, PMP_DEV_LED_BTN, 4).lamp);
  // The 29 raised buttons and button 2 change back, which makes 30. Buttons 3 and 4 keep their
  // lamps and are not sent again.
  EXPECT_EQ(30u, Field().size());
}

TEST_F(OutputStore, UserColourFromSetupAndItsLamps) {
  BuildPanel({{pnlsim::KY102}});
  // Colour 3 takes three bytes starting at 3 * 3 = 9.
  g_eng[PMP_SETUP_ENG_USER_COLOR + 9] = 10;
  g_eng[PMP_SETUP_ENG_USER_COLOR + 10] = 20;
  g_eng[PMP_SETUP_ENG_USER_COLOR + 11] = 30;
  LgDevLedStatus_t btn{{0, 0, PMP_DEV_LED_BTN, 2}, 0, PMP_LAMP_ON_HIGH, PMP_COL_USER1 + 3};
  LgDevLedStatus_t led{{0, 0, PMP_DEV_LED, 4}, 0, PMP_LAMP_ON_HIGH, PMP_COL_USER1 + 3};
  LgDevLedStatus_t other{{0, 0, PMP_DEV_LED_BTN, 3}, 0, PMP_LAMP_ON_HIGH, PMP_COL_USER1 + 4};
  LgDevLedStatus_t beyond{{0, 0, PMP_DEV_LED_BTN, 5}, 0, PMP_LAMP_ON_HIGH, PMP_COL_USER1 + 8};
  for (auto* r : {&btn, &led, &other, &beyond}) Post(r, sizeof *r);
  FrameLog::Clear();
  // A colour change sends the new values at once and marks the records that use that colour for
  // the next field. Button 2 and LED 4 are sent again; button 3, which uses colour 4, is not.
  PanelWide(PMP_DEV_LED_RGB, 3);
  ASSERT_EQ(1, FrameLog::Count(PMP_CID_USER_COLOR));
  const std::vector<uint8_t>& f = FrameLog::frames()[0];
  // The comparison leaves out the first ten bytes and the last two, so it covers the payload with
  // the colour index and its three values.
  EXPECT_EQ((std::vector<uint8_t>{7, 3, 10, 20, 30}), std::vector<uint8_t>(f.begin() + 10, f.end() - 2));
  std::vector<pnlsim::DeviceRec> recs = Field();
  ASSERT_EQ(2u, recs.size());
  EXPECT_EQ(2, recs[0].number);
  EXPECT_EQ(PMP_DEV_LED, recs[1].kind);
  // Colour 8 sends no colour frame but still marks the records of colour 16 + 8.
  FrameLog::Clear();
  PanelWide(PMP_DEV_LED_RGB, 8);
  EXPECT_EQ(0, FrameLog::Count(PMP_CID_USER_COLOR));
  // User colours occupy 16 to 23, so 24 lies just past the last one. Button 5 holds that value and
  // is the one record sent again.
  recs = Field();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(5, recs[0].number);
  EXPECT_EQ(PMP_COL_USER1 + 8, recs[0].color);
}

// Without a ky101 on the panel, a buzzer request sends no device frame and building the panel
// passes on no beep setting.
TEST_F(OutputStore, BuzzerAndTouchBeepLiveOnTheMenuBoard) {
  BuildPanel({{pnlsim::KY102}});
  PanelWide(PMP_DEV_BUZZER, 2);
  EXPECT_TRUE(FrameLog::Devices().empty());
  EXPECT_TRUE(g_touch_beep.empty());

  // Set before the panel is built, because the build is what passes the setting on.
  g_eng[PMP_SETUP_ENG_TOUCH_BEEP] = 1;
  BuildPanel({{pnlsim::KY102}, {pnlsim::KY101}});
  EXPECT_EQ((std::vector<int>{1}), g_touch_beep);
  // ky101's LED buttons start lit low in white.
  EXPECT_EQ(PMP_LAMP_ON_LOW, Led(1, 0, PMP_DEV_LED_BTN, 38).lamp);
  EXPECT_EQ(PMP_COL_WHITE, Led(1, 0, PMP_DEV_LED_BTN, 38).color);
  FrameLog::Clear();
  PanelWide(PMP_DEV_BUZZER, 2);
  std::vector<pnlsim::DeviceRec> recs = FrameLog::Devices();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(1, recs[0].line);
  EXPECT_EQ(PMP_DEV_BUZZER, recs[0].kind);
  EXPECT_EQ(1, recs[0].number);
  EXPECT_EQ(2, recs[0].single);

  PanelWide(PMP_DEV_TOUCHBEEP, 1);
  {
    PmpConfigGuard guard;
    PmpSetKyDataReqTouchBeepDevice();
  }
  // The request just sets a pending bit. The next field sends the frame and clears the bit.
  EXPECT_EQ(PMP_EXT_TOUCHBEEP, Output_GetExtPending());
  recs = Field();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(PMP_DEV_TOUCHBEEP, recs[0].kind);
  EXPECT_EQ(1, recs[0].single);
  EXPECT_EQ(0u, Output_GetExtPending());
}

TEST_F(OutputStore, DataRequestScopes) {
  BuildPanel({{pnlsim::KY102, pnlsim::KY106}, {pnlsim::KY102}});
  struct Case {
    std::vector<int> req;  // line, unit, kind, number (as many as given)
    size_t records;
    uint32_t ext;
  } cases[] = {
      {{}, 48 + 54 + 48, PMP_EXT_USER_COLORS | PMP_EXT_OLED},
      {{1}, 48, PMP_EXT_USER_COLORS | PMP_EXT_OLED},
      {{0, 1}, 54, PMP_EXT_USER_COLORS | PMP_EXT_OLED},
      {{0, 1, PMP_DEV_FADERDISP}, 1, 0},
      {{0, 0, PMP_DEV_LED, 8}, 1, PMP_EXT_USER_COLORS},
      {{0, 0, PMP_DEV_LED, 9}, 0, 0},
      {{0, 0, PMP_DEV_LCD_BTN}, 0, 0},
      {{5}, 0, 0},
  };
  for (const Case& c : cases) {
    {
      PmpConfigGuard guard;
      const std::vector<int>& r = c.req;
      switch (r.size()) {
        case 0: PmpSetKyDataReqAll(); break;
        case 1: PmpSetKyDataReqLine(r[0]); break;
        case 2: PmpSetKyDataReqUnit(r[0], r[1]); break;
        case 3: PmpSetKyDataReqDevice(r[0], r[1], r[2]); break;
        default: PmpSetKyDataRequest(r[0], r[1], r[2], r[3]); break;
      }
      // Checked before any field runs, as the fields below clear the pending bits.
      EXPECT_EQ(c.ext, Output_GetExtPending()) << r.size();
    }
    size_t total = 0;
    // Three fields are enough for the largest case, 150 records plus 16 OLED frames at up to 100
    // records a field, and they leave nothing pending for the next case.
    for (int f = 0; f < 3; ++f) total += Field().size();
    size_t oled = c.ext & PMP_EXT_OLED ? 12 + 2 + 2 : 0;  // ky106 small OLEDs, two ky102s' large ones
    EXPECT_EQ(c.records + oled, total) << c.req.size();
  }
}

TEST_F(OutputStore, DoubleClickIntervalAndRebootCountdown) {
  BuildPanel({{pnlsim::KY102}});
  PanelWide(PMP_DEV_DCLICK, 45);
  // The interval ends up in the same hold count that KyKsInfo_setHoldCount sets for the input
  // scan.
  EXPECT_EQ(45, KyKsInfo_giveHoldCount());

  int32_t timer[2] = {14, 3};
  // The timer counts fields: from 3, two ticks leave the reset flag at 0 and the third sets it.
  Output_HandleMessage(reinterpret_cast<uint8_t*>(timer), 8);
  EXPECT_EQ(3, Output_GetRebootTime());
  uint8_t codes[8] = {23, 255, 255, 255, 255, 255, 255, 255};
  PnuR5kSetTempKyHwId(2, codes);
  Vd();
  Vd();
  EXPECT_EQ(0, g_soft_reset);
  Vd();
  EXPECT_EQ(1, g_soft_reset);
  // Codes are stored in groups of eight, so the first one of group 2 is found at index 2 * 8 = 16
  // once the countdown is over.
  EXPECT_EQ(23, pnuR5kGetSetupKyHwId()[16]);
  std::string l = log();
  EXPECT_NE(std::string::npos, l.find("SetRebootTime:3"));
  EXPECT_NE(std::string::npos, l.find("reboot_time = 0"));
}

// The log shows requests as they were received. The panel-wide one keeps its 255 addresses and its
// own value 7, although the setup level is 5 and this panel has no LCD buttons to send it to.
TEST_F(OutputStore, OutputLogDisplay) {
  BuildPanel({{pnlsim::KY102}});
  OutputLog_Initialize();
  LgDevLedStatus_t led{{0, 0, PMP_DEV_LED_BTN, 5}, 13, PMP_LAMP_ON_HIGH, PMP_COL_RED};
  Post(&led, sizeof led);
  PanelWide(PMP_DEV_LCD_BRIG, 7);
  LogIfEntry_t e;
  ASSERT_GE(LogIfEntryGet_byName("pmp_output.send.device", &e), 0);
  testutil::PrintCapture::buf().clear();
  e.display(testutil::PrintCapture::pf);
  std::vector<std::string> lines = testutil::Lines(testutil::PrintCapture::buf());
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("TIME           VD [ DEVICE      ](No)   L  U   N | PARAM", lines[1]);
  EXPECT_NE(std::string::npos, lines[2].find("[ LED_Btn     ](05)   0  0   5 | High_Red_On(0d) On_High(02) Red(09)"))
      << lines[2];
  EXPECT_NE(std::string::npos, lines[3].find("[ LCD_Brig    ](91) 255 255 255 | brightness=07")) << lines[3];
  // Values without a name come back as dashes, while 23 is still named as the last of the eight
  // user colours.
  EXPECT_STREQ("--------", Output_GetString_LedStatus(25));
  EXPECT_STREQ("User8", Output_GetString_LedColorStatus(23));
  EXPECT_STREQ("--------", Output_GetString_LedButtonStatus(5));
}

namespace {
// Whether thread tid of this process is asleep (state S or D).
bool Asleep(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name before the state stands in parentheses and may itself contain spaces or
  // brackets, so the search runs from the end. The state letter is two characters after the last
  // bracket. If the file cannot be read the string is empty and the answer is false.
  const size_t at = stat.rfind(')');
  return at != std::string::npos && at + 2 < stat.size() && (stat[at + 2] == 'S' || stat[at + 2] == 'D');
}
// Atomic because the sink may run on a different thread from the one that reads the count.
std::atomic<int> g_sent_locked{0};
// Counts the frames sent while the output store lock is held.
bool LockCheckingSink(uint8_t* frame, int size) {
  // A successful try_lock shows that the lock was free, and it has to be undone at once or the
  // store would stay locked. The frame goes on to FrameLog either way, so Field() works as usual.
  if (PmpOutput_Mutex().try_lock())
    PmpOutput_Mutex().unlock();
  else
    ++g_sent_locked;
  return FrameLog::sink(frame, size);
}
}  // namespace

// A field of "PMP Output" neither waits for the configuration lock that a
// panel pass holds nor sends its frames with its store lock held: the
// resends leave once the lock is let go.  The pass's lock is let go once
// the field is over, or, were the field waiting for it, once the field's
// thread sleeps.
TEST_F(OutputStore, AFieldSendsAfterItsLockAndDoesNotWaitForAPanelPass) {
  BuildPanel({{pnlsim::KY103}});
  {
    // Held in a block of its own, so the store lock is free again before the field starts.
    std::lock_guard<PiMutex> store(PmpOutput_Mutex());
    for (int n = 1; n <= 10; ++n) PmpSetKyDataRequest(0, 0, PMP_DEV_LED_BTN, n);
  }
  g_sent_locked = 0;
  PmpFrame_SetSink(LockCheckingSink);
  // The kernel's thread id, which is what /proc lists. It is taken here because the field runs on
  // this thread.
  const pid_t field_tid = static_cast<pid_t>(syscall(SYS_gettid));
  std::atomic<bool> held{false}, field_over{false}, over_first{false};
  std::thread pass([&] {
    PmpConfigGuard guard;
    held.store(true);
    while (!field_over.load() && !Asleep(field_tid)) std::this_thread::yield();
    // Read while the guard is still held: a field blocked on that lock cannot have finished yet,
    // so false reliably means that it was waiting.
    over_first.store(field_over.load());
  });
  while (!held.load()) std::this_thread::yield();
  // Starts once the other thread holds the lock. The wait before it yields instead of sleeping, so
  // this thread is not taken for a blocked one.
  std::vector<pnlsim::DeviceRec> recs = Field();
  field_over.store(true);
  pass.join();
  EXPECT_TRUE(over_first.load()) << "the field waited for the configuration lock";
  EXPECT_EQ(10u, recs.size());
  EXPECT_EQ(0, g_sent_locked.load());
}
