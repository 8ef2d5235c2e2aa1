#include "pnlmain_v/pnlmain_v_conv.h"
