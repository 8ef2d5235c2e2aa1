// Macro engine: the macro events that panel actions record and run, and
// the macro attach set mode.  While no macro is being recorded and no
// attachment takes a press, an event runs at once through its command
// generator.
#pragma once

// Attach set mode: 0 none, 2 POST MACRO, 4 PRE MACRO, 6 both.  A mode
// other than 0 ends the inhibit setting mode; 0 clears the PRE/POST keys.
void MacroAttachSetModeSet(int mode);
// The attach set mode (6 reads as 1).
int MacroAttachSetModeGet();

// A pad-page event of assignment set 0..13 and pad button b (page b - 1).
void MacroEventCmdSetXptPadPage(int set, int b);

// Fills the crosspoint control's slots into the macro engine.
void Macro_InstallHooks();
// Back to the start state (tests).
void Macro_ResetForTest();
