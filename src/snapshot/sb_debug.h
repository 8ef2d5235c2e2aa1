// The debugger's "shotbox" command group: "help" and "show_reg_detail",
// which prints one register of the shot box bank.
#pragma once
#include "common/dbgfunc.h"

void ShotboxDebugCommandInstall();
// The dump of register n (1 for a number of 100 or more) through pf.
void SB_ShowRegDetail(DbgPrintf_t pf, int n);
