// What the timeline calls outside its own modules: the steps of the field
// cycle owned by the keyframe engine, tally and GPI, device control and
// the later timeline modules, and the handlers of the timeline commands.
// An empty slot is skipped (a command without a handler is dropped).
// The timeline's own steps (tracks, synchronizer) are filled by its
// installer, so tests can put recorders in their place.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "pnlmain_v/pnlmain_v_log.h"
#include "snapshot/ss_region.h"
#include "timeline/timeline.h"

struct _FCB_CB_DATA;

typedef void (*TlCmdHandler)(const uint8_t* payload);
struct KfAutoxInf_t;

// A region map of the register management: a DME region is addressed by
// its local and its global effect words, the others by `local` alone.
struct TlmnMap {
  REGION_SELECT local;
  REGION_SELECT global;
};

struct ZvkRecvBuf_t;
struct QdeRecvBuf_t;
struct PnlRecvBuf_t;

// One keyframe engine mirror as the routing sees it (DME, switcher,
// panel).  An empty slot is skipped; empty getters answer 0 (delay 9 for
// the processor engines, as their lead time).
struct TlkfEngineSlots {
  // per-field steps and start
  void (*LocalInit)() = nullptr;
  void (*CheckRegion)(const PHS_REGION_SELECT* active, const PHS_REGION_SELECT* writable) = nullptr;
  void (*TimeSense)() = nullptr;
  void (*StatusSense)() = nullptr;
  void (*SendCommand)() = nullptr;
  // auto execution: 1 when the engine took the record
  int (*AutoExecute)(KfAutoxInf_t* rec) = nullptr;
  int (*ChkRegExist)(const uint8_t* payload) = nullptr;  // 1: the register exists
  int (*GetDelay)(const REGION_SELECT* sel) = nullptr;         // fields of lead time
  // command handlers, by command number (the payload)
  TlCmdHandler recv[33] = {};
  void (*RecvRegionSel)(const PHS_REGION_SELECT* sel, int flag) = nullptr;
  void (*RecvLoop)(const uint8_t* payload, const PHS_REGION_SELECT* sel) = nullptr;
  void (*RecvFromTo)(int cmd, const uint8_t* payload, int32_t from, int fromFlag, int32_t to, int toFlag) = nullptr;
  // commands 18 and 19 (the panel's trim has a handler of its own)
  void (*RecvGotoKf)(const uint8_t* payload, int32_t pos, int flag, int delay) = nullptr;
  void (*RecvTrimKf)(const uint8_t* payload, int32_t pos, int flag, int delay) = nullptr;
  void (*RecvFader)(const uint8_t* payload, int direction) = nullptr;
  // keyframe number -> time and flag (commands 10 to 12); 0 on failure
  int (*CvtKfToTime)(const uint8_t* payload, uint16_t kf, int32_t* time, int* flag) = nullptr;
  int (*CvtGotoKf)(const uint8_t* payload, int32_t* pos, int* flag) = nullptr;
  int (*CvtTrimKf)(const uint8_t* payload, int32_t* pos, int* flag) = nullptr;
  void (*RunCmdOut)(const REGION_SELECT* sel, const void* run) = nullptr;
  void (*RewCmdOut)(const REGION_SELECT* sel) = nullptr;
  void (*RecvRecall)(const uint8_t* payload) = nullptr;  // panel: shot box, master, macro part
  void (*RecvRewind)(const uint8_t* payload) = nullptr;  // panel

  // ---- status getters of the mirror; empty: 0 (run direction -1) ----
  int (*GetRegExistInfo)(const REGION_SELECT* sel, uint8_t* bitmap) = nullptr;
  int (*GetRegLockInfo)(const REGION_SELECT* sel, uint8_t* bitmap) = nullptr;
  int (*GetCurrentRegNo)(const REGION_SELECT* sel, uint16_t* reg) = nullptr;
  int (*GetRunStatus)(const REGION_SELECT* sel) = nullptr;
  int (*GetRegUndo)(const REGION_SELECT* sel) = nullptr;
  int (*GetRegLabel)(const REGION_SELECT* sel, int reg, char* label) = nullptr;
  int (*GetConstDur)(const REGION_SELECT* sel) = nullptr;
  int (*GetDspConstDur)(const REGION_SELECT* sel) = nullptr;  // DME only
  int (*GetEffDur)(const REGION_SELECT* sel, uint32_t* out) = nullptr;
  int (*GetEffDelay)(const REGION_SELECT* sel, uint32_t* out) = nullptr;
  int (*GetKfDur)(const REGION_SELECT* sel, uint32_t* out) = nullptr;
  int (*GetPause)(const REGION_SELECT* sel) = nullptr;
  int (*GetDspPause)(const REGION_SELECT* sel) = nullptr;  // DME only
  int (*GetRunDir)(const REGION_SELECT* sel) = nullptr;
  int (*GetNormRev)(const REGION_SELECT* sel) = nullptr;
  int (*GetEffLoop)(const REGION_SELECT* sel) = nullptr;
  int (*GetStopNext)(const REGION_SELECT* sel) = nullptr;
  int (*GetKfNumber)(const REGION_SELECT* sel, int kind) = nullptr;
  int (*GetLoopStatus)(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count) = nullptr;
  int (*GetEffDissStatus)(const REGION_SELECT* sel, int index, uint16_t* out) = nullptr;
  int (*GetFaderStatus)(const REGION_SELECT* sel, uint8_t* out, uint16_t* position) = nullptr;

  // ---- register management from the menu (commands 67 to 76); a DME
  // region comes as its local and global maps, the others as `local` ----
  void (*RegCopy)(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg, uint8_t option) = nullptr;
  void (*RegMove)(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg, uint8_t option) = nullptr;
  void (*RegSwap)(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg, uint8_t option) = nullptr;
  void (*RegDelete)(const TlmnMap* map, uint16_t first, uint16_t last) = nullptr;
  void (*RegDeleteByForce)(const TlmnMap* map, uint16_t first, uint16_t last) = nullptr;
  void (*RegMerge)(const TlmnMap* a, uint16_t regA, const TlmnMap* b, uint16_t regB) = nullptr;
  void (*RegLock)(const TlmnMap* map, uint16_t first, uint16_t last, uint8_t lock) = nullptr;
  void (*RegName)(const TlmnMap* map, uint16_t reg, const uint8_t* name8) = nullptr;
  void (*RegEffDiss)(const TlmnMap* map, uint16_t reg, uint16_t v1, uint16_t v2) = nullptr;  // DME, switcher
  void (*TmpEffDiss)(const TlmnMap* map, uint16_t value) = nullptr;                      // DME, switcher
};
enum { TLKF_ENG_QDE = 0, TLKF_ENG_ZVK = 1, TLKF_ENG_PNL = 2, TLKF_ENG_COUNT = 3 };

// A shot box register body as the recall walks it.
struct TlSbBodyIter {
  const void* reg;
  int index;
};

struct TimelineSlots {
  // ---- local start and end of the thread ----
  void (*TLKF_LocalInit)() = nullptr;     // keyframe routing and auto execution
  void (*fcbInit)() = nullptr;            // field-callback tracks
  void (*TL_MacroInitData)() = nullptr;   // timeline macro
  void (*TL_InitRetryData)() = nullptr;   // device control retries
  void (*Bkgd_ThreadHalt)() = nullptr;    // keyframe engine's "Bkgd"
  // ---- each message the thread takes (a field tick or a command) ----
  // A pass begins: the serial port setup's DCU copies are read from one
  // copy taken now until the next message.
  void (*TL_PassBegin)() = nullptr;
  // ---- full field cycle, in order ----
  void (*TL_ExecRetry)() = nullptr;
  void (*fcbExec)(int parity) = nullptr;
  void (*kfInitVd)() = nullptr;
  void (*kfForeGround)() = nullptr;
  void (*Gpi_Trigger)(int parity) = nullptr;
  void (*TLKF_CheckRegion)() = nullptr;
  void (*TLKF_TimeSense)() = nullptr;
  void (*TLKF_StatusSense)(int parity) = nullptr;
  void (*TLKF_AutoExecEnd)() = nullptr;
  void (*TLKF_AutoExecute)(int parity) = nullptr;
  void (*TLKF_FldSendCommand)() = nullptr;
  int (*TL_CmdSynchronizer_interval)() = nullptr;
  void (*TLKF_QtrSendCommand)() = nullptr;  // also the whole mid-field tick
  // ---- timeline command handlers, by command number ----
  TlCmdHandler cmd[TL_CMD_COUNT] = {};
  // ---- device control: start timecode of the VTRs (TLMC_SendSetIn) ----
  void (*DEV_SetVTRStartTCRewAttri)(int device, int kind, const uint8_t* record, int flag) = nullptr;
  void (*vtrStartTCTallyRequest)(int device, int flag) = nullptr;
  // ---- macro engine and its tracks (46..295) ----
  int (*g_mme_makingTrack)() = nullptr;  // building a track: empty 0
  int (*g_mme_takingTrack)() = nullptr;  // taking a track over: empty 0
  int (*Mme_checkTrackId)(int track) = nullptr;  // 0 for the engine's tracks; empty -1
  void (*Mme_releaseTrack)(int track) = nullptr;
  int (*Mme_scanPauseTrackMap)(int track) = nullptr;  // pause flag; empty 0
  void (*Mme_loggingLv1_1st)(int track, const _FCB_CB_DATA* record) = nullptr;
  void (*Mme_storePause)(int track, int argInt) = nullptr;
  void (*Mme_loggingLv1_2nd)(int track) = nullptr;

  // ---- keyframe engine mirrors ----
  TlkfEngineSlots engine[TLKF_ENG_COUNT];
  // ---- setup modes read by the keyframe codec and send step ----
  int (*KF_pnlStup_getDmeDpdlMode)() = nullptr;          // DME dual link: empty off
  int (*KF_zvkCmd_SetupSys_Ope_Qde_3GMode)() = nullptr;  // DME 3G: empty off
  int (*KF_zvkCmd_SetupSys_Ope_3GMode)() = nullptr;      // switcher 3G: empty off
  // ---- regions (snapshot memories) ----
  // active and writable physical regions; empty: nothing
  void (*SS_PhsRegionSelect_getActWrtblRgns)(PHS_REGION_SELECT* active, PHS_REGION_SELECT* writable) = nullptr;
  void (*cvtLogToPhs)(const REGION_SELECT* sel, PHS_REGION_SELECT* out) = nullptr;  // empty: nothing selected
  // a physical selection as logical regions (the field's kfEnbRgn from the
  // writable set); empty: none
  void (*cvtPhsToLog)(const PHS_REGION_SELECT* in, REGION_SELECT* sel) = nullptr;
  // ---- device control ----
  void (*TLKF_DcuLocalInit)() = nullptr;
  void (*TLKF_DcuCheckHost)() = nullptr;
  void (*TLKF_DcuStatusSense)(int parity) = nullptr;
  void (*TLKF_DcuSendCommand)() = nullptr;
  void (*TLKF_DcuAutoExecEnd)(KfAutoxInf_t* rec) = nullptr;
  int (*TL_MakeRunData)(KfAutoxInf_t* rec, int32_t* startCount, int runKind) = nullptr;  // empty: 0
  int (*TL_MakeRewData)(const REGION_SELECT* sel, int32_t* count) = nullptr;                   // empty: 0
  void (*TL_StartRunData)(const REGION_SELECT* sel, int32_t count) = nullptr;
  void (*TL_RecallDataSet)(const REGION_SELECT* sel) = nullptr;
  int (*TL_GetRunDelay)(const REGION_SELECT* sel, uint16_t reg) = nullptr;  // empty: 0
  int (*TL_GetRewDelay)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  int (*TL_GetRclDelay)(const REGION_SELECT* sel, uint16_t reg) = nullptr;
  int (*TL_GetPlayDelay)(uint16_t devices, int flag, int parity) = nullptr;
  int (*TL_GetStopDelay)(uint16_t devices, int flag, int parity) = nullptr;
  int (*TL_GetRecDelay)() = nullptr;
  // ---- device control: what the device status getters read; empty:
  // no unit and port, no setup record, not connected, 0 ----
  int (*TLMC_GetUnitPort)(int device, int* unit, int* port) = nullptr;
  int (*TLMC_CvtPhsPort)(int phys, int* unit, int* port) = nullptr;
  const uint8_t* (*TLMC_GetSioDevInf)(int unit, int port) = nullptr;
  bool (*duv2Apl_checkDev)(int device) = nullptr;
  int (*TLKF_VtrGetStopStatus)(int device) = nullptr;
  int (*TLKF_VtrGetPlayStatus)(int device) = nullptr;
  int (*TLKF_VtrGetRecStatus)(int device) = nullptr;
  int (*TLKF_VtrGetCueupStatus)(int device) = nullptr;
  int (*TLKF_VtrGetRewStatus)(int device) = nullptr;
  int (*TLKF_VtrGetFFStatus)(int device) = nullptr;
  int (*TLKF_VtrGetCueupEndStatus)(int device) = nullptr;
  int (*TLKF_VtrGetCurrentTime)(int device, TcPos_t* pos) = nullptr;
  int (*TLKF_VtrGetStatus)(int device, int* code) = nullptr;
  int (*TLKF_DevGetPortStatus)(int unit, int port, int* out) = nullptr;
  int (*TLMC_DDRGetCurrentFilename)(int unit, int port, char* out24) = nullptr;
  int (*TLMC_VdcpGetCurrentFilename)(int unit, int port, char* out24) = nullptr;
  int (*getDeviceRecStatus)() = nullptr;
  // the panel engine mirror's device answers; empty: 0
  int (*TLKF_DevGetEffDelay)(int device, TcDur_t* out) = nullptr;
  int (*TLKF_DevGetExistStatus)(int device, uint8_t* out) = nullptr;
  // ---- tally and GPI ----
  void (*notifyGpiOutAction)(int action, int value) = nullptr;
  void (*Gpi_Trigger_SetRunFlag)() = nullptr;
  // ---- later timeline modules: display, status getters ----
  void (*TLKF_SetMenuRunRgn)() = nullptr;
  // whether the lever drives the selection's engine (1); empty: 0
  int (*TLKF_GetFaderStatus)(const REGION_SELECT* sel) = nullptr;
  int (*TLKF_GetKfNumber)(const REGION_SELECT* sel, int kind) = nullptr;  // empty: 0
  // runs the effect of the regions from the menu; empty: nothing
  void (*devAct_kfRunExec)(const REGION_SELECT* sel, const REGION_SELECT* ref) = nullptr;
  // ---- the mirrors' receive buffers for the status records; empty: none ----
  ZvkRecvBuf_t* (*TLKF_ZvkGetRecvBuf)(int unit, int buffer) = nullptr;
  QdeRecvBuf_t* (*TLKF_QdeGetRecvBuf)(int processor, int index) = nullptr;
  PnlRecvBuf_t* (*TLKF_PnlGetRcvBuf)(int channel) = nullptr;
  // the register's bit of a panel map when the register belongs to the
  // panel entry (6 bytes); empty: 0
  int (*TLKF_chkPnlRegMapStrict)(const uint8_t* bitmap, const uint8_t* entry, int reg) = nullptr;
  // processor record of a host; empty: -1
  int (*tl_zvk_get_chassis)(int host) = nullptr;
  int (*tl_qde_get_chassis)(int host) = nullptr;
  // ---- shot box and master snapshot registers, snapshots ----
  int (*SB_SbRegister_isRegFilled)(const void* reg) = nullptr;  // empty: not filled
  int (*SB_SbRegister_getRegAutoRun)(const void* reg) = nullptr;
  void (*SB_SbRegister_getRegBodyPtr)(const void* reg, TlSbBodyIter* it) = nullptr;
  const void* (*SB_SbRegBodyPtr_get)(TlSbBodyIter* it) = nullptr;  // null at the end
  void (*SB_SbRegBodyPtr_next)(TlSbBodyIter* it) = nullptr;
  int (*SB_SbRegBody_getExecTargetID)(const void* body) = nullptr;
  int (*SB_SbRegBody_getRgnID)(const void* body) = nullptr;
  uint16_t (*SB_SbRegBody_getRegNo)(const void* body) = nullptr;
  void (*SB_SbRegBody_getRgnSel)(const void* body, REGION_SELECT* sel) = nullptr;
  int (*SB_SbRegBody_GetRegNo_Kss)(const void* body, int key) = nullptr;
  void (*CreateTenKeyRgnSelBitMap)(REGION_SELECT* sel) = nullptr;  // empty: no region
  // recall of a region group; empty: false
  bool (*SS_SnapShot_recall)(const REGION_SELECT* group, int reg, int count, const void* attrs) = nullptr;
  // key snapshot recall on the normal ring; empty: 0
  int (*K_SS_SnapShot_recallOneRgn_NoSync)(int region, int key, int reg, int attr) = nullptr;
};
TimelineSlots& Timeline_Slots();
