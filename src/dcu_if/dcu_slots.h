// Calls of the DCU link into subsystems above it.
#pragma once
#include <cstddef>
#include <cstdint>

struct DcuIfSlots {
  // dcu_init_req(n): the initial reads of DCU index n after it connected.  Empty: nothing.
  void (*dcu_init_req)(int index) = nullptr;
  // resetDcuAttachmentFlag(n): mark DCU number n's serial ports for their
  // setup to be applied again.  Empty: nothing.
  void (*resetDcuAttachmentFlag)(int n) = nullptr;
  // A serial interface port's answers: recvIf520SioProtocol(port byte,
  // DCU number, protocol) and recvIf520SioCtrl(port byte, DCU number,
  // access bits).  Empty: nothing (the port's setup stays unconfirmed).
  void (*recvIf520SioProtocol)(int port_byte, int dcu, int protocol) = nullptr;
  void (*recvIf520SioCtrl)(int port_byte, int dcu, int access_bits) = nullptr;
  // Timeline device control: the processor host of DCU index 0..3 while
  // it is alive, else -1.  Empty: -1 (not alive).
  int (*getDcuHost)(int index) = nullptr;
  // Panel operation codec: the fan judge (1 good, 2 and 3 alarms) of fan
  // 0..2 of DCU index n (empty: 0), and an error status message to the
  // menu (empty: nothing).
  int (*Get_FanJudge_status)(int index, int fan) = nullptr;
  void (*pnlOpCmd_encErrorStatus_SendMsg)(int dcu, int kind, int index) = nullptr;
  // Panel operation codec: DCU index n's error flag word.  Empty: 0.
  uint32_t (*Get_pnlOpCmd_DcuErrorFlag)(int index) = nullptr;
  // GPI engine: the SCU error flag the GPI outputs test, set or cleared
  // by fanScan.  Empty: nothing.
  void (*Gpi_Trigger_SetScuErrFlag)() = nullptr;
  void (*Gpi_Trigger_ClearScuErrFlag)() = nullptr;
  // Tally: this panel is the tally master.  Empty: false.
  bool (*tallymaster_flg)() = nullptr;
  // Menu link: error code to the menu application.  Empty: nothing.
  bool (*MenuIf_ReportError)(int code) = nullptr;
  // TallyMsgq_SendSTally(message, size, flags): puts a serial editor
  // message on the tally queue; msgsnd's result.  Empty: -1 (dropped).
  int (*TallyMsgq_SendSTally)(const void* message, size_t size, int flags) = nullptr;
};
DcuIfSlots& DcuIf_Slots();
