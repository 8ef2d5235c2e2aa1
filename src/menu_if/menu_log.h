// Ring logs of the menu link and the PIP converter, and the "menu_if"
// debugger group.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"

void MenuIfLog_Initialize();
void PipConvIfLog_Initialize();

// A received panel-stream frame (count included).
void MenuIfLog_PnlRecv_Put(int length, const uint8_t* frame);
// A MENU message on its way out: sub-category and payload (`n` bytes).
void MenuIfLog_PnlSend_Put(int sub_category, const uint8_t* payload, size_t n);
// A received processor-stream frame (count included).
void MenuIfLog_ProcRecv_Put(int length, const uint8_t* frame);
// A DUV packet on its way out.
void MenuIfLog_ProcSend_Put(int length, const uint8_t* packet);
void PipConvIfLog_SendMenu_Put(int flag, int length, const uint8_t* data);
void PipConvIfLog_RecvMenu_Put(int length, const uint8_t* data);
// A MENU message for Panel Main from its sub-category on (`n` bytes).
void PipConvIfLog_SendPnlmain_Put(const uint8_t* msg, size_t n);

const char* MenuIfLog_Get_ProtocolIdString(int id);
const char* MenuIfLog_Get_ActIdString(int id);

// Registers the "menu_if" group and its injection instance.
void MenuIfDebugCommandInstall();
// The injection command, callable by tests: "recv.pkt.pip".
int32_t MenuIfDbg_RecvPktPip(int argc, int32_t* argv);
int32_t MenuIfDbg_Show(int argc, int32_t* argv);

// Clock of the log entries (test knob): seconds since the epoch.
void MenuIfLog_SetClock(int64_t (*now)());
