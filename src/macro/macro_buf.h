// Macro engine buffers: the cell write buffer that recordings go into and
// the keyframe engine inserts from, the run and current work buffers, the
// button function buffers of the callback tracks, the temporary registers
// made from menu text, and the chain utilities that copy, check and
// compare events.
#pragma once
#include <cstdint>

#include "macro_fmt/macro_cell.h"

constexpr int kMacroBufCells = 1000;  // cells of a work, run, slot or function buffer
constexpr int kMacroCWBRing = 5;      // slots 0-4 form the ring
constexpr int kMacroCWBAddSlot = 5;   // the add slot
constexpr int kMacroRegAreaCells = 5000;  // register cells 0-4999 (work track above)

// ---- cell write buffer ---------------------------------------------------------------------
// Slot of the write / read index; the add slot (5).
int MacroCWBGetWritePointer();
int MacroCWBGetReadPointer();
int MacroCWBAddGetWritePointer();
// Cells of slot 0..5 (nullptr for another slot).
uint8_t* MacroCWB_Slot(int slot);
// The read slot: the recorded event the keyframe engine inserts into (or
// writes over events of) the work track.  Written by a recording under the
// recording lock; another thread puts an event through
// MacroRecord_PutCurrentEvent.  Read it under the recording lock, or
// through the published copy (MacroCWB_TakeReadEvent).
uint8_t* MacroCWB_ReadSlot();
// Copies the read slot into the published copy; the caller holds the
// recording lock (every writer of the read slot, and the read index's
// step, call it before they let the lock go).
void MacroCWB_PublishReadSlot();
// The read slot's event as last published: kMacroBufCells cells into
// `out`.  Takes no lock but the copy's own, so it can be called under any
// other lock (the keyframe store's).
void MacroCWB_TakeReadEvent(uint8_t* out);
// Moves the write index on, copying the event of the write slot into the
// new write slot; -1 with "FULL." when the ring is full.
int MacroCWBSetWritePointer();
// The keyframe engine has taken the read slot's event.
void MacroCWBRecordInsertRequest();
// Background, once per field: a pending insert request moves the read
// index, under the recording lock if it is free (else the next pass).
void MacroCWBCheckInsertRequestAndProcess();
// Zeroes the slots, both indices and the request flag.
void MacroCWBInit();
// Recording goes into the add slot (the event does not become current).
bool MacroNonUseCurrentBuf();
void MacroCWB_SetRecordSlot(int slot);
// Data cells of the event in slot 0..5 (head at cell `head`); 0 for a bad slot.
int MacroCWB_GetCellCount(int slot, int head);

// ---- run and current work buffers -----------------------------------------------------------
uint8_t* Macro_GetRunBuffTop();
void MacroClearRunWkBuf();
uint8_t* Macro_GetCurWkBuf();
int Macro_GetCurDataType();
void Macro_SetCurDataType(int kind);

// ---- button function buffers ----------------------------------------------------------------
// Buffer of callback track 45..296 (zeroed on first use); another track
// logs and gets a zeroed scratch buffer.
uint8_t* Macro_GetOriginalFunction(int track);
// The button function of the latest attached-button press.
uint8_t* Macro_GetOriginalFunction_Crnt();

// ---- temporary registers 252..502 -----------------------------------------------------------
constexpr int kMmeTmpRegFirst = 252;
constexpr int kMmeTmpRegs = 251;
// Takes ownership of a malloc'd cell buffer; its register number, or 0
// when every entry is in use (the buffer stays the caller's).
int Mme_getTmpRegNum(uint8_t* buf, int bytes);
void Mme_clrTmpRegNum(int reg);
int Mme_chkTmpRegNum(int reg);
uint8_t* Mme_getTmpRegBuf(int reg, int* bytes);
// 1 when multi-execution track 46..295 runs a temporary register in use.
int Mme_chkTmpRegTrk(int track);
// Run register of callback track 45..295 (0 none; set by the track runner).
void Mme_SetRunRegister(int track, int reg);
int Mme_GetRunRegister(int track);

// ---- chain utilities ------------------------------------------------------------------------
// Copies the event at `head` of a buffer of `src_cells` cells into cell 0
// (head) and cells 1.. of `dst` (1000 cells), links renumbered; the number
// of data cells (at most 999), 0 for a cell that is no head.
int MacroCopyEventFromDtbToWork(const uint8_t* src, int src_cells, int head, uint8_t* dst);
// Checks the data chain of the stored head `head` of the register area
// against 5000 marks, marking each cell; 0, or -1 with an error line.
int MacroRestructureDtbrem(const uint8_t* area, int head, uint8_t* marks);
// 0 when the events are equal, 1 when not (nullptr head: the first cell).
int MacroComp(const uint8_t* buf_a, int cells_a, const uint8_t* head_a, const uint8_t* buf_b, int cells_b,
              const uint8_t* head_b);

// Copies the event at `head` of a buffer of `src_cells` cells into the
// register area of keyframe channel 15 with its head at cell `target`: a
// recorded head becomes a stored head, data cells come from the register
// range (target <= 4999) or the work range.  The data cells copied, or -1
// when a blank cell could not be taken (the chain ends before it).
int MacroCopyEventFromWorkToDtb(const uint8_t* src, int src_cells, int head, int target);

// What the buffers call in the keyframe engine (channel 15).  Empty: no
// cell area (nullptr) and no blank cell (-1).
struct MacroKfLinks {
  // Cells 0..9000 of channel 15.
  uint8_t* (*Getp_dtbMacroMain)() = nullptr;
  // Takes one blank cell of the register range / the work range of a
  // channel for DTB kind `kind` (5 macro); -1 none.
  int (*kflGetBlankDtbReg)(int channel, int kind) = nullptr;
  int (*kflGetBlankDtbWork)(int channel, int kind) = nullptr;
  // Effect table entry of register 0..250 of a channel (-1: empty, and the
  // answer when the slot is empty).
  int (*kfGetEffectEntry)(int channel, int reg) = nullptr;
  // Cell address of keyframe k (from 0) in the index list of register
  // 0..250 of a channel; -1 at the end of the list (empty: -1).
  int (*kfGetKfIndex)(int channel, int reg, int k) = nullptr;
  // The current keyframe number of a channel, from 1 (empty: 0).
  int (*kfGetCurKf)(int channel) = nullptr;
  // Clears the current-register number of a channel (empty: nothing).
  void (*kfClearCurReg)(int channel) = nullptr;
  // Register track input and output of a register, the engine keeping one
  // cursor per track (0 durations, 1 keyframe data).  Each answers 0, or
  // -1 when refused or failed (and when the slot is empty).
  int (*kflIoRegReadStart)(int channel, int reg) = nullptr;
  // The register's 92-byte descriptor (`KF_EFCB`).
  int (*kflIoRegInfoRead)(int channel, int reg, uint8_t* efcb) = nullptr;
  // The next keyframe of the data track: its event in compact form into
  // `dst` (1000 cells).
  int (*kflIoRegTrackRead)(int channel, int reg, uint8_t* dst) = nullptr;
  void (*kflIoRegReadEnd)(int channel, int reg) = nullptr;
  int (*kflIoRegWriteStart)(int channel, int reg) = nullptr;
  // Appends a keyframe: track 0 a duration of `frames`, track 1 the event
  // in compact form (`cells`, head included).
  int (*kflIoRegTrackWrite)(int channel, int reg, int track, const uint8_t* cells, int frames) = nullptr;
  // Keyframe count, effect duration and file attribute from a descriptor image.
  int (*kflIoRegInfoWriteMacro)(int channel, int reg, const uint8_t* efcb) = nullptr;
  void (*kflIoRegWriteEnd)(int channel, int reg) = nullptr;
  void (*kfRegFree)(int channel, int reg) = nullptr;
  // Free register-pool cells of a channel (empty: 0).
  int (*kflGetTotalBlankDtbReg)(int channel, int flag) = nullptr;
  // The store's lock, held while the engine reads the channel's cells in
  // place (empty: no lock).  Taken after the engine's own locks; nothing
  // is generated or sent while it is held.
  void (*KfStore_Lock)() = nullptr;
  void (*KfStore_Unlock)() = nullptr;
};
MacroKfLinks& Macro_KfLinks();

// Holds the keyframe store's lock for a scope (`take` false: nothing).
class MacroKfStoreGuard {
 public:
  explicit MacroKfStoreGuard(bool take = true);
  ~MacroKfStoreGuard();
  MacroKfStoreGuard(const MacroKfStoreGuard&) = delete;
  MacroKfStoreGuard& operator=(const MacroKfStoreGuard&) = delete;

 private:
  void (*unlock_)() = nullptr;
};

// ---- register store (keyframe channel 15) ------------------------------------------------------
constexpr int kMacroKfChannel = 15;
constexpr int kMacroRegEvents = 99;
// True when register `reg` has no effect table entry.
bool MacroKfisEmpty(int reg);
// Events 0..99 of register 0..250 (0: the work track); 0 for another number.
int MacroKfEventCounter(int reg);
// The edit point of the channel (from 1; 0 before the first event or none).
int MacroKfCurkfnum();
// Clears the channel's current-register number.
void MacroKfRegRecallForce();

// ---- register reader and writer of the macro text files -----------------------------------------
// Descriptor fields (`KF_EFCB`, 92 bytes, little-endian).
constexpr int kKfEfcbBytes = 92;
constexpr int kKfEfcbLabel = 0, kKfEfcbAttr = 8, kKfEfcbCount = 10, kKfEfcbDuration = 12;
constexpr int kMacroEventFrames = 10;  // one keyframe per event
// Opens register `reg` for reading: its 8-character label (`label` holds
// 9 bytes), keyframe count and lock flag (bit 0 of the attribute word);
// 0, or -1.  With no keyframe the read is closed at once.
int Macro_RegFile_getEventStart(int reg, char* label, int* count, int* locked = nullptr);
// The next event in compact form into `dst` (1000 cells) and its data
// cells; 0, or -1.
int Macro_RegFile_getEventOnReg(uint8_t* dst, int* cells);
void Macro_RegFile_getEventEnd();
// Opens register `reg` for writing with a label (none when empty or null)
// and the lock flag; 0, or -1.
int Macro_RegFile_setEventStart(int reg, const char* label, int locked);
// Appends one event (compact form, head in cell 0): a 10-frame duration
// and the event; 0, or -1 ("Not Remain" when the register cells cannot
// take it).
int Macro_RegFile_setEventOnReg(const uint8_t* event);
// Writes the descriptor when an event was written, else frees the
// register; closes the write.
void Macro_RegFile_setEventEnd();
// Drops a write that failed part-way: the register is freed and the write
// closed, so no partial register stays.
void Macro_RegFile_setEventAbort();

// Back to the start state (tests).
void MacroBuf_ResetForTest();
