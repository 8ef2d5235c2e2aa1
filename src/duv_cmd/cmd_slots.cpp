/*
 * Holds the one shared table of calls into higher modules, with wrappers that give neutral answers
 * while a slot is unfilled.
 */
#include "duv_cmd/cmd_slots.h"

DuvCmdSlots& DuvCmdSlots_Get() {
  static DuvCmdSlots slots;
  return slots;
}

int DuvCmd_Send(int target, const uint8_t* data, int length, int type, int raw) {
  auto f = DuvCmdSlots_Get().duvApl_send;
  return f ? f(target, data, length, type, raw) : 0;
}

const char* DuvCmd_HostName(int slot, char* out, size_t size) {
  auto f = DuvCmdSlots_Get().duvApl_getHostName;
  // A null from the callee also becomes an empty string.
  const char* n = f ? f(slot, out, size) : nullptr;
  return n ? n : "";
}
