/*
 * Keeps snapshot registers for eight DME channels and speaks their packet format in both
 * directions. A received write goes through SwrDmeSs_CheckWrite and SwrDmeSs_Parse into a
 * SwrDmeSsCmd, which Take applies channel by channel, appending the status packets that report it.
 * A read request goes to Answer, which changes nothing. The Set functions alter one item directly
 * and return its report. State lives in ch_, and the packet builders read it at the moment they
 * are called, so a change has to be made before its packet is built.
 */
#include "switcher/swr_dmess.h"

#include <cstring>
#include <utility>

#include "switcher/swr_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// size is the whole packet, including the id and length bytes, so the length byte on the wire is
// size - 2: a store of 7 bytes carries 05.
struct CmdForm {
  uint8_t code;
  size_t size;
  const char* what;
};
constexpr CmdForm kCmds[] = {
    {0x01, 7, "DME snapshot store"},        {0x02, 7, "DME snapshot recall"},
    {0x03, 6, "DME snapshot recall undo"},  {0x04, 6, "DME snapshot store undo"},
    {0x12, 8, "DME snapshot delete"},       {0x22, 8, "DME effect dissolve write"},
    {0x23, 9, "DME dissolve duration write"},
};

const CmdForm* cmd_form(uint8_t code) {
  for (const CmdForm& f : kCmds)
    if (f.code == code) return &f;
  return nullptr;
}

// Both nibbles must be decimal digits: 39 passes, 3A does not.
bool bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 15) <= 9; }

// Defined for channels 0 to 7 only; a larger shift would lose its bit in the cast to a byte.
uint8_t bit(int ch) { return static_cast<uint8_t>(1u << ch); }

bool channel_ok(int ch) { return ch >= 0 && ch < SwrDmeSs::kChannels; }
bool register_ok(int r) { return r >= 0 && r < SwrDmeSs::kRegisters; }
// Register 0 is left out because as a current register it means none, and the filled and lock maps
// start at register 1.
bool stored_ok(int r) { return r >= 1 && r < SwrDmeSs::kRegisters; }

// Starts from zeros, so bytes a caller leaves unset go out as 00. size is the full packet and must
// be at least 6; 17 gives the length byte 0F.
Bytes head(int ch, uint8_t hi, uint8_t lo, size_t size) {
  Bytes p(size, 0);
  p[0] = 0x08;
  p[1] = static_cast<uint8_t>(size - 2);
  p[2] = bit(ch);
  p[3] = 0xE8;
  p[4] = hi;
  p[5] = lo;
  return p;
}

// Status items a read may ask for: code and whether it is per register.
struct ReadForm {
  uint16_t code;
  bool per_register;
};
constexpr ReadForm kReads[] = {
    {0x0000, false}, {0x1000, false}, {0x0040, false}, {0x0041, false}, {0x0004, false},
    {0x001F, true},  {0x0022, true},  {0x0023, true},  {0x1001, true},  {0x1002, true},
};

}  // namespace

// Tests only the packet id and group, not the layout; the size test comes first so that p[3] can
// be read.
bool SwrDmeSs_IsWrite(const uint8_t* p, size_t size) { return size >= 4 && p[0] == 0x08 && p[3] == 0xE8; }

bool SwrDmeSs_IsRead(const uint8_t* p, size_t size) { return size >= 4 && p[0] == 0x08 && p[3] == 0x68; }

// The tests run from the outside in, each one making the reads of the next valid. An empty result
// also comes back for a packet that is no snapshot write, so callers who need to tell the two
// apart must ask SwrDmeSs_IsWrite.
std::string SwrDmeSs_CheckWrite(const uint8_t* p, size_t size) {
  if (!SwrDmeSs_IsWrite(p, size)) return {};
  if (size < 6) return SwrText_Format("DME snapshot command of %zu bytes ends before its code", size);
  // The table holds only low code bytes, so a nonzero high byte counts as unknown: 1001 must not
  // pass as a store.
  const CmdForm* f = p[4] == 0 ? cmd_form(p[5]) : nullptr;
  if (!f)
    return SwrText_Format("DME snapshot command %02X%02X: the DME takes 0001-0004, 0012, 0022 and 0023", p[4], p[5]);
  // From here the size equals the table's, which is what makes p[6] to p[8] readable in the cases
  // below.
  if (size != f->size) return SwrText_Format("%s of %zu bytes, its layout has %zu", f->what, size, f->size);
  if (static_cast<size_t>(p[1]) + 2 != size)
    return SwrText_Format("%s with length byte %02X for %zu bytes", f->what, p[1], size);
  if (p[2] == 0) return SwrText_Format("%s for no channel (channel map 00)", f->what);
  switch (f->code) {
    case 0x01:
    case 0x02:
      if (!stored_ok(p[6])) return SwrText_Format("%s of register %u: the DME has registers 1 to 99", f->what, p[6]);
      break;
    case 0x12:
      // first may equal last for a single register, but 5 to 3 is refused.
      if (!stored_ok(p[6]) || !stored_ok(p[7]) || p[6] > p[7])
        return SwrText_Format("%s of registers %u to %u: a range inside 1 to 99", f->what, p[6], p[7]);
      break;
    case 0x22:
    case 0x23:
      // Register 0 is allowed here, unlike for store, recall and delete, since it has a dissolve
      // flag and duration of its own.
      if (!register_ok(p[6])) return SwrText_Format("%s of register %u: the DME has registers 0 to 99", f->what, p[6]);
      if (f->code == 0x23 && !(bcd(p[7]) && bcd(p[8])))
        return SwrText_Format("%s with duration bytes %02X %02X: four BCD digits", f->what, p[7], p[8]);
      break;
    default:
      break;
  }
  return {};
}

// The group test is needed beside the check because SwrDmeSs_CheckWrite also returns empty for
// foreign packets. On failure *cmd is left as it was.
bool SwrDmeSs_Parse(const uint8_t* p, size_t size, SwrDmeSsCmd* cmd) {
  if (!SwrDmeSs_IsWrite(p, size) || size < 6 || !SwrDmeSs_CheckWrite(p, size).empty()) return false;
  *cmd = SwrDmeSsCmd{};
  cmd->code = p[5];
  cmd->map = p[2];
  // The two undo commands are 6 bytes long and keep n at -1.
  if (size >= 7) cmd->n = p[6];
  if (cmd->code == 0x12) cmd->last = p[7];
  if (cmd->code == 0x22) cmd->value = p[7];
  // Each nibble is one decimal digit: bytes 12 34 become 1234.
  if (cmd->code == 0x23) cmd->value = (p[7] >> 4) * 1000 + (p[7] & 15) * 100 + (p[8] >> 4) * 10 + (p[8] & 15);
  return true;
}

// Labels and durations have no initial value in Channel, so they are filled here for every
// register, 0 included. The bytes 00 30 read back through Duration as 30.
SwrDmeSs::SwrDmeSs() {
  for (Channel& c : ch_)
    for (int r = 0; r < kRegisters; ++r) {
      memset(c.label[r], ' ', 8);
      c.duration[r][0] = 0x00;
      c.duration[r][1] = 0x30;
    }
}

// The region status must come before the current register packet; the callers append the two in
// this order.
std::vector<SwrDmeSs::Bytes> SwrDmeSs::current_changed(int ch) const { return {StatusPacket(ch), CurrentPacket(ch)}; }

// Register ranges are tested again in each case, since a command need not have come from
// SwrDmeSs_Parse. A break ends the work for one channel only, and the loop goes on with the next.
void SwrDmeSs::Take(const SwrDmeSsCmd& cmd, uint8_t channels, std::vector<Bytes>* out) {
  // Map 1F with channels 0F leaves 0F, so a bit for a channel that is not there has no effect.
  const uint8_t map = cmd.map & channels;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(map & bit(ch))) continue;
    Channel& c = ch_[ch];
    switch (cmd.code) {
      case 0x01: {
        // A refused store leaves the undo state alone too, so a store undo still refers to the
        // earlier store.
        if (!stored_ok(cmd.n) || c.locked[cmd.n]) break;
        c.last_store = cmd.n;
        // The old flag must be saved before it is overwritten, because store undo puts it back.
        c.last_store_was = c.filled[cmd.n];
        c.filled[cmd.n] = true;
        c.store_used = true;
        c.store_undone = false;
        // The filled map goes out only if this store turned an empty register into a filled one;
        // the undo status goes out either way.
        if (!c.last_store_was) out->push_back(MapPacket(ch, false));
        out->push_back(StoreUndoPacket(ch));
        break;
      }
      case 0x02:
        if (!stored_ok(cmd.n) || !c.filled[cmd.n]) break;
        // With register 5 current, a recall of 12 keeps 5 here. An undo swaps them to 5 and 12,
        // and a second undo swaps back to 12.
        c.recall_back = c.current;
        c.current = cmd.n;
        for (Bytes& b : current_changed(ch)) out->push_back(std::move(b));
        break;
      case 0x03:
        // -1 means that no recall has happened yet. A kept value of 0 is valid and takes the
        // channel back to no register.
        if (c.recall_back < 0) break;
        std::swap(c.current, c.recall_back);
        for (Bytes& b : current_changed(ch)) out->push_back(std::move(b));
        break;
      case 0x04: {
        if (!c.store_used || !stored_ok(c.last_store)) break;
        // Swaps the filled flag with the saved one, which makes undo a toggle. After a store into
        // empty register 7 the pair is true and false; one undo makes it false and true, the next
        // restores it.
        const bool now = c.filled[c.last_store];
        c.filled[c.last_store] = c.last_store_was;
        c.last_store_was = now;
        c.store_undone = !c.store_undone;
        out->push_back(MapPacket(ch, false));
        out->push_back(StoreUndoPacket(ch));
        break;
      }
      case 0x12: {
        bool changed = false;
        // stored_ok ends the loop past 99, and at once if the range starts below 1.
        for (int r = cmd.n; r <= cmd.last && stored_ok(r); ++r) {
          if (c.locked[r]) continue;
          // Only a filled flag that falls counts as a change; clearing the label or dissolve of an
          // empty register sends no report.
          changed = changed || c.filled[r];
          c.filled[r] = false;
          memset(c.label[r], ' ', 8);
          c.dissolve[r] = false;
          c.duration[r][0] = 0x00;
          c.duration[r][1] = 0x30;
        }
        if (changed) out->push_back(MapPacket(ch, false));
        break;
      }
      case 0x22:
        if (!register_ok(cmd.n)) break;
        // The value is a channel map, so 05 turns the dissolve on for channels 0 and 2 and off for
        // the other channels the command names.
        c.dissolve[cmd.n] = (cmd.value & bit(ch)) != 0;
        out->push_back(DissolvePacket(ch, cmd.n));
        break;
      case 0x23: {
        if (!register_ok(cmd.n) || cmd.value < 0) break;
        const int v = cmd.value;
        // Packs the digits back into BCD: 1234 becomes 12 and 34, the reverse of SwrDmeSs_Parse.
        c.duration[cmd.n][0] = static_cast<uint8_t>((v / 1000 % 10) << 4 | v / 100 % 10);
        c.duration[cmd.n][1] = static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10);
        out->push_back(DurationPacket(ch, cmd.n));
        break;
      }
      default:
        break;
    }
  }
}

// All refusals happen before the first push, so false means that out was not touched.
bool SwrDmeSs::Answer(const uint8_t* r, size_t n, uint8_t channels, std::vector<Bytes>* out) const {
  if (!SwrDmeSs_IsRead(r, n) || (n != 6 && n != 7) || static_cast<size_t>(r[1]) + 2 != n) return false;
  const uint16_t code = static_cast<uint16_t>(r[4] << 8 | r[5]);
  const ReadForm* form = nullptr;
  for (const ReadForm& f : kReads)
    if (f.code == code) form = &f;
  // The request length must fit the item: 7 bytes for an item per register, 6 for the others.
  if (!form || form->per_register != (n == 7)) return false;
  const int reg = n == 7 ? r[6] : -1;
  if (form->per_register && !register_ok(reg)) return false;
  const uint8_t map = r[2] & channels;
  if (!map) return false;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(map & bit(ch))) continue;
    switch (code) {
      case 0x0000: out->push_back(StatusPacket(ch)); break;
      case 0x1000: out->push_back(CurrentPacket(ch)); break;
      case 0x0040: out->push_back(MapPacket(ch, false)); break;
      case 0x0041: out->push_back(MapPacket(ch, true)); break;
      case 0x0004: out->push_back(StoreUndoPacket(ch)); break;
      case 0x001F: out->push_back(LabelPacket(ch, reg)); break;
      case 0x0022: out->push_back(DissolvePacket(ch, reg)); break;
      case 0x0023: out->push_back(DurationPacket(ch, reg)); break;
      case 0x1001:
      case 0x1002: {
        Bytes p = head(ch, 0x10, r[5], 8);
        p[6] = static_cast<uint8_t>(reg);
        // Register 0 is accepted here but answers 0, because Filled and Locked return false for
        // it.
        p[7] = (code == 0x1001 ? Filled(ch, reg) : Locked(ch, reg)) ? 1 : 0;
        out->push_back(std::move(p));
        break;
      }
      default:
        break;
    }
  }
  return true;
}

int SwrDmeSs::Current(int ch) const { return channel_ok(ch) ? ch_[ch].current : -1; }
bool SwrDmeSs::Filled(int ch, int r) const { return channel_ok(ch) && stored_ok(r) && ch_[ch].filled[r]; }
bool SwrDmeSs::Locked(int ch, int r) const { return channel_ok(ch) && stored_ok(r) && ch_[ch].locked[r]; }
// A valid register gives all eight characters, trailing blanks included, so an empty string means
// out of range.
std::string SwrDmeSs::Label(int ch, int r) const {
  return channel_ok(ch) && register_ok(r) ? std::string(ch_[ch].label[r], 8) : std::string();
}
bool SwrDmeSs::Dissolve(int ch, int r) const { return channel_ok(ch) && register_ok(r) && ch_[ch].dissolve[r]; }
int SwrDmeSs::Duration(int ch, int r) const {
  if (!channel_ok(ch) || !register_ok(r) || ch_[ch].duration[r][0] == 0xFF) return -1;
  const uint8_t* d = ch_[ch].duration[r];
  return (d[0] >> 4) * 1000 + (d[0] & 15) * 100 + (d[1] >> 4) * 10 + (d[1] & 15);
}
bool SwrDmeSs::StoreUsed(int ch) const { return channel_ok(ch) && ch_[ch].store_used; }
bool SwrDmeSs::StoreUndone(int ch) const { return channel_ok(ch) && ch_[ch].store_undone; }

// Takes any register, filled or not, and leaves the one kept for recall undo unchanged.
std::vector<SwrDmeSs::Bytes> SwrDmeSs::SetCurrent(int ch, int r) {
  if (!channel_ok(ch) || !register_ok(r)) return {};
  ch_[ch].current = r;
  return current_changed(ch);
}

std::vector<SwrDmeSs::Bytes> SwrDmeSs::SetFilled(int ch, int r, bool on) {
  if (!channel_ok(ch) || !stored_ok(r)) return {};
  ch_[ch].filled[r] = on;
  return {MapPacket(ch, false)};
}

std::vector<SwrDmeSs::Bytes> SwrDmeSs::SetLocked(int ch, int r, bool on) {
  if (!channel_ok(ch) || !stored_ok(r)) return {};
  ch_[ch].locked[r] = on;
  return {MapPacket(ch, true)};
}

std::vector<SwrDmeSs::Bytes> SwrDmeSs::SetLabel(int ch, int r, const std::string& text) {
  if (!channel_ok(ch) || !stored_ok(r)) return {};
  // Blanks come first so that a short text leaves no remains of the old label; a longer one is cut
  // at eight.
  memset(ch_[ch].label[r], ' ', 8);
  memcpy(ch_[ch].label[r], text.data(), text.size() < 8 ? text.size() : 8);
  return {LabelPacket(ch, r)};
}

std::vector<SwrDmeSs::Bytes> SwrDmeSs::SetDissolve(int ch, int r, bool on) {
  if (!channel_ok(ch) || !register_ok(r)) return {};
  ch_[ch].dissolve[r] = on;
  return {DissolvePacket(ch, r)};
}

// The bytes are kept as given without a BCD test; a first byte of FF makes Duration return -1.
std::vector<SwrDmeSs::Bytes> SwrDmeSs::SetDuration(int ch, int r, uint8_t hi, uint8_t lo) {
  if (!channel_ok(ch) || !register_ok(r)) return {};
  ch_[ch].duration[r][0] = hi;
  ch_[ch].duration[r][1] = lo;
  return {DurationPacket(ch, r)};
}

SwrDmeSs::Bytes SwrDmeSs::StatusPacket(int ch) const {
  if (!channel_ok(ch)) return {};
  Bytes p = head(ch, 0x00, 0x00, 17);
  // ch decides only the map byte; the body lists all eight channels at bytes 6 to 13, and the last
  // three bytes stay 00.
  for (int j = 0; j < kChannels; ++j) p[6 + j] = static_cast<uint8_t>(ch_[j].current);
  return p;
}

SwrDmeSs::Bytes SwrDmeSs::CurrentPacket(int ch) const {
  if (!channel_ok(ch)) return {};
  Bytes p = head(ch, 0x10, 0x00, 7);
  p[6] = static_cast<uint8_t>(ch_[ch].current);
  return p;
}

SwrDmeSs::Bytes SwrDmeSs::MapPacket(int ch, bool lock) const {
  if (!channel_ok(ch)) return {};
  Bytes p = head(ch, 0x00, lock ? 0x41 : 0x40, 19);
  // Register 1 is bit 0 of byte 6, register 9 is bit 0 of byte 7, and register 99 is bit 2 of byte
  // 18, the last byte.
  for (int r = 1; r < kRegisters; ++r)
    if (lock ? ch_[ch].locked[r] : ch_[ch].filled[r]) p[6 + (r - 1) / 8] |= bit((r - 1) % 8);
  return p;
}

SwrDmeSs::Bytes SwrDmeSs::LabelPacket(int ch, int r) const {
  if (!channel_ok(ch) || !register_ok(r)) return {};
  Bytes p = head(ch, 0x00, 0x1F, 16);
  p[6] = static_cast<uint8_t>(r);
  memcpy(p.data() + 7, ch_[ch].label[r], 8);
  return p;
}

SwrDmeSs::Bytes SwrDmeSs::StoreUndoPacket(int ch) const {
  if (!channel_ok(ch)) return {};
  Bytes p = head(ch, 0x00, 0x04, 9);
  // Each flag is sent as the channel's own bit rather than 1: channel 3 sends 08.
  p[6] = ch_[ch].store_undone ? bit(ch) : 0;
  p[8] = ch_[ch].store_used ? bit(ch) : 0;
  return p;
}

SwrDmeSs::Bytes SwrDmeSs::DissolvePacket(int ch, int r) const {
  if (!channel_ok(ch) || !register_ok(r)) return {};
  Bytes p = head(ch, 0x00, 0x22, 8);
  p[6] = static_cast<uint8_t>(r);
  p[7] = ch_[ch].dissolve[r] ? bit(ch) : 0;
  return p;
}

SwrDmeSs::Bytes SwrDmeSs::DurationPacket(int ch, int r) const {
  if (!channel_ok(ch) || !register_ok(r)) return {};
  Bytes p = head(ch, 0x00, 0x23, 15);
  p[6] = static_cast<uint8_t>(r);
  p[7] = ch_[ch].duration[r][0];
  p[8] = ch_[ch].duration[r][1];
  return p;
}
