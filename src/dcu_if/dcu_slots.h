// Calls of the DCU link into subsystems above it.
#pragma once

struct DcuIfSlots {
  // dcu_init_req(n): the initial reads of DCU index n after it connected.  Empty: nothing.
  void (*dcu_init_req)(int index) = nullptr;
};
DcuIfSlots& DcuIf_Slots();
