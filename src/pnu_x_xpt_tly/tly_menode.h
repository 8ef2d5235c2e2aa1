// The ME node of an ME crosspoint block: the 80 character displays above
// the button columns (up to two lines naming what the setup-chosen rows'
// buttons carry: sources, key-bus utility labels, key-AUX destinations,
// attached macros, "SHFT" over the SHIFT button, "SIDEFLAG") and the 80
// indicator LEDs in the A row's source colours.  The AUX row blocks hand
// over to their own displays.  Runs on "Panel Status" once per field;
// records are sent only when they changed.
#pragma once
#include <cstdint>

#include "node/node.h"

// Tally of the block's ME node.
void devTly_pnu_x_me_xpt_me(NODE_BODY* node, uint8_t* area, int arg);

// The label of the macro attached to a column's button on the row of LED
// row `led_row` (0 A, 1 B, 2 key 1, 3 key 2) for display item `item`
// (bit 7 dropped), written into `out` (100 bytes) with attribute `attr`;
// `mode` becomes 0 when the column can carry one.  `aux_bus` is the bus
// id of an item-39 line.  True when a label was written.
bool pnu_x_me_xpt_Macro(NODE_BODY* node, uint8_t* area, int column, int led_row, int item, int aux_bus, int shifted,
                        int key_half, int attr, uint8_t* mode, char* out);

// Binds the ME node tally.
void devTly_MeNode_Install();
