/*
 * Keeps an on-air map per item and an assignment per output, and turns writes, reads and direct
 * changes into packets. A write passes SwrTally_WriteKind and SwrTally_CheckWrite inside Take,
 * which updates the state and hands back answers or a report; a read goes through Answer. Maps
 * change through SetMap, which yields a packet only for an item that a write has activated. Items
 * count from 1 and are stored at item - 1, while outputs count from 0. The silence flags hold back
 * serial answers, pushes and answers to reads, but not the reports of output writes.
 */
#include "switcher/swr_tally.h"

#include <algorithm>
#include <cstring>

#include "switcher/swr_text.h"

namespace {

using Bytes = SwrTally::Bytes;

// The length leaves out the three leading bytes: a body of five gives 00 05 and a packet of eight.
Bytes rov3(std::initializer_list<uint8_t> body) {
  Bytes p{0x0A, 0, 0};
  p.reserve(p.size() + body.size());  // room first: GCC 12 misreads the growing copy
  p.insert(p.end(), body.begin(), body.end());
  p[1] = static_cast<uint8_t>((p.size() - 3) >> 8);
  p[2] = static_cast<uint8_t>(p.size() - 3);
  return p;
}

bool output_ok(int out) { return out >= 0 && out < SwrTally::kOutputs; }

}  // namespace

// The two gaps are refused only for activation; OnAir, Map and SetMap take any number from 1 to
// kItems.
bool SwrTally_SerialItem(int item) {
  return item >= 1 && item <= SwrTally::kItems && !(item >= 49 && item <= 56) && !(item >= 81 && item <= 84);
}

// Looks at the header and command bytes only, so a write of the wrong size still gets its kind and
// SwrTally_CheckWrite can say what is off.
SwrTallyWrite SwrTally_WriteKind(const uint8_t* p, size_t size) {
  if (size < 5 || p[0] != 10) return SwrTallyWrite::None;
  if (p[3] == 0xA3 && p[4] == 0x88) return SwrTallyWrite::Activate;
  if (p[3] == 0xA1 && p[4] == 0xB3) return SwrTallyWrite::Fixed;
  if (p[3] == 0xA1 && p[4] == 0xB4) return SwrTallyWrite::AuxName;
  return SwrTallyWrite::None;
}

// Also empty for a packet that is no write, so Take tests the kind as well. Each case settles the
// size before it reads byte 5 and beyond.
std::string SwrTally_CheckWrite(const uint8_t* p, size_t size) {
  switch (SwrTally_WriteKind(p, size)) {
    case SwrTallyWrite::None:
      return {};
    case SwrTallyWrite::Activate:
      if (size != 7) return SwrText_Format("serial tally request of %zu bytes, its layout has 7", size);
      if (!SwrTally_SerialItem(p[5]))
        return SwrText_Format("serial tally request of item %u: the switcher has 1-86 without 49-56 and 81-84", p[5]);
      if (p[6] != 0x01) return SwrText_Format("serial tally request with value %02X, its layout has 01", p[6]);
      return {};
    case SwrTallyWrite::Fixed:
    case SwrTallyWrite::AuxName: {
      const char* what = p[4] == 0xB3 ? "fixed output write" : "AUX name write";
      if (size != 8) return SwrText_Format("%s of %zu bytes, its layout has 8", what, size);
      if (p[5] >= SwrTally::kOutputs) return SwrText_Format("%s of output %u: the switcher has 0-47", what, p[5]);
      if (p[4] == 0xB4 && p[6] == 0) return "AUX name write of kind 0";
      return {};
    }
  }
  return {};
}

// The output is checked here too, so Answer can use byte 5 as an index straight away.
bool SwrTally_IsRead(const uint8_t* p, size_t size) {
  return size == 6 && p[0] == 10 && p[1] == 0 && p[2] == 3 && p[3] == 0xA1 && (p[4] == 0x33 || p[4] == 0x34) &&
         p[5] < SwrTally::kOutputs;
}

SwrTally::SwrTally() {
  memset(map_, 0, sizeof map_);
  memset(active_, 0, sizeof active_);
  memset(silent_serial_, 0, sizeof silent_serial_);
  memset(silent_fixed_, 0, sizeof silent_fixed_);
  memset(silent_aux_, 0, sizeof silent_aux_);
  // Output 5, for example, starts with fixed code 0, kind 131 and number 5.
  for (int o = 0; o < kOutputs; ++o) out_[o] = Output{0x0000, 131, static_cast<uint8_t>(o)};
}

// True means that the write was taken, even if nothing is to be sent. Answers are appended to the
// list, whereas the report is overwritten, and only by the two output writes.
bool SwrTally::Take(const uint8_t* p, size_t size, std::vector<Bytes>* answers, Bytes* report) {
  const SwrTallyWrite kind = SwrTally_WriteKind(p, size);
  if (kind == SwrTallyWrite::None || !SwrTally_CheckWrite(p, size).empty()) return false;
  switch (kind) {
    case SwrTallyWrite::Activate: {
      const int item = p[5];
      // Leaves active_ as it was: an item silenced before its first request needs a new request
      // once the silence ends.
      if (silent_serial_[item - 1]) return true;
      active_[item - 1] = true;
      // The echo goes first and the current map follows at once, without waiting for a change.
      answers->push_back(rov3({0xA3, 0x88, p[5], 0x01}));
      answers->push_back(RecordPacket(item));
      return true;
    }
    case SwrTallyWrite::Fixed:
      *report = SetFixed(p[5], static_cast<uint16_t>(p[6] << 8 | p[7]));
      return true;
    case SwrTallyWrite::AuxName:
      *report = SetAuxName(p[5], p[6], p[7]);
      return true;
    case SwrTallyWrite::None:
      break;
  }
  return false;
}

// Shares its packet builders with the write reports, so a read and a report of the same state are
// identical. On false, out is not touched.
bool SwrTally::Answer(const uint8_t* r, size_t n, Bytes* out) const {
  if (!SwrTally_IsRead(r, n)) return false;
  const int o = r[5];
  if (r[4] == 0x33) {
    if (silent_fixed_[o]) return false;
    *out = FixedPacket(o);
  } else {
    if (silent_aux_[o]) return false;
    *out = AuxNamePacket(o);
  }
  return true;
}

bool SwrTally::OnAir(int item, int source) const {
  if (item < 1 || item > kItems || source < 0 || source >= kSources) return false;
  // The bytes run backwards: source 0 is bit 0 of byte 39, and source 10 is bit 2 of byte 38.
  return map_[item - 1][39 - source / 8] >> (source % 8) & 1;
}

Bytes SwrTally::Map(int item) const {
  if (item < 1 || item > kItems) return {};
  return Bytes(map_[item - 1], map_[item - 1] + kMapBytes);
}

bool SwrTally::Active(int item) const { return item >= 1 && item <= kItems && active_[item - 1]; }

void SwrTally::SetOnAir(int item, int source, bool on, Bytes* push) {
  if (item < 1 || item > kItems || source < 0 || source >= kSources) return;
  // Works on a copy, so that SetMap can still compare it with the old state.
  Bytes m = Map(item);
  const uint8_t bit = static_cast<uint8_t>(1u << (source % 8));
  uint8_t& b = m[static_cast<size_t>(39 - source / 8)];
  b = static_cast<uint8_t>(on ? b | bit : b & ~bit);
  SetMap(item, m, push);
}

void SwrTally::SetMap(int item, const Bytes& map, Bytes* push) {
  // Cleared first, so that an empty push means nothing to send, for refused input too.
  push->clear();
  if (item < 1 || item > kItems || map.size() != kMapBytes) return;
  uint8_t* m = map_[item - 1];
  // Compared before the copy, which would hide the difference. The map is stored for silent and
  // inactive items as well, and ending a silence pushes nothing by itself.
  const bool changed = !std::equal(map.begin(), map.end(), m);
  std::copy(map.begin(), map.end(), m);
  if (changed && active_[item - 1] && !silent_serial_[item - 1]) *push = RecordPacket(item);
}

// Sends only the map bytes that are not zero; bytes 6 to 10 are a mask, highest bit first, telling
// which ones follow. With source 10 alone on air, map byte 38 is 04, so packet byte 10 is 02, one
// data byte 04 follows and the length is 9. An all-zero map gives an empty mask and length 8.
Bytes SwrTally::RecordPacket(int item) const {
  if (item < 1 || item > kItems) return {};
  const uint8_t* m = map_[item - 1];
  Bytes p = {0x0A, 0, 0, 0xA3, 0x89, static_cast<uint8_t>(item), 0, 0, 0, 0, 0};
  for (int j = 0; j < kMapBytes; ++j) {
    if (!m[j]) continue;
    p[static_cast<size_t>(6 + j / 8)] |= static_cast<uint8_t>(0x80 >> (j % 8));
    p.push_back(m[j]);
  }
  p[1] = static_cast<uint8_t>((p.size() - 3) >> 8);
  p[2] = static_cast<uint8_t>(p.size() - 3);
  return p;
}

SwrTally::Output SwrTally::Assignment(int out) const {
  return output_ok(out) ? out_[out] : Output{0xFFFF, 0, 0};
}

Bytes SwrTally::SetFixed(int out, uint16_t code) {
  if (!output_ok(out)) return {};
  // Clears the name, just as SetAuxName zeroes the code, so the later write decides what both
  // packets of an output carry.
  out_[out] = Output{code, 0, 0};
  return FixedPacket(out);
}

Bytes SwrTally::SetAuxName(int out, uint8_t kind, uint8_t number) {
  if (!output_ok(out)) return {};
  out_[out] = Output{0x0000, kind, number};
  return AuxNamePacket(out);
}

Bytes SwrTally::FixedPacket(int out) const {
  if (!output_ok(out)) return {};
  const uint16_t c = out_[out].fixed;
  return rov3({0xA1, 0xB3, static_cast<uint8_t>(out), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
}

Bytes SwrTally::AuxNamePacket(int out) const {
  if (!output_ok(out)) return {};
  return rov3({0xA1, 0xB4, static_cast<uint8_t>(out), out_[out].kind, out_[out].number});
}

void SwrTally::SetSilent(Item what, int index, bool silent) {
  // For Serial the index is an item counted from 1, otherwise an output counted from 0; one out of
  // range is ignored.
  if (what == Item::Serial) {
    if (index >= 1 && index <= kItems) silent_serial_[index - 1] = silent;
  } else if (output_ok(index)) {
    (what == Item::Fixed ? silent_fixed_ : silent_aux_)[index] = silent;
  }
}

bool SwrTally::Silent(Item what, int index) const {
  if (what == Item::Serial) return index >= 1 && index <= kItems && silent_serial_[index - 1];
  if (!output_ok(index)) return false;
  return (what == Item::Fixed ? silent_fixed_ : silent_aux_)[index];
}
