// Fader macro attach and the keyframe lever link.
//
// Macro fader attach: a macro register attached to a lever is recalled
// once per travel when the lever passes the stored threshold; the lever
// position is also kept in per cent for the transition rate display.
// Keyframe lever link: while the transition lever drives the keyframe
// timeline, its position goes to the timeline instead of the switcher.
//
// The percentages are written on "Panel Main V" and read by the macro
// engine and the transition tallies; the attach rows are written by the
// macro engine and read here.  Every element is a relaxed atomic.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lgblock/lgdev.h"
#include "pnlmain_v/pnlmain_v_log.h"

constexpr int MACRO_FADER_LEVERS = 64;   // 0 main lever, 1 sub half, 32..39 keys
constexpr int MACRO_FADER_EFFECTS = 12;  // effect index 0..11
constexpr int MACRO_DSK_FADERS = 4;      // key fader modules 0..3
constexpr int MACRO_ATTACH_ROWS = 3;     // effect ids 0..5, 6..11 (MP2 sub), 112..117 (MP2 both)
constexpr int MACRO_ATTACH_MES = 6;
constexpr int MACRO_FADER_NONE = 255;    // no percentage / no threshold
constexpr int MACRO_EVENT_ME_FADER = 35;   // '#'
constexpr int MACRO_EVENT_DSK_FADER = 36;  // '$'

// ---- percentages ----------------------------------------------------------------------------
// The recall flag and percentage of (block, effect index, lever): the ME
// entries for the transition blocks 100, 103 .. 115 and 144..155, the key
// fader entries for blocks 168..171.  1, or 0 for any other block (and
// for an effect index or lever out of range).  Either out may be null.
int MacroExecMeFaderGetData(int block, int effect, int lever, uint8_t* flag, uint16_t* value);
// Every entry back to percentage 255 and flag 0 (panel buffer initialisation).
void MacroExecFaderFlagInitSet();
// After the macro engine has moved a lever: flag 1 when the percentage is
// neither 0 nor 100, else 0 (only while the block's macro attach is enabled).
void MacroExecMeFaderFlag_Set(int block, int effect, int lever);
// Reverse state of the running transition of (effect id, ME, half):
// 0 not running, 1 forward, 2 reverse.
int MacroAttachFaderRevStatus(int effect_id, int me, int half);
// The percentage as shown by the macro attach (an idle lever at 0 or 100
// per cent turned over by the set modes 2 and 4); 255 none.
int MacroGetFaderMeValue(int lever, int effect_id, int me, int half);
// After every lever position write (ME, kind, lever, position sent,
// logical block of the lever): keeps the percentage and recalls the
// attached register once per travel.
void MacroExecFader_PositionWritten(int me, int kind, int lever, uint16_t position, int block);

// ---- attach rows ------------------------------------------------------------------------------
// 1 when the fader event of `kind` (35 ME lever, 36 key fader) of the
// device has an attachment in the block's list; 0 otherwise.
int MacroFaderAttachStatus(int kind, const LgDevEntry_t* device, uint16_t attach_list, int mac_effect, int key);
// Attached register and threshold (per cent) of effect id 0..11 or
// 112..117; other ids are ignored.
void MacroFaderAttachEventDataSet(int effect_id, int reg, int threshold);
// The threshold of the effect id (255 unset), -1 for other ids.
int MacroFaderAttachEventDataGet(int effect_id);
// The attached register of the effect id (255 unset), -1 for other ids.
int MacroFaderAttachEventRegGet(int effect_id);
// The threshold as a position 0..32 of the fader indicator's LED bar,
// 255 unset, -1 for other ids.
int MacroFaderAttachValue(int effect_id);

// Macro event cells (20 bytes each, little-endian heads) as the macro
// engine keeps them.
constexpr size_t MACRO_CELL_BYTES = 20;
struct MacroCells {
  const uint8_t* data;  // cell 0 at data[0]
  size_t count;         // cells in the buffer
};
// Matches an operation's fader event (its first data cell `cell_index` in
// `ops`) against the recorded attach head `head` (a cell of `attach`,
// whose data cells are in `attach` as well).  1 on a match, with the
// head's register, the attached threshold and the effect id of the ME
// code (+ 6 sub half, + 112 both); else 0.
int MacroFaderAttachEvent_Cmp(int kind, MacroCells attach, size_t head, MacroCells ops, size_t cell_index,
                              int* reg_out, int* value_out, int* effect_out);

// ---- keyframe lever link ----------------------------------------------------------------------
// A transition lever record (mapped block, event): the position goes to
// the keyframe timeline while the lever is linked to it.
void kf_fader_send(int block, const LG_EV_MESSAGE* event);
// Start of a lever link: the fader status to 0, then the position.
void kf_fader_Init_send(uint16_t position);

// ---- what this module calls in other subsystems ----------------------------------------------
struct PnlmainVMacroLinks {
  // ---- macro engine ----
  // MacroEnableStatus(mapped block): 1 enabled.  Empty: 0 (no macro attach).
  int (*MacroEnableStatus)(int block) = nullptr;
  // MacroAttach_GetLgDevList(block): head of the block's attachment list.  Empty: 0xFFFF (none).
  uint16_t (*MacroAttach_GetLgDevList)(int block) = nullptr;
  // MacroAttachRegStatus(device, event id, list head, area 1 resume,
  // search record {2 or 3, macro effect id, key}, its byte count): 1 found.
  // Empty: 0 (nothing attached).
  int (*MacroAttachRegStatus)(const LgDevEntry_t* device, int event_id, uint16_t list_head, int area,
                              const uint8_t* search, int search_len) = nullptr;
  // MacroAttachSetModeGet(): the attach set mode.  Empty: 0.
  int (*MacroAttachSetModeGet)() = nullptr;
  // Macro_Register_Recall(register, mode).  Empty: nothing recalled.
  void (*Macro_Register_Recall)(int reg, int mode) = nullptr;
  // ---- timeline ----
  // TLKF_SendFader(reference regions, selected regions, position).  Empty: nothing posted.
  void (*TLKF_SendFader)(const REGION_SELECT* ref, const REGION_SELECT* sel, uint16_t position) = nullptr;
  // TLKF_SetCurrentFaderStatus(status).  Empty: nothing.
  void (*TLKF_SetCurrentFaderStatus)(int status) = nullptr;
  // ---- ten-key and register recall ----
  // NU_SsTenKey_getCommonRgnSelector(): the ten-key's common region selector.  Empty: null.
  void* (*NU_SsTenKey_getCommonRgnSelector)() = nullptr;
  // NU_RgnSelector_getRefRgnBmp / _getRgnSelBmp(selector, out).  Empty: an empty selection.
  void (*NU_RgnSelector_getRefRgnBmp)(void* selector, REGION_SELECT* out) = nullptr;
  void (*NU_RgnSelector_getRgnSelBmp)(void* selector, REGION_SELECT* out) = nullptr;
  // ---- effect module tallies ----
  // Pnlstatus_GetTr_BeforeTally(ME): the last transition tally value.  Empty: 0.
  int (*Pnlstatus_GetTr_BeforeTally)(int me) = nullptr;
};
PnlmainVMacroLinks& PnlmainV_MacroLinks();

// Fills the slots through which the levers, the analogue dispatch and the
// panel buffer initialisation reach this module (called by the library's
// installer).
void PnlmainV_MacroInstall();

// Tests only: every slot empty and every entry at its start value.
void PnlmainV_MacroResetForTest();
