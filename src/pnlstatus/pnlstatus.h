// "Panel Status": once per field it walks the logical blocks in a cycle
// and runs the tally trace of at most 3 active blocks; the tally
// functions write the blocks' status records and post the changed ones
// to the output queue through the senders here.  It then refreshes the
// fader indicators and runs the per-field tail work of the timeline
// display, the macro replies and the file notices.
//
// The record senders run on several threads (Panel Status, Panel Main);
// one status lock covers compare, copy and post.  A record that could
// not be posted keeps a mark and is posted again at the next pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pmp_if/pmp_records.h"

constexpr int kPnlStatusBlocks = 173;
constexpr int kPnlStatusTracesPerPass = 3;
constexpr int kPnlStatusFaderRows = 28;

// ---- start, stop, wake-up --------------------------------------------------------------
int pnlStatus_startup();
// Posts the per-field semaphore: 0, or -1 before pnlStatus_startup.
int pnlStatus_trig();
void Status_ThreadRun();
void Status_ThreadHalt();
void Status_InitializeLocal();
// Waits for the semaphore, then runs Status_Pass.
void Status_Dispatch();
// One pass without the wait.  It takes the module configuration lock
// in short holds (a block's visit, a fader row, a call of the tail), not
// for the whole pass.
void Status_Pass();
// Rebuilds the activity table: 1 for a block with a node list and
// detected hardware.
void pnlStatus_activeLgBlockinit();

// ---- records ----------------------------------------------------------------------------
// Body size of a record kind on the output queue (18, 459, 18, 429, 30,
// 32 for kinds 5, 6, 7, 19, 20, 21), 0 for other kinds.
int pnlStatus_BodySize(int kind);
// Posts a whole status record (its kind from the address): 1 when
// posted; 0 for another kind, a missing output queue or a full one (the
// record then keeps its unsent mark).
int pnlStatus_sendMess(const void* record);
struct PnlStsLedData {
  uint32_t status;
  uint8_t lamp;
  uint8_t color;
};
// 0 (record untouched) when it is not mapped or lamp and colour are
// unchanged; else copies the three fields, posts and returns 1.
int pnlSts_sendMsgLed(LgDevLedStatus_t* record, const PnlStsLedData* data);
// Value form (form 3) or full form comparison of an LCD button record
// against the new content `next` (its address is not read).  1 when
// posted, 0 when nothing that reaches the module changed.
int pnlSts_sendMsgLcd(LgDevLcdStatus_t* record, const LgDevLcdStatus_t* next);
// Runs update(record, arg) under the status lock, so that no other
// sender interleaves its compare and copy, and posts the record when
// update reports a change: 1 posted, 0 unchanged or not posted.
int pnlStatus_sendIfChanged(void* record, bool (*update)(void* record, const void* arg), const void* arg);
// Records still waiting for a successful post.
int pnlStatus_UnsentCount();

// ---- lamps off for the setup store ------------------------------------------------------------
// Every lamp (off at `level`, white), character display (blank) and the
// fader indicator (0) of DSK fader module 0..3.
void pnlStatus_KeyFaderModuleLampsOff(int module, int level);
// Lamp 0..36 of the Varo Ver mode-select lamps of ME 0..5, bank 1..2 off,
// then unmapped until the block's records are rebuilt.
void pnlStatus_FlexPadModeLampOff(int me, int bank, int lamp, int level);
// LED records 0..30 of utility/shot-box block 122 or 123 off, unmapped.
void pnlStatus_UtilSbModuleLampsOff(int block, int level);

// ---- ME status refresh and clear -------------------------------------------------------
void LgBlock_Status_MeRefresh(int set_line);
void LgBlock_Status_MeClear(int set_line);
void LgBlock_Status_MeRefreshClearExec();
void Pnlstatus_SetPnlDelay_LgBlockConvDataReset(int flag);

// ---- texts -------------------------------------------------------------------------------
// Upper-case copy of at most 64 characters and at most `size`; the NUL is
// copied when met within them.  The position of the NUL written, or the
// position after the last character copied (then unterminated: the
// caller terminates).
char* StrToUpper(const char* source, char* target, size_t size);
// Two-line display text of a register name ("ABCD|EFGH"), at most 64
// characters, always terminated when `size` > 0.  The position of the NUL.
char* regNameChar8Str(const char* name, char* target, size_t size);

// ---- log ------------------------------------------------------------------------------------
void PnlstatusLog_Initialize();
uint32_t PnlstatusLog_Count();

// ---- state (tests and the debugger) -------------------------------------------------------------
int pnlStatus_GetCursor();
uint8_t pnlStatus_GetActive(int block);
uint8_t pnlStatus_GetWorkActive(int block);
// Test hook: overrides a block's activity byte until the next rebuild.
void pnlStatus_SetActiveForTest(int block, uint8_t active);
// Test hook: `fn` runs on "Panel Status" between two holds of the
// configuration lock within a pass (null: none).
void PnlStatus_SetBetweenHoldsForTest(void (*fn)());
void PnlStatus_ResetForTest();
