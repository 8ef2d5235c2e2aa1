// Ten-key region selection: the region selectors (the one common
// selector the whole panel shares, the shot box's and the macro's), the
// map of the 31 region buttons to their region groups as the setup
// assigns them, and the rules of a button press, ALL, a menu command and
// a setup change.  The selectors are changed on "Panel Main" and read
// from every thread: each operation runs whole under one lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

struct NU_RgnSelector {
  REGION_SELECT selection;
  int32_t refRgn;  // 56: none
  int32_t flags;   // bit 0: changes are reported to the timeline
};
constexpr int32_t NU_RGNSEL_NOTIFY = 1;

// One region button: its device tag, its region (56 unassigned) and every
// region it selects.
struct NuSsRgnMapRow {
  uint64_t tag;
  int32_t region;
  REGION_SELECT group;
};
constexpr int NU_RGN_BUTTONS = 31;
constexpr uint64_t NU_TAG_MASTER = 0x50005;

// The last pressed region button (MASTER: 0x50005), set by every region
// button action before it calls a selector; the region button that shows
// the transition-rate target.
extern std::atomic<uint64_t> NU_SelectInRgnLDT;
extern std::atomic<uint64_t> NU_SelectInTransRgnLDT;
// Both back to the ME1 button (work buffer initialisation).
void NU_RgnSelect_LDT_Init();

// The common selector, made on first use (empty, reference 56, notify).
NU_RgnSelector* NU_SsTenKey_getCommonRgnSelector();
// Empties the common selector again, reference 56 (the ten-key objects'
// re-creation); callers holding its address keep a valid one.
void NU_RgnSelector_resetCommon();

void NU_RgnSelector_init(NU_RgnSelector* sel, int flags);
// out := selection AND writable regions; gives out.
REGION_SELECT* NU_RgnSelector_getRgnSel(const NU_RgnSelector* sel, REGION_SELECT* out);
void NU_RgnSelector_getRgnSelBmp(const NU_RgnSelector* sel, REGION_SELECT* out);
// The same with the writable set already at hand.
void NU_RgnSelector_getRgnSelIn(const NU_RgnSelector* sel, const REGION_SELECT* writable, REGION_SELECT* out);
int NU_RgnSelector_getRefRgn(const NU_RgnSelector* sel);
// Only the reference region (empty for 56).
void NU_RgnSelector_getRefRgnBmp(const NU_RgnSelector* sel, REGION_SELECT* out);
// A region button (region 53 / 54: that region; any other: the group of
// NU_SelectInRgnLDT).  Gives whether the reference may have changed.
int NU_RgnSelector_toggleRgnSel(NU_RgnSelector* sel, int region);
// The pressed button's first region in priority order becomes the
// reference; 1 when it is selected and referable.
int NU_RgnSelector_changeRefRgn(NU_RgnSelector* sel);
void NU_RgnSelector_selectAllRgn(NU_RgnSelector* sel);
// Clears the selection but keeps MASTER.
void NU_RgnSelector_selectAllRgnOff(NU_RgnSelector* sel);
// Re-chooses the reference region; 1 when it was re-chosen.
int NU_RgnSelector_adjustRefRgn(NU_RgnSelector* sel);
void NU_RgnSelector_setRefRgn(NU_RgnSelector* sel, int region);
void NU_RgnSelector_rgnSelChangeTrigger(const NU_RgnSelector* sel);
void NU_RgnSelector_refChangeTriggerForTimeLine(const NU_RgnSelector* sel);
// Common selection := bitmap AND writable; reported; reference adjusted.
void NU_RgnSelector_setRgnGrp(const REGION_SELECT* bitmap);
// After a setup change of ME enables, Simul mode or the P-BUS timeline.
void NU_RgnSelector_MeEnable();
void NU_RgnSelector_chgSimul();
void NU_RgnSelector_chgP2Setup();
// Menu panel-operation commands, by setup region code.
void NU_RgnSelector_pnlOpCmdRefSelect(int code);
void NU_RgnSelector_pnlOpCmdRegionSelect(int code, int on);
// bitmap AND the regions some button offers; gives bitmap.
REGION_SELECT* NU_RgnSelector_filterTenKeyRegion(REGION_SELECT* bitmap);
void NU_MacroRgnSelector(REGION_SELECT* out);
// MASTER leaves the common selection.
void NU_SsTenKey_unselectMasterMode();

// ---- region buttons -------------------------------------------------------------------
// Device tag of region button i (0..30), 0 outside.
uint64_t Tky_devLedButtn_Regions(int i);
// Region of a region button, 56 for any other tag.
int devAct_nu_convertToRgnID(uint64_t tag);
// Group of a region button (MASTER: {54}); gives its region, 56 (and an
// empty group) for any other tag.
int devAct_nu_convertToRgnGrp(uint64_t tag, REGION_SELECT* out);
// Rebuilds the buttons' groups from the setup's region assignment.
void devAct_nu_modify_rgn_assign();
// The union of every button's group.
void devAct_nu_rgnTbl_updateAsgnRgns(REGION_SELECT* out);
// The regions this panel may write (empty when nobody says).
void NU_TenKey_writableRgns(REGION_SELECT* out);
// The set of region id alone (empty for an id outside 0..55).
REGION_SELECT NU_TenKey_oneRgn(int id);
// The regions a register search or status letter looks at: the active
// regions that a button's group holds.
void NU_TenKey_candidateRgns(REGION_SELECT* out);
// Row i of the map (0..30), a copy; false outside.
bool NuSsRgnMap_get(int i, NuSsRgnMapRow* out);
// The regions of the setup's assignment slots, by its region codes.
void CreateTenKeyRgnSelBitMap(REGION_SELECT* out);
REGION_SELECT* FilterTenKeyRgnAssign(REGION_SELECT* bitmap);
// True when the region has no setup code or the setup marks it for ALL.
bool ChkTenKeyAllRgnAsn(int region);
// Back to the static rows and an empty common selector (tests).
void NU_RgnSelector_resetForTest();
