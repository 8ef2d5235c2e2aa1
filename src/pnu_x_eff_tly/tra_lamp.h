// The lamps of the ME transition module: type and direction buttons,
// next-transition element buttons, AUTO and CUT, key cut and key auto,
// pattern limit, preview, SHIFT, ADD, PRIOR SET, the keyframe lever and
// transport buttons, each with its macro-attach state; and the clear and
// refresh of the whole transition block.  Runs on "Panel Status".
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"
#include "node/node.h"
#include "pmp_if/pmp_records.h"

// A lamp pair; level -1 leaves the lamp as it is.
struct TraLamp {
  int level;
  int colour;
  bool operator==(const TraLamp&) const = default;
};
constexpr TraLamp kTraKeep{-1, 0};

// ---- records ----------------------------------------------------------------------------------------
// Record 0..65 of a transition function 0..50, -1 for a function without a lamp.
int tra_FunctionRecord(int function);
// Kind 0: the record of function `n`; kind 1: key cut (n 0..7) or key
// auto (8..15).  Null when none.
LgDevLedStatus_t* GetPhsLedMessage(uint8_t* area, int n, int kind);

// ---- key cut / key auto rules -------------------------------------------------------------------------
// s macro lamp state, q key-transition state, bus: a bus tally of the key
// is 1, dme: its DME tally is 1; `off` the off level.
TraLamp tra_KeyCutLamp(int s, int q, bool bus, bool dme, int off);
// p the key's transition function state, take: the take-button mode is 1.
TraLamp tra_KeyAutoLamp(int s, int p, bool take, int q, bool air, int off);
// The same read from the status of key 0..7 of ME 0..5 and written to the record.
void Pnlstatus_SetTransLed_Cut(LgDevLedStatus_t* record, int me, int key, int s);
void Pnlstatus_SetTransLed_Auto(LgDevLedStatus_t* record, int me, int key, int s);
// AUTO of the module for macro lamp state s and the background's
// transition function state.
TraLamp tra_AutoLamp(int s, int bkgd_function, int off);

// ---- macro lamp state --------------------------------------------------------------------------------
// State 0..4 of the attachment of a transition button (0 none).
int pnu_x_devTlyTransLedBtnStatus(const LgDevLedStatus_t* record, int list_head, int me, int key, int assign,
                                  const LgEvConvKey_t* key_conv);

// ---- element buttons -----------------------------------------------------------------------------------
// The lamp of a next-transition element button: lit (2, 2) when `flag` is
// set, else off, then the macro-attach override for `key_conv`.  `key` is
// the element's key 0..7 (8 for none); a key whose operation is disabled
// on `command_me` is off.
void pnu_x_tra_macro_attach_led(int block, LgDevLedStatus_t* rec, bool flag, int command_me, int key,
                                const LgEvConvKey_t* key_conv);

// ---- type and direction --------------------------------------------------------------------------------
struct TraTypeLamps {
  bool type[16];  // functions 0..9, 45..50
  bool dir[3];    // d0 (function 29), d1 (28), d2 (30)
};
void set_trans_type_led(int type, TraTypeLamps* out);
void set_trans_direction_led(int type, int wipe_direction, int dme_reverse, int dme_mode, TraTypeLamps* out);
// Step 5 of the module tally for half h of ME m (command ME `command_me`).
void tra_TypeDirectionLamps(int me, int half, int command_me, TraTypeLamps* out);

// ---- node tallies --------------------------------------------------------------------------------------
void devTly_pnu_x_tra_CreateTally(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_pri_off_CreateTally(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_pri_crn_CreateTally(NODE_BODY* node, uint8_t* area, int);
void devTly_pnu_x_pri_next_CreateTally(NODE_BODY* node, uint8_t* area, int);

// ---- block clear and refresh ----------------------------------------------------------------------------
// ME and simple transition block of line 0..11; true when the simple one is detected.
bool GetMeInfo_S(int line, int* me, int* block);
void devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear(int line);
void devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh(int line);
// Device number - 1 of type button j 0..26 on a simple transition block.
inline constexpr uint8_t pnu_x_S_TransTypeBtnAssign[27] = {0, 1, 2,  3,  4,  5, 6,  7,  8, 9, 10, 11, 12, 13,
                                                           3, 0, 1, 17, 18, 2, 4, 21, 22, 7, 8,  5,  6};
void devTly_pnu_x_ME_TRANS_NoAssien_Status_Clear(int me, int off_level);
