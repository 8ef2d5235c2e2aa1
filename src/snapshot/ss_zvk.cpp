// Switcher snapshot regions, their register image and status queries.
#include "snapshot/ss_zvk.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "snapshot/ss_links.h"

namespace {

// Holds an in-memory image of two switcher units' snapshot registers and serves region and
// register calls from it. The table gives each region one bit in one of three bitmaps, and regions
// of a unit share the filled and locked bytes of a register number. Both units are built on first
// use; a region then yields register views whose body points back into the unit's arrays. Queries
// just send a packet, and the image changes when the setters are called. Flag bytes are atomics,
// while label and attribute access through register views takes one mutex.
struct RegionRow {
  const char* name;
  uint8_t main, second, user;  // the region's bit in each bitmap
};
constexpr RegionRow kRegions[SS_ZVK_REGIONS] = {
    {"PP(P)", 0x01, 0, 0},      {"ME1(P)", 0x02, 0, 0},     {"ME2(P)", 0x04, 0, 0},     {"ME3(P)", 0x08, 0, 0},
    {"ME4(P)", 0, 0x01, 0},     {"ME5(P)", 0, 0x02, 0},     {"USER1(P)", 0, 0, 0x01},   {"USER2(P)", 0, 0, 0x02},
    {"USER3(P)", 0, 0, 0x04},   {"USER4(P)", 0, 0, 0x08},   {"USER5(P)", 0, 0, 0x10},   {"USER6(P)", 0, 0, 0x20},
    {"USER7(P)", 0, 0, 0x40},   {"USER8(P)", 0, 0, 0x80},   {"PP SUB(P)", 0x10, 0, 0},  {"ME1 SUB(P)", 0x20, 0, 0},
    {"ME2 SUB(P)", 0x40, 0, 0}, {"ME3 SUB(P)", 0x80, 0, 0}, {"ME4 SUB(P)", 0, 0x10, 0}, {"ME5 SUB(P)", 0, 0x20, 0},
};

// The region's row; a region outside the table has no bits.
const RegionRow& Row(const SS_ZVKRegionData* d) {
  // Static because a reference to it leaves the function. With all bits zero, every test against
  // such a region fails and adding it to an engine changes nothing.
  static constexpr RegionRow kNoBits = {"", 0, 0, 0};
  return (d->index >= 0 && d->index < SS_ZVK_REGIONS) ? kRegions[d->index] : kNoBits;
}

// Everything of one switcher unit: its regions, image and engine.
struct Host {
  // First index is the kind (main, second, user for lock, then the same for filled), second is the
  // register number. One byte serves up to eight regions: main kind bit 0x01 is PP(P), bit 0x20 is
  // ME1 SUB(P).
  std::atomic<uint8_t> bitmap[6][SS_ZVK_REGNUM];  // 0..2 lock, 3..5 filled
  // Eight characters and a terminator for each label.
  char label[SS_ZVK_REGIONS][SS_ZVK_REGNUM][9];
  SS_Attr attr[SS_ZVK_REGIONS][SS_ZVK_REGNUM];
  SS_ZVKRegionData data[SS_ZVK_REGIONS];
  SS_PhsRgn region[SS_ZVK_REGIONS];
  SS_ZVKSSEngnData engnData;
  SS_SSEngn engn;
};

// Declared ahead because MakeHost takes the region table's address before the slot functions it
// lists are defined.
extern const SS_PhsRgnTbl kZvkRegionTbl;
extern const SS_RegisterTbl kProcRegisterTbl;

// The engine's collected regions and pending attributes cleared.
void ResetEngine(Host& h, int host) {
  // Rewrites the host number too, so this also serves as the first initialisation of the engine
  // data.
  h.engnData = SS_ZVKSSEngnData{host, 0, 0, 0, {}, {}};
  SS_Attr_init(&h.engnData.values);
  SS_Attr_init(&h.engnData.mask);
}

// The registers' image and the regions' state back to their start: no
// register filled or locked, no label, no attribute, no current register.
// The regions' identities stay as made: other threads may still walk them.
void ResetState(Host& h, int host) {
  for (auto& kind : h.bitmap)
    for (auto& b : kind) b.store(0, std::memory_order_relaxed);
  std::memset(h.label, 0, sizeof h.label);
  for (auto& rgn : h.attr)
    for (SS_Attr& a : rgn) {
      SS_Attr_init(&a);
      a.analog = -1;
    }
  ResetEngine(h, host);
  for (SS_ZVKRegionData& d : h.data) {
    d.cur.store(-1, std::memory_order_relaxed);
    SS_StoreStatus_init(&d.storeStat, 0, 0);
  }
}

// A unit's regions, once: host, index, engine, views of the image and the
// effect region.
void MakeHost(Host& h, int host) {
  // Must come first: new Host[2] leaves plain members such as the label texts indeterminate, and
  // the code below sets only identities and pointers.
  ResetState(h, host);
  SS_SSEngn_init(&h.engn, &h.engnData, &SS_ZVKSSEngn_Tbl);
  for (int i = 0; i < SS_ZVK_REGIONS; ++i) {
    SS_ZVKRegionData& d = h.data[i];
    d.host = host;
    d.index = i;
    d.engine = &h.engn;
    SS_ProcRegister& p = d.reg;
    p.owner = &d;
    for (int k = 0; k < 3; ++k) {
      // All regions of the unit get the same bitmap pointers, so a byte written through one
      // region's view is seen by the others. Labels and attributes below are separate for each
      // region.
      p.lock[k] = h.bitmap[k];
      p.filled[k] = h.bitmap[3 + k];
    }
    p.label = h.label[i];
    p.attr = h.attr[i];
    p.count = SS_ZVK_REGNUM;
    // The user bit travels in the high byte of the 16-bit main value: USER1(P) gives 0x0100, ME1
    // SUB(P) gives 0x0020, and ME5(P) gives 0 with 0x02 in the second value.
    SS_EffectRegion_init(&d.effRgn, &d.eff, host, static_cast<uint16_t>(kRegions[i].main | kRegions[i].user << 8),
                         kRegions[i].second, &h.region[i]);
    SS_PhsRgn_init(&h.region[i], &d, &kZvkRegionTbl);
  }
}

// Both units, built once on first use (thread-safe static).
Host* Hosts() {
  // The units are never deleted, so region, engine and bitmap pointers handed out stay valid until
  // the process ends. The lambda runs once even if several threads arrive together.
  static Host* hosts = [] {
    Host* h = new Host[2];
    MakeHost(h[0], 1);
    MakeHost(h[1], 2);
    return h;
  }();
  return hosts;
}

// Hosts are numbered from 1, slots from 0. Any other number gives null, which callers in this file
// must check.
Host* HostOf(int host) { return (host == 1 || host == 2) ? &Hosts()[host - 1] : nullptr; }

const SS_ZVKRegionData* D(const SS_PhsRgn* r) { return static_cast<const SS_ZVKRegionData*>(r->data); }
const SS_ProcRegister* P(const SS_Register* v) { return static_cast<const SS_ProcRegister*>(v->body); }
bool InImage(const SS_Register* v) { return v->n >= 0 && v->n < SS_ZVK_REGNUM; }

// ---- region slots ----
SS_SSEngn* RgnEngn(const SS_PhsRgn* r) { return D(r)->engine; }
void RgnAddToEngn(const SS_PhsRgn* r) { SS_ZVKSSEngn_addRgn(D(r)->engine, D(r)); }
void RgnName(const SS_PhsRgn* r, char* buf, int size) { SS_ZVKRegion_getFullName(D(r), buf, size); }
void RgnRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  // The slot receives a const region, but the view must be able to write into the image, hence the
  // cast; the data itself is a non-const member of Host.
  SS_ProcRegister_initReg(out, n, &const_cast<SS_ZVKRegionData*>(D(r))->reg);
}
int RgnCur(const SS_PhsRgn* r) { return D(r)->cur.load(std::memory_order_relaxed); }
int RgnNum(const SS_PhsRgn*) { return SS_ZVK_REGNUM; }
SS_StoreStatus* RgnStoreStat(const SS_PhsRgn* r) { return &const_cast<SS_ZVKRegionData*>(D(r))->storeStat; }
void RgnOvwtSel(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) {
  const SS_ZVKRegionData* d = D(r);
  // Merges the effect bits by OR into the slots of the same host, so bits that other regions have
  // already set there survive.
  for (SS_PhsZvkSlot& s : psel->zvk)
    if (s.host == d->host) {
      s.main |= d->eff.main;
      s.second |= d->eff.second;
    }
}
bool RgnActive(const SS_PhsRgn* r) { return Snapshot_Links().duvApl_checkHost(D(r)->host) != 0; }
const SS_PhsRgn* RgnEffRgn(const SS_PhsRgn* r) { return &D(r)->effRgn; }

constexpr SS_PhsRgnTbl kZvkRegionTblDef = {
    RgnEngn, RgnAddToEngn, RgnName, RgnRegister, RgnCur, RgnNum, RgnStoreStat, RgnOvwtSel,
    RgnEffRgn, nullptr, RgnActive, nullptr,
};
// Copied from a constexpr object, so it is ready before any dynamic initialiser could ask for a
// region.
const SS_PhsRgnTbl kZvkRegionTbl = kZvkRegionTblDef;

void RegSetLabel(SS_Register* v, const char* t) { SS_ProcRegister_setLabel(v, t); }
const SS_RegisterTbl kProcRegisterTbl = {
    RegSetLabel, SS_ProcRegister_getLabel, SS_ProcRegister_isFilled, SS_ProcRegister_isLocked, SS_ProcRegister_getAttr,
    nullptr,     nullptr,                  nullptr,                  nullptr,                  nullptr,
    nullptr,
};

// Whether entry n of the region's three arrays has its bits.
bool HasBits(const SS_Register* v, std::atomic<uint8_t>* const* arrays) {
  // The callers read the body pointer before this check, so a view must have been set up by
  // initReg even when its number is outside 0..99.
  if (!InImage(v)) return false;
  const RegionRow& row = Row(P(v)->owner);
  // Same order as the kinds 0..2. For ME5(P) the bits are {0, 0x02, 0}: a second byte of 0x12
  // counts as set, one of 0x10 does not.
  const uint8_t bits[3] = {row.main, row.second, row.user};
  for (int k = 0; k < 3; ++k)
    if (arrays[k][v->n].load(std::memory_order_relaxed) & bits[k]) return true;
  return false;
}

enum BmpOp { kSet, kOr, kAnd };
void EditBmp(SS_Register* v, std::atomic<uint8_t>* const* arrays, uint8_t value, int kind, BmpOp op) {
  if (!InImage(v) || kind < 0 || kind > 2) return;
  // The entry belongs to all regions of that kind, so kSet replaces the neighbours' bits as well.
  // To touch a single region use kOr with its bit or kAnd with the inverse: 0x03 filtered with
  // 0xFD leaves 0x01.
  std::atomic<uint8_t>& e = arrays[kind][v->n];
  if (op == kSet) e.store(value, std::memory_order_relaxed);
  // A single atomic step, so two threads changing different bits of the byte cannot lose each
  // other's change, as a separate load and store could.
  if (op == kOr) e.fetch_or(value, std::memory_order_relaxed);
  if (op == kAnd) e.fetch_and(value, std::memory_order_relaxed);
}

void SetRow(int host, int n, int firstKind, uint8_t m, uint8_t s, uint8_t u) {
  Host* h = HostOf(host);
  // Guarded: n comes straight from a switcher answer; the arrays hold 0..99.
  if (!h || n < 0 || n >= SS_ZVK_REGNUM) return;
  // Three independent stores: a reader may see the new main byte beside the old user byte. A
  // single region is unaffected, as its bit lies in just one kind.
  h->bitmap[firstKind][n].store(m, std::memory_order_relaxed);
  h->bitmap[firstKind + 1][n].store(s, std::memory_order_relaxed);
  h->bitmap[firstKind + 2][n].store(u, std::memory_order_relaxed);
}

bool SendQuery(const SS_ZVKRegionData* d, uint8_t item) {
  const RegionRow& row = Row(d);
  if (!row.main && !row.second && !row.user) return true;
  // The third byte counts what follows it: 16 - 3 = 13 = 0x0D. The second bitmap goes before main,
  // as in the engine's region blocks.
  const uint8_t pkt[16] = {10, 0x00, 0x0D, 0xA2, 0x08, item, 0, 0, 0, 0, 0, 0, row.second, row.main, 0x00, row.user};
  return Snapshot_Links().duvApl_send(d->host, pkt, sizeof pkt, 2, 0) != 0;
}

}  // namespace

const SS_PhsRgn* SS_ZVKRegion_getStrct(int host, int index) {
  Host* h = HostOf(host);
  return (h && index >= 0 && index < SS_ZVK_REGIONS) ? &h->region[index] : nullptr;
}

SS_ZVKRegionData* SS_ZVKRegion_getData(const SS_PhsRgn* r) { return const_cast<SS_ZVKRegionData*>(D(r)); }

void SS_ZVKRegion_getAllRegions(int host, SS_PhsRgnGrp* g) {
  for (int i = 0; i < SS_ZVK_REGIONS; ++i)
    if (const SS_PhsRgn* r = SS_ZVKRegion_getStrct(host, i)) SS_PhsRgnGrp_addRgn(g, r);
}

void SS_ZVKRegion_getMappedRegions(int host, uint8_t mainBits, uint8_t secondBits, uint8_t userBits, SS_PhsRgnGrp* g) {
  for (int i = 0; i < SS_ZVK_REGIONS; ++i) {
    const RegionRow& row = kRegions[i];
    // Each bitmap is matched separately: mainBits 0x21 with the others 0 adds PP(P) (index 0) and
    // then ME1 SUB(P) (index 15).
    if ((row.main & mainBits) || (row.second & secondBits) || (row.user & userBits))
      if (const SS_PhsRgn* r = SS_ZVKRegion_getStrct(host, i)) SS_PhsRgnGrp_addRgn(g, r);
  }
}

uint8_t SS_ZVKRegion_getMeBmp(const SS_ZVKRegionData* d) { return Row(d).main; }
uint8_t SS_ZVKRegion_getMeBmp2(const SS_ZVKRegionData* d) { return Row(d).second; }
uint8_t SS_ZVKRegion_getUserBmp(const SS_ZVKRegionData* d) { return Row(d).user; }

void SS_ZVKRegion_getFullName(const SS_ZVKRegionData* d, char* buf, int size) {
  // A negative size would turn into a huge one in the cast below. With a positive size snprintf
  // cuts a long name and still terminates it.
  if (size <= 0) return;
  std::snprintf(buf, static_cast<size_t>(size), "<%s>%s", SS_ZVKSSEngn_getName(d->engine), Row(d).name);
}

std::atomic<uint8_t>* SS_ZVKRegion_getBitMap(int host, int kind) {
  Host* h = HostOf(host);
  return (h && kind >= 0 && kind < 6) ? h->bitmap[kind] : nullptr;
}

void SS_ZVKRegion_setCurRegNo(SS_ZVKRegionData* d, int n) { d->cur.store(static_cast<int16_t>(n)); }
void SS_ZVKRegion_setStoreStat(SS_ZVKRegionData* d, int used, int count) {
  SS_StoreStatus_init(&d->storeStat, used, count);
}
void SS_ZVKRegion_setVcnt(int host, int n, uint8_t m, uint8_t s, uint8_t u) { SetRow(host, n, 3, m, s, u); }
void SS_ZVKRegion_setLock(int host, int n, uint8_t m, uint8_t s, uint8_t u) { SetRow(host, n, 0, m, s, u); }

bool SS_ZVKRegion_queryEmptyStatus(const SS_ZVKRegionData* d) { return SendQuery(d, 0x80); }
bool SS_ZVKRegion_queryCurrentRegister(const SS_ZVKRegionData* d) { return SendQuery(d, 0x0E); }
bool SS_ZVKRegion_queryLockStatus(const SS_ZVKRegionData* d) { return SendQuery(d, 0x88); }

void SS_ZVKRegion_initStrct() {
  // Calls Hosts() first, so a unit that was never used is built and then reset.
  ResetState(Hosts()[0], 1);
  ResetState(Hosts()[1], 2);
}

void SS_ProcRegister_initReg(SS_Register* view, int n, SS_ProcRegister* p) {
  SS_Register_init(view, n, p, &kProcRegisterTbl);
}

// The labels and attributes of the image: copied in by "Cmd Handler" (the
// switcher's answers) while "Panel Status" and "Panel Main" read them as
// whole texts and records.  Copies in and out hold this lock; a reader
// gets its own copy of a label (the last four stay valid on its thread).
namespace {
std::mutex g_text_mu;
}  // namespace

const char* SS_ProcRegister_getLabel(const SS_Register* v) {
  if (!InImage(v)) return "";
  thread_local char copies[4][9];
  thread_local unsigned next = 0;
  // The fifth call on a thread reuses the first buffer, so a caller that keeps a label longer must
  // copy it. The counter's wrap-around keeps the rotation intact, as 4 divides its range.
  char* out = copies[next++ % 4];
  std::lock_guard<std::mutex> lk(g_text_mu);
  // Takes all nine bytes, so the terminator comes along with the text.
  std::memcpy(out, P(v)->label[v->n], 9);
  return out;
}

void SS_ProcRegister_setLabel(SS_Register* v, const char* text) {
  if (!InImage(v) || !text) return;
  std::lock_guard<std::mutex> lk(g_text_mu);
  char* dst = P(v)->label[v->n];
  // Cuts at eight characters and fills a shorter text up with zeros, so nothing of an older,
  // longer label remains: "ABCDEFGHIJ" is kept as "ABCDEFGH".
  std::strncpy(dst, text, 8);
  // strncpy writes no terminator when the text has eight or more characters.
  dst[8] = '\0';
}

bool SS_ProcRegister_isFilled(const SS_Register* v) { return HasBits(v, P(v)->filled); }
bool SS_ProcRegister_isLocked(const SS_Register* v) { return HasBits(v, P(v)->lock); }

void SS_ProcRegister_getAttr(const SS_Register* v, SS_Attr* out) {
  if (!InImage(v)) {
    // The caller's record is set even for a number outside the image, so it can be used without a
    // check.
    SS_Attr_init(out);
    return;
  }
  std::lock_guard<std::mutex> lk(g_text_mu);
  *out = P(v)->attr[v->n];
}
void SS_ProcRegister_setAttr(SS_Register* v, const SS_Attr* attr) {
  if (!InImage(v)) return;
  std::lock_guard<std::mutex> lk(g_text_mu);
  P(v)->attr[v->n] = *attr;
}

void SS_ProcRegister_setVcntBmp(SS_Register* v, uint8_t x, int kind) { EditBmp(v, P(v)->filled, x, kind, kSet); }
void SS_ProcRegister_ovwtVcntBmp(SS_Register* v, uint8_t x, int kind) { EditBmp(v, P(v)->filled, x, kind, kOr); }
void SS_ProcRegister_filterVcntBmp(SS_Register* v, uint8_t x, int kind) { EditBmp(v, P(v)->filled, x, kind, kAnd); }
void SS_ProcRegister_setLockBmp(SS_Register* v, uint8_t x, int kind) { EditBmp(v, P(v)->lock, x, kind, kSet); }
void SS_ProcRegister_ovwtLockBmp(SS_Register* v, uint8_t x, int kind) { EditBmp(v, P(v)->lock, x, kind, kOr); }
void SS_ProcRegister_filterLockBmp(SS_Register* v, uint8_t x, int kind) { EditBmp(v, P(v)->lock, x, kind, kAnd); }

// ---- engine ------------------------------------------------------------------------------------
SS_SSEngn* SS_ZVKSSEngn_getStrct(int host) {
  Host* h = HostOf(host);
  return h ? &h->engn : nullptr;
}
SS_ZVKSSEngnData* SS_ZVKSSEngn_getData(SS_SSEngn* e) { return static_cast<SS_ZVKSSEngnData*>(e->data); }

const char* SS_ZVKSSEngn_getName(const SS_SSEngn* e) {
  const int host = SS_ZVKSSEngn_getHostID(e);
  return host == 1 ? "ZVK1" : host == 2 ? "ZVK2" : "UNKNOWN";
}
int SS_ZVKSSEngn_getZVKID(int host) { return host == 1 ? 0 : host == 2 ? 1 : 2; }
int SS_ZVKSSEngn_getHostID(const SS_SSEngn* e) { return static_cast<const SS_ZVKSSEngnData*>(e->data)->host; }

void SS_ZVKSSEngn_initStrct() {
  ResetEngine(Hosts()[0], 1);
  ResetEngine(Hosts()[1], 2);
}

void SS_ZVKSSEngn_initRgn(SS_SSEngn* e) {
  SS_ZVKSSEngnData* d = SS_ZVKSSEngn_getData(e);
  // Drops the collected regions but leaves the pending attributes; ResetEngine clears both.
  d->main = d->second = d->user = 0;
}

void SS_ZVKSSEngn_addRgn(SS_SSEngn* e, const SS_ZVKRegionData* r) {
  SS_ZVKSSEngnData* d = SS_ZVKSSEngn_getData(e);
  // Collecting by OR makes the order of calls irrelevant and a region added twice harmless. The
  // bits stay until initRgn or a reset.
  d->main |= Row(r).main;
  d->second |= Row(r).second;
  d->user |= Row(r).user;
}
