// The setup item families of the crosspoint and bus buttons, transition
// and DSK faders, transition buttons, compact key units, keyframe and
// device control, serial devices, Varo Ver and GPI/status/colour items:
// their registration, and what other subsystems may call.
#pragma once
#include <cstdint>

#include "setup/setup_items.h"

// Registration (Setup_InstallHooks).
void PnlStup_RegisterBusItems();
void PnlStup_RegisterFaderItems();
void PnlStup_RegisterTransBtnItems();
void PnlStup_RegisterCompactKeyItems();
void PnlStup_RegisterKeyframeItems();
void PnlStup_RegisterSioItems();
void PnlStup_RegisterFlexItems();
void PnlStup_RegisterStatusItems();

// ---- crosspoint, AUX and bus buttons ------------------------------------------------------------
// True while the AUX override is momentary (mode 0).
bool PNL_STUP_CMD_AuxBusXptOverrideMode_Momentary();
int pnlStupAFVassign_GetBankID();
// Mixer crosspoint of pair id 1..300; -1 for other ids.
int32_t pnlStupAFVassign_PairIdtoMixerXpt(int pair_id);
// True when every bus of the ME the second-program gate allows holds.
bool PnlStupXptHoldAllStatus(int me);
// Factory values the panel buffer initialisation applies again.
void pnlStup_defaultAuxDelegAssign();
void pnlStup_defaultAuxShiftMode();
int pnlStup_decAuxDelegAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_encAuxDelegAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                              PnlStupFileBuf* file);
int pnlStup_decAuxShiftMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decAFV_BankAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decAFV_XptAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_encAFV_XptAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                             PnlStupFileBuf* file);
int pnlStup_decEdtPvwButtonAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);

// ---- transition and DSK faders -------------------------------------------------------------------
// Operating slot of DSK fader 0..3 (0..3, 254 delegated, 255 unused); -1
// and a report for another number.
int Get_dsk_fader_setup_op_used(int key_no);
void Set_dsk_fader_setup_op_used(int key_no, int value);
int pnlStup_DskFaderModuleInhibit_GetStatus(int module);
void pnlStup_DskFaderModuleInhibit_SetStatus(int module, int status);
void pnlStup_DskFaderModuleInhibit_AllLedOff();
// Every lamp, display and the fader indicator of DSK fader module 0..3 off.
void pnlStup_PNU_X_KeyFaderModuleInhibit_AllLedOff(int module);
void pnlStup_defaultDSK_Button_Assign();
void pnlStup_defaultDSK_Fader_Assign();
int pnlStup_decNextTransAll(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decDSK_Button_Assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decDSK_Fader_Assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);

// ---- transition button assign --------------------------------------------------------------------
bool pnlStup_pnu_x_Bank6_To_ME_INDEX(int code, int* me, int* bank);
bool pnlStup_pnu_x_ME_INDEX_To_Bank6(int me, int bank, int* code);
// Function of a type (0..26) or third-group (0..15) button; 255 out of range.
int pnlStup_pnu_x_getTransTypeFuncId(int me, int bank, int button);
int pnlStup_pnu_x_getTransBtnAssign3FuncId(int me, int bank, int button);
// Code of key transition button 0..31 of (ME 0..5, set 0..1);
// 0xFFFFFFFF when unassigned or out of range.
uint32_t pnlStup_pnu_x_getKeyTransCode(int me, int set, int button);
// Key function code 0..111 -> (ME for codes 16..111, key); false otherwise.
bool pnlStup_pnu_x_getMeKey(int code, int* me, int* key);
int64_t Get_pnu_x_StandardTransBtnTag2(int index);
int64_t Get_pnu_x_StandardTransBtnTag3(int index);
int64_t Get_pnu_x_StandardTransBtnTag45(int index);
int pnlStup_pnu_x_getTransTypeButtonId(int64_t tag);
int pnlStup_pnu_x_getTransButtonId3(int64_t tag);
// 1 while ME 0..5 has lost the keyframe fader lever to a reassignment.
int pnlStup_pnu_x_getKFTrans(int me);
void pnlStup_pnu_x_defaultTransBtnAssign();
void pnlStup_pnu_x_defaultTransBtnAssign3();
void pnlStup_pnu_x_defaultTransBtnAssign4();
void pnlStup_pnu_x_defaultTransBtnAssign5();
int pnlStup_pnu_x_decTransBtnAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_pnu_x_encTransBtnAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                    PnlStupFileBuf* file);

// ---- compact key units ----------------------------------------------------------------------------
// Rebuilds the presence table from the panel's module configuration.
void compactKey_BitAssignSet();
int Get_compactKey_AssignEnbl(int line);
int Get_CompactKey_TransButtonID_Left(int index);
int Get_CompactKey_TransButtonID_Right(int index);
int pnlStup_ExtensionPortAssign_Status(int port);
void pnlStup_defaultCompactKeyAssign();
void pnlStup_defaultCompactKeyAssignMain();
void pnlStup_defaultCompactKeyAssignExtp();
void pnlStup_defaultCompactKey_TransButtonAssign();
int pnlStup_decCompactKeyAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decCompactKey_TransButtonAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);

// ---- keyframe, device control, DME channels ------------------------------------------------------
bool pnlStup_Rewind_1st_KF_IO(int channel);
int pnlStup_GetJogDial_Sens(int index);
bool pnlStup_DMEChannelInhibit_CHK(int channel);
// Logical region of device 0..15 (32 + device); 56 for other numbers.
int pnlStup_getAssignedLgDevID(int device);

// ---- serial devices ----------------------------------------------------------------------------------
int pnlStup_decSioDevAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_encSioEditorDsblEnbl(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                 PnlStupFileBuf* file);

// ---- Varo Ver ------------------------------------------------------------------------------------------
bool Get_FP_DEMO_ZVK_FLAG();
void pnlStup_FlxPadMdlAssign_ClrLedBtn(int slot, uint32_t function);
void pnlStup_dfltFlxPadMdlAssign();
int pnlStup_decFlxPadMdlAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_encFlxPadMdlAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                               PnlStupFileBuf* file);

// ---- GPI, panel type, status, colours -----------------------------------------------------------------
bool IsGpiFormatAction(int flag, int action_a, int action_b);
bool getGpiDefaultFcFormat(int action, int* format);
bool pnlStup_IsMacroAttachOrgFunc();
// The user colour notice for colour index 0..7 to the panel modules.
void pnlStup_sendColorRGBSet(int index);
int pnlStup_decGpiMaster(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decPnuType(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
