// Next transition and key priority: the BKGD, key, KEY PRIOR, ALL, ADD,
// SHIFT and PRIOR SET buttons of the ME transition module, with the
// panel's copy of the next-transition set and the held-button count of
// each ME row.  "Panel Main" only.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

// Element codes: 11 background, 12..19 keys 1..8, 20 key priority.
// Function codes 22..25 are keys 1..4 while the block's SHIFT is off, else
// keys 5..8; every other code is returned as it is.
int pnlmain_conv_detail_trans_type_id(int block, int code);
// Sets the element's bit in a next-transition word (bit 15 background,
// 14..11 keys 1..4, 10 key priority, 6..3 keys 5..8); other codes leave it.
uint16_t set_trn_next_key_buf(int element, uint16_t word);
// True when the element may be operated: every code but 12..19, and a
// key whose key operation is enabled on the command ME.
bool IsKeyInhibit(int command_me, int element);
// The new priority byte of a group of four keys (2-bit ranks, the first
// key in bits 7-6) when key `pos` (0..3) of the group is pressed.
uint8_t pnu_x_pri_rank_rule(uint8_t group, int pos);

// Node actions of the transition tree.
void devAct_pnu_x_pri_off_add(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int add);
void prior_set_off_add_to_on(NODE_BODY* node, LG_EV_MESSAGE* event);
void prior_set_off_add_to_off(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_pnu_x_tr_all(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_pnu_x_tr_pri_set(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_pnu_x_tr_shift_on(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_pnu_x_tr_shift_off(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_pnu_x_pri_on_keypri_off(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_pnu_x_pri_on_keypri_on(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
// Priority of one key; `element` 0 current, 1 next.
void devAct_pnu_x_pri_key_set(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int element);
// Background double click: the keys with a key transition join the
// next transition.
void devAct_pnu_x_tr_BkdgDoubleClick(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);

// The held-button count of ME row 0..5 while a simple transition block's
// own background-only command goes out: raised by one unless already at
// ten (true when raised); lower only what was raised.
bool TrnNext_HeldRaise(int row);
void TrnNext_HeldLower(int row);
// The row's next-transition word and held count (-1 outside), for the
// debugger and tests.
int TrnNext_KeyBuf(int row);
int TrnNext_Held(int row);
void TrnNext_ResetForTest();
