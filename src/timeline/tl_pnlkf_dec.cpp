// The panel keyframe mirror's answer decoder: every answer of the panel's
// own engine, read through a bounded view of the bytes the engine gave,
// into the receive buffers, their validity bits and the request bits.
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "timeline/timeline_log.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_pnlkf_int.h"

using namespace pnlkf;

namespace {

// Decodes the engine's answers into the mirror. TLKF_PnlCmdDecode takes the lock, cuts the packet
// to its counted length and picks a path by id: status answers, packed durations or register
// answers. These store values per channel, usually mark them valid in recvMap, and clear the
// request that the answer settles. A trigger answer works the other way, dropping validity bits
// and raising requests. The menu is mostly told when an item turns valid again or a value changed,
// so repeated answers stay quiet.
PnlPrcInf_t& P() { return pnlPrcInf; }

// recvMap items
enum : uint64_t {
  // Items take separate bits, and some span several: M_COUNT, 0x2006, is bits 1, 2 and 13. An item
  // counts as valid only with all its bits set.
  M_TIME = 0x1,
  M_COUNT = 0x2006,
  M_DURS = 0x1118,
  M_EDIT = 0x20,
  M_EXEC = 0x40,
  M_RGNRUN = 0x80,
  M_UNDO0 = 0x200,
  M_UNDO1 = 0x400,
  M_CURKF = 0x800,
  M_MEM = 0xC000,
  M_CURREG = 0x10000,
  M_EXIST = 0x20000,
  M_LOCK = 0x40000,
  M_LOOP = 0x80000,
};
// Items received once, for the status record.
constexpr uint64_t kEver = M_TIME | M_EXEC | M_RGNRUN | M_CURKF | M_LOOP;

// Trigger byte, bit and the items it makes invalid.
struct MapClear {
  uint8_t byte, bit;
  uint64_t items;
};
// Positions match those in reqFlags. Bit 0 of trigger byte 2, for example, makes M_COUNT invalid
// and requests a read, and the 0x10 answer then restores the item and clears that request bit.
constexpr MapClear kMapClear[] = {
    {0, 2, M_EXIST}, {0, 3, M_MEM},   {0, 4, M_LOCK},    {1, 1, M_CURREG}, {1, 2, M_EDIT},  {1, 3, M_EXEC},
    {2, 0, M_COUNT}, {2, 1, M_CURKF}, {2, 2, M_RGNRUN},  {3, 5, M_LOOP},   {3, 6, M_DURS},  {4, 2, M_UNDO0},
};

bool valid(const PnlRecvBuf_t& b, uint64_t items) { return (b.recvMap & items) == items; }
void mark(PnlRecvBuf_t& b, uint64_t items) {
  // recvEver is only added to here, so it still tells that an item once arrived after a trigger
  // has dropped it from recvMap.
  b.recvMap |= items;
  b.recvEver |= items & kEver;
}
void clear_req(int byte, int bit) { P().reqFlags[byte] = static_cast<uint8_t>(P().reqFlags[byte] & ~(1u << bit)); }
bool cur_reg_valid(const PnlRecvBuf_t& b) { return valid(b, M_CURREG); }

// Register-exist (or lock) update of one channel.
void bitmap_update(int ch, uint8_t* stored, uint64_t item, PktView rec) {
  PnlRecvBuf_t& b = P().recvBuf[ch];
  uint8_t fresh[32];
  rec.copy(0, fresh, sizeof fresh);
  if (!valid(b, item)) {
    // Differences are collected only while the item is invalid, on top of marks already there.
    // Stored 0x05 against fresh 0x06 adds 0x03, the registers whose bit flipped. The stored map
    // must stay untouched until both comparisons are done.
    for (int i = 0; i < 32; ++i) b.regChanged[i] = static_cast<uint8_t>(b.regChanged[i] | (fresh[i] ^ stored[i]));
    TLKF_PnlSetMenuReg(ch, b.regChanged, nullptr);
    if (cur_reg_valid(b) && reg_bit(fresh, b.curRegNo) != reg_bit(stored, b.curRegNo)) TLKF_PnlSetMenuInf(ch);
  }
  memcpy(stored, fresh, sizeof fresh);
  b.recvMap |= item;
}
// After a register attribute or label answer.
void attribute_update(int ch, int reg) {
  PnlRecvBuf_t& b = P().recvBuf[ch];
  // Answer 0x0D clears the label bit, which makes the next answer for that register count as a
  // change; repeats leave the menu alone.
  if (!reg_bit(b.labelValid, reg)) {
    set_reg_bit(b.regChanged, reg);
    TLKF_PnlSetMenuReg(ch, b.regChanged, nullptr);
    if (cur_reg_valid(b) && b.curRegNo == reg) TLKF_PnlSetMenuInf(ch);
  }
  set_reg_bit(b.labelValid, reg);
}
void set_bit_to(uint8_t* map, int reg, bool on) {
  if (on)
    set_reg_bit(map, reg);
  else
    TLKF_clrPnlRegMap(map, reg);
}
void first_info(int ch, bool wasValid) {
  // Callers must read the old validity before mark(), or the item would look valid every time and
  // the menu would not be told.
  if (!wasValid) TLKF_PnlSetMenuInf(ch);
}
void first_status(int ch, bool wasValid) {
  if (!wasValid) TLKF_PnlSetMenuSts(ch);
}

// One status record of channel `ch`.
void status_record(uint8_t id, int ch, PktView r) {
  PnlRecvBuf_t& b = P().recvBuf[ch];
  switch (id) {
    case 0x00: {
      uint8_t t[5];
      r.copy(0, t, sizeof t);
      // Validity is dropped for this channel alone, while the request bits are merged, because
      // reqFlags is shared by all channels.
      clrPnlRcvMap(t, &b.recvMap);
      for (int i = 0; i < 5; ++i) P().reqFlags[i] |= t[i];
      break;
    }
    case 0x02: bitmap_update(ch, b.regExist, M_EXIST, r); break;
    case 0x04: bitmap_update(ch, b.regLock, M_LOCK, r); break;
    case 0x03: {
      const bool was = valid(b, M_MEM);
      b.memRemain[0] = r.be16(0);
      b.memRemain[1] = r.be16(2);
      mark(b, M_MEM);
      first_info(ch, was);
      break;
    }
    case 0x08: {
      uint8_t t[4];
      r.copy(0, t, sizeof t);
      const bool changed = chkPnlCrtTim(b.curTime, t) != 0;
      // The mark is joined from the old and the new byte: stored 0x81 and answer 0x02 give 0x82.
      // Taking the answer alone would lose a mark not yet collected.
      const uint8_t markBit = static_cast<uint8_t>((b.curTime[3] | t[3]) & 0x80);
      memcpy(b.curTime, t, 4);
      b.curTime[3] = static_cast<uint8_t>((t[3] & 0x7F) | markBit);  // the mark stays until the sensing takes it
      mark(b, M_TIME);
      if (changed) TLKF_PnlSetMenuSts(ch);
      break;
    }
    case 0x09: {
      const bool was = valid(b, M_CURREG);
      b.curRegNo = r.be16(0);
      mark(b, M_CURREG);
      first_info(ch, was);
      break;
    }
    case 0x0A:
      r.copy(0, b.editStat, 3);
      mark(b, M_EDIT);
      break;
    case 0x0B: {
      const bool was = valid(b, M_EXEC);
      r.copy(0, b.exeRunStat, 3);
      b.running = b.exeRunStat[0] & 1;
      mark(b, M_EXEC);
      first_status(ch, was);
      break;
    }
    case 0x0D: {
      uint8_t t[32];
      r.copy(0, t, sizeof t);
      bool any = false;
      // Each set bit names a register whose label loses its validity and whose attributes are
      // requested again. The menu test looks at the collected changes, so older ones count too.
      for (int i = 0; i < 32; ++i) {
        b.labelValid[i] = static_cast<uint8_t>(b.labelValid[i] & ~t[i]);
        b.regChanged[i] |= t[i];
        P().lblReq[i] |= t[i];
        any = any || b.regChanged[i];
      }
      if (any) TLKF_PnlSetMenuReg(ch, b.regChanged, nullptr);
      if (cur_reg_valid(b) && reg_bit(t, b.curRegNo)) TLKF_PnlSetMenuInf(ch);
      break;
    }
    case 0x10: {
      const bool was = valid(b, M_COUNT);
      uint8_t delay[4];
      r.copy(6, delay, 4);
      // Compared before the old delay is overwritten, and only for the device channels 0-11.
      if (ch < 12 && memcmp(delay, b.effDelay, 4) != 0 && TlPnlKf_Links().DEV_vtrDelayTallyRequest)
        TlPnlKf_Links().DEV_vtrDelayTallyRequest(ch, 0);
      b.numOfKf = r.be16(0);
      r.copy(2, b.endTime, 4);
      memcpy(b.effDelay, delay, 4);
      mark(b, M_COUNT);
      first_info(ch, was);
      break;
    }
    case 0x11: {
      const bool was = valid(b, M_CURKF);
      b.curKfNo = r.be16(0);
      mark(b, M_CURKF);
      first_status(ch, was);
      break;
    }
    case 0x12: {
      const bool was = valid(b, M_RGNRUN);
      b.rgnRunStat = r[0];
      b.running = b.rgnRunStat & 1;
      mark(b, M_RGNRUN);
      first_status(ch, was);
      break;
    }
    case 0x1D: {
      const bool was = valid(b, M_LOOP);
      b.loopFrom = r.be16(0);
      b.loopTo = r.be16(2);
      b.loopCount = r[4];
      b.loopEnable = r[5];
      mark(b, M_LOOP);
      if (!was) {
        TLKF_PnlSetMenuSts(ch);
        TLKF_PnlSetMenuInf(ch);
      }
      break;
    }
    default: break;
  }
}

// Status answers: record size, the read bit they answer.
struct StatusAnswer {
  // size is the record length per channel. byte and bit name the request in reqFlags that the
  // answer settles; a byte of 0xFF means there is none.
  uint8_t id, size, byte, bit;
};
constexpr StatusAnswer kStatus[] = {
    {0x00, 5, 0xFF, 0},  {0x02, 32, 0, 2}, {0x03, 4, 0, 3}, {0x04, 32, 0, 4}, {0x08, 4, 0xFF, 0},
    {0x09, 2, 1, 1},     {0x0A, 3, 1, 2},  {0x0B, 3, 1, 3}, {0x0D, 32, 1, 5}, {0x10, 10, 2, 0},
    {0x11, 2, 2, 1},     {0x12, 1, 2, 2},  {0x1D, 6, 3, 5},
};

void status_answer(const StatusAnswer& a, PktView data) {
  PnlPrcInf_t& p = P();
  // Records carry no channel number and follow each other in rising channel order, so the region
  // must match the one the read was made for, or values land in the wrong buffers. With channels 2
  // and 12 set, a 0x10 answer gives bytes 0-9 to channel 2 and 10-19 to channel 12.
  const uint16_t set = chmap(a.id == 0x08 ? p.stsRgn : p.ansRgn);
  size_t pos = 0;
  for (int ch = 0; ch < PNL_CHANNELS; ++ch) {
    if (!(set >> ch & 1)) continue;
    // The walk ends where the bytes end.
    if (!data.has(pos, a.size)) {
      flog2("tl", WARN_PFX "panel keyframe answer 0x%02X short for channel %d\n", a.id, ch);
      break;
    }
    status_record(a.id, ch, data.sub(pos, a.size));
    pos += a.size;
  }
  if (a.id == 0x00) p.flags |= PNLF_TRIGGER;
  if (a.id == 0x08) p.flags |= PNLF_TIME;
  if (a.byte != 0xFF) clear_req(a.byte, a.bit);
}

// Packed keyframe durations of one channel; n is the packet's count.
void packed_durations(PktView data, int n) {
  PnlPrcInf_t& p = P();
  const int codeLen = TLKF_GetFullRgnLen(KFP_PNL, data.data(), data.size());
  if (codeLen < 2) return;
  const uint16_t map = data.be16(0);
  int ch = 0;
  while (ch < PNL_CHANNELS && !(map >> ch & 1)) ++ch;
  if (ch == PNL_CHANNELS) return;  // a code naming no channel
  const size_t at = static_cast<size_t>(codeLen);
  if (!data.has(at, 7)) return;
  PnlRecvBuf_t& b = p.recvBuf[ch];
  const bool was = valid(b, M_DURS);
  const uint16_t first = data.be16(at);
  // 0xFFFF stores an empty list. It is still marked valid below, and the wait for this channel
  // ends.
  if (first == 0xFFFF) {
    b.firstKfNo = 0;
    memset(b.durTime, 0, 4);
    b.videoMode = 0;
    b.kfDurCount = 0;
  } else {
    b.firstKfNo = first;
    data.copy(at + 2, b.durTime, 4);
    b.videoMode = data[at + 6];
    // A count too small for one duration gives none; the bytes present bound the rest.
    const int room = n - codeLen - 11;
    // room is what n leaves for the list: n counts 4 bytes ahead of this view, then come the
    // region code and 7 fixed bytes. With n 21 and a code of 2 bytes, room is 8 and count 4.
    int count = room < 2 ? 0 : room / 2;
    if (count > 100) count = 100;
    int i = 0;
    for (; i < count && data.has(at + 7 + 2 * static_cast<size_t>(i), 2); ++i)
      b.kfDur[i] = data.be16(at + 7 + 2 * static_cast<size_t>(i));
    b.kfDurCount = static_cast<uint16_t>(i);
  }
  mark(b, M_DURS);
  first_info(ch, was);
  // The region becomes a channel map to drop this one channel, then a region again. The request
  // stays until no flag or device is left waiting: with devices 0 and 3 awaited, the answer for 0
  // keeps it.
  uint16_t wait = chmap(p.durWaitRgn);
  wait = static_cast<uint16_t>(wait & ~(1u << ch));
  p.durWaitRgn = from_map(wait);
  p.durWaitRgn.macro = 0;
  if (!flags_or_devices(p.durWaitRgn)) clear_req(3, 6);
}

// Register answers: {region code, register (or kind), records}.
void register_answer(uint8_t id, PktView data) {
  PnlPrcInf_t& p = P();
  // The header is a two-byte channel map and a two-byte register; 0x2E has a one-byte kind
  // instead, hence 3 bytes.
  if (!data.has(0, id == 0x2E ? 3 : 4)) {
    flog2("tl", WARN_PFX "panel keyframe answer 0x%02X too short\n", id);
    return;
  }
  const uint16_t set = data.be16(0);
  const int reg = id == 0x2E ? data[2] : data.be16(2);
  size_t pos = id == 0x2E ? 3 : 4;
  const size_t size = id == 0x2A ? 2 : id == 0x2B ? 12 : id == 0x2E ? 1 : 8;
  // The buffers hold registers 0-250: a higher one stores nothing.
  const bool stored = id == 0x2E || reg <= 250;
  for (int ch = 0; ch < PNL_CHANNELS && stored; ++ch) {
    if (!(set >> ch & 1)) continue;
    if (!data.has(pos, size)) {
      flog2("tl", WARN_PFX "panel keyframe answer 0x%02X short for channel %d\n", id, ch);
      break;
    }
    const PktView r = data.sub(pos, size);
    pos += size;
    PnlRecvBuf_t& b = p.recvBuf[ch];
    switch (id) {
      case 0x2A: {
        const uint16_t v = r.be16(0);
        // An unchanged value stops here, so the menu hears only of real changes. Register 0 has
        // its own menu call instead of a register mark.
        if (v == b.dissolve[reg]) break;
        b.dissolve[reg] = v;
        if (reg == 0) {
          TLKF_PnlSetMenuTmpDis(ch);
        } else {
          set_reg_bit(b.regChanged, reg);
          TLKF_PnlSetMenuReg(ch, b.regChanged, nullptr);
          if (cur_reg_valid(b) && b.curRegNo == reg) TLKF_PnlSetMenuInf(ch);
        }
        break;
      }
      case 0x2B:
        r.copy(0, b.regLabel[reg], 8);
        b.dissolve[reg] = r.be16(8);
        set_bit_to(b.regExist, reg, r[10] & 1);
        set_bit_to(b.regLock, reg, r[10] & 2);
        attribute_update(ch, reg);
        break;
      case 0x2E:
        if (reg == 0) {
          b.storeUndo = r[0];
          b.recvMap |= M_UNDO0;
        } else {
          b.recallUndo = r[0];
          b.recvMap |= M_UNDO1;
        }
        break;
      case 0x2F:
        r.copy(0, b.regLabel[reg], 8);
        attribute_update(ch, reg);
        break;
      default: break;
    }
  }
  // Settled once per packet, even when the walk stopped early, so the request does not stay
  // standing.
  switch (id) {
    case 0x2A: clear_req(4, 0); break;
    case 0x2E: clear_req(4, reg == 0 ? 2 : 3); break;
    default: TLKF_clrPnlRegMap(p.lblReq, reg); break;  // the label phase ends even for a register not held
  }
}

}  // namespace

void clrPnlRcvMap(const uint8_t trigger[5], uint64_t* recvMap) {
  if (!trigger || !recvMap) return;
  // Trigger bits without a table entry change nothing. A trigger[2] of 0x05 drops M_COUNT and
  // M_RGNRUN, together 0x2086.
  for (const MapClear& c : kMapClear)
    if (trigger[c.byte] >> c.bit & 1) *recvMap &= ~c.items;
}

int chkPnlCrtTim(const uint8_t* stored, const uint8_t* answer) {
  if (!stored || !answer) return 0;
  return (stored[0] != answer[0] || stored[1] != answer[1] || stored[2] != answer[2] ||
          (stored[3] & 0x7F) != (answer[3] & 0x7F))
             ? 1
             : 0;
}

void TLKF_PnlCmdDecode(const uint8_t* pkt, int size) {
  if (!pkt || size <= 0) return;
  // Logged before the length and id checks, so a dropped answer appears in the log too.
  TimelineLog_KeyFrame_Recv_Put(0, pkt, size);
  Hold h(TLKF_PnlMutex());
  const PktView all(pkt, static_cast<size_t>(size));
  const int n = TLKF_GetCmdLen(pkt, all.size());
  const int id = TLKF_GetCmdID(pkt, all.size());
  if (n < 0 || id < 0) {
    flog2("tl", WARN_PFX "panel keyframe answer of %d bytes dropped\n", size);
    return;
  }
  // Bit 7 of the second byte means that the count takes one byte more, which moves everything
  // behind it by one.
  const size_t shift = (pkt[1] & 0x80) ? 1 : 0;
  // Only the bytes that the count names belong to this answer.
  const PktView body = all.sub(0, 2 + shift + static_cast<size_t>(n));
  const size_t afterId = 5 + shift;
  if (id == 0x2A || id == 0x2B || id == 0x2E || id == 0x2F) {
    // Register answers begin right after the id; the other kinds skip one more byte. For those, n
    // = 14 leaves 10 bytes, exactly one 0x10 record.
    register_answer(static_cast<uint8_t>(id), body.sub(afterId));
    return;
  }
  if (id == 0x1E) {
    packed_durations(body.sub(afterId + 1), n);
    return;
  }
  for (const StatusAnswer& a : kStatus)
    if (a.id == id) {
      status_answer(a, body.sub(afterId + 1));
      return;
    }
}
