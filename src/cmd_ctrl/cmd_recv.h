// Received packet dispatch: once per field the "Cmd Handler" thread feeds
// everything the switcher units and the DCUs sent since the last field to
// its decoders.  Switcher packets are taken by protocol id: KFP (1) to the
// keyframe mirrors, VUR2 (3) and ROV3 (10) into the switcher images, SDP
// (8, a DME answer relayed by the unit) into the DME image of the unit's
// DME slot and, packed, to the menu application.  A packet whose end has
// not arrived yet is kept at the start of the receive buffer and completed
// with the next batch; nothing is ever read past the bytes received.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kTallyChangeSspBytes = 102400;
// Follow-up buffer: a decoder that has to feed a packet of the other
// command-set generation writes it here; byte 0 is cleared before each
// VUR2 or ROV3 packet.
extern uint8_t DuvApl_TallyChangeSspData[kTallyChangeSspBytes];

// One pass over both halves, the menu pack flush and the DCU liveness.
void CmdCtrl_DispatchTally();

// The switcher half alone, for one host (1 or 2).
void CmdCtrl_DispatchHost(int host);

// Called with each whole packet of a switcher unit the dispatch took in,
// once its decoders have had it (the host slot, the bytes as they got
// them), on "Cmd Handler" (whole-process tests: the field a status was
// taken into the images in).  Null: none.
typedef void (*CmdCtrlRecvObserver)(int host, const uint8_t* packet, int length);
void CmdCtrl_SetRecvObserverForTest(CmdCtrlRecvObserver observer);

// Decoders of one whole packet of switcher unit host (1 or 2); 1.
int zvkCmd_decodeVUR2(int host, int length, uint8_t* packet);
int zvkCmd_decodeROV3(int host, int length, uint8_t* packet, uint8_t* follow_up);

// ROV3 and protocol-4 packets with a 16-bit length: when byte 2 is 0, the
// big-endian length does not fit the `remaining` bytes and the length
// taken least significant byte first does (ending at the end of the bytes
// or before another packet), the packet is dumped under "[cmderr]", bytes
// 1 and 2 are exchanged and 1 is returned; otherwise 0.
int check_endian(uint8_t* packet, int remaining);

// ---- menu pack ----------------------------------------------------------------------------
constexpr int kMenuPackBytes = 1500;
struct CmdTaskCmdBuf {
  uint8_t bytes[kMenuPackBytes];
  int length;
  int host;  // host slot of the first packet
};
// The pack (never null: it lives for the process).
CmdTaskCmdBuf* cmdTask_getCmdBuf();
// Appends a packet, the host byte before every packet but the first; a
// full pack is sent first.  1 when appended, 0 when the packet cannot fit
// a pack at all.
int cmdTask_nonFilteredMenuSend(int host, const uint8_t* packet, int length);
// Sends and empties the pack; the send result, or 1 when empty.
int cmdTask_packedSend();
// {int32 2, int32 0, int32 host, int32 length, bytes} to the menu
// application's processor stream.
int cmdTask_sendMenuMess(int host, const uint8_t* bytes, int length);
// Empties the pack (the thread's finalise step).
void cmdTask_clearCmdBuf();
