#include "pnlmain_v/pnlmain_v_install.h"
