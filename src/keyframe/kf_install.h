// The keyframe engine's installer: fills the slots its store and pools
// serve in the setup store, the menu link and the macro engine.
#pragma once

void Keyframe_InstallHooks();
