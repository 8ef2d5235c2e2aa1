// The serial editor's crosspoint bus commands, one handler per bus kind:
// one-byte codes (Hjn1, MEs 1 to 4) and two-byte codes (Hjn2, MEs 1 to 6).
// Each takes the frame (count byte, effect address, CMD1, ...), its length
// (count + 1) and the input channel 0 to 5, on the Tally thread.
#pragma once
#include <cstdint>

void handleCmdSio_Hjn1_ME_BUS_BKGDA(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_BKGDB(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY1_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY1_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY2_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY2_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY3_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY3_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY4_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_KEY4_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_UTILITY1(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_UTILITY2(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_ME_BUS_UTILITY3(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_AUX_BUS(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_FM(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn1_CCRXpt(const uint8_t* frame, int length, int channel);

void handleCmdSio_Hjn2_ME_BUS_BKGDA(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_BKGDB(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY1_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY1_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY2_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY2_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY3_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY3_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY4_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY4_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY5_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY5_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY6_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY6_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY7_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY7_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY8_FILL(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_KEY8_SOURCE(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_UTILITY1(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_UTILITY2(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_UTILITY3(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_DME_VIDEO(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_DME_KEY(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_ME_BUS_DME_EXT_DME(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_AUX_BUS(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_FM(const uint8_t* frame, int length, int channel);
void handleCmdSio_Hjn2_CCRXpt(const uint8_t* frame, int length, int channel);

// The common steps of the bus handlers: a read arms serial-out entry
// `entry` for `channel`, a write asks for the crosspoint of its code.
void handleCmdSio_Hjn(const uint8_t* frame, int length, int channel, int entry);
void handleCmdSio_Hjn2(const uint8_t* frame, int length, int channel, int entry);

// Marks the first one-byte (two-byte) serial-out entry of switcher bus
// `bus` for the serial-out pass; nothing when no entry has it.  Any thread.
void setSendFlag_SerialOut(int bus);
void setSendFlag_SerialOut2(int bus);
// The ME 0..5 that the frame's effect address names, or 255 (logged).
uint8_t sio_eff2_me_get(const uint8_t* frame);

// Puts the serial-out entries back to their start values (request and
// send flags clear, last codes 255).
void sioXpt_InitTables();
// Tests: crosspoint change requests go to `recorder` instead (null: to
// the crosspoint control again).
using SioXptRecorder = void (*)(int bus, uint16_t xpt);
void sioXpt_RecordForTest(SioXptRecorder recorder);
