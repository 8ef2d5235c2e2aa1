// Codec engine of the switcher command sets: index, decode walk, generic
// store with its fix-ups, link-start flags, request walk and lookup.
#include "duv_cmd/zvkcmd.h"

#include <cstring>

#include "common/flog.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/cmd_tree.h"

namespace {

constexpr int kPosMax = 1023;  // last usable request buffer position
constexpr size_t kLevelBuf = 1032;

// Fix-ups of a stored answer, by packet byte 3 (the command) and byte 4,
// in packet byte positions: each the inverse of the send conversion of
// that command.  Only bytes actually stored are touched.
struct Fixup {
  bool array;
  uint8_t b3, lo, hi;
  uint8_t swap1, swap2;     // 0: none
  uint8_t brev_at, brev_n;  // bit-reverse brev_n bytes from brev_at
};
const Fixup kFixups[] = {
    {false, 0x81, 0x18, 0x18, 7, 0, 0, 0}, {false, 0x81, 0x19, 0x19, 6, 0, 0, 0},
    {false, 0x81, 0x83, 0x83, 5, 0, 0, 0}, {false, 0x81, 0x85, 0x85, 5, 0, 0, 0},
    {false, 0x90, 0x00, 0x00, 5, 0, 0, 0}, {false, 0x90, 0x88, 0x8D, 5, 0, 0, 0},
    {false, 0x90, 0x99, 0x9A, 5, 0, 0, 0}, {false, 0x90, 0xA8, 0xAC, 5, 0, 0, 0},
    {false, 0x90, 0xAF, 0xAF, 5, 0, 0, 0}, {false, 0x90, 0xB9, 0xBD, 5, 0, 0, 0},
    {false, 0x90, 0xCA, 0xCB, 5, 0, 0, 0}, {false, 0x90, 0xDE, 0xDE, 5, 0, 0, 0},
    {false, 0x90, 0x8E, 0x8E, 5, 7, 0, 0}, {false, 0x91, 0x0C, 0x0C, 5, 7, 0, 0},
    {false, 0x98, 0xAF, 0xAF, 5, 0, 0, 0}, {false, 0x98, 0xF8, 0xF8, 5, 0, 0, 0},
    {false, 0xA2, 0x00, 0xFF, 0, 0, 4, 4}, {false, 0xA3, 0x00, 0xFF, 0, 0, 4, 2},
    {false, 0xA8, 0x00, 0xFF, 6, 8, 0, 0},
    {true, 0x80, 0x81, 0x81, 5, 0, 0, 0}, {true, 0xA0, 0x88, 0x8C, 6, 0, 0, 0},
    {true, 0xA4, 0x88, 0x88, 6, 0, 0, 0}, {true, 0xC0, 0x00, 0xFF, 14, 0, 0, 0},
    {true, 0xC1, 0x00, 0xFF, 6, 0, 0, 0}, {true, 0xC2, 0x00, 0xFF, 6, 0, 0, 0},
};

// Applies the fix-up of the packet's command to its stored copy (stored
// bytes = packet bytes 1 .. stored).
void fixup(bool array, const PktView& pkt, uint8_t* copy, size_t stored) {
  const uint8_t b3 = pkt[3], b4 = pkt[4];
  for (const Fixup& f : kFixups) {
    if (f.array != array || f.b3 != b3 || b4 < f.lo || b4 > f.hi) continue;
    PktSpan c(copy, stored);  // copy index = packet position - 1
    if (f.swap1) c.swap2(f.swap1 - 1u);
    if (f.swap2) c.swap2(f.swap2 - 1u);
    if (f.brev_n)
      for (unsigned i = 0; i < f.brev_n; ++i) c.bitrev(f.brev_at - 1u + i);
    return;
  }
}

// True when the packet's own length (byte 1 + 2 bytes) lies within what
// was received; otherwise a line and false.
bool whole(const PktView& pkt, const char* who) {
  if (pkt.size() >= 2 && pkt.has(0, static_cast<size_t>(pkt[1]) + 2)) return true;
  flog_err("cmd", "%s: packet of %u bytes runs past the %zu received\n", who, pkt[1] + 2u, pkt.size());
  return false;
}

const ZVK_CMD_TBL* g_wide[4];

}  // namespace

// ---- index -----------------------------------------------------------------------
int cmd_qsort_cmp(const void* a, const void* b) {
  auto x = static_cast<uint32_t>(static_cast<const CmdIndex*>(a)->code);
  auto y = static_cast<uint32_t>(static_cast<const CmdIndex*>(b)->code);
  return static_cast<int>(x - y);
}

const CmdIndex* cmd_bsearch(uint64_t code, const CmdIndex* index, uint64_t count) {
  if (!index || count == 0) return nullptr;
  uint64_t lo = 0, hi = count;  // first entry with code >= the key
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (index[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count && index[lo].code == code ? &index[lo] : nullptr;
}

void zvkCmd_initTable(ZVK_CMD_TBL* table) { cmdtree::BuildIndex(table); }
void zvkCmd_FreeTable(ZVK_CMD_TBL* table) { cmdtree::FreeIndex(table); }

int zvkCmd_RegisterWidePath(const ZVK_CMD_TBL* sub_table) {
  for (auto& w : g_wide) {
    if (w == sub_table) return 0;
    if (!w) {
      w = sub_table;
      return 0;
    }
  }
  return -1;
}

bool zvkCmd_IsWidePath(const ZVK_CMD_TBL* sub_table) {
  if (!sub_table) return false;
  for (auto* w : g_wide)
    if (w == sub_table) return true;
  return false;
}

// ---- decode ------------------------------------------------------------------------
int zvkCmd_decode(const PktView& packet, int position, const ZVK_CMD_TBL* node, int mode, uint32_t* flags,
                  uint8_t* image) {
  if (!node || !flags || !image || position < 0) return 0;
  uint8_t* start = image + node->image_offset;
  uint32_t* area = flags + node->flag_offset;
  if (!packet.has(static_cast<size_t>(position))) {
    whole(packet, "zvkCmd_decode");
    return 0;
  }
  uint64_t i = 0;
  const ZVK_CMD_TBL* child = cmdtree::Child(node, packet[static_cast<size_t>(position)], &i);
  if (!child) return 0;
  int r;
  if (child->children) {
    r = zvkCmd_decode(packet, position + 1, child, mode, area, start);
  } else {
    uint64_t limit = child->count ? child->size / child->count : child->size;
    if (packet[1] >= limit || !child->decode) return 0;
    if (!whole(packet, "zvkCmd_decode")) return 0;
    r = child->decode(packet, position + 1, mode, area + child->flag_offset, child->count,
                      start + child->image_offset, child->size);
  }
  if (r != 1) return 0;
  cmd_flag_set(area, i);
  return 1;
}

int zvkCmd_decStd(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                  uint8_t* destination, uint64_t size) {
  const int len = packet[1];
  if (count > 1) {
    if (len < position - 1) return 0;
    return zvkCmd_decIndex(packet[static_cast<size_t>(position)], packet, mode, element_flags, count, destination,
                           size);
  }
  if (mode == kZvkModeMark) return len >= position - 2 ? 1 : 0;
  if (len < position - 1 || static_cast<uint64_t>(len) + 1 > size) return 0;
  if (!whole(packet, "zvkCmd_decStd")) return 0;
  packet.copy(1, destination, static_cast<size_t>(len) + 1);
  fixup(false, packet, destination, static_cast<size_t>(len) + 1);
  return 1;
}

int zvkCmd_decIndex(int index, const PktView& packet, int mode, uint32_t* element_flags, uint64_t count,
                    uint8_t* destination, uint64_t size) {
  if (count == 0 || index < 0 || static_cast<uint64_t>(index) >= count) return 0;
  if (mode == kZvkModeMark) {
    cmd_flag_set(element_flags, static_cast<uint64_t>(index));
    return 1;
  }
  const uint64_t e = size / count;
  const unsigned len = packet[1];
  if (e == 0 || len > e - 1) return 0;
  if (!whole(packet, "zvkCmd_decIndex")) return 0;
  cmd_flag_set(element_flags, static_cast<uint64_t>(index));
  uint8_t* elem = destination + static_cast<uint64_t>(index) * e;
  packet.copy(1, elem, len + 1);
  fixup(true, packet, elem, len + 1);
  return 1;
}

// ---- link start --------------------------------------------------------------------
void zvkCmd_initRead(const ZVK_CMD_TBL* root, uint32_t* flags, uint8_t* image) {
  if (root && flags) cmdtree::FlagInitRead(root, flags);
  if (auto f = DuvCmdSlots_Get().SubSnapshotInitDt) f();
}

void zvkXCmd_initRead(const ZVK_CMD_TBL* root, uint32_t* flags, uint8_t* image) {
  if (root && flags) cmdtree::FlagInitRead(root, flags);
  if (auto f = DuvCmdSlots_Get().SubSnapshotXInitDt) f();
}

// ---- requests ----------------------------------------------------------------------
int zvkCmd_encode(int host, uint8_t* buffer, int position, const ZVK_CMD_TBL* node, int mode, int* budget,
                  uint32_t* flags, const uint8_t* image) {
  if (!node || !buffer || !budget || !flags || !image || !node->sub) return 1;
  uint32_t* area = flags + node->flag_offset;
  const uint8_t* start = image + node->image_offset;
  const uint8_t need = mode == 0 ? kCmdFlagRequest : kCmdFlagResend;
  for (uint64_t i = 0; i < node->children; ++i) {
    if (!cmd_flag_test(area, i)) continue;
    const ZVK_CMD_TBL& child = node->sub[i];
    if (!(child.flags & need)) {
      cmd_flag_clear(area, i);
      continue;
    }
    if (position < 0 || position > kPosMax) {
      flog2("cmd", "ZvkCmd data OverFlow\n");
      return 1;
    }
    buffer[position] = child.code;
    int r = 1;
    if (child.children) {
      uint8_t level[kLevelBuf] = {};
      memcpy(level, buffer, static_cast<size_t>(position) + 1);
      int next = position + (zvkCmd_IsWidePath(child.sub) ? 4 : 1);
      r = zvkCmd_encode(host, level, next, &child, mode, budget, area, start);
    } else if (child.encode) {
      r = child.encode(host, buffer, position + 1, mode, budget, area + child.flag_offset, child.count,
                       start + child.image_offset, child.size);
    }
    if (r != 1) return 0;
    cmd_flag_clear(area, i);
  }
  return 1;
}

int zvkCmd_encStd(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                  uint64_t count, const uint8_t* source, uint64_t size) {
  buffer[0] = 3;
  if (count <= 1) {
    if (*budget <= 0) return 0;
    --*budget;
    return zvkCmd_encBody(host, buffer, position, mode, source, size);
  }
  const uint64_t e = size / count;
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(element_flags, i)) continue;
    if (*budget <= 0) return 0;
    buffer[position] = static_cast<uint8_t>(i);
    if (zvkCmd_encBody(host, buffer, position + 1, mode, source + i * e, e) != 1) return 0;
    cmd_flag_clear(element_flags, i);
    --*budget;
  }
  return 1;
}

int zvkCmd_encBody(int host, uint8_t* buffer, int length, int mode, const uint8_t* source, uint64_t size) {
  if (mode == 0) {
    buffer[3] &= 0x7F;
    buffer[1] = static_cast<uint8_t>(length - 2);
  } else {
    // Resend of the stored packet (byte 1 on), bounded by the item.
    uint64_t n = static_cast<uint64_t>(source[0]) + 1;
    if (n > size) n = size;
    memcpy(buffer + 1, source, n);
  }
  return DuvCmd_Send(host, buffer, buffer[1] + 2, 2, 0) == 1 ? 1 : 0;
}

// ---- lookup ------------------------------------------------------------------------
const ZVK_CMD_TBL* zvkCmd_getTable(const PktView& packet, int position, const ZVK_CMD_TBL* node,
                                   uint64_t* flag_offset, uint64_t* image_offset, uint16_t* variant) {
  uint64_t fo = 0, io = 0;
  uint16_t var = variant ? *variant : 0;
  while (node && node->sub) {
    fo += node->flag_offset;
    io += node->image_offset;
    if (position < 0 || !packet.has(static_cast<size_t>(position))) return nullptr;
    const unsigned raw = packet[static_cast<size_t>(position)];
    const ZVK_CMD_TBL* hit = nullptr;
    uint16_t hit_var = 0;
    for (uint64_t i = 0; i < node->children && !hit; ++i) {
      const ZVK_CMD_TBL& ch = node->sub[i];
      unsigned b = raw;
      uint16_t v = 0;
      if (position == 3) {
        if (ch.flags & kCmdFlagVar3) {
          b |= 0x88;
          v |= 1u << 3;
        } else {
          b |= 0x80;
        }
      } else if (position == 4) {
        if (node->flags & kCmdFlagVar4) {
          if (b & 0x80) {
            b |= 0x08;
            v |= 1u << 4;
          } else if (b == 0x40 && packet[3] >= 0xD8 && packet[3] <= 0xDB) {
            b = 0x48;
            v |= 1u << 4;
          }
        }
        if (node->flags & kCmdFlagVar5) {
          if (ch.flags & kCmdFlagVar5) {
            v |= 1u << 6;
          } else {
            b |= 0x08;
            v |= 1u << 5;
          }
        }
      } else if (position == 5 && (var & (1u << 6))) {
        b |= 0x08;
      }
      if (b == ch.code) {
        hit = &ch;
        hit_var = v;
      }
    }
    if (!hit) return nullptr;
    var |= hit_var;
    if (!hit->children) {
      fo += hit->flag_offset;
      io += hit->image_offset;
      if (flag_offset) *flag_offset += fo;
      if (image_offset) *image_offset += io;
      if (variant) *variant = var;
      return hit;
    }
    node = hit;
    ++position;
    if (packet[1] <= position - 2) return nullptr;
  }
  return nullptr;
}

uint16_t zvkCmd_getKnob(const ZVK_CMD_TBL* leaf) { return leaf ? leaf->knob : 0; }
uint16_t zvkCmd_getSCV(const ZVK_CMD_TBL* leaf) { return leaf ? leaf->scale : 0xFFFF; }
const char* zvkCmd_getName(const ZVK_CMD_TBL* leaf) { return leaf ? leaf->name : nullptr; }
