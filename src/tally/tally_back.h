// Report back of the tally setup to the menu, a few rows per field, from
// tables of pending rows; and the DCU parallel-output access control that
// the tally master sends to the DCUs through the same kind of table.
#pragma once
#include <atomic>
#include <cstdint>

#include "tally/tally_buslink.h"

// A report-back table: bit row & 7 of byte row >> 3 marks a pending row.
// Rows are set from any thread and taken by the Tally thread: every bit
// map byte changes by atomic OR / AND, so a set racing a take is never lost.
struct TbCtrl_t {
  uint8_t* bitmap;
  uint64_t cursor;  // the row last taken
  uint64_t rows;
};
void setNextFlag(uint64_t row, TbCtrl_t* table);
// Takes and clears the next pending row, or -1.
long getNextFlag(TbCtrl_t* table);

namespace tally_back {
constexpr int kDcus = 4, kOutputs = 324, kBlock = 54, kBlocks = 6, kMaskBytes = 42;
// The crosspoint-link report: 8 matrix links, 64 link buses, and per link
// 300 crosspoint entries.
constexpr int kXlnLinks = 8, kXlnBuses = 64, kXlnEntries = 300;
}

// Pending rows of the crosspoint-link report (the menu is told the row
// when the Tally thread takes it).
extern TbCtrl_t XlnMtxSpcCtrl;
extern TbCtrl_t XlnLinkSetCtrl;
extern TbCtrl_t XlnXptTblCtrl[tally_back::kXlnLinks];
// Marks every row of the crosspoint-link report (a crosspoint-link file
// was loaded).
void setAllXlnSetupTallyBack();
// One crosspoint-link message of a crosspoint-link setup to the menu: matrix
// link 0..7, link bus 0..63, crosspoint entry 0..299 of link 0..7 (a
// source above 128 as 0xFF when `known_only`).
void XlnSetup_SendLink(const XlnArea& area, int link);
void XlnSetup_SendBus(const XlnArea& area, int bus);
void XlnSetup_SendEntry(const XlnArea& area, int link, int entry, bool known_only);
extern uint8_t DcuPioCtrlBuffer[tally_back::kDcus][tally_back::kOutputs];
extern uint8_t DcuPioCtrlBuffer_Effective[tally_back::kDcus][tally_back::kOutputs];
extern uint8_t DcuPioCtrlReady[tally_back::kDcus];
extern uint8_t BinaryMaskData_GpiOutput[tally_back::kDcus][tally_back::kMaskBytes];
// The copy the parallel-output sender on the Timeline thread reads.
extern std::atomic<uint8_t> BinaryMaskData_GpiOutput_tTimeLine[tally_back::kDcus][tally_back::kMaskBytes];
extern TbCtrl_t DcuPioAccessCtrl[tally_back::kDcus];

void initNextFlag_DcuPioCtrl();
void revisePioAccessCtrl();
void checkPioAccessCtrl();
void checkSendData_DcuPioCtrl();

// Pending rows of the serial tally report: kind, size, data (6 lines),
// bit data (256 sources of each line) and network (lines 0 and 1).
extern TbCtrl_t SerialTallyKindTbCtrl;
extern TbCtrl_t SerialTallySizeTbCtrl;
extern TbCtrl_t SerialTallyDataTbCtrl;
extern TbCtrl_t SerialTallyBitDataTbCtrl[6];
extern TbCtrl_t SerialTallyNetworkTbCtrl;
// The 256 sources of a line to the menu in one message.
void notifyTallySetup_SerialTallyData(int line);

// 1 while the router alias group must be reported to the menu; set by the
// alias group item and the router setup loads.
extern std::atomic<uint8_t> AliasName_TallyBackFlag;
