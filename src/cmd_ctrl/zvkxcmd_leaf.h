// Helpers shared by the ROV3 leaf decoders and request functions (file-
// local to the command handler library).
#pragma once
#include <cstdint>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/cmd_tree.h"
#include "duv_cmd/zvkbuf.h"

namespace zvkx {

inline int length16(const PktView& p) { return p.be16(1); }
inline unsigned sub_of(const PktView& p) { return p[6] == 2 ? 1u : 0u; }
inline uint8_t ms(uint64_t half) { return Gtarget_me_tbl[half & 1]; }
// Transition functions the switcher holds: 0 and 32 to 39.
inline bool f_ok(unsigned f) { return f == 0 || (f >= 32 && f <= 39); }

// Stores the answer into element `index` (count elements in size bytes),
// length into panel order, and sets the element's changed flag.  A null
// span when the index is out of range or the answer does not fit.
// A single item (count 0) is element 0 and has no element flags.
inline PktSpan store(const PktView& p, uint32_t* flags, uint64_t count, uint8_t* dst, uint64_t size,
                     uint64_t index) {
  if (count == 0) {
    if (index != 0) return PktSpan();
    count = 1;
    flags = nullptr;
  }
  if (index >= count || !dst) return PktSpan();
  const uint64_t e = size / count;
  const size_t n = static_cast<size_t>(length16(p)) + 2;
  if (n > e || !p.has(1, n)) return PktSpan();
  uint8_t* elem = dst + index * e;
  p.copy(1, elem, n);
  PktSpan copy(elem, n);
  copy.swap2(0);
  if (flags) cmd_flag_set(flags, index);
  return copy;
}

// An accepted answer in mark mode: its element's flag set, nothing stored.
inline int mark(uint32_t* flags, uint64_t count, uint64_t index) {
  if (count && index >= count) return 0;
  if (flags && count) cmd_flag_set(flags, index);
  return 1;
}

// The packet seen only as far as its own length reaches (the received
// bytes may go on with the next packet).
inline PktView own(const PktView& p) { return p.sub(0, static_cast<size_t>(length16(p)) + 3); }

using Fix = void (*)(const PktView&, PktSpan);

// The common decoder shape: length at least `min_l`, index from the
// packet (negative: refused), store, fix-ups on the stored copy.
template <class Index>
int leaf(const PktView& p, int mode, uint32_t* flags, uint64_t count, uint8_t* dst, uint64_t size, int min_l,
         Index index, Fix fix = nullptr) {
  if (length16(p) < min_l) return 0;
  const long long i = index();
  if (i < 0) return 0;
  if (mode == kZvkModeMark) return mark(flags, count, static_cast<uint64_t>(i));
  PktSpan c = store(p, flags, count, dst, size, static_cast<uint64_t>(i));
  if (!c.data()) return 0;
  if (fix) fix(p, c);
  return 1;
}

// Stores the answer as received (length most significant byte first).
inline int store_raw(const PktView& p, int mode, uint32_t* flags, uint64_t count, uint8_t* dst, uint64_t size,
                     uint64_t i) {
  if (mode == kZvkModeMark) return mark(flags, count, i);
  if (count == 0) {
    count = 1;
    flags = nullptr;
  }
  if (i >= count || !dst) return 0;
  const uint64_t e = size / count;
  const size_t n = static_cast<size_t>(length16(p)) + 2;
  if (n > e || !p.copy(1, dst + i * e, n)) return 0;
  if (flags) cmd_flag_set(flags, i);
  return 1;
}

// The element loop of a request: every flagged element whose index bytes
// `fill` can write (0: cleared unsent) goes out as one read request of
// `fill`'s length.  0 stops the walk (budget spent, send failed).  A
// single item (count 0) is one request under the item's own flag.
template <class Fill>
int requests(int host, uint8_t* buffer, int* budget, uint32_t* flags, uint64_t count, Fill fill) {
  if (!buffer || !budget) return 0;
  buffer[0] = kRov3Pid;
  if (count == 0) {
    const int length = fill(buffer, 0);
    if (length <= 0) return 1;
    if (*budget <= 0) return 0;
    if (zvkXCmd_encBody(host, buffer, length, 0, nullptr, 0) != 1) return 0;
    --*budget;
    return 1;
  }
  if (!flags) return 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(flags, i)) continue;
    const int length = fill(buffer, i);
    if (length <= 0) {
      cmd_flag_clear(flags, i);
      continue;
    }
    if (*budget <= 0) return 0;
    if (zvkXCmd_encBody(host, buffer, length, 0, nullptr, 0) != 1) return 0;
    cmd_flag_clear(flags, i);
    --*budget;
  }
  return 1;
}

// The unit image an element pointer lies in (unit slots 1..kZvkXUnits), or null.
inline uint8_t* unit_image_of(const uint8_t* p) {
  for (int u = 1; u <= kZvkXUnits; ++u) {
    uint8_t* base = ZvkXBuf_TallyUnit(u);
    if (p >= base && p < base + kZvkXBufUnitBytes) return base;
  }
  return nullptr;
}
inline int unit_of(const uint8_t* p) {
  for (int u = 1; u <= kZvkXUnits; ++u) {
    const uint8_t* base = ZvkXBuf_TallyUnit(u);
    if (p >= base && p < base + kZvkXBufUnitBytes) return u;
  }
  return 0;
}

// The ten-key rate display of an accepted transition rate answer (before
// it is stored into `dst`).
void trans_rate_display(const PktView& p, const uint8_t* dst);

}  // namespace zvkx

// Element `element` of the system transition setting A1 92 `code` in a
// unit image, or null.
const uint8_t* zvkXCmd_SysTransElement(const uint8_t* image, uint8_t code, uint64_t element);
