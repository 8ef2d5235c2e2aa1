// What the timeline calls outside its own modules: the steps of the field
// cycle owned by the keyframe engine, tally and GPI, device control and
// the later timeline modules, and the handlers of the timeline commands.
// An empty slot is skipped (a command without a handler is dropped).
// The timeline's own steps (tracks, synchronizer) are filled by its
// installer, so tests can put recorders in their place.
#pragma once
#include <cstdint>

#include "timeline/timeline.h"

struct _FCB_CB_DATA;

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
  // ---- macro engine and its tracks (46..295) ----
  int (*g_mme_makingTrack)() = nullptr;  // building a track: empty 0
  int (*g_mme_takingTrack)() = nullptr;  // taking a track over: empty 0
  int (*Mme_checkTrackId)(int track) = nullptr;  // 0 for the engine's tracks; empty -1
  void (*Mme_releaseTrack)(int track) = nullptr;
  int (*Mme_scanPauseTrackMap)(int track) = nullptr;  // pause flag; empty 0
  void (*Mme_loggingLv1_1st)(int track, const _FCB_CB_DATA* record) = nullptr;
  void (*Mme_storePause)(int track, int argInt) = nullptr;
  void (*Mme_loggingLv1_2nd)(int track) = nullptr;
};
TimelineSlots& Timeline_Slots();
