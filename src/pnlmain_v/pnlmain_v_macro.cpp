#include "pnlmain_v/pnlmain_v_macro.h"
