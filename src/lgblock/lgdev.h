// Physical-to-logical device conversion.
//
// A device on the module link is addressed by line (0..15), unit (0..7),
// device kind (0..31) and a 1-based device number; the panel logic
// addresses it by logical block, device type and device number.  The
// conversion table has one slot per (line, unit, kind), each holding one
// logical entry per device number.  The connection pass fills the slots
// from the per-module default tables; "Panel Main", "Panel Main V" and
// the status binding read them.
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

// Names printed by the input event log: 32 device types, 4 press kinds.
extern const char* const LgDevType[32];
extern const char* const LgButtonParamName[4];
// "?" for a type or press kind outside the tables.
const char* LgDevType_Name(int type);
const char* LgButtonParam_Name(int press);

// ---- the conversion table ------------------------------------------------------------
// Slot index of (line, unit, kind), or -1 when any is out of range.
int lgDev_slotIndex(int line, int unit, int kind);

// The logical entry of a physical record, or null: line above 15, unit
// above 7, kind above 31, an empty slot, or a device number of 0 or above
// the slot's count.
const LgDevEntry_t* phs2LgDevConv(const LgPhsRecord_t* rec);
// The logical event of a physical record: the entry followed by the
// record's 8 value bytes.  False (and `out` untouched) when unmapped.
bool lgDev_convEvent(const LgPhsRecord_t* rec, LG_EV_MESSAGE* out);

void Lgblock_SetPhs2LgDevMaxTbl(int line, int unit, int kind, uint64_t count);
uint64_t Lgblock_GetPhs2LgDevMaxTbl(int line, int unit, int kind);  // 0 out of range
// Gives the slot an array of `count` entries (made zeroed when the slot
// has none or a smaller one) and copies `count` default entries into it.
// The count table is not written here.
void Lgblock_SetInitPhs2LgDevConv(int line, int unit, int kind, uint64_t count, const LgDevEntry_t* defaults);
void Lgblock_SetPhs2LgDevConv_BlockNum(int line, int unit, int kind, int index, uint8_t block);
void Lgblock_SetPhs2LgDevConv_DevNum(int line, int unit, int kind, int index, uint16_t number);
void Lgblock_AddPhs2LgDevConv_DevNum(int line, int unit, int kind, int index, uint16_t delta);
bool Lgblock_CheckAllocPhs2LgDevConv(int line, int unit, int kind);
// Entry `index` (0-based) of the slot; null out of range, for an empty
// slot or an index not below the slot's count.
const LgDevEntry_t* Lgblock_GetPhs2LgDevConv(int line, int unit, int kind, int index);
// Frees the slot's array and zeroes its count (nothing for a bad slot).
void Lgblock_FreePhs2LgDevConv(int line, int unit, int kind);
// Frees every slot.
void Lgblock_FreeAllPhs2LgDevConv();
