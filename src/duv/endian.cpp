// Byte-order conversion: dispatch by host slot, the field operations, the
// layout strings and the DME (SDP) table.  The switcher tables are in
// endian_vur2.cpp and endian_rov3.cpp.
#include <cctype>
#include <cstring>

#include "common/flog.h"
#include "duv/endian.h"
#include "duv/endian_rules.h"

namespace ec {
namespace {

// Place numbers of the checks outside the tables.
enum : int {
  PL_HOST0 = 1,
  PL_HOST_RANGE = 2,
  PL_OVERSIZE = 3,
  PL_QDE_ID = 4,
  PL_EXEC = 5,
  PL_SDP = 700,
};

const char* const kLayouts[] = {
    "EndianConvert_B2",
    "EndianConvert_B2_B1_B1_B1_B1_B1_B2",
    "EndianConvert_B2_B1_B1_B1_B1_B1_B1_B1_B2",
    "EndianConvert_B2_B1_B1_B1_B1_R1_B1_R1",
    "EndianConvert_B1_B1_B1_B2",
};

// Applies a layout; returns the number of fields that lay outside the
// packet (skipped) and the first such position.
int exec_layout(const char* layout, PktSpan& pkt, size_t start, size_t* first_short) {
  char copy[64];
  size_t n = 0;
  if (layout)
    while (n < sizeof copy - 1 && layout[n]) {
      copy[n] = layout[n];
      ++n;
    }
  copy[n] = 0;
  int skipped = 0;
  size_t pos = start;
  bool first_token = true;
  char* save = nullptr;
  for (char* tok = strtok_r(copy, "_", &save); tok; tok = strtok_r(nullptr, "_", &save)) {
    if (first_token) {  // the routine's own name
      first_token = false;
      continue;
    }
    if (!tok[0] || !isdigit(static_cast<unsigned char>(tok[1]))) break;
    size_t width = static_cast<size_t>(tok[1] - '0');
    bool ok = true;
    if (tok[0] == 'R' && width == 1)
      ok = pkt.bitrev(pos);
    else if (tok[0] == 'B' && width == 2)
      ok = pkt.swap2(pos);
    else if (tok[0] == 'B' && width == 4)
      ok = pkt.reverse4(pos);
    if (!ok) {
      if (!skipped && first_short) *first_short = pos;
      ++skipped;
    }
    pos += width;
  }
  return skipped;
}

// DME link command A2, byte 8: x becomes (x << 5) | (x >> 4) | ((x << 1) & 10).
bool dmel8(PktSpan& p, size_t a) {
  unsigned x = p[a];
  return p.set(a, static_cast<uint8_t>(x << 5 | x >> 4 | ((x << 1) & 0x10)));
}

// DME monitor byte: panel x (x7..x4 = c3..c0, x3..x1 = c6..c4, x0 = c7) back
// to the wire byte c, so that the switcher's answer decodes to the same x.
bool dmon(PktSpan& p, size_t a) {
  unsigned x = p[a];
  return p.set(a, static_cast<uint8_t>(((x >> 4) & 0x0F) | ((x >> 1) & 7) << 4 | (x & 1) << 7));
}

// Next transition byte: x becomes x << 2 with x bit 7 in bit 0 and x bit 6
// in bit 1, the exact inverse of the answer's (b >> 2, b bit 0 to bit 7,
// b bit 1 to bit 6).
bool next_trans(PktSpan& p, size_t a) {
  unsigned x = p[a];
  return p.set(a, static_cast<uint8_t>(x << 2 | (x >> 7 & 1) | (x >> 6 & 1) << 1));
}

// SDP 40/C2: h = byte 4, g = byte 5.
bool sdp45(PktSpan& p) {
  if (!p.has(4, 2)) return false;
  unsigned h = p[4], g = p[5];
  p.set(4, static_cast<uint8_t>((h & 0xF0) | (g & 0x0F)));
  p.set(5, static_cast<uint8_t>(h << 4 | ((g >> 2) & 0x0C) | g >> 6));
  return true;
}

bool cond_ok(uint8_t cond, const PktView& p, bool write) {
  switch (cond) {
    case C_RD: return !write;
    case C_B5_80_88: return p[5] == 0x80 || p[5] == 0x88;
    case C_LEN2: return p[1] >= 2;
    case C_LEN01: return p[1] < 2;
    case C_B8_0: return p[8] == 0;
    case C_B8_1_6: return p[8] >= 1 && p[8] <= 6;
    default: return true;
  }
}

}  // namespace

void Short(const char* tag, int place, size_t pos, const PktSpan& pkt) {
  // A field wholly behind the packet is what a read request (a packet
  // without its data) meets at every rule: nothing of it is sent, and
  // nothing is wrong.  A field cut in two by the packet's end is.
  if (pos >= pkt.size()) return;
  flog_err("cmd", "CMD: [%s][%4d] field at byte %zu past the end of a %zu-byte packet\n", tag, place, pos,
           pkt.size());
}

int Find(const RuleTable& t, const PktView& pkt, uint16_t key, bool write) {
  for (size_t i = 0; i < t.count; ++i) {
    const Rule& r = t.rows[i];
    if (key >= r.lo && key <= r.hi && cond_ok(r.cond, pkt, write)) return static_cast<int>(i);
  }
  return -1;
}

int Violation(const RuleTable& t, const PktSpan& pkt, int place_offset) {
  EndianConvert_yp(t.tag, t.place + place_offset, pkt.view(), t.yp_first);
  return 1;
}

int Apply(const RuleTable& t, int row, PktSpan& pkt, bool write) {
  const Rule& r = t.rows[row];
  const int place = t.place + 1 + row;
  if (r.cond == C_WROPS && !write) return 1;
  for (const Op& op : r.ops) {
    bool ok = true;
    size_t where = op.a;
    switch (op.kind) {
      case OP_END: return 1;
      case OP_SWAP: ok = pkt.swap2(op.a); break;
      case OP_REV4: ok = pkt.reverse4(op.a); break;
      case OP_BITREV: ok = pkt.bitrev(op.a, op.n); break;
      case OP_LEN: ok = pkt.swap2(1); break;
      case OP_LENIF: ok = pkt[1] < 2 || pkt.swap2(1); break;
      case OP_SRC: ok = pkt.source(op.a); break;
      case OP_NIBBLE: ok = pkt.nibble(op.a); break;
      case OP_ROTL: ok = pkt.rotl(op.a, op.n); break;
      case OP_PAIRREV: ok = pkt.pairrev(op.a); break;
      case OP_DMEL8: ok = dmel8(pkt, op.a); break;
      case OP_DMON: ok = dmon(pkt, op.a); break;
      case OP_NEXTTR: ok = next_trans(pkt, op.a); break;
      case OP_SDP45: ok = sdp45(pkt); where = 4; break;
      case OP_LAYOUT:
        ok = op.a < sizeof kLayouts / sizeof kLayouts[0] && exec_layout(kLayouts[op.a], pkt, 1, &where) == 0;
        break;
      case OP_LOG: EndianConvert_yp(t.tag, place, pkt.view(), t.yp_first); break;
      case OP_REFUSE: return 0;
      case OP_LOGREFUSE: EndianConvert_yp(t.tag, place, pkt.view(), t.yp_first); return 0;
      default: break;
    }
    if (!ok) Short(t.tag, place, where, pkt);
  }
  return 1;
}

int Run(const RuleTable& t, PktSpan& pkt, uint16_t key, bool write) {
  int row = Find(t, pkt.view(), key, write);
  return row < 0 ? Violation(t, pkt) : Apply(t, row, pkt, write);
}

// ---- DME (SDP), by byte 3 ---------------------------------------------------
namespace {
const Rule kSdpRows[] = {
    EC_R(0x00, 0x00, C_ANY), EC_R(0x02, 0x02, C_ANY), EC_R(0x12, 0x12, C_ANY),
    EC_R(0x30, 0x30, C_ANY), EC_R(0x58, 0x58, C_ANY), EC_R(0x68, 0x68, C_ANY),
    EC_R(0x80, 0x80, C_ANY), EC_R(0x82, 0x82, C_ANY), EC_R(0xD9, 0xD9, C_ANY),
    EC_R(0x40, 0x40, C_ANY, Op{OP_SDP45, 4, 0}),
    EC_R(0xC2, 0xC2, C_ANY, Op{OP_SDP45, 4, 0}),
    EC_R(0x70, 0x70, C_ANY, EC_LAY(L_SWAP_4_5)),
    EC_R(0x92, 0x92, C_ANY, EC_LAY(L_SWAP_4_5)),
    EC_R(0xB0, 0xB0, C_ANY, EC_SW(4), EC_SRC(6)),
    EC_R(0xC0, 0xC1, C_ANY, EC_RV(6)),
    EC_R(0xF0, 0xF0, C_ANY, EC_SW(4), EC_RV(6)),
};
EC_TABLE(kSdp, "EndianConvertQDE_DME", kSdpRows, PL_SDP, 1);
}  // namespace

int Sdp(PktSpan& pkt) {
  const uint8_t b3 = pkt[3];
  int row = Find(kSdp, pkt.view(), b3, (b3 & 0x80) != 0);
  if (row >= 0) return Apply(kSdp, row, pkt, (b3 & 0x80) != 0);
  bool quiet = (b3 & 0x50) == 0x50 ? !(b3 & 0x08) : (b3 & 0x0C) != 0;
  return quiet ? 1 : Violation(kSdp, pkt);
}

}  // namespace ec

using namespace ec;

uint32_t bitreverse(uint32_t x) {
  x = (x >> 16) | (x << 16);
  x = ((x & 0xFF00FF00u) >> 8) | ((x & 0x00FF00FFu) << 8);
  x = ((x & 0xF0F0F0F0u) >> 4) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x & 0xCCCCCCCCu) >> 2) | ((x & 0x33333333u) << 2);
  x = ((x & 0xAAAAAAAAu) >> 1) | ((x & 0x55555555u) << 1);
  return x;
}

void EndianConvert_yp(const char* tag, int place, const PktView& pkt, size_t first) {
  flog_err("cmd", "CMD: [%s][%4d] %02x %02x %02x %02x\n", tag ? tag : "", place, pkt[first], pkt[first + 1],
           pkt[first + 2], pkt[first + 3]);
}

int EndianConvert_Exec(const char* layout, PktSpan& pkt, size_t start) {
  size_t where = 0;
  if (exec_layout(layout, pkt, start, &where)) Short("EndianConvert_Exec", PL_EXEC, where, pkt);
  return 1;
}

int EndianConvert_B2(PktSpan& pkt, size_t start) { return EndianConvert_Exec(kLayouts[L_B2], pkt, start); }
int EndianConvert_B2_B1_B1_B1_B1_B1_B2(PktSpan& pkt, size_t start) {
  return EndianConvert_Exec(kLayouts[L_SWAP_8_9], pkt, start);
}
int EndianConvert_B2_B1_B1_B1_B1_B1_B1_B1_B2(PktSpan& pkt, size_t start) {
  return EndianConvert_Exec(kLayouts[L_SWAP_10_11], pkt, start);
}
int EndianConvert_B2_B1_B1_B1_B1_R1_B1_R1(PktSpan& pkt, size_t start) {
  return EndianConvert_Exec(kLayouts[L_REV_7_9], pkt, start);
}
int EndianConvert_B1_B1_B1_B2(PktSpan& pkt, size_t start) {
  return EndianConvert_Exec(kLayouts[L_SWAP_4_5], pkt, start);
}

int EndianConvert(int host, const uint8_t* src, uint8_t* dst, uint16_t len) {
  if (!src || !dst) return 0;
  if (len > kDuvPacketMax) {
    flog_err("cmd", "%s(%d) HOST=[%x] packet of %u bytes refused\n", "EndianConvert", PL_OVERSIZE, host, len);
    return 0;
  }
  if (src != dst) memmove(dst, src, len);
  PktSpan pkt(dst, len);
  if (host == 0 || host < 0 || host > 10) {
    flog_err("cmd", "%s(%d) HOST=[%x]\n", "EndianConvert", host == 0 ? PL_HOST0 : PL_HOST_RANGE, host);
    return 0;
  }
  const uint8_t id = pkt[0];
  if (host <= 2) {
    switch (id) {
      case 1: return 1;
      case 3: return Vur2(pkt);
      case 10: return Rov3(pkt);
      default: break;
    }
    flog_err("cmd",
             "%s: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
             "%02x %02x \n",
             "EndianConvertZVK", pkt[0], pkt[1], pkt[2], pkt[3], pkt[4], pkt[5], pkt[6], pkt[7], pkt[8], pkt[9],
             pkt[10], pkt[11], pkt[12], pkt[13], pkt[14], pkt[15], pkt[16], pkt[17], pkt[18], pkt[19], pkt[20]);
    return 0;
  }
  if (host <= 6) {
    if (id == 1) return 1;
    if (id == 8) return Sdp(pkt);
    flog_err("cmd", "%s(%d) %x\n", "EndianConvertQDE", PL_QDE_ID, id);
    return 0;
  }
  return 1;
}
