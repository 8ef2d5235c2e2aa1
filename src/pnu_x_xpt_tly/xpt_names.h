// Texts of the crosspoint buttons: the writers that turn a text into an
// LCD-button or character-display record, the text forms of every name
// a crosspoint button can show (source name of a pair, router source
// name, key-bus destination, key-bus utility label), the indicator LED
// colour of a source and the display-item codes of the ME node tally.
// Called from tally functions on "Panel Status".
//
// Text forms: attribute 0x80 gives the plain text; any other attribute
// byte (0x81 highlight, 0x82 gray) goes before every character.  Every
// output is terminated within its room.
#pragma once
#include <cstddef>
#include <cstdint>

#include "node/node.h"
#include "pmp_if/pmp_records.h"

constexpr uint8_t kAttrPlain = 0x80, kAttrHighlight = 0x81, kAttrGray = 0x82;
constexpr int kPairNameLimit = 20, kLabelLimit = 8;
// Room of a name output: the attributed form of the longest name and its NUL.
constexpr size_t kNameOutSize = 2 * kPairNameLimit + 1;
constexpr size_t kSwerNameSize = 17;

// Set by the Varo Ver tallies for the LCD button being drawn when it jumps pages.
extern bool is_display_lcd_btn_jump_page;

// ---- LCD and character-display writers --------------------------------------------------
// One-line LCD image of `text` (at most 200 characters), sent only when
// it differs from the stored image.  0.
int LCD_DISP(LgDevLcdStatus_t* record, const char* text, int colour_a, int colour_b, int level, int attr1,
             int attr2);
// Two-line image (level 2), line-2 attributes (attribute, 0, 0, 2).
int LCD_DISP2(LgDevLcdStatus_t* record, const char* line1, const char* line2, int colour_a, int colour_b,
              int line2_attr);
// One character display: modes[0] for the first text, [1] for the second
// (0 full, 1 two characters large, 2 four characters medium); sent only
// on change.
void pnu_x_me_xpt_CharDisp(LgDevCharDispStatus_t* record, int two_line, uint8_t modes[2], const char* first,
                           const char* second);

// ---- names --------------------------------------------------------------------------------
// Source name of a pair half (or the label of a macro register) into
// `out` (kNameOutSize bytes).  False, output untouched, for a pair without
// a primitive or a name mode above 2.
bool pnu_x_PairNoToLcdNameDspForm(int macro_flag, int attr, int macro_reg, int pair, int half, char* out);
// Router source name behind a switcher input (kSwerNameSize bytes; "" when none).
char* get_swer_src_name(uint16_t code, char* out);
// Key-bus destination label (out: 21 bytes); false, output untouched, for
// a code outside the table.
bool pnu_x_KeyBusDestNameDspForm(int code, int attr, char* out);
// Copies `text` plainly or attributed (out: 2 x length + 1 bytes).
void set_key_bus_name_disp_split_lower(int attr, const char* text, char* out);
// Key-bus utility button label ("****" by default; out: 17 bytes).  1.
int pnu_x_devTly_ME_XPT_GetKeyBusUtilName(int show_label, int button, int attr, char* out);

// ---- indicator LEDs --------------------------------------------------------------------------
// (1, source's user colour) for a pair 1..300 with a primitive, else (0, 0) and false.
bool pnu_x_XPT_Indicator(int pair, int half, int* level, int* colour);
// Sends the indicator record's values, blanked while the ME-row's
// indicator setup is off; true when sent.
bool pnu_x_me_xpt_indicator(int setup_me_row, LgDevLedStatus_t* led, const LgDevLedStatus_t* values);

// ---- display items ------------------------------------------------------------------------------
constexpr int kDispItemShift = 0x40, kDispItemMacro = 0x80;
// Display-item code of a row delegation code, with the flag bits added.
int get_xpd_item(int deleg, int flags);
// Row 0..3 = key 1, key 2, A, B rows of the node's ME.
int getDispItem(NODE_BODY* node, int row, int key1_deleg, int key2_deleg);
// Free-bus rows: `pad` is the ME's 32-byte crosspoint record.
int getDispItem_FreeMode(NODE_BODY* node, int row, const uint8_t* pad);
// Utility slot 0..3 of a setup ME: its delegation code and item; 1.
int getDispItem_UtilMode(int slot, int setup_me, int* deleg, int* item);
// Marks the display line that shows row (or row + 16) as the key view.
void DispVKSet(int row, int row16, uint8_t item_rows[2], uint8_t vk[2], uint8_t attrs[2], int* two_line,
               int highlight);
