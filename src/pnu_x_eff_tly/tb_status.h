// Readers of the switcher's status that the trackball module's handlers,
// its ten-key entry and its tallies share: whether a DME is reachable,
// the resizer flags of a key and the state of the resizer ON lamp.  They
// read without locks and may be called on any thread.
#pragma once

// Lamp colours of the trackball's buttons.
constexpr int kTbWhite = 1, kTbAmber = 2, kTbGreen = 4;
// Lamp level "on high".
constexpr int kTbOnHigh = 2;

// True when the switcher (host 1) and a DME (host 3 or 4) are linked; in
// simulation mode 2 also the second switcher (2) with DME host 5 or 6.
bool dmeConnectCheck();
// Value byte of resizer item `item` (0x00 on, 0x16 crop, 0xC0 beveled
// edge) of key 0..7 of ME 0..5, -1 when the switcher reported none.
int effTly_ResizerItem(int me, int key, int item);
bool devTly_ZvkXBufzvkCmdResizerSelectCheck(int me, int key);
bool Pnlstatus_IsCropOn_ZvkXBufTallyResizer(int me, int key);
bool Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer(int me, int key);
// Level of the resizer ON lamp, its colour in `colour`: on high Green when
// a selected (green) ME's selected key has its resizer on, on high Amber
// when only a lit one has, else dark White.
int Pnlstatus_GetStatus_RszrOnBtn(int* colour);
