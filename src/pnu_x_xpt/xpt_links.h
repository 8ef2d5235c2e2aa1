// Calls of the crosspoint control into neighbours that fill them from
// their own installers.  An empty slot gives the neutral answer said
// beside it.
#pragma once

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
};

XptLinks& Xpt_Links();
// Empties every slot (tests only).
void Xpt_LinksResetForTest();
