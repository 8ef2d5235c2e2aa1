// The crosspoint Varo Ver of an ME crosspoint block: the LCD drawing
// forms every Varo Ver tally shares, and the tallies of the pad
// functions that show sources and delegations (re-entry crosspoints of
// the four rows, row delegations, their free-bus versions, the row
// assignment labels and the blank button).  Each tally draws at most one
// LCD record, through LCD_DISP, which sends only changes.  Runs on
// "Panel Status".
#pragma once
#include <cstdint>

#include "node/node.h"
#include "pmp_if/pmp_records.h"

struct InitStsXpt_t;

// ---- drawing forms (each returns 1) -------------------------------------------------------
int devTly_Xpt_FlxPad_Status(LgDevLcdStatus_t* record, const char* text);       // (2, 1)
int devTly_Xpt_FlxPad_Status_Gray(LgDevLcdStatus_t* record, const char* text);  // (3, 1)
int devTly_Xpt_FlxPad_Off(LgDevLcdStatus_t* record);                            // empty, (1, 1)
// (1, 6) when the flag is set, else (2, 9).
int devTly_Xpt_FlxPad_Toggle(LgDevLcdStatus_t* record, int flag, const char* text);
int devTly_Xpt_FlxPad_Select(LgDevLcdStatus_t* record, int flag, const char* text);
// Unavailable (3, 1); selected (1, 13) on air, else (1, 6); otherwise (2, 9).
int devTly_Xpt_FlxPad_Select_HighTally(LgDevLcdStatus_t* record, int unavailable, int selected, int on_air,
                                       const char* text);
// One blank, level 2 when the button jumps pages, else level 0.
int devTly_Xpt_FlxPad_Clear(LgDevLcdStatus_t* record);

// ---- names ----------------------------------------------------------------------------------
constexpr int kFlxPadDelegNames = 108;
// LCD name of row delegation number 0..107 ("KEY1", "DME|UTL2", "AUX12",
// ...); "" for any other number.
const char* FlxPad_Row_DelegName(int number);

// ---- tallies ---------------------------------------------------------------------------------
// Re-entry button of row 0..3 with re-entry key 0..11: 0 when nothing was
// drawn for a bad block or row table, else 1.
int devTly_Xpt_FlxPad_Me_Row_Xpt(NODE_BODY* node, LgDevLcdStatus_t* record, int row, int key);
// Free-bus re-entry of free bus 0..3 (drawn only in key-row mode 2).
int devTly_Xpt_FlxPad_FreeBus_Xpt_Reentry(const InitStsXpt_t* pad, NODE_BODY* node, LgDevLcdStatus_t* record,
                                          int free_bus, int key);
// Row 1 / row 2 delegation button `button` 0..22 with the row's current
// delegation byte.
int devTly_Xpt_FlxPad_Me_Row1_Deleg(int deleg, int button, NODE_BODY* node, LgDevLcdStatus_t* record);
int devTly_Xpt_FlxPad_Me_Row2_Deleg(int deleg, int button, NODE_BODY* node, LgDevLcdStatus_t* record);
// Free-bus delegation button of a free-assign code; 0 when the row
// delegation tally should draw it instead.
int devTly_Xpt_FlxPad_FreeBus_Deleg(const InitStsXpt_t* pad, int code, LgDevLcdStatus_t* record, int key_row_mode,
                                    int free_bus);
// Row assignment labels of rows 1..4 (0 for a bad block), and of the free
// buses (0 outside key-row mode 2).
int devTly_Xpt_FlxPad_Me_Row_Assign_Status(NODE_BODY* node, LgDevLcdStatus_t* record, int row);
int devTly_Xpt_FlxPad_FreeBus_Assign_Status(const InitStsXpt_t* pad, int code, LgDevLcdStatus_t* record,
                                            int key_row_mode);
int devTly_Xpt_FlxPad_Me_Clear(LgDevLcdStatus_t* record);

// ---- pad table binding -------------------------------------------------------------------------
// The tally of a pad table row for these codes, in the table's calling
// form (node, block status area, pad state, pad button = LCD record
// 0..14 of the area, function code, assignment set).  A free-assign code
// that its free-bus tally declines is drawn by the ME table's tally of the
// same code.
void devTly_Xpt_FlxPad_MePage(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int b, int code, int set);
void devTly_Xpt_FlxPad_FreePage(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int b, int code, int set);
// Binds the two above to the codes of the ME and free-assign tables.
void XptTlyMePage_Bind();
