// Crosspoint Varo Ver buttons of the ME's buses: crosspoint hold (the hold
// status line, one key per bus, the delegated XPT HOLD buttons and their
// free-bus form), row protect, crosspoint inhibit, the dual background
// bus, the ME-AUX AUX MIX and KEY buttons and the DME image buttons, each
// with its free-bus form where one exists.  Each draws one LCD record on
// "Panel Status".
#pragma once
#include "pnu_x_xpt_tly/tly_pad.h"

// ---- ME table tallies (codes in brackets) ----------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Xpt_Hold_Status(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 62
// One hold key per bus (63..77, 138).
void devTly_Xpt_FlxPad_Me_Xpt_Hold_Bus(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
// Delegated XPT HOLD (127, 143, 144, 145).
void devTly_Xpt_FlxPad_Me_Xpt_Hold(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
// "XPT|HOLD" of bus 0/1 of ME 0..5 (144, 145 on the sub half read 2 and
// 6); 0 for an ME above 5 (nothing drawn), else 1.
int devTly_Xpt_FlxPad_Me_XptHoldBus(int me, int code, int assignment, int bus, LgDevLcdStatus_t* lcd);
// Row 1..4 protect (132..135).
void devTly_Xpt_FlxPad_Me_Row_Protect(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
void devTly_Xpt_FlxPad_Me_Xpt_Inhibit_Set(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 129
void devTly_Xpt_FlxPad_Me_Xpt_Inhibit_AllClear(InitStsXpt_t* pad, int code, NODE_BODY* node,
                                               LgDevLcdStatus_t* lcd);  // 130
void devTly_Xpt_FlxPad_Me_Dual_BKGD_Bus(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 131
void devTly_Xpt_FlxPad_Me_Aux_Mix(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);  // 126
void devTly_Xpt_FlxPad_Me_Key(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);      // 128
void devTly_Xpt_FlxPad_ImgBtnA(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);     // 153
void devTly_Xpt_FlxPad_ImgBtnB(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);     // 154
// "IMAGE" of image button 0..3 (key code 96..99) of ME 0..5.
void devTly_Xpt_FlxPad_ImgBtn_Disp(int me, int image, int code, const char* text, bool enabled,
                                   LgDevLcdStatus_t* lcd);

// ---- free-assign tallies: 1 handled, 0 the ME table's tally draws --------------------------------------
int devTly_Xpt_FlxPad_FreeBus_Xpt_Hold(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                       int key_row_mode);  // 127, 143, 144, 145
int devTly_Xpt_FlxPad_FreeBus_Aux_Mix(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                      int key_row_mode);  // 155..158
int devTly_Xpt_FlxPad_FreeBus_Key(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                  int key_row_mode);  // 159..162
int devTly_Xpt_FlxPad_FreeBus_ImgBtn(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                     int key_row_mode);  // 151..154

// Registers the tallies above in the pad tables (installer).
void XptTly_MePageHold_Install();
