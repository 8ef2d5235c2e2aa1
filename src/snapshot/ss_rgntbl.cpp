// The region table and the logical region lookups.
#include "snapshot/ss_rgntbl.h"

#include <atomic>
#include <mutex>

#include "snapshot/eff_region.h"
#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_state.h"
#include "snapshot/ss_zvk.h"

namespace {

// Maps a logical region id and a global mode to the group of physical regions behind it, and
// answers register number, label and state questions from that group. Ids 0 to 31 read a table
// built on first use for the current simul setup, ids 32 to 47 read device groups refilled by
// SS_RgnTbl_updateDevRgn, and ids 48 to 55 are worked out at the call. The SS_Region_ lookups
// fetch the table and then the group, though id 55 has direct links for some answers. A build
// holds g_build and takes g_dev inside it, so code holding g_dev must not ask for the table.
constexpr int kDevFirst = 32, kDevLast = 47, kDevIds = kDevLast - kDevFirst + 1;
constexpr int kPBUS = 48, kGPI = 49, kRTR = 50, kMCRO = 52, kSHOTBOX = 53, kMASTR = 54, kMACRO = 55;

// Logical id 0..19 to the switcher's region index.
constexpr int kZvkIndex[20] = {1, 2, 3, 4, 5, 0, 15, 16, 17, 18, 19, 14, 6, 7, 8, 9, 10, 11, 12, 13};

// Host codes a pair code stands for.
struct Pair {
  int code, first, second;
};
// In a dual setup id 21 carries code 129 and channel 1, so its group gets channel 1 of host 3 and
// then channel 1 of host 5.
constexpr Pair kPairs[] = {{128, 1, 2}, {129, 3, 5}, {130, 4, 6}};

const SS_PhsRgn* RegionOf(int host, int index) {
  if (host == 1 || host == 2) return SS_ZVKRegion_getStrct(host, index);
  return SS_QDERegion_getStrct(host, index);
}

// The snapshot region goes in first and its effect region is then asked from it, so a null region
// touches neither group. False can also mean that the snapshot half went in and the effect half
// did not.
bool AddOne(SS_RgnTbl* t, int id, const SS_PhsRgn* r) {
  if (!r || !SS_PhsRgnGrp_addRgn(&t->ss[id], r)) return false;
  return SS_PhsRgnGrp_addRgn(&t->eff[id], SS_PhsRgn_getEffRgn(r));
}

void InitGroups(SS_RgnTbl* t) {
  for (int id = 0; id < SS_RGNTBL_IDS; ++id) {
    // The capacity of 2 matches the second dimension of the arrays and the two hosts of a pair
    // code; change them together.
    SS_PhsRgnGrp_init(&t->ss[id], t->ssArr[id], 2);
    SS_PhsRgnGrp_init(&t->eff[id], t->effArr[id], 2);
  }
}

// The results of the assignments are not checked: a host that does not resolve leaves its group
// empty. Ids 28 to 31 get initialised groups but no regions.
void Build(SS_RgnTbl* t, bool dual) {
  InitGroups(t);
  // Id 5 takes region index 0 and id 6 takes index 15, from host 1 alone or from hosts 1 and 2
  // when dual.
  for (int id = 0; id < 20; ++id) SS_RgnTbl_addRgnAsgn(t, id, dual ? 128 : 1, kZvkIndex[id]);
  for (int c = 0; c < 4; ++c) {
    SS_RgnTbl_addRgnAsgn(t, 20 + c, dual ? 129 : 3, c);
    SS_RgnTbl_addRgnAsgn(t, 24 + c, dual ? 130 : 4, c);
  }
}

// Built tables: published whole; a table replaced by a rebuild stays
// readable (another thread may still walk its groups) until the process ends.
std::atomic<SS_RgnTbl*> g_table[2];  // normal, dual simultaneous
std::mutex g_build;
struct Retired {
  SS_RgnTbl* t[64];
  int n;
};
Retired g_retired;  // replaced tables; the oldest is freed once 64 wait

// Device groups of ids 32..47, snapshot and effect.
struct DevGroups {
  // Indexed by kind (0 snapshot, 1 effect), then id - 32, then place in the group. Sixteen places
  // are enough even if all 16 device timelines are assigned to one id.
  const SS_PhsRgn* arr[2][kDevIds][16];
  SS_PhsRgnGrp grp[2][kDevIds];
  bool made[2][kDevIds];
};
DevGroups& Dev() {
  static DevGroups d;
  return d;
}
std::mutex g_dev;

// Each device timeline's snapshot region and effect adapter.
const SS_PhsRgn* DeviceRegion(int i) { return SS_DEVRegion_getStrct(i); }
const SS_PhsRgn* DeviceEffectAdapter(int i) { return EFF_DEVRegion_getStrct(i); }
struct SharedRule {
  int id;
  int effectFrom;  // the effect region from this mode on; 1 alone when it is -1
  const SS_PhsRgn* (*snapshot)();
  const SS_PhsRgn* (*effect)();
};
// The master regions come with their own memories; until then they read
// vacant.
const SS_PhsRgn* None() { return nullptr; }
// In mode 2 PBUS gives its effect region, since 2 >= 1, while GPI gives its snapshot region, since
// -1 accepts mode 1 alone.
constexpr SharedRule kShared[] = {
    {kPBUS, 1, SS_P2Region_getStrct, EFF_P2Region_getStrct},
    {kGPI, -1, SS_GPIRegion_getStrct, EFF_GPIRegion_getStrct},
    {kRTR, -1, SS_RTRRegion_getStrct, EFF_RTRRegion_getStrct},
    {kMCRO, -1, SS_TLMacroRegion_getStrct, EFF_TLMacroRegion_getStrct},
    {kMASTR, 1, None, None},
};

// With the P-BUS trigger set up, PBUS is the P2 region with its name and
// bits only, in every mode.
const SS_PhsRgn* PbusTrigger() {
  static SS_SelectableRegionData data;
  static SS_PhsRgn rgn;
  // The initialiser of a static local runs once even when threads meet here together, so the
  // region is set up a single time and later calls return the same address.
  static const bool bound = [] {
    SS_SelectableRegion_init(&rgn, &data, SS_P2Region_getStrct(),
                             SS_SEL_VACANT | SS_SEL_NO_CUR | SS_SEL_COUNT_10000 | SS_SEL_NO_STORE_STAT);
    return true;
  }();
  (void)bound;
  return &rgn;
}

const SS_PhsRgnGrp* OneRegion(const SS_PhsRgn* r) {
  if (!r) return SS_RgnTbl_vacant();
  // One group per region: a region is shared by every caller.
  thread_local const SS_PhsRgn* arr[1];
  // The group belongs to the thread and is refilled by the next call here, so a caller must finish
  // walking one shared group before it looks up another on the same thread.
  thread_local SS_PhsRgnGrp g;
  SS_PhsRgnGrp_init(&g, arr, 1);
  SS_PhsRgnGrp_addRgn(&g, r);
  return &g;
}

const SS_PhsRgnGrp* SharedGroup(int id, const NU_GlblMode* mode) {
  if (id >= kDevFirst && id <= kDevLast) return SS_RgnTbl_getDevRgns(id, mode);
  // The shot box (mode 2) and macro (mode 4) regions, asked carefully,
  // come with the shot box and the macro engine.
  if (id == kMACRO) {
    const int m = NU_GlblMode_getCarefully(mode);
    auto f = Snapshot_Links().Macro_Region_getStrct;
    // Modes 4 and 5 both reach the macro region, provided the macro link is set; other modes read
    // vacant.
    return (m == 4 || m == 5) && f ? OneRegion(f()) : SS_RgnTbl_vacant();
  }
  if (id == kSHOTBOX) return SS_RgnTbl_vacant();
  for (const SharedRule& r : kShared) {
    if (r.id != id) continue;
    const int m = NU_GlblMode_get(mode);
    const bool effect = r.effectFrom < 0 ? m == 1 : m >= r.effectFrom;
    // The trigger test comes before the choice by mode, so a set trigger overrides the effect
    // region too.
    if (id == kPBUS && Snapshot_Links().pnlStup_isP2Trigger()) return OneRegion(PbusTrigger());
    return OneRegion(effect ? r.effect() : r.snapshot());
  }
  return SS_RgnTbl_vacant();
}

// Inactive regions are passed over, so in a dual group the second host answers when the first is
// not active. Null means that the group is null, empty or wholly inactive.
const SS_PhsRgn* FirstActive(const SS_PhsRgnGrp* g) {
  SS_PhsRgnPtr it;
  if (!g) return nullptr;
  for (SS_PhsRgnGrp_top(g, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    if (SS_PhsRgn_isActive(SS_PhsRgnPtr_get(&it))) return SS_PhsRgnPtr_get(&it);
  return nullptr;
}

}  // namespace

const SS_PhsRgnGrp* SS_RgnTbl_vacant() {
  static const SS_PhsRgn* const kNone[1] = {nullptr};
  // The cast only fits the field's type. The array and the group are const and shared by all
  // callers, so nothing may be added to this group.
  static const SS_PhsRgnGrp kVacant = {const_cast<const SS_PhsRgn**>(kNone), 1, 0};
  return &kVacant;
}

SS_RgnTbl* SS_RgnTbl_getStrct() {
  const int which = Snapshot_Links().pnlStup_getSimulMode() == 2 ? 1 : 0;
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // the filled groups, and needs no lock.
  if (SS_RgnTbl* t = g_table[which].load(std::memory_order_acquire)) return t;
  std::lock_guard<std::mutex> lock(g_build);
  // Looks again under the lock, because another thread may have built the table while this one
  // waited.
  if (SS_RgnTbl* t = g_table[which].load(std::memory_order_relaxed)) return t;
  auto* t = new SS_RgnTbl();
  Build(t, which == 1);
  g_table[which].store(t, std::memory_order_release);
  // Runs with g_build still held. That mutex is not recursive, so nothing called from here may try
  // to build or reconstruct a table.
  SS_RgnTbl_updateDevRgn();
  return t;
}

void SS_RgnTbl_reconstruct() {
  std::lock_guard<std::mutex> lock(g_build);
  SS_Region_clearValidRegBlock();  // its runs came from the old table
  for (auto& slot : g_table)
    if (SS_RgnTbl* t = slot.exchange(nullptr, std::memory_order_acq_rel)) {
      // With 64 tables waiting, the next one frees the oldest and moves the rest down. A table
      // pointer or group taken from a table must therefore not be kept across that many rebuilds.
      if (g_retired.n == 64) {
        delete g_retired.t[0];
        for (int i = 1; i < 64; ++i) g_retired.t[i - 1] = g_retired.t[i];
        --g_retired.n;
      }
      g_retired.t[g_retired.n++] = t;
    }
}

bool SS_RgnTbl_addRgnAsgn(SS_RgnTbl* t, int id, int host, int index) {
  if (!t || id < 0 || id >= SS_RGNTBL_IDS) return false;
  // The system setup may turn the host into another code or refuse it with a negative value; the
  // pair codes are compared after this step, not before.
  const int resolved = Snapshot_Links().pnlStup_checkHostBySysConfig(host);
  if (resolved < 0) return false;
  for (const Pair& p : kPairs)
    if (p.code == resolved) {
      // Both adds run before the results are joined, so a missing first host does not keep the
      // second out of the group.
      const bool a = AddOne(t, id, RegionOf(p.first, index));
      const bool b = AddOne(t, id, RegionOf(p.second, index));
      return a && b;
    }
  return AddOne(t, id, RegionOf(resolved, index));
}

const SS_PhsRgnGrp* SS_RgnTbl_getPhsRgnGrp_ActiveRgn(SS_RgnTbl* t, int id, const NU_GlblMode* mode) {
  if (id < 0 || id > kMACRO) return SS_RgnTbl_vacant();
  // This test precedes the null test on t because ids from 32 up do not use the table.
  if (id >= SS_RGNTBL_IDS) return SharedGroup(id, mode);
  if (!t) return SS_RgnTbl_vacant();
  return NU_GlblMode_get(mode) != 0 ? &t->eff[id] : &t->ss[id];
}

const SS_PhsRgnGrp* SS_RgnTbl_getPhsRgnGrp(SS_RgnTbl* t, int id, const NU_GlblMode* mode) {
  // Protect mode is asked for table ids only; a protected id then looks like one without regions
  // to the lookups below.
  if (id >= 0 && id < SS_RGNTBL_IDS && SS_Region_getProtectMode(id) == 1) return SS_RgnTbl_vacant();
  return SS_RgnTbl_getPhsRgnGrp_ActiveRgn(t, id, mode);
}

SS_PhsRgnGrp* SS_RgnTbl_getDevRgns(int id, const NU_GlblMode* mode) {
  if (id < kDevFirst || id > kDevLast) return nullptr;
  const int k = NU_GlblMode_get(mode) != 0 ? 1 : 0, i = id - kDevFirst;
  DevGroups& d = Dev();
  std::lock_guard<std::mutex> lock(g_dev);
  // A group is initialised when first asked for, and again after SS_RgnTbl_initDevRgns has cleared
  // its flag.
  if (!d.made[k][i]) {
    SS_PhsRgnGrp_init(&d.grp[k][i], d.arr[k][i], 16);
    d.made[k][i] = true;
  }
  return &d.grp[k][i];
}

// Empties all the device groups before refilling them, so a timeline moved from id 33 to id 40
// does not stay behind in 33.
void SS_RgnTbl_updateDevRgn() {
  SS_Region_clearValidRegBlock();
  NU_GlblMode ss = NU_GlblMode_make(NU_GLBL_SNAPSHOT), eff = NU_GlblMode_make(NU_GLBL_EFFECT);
  for (int id = kDevFirst; id <= kDevLast; ++id) {
    SS_PhsRgnGrp_clear(SS_RgnTbl_getDevRgns(id, &ss));
    SS_PhsRgnGrp_clear(SS_RgnTbl_getDevRgns(id, &eff));
  }
  for (int i = 0; i < 16; ++i) {
    // Several timelines may share one id and are added in timeline order; one assigned outside 32
    // to 47 joins no group.
    const int id = Snapshot_Links().pnlStup_getAssignedLgDevID(i);
    if (id < kDevFirst || id > kDevLast) continue;
    if (const SS_PhsRgn* r = DeviceRegion(i)) SS_PhsRgnGrp_addRgn(SS_RgnTbl_getDevRgns(id, &ss), r);
    if (const SS_PhsRgn* r = DeviceEffectAdapter(i)) SS_PhsRgnGrp_addRgn(SS_RgnTbl_getDevRgns(id, &eff), r);
  }
}

void SS_RgnTbl_initDevRgns() {
  std::lock_guard<std::mutex> lock(g_dev);
  for (auto& kind : Dev().made)
    for (bool& m : kind) m = false;
}

// ---- lookups ---------------------------------------------------------------------------------------
const SS_PhsRgnGrp* SS_Region_getPhsRgnGrp(int id, const NU_GlblMode* mode) {
  return SS_RgnTbl_getPhsRgnGrp(SS_RgnTbl_getStrct(), id, mode);
}

// Gives the first region whether active or not, unlike the lookups that go through FirstActive;
// null for an empty group.
const SS_PhsRgn* SS_Region_getPhsRgn(int id, const NU_GlblMode* mode) {
  const SS_PhsRgnGrp* g = SS_Region_getPhsRgnGrp(id, mode);
  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(g, &it);
  return SS_PhsRgnPtr_get(&it);
}

// The macro id bypasses the groups and ignores the mode. -1 stands for no link or no active
// region.
int SS_Region_getCurRegNo(int id, const NU_GlblMode* mode) {
  if (id == kMACRO) {
    auto f = Snapshot_Links().Macro_Region_GetCurRegNum;
    return f ? f() : -1;
  }
  const SS_PhsRgn* r = FirstActive(SS_Region_getPhsRgnGrp(id, mode));
  return r ? SS_PhsRgn_getCurRegNo(r) : -1;
}
int SS_Region_getSSCurRegNo(int id) {
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_SNAPSHOT);
  return SS_Region_getCurRegNo(id, &m);
}
int SS_Region_getEFFCurRegNo(int id) {
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_EFFECT);
  return SS_Region_getCurRegNo(id, &m);
}

// Blanks replace a missing link, region or label, so the result is never null.
const char* SS_Region_getLabel(int id, int n, const NU_GlblMode* mode) {
  static const char kBlanks[] = "        ";
  if (id == kMACRO) {
    auto f = Snapshot_Links().Macro_Region_getLabel;
    const char* l = f ? f(n) : nullptr;
    return l ? l : kBlanks;
  }
  const SS_PhsRgn* r = FirstActive(SS_Region_getPhsRgnGrp(id, mode));
  if (!r) return kBlanks;
  SS_Register v;
  SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &v);
  const char* l = SS_Register_getLabel(&v);
  return l ? l : kBlanks;
}
const char* SS_Region_getSSLabel(int id, int n) {
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_SNAPSHOT);
  return SS_Region_getLabel(id, n, &m);
}

bool SS_Region_isFilled(int id, int n, const NU_GlblMode* mode) {
  if (id == kMACRO) {
    auto f = Snapshot_Links().Macro_Register_Exist;
    return f && f(n) != 0;
  }
  return SS_PhsRgnGrp_isFilled(SS_Region_getPhsRgnGrp(id, mode), n);
}
bool SS_Region_SSisFilled(int id, int n) {
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_SNAPSHOT);
  return SS_Region_isFilled(id, n, &m);
}
bool SS_Region_isLocked(int id, int n, const NU_GlblMode* mode) {
  return SS_PhsRgnGrp_isLocked(SS_Region_getPhsRgnGrp(id, mode), n);
}
void SS_Region_getAttr(int id, int n, SS_Attr* attr) {
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_SNAPSHOT);
  SS_PhsRgnGrp_getAttr(SS_Region_getPhsRgnGrp(id, &m), n, attr);
}
SS_StoreStatus* SS_Region_getStoreStat(int id) {
  const NU_GlblMode m = NU_GlblMode_makeDontCare();
  const SS_PhsRgn* r = FirstActive(SS_Region_getPhsRgnGrp(id, &m));
  return r ? SS_PhsRgn_getStoreStat(r) : nullptr;
}
bool SS_Region_isReferable(int id) {
  if (id == kMASTR) return false;
  // The master regions come with the shot box memories (id 54 above).
  const NU_GlblMode m = NU_GlblMode_makeDontCare();
  SS_PhsRgnPtr it;
  // One region that is not a selectable one is enough; an empty group gives false.
  for (SS_PhsRgnGrp_top(SS_Region_getPhsRgnGrp(id, &m), &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it);
       SS_PhsRgnPtr_next(&it))
    if (!SS_SelectableRegion_isSelectableRegion(r)) return true;
  return false;
}
