// The timeline's installer: fills its hooks and the slots of the lower
// subsystems that call the timeline.
#pragma once

void Timeline_InstallHooks();
// Fills the macro engine's track and delay slots (part of the above).
void TL_InstallMacroTrackLinks();
