// The six ring logs of the messages the panel logic sends: to "Panel
// Main" itself, to the panel menu queue, to the command queue, to the
// output queue, to the timeline and to the menu link.  Each has its own
// mutex; puts come from any thread.
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"

enum PnlmainLogId : int {
  PNLLOG_SELF,         // "pnlmain.send.self"
  PNLLOG_PNLMAIN_MENU, // "pnlmain.send.pnlmain_menu"
  PNLLOG_CMD_CTRL,     // "pnlmain.send.cmd_ctrl"
  PNLLOG_OUTPUT,       // "pnlmain.send.output"
  PNLLOG_TIMELINE,     // "pnlmain.send.timeline"
  PNLLOG_MENU_IF,      // "pnlmain.send.menu_if"
  PNLLOG_COUNT
};

// Creates, clears, enables and registers the six logs (once per process).
void PnlmainLog_Initialize();

// Each takes a queue message body from its category word on and the
// msgsnd size of that body.  Null bodies and bodies of at most 4 (self)
// or 8 (the others) bytes are not recorded.
void PnlmainLog_SendSelf_Put(const void* body, int size);
void PnlmainLog_SendPnlmainMenu_Put(const void* body, int size);
// Records write commands only, and folds a repeat of the last entry into it.
void PnlmainLog_SendCmdCtrl_Put(const void* body, int size);
void PnlmainLog_SendOutput_Put(const void* body, int size);
// TIMELINE messages only.
void PnlmainLog_SendTimeline_Put(const void* body, int size);
// Folds a repeat of the last entry into it.
void PnlmainLog_SendMenuIf_Put(const void* body, int size);

// Prints one log (display function of the registry).
void PnlmainLog_Display(int id, DbgPrintf_t pf);
void PnlmainLog_Clear(int id);
// Entries recorded since the last clear, repeats folded (tests, debugger).
uint32_t PnlmainLog_Count(int id);
// The target name column of the command log ("PNL   ", "SWR1_2", ...).
const char* PnlmainLog_HostName(int target);
