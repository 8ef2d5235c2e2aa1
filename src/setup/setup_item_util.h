// Helpers the hand-written item codecs share: wire fields, flag bits,
// answers of arbitrary layout and the out-of-range reports of the item
// accessors.
#pragma once
#include "common/overrep.h"
#include <atomic>
#include <cstdint>
#include <cstring>

#include "setup/setup_items.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"

namespace pnlstup_util {

constexpr char kTag[] = "stup";

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void put_le32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Flag bit `bit` of flag word `word` of a slot.
inline void set_flag(uint64_t* slot, int word, int bit) { slot[word] |= uint64_t{1} << bit; }
inline bool get_flag(const uint64_t* slot, int word, int bit) { return (slot[word] >> bit) & 1u; }
inline void clear_flag(uint64_t* slot, int word, int bit) { slot[word] &= ~(uint64_t{1} << bit); }

// One answer of a flagged element: checks the budget, sends, takes one
// from the budget and clears the bit.  False ends the pass.
inline bool answer(uint64_t* budget, uint64_t* slot, int word, int bit, uint16_t code, const uint8_t* d, int n) {
  if (!get_flag(slot, word, bit)) return true;
  if (!budget || *budget == 0) return false;
  if (!pnlStup_sendGenMsg(code, d, n)) return false;
  --*budget;
  clear_flag(slot, word, bit);
  return true;
}

// The start of a single-record item's decoder: INIT is accepted and a READ
// without data flags the record for the answer.  Returns the decoder's
// result when the call ends there, -1 when the mode is the item's own.
inline int single_record_head(int mode, int length, uint64_t* slot, const uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 0) return 0;
    set_flag(slot, 0, 0);
    return 1;
  }
  return -1;
}

inline uint8_t* eng() { return SetupMasterEngBuf; }
// The panel's off brightness level: 1 while PanelGlow is on.
inline int off_level() { return eng() && eng()[55668] != 0 ? 1 : 0; }

// Error line for an accessor index out of range: file log (tag "pnlc")
// and syslog the first 10 times, then only the debug copy under "over".
using OverCounter = ::OverCounter;
void over_report(OverCounter& c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace pnlstup_util
