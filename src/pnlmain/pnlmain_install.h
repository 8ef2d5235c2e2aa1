// Installer of the panel threads: "Panel Main" with the five threads it
// starts, "Panel Status", their start-up, field-clock and log steps, and
// the links of the module link, the setup store and the block model that
// point here.
#pragma once

void Pnl_InstallHooks();
