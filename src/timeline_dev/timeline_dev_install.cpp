/*
 * Connects the device control code with the libraries around it by storing function pointers in
 * their link tables. Calls run both ways: the timeline, tally, panel and keyframe tables receive
 * functions implemented for devices, while the TlDevLinks, TlDevRunLinks and MiscCodecLinks tables
 * receive what the device code calls elsewhere. Most entries are plain assignments; small lambdas
 * stand in where arguments are reordered, results are translated or records are unpacked. Numbered
 * timeline commands go into the cmd table, whose handlers get a raw payload pointer without a
 * length. Four bind functions are called directly and do their own registration.
 */
#include "timeline_dev/timeline_dev_install.h"

#include <cstring>

#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "keyframe/kf_bkgd.h"
#include "macro/macro_buf.h"
#include "macro/macro_mme.h"
#include "macro/macro_run.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "timeline_dev/tl_devwork.h"
#include "slots/cmd_ctrl_slots.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/ss_links.h"
#include "tally/gpi_trigger.h"
#include "tally/sio_port.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_filemsg.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_status.h"
#include "timeline_dev/tl_amp.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tl_mancmd.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_pbusreg.h"
#include "snapshot/ss_rtrcmd.h"
#include "timeline_dev/tl_dveous.h"
#include "timeline_dev/tl_esbus.h"
#include "timeline_dev/tl_odetics.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_eff/dev_transport.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_ddr.h"
#include "timeline_dev/tl_devfile.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vdcpman.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_vtrspd.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tldev_links.h"
#include "timeline_dev/tl_devreg.h"
#include "timeline_dev/tl_macroreg.h"
#include "timeline_dev/tl_misccodec.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_store.h"
#include "pnu_x_eff/eff_links.h"
#include "slots/pnlmain_slots.h"

namespace {
// Reads a value of type T from any byte offset. The copy avoids a misaligned access, which a
// pointer cast would risk because command payloads are packed. T must be trivially copyable, and
// the bytes are taken in host order.
template <typename T>
T at(const uint8_t* p, size_t offset) {
  T v;
  memcpy(&v, p + offset, sizeof v);
  return v;
}
// Commands 48 to 50: mode, devices (16-bit), channels and pairs (32-bit),
// value (signed 16-bit), in host order.
template <void (*Fn)(uint8_t, uint16_t, uint32_t, uint32_t, int16_t)>
void speed_cmd(const uint8_t* p) {
  // The offsets are the running sum of the field sizes: 1, then 1 + 2 = 3, 3 + 4 = 7 and 7 + 4 =
  // 11. The payload is therefore 13 bytes without padding, and changing one width moves every
  // later field. As the handler is a template argument, each instance is an ordinary function that
  // fits a command slot.
  Fn(p[0], at<uint16_t>(p, 1), at<uint32_t>(p, 3), at<uint32_t>(p, 7), at<int16_t>(p, 11));
}
}  // namespace

// Fills the tables in one pass. The stored pointers are not called here, apart from the bind
// functions, so the order matters mainly where two writers share a table. When a slot is assigned
// twice, the later assignment wins.
void TimelineDev_InstallHooks() {
  // The trackball's DEV display shows the rewind in- and out-points.
  TbTly_Links().TLKF_DevGetCurRewIn = [](int device, TcPos_t* out) { return TLKF_DevGetCurRewIn(device, out) == 1; };
  // Only a result of exactly 1 counts as success; any other code becomes false.
  TbTly_Links().TLKF_DevGetCurRewOut = [](int device, TcPos_t* out) { return TLKF_DevGetCurRewOut(device, out) == 1; };
  TimelineSlots& tl = Timeline_Slots();
  // The timeline reaches the DCU side through these four: initialisation, host check, status
  // polling and command sending. Decoding of the answers is connected separately, in the command
  // handler's table below.
  tl.TLKF_DcuLocalInit = TLKF_DcuLocalInit;
  tl.TLKF_DcuCheckHost = TLKF_DcuCheckHost;
  tl.TLKF_DcuStatusSense = TLKF_DcuStatusSense;
  tl.TLKF_DcuSendCommand = TLKF_DcuSendCommand;
  // What the timeline's device status getters read.
  tl.TLMC_GetUnitPort = TLMC_GetUnitPort;
  tl.TLMC_CvtPhsPort = TLMC_CvtPhsPort;
  // This slot hands out the setup record itself. The effect modules get an entry of the same name
  // near the end that unpacks two bytes of it instead.
  tl.TLMC_GetSioDevInf = TLMC_GetSioDevInf;
  tl.duv2Apl_checkDev = duv2Apl_checkDev;
  tl.TLKF_VtrGetStopStatus = TLKF_VtrGetStopStatus;
  tl.TLKF_VtrGetPlayStatus = TLKF_VtrGetPlayStatus;
  tl.TLKF_VtrGetRecStatus = TLKF_VtrGetRecStatus;
  tl.TLKF_VtrGetCueupStatus = TLKF_VtrGetCueupStatus;
  tl.TLKF_VtrGetRewStatus = TLKF_VtrGetRewStatus;
  tl.TLKF_VtrGetFFStatus = TLKF_VtrGetFFStatus;
  tl.TLKF_VtrGetCueupEndStatus = TLKF_VtrGetCueupEndStatus;
  tl.TLKF_VtrGetCurrentTime = TLKF_VtrGetCurrentTime;
  tl.TLKF_VtrGetStatus = TLKF_VtrGetStatus;
  tl.TLKF_DevGetPortStatus = TLKF_DevGetPortStatus;
  tl.TLMC_DDRGetCurrentFilename = [](int u, int p, char* out) { return TLMC_DDRGetCurrentFilename(u, p, out); };
  tl.TLMC_VdcpGetCurrentFilename = [](int u, int p, char* out) { return TLMC_VdcpGetCurrentFilename(u, p, out); };
  tl.getDeviceRecStatus = getDeviceRecStatus;
  // The index into cmd is the command number. This handler is given the payload pointer unchanged,
  // while the ones below unpack their arguments first.
  tl.cmd[59] = TLMC_RecvPortTrigger;
  // Command 47 uses just the first payload byte, the mode.
  tl.cmd[47] = [](const uint8_t* p) { TLMC_RecvSetCtrlMode(p[0]); };
  tl.cmd[48] = speed_cmd<TLMC_RecvJog>;
  tl.cmd[49] = speed_cmd<TLMC_RecvShuttle>;
  tl.cmd[50] = speed_cmd<TLMC_RecvVariable>;
  // Command 66: devices (16-bit), source index, on, sensitivity.
  tl.cmd[66] = [](const uint8_t* p) { TLMC_RecvSetFineMode(at<uint16_t>(p, 0), p[2], p[3], p[4]); };
  // Each DCU answer is decoded against one copy of the port setup's DCU
  // copies (the decoder runs on "Cmd Handler", which also replaces them).
  CmdCtrlSlots_Get().TLKF_DcuCmdDecode = [](int host, const uint8_t* frame, int size) {
    // Has to stay ahead of the decoder call, because the decoder reads the copy that this call
    // takes.
    SioPort_PassBegin();
    TLKF_DcuCmdDecode(host, frame, size);
  };
  // The same host lookup is given to the tally code and to the DCU interface, so both resolve a
  // host in the same way.
  Tally_Links().getDcuHost = getDcuHost;
  DcuIf_Slots().getDcuHost = getDcuHost;
  // The snapshot code shares the device check that the timeline received above, and gets the P2
  // check in addition.
  Snapshot_Links().duv2Apl_checkDev = duv2Apl_checkDev;
  Snapshot_Links().duv2Apl_checkP2 = duv2Apl_checkP2;
  // From here the direction turns: these entries are what the device code itself calls through its
  // links.
  TlDevLinks& dev = TlDev_Links();
  dev.TLKF_VtrDeviceSense = TLKF_VtrDeviceSense;
  dev.TLKF_VtrCmdDecode = TLKF_VtrCmdDecode;
  dev.TLKF_VtrLocalInit = TLKF_VtrLocalInit;
  dev.TLKF_VtrReqStatusAll = TLKF_VtrReqStatusAll;
  dev.TLKF_VdcpDeviceSense = TLKF_VdcpDeviceSense;
  dev.TLKF_VdcpCmdDecode = TLKF_VdcpCmdDecode;
  dev.TLKF_VdcpLocalInit = TLKF_VdcpLocalInit;
  dev.TLMC_VdcpGetStatus = TLMC_VdcpGetStatus;
  dev.vdcp_is_config_of_name_by_phs = vdcp_is_config_of_name_by_phs;
  dev.vdcp_get_looprecue_mode = vdcp_get_looprecue_mode;
  // The VDCP wrappers return nothing, so a result of the wrapped function would not reach the
  // caller. The arguments are forwarded in the same order, and the same holds for the disk
  // recorder and ES-Bus wrappers further down.
  dev.TLMC_RecvVdcpPlay = [](int pr, int u, int p) { TLMC_RecvVdcpPlay(pr, u, p); };
  dev.TLMC_RecvVdcpStop = [](int pr, int u, int p) { TLMC_RecvVdcpStop(pr, u, p); };
  dev.TLMC_RecvVdcpStill = [](int pr, int u, int p) { TLMC_RecvVdcpStill(pr, u, p); };
  dev.TLMC_RecvVdcpContinue = [](int pr, int u, int p) { TLMC_RecvVdcpContinue(pr, u, p); };
  dev.TLMC_RecvVdcpVar = [](int pr, int u, int p, const uint8_t* s) { TLMC_RecvVdcpVar(pr, u, p, s); };
  dev.TLMC_RecvVdcpOpen = [](int pr, int u, int p, const char* n) { TLMC_RecvVdcpOpen(pr, u, p, n); };
  dev.vdcpPrepareLoopRecue = [](int pr, int u, int p, int k) { vdcpPrepareLoopRecue(pr, u, p, k); };
  dev.TLKF_VdcpCnvSpeed = TLKF_VdcpCnvSpeed;
  dev.tlVDCPCmdOut = tlVDCPCmdOut;
  // The manual jog, shuttle and variable commands are stored directly, without a wrapper, so their
  // signatures must match the link types exactly.
  dev.TLMC_RecvVdcpManJog = TLMC_RecvVdcpManJog;
  dev.TLMC_RecvVdcpManShuttle = TLMC_RecvVdcpManShuttle;
  dev.TLMC_RecvVdcpManVar = TLMC_RecvVdcpManVar;
  dev.TLMC_VdcpIsFineJog = TLMC_VdcpIsFineJog;
  dev.vdcp_IsFineSence = vdcp_IsFineSence;
  dev.TLMC_VdcpSetFineMode = TLMC_VdcpSetFineMode;
  dev.TLMC_VdcpJogCntClear = TLMC_VdcpJogCntClear;
  dev.TLMC_VdcpCalJogFine = TLMC_VdcpCalJogFine;
  dev.TLMC_VdcpMakeJogCmd = TLMC_VdcpMakeJogCmd;
  dev.TLKF_VtrSpeedControl = TLKF_VtrSpeedControl;
  // Odetics, AMP and DVEous ports.
  dev.TLKF_OdeticsDeviceSense = TLKF_OdeticsDeviceSense;
  dev.tlOdeticsCmdOut = tlOdeticsCmdOut;
  dev.TLKF_AmpDeviceSense = TLKF_AmpDeviceSense;
  dev.TLMC_AmpGetStatus = TLMC_AmpGetStatus;
  dev.tlAmpCmdOut = tlAmpCmdOut;
  dev.TLKF_DVEousDeviceSense = TLKF_DVEousDeviceSense;
  // Takes one argument more than the VDCP wrappers: d comes between pr and the unit and port.
  dev.TLMC_RecvDVEousRecall = [](int pr, int d, int u, int p, const char* n) { TLMC_RecvDVEousRecall(pr, d, u, p, n); };
  // Disk recorders and the file and folder requests; the menu answers
  // are built by the timeline.
  dev.TLMC_sendFileListStart = TLMC_sendFileListStart;
  dev.TLMC_sendFileListStatus = TLMC_sendFileListStatus;
  dev.TLMC_sendFileListEnd = TLMC_sendFileListEnd;
  dev.TLMC_sendFileOpenStatus = TLMC_sendFileOpenStatus;
  dev.TLMC_sendFileNameStatus = TLMC_sendFileNameStatus;
  dev.TLMC_sendFolderListStart = TLMC_sendFolderListStart;
  dev.TLMC_sendFolderListStatus = TLMC_sendFolderListStatus;
  dev.TLMC_sendFolderListEnd = TLMC_sendFolderListEnd;
  dev.TLMC_sendFolderChangeStatus = TLMC_sendFolderChangeStatus;
  dev.TLMC_sendFolderNameStatus = TLMC_sendFolderNameStatus;
  dev.TLKF_Sd9pDeviceSense = TLKF_Sd9pDeviceSense;
  dev.TLKF_Sd9pCmdDecode = TLKF_Sd9pCmdDecode;
  dev.tlDDRCmdOut = tlDDRCmdOut;
  // Play and variable take an additional argument h before the speed data, which stop and still do
  // not have.
  dev.TLMC_RecvSd9pPlay = [](int pr, int u, int p, int h) { TLMC_RecvSd9pPlay(pr, u, p, h); };
  dev.TLMC_RecvSd9pVar = [](int pr, int u, int p, int h, const uint8_t* s) { TLMC_RecvSd9pVar(pr, u, p, h, s); };
  dev.TLMC_RecvSd9pStop = [](int pr, int u, int p) { TLMC_RecvSd9pStop(pr, u, p); };
  dev.TLMC_RecvSd9pStill = [](int pr, int u, int p) { TLMC_RecvSd9pStill(pr, u, p); };
  dev.TLMC_RecvSd9pJog = TLMC_RecvSd9pJog;
  dev.TLMC_RecvSd9pShuttle = TLMC_RecvSd9pShuttle;
  dev.TLMC_CvtSd9pVarPulse = TLMC_CvtSd9pVarPulse;
  dev.TLMC_Sd9pSetFineMode = TLMC_Sd9pSetFineMode;
  dev.TLMC_Sd9pJogCntClear = TLMC_Sd9pJogCntClear;
  dev.TLMC_Sd9pCalJogFine = TLMC_Sd9pCalJogFine;
  dev.TLMC_Sd9pMakeJogCmd = TLMC_Sd9pMakeJogCmd;
  // File requests use commands 54 to 57 and folder requests 87 to 89. Each handler unpacks the
  // payload itself, so the layout is not visible here.
  tl.cmd[54] = TLMC_RecvFileList;
  tl.cmd[55] = TLMC_RecvFileOpen;
  tl.cmd[56] = TLMC_RecvFileName;
  tl.cmd[57] = TLMC_RecvFileClose;
  tl.cmd[87] = TLMC_RecvFolderList;
  tl.cmd[88] = TLMC_RecvFolderChange;
  tl.cmd[89] = TLMC_RecvFolderName;
  // Goes to the panel status code, which checks the file status through its own link table.
  PnlStatus_Links().TLMC_FileStatusCheck = TLMC_FileStatusCheck;
  // The DCU link's requests and the tally setup (libraries below this one).
  dev.getTallySetup_SerialTallyNetwork = [](int network) { return static_cast<int>(getTallySetup_SerialTallyNetwork(network)); };
  // The device code sets GPI outputs through this entry. The opposite direction, the tally code
  // filling the GPI buffer, is connected further down with TLKF_SetGpiBuf.
  dev.Gpi_SetOutData = Gpi_SetOutData;
  dev.askDcuAppInfo = askDcuAppInfo;
  dev.askDcuBoardStatus = [](int board, int host) { askDcuBoardStatus(board, host); };
  dev.askDcuHardWareStatus = [](int board, int host) { askDcuHardWareStatus(board, host); };
  dev.sndDcuTallyNetworkConfig = sndDcuTallyNetworkConfig;
  // The serial port setup (in the tally library): what device each port
  // carries once its DCU confirmed it, and the device numbers.
  dev.Pnlmain_GetSioPortSetup_Effective = Pnlmain_GetSioPortSetup_Effective;
  dev.Pnlmain_GetSioPortSetup_CurrentDcu = Pnlmain_GetSioPortSetup_CurrentDcu;
  dev.getSioScu_SerialPortSetup = getSioScu_SerialPortSetup;
  dev.devNo_Setup_PortNo = devNo_Setup_PortNo;
  dev.devNo_Setup_DevNo = [](int port) {
    // A negative device number is turned into 255, so a lookup that gives -1 returns 255 while 3
    // stays 3. Callers of this link must test for 255 and not for a value below zero.
    const int d = devNo_Setup_DevNo(port);
    return d < 0 ? 255 : d;
  };
  dev.getSioName_SerialPortSetup = getSioName_SerialPortSetup;
  dev.sndDcuNetworkConfig = sndDcuNetworkConfig;
  dev.notifyTallySetup_DdrType = notifyTallySetup_DdrType;
  dev.setTallySetup_VdcpLoopMode = setTallySetup_VdcpLoopMode;
  dev.setTallySetup_VdcpRecueMode = setTallySetup_VdcpRecueMode;
  // The menu's disk recorder type report reads the port status of a DDR.
  Tally_Links().TLMC_GetPortStatus = [](int phys, int* out) {
    int unit = 0, port = 0;
    // The tests run from left to right and stop at the first failure: the conversion has to
    // succeed before unit and port mean anything, and the port type is asked only for a port that
    // could be converted. A null out, an unknown port or a port that is not a DDR gives 0.
    if (!out || !TLMC_CvtPhsPort(phys, &unit, &port) || TLDCU_PortType(phys) != DCU_DEV_DDR) return 0;
    return TLKF_DevGetPortStatus(unit, port, out);
  };
  // Manual machine control, manual play and stop, the timeline macro
  // channel and its retries; the macro engine (below this library).
  TLMC_ManCmdBind(tl.cmd);
  // TLMC_ManCmdBind above is handed the whole command table after the single entries were set.
  // Should it write one of those numbers too, its handler replaces the one assigned earlier, so
  // moving the call would change which one stays.
  tl.TL_InitRetryData = TL_InitRetryData;
  // Each field tick and each command the timeline takes reads the serial
  // port setup's DCU copies from one copy taken as it begins.
  tl.TL_PassBegin = SioPort_PassBegin;
  // Retries run through this slot; their data is set up through TL_InitRetryData above.
  tl.TL_ExecRetry = TL_ExecRetry;
  tl.TL_GetPlayDelay = TL_GetPlayDelay;
  tl.TL_GetStopDelay = TL_GetStopDelay;
  tl.TL_GetRecDelay = TL_GetRecDelay;
  // The macro functions are called through links because the macro engine belongs to another
  // library. Recall, the event counter and the register check come from its own interface, the
  // last two from the Mme side.
  dev.Macro_Recall_OffEdit = Macro_Recall_OffEdit;
  dev.MacroKfEventCounter = MacroKfEventCounter;
  dev.Macro_Register_Exist = Macro_Register_Exist;
  dev.Mme_macroTake = Mme_macroTake;
  dev.Mme_macroAllStop = Mme_macroAllStop;
  // Run and rewind data, P-BUS triggers and GPI outputs.
  tl.TL_MakeRunData = TL_MakeRunData;
  // Building, starting and delay queries are separate slots, so the timeline can ask for run,
  // rewind and recall delays without starting anything through the same entry.
  tl.TL_MakeRewData = TL_MakeRewData;
  tl.TL_StartRunData = TL_StartRunData;
  tl.TL_RecallDataSet = TL_RecallDataSet;
  tl.TL_GetRunDelay = TL_GetRunDelay;
  tl.TL_GetRewDelay = TL_GetRewDelay;
  tl.TL_GetRclDelay = TL_GetRclDelay;
  tl.TLKF_DcuAutoExecEnd = TLKF_DcuAutoExecEnd;
  Tally_Links().TLKF_SetGpiBuf = TLKF_SetGpiBuf;
  // What the run and rewind builders take from the manual device control.
  TlDevRunLinks& run = TlDevRun_Links();
  // A table of its own for the run and rewind builders. It refers to shared storage, so the
  // entries remain in force after this function returns.
  run.TLKF_VtrStill = TLKF_VtrStill;
  run.tlMakeTLMacroRunData = tlMakeTLMacroRunData;
  run.tlSetTLMacroRewData = tlSetTLMacroRewData;
  run.tlGetTLMacro1stDTB = tlGetTLMacro1stDTB;
  run.tlTLMacro_TrackReset = tlTLMacro_TrackReset;
  run.odetics_is_fixed_id = odetics_is_fixed_id;
  run.TLMC_GetCurrentFilename = TLMC_GetCurrentFilename;
  // This one goes into the general device table, although the lines around it fill the run links.
  dev.TLMC_RecvDVEousClose = TLMC_RecvDVEousClose;
  run.TLKF_GetSd9pFileHandle = TLKF_GetSd9pFileHandle;
  run.ddrCurHandle = ddrCurHandle;
  run.ddrReportedDelays = ddrReportedDelays;
  run.pnlMain_getRecueLoopSelMap = pnlMain_getRecueLoopSelMap;
  // The manual machine control's disk recorder commands.
  dev.TLKF_Sd9pGetPlayDelay = TLKF_Sd9pGetPlayDelay;
  // Record, rewind, fast forward and standby off accept a first argument and drop it, as the
  // functions behind them take only unit and port. All stop and cue-up below do pass it on.
  dev.TLMC_RecvSd9pRec = [](int, int u, int p) { TLMC_RecvSd9pRec(u, p); };
  dev.TLMC_RecvSd9pRew = [](int, int u, int p) { TLMC_RecvSd9pRew(u, p); };
  dev.TLMC_RecvSd9pFF = [](int, int u, int p) { TLMC_RecvSd9pFF(u, p); };
  dev.TLMC_RecvSd9pStbOff = [](int, int u, int p) { TLMC_RecvSd9pStbOff(u, p); };
  dev.TLMC_RecvSd9pAllStop = [](int pr, int u, int p) { TLMC_RecvSd9pAllStop(pr, u, p); };
  dev.TLMC_RecvSd9pCueup = [](int pr, int u, int p, int h, int with, int type, const uint8_t* pos) {
    // The handle is cut to its low 8 bits here: 0x101 would arrive as 1, so callers have to stay
    // within 0 to 255.
    TLMC_RecvSd9pCueup(pr, u, p, static_cast<uint8_t>(h), with, type, pos);
  };
  // ES-Bus digital carts and the answers of ESAM ports.
  dev.esbus_deviceSense = esbus_deviceSense;
  dev.esbus_recvMessage = esbus_recvMessage;
  dev.esam_recvMessage = esam_recvMessage;
  dev.esbus_snd_play = [](int pr, int u, int p) { esbus_snd_play(pr, u, p); };
  dev.esbus_snd_stop = [](int pr, int u, int p) { esbus_snd_stop(pr, u, p); };
  dev.esbus_snd_rec = [](int pr, int u, int p) { esbus_snd_rec(pr, u, p); };
  // The 32-bit id is the form that the name conversion below produces, so a cart name is
  // translated before it is selected.
  dev.esbus_snd_select = [](int pr, int u, int p, int mode, uint32_t id, int play) {
    esbus_snd_select(pr, u, p, mode, id, play);
  };
  // Two things change on the way through: the arguments swap places, and the result is inverted.
  // The function reports success as 0, whereas users of this link expect 1 for a valid name and 0
  // for any other outcome.
  dev.esbus_trans_ID_asc2hex = [](const char* name, uint32_t* id) { return esbus_trans_ID_asc2hex(id, name) == 0 ? 1 : 0; };
  dev.esbus_check_PlayMode = esbus_check_PlayMode;
  // The keyframe engine asks which work buffers report their changes.
  KfBkgd_Links().DEV_is_devTallyBack = DEV_is_devTallyBack;

  // The menu's command tree of the devices' register data: its rows, the
  // panel main's decode and reply pass, and the tally requests of the
  // keyframe engine, the effect modules and the timeline.
  DEV_RegCodecBind();
  // These are calls, not assignments: each one registers its own part of the register data's
  // command tree at once.
  DEV_PbusRegCodecBind();
  TLMacro_RegCodecBind();
  // Group 19: the router snapshot memory's command terms (the snapshot
  // library lies below this one).
  MiscCodecLinks& misc = MiscCodec_Links();
  // Each entry supplies one router or hold-attribute command term. The codec knows these terms
  // only through this table, so a new command of the group needs both a field there and an
  // assignment here.
  misc.SS_RTRLabelCmd_getCmdTerm = SS_RTRLabelCmd_getCmdTerm;
  misc.SS_RTRStatusCmd_getCmdTerm = SS_RTRStatusCmd_getCmdTerm;
  misc.SS_RTRCurRegCmd_getCmdTerm = SS_RTRCurRegCmd_getCmdTerm;
  misc.SS_XptHoldAttrCmd_getCmdTerm = SS_XptHoldAttrCmd_getCmdTerm;
  misc.SS_XptHoldAttrAllCmd_getCmdTerm = SS_XptHoldAttrAllCmd_getCmdTerm;
  misc.SS_RTRDeleteCmd_getCmdTerm = SS_RTRDeleteCmd_getCmdTerm;
  misc.SS_RTRCopyCmd_getCmdTerm = SS_RTRCopyCmd_getCmdTerm;
  misc.SS_RTRMoveCmd_getCmdTerm = SS_RTRMoveCmd_getCmdTerm;
  misc.SS_RTRSwapCmd_getCmdTerm = SS_RTRSwapCmd_getCmdTerm;
  misc.SS_RTRDeleteByForceCmd_getCmdTerm = SS_RTRDeleteByForceCmd_getCmdTerm;
  // The shot box (13) and master (15) command processors.
  misc.SB_ShotBoxLabelCmd_initCmdProc = SB_ShotBoxLabelCmd_initCmdProc;
  // Unlike the group above, which supplies command terms, these entries initialise command
  // processors. Copy, move, swap, delete and forced delete come once for shot box registers and
  // once more for master registers below.
  misc.SB_ShotBoxCurRegCmd_initCmdProc = SB_ShotBoxCurRegCmd_initCmdProc;
  misc.SB_ShotBoxAttrCmd_initCmdProc = SB_ShotBoxAttrCmd_initCmdProc;
  misc.SB_ShotBoxContentsCmd_initCmdProc = SB_ShotBoxContentsCmd_initCmdProc;
  misc.SB_ShotBoxContentsKssCmd_initCmdProc = SB_ShotBoxContentsKssCmd_initCmdProc;
  misc.SB_ShotBoxRecallCmd_initCmdProc = SB_ShotBoxRecallCmd_initCmdProc;
  misc.SB_ShotBoxCopyCmd_initCmdProc = SB_ShotBoxCopyCmd_initCmdProc;
  misc.SB_ShotBoxMoveCmd_initCmdProc = SB_ShotBoxMoveCmd_initCmdProc;
  misc.SB_ShotBoxDeleteCmd_initCmdProc = SB_ShotBoxDeleteCmd_initCmdProc;
  misc.SB_ShotBoxSwapCmd_initCmdProc = SB_ShotBoxSwapCmd_initCmdProc;
  misc.SB_ShotBoxDeleteByForceCmd_initCmdProc = SB_ShotBoxDeleteByForceCmd_initCmdProc;
  // The master set mirrors the shot box set, but it has no recall or separate Kss contents entry.
  misc.MSS_MasterLabel_initCmdProc = MSS_MasterLabel_initCmdProc;
  misc.MSS_MasterAttribute_initCmdProc = MSS_MasterAttribute_initCmdProc;
  misc.MSS_MasterContents_initCmdProc = MSS_MasterContents_initCmdProc;
  misc.MSS_MasterCurrentRegister_initCmdProc = MSS_MasterCurrentRegister_initCmdProc;
  misc.MSS_MasterCopy_initCmdProc = MSS_MasterCopy_initCmdProc;
  misc.MSS_MasterMove_initCmdProc = MSS_MasterMove_initCmdProc;
  misc.MSS_MasterDelete_initCmdProc = MSS_MasterDelete_initCmdProc;
  misc.MSS_MasterSwap_initCmdProc = MSS_MasterSwap_initCmdProc;
  misc.MSS_MasterDeleteByForce_initCmdProc = MSS_MasterDeleteByForce_initCmdProc;
  // The panel main receives the codec's entry points after the command terms and processors above
  // have been filled in. Keep this order, so that a call through them does not meet links that are
  // still unset.
  PnlMain_Links().miscCodecTbl_decode = miscCodecTbl_decode;
  PnlMain_Links().miscCodecTbl_sendTally = miscCodecTbl_sendTally;
  PnlMain_Links().miscCodecTbl_runLocked = miscCodecTbl_runLocked;
  // The store code names only the channel, and the second argument is fixed at 0. The panel
  // keyframe mirror below gets the same function with both arguments open.
  KfStore_Links().DEV_vtrDelayTallyRequest = [](int channel) { DEV_vtrDelayTallyRequest(channel, 0); };
  // The panel keyframe mirror: the run state of the device, P-BUS and GPI
  // channels, and the P-BUS trigger, device run data and delay tally it
  // asks for.
  TlDevLinks& pk = TlDev_Links();
  // pk refers to the same table as dev above; these four entries extend it and do not form a
  // second set.
  pk.TLKF_DevGetRunStatus = TLKF_DevGetRunStatus;
  pk.TLKF_DevGetCrtRegNum = TLKF_DevGetCrtRegNum;
  pk.TLKF_PbusGetRunStatus = TLKF_PbusGetRunStatus;
  pk.TLKF_GpiGetRunStatus = TLKF_GpiGetRunStatus;
  // The panel keyframe mirror calls these when it stores, recalls or trims, and when it needs
  // delays or register states. The P-BUS trigger, P-BUS, GPI and device entries are separate,
  // since each has its own data.
  TlPnlKfLinks& pm = TlPnlKf_Links();
  pm.TLKF_P2TrgRecvStore = TLKF_P2TrgRecvStore;
  pm.TLKF_P2TrgRecvRecall = TLKF_P2TrgRecvRecall;
  pm.TLKF_P2TrgRecvTrimKf = TLKF_P2TrgRecvTrimKf;
  pm.TLKF_P2TrgGetDelay = TLKF_P2TrgGetDelay;
  pm.TLKF_PbusGetRegSts = TLKF_PbusGetRegSts;
  pm.TLKF_GpiGetRegSts = TLKF_GpiGetRegSts;
  pm.TLKF_DevGetDelay = TLKF_DevGetDelay;
  pm.TLKF_DevGetRegSts = TLKF_DevGetRegSts;
  pm.TL_DevCheckFileStatus = TL_DevCheckFileStatus;
  pm.TLKF_DevRecvRun = TLKF_DevRecvRun;
  pm.DEV_vtrDelayTallyRequest = DEV_vtrDelayTallyRequest;
  // These requests concern register attributes, whereas the KfBkgd group after them concerns the
  // work buffers. Both lead back to the tally functions of the device code, so a new kind of
  // register data usually needs an entry in each.
  KfAttrLinks& attr = KfAttr_Links();
  attr.DEV_vtrRegAttrTallyBackAllElement = DEV_vtrRegAttrTallyBackAllElement;
  attr.DEV_pbusRewEvntTallyRequest = DEV_pbusRewEvntTallyRequest;
  attr.DEV_gpiRewEvntTallyRequest = DEV_gpiRewEvntTallyRequest;
  attr.TLMacro_RewEvntTallyRequest = TLMacro_RewEvntTallyRequest;
  attr.TLMacro_RewExtendedTallyRequest = TLMacro_RewExtendedTallyRequest;
  attr.DEV_vtrActionTallyRequest = DEV_vtrActionTallyRequest;
  attr.vtrStartTCTallyRequest = vtrStartTCTallyRequest;
  attr.DEV_vtrStopTCTallyRequest = DEV_vtrStopTCTallyRequest;
  attr.DEV_vtrVariableTallyRequest = DEV_vtrVariableTallyRequest;
  attr.DEV_vtrFilenameTallyRequest = DEV_vtrFilenameTallyRequest;
  KfBkgdLinks& bkgd = KfBkgd_Links();
  // The filter that decides which work buffers report their changes was already put into this same
  // table above.
  bkgd.DEV_vtrWorkBufTallyBackAllElement = DEV_vtrWorkBufTallyBackAllElement;
  bkgd.DEV_pbusBufTallyRequest = DEV_pbusBufTallyRequest;
  bkgd.DEV_gpiBufTallyRequest = DEV_gpiBufTallyRequest;
  bkgd.TLMacro_workBufTallyRequest = TLMacro_workBufTallyRequest;
  bkgd.TLMacro_wkBufExtendedTallyRequest = TLMacro_wkBufExtendedTallyRequest;
  // The effect modules read the start timecode attribute and set the mode attribute through these
  // two.
  Eff_Links().DEV_GetVTRStartTCRewAttri = DEV_GetVTRStartTCRewAttri;
  Eff_Links().DEV_SetVTRModeRewAttri = DEV_SetVTRModeRewAttri;
  // The loop and recue mode bytes of a port's effective setup record.
  Eff_Links().TLMC_GetSioDevInf = [](int unit, int port, uint8_t* loop, uint8_t* recue) {
    const uint8_t* rec = TLMC_GetSioDevInf(unit, port);
    // Without a setup record the result is 0 and neither output is written. Either output pointer
    // may be null when the caller wants just one of the modes.
    if (!rec) return 0;
    if (loop) *loop = rec[35];
    if (recue) *recue = rec[36];
    return 1;
  };
  // The keyframe paste's check of a disk recorder: the device's port type.
  KfPaste_Links().DevSerialTypeGet = [](int device) {
    int unit = 0, port = 0;
    // A device that has no unit and port ends here, before the record is looked up with
    // meaningless numbers.
    if (!TLMC_GetUnitPort(device, &unit, &port)) return 0;
    const uint8_t* rec = TLMC_GetSioDevInf(unit, port);
    // Byte 1 of the record is the port's device type. The result 0 also stands for a missing
    // record, so a caller cannot tell that apart from a type byte of 0.
    return rec ? static_cast<int>(rec[1]) : 0;
  };
  // The set-in command's 5-byte position records {int32 field, rate type}.
  tl.DEV_SetVTRStartTCRewAttri = [](int device, int reg, const uint8_t* record, int mode) {
    // A null record is ignored and the attribute stays as it was.
    if (!record) return;
    TcPos_t pos{};
    // The two members are filled one by one, because TcPos_t may be padded beyond the 5 bytes of
    // the record and copying the whole struct could read past its end. On a little-endian host the
    // bytes 2C 01 00 00 give field 300, and byte 4 is the rate type.
    memcpy(&pos.field, record, sizeof pos.field);
    pos.type = record[4];
    // pos lives only for this call, so its address must not be kept by the function that receives
    // it.
    DEV_SetVTRStartTCRewAttri(device, reg, &pos, mode);
  };
  // The same start timecode request is given to three tables: the keyframe attributes above, the
  // timeline here and the device links below. Replacing it in one of them leaves the other two
  // unchanged.
  tl.vtrStartTCTallyRequest = vtrStartTCTallyRequest;
  // The device code reaches its own tally requests through links too. The Buf variants are
  // separate functions from the plain ones that follow, so the two groups must not be exchanged.
  dev.DEV_vtrStartTCBufTallyRequest = DEV_vtrStartTCBufTallyRequest;
  dev.DEV_vtrStopTCBufTallyRequest = DEV_vtrStopTCBufTallyRequest;
  dev.DEV_vtrFilenameBufTallyRequest = DEV_vtrFilenameBufTallyRequest;
  dev.vtrStartTCTallyRequest = vtrStartTCTallyRequest;
  dev.DEV_vtrStopTCTallyRequest = DEV_vtrStopTCTallyRequest;
  dev.DEV_vtrStatusTallyRequest = DEV_vtrStatusTallyRequest;
  dev.DEV_vtrCurTimeTallyRequest = DEV_vtrCurTimeTallyRequest;
}
