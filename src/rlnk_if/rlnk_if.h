// Router control: what the panel logic, the macro engine and the menu
// codecs call of the router side (R-LNK router bus and QW-NET).  Each
// call goes to a named slot that the router threads fill when they are
// linked in; an empty slot gives the answer of a panel without router
// control, written beside it.
#pragma once

struct RlnkSlots {
  // Requests a router crosspoint on each level 1..8 of the level mask.
  // Empty: nothing requested.
  void (*rtrCtrlSetXpt)(int dest, int source, int level_mask) = nullptr;
  // Live-system network control on.  Empty: false.
  bool (*SysConfQWNet_isEnable)() = nullptr;
  // Queue the menu reports of destination button names and source list
  // names.  Empty: nothing.
  void (*rtrCtrlMenu_SendDstBtnName)() = nullptr;
  void (*rtrCtrlMenu_SendSrcLstName)() = nullptr;
  // Flag the destination button, source list and source button name
  // reports.  Empty: nothing.
  void (*rtrCtrlMenu_SetDstBtnFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcLstFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcBtnFlag)() = nullptr;
  // Names of destinations and sources 1..1024 into a 17-byte buffer (16
  // characters and a 0).  Empty: 16 blanks.
  void (*QwnetUtil_GetDiscriptionDstName)(int dest, char* name) = nullptr;
  void (*QwnetUtil_GetDiscriptionSrcName)(int source, char* name) = nullptr;
  void (*rtrCtrlGetDescriptionDestName)(int dest, char* name) = nullptr;
  void (*rtrCtrlGetDescriptionSrcName)(int source, char* name) = nullptr;
  void (*rtrCtrlGetTypeNumDestName)(int dest, char* name) = nullptr;
  void (*rtrCtrlGetTypeNumSrcName)(int source, char* name) = nullptr;
};

RlnkSlots& Rlnk_Slots();
// Empties every slot (tests only).
void Rlnk_SlotsResetForTest();

// ---- callers: the empty-slot answers in one place ---------------------------------------
void rtrCtrlSetXpt(int dest, int source, int level_mask);
bool SysConfQWNet_isEnable();
void rtrCtrlMenu_SendDstBtnName();
void rtrCtrlMenu_SendSrcLstName();
void rtrCtrlMenu_SetDstBtnFlag();
void rtrCtrlMenu_SetSrcLstFlag();
void rtrCtrlMenu_SetSrcBtnFlag();
void QwnetUtil_GetDiscriptionDstName(int dest, char* name);
void QwnetUtil_GetDiscriptionSrcName(int source, char* name);
void rtrCtrlGetDescriptionDestName(int dest, char* name);
void rtrCtrlGetDescriptionSrcName(int source, char* name);
void rtrCtrlGetTypeNumDestName(int dest, char* name);
void rtrCtrlGetTypeNumSrcName(int source, char* name);
