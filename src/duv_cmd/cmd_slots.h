// Calls from the codec engine, the command logs and the menu filter into
// modules that are built on top of them (host slots, the receive dispatch
// and the command sets).  Each owner fills its slot; an empty slot gives
// the neutral answer written beside it.
#pragma once
#include <cstddef>
#include <cstdint>

struct DuvCmdSlots {
  // duvApl_send(target, data, length, send type, raw): 1 when handed to a
  // slot.  Empty: 0 (no slot could take it), so request walks stop and
  // keep their flags.
  int (*duvApl_send)(int target, const uint8_t* data, int length, int type, int raw) = nullptr;
  // duvApl_getHostName(slot, out, size): the slot's link name copied into
  // out; out.  Empty: "".
  const char* (*duvApl_getHostName)(int slot, char* out, size_t size) = nullptr;
  // cmdTask_nonFilteredMenuSend(slot, packet, length): 1 when appended to
  // the menu pack.  Empty: 0.
  int (*cmdTask_nonFilteredMenuSend)(int slot, const uint8_t* packet, int length) = nullptr;
  // Snapshot sub-state resets at link start.  Empty: nothing to reset.
  void (*SubSnapshotInitDt)() = nullptr;
  void (*SubSnapshotXInitDt)() = nullptr;
};

DuvCmdSlots& DuvCmdSlots_Get();

// The wrappers the modules here call.
int DuvCmd_Send(int target, const uint8_t* data, int length, int type, int raw);
// The slot's link name copied into out ("" when the slot is empty); out.
const char* DuvCmd_HostName(int slot, char* out, size_t size);
