// The ME transition module: AUTO and CUT of the background, key cut and
// key auto, preview, pattern limit, the direction rule and the
// split-fader switch, with the module's local state.  "Panel Main" only.
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"

// Node actions of the PNU_X_ME_TRANS root (transition functions of kind
// 0, key functions of kind 1, the split-fader switch).
void devAct_pnu_x_trans_module1(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_pnu_x_trans_module3(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_PNU_X_ctr_split_fader_sw(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_pnu_x_tr_auto(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
// The double-click menu page of a transition function (kind 0, codes
// up to 50): type pages by command ME, key pages (keys 3..8 not in 4K).
void devAct_pnu_x_tr_gui_menu_disp(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
// The menu page of a key: codes 8..15 key (code - 8) of the block's ME;
// 24..31, 40..47, .. 104..111 key (code mod 8) of ME 0..5.
void Pnlmain_Gui_Menu_Disp(NODE_BODY* node, const LgEvConvKey_t* key);
// Puts the vuroz ode of ME 0..11 into wipe or DME-wipe snapshot recall
// and releases the split of its keys.
void pnu_x_Flex_Pad_type_auto_sel(int dme, int me);

// New direction byte of direction button 28, 29 or 30 applied to `d`;
// `clip` keeps the bits above bit 2 (clip direction byte), else the byte
// is first reduced to its low three bits.
uint8_t pnu_x_tr_dir_rule(int code, uint8_t d, bool simple, bool clip);

// The pattern-limit set flag of command ME 0..11 (-1 and a log line
// outside); the split-fader switch state lives with the fader lever.
int Pnlmain_Getptn_limit_set(int command_me);
// Back to the start state (tests).
void TrnModule_ResetForTest();
