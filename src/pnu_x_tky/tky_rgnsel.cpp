/*
 * Holds region selections, each with one reference region, and the table that maps region buttons
 * to groups of regions. A button tag leads through RowOf to its group; toggling masks that group
 * by the writable regions, changes the selection, reports it and then settles the reference.
 * devAct_nu_modify_rgn_assign rebuilds the table from the setup. Table and selectors share one
 * recursive lock, and calls into the rest of the program go largely through Tky_Links. The common
 * selector reports its changes, while one initialised without the notify flag makes no selection
 * or reference reports.
 */
#include "pnu_x_tky/tky_rgnsel.h"

#include <cstring>
#include <mutex>

#include "lgblock/lgblock.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_trrate.h"
#include "setup/setup_system.h"
#include "setup/setup_tenkey.h"
#include "snapshot/ss_region.h"

// toggleRgnSel and changeRefRgn take the button from here, not from an argument, so the tag must
// be stored before they are called.
std::atomic<uint64_t> NU_SelectInRgnLDT{0x50111};
std::atomic<uint64_t> NU_SelectInTransRgnLDT{0x50111};

namespace {
constexpr int kNone = SS_RGN_NONE;
constexpr int kShotbox = 53, kMaster = 54, kMacro = 55;

// Every selector and the map change under this lock, an operation whole:
// Panel Main's read-modify-write of a toggle and a replacement from
// another thread never lose each other's change.  Recursive: the hooks
// an operation calls may read the selectors again.
std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}
using Guard = std::lock_guard<std::recursive_mutex>;

// The static rows: tags in button order and their regions before the
// first rebuild.
struct StaticRow {
  uint64_t tag;
  int region;
};
// RowOf searches this table and its result indexes NuSsRgnMap, so both must keep the same row
// order. A rebuild replaces the regions but not the tags.
constexpr StaticRow ky110_devLedButtn_Regions[NU_RGN_BUTTONS] = {
    {0x50110, 5},  {0x50111, 0},  {0x50112, 1},  {0x50113, 2},  {0x50114, 3},  {0x50115, 4},  {0x50116, 12},
    {0x50117, 13}, {0x50118, 14}, {0x50119, 15}, {0x5011A, 16}, {0x5011B, 17}, {0x5011C, 18}, {0x5011D, 19},
    {0x50120, 20}, {0x50121, 21}, {0x50122, 22}, {0x50123, 23}, {0x50124, 24}, {0x50125, 25}, {0x50126, 26},
    {0x50127, 27}, {0x50130, 49}, {0x50131, 48}, {0x50132, 50}, {0x50133, 32}, {0x50134, 33}, {0x50135, 34},
    {0x50136, kNone}, {0x50137, kNone}, {0x50138, kNone},
};
// Setup button order of the region buttons (ended by 0).
constexpr uint64_t NU_MenuCnvTbl_normal[] = {
    0x50131, 0x50130, 0x50110, 0x50111, 0x50112, 0x50113, 0x50114, 0x50115, 0x50116, 0x50117, 0x50118, 0x50119,
    0x50133, 0x5011A, 0x5011B, 0x5011C, 0x5011D, 0x50134, 0x50120, 0x50121, 0x50122, 0x50123, 0x50135, 0,
};
constexpr int kSetupButtons = 25;  // region keys of the setup's assignment item
constexpr int kSetupSlots = 4;

NuSsRgnMapRow NuSsRgnMap[NU_RGN_BUTTONS];
bool g_mapReady = false;
NU_RgnSelector g_common{};

// Callers hold the lock. Rows start with a region but an empty group, so until the first rebuild
// no region counts as assigned and selectAllRgn selects nothing.
void EnsureMap() {
  if (g_mapReady) return;
  for (int i = 0; i < NU_RGN_BUTTONS; ++i) {
    NuSsRgnMap[i].tag = ky110_devLedButtn_Regions[i].tag;
    NuSsRgnMap[i].region = ky110_devLedButtn_Regions[i].region;
    SS_RgnGrp_init(&NuSsRgnMap[i].group);
  }
  g_mapReady = true;
}
int RowOf(uint64_t tag) {
  for (int i = 0; i < NU_RGN_BUTTONS; ++i)
    if (ky110_devLedButtn_Regions[i].tag == tag) return i;
  return -1;
}

// MASTER can never be the reference. Without the link nothing is referable, and references settle
// on kNone.
bool IsReferable(int id) {
  auto f = Tky_Links().SS_Region_isReferable;
  return id != kMaster && id < kNone && f && f(id) != 0;
}
void MasterOnHook() {
  if (auto f = Tky_Links().devAct_nu_ToOnMasterRgn) f();
}
bool Notifies(const NU_RgnSelector* sel) { return (sel->flags & NU_RGNSEL_NOTIFY) != 0; }
// The union of every button's group.
void AssignedUnion(REGION_SELECT* out) {
  EnsureMap();
  SS_RgnGrp_init(out);
  for (const NuSsRgnMapRow& r : NuSsRgnMap)
    for (int w = 0; w < 6; ++w) out->word[w] = static_cast<uint16_t>(out->word[w] | r.group.word[w]);
}
// The hook runs on every add of MASTER, even when AllOff or selectAllRgn merely puts it back.
void Add(NU_RgnSelector* sel, int id) {
  SS_RgnGrp_addRgn(&sel->selection, id);
  if (id == kMaster) MasterOnHook();
}
// The selection without its report: MASTER kept (with the hook), then
// reference by button and reference adjustment.
void AllOff(NU_RgnSelector* sel) {
  bool master = SS_RgnGrp_includes(&sel->selection, kMaster);
  SS_RgnGrp_init(&sel->selection);
  if (master) Add(sel, kMaster);
  NU_RgnSelector_changeRefRgn(sel);
  // At most MASTER is left and it is not referable, so the reference ends as kNone.
  NU_RgnSelector_adjustRefRgn(sel);
}
}  // namespace

void NU_RgnSelect_LDT_Init() {
  NU_SelectInRgnLDT = 0x50111;
  NU_SelectInTransRgnLDT = 0x50111;
}

NU_RgnSelector* NU_SsTenKey_getCommonRgnSelector() {
  // Made once whatever thread comes first; the address never changes.
  static std::once_flag once;
  std::call_once(once, [] {
    Guard g(Lock());
    NU_RgnSelector_init(&g_common, NU_RGNSEL_NOTIFY);
  });
  return &g_common;
}

void NU_RgnSelector_resetCommon() {
  // Fetched before the guard: its first use takes the lock inside call_once, and a thread holding
  // the lock while waiting there could deadlock.
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  Guard g(Lock());
  NU_RgnSelector_init(c, NU_RGNSEL_NOTIFY);
}

// Replaces the state without any report; the flags given here decide whether later changes are
// reported.
void NU_RgnSelector_init(NU_RgnSelector* sel, int flags) {
  Guard g(Lock());
  SS_RgnGrp_init(&sel->selection);
  sel->refRgn = kNone;
  sel->flags = flags;
}

// The stored selection may hold regions that are not writable at present. They are masked on
// reading, not removed, so they show again once writable.
REGION_SELECT* NU_RgnSelector_getRgnSel(const NU_RgnSelector* sel, REGION_SELECT* out) {
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  NU_RgnSelector_getRgnSelIn(sel, &w, out);
  return out;
}

void NU_RgnSelector_getRgnSelIn(const NU_RgnSelector* sel, const REGION_SELECT* writable, REGION_SELECT* out) {
  Guard g(Lock());
  SS_RgnGrp_maskingSet(out, &sel->selection, writable);
}

void NU_RgnSelector_getRgnSelBmp(const NU_RgnSelector* sel, REGION_SELECT* out) { NU_RgnSelector_getRgnSel(sel, out); }

int NU_RgnSelector_getRefRgn(const NU_RgnSelector* sel) {
  Guard g(Lock());
  return sel->refRgn;
}

void NU_RgnSelector_getRefRgnBmp(const NU_RgnSelector* sel, REGION_SELECT* out) {
  SS_Region_cvtRegionSelect(NU_RgnSelector_getRefRgn(sel), out);
}

void NU_RgnSelector_rgnSelChangeTrigger(const NU_RgnSelector* sel) {
  if (!Notifies(sel)) return;
  REGION_SELECT s;
  // Reports the masked selection, not the stored one. Callers often hold the lock here, which is
  // why it must be recursive.
  NU_RgnSelector_getRgnSel(sel, &s);
  if (auto f = Tky_Links().SS_EffectRegion_rgnSelChanged) f(&s);
}

void NU_RgnSelector_refChangeTriggerForTimeLine(const NU_RgnSelector* sel) {
  if (!Notifies(sel)) return;
  REGION_SELECT r;
  NU_RgnSelector_getRefRgnBmp(sel, &r);
  if (auto f = Tky_Links().SS_EffectRegion_refRgnChanged) f(&r);
}

void NU_RgnSelector_setRefRgn(NU_RgnSelector* sel, int region) {
  Guard g(Lock());
  if (sel->refRgn == region) return;  // reported on a change only
  // Stored before the report, so a hook that reads the selector back sees the new reference.
  sel->refRgn = region;
  NU_RgnSelector_refChangeTriggerForTimeLine(sel);
}

// Keeps a reference that is still selected, writable and referable, and returns 0. Otherwise it
// takes the first such region in priority order, or kNone, and returns 1, even if the reference
// was already kNone.
int NU_RgnSelector_adjustRefRgn(NU_RgnSelector* sel) {
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  Guard g(Lock());
  int ref = sel->refRgn;
  if (ref != kNone && SS_RgnGrp_includes(&sel->selection, ref) && SS_RgnGrp_includes(&w, ref) && IsReferable(ref))
    return 0;
  for (int i = 0; i < SS_RGN_COUNT; ++i) {
    int r = SS_RgnGrp_getPriOrder(i);
    if (SS_RgnGrp_includes(&sel->selection, r) && SS_RgnGrp_includes(&w, r) && IsReferable(r)) {
      NU_RgnSelector_setRefRgn(sel, r);
      return 1;
    }
  }
  NU_RgnSelector_setRefRgn(sel, kNone);
  return 1;
}

// The region argument matters only for the two special regions, which flip alone and without a
// selection report. Otherwise the button's whole group acts as one: with group {1, 2} and only 2
// selected, the press removes 2, and the next press adds both.
int NU_RgnSelector_toggleRgnSel(NU_RgnSelector* sel, int region) {
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  Guard g(Lock());
  if (region == kShotbox || region == kMaster) {
    if (!SS_RgnGrp_includes(&w, region)) return 1;
    if (SS_RgnGrp_includes(&sel->selection, region))
      SS_RgnGrp_rmvRgn(&sel->selection, region);
    else
      Add(sel, region);
    return 1;
  }
  REGION_SELECT grp;
  devAct_nu_convertToRgnGrp(NU_SelectInRgnLDT, &grp);
  SS_RgnGrp_maskingSet(&grp, &grp, &w);
  if (SS_RgnGrp_isEmpty(&grp)) return 0;
  REGION_SELECT cur;
  // Selected regions that are not writable neither count as a hit nor get removed.
  SS_RgnGrp_maskingSet(&cur, &sel->selection, &w);
  if (SS_RgnGrp_meets(&grp, &cur)) {
    for (int id = SS_RgnGrp_top(&grp); id < kNone; id = SS_RgnGrp_next(&grp, id))
      if (SS_RgnGrp_includes(&cur, id)) SS_RgnGrp_rmvRgn(&sel->selection, id);
  } else {
    for (int id = SS_RgnGrp_top(&grp); id < kNone; id = SS_RgnGrp_next(&grp, id)) Add(sel, id);
  }
  NU_RgnSelector_rgnSelChangeTrigger(sel);
  return NU_RgnSelector_adjustRefRgn(sel);
}

int NU_RgnSelector_changeRefRgn(NU_RgnSelector* sel) {
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  Guard g(Lock());
  REGION_SELECT grp;
  devAct_nu_convertToRgnGrp(NU_SelectInRgnLDT, &grp);
  SS_RgnGrp_maskingSet(&grp, &grp, &sel->selection);
  SS_RgnGrp_maskingSet(&grp, &grp, &w);
  if (SS_RgnGrp_isEmpty(&grp)) return 0;
  for (int i = 0; i < SS_RGN_COUNT; ++i) {
    int r = SS_RgnGrp_getPriOrder(i);
    if (!SS_RgnGrp_includes(&grp, r)) continue;
    // Only the group's first region in priority order is tried; if it is not referable the
    // reference stays, with no search further down.
    if (!IsReferable(r)) return 0;
    NU_RgnSelector_setRefRgn(sel, r);
    return 1;
  }
  return 0;
}

void NU_RgnSelector_selectAllRgnOff(NU_RgnSelector* sel) {
  Guard g(Lock());
  AllOff(sel);
}

void NU_RgnSelector_selectAllRgn(NU_RgnSelector* sel) {
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  Guard g(Lock());
  REGION_SELECT cur;
  SS_RgnGrp_maskingSet(&cur, &sel->selection, &w);
  // MASTER alone does not count as a selection, so the call then selects all rather than clearing.
  SS_RgnGrp_rmvRgn(&cur, kMaster);
  if (!SS_RgnGrp_isEmpty(&cur)) {
    AllOff(sel);
  } else {
    bool master = SS_RgnGrp_includes(&sel->selection, kMaster);
    REGION_SELECT assigned;
    AssignedUnion(&assigned);
    SS_RgnGrp_init(&sel->selection);
    // A region must be writable, belong to some button's group and be allowed for select-all by
    // the setup. MASTER is left out here and put back only if it was on.
    for (int id = 0; id < kNone; ++id)
      if (id != kMaster && SS_RgnGrp_includes(&w, id) && SS_RgnGrp_includes(&assigned, id) && ChkTenKeyAllRgnAsn(id))
        SS_RgnGrp_addRgn(&sel->selection, id);
    if (master) Add(sel, kMaster);
  }
  NU_RgnSelector_rgnSelChangeTrigger(sel);
  NU_RgnSelector_adjustRefRgn(sel);
}

void NU_RgnSelector_setRgnGrp(const REGION_SELECT* bitmap) {
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  Guard g(Lock());
  // Written directly rather than through Add, so a MASTER bit in the bitmap does not run the hook.
  SS_RgnGrp_maskingSet(&c->selection, bitmap, &w);
  NU_RgnSelector_rgnSelChangeTrigger(c);
  NU_RgnSelector_adjustRefRgn(c);
}

// The stored selection stays as it is, but the writable set may have changed, so the reference is
// settled and the masked selection reported anew.
void NU_RgnSelector_MeEnable() {
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  Guard g(Lock());
  NU_RgnSelector_adjustRefRgn(c);
  NU_RgnSelector_rgnSelChangeTrigger(c);
}

void NU_RgnSelector_chgSimul() { NU_RgnSelector_MeEnable(); }

void NU_RgnSelector_chgP2Setup() {
  NU_RgnSelector_adjustRefRgn(NU_SsTenKey_getCommonRgnSelector());
  if (auto f = Tky_Links().SS_Region_clearValidRegBlock) f();
}

void NU_RgnSelector_pnlOpCmdRefSelect(int code) {
  int r = SS_Region_cvt_stupToSsRgn(code);
  if (r == kNone) return;
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  Guard g(Lock());
  // An unselected region is not taken as reference, and adjustRefRgn below may still replace one
  // that is not writable or referable.
  if (SS_RgnGrp_includes(&c->selection, r)) NU_RgnSelector_setRefRgn(c, r);
  NU_RgnSelector_rgnSelChangeTrigger(c);
  NU_RgnSelector_adjustRefRgn(c);
}

void NU_RgnSelector_pnlOpCmdRegionSelect(int code, int on) {
  if (on != 0 && on != 1) return;
  int r = SS_Region_cvt_stupToSsRgn(code);
  if (r == kNone) return;
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  REGION_SELECT w;
  NU_TenKey_writableRgns(&w);
  Guard g(Lock());
  bool selected = SS_RgnGrp_includes(&c->selection, r);
  // Turning on needs a writable region, turning off does not. A repeated command changes nothing
  // but is still reported.
  if (on == 1 && !selected && SS_RgnGrp_includes(&w, r)) Add(c, r);
  if (on == 0 && selected) SS_RgnGrp_rmvRgn(&c->selection, r);
  NU_RgnSelector_rgnSelChangeTrigger(c);
  NU_RgnSelector_adjustRefRgn(c);
}

REGION_SELECT* NU_RgnSelector_filterTenKeyRegion(REGION_SELECT* bitmap) {
  REGION_SELECT assigned;
  Guard g(Lock());
  AssignedUnion(&assigned);
  SS_RgnGrp_maskingSet(bitmap, bitmap, &assigned);
  return bitmap;
}

void NU_MacroRgnSelector(REGION_SELECT* out) { SS_Region_cvtRegionSelect(kMacro, out); }

void NU_SsTenKey_unselectMasterMode() {
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  Guard g(Lock());
  // The reference needs no adjustment, since MASTER is never referable.
  SS_RgnGrp_rmvRgn(&c->selection, kMaster);
}

// ---- region buttons -------------------------------------------------------------------

uint64_t Tky_devLedButtn_Regions(int i) { return i >= 0 && i < NU_RGN_BUTTONS ? ky110_devLedButtn_Regions[i].tag : 0; }

int devAct_nu_convertToRgnID(uint64_t tag) {
  int row = RowOf(tag);
  if (row < 0) return kNone;
  Guard g(Lock());
  EnsureMap();
  return NuSsRgnMap[row].region;
}

int devAct_nu_convertToRgnGrp(uint64_t tag, REGION_SELECT* out) {
  SS_RgnGrp_init(out);
  // Handled ahead of the table search. An unknown tag gives an empty group and kNone.
  if (tag == NU_TAG_MASTER) {
    SS_RgnGrp_addRgn(out, kMaster);
    return kMaster;
  }
  int row = RowOf(tag);
  if (row < 0) return kNone;
  Guard g(Lock());
  EnsureMap();
  *out = NuSsRgnMap[row].group;
  return NuSsRgnMap[row].region;
}

bool NuSsRgnMap_get(int i, NuSsRgnMapRow* out) {
  if (i < 0 || i >= NU_RGN_BUTTONS) return false;
  Guard g(Lock());
  EnsureMap();
  *out = NuSsRgnMap[i];
  return true;
}

void devAct_nu_rgnTbl_updateAsgnRgns(REGION_SELECT* out) {
  Guard g(Lock());
  AssignedUnion(out);
}

// Without the link nothing is writable, so masked selections read as empty.
void NU_TenKey_writableRgns(REGION_SELECT* out) {
  SS_RgnGrp_init(out);
  if (auto f = Tky_Links().SS_RgnGrp_getWritableRgns) f(out);
}

REGION_SELECT NU_TenKey_oneRgn(int id) {
  REGION_SELECT s;
  SS_RgnGrp_init(&s);
  if (id >= 0 && id < SS_RGN_NONE) SS_RgnGrp_addRgn(&s, id);
  return s;
}

void NU_TenKey_candidateRgns(REGION_SELECT* out) {
  SS_RgnGrp_init(out);
  if (auto f = Tky_Links().SS_RgnGrp_getActiveRgns) f(out);
  REGION_SELECT assigned;
  devAct_nu_rgnTbl_updateAsgnRgns(&assigned);
  SS_RgnGrp_maskingSet(out, out, &assigned);
}

void devAct_nu_modify_rgn_assign() {
  NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
  {
    Guard g(Lock());
    EnsureMap();
    for (NuSsRgnMapRow& r : NuSsRgnMap) {
      r.region = kNone;
      SS_RgnGrp_init(&r.group);
    }
    // Without the ten-key the setup buttons are read one further on: 0x50131, first in the order,
    // then takes setup button 1 instead of 0. Buttons missing from the order table keep an empty
    // group.
    int shift = Lgblock_IsPnuXTenkeyExist() ? 0 : 1;
    for (int i = 0; NU_MenuCnvTbl_normal[i] != 0; ++i) {
      NuSsRgnMapRow& row = NuSsRgnMap[RowOf(NU_MenuCnvTbl_normal[i])];
      for (int s = 0; s < kSetupSlots; ++s) {
        int code = pnlStup_GetTnkyRgnBtnNo(i + shift, s);
        if (code == 0xFF) continue;
        int r = SS_Region_cvt_stupToSsRgn(code);
        if (r == kNone) continue;
        SS_RgnGrp_addRgn(&row.group, r);
        // The last valid slot wins: slots giving 5, nothing and 7 make group {5, 7} and region 7.
        row.region = r;
      }
    }
    AllOff(c);  // no selection report here
  }
  // The lock is released by now, so the mode exits and the update hook run without it. A missing
  // mode link gives 3, which leads to the plain MASTER removal.
  const TkyLinks& k = Tky_Links();
  int mode = k.NU_TenKey_getGlblMode ? k.NU_TenKey_getGlblMode() : 3;
  if (mode == 0 && k.NU_SsTenKey_exitMasterMode)
    k.NU_SsTenKey_exitMasterMode();
  else if (mode == 1 && k.NU_EffTenKey_exitMasterMode)
    k.NU_EffTenKey_exitMasterMode();
  else
    NU_SsTenKey_unselectMasterMode();
  if (k.SS_RgnGrp_updateAsgnRgns) k.SS_RgnGrp_updateAsgnRgns();
  NU_TrTenKey_selectRgionPriority(NU_TrTenKey_getRecord());
}

// Reads the setup directly over all 25 buttons, with no shift and no use of the rebuilt map, so it
// needs no lock.
void CreateTenKeyRgnSelBitMap(REGION_SELECT* out) {
  SS_RgnGrp_init(out);
  for (int b = 0; b < kSetupButtons; ++b)
    for (int s = 0; s < kSetupSlots; ++s) {
      int code = pnlStup_GetTnkyRgnBtnNo(b, s);
      if (code == 0xFF) break;  // the setup gives no further slot
      SS_RgnGrp_addRgn(out, SS_Region_cvtRegionID(code));
    }
}

REGION_SELECT* FilterTenKeyRgnAssign(REGION_SELECT* bitmap) {
  REGION_SELECT a;
  CreateTenKeyRgnSelBitMap(&a);
  SS_RgnGrp_maskingSet(bitmap, bitmap, &a);
  return bitmap;
}

bool ChkTenKeyAllRgnAsn(int region) {
  int code = SS_Region_cvtSetupID(region);
  // A region without a setup code cannot be switched off there, so it counts as allowed.
  if (code < 0 || code == 255) return true;
  return pnlStup_getRegionSelectAll(code) != 0;
}

void NU_RgnSelector_resetForTest() {
  Guard g(Lock());
  // Clearing the flag makes EnsureMap restore the static regions and empty groups.
  g_mapReady = false;
  EnsureMap();
  NU_RgnSelector_init(NU_SsTenKey_getCommonRgnSelector(), NU_RGNSEL_NOTIFY);
  NU_RgnSelect_LDT_Init();
}
