// Keyer module, local transition and multi-function pad items: keyer
// module button functions, local transition links, take button tally
// mode, ME default inhibit, MFFP mode and edit buttons, keyframe fader
// buttons, main split fader, next transition link, non-sync fader
// indicator and the P-BUS trigger by timeline.
#pragma once
#include <cstdint>

void PnlStup_RegisterKeyerItems();

// Stores (kind, value) into keyer module entry (module 0..3, page 0..3,
// button 0..39) and flags it for the menu; false (nothing stored) out of
// range.  The keyer's device-button table setter stores through this.
bool pnlStup_KeyerMdlAssign_SetTbl(int module, int page, int button, int kind, uint32_t value);
// Keyer defaults of module 0..3 / of all four.
void pnlStup_defaultKeyerMdlAssignModule(int module);
void pnlStup_defaultKeyerMdlAssign();
bool pnlStup_LocalTrans_TakeButtonMode_Get();
// ME 0..5 (false for others).
bool pnlStup_MEDefaultInhibit_CHK(int me);
int Pnlcmd_GetTrans_Next2Local();
bool pnlStup_isP2Trigger();
// 1 when `value` is allowed on an MFFP edit button of group 0..2.
int pnlStup_MFFP_EditButtonAssignRange(int group, int value);
