// Calls of the crosspoint control into neighbours that fill them from
// their own installers.  An empty slot gives the neutral answer said
// beside it.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"

struct InitStsXpt_t;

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
  // Macro engine: records and runs an AUX crosspoint event (empty: 0,
  // nothing) and an AUX mix event of AUX bus 0..48 (empty: nothing);
  // builds (empty: 0 cells) and records and runs (empty: nothing) a
  // router crosspoint event.
  int (*MacroEventCmdSetAuxXpt)(const LG_EV_MESSAGE* event, uint16_t code, int key, int bus_id,
                                int near_far) = nullptr;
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
};

XptLinks& Xpt_Links();
// Empties every slot (tests only).
void Xpt_LinksResetForTest();
