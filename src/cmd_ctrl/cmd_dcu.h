// Receive dispatch, DCU half: frames of up to four device control units
// (system status, power unit and fan hours, fans, temperature, fuses,
// board versions and status, router bus, system data, serial boards),
// and the supervision of the DCUs' liveness.
//
// DCU frame: byte 0 protocol id (5), bytes 1-2 length L (big-endian, the
// bytes after byte 2), byte 3 device, byte 4 command, data from byte 5;
// several frames may follow each other.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kDcuUnits = 4;
constexpr size_t kDcuRecvBytes = 102400;
constexpr int kDcuCheckPasses = 201;  // liveness check once per this many passes

// Liveness (shared with the DCU link): a counter per DCU, cleared by every
// frame from it; a DCU whose counter reaches 3 is declared lost.
extern uint8_t wkErrChkStatus[kDcuUnits];
// Set by the Cmd Handler when a DCU is lost, cleared by the DCU thread.
extern std::atomic<uint8_t> DcuTimeoutFlg[kDcuUnits];
extern int DcuErrChkCount;                // 0 .. 200
extern uint8_t DcuInfoClearFlag[kDcuUnits];  // set by the DCU link: refresh a DCU's information

// Copies and decodes what each connected DCU sent since the last pass.
void CmdCtrl_DispatchDcu();
// The liveness check (every 201 passes) and the information refreshes.
void CmdCtrl_DcuLiveness();
// Decodes the frames of one DCU receive copy (index n = unit - 1).
void CmdCtrl_DcuFrames(int unit, uint8_t* bytes, int length);
// The 9 GPI input bytes last received from DCU 1 (`dcu` 0) or 2 (`dcu` 1),
// copied whole (the Cmd Handler may be writing them); zeros for others.
struct DcuRecords;
void CmdCtrl_DcuGpiIn(const DcuRecords* r, int dcu, uint8_t out[9]);
// Clears the error check counter and empties the menu pack (the command
// thread's finalise step).
void CmdCtrl_Dcu_Init();
