// Command ring logs of the processor link and the menu packet filter.
//
// Every processor packet queued to a host slot, every batch of bytes
// received from a slot and every packet the menu application sends for the
// processors goes into one of 13 ring logs, split by protocol; read
// requests are not kept, and an entry that repeats the last one of its log
// only updates it.
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"

// Creates the 13 logs and registers their debugger functions.
void Cmd_Ctrl_Log_Initialize();

void CmdCtrlLog_Send_Put(int slot, const uint8_t* data, int length, int type);
void CmdCtrlLog_Recv_Put(int slot, const uint8_t* data, int length);
void CmdCtrlLog_Recv_FromMenu_Put(const uint8_t* data, int length);

// "PNL  ", "SWR1 " ... "VPNL4", "-----------" for any other value.
const char* get_host_string(int slot);

// Debug dump of a buffer to the file log (debug switch bit 0); kind is the
// send type, or -1 for received bytes.
void duvApl_print(int slot, const uint8_t* data, int length, int kind);

#define CMDLOG_DECLARE(stem)               \
  void stem##_log_display(DbgPrintf_t pf); \
  void stem##_log_clear();                 \
  void stem##_log_disable();               \
  void stem##_log_enable();
CMDLOG_DECLARE(SendProc)
CMDLOG_DECLARE(SendProcKfp)
CMDLOG_DECLARE(SendProcVur2)
CMDLOG_DECLARE(SendProcDcp)
CMDLOG_DECLARE(SendProcSdp)
CMDLOG_DECLARE(SendProcRov3)
CMDLOG_DECLARE(RecvProc)
CMDLOG_DECLARE(RecvProcKfp)
CMDLOG_DECLARE(RecvProcVur2)
CMDLOG_DECLARE(RecvProcDcp)
CMDLOG_DECLARE(RecvProcSdp)
CMDLOG_DECLARE(RecvProcRov3)
CMDLOG_DECLARE(RecvMenu)
#undef CMDLOG_DECLARE

// ---- menu packet filter ------------------------------------------------------
typedef bool (*PacketFilterMatchFn)(const void* condition, const uint8_t* packet, int length);

struct PacketFilterCharCondition {
  int position;
  uint8_t value;
};
struct PacketFilterAndCondition {
  const void* first;
  PacketFilterMatchFn first_match;
  const void* second;
  PacketFilterMatchFn second_match;
};
struct PacketFilter {
  const void** conditions = nullptr;
  PacketFilterMatchFn* matches = nullptr;
  int capacity = 0;
  int end = 0;  // conditions registered
};

void PacketFilterCharCondition_init(PacketFilterCharCondition* c, int position, uint8_t value);
bool PacketFilterCharCondition_match(const void* condition, const uint8_t* packet, int length);
void PacketFilterAndCondition_init(PacketFilterAndCondition* c, const void* first, PacketFilterMatchFn first_match,
                                   const void* second, PacketFilterMatchFn second_match);
bool PacketFilterAndCondition_match(const void* condition, const uint8_t* packet, int length);

// Allocates room for `capacity` conditions; false when it cannot.
bool PacketFilter_init(PacketFilter* f, int capacity);
// 1, or 0 when the filter is full.
int PacketFilter_registerCondition(PacketFilter* f, const void* condition, PacketFilterMatchFn match);
// True when any condition matches (tried in registration order).
bool PacketFilter_match(const PacketFilter* f, const uint8_t* packet, int length);
// Frees the arrays.
void PacketFilter_initBuf(PacketFilter* f);

// The filter in use for switcher answers on their way to the menu.
extern PacketFilter cmdctrl_packetFilterROV3;
// Sets it up (the command thread's initialise step) and frees it (its
// finalise step).
void CmdCtrl_PacketFilterSetup();
void CmdCtrl_PacketFilterFree();
// 1 when the filter keeps the packet from the menu; otherwise the result
// of passing it on to the menu pack.
int CmdCtrl_SendFilteredMenuMsg(int slot, const uint8_t* packet, int length);
