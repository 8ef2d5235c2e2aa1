// Macro log and debugger commands: a ring log of macro starts and the
// debugger group "macro" that lists the macro registers and the
// attachments of every block and shows or sets the attach register.
#pragma once
#include <cstdint>

// Creates, clears and enables the ring log "macro" (once).
void MacroLog_Initialize();
// One entry for a macro start: the cell at `head` (null: time, field
// counter and register only) and the register.
void MacroLog_Put(const uint8_t* head, int reg);
// Registers the displays "macro.reg" and "macro.attach.list" and the
// debugger group "macro".
void MacroDebugCommandInstall();

// Names shown for a cell kind, a register status and an attach mode.
const char* MacroLog_TypeName(int kind);
const char* MacroLog_StatusName(int status);
const char* MacroLog_ModeName(int mode);

void MacroLog_ResetForTest();
