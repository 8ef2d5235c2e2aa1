// Macro tracks: a stored macro plays on the timeline's field-callback
// tracks, one callback per event running it through MacroCmdGen.  A build
// sizes every event in fields, lets events that may run together share a
// field, marks the pauses where the macro waits for a take, places the
// attached button's own function before or after the macro, and leaves the
// result on the staging track for the copy onto the track that runs it.
// Also the run position of the main track and the deferred calls that wait
// for the keyframe engine.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

struct _FCB_CB_DATA;
typedef void (*MacroFcbFunc)(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);

constexpr int kMacroMainTrack = 45;
constexpr int kMmeTrackFirst = 46;
constexpr int kMmeTrackLast = 295;
constexpr int kMacroStageTrack = 296;
constexpr int kMacroKfCmdTrack = 298;
constexpr int kMacroTrackSlots = 100;  // slot 0 a dummy, events in 1..99
constexpr int kMacroKfCmdRetry = 60;

// Build tables (rebuilt by every build).
extern int32_t g_mfcbIndex[kMacroTrackSlots];
extern uint8_t* g_mfcbpDtb[kMacroTrackSlots];
extern int32_t g_mfcbDelay[kMacroTrackSlots];
extern uint8_t g_mfcbPause[kMacroTrackSlots];
extern uint8_t g_mfcbFieldAdjust[kMacroTrackSlots];
extern REGION_SELECT g_mfcbRgnSelEvent;
extern REGION_SELECT g_mfcbRgnSelCurrent;
extern uint16_t g_mfcbRegNum[56];

// What the tracks call in the timeline and the keyframe engine, filled by
// their installers.  Empty: no track (adds give null, runs -1, status
// "not running"), delays 0, the keyframe engine never busy and nothing
// selected.
struct MacroTrackLinks {
  void (*fcbResetTrack)(int track) = nullptr;
  _FCB_CB_DATA* (*fcbAddCb)(int track, MacroFcbFunc fn, void* pArg, int counter, int mark, int order,
                            int argInt) = nullptr;
  int (*fcbRun)(int track, uint32_t mode, int counter) = nullptr;
  void (*fcbStop)(int track) = nullptr;
  int (*fcbGetTrackStatus)(int track) = nullptr;
  void (*fcbSetCounter)(int track, int counter) = nullptr;
  _FCB_CB_DATA* (*fcbSearchCbByMark)(int track, int mark) = nullptr;
  _FCB_CB_DATA* (*fcbSearchCbByArgInt)(_FCB_CB_DATA* record, int argInt, int lowMark) = nullptr;
  _FCB_CB_DATA* (*fcbGetFirst)(int track) = nullptr;
  _FCB_CB_DATA* (*fcbGetNext)(const _FCB_CB_DATA* record) = nullptr;
  void* (*fcbGetpArg)(const _FCB_CB_DATA* record) = nullptr;
  int (*fcbGetArgInt)(const _FCB_CB_DATA* record) = nullptr;
  void (*fcbCopyCb)(int track, const _FCB_CB_DATA* source) = nullptr;
  int (*fcbGetMark)(const _FCB_CB_DATA* record) = nullptr;
  int (*fcbGetFieldCounter)(const _FCB_CB_DATA* record) = nullptr;
  void (*fcbAllCopyCb)(int source, int dest) = nullptr;
  // Timeline lead times in fields (negative: the device needs lead time).
  int (*TL_MacroGetRclDelay)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  int (*TL_MacroGetRunDelay)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  int (*TL_MacroGetRewDelay)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  int (*TL_MacroGetPlayDelay)(uint16_t devices, int flag, int parity) = nullptr;
  int (*TL_MacroGetStopDelay)(uint16_t devices, int flag, int parity) = nullptr;
  int (*TL_MacroGetRecDelay)() = nullptr;
  // Keyframe engine: 1 once a register is the channel's current one with
  // no recall under way (0 while its recall still waits in a queue); the
  // regions selected for keyframe operation.
  int (*kfRegRecalled)(int channel, int reg) = nullptr;
  void (*kf_GetSelRegion)(REGION_SELECT* out) = nullptr;
};
MacroTrackLinks& MacroTrack_Links();

// ---- building ------------------------------------------------------------------------------
// Duration in fields of the event at `head` (sets the pause flag of slot i).
int macroFcbGetDtbInfo(int slot, const uint8_t* head, const uint8_t* buf, int buf_cells);
// Largest lead time of a region set for timeline kind 10, 11 or 12.
int macroFcbGetEffDelaySub(const REGION_SELECT* set, int kind);
// Fills the build tables from register 0..250 or temporary register
// 252..502; the number of events, or -1.
int macroFcbPrepareMakeTrack(int reg);
// Places the prepared events on the staging track: 0 and start, total
// length and event count, or -1.
int macroFcbPutCbOnTrack(int* start, int* total, int* n);
// Start, total length and event count of the last placement.
void MacroTrack_LastBuild(int* start, int* total, int* n);
// Builds the staging track from a register; 0, or -1.  The main track's
// maximum becomes the event count.
int macroFcbMakeTrack(int reg);
int Mme_macroFcbMakeTrack(int track, int reg);
// The attached button's own function on the staging track by attach mode
// (2 Post, 4 Pre, 0 alone, other nothing); 0, or -1.
int macroFcbAddOrgFunction(int mode, int start, int total, int n, const uint8_t* data);
int Mme_macroFcbAddOrgFunction(int track, int mode, int start, int total, int n, const uint8_t* data);

// ---- callbacks (on "Timeline") --------------------------------------------------------------
void MacroCmdFunc(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);
void MacroCmdFuncAttach(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);

// ---- running -------------------------------------------------------------------------------
// Runs the main track from `mark` to the next stop point (run mode 0) or
// that one event (run mode 1); 0, or -1.
int macroFcbTake(int mark, int run_mode);
int Mme_macroFcbTake(int track, int mark, int run_mode);
void macroFcbStop();
void Mme_macroFcbStop(int track);
void macro_fcb_end();
// 0 the main track runs, 1 stopped with events left, 2 finished.
int macroFcbGetStatus();
// "Panel Status", every pass: the event number to the menu once each time
// the main macro has finished.
void MacroFcb_KfNumReSend();
void macroFcbSetKfNumber(int n);
int macroFcbGetKfNumber();
void macroFcbSetKfMax(int n);
int macroFcbGetKfMax();
// Run position and maximum of a multi-execution track (46..295).
void Mme_macroFcbSetKfNumber(int track, int n);
int Mme_macroFcbGetKfNumber(int track);
void Mme_macroFcbSetKfMax(int track, int n);
int Mme_macroFcbGetKfMax(int track);

// ---- deferred keyframe calls -------------------------------------------------------------------
// Calls fn(a, b) on "Timeline" once the keyframe engine has register
// `reg` recalled on the macro channel (at most 60 fields later, else a
// timeout line).  The recall posted just before may still wait in the
// timeline's queue behind a field: until the engine has taken it, a
// keyframe command would overtake it.
void macroKfCmdFcb(int reg, void (*fn)(int, int), int a, int b);
void macroKfCmdFcbCb(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);

void MacroTrack_ResetForTest();
