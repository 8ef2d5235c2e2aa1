// "Panel Main": once per field it drains the panel queue (switch events
// of the input scan, node-path requests of the panel logic) and the panel
// menu queue (MENU messages of the menu link and of other panel units),
// echoes setup items and menu tallies, runs the control pass of the node
// trees, reports DCU system status and counts down the DME wipe beeps.
// Its initialisation starts "PMP Output", "Panel Status", "Panel Main V",
// "Tally" and "PMP Rx"; its halt stops them all before anything shared is
// freed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lgblock/lgblock.h"

// ---- start, stop, wake-up ----------------------------------------------------------
// Module initialisation: semaphore, the two queues, the work buffer.
int pnlMain_startup();
void Pnl_ThreadRun();
// Stops "Panel Main" (its pass loop ends and the thread is joined), then
// the five threads it started, then frees the panel singletons.
void Pnl_ThreadHalt();
// Posts the per-field semaphore: 0, or -1 before pnlMain_startup.
int pnlMain_trig();
// Removes both queues (process finalisation).
int pnlMain_deletemsg();

// ---- queues -------------------------------------------------------------------------
int PnlmainMsgq_GetId();
int PnlmainMsgq_GetIdMenu();
// msgsnd of a queue message (type word and body) with the caller's body
// size and flags; the result of msgsnd.
int PnlmainMsgq_Send(const void* message, size_t size, int flags);
int PnlmainMsgq_SendMenu(const void* message, size_t size, int flags);

// PNL_OP message: kind 0 selects the node named by `path`, kind 1 the node
// and every ancestor, in the next pass.  False without sending for a
// missing queue, kind > 1, block > 172 or a path above 127 characters.
constexpr int kPnlOpPathSize = 128;
constexpr int kPnlOpBodySize = 12 + kPnlOpPathSize;  // 140
bool Pnlmain_SendMsg_Operate(int kind, int block, const char* path);
// Copy-and-swap general message (sub-type 24) to this unit's panel menu
// queue, or to unit 1..4's on the same machine.  False (logged) when the
// queue is missing or full, the unit is unknown or the data too long.
bool Pnlmain_SendMsg_CopySwap(int length, const uint8_t* data);
bool Pnlmain_SendMsg_CopySwap_OtherPnlmain(int length, const uint8_t* data, int unit);

// ---- counters and wipe beeps ----------------------------------------------------------
void Pnlmain_CountUpPhsDevMsgCounter();
uint64_t Pnlmain_GetPhsDevMsgCounter();
// me 0..5, half 0 main / 1 sub, slot 0..63; out of range does nothing
// (the getter returns 0).
void pnlMain_SetDmeWipeBeepCount(int me, int half, int slot, uint8_t count);
void pnlMain_ResetDmeWipeBeepCount(int me, int half, int slot);
uint8_t pnlMain_GetDmeWipeBeepCount(int me, int half, int slot);

// ---- the pass -------------------------------------------------------------------------
void Pnl_InitializeLocal();
void Pnl_FinalizeLocal();
// One field: waits for the semaphore, then runs Pnl_Pass.
void Pnl_Dispatch();
// The pass itself (no wait).  It takes the module configuration lock in
// short holds (a step, a queue message), not for the whole pass.
void Pnl_Pass();
// Handlers of one queue message body of `size` bytes (category onward).
void pnlMain_decode_phsDevMsg(const uint8_t* body, int size);
void pnlMain_decode_pnlOpMsg(const uint8_t* body, int size);
void pnlMain_decode_menuMsg(const uint8_t* body, int size);
// FLASH_WR payload (file type, then the id of a registered block).
void decode_FLASHWRITE(const uint8_t* payload, int size);
// Timeline menu message: `length` bytes, the first one the code.
void tlMenuMsgRecv(int length, const uint8_t* bytes);
// General message data of a sub-type (GENERIC sub-category).
void pnlMain_decode_genMsg(int sub_type, int length, const uint8_t* data);

// The input gate (pure): true when an event of `block` with this
// conversion record passes, given the ME's delegation inhibit answer and
// the dual-ME shift flag of the record's panel line.
bool pnlMain_gatePass(int block, uint8_t assigned_me, int inhibited, uint8_t dual_me, int shift_flag);

// ---- blocks handed over in FLASH_WR messages -----------------------------------------------
// A FLASH_WR message carries the id of a block registered here, never a
// pointer: the receiver frees only what was registered, once.
typedef void (*PnlFlashRelease)(void* block);
// The id to put in the message, or 0 when the registry is full.
uint64_t pnlMain_FlashBlockRegister(void* block, PnlFlashRelease release);
// Releases a registered block: true, or false (nothing done) for an id
// that is not registered.
bool pnlMain_FlashBlockRelease(uint64_t id);

// ---- beeper and character positions ----------------------------------------------------
// Beep 0, 1 or 2 (patterns 0x11, 0x10, 0x20) when the alarm item is on and
// the output queue exists.
void Beeper_beep(int n);
// Normalised position (0..65535) of character row 1..30 / column 1..9 for
// the panel's video format; -1 out of range or for a format above 4.
int CharacterSuperGetPositionVforPIE(int row);
int CharacterSuperGetPositionHforPIE(int column);
// The same for a given format (pure).
int CharacterSuperPositionV(int format, int row);
int CharacterSuperPositionH(int format, int column);

// Test hook: `fn` runs on "Panel Main" between two holds of the
// configuration lock within a pass (null: none).
void PnlMain_SetBetweenHoldsForTest(void (*fn)());
// Back to the start state (tests only): counters, wipe beeps, first-pass
// flag, the FLASH_WR registry, the test hook.  The queues stay.
void PnlMain_ResetForTest();
