// The analogue dispatch of "Panel Main V": one queue message (a physical
// device record of the input scan) to the logical event, the ME filter
// and the handler of its block and device.
#pragma once
#include <cstdint>

#include "lgblock/lgblock.h"

// Smallest queue message body: category, sub-category and the 12-byte record.
constexpr int kVmainMsgMin = 20;

// Handles one queue message body of `size` bytes (category onward).
// Bodies shorter than 20 bytes are refused (logged); other categories,
// unmapped records and blocks above 172 are dropped.
void Vmain_DecodeMessage(const uint8_t* body, int size);

// The ME filter (pure): true when an event of logical block `block`
// passes, given its conversion record's assignedMe and dualMe, the ME's
// protect/inhibit answer and the dual-ME shift flag of the record's line.
bool Vmain_MeFilterPass(int block, uint8_t assigned_me, int protected_me, uint8_t dual_me, int shift_flag);

// Scaling of the dispatcher before the trackball handler (in place, each
// result saturated to 16 bits): trackball X and Y x1.5, Z x2; joystick X
// and Y x0.02, Z x2.0; all truncated toward zero.
void Vmain_ScaleTrackball(LG_EV_MESSAGE* event);
void Vmain_ScaleJoystick(LG_EV_MESSAGE* event);


// Tests only: the count of refused short messages back to 0.
void Vmain_DispatchResetForTest();
