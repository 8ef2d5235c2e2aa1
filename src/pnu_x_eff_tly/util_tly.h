// The utility modules' lamps and legends (blocks 122 and 123, modules 0
// and 1): the bank keys, the keyframe control keys and the 24
// memory-recall keys, whose content follows the selected bank (utility
// legends 0..19, macro edit keys 20, keyframe edit keys 21, transition
// rate keys 22..24).  Runs on "Panel Status".
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"

// Tally of the utility block's root node.
void devTly_pnu_x_Util(NODE_BODY* node, uint8_t* area, int);
// The 24 keys of bank 20 (macro edit) and bank 21 (keyframe edit).
void devTly_pnu_x_Macro(NODE_BODY* node, uint8_t* area, int bank);
void devTly_pnu_x_notMacro(NODE_BODY* node, uint8_t* area, int bank);
// The keys of the bank that open ten-key links, lit by the active link
// kind.
void devTly_pnu_x_TenKeyLink(int kind, uint8_t* area, int bank);
// One rate key of banks 22..24: target name over its current rate.
void devTly_pnu_x_trns_rate(uint8_t* area, int code, int bank, int key);
// Line 2 of a rate key: the rate of (ME 0..5, second program 0/1, key
// code 0 or 32 + key, key 0..7) as frames (" 125") or time (" 5:00").
void pnu_x_trns_rate_set(LgDevLcdStatus_t* image, int me, int sub, int key_code, int key);

// The legends of banks 20 and 21 are drawn again on the next pass
// (module 0 or 1); a bank key and a module reconnect clear the flag.
void SBU_SbUtil_clearLegendsDrawn(int module);
// The utility blocks were (re)connected: their legends are drawn again.
void devTly_pnu_x_Util_LgBlock_Status_Refresh();

// The device tally a utility function row shows (display kinds 5 and 6):
// rows 179..186 and 190 the transport lamp code of their function for
// the reference devices, 187 and 188 the shuttle and jog mode, 193..204
// device row - 192 within the selected and reference devices; 0 for any
// other row.
int devTly_UtilDevTally(int row);

void UtilTly_ResetForTest();
