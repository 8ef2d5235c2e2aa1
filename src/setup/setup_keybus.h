// Key bus utility and key control items: registration, the accessors the
// crosspoint rows and tallies read, and the key preview functions.
#pragma once
#include <cstdint>

void PnlStup_RegisterKeyBusItems();
// Entry 0..359 (0 for another index).
int pnlStupKeyBusUtil2_ActModeGet(int index);
uint64_t pnlStupKeyBusUtil2_FuncIDGet(int index);
int pnlStup_KeyControlModuleInhibit_GetStatus(int module);
void pnlStup_KeyControlModuleInhibit_SetStatus(int module, int status);
int pnlStup_KeyControlModuleStatus_GetStatus();
uint64_t pnlStup_KeyPreview_GetStatus();
void pnlStup_KeyPreview_SetStatus(uint64_t word);
// Key preview function codes 223 + 12 x ME + keyer.
int pnlStup_KeyPreview_Get_ME_ID(int code);
int pnlStup_KeyPreview_Get_Keyer_ID(int code);
int pnlStup_KeyPreview_Get_Preview_Selection_No(int code);
int pnlStup_KeyPreview_Func_to_Enum(int parameter);
bool pnlStup_KeyPreview_Chk_Assin_argTargetParam(int parameter);
void pnlStup_KeyPreview_SetOn(int me, int key);
void pnlStup_KeyPreview_SetOff(int me, int key);
void pnlStup_KeyPreview_AllOff(int me);
void pnlStup_KeyPreview_Send_Preview_Select_Cmd(int selection);
