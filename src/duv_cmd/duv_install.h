// Installer of the processor link subsystem: fills the spine's slots that
// the packet link, the LAN queries and the command logs own.
#pragma once

void Duv_InstallHooks();
