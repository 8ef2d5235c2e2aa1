/*
 * Keeps the status one switcher unit holds (crosspoints, holds, names, colours, pair entries, mix
 * states, DME and keyer items) and speaks its packet form. The constructor fills the state from
 * the seed tables. A panel's write goes through SwrStatus_WriteKind, which sorts it, and
 * SwrStatus_CheckWrite, which says why a layout is wrong; Take then changes the state and hands
 * back the packet to report. Reads go to Answer, which builds replies from the same state with the
 * packet builders the setters use. Keyer and DME allocation items are whole packets stored by key,
 * with the seed value standing in until one is set.
 */
#include "switcher/swr_status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "switcher/swr_seed.h"
#include "switcher/swr_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v); }

// A crosspoint word is the key flag in bit 15, the on-air flag in bit 14 and the source in bits 0
// to 13: C00C is source 12 with key, on air.
constexpr uint16_t kOnAir = 0x4000, kKey = 0x8000, kSource = 0x3FFF;
constexpr int kMaxPair = 300;

// A written word takes the source and the key flag; the on-air flag stays the bus's.
uint16_t written(uint16_t old, uint16_t w) { return static_cast<uint16_t>((w & (kKey | kSource)) | (old & kOnAir)); }

// An empty string means the word is accepted, the convention of the check functions here. 812C
// passes, as source 300 with the key flag; 012D is refused, as source 301; 400C is refused for its
// on-air bit before the source is looked at.
std::string check_word(const char* what, uint16_t w) {
  if (w & kOnAir)
    return SwrText_Format("%s with crosspoint word %04X: bit 14 (on air) is the switcher's, a write has it clear", what,
                          w);
  if ((w & kSource) > kMaxPair)
    return SwrText_Format("%s of source %d: the switcher has pairs up to 300", what, w & kSource);
  return {};
}

// The one channel of a DME channel map, -1 when it names none or several.
int one_channel(uint8_t map) {
  // Exact equality with a single bit rules out both an empty map and a map of several: 04 gives
  // channel 2, while 00 and 05 give -1.
  for (int c = 0; c < 8; ++c)
    if (map == (1 << c)) return c;
  return -1;
}

// Mix items: index 0 for 80 9E, 1 for 80 96, 2 for A1 9E.
int mix_item(uint8_t group, uint8_t command) {
  if (group == 0x80 && command == 0x9E) return 0;
  if (group == 0x80 && command == 0x96) return 1;
  if (group == 0xA1 && command == 0x9E) return 2;
  return -1;
}
// These arrays run parallel to the index mix_item returns, which is also the first index of
// aux_mix_. A new mix item has to be added in the same place in mix_item and in all three arrays.
constexpr uint8_t kMixGroup[3] = {0x80, 0x80, 0xA1}, kMixCommand[3] = {0x9E, 0x96, 0x9E}, kMixCode[3] = {0x0D, 0x00, 0x0D};

// The codes have gaps: 59 to 74 and 77 to 92 name no bus. Codes 95 and 96 are refused here too, so
// callers that accept them must first map them to 93 and 94.
bool aux_bus_code(int code) {
  return (code >= 0 && code <= 58) || code == 75 || code == 76 || (code >= 93 && code <= 94);
}

// ---- keyer status ----------------------------------------------------------

// Keyer items: group (0 for the ME groups 0-5), command (bit 7 set) and the
// length of an element's key, the bytes from the group through the index.
struct KeyerForm {
  // key_len counts from the group byte, not from the packet's start, so an item's values begin at
  // packet byte 3 + key_len.
  uint8_t group, command, key_len;
  const char* what;
};
// A key of 5 bytes is group, command, code, selector and index. The resizer adds its own group and
// code after the index, which makes 7. The A0 rows have no selector; A8 carries the ME as its
// fourth byte.
constexpr KeyerForm kKeyerForms[] = {
    {0x00, 0xE0, 5, "key wipe command"},  {0x00, 0xE1, 5, "key command"},     {0x00, 0xE2, 5, "key processing write"},
    {0x00, 0xE3, 7, "resizer write"},     {0x00, 0x92, 5, "show key write"},  {0x00, 0x9A, 4, "clip transition"},
    {0x00, 0x90, 4, "next transition"},   {0x00, 0x91, 6, "transition type"}, {0xA0, 0xA0, 3, "DME allocation"},
    {0xA0, 0xA3, 3, "DME monitor write"}, {0xA0, 0xA8, 4, "external DME select write"},
};

// The ME groups 0 to 5 are folded to 0 for the lookup, so ME 3's command E1 finds the row {00,
// E1}. The key itself keeps the real group.
const KeyerForm* keyer_form(uint8_t group, uint8_t command) {
  if (group <= 0x05) group = 0;
  for (const KeyerForm& f : kKeyerForms)
    if (f.group == group && f.command == command) return &f;
  return nullptr;
}

// The read request that asks for the element of key `k` (the DME link's
// requests carry a reserved zero byte before their index).
Bytes read_of(const Bytes& k) {
  // The key {02, E1, 05, 01, 03} becomes 0A 00 05 02 61 05 01 03: three header bytes, then the key
  // with bit 7 of its command cleared.
  Bytes r = {0x0A, 0x00, 0x00};
  r.reserve(r.size() + k.size());  // room first: GCC 12 misreads the growing copy
  r.insert(r.end(), k.begin(), k.end());
  r[4] &= 0x7F;
  // The insertion puts the zero after the key's third byte, so {A0, A8, 00, 03} reads as 0A 00 05
  // A0 28 00 00 03. The length byte is set afterwards because this changes the size.
  if (k[0] == 0xA0) r.insert(r.begin() + 6, 0x00);
  r[2] = static_cast<uint8_t>(r.size() - 3);
  return r;
}

// Element size of a key's element (0: the switcher lists no such code).
size_t element_size(const Bytes& k) {
  // The whole packet is one byte longer than the size given here, hence the + 1 at the callers.
  // They must rule out 0 first, or an unlisted item would seem to have a packet of one byte.
  const Bytes r = read_of(k);
  return swrseed::ElementSize(r.data(), r.size());
}

bool selector(uint8_t s) { return s == 1 || s == 2; }
// Target 0 is left out on purpose: in the allocation table it marks a free channel, so it cannot
// be assigned to. SetDmeAllocation lets it through separately in order to free one.
bool dme_target(int t) { return t == 1 || t == 2 || (t >= 32 && t <= 39) || (t >= 64 && t <= 71); }

// Why key `k` names no element (empty: it names one).
std::string key_fault(const Bytes& k) {
  // The form and the exact length are settled first, because the checks below index into the key
  // up to k[5] without looking at its size again.
  const KeyerForm* f = k.size() >= 2 ? keyer_form(k[0], k[1]) : nullptr;
  if (!f) return "not a keyer item";
  if (k.size() != f->key_len) return SwrText_Format("%s ends inside its path and index (%zu of %u bytes)", f->what, k.size(), f->key_len);
  if (k[0] == 0xA0) {
    if (k[2] != 0) return SwrText_Format("%s with byte 5 = %02X, its layout has 00", f->what, k[2]);
    if (k[1] == 0xA8 && k[3] > 5) return SwrText_Format("%s of ME %u: the switcher has MEs 0 to 5", f->what, k[3]);
  } else {
    const uint8_t c = k[1];
    if ((c == 0xE3 || c == 0x92 || c == 0x90 || c == 0x91) && k[2] != 0)
      return SwrText_Format("%s with byte 5 = %02X, its layout has 00", f->what, k[2]);
    // The show key has a single selector, so its keys 0 to 7 are not split into main and sub; the
    // other ME items take 1 or 2.
    if (c == 0x92 ? k[3] != 1 : !selector(k[3]))
      return SwrText_Format("%s with selector %u at byte 6 (%s)", f->what, k[3], c == 0x92 ? "1 only" : "1 main, 2 sub");
    // Commands from E0 up include the resizer E3, so k[4] is held to 0 to 7 for its resizer index
    // as well. Commands 9A and 90 have keys of four bytes and must not reach k[4].
    if ((c >= 0xE0 || c == 0x92) && k[4] > 7) return SwrText_Format("%s of key %u: a half has keys 0 to 7", f->what, k[4]);
    if (c == 0x91 && !(k[4] == 0 || (k[4] >= 32 && k[4] <= 39)))
      return SwrText_Format("%s of transition function %u: it holds 0 and 32 to 39", f->what, k[4]);
    if (c == 0x91 && k[5] > 1) return SwrText_Format("%s with byte 8 = %u, its layout has 0 or 1", f->what, k[5]);
  }
  // The seed tables have the last word on which codes exist. This is asked after the range checks,
  // so a bad selector or index gets its own message instead of a general one.
  if (element_size(k) == 0) return SwrText_Format("%s %02X %02X: the switcher lists no such item", f->what, k[1], k[2]);
  return {};
}

// A ME-group write of a keyer item the switcher lists (the key command
// codes of E0 to E2, the resizer groups and codes of E3, the show key);
// a shorter one than its path is one too, to be refused.
bool keyer_item(const uint8_t* p, size_t size) {
  // The lookup uses selector 1 and index 0 in place of the packet's own bytes. A write with a bad
  // selector therefore still counts as a keyer item, and check_element_write can refuse it with a
  // reason instead of it passing as no write. The size tests guard p[5] and p[8], p[9].
  const uint8_t c = p[4];
  if (c == 0x92) return true;
  if (c >= 0xE0 && c <= 0xE2) return size < 6 || element_size({p[3], c, p[5], 1, 0}) > 0;
  if (c == 0xE3) return size < 10 || element_size({p[3], c, 0, 1, 0, p[8], p[9]}) > 0;
  return false;
}

// Key of a status packet or write of a keyer item (empty: none).
Bytes key_of(const uint8_t* p, size_t size) {
  // A status packet and a write share this layout, so one function serves both: the key is copied
  // from byte 3 and whatever follows it is the values.
  const KeyerForm* f = size >= 5 ? keyer_form(p[3], p[4]) : nullptr;
  if (!f || size < 3u + f->key_len) return {};
  return Bytes(p + 3, p + 3 + f->key_len);
}

// Key of a read request of a keyer element that names one (empty: none).
Bytes key_of_read(const uint8_t* r, size_t n) {
  // Undoes read_of: bit 7 of the command is set again and the zero byte of an A0 request is taken
  // out. A request holds nothing after its key, so key_fault's exact length test also refuses one
  // with extra bytes.
  if (n < 5 || r[0] != 10 || (r[4] & 0x80)) return {};
  Bytes k(r + 3, r + n);
  k[1] |= 0x80;
  if (k[0] == 0xA0) {
    if (k.size() < 4 || k[3] != 0) return {};
    k.erase(k.begin() + 3);
  }
  return key_fault(k).empty() ? k : Bytes{};
}

// A write that sets one element whole.
std::string check_element_write(const uint8_t* p, size_t size) {
  // WriteKind has already matched the command to a row of kKeyerForms, so f is not null here;
  // calling this for other packets would break that.
  const KeyerForm* f = keyer_form(p[3], p[4]);
  const Bytes k = key_of(p, size);
  if (k.empty()) return SwrText_Format("%s of %zu bytes ends inside its path and index", f->what, size);
  if (const std::string why = key_fault(k); !why.empty()) return why;
  const size_t want = element_size(k) + 1;
  if (size != want) return SwrText_Format("%s %02X %02X of %zu bytes, its element takes %zu", f->what, p[4], p[5], size, want);
  // The monitor's key is three bytes long, so its values are bytes 6 to 9 and the channel bytes
  // are 7 and 9. 83 is channel 3 with the flag and passes; 08 is refused.
  if (k[1] == 0xA3 && ((p[7] | p[9]) & 0x78))
    return SwrText_Format("DME monitor write with channel bytes %02X %02X: channel in bits 0-2, flag in bit 7", p[7], p[9]);
  if (k[1] == 0xA8 && p[7] > 7) return SwrText_Format("external DME select write of key %u: a half has keys 0 to 7", p[7]);
  return {};
}

// The channels of a DME assign in order (n of them); false when the
// places do not hold n ascending channels followed by empty places.
bool assign_channels(const uint8_t* p, int n, uint8_t out[4]) {
  // The four places are half bytes, high half first. With n = 2, bytes 25 FF give channels 2 and
  // 5, while 52 FF fails for its order.
  const uint8_t q[4] = {static_cast<uint8_t>(p[9] >> 4), static_cast<uint8_t>(p[9] & 15),
                        static_cast<uint8_t>(p[10] >> 4), static_cast<uint8_t>(p[10] & 15)};
  for (int i = 0; i < 4; ++i) {
    if (i >= n) {
      if (q[i] != 15) return false;
      continue;
    }
    // Requiring each channel to be greater than the one before it refuses duplicates as well as a
    // wrong order.
    if (q[i] > 7 || (i > 0 && q[i] <= q[i - 1])) return false;
    out[i] = q[i];
  }
  return true;
}

std::string check_assign(const uint8_t* p, size_t size) {
  if (size != 11) return SwrText_Format("DME assign write of %zu bytes, its layout has 11", size);
  if (p[5] != 0) return SwrText_Format("DME assign write with byte 5 = %02X, its layout has 00", p[5]);
  if (p[6] > 5) return SwrText_Format("DME assign write of ME %u: the switcher has MEs 0 to 5", p[6]);
  if (!dme_target(p[7])) return SwrText_Format("DME assign write of target %u (1, 2, 32 + key, 64 + key)", p[7]);
  const int n = p[8] & 7;
  // Mask 17 leaves bits 0 to 2 and bit 4, so 12 is two channels with override. Counts 5 to 7 fit
  // the three bits but not the four places, and are refused before the places are read.
  if ((p[8] & ~0x17) || n > 4)
    return SwrText_Format("DME assign write with flags %02X: the count (0 to 4) in bits 0-2, the override in bit 4", p[8]);
  uint8_t ch[4];
  if (!assign_channels(p, n, ch))
    return SwrText_Format("DME assign write of %d channels with places %02X %02X: ascending channels 0 to 7 first, then 15", n,
               p[9], p[10]);
  return {};
}

// One element holds the allocation of all eight channels: channel c has its ME and on-air flag in
// packet byte 6 + 2c and its target in byte 7 + 2c.
const Bytes kAllocKey = {0xA0, 0xA0, 0x00};

}  // namespace

int SwrStatus_AuxCode(const uint8_t* p, size_t size) {
  if (size < 6 || p[0] != 3) return -1;
  const uint8_t g = p[2], c = p[3];
  // Group 30 counts from code 1 (80 gives 1, AF gives 48) and group 31 goes on from there (80
  // gives 49, 87 gives 56). Groups 14 and 15 give 57 and 58, and need a seventh byte because 11
  // stands before their word.
  if (g == 0x30 && c >= 0x80 && c <= 0xAF) return c - 0x7F;
  if (g == 0x31 && c >= 0x80 && c <= 0x87) return c - 0x4F;
  if (g == 0x3F && c == 0x80) return 0;
  if ((g == 0x14 || g == 0x15) && c == 0x80 && size >= 7 && p[4] == 0x11) return g + 37;
  if (g == 0x28 && (c == 0x90 || c == 0x91)) return c == 0x90 ? 75 : 76;
  if (g == 0x29 && (c == 0x80 || c == 0x81)) return c == 0x80 ? 93 : 94;
  return -1;
}

// The inverse of SwrStatus_AuxCode, used for reports and for answers. The word goes out as given,
// on-air flag included; a code without a bus gives an empty packet.
Bytes SwrStatus_AuxPacket(int code, uint16_t w) {
  if (code == 95 || code == 96) code -= 2;  // the second pair of colour correctors are the first
  if (code == 0) return {0x03, 0x04, 0x3F, 0x80, hi(w), lo(w)};
  if (code >= 1 && code <= 48) return {0x03, 0x04, 0x30, static_cast<uint8_t>(code + 0x7F), hi(w), lo(w)};
  if (code >= 49 && code <= 56) return {0x03, 0x04, 0x31, static_cast<uint8_t>(code + 0x4F), hi(w), lo(w)};
  if (code == 57 || code == 58) return {0x03, 0x05, static_cast<uint8_t>(code - 37), 0x80, 0x11, hi(w), lo(w)};
  if (code == 75 || code == 76) return {0x03, 0x04, 0x28, static_cast<uint8_t>(code == 75 ? 0x90 : 0x91), hi(w), lo(w)};
  if (code == 93 || code == 94) return {0x03, 0x04, 0x29, static_cast<uint8_t>(code == 93 ? 0x80 : 0x81), hi(w), lo(w)};
  return {};
}

// Sorts by the identifying bytes and leaves most lengths and ranges alone. A malformed write thus
// keeps its kind and SwrStatus_CheckWrite can explain it; None means that the packet is no write
// this class takes.
SwrWrite SwrStatus_WriteKind(const uint8_t* p, size_t size) {
  if (size < 4) return SwrWrite::None;
  switch (p[0]) {
    case 10:
      if (size < 5) return SwrWrite::None;
      if (p[3] <= 0x05 && p[4] == 0x80) return SwrWrite::MeCrosspoint;
      if (p[3] == 0xA1 && p[4] == 0xB7) return SwrWrite::Hold;
      if (p[3] <= 0x05 && keyer_item(p, size)) return SwrWrite::KeyItem;
      if (p[3] == 0xA0 && p[4] == 0xA2) return SwrWrite::DmeAssign;
      if (p[3] == 0xA0 && p[4] == 0xA3) return SwrWrite::DmeMonitor;
      if (p[3] == 0xA0 && p[4] == 0xA8) return SwrWrite::DmeExtSelect;
      return SwrWrite::None;
    case 3: {
      const uint8_t g = p[2], c = p[3];
      // Bit 7 of the command tells a write from a query, so a read of the same bus ends here.
      if (!(c & 0x80)) return SwrWrite::None;
      if (g == 0x30 || g == 0x31 || (g == 0x3F && c == 0x80) || (g == 0x28 && (c == 0x90 || c == 0x91)) ||
          g == 0x29 || ((g == 0x14 || g == 0x15) && c == 0x80 && size >= 5 && p[4] == 0x11))
        return SwrWrite::AuxCrosspoint;
      if (g == 0x20 && c == 0xB7) return SwrWrite::MonitorHold;
      return SwrWrite::None;
    }
    case 8:
      if (size < 6) return SwrWrite::None;
      if (p[3] == 0xB0) return SwrWrite::DmeCrosspoint;
      if (p[3] == 0x92 && p[4] == 0x00 && p[5] == 0x90) return SwrWrite::DmeHold;
      return SwrWrite::None;
    default:
      return SwrWrite::None;
  }
}

// An empty result also comes back for a packet that is no write at all, so a caller has to look at
// the kind as well, as Take does. In each layout the size is tested before the later bytes are
// read.
std::string SwrStatus_CheckWrite(const uint8_t* p, size_t size) {
  switch (SwrStatus_WriteKind(p, size)) {
    case SwrWrite::None:
      return {};
    case SwrWrite::MeCrosspoint:
      if (size != 10) return SwrText_Format("ME crosspoint write of %zu bytes, its layout has 10", size);
      if (p[5] != 0x00 || p[6] != 0x01)
        return SwrText_Format("ME crosspoint write with bytes 5-6 = %02X %02X, its layout has 00 01", p[5], p[6]);
      if (p[7] > 23) return SwrText_Format("ME crosspoint write of bus %u: a ME has buses 0 to 23", p[7]);
      return check_word("ME crosspoint write", be16(p + 8));
    case SwrWrite::Hold:
      if (size != 8) return SwrText_Format("crosspoint-hold write of %zu bytes, its layout has 8", size);
      if (p[5] > 163 || p[6] > 47)
        return SwrText_Format(
            "crosspoint-hold write of bank %u bus %u: the switcher holds banks 0 to 163, buses 0 to 47", p[5], p[6]);
      if (p[7] > 1) return SwrText_Format("crosspoint-hold write with value %u (1 hold, 0 release)", p[7]);
      return {};
    case SwrWrite::AuxCrosspoint: {
      const int code = SwrStatus_AuxCode(p, size);
      if (code < 0)
        return SwrText_Format("AUX crosspoint write %02X %02X: no bus of that group has this code", p[2], p[3]);
      // Buses 57 and 58 have the extra byte 11, so their packets are 7 bytes long. Counting the
      // word back from the end serves both lengths.
      const size_t want = code == 57 || code == 58 ? 7 : 6;
      if (size != want) return SwrText_Format("AUX crosspoint write of %zu bytes, its layout has %zu", size, want);
      return check_word("AUX crosspoint write", be16(p + want - 2));
    }
    case SwrWrite::MonitorHold:
      if (size != 7)
        return SwrText_Format("bus hold write (20 B7) of %zu bytes, its layout has 7: group, entry and value", size);
      if (p[4] > 10 || p[5] > 64)
        return SwrText_Format("bus hold write of group %u entry %u: the switcher holds groups 0 to 10, entries 0 to 64",
                              p[4], p[5]);
      if (p[6] > 1) return SwrText_Format("bus hold write with value %u (1 hold, 0 release)", p[6]);
      return {};
    case SwrWrite::DmeCrosspoint:
      if (size != 8) return SwrText_Format("DME crosspoint write of %zu bytes, its layout has 8", size);
      if (one_channel(p[2]) < 0)
        return SwrText_Format("DME crosspoint write for channel map %02X: it names one channel", p[2]);
      if (p[4] != 0 || p[5] > 3)
        return SwrText_Format("DME crosspoint write of code %02X%02X: the DME has 0000 to 0003", p[4], p[5]);
      return check_word("DME crosspoint write", be16(p + 6));
    case SwrWrite::DmeHold:
      if (size != 7) return SwrText_Format("DME crosspoint-hold write of %zu bytes, its layout has 7", size);
      if (one_channel(p[2]) < 0)
        return SwrText_Format("DME crosspoint-hold write for channel map %02X: it names one channel", p[2]);
      if (p[6] > 1) return SwrText_Format("DME crosspoint-hold write with value %u (1 hold, 0 release)", p[6]);
      return {};
    case SwrWrite::KeyItem:
    case SwrWrite::DmeMonitor:
    case SwrWrite::DmeExtSelect:
      return check_element_write(p, size);
    case SwrWrite::DmeAssign:
      return check_assign(p, size);
  }
  return {};
}

SwrStatus::SwrStatus(int unit) : unit_(unit) {
  for (int me = 0; me < 6; ++me)
    for (int bus = 0; bus < 24; ++bus) xpt_[me][bus] = swrseed::SeedCrosspoint(unit, me, bus);
  // Both hold tables start released; unlike the crosspoints, they take nothing from the seed
  // tables.
  memset(hold_, 0, sizeof hold_);
  memset(bus_hold_, 0, sizeof bus_hold_);
  for (int p = 0; p < kPairs; ++p) swrseed::SeedPairInfo(p + 1, pair_[p]);
  for (int i = 0; i < kNames; ++i) {
    swrseed::SeedName(i, name_[i]);
    colour_[i] = swrseed::SeedColour(i);
  }
  // The AUX mix states and the DME items keep the seed tables' values.
  for (int m = 0; m < 3; ++m)
    for (int bus = 0; bus <= 48; ++bus) {
      // The seed tables are asked in the panel's own read form, and the value is the last byte of
      // the 8-byte answer. An answer of another size leaves the state at 0.
      const Bytes a = swrseed::Answer(unit, Bytes{0x0A, 0x00, 0x04, kMixGroup[m], static_cast<uint8_t>(kMixCommand[m] & 0x7F),
                                                  kMixCode[m], static_cast<uint8_t>(bus)});
      aux_mix_[m][bus] = a.size() == 8 ? a[7] : 0;
    }
  // The table is indexed by bus code, so the gaps are filled with FFFF. The accessors test
  // aux_bus_code first and do not return these entries.
  for (int code = 0; code < 95; ++code)
    aux_xpt_[code] = aux_bus_code(code) ? swrseed::SeedAuxCrosspoint(unit, code) : 0xFFFF;
  for (int v = 0; v < 4; ++v) {
    // The seed is asked for channel map 01 alone, and its word is given to all eight channels as
    // their start value.
    const Bytes a = swrseed::Answer(unit, Bytes{0x08, 0x04, 0x01, 0x30, 0x00, static_cast<uint8_t>(v)}, 0x01);
    for (int c = 0; c < 8; ++c) dme_xpt_[c][v] = a.size() == 8 ? be16(&a[6]) : 0;
  }
  const Bytes h = swrseed::Answer(unit, Bytes{0x08, 0x04, 0x01, 0x12, 0x00, 0x90}, 0x01);
  for (int c = 0; c < 8; ++c) dme_hold_[c] = h.size() == 7 ? h[6] : 0;
}

// The pair is masked to 14 bits so that it cannot spill into the flags: pair 12 with key and not
// on air gives 800C.
uint16_t SwrStatus::Word(int pair, bool key, bool on_air) {
  return static_cast<uint16_t>((pair & kSource) | (key ? kKey : 0) | (on_air ? kOnAir : 0));
}

SwrStatus::Xpt SwrStatus::FromWord(uint16_t w) { return Xpt{w & kSource, (w & kKey) != 0, (w & kOnAir) != 0}; }

bool SwrStatus::Take(const uint8_t* p, size_t size, Bytes* report) {
  const SwrWrite kind = SwrStatus_WriteKind(p, size);
  // Everything below uses bytes of the packet as array indexes without further tests, so this
  // check must come first. On false, neither the state nor the report has been touched.
  if (kind == SwrWrite::None || !SwrStatus_CheckWrite(p, size).empty()) return false;
  switch (kind) {
    // The bus's on-air flag is kept when the word is merged: a bus at 400C written with 8014 ends
    // at C014, and the report carries that word, not the panel's.
    case SwrWrite::MeCrosspoint:
      *report = SetCrosspoint(p[3], p[7], written(xpt_[p[3]][p[7]], be16(p + 8)));
      return true;
    case SwrWrite::Hold:
      *report = SetHold(p[5], p[6], p[7]);
      return true;
    case SwrWrite::AuxCrosspoint: {
      const int code = SwrStatus_AuxCode(p, size);
      *report = SetAuxCrosspoint(code, written(aux_xpt_[code], be16(p + size - 2)));
      return true;
    }
    // For the hold kinds of groups 20 and 92 the write and the status packet have the same bytes,
    // so the packet itself serves as the report.
    case SwrWrite::MonitorHold:
      bus_hold_[p[4]][p[5]] = p[6];
      *report = Bytes(p, p + size);
      return true;
    case SwrWrite::DmeCrosspoint: {
      uint16_t& w = dme_xpt_[one_channel(p[2])][p[5]];
      w = written(w, be16(p + 6));
      *report = {0x08, 0x06, p[2], 0xB0, 0x00, p[5], hi(w), lo(w)};
      return true;
    }
    case SwrWrite::DmeHold:
      dme_hold_[one_channel(p[2])] = p[6];
      *report = Bytes(p, p + size);
      return true;
    case SwrWrite::KeyItem:
    case SwrWrite::DmeMonitor:
    case SwrWrite::DmeExtSelect:
      *report = set_element(Bytes(p, p + size));
      return true;
    // The report of an assign is the whole allocation table, not an echo. A panel sees there which
    // of the channels it asked for were given.
    case SwrWrite::DmeAssign:
      *report = take_assign(p);
      return true;
    case SwrWrite::None:
      break;
  }
  return false;
}

// Lengths are matched exactly, and out is written only once a query is recognised, so a false
// return leaves it as it was. Nothing in the state changes.
bool SwrStatus::Answer(const uint8_t* r, size_t n, uint8_t dme_channels, Bytes* out) const {
  if (n < 4) return false;
  switch (r[0]) {
    case 10: {
      if (n < 5) return false;
      const uint8_t g = r[3], c = r[4];
      if (g <= 0x05 && c == 0x00 && n == 8 && r[5] == 0 && r[6] == 1 && r[7] < 24) {
        *out = CrosspointPacket(g, r[7]);
      } else if (g == 0xA1 && c == 0x37 && n == 7 && r[5] <= 163 && r[6] <= 47) {
        *out = HoldPacket(r[5], r[6]);
      } else if (g == 0xA1 && c == 0x30 && n == 9 && r[5] == 0 && r[6] == 1 && be16(r + 7) >= 1 &&
                 be16(r + 7) <= kPairs) {
        *out = PairInfoPacket(be16(r + 7));
      } else if (g == 0xA1 && (c == 0x35 || c == 0x39) && n == 8 && r[5] <= 2 &&
                 swrseed::PrimitiveNumber(be16(r + 6)) >= 0) {
        *out = c == 0x35 ? NamePacket(r[5], be16(r + 6)) : ColourPacket(r[5], be16(r + 6));
      } else if (n == 7 && mix_item(g, c | 0x80) >= 0 && r[5] == kMixCode[mix_item(g, c | 0x80)] && r[6] <= 48) {
        *out = AuxMixPacket(g, c | 0x80, r[6]);
      } else if (const Bytes k = key_of_read(r, n); !k.empty()) {
        *out = Element(k);
      } else {
        return false;
      }
      return true;
    }
    case 3: {
      const uint8_t g = r[2], c = r[3];
      int code = -1;
      if (n == 4 && g == 0x30 && c < 48) code = c + 1;
      if (n == 4 && g == 0x31 && c < 8) code = c + 49;
      if (n == 4 && g == 0x3F && c == 0) code = 0;
      if (n == 4 && g == 0x29 && (c == 0 || c == 1)) code = 93 + c;
      if (n == 4 && g == 0x28 && (c == 0x10 || c == 0x11)) code = 75 + (c - 0x10);
      if (n == 5 && (g == 0x14 || g == 0x15) && c == 0 && r[4] == 0x11) code = g + 37;
      if (code >= 0) {
        *out = SwrStatus_AuxPacket(code, aux_xpt_[code]);
        return true;
      }
      if (n == 6 && g == 0x20 && c == 0x37 && r[4] <= 10 && r[5] <= 64) {
        *out = {0x03, 0x05, 0x20, 0xB7, r[4], r[5], bus_hold_[r[4]][r[5]]};
        return true;
      }
      return false;
    }
    case 8: {
      // One channel of the DME the unit relays, as the DME answers it.
      const int ch = n == 6 ? one_channel(r[2] & dme_channels) : -1;
      // The query's map is first cut down to the channels the unit relays. A query for FF is
      // answered if the unit relays channel 2 alone, but not if it relays two channels; the
      // answer's map then names that one channel.
      if (ch < 0) return false;
      const uint8_t map = static_cast<uint8_t>(1 << ch);
      if (r[3] == 0x30 && r[4] == 0 && r[5] <= 3) {
        const uint16_t w = dme_xpt_[ch][r[5]];
        *out = {0x08, 0x06, map, 0xB0, 0x00, r[5], hi(w), lo(w)};
        return true;
      }
      if (r[3] == 0x12 && r[4] == 0x00 && r[5] == 0x90) {
        *out = {0x08, 0x05, map, 0x92, 0x00, 0x90, dme_hold_[ch]};
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

SwrStatus::Xpt SwrStatus::Crosspoint(int me, int bus) const {
  if (me < 0 || me > 5 || bus < 0 || bus > 23) return Xpt{-1, false, false};
  return FromWord(xpt_[me][bus]);
}

// Stores the word whole, on-air flag included, which is how that flag can be changed. Take goes
// through here too, with the old flag already merged in. An index out of range changes nothing and
// gives an empty packet.
Bytes SwrStatus::SetCrosspoint(int me, int bus, uint16_t word) {
  if (me < 0 || me > 5 || bus < 0 || bus > 23) return {};
  xpt_[me][bus] = word;
  return CrosspointPacket(me, bus);
}

Bytes SwrStatus::CrosspointPacket(int me, int bus) const {
  if (me < 0 || me > 5 || bus < 0 || bus > 23) return {};
  const uint16_t w = xpt_[me][bus];
  return {0x0A, 0x00, 0x07, static_cast<uint8_t>(me), 0x80, 0x00, 0x01, static_cast<uint8_t>(bus), hi(w), lo(w)};
}

namespace {
// The holds lie in one flat array with 48 buses to a bank, so bank 2 bus 5 is entry 101. Without
// this test, bus 48 would land on bus 0 of the next bank.
bool hold_index(int bank, int bus) { return bank >= 0 && bank <= 163 && bus >= 0 && bus <= 47; }
}  // namespace

int SwrStatus::Hold(int bank, int bus) const { return hold_index(bank, bus) ? hold_[bank * 48 + bus] : -1; }

Bytes SwrStatus::SetHold(int bank, int bus, uint8_t value) {
  if (!hold_index(bank, bus)) return {};
  hold_[bank * 48 + bus] = value;
  return HoldPacket(bank, bus);
}

Bytes SwrStatus::HoldPacket(int bank, int bus) const {
  if (!hold_index(bank, bus)) return {};
  return {0x0A, 0x00, 0x05, 0xA1, 0xB7, static_cast<uint8_t>(bank), static_cast<uint8_t>(bus), hold_[bank * 48 + bus]};
}

// Pairs are numbered from 1 and the array from 0, hence the pair - 1 here and in the two functions
// below.
bool SwrStatus::PairInfo(int pair, uint8_t entry[6]) const {
  if (pair < 1 || pair > kPairs) return false;
  memcpy(entry, pair_[pair - 1], 6);
  return true;
}

Bytes SwrStatus::SetPairInfo(int pair, const uint8_t entry[6]) {
  if (pair < 1 || pair > kPairs) return {};
  memcpy(pair_[pair - 1], entry, 6);
  return PairInfoPacket(pair);
}

Bytes SwrStatus::PairInfoPacket(int pair) const {
  if (pair < 1 || pair > kPairs) return {};
  Bytes out = {0x0A, 0x00, 0x0C, 0xA1, 0xB0, 0x00, 0x01, hi(static_cast<uint16_t>(pair)), lo(static_cast<uint16_t>(pair))};
  out.insert(out.end(), pair_[pair - 1], pair_[pair - 1] + 6);
  return out;
}

namespace {
// Names and colours share this index: the three kinds lie one after another, each kPrimitives
// long. A code without a primitive number gives -1, which the callers turn into an empty result or
// -1.
int name_index(int kind, uint16_t code) {
  const int prim = swrseed::PrimitiveNumber(code);
  return kind < 0 || kind > 2 || prim < 0 ? -1 : prim + swrseed::kPrimitives * kind;
}
}  // namespace

std::string SwrStatus::Name(int kind, uint16_t code) const {
  const int i = name_index(kind, code);
  if (i < 0) return {};
  // A name may fill all 16 bytes with no zero at the end, so the length is bounded instead of
  // relying on a terminator.
  return std::string(reinterpret_cast<const char*>(name_[i]), strnlen(reinterpret_cast<const char*>(name_[i]), 16));
}

Bytes SwrStatus::SetName(int kind, uint16_t code, const std::string& text) {
  const int i = name_index(kind, code);
  if (i < 0) return {};
  // Clearing first keeps the tail of a longer old name from showing behind a shorter new one. Text
  // beyond 16 bytes is cut.
  memset(name_[i], 0, 16);
  memcpy(name_[i], text.data(), text.size() < 16 ? text.size() : 16);
  return NamePacket(kind, code);
}

Bytes SwrStatus::NamePacket(int kind, uint16_t code) const {
  const int i = name_index(kind, code);
  if (i < 0) return {};
  Bytes out = {0x0A, 0x00, 0x15, 0xA1, 0xB5, static_cast<uint8_t>(kind), hi(code), lo(code)};
  out.insert(out.end(), name_[i], name_[i] + 16);
  return out;
}

int SwrStatus::Colour(int kind, uint16_t code) const {
  const int i = name_index(kind, code);
  return i < 0 ? -1 : colour_[i];
}

Bytes SwrStatus::SetColour(int kind, uint16_t code, uint8_t colour) {
  const int i = name_index(kind, code);
  if (i < 0) return {};
  colour_[i] = colour;
  return ColourPacket(kind, code);
}

Bytes SwrStatus::ColourPacket(int kind, uint16_t code) const {
  const int i = name_index(kind, code);
  if (i < 0) return {};
  return {0x0A, 0x00, 0x06, 0xA1, 0xB9, static_cast<uint8_t>(kind), hi(code), lo(code), colour_[i]};
}

// The command is given in its answer form, with bit 7 set (9E or 96), as mix_item compares it; the
// query form 1E gives -1.
int SwrStatus::AuxMix(uint8_t group, uint8_t command, int bus) const {
  const int m = mix_item(group, command);
  return m < 0 || bus < 0 || bus > 48 ? -1 : aux_mix_[m][bus];
}

Bytes SwrStatus::SetAuxMix(uint8_t group, uint8_t command, int bus, uint8_t value) {
  const int m = mix_item(group, command);
  if (m < 0 || bus < 0 || bus > 48) return {};
  aux_mix_[m][bus] = value;
  return AuxMixPacket(group, command, bus);
}

Bytes SwrStatus::AuxMixPacket(uint8_t group, uint8_t command, int bus) const {
  const int m = mix_item(group, command);
  if (m < 0 || bus < 0 || bus > 48) return {};
  return {0x0A, 0x00, 0x05, group, command, kMixCode[m], static_cast<uint8_t>(bus), aux_mix_[m][bus]};
}

SwrStatus::Xpt SwrStatus::AuxCrosspoint(int code) const {
  // This mapping must come before the test, since aux_bus_code refuses 95 and 96 and the table
  // ends at 94.
  if (code == 95 || code == 96) code -= 2;
  if (!aux_bus_code(code)) return Xpt{-1, false, false};
  return FromWord(aux_xpt_[code]);
}

Bytes SwrStatus::SetAuxCrosspoint(int code, uint16_t word) {
  if (code == 95 || code == 96) code -= 2;
  if (!aux_bus_code(code)) return {};
  aux_xpt_[code] = word;
  return SwrStatus_AuxPacket(code, word);
}

int SwrStatus::BusHold(int group, int entry) const {
  return group < 0 || group > 10 || entry < 0 || entry > 64 ? -1 : bus_hold_[group][entry];
}

SwrStatus::Xpt SwrStatus::DmeCrosspoint(int channel, int value) const {
  if (channel < 0 || channel > 7 || value < 0 || value > 3) return Xpt{-1, false, false};
  return FromWord(dme_xpt_[channel][value]);
}

int SwrStatus::DmeHold(int channel) const { return channel < 0 || channel > 7 ? -1 : dme_hold_[channel]; }

// ---- keyer status --------------------------------------------------------

Bytes SwrStatus::Element(const Bytes& key) const {
  // elements_ holds just the items that have been set; others are asked from the seed tables at
  // each call. The key is checked first so that a key naming no element gives an empty packet, not
  // one of zeros.
  if (!key_fault(key).empty()) return {};
  auto it = elements_.find(key);
  if (it != elements_.end()) return it->second;
  const Bytes r = read_of(key);
  Bytes a = swrseed::Answer(unit_, r.data(), r.size());
  const size_t want = element_size(key) + 1;
  if (a.size() != want) {  // the seed tables answer every listed element; never left short all the same
    a.assign(want, 0);
    a[0] = 0x0A;
    std::copy(key.begin(), key.end(), a.begin() + 3);
  }
  // Both length bytes are written here for a seeded or zero-filled packet: they count what follows
  // the three header bytes. A stored packet has returned earlier, unchanged.
  a[1] = hi(static_cast<uint16_t>(want - 3));
  a[2] = lo(static_cast<uint16_t>(want - 3));
  return a;
}

int SwrStatus::ElementValue(const Bytes& key) const {
  const Bytes e = Element(key);
  // Gives the first value byte after the key: for a key of 5 bytes that is packet byte 8. An empty
  // element, from a bad key, yields -1.
  return e.size() > 3 + key.size() ? e[3 + key.size()] : -1;
}

namespace {
Bytes key_command(int me, uint8_t command, uint8_t code, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 15) return {};
  if (command == 0x92) return {static_cast<uint8_t>(me), 0x92, 0x00, 0x01, static_cast<uint8_t>(key)};
  // Keys 0 to 15 run across both halves: key 11 becomes selector 2, index 3. The show key above is
  // not split, so keys 8 to 15 keep their number there and key_fault refuses them.
  return {static_cast<uint8_t>(me), command, code, static_cast<uint8_t>(key < 8 ? 1 : 2), static_cast<uint8_t>(key % 8)};
}
Bytes me_key(int me, int half, std::initializer_list<uint8_t> rest) {
  if (me < 0 || me > 5 || half < 0 || half > 1) return {};
  Bytes k = {static_cast<uint8_t>(me)};
  k.insert(k.end(), rest.begin(), rest.end());
  // The third entry of rest is a placeholder that the selector overwrites, 1 for half 0 and 2 for
  // half 1. Callers must therefore pass at least three entries.
  k[3] = static_cast<uint8_t>(half + 1);
  return k;
}
}  // namespace

int SwrStatus::KeyState(int me, uint8_t command, uint8_t code, int key) const {
  const Bytes k = key_command(me, command, code, key);
  return k.empty() ? -1 : ElementValue(k);
}

// Stores a whole element packet under its key; returns it.
Bytes SwrStatus::set_element(const Bytes& packet) {
  // The setters and the panel's writes meet here. Key and length are checked again because the
  // setters have not been through SwrStatus_CheckWrite; a refused packet leaves the old element in
  // place and gives an empty result.
  const Bytes k = key_of(packet.data(), packet.size());
  if (k.empty() || !key_fault(k).empty() || packet.size() != element_size(k) + 1) return {};
  elements_[k] = packet;
  return packet;
}

namespace {
Bytes packet_of(const Bytes& key, const Bytes& values) {
  // An empty key is how the key builders report a bad ME or half. It is passed on as an empty
  // packet, which set_element refuses, so the setters need no test of their own for it.
  if (key.empty()) return {};
  Bytes p = {0x0A, 0x00, static_cast<uint8_t>(key.size() + values.size())};
  p.insert(p.end(), key.begin(), key.end());
  p.insert(p.end(), values.begin(), values.end());
  return p;
}
}  // namespace

Bytes SwrStatus::SetKeyItem(int me, uint8_t command, uint8_t code, int key, const Bytes& values) {
  // Resizer items (E3) are kept out because their longer key needs SetResizerItem.
  if (command == 0x92 ? key > 7 : !(command >= 0xE0 && command <= 0xE2)) return {};
  return set_element(packet_of(key_command(me, command, code, key), values));
}

Bytes SwrStatus::SetResizerItem(int me, uint8_t group, uint8_t code, int resizer, const Bytes& values) {
  // Tested before the division: resizer 9 becomes half 1, index 1, but a negative number would
  // give a wrong half and index.
  if (resizer < 0 || resizer > 15) return {};
  return set_element(packet_of(
      me_key(me, resizer / 8, {0xE3, 0x00, 0x00, static_cast<uint8_t>(resizer % 8), group, code}), values));
}

Bytes SwrStatus::SetClipTransition(int me, int half, uint8_t state) {
  return set_element(packet_of(me_key(me, half, {0x9A, 0x00, 0x00}), {state}));
}

Bytes SwrStatus::SetNextTransition(int me, int half, uint8_t b7, uint8_t b8, uint8_t b9) {
  return set_element(packet_of(me_key(me, half, {0x90, 0x00, 0x00}), {b7, b8, b9}));
}

Bytes SwrStatus::SetTransitionType(int me, int half, int function, int e, uint8_t type) {
  // Tested before the casts below, since 256 would otherwise wrap to 0 and name a valid function.
  if (function < 0 || function > 255 || e < 0 || e > 255) return {};
  return set_element(packet_of(
      me_key(me, half, {0x91, 0x00, 0x00, static_cast<uint8_t>(function), static_cast<uint8_t>(e)}), {type}));
}

SwrStatus::DmeAlloc SwrStatus::DmeAllocation(int channel) const {
  if (channel < 0 || channel > 7) return DmeAlloc{0, -1, false};
  const Bytes a = Element(kAllocKey);
  // The first byte carries the ME in its low six bits and the on-air flag in bit 7, so 83 is ME 3
  // on air.
  const uint8_t c0 = a[6 + 2 * channel];
  return DmeAlloc{c0 & 0x3F, a[7 + 2 * channel], (c0 & 0x80) != 0};
}

Bytes SwrStatus::SetDmeAllocation(int channel, int me, int target, bool on_air) {
  if (channel < 0 || channel > 7 || me < 0 || me > 5 || (target != 0 && !dme_target(target))) return {};
  Bytes a = Element(kAllocKey);
  // Channel 2 given to ME 3, target 33, on air puts 83 21 into bytes 10 and 11. Target 0 frees the
  // channel and forces the ME to 0, though the on-air flag is still taken from the argument.
  a[6 + 2 * channel] = static_cast<uint8_t>((target ? me : 0) | (on_air ? 0x80 : 0));
  a[7 + 2 * channel] = static_cast<uint8_t>(target);
  elements_[kAllocKey] = a;
  return a;
}

Bytes SwrStatus::DmeAllocationPacket() const { return Element(kAllocKey); }

// A well-formed assign: the channel list of (ME, target) becomes the one
// written (see the head of swr_status.h).
Bytes SwrStatus::take_assign(const uint8_t* p) {
  const uint8_t me = p[6], target = p[7];
  const int n = p[8] & 7;
  const bool override_on = (p[8] & 0x10) != 0;
  uint8_t list[4] = {};
  // The result can be ignored because check_assign has already accepted these places. Only the
  // first n entries of the list are read below, so its zero filling is not mistaken for channel 0.
  assign_channels(p, n, list);
  Bytes a = Element(kAllocKey);
  for (int ch = 0; ch < 8; ++ch) {
    uint8_t& c0 = a[6 + 2 * ch];
    uint8_t& t = a[7 + 2 * ch];
    // A channel serves when both its target and its ME match, as the same target number exists on
    // every ME.
    const bool serves = t == target && (c0 & 0x3F) == me;
    bool listed = false;
    for (int i = 0; i < n; ++i) listed = listed || list[i] == ch;
    // A channel missing from the new list is freed. If channels 0 and 1 serve the target and the
    // list is 1 and 4, channel 0 is freed, 1 is left as it is with its on-air flag, and 4 is
    // added. A count of 0 frees all of them.
    if (serves && !listed) {
      c0 = 0;
      t = 0;
    } else if (listed && !serves && (t == 0 || override_on)) {
      c0 = me;
      t = target;
    }
  }
  elements_[kAllocKey] = a;
  return a;
}

Bytes SwrStatus::SetDmeMonitor(uint8_t k1, uint8_t c1, uint8_t k2, uint8_t c2) {
  return set_element(packet_of({0xA0, 0xA3, 0x00}, {k1, c1, k2, c2}));
}

Bytes SwrStatus::SetDmeExtSelect(int me, uint8_t key) {
  // Tested before the ME is cast to a byte, so that a negative or large number cannot wrap into a
  // valid one.
  if (me < 0 || me > 5) return {};
  return set_element(packet_of({0xA0, 0xA8, 0x00, static_cast<uint8_t>(me)}, {key}));
}
