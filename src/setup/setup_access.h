// Read accessors over the system setup, the start status word, pointers
// into the master image and the "setup" debugger group.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/dbgfunc.h"

bool Setup_IsEnable_MacroAttach_MultiExec();
bool Setup_IsDmeWipeBeep();
bool Setup_IsXptHold();
bool Setup_IsKeepBrightnessOfRedLED();
// The engineering setup's alarm item (byte 9,860; 1 = beeper on).  Without
// a mapped image: 1, the item's default.
int pnlStup_isAlarmOn();
// Colour codes; `out` may be null.  Without a mapped image *out is 0.
void Setup_GetColor_Xptpad_Me_Bkgd(uint8_t* out);
void Setup_GetColor_Xptpad_Me_Frgd(uint8_t* out);
void Setup_GetColor_Vurozode_Take_Bkgd(uint8_t* out);
void Setup_GetColor_Vurozode_Take_Frgd(uint8_t* out);
bool Setup_IsXptInhibitGlowOff();
bool Setup_IsXptKeyBusColor();
bool Setup_IsAutoTransDoubleClick();
bool Setup_IsKeyTransitionModuleOfKeyOFF();

// Start status word (low 8 bits of status), flushed to disk at once.
void Setup_SetStatus(int status);
uint8_t* SetupInitStatus_GetAuxXpt();
// A byte of the mapped master image read or written whole (relaxed), for
// bytes that one thread writes while others read them: the AUX rows'
// selected destinations ("Panel Main" writes them on a press; "Cmd
// Handler", the tally passes and the menu replies read them).
inline int Setup_ByteLoad(const uint8_t* p) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(*p)).load(std::memory_order_relaxed);
}
inline void Setup_ByteStore(uint8_t* p, int v) {
  std::atomic_ref<uint8_t>(*p).store(static_cast<uint8_t>(v), std::memory_order_relaxed);
}
uint8_t* SetupMacroAttach_Get();
int Setup_GetQwnetSource();
int Setup_GetQwnetDestination();
// Node count of a logical block 0..172; 0 for any other number.
int INISTS_Node_dt_max_get(int block);
void InitStatus_InitDataBase();
// Utility macro-attach enable (initial-status payload byte 188): 1 when
// it was 0, else 0.
void InitStatus_MacroAttachUtilly_SetToggle();

// Display functions (through any printf-like function).
void SetupPanelSys_Show(DbgPrintf_t pf, void* user);
void InitStatus_Show(DbgPrintf_t pf, void* user);

// Registers the two log displays and the "setup" command group (once
// per process).
void SetupDebugCommandInstall();
