// Calls of the crosspoint control into neighbours that fill them from
// their own installers.  An empty slot gives the neutral answer said
// beside it.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"
#include "node/node.h"

struct InitStsXpt_t;

#include "lgblock/lgdev.h"

struct XptLinks {
  // Macro engine: sets the macro attach set mode (empty: nothing) and
  // reads it (empty: 0); recalls macro register 1..250 (empty: nothing);
  // MACRO TAKE (empty: nothing); records and runs a pad-page event of set
  // 0..13 and pad button b (empty: nothing).
  void (*MacroAttachSetModeSet)(int mode) = nullptr;
  int (*MacroAttachSetModeGet)() = nullptr;
  void (*Macro_Register_Recall)(int reg, int flag) = nullptr;
  void (*Macro_Take)() = nullptr;
  void (*MacroEventCmdSetXptPadPage)(int set, int b) = nullptr;
  // Ten-key and register recall: a preference key's LED record with its
  // mode word.  Empty: not sent.
  void (*PrefsEvent_SendLedMessage)(void* led_record, int mode) = nullptr;
  // Crosspoint shift: shift off on every ME and AUX row.  Empty: nothing.
  void (*devAct_Xpt_Shifh_off_All)() = nullptr;
  // Macro engine: records and runs an ME crosspoint event of an A/B row
  // with both halves' pairs, of a key row with its flag, and an AUX
  // crosspoint event (empty: nothing); the attach mode of a crosspoint
  // button (empty: 0, no attachment); the switcher/macro bus numbering
  // (empty: -1).
  void (*MacroEventCmdSetMeXpt_MP2)(const LgDevEntry_t* event, int me, int bus, int pair, int sub_pair, int value,
                                    int main_sub) = nullptr;
  void (*MacroEventCmdSetMeXpt)(const LgDevEntry_t* event, int me, int bus, int pair, int value,
                                int main_sub) = nullptr;
  void (*MacroEventCmdSetAuxXpt)(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far) = nullptr;
  int (*MacroAttachMeXptButtonMacroModeGet)(int pair, int sub_pair, const LgDevEntry_t* event, int me, int main_sub,
                                            int value, int one, int macro_bus) = nullptr;
  int (*MeXptSspBusToMacroBus)(int bus) = nullptr;
  int (*MeXptMacroBusToSspBus)(int bus) = nullptr;
  // Effect module control: the frame-memory menu page of a source value
  // (empty: nothing).
  void (*devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg)(int value) = nullptr;
  // AUX rows: the DME dual-link check (empty: 0) and whether a bus id may
  // be used (empty: 0).  ME-AUX rows: the bus id of a block's ME-AUX
  // delegation (empty: -1).
  int (*devAct_AuxDuallink_chk)() = nullptr;
  int (*AuxXptEnableCheck)(int bus_id) = nullptr;
  int (*pnu_x_MeAuxMetoBlockGet)(int block) = nullptr;
  // Crosspoint tallies: `shifted` when some button of the set's row
  // reaches the pair with that shift, else 255 (empty: 255, not reachable).
  int (*pnu_x_devTly_ME_XPT_ShiftCheck)(int me, int set, int pair, int shifted) = nullptr;
  // Crosspoint tallies: the bus of utility slot 0..3 (key 1, key 2, A, B
  // rows) of a set in utility mode on a main (0) or sub (1) line: kind 0
  // an ME bus, 2 a DME utility bus (15 or 2), and its current source
  // pair; 1 when the slot has a bus with a known source (empty: 0).
  int (*UtilMode_Get_MeXpt_bus)(int slot, int me, int set, int main_sub, int* kind, int* bus, int* pair) = nullptr;
  // Macro engine: records and runs an AUX mix event of AUX bus 0..48
  // (empty: nothing); builds (empty: 0 cells) and records and runs
  // (empty: nothing) a router crosspoint event.
  void (*MacroEventCmdSetAuxMix)(const LG_EV_MESSAGE* event, int bus, int state) = nullptr;
  int (*mac_sp_generator_cmd_router)(uint8_t (*cells)[16], int position1, int source, int level_mask) = nullptr;
  void (*mac_sp_send_cmd_common)(int count, const uint8_t (*cells)[16]) = nullptr;
  // Key and macro pads: MACRO TAKE of a pad (event, 0, pad state).  Empty:
  // nothing.
  void (*devAct_pnu_x_fp_macro_take)(LG_EV_MESSAGE* event, int flag, InitStsXpt_t* pad) = nullptr;
  // Crosspoint tallies: 1 key-signal bus, 2 video bus of a DME channel or
  // ME key (ids 75..212), 0 other.  Empty: 0.
  int (*pnu_x_checkBusIsKey)(int bus_id) = nullptr;
  // Switcher status image: AUX mix flag of AUX bus 0..48 (empty: 0); DME
  // link of DME group 0..1 (empty: 1, linked); current crosspoint and key
  // flag of AUX bus 1..48 (empty: crosspoint 0, key flag 0).
  int (*AuxMixStatusGet)(int bus) = nullptr;
  int (*DmeLinkStatusGet)(int group) = nullptr;
  int (*AuxXptCurrentGet)(int bus, int* key) = nullptr;
  // The ME rows' selection, shift and hold (filled by their installer):
  // shift lock on (empty: 0); primary information of a source pair, 1
  // when known (empty: 0); menu page of a double-clicked source (empty:
  // nothing); crosspoint of re-entry source 0..11, 0 when none (empty: 0);
  // hold command of any bus id (empty: nothing).
  int (*IsShiftLock)() = nullptr;
  int (*XptPairToPrinInfo)(int pair, int flag, int* kind, int* value) = nullptr;
  void (*devAct_XptDoubleClick)(int pair, int flag) = nullptr;
  int (*Xpt_FlxPad_Reentry_Crosspoint)(int source) = nullptr;
  void (*Pnlmain_SendRov3_XptHold)(int bus_id) = nullptr;
  // Macro engine: records and runs a row-assignment event of set 0..11,
  // free row 0..3 and event code (empty: nothing), and an AUX crosspoint
  // event whose key rows take the macro ME of effect 0..11 (empty:
  // nothing).
  void (*MacroEventCmdSetXptRowAsgn)(int set, int row, int code) = nullptr;
  void (*MacroEventCmdSetAuxXpt_AddMe)(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far,
                                       int effect) = nullptr;
  // Crosspoint tallies: the current source pair of bus id 0..215 with its
  // key flag (empty: source 0, key flag 0).
  int (*aux_xpt_info_get)(int bus_id, int* key_flag) = nullptr;
  // Effect module control: keyers with auto link follow key 0..7 of ME
  // 0..5 (empty: nothing); runs the key-bus utility of a key or free row
  // (empty: nothing).
  void (*PNU_X_keyer_auto_link)(int me, int key) = nullptr;
  void (*pnu_x_KeyBusUtil_Push)(NODE_BODY* node, LG_EV_MESSAGE* event, int set, int me, int row) = nullptr;
  // Crosspoint tallies: whether the current source of a bus id uses the
  // key source, 1 when the bus is known (empty: 0); the name of a
  // key-bus destination word into out (21 bytes; empty: false).
  int (*getUseKsrc)(int bus_id, int* flag) = nullptr;
  bool (*pnu_x_KeyBusDestNameDspForm)(int code, int attr, char* out) = nullptr;
};

XptLinks& Xpt_Links();
// Empties every slot (tests only).
void Xpt_LinksResetForTest();
