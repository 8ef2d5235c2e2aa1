// What the effect module control calls in the effect module tallies, as
// named slots their installer fills.  An empty slot answers 0.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "macro_fmt/macro_gen.h"
#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

struct LgDevLcdStatus_t;

// The fields of the keyframe ten-key state the utility module reads and
// writes (the panel work buffer's keyframe record).
struct EffKfLink {
  int32_t tkLinkStatus = 0;  // link kind 0 OFF .. 13 TRANSRATE
  int32_t inputBufSize = 0;
  int32_t figureType = 0;
  int32_t initFlg = 0;
  int32_t toStartFlg = 0;
  int32_t tcSelect = 0;
  int32_t allBtnStatus = 0;  // keyframe range mode
  uint16_t selectedRange[2] = {0, 0};
  int32_t macroRangeMode = 0;  // 0 ALL_OFF, 1 ALL_ON, 2 FROM_ON, 3 TO_ON
  int32_t macroFromToSet = 0;
};

struct EffLinks {
  // Colour mix, soft edge and mask select state of (keyer module 0..3,
  // ME 0..5, key 0..7); -1 on a range error.
  int (*Pnlstatus_GetColorMix)(int module, int me, int key) = nullptr;
  int (*Pnlstatus_GetS_Edge)(int module, int me, int key) = nullptr;
  int (*Pnlstatus_GetM_Mask)(int module, int me, int key) = nullptr;

  // ---- device transport: timeline commands (each posts one command with
  // the device triple {devices 0..11, clip channels 0..19, clip pairs});
  // empty: nothing is posted ----
  void (*TLMC_SendStop)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendFF)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendStill)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendCueupRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendMarkInRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendMarkOutRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendPlay)(uint16_t dev, uint32_t fm, uint32_t pair, uint16_t recue, uint16_t loop) = nullptr;
  void (*TLMC_SendRec)(uint16_t dev, uint32_t fm, uint32_t pair, uint8_t source, uint16_t last) = nullptr;
  void (*TLMC_SendAllStop)(uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendSetCtrlMode)(uint8_t mode) = nullptr;
  void (*TLMC_SendFmClipLoop)(uint8_t channel, uint8_t pair, uint8_t on) = nullptr;
  // ---- device transport: timeline device control ----
  // The rewind start timecode of device 0..11's register; 1 when read.
  // Empty: 0 (no timecode).
  int (*DEV_GetVTRStartTCRewAttri)(int device, int reg, TcPos_t* out) = nullptr;
  // Writes the play mode into the device's rewind attributes; 1 when
  // written.  Empty: 1 (taken as written, so no menu notice follows).
  int (*DEV_SetVTRModeRewAttri)(int device, int reg, int mode) = nullptr;
  // The loop and recue mode bytes of serial port 0..39 of DCU unit 0/1;
  // 1 when the port has a record.  Empty: 0.
  int (*TLMC_GetSioDevInf)(int unit, int port, uint8_t* loop, uint8_t* recue) = nullptr;
  // ---- device transport: DCU link ----
  // Serial port 0..79 of device 0..11, -1 when none.  Empty: -1.
  int (*devNo_Setup_PortNo)(int device) = nullptr;
  // ---- device transport: shot box utility ----
  // Pending device-utility record register of the utility buttons / the
  // top-menu buttons, -1 when none.  Empty: -1.
  int (*Sb_GetDevUtilRecNo)() = nullptr;
  int (*Sb_GetDevUtilRecNoTop)() = nullptr;
  // ---- trackball ----
  // Fine mode of the devices of `map` (timeline command 66).  Empty: nothing.
  void (*TLMC_SendSetFineMode)(uint16_t map, uint8_t index, uint8_t on, uint8_t spare) = nullptr;
  // The trackball knob sets take a copy of the first three menu knob sets.
  // Empty: nothing.
  void (*VolAsgn_tb_InitData)() = nullptr;
  // ---- trackball numeric entry: ten-key and effect module tallies ----
  // Lends the ten-key to `device` with the display and the callback (all
  // null: unlinks).  Empty: nothing (the ten-key is not lent).
  void (*tb_linkTo10Key)(const LgDevEntry_t* device, char* display, int (*callback)(uint64_t key)) = nullptr;
  // True while the ten-key is lent to `device`.  Empty: false.
  bool (*tb_checkLinkTo10Key)(const LgDevEntry_t* device) = nullptr;
  // True while the switcher and a DME are linked.  Empty: false.
  bool (*dmeConnectCheck)() = nullptr;
  // ---- device transport: keyframe engine and ten-key ----
  void (*kf_TenkeyLinkOff)() = nullptr;  // empty: nothing
  // The DEV section's end of the keyframe ten-key link: link status 0,
  // the ten-key unlinked, the keyframe entry's sign mode set to `sign`.
  // Empty: nothing.
  void (*PnlBuf_KfLinkClear)(int sign) = nullptr;

  // ---- transition macro events: macro engine ----
  // 1 while the macro action-only status is set.  Empty: 0.
  int (*MacroActionStsOnly)() = nullptr;
  // The A and B crosspoint pairs of a macro effect id; false when none.
  // Empty: pairs 0.
  bool (*mac_MeAutoTrans_Get_XptPairNo)(int mac_id, int* a, int* b) = nullptr;
  // Records a transition macro event and executes it; 1 when it ran.
  // Empty: nothing is recorded and the caller queues the switcher
  // command the record was built from as it is.
  int (*mac_sp_cmd)(const MacroGenRecord* rec) = nullptr;
  // The macro fader-attach mode of command ME 0..11 (2 and 4 record the
  // ME fader position).  Empty: 0.
  int (*MacroAttachFaderEnableMode)(int command_me) = nullptr;

  // ---- next transition, keyframe fader lever: effect module tallies ----
  // The ME's split status: true while an active entry of the switcher's
  // ME split status holds it (mode, split, position out).  Empty: false.
  bool (*pnu_x_sprit_check)(int me, int* mode, int* split, int* position) = nullptr;
  // The "before" transition direction of ME fader 0..11.  Empty: 0 / not
  // kept.
  int (*Pnlstatus_GetTr_BeforeDir)(int me) = nullptr;
  void (*Pnlstatus_SetTr_BeforeDir)(int me, int direction) = nullptr;
  // ---- keyframe fader lever: timeline ----
  // The keyframe fader direction byte (0, 1).  Empty: 0 / nothing.
  int (*TLKF_GetCurrentFaderDirection)() = nullptr;
  void (*TLKF_SetCurrentFaderDirection)(int direction) = nullptr;
  // ---- key fader module: ten-key and key snapshots ----
  // Points the ten-key's local transition-rate entry at (ME, key).  Empty:
  // nothing.
  void (*devAct_nu_local_key_dsk)(int me, int key) = nullptr;
  // 1 while the key snapshot store mode is on.  Empty: 0.
  int (*K_SS_storeUtilModeGet)() = nullptr;

  // ---- utility module: the shot box utility engine ----
  // The utility module (0 or 1) of block 122 / 123; -1 none.  Empty: -1.
  int (*SBU_SbUtil_getSBUTIL)(int block) = nullptr;
  // The module's selected bank.  Empty: 0.
  int (*SBU_SbUtil_getSelectedBankID)(int module) = nullptr;
  // Memory-recall button 0..23 of a device tag, -1 none.  Empty: -1.
  int (*SBU_SbUtil_getButtonNoFromLDT)(uint32_t tag) = nullptr;
  // Runs a bank key and stores the selected bank.  Empty: nothing.
  void (*SBU_SbUtil_bankButtonEvent)(int module, int press, const LgEvConvKey_t* key) = nullptr;
  // Clears the module's legends-drawn flag.  Empty: nothing.
  void (*SBU_SbUtil_clearLegendsDrawn)(int module) = nullptr;
  // The event the utility functions use.  Empty: nothing.
  void (*Sb_SetMessage)(const LG_EV_MESSAGE* event) = nullptr;
  // Recalls utility button `button` of the bank last stored / key bus
  // utility button 0..359.  Empty: nothing.
  void (*SBU_MemRclButton_pushed)(int button) = nullptr;
  void (*SBU_SbUtil_memRcl_KeyBus_ButtonPushed)(int button) = nullptr;
  // The button that armed the pre- / post-macro display, -1 none.  Empty: -1.
  int (*Sb_GetPreMacroDisp)() = nullptr;
  int (*Sb_GetPostMacroDisp)() = nullptr;
  int (*Sb_GetPreMacroDispKeyBus)() = nullptr;
  int (*Sb_GetPostMacroDispKeyBus)() = nullptr;
  void (*Sb_ClearPreMacroDisp)() = nullptr;
  void (*Sb_ClearPostMacroDisp)() = nullptr;
  void (*Sb_ClearPreMacroDispKeyBus)() = nullptr;
  void (*Sb_ClearPostMacroDispKeyBus)() = nullptr;
  // Pending device-utility record cleared (-1).  Empty: nothing.
  void (*Sb_ClearDevUtilRecNo)() = nullptr;
  // Every GPI test fire off; the trigger macro cancel flag; the utility
  // engine's panel state cleared.  Empty: nothing.
  void (*Sb_ClearAllGpiTestFire)() = nullptr;
  void (*Sb_SetTrgMacroCancel)(int value) = nullptr;
  void (*SB_Util_PnlBuf_Clear)() = nullptr;

  // ---- utility module: ten-key ----
  // The common selector's selected regions, its reference region, and the
  // macro region.  Empty: an empty set.
  void (*NU_RgnSelector_getRgnSelBmp)(REGION_SELECT* out) = nullptr;
  void (*NU_RgnSelector_getRefRgnBmp)(REGION_SELECT* out) = nullptr;
  void (*NU_MacroRgnSelector)(REGION_SELECT* out) = nullptr;

  // ---- utility module: keyframe engine ----
  // The keyframe control keys.  Empty: nothing.
  void (*KF_ExecCtrl_kfDur)() = nullptr;
  void (*KF_ExecCtrl_effDur)() = nullptr;
  void (*KF_ExecCtrl_delay)() = nullptr;
  void (*KF_ExecCtrl_constDur)() = nullptr;
  void (*KF_ExecCtrl_all)() = nullptr;
  void (*KF_ExecCtrl_fromTo)() = nullptr;
  void (*KF_ExecCtrl_kfLoop)() = nullptr;
  void (*KF_ExecCtrl_pause)() = nullptr;
  void (*KF_ExecCtrl_goToTC)() = nullptr;
  void (*KF_ExecCtrl_goToKF)() = nullptr;
  void (*KF_ExecCtrl_effLoop)() = nullptr;
  void (*KF_ExecCtrl_stopNextKF)() = nullptr;
  void (*KF_ExecCtrl_runDirection)(int reverse, const LG_EV_MESSAGE* event) = nullptr;
  // The keyframe edit operations; copy, delete and modify give 0 when the
  // range is invalid.  Empty: nothing, 0.
  int (*KF_ExecCtrl_copy)() = nullptr;
  void (*KF_ExecCtrl_paste)(int after) = nullptr;
  int (*KF_ExecCtrl_delete)() = nullptr;
  int (*KF_ExecCtrl_modify)(int shifted) = nullptr;
  void (*KF_ExecCtrl_undo)() = nullptr;
  void (*KF_ExecCtrl_insert)(int append) = nullptr;
  void (*KF_ExecCtrl_trimKF)(int direction) = nullptr;
  // The keyframe ten-key state.  Empty get: every field 0 (no link);
  // empty set: nothing.
  void (*PnlBuf_KfGet)(EffKfLink* out) = nullptr;
  void (*PnlBuf_KfSet)(const EffKfLink* in) = nullptr;
  // The link display reset to the kind's template / preset from a time.
  // Empty: nothing.
  void (*kf_clearText)(int kind) = nullptr;
  void (*kf_initLink)(uint32_t time) = nullptr;
  // Lends the ten-key to `device` with the keyframe link's display and
  // callback (from_to 1: the from-to callback).  Empty: nothing.
  void (*kf_linkTo10Key)(const LgDevEntry_t* device, int from_to) = nullptr;

  // ---- utility module: timeline ----
  // Timeline commands 27, 20, 28, 23 and 15 for a region set.  Empty:
  // nothing is posted.
  void (*TLKF_SendRewind)(const REGION_SELECT* sel) = nullptr;
  void (*TLKF_SendRun)(const REGION_SELECT* sel, int mode) = nullptr;
  void (*TLKF_SendFF)(const REGION_SELECT* sel) = nullptr;
  void (*TLKF_SendNormRev)(const REGION_SELECT* sel, int on) = nullptr;
  void (*TLKF_SendUndo)(const REGION_SELECT* sel) = nullptr;
  // The first target's run status (0 stopped, 1 running, 2 paused) and
  // normal (0) / reverse (1) bit.  Empty: 0 / -1 (unknown: no toggle).
  int (*TLKF_GetRunStatus)(const REGION_SELECT* sel) = nullptr;
  int (*TLKF_GetNormRev)(const REGION_SELECT* sel) = nullptr;
  // A keyframe number of the first target (2 the current).  Empty: 0.
  int (*TLKF_GetKfNumber)(const REGION_SELECT* sel, int which) = nullptr;

  // ---- utility module: macro engine ----
  // A register-recall macro event for a region set (ids 9..13, 20..22) /
  // for the direction events 32 and 33; 1 when the action is to run now.
  // Empty: 1 (nothing recorded).
  int (*MacroAttachRegEventEntry)(int id, const LG_EV_MESSAGE* event, const REGION_SELECT* regions, int reg) = nullptr;
  int (*MacroAttachRegEventEntry_NRDIR)(int id, const LG_EV_MESSAGE* event, const REGION_SELECT* regions) = nullptr;
  // 1 while a macro is edited from the ten-key.  Empty: 0.
  int (*Macro_IsEditMode_Tenkey)() = nullptr;
  // The utility button's / key bus utility button's command.  Empty: the
  // record stays empty (no command).
  void (*mac_sp_generator_cmd_utility)(const LG_EV_MESSAGE* event, MacroGenRecord* out, int index) = nullptr;
  void (*pnu_x_mac_sp_generator_cmd_KeyBusutil)(const LG_EV_MESSAGE* event, MacroGenRecord* out, int button,
                                                int bus) = nullptr;
  // The macro editor's operations; copy, delete and the two modifies give
  // false when there is nothing valid to act on.  Empty: nothing, false.
  bool (*MacroEventCopy)() = nullptr;
  void (*MacroEventPaste)() = nullptr;
  void (*MacroEventShiftPaste)() = nullptr;
  bool (*MacroEventDel)() = nullptr;
  bool (*MacroEventMod)() = nullptr;
  bool (*MacroEventShiftMod)() = nullptr;
  void (*MacroEventAppend)() = nullptr;
  void (*MacroEventInsert)() = nullptr;
  void (*MacroEventPrevKF)() = nullptr;
  void (*MacroEventNextKF)() = nullptr;

  // ---- utility module: effect module tallies ----
  // The one-line LCD image of `text` sent when it changed.  Empty: nothing.
  int (*LCD_DISP)(LgDevLcdStatus_t* record, const char* text, int colour_a, int colour_b, int level, int attr1,
                  int attr2) = nullptr;
  // The utility button label of (bank x 24 + key), 201 bytes.  Empty: "".
  void (*pnu_x_string_set)(char* out, int key, int bank) = nullptr;
};

inline EffLinks& Eff_Links() {
  static EffLinks links;
  return links;
}
