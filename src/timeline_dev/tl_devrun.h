// Device run and rewind data of the timeline: a run or a rewind of a
// region set turned into callbacks on the field-callback tracks (devices
// 0 to 11, P-BUS 12 to 35, GPI 36 to 43, timeline macro 44, processors
// 297), each device event split into the commands its device type needs
// at counts from its lead times; the run, rewind and recall delays of a
// register; the device end check of auto execution; a device test fire.
// Everything runs on "Timeline".
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"
#include "snapshot/ss_region.h"

struct _FCB_CB_DATA;
struct KfAutoxInf_t;

constexpr int kTlPrcTrack = 297;

// What the run and rewind builders use of the device modules built beside
// them; an empty hook gives the answer written beside it.
struct TlDevRunLinks {
  // The DDR file handle of an event (device, unit, port, register, event,
  // clip name).  Empty: 0.
  int (*TLKF_GetSd9pFileHandle)(int device, int unit, int port, int reg, const uint8_t* event, const char* name) = nullptr;
  // The DDR's open file handle.  Empty: 0.
  int (*ddrCurHandle)(int device) = nullptr;
  // The play and cue delays (frames) a DDR reported.  Empty: none given.
  void (*ddrReportedDelays)(int unit, int port, int* play, int* cue) = nullptr;
  // Whether an Odetics port's device has a fixed ID.  Empty: 1.
  int (*odetics_is_fixed_id)(int unit, int port) = nullptr;
  // Still of a device for the end check (priority 0).  Empty: nothing.
  void (*TLKF_VtrStill)(int device) = nullptr;
  // Timeline macro track 44.  Empty: nothing built (0), no first
  // keyframe (null), nothing reset.
  int (*tlMakeTLMacroRunData)(int32_t* earliest) = nullptr;
  int (*tlSetTLMacroRewData)(int32_t* cursor, const uint8_t* data) = nullptr;
  const uint8_t* (*tlGetTLMacro1stDTB)() = nullptr;
  void (*tlTLMacro_TrackReset)() = nullptr;
  // The clip a device reports as loaded (at least 25 bytes): 1 with a
  // name.  Empty: 0 (no name).
  int (*TLMC_GetCurrentFilename)(int device, char* name) = nullptr;
  // The panel's recue and loop device maps.  Empty: none.
  void (*pnlMain_getRecueLoopSelMap)(uint32_t* recue, uint32_t* loop) = nullptr;
};
TlDevRunLinks& TlDevRun_Links();

// ---- run (track callbacks, builders, delays, end check) ----
void tlDEVExecRunData(unsigned track, void* data, _FCB_CB_DATA* record, int code);
void tlPRCExecRunData(unsigned track, void* data, _FCB_CB_DATA* record, int kind);
int TL_MakeRunData(KfAutoxInf_t* run, int32_t* preroll, int runKind);
void TL_StartRunData(const REGION_SELECT* sel, int32_t preroll);
void TL_ResetRunData(const REGION_SELECT* sel);
int TL_GetRunDelay(const REGION_SELECT* sel, uint16_t reg);
void TLKF_DevRecvRun(KfAutoxInf_t* rec, uint16_t devices);
void TLKF_DcuAutoExecEnd(KfAutoxInf_t* rec);
int TLKF_DevGetDelay(uint16_t devices);
int TL_DevCheckFileStatus();
int TLKF_DevGetRegSts(uint16_t devices);

// ---- rewind, recall, test fire ----
extern REGION_SELECT tlRewRgn;
uint8_t* tlGetDEV1stDTB(int channel, int reg, int kf);
uint8_t* tlGetDEVRewDTB(int device, int reg);
void tlPRCExecRewData(unsigned track, void* data, _FCB_CB_DATA* record, int kind);
int TL_MakeRewData(const REGION_SELECT* sel, int32_t* preroll);
void TL_RecallDataSet(const REGION_SELECT* sel);
int TL_GetRewDelay(const REGION_SELECT* sel, uint16_t reg);
int TL_GetRclDelay(const REGION_SELECT* sel, uint16_t reg);
void TL_DevTestFire(int device, const uint8_t* event);

// ---- shared by the run and the rewind ----
// The physical selection of a region set (none without the converter).
PHS_REGION_SELECT tlDevPhs(const REGION_SELECT* sel);
// Whether the selection names a DME or switcher region.
bool tlDevAnyPrc(const PHS_REGION_SELECT& p);
// The region words of a processor callback's kind: 1 DME, 2 switcher,
// 3 panel-held.
REGION_SELECT tlPrcKindWords(const REGION_SELECT& sel, int kind);
// 01:00:00:00 of the system time-code reference, in frames.
int32_t tlOriginFrames();
// A device event scheduled on track `device`: run (order -1, base the
// keyframe's count, `index` events before it) or rewind (order 0, base
// the cursor).  1 on success; `earliest` the earliest count it added (or
// the base when it added nothing).
int tlDevSchedule(int device, uint8_t* event, int base, int index, bool rewind, int32_t* earliest);
// The earliest count of a device event at `t` (run or rewind timing); t
// when the device has no port.
int tlDevEventTime(int device, const uint8_t* event, int t, bool rewind);
