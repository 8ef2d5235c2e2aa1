// Macro recording and the attach decision: a panel operation is recorded
// as an event (a head and its data cells in the cell write buffer); the
// finish step turns it into an attachment while PRE/POST MACRO is held,
// starts the macro attached to it, or hands it back for the caller to run.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"
#include "macro_fmt/macro_cell.h"

constexpr int kMacroRecordRegMax = 250;  // attach registers 1..250

// Holds the recording lock from the begin of a recording until the caller
// has run the event that the finish handed back (Panel Main and Panel
// Main V record into the same write slot).  Recursive.
class MacroRecordScope {
 public:
  MacroRecordScope();
  ~MacroRecordScope();
  MacroRecordScope(const MacroRecordScope&) = delete;
  MacroRecordScope& operator=(const MacroRecordScope&) = delete;
};

// The recording lock if it is free at once (held() says whether it was
// taken); for threads that must not wait behind a recording.
class MacroRecordTryScope {
 public:
  MacroRecordTryScope();
  ~MacroRecordTryScope();
  bool held() const { return held_; }
  MacroRecordTryScope(const MacroRecordTryScope&) = delete;
  MacroRecordTryScope& operator=(const MacroRecordTryScope&) = delete;

 private:
  bool held_;
};

// Cells of a cell write buffer slot from its head, read under the
// recording lock; while a recording holds it, the count last read.
int MacroRecord_SlotCellCount(int slot, int head);

// Begins an event `id` of a device (null: 255, 0, 0) with an attach mode
// into the current slot (slot flag != 0) or the add slot.
void MacroAttach_RegisterBegin(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag);
// The same with head byte 15 = effect ME 0..5 + 1; nothing (false) when
// the attach register is above 250.
bool MacroAttach_RegisterBegin_Add_Me(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag, int me);
// Appends a data cell (byte 0 the parameter count, then the parameters).
// A cell past the slot's 1000 cells is refused with an error line.
void MacroEventCellDataInput(const uint8_t* record);
// The same for any buffer of `buf_cells` cells and its counter.
void MacroCommBufCellInput(uint8_t* buf, int buf_cells, int* counter, const uint8_t* record);
// Ends the recording and decides: the event for the caller to run (its
// head; MacroRecord_CellCount() cells), or null.
const uint8_t* MacroAttach_RegisterFinish();
// Cells (head included) of the event being recorded.
int MacroRecord_CellCount();
// Records an event `id` of a device (null: 255, 0, 0) with an attach mode
// into the current slot (slot_flag != 0) or the add slot, of `count` data
// records, and runs what the attach decision hands back when `run`.  An
// effect ME `me` >= 0 marks the head (MacroAttach_RegisterBegin_Add_Me:
// nothing recorded when that refuses).  The recording lock is held until
// the event has run.
void MacroRecord_Run(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag,
                     const uint8_t (*records)[kMacroCellData], int count, bool run = true, int me = -1,
                     const char* caller = __builtin_FUNCTION(), int line = __builtin_LINE());
// Makes the event at cell `head` of a buffer of `cells` cells the current
// event (the cell write buffer's read slot, which a recording writes under
// the recording lock) without waiting on that lock: while another thread
// holds it the event is staged and put by the holder once it lets go,
// unless that hold recorded into the read slot (the recording stays).
void MacroRecord_PutCurrentEvent(const uint8_t* buf, int cells, int head);
// The device of a press message (null: 255, 0, 0).
LgDevEntry_t MacroRecord_DeviceOf(const LG_EV_MESSAGE* event);

// A register-recall event (9 snapshot, 10-13 timeline, 20-22 shot box and
// master) with one cell per selected region; 1 when the caller is to run
// the recall itself.
// The selection is a list of logical snapshot region ids.
int MacroAttachRegEventEntry(int id, const LG_EV_MESSAGE* event, const int* regions, int count, int reg);
// A timeline direction event 30..33.
int MacroAttachRegEventEntry_NRDIR(int id, const LG_EV_MESSAGE* event, const int* regions, int count);

// The raw set mode (0, 2, 4, 6).
int MacroAttachSetModeGet_PrePost();
// The mode to record: 1 for both keys, or for any key with action only.
int MacroEventSetAttachMode();
void macro_attach_set_only_off();
// -1 protected ME, else the block's macro-attach enable 0 / 1.
int MacroEnableStatus(int block);
// The attach mode a fader (ME fader 0..11) records: 0 while the fader is
// hardware non-synchronised or its fader-attach sync status is 3, else
// the set mode with 6 as 1.
int MacroAttachFaderEnableMode(int fader);
int MacroActionStsOnly();
int MacroActionStsAutoInsert();
void MacroActionSetAutoInsert();
// Auto insert switched to `on` by another module (the utility's AUTO
// INSERT key); the menu is told.
void MacroActionAutoInsertSet(int on);
// Auto insert off (the edit of a macro has ended).
void MacroActionClrAutoInsert();
void MacroActionAutoInsertToggle(LG_EV_MESSAGE* event);
// 1 when the head at the current write slot has event `id`.
int MacroCurrentEventSts(int id);
int MacroCurrentEventSts_PAUSE();
// The current event's pause time when it is a pause, else 30; low byte first.
void Macro_GetPauseTime(uint8_t* out);
// 1 when register 1..250 (0 the work track) holds a zero-time pause.
int MacroEventPauseCheck(int reg);

// Region cells of a register-recall event: the macro region code of each
// selected region in the panel's fixed order into `codes` (44); the count.
int MacroAttachRegSearchBitMapRecall(int id, const int* regions, int count, uint8_t* codes);
// First data cell of a head (kind 1 or 16), null for other kinds.
const uint8_t* MacroEventEntryGetData(const uint8_t* base, int base_cells, const uint8_t* head);
void MacroAttachRegSetRegNo(uint8_t* buf, int position, int n);
void MacroSetDataLgDev(uint8_t* device);

// Attach mode of an ME crosspoint button's event (crosspoint, pair
// crosspoint or 0xFFFF, device, ME 0..5, half kind, tally byte, lookup
// mode: 0 the run work buffer, else the attach area from *cursor (-1: the
// block's list head), 0x80 first the run work buffer's event), or -1.
int MacroAttachMeXptButtonMacroModeGet_Cursor(int xpt, int pair_xpt, const LgDevEntry_t* device, int me, int main_sub,
                                              int tally, int lookup, int bus_type, int* reg, int* cursor);

// What recording calls in the macro run and edit engine, not built yet.
// Empty: nothing inserted, nothing stored.
struct MacroRecordLinks {
  // Appends the recorded event to the macro being edited while auto
  // insert is on.
  void (*Macro_InsertAuto)(const uint8_t* event, int cells) = nullptr;
  // The attachment whose macro runs (its head in the attach area).
  void (*Macro_Region_setAttachDataPtr)(int head) = nullptr;
  // The number in the ten-key's snapshot (input 0) or effect (input 1)
  // register input.  Empty: -1 (nothing typed).
  int (*NU_RegInputBuf_getNumber)(int input) = nullptr;
};
MacroRecordLinks& MacroRecord_Links();

void MacroRecord_InstallHooks();
void MacroRecord_ResetForTest();
