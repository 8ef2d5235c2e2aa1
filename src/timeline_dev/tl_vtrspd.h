// Jog, shuttle and variable speed control of the timeline devices and the
// frame memory clips: the control mode (timeline command 47), the jog,
// shuttle and variable values of the three control sources (48 to 50),
// the fine mode of a source (66), and the per-field pass that halts
// jogged devices without a further jog value and sends the pending
// fine-jog steps.  9-pin devices get their speed commands here; VDCP, DDR
// and frame memory targets go to their protocols.  "Timeline" thread only.
#pragma once
#include <cstdint>

// Control mode: high nibble the source (0x10, 0x20, 0x30), low nibble
// 1 jog, 2 shuttle, 3 variable; 0 none.
struct VtrSpdCtlInf_t {
  uint8_t mode;
  uint8_t haltState;   // 0 idle, 1 counting, 2 halt due
  uint64_t haltCount;  // fields counted in state 1
  uint16_t jogDevices;
  uint32_t jogChannels;
  uint32_t jogPairs;
  int16_t shuttle;   // the last shuttle value (relative source: accumulated)
  int16_t variable;  // the last variable value (relative source: accumulated)
  uint16_t fineDevices;
  int16_t fineVariable;
};
struct TlVtrFineInf_t {
  uint8_t fineFlag[3];
  uint16_t fineValue[3];
  int16_t fineJogCount;  // fine jog pulses of 9-pin devices still to send
  uint8_t fineJogActive;
};
extern VtrSpdCtlInf_t vtrSpdCtlInf;
extern TlVtrFineInf_t tlVtrfineinf;
// One-byte 9-pin shuttle speeds.
extern const uint8_t vtrShtlSpeed[12];
extern const uint8_t vtrShtlSpeed_for_SD[12];

// Timeline commands 47 to 50 and 66 (payload: see TimelineDev_InstallHooks).
void TLMC_RecvSetCtrlMode(uint8_t mode);
void TLMC_RecvJog(uint8_t mode, uint16_t devices, uint32_t channels, uint32_t pairs, int16_t v);
void TLMC_RecvShuttle(uint8_t mode, uint16_t devices, uint32_t channels, uint32_t pairs, int16_t v);
void TLMC_RecvVariable(uint8_t mode, uint16_t devices, uint32_t channels, uint32_t pairs, int16_t v);
void TLMC_RecvSetFineMode(uint16_t devices, int index, int on, int value);
// Re-sends the present shuttle or variable motion to the selected ready
// VDCP devices after a fine mode change.
void TLMC_CalMotionControl(uint16_t devices);
// Ends the speed control of the devices, channels and pairs (manual
// commands and rewinds take them over).
void TLKF_VtrSpdCtlCancel(uint16_t devices, uint32_t channels, uint32_t pairs);
// Index 0..2 clears the fine jog count.
void TLMC_VtrJogCntClear(int index);
// The per-field pass, after the device sense.
void TLKF_VtrSpeedControl();
// The fine-jog pass of TLKF_VtrSpeedControl.
void TLMC_VdcpFineJogControl();
