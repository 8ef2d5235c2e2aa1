// Keyframe status commands: the region writes, the status reads a client
// mirrors a channel with, and the per-client change flags merged once per
// field from the control table rows.
#pragma once
#include <cstdint>

#include "keyframe/kf_ctrl.h"

// Per client (table id 0-7) and channel: the change bytes and attribute
// change bytes not yet read, and the requests to clear them next field.
extern uint8_t l_cKfStat[8][16][5];
extern uint8_t l_cKfAttr[8][16][32];
extern uint8_t l_cKfStatClearFlag[8][16];
extern uint8_t l_cKfAttrClearFlag[8][16];

void kfcStatInitFirst();
void kfcStatWrite(int port, const uint8_t* command, int length, KF_REGION* region);
void kfcStatReadV2(int port, const uint8_t* command, int length, KF_REGION* readRegion);
// The per-field pass of a channel: 0 while a register command stage is pending, else 1.
int kfcStatMain(int channel);
// The packed keyframe list of a channel from `start` to `end` (timecodes
// with the one-hour offset) into `out`; the bytes written.
int kfcStatGetMultiKfPackedV2(int channel, const uint8_t* start, const uint8_t* end, uint8_t* out);
// The keyframe loop record: 0, end, 0, start, count and flag bit 7, passes left and on (6 bytes).
int kfcStatLoopGet(int channel, uint8_t* out);
// Debug print of the control tables and the change flags.
void kfcStatDispAllTable();
