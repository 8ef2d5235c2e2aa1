// VDCP manual speeds (jog, shuttle, variable play from the panel's speed
// controls, and the fine-jog accumulator the per-field fine-jog pass
// drains) and the commands of timeline run events for VDCP servers.
// Everything here runs on "Timeline".
//
// Sources: the high nibble of the control's mode byte, 0x10, 0x20 or
// 0x30 (index 0, 1, 2).  Speeds of VARIABLE PLAY are 24-bit big-endian
// two's complement in units of 1/65,536 of normal speed.
#pragma once
#include <array>
#include <cstdint>

struct TlVdcpFineInf_t {
  uint8_t fineFlag[3];
  uint8_t started[3];
  int16_t remainder[3];
  int16_t jogCount;
  uint8_t jogPending;
  uint8_t sensitivity;  // 0..5
};
extern TlVdcpFineInf_t tlvdcpfineinf;

extern const uint8_t JogDial_SensTbl[6];
extern const uint8_t vdcpshtltbl[30][3];         // forward 0-14, reverse 15-29
extern const uint8_t vdcpshtltbl_for_SD[24][3];  // forward 0-11, reverse 12-23
// Variable-play speeds by the manual amount of source 0x30.
extern const std::array<int32_t, 183> vdcpvartbl_fwd_for_SD;
extern const std::array<int32_t, 107> vdcpvartbl_rvs_for_SD;

// ---- manual controls (unit, port, mode byte, amount) ----
void TLMC_RecvVdcpManJog(int unit, int port, int mode, int16_t v);
void TLMC_RecvVdcpManShuttle(int unit, int port, int mode, int16_t v);
void TLMC_RecvVdcpManVar(int unit, int port, int mode, int16_t v);

// ---- fine jog ----
void TLMC_VdcpSetFineMode(int source, int on, int sensitivity);
void TLMC_VdcpJogCntClear(int source);
int TLMC_VdcpIsFineJog(int source);
int vdcp_IsFineJog(int source);
// The fine sensitivity for source byte 0x30, else 6.
int vdcp_IsFineSence(int source_byte);
// The next JOG step from the accumulator; the pending flag after it.
int TLMC_VdcpCalJogFine(int8_t* step);
// JOG of one signed byte written as the serial-out frame of `port`: its
// length.
int TLMC_VdcpMakeJogCmd(uint8_t* out, int port, int8_t step);

// ---- run events ----
// Event speed (4 bytes: thousandths of normal speed, least significant
// first, bit 7 of byte 2 the sign) into a 4-byte big-endian speed.
void TLKF_VdcpCnvSpeed(const uint8_t* speed, uint8_t* out);
// The duration from an event's start to its end position, one frame
// inclusive, frames first; false when the end lies before the start.
bool TLDEV_EventSpan(const uint8_t* start, const uint8_t* end, uint8_t out[4]);
// The command of run-event `action` for the 40-byte device event.
void tlVDCPCmdOut(int unit, int port, int action, const uint8_t* record);
