// The crosspoint tallies' installer: binds their tally functions to the
// rows of the mode trees.
#pragma once

void PnuXXptTly_InstallHooks();
