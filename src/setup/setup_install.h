// The setup store's installer: fills the spine's setup slots and the
// setup system buffer provider, and registers the store's own items.
#pragma once

void Setup_InstallHooks();
