// Descriptor-driven codec of the plain item rows: one value, or a fixed
// number of elements addressed by an index byte, each element a value of
// 1 to 16 bytes.  A family describes such an item as a constexpr
// PnlStupDesc and registers pnlStup_decDesc<D> / pnlStup_encDesc<D>; the
// rows whose rules go further wrap these or are written by hand.
//
// Wire forms (after the item code):
//   read    {}                    or {index}
//   write   {value bytes}         or {index, value bytes}
//   answer  the same as a write, for every flagged element
//   file    one record per element, the same as a write
// A 16-bit value (`u16`) is big-endian on the wire and little-endian in
// the buffer; other multi-byte values are kept as they travel.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/flog.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_items.h"

struct PnlStupDesc {
  uint16_t code;
  uint8_t count;        // elements; 0: one value without an index
  uint8_t width;        // value bytes of an element on the wire
  bool u16;             // the value is a 16-bit number (width 2)
  uint32_t lo, hi;      // range of a 1-byte or 16-bit value (lo > hi: not tested)
  PnlStupRepeat repeat; // a write of the value already stored
  const char* log_name; // "illegal <name> Cmd Size [%d]" / "... Data [%x]"; null: silent
  const uint8_t* wire_index;  // wire index of each element; null: the element number
  bool (*valid)(uint32_t value);  // extra value test; null: none
  // Called after an accepted write of element `e` (`changed`: the stored
  // bytes differ from before).
  void (*on_write)(int e, bool changed, uint8_t* buf);
};

namespace pnlstup_desc {

constexpr char kTag[] = "stup";

inline int elements(const PnlStupDesc& d) { return d.count ? d.count : 1; }
inline bool has_index(const PnlStupDesc& d) { return d.count != 0; }
inline int stride(const PnlStupDesc& d) { return d.width; }

// Element of a wire index, -1 when none.
inline int element_of(const PnlStupDesc& d, uint8_t wire) {
  if (!d.wire_index) return wire < d.count ? wire : -1;
  for (int e = 0; e < d.count; ++e)
    if (d.wire_index[e] == wire) return e;
  return -1;
}
inline uint8_t wire_of(const PnlStupDesc& d, int e) {
  return d.wire_index ? d.wire_index[e] : static_cast<uint8_t>(e);
}

inline void log_size(const PnlStupDesc& d, int size) {
  if (d.log_name) flog2(kTag, "illegal %s Cmd Size [%d]\n", d.log_name, size);
}
inline void log_data(const PnlStupDesc& d, uint32_t value) {
  if (d.log_name) flog2(kTag, "illegal %s Data [%x]\n", d.log_name, value);
}

// Stored bytes of a wire value (u16: big-endian to little-endian).
inline void to_buffer(const PnlStupDesc& d, const uint8_t* wire, uint8_t* out) {
  if (d.u16) {
    out[0] = wire[1];
    out[1] = wire[0];
  } else {
    memcpy(out, wire, d.width);
  }
}
inline void to_wire(const PnlStupDesc& d, const uint8_t* stored, uint8_t* out) {
  if (d.u16) {
    out[0] = stored[1];
    out[1] = stored[0];
  } else {
    memcpy(out, stored, d.width);
  }
}
inline uint32_t wire_value(const PnlStupDesc& d, const uint8_t* wire) {
  return d.u16 ? static_cast<uint32_t>((wire[0] << 8) | wire[1]) : wire[0];
}

inline void set_bit(uint64_t* slot, int e) { slot[e / 32] |= uint64_t{1} << (e % 32); }

// The answer or file data of element e: {index, value} or {value}.
inline int element_data(const PnlStupDesc& d, int e, const uint8_t* buf, uint8_t* out) {
  int n = 0;
  if (has_index(d)) out[n++] = wire_of(d, e);
  to_wire(d, buf + static_cast<size_t>(e) * stride(d), out + n);
  return n + d.width;
}

}  // namespace pnlstup_desc

// Decoder.  A write: `repeat` decides for an equal value; the element's
// bit is set when the bytes changed or repeat is Flag.
template <const PnlStupDesc& D>
int pnlStup_decDesc(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  using namespace pnlstup_desc;
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  const int idx = has_index(D) ? 1 : 0;
  if (mode == PNLSTUP_READ) {
    if (length != idx) {
      log_size(D, length);
      return 0;
    }
    int e = idx ? element_of(D, data[0]) : 0;
    if (e < 0) return 0;
    set_bit(slot, e);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || !data) return 0;
  if (length != idx + D.width) {
    log_size(D, length);
    return 0;
  }
  int e = idx ? element_of(D, data[0]) : 0;
  if (e < 0) return 0;
  const uint8_t* v = data + idx;
  if (D.width <= 2) {
    uint32_t x = wire_value(D, v);
    bool bad = D.lo <= D.hi && (x < D.lo || x > D.hi);
    if constexpr (D.valid != nullptr) bad = bad || !D.valid(x);
    if (bad) {
      log_data(D, x);
      return 0;
    }
  }
  uint8_t stored[16];
  to_buffer(D, v, stored);
  uint8_t* at = buf + static_cast<size_t>(e) * stride(D);
  const bool same = memcmp(at, stored, D.width) == 0;
  if (same && D.repeat == PnlStupRepeat::Refuse) return 0;
  memcpy(at, stored, D.width);
  if (!same || D.repeat == PnlStupRepeat::Flag) set_bit(slot, e);
  if constexpr (D.on_write != nullptr) D.on_write(e, !same, buf);
  return 1;
}

// Encoder: mode 2 answers the flagged elements while the budget lasts;
// mode 3 writes a record per element.
template <const PnlStupDesc& D>
int pnlStup_encDesc(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                    PnlStupFileBuf* file) {
  using namespace pnlstup_desc;
  static_assert(D.width >= 1 && D.width <= 16, "one element fits a record");
  if (!buf) return 0;
  uint8_t d[20];
  if (mode == PNLSTUP_FILE) {
    for (int e = 0; e < elements(D); ++e) {
      int n = element_data(D, e, buf, d);
      if (!pnlStup_encFileBufSet(2 + n, code, d, file)) return 0;
    }
    return 1;
  }
  if (mode != PNLSTUP_SEND || !slot || !budget) return 0;
  for (int e = 0; e < elements(D); ++e) {
    const uint64_t bit = uint64_t{1} << (e % 32);
    if (!(slot[e / 32] & bit)) continue;
    if (*budget == 0) return 0;
    int n = element_data(D, e, buf, d);
    if (!pnlStup_sendGenMsg(code, d, n)) return 0;
    --*budget;
    slot[e / 32] &= ~bit;
  }
  return 1;
}

// Row for PnlStup_RegisterGroup.
#define PNLSTUP_DESC_ITEM(desc, dflt)                                                                    \
  PnlStupItemOps {                                                                                       \
    desc.code, pnlStup_decDesc<desc>, pnlStup_encDesc<desc>, dflt,                                       \
        static_cast<uint32_t>(desc.count ? desc.count : 1), desc.width                                   \
  }
