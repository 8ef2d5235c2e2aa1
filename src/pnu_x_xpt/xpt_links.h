// Calls of the crosspoint control into neighbours that fill them from
// their own installers.  An empty slot gives the neutral answer said
// beside it.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"
#include "macro_fmt/macro_gen.h"
#include "node/node.h"

struct InitStsXpt_t;
struct _NODE_BODY;
struct FpSsReceiver_t;

// Vuroz Ode displays drawn by the ten-key's display objects, and what a
// pad hands them.
enum FpDisplayKind : int {
  FPD_Bank,
  FPD_MacroBank,
  FPD_Del,
  FPD_MacroDel,
  FPD_Macro,
  FPD_MtnMode,
  FPD_Run,
  FPD_Rewind,
  FPD_Undo,
  FPD_COUNT
};
struct FpDisplayArgs {
  int block;
  int region;     // logical region (snapshot 0..11, 53 shot box, 54 master effect), -1 macro
  int glblMode;   // 0 snapshot, 2 shot box, 3 others, 4 macro
  int bank;
  int mtnMode;
  int editReg;    // macro pads: the edit register
  int undoFlash;  // 1 while the UNDO lamp flashes
};
// LCD positions of a Vuroz Ode legend.
enum FpLcdPos : int { FPP_DOT, FPP_ENTER, FPP_BA, FPP_BB, FPP_BC };

struct XptLinks {
  // Macro engine: sets the macro attach set mode (empty: nothing) and
  // reads it (empty: 0); recalls macro register 1..250 (empty: nothing);
  // MACRO TAKE (empty: nothing); records and runs a pad-page event of set
  // 0..13 and pad button b (empty: nothing).
  void (*MacroAttachSetModeSet)(int mode) = nullptr;
  int (*MacroAttachSetModeGet)() = nullptr;
  void (*Macro_Register_Recall)(int reg, int flag) = nullptr;
  void (*Macro_Take)() = nullptr;
  void (*MacroEventCmdSetXptPadPage)(int set, int b) = nullptr;
  // Ten-key and register recall: a preference key's LED record with its
  // mode word.  Empty: not sent.
  void (*PrefsEvent_SendLedMessage)(void* led_record, int mode) = nullptr;
  // Crosspoint shift: shift off on every ME and AUX row.  Empty: nothing.
  void (*devAct_Xpt_Shifh_off_All)() = nullptr;
  // Macro engine: records and runs an ME crosspoint event of an A/B row
  // with both halves' pairs, of a key row with its flag, and an AUX
  // crosspoint event (empty: nothing); the attach mode of a crosspoint
  // button (empty: 0, no attachment); the switcher/macro bus numbering
  // (empty: -1).
  void (*MacroEventCmdSetMeXpt_MP2)(const LgDevEntry_t* event, int me, int bus, int pair, int sub_pair, int value,
                                    int main_sub) = nullptr;
  void (*MacroEventCmdSetMeXpt)(const LgDevEntry_t* event, int me, int bus, int pair, int value,
                                int main_sub) = nullptr;
  void (*MacroEventCmdSetAuxXpt)(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far) = nullptr;
  int (*MacroAttachMeXptButtonMacroModeGet)(int pair, int sub_pair, const LgDevEntry_t* event, int me, int main_sub,
                                            int value, int one, int macro_bus) = nullptr;
  int (*MeXptSspBusToMacroBus)(int bus) = nullptr;
  int (*MeXptMacroBusToSspBus)(int bus) = nullptr;
  // Effect module control: the frame-memory menu page of a source value
  // (empty: nothing).
  void (*devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg)(int value) = nullptr;
  // AUX rows: the DME dual-link check (empty: 0) and whether a bus id may
  // be used (empty: 0).  ME-AUX rows: the bus id of a block's ME-AUX
  // delegation (empty: -1).
  int (*devAct_AuxDuallink_chk)() = nullptr;
  int (*AuxXptEnableCheck)(int bus_id) = nullptr;
  int (*pnu_x_MeAuxMetoBlockGet)(int block) = nullptr;
  // Crosspoint tallies: `shifted` when some button of the set's row
  // reaches the pair with that shift, else 255 (empty: 255, not reachable).
  int (*pnu_x_devTly_ME_XPT_ShiftCheck)(int me, int set, int pair, int shifted) = nullptr;
  // Crosspoint tallies: the bus of utility slot 0..3 (key 1, key 2, A, B
  // rows) of a set in utility mode on a main (0) or sub (1) line: kind 0
  // an ME bus, 2 a DME utility bus (15 or 2), and its current source
  // pair; 1 when the slot has a bus with a known source (empty: 0).
  int (*UtilMode_Get_MeXpt_bus)(int slot, int me, int set, int main_sub, int* kind, int* bus, int* pair) = nullptr;
  // Macro engine: records and runs an AUX mix event of AUX bus 0..48
  // (empty: nothing); builds (empty: 0 cells) and records and runs
  // (empty: nothing) a router crosspoint event.
  void (*MacroEventCmdSetAuxMix)(const LG_EV_MESSAGE* event, int bus, int state) = nullptr;
  int (*mac_sp_generator_cmd_router)(const LG_EV_MESSAGE* event, MacroGenRecord* out, int position1, int source,
                                     int level_mask) = nullptr;
  int (*mac_sp_send_cmd_common)(int count, const MacroGenRecord* records) = nullptr;
  // Key and macro pads: MACRO TAKE of a pad (event, 0, pad state).  Empty:
  // nothing.
  void (*devAct_pnu_x_fp_macro_take)(LG_EV_MESSAGE* event, int flag, InitStsXpt_t* pad) = nullptr;
  // Crosspoint tallies: 1 key-signal bus, 2 video bus of a DME channel or
  // ME key (ids 75..212), 0 other.  Empty: 0.
  int (*pnu_x_checkBusIsKey)(int bus_id) = nullptr;
  // Switcher status image: AUX mix flag of AUX bus 0..48 (empty: 0); DME
  // link of DME group 0..1 (empty: 1, linked); current crosspoint and key
  // flag of AUX bus 1..48 (empty: crosspoint 0, key flag 0).
  int (*AuxMixStatusGet)(int bus) = nullptr;
  int (*DmeLinkStatusGet)(int group) = nullptr;
  int (*AuxXptCurrentGet)(int bus, int* key) = nullptr;
  // The ME rows' selection, shift and hold (filled by their installer):
  // shift lock on (empty: 0); primary information of a source pair, 1
  // when known (empty: 0); menu page of a double-clicked source (empty:
  // nothing); crosspoint of re-entry source 0..11, 0 when none (empty: 0);
  // hold command of any bus id (empty: nothing).
  int (*IsShiftLock)() = nullptr;
  int (*XptPairToPrinInfo)(int pair, int flag, int* kind, int* value) = nullptr;
  void (*devAct_XptDoubleClick)(int pair, int flag) = nullptr;
  int (*Xpt_FlxPad_Reentry_Crosspoint)(int source) = nullptr;
  void (*Pnlmain_SendRov3_XptHold)(int bus_id) = nullptr;
  // Macro engine: records and runs a row-assignment event of set 0..11,
  // free row 0..3 and event code (empty: nothing), and an AUX crosspoint
  // event whose key rows take the macro ME of effect 0..11 (empty:
  // nothing).
  void (*MacroEventCmdSetXptRowAsgn)(int set, int row, int code) = nullptr;
  void (*MacroEventCmdSetAuxXpt_AddMe)(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far,
                                       int effect) = nullptr;
  // Crosspoint tallies: the current source pair of bus id 0..215 with its
  // key flag (empty: source 0, key flag 0).
  int (*aux_xpt_info_get)(int bus_id, int* key_flag) = nullptr;
  // Switcher status image: the source mode of key 0..7 of ME 0..5 (1 key
  // source follows the bus's key flag, 2 no key source; empty: 0).
  int (*tlyImg_KeyType)(int me, int key) = nullptr;
  // Effect module control: keyers with auto link follow key 0..7 of ME
  // 0..5 (empty: nothing); runs the key-bus utility of a key or free row
  // (empty: nothing).
  void (*PNU_X_keyer_auto_link)(int me, int key) = nullptr;
  void (*pnu_x_KeyBusUtil_Push)(NODE_BODY* node, LG_EV_MESSAGE* event, int set, int me, int row) = nullptr;
  // Crosspoint tallies: whether the current source of a bus id uses the
  // key source, 1 when the bus is known (empty: 0); the name of a
  // key-bus destination word into out (21 bytes; empty: false).
  int (*getUseKsrc)(int bus_id, int* flag) = nullptr;
  bool (*pnu_x_KeyBusDestNameDspForm)(int code, int attr, char* out) = nullptr;
  // Dual bus mode: 1 while the block's rows are in dual-bus mode (empty:
  // 0).
  int (*IsDualBus)(int block) = nullptr;

  // ---- Vuroz Ode wipe snapshot, key and macro pads ----
  // Macro engine recording: the attach mode of a new event (empty: 0);
  // begin an event of `kind` for a device, add a 16-byte data cell, and
  // finish it, which hands back the recorded event (empty: nothing
  // recorded, null).
  int (*MacroEventSetAttachMode)() = nullptr;
  void (*MacroAttach_RegisterBegin)(int kind, const LgDevEntry_t* device, int attach_mode, int flag) = nullptr;
  void (*MacroEventCellDataInput)(const uint8_t* cell) = nullptr;
  const uint8_t* (*MacroAttach_RegisterFinish)() = nullptr;
  // Vuroz Ode tallies: UNDO flash of the wipe pad and of the key pad of a
  // block (empty: nothing).
  void (*Pnlstatus_SetFlag_FlexWipeUndoFlash)(int block, int on) = nullptr;
  void (*Pnlstatus_SetFlag_FlexKeyUndoFlash)(int block, int on) = nullptr;
  // Key snapshot memories: 1 when register 1..4 of key 0..7 of an ME is
  // filled (empty: 0); recall (recorded as a macro event), store and
  // recall undo of the 8 request records {register, ME, key, attribute}
  // (empty: nothing).
  int (*K_SS_Region_SSisFilled)(int me, int key, int reg) = nullptr;
  void (*K_SS_SnapShot_recallMultRgn_Mac)(LG_EV_MESSAGE* event, const int32_t (*records)[4], int count) = nullptr;
  void (*K_SS_SnapShot_storeMultRgn)(const int32_t (*records)[4], int count) = nullptr;
  void (*K_SS_SnapShot_recallUndoMultRgn)(const int32_t (*records)[4], int count) = nullptr;
  // Switcher status image: the rate kind of key 0..7 of an ME when the
  // ME's per-key rate kind flag is 1, else 0 (empty: 0).
  int (*KeyTransRateKindGet)(int me, int key) = nullptr;
  // Effect module control: the menu page of a key's local wipe and
  // DME-wipe transition (empty: null, no page).
  const char* (*Pnlmain_GetPageLocalTransWipe)(int me, int key) = nullptr;
  const char* (*Pnlmain_GetPageLocalTransDMEWipe)(int me, int key) = nullptr;
  // Ten-key: its rate entry follows a key (empty: nothing); 1 when a key
  // may not be used under the video format (empty: 0, allowed); the macro
  // menu jump (empty: nothing); the NEXT, PREV, INSERT, MODIFY and DELETE
  // LCD flash flags of a block (empty: nothing).
  void (*devAct_nu_local_key)(_NODE_BODY* node, LG_EV_MESSAGE* event, int key) = nullptr;
  int (*pnu_x_key_prohibit_check)(int me, int key) = nullptr;
  void (*devAct_Macro_MenuJump)() = nullptr;
  void (*Pnlstatus_SetFlag_LcdNextFlash)(int block, int on) = nullptr;
  void (*Pnlstatus_SetFlag_LcdPrevFlash)(int block, int on) = nullptr;
  void (*Pnlstatus_SetFlag_LcdInsertFlash)(int block, int on) = nullptr;
  void (*Pnlstatus_SetFlag_LcdModifyFlash)(int block, int on) = nullptr;
  void (*Pnlstatus_SetFlag_LcdDeleteFlash)(int block, int on) = nullptr;
  // Macro engine: one macro generator record from a panel command image,
  // 1 when built (empty: 0, no record); whether a macro is edited at all, from the panel,
  // and from a block's Vuroz Ode (empty: 0); auto insert on, its state
  // (empty: 0) and its toggle; event NEXT, PREV, INSERT, MODIFY, DELETE;
  // the end of editing and the track rebuild (empty: nothing); the pause
  // time of the current event (empty: 0) and the pause of the edited event
  // (empty: nothing).
  int (*mac_sp_generator_cmd_common)(int block, const LG_EV_MESSAGE* event, MacroGenRecord* out,
                                     const uint8_t* image) = nullptr;
  int (*Macro_IsEditMode)() = nullptr;
  int (*Macro_IsEditMode_Panel)() = nullptr;
  int (*Macro_IsEditMode_VurozOde)(int block) = nullptr;
  void (*MacroActionSetAutoInsert)() = nullptr;
  int (*MacroActionStsAutoInsert)() = nullptr;
  void (*MacroActionAutoInsertToggle)(LG_EV_MESSAGE* event) = nullptr;
  void (*MacroEventNextKF)() = nullptr;
  void (*MacroEventPrevKF)() = nullptr;
  void (*MacroEventAppend)() = nullptr;
  void (*MacroEventMod)() = nullptr;
  void (*MacroEventDel)() = nullptr;
  void (*MacroEditSendModeOff)() = nullptr;
  void (*MacroEditOffRemakeTrack)() = nullptr;
  int (*Macro_GetPauseTime)() = nullptr;
  void (*Macro_PauseSet_WkBuf)(LG_EV_MESSAGE* event, int pause) = nullptr;
  // ---- Vuroz Ode pads ----------------------------------------------------------------------------
  // Regions are logical snapshot region ids.  Every empty slot answers as
  // a panel without that subsystem: no active region, nothing recalled,
  // stored or deleted, no register, nothing drawn.
  // Snapshot memories: region active (empty: 0); recall, store (1 when
  // done) and delete (1 when any engine deleted) of a register for a
  // region group (empty: 0); recall undo (empty: nothing); the current
  // register of a region in a global mode (empty: 0, none) and the
  // attributes of a region's register (empty: 0); 1 when a physical
  // region of the region in that mode is among `regions` (empty: 0).
  int (*SS_Region_isActive)(int region) = nullptr;
  int (*SS_SnapShot_recall)(const int* regions, int count, int reg, int attr) = nullptr;
  int (*SS_SnapShot_store)(const int* regions, int count, int reg, int attr, int mask) = nullptr;
  int (*SS_SnapShot_delete)(const int* regions, int count, int reg) = nullptr;
  void (*SS_SnapShot_recallUndo)(const int* regions, int count) = nullptr;
  int (*SS_Region_getCurRegNo)(int region, int glbl_mode) = nullptr;
  int (*SS_Region_getAttr)(int region, int reg) = nullptr;
  int (*SS_PhsRgnGrp_includes)(int region, int glbl_mode, const int* regions, int count) = nullptr;
  // The snapshot engine's event dispatcher (empty: nothing; no events).
  void (*SS_EventDispatcher_registerReceiver)(FpSsReceiver_t* receiver) = nullptr;
  void (*SS_EventDispatcher_unregisterReceiver)(FpSsReceiver_t* receiver) = nullptr;
  // Shot box (53) and master-effect (54) regions: recall, 1 when done
  // (empty: 0).
  int (*SB_SbRegion_recall)(int region, int reg) = nullptr;
  // Macro engine.  Register-recall macro event of kind 9 snapshot, 20
  // shot box, 22 master effect (empty: nothing); 1 when a shot box or
  // master-effect register is filled (empty: 0).
  int (*MacroAttachRegEventEntry)(int kind, const LG_EV_MESSAGE* event, const int* regions, int count,
                                  int reg) = nullptr;
  int (*MacroCheckExistSbReg)(int region, int reg) = nullptr;
  // Macro registers (empty: none exists, status 0, the run register 0,
  // the main track idle (0), the menu not editing (0), not locked, every
  // register empty; the others do nothing).
  int (*Macro_Register_Exist)(int reg) = nullptr;
  void (*Macro_Region_setAttachMode)(int mode) = nullptr;
  void (*MacroRecallOnEdit)(int reg) = nullptr;
  int (*Macro_Register_getRunRegister)() = nullptr;
  int (*macroFcbGetStatus)() = nullptr;
  void (*MacroClearRunWkBuf)() = nullptr;
  void (*Macro_Region_setCurRegNo)(int reg) = nullptr;
  void (*Macro_SetAttachRegister_WithNoticeMenu)(int reg) = nullptr;
  int (*Macro_Recall_OffEdit)(int reg, int track) = nullptr;  // 1 started (empty: 0)
  // The menu's macro edit state (2 editing) and its register.
  int (*PnlMacroCmdBuf_EditState)(int* reg) = nullptr;
  int (*Macro_Register_isLocked)(int reg) = nullptr;
  int (*MacroRecallToEdit)(int reg, int how) = nullptr;
  int (*MacroKfisEmpty)(int reg) = nullptr;  // empty: 1
  void (*Macro_Delete)(int reg) = nullptr;
  void (*Macro_Store)(int reg) = nullptr;
  int (*Macro_Region_GetCurRegNum)() = nullptr;
  int (*Macro_Register_Status)(int reg) = nullptr;
  // Keyframe RUN and REWIND of the selected regions (empty: nothing).
  void (*devAct_kfRunAct)(LG_EV_MESSAGE* event) = nullptr;
  void (*devAct_kfRewindAct)(LG_EV_MESSAGE* event) = nullptr;
  // Ten-key: the Vuroz Ode display objects and LCD legends (empty:
  // nothing drawn); a legend text ("A|B" is two lines) at a position, lit
  // or not; the typed value of the block's number entry with `digits`
  // places; "BK-REG" with bank and register; the REWIND LCD flash flag of
  // a block; the ten-key's EFFECT and MASTER keys (empty: nothing).
  void (*FP_Display[FPD_COUNT])(uint8_t* block_status, const FpDisplayArgs* args) = {};
  void (*FP_LcdText)(uint8_t* block_status, int position, const char* text, int lit) = nullptr;
  void (*pnu_x_fp_LCD_DISP_BC_VALUE)(uint8_t* block_status, int block, int digits) = nullptr;
  void (*pnu_x_fp_LCD_DISP_BC_BKREG)(uint8_t* block_status, int bank, int reg) = nullptr;
  void (*Pnlstatus_SetFlag_LcdRewindFlash)(int block, int on) = nullptr;
  void (*devAct_nu_effect)(_NODE_BODY* node, LG_EV_MESSAGE* event) = nullptr;
  void (*devAct_nu_eff_master)(_NODE_BODY* node, LG_EV_MESSAGE* event) = nullptr;
  // Effect module control: the switcher target of the Vuroz Ode commands
  // (empty: 1, the switcher).
  int (*fp_getTargetZVK)() = nullptr;
};

XptLinks& Xpt_Links();
// Empties every slot (tests only).
void Xpt_LinksResetForTest();
