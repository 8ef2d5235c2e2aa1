#include "tally/sio_effect.h"

// Not built yet: every frame that reaches one of these handlers is dropped.
void handleCmdSio_Hjn2_KEY_ON(const uint8_t*, int, int) {}
void handleME_MP2(const uint8_t*, int, int) {}
void handleSnapshot_Recall(const uint8_t*, int, int) {}
void handleSub_Snapshot_Recall(const uint8_t*, int, int) {}
void handleGPICmdSio_Hjn(const uint8_t*, int, int) {}
void handleTLKFReginSelectCmdSio_Hjn(const uint8_t*, int, int) {}
