// The serial editor's setup commands (effect address 0x20): the setup
// tables (Hjn and Hjn2) and the source names.  Same calling form as the
// crosspoint bus handlers (sio_xpt.h).
#pragma once
#include <cstdint>

void handleSetupControl_Xpt(const uint8_t* frame, int length, int channel);
void handleSetupControl_Xpt2(const uint8_t* frame, int length, int channel);
void handleSetupControl_SrcName(const uint8_t* frame, int length, int channel);

// Source code (1-byte or 2-byte variant) -> primary number {bank,
// crosspoint high, low} of the source table; {FF, FF, FF} when no row
// has the code.
void convertSrcNumToPrimNum(int code, uint8_t out[3]);
void convertSrcNumToPrimNum2(int code, uint8_t out[3]);
// The reverse: the source code of a primary number, 0 when not found.
int convertPrimNumToSrcNum(const uint8_t primary[3]);
int convertPrimNumToSrcNum2(const uint8_t primary[3]);
// Output source key {bank, number high, low} -> output code of the
// output source table; `out` is left untouched when not found.
void convertBusBank_AuxToOutSrcNum(const uint8_t key[3], uint8_t* out);
void convertBusBank_AuxToOutSrcNum2(const uint8_t key[3], uint8_t* out);
