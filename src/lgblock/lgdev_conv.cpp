// The physical-to-logical conversion table.  Each slot keeps the
// capacity its array was made with beside the device count, so that a
// refill with a larger count gets a new array and no reader or writer
// goes past the array whatever the count table says.
#include <cstdlib>
#include <cstring>

#include "lgblock/lgblock_over.h"
#include "lgblock/lgdev.h"

const char* const LgDevType[32] = {
    "Button", "Volume", "Fader",  "JoyStick",       "TrackBall", "LED Btn",        "LCD Btn",      "LED",
    "LCD",    ",",      ",",      ",",              ",",         ",",              "FaderIndicator", "",
    "",       "",       "",       "",               "",          "",               "LED Btn",      "LCD Btn",
    "FaderIndicator", "Char Display", "PriorityDisplay", "LED", "", "", "", ""};

const char* const LgButtonParamName[4] = {"Push", "Release", "Hold", "DoubleClick"};

const char* LgDevType_Name(int type) { return (type >= 0 && type < 32) ? LgDevType[type] : "?"; }
const char* LgButtonParam_Name(int press) { return (press >= 0 && press < 4) ? LgButtonParamName[press] : "?"; }

namespace {
// Device counts as callers set them. They are stored apart from the arrays and may disagree with
// them, so readers go through usable().
uint64_t Phs2LgDevMaxTbl[LG_DEV_SLOT_MAX];
LgDevEntry_t* p_Phs2LgDevConvTbl[LG_DEV_SLOT_MAX];
uint64_t Phs2LgDevCapTbl[LG_DEV_SLOT_MAX];

// Number of entries a reader may use: the count, never beyond the array.
uint64_t usable(int slot) {
  // A count of 40 over an array made for 32 gives 32, and a count set before the array exists
  // gives 0.
  if (!p_Phs2LgDevConvTbl[slot]) return 0;
  uint64_t n = Phs2LgDevMaxTbl[slot];
  return n < Phs2LgDevCapTbl[slot] ? n : Phs2LgDevCapTbl[slot];
}

// Slot of the arguments, or -1 after the "Over" report of `func`.
int checked_slot(LgOverCounter& c, const char* func, int line, int unit, int kind) {
  int slot = lgDev_slotIndex(line, unit, kind);
  if (slot < 0) LgOver_Report(c, "%s : line=%d, order=%d, type=%d Over", func, line, unit, kind);
  return slot;
}

// Entry `index` of a slot for the setters, or null after a report.
LgDevEntry_t* entry_for_write(LgOverCounter& c, const char* func, int line, int unit, int kind, int index) {
  int slot = checked_slot(c, func, line, unit, kind);
  if (slot < 0) return nullptr;
  if (!p_Phs2LgDevConvTbl[slot]) {
    LgErr_Report("%s : mem allocate err(line=%d order=%d type=%d dev_num%d)", func, line, unit, kind, index);
    return nullptr;
  }
  // Writers are bounded by the capacity, not the count, so entries can be adjusted after
  // Lgblock_SetInitPhs2LgDevConv while the count is still 0.
  if (index < 0 || uint64_t(index) >= Phs2LgDevCapTbl[slot]) {
    LgOver_Report(c, "%s : line=%d, order=%d, type=%d, index=%d Over", func, line, unit, kind, index);
    return nullptr;
  }
  return &p_Phs2LgDevConvTbl[slot][index];
}

// Clears pointer, capacity and count together, so that usable() gives 0 afterwards. An empty slot
// may be passed, as free accepts null. Entry pointers handed out earlier by phs2LgDevConv or
// Lgblock_GetPhs2LgDevConv are no longer valid after this.
void free_slot(int slot) {
  free(p_Phs2LgDevConvTbl[slot]);
  p_Phs2LgDevConvTbl[slot] = nullptr;
  Phs2LgDevCapTbl[slot] = 0;
  Phs2LgDevMaxTbl[slot] = 0;
}
}  // namespace

int lgDev_slotIndex(int line, int unit, int kind) {
  if (line < 0 || line >= LG_DEV_LINE_MAX || unit < 0 || unit >= LG_DEV_UNIT_MAX || kind < 0 ||
      kind >= LG_DEV_KIND_MAX)
    return -1;
  return line * 256 + unit * 32 + kind;
}

const LgDevEntry_t* phs2LgDevConv(const LgPhsRecord_t* rec) {
  if (!rec) return nullptr;
  int slot = lgDev_slotIndex(rec->line, rec->unit, rec->kind);
  if (slot < 0) return nullptr;
  // Device numbers start at 1 and entries at 0, so number 1 reads entry 0. Zero has to be refused
  // before the subtraction below. A miss is silent here, unlike in the setters.
  if (rec->number == 0 || rec->number > usable(slot)) return nullptr;
  return &p_Phs2LgDevConvTbl[slot][rec->number - 1];
}

bool lgDev_convEvent(const LgPhsRecord_t* rec, LG_EV_MESSAGE* out) {
  const LgDevEntry_t* e = phs2LgDevConv(rec);
  if (!e || !out) return false;
  out->block = e->block;
  out->type = e->type;
  out->number = e->number;
  memcpy(out->value, rec->value, sizeof out->value);
  return true;
}

void Lgblock_SetPhs2LgDevMaxTbl(int line, int unit, int kind, uint64_t count) {
  // Each accessor has its own static counter, so repeated bad calls to one do not use up the
  // reports of another.
  static LgOverCounter c;
  int slot = checked_slot(c, "Lgblock_SetPhs2LgDevMaxTbl", line, unit, kind);
  if (slot < 0) return;
  // The count is taken as given, without comparing it with the array; usable() does the limiting
  // when entries are read.
  Phs2LgDevMaxTbl[slot] = count;
}

uint64_t Lgblock_GetPhs2LgDevMaxTbl(int line, int unit, int kind) {
  static LgOverCounter c;
  int slot = checked_slot(c, "Lgblock_GetPhs2LgDevMaxTbl", line, unit, kind);
  // Gives the stored count, not the limited one, so a loop up to it must still expect null from
  // Lgblock_GetPhs2LgDevConv.
  return slot < 0 ? 0 : Phs2LgDevMaxTbl[slot];
}

void Lgblock_SetInitPhs2LgDevConv(int line, int unit, int kind, uint64_t count, const LgDevEntry_t* defaults) {
  static LgOverCounter c;
  const char* fn = "Lgblock_SetInitPhs2LgDevConv";
  int slot = checked_slot(c, fn, line, unit, kind);
  if (slot < 0) return;
  if (count == 0) {
    LgErr_Report("%s : max_num=%d Zero", fn, 0);
    return;
  }
  // A device number is one byte: no slot holds more than 255 devices.
  if (count > 255) {
    LgOver_Report(c, "%s : line=%d, order=%d, type=%d, max_num=%llu Over", fn, line, unit, kind,
                  static_cast<unsigned long long>(count));
    return;
  }
  // Growing a slot also zeroes its count, so the count has to be set after this call: refilling a
  // 32-entry slot with 48 leaves it looking empty until Lgblock_SetPhs2LgDevMaxTbl runs. With a
  // smaller count the array and its capacity stay, and entries beyond the new ones keep their old
  // contents.
  if (p_Phs2LgDevConvTbl[slot] && Phs2LgDevCapTbl[slot] < count) free_slot(slot);
  if (!p_Phs2LgDevConvTbl[slot]) {
    p_Phs2LgDevConvTbl[slot] = static_cast<LgDevEntry_t*>(calloc(count, sizeof(LgDevEntry_t)));
    if (!p_Phs2LgDevConvTbl[slot]) {
      LgErr_Report("%s : calloc err(line=%d order=%d type=%d)", fn, line, unit, kind);
      return;
    }
    // Recorded only once the array exists; after a failed calloc the capacity is still 0 and the
    // slot reads as empty.
    Phs2LgDevCapTbl[slot] = count;
  }
  // Tested after the allocation, so with null defaults a new array stays zeroed and an existing
  // one keeps its entries.
  if (!defaults) {
    LgErr_Report("%s : lg_dev=NULL", fn);
    return;
  }
  memcpy(p_Phs2LgDevConvTbl[slot], defaults, count * sizeof(LgDevEntry_t));
}

void Lgblock_SetPhs2LgDevConv_BlockNum(int line, int unit, int kind, int index, uint8_t block) {
  static LgOverCounter c;
  if (LgDevEntry_t* e = entry_for_write(c, "Lgblock_SetPhs2LgDevConv_BlockNum", line, unit, kind, index))
    e->block = block;
}

void Lgblock_SetPhs2LgDevConv_DevNum(int line, int unit, int kind, int index, uint16_t number) {
  static LgOverCounter c;
  if (LgDevEntry_t* e = entry_for_write(c, "Lgblock_SetPhs2LgDevConv_DevNum", line, unit, kind, index))
    e->number = number;
}

void Lgblock_AddPhs2LgDevConv_DevNum(int line, int unit, int kind, int index, uint16_t delta) {
  static LgOverCounter c;
  // The sum is cut to 16 bits, so 0xFFFF plus 2 gives 1.
  if (LgDevEntry_t* e = entry_for_write(c, "Lgblock_AddPhs2LgDevConv_DevNum", line, unit, kind, index))
    e->number = uint16_t(e->number + delta);
}

bool Lgblock_CheckAllocPhs2LgDevConv(int line, int unit, int kind) {
  static LgOverCounter c;
  int slot = checked_slot(c, "Lgblock_CheckAllocPhs2LgDevConv", line, unit, kind);
  return slot >= 0 && p_Phs2LgDevConvTbl[slot] != nullptr;
}

const LgDevEntry_t* Lgblock_GetPhs2LgDevConv(int line, int unit, int kind, int index) {
  static LgOverCounter c;
  int slot = checked_slot(c, "Lgblock_GetPhs2LgDevConv", line, unit, kind);
  // `index` is 0-based here, while phs2LgDevConv takes the 1-based device number. Only a bad slot
  // is reported; an index past the end just gives null, which lets a caller probe for the end.
  if (slot < 0 || index < 0 || uint64_t(index) >= usable(slot)) return nullptr;
  return &p_Phs2LgDevConvTbl[slot][index];
}

void Lgblock_FreePhs2LgDevConv(int line, int unit, int kind) {
  // Uses the plain index function, so a bad slot is passed over without an "Over" report.
  int slot = lgDev_slotIndex(line, unit, kind);
  if (slot >= 0) free_slot(slot);
}

void Lgblock_FreeAllPhs2LgDevConv() {
  for (int slot = 0; slot < LG_DEV_SLOT_MAX; ++slot) free_slot(slot);
}
