// Router control: crosspoint requests and crosspoint words, source and
// destination names, and the router menu's change reports.  Answers come
// from the QW-NET router state when QW-NET is enabled and from the router
// bus station table otherwise.  The other modules reach the request and
// the names through the callers of rlnk_if.h; RtrCtrl_Install binds them.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kRtrLevels = 8, kRtrPorts = 9999;
// Requested source - 1 and the value last sent (0xFFFF: to be sent), by
// level and destination - 1.
// "Panel Main" records, "Tally" sends: each element on its own.
extern std::atomic<uint16_t> routerXptSave[kRtrLevels][kRtrPorts];
extern std::atomic<uint16_t> routerXptBack[kRtrLevels][kRtrPorts];
// 2 new request, 1 sending, 0 idle.  Writers set 2, the sender turns 2
// into 1 and only 1 into 0, so a request recorded during a pass is kept.
extern std::atomic<uint8_t> routerReqSts;
// 1 holds the sender back; every writer of a request sets 0.
extern std::atomic<uint8_t> routerReqLock;

// Records a request: source index `src` (source - 1) for destination
// index `dest` (destination - 1) on level index 0..7, marked to be sent.
void rtrCtrlXptRecord(int level, int dest, int src);
// The router-bus station table lets destination `dest` take source
// `source` (1..1024): the destination is not protected and the source not
// inhibited.
bool rtrCtrlRlnkXptAllowed(int dest, int source);

// The menu's change flags (1 = set).
extern std::atomic<uint8_t> RtrMenuXptSelFlag, RtrMenuProtectFlag, RtrMenuSrcTypeFlag, RtrMenuDstTypeFlag,
    RtrMenuSrcDescFlag, RtrMenuDstDescFlag, RtrMenuDstBtnFlag, RtrMenuSrcLstFlag, RtrMenuSrcBtnFlag,
    RtrMenuXptSendFlag, RtrMenuPrtSendFlag, RtrMenuSrcSendFlag, RtrMenuDstSendFlag;

// Engineering setup offset of the name display mode (0, 1 description
// names, 2 type and number, higher none).
constexpr long kRtrNameModeOffset = 9696;

// Bits 0..13 the source on level 1..8 (0 none), 0x4000 protected.
int rtrCtrlGetXptInfo(int destination, int level);
// Names of n = 1..1024 into text (len characters, at most 16, and a 0;
// len + 1 bytes are cleared first); bar puts '|' between type and number.
void rtrCtrlGetTypeNumSrcName(int n, char* text, int len, int bar);
void rtrCtrlGetTypeNumDestName(int n, char* text, int len, int bar);
void rtrCtrlGetDescriptionSrcName(int n, char* text, int len, int bar);
void rtrCtrlGetDescriptionDestName(int n, char* text, int len, int bar);
// One name code into a 14-byte result (empty when invalid).
void rtrCtrlGetType16Name(const uint8_t* type_name, const uint8_t* code, char* out, int bar);
void rtrCtrlGetType32Name(const uint8_t* type_name, const uint8_t* code, char* out, int bar);

// The per-cycle checks ("Tally"), in this order.
void rtrCtrlMenu_ChkXptSelFlag();
void rtrCtrlMenu_ChkSrcNameFlag();
void rtrCtrlMenu_ChkDstNameFlag();
void rtrCtrlMenu_ChkProtectFlag();
void rtrCtrlMenu_SendStatus();
// The menu requests on this panel's own menu queue.
void rtrCtrlMenu_SendXptSel();
void rtrCtrlMenu_SendSrcBtnName();
void rtrCtrlMenu_SendProtectSts();
// Flag setters without a caller in rlnk_if.h.
void rtrCtrlMenu_SetXptSelFlag();
void rtrCtrlMenu_SetProtectFlag();
void rtrCtrlMenu_SetSrcTypeFlag();
void rtrCtrlMenu_SetDstTypeFlag();
void rtrCtrlMenu_SetSrcDescFlag();
void rtrCtrlMenu_SetDstDescFlag();
// The alias group changed: both description name flags.
void rtrCtrlMenu_SetAliasNameFlag();

// The router request sender, once per tally cycle: the changed entries
// of the request tables as QW-NET change records or router-bus kind-1
// packets.
void rtrCtrlXptRequestSend();

// Fills router control's entries of the router slots.
void RtrCtrl_Install();
// Clears the request tables, the flags and the saved copies (tests only).
void RtrCtrl_ResetForTest();
