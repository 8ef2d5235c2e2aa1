// Fixture trees for the end-to-end test of the two roads, compiled only
// into the test executable kesmund_e2e (never into kesmund).
//
// "E2E_FIXTURE_XPT" on the ME1 crosspoint block (102):
//   action: a Push of a crosspoint button sends one panel setup command
//     {5, 0, A1, 83, 7E, number high, number low} (packet id 10) to
//     switcher 1, with the button's logical device number;
//   tally: lights the record bound to logical button 0x200 from element 0
//     of the ROV3 system item A1 B4 in unit 1's status image (byte 5 the
//     lamp state, byte 6 the colour).
// "E2E_FIXTURE_KTR" on the ME1 key transition block (157), which the
// delegation inhibit never gates: a Push of any of its devices sends
//   {5, 0, A1, 83, 7E, 7F, number low} (packet id 10) to switcher 1.
// KESMUND_E2E_REAL_XPT (any value) leaves block 102 its real crosspoint
// tree and handlers.
// KESMUND_E2E_BOTH_PROGRAMS_ME=m: ME m runs the second program (program
// out mode 4) and a line set to drive both halves of it does.
// KESMUND_E2E_INHIBIT_ME=m makes ME m delegation-inhibited.
#pragma once

void E2eFixture_InstallHooks();
