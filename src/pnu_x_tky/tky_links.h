// Calls of the ten-key into the snapshot memories' region states and
// reporters, filled by their owners; an empty slot gives the neutral
// answer written beside it.  Tests put fakes here.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT
#include "snapshot/ss_model.h"        // SS_Attr, SS_PhsRgnGrp
#include "snapshot/ss_region.h"       // NU_GlblMode

struct _LG_EV_MESSAGE;

struct TkyLinks {
  // The writable regions (active, not protected, offered).  Empty: none.
  void (*SS_RgnGrp_getWritableRgns)(REGION_SELECT* out) = nullptr;
  // Whether a region may be the reference region.  Empty: false.
  int (*SS_Region_isReferable)(int id) = nullptr;
  // Recomputes the assigned and writable region sets.  Empty: nothing.
  void (*SS_RgnGrp_updateAsgnRgns)() = nullptr;
  // Empties the valid-register block cache.  Empty: nothing.
  void (*SS_Region_clearValidRegBlock)() = nullptr;
  // Post the changed selection / reference region to the timeline.
  // Empty: nothing posted.
  void (*SS_EffectRegion_rgnSelChanged)(const REGION_SELECT* sel) = nullptr;
  void (*SS_EffectRegion_refRgnChanged)(const REGION_SELECT* sel) = nullptr;
  // Current register of a region in a global mode.  Empty: -1 (none).
  int (*SS_Region_getCurRegNo)(int id, const NU_GlblMode* mode) = nullptr;
  // First physical region of a region in a global mode.  Empty: null.
  const void* (*SS_Region_getPhsRgn)(int id, const NU_GlblMode* mode) = nullptr;

  // The snapshot and effect ten-key objects: leave master mode (empty:
  // MASTER only leaves the common selection), the master-on hook and the
  // transition-rate target's re-choice (empty: nothing).
  void (*NU_SsTenKey_exitMasterMode)() = nullptr;
  void (*NU_EffTenKey_exitMasterMode)() = nullptr;
  void (*devAct_nu_ToOnMasterRgn)() = nullptr;
  // Switcher status image: the auto transition rate element of ME line
  // 0..5, set 0/1, key code (0 the ME, 32..39 keys 1..8), the key's own
  // (alternative) rate or not, as three BCD digits of frames; the ME line's
  // key-rate flag byte and key 0..7's rate flag byte.  Empty: 0.
  int (*ZvkBuf_AutoTransRate)(int line, int set, int key_code, int alternative) = nullptr;
  int (*ZvkBuf_MeKeyRateFlag)(int line) = nullptr;
  int (*ZvkBuf_KeyRateFlag)(int line, int key) = nullptr;
  // The ten-key's global mode: 0 snapshot, 1 effect, else other.  Empty: 3.
  int (*NU_TenKey_getGlblMode)() = nullptr;
  // The snapshot ten-key's global mode object.  Empty: null (no mode cared).
  NU_GlblMode* (*NU_SsTenKey_getGlblMode)() = nullptr;

  // ---- the snapshot and effect ten-key's operations ----
  // Beeper_beep(n).  Empty: silent.
  void (*Beeper_beep)(int n) = nullptr;
  // The snapshot memories' operations on a logical set.  Empty: refused
  // (false), undo and delete nothing.
  bool (*SS_SnapShot_recall)(REGION_SELECT* sel, int n, const SS_Attr* values, const SS_Attr* mask) = nullptr;
  bool (*SS_SnapShot_store)(REGION_SELECT* sel, int n, const SS_Attr* values, const SS_Attr* mask) = nullptr;
  void (*SS_SnapShot_recallUndo)(REGION_SELECT* sel) = nullptr;
  void (*SS_SnapShot_storeUndo)(REGION_SELECT* sel) = nullptr;
  bool (*SS_SnapShot_delete)(REGION_SELECT* sel, int n) = nullptr;
  // Register n of a region / of a set.  Empty: not filled, not locked,
  // not valid; no active region; no run; no vacant register; no attribute.
  bool (*SS_Region_isFilled)(int id, int n, const NU_GlblMode* mode) = nullptr;
  bool (*SS_Region_isLocked)(int id, int n, const NU_GlblMode* mode) = nullptr;
  void (*SS_RgnGrp_getActiveRgns)(REGION_SELECT* out) = nullptr;
  bool (*SS_RgnGrp_isFilled)(const REGION_SELECT* sel, int n, const NU_GlblMode* mode) = nullptr;
  bool (*SS_RgnGrp_isLocked)(const REGION_SELECT* sel, int n, const NU_GlblMode* mode) = nullptr;
  bool (*SS_RgnGrp_isValidAny)(const REGION_SELECT* sel, int n, const NU_GlblMode* mode) = nullptr;
  bool (*SS_RgnGrp_getValidRegBlock)(const REGION_SELECT* sel, int n, int* first, int* last) = nullptr;
  int (*SS_RgnGrp_searchVcntReg)(const REGION_SELECT* sel, int start, const NU_GlblMode* mode, int first,
                                 int last) = nullptr;
  void (*SS_RgnGrp_getAttr)(const REGION_SELECT* sel, int n, SS_Attr* out) = nullptr;
  // Whether a physical group holds a physical region of a logical set.
  // Empty: false.
  bool (*SS_PhsRgnGrp_meets)(const SS_PhsRgnGrp* grp, const REGION_SELECT* sel, const NU_GlblMode* mode) = nullptr;
  // The master snapshot and master effect regions: 1 done.  Empty: 0
  // (refused).
  int (*MSS_MssRegion_recall)(int n) = nullptr;
  int (*MSS_MssRegion_store)(int n) = nullptr;
  int (*MSS_MeffRegion_recall)(int n) = nullptr;
  int (*MSS_MeffRegion_store)(int n) = nullptr;
  // Macro recording: a register-recall event (9 snapshot, 21 master
  // snapshot) and whether a master register is filled.  Empty: nothing
  // recorded; not filled.
  int (*MacroAttachRegEventEntry)(int id, const _LG_EV_MESSAGE* event, const int* regions, int count,
                                  int reg) = nullptr;
  int (*MacroCheckExistSbReg)(int region, int reg) = nullptr;
  // The timeline's commands (empty: nothing posted) and status (empty:
  // dissolve off with duration 0; no current register, -1).
  void (*TLKF_SendRecall)(const REGION_SELECT* sel, uint16_t reg, uint8_t kind, uint8_t check) = nullptr;
  void (*TLKF_SendStore)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  void (*TLKF_SendRegUndo)(const REGION_SELECT* sel, uint8_t value) = nullptr;
  void (*TLKF_SendEffDiss)(const REGION_SELECT* sel, uint16_t v1, uint16_t v2, uint16_t v3, int flag) = nullptr;
  int (*TLKF_GetEffDissStatus)(int region, int reg, uint16_t* duration) = nullptr;
  // The register undo status bits of a selection (bit 2 undo available,
  // bit 0 store undo).  Empty: 0 (nothing to undo).
  int (*TLKF_GetRegUndo)(const REGION_SELECT* sel) = nullptr;
  // The state of register reg in the switcher, DME and panel-held engines,
  // over the physical selections of all candidate regions and of the
  // selected ones: 0 locked in a selected region, 1 filled in a selected
  // region, 3 filled only in unselected ones, 5 empty, 2 or 4 beyond the
  // engine's range (2 when it has selected regions); *hasSel := whether
  // the engine has selected regions.  Empty: 4, no selected regions.
  int (*TLKF_ZvkGetLEe)(const PHS_REGION_SELECT* all, const PHS_REGION_SELECT* sel, int reg, int* hasSel) = nullptr;
  int (*TLKF_QdeGetLEe)(const PHS_REGION_SELECT* all, const PHS_REGION_SELECT* sel, int reg, int* hasSel) = nullptr;
  int (*TLKF_PnlGetLEe)(const PHS_REGION_SELECT* all, const PHS_REGION_SELECT* sel, int reg, int* hasSel) = nullptr;
  // The region info of the trackball's RUN display: the effect duration
  // of a selection (1 and a BCD time, hours first), its keyframe number
  // (which: 1 the count, 2 the current one) and the current timeline
  // position of its first region (1 and four BCD bytes, hours first).
  // Empty: unknown (0), 0, no position (0).
  int (*TLKF_GetEffDur)(const REGION_SELECT* sel, uint32_t* out) = nullptr;
  int (*TLKF_GetKfNumber)(const REGION_SELECT* sel, int which) = nullptr;
  int (*TLKF_GetRgnCurTime)(const REGION_SELECT* sel, uint8_t out[4]) = nullptr;
  // Keyframe edit mode reset; the ten-key link's value refreshed for its
  // current link kind.  Empty: nothing.
  void (*devAct_kf_editModeSel)() = nullptr;
  void (*kf_linkRefresh)() = nullptr;

  // ---- the shot box and macro ten-keys ----
  // Shot box register recall and store (target 1 snapshot, 2 effect):
  // 1 done.  Empty: 0 (refused).
  int (*SB_ShotBox_recall)(int n) = nullptr;
  int (*SB_ShotBox_store)(int n, int target) = nullptr;
  // The macro engine.  Empty: no register exists, nothing edited (0),
  // track status 0, no running register (0), current register -1, the
  // command buffer idle (state 0), event-recall mode off; the actions do
  // nothing.
  int (*Macro_Register_Exist)(int reg) = nullptr;
  // Whether macro register reg is locked.  Empty: 0 (not locked).
  int (*Macro_Register_isLocked)(int reg) = nullptr;
  void (*Macro_Region_setAttachMode)(int mode) = nullptr;
  int (*Macro_IsEditMode)() = nullptr;
  int (*Macro_IsEditMode_Tenkey)() = nullptr;
  void (*MacroRecallOnEdit)(int reg) = nullptr;
  int (*macroFcbGetStatus)() = nullptr;
  int (*Macro_Register_getRunRegister)() = nullptr;
  void (*MacroClearRunWkBuf)() = nullptr;
  void (*Macro_Region_setCurRegNo)(int reg) = nullptr;
  void (*Macro_SetAttachRegister_WithNoticeMenu)(int reg) = nullptr;
  int (*Macro_Recall_OffEdit)(int reg, int track) = nullptr;
  int (*Macro_Region_GetCurRegNum)() = nullptr;
  int (*PnlMacroCmdBuf_EditState)(int* reg) = nullptr;
  int (*MacroRecallToEdit)(int reg, int how) = nullptr;
  void (*MacroActionSetAutoInsert)() = nullptr;
  int (*MacroEventNu_GetRecallMode)() = nullptr;
  void (*MacroEventNu_SetRecallMode)(int on) = nullptr;
  void (*Macro_Store)(int reg) = nullptr;
  void (*Macro_UndoStore)() = nullptr;
  void (*MacroEditSendModeOff)() = nullptr;
  void (*MacroEditOffRemakeTrack)() = nullptr;
  // The keyframe link record's macro range mode := value.  Empty: nothing.
  void (*kf_setMacroRangeMode)(int value) = nullptr;

  // ---- the ten-key link ----
  // Macro editing anywhere on the panel.  Empty: off.
  int (*Macro_IsEditMode_Panel)() = nullptr;
  // The keyframe link switched off (a mode key ended the link); the link
  // tally's reload of the linked value while the line follows it.  Empty:
  // nothing.
  void (*kf_TenkeyLinkOff)() = nullptr;
  void (*kf_linkReload)() = nullptr;
};
TkyLinks& Tky_Links();
// Back to the empty slots (tests).
void Tky_ResetLinks();
