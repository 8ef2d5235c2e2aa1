// The keyframe engine's two passes per field: the foreground pass on the
// "Timeline" thread and the background pass on the "Bkgd" thread, the
// per-channel step flags they share, the in-between copy into the work
// DTBs and the engine's semaphores.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

// ---- step flags (one per channel; 1 set) ----------------------------------------------------
extern std::atomic<uint8_t> gototc[16], on_kf[16], insrt_flag[16], kf_delay_flag[16], inbetween_flag[16],
    flag_path_out[16];
extern std::atomic<uint8_t> driver_onplay;
void kfcCrntStatInit(int channel);
bool kfcGotoTcGet(int channel);
void kfcGotoTcOn(int channel);
void kfcGotoTcOff(int channel);
bool kfOnKfGet(int channel);
void kfOnKfOn(int channel);
void kfOnKfOff(int channel);
bool kfcInsertGet(int channel);
void kfcInsertOn(int channel);
void kfcInsertOff(int channel);
bool kfcDelayGet(int channel);
void kfcDelayOn(int channel);
void kfcDelayOff(int channel);
bool kfDriverOnplayGet();
void kfDriverOnplayOn();
void kfDriverOnplayOff();
void kfcInbetweenFlagInit(int channel);
void kfcInbetweenFlagClear(int channel);
bool kfcInbetweenFlagCheck(int channel);

// ---- passes -----------------------------------------------------------------------------------
// Timeline field cycle: run state copies, then the foreground pass.
void kfInitVd();
void kfForeGround();
// "Bkgd": started after the engine start, halted at the timeline's end.
void Bkgd_ThreadRun();
void Bkgd_ThreadHalt();
// Field clock: posts the background pass while the thread is ready.
void pnlBkgd_trig();
void Bkgd_InitializeLocal();
// Waits for the field post, then one background pass (pnlBkgd_Pass).
void Bkgd_Dispatch();
void pnlBkgd_Pass();
void Bkgd_FinalizeLocal();
void kfBackGround();
void kfpPreProcEditMacro();
// Foreground: takes over the macro channel position the background moved on.
void kfpApplyEditMacroPos();
// Sends the pending register deletion progress reports (background).
void kflIoSendProgress();

// ---- in-between ---------------------------------------------------------------------------------
void kfcInbetweenRun(int channel, int table);
void kflInbetweenDataInMain(int channel);
// The macro channel's in-between event noted by kflInbetweenDataInMain
// (under the store lock) goes into the macro engine's work buffer and
// runs, outside the store lock; the foreground and background passes call
// it after their store steps.
void kflInbetweenMacroEventRun();
void kflInbetweenMain();
void kflInbetweenSetBuffer();
void kflInbetweenPathOut();
void kflInbetweenSetSubTlNum();

// ---- semaphores ---------------------------------------------------------------------------------
// Background (1), output (1), 16 play (1) and input (0), created once.
void kfcSemCreateAll();
// The background semaphore (value 1): made at start, taken by none of the
// edit or register commands.
int kfcSemBkGdInit();
void kfcSemBkGdDestroy();
int kfcSemBkGdTake();
int kfcSemBkGdGive();
int kfcSemBkGdValue();  // -1 without it
int kfcSemInputInit();
int kfcSemOutputInit();
void kfcSemInputDestroy();
void kfcSemOutputDestroy();
int kfSemInputTake();
int kfcSemInputGive();
int kfSemOutputTake();
int kfSemOutputGive();
// The input semaphore's value (tests and the debugger); -1 without it.
int kfcSemInputValue();
// The run engine's 16 channel semaphores (value 0, limit 1).
int kfcSemPlayInit();
void kfcSemPlayDestroy(int channel);
int kfcSemPlayTake(int channel);
int kfcSemPlayGive(int channel);
int kfcSemPlayValue(int channel);  // -1 without it

// The engine's own steps built by the register, edit, status, run and
// attribute work.  An empty step is skipped.
struct KfPassSteps {
  void (*kfcRegMain)(int channel) = nullptr;
  int (*kfcEditMain)(int channel) = nullptr;
  int (*kfcStatMain)(int channel) = nullptr;
  void (*kfcRunMain)(int channel, int table) = nullptr;
  void (*kfcRunSub)(int channel) = nullptr;
  void (*kfcRunStopByForceOn)(int channel) = nullptr;
  // The run area's start and end positions (empty: both 0).
  void (*kfcRunAreaSet)(int channel, double* start, double* end) = nullptr;
  void (*kfcEditBkGd)(int channel) = nullptr;
  void (*kfcRegBkGdQue)() = nullptr;
  void (*kfcRegBkGd)(int channel) = nullptr;
  void (*kfAttrCommit)(int id) = nullptr;   // attribute commit of id 0..2
  void (*kfAttrSwap)() = nullptr;           // swap of the dual attribute buffer
  void (*kfAttrFree)() = nullptr;           // frees the dual attribute buffer
};
KfPassSteps& KfPass_Steps();

// What the passes call in other subsystems.  Empty: nothing asked, no
// tally-back, nothing sent (the report stays pending).
struct KfBkgdLinks {
  // device control units 1-4
  int (*askFanSpeedStat)(int unit, int sensor) = nullptr;
  int (*askBoardTempStat)(int unit, int sensor) = nullptr;
  int (*askDcuAddHour)(int unit, int counter) = nullptr;
  // device control: the menu's work-buffer tally-back (ids 0-11 devices,
  // 16 P-BUS, 17 timeline macro, 32 GPI) and the tallies it queues
  bool (*DEV_is_devTallyBack)(int id) = nullptr;
  void (*DEV_vtrWorkBufTallyBackAllElement)(int device) = nullptr;
  void (*DEV_pbusBufTallyRequest)(int zero, int point) = nullptr;  // point 1-24
  void (*DEV_gpiBufTallyRequest)(int output) = nullptr;            // output 1-8
  void (*TLMacro_workBufTallyRequest)() = nullptr;
  void (*TLMacro_wkBufExtendedTallyRequest)() = nullptr;
  // macro engine background steps
  void (*MacroRAPSetKfBkgdBusy)() = nullptr;
  void (*MacroRAPBkgd)() = nullptr;
  void (*MacroRAPUnsetKfBkgdBusy)() = nullptr;
  void (*MacroKfIfPasteAdjustProcess)() = nullptr;
  void (*MacroKfPasteCheckBkgd)() = nullptr;
  // macro engine: a paste check it asked for (empty: none), handed to the
  // background by the macro channel preparation
  int (*MacroKfIsPasteCheckRequested)() = nullptr;
  void (*MacroKfPasteCheckRequestBkgd)() = nullptr;
  // macro engine: the channel-15 in-between copy runs only while a macro
  // is edited (empty: 0, none) and its main track does not run (empty: 0 idle;
  // 2 events remain)
  int (*Macro_IsEditMode)() = nullptr;
  int (*macroFcbGetStatus)() = nullptr;
  // file service progress reports
  int (*fileProgressGetFreeId)() = nullptr;
  bool (*fileProgressSend)(int id, int a, int b) = nullptr;
};
KfBkgdLinks& KfBkgd_Links();

// Tests: the clock of the housekeeping seconds and the 10 ms pause
// between health requests.
void KfBkgd_SetClockForTest(time_t (*now)(), void (*pause)(int ms));
// Posts pending on the field semaphore; -1 before the thread's start.
int KfBkgd_PendingForTest();
bool KfBkgd_Ready();
void KfBkgd_ResetForTest();
