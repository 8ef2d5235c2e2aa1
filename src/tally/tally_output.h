// Tally outputs: the serial tally answers to the editors' requests.
#pragma once
#include <cstdint>

// A serial tally request of 128 sources (CMD1 0x11-0x20 / 0x91-0xA0) and
// of 256 sources (CMD1 0x51-0x60 / 0xD1-0xE0) from editor channel 0 to 5;
// the frame (count byte on) and its length (count + 1).
void tallyser_proc_byReq(const uint8_t* frame, int length, int channel);
void tallyser_proc_byReq256(const uint8_t* frame, int length, int channel);
