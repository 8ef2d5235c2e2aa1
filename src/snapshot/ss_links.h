// What the snapshot memories call outside themselves: the processor link,
// the command queue, setup and the timeline's command synchronizer, all
// below (filled with the real functions), and the macro engine and the
// ten-key above (named slots).  Tests put recorders here.
#pragma once
struct SS_PhsRgn;
#include <cstdint>

struct _REGION_SELECT;
typedef struct _REGION_SELECT REGION_SELECT;
struct _LG_EV_MESSAGE;

struct SnapshotLinks {
  int (*duvApl_send)(int target, const uint8_t* data, int length, int type, int raw);
  int (*duvApl_checkHost)(int slot);
  bool (*pnlMain_sendMessPID)(int target, int packet_id, const uint8_t* data, int length);
  int (*pnlStup_getSimulMode)();
  // Host code (1..6, pair codes 128..130) to the configured slot or pair,
  // -1 when none is configured.
  int (*pnlStup_checkHostBySysConfig)(int host);
  int (*pnlStup_getAssignedLgDevID)(int timeline);  // 32..47, 56 for none
  bool (*pnlStup_isP2Trigger)();
  int (*pnlStup_getMeProtectMode)();  // the ME protect word
  void (*TL_CmdSynchronizer_syncStart)() = nullptr;  // empty: nothing
  void (*TL_CmdSynchronizer_syncEnd)() = nullptr;    // empty: nothing
  // A command inside the open group; empty: false
  bool (*TL_CmdSynchronizer_sendCmd)(int host, int packet_id, const uint8_t* data, int length) = nullptr;
  // The macro engine's macro region.  Empty: -1, eight blanks, false.
  int (*Macro_Region_GetCurRegNum)() = nullptr;
  const char* (*Macro_Region_getLabel)(int n) = nullptr;
  int (*Macro_Register_Exist)(int n) = nullptr;
  // The macro region object (logical region 55).  Empty: vacant.
  const SS_PhsRgn* (*Macro_Region_getStrct)() = nullptr;
  // The ten-key's region-button assignment into the set.  Empty: the set
  // stays as it is (every defined region at start).
  void (*devAct_nu_rgnTbl_updateAsgnRgns)(REGION_SELECT* sel) = nullptr;
  // The file service's progress reports.  Empty: id 0, and a report
  // cannot be sent (false).
  int (*fileProgressGetFreeId)() = nullptr;
  bool (*fileProgressSend)(int id, int done, int total) = nullptr;
  // The timeline's keyframe mirrors, asked for a logical set: the current
  // register (true with it when known), the register existence and lock
  // bitmaps (52 bytes; 1 on success), a register's label (at most 8
  // characters and a NUL; false when none).  Empty: not answered.
  bool (*TLKF_GetCurrentRegNo)(const REGION_SELECT* sel, int* out) = nullptr;
  int (*TLKF_GetRegExistInfo)(const REGION_SELECT* sel, uint8_t* bitmap) = nullptr;
  int (*TLKF_GetRegLockInfo)(const REGION_SELECT* sel, uint8_t* bitmap) = nullptr;
  bool (*TLKF_GetRegLabel)(const REGION_SELECT* sel, int reg, char* out) = nullptr;
  // Timeline commands 0 and 1: the region selection and the reference
  // region changed.  Empty: nothing is posted.
  void (*TLKF_SendRegionSel)(const REGION_SELECT* sel) = nullptr;
  void (*TLKF_SendRefRgnSel)(const REGION_SELECT* sel) = nullptr;
  // The timeline device control's DCU link: device timeline 0..11 or the
  // P-BUS port reports its device active.  Empty: false.
  bool (*duv2Apl_checkDev)(int timeline) = nullptr;
  bool (*duv2Apl_checkP2)() = nullptr;
  // Key snapshots: the switcher DPDL mode and the panel beeper (below,
  // filled with the real functions), and the GPI output actions of a
  // recall (tally and GPI; empty: nothing reported).
  int (*pnlStup_getSwrDpdlMode)() = nullptr;
  void (*Beeper_beep)(int kind) = nullptr;
  int (*Get_GpiRegionId)(int me, int key) = nullptr;
  void (*notifyGpiOutActionReg)(int kind, int region, int reg) = nullptr;
  // Router snapshots (below, filled with the real functions): the router
  // setup's delegation of AUX destination buttons and its inhibits, the
  // router-snapshot destination disable (button + 1), the Varo Ver's AUX
  // crosspoint hold, the routed source of a destination on level 1..8,
  // the crosspoint request on a level mask, and the live-system network.
  int (*RouterGetSetupDelegToDest)(int row, int position) = nullptr;
  int (*RouterGetSetupDelegToDest_Inhibit)(int row, int position) = nullptr;
  int (*RouterGetSetupSrcToXpt_Inhibit)(int row, int button, int source) = nullptr;
  int (*pnlStup_RouterSSDestDisable_disabled)(int destination) = nullptr;
  int (*devAct_AUX_XPT_xptHoldIsOn)(int position) = nullptr;
  int (*RouterGetRtXptInfo)(int level, int destination, int* source, int* on_air) = nullptr;
  void (*RouterSetRtXpt)(int level_mask, int dest, int source) = nullptr;
  bool (*SysConfQWNet_isEnable)() = nullptr;
  // The utility buttons.  The panel logic's sends (below, filled with the
  // real functions).
  bool (*pnlMain_sendMessPID_Dual)(int host, int packet_id, const uint8_t* data, int length) = nullptr;
  int (*pnlMain_sendMessPID_Dual_U)(int host, int packet_id, const uint8_t* data, int length) = nullptr;
  int (*pnlMain_send_genMsg)(int sub_type, int length, const uint8_t* data) = nullptr;
  int (*pnlMain_send_pageSwMsg)(const char* text) = nullptr;
  // Macro engine (empty: command info 255, a panel
  // press; register status 0; nothing recalled or recorded; not editing,
  // not running, attach set mode 0; auto insert not told).
  int (*Pnlmain_GetMacroCmdInfo)() = nullptr;
  int (*Macro_Register_Status)(int reg) = nullptr;
  int (*Macro_Register_Recall)(int reg, int type) = nullptr;
  int (*MacroAttachRegEventEntry)(int id, const struct _LG_EV_MESSAGE* event, const int* regions, int count,
                                  int reg) = nullptr;
  int (*Macro_IsEditMode_Tenkey)() = nullptr;
  int (*Macro_IsEditMode)() = nullptr;
  int (*MacroGetRunMode)() = nullptr;
  int (*MacroAttachSetModeGet)() = nullptr;
  int (*Macro_TakeFromGpi)() = nullptr;
  void (*Macro_CancelFromUtil)() = nullptr;
  void (*PnlMacroCmdBuf_SetAutoInsert)(int on) = nullptr;
  // Macro engine: runs the event whose head is cell `head` of a buffer of
  // `cells` cells (empty: nothing); cells, head included, of the event
  // being recorded (empty: 0); the ME parameter of a region code (empty: 6,
  // not an ME) and the region code of an ME parameter (empty: 0, none).
  void (*MacroCmdGen)(const uint8_t* buf, int cells, int head) = nullptr;
  int (*MacroRecord_CellCount)() = nullptr;
  int (*MacroRov3SsMeRegionIDToEventPara)(int region) = nullptr;
  int (*MacroEventParaToMeRegionID)(int code) = nullptr;
  // The shot box register recall (empty: false, nothing recalled).
  bool (*SB_ShotBox_recall)(int reg) = nullptr;
  // Tally and GPI (empty: nothing fired or told).
  void (*notifyGpiTestFire)(int box, int n) = nullptr;
  void (*notifyGpiOutAction)(int action, int target) = nullptr;
  void (*setGpiEnableControl_DcuInput)(int value) = nullptr;
  // The processors' status the utility functions switch and their lamps
  // show, by item (SbUtilStatus in sb_util.h), and the device tally of a
  // transport or device row; below, filled with the real functions (the
  // status images, the effect module tallies).  Empty: 0 (off, dark).
  int (*Sb_GetUtilStatus)(int item) = nullptr;
  int (*Sb_GetDevTally)(int row) = nullptr;
  // The top menu's selected preference button, -1 none (empty: -1).
  int (*devAct_getTopMenuSelButton)() = nullptr;
  // Shot box and master recalls.  The timeline's auto execution of a
  // register record (command 35, or 36 for the master snapshot); empty:
  // nothing is posted.  The ten-key's common region selection (empty: an
  // empty selection is read and a new one goes nowhere) and its master
  // mode, entered from the snapshot or effect mode the ten-key block is in
  // (empty: nothing).
  void (*TLSB_SendRecall)(const void* record, int master, uint8_t mode) = nullptr;
  void (*NU_RgnSelector_getRgnGrp)(REGION_SELECT* out) = nullptr;
  void (*NU_RgnSelector_setRgnGrp)(const REGION_SELECT* sel) = nullptr;
  void (*NU_TenKey_initMasterMode)() = nullptr;
};
SnapshotLinks& Snapshot_Links();

// A command through the command queue, or through the synchronizer (false
// when its slot is empty); a synchronizer group around commands.
bool Snapshot_queue(int host, int packet_id, const uint8_t* data, int length);
bool Snapshot_sync(int host, int packet_id, const uint8_t* data, int length);
void Snapshot_syncStart();
void Snapshot_syncEnd();
// Back to the real functions and empty slots (tests).
void Snapshot_ResetLinks();
