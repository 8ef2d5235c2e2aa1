// Calls of the crosspoint control into neighbours that fill them from
// their own installers.  An empty slot gives the neutral answer said
// beside it.
#pragma once

struct XptLinks {
  // Macro engine: sets the macro attach set mode.  Empty: nothing.
  void (*MacroAttachSetModeSet)(int mode) = nullptr;
  // Ten-key and register recall: a preference key's LED record with its
  // mode word.  Empty: not sent.
  void (*PrefsEvent_SendLedMessage)(void *led_record, int mode) = nullptr;
  // Crosspoint shift: shift off on every ME and AUX row.  Empty: nothing.
  void (*devAct_Xpt_Shifh_off_All)() = nullptr;
};

XptLinks &Xpt_Links();
// Empties every slot (tests only).
void Xpt_LinksResetForTest();
