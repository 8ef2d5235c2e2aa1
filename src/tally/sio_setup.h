// The serial editor's setup commands (effect address 0x20): the setup
// tables (Hjn and Hjn2) and the source names.  Same calling form as the
// crosspoint bus handlers (sio_xpt.h).
#pragma once
#include <cstdint>

void handleSetupControl_Xpt(const uint8_t* frame, int length, int channel);
void handleSetupControl_Xpt2(const uint8_t* frame, int length, int channel);
void handleSetupControl_SrcName(const uint8_t* frame, int length, int channel);
