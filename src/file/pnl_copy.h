// Copy of register data from one panel unit to another through the files
// of the source's current register group: the source saves its groups'
// directories, the destination deletes the selected kinds from memory,
// waits until they are empty and loads them from the source's directory.
// The copy state is set by the copy/swap commands ("Panel Main") and
// stepped by "File IF" in its idle passes.
#pragma once
#include <cstdint>

#include "slots/pnlcmd_slots.h"

enum PnlCopyStatus : int {
  PCS_IDLE = 0, PCS_SAVE = 1, PCS_LOAD = 2, PCS_SYNCED = 3, PCS_SAVED = 4, PCS_UNSYNC = 5
};
// Register type bits: 0 shot box, 1 master snapshots, 2 router snapshots,
// 3 macros, 4 master effects, 5 P-BUS, 6 GPI, 7 timeline macro, 8-19
// device timelines 1-12.  0 means the default.
constexpr uint32_t kPnlCopyDefaultBitmap = 0x9B;

void File_InitPnlDataCopyBuf();
int File_GetPnlDataCopyBuf_CopyStatus();
void File_SetPnlDataCopyBuf_CopyStatus(int status);
int File_GetPnlDataCopyBuf_FromPnlId();
bool File_SetPnlDataCopyBuf_FromPnlId(int unit);
int File_GetPnlDataCopyBuf_ToPnlId();
bool File_SetPnlDataCopyBuf_ToPnlId(int unit);
uint32_t File_GetPnlDataCopyBuf_RegTypeBitmap();
void File_SetPnlDataCopyBuf_RegTypeBitmap(uint32_t bitmap);
int File_GetPnlDataCopyBuf_FromPnlReg();
bool File_SetPnlDataCopyBuf_FromPnlReg(int group);
// The whole state, and its replacement when the status is `expect` (and,
// for a status other than idle, the units are next's): one step under
// the lock.
int File_GetPnlDataCopyBuf(PnlDataCopyBuf_t* out);
bool File_ReplacePnlDataCopyBuf(int expect, const PnlDataCopyBuf_t* next);

// One step of the copy ("File IF", idle and no group change pending).
void File_PnlDataCopy();
// The source's save and the destination's load: true when done.
bool pnl_data_save();
bool pnl_data_load();

// Idle passes in the unsynchronised state before the copy gives up.
constexpr int kPnlCopyUnsyncPasses = 60;
// Time a copy may wait in status 3 or 4 for the other unit before it
// ends with finish 1: well above the longest save or load of a full set
// of registers (minutes), so that only a unit that went away ends it.
constexpr int64_t kPnlCopyWaitLimitMs = 10 * 60 * 1000;
// The clock of that wait (milliseconds, steady); null: the real one.
void File_SetPnlCopyClockForTest(int64_t (*now_ms)());
