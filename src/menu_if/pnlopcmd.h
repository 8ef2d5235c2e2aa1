// Operation commands (general messages of sub-type 11) between the menu
// application and the panel: the per-field summary, processor link
// states, key snapshot attributes, menu shortcuts and button selections,
// AUX crosspoint selections, diagnostics, GPI and system switches, pop-up
// menus, region selection, play modes and snapshot recall; and the DCU
// error and Ethernet status (0x801B, 0x801C) with the DCU health tables.
#pragma once
#include <cstdint>

// ---- decoder ----------------------------------------------------------------------------
// One operation message of `length` bytes (code big-endian first).  Only
// "Panel Main" calls it; the return value is always 0.
int pnlOpCmd_decode(int length, const uint8_t* data);

// ---- senders (each builds one message and sends it at once) -------------------------
// Field summary 0x8000: bit 7 when the physical device message count
// changed since the last summary, bit 0 the field counter's bit 0.
void pnlOpCmd_sendVd();
void pnlOpCmd_sendProcStatus(int slot, int status);
void pnlOpCmd_sendKeySnapAttr(int me, int key, int attribute);
void pnlOpCmd_sendPnelButtonSel(int select, uint16_t data);
void pnlOpCmd_sendDMETransformStatus();
void pnlOpCmd_sendFXTransformStatus(const uint8_t* three);
// Nothing is sent for a crosspoint above 127.
void pnlOpCmd_sendAuxModuleXptSel(int module, int xpt);
void pnlOpCmd_sendAuxXptSelEnable(int module, int value);
void pnlOpCmd_LoopRecue_sendMenuMsg(int device);

// ---- accessors ----------------------------------------------------------------------------
int Get_UTL_MenuShotCut_dt_mode();
int Get_gSubMenuSite_status();
int Get_gLastSubMenuSite_status();
void Set_gLastSubMenuSite_status(int value);
// Module 0 or 1; any other module is reported (at most 10 times) and
// stores nothing / returns -1.
void Set_pnlOp_AuxModuleXptSel(int module, int xpt);
int Get_pnlOp_AuxXptSelEnable(int module);
// The diagnostic status 0..6 (debug and tests).
int pnlOpCmd_GetDiagStatus();

// ---- DCU error status (DCU unit 1..4 in messages, index 0..3 in tables) ---------------
// Builds one 0x801B message and sends it when there is something to
// report; updates the DCU's error flag word.
void pnlOpCmd_encErrorStatus_SendMsg(int unit, int type, int kind);
// Bytes 4 to 9 of the type 3 (power supply) and type 4 (fan) hour meter
// messages of DCU index 0..3, with the flag word bit; the message length
// (10), 0 when nothing is to be sent.
int pnlOpCmd_encErrStatus_PsuHour(uint8_t* msg, int index, int kind);
int pnlOpCmd_encErrStatus_FanHour(uint8_t* msg, int index, int kind);
void pnlOpCmd_encErrorStatus(int length, const uint8_t* data);        // menu read 0x001B
void pnlOpCmd_encErrorStatusAnswer(int length, const uint8_t* data);  // hour meter write 0x801B
void pnlOpCmd_encEtherStatus(int length, const uint8_t* data);        // 0x801C request
void pnlOpCmd_encEtherStatus_SendMsg(int link, int status);
void pnlOpCmd_getSysSeries(int unit, int* series, int* model, int* reserved, int* dcu_model);
// The DCU system status record of unit 1..3 (index unit - 1), any other
// unit index 3; null when the DCU link keeps none.
uint8_t* pnlOpCmd_getSystemSts(int unit);
// Error flag word of DCU index 0..3 (0 for other indexes).
uint32_t Get_pnlOpCmd_DcuErrorFlag(int index);

// Accessors of the DCU decoders: (index 0..3, element, value).  A bad
// element is reported (at most 10 times per accessor) and changes
// nothing; a bad index changes nothing.  Getters return the sentinel
// (-1, 4,294,967,295 or 32,767) for either.
void Set_FanJudge_status(int index, int fan, int value);
int Get_FanJudge_status(int index, int fan);
void Set_FanSpeed(int index, int fan, int value);
int Get_FanSpeed(int index, int fan);
void Set_FanStatus_tbl_Hour(int index, int fan, uint64_t hours);
uint64_t Get_FanStatus_tbl_Hour(int index, int fan);
void Set_FanStatus_tbl_OverSts(int index, int fan, int value);
void Set_FanStatus_tbl_EepromFlg(int index, int fan, int value);
void Set_PsuStatus_tbl_Hour(int index, int psu, uint64_t hours);
uint64_t Get_PsuStatus_tbl_Hour(int index, int psu);
void Set_PsuStatus_tbl_OverSts(int index, int psu, int value);
void Set_PsuStatus_tbl_EepromFlg(int index, int psu, int value);
void Set_TempJudge_status(int index, int sensor, int value);
int Get_TempJudge_status(int index, int sensor);
void Set_TempValue(int index, int sensor, int value);
int Get_TempValue(int index, int sensor);

// Installs the operation codec's slots (general message sub-type 11,
// the DCU accessors of the command handler).
void PnlOpCmd_InstallHooks();

// Back to the start state (tests only).
void PnlOpCmd_ResetForTest();
