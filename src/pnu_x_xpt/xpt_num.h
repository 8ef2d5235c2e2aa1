// Crosspoint number of a row button and the setup row of an ME id.
#pragma once

// Setup row of a command ME or effect ME id: 0..11 and 112..117 have one;
// 255 for other ids up to 117, -1 above.
int Pnlmain_ConvMeToBlockId(int me_id);

// Source-button count of an ME's rows (command ME 0..13); 0 when unknown.
int Xpt_RowButtonCount(int me);
// Source-button count of the rows of command ME `set` 0..11: a line on
// the second program (6..11) counts with its ME's record, the one the
// panel model fills from the line's modules; 0 when unknown.
int Xpt_MeRowButtonCount(int set);

// Crosspoint 0..299 and table of `button` on a row of `me` whose setup
// row is `row`; 1 when there is one, 0 when none.
int DevNum_to_XptNum(int button, int me, int row, int shifted, int* crosspoint, int* table);
