// Module output store and the "PMP Output" thread.
//
// The store keeps one output record per LED button, LCD button, LED,
// character display, fader display and key-priority display of every
// unit, plus the panel-wide outputs (buzzer, touch beep, brightness,
// user colours).  Records arrive on the output queue (unit id + 1000)
// and are sent at once; every field the thread sends the field tick,
// the panel-wide work and at most 100 pending records.
//
// The store is guarded by the output store lock (PmpOutput_Mutex): the
// functions below that touch it expect the caller to hold it, except
// the thread functions and the queue senders.  The thread sends the
// frames of a message after it has let the lock go (PmpFrame_HoldBegin).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pmp_if/ky_config.h"

constexpr int OUTPUT_BODY_MAX = 1516;
constexpr int OUTPUT_RESEND_PER_FIELD = 100;
constexpr uint32_t OUTPUT_QUEUE_LIMIT = 20340736;

// Panel-wide pending bits.
constexpr uint32_t PMP_EXT_BUZZER = 0x8;
constexpr uint32_t PMP_EXT_OLED = 0x10;
constexpr uint32_t PMP_EXT_TOUCHBEEP = 0x20;
constexpr uint32_t PMP_EXT_LCD = 0x40;
constexpr uint32_t PMP_EXT_USER_COLORS = 0xF87;
// Pending bit of user colour n (0 to 7), 0 for others.
uint32_t PmpExt_UserColorBit(int n);

// ---- queue ---------------------------------------------------------------
int outputTask_startup();
int outputTask_deletemsg();
int OutputMsgq_GetId();
// msgsnd of a queue message (type word and body) with the body size and
// flags of the caller.
int OutputMsgq_Send(const void* msg, size_t body_size, int flags);
// Posts the field tick (category VD, body of 4 bytes) without blocking.
int Output_SendVdTrig();
// Posts one output record (PHS_DEV, sub-category 1) without blocking.
// 0, or -1 when the queue is absent or full (the caller may retry).
int Output_PostRecord(const void* record, size_t size);

// ---- thread ----------------------------------------------------------------
void Output_ThreadRun();
void Output_ThreadHalt();
// One blocking receive and its handling.
void Output_Dispatch();
// Handles one message body (category, sub-category, payload); takes the
// output store lock and sends the message's frames after it.
void Output_HandleMessage(const uint8_t* body, int size);

// ---- store -------------------------------------------------------------------
void KyDataInit();
void pmpSetUnitTable(int line, int unit);
void pmpClrUnitTable();
// Applies one output record of `size` bytes.
void KyDataUpdate(const uint8_t* record, int size);
// The per-field step.
void KyDataOutput();

void PmpSetKyDataReqAll();
void PmpSetKyDataReqLine(int line);
void PmpSetKyDataReqUnit(int line, int unit);
void PmpSetKyDataReqDevice(int line, int unit, int kind);
void PmpSetKyDataRequest(int line, int unit, int kind, int number);
void PmpSetKyDataReqTouchBeepDevice();
void pmpRecovSleepMode();

// ---- what others read -------------------------------------------------------------
bool Output_IsAsleep();
const KyUnitDesc_t* Output_GetUnitDesc(int line, int unit);
// Stored record of a device (number 1-based), or null.
const uint8_t* Output_GetRecord(int line, int unit, int kind, int number);
bool Output_IsPending(int line, int unit, int kind, int number);
uint32_t Output_GetExtPending();
struct OutputSleepInfo {
  bool armed;
  bool asleep;
  uint64_t idle;
};
OutputSleepInfo Output_GetSleepInfo();
int64_t Output_GetRebootTime();

// ---- logs and names -------------------------------------------------------------------
void OutputLog_Initialize();
void OutputLog_Put(const uint8_t* record, int size);
const char* Output_GetString_LedStatus(uint32_t code);
const char* Output_GetString_LedButtonStatus(int state);
const char* Output_GetString_LedColorStatus(int color);
