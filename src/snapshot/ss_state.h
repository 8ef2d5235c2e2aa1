// Region states: the logical region sets (active, protected, offered by
// the ten-key, writable, editable by the menu), their updates, the
// logical group queries over a whole region set, and the cache of valid
// register blocks that register displays page through.  The sets are
// whole 16-bit words read atomically from any thread without a lock; the
// updates are serialised by one writers' lock.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"
#include "snapshot/ss_region.h"

enum { SS_PROTECT_FREE = 0, SS_PROTECT_INHIBIT = 1, SS_PROTECT_DISABLE = 2 };

// ---- protection --------------------------------------------------------------------------
int SS_Region_getProtectModeSetup(int id);
int SS_Region_getProtectMode(int id);
void SS_RgnGrp_getNonProtectedRgns(REGION_SELECT* dst);
void SS_RgnGrp_updateNonProtectedRgns();

// ---- activity ----------------------------------------------------------------------------
bool SS_Region_isActive(int id);
bool SS_Region_isActive_ActiveRgn(int id);
void SS_RgnGrp_updateZVKActiveInfo();  // ids 0..19
void SS_RgnGrp_updateQDEActiveInfo();  // ids 20..31
void SS_RgnGrp_updateDCUActiveInfo();  // ids 32..48

// ---- writability -------------------------------------------------------------------------
void SS_RgnGrp_updateWritableInfo();
void SS_RgnGrp_updateOtherRegEditInfo();
void SS_RgnGrp_updateAsgnRgns();
void SS_RgnGrp_getActiveRgns(REGION_SELECT* dst);
void SS_RgnGrp_getWritableRgns(REGION_SELECT* dst);
void SS_RgnGrp_getActiveWritableRgns(REGION_SELECT* activeDst, REGION_SELECT* writableDst);
void SS_RgnGrp_getRegEditRgns(REGION_SELECT* dst);
void SS_RgnGrp_getTenkeyRgnAsgn(REGION_SELECT* dst);
// dst = src AND writable; gives dst.
REGION_SELECT* SS_RgnGrp_getWritableMasked(const REGION_SELECT* src, REGION_SELECT* dst);
// sel AND= the ten-key's assigned set.
void SS_RgnGrp_eliminateAssignRegion(REGION_SELECT* sel);
// Every set back to its start value and the cache emptied (tests).
void SS_RgnGrp_initStates();

// ---- logical group queries ------------------------------------------------------------------
// Appends every included id's physical group, ids ascending.
void SS_RgnGrp_cvtPhsRgnGrp(const REGION_SELECT* sel, SS_PhsRgnGrp* group, const NU_GlblMode* mode);
bool SS_RgnGrp_isFilled(const REGION_SELECT* sel, int n, const NU_GlblMode* mode);  // true for 0
bool SS_RgnGrp_isLocked(const REGION_SELECT* sel, int n, const NU_GlblMode* mode);  // false for 0
bool SS_RgnGrp_isValidAny(const REGION_SELECT* sel, int n, const NU_GlblMode* mode);
int SS_RgnGrp_searchVcntReg(const REGION_SELECT* sel, int start, const NU_GlblMode* mode, int wrapStart, int end);
void SS_RgnGrp_getAttr(const REGION_SELECT* sel, int n, SS_Attr* attr);

// ---- physical selections of logical sets -----------------------------------------------------
// The physical selection of a logical set: every region of every included
// id (any mode), at most 100 regions.
void cvtLogToPhs(const REGION_SELECT* sel, PHS_REGION_SELECT* psel);
// The logical set of a physical selection: every id one of whose regions
// (any mode) selects a bit psel has.
void cvtPhsToLog(const PHS_REGION_SELECT* psel, REGION_SELECT* sel);
// The same with the caller's global mode.
void SS_PhsRegionSelect_cvtRgnGrp(const PHS_REGION_SELECT* psel, REGION_SELECT* sel, const NU_GlblMode* mode);
// The physical selections of the active and of the writable region sets.
void SS_PhsRegionSelect_getActWrtblRgns(PHS_REGION_SELECT* activePsel, PHS_REGION_SELECT* writablePsel);

// ---- valid register blocks ----------------------------------------------------------------
void SS_Region_cacheValidRegBlock();
void SS_Region_clearValidRegBlock();
// The run around n of id: its bounds and valid flag; n..n and 0 when none.
int SS_Region_getValidRegBlock(int id, int n, int* first, int* last);
// The intersection of the valid runs around n of every included id.
bool SS_RgnGrp_getValidRegBlock(const REGION_SELECT* sel, int n, int* first, int* last);
