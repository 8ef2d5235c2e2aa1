// The effect module tallies' installer: their slots in the other
// subsystems' tables.
#pragma once

void PnuXEffTly_InstallHooks();
