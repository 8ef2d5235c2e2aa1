// The switcher's snapshot register items: answer decoders, the attribute
// codec and the request walks of the larger command set.
#include "snapshot/ss_zvkx.h"

#include <cstring>

#include "common/flog.h"
#include "duv_cmd/zvkbuf.h"
#include "snapshot/ss_links.h"

namespace {

// The unit whose image holds the item: unit 1 when it lies in unit 1's
// part of the tally image, otherwise unit 2.
int UnitOf(const uint8_t* destination) {
  // The range is half open: the first byte after unit 1's part already counts as unit 2, and so
  // does a pointer that lies in neither part.
  const uint8_t* base = ZvkXBuf_TallyUnit(1);
  return destination >= base && destination < base + kZvkXBufUnitBytes ? 1 : 2;
}

// The packet as far as its own length field reaches (bytes 1-2), never
// past the bytes received.
PktView Own(const PktView& p) { return p.sub(0, static_cast<size_t>(p.be16(1)) + 3); }

void Post(const SS_Event& ev) { SS_Event_post(&ev); }
void PostRegChg(int reg) {
  SS_Event ev;
  SS_SsRegChgEvent_init(&ev, static_cast<int16_t>(reg));
  Post(ev);
}

// A group of up to 100 regions over its own storage.
struct Group {
  const SS_PhsRgn* storage[100];
  SS_PhsRgnGrp g;
  Group() { SS_PhsRgnGrp_init(&g, storage, 100); }
  // g is set up over this object's own storage, so a member-wise copy would go on using the
  // original's array.
  Group(const Group&) = delete;
};

struct Bitmaps {
  uint8_t b0, b1, b2;
};
// The indices come in the order main, second, user, which is not the packet's order: callers pass
// 14, 13, 16 or 13, 12, 15 because the second bitmap travels before the main one.
Bitmaps At(const PktView& p, size_t i0, size_t i1, size_t i2) { return {p[i0], p[i1], p[i2]}; }

void Mapped(int unit, Bitmaps b, Group* out) { SS_ZVKRegion_getMappedRegions(unit, b.b0, b.b1, b.b2, &out->g); }

void Refuse(const char* who, const char* why) { flog_err("ss", "%s: %s: answer dropped\n", who, why); }

// Empty (kind 0) or lock (kind 1) of one register.
int DecOneRegister(int kind, const PktView& pk, int position, const uint8_t* destination) {
  const PktView p = Own(pk);
  const char* who = kind ? "zvkXCmd_dec_ss_lock" : "zvkXCmd_dec_ss_empty";
  // Byte 16, the user bitmap, is the highest of the three bitmap bytes, so this one test covers
  // them all.
  if (!p.has(16)) {
    Refuse(who, "shorter than its bitmaps");
    return 0;
  }
  const int unit = UnitOf(destination);
  const int reg = p[static_cast<size_t>(position)];
  const Bitmaps b = At(p, 14, 13, 16);
  (kind ? SS_ZVKRegion_setLock : SS_ZVKRegion_setVcnt)(unit, reg, b.b0, b.b1, b.b2);
  // Posted after the setter, so whoever handles the event finds the register's new state.
  PostRegChg(reg);
  return 1;
}

// Current register answer: the first named region in this order.
struct CurRegBit {
  uint8_t bitmap;  // 0, 1, 2
  uint8_t bit;
  uint8_t region;
};
// The order decides when several bits are set: main bit 4 together with second bit 0 gives region
// 14, not 4. Bits 2, 3, 6 and 7 of the second bitmap have no row, so an answer with only those
// bits names no region.
constexpr CurRegBit kCurRegOrder[] = {
    {0, 0, 0},  {0, 1, 1},  {0, 2, 2},  {0, 3, 3},  {0, 4, 14}, {0, 5, 15}, {0, 6, 16}, {0, 7, 17},
    {1, 0, 4},  {1, 1, 5},  {1, 4, 18}, {1, 5, 19}, {2, 0, 6},  {2, 1, 7},  {2, 2, 8},  {2, 3, 9},
    {2, 4, 10}, {2, 5, 11}, {2, 6, 12}, {2, 7, 13},
};

// Clearing started is enough to drop the stored region list and position too, because the next
// SSAttrCodec_encode then builds both again.
void ResetWalk(SSAttrCodecWalk* w) {
  w->started = 0;
  w->reg = 0;
}

// ---- request walk counters, one set per unit -----------------------------------------------
struct WalkCounters {
  int SSX_readReg;    // label walk, register 1..99
  int SS_readLockReg;  // 1..99
  int SS_readEmptReg;  // 1..99
  int SS_readCurReg;   // region 0..19
  int SS_readEmptRgn;
  int SS_readLockRgn;
  bool listBuilt;      // the label walk's region list
  const SS_PhsRgn* storage[SS_ZVK_REGIONS];
  SS_PhsRgnGrp SS_p_allZVKRegions;
  // Where the label walk stands in its list. Together with SSX_readReg it is the place at which
  // the next pass resumes.
  SS_PhsRgnPtr wkPhsRgnPtr;
};
// Static storage starts as zeros. For the register counters 0 is out of range and the walks turn
// it into 1; for the region counters it is already the first region.
WalkCounters g_walk[2];

WalkCounters* CountersOf(int unit) { return unit == 1 || unit == 2 ? &g_walk[unit - 1] : nullptr; }

// Registers `first`..99 of the unit, one budget each.
int RegisterWalk(int unit, int* budget, int* counter, bool (*query)(SS_SSEngn*, int)) {
  SS_SSEngn* e = SS_ZVKSSEngn_getStrct(unit);
  if (!budget || *budget <= 0 || !e) return 0;
  // A finished walk leaves 100 here, so the call after it starts a new round at register 1.
  if (*counter > 99 || *counter < 1) *counter = 1;
  for (;;) {
    // A query that was not sent costs no budget and leaves the counter alone, so the next pass
    // asks for the same register.
    if (!query(e, *counter)) return 0;
    --*budget;
    // The end is tested before the budget: with the counter at 99 and a budget of 1, the last
    // query uses up the budget and the walk still reports 1.
    if (++*counter > 99) return 1;
    if (*budget <= 0) return 0;
  }
}

// Regions 0..19 of the unit, one budget each.
int RegionWalk(int unit, int* budget, int* counter, bool (*query)(const SS_ZVKRegionData*)) {
  // Region 0 serves as the test that the unit has regions at all, before the counter is used to
  // look one up.
  if (!budget || *budget <= 0 || !SS_ZVKRegion_getStrct(unit, 0)) return 0;
  if (*counter > 19 || *counter < 0) *counter = 0;
  for (;;) {
    // The same rule as in RegisterWalk: an unsent query keeps the counter, so no region is
    // skipped.
    if (!query(SS_ZVKRegion_getData(SS_ZVKRegion_getStrct(unit, *counter)))) return 0;
    --*budget;
    if (++*counter > 19) return 1;
    if (*budget <= 0) return 0;
  }
}

}  // namespace

// ---- decoders ----------------------------------------------------------------------------------
int zvkXCmd_dec_ss_undo(const PktView& pk, int, int, uint32_t*, uint64_t, uint8_t* destination, uint64_t) {
  const PktView p = Own(pk);
  if (p[15] != 0) return 1;  // another kind of undo status: accepted, not ours
  const int unit = UnitOf(destination);
  Group regions;
  Mapped(unit, At(p, 12, 11, 14), &regions);
  // The length field counts the bytes after byte 2, so the last byte is at length + 2 and length -
  // 13 statuses fit from byte 16. A length of 15 gives bytes 16 and 17, which is i = 0 and 1.
  const int length = p.be16(1);
  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(&regions.g, &it);
  // One status per region from byte 16, as many as the packet carries.
  for (int i = 0; length >= 14 && i <= length - 14 && p.has(16 + static_cast<size_t>(i)); ++i) {
    // Statuses beyond the last mapped region are ignored, and regions for which no status arrived
    // keep what they had.
    const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it);
    if (!r) break;
    const uint8_t status = p[16 + static_cast<size_t>(i)];
    // Bits 2 and 0 are passed on as two separate flags: a status of 0x04 gives 1 and 0, and 0x05
    // gives 1 and 1. The other bits are not looked at.
    SS_ZVKRegion_setStoreStat(SS_ZVKRegion_getData(r), (status >> 2) & 1, status & 1);
    SS_PhsRgnPtr_next(&it);
  }
  return 1;
}

int zvkXCmd_dec_ss_empty(const PktView& p, int position, int, uint32_t*, uint64_t, uint8_t* destination, uint64_t) {
  return DecOneRegister(0, p, position, destination);
}
int zvkXCmd_dec_ss_lock(const PktView& p, int position, int, uint32_t*, uint64_t, uint8_t* destination, uint64_t) {
  return DecOneRegister(1, p, position, destination);
}

int zvkXCmd_dec_ss_label(const PktView& pk, int position, int, uint32_t*, uint64_t, uint8_t* destination,
                         uint64_t) {
  const PktView p = Own(pk);
  if (!p.has(16)) {
    Refuse("zvkXCmd_dec_ss_label", "shorter than its bitmaps");
    return 0;
  }
  const int unit = UnitOf(destination);
  const int reg = p[static_cast<size_t>(position)];
  // The text from byte 17 to the packet's end; the register keeps 8 characters.
  char label[9] = {};
  // The view ends with the packet, so a text of 3 characters copies 3 bytes and the zeros of the
  // array end the string. The ninth byte stays 0 even when all 8 are filled.
  const PktView text = p.sub(17, 8);
  text.copy(0, label, text.size());
  Group regions;
  Mapped(unit, At(p, 14, 13, 16), &regions);
  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(&regions.g, &it);
  // The same register number exists in each region, so the label has to be written once per mapped
  // region.
  for (int i = 0; i < SS_ZVK_REGIONS; ++i, SS_PhsRgnPtr_next(&it)) {
    const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it);
    if (!r) break;
    SS_Register v;
    SS_PhsRgn_getRegister(r, static_cast<int16_t>(reg), &v);
    SS_Register_setLabel(&v, label);
  }
  // One event for the register after the last region is written, not one per region.
  PostRegChg(reg);
  return 1;
}

int zvkXCmd_dec_ss_curreg(const PktView& pk, int, int, uint32_t*, uint64_t, uint8_t* destination, uint64_t) {
  const PktView p = Own(pk);
  if (!p.has(16)) {
    Refuse("zvkXCmd_dec_ss_curreg", "no register byte");
    return 0;
  }
  // Main, second, user: the bitmap numbers in kCurRegOrder index this array, so the two orders
  // must agree.
  const uint8_t bitmap[3] = {p[13], p[12], p[15]};
  int region = -1;
  for (const CurRegBit& b : kCurRegOrder)
    if (bitmap[b.bitmap] >> b.bit & 1) {
      region = b.region;
      break;
    }
  if (region < 0) return 0;  // names no region
  const int n = p[16];
  if (n > 99) {
    Refuse("zvkXCmd_dec_ss_curreg", "register above 99");
    return 0;
  }
  const int unit = UnitOf(destination);
  // An answer of 0 is stored as -1, while 1..99 are stored as they are. Only the first region
  // found is written, even if the answer has more bits set.
  SS_ZVKRegion_setCurRegNo(SS_ZVKRegion_getData(SS_ZVKRegion_getStrct(unit, region)), n == 0 ? -1 : n);
  // The event carries all regions of the unit, not just the one whose register number was set.
  Group all;
  SS_ZVKRegion_getAllRegions(unit, &all.g);
  SS_Event ev;
  SS_SsRgnChgEvent_init(&ev, &all.g);
  Post(ev);
  return 1;
}

int zvkxcmd_dec_ss_set_map(int kind, const PktView& pk, int, const uint8_t* destination) {
  const PktView p = Own(pk);
  // Bytes 16 to 28 must all be there: 13 bytes hold 104 bits, of which the loop below uses 99.
  if (!p.has(16, 13)) {
    Refuse(kind ? "zvkXCmd_dec_ss_lock_map" : "zvkXCmd_dec_ss_empty_map", "shorter than its register map");
    return 0;
  }
  const int unit = UnitOf(destination);
  const Bitmaps b = At(p, 13, 12, 15);
  const uint8_t bm[3] = {b.b0, b.b1, b.b2};
  Group regions;
  Mapped(unit, b, &regions);
  typedef void (*Edit)(SS_Register*, uint8_t, int);
  // kind picks a matching pair of edits, so the loop is the same for both maps: ovwt serves
  // registers whose bit is set, filter those whose bit is clear.
  const Edit ovwt = kind ? SS_ProcRegister_ovwtLockBmp : SS_ProcRegister_ovwtVcntBmp;
  const Edit filter = kind ? SS_ProcRegister_filterLockBmp : SS_ProcRegister_filterVcntBmp;
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(&regions.g, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    for (int r = 1; r <= 99; ++r) {
      SS_Register v;
      SS_PhsRgn_getRegister(SS_PhsRgnPtr_get(&it), static_cast<int16_t>(r), &v);
      // Register r has bit (r - 1) % 8 of byte 16 + (r - 1) / 8: register 10 is bit 1 of byte 17,
      // and register 99 is bit 2 of byte 28.
      const bool on = p[16 + static_cast<size_t>((r - 1) / 8)] >> ((r - 1) % 8) & 1;
      // A register in the map hands each bitmap as it came to ovwt; one that is not hands filter
      // the complement, so a bitmap of 0x03 is passed as 0xFC, with the bits of the unnamed
      // regions set.
      for (int w = 0; w < 3; ++w)
        if (on)
          ovwt(&v, bm[w], w);
        else
          filter(&v, static_cast<uint8_t>(~bm[w]), w);
    }
  return 1;
}

int zvkXCmd_dec_ss_empty_map(const PktView& p, int position, int, uint32_t*, uint64_t, uint8_t* destination,
                             uint64_t) {
  return zvkxcmd_dec_ss_set_map(0, p, position, destination);
}
int zvkXCmd_dec_ss_lock_map(const PktView& p, int position, int, uint32_t*, uint64_t, uint8_t* destination,
                            uint64_t) {
  return zvkxcmd_dec_ss_set_map(1, p, position, destination);
}

// ---- attribute codec -----------------------------------------------------------------------------
SSAttrCodec zvkCmd_AttrCodec_EFFDISS = {SS_ZVKSSEngn_queryDiss, SS_ZVKSSEngn_setDissOneRgn, false, {}};
// Each codec joins the query its walk sends with the setter that reads the matching answer. The
// walks start out zeroed, so the first pass of each unit builds its region list.
SSAttrCodec zvkCmd_AttrCodec_GPI = {SS_ZVKSSEngn_queryGPI, SS_ZVKSSEngn_setGpiOneRgn, false, {}};
SSAttrCodec zvkCmd_AttrCodec_AUTOTRNS = {SS_ZVKSSEngn_queryAutoTrans, SS_ZVKSSEngn_setAutoTransOneRgn, false, {}};
// The only codec that passes over regions without main or second bits. Its query also sends one
// request per bus, so a single region can cost more than 1 of the budget.
SSAttrCodec zvkCmd_AttrCodec_XHLD = {SS_ZVKSSEngn_queryXptHold, SS_ZVKSSEngn_setXptHoldOneRgn,
                                     true, {}};
SSAttrCodec zvkCmd_AttrCodec_DissDur = {SS_ZVKSSEngn_queryDissDur, SS_ZVKSSEngn_setDissDurOneRgn, false, {}};

int SSAttrCodec_decode(const SSAttrCodec* codec, const PktView& pk, int position, const uint8_t* destination) {
  // The packet's length from both length bytes (an answer naming many
  // regions runs past 255 bytes), never past the bytes received.
  const PktView p = Own(pk);
  const int total = static_cast<int>(p.size());
  // At least two bytes must follow the register byte: with position 6 the packet needs 9 bytes,
  // which leaves n = 2 for the records.
  if (position < 0 || total - position <= 2) return 0;
  const int reg = p[static_cast<size_t>(position)];
  int n = total - position - 1;
  const uint8_t* records = p.data() + position + 1;
  SS_SSEngn* engine = SS_ZVKSSEngn_getStrct(UnitOf(destination));
  Group regions;
  while (n > 0) {
    // The setter tells how many bytes its item took, and the next item starts there. A result of 0
    // or less has to end the loop, as n would otherwise never shrink.
    const int used = codec->setter(engine, reg, records, n, &regions.g);
    if (used <= 0) break;
    records += used;
    n -= used;
  }
  // One event for the whole answer, with every region the setter added, sent even when the loop
  // stopped before the last record.
  SS_Event ev;
  SS_SsAttrRecvEvent_init(&ev, &regions.g, static_cast<int16_t>(reg));
  Post(ev);
  return 1;
}

int SSAttrCodec_encode(SSAttrCodec* codec, int unit, int* budget) {
  SS_SSEngn* engine = SS_ZVKSSEngn_getStrct(unit);
  if (!budget || *budget <= 0 || !engine) return 0;
  // Each unit walks its own regions (a shared walk would ask unit 2's
  // engine about unit 1's regions).
  SSAttrCodecWalk& w = codec->walk[unit - 1];
  // A completed walk leaves 100 here and its iterator already at the first region, so the next
  // call begins a new round. This walk starts at register 0, whereas the others start at 1.
  if (w.reg > 99 || w.reg < 0) w.reg = 0;
  if (!w.started) {
    w.started = 1;
    SS_PhsRgnGrp_init(&w.group, w.storage, 100);
    SS_ZVKRegion_getAllRegions(unit, &w.group);
    SS_PhsRgnGrp_top(&w.group, &w.it);
  }
  for (;;) {
    // The budget is above 0 whenever this loop is entered, and using it up returns from inside.
    // The code after the loop is therefore reached only when the register was dealt with for all
    // regions.
    while (*budget > 0) {
      const SS_PhsRgn* current = SS_PhsRgnPtr_get(&w.it);
      if (!current) break;
      SS_SnapShot_lockEngines();  // the engine's collected regions are shared with the operations
      SS_SSEngn_initRgn(engine);
      // The engine now holds just this region, so the query names it alone and the main and second
      // bitmaps read next describe it and nothing else.
      SS_PhsRgn_addToEngn(current);
      const SS_ZVKSSEngnData* d = SS_ZVKSSEngn_getData(engine);
      // A region without crosspoint buses has no hold to ask for; asking
      // anyway would stop the walk at it for good.
      const bool ask = !codec->busOnly || d->main || d->second;
      // Stays -1 if the query does not report how many requests it sent; the region is then
      // charged as 1. A count of 0 costs nothing.
      int count = -1;
      const bool sent = !ask || codec->query(engine, w.reg, &count);
      // Emptied before the lock is released and also after a failed query, so that no later
      // operation picks up the walk's region.
      SS_SSEngn_initRgn(engine);
      SS_SnapShot_unlockEngines();
      if (!sent) return 0;  // asked again next pass
      if (ask) {
        *budget -= count >= 0 ? count : 1;
        // One region's requests can overshoot: a budget of 2 less 5 sent would leave -3, which the
        // caller should not see.
        if (*budget < 0) *budget = 0;
      }
      // Advanced only once the region was asked or needed no question, and before the budget test,
      // so the next pass starts with the following region.
      SS_PhsRgnPtr_next(&w.it);
      if (*budget <= 0) return 0;
    }
    SS_PhsRgnGrp_top(&w.group, &w.it);
    // As in RegisterWalk, completion is tested before the budget, so a walk that ends on its last
    // unit of budget still reports 1.
    if (++w.reg > 99) return 1;
    if (*budget <= 0) return 0;
  }
}

namespace {
// The codec is a template argument, so each instance keeps the leaf signature and needs no extra
// parameter to find its codec.
template <SSAttrCodec* Codec>
int DecAttr(const PktView& p, int position, int, uint32_t*, uint64_t, uint8_t* destination, uint64_t) {
  return SSAttrCodec_decode(Codec, p, position, destination);
}
template <SSAttrCodec* Codec>
int EncAttr(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*, uint64_t) {
  return SSAttrCodec_encode(Codec, unit, budget);
}
}  // namespace

// Gives one attribute its decoder and its request walk under the names the header declares. A new
// attribute needs a codec above, a use of this macro and the two declarations.
#define ATTR_ITEM(name, codec)                                                                              \
  int zvkXCmd_dec_ss_##name(const PktView& p, int position, int mode, uint32_t* flags, uint64_t count,      \
                            uint8_t* destination, uint64_t size) {                                          \
    return DecAttr<&codec>(p, position, mode, flags, count, destination, size);                             \
  }                                                                                                         \
  int zvkXCmd_enc_ss_##name(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags, \
                            uint64_t count, const uint8_t* source, uint64_t size) {                         \
    return EncAttr<&codec>(unit, buffer, position, mode, budget, flags, count, source, size);               \
  }
ATTR_ITEM(dissolve, zvkCmd_AttrCodec_EFFDISS)
ATTR_ITEM(gpi, zvkCmd_AttrCodec_GPI)
ATTR_ITEM(autotrans, zvkCmd_AttrCodec_AUTOTRNS)
ATTR_ITEM(xpt_hold, zvkCmd_AttrCodec_XHLD)
ATTR_ITEM(diss_dur, zvkCmd_AttrCodec_DissDur)
#undef ATTR_ITEM

// ---- request walks -------------------------------------------------------------------------------
int zvkXCmd_enc_ss_undo(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*, uint64_t) {
  SS_SSEngn* e = SS_ZVKSSEngn_getStrct(unit);
  // The query stands last in the condition, so nothing is sent without budget or engine. There is
  // no counter: one request covers the unit and the walk is complete at once.
  if (!budget || *budget <= 0 || !e || !SS_ZVKSSEngn_queryUndoStatus(e)) return 0;
  --*budget;
  return 1;
}

int zvkXCmd_enc_ss_empty(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*, uint64_t) {
  WalkCounters* c = CountersOf(unit);
  return c ? RegisterWalk(unit, budget, &c->SS_readEmptReg, SS_ZVKSSEngn_queryVcnt) : 0;
}
int zvkXCmd_enc_ss_lock(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*, uint64_t) {
  WalkCounters* c = CountersOf(unit);
  return c ? RegisterWalk(unit, budget, &c->SS_readLockReg, SS_ZVKSSEngn_queryLock) : 0;
}

int zvkXCmd_enc_ss_label(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*, uint64_t) {
  WalkCounters* c = CountersOf(unit);
  if (!c || !budget || *budget <= 0) return 0;
  // Built on the first pass only. Rebuilding it each time would put the iterator back to the first
  // region and lose the place of a walk that was cut off.
  if (!c->listBuilt) {
    c->listBuilt = true;
    SS_PhsRgnGrp_init(&c->SS_p_allZVKRegions, c->storage, SS_ZVK_REGIONS);
    SS_ZVKRegion_getAllRegions(unit, &c->SS_p_allZVKRegions);
    SS_PhsRgnGrp_top(&c->SS_p_allZVKRegions, &c->wkPhsRgnPtr);
  }
  if (c->SSX_readReg > 99 || c->SSX_readReg < 1) c->SSX_readReg = 1;
  for (;;) {
    for (const SS_PhsRgn* r; (r = SS_PhsRgnPtr_get(&c->wkPhsRgnPtr)) != nullptr; SS_PhsRgnPtr_next(&c->wkPhsRgnPtr)) {
      // Tested before sending and before the iterator moves, so a walk cut off here resumes with
      // the region that was not asked yet.
      if (*budget <= 0) return 0;
      // The lock is held until the engine's collected regions are emptied again, so an operation
      // cannot run with the region of a label query.
      SS_SnapShot_lockEngines();
      SS_ZVKRegion_queryLabel(SS_ZVKRegion_getData(r), c->SSX_readReg);
      SS_SSEngn_initRgn(SS_ZVKSSEngn_getStrct(unit));
      SS_SnapShot_unlockEngines();
      --*budget;
    }
    SS_PhsRgnGrp_top(&c->SS_p_allZVKRegions, &c->wkPhsRgnPtr);
    // All regions are asked for one register before the next register starts. The counter ends at
    // 100, which makes the following call begin again at 1.
    if (++c->SSX_readReg >= 100) return 1;
  }
}

int zvkXCmd_enc_ss_cur_reg(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*,
                           uint64_t) {
  WalkCounters* c = CountersOf(unit);
  return c ? RegionWalk(unit, budget, &c->SS_readCurReg, SS_ZVKRegion_queryCurrentRegister) : 0;
}
int zvkXCmd_enc_ss_empty_map(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*,
                             uint64_t) {
  WalkCounters* c = CountersOf(unit);
  return c ? RegionWalk(unit, budget, &c->SS_readEmptRgn, SS_ZVKRegion_queryEmptyStatus) : 0;
}
int zvkXCmd_enc_ss_lock_map(int unit, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*,
                            uint64_t) {
  WalkCounters* c = CountersOf(unit);
  return c ? RegionWalk(unit, budget, &c->SS_readLockRgn, SS_ZVKRegion_queryLockStatus) : 0;
}

// The counters go to 0, which the walks read as their start, and the dropped listBuilt and started
// flags make the next pass collect the regions afresh.
void SS_ZVKX_resetWalks() {
  for (WalkCounters& c : g_walk) {
    c.SSX_readReg = c.SS_readLockReg = c.SS_readEmptReg = 0;
    c.SS_readCurReg = c.SS_readEmptRgn = c.SS_readLockRgn = 0;
    c.listBuilt = false;
  }
  for (SSAttrCodec* codec : {&zvkCmd_AttrCodec_EFFDISS, &zvkCmd_AttrCodec_GPI, &zvkCmd_AttrCodec_AUTOTRNS,
                             &zvkCmd_AttrCodec_XHLD, &zvkCmd_AttrCodec_DissDur})
    for (SSAttrCodecWalk& w : codec->walk) ResetWalk(&w);
}
