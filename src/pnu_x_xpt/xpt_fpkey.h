// Key and macro pads of the Vuroz Ode: in key snapshot mode (node KEY)
// the pad selects its ME's keys, sets their transition type and recalls,
// stores, deletes and undoes key snapshots; in macro mode (node MACRO) it
// recalls, deletes, edits and stores macro registers in banks of ten,
// with event editing and pause-time entry.  Everything runs on "Panel
// Main".
#pragma once
#include <cstdint>

#include "node/node.h"

// One key snapshot request record: register (0 = key not requested), ME,
// key, attribute byte.
typedef int32_t KeySsRecord_t[4];
constexpr int kKeySsRecords = 8;

// Key select position of a pad code (0..7), -1 for another code.
int FpKey_KeyOfCode(int code);
// Key snapshot register of a register key (1..4), -1 for another code.
int FpKey_RegOfCode(int code);

// Whether the register of register key `code` is filled for the first
// current key of the node's ME.
int isKeySSFilled(NODE_BODY* node, int code);
// Fills the 8 request records for register key `code`; 0 when nothing
// can be requested.
int prepareKeyerRecallStore(NODE_BODY* node, int code, KeySsRecord_t* records);
// Transition type 8 MIX, 9 WIPE, 10 DME WIPE of the current keys.
void devAct_tr_dme_type_key(NODE_BODY* node, LG_EV_MESSAGE* event, int type);
// The local wipe (9) or DME-wipe (10) transition page of the first current key.
void devAct_pnu_x_fp_key_call_menu_tTrType(NODE_BODY* node, int type);

// Actions of the KEY and MACRO rows (node, event, converted key, row constant).
#define XPT_FPKEY_ACTIONS(X)                                                                                  \
  X(devAct_pnu_x_fp_key_Down) X(devAct_pnu_x_fp_key_Up) X(devAct_pnu_x_fp_key_Del_Down)                     \
  X(devAct_pnu_x_fp_key_Del_Up) X(devAct_pnu_x_fp_key_Keyer_Recall) X(devAct_pnu_x_fp_key_Keyer_Store)     \
  X(devAct_pnu_x_fp_key_Keyer_Delete) X(devAct_pnu_x_fp_key_Undo) X(devAct_pnu_x_fp_key_TrType_Mix)        \
  X(devAct_pnu_x_fp_key_TrType_Wipe) X(devAct_pnu_x_fp_key_TrType_DmeWipe) X(devAct_pnu_x_fp_key_to_Keysel) \
  X(devAct_pnu_x_fp_macro) X(devAct_pnu_x_fp_macro_Delete_at_recall) X(devAct_pnu_x_fp_macro_Delete_at_delete) \
  X(devAct_pnu_x_fp_macro_Banksel_at_macro) X(devAct_pnu_x_fp_macro_ExitBankSel)                           \
  X(devAct_pnu_x_fp_macro_recall_num) X(devAct_pnu_x_fp_macro_take) X(devAct_pnu_x_fp_macro_del_num)       \
  X(devAct_pnu_x_fp_macro_Edit_num) X(devAct_pnu_x_fp_macro_Bank01) X(devAct_pnu_x_fp_macro_PrevBank)      \
  X(devAct_pnu_x_fp_macro_NextBank) X(devAct_pnu_x_fp_macro_banksel_num) X(devAct_pnu_x_fp_macro_FixBankSel) \
  X(devAct_pnu_x_fp_macro_Event_next_EXP) X(devAct_pnu_x_fp_macro_Event_prev_EXP)                          \
  X(devAct_pnu_x_fp_macro_Event_ins_EXP) X(devAct_pnu_x_fp_macro_Event_mod_EXP)                            \
  X(devAct_pnu_x_fp_macro_Event_del_EXP) X(devAct_fp_macro_Event_PauseTime_EXP) X(devAct_fp_macro_Event_all) \
  X(devAct_fp_macro_AutoInsert_EXP) X(devAct_pnu_x_fp_macro_Event_Store_EXP)                                \
  X(devAct_pnu_x_fp_macro_Event_exit_EXP) X(devAct_pnu_x_fp_macro_PauseTime_Enter)                          \
  X(devAct_pnu_x_fp_macro_PauseTime_num) X(devAct_pnu_x_fp_macro_PauseTime_Exit)
#define XPT_FPKEY_DECLARE(name) void name(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
XPT_FPKEY_ACTIONS(XPT_FPKEY_DECLARE)
#undef XPT_FPKEY_DECLARE

// The four characters a pause time shows in (right-most four of " %3d").
void FpKey_FormatPause(int pause, char out[4]);

// Binds the actions above to the Flex tree's handler ids.
void XptFpKey_Bind();
// Held key-select counts back to 0 (tests).
void XptFpKey_ResetForTest();
