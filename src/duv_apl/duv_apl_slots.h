// What the host slots call in other subsystems, as named slots their
// owners fill from their installers.  An empty slot gives the neutral
// answer written beside it.
#pragma once
#include <cstdint>

#include "duv_cmd/zvkcmd.h"

// The second half of a split keyframe packet, kept by the caller of one
// send: the channel-bit byte positions (4 to 31), their second-half bytes
// and the two timeline-block lists.
struct DpdlKfSplit {
  uint32_t chCnt;      // G_ChCnt
  uint8_t chData[32];  // G_CHData
  uint8_t block1[4], len1;  // G_MltTLBlock1, G_MltTLBlockLen1
  uint8_t block2[4], len2;  // G_MltTLBlock2, G_MltTLBlockLen2
  uint8_t command;
};

struct DuvAplSlots {
  // ---- setup store ---------------------------------------------------------------
  // pnlStup_checkHostBySysConfig(target): the slot or pseudo target to
  // address, -1 when the system setup assigns no processor.  Empty: the
  // target unchanged (0..10, 128..132), -1 for any other value.
  int (*pnlStup_checkHostBySysConfig)(int target) = nullptr;
  int (*pnlStup_getSimulMode)() = nullptr;    // empty: 0
  int (*pnlStup_getDmeDpdlMode)() = nullptr;  // empty: 0 (off)
  int (*pnlStup_getSwrDpdlMode)() = nullptr;  // empty: 0
  // VUR2 system setup: DME 3G operation mode.  Empty: 0 (off).
  int (*zvkCmd_decSetupSys_Ope_Qde_3GMode)() = nullptr;

  // ---- DME dual-link remapping (only while a dual-link mode is on) -----------------
  // Remaps one SDP packet for its DME channel pair: writes the first
  // slot's channel bits into byte 2, leaves the second slot's in
  // *second_byte2 and returns the target to use (the given one, another
  // DME slot, 131 or 132).  Empty: no remap.
  int (*DPDL_DME_SendCmdChange)(int target, uint8_t* packet, int length, uint8_t* second_byte2) = nullptr;
  // Second remap of the same packet; returns the packet position it
  // changed (the second slot's value in *second_value) or -1.  Empty: -1.
  int (*DPDL_DMESend_Change_SS_CM)(uint8_t* packet, int length, uint8_t* second_value) = nullptr;
  // Keyframe buffer: may change the target and the length, keeps the
  // second half in *split; 0 ends the send.  Empty: 1, nothing changed.
  int (*DPDL_KFfunc)(int* target, uint8_t* data, int* length, DpdlKfSplit* split) = nullptr;
  // Turns the keyframe buffer into the channel pair's second half (its
  // length may change).  Empty: nothing.
  void (*DPDL_KFfuncCH34)(uint8_t* data, int* length, const DpdlKfSplit* split) = nullptr;

  // ---- menu application link ------------------------------------------------------
  // pnlOpCmd_sendProcStatus(slot, 128 down / 129 up).  Empty: nothing.
  void (*pnlOpCmd_sendProcStatus)(int slot, int status) = nullptr;

  // ---- snapshot memories (empty: nothing) ------------------------------------------
  void (*SS_RgnGrp_updateZVKActiveInfo)() = nullptr;
  void (*SS_RgnGrp_updateQDEActiveInfo)() = nullptr;
  void (*SS_RgnTbl_reconstruct)() = nullptr;

  // ---- tally and GPI (empty: nothing) ----------------------------------------------
  void (*Gpi_Trigger_initTally)(int unit_index) = nullptr;
  void (*Gpi_Trigger_initTally_qde)(int index) = nullptr;
  void (*tally_ZvkKind_DuvSwap_check)() = nullptr;
  void (*stally_active_req)(int slot) = nullptr;
  // The tally task's two check bytes (`tallyproc_check_buff`).  Empty: none.
  uint8_t* (*tallyproc_check_buff)() = nullptr;

  // ---- command tables whose read-request flags a link start sets ----------------
  // Null: no items of that set to read.
  const ZVK_CMD_TBL* ZvkcTbl = nullptr;   // VUR2
  const ZVK_CMD_TBL* ZvkXcTbl = nullptr;  // ROV3
  const QDE_CMD_TBL* QdecTbl = nullptr;   // SDP
};

DuvAplSlots& DuvAplSlots_Get();
