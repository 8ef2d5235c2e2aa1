#include "pnlmain_v/pnlmain_v_log.h"
