// Key snapshots: the switcher keeps four registers per key (8 keys of
// ME1-ME5 and P/P); the panel sends store, recall and undo commands and
// mirrors the switcher's key-snapshot status for its lamps and displays.
#pragma once
#include <cstdint>

constexpr int KSS_MES = 6, KSS_KEYS = 8, KSS_REGS = 4;
constexpr int KSS_BLOCK_BYTES = 2160;

// ME index 0..4 (ME1-ME5) to region code 1..5, 5 (P/P) to 19; -1 otherwise.
int kss_IndexToRegion(int me);

// Request entries {register (0: skip), ME index, key, unused}.
typedef int32_t KssEntry[4];

// Attribute and recall of one key in one synchronization; 1.
int K_SS_SnapShot_recallOneRgn(int me, int key, int reg, int attr);
// The same sent at once; 0 (with a log line) when a send failed.
int K_SS_SnapShot_recallOneRgn_NoSync(int me, int key, int reg, int attr);
// A recall of several keys recorded as macro event 17 for the device of
// `event` (its first bytes, null: none) and run through the macro engine's
// command generator; 1.
int K_SS_SnapShot_recallMultRgn_Mac(const struct _LG_EV_MESSAGE* event, const KssEntry* entries, int count);
// Runs a recorded event 17 whose head is the first of `cells` cells (20
// bytes each): each data cell's key recall, in one synchronization.
void MacroCmdGenKeySnapshot(const uint8_t* event, int cells);
// 1 stored; 0 stopped at a locked register (error beep).
int K_SS_SnapShot_storeMultRgn(const KssEntry* entries, int count);
void K_SS_SnapShot_recallUndoMultRgn(const KssEntry* entries, int count);

// Status setters for the switcher's answers; out-of-range values are ignored.
void K_SS_SnapShot_setReg(int block, int me, int key, int reg);
void K_SS_SnapShot_setEmptySense(int block, int me, int key, int r, int flag);
void K_SS_SnapShot_setRegionLock(int block, int me, int key, int r, int flag);
void K_SS_SnapShot_setLabale(int block, int me, int key, int r, const char* text, int length);
void K_SS_Region_setSSCurRegNo(int me, int key, int reg);

// Status getters (register 1..4).
int K_SS_Region_getSSCurRegNo(int me, int key);
int K_SS_Region_getSSCurRegNo_Disp(int me, int key);
// The label or "KEY_SS0n"; the null variant gives null for an empty label.
// Valid for the next three label reads on the same thread.
const char* K_SS_Region_getSSLabel(int me, int key, int reg);
const char* K_SS_Region_getSSLabelOrNull(int me, int key, int reg);
int K_SS_Region_SSisFilled(int me, int key, int reg);
int K_SS_storeUtilModeGet();

// The mirror back to empty (tests).
void K_SS_clearMirror();
