/*
 * Builds the byte packets that carry keyframe commands to the DME, the switcher and the panel, and
 * takes the headers and region codes of such packets apart. A builder opens with head(), appends
 * region codes, registers or timecodes through the W writer and closes with end(), which fills in
 * the count and returns the length. multi() writes its own header, because long switcher lists
 * need a wider count. The readers start with count_of(), which tells whether the header is shifted
 * by one byte. No state is kept between calls; the table id and the DME modes are asked for each
 * time.
 */
#include "timeline/tl_kfcodec.h"

#include <cstring>
#include <initializer_list>

#include "common/flog.h"
#include "duv/pktview.h"
#include "timeline/tl_kf.h"
#include "timeline/timeline_slots.h"

namespace {

// A packet being written: bytes past the send entry's buffer are counted
// but never stored.
struct W {
  // May be null: nothing is stored then, but the length still comes out right, so a builder can be
  // used to measure a packet.
  uint8_t* p;
  // Counts bytes written, stored or not. A returned length above KFP_MAX therefore means that the
  // tail of the packet is not in the buffer.
  size_t n = 0;
  void b(uint8_t v) {
    if (p && n < KFP_MAX) p[n] = v;
    ++n;
  }
  // Words go out high byte first: 0x1234 becomes 12 34.
  void be16(uint16_t v) {
    b(static_cast<uint8_t>(v >> 8));
    b(static_cast<uint8_t>(v));
  }
  void bytes(const uint8_t* s, size_t len) {
    // A null source still writes its zeros, so the fields behind it keep their places.
    for (size_t i = 0; i < len; ++i) b(s ? s[i] : 0);
  }
  // The one-byte count; the length.
  int end() {
    // The count leaves out the protocol byte and itself: a command with T only is 6 bytes long and
    // has count 4. count_of() takes bit 7 as the mark of the two-byte form, so this form suits
    // counts up to 127.
    if (p) p[1] = static_cast<uint8_t>(n - 2);
    return static_cast<int>(n);
  }
};

// A null region reads as 0, which is how a builder encodes a side that is not selected. The copy
// avoids an unaligned read, and the word is taken in host byte order.
uint16_t word_at(KfpRgn r, size_t off) {
  uint16_t v = 0;
  if (r) memcpy(&v, static_cast<const uint8_t*>(r) + off, 2);
  return v;
}
// Processor entry: word 1 and word 2; panel part: flags, devices, macro.
uint16_t w1(KfpRgn r) { return word_at(r, 4); }
uint16_t w2(KfpRgn r) { return word_at(r, 6); }

// The macro address uses the panel's region coding, but it has its own table id and command code.
bool is_panel(int addr) { return addr == KFP_PNL || addr == KFP_MACRO; }

uint8_t table_id(int addr) {
  if (addr == KFP_MACRO) return 1;
  if (addr == KFP_PNL) return 0;
  return TLKF_GetSetupTableID();
}

// The direction of a command lies in CMD1 alone: a read and a write of the same item share CMD2.
uint8_t cmd1(int addr, bool write) { return write ? setWCmdCode(addr) : setRCmdCode(addr); }

// Protocol byte, count (filled by end), address, CMD1, CMD2 (the
// switcher's own), and the table id when the command has one.
W head(uint8_t* buf, int addr, bool write, uint8_t cmd2, uint8_t cmd2Zvk, bool withT) {
  // Run to the DME gives 01 04 addr E0 88 T. Without T the region code starts at offset 5, where
  // the table id would otherwise be.
  W w{buf};
  w.b(1);
  w.b(0);
  w.b(static_cast<uint8_t>(addr));
  w.b(cmd1(addr, write));
  // Builders whose command has the same number on all addresses pass it twice.
  w.b(addr == KFP_ZVK ? cmd2Zvk : cmd2);
  if (withT) w.b(table_id(addr));
  return w;
}

void main_code(W& w, int addr, KfpRgn a, KfpRgn b) {
  // Enough for the longest code, the panel's 2 bytes plus 16 sub-codes. The code is built here
  // first so that W can apply its bounds check to it.
  uint8_t code[26];
  w.bytes(code, static_cast<size_t>(setMainRegionCode(code, addr, a, b)));
}
void full_code(W& w, int addr, KfpRgn a, KfpRgn b) {
  uint8_t code[26];
  w.bytes(code, static_cast<size_t>(setFullRegionCode(code, addr, a, b)));
}

// T only.
int bare(uint8_t* buf, int addr, bool write, uint8_t cmd2) { return head(buf, addr, write, cmd2, cmd2, true).end(); }
// T and one byte.
int one(uint8_t* buf, int addr, uint8_t cmd2, uint8_t v) {
  W w = head(buf, addr, true, cmd2, cmd2, true);
  w.b(v);
  return w.end();
}
// T and a timecode.
int with_tc(uint8_t* buf, int addr, uint8_t cmd2, const uint8_t* tc) {
  W w = head(buf, addr, true, cmd2, cmd2, true);
  w.bytes(tc, 4);
  return w.end();
}
// T and a region code: the switcher's main code, the others' full code.
int region(uint8_t* buf, int addr, uint8_t cmd2, uint8_t cmd2Zvk, KfpRgn a, KfpRgn b) {
  W w = head(buf, addr, true, cmd2, cmd2Zvk, true);
  if (addr == KFP_ZVK)
    main_code(w, addr, a, b);
  else
    full_code(w, addr, a, b);
  return w.end();
}
// No T: the main code and then the registers given.
int reg_range(uint8_t* buf, int addr, bool write, uint8_t cmd2, uint8_t cmd2Zvk, KfpRgn a, KfpRgn b,
              std::initializer_list<uint16_t> regs) {
  // The list may be empty; the packet then ends with the region code.
  W w = head(buf, addr, write, cmd2, cmd2Zvk, false);
  main_code(w, addr, a, b);
  for (uint16_t r : regs) w.be16(r);
  return w.end();
}
int reg_byte(uint8_t* buf, int addr, bool write, uint8_t cmd2, uint8_t cmd2Zvk, KfpRgn a, KfpRgn b, uint8_t v) {
  W w = head(buf, addr, write, cmd2, cmd2Zvk, false);
  main_code(w, addr, a, b);
  w.b(v);
  return w.end();
}
int two_regions(uint8_t* buf, int addr, uint8_t cmd2, uint8_t cmd2Zvk, KfpRgn srcA, KfpRgn srcB, uint16_t first,
                uint16_t last, KfpRgn dstA, KfpRgn dstB, uint16_t dst, uint8_t option) {
  // A DME packet is 16 bytes here (5 header, 2 source, 4 range, 2 destination, 2 register, 1
  // option); a switcher packet is 32, since both of its region codes take 10.
  W w = head(buf, addr, true, cmd2, cmd2Zvk, false);
  main_code(w, addr, srcA, srcB);
  w.be16(first);
  w.be16(last);
  main_code(w, addr, dstA, dstB);
  w.be16(dst);
  w.b(option);
  return w.end();
}

void position(W& w, const uint8_t* tc, uint8_t index) {
  w.bytes(tc, 4);
  w.b(index);
}
// The edit range of a selection type.
void range(W& w, int type, const uint8_t* fromTc, uint8_t fromIndex, const uint8_t* toTc, uint8_t toIndex) {
  // Both tables hold two positions of five bytes, laid out as position() writes them. The whole
  // range runs from 00:59:00:00 index 0 to 02:01:00:00 index 0x7F, the same span that
  // TLKF_RCMD_KfDurPacked asks for.
  static constexpr uint8_t kWhole[10] = {0x00, 0x00, 0x59, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x7F};
  static constexpr uint8_t kCurrent[10] = {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Only type 2 looks at the caller's positions, so they may be null for the other types. Any type
  // other than 1 and 2 gets the current range.
  if (type == 2) {
    position(w, fromTc, fromIndex);
    position(w, toTc, toIndex);
  } else {
    w.bytes(type == 1 ? kWhole : kCurrent, 10);
  }
}
int edit_range(uint8_t* buf, int addr, uint8_t cmd2, const uint8_t* mode, int type, const uint8_t* fromTc,
               uint8_t fromIndex, const uint8_t* toTc, uint8_t toIndex) {
  W w = head(buf, addr, true, cmd2, cmd2, true);
  // The mode byte stands before the range and exists only for TLKF_WCMD_Modify; delete and copy
  // pass null and the range follows T directly.
  if (mode) w.b(*mode);
  range(w, type, fromTc, fromIndex, toTc, toIndex);
  return w.end();
}

// The multi-register packets: the switcher's lists above 10 entries take
// the two-byte count.
int multi(uint8_t* buf, int addr, uint8_t cmd2, uint8_t cmd2Zvk, const KfpRgn* a, const KfpRgn* b,
          const uint16_t* regs, int count) {
  // Other addresses, the macro one included, get no packet: 0 is returned and the buffer stays
  // untouched.
  if (addr != KFP_DME && addr != KFP_ZVK && addr != KFP_PNL) return 0;
  // A longer list would overflow the count and the send entry.
  const int limit = addr == KFP_ZVK ? KFP_MULTI_MAX_ZVK : KFP_MULTI_MAX;
  // An empty list passes and gives a header without entries. b is not required, since a null b
  // reads as an unselected second side for the DME.
  if (count < 0 || count > limit || (count > 0 && (!a || !regs))) {
    flog2("tl", WARN_PFX "keyframe list of %d entries refused (at most %d)\n", count, limit);
    return 0;
  }
  // A switcher entry takes 12 bytes (10 region, 2 register). Ten entries give a count of 4 + 120 =
  // 124, which still fits in 7 bits; eleven give 136, which does not.
  const bool wide = addr == KFP_ZVK && count > 10;
  W w{buf};
  w.b(1);
  w.b(0);
  // Room for the second count byte. It moves the address and everything after it up by one, which
  // the readers undo with their shift.
  if (wide) w.b(0);
  w.b(static_cast<uint8_t>(addr));
  w.b(setWCmdCode(addr));
  w.b(addr == KFP_ZVK ? cmd2Zvk : cmd2);
  w.b(table_id(addr));
  for (int i = 0; i < count; ++i) {
    const KfpRgn ra = a[i];
    // Only the DME has separate A and B regions; for the others b is ignored.
    const KfpRgn rb = addr == KFP_DME ? (b ? b[i] : nullptr) : ra;
    main_code(w, addr, ra, rb);
    w.be16(regs[i]);
  }
  if (!wide) return w.end();
  if (buf) {
    // The second byte stands for 128, and the first keeps its bit 7 as the mark of the wide form,
    // so this holds for counts from 128 to 255. Eleven entries: 139 - 3 = 136 = 0x88, read back as
    // 8 + 128 = 136.
    buf[1] = static_cast<uint8_t>(w.n - 3);
    buf[2] = 1;
  }
  return static_cast<int>(w.n);
}

// The count and the offset of the effect address (3 in the two-byte form).
bool count_of(PktView v, int* n, size_t* shift) {
  // Fails on fewer than two bytes, or on a wide count whose second byte is absent; the outputs are
  // not set then.
  if (!v.has(0, 2)) return false;
  if (v[1] & 0x80) {
    if (!v.has(2)) return false;
    *n = (v[1] & 0x7F) | ((v[2] & 0x7F) << 7);
    *shift = 1;
  } else {
    *n = v[1];
    *shift = 0;
  }
  return true;
}
// The header byte at pos (2 address, 3 CMD1, 4 CMD2, 5 table id).
int header_byte(const uint8_t* pkt, size_t size, size_t pos) {
  PktView v(pkt, size);
  int n;
  size_t shift;
  // pos counts as in the one-byte form. The bound is the size given by the caller, not the count
  // in the packet; -1 stands for a missing byte and cannot collide with a value.
  if (!count_of(v, &n, &shift) || !v.has(pos + shift)) return -1;
  return v[pos + shift];
}

}  // namespace

// The read codes. TLKF_ChkCmd recognises exactly these four, so a new code here needs a matching
// change there.
uint8_t setRCmdCode(int addr) {
  if (addr == KFP_DME) return 0x60;
  if (addr == KFP_ZVK) return 0x40;
  if (addr == KFP_PNL) return 0x70;
  return 0x30;
}
// Gives 0xE0 for the DME, 0xC0 for the switcher, 0xF0 for the panel and 0xB0 for the rest.
uint8_t setWCmdCode(int addr) { return static_cast<uint8_t>(setRCmdCode(addr) | 0x80); }

void TLKF_PnlCvtRgnCmd(KfpRgn pnl, uint8_t out[2]) {
  const uint16_t flags = word_at(pnl, 0), dev = word_at(pnl, 2), macro = word_at(pnl, 4);
  // Bit 7 is the macro bit, bits 4-6 are the flags, bits 0-3 are devices 8-11; device bits above
  // 11 are dropped. Macro 1, flags 2 and devices 0x0304 give A3 04.
  out[0] = static_cast<uint8_t>((macro & 1) << 7 | (flags & 7) << 4 | ((dev >> 8) & 0x0F));
  out[1] = static_cast<uint8_t>(dev);
}

// Returns the bytes written: 2 for the DME and the panel kinds, 10 for the switcher, and 0 with
// out untouched for another address. The caller provides the room.
int setMainRegionCode(uint8_t* out, int addr, KfpRgn a, KfpRgn b) {
  if (addr == KFP_DME) {
    // Bit 7 says that a further byte follows, and the B byte is sent even when B is empty. A =
    // 0x03 and B = 0x01 give 83 01.
    out[0] = static_cast<uint8_t>((w1(a) & 0xFF) | 0x80);
    out[1] = static_cast<uint8_t>(w1(b) & 0xFF);
    return 2;
  }
  if (addr == KFP_ZVK) {
    memset(out, 0, 10);
    // Only bytes 6, 7 and 9 carry selection bits; the rest stay 0. Word 1 = 0x1234 and word 2 =
    // 0x00FF give 33 34 00 12 in bytes 6 to 9.
    out[6] = static_cast<uint8_t>(w2(a) & 0x33);
    out[7] = static_cast<uint8_t>(w1(a));
    out[9] = static_cast<uint8_t>(w1(a) >> 8);
    return 10;
  }
  if (is_panel(addr)) {
    TLKF_PnlCvtRgnCmd(a, out);
    return 2;
  }
  return 0;
}

int setFullRegionCode(uint8_t* out, int addr, KfpRgn a, KfpRgn b) {
  // For the switcher nothing is added, so its full code equals its main code.
  int n = setMainRegionCode(out, addr, a, b);
  if (addr == KFP_DME) {
    // A bits 0-3, then B bits 0-3; each byte before a sub-code is marked.
    const uint16_t units = static_cast<uint16_t>((w1(a) & 0x0F) | (w1(b) & 0x0F) << 4);
    for (int i = 0; i < 8; ++i) {
      if (!(units & (1u << i))) continue;
      // The mark goes on the previous byte, so the last one ends the chain with bit 7 clear. A =
      // 0x03 and B = 0x01 select units 0, 1 and 4 and give 83 81 81 81 01.
      out[n - 1] |= 0x80;
      out[n++] = 1;
    }
  } else if (is_panel(addr)) {
    // Channels 0-15; only the sub-codes are chained.
    const uint16_t map = static_cast<uint16_t>(out[0] << 8 | out[1]);
    for (int i = 0; i < 16; ++i) {
      if (!(map & (1u << i))) continue;
      // The second main byte must not be marked, because its bit 7 belongs to the channel map. Map
      // 0x0005 gives 00 05 81 01.
      if (n > 2) out[n - 1] |= 0x80;
      out[n++] = 1;
    }
  }
  return n;
}

int TLKF_RCMD_StatTrigger(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x00); }
int TLKF_WCMD_RecallMode(uint8_t* buf, int addr, uint8_t mode) { return one(buf, addr, 0x01, mode); }
int TLKF_RCMD_RegExist(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x02); }
int TLKF_RCMD_MemoryRemain(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x03); }
int TLKF_RCMD_RegLockStat(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x04); }
int TLKF_WCMD_RunRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b) { return region(buf, addr, 0x05, 0xB5, a, b); }
int TLKF_WCMD_EditRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b) { return region(buf, addr, 0x06, 0xB6, a, b); }
int TLKF_WCMD_RefRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b) {
  // The reference region goes out as a main code to all addresses, without the sub-codes that the
  // run, edit and status regions carry.
  W w = head(buf, addr, true, 0x07, 0xB7, true);
  main_code(w, addr, a, b);
  return w.end();
}
int TLKF_RCMD_CurrentTime(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x08); }
int TLKF_RCMD_CurrentRegNo(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x09); }
int TLKF_RCMD_EditStat(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x0A); }
int TLKF_RCMD_ExeRunStat(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x0B); }
int TLKF_RCMD_RegAtrTrg(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x0D); }
int TLKF_WCMD_StatRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b) { return region(buf, addr, 0x0E, 0xB8, a, b); }
int TLKF_RCMD_NumOfKf(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x10); }
int TLKF_RCMD_CurrentKfNo(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x11); }
int TLKF_RCMD_RgnRunStat(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x12); }
int TLKF_RCMD_LoopStatus(uint8_t* buf, int addr) { return bare(buf, addr, false, 0x1D); }
// A read request that carries data. The timecodes are sent with the hours last, so 00 00 59 00 is
// 00:59:00:00.
int TLKF_RCMD_KfDurPacked(uint8_t* buf, int addr) {
  // From 00:59:00:00 to 02:01:00:00.
  static constexpr uint8_t kSpan[8] = {0x00, 0x00, 0x59, 0x00, 0x00, 0x00, 0x01, 0x02};
  W w = head(buf, addr, false, 0x1E, 0xBE, true);
  w.bytes(kSpan, 8);
  return w.end();
}
int TLKF_WCMD_Store(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg) {
  return reg_range(buf, addr, true, 0x20, 0xC0, a, b, {reg});
}
int TLKF_WCMD_CopyReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t first, uint16_t last, KfpRgn dstA,
                      KfpRgn dstB, uint16_t dst, uint8_t option) {
  return two_regions(buf, addr, 0x22, 0xC2, srcA, srcB, first, last, dstA, dstB, dst, option);
}
int TLKF_WCMD_MoveReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t first, uint16_t last, KfpRgn dstA,
                      KfpRgn dstB, uint16_t dst, uint8_t option) {
  return two_regions(buf, addr, 0x23, 0xC3, srcA, srcB, first, last, dstA, dstB, dst, option);
}
int TLKF_WCMD_SwapReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t first, uint16_t last, KfpRgn dstA,
                      KfpRgn dstB, uint16_t dst, uint8_t option) {
  return two_regions(buf, addr, 0x26, 0xC6, srcA, srcB, first, last, dstA, dstB, dst, option);
}
int TLKF_WCMD_DeleteReg(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last) {
  return reg_range(buf, addr, true, 0x24, 0xC4, a, b, {first, last});
}
int TLKF_WCMD_MergeReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t src, KfpRgn dstA, KfpRgn dstB,
                       uint16_t dst) {
  // Each region is followed by a single register, with no range and no option byte, so
  // two_regions() does not fit.
  W w = head(buf, addr, true, 0x25, 0xC5, false);
  main_code(w, addr, srcA, srcB);
  w.be16(src);
  main_code(w, addr, dstA, dstB);
  w.be16(dst);
  return w.end();
}
int TLKF_WCMD_LockReg(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last) {
  return reg_range(buf, addr, true, 0x27, 0xC7, a, b, {first, last});
}
int TLKF_WCMD_UnlockReg(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last) {
  return reg_range(buf, addr, true, 0x28, 0xC8, a, b, {first, last});
}
int TLKF_RCMD_DisAtr(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg) {
  return reg_range(buf, addr, false, 0x2A, 0xCA, a, b, {reg});
}
int TLKF_WCMD_DisAtr(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t second, uint16_t word) {
  // Shares CMD2 with the read above; the write bit in CMD1 and the two extra words set it apart.
  return reg_range(buf, addr, true, 0x2A, 0xCA, a, b, {first, second, word});
}
int TLKF_RCMD_RegAtr(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg) {
  return reg_range(buf, addr, false, 0x2B, 0xCB, a, b, {reg});
}
int TLKF_RCMD_VideoModeStat(uint8_t* buf, int addr, KfpRgn a, KfpRgn b) {
  return reg_range(buf, addr, false, 0x2C, 0xCC, a, b, {});
}
int TLKF_RCMD_RegUndo(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint8_t value) {
  return reg_byte(buf, addr, false, 0x2E, 0xCE, a, b, value);
}
int TLKF_WCMD_RegUndo(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint8_t value) {
  return reg_byte(buf, addr, true, 0x2E, 0xCE, a, b, value);
}
int TLKF_WCMD_RegLabel(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg, const uint8_t label[8]) {
  W w = head(buf, addr, true, 0x2F, 0xCF, false);
  main_code(w, addr, a, b);
  w.be16(reg);
  // Exactly 8 bytes are taken with no regard to a terminator, so a shorter label must be padded by
  // the caller. A null label sends eight zeros.
  w.bytes(label, 8);
  return w.end();
}
int TLKF_WCMD_Recall(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg) {
  // With T, unlike the store and delete commands. For the DME, switcher and panel the bytes equal
  // those of a multi recall with one entry; this builder also accepts the macro address, which
  // multi() refuses.
  W w = head(buf, addr, true, 0x31, 0xD0, true);
  main_code(w, addr, a, b);
  w.be16(reg);
  return w.end();
}
int TLKF_WCMD_MultiRecall(uint8_t* buf, int addr, const KfpRgn* a, const KfpRgn* b, const uint16_t* regs, int count) {
  return multi(buf, addr, 0x31, 0xD0, a, b, regs, count);
}
int TLKF_WCMD_MultiRunReg(uint8_t* buf, int addr, const KfpRgn* a, const KfpRgn* b, const uint16_t* regs, int count) {
  // Same layout and limits as the multi recall; only CMD2 differs.
  return multi(buf, addr, 0xB1, 0xD8, a, b, regs, count);
}
int TLKF_WCMD_DeleteRegByForce(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last) {
  return reg_range(buf, addr, true, 0x34, 0xD1, a, b, {first, last});
}
int TLKF_WCMD_Edit(uint8_t* buf, int addr, uint8_t mode) { return one(buf, addr, 0x40, mode); }
int TLKF_WCMD_DurMode(uint8_t* buf, int addr, uint8_t mode) { return one(buf, addr, 0x41, mode); }
int TLKF_WCMD_EditAuto(uint8_t* buf, int addr, uint8_t value) { return one(buf, addr, 0x44, value); }
int TLKF_WCMD_EffDurAbs(uint8_t* buf, int addr, const uint8_t tc[4]) { return with_tc(buf, addr, 0x50, tc); }
int TLKF_WCMD_EffDurTrim(uint8_t* buf, int addr, const uint8_t tc[4]) { return with_tc(buf, addr, 0x51, tc); }
int TLKF_WCMD_EffDelayAbs(uint8_t* buf, int addr, const uint8_t tc[4]) { return with_tc(buf, addr, 0x52, tc); }
int TLKF_WCMD_EffDelayTrim(uint8_t* buf, int addr, const uint8_t tc[4]) { return with_tc(buf, addr, 0x53, tc); }
int TLKF_WCMD_KfDurAbs(uint8_t* buf, int addr, const uint8_t tc[4]) { return with_tc(buf, addr, 0x56, tc); }
int TLKF_WCMD_KfDurTrim(uint8_t* buf, int addr, const uint8_t tc[4]) { return with_tc(buf, addr, 0x57, tc); }
int TLKF_WCMD_Append(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x60); }
int TLKF_WCMD_Insert(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x61); }
int TLKF_WCMD_Modify(uint8_t* buf, int addr, uint8_t mode, int type, const uint8_t* fromTc, uint8_t fromIndex,
                     const uint8_t* toTc, uint8_t toIndex) {
  return edit_range(buf, addr, 0x62, &mode, type, fromTc, fromIndex, toTc, toIndex);
}
int TLKF_WCMD_Delete(uint8_t* buf, int addr, int type, const uint8_t* fromTc, uint8_t fromIndex, const uint8_t* toTc,
                     uint8_t toIndex) {
  return edit_range(buf, addr, 0x63, nullptr, type, fromTc, fromIndex, toTc, toIndex);
}
int TLKF_WCMD_Copy(uint8_t* buf, int addr, int type, const uint8_t* fromTc, uint8_t fromIndex, const uint8_t* toTc,
                   uint8_t toIndex) {
  return edit_range(buf, addr, 0x64, nullptr, type, fromTc, fromIndex, toTc, toIndex);
}
int TLKF_WCMD_PasteBefore(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x65); }
int TLKF_WCMD_PasteAfter(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x66); }
int TLKF_WCMD_Undo(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x6F); }
int TLKF_WCMD_InsPause(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x72); }
int TLKF_WCMD_DelPause(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x73); }
int TLKF_WCMD_Loop(uint8_t* buf, int addr, int loop, uint16_t from, uint16_t to, uint8_t count, int countFlag) {
  W w = head(buf, addr, true, 0x74, 0x74, true);
  w.be16(from);
  w.be16(to);
  // Bit 7 carries the flag, leaving 7 bits for the count: count 3 with the flag set is sent as
  // 0x83.
  w.b(static_cast<uint8_t>(countFlag == 1 ? count | 0x80 : count));
  w.b(loop == 1 ? 0x80 : 0x00);
  w.b(loop == 1 ? 0x8F : 0x80);
  return w.end();
}
int TLKF_WCMD_GotoTcAbs(uint8_t* buf, int addr, const uint8_t tc[4], uint8_t index) {
  W w = head(buf, addr, true, 0x80, 0x80, true);
  position(w, tc, index);
  return w.end();
}
int TLKF_WCMD_GotoTcTrim(uint8_t* buf, int addr, const uint8_t tc[4], uint8_t index) {
  W w = head(buf, addr, true, 0x81, 0x81, true);
  position(w, tc, index);
  return w.end();
}
int TLKF_WCMD_Run(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x88); }
int TLKF_WCMD_Fader(uint8_t* buf, int addr, uint16_t value) {
  W w = head(buf, addr, true, 0x89, 0x89, true);
  w.be16(value);
  return w.end();
}
int TLKF_WCMD_RunDirection(uint8_t* buf, int addr, uint8_t direction) { return one(buf, addr, 0x8A, direction); }
// Three value bytes, then three mask bytes in the same order. The wrappers below each put one bit
// in the mask, whether it is to be set or cleared, and take any flag other than 1 as clear.
int TLKF_WCMD_RunMode(uint8_t* buf, int addr, const uint8_t values[3], const uint8_t masks[3]) {
  W w = head(buf, addr, true, 0x8B, 0x8B, true);
  w.bytes(values, 3);
  w.bytes(masks, 3);
  return w.end();
}
int TLKF_WCMD_NormRev(uint8_t* buf, int addr, int flag) {
  const uint8_t v[3] = {static_cast<uint8_t>(flag == 1 ? 0x02 : 0x00), 0, 0}, m[3] = {0x02, 0, 0};
  return TLKF_WCMD_RunMode(buf, addr, v, m);
}
int TLKF_WCMD_EffLoop(uint8_t* buf, int addr, int flag) {
  const uint8_t v[3] = {static_cast<uint8_t>(flag == 1 ? 0x20 : 0x00), 0, 0}, m[3] = {0x20, 0, 0};
  return TLKF_WCMD_RunMode(buf, addr, v, m);
}
int TLKF_WCMD_RewRun(uint8_t* buf, int addr, int flag) {
  const uint8_t v[3] = {0, static_cast<uint8_t>(flag == 1 ? 0x01 : 0x00), 0}, m[3] = {0, 0x01, 0};
  return TLKF_WCMD_RunMode(buf, addr, v, m);
}
int TLKF_WCMD_StopNextKf(uint8_t* buf, int addr, uint8_t value) { return one(buf, addr, 0x8C, value); }
int TLKF_WCMD_Stop(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x91); }
int TLKF_WCMD_Rewind(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x92); }
int TLKF_WCMD_FF(uint8_t* buf, int addr) { return bare(buf, addr, true, 0x93); }
int TLKF_WCMD_VPlay(uint8_t* buf, int addr, const uint8_t jog[3]) {
  W w = head(buf, addr, true, 0x94, 0x94, true);
  w.bytes(jog, 3);
  return w.end();
}

int TLKF_GetCmdLen(const uint8_t* pkt, size_t size) {
  int n;
  size_t shift;
  // This is the count as sent, not the packet's size: the whole packet is 2 bytes longer, or 3 in
  // the wide form. -1 means too few bytes.
  return count_of(PktView(pkt, size), &n, &shift) ? n : -1;
}
int TLKF_GetCmd(const uint8_t* pkt, size_t size) { return header_byte(pkt, size, 3); }
int TLKF_ChkCmd(const uint8_t* pkt, size_t size) {
  const int c = TLKF_GetCmd(pkt, size);
  if (c < 0) return -1;
  // The first mask matches 0x40 and 0x60, the second 0x30 and 0x70: the four read codes. The
  // result is 0 for a read, 1 for any other code and -1 for a packet too short to tell.
  return ((c & 0xDF) == 0x40 || (c & 0xBF) == 0x30) ? 0 : 1;
}
int TLKF_GetCmdID(const uint8_t* pkt, size_t size) { return header_byte(pkt, size, 4); }
// Holds the table id only for commands built with T; for the others this is the first byte of the
// region code.
int TLKF_GetCmdTableID(const uint8_t* pkt, size_t size) { return header_byte(pkt, size, 5); }
const uint8_t* TLKF_GetCmdData(const uint8_t* pkt, size_t size) {
  PktView v(pkt, size);
  int n;
  size_t shift;
  // Null also when the packet ends at T, as the bare commands do. Otherwise the result points into
  // the caller's packet and lives no longer than it.
  if (!count_of(v, &n, &shift) || !v.has(6 + shift)) return nullptr;
  return pkt + 6 + shift;
}

// Reduces the two region bytes at pos (counted as in the one-byte form) and returns them in out
// and in the packet itself. Returns 0 with nothing changed when out is null or the bytes are not
// there.
int TLKF_GetReginId(uint8_t* pkt, size_t size, size_t pos, uint8_t out[2], int kind) {
  PktView v(pkt, size);
  int n;
  size_t shift;
  if (!out || !count_of(v, &n, &shift) || !v.has(pos + shift, 2)) return 0;
  const TimelineSlots& s = Timeline_Slots();
  // An unset slot counts as mode off, so this works before the slots are filled.
  const bool modes = (s.KF_pnlStup_getDmeDpdlMode && s.KF_pnlStup_getDmeDpdlMode()) ||
                     (s.KF_zvkCmd_SetupSys_Ope_Qde_3GMode && s.KF_zvkCmd_SetupSys_Ope_Qde_3GMode());
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t b = pkt[pos + shift + i];
    // Without a mode the low four bits remain and bit 7 is lost. With one, bit 7 is kept and kinds
    // 4 and 6 move bits 0-1 up to bits 2-3: 0x81 becomes 0x84, while the other kinds leave it at
    // 0x81.
    uint8_t r;
    if (!modes)
      r = b & 0x0F;
    else if (kind == 4 || kind == 6)
      r = static_cast<uint8_t>(((b << 2) & 0x0C) | (b & 0x80));
    else
      r = b & 0x83;
    out[i] = r;
    // The packet is overwritten, so run this once per packet: for kinds 4 and 6 with a mode on, a
    // second pass would turn 0x84 into 0x80 and lose the selection.
    pkt[pos + shift + i] = r;
  }
  return 1;
}

// Returns the length of the region code at the start of the bytes, so that a caller can find what
// follows it; 0 means a broken-off code or an address without one.
int TLKF_GetFullRgnLen(int addr, const uint8_t* code, size_t size) {
  PktView v(code, size);
  // Up to and including the first byte from `from` on whose bit 7 is
  // clear; 0 when the chain runs past the bytes.
  auto chain_end = [&](size_t from) -> int {
    for (size_t i = from; v.has(i); ++i)
      if (!(v[i] & 0x80)) return static_cast<int>(i + 1);
    return 0;
  };
  if (addr == KFP_DME) {
    if (!v.has(0)) return 0;
    // A first byte with bit 7 clear is a complete code of one byte. Otherwise the chain is
    // followed from the second byte: 83 81 81 81 01 has length 5.
    return (v[0] & 0x80) ? chain_end(1) : 1;
  }
  if (addr == KFP_ZVK || is_panel(addr)) {
    if (!v.has(0, 2)) return 0;
    // An empty map has no sub-codes, so looking for a chain would run into the data behind it.
    // Otherwise the chain starts after the two map bytes, whose own bit 7 is no mark: 00 05 81 01
    // has length 4.
    if (v[0] == 0 && v[1] == 0) return 2;
    return chain_end(2);
  }
  return 0;
}
