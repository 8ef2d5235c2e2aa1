// The "Cmd Handler" thread: once per field it steps the connection state
// of every host slot, sends pending read requests, drains the command
// queue (unit id + 1030) and the menu command queue (unit id + 1070) into
// the packet link, decodes what the processors and DCUs sent, and carries
// out a requested exchange of the switcher units.
//
// Other threads post a `CmdCtrlMsg` to the command queue without blocking
// (CmdCtrlMsgq_Send); the menu application link posts the processor
// packets of the menu application to the menu command queue.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kCmdCtrlDataMax = 1500;
constexpr int kCmdCtrlHeaderBytes = 16;  // category, sub-category, target, length
constexpr int kCmdCtrlPriority = 55;

struct CmdCtrlMsg {
  long type;             // 1 (readers accept any)
  int32_t category;      // 2 DUV, 8 DUV2 (DCU frame), 16 VPPSWAP
  int32_t sub_category;  // 0
  int32_t target;        // DUV: host slot or pseudo target; DUV2: DCU unit 1-4
  int32_t length;        // data bytes
  uint8_t data[kCmdCtrlDataMax];
};
static_assert(offsetof(CmdCtrlMsg, data) + kCmdCtrlDataMax - offsetof(CmdCtrlMsg, category) == 1516,
              "queue body size");

// Module start-up and end (before any thread runs, after all stopped).
void CmdCtrl_Initialize();
void CmdCtrl_Finalize();
// The thread.
void CmdHandler_ThreadRun();
void CmdHandler_ThreadHalt();
void CmdCtrl_InitializeLocal(void* argument = nullptr);
void CmdCtrl_FinalizeLocal(void* argument = nullptr);
// Field post (sub-tick 0); 0, or -1 before CmdCtrl_Initialize.
int CmdCtrl_Trig();
// Waits for the field post, then one pass.
void CmdCtrl_Dispatch(void* argument = nullptr);
// One pass without the wait.
void CmdCtrl_Pass();
// Read requests of the pass: special steps, ROV3, VUR2 and DME walks.
void CmdCtrl_RetryDuv();

// The command queue's id (negative when it does not exist).
int CmdCtrlMsgq_GetId();
int CmdCtrlMsgq_GetMenuId();
// Logs the message in the tally command log and sends it without
// waiting; `size` counts the bytes from the category on (length + 16).
// 0, or -1 when the queue is full or missing.
int CmdCtrlMsgq_Send(const CmdCtrlMsg* message, size_t size, int flags);

// The swap status received in the current pass (255: none).
extern uint8_t swap_status;
