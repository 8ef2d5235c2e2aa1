// The key fader modules (blocks 168..171, modules 0..3): CUT and AUTO
// TRANS of the four key slots, delegation, transition type, the key
// snapshot section and the menu pages, with the modules' flags.
// "Panel Main" only; the tallies read the flags without a lock.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

// True when the node's block is a key fader module whose inhibit setup
// byte is 1.
bool devAct_check_inhibit(const NODE_BODY* node);

void devAct_PNU_X_KEY_FADER_shift(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_trans(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_dele(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_type(NODE_BODY* node, LG_EV_MESSAGE* event, int shift);
void devAct_PNU_X_KEY_FADER_dsp(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_ss(NODE_BODY* node, LG_EV_MESSAGE* event, int mode);
void devAct_PNU_X_KEY_FADER_ss_store(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_dsp_rev(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_yobi(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_KEY_FADER_tr_gui_menu_disp(NODE_BODY* node, LG_EV_MESSAGE* event);

// Module flags (module 0..3; -1 and a log line outside).
int Pnlmain_GetPNU_X_G_dk_ss_store_sw(int module);
int Pnlmain_GetPNU_X_G_dsk_kss_undo(int module);
void Pnlmain_SetPNU_X_G_dsk_kss_undo(int module, int value);
// The delegation word of module 0..3 (two bits per slot; 0 outside).
int Pnlmain_GetDskFaderDelegation(int module);
// Number of the module's delegation keys held (-1 outside).
int Pnlmain_GetPNU_X_Tr_dsk_key_del_push_flg(int module);
// Menu page texts of the key's local wipe / DME-wipe transition (ME
// 0..5, key 0..7); "" and a log line outside.
const char* Pnlmain_GetPageLocalTransWipe(int me, int key);
const char* Pnlmain_GetPageLocalTransDMEWipe(int me, int key);

void KeyFader_ResetForTest();
