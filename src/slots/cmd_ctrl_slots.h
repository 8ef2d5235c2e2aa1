// What the command handler and the receive dispatch call in other
// subsystems, as named slots their owners fill from their installers.  An
// empty slot gives the neutral answer written beside it.  Packets and
// frames are handed on with their length; nothing may read past it.
#pragma once
#include <atomic>
#include <cstdint>

// DCU records that the receive dispatch writes (owned by the DCU link).
struct DcuRecords {
  static constexpr int kUnits = 4;
  static constexpr int kBoards = 8;
  uint8_t dcuOptionInfo[kUnits][17];
  uint8_t DcuRefStatus[kUnits];
  uint8_t DcuErrorStat[kUnits];
  uint8_t DcuFuseStatus[kUnits];
  uint8_t DcuStatus[kUnits][kBoards];
  char DcuBtVersion[kUnits][kBoards][64];
  char DcuBtRelease[kUnits][kBoards][64];
  char DcuAppVersion[kUnits][kBoards][64];
  char DcuAppRelease[kUnits][kBoards][64];
  uint8_t DcuHwStatus[kUnits][kBoards][4];
  uint8_t DcuEepromStatus[kUnits][kBoards][256];
  uint32_t dcuVerInfoRcvFlag[kUnits];  // 4 bits per board, one per version string received
  uint8_t dcuA_data[9];
  uint8_t dcuB_data[9];
};
// A DCU's option bytes are written by the receive dispatch ("Cmd Handler")
// and read one at a time by the timeline's start-up steps, the tallies
// and the status scan: each byte is an atomic of its own.
inline uint8_t DcuRecords_OptionByte(const DcuRecords& r, int dcu, int i) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(r.dcuOptionInfo[dcu][i])).load(std::memory_order_relaxed);
}
inline void DcuRecords_SetOptionByte(DcuRecords& r, int dcu, int i, uint8_t v) {
  std::atomic_ref<uint8_t>(r.dcuOptionInfo[dcu][i]).store(v, std::memory_order_relaxed);
}

// The trackball's resizer and rotation target buttons (colours 1 white,
// 2 amber, 4 green; rotation states 0 off, 1 on low, 2 on high).
struct ZvkXTbResizerButtons {
  int32_t ResizerMEcol[6];
  int32_t ResizerKEYcol[8];
  int32_t ResizerRotXYZ[3];
  int32_t ResizerRotXYZcol[3];
};
// The ten-key transition rate entry: its four display characters, the
// state (bit 0 an entry is open, bit 1 the switcher's answer is awaited),
// the effect index (ME, + 6 for the sub half), transition function, setup
// flag copy and rate kind.
struct ZvkXRateEntry {
  char disp[4];
  uint8_t state;
  uint8_t effect;
  uint8_t function;
  uint8_t setupFlag;
  uint8_t kind;
};

struct CmdCtrlSlots {
  // ---- tally and GPI --------------------------------------------------------------
  // TallyLog_Send_Put(message): records a category-8 command-queue message.  Empty: nothing.
  void (*TallyLog_Send_Put)(const void* message) = nullptr;
  // TallyLog_Recv_Put(unit, length, frame): records a received DCU frame.  Empty: nothing.
  void (*TallyLog_Recv_Put)(int unit, int length, const uint8_t* frame) = nullptr;
  // Gpi_PanelStatus(status): the panel swap.  Empty: nothing.
  void (*Gpi_PanelStatus)(int status) = nullptr;
  // checkZvkTallyCommand(host, packet, length).  Empty: nothing.
  void (*checkZvkTallyCommand)(int host, const uint8_t* packet, int length) = nullptr;
  void (*dcuOptinInfomationReport)(int dcu) = nullptr;  // empty: nothing

  // ---- menu application link --------------------------------------------------------
  // MenuIf_SetMsgQueueIdForProc(queue id).  Empty: nothing.
  void (*MenuIf_SetMsgQueueIdForProc)(int queue_id) = nullptr;
  // MenuIf_SendMsgFromProc(message body from its category on, body
  // size): the queue send's result (0 queued).  Empty: -1 (not sent).
  int (*MenuIf_SendMsgFromProc)(const void* message, int size) = nullptr;
  // pnlOpCmd_getSystemSts(unit): the DCU system status record, of which
  // the first two bytes are read and written.  Empty: null (not kept).
  uint8_t* (*pnlOpCmd_getSystemSts)(int unit) = nullptr;
  void (*pnlOpCmd_encErrorStatus_SendMsg)(int unit, int kind, int index) = nullptr;  // empty: nothing
  // DCU power unit and fan tables.  Empty getters: 0; empty setters: nothing.
  uint32_t (*Get_PsuStatus_tbl_Hour)(int dcu, int psu) = nullptr;
  void (*Set_PsuStatus_tbl_Hour)(int dcu, int psu, uint32_t hours) = nullptr;
  uint32_t (*Get_FanStatus_tbl_Hour)(int dcu, int fan) = nullptr;
  void (*Set_FanStatus_tbl_Hour)(int dcu, int fan, uint32_t hours) = nullptr;
  int (*Get_FanJudge_status)(int dcu, int fan) = nullptr;
  void (*Set_FanJudge_status)(int dcu, int fan, int judgement) = nullptr;
  int (*Get_FanSpeed)(int dcu, int fan) = nullptr;
  void (*Set_FanSpeed)(int dcu, int fan, int speed) = nullptr;
  int (*Get_TempJudge_status)(int dcu, int sensor) = nullptr;
  void (*Set_TempJudge_status)(int dcu, int sensor, int judgement) = nullptr;
  int (*Get_TempValue)(int dcu, int sensor) = nullptr;
  void (*Set_TempValue)(int dcu, int sensor, int value) = nullptr;
  void (*Set_PsuStatus_tbl_OverSts)(int dcu, int psu, int value) = nullptr;
  void (*Set_FanStatus_tbl_OverSts)(int dcu, int fan, int value) = nullptr;

  // ---- timeline and timeline device control (empty: nothing) -----------------------
  void (*TLKF_QdeCmdDecode)(int slot, const uint8_t* packet, int length) = nullptr;
  void (*TLKF_ZvkCmdDecode)(int host, const uint8_t* packet, int length) = nullptr;
  void (*TLKF_DcuCmdDecode)(int unit, const uint8_t* frame, int length) = nullptr;

  // ---- knob assignment displays (empty: nothing) -------------------------------------
  void (*volAsgn_zvkDscrTallyProcAll)(int host, const uint8_t* packet, int length) = nullptr;
  void (*volAsgn_qdeDscrTallyProcAll)(int slot, const uint8_t* packet, int length) = nullptr;

  // ---- DME dual-link remapping of received SDP packets (while a dual-link
  // mode is on); each may move the packet to another DME slot and returns
  // the slot to use.  Empty: the slot unchanged.
  int (*DPDL_DME_DecChange_GUI_PNL_Common)(int slot, uint8_t* packet, int length) = nullptr;
  int (*DPDL_DME_DecChange_SS_CM)(int slot, uint8_t* packet, int length) = nullptr;
  int (*DPDL_DME_DecChange_PNL)(int slot, uint8_t* packet, int length) = nullptr;

  // ---- DCU link and serial editor interface ---------------------------------------
  // Dcu_SndDuvMsg(message from its sub-category on): 1 when sent.  Empty: 0.
  int (*Dcu_SndDuvMsg)(const void* body) = nullptr;
  int (*Dcu_CheckUnitId)(int index) = nullptr;  // 0 valid; empty: -1 (no DCU)
  int (*duv2Apl_checkHost)(int unit) = nullptr;  // 1 connected; empty: 0
  // The number of the DCU index's latest binding to a connection (a new
  // connection of the same DCU gets a new number).  Empty: 0.
  uint32_t (*Dcu_GetBinding)(int index) = nullptr;
  int (*Dcu_LockData)(int index) = nullptr;      // 0 locked; empty: -1
  int (*Dcu_UnlockData)(int index) = nullptr;    // 0 unlocked; empty: -1
  // The DCU unit's receive buffer (102,400 bytes) and its byte count.  Empty: null.
  uint8_t* (*duvApl_GetRecvBufDcu)(int unit, int offset) = nullptr;
  int* (*DuvApl_RecvLen_Dcu)(int unit) = nullptr;
  // The records written here.  Empty: null (frames are only counted for liveness).
  DcuRecords* (*Dcu_Records)() = nullptr;
  int (*Get_SYSSTAT_FLG)(int index) = nullptr;  // empty: 0
  void (*Set_SYSSTAT_FLG)(int index, int value) = nullptr;
  void (*setDcuErrorStatus)(const uint8_t* bytes, int length, int index) = nullptr;
  void (*Set_Fanerr_Flg)(int fan, int flag) = nullptr;
  void (*setDcuVersionNumber)(int index) = nullptr;
  void (*handleKE39SioMsg)(const uint8_t* frame, int length, int unit) = nullptr;
  void (*handleIf520SioMsg)(const uint8_t* frame, int length, int unit) = nullptr;
  void (*Dcu_CloseConnection)(int index) = nullptr;
  int (*Get_DcuConnectFlg)(int index) = nullptr;  // empty: 0
  void (*checkDcuStatus)(int index) = nullptr;
  void (*refreshDcuInformation)(int unit) = nullptr;

  // ---- crosspoint control ------------------------------------------------------------
  // The panel's bus override of an ME bus.  Empty: 0 (none).
  int (*Pnlmain_GetPnl_BusOverRide)(int me, int bus) = nullptr;
  void (*Pnlmain_SetPnl_BusOverRide)(int me, int bus, int value) = nullptr;  // empty: nothing
  // sw_pairNo_table_assign_req(): every primary's information has arrived.  Empty: nothing.
  void (*sw_pairNo_table_assign_req)() = nullptr;

  // rov3_extBusLinkRequestMe(element): an ME bus crosspoint element changed.  Empty: nothing.
  void (*rov3_extBusLinkRequestMe)(const uint8_t* element) = nullptr;
  // xpt_change_shift_lock_check_bus(kind, me, bus).  Empty: nothing.
  void (*xpt_change_shift_lock_check_bus)(int kind, int me, int bus) = nullptr;
  // xpt_change_shift_lock_check_Aux(me, bus, source).  Empty: nothing.
  void (*xpt_change_shift_lock_check_Aux)(int me, int bus, int source) = nullptr;
  // xptTally_getPgmOutMode(me): the current program output mode.  Empty: 0.
  int (*xptTally_getPgmOutMode)(int me) = nullptr;
  // prg2modeCheck(me): 1 in the MP2 mode.  Empty: 0.
  int (*prg2modeCheck)(int me) = nullptr;

  // ---- ROV3 answers that reach the panel threads ------------------------------------
  // zvkcom_pnl_sfader_dir_send(me, selector, 1): the sub lever's direction.  Empty: nothing.
  void (*zvkcom_pnl_sfader_dir_send)(int me, int selector, int flag) = nullptr;
  // Setup_IsDmeWipeBeep(): the DME wipe beep is on.  Empty: false.
  bool (*Setup_IsDmeWipeBeep)() = nullptr;
  // pnlMain_ResetDmeWipeBeepCount(me, half, function).  Empty: nothing.
  void (*pnlMain_ResetDmeWipeBeepCount)(int me, int half, int function) = nullptr;
  // PnlmainV_SetFaderDspKata(effect, function, kind).  Empty: nothing.
  void (*PnlmainV_SetFaderDspKata)(int effect, int function, int kind) = nullptr;
  // Runs `fn` on the trackball's resizer buttons while their owner's lock
  // is held (the trackball keys and tallies write them on other threads).
  // Empty: `fn` is not run (nothing to update).
  void (*PnlBuf_ResizerButtons)(void (*fn)(ZvkXTbResizerButtons& buttons, void* ctx), void* ctx) = nullptr;
  // The ten-key transition rate entry.  Empty: null (no entry open).
  ZvkXRateEntry* (*TenKey_RateEntry)() = nullptr;

  // ---- ten-key and register recall (empty: nothing) ----------------------------------
  void (*TenKeyInput_Pnu_X_TB)(int flag) = nullptr;
  void (*pnu_x_key_deleg_init)() = nullptr;

  // ---- tally and GPI of the system items --------------------------------------------
  // Gpi_SndSwrInpMsg(): the panel's GPI input message to the switcher.
  // Empty: the message built here from Gpi_MakSwrInpMsg goes to unit 1.
  void (*Gpi_SndSwrInpMsg)() = nullptr;
  // Gpi_MakSwrInpMsg(): the inverted GPI input port bitmap & FF, sent as
  // a 16-bit value.  Empty: 00FF (no input set).
  uint16_t (*Gpi_MakSwrInpMsg)() = nullptr;
  // tally_ZvkKind_check() refreshes tallyZvkID.  Empty: nothing.
  void (*tally_ZvkKind_check)() = nullptr;
  // tallyZvkID(slot): the switcher unit (0 or 1) of tally slot 0/1.  Empty: -1 (none).
  int (*tallyZvkID)(int slot) = nullptr;
  // tallyFixInfo(unit, entry): the fixed tally pair {length, value}.  Empty: null.
  uint16_t* (*tallyFixInfo)(int unit, int entry) = nullptr;
  void (*stally_fixed_info_check)() = nullptr;    // empty: nothing
  void (*stally_auxname_info_check)() = nullptr;  // empty: nothing
  // KyLcdSetDmeWipeBus(me, bus).  Empty: nothing.
  void (*KyLcdSetDmeWipeBus)(int me, int bus) = nullptr;

  // ---- setup and panel model ----------------------------------------------------------
  // pnlStup_McroButtonAssign_MainSub2PrePost(me).  Empty: nothing.
  void (*pnlStup_McroButtonAssign_MainSub2PrePost)(int me) = nullptr;
  // lgBlock_Re_connectPhsDev(): reconnects the panel's modules.  Empty: nothing.
  void (*lgBlock_Re_connectPhsDev)() = nullptr;

  // ---- router control (empty: nothing) --------------------------------------------
  void (*procTypeName_forXptAssignedDestination)() = nullptr;
  void (*rlnkMainSndDuvMsg)(const uint8_t* frame, int length, int unit) = nullptr;
  void (*rlnkSetStationId)(const uint8_t* frame, int length) = nullptr;
  void (*rlnkSetSendFlag)(const uint8_t* frame, int length) = nullptr;
  void (*rlnkReqStationId)() = nullptr;
};

CmdCtrlSlots& CmdCtrlSlots_Get();
