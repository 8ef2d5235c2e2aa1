#include "pnlmain_v/vmain_thread.h"
