// The crosspoint Varo Ver: the 15 LCD buttons of every ME crosspoint
// block and AUX row block (142, 143).  The root node tally picks the
// pad's face (page select, utility mode or the page of function buttons)
// and hands each function button to the tally its function table binds;
// the small LCD writers of the crosspoint hold keys live here too.  Runs
// on "Panel Status" once per field; LCDs are sent only when changed.
#pragma once
#include <cstdint>

#include "node/node.h"
#include "pmp_if/pmp_records.h"

constexpr int kPadLcds = 15;
// LCD record of pad button 0..14 of a page.
extern const uint8_t FlxPad_Pos[kPadLcds];

// Tally of the block's root node PNU_X_ME_XPT.
void devTly_pnu_x_me_xpt(NODE_BODY* node, uint8_t* area, int arg);

// LCD record 0..14 of a crosspoint block status area; null outside.
LgDevLcdStatus_t* devTly_Xpt_FlxPad_Lcd(uint8_t* area, int lcd);
// Plain text (2, 1) on LCD `index` counted from `first`.
void devTly_Xpt_FlxPad_StatusUtilMode(LgDevLcdStatus_t* first, int index, const char* text);
// Two-line "XPTHLD" over `text`: (1, 6) on, (2, 9) off.  1.
int devTly_Xpt_FlxPad_Toggle2(LgDevLcdStatus_t* lcd, int on, const char* text);
// Crosspoint hold key of bus 0..47 of ME 0..5: (3, 1) when inhibited,
// else lit while the switcher's hold entry is on.  1; 0 for another ME
// or bus (nothing drawn).
int devTly_Xpt_FlxPad_Me_XptHoldBus2(int me, int bus, LgDevLcdStatus_t* lcd, const char* text, int inhibited);

// Binds the root node tally.
void devTly_LcdPage_Install();
