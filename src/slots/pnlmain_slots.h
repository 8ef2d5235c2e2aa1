// What "Panel Main" calls in other subsystems, as named slots their
// owners fill from their installers.  An empty slot gives the neutral
// answer written beside it: nothing done, the "not taken" result, or
// the value a factory-fresh panel holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct _LG_EV_MESSAGE;  // the logical input event (block model)

// Decoder of a general message sub-type or of a timeline menu code:
// (byte count, data).  The data is bounded by the count.
typedef int (*PnlGenDecoder)(int length, const uint8_t* data);

// The singletons of the panel memories and engines, freed in this order
// once "Panel Main" and the threads it started have stopped.
enum PnlFreeStep : int {
  PFS_pnu_x_FP_SsVurozOde_memfree,
  PFS_NU_SsTenKey_initStrct,
  PFS_SBU_SbUtil_initStrct,
  PFS_SBU_AsgnTable_initStrct,
  PFS_SB_SbRegion_initStrct,
  PFS_SB_ShotBox_initStrct,
  PFS_SB_Utilty_initStrct,
  PFS_SS_QDERegion_initStrct,
  PFS_SS_ZVKRegion_initStrct,
  PFS_SS_RTRRegion_initStrct,
  PFS_SS_ZVKSSEngn_memfreeXptHoldBuf,
  PFS_SS_DEVRegion_initStrct,
  PFS_SS_RgnTbl_initDevRgns,
  PFS_SS_QDESSEngn_initStrct,
  PFS_SS_ZVKSSEngn_initStrct,
  PFS_SS_GPIRegion_initStrct,
  PFS_SS_P2Region_initStrct,
  PFS_SS_SnapShot_initStrct,
  PFS_MSS_MeffRegion_initStrct,
  PFS_MSS_MssRegion_initStrct,
  PFS_EFF_DEVRegion_initStrct,
  PFS_EFF_TLMacroRegion_initStrct,
  PFS_TLReg_TargetEFCB_initStrct,
  PFS_TL_CmdSynchronizer_initStrct,
  PFS_COUNT
};

// Timeline menu codes handled by the timeline's decoders (byte count and
// bytes); codes 129 and 130 and the three "vsbox" codes take their own
// arguments below.
enum PnlTlCode : int {
  PTL_TmpEffDiss,      // 134
  PTL_RegCopy,         // 160
  PTL_RegMove,         // 161
  PTL_RegDelete,       // 162
  PTL_RegMerge,        // 163
  PTL_RegSwap,         // 164
  PTL_RegLock,         // 165
  PTL_RegName,         // 166
  PTL_RegEffDiss,      // 167
  PTL_RegDeleteByForce,  // 178
  PTL_COUNT
};

// General message sub-types decoded by other subsystems.
enum PnlGenSub : int {
  PGS_pnlCnfgCmd_decode,          // 2  key unit configuration (menu link)
  PGS_pnlOpCmd_decode,            // 11 operations (menu link)
  PGS_tallyStupCmd_decode,        // 12 tally setup (tally and GPI)
  PGS_pnlMacroCmd_decode,         // 17 macros (menu link)
  PGS_pnlMenuSetupCmd_decode,     // 18 menu setup (menu link)
  PGS_pnlRtrCmd_decode,           // 22 router (menu link)
  PGS_Pnlcmd_CopySwapCmd_Decode,  // 24 copy and swap (menu link)
  PGS_COUNT
};

struct PnlMainLinks {
  // ---- setup store ---------------------------------------------------------------------
  void (*pnlSys_Reset)() = nullptr;       // per pass: a pending soft reset
  void (*pnlSys_ResetForce)() = nullptr;  // DEV_OP reset request
  // Before a setup item write: macro attachments of changed crosspoints.
  void (*pnlStup_checkXptAssignMacroAttach)(int length, const uint8_t* data) = nullptr;
  int (*pnlStup_getSimulMode)() = nullptr;  // empty: 0 (no simultaneous operation)
  // Host slot or pseudo target the system setup gives a target (-1 none).
  // Empty: the target itself.  Only the command log display reads it.
  int (*pnlStup_checkHostBySysConfig)(int target) = nullptr;
  // The engineering setup's alarm item.  Empty: 1, its default (beeper on).
  int (*pnlStup_isAlarmOn)() = nullptr;

  // ---- menu application link --------------------------------------------------------
  // Queues a MENU body for the panel stream: not 0 when queued.  Empty: 0.
  int (*MenuIf_SendMsgFromPnl)(const void* body, int size) = nullptr;
  void (*MenuIf_SetMsgQueueIdForPnl)(int id) = nullptr;
  void (*mpgMsgInit)(int batch) = nullptr;
  // Debug print hooks of operation and macro sends (they print nothing).
  void (*DbgPanelOpCmdSendPrint)(int length, const uint8_t* data) = nullptr;
  void (*DbgMacroCmdSendPrint)(int length, const uint8_t* data) = nullptr;
  // General message decoders by sub-type.  Empty: the message is dropped.
  PnlGenDecoder genmsg[PGS_COUNT] = {};

  // ---- Panel Main V -------------------------------------------------------------------
  void (*Vmain_ThreadRun)() = nullptr;
  void (*Vmain_ThreadHalt)() = nullptr;
  // Knob assignment from the menu: (knob index, list length, list, knob
  // set 0..4); the list holds at least `length` bytes.
  void (*PnlmainV_RapVolAsgnInit_Menu)(int knob, uint32_t length, const uint8_t* list, int set) = nullptr;
  void (*PnlmainV_VolAsgn_CopyMenu2Tb)(int group) = nullptr;

  // ---- tally and GPI --------------------------------------------------------------------
  void (*Tally_ThreadRun)() = nullptr;
  void (*Tally_ThreadHalt)() = nullptr;
  // The panel's 3-byte video format: 1 found, 0 not.  Empty: 0 with {0, 1, 0}.
  int (*VideoFormatSWR2PNL)(uint8_t* format) = nullptr;

  // ---- effect module control -------------------------------------------------------------
  int (*PNU_X_P_dele_inhibit_ck)(int me) = nullptr;  // empty: 0 (not inhibited)
  int (*PNU_X_P_dele_inh2dis_ck)(int me) = nullptr;  // empty: 0 (neither protected nor inhibited)
  void (*devAct_Pnu_X_TB_DMEInfoReAssign)() = nullptr;
  // The trackball's DME channels as the menu sets them (kind 1 the
  // reference, 0 the selected channels; masks bit n = channel n + 1) and
  // the (global, local) masks it reports of a kind.  Empty: the work
  // buffer's own channel buttons answer.
  void (*devAct_Pnu_X_TB_SetDmeCh)(int kind, uint16_t global, uint16_t local) = nullptr;
  void (*devAct_Pnu_X_TB_GetDmeCh)(int kind, uint16_t* global, uint16_t* local) = nullptr;
  void (*devAct_PNU_X_Tb_sendDMETransStatusToMenu)() = nullptr;
  void (*TenKeyInput_Pnu_X_TB)(int flag) = nullptr;

  // ---- crosspoint control -----------------------------------------------------------------
  void (*pnu_x_devAct_MeXpt_SplitReleaseAll)(int block) = nullptr;

  // ---- ten-key and register recall -----------------------------------------------------
  void (*nu_PnlBuf_init)() = nullptr;
  void (*devAct_TopMenu_init)() = nullptr;
  void (*devAct_TopMenuByRecvMess)(const char* page) = nullptr;
  void (*devAct_nu_initsts_startup)() = nullptr;
  // At the start of every pass: the ten-key's events queued by other threads.
  void (*NU_SsTenKey_applyEvents)() = nullptr;
  // At the start of every pass: the trackball ten-key relink the switcher
  // decoder asked for on another thread.
  void (*TenKeyInput_Pnu_X_TB_applyRequest)() = nullptr;

  // ---- DCU link ----------------------------------------------------------------------------
  void (*sysStat_Init)() = nullptr;
  void (*sysStat_Scan)() = nullptr;
  void (*sysStat_Report)() = nullptr;

  // ---- timeline and timeline device control --------------------------------------------
  // genMsg sub-types of timeline files: 1 taken, 0 not.  Empty: 0.
  int (*TLMC_decodeFileStatus)(int sub_type, int length, const uint8_t* data) = nullptr;
  int (*miscCodecTbl_decode)(int sub_type, int length, const uint8_t* data) = nullptr;
  void (*miscCodecTbl_sendTally)() = nullptr;
  // Runs fn(arg) under the lock the tree's commands and answers hold: the
  // shot box and master registers are written and read under it.  Empty:
  // fn runs without a lock.  See PnlL_underTreeLock.
  void (*miscCodecTbl_runLocked)(void (*fn)(void* arg), void* arg) = nullptr;
  void (*tlDspRefresh)(int item) = nullptr;
  void (*Pnlstatus_RapTlDspChgCtrl_TlDspRepOn)(int item, int a, int b, int c) = nullptr;
  PnlGenDecoder tl_decode[PTL_COUNT] = {};
  void (*TLKF_decode_vsbox_recall)() = nullptr;
  void (*TLKF_decode_vsbox_rewind)() = nullptr;
  void (*TLKF_decode_vsbox_run)() = nullptr;
  // Display name of a timeline command (0..86).  Empty: the log shows
  // "--------".
  const char* (*TimelineCmdName)(int code) = nullptr;

  // ---- files and register groups, debug console -------------------------------------------
  void (*File_Initialize)() = nullptr;
  void (*lglogInputData)(const struct _LG_EV_MESSAGE* event) = nullptr;  // empty: not logged

  // ---- singletons freed after the panel threads stopped ---------------------------------
  void (*free_step[PFS_COUNT])() = {};
};

// The slots.
inline PnlMainLinks& PnlMain_Links() {
  static PnlMainLinks links;
  return links;
}

// Callers: the empty-slot answers in one place.
int PnlL_int(int (*fn)(int), int arg, int absent);
void PnlL_call(void (*fn)());
void PnlL_call(void (*fn)(int), int arg);
int PnlL_simulMode();
int PnlL_inhibit(int me);  // PNU_X_P_dele_inhibit_ck
int PnlL_inh2dis(int me);  // PNU_X_P_dele_inh2dis_ck
// f() under the menu's tree lock (miscCodecTbl_runLocked).  Keep f short:
// "Panel Main" waits for it.
template <typename F>
void PnlL_underTreeLock(F&& f) {
  using Fn = std::remove_reference_t<F>;
  auto run = [](void* p) { (*static_cast<Fn*>(p))(); };
  if (auto locked = PnlMain_Links().miscCodecTbl_runLocked)
    locked(run, &f);
  else
    f();
}

// Empties every slot (tests only).
void PnlMain_LinksResetForTest();
