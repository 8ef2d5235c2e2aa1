// Crosspoint Varo Ver buttons that show or switch the pad and the ME:
// HOME, the display-mode and page buttons, main/sub, the ME status label,
// shift all, utility mode, setup copy, and the macro buttons (pre/post
// attach, attach enable, TAKE, event counter, register label and the
// macro register buttons of codes 256..505).  The display and page
// buttons also serve the AUX pads of blocks 142 and 143.  Each draws one
// LCD record (sent only on change) on "Panel Status".
#pragma once
#include "pnu_x_xpt_tly/tly_pad.h"

// ---- tallies of the ME table (codes in brackets; AUX table codes after "aux") ----
void devTly_Xpt_FlxPad_Me_Home(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);     // 0, aux 0
void devTly_Xpt_FlxPad_Me_Pre_Macro(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 5
void devTly_Xpt_FlxPad_Me_Post_Macro(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 6
void devTly_Xpt_FlxPad_Me_Macro_Attach_Enable(InitStsXpt_t* pad, int code, NODE_BODY* node,
                                              LgDevLcdStatus_t* lcd);                                     // 7
void devTly_Xpt_FlxPad_Me_Main(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 8
void devTly_Xpt_FlxPad_Me_Sub(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);   // 9
// Display modes 1..6 (10..15, aux 5..10).
void devTly_Xpt_FlxPad_Me_Display_Mode1(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Display_Mode2(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Display_Mode3(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Display_Mode4(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Display_Mode5(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Display_Mode6(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Disp_Status(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 140, aux 51
void devTly_Xpt_FlxPad_Me_TopList(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 139, aux 50
void devTly_Xpt_FlxPad_Me_PrevPage(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 150, aux 55
void devTly_Xpt_FlxPad_Me_NextPage(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 149, aux 54
void devTly_Xpt_FlxPad_Me_Me_Status(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 142
void devTly_Xpt_FlxPad_Me_Shift_All(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 146
// 147; also drawn by the page tally for the utility button in utility mode.
void devTly_Xpt_FlxPad_Me_Util_Mode(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Setup_Copy(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 148
void devTly_Xpt_FlxPad_Me_Macro_Take(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 136
void devTly_Xpt_FlxPad_Me_Macro_Status(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 137
void devTly_Xpt_FlxPad_Me_Macro_Reg_Status(InitStsXpt_t* pad, int code, NODE_BODY* node,
                                           LgDevLcdStatus_t* lcd);  // 141, aux 52

// ---- shared bodies ----------------------------------------------------------------------------------
// Display mode button `mode` 0..5, or the "DISP:" status with 255; the
// labels come from the EA (pad byte 12 on the AUX pads).
void devTly_Xpt_FlxPad_Me_Display_Mode(int selected, int aux_ea, int mode, NODE_BODY* node, LgDevLcdStatus_t* lcd);
// TAKE from the macro run state; "EVENT" with the event counter.
void devTly_Xpt_FlxPad_MacroStsLcdTake(LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_MacroStsLcdNandM(LgDevLcdStatus_t* lcd);
// Macro register button of register 1..250 (function code - 255).
void devTly_Xpt_FlxPad_MacroRegister(LgDevLcdStatus_t* lcd, int reg);
// True while the button being drawn jumps pages.
bool Is_Lcd_Btn_Jump_Page();

// Registers the tallies above in the pad tables (installer).
void XptTly_MePageDisp_Install();
