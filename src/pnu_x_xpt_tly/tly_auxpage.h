// Crosspoint Varo Ver buttons of the AUX row blocks 142 and 143: what the
// bus rows control, the row modes (router, second delegation,
// destination display), AUX MIX, XPT HOLD and KEY of the delegated buses,
// the router level buttons, the program-output crosspoints of the MEs,
// the macro buttons, setup copy and the blank button.  Each draws one LCD
// record on "Panel Status"; other blocks draw nothing.
#pragma once
#include "pnu_x_xpt_tly/tly_pad.h"

// The switcher bank and bus of a bus id (ME crosspoint, monitor, frame
// memory, DME utility, colour corrector and AUX buses; bus id 0 gives bank
// 129, bus 0); the outputs stay as the caller preset them otherwise.
void Pnlstatus_GetKeyDelegAuxBus_SspBankBus(int bus_id, int* bank, int* bus);

// ---- AUX table tallies (codes in brackets); `which` 0 first, 1 second delegation ----
// Row 1..4 assign status (1..4).
void devTly_Xpt_FlxPad_Aux_RowN_AssignStatus(int second_deleg, int router, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                             int row);
void devTly_Xpt_FlxPad_Aux_RouterMode(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 11
void devTly_Xpt_FlxPad_Aux_2ndDelegation(InitStsXpt_t* pad, int code, NODE_BODY* node,
                                         LgDevLcdStatus_t* lcd);  // 12
void devTly_Xpt_FlxPad_Aux_Destination(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 13
// AUX MIX (14, 15).
void devTly_Xpt_FlxPad_Aux_AuxMix_Common(int second_deleg, NODE_BODY* node, LgDevLcdStatus_t* lcd, int which);
// XPT HOLD (16, 17).
void devTly_AuxXpt_xpt_hold2(int second_deleg, NODE_BODY* node, LgDevLcdStatus_t* lcd, int which);
// KEY (18, 19): 0 when nothing was drawn, else 1.
int devTly_Xpt_FlxPad_Aux_Key_Common(InitStsXpt_t* pad, NODE_BODY* node, LgDevLcdStatus_t* lcd, int which);
// Router level button 1..4 (20..23).
void devTly_Xpt_FlxPad_Aux_RouterLevelN(int router, NODE_BODY* node, LgDevLcdStatus_t* lcd, int level);
// Program output 1/2 of ME 0..5 on row 3 or 4 (24..47); `pp` marks P/P.
void devTly_Xpt_FlxPad_Aux_RowN_Xpt_XX_PGMN(NODE_BODY* node, LgDevLcdStatus_t* lcd, int row, int pp, int me,
                                            int output);
void devTly_Xpt_FlxPad_Aux_MacroTake(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);    // 48
void devTly_Xpt_FlxPad_Aux_MacroStatus(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 49
void devTly_Xpt_FlxPad_Aux_Setup_Copy(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);   // 53
void devTly_Xpt_FlxPad_Aux_Clear(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 65535

// Registers the tallies above in the AUX pad table (installer).
void XptTly_AuxPage_Install();
