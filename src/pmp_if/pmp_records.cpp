// Sizes and display names of the status and output records.
#include "pmp_if/pmp_records.h"

namespace {

// Maps device kinds to record sizes, and status, lamp and colour codes to display text. Lamp
// states and colours index their tables through a bounds check, while LED status codes are
// searched for, because their list jumps from 24 to 255. The name functions return pointers to
// static text, so callers must not free them.
const char kDashes[] = "--------";

struct CodeName {
  uint32_t code;
  const char* name;
};

const CodeName kLedStatus[] = {
    {0, "Off"},
    {1, "Red_On"},
    {2, "Green_On"},
    {3, "Mix_On"},
    {4, "Red_Blink"},
    {5, "Green_Blink"},
    {6, "Mix_Blink"},
    {7, "Red_Flash"},
    {8, "Green_Flash"},
    {9, "Mix_Flash"},
    {10, "UserCol1_Off"},
    {11, "UserCol2_Off"},
    {12, "UserCol3_Off"},
    {13, "High_Red_On"},
    {14, "UserCol1_On"},
    {15, "UserCol2_On"},
    {16, "UserCol3_On"},
    {17, "High_Red_Blink"},
    {18, "UserCol1_Blink"},
    {19, "UserCol2_Blink"},
    {20, "UserCol3_Blink"},
    {21, "High_Red Flash"},
    {22, "UserCol1_Flash"},
    {23, "UserCol2_Flash"},
    {24, "UserCol3_Flash"},
    {255, "Non_Status"},
};

// The order must follow PmpLampState, because the state is the index.
const char* const kLampState[] = {"Off", "On_Low", "On_High", "Blink", "Flash"};

// Indexed by PmpLedColor 0 to 9; the user colours start at 16 and have their own table.
const char* const kLedColor[] = {"Off",  "White", "Amber", "Yellow", "Green",
                                 "Cream", "Cyan",  "Blue",  "Pink",   "Red"};
const char* const kUserColor[] = {"User1", "User2", "User3", "User4", "User5", "User6", "User7", "User8"};

const char* const kLcdColor[] = {"Off",       "Black",    "White",  "Gray",      "LightGray",
                                 "BlueGray",  "Amber",    "Green",  "DarkGreen", "DarkBlue",
                                 "Purple",    "LightPurple", "Cyan", "Red"};

// N is deduced from the table, so a name added at its end is accepted without changing a limit.
template <size_t N>
const char* pick(const char* const (&table)[N], int i) {
  return (i >= 0 && static_cast<size_t>(i) < N) ? table[i] : kDashes;
}

}  // namespace

// Both LED kinds share one 10-byte layout; a kind without a unit output record, such as the
// buzzer, gives 0.
int PmpRec_Size(int kind) {
  switch (kind) {
    case PMP_DEV_LED_BTN:
    case PMP_DEV_LED:
      return sizeof(LgDevLedStatus_t);
    case PMP_DEV_LCD_BTN:
      return sizeof(LgDevLcdStatus_t);
    case PMP_DEV_CHARDISP:
      return sizeof(LgDevCharDispStatus_t);
    case PMP_DEV_FADERDISP:
      return sizeof(LgDevFaderDispStatus_t);
    case PMP_DEV_KEYPRIODISP:
      return sizeof(LgDevKeyPrioDispStatus_t);
    default:
      return 0;
  }
}

const char* PmpRec_LedStatusName(uint32_t code) {
  for (const CodeName& row : kLedStatus)
    if (row.code == code) return row.name;
  return kDashes;
}

const char* PmpRec_LampStateName(int state) { return pick(kLampState, state); }

const char* PmpRec_LedColorName(int color) {
  // Colour 18 gives index 18 - 16 = 2, "User3"; 10 to 15 and values above 23 end as dashes.
  if (color >= PMP_COL_USER1 && color <= PMP_COL_USER8) return kUserColor[color - PMP_COL_USER1];
  return pick(kLedColor, color);
}

const char* PmpRec_LcdColorName(int color) { return pick(kLcdColor, color); }
