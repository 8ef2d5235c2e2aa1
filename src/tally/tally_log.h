// The two ring logs of the DCU commands that carry parallel tallies
// ("tally.ptally.command") and serial tallies and serial editor frames
// ("tally.stally.command").
#pragma once
#include <cstdint>

// Creates, clears, enables and registers both logs (once).
void TallyLog_Initialize();
// A command-queue message (CmdCtrlMsg): category 8 only, to its DCU.
void TallyLog_Send_Put(const void* message);
// A DCU packet received from DCU `unit`.
void TallyLog_Recv_Put(int unit, int length, const uint8_t* packet);
