/*
 * Plays the router-bus master towards the panel: builds and reads the messages that travel as DCP
 * packets of one device number, and keeps a two-page table image to broadcast. The free functions
 * turn structs into bytes and back; RouterBus puts them to work through two hooks it sets in the
 * Dcu. Packets from the panel enter by take(), are recorded, sorted by kind, and may change the
 * table or be answered at once. Timed traffic leaves by tick(), which polls and sends at most one
 * entry of the paced queue a call. Bad input is kept as anomalies and does not stop the bus.
 */
#include "rlnk_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace dcusim {

namespace {

// A bounded view of received bytes: a read outside gives 0.
class View {
 public:
  explicit View(const Bytes& b) : p_(b.data()), n_(b.size()) {}
  size_t size() const { return n_; }
  bool has(size_t i) const { return i < n_; }
  uint8_t at(size_t i) const { return i < n_ ? p_[i] : 0; }
  // High byte first. A low byte past the end reads as 0, so decoders check the length themselves
  // where a short message must be refused.
  int be16(size_t i) const { return at(i) << 8 | at(i + 1); }
  Bytes from(size_t i) const { return i < n_ ? Bytes(p_ + i, p_ + n_) : Bytes(); }

 private:
  const uint8_t* p_;
  size_t n_;
};

uint8_t hi(int v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo(int v) { return static_cast<uint8_t>(v); }

// Steady clock: the poll and send deadlines do not jump when the wall clock is set.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Shows at most `most` bytes, then "..." if some were left out. t holds two digits, the blank and
// the terminating zero.
std::string hex(const Bytes& b, size_t most) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size() && i < most; ++i) {
    snprintf(t, sizeof t, "%02x ", b[i]);
    s += t;
  }
  if (b.size() > most) s += "...";
  return s;
}

}  // namespace

// ---- wire -----------------------------------------------------------------------

Bytes RlnkStationIdPacket(uint8_t id) { return Dcp(kRlnkDevice, kRlnkStationId, {id}); }

Bytes RlnkPollPacket(bool revoked) { return Dcp(kRlnkDevice, kRlnkPoll, {static_cast<uint8_t>(revoked ? 0x80 : 0)}); }

Bytes RlnkDataPacket(const Bytes& d) { return Dcp(kRlnkDevice, kRlnkRxData, d); }

// Asks for one byte (00 01) at offset 1F FF of page 0; IsPresenceAnswer() recognises the reply by
// that same offset and length.
Bytes BusPresencePoll(uint8_t to, uint8_t from) { return {0, to, 0x03, from, 0x1F, 0xFF, 0x00, 0x01}; }

// Bit 6 of the command byte says that more chunks of the page follow, so the last one has 84
// instead of C4, or 8C instead of CC. Page 0 has a 6-byte head; page 1 adds a subcommand and the
// page number, which makes 8. The n bytes are copied.
Bytes BusPageChunk(int page, int offset, const uint8_t* bytes, size_t n, bool last, uint8_t from) {
  Bytes d;
  if (page == 0)
    d = {0, kBusAll, static_cast<uint8_t>(last ? 0x84 : 0xC4), from, hi(offset), lo(offset)};
  else
    d = {0, kBusAll, static_cast<uint8_t>(last ? 0x8C : 0xCC), from, kSubPage1, 1, hi(offset), lo(offset)};
  d.insert(d.end(), bytes, bytes + n);
  return d;
}

Bytes BusSingleName(const BusName& n) {
  Bytes d = {0,          n.dest,  n.command, n.from, kSubSingleName, n.target, n.position, n.block, 1, n.side,
             hi(n.number), lo(n.number)};
  d.reserve(d.size() + kNameLen);  // room first: GCC 12 misreads the growing copy
  d.insert(d.end(), n.name, n.name + kNameLen);
  return d;
}

// A 7-byte head, then 22 bytes an entry: two zeros, a flag byte with bit 7 for a destination,
// groups, number high byte first, name. DecodeMultipleNames() takes 1 to 11 entries; this builder
// does not check the count.
Bytes BusMultipleNames(uint8_t dest, uint8_t command, uint8_t from, uint8_t target,
                       const std::vector<BusNameEntry>& entries) {
  Bytes d = {0, dest, command, from, kSubMultipleNames, target, 1};
  for (const BusNameEntry& e : entries) {
    d.insert(d.end(), {0, 0, static_cast<uint8_t>(e.destination ? 0x80 : 0), e.groups, hi(e.number), lo(e.number)});
    d.insert(d.end(), e.name, e.name + kNameLen);
  }
  return d;
}

Bytes BusReadRequest(uint8_t dest, uint8_t requester, uint8_t asked, uint16_t start, uint16_t count) {
  return {0, dest, 0x05, requester, asked, hi(start), lo(start), hi(count), lo(count)};
}

Bytes BusScreenRequest(uint8_t to, uint8_t from, uint8_t d5) { return {0, to, 0x8C, from, kSubScreenRequest, d5}; }

// Pads with zeros and cuts longer text at kNameLen. A name that fills the field has no terminating
// zero, so it must be read by length.
void PutName(uint8_t out[kNameLen], const std::string& text) {
  memset(out, 0, kNameLen);
  memcpy(out, text.data(), std::min<size_t>(text.size(), kNameLen));
}

// ---- what the panel sends --------------------------------------------------------

bool CheckRlnkPacket(const Packet& pk, std::string* why) {
  if (why) why->clear();
  const auto bad = [&](std::string w) {
    if (why) *why = std::move(w);
    return false;
  };
  if (pk.device != kRlnkDevice) return bad("not one DCP packet of device 10");
  switch (pk.command) {
    case kRlnkIdRequest:
      if (!pk.data.empty()) return bad(Fmt("station id request with %zu data bytes", pk.data.size()));
      return true;
    case kRlnkData:
    case kRlnkTable:
      if (pk.data.size() < 4)
        return bad(Fmt("router-bus data of %zu bytes (command %02x) without its 4-byte head", pk.data.size(),
                       pk.command));
      return true;
    default:
      return bad(Fmt("device 10 command %02x is none of 80, B3, 72", pk.command));
  }
}

bool ParseRlnkPacket(const uint8_t* p, size_t n, RlnkPacket* out, std::string* why) {
  Packet pk;
  if (!ParsePacket(p, n, &pk)) {
    if (why) *why = "not one DCP packet of device 10";
    return false;
  }
  if (!CheckRlnkPacket(pk, why)) return false;
  out->command = pk.command;
  out->d = std::move(pk.data);
  return true;
}

// Splits byte 2: the low nibble is the kind, bit 7 the master flag, bit 6 the more flag. CC, for
// example, gives kind 12, master and more. On failure `out` is left as it was.
bool DecodeBusHeader(const Bytes& d, BusHeader* out) {
  const View v(d);
  if (!v.has(3) || v.at(0) != 0) return false;
  out->dest = v.at(1);
  out->command = v.at(2);
  out->kind = v.at(2) & 0x0F;
  out->master = (v.at(2) & 0x80) != 0;
  out->more = (v.at(2) & 0x40) != 0;
  out->from = v.at(3);
  return true;
}

// Reads both layouts of BusPageChunk(). At least one byte must follow the head.
bool DecodePageChunk(const Bytes& d, PageChunk* out) {
  const View v(d);
  PageChunk c;
  if (!DecodeBusHeader(d, &c.h)) return false;
  size_t head;
  if (c.h.kind == 4) {
    head = 6;
    c.page = 0;
    c.page_number = 0;
    c.offset = v.be16(4);
  } else if (c.h.kind == 12 && v.at(4) == kSubPage1) {
    head = 8;
    c.page = 1;
    c.page_number = v.at(5);
    c.offset = v.be16(6);
  } else {
    return false;
  }
  if (!v.has(head)) return false;
  c.bytes = v.from(head);
  // Keeps the chunk inside one page. take_data() copies the bytes into panel_table_ with no
  // further check, so it relies on this line.
  if (static_cast<size_t>(c.offset) + c.bytes.size() > static_cast<size_t>(kPageSize)) return false;
  *out = std::move(c);
  return true;
}

bool DecodeXpts(const Bytes& d, BusHeader* h, std::vector<XptEntry>* out) {
  const View v(d);
  BusHeader bh;
  // Takes requests (kind 1) and results (kind 9). Command A1 also has low nibble 1 but is refused
  // here, as it is in take_data().
  if (!DecodeBusHeader(d, &bh) || (bh.kind != 1 && bh.kind != 9) || bh.command == 0xA1) return false;
  // Cannot wrap below 0, because DecodeBusHeader() has already required 4 bytes.
  const size_t n = v.size() - 4;
  if (n == 0 || n % 4 != 0 || n / 4 > kXptEntriesMax) return false;
  std::vector<XptEntry> entries;
  for (size_t i = 4; i + 4 <= v.size(); i += 4) {
    XptEntry e;
    e.levels = v.at(i);
    // Destination and source are 12 bits each and share the third byte: destination bits 8-11 in
    // its high nibble, source bits 8-11 in its low one. Destination 600 (258 hex) and source 300
    // (12C hex) travel as 58 21 2C after the level mask.
    e.dest = static_cast<uint16_t>((v.at(i + 2) >> 4) << 8 | v.at(i + 1));
    e.src = static_cast<uint16_t>((v.at(i + 2) & 0x0F) << 8 | v.at(i + 3));
    entries.push_back(e);
  }
  *h = bh;
  *out = std::move(entries);
  return true;
}

// The inverse of DecodeXpts() with the result command 89, sent to all stations. The caller keeps
// to kXptEntriesMax entries; take_xpts() splits longer lists.
Bytes BusXptResult(const std::vector<XptEntry>& entries, uint8_t from) {
  Bytes d = {0, kBusAll, 0x89, from};
  for (const XptEntry& e : entries)
    d.insert(d.end(), {e.levels, lo(e.dest), static_cast<uint8_t>((e.dest >> 8 & 0x0F) << 4 | (e.src >> 8 & 0x0F)),
                       lo(e.src)});
  return d;
}

bool IsPresenceAnswer(const PageChunk& c) {
  return c.page == 0 && c.offset == 0x1FFF && c.bytes.size() == 1 && c.bytes[0] == 0x39;
}

bool DecodeNameRequest(const Bytes& d, NameRequest* out) {
  const View v(d);
  NameRequest r;
  if (!DecodeBusHeader(d, &r.h) || r.h.kind != 12 || v.size() != 8 || v.at(4) != kSubNameRequest) return false;
  r.asked = v.at(5);
  r.position = v.at(6);
  r.block = v.at(7);
  *out = r;
  return true;
}

// Accepts exactly the 28 bytes BusSingleName() builds: a 12-byte head, whose byte 8 must be 1, and
// the name.
bool DecodeSingleName(const Bytes& d, BusName* out) {
  const View v(d);
  BusHeader h;
  if (!DecodeBusHeader(d, &h) || h.kind != 12 || v.size() != 28 || v.at(4) != kSubSingleName) return false;
  BusName n;
  n.dest = h.dest;
  n.command = h.command;
  n.from = h.from;
  n.target = v.at(5);
  n.position = v.at(6);
  n.block = v.at(7);
  if (v.at(8) != 1) return false;
  n.side = v.at(9);
  n.number = static_cast<uint16_t>(v.be16(10));
  for (int i = 0; i < kNameLen; ++i) n.name[i] = v.at(12 + static_cast<size_t>(i));
  *out = n;
  return true;
}

// `h` is filled as soon as the header decodes, and `out` may already hold entries when a later one
// is refused. Use both only after a true result.
bool DecodeMultipleNames(const Bytes& d, BusHeader* h, std::vector<BusNameEntry>* out) {
  const View v(d);
  if (!DecodeBusHeader(d, h) || h->kind != 12 || v.at(4) != kSubMultipleNames || v.at(6) != 1) return false;
  if (v.size() < 7 + 22 || (v.size() - 7) % 22 != 0 || (v.size() - 7) / 22 > 11) return false;
  out->clear();
  for (size_t at = 7; at + 22 <= v.size(); at += 22) {
    if (v.at(at) != 0 || v.at(at + 1) != 0) return false;
    BusNameEntry e;
    e.destination = (v.at(at + 2) & 0x80) != 0;
    e.groups = v.at(at + 3);
    e.number = static_cast<uint16_t>(v.be16(at + 4));
    for (int i = 0; i < kNameLen; ++i) e.name[i] = v.at(at + 6 + static_cast<size_t>(i));
    out->push_back(e);
  }
  return true;
}

// Needs at least one byte after the 7-byte head, so an empty answer is refused.
bool DecodeDataAnswer(const Bytes& d, DataAnswer* out) {
  const View v(d);
  DataAnswer a;
  if (!DecodeBusHeader(d, &a.h) || a.h.kind != 6 || !v.has(7)) return false;
  a.requester = v.at(4);
  a.address = v.be16(5);
  a.data = v.from(7);
  *out = std::move(a);
  return true;
}

// 133 bytes are a 5-byte head and 128 characters of screen.
bool DecodeScreenAnswer(const Bytes& d, BusHeader* h, std::string* screen) {
  const View v(d);
  if (!DecodeBusHeader(d, h) || h->kind != 12 || v.size() != 133 || v.at(4) != kSubScreenAnswer) return false;
  screen->assign(d.begin() + 5, d.end());
  return true;
}

// ---- the master's table -----------------------------------------------------------

void SealPage(uint8_t* page) {
  // Sums bytes 0 to 1FFC and stores the low 16 bits, high byte first: a sum of 12345 hex is stored
  // as 23 45. The byte at 1FFF and the crosspoint status from 2000 on lie outside the sum, so they
  // can change without sealing the page again.
  unsigned sum = 0;
  for (int i = 0; i <= 0x1FFC; ++i) sum += page[i];
  page[0x1FFD] = hi(static_cast<int>(sum));
  page[0x1FFE] = lo(static_cast<int>(sum));
}

// Makes a complete table for kMaxNumber sources and destinations, entries 1-512 on page 0 and the
// rest on page 1. `table` must have room for two pages.
void FillStationTable(uint8_t* table) {
  memset(table, 0, 2 * kPageSize);
  uint8_t* p0 = table;
  uint8_t* p1 = table + kPageSize;
  static const char* const kTypes[] = {"CAM", "VTR", "GFX", "OUT"};
  for (int t = 0; t < 4; ++t) memcpy(p0 + 8 * t, kTypes[t], strlen(kTypes[t]));
  // Sixteen numeral texts in 8-byte slots, split over the pages: "1" to "8" on page 0, "9" to "16"
  // on page 1.
  for (int i = 0; i < 8; ++i) p0[0x80 + 8 * i] = static_cast<uint8_t>('1' + i);
  p1[0x80] = '9';
  for (int i = 0; i < 7; ++i) {
    p1[0x88 + 8 * i] = '1';
    p1[0x89 + 8 * i] = static_cast<uint8_t>('0' + i);
  }
  p1[0xFD] = 0;  // 16-type codes on page 0
  for (int n = 1; n <= kMaxNumber; ++n) {
    const int e = (n - 1) % 512;
    uint8_t* page = n <= 512 ? p0 : p1;
    uint8_t src0, src1, dst0, dst1;
    // Page 0 codes are a type nibble and three decimal digits. Source 345 has type (345 - 1) / 200
    // = 1, "VTR", and becomes 13 45; destination 345 has type 3, "OUT", and becomes 33 45. Types
    // so cover sources 1-200, 201-400 and 401-512.
    if (n <= 512) {
      const int type = (n - 1) / 200;
      const uint8_t digits = static_cast<uint8_t>((n / 10 % 10) << 4 | n % 10);
      src0 = static_cast<uint8_t>(type << 4 | n / 100);
      dst0 = static_cast<uint8_t>(3 << 4 | n / 100);
      src1 = dst1 = digits;
    } else {
      // Page 1 codes hold the number in binary: 600 is 258 hex, so the source is 02 58 and the
      // destination, again with type 3, is 32 58.
      src0 = static_cast<uint8_t>((n >> 8) & 7);
      dst0 = static_cast<uint8_t>(3 << 4 | ((n >> 8) & 7));
      src1 = dst1 = lo(n);
    }
    page[0x100 + 4 * e] = src0;
    page[0x101 + 4 * e] = src1;
    page[0x900 + 5 * e] = dst0;
    page[0x901 + 5 * e] = dst1;
    // Each destination starts with the source of its own number on level 0. Levels 1 to 7 stay 0
    // from the memset.
    page[0x2000 + 2 * e] = static_cast<uint8_t>((n >> 8) & 0x0F);  // level 0: source n
    page[0x2001 + 2 * e] = lo(n);
  }
  memcpy(p0 + 0x1FE0, "RTR-SIM ", 8);
  p0[0x1FFF] = 0x39;
  // Sealed last, since the type names, codes and the text at 1FE0 all count in the checksum.
  SealPage(p0);
  SealPage(p1);
}

// ---- the bus ----------------------------------------------------------------------

RouterBus::RouterBus(Dcu& dcu, const RouterBusConfig& config)
    : dcu_(dcu), cfg_(config), table_(2 * kPageSize), panel_table_(2 * kPageSize) {
  FillStationTable(table_.data());
  for (auto& side : names_) side.assign(kMaxNumber, {});
  // A configured id counts as the panel's from the start, before the panel has asked; who needs
  // proof of the request checks IdRequests() too.
  if (cfg_.station_id > 0) panel_id_ = static_cast<uint8_t>(cfg_.station_id);
  next_poll_ = next_send_ = now_ms();
  // Both hooks capture this, so the bus must stay at its address while they are set. The Dcu must
  // outlive the bus, because the destructor still calls it.
  dcu_.SetDeviceHook(kRlnkDevice, [this](const Packet& p, uint64_t seq) { take(p, seq); });
  dcu_.SetPumpHook([this] { return tick(); });
}

RouterBus::~RouterBus() {
  dcu_.SetDeviceHook(0, nullptr);
  dcu_.SetPumpHook(nullptr);
}

void RouterBus::note(std::string what) { anomalies_.push_back(std::move(what)); }

// Keeps the id in the configuration as well, so later id requests from the panel get the same
// answer.
void RouterBus::AssignStationId(uint8_t id) {
  cfg_.station_id = id;
  panel_id_ = id;
  dcu_.Send(RlnkStationIdPacket(id));
}

void RouterBus::Poll(bool revoked) {
  ++polls_;
  dcu_.Send(RlnkPollPacket(revoked));
}

// Makes the next poll due at once, so a new interval does not wait for the old one to run out.
// With 0 or less, tick() sends no polls.
void RouterBus::SetPollInterval(int ms) {
  cfg_.poll_interval_ms = ms;
  next_poll_ = now_ms();
}

uint8_t* RouterBus::Table(int page) { return table_.data() + (page == 1 ? kPageSize : 0); }

const uint8_t* RouterBus::PanelTable(int page) const { return panel_table_.data() + (page == 1 ? kPageSize : 0); }

void RouterBus::SealTable() {
  SealPage(Table(0));
  SealPage(Table(1));
}

// Rounds the offset down to a chunk boundary and wraps it at the end of the second page. The
// last-chunk mark is set per page, so a full pass over the table has two such chunks.
Bytes RouterBus::chunk_at(int table_offset) const {
  const int off = (table_offset / kChunk * kChunk) % (2 * kPageSize);
  const int in_page = off % kPageSize;
  return BusPageChunk(off / kPageSize, in_page, table_.data() + off, kChunk, in_page + kChunk >= kPageSize);
}

// Copies the table bytes now: a change made while the chunk waits in the queue does not show in
// it.
void RouterBus::BroadcastChunk(int table_offset) { paced_.push_back({chunk_at(table_offset), true}); }

// cursor_ stays where the last call ended, so repeated calls walk through both pages and start
// over.
void RouterBus::BroadcastTable(int chunks) {
  for (int i = 0; i < chunks; ++i) {
    BroadcastChunk(cursor_);
    cursor_ = (cursor_ + kChunk) % (2 * kPageSize);
  }
}

void RouterBus::SetCyclicBroadcast(bool on) { cyclic_ = on; }

void RouterBus::SetName(int side, int number, const std::string& name) {
  if (side < 0 || side > 1 || number < 1 || number > kMaxNumber) {
    note(Fmt("SetName: side %d number %d outside 0..1 / 1..%d", side, number, kMaxNumber));
    return;
  }
  PutName(names_[side][static_cast<size_t>(number - 1)].data(), name);
  // highest_ bounds what NameAt() reports as named. An empty name clears the entry but does not
  // lower the bound.
  if (!name.empty()) highest_[side] = std::max(highest_[side], number);
}

// Blocks count through side 0 first, then side 1: block kBlocksPerSide + 1, position 1 is number 1
// of side 1. A slot outside the blocks or above highest_ still gives a message, with side and
// number 0. The block's last position has no more flag.
BusName RouterBus::NameAt(int block, int position) const {
  BusName n;
  n.position = static_cast<uint8_t>(position);
  n.block = static_cast<uint8_t>(block);
  n.command = position == kBlockPositions ? 0x8C : 0xCC;
  const int side = block > kBlocksPerSide ? 1 : 0;
  const int number = (block - 1 - side * kBlocksPerSide) * kBlockPositions + position;
  const bool named = block >= 1 && block <= 2 * kBlocksPerSide && position >= 1 && position <= kBlockPositions &&
                     number <= highest_[side];
  n.side = named ? static_cast<uint8_t>(side) : 0;
  n.number = named ? static_cast<uint16_t>(number) : 0;
  if (named) memcpy(n.name, names_[side][static_cast<size_t>(number - 1)].data(), kNameLen);
  return n;
}

// Queues the block without the positions in `skip`. If the last position is skipped, no message of
// the block comes without the more flag.
void RouterBus::BroadcastNameBlock(int block, const std::vector<int>& skip) {
  for (int p = 1; p <= kBlockPositions; ++p)
    if (std::find(skip.begin(), skip.end(), p) == skip.end()) SendPaced(BusSingleName(NameAt(block, p)));
}

void RouterBus::Send(const Bytes& d) { dcu_.Send(RlnkDataPacket(d)); }

// Waits its turn in the queue, whereas Send() goes out at once and so overtakes whatever is
// queued.
void RouterBus::SendPaced(const Bytes& d) { paced_.push_back({d, false}); }

void RouterBus::PresencePoll() { Send(BusPresencePoll(panel_id_, kBusMaster)); }

void RouterBus::ReadPanelData(uint8_t requester, uint16_t start, uint16_t count, bool addressed) {
  // One read per requester: answers are matched by requester alone, so an older read of the same
  // one is dropped with its data. The new record is in place before the request is sent.
  reads_.erase(std::remove_if(reads_.begin(), reads_.end(), [&](const DataRead& r) { return r.requester == requester; }),
               reads_.end());
  DataRead r;
  r.requester = requester;
  r.start = start;
  r.count = count;
  reads_.push_back(r);
  Send(addressed ? BusReadRequest(kBusMaster, requester, kBusMaster, start, count)
                 : BusReadRequest(kBusAll, requester, panel_id_, start, count));
}

// The pointer holds only until the next ReadPanelData(), which erases from and appends to reads_.
// Null when the requester has no read.
const RouterBus::DataRead* RouterBus::Read(uint8_t requester) const {
  for (const DataRead& r : reads_)
    if (r.requester == requester) return &r;
  return nullptr;
}

std::vector<Bytes> RouterBus::DataOf(uint8_t kind) const {
  std::vector<Bytes> out;
  for (const Sent& s : sent_) {
    BusHeader h;
    // Id requests carry no bus header and are passed over.
    if (s.command != kRlnkIdRequest && DecodeBusHeader(s.d, &h) && h.kind == kind) out.push_back(s.d);
  }
  return out;
}

std::vector<PageChunk> RouterBus::PresenceAnswers() const {
  std::vector<PageChunk> out;
  for (const Bytes& d : DataOf(4)) {
    PageChunk c;
    if (DecodePageChunk(d, &c) && IsPresenceAnswer(c)) out.push_back(c);
  }
  return out;
}

void RouterBus::take(const Packet& p, uint64_t seq) {
  std::string why;
  if (!CheckRlnkPacket(p, &why)) {
    note(why);
    return;
  }
  // Recorded before the contents are looked at, so data that later becomes an anomaly still shows
  // in Packets().
  sent_.push_back({seq, p.command, p.data});
  if (p.command == kRlnkIdRequest) {
    ++id_requests_;
    if (cfg_.station_id > 0 && !dcu_.Silent()) AssignStationId(static_cast<uint8_t>(cfg_.station_id));
    return;
  }
  take_data(p.command, p.data);
}

// Sorts by content, page data first. Page data to all is the panel's own table and is mirrored
// into panel_table_; names and screens, crosspoint requests and data answers follow. What fits
// none of these is dropped here without a note.
void RouterBus::take_data(uint8_t command, const Bytes& d) {
  BusHeader h;
  if (!DecodeBusHeader(d, &h)) {
    note(Fmt("router-bus data begins with %02x, not 00", d.empty() ? 0 : d[0]));
    return;
  }
  PageChunk c;
  const bool page_data = DecodePageChunk(d, &c);
  // The table command may carry nothing but page data to all; the data command may carry the other
  // kinds too.
  if (command == kRlnkTable && (!page_data || h.dest != kBusAll)) {
    note("table data (B3) that is not page data to all within its page: " + hex(d, 12));
    return;
  }
  if (page_data && h.dest == kBusAll) {
    memcpy(panel_table_.data() + c.page * kPageSize + c.offset, c.bytes.data(), c.bytes.size());
    table_chunks_.push_back(std::move(c));
    return;
  }
  if (h.kind == 12) {
    NameRequest r;
    std::string screen;
    if (DecodeNameRequest(d, &r)) {
      name_requests_.push_back(r);
      if (cfg_.answer_name_requests && !dcu_.Silent() && r.asked == kBusMaster && r.position >= 1 &&
          r.position <= kBlockPositions) {
        BusName n = NameAt(r.block, r.position);
        n.dest = r.h.from;
        // NameAt() sets the more flag for all but the last position. This answer stands alone, so
        // the flag is cleared.
        n.command = 0x8C;
        Send(BusSingleName(n));
      }
    } else if (DecodeScreenAnswer(d, &h, &screen)) {
      screens_.push_back(screen);
    }
    return;
  }
  if (h.kind == 1 && h.command != 0xA1) {
    std::vector<XptEntry> entries;
    // DecodeXpts() would also take results, so the command must be exactly 01 and the destination
    // the master.
    if (h.dest != kBusMaster || h.command != 0x01 || !DecodeXpts(d, &h, &entries)) {
      note("crosspoint request that is not 00 01 01 id with 1 to 30 entries: " + hex(d, 12));
      return;
    }
    take_xpts(entries);
    return;
  }
  if (h.kind != 6) return;
  DataAnswer a;
  if (!DecodeDataAnswer(d, &a)) {
    note("data answer shorter than its 7-byte head: " + hex(d, 12));
    return;
  }
  // An answer addressed to all belongs to no read and is kept as a notice.
  if (a.requester == kBusAll) {
    notices_.push_back(std::move(a));
    return;
  }
  DataRead* r = nullptr;
  for (DataRead& x : reads_)
    if (x.requester == a.requester) r = &x;
  if (!r) {
    note(Fmt("data answer to station %d, which asked nothing", a.requester));
    return;
  }
  if (r->done) {
    note(Fmt("data answer to station %d after its last piece", a.requester));
    return;
  }
  // Where the next piece should begin: a read from 100 with 40 bytes received expects 140. A wrong
  // address or too many bytes are only noted; the piece is appended all the same, so data holds
  // the pieces in order of arrival.
  const int at = r->start + static_cast<int>(r->data.size());
  if (a.address != at) note(Fmt("data answer to station %d at %d, the read stands at %d", a.requester, a.address, at));
  if (r->data.size() + a.data.size() > static_cast<size_t>(r->count))
    note(Fmt("data answer to station %d runs past the %d bytes asked", a.requester, r->count));
  r->pieces.push_back({a.address, a.h.command, a.data.size()});
  r->data.insert(r->data.end(), a.data.begin(), a.data.end());
  // The more flag alone ends the read, even if fewer bytes came than were asked.
  r->done = !a.h.more;
}

namespace {
// Offset in the table of a destination's crosspoint status on a level.
int xpt_offset(int dest, int level) {
  // Two bytes a destination, 400 hex bytes a level, 512 destinations a page. Destination 600 on
  // level 2: e = 599 mod 512 = 87, so page 1 at 2000 + 800 + AE = 28AE hex.
  const int e = (dest - 1) % 512;
  return (dest - 1) / 512 * kPageSize + 0x2000 + level * 0x400 + 2 * e;
}
int protect_offset(int dest) { return (dest - 1) / 512 * kPageSize + 0x1300 + (dest - 1) % 512; }
}  // namespace

// 0 stands both for arguments out of range and for a level without a source.
int RouterBus::XptSource(int dest, int level) const {
  if (dest < 1 || dest > kMaxNumber || level < 0 || level > 7) return 0;
  const int o = xpt_offset(dest, level);
  return (table_[o] & 0x0F) << 8 | table_[o + 1];
}

void RouterBus::SetProtect(int dest, uint8_t protect) {
  // This byte lies within the range SealPage() sums, so the stored checksum does not follow until
  // SealTable() is called. Any value but 0 makes take_xpts() refuse the destination.
  if (dest >= 1 && dest <= kMaxNumber) table_[protect_offset(dest)] = protect;
}

// Each entry is recorded, even one that is then refused. Entries taken change the table and give
// one result per level: a mask of 05 gives two, 01 and 04.
void RouterBus::take_xpts(const std::vector<XptEntry>& entries) {
  std::vector<XptEntry> results;
  for (const XptEntry& e : entries) {
    xpt_requests_.push_back(e);
    if (e.dest < 1 || e.dest > kMaxNumber || e.src < 1 || e.src > kMaxNumber) {
      note(Fmt("crosspoint request of destination %d source %d outside 1..%d", e.dest, e.src, kMaxNumber));
      continue;
    }
    if (!cfg_.answer_xpt_requests || table_[protect_offset(e.dest)] != 0) continue;
    for (int level = 0; level < 8; ++level) {
      if (!(e.levels >> level & 1)) continue;
      const int o = xpt_offset(e.dest, level);
      table_[o] = static_cast<uint8_t>(e.src >> 8 & 0x0F);
      table_[o + 1] = lo(e.src);
      results.push_back({static_cast<uint8_t>(1 << level), e.dest, e.src});
    }
  }
  // Results can outnumber the requests and are split to fit a message: 4 entries with all 8 levels
  // make 32 results, sent as 30 and 2. When the DCU is silent the table and the records still
  // change, but nothing is sent.
  for (size_t i = 0; i < results.size(); i += kXptEntriesMax) {
    const size_t end = std::min(results.size(), i + kXptEntriesMax);
    const std::vector<XptEntry> part(results.begin() + static_cast<std::ptrdiff_t>(i),
                                     results.begin() + static_cast<std::ptrdiff_t>(end));
    Bytes d = BusXptResult(part);
    xpt_results_.push_back(d);
    if (!dcu_.Silent()) Send(d);
  }
}

// Does what is due and returns the milliseconds until it wants to be called again, from 1 to 20.
int RouterBus::tick() {
  const int64_t now = now_ms();
  // The bus runs once the panel has greeted the DCU.
  if (dcu_.Silent() || !dcu_.Connected() || !dcu_.HelloSeen()) return 20;
  int64_t wait = 20;
  if (cfg_.poll_interval_ms > 0) {
    if (now >= next_poll_) {
      Poll(false);
      // Counted from now, so polls missed during a delay are not made up in a burst.
      next_poll_ = now + cfg_.poll_interval_ms;
    }
    wait = std::min(wait, next_poll_ - now);
  }
  // Refills only an empty queue, so messages queued by a caller go ahead of the next cyclic chunk
  // and the queue does not grow.
  if (cyclic_ && paced_.empty()) BroadcastTable(1);
  if (!paced_.empty()) {
    if (now >= next_send_) {
      Paced p = std::move(paced_.front());
      paced_.pop_front();
      if (p.chunk) ++chunks_sent_;
      Send(p.d);
      next_send_ = now + cfg_.send_interval_ms;
    }
    // With the cyclic broadcast on, an empty queue still needs a wake-up at next_send_ for the
    // next chunk.
    if (!paced_.empty() || cyclic_) wait = std::min(wait, next_send_ - now);
  }
  // A deadline already passed would give 0 or less; the caller always gets at least 1.
  return static_cast<int>(std::max<int64_t>(wait, 1));
}

std::string Describe(const RouterBus& bus) {
  std::string s = Fmt("router bus: id %d, %d polls, %d id requests, %zu packets from the panel, %zu chunks sent, "
                      "%zu anomalies",
                      bus.PanelId(), bus.PollsSent(), bus.IdRequests(), bus.Packets().size(), bus.TableChunksSent(),
                      bus.Anomalies().size());
  for (const std::string& a : bus.Anomalies()) s += "\n  anomaly: " + a;
  return s;
}

std::string DescribeSent(const RouterBus::Sent& s) {
  if (s.command == kRlnkIdRequest) return "id request";
  // Shows the first 8 bytes, then the first reading that fits. A presence answer is also page data
  // and is told apart inside that case; crosspoint requests have no case and show only their size.
  std::string line = (s.command == kRlnkTable ? "table " : "data ") + hex(s.d, 8) + "|";
  PageChunk c;
  NameRequest r;
  DataAnswer a;
  BusHeader h;
  std::string screen;
  if (DecodePageChunk(s.d, &c))
    line += Fmt(" page %d %04x %zu%s", c.page, c.offset, c.bytes.size(), IsPresenceAnswer(c) ? " (presence)" : "");
  else if (DecodeNameRequest(s.d, &r))
    line += Fmt(" name request to %d: block %d position %d", r.asked, r.block, r.position);
  else if (DecodeDataAnswer(s.d, &a))
    line += Fmt(" data to %d at %d: %zu bytes%s", a.requester, a.address, a.data.size(), a.h.more ? " (more)" : "");
  else if (DecodeScreenAnswer(s.d, &h, &screen))
    line += " station screen";
  else
    line += Fmt(" %zu bytes", s.d.size());
  return line;
}

}  // namespace dcusim
