// The crosspoint control's installer: fills the slots through which the
// panel model, the setup store and the command handler reach the
// crosspoint rows' state and gates.
#pragma once

void PnuXXpt_InstallHooks();
