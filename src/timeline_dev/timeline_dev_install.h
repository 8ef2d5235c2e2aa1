// The timeline device control's installer: fills the slots it owns in the
// timeline, the command handler, tally and the snapshot memories.
#pragma once

void TimelineDev_InstallHooks();
