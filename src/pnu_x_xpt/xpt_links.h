// Calls of the crosspoint control into neighbours that fill them from
// their own installers.  An empty slot gives the neutral answer said
// beside it.
#pragma once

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
  // Crosspoint tallies: 1 when some button of the set's row reaches the
  // pair with that shift (empty: 0, not reachable).
  int (*pnu_x_devTly_ME_XPT_ShiftCheck)(int me, int set, int pair, int shifted) = nullptr;
};

XptLinks& Xpt_Links();
// Empties every slot (tests only).
void Xpt_LinksResetForTest();
