// What the crosspoint rows read of the switcher's status image (unit 1):
// bus holds, side flags, the primary information of a source pair and
// the current source of an ME bus.  Written by "Cmd Handler", read here
// without locks, a byte at a time.
#pragma once
#include <cstdint>

// Hold value byte of (bank 0..163, bus 0..47): 1 while held; 0 outside.
int Xpt_HoldValue(int bank, int bus);
// The whole hold record {5, 0, A1, B7, bank, bus, value} of (bank, bus);
// null outside or before the image exists.
const uint8_t* Xpt_HoldRecord(int bank, int bus);
// Side-flag state of selector 0..3 of ME 0..5; 0 outside.
int Xpt_SideFlag(int me, int selector);
// Kind and value of the video (flag 0) or key (flag 1) signal of pair
// 1..300: 1, or 0 for another pair or flag.
int XptPairToPrinInfo(int pair, int flag, int* kind, int* value);
// Copies the transition progress state of ME 0..5 from its main (half
// 0) or second program (half 1) to the other half; nothing outside.
void Xpt_CopyTransState(int me, int from_half);
// Source pair (14 bits) on bus code 0..23 of ME 0..5; -1 outside.
int Xpt_BusSource(int me, int bus);
// Key-signal flag (bit 0 of the crosspoint word) of that bus; 0 outside.
int Xpt_BusKeyFlag(int me, int bus);
// Source pair (14 bits) of DME utility bus 15 (utility 1) or 2 (utility
// 2), kept in the older image (VUR2 DME link items); -1 for another bus.
int Xpt_DmeUtilSource(int bus);
// Hold value of channel 0..7 of DME unit 0 or 1 (DME status image); 0
// outside.
int Xpt_DmeHoldValue(int unit, int channel);
// The hold record {5, channel bits, 92, 90, 00, value} of that channel;
// null outside.
const uint8_t* Xpt_DmeHoldRecord(int unit, int channel);
