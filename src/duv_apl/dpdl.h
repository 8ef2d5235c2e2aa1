// DME dual-link remapping: a four-channel DME driven as two halves,
// channels 0-1 through the first DME slot of a pair and 2-3 through the
// second.  Outgoing SDP and keyframe (KFP) packets for DME slot 3 or 4
// are split or redirected; answers arriving through the switcher units
// are moved to the channel bits and slot of the combined view.  Active
// only while a dual-link mode is on (neither is, in this system): the
// send path reaches the split through the pair targets 131 and 132.
//
// Every split keeps its state in the caller's DpdlKfSplit, so that
// senders on several threads never share it.
#pragma once
#include <cstdint>

#include "duv_apl/duv_apl_slots.h"

// Receive remaps: entry host - 3 the new host, entry host + 1 the shift
// of the channel bits.  Send remap: targets by channel halves.
extern const uint8_t hostIdTbl[8];
extern const uint8_t host_cm34[8];

// ---- keyframe (KFP) packets --------------------------------------------------------
// Splits an outgoing KFP packet for the channel pair: the packet keeps the
// first half's channel bits (and timeline-block list), the second half's
// are kept in *split.  May change the target (3 -> 131, 4 -> 132) and the
// length.  1 always (an inactive slot is refused by the send path).
int DPDL_KFfunc(int* target, uint8_t* packet, int* length, DpdlKfSplit* split);
// Turns the sent first-half packet into the second half's.
void DPDL_KFfuncCH34(uint8_t* packet, int* length, const DpdlKfSplit* split);

// ---- SDP packets -----------------------------------------------------------------------
// 1 when the command (group byte 3, code bytes 4-5) takes part in the channel remap.
int DPDL_DME_ChkCmd_common(uint8_t group, uint16_t code);
// The target of an SDP command by its channel bits (byte 2): both halves
// 131/132 (first bits b & 33, second bits (b >> 2) & 33), the upper half
// alone 4/6 (first bits b >> 2), the lower half alone 3/5 (first bits b).
// 1 when it chose a target, 0 for a packet without channel bits.
int DPDL_DME_SendCmdChange(int* target, const uint8_t* packet, uint8_t* first, uint8_t* second);
// Snapshot commands: the byte position of their channel bits (7 or 8),
// 255 for the two-byte form, 0 for none.  `length` bounds the packet.
int DPDL_DME_Check_SS_CM(const uint8_t* packet, int length);
// Splits the channel byte of a snapshot command; the second half's value
// in *second.  The position changed, or -1.
int DPDL_DMESend_Change_SS_CM(uint8_t* packet, int length, uint8_t* second);

// ---- receive remaps (host 3 or 5: answers through unit 1 or 2) -------------------------
// Each returns the host the packet belongs to after the remap.
int DPDL_DME_DecChange_GUI_PNL_Common(int host, uint8_t* packet, int length);
int DPDL_DME_DecChange_SS_CM(int host, uint8_t* packet, int length);
// 1: group 80 code 0081 (channel bits and host); 2: host only; 0: neither.
int DPDL_DME_CmdChk_PNL(uint8_t group, uint16_t code);
int DPDL_DME_DecChange_PNL(int host, uint8_t* packet, int length);

// Fills the send path's slots.
void Dpdl_InstallSlots(DuvAplSlots& slots);
