// The 32 lamps and 16 legend displays of a key transition module (blocks
// 156..167): each button is the CUT or AUTO of one key as the setup
// assigns it, its lamp follows that key's transition, its display shows
// the key's source, rate and channels.  Runs on "Panel Status"; Clear and
// Refresh run from the block connection code.
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"

// Code of a button without a key.
constexpr uint32_t kKeyTransUnassigned = 0xFFFFFFFF;

void devTly_pnu_x_me_k_trans(NODE_BODY* node, uint8_t* area, int);
// Display 0..15 of button `code` (target ME 0..5 and key 0..7 decoded
// from it) under command ME `command_me` and main/sub assign `assign`.
void devTly_pnu_x_me_k_trans_lcd_disp(int me, int key, int command_me, uint8_t* area, int assign, uint32_t code,
                                      int display);
// The lamp of button `code`: CUT rules when `cut`, else AUTO rules.
void devTly_pnu_x_me_k_trans_cut_led(int me, int key, int list, int assign, int command_me, uint32_t code,
                                     LgDevLedStatus_t* record, bool cut);
// Area 0..11 (ME, ME + 6 for the second set).
void devTly_pnu_x_me_k_trans_LgBlock_Status_Clear(int area);
void devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh(int area);
void devTly_pnu_x_me_k_trans_local_lcd_clear(int area, int display);

void KeyTransTly_ResetForTest();
