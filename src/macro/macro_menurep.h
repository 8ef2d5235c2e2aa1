// Attachment reports to the menu: every attachment made, removed or asked
// for is reported as a 15-byte general message of sub-type 17 that names
// the button by the menu's own 32-bit button code.
#pragma once
#include <cstdint>

constexpr int kMacroAttachReportBytes = 15;
constexpr int kMacroAttachReportSubType = 17;
constexpr uint32_t kMacroMenuCodeNone = 0xFFFFFFFF;

// Reports the attachment whose head is cell `head` of `cells` (notify 1 a
// new or listed attachment, 0 a removal).
void MacroAttachIf_SendCmdToMenu(int notify, const uint8_t* cells, int head);
// The same for an attachment read from cell `at` of a copy of `ncells`
// cells (a removed attachment), reported as head `head`.
void MacroAttachIf_SendCmdToMenuAt(int notify, const uint8_t* cells, int ncells, int at, int head);
// Reports every attachment of block 0..172 in list order (at most 4000).
void MacroAttachIf_SendCmd_BlockNum(int block);
// The same for every block.
void MacroAttachIf_SendCmdAll();

// The menu button code of the attachment whose head is cell `at` of
// `ncells` cells: true and the code when the button is reported.
bool MacroAttachIf_MenuCode(const uint8_t* cells, int ncells, int at, uint32_t* code);
// Builds the report of an attachment with menu code `code`.
void MacroAttachIf_BuildReport(int notify, const uint8_t* head_cell, int head, uint32_t code,
                               uint8_t out[kMacroAttachReportBytes]);

// The menu's crosspoint shift position and line (set by the menu link).
int MacroMenuIf_GetMeXptShiftPos();
void MacroMenuIf_SetMeXptShiftPos(int value);
int MacroMenuIf_GetMeXptShiftLine();
void MacroMenuIf_SetMeXptShiftLine(int value);

// Menu-side crosspoint button tables: the menu's button position 0..127 of
// each of the 12 MEs (main halves 0..5, sub halves 6..11) and of the AUX
// rows (crosspoint tables 0..14) to a crosspoint table index; 0xFFFF none.
constexpr int kMacroMenuXptMes = 12, kMacroMenuAuxRows = 15, kMacroMenuXptPositions = 128;
constexpr uint16_t kMacroMenuXptNone = 0xFFFF;
void MacroAttachMenuIf_MeXptDevInitSet();
void MacroAttachMenuIf_AuxXptDevInitSet();
// Rebuilds both tables from the shift position and the setup.
void MacroAttachMenuIf_XptDevSet();
const uint16_t* MacroAttachMenuIf_XptDevRow(int me);
const uint16_t* MacroAttachMenuIf_AuxXptDevRow(int table);

// Class 0..9 of an AUX bus code 0..96 (-1 otherwise) and the crosspoint
// row index its events are shown on (-1 above 96).
int Macro_GetMacroEventParaBusType(int bus);
int maif_aux_event_bus_to_blockid(int bus);

void MacroMenuRep_InstallHooks();
void MacroMenuRep_ResetForTest();
