// Whole-register operations: the copy, move and free of one register with
// its keyframe chains, the range reservations, and the register commands
// built on them (copy, move, swap, delete, force delete, merge), which run
// in the background step of the request's channel.
#pragma once
#include <cstdint>

// ---- primitives (1 success, 0 failure) ---------------------------------------------------------
// Copies a register with its own chains and DTBs; the used marks stay.  A
// copy that runs out of list nodes or DTBs midway leaves the destination
// freed (empty, default label) rather than half-copied.
int kfcRegCopyEfcb(int srcChannel, int srcReg, int dstChannel, int dstReg);
// The copy, then the destination's used mark follows the source's.
int kfcRegCopyForce(int srcChannel, int srcReg, int dstChannel, int dstReg);
// The copy, the destination's mark, then the source is freed.
int kfcRegMoveRegForce(int srcChannel, int srcReg, int dstChannel, int dstReg);
// Frees both keyframe chains of a register.
void kfcRegFreeDtb(int channel, int reg);
// Reserves two register ranges for writing, all or none.
int kfcRegReserve(int ch1, int from1, int to1, int ch2, int from2, int to2);
// After a move or swap: change triggers, write releases and attribute
// change flags of the destination range (on ch2), then of the source range (on ch1).
void kfcRegRelease(int ch1, int from1, int to1, int ch2, int from2, int to2);
// Frees the edit undo register 251 of every channel that uses it.
void kfcFreeEditUndoReg();
// Exchanges register `reg` of `channel` with register x of xch through
// register 252 of `channel`; false when a move fails (logged with the
// format e1, e2 or e3 of the failed move and `name`), everything moved back.
bool kfcRegSwapThrough(int channel, int xch, int x, int reg, const char* name, const char* e1, const char* e2,
                       const char* e3);
// 1 when the register is used and locked, else 0.
int kfcRegLockCheck(int channel, int reg);

// ---- register commands (the request's channel; 1 or 0, only logged) ---------------------------------
bool kfcRegCopy1(int channel);
bool kfcRegMove(int channel);
bool kfcRegSwap(int channel);
bool kfcRegDelete(int channel);
bool kfcRegForceDelete(int channel);
bool kfcRegMerge(int channel);

// Lock, unlock, dissolve and attribute over `rangeFrom`..`rangeTo` of the
// channel: each register reserved for writing while it changes (one held
// by a file transfer is skipped), its attribute change flagged.
bool kfcRegLock(int channel);
bool kfcRegUnlock(int channel);
bool kfcRegDissolve(int channel);
bool kfcRegAttribute(int channel);
// The working register's dissolve word of each channel of a region, for
// the next recall only (no request, no stage change).
void kfcRegTemporaryDissolve(uint16_t regionBits, uint16_t value);
// A dissolve word with its length cut to fps x 60 - 1 frames (bit 15 kept).
uint16_t kfcRegDissolveCut(uint16_t value);
// The label of register 0-254 of each channel of a region, unless the
// register is locked or held by a file transfer.
void kfcRegLabel(uint16_t regionBits, int reg, const uint8_t* label);

// Effect duration from a register's chain: the last keyframe's position
// minus the delay (the durations of every keyframe but the last).
uint32_t kfRegChainEffDur(int channel, int reg);
