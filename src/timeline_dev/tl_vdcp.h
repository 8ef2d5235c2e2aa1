// VDCP and S-VDCP video servers on the DCU serial ports: the commands the
// timeline sends and the decoder of the server's answers into the port's
// device block (tl_vdcp.cpp); the port's start-up, polls and clip
// conversations (tl_vdcpsense.cpp); cue-up, recue, loop and the port
// name configuration (tl_vdcpcue.cpp).
//
// A VDCP message as handed to the DCU: 02, byte count (CMD-1 to the last
// data byte), CMD-1, CMD-2, data.  Answers: the same form, ACK 04, or
// NAK 05 with its code.  Timecodes are 4 BCD bytes frames, seconds,
// minutes, hours (frames bit 6 the drop-frame flag).
//
// The decoder runs on "Cmd Handler" under the port's slot lock; the
// builders, the sense pass and the cue-up run on "Timeline" (the sense
// pass under the slot lock, the builders take it to read the block).
#pragma once
#include <atomic>
#include <cstdint>

#include "timeline_dev/tl_dcu.h"

// Device flags (`devFlags`) and answer flags (`ansFlags`).
constexpr uint64_t kVdcpStatusValid = 1ull << 1;
constexpr uint64_t kVdcpTimeValid = 1ull << 2;
constexpr uint64_t kVdcpIdKnown = 1ull << 8;
constexpr uint64_t kVdcpRemainValid = 1ull << 9;
constexpr uint64_t TLDCU_RCV_DEV_TYP = 1ull << 0;
constexpr uint64_t TLDCU_RCV_STATUS = 1ull << 1;
constexpr uint64_t TLDCU_RCV_PRT_OPN = 1ull << 2;
constexpr uint64_t TLDCU_RCV_FIL_ENT = 1ull << 8;
constexpr uint64_t TLDCU_RCV_FIL_SIZ = 1ull << 9;
constexpr uint64_t TLDCU_RCV_FIL_END = 1ull << 11;
constexpr uint64_t TLDCU_RCV_CUE_DONE = 1ull << 13;
constexpr uint64_t TLDCU_RCV_DEV_ERR = 1ull << 14;
constexpr uint64_t TLDCU_RCV_STS_NAK = 1ull << 30;
constexpr uint64_t TLDCU_RCV_STS_ACK = 1ull << 31;
// `devType2`: the EVS loop/recue capability.
enum { EVS_STS_FOUND = 1, EVS_STS_ASKED = 2, EVS_STS_LOOPRECUE_DEV = 3, EVS_STS_NONE = 4 };
// `devType1`: the server kind.
enum { VDCP_KIND_EVS = 0, VDCP_KIND_ABEKAS = 3, VDCP_KIND_OTHER = 4 };

// ---- commands (tl_vdcp.cpp): 1 when queued ----
// Built only for DCU units 0, 1 and 4 and when a send buffer is free.
int TLMC_RecvVdcpStop(int priority, int unit, int port);  // nothing to an idle S-VDCP port
int TLMC_RecvVdcpPlay(int priority, int unit, int port);
int TLMC_RecvVdcpRec(int priority, int unit, int port);  // CONTINUE with name configuration bit 0
int TLMC_RecvVdcpStill(int priority, int unit, int port);  // nothing to an idle S-VDCP port
int TLMC_RecvVdcpContinue(int priority, int unit, int port);
int TLMC_VdcpMakeJogCmd(int priority, int unit, int port, int8_t frames);
int vdcp_jog4(int priority, int unit, int port, const uint8_t* bytes);
int TLMC_RecvVdcpJog(int priority, int unit, int port, const uint8_t* bytes);
int TLMC_RecvVdcpFF(int priority, int unit, int port);
int TLMC_RecvVdcpRew(int priority, int unit, int port);
int TLMC_RecvVdcpVar(int priority, int unit, int port, const uint8_t* speed);  // 3 bytes
// PLAY CUE of a name (fixed or variable ID by the port's name mode).
int vdcp_playcue(int priority, int unit, int port, const char* name);
int TLMC_RecvVdcpOpen(int priority, int unit, int port, const char* name);
// CUE WITH DATA: start from `cue` (frames byte ORed with the drop-frame
// flag; zeros when null), duration 4 bytes.
int TLMC_RecvVdcpCueup(int priority, int unit, int port, const char* name, const uint8_t* cue,
                       const uint8_t* duration);
// RECORD INIT with a duration.
int vdcp_recordinit(int priority, int unit, int port, const char* name, const uint8_t* duration);
int vdcp_portstatus(int priority, int unit, int port);
// C0.17: 0 off, 2 recue, 3 loop.
int evs_set_looprecue(int priority, int unit, int port, int mode);
// C0.17 by kind: 1 recue, 2 loop, other off.
int vdcpPrepareLoopRecue(int priority, int unit, int port, int kind);
// STOP when the server type is 2, else STILL (priority 1).
int TLMC_RecvVdcpManAllStop(int unit, int port);
// The serial-out frame of a command for `port` into `out`: its length
// (0 when it does not fit).
int vdcp_frame(uint8_t* out, int port, uint8_t cmd1, uint8_t cmd2, const uint8_t* data, int n);
// Any command: data bytes after CMD-1 and CMD-2.
int vdcp_send(int priority, int unit, int port, uint8_t cmd1, uint8_t cmd2, const uint8_t* data, int n);

// ---- IDs ----
void vdcp_make_fixed_id(const char* name, uint8_t out[8]);
// Length byte and name (at most 23 characters, trailing blanks cut);
// returns the bytes written.
int vdcp_make_variable_id(const char* name24, uint8_t out[24]);
// 0 for an empty name; with fixed IDs pads the 24-byte name with blanks
// to 8 characters; else 1.
int vdcp_chkopenid(char* name24, bool fixed);
bool vdcp_fixed_ids(int unit, int port);

// ---- answers and status ----
// One answer of `length` bytes from the server (device 255: none).
void TLKF_VdcpCmdDecode(void* dev, int length, const uint8_t* data, int device);
// The display status code of the device.
void TLMC_VdcpGetStatus(void* dev, int* code, int unit, int port);
int TLMC_VdcpGetCurrentFilename(int unit, int port, char out[24]);
int TLKF_VdcpGetFileDur(uint8_t out[4]);
// The number of the first set bit of three status bytes (byte 0 bit 7 is
// 1, byte 2 bit 0 is 24); -2 when none is set.
int vdcp_geterrstat(const uint8_t* bytes);
// The movement direction from the current time (once per poll).
void vdcp_setdirection(DcuDevInf_t* d, int device);

// ---- port sense (tl_vdcpsense.cpp) ----
void TLKF_VdcpDeviceSense(int parity, void* dev, int unit, int port, int device);
int vdcp_filelistsense(DcuDevInf_t* d, int unit, int port);
int vdcp_fileopensense(DcuDevInf_t* d, int unit, int port, int device);
int vdcp_filenamesense(DcuDevInf_t* d);
// Notice bits of `fileEvtFlags`.
constexpr uint64_t kVdcpNoticeListPass = 1ull << 1;
constexpr uint64_t kVdcpNoticeEntries = 1ull << 2;
constexpr uint64_t kVdcpNoticeListEnd = 1ull << 3;
constexpr uint64_t kVdcpNoticeOpen = 1ull << 4;
constexpr uint64_t kVdcpNoticeName = 1ull << 5;

// ---- cue-up, recue, loop (tl_vdcpcue.cpp) ----
struct TlVdcpCueupInf_t {
  uint8_t pos[4];  // target, frames first; all 0xFF = the clip start
  uint8_t step;
  int16_t wait;
};
struct TlVdcpRecueInf_t {
  uint8_t cue[4];    // start position, frames first; all 0xFF = none
  uint8_t recue[4];  // where the recue fires; byte 0 0xFF = none
  uint8_t armed;
};
extern TlVdcpCueupInf_t tlvdcpcueupinf[12];
extern TlVdcpRecueInf_t tlvdcprecueinf[12];
// Written by the port sense on "Timeline", read by the status getters of
// other threads.
extern std::atomic<uint64_t> gVdcpConfigOfName[kDcuPhysPorts];
// The loop and recue device maps: written by a manual play ("Timeline")
// and the rewind attributes, read by the cue-ups of a run ("Timeline") and
// of a device test fire ("Panel Main"); a map is read whole, one bit a
// device.
extern std::atomic<uint16_t> gVdcpLoopDev, gVdcpRecueDev;

void TLKF_VdcpLocalInit();
void vdcp_cueup_trigger(int device, int unit, int port, const uint8_t* pos);
void TLMC_RecvVdcpManCueup(int device, int unit, int port, const uint8_t* pos);
void vdcp_cueup_proc(int device, int unit, int port);
// Frames from the device's current position to `pos` (0 on a failure).
int32_t vdcp_cueup_calc(const uint8_t* pos, const DcuDevInf_t* d, const uint8_t* setup);
void vdcp_recue_setposition(int device, int unit, int port);
void vdcp_recue_proc(int device, int unit, int port);
// 2 loop only, 1 recue only, 0 both or neither, -1 no device on the port.
int vdcp_get_looprecue_mode(int unit, int port);
void Set_gVdcpLoopDev(uint16_t map);
void Set_gVdcpRecueDev(uint16_t map);
void vdcp_set_config_of_name_by_phs(int unit, int port);
int vdcp_is_config_of_name_by_phs(int unit, int port, int mask);
