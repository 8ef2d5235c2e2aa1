// The trackball module's mode keys (DME, MENU, RUN, DEV), its FINE key,
// the MENU mode's axis keys, the joystick SHIFT page and the DME
// transform status the menu application shows.  "Panel Main" only,
// except the status reader.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

void devAct_Pnu_X_Tb_DME(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_MENU(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_RUN(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_DEV(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_Joystick_Shift(NODE_BODY* node, LG_EV_MESSAGE* event);
// FINE in every mode: Push toggles the fine mode of the selected devices.
void devAct_Pnu_X_Tb_Fine_OnOff(const LG_EV_MESSAGE* event);
// X, Y, Z in MENU mode (key codes 62..64).
void devAct_Pnu_X_Tb_MENU_XYZ(LG_EV_MESSAGE* event, LgEvConvKey_t* key);

// Recomputes the three DME transform status bytes.
void devAct_PNU_X_Tb_getDMETransStatus();
// Recomputes them and sends them to the menu application.
void devAct_PNU_X_Tb_sendDMETransStatusToMenu();
// Byte `kind` 0..2 of the status; -1 with a rate-limited error line otherwise.
int Pnlmain_GetDMETrans_TB_Status(int kind);
// Host of the switcher commands that reach both switcher units in the
// simulation modes 2 and 3 (128), else the switcher (1).
int fp_getTargetZVK();
