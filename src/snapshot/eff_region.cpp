// The effect-register adapters of the timeline's memories.
#include "snapshot/eff_region.h"

#include <cstdio>

#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_state.h"

namespace {

enum Kind { kDev, kP2, kGpi, kMcro, kRtr };
struct KindRow {
  const char* name;  // "DEV%d" takes the timeline number + 1
  int count;
  uint16_t panelBit;  // word 48; the P-BUS trigger bit is chosen on use
  bool alwaysActive;
};
constexpr KindRow kRows[] = {
    {"DEV%d", 251, 0x0000, false}, {"P2", 251, 0x0001, false}, {"GPI", 100, 0x0002, true},
    {"MCRO", 100, 0x0004, true},   {"RTR", 100, 0x0100, true},
};

// Private data: the kind and the device timeline (devices only), kept
// inside the adapter.
struct Adapter {
  SS_PhsRgn rgn;
  int kind;
  int32_t timeline;
};
const Adapter* A(const SS_PhsRgn* r) { return static_cast<const Adapter*>(r->data); }
const KindRow& Row(const SS_PhsRgn* r) { return kRows[A(r)->kind]; }

constexpr int kDevTimelines = 16, kDevWithBits = 12;

void Name(const SS_PhsRgn* r, char* buf, int size) {
  if (size <= 0) return;
  if (A(r)->kind == kDev)
    std::snprintf(buf, static_cast<size_t>(size), "DEV%d", static_cast<int>(A(r)->timeline) + 1);
  else
    std::snprintf(buf, static_cast<size_t>(size), "%s", Row(r).name);
}
void Register(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  if (A(r)->kind == kRtr)
    EFF_RTRRegion_getRegister(r, n, out);
  else
    EFF_PnlRegion_getRegister(r, n, out);
}
int Cur(const SS_PhsRgn* r) { return A(r)->kind == kRtr ? -1 : SS_EffectRegion_getCurRegNo(r); }
int Num(const SS_PhsRgn* r) { return Row(r).count; }
SS_StoreStatus* NoStoreStat(const SS_PhsRgn*) { return nullptr; }
void Ovwt(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) {
  const Adapter* a = A(r);
  if (a->kind == kDev) {
    if (a->timeline < kDevWithBits) psel->device = static_cast<uint16_t>(psel->device | 1u << a->timeline);
    return;
  }
  uint16_t bit = Row(r).panelBit;
  if (a->kind == kP2 && Snapshot_Links().pnlStup_isP2Trigger()) bit = 0x8000;
  psel->panel = static_cast<uint16_t>(psel->panel | bit);
}
const SS_PhsRgn* NoEffRgn(const SS_PhsRgn*) { return nullptr; }
bool Active(const SS_PhsRgn* r) {
  if (A(r)->kind == kDev) return EFF_DEVRegion_isActive(r);
  if (A(r)->kind == kP2) {
    auto f = Snapshot_Links().duv2Apl_checkP2;
    return f && f();
  }
  return Row(r).alwaysActive;
}
// Engine, engine collection, equality (by private data) and register
// status at edit are empty: effect registers never go through a snapshot
// engine.
constexpr SS_PhsRgnTbl kAdapterTbl = {
    nullptr, nullptr, Name, Register, Cur, Num, NoStoreStat, Ovwt, NoEffRgn, nullptr, Active, nullptr,
};

struct Adapters {
  Adapter dev[kDevTimelines], p2, gpi, mcro, rtr;
};
void Bind(Adapter& a, int kind, int timeline) {
  a.kind = kind;
  a.timeline = timeline;
  SS_PhsRgn_init(&a.rgn, &a, &kAdapterTbl);
}
// Bound once, on first use, for the life of the process.
Adapters& Ad() {
  static Adapters ad;
  static const bool bound = [] {
    for (int t = 0; t < kDevTimelines; ++t) Bind(ad.dev[t], kDev, t);
    Bind(ad.p2, kP2, -1);
    Bind(ad.gpi, kGpi, -1);
    Bind(ad.mcro, kMcro, -1);
    Bind(ad.rtr, kRtr, -1);
    return true;
  }();
  (void)bound;
  return ad;
}

// ---- register views ----
const SS_PhsRgn* Owner(const SS_Register* v) { return static_cast<const SS_PhsRgn*>(v->body); }
void OwnSel(const SS_PhsRgn* adapter, PHS_REGION_SELECT* psel) {
  SS_PhsRegionSelect_init(psel);
  SS_PhsRgn_ovwtRgnSel(adapter, psel);
}
bool PnlValid(const SS_Register* v) { return v->n >= 1 && v->n < SS_PhsRgn_getRegNum(Owner(v)); }
bool PnlFilled(const SS_Register* v) {
  PHS_REGION_SELECT psel;
  OwnSel(Owner(v), &psel);
  return PnlValid(v) && SS_EffTimeline_exist(&psel, v->n - 1);
}
bool PnlLocked(const SS_Register* v) {
  PHS_REGION_SELECT psel;
  OwnSel(Owner(v), &psel);
  return PnlValid(v) && SS_EffTimeline_lock(&psel, v->n - 1);
}
const char* PnlLabel(const SS_Register* v) {
  PHS_REGION_SELECT psel;
  OwnSel(Owner(v), &psel);
  REGION_SELECT sel;
  cvtPhsToLog(&psel, &sel);
  return SS_EffTimeline_label(&sel, v->n);
}
constexpr SS_RegisterTbl kPnlRegisterTbl = {
    nullptr, PnlLabel, PnlFilled, PnlLocked, nullptr, PnlValid, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool RtrValid(const SS_Register* v) { return v->n >= 1 && v->n <= 99; }
const char* RtrLabel(const SS_Register*) { return ""; }
bool Never(const SS_Register*) { return false; }
constexpr SS_RegisterTbl kRtrRegisterTbl = {
    nullptr, RtrLabel, Never, Never, nullptr, RtrValid, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

const SS_PhsRgn* EFF_DEVRegion_getStrct(int timeline) {
  if (timeline < 0 || timeline >= kDevTimelines) return nullptr;
  return &Ad().dev[timeline].rgn;
}
// The region table may still hold the adapters at finalisation (another
// thread may walk it): they stay bound, and the timeline number each keeps
// never changes, so there is nothing to give back.
void EFF_DEVRegion_initStrct() {}

bool EFF_DEVRegion_ISACTIVE(const PHS_REGION_SELECT* psel) {
  for (int t = 0; t < kDevWithBits; ++t)
    if (psel->device & (1u << t)) {
      auto f = Snapshot_Links().duv2Apl_checkDev;
      return f && f(t);
    }
  return false;
}
bool EFF_DEVRegion_isActive(const SS_PhsRgn* region) {
  PHS_REGION_SELECT psel;
  OwnSel(region, &psel);
  return EFF_DEVRegion_ISACTIVE(&psel);
}

const SS_PhsRgn* EFF_GPIRegion_getStrct() { return &Ad().gpi.rgn; }
const SS_PhsRgn* EFF_P2Region_getStrct() { return &Ad().p2.rgn; }
const SS_PhsRgn* EFF_RTRRegion_getStrct() { return &Ad().rtr.rgn; }
const SS_PhsRgn* EFF_TLMacroRegion_getStrct() { return &Ad().mcro.rgn; }
// Finalisation leaves the adapters whole: the region table may still
// hold them, and they keep no state of their own to clear.
void EFF_TLMacroRegion_initStrct() {}

void EFF_PnlRegion_getRegister(const SS_PhsRgn* adapter, int16_t n, SS_Register* view) {
  SS_Register_init(view, n, const_cast<SS_PhsRgn*>(adapter), &kPnlRegisterTbl);
}
void EFF_RTRRegion_getRegister(const SS_PhsRgn* adapter, int16_t n, SS_Register* view) {
  SS_Register_init(view, n, const_cast<SS_PhsRgn*>(adapter), &kRtrRegisterTbl);
}
