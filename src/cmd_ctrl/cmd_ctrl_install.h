// Installer of the command handler: fills the spine's start-up, thread,
// field-clock and finalise slots it owns, and the slots through which the
// codec engine and the host slots reach it.
#pragma once

void CmdCtrl_InstallHooks();
