// What the effect module control calls in the effect module tallies, as
// named slots their installer fills.  An empty slot answers 0.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "macro_fmt/macro_gen.h"

struct EffLinks {
  // Colour mix, soft edge and mask select state of (keyer module 0..3,
  // ME 0..5, key 0..7); -1 on a range error.
  int (*Pnlstatus_GetColorMix)(int module, int me, int key) = nullptr;
  int (*Pnlstatus_GetS_Edge)(int module, int me, int key) = nullptr;
  int (*Pnlstatus_GetM_Mask)(int module, int me, int key) = nullptr;

  // ---- device transport: timeline commands (each posts one command with
  // the device triple {devices 0..11, clip channels 0..19, clip pairs});
  // empty: nothing is posted ----
  void (*TLMC_SendStop)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendFF)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendStill)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendCueupRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendMarkInRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendMarkOutRew)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendPlay)(uint16_t dev, uint32_t fm, uint32_t pair, uint16_t recue, uint16_t loop) = nullptr;
  void (*TLMC_SendRec)(uint16_t dev, uint32_t fm, uint32_t pair, uint8_t source, uint16_t last) = nullptr;
  void (*TLMC_SendAllStop)(uint32_t fm, uint32_t pair) = nullptr;
  void (*TLMC_SendSetCtrlMode)(uint8_t mode) = nullptr;
  void (*TLMC_SendFmClipLoop)(uint8_t channel, uint8_t pair, uint8_t on) = nullptr;
  // ---- device transport: timeline device control ----
  // The rewind start timecode of device 0..11's register; 1 when read.
  // Empty: 0 (no timecode).
  int (*DEV_GetVTRStartTCRewAttri)(int device, int reg, TcPos_t* out) = nullptr;
  // Writes the play mode into the device's rewind attributes; 1 when
  // written.  Empty: 1 (taken as written, so no menu notice follows).
  int (*DEV_SetVTRModeRewAttri)(int device, int reg, int mode) = nullptr;
  // The loop and recue mode bytes of serial port 0..39 of DCU unit 0/1;
  // 1 when the port has a record.  Empty: 0.
  int (*TLMC_GetSioDevInf)(int unit, int port, uint8_t* loop, uint8_t* recue) = nullptr;
  // ---- device transport: DCU link ----
  // Serial port 0..79 of device 0..11, -1 when none.  Empty: -1.
  int (*devNo_Setup_PortNo)(int device) = nullptr;
  // ---- device transport: shot box utility ----
  // Pending device-utility record register of the utility buttons / the
  // top-menu buttons, -1 when none.  Empty: -1.
  int (*Sb_GetDevUtilRecNo)() = nullptr;
  int (*Sb_GetDevUtilRecNoTop)() = nullptr;
  // ---- device transport: keyframe engine and ten-key ----
  void (*kf_TenkeyLinkOff)() = nullptr;  // empty: nothing
  // The DEV section's end of the keyframe ten-key link: link status 0,
  // the ten-key unlinked, the keyframe entry's sign mode set to `sign`.
  // Empty: nothing.
  void (*PnlBuf_KfLinkClear)(int sign) = nullptr;

  // ---- transition macro events: macro engine ----
  // 1 while the macro action-only status is set.  Empty: 0.
  int (*MacroActionStsOnly)() = nullptr;
  // The A and B crosspoint pairs of a macro effect id; false when none.
  // Empty: pairs 0.
  bool (*mac_MeAutoTrans_Get_XptPairNo)(int mac_id, int* a, int* b) = nullptr;
  // Records a transition macro event and executes it; 1 when it ran.
  // Empty: nothing is recorded and the caller queues the switcher
  // command the record was built from as it is.
  int (*mac_sp_cmd)(const MacroGenRecord* rec) = nullptr;
  // The macro fader-attach mode of command ME 0..11 (2 and 4 record the
  // ME fader position).  Empty: 0.
  int (*MacroAttachFaderEnableMode)(int command_me) = nullptr;

  // ---- next transition, keyframe fader lever: effect module tallies ----
  // The ME's split status: true while an active entry of the switcher's
  // ME split status holds it (mode, split, position out).  Empty: false.
  bool (*pnu_x_sprit_check)(int me, int* mode, int* split, int* position) = nullptr;
  // The "before" transition direction of ME fader 0..11.  Empty: 0 / not
  // kept.
  int (*Pnlstatus_GetTr_BeforeDir)(int me) = nullptr;
  void (*Pnlstatus_SetTr_BeforeDir)(int me, int direction) = nullptr;
  // ---- keyframe fader lever: timeline ----
  // The keyframe fader direction byte (0, 1).  Empty: 0 / nothing.
  int (*TLKF_GetCurrentFaderDirection)() = nullptr;
  void (*TLKF_SetCurrentFaderDirection)(int direction) = nullptr;
  // ---- key fader module: ten-key and key snapshots ----
  // Points the ten-key's local transition-rate entry at (ME, key).  Empty:
  // nothing.
  void (*devAct_nu_local_key_dsk)(int me, int key) = nullptr;
  // 1 while the key snapshot store mode is on.  Empty: 0.
  int (*K_SS_storeUtilModeGet)() = nullptr;
};

inline EffLinks& Eff_Links() {
  static EffLinks links;
  return links;
}
