/*
 * Models the snapshot registers of the switcher units and answers the panel's packets about them.
 * Take() lets a packet through only when SwrSnapshot_Handles knows it and SwrSnapshot_Check finds
 * its layout right; the code behind it relies on that and does not check bounds again. Bit 7 of
 * the command byte then picks the path: clear goes to query(), set to attribute_write() or
 * command(). All of them work on the per-unit state and the event log under one mutex, and append
 * packets to the caller's list. The test access functions at the end reach the same state under
 * the same mutex.
 */
#include "switcher/swr_snapshot.h"

#include <algorithm>
#include <utility>

#include "switcher/swr_text.h"

namespace {

using Bytes = SwrSnapshot::Bytes;

// Bitmap (0 main, 1 second, 2 user), bit and region code of each region.
struct RegionBit {
  // The position in the table is the region number used throughout. The code is the number that
  // region items carry, and it does not follow the position: region 5 is bit 1 of the second
  // bitmap and has code 19.
  uint8_t map, bit, code;
};
constexpr RegionBit kRegionBits[SwrSnapshot::kRegions] = {
    {0, 0, 1},  {0, 1, 2},  {0, 2, 3},  {0, 3, 4},  {1, 0, 5},  {1, 1, 19}, {2, 0, 6},
    {2, 1, 7},  {2, 2, 8},  {2, 3, 9},  {2, 4, 10}, {2, 5, 11}, {2, 6, 12}, {2, 7, 13},
    {0, 4, 14}, {0, 5, 15}, {0, 6, 16}, {0, 7, 17}, {1, 4, 18}, {1, 5, 20},
};
// Bits 0, 1, 4 and 5, the ones the table uses in bitmap 1; the two must agree, or
// SwrSnapshot_Check refuses a region that the table knows.
constexpr uint8_t kSecondBits = 0x33;  // ME4, ME5 and their sub halves

// Attribute items and their value width.
constexpr uint8_t kAttrItems[] = {0x02, 0x03, 0x04, 0x06, 0x08};
bool attr_item(uint8_t c) { return std::count(std::begin(kAttrItems), std::end(kAttrItems), c) > 0; }
// Bytes per value: item 08 has 16-bit values, most significant byte first, the others one byte.
size_t width(uint8_t item) { return item == 0x08 ? 2 : 1; }

struct Maps {
  uint8_t main = 0, second = 0, user = 0;
};
// The bitmaps of a region block whose second bitmap is at `at` (main at
// +1, a zero byte at +2, user at +3).
Maps maps_at(const uint8_t* p, size_t at) { return Maps{p[at + 1], p[at], p[at + 3]}; }

Maps maps_of(int region) {
  Maps m;
  SwrSnapshot_Bits(region, &m.main, &m.second, &m.user);
  return m;
}

// Writes the order that maps_at reads: second, main, 00, user.
void put_block(Bytes& b, const Maps& m, size_t zeros = 6) {
  b.insert(b.end(), zeros, 0);
  b.push_back(m.second);
  b.push_back(m.main);
  b.push_back(0);
  b.push_back(m.user);
}

// 0A, length (set by finish), A2, command, item.
// Room for the longest answer but a label's (head, register, block, map).
Bytes head(uint8_t command, uint8_t item) {
  Bytes b;
  b.reserve(32);
  b.assign({0x0A, 0x00, 0x00, 0xA2, command, item});
  return b;
}
// The length leaves out the first three bytes, so a 16-byte packet carries 00 0D. It is filled in
// last, when the size is known.
Bytes finish(Bytes b) {
  const size_t len = b.size() - 3;
  b[1] = static_cast<uint8_t>(len >> 8);
  b[2] = static_cast<uint8_t>(len);
  return b;
}

// Region items (see the header), `w` value bytes each (0: query form).
struct Item {
  // Bit 0: another item follows. Bit 1: sub-items follow instead of a single value. A sub-item
  // uses bit 0 in the same way.
  uint8_t flags;
  int code, region;
  struct Sub {
    uint8_t flags, id;
    uint16_t value;
  };
  std::vector<Sub> subs;
  uint16_t value;
};

uint16_t value_at(const uint8_t* p, size_t w) { return w == 0 ? 0 : w == 1 ? p[0] : static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Returns an empty text on success, otherwise the reason, with the items before the fault already
// in the list. With w = 2, the bytes 02 01 01 00 00 1E 00 05 00 28 are one item for code 1 (region
// 0) with two sub-items: id 0 value 30, its bit 0 announcing the next, and id 5 value 40, the
// last.
std::string parse_items(const uint8_t* p, size_t n, size_t at, size_t w, std::vector<Item>* items) {
  for (;;) {
    if (at + 2 > n) return SwrText_Format("region item cut short at byte %zu", at);
    // Braces fix the evaluation order, and the region is looked up at once so that users of the
    // list need no further check of the code.
    Item it{p[at], p[at + 1], SwrSnapshot_RegionOfCode(p[at + 1]), {}, 0};
    if (it.region < 0) return SwrText_Format("region code %u at byte %zu: the switcher has 1 to 20", p[at + 1], at + 1);
    if (it.flags & ~3u)
      return SwrText_Format("item flags %02X at byte %zu: only bits 0 and 1 are defined", it.flags, at);
    at += 2;
    if (it.flags & 2) {
      for (;;) {
        if (at + 2 + w > n) return SwrText_Format("sub-item cut short at byte %zu", at);
        if (p[at] & ~1u) return SwrText_Format("sub-item flags %02X at byte %zu: only bit 0 is defined", p[at], at);
        it.subs.push_back(Item::Sub{p[at], p[at + 1], value_at(p + at + 2, w)});
        at += 2 + w;
        if (!(it.subs.back().flags & 1)) break;
      }
    } else {
      if (at + w > n) return SwrText_Format("item value cut short at byte %zu", at);
      it.value = value_at(p + at, w);
      at += w;
    }
    items->push_back(std::move(it));
    if (!(items->back().flags & 1)) break;
  }
  // The chain of flags, not the length, ends the list, so bytes left over mean that the two
  // disagree.
  if (at != n) return SwrText_Format("%zu bytes after the last region item", n - at);
  return {};
}

// Zero bytes p[from, from + count) and a region block whose second bitmap
// is at `at`.
std::string check_block(const uint8_t* p, size_t from, size_t count, size_t at) {
  for (size_t i = from; i < from + count; ++i)
    if (p[i]) return SwrText_Format("byte %zu = %02X, its layout has 00", i, p[i]);
  if (p[at + 2])
    return SwrText_Format("byte %zu = %02X between the main and user bitmaps, its layout has 00", at + 2, p[at + 2]);
  const Maps m = maps_at(p, at);
  if (m.second & ~kSecondBits) return SwrText_Format("second bitmap %02X: bits 2, 3, 6 and 7 name no region", m.second);
  if (!m.main && !m.second && !m.user) return "no region named (all three bitmaps 00)";
  return {};
}

std::string check_size(const uint8_t* p, size_t n, size_t want) {
  if (n == want) return {};
  // Byte 4 can be read because SwrSnapshot_Handles asks for five bytes, but byte 5 may be absent
  // and is then shown as 00.
  return SwrText_Format("snapshot packet A2 %02X %02X of %zu bytes, its layout has %zu", p[4], n > 5 ? p[5] : 0, n,
                        want);
}

// Attribute items are checked from register 0, the other packets from 1.
std::string check_reg(int reg, int lo, size_t at) {
  if (reg >= lo && reg <= 99) return {};
  return SwrText_Format("register %d at byte %zu: the switcher has %d to 99", reg, at, lo);
}

}  // namespace

// The result is in region order, not bitmap order, and the answers with one entry per region
// depend on it. A main bitmap of 11 (hex) gives regions 0 and 14. Bits that name no region are
// passed over.
std::vector<int> SwrSnapshot_Regions(uint8_t main, uint8_t second, uint8_t user) {
  const uint8_t m[3] = {main, second, user};
  std::vector<int> out;
  for (int r = 0; r < SwrSnapshot::kRegions; ++r)
    if (m[kRegionBits[r].map] >> kRegionBits[r].bit & 1) out.push_back(r);
  return out;
}

bool SwrSnapshot_Bits(int region, uint8_t* main, uint8_t* second, uint8_t* user) {
  *main = *second = *user = 0;
  // The outputs are already cleared here, so maps_of returns empty bitmaps for an unknown region.
  if (region < 0 || region >= SwrSnapshot::kRegions) return false;
  uint8_t* m[3] = {main, second, user};
  *m[kRegionBits[region].map] = static_cast<uint8_t>(1u << kRegionBits[region].bit);
  return true;
}

int SwrSnapshot_Code(int region) {
  return region >= 0 && region < SwrSnapshot::kRegions ? kRegionBits[region].code : -1;
}

int SwrSnapshot_RegionOfCode(int code) {
  for (int r = 0; r < SwrSnapshot::kRegions; ++r)
    if (kRegionBits[r].code == code) return r;
  return -1;
}

// Looks at the head only. A packet with a known command but a wrong size is still accepted here,
// so that SwrSnapshot_Check can say what is wrong with it. The length tests stand before each read
// of byte 5.
bool SwrSnapshot_Handles(const uint8_t* p, size_t n) {
  if (n < 5 || p[0] != 10 || p[3] != 0xA2) return false;
  switch (p[4]) {
    case 0x80:
    case 0x90:
    case 0x92:
    case 0x12:
      return true;
    case 0x88:
      return n >= 6 && (p[5] == 0x81 || attr_item(p[5]));
    case 0x08:
      return n >= 6 && (p[5] <= 0x01 || p[5] == 0x0D || p[5] == 0x0E || p[5] == 0x80 || p[5] == 0x88 ||
                        attr_item(p[5]));
    default:
      return false;
  }
}

// Empty means no complaint, which includes packets not handled here; Take() therefore asks
// SwrSnapshot_Handles as well.
std::string SwrSnapshot_Check(const uint8_t* p, size_t n) {
  if (!SwrSnapshot_Handles(p, n)) return {};
  std::string why;
  switch (p[4]) {
    case 0x80:
    case 0x90:
    case 0x92:
      // The size has to be tested first: the block check reads fixed positions. Bytes 5 to 10 are
      // zero, 11 to 14 hold the bitmaps, and byte 15 is the register or undo flag.
      if (!(why = check_size(p, n, 16)).empty() || !(why = check_block(p, 5, 6, 11)).empty()) return why;
      if (p[4] == 0x92)
        return p[15] <= 1 ? std::string() : SwrText_Format("undo flag %u: 1 recall undo, 0 store undo", p[15]);
      return check_reg(p[15], 1, 15);
    case 0x12:
      if (!(why = check_size(p, n, 16)).empty() || !(why = check_block(p, 5, 6, 11)).empty()) return why;
      return p[15] ? SwrText_Format("byte 15 = %02X, its layout has 00", p[15]) : std::string();
    default:
      break;
  }
  const uint8_t item = p[5];
  if (p[4] == 0x88 && item == 0x81) {
    // Delete has its two register bounds in bytes 6 and 7, which moves the bitmaps to bytes 15 to
    // 18. The bounds may come in either order, as command() sorts them.
    if (!(why = check_size(p, n, 19)).empty() || !(why = check_block(p, 8, 7, 15)).empty()) return why;
    if (!(why = check_reg(p[6], 1, 6)).empty()) return why;
    return check_reg(p[7], 1, 7);
  }
  if (attr_item(item)) {
    if (n < 9)
      return SwrText_Format("attribute item %02X %02X of %zu bytes: it ends before its first region item", p[4], item,
                            n);
    if (!(why = check_reg(p[6], 0, 6)).empty()) return why;
    std::vector<Item> items;
    // A write carries values, while a query has the same items without them, hence width 0.
    return parse_items(p, n, 7, p[4] & 0x80 ? width(item) : 0, &items);
  }
  if (item <= 0x01) {
    if (!(why = check_size(p, n, 7)).empty()) return why;
    return check_reg(p[6], 1, 6);
  }
  if (item == 0x0D) {
    if (!(why = check_size(p, n, 17)).empty() || !(why = check_block(p, 7, 6, 13)).empty()) return why;
    return check_reg(p[6], 1, 6);
  }
  // Left are the queries 0E, 80 and 88, which name regions but no register.
  if (!(why = check_size(p, n, 16)).empty()) return why;
  return check_block(p, 6, 6, 12);
}

// ---- the model ---------------------------------------------------------------

SwrSnapshot::Unit& SwrSnapshot::unit(int u) { return units_[u]; }

void SwrSnapshot::note(const Arrival& at, Op op, int region, int reg, int last, uint8_t item, int sub, int value,
                       bool taken) {
  events_.push_back(Event{at.field, at.frame, at.panel_field, at.unit, at.panel, at.urgent, op, region, reg, last,
                          item, sub, value, taken});
}

// Returns true only when a query has added an answer. Commands and attribute writes return false,
// even when a command has added reports to the list.
bool SwrSnapshot::Take(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out) {
  if (!SwrSnapshot_Handles(p, n) || !SwrSnapshot_Check(p, n).empty()) return false;
  // Held through everything below, so those functions must not call the public accessors: they
  // lock the same non-recursive mutex.
  std::lock_guard<std::mutex> lk(mu_);
  if (!(p[4] & 0x80)) return query(at, p, n, out);
  if (p[4] == 0x88 && p[5] != 0x81)
    attribute_write(at, p, n);
  else
    command(at, p, out);
  return false;
}

namespace {
// Reports one region's current register, in the same layout as the answer to an 0E query.
Bytes current_report(int region, int current) {
  Bytes b = head(0x88, 0x0E);
  put_block(b, maps_of(region));
  b.push_back(static_cast<uint8_t>(current));
  return finish(std::move(b));
}
}  // namespace

// Store, recall, undo and delete: each region named takes the command.
void SwrSnapshot::command(const Arrival& at, const uint8_t* p, std::vector<Out>* out) {
  Unit& u = unit(at.unit);
  const bool del = p[4] == 0x88;
  const Maps m = maps_at(p, del ? 15 : 11);
  bool filled_now = false;  // a store filled an empty register
  for (int r : SwrSnapshot_Regions(m.main, m.second, m.user)) {
    Undo& su = u.store_undo[r];
    Undo& ru = u.recall_undo[r];
    // Kept to see at the end of the pass whether this region's current register changed; recalling
    // the register that is already current sends no report.
    const int before = u.current[r];
    if (del) {
      // Bounds of 20 and 5 clear registers 5 to 20. Locked registers are left alone; the others
      // lose their content, attributes and label together.
      const int lo = std::min(p[6], p[7]), hi = std::max(p[6], p[7]);
      for (int reg = lo; reg <= hi; ++reg) {
        Register& x = u.regs[r][reg];
        if (!x.locked) x = Register{};
      }
      note(at, Op::Delete, r, p[6], p[7], 0, -1, -1, true);
      // Delete does not touch the current register or the undo state, and sends no report.
      continue;
    }
    const int reg = p[15];
    switch (p[4]) {
      case 0x80: {  // store
        Register& x = u.regs[r][reg];
        const bool taken = !x.locked;
        // A store to a locked register is logged as not taken and leaves the earlier undo state in
        // place.
        if (taken) {
          // Saves the old filled flag and content before they are overwritten. Attributes and
          // label are not part of a store or of its undo.
          su = Undo{1, reg, {}, 0, 0};
          su.saved.filled = x.filled;
          su.saved.content = x.content;
          filled_now = filled_now || !x.filled;
          x.filled = true;
          x.content = u.live[r];
        }
        note(at, Op::Store, r, reg, reg, 0, -1, -1, taken);
        break;
      }
      case 0x90: {  // recall
        const Register& x = u.regs[r][reg];
        const bool taken = x.filled;
        if (taken) {
          // The live state and current register must be saved before the next two lines replace
          // them. An empty register is not recalled and keeps the earlier undo.
          ru = Undo{1, reg, {}, u.live[r], u.current[r]};
          u.live[r] = x.content;
          u.current[r] = reg;
        }
        note(at, Op::Recall, r, reg, reg, 0, -1, -1, taken);
        break;
      }
      default:  // 92: undo, 1 the last recall, 0 the last store; a second undo restores
        if (reg == 1) {
          const bool taken = ru.state != 0;
          if (taken) {
            // Swapping instead of copying lets the next undo reverse this one. If register 12 was
            // current and 30 is recalled, the first undo makes 12 current and the second 30 again,
            // while the state goes 1, 2, 1.
            std::swap(u.live[r], ru.live);
            std::swap(u.current[r], ru.current);
            ru.state = ru.state == 1 ? 2 : 1;
          }
          note(at, Op::RecallUndo, r, u.current[r], u.current[r], 0, -1, -1, taken);
        } else {
          const bool taken = su.state != 0;
          if (taken) {
            Register& x = u.regs[r][su.reg];
            std::swap(x.filled, su.saved.filled);
            std::swap(x.content, su.saved.content);
            su.state = su.state == 1 ? 2 : 1;
          }
          note(at, Op::StoreUndo, r, su.reg, su.reg, 0, -1, -1, taken);
        }
        break;
    }
    if (u.current[r] != before) out->push_back(Out{0, current_report(r, u.current[r])});
  }
  // Sent once after the loop, so that it covers all regions of the command. Only a store sets the
  // flag, so byte 15 is the register number here.
  if (filled_now) out->push_back(Out{0, state_report(u, 0x00, p[15])});
}

void SwrSnapshot::attribute_write(const Arrival& at, const uint8_t* p, size_t n) {
  const uint8_t item = p[5];
  const int reg = p[6];
  std::vector<Item> items;
  // The result is not looked at, because Take() has already run the same parse through
  // SwrSnapshot_Check.
  parse_items(p, n, 7, width(item), &items);
  Unit& u = unit(at.unit);
  for (const Item& it : items) {
    // The filled flag is not consulted, so attributes can be set before anything is stored in the
    // register.
    Attributes& a = u.regs[it.region][reg].attr;
    // Values as (sub-item id, value): an item without sub-items has one, id -1.
    std::vector<std::pair<int, uint16_t>> values;
    if (it.subs.empty()) values.emplace_back(-1, it.value);
    for (const Item::Sub& s : it.subs) values.emplace_back(s.id, s.value);
    bool duration_set = false;
    for (const auto& [id, v] : values) {
      switch (item) {
        case 0x02: a.dissolve = static_cast<uint8_t>(v); break;
        case 0x03: a.gpi = static_cast<uint8_t>(v); break;
        case 0x04: a.auto_trans = static_cast<uint8_t>(v); break;
        case 0x06:
          if (id >= 0) a.hold[id] = static_cast<uint8_t>(v);
          break;
        default:  // 08: the first duration, replaced by a later one of id 0
          // For the pairs (id 5, 40), (id 0, 30), (id 7, 20), the first sets 40, id 0 replaces it
          // with 30, and id 7 changes nothing.
          if (!duration_set || id == 0) a.duration = v;
          duration_set = true;
          break;
      }
      // A hold value without a sub-item has no id to be stored under, so it is logged as not
      // taken.
      note(at, Op::Attribute, it.region, reg, reg, item, id, v, item != 0x06 || id >= 0);
    }
  }
}

namespace {
// The answer item to one query item: its shape, its values.
Bytes answer_item(uint8_t item, const Item& q, const SwrSnapshot::Attributes& a) {
  // Only the hold values depend on the id; an id without a stored value answers 0.
  const auto value = [&](int id) -> uint16_t {
    switch (item) {
      case 0x02: return a.dissolve;
      case 0x03: return a.gpi;
      case 0x04: return a.auto_trans;
      case 0x06: {
        auto it = a.hold.find(id);
        return it == a.hold.end() ? 0 : it->second;
      }
      default: return a.duration;
    }
  };
  const auto put = [&](Bytes& b, uint16_t v) {
    if (width(item) == 2) b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  // Bit 0 of the query's flags is dropped because each answer packet carries a single item.
  Bytes b{static_cast<uint8_t>(q.flags & 2), static_cast<uint8_t>(q.code)};
  std::vector<Item::Sub> subs = q.subs;
  // A duration is answered as a sub-item even when the query named none; it then has id 0.
  if (subs.empty() && item == 0x08) subs.push_back(Item::Sub{0, 0, 0});
  // A hold query without sub-items asks for every stored value. The flag given here does not
  // matter, as the loop below writes its own.
  if (subs.empty() && item == 0x06)
    for (const auto& [bus, v] : a.hold) subs.push_back(Item::Sub{1, static_cast<uint8_t>(bus), v});
  if (subs.empty()) {
    // With no hold values stored, the answer is just the flags and the region code.
    if (item != 0x06) put(b, value(-1));
    return b;
  }
  b[0] = 2;
  for (size_t i = 0; i < subs.size(); ++i) {
    // Bit 0 is set on all but the last sub-item, as parse_items expects it.
    b.push_back(i + 1 < subs.size() ? 1 : 0);
    b.push_back(subs[i].id);
    put(b, value(subs[i].id));
  }
  return b;
}

// The undo status byte of a region's store-undo state (see the header):
// 00 nothing to undo, 04 the last store can be undone, 05 it was undone.
uint8_t undo_status_byte(int store_undo) {
  return store_undo == 0 ? 0x00 : store_undo == 1 ? 0x04 : 0x05;
}

// Register r is bit (r - 1) mod 8 of byte (r - 1) / 8, so register 10 is bit 1 of byte 1. Register
// 0 has no bit, and 99 registers need 13 bytes.
void put_map(Bytes& b, const SwrSnapshot::Register* regs, bool locked) {
  uint8_t map[13] = {};
  for (int r = 1; r <= 99; ++r)
    if (locked ? regs[r].locked : regs[r].filled) map[(r - 1) / 8] |= static_cast<uint8_t>(1u << ((r - 1) % 8));
  b.insert(b.end(), map, map + 13);
}
}  // namespace

// Filled or locked: the regions in which register `reg` is.
Bytes SwrSnapshot::state_report(const Unit& u, uint8_t item, int reg) {
  Maps m;
  uint8_t* bits[3] = {&m.main, &m.second, &m.user};
  // Goes through all regions, not just those of the command that led here. Item 0 picks the filled
  // flag, any other value the locked flag.
  for (int r = 0; r < kRegions; ++r) {
    const Register& x = u.regs[r][reg];
    if (item ? x.locked : x.filled) *bits[kRegionBits[r].map] |= static_cast<uint8_t>(1u << kRegionBits[r].bit);
  }
  Bytes b = head(0x88, item);
  b.push_back(static_cast<uint8_t>(reg));
  put_block(b, m);
  return finish(std::move(b));
}

// Each answer is addressed to the panel that asked. Query packets are not written to the event
// log.
bool SwrSnapshot::query(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out) {
  const Unit& u = unit(at.unit);
  const size_t before = out->size();
  const auto send = [&](Bytes b) { out->push_back(Out{at.panel, finish(std::move(b))}); };
  if (p[4] == 0x12) {
    const Maps m = maps_at(p, 11);
    // This answer has no item byte, so head() does not fit. The undo status bytes follow the 00 at
    // byte 15, one per region in region order.
    Bytes b{0x0A, 0x00, 0x00, 0xA2, 0x92};
    put_block(b, m);
    b.push_back(0);
    for (int r : SwrSnapshot_Regions(m.main, m.second, m.user))
      b.push_back(undo_status_byte(u.store_undo[r].state));
    send(std::move(b));
    return true;
  }
  const uint8_t item = p[5];
  if (item <= 0x01) {
    out->push_back(Out{at.panel, state_report(u, item, p[6])});
    return true;
  }
  if (attr_item(item)) {
    std::vector<Item> items;
    parse_items(p, n, 7, 0, &items);
    // Each item gets a packet of its own, so a query for three regions brings three answers.
    for (const Item& q : items) {
      Bytes b = head(0x88, item);
      b.push_back(p[6]);
      const Bytes a = answer_item(item, q, u.regs[q.region][p[6]].attr);
      b.insert(b.end(), a.begin(), a.end());
      send(std::move(b));
    }
    return out->size() > before;
  }
  // The 0D query has a register number in byte 6, which moves its bitmaps one byte on.
  const Maps m = maps_at(p, item == 0x0D ? 13 : 12);
  for (int r : SwrSnapshot_Regions(m.main, m.second, m.user)) {
    Bytes b = head(0x88, item);
    if (item == 0x0D) b.push_back(p[6]);
    put_block(b, maps_of(r));
    if (item == 0x0D) {
      // Sent at its own length without padding, so the packet's size varies with the label.
      const std::string& label = u.regs[r][p[6]].label;
      b.insert(b.end(), label.begin(), label.end());
    } else if (item == 0x0E) {
      b.push_back(static_cast<uint8_t>(u.current[r]));
    } else {
      put_map(b, u.regs[r], item == 0x88);
    }
    send(std::move(b));
  }
  return out->size() > before;
}

// ---- test access ---------------------------------------------------------------

namespace {
// Register 0 passes, as attribute packets may name it; the check keeps the array accesses below
// within bounds.
bool in_range(int region, int reg) { return region >= 0 && region < SwrSnapshot::kRegions && reg >= 0 && reg < 100; }
}  // namespace

SwrSnapshot::Register SwrSnapshot::Get(int unit_no, int region, int reg) const {
  std::lock_guard<std::mutex> lk(mu_);
  // Uses find() because unit() would create the entry. An unknown unit or number gives a default
  // register, and the result is a copy that stays valid after the lock is released.
  auto it = units_.find(unit_no);
  if (it == units_.end() || !in_range(region, reg)) return Register{};
  return it->second.regs[region][reg];
}

SwrSnapshot::Region SwrSnapshot::GetRegion(int unit_no, int region) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = units_.find(unit_no);
  if (it == units_.end() || !in_range(region, 0)) return Region{};
  const Unit& u = it->second;
  const int su = u.store_undo[region].state;
  return Region{u.current[region], u.live[region], su, u.recall_undo[region].state, undo_status_byte(su)};
}

// Changes the model directly: no event, no report to a panel, and no regard for the locked flag.
// The label is cut to 8 characters.
void SwrSnapshot::Set(int unit_no, int region, int reg, const Register& r) {
  std::lock_guard<std::mutex> lk(mu_);
  if (!in_range(region, reg)) return;
  Register& x = unit(unit_no).regs[region][reg];
  x = r;
  x.label = r.label.substr(0, 8);
}

void SwrSnapshot::SetCurrent(int unit_no, int region, int reg) {
  std::lock_guard<std::mutex> lk(mu_);
  if (in_range(region, reg)) unit(unit_no).current[region] = reg;
}

void SwrSnapshot::SetLive(int unit_no, int region, uint32_t live) {
  std::lock_guard<std::mutex> lk(mu_);
  if (in_range(region, 0)) unit(unit_no).live[region] = live;
}

// Unit 0 stands for all units and a negative region for all regions. The events come in the order
// they were recorded.
std::vector<SwrSnapshot::Event> SwrSnapshot::Events(int unit_no, int region) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Event> out;
  for (const Event& e : events_)
    if ((unit_no == 0 || e.unit == unit_no) && (region < 0 || e.region == region)) out.push_back(e);
  return out;
}

size_t SwrSnapshot::EventCount() const {
  std::lock_guard<std::mutex> lk(mu_);
  return events_.size();
}

// Empties the event log only; registers, live state and undo state stay as they are.
void SwrSnapshot::Clear() {
  std::lock_guard<std::mutex> lk(mu_);
  events_.clear();
}
