// Effect regions, selectable regions and the snapshot-side wrappers of
// the memories the timeline holds.
#include "snapshot/ss_effrgn.h"

#include <cstring>

#include "pnlmain_v/pnlmain_v_macro.h"
#include "snapshot/eff_region.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_state.h"

namespace {

// Implements three sorts of region as function tables over SS_PhsRgn. Effect regions pass name,
// store status and activity to an owner region, and read the state of their registers from bitmaps
// the timeline supplies. Selectable regions forward to a wrapped region except where a flag cuts a
// call off, and the wrappers present the timeline's GPI, P2, macro and device memories with vacant
// registers. Timeline queries turn a physical selection into a logical one and then call a
// function from Snapshot_Links; when that link is absent they answer false, -1 or an empty text.
REGION_SELECT LogOf(const PHS_REGION_SELECT* psel) {
  REGION_SELECT sel;
  cvtPhsToLog(psel, &sel);
  return sel;
}

bool BitmapBit(int (*get)(const REGION_SELECT*, uint8_t*), const PHS_REGION_SELECT* psel, int b) {
  if (!get) return false;
  const REGION_SELECT sel = LogOf(psel);
  uint8_t bitmap[SS_EFF_BITMAP_BYTES] = {};
  // The answer counts only when the call returns exactly 1; otherwise the bit reads as clear.
  return get(&sel, bitmap) == 1 && SS_EffBitmap_test(bitmap, b);
}

// ---- effect regions ----
const SS_EffectRegionData* ED(const SS_PhsRgn* r) { return static_cast<const SS_EffectRegionData*>(r->data); }
bool IsDmeHost(int host) { return host >= 3 && host <= 6; }
bool IsZvkHost(int host) { return host == 1 || host == 2; }

// A selection holding only the region's host with its words (the second
// word for a switcher only).
void OwnSel(const SS_EffectRegionData* d, PHS_REGION_SELECT* psel) {
  // Slots are matched by host value, not by index, so the init must already have given each slot
  // its host. A host outside 1..6 matches none and leaves the selection as initialised.
  SS_PhsRegionSelect_init(psel);
  for (SS_PhsZvkSlot& s : psel->zvk)
    if (IsZvkHost(d->host) && s.host == d->host) {
      s.main = d->main;
      s.second = d->second;
    }
  for (SS_PhsDmeSlot& s : psel->dme)
    if (IsDmeHost(d->host) && s.host == d->host) s.channel = d->main;
}

// Declared ahead because EffRegister needs its address, while the table itself is defined further
// down.
extern const SS_RegisterTbl kEffRegisterTbl;
void EffName(const SS_PhsRgn* r, char* buf, int size) { SS_PhsRgn_getName(ED(r)->owner, buf, size); }
void EffRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  // The view's body is the region itself, which is how RegOwner later finds the region data. The
  // number is not checked here; SS_EffectRegister_isValid does that.
  SS_Register_init(out, n, const_cast<SS_PhsRgn*>(r), &kEffRegisterTbl);
}
// 400 agrees with the last register 399 that BitInBank accepts for these hosts.
int EffNum(const SS_PhsRgn* r) { return IsDmeHost(ED(r)->host) ? 400 : SS_PhsRgn_getRegNum(ED(r)->owner); }
SS_StoreStatus* EffStoreStat(const SS_PhsRgn* r) { return SS_PhsRgn_getStoreStat(ED(r)->owner); }
void EffOvwt(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) { SS_PhsRgn_ovwtRgnSel(ED(r)->owner, psel); }
const SS_PhsRgn* EffSelf(const SS_PhsRgn* r) { return r; }
bool EffEquals(const SS_PhsRgn* a, const SS_PhsRgn* b) {
  // The second test compares data pointers, not contents, so it matches regions sharing one
  // SS_EffectRegionData.
  return SS_PhsRgn_equals(ED(a)->owner, b) || a->data == b->data;
}
bool EffActive(const SS_PhsRgn* r) { return SS_PhsRgn_isActive(ED(r)->owner); }

// Works only on views filled by EffRegister, since it takes the body to be an effect region.
const SS_EffectRegionData* RegOwner(const SS_Register* v) { return ED(static_cast<const SS_PhsRgn*>(v->body)); }
// The bit of register n in the owner's bank layout; -1 when the register
// has none (another host, past the last bank, a multiple of 100).
int BitInBank(const SS_EffectRegionData* d, int n) {
  // Any other host gets last = 0, so every n from 1 up is refused by the next line.
  const int last = IsDmeHost(d->host) ? 399 : IsZvkHost(d->host) ? 99 : 0;
  if (n < 1 || n > last || n % 100 == 0) return -1;
  return SS_EffectRegister_bitOf(n);
}
bool EffBit(const SS_Register* v, int (*get)(const REGION_SELECT*, uint8_t*)) {
  const SS_EffectRegionData* d = RegOwner(v);
  const int b = BitInBank(d, v->n);
  // Checked before the timeline is asked, so a register without a bit reads as neither filled nor
  // locked.
  if (b < 0) return false;
  PHS_REGION_SELECT psel;
  OwnSel(d, &psel);
  return BitmapBit(get, &psel, b);
}

// ---- selectable regions ----
const SS_SelectableRegionData* SD(const SS_PhsRgn* r) { return static_cast<const SS_SelectableRegionData*>(r->data); }
bool Has(const SS_PhsRgn* r, int flag) { return (SD(r)->flags & flag) != 0; }
void SelName(const SS_PhsRgn* r, char* buf, int size) {
  // With the flag set, buf is left just as the caller passed it.
  if (!Has(r, SS_SEL_NO_NAME)) SS_PhsRgn_getName(SD(r)->wrapped, buf, size);
}
void SelRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  // A vacant view is already in place.
  if (!Has(r, SS_SEL_VACANT)) SS_PhsRgn_getRegister(SD(r)->wrapped, n, out);
}
int SelCur(const SS_PhsRgn* r) { return Has(r, SS_SEL_NO_CUR) ? -1 : SS_PhsRgn_getCurRegNo(SD(r)->wrapped); }
int SelNum(const SS_PhsRgn* r) { return Has(r, SS_SEL_COUNT_10000) ? 10000 : SS_PhsRgn_getRegNum(SD(r)->wrapped); }
SS_StoreStatus* SelStoreStat(const SS_PhsRgn* r) {
  return Has(r, SS_SEL_NO_STORE_STAT) ? nullptr : SS_PhsRgn_getStoreStat(SD(r)->wrapped);
}
void SelOvwt(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) {
  if (!Has(r, SS_SEL_NO_BITS)) SS_PhsRgn_ovwtRgnSel(SD(r)->wrapped, psel);
}
bool SelEquals(const SS_PhsRgn* a, const SS_PhsRgn* b) {
  // The type test must come first: SD(b) is a plain cast and would misread another region's data.
  // Flags are not compared, so two regions wrapping equal regions match whatever their flags.
  return SS_SelectableRegion_isSelectableRegion(b) && SS_PhsRgn_equals(SD(a)->wrapped, SD(b)->wrapped);
}
bool SelActive(const SS_PhsRgn* r) { return Has(r, SS_SEL_ALWAYS_ACTIVE) || SS_PhsRgn_isActive(SD(r)->wrapped); }
// A selectable region gives no effect region, even when the region it wraps would give one.
const SS_PhsRgn* NoEffRgn(const SS_PhsRgn*) { return nullptr; }

// The address of this table also serves as the type mark that
// SS_SelectableRegion_isSelectableRegion looks for.
constexpr SS_PhsRgnTbl kSelectableTbl = {
    nullptr, nullptr, SelName, SelRegister, SelCur, SelNum, SelStoreStat, SelOvwt, NoEffRgn, SelEquals, SelActive,
    nullptr,
};

// ---- wrappers of the timeline's memories ----
struct WrapData {
  const SS_PhsRgn* adapter;
};
const WrapData* WD(const SS_PhsRgn* r) { return static_cast<const WrapData*>(r->data); }
void WrapName(const SS_PhsRgn* r, char* buf, int size) { SS_PhsRgn_getName(WD(r)->adapter, buf, size); }
void WrapRegister(const SS_PhsRgn*, int16_t, SS_Register*) {}  // the vacant view stays
int WrapCur(const SS_PhsRgn*) { return -1; }
// The count is the adapter's, though every register view stays vacant; do not take it as a sign
// that registers can be read here.
int WrapNum(const SS_PhsRgn* r) { return SS_PhsRgn_getRegNum(WD(r)->adapter); }
SS_StoreStatus* WrapStoreStat(const SS_PhsRgn* r) { return SS_PhsRgn_getStoreStat(WD(r)->adapter); }
void WrapOvwt(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) { SS_PhsRgn_ovwtRgnSel(WD(r)->adapter, psel); }
// Callers reach the timeline's own region, with its real registers, through this slot.
const SS_PhsRgn* WrapEffRgn(const SS_PhsRgn* r) { return WD(r)->adapter; }
bool WrapActive(const SS_PhsRgn* r) { return SS_PhsRgn_isActive(WD(r)->adapter); }
constexpr SS_PhsRgnTbl kWrapTbl = {
    nullptr,    nullptr, WrapName, WrapRegister, WrapCur, WrapNum, WrapStoreStat, WrapOvwt, WrapEffRgn, nullptr,
    WrapActive, nullptr,
};

constexpr int kDevTimelines = 16;
// The region points at the data beside it, so a bound Wrapper must not be copied or moved: the
// copy would still point into the old object.
struct Wrapper {
  SS_PhsRgn rgn;
  WrapData data;
};
struct Wrappers {
  Wrapper gpi, p2, mcro, dev[kDevTimelines];
};
void Bind(Wrapper& w, const SS_PhsRgn* adapter) {
  w.data = WrapData{adapter};
  SS_PhsRgn_init(&w.rgn, &w.data, &kWrapTbl);
}
// Bound once, on first use, for the life of the process.
Wrappers& W() {
  static Wrappers w;
  // A static initialiser runs once, and other threads arriving meanwhile wait for it, so nobody
  // sees a half-bound set. The EFF_ getters called here must not come back into W(), as that would
  // re-enter the same initialisation.
  static const bool bound = [] {
    Bind(w.gpi, EFF_GPIRegion_getStrct());
    Bind(w.p2, EFF_P2Region_getStrct());
    Bind(w.mcro, EFF_TLMacroRegion_getStrct());
    for (int t = 0; t < kDevTimelines; ++t) Bind(w.dev[t], EFF_DEVRegion_getStrct(t));
    return true;
  }();
  (void)bound;
  return w;
}

// The reference region of the ten-key's common selector; empty when the
// ten-key is not there.
REGION_SELECT ReferenceRegion() {
  REGION_SELECT ref;
  // Initialised first, so a missing link or a null selector still yields a defined, empty region.
  SS_RgnGrp_init(&ref);
  const PnlmainVMacroLinks& k = PnlmainV_MacroLinks();
  void* selector = k.NU_SsTenKey_getCommonRgnSelector ? k.NU_SsTenKey_getCommonRgnSelector() : nullptr;
  if (selector && k.NU_RgnSelector_getRefRgnBmp) k.NU_RgnSelector_getRefRgnBmp(selector, &ref);
  return ref;
}

}  // namespace

// ---- timeline queries ----------------------------------------------------------------------
bool SS_EffBitmap_test(const uint8_t* bitmap, int b) {
  // Bits count from the lowest in each byte: b = 104 is bit 0 of byte 13. An index outside the
  // bitmap reads as clear, so callers need no check of their own.
  return bitmap && b >= 0 && b < SS_EFF_BITMAP_BYTES * 8 && ((bitmap[b / 8] >> (b % 8)) & 1) != 0;
}

int SS_EffTimeline_curRegNoOf(const REGION_SELECT* sel) {
  auto f = Snapshot_Links().TLKF_GetCurrentRegNo;
  int n = 0;
  // A missing link, a failed call and a number of 0 or below all become -1.
  if (!f || !f(sel, &n) || n <= 0) return -1;
  return n;
}
int SS_EffTimeline_curRegNo(const PHS_REGION_SELECT* psel) {
  const REGION_SELECT sel = LogOf(psel);
  return SS_EffTimeline_curRegNoOf(&sel);
}
bool SS_EffTimeline_exist(const PHS_REGION_SELECT* psel, int b) {
  return BitmapBit(Snapshot_Links().TLKF_GetRegExistInfo, psel, b);
}
bool SS_EffTimeline_lock(const PHS_REGION_SELECT* psel, int b) {
  return BitmapBit(Snapshot_Links().TLKF_GetRegLockInfo, psel, b);
}

const char* SS_EffTimeline_label(const REGION_SELECT* sel, int n) {
  // A small ring per thread: the two panel threads never share a text, and
  // labels read one after another (or in one expression) keep their own.
  constexpr int kRing = 4;
  // The fifth call on a thread reuses the first text's buffer, so a caller that keeps a label
  // longer must copy it.
  thread_local char ring[kRing][9];
  thread_local int next;
  char* out = ring[next];
  next = (next + 1) % kRing;
  // Clears what an earlier call left in this buffer, so a failed lookup gives "".
  out[0] = '\0';
  char text[9] = {};
  if (auto f = Snapshot_Links().TLKF_GetRegLabel; f && f(sel, n, text)) {
    // Ends the text even if the callee filled all eight characters.
    text[8] = '\0';
    std::memcpy(out, text, sizeof text);
  }
  return out;
}

// ---- effect regions --------------------------------------------------------------------------
constexpr SS_PhsRgnTbl kEffectRegionTbl = {
    nullptr, nullptr, EffName, EffRegister, SS_EffectRegion_getCurRegNo, EffNum, EffStoreStat, EffOvwt, EffSelf,
    EffEquals, EffActive, nullptr,
};
// Effect regions carry the address of this table, not that of kEffectRegionTbl, so a comparison by
// table pointer has to use this one.
const SS_PhsRgnTbl SS_EffectRegion_Tbl = kEffectRegionTbl;

namespace {
const SS_RegisterTbl kEffRegisterTbl = {
    nullptr, SS_EffectRegister_getLabel, SS_EffectRegister_isFilled, SS_EffectRegister_isLocked, nullptr,
    SS_EffectRegister_isValid, nullptr, nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

// The region keeps pointers to data and owner, so both must outlive it. For hosts 3..6, main is
// used as the channel and second is ignored.
void SS_EffectRegion_init(SS_PhsRgn* region, SS_EffectRegionData* data, int host, uint16_t main, uint16_t second,
                          const SS_PhsRgn* owner) {
  *data = SS_EffectRegionData{host, main, second, owner};
  SS_PhsRgn_init(region, data, &SS_EffectRegion_Tbl);
}

int SS_EffectRegion_getCurRegNo(const SS_PhsRgn* region) {
  PHS_REGION_SELECT psel;
  SS_PhsRegionSelect_init(&psel);
  // For an effect region this reaches the owner's selection, so the current register is that of
  // the whole owner, whereas the filled and locked bits are asked for the region's own host alone.
  SS_PhsRgn_ovwtRgnSel(region, &psel);
  return SS_EffectRegion_getCurRegNoFromPhsRgnSel(&psel);
}
int SS_EffectRegion_getCurRegNoFromPhsRgnSel(const PHS_REGION_SELECT* psel) { return SS_EffTimeline_curRegNo(psel); }

void SS_EffectRegion_rgnSelChanged(const REGION_SELECT* sel) {
  if (auto f = Snapshot_Links().TLKF_SendRegionSel) f(sel);
}
void SS_EffectRegion_refRgnChanged(const REGION_SELECT* sel) {
  if (auto f = Snapshot_Links().TLKF_SendRefRgnSel) f(sel);
}

const char* SS_EffectRegion_getLabel(int n) {
  // Labels come from the ten-key's reference region, not from the region the register belongs to,
  // so register n reads the same in every effect region.
  const REGION_SELECT ref = ReferenceRegion();
  return SS_EffTimeline_label(&ref, n);
}
const char* SS_EffectRegister_getLabel(const SS_Register* v) { return SS_EffectRegion_getLabel(v->n); }

// Each hundred takes 104 bits, or 13 whole bytes, of which 99 are used: 1 gives 0, 99 gives 98,
// 101 gives 104 and 399 gives 410. A multiple of 100 lands on an unused bit (100 gives 103), which
// is why BitInBank refuses it first.
int SS_EffectRegister_bitOf(int n) { return 104 * (n / 100) + n % 100 - 1; }

bool SS_EffectRegister_isValid(const SS_Register* v) { return BitInBank(RegOwner(v), v->n) >= 0; }
bool SS_EffectRegister_isFilled(const SS_Register* v) { return EffBit(v, Snapshot_Links().TLKF_GetRegExistInfo); }
bool SS_EffectRegister_isLocked(const SS_Register* v) { return EffBit(v, Snapshot_Links().TLKF_GetRegLockInfo); }

// ---- selectable regions ------------------------------------------------------------------------
void SS_SelectableRegion_init(SS_PhsRgn* region, SS_SelectableRegionData* data, const SS_PhsRgn* wrapped, int flags) {
  *data = SS_SelectableRegionData{wrapped, static_cast<uint8_t>(flags)};
  SS_PhsRgn_init(region, data, &kSelectableTbl);
}
bool SS_SelectableRegion_isSelectableRegion(const SS_PhsRgn* region) {
  return region && region->tbl == &kSelectableTbl;
}

// ---- wrappers ------------------------------------------------------------------------------------
const SS_PhsRgn* SS_GPIRegion_getStrct() { return &W().gpi.rgn; }
const SS_PhsRgn* SS_P2Region_getStrct() { return &W().p2.rgn; }
const SS_PhsRgn* SS_TLMacroRegion_getStrct() { return &W().mcro.rgn; }
const SS_PhsRgn* SS_DEVRegion_getStrct(int timeline) {
  // Timelines run 0..15; anything else gives null, which callers must expect.
  if (timeline < 0 || timeline >= kDevTimelines) return nullptr;
  return &W().dev[timeline].rgn;
}
// The region table may still hold the wrappers at finalisation (another
// thread may walk it): they keep their data, there is nothing to reset.
void SS_GPIRegion_initStrct() {}
void SS_P2Region_initStrct() {}
void SS_DEVRegion_initStrct() {}
