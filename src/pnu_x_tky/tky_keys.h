// The ten-key's key actions: the handlers of the ten-key tree's rows
// (block 27), the mode keys and the conditions they test, the master-on
// hook and the start-up master check.  They run on "Panel Main" in the
// action walk of a key event, root first; they change only selected
// children, which the control pass after the field's events makes the
// active path.
#pragma once
#include "node/node.h"

// 1 when snapshot (effect) master is not on the active path.
int devAct_nu_master_ss_is_master_enable();
int devAct_nu_master_eff_is_master_enable();
// 1 when MASTER is not in the common selection.
int devAct_nu_master_macro_is_master_enable();
// 1 when the shot box is not storing.
int devAct_nu_sb_is_store_enable();
// 1 while STORE is held.
int devAct_nu_isStoreHeld();
// Region 54 was added to the common selection: the normal mode's master twin.
void devAct_nu_ToOnMasterRgn();
// After the tree was restored: a master state gets its region 54.
void devAct_NU_inists_node_Master();
// Entering effect mode: the effect entry ready for a recall, the UNDO
// lamp off, RECALL chosen and the region selection shown.
void devAct_nu_effect_init();
// The menu's macro page.
void devAct_Macro_MenuJump();
// The EFFECT key and effect MASTER key pressed by another panel part
// (a flex pad's master effect recall): the ten-key follows into effect
// master mode.
void NU_TenKey_effectKey(_NODE_BODY* node, LG_EV_MESSAGE* event);
void NU_TenKey_effMasterKey(_NODE_BODY* node, LG_EV_MESSAGE* event);
// Binds every handler of the ten-key tree's rows.
void NU_TenKey_bindKeys();
void NU_TenKey_resetKeysForTest();
