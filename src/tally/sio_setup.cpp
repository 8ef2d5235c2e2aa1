#include "tally/sio_setup.h"

// Not built yet: every frame that reaches a setup handler is dropped.
void handleSetupControl_Xpt(const uint8_t*, int, int) {}
void handleSetupControl_Xpt2(const uint8_t*, int, int) {}
void handleSetupControl_SrcName(const uint8_t*, int, int) {}
