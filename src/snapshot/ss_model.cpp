// The snapshot object model.
#include "snapshot/ss_model.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/utl.h"
#include "snapshot/ss_links.h"

namespace {

// Logs a call that found its table slot empty; the caller then goes on with its default result.
void NoPvf(const char* who) { flog_err("ss", "%s: no pvf\n", who); }

// The bitmap view over an attribute's word, made on use.
UTL_MultiBitMap BitsView(const SS_Attr* a) {
  // The view aliases the attribute's own word, so a set through it changes a->bits directly. The
  // const_cast lets the read-only queries share this helper; they must only read through the view.
  return UTL_MultiBitMap{const_cast<uint32_t*>(&a->bits), 1};
}

// Id 3 belongs to neither range, and 18 and above are outside both, so setting or asking for them
// does nothing or gives false.
bool IsFlagId(int id) { return id >= 0 && id <= 2; }
bool IsBitId(int id) { return id >= 4 && id <= 17; }

void SetAttr(SS_Attr* a, int id, int op) {  // op 0 reset, 1 set, 2 toggle
  if (IsFlagId(id)) {
    const uint8_t b = static_cast<uint8_t>(1u << id);
    // Example: with flags 1 (id 0 on), toggling id 2 uses b = 4 and gives 5; toggling it again
    // gives back 1.
    a->flags = static_cast<uint8_t>(op == 0 ? (a->flags & ~b) : op == 1 ? (a->flags | b) : (a->flags ^ b));
  } else if (IsBitId(id)) {
    UTL_MultiBitMap m = BitsView(a);
    // Ids are shifted down by 4, so id 4 is bit 0 and id 17 is bit 13.
    UTL_MultiBitMap_set(&m, id - 4, op == 2 ? !UTL_MultiBitMap_get(&m, id - 4) : op == 1);
  }
}

}  // namespace

// ---- SS_Attr -------------------------------------------------------------------------
void SS_Attr_init(SS_Attr* a) { *a = SS_Attr{0, 0, 0}; }
void SS_Attr_set(SS_Attr* a, int id) { SetAttr(a, id, 1); }
void SS_Attr_reset(SS_Attr* a, int id) { SetAttr(a, id, 0); }
void SS_Attr_toggle(SS_Attr* a, int id) { SetAttr(a, id, 2); }

bool SS_Attr_isOn(const SS_Attr* a, int id) {
  if (IsFlagId(id)) return (a->flags >> id) & 1u;
  if (!IsBitId(id)) return false;
  UTL_MultiBitMap m = BitsView(a);
  return UTL_MultiBitMap_get(&m, id - 4);
}

// The analog value alone does not count: a duration without id 17 set still reads as nothing on.
bool SS_Attr_isOnAny(const SS_Attr* a) {
  UTL_MultiBitMap m = BitsView(a);
  return a->flags != 0 || UTL_MultiBitMap_isOnAny(&m);
}

void SS_Attr_OR(SS_Attr* a, const SS_Attr* b) {
  a->flags |= b->flags;
  a->bits |= b->bits;
  // The first non-zero value wins, so the order of merging matters: -1 merged with 30 stays -1,
  // while 0 merged with 30 becomes 30.
  if (a->analog == 0) a->analog = b->analog;
}

void SS_Attr_copy(SS_Attr* dst, const SS_Attr* src) { *dst = *src; }

int SS_Attr_forSet(const SS_Attr* a, int prev) {
  // Example: with ids 0, 2 and 4 on, starting from 18 the calls give 0, 2, 4 and then 18. As 18 is
  // both the start and the end mark, a loop must stop on it or it begins again.
  for (int id = (prev == SS_ATTR_NONE) ? 0 : prev + 1; id >= 0 && id < SS_ATTR_NONE; ++id)
    if (SS_Attr_isOn(a, id)) return id;
  return SS_ATTR_NONE;
}

// Only id 17 carries a value. Writing it does not switch id 17 on; that takes a separate
// SS_Attr_set.
int32_t SS_Attr_getAnalog(const SS_Attr* a, int id) { return id == 17 ? a->analog : 0; }
void SS_Attr_setAnalog(SS_Attr* a, int id, int32_t value) {
  if (id == 17) a->analog = value;
}

// ---- SS_StoreStatus -----------------------------------------------------------------
// The store status of a processor region is written by "Cmd Handler" (the
// processor's answers) while "Panel Status" reads it for the store lamps:
// each byte is read and written whole, as it stands.
namespace {
// atomic_ref needs a non-const object, hence the cast, though this only loads. Relaxed order keeps
// each byte whole but sets no order between used and count.
uint8_t get(const uint8_t& b) { return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(b)).load(std::memory_order_relaxed); }
void put(uint8_t& b, int v) { std::atomic_ref<uint8_t>(b).store(static_cast<uint8_t>(v), std::memory_order_relaxed); }
}  // namespace
// With used 0 the count is ignored and the result is 0; used 1 gives 1 for count 0 and 2 for any
// other count.
int SS_StoreStatus_getStat(const SS_StoreStatus* s) { return !get(s->used) ? 0 : get(s->count) == 0 ? 1 : 2; }
void SS_StoreStatus_init(SS_StoreStatus* s, int used, int count) {
  put(s->used, used);
  put(s->count, count);
}
void SS_StoreStatus_setUsed(SS_StoreStatus* s, int used) { put(s->used, used); }
void SS_StoreStatus_setCount(SS_StoreStatus* s, int count) { put(s->count, count); }
// Reads as state 0 because used is 0. The count of 1 shows only if used is set later on its own,
// which then gives state 2.
void SS_StoreStatus_initNormal(SS_StoreStatus* s) { SS_StoreStatus_init(s, 0, 1); }
void SS_StoreStatus_storedContents(SS_StoreStatus* s) { SS_StoreStatus_init(s, 1, 0); }
// Swaps states 1 and 2, as undoing a store twice brings it back; state 0 is left alone.
void SS_StoreStatus_toggleStat(SS_StoreStatus* s) {
  if (get(s->used)) put(s->count, get(s->count) == 0 ? 1 : 0);
}

// ---- SS_BitMap -----------------------------------------------------------------------
void SS_BitMap_init(SS_BitMap* m) { *m = 0; }
void SS_BitMap_set(SS_BitMap* m, uint8_t value) { *m = value; }
uint8_t SS_BitMap_get(const SS_BitMap* m) { return *m; }
void SS_BitMap_filter(SS_BitMap* m, SS_BitMapMask mask) { *m &= mask; }
void SS_BitMap_ovwt(SS_BitMap* m, SS_BitMapMask mask) { *m |= mask; }
void SS_BitMapMask_init(SS_BitMapMask* m, uint8_t value) { *m = value; }
uint8_t SS_BitMapMask_get(const SS_BitMapMask* m) { return *m; }

// ---- SS_PhsRgn -------------------------------------------------------------------------
void SS_PhsRgn_init(SS_PhsRgn* r, void* data, const SS_PhsRgnTbl* tbl) {
  r->data = data;
  r->tbl = tbl;
}

// An empty slot is an ordinary case here and is not logged, so callers must be ready for null.
SS_SSEngn* SS_PhsRgn_getSSEngn(const SS_PhsRgn* r) { return r->tbl->getSSEngn ? r->tbl->getSSEngn(r) : nullptr; }

void SS_PhsRgn_addToEngn(const SS_PhsRgn* r) {
  if (r->tbl->addToEngn) r->tbl->addToEngn(r);
}

void SS_PhsRgn_getName(const SS_PhsRgn* r, char* buf, int size) {
  // Emptied before the slot runs, so the buffer is a valid string even when the slot is empty; a
  // size of 0 leaves it untouched.
  if (size > 0) buf[0] = '\0';
  if (r->tbl->getName) return r->tbl->getName(r, buf, size);
  NoPvf("SS_PhsRgn_getName");
}

void SS_PhsRgn_getRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  // Every caller reads the view afterwards: never leave it unset.
  SS_VacantRegister_initReg(out, n);
  if (r->tbl->getRegister) return r->tbl->getRegister(r, n, out);
  NoPvf("SS_PhsRgn_getRegister");
}

int SS_PhsRgn_getCurRegNo(const SS_PhsRgn* r) {
  if (r->tbl->getCurRegNo) return r->tbl->getCurRegNo(r);
  NoPvf("SS_PhsRgn_getCurRegNo");
  return 0;
}

int SS_PhsRgn_getRegNum(const SS_PhsRgn* r) {
  if (r->tbl->getRegNum) return r->tbl->getRegNum(r);
  NoPvf("SS_PhsRgn_getRegNum");
  return 0;
}

SS_StoreStatus* SS_PhsRgn_getStoreStat(const SS_PhsRgn* r) {
  if (r->tbl->getStoreStat) return r->tbl->getStoreStat(r);
  NoPvf("SS_PhsRgn_getStoreStat");
  // Null here means no store status exists, so test the result before passing it to the
  // SS_StoreStatus functions, which dereference it.
  return nullptr;
}

void SS_PhsRgn_ovwtRgnSel(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) {
  if (r->tbl->ovwtRgnSel) r->tbl->ovwtRgnSel(r, psel);
}

// Without a slot the region stands for itself, so the result can be used without a null test as
// long as the slot itself never gives null.
const SS_PhsRgn* SS_PhsRgn_getEffRgn(const SS_PhsRgn* r) { return r->tbl->getEffRgn ? r->tbl->getEffRgn(r) : r; }

bool SS_PhsRgn_equals(const SS_PhsRgn* a, const SS_PhsRgn* b) {
  // The table serves as the type: regions with different tables are never equal, and an equals
  // slot can rely on both data pointers being of its own kind.
  if (a->tbl != b->tbl) return false;
  if (a->tbl->equals) return a->tbl->equals(a, b);
  return a->data == b->data;
}

bool SS_PhsRgn_isActive(const SS_PhsRgn* r) {
  if (r->tbl->isActive) return r->tbl->isActive(r);
  NoPvf("SS_PhsRgn_isActive");
  return false;
}

bool SS_PhsRgn_isIncludedInRegSel(const SS_PhsRgn* r, const PHS_REGION_SELECT* psel) {
  // Builds a selection holding just this region and tests it against the given one. A region
  // without an ovwtRgnSel slot adds nothing to it.
  PHS_REGION_SELECT own;
  SS_PhsRegionSelect_init(&own);
  SS_PhsRgn_ovwtRgnSel(r, &own);
  return SS_PhsRegionSelect_and(&own, psel);
}

// ---- SS_Register -------------------------------------------------------------------------
void SS_Register_init(SS_Register* r, int n, void* body, const SS_RegisterTbl* tbl) {
  // The number is narrowed to 16 bits, so it must fit in int16_t.
  r->n = static_cast<int16_t>(n);
  r->body = body;
  r->tbl = tbl;
}

// Without a slot, numbers from 1 up are valid. The label, filled and locked queries ask this
// first, so their slots never see an invalid register.
bool SS_Register_isValid(const SS_Register* r) { return r->tbl->isValid ? r->tbl->isValid(r) : r->n > 0; }

void SS_Register_setLabel(SS_Register* r, const char* text) {
  if (SS_Register_isValid(r) && r->tbl->setLabel) r->tbl->setLabel(r, text);
}

const char* SS_Register_getLabel(const SS_Register* r) {
  if (!SS_Register_isValid(r)) return "        ";
  if (r->tbl->getLabel) return r->tbl->getLabel(r);
  NoPvf("SS_Register_getLabel");
  return nullptr;
}

bool SS_Register_isFilled(const SS_Register* r) {
  if (!SS_Register_isValid(r)) return false;
  if (r->tbl->isFilled) return r->tbl->isFilled(r);
  NoPvf("SS_Register_isFilled");
  return false;
}

bool SS_Register_isLocked(const SS_Register* r) {
  if (!SS_Register_isValid(r)) return false;
  if (r->tbl->isLocked) return r->tbl->isLocked(r);
  NoPvf("SS_Register_isLocked");
  return false;
}

void SS_Register_getAttr(const SS_Register* r, SS_Attr* out) {
  // Register 0 is let through although the default rule calls it invalid, so a table can answer
  // attributes for it. In the other cases out is cleared, so it is always set on return.
  if ((SS_Register_isValid(r) || r->n == 0) && r->tbl->getAttr) return r->tbl->getAttr(r, out);
  SS_Attr_init(out);
}

// Validity is not checked here; the slot gets the register's number as it stands.
bool SS_Register_delete(SS_Register* r) { return r->tbl->del ? r->tbl->del(r, r->n) : false; }

void SS_Register_setLock(SS_Register* r, bool on) {
  if (r->tbl->setLock) r->tbl->setLock(r, on);
}

bool SS_Register_copy(SS_Register* src, SS_Register* dst, int kind, bool move) {
  // The source's table does the copying for both ends. On failure nothing below runs, so neither
  // lock changes and the source is not deleted.
  if (!src->tbl->copy || !src->tbl->copy(src, dst, kind, move)) return false;
  if (move) {
    // The lock is taken off before the delete, so that a lock cannot hold back removing the source
    // of a move.
    SS_Register_setLock(src, false);
    SS_Register_delete(src);
  } else {
    // A plain copy leaves the destination unlocked and the source's lock as it was.
    SS_Register_setLock(dst, false);
  }
  return true;
}

bool SS_Register_swap(SS_Register* a, SS_Register* b, int kind) {
  if (!a || !b) return false;
  SS_Register tmpView;
  // The slot may set up tmpView or return another register. The view is on this stack frame, so a
  // table must not keep its address after the swap.
  SS_Register* tmp = a->tbl->getTmpForSwap ? a->tbl->getTmpForSwap(a, &tmpView, kind) : nullptr;
  if (!tmp) {
    flog_puts("ss",
              "\n\n\a ... WARNING ....\n   Couldn't get Tmp Register for swap (getTmpForSwap)..\n"
              "   SWAP FAILED!!\a\n\n");
    return false;
  }
  // Three moves through the spare register: with a = A and b = B, tmp becomes B, then b becomes A,
  // then a becomes B. The order matters, as each move deletes its source and so frees it for the
  // next one.
  SS_Register_copy(b, tmp, kind, true);
  SS_Register_copy(a, b, kind, true);
  SS_Register_copy(tmp, a, kind, true);
  if (a->tbl->disposeTmpForSwap) a->tbl->disposeTmpForSwap(a, tmp);
  return true;
}

namespace {
// Seen only when the slot is called directly: SS_Register_getLabel finds the register invalid
// first and gives eight blanks.
const char* VacantLabel(const SS_Register*) { return ""; }
bool VacantNo(const SS_Register*) { return false; }
// Filled by position, so it must follow the member order of SS_RegisterTbl. The isValid slot
// answers false even for numbers above 0, where the default rule would say true.
constexpr SS_RegisterTbl kVacantTbl = {nullptr, VacantLabel, VacantNo, VacantNo, nullptr, VacantNo,
                                       nullptr, nullptr,     nullptr,  nullptr,  nullptr};
}  // namespace

void SS_VacantRegister_initReg(SS_Register* r, int n) { SS_Register_init(r, n, nullptr, &kVacantTbl); }

// ---- SS_SSEngn -------------------------------------------------------------------------------
void SS_SSEngn_init(SS_SSEngn* e, void* data, const SS_SSEngnTbl* tbl) {
  e->data = data;
  e->tbl = tbl;
}

void SS_SSEngn_initRgn(SS_SSEngn* e) {
  if (e->tbl->initRgn) return e->tbl->initRgn(e);
  NoPvf("SS_SSEngn_initRgn");
}

namespace {
// An operation without its slot logs and is taken as done.
bool EngnOp(bool (*slot)(SS_SSEngn*, int16_t), SS_SSEngn* e, int16_t n, const char* who) {
  if (slot) return slot(e, n);
  NoPvf(who);
  return true;
}
// The same for the undo operations, which take no register number.
bool EngnOp(bool (*slot)(SS_SSEngn*), SS_SSEngn* e, const char* who) {
  if (slot) return slot(e);
  NoPvf(who);
  return true;
}
}  // namespace

bool SS_SSEngn_recall(SS_SSEngn* e, int16_t n) { return EngnOp(e->tbl->recall, e, n, "SS_SSEngn_recall"); }
bool SS_SSEngn_store(SS_SSEngn* e, int16_t n) { return EngnOp(e->tbl->store, e, n, "SS_SSEngn_store"); }
bool SS_SSEngn_recallUndo(SS_SSEngn* e) { return EngnOp(e->tbl->recallUndo, e, "SS_SSEngn_recallUndo"); }
bool SS_SSEngn_storeUndo(SS_SSEngn* e) { return EngnOp(e->tbl->storeUndo, e, "SS_SSEngn_storeUndo"); }

bool SS_SSEngn_applyAttr(SS_SSEngn* e, int16_t n, const SS_Attr* values, const SS_Attr* mask) {
  // Attributes are optional for an engine: an empty slot counts as success and, unlike the
  // operations above, leaves no log line.
  return e->tbl->applyAttr ? e->tbl->applyAttr(e, n, values, mask) : true;
}

bool SS_SSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last) {
  if (e->tbl->deleteMulti) return e->tbl->deleteMulti(e, first, last);
  flog2("ss", ERR_PFX "%s: not implement\n", "SS_SSEngn_deleteMulti");
  // A missing delete is reported as a failure, not taken as done as with recall and store.
  return false;
}

bool SS_SSEngn_delete(SS_SSEngn* e, int16_t n) {
  // Without a single delete, the register is deleted as a range of one: n = 7 becomes 7 to 7.
  return e->tbl->del ? e->tbl->del(e, n) : SS_SSEngn_deleteMulti(e, n, n);
}

// ---- SS_PhsRgnGrp ------------------------------------------------------------------------------
void SS_PhsRgnGrp_init(SS_PhsRgnGrp* g, const SS_PhsRgn** array, int n) {
  // The array stays the caller's and must outlive the group. Its old contents are wiped, and a
  // negative size is taken as 0.
  g->array = array;
  g->cap = n < 0 ? 0 : n;
  SS_PhsRgnGrp_clear(g);
}

void SS_PhsRgnGrp_clear(SS_PhsRgnGrp* g) {
  // Every slot is cleared, not just the cursor, because iteration stops at the first null and does
  // not look at the cursor.
  for (int i = 0; i < g->cap; ++i) g->array[i] = nullptr;
  g->cursor = 0;
}

bool SS_PhsRgnGrp_addRgn(SS_PhsRgnGrp* g, const SS_PhsRgn* r) {
  if (g->cursor >= g->cap) {
    flog_puts("ss", "SS_PhsRgnGrp : BUFFER OVERFLOW!!!\n");
    return false;
  }
  // Only the pointer is kept, so the region must outlive the group. A null must not be added: it
  // would take a slot and hide all members after it.
  g->array[g->cursor++] = r;
  return true;
}

bool SS_PhsRgnGrp_addRgnGrp(SS_PhsRgnGrp* dst, const SS_PhsRgnGrp* src) {
  SS_PhsRgnPtr it;
  // When dst fills up, the members added so far stay in it and the result is false.
  for (SS_PhsRgnGrp_top(src, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    if (!SS_PhsRgnGrp_addRgn(dst, r)) return false;
  return true;
}

void SS_PhsRgnGrp_top(const SS_PhsRgnGrp* g, SS_PhsRgnPtr* it) {
  it->grp = g;
  it->pos = 0;
}

const SS_PhsRgn* SS_PhsRgnPtr_get(const SS_PhsRgnPtr* it) {
  // Null marks the end both at the first empty slot and past the last one, so a completely full
  // array needs no terminator.
  return (it->pos >= 0 && it->pos < it->grp->cap) ? it->grp->array[it->pos] : nullptr;
}

void SS_PhsRgnPtr_next(SS_PhsRgnPtr* it) {
  // Stops at cap, so further calls at the end are harmless.
  if (it->pos < it->grp->cap) ++it->pos;
}

namespace {

// True when the question holds for register n of some member asked.
bool AnyMember(const SS_PhsRgnGrp* g, int n, bool activeOnly, bool (*ask)(const SS_Register*)) {
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(g, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it)) {
    if (activeOnly && !SS_PhsRgn_isActive(r)) continue;
    SS_Register reg;
    // The view starts out vacant, so a region that does not fill it in counts as a no.
    SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &reg);
    if (ask(&reg)) return true;
  }
  return false;
}

// Read on each query, so a change of the mode takes effect at the next call.
bool DualSimul() { return Snapshot_Links().pnlStup_getSimulMode() == 2; }

}  // namespace

bool SS_PhsRgnGrp_isFilled(const SS_PhsRgnGrp* g, int n) { return AnyMember(g, n, DualSimul(), SS_Register_isFilled); }
bool SS_PhsRgnGrp_isLocked(const SS_PhsRgnGrp* g, int n) { return AnyMember(g, n, DualSimul(), SS_Register_isLocked); }
// Inactive members are asked in every mode here, unlike in the filled and locked queries.
bool SS_PhsRgnGrp_isValidAny(const SS_PhsRgnGrp* g, int n) { return AnyMember(g, n, false, SS_Register_isValid); }

void SS_PhsRgnGrp_getAttr(const SS_PhsRgnGrp* g, int n, SS_Attr* out) {
  SS_Attr_init(out);
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(g, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it)) {
    SS_Register reg;
    SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &reg);
    SS_Attr a;
    SS_Register_getAttr(&reg, &a);
    // Attributes on in some member are on in the result, inactive members included. The analog
    // value comes from the first member, in group order, whose value is not 0.
    SS_Attr_OR(out, &a);
  }
}

void SS_PhsRgnGrp_getRgnSel(const SS_PhsRgnGrp* g, PHS_REGION_SELECT* psel) {
  // Cleared first because the members only add to the selection; what psel held before is lost.
  SS_PhsRegionSelect_init(psel);
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(g, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    SS_PhsRgn_ovwtRgnSel(r, psel);
}

bool SS_PhsRgnGrp_includes(const SS_PhsRgnGrp* g, const SS_PhsRgn* region) {
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(g, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    if (SS_PhsRgn_equals(r, region)) return true;
  return false;
}

int SS_PhsRgnGrp_searchVcntRegBlock(const SS_PhsRgnGrp* g, int start, int wrapStart, int end) {
  // In dual simultaneous mode the filled test skips inactive members but the valid test does not,
  // so a register filled only in an inactive member counts as vacant.
  auto vacant = [g](int n) { return SS_PhsRgnGrp_isValidAny(g, n) && !SS_PhsRgnGrp_isFilled(g, n); };
  // Example: start 5, wrapStart 1 and end 8 try 5 to 8, then 1 to 4. Both ends of the first pass
  // are included, and a wrapStart at or above start makes the second pass empty.
  for (int n = start; n <= end; ++n)
    if (vacant(n)) return n;
  for (int n = wrapStart; n < start; ++n)
    if (vacant(n)) return n;
  return -1;
}
