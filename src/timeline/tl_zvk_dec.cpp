/*
 * Decodes the answers a unit sends and stores them in its receive buffers. TLKF_ZvkCmdDecode takes
 * ZvkLock, finds the unit's record by host and picks one of three paths by answer id: status items
 * laid out by the record's own bitmaps, a duration list, or items behind a region code in the
 * packet. Each path works out the regions, stores the values and calls the menu hooks where
 * something is new or changed, then drops the send list entry and request bit that the answer
 * settles. The hooks run with the lock held.
 */
#include "timeline/tl_zvk_dec.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "timeline/timeline_log.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_zvk.h"

namespace {

// Receive-map bits.
constexpr uint64_t M(int bit) { return uint64_t{1} << bit; }

// A region an answer names: its buffer and its menu region number.
struct Rgn {
  // buf indexes recvBuf, while num is the bit the menu knows the region by; in the main set the
  // two may differ.
  int buf;
  bool inB;  // the `...2` notifications
  int num;
};
// Regions of a pair of bitmaps, in region order.
int regions_main(uint16_t a, uint16_t b, Rgn* out) {
  int n = 0;
  for (int i = 0; i < ZVK_RGNS; ++i)
    if (zvk_in(a, b, i)) out[n++] = Rgn{i, kZvkOrder[i].inB != 0, kZvkOrder[i].bit};
  return n;
}
// Regions of the first command set's 2-byte code: buffers 0..15 by bit.
int regions_first(uint8_t lo, uint8_t hi, Rgn* out) {
  int n = 0;
  // Code bytes 0x05 and 0x01 name buffers 0, 2 and 8. Buffer and menu number are the same in this
  // set.
  const uint16_t m = static_cast<uint16_t>(lo | hi << 8);
  for (int i = 0; i < 16; ++i)
    if (m >> i & 1u) out[n++] = Rgn{i, false, i};
  return n;
}

struct Ctx {
  ZvkPrcInf_t* rec;
  int host;
  uint8_t cmd;
  bool shortLogged = false;
  void inf(const Rgn& g) const {
    const ZvkLink& l = zvkLink();
    if (auto f = g.inB ? l.setMenuInf2 : l.setMenuInf) f(rec->prcNo, g.num);
  }
  void sts(const Rgn& g) const {
    const ZvkLink& l = zvkLink();
    if (auto f = g.inB ? l.setMenuSts2 : l.setMenuSts) f(rec->prcNo, g.num);
  }
  void tmp(const Rgn& g) const {
    const ZvkLink& l = zvkLink();
    if (auto f = g.inB ? l.setMenuTmpDis2 : l.setMenuTmpDis) f(rec->prcNo, g.num);
  }
  void reg(const Rgn& g) const {
    const ZvkLink& l = zvkLink();
    // Passes the region's change bitmap itself, so callers set their bits in it before calling.
    if (auto f = g.inB ? l.setMenuReg2 : l.setMenuReg) f(rec->prcNo, g.num, rec->recvBuf[g.buf].regChanged, nullptr);
  }
  // An item that is not all there: logged once per packet.
  bool short_of(const PktView& v, size_t pos, size_t n) {
    if (v.has(pos, n)) return false;
    if (!shortLogged)
      flog2("tl", WARN_PFX "ZVK answer %02X host %d: %zu bytes, cut short\n", cmd, host,
            v.size());
    shortLogged = true;
    return true;
  }
};

void clear_req(ZvkPrcInf_t* r, int byte, int bit) { r->reqFlags[byte] &= static_cast<uint8_t>(~(1u << bit)); }
bool cur_valid(const ZvkRecvBuf_t& b) { return b.recvMap & TLRM_CUR_REG; }
bool all_set(uint64_t map, uint64_t bits) { return (map & bits) == bits; }

// ---- status answers (table id checked), one item per region ----
struct StsRow {
  uint8_t id;
  uint8_t item;       // bytes per region
  int8_t reqByte, reqBit;  // request bit to clear (-1 none)
};

// Register bitmap rule (exist or lock).
void bitmap_rule(Ctx& c, const Rgn& g, const uint8_t* item, bool lock) {
  ZvkRecvBuf_t& b = c.rec->recvBuf[g.buf];
  uint8_t* stored = lock ? b.regLock : b.regExist;
  const uint64_t bit = lock ? TLRM_REG_LOCK : TLRM_REG_EXIST;
  // Only the first answer after the bit was cleared notifies; later ones replace the bitmap
  // silently. Changes are the XOR with the old contents, so 0110 over 0011 adds 0101, and the copy
  // has to come after both comparisons.
  if (!(b.recvMap & bit)) {
    for (int i = 0; i < ZVK_LABEL_BYTES; ++i) b.regChanged[i] |= static_cast<uint8_t>(item[i] ^ stored[i]);
    c.reg(g);
    if (cur_valid(b) && chkZvkLabelBit(stored, b.curRegNo) != chkZvkLabelBit(item, b.curRegNo)) c.inf(g);
  }
  memcpy(stored, item, ZVK_LABEL_BYTES);
  b.recvMap |= bit;
}

void attr_trigger_rule(Ctx& c, const Rgn& g, const uint8_t* item) {
  ZvkRecvBuf_t& b = c.rec->recvBuf[g.buf];
  bool itemAny = false, changedAny = false;
  for (int i = 0; i < ZVK_LABEL_BYTES; ++i) {
    itemAny |= item[i] != 0;
    changedAny |= b.regChanged[i] != 0;
  }
  if (itemAny || changedAny) {
    for (int i = 0; i < ZVK_LABEL_BYTES; ++i) {
      // A register named here loses its valid label, which makes label_known notify again when the
      // new label arrives.
      b.labelValid[i] &= static_cast<uint8_t>(~item[i]);
      b.regChanged[i] |= item[i];
    }
    c.reg(g);
    if (cur_valid(b) && chkZvkLabelBit(item, b.curRegNo)) c.inf(g);
  }
  for (int i = 0; i < ZVK_LABEL_BYTES; ++i) c.rec->lblReq[i] |= item[i];
}

void apply_status(Ctx& c, uint8_t id, const Rgn& g, const uint8_t* it) {
  ZvkRecvBuf_t& b = c.rec->recvBuf[g.buf];
  // Taken before any case changes the map, so that the tests below can tell a first arrival from a
  // repeat.
  const uint64_t old = b.recvMap;
  auto be16 = [&](int at) { return static_cast<uint16_t>(it[at] << 8 | it[at + 1]); };
  switch (id) {
    case 0x00:
      tlkf_clr_recv_map(it, &b.recvMap);
      // Request bits add up over the regions, and clear_req takes them away as the answers come
      // in.
      for (int i = 0; i < 5; ++i) c.rec->reqFlags[i] |= it[i];
      break;
    case 0x02: bitmap_rule(c, g, it, false); break;
    case 0x04: bitmap_rule(c, g, it, true); break;
    case 0x03:
      b.memRemain[0] = be16(0);
      b.memRemain[1] = be16(2);
      b.recvMap |= M(14) | M(15);
      if (!all_set(old, M(14) | M(15))) c.inf(g);
      break;
    case 0x08: {
      // This and the mark need the old time, so they precede the copy. Bit 7 of the last byte is
      // sticky: 0x81 stored with 0x01 received stays 0x81, and a change in that bit alone is not
      // reported. Time notifies on a difference, not on first arrival.
      const bool differs = chkZvkCurrentTime(b.curTime, it);
      const uint8_t mark = static_cast<uint8_t>((it[3] | b.curTime[3]) & 0x80);
      memcpy(b.curTime, it, 4);
      b.curTime[3] = static_cast<uint8_t>((it[3] & 0x7F) | mark);
      b.recvMap |= M(0);
      b.recvEver |= M(0);
      if (differs) c.sts(g);
      break;
    }
    case 0x09:
      b.curRegNo = be16(0);
      b.recvMap |= M(16);
      if (!(old & M(16))) c.inf(g);
      break;
    case 0x0A:
      memcpy(b.editStat, it, 3);
      b.recvMap |= M(5);
      break;
    case 0x0B:
      memcpy(b.exeRunStat, it, 3);
      b.running = it[0] & 1u;
      b.recvMap |= M(6);
      b.recvEver |= M(6);
      if (!(old & M(6))) c.sts(g);
      break;
    case 0x0D: attr_trigger_rule(c, g, it); break;
    case 0x10:
      b.numOfKf = be16(0);
      // The item is count, end time and delay, 2 + 4 + 4 bytes, the 10 in kStatus. effDelay keeps
      // its sign in bit 7 of byte 3, which cvtZvkKftoTime reads.
      memcpy(b.endTime, it + 2, 4);
      memcpy(b.effDelay, it + 6, 4);
      b.recvMap |= M(1) | M(2) | M(13);
      if (!all_set(old, M(1) | M(2) | M(13))) c.inf(g);
      break;
    case 0x11:
      b.curKfNo = be16(0);
      b.recvMap |= M(11);
      b.recvEver |= M(11);
      if (!(old & M(11))) c.sts(g);
      break;
    case 0x12:
      b.rgnRunStat = it[0];
      b.running = it[0] & 1u;
      b.recvMap |= M(7);
      b.recvEver |= M(7);
      if (!(old & M(7))) c.sts(g);
      break;
    case 0x1D:
      b.loopFrom = be16(0);
      b.loopTo = be16(2);
      b.loopCount = it[4];
      b.loopEnable = it[5];
      b.recvMap |= M(19);
      b.recvEver |= M(19);
      if (!(old & M(19))) {
        c.sts(g);
        c.inf(g);
      }
      break;
    default: break;
  }
}

// The item size must cover what apply_status reads for that id, and it sets where the next
// region's item starts. {0x10, 10, 2, 0} means 10 bytes per region, then bit 0 of reqFlags[2]
// cleared.
constexpr StsRow kStatus[] = {
    {0x00, 5, -1, -1},  {0x02, 13, 0, 2}, {0x03, 4, 0, 3},  {0x04, 13, 0, 4}, {0x08, 4, -1, -1},
    {0x09, 2, 1, 1},    {0x0A, 3, 1, 2},  {0x0B, 3, 1, 3},  {0x0D, 13, 1, 5}, {0x10, 10, 2, 0},
    {0x11, 2, 2, 1},    {0x12, 1, 2, 2},  {0x1D, 6, 3, 5},
};

void decode_status(Ctx& c, const StsRow& row, const PktView& v, size_t s) {
  ZvkPrcInf_t* r = c.rec;
  if (v[5 + s] != TLKF_GetSetupTableID()) return;  // another panel's answer: logged only
  if (row.id == 0x0D) memset(r->lblReq, 0, sizeof r->lblReq);  // the trigger names them afresh
  // These packets carry no region code, so the item order comes from the record: its bitmaps must
  // be those the answer was made for.
  const ZvkRgn_t& gov = row.id == 0x08 ? r->stsRgn : r->ansRgn;
  Rgn rg[ZVK_RGNS];
  const int n = regions_main(gov.main, gov.second, rg);
  size_t pos = 6 + s;
  for (int i = 0; i < n; ++i, pos += row.item) {
    if (c.short_of(v, pos, row.item)) break;
    apply_status(c, row.id, rg[i], v.data() + pos);
  }
  // Time answers touch neither the send list nor the request bits; they just raise their flag.
  if (row.id == 0x08) {
    r->flags |= ZVKF_TIME;
    return;
  }
  deleteZvkSendList(r, row.id, 0);
  if (row.id == 0x00) r->flags |= ZVKF_TRIGGER;
  if (row.reqByte >= 0) clear_req(r, row.reqByte, row.reqBit);
}

// ---- answers with their own region code ----
// Where an answer's region code lies and which regions it names.
struct Code {
  int n = 0;
  Rgn rg[ZVK_RGNS];
  uint8_t codeA_lo = 0, codeA_hi = 0, codeB = 0;  // main set
  bool first = false;
  uint8_t lo = 0, hi = 0;  // first set
  size_t after = 0;        // first byte after the code
};
bool read_code(const PktView& v, size_t at, bool first, size_t len, Code* out) {
  out->first = first;
  if (first) {
    if (!v.has(at, 2)) return false;
    out->lo = v[at];
    out->hi = v[at + 1];
    out->n = regions_first(out->lo, out->hi, out->rg);
    out->after = at + len;
    return v.has(at, len) || len == 2;
  }
  if (!v.has(at, 10)) return false;
  // Byte 6 holds the second bitmap, bytes 7 and 9 the low and high half of the main one: 0x01 and
  // 0x02 make 0x0201. Just bits 0, 1, 4 and 5 of byte 6 name regions; the raw bytes are kept for
  // the duration wait.
  out->codeB = v[at + 6];
  out->codeA_lo = v[at + 7];
  out->codeA_hi = v[at + 9];
  const uint16_t a = static_cast<uint16_t>(out->codeA_lo | out->codeA_hi << 8);
  out->n = regions_main(a, out->codeB & 0x33, out->rg);
  out->after = at + 10;
  return true;
}

// Label rule steps 3 and 4 (attribute and label answers).
void label_known(Ctx& c, const Rgn& g, int reg) {
  ZvkRecvBuf_t& b = c.rec->recvBuf[g.buf];
  // A label already valid is refreshed without notice. The change bit goes in before the hook is
  // given the bitmap, and the valid bit last, since it decides this test.
  if (!chkZvkLabelBit(b.labelValid, reg)) {
    setZvkLabelBit(b.regChanged, reg);
    c.reg(g);
    if (cur_valid(b) && b.curRegNo == reg) c.inf(g);
  }
  setZvkLabelBit(b.labelValid, reg);
}

// Duration list of one region (the first the code names).
void store_durations(Ctx& c, const Rgn& g, const PktView& v, size_t at, size_t durBytes) {
  ZvkRecvBuf_t& b = c.rec->recvBuf[g.buf];
  const uint64_t old = b.recvMap;
  const uint16_t first = v.be16(at);
  // 0xFFFF stands for no keyframes: the fields are zeroed yet marked as received, so empty is not
  // taken for unknown.
  if (first == 0xFFFF) {
    b.firstKfNo = 0;
    memset(b.durTime, 0, 4);
    b.videoMode = 0;
    b.kfDurCount = 0;
    if (!all_set(old, M(3) | M(4) | M(8) | M(12))) c.inf(g);
    b.recvMap |= M(3) | M(4) | M(8) | M(12);
    return;
  }
  b.firstKfNo = first;
  v.copy(at + 2, b.durTime, 4);
  b.videoMode = v[at + 6];
  if (!all_set(old, M(3) | M(8) | M(12))) c.inf(g);
  b.recvMap |= M(3) | M(8) | M(12);
  b.kfDurCount = 0;
  size_t pos = at + 7;
  size_t left = durBytes;
  // An odd last byte is ignored and 100 is the limit; 7 bytes give 3 durations.
  while (left >= 2 && b.kfDurCount < 100) {
    b.kfDur[b.kfDurCount++] = v.be16(pos);
    pos += 2;
    left -= 2;
  }
  // The data ended first: the list is complete (a list that filled up
  // keeps the bit as it was).
  if (b.kfDurCount < 100) {
    if (!(old & M(4))) c.inf(g);
    b.recvMap |= M(4);
  }
}

void decode_durations(Ctx& c, const PktView& v, size_t s, int count, bool first) {
  ZvkPrcInf_t* r = c.rec;
  const uint8_t id = first ? 0x1E : 0xBE;
  if (v[5 + s] != TLKF_GetSetupTableID()) return;
  const size_t at = 6 + s;
  // The first set's code varies in length and is measured from the packet. When nothing follows
  // the table id, the packet start with length 0 is passed instead of a pointer past the end.
  const size_t len = first ? static_cast<size_t>(TLKF_GetFullRgnLen(KFP_ZVK, v.data() + (v.has(at) ? at : 0),
                                                                    v.has(at) ? v.size() - at : 0))
                           : 10;
  Code code;
  if (len == 0 || !read_code(v, at, first, len, &code) || code.n == 0 || c.short_of(v, code.after, 7)) {
    if (len == 0 || code.n == 0) c.short_of(v, v.size() + 1, 1);
    deleteZvkSendList(r, id, 0);
    return;
  }
  // Bytes of durations: the count less the header, code and fixed part,
  // and never more than arrived.
  const long header = 4 + static_cast<long>(len) + 7;
  long durBytes = count - header;
  if (durBytes < 0) durBytes = 0;  // a count below the fixed part gives no durations
  const long arrived = static_cast<long>(v.size()) - static_cast<long>(code.after + 7);
  if (durBytes > arrived) {
    c.short_of(v, v.size() + 1, 1);
    durBytes = arrived < 0 ? 0 : arrived;
  }
  const Rgn& g = code.rg[0];
  store_durations(c, g, v, code.after, static_cast<size_t>(durBytes));
  // The code's byte that named the region leaves the duration wait.
  if (first) {
    // One list is stored, yet the regions named in the same code byte all leave the wait: 0x03
    // stores for buffer 0 and clears both 0 and 1. This set's bits are buffer numbers, so
    // kZvkOrder is needed to find the wait bit.
    const uint8_t byte = g.buf < 8 ? code.lo : code.hi;
    const int base = g.buf < 8 ? 0 : 8;
    for (int i = 0; i < 8; ++i)
      if (byte >> i & 1u) {
        const ZvkOrder& o = kZvkOrder[base + i];
        (o.inB ? r->durWaitRgn.b : r->durWaitRgn.a) &= static_cast<uint16_t>(~(1u << o.bit));
      }
  } else if (g.inB) {
    r->durWaitRgn.b &= static_cast<uint16_t>(~code.codeB);
  } else if (g.num < 8) {
    r->durWaitRgn.a &= static_cast<uint16_t>(~code.codeA_lo);
  } else {
    r->durWaitRgn.a &= static_cast<uint16_t>(~(code.codeA_hi << 8));
  }
  deleteZvkSendList(r, id, 0);
  // The lists may come in several answers, so the request is settled when no region is left
  // waiting.
  if ((r->durWaitRgn.a | r->durWaitRgn.b) == 0) clear_req(r, 3, 6);
}

// 0xCA to 0xCF (or their first-set ids).
void decode_own(Ctx& c, const PktView& v, size_t s, uint8_t base, bool first) {
  ZvkPrcInf_t* r = c.rec;
  const uint8_t id = first ? static_cast<uint8_t>(base - 0xA0) : base;
  Code code;
  const size_t at = 5 + s;
  if (!read_code(v, at, first, 2, &code)) {
    c.short_of(v, at, first ? 2 : 10);
    // These two entries are not tied to a register, so they can go; for the others the register is
    // still unread.
    if (base == 0xCC || base == 0xCE) deleteZvkSendList(r, id, 0);
    return;
  }
  size_t pos = code.after;
  int reg = 0;
  uint8_t kind = 0;
  if (base == 0xCA || base == 0xCB || base == 0xCF) {
    if (c.short_of(v, pos, 2)) return;
    reg = v.be16(pos);
    pos += 2;
  } else if (base == 0xCE) {
    if (c.short_of(v, pos, 1)) {
      deleteZvkSendList(r, id, 0);
      return;
    }
    kind = v[pos++];
  }
  // The 12 bytes of 0xCB are label 8, dissolve 2, flags 1 and one that is not read.
  const size_t item = base == 0xCA ? 2 : base == 0xCB ? 12 : base == 0xCF ? 8 : 1;
  // A register beyond the engine's 99 stores nothing (the entry still goes).
  const bool storable = base == 0xCA ? reg <= ZVK_REGS : (base == 0xCB || base == 0xCF) ? reg >= 1 && reg <= ZVK_REGS
                                                                                         : true;
  for (int i = 0; storable && i < code.n; ++i, pos += item) {
    if (c.short_of(v, pos, item)) break;
    const Rgn& g = code.rg[i];
    ZvkRecvBuf_t& b = r->recvBuf[g.buf];
    const uint8_t* it = v.data() + pos;
    switch (base) {
      case 0xCA: {
        const uint16_t word = static_cast<uint16_t>(it[0] << 8 | it[1]);
        // An unchanged word notifies nobody. Register 0 is the temporary dissolve and goes to its
        // own hook, not into the register bitmap.
        if (word != b.dissolve[reg]) {
          if (reg == 0) {
            c.tmp(g);
          } else {
            setZvkLabelBit(b.regChanged, reg);
            c.reg(g);
            if (cur_valid(b) && b.curRegNo == reg) c.inf(g);
          }
        }
        b.dissolve[reg] = word;
        break;
      }
      case 0xCB:
        memcpy(b.regLabel[reg], it, 8);
        b.dissolve[reg] = static_cast<uint16_t>(it[8] << 8 | it[9]);
        (it[10] & 1u) ? setZvkLabelBit(b.regExist, reg) : clrZvkLabelBit(b.regExist, reg);
        (it[10] & 2u) ? setZvkLabelBit(b.regLock, reg) : clrZvkLabelBit(b.regLock, reg);
        label_known(c, g, reg);
        break;
      case 0xCF:
        memcpy(b.regLabel[reg], it, 8);
        label_known(c, g, reg);
        break;
      case 0xCC:
        b.videoMode = it[0];
        b.recvMap |= M(8);
        break;
      case 0xCE:
        if (kind == 0) {
          b.storeUndo = it[0];
          b.recvMap |= M(9);
        } else {
          b.recallUndo = it[0];
          b.recvMap |= M(10);
        }
        break;
      default: break;
    }
  }
  // Reached even when the register was out of range or an item was cut short, so the request does
  // not stay open.
  switch (base) {
    case 0xCA:
      deleteZvkSendList(r, id, static_cast<uint16_t>(reg));
      clear_req(r, 4, 0);
      break;
    case 0xCB:
    case 0xCF:
      deleteZvkSendList(r, id, static_cast<uint16_t>(reg));
      clrZvkLabelBit(r->lblReq, reg);
      break;
    case 0xCC:
      deleteZvkSendList(r, id, 0);
      clear_req(r, 4, 1);
      break;
    case 0xCE:
      deleteZvkSendList(r, id, 0);
      clear_req(r, 4, kind == 0 ? 2 : 3);
      break;
    default: break;
  }
}

}  // namespace

bool chkZvkCurrentTime(const uint8_t stored[4], const uint8_t received[4]) {
  // True means the times differ. Bit 7 of the last byte is left out, being the sticky mark.
  return stored[0] != received[0] || stored[1] != received[1] || stored[2] != received[2] ||
         (stored[3] & 0x7F) != (received[3] & 0x7F);
}

void TLKF_ZvkCmdDecode(int host, const uint8_t* packet, int length) {
  if (!packet || length <= 0 || host <= 0) return;
  const PktView v(packet, static_cast<size_t>(length));
  ZvkLock lock;
  ZvkPrcInf_t* rec = nullptr;
  for (ZvkPrcInf_t& r : zvkPrcInf)
    if (r.host == host) {
      rec = &r;
      break;
    }
  if (!rec) return;
  if (TLKF_GetCmd(packet, v.size()) != 0xC0) return;
  const int count = TLKF_GetCmdLen(packet, v.size());
  // A set top bit in byte 1 means one extra header byte, which moves the table id from byte 5 to 6
  // and what follows with it.
  const size_t s = (v[1] & 0x80) ? 1 : 0;
  const int id = TLKF_GetCmdID(packet, v.size());
  // A negative id becomes 0 for the log line only; the dispatch uses the int, which then matches
  // no row and no case.
  Ctx c{rec, host, static_cast<uint8_t>(id < 0 ? 0 : id)};
  bool done = false;
  for (const StsRow& row : kStatus)
    if (row.id == id) {
      decode_status(c, row, v, s);
      done = true;
    }
  if (!done) {
    switch (id) {
      case 0xBE: decode_durations(c, v, s, count, false); break;
      case 0x1E: decode_durations(c, v, s, count, true); break;
      case 0xCA: case 0xCB: case 0xCC: case 0xCE: case 0xCF:
        decode_own(c, v, s, static_cast<uint8_t>(id), false);
        break;
      case 0x2A: case 0x2B: case 0x2C: case 0x2E: case 0x2F:
        decode_own(c, v, s, static_cast<uint8_t>(id + 0xA0), true);
        break;
      default: break;  // not an answer of the mirror's reads
    }
  }
  // Unknown ids and answers for another table are logged as well, but not unknown hosts or
  // commands other than 0xC0.
  TimelineLog_KeyFrame_Recv_Put(static_cast<uint64_t>(host), packet, length);
}
