// Installer of the host slots: fills the spine's start-up and field-clock
// slots they own, the processor link's send slot and the setup store's
// assignment-change slot.
#pragma once

void DuvApl_InstallHooks();
