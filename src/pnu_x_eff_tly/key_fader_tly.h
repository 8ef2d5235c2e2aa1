// The lamps and the four slot displays of a key fader module (blocks
// 168..171, modules 0..3): delegation, CUT and AUTO TRANS of each slot,
// the transition type keys and SHIFT of the primary slot's key, the key
// snapshot section (SS, STORE, UNDO, registers), and the fader request of
// the primary slot.  Runs on "Panel Status".
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"
#include "pnu_x_eff_tly/tra_lamp.h"

// ---- writers ----------------------------------------------------------------------------------
void lgDev_pnu_x_key_fader_button_led(LgDevLedStatus_t* record, int level, int colour);
// Unlit (glow level, 1) instead while the ME is delegation-protected.
void lgDev_key_fader_led_me(int me, LgDevLedStatus_t* record, int level, int colour);

// ---- slot lamp rules --------------------------------------------------------------------------
// AUTO TRANS of a slot: a macro lamp state, take the take-button mode,
// f the key's transition function state, k its key-transition state, t
// on air; `prot` the ME is delegation-protected, `off` the off level.
TraLamp kf_AutoTransLamp(int a, bool take, int f, int k, bool t, bool prot, int off);
// CUT of a slot: c macro lamp state, bus a bus on-air flag of the key,
// dme its DME tally.
TraLamp kf_CutLamp(int c, int k, bool bus, bool dme, bool prot, int off);
// Type key position 0..6 of a transition type, -1 for none.
int kf_TypePosition(int type);

// ---- module ----------------------------------------------------------------------------------
// True when the node's block is a key fader block whose module is inhibited.
bool devTly_check_inhibit(const NODE_BODY* node);
// The key fader's fader request of (ME 0..5, key code).
void auto_dsk_fader_send(int me, int key_code);
// Overrides a type lamp by the macro attachment of its button.
void PNU_X_KEY_FADER_mac_attach_auto_set(int block, const LgDevLedStatus_t* record, int* level, int* colour);
void dsk_tra_lcd_disp(NODE_BODY* node, uint8_t* area);

// ---- node tallies ---------------------------------------------------------------------------
void devTly_PNU_X_KEY_FADER(NODE_BODY* node, uint8_t* area, int);
void devTly_PNU_X_KEY_FADER_type(NODE_BODY* node, uint8_t* area, int);
void devTly_PNU_X_KEY_FADER_ss_on(NODE_BODY* node, uint8_t* area, int);
void devTly_PNU_X_KEY_FADER_ss_off(NODE_BODY* node, uint8_t* area, int);

// ---- fader indicator -------------------------------------------------------------------------
// The LED bar of the key fader lever of block 168..171, every pass of
// "Panel Status" from the fader indicator table.
void pnu_x_dsk_pnl_fader_tally_v(int block);
// Copies the work record into the stored one and sends it when any field
// differs.  1 sent, 0 not.
int lgDev_pnu_x_key_fader_led(LgDevFaderDispStatus_t* record, const LgDevFaderDispStatus_t* work);
// Direction code of a driven key: `running` its fader direction status is
// 3 (on either switcher), v its pattern-limit value, f its transition
// function state, lever the lever direction; `before` and `nonsync` the
// slot's direction memory, updated as the settled rules say.
int kf_FaderDirection(bool running, uint16_t v, int f, int lever, uint8_t* before, uint8_t* nonsync);
// Direction memories of (module, slot), -1 outside (tests, debugger).
int Pnlstatus_GetTr_DskBforDir(int module, int slot);
int Pnlstatus_GetTr_DskNonSyncFlg(int module, int slot);
void KfFader_ResetForTest();
