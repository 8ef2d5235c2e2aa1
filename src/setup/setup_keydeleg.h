// Key delegation items: key row mode, key delegation AUX assignments
// (two tables), key delegation button rows; the bus-id resolution the
// crosspoint rows and tallies call on every press and refresh, and the
// ME-AUX split bytes.
#pragma once
#include <cstdint>

void PnlStup_RegisterKeyDelegItems();

// Factory values the panel buffer start-up applies (all-clear or factory
// setup state).
void pnlStup_dfltKeyDelegAUX();
void pnlStup_defaultKeyDeleg_AUX_Assign();
void pnlStup_defaultKeyDelegBtnAssign();
void pnlStup_defaultKeyRowMode();

// Bus or utility id (217..226) of key delegation AUX button 0..35 of an
// effect ME id; 255 for no bus or an id/button out of range.
int pnlStup_KeyDelegAUX_Get(int eff_me, int button);
// Bus id of button 0..34 of the second key delegation AUX table.
int pnlStup_KeyDeleg_AUX_Get(int eff_me, int button);
int pnlStup_KeyDeleg_AUX_FuncToBusID(int eff_me, int function, int button);
// Stored function of button 0..34 of the ME's row; -1 past the panel's
// key bus utility crosspoints (or out of range).
int32_t pnlStup_KeyDeleg_AUX_GetFuncID(int eff_me, int button);
// Makes the button whose bus is the fill of `key` 0..7 the ME's AUX
// delegation in the initial status.
void MeAuxKeyKeyChange(int eff_me, int key);
void MeAuxKeyAuxSplitClear(int me);
// Split byte of ME 0..11; -1 for other values.
int MeAuxKeyAuxSplitGet(int me);
int PnuXMeAuxKeyAuxSplitGet(int me);

// Key row mode of row 0..11 (0 normal, 1 AUX, 2 free); 0 for other rows.
int pnlStup_KeyRowMode_GetStatus(int row);
bool pnlStup_KeyRowMode_AUX_CHK(int row);
bool pnlStup_KeyRowMode_FreeMode_CHK(int row);
// Rows whose line carries a key delegation module take mode 1 (no flag).
void SetForce_KeyDelegMode();
