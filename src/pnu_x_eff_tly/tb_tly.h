// Tallies of the trackball module (logical block 121): the lamps of its
// buttons and its character display in each mode, the block's Refresh,
// and the small switcher readers its keys share.  "Panel Status", except
// the readers (any thread, no locks).
#pragma once

// The target rotation select of resizer key 0..7 of ME 0..5: 'A', 'B', or
// -1 when the switcher reported none.
int effTly_ResizerRotSelect(int me, int key);
