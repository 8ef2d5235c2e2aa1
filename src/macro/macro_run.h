// Macro recall, take and register state: the entry through which the
// panel, the menu, GPI inputs and the utility buttons start, continue and
// cancel macros, the current, attach and run registers, and the answers to
// which register exists, is locked or runs.  One macro at a time plays on
// the main track; a recall decides what happens to one already running.
#pragma once
#include <cstdint>

#include "macro/macro_serial.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// ---- register state ----------------------------------------------------------------------------
void Macro_Region_setCurRegNo(int n);
int Macro_Region_GetCurRegNum();
void Macro_Register_setRunRegister(int n);
int Macro_Register_getRunRegister();
// Attach mode of the recall being made: 1 plain, 2 Post, 4 Pre.
void Macro_Region_setAttachMode(int mode);
int Macro_Region_getAttachMode();
// The attachment (its head cell in the attach area) that started the recall; -1 none.
void Macro_Region_setAttachDataPtr(int head);
int Macro_Region_getAttachDataPtr();
int Macro_GetAttachRegister();
// 1 stored; 0 refused above 250.
int Macro_SetAttachRegister(int n);
// The same, telling the menu (reply 0x1000000).
void Macro_SetAttachRegister_WithNoticeMenu(int n);
// The 8-character label of register n ("" when none), in a buffer of the
// calling thread.
const char* Macro_Region_getLabel(int n);
// Registers 1..250 only; any other number answers false / 0.
bool Macro_Region_isFilled(int n);
int Macro_Register_Exist(int n);
int Macro_Register_isLocked(int n);
// Lamp state: 0 none; current 2 while it runs on the main track, else 1;
// another 4 while it runs, else 3.
int Macro_Register_Status(int n);
int MacroGetRunMode();
void MacroSetRunMode(int mode);
int MacroEventNu_GetRecallMode();
void MacroEventNu_SetRecallMode(int on);
// Lamp state of a button carrying an attachment.
int MacroEventRunSts(int status, int set_mode);

// The macro region of the snapshot model (logical region 55), set up on
// first use.
struct SS_PhsRgn;
void Macro_Region_init(SS_PhsRgn* region);
const SS_PhsRgn* Macro_Region_getStrct();

// ---- edit mode ---------------------------------------------------------------------------------
int Macro_IsEditMode_Tenkey();
int Macro_IsEditMode_VurozOde(int block);
int Macro_IsEditMode_Panel();
int Macro_IsEditMode();

// Current event and event count for the menu.
void MacroGetEventCount(int* current, int* count);

// ---- starting and stopping ----------------------------------------------------------------------
// Types: 0 plain on the main track, 1 from an attachment, 2 multi-execution.
int Macro_Register_Recall(int n, int type);
int Macro_Recall_OffEdit(int n, int type);
int recall_offline_edit(int n);
void macro_recall(int n);
void macro_stop();
int Macro_Take();
int Macro_TakeFromGpi();
void Macro_CancelFromUtil();
int MacroRemakeTrack(int pos);
void MacroEditOffRemakeTrack();
// One event given as text by the menu, run on its own track.
int MacroEventDirectRecall(const uint8_t* text, int length);


// What the recall asks of the timeline.  Empty: nothing sent, no label,
// not locked.
struct MacroRunLinks {
  void (*TLKF_SendRecall)(const REGION_SELECT* sel, uint16_t reg, uint8_t kind, uint8_t check) = nullptr;
  // 1 and the 8-character label of register n of the selection.
  int (*TLKF_GetRegLabel)(const REGION_SELECT* sel, int n, char* out) = nullptr;
  // 1 and the 250-bit lock bitmap (32 bytes) of the selection.
  int (*TLKF_GetRegLockInfo)(const REGION_SELECT* sel, uint8_t* bitmap) = nullptr;
};
MacroRunLinks& MacroRun_Links();

void MacroRun_InstallHooks();
void MacroRun_ResetForTest();
