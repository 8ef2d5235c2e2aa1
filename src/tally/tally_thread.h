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
// Set when a recomputation starts (the tally computation takes them).
extern uint8_t tally_init_flg, tally_init_flg2;
extern uint16_t slow_dest_counter;
// The output-assignment timer: running, fields left, and the done flag
// (a recomputation trigger).
extern uint8_t tallyOutAssign_running, tallyOutAssign_done;
extern uint16_t tallyOutAssign_timer;

// Module start-up (before any thread runs) and end.
int tallyTask_startup();
int tallyTask_deletemsg();
// Field post (sub-tick 4).
int tallyTask_trig();
void Tally_ThreadRun();
void Tally_ThreadHalt();
void Tally_InitializeLocal();
void tallyApl_init();
// Waits for the field post, then one pass over the fields the system
// field counter (`VdCounter`) counted since the last pass.
void Tally_Dispatch();
// One pass without the wait, over `fields` fields (0: a pass in a field
// an earlier pass already had): the re-read counter advances by as many.
void Tally_Pass(int fields = 1);
// Fields from the last pass's field count to `now` (the system field
// counter); the first pass counts one.
int tally_FieldsSince(uint32_t now);
void tally_check();
// The Tally thread's own steps of the checks.
void tallyOutAssign_StartTimer(int fields);
void tallyOutAssign_Step();
// Collects (and clears) the field's recomputation triggers: 1 when any fired.
int tallyTriggers_Collect();
void tallyRecompute_Start();
// The tally queue carries two kinds of message, told apart by their type
// word and each taken in its own order: the serial editor frames of the
// DCUs (taken in the pass, after the checks) and the menu's tally setup
// messages that "Panel Main" hands over (taken at the start of the pass,
// see tallyStupCmd_Post).
enum : long { kTallyMsgSerial = 1, kTallyMsgMenuItem = 2 };
// Puts a message on the tally queue; msgsnd's result.
int TallyMsgq_SendSTally(const void* message, size_t size, int flags);
int TallyMsgq_GetId();
// How long tallyApl_init waits for the masters, in milliseconds (tests).
void tallyApl_SetMasterWaitForTest(int ms);
