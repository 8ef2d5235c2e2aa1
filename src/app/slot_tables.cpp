// The named slots of every library linked into the panel process, each
// with the subsystem that owns it (the one whose installer fills it),
// and the process's policy: the owners not built yet, and the slots a
// built owner leaves empty on purpose.  A table that gains a slot fails
// to compile until the slot is named here.
#include "app/slot_tables.h"

#include <cstddef>
#include <iterator>

#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "common/slot_registry.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_cmd/cmd_slots.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_store.h"
#include "lgblock/lgblock_slots.h"
#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_record.h"
#include "pmp_if/pmp_slots.h"
#include "pnlmain_v/pnlmain_v_conv.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlstate/pnlstate.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_links.h"
#include "slots/cmd_ctrl_slots.h"
#include "slots/cmdset_slots.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/ss_links.h"
#include "tally/tally_links.h"
#include "timeline/timeline_slots.h"

namespace {
// A slot, and an element of a slot array named by its enumerator.
#define S(T, m, owner) {#m, owner, offsetof(T, m)}
// The offset is the start of the array plus e steps of one pointer, so it suits only arrays whose
// elements are pointer-sized. With 8-byte pointers the cmd row for index 35 lies 35 * 8 = 280
// bytes past the start of cmd. e has to be a compile-time constant, since the row arrays are
// constexpr. The name is typed by hand, because an index or a prefixed enumerator would not give
// the wanted text, so nothing ties it to e: change both together.
#define SA(T, m, e, name, owner) {name, owner, static_cast<uint32_t>(offsetof(T, m) + (e) * sizeof(void*))}

// A row holds a name, an owner number and a byte offset, so S(SetupLinks, SystemReset, 1) becomes
// {"SystemReset", 1, offsetof(SetupLinks, SystemReset)}. The owner is the subsystem that fills the
// slot, not the one that calls through it, and the name's prefix does not tell it:
// pnlStup_getSimulMode belongs to 5, pnlStup_defaultTenKeyRgnAssign to 4. S takes text and offset
// from the same member, so a renamed member changes the row too, but kDeliberate spells
// PnlBuf_SetUnlitLampLevel as a plain string and has to be edited by hand.
constexpr SlotDesc kSetupLinks[] = {
    S(SetupLinks, pnlMain_send_genMsg, 4),
    S(SetupLinks, duvApl_SysConfigExec, 2),
    S(SetupLinks, reg_group_set_current, 23),
    S(SetupLinks, reg_group_get_current, 23),
    S(SetupLinks, reg_group_startup, 23),
    S(SetupLinks, getXlnSetupFromBackupSRAM, 23),
    S(SetupLinks, setTally_GpiMaster, 17),
    S(SetupLinks, tallySetup_fldatafromSRAM, 17),
    S(SetupLinks, tallySetup_DescriptNamefromSRAM, 17),
    S(SetupLinks, Get_p_aliasNameData, 22),
    S(SetupLinks, SB_SbRegion_regBlockToFactory, 11),
    S(SetupLinks, MSS_Register_CreateAll, 11),
    S(SetupLinks, SS_RTRRegion_regBlockToFactory, 11),
    S(SetupLinks, SS_RgnGrp_updateAsgnRgns, 11),
    S(SetupLinks, SS_RgnGrp_updateNonProtectedRgns, 11),
    S(SetupLinks, kfInitRegister, 14),
    S(SetupLinks, MacroAttachmentRegAllClear, 13),
    S(SetupLinks, utility_tbl_attch_del_cmd, 13),
    S(SetupLinks, Dcu_GetNetworkSetup, 18),
    S(SetupLinks, Setup_InitialStatus_Init, 5),
    S(SetupLinks, Setup_InitialStatus_Load, 5),
    S(SetupLinks, InitStatus_SaveNodeDataBaseForDebg, 5),
    S(SetupLinks, InitStatus_LoadNodeDataBaseForDebg, 5),
    S(SetupLinks, LgBlock_GetNodeCount, 4),
    S(SetupLinks, Lgblock_IsMeBlock, 4),
    S(SetupLinks, LgBlock_GetInfo, 4),
    S(SetupLinks, Nodetool_GetInitStsVer, 4),
    S(SetupLinks, PnlBuf_SetKeyBusUtilAssignMode, 4),
    S(SetupLinks, PnlBuf_GetKeyBusUtilAssignMode, 4),
    S(SetupLinks, NU_MtnMode_init, 12),
    S(SetupLinks, NU_MtnMode_set, 12),
    S(SetupLinks, devAct_NU_inists_node_Master, 12),
    S(SetupLinks, pnlMacroCmd_InitStatusDefault, 13),
    S(SetupLinks, MeAuxKeyAuxSplitGet, 7),
    S(SetupLinks, PnuXMeAuxKeyAuxSplitGet, 7),
    S(SetupLinks, pnlStup_getSimulMode, 5),
    S(SetupLinks, XptLineBtnCountGet, 4),
    S(SetupLinks, MeAssignLineGet, 4),
    S(SetupLinks, lgBlock_getNodeStatus, 4),
    S(SetupLinks, node_querrySelectByAbsPath, 4),
    S(SetupLinks, node_setAllByAbsPath, 4),
    S(SetupLinks, Pnlmain_SendMsg_Operate, 4),
    S(SetupLinks, PnlBuf_AuxRowLastButton, 4),
    S(SetupLinks, PnlAuxBusXptOverrideBusInit, 7),
    S(SetupLinks, LgBlock_Status_MeRefresh, 4),
    S(SetupLinks, lgBlock_Re_connectPhsDev, 4),
    S(SetupLinks, Pnlstatus_SetPnlDelay_LgBlockConvDataReset, 4),
    S(SetupLinks, lgBlock_pnu_x_fp_modeSelecBlockInit, 4),
    S(SetupLinks, KeyFaderModule_LampsOff, 4),
    S(SetupLinks, FlexPad_ModeLampOff, 4),
    S(SetupLinks, Scan_CompactKeyUnitPresent, 3),
    S(SetupLinks, OutputMsgq_Send, 3),
    S(SetupLinks, duvApl_getIpAddr, 2),
    S(SetupLinks, get_mp2inhbt, 7),
    S(SetupLinks, ZvkBuf_IsXptHold, 2),
    S(SetupLinks, Pnlmain_Setdsk_fader_setup_dt_ea, 9),
    S(SetupLinks, Pnlmain_Setdsk_fader_setup_dt_key, 9),
    S(SetupLinks, pnlMain_sendMess_KF_FaderLever, 9),
    S(SetupLinks, devAct_PNU_X_TB_DevStatusClear, 9),
    S(SetupLinks, devAct_Pnu_X_TB_SendDMEInfo, 9),
    S(SetupLinks, pnlMain_LoopRecue_dtset, 9),
    S(SetupLinks, devTly_pnu_x_ME_TRANS_key_lcd_all_clear, 10),
    S(SetupLinks, Sb_SetFtbTrCanceMode, 11),
    S(SetupLinks, SS_RgnGrp_updateDCUActiveInfo, 11),
    S(SetupLinks, pnu_x_MacroAttachEventTransTypeDele, 13),
    S(SetupLinks, pnu_x_MacroAttachEventNextTransDele, 13),
    S(SetupLinks, pnu_x_MacroAttachEventPlayDele, 13),
    S(SetupLinks, pnu_x_MacroAttachEventPtnLimitDele, 13),
    S(SetupLinks, pnu_x_MacroAttachEventAttrDele, 13),
    S(SetupLinks, pnu_x_MacroAttachEventCUTDele, 13),
    S(SetupLinks, pnu_x_MacroAttachTransButtonAssign3Dele, 13),
    S(SetupLinks, pnu_x_MacroAttachTransButtonAssign45Dele, 13),
    S(SetupLinks, zvkCmd_decSetupSys_DualLink_Format, 2),
    S(SetupLinks, SndVideoFormatDCU, 17),
    S(SetupLinks, pnu_x_key_deleg_init, 12),
    S(SetupLinks, lgBlock_MeEnable, 4),
    S(SetupLinks, lgBlockStup_MeAssign, 4),
    S(SetupLinks, NU_RgnSelector_chgSimul, 12),
    S(SetupLinks, SS_RgnGrp_updateZVKActiveInfo, 11),
    S(SetupLinks, SS_RgnGrp_updateQDEActiveInfo, 11),
    S(SetupLinks, resndDcuNetworkConfig, 18),
    S(SetupLinks, reqTallySetup_SerialPort, 18),
    S(SetupLinks, pnlMain_sendMessPID_U, 4),
    S(SetupLinks, fcbGetTrackStatus, 15),
    S(SetupLinks, fcbResetTrack, 15),
    S(SetupLinks, fcbAddCb, 15),
    S(SetupLinks, fcbRun, 15),
    S(SetupLinks, PnlmainMsgq_SendMenu, 4),
    S(SetupLinks, pnlMainSelfdiag_SendPipSelfdiag, 4),
    S(SetupLinks, SystemReset, 1),
    S(SetupLinks, devAct_nu_modify_rgn_assign, 12),
    S(SetupLinks, Lgblock_GetMeXptAct, 4),
    S(SetupLinks, Lgblock_GetMeXptSetLine, 4),
    S(SetupLinks, Lgblock_SetMeLineDefault, 4),
    S(SetupLinks, LgBlock_Status_MeClear, 4),
    S(SetupLinks, LgBlock_Status_MeRefreshClearExec, 4),
    S(SetupLinks, LgBlockConvDataReSet, 4),
    S(SetupLinks, MacroAttachMenuIf_XptDevSet, 13),
    S(SetupLinks, prg2modeCheck, 17),
    S(SetupLinks, xptTally_getPgmOutMode, 17),
    S(SetupLinks, devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh, 10),
    S(SetupLinks, devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh, 10),
    S(SetupLinks, NU_RgnSelector_MeEnable, 12),
    S(SetupLinks, pnlFile_EngSetupFile_Get_dataVersion, 23),
    S(SetupLinks, pnlMacroCmd_sendAttachAllClear, 6),
    S(SetupLinks, setDoubleClickInterval, 3),
    S(SetupLinks, PnlBuf_SetUnlitLampLevel, 4),
    S(SetupLinks, MacroSetRunMode, 13),
    S(SetupLinks, MacroAttachIf_SendCmdAll, 13),
    S(SetupLinks, utility_attch_del_cmd_KeyBusUtil_pnu_x, 13),
    S(SetupLinks, KeyBusUtil_MeXptCountGet, 4),
    S(SetupLinks, pnlMain_sendMessPID_ME, 4),
    S(SetupLinks, pnlMain_sendMessPID_Dual, 4),
    S(SetupLinks, IsDetectKY_FromMe, 4),
    S(SetupLinks, Pnlmain_SetUtilMode, 7),
    S(SetupLinks, MeAux_DelegBtn_StatusGet, 7),
    S(SetupLinks, MeAux_DelegBtn_StatusSet, 7),
    S(SetupLinks, MeAux_VK_StatusSet, 7),
    S(SetupLinks, NU_RgnSelector_chgP2Setup, 12),
    S(SetupLinks, Lgblock_IsPnuXTenkeyExist, 4),
    S(SetupLinks, pnlStup_defaultTenKeyRgnAssign, 4),
    S(SetupLinks, LgBlock_LedStatusClear, 4),
    S(SetupLinks, utility_attch_del_cmd, 13),
    S(SetupLinks, UtilSbModule_LampsOff, 4),
    S(SetupLinks, xpt_change_shift_lock, 7),
    S(SetupLinks, xpt_change_shift_off, 7),
    S(SetupLinks, PnlBuf_GetXptShiftFlag, 4),
    S(SetupLinks, procTypeName_forXptAssigned, 22),
    S(SetupLinks, procTypeName_forXptTableAssigned, 22),
    S(SetupLinks, rtrCtrlMenu_SetDstBtnFlag, 22),
    S(SetupLinks, rtrCtrlMenu_SetSrcLstFlag, 22),
    S(SetupLinks, rtrCtrlMenu_SetSrcBtnFlag, 22),
    S(SetupLinks, MacroXptAttachModeIsPair, 13),
    S(SetupLinks, MacroAttachRegSearchDel, 13),
    S(SetupLinks, MacroAttachRegSearchDelMe, 13),
    S(SetupLinks, MacroAttachRegSearchDelAuxBusId, 13),
    S(SetupLinks, pnu_x_xpt_BusId_to_BlockId, 7),
    S(SetupLinks, XptPairToPrinInfo, 7),
    S(SetupLinks, Xpt_FlxPad_Me_Util_Mode_Release, 7),
};
// The row array is constexpr so that this check can read it while compiling. It gets the rows,
// their count from std::size and the size of the struct; a member added to SetupLinks raises the
// size while the rows stay the same, and the build stops here. To add a slot, add the member and
// its row in the same change and pick the owner whose installer fills it.
static_assert(SlotDesc_CoversTable(kSetupLinks, std::size(kSetupLinks), sizeof(SetupLinks)), "one row per slot");

// Some names here also stand in other tables, such as XptPairToPrinInfo in SetupLinks and
// SS_SnapShot_recall in PnlCmdLinks and TimelineSlots. Each struct has its own member, so filling
// one leaves the others as they were, and the owner has to set each of them. The FP_Display array
// is shared by two owners: MacroBank, MacroDel and Macro go to 13, while Bank, Del, MtnMode, Run,
// Rewind and Undo go to 12. KeyTransRateKindGet and SS_EventDispatcher_unregisterReceiver have
// entries in kDeliberate.
constexpr SlotDesc kXptLinks[] = {
    S(XptLinks, MacroAttachSetModeSet, 13),
    S(XptLinks, MacroAttachSetModeGet, 13),
    S(XptLinks, Macro_Register_Recall, 13),
    S(XptLinks, Macro_Take, 13),
    S(XptLinks, MacroEventCmdSetXptPadPage, 13),
    S(XptLinks, PrefsEvent_SendLedMessage, 12),
    S(XptLinks, devAct_Xpt_Shifh_off_All, 7),
    S(XptLinks, MacroEventCmdSetMeXpt_MP2, 13),
    S(XptLinks, MacroEventCmdSetMeXpt, 13),
    S(XptLinks, MacroEventCmdSetAuxXpt, 13),
    S(XptLinks, MacroAttachMeXptButtonMacroModeGet, 13),
    S(XptLinks, MeXptSspBusToMacroBus, 13),
    S(XptLinks, MeXptMacroBusToSspBus, 13),
    S(XptLinks, devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg, 9),
    S(XptLinks, devAct_AuxDuallink_chk, 7),
    S(XptLinks, AuxXptEnableCheck, 7),
    S(XptLinks, pnu_x_MeAuxMetoBlockGet, 7),
    S(XptLinks, pnu_x_devTly_ME_XPT_ShiftCheck, 8),
    S(XptLinks, UtilMode_Get_MeXpt_bus, 8),
    S(XptLinks, MacroEventCmdSetAuxMix, 13),
    S(XptLinks, mac_sp_generator_cmd_router, 13),
    S(XptLinks, mac_sp_send_cmd_common, 13),
    S(XptLinks, devAct_pnu_x_fp_macro_take, 7),
    S(XptLinks, pnu_x_checkBusIsKey, 8),
    S(XptLinks, AuxMixStatusGet, 2),
    S(XptLinks, DmeLinkStatusGet, 2),
    S(XptLinks, AuxXptCurrentGet, 7),
    S(XptLinks, IsShiftLock, 7),
    S(XptLinks, XptPairToPrinInfo, 7),
    S(XptLinks, devAct_XptDoubleClick, 7),
    S(XptLinks, Xpt_FlxPad_Reentry_Crosspoint, 7),
    S(XptLinks, Pnlmain_SendRov3_XptHold, 7),
    S(XptLinks, MacroEventCmdSetXptRowAsgn, 13),
    S(XptLinks, MacroEventCmdSetAuxXpt_AddMe, 13),
    S(XptLinks, aux_xpt_info_get, 8),
    S(XptLinks, tlyImg_KeyType, 2),
    S(XptLinks, PNU_X_keyer_auto_link, 9),
    S(XptLinks, pnu_x_KeyBusUtil_Push, 9),
    S(XptLinks, getUseKsrc, 8),
    S(XptLinks, pnu_x_KeyBusDestNameDspForm, 8),
    S(XptLinks, IsDualBus, 7),
    S(XptLinks, MacroEventSetAttachMode, 13),
    S(XptLinks, MacroAttach_RegisterBegin, 13),
    S(XptLinks, MacroEventCellDataInput, 13),
    S(XptLinks, MacroAttach_RegisterFinish, 13),
    S(XptLinks, Pnlstatus_SetFlag_FlexWipeUndoFlash, 10),
    S(XptLinks, Pnlstatus_SetFlag_FlexKeyUndoFlash, 10),
    S(XptLinks, K_SS_Region_SSisFilled, 11),
    S(XptLinks, K_SS_SnapShot_recallMultRgn_Mac, 11),
    S(XptLinks, K_SS_SnapShot_storeMultRgn, 11),
    S(XptLinks, K_SS_SnapShot_recallUndoMultRgn, 11),
    S(XptLinks, KeyTransRateKindGet, 2),
    S(XptLinks, Pnlmain_GetPageLocalTransWipe, 9),
    S(XptLinks, Pnlmain_GetPageLocalTransDMEWipe, 9),
    S(XptLinks, devAct_nu_local_key, 12),
    S(XptLinks, pnu_x_key_prohibit_check, 12),
    S(XptLinks, devAct_Macro_MenuJump, 12),
    S(XptLinks, Pnlstatus_SetFlag_LcdNextFlash, 12),
    S(XptLinks, Pnlstatus_SetFlag_LcdPrevFlash, 12),
    S(XptLinks, Pnlstatus_SetFlag_LcdInsertFlash, 12),
    S(XptLinks, Pnlstatus_SetFlag_LcdModifyFlash, 12),
    S(XptLinks, Pnlstatus_SetFlag_LcdDeleteFlash, 12),
    S(XptLinks, mac_sp_generator_cmd_common, 13),
    S(XptLinks, Macro_IsEditMode, 13),
    S(XptLinks, Macro_IsEditMode_Panel, 13),
    S(XptLinks, Macro_IsEditMode_VurozOde, 13),
    S(XptLinks, MacroActionSetAutoInsert, 13),
    S(XptLinks, MacroActionStsAutoInsert, 13),
    S(XptLinks, MacroActionAutoInsertToggle, 13),
    S(XptLinks, MacroEventNextKF, 13),
    S(XptLinks, MacroEventPrevKF, 13),
    S(XptLinks, MacroEventAppend, 13),
    S(XptLinks, MacroEventMod, 13),
    S(XptLinks, MacroEventDel, 13),
    S(XptLinks, MacroEditSendModeOff, 13),
    S(XptLinks, MacroEditOffRemakeTrack, 13),
    S(XptLinks, Macro_GetPauseTime, 13),
    S(XptLinks, Macro_PauseSet_WkBuf, 14),
    S(XptLinks, SS_Region_isActive, 11),
    S(XptLinks, SS_SnapShot_recall, 11),
    S(XptLinks, SS_SnapShot_store, 11),
    S(XptLinks, SS_SnapShot_delete, 11),
    S(XptLinks, SS_SnapShot_recallUndo, 11),
    S(XptLinks, SS_Region_getCurRegNo, 11),
    S(XptLinks, SS_Region_getAttr, 11),
    S(XptLinks, SS_PhsRgnGrp_includes, 11),
    S(XptLinks, SS_EventDispatcher_registerReceiver, 11),
    S(XptLinks, SS_EventDispatcher_unregisterReceiver, 11),
    S(XptLinks, SB_SbRegion_recall, 11),
    S(XptLinks, MacroAttachRegEventEntry, 13),
    S(XptLinks, MacroCheckExistSbReg, 13),
    S(XptLinks, Macro_Register_Exist, 13),
    S(XptLinks, Macro_Region_setAttachMode, 13),
    S(XptLinks, MacroRecallOnEdit, 13),
    S(XptLinks, Macro_Register_getRunRegister, 13),
    S(XptLinks, macroFcbGetStatus, 13),
    S(XptLinks, MacroClearRunWkBuf, 13),
    S(XptLinks, Macro_Region_setCurRegNo, 13),
    S(XptLinks, Macro_SetAttachRegister_WithNoticeMenu, 13),
    S(XptLinks, Macro_Recall_OffEdit, 13),
    S(XptLinks, PnlMacroCmdBuf_EditState, 13),
    S(XptLinks, Macro_Register_isLocked, 13),
    S(XptLinks, MacroRecallToEdit, 13),
    S(XptLinks, MacroKfisEmpty, 13),
    S(XptLinks, Macro_Delete, 13),
    S(XptLinks, Macro_Store, 13),
    S(XptLinks, Macro_Region_GetCurRegNum, 13),
    S(XptLinks, Macro_Register_Status, 13),
    S(XptLinks, devAct_kfRunAct, 9),
    S(XptLinks, devAct_kfRewindAct, 14),
    SA(XptLinks, FP_Display, FPD_Bank, "Bank", 12),
    SA(XptLinks, FP_Display, FPD_MacroBank, "MacroBank", 13),
    SA(XptLinks, FP_Display, FPD_Del, "Del", 12),
    SA(XptLinks, FP_Display, FPD_MacroDel, "MacroDel", 13),
    SA(XptLinks, FP_Display, FPD_Macro, "Macro", 13),
    SA(XptLinks, FP_Display, FPD_MtnMode, "MtnMode", 12),
    SA(XptLinks, FP_Display, FPD_Run, "Run", 12),
    SA(XptLinks, FP_Display, FPD_Rewind, "Rewind", 12),
    SA(XptLinks, FP_Display, FPD_Undo, "Undo", 12),
    S(XptLinks, FP_LcdText, 12),
    S(XptLinks, pnu_x_fp_LCD_DISP_BC_VALUE, 12),
    S(XptLinks, pnu_x_fp_LCD_DISP_BC_BKREG, 12),
    S(XptLinks, Pnlstatus_SetFlag_LcdRewindFlash, 12),
    S(XptLinks, devAct_nu_effect, 12),
    S(XptLinks, devAct_nu_eff_master, 12),
    S(XptLinks, fp_getTargetZVK, 9),
};
// FP_Display takes part with all its elements: nine SA rows stand for nine FPD_ enumerators. A
// further enumerator that makes the array longer also makes XptLinks larger, so it needs an SA row
// with its own owner, not only a new value in the enum.
static_assert(SlotDesc_CoversTable(kXptLinks, std::size(kXptLinks), sizeof(XptLinks)), "one row per slot");

// Related names are split between owners here, so read the number and not the prefix:
// TLKF_QdeCmdDecode and TLKF_ZvkCmdDecode belong to 15 but TLKF_DcuCmdDecode to 16, and
// dcuOptinInfomationReport belongs to 17 while the Dcu_ rows belong to 18. Most status values of
// owner 6 have a Get and a Set row; the two OverSts ones have only a Set row. The two volAsgn_
// rows belong to 4, which is not in kUnbuilt, so kDeliberate lists them one by one.
constexpr SlotDesc kCmdCtrlSlots[] = {
    S(CmdCtrlSlots, TallyLog_Send_Put, 17),
    S(CmdCtrlSlots, TallyLog_Recv_Put, 17),
    S(CmdCtrlSlots, Gpi_PanelStatus, 17),
    S(CmdCtrlSlots, checkZvkTallyCommand, 17),
    S(CmdCtrlSlots, dcuOptinInfomationReport, 17),
    S(CmdCtrlSlots, MenuIf_SetMsgQueueIdForProc, 6),
    S(CmdCtrlSlots, MenuIf_SendMsgFromProc, 6),
    S(CmdCtrlSlots, pnlOpCmd_getSystemSts, 6),
    S(CmdCtrlSlots, pnlOpCmd_encErrorStatus_SendMsg, 6),
    S(CmdCtrlSlots, Get_PsuStatus_tbl_Hour, 6),
    S(CmdCtrlSlots, Set_PsuStatus_tbl_Hour, 6),
    S(CmdCtrlSlots, Get_FanStatus_tbl_Hour, 6),
    S(CmdCtrlSlots, Set_FanStatus_tbl_Hour, 6),
    S(CmdCtrlSlots, Get_FanJudge_status, 6),
    S(CmdCtrlSlots, Set_FanJudge_status, 6),
    S(CmdCtrlSlots, Get_FanSpeed, 6),
    S(CmdCtrlSlots, Set_FanSpeed, 6),
    S(CmdCtrlSlots, Get_TempJudge_status, 6),
    S(CmdCtrlSlots, Set_TempJudge_status, 6),
    S(CmdCtrlSlots, Get_TempValue, 6),
    S(CmdCtrlSlots, Set_TempValue, 6),
    S(CmdCtrlSlots, Set_PsuStatus_tbl_OverSts, 6),
    S(CmdCtrlSlots, Set_FanStatus_tbl_OverSts, 6),
    S(CmdCtrlSlots, TLKF_QdeCmdDecode, 15),
    S(CmdCtrlSlots, TLKF_ZvkCmdDecode, 15),
    S(CmdCtrlSlots, TLKF_DcuCmdDecode, 16),
    S(CmdCtrlSlots, volAsgn_zvkDscrTallyProcAll, 4),
    S(CmdCtrlSlots, volAsgn_qdeDscrTallyProcAll, 4),
    S(CmdCtrlSlots, DPDL_DME_DecChange_GUI_PNL_Common, 2),
    S(CmdCtrlSlots, DPDL_DME_DecChange_SS_CM, 2),
    S(CmdCtrlSlots, DPDL_DME_DecChange_PNL, 2),
    S(CmdCtrlSlots, Dcu_SndDuvMsg, 18),
    S(CmdCtrlSlots, Dcu_CheckUnitId, 18),
    S(CmdCtrlSlots, duv2Apl_checkHost, 18),
    S(CmdCtrlSlots, Dcu_LockData, 18),
    S(CmdCtrlSlots, Dcu_UnlockData, 18),
    S(CmdCtrlSlots, duvApl_GetRecvBufDcu, 18),
    S(CmdCtrlSlots, DuvApl_RecvLen_Dcu, 18),
    S(CmdCtrlSlots, Dcu_Records, 18),
    S(CmdCtrlSlots, Get_SYSSTAT_FLG, 18),
    S(CmdCtrlSlots, Set_SYSSTAT_FLG, 18),
    S(CmdCtrlSlots, setDcuErrorStatus, 18),
    S(CmdCtrlSlots, Set_Fanerr_Flg, 18),
    S(CmdCtrlSlots, setDcuVersionNumber, 18),
    S(CmdCtrlSlots, handleKE39SioMsg, 18),
    S(CmdCtrlSlots, handleIf520SioMsg, 18),
    S(CmdCtrlSlots, Dcu_CloseConnection, 18),
    S(CmdCtrlSlots, Get_DcuConnectFlg, 18),
    S(CmdCtrlSlots, checkDcuStatus, 18),
    S(CmdCtrlSlots, refreshDcuInformation, 18),
    S(CmdCtrlSlots, Pnlmain_GetPnl_BusOverRide, 7),
    S(CmdCtrlSlots, Pnlmain_SetPnl_BusOverRide, 7),
    S(CmdCtrlSlots, sw_pairNo_table_assign_req, 17),
    S(CmdCtrlSlots, rov3_extBusLinkRequestMe, 17),
    S(CmdCtrlSlots, xpt_change_shift_lock_check_bus, 7),
    S(CmdCtrlSlots, xpt_change_shift_lock_check_Aux, 7),
    S(CmdCtrlSlots, xptTally_getPgmOutMode, 17),
    S(CmdCtrlSlots, prg2modeCheck, 17),
    S(CmdCtrlSlots, zvkcom_pnl_sfader_dir_send, 4),
    S(CmdCtrlSlots, Setup_IsDmeWipeBeep, 5),
    S(CmdCtrlSlots, pnlMain_ResetDmeWipeBeepCount, 4),
    S(CmdCtrlSlots, PnlmainV_SetFaderDspKata, 9),
    S(CmdCtrlSlots, PnlBuf_ResizerButtons, 9),
    S(CmdCtrlSlots, TenKey_RateEntry, 12),
    S(CmdCtrlSlots, TenKeyInput_Pnu_X_TB, 9),
    S(CmdCtrlSlots, pnu_x_key_deleg_init, 12),
    S(CmdCtrlSlots, Gpi_SndSwrInpMsg, 17),
    S(CmdCtrlSlots, Gpi_MakSwrInpMsg, 17),
    S(CmdCtrlSlots, tally_ZvkKind_check, 17),
    S(CmdCtrlSlots, tallyZvkID, 17),
    S(CmdCtrlSlots, tallyFixInfo, 17),
    S(CmdCtrlSlots, stally_fixed_info_check, 17),
    S(CmdCtrlSlots, stally_auxname_info_check, 17),
    S(CmdCtrlSlots, KyLcdSetDmeWipeBus, 17),
    S(CmdCtrlSlots, pnlStup_McroButtonAssign_MainSub2PrePost, 5),
    S(CmdCtrlSlots, lgBlock_Re_connectPhsDev, 4),
    S(CmdCtrlSlots, procTypeName_forXptAssignedDestination, 22),
    S(CmdCtrlSlots, rlnkMainSndDuvMsg, 22),
    S(CmdCtrlSlots, rlnkSetStationId, 22),
    S(CmdCtrlSlots, rlnkSetSendFlag, 22),
    S(CmdCtrlSlots, rlnkReqStationId, 22),
};
// Four of these names are also members of SetupLinks: xptTally_getPgmOutMode, prg2modeCheck,
// pnu_x_key_deleg_init and lgBlock_Re_connectPhsDev. Their owners agree in both tables (17, 17, 12
// and 4). When one of them moves to another subsystem, change both rows, because this check looks
// at one struct at a time and cannot compare the tables.
static_assert(SlotDesc_CoversTable(kCmdCtrlSlots, std::size(kCmdCtrlSlots), sizeof(CmdCtrlSlots)), "one row per slot");

// Apart from the rows of owner 7, the owners in this table are all in kUnbuilt, so the rows of 7
// are the ones that no policy entry covers. Close names can have different owners: fldataSW_inputs
// is filled by 22 and fldataSW_dest by 17, SB_UTIL_LCD_Set_dt by 11 and SB_UTIL_LCD_Set_Macro_dt
// by 12. Copying a neighbour's number for a new row can therefore put the slot under the wrong
// subsystem, and its empty state would be judged by the wrong policy.
constexpr SlotDesc kXptTlyLinks[] = {
    S(XptTlyLinks, sysTallyGetZvk, 17),
    S(XptTlyLinks, sysTallyGetQde, 17),
    S(XptTlyLinks, sysTallyGetDme, 17),
    S(XptTlyLinks, bus_index_of_bank, 17),
    S(XptTlyLinks, bus_ssp_local, 17),
    S(XptTlyLinks, getTallyTablePrimNum, 17),
    S(XptTlyLinks, tallyZvkIDforName, 17),
    S(XptTlyLinks, fldataSW_inputs, 22),
    S(XptTlyLinks, fldataSW_dest, 17),
    S(XptTlyLinks, xptOutAuxAssign, 17),
    S(XptTlyLinks, fldata_wiring, 17),
    S(XptTlyLinks, setSendFlag_SerialOut, 18),
    S(XptTlyLinks, MacroAttachSetModeGet_PrePost, 13),
    S(XptTlyLinks, MacroAttachRegStatus, 13),
    S(XptTlyLinks, MacroEventRunSts, 13),
    S(XptTlyLinks, MacroAttach_GetLgDevList, 13),
    S(XptTlyLinks, MacroAttach_GetFastIndex, 13),
    S(XptTlyLinks, MacroAttachMeXptButtonMacroModeGet, 13),
    S(XptTlyLinks, AuxXptAttachRegister, 13),
    S(XptTlyLinks, MeXptMacroBusToSspBus, 13),
    S(XptTlyLinks, Macro_Region_getLabel, 13),
    S(XptTlyLinks, MacroGetRunMode, 13),
    S(XptTlyLinks, macroFcbGetStatus, 13),
    S(XptTlyLinks, MacroEventPauseCheck, 13),
    S(XptTlyLinks, Macro_Region_GetCurRegNum, 13),
    S(XptTlyLinks, MacroGetEventCount, 13),
    S(XptTlyLinks, Macro_GetAttachRegister, 13),
    S(XptTlyLinks, Macro_Register_getRunRegister, 13),
    S(XptTlyLinks, Macro_Register_Exist, 13),
    S(XptTlyLinks, Macro_Register_Status, 13),
    S(XptTlyLinks, TLMC_GetDevStatus, 16),
    S(XptTlyLinks, TLKF_GetNormRev, 15),
    S(XptTlyLinks, TLKF_GetFaderStatus, 15),
    S(XptTlyLinks, TLKF_GetCurrentFaderDirection, 15),
    S(XptTlyLinks, CommonRefRegion, 12),
    S(XptTlyLinks, PnlBuf_DevRef, 9),
    S(XptTlyLinks, PnlBuf_DevStatus, 9),
    S(XptTlyLinks, xpt_to_pair_id, 7),
    S(XptTlyLinks, AuxXptEnableCheck, 7),
    S(XptTlyLinks, IsShiftLock, 7),
    S(XptTlyLinks, pnu_x_get_dmexpt_near_far, 7),
    S(XptTlyLinks, IsDualBus, 7),
    S(XptTlyLinks, pnu_x_DualMeAssignMeCheckLine, 7),
    S(XptTlyLinks, GetBusFreeData, 7),
    S(XptTlyLinks, me_xpt_BusFreeMode_XptHold_status, 7),
    S(XptTlyLinks, me_xpt_BusFreeMode_DmeXptHold_status, 7),
    S(XptTlyLinks, pnu_x_MeAuxMetoBlockGet, 7),
    S(XptTlyLinks, pnu_x_keyAuxPushSel, 7),
    S(XptTlyLinks, DmelImgBtnEnable, 7),
    S(XptTlyLinks, GetDmelImgBtn, 7),
    S(XptTlyLinks, ShotBoxLabel, 11),
    S(XptTlyLinks, ShotBoxRegisterFilled, 11),
    S(XptTlyLinks, SS_PhsRgn_getCurRegNo, 11),
    S(XptTlyLinks, SB_UTIL_LCD_Set_dt, 11),
    S(XptTlyLinks, SB_UTIL_LCD_Set_Macro_dt, 12),
    S(XptTlyLinks, SysConfQWNet_isEnable, 22),
    S(XptTlyLinks, QwnetUtil_GetWiringSetup, 22),
    S(XptTlyLinks, QwnetUtil_GetXptNumber, 22),
    S(XptTlyLinks, RlnkStationSource, 22),
    S(XptTlyLinks, QwnetUtil_GetDiscriptionSrcName, 22),
    S(XptTlyLinks, QwnetUtil_GetDiscriptionDstName, 22),
    S(XptTlyLinks, rtrCtrlGetDescriptionSrcName, 22),
    S(XptTlyLinks, rtrCtrlGetDescriptionDestName, 22),
    S(XptTlyLinks, rtrCtrlGetTypeNumSrcName, 22),
    S(XptTlyLinks, rtrCtrlGetTypeNumDestName, 22),
    S(XptTlyLinks, Get_p_descript_sname, 22),
    S(XptTlyLinks, Get_p_descript_dname, 22),
    S(XptTlyLinks, MeXptSspBusToMacroBus, 13),
    S(XptTlyLinks, rtrCtrlGetXptInfo, 22),
    S(XptTlyLinks, MacroAttachSetModeGet, 13),
    S(XptTlyLinks, devTly_Xpt_FlxPad_MacroRegister, 13),
    S(XptTlyLinks, devTly_Xpt_FlxPad_Me_Util_Mode, 13),
    S(XptTlyLinks, MacroAttach_InitFastIndex, 13),
    S(XptTlyLinks, MacroAttach_SearchFastIndex, 13),
    S(XptTlyLinks, MacroAttach_PresetFastIndex, 13),
    S(XptTlyLinks, MacroAttach_UpdateFastIndex, 13),
    S(XptTlyLinks, MacroXptAttachModeIsPair, 13),
};
// The struct size passed here must be that of the struct the rows take their offsets from. When a
// table is copied to start a new one, the type stands in each S row as well as in this sizeof; a
// type left unchanged would measure another struct's layout.
static_assert(SlotDesc_CoversTable(kXptTlyLinks, std::size(kXptTlyLinks), sizeof(XptTlyLinks)), "one row per slot");

// Two arrays sit between the plain slots: xpt_set_copy with nine rows, indexed by the PXC_
// enumerators, and xpt_page_copy with three, indexed by the PXP_ ones. Their names are the
// enumerators without that prefix, and owner 5 fills them all. The router slots are split by
// direction: the RouterGet rows belong to 8 and RouterSetRtXpt to 7. PnlBuf_TenKeyRange belongs to
// 13, although other PnlBuf_ slots in this file belong to 4, 9 or 14.
constexpr SlotDesc kPnlCmdLinks[] = {
    S(PnlCmdLinks, MacroEventCmdSetGPITestFire, 13),
    S(PnlCmdLinks, MacroAttachmentRegAllClear, 13),
    S(PnlCmdLinks, MacroXptAttachModeGet, 13),
    S(PnlCmdLinks, MacroXptAttachModeModify, 13),
    S(PnlCmdLinks, MacroAttachRegDelete, 13),
    S(PnlCmdLinks, MacroRecallToEdit, 13),
    S(PnlCmdLinks, MacroEventInsert, 13),
    S(PnlCmdLinks, MacroEventAppend, 13),
    S(PnlCmdLinks, MacroEventMod, 13),
    S(PnlCmdLinks, MacroEventDel, 13),
    S(PnlCmdLinks, MacroEventPrevKF, 13),
    S(PnlCmdLinks, MacroEventNextKF, 13),
    S(PnlCmdLinks, MacroEventCmdSetMenuMacroRun, 13),
    S(PnlCmdLinks, MacroEventCmdSetMenuFmClipRecall, 13),
    S(PnlCmdLinks, MacroEventCmdSetMenuFmAudio, 13),
    S(PnlCmdLinks, MacroEventDirectRecall, 13),
    S(PnlCmdLinks, Macro_Register_Recall, 13),
    S(PnlCmdLinks, Macro_Take, 13),
    S(PnlCmdLinks, Macro_SetAttachRegister, 13),
    S(PnlCmdLinks, Macro_GetAttachRegister, 13),
    S(PnlCmdLinks, MacroAttachIf_SendCmdAll, 13),
    S(PnlCmdLinks, MacroAttachIf_SendCmd_BlockNum, 13),
    S(PnlCmdLinks, Macro_Region_GetCurRegNum, 13),
    S(PnlCmdLinks, MacroCWBGetReadPointer, 13),
    S(PnlCmdLinks, MacroGetCellCount, 13),
    S(PnlCmdLinks, MacroActionStsAutoInsert, 13),
    S(PnlCmdLinks, MacroOnLine_Crnt_WK_Event_Data, 13),
    S(PnlCmdLinks, MacroGetEventCount, 13),
    S(PnlCmdLinks, kflGetTotalBlankDtbReg, 14),
    S(PnlCmdLinks, kfpGetRegDtbCount, 14),
    S(PnlCmdLinks, devAct_kfDelRange, 14),
    S(PnlCmdLinks, PnlBuf_TenKeyRange, 13),
    S(PnlCmdLinks, RouterGetSetupDelegToDest, 8),
    S(PnlCmdLinks, RouterGetSetupXptToSrc, 8),
    S(PnlCmdLinks, RouterGetSetupSrcToXpt, 8),
    S(PnlCmdLinks, RouterGetRtXptInfo, 8),
    S(PnlCmdLinks, RouterGetRtXptInfo2Protect, 8),
    S(PnlCmdLinks, RouterSetRtXpt, 7),
    S(PnlCmdLinks, File_GetPnlDataCopyBuf, 23),
    S(PnlCmdLinks, File_SetPnlDataCopyBuf_CopyStatus, 23),
    S(PnlCmdLinks, File_InitPnlDataCopyBuf, 23),
    S(PnlCmdLinks, File_SetPnlDataCopyBuf_FromPnlReg, 23),
    S(PnlCmdLinks, devAct_nu_modify_rgn_assign, 12),
    SA(PnlCmdLinks, xpt_set_copy, PXC_XptFlexBtnAsn_BtnAssign_Me_Copy_Exec, "XptFlexBtnAsn_BtnAssign_Me_Copy_Exec", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_XptFlexBtnAsn_PageLabel_Me_Copy_Exec, "XptFlexBtnAsn_PageLabel_Me_Copy_Exec", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_XptFlexBtnAsn_PageJump_Me_Copy_Exec, "XptFlexBtnAsn_PageJump_Me_Copy_Exec", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_XptFlexHomePage_Me_Copy_Exec, "XptFlexHomePage_Me_Copy_Exec", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign, "Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label, "Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split, "Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item, "Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item", 5),
    SA(PnlCmdLinks, xpt_set_copy, PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray, "Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray", 5),
    SA(PnlCmdLinks, xpt_page_copy, PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign, "Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign", 5),
    SA(PnlCmdLinks, xpt_page_copy, PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel, "Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel", 5),
    SA(PnlCmdLinks, xpt_page_copy, PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump, "Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump", 5),
    S(PnlCmdLinks, setGpiEnableControl_DcuInput, 17),
    S(PnlCmdLinks, getDcuModel, 17),
    S(PnlCmdLinks, sysStat_DCUGetStatus, 18),
    S(PnlCmdLinks, Duv2Apl_GetEtherStatus, 2),
    S(PnlCmdLinks, Pnlmain_GetDMETrans_TB_Status, 9),
    S(PnlCmdLinks, pnlMain_setPlaymode, 9),
    S(PnlCmdLinks, pnlMain_getPlaymode, 9),
    S(PnlCmdLinks, SS_SnapShot_recall, 11),
    S(PnlCmdLinks, NU_RgnSelector_pnlOpCmdRefSelect, 12),
    S(PnlCmdLinks, NU_RgnSelector_pnlOpCmdRegionSelect, 12),
    S(PnlCmdLinks, devAct_FLEX_BankSelector_BankFromMenu, 7),
    S(PnlCmdLinks, devAct_FLEX_BankSelector_BankToMenu, 7),
};
// PXC_ and PXP_ values index different arrays, so a row that paired a PXP_ enumerator with
// xpt_set_copy would still expand to a valid offset, only in the wrong array. Keep the member and
// the enumerator prefix of an SA row matched; S rows do not have this problem, since they name the
// member once.
static_assert(SlotDesc_CoversTable(kPnlCmdLinks, std::size(kPnlCmdLinks), sizeof(PnlCmdLinks)), "one row per slot");

// Three arrays hold most of these rows. genmsg has seven elements, six of owner 6 and one,
// tallyStupCmd_decode, of 17. tl_decode has ten, all of 16. free_step has 24, shared by owners 7,
// 11, 12, 15 and 23, so no single installer can complete it. PnlmainV_RapVolAsgnInit_Menu and
// PnlmainV_VolAsgn_CopyMenu2Tb belong to 4 and are listed in kDeliberate, under the table name
// PnlMain_Links, which is the accessor and not the struct.
constexpr SlotDesc kPnlMainLinks[] = {
    S(PnlMainLinks, pnlSys_Reset, 5),
    S(PnlMainLinks, pnlSys_ResetForce, 5),
    S(PnlMainLinks, pnlStup_checkXptAssignMacroAttach, 5),
    S(PnlMainLinks, pnlStup_getSimulMode, 5),
    S(PnlMainLinks, pnlStup_checkHostBySysConfig, 5),
    S(PnlMainLinks, pnlStup_isAlarmOn, 5),
    S(PnlMainLinks, MenuIf_SendMsgFromPnl, 6),
    S(PnlMainLinks, MenuIf_SetMsgQueueIdForPnl, 6),
    S(PnlMainLinks, mpgMsgInit, 6),
    S(PnlMainLinks, DbgPanelOpCmdSendPrint, 6),
    S(PnlMainLinks, DbgMacroCmdSendPrint, 6),
    SA(PnlMainLinks, genmsg, PGS_pnlCnfgCmd_decode, "pnlCnfgCmd_decode", 6),
    SA(PnlMainLinks, genmsg, PGS_pnlOpCmd_decode, "pnlOpCmd_decode", 6),
    SA(PnlMainLinks, genmsg, PGS_tallyStupCmd_decode, "tallyStupCmd_decode", 17),
    SA(PnlMainLinks, genmsg, PGS_pnlMacroCmd_decode, "pnlMacroCmd_decode", 6),
    SA(PnlMainLinks, genmsg, PGS_pnlMenuSetupCmd_decode, "pnlMenuSetupCmd_decode", 6),
    SA(PnlMainLinks, genmsg, PGS_pnlRtrCmd_decode, "pnlRtrCmd_decode", 6),
    SA(PnlMainLinks, genmsg, PGS_Pnlcmd_CopySwapCmd_Decode, "Pnlcmd_CopySwapCmd_Decode", 6),
    S(PnlMainLinks, Vmain_ThreadRun, 4),
    S(PnlMainLinks, Vmain_ThreadHalt, 4),
    S(PnlMainLinks, PnlmainV_RapVolAsgnInit_Menu, 4),
    S(PnlMainLinks, PnlmainV_VolAsgn_CopyMenu2Tb, 4),
    S(PnlMainLinks, Tally_ThreadRun, 17),
    S(PnlMainLinks, Tally_ThreadHalt, 17),
    S(PnlMainLinks, VideoFormatSWR2PNL, 17),
    S(PnlMainLinks, PNU_X_P_dele_inhibit_ck, 9),
    S(PnlMainLinks, PNU_X_P_dele_inh2dis_ck, 9),
    S(PnlMainLinks, devAct_Pnu_X_TB_DMEInfoReAssign, 9),
    S(PnlMainLinks, devAct_PNU_X_Tb_sendDMETransStatusToMenu, 9),
    S(PnlMainLinks, TenKeyInput_Pnu_X_TB, 9),
    S(PnlMainLinks, pnu_x_devAct_MeXpt_SplitReleaseAll, 7),
    S(PnlMainLinks, nu_PnlBuf_init, 12),
    S(PnlMainLinks, devAct_TopMenu_init, 12),
    S(PnlMainLinks, devAct_TopMenuByRecvMess, 12),
    S(PnlMainLinks, devAct_nu_initsts_startup, 12),
    S(PnlMainLinks, sysStat_Init, 18),
    S(PnlMainLinks, sysStat_Scan, 18),
    S(PnlMainLinks, sysStat_Report, 18),
    S(PnlMainLinks, TLMC_decodeFileStatus, 15),
    S(PnlMainLinks, miscCodecTbl_decode, 16),
    S(PnlMainLinks, miscCodecTbl_sendTally, 16),
    S(PnlMainLinks, tlDspRefresh, 15),
    S(PnlMainLinks, Pnlstatus_RapTlDspChgCtrl_TlDspRepOn, 15),
    SA(PnlMainLinks, tl_decode, PTL_TmpEffDiss, "TmpEffDiss", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegCopy, "RegCopy", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegMove, "RegMove", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegDelete, "RegDelete", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegMerge, "RegMerge", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegSwap, "RegSwap", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegLock, "RegLock", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegName, "RegName", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegEffDiss, "RegEffDiss", 16),
    SA(PnlMainLinks, tl_decode, PTL_RegDeleteByForce, "RegDeleteByForce", 16),
    S(PnlMainLinks, TLKF_decode_vsbox_recall, 15),
    S(PnlMainLinks, TLKF_decode_vsbox_rewind, 15),
    S(PnlMainLinks, TLKF_decode_vsbox_run, 15),
    S(PnlMainLinks, TimelineCmdName, 15),
    S(PnlMainLinks, File_Initialize, 23),
    S(PnlMainLinks, lglogInputData, 24),
    SA(PnlMainLinks, free_step, PFS_pnu_x_FP_SsVurozOde_memfree, "pnu_x_FP_SsVurozOde_memfree", 7),
    SA(PnlMainLinks, free_step, PFS_NU_SsTenKey_initStrct, "NU_SsTenKey_initStrct", 12),
    SA(PnlMainLinks, free_step, PFS_SBU_SbUtil_initStrct, "SBU_SbUtil_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SBU_AsgnTable_initStrct, "SBU_AsgnTable_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SB_SbRegion_initStrct, "SB_SbRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SB_ShotBox_initStrct, "SB_ShotBox_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SB_Utilty_initStrct, "SB_Utilty_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_QDERegion_initStrct, "SS_QDERegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_ZVKRegion_initStrct, "SS_ZVKRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_RTRRegion_initStrct, "SS_RTRRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_ZVKSSEngn_memfreeXptHoldBuf, "SS_ZVKSSEngn_memfreeXptHoldBuf", 11),
    SA(PnlMainLinks, free_step, PFS_SS_DEVRegion_initStrct, "SS_DEVRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_RgnTbl_initDevRgns, "SS_RgnTbl_initDevRgns", 11),
    SA(PnlMainLinks, free_step, PFS_SS_QDESSEngn_initStrct, "SS_QDESSEngn_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_ZVKSSEngn_initStrct, "SS_ZVKSSEngn_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_GPIRegion_initStrct, "SS_GPIRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_P2Region_initStrct, "SS_P2Region_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_SS_SnapShot_initStrct, "SS_SnapShot_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_MSS_MeffRegion_initStrct, "MSS_MeffRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_MSS_MssRegion_initStrct, "MSS_MssRegion_initStrct", 11),
    SA(PnlMainLinks, free_step, PFS_EFF_DEVRegion_initStrct, "EFF_DEVRegion_initStrct", 12),
    SA(PnlMainLinks, free_step, PFS_EFF_TLMacroRegion_initStrct, "EFF_TLMacroRegion_initStrct", 12),
    SA(PnlMainLinks, free_step, PFS_TLReg_TargetEFCB_initStrct, "TLReg_TargetEFCB_initStrct", 23),
    SA(PnlMainLinks, free_step, PFS_TL_CmdSynchronizer_initStrct, "TL_CmdSynchronizer_initStrct", 15),
};
// A new step in free_step or a new decoder in genmsg or tl_decode changes the array length, and
// with it sizeof(PnlMainLinks), so it is checked like a new plain member. Its row needs the right
// enumerator, since that alone selects the element the row describes.
static_assert(SlotDesc_CoversTable(kPnlMainLinks, std::size(kPnlMainLinks), sizeof(PnlMainLinks)), "one row per slot");

// Five arrays are described here. setup_default has thirteen rows: nine of owner 5 and the four
// TenKey ones of 12. status_clear and status_refresh use the same LGHK_ enumerators, so LGHK_TRANS
// gives the same step in both and only the start of the array differs; their XPT elements belong
// to 8 and the other three of each to 10. pnlbuf_init and pnlbuf_init2 have eight rows each, with
// several owners mixed. Their enumerators start with PBI_ and PBI2_ and must not be swapped.
constexpr SlotDesc kLgNeighbours[] = {
    S(LgNeighbours, pnlStup_MeAssingSetMe, 5),
    S(LgNeighbours, pnlStup_GetMeAssignMainSub, 5),
    S(LgNeighbours, pnlStup_GetSidFlgBtnAsn, 5),
    S(LgNeighbours, pnlStup_getSimulMode, 5),
    S(LgNeighbours, pnlStup_getMeProtectMode, 5),
    S(LgNeighbours, SetForce_KeyDelegMode, 5),
    SA(LgNeighbours, setup_default, LGSD_defaultKeyDeleg_AUX_Assign, "defaultKeyDeleg_AUX_Assign", 5),
    SA(LgNeighbours, setup_default, LGSD_dfltKeyDelegAUX, "dfltKeyDelegAUX", 5),
    SA(LgNeighbours, setup_default, LGSD_defaultAuxDelegAssign, "defaultAuxDelegAssign", 5),
    SA(LgNeighbours, setup_default, LGSD_defaultXptAssign, "defaultXptAssign", 5),
    SA(LgNeighbours, setup_default, LGSD_compactKey_BitAssignSet, "compactKey_BitAssignSet", 5),
    SA(LgNeighbours, setup_default, LGSD_defaultCompactKeyAssign, "defaultCompactKeyAssign", 5),
    SA(LgNeighbours, setup_default, LGSD_defaultRegionSelectAll, "defaultRegionSelectAll", 5),
    SA(LgNeighbours, setup_default, LGSD_defaultMcroButtonAssign, "defaultMcroButtonAssign", 5),
    SA(LgNeighbours, setup_default, LGSD_defaultAuxShiftMode, "defaultAuxShiftMode", 5),
    SA(LgNeighbours, setup_default, LGSD_TenKeyRgnAssigninit, "TenKeyRgnAssigninit", 12),
    SA(LgNeighbours, setup_default, LGSD_TenKeyMdlAssignModinit, "TenKeyMdlAssignModinit", 12),
    SA(LgNeighbours, setup_default, LGSD_TenKeyMdlAssignRgninit, "TenKeyMdlAssignRgninit", 12),
    SA(LgNeighbours, setup_default, LGSD_TenKeyMdlAssignFncinit, "TenKeyMdlAssignFncinit", 12),
    S(LgNeighbours, inists_lgblock_chk, 5),
    S(LgNeighbours, inists_node_selct_sram, 5),
    S(LgNeighbours, inists_node_optimum, 5),
    S(LgNeighbours, pnu_x_DualMeAssignStatus, 7),
    S(LgNeighbours, MP2MainSubAssignGetdata, 7),
    S(LgNeighbours, Pnlmain_SetPnl_BusOverRide, 7),
    S(LgNeighbours, Pnl_KeyXptHold_Clear, 7),
    S(LgNeighbours, prg2modeCheck, 17),
    S(LgNeighbours, Pnlmain_Getsp_fader_sw_on, 9),
    S(LgNeighbours, Pnlmain_Setsp_fader_sw_on, 9),
    S(LgNeighbours, devAct_Tb_REGION_ME_Clear, 9),
    SA(LgNeighbours, status_clear, LGHK_XPT, "devTly_PNU_X_ME_XPT_LgBlock_Status_Clear", 8),
    SA(LgNeighbours, status_clear, LGHK_TRANS, "devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear", 10),
    SA(LgNeighbours, status_clear, LGHK_FLEX, "devTly_pnu_x_ME_FLEX_LgBlock_Status_Clear", 10),
    SA(LgNeighbours, status_clear, LGHK_K_TRANS, "devTly_pnu_x_me_k_trans_LgBlock_Status_Clear", 10),
    SA(LgNeighbours, status_refresh, LGHK_XPT, "devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh", 8),
    SA(LgNeighbours, status_refresh, LGHK_TRANS, "devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh", 10),
    SA(LgNeighbours, status_refresh, LGHK_FLEX, "devTly_pnu_x_ME_FLEX_LgBlock_Status_Refresh", 10),
    SA(LgNeighbours, status_refresh, LGHK_K_TRANS, "devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh", 10),
    S(LgNeighbours, devTly_pnu_x_tb_LgBlock_Status_Refresh, 10),
    S(LgNeighbours, pnlStatus_sendMess, 4),
    S(LgNeighbours, pnlStatus_activeLgBlockinit, 4),
    S(LgNeighbours, LgBlock_Status_MeClear, 4),
    S(LgNeighbours, LgBlock_Status_MeRefresh, 4),
    S(LgNeighbours, LgBlock_Status_MeRefreshClearExec, 4),
    S(LgNeighbours, MacroMenuIf_GetMeXptShiftPos, 13),
    S(LgNeighbours, MacroMenuIf_GetMeXptShiftLine, 13),
    S(LgNeighbours, MacroMenuIf_SetMeXptShiftLine, 13),
    S(LgNeighbours, MacroMenuIf_SetMeXptShiftPos, 13),
    SA(LgNeighbours, pnlbuf_init, PBI_PnlBuf_TkyBuf_Clear, "PnlBuf_TkyBuf_Clear", 9),
    SA(LgNeighbours, pnlbuf_init, PBI_MacroAttachmentLgDevListmake, "MacroAttachmentLgDevListmake", 13),
    SA(LgNeighbours, pnlbuf_init, PBI_PnlAuxBusXptOverrideBusInit, "PnlAuxBusXptOverrideBusInit", 7),
    SA(LgNeighbours, pnlbuf_init, PBI_MacroAttachMenuIf_MeXptDevInitSet, "MacroAttachMenuIf_MeXptDevInitSet", 13),
    SA(LgNeighbours, pnlbuf_init, PBI_MacroAttachMenuIf_AuxXptDevInitSet, "MacroAttachMenuIf_AuxXptDevInitSet", 13),
    SA(LgNeighbours, pnlbuf_init, PBI_MacroExecFaderFlagInitSet, "MacroExecFaderFlagInitSet", 13),
    SA(LgNeighbours, pnlbuf_init, PBI_TransMeConfigInit, "TransMeConfigInit", 4),
    SA(LgNeighbours, pnlbuf_init, PBI_XptAux_DelegBtnInit, "XptAux_DelegBtnInit", 7),
    SA(LgNeighbours, pnlbuf_init2, PBI2_MacroFileData_TransRegisterSet, "MacroFileData_TransRegisterSet", 13),
    SA(LgNeighbours, pnlbuf_init2, PBI2_SS_RgnGrp_updateZVKActiveInfo, "SS_RgnGrp_updateZVKActiveInfo", 11),
    SA(LgNeighbours, pnlbuf_init2, PBI2_devAct_nu_modify_rgn_assign, "devAct_nu_modify_rgn_assign", 12),
    SA(LgNeighbours, pnlbuf_init2, PBI2_MacroAttachMenuIf_XptDevSet, "MacroAttachMenuIf_XptDevSet", 13),
    SA(LgNeighbours, pnlbuf_init2, PBI2_NU_RgnSelect_LDT_Init, "NU_RgnSelect_LDT_Init", 12),
    SA(LgNeighbours, pnlbuf_init2, PBI2_devAct_PNU_X_KEYER_DevButton_Tbl_Init, "devAct_PNU_X_KEYER_DevButton_Tbl_Init", 9),
    SA(LgNeighbours, pnlbuf_init2, PBI2_devAct_PNU_X_TB_PnlBufInit, "devAct_PNU_X_TB_PnlBufInit", 9),
    SA(LgNeighbours, pnlbuf_init2, PBI2_devAct_Pnu_X_TB_SendDMEInfo, "devAct_Pnu_X_TB_SendDMEInfo", 9),
};
// The LGHK_ rows carry full function names, because the short enumerator is the same for clearing
// and refreshing: "devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear" and
// "devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh" differ in the last word only. A new LGHK_ value
// that lengthens both arrays needs two rows, one in each.
static_assert(SlotDesc_CoversTable(kLgNeighbours, std::size(kLgNeighbours), sizeof(LgNeighbours)), "one row per slot");

// Of the 23 rows, the fourteen that start with SS_ belong to 11 and five more to 9 and 17, all
// owners in kUnbuilt. The other four, xpt_change_shift_lock_check_AuxOnMe (7), the two
// CharacterSuperGetPosition rows (4) and PnlStupSysTallyFlagSet_Simul (5), are covered neither by
// kUnbuilt nor by kDeliberate. An installer that stops filling one of those four leaves a slot for
// which the policy has no explanation.
constexpr SlotDesc kCmdSetSlots[] = {
    S(CmdSetSlots, extBusLinkRequest, 17),
    S(CmdSetSlots, VideoFormatSWR2PNL, 17),
    S(CmdSetSlots, xpt_change_shift_lock_check_AuxOnMe, 7),
    S(CmdSetSlots, devAct_Stup_getfuncid, 9),
    S(CmdSetSlots, PnlBuf_ClearTbFunc, 9),
    S(CmdSetSlots, PnlBuf_TbFmClipRegionReAssign, 9),
    S(CmdSetSlots, CharacterSuperGetPositionVforPIE, 4),
    S(CmdSetSlots, CharacterSuperGetPositionHforPIE, 4),
    S(CmdSetSlots, PnlStupSysTallyFlagSet_Simul, 5),
    S(CmdSetSlots, SS_RgnGrp_updateNonProtectedRgns, 11),
    S(CmdSetSlots, SS_QDERegion_getStrct, 11),
    S(CmdSetSlots, SS_QDERegion_getRgnID, 11),
    S(CmdSetSlots, SS_QDERegion_setCurRegNo, 11),
    S(CmdSetSlots, SS_QDERegion_getChBmp, 11),
    S(CmdSetSlots, SS_QDERegister_setExist, 11),
    S(CmdSetSlots, SS_QDERegister_setLock, 11),
    S(CmdSetSlots, SS_QDERegister_setLabel, 11),
    S(CmdSetSlots, SS_QDERegister_setEffDiss, 11),
    S(CmdSetSlots, SS_QDERegister_setDissDur, 11),
    S(CmdSetSlots, SS_StoreStatus_init, 11),
    S(CmdSetSlots, SS_StoreStatus_setCount, 11),
    S(CmdSetSlots, SS_StoreStatus_setUsed, 11),
    S(CmdSetSlots, SS_EventDispatcher_recvEvent, 11),
};
// VideoFormatSWR2PNL is a member of PnlMainLinks too, and SS_RgnGrp_updateNonProtectedRgns of
// SetupLinks. Each copy has its own row and its own offset, so removing a slot here means removing
// only this table's row; the row of the same name elsewhere still describes a live member.
static_assert(SlotDesc_CoversTable(kCmdSetSlots, std::size(kCmdSetSlots), sizeof(CmdSetSlots)), "one row per slot");

// Twelve dec slots are followed by their twelve enc counterparts, and owner 11 fills all 24. The
// spelling is not fully parallel: the decoder is zvkXCmd_dec_ss_curreg and the encoder
// zvkXCmd_enc_ss_cur_reg. S turns the member into the row's text letter by letter, so a search or
// a policy entry has to use exactly the spelling of the struct.
constexpr SlotDesc kZvkXSsSlots[] = {
    S(ZvkXSsSlots, zvkXCmd_dec_ss_undo, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_empty, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_lock, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_label, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_curreg, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_empty_map, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_lock_map, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_dissolve, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_gpi, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_autotrans, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_xpt_hold, 11),
    S(ZvkXSsSlots, zvkXCmd_dec_ss_diss_dur, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_undo, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_empty, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_lock, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_label, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_cur_reg, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_empty_map, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_lock_map, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_dissolve, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_gpi, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_autotrans, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_xpt_hold, 11),
    S(ZvkXSsSlots, zvkXCmd_enc_ss_diss_dur, 11),
};
// A further command takes two rows when it is both decoded and encoded, one in each half. If only
// the dec member and its row are added, this check has nothing to object to, as it compares the
// rows with the struct and knows nothing of pairs.
static_assert(SlotDesc_CoversTable(kZvkXSsSlots, std::size(kZvkXSsSlots), sizeof(ZvkXSsSlots)), "one row per slot");

// The DPDL_ names are divided between owners: the two send changes belong to 2, and DPDL_KFfunc
// and DPDL_KFfuncCH34 to 14. ZvkcTbl, ZvkXcTbl and QdecTbl also belong to 2, and
// pnlOpCmd_sendProcStatus to 6. These owners and 5 differ in policy: 2, 5 and 6 are absent from
// kUnbuilt, so their eleven rows here are expected to be filled, while the ten rows of 11, 14 and
// 17 are covered by their owner.
constexpr SlotDesc kDuvAplSlots[] = {
    S(DuvAplSlots, pnlStup_checkHostBySysConfig, 5),
    S(DuvAplSlots, pnlStup_getSimulMode, 5),
    S(DuvAplSlots, pnlStup_getDmeDpdlMode, 5),
    S(DuvAplSlots, pnlStup_getSwrDpdlMode, 5),
    S(DuvAplSlots, zvkCmd_decSetupSys_Ope_Qde_3GMode, 2),
    S(DuvAplSlots, DPDL_DME_SendCmdChange, 2),
    S(DuvAplSlots, DPDL_DMESend_Change_SS_CM, 2),
    S(DuvAplSlots, DPDL_KFfunc, 14),
    S(DuvAplSlots, DPDL_KFfuncCH34, 14),
    S(DuvAplSlots, pnlOpCmd_sendProcStatus, 6),
    S(DuvAplSlots, SS_RgnGrp_updateZVKActiveInfo, 11),
    S(DuvAplSlots, SS_RgnGrp_updateQDEActiveInfo, 11),
    S(DuvAplSlots, SS_RgnTbl_reconstruct, 11),
    S(DuvAplSlots, Gpi_Trigger_initTally, 17),
    S(DuvAplSlots, Gpi_Trigger_initTally_qde, 17),
    S(DuvAplSlots, tally_ZvkKind_DuvSwap_check, 17),
    S(DuvAplSlots, stally_active_req, 17),
    S(DuvAplSlots, tallyproc_check_buff, 17),
    S(DuvAplSlots, ZvkcTbl, 2),
    S(DuvAplSlots, ZvkXcTbl, 2),
    S(DuvAplSlots, QdecTbl, 2),
};
// With 21 rows, a table made only of pointers would measure 21 * 8 = 168 bytes where pointers have
// 8 bytes, and 84 where they have 4. The check takes the size from the compiler, so the rows do
// not have to be changed for a different pointer width.
static_assert(SlotDesc_CoversTable(kDuvAplSlots, std::size(kDuvAplSlots), sizeof(DuvAplSlots)), "one row per slot");

// All thirteen slots belong to 22, so this table changes its state as a whole when 22 leaves
// kUnbuilt. Ten of the names occur elsewhere with the same owner: the three rtrCtrlMenu_Set flags
// in SetupLinks, and SysConfQWNet_isEnable and the six name getters in XptTlyLinks. The installer
// of 22 has to set those in each struct, because there is no link between the copies.
constexpr SlotDesc kRlnkSlots[] = {
    S(RlnkSlots, rtrCtrlSetXpt, 22),
    S(RlnkSlots, SysConfQWNet_isEnable, 22),
    S(RlnkSlots, rtrCtrlMenu_SendDstBtnName, 22),
    S(RlnkSlots, rtrCtrlMenu_SendSrcLstName, 22),
    S(RlnkSlots, rtrCtrlMenu_SetDstBtnFlag, 22),
    S(RlnkSlots, rtrCtrlMenu_SetSrcLstFlag, 22),
    S(RlnkSlots, rtrCtrlMenu_SetSrcBtnFlag, 22),
    S(RlnkSlots, QwnetUtil_GetDiscriptionDstName, 22),
    S(RlnkSlots, QwnetUtil_GetDiscriptionSrcName, 22),
    S(RlnkSlots, rtrCtrlGetDescriptionDestName, 22),
    S(RlnkSlots, rtrCtrlGetDescriptionSrcName, 22),
    S(RlnkSlots, rtrCtrlGetTypeNumDestName, 22),
    S(RlnkSlots, rtrCtrlGetTypeNumSrcName, 22),
};
// The Dst and Dest spellings both occur in this struct, as in QwnetUtil_GetDiscriptionDstName and
// rtrCtrlGetDescriptionDestName. A row written with the other spelling fails in offsetof, before
// this check is reached, so such slips cannot pass unnoticed.
static_assert(SlotDesc_CoversTable(kRlnkSlots, std::size(kRlnkSlots), sizeof(RlnkSlots)), "one row per slot");

// All five slots belong to 5, which is not in kUnbuilt, and kDeliberate has no entry for this
// table. By the policy at the end of the file none of them has a reason to be empty, so a slot
// added here needs its assignment in the owner's installer from the start, or an entry with a
// reason.
constexpr SlotDesc kPmpSetupProvider[] = {
    S(PmpSetupProvider, eng_buf, 5),
    S(PmpSetupProvider, panel_image, 5),
    S(PmpSetupProvider, keep_red_led, 5),
    S(PmpSetupProvider, set_soft_reset_flag, 5),
    S(PmpSetupProvider, send_touch_beep, 5),
};
// This struct and PmpNeighbours both belong to pmp_if/pmp_slots.h but are separate tables with
// separate accessors, PmpSetup_Provider and PmpIf_Neighbours. A slot moved from one to the other
// takes its row along, otherwise both this check and the next one are out of step.
static_assert(SlotDesc_CoversTable(kPmpSetupProvider, std::size(kPmpSetupProvider), sizeof(PmpSetupProvider)), "one row per slot");

// Eight slots with five different owners: lgBlock_init, PnlBuf_init2 and the two pnlMainSelfdiag_
// rows belong to 4, and the rest to 12, 11, 6 and 9. SBU_SbUtil_initStrct is also an element of
// free_step in PnlMainLinks, with the same owner 11; there it is named through an enumerator, here
// it is a plain member, and each has to be filled separately.
constexpr SlotDesc kPmpNeighbours[] = {
    S(PmpNeighbours, lgBlock_init, 4),
    S(PmpNeighbours, PnlBuf_init2, 4),
    S(PmpNeighbours, NU_SsTenKey_init, 12),
    S(PmpNeighbours, SBU_SbUtil_initStrct, 11),
    S(PmpNeighbours, pnlCnfgCmd_sendKyUnitConfig, 6),
    S(PmpNeighbours, fader_hard_non_sync_sw_init, 9),
    S(PmpNeighbours, pnlMainSelfdiag_DecodePmp, 4),
    S(PmpNeighbours, pnlMainSelfdiag_ModuleDisconnected, 4),
};
// NU_SsTenKey_init here and NU_SsTenKey_initStrct in free_step are different names in different
// tables, not two copies of one slot. Check the full name before treating a row as a duplicate and
// dropping it, because a dropped row makes this check fail only for the struct it was taken from.
static_assert(SlotDesc_CoversTable(kPmpNeighbours, std::size(kPmpNeighbours), sizeof(PmpNeighbours)), "one row per slot");

// The first three rows belong to 4 and are listed in kDeliberate one by one, since leaving out the
// whole owner would also excuse the slots that 4 does fill. lglogInputData (24) and
// pnlOpCmd_sendVd (6) are in neither list. The remaining six rows belong to 9, 10, 13 and 14, all
// in kUnbuilt. When one of the first three gets a function, its kDeliberate entry has to go in the
// same change.
constexpr SlotDesc kPnlmainVLinks[] = {
    S(PnlmainVLinks, v_main_vol, 4),
    S(PnlmainVLinks, v_main_PNU_X_keyerVol, 4),
    S(PnlmainVLinks, v_main_tb_decod, 4),
    S(PnlmainVLinks, lglogInputData, 24),
    S(PnlmainVLinks, pnlOpCmd_sendVd, 6),
    S(PnlmainVLinks, devAct_ME_TRANS_KF_FaderLever_Act, 9),
    S(PnlmainVLinks, Pnlmain_GetKeyerControlMe, 9),
    S(PnlmainVLinks, Pnlmain_GetDskFaderDelegation, 9),
    S(PnlmainVLinks, Pnlstatus_SetTr_BeforeDir, 10),
    S(PnlmainVLinks, fader_written, 13),
    S(PnlmainVLinks, kf_fader_send, 14),
};
// kDeliberate finds this table under "PnlmainV_Links", the accessor's name, and not under
// PnlmainVLinks, the struct's name. The two differ by one underscore, and the compiler does not
// compare the strings, so a wrong one is not reported here.
static_assert(SlotDesc_CoversTable(kPnlmainVLinks, std::size(kPnlmainVLinks), sizeof(PnlmainVLinks)), "one row per slot");

// The 35 rows stand in blocks by owner: ten of 9, eight of 15, three of 17, seven of 11 and seven
// of 12. Each of these is in kUnbuilt, so the table empties of excuses step by step as those
// owners are removed from that list. The prefix TLMC_ does not fix the owner: TLMC_SendCueupTC
// belongs to 15 here, while TLMC_GetDevStatus in XptTlyLinks belongs to 16.
constexpr SlotDesc kMacroCmdLinks[] = {
    S(MacroCmdLinks, MacroEventExec_StartTc, 9),
    S(MacroCmdLinks, MacroEventExec_VtrPlay, 9),
    S(MacroCmdLinks, MacroEventExec_VtrStop, 9),
    S(MacroCmdLinks, MacroEventExec_VtrRewind, 9),
    S(MacroCmdLinks, MacroEventExec_VtrFF, 9),
    S(MacroCmdLinks, MacroEventExec_VtrRec, 9),
    S(MacroCmdLinks, MacroEventExec_VtrFMLOOP, 9),
    S(MacroCmdLinks, MacroEventExec_VtrCue, 9),
    S(MacroCmdLinks, devAct_kfRunExec, 9),
    S(MacroCmdLinks, ZvkSetAddPairModeStatus, 9),
    S(MacroCmdLinks, TLKF_SendRewind, 15),
    S(MacroCmdLinks, TLKF_SendFF, 15),
    S(MacroCmdLinks, TLKF_SendRunDir, 15),
    S(MacroCmdLinks, TLKF_SendNormRev, 15),
    S(MacroCmdLinks, TLMC_SendCueupTC, 15),
    S(MacroCmdLinks, TLMC_SendSetFmClipCueupTC, 15),
    S(MacroCmdLinks, MacroCmdGen_Timeline_DiskFileLoad, 15),
    S(MacroCmdLinks, MacroCmdGen_Timeline_DiskFolderSet, 15),
    S(MacroCmdLinks, notifyGpiTestFire, 17),
    S(MacroCmdLinks, Get_GpiRegionId, 17),
    S(MacroCmdLinks, notifyGpiOutAction, 17),
    S(MacroCmdLinks, SB_ShotBox_recall, 11),
    S(MacroCmdLinks, SB_SbRegion_recall, 11),
    S(MacroCmdLinks, SB_ShotBox_recallDisposable, 11),
    S(MacroCmdLinks, MacroCmdGenKeySnapshot, 11),
    S(MacroCmdLinks, SBU_SbUtil_User_prefsButtonPushed2, 11),
    S(MacroCmdLinks, SBU_SbUtil_memRclButtonPushed, 11),
    S(MacroCmdLinks, SBU_SbUtil_memRcl_KeyBus_ButtonPushed, 11),
    S(MacroCmdLinks, NU_RgnSelector_getRgnGrp, 12),
    S(MacroCmdLinks, NU_RgnSelector_setRgnGrp, 12),
    S(MacroCmdLinks, NU_RgnSelector_getRefRegion, 12),
    S(MacroCmdLinks, FilterTenKeyRgnAssign, 12),
    S(MacroCmdLinks, mac_top_menu_cmd_infomation, 12),
    S(MacroCmdLinks, mac_utility_menu_cmd_infomation, 12),
    S(MacroCmdLinks, mac_utility_KeyBus_cmd_infomation, 12),
};
// SB_SbRegion_recall also stands in XptLinks, with owner 11 in both. The owner numbers are
// repeated by hand in each table and this check says only that the rows match the struct, so
// compare the copies when an owner is changed.
static_assert(SlotDesc_CoversTable(kMacroCmdLinks, std::size(kMacroCmdLinks), sizeof(MacroCmdLinks)), "one row per slot");

// A struct with a single slot still gets its own array and check, because TABLE builds the array
// name from the struct name and needs one array for each struct. The similar
// MacroAttachIf_SendCmdAll is in SetupLinks and PnlCmdLinks and is not described here.
constexpr SlotDesc kMacroAttachLinks[] = {
    S(MacroAttachLinks, MacroAttachIf_SendCmdToMenu, 13),
};
// With one row, the offset is that of the only named member. A second member would make the struct
// larger and stop the build here, even if nothing calls through it yet.
static_assert(SlotDesc_CoversTable(kMacroAttachLinks, std::size(kMacroAttachLinks), sizeof(MacroAttachLinks)),
              "one row per slot");

// All seventeen slots belong to 14, though the table serves the macro side: the owner column names
// the filler, and a table whose rows share one foreign owner is normal. The kflIoReg rows form a
// read group from ReadStart to ReadEnd and a write group from WriteStart to WriteEnd; an
// implementation that fills only part of a group leaves the rest of that sequence empty.
constexpr SlotDesc kMacroKfLinks[] = {
    S(MacroKfLinks, Getp_dtbMacroMain, 14),
    S(MacroKfLinks, kflGetBlankDtbReg, 14),
    S(MacroKfLinks, kflGetBlankDtbWork, 14),
    S(MacroKfLinks, kfGetEffectEntry, 14),
    S(MacroKfLinks, kfGetKfIndex, 14),
    S(MacroKfLinks, kfGetCurKf, 14),
    S(MacroKfLinks, kfClearCurReg, 14),
    S(MacroKfLinks, kflIoRegReadStart, 14),
    S(MacroKfLinks, kflIoRegInfoRead, 14),
    S(MacroKfLinks, kflIoRegTrackRead, 14),
    S(MacroKfLinks, kflIoRegReadEnd, 14),
    S(MacroKfLinks, kflIoRegWriteStart, 14),
    S(MacroKfLinks, kflIoRegTrackWrite, 14),
    S(MacroKfLinks, kflIoRegInfoWriteMacro, 14),
    S(MacroKfLinks, kflIoRegWriteEnd, 14),
    S(MacroKfLinks, kfRegFree, 14),
    S(MacroKfLinks, kflGetTotalBlankDtbReg, 14),
};
// kflGetTotalBlankDtbReg is also in PnlCmdLinks with owner 14, while kflGetBlankDtbReg, without
// Total, is only here. The two names are easy to confuse when a row is moved, and since both are
// members of this struct, offsetof would accept either one.
static_assert(SlotDesc_CoversTable(kMacroKfLinks, std::size(kMacroKfLinks), sizeof(MacroKfLinks)), "one row per slot");

// Both slots belong to 13. They are kept apart from MacroAttachLinks, MacroKfLinks and
// MacroCmdLinks because each of those structs has its own accessor, and a row can describe only a
// member of the struct it names.
constexpr SlotDesc kMacroRecordLinks[] = {
    S(MacroRecordLinks, Macro_InsertAuto, 13),
    S(MacroRecordLinks, Macro_Region_setAttachDataPtr, 13),
};
// Two pointers would take 16 bytes at 8 bytes each. If a member of another size were added, the
// step of one pointer used by SA would no longer describe the layout, so keep slots to pointers in
// these structs.
static_assert(SlotDesc_CoversTable(kMacroRecordLinks, std::size(kMacroRecordLinks), sizeof(MacroRecordLinks)), "one row per slot");

// Eleven slots in all: five of 13, two of 15, three of 12 and one of 10. The five macro names
// except MacroEnableStatus also occur in XptLinks or XptTlyLinks with owner 13. The getters
// NU_RgnSelector_getRefRgnBmp and NU_RgnSelector_getRgnSelBmp exist only in this table, although
// MacroCmdLinks has other NU_RgnSelector_ slots, so setting those does not help here.
constexpr SlotDesc kPnlmainVMacroLinks[] = {
    S(PnlmainVMacroLinks, MacroEnableStatus, 13),
    S(PnlmainVMacroLinks, MacroAttach_GetLgDevList, 13),
    S(PnlmainVMacroLinks, MacroAttachRegStatus, 13),
    S(PnlmainVMacroLinks, MacroAttachSetModeGet, 13),
    S(PnlmainVMacroLinks, Macro_Register_Recall, 13),
    S(PnlmainVMacroLinks, TLKF_SendFader, 15),
    S(PnlmainVMacroLinks, TLKF_SetCurrentFaderStatus, 15),
    S(PnlmainVMacroLinks, NU_SsTenKey_getCommonRgnSelector, 12),
    S(PnlmainVMacroLinks, NU_RgnSelector_getRefRgnBmp, 12),
    S(PnlmainVMacroLinks, NU_RgnSelector_getRgnSelBmp, 12),
    S(PnlmainVMacroLinks, Pnlstatus_GetTr_BeforeTally, 10),
};
// Pnlstatus_GetTr_BeforeTally here and Pnlstatus_SetTr_BeforeDir in PnlmainVLinks both belong to
// 10 but are in different structs. An owner's installer has to go through each table that names
// it, so search this file for the number to find all of them.
static_assert(SlotDesc_CoversTable(kPnlmainVMacroLinks, std::size(kPnlmainVMacroLinks), sizeof(PnlmainVMacroLinks)), "one row per slot");

// This small table shows both parts of the policy: volInfo_getCrntPara belongs to 4 and is excused
// by its own kDeliberate entry, while PnlBuf_GetTbFineSw belongs to 9 and is excused because 9 is
// in kUnbuilt. Removing 9 from that list affects the second row and not the first.
constexpr SlotDesc kPnlmainVConvLinks[] = {
    S(PnlmainVConvLinks, volInfo_getCrntPara, 4),
    S(PnlmainVConvLinks, PnlBuf_GetTbFineSw, 9),
};
// The entry in kDeliberate is keyed by "PnlmainV_ConvLinks" and "volInfo_getCrntPara". If the
// member is renamed, the row follows by itself but the entry keeps the old text and no longer
// names any row.
static_assert(SlotDesc_CoversTable(kPnlmainVConvLinks, std::size(kPnlmainVConvLinks), sizeof(PnlmainVConvLinks)), "one row per slot");

// Ten slots with seven owners. Only pnlStup_MaintenanceInit (5) and pnlMacroCmd_encode (6) have
// owners outside kUnbuilt, and kDeliberate has no entry for this table, so these two must be
// filled. pnlMacroCmd_encode belongs to 6 and not to 13, the owner of MacroOnLineInit and
// MacroFcb_KfNumReSend, in line with pnlMacroCmd_decode in PnlMainLinks.
constexpr SlotDesc kPnlStatusLinks[] = {
    S(PnlStatusLinks, PNU_X_P_dele_inhibit_ck, 9),
    S(PnlStatusLinks, pnu_x_pnl_fader_tally_v, 10),
    S(PnlStatusLinks, pnu_x_dsk_pnl_fader_tally_v, 10),
    S(PnlStatusLinks, tlDspInit, 15),
    S(PnlStatusLinks, MacroOnLineInit, 13),
    S(PnlStatusLinks, pnlStup_MaintenanceInit, 5),
    S(PnlStatusLinks, tlDspCheck, 15),
    S(PnlStatusLinks, pnlMacroCmd_encode, 6),
    S(PnlStatusLinks, MacroFcb_KfNumReSend, 13),
    S(PnlStatusLinks, TLMC_FileStatusCheck, 16),
};
// TLMC_FileStatusCheck belongs to 16 here, while TLMC_decodeFileStatus in PnlMainLinks belongs to
// 15. Do not make the two equal on the strength of their names; the number has to follow the
// installer that assigns the slot.
static_assert(SlotDesc_CoversTable(kPnlStatusLinks, std::size(kPnlStatusLinks), sizeof(PnlStatusLinks)), "one row per slot");

// Three of the five rows, duvApl_send, duvApl_getHostName and cmdTask_nonFilteredMenuSend, belong
// to 2 and 6, which have to fill them. duvApl_send occurs again in SnapshotLinks; a new
// implementation has to be assigned in both places, or the two users call different functions.
constexpr SlotDesc kDuvCmdSlots[] = {
    S(DuvCmdSlots, duvApl_send, 2),
    S(DuvCmdSlots, duvApl_getHostName, 2),
    S(DuvCmdSlots, cmdTask_nonFilteredMenuSend, 6),
    S(DuvCmdSlots, SubSnapshotInitDt, 11),
    S(DuvCmdSlots, SubSnapshotXInitDt, 11),
};
// The accessor here is DuvCmdSlots_Get, and DuvAplSlots_Get belongs to another struct. The names
// differ in three letters, and TABLE joins struct and accessor by hand, so a mix-up would show
// this struct's rows against the memory of the other one.
static_assert(SlotDesc_CoversTable(kDuvCmdSlots, std::size(kDuvCmdSlots), sizeof(DuvCmdSlots)), "one row per slot");

// PnlBuf_GetTb and PnlBuf_GetTbTky belong to 9 and PnlBuf_GetKf to 14, so the three buffers reach
// the state code from two installers. Both owners are in kUnbuilt; removing just one of them
// leaves this table partly excused.
constexpr SlotDesc kPnlstateLinks[] = {
    S(PnlstateLinks, PnlBuf_GetTb, 9),
    S(PnlstateLinks, PnlBuf_GetTbTky, 9),
    S(PnlstateLinks, PnlBuf_GetKf, 14),
};
// PnlBuf_ is the prefix of slots with several owners in this file, among them 4 in SetupLinks and
// 9 and 14 here. A fourth buffer slot needs its owner looked up, not copied from the line above.
static_assert(SlotDesc_CoversTable(kPnlstateLinks, std::size(kPnlstateLinks), sizeof(PnlstateLinks)), "one row per slot");

// The one slot leads from the keyframe store to 16, not back to a keyframe owner. Filling the 14
// rows of the other keyframe tables therefore leaves this table unchanged.
constexpr SlotDesc kKfStoreLinks[] = {
    S(KfStoreLinks, DEV_vtrDelayTallyRequest, 16),
};
// The four keyframe headers define several small structs, and each has its own check, so a failed
// build names the struct that is out of step and not the group as a whole.
static_assert(SlotDesc_CoversTable(kKfStoreLinks, std::size(kKfStoreLinks), sizeof(KfStoreLinks)), "one row per slot");

// Two slots, two owners: DevSerialTypeGet is filled by 16 and MacroKfPASetRequestInBkgd by 13.
// Both are in kUnbuilt, and the table is complete only when both installers have run.
constexpr SlotDesc kKfPasteLinks[] = {
    S(KfPasteLinks, DevSerialTypeGet, 16),
    S(KfPasteLinks, MacroKfPASetRequestInBkgd, 13),
};
// MacroKfPASetRequestInBkgd is a member of this struct only, although KfBkgdLinks has several
// similar MacroKf names. offsetof rejects a name taken from the wrong struct, which protects the S
// rows against that mistake.
static_assert(SlotDesc_CoversTable(kKfPasteLinks, std::size(kKfPasteLinks), sizeof(KfPasteLinks)), "one row per slot");

// TLKF_PnlCmdDecode stands alone here, while its Qde, Zvk and Dcu counterparts are in
// CmdCtrlSlots. It belongs to 15 like the Qde and Zvk ones; only the Dcu one belongs to 16.
constexpr SlotDesc kKfCtrlLinks[] = {
    S(KfCtrlLinks, TLKF_PnlCmdDecode, 15),
};
// A single-slot table is as easy to forget in kTables as a large one, and this check does not
// notice it: it proves that the rows fit the struct, not that the array is handed on.
static_assert(SlotDesc_CoversTable(kKfCtrlLinks, std::size(kKfCtrlLinks), sizeof(KfCtrlLinks)), "one row per slot");

// Each line holds a read handler and the matching write handler for one group, in the order stat,
// reg, edit, run. The reg writer is called kfcRegWriteQue, unlike the plain Write of the other
// three. All eight belong to 14, so here the slots are filled from the keyframe side itself.
constexpr SlotDesc kKfGroupHandlers[] = {
    S(KfGroupHandlers, kfcStatReadV2, 14), S(KfGroupHandlers, kfcStatWrite, 14),
    S(KfGroupHandlers, kfcRegReadV2, 14),  S(KfGroupHandlers, kfcRegWriteQue, 14),
    S(KfGroupHandlers, kfcEditReadV2, 14), S(KfGroupHandlers, kfcEditWrite, 14),
    S(KfGroupHandlers, kfcRunReadV2, 14),  S(KfGroupHandlers, kfcRunWrite, 14),
};
// Two rows on a line count as two for std::size, which counts array elements and not source lines.
// Eight rows stand here on four lines; a new group adds a read and a write row.
static_assert(SlotDesc_CoversTable(kKfGroupHandlers, std::size(kKfGroupHandlers), sizeof(KfGroupHandlers)),
              "one row per slot");

// Thirteen slots, all of owner 14. The rows are laid out in groups for reading: the Main steps and
// run helpers, then the BkGd steps, then the three kfAttr ones. The layout says nothing about the
// order in which they are called, so do not take a calling order from it. kfcRegBkGdQue and
// kfcRegBkGd are two separate slots.
constexpr SlotDesc kKfPassSteps[] = {
    S(KfPassSteps, kfcRegMain, 14),    S(KfPassSteps, kfcEditMain, 14),   S(KfPassSteps, kfcStatMain, 14),
    S(KfPassSteps, kfcRunMain, 14),    S(KfPassSteps, kfcRunSub, 14),     S(KfPassSteps, kfcRunStopByForceOn, 14),
    S(KfPassSteps, kfcRunAreaSet, 14),
    S(KfPassSteps, kfcEditBkGd, 14),   S(KfPassSteps, kfcRegBkGdQue, 14), S(KfPassSteps, kfcRegBkGd, 14),
    S(KfPassSteps, kfAttrCommit, 14),  S(KfPassSteps, kfAttrSwap, 14),    S(KfPassSteps, kfAttrFree, 14),
};
// The columns here are uneven, with three rows on some lines and one on another, so a missing row
// is hard to see by eye. Rely on this check when the struct changes, and not on the look of the
// block.
static_assert(SlotDesc_CoversTable(kKfPassSteps, std::size(kKfPassSteps), sizeof(KfPassSteps)), "one row per slot");

// Twenty slots with four owners: three of 18, six of 16, nine of 13 and two of 23, all in
// kUnbuilt. MacroRAPSetKfBkgdBusy and MacroRAPUnsetKfBkgdBusy are a set and unset pair; fill both
// or neither, since a lone setter would leave its state with no slot here to clear it.
// Macro_IsEditMode, macroFcbGetStatus and the two fileProgress slots have copies in other tables.
constexpr SlotDesc kKfBkgdLinks[] = {
    S(KfBkgdLinks, askFanSpeedStat, 18),
    S(KfBkgdLinks, askBoardTempStat, 18),
    S(KfBkgdLinks, askDcuAddHour, 18),
    S(KfBkgdLinks, DEV_is_devTallyBack, 16),
    S(KfBkgdLinks, DEV_vtrWorkBufTallyBackAllElement, 16),
    S(KfBkgdLinks, DEV_pbusBufTallyRequest, 16),
    S(KfBkgdLinks, DEV_gpiBufTallyRequest, 16),
    S(KfBkgdLinks, TLMacro_workBufTallyRequest, 16),
    S(KfBkgdLinks, TLMacro_wkBufExtendedTallyRequest, 16),
    S(KfBkgdLinks, MacroRAPSetKfBkgdBusy, 13),
    S(KfBkgdLinks, MacroRAPBkgd, 13),
    S(KfBkgdLinks, MacroRAPUnsetKfBkgdBusy, 13),
    S(KfBkgdLinks, MacroKfIfPasteAdjustProcess, 13),
    S(KfBkgdLinks, MacroKfPasteCheckBkgd, 13),
    S(KfBkgdLinks, MacroKfIsPasteCheckRequested, 13),
    S(KfBkgdLinks, MacroKfPasteCheckRequestBkgd, 13),
    S(KfBkgdLinks, Macro_IsEditMode, 13),
    S(KfBkgdLinks, macroFcbGetStatus, 13),
    S(KfBkgdLinks, fileProgressGetFreeId, 23),
    S(KfBkgdLinks, fileProgressSend, 23),
};
// fileProgressGetFreeId and fileProgressSend are also in SnapshotLinks with owner 23. An installer
// that assigns the id getter in one table and the sender in another would leave both users with
// half of the pair.
static_assert(SlotDesc_CoversTable(kKfBkgdLinks, std::size(kKfBkgdLinks), sizeof(KfBkgdLinks)), "one row per slot");
// The three getters belong to 10, which is in kUnbuilt, so the table has no other policy entry.
// They supply the effect code with state from another subsystem, and that is why their owner
// differs from the one the table is named for.
constexpr SlotDesc kEffLinks[] = {
    S(EffLinks, Pnlstatus_GetColorMix, 10),
    S(EffLinks, Pnlstatus_GetS_Edge, 10),
    S(EffLinks, Pnlstatus_GetM_Mask, 10),
};
// Eff_Links and EffTly_Links are different accessors for different structs, from eff_links.h and
// eff_tly_links.h. A getter needed by both has to be added to both structs, with a row in each
// array.
static_assert(SlotDesc_CoversTable(kEffLinks, std::size(kEffLinks), sizeof(EffLinks)), "one row per slot");

// The only slot belongs to 13, so the effect tally code depends on the macro side for it. It
// becomes subject to the normal rule when 13 is taken out of kUnbuilt.
constexpr SlotDesc kEffTlyLinks[] = {
    S(EffTlyLinks, MacroAttachFaderEnableMode, 13),
};
// EffTlyLinks is the name that forms kEffTlyLinks in TABLE. Renaming the struct means renaming the
// array as well, otherwise the pasted name does not exist and the list of tables does not compile.
static_assert(SlotDesc_CoversTable(kEffTlyLinks, std::size(kEffTlyLinks), sizeof(EffTlyLinks)), "one row per slot");
// The owners here can differ from those of the same names elsewhere: SS_RgnGrp_updateAsgnRgns is
// 11 in SetupLinks and SS_Region_getCurRegNo is 11 in XptLinks, but both are 12 here. The owner
// thus belongs to the slot and not to the function name. The two SS_EffectRegion_ rows are 11. The
// three ZvkBuf_ rows belong to 2, which is not in kUnbuilt, so kDeliberate gives a reason for each
// of them.
constexpr SlotDesc kTkyLinks[] = {
    S(TkyLinks, SS_RgnGrp_getWritableRgns, 12),
    S(TkyLinks, SS_Region_isReferable, 12),
    S(TkyLinks, SS_RgnGrp_updateAsgnRgns, 12),
    S(TkyLinks, SS_Region_clearValidRegBlock, 12),
    S(TkyLinks, SS_EffectRegion_rgnSelChanged, 11),
    S(TkyLinks, SS_EffectRegion_refRgnChanged, 11),
    S(TkyLinks, SS_Region_getCurRegNo, 12),
    S(TkyLinks, SS_Region_getPhsRgn, 12),
    S(TkyLinks, NU_SsTenKey_exitMasterMode, 12),
    S(TkyLinks, NU_EffTenKey_exitMasterMode, 12),
    S(TkyLinks, devAct_nu_ToOnMasterRgn, 12),
    S(TkyLinks, ZvkBuf_AutoTransRate, 2),
    S(TkyLinks, ZvkBuf_MeKeyRateFlag, 2),
    S(TkyLinks, ZvkBuf_KeyRateFlag, 2),
    S(TkyLinks, NU_TenKey_getGlblMode, 12),
    S(TkyLinks, NU_SsTenKey_getGlblMode, 12),
};
// Of the sixteen rows, eleven belong to 12, two to 11 and three to 2. When 12 leaves kUnbuilt, its
// eleven must be filled here, including those whose names start with SS_ and look like the
// snapshot owner's.
static_assert(SlotDesc_CoversTable(kTkyLinks, std::size(kTkyLinks), sizeof(TkyLinks)), "one row per slot");

// Three serial and network slots belong to 18 and the other eight to 22, so none is filled by 17,
// the number that most tally names in the other tables carry. Here the tally side is the caller.
// Tally_Links and the tally slots of the other tables thus depend on different installers.
constexpr SlotDesc kTallyLinks[] = {
    S(TallyLinks, detectBadData_TallySetup_SerialPort, 18),
    S(TallyLinks, initSerialPortSetupTallyBack, 18),
    S(TallyLinks, sndAllTallyNetworkConfig, 18),
    S(TallyLinks, Get_p_descript, 22),
    S(TallyLinks, rlnk_IsStation1, 22),
    S(TallyLinks, rlnkt_SetLevelMask, 22),
    S(TallyLinks, QwnetUtil_SetEnableType, 22),
    S(TallyLinks, QwnetUtil_SetExternalBox, 22),
    S(TallyLinks, QwnetUtil_SetEnableNumber, 22),
    S(TallyLinks, rlnkTallyInit, 22),
    S(TallyLinks, rtrCtrlMenu_SetAliasNameFlag, 22),
};
// Get_p_descript here has the relatives Get_p_descript_sname and Get_p_descript_dname in
// XptTlyLinks, all of 22. They are three slots with three names, and this struct has only the
// first.
static_assert(SlotDesc_CoversTable(kTallyLinks, std::size(kTallyLinks), sizeof(TallyLinks)), "one row per slot");

// Eight of the seventeen slots have owners outside kUnbuilt: two of 2, one of 4 and five of 5; no
// kDeliberate entry covers them. The three TL_CmdSynchronizer_ slots, syncStart, syncEnd and
// sendCmd, belong to 15 and work as a group, so an installer should set them together.
// pnlMain_sendMessPID is a name of its own, not one of the suffixed variants in SetupLinks.
constexpr SlotDesc kSnapshotLinks[] = {
    S(SnapshotLinks, duvApl_send, 2),
    S(SnapshotLinks, duvApl_checkHost, 2),
    S(SnapshotLinks, pnlMain_sendMessPID, 4),
    S(SnapshotLinks, pnlStup_getSimulMode, 5),
    S(SnapshotLinks, pnlStup_checkHostBySysConfig, 5),
    S(SnapshotLinks, pnlStup_getAssignedLgDevID, 5),
    S(SnapshotLinks, pnlStup_isP2Trigger, 5),
    S(SnapshotLinks, pnlStup_getMeProtectMode, 5),
    S(SnapshotLinks, TL_CmdSynchronizer_syncStart, 15),
    S(SnapshotLinks, TL_CmdSynchronizer_syncEnd, 15),
    S(SnapshotLinks, TL_CmdSynchronizer_sendCmd, 15),
    S(SnapshotLinks, Macro_Region_GetCurRegNum, 13),
    S(SnapshotLinks, Macro_Region_getLabel, 13),
    S(SnapshotLinks, Macro_Register_Exist, 13),
    S(SnapshotLinks, devAct_nu_rgnTbl_updateAsgnRgns, 12),
    S(SnapshotLinks, fileProgressGetFreeId, 23),
    S(SnapshotLinks, fileProgressSend, 23),
};
// pnlStup_getSimulMode has a copy in five structs: SetupLinks, PnlMainLinks, LgNeighbours,
// DuvAplSlots and this one, always with owner 5. A check that passes here says nothing about the
// other four, and nothing about whether any copy has been filled.
static_assert(SlotDesc_CoversTable(kSnapshotLinks, std::size(kSnapshotLinks), sizeof(SnapshotLinks)), "one row per slot");

// The timeline's table; each keyframe engine mirror is a table of its own
// inside it, named by the engine's word (Qde, Zvk, Pnl).
constexpr uint32_t eng_offset(int engine, size_t in_engine) {
  // Inside offsetof, engine is the member array of TimelineSlots; outside it, engine is the
  // parameter. The result is the start of that array, plus one whole TlkfEngineSlots for each
  // engine before this one, plus the place within the struct. For index 1 that is one struct size
  // further than for index 0. The function has to be constexpr because its result goes into a
  // constexpr row, and the index must lie within the array, as no range is checked.
  return static_cast<uint32_t>(offsetof(TimelineSlots, engine) + static_cast<size_t>(engine) * sizeof(TlkfEngineSlots) +
                               in_engine);
}
// Rows for a member of one engine mirror. The text is passed in, because the three mirrors share
// the same members and #m would give three equal names: GetDelay appears as "TLKF_QdeGetDelay",
// "TLKF_ZvkGetDelay" and "TLKF_PnlGetMaxDelay". The owner is fixed at 15, so a mirror slot with
// another owner could not use this macro.
#define ENG(e, m, name) {name, 15, eng_offset(e, offsetof(TlkfEngineSlots, m))}
// Adds n pointer steps within recv, so with 8-byte pointers n = 5 lies 40 bytes past its start.
// Where a recv row has a name, n is the number of the same command in cmd: 5 is RecvConstDur in
// both, 28 is RecvFF. Commands such as 18 (RecvGotoKf) and 27 (RecvRewind) have a separate member
// in the mirror, and their recv element keeps the bracketed name.
#define ENG_RECV(e, n, name) {name, 15, eng_offset(e, offsetof(TlkfEngineSlots, recv) + (n) * sizeof(void*))}
// The rows of one engine mirror: the engine's word W (Qde, Zvk, Pnl) stands
// after TLKF_ in each name; the panel's lead time getter takes the
// largest delay of its regions.
#define ENGINE_ROWS(e, W, delay) \
  ENG(e, LocalInit, "TLKF_" #W "LocalInit"), \
  ENG(e, CheckRegion, "TLKF_" #W "CheckRegion"), \
  ENG(e, TimeSense, "TLKF_" #W "TimeSense"), \
  ENG(e, StatusSense, "TLKF_" #W "StatusSense"), \
  ENG(e, SendCommand, "TLKF_" #W "SendCommand"), \
  ENG(e, AutoExecute, "TLKF_" #W "AutoExecute"), \
  ENG(e, ChkRegExist, "TLKF_" #W "ChkRegExist"), \
  ENG(e, GetDelay, "TLKF_" #W delay), \
  ENG_RECV(e, 0, "TLKF_" #W "Recv[0]"), \
  ENG_RECV(e, 1, "TLKF_" #W "Recv[1]"), \
  ENG_RECV(e, 2, "TLKF_" #W "RecvStore"), \
  ENG_RECV(e, 3, "TLKF_" #W "Recv[3]"), \
  ENG_RECV(e, 4, "TLKF_" #W "RecvRegUndo"), \
  ENG_RECV(e, 5, "TLKF_" #W "RecvConstDur"), \
  ENG_RECV(e, 6, "TLKF_" #W "RecvEffDur"), \
  ENG_RECV(e, 7, "TLKF_" #W "RecvEffDelay"), \
  ENG_RECV(e, 8, "TLKF_" #W "RecvKfDur"), \
  ENG_RECV(e, 9, "TLKF_" #W "RecvInsert"), \
  ENG_RECV(e, 10, "TLKF_" #W "Recv[10]"), \
  ENG_RECV(e, 11, "TLKF_" #W "Recv[11]"), \
  ENG_RECV(e, 12, "TLKF_" #W "Recv[12]"), \
  ENG_RECV(e, 13, "TLKF_" #W "RecvPaste"), \
  ENG_RECV(e, 14, "TLKF_" #W "Recv[14]"), \
  ENG_RECV(e, 15, "TLKF_" #W "RecvUndo"), \
  ENG_RECV(e, 16, "TLKF_" #W "RecvPause"), \
  ENG_RECV(e, 17, "TLKF_" #W "RecvGotoTc"), \
  ENG_RECV(e, 18, "TLKF_" #W "Recv[18]"), \
  ENG_RECV(e, 19, "TLKF_" #W "Recv[19]"), \
  ENG_RECV(e, 20, "TLKF_" #W "Recv[20]"), \
  ENG_RECV(e, 21, "TLKF_" #W "Recv[21]"), \
  ENG_RECV(e, 22, "TLKF_" #W "RecvRunDir"), \
  ENG_RECV(e, 23, "TLKF_" #W "RecvNormRev"), \
  ENG_RECV(e, 24, "TLKF_" #W "RecvEffLoop"), \
  ENG_RECV(e, 25, "TLKF_" #W "RecvStopNext"), \
  ENG_RECV(e, 26, "TLKF_" #W "RecvStop"), \
  ENG_RECV(e, 27, "TLKF_" #W "Recv[27]"), \
  ENG_RECV(e, 28, "TLKF_" #W "RecvFF"), \
  ENG_RECV(e, 29, "TLKF_" #W "RecvJogCtl"), \
  ENG_RECV(e, 30, "TLKF_" #W "Recv[30]"), \
  ENG_RECV(e, 31, "TLKF_" #W "RecvEffDiss"), \
  ENG_RECV(e, 32, "TLKF_" #W "Recv[32]"), \
  ENG(e, RecvRegionSel, "TLKF_" #W "RecvRegionSel"), \
  ENG(e, RecvLoop, "TLKF_" #W "RecvLoop"), \
  ENG(e, RecvFromTo, "TLKF_" #W "RecvFromTo"), \
  ENG(e, RecvGotoKf, "TLKF_" #W "RecvGotoKf"), \
  ENG(e, RecvTrimKf, "TLKF_" #W "RecvTrimKf"), \
  ENG(e, RecvFader, "TLKF_" #W "RecvFader"), \
  ENG(e, CvtKfToTime, "TLKF_" #W "CvtKfToTime"), \
  ENG(e, CvtGotoKf, "TLKF_" #W "CvtGotoKf"), \
  ENG(e, CvtTrimKf, "TLKF_" #W "CvtTrimKf"), \
  ENG(e, RunCmdOut, "TLKF_" #W "RunCmdOut"), \
  ENG(e, RewCmdOut, "TLKF_" #W "RewCmdOut"), \
  ENG(e, RecvRecall, "TLKF_" #W "RecvRecall"), \
  ENG(e, RecvRewind, "TLKF_" #W "RecvRewind")
// The index in each cmd row is the command number, so the rows run from 0 to 89 without a gap. A
// number without a handler still has an element in the array and needs a row; it gets a bracketed
// name such as "cmd[14]", and kDeliberate has an entry with exactly that text for each of the
// thirteen. When such a number gets a handler, change the row's name and owner and remove its
// entry together. Most TLMC_ commands belong to 16, and the others to 15.
constexpr SlotDesc kTimelineSlots[] = {
    S(TimelineSlots, TLKF_LocalInit, 15),
    S(TimelineSlots, fcbInit, 15),
    S(TimelineSlots, TL_MacroInitData, 15),
    S(TimelineSlots, TL_InitRetryData, 16),
    S(TimelineSlots, Bkgd_ThreadHalt, 14),
    S(TimelineSlots, TL_ExecRetry, 16),
    S(TimelineSlots, fcbExec, 15),
    S(TimelineSlots, kfInitVd, 14),
    S(TimelineSlots, kfForeGround, 14),
    S(TimelineSlots, Gpi_Trigger, 17),
    S(TimelineSlots, TLKF_CheckRegion, 15),
    S(TimelineSlots, TLKF_TimeSense, 15),
    S(TimelineSlots, TLKF_StatusSense, 15),
    S(TimelineSlots, TLKF_AutoExecEnd, 15),
    S(TimelineSlots, TLKF_AutoExecute, 15),
    S(TimelineSlots, TLKF_FldSendCommand, 15),
    S(TimelineSlots, TL_CmdSynchronizer_interval, 15),
    S(TimelineSlots, TLKF_QtrSendCommand, 15),
    SA(TimelineSlots, cmd, 0, "TLKF_RecvRegionSel", 15),
    SA(TimelineSlots, cmd, 1, "TLKF_RecvRefRgnSel", 15),
    SA(TimelineSlots, cmd, 2, "TLKF_RecvStore", 15),
    SA(TimelineSlots, cmd, 3, "TLKF_RecvRecall", 15),
    SA(TimelineSlots, cmd, 4, "TLKF_RecvRegUndo", 15),
    SA(TimelineSlots, cmd, 5, "TLKF_RecvConstDur", 15),
    SA(TimelineSlots, cmd, 6, "TLKF_RecvEffDur", 15),
    SA(TimelineSlots, cmd, 7, "TLKF_RecvEffDelay", 15),
    SA(TimelineSlots, cmd, 8, "TLKF_RecvKfDur", 15),
    SA(TimelineSlots, cmd, 9, "TLKF_RecvInsert", 15),
    SA(TimelineSlots, cmd, 10, "TLKF_RecvModify", 15),
    SA(TimelineSlots, cmd, 11, "TLKF_RecvDelete", 15),
    SA(TimelineSlots, cmd, 12, "TLKF_RecvCopy", 15),
    SA(TimelineSlots, cmd, 13, "TLKF_RecvPaste", 15),
    SA(TimelineSlots, cmd, 14, "cmd[14]", 15),
    SA(TimelineSlots, cmd, 15, "TLKF_RecvUndo", 15),
    SA(TimelineSlots, cmd, 16, "TLKF_RecvPause", 15),
    SA(TimelineSlots, cmd, 17, "TLKF_RecvGotoTc", 15),
    SA(TimelineSlots, cmd, 18, "TLKF_RecvGotoKf", 15),
    SA(TimelineSlots, cmd, 19, "TLKF_RecvTrimKf", 15),
    SA(TimelineSlots, cmd, 20, "TLKF_RecvRun", 15),
    SA(TimelineSlots, cmd, 21, "TLKF_RecvFader", 15),
    SA(TimelineSlots, cmd, 22, "TLKF_RecvRunDir", 15),
    SA(TimelineSlots, cmd, 23, "TLKF_RecvNormRev", 15),
    SA(TimelineSlots, cmd, 24, "TLKF_RecvEffLoop", 15),
    SA(TimelineSlots, cmd, 25, "TLKF_RecvStopNext", 15),
    SA(TimelineSlots, cmd, 26, "TLKF_RecvStop", 15),
    SA(TimelineSlots, cmd, 27, "TLKF_RecvRewind", 15),
    SA(TimelineSlots, cmd, 28, "TLKF_RecvFF", 15),
    SA(TimelineSlots, cmd, 29, "TLKF_RecvJogCtl", 15),
    SA(TimelineSlots, cmd, 30, "cmd[30]", 15),
    SA(TimelineSlots, cmd, 31, "TLKF_RecvEffDiss", 15),
    SA(TimelineSlots, cmd, 32, "TLKF_RecvLoop", 15),
    SA(TimelineSlots, cmd, 33, "cmd[33]", 15),
    SA(TimelineSlots, cmd, 34, "cmd[34]", 15),
    SA(TimelineSlots, cmd, 35, "TLSB_RecvRecallShotBox", 15),
    SA(TimelineSlots, cmd, 36, "TLSB_RecvRecallMaster", 15),
    SA(TimelineSlots, cmd, 37, "TLMC_RecvStop", 16),
    SA(TimelineSlots, cmd, 38, "TLMC_RecvPlay", 16),
    SA(TimelineSlots, cmd, 39, "TLMC_RecvRec", 16),
    SA(TimelineSlots, cmd, 40, "TLMC_RecvRew", 16),
    SA(TimelineSlots, cmd, 41, "TLMC_RecvFF", 16),
    SA(TimelineSlots, cmd, 42, "TLMC_RecvStbOff", 16),
    SA(TimelineSlots, cmd, 43, "cmd[43]", 15),
    SA(TimelineSlots, cmd, 44, "TLMC_RecvStill", 16),
    SA(TimelineSlots, cmd, 45, "TLMC_RecvCueup", 16),
    SA(TimelineSlots, cmd, 46, "TLMC_RecvAllStop", 16),
    SA(TimelineSlots, cmd, 47, "TLMC_RecvSetCtrlMode", 16),
    SA(TimelineSlots, cmd, 48, "TLMC_RecvJog", 16),
    SA(TimelineSlots, cmd, 49, "TLMC_RecvShuttle", 16),
    SA(TimelineSlots, cmd, 50, "TLMC_RecvVariable", 16),
    SA(TimelineSlots, cmd, 51, "TLMC_RecvMarkIn", 16),
    SA(TimelineSlots, cmd, 52, "TLMC_RecvMarkOut", 16),
    SA(TimelineSlots, cmd, 53, "TLKF_DevRecvEffDelay", 15),
    SA(TimelineSlots, cmd, 54, "TLMC_RecvFileList", 16),
    SA(TimelineSlots, cmd, 55, "TLMC_RecvFileOpen", 16),
    SA(TimelineSlots, cmd, 56, "TLMC_RecvFileName", 16),
    SA(TimelineSlots, cmd, 57, "TLMC_RecvFileClose", 16),
    SA(TimelineSlots, cmd, 58, "TLMC_RecvPlayWithVar", 16),
    SA(TimelineSlots, cmd, 59, "TLMC_RecvPortTrigger", 16),
    SA(TimelineSlots, cmd, 60, "TLMC_RecvFmLoopSetting", 16),
    SA(TimelineSlots, cmd, 61, "TLMC_RecvFmMarkInSetting", 16),
    SA(TimelineSlots, cmd, 62, "TLMC_RecvFmMarkOutSetting", 16),
    SA(TimelineSlots, cmd, 63, "TLMC_RecvFmMarkInClearSetting", 16),
    SA(TimelineSlots, cmd, 64, "TLMC_RecvFmMarkOutClearSetting", 16),
    SA(TimelineSlots, cmd, 65, "TLMC_RecvFmCueupTCSetting", 16),
    SA(TimelineSlots, cmd, 66, "TLMC_RecvSetFineMode", 16),
    SA(TimelineSlots, cmd, 67, "TLMN_RecvRegCopy", 15),
    SA(TimelineSlots, cmd, 68, "TLMN_RecvRegMove", 15),
    SA(TimelineSlots, cmd, 69, "TLMN_RecvRegDelete", 15),
    SA(TimelineSlots, cmd, 70, "TLMN_RecvRegMerge", 15),
    SA(TimelineSlots, cmd, 71, "TLMN_RecvRegSwap", 15),
    SA(TimelineSlots, cmd, 72, "TLMN_RecvRegLock", 15),
    SA(TimelineSlots, cmd, 73, "TLMN_RecvRegName", 15),
    SA(TimelineSlots, cmd, 74, "TLMN_RecvRegDeleteByForce", 15),
    SA(TimelineSlots, cmd, 75, "TLMN_RecvRegEffDiss", 15),
    SA(TimelineSlots, cmd, 76, "TLMN_RecvTmpEffDiss", 15),
    SA(TimelineSlots, cmd, 77, "TL_MacroRcvEditMode", 15),
    SA(TimelineSlots, cmd, 78, "TL_MacroRcvExecCtrl", 15),
    SA(TimelineSlots, cmd, 79, "cmd[79]", 15),
    SA(TimelineSlots, cmd, 80, "cmd[80]", 15),
    SA(TimelineSlots, cmd, 81, "cmd[81]", 15),
    SA(TimelineSlots, cmd, 82, "cmd[82]", 15),
    SA(TimelineSlots, cmd, 83, "cmd[83]", 15),
    SA(TimelineSlots, cmd, 84, "cmd[84]", 15),
    SA(TimelineSlots, cmd, 85, "cmd[85]", 15),
    SA(TimelineSlots, cmd, 86, "cmd[86]", 15),
    SA(TimelineSlots, cmd, 87, "TLMC_RecvFolderList", 16),
    SA(TimelineSlots, cmd, 88, "TLMC_RecvFolderChange", 16),
    SA(TimelineSlots, cmd, 89, "TLMC_RecvFolderName", 16),
    S(TimelineSlots, DEV_SetVTRStartTCRewAttri, 16),
    S(TimelineSlots, vtrStartTCTallyRequest, 16),
    S(TimelineSlots, g_mme_makingTrack, 13),
    S(TimelineSlots, g_mme_takingTrack, 13),
    S(TimelineSlots, Mme_checkTrackId, 13),
    S(TimelineSlots, Mme_releaseTrack, 13),
    S(TimelineSlots, Mme_scanPauseTrackMap, 13),
    S(TimelineSlots, Mme_loggingLv1_1st, 13),
    S(TimelineSlots, Mme_storePause, 13),
    S(TimelineSlots, Mme_loggingLv1_2nd, 13),
    ENGINE_ROWS(TLKF_ENG_QDE, Qde, "GetDelay"),
    ENGINE_ROWS(TLKF_ENG_ZVK, Zvk, "GetDelay"),
    ENGINE_ROWS(TLKF_ENG_PNL, Pnl, "GetMaxDelay"),
    S(TimelineSlots, KF_pnlStup_getDmeDpdlMode, 5),
    S(TimelineSlots, KF_zvkCmd_SetupSys_Ope_Qde_3GMode, 2),
    S(TimelineSlots, KF_zvkCmd_SetupSys_Ope_3GMode, 2),
    S(TimelineSlots, SS_PhsRegionSelect_getActWrtblRgns, 11),
    S(TimelineSlots, cvtLogToPhs, 11),
    S(TimelineSlots, cvtPhsToLog, 11),
    S(TimelineSlots, TLKF_DcuLocalInit, 16),
    S(TimelineSlots, TLKF_DcuCheckHost, 16),
    S(TimelineSlots, TLKF_DcuStatusSense, 16),
    S(TimelineSlots, TLKF_DcuSendCommand, 16),
    S(TimelineSlots, TLKF_DcuAutoExecEnd, 16),
    S(TimelineSlots, TL_MakeRunData, 16),
    S(TimelineSlots, TL_MakeRewData, 16),
    S(TimelineSlots, TL_StartRunData, 16),
    S(TimelineSlots, TL_RecallDataSet, 16),
    S(TimelineSlots, TL_GetRunDelay, 16),
    S(TimelineSlots, TL_GetRewDelay, 16),
    S(TimelineSlots, TL_GetRclDelay, 16),
    S(TimelineSlots, TL_GetPlayDelay, 16),
    S(TimelineSlots, TL_GetStopDelay, 16),
    S(TimelineSlots, TL_GetRecDelay, 16),
    S(TimelineSlots, notifyGpiOutAction, 17),
    S(TimelineSlots, Gpi_Trigger_SetRunFlag, 17),
    S(TimelineSlots, TLKF_SetMenuRunRgn, 15),
    S(TimelineSlots, TLKF_GetFaderStatus, 15),
    S(TimelineSlots, TLKF_GetKfNumber, 15),
    S(TimelineSlots, SB_SbRegister_isRegFilled, 11),
    S(TimelineSlots, SB_SbRegister_getRegAutoRun, 11),
    S(TimelineSlots, SB_SbRegister_getRegBodyPtr, 11),
    S(TimelineSlots, SB_SbRegBodyPtr_get, 11),
    S(TimelineSlots, SB_SbRegBodyPtr_next, 11),
    S(TimelineSlots, SB_SbRegBody_getExecTargetID, 11),
    S(TimelineSlots, SB_SbRegBody_getRgnID, 11),
    S(TimelineSlots, SB_SbRegBody_getRegNo, 11),
    S(TimelineSlots, SB_SbRegBody_getRgnSel, 11),
    S(TimelineSlots, SB_SbRegBody_GetRegNo_Kss, 11),
    S(TimelineSlots, CreateTenKeyRgnSelBitMap, 12),
    S(TimelineSlots, SS_SnapShot_recall, 11),
    S(TimelineSlots, K_SS_SnapShot_recallOneRgn_NoSync, 11),
};
// Each ENGINE_ROWS use gives 54 rows: 8 leading members, 33 recv elements and 13 more members; the
// three uses make 162. A member added to TlkfEngineSlots enlarges all three mirrors at once, and
// one line in ENGINE_ROWS describes it in each. A fourth engine would need another ENGINE_ROWS
// line here instead. The helper macros can be dropped after this point, because the arrays are
// already expanded.
static_assert(SlotDesc_CoversTable(kTimelineSlots, std::size(kTimelineSlots), sizeof(TimelineSlots)), "one row per slot");
#undef ENGINE_ROWS
#undef ENG
#undef ENG_RECV

#undef S
#undef SA

// One argument gives both the struct and, through k##T, its row array: TABLE(EffLinks, Eff_Links)
// uses kEffLinks and the text "Eff_Links". The lambda captures nothing and calls the accessor only
// when it is itself called, so building this list touches none of the tables. It returns the start
// of the struct, to which a row's offset is added to reach the slot. The accessor must therefore
// return exactly T, which the macro does not check, as the address is turned into const void*.
#define TABLE(T, accessor) {#accessor, [] { return static_cast<const void*>(&accessor()); }, k##T, static_cast<int>(std::size(k##T))}
// A row array that is not listed here is checked against its struct but never reaches the
// registry, so a new table needs its line here as well. The first field is the accessor's name,
// and that is the name the first string of a kDeliberate entry has to repeat, for example
// "Tky_Links" and not TkyLinks.
const SlotTable kTables[] = {
    TABLE(SetupLinks, SetupLinks_Get),
    TABLE(XptLinks, Xpt_Links),
    TABLE(CmdCtrlSlots, CmdCtrlSlots_Get),
    TABLE(XptTlyLinks, XptTly_Links),
    TABLE(PnlCmdLinks, PnlCmd_Links),
    TABLE(PnlMainLinks, PnlMain_Links),
    TABLE(LgNeighbours, LgBlock_Neighbours),
    TABLE(CmdSetSlots, CmdSetSlots_Get),
    TABLE(ZvkXSsSlots, ZvkXSsSlots_Get),
    TABLE(DuvAplSlots, DuvAplSlots_Get),
    TABLE(RlnkSlots, Rlnk_Slots),
    TABLE(PmpSetupProvider, PmpSetup_Provider),
    TABLE(PmpNeighbours, PmpIf_Neighbours),
    TABLE(PnlmainVLinks, PnlmainV_Links),
    TABLE(PnlmainVMacroLinks, PnlmainV_MacroLinks),
    TABLE(MacroCmdLinks, MacroCmd_Links),
    TABLE(MacroAttachLinks, MacroAttach_Links),
    TABLE(MacroKfLinks, Macro_KfLinks),
    TABLE(MacroRecordLinks, MacroRecord_Links),
    TABLE(PnlmainVConvLinks, PnlmainV_ConvLinks),
    TABLE(PnlStatusLinks, PnlStatus_Links),
    TABLE(DuvCmdSlots, DuvCmdSlots_Get),
    TABLE(PnlstateLinks, Pnlstate_Links),
    TABLE(KfStoreLinks, KfStore_Links),
    TABLE(KfPasteLinks, KfPaste_Links),
    TABLE(KfCtrlLinks, KfCtrl_Links),
    TABLE(KfGroupHandlers, KfCmd_Handlers),
    TABLE(KfPassSteps, KfPass_Steps),
    TABLE(KfBkgdLinks, KfBkgd_Links),
    TABLE(EffLinks, Eff_Links),
    TABLE(EffTlyLinks, EffTly_Links),
    TABLE(TkyLinks, Tky_Links),
    TABLE(TallyLinks, Tally_Links),
    TABLE(SnapshotLinks, Snapshot_Links),
    TABLE(TimelineSlots, Timeline_Slots),
};
#undef TABLE

// Owners whose subsystem is not built yet: their slots stay empty until
// the issue that builds one removes it from here.
constexpr uint8_t kUnbuilt[] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 23};

// Slots a built owner leaves empty on purpose, with the reason.
constexpr SlotDeliberate kDeliberate[] = {
    // Knob assignment sets, knob encoding and trackball handling of
    // "Panel Main V" come with the effect modules' knob work.
    {"CmdCtrlSlots_Get", "volAsgn_zvkDscrTallyProcAll", "knob assignment sets not built yet"},
    {"CmdCtrlSlots_Get", "volAsgn_qdeDscrTallyProcAll", "knob assignment sets not built yet"},
    {"PnlMain_Links", "PnlmainV_RapVolAsgnInit_Menu", "knob assignment sets not built yet"},
    {"PnlMain_Links", "PnlmainV_VolAsgn_CopyMenu2Tb", "knob assignment sets not built yet"},
    {"PnlmainV_ConvLinks", "volInfo_getCrntPara", "knob assignment sets not built yet"},
    {"PnlmainV_Links", "v_main_vol", "knob encoding not built yet"},
    {"PnlmainV_Links", "v_main_PNU_X_keyerVol", "knob encoding not built yet"},
    {"PnlmainV_Links", "v_main_tb_decod", "trackball handling not built yet"},
    // The work buffer's key hold records and the key rate kinds of the
    // macro events.
    {"SetupLinks_Get", "PnlBuf_SetUnlitLampLevel",
     "the trackball section's lamp values (1 dark, 2 low, 4 high) are the only lamp words the work buffer keeps: "
     "a glow level of 0 written there made the menu's DME channel query report unavailable channels as present; "
     "the controllers take the glow from the panel glow record"},
    {"Xpt_Links", "KeyTransRateKindGet", "read only into macro events (macro engine not built)"},
    // The ten-key's rate entry reads the auto transition rates through
    // these; their place in the switcher status image is not pinned yet.
    {"Tky_Links", "ZvkBuf_AutoTransRate", "place of the auto transition rate elements in the status image not pinned"},
    {"Tky_Links", "ZvkBuf_MeKeyRateFlag", "place of the key-rate flags in the status image not pinned"},
    {"Tky_Links", "ZvkBuf_KeyRateFlag", "place of the key-rate flags in the status image not pinned"},
    {"LgBlock_Neighbours", "Pnl_KeyXptHold_Clear", "no per-ME key hold record is kept: nothing writes or reads one"},
    // Timeline command numbers that no sender posts.
    {"Timeline_Slots", "cmd[14]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[30]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[33]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[34]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[43]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[79]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[80]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[81]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[82]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[83]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[84]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[85]", "no timeline command of this number"},
    {"Timeline_Slots", "cmd[86]", "no timeline command of this number"},
    {"Xpt_Links", "SS_EventDispatcher_unregisterReceiver",
     "the snapshot dispatcher has no unregistering: a pad keeps its receiver slot, and a pad made again reuses it"},
};

// Brings the two ways to excuse an empty slot together: by owner number, for all tables at once,
// or by table and slot name, with a reason. Both can apply to one slot:
// SS_EventDispatcher_unregisterReceiver belongs to 11, which is in kUnbuilt, and has its own entry
// too, so it stays explained after 11 is removed. The same holds for the cmd entries and 15. The
// counts come from std::size and follow the arrays by themselves.
constexpr SlotPolicy kPolicy{kUnbuilt, static_cast<int>(std::size(kUnbuilt)), kDeliberate,
                             static_cast<int>(std::size(kDeliberate))};
}  // namespace

// Hands over pointers, which stay valid for the whole run because kTables, kPolicy and the arrays
// behind them have static storage; they must not become locals of this function.
// Kesmund_InstallSubsystems calls it after its last installer, so whatever looks at the slots from
// then on sees what the installers have put there. The only link between this file and the others
// is this function; everything else is in the unnamed namespace.
void Kesmund_DescribeSlots() { SlotRegistry_Set(kTables, static_cast<int>(std::size(kTables)), &kPolicy); }
