// What the timeline's device control calls in subsystems that sit above
// it or are not part of this process yet, as named slots their owners
// fill.  An empty slot gives the neutral answer written beside it.
#pragma once
#include <cstdint>

struct TlDevLinks {
  // ---- DCU link and serial port setup ----
  // The effective setup record of serial port 0..79 (byte 1 the device
  // type).  Empty: null (no device).
  const uint8_t* (*Pnlmain_GetSioPortSetup_Effective)(int port) = nullptr;
  // The record the current DCU reports for the port (byte 0 its access
  // byte).  Empty: null.
  const uint8_t* (*Pnlmain_GetSioPortSetup_CurrentDcu)(int port) = nullptr;
  // The setup's access byte of the port.  Empty: 0.
  int (*getSioScu_SerialPortSetup)(int port) = nullptr;
  // Serial port 0..79 of timeline device 0..11.  Empty: -1 (none).
  int (*devNo_Setup_PortNo)(int device) = nullptr;
  // Timeline device of serial port 0..79.  Empty: 255 (none).
  int (*devNo_Setup_DevNo)(int port) = nullptr;
  // The name text of serial port 0..79 (at least 17 bytes).  Empty: null.
  const char* (*getSioName_SerialPortSetup)(int port) = nullptr;
  // Loop and recue mode options of a VDCP port (port, value, notify).
  // Empty: nothing.
  void (*setTallySetup_VdcpLoopMode)(int port, int value, int notify) = nullptr;
  void (*setTallySetup_VdcpRecueMode)(int port, int value, int notify) = nullptr;
  // Start-up requests to a DCU (host id).  Empty: nothing.
  void (*sndDcuNetworkConfig)(int slot) = nullptr;
  void (*askDcuAppInfo)(int board, int host) = nullptr;
  void (*askDcuBoardStatus)(int board, int host) = nullptr;
  void (*askDcuHardWareStatus)(int board, int host) = nullptr;
  // ---- tally and GPI ----
  void (*sndDcuTallyNetworkConfig)(int host, int network, int setting) = nullptr;  // empty: nothing
  int (*getTallySetup_SerialTallyNetwork)(int network) = nullptr;                  // empty: 0
  void (*Gpi_SetOutData)(int unit, int output, int action) = nullptr;              // empty: nothing
  // ---- device protocols of later device control modules (empty: nothing) ----
  void (*TLKF_VtrDeviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*TLKF_VtrCmdDecode)(void* dev, int length, const uint8_t* data, int device) = nullptr;
  void (*TLKF_VtrLocalInit)() = nullptr;
  void (*TLKF_VtrReqStatusAll)() = nullptr;
  void (*TLKF_Sd9pDeviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*TLKF_VdcpDeviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*TLKF_DVEousDeviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*esbus_deviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*TLKF_OdeticsDeviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*TLKF_AmpDeviceSense)(int parity, void* dev, int slot, int port, int device) = nullptr;
  void (*TLKF_VtrSpeedControl)() = nullptr;
  void (*TLKF_VdcpLocalInit)() = nullptr;
  // Menu reports of a device's working and rewind data (empty: nothing).
  void (*DEV_vtrStartTCBufTallyRequest)(int device) = nullptr;
  void (*DEV_vtrStopTCBufTallyRequest)(int device) = nullptr;
  void (*DEV_vtrFilenameBufTallyRequest)(int device) = nullptr;
  void (*vtrStartTCTallyRequest)(int device, int reg) = nullptr;
  void (*DEV_vtrStopTCTallyRequest)(int device, int reg) = nullptr;
  void (*DEV_vtrStatusTallyRequest)(int device) = nullptr;
  void (*DEV_vtrCurTimeTallyRequest)(int device) = nullptr;
  // VDCP and AMP parts of the status queries.
  int (*vdcp_is_config_of_name_by_phs)(int unit, int port, int kind) = nullptr;    // empty: 0
  void (*TLMC_VdcpGetStatus)(void* dev, int* code, int unit, int port) = nullptr;  // empty: code 0
  void (*TLMC_AmpGetStatus)(void* dev, int* code) = nullptr;                       // empty: code 0
  // Command output of the other protocols (empty: nothing sent).
  void (*tlDDRCmdOut)(int device, int unit, int port, const uint8_t* setup, int action, const uint8_t* record) = nullptr;
  void (*tlVDCPCmdOut)(int unit, int port, int action, const uint8_t* record) = nullptr;
  void (*tlOdeticsCmdOut)(int device, int unit, int port, int action, const uint8_t* record) = nullptr;
  void (*tlAmpCmdOut)(int device, int unit, int port, int action, const uint8_t* record) = nullptr;
  void (*TLMC_RecvDVEousRecall)(int priority, int device, int unit, int port, const char* name) = nullptr;
  void (*esbus_snd_play)(int priority, int unit, int port) = nullptr;
  void (*esbus_snd_stop)(int priority, int unit, int port) = nullptr;
  // The cut ID of a name: 1 and the ID when the name is one.  Empty: 0.
  int (*esbus_trans_ID_asc2hex)(const char* name, uint32_t* id) = nullptr;
  void (*esbus_snd_select)(int priority, int unit, int port, int mode, uint32_t id, int flag) = nullptr;
  void (*TLMC_RecvSd9pPlay)(int priority, int unit, int port, int flag) = nullptr;
  void (*TLMC_RecvSd9pVar)(int priority, int unit, int port, int flag, const uint8_t* speed) = nullptr;
  void (*TLMC_RecvSd9pStop)(int priority, int unit, int port) = nullptr;
  void (*TLKF_VdcpCnvSpeed)(const uint8_t* speed, uint8_t* out) = nullptr;
  void (*TLMC_RecvVdcpPlay)(int priority, int unit, int port) = nullptr;
  // The 3 speed bytes of 10.08 VARIABLE PLAY.
  void (*TLMC_RecvVdcpVar)(int priority, int unit, int port, const uint8_t* speed) = nullptr;
  void (*TLMC_RecvVdcpStop)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvVdcpStill)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvVdcpContinue)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvVdcpOpen)(int priority, int unit, int port, const char* name) = nullptr;
  int (*vdcp_get_looprecue_mode)(int unit, int port) = nullptr;  // empty: 0
  void (*vdcpPrepareLoopRecue)(int priority, int unit, int port, int mode) = nullptr;
  // ---- manual speeds of VDCP and DDR devices (jog, shuttle, variable) ----
  // `mode` the control mode byte (high nibble the source), `v` the value.
  void (*TLMC_RecvVdcpManJog)(int unit, int port, int mode, int16_t v) = nullptr;      // empty: nothing
  void (*TLMC_RecvVdcpManShuttle)(int unit, int port, int mode, int16_t v) = nullptr;  // empty: nothing
  void (*TLMC_RecvVdcpManVar)(int unit, int port, int mode, int16_t v) = nullptr;      // empty: nothing
  // The fine-mode flag of source 0..2.  Empty: 0 (no fine mode).
  int (*TLMC_VdcpIsFineJog)(int source) = nullptr;
  // The fine sensitivity of source byte 0x30.  Empty: 6 (none usable).
  int (*vdcp_IsFineSence)(int source_byte) = nullptr;
  void (*TLMC_VdcpSetFineMode)(int source, int on, int sensitivity) = nullptr;  // empty: nothing
  void (*TLMC_VdcpJogCntClear)(int source) = nullptr;                            // empty: nothing
  // The next fine JOG step into `step`; 1 while the fine jog goes on.
  // Empty: 0 with step 0.
  int (*TLMC_VdcpCalJogFine)(int8_t* step) = nullptr;
  // JOG of one signed byte written as a serial-out frame for `port`: its
  // length.  Empty: 0 (nothing sent).
  int (*TLMC_VdcpMakeJogCmd)(uint8_t* out, int port, int8_t step) = nullptr;
  void (*TLMC_RecvSd9pJog)(int unit, int port, int mode, int16_t v) = nullptr;      // empty: nothing
  void (*TLMC_RecvSd9pShuttle)(int unit, int port, int mode, int16_t v) = nullptr;  // empty: nothing
  // The manual variable speed of a value into `pulse` (4 bytes, as
  // TLMC_RecvSd9pVar reads them).  Empty: nothing written (speed 0).
  void (*TLMC_CvtSd9pVarPulse)(int mode, int16_t v, uint8_t* pulse) = nullptr;
  void (*TLMC_RecvSd9pStill)(int priority, int unit, int port) = nullptr;  // empty: nothing
  void (*TLMC_Sd9pSetFineMode)(int source) = nullptr;                     // empty: nothing
  void (*TLMC_Sd9pJogCntClear)(int source) = nullptr;                     // empty: nothing
  // The next fine-jog step (3 bytes); 1 while the fine jog goes on.
  // Empty: 0 with a zero step.
  int (*TLMC_Sd9pCalJogFine)(uint8_t* step) = nullptr;
  // Jog of a 3-byte step written as a serial-out frame: its length.
  // Empty: 0 (nothing sent).
  int (*TLMC_Sd9pMakeJogCmd)(uint8_t* out, int port, const uint8_t* step) = nullptr;
  // Answer decoders: `length` data bytes from `data` on.
  void (*TLKF_Sd9pCmdDecode)(void* dev, int length, const uint8_t* data, int device) = nullptr;
  void (*TLKF_VdcpCmdDecode)(void* dev, int length, const uint8_t* data, int device) = nullptr;
  void (*esam_recvMessage)(const uint8_t* frame, int length) = nullptr;
  void (*esbus_recvMessage)(void* dev, int length, const uint8_t* data, int code, int slot, int port,
                            int device) = nullptr;
  // ---- manual machine control and the timeline macro channel ----
  // The macro engine's recall, take and stop of macro registers and its
  // register queries (filled by this library's installer).
  int (*Macro_Recall_OffEdit)(int reg, int how) = nullptr;  // empty: 0, nothing recalled
  int (*MacroKfEventCounter)(int reg) = nullptr;            // empty: 0
  int (*Macro_Register_Exist)(int reg) = nullptr;           // empty: 0 (no register)
  void (*Mme_macroTake)(int reg) = nullptr;                 // empty: nothing
  void (*Mme_macroAllStop)() = nullptr;                     // empty: nothing
  // The play delay in frames a DDR reported for its port.  Empty: 0.
  int (*TLKF_Sd9pGetPlayDelay)(int unit, int port) = nullptr;
  // Manual DDR, ES-Bus and DVEous commands (empty: nothing sent).
  void (*TLMC_RecvSd9pRec)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvSd9pRew)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvSd9pFF)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvSd9pStbOff)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvSd9pAllStop)(int priority, int unit, int port) = nullptr;
  // Cue of file handle `handle`; `withPos` 1 with the 4 position bytes,
  // `cueType` the port's time-code source.
  void (*TLMC_RecvSd9pCueup)(int priority, int unit, int port, int handle, int withPos, int cueType,
                             const uint8_t* pos) = nullptr;
  void (*esbus_snd_rec)(int priority, int unit, int port) = nullptr;
  void (*TLMC_RecvDVEousClose)(int device, int unit, int port) = nullptr;
  // ---- file and folder requests, disk recorders ----
  // The menu's file and folder messages (device, result or entry data).
  // Empty: nothing sent.
  void (*TLMC_sendFileListStart)(int device, int result) = nullptr;
  void (*TLMC_sendFileListStatus)(int device, int entry, int count, int32_t v1, int32_t v2, int32_t v3,
                                  const char* name) = nullptr;
  void (*TLMC_sendFileListEnd)(int device, int result) = nullptr;
  void (*TLMC_sendFileOpenStatus)(int device, int result) = nullptr;
  void (*TLMC_sendFileNameStatus)(int device, const char* name) = nullptr;
  void (*TLMC_sendFolderListStart)(int device, int result) = nullptr;
  void (*TLMC_sendFolderListStatus)(int device, int entry, int count, const char* name) = nullptr;
  void (*TLMC_sendFolderListEnd)(int device, int result) = nullptr;
  void (*TLMC_sendFolderChangeStatus)(int device, int result) = nullptr;
  void (*TLMC_sendFolderNameStatus)(int device, const char* name) = nullptr;
  // Run status and current register of a device's keyframe channel.
  // Empty: 0 (not running; register 0).
  int (*TLKF_DevGetRunStatus)(int device) = nullptr;
  int (*TLKF_DevGetCrtRegNum)(int device) = nullptr;
  // Run status of the P-BUS (channel 12) and GPI (channel 13) timelines,
  // 1 running.  Empty: 0 (not running).
  int (*TLKF_PbusGetRunStatus)() = nullptr;
  int (*TLKF_GpiGetRunStatus)() = nullptr;
  // The menu report of a DDR port's type (physical port).  Empty: nothing.
  void (*notifyTallySetup_DdrType)(int port) = nullptr;
  // ES-Bus: 1 when an open name selects play mode.  Empty: 0.
  int (*esbus_check_PlayMode)(const char* name) = nullptr;
};
TlDevLinks& TlDev_Links();
