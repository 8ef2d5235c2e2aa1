/*
 * Matches transition packets against one table of item layouts and keeps the value bytes of the
 * held items, for six MEs, in one flat array. A write is checked and parsed into a command, which
 * SwrTrans::Take stores half by half and turns into status packets; a read request goes straight
 * to SwrTrans::Answer. Both reach the array through slot, which turns item, ME, half and index
 * into a byte offset, or -1 when they name no element. The constructor fills the array from the
 * seed answers by sending itself through every read request.
 */
#include "switcher/swr_trans.h"

#include <cstring>
#include <utility>

#include "switcher/swr_seed.h"
#include "switcher/swr_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How an item's elements are indexed after the selector byte.
enum class Index : uint8_t {
  None,          // one element per half (or a single one)
  Function,      // f: 0-2, 32-39
  FunctionKind,  // f, then the rate kind 0-2
  Pattern,       // pattern type 04 (wipe) or 20 (DME wipe)
  Range,         // 0 to range - 1
};

// One row drives packet matching, packet length, element numbering and storage, so its fields must
// agree with each other.
struct Form {
  SwrTransItem item;
  uint8_t command;   // status and write form (bit 7 set)
  uint8_t code;      // byte 5 (00 for the items without a code)
  bool halves;       // one element set per half (selector 1, 2; writes 3 too); else selector 1
  Index index;
  uint8_t range;     // Index::Range
  uint8_t values;    // value bytes
  // Must be larger than the highest number element() can return for the row, or a write would run
  // into the next item's bytes.
  uint16_t elements; // per ME; 0: not held here
  const char* what;
};

// Element counts as the switcher holds them: 128 = 64 functions x 2 halves,
// 384 = 3 rate kinds x 64 functions x 2 halves.
constexpr Form kForms[] = {
    {SwrTransItem::Preview, 0x93, 0x00, false, Index::None, 0, 1, 1, "preview"},
    {SwrTransItem::Direction, 0x94, 0x00, true, Index::Function, 0, 1, 128, "fader direction"},
    {SwrTransItem::LimitState, 0x95, 0x00, true, Index::None, 0, 1, 2, "pattern limit state"},
    {SwrTransItem::FunctionState, 0x96, 0x00, true, Index::Function, 0, 1, 128, "transition function state"},
    {SwrTransItem::Rate, 0x98, 0x00, true, Index::FunctionKind, 0, 2, 384, "transition rate"},
    {SwrTransItem::LimitRatio, 0xAD, 0x00, true, Index::Pattern, 0, 2, 4, "pattern limit ratio"},
    {SwrTransItem::WipeDirection, 0x9B, 0x04, true, Index::None, 0, 1, 2, "wipe direction"},
    {SwrTransItem::KeyPriority, 0x9E, 0x03, false, Index::Range, 2, 4, 2, "key priority"},
    {SwrTransItem::KeyTransState, 0x9E, 0x04, false, Index::Range, 8, 1, 8, "key transition state"},
    {SwrTransItem::TwoStroke, 0x9E, 0x06, true, Index::Range, 2, 1, 4, "two-stroke direction"},
    {SwrTransItem::GroupPriority, 0x9E, 0x0C, false, Index::Range, 2, 1, 2, "key group priority"},
    {SwrTransItem::NextTransition, 0x90, 0x00, true, Index::None, 0, 3, 0, "next transition"},
    {SwrTransItem::Run, 0x96, 0x00, true, Index::Function, 0, 2, 0, "transition command"},
};

const Form* form_of(SwrTransItem item) {
  for (const Form& f : kForms)
    if (f.item == item) return &f;
  return nullptr;
}

// Null for the two command-only rows and for None; this is how the state methods refuse them.
const Form* held_form(SwrTransItem item) {
  const Form* f = form_of(item);
  return f && f->elements ? f : nullptr;
}

bool has_code(const Form& f) { return f.command == 0x9B || f.command == 0x9E; }

// The value bytes start at 7 plus this count, in reads of a packet as well as in building one.
size_t index_bytes(const Form& f) {
  switch (f.index) {
    case Index::None: return 0;
    case Index::FunctionKind: return 2;
    default: return 1;
  }
}

// The 7 are the format byte, two length bytes, ME, command, code and selector. A rate has 7 + 2 +
// 2 = 11 bytes, so its length field is 8.
size_t packet_size(const Form& f) { return 7 + index_bytes(f) + f.values; }

bool function_ok(int f) { return (f >= 0 && f <= 2) || (f >= 32 && f <= 39); }

// The ME of an effect address: the ME, its sub-half id or its both-halves id.
int me_of(uint8_t ea) {
  // Effect addresses 2, 8 and 114 all give ME 2; which half was meant is left to the selector
  // byte.
  if (ea <= 5) return ea;
  if (ea >= 6 && ea <= 11) return ea - 6;
  if (ea >= 112 && ea <= 117) return ea - 112;
  return -1;
}

// The form of a write (command with bit 7) or of a read (bit 7 clear).
const Form* find_form(const uint8_t* p, size_t size, bool write) {
  // Six bytes are enough for the matching below, which reads up to p[5]; callers must check the
  // full size before they read further.
  if (size < 6 || p[0] != 10) return nullptr;
  const uint8_t cmd = static_cast<uint8_t>(p[4] | 0x80);
  if (write != ((p[4] & 0x80) != 0)) return nullptr;
  // A read must name the plain ME 0-5, which lets Answer use p[3] as the ME without converting it.
  if (write ? me_of(p[3]) < 0 : p[3] > 5) return nullptr;
  for (const Form& f : kForms) {
    // Four rows share command 9E, so the code byte picks among them. For rows without a code, byte
    // 5 is not compared here; CheckWrite and Answer test it for 00.
    if (f.command != cmd || (has_code(f) && p[5] != f.code)) continue;
    // A 96 write is the transition command; a 96 read asks for the state.
    if (f.command == 0x96 && (f.item == SwrTransItem::Run) != write) continue;
    return &f;
  }
  return nullptr;
}

// Element number of an index, or -1.
int element(const Form& f, int half, int index, int kind) {
  // The half only matters to rows with halves; the others fold to half 0.
  if (f.halves && half != 0 && half != 1) return -1;
  const int h = f.halves ? half : 0;
  switch (f.index) {
    case Index::None:
      return f.halves ? h : 0;
    case Index::Function:
      // Functions keep their own number, with gaps for the unused ones: function 33 of the sub
      // half is 33 + 64 = 97.
      return function_ok(index) ? index + 64 * h : -1;
    case Index::FunctionKind:
      // Rate kind 2 of function 33 in the sub half is 2 + 3 * 97 = 293, below the 384 elements of
      // the row.
      return function_ok(index) && kind >= 0 && kind <= 2 ? kind + 3 * (index + 64 * h) : -1;
    case Index::Pattern:
      // Main wipe 0, main DME wipe 1, sub wipe 2, sub DME wipe 3.
      return index == 4 || index == 32 ? 2 * h + (index == 32) : -1;
    case Index::Range:
      return index >= 0 && index < f.range ? index + f.range * h : -1;
  }
  return -1;
}

// Why the index bytes at p[7] are not ones of the form (empty: they are).
std::string check_index(const Form& f, const uint8_t* p) {
  switch (f.index) {
    case Index::None:
      return {};
    case Index::Function:
    case Index::FunctionKind:
      if (!function_ok(p[7]))
        return SwrText_Format("%s of transition function %u: the item holds 0 to 2 and 32 to 39", f.what, p[7]);
      if (f.index == Index::FunctionKind && p[8] > 2)
        return SwrText_Format("%s of rate kind %u: the item holds kinds 0 to 2", f.what, p[8]);
      return {};
    case Index::Pattern:
      if (p[7] != 0x04 && p[7] != 0x20)
        return SwrText_Format("%s of pattern type %02X: 04 (wipe) or 20 (DME wipe)", f.what, p[7]);
      return {};
    case Index::Range:
      if (p[7] >= f.range) return SwrText_Format("%s of index %u: the item holds 0 to %u", f.what, p[7], f.range - 1);
      return {};
  }
  return {};
}

// The first byte may only be 0 to 9, so a set high nibble is refused too.
bool bcd_rate(uint8_t r1, uint8_t r2) { return r1 <= 9 && (r2 >> 4) <= 9 && (r2 & 15) <= 9; }

// Offsets of the held items inside one ME's block of values.
struct Layout {
  // Indexed by the enum value, so the held items must be the first kSwrTransItems values of
  // SwrTransItem.
  size_t base[kSwrTransItems] = {};
  size_t me_size = 0;
  Layout() {
    for (const Form& f : kForms) {
      if (!f.elements) continue;
      base[static_cast<int>(f.item)] = me_size;
      // Items follow each other in table order: the rate starts at 1 + 128 + 2 + 128 = 259, and
      // one ME takes 1059 bytes in all.
      me_size += static_cast<size_t>(f.elements) * f.values;
    }
  }
};
// Built on the first call, so it is complete even for a SwrTrans constructed during static
// initialisation.
const Layout& layout() {
  static const Layout l;
  return l;
}

}  // namespace

const char* SwrTrans_Name(SwrTransItem item) {
  const Form* f = form_of(item);
  return f ? f->what : "none";
}

// Frames are clamped to 0-999, the range of three digits; 125 frames become 01 25.
void SwrTrans_RateBytes(int frames, uint8_t out[2]) {
  if (frames < 0) frames = 0;
  if (frames > 999) frames = 999;
  out[0] = static_cast<uint8_t>(frames / 100);
  out[1] = static_cast<uint8_t>((frames / 10 % 10) << 4 | frames % 10);
}

int SwrTrans_RateFrames(uint8_t r1, uint8_t r2) {
  if (!bcd_rate(r1, r2)) return -1;
  return r1 * 100 + (r2 >> 4) * 10 + (r2 & 15);
}

// Goes by address, command and code only, so a packet with a kind here can still fail
// SwrTrans_CheckWrite.
SwrTransItem SwrTrans_WriteKind(const uint8_t* p, size_t size) {
  const Form* f = find_form(p, size, true);
  return f ? f->item : SwrTransItem::None;
}

std::string SwrTrans_CheckWrite(const uint8_t* p, size_t size) {
  const Form* f = find_form(p, size, true);
  if (!f) return {};
  const size_t want = packet_size(*f);
  // Comes before the other tests because they read bytes that find_form has not shown to exist. A
  // 9-byte 96 write matches the Run row, which wants 10, and is reported here.
  if (size != want) return SwrText_Format("%s write of %zu bytes, its layout has %zu", f->what, size, want);
  // The length field counts what follows the first three bytes.
  if (static_cast<size_t>(p[1] << 8 | p[2]) + 3 != size)
    return SwrText_Format("%s write with length field %02X %02X for %zu bytes", f->what, p[1], p[2], size);
  if (!has_code(*f) && p[5] != 0) return SwrText_Format("%s write with byte 5 = %02X, its layout has 00", f->what, p[5]);
  if (f->halves ? p[6] < 1 || p[6] > 3 : p[6] != 1)
    return SwrText_Format("%s write with selector %u at byte 6 (%s)", f->what, p[6],
                          f->halves ? "1 main, 2 sub, 3 both" : "1 only");
  if (std::string why = check_index(*f, p); !why.empty()) return why;
  const uint8_t* v = p + 7 + index_bytes(*f);
  if (f->item == SwrTransItem::Direction && v[0] > 3)
    return SwrText_Format("fader direction write with direction %u: it has two bits", v[0]);
  if ((f->item == SwrTransItem::Rate || f->item == SwrTransItem::Run) && !bcd_rate(v[0], v[1]))
    return SwrText_Format("%s with rate bytes %02X %02X: three BCD digits, the hundreds in the first byte's low nibble",
                          f->what, v[0], v[1]);
  return {};
}

bool SwrTrans_Parse(const uint8_t* p, size_t size, SwrTransCmd* cmd) {
  const Form* f = find_form(p, size, true);
  // CheckWrite also returns empty for a packet it does not know, so the form needs its own test.
  // On failure the command is left untouched.
  if (!f || !SwrTrans_CheckWrite(p, size).empty()) return false;
  cmd->item = f->item;
  cmd->me = me_of(p[3]);
  cmd->selector = p[6];
  cmd->index = f->index == Index::None ? -1 : p[7];
  cmd->kind = f->index == Index::FunctionKind ? p[8] : -1;
  const size_t at = 7 + index_bytes(*f);
  cmd->values.assign(p + at, p + at + f->values);
  return true;
}

// The array starts as zeros, and an element keeps them when the seed gives no answer of the right
// size.
SwrTrans::SwrTrans(int unit) : values_(layout().me_size * 6, 0) {
  // Every element as the seeded unit answers its read.
  static const int kFunctions[] = {0, 1, 2, 32, 33, 34, 35, 36, 37, 38, 39};
  for (const Form& f : kForms) {
    if (!f.elements) continue;
    std::vector<std::pair<int, int>> idx;  // (index, kind)
    switch (f.index) {
      // One pair of -1 makes the loop below run once, and -1 leaves the index byte out of the
      // request.
      case Index::None: idx.push_back({-1, -1}); break;
      case Index::Function:
        for (int fn : kFunctions) idx.push_back({fn, -1});
        break;
      case Index::FunctionKind:
        for (int fn : kFunctions)
          for (int k = 0; k < 3; ++k) idx.push_back({fn, k});
        break;
      case Index::Pattern: idx = {{4, -1}, {32, -1}}; break;
      case Index::Range:
        for (int i = 0; i < f.range; ++i) idx.push_back({i, -1});
        break;
    }
    for (int me = 0; me < 6; ++me)
      for (int h = 0; h < (f.halves ? 2 : 1); ++h)
        for (const auto& [index, kind] : idx) {
          // The read form of the row: bit 7 of the command clear, selector 1 or 2, and no value
          // bytes. The length is filled in once the index bytes are on.
          Bytes req = {0x0A, 0x00, 0x00, static_cast<uint8_t>(me), static_cast<uint8_t>(f.command & 0x7F), f.code,
                       static_cast<uint8_t>(h + 1)};
          if (index >= 0) req.push_back(static_cast<uint8_t>(index));
          if (kind >= 0) req.push_back(static_cast<uint8_t>(kind));
          req[2] = static_cast<uint8_t>(req.size() - 3);
          const Bytes a = swrseed::Answer(unit, req);
          const int s = slot(f.item, me, h, index, kind);
          // The values are the last bytes of an answer, so the exact size is needed for them to be
          // found from its end.
          if (s >= 0 && a.size() == packet_size(f))
            std::memcpy(values_.data() + s, a.data() + a.size() - f.values, f.values);
        }
  }
}

// Every access to values_ after construction depends on this range check. Kind 1 of function 2,
// main half, ME 1 is element 7 of the rate: 1059 + 259 + 7 * 2 = 1332.
int SwrTrans::slot(SwrTransItem item, int me, int half, int index, int kind) const {
  const Form* f = held_form(item);
  if (!f || me < 0 || me > 5) return -1;
  const int e = element(*f, half, index, kind);
  if (e < 0) return -1;
  return static_cast<int>(layout().me_size * me + layout().base[static_cast<int>(item)] + static_cast<size_t>(e) * f->values);
}

bool SwrTrans::Take(const SwrTransCmd& c, std::vector<Bytes>* reports) {
  const Form* f = held_form(c.item);
  if (!f || c.selector < 1 || c.selector > 3 || c.values.size() != f->values) return false;
  // Selector 1 gives half 0, 2 gives half 1, and 3 gives both in that order. Items without halves
  // run once, with half 0.
  const int first = f->halves && c.selector == 2 ? 1 : 0;
  const int last = f->halves && c.selector != 1 ? 1 : 0;
  bool any = false;
  for (int h = first; h <= last; ++h) {
    Bytes r = Set(c.item, c.me, h, c.index, c.kind, c.values);
    if (r.empty()) continue;
    any = true;
    // Reports are appended, so packets already in the caller's vector stay.
    reports->push_back(std::move(r));
  }
  return any;
}

bool SwrTrans::Answer(const uint8_t* r, size_t n, Bytes* out) const {
  const Form* f = find_form(r, n, false);
  // A request is the status packet without its value bytes, 9 bytes for a rate. A read with
  // command 10 matches the next transition row, which holds no elements, and is refused.
  if (!f || !f->elements || n != packet_size(*f) - f->values) return false;
  if (!has_code(*f) && r[5] != 0) return false;
  // Selector 3 is refused, since the one packet returned covers a single half.
  if (f->halves ? r[6] != 1 && r[6] != 2 : r[6] != 1) return false;
  const int index = f->index == Index::None ? -1 : r[7];
  const int kind = f->index == Index::FunctionKind ? r[8] : -1;
  Bytes a = Packet(f->item, r[3], r[6] - 1, index, kind);
  if (a.empty()) return false;
  *out = std::move(a);
  return true;
}

Bytes SwrTrans::Value(SwrTransItem item, int me, int half, int index, int kind) const {
  const Form* f = held_form(item);
  const int s = slot(item, me, f && f->halves ? half : 0, index, kind);
  // A slot of 0 or more also proves that f is not null, as slot refuses items that are not held.
  if (s < 0) return {};
  return Bytes(values_.begin() + s, values_.begin() + s + f->values);
}

int SwrTrans::ValueOf(SwrTransItem item, int me, int half, int index, int kind) const {
  const Bytes v = Value(item, me, half, index, kind);
  if (v.empty()) return -1;
  // Comes before the 16-bit case because a rate is BCD: 01 25 is 125 frames, not 293. Stored bytes
  // that are not BCD also give -1.
  if (item == SwrTransItem::Rate) return SwrTrans_RateFrames(v[0], v[1]);
  if (v.size() >= 2) return v[0] << 8 | v[1];
  return v[0];
}

Bytes SwrTrans::Set(SwrTransItem item, int me, int half, int index, int kind, const Bytes& values) {
  const Form* f = held_form(item);
  const int s = slot(item, me, f && f->halves ? half : 0, index, kind);
  // Only the number of value bytes is checked, not what they hold; the digit and direction limits
  // are in SwrTrans_CheckWrite.
  if (s < 0 || values.size() != f->values) return {};
  std::memcpy(values_.data() + s, values.data(), values.size());
  // Built after the copy, so the report carries the new values.
  return Packet(item, me, half, index, kind);
}

Bytes SwrTrans::Packet(SwrTransItem item, int me, int half, int index, int kind) const {
  const Form* f = held_form(item);
  const int h = f && f->halves ? half : 0;
  const int s = slot(item, me, h, index, kind);
  if (s < 0) return {};
  // The selector is rebuilt from the half, so a write sent with selector 3 is reported as 1 and
  // then 2.
  Bytes p = {0x0A, 0x00, static_cast<uint8_t>(packet_size(*f) - 3), static_cast<uint8_t>(me), f->command, f->code,
             static_cast<uint8_t>(f->halves ? h + 1 : 1)};
  if (f->index != Index::None) p.push_back(static_cast<uint8_t>(index));
  if (f->index == Index::FunctionKind) p.push_back(static_cast<uint8_t>(kind));
  p.insert(p.end(), values_.begin() + s, values_.begin() + s + f->values);
  return p;
}
