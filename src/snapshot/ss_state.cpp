// Region states, logical group queries and the valid register block cache.
#include "snapshot/ss_state.h"

#include <atomic>
#include <mutex>

#include "common/flog.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"

namespace {

// A region set of whole words, each read and written atomically.  Every
// writer takes the writers' lock for its whole load, change and store (two
// updates of one word at once would lose a bit); readers take no lock.
struct AtomicSel {
  std::atomic<uint16_t> w[6];
};
// A single word is never torn, but a load that overlaps a Store can return some words from before
// it and some from after. Code that needs a consistent whole set must hold the writers' lock.
REGION_SELECT Load(const AtomicSel& s) {
  REGION_SELECT r;
  for (int i = 0; i < 6; ++i) r.word[i] = s.w[i].load(std::memory_order_relaxed);
  return r;
}
void Store(AtomicSel& s, const REGION_SELECT& r) {
  for (int i = 0; i < 6; ++i) s.w[i].store(r.word[i], std::memory_order_relaxed);
}

constexpr REGION_SELECT kActiveStart = {{0, 0, 0xE000, 0x0070, 0x0007, 0}};
constexpr REGION_SELECT kRegEditStart = {{0, 0, 0xFFFF, 0x004F, 0x0007, 0}};
constexpr REGION_SELECT kEmpty = {{0, 0, 0, 0, 0, 0}};

struct Sets {
  AtomicSel SS_RgnSelActiveRgn, SS_RgnSelNonInhibitRgn, SS_RgnSelNonDisableRgn, SS_RgnSelTenkeyRgnAsgn,
      SS_RgnSelWritableRgn, SS_RgnSelRegEditRgn;
};
// Writes all six sets without locking: it runs either inside the one-time start in G() or under
// the writers' lock. The writable set starts empty and gets its members from the first writable
// update.
void InitSets(Sets& x) {
  Store(x.SS_RgnSelActiveRgn, kActiveStart);
  Store(x.SS_RgnSelNonInhibitRgn, SS_RgnSelAllDefRgn);
  Store(x.SS_RgnSelNonDisableRgn, SS_RgnSelAllDefRgn);
  Store(x.SS_RgnSelTenkeyRgnAsgn, SS_RgnSelAllDefRgn);
  Store(x.SS_RgnSelWritableRgn, kEmpty);
  Store(x.SS_RgnSelRegEditRgn, kRegEditStart);
}
Sets& G() {
  static Sets s;
  // A function static is initialised once even with concurrent first callers, so nobody gets the
  // sets before their start values are in.
  static const bool once = (InitSets(s), true);
  (void)once;
  return s;
}
std::mutex& Writers() {
  static std::mutex m;
  return m;
}

// Protect setup: ids, inhibit mask, disable mask of the ME protect word.
struct ProtectRow {
  int id1, id2;
  uint16_t inhibit, disable;
};
constexpr ProtectRow kProtect[] = {
    {5, 11, 0x0100, 0x0001}, {0, 6, 0x0200, 0x0002}, {1, 7, 0x0400, 0x0004},
    {2, 8, 0x0800, 0x0008},  {3, 9, 0x1000, 0x0010}, {4, 10, 0x2000, 0x0020},
};
// Tested apart from the table because it inhibits ids 0 and 1 together, whatever their own rows
// say.
constexpr uint16_t kProtectMe1Me2 = 0x8000;

// A load, change and store of the whole set; without the writers' lock a concurrent update could
// be lost.
void SetMember(AtomicSel& s, int id, bool in) {
  REGION_SELECT r = Load(s);
  if (in)
    SS_RgnGrp_addRgn(&r, id);
  else
    SS_RgnGrp_rmvRgn(&r, id);
  Store(s, r);
}

REGION_SELECT And(const REGION_SELECT& a, const REGION_SELECT& b) {
  REGION_SELECT r;
  for (int i = 0; i < 6; ++i) r.word[i] = static_cast<uint16_t>(a.word[i] & b.word[i]);
  return r;
}

// Two rules decide. For ids 32 to 47, or for every id while the simul mode is 2, one active region
// is enough; otherwise all of them must be active. With one active region out of two, id 33 gives
// true, and id 5 in another simul mode gives false. An empty group is never active.
bool GroupActive(int id, const SS_PhsRgnGrp* g) {
  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(g, &it);
  if (!SS_PhsRgnPtr_get(&it)) return false;
  const bool any = (id >= 32 && id <= 47) || Snapshot_Links().pnlStup_getSimulMode() == 2;
  for (; SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it)) {
    const bool a = SS_PhsRgn_isActive(SS_PhsRgnPtr_get(&it));
    if (any && a) return true;
    if (!any && !a) return false;
  }
  // Reached when no region settled the answer: under the one-is-enough rule none was active, under
  // the other rule all were.
  return !any;
}

// The writers' bodies; the caller holds the writers' lock.
void UpdateWritableLocked(Sets& g) {
  // Kept to find the words that change. The new set is the AND of the active, non-inhibited,
  // non-disabled and ten-key sets, so it has to be recomputed after a change to any of them.
  const REGION_SELECT before = Load(g.SS_RgnSelWritableRgn);
  REGION_SELECT w = And(And(Load(g.SS_RgnSelActiveRgn), Load(g.SS_RgnSelNonInhibitRgn)),
                        And(Load(g.SS_RgnSelNonDisableRgn), Load(g.SS_RgnSelTenkeyRgnAsgn)));
  w.word[4] |= 0x0007;  // SHOTBOX, MASTR and MACRO are always writable
  Store(g.SS_RgnSelWritableRgn, w);
  // Only words 0, 1 and 5 of the edit set follow the writable set, and only when they changed;
  // words 2 to 4 come from UpdateOtherRegEditLocked.
  for (int i : {0, 1, 5})
    if (w.word[i] != before.word[i]) g.SS_RgnSelRegEditRgn.w[i].store(w.word[i], std::memory_order_relaxed);
}
// These words follow protection alone, so a region that is inactive or not assigned to the ten-key
// can still be edited here.
void UpdateOtherRegEditLocked(Sets& g) {
  const REGION_SELECT np = And(Load(g.SS_RgnSelNonInhibitRgn), Load(g.SS_RgnSelNonDisableRgn));
  for (int i : {2, 3, 4}) g.SS_RgnSelRegEditRgn.w[i].store(np.word[i], std::memory_order_relaxed);
}

// Both bounds are inclusive and must lie below SS_RGN_COUNT, the size of on.
void UpdateActive(int first, int last) {
  // The region table is asked before the lock: building it may clear
  // caches and read the sets.
  bool on[SS_RGN_COUNT] = {};
  for (int id = first; id <= last; ++id) on[id] = SS_Region_isActive_ActiveRgn(id);
  std::lock_guard<std::mutex> lock(Writers());
  for (int id = first; id <= last; ++id) SetMember(G().SS_RgnSelActiveRgn, id, on[id]);
  // Recomputed under the same lock, so no other writer sees the new active set with the old
  // writable one.
  UpdateWritableLocked(G());
}

// A working group of up to 100 physical regions.
constexpr int kWorkGroupCap = 100;
struct WorkGroup {
  const SS_PhsRgn* arr[kWorkGroupCap];
  SS_PhsRgnGrp g;
  // Fills the group in one step for the queries below; arr lives in the same object as g, so the
  // storage lasts as long as the group does.
  WorkGroup(const REGION_SELECT* sel, const NU_GlblMode* mode) {
    SS_PhsRgnGrp_init(&g, arr, kWorkGroupCap);
    SS_RgnGrp_cvtPhsRgnGrp(sel, &g, mode);
  }
};

// ---- valid register block cache ----
constexpr int kRuns = 10;
struct Run {
  // Both ends belong to the run.
  int16_t first, last;
  uint8_t valid;
};
// Filled runs belong to the generation they were computed in; a clear
// (from any thread, also from inside a fill that builds the region table)
// starts a new generation without waiting for the cache.
struct Cache {
  std::mutex m;
  std::atomic<uint32_t> generation;
  uint32_t filledGeneration;
  // Needed besides the generation: both counters start at 0, so an untouched cache would otherwise
  // pass for a filled one.
  bool filled;
  Run runs[SS_RGN_COUNT][kRuns];
  int count[SS_RGN_COUNT];
};
Cache& C() {
  static Cache c;
  return c;
}

// Walks the registers of the id's region and stores a run each time validity flips. Ids 53 and 55
// are looked up in their own modes, the others in effect mode. An id without a region keeps count
// 0, so lookups find no run.
void FillId(Cache& c, int id) {
  c.count[id] = 0;
  const NU_GlblMode mode = NU_GlblMode_make(id == 53 ? NU_GLBL_SHOTBOX : id == 55 ? NU_GLBL_MACRO : NU_GLBL_EFFECT);
  const SS_PhsRgn* r = SS_Region_getPhsRgn(id, &mode);
  if (!r) return;
  bool state = true;
  int start = 1;
  const int count = SS_PhsRgn_getRegNum(r);
  for (int n = 1; n <= count; ++n) {
    SS_Register v;
    SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &v);
    const bool valid = SS_Register_isValid(&v);
    if (valid == state) continue;
    if (c.count[id] >= kRuns) {
      flog_err("ss", "%s(%d): shortage. rgn(%d)\n", "SS_Region_cacheValidRegBlock", kRuns, id);
      continue;  // the state stays: every later change is reported too
    }
    // With registers 1 to 3 valid and 4 not, n = 4 stores 1..3 as valid and opens the next run at
    // 4. If register 1 is already invalid, the first run is 1..0, which no lookup can match.
    c.runs[id][c.count[id]++] = Run{static_cast<int16_t>(start), static_cast<int16_t>(n - 1), state};
    start = n;
    state = valid;
  }
}

void FillLocked(Cache& c) {
  if (c.filled && c.filledGeneration == c.generation.load()) return;
  SS_RgnTbl_getStrct();  // a table built now clears the cache before the runs are taken
  // Read before the runs are computed. If this is 7 and a clear during the fill makes it 8, the
  // cache is marked with 7 and the next lookup fills it again.
  const uint32_t gen = c.generation.load();
  for (int id = 0; id < SS_RGN_COUNT; ++id) FillId(c, id);
  c.filled = true;
  c.filledGeneration = gen;
}

}  // namespace

// ---- protection ------------------------------------------------------------------------------
int SS_Region_getProtectModeSetup(int id) {
  // Works from the setup word itself, while SS_Region_getProtectMode answers from the sets as last
  // updated; the two can differ until SS_RgnGrp_updateNonProtectedRgns runs.
  const int word = Snapshot_Links().pnlStup_getMeProtectMode();
  if ((id == 0 || id == 1) && (word & kProtectMe1Me2)) return SS_PROTECT_INHIBIT;
  // Inhibit wins over disable. For ids 5 and 11, 0x0101 gives inhibit and 0x0001 gives disable.
  // Ids in no row are free.
  for (const ProtectRow& p : kProtect)
    if (p.id1 == id || p.id2 == id) return (word & p.inhibit) ? SS_PROTECT_INHIBIT : (word & p.disable) ? SS_PROTECT_DISABLE : SS_PROTECT_FREE;
  return SS_PROTECT_FREE;
}

int SS_Region_getProtectMode(int id) {
  const REGION_SELECT ni = Load(G().SS_RgnSelNonInhibitRgn), nd = Load(G().SS_RgnSelNonDisableRgn);
  // Tested first, so an id missing from both sets is reported as inhibited.
  if (!SS_Region_isIncluded(id, &ni)) return SS_PROTECT_INHIBIT;
  if (!SS_Region_isIncluded(id, &nd)) return SS_PROTECT_DISABLE;
  return SS_PROTECT_FREE;
}

void SS_RgnGrp_getNonProtectedRgns(REGION_SELECT* dst) {
  *dst = And(Load(G().SS_RgnSelNonInhibitRgn), Load(G().SS_RgnSelNonDisableRgn));
}

void SS_RgnGrp_updateNonProtectedRgns() {
  int mode[SS_RGN_COUNT];
  // The setup is asked before the lock is taken, so the linked function does not run while other
  // writers wait.
  for (int id = 0; id < SS_RGN_COUNT; ++id) mode[id] = SS_Region_getProtectModeSetup(id);
  {
    std::lock_guard<std::mutex> lock(Writers());
    REGION_SELECT ni = Load(G().SS_RgnSelNonInhibitRgn), nd = Load(G().SS_RgnSelNonDisableRgn);
    // Every id is either added or removed in both sets, so a region whose protection was lifted
    // comes back.
    for (int id = 0; id < SS_RGN_COUNT; ++id) {
      (mode[id] == SS_PROTECT_INHIBIT ? SS_RgnGrp_rmvRgn : SS_RgnGrp_addRgn)(&ni, id);
      (mode[id] == SS_PROTECT_DISABLE ? SS_RgnGrp_rmvRgn : SS_RgnGrp_addRgn)(&nd, id);
    }
    Store(G().SS_RgnSelNonInhibitRgn, ni);
    Store(G().SS_RgnSelNonDisableRgn, nd);
    // Both derived sets depend on the two just stored and are refreshed before another writer can
    // get in.
    UpdateWritableLocked(G());
    UpdateOtherRegEditLocked(G());
  }
  SS_Region_clearValidRegBlock();  // an inhibited id's runs change with its group
}

// ---- activity ---------------------------------------------------------------------------------
bool SS_Region_isActive(int id) {
  const NU_GlblMode m = NU_GlblMode_makeDontCare();
  return GroupActive(id, SS_RgnTbl_getPhsRgnGrp(SS_RgnTbl_getStrct(), id, &m));
}
bool SS_Region_isActive_ActiveRgn(int id) {
  const NU_GlblMode m = NU_GlblMode_makeDontCare();
  return GroupActive(id, SS_RgnTbl_getPhsRgnGrp_ActiveRgn(SS_RgnTbl_getStrct(), id, &m));
}
void SS_RgnGrp_updateZVKActiveInfo() { UpdateActive(0, 19); }
void SS_RgnGrp_updateQDEActiveInfo() { UpdateActive(20, 31); }
void SS_RgnGrp_updateDCUActiveInfo() { UpdateActive(32, 48); }

// ---- writability -------------------------------------------------------------------------------
void SS_RgnGrp_updateWritableInfo() {
  std::lock_guard<std::mutex> lock(Writers());
  UpdateWritableLocked(G());
}

void SS_RgnGrp_updateOtherRegEditInfo() {
  std::lock_guard<std::mutex> lock(Writers());
  UpdateOtherRegEditLocked(G());
}

void SS_RgnGrp_updateAsgnRgns() {
  // The ten-key fills the whole set; it is asked outside the lock.
  REGION_SELECT a = Load(G().SS_RgnSelTenkeyRgnAsgn);
  // Taken once, so the test, the call and the later store agree. Without a function the assigned
  // set stays as it was and only the writable set is recomputed.
  auto f = Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns;
  if (f) f(&a);
  std::lock_guard<std::mutex> lock(Writers());
  if (f) Store(G().SS_RgnSelTenkeyRgnAsgn, a);
  UpdateWritableLocked(G());
}

void SS_RgnGrp_getActiveRgns(REGION_SELECT* dst) { *dst = Load(G().SS_RgnSelActiveRgn); }
void SS_RgnGrp_getWritableRgns(REGION_SELECT* dst) { *dst = Load(G().SS_RgnSelWritableRgn); }
void SS_RgnGrp_getActiveWritableRgns(REGION_SELECT* a, REGION_SELECT* w) {
  *a = Load(G().SS_RgnSelActiveRgn);
  *w = Load(G().SS_RgnSelWritableRgn);
}
void SS_RgnGrp_getRegEditRgns(REGION_SELECT* dst) { *dst = Load(G().SS_RgnSelRegEditRgn); }
void SS_RgnGrp_getTenkeyRgnAsgn(REGION_SELECT* dst) { *dst = Load(G().SS_RgnSelTenkeyRgnAsgn); }
REGION_SELECT* SS_RgnGrp_getWritableMasked(const REGION_SELECT* src, REGION_SELECT* dst) {
  *dst = And(*src, Load(G().SS_RgnSelWritableRgn));
  return dst;
}
void SS_RgnGrp_eliminateAssignRegion(REGION_SELECT* sel) { *sel = And(*sel, Load(G().SS_RgnSelTenkeyRgnAsgn)); }

void SS_RgnGrp_initStates() {
  {
    std::lock_guard<std::mutex> lock(Writers());
    InitSets(G());
  }
  SS_Region_clearValidRegBlock();
}

// ---- logical group queries ------------------------------------------------------------------------
void SS_RgnGrp_cvtPhsRgnGrp(const REGION_SELECT* sel, SS_PhsRgnGrp* group, const NU_GlblMode* mode) {
  for (int id = SS_RgnGrp_top(sel); id < SS_RGN_COUNT; id = SS_RgnGrp_next(sel, id))
    SS_PhsRgnGrp_addRgnGrp(group, SS_Region_getPhsRgnGrp(id, mode));
}
bool SS_RgnGrp_isFilled(const REGION_SELECT* sel, int n, const NU_GlblMode* mode) {
  // Register 0 is answered without building a group.
  if (n == 0) return true;
  const WorkGroup w(sel, mode);
  return SS_PhsRgnGrp_isFilled(&w.g, n);
}
bool SS_RgnGrp_isLocked(const REGION_SELECT* sel, int n, const NU_GlblMode* mode) {
  if (n == 0) return false;
  const WorkGroup w(sel, mode);
  return SS_PhsRgnGrp_isLocked(&w.g, n);
}
// Unlike the two queries above, register 0 has no answer of its own here and is passed on to the
// group.
bool SS_RgnGrp_isValidAny(const REGION_SELECT* sel, int n, const NU_GlblMode* mode) {
  const WorkGroup w(sel, mode);
  return SS_PhsRgnGrp_isValidAny(&w.g, n);
}
int SS_RgnGrp_searchVcntReg(const REGION_SELECT* sel, int start, const NU_GlblMode* mode, int wrapStart, int end) {
  const WorkGroup w(sel, mode);
  return SS_PhsRgnGrp_searchVcntRegBlock(&w.g, start, wrapStart, end);
}
void SS_RgnGrp_getAttr(const REGION_SELECT* sel, int n, SS_Attr* attr) {
  // Done before the test for 0, so the caller gets initialised attributes for register 0 too.
  SS_Attr_init(attr);
  if (n == 0) return;
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_SNAPSHOT);
  const WorkGroup w(sel, &m);
  SS_PhsRgnGrp_getAttr(&w.g, n, attr);
}

// ---- physical selections of logical sets ----------------------------------------------------------
void cvtLogToPhs(const REGION_SELECT* sel, PHS_REGION_SELECT* psel) {
  const NU_GlblMode m = NU_GlblMode_makeDontCare();
  const WorkGroup w(sel, &m);
  SS_PhsRgnGrp_getRgnSel(&w.g, psel);
}

void cvtPhsToLog(const PHS_REGION_SELECT* psel, REGION_SELECT* sel) {
  const NU_GlblMode m = NU_GlblMode_makeDontCare();
  SS_PhsRegionSelect_cvtRgnGrp(psel, sel, &m);
}

void SS_PhsRegionSelect_cvtRgnGrp(const PHS_REGION_SELECT* psel, REGION_SELECT* sel, const NU_GlblMode* mode) {
  // The result starts empty; whatever the caller had in sel is lost.
  SS_RgnGrp_init(sel);
  for (int id = 0; id < SS_RGN_COUNT; ++id) {
    SS_PhsRgnPtr it;
    for (SS_PhsRgnGrp_top(SS_Region_getPhsRgnGrp(id, mode), &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it);
         SS_PhsRgnPtr_next(&it))
      if (SS_PhsRgn_isIncludedInRegSel(r, psel)) {
        SS_RgnGrp_addRgn(sel, id);
        // One matching region is enough to include the id, so the rest of its group is not looked
        // at.
        break;
      }
  }
}

void SS_PhsRegionSelect_getActWrtblRgns(PHS_REGION_SELECT* activePsel, PHS_REGION_SELECT* writablePsel) {
  REGION_SELECT active, writable;
  SS_RgnGrp_getActiveWritableRgns(&active, &writable);
  cvtLogToPhs(&active, activePsel);
  cvtLogToPhs(&writable, writablePsel);
}

// ---- valid register blocks ------------------------------------------------------------------------
void SS_Region_cacheValidRegBlock() {
  Cache& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  FillLocked(c);
}
// Takes no lock, so it can be called while this thread is filling the cache. The old runs stay in
// place until the next lookup sees the new generation and replaces them.
void SS_Region_clearValidRegBlock() { C().generation.fetch_add(1); }

// Fills the cache first when it is stale, so no earlier call to SS_Region_cacheValidRegBlock is
// needed. The bounds are copied out under the lock, since a later fill rewrites the runs.
int SS_Region_getValidRegBlock(int id, int n, int* first, int* last) {
  Cache& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  FillLocked(c);
  if (id >= 0 && id < SS_RGN_COUNT)
    for (int i = 0; i < c.count[id]; ++i) {
      const Run& r = c.runs[id][i];
      if (r.first <= n && n <= r.last) {
        *first = r.first;
        *last = r.last;
        // A run of invalid registers is found too: its bounds are set and 0 is returned, so the
        // result alone does not tell whether the bounds are wider than n.
        return r.valid;
      }
    }
  *first = *last = n;
  // Also the answer for an id out of range, which the test above keeps away from the arrays.
  return 0;
}

// Every run that counts contains n, so their intersection does too. At n = 10, runs 5..20 and
// 8..30 give 8..20.
bool SS_RgnGrp_getValidRegBlock(const REGION_SELECT* sel, int n, int* first, int* last) {
  int lo = 0, hi = 9999;
  bool any = false;
  for (int id = SS_RgnGrp_top(sel); id < SS_RGN_COUNT; id = SS_RgnGrp_next(sel, id)) {
    int f = 0, l = 0;
    // An id whose register n is not valid is left out and does not narrow the range; the result is
    // true when at least one id is valid there.
    if (!SS_Region_getValidRegBlock(id, n, &f, &l)) continue;
    any = true;
    if (f > lo) lo = f;
    if (l < hi) hi = l;
  }
  // Replaces the open start range 0..9999, which would otherwise be returned when no id
  // contributed.
  if (!any) lo = hi = n;
  *first = lo;
  *last = hi;
  return any;
}
