// Shared pieces of the crosspoint Varo Ver button tallies: the tally forms
// and their lookup by function code, the pad's block context, the LCD
// drawing forms of the pad buttons, the setup labels of the pad and the
// crosspoint hold readers.  Runs on "Panel Status".
//
// In the texts, "|" separates the lines of an LCD button.
#pragma once
#include <cstddef>
#include <cstdint>

#include "node/node.h"
#include "pmp_if/pmp_records.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt_tly/lcd_page.h"

struct InitStsXpt_t;
typedef struct _LgBlockConvData LgBlockConvData;

// ---- tally forms and their binding -------------------------------------------------------------
// The page tally calls the tally bound to a function table row as
// (node, block status area, pad state, LCD index 0..14, function code,
// setup ME-row) and, for a free-assign row, with the key-row mode last.
// Tally of an ME or AUX pad table row: (pad state, function code, node,
// the button's LCD record).
using XptPadTally = void (*)(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd);
// Tally of a free-assign row: (pad state, function code, node, LCD record,
// key-row mode 0 normal / 1 AUX / 2 free) -> 1 handled (drawn or left as
// it was), 0 not handled: the ME table's tally of the code draws then.
using XptPadFreeTally = int (*)(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                int key_row_mode);
// A table row's code and its bound tally.
struct PadTallyRow {
  uint16_t code;
  XptFlxPadTly_t tally;
};
template <XptPadTally T>
void padTly_Bound(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int lcd, int code, int) {
  if (LgDevLcdStatus_t* r = devTly_Xpt_FlxPad_Lcd(area, lcd)) T(pad, code, node, r);
}
// Key-row mode of the node's pad (the EA's), 0 for a block without one.
int padTly_NodeKeyRowMode(const NODE_BODY* node);
// Tally bound to a code in the ME table (the AUX table when `aux`), and
// the free-assign table's row of a code; null when the table has none.
XptFlxPadTly_t padTly_TableTally(bool aux, int code);
const XptFlxPadFreeFunc_t* padTly_FreeRow(int code);
// Draws a code through the ME table's tally: a free-assign tally declined it.
void padTly_MeTableTally(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int lcd, int code, int set);
// A free-assign tally reads the key-row mode of the pad itself, whatever
// the caller passes last.
template <XptPadFreeTally T>
void padTly_BoundFree(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int lcd, int code, int set) {
  LgDevLcdStatus_t* r = devTly_Xpt_FlxPad_Lcd(area, lcd);
  if (r && !T(pad, code, node, r, padTly_NodeKeyRowMode(node))) padTly_MeTableTally(node, area, pad, lcd, code, set);
}

// ---- the pad's block ----------------------------------------------------------------------------
constexpr int kPadNoBlock = 173;  // blocks from here on carry no pad
constexpr int kPadAuxBlock0 = 142, kPadAuxBlock1 = 143;
struct PadCtx {
  int block;
  const LgBlockConvData* conv;  // null for the AUX row blocks
  int me;                       // 0..5; 255 none
  int eff_me;                   // the ME, or ME + 6 on the sub half of a program-2 pair
  int main_sub;                 // 0 main, 1 sub, 2 main and sub
  int ea;                       // setup ME of the block; the AUX pad setup number (pad byte 12) on 142/143
};
// False for a node whose block is 173 or more, or an ME block without an ME.
bool padTly_Ctx(const NODE_BODY* node, const InitStsXpt_t* pad, PadCtx* out);
// Key-row mode of an EA: 0 normal, 1 AUX, 2 free.
int padTly_KeyRowMode(int ea);
bool padTly_DualBus(int block);
// True while ME 0..5 runs in program-2 mode.
bool padTly_Prg2(int me);
// The pad's current page (pad byte 0), 255 beyond page 14.
int padTly_Page(const InitStsXpt_t* pad);

// ---- setup labels -------------------------------------------------------------------------------
constexpr size_t kPadLabelSize = 14;  // a 13-byte label and its terminator
// Display-mode label 0..5 and page label 0..14 of an EA 0..13, upper-cased;
// "" outside.
void padTly_DisplayLabel(int ea, int mode, char out[kPadLabelSize]);
void padTly_PageLabel(int ea, int page, char out[kPadLabelSize]);

// ---- LCD drawing ---------------------------------------------------------------------------------
// One-line legend at level 2, attributes 0 and 2, in colours (a, b); the
// shared forms (plain, gray, toggle, ...) are the devTly_Xpt_FlxPad_* ones.
void padLcd_Draw(LgDevLcdStatus_t* lcd, const char* text, int colour_a, int colour_b);

// ---- crosspoint hold ----------------------------------------------------------------------------
constexpr int kHoldEntries = 7872;                      // switcher banks 0..163 x 48 buses
constexpr int kHoldDmeUtil1 = 6144, kHoldDmeUtil2 = 6145;  // DME utility buses 1 and 2
// True while crosspoint hold entry `index` (bank x 48 + bus) is on; false
// outside the table (monitor bank 164 and beyond).
bool padTly_HoldOn(int index);
// DME channel hold 0..3 (first DME host) and 8..11 (second); false elsewhere.
bool padTly_DmeHoldOn(int channel);
