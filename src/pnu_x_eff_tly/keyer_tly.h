// The keyer modules' (blocks 117..120, modules 0..3) lamp and legend
// writers shared by every keyer tally, and the colour mix, soft edge and
// mask states the knob displays keep.  Runs on "Panel Status".
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"
#include "pnu_x_eff/keyer.h"

// Lamp states of a keyer LED (the state is kept in the record's mode word).
constexpr int kKeyerLedOff = 0, kKeyerLedOnAir = 1, kKeyerLedKnob = 2, kKeyerLedOn = 3, kKeyerLedDark = 255;

// (level, colour) of a lamp state; `glow` the off level.
void keyer_LedPair(int state, int glow, int* level, int* colour);
// Writes and sends the state when the mode word, level or colour differ
// from what is stored; true when sent.  Nothing for a missing record.
bool lgDev_keyer_led(LgDevLedStatus_t* record, int state);
// State 0 instead while the ME is delegation-protected.
bool lgDev_keyer_led_me(int me, LgDevLedStatus_t* record, int state);
// The LED record of the first of the module's 40 buttons carrying
// function `code`, null when none does.
LgDevLedStatus_t* PNU_X_Keyer_getLedMessId(int module, uint32_t code);
// The lamp of DME channel button 0..7.
LgDevLedStatus_t* get_keyer_phs_led_message_id_dme(int channel, int module);
int devTly_PNU_X_keyer_Duallink_DmeChk();
// Legend display 0..7 of the assignable buttons and DME on-air lamp 0..7
// of module 0..3; null outside.
LgDevCharDispStatus_t* keyer_LegendRecord(int module, int n);
LgDevLedStatus_t* keyer_DmeOnAirLed(int module, int channel);

// Legend of an assignable button: `text` (lines separated by '|') and a
// value; sent when the text or the value differ.  True when sent.
bool PNU_X_disp_3lineset(LgDevCharDispStatus_t* record, const char* text, int value);
// Knob display of two lines; sent when either line differs.
bool PNU_X_disp_2lineset(LgDevCharDispStatus_t* record, const char* line1, const char* line2);
// Every lamp of the module off, its DME on-air lamps dark, its legends
// and knob displays blank.
void PNU_X_disp_AllOff(int module);

// Tally of the keyer tree's root: the ME, key and key transition
// delegation lamps, the extra buttons and the unused buttons of the
// node's module; everything off and blank while the module is inhibited
// and the key control module status item is 0.
void devTly_PNU_X_keyer_dele(NODE_BODY* node, uint8_t* area, int);

// Colour mix, soft edge and mask state of (module 0..3, ME 0..5, key
// 0..7); -1 (and an "Over" log) for an argument out of range.
int Pnlstatus_GetColorMix(int key_no, int me_no, int key_wk);
int Pnlstatus_GetS_Edge(int key_no, int me_no, int key_wk);
int Pnlstatus_GetM_Mask(int key_no, int me_no, int key_wk);
// Their writers, for the knob displays; nothing is stored (and an "Over"
// log) for an argument out of range.
void Pnlstatus_SetColorMix(int key_no, int me_no, int key_wk, uint8_t state);
void Pnlstatus_SetS_Edge(int key_no, int me_no, int key_wk, uint8_t state);
void Pnlstatus_SetM_Mask(int key_no, int me_no, int key_wk, uint8_t state);
// The key's `mask_sel` state (225/3), kept beside the three above.
int Pnlstatus_GetMaskSel(int key_no, int me_no, int key_wk);
void Pnlstatus_SetMaskSel(int key_no, int me_no, int key_wk, uint8_t state);

// ---- knob assignments and displays ----------------------------------------------------------
constexpr int kKeyerKnobs = 5, kKeyerVolAsgnSize = 128;
// Knob lists {length, entries} per module and knob as built by the last
// pass, the lists last handed to the knob path, and per module the
// effect region channel byte handed with them.
extern uint8_t keyerVolAsgn[kKeyerModules][kKeyerKnobs][kKeyerVolAsgnSize];
extern uint8_t last_keyerVolAsgn[kKeyerModules][kKeyerKnobs][kKeyerVolAsgnSize];
extern uint8_t last_effRegionCH[kKeyerModules];
// Works out the knob lists of the node's module, asks the switcher for
// their values, hands changed lists over and writes the knob displays.
void devTly_PNU_X_keyer_anlog_read(NODE_BODY* node, uint8_t* area);
// Hands the module's changed lists (or all, after an effect region
// channel change) to the knob path, then clears the lists.
void devTly_PNU_X_keyer_VolAsgn(int module);
// Knob display 0..4 of the module: the record's name over its value.
void PNU_X_knob_dt_disp_set(uint8_t* area, int knob, const void* record, int module);
// Cuts the decimals of a knob value by page and name (in place).
void PNU_X_knob_trim(int page, const char* name, char* value);
// Resizer parameter list {11, host, 10, 0, 7, ME, 227, 0, 1, key, 64, parameter}.
void set_keyer_vol_asgn_rszr(int module, int knob, int me, int command, int key, int parameter);
// A read request (packet id 10) to the host on behalf of the ME.
bool spp_send(int host, const uint8_t* request, int length, int me);
// First value byte of key entry 0..15 (8..15 the sub keys) of (ME,
// command, sub-command) in unit 1's image; 0 before it arrived.
int keyer_KeyEntryState(int me, uint8_t command, uint8_t sub, int key_index);
// Last byte of the key's resizer item (227, table, item); 0 before it arrived.
int keyer_ResizerEntry(int me, int key, uint8_t table, uint8_t item);

// ---- key and key transition tallies -----------------------------------------------------------
// Tally of KEY_M and KEY_S_M: legends, function lamps, resizer, DME
// lamps, knob page and MORE, then the knob displays.
void devTly_PNU_X_keyer_type(NODE_BODY* node, uint8_t* area, int);
// Tally of TRA_M and TRA_S_M.
void devTly_PNU_X_keyer_tra_mode(NODE_BODY* node, uint8_t* area, int);

void KeyerKnobTly_ResetForTest();
