// ROV3 decode walk, lookup, start values, generic store and request
// functions, primitive code conversion.
#include "cmd_ctrl/zvkxcmd.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/flog.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"

// Turns received ROV3 packets into a stored image with change flags, and builds the read requests
// that ask for flagged items. A table tree drives decoding: each level matches a packet byte and
// adds its image and flag offsets, until a leaf's decoder stores the packet. Flags are set on the
// way back, after the leaf has succeeded. The lookup follows the same path but also matches read
// forms and variant codes, and only returns the leaf and its offsets. The request side works from
// per-element flags, clearing each one once its request is sent.
uint8_t ME_CFG_PGM_PVW_KEY_SETUP[kMeCfgKeySetupBytes];

namespace {

constexpr int kMaxRequest = 258;  // byte 2 holds length - 3

// The four sub-tables reached at byte 4 whose path continues at byte 8.
const ZVK_CMD_TBL* const kWide[] = {ZvkXcTbl_DME_WIPE_CH_AN, ZvkXcTbl_DME_WIPE_CH_SW, ZvkXcTbl_DME_WIPE_SW,
                                    ZvkXcTbl_RESIZE};

int length16(const PktView& p) { return p.be16(1); }

// True when the packet's own length lies within the bytes received.
bool whole(const PktView& p, const char* who) {
  // The length field counts the bytes after byte 2, so a packet of length 7 takes 10 bytes. The
  // size test comes first because the length itself sits in bytes 1 and 2.
  if (p.size() >= 3 && p.has(0, static_cast<size_t>(length16(p)) + 3)) return true;
  flog_err("cmd", "%s: packet of %u bytes runs past the %zu received\n", who, length16(p) + 3u, p.size());
  return false;
}

// Fix-ups of a stored copy (copy byte k = packet byte k + 1).
uint8_t dme_monitor_bits(uint8_t c) {
  // The low nibble moves up, bits 4 to 6 land in bits 1 to 3, and bit 7 drops to bit 0. For
  // example 0x95 gives 0x50 | 0x02 | 0x01 = 0x53.
  return static_cast<uint8_t>((c & 0x0F) << 4 | ((c >> 4) & 0x07) << 1 | c >> 7);
}

void fixup_single(const PktView& pkt, PktSpan copy) {
  if (pkt[3] == 0xA0 && pkt[4] == 0xA3) {  // DME monitor
    copy.rotl(5, 3);
    copy.rotl(7, 3);
    // A short packet may end before this byte, so its presence in the copy is tested before it is
    // read and rewritten.
    if (copy.has(6)) copy.set(6, dme_monitor_bits(copy[6]));
    if (copy.has(8)) copy.set(8, dme_monitor_bits(copy[8]));
  } else if (pkt[3] == 0x82 && pkt[4] == 0xA0) {  // preview
    copy.swap2(4);
  }
}

void fixup_index(const PktView& pkt, PktSpan copy) {
  if (pkt[4] == 0xA0) {  // video-processor setup
    copy.swap2(5);
    // Copy offset 7 is packet bytes 8 and 9; they are swapped only when packet byte 5 is 0x88 to
    // 0x8C.
    if (pkt[5] >= 0x88 && pkt[5] <= 0x8C) copy.swap2(7);
  } else if (pkt[4] == 0xA4) {  // wipe setup
    copy.swap2(6);
  }
}

// Stores length + 2 bytes from packet byte 1 at `dst` (room `room`),
// stored length into panel order.  Null span when it does not fit.
PktSpan store(int length, const PktView& packet, uint8_t* dst, uint64_t room) {
  // The copy holds the two length bytes plus the payload and leaves out byte 0. Length 7 gives 9
  // bytes, packet bytes 1 to 9.
  const size_t n = static_cast<size_t>(length) + 2;
  if (length < 0 || !dst || n > room || !packet.has(1, n)) return PktSpan();
  packet.copy(1, dst, n);
  PktSpan copy(dst, n);
  copy.swap2(0);
  return copy;
}

const ZVK_CMD_TBL* me_item(uint8_t code) {
  // Entries with a sub-table are passed over, so a branch sharing the code is not taken for a
  // storable item.
  for (auto& e : ZvkXcTbl_ME)
    if (e.code == code && !e.sub) return &e;
  return nullptr;
}

// PrimNoConvTbl from its runs of consecutive codes.
struct PrimRun {
  uint16_t first, last;
};
// Both ends of a run are included. The runs must stay in ascending order without overlap, because
// SspPrimToPnlPrimNo does a binary search on the expanded table.
constexpr PrimRun kPrimRuns[] = {
    {0x0000, 0x009F}, {0x0400, 0x0413}, {0x0480, 0x048F}, {0x0800, 0x0801}, {0x0810, 0x0810}, {0x0820, 0x0827},
    {0x0900, 0x0901}, {0x0910, 0x0910}, {0x0920, 0x0927}, {0x0A00, 0x0A01}, {0x0A20, 0x0A27}, {0x0B00, 0x0B01},
    {0x0B20, 0x0B27}, {0x0C00, 0x0C01}, {0x0C20, 0x0C27}, {0x0D00, 0x0D01}, {0x0D20, 0x0D27}, {0x5000, 0x5013},
    {0x5080, 0x5083}, {0x5100, 0x5107}, {0x7B00, 0x7B03},
};
struct PrimTable {
  uint16_t code[kPrimNoCount] = {};
  int count = 0;
  constexpr PrimTable() {
    for (const PrimRun& r : kPrimRuns)
      for (unsigned c = r.first; c <= r.last && count < kPrimNoCount; ++c) code[count++] = static_cast<uint16_t>(c);
  }
};
constexpr PrimTable kPrim;
// Too few codes would leave zeros at the end of the array and break its sorted order, so the build
// stops instead.
static_assert(kPrim.count == kPrimNoCount, "primitive table");

}  // namespace

const uint16_t (&PrimNoConvTbl)[kPrimNoCount] = kPrim.code;

int SspPrimToPnlPrimNo(uint16_t code) {
  const uint16_t* end = PrimNoConvTbl + kPrimNoCount;
  const uint16_t* it = std::lower_bound(PrimNoConvTbl, end, code);
  // The result is the code's place in the table, with kPrimNoCount meaning not found. The first
  // run fills places 0 to 159, so 0x0400 gives 160 and 0x0480 gives 180.
  return it != end && *it == code ? static_cast<int>(it - PrimNoConvTbl) : kPrimNoCount;
}

// ---- wide paths ----------------------------------------------------------------------
void zvkXCmd_RegisterWidePaths() {
  for (const ZVK_CMD_TBL* t : kWide) zvkCmd_RegisterWidePath(t);
}

bool zvkXCmd_IsWidePath(const ZVK_CMD_TBL* sub_table) {
  // Compares addresses, not contents, so a table entry must point at the listed array itself to
  // count as wide.
  return sub_table && std::find(std::begin(kWide), std::end(kWide), sub_table) != std::end(kWide);
}

// ---- decode ------------------------------------------------------------------------
int zvkXCmd_decode(const PktView& packet, int position, const ZVK_CMD_TBL* node, int mode, uint32_t* flags,
                   uint8_t* image, uint8_t* follow_up) {
  if (!node || !flags || !image || position < 3) return 0;
  if (!whole(packet, "zvkXCmd_decode")) return 0;
  const int length = length16(packet);
  // The last packet byte has index length + 2.
  if (position > length + 2) return 0;  // the path runs past the packet
  uint8_t* start = image + node->image_offset;
  uint32_t* area = flags + node->flag_offset;
  const CmdIndex* hit = cmd_bsearch(packet[static_cast<size_t>(position)], node->index, node->children);
  if (!hit || hit->pos >= node->children) return 0;
  const ZVK_CMD_TBL* child = &node->sub[hit->pos];
  int r;
  if (child->children) {
    // The decoder or next level must see the same byte as in zvkXCmd_getTable, so this step and
    // the one there have to change together.
    int next = position == 4 && zvkXCmd_IsWidePath(child->sub) ? 8 : position + 1;
    r = zvkXCmd_decode(packet, next, child, mode, area, start, follow_up);
  } else {
    const uint64_t c = child->count, s = child->size;
    const bool prim_info = packet[3] == 0xA1 && packet[4] == 0xB0;
    // An indexed leaf shares its size among its elements, so the packet is measured against one
    // share: size 640 with count 10 allows lengths below 64. Packets with bytes 0xA1 0xB0 are
    // measured against the whole size.
    const uint64_t limit = c == 0 || prim_info ? s : s / c;
    r = 0;
    const bool fits = (child->flags & kCmdFlagUnstored) || static_cast<uint64_t>(length) < limit;
    if (fits && child->decode)
      r = child->decode(packet, position + 1, mode, area + child->flag_offset, c, start + child->image_offset, s);
    // No decoder of this set leaves a packet of the other set behind.
    if (follow_up) follow_up[0] = 0;
  }
  if (r != 1) return 0;
  // Each level sets its own child's bit as the recursion unwinds, so one stored leaf marks the
  // whole path from the root.
  cmd_flag_set(area, hit->pos);
  return 1;
}

// ---- lookup ------------------------------------------------------------------------
const ZVK_CMD_TBL* zvkXCmd_getTable(const PktView& packet, int position, const ZVK_CMD_TBL* node,
                                    uint64_t* flag_offset, uint64_t* image_offset, uint16_t* variant) {
  // Offsets are summed locally and added to the caller's values only on a hit, so the caller must
  // start them at a known value, and a failed lookup leaves them untouched.
  uint64_t fo = 0, io = 0;
  uint16_t var = variant ? *variant : 0;
  const int length = length16(packet);
  while (node && node->sub) {
    fo += node->flag_offset;
    io += node->image_offset;
    if (position < 0 || !packet.has(static_cast<size_t>(position))) return nullptr;
    const unsigned raw = packet[static_cast<size_t>(position)];
    const ZVK_CMD_TBL* hit = nullptr;
    // A linear scan is used because the byte to compare depends on each child's flags.
    for (uint64_t i = 0; i < node->children && !hit; ++i) {
      const ZVK_CMD_TBL& ch = node->sub[i];
      unsigned b = raw;
      uint16_t v = 0;
      if (position == 4) {
        if (ch.flags & kCmdFlagVar3) {
          // Bit 3 is forced on as well, so 0x23 and 0x2B both match code 0xAB, and the variant
          // records that this form was used.
          b |= 0x88;
          v = 1u << 3;
        } else {
          // Requests go out with bit 7 of byte 4 cleared by zvkXCmd_encBody; setting it here lets
          // 0x20 and 0xA0 find the same entry.
          b |= 0x80;
        }
      } else if (position == 5 && (node->flags & kCmdFlagVar4) && (b & 0x80)) {
        b |= 0x08;
        v = 1u << 4;
      } else if (position == 8 && (node->flags & kCmdFlagVar4) && b == 0x40 && packet[4] == 0xE3) {
        b = 0x48;
        v = 1u << 4;
      }
      if (b == ch.code) {
        hit = &ch;
        var |= v;
      }
    }
    if (!hit) return nullptr;
    if (!hit->children) {
      if (flag_offset) *flag_offset += fo + hit->flag_offset;
      if (image_offset) *image_offset += io + hit->image_offset;
      if (variant) *variant = var;
      return hit;
    }
    // Stops when this was the last packet byte: with length 5 that is byte 7, and a deeper level
    // would have nothing to match.
    if (position - 2 >= length) return nullptr;
    position = position == 4 && zvkXCmd_IsWidePath(hit->sub) ? 8 : position + 1;
    node = hit;
  }
  return nullptr;
}

// ---- start values ------------------------------------------------------------------
void zvkXCmd_initBuf() {
  const ZVK_CMD_TBL* i96 = me_item(0x96);
  const ZVK_CMD_TBL* i98 = me_item(0x98);
  if (!i96 || !i98) return;
  // Bytes per element. Both counts must be non-zero.
  const uint64_t e96 = i96->size / i96->count, e98 = i98->size / i98->count;
  for (int unit = 1; unit <= kZvkUnits; ++unit) {
    uint8_t* img = ZvkXBuf_TallyUnit(unit);
    for (int me = 0; me < 6; ++me) {
      uint8_t* base = img + kZvkXMeBase + static_cast<size_t>(me) * kZvkXMeBytes;
      uint8_t* t96 = base + i96->image_offset;
      uint8_t* t98 = base + i98->image_offset;
      // Offsets inside an element follow the layout of store(), where offset 7 is packet byte 8.
      auto trans = [&](uint64_t e) { t96[e * e96 + 7] = 1; };
      auto rate = [&](uint64_t e, uint8_t lo) {
        t98[e * e98 + 8] = 0x00;
        t98[e * e98 + 9] = lo;
      };
      trans(0);
      for (uint64_t e = 32; e <= 39; ++e) trans(e);
      for (uint64_t e = 0; e <= 2; ++e) rate(e, 0x30);
      for (uint64_t e = 96; e <= 119; ++e) rate(e, 0x30);
      // The first of the six blocks gets one more entry in each item.
      if (me == 0) {
        trans(2);
        rate(6, 0x31);
      }
    }
  }
}

void TransMeConfigInit() { memset(ME_CFG_PGM_PVW_KEY_SETUP, 0, sizeof ME_CFG_PGM_PVW_KEY_SETUP); }

// ---- generic store -------------------------------------------------------------------
int zvkXCmd_decStd(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                   uint8_t* destination, uint64_t size) {
  if (!whole(packet, "zvkXCmd_decStd")) return 0;
  const int length = length16(packet);
  // Makes sure the byte at `position` exists: position 5 needs a length of at least 3.
  if (length < position - 2) return 0;
  if (count != 0)
    return zvkXCmd_decIndex(packet[static_cast<size_t>(position)], packet, mode, element_flags, count, destination,
                            size);
  // Mark mode reports success without storing, which is enough for the decode walk to set its
  // flags.
  if (mode == kZvkModeMark) return 1;
  PktSpan copy = store(length, packet, destination, size);
  if (!copy.data()) return 0;
  fixup_single(packet, copy);
  return 1;
}

int zvkXCmd_decIndex(int index, const PktView& packet, int mode, uint32_t* element_flags, uint64_t count,
                     uint8_t* destination, uint64_t size) {
  if (count == 0 || index < 0 || static_cast<uint64_t>(index) >= count) return 0;
  if (mode == kZvkModeMark) {
    if (element_flags) cmd_flag_set(element_flags, static_cast<uint64_t>(index));
    return 1;
  }
  if (!whole(packet, "zvkXCmd_decIndex")) return 0;
  const uint64_t e = size / count;
  // The room passed is one element, so an oversized packet is refused rather than spilling into
  // the next element.
  PktSpan copy = store(length16(packet), packet, destination + static_cast<uint64_t>(index) * e, e);
  if (!copy.data()) return 0;
  // Set only after the copy succeeded, so a refused packet does not mark its element as changed.
  if (element_flags) cmd_flag_set(element_flags, static_cast<uint64_t>(index));
  fixup_index(packet, copy);
  return 1;
}

int zvkXCmd_decStd_1byte_Skip(const PktView& packet, int position, int mode, uint32_t* element_flags,
                              uint64_t count, uint8_t* destination, uint64_t size) {
  if (count == 0) return zvkXCmd_decStd(packet, position, mode, element_flags, count, destination, size);
  if (!whole(packet, "zvkXCmd_decStd_1byte_Skip")) return 0;
  if (length16(packet) < position - 1) return 0;  // the index byte after `position`
  return zvkXCmd_decIndex(packet[static_cast<size_t>(position) + 1], packet, mode, element_flags, count,
                          destination, size);
}

int zvkxcmd_dec_std_change_bc(int length, const PktView& packet, uint8_t* destination, uint64_t size) {
  return store(length, packet, destination, size).data() ? 1 : 0;
}

int zvkxcmd_dec_std_change_bc_index(int index, int length, const PktView& packet, uint64_t count,
                                    uint8_t* destination, uint64_t size) {
  if (count == 0 || index < 0 || static_cast<uint64_t>(index) >= count || !destination) return 0;
  const uint64_t e = size / count;
  return store(length, packet, destination + static_cast<uint64_t>(index) * e, e).data() ? 1 : 0;
}

int zvkxcmd_dec_sys_set_message_data(int index, int length, const PktView& packet, uint64_t count,
                                     uint8_t* destination, uint64_t size) {
  return zvkxcmd_dec_std_change_bc_index(index, length, packet, count, destination, size);
}

int zvkxcmd_dec_read_write_check(int mode, int low, int high, int length) {
  // Returns 2 when the length is too short for the mode, otherwise 0 for mode 1 and 1 for other
  // modes.
  if (mode == 1) return length >= high ? 0 : 2;
  return length >= low ? 1 : 2;
}

// ---- generic requests ------------------------------------------------------------------
int zvkXCmd_encStd(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                   uint64_t count, const uint8_t* source, uint64_t size) {
  if (!buffer || !budget || position < 5 || position >= kMaxRequest) return 0;
  buffer[0] = kRov3Pid;
  const uint8_t cmd = buffer[4];
  // These commands carry a zero byte before the index, the layout zvkXCmd_decStd_1byte_Skip reads.
  // The test needs bit 7 of byte 4 set, and sending clears it, so a caller reusing the buffer must
  // write byte 4 again.
  if (buffer[3] == 0xA0 && (cmd == 0xA0 || cmd == 0xA3 || cmd == 0xA8 || cmd == 0xA9)) buffer[position++] = 0;
  if (count == 0) {
    if (*budget <= 0) return 0;
    --*budget;
    return zvkXCmd_encBody(host, buffer, position, mode, source, size);
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!element_flags || !cmd_flag_test(element_flags, i)) continue;
    if (i > 0xFF) {
      // One index byte cannot name this element: nothing to ask for.
      cmd_flag_clear(element_flags, i);
      continue;
    }
    // With the budget spent, the remaining flags stay set and a later call can carry on from them.
    if (*budget <= 0) return 0;
    buffer[position] = static_cast<uint8_t>(i);
    if (zvkxcmd_std_enc_body(static_cast<int>(i), host, buffer, position + 1, mode, budget, element_flags, count,
                             source, size) != 1)
      return 0;
  }
  return 1;
}

int zvkXCmd_encBody(int host, uint8_t* buffer, int length, int mode, const uint8_t* source, uint64_t size) {
  // Only read requests are built for this set.
  if (mode != 0 || !buffer || length < 5 || length > kMaxRequest) return 0;
  buffer[4] &= 0x7F;
  buffer[1] = 0;
  // A 6-byte request stores 3 here; the cap of 258 keeps the value within one byte.
  buffer[2] = static_cast<uint8_t>(length - 3);
  return DuvCmd_Send(host, buffer, length, 2, 0) == 1 ? 1 : 0;
}

int zvkxcmd_std_enc_body(int index, int host, uint8_t* buffer, int length, int mode, int* budget,
                         uint32_t* element_flags, uint64_t count, const uint8_t* source, uint64_t size) {
  if (count == 0 || index < 0 || static_cast<uint64_t>(index) >= count) return 0;
  const uint64_t e = size / count;
  const uint8_t* src = source ? source + static_cast<uint64_t>(index) * e : nullptr;
  if (zvkXCmd_encBody(host, buffer, length, mode, src, e) != 1) return 0;
  // Flag and budget change only after a successful send, so a failed request stays pending and
  // costs nothing.
  if (element_flags) cmd_flag_clear(element_flags, static_cast<uint64_t>(index));
  if (budget) --*budget;
  return 1;
}
