// Rule tables of the byte-order conversion (internal to the conversion).
#pragma once
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"

namespace ec {

enum OpKind : uint8_t {
  OP_END = 0,
  OP_SWAP,      // swap a, a+1
  OP_REV4,      // reverse a..a+3
  OP_BITREV,    // bit-reverse n bytes from a
  OP_LEN,       // swap 1-2
  OP_LENIF,     // swap 1-2 when byte 1 >= 2
  OP_SRC,       // crosspoint source at a
  OP_NIBBLE,    // nibble swap a
  OP_ROTL,      // rotate a left by n
  OP_PAIRREV,   // pair reverse a
  OP_DMEL8,     // DME link command A2 byte a
  OP_DMON,      // DME monitor byte a (the inverse of the decoder's remap)
  OP_NEXTTR,    // next transition byte a: x << 2, x bit 7 to bit 0, x bit 6 to bit 1
  OP_SDP45,     // SDP 40/C2 bytes 4-5
  OP_LAYOUT,    // layout string number a
  OP_LOG,       // rule violation, packet unchanged
  OP_REFUSE,    // refuse, no line
  OP_LOGREFUSE  // rule violation and refuse
};

struct Op {
  uint8_t kind;
  uint8_t a;
  uint8_t n;
};

enum Cond : uint8_t {
  C_ANY = 0,
  C_WROPS,    // matches always; the operations only for a write
  C_RD,       // a read (bit 7 of the command clear)
  C_B5_80_88, // byte 5 is 80 or 88
  C_LEN2,     // byte 1 >= 2
  C_LEN01,    // byte 1 < 2
  C_B8_0,     // byte 8 is 0
  C_B8_1_6    // byte 8 is 1..6
};

struct Rule {
  uint16_t lo, hi;
  uint8_t cond;
  Op ops[6];
};

struct RuleTable {
  const char* tag;
  const Rule* rows;
  size_t count;
  int place;        // place number of the table's fallback; row i is place + 1 + i
  uint8_t yp_first; // first of the four bytes in a rule-violation line
};

enum Layout : uint8_t { L_B2, L_SWAP_8_9, L_SWAP_10_11, L_REV_7_9, L_SWAP_4_5 };

// Row number of the first row matching key, or -1.
int Find(const RuleTable& t, const PktView& pkt, uint16_t key, bool write);
// Applies a row: 1 send, 0 refuse.
int Apply(const RuleTable& t, int row, PktSpan& pkt, bool write);
// The fallback "log": rule violation, packet unchanged, result 1.
int Violation(const RuleTable& t, const PktSpan& pkt, int place_offset = 0);
// Find, then Apply; without a match the rule violation line, result 1.
int Run(const RuleTable& t, PktSpan& pkt, uint16_t key, bool write);

// Logs a field that lies outside the packet.
void Short(const char* tag, int place, size_t pos, const PktSpan& pkt);

int Vur2(PktSpan& pkt);
int Rov3(PktSpan& pkt);
int Sdp(PktSpan& pkt);

}  // namespace ec

// A rule table named `name` from `rows`; the four bytes of its violation
// lines start at `first`.
#define EC_TABLE(name, tag, rows, place, first) \
  const RuleTable name { tag, rows, sizeof rows / sizeof rows[0], place, first }
#define EC_R(lo, hi, cond, ...) \
  { lo, hi, cond, { __VA_ARGS__ } }
#define EC_SW(a) Op{OP_SWAP, a, 0}
#define EC_RV(a) Op{OP_REV4, a, 0}
#define EC_BR(a, n) Op{OP_BITREV, a, n}
#define EC_LS Op{OP_LEN, 1, 0}
#define EC_LSI Op{OP_LENIF, 1, 0}
#define EC_SRC(a) Op{OP_SRC, a, 0}
#define EC_NIB(a) Op{OP_NIBBLE, a, 0}
#define EC_ROT(a, n) Op{OP_ROTL, a, n}
// A table's rows stay below the next table's place base, so every check
// keeps a place number of its own.
#define EC_FITS(rows, base, next) static_assert(base + 1 + sizeof rows / sizeof rows[0] < next, #rows)
#define EC_PR(a) Op{OP_PAIRREV, a, 0}
#define EC_LAY(l) Op{OP_LAYOUT, l, 0}
#define EC_LOG Op{OP_LOG, 0, 0}
#define EC_REFUSE Op{OP_REFUSE, 0, 0}
#define EC_LOGREFUSE Op{OP_LOGREFUSE, 0, 0}
