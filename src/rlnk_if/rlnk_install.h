#pragma once

// Points the setup store's router report flags at router control.
void Rlnk_InstallHooks();
