// The panel's end of the links to up to four device control units (DCUs,
// numbered 1 to 4, index 0 to 3).  The "DCU" thread serves a TCP server
// on port 9700 + unit id; a DCU connects, gets a hello and names its
// number in an identification packet.  Every packet in either direction is
// a DCP packet inside a 16-byte frame header:
//   u32 8 (DUV2), u32 0, u32 sender host id, i32 payload length n, payload
// (little-endian).  Received payloads of an identified DCU are appended to
// its receive buffer, which the command handler empties once per field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmd_ctrl/cmd_dcu.h"  // kDcuUnits, kDcuRecvBytes

constexpr int kDcuFrameHeader = 16;
constexpr int kDcuRingBytes = 2048;
// A payload longer than this can never fit the socket's ring whole (the
// ring holds one byte less than its size).
constexpr int kDcuMaxPayload = kDcuRingBytes - 1 - kDcuFrameHeader;
constexpr int kDcuMaxPacket = 1500;

// Thread and start-up.
void Dcu_ThreadRun();
void Dcu_ThreadHalt();
void Dcu_InitializeLocal();
void Dcu_Dispatch();
void Dcu_FinalizeLocal();

// For other threads.
int Dcu_SndDuvMsg(const void* body);
int Dcu_CheckUnitId(int n);
int Get_DcuConnectFlg(int n);
// The number of DCU index n's latest binding to a connection (0 before the
// first; grows with every new binding, a takeover by a second connection
// with the same DCU number included); 0 for any other n.
uint32_t Dcu_GetBinding(int n);
int Dcu_LockData(int n);
int Dcu_UnlockData(int n);
void Dcu_OpenConnection(int n, const char* address);
void Dcu_CloseConnection(int n);
uint8_t* duvApl_GetRecvBufDcu(int n, int offset);
int duvApl_GetRecvLenDcu(int n);
void duvApl_SetRecvLenDcu(int n, int length);
int* DuvApl_RecvLen_Dcu_Ptr(int n);

// Inside the link (exposed for tests and the fuzz target).
void Dcu_SetRecvData(const uint8_t* frame, int n);
// Length of the frame at the front: 16 + payload when whole; 0 when the
// header or payload is still incomplete; -1 when the header's length can
// never form a frame (negative or longer than the ring).
int Dcu_GetCommandLength(const uint8_t* data, int available);
// Walks the whole frames at the front of `data` in order, calling `frame`
// on each: the bytes of whole frames (the rest starts an incomplete
// frame), or -1 at a header whose length can never form a frame (the
// frames before it were called).
int Dcu_WalkFrames(const uint8_t* data, int size, void (*frame)(const uint8_t* f, int length, void* ctx), void* ctx);
// DCU index 0 to 3 named by an identification packet, else -1.
int Dcu_GetCommandUnitId(const uint8_t* frame, int length);
int Dcu_PreOpenConnection(int fd);
void DcuSocket_Initialize();
void DcuSocket_Dispatch();
int DcuSocket_Send(int n, const uint8_t* frame, int length);
int DcuSocket_SendFd(int fd, const uint8_t* frame, int length);
void DcuSocket_Disconnect(int n);
void DcuSocket_Finalize();
// Called on a sender once a failed send has taken the DCU's socket off and
// let go of its send lock (tests; null: none).
void Dcu_SetDownHookForTest(void (*hook)(int n));

// The command log "dcu.command".
void DcuLog_Initialize();
void DcuLog_TxCommand_Put(int n, const uint8_t* frame, int length, int sent);
void DcuLog_RxCommand_Put(int n, const uint8_t* frame, int length);

// The listening port (9700 + unit id, moved by the port offset).
int Dcu_Port();
// Path of DCU number d's IP-address file under the root.
void Dcu_IpFilePath(int d, char* out, size_t size);
// A DCU file kept per DCU number.
enum DcuUnitFile {
  DCU_FILE_VERSION,  // "/var/tmp/version2/ZAZ<d>", stamp "version_updated"
  DCU_FILE_STATUS,   // "/var/tmp/status2/ZAZ<d>", stamp "status_updated"
  DCU_FILE_COUNT
};
// Removes the file of DCU number d when it exists (a failed removal is
// logged), then touches its stamp: the version stamp always (made with its
// folder when missing), the status stamp only when it exists.
void Dcu_RemoveUnitFile(DcuUnitFile kind, int d);

// ---- requests, replies and status ------------------------------------------
int duv2Apl_checkHost(int dcu);
int duv2Apl_Host2Dcu(int dcu);
int Get_DcuTimeoutFlg(int n);
void Set_DcuTimeoutFlg(int n, int value);
// The status poll of DCU index n: the error, reference and fuse status;
// for the panel's own DCU also the KE39 serial mode while it is unknown.
void checkDcuStatus(int n);
// The KE39 serial mode of DCU number 1 to 4 as the DCU reported it (255
// until then; -1 for another number), and the report.
int Dcu_GetKE39SioMode(int dcu);
void Dcu_SetKE39SioMode(int dcu, int mode);
// Empties DCU number 1 to 4's version, release and boot texts and forgets
// its KE39 serial mode.
void refreshDcuInformation(int dcu);
// A packet of DCU number 1 to 4's KE39 serial boards (device 0x30 or
// 0x31), `length` bytes as received: serial data in (0xC8) goes on to the
// tally queue without waiting, a serial mode report (0xF0) sets the DCU's
// mode; other commands are ignored.
void handleKE39SioMsg(const uint8_t* packet, int length, int dcu);
void handleKE39Sio_ResetForTest();
void delDcuVersionNumber();
void delDcuErrorStatus();
struct DcuRecords;
DcuRecords* Dcu_Records();

// Requests to DCU number n, posted to the command queue: 0, or -1.
// Nothing is posted for a number outside 1 to 4, but the error status.
// `dev` is the device byte (0 the DCU itself, 1 to 8 its boards).
int askDcuRefStatus(int n);
int askDcuErrStatus(int n);
int askBoardFuseStat(int n);
int askDcuBtVersion(int dev, int n);
int askDcuBtRelease(int dev, int n);
int askDcuAppVersion(int dev, int n);
int askDcuAppRelease(int dev, int n);
int askDcuHardWareStatus(int dev, int n);
int askDcuBoardStatus(int dev, int n);
// Running hours counter v, fan v, board temperature v.
int askDcuAddHour(int n, int v);
int askFanSpeedStat(int n, int v);
int askBoardTempStat(int n, int v);
// Settings: the reference format bytes a to d; the network address and
// mask; tally network value v of device dev; the KE39 serial mode.
int setDcuRefStatus(int n, int a, int b, int c, int d);
int setDcuNetworkConfig(int n, uint32_t address, uint32_t mask);
int setDcuTallyNetworkConfig(int n, int dev, int v);
int setDcuKE39SioMode(int n, int mode);
// Block 0 to 5 of the DCU's parallel-output access bytes: outputs 54 x
// block + 1 to 54 x block + 54, one byte each (-1 for another block).
constexpr int kDcuPioBlocks = 6;
constexpr int kDcuPioBlockBytes = 54;
int setPIOAccessControl(int n, int block, const uint8_t bytes[kDcuPioBlockBytes]);
// The serial interface port of device dev: protocol p (with b, c and d,
// the last two 16-bit, only when all three are non-zero) and access
// control v, and the requests for both.
int setIf520SioProtocol(int n, int dev, int p, uint32_t b, int c, int d);
int askIf520SioProtocol(int n, int dev);
int setIf520SioAccessCtrl(int n, int dev, int v);
int askIf520SioAccessCtrl(int n, int dev);
// Serial tally network `kind` (0 or 1) of DCU number dcu, sent only to
// the panel's own DCU (device 0x30 + kind).
void sndDcuTallyNetworkConfig(int dcu, int kind, int value);
// The same for DCUs 1 to 4.
void sndAllTallyNetworkConfig(int kind, int value);
// The four version requests of device dev (application version and
// release, boot version and release); for the serial board (8) the DCU's
// serial ports are first marked to take their setup again.
void askDcuAppInfo(int dev, int n);

// ---- health of the DCUs ------------------------------------------------------
// Which status replies arrived since DCU index n came up (bit 0 option
// information, bit 1 error status, bit 2 reference status), and the fan
// error flags 0 (chassis), 1 and 2 (power supply fans); -1 for another
// index.
int Get_SYSSTAT_FLG(int n);
void Set_SYSSTAT_FLG(int n, int value);
int Get_Fanerr_Flg(int fan);
void Set_Fanerr_Flg(int fan, int flag);
// The last error, reference and fuse status byte of DCU index n, or -1.
int Get_DcuErrorStat(int n);
int Get_DcuRefStatus(int n);
int Get_DcuFuseStatus(int n);
// The error status reply's data (error byte, hour-meter byte) of DCU
// index n into "/var/tmp/status2/ZAZ<n + 1>" when it changed.
void setDcuErrorStatus(const uint8_t* bytes, int length, int n);
// The version texts of DCU index n's boards into "/var/tmp/version2/ZAZ<n + 1>".
void setDcuVersionNumber(int n);
// A serial interface port's answer (device 0x40..0x67): its protocol
// (0xF0) or access bits (0xF1) go to the serial port setup.
void handleIf520SioMsg(const uint8_t* packet, int length, int dcu);
// The 4-byte system status record of each DCU: cleared, updated from the
// status bytes and reported to the menu on a change ("Panel Main").
void sysStat_Init();
void sysStat_Scan();
void sysStat_Report();
uint8_t* sysStat_DCUGetStatus(int n);
// 1 when DCU index n is alive, reports no error and sees its reference;
// else 0 (the GPI engine's DCU failure).
int detectDCU_Error(int n);
// 1 when switcher 0 or 1 shows an error item of its self-diagnosis in its
// status images, else 0.
int isZvkError(int s);
// Sets the GPI engine's SCU error flag when either switcher or any DCU
// reports an error, else clears it (once per field, GPI engine).
void fanScan();
void DcuSysStat_ResetForTest();

// ---- network settings of the DCUs ---------------------------------------------
// Of DCU index n: 0 none, 1 read, 2 written back; the address and mask in
// host order (0 for another index); the timestamp text (null for another).
int Dcu_GetNetworkStatus(int n);
uint32_t Dcu_GetNetworkAddress(int n);
uint32_t Dcu_GetNetworkMask(int n);
const char* Dcu_GetNetworkDate(int n);
// Reads the settings asked for from the local database (once at start).
void Dcu_GetNetworkSetup();
// Writes the settings sent back for DCU index n (nothing when status is 2).
void Dcu_UpdNetworkSetup(int n, int status, uint32_t address, uint32_t mask, const char* timestamp);
// The tally master sends DCU index n its settings and writes them back;
// resndDcuNetworkConfig does so for all four.
void sndDcuNetworkConfig(int n);
void resndDcuNetworkConfig();
void DcuNetwork_ResetForTest();

void DcuIf_InstallHooks();
