// Vuroz Ode actions: the mode keys of the Flex tree's root, the snapshot,
// master-effect and shot box modes with their bank selection, the
// transition rate entry and the bank exchange with the menu.  Bound to
// the Flex tree's rows by XptFpAct_Bind; all run on "Panel Main".
#pragma once
#include <cstdint>

#include "node/node.h"

struct FP_BankSelCtrlr;

// Bank message to the menu (general message sub-type 11, code 0x8011):
// pad kind 0 snapshot, 2 shot box, 3 macro, 4 master effect; position of
// the node's ME half; bank of the controller.
void pnlMain_send_genMsg_BankNo_Select(int kind, NODE_BODY* node, const FP_BankSelCtrlr* ctrlr);
// Position of command ME 0..11 in the bank message; 0 for another value.
int FpBankPosition(int command_me);

// Menu requests {kind, position, bank}: sets a snapshot pad's bank (0..9
// only) and reads it back (1 when the answer holds a bank).
void devAct_FLEX_BankSelector_BankFromMenu(const uint8_t* request);
int devAct_FLEX_BankSelector_BankToMenu(const uint8_t* request, uint8_t* answer);
// The Vuroz Ode block that shows a position's ME half; 173 above 11.
int devAct_FLEX_BankNoSelect_GetLgBlockNum(int position);
// 1 when the ME of main Vuroz Ode block 101..116 is not protected.
int pnu_x_fp_wss_checkMeEnbale(int mapped_block);

// Root mode keys.
void devAct_pnu_x_fp_snapshot(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_fp_effect(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_fp_shotbox(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
// Transition rate entry.
void devAct_pnu_x_fpTransRate(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_fpTransNum(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_fpTransEnter(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_fpTransClear(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_fpTC(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);

// Binds this file's actions to their handler ids and the menu's bank slots.
void XptFpAct_Bind();
