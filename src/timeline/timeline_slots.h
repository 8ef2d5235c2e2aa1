// What the timeline calls outside its own modules: the steps of the field
// cycle owned by the keyframe engine, tally and GPI, device control and
// the later timeline modules, and the handlers of the timeline commands.
// An empty slot is skipped (a command without a handler is dropped).
// The timeline's own steps (tracks, synchronizer) are filled by its
// installer, so tests can put recorders in their place.
#pragma once
#include <cstdint>

#include "timeline/timeline.h"

typedef void (*TlCmdHandler)(const uint8_t* payload);

struct TimelineSlots {
  // ---- local start and end of the thread ----
  void (*TLKF_LocalInit)() = nullptr;     // keyframe routing and auto execution
  void (*fcbInit)() = nullptr;            // field-callback tracks
  void (*TL_MacroInitData)() = nullptr;   // timeline macro
  void (*TL_InitRetryData)() = nullptr;   // device control retries
  void (*Bkgd_ThreadHalt)() = nullptr;    // keyframe engine's "Bkgd"
  // ---- full field cycle, in order ----
  void (*TL_ExecRetry)() = nullptr;
  void (*fcbExec)(int parity) = nullptr;
  void (*kfInitVd)() = nullptr;
  void (*kfForeGround)() = nullptr;
  void (*Gpi_Trigger)(int parity) = nullptr;
  void (*TLKF_CheckRegion)() = nullptr;
  void (*TLKF_TimeSense)() = nullptr;
  void (*TLKF_StatusSense)(int parity) = nullptr;
  void (*TLKF_AutoExecEnd)() = nullptr;
  void (*TLKF_AutoExecute)(int parity) = nullptr;
  void (*TLKF_FldSendCommand)() = nullptr;
  int (*TL_CmdSynchronizer_interval)() = nullptr;
  void (*TLKF_QtrSendCommand)() = nullptr;  // also the whole mid-field tick
  // ---- timeline command handlers, by command number ----
  TlCmdHandler cmd[TL_CMD_COUNT] = {};
  // ---- device control: start timecode of the VTRs (TLMC_SendSetIn) ----
  void (*DEV_SetVTRStartTCRewAttri)(int device, int kind, const uint8_t* record, int flag) = nullptr;
  void (*vtrStartTCTallyRequest)(int device, int flag) = nullptr;
};
TimelineSlots& Timeline_Slots();
