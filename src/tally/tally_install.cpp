#include "tally/tally_install.h"

#include <algorithm>
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "common/syshooks.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "duv_apl/duv_apl_slots.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "rlnk_if/qwnet_recv.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/rtr_ctrl.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "macro/macro_cmdgen.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/ss_links.h"
#include "tally/gpi_action.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_buslink.h"
#include "slots/cmdset_slots.h"
#include "pnu_x_eff/eff_links.h"
#include "tally/sio_dispatch.h"
#include "tally/sio_port.h"
#include "tally/sio_setup.h"
#include "tally/sio_xpt.h"
#include "tally/tally_decode.h"
#include "tally/tally_ident.h"
#include "tally/tally_links.h"
#include "tally/tally_log.h"
#include "tally/tally_master.h"
#include "tally/tally_menu.h"
#include "tally/tally_send.h"
#include "tally/tally_setup.h"
#include "tally/tally_systally.h"
#include "tally/tally_thread.h"
#include "tally/tally_rtrxpt.h"
#include "tally/tally_xpt.h"
#include "lgblock/lgblock_slots.h"
#include "timeline/timeline_slots.h"

namespace {
uint8_t g_factory[setup_layout::kTallyPayload];
int ZvkId(int slot) {
  if (slot < 0 || slot > 1) return -1;
  const uint8_t id = tallyZvkID[slot];
  return id == 255 ? -1 : id;
}
// What the crosspoint tallies read of the tally setup: the name ids, a
// name set's destination numbering and the R-LNK wiring table.
void ZvkIdsForName(uint8_t out[2]) {
  out[0] = tallyZvkIDforName[0].load(std::memory_order_relaxed);
  out[1] = tallyZvkIDforName[1].load(std::memory_order_relaxed);
}
// The crosspoint tallies run on their own thread: they read the copy
// the Tally thread publishes, never the image it may be writing.
bool DestOfSet(int set, int* offset, int* width_type) { return tallySetup_SharedDest(set, offset, width_type); }
int Wiring(int index) { return tallySetup_SharedWiring(index); }
uint16_t* FixInfo(int unit, int entry) {
  if (unit < 0 || unit > 1 || entry < 0 || entry >= tally_decode::kOutputs) return nullptr;
  return tallyFixInfo[unit][entry];
}
uint8_t* CheckBuff() { return tallyproc_check_buff; }
bool PrimNum(int sw, int code, int* number) {
  uint16_t p = 0;
  if (!number || code < 0 || code > 0xFFFF || !getTallyTablePrimNum(sw, static_cast<uint16_t>(code), &p)) return false;
  *number = p;
  return true;
}
// What the router bus reads of the tally setup: the level bits, router
// offsets and widths of switcher positions A and B as last applied (the
// copy the Tally thread publishes, since "Rlnk" reads them too), and the
// master flag, and the custom crosspoint assignment's offsets and levels.
bool RlnkFacts(RlnkTallyFacts* out) {
  if (!out) return false;
  *out = RlnkTallyFacts{};
  for (int sw = 0; sw < 2; ++sw) {
    TallyRouterWiring w{};
    tallySetup_SharedRouter(sw, &w);
    out->sw_level_bit[sw] = w.level_bit;
    out->dst_offset[sw] = w.dst_offset;
    out->dst_width[sw] = w.dst_width;
    out->src_offset[sw] = w.src_offset;
    out->src_width[sw] = w.src_width;
    out->src_width_type[sw] = w.src_width_type;
    out->dst_width_type[sw] = w.dst_width_type;
  }
  customXptAssign_Facts(&out->mtx_src_offset, &out->mtx_dest_offset, out->mtx_level_bit, &out->mtx_level_bit_all);
  out->tally_master = tallymaster_flg;
  return true;
}
// The same, read on the Tally thread only.
bool RlnkState(RlnkTallyState* out) {
  if (!out) return false;
  for (int sw = 0; sw < 2; ++sw) {
    out->zvk_id[sw] = tallyZvkID[sw].load(std::memory_order_relaxed);
    for (int o = 0; o < tally_decode::kOutputs; ++o)
      out->aux[sw][o] = static_cast<uint16_t>(xptOutAuxAssign_get(sw, o));
  }
  out->pair_info_init = pair_info_init;
  out->setup_init = setup_init;
  out->pair_prim = &pair_prim[0][0][0];
  out->bus_block = &xptBusId_pnlStupBlock[0][0];
  return true;
}
// The router level (1..8, 0 none), input offset and input count of
// switcher 0/1 as last applied; false while its inputs are not placed.
bool SwInputs(int sw, int* level, int* offset, int* count) {
  TallyRouterWiring w{};
  if (!level || !offset || !count || !tallySetup_SharedRouter(sw, &w) || w.src_offset == 0xFFFF) return false;
  *level = w.level_bit ? __builtin_ctz(w.level_bit) + 1 : 0;
  *offset = w.src_offset;
  *count = w.src_width;
  return true;
}
// The name text of a panel primitive in the status image of unit 1 or 2.
bool SwerPrimName(int unit, int prim, uint8_t name[16]) {
  static constexpr uint8_t kNames[] = {0xB5};
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3PathElement(unit, 0xA1, kNames, 1, prim, &size);
  if (!e || size <= 7 || !name) return false;
  memset(name, 0, 16);
  memcpy(name, e + 7, std::min<size_t>(16, size - 7));
  return true;
}
int HookInit(int) { return tallyTask_startup(); }
int HookFin(int) { return tallyTask_deletemsg(); }
int HookTick(int) { return tallyTask_trig(); }
int HookLog(int) {
  TallyLog_Initialize();
  return 0;
}
}  // namespace

namespace {
// Router control's request sender, menu checks and QW-NET tables in the
// forms the tally side reads.
void BindRouterControl(TallyLinks& tl) {
  tl.rtrXptControlMessageSend = rtrCtrlXptRequestSend;
  tl.rtrCtrlMenu_ChkXptSelFlag = rtrCtrlMenu_ChkXptSelFlag;
  tl.rtrCtrlMenu_ChkSrcNameFlag = rtrCtrlMenu_ChkSrcNameFlag;
  tl.rtrCtrlMenu_ChkDstNameFlag = rtrCtrlMenu_ChkDstNameFlag;
  tl.rtrCtrlMenu_ChkProtectFlag = rtrCtrlMenu_ChkProtectFlag;
  tl.rtrCtrlMenu_SendStatus = rtrCtrlMenu_SendStatus;
  tl.Qwnet_SendChangeXpt = Qwnet_SendChangeXpt;
  tl.QwnetUtil_GetXptNumber = QwnetUtil_GetXptNumber;
  tl.QwnetUtil_SetEnableType = [](int index, int type, uint16_t number, uint8_t level, uint16_t gpi, uint8_t dcu) {
    QwnetUtil_SetEnableType(index, type, static_cast<int16_t>(number), level, static_cast<int16_t>(gpi), dcu);
  };
  tl.QwnetUtil_SetExternalBox = [](int box, uint16_t box_number, uint16_t first_output, uint8_t level,
                                   uint16_t first_bit) {
    QwnetUtil_SetExternalBox(box, static_cast<int16_t>(box_number), static_cast<int16_t>(first_output), level,
                             static_cast<int16_t>(first_bit));
  };
  tl.QwnetUtil_SetEnableNumber = [](int index, uint16_t number, uint8_t level) {
    QwnetUtil_SetEnableNumber(index, static_cast<int16_t>(number), level);
  };
  tl.QwnetUtil_GetEnableNumber = [](int entry, QwEnableNumber* out) {
    QwnetEnableNumberRec r;
    QwnetUtil_GetEnableNumber(entry, &r);
    out->number = static_cast<uint16_t>(r.number);
    out->level = r.value;
  };
  tl.QwnetUtil_GetEnableType = [](int entry, int type, QwEnableType* out) {
    QwnetEnableTypeRec r;
    QwnetUtil_GetEnableType(entry, type, &r);
    *out = {r.item, static_cast<uint16_t>(r.first), r.second, static_cast<uint16_t>(r.third), r.fourth};
  };
  tl.QwnetUtil_GetExternalBox = [](int box, QwExtBox* out) {
    QwnetExternalBoxRec r;
    QwnetUtil_GetExternalBox(box, &r);
    *out = {static_cast<uint16_t>(r.first), static_cast<uint16_t>(r.second), static_cast<uint16_t>(r.third), r.fourth};
  };
  tl.QwnetUtil_GetWiringSetup = [](int number, int level, QwWiring* out) {
    QwnetPortRec r;
    QwnetUtil_GetWiringSetup(number, level, &r);
    *out = {static_cast<uint16_t>(r.number), r.value};
  };
}
}  // namespace

void Tally_InstallHooks() {
  SysHook_Set(HK_LOG_TALLY, HookLog);
  SysHook_Set(HK_INIT_TALLY, HookInit);
  SysHook_Set(HK_FIN_TALLY, HookFin);
  SysHook_Set(HK_TICK_TALLY, HookTick);
  DcuIfSlots& dcu = DcuIf_Slots();
  dcu.dcu_init_req = dcu_init_req;
  dcu.TallyMsgq_SendSTally = TallyMsgq_SendSTally;
  PnlMainLinks& pm = PnlMain_Links();
  pm.Tally_ThreadRun = Tally_ThreadRun;
  pm.Tally_ThreadHalt = Tally_ThreadHalt;
  CmdCtrlSlots& cc = CmdCtrlSlots_Get();
  cc.TallyLog_Send_Put = TallyLog_Send_Put;
  cc.TallyLog_Recv_Put = TallyLog_Recv_Put;
  cc.tally_ZvkKind_check = tally_ZvkKind_check;
  cc.tallyZvkID = ZvkId;
  cc.tallyFixInfo = FixInfo;
  cc.stally_fixed_info_check = stally_fixed_info_check;
  cc.stally_auxname_info_check = stally_auxname_info_check;
  cc.checkZvkTallyCommand = checkZvkTallyCommand;
  cc.sw_pairNo_table_assign_req = sw_pairNo_table_assign_req;
  DuvAplSlots& da = DuvAplSlots_Get();
  da.tally_ZvkKind_DuvSwap_check = tally_ZvkKind_DuvSwap_check;
  da.stally_active_req = stally_active_req;
  da.Gpi_Trigger_initTally = Gpi_Trigger_initTally;
  da.tallyproc_check_buff = CheckBuff;
  // Router control sits below this library: its router-bus entries are
  // bound here, where both are visible.
  TallyLinks& tl = Tally_Links();
  tl.Get_p_descript = Get_p_descript;
  tl.rlnk_IsStation1 = [] { return me_adr.load() == 1; };
  tl.rlnk_TakeXptFlag = [] { return static_cast<int>(rlnk_xpt_flg.exchange(0)); };
  tl.rlnkTallyInit = rlnkTallyInit;
  tl.rlnkTallyMessageSend = rlnkTallyMessageSend;
  tl.sendPairAssignChang_toRlnk_id = sendPairAssignChang_toRlnk_id;
  tl.sendTypeName_toRlnk = sendTypeName_toRlnk;
  tl.sendLocalName_toRlnk = sendLocalName_toRlnk;
  tl.procTypeNameSendCheck = procTypeNameSendCheck;
  tl.sendLocalName_toRlnk_byReq = sendLocalName_toRlnk_byReq;
  tl.sendRlnkName_toSwer = sendRlnkName_toSwer;
  tl.rlnkt_SetLevelMask = rlnkt_SetLevelMask;
  tl.rtrCtrlMenu_SetAliasNameFlag = rtrCtrlMenu_SetAliasNameFlag;
  BindRouterControl(tl);
  // The DCU link sits below this library too.
  tl.setPIOAccessControl = [](int host, int block, const uint8_t* bytes) { setPIOAccessControl(host, block, bytes); };
  tl.sndAllTallyNetworkConfig = [] {
    for (int line : {0, 1}) sndAllTallyNetworkConfig(line, getTallySetup_SerialTallyNetwork(line));
  };
  // The serial editor protocol sits in this library, beside the tally.
  tl.notifySioInput = [](const uint8_t* frame, int length, int channel) { notifySioInput(frame, length, channel); };
  tl.addSioOutputData = [](int index, const uint8_t* frame, int length) { addSioOutputData(index, frame, length); };
  // The serial port setup sits in this library, beside the tally image.
  tl.detectBadData_TallySetup_SerialPort = detectBadData_TallySetup_SerialPort;
  tl.initSerialPortSetupTallyBack = initSerialPortSetupTallyBack;
  tl.SerialPortSetup_WriteToMenu = SerialPortSetup_WriteToMenu;
  dcu.resetDcuAttachmentFlag = resetDcuAttachmentFlag;
  dcu.recvIf520SioProtocol = recvIf520SioProtocol;
  dcu.recvIf520SioCtrl = recvIf520SioCtrl;
  dcu.tallymaster_flg = [] { return tallymaster_flg != 0; };
  dcu.Gpi_Trigger_SetScuErrFlag = Gpi_Trigger_SetScuErrFlag;
  dcu.Gpi_Trigger_ClearScuErrFlag = Gpi_Trigger_ClearScuErrFlag;
  Eff_Links().devNo_Setup_PortNo = devNo_Setup_PortNo;
  RlnkSlots& rs = Rlnk_Slots();
  rs.rlnkTallyFacts = RlnkFacts;
  rs.rlnkTallyState = RlnkState;
  // Taken only while it still asks for a rebuild: a 0 written meanwhile
  // by the tally's own reset stays.
  rs.rlnkPairInfoTaken = [] {
    uint8_t asked = 2;
    pair_info_init.compare_exchange_strong(asked, 1);
  };
  rs.rlnkTakeOutAssignChange = [] {
    const bool changed = outPutAssign_chengreq_flag != 0;
    outPutAssign_chengreq_flag = 0;
    return changed;
  };
  rs.swerPrimName = SwerPrimName;
  rs.sendMess_rov3 = sendMess_rov3;
  // Router crosspoint requests, results and reports.
  rs.sw_xpt_chgreq = sw_xpt_chgreq;
  rs.customXptAssignRequest = customXptAssignRequest;
  rs.sw_xpt_chgresult = sw_xpt_chgresult;
  rs.xptBuffClear_forRlnk = xptBuffClear_forRlnk;
  rs.customXptAssignBuffClear_forRlnk = customXptAssignBuffClear_forRlnk;
  // The program-out mode of the MEs and the DCUs' option information.
  cc.xptTally_getPgmOutMode = xptTally_getPgmOutMode;
  cc.prg2modeCheck = prg2modeCheck;
  cc.dcuOptinInfomationReport = dcuOptinInfomationReport;
  cc.rov3_extBusLinkRequestMe = rov3_extBusLinkRequestMe;
  cc.Gpi_PanelStatus = Gpi_PanelStatus;
  CmdSetSlots_Get().extBusLinkRequest = extBusLinkRequest;
  LgBlock_Neighbours().prg2modeCheck = prg2modeCheck;
  PnlCmd_Links().getDcuModel = getDcuModel;
  rs.tallySetup_SRAMfromDescriptName = tallySetup_SRAMfromDescriptName;
  rs.tallySetup_DescriptNamefromSRAM = tallySetup_DescriptNamefromSRAM;
  SetupLinks& st = SetupLinks_Get();
  st.setTally_GpiMaster = setTally_GpiMaster;
  st.tallySetup_fldatafromSRAM = tallySetup_fldatafromSRAM;
  st.tallySetup_DescriptNamefromSRAM = tallySetup_DescriptNamefromSRAM;
  st.SndVideoFormatDCU = SndVideoFormatDCU;
  st.prg2modeCheck = prg2modeCheck;
  st.xptTally_getPgmOutMode = xptTally_getPgmOutMode;
  st.reqTallySetup_SerialPort = reqTallySetup_SerialPort;
  XptTlyLinks& xt = XptTly_Links();
  xt.fldataSW_inputs = SwInputs;
  xt.tallyZvkIDforName = ZvkIdsForName;
  xt.fldataSW_dest = DestOfSet;
  xt.fldata_wiring = Wiring;
  xt.xptOutAuxAssign = xptOutAuxAssign_get;
  xt.getTallyTablePrimNum = PrimNum;
  // A bus's high tally changed: its crosspoint goes to the editors again.
  xt.setSendFlag_SerialOut = setSendFlag_SerialOut;
  // The on-air system tally and its bank tables.
  xt.sysTallyGetZvk = [](const SysTallyQuery_t* q) { return sysTallyGetZvk(&q->kind); };
  xt.sysTallyGetQde = [](int bit, const SysTallyQuery_t* q) { return sysTallyGetQde(bit, &q->kind); };
  xt.sysTallyGetDme = [](const SysTallyQuery_t* q) { return sysTallyGetDme(&q->kind); };
  xt.bus_index_of_bank = [](int bank) {
    return bank >= 0 && bank < systally::kBanks && bus_num_in_bank[bank] ? int{bus_index_of_bank[bank]} : -1;
  };
  xt.bus_ssp_local = [](int index) {
    return index >= 0 && index < systally::kBusSlots && bus_ssp_local[index] != systally::kNoBus
               ? int{bus_ssp_local[index]}
               : -1;
  };
  // GPI engine and setup items.
  pm.genmsg[PGS_tallyStupCmd_decode] = tallyStupCmd_Post;
  cc.Gpi_MakSwrInpMsg = Gpi_Make_PrcInPort;
  cc.Gpi_SndSwrInpMsg = Gpi_Send_PrcInPort;
  PnlCmd_Links().setGpiEnableControl_DcuInput = setGpiEnableControl_DcuInput;
  TimelineSlots& tls = Timeline_Slots();
  tls.Gpi_Trigger = Gpi_Trigger;
  tls.notifyGpiOutAction = notifyGpiOutAction;
  tls.Gpi_Trigger_SetRunFlag = Gpi_Trigger_SetRunFlag;
  MacroCmdLinks& mc = MacroCmd_Links();
  mc.notifyGpiTestFire = notifyGpiTestFire;
  mc.Get_GpiRegionId = Get_GpiRegionId;
  // The macro engine passes the region first.
  mc.notifyGpiOutAction = [](int region, int event) { notifyGpiOutAction(event, region); };
  SnapshotLinks& ss = Snapshot_Links();
  ss.Get_GpiRegionId = Get_GpiRegionId;
  ss.notifyGpiOutActionReg = notifyGpiOutActionReg;
  // The shot box's GPI test fire (box 0 is the DCU), its FTB cancel
  // notification and the panel GPI enable of the engineering keys.
  ss.notifyGpiTestFire = notifyGpiTestFire;
  ss.notifyGpiOutAction = notifyGpiOutAction;
  ss.setGpiEnableControl_DcuInput = setGpiEnableControl_DcuInput;
  // The panel's view of the switcher's video format.
  PnlMain_Links().VideoFormatSWR2PNL = VideoFormatSWR2PNL;
  CmdSetSlots_Get().VideoFormatSWR2PNL = [](int* first, int* second, int* third) {
    uint8_t f[3];
    const int found = VideoFormatSWR2PNL(f);
    *first = f[0];
    *second = f[1];
    *third = f[2];
    return found;
  };
  tallySetup_FactoryPayload(g_factory, sizeof g_factory);
  SetupFactory_SetPayload(2, g_factory, sizeof g_factory);
}
