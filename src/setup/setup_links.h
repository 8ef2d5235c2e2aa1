// What the setup store calls in other subsystems.  Each owner fills its
// own entries from its installer; an empty entry gives the neutral
// answer noted beside it (nothing done, 0, or no data).
#pragma once
#include <cstddef>
#include <cstdint>

struct _LG_BLOCK_INFO;

struct SetupLinks {
  // Panel Main: queues a general message {sub-type, length, data (host
  // order)} for the menu after converting its byte order.  Non-zero when
  // queued.  Empty: 0 (every send fails, items stay flagged).
  int (*pnlMain_send_genMsg)(int sub_type, int length, const uint8_t* data) = nullptr;
  // Processor link: applies a changed system configuration.
  void (*duvApl_SysConfigExec)() = nullptr;
  // Files and register groups.
  void (*reg_group_set_current)(int group) = nullptr;
  int (*reg_group_get_current)() = nullptr;  // empty: no group stored back
  void (*reg_group_startup)(int reset) = nullptr;
  void (*getXlnSetupFromBackupSRAM)() = nullptr;
  // Tally and GPI.
  void (*setTally_GpiMaster)() = nullptr;
  void (*tallySetup_fldatafromSRAM)() = nullptr;
  void (*tallySetup_DescriptNamefromSRAM)() = nullptr;
  // Router control: the 32,768-byte name table of group 0..7.
  uint8_t* (*Get_p_aliasNameData)(int group) = nullptr;
  // Memories: rebuild the resumable regions (given their start in the
  // master image) and recompute the region groups.
  void (*SB_SbRegion_regBlockToFactory)(uint8_t* region) = nullptr;
  void (*MSS_Register_CreateAll)() = nullptr;
  void (*SS_RTRRegion_regBlockToFactory)(uint8_t* region) = nullptr;
  void (*SS_RgnGrp_updateAsgnRgns)() = nullptr;
  void (*SS_RgnGrp_updateNonProtectedRgns)() = nullptr;
  void (*kfInitRegister)() = nullptr;
  void (*MacroAttachmentRegAllClear)(int mode) = nullptr;
  // Macro engine: deletes the attachments of buttons whose assignment
  // differs between two engineering payloads (new, old).
  void (*utility_tbl_attch_del_cmd)(const uint8_t* new_eng, const uint8_t* old_eng) = nullptr;
  // DCU link.
  void (*Dcu_GetNetworkSetup)() = nullptr;
  // Initial status (its own part of the setup store).  Empty: the
  // initial-status section is left as the master holds it, loads are
  // refused (-1) and the debug snapshot commands say so.
  void (*Setup_InitialStatus_Init)() = nullptr;
  int (*Setup_InitialStatus_Load)(int size, const uint8_t* image) = nullptr;
  void (*InitStatus_SaveNodeDataBaseForDebg)() = nullptr;
  int (*InitStatus_LoadNodeDataBaseForDebg)() = nullptr;  // 0, or -1 when refused
  // Logical block model: node count of a block 0..172.  Empty: 0.
  int (*LgBlock_GetNodeCount)(int block) = nullptr;

  // ---- initial status: the panel model ----------------------------------------
  int (*Lgblock_IsMeBlock)(int block) = nullptr;  // empty: 0
  // The block's description (node list, status, defaults, count).  Empty
  // or null: the restored node states are not checked further.
  const struct _LG_BLOCK_INFO* (*LgBlock_GetInfo)(int block) = nullptr;
  // Version of the stored node states of the tree of a block.  Empty: 101.
  uint64_t (*Nodetool_GetInitStsVer)(int block) = nullptr;
  // Key-bus utility assign mode of ME 0..5, slot 0..3 in the panel work
  // buffer.  Empty: not kept there (get 0).
  void (*PnlBuf_SetKeyBusUtilAssignMode)(int me, int slot, int mode) = nullptr;
  int (*PnlBuf_GetKeyBusUtilAssignMode)(int me, int slot) = nullptr;
  // Ten-key: the motion mode record (8 bytes) and the master setting.
  // Empty: the record is left zero, nothing is toggled.
  void (*NU_MtnMode_init)(uint8_t* record) = nullptr;
  void (*NU_MtnMode_set)(uint8_t* record, int mode) = nullptr;
  void (*devAct_NU_inists_node_Master)() = nullptr;
  // Macro codec: bit 0x1000 of the pending macro replies set (the
  // insert-mode answer) and byte 14 (auto insert) of the macro command
  // buffer cleared.  Empty: nothing.
  void (*pnlMacroCmd_InitStatusDefault)() = nullptr;
  // Key delegation: the split byte of ME 0..11; 255 (empty) = none.
  int (*MeAuxKeyAuxSplitGet)(int me) = nullptr;
  int (*PnuXMeAuxKeyAuxSplitGet)(int me) = nullptr;
  int (*pnlStup_getSimulMode)() = nullptr;  // system setup; empty: 0

  // ---- item side effects in other subsystems (empty: nothing / neutral) -----------
  // Panel model and status.
  int (*XptLineBtnCountGet)() = nullptr;          // empty: 36
  uint8_t (*MeAssignLineGet)(int me) = nullptr;   // empty: 0
  void* (*lgBlock_getNodeStatus)(int block) = nullptr;  // NODE_STATUS*; empty: null
  int (*node_querrySelectByAbsPath)(const void* status, int block, const char* path) = nullptr;  // empty: 0
  int (*node_setAllByAbsPath)(int block, const char* path) = nullptr;
  bool (*Pnlmain_SendMsg_Operate)(int kind, int block, const char* path) = nullptr;
  // Index of the last crosspoint button of AUX delegation row 0..1 in the
  // panel work buffer.  Empty: 255 (no button).
  int (*PnlBuf_AuxRowLastButton)(int row) = nullptr;
  void (*PnlAuxBusXptOverrideBusInit)() = nullptr;
  void (*LgBlock_Status_MeRefresh)(int me) = nullptr;
  void (*lgBlock_Re_connectPhsDev)() = nullptr;
  void (*Pnlstatus_SetPnlDelay_LgBlockConvDataReset)(int flag) = nullptr;
  void (*lgBlock_pnu_x_fp_modeSelecBlockInit)() = nullptr;
  // Lamps off: every lamp, display and the fader indicator of DSK fader
  // module 0..3; lamp 0..36 of the Varo Ver mode-select lamps of ME 0..5,
  // bank 1..2 (its device tag cleared after).  `level`: off brightness.
  void (*KeyFaderModule_LampsOff)(int module, int level) = nullptr;
  void (*FlexPad_ModeLampOff)(int me, int bank, int lamp, int level) = nullptr;
  // Panel module link: 1 when panel line 0..6 carries a compact key unit
  // (module kind 116) with unit number 1..4.  Empty: 0.
  int (*Scan_CompactKeyUnitPresent)(int line, int unit_number) = nullptr;
  // Output queue: a whole queue message (type word, body) and the body
  // bytes to send.  Empty: dropped.
  int (*OutputMsgq_Send)(const void* message, size_t body_size, int flags) = nullptr;
  // Processor link: this panel's address (low byte used).  Empty: 0.
  uint32_t (*duvApl_getIpAddr)() = nullptr;
  // Crosspoint control and the switcher status: the second-program gate
  // (empty: 1, allowed) and the crosspoint hold of an ME bus (empty: 0).
  int (*get_mp2inhbt)(int me, int bus) = nullptr;
  int (*ZvkBuf_IsXptHold)(int me, int bus) = nullptr;
  // Effect module control and tallies.
  void (*Pnlmain_Setdsk_fader_setup_dt_ea)(int fader, int button, int me) = nullptr;
  void (*Pnlmain_Setdsk_fader_setup_dt_key)(int fader, int button, int key) = nullptr;
  void (*pnlMain_sendMess_KF_FaderLever)(int me, int lever, int on) = nullptr;
  void (*devAct_PNU_X_TB_DevStatusClear)() = nullptr;
  void (*devAct_Pnu_X_TB_SendDMEInfo)() = nullptr;
  void (*pnlMain_LoopRecue_dtset)() = nullptr;
  void (*devTly_pnu_x_ME_TRANS_key_lcd_all_clear)(int me) = nullptr;
  // Memories.
  void (*Sb_SetFtbTrCanceMode)(int mode) = nullptr;
  void (*SS_RgnGrp_updateDCUActiveInfo)() = nullptr;
  // Macro engine: removal of the attachments of a transition button.
  void (*pnu_x_MacroAttachEventTransTypeDele)(int me, int button) = nullptr;
  void (*pnu_x_MacroAttachEventNextTransDele)(int me, int button) = nullptr;
  void (*pnu_x_MacroAttachEventPlayDele)(int me, int button, int kind) = nullptr;
  void (*pnu_x_MacroAttachEventPtnLimitDele)(int me, int button) = nullptr;
  void (*pnu_x_MacroAttachEventAttrDele)(int me, int button) = nullptr;
  void (*pnu_x_MacroAttachEventCUTDele)(int me, int button) = nullptr;
  void (*pnu_x_MacroAttachTransButtonAssign3Dele)(int me, int key, int button, int event) = nullptr;
  void (*pnu_x_MacroAttachTransButtonAssign45Dele)(int me, int key, int button, int event) = nullptr;

  // ---- system setup items (empty: nothing / neutral) --------------------------------------
  // Switcher status: 1 while the dual-link video format is reported.  Empty: 0.
  int (*zvkCmd_decSetupSys_DualLink_Format)() = nullptr;
  // Video format to DCU 1..4 (sent only on the GPI master).  Empty: nothing.
  int (*SndVideoFormatDCU)(int dcu, int format, int sub_format, int mapping, int ref_input) = nullptr;
  void (*pnu_x_key_deleg_init)() = nullptr;
  void (*lgBlock_MeEnable)() = nullptr;
  void (*lgBlockStup_MeAssign)() = nullptr;
  void (*NU_RgnSelector_chgSimul)() = nullptr;
  void (*SS_RgnGrp_updateZVKActiveInfo)() = nullptr;
  void (*SS_RgnGrp_updateQDEActiveInfo)() = nullptr;
  void (*resndDcuNetworkConfig)() = nullptr;
  void (*reqTallySetup_SerialPort)() = nullptr;
  // Queues a processor packet for a host slot.  Empty: 0 (not sent).
  int (*pnlMain_sendMessPID_U)(int target, int packet_id, const uint8_t* data, int length) = nullptr;
  // Field-callback tracks.  Empty: no track runs and none can be started.
  int (*fcbGetTrackStatus)(int track) = nullptr;
  void (*fcbResetTrack)(int track) = nullptr;
  void (*fcbAddCb)(int track, void (*callback)(int), int delay, int argument) = nullptr;
  void (*fcbRun)(int track) = nullptr;
  // Panel Main's menu queue (a whole queue message).  Empty: -1 (not sent).
  int (*PnlmainMsgq_SendMenu)(const void* message, size_t size, int flags) = nullptr;
  int (*pnlMainSelfdiag_SendPipSelfdiag)() = nullptr;
  // Orderly stop of the process.  Empty: nothing.
  void (*SystemReset)() = nullptr;
  // Ten-key: rebuilds the region button map.  Empty: nothing.
  void (*devAct_nu_modify_rgn_assign)() = nullptr;

  // ---- ME assign, enable and operation items (empty: nothing / neutral) --------------------
  // The block model's per-line state: the ME crosspoint action of a line
  // (empty: 0, every line has one), its ME set line (empty: 255, none).
  int (*Lgblock_GetMeXptAct)(int line) = nullptr;
  int (*Lgblock_GetMeXptSetLine)(int line) = nullptr;
  void (*Lgblock_SetMeLineDefault)(int line, uint8_t value) = nullptr;
  void (*LgBlock_Status_MeClear)(int set_line) = nullptr;
  void (*LgBlock_Status_MeRefreshClearExec)() = nullptr;
  void (*LgBlockConvDataReSet)() = nullptr;
  void (*MacroAttachMenuIf_XptDevSet)() = nullptr;
  int (*prg2modeCheck)(int me) = nullptr;           // empty: 0 (MP2 off)
  int (*xptTally_getPgmOutMode)(int me) = nullptr;  // empty: 0
  void (*devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh)(int me) = nullptr;
  void (*devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh)(int me) = nullptr;
  void (*NU_RgnSelector_MeEnable)() = nullptr;
  // Data version of the setup file being loaded.  Empty: no load running
  // (the rules of the newest version apply).
  int (*pnlFile_EngSetupFile_Get_dataVersion)() = nullptr;

  // ---- transition, shift and side-flag items ------------------------------------------------
  // Macro codec: tells the menu every macro attachment is cleared.
  void (*pnlMacroCmd_sendAttachAllClear)() = nullptr;

  // ---- panel hardware items -----------------------------------------------------------------
  // Panel module link: the double-click hold count in fields.  Empty: not sent.
  int (*setDoubleClickInterval)(int fields) = nullptr;
  // Panel work buffer: every unlit lamp (state word 1) takes `level`.
  // Empty: nothing.
  void (*PnlBuf_SetUnlitLampLevel)(int level) = nullptr;

  // ---- macro items --------------------------------------------------------------------------
  void (*MacroSetRunMode)(int mode) = nullptr;
  // Sends every macro attachment to the menu.  Empty: nothing.
  void (*MacroAttachIf_SendCmdAll)() = nullptr;

  // ---- key bus utility and key control items ---------------------------------------------
  // Macro engine: deletes the attachments of key bus utility button 0..359.
  void (*utility_attch_del_cmd_KeyBusUtil_pnu_x)(int index) = nullptr;
  // Largest key bus utility crosspoint count (me 6).  Empty: 36 (every
  // button exists).
  int (*KeyBusUtil_MeXptCountGet)(int me) = nullptr;
  bool (*pnlMain_sendMessPID_ME)(int target, int packet_id, const uint8_t* data, int length, int me) = nullptr;
  bool (*pnlMain_sendMessPID_Dual)(int target, int packet_id, const uint8_t* data, int length) = nullptr;

  // ---- key delegation, keyer module and ten-key/trackball items ---------------------------
  // Block model: a panel module board of `board` kind on the line of ME
  // 0..11.  Empty: false (no key delegation module seen).
  bool (*IsDetectKY_FromMe)(int board, int me, int unit) = nullptr;
  // Crosspoint control, per set 0..13: utility mode, ME-AUX delegation
  // button state (empty get: 0) and VK state.  Empty set: nothing.
  void (*Pnlmain_SetUtilMode)(int set, int mode) = nullptr;
  int (*MeAux_DelegBtn_StatusGet)(int set) = nullptr;
  void (*MeAux_DelegBtn_StatusSet)(int set, int value) = nullptr;
  void (*MeAux_VK_StatusSet)(int set, int value) = nullptr;
  // Ten-key: re-adjusts the reference region after a P-BUS trigger change.
  void (*NU_RgnSelector_chgP2Setup)() = nullptr;
  // Block model: 1 when the panel has a ten-key module.  Empty: 0.
  int (*Lgblock_IsPnuXTenkeyExist)() = nullptr;
  // Panel work buffer: the ten-key region factory assignment with its
  // except-init flag cleared.  Empty: the setup store's own factory
  // assignment (the flag is left).
  void (*pnlStup_defaultTenKeyRgnAssign)() = nullptr;
  // Block status: the first `count` LED records of `block` take status
  // code 0, so that each lamp is sent again.  Empty: nothing.
  void (*LgBlock_LedStatusClear)(int block, int count) = nullptr;
  // ---- utility button, crosspoint assign and pad display items ----------------------------
  // Macro engine: deletes the macro attached to user-preference (kind 0)
  // or utility (kind 1) button `button`.  Empty: nothing.
  void (*utility_attch_del_cmd)(int kind, int button) = nullptr;
  // Panel status: LED records 0..30 of utility/shot-box block 122 or 123
  // sent once in their off state at `level`, their device tags cleared.
  // Empty: nothing.
  void (*UtilSbModule_LampsOff)(int block, int level) = nullptr;
  // Crosspoint shift: re-check the MEs using table 0..14 / switch its
  // shift off.  Empty: nothing.
  void (*xpt_change_shift_lock)(int table) = nullptr;
  void (*xpt_change_shift_off)(int table) = nullptr;
  // Shift flag of command ME 0..11's crosspoint data in the panel work
  // buffer.  Empty: 0.
  int (*PnlBuf_GetXptShiftFlag)(int command_me) = nullptr;
  // Router control: type names rebuilt, name reports flagged.  Empty: nothing.
  void (*procTypeName_forXptAssigned)(int table) = nullptr;
  void (*procTypeName_forXptTableAssigned)() = nullptr;
  void (*rtrCtrlMenu_SetDstBtnFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcLstFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcBtnFlag)() = nullptr;
  // Macro engine: crosspoint attach mode is pair (empty: 0), and the
  // deletion of crosspoint attachments (kind 0 video, 1 key) of a table
  // position, a setup row's position, or an AUX bus id's position.
  int (*MacroXptAttachModeIsPair)() = nullptr;
  void (*MacroAttachRegSearchDel)(int table, int index, int source, int kind) = nullptr;
  void (*MacroAttachRegSearchDelMe)(int row, int index, int source, int kind) = nullptr;
  void (*MacroAttachRegSearchDelAuxBusId)(int bus_id, int index, int source, int kind) = nullptr;
  // Crosspoint rows: bus-status block of AUX bus id 0..215 (empty: -1),
  // and the primary information of source pair 1..300 for flag 0 (video)
  // or 1 (key): 1 with *kind and *value, 0 when none (empty: 0).
  int (*pnu_x_xpt_BusId_to_BlockId)(int bus_id) = nullptr;
  int (*XptPairToPrinInfo)(int pair, int flag, int* kind, int* value) = nullptr;
  // Crosspoint pad: the utility mode of pad set 0..13 is left.  Empty: nothing.
  void (*Xpt_FlxPad_Me_Util_Mode_Release)(int set) = nullptr;
};

SetupLinks& SetupLinks_Get();
// Forget every entry (tests only).
void SetupLinks_ResetForTest();
