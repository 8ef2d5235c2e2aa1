// AUX crosspoint commands: the macro event data that a crosspoint on an
// AUX-type bus (bus id 0..215) becomes, the replay of AUX crosspoint
// events, and the switcher's AUX, monitor, edit-preview, frame-memory,
// DME-utility and colour-corrector bus commands (packet id 3) and the DME
// input command (packet id 8).  No state: callable from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "macro_fmt/macro_cell.h"

constexpr int kAuxEventData = 16;      // data bytes of one cell
constexpr int kAuxEventMe = 1;         // ME form (ME crosspoint event)
constexpr int kAuxEventAux = 2;        // AUX form (AUX crosspoint event)
constexpr int kAuxBusIdMax = 215;      // largest bus id

// Event data of a crosspoint on `bus_id`: fills data[16] and *kind (2 AUX
// form, 1 ME form).  `me` replaces the ME of the key rows (macro ME code),
// 255 keeps their own.  False, with zero data and kind 2, for a bus id
// without a destination (123..127, above 215): such an id makes no event.
bool macro_event_data_make_aux_xpt(int bus_id, uint16_t code, int key, int near_far, uint8_t* data, int* kind,
                                   int me);
// The key rows keep their own ME.
bool MacroEventDataAuxXptSet(int bus_id, uint16_t code, int key, int near_far, uint8_t* data, int* kind);
// The key rows take the macro ME code of effect 0..11; false (nothing
// written) for an effect without one.
bool MacroEventDataAuxXptSet_with_Me(int bus_id, uint16_t code, int key, int near_far, uint8_t* data, int* kind,
                                     int effect);

// Replays the AUX crosspoint event whose head is cell `head` of `cells`
// (`count` cells of 20 bytes): one command per data cell.
void MacroCmdGenAuxXpt(const uint8_t* cells, size_t count, int head);

// One switcher bus command {04, group, bus, W low, W high} (W =
// crosspoint x 4 + key flag); the send function's result.
int pnlmain_send_aux_xpt_cmd(int group, int bus, int key, int crosspoint);
// One DME input command {06, channel bit, B0, value, W} to DME target 3
// or 4 for AUX-form code 59..92; 0 (nothing sent) for a code without a
// channel.
int pnlmain_send_dme_cmd_xp(int code, int value, int key, int crosspoint, int target);
// The override form of the AUX command for AUX bus 1..48, with the two
// bytes of W as given; 0 (nothing sent) for another bus.
int aux_xptOverrideCmdSend(int bus, const uint8_t* w);

// The packet send behind these commands (the urgent dual form of "Panel
// Main"); tests put a recorder in its place, null restores it.
typedef int (*XptAuxSendFn)(int target, int packet_id, const uint8_t* data, int length);
void XptAuxCmd_SetSender(XptAuxSendFn send);
