// The lamps of the four rows of an ME crosspoint block (A, B, key 1,
// key 2: source buttons, row SHIFT, XPT HOLD, SHIFT ALL and
// delegation-shift lamps), the key rows in utility and delegation mode,
// the utility bus of a utility slot, and Clear and Refresh of a whole
// crosspoint block.  Runs on "Panel Status" once per field; every lamp is
// written through the LED writer, which sends only changes.
#pragma once
#include <cstdint>

#include "node/node.h"
#include "pmp_if/pmp_records.h"

// Tally callbacks of the row nodes ABUS, BBUS, KEY1, KEY2.
void devTly_pnu_x_me_xpt_abus(NODE_BODY* node, uint8_t* area, int arg);
void devTly_pnu_x_me_xpt_bbus(NODE_BODY* node, uint8_t* area, int arg);
void devTly_pnu_x_me_xpt_key1(NODE_BODY* node, uint8_t* area, int arg);
void devTly_pnu_x_me_xpt_key2(NODE_BODY* node, uint8_t* area, int arg);

// Row selectors: key 1 0, key 2 1, A 2, B 3.
int devTly_PNU_X_ME_XPT_bus_common(int row, NODE_BODY* node, uint8_t* area);
void devTly_PNU_X_ME_XPT_MeXpt_bus(int ab, NODE_BODY* node, uint8_t* area);
void devTly_pnu_x_me_xpt_MeXpt_key(int key_row, NODE_BODY* node, uint8_t* area);

// One row: switcher bus (or 255 with DME code 75/76), LED row 0..3,
// selected pair or -1, high tally, use-key-source bit, shift mode and
// background-row flag (1 for A and B).
void pnu_x_me_xptTally(NODE_BODY* node, int bus, int dme_code, int led_row, int sel_pair, int high_tally,
                       int use_key_source, uint8_t* area, int shift_mode, int bkgd_row, int block);

// The bus of utility slot 0..3 (key 1, key 2, A, B rows) of a setup ME
// by the utility-mode assignment; always 1.
struct UtilBus {
  int pair;       // -1 none
  int tally;      // 0, 1
  int key_source; // use-key-source bit
  int bus;        // switcher ME bus
  int dme_code;   // 75, 76, or 255
};
int UtilMode_Get_MeXpt_bus(int slot, int me, int setup_me, int main_sub, UtilBus* out);

// Pair of row button `button` on `page` 0/1 of the row of command ME
// `command_me` (bit 15 inhibited where crosspoint control says so),
// 0xFFFF none.
uint16_t pnu_x_me_xpt_ButtonPair(int me, int command_me, int button, int page);

// The entry of bus 0..23 of ME 0..5: its pair, its on-air bit through
// the system tally, its use-key-source bit.
void pnu_x_me_xpt_ReadBus(int me, int bus, int* pair, int* tally, int* key_source);

// The macro engine's macro bus code of a switcher ME bus (-1 when none).
int MeXptSspBusToMacroBus_Default(int bus);

// Clear (sends every lamp unlit) and Refresh (marks every record for a
// resend) of crosspoint set 0..13 with detected hardware.
void devTly_PNU_X_ME_XPT_LgBlock_Status_Clear(int set);
void devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh(int set);
bool is_me_detect_lgblock_xpt(int set);

// Key-bus utility row on LED row 0..3 of a block: the row's bank of 36
// utility buttons (bank of the row's slot in the initial status), the
// last one on the row's SHIFT lamp.  Each button lights by its action
// mode (selection, macro register, shot-box register or utility function
// state) with its macro attachment over it; while the utility menu
// shortcut mode is on, every button blinks, the selected one green.
void devTly_PNU_X_MeXpt_KeyBusUtil(int block, uint8_t* area, int led_row);
// The colour of key-bus utility button 0..359 on its LED record with its
// macro attachment in the block's list: (3, 4) while the attached macro
// runs, (3, 2) while it is armed; otherwise `colour` and *level stay.
int MacroAttachi_GetLedColor_KeyBusUtil2(int block, const LgDevLedStatus_t* led, int colour, int button, int* level);

// ---- AUX-type buses on ME rows -------------------------------------------------------------------
// One button of a row that shows an AUX-type bus: the ME-AUX lamp.
struct MeAuxLampArgs {
  uint16_t sel_pair;     // the bus's selected pair, 0xFFFF none
  uint16_t btn_pair;     // the button's pair with the inhibit bit, 0xFFFF none
  int sel_colour;        // colour of the selected lamp (9 on air, 2)
  int attach_mode;       // 0 or 128
  int list_head;         // attachment list head
  int me;                // ME 0..5
  int bkgd_row;          // 1: an A or B row
  int setup_me;
  int bus_id;
  int key_flag;
  int near_far;
  bool meaux_delegated;  // the ME has an ME-AUX delegation
};
void devTlyMeAuxMacrolightingLed2(const MeAuxLampArgs& a, LgDevLedStatus_t* led);
// Kind 0..5 of a bus-status block 86..176 (-1 for a block without one).
int pnu_x_MeAux_BlockKind(int block);
// The row table id an ME-AUX row uses for a bus-status block: the command
// ME's own row table for a block with a kind, else the block itself.
int pnu_x_MeAux_AuxtoMeBlock(int block, int command_me);
