// Macro attach store: the attachments of macro registers to panel
// operations, kept as cells in the resume memory, the per-block lists
// rebuilt from them, the lookup of an operation's attachment, the
// crosspoint attach mode and the fast index of the crosspoint tallies.
#pragma once
#include <cstdint>

#include "macro_fmt/macro_cell.h"

constexpr int kMacroAttachCells = 4000;
constexpr int kMacroAttachMax = 1000;     // attachments
constexpr int kMacroAttachBlocks = 173;   // logical blocks 0..172
constexpr uint32_t kMacroAttachMarker = 0x506D6763;
constexpr uint32_t kMacroAttachDataBytes = 80008;
constexpr int kMacroAttachWalkFast = 0x80;

// Attach modes.
constexpr int kMacroAttachOnly = 1, kMacroAttachPost = 2, kMacroAttachPre = 4, kMacroAttachNoAssign = 8;

// Formats the area with crosspoint attach mode `mode` and tells the menu.
void MacroAttachmentRegAllClear(int mode);
// Rebuilds the block lists and the attachment count from the cells.
void MacroAttachmentLgDevListmake();
// Stores the recorded event `event` (head in cell 0, `MacroCellCounter`
// cells in all) as an attachment; `notify` reports it to the menu.  0, or
// -1 when nothing was stored.
int MacroAttachmentRegGen(const uint8_t* event, int notify);
// Cells of the event handed to MacroAttachmentRegGen (head included).
void MacroAttach_SetCellCounter(int cells);
// Deletes the attachment whose head is cell `head`.
void MacroAttachRegDelete(int head);
// List head of logical block 0..172 (above: block 172, with an error line).
int MacroAttach_GetLgDevList(int block);
// Attachments found by the last rebuild.
int MacroAttach_Count();
// Free-list head, tail and count of the area (0xFFFF / 0 without an area).
void MacroAttach_FreeState(int* head, int* tail, int* count);
// Cells of the area (4000), nullptr without a mapped image.
uint8_t* MacroAttach_Cells();

// Finds the attachment of `event` (a head in cell 0 of a buffer of
// `event_cells` cells) from `*cursor`; walk 0 along the list, 0x80 along
// the fast index.  1 found (*cursor = its head, *mode / *reg its attach
// mode and register), else 0.
int MacroAttachLookUpData(int walk, const uint8_t* cells, int* cursor, const uint8_t* event, int event_cells,
                          int* mode, int* reg);
// The same for an event built from (event id, device, data records of 16
// bytes, `records` of them), walk 0 over the area.
int MacroAttachLookUpCheck(int event_id, int block, int type, int number, int* cursor, const uint8_t (*data)[16],
                           int records, int attach_mode, int* mode, int* reg);
// The same from `*cursor` over the area (source 1) or over the run work
// buffer from its first cell (source 0).
int MacroAttachRegStatus(int block, int type, int number, int event_id, int* cursor, int source, int* mode,
                         const uint8_t (*data)[16], int records, int* reg);
// Deletes the first attachment of `block` matching (event id, device, one
// data record); 1 when one was deleted.
int macro_attach_delete_reg(int block, int event_id, int type, int number, const uint8_t* data);
// 1 when any block has an attachment.
int pnu_x_MacroAttachRegCheck();

// Crosspoint attach mode: pair mode flag, the byte, and a change that
// removes the crosspoint attachments of the crosspoint blocks.
int MacroXptAttachModeIsPair();
int MacroXptAttachModeGet();
void MacroXptAttachModeModify(int mode);

// Fast index by crosspoint device number.
void MacroAttach_InitFastIndex(int start_head, uint32_t device);
int MacroAttach_GetFastIndex(uint32_t device, int dflt);
int MacroAttach_SearchFastIndex(int bus1, int xpt1, int bus2, int xpt2);
void MacroAttach_PresetFastIndex(uint32_t device, int value);
void MacroAttach_UpdateFastIndex();
int MacroAttach_NextFastIndex(int head);

// File interface: attachments in list order.
int Macro_AttachFile_getAttachStart();
int Macro_AttachFile_getAttachOnBuf(int n, uint8_t* buf, int* cells);
int Macro_AttachFile_setAttachOnReg(const uint8_t* event, int event_cells);
void Macro_AttachFile_setAttachInit(const uint8_t* event, int event_cells);
int Macro_AttachFile_setAttachStart();
void Macro_AttachFile_getAttachEnd();
void Macro_AttachFile_setAttachEnd();

// Report of a new (1) or removed (0) attachment to the menu, read from
// cell `at` of `ncells` cells and named by its head index `head`; owned by
// the menu report module of this engine (empty: nothing reported).
struct MacroAttachLinks {
  void (*MacroAttachIf_SendCmdToMenu)(int add, const uint8_t* cells, int ncells, int at, int head) = nullptr;
};
MacroAttachLinks& MacroAttach_Links();

// Fills the slots of the setup store, the menu link, the block model and
// the crosspoint tallies.
void MacroAttach_InstallHooks();
void MacroAttach_ResetForTest();
