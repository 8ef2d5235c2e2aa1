#include "rlnk_if/rlnk_if.h"

#include <cstring>

namespace {
RlnkSlots& S() { return Rlnk_Slots(); }
void call(void (*fn)()) {
  if (fn) fn();
}
void name(void (*fn)(int, char*), int number, char* out) {
  if (fn) {
    fn(number, out);
    return;
  }
  memset(out, ' ', 16);
  out[16] = 0;
}
}  // namespace

RlnkSlots& Rlnk_Slots() {
  static RlnkSlots slots;
  return slots;
}
void Rlnk_SlotsResetForTest() { Rlnk_Slots() = RlnkSlots{}; }

void rtrCtrlSetXpt(int dest, int source, int level_mask) {
  if (S().rtrCtrlSetXpt) S().rtrCtrlSetXpt(dest, source, level_mask);
}
bool SysConfQWNet_isEnable() { return S().SysConfQWNet_isEnable ? S().SysConfQWNet_isEnable() : false; }
void rtrCtrlMenu_SendDstBtnName() { call(S().rtrCtrlMenu_SendDstBtnName); }
void rtrCtrlMenu_SendSrcLstName() { call(S().rtrCtrlMenu_SendSrcLstName); }
void rtrCtrlMenu_SetDstBtnFlag() { call(S().rtrCtrlMenu_SetDstBtnFlag); }
void rtrCtrlMenu_SetSrcLstFlag() { call(S().rtrCtrlMenu_SetSrcLstFlag); }
void rtrCtrlMenu_SetSrcBtnFlag() { call(S().rtrCtrlMenu_SetSrcBtnFlag); }
void QwnetUtil_GetDiscriptionDstName(int dest, char* out) { name(S().QwnetUtil_GetDiscriptionDstName, dest, out); }
void QwnetUtil_GetDiscriptionSrcName(int source, char* out) { name(S().QwnetUtil_GetDiscriptionSrcName, source, out); }
void rtrCtrlGetDescriptionDestName(int dest, char* out) { name(S().rtrCtrlGetDescriptionDestName, dest, out); }
void rtrCtrlGetDescriptionSrcName(int source, char* out) { name(S().rtrCtrlGetDescriptionSrcName, source, out); }
void rtrCtrlGetTypeNumDestName(int dest, char* out) { name(S().rtrCtrlGetTypeNumDestName, dest, out); }
void rtrCtrlGetTypeNumSrcName(int source, char* out) { name(S().rtrCtrlGetTypeNumSrcName, source, out); }
