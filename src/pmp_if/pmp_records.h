// Status and output records of the panel's lamps and displays.
//
// One layout serves both as the status record a tally function writes
// into its block's status area and as the output record the module
// output stores and turns into a module-link frame.  Every record starts
// with the physical address of its device; multi-byte fields are in host
// byte order.  The records are packed: their sizes are part of the
// output queue's message format.
#pragma once
#include <cstddef>
#include <cstdint>

// Device kinds of the module link (input, output and panel-wide records).
enum PmpDevKind : uint8_t {
  PMP_DEV_BUTTON = 0,
  PMP_DEV_VOLUME = 1,
  PMP_DEV_FADER = 2,
  PMP_DEV_JOYSTICK = 3,
  PMP_DEV_TRACKBALL = 4,
  PMP_DEV_LED_BTN = 5,
  PMP_DEV_LCD_BTN = 6,
  PMP_DEV_LED = 7,
  PMP_DEV_DCLICK = 10,
  PMP_DEV_CHARDISP = 19,
  PMP_DEV_FADERDISP = 20,
  PMP_DEV_KEYPRIODISP = 21,
  PMP_DEV_BUZZER = 23,
  PMP_DEV_ABSENT = 32,  // panel-wide device not present
  PMP_DEV_LCD_CONT = 144,
  PMP_DEV_LCD_BRIG = 145,
  PMP_DEV_LED_BRIG = 146,
  PMP_DEV_LED_SW_BRIG = 147,
  PMP_DEV_S_OLED_BRIG = 148,
  PMP_DEV_L_OLED_BRIG = 149,
  PMP_DEV_TOUCHBEEP = 160,
  PMP_DEV_SLEEPMODE = 161,
  PMP_DEV_PANELGLOW = 162,
  PMP_DEV_LED_RGB = 163,
};

// Lamp states of LED buttons, LEDs and LCD buttons.
enum PmpLampState : uint8_t {
  PMP_LAMP_OFF = 0,
  PMP_LAMP_ON_LOW = 1,
  PMP_LAMP_ON_HIGH = 2,
  PMP_LAMP_BLINK = 3,
  PMP_LAMP_FLASH = 4,
};

// LED colours; 16 + n is user colour n (0 to 7).
enum PmpLedColor : uint8_t {
  PMP_COL_OFF = 0,
  PMP_COL_WHITE = 1,
  PMP_COL_AMBER = 2,
  PMP_COL_YELLOW = 3,
  PMP_COL_GREEN = 4,
  PMP_COL_CREAM = 5,
  PMP_COL_CYAN = 6,
  PMP_COL_BLUE = 7,
  PMP_COL_PINK = 8,
  PMP_COL_RED = 9,
  PMP_COL_USER1 = 16,
  PMP_COL_USER8 = 23,
};

#pragma pack(push, 1)

// Physical address on the module link.  All of line, unit and kind 0
// means the record is not mapped onto the hardware.
struct LgDevPhsAddr_t {
  uint8_t line;    // 0 to 15 (255 in panel-wide records)
  uint8_t unit;    // 0 to 7
  uint8_t kind;    // PmpDevKind
  uint8_t number;  // 1-based
};

// LED button (kind 5) or LED (kind 7).
struct LgDevLedStatus_t {
  LgDevPhsAddr_t addr;
  uint32_t status;  // the panel logic's lamp status code, not sent
  uint8_t lamp;     // PmpLampState
  uint8_t color;    // PmpLedColor
};

// One text line of a character display.
struct PhsOledCharDispLine_t {
  uint8_t attr_a;
  uint8_t flag1;  // not 0 = set
  uint8_t flag2;
  uint8_t attr_b;
  char text[201];  // up to 200 characters and a NUL
};

// Content of a character display.
struct _PHS_OLED_CHARDISP_PARAMETER {
  int8_t line_count;  // text lines present, 0 to 2
  int8_t mode;        // 0 one line, 1 two lines, 2 second layout, 16 value
  uint16_t value;
  PhsOledCharDispLine_t line[2];
  uint8_t marks[3];
};

// Character display (kind 19).
struct LgDevCharDispStatus_t {
  LgDevPhsAddr_t addr;
  _PHS_OLED_CHARDISP_PARAMETER disp;
};

// LCD button (kind 6).
struct LgDevLcdStatus_t {
  LgDevPhsAddr_t addr;
  uint32_t status;  // kept for the panel logic, not sent
  uint32_t form;    // 3 value form, otherwise full form; initially 2
  char label[18];   // not sent; value form: 16-bit value in bytes 0, 1
  uint8_t reserved;
  uint8_t lamp;     // PmpLampState
  uint8_t color1;   // LCD colour code (PmpRec_LcdColorName)
  uint8_t color2;
  _PHS_OLED_CHARDISP_PARAMETER disp;  // shown on the button's display
};

// Fader display (kind 20).
struct LgDevFaderDispStatus_t {
  LgDevPhsAddr_t addr;
  uint32_t a;
  uint32_t b;
  uint16_t c;
  uint16_t d;
  uint8_t e;
  uint8_t f;
  uint32_t g;
};

// One entry of a key-priority display.
struct LgDevKeyPrioEntry_t {
  uint8_t key;    // 1 to 8; 0 or above 8 ends the list
  uint8_t flag;   // bit 0 used
  uint8_t value;  // 2 bits
  uint8_t ref1;   // 1 to 8, 0 none
  uint8_t ref2;
};

// Key-priority display (kind 21).
struct LgDevKeyPrioDispStatus_t {
  LgDevPhsAddr_t addr;
  LgDevKeyPrioEntry_t entry[4];
};

#pragma pack(pop)

static_assert(sizeof(LgDevPhsAddr_t) == 4);
static_assert(sizeof(LgDevLedStatus_t) == 10);
static_assert(offsetof(LgDevLedStatus_t, status) == 4 && offsetof(LgDevLedStatus_t, lamp) == 8 &&
              offsetof(LgDevLedStatus_t, color) == 9);
static_assert(sizeof(PhsOledCharDispLine_t) == 205 && offsetof(PhsOledCharDispLine_t, text) == 4);
static_assert(sizeof(_PHS_OLED_CHARDISP_PARAMETER) == 417);
static_assert(offsetof(_PHS_OLED_CHARDISP_PARAMETER, value) == 2 &&
              offsetof(_PHS_OLED_CHARDISP_PARAMETER, line) == 4 &&
              offsetof(_PHS_OLED_CHARDISP_PARAMETER, marks) == 414);
static_assert(sizeof(LgDevCharDispStatus_t) == 421 && offsetof(LgDevCharDispStatus_t, disp) == 4);
static_assert(sizeof(LgDevLcdStatus_t) == 451);
static_assert(offsetof(LgDevLcdStatus_t, status) == 4 && offsetof(LgDevLcdStatus_t, form) == 8 &&
              offsetof(LgDevLcdStatus_t, label) == 12 && offsetof(LgDevLcdStatus_t, reserved) == 30 &&
              offsetof(LgDevLcdStatus_t, lamp) == 31 && offsetof(LgDevLcdStatus_t, color1) == 32 &&
              offsetof(LgDevLcdStatus_t, color2) == 33 && offsetof(LgDevLcdStatus_t, disp) == 34);
static_assert(sizeof(LgDevFaderDispStatus_t) == 22);
static_assert(offsetof(LgDevFaderDispStatus_t, a) == 4 && offsetof(LgDevFaderDispStatus_t, b) == 8 &&
              offsetof(LgDevFaderDispStatus_t, c) == 12 && offsetof(LgDevFaderDispStatus_t, d) == 14 &&
              offsetof(LgDevFaderDispStatus_t, e) == 16 && offsetof(LgDevFaderDispStatus_t, f) == 17 &&
              offsetof(LgDevFaderDispStatus_t, g) == 18);
static_assert(sizeof(LgDevKeyPrioEntry_t) == 5);
static_assert(sizeof(LgDevKeyPrioDispStatus_t) == 24 && offsetof(LgDevKeyPrioDispStatus_t, entry) == 4);

// LCD form that changes only the 16-bit value of the label.
constexpr uint32_t kLcdFormValue = 3;
constexpr uint32_t kLcdFormInitial = 2;

// Record size (address included) of a unit output kind, 0 for other kinds.
int PmpRec_Size(int kind);

// Display names; a code outside the list gives "--------".
const char* PmpRec_LedStatusName(uint32_t code);
const char* PmpRec_LampStateName(int state);
const char* PmpRec_LedColorName(int color);
const char* PmpRec_LcdColorName(int color);
