// Trackball and joystick movements of the trackball module (logical
// block 121), by the module's mode: DME parameters, device jog, shuttle
// and variable speed, keyframe jog, the menu's knob sets and the
// switcher's resizers; and the read requests of those values that the
// trackball's handlers and tallies share.  "Panel Main V" for the
// movements; the read requests are also sent from "Panel Main" and
// "Panel Status" (they only queue commands).
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// The handler of a scaled trackball or joystick movement (three 16-bit
// counts X, Y, Z in the event's value bytes, host order).
void v_main_tb_decod(LG_EV_MESSAGE* event);

// Read request of the DME trackball parameters of every green axis, to
// both DME host entries with a channel map.
void qdecom_pnl_PNU_X_Tb_Read_send();

// Resizer read requests for ME 0..5: `keys` one key (8-bit form, 'c') or
// a key bitmap (16-bit form, 'd'); command id 0 sends nothing, 0xFF one
// read per non-zero command id of the table (only while the channel
// letter is 'H').  The channel letter follows the resizer parameter.
void v_main_pnl_Resizer_Read(int me, int keys, int command_id);
void v_main_pnl_Resizer_Read_Multi(int me, int keys, int command_id);
// Sends one resizer write frame (16-bit byte count first, then ME, E4,
// 00, 01, 16-bit key bitmap, ...) urgently for its ME, then the multi
// read of its keys and command id.
void send_cmd_resizer_as(const uint8_t* frame);
// The resizer frames, 16-bit byte count first (panel order): the key
// bitmap form {count, ME, command, 00, 01, 16-bit key bitmap, type or
// channel letter, command id[, n value bytes]} and the one-key form
// {count, ME, command, 00, 01, key, type or letter, command id}.  Their
// lengths (10 + n and 9 bytes; n is at most 4).
int VmainTb_ResizerMaskFrame(uint8_t* out, int me, uint8_t command, int keys, uint8_t type, int code,
                             const uint8_t* value, int n);
int VmainTb_ResizerKeyFrame(uint8_t* out, int me, uint8_t command, int key, uint8_t type, int code);

// Command id of resizer parameter 0..4 (LOC, ASP, ROT, BDR, CROP) on axis
// 0..3; 0 when the parameter has none there or outside the table.
// Resizer command of (parameter 0 LOC .. 4 CROP, axis 0..3); 0 none.
extern const uint8_t rov3_cmd_resizer[5][4];
int PnlBuf_ResizerGetCmdID(int parameter, int axis);

// The working values of the last DME movement (X, Y, Z, spare).
void PnlmainV_GetTbWorkXYZ(float out[4]);

// The send functions the movements and reads use; they default to the
// panel's own, and tests put recorders in their place.
struct VmainTbSendFns {
  int (*dual_u)(int target, int packet_id, const uint8_t* data, int length);
  bool (*dual)(int target, int packet_id, const uint8_t* data, int length);
  int (*me_u)(int target, int packet_id, const uint8_t* data, int length, int me);
  bool (*me)(int target, int packet_id, const uint8_t* data, int length, int me);
};
VmainTbSendFns& VmainTb_Send();
void VmainTb_SendResetForTest();

// What the movements read or call elsewhere, as named slots.  An empty
// slot gives the answer written beside it.
struct PnlmainVTbLinks {
  // ---- effect module control (trackball work state) ----
  // Channel map byte of the DME commands to host 3 or 4.  Empty: 0 (no
  // DME command is sent).
  uint8_t (*devAct_Pnu_X_TBGetChannelMap)(int host) = nullptr;
  // DME host slot of entry 0 / 1.  Empty: -1 (no host).
  int (*Pnlmain_GetDuvAplHostQdeTbl)(int index) = nullptr;
  // The clip pairs in pair mode among `clips` named by their even channel.
  // Empty: the clips as given.
  uint32_t (*ZvkSetAddPairModeStatus)(uint32_t clips) = nullptr;
  // The bitmaps (per ME 0..5) of resizers whose rotation the ROT
  // parameter may move.  Empty: none.
  void (*devAct_PNU_X_ResizerRot_EnableStatus)(uint8_t out[6]) = nullptr;
  // ---- effect module tallies (switcher status readers) ----
  // Level of the resizer ON lamp (colour in *colour).  Empty: 0 (dark).
  int (*Pnlstatus_GetStatus_RszrOnBtn)(int* colour) = nullptr;
  // Key flags of (ME, key).  Empty: false.
  bool (*devTly_ZvkXBufzvkCmdResizerSelectCheck)(int me, int key) = nullptr;
  bool (*Pnlstatus_IsCropOn_ZvkXBufTallyResizer)(int me, int key) = nullptr;
  bool (*Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer)(int me, int key) = nullptr;
  // ---- ten-key (region selector) ----
  // The common region selector's selected regions.  Empty: none.
  void (*NU_RgnSelector_getRgnSelBmp)(REGION_SELECT* out) = nullptr;
  // ---- timeline ----
  // Jog, shuttle and variable speed of (module 16, devices 0..11, clip
  // pair status, clip pair map, Z count).  Empty: nothing is posted.
  void (*TLMC_SendJog)(int module, uint16_t devices, uint32_t status, uint32_t map, int z) = nullptr;
  void (*TLMC_SendShuttle)(int module, uint16_t devices, uint32_t status, uint32_t map, int z) = nullptr;
  void (*TLMC_SendVariable)(int module, uint16_t devices, uint32_t status, uint32_t map, int z) = nullptr;
  // Keyframe jog of the regions by the Z count.  Empty: nothing is posted.
  void (*TLKF_SendJogCtl)(const REGION_SELECT* regions, int z) = nullptr;
  // ---- knob assignment sets of this thread ----
  // Encodes a count of trackball knob set `axis` (menu modes).  Empty:
  // the movement is ignored.
  void (*volAsgn_encode_tb)(int axis, int count, int block) = nullptr;
};
PnlmainVTbLinks& PnlmainV_TbLinks();
void PnlmainV_TbLinksResetForTest();
