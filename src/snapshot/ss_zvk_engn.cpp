// The switcher's snapshot engine and its packets.
#include "snapshot/ss_zvk_engn.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "snapshot/ss_links.h"

namespace {

// Turns snapshot operations on a switcher unit into packets and decodes its attribute answers into
// the register image. Callers first collect regions in the engine, optionally hand over attributes
// with applyAttr, and then call an operation, which builds its packet from the collected bits.
// Commands and attribute queries go through the queue, work on register 0 goes through the
// synchronizer between a start and an end, and label, lock, filled and undo queries go directly to
// the link. The decoders each take one region item, update that region's register and return the
// bytes consumed, so a caller can step through an answer.
constexpr int kPidRov3 = 10;

// The switcher's region codes in the order of its region item lists.
enum Bmp { kMain, kSecond, kUser };
// Bit and index must name the same region as the region table in the other source: {kSecond, 0x02,
// 19, 5} is ME5(P), index 5, second bit 0x02. Sending relies on the bit, decoding on the index, so
// a mismatch would write and read different regions.
struct CodeRow {
  Bmp bmp;
  uint8_t bit;  // mask
  uint8_t code;
  uint8_t index;  // our region index
};
constexpr CodeRow kItemOrder[] = {
    {kMain, 0x01, 1, 0},    {kMain, 0x02, 2, 1},    {kMain, 0x04, 3, 2},    {kMain, 0x08, 4, 3},
    {kSecond, 0x01, 5, 4},  {kSecond, 0x02, 19, 5}, {kMain, 0x10, 14, 14},  {kMain, 0x20, 15, 15},
    {kMain, 0x40, 16, 16},  {kMain, 0x80, 17, 17},  {kSecond, 0x10, 18, 18}, {kSecond, 0x20, 20, 19},
    {kUser, 0x01, 6, 6},    {kUser, 0x02, 7, 7},    {kUser, 0x04, 8, 8},    {kUser, 0x08, 9, 9},
    {kUser, 0x10, 10, 10},  {kUser, 0x20, 11, 11},  {kUser, 0x40, 12, 12},  {kUser, 0x80, 13, 13},
};

// Region index of a switcher region code; -1 for an unknown code (0 too).
int IndexOfCode(int code) {
  for (const CodeRow& r : kItemOrder)
    if (r.code == code) return r.index;
  return -1;
}

bool Selected(const CodeRow& r, uint8_t main, uint8_t second, uint8_t user) {
  const uint8_t bits = r.bmp == kMain ? main : r.bmp == kSecond ? second : user;
  return bits & r.bit;
}

// Crosspoint-hold bus codes of ids 4..16.
constexpr int kXptMain[13] = {17, 18, 26, 28, 30, 32, 34, 36, 38, 40, 19, 20, 21};
// -2 marks an id without a bus on sub regions. Senders skip negative codes, and no byte of an
// answer can equal one.
constexpr int kXptSub[13] = {20, 102, -2, 28, 30, 32, 34, 36, 38, 40, 19, -2, 21};

SS_ZVKSSEngnData* Data(SS_SSEngn* e) { return SS_ZVKSSEngn_getData(e); }
bool NothingCollected(const SS_ZVKSSEngnData* d) { return !d->main && !d->second && !d->user; }

// Six zero bytes, second, main, 0, user.
void RegionBlock(const SS_ZVKSSEngnData* d, uint8_t* out) {
  // The block is ten bytes long, so out needs room for that many.
  std::memset(out, 0, 6);
  out[6] = d->second;
  out[7] = d->main;
  out[8] = 0;
  out[9] = d->user;
}

bool Queue(int host, const uint8_t* b, int n) { return Snapshot_queue(host, kPidRov3, b, n); }
bool Sync(int host, const uint8_t* b, int n) { return Snapshot_sync(host, kPidRov3, b, n); }
void SyncStart() { Snapshot_syncStart(); }
void SyncEnd() { Snapshot_syncEnd(); }
// Packets sent this way carry the leading 0x0A themselves, whereas Queue and Sync pass that number
// as a separate argument. Their length byte therefore sits at index 2 instead of 1.
bool Direct(int host, const uint8_t* b, int n) { return Snapshot_Links().duvApl_send(host, b, n, 2, 0) != 0; }

// A command of 00 LL A2 item, the region block and one last byte.
bool SendBlockCmd(const SS_ZVKSSEngnData* d, uint8_t item, uint8_t last, bool sync) {
  // The length counts what follows the first two bytes: 15 - 2 = 13 = 0x0D. The block fills bytes
  // 4 to 13, which leaves byte 14 for the register number or flag.
  uint8_t p[15] = {0x00, 0x0D, 0xA2, item};
  RegionBlock(d, p + 4);
  p[14] = last;
  return sync ? Sync(d->host, p, sizeof p) : Queue(d->host, p, sizeof p);
}

// ---- pending attributes ----

// One region of the engine, as its own one-bit bitmaps.
struct OneRegion {
  uint8_t main, second, user, code;
};

// Sends one attribute write for register n (queue, or synchronizer for 0).
struct AttrSender {
  int host;
  int n;
  bool ok = true;
  bool send(uint8_t* b, int len) {
    // The first failure sticks: later writes are dropped and the loops above this sender stop on
    // ok.
    if (!ok) return false;
    ok = n != 0 ? Queue(host, b, len) : Sync(host, b, len);
    return ok;
  }
};

void SendRegionAttrs(AttrSender& s, const SS_ZVKSSEngnData* d, const OneRegion& r) {
  uint8_t buf[100];  // the crosspoint-hold write: 11 + 3 per further bus
  int len = 0;
  const uint8_t n = static_cast<uint8_t>(s.n);
  const bool user = r.user != 0;
  // Walks the ids set in the mask, while the value sent comes from the separate values record. An
  // id that matches no branch below, such as 3, is passed over.
  for (int id = SS_Attr_forSet(&d->mask, SS_ATTR_NONE); id != SS_ATTR_NONE && s.ok; id = SS_Attr_forSet(&d->mask, id)) {
    const uint8_t v = SS_Attr_isOn(&d->values, id) ? 1 : 0;
    if (id == 0 || id == 1) {
      uint8_t w[9] = {0x00, 0x07, 0xA2, 0x88, static_cast<uint8_t>(SS_ZVKSSEngn_getSspCmd2(id)), n, 0x00, r.code, v};
      s.send(w, sizeof w);
    } else if (id == 2) {
      // User regions get no write for this id, nor for the crosspoint ids below.
      if (user) continue;
      uint8_t w[11] = {0x00, 0x09, 0xA2, 0x88, 0x04, n, 0x02, r.code, 0x00, 0x1A, v};
      s.send(w, sizeof w);
    } else if (id >= 4 && id <= 16) {
      if (user) continue;
      // The region carries a single bit, so the choice between main and sub buses is unambiguous
      // here, even if the engine has collected both sorts.
      const int bus = SS_ZVKSSEngn_getFullXptDisID(r.main, r.second, id);
      if (bus < 0) continue;
      // Crosspoint holds are gathered into one packet per region instead of being sent at once.
      // The first bus writes the 11-byte head, and each further one adds three bytes; the head's
      // length bytes stay zero until the loop has ended.
      if (len == 0) {
        const uint8_t head[11] = {0x00, 0x00, 0xA2, 0x88, 0x06, n, 0x02, r.code, 0x00, static_cast<uint8_t>(bus), v};
        std::memcpy(buf, head, sizeof head);
        len = sizeof head;
      } else if (len + 3 <= static_cast<int>(sizeof buf)) {
        // Index len - 3 is the flag of the sub-item written last. With one bus len is 11, so
        // buf[8] becomes 0x01 and the new sub-item starts at 11.
        buf[len - 3] |= 0x01;  // another sub-item follows
        buf[len++] = 0x00;
        buf[len++] = static_cast<uint8_t>(bus);
        buf[len++] = v;
      }
    } else if (id == 17) {
      uint8_t w[10] = {0x00, 0x08, 0xA2, 0x88, 0x08, n, 0x00, r.code};
      // This id has a number instead of an on/off value, so v is not used.
      SS_ZVKSSEngn_encode2ByteBCD(SS_Attr_getAnalog(&d->values, 17), w + 8);
      s.send(w, sizeof w);
    }
  }
  if (len > 0 && s.ok) {
    // Known only now: two buses make 14 bytes and a length of 12. The crosspoint packet thus
    // follows the region's other attribute writes.
    buf[0] = static_cast<uint8_t>((len - 2) >> 8);
    buf[1] = static_cast<uint8_t>(len - 2);
    s.send(buf, len);
  }
}

// The collected regions in the order main 0..7, user 0..7, second 0..7.
bool SendPendingAttrs(SS_ZVKSSEngnData* d, int n) {
  AttrSender s{d->host, n};
  // Differs from the order of kItemOrder, so the table is searched for each bit instead of being
  // walked once.
  const Bmp order[3] = {kMain, kUser, kSecond};
  for (Bmp b : order)
    for (int bit = 0; bit < 8 && s.ok; ++bit) {
      const uint8_t mask = static_cast<uint8_t>(1u << bit);
      for (const CodeRow& row : kItemOrder) {
        if (row.bmp != b || row.bit != mask || !Selected(row, d->main, d->second, d->user)) continue;
        const OneRegion r{b == kMain ? mask : uint8_t(0), b == kSecond ? mask : uint8_t(0),
                          b == kUser ? mask : uint8_t(0), row.code};
        SendRegionAttrs(s, d, r);
      }
    }
  // Emptied after the sending, so the next store or recall does not repeat these attributes. The
  // values record stays, but without mask bits nothing reads it here.
  SS_Attr_init(&d->mask);
  return s.ok;
}

bool AttrQuery(SS_SSEngn* e, int n, int id) {
  SS_ZVKSSEngnData* d = Data(e);
  // A query without regions reports false, while store, recall and the other commands report true
  // in that case.
  if (NothingCollected(d)) return false;
  uint8_t p[6 + 60] = {0x00, 0x00, 0xA2, 0x08, static_cast<uint8_t>(SS_ZVKSSEngn_getSspCmd2(id)),
                       static_cast<uint8_t>(n)};
  // Value 2 asks for items without a value byte. All 20 regions take 40 bytes, so the buffer holds
  // them and the length still fits in one byte.
  const int len = 6 + SS_ZVKSSEngn_setComplexRegion(d->main, d->second, d->user, p + 6, 2);
  p[1] = static_cast<uint8_t>(len - 2);
  return Queue(d->host, p, len);
}

// ---- answer decoding ----

int BcdValue(uint8_t hi, uint8_t lo) { return (hi >> 4) * 1000 + (hi & 15) * 100 + (lo >> 4) * 10 + (lo & 15); }

// The region of an answer item, joined to the group; null for an unknown code.
const SS_PhsRgn* ItemRegion(SS_SSEngn* e, int code, SS_PhsRgnGrp* group) {
  // An unknown code becomes index -1, for which getStrct returns null; nothing is then added to
  // the group.
  const SS_PhsRgn* r = SS_ZVKRegion_getStrct(SS_ZVKSSEngn_getHostID(e), IndexOfCode(code));
  if (r && group) SS_PhsRgnGrp_addRgn(group, r);
  return r;
}

// Dissolve, GPI and auto transition: one flag per region item.
int SetFlagOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group, int id) {
  if (left <= 0) return 0;
  const PktView v(data, static_cast<size_t>(left));
  // Every early return of left tells the caller that the rest of the answer is used up, so a
  // damaged item cannot make it loop.
  if (!v.has(0, 2)) return left;
  const SS_PhsRgn* r = ItemRegion(e, v[1], group);
  if (!r) return left;  // unknown region code: the answer ends
  const uint8_t flags = v[0];
  bool on = false;
  size_t used = 2;
  // Bit 0x02 means three-byte sub-items follow instead of one value. The region counts as on if
  // any of them is non-zero: 02 05 01 1A 00 00 1B 01 switches the flag on for code 5.
  if (flags & 0x02) {
    while (v.has(used, 3)) {
      on = on || v[used + 2] != 0;
      const bool more = v[used] & 0x01;
      used += 3;
      if (!more) break;
    }
  } else if (v.has(2)) {
    on = v[2] != 0;
    used = 3;
  }
  SS_ZVKSSEngn_setAttrToReg(r, n, id, on);
  // Bit 0x01 announces a further region item. For 01 01 01 the flag of code 1 is set and 3 is
  // returned, so the caller goes on behind it; without the bit the remainder is taken as consumed.
  return (flags & 0x01) ? static_cast<int>(used) : left;
}

}  // namespace

// ---- tables and helpers ---------------------------------------------------------------------------

int SS_ZVKSSEngn_getSspCmd2(int id) {
  if (id == 0) return 0x02;
  if (id == 1) return 0x03;
  if (id == 2) return 0x04;
  if (id >= 4 && id <= 16) return 0x06;
  if (id == 17) return 0x08;
  // Reached for ids without a command, such as 3; the caller still gets 0 and has to cope with it.
  flog_err("ss", "Illegal Attr ID to translate to SSP CMD2 : %d\n", id);
  return 0;
}

int SS_ZVKSSEngn_setComplexRegion(uint8_t main, uint8_t second, uint8_t user, uint8_t* out, int value) {
  int len = 0, last = -1;
  for (const CodeRow& r : kItemOrder) {
    if (!Selected(r, main, second, user)) continue;
    last = len;
    out[len++] = 0x01;
    out[len++] = r.code;
    // Value 2 means no value byte, as in queries, so items are two or three bytes long and out
    // must hold up to 60 bytes for 20 regions.
    if (value != 2) out[len++] = static_cast<uint8_t>(value);
  }
  // Each item was written as if another followed, and the last is corrected here: main 0x03 with
  // value 2 gives 01 01 00 02. With nothing selected, out is untouched and the length is 0.
  if (last >= 0) out[last] = 0x00;
  return len;
}

int SS_ZVKSSEngn_setComplexRegionWithOneSubRegion(uint8_t main, uint8_t second, uint8_t user, int subId, uint8_t* out,
                                                  int value) {
  int len = 0, lastSub = -1;
  for (const CodeRow& r : kItemOrder) {
    if (!Selected(r, main, second, user)) continue;
    out[len++] = 0x02;
    out[len++] = r.code;
    lastSub = len;
    // The continuation flag sits in the sub-item: main 0x03 with subId 17 and value 2 gives 02 01
    // 01 11 02 02 00 11. With a value, 20 regions need 100 bytes.
    out[len++] = 0x01;
    out[len++] = static_cast<uint8_t>(subId);
    if (value != 2) out[len++] = static_cast<uint8_t>(value);
  }
  if (lastSub >= 0) out[lastSub] = 0x00;
  return len;
}

int SS_ZVKSSEngn_getFullXptDisID(uint8_t main, uint8_t second, int id) {
  if (id < 4 || id > 16) return -1;
  const bool hasMain = (main & 0x0F) || (second & 0x0F);
  const bool hasSub = (main & 0xF0) || (second & 0x30);
  if (hasMain && hasSub) flog2("ss", "%s: selected main&sub (%02x)\n", "SS_ZVKSSEngn_getFullXptDisID", main);
  // The sub table applies when sub regions alone are selected; a mixed selection is logged and
  // uses the main table. Id 4 gives 17 for main 0x01, 20 for main 0x10 and 17 again for 0x11.
  return (hasSub && !hasMain) ? kXptSub[id - 4] : kXptMain[id - 4];
}

void SS_ZVKSSEngn_encode2ByteBCD(int value, uint8_t* out) {
  if (value < 0) value = 0;
  // Keeps four digits so that each fits in a half byte: 12345 becomes 2345, written as 0x23 0x45.
  value %= 10000;
  out[0] = static_cast<uint8_t>((value / 1000) << 4 | (value / 100) % 10);
  out[1] = static_cast<uint8_t>(((value / 10) % 10) << 4 | value % 10);
}

// ---- operations ---------------------------------------------------------------------------------------

bool SS_ZVKSSEngn_store(SS_SSEngn* e, int16_t n) {
  SS_ZVKSSEngnData* d = Data(e);
  if (NothingCollected(d)) return true;
  // If the store command cannot be queued, the attributes are not sent and stay pending in the
  // mask.
  if (!SendBlockCmd(d, 0x80, static_cast<uint8_t>(n), false)) return false;
  return SendPendingAttrs(d, n);
}

bool SS_ZVKSSEngn_recall(SS_SSEngn* e, int16_t n) {
  SS_ZVKSSEngnData* d = Data(e);
  if (NothingCollected(d)) return true;
  const SnapshotLinks& l = Snapshot_Links();
  // Reports success without sending in this mode when the host check fails; the pending attributes
  // are left as they are.
  if (l.pnlStup_getSimulMode() == 2 && !l.duvApl_checkHost(d->host)) return true;
  SyncStart();
  // Attributes go out as writes to register 0, ahead of the recall command and inside the same
  // bracket. Both ways out must call SyncEnd to close it.
  if (!SendPendingAttrs(d, 0)) {
    SyncEnd();
    return false;
  }
  const bool ok = SendBlockCmd(d, 0x90, static_cast<uint8_t>(n), true);
  SyncEnd();
  return ok;
}

bool SS_ZVKSSEngn_undo(SS_SSEngn* e, int recallFlag) {
  SS_ZVKSSEngnData* d = Data(e);
  if (NothingCollected(d)) return true;
  return SendBlockCmd(d, 0x92, recallFlag ? 0x01 : 0x00, false);
}
bool SS_ZVKSSEngn_recallUndo(SS_SSEngn* e) { return SS_ZVKSSEngn_undo(e, 1); }
bool SS_ZVKSSEngn_storeUndo(SS_SSEngn* e) { return SS_ZVKSSEngn_undo(e, 0); }

bool SS_ZVKSSEngn_applyAttr(SS_SSEngn* e, int16_t, const SS_Attr* values, const SS_Attr* mask) {
  SS_ZVKSSEngnData* d = Data(e);
  // Nothing is sent here: both records are copied and wait for store, recall or _sendAttr. A
  // second call replaces the first one's attributes instead of adding to them.
  d->values = *values;
  d->mask = *mask;
  return true;
}

bool SS_ZVKSSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last) {
  SS_ZVKSSEngnData* d = Data(e);
  if (NothingCollected(d)) return true;
  // Length 18 - 2 = 16 = 0x10. The first and last register push the region bytes back, so they are
  // placed by hand at 14, 15 and 17 instead of by RegionBlock.
  uint8_t p[18] = {0x00, 0x10, 0xA2, 0x88, 0x81, static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
  p[14] = d->second;
  p[15] = d->main;
  p[17] = d->user;
  const bool ok = Queue(d->host, p, sizeof p);
  // Asks for the filled status of the same regions right behind the delete, so the image can
  // follow it. The result returned is that of the delete alone.
  uint8_t q[15] = {0x00, 0x0D, 0xA2, 0x08, 0x80};
  RegionBlock(d, q + 5);
  Queue(d->host, q, sizeof q);
  return ok;
}

bool SS_ZVKSSEngn__sendAttr(SS_SSEngn* e, int16_t n) {
  SS_ZVKSSEngnData* d = Data(e);
  if (NothingCollected(d)) return true;
  // Writes to a numbered register use the queue; only register 0 goes through the synchronizer and
  // needs the bracket below.
  if (n != 0) return SendPendingAttrs(d, n);
  SyncStart();
  const bool ok = SendPendingAttrs(d, 0);
  SyncEnd();
  return ok;
}

// Has nothing to release, as the crosspoint-hold write is built in a local buffer.
void SS_ZVKSSEngn_memfreeXptHoldBuf() {}

bool SS_ZVKSSEngn_queryDiss(SS_SSEngn* e, int n, int*) { return AttrQuery(e, n, 0); }
bool SS_ZVKSSEngn_queryGPI(SS_SSEngn* e, int n, int*) { return AttrQuery(e, n, 1); }
bool SS_ZVKSSEngn_queryAutoTrans(SS_SSEngn* e, int n, int*) { return AttrQuery(e, n, 2); }
bool SS_ZVKSSEngn_queryDissDur(SS_SSEngn* e, int n, int*) { return AttrQuery(e, n, 17); }

bool SS_ZVKSSEngn_queryXptHold(SS_SSEngn* e, int n, int* count) {
  SS_ZVKSSEngnData* d = Data(e);
  int sent = 0;
  // User regions have no crosspoint holds, so a selection of user regions alone sends nothing and
  // returns false.
  bool ok = d->main || d->second;
  for (int id = 4; ok && id <= 17; ++id) {
    // One packet is sent per id that has a bus. With sub regions alone, ids 6 and 15 give -2 and
    // are skipped, so count can be lower than the number of ids.
    const int bus = SS_ZVKSSEngn_getFullXptDisID(d->main, d->second, id);
    if (bus < 0) continue;
    uint8_t p[6 + 100] = {0x00, 0x00, 0xA2, 0x08, 0x06, static_cast<uint8_t>(n)};
    const int len = 6 + SS_ZVKSSEngn_setComplexRegionWithOneSubRegion(d->main, d->second, 0, bus, p + 6, 2);
    p[1] = static_cast<uint8_t>(len - 2);
    ok = Queue(d->host, p, len);
    if (ok) ++sent;
  }
  // Set on failure as well, to the number of queries queued before it, so a caller can tell how
  // many answers to expect.
  if (count) *count = sent;
  return ok;
}

bool SS_ZVKSSEngn_queryLabel(SS_SSEngn* e, int n) {
  SS_ZVKSSEngnData* d = Data(e);
  if (NothingCollected(d)) return false;
  // Here the length follows the leading 0x0A and counts from byte 3: 17 - 3 = 14 = 0x0E.
  uint8_t p[17] = {0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, static_cast<uint8_t>(n)};
  RegionBlock(d, p + 7);
  return Direct(d->host, p, sizeof p);
}

bool SS_ZVKSSEngn_queryLock(SS_SSEngn* e, int n) {
  // Carries a register number and no region block, so the collected regions do not matter.
  const uint8_t p[7] = {0x0A, 0x00, 0x04, 0xA2, 0x08, 0x01, static_cast<uint8_t>(n)};
  return Direct(Data(e)->host, p, sizeof p);
}

bool SS_ZVKSSEngn_queryVcnt(SS_SSEngn* e, int n) {
  const uint8_t p[7] = {0x0A, 0x00, 0x04, 0xA2, 0x08, 0x00, static_cast<uint8_t>(n)};
  return Direct(Data(e)->host, p, sizeof p);
}

bool SS_ZVKSSEngn_queryUndoStatus(SS_SSEngn* e) {
  const uint8_t p[16] = {0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x00};
  return Direct(Data(e)->host, p, sizeof p);
}

bool SS_ZVKRegion_queryLabel(const SS_ZVKRegionData* r, int n) {
  // Replaces whatever was collected in the engine shared by the unit's regions. A caller in the
  // middle of an operation must collect its regions again afterwards.
  SS_SSEngn_initRgn(r->engine);
  SS_ZVKSSEngn_addRgn(r->engine, r);
  return SS_ZVKSSEngn_queryLabel(r->engine, n);
}

// ---- answer decoders ------------------------------------------------------------------------------------

void SS_ZVKSSEngn_setAttrToReg(const SS_PhsRgn* region, int n, int id, bool on) {
  SS_Register v;
  SS_PhsRgn_getRegister(region, static_cast<int16_t>(n), &v);
  SS_Attr a;
  // The record is fetched whole, changed in one id and written back, which keeps the register's
  // other attributes. For a number outside 0..99 the write back is ignored.
  SS_ProcRegister_getAttr(&v, &a);
  if (on)
    SS_Attr_set(&a, id);
  else
    SS_Attr_reset(&a, id);
  SS_ProcRegister_setAttr(&v, &a);
}

int SS_ZVKSSEngn_setDissOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* g) {
  return SetFlagOneRgn(e, n, data, left, g, 0);
}
int SS_ZVKSSEngn_setGpiOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* g) {
  return SetFlagOneRgn(e, n, data, left, g, 1);
}
int SS_ZVKSSEngn_setAutoTransOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* g) {
  return SetFlagOneRgn(e, n, data, left, g, 2);
}

int SS_ZVKSSEngn_setXptHoldOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* g) {
  if (left <= 0) return 0;
  const PktView v(data, static_cast<size_t>(left));
  if (!v.has(0, 3)) return left;
  const SS_PhsRgn* r = ItemRegion(e, v[1], g);
  if (!r) return left;
  const SS_ZVKRegionData* rd = SS_ZVKRegion_getData(r);
  // The same bus code stands for different ids on the two sorts of region: 20 is id 15 in the main
  // table but id 4 in the sub table. The region from the answer therefore picks the table.
  const bool sub = (SS_ZVKRegion_getMeBmp(rd) & 0xF0) || (SS_ZVKRegion_getMeBmp2(rd) & 0x30);
  const int* table = sub ? kXptSub : kXptMain;
  size_t used = 2;
  while (v.has(used, 3)) {
    const int bus = v[used + 1];
    // A bus code found in neither entry of the chosen table changes nothing, and decoding goes on
    // with the next sub-item.
    for (int i = 0; i < 13; ++i)
      if (table[i] == bus) SS_ZVKSSEngn_setAttrToReg(r, n, 4 + i, v[used + 2] != 0);
    const bool more = v[used] & 0x01;
    used += 3;
    if (!more) break;
  }
  return (v[0] & 0x01) ? static_cast<int>(used) : left;
}

int SS_ZVKSSEngn_setDissDurOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* g) {
  if (left <= 0) return 0;
  const PktView v(data, static_cast<size_t>(left));
  if (!v.has(0, 3)) return left;
  const SS_PhsRgn* r = ItemRegion(e, v[1], g);
  if (!r) return left;
  int duration = 1234;  // no complete sub-item
  bool first = true;
  size_t used = 2;
  while (v.has(used, 4)) {
    // The first sub-item gives the duration, and a later one replaces it only if its id byte is 0.
    // Value bytes 0x01 0x50 are read as 150.
    if (first || v[used + 1] == 0) duration = BcdValue(v[used + 2], v[used + 3]);
    first = false;
    const bool more = v[used] & 0x01;
    used += 4;
    if (!more) break;
  }
  SS_Register reg;
  SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &reg);
  SS_Attr a;
  SS_ProcRegister_getAttr(&reg, &a);
  // Stored as the analog value of id 17, the same place the attribute write reads it from.
  SS_Attr_setAnalog(&a, 17, duration);
  SS_ProcRegister_setAttr(&reg, &a);
  return (v[0] & 0x01) ? static_cast<int>(used) : left;
}

// ---- function table ------------------------------------------------------------------------------------------

const SS_SSEngnTbl SS_ZVKSSEngn_Tbl = {
    SS_ZVKSSEngn_initRgn,      SS_ZVKSSEngn_recall,
    SS_ZVKSSEngn_store,        SS_ZVKSSEngn_recallUndo,
    SS_ZVKSSEngn_storeUndo,    SS_ZVKSSEngn_applyAttr,
    SS_ZVKSSEngn_deleteMulti,  nullptr,  // delete: the dispatcher's deleteMulti(n, n)
    SS_ZVKSSEngn__sendAttr,
};
