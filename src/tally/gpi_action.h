// The GPI input actions: what a GPI input trigger (or a GPI command of the
// serial editor) does when it fires.  Runs on the "Timeline" thread inside
// the GPI pass; processors are reached through the command queue.
#pragma once
#include <cstdint>

struct GpiInTrigger;

// Level 1 (clear), 2 (set) or 0 (serial editor command).
void Gpi_in_act_exec(GpiInTrigger* record, int level);
// The panel status swap of selection 0 or 1 ("Cmd Handler").
void Gpi_PanelStatus(int selection);
// Auto transition (action 1) or cut (action 2) of the ME or key in the
// record's target.
void Gpi_AutoTrans(GpiInTrigger* record);
// DSK mode: the first part of the rows now, the rest one field later.
void Gpi_System_Dsk_Write(GpiInTrigger* record);
void Gpi_System_Dsk_WriteRest(GpiInTrigger* record);
// Simul mode on (1) or off (0) at the switcher, once its GPI status is
// known and where its flag differs.
void Gpi_Input_setSimulMode_Zvk(int on, GpiInTrigger* record);
// Screen format codes 4099 (format 0) and 4100 (format 1) of the MEs the
// record's target names, once the switcher's GPI status is known.
void Gpi_System_ScreenFormat_Write(GpiInTrigger* record, int code);
// Video format codes 4224..4251: the panel's format (target 0xF001) and,
// once the switcher's GPI status is known, the switcher's (0xF000, 0xF001).
void Gpi_System_VideoFormat_Write(GpiInTrigger* record, int code, int level);
// The panel format row the switcher's current format gives, refreshed by
// each video format action.
extern uint8_t table_videoP[3];
// The simul mode of the system setup (0 none).
int gpiAction_SimulMode();
// The switcher target: 128 (both units) in simul mode 2 or switcher DPDL
// mode 1, else 1.
int gpiAction_SwitcherTarget();
// The switcher's state as the actions and the output conditions read it
// (switcher unit 1's status image; 0 where it has not reported):
// the fade-to-black state of ME 0..5, whether key 0..7 of ME 0..5 is on,
// and whether the timeline of the common region selector's reference
// regions runs.
int gpiAction_FtbState(int me);
int gpiAction_KeyOn(int me, int key);
int gpiAction_RefRunning();
// The lamp of the utility function on top-menu entry 0..15 when its
// command type is 2 or 3; 0 for another entry or assignment.
int gpiAction_TopMenuLamp(int entry);
// ME index 0..5 of a target's group byte (0x01..0x04, 0x0A, 0x0B), or -1.
int gpiAction_MeOfTarget(uint16_t target);
// The panel's view of the switcher's current video format: the row of the
// format table whose switcher bytes match those in the switcher status
// image is written to `format` (3 bytes) and 1 returned; no match writes
// 00 01 00 and returns 0.
int VideoFormatSWR2PNL(uint8_t* format);
