// Macro engine: the macro events that panel actions record and run, and
// the macro attach set mode.  While no macro is being recorded and no
// attachment takes a press, an event runs at once through its command
// generator.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"

// Attach set mode: 0 none, 2 POST MACRO, 4 PRE MACRO, 6 both.  A mode
// other than 0 ends the inhibit setting mode; 0 clears the PRE/POST keys.
void MacroAttachSetModeSet(int mode);
// The attach set mode (6 reads as 1).
int MacroAttachSetModeGet();

// A pad-page event of assignment set 0..13 and pad button b (page b - 1).
void MacroEventCmdSetXptPadPage(int set, int b);
// A row-assignment event: free row 0..3 of set 0..11 takes the free bus
// of event code `code` (runs through MacroCmdGen_XptRowAsgn).
void MacroEventCmdSetXptRowAsgn(int set, int row, int code);

// ME crosspoint events of a press (event = the pressed device with its
// button): an A/B row with the pairs of both program halves (sub_pair
// 0xFFFF when the line drives one), a key row with its key flag as
// value.  The event runs through MacroCmdGenMeXpt.
void MacroEventCmdSetMeXpt_MP2(const LgDevEntry_t* event, int me, int bus, int pair, int sub_pair, int value,
                               int main_sub);
void MacroEventCmdSetMeXpt(const LgDevEntry_t* event, int me, int bus, int pair, int value, int main_sub);
// AUX crosspoint event of bus id `bus_id`: recorded (into the current
// slot when bit 15 of the pair is clear, else the add slot), attached as
// the attach set mode decides, and run.
void MacroEventCmdSetAuxXpt(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far);
// The attach mode of a crosspoint button (lookup mode 1: the attach
// area), or -1 when it has none.
int MacroAttachMeXptButtonMacroModeGet(int pair, int sub_pair, const LgDevEntry_t* event, int me, int main_sub,
                                       int value, int one, int macro_bus);
// Switcher bus, macro bus and menu bus code of the 24 ME crosspoint
// buses (switcher bus 255: none).
struct MacroMeXptBusRow {
  int ssp, macro, menu;
};
constexpr int kMacroMeXptBusRows = 24;
extern const MacroMeXptBusRow Macro_MeXptBusEnevtTbl[kMacroMeXptBusRows];
// Switcher ME bus code <-> macro bus code; -1 when unknown.
int MeXptSspBusToMacroBus(int bus);
int MeXptMacroBusToSspBus(int bus);
// The same with the key rows on the macro ME of effect 0..11.
void MacroEventCmdSetAuxXpt_AddMe(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far,
                                  int effect);

// AUX mix event (kind 45) of AUX mix bus `bus`, on (1) or off (0); runs
// through the command generator.
void MacroEventCmdSetAuxMix(const LG_EV_MESSAGE* event, int bus, int state);

// Fills the crosspoint control's slots into the macro engine.
void Macro_InstallHooks();
// Back to the start state (tests).
void Macro_ResetForTest();
