// Installer of the host slots: fills the spine's start-up and field-clock
// slots they own and the processor link's send slot.
#pragma once

void DuvApl_InstallHooks();
