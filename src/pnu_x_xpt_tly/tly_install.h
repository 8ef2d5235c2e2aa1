// The crosspoint tallies' installer: binds the row tallies to their tree
// rows and fills the crosspoint tallies' slots of the block model.
#pragma once

void PnuXXptTly_InstallHooks();
