#include "switcher/swr_packets.h"

#include <algorithm>

int SwrPackets_GroupAt(uint8_t protocol) {
  switch (protocol) {
    case 3: return 2;   // VUR2: group at byte 2, command at byte 3
    case 8: return 3;   // SDP: byte 2 the channel map, group at byte 3, command bytes 4-5
    case 10: return 3;  // ROV3: two length bytes, group at byte 3, command at byte 4
    default: return -1;
  }
}

int SwrPackets_MarkAt(uint8_t protocol) {
  switch (protocol) {
    case 3: return 3;   // VUR2 command
    case 8: return 3;   // SDP group
    case 10: return 4;  // ROV3 command
    default: return -1;
  }
}

size_t SwrPackets_Size(const uint8_t* p, size_t avail) {
  if (avail < 2) return 0;
  switch (p[0]) {
    case 1:  // KFP: bit 7 of byte 1 marks a second length byte
      if (p[1] & 0x80) return avail < 3 ? 0 : static_cast<size_t>(p[1] & 0x7F) + 128u * p[2] + 3;
      return static_cast<size_t>(p[1]) + 2;
    case 3:
    case 8:
      return static_cast<size_t>(p[1]) + 2;
    case 4:
    case 10:
      return avail < 3 ? 0 : (static_cast<size_t>(p[1]) << 8 | p[2]) + 3;
    default:
      return 0;
  }
}

SwrPackets::SwrPackets(SwrSim& sim) : sim_(sim) {}

void SwrPackets::Step() {
  sim_.Step();
  Take();
}

void SwrPackets::Take() {
  // Every link the stand-in knows.
  for (int unit = 1; unit <= 9; ++unit)
    for (int panel = 1; panel <= 9; ++panel)
      if (const SwrSim::Link* l = sim_.Get(unit, panel)) cut(*l, cursors_[{unit, panel}]);
}

uint32_t SwrPackets::frame_of(const SwrSim::Link& l, Cursor& c, size_t offset) {
  while (c.fi < l.frames.size()) {
    const SwrSim::Frame& f = l.frames[c.fi];
    const size_t payload = f.length >= 4 ? f.length - 4u : 0;
    if (c.fstart + payload > offset) break;
    c.fstart += payload;
    ++c.fi;
    if (c.fi < l.frames.size() && l.frames[c.fi].type == 'p') ++c.pcount;
  }
  return c.pcount;
}

void SwrPackets::cut(const SwrSim::Link& l, Cursor& c) {
  if (c.taken > l.received.size()) c = Cursor{};  // the record was cleared
  if (c.fi == 0 && c.pcount == 0 && !l.frames.empty() && l.frames[0].type == 'p') c.pcount = 1;
  while (c.taken < l.received.size()) {
    const uint8_t* p = l.received.data() + c.taken;
    const size_t avail = l.received.size() - c.taken;
    if (SwrPackets_GroupAt(p[0]) < 0 && p[0] != 1 && p[0] != 4) {
      ++garbage_;  // not a packet start: skip the byte
      ++c.taken;
      continue;
    }
    const size_t n = SwrPackets_Size(p, avail);
    if (n == 0 || n > avail) return;  // the rest comes later
    Packet pk{l.received_field[c.taken], frame_of(l, c, c.taken), l.unit, l.panel, Bytes(p, p + n), false, false};
    const int m = SwrPackets_MarkAt(p[0]);
    pk.read = m >= 0 && n > static_cast<size_t>(m) && !(p[m] & 0x80);
    c.taken += n;
    if (pk.read) answer(pk);
    packets_.push_back(std::move(pk));
  }
}

void SwrPackets::answer(Packet& p) {
  const int g = SwrPackets_GroupAt(p.bytes[0]);
  Bytes key(p.bytes.begin() + g, p.bytes.end());
  key[SwrPackets_MarkAt(p.bytes[0]) - g] |= 0x80;
  for (const Bytes& a : answers_[p.unit]) {
    if (a[0] != p.bytes[0] || a.size() < static_cast<size_t>(g) + key.size()) continue;
    if (!std::equal(key.begin(), key.end(), a.begin() + g)) continue;
    sim_.QueuePacket(p.unit, p.panel, a);
    p.answered = true;
    return;
  }
}

void SwrPackets::StoreAnswer(int unit, const Bytes& packet) {
  if (!packet.empty()) answers_[unit].push_back(packet);
}

void SwrPackets::ClearAnswers(int unit) { answers_[unit].clear(); }

size_t SwrPackets::AnswerCount(int unit) const {
  auto it = answers_.find(unit);
  return it == answers_.end() ? 0 : it->second.size();
}

void SwrPackets::Inject(int unit, const Bytes& packet, int panel) {
  for (int p = 1; p <= 9; ++p)
    if ((panel == 0 || panel == p) && sim_.Get(unit, p)) sim_.QueuePacket(unit, p, packet);
}

std::vector<SwrPackets::Packet> SwrPackets::Reads(int unit, int panel) const {
  std::vector<Packet> out;
  for (const Packet& p : packets_)
    if (p.unit == unit && (panel == 0 || p.panel == panel) && p.read) out.push_back(p);
  return out;
}

std::vector<SwrPackets::Packet> SwrPackets::Writes(int unit, int panel) const {
  std::vector<Packet> out;
  for (const Packet& p : packets_)
    if (p.unit == unit && (panel == 0 || p.panel == panel) && !p.read) out.push_back(p);
  return out;
}

std::map<uint32_t, int> SwrPackets::RequestsPerFrame(int unit, uint8_t protocol, int panel) const {
  std::map<uint32_t, int> out;
  for (const Packet& p : packets_)
    if (p.unit == unit && p.read && (protocol == 0 || p.bytes[0] == protocol) && (panel == 0 || p.panel == panel))
      ++out[p.frame];
  return out;
}

void SwrPackets::Clear() {
  packets_.clear();
  garbage_ = 0;
}
