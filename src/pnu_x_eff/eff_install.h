// The effect module control's installer: its handlers bound to the mode
// trees' rows and its slots in the other subsystems' tables.
#pragma once

void PnuXEff_InstallHooks();
// The trackball module's DME, resizer and DEV handlers and the slots they
// fill; called by PnuXEff_InstallHooks.
void PnuXEff_InstallTrackball();
