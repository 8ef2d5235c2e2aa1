// The utility module (logical blocks 122 and 123): its bank key row with
// the keyframe control keys, its 24 memory-recall keys (utility functions
// of banks 0..19, the macro editor's keys in bank 20, the keyframe
// editor's in bank 21, transition rate keys in banks 22..24) and the key
// bus utility buttons of the ME crosspoint rows.  Everything runs on
// "Panel Main".
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// Bank ids with a fixed meaning.
constexpr int UTL_BANK_MACRO = 20, UTL_BANK_KF = 21, UTL_BANK_RATE_FIRST = 22, UTL_BANK_RATE_LAST = 24;
// Function codes of the PRE and POST macro select buttons.
constexpr uint64_t UTL_FUNC_PRE_MACRO = 1541, UTL_FUNC_POST_MACRO = 1542;
// Keyframe ten-key link kinds the module opens or ends.
constexpr int UTL_LINK_FROM_TO = 7, UTL_LINK_MACRO_PAUSE = 11, UTL_LINK_GOTO_MACRO = 12, UTL_LINK_TRANSRATE = 13;

// ---- handlers of the block's tree (key record code 0..30: bank row,
// 32..55: memory-recall keys) ----
void devAct_pnu_x_Util_bank(NODE_BODY* node, LG_EV_MESSAGE* event, const LgEvConvKey_t* key);
// 0, or -1 when a Release ended a pending device-utility record.
int devAct_pnu_x_Util_memRcl(NODE_BODY* node, LG_EV_MESSAGE* event);

// ---- keyframe run, rewind, fast forward ----
void devAct_kfRewindAct(LG_EV_MESSAGE* event);
void devAct_kfRunAct(LG_EV_MESSAGE* event);
// Run or run again by the reference region's run status; also the macro
// replay's and the timeline's remote run.
void devAct_kfRunExec(const REGION_SELECT* regions, const REGION_SELECT* reference);
void devAct_pnu_x_FF(NODE_BODY* node, LG_EV_MESSAGE* event, int bank);

// ---- keyframe editing ----
void devAct_kfEditEnable(NODE_BODY* node, int press);
// With the edit enable auto-off setup on, keyframe editing off (1); else 0.
int devAct_kf_editModeSel();
// The keyframe edit enable flag of the initial status (0/1).
int GinitSts_KfEditEnableGet();
void GinitSts_KfEditEnableSet(int on);

// ---- transition rate keys ----
// Rate entry for a rate target code (high nibble ME 0..5 or 6..11 the
// second program of ME - 6, low nibble 0 background or key 1..8); 1 when
// linked, 0 for no target.
int pnu_x_trns_rate_input(LG_EV_MESSAGE* event, int code, int key);

// ---- key bus utility buttons of the ME crosspoint rows ----
// `set` the row's assignment set, `me` its ME, `row` the key bus row slot.
// The button's function code, or 0.
uint64_t pnu_x_KeyBusUtil_Push(NODE_BODY* node, LG_EV_MESSAGE* event, int set, int me, int row);

// ---- keyframe and macro range check ----
// 1 unless the range mode is 2 (from-to) and from and to are both 0 or
// both beyond the regions' last keyframe; then the from-to entry is
// cleared and 0 returned.
int Pnlmain_IsRange_FromTo(int mode, int from, int to, const REGION_SELECT* regions);
// The from-to entry back to its start: the link text of the current kind,
// range, entry flags; a set range mode becomes FROM_ON (2).
void clear_from_to();

// ---- module state ----
int Pnlmain_Getkf_ButtonFlash_REWIND();
void Pnlmain_Setkf_ButtonFlash_REWIND(int value);
// The rewind flash flag, cleared as it is read (1: one lit pass is due).
int Pnlmain_Takekf_ButtonFlash_REWIND();
int Pnlmain_Getpnu_x_Button_SHIFT();
void Pnlmain_Setpnu_x_Button_SHIFT(int value);

// ---- edit keys of banks 20 and 21 ----
// Runs edit key `key` (8, 9, 12, 13, 14, 19, 22, 23) of the bank (20
// macro, 21 keyframe), shifted or not; false when the bank and key have
// no edit member.
bool UtlEdit_Key(NODE_BODY* node, int press, int bank, int key, bool shifted);
// Flashes the key's legend once: the steady image, then the flash image.
void UtlEdit_Flash(int module, int block, int bank, int key);

void UtlModule_ResetForTest();
