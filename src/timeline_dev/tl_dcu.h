// The timeline's side of the DCU link: one record per DCU unit slot with
// a device block per serial port, the serial-out frame, send buffers of
// three priorities sent twice per field through the command handler, the
// units' start-up, the ports' device sense and the answer decoder.
//
// Everything runs on the "Timeline" thread except TLKF_DcuCmdDecode (the
// "Cmd Handler" thread).  Each unit slot has a lock, held briefly by both:
// the decoder over one frame, the timeline over a restart, a sense pass,
// a port trigger and a send-list record; the readers of other threads
// (device ready, recording) take it too.  The send pools are taken and
// armed from "Timeline", "Cmd Handler" and "Panel Main": taking, arming and
// the send pass's walk and compaction of a slot's lists hold that slot's
// lock, and a buffer taken on another thread stays in its list until it
// is armed (the frames themselves leave after the lock is let go).
#pragma once
#include <cstddef>
#include <cstdint>

#include "timeline_dev/tl_ddrarea.h"

constexpr int kDcuSlots = 5;
constexpr int kDcuPorts = 40;
constexpr int kDcuPhysPorts = 80;
constexpr int kDcuListH = 40, kDcuListM = 60, kDcuListL = 40;
constexpr int kDcuFrameMax = 256;
constexpr int kDcuPayloadMax = kDcuFrameMax - 6;
constexpr int kDevSndLstSize = 128;
constexpr int kP2ListSize = 60;
constexpr int kP2FieldBytes = 25;

// Device types of the serial port setup (byte 1).
enum {
  DCU_DEV_NONE = 0, DCU_DEV_PBUS = 1, DCU_DEV_VTR = 2, DCU_DEV_DDR = 3, DCU_DEV_VDCP = 4, DCU_DEV_DVEOUS = 5,
  DCU_DEV_ESAM = 6, DCU_DEV_ESBUS = 7, DCU_DEV_SVDCP = 8, DCU_DEV_OTHER = 9, DCU_DEV_ODETICS = 10, DCU_DEV_AMP = 11
};
// Send buffer kinds.
enum {
  DCU_SND_UNIT = 1, DCU_SND_GPI = 2, DCU_SND_PBUS = 3, DCU_SND_9PIN = 4, DCU_SND_DDR = 5, DCU_SND_VDCP = 6,
  DCU_SND_DVEOUS = 7, DCU_SND_FM = 11, DCU_SND_ESBUS = 12, DCU_SND_ODETICS = 14, DCU_SND_AMP = 15
};
enum { DCU_BUF_PENDING = 0x02, DCU_BUF_DELAYED = 0x08 };
// A buffer taken and not yet armed (flags are this bit alone).
constexpr uint8_t kDcuBufTaken = 0x80;
enum { DCU_UNIT_READY = 0x01, DCU_UNIT_F0 = 0x02 };
constexpr uint64_t kDevReady = 1ull << 0;
constexpr uint64_t kDevSendError = 1ull << 31;

struct DevSndEnt_t {
  uint8_t state;  // 4 sent and waiting, 0 free
  uint8_t cmd[4];
};
struct DevSndLst_t {
  uint8_t rd, wr;
  DevSndEnt_t ent[kDevSndLstSize];
};

// The device area of a port, laid out by the device protocols.
// One entry of a device's ID list.
constexpr int kIdListMax = 5000;
struct TlIdListEnt_t {
  char name[24];
  int32_t value[3];
};

struct DcuDevArea_t {
  uint8_t devType1, devType2;
  uint8_t status[10];
  uint8_t nakCode, nakCmd1, nakCmd2;
  uint8_t tcTime[4], vitcTime[4], curTime[4], userBits[4];
  uint8_t vdcpDir;
  uint16_t infoFlags;
  uint8_t info0[4];
  uint8_t info1[12];
  uint8_t info2[15];
  const void* vtrConst;
  int32_t idSize;
  char recallName[24];
  char idInfo[24];
  uint8_t idInfoData[8];
  // ID list block (the list itself belongs to the file list module)
  uint64_t idListCount;
  uint64_t idListFlags;
  struct TlIdListEnt_t* idList;
  uint16_t idCount, idSent, idMax;
  uint8_t idListResult, idListStep;
  // open block
  uint64_t openCount;
  uint64_t openFlags;
  uint8_t openResult, openStep;
  // folder blocks
  uint64_t folderListFlags, folderChangeFlags, folderNameFlags;
  uint8_t folderListStep, folderChangeStep, folderNameStep;
  // VDCP: error status seen since the block was cleared, remaining time,
  // drop-frame flag, movement direction state and the last active-ID state
  uint8_t statusErrAcc[3];
  uint8_t vdcpRemainTime[4];
  uint8_t vdcpDropFrame, vdcpDirHold, vdcpLastDir, curIdState;
  uint32_t vdcpPrevTime;
  // open request (name, mode, error status, requester) and file name report
  char openName[24];
  uint8_t openMode, openReq;
  uint8_t openErrStat[3];
  int16_t openKey;
  uint8_t nameReq;
  // list and open commands sent again after a refusal
  uint8_t listRetry, openRetry;
  char curFileName[24];
  // ID request (ES-Bus): the cut whose title is wanted, the passes waited,
  // the answer bits (3 cut, 4 stack, 30 ACK, 31 NAK) and what was found
  uint64_t idReqCount;
  uint64_t idReqFlags;
  char idReqName[24];
  TlIdListEnt_t idReqFound;
  uint8_t idReqStep;
  // AMP folder conversations (their fields are in the file requests'
  // area): passes waited by the folder list, change and name request
  uint64_t folderListCount, folderChangeCount, folderNameCount;
  // file and folder requests; disk recorder file extension
  TlFileReqArea_t fileReq;
  TlDdrArea_t ddr;
};

struct DcuDevInf_t {
  uint8_t senseStep;
  uint64_t senseCount;
  uint64_t devFlags;
  uint64_t ansFlags;
  uint64_t fileEvtFlags;
  DevSndLst_t sndList;
  DcuDevArea_t area;
};

struct DcuSendBuf_t {
  uint8_t flags;
  uint64_t delay;
  uint8_t kind;
  uint8_t arg1;
  uint16_t arg2;
  uint8_t arg3;
  uint64_t length;
  uint8_t frame[kDcuFrameMax];
  uint32_t taker;  // the taking thread's token while taken and not armed
};

struct DcuUnitInf_t {
  uint8_t index;
  int64_t host;
  uint8_t state;
  uint8_t flags;
  uint64_t wait;
  uint8_t slotCount;
  DcuDevInf_t dev[kDcuPorts];
  DcuSendBuf_t* listH[kDcuListH];
  DcuSendBuf_t* listM[kDcuListM];
  DcuSendBuf_t* listL[kDcuListL];
  DcuSendBuf_t poolH[kDcuListH];
  DcuSendBuf_t poolM[kDcuListM];
  DcuSendBuf_t poolL[kDcuListL];
};

extern DcuUnitInf_t dcuUntInf[kDcuSlots];
extern const int64_t dcuHost[kDcuSlots];
extern DcuSendBuf_t p2_list[kDcuSlots][kP2ListSize];
extern uint64_t gP2Len[kDcuSlots];

// ---- frame ----
// The serial-out frame for port 0..39: its length (payload + 6), or 0
// (nothing written, logged) when the payload does not fit the buffer.
int TLDCU_WCMD_SioSend(uint8_t* out, int port, int length, const uint8_t* payload);
int TLDCU_WCMD_UnitRequest(uint8_t* out);
void sendDcuMessage(int64_t host, int length, const uint8_t* frame);

// ---- ports and device numbers ----
int TLMC_GetUnitPort(int device, int* unit, int* port);
int TLMC_CvtPhsPort(int phys, int* unit, int* port);
int TLMC_CvtLogPort(int unit, int port);
const uint8_t* TLMC_GetSioDevInf(int unit, int port);
int TLMC_GetPBusPort(int* unit, int* port);
int TLDCU_PortType(int phys);  // byte 1 of the effective setup; 0 without one
DcuDevInf_t* TLKF_DcuGetDevInf(int unit, int port);
int TLKF_DcuGetDevRdy(int unit, int port);
bool duv2Apl_checkDev(int device);
bool duv2Apl_checkP2();
int getDcuHost(int slot);

// ---- send buffers ----
// A free buffer of the slot's pool, put at the end of its list and marked
// taken; the caller writes the frame and arms it with TLKF_DcuSetSendBuf
// (or gives it back with TLKF_DcuFreeSendBuf).
DcuSendBuf_t* TLKF_DcuGetSendBuf(int slot, int priority);
void TLKF_DcuFreeSendBuf(DcuSendBuf_t* buf);
void TLKF_DcuSetSendBuf(DcuSendBuf_t* buf, uint64_t length, int kind, int flags, uint64_t delay, int arg1,
                        int arg2, int arg3);
int tl_set_dev_snd_lst(DevSndLst_t* list, const DcuSendBuf_t* buf);
const uint8_t* tl_get_dev_snd_lst(DevSndLst_t* list);
void tl_del_dev_snd_lst(DevSndLst_t* list);
void tl_clr_dev_snd_lst(DevSndLst_t* list);

// ---- per field ----
void TLKF_DcuLocalInit();
void TLKF_DcuCheckHost();
void TLKF_DcuStatusSense(int parity);
void TLKF_DcuSendCommand();
bool sendDcuCommand(DcuUnitInf_t* unit, DcuSendBuf_t* buf, int depth, int slot);
void sendDcuP2Command(int slot, int count);

// ---- answers, port trigger, recording ----
// A protocol-5 frame of `size` bytes from DCU host 1 or 2.
void TLKF_DcuCmdDecode(int host, const uint8_t* frame, int size);
void TLMC_RecvPortTrigger(const uint8_t* payload);
void TLDCU_PortTrigger(int phys);
int getDeviceRecStatus();

// The slot's lock (see above).
void TLDCU_Lock(int slot);
void TLDCU_Unlock(int slot);
