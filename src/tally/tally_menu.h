// The tally setup messages of the menu (general message sub-type 12):
// {16-bit item code, most significant first; bit 15 a set or an answer,
// 0x2xxx a read} and the item's data.
#pragma once
#include <cstdint>

// Panel Main's decoder of sub-type 12.  0 always (the message is taken).
int tallyStupCmd_decode(int length, const uint8_t* msg);

// The full write-out of the tally setup to the menu, one read of the
// codec per call (up to 4 calls a field while `tallysetupWrite_flag` is
// 1): the codes in their order and each code's send state (0 done).
constexpr int kTallySetupWriteCodes = 70;
extern const uint16_t tallySetupDataWriteCode[kTallySetupWriteCodes];
extern uint8_t tallySetupDataSendStatus[kTallySetupWriteCodes];
void tallySetup_WritetoMenu();
// Every code of the write-out to its start.
void tallyBack_SetWriteAll();

// Item codes of the six serial tally lines (network: lines 0 and 1) and
// the bit-data selector of each line.
extern const uint16_t TallySetupCmd_SerialTallyData[6];
extern const uint16_t TallySetupCmd_SerialTallyKind[6];
extern const uint16_t TallySetupCmd_SerialTallySize[6];
extern const uint16_t TallySetupCmd_SerialTallyNetwork[2];
extern const uint16_t TallySetupCmd_SerialTallyBitData[6];
