// Macro editing: the register being edited lives in the keyframe engine's
// work track of the macro channel, one keyframe per event, and every edit
// of the panel or the menu becomes a keyframe command to the timeline for
// the macro region.  Also the menu's view of what changed, and the waits
// for the keyframe engine: a recalled register pasted while editing, and
// the edit point moved after a paste.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// ---- register operations (1..250; other numbers are ignored) -----------------------------------
void Macro_Store(int n);
void Macro_Delete(int n);
void Macro_UndoStore();
// Recalls n into the work track for editing with the menu edit state
// `state` (2 the menu edits, 0 none); 1, or 0 for a number outside 1..250.
int MacroRecallToEdit(int n, int state);
void MacroEditSendModeOff();
// The menu's macro edit state (2 the menu edits) and the register it edits.
int PnlMacroCmdBuf_EditState(int* reg);
// The macro region's effect delay in frames (the macro region when `sel`
// is null).
void macro_set_eff_delay(const REGION_SELECT* sel, int frames);

// ---- event operations on the work track: 1, or 0 when a range was refused ----------------------
int MacroEventNextKF();
int MacroEventPrevKF();
int MacroEventDel();
int MacroEventAppend();
int MacroEventInsert();
int MacroEventMod();
int MacroEventShiftMod();
int MacroEventCopy();
int MacroEventPaste();
int MacroEventShiftPaste();
void macro_event_insert_force();
// A register recalled while a macro is edited goes into the edited macro.
void MacroRecallOnEdit(int n);
// A recorded event appended to the edited macro while auto insert is on.
void Macro_InsertAuto(const uint8_t* event, int cells);

// ---- steps of the keyframe background ("Bkgd", once per field) ---------------------------------
void MacroKfIfPasteAdjustProcess();
void MacroKfPASetRequest(int event);
// The keyframe engine has read the paste buffer: `count` events pasted.
void MacroKfPASetRequestInBkgd(int count);
// -1 when a paste check is already pending, else sets it and 0.
int MacroKfIsPasteCheckRequest();
int MacroKfIsPasteCheckRequested();
void MacroKfPasteCheckRequestBkgd();
void MacroKfPasteCheckBkgd();
void MacroRAPMain(int n);
void MacroRAPBkgd();
void MacroRAPSetKfBkgdBusy();
void MacroRAPUnsetKfBkgdBusy();

// What editing asks of the timeline, the keyframe engine and the ten-key,
// filled by their installers.  Empty: nothing sent, the keyframe engine
// never busy, the range entry on the current event, nothing to unlink.
struct MacroEditLinks {
  void (*TLKF_SendEffDelay)(const REGION_SELECT* sel, uint8_t value, uint32_t delay) = nullptr;
  void (*TLKF_SendStore)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  void (*TLKF_SendRegDelete)(uint8_t region, uint16_t first, uint16_t last) = nullptr;
  void (*TLKF_SendDelete)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint8_t kind, uint16_t from,
                          uint16_t to) = nullptr;
  void (*TLKF_SendRegUndo)(const REGION_SELECT* sel, uint8_t value) = nullptr;
  void (*TLKF_SendInsert)(const REGION_SELECT* sel, uint8_t value) = nullptr;
  void (*TLKF_SendModify)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint8_t kind, uint8_t value,
                          uint16_t from, uint16_t to) = nullptr;
  void (*TLKF_SendCopy)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint8_t kind, uint16_t from,
                        uint16_t to) = nullptr;
  void (*TLKF_SendPaste)(const REGION_SELECT* sel, uint8_t value) = nullptr;
  void (*TLKF_SendGotoTc)(const REGION_SELECT* sel, uint8_t value, uint32_t timecode) = nullptr;
  void (*TLKF_SendTrimKf)(const REGION_SELECT* sel, const REGION_SELECT* ref, uint16_t value, uint8_t value2) = nullptr;
  void (*TL_MacroSndEditMode)(uint8_t mode, int16_t kf) = nullptr;
  void (*TL_MacroSndExecCtrl)(uint8_t value) = nullptr;
  // Keyframe engine.
  void (*kfPasteWriteRegToBuf)(int channel, int reg) = nullptr;
  bool (*kfEditBusyCheck)(int channel) = nullptr;
  void (*devAct_kfDelRange)(int clear, int* mode, int* from, int* to, int range_mode, int confirmed) = nullptr;
  void (*devAct_kfModifyRange)(int clear, int* mode, int* from, int* to, int range_mode, int confirmed) = nullptr;
  void (*devAct_kfCopyRange)(int clear, int* mode, int* from, int* to, int range_mode, int confirmed) = nullptr;
  // Ten-key.
  void (*linkTo10Key_UnLink)() = nullptr;
  void (*NU_StoreMacroStatusInit)() = nullptr;
  int (*NU_StoreMacroStatus)() = nullptr;
};
MacroEditLinks& MacroEdit_Links();

void MacroEdit_InstallHooks();
void MacroEdit_ResetForTest();
