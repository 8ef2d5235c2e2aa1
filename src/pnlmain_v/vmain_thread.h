// "Panel Main V": the thread of the analogue controls.  Once per field it
// drains its own queue (unit id + 1020) of lever, knob, trackball and
// joystick records posted by the input scan, hands each to its handler
// and runs the per-field steps of the lever logic.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- start, stop, wake-up ------------------------------------------------------------
// Module initialisation: the semaphore and the queue (replaced when it
// still holds messages, byte limit 1,528,000).  0, or -1 without a queue.
int v_main_startup();
// Posts the per-field semaphore: 0, or -1 before v_main_startup.
int v_main_trig();
// Removes the queue (module finalisation); the result of the removal.
int v_main_deletemsg();
// Creates "Panel Main V" at priority 60 / halts it (from "Panel Main").
void Vmain_ThreadRun();
void Vmain_ThreadHalt();

// ---- the queue --------------------------------------------------------------------------
int PnlmainVMsgq_GetId();
// msgsnd of a queue message (type word and body); the result of msgsnd.
int PnlmainVMsgq_Send(const void* message, size_t size, int flags);

// ---- the pass -----------------------------------------------------------------------------
// One field: waits for the semaphore, then runs Vmain_Pass.
void Vmain_Dispatch();
// The pass itself (no wait): the drain, then the per-field lever steps
// and the operation summary.
void Vmain_Pass();

// ---- urgent send ----------------------------------------------------------------------------
// duvApl_send(target, packet, length, 1 urgent, 0); the low byte of its result.
int v_main_sendMess(int target, const uint8_t* packet, int length);
// Tests only: every urgent send goes to `sink` instead (null: the link).
typedef int (*VmainSendSink)(int target, const uint8_t* packet, int length);
void Vmain_SetSendSinkForTest(VmainSendSink sink);
