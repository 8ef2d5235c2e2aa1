// GUI clients (debug word "gui"): up to 5 clients on port 9940 + unit
// send framed processor packets, which go to the Cmd Handler for host
// slot 1 as if the menu application had sent them.  Nothing goes back.
#pragma once
#include <cstddef>
#include <cstdint>

void GuiIf_ThreadRun();
void GuiIf_ThreadHalt();
void GuiIf_InitializeLocal();
void GuiIf_Dispatch();
void GuiIf_FinalizeLocal();
int GuiIf_Port();

// Cuts the whole frames held in `buf` (`*len` bytes) and hands each
// packet on; a partial frame stays at the start.  False on a framing
// error (the client is then disconnected).
typedef bool (*GuiPacketFn)(const void* packet, unsigned length);
bool GuiIf_TakeFrames(uint8_t* buf, size_t* len, int fd, GuiPacketFn hand_on);

void GuiIf_InstallHooks();
