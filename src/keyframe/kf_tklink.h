// The keyframe keys of the panel and their ten-key link: the utility
// module's keyframe keys post timeline keyframe commands for the ten-key's
// selected regions; keys that need a number open the keyframe ten-key
// link, which shows a 16-character line and sends the typed value (a
// duration, delay, timecode, keyframe number, range, loop or transition
// rate) on ENTER.  Everything runs on "Panel Main"; the link record is
// the one of the ten-key link (pnu_x_tky/tky_link.h).
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT
#include "pnu_x_tky/tky_link.h"

// The timeline's senders and its mirror of the keyframe engines, and the
// neighbours of the keyframe keys.  Empty senders post nothing; empty
// getters answer "unknown" (false, 0, no loop).
struct KfTkLinks {
  void (*TLKF_SendKfDur)(const REGION_SELECT* sel, uint8_t mode, uint32_t time) = nullptr;
  void (*TLKF_SendEffDur)(const REGION_SELECT* sel, uint8_t mode, uint32_t time) = nullptr;
  void (*TLKF_SendEffDelay)(const REGION_SELECT* sel, uint8_t mode, uint32_t time) = nullptr;
  void (*TLKF_SendGotoTc)(const REGION_SELECT* sel, uint8_t mode, uint32_t time) = nullptr;
  void (*TLKF_SendGotoKf)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint16_t number) = nullptr;
  void (*TLKF_SendTrimKf)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint16_t count, uint8_t mode) = nullptr;
  void (*TLKF_SendLoop)(const REGION_SELECT* sel, uint8_t on, uint16_t first, uint16_t second, uint16_t count,
                        uint8_t flag) = nullptr;
  void (*TLKF_SendDelete)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint8_t mode, uint16_t from,
                          uint16_t to) = nullptr;
  void (*TLKF_SendCopy)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint8_t mode, uint16_t from,
                        uint16_t to) = nullptr;
  void (*TLKF_SendModify)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint8_t mode, uint8_t modify,
                          uint16_t from, uint16_t to) = nullptr;
  void (*TLKF_SendInsert)(const REGION_SELECT* sel, uint8_t value) = nullptr;
  void (*TLKF_SendPaste)(const REGION_SELECT* sel, uint8_t value) = nullptr;
  void (*TLKF_SendUndo)(const REGION_SELECT* sel) = nullptr;
  void (*TLKF_SendConstDur)(const REGION_SELECT* sel, uint8_t on) = nullptr;
  void (*TLKF_SendStopNext)(const REGION_SELECT* sel, uint8_t on) = nullptr;
  void (*TLKF_SendEffLoop)(const REGION_SELECT* sel, uint8_t on) = nullptr;
  void (*TLKF_SendPause)(const REGION_SELECT* sel, uint8_t on) = nullptr;
  void (*TLKF_SendRunDir)(const REGION_SELECT* sel, uint8_t reverse) = nullptr;
  void (*TL_MacroSndExecCtrl)(uint8_t value) = nullptr;
  // Times are BCD hours first in the high byte (HH MM SS FF).
  bool (*TLKF_GetKfDur)(const REGION_SELECT* ref, uint32_t* out) = nullptr;
  bool (*TLKF_GetEffDur)(const REGION_SELECT* ref, uint32_t* out) = nullptr;
  bool (*TLKF_GetEffDelay)(const REGION_SELECT* ref, uint32_t* out) = nullptr;
  // which: 0 first, 1 last (the count), 2 current keyframe.
  int (*TLKF_GetKfNumber)(const REGION_SELECT* ref, int which) = nullptr;
  int (*TLKF_GetLoopStatus)(const REGION_SELECT* ref, uint16_t* first, uint16_t* second, uint16_t* count) = nullptr;
  int (*TLKF_GetConstDur)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetStopNext)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetEffLoop)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetPause)(const REGION_SELECT* ref) = nullptr;
};
KfTkLinks& KfTk_Links();
void KfTk_ResetLinks();

// ---- link control (14.144) ----
void KF_ExecCtrl_10KeyLink(int kind);
void KF_ExecCtrl_goToTC();
void KF_ExecCtrl_kfDur();
void KF_ExecCtrl_effDur();
void KF_ExecCtrl_delay();
void KF_ExecCtrl_goToKF();
void kf_TenkeyLinkOff();
void kf_clearText(int kind);
// time: BCD {hours (bit 7 negative), minutes, seconds, frames}, hours in
// the high byte.
void kf_initLink(uint32_t time);
void kf_initLink_gotokf(int number);
void kf_initLink_err();
void kf_linkRefresh(int kind);
void kf_GetSelRegion(REGION_SELECT* out);
int kf_callBack_TenkeyLink(uint64_t tag);
// Records a macro Pause event (event 7) of the device with one data cell
// carrying the time (the pause key's entry and the macro pause on ENTER).
void Macro_PauseSet_WkBuf(const LgDevEntry_t* device, uint32_t time);

// ---- range and loop (14.145) ----
void KF_ExecCtrl_fromTo();
void KF_ExecCtrl_kfLoop();
int kf_isLoop(uint16_t* first, uint16_t* second, uint16_t* count);
int kf_callBack_FromTo(uint64_t tag);
int kf_callBack_KfLoop(uint64_t tag);

// ---- transition rate (14.146) ----
void Pnlmain_FormatTrnsRateDisp();
// The current rate as 4 characters (frames or seconds and frames).
void kf_tkLinkGetTrnsRate(char out[4]);
// 0 when the typed digits are no valid rate; else the frames in out.
int kf_TrInputDataCheck(int* out);
// Sends the panel setup command 0x98 of the chosen transition.
void send_rov3_auto_trans_rate(int bcd_rate);
// Opens the rate entry (kind 13) for the chosen transition.
void KF_ExecCtrl_transRate();

// ---- panel keyframe execution control (14.143) ----
void KF_ExecCtrl_insert(uint8_t mode);
void KF_ExecCtrl_paste(uint8_t mode);
void KF_ExecCtrl_undo();
void KF_ExecCtrl_trimKF(uint8_t direction);
void KF_ExecCtrl_constDur();
void KF_ExecCtrl_stopNextKF();
void KF_ExecCtrl_effLoop();
void KF_ExecCtrl_pause();
void KF_ExecCtrl_runDirection(uint8_t reverse, const LG_EV_MESSAGE* event);
int KF_ExecCtrl_delete();
int KF_ExecCtrl_copy();
int KF_ExecCtrl_modify(uint8_t mode);
void KF_ExecCtrl_all();
void devAct_kfCopyRange(int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed);
void devAct_kfDelRange(int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed);
void devAct_kfModifyRange(int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed);

// Fills the slots of the ten-key, the effect modules and the work buffer
// dump that these own.
void KfTk_InstallHooks();
