#include "pnlmain_v/vmain_dsk.h"
