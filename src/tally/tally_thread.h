// The "Tally" thread: once per field it re-identifies the switchers, runs
// the tally checks and applies a pending tally setup.
#pragma once
#include <cstddef>
#include <cstdint>

// Serial editor ports: {DCU unit, port code} of channels 0..7.
struct TargetHjn {
  uint8_t unit, port;
};
extern TargetHjn TargetHjn_Xpt[8];
extern uint8_t SrcNameSendFlag[311];
extern uint16_t ttally_vd_count;
// 1 once the pending tally setup has been applied.
extern uint8_t setup_init;

// Module start-up (before any thread runs) and end.
int tallyTask_startup();
int tallyTask_deletemsg();
// Field post (sub-tick 4).
int tallyTask_trig();
void Tally_ThreadRun();
void Tally_ThreadHalt();
void Tally_InitializeLocal();
void tallyApl_init();
// Waits for the field post, then one pass.
void Tally_Dispatch();
// One pass without the wait (tests).
void Tally_Pass();
void tally_check();
// Puts a message on the tally queue; msgsnd's result.
int TallyMsgq_SendSTally(const void* message, size_t size, int flags);
int TallyMsgq_GetId();
// How long tallyApl_init waits for the masters, in milliseconds (tests).
void tallyApl_SetMasterWaitForTest(int ms);
