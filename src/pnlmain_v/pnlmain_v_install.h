// Installer of Panel Main V: the spine's slots (start, finalise, field
// tick, ring logs), the thread row of "Panel Main", and the slots through
// which the module link, the block model, the setup store and the
// switcher decoders reach the lever state.
#pragma once

void PnlmainV_InstallHooks();
