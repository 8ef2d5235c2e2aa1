// Calls of the DCU link into subsystems above it.
#pragma once
#include <cstddef>

struct DcuIfSlots {
  // dcu_init_req(n): the initial reads of DCU index n after it connected.  Empty: nothing.
  void (*dcu_init_req)(int index) = nullptr;
  // resetDcuAttachmentFlag(n): mark DCU number n's serial ports for their
  // setup to be applied again.  Empty: nothing.
  void (*resetDcuAttachmentFlag)(int n) = nullptr;
  // TallyMsgq_SendSTally(message, size, flags): puts a serial editor
  // message on the tally queue; msgsnd's result.  Empty: -1 (dropped).
  int (*TallyMsgq_SendSTally)(const void* message, size_t size, int flags) = nullptr;
};
DcuIfSlots& DcuIf_Slots();
