#pragma once

// Fills router control's hooks and named slots: the "Rlnk" thread's
// start, end and field post, the command handler's router-bus entries
// and the setup store's name table and report flags.
void Rlnk_InstallHooks();
