#include "pnlmain_v/vmain_dispatch.h"
