// The two ring logs of Panel Main V: what the analogue controls sent to
// the timeline, keyframe commands (fader lever, keyframe jog) and device
// control commands (jog, shuttle and variable play).  Each has its own
// mutex; puts come from "Panel Main V" and "Panel Main".
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"

// A region set of the ten-key's region selector: six 16-bit words.
typedef struct _REGION_SELECT {
  uint16_t word[6];
} REGION_SELECT;
static_assert(sizeof(REGION_SELECT) == 12);

// Creates, clears, enables and registers both logs (once per process).
void PnlmainVLog_Initialize();

// Kind 0 (fader) is stored as command 21, 1 (keyframe jog) as 29, any
// other as 255; either region set may be null (not written).
void PnlmainVLog_SendTlmsg_Put(int kind, const REGION_SELECT* reference, const REGION_SELECT* selected, int pulse);
// Stores nothing unless the status is 2 (VAR), 3 (JOG) or 4 (SHTL).
void PnlmainVLog_SendDevCtrl_Put(int status, int module, int device_map, uint32_t fm_map, uint32_t pair_bits,
                                 int pulse);

// The debugger's operations of each log.
void SendTlmsg_log_display(DbgPrintf_t pf);
void SendTlmsg_log_clear();
void SendTlmsg_log_enable();
void SendTlmsg_log_disable();
void SendDevCtrl_log_display(DbgPrintf_t pf);
void SendDevCtrl_log_clear();
void SendDevCtrl_log_enable();
void SendDevCtrl_log_disable();
