// The effect module control's installer: its handlers bound to the mode
// trees' rows and its slots in the other subsystems' tables.
#pragma once

void PnuXEff_InstallHooks();
