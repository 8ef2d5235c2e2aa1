// The keyer modules' (blocks 117..120, modules 0..3) lamp and legend
// writers shared by every keyer tally, and the colour mix, soft edge and
// mask states the knob displays keep.  Runs on "Panel Status".
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"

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
