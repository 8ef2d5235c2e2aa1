// The event text of the event being edited, sent to the menu in parts,
// and the register facts the menu asks for.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMacroEventTextCode = 0x800E;
constexpr int kMacroEventTextHead = 12;
constexpr size_t kMacroEventTextPart = 1012;  // longest part
constexpr size_t kMacroEventTextCutFrom = 756;

// Sends the text of event `event` (0: the event in the cell write buffer's
// read slot, else event n of the work track) to the menu.
void MacroOnLine_Crnt_WK_Event_Data(int event);

// Splits `text` into the parts of the menu message and sends each with
// its head (event number, part number and count, length, `data_cells`);
// the number of parts sent.
int MacroOnLine_SendEventText(int event, const char* text, size_t length, int data_cells);
// Length of the first part of `length` bytes of `text`.
size_t MacroOnLine_PartLength(const char* text, size_t length);

// 1 when register `reg`'s event list can be opened (closed again at once),
// with its label (9 bytes) and event count; else 0.
int Macro_GetRegInfo(int reg, char* name, int* count);

void MacroOnLine_InstallHooks();
