/*
 * Calls optional Panel Main slots behind a null check, so an empty slot yields its neutral answer.
 */
#include "slots/pnlmain_slots.h"

int PnlL_int(int (*fn)(int), int arg, int absent) { return fn ? fn(arg) : absent; }
void PnlL_call(void (*fn)()) {
  if (fn) fn();
}
void PnlL_call(void (*fn)(int), int arg) {
  if (fn) fn(arg);
}
int PnlL_simulMode() { return PnlMain_Links().pnlStup_getSimulMode ? PnlMain_Links().pnlStup_getSimulMode() : 0; }
int PnlL_inhibit(int me) { return PnlL_int(PnlMain_Links().PNU_X_P_dele_inhibit_ck, me, 0); }
int PnlL_inh2dis(int me) { return PnlL_int(PnlMain_Links().PNU_X_P_dele_inh2dis_ck, me, 0); }

// Overwrites the one static table in place, so references already taken from PnlMain_Links stay
// valid.
void PnlMain_LinksResetForTest() { PnlMain_Links() = PnlMainLinks{}; }
