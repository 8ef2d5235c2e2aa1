// Ten-key, top menu and trackball assignment items: the ten-key region
// keys (two layouts), the ten-key module's mode, region and function
// keys, the top menu buttons, the trackball module buttons and the
// trackball/joystick modes.
#pragma once
#include <cstdint>

void PnlStup_RegisterTenKeyItems();

// Factory values (the panel start-up combines the ten-key ones).
void pnlStup_TenKeyRgnAssigninit();
void pnlStup_TenKeyMdlAssignModinit();
void pnlStup_TenKeyMdlAssignRgninit();
void pnlStup_TenKeyMdlAssignFncinit();
void pnlStup_defaultTopMenuBtnAssign();
void pnlStup_dfltTrkbalMdlAssign();
void pnlStup_defaultTbJsWipePosKeySelMode();

// Region code in slot 0..3 of region key 0..24 (from the ten-key module's
// region entries when the panel has one); 255 none.
int pnlStup_GetTnkyRgnBtnNo(int key, int slot);
// Function id of trackball button group A (0..21) / B (0..18); none
// (0xFFFFFFFF) out of range.
uint64_t pnlStup_getTbBtnAssignFuncId_A(int button);
uint64_t pnlStup_getTbBtnAssignFuncId_B(int button);
// Every lamp of the trackball module is sent again.
void pnlStup_clrTrkbalMdl();
