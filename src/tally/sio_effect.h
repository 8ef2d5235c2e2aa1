// The serial editor's key, transition, wipe, snapshot, GPI and region
// commands.  Same calling form as the crosspoint bus handlers (sio_xpt.h).
#pragma once
#include <cstdint>

// Key on and off of keys 1 to 8 (EA = ME).
void handleCmdSio_Hjn2_KEY_ON(const uint8_t* frame, int length, int channel);
// Transitions and wipes (EA = ME).
void handleME_MP2(const uint8_t* frame, int length, int channel);
// Snapshot recall (EA 0x21).
void handleSnapshot_Recall(const uint8_t* frame, int length, int channel);
// Sub snapshot recall (EA 0x21).
void handleSub_Snapshot_Recall(const uint8_t* frame, int length, int channel);
// GPI commands (EA 0x22).
void handleGPICmdSio_Hjn(const uint8_t* frame, int length, int channel);
// Timeline region selection (EA 0x22).
void handleTLKFReginSelectCmdSio_Hjn(const uint8_t* frame, int length, int channel);

// Tests: snapshot recalls go to `recorder` instead (null: to the
// snapshot memories again).
typedef struct _REGION_SELECT REGION_SELECT;
void sioEffect_RecordSnapshotForTest(void (*recorder)(REGION_SELECT* regions, int reg));
