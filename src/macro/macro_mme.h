// Macro multi-execution tracks: which of the tracks 46..295 is in use,
// which register it runs and whether it waits at a pause, so that several
// attached macros or menu events play side by side.  Starts come from the
// panel threads; pauses and releases from the timeline's track executor.
#pragma once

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

// Error and warning lines: the last of each is kept.
void mme_errMess(int id, const char* text, const char* func, int line);
void mme_wrnMess(int id, const char* text, const char* func, int line);
int Mme_lastErrNo();
const char* Mme_lastErrMess();
int Mme_lastWrnNo();
const char* Mme_lastWrnMess();
