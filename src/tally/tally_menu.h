// The tally setup messages of the menu (general message sub-type 12):
// {16-bit item code, most significant first; bit 15 a set or an answer,
// 0x2xxx a read} and the item's data.
#pragma once
#include <cstdint>

// The decoder of sub-type 12, run on the "Tally" thread (the messages
// "Panel Main" hands over, and the full write-out's reads); it takes the
// image lock itself.  0 always (the message is taken).
int tallyStupCmd_decode(int length, const uint8_t* msg);
// "Panel Main"'s entry for sub-type 12: the message (at most
// kMenuGenMsgDataMax bytes) is copied whole into a queue record and put
// on the tally queue without waiting, never decoded here, so "Panel Main"
// never waits for the image lock a "Tally" pass holds.  The answers go to
// the menu from the "Tally" thread at the start of its next pass, in the
// order the messages came.  A full (or missing) queue drops the message,
// with a line: a set is then neither applied nor echoed and a read not
// answered.  0 always.
int tallyStupCmd_Post(int length, const uint8_t* msg);
// The "Tally" pass's take of the handed-over messages: each decoded in
// its order (tallyStupCmd_decode).  How many were taken.
int tallyStupCmd_TakePosted();
// Messages dropped on a full or missing tally queue since start.
uint32_t tallyStupCmd_DroppedCount();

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
