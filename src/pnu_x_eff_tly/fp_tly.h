// The Vuroz Ode of each ME row (node tree PNU_X_ME_FLEX): the tallies of
// its mode nodes, its common lamp frame, the UNDO flash flags, the rate
// entry page, the wipe snapshot pages and the Clear and Refresh of its
// status records.  Runs on "Panel Status"; the flags are set on "Panel
// Main".
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"

// Mode lamp indexes (LED records 29..36).
enum FpModeLamp : int {
  FPM_KEY, FPM_WIPE_SS, FPM_DME_WIPE_SS, FPM_SNAPSHOT, FPM_MASTER_EFFECT, FPM_SHOTBOX, FPM_MACRO, FPM_TRANS_RATE
};

// ---- UNDO flash flags, one per block (0..172) ----
void Pnlstatus_SetFlag_FlexKeyUndoFlash(int block, int flag);
int Pnlstatus_GetFlag_FlexKeyUndoFlash(int block);
void Pnlstatus_SetFlag_FlexWipeUndoFlash(int block, int flag);
int Pnlstatus_GetFlag_FlexWipeUndoFlash(int block);

// Mode lamps with `index` lit, UNDO/DELETE by the index, BANK and the 26
// bank lamps unlit.
void Pnlstatus_SetVurozOdeLed(int block, uint8_t* area, int index);

// ---- node tallies ----
void devTly_pnu_x_fp_key(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_key_del(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_snapshot(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_snapshot_recall(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_snapshot_store(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_snapshot_undo(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_snapshot_banksel(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_effect(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_effect_recall(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_effect_banksel(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_shotbox_recall(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_shotbox_banksel(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro_recall(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro_banksel(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro_Store(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro_Delete(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro_PauseTime(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_macro_Expanse(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fpDispTrans(NODE_BODY* node, uint8_t* area, int);
// Wipe (kind 1) and DME wipe (kind 2) snapshot register pages and their
// pattern-number entry pages.
void devTly_pnu_x_fp_WipeSnapShot_COM(NODE_BODY* node, uint8_t* area, int kind);
void devTly_pnu_x_fp_WipeSnapShot(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_DME_WipeSnapShot(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_WipeSnapShotPtnNo_COM(NODE_BODY* node, uint8_t* area, int kind);
void devTly_pnu_x_fp_WS_PtnNo(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_fp_DWS_PtnNo(NODE_BODY* node, uint8_t* area, int);

// Rate text of the BC display from four characters (frames, or seconds
// and frames with `tc`): leading zeros blank; "  30", " 1:15".
void pnu_x_fpCreateRateDisp(char* out, const char c[4], int tc);
// A 16-bit BCD pattern number as a decimal; -1 when a digit is above 9.
int fp_PatternOfBcd(uint16_t bcd);
// The DME wipe pattern of its two status bytes (digits nibble-swapped:
// {0x21, 0x43} is 1234); -1 when a digit is above 9.
int fp_DmeWipePattern(uint8_t first, uint8_t second);

// ---- Clear and Refresh of ME row 0..11 ----
void devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear(int index);
void devTly_pnu_x_ME_FLEX_LgBlock_Status_Refresh(int index);
void devTly_pnu_x_ME_FLEX_modeSelect_LgBlock_Status_Clear(int index);
void devTly_pnu_x_ME_FLEX_NoAssien_Status_Clear(int index, int level);

void FpTly_ResetForTest();
