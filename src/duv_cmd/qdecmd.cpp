// Codec engine of the DME (SDP) command set: byte 3 is the group, bytes
// 4-5 a 16-bit command code, later path bytes one byte each; byte 2 is a
// channel bit map, so one answer may land in up to eight channel images.
#include <cstring>

#include "common/flog.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/cmd_tree.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"

namespace {

constexpr int kPosMax = 1023;
// Has room for the longest path: the last position accepted is 1022, so a level copies at most
// 1023 bytes and a leaf can still add its element number.
constexpr size_t kLevelBuf = 1032;

// The path key at `position` and the position after it.
uint16_t key_at(const PktView& p, int position, int* next) {
  // The path runs through positions 3, 4, 6, 7 and so on, because the code at 4 takes two bytes.
  if (position == 4) {
    *next = 6;
    return p.be16(4);
  }
  *next = position + 1;
  return p[static_cast<size_t>(position)];
}

// Bytes 4-5 of a stored copy exchanged (the code then reads least
// significant byte first); copy index = packet position - 1.
void swap_code(uint8_t* copy, size_t n) { PktSpan(copy, n).swap2(3); }

}  // namespace

// Must run before qdeCmd_decode, which finds children through this index; qdeCmd_getTable scans
// the tables directly.
void qdeCmd_initTable(QDE_CMD_TBL* table) { cmdtree::BuildIndex(table); }
void qdeCmd_FreeTable(QDE_CMD_TBL* table) { cmdtree::FreeIndex(table); }

// Walks the path bytes down to a leaf and lets its decoder store the packet. It returns 1 once the
// leaf accepts the length, whatever the decoder itself returns.
int qdeCmd_decode(const PktView& packet, const QDE_CMD_TBL* root, uint8_t* image) {
  if (!root || !image) return 0;
  // Byte 1 counts the bytes after itself, so a value of 5 means a packet of 7 bytes.
  const int end = packet[1] + 2;
  if (packet.size() < 2 || !packet.has(0, static_cast<size_t>(end))) {
    flog_err("cmd", "%s: packet of %d bytes runs past the %zu received\n", "qdeCmd_decode", end, packet.size());
    return 0;
  }
  const QDE_CMD_TBL* node = root;
  uint8_t* start = image + root->image_offset;
  int position = 3;
  for (;;) {
    if (position >= end || (position == 4 && position + 1 >= end)) return 0;
    int next = 0;
    uint64_t i = 0;
    const QDE_CMD_TBL* child = cmdtree::Child(node, key_at(packet, position, &next), &i);
    if (!child) return 0;
    if (child->children) {
      // Image offsets are relative to the parent and add up along the path.
      start += child->image_offset;
      node = child;
      position = next;
      continue;
    }
    // Room for one element. The decoder stores byte 1 plus one bytes, so with 8 bytes of room a
    // length byte of 7 still fits and 8 is refused.
    uint64_t limit = child->count ? child->size / child->count : child->size;
    if (packet[1] >= limit || !child->decode) return 0;
    const uint8_t channels = packet[2];
    // A map of 0x05 stores the answer in channels 0 and 2, the latter 25258 bytes further on.
    for (unsigned j = 0; j < 8; ++j)
      if (channels & (1u << j))
        child->decode(packet, next, start + child->image_offset + j * kQdeChannelBytes, child->count, child->size);
    return 1;
  }
}

// Stores the packet from byte 1 on, so the length byte comes first in the image and each index is
// one less than in the packet.
int qdeCmd_decStd(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size) {
  const size_t n = static_cast<size_t>(packet[1]) + 1;
  if (!packet.has(1, n) || position < 0) return 0;
  if (count) {
    const uint64_t e = size / count;
    // The byte after the path is the element number: with size 40 and count 4, element 2 is stored
    // at offset 20.
    const unsigned index = packet[static_cast<size_t>(position)];
    if (n < static_cast<size_t>(position) || index >= count || n > e) return 0;
    uint8_t* elem = destination + index * e;
    packet.copy(1, elem, n);
    swap_code(elem, n);
    return 1;
  }
  // Position n is the last byte of the packet, so an answer with nothing after its path is
  // refused.
  if (static_cast<size_t>(position) > n || n > size) return 0;
  packet.copy(1, destination, n);
  switch (packet[3]) {
    case 0x80:
    case 0x82:
    case 0x92: swap_code(destination, n); break;
    case 0xC0: {
      PktSpan c(destination, n);
      if (c.has(3, 2)) {
        // Both bytes are read before either is written, since each result mixes the two. For h =
        // 0x12 and g = 0x35 the copy gets 0x13 and 0x52.
        const unsigned h = c[3], g = c[4];
        c.set(3, static_cast<uint8_t>((h & 0xF0) | g >> 4));
        c.set(4, static_cast<uint8_t>((h & 0x0F) | ((g << 6) & 0xC0) | ((g << 2) & 0x30)));
      }
      c.reverse4(5);
      break;
    }
    default: break;
  }
  return 1;
}

void qdeCmd_initRead(const QDE_CMD_TBL* root, uint32_t* flags) {
  if (root && flags) cmdtree::FlagInitRead(root, flags);
}

// Sends read requests for the flagged entries below node. It returns 0 when a send fails or the
// budget runs out; the flags on that path stay set, so the next call resumes there.
int qdeCmd_encode(int host, uint8_t* buffer, int position, const QDE_CMD_TBL* node, int* budget, uint32_t* flags) {
  if (!node || !buffer || !budget || !flags || !node->sub) return 1;
  uint32_t* area = flags + node->flag_offset;
  for (uint64_t i = 0; i < node->children; ++i) {
    if (!cmd_flag_test(area, i)) continue;
    const QDE_CMD_TBL& child = node->sub[i];
    // An entry that cannot be requested has its flag dropped, or it would be visited on each call.
    if (!(child.flags & kCmdFlagRequest)) {
      cmd_flag_clear(area, i);
      continue;
    }
    if (position < 0 || position > kPosMax - 1) {
      flog2("cmd", "QdeCmd data OverFlow\n");
      return 1;
    }
    int next;
    if (position == 4) {
      buffer[4] = static_cast<uint8_t>(child.code >> 8);
      buffer[5] = static_cast<uint8_t>(child.code);
      next = 6;
    } else {
      buffer[position] = static_cast<uint8_t>(child.code);
      next = position + 1;
    }
    int r = 1;
    if (child.children) {
      // Each level works on its own copy of the path, so bytes written further down do not reach
      // the packets of its siblings. This costs 1032 bytes of stack per level.
      uint8_t level[kLevelBuf] = {};
      memcpy(level, buffer, static_cast<size_t>(next));
      r = qdeCmd_encode(host, level, next, &child, budget, area);
    } else if (child.encode) {
      r = child.encode(host, buffer, next, budget, area + child.flag_offset, child.count);
    }
    if (r != 1) return 0;
    cmd_flag_clear(area, i);
  }
  return 1;
}

int qdeCmd_encStd(int host, uint8_t* buffer, int position, int* budget, uint32_t* element_flags, uint64_t count) {
  buffer[0] = 8;
  buffer[2] = 0x0F;
  // Read requests carry the group without bit 7, so table code 0xC0 goes out as 0x40.
  buffer[3] &= 0x7F;
  if (count == 0) {
    if (*budget <= 0) return 0;
    buffer[1] = static_cast<uint8_t>(position - 2);
    --*budget;
    return DuvCmd_Send(host, buffer, position, 2, 0) == 1 ? 1 : 0;
  }
  // One packet goes out per flagged element, with its number as last byte. Each flag is cleared
  // only after its send succeeded, so a stop midway loses no element.
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(element_flags, i)) continue;
    if (*budget <= 0) return 0;
    buffer[position] = static_cast<uint8_t>(i);
    buffer[1] = static_cast<uint8_t>(position - 1);
    if (DuvCmd_Send(host, buffer, position + 1, 2, 0) != 1) return 0;
    cmd_flag_clear(element_flags, i);
    --*budget;
  }
  return 1;
}

// Finds the leaf for a packet and adds its offset to *image_offset, so the caller must set a
// starting value. On a null result the offset is left as it was.
const QDE_CMD_TBL* qdeCmd_getTable(const PktView& packet, int position, const QDE_CMD_TBL* node,
                                   uint64_t* image_offset) {
  uint64_t io = 0;
  const int end = packet[1] + 2;
  while (node && node->sub && position < end && packet.has(static_cast<size_t>(position))) {
    io += node->image_offset;
    int next = 0;
    uint16_t key = key_at(packet, position, &next);
    // Lets a request, which has bit 7 clear, find the same entry as its answer.
    if (position == 3) key |= 0x80;
    const QDE_CMD_TBL* hit = nullptr;
    for (uint64_t i = 0; i < node->children && !hit; ++i) {
      const QDE_CMD_TBL& ch = node->sub[i];
      // A kCmdFlagVar3 group also answers to the code one above its own, which a search for equal
      // codes would miss.
      if (ch.code == key || (position == 3 && (ch.flags & kCmdFlagVar3) && ch.code + 1u == key)) hit = &ch;
    }
    if (!hit) return nullptr;
    if (!hit->children) {
      if (image_offset) *image_offset += io + hit->image_offset;
      return hit;
    }
    node = hit;
    position = next;
  }
  return nullptr;
}

// These three accept the null that qdeCmd_getTable returns for an unknown packet and give a
// default instead.
uint16_t qdeCmd_getKnob(const QDE_CMD_TBL* leaf) { return leaf ? leaf->knob : 0; }
uint16_t qdeCmd_getSCV(const QDE_CMD_TBL* leaf) { return leaf ? leaf->scale : 0xFFFF; }
const char* qdeCmd_getName(const QDE_CMD_TBL* leaf) { return leaf ? leaf->name : nullptr; }
