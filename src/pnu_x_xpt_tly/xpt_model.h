// The crosspoint block model every crosspoint tally works on: which
// blocks carry crosspoint rows, the ME bus numbers, how a bus entry of
// the switcher's status names the selected source, how a button maps to
// a source pair through the crosspoint tables and shift pages, how one
// crosspoint button's lamp is chosen, and the lookups of AUX-type buses.
// Runs on "Panel Status"; the AUX bus lookups also on "Panel Main".
#pragma once
#include <cstdint>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pmp_if/pmp_records.h"

// ---- sets and blocks ------------------------------------------------------------------
constexpr int kXptTlySets = 14;
// Crosspoint block of set 0..13 (99, 102 .. 114, 124 .. 139, 142, 143); 255 outside.
int pnu_x_xpt_SetToBlock(int set);
// The setup ME of a block: its command ME on a line with MP2 assign, else its ME.
int pnu_x_xpt_SetupMe(const LgBlockConvData* conv);
// True while the ME-enable setup of ME 0..5 leaves its rows lit (not 2).
bool pnu_x_xpt_MeEnabled(int me);

// ME bus numbers of the crosspoint rows.
enum MeXptBus : int { MEBUS_A = 0, MEBUS_B = 1, MEBUS_UTL2 = 2, MEBUS_DME_EXT = 5, MEBUS_SUB_B = 6, MEBUS_UTL1 = 15 };
extern const uint8_t kMeKeyFillBus[8];    // keys 1..8: 7, 13, 9, 11, 16, 22, 18, 20
extern const uint8_t kMeKeySourceBus[8];  // keys 1..8: 8, 14, 10, 12, 17, 23, 19, 21
// DME utility bus codes 75 (bus 15, command 0x90) and 76 (bus 2, 0x91)
// and the internal row codes the rows use on them.
constexpr int kDmeUtilCode1 = 75, kDmeUtilCode2 = 76, kDmeUtilRow1 = 119, kDmeUtilRow2 = 120;

// The parts of a bus entry's two data bytes.
struct XptBusEntry {
  bool key_source;  // the bus takes the key half of its pair
  bool on_air;      // high tally
  uint16_t pair;    // 14 bits
};
XptBusEntry pnu_x_xpt_DecodeEntry(const uint8_t* two_bytes);

// Shift mode 0, 1, 2 of a row's table; 2 reads as 1 while the panel is
// shift-locked for the A and B rows, and while the utility-mode setup is
// 0 for a row in utility mode.
int pnu_x_xpt_RowShiftMode(int table, int command_me, bool ab_row, bool utility_row);

// ---- button lamp ------------------------------------------------------------------------
struct XptLampArgs {
  uint16_t sel_pair;      // the bus's selected pair
  uint16_t btn_pair;      // the button's pair (bit 15 inhibited, 0xFFFF none)
  uint16_t partner_pair;  // the partner half's pair
  int sel_colour;         // colour of the selected lamp
  int me;                 // ME 0..5, 6 for an AUX-type bus
  int main_sub;           // 0 main, 1 sub, 2 both
  int attach_mode;        // 0 or 128
  int list_head;          // attachment list head
  int dme_row;            // 119, 120 or 255
  int macro_bus;          // macro bus code (ME), or the AUX bus id (me 6)
  int key_half;           // 1: the key half of the pair
  int bkgd_row;           // 1: an A or B row
  int setup_me;
};
// The lamp of one button, written through the lamp writer (sent on change).
void devTlyMacrolightingLed_pnu_x(const XptLampArgs& a, LgDevLedStatus_t* led);
// The unlit lamp of a source: glow level and white, or the source's user
// colour; an inhibited pair is dark unless the inhibit glow setup keeps it.
void pnu_x_GetXptSourceColor(int setup_me, uint16_t pair, int half, int show_colour, int* level, int* colour);
// Panel primitive 0..881 (primitive + kind x 294) and switcher code of
// half 0/1 of pair 1..300; false when the pair has none.
bool conv_pair_no_to_primary(int pair, int half, int* prim, uint16_t* code);
// The page (0, 1) whose row buttons of command ME `command_me` hold the
// pair, 255 when none.
int pnu_x_devTly_ME_XPT_ShiftCheck(int me, int command_me, int pair, int page);
// Gives the crosspoint control this shift check (its shift lock) and the
// block model the crosspoint control's source pair of a row button.
void XptModel_Link();
// Whether row 0..3's SHIFT_ON node (KEY1, KEY2, ABUS, BBUS) is on the
// active path relative to the node.
bool pnu_x_me_xpt_PushShiftCheck(NODE_BODY* node, int row);

// ---- AUX-type bus lookups ------------------------------------------------------------------
struct AuxXptInfo {
  uint16_t button;  // crosspoint 0..299 of the bus's table, 255 none
  uint16_t pair;    // 0xFFFF none
  uint8_t tally;
  uint8_t key_flag;
};
AuxXptInfo aux_xpt_info_get(int bus_id, int default_key_flag, int back);
// Crosspoint 0..299 of the bus's table that holds the pair; 255 when none.
int pair_id_to_aux_xpt(int pair, int bus_id);
// True while the switcher's DME link setting of a DME bus's group (DMEs
// 1..4 for ids up to 82, else 5..8) is 0, linked.
bool dme_group_linked(int bus_id);
// 1 key half, 2 video half, 0 otherwise.
int pnu_x_checkBusIsKey(int bus_id);
// 1 with the bus entry's use-key-source bit in *flag when the bus is known.
int getUseKsrc(int bus_id, int* flag);

// Macro-attach status of AUX crosspoint buttons: the attached register
// or its lamp state; -1 when none.
int devTlyAuxXptBtnStatus(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int bus_id, int list_head,
                          int key_flag, int near_far);
int devTlyAuxXptLedBtnStatus(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int bus_id, int list_head,
                             int key_flag, int near_far);
int devTlyMeAuxXptLedBtnStatus(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int me, int bus_id,
                               int list_head, int key_flag, int near_far);
