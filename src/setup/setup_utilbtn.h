// Utility button items: registration and what the effect modules, the
// snapshot and ten-key logic and the copy functions call.
#pragma once
#include <cstdint>

void PnlStup_RegisterUtilBtnItems();

// Default label of function key 0..527 (at most 18 characters).  Another
// key is reported (file log and syslog, at most 10 times) and gives "1-|1".
const char* Get_BtnLabelDefault(int key);
// Copies the four utility-mode buttons of effect set 0..11 to another set
// and marks the target's buttons for the menu; a set above 11 is logged
// and nothing is copied.
void Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign(int from, int to);
// Device regions held by user-preference and utility buttons: bit v - 2064
// for every button of kind 2 whose value v is 2064..2075.
uint32_t pnlStup_DeviceRegionStatus();
void pnlStup_DeviceRegionReSet();

// Item operations.
int pnlStup_decUser_Prefs_Button_assin(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUtilty_Button_assin(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUitility_Button_Label(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUtilTrnsRateModAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUtilSbMdlAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUtilFuncBtnAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUtilBtnLabel(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decUtilModeButtonAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
void pnlStup_defaultUser_Prefs_Button_assin(uint8_t* buf);
void pnlStup_defaultUtilty_Button_assin(uint8_t* buf);
void pnlStup_defaultUitility_Button_Label(uint8_t* buf);
void pnlStup_defaultUtilTrnsRateModAssign(uint8_t* buf);
void pnlStup_defaultUtilSbMdlAssign(uint8_t* buf);
void pnlStup_defaultUtilFuncBtnAssign(uint8_t* buf);
void pnlStup_defaultUtilBtnLabel(uint8_t* buf);
void pnlStup_dfltUtilModeButtonAssign(uint8_t* buf);
