// The tally setup messages of the menu (general message sub-type 12):
// {16-bit item code, most significant first; bit 15 a set or an answer,
// 0x2xxx a read} and the item's data.
#pragma once
#include <cstdint>

// Panel Main's decoder of sub-type 12.  0 always (the message is taken).
int tallyStupCmd_decode(int length, const uint8_t* msg);
