// The router snapshot: logical region 50 (RTR).  Its 99 registers live in
// the router bank of the resume memory; a store reads the routed source of
// every delegated destination and level from the router status, a recall
// routes them again.  One undo image is kept for the last recall and one
// for the last store; each undo can itself be undone.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"
#include "snapshot/ss_rtrreg.h"

// ---- the router bank (136-byte header, then registers 1..100) -------------------------------
constexpr uint32_t SS_RTR_BANK_VERSION = 2;
constexpr uint32_t SS_REGBLOCK_VALID = 0x506D6763;
constexpr uint32_t SS_REGBLOCK_OPEN = 0xAF92989C;
constexpr int SS_REGBLOCK_HEADER = 136;
constexpr int SS_RTR_BANK_RECORDS = 100;
constexpr int SS_RTR_BANK_BYTES = SS_REGBLOCK_HEADER + SS_RTR_BANK_RECORDS * static_cast<int>(sizeof(SS_RTRRegData));
static_assert(SS_RTR_BANK_BYTES == 218936);
// Factory contents: version 2, data size 191,112, 100 registers, every
// register empty with the label of its number; the marker written last.
void SS_RTRRegion_regBlockToFactory(uint8_t* bank);
uint32_t SS_RTRRegBlock_getMarker(const uint8_t* bank);

// ---- region -----------------------------------------------------------------------------------
struct SS_RTRRegionData;
// The region singleton over the bank in the resume memory; the bank is
// reset to factory first when its marker is not the valid one.
const SS_PhsRgn* SS_RTRRegion_getStrct();
// Frees the engine and the region's data (the next use builds them again).
void SS_RTRRegion_initStrct();
SS_RTRRegionData* SS_RTRRegion_getData(const SS_PhsRgn* region);

// 1 done, 0 refused (register outside 1..99, empty on recall, filled and
// locked on store).
int SS_RTRRegion_recall(SS_RTRRegionData* d, int n);
int SS_RTRRegion_store(SS_RTRRegionData* d, int n);
// 1 done, 0 nothing to undo.
int SS_RTRRegion_recallUndo_undoCancel(SS_RTRRegionData* d);
int SS_RTRRegion_storeUndo_undoCancel(SS_RTRRegionData* d);
// Record n (1..99) or null.
SS_RTRRegData* SS_RTRRegion_getRegBlock(SS_RTRRegionData* d, int n);
// A copy of register n (1..99) taken under the bank lock (this thread's
// staged copy while n is staged); false for another number.
bool SS_RTRRegion_copyRegBlock(int n, SS_RTRRegData* out);
// A register file's register n staged on the calling thread: until the
// end, the region's register calls on n from this thread (the file
// codec's contents, hold, status and label) reach `local` instead of the
// bank and send no change notices.  With `commit`, `local` then replaces
// the register under the bank lock in one step and every tally of n is
// asked again.
void SS_RTRRegion_stageBegin(int n, SS_RTRRegData* local);
void SS_RTRRegion_stageEnd(bool commit);
int SS_RTRRegion_getCurRegNo(const SS_RTRRegionData* d);
// Register edits on 1..99 (0 otherwise; label 0 characters, hold byte -1).
int SS_RTRRegion_setLabel(const SS_PhsRgn* region, int n, const char* text, int length);
int SS_RTRRegion_getLabel(const SS_PhsRgn* region, int n, char* buf, int size);
int SS_RTRRegion_setLock(const SS_PhsRgn* region, int n, int on);
// Big-endian 16-bit sources, button by button and level by level, as far
// as the data reaches; module 0 only.
int SS_RTRRegion_setContents(const SS_PhsRgn* region, int n, int module, const uint8_t* data, int length);
int SS_RTRRegion_getXptHoldAttrBmp(const SS_PhsRgn* region, int n, int button);
int SS_RTRRegion_setXptHoldAttrBmp(const SS_PhsRgn* region, int n, int button, uint8_t byte);
// Queues the status tally of n, the hold tally of every button, and with
// flag bit 1 the label tally.
void SS_RTRRegion_sendRegStatusAtEdit(const SS_PhsRgn* region, int n, int flags);

// ---- engine -----------------------------------------------------------------------------------
SS_SSEngn* SS_RTRSSEngn_getStrct();
void SS_RTRSSEngn_initStrct();
void SS_RTRSSEngn_registerRgn(SS_SSEngn* e, const SS_PhsRgn* region);
// 0 without a registered region.
bool SS_RTRSSEngn_recall(SS_SSEngn* e, int16_t n);
bool SS_RTRSSEngn_store(SS_SSEngn* e, int16_t n);
bool SS_RTRSSEngn_recallUndo(SS_SSEngn* e);
bool SS_RTRSSEngn_storeUndo(SS_SSEngn* e);
bool SS_RTRSSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last);
