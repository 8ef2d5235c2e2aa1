// The character displays and indicators above the button columns of the
// two AUX row blocks (142, 143), in AUX and in router mode: per column up
// to two lines naming the source, current source, destination or macro
// of the setup-chosen rows, or "SHFT" over a SHIFT button.  Entered from
// the ME node tally on "Panel Status"; displays and indicators are sent
// only when they changed.
#pragma once
#include <cstdint>

#include "node/node.h"

// Draws the block's displays and indicators; other blocks draw nothing.
void devTly_pnu_x_me_xpt_aux(NODE_BODY* node, uint8_t* status);
