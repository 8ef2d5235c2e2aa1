// Transition preview and rate display, shift-all and side-flag items:
// registration and what the crosspoint rows and the transition module read.
#pragma once

void PnlStup_RegisterTransItems();
int pnlStup_GettTransRateDisplayMode();
// The ten-key rate entry's display flag of the panel area: 1 frames, 0 timecode.
void pnlStup_setTransRateDisplayFlag(int frames);
// That flag as the switcher's rate answers read it: 1 frames, 0 timecode.
int pnlStup_getTransRateDisplayFlag();
// The rate display mode as last written (or found at start).
int Pnlcmd_GetTr_disp_rate2tc();
int isShiftAllHoldMode();
// 1 when the crosspoint rows of effect set 0..13 carry a side-flag button.
int pnlStup_GetSidFlgBtnAsn(int set);
