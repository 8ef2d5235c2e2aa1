// Installer of the menu application link: the spine's start, thread and
// finalise slots of the menu streams, and the slots through which the
// Cmd Handler and Panel Main reach the link.
#pragma once

void MenuIf_InstallHooks();
