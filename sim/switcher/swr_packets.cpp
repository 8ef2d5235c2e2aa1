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

void SwrPackets::cut(const SwrSim::Link& l, Cursor& c) {
  if (c.fi > l.frames.size() || c.off > l.received.size()) c = Cursor{};  // the record was cleared
  while (c.fi < l.frames.size()) {
    const SwrSim::Frame& f = l.frames[c.fi];
    const size_t payload = f.length >= 4 ? f.length - 4u : 0;
    if (c.off + payload > l.received.size()) return;  // not all there yet
    if (f.type == 'p') ++c.pcount;
    const uint8_t* p = l.received.data() + c.off;
    if (f.type == 'v') {
      cut_packets(l, p, payload, f.field, c.pcount, true);
    } else {
      c.urgent.insert(c.urgent.end(), p, p + payload);
      const size_t used = cut_packets(l, c.urgent.data(), c.urgent.size(), f.field, c.pcount, false);
      c.urgent.erase(c.urgent.begin(), c.urgent.begin() + static_cast<long>(used));
    }
    c.off += payload;
    ++c.fi;
  }
}

size_t SwrPackets::cut_packets(const SwrSim::Link& l, const uint8_t* bytes, size_t n, uint32_t field,
                               uint32_t frame, bool whole) {
  size_t at = 0;
  while (at < n) {
    const uint8_t* p = bytes + at;
    const size_t avail = n - at;
    const size_t size = SwrPackets_Size(p, avail);
    if (size == 0 || size > avail) {
      if (!whole && (size > avail || (size == 0 && avail < 3 && (p[0] == 1 || SwrPackets_GroupAt(p[0]) >= 0))))
        return at;  // the rest of an urgent packet comes later
      garbage_ += avail;  // not a packet, or one that does not fit its frame
      return n;
    }
    Packet pk{field, frame, l.unit, l.panel, Bytes(p, p + size), false, false};
    const int m = SwrPackets_MarkAt(p[0]);
    pk.read = m >= 0 && size > static_cast<size_t>(m) && !(p[m] & 0x80);
    if (pk.read) answer(pk);
    packets_.push_back(std::move(pk));
    at += size;
  }
  return at;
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
