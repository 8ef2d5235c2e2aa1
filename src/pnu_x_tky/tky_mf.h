// The multi-function ten-key (block 172): a small keypad whose twelve
// number buttons switch the menu to one of twelve top-menu pages, or
// recall, store and delete snapshot registers of every region directly,
// ten registers per bank.  Actions on "Panel Main", lamps on "Panel
// Status".
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"
#include "pnu_x_tky/tky_rgnsel.h"

struct _NODE_BODY;
struct SS_SnapShot;

constexpr int MF_TENKEY_BLOCK = 172;

struct mf_ss_data {
  NU_RgnSelector selector;  // every region; never reports to the timeline
  SS_SnapShot* snapshot;
  uint8_t bank;             // 0..9 (the panel offers 0 and 1)
  uint8_t filled[10];
  int16_t lastRecalled;     // -1 none
  uint8_t initialised;
};

// Register of button n (0..9) in bank b: (n, or 10 for 0) + 10 b.
int MfTenkey_Ss_ConvBankToReg(int bank, int button);
// Register of a number tag 0x50000..0x50009 in the current bank, else -1.
int conv_btn_to_register(uint32_t tag);
// Top-menu page function of a page tag 0x50000..0x5000B, else -1.
int MfTenkey_ConvTagToCmd(uint32_t tag);

// ---- the model ------------------------------------------------------------------------------
// Sets up the selector and object on the first call; every call forgets
// the last recalled register.
void MfTenkey_Ss_Init();
// 1 done, 0 refused (no register, or the operation refused).
int MfTenkey_Ss_Recall(int reg);
int MfTenkey_Ss_Store(int reg);
int MfTenkey_Ss_Delete(int reg);
void MfTenkey_Ss_ChangeBank(int bank);
void MfTenkey_Ss_UpdateRegInfo_Filled();
int MfTenkey_Ss_GetRegInfo_Filled(int n);
int MfTenkey_Ss_GetBankId();
int MfTenkey_Ss_GetLastRecallReg();  // low byte

// ---- actions and lamps ----------------------------------------------------------------------
void DevAct_MfTenkey_TopMenu(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_Ss(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_ToggleStore(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_TopMenu_ChangeMenuPage(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_Ss_ChangeBank(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_Ss_ToggleDelete(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_Ss_DirectRecall(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_Ss_Delete(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void DevAct_MfTenkey_Ss_Store(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);

void DevTly_MfTenkey_TopMenu(_NODE_BODY* node, uint8_t* status, int arg);
void DevTly_MfTenkey_Ss(_NODE_BODY* node, uint8_t* status, int arg);
void DevTly_MfTenkey_Direct(_NODE_BODY* node, uint8_t* status, int arg);
void DevTly_MfTenkey_Ss_Number(_NODE_BODY* node, uint8_t* status, int arg);
void DevTly_MfTenkey_Ss_Bank(_NODE_BODY* node, uint8_t* status, int arg);
void DevTly_MfTenkey_Store(_NODE_BODY* node, uint8_t* status, int on);
void DevTly_MfTenkey_Delete(_NODE_BODY* node, uint8_t* status, int on);

void NU_MfTenkey_bind();
void NU_MfTenkey_resetForTest();
