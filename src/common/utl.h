// Small shared utilities: series, sleep, directories, stamp files, file
// lock and clean-out, a word bitmap and the crosspoint bus-id tables.
#pragma once
#include <sys/types.h>

#include <cstdint>

int System_GetModel();
void System_SetSeries();
int System_GetSeries();
bool System_IsSameSeries(int n);
const char* System_GetSeriesName();
const char* System_GetSeriesNameOf(int n);

int System_Delay(unsigned long microseconds);

// These take the path as given: callers pass paths built by Sys_Path.
int Make_Directory(const char* path, mode_t mode);
int Make_Recursive_Directory(const char* path, mode_t mode);
void Update_Timestamp(const char* path);

// Whole-file write lock, waiting until granted: 0, or -1.  A process-wide
// record lock: it ends when any descriptor of the file is closed.
int FileLock_ReadWrite(int fd);
// Removes every regular file whose name contains "." from the directory
// (not from subdirectories): 0, or -1 when the directory cannot be read or
// a path gets too long.
int Delete_ExtensionFiles(const char* dir);

// ---- bitmap over a caller's array of 32-bit words ----------------------------
struct UTL_MultiBitMap {
  uint32_t* words;
  int count;
};
void UTL_MultiBitMap_init(UTL_MultiBitMap* map, uint32_t* words, int count);
// False when i is not below 32 x count (negative counts as too large).
bool UTL_MultiBitMap_set(UTL_MultiBitMap* map, int i, bool on);
bool UTL_MultiBitMap_get(const UTL_MultiBitMap* map, int i);
bool UTL_MultiBitMap_isOnAny(const UTL_MultiBitMap* map);
bool UTL_MultiBitMap_isAll(const UTL_MultiBitMap* map);
void UTL_MultiBitMap_clear(UTL_MultiBitMap* map);
void UTL_MultiBitMap_setAll(UTL_MultiBitMap* map);
// Over the shorter of the two counts.
void UTL_MultiBitMap_copy(UTL_MultiBitMap* target, const UTL_MultiBitMap* source);
void UTL_MultiBitMap_or(UTL_MultiBitMap* target, const UTL_MultiBitMap* source);

// ---- crosspoint bus ids -> switcher bank and bus ------------------------------
bool Utility_GetBankBusSsp_Monitor(int id, int* bank, int* bus);
bool Utility_GetBankBusRov3_Monitor(int id, int* bank, int* bus);
bool Utility_GetBankBusRov3_Fm(int id, int* bank, int* bus);
bool Utility_GetBankBusRov3_DmeUtil(int id, int* bank, int* bus);
// 121/122 always; 194/195 only when first_range_only is false.
bool Utility_GetBankBusRov3_Ccr(int id, bool first_range_only, int* bank, int* bus);
bool Utility_GetBankBusRov3_Aux(int id, int* bank, int* bus);
// bank = ME 0..5, bus = the ME's bus code.
bool Utility_GetBankBusRov3_MeXpt(int id, int* bank, int* bus);
// DME video buses 75, 77 .. 89 / key buses 76, 78 .. 90: channel 0..7;
// unit 0 with channel-in-unit = channel (0..3), unit 1 with channel - 3 (1..4).
bool Utility_GetTargetCh_DmeVideo(int id, int* unit, int* channel, int* channel_in_unit);
bool Utility_GetTargetCh_DmeKey(int id, int* unit, int* channel, int* channel_in_unit);
bool Utility_IsBusId_Dme_ForSimul(int id);
bool Utility_IsBusId_DmeUtil(int id);
int Utility_ConvBusIdToMe_Key(int id);
int Utility_ConvBusIdToMe_Util(int id);
int Utility_ConvRov3LocalTransToKey(int code);
int Utility_ConvRegion_SsToKssMain(int region);
