// The snapshot memories' installer: fills the named slots they own
// (the command tree's snapshot register items).
#pragma once

void Snapshot_InstallHooks();
