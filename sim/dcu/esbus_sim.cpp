/*
 * Plays the carts on an ES-Bus and the DCU that carries messages to them. Answer parses and logs
 * each message, finds the cart by its address and applies the fault switches set for a test; a
 * select then goes through the command table to command or request. A select leaves its outcome in
 * the cart's open field, and the next poll of that tributary reads and clears it, so a poll is
 * expected to follow its select.
 */
#include "esbus_sim.h"

#include <cstdio>

#include "dcu_sim.h"

namespace dcusim {

namespace {

// The command table: code, byte count N, answered with data.
struct EsbusRow {
  uint8_t code, count;
  bool data;
};
// N counts the A0 byte, the code and the arguments: code 50 with N = 8 has six argument bytes.
constexpr EsbusRow kRows[] = {
    {0x00, 3, false},  {0x02, 10, false}, {0x04, 14, false}, {0x08, 24, false}, {0x14, 24, false},
    {0x16, 3, false},  {0x18, 7, false},  {0x1C, 6, true},   {0x20, 6, true},   {0x24, 2, true},
    {0x28, 2, true},   {0x2A, 6, true},   {0x2C, 6, true},   {0x30, 6, true},   {0x32, 3, true},
    {0x34, 8, true},   {0x36, 2, true},   {0x38, 3, false},  {0x40, 3, false},  {0x44, 2, false},
    {0x46, 3, false},  {0x48, 2, false},  {0x4C, 25, false}, {0x4E, 4, false},  {0x50, 8, false},
    {0x54, 12, false}, {0x58, 224, false}, {0x64, 3, false}, {0x68, 3, false},  {0x6C, 2, false},
};

const EsbusRow* row_of(uint8_t code) {
  for (const EsbusRow& r : kRows)
    if (r.code == code) return &r;
  return nullptr;
}

// A read-only view that knows its length: a read outside gives 0.
struct View {
  const uint8_t* p;
  size_t n;
  bool has(size_t i) const { return p && i < n; }
  uint8_t at(size_t i) const { return has(i) ? p[i] : 0; }
};

// The tributary an address names (1-32), 0 for none.
int index_of(uint8_t address, bool poll) {
  // Select addresses are even and poll addresses odd: select 84 gives d = 6, tributary 3. An
  // address of the wrong kind gives an odd d and so 0.
  const int base = poll ? 0x7F : 0x7E;
  const int d = address - base;
  if (d < 2 || d > 2 * kEsbusTributaries || d % 2) return 0;
  return d / 2;
}

void put_text(Bytes& out, const std::string& s, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : ' ');
}

// Low byte first, the order in which EsbusMessage::Id() reads it back.
void put_id(Bytes& out, uint32_t id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id >> (8 * i)));
}

// An id is the stack in the top byte, the directory in the next and the cut number in the low 16
// bits: 01020005 is stack 1, directory 2, cut 5.
bool id_in_range(uint32_t id) {
  return (id >> 24) < kEsbusStacks && ((id >> 16) & 0xFF) < kEsbusDirs && (id & 0xFFFF) < kEsbusCuts;
}

}  // namespace

std::string EsbusIdText(uint32_t id) {
  // 010A0007 becomes "1.S007". The remainders keep the text at six characters whatever the id, so
  // it fits the buffer.
  const unsigned dir = (id >> 16) & 0xFF;
  char t[16];
  snprintf(t, sizeof t, "%u.%c%03u", (id >> 24) % 10, dir == 10 ? 'S' : static_cast<char>('0' + dir % 10),
           (id & 0xFFFF) % 1000);
  return t;
}

// The checksum brings the sum of the bytes to 0 modulo 256: 02 A0 44 add up to E6, which gives 1A.
uint8_t EsbusChecksum(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

uint8_t EsbusSelectAddress(int index) { return static_cast<uint8_t>(0x7E + 2 * index); }
uint8_t EsbusPollAddress(int index) { return static_cast<uint8_t>(0x7F + 2 * index); }

uint32_t EsbusMessage::Id() const {
  // Code 50 has its mode byte ahead of the id. Argument bytes that are absent count as 0, so this
  // may be called for a code that carries no id.
  const size_t off = code == 0x50 ? 1 : 0;
  uint32_t id = 0;
  for (size_t i = 0; i < 4; ++i)
    if (off + i < args.size()) id |= static_cast<uint32_t>(args[off + i]) << (8 * i);
  return id;
}

// The result is built in m and moved to *out only on success, so a failed parse leaves *out as it
// was. A wrong checksum is not a failure here: it is recorded in checksum_ok for the caller to act
// on.
bool ParseEsbusMessage(const uint8_t* p, size_t n, EsbusMessage* out, std::string* why) {
  const View v{p, n};
  const auto fail = [&](std::string w) {
    if (why) *why = std::move(w);
    return false;
  };
  if (n < 5) return fail(Fmt("message of %zu bytes, shorter than its 5-byte header", n));
  EsbusMessage m;
  m.flag = v.at(1);
  m.address = v.at(3);
  if (v.at(2) != 0x82 || v.at(4) != 0x00)
    return fail(Fmt("header %02X %02X %02X %02X %02X is not 8x f 82 a 00", v.at(0), v.at(1), v.at(2), v.at(3), v.at(4)));
  if (v.at(0) == 0x81) {
    if (n != 5 || m.flag != 0x01) return fail(Fmt("break and poll of %zu bytes with byte 1 %02X, not 81 01 82 a 00", n, m.flag));
    m.poll = true;
    m.index = index_of(m.address, true);
    if (!m.index) return fail(Fmt("poll address %02X names no tributary", m.address));
    *out = std::move(m);
    return true;
  }
  if (v.at(0) != 0x83) return fail(Fmt("header byte 0 %02X is neither 83 (select) nor 81 (poll)", v.at(0)));
  if (m.flag != 0x01 && m.flag != 0x05) return fail(Fmt("select with byte 1 %02X, not 01 or 05", m.flag));
  m.index = index_of(m.address, false);
  if (!m.index) return fail(Fmt("select address %02X names no tributary", m.address));
  // A select of only five bytes ends here too, because the view reads 0 past the end.
  if (v.at(5) != 0x02) return fail(Fmt("select body starts %02X, not 02", v.at(5)));
  m.count = v.at(6);
  // The 8 are the five header bytes, the 02, the count itself and the checksum, so count 2 makes a
  // message of 10 bytes.
  if (m.count < 2 || n != static_cast<size_t>(m.count) + 8)
    return fail(Fmt("select of %zu bytes with count %u (the message is count + 8 bytes, count at least 2)", n, m.count));
  if (v.at(7) != 0xA0) return fail(Fmt("select body byte 2 %02X, not A0", v.at(7)));
  m.code = v.at(8);
  for (size_t i = 9; i < 7u + m.count; ++i) m.args.push_back(v.at(i));
  unsigned sum = 0;
  for (size_t i = 6; i <= 7u + m.count; ++i) sum += v.at(i);  // N, the N bytes and the checksum
  m.checksum_ok = (sum & 0xFF) == 0;
  *out = std::move(m);
  return true;
}

// A cut already stored under the id is replaced. The stack mask is not looked at here, but Cut()
// will not find the cut while its stack's bit is clear.
bool EsbusCart::AddCut(uint32_t id, const std::string& title, uint8_t h, uint8_t m, uint8_t s, uint8_t f, uint8_t side) {
  if (!id_in_range(id)) return false;
  EsbusCut c;
  c.title = title.substr(0, 16);
  c.length[0] = h;
  c.length[1] = m;
  c.length[2] = s;
  c.length[3] = f;
  c.side = side;
  dirs[id >> 24][(id >> 16) & 0xFF].cuts[static_cast<int>(id & 0xFFFF)] = c;
  return true;
}

const EsbusCut* EsbusCart::Cut(uint32_t id) const {
  if (!id_in_range(id) || !(stack_mask & (1u << (id >> 24)))) return nullptr;
  const auto& cuts = dirs[id >> 24][(id >> 16) & 0xFF].cuts;
  const auto it = cuts.find(static_cast<int>(id & 0xFFFF));
  return it == cuts.end() ? nullptr : &it->second;
}

std::string EsbusCart::StatusText() const {
  std::string s = status;
  // A status text that has been set wins over the one made from the current cut. A negative
  // current means no cut is selected and leaves the line blank.
  if (s.empty() && current >= 0) {
    const EsbusCut* c = Cut(static_cast<uint32_t>(current));
    s = EsbusIdText(static_cast<uint32_t>(current)) + "  " + (c ? c->title : std::string());
  }
  // Pads or cuts to exactly 20 characters; the id and two spaces take 8, which leaves 12 for the
  // title.
  s.resize(20, ' ');
  return s;
}

// A frame rate of 0 or less becomes 30, since Advance divides by it.
Esbus::Esbus(int fps) : fps_(fps > 0 ? fps : 30) { present_[1] = true; }

EsbusCart& Esbus::AddCart(int index) {
  // An index out of range falls back to tributary 1. Whatever cart was there is reset, its open
  // transaction included.
  if (index < 1 || index > kEsbusTributaries) index = 1;
  carts_[index] = EsbusCart{};
  present_[index] = true;
  return carts_[index];
}

void Esbus::RemoveCart(int index) {
  if (index >= 1 && index <= kEsbusTributaries) present_[index] = false;
}

EsbusCart* Esbus::CartAt(int index) {
  return index >= 1 && index <= kEsbusTributaries && present_[index] ? &carts_[index] : nullptr;
}

void Esbus::Advance(int fields) {
  if (fields <= 0) return;
  fields_ += fields;
  // Two fields make a frame and the odd one is carried over: 3 fields give one frame and leave 1
  // for the next call.
  const int frames = fields_ / 2;
  fields_ %= 2;
  for (int i = 1; i <= kEsbusTributaries; ++i) {
    EsbusCart& c = carts_[i];
    if (!present_[i] || (c.play != 1 && c.play != 2)) continue;
    // The timer (hours, minutes, seconds, frames) is turned into a frame count, advanced and split
    // again. It wraps at 24 hours: at 30 fps, 23:59:59:29 plus one frame is 00:00:00:00.
    long t = ((c.timer[0] * 60L + c.timer[1]) * 60L + c.timer[2]) * fps_ + c.timer[3] + frames;
    t %= 24L * 3600 * fps_;
    c.timer[3] = static_cast<uint8_t>(t % fps_);
    t /= fps_;
    c.timer[2] = static_cast<uint8_t>(t % 60);
    c.timer[1] = static_cast<uint8_t>(t / 60 % 60);
    c.timer[0] = static_cast<uint8_t>(t / 3600);
  }
}

// Selects that were refused or had a wrong checksum are included, because Answer logs a message
// before it judges it.
std::vector<EsbusMessage> Esbus::Selects(uint8_t code) const {
  std::vector<EsbusMessage> out;
  for (const EsbusMessage& m : messages_)
    if (!m.poll && m.code == code) out.push_back(m);
  return out;
}

size_t Esbus::Polls() const {
  size_t n = 0;
  for (const EsbusMessage& m : messages_) n += m.poll;
  return n;
}

void Esbus::note(std::string what) { anomalies_.push_back("ES-Bus: " + what); }

namespace {
// Counts a switch down: true when it applies to this message.
bool take(int& count) {
  // 0 is off, a positive count applies to that many messages, and a negative one is not counted
  // down and applies to every message.
  if (count == 0) return false;
  if (count > 0) --count;
  return true;
}

Bytes header(const EsbusMessage& m) {
  return {static_cast<uint8_t>(m.poll ? 0x81 : 0x83), m.flag, 0x82, m.address, 0x00};
}

// Puts the type at byte 5, where Answer looks for it to set the open transaction.
Bytes typed(const EsbusMessage& m, uint8_t type) {
  Bytes b = header(m);
  b.push_back(type);
  return b;
}
}  // namespace

Bytes Esbus::Answer(const uint8_t* p, size_t n) {
  flag_ = 0;
  EsbusMessage m;
  std::string why;
  if (!ParseEsbusMessage(p, n, &m, &why)) {
    note(why);
    dropped_.emplace_back(p, p + n);
    return {};
  }
  m.seq = seq_++;
  messages_.push_back(m);
  if (silent_) return {};
  EsbusCart* c = CartAt(m.index);
  // A report is the five header bytes with the code in place of the closing 00, and is marked by
  // flag_, which Answer clears at the start of each message.
  const auto dcu_report = [&](uint8_t code) {
    flag_ = kEsbusDcuError;
    Bytes b = header(m);
    b[4] = code;
    return b;
  };
  if (!c) {
    note(Fmt("%s for address %02X: no cart there", m.poll ? "poll" : "select", m.address));
    return dcu_report(kEsbusResponseTimeout);
  }
  // Tested after the cart lookup, so a message to an empty address does not use up the count.
  // Polls and selects both do.
  if (take(dcu_error_)) return dcu_report(dcu_code_);
  if (m.poll) {
    // The open transaction is left alone, so it can still be ended by a poll once the switch is
    // off.
    if (never_end_) return {};
    uint8_t t = c->open;
    if (!t) {
      note(Fmt("poll of tributary %d with no transaction open", m.index));
      t = end_type_;
    }
    // One poll ends the transaction; another without a select in between is noted and gets
    // end_type_.
    c->open = 0;
    return typed(m, t);
  }
  if (!m.checksum_ok) {
    note(Fmt("select of code %02X with a wrong checksum", m.code));
    c->open = 0;
    return dcu_report(kEsbusChecksumError);
  }
  Bytes a = select(m, *c);
  // After a data answer the poll gets end_type_; after an ACK or NAK it gets that same byte again.
  c->open = a.size() > 5 ? (a[5] == kEsbusData ? end_type_ : a[5]) : 0;
  return a;
}

Bytes Esbus::select(const EsbusMessage& m, EsbusCart& c) {
  const EsbusRow* row = row_of(m.code);
  if (!row) {
    note(Fmt("code %02X is not in the command table", m.code));
    return typed(m, kEsbusNak);
  }
  // command() indexes the arguments without a check of its own and relies on this test.
  if (row->count != m.count) {
    note(Fmt("code %02X with count %u, the table's is %u", m.code, m.count, row->count));
    return typed(m, kEsbusNak);
  }
  // A wrong response flag is only noted; the table decides how the select is answered.
  if ((m.flag == 0x05) != row->data)
    note(Fmt("code %02X with response flag %u, the table's is %u", m.code, m.flag, row->data ? 5 : 1));
  // Only selects that passed the table checks use up the NAK count.
  if (take(nak_)) return typed(m, kEsbusNak);
  return row->data ? request(m, c) : command(m, c);
}

Bytes Esbus::command(const EsbusMessage& m, EsbusCart& c) {
  switch (m.code) {
    case 0x44: c.play = 1; break;
    case 0x6C: c.play = 0; break;
    case 0x48: c.play = 2; break;
    case 0x50: {
      const uint8_t mode = m.args[0], play = m.args[5];
      const uint32_t id = m.Id();
      if (mode > 2) {
        note(Fmt("select mode %u, at most 2", mode));
        return typed(m, kEsbusNak);
      }
      if (play != 0x00 && play != 0xFF) note(Fmt("select play byte %02X, not 00 or FF: taken as cue", play));
      // Mode 1 selects a directory and ignores the cut number: stack 1, directory 2 is kept as 1 *
      // 16 + 2 = 18.
      if (mode == 1) {
        const unsigned stack = id >> 24, dir = (id >> 16) & 0xFF;
        if (stack >= kEsbusStacks || dir >= kEsbusDirs || !(c.stack_mask & (1u << stack))) return typed(m, kEsbusNak);
        c.selected_dir = static_cast<int>(stack * 16 + dir);
        break;
      }
      // Refused before anything is changed, so the current cut, timer and play state survive a
      // select of an unknown cut.
      if (!c.Cut(id)) return typed(m, kEsbusNak);
      c.current = id;
      for (uint8_t& t : c.timer) t = 0;
      c.play = play == 0xFF ? 1 : 0;
      break;
    }
    default: break;  // taken, nothing modelled
  }
  return typed(m, kEsbusAck);
}

Bytes Esbus::request(const EsbusMessage& m, EsbusCart& c) {
  Bytes d;
  const uint32_t id = m.Id();
  switch (m.code) {
    case 0x24:
      d.insert(d.end(), c.info, c.info + 5);
      d.push_back(c.stack_mask);
      d.push_back(c.info15);
      d.push_back(0x00);
      d.insert(d.end(), c.info17, c.info17 + 8);
      break;
    case 0x28: {
      // Five zero bytes, the play state and 20 characters of status: 26 bytes.
      d.assign(5, 0x00);
      d.push_back(c.play);
      put_text(d, c.StatusText(), 20);
      break;
    }
    case 0x36: d.assign(c.timer, c.timer + 4); break;
    case 0x1C:
    case 0x20: {
      const EsbusCut* cut = c.Cut(id);
      if (!cut) return typed(m, kEsbusNak);
      // The payload is 70 bytes: id 4, zeros 5, length 4, zeros 41, title 16.
      put_id(d, id);
      d.resize(d.size() + 5, 0x00);
      d.insert(d.end(), cut->length, cut->length + 4);
      d.resize(d.size() + 41, 0x00);
      put_text(d, cut->title, 16);
      break;
    }
    case 0x34: {
      const EsbusCut* cut = c.Cut(id);
      if (!cut) return typed(m, kEsbusNak);
      put_id(d, id);
      d.push_back(0x00);
      d.push_back(0x00);
      d.push_back(cut->side);
      d.push_back(0x00);
      d.push_back(0x00);
      put_text(d, cut->title, 16);
      // Only hours, minutes and seconds go out here; the frames byte is left off.
      d.insert(d.end(), cut->length, cut->length + 3);
      break;
    }
    case 0x30: {
      const unsigned stack = id >> 24, dir = (id >> 16) & 0xFF;
      if (stack >= kEsbusStacks || dir >= kEsbusDirs || !(c.stack_mask & (1u << stack))) return typed(m, kEsbusNak);
      const EsbusDirectory& dr = c.dirs[stack][dir];
      const size_t count = dr.cuts.size();
      d.push_back(static_cast<uint8_t>(count));
      d.push_back(static_cast<uint8_t>(count >> 8));
      put_text(d, dr.name, 16);
      // One bit per cut number, 0 to 999, lowest bit first: cut 10 sets bit 2 of byte 1.
      uint8_t bitmap[125] = {};
      for (const auto& [number, cut] : dr.cuts) bitmap[number / 8] |= static_cast<uint8_t>(1u << (number % 8));
      d.insert(d.end(), bitmap, bitmap + 125);
      break;
    }
    case 0x2C: d.assign(c.data2c, c.data2c + 29); break;
    // Reached by 2A and 32, which the table lists as answered with data but which have no case
    // here.
    default:
      note(Fmt("request %02X is not modelled", m.code));
      return typed(m, kEsbusNak);
  }
  return data(m, d);
}

Bytes Esbus::data(const EsbusMessage& m, const Bytes& payload) {
  Bytes b = typed(m, kEsbusData);
  const size_t count_at = b.size();
  // The count covers B0, the code and the payload, so the four timer bytes give 6. The checksum
  // runs from this count byte to the end of the payload.
  b.push_back(static_cast<uint8_t>(payload.size() + 2));
  b.push_back(0xB0);
  b.push_back(m.code);
  b.insert(b.end(), payload.begin(), payload.end());
  uint8_t sum = EsbusChecksum(b.data() + count_at, b.size() - count_at);
  // One more than the right sum can never match, so the receiver sees a checksum error in an
  // otherwise intact answer.
  if (take(bad_sum_)) sum = static_cast<uint8_t>(sum + 1);
  b.push_back(sum);
  return b;
}

}  // namespace dcusim
