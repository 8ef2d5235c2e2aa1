/*
 * Recognises sub snapshot requests by their bytes, checks them against a table of layouts and
 * answers them from registers kept per unit, type and region. SwrSubSs_Handles picks out a packet
 * and SwrSubSs_Check gives the reason it is malformed; Take runs both again, looks up the region,
 * builds the answer on a copy of the request and appends it to the caller's list. One table holds
 * the byte positions of requests, another the reversed bytes of answers. The registers, the record
 * and the drop counts share one mutex, and find and peek rely on their caller holding it.
 */
#include "switcher/swr_subss.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "switcher/swr_text.h"

namespace {

using Kind = SwrSubSnapshot::Kind;
using Ask = SwrSubSnapshot::Ask;
using Bytes = SwrSubSnapshot::Bytes;

// One request layout: command (byte 4), sub-item (byte 5, 0 none), size,
// the bytes fixed at 40 and 00, where region, type and register stand
// (-1: not in this layout), and the two bytes that travel bit-reversed.
struct Form {
  uint8_t command, item;
  Ask ask;
  // Whole packet, the three leading bytes included. Once Check has matched it, each position in
  // the row can be read without a further bound test.
  size_t size;
  int at40, at00a, at00b;
  int region_at, type_at, reg_at;
  // Both are set in every row, because Take uses them as indexes without testing for -1.
  int rev_a, rev_b;
};
// Item 0 lets the command alone decide: in the 55 and 56 rows byte 5 is a fixed 00 to be checked,
// and in the 52 row it is the 40 itself. In every row the 40 is also the first reversed byte,
// which is why Check reads it through layout_byte.
constexpr Form kForms[] = {
    {0x53, 0x0E, Ask::Current, 10, 6, 8, -1, 7, 9, -1, 6, 8},
    {0x53, 0x88, Ask::LockMap, 10, 6, 8, -1, 7, 9, -1, 6, 8},
    {0x53, 0x80, Ask::EmptyMap, 10, 6, 8, -1, 7, 9, -1, 6, 8},
    {0x53, 0x0D, Ask::Label, 11, 7, 9, -1, 8, 10, 6, 7, 9},
    {0x52, 0x00, Ask::Undo, 10, 5, 7, 9, 6, 8, -1, 5, 7},
    {0x55, 0x00, Ask::Values, 11, 7, 5, 9, 8, 10, 6, 7, 9},
    {0x56, 0x00, Ask::Values, 11, 7, 5, 9, 8, 10, 6, 7, 9},
};

// The bit-reversed bytes of an answer, by its command and sub-item (0:
// any); -1 none.  The answers not listed travel as they are (D3 0D, 0E,
// 80, 88; D5, D6).
struct AnswerForm {
  uint8_t command, item;
  int rev_a, rev_b;
};
constexpr AnswerForm kAnswerForms[] = {
    {0xD0, 0x00, 5, 7}, {0xD1, 0x00, 5, 7}, {0xD2, 0x00, 5, 7}, {0xD3, 0x81, 9, 11}, {0xD4, 0x00, 7, 9},
};

// Bit i moves to bit 7 - i, so 40 (bit 6) becomes 02 (bit 1) and 00 stays 00.
uint8_t bit_reverse(uint8_t x) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (x & (1u << i)) r = static_cast<uint8_t>(r | 0x80u >> i);
  return r;
}

// The byte as it stands in the request's layout (the 40 of the pair-flag
// byte arrives as 02).
uint8_t layout_byte(const Form& f, const uint8_t* p, int at) {
  return at == f.rev_a || at == f.rev_b ? bit_reverse(p[at]) : p[at];
}

// Turns an answer built in its layout's bit order into the form it
// travels in (reversing is its own inverse).
void answer_to_wire(SwrSubSnapshot::Bytes& b) {
  if (b.size() < 6) return;
  for (const AnswerForm& a : kAnswerForms) {
    // Item 0 has to match whatever byte 5 holds, since in a D2 answer that byte is the pair flag
    // and not a sub-item.
    if (a.command != b[4] || (a.item != 0 && a.item != b[5])) continue;
    for (int at : {a.rev_a, a.rev_b})
      if (at >= 0 && static_cast<size_t>(at) < b.size()) b[static_cast<size_t>(at)] = bit_reverse(b[static_cast<size_t>(at)]);
  }
}

// Finds the layout from the header and command bytes only; the size and the other bytes are left
// to Check. A 53 packet of five bytes has no sub-item to compare and gives null, which Handles and
// Check treat as a case of its own.
const Form* form_of(const uint8_t* p, size_t n) {
  if (n < 5 || p[0] != 10 || p[3] != 0xA2) return nullptr;
  for (const Form& f : kForms) {
    if (f.command != p[4]) continue;
    if (f.item == 0) return &f;
    if (n >= 6 && p[5] == f.item) return &f;
  }
  return nullptr;
}

// The pair-flag byte of an answer, by its command and sub-item; -1 none.
int pair_at(uint8_t command, uint8_t item) {
  // Expects the answer's command, with bit 7 already set. Label and lock map answers fall to -1,
  // so Take leaves their flag byte unmarked.
  switch (command) {
    case 0xD2: return 5;
    case 0xD5:
    case 0xD6: return 7;
    case 0xD3: return item == 0x0E || item == 0x80 ? 6 : -1;
    default: return -1;
  }
}

size_t ask_index(Ask a) { return static_cast<size_t>(a); }

// Indexed by the value of Ask, so the order must follow the enum and the two must change together.
constexpr const char* kAskNames[SwrSubSnapshot::kAsks] = {"current", "label", "lock map", "empty map", "undo",
                                                           "values"};

}  // namespace

// On false *kind is left as it was, so it may be read only after true.
bool SwrSubSs_KindOf(int type, Kind* kind) {
  if (type >= 18 && type <= 25) return *kind = Kind::Key, true;
  if (type == SwrSubSnapshot::kWipeType) return *kind = Kind::Wipe, true;
  if (type == SwrSubSnapshot::kDmeWipeType) return *kind = Kind::DmeWipe, true;
  return false;
}

bool SwrSubSs_HasRegion(Kind kind, int region) {
  if ((region >= 1 && region <= 5) || region == 19) return true;
  return kind != Kind::Key && ((region >= 14 && region <= 18) || region == 20);
}

int SwrSubSs_Registers(Kind kind) {
  return kind == Kind::Key ? SwrSubSnapshot::kKeyRegisters : SwrSubSnapshot::kWipeRegisters;
}

int SwrSubSs_PairOf(int region) {
  if (region >= 1 && region <= 5) return region + 13;
  return region == 19 ? 20 : -1;
}

const char* SwrSubSs_AskName(Ask ask) {
  const size_t i = ask_index(ask);
  return i < SwrSubSnapshot::kAsks ? kAskNames[i] : "?";
}

bool SwrSubSs_Handles(const uint8_t* p, size_t n) {
  // Claimed although no layout fits, so that Check gets to report the truncation.
  if (n >= 5 && p[0] == 10 && p[3] == 0xA2 && p[4] == 0x53 && n < 6) return true;  // cut before its sub-item
  return form_of(p, n) != nullptr;
}

// The result is also empty for a packet that is not handled at all, so Take asks SwrSubSs_Handles
// first. The order of the tests matters: the size is settled before a byte is read by its position
// in the layout, and the type before the region and register, whose ranges depend on the kind.
std::string SwrSubSs_Check(const uint8_t* p, size_t n) {
  if (!SwrSubSs_Handles(p, n)) return {};
  const Form* f = form_of(p, n);
  if (!f) return SwrText_Format("sub snapshot request A2 %02X of %zu bytes: it ends before its sub-item", p[4], n);
  // A 52, 55 or 56 packet can get this far with only five bytes, hence the guard on byte 5 in the
  // message.
  if (n != f->size)
    return SwrText_Format("sub snapshot request A2 %02X %02X of %zu bytes, its layout has %zu", p[4],
                          n > 5 ? p[5] : 0, n, f->size);
  // The length counts from byte 3 on: 00 07 plus 3 gives the 10 bytes of a current register
  // request.
  const size_t len = static_cast<size_t>(p[1]) << 8 | p[2];
  if (len + 3 != n) return SwrText_Format("length field %02x %02x gives %zu bytes, the packet has %zu", p[1], p[2],
                                          len + 3, n);
  // The byte is turned back first, so 02 passes, while a 40 sent unreversed reads as 02 and is
  // reported.
  if (layout_byte(*f, p, f->at40) != 0x40)
    return SwrText_Format("byte %d = %02X, its layout has 40, bit-reversed on the wire: 02", f->at40, p[f->at40]);
  // These are compared as they arrive, because 00 is the same in both bit orders.
  for (int at : {f->at00a, f->at00b})
    if (at >= 0 && p[at] != 0) return SwrText_Format("byte %d = %02X, its layout has 00", at, p[at]);
  const int type = p[f->type_at], region = p[f->region_at];
  Kind kind;
  if (!SwrSubSs_KindOf(type, &kind))
    return SwrText_Format("type %d at byte %d: the switcher has 18-25 (keys), 36 (wipe) and 37 (DME wipe)", type,
                          f->type_at);
  if (f->ask == Ask::Undo && kind == Kind::Key)
    return SwrText_Format("undo status of key type %d: only the wipe kinds (36, 37) have one", type);
  if (f->ask == Ask::Values && type != (f->command == 0x55 ? SwrSubSnapshot::kWipeType : SwrSubSnapshot::kDmeWipeType))
    return SwrText_Format("value request %02X of type %d: 55 reads type 36, 56 type 37", f->command, type);
  if (!SwrSubSs_HasRegion(kind, region))
    return SwrText_Format("region %d at byte %d: type %d has regions 1-5, 19%s", region, f->region_at, type,
                          kind == Kind::Key ? "" : ", 14-18 and 20");
  if (f->reg_at >= 0) {
    const int reg = p[f->reg_at], top = SwrSubSs_Registers(kind);
    if (reg < 1 || reg > top)
      return SwrText_Format("register %d at byte %d: type %d has 1 to %d", reg, f->reg_at, type, top);
  }
  return {};
}

// ---- the model -----------------------------------------------------------------

SwrSubSnapshot::RegionState* SwrSubSnapshot::find(int unit, int type, int region, int reg) {
  Kind kind;
  if (!SwrSubSs_KindOf(type, &kind) || !SwrSubSs_HasRegion(kind, region)) return nullptr;
  // Register 0 passes, so that SetCurrent can store "none" and the setters of region-wide state
  // can call this without a register.
  if (reg < 0 || reg > SwrSubSs_Registers(kind)) return nullptr;
  // Creates the region with its defaults on first use, so only the setters come through here.
  return &regions_[{unit, type, region}];
}

// The reading partner of find: it adds no region, and null means that nothing was preset there.
const SwrSubSnapshot::RegionState* SwrSubSnapshot::peek(int unit, int type, int region) const {
  auto it = regions_.find({unit, type, region});
  return it == regions_.end() ? nullptr : &it->second;
}

// False covers two cases: a packet that was refused, which leaves no trace, and a request that was
// dropped, which is recorded.
bool SwrSubSnapshot::Take(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out) {
  if (!SwrSubSs_Handles(p, n) || !SwrSubSs_Check(p, n).empty()) return false;
  const Form& f = *form_of(p, n);
  const int type = p[f.type_at], region = p[f.region_at];
  const int reg = f.reg_at >= 0 ? p[f.reg_at] : 0;
  Kind kind;
  SwrSubSs_KindOf(type, &kind);
  std::lock_guard<std::mutex> lk(mu_);
  bool dropped = false;
  auto d = drops_.find({static_cast<int>(kind), static_cast<int>(f.ask)});
  // A negative count drops without end and stays as it is; a positive one is used up. After a
  // count of 2, two requests are dropped and the third finds 0 and is answered.
  if (d != drops_.end() && d->second != 0) {
    dropped = true;
    if (d->second > 0) --d->second;
  }
  // Recorded before the return for dropped requests, so that Requests and Count include them.
  requests_.push_back(Request{at.field, at.frame, at.panel_field, at.unit, at.panel, at.urgent, f.ask, type, region,
                              reg, dropped});
  if (dropped) return false;

  // Stands in for a region that was never preset, so that it is answered with defaults and the map
  // does not grow.
  static const RegionState kEmpty{};
  const RegionState* rs = peek(at.unit, type, region);
  if (!rs) rs = &kEmpty;
  const bool wipe = kind != Kind::Key;
  // Keys and pair regions both get -1, which rules out the pair flag and leaves the pair value at
  // 0.
  const int pair = wipe ? SwrSubSs_PairOf(region) : -1;
  const bool paired = pair > 0 && rs->region.paired;

  // The answer is built in the layout's bit order from the request
  // brought back into it, and turned into its own wire form at the end.
  Bytes b(p, p + n);
  for (int i : {f.rev_a, f.rev_b}) b[static_cast<size_t>(i)] = layout_byte(f, p, i);
  // 53 becomes D3. This has to come before answer_to_wire and pair_at, which look up the answer's
  // command.
  b[4] |= 0x80;
  switch (f.ask) {
    case Ask::Current:
      b.push_back(static_cast<uint8_t>(rs->region.current));
      break;
    case Ask::LockMap:
    case Ask::EmptyMap: {
      uint16_t map = 0;
      // The low byte goes first, unlike in the values below: registers 1 and 10 give 0x0201, sent
      // as 01 02.
      for (int r = 1; r <= SwrSubSs_Registers(kind); ++r)
        if (f.ask == Ask::LockMap ? rs->regs[r].locked : rs->regs[r].filled) map |= static_cast<uint16_t>(1u << (r - 1));
      b.push_back(static_cast<uint8_t>(map));
      if (wipe) b.push_back(static_cast<uint8_t>(map >> 8));
      break;
    }
    case Ask::Label: {
      const std::string& label = rs->regs[reg].label;
      b.insert(b.end(), label.begin(), label.end());
      // This only pads, since SetRegister has cut the label to 8 bytes: 11 request bytes and 8
      // more make 19, a length of 16.
      if (wipe) b.resize(n + 8, 0);
      break;
    }
    case Ask::Undo:
      b.push_back(rs->region.undo);
      break;
    case Ask::Values: {
      const uint16_t v = rs->regs[reg].value;
      const RegionState* ps = pair > 0 ? peek(at.unit, type, pair) : nullptr;
      const uint16_t pv = ps ? ps->regs[reg].value : 0;
      b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), static_cast<uint8_t>(pv >> 8),
                         static_cast<uint8_t>(pv)});
      break;
    }
  }
  // Replaces the request's length, now that the data is in place: a current register answer has 11
  // bytes and gets 8.
  const size_t len = b.size() - 3;
  b[1] = static_cast<uint8_t>(len >> 8);
  b[2] = static_cast<uint8_t>(len);
  answer_to_wire(b);
  // The pair flag is bit 2 of the byte as the panel receives it.
  const int pa = pair_at(b[4], f.item);
  // Set after the reversal: the 02 of an undo answer becomes 06, whereas 44 set earlier would have
  // been reversed to 22.
  if (paired && pa >= 0) b[static_cast<size_t>(pa)] |= 0x04;
  out->push_back(Out{at.panel, std::move(b)});
  return true;
}

void SwrSubSnapshot::SetRegister(int unit, int type, int region, int reg, const Register& r) {
  std::lock_guard<std::mutex> lk(mu_);
  if (reg < 1) return;
  RegionState* rs = find(unit, type, region, reg);
  if (!rs) return;
  // Replaces the whole register, so a field left at its default in r clears what was stored.
  rs->regs[reg] = r;
  rs->regs[reg].label = r.label.substr(0, 8);
}

SwrSubSnapshot::Register SwrSubSnapshot::GetRegister(int unit, int type, int region, int reg) const {
  std::lock_guard<std::mutex> lk(mu_);
  const RegionState* rs = peek(unit, type, region);
  // The bound is that of the array, not of the kind: registers 5 to 10 of a key are never written
  // and read as defaults.
  if (!rs || reg < 1 || reg > kWipeRegisters) return Register{};
  return rs->regs[reg];
}

void SwrSubSnapshot::SetCurrent(int unit, int type, int region, int reg) {
  std::lock_guard<std::mutex> lk(mu_);
  if (RegionState* rs = find(unit, type, region, reg)) rs->region.current = reg;
}

void SwrSubSnapshot::SetUndoStatus(int unit, int type, int region, uint8_t status) {
  std::lock_guard<std::mutex> lk(mu_);
  if (RegionState* rs = find(unit, type, region, 0)) rs->region.undo = status;
}

void SwrSubSnapshot::SetPaired(int unit, int type, int region, bool paired) {
  std::lock_guard<std::mutex> lk(mu_);
  if (RegionState* rs = find(unit, type, region, 0)) rs->region.paired = paired;
}

SwrSubSnapshot::Region SwrSubSnapshot::GetRegion(int unit, int type, int region) const {
  std::lock_guard<std::mutex> lk(mu_);
  const RegionState* rs = peek(unit, type, region);
  return rs ? rs->region : Region{};
}

void SwrSubSnapshot::DropAnswers(Kind kind, Ask ask, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  // Replaces an earlier count instead of adding to it.
  drops_[{static_cast<int>(kind), static_cast<int>(ask)}] = count < 0 ? -1 : count;
}

std::vector<SwrSubSnapshot::Request> SwrSubSnapshot::Requests(int unit) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Request> out;
  for (const Request& r : requests_)
    if (unit == 0 || r.unit == unit) out.push_back(r);
  return out;
}

size_t SwrSubSnapshot::Count(Kind kind, Ask ask, int unit) const {
  std::lock_guard<std::mutex> lk(mu_);
  size_t c = 0;
  for (const Request& r : requests_) {
    Kind k;
    // KindOf has to stand before the comparison, because it fills k.
    if (r.ask == ask && (unit == 0 || r.unit == unit) && SwrSubSs_KindOf(r.type, &k) && k == kind) ++c;
  }
  return c;
}

size_t SwrSubSnapshot::RequestCount() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_.size();
}

void SwrSubSnapshot::Clear() {
  std::lock_guard<std::mutex> lk(mu_);
  requests_.clear();
}

// ---- presets from text -------------------------------------------------------------

bool SwrSubSs_Preset(SwrSubSnapshot& s, int unit, const std::string& text) {
  // type:region:register:flags[:value[:label]]
  std::vector<std::string> parts;
  size_t pos = 0;
  // Five cuts at most give six parts, so in 36:2:10:fc:1F:A:B the label is A:B.
  for (int i = 0; i < 5; ++i) {
    const size_t c = text.find(':', pos);
    if (c == std::string::npos) break;
    parts.push_back(text.substr(pos, c - pos));
    pos = c + 1;
  }
  parts.push_back(text.substr(pos));  // the label may hold ':'
  if (parts.size() < 4) return false;
  const auto number = [](const std::string& t, int base, long* v) {
    // Eight characters keep a decimal number within a 32-bit long. An empty part fails, so a label
    // cannot be given with its value left blank.
    if (t.empty() || t.size() > 8) return false;
    char* end = nullptr;
    *v = strtol(t.c_str(), &end, base);
    // The whole text must be used up: 3x is refused, not read as 3.
    return end && *end == 0;
  };
  long type = 0, region = 0, reg = 0, value = 0;
  if (!number(parts[0], 10, &type) || !number(parts[1], 10, &region) || !number(parts[2], 10, &reg)) return false;
  Kind kind;
  if (!SwrSubSs_KindOf(static_cast<int>(type), &kind) || !SwrSubSs_HasRegion(kind, static_cast<int>(region)) ||
      reg < 1 || reg > SwrSubSs_Registers(kind))
    return false;
  SwrSubSnapshot::Register r;
  bool current = false;
  // An empty flags part passes and sets nothing, just as "-" does.
  for (char c : parts[3]) {
    if (c == 'f') r.filled = true;
    else if (c == 'l') r.locked = true;
    else if (c == 'c') current = true;
    else if (c != '-') return false;
  }
  if (parts.size() > 4) {
    // strtol accepts a sign, so a negative value has to be refused before the cast to 16 bits.
    if (!number(parts[4], 16, &value) || value < 0 || value > 0xFFFF) return false;
    r.value = static_cast<uint16_t>(value);
  }
  if (parts.size() > 5) {
    // A long label is refused here, whereas SetRegister would cut it.
    if (parts[5].size() > 8) return false;
    r.label = parts[5];
  }
  // All parts have been checked by now, which keeps s unchanged on failure. The two calls lock
  // separately, so a request on another thread may be answered between them.
  s.SetRegister(unit, static_cast<int>(type), static_cast<int>(region), static_cast<int>(reg), r);
  if (current) s.SetCurrent(unit, static_cast<int>(type), static_cast<int>(region), static_cast<int>(reg));
  return true;
}
