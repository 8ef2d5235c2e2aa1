// The logical device records: the physical device record of the module
// link, the logical entry it converts to and the logical input event,
// with the device tags that name a logical device.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int LG_DEV_LINE_MAX = 16;
constexpr int LG_DEV_UNIT_MAX = 8;
constexpr int LG_DEV_KIND_MAX = 32;
constexpr int LG_DEV_SLOT_MAX = LG_DEV_LINE_MAX * LG_DEV_UNIT_MAX * LG_DEV_KIND_MAX;  // 4096

// Device kinds of the modules and logical device types.
enum LgDevKind : uint8_t {
  LG_DEV_BUTTON = 0,
  LG_DEV_VOLUME = 1,
  LG_DEV_FADER = 2,
  LG_DEV_JOYSTICK = 3,
  LG_DEV_TRACKBALL = 4,
  LG_DEV_LED_BTN = 5,
  LG_DEV_LCD_BTN = 6,
  LG_DEV_LED = 7,
  LG_DEV_CHARDISP = 19,
  LG_DEV_FADERDISP = 20,
  LG_DEV_KEYPRIODISP = 21,
};

// Press kinds carried in the value bytes of a switch event.
enum LgButtonParam : int32_t {
  LG_PRESS_PUSH = 0,
  LG_PRESS_RELEASE = 1,
  LG_PRESS_HOLD = 2,
  LG_PRESS_DOUBLECLICK = 3,
};

#pragma pack(push, 1)
// One logical entry; also the first 4 bytes of LG_EV_MESSAGE.
struct LgDevEntry_t {
  uint8_t block;    // logical block 0..172
  uint8_t type;     // logical device type
  uint16_t number;  // logical device number
};

// The logical input event.
typedef struct _LG_EV_MESSAGE {
  uint8_t block;
  uint8_t type;
  uint16_t number;
  uint8_t value[8];  // the physical record's value bytes, unchanged
} LG_EV_MESSAGE;
#pragma pack(pop)
static_assert(sizeof(LgDevEntry_t) == 4);
static_assert(sizeof(LG_EV_MESSAGE) == 12);

// The 12-byte physical device record of the module link (the body of a
// PhsDevMsg after category and sub-category).
struct LgPhsRecord_t {
  uint8_t line;
  uint8_t unit;
  uint8_t kind;
  uint8_t number;  // 1-based
  uint8_t value[8];
};
static_assert(sizeof(LgPhsRecord_t) == 12);

// ---- device tags ---------------------------------------------------------------
constexpr uint32_t lgDev_getTag(uint8_t type, uint16_t number) { return (uint32_t(type) << 16) | number; }
inline uint32_t lgDev_getTag(const LgDevEntry_t* e) { return lgDev_getTag(e->type, e->number); }
inline uint32_t lgDev_getTag(const LG_EV_MESSAGE* ev) { return lgDev_getTag(ev->type, ev->number); }
inline uint16_t lgDev_getDevNumByTag(uint32_t tag) { return uint16_t(tag & 0xFFFFu); }
inline uint8_t lgDev_getDevTypeByTag(uint32_t tag) { return uint8_t(tag >> 16); }
