// The key transition module (blocks 156..167): 32 buttons, each the CUT
// or AUTO of one key of an ME as the setup assigns it.  "Panel Main" only.
#pragma once

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

void devAct_pnu_x_me_k_trans(NODE_BODY* node, LG_EV_MESSAGE* event);
