// Progress records of long register operations to the menu application:
// {3, BE16 id, BE16 first value, BE16 second value} as general message
// sub-type 6.
#pragma once
#include <cstdint>

constexpr int kFileProgressSubType = 6;
constexpr int kFileProgressSize = 7;

// The next id (0 first; wraps from 65,535 to 0); safe from any thread.
int fileProgressGetFreeId();
// The 7-byte record of id, a and b into out.
void fileProgressRecord(int id, int a, int b, uint8_t out[kFileProgressSize]);
// Sends the record; true when queued.
bool fileProgressSend(int id, int a, int b);
void fileProgress_ResetForTest();
