// Shared helpers of the panel keyframe mirror's modules: channel maps of
// region entries, the conversion of a selection and the queuing of one
// packet.  Only the tl_pnlkf modules include this.
#pragma once
#include <cstring>
#include <mutex>

#include "common/timecode.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_pnlkf.h"

namespace pnlkf {

typedef std::lock_guard<PiRecursiveMutex> Hold;

// Channel bitmap of an entry: bit c = channel c (devices, P-BUS, GPI,
// timeline macro, macro) - the order of every answer's records.
inline uint16_t chmap(const PnlRgn_t& r) {
  return static_cast<uint16_t>((r.devices & 0x0FFF) | (r.flags & 7) << 12 | (r.macro & 1) << 15);
}
inline PnlRgn_t from_map(uint16_t m) {
  return PnlRgn_t{static_cast<uint16_t>(m >> 12 & 7), static_cast<uint16_t>(m & 0x0FFF), static_cast<uint16_t>(m >> 15)};
}
inline bool any_word(const PnlRgn_t& r) { return (r.flags | r.devices | r.macro) != 0; }
inline bool flags_or_devices(const PnlRgn_t& r) { return (r.flags | r.devices) != 0; }
inline void and_rgn(PnlRgn_t* r, const PnlRgn_t& m) {
  r->flags &= m.flags;
  r->devices &= m.devices;
  r->macro &= m.macro;
}
inline PnlRgn_t entry_of(const PHS_REGION_SELECT& p) { return PnlRgn_t{p.panel, p.device, p.macro}; }
inline void set_entry(PHS_REGION_SELECT* p, const PnlRgn_t& r) {
  p->panel = r.flags;
  p->device = r.devices;
  p->macro = r.macro;
}
// The physical form of a logical selection (nothing when the converter is absent).
inline PHS_REGION_SELECT phs_of(const REGION_SELECT* sel) {
  PHS_REGION_SELECT phs{};
  if (sel && Timeline_Slots().cvtLogToPhs) Timeline_Slots().cvtLogToPhs(sel, &phs);
  return phs;
}
inline PnlRgn_t entry_of(const REGION_SELECT* sel) { return entry_of(phs_of(sel)); }
// The selection's panel entry ANDed with the enabled channels.
inline PnlRgn_t narrowed(const REGION_SELECT* sel) {
  PnlRgn_t r = entry_of(sel);
  and_rgn(&r, pnlPrcInf.wrtRgn);
  return r;
}
inline REGION_SELECT sel_at(const uint8_t* p, size_t off) {
  REGION_SELECT r;
  memcpy(&r, p + off, sizeof r);
  return r;
}
inline bool reg_bit(const uint8_t* map, int reg) { return reg >= 1 && reg <= 256 && (map[(reg - 1) / 8] >> ((reg - 1) % 8) & 1); }
inline void set_reg_bit(uint8_t* map, int reg) {
  if (reg >= 1 && reg <= 256) map[(reg - 1) / 8] = static_cast<uint8_t>(map[(reg - 1) / 8] | 1u << ((reg - 1) % 8));
}

// Builds one packet into a fresh entry of pool `kind`; state 1, or 3 with
// a delay.  A packet that the builder refuses frees the entry again.
template <typename Build>
PnlSendEntry_t* queue(int kind, Build build, bool delayed = false, uint64_t delay = 0) {
  PnlSendEntry_t* e = getPnlSndBuf(kind);
  if (!e) return nullptr;
  const int n = build(e->packet);
  if (n <= 0 || static_cast<size_t>(n) > sizeof e->packet) {
    e->state = 0;
    return nullptr;
  }
  e->len = static_cast<uint64_t>(n);
  e->delay = delayed ? delay : 0;
  e->state = delayed ? (PNLSB_PENDING | PNLSB_DELAYED) : PNLSB_PENDING;
  return e;
}

// Fields of a keyframe timecode (hours bits 0-6, frames bits 0-5).
inline int32_t tc_fields(const uint8_t tc[4], uint8_t type) {
  const uint32_t hmsf = static_cast<uint32_t>(tc[3] & 0x7F) << 24 | static_cast<uint32_t>(tc[2]) << 16 |
                        static_cast<uint32_t>(tc[1]) << 8 | (tc[0] & 0x3F);
  int32_t f = 0;
  TcCnvHMSFField(&f, hmsf, type);
  return f;
}
// Signed fields of an effect delay (hours bit 7 = negative).
inline int32_t delay_fields(const uint8_t tc[4], uint8_t type) {
  const int32_t f = tc_fields(tc, type);
  return (tc[3] & 0x80) ? -f : f;
}
// A field count as a keyframe timecode (frames, seconds, minutes, hours).
inline void fields_tc(int32_t field, uint8_t type, uint8_t out[4]) {
  uint32_t hmsf = 0;
  TcCnvFieldHMSF(&hmsf, field, type);
  out[0] = static_cast<uint8_t>(hmsf);
  out[1] = static_cast<uint8_t>(hmsf >> 8);
  out[2] = static_cast<uint8_t>(hmsf >> 16);
  out[3] = static_cast<uint8_t>(hmsf >> 24);
}

}  // namespace pnlkf
