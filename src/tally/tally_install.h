// Tally and GPI: fills the slots this subsystem owns and gives the setup
// store the tally section's factory payload.
#pragma once

void Tally_InstallHooks();
