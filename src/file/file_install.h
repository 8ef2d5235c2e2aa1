// The file service side's installer: fills the named slots it owns.
#pragma once

void File_InstallHooks();
