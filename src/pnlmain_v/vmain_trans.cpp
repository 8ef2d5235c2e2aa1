#include "pnlmain_v/vmain_trans.h"
