// The ten-key's installer: fills the slots through which the setup
// store, the menu link, the work buffer, the analogue controls and the
// crosspoint tallies reach the region selection and the entry objects.
#pragma once

void PnuXTky_InstallHooks();
