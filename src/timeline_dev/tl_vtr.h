// The 9-pin VTR layer of the timeline: command builders into the DCU send
// buffers, the device sense of a VTR port (start-up, then status on odd
// fields and time on the others), the answer decoder that matches each
// answer to its pending command, and 9-pin time to timeline positions.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "timeline_dev/tl_dcu.h"

// Device flags.
constexpr uint64_t kVtrStatusValid = 1ull << 1;
constexpr uint64_t kVtrCurTimeValid = 1ull << 2;
constexpr uint64_t kVtrTcValid = 1ull << 5;
// Device status word (answers seen).
constexpr uint64_t kAnsType = 1ull << 0;
constexpr uint64_t kAnsStatus = 1ull << 1;
constexpr uint64_t kAnsIdInfo = 1ull << 20;
constexpr uint64_t kAnsNak = 1ull << 30;
constexpr uint64_t kAnsAck = 1ull << 31;

constexpr int kVtrDmcSpeeds = 351;
extern uint8_t vtrDmcSpeed[kVtrDmcSpeeds][2];
extern uint8_t vtrPlayWithVar[12][40];

// Builders (priority, unit, port[, data]): 1 when queued.
int TLMC_RecvVtrDeviceType(int priority, int unit, int port);
int TLMC_RecvVtrStop(int priority, int unit, int port);
int TLMC_RecvVtrPlay(int priority, int unit, int port);
int TLMC_RecvVtrRec(int priority, int unit, int port);
int TLMC_RecvVtrStbOff(int priority, int unit, int port);
int TLMC_RecvVtrFF(int priority, int unit, int port);
int TLMC_RecvVtrRew(int priority, int unit, int port);
int TLMC_RecvAntiClogTimerEnable(int priority, int unit, int port);
int TLMC_RecvVtrStill(int priority, int unit, int port);
int TLMC_RecvVtrCueup(int priority, int unit, int port, const uint8_t* time);
int TLMC_RecvTimerModeSel(int priority, int unit, int port, int mode);
int TLMC_RecvStatusSense(int priority, int unit, int port);
int TLMC_RecvLtcSense(int priority, int unit, int port);
int TLMC_RecvLtcVitcSense(int priority, int unit, int port);
int TLMC_RecvVitcSense(int priority, int unit, int port);
int TLMC_RecvTimerSense(int priority, int unit, int port);
int TLMC_RecvVtrVar(int priority, int unit, int port, const uint8_t* speed);
// Frame writers only (frame out, port, two speed bytes): the frame length.
int tlvtr_wcmd_JogFwd(uint8_t* out, int port, const uint8_t* n);
int tlvtr_wcmd_JogRev(uint8_t* out, int port, const uint8_t* n);
int tlvtr_wcmd_VarFwd(uint8_t* out, int port, const uint8_t* n);
int tlvtr_wcmd_VarRev(uint8_t* out, int port, const uint8_t* n);
// The speed bytes of a speed in tenths of a percent (clamped to the table).
const uint8_t* TLVTR_SpeedBytes(uint32_t tenths);

void TLKF_VtrLocalInit();
void TLKF_VtrDeviceSense(int parity, void* dev, int unit, int port, int device);
void TLKF_VtrCmdDecode(void* dev, int length, const uint8_t* data, int device);
void tlvtr_SetMarkTime(TcPos_t* pos, const uint8_t* time);
