// Router setup items: registration and the router-snapshot lookup.
#pragma once

void PnlStup_RegisterRouterItems();
// 1 when router destination 1..128 is disabled for router snapshots.
int pnlStup_RouterSSDestDisable_disabled(int destination);
