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
// Moves the write index on, copying the event of the write slot into the
// new write slot; -1 with "FULL." when the ring is full.
int MacroCWBSetWritePointer();
// The keyframe engine has taken the read slot's event.
void MacroCWBRecordInsertRequest();
// Background, once per field: a pending insert request moves the read index.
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
};
MacroKfLinks& Macro_KfLinks();

// Back to the start state (tests).
void MacroBuf_ResetForTest();
