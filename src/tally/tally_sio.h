// The Tally thread's serial editor work of each field: frames from the
// tally queue to the serial editor, the prepared source-name messages to
// the switcher, and the crosspoint return to the editors that asked for it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tally_sio {
constexpr int kHjnRecords = 113, kHjn2Records = 199, kRecordBytes = 16;
constexpr int kSrcNameSlots = 311, kSrcNameBody = 1516;
constexpr int kHjnRows = 127, kHjn2Rows = 310;
constexpr int kBudget = 50;  // bytes per DCU channel and field
}  // namespace tally_sio

// Crosspoint-return records: bytes 0-5 channel enables, 6 armed, 7 frame
// count c, 8.. c frame bytes then the last value sent, 14-15 bus key
// (least significant byte first).
extern uint8_t SerialOutCtrl_Hjn[tally_sio::kHjnRecords][tally_sio::kRecordBytes];
extern uint8_t SerialOutCtrl_Hjn2[tally_sio::kHjn2Records][tally_sio::kRecordBytes];
extern uint16_t SendDataLength_SerialOut[4];
// Prepared command-queue bodies (from the category on) with source names.
extern uint8_t SrcNameSend[tally_sio::kSrcNameSlots][tally_sio::kSrcNameBody];
extern uint16_t CrtSendCheck;

// {code, crosspoint} rows of the editors' crosspoint codes, searched in order.
struct XptTransRow {
  uint16_t code, xpt;
};
extern const std::array<XptTransRow, tally_sio::kHjnRows> XptTransTbl_HjnAndScu;
extern const std::array<XptTransRow, tally_sio::kHjn2Rows> XptTransTbl_HjnAndScu2;
// ME output crosspoints by bank (0..3) and column; 0xFFFF none.
extern const uint16_t ScuXptData_Pgm[4][6];
extern const uint16_t ScuXptData_Pvw[4][6];
extern const uint16_t ScuXptData_KeyPvw[4][3];
extern const uint16_t ScuXptData_Clean[4][3];

// Reads the tally queue until it is empty, handing each serial editor
// frame to its channel.
void tallySio_DrainQueue();
// One source-name slot per field.
void tallySio_SourceNames();
// The crosspoint return of both variants, then the budget counters cleared.
void tallySio_XptReturn();
// The editor channel 0..5 of frames from (DCU unit, port code), or -1.
int tallySio_Channel(int unit, int port);
// Handles one tally queue message body (from the category on) of `size`
// bytes; 1 when a frame was handed on.
int tallySio_HandleBody(const uint8_t* body, size_t size);

void tallySio_ResetForTest();
