// Macro multi-execution tracks: which of the tracks 46..295 is in use,
// which register it runs and whether it waits at a pause, so that several
// attached macros or menu events play side by side.  Starts come from the
// panel threads; pauses and releases from the timeline's track executor.
#pragma once
#include <cstdint>

constexpr int kMmeMapWords = 8;
constexpr int kMmeRegisters = 503;  // 0..502, temporary registers from 252

// Error and warning ids.
enum MmeErr : int {
  MME_ERR_FATAL = -1, MME_ERR_UNKNOWN = -2, MME_ERR_INVALID_TRACK_ID = -10, MME_ERR_INVALID_REG = -12,
  MME_ERR_FULL_TRACK = -13,
};
enum MmeWrn : int { MME_WRN_UNKNOWN = 2, MME_WRN_RELEASE_EMPTY = 4 };

void Mme_init();
// 0 for 46..295, 1 for 45, -1 otherwise.
int Mme_checkTrackId(int track);
// 0 and the lowest free track, or -1 (error -12 / -13).
int Mme_assignTrack(int reg, int* track);
// 0, or -1 for an invalid track; frees a temporary register it ran.
int Mme_releaseTrack(int track);
int Mme_scanFcbMacroTrackMap(int track);
int Mme_scanPauseTrackMap(int track);
int Mme_setPauseTrackMap(int track);
int Mme_clrPauseTrackMap(int track);
// The track executor: each fired callback's stop-point flag.
void Mme_storePause(int track, int flag);
int Mme_scanMacroRegUseTrackMap(int reg, int track);
int Mme_getMacroRunRegister(int track);
int Mme_setEntryFcbMacroTrack(int track);
int Mme_setCompFcbMacroTrack(int track);
int Mme_getEntryFcbMacroTrack();
int Mme_getCompFcbMacroTrack();
int Mme_macroGetRunMode(int track);
// A take of every track that runs the register (not while editing).
void Mme_macroTake(int reg);
// Stops and releases every track in use.
void Mme_macroAllStop();
// The multi-execution start; 1, or 0 (nothing left assigned).
int recall_offline_edit_mme(int reg, int type);

// ---- debug logs -------------------------------------------------------------------------------
// Log 0 event runs, 1 starts, 2 builds, each written while the utility log
// mode is above 0, 1 and 2; 400 entries each, the index stopping at the
// last.
constexpr int kMmeDbgLogs = 3;
constexpr int kMmeDbgEntries = 400;
struct MmeDbgEntry {  // 56 bytes
  uint32_t counter;   // field counter
  int32_t track;
  int32_t reg;        // run register
  int32_t position;   // run position (event runs: the one reached)
  int32_t mark;       // the fired callback's mark and field (event runs)
  int32_t field;
  uint8_t reserved[32];
};
static_assert(sizeof(MmeDbgEntry) == 56, "56-byte log entry");
void Mme_setUtilLogMode(int mode);
int Mme_getUtilLogMode();
// Entries written so far and the log itself.
int Mme_dbgCount(int log);
const MmeDbgEntry* Mme_dbgLog(int log);
// A start or a build on a track (logs 1 and 2).
void Mme_dbgPut(int log, int track, int reg, int position);
// The track executor's frame around each callback of tracks 45..295: the
// entry of the run, then the position reached.
struct _FCB_CB_DATA;
void Mme_loggingLv1_1st(int track, const _FCB_CB_DATA* record);
void Mme_loggingLv1_2nd(int track);
// Non-zero while a multi-execution track is built or taken over; the
// track executor leaves tracks 46..295 alone meanwhile.
int Mme_makingTrack();
int Mme_takingTrack();

// Error and warning lines: the last of each is kept.
void mme_errMess(int id, const char* text, const char* func, int line);
void mme_wrnMess(int id, const char* text, const char* func, int line);
int Mme_lastErrNo();
const char* Mme_lastErrMess();
int Mme_lastWrnNo();
const char* Mme_lastWrnMess();
