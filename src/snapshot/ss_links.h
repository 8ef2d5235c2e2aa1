// What the snapshot memories call outside themselves: the processor link,
// the command queue and setup below (filled with the real functions), and
// the timeline's command synchronizer above (a named slot; empty: a
// command outside a group is not sent, false).  Tests put recorders here.
#pragma once
#include <cstdint>

struct SS_Event;

struct SnapshotLinks {
  int (*duvApl_send)(int target, const uint8_t* data, int length, int type, int raw);
  int (*duvApl_checkHost)(int slot);
  bool (*pnlMain_sendMessPID)(int target, int packet_id, const uint8_t* data, int length);
  int (*pnlStup_getSimulMode)();
  void (*TL_CmdSynchronizer_syncStart)() = nullptr;  // empty: nothing
  void (*TL_CmdSynchronizer_syncEnd)() = nullptr;    // empty: nothing
  // empty: false (no group is open)
  bool (*TL_CmdSynchronizer_sendCmd)(int host, int packet_id, const uint8_t* data, int length) = nullptr;
  // SS_EventDispatcher_recvEvent of the snapshot dispatcher, for the
  // events the switcher's register answers raise.  Empty: nothing.
  void (*SS_EventDispatcher_recvEvent)(const SS_Event* ev) = nullptr;
};
SnapshotLinks& Snapshot_Links();

// A command through the command queue, or through the synchronizer (false
// when its slot is empty); a synchronizer group around commands.
bool Snapshot_queue(int host, int packet_id, const uint8_t* data, int length);
bool Snapshot_sync(int host, int packet_id, const uint8_t* data, int length);
void Snapshot_syncStart();
void Snapshot_syncEnd();
// Back to the real functions and empty slots (tests).
void Snapshot_ResetLinks();
