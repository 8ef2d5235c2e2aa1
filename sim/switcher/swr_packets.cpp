/*
 * Turns the frames recorded on the simulated links into packets, holds these to their layouts and
 * lets per-unit models take and answer them. Step() runs the link simulation for one field and
 * calls Take(), which moves the keyframe engines on and then follows each link from where its
 * cursor stands. Frames are checked first, then cut into packets; a fault is noted as an anomaly,
 * and cutting goes on unless the packet's size cannot be told. Packets that agree with their
 * layout change the models in the take_ methods, while open reads go to answer(), which tries
 * stored answers before the models and the seeds. Replies and reports leave through the
 * simulation's packet queue. The query methods return copies of the records, which Clear() empties
 * without touching the models.
 */
#include "switcher/swr_packets.h"

#include <algorithm>

#include "switcher/swr_seed.h"
#include "switcher/swr_tally.h"
#include "switcher/swr_trans.h"
#include "switcher/swr_dmess.h"
#include "switcher/swr_text.h"

namespace {

// Compared with payload sizes after the 4 header bytes are taken off: a 'p' payload of 600 and a
// 'v' payload of 424 just fit, 425 would be noted.
constexpr size_t kBudget = 1024;  // 'p' and 'v' payloads of one field together
constexpr size_t kShown = 32;     // bytes kept with an anomaly

// Protocols a panel sends to a switcher unit: bytes before the length's end
// and the smallest whole packet (up to the command, for SDP up to the
// 16-bit code).
struct Proto {
  uint8_t id;
  const char* name;
  // Counts the id and length bytes too, so it compares directly with a whole packet's size. The
  // checks read group and command bytes without further tests because this minimum was enforced
  // first.
  size_t min_size;
};
constexpr Proto kProtos[] = {
    {1, "KFP", 3},    // id, length, command (one more with a two-byte length)
    {3, "VUR2", 4},   // id, length, group, command
    {8, "SDP", 6},    // id, length, channel map, group, 16-bit code
    {10, "ROV3", 5},  // id, 16-bit length, group, command
};

// Returns a pointer into the constant table, or null for an id without a row. Id 4 has no row
// either; cut_frame lets it through by name because its size can still be computed.
const Proto* find_proto(uint8_t id) {
  for (const Proto& p : kProtos)
    if (p.id == id) return &p;
  return nullptr;
}

// VUR2 groups the switcher takes; the panel's conversion refuses the rest.
constexpr uint8_t kVur2Groups[] = {0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x28, 0x29, 0x30, 0x31, 0x3E, 0x3F};

// ROV3 groups and whether they take read requests.
struct Rov3Group {
  // Both ends are inclusive; a single group has lo equal to hi.
  uint8_t lo, hi;
  bool requests;
};
constexpr Rov3Group kRov3Groups[] = {
    {0x00, 0x05, true},   // ME 0 to 5
    {0x40, 0x41, true},   // clip stores
    {0x80, 0x80, true},   // AUX
    {0x82, 0x82, true},   // preview
    {0xA0, 0xA2, true},   // DME link, system, effect file
    {0xA3, 0xA3, false},  // system tally bank: status only
    {0xA4, 0xA5, true},   // GPI, video processor
};

// ROV3 read request layouts: group range, command (bit 7 clear), the code
// at byte 5 (-1: any) and the length L (bytes from the group on).  The
// first row that matches decides; a command without a row (the knob
// read-backs set bit 3 of it) is only held to the selector rule.
struct ReadForm {
  uint8_t g_lo, g_hi, cmd;
  // Wider than a byte so that -1 can mean "any" without colliding with a real code 00 to FF.
  int16_t code;
  uint8_t lmin, lmax;
};
// Rows with a fixed code must stand before the -1 row of the same command. ME command 1E shows
// why: with the -1 row first, a correct request for code 01 with length 4 would be measured
// against 5 and refused. Lengths leave out the three leading bytes, so a row with 5 describes an
// 8-byte packet.
constexpr ReadForm kReadForms[] = {
    // ME: crosspoints, transitions, key transition, wipes, washes, keys, resizers
    {0x00, 0x05, 0x00, -1, 5, 5},    // ME, 00, 00, 01, bus
    {0x00, 0x05, 0x10, -1, 4, 4},    // ME, 10, 00, m/s
    {0x00, 0x05, 0x11, -1, 6, 6},    // ME, 11, 00, m/s, f, e
    {0x00, 0x05, 0x12, -1, 5, 5},    // ME, 12, 00, 01, i
    {0x00, 0x05, 0x13, -1, 4, 4},    // ME, 13, 00, 01
    {0x00, 0x05, 0x14, -1, 5, 5},    // ME, 14, 00, m/s, f
    {0x00, 0x05, 0x15, -1, 4, 4},    // ME, 15, 00, m/s
    {0x00, 0x05, 0x16, -1, 5, 5},    // ME, 16, 00, m/s, f
    {0x00, 0x05, 0x18, -1, 6, 6},    // ME, 18, 00, m/s, f, kind
    {0x00, 0x05, 0x1A, -1, 4, 4},    // ME, 1A, code, m/s
    {0x00, 0x05, 0x1B, -1, 4, 5},    // ME, 1B, code, m/s or 01 [, i]
    {0x00, 0x05, 0x1C, -1, 6, 6},    // ME, 1C, 00, m/s, n, code
    {0x00, 0x05, 0x1D, -1, 7, 7},    // ME, 1D, 00, m/s, 00, code, channel
    {0x00, 0x05, 0x1E, 0x01, 4, 4},  // ME, 1E, code, m/s
    {0x00, 0x05, 0x1E, 0x02, 4, 4},
    {0x00, 0x05, 0x1E, 0x0B, 4, 4},
    {0x00, 0x05, 0x1E, -1, 5, 5},  // ME, 1E, code, 01 or m/s, i
    {0x00, 0x05, 0x28, -1, 5, 5},  // ME, 28, 00, m/s, f
    {0x00, 0x05, 0x2B, -1, 4, 5},  // ME, 2B, code, m/s or 01 [, i]
    {0x00, 0x05, 0x2C, -1, 7, 7},  // ME, 2C, 00, m/s, 00, code, channel
    {0x00, 0x05, 0x2D, -1, 5, 5},  // ME, 2D, 00, m/s, 04 or 20
    {0x00, 0x05, 0x2F, -1, 5, 5},  // ME, 2F, 00, m/s, n
    {0x00, 0x05, 0x30, -1, 5, 5},  // washes: ME, 3x, code, m/s, n
    {0x00, 0x05, 0x31, -1, 5, 5},
    {0x00, 0x05, 0x32, -1, 5, 5},
    {0x00, 0x05, 0x33, -1, 5, 5},
    {0x00, 0x05, 0x35, -1, 5, 5},
    {0x00, 0x05, 0x36, -1, 5, 5},
    {0x00, 0x05, 0x37, -1, 5, 5},
    {0x00, 0x05, 0x60, -1, 5, 5},  // keys: ME, 6x, code, m/s, key
    {0x00, 0x05, 0x61, -1, 5, 5},
    {0x00, 0x05, 0x62, -1, 5, 5},
    {0x00, 0x05, 0x63, -1, 7, 7},  // resizers: ME, 63, 00, m/s, resizer, group, code
    // AUX, clip stores, DME link, GPI, preview
    {0x80, 0x80, 0x1E, -1, 4, 4},  // 80, 1E, 0D, bus
    {0x80, 0x80, 0x16, -1, 4, 4},  // 80, 16, 00, bus
    {0x40, 0x41, 0x03, -1, 4, 4},  // 4x, 03, code, channel
    {0x40, 0x41, 0x01, 0x01, 3, 3},
    {0x40, 0x41, 0x01, 0x02, 4, 4},
    {0xA0, 0xA0, 0x20, -1, 4, 4},  // A0, 20, 00, 00
    {0xA0, 0xA0, 0x23, -1, 4, 4},
    {0xA0, 0xA0, 0x28, -1, 5, 5},  // A0, 28, 00, 00, ME
    {0xA0, 0xA0, 0x2A, -1, 5, 5},  // A0, 2A, 00, ME, button
    {0xA4, 0xA4, 0x11, -1, 2, 2},
    {0x82, 0x82, 0x20, -1, 2, 2},
    // system
    {0xA1, 0xA1, 0x1E, -1, 4, 4},  // A1, 1E, 0D, bus
    {0xA1, 0xA1, 0x37, -1, 4, 4},  // A1, 37, bank, bus
    {0xA1, 0xA1, 0x38, -1, 3, 3},
    {0xA1, 0xA1, 0x33, -1, 3, 3},
    {0xA1, 0xA1, 0x34, -1, 3, 3},
    {0xA1, 0xA1, 0x30, -1, 6, 6},  // A1, 30, 00, 01, primary (16 bits)
    {0xA1, 0xA1, 0x35, -1, 5, 5},  // A1, 35, kind, code (16 bits)
    {0xA1, 0xA1, 0x39, -1, 5, 5},
    {0xA1, 0xA1, 0x1A, 0x16, 3, 3},
    {0xA1, 0xA1, 0x1A, 0x1E, 4, 4},
    {0xA1, 0xA1, 0x10, 0x07, 4, 4},
    {0xA1, 0xA1, 0x10, 0x22, 4, 4},
    {0xA1, 0xA1, 0x10, -1, 3, 3},  // 06, 30, 40, 41
    {0xA1, 0xA1, 0x24, -1, 4, 4},  // A1, 24, 88, ME
    {0xA1, 0xA1, 0x1B, -1, 4, 4},  // A1, 1B, code, i
    {0xA1, 0xA1, 0x12, 0x04, 4, 4},
    {0xA1, 0xA1, 0x12, 0x08, 4, 4},
    {0xA1, 0xA1, 0x12, 0x0A, 4, 4},
    {0xA1, 0xA1, 0x12, 0x2F, 4, 4},
    {0xA1, 0xA1, 0x12, 0x0D, 6, 6},  // A1, 12, 0D, ME, 40 + entry, key
    {0xA1, 0xA1, 0x12, -1, 5, 5},    // 01, 02, 06, 0B, 0F
    {0xA1, 0xA1, 0x20, -1, 5, 5},    // A1, 20, code, primitive (16 bits)
    // effect file (snapshots)
    {0xA2, 0xA2, 0x52, -1, 7, 7},  // A2, 52, 40, region, 00, type, 00
    {0xA2, 0xA2, 0x53, 0x0D, 8, 8},
    {0xA2, 0xA2, 0x53, -1, 7, 7},  // A2, 53, 0E/80/88, 40, region, 00, type
    {0xA2, 0xA2, 0x55, -1, 8, 8},  // A2, 55/56, 00, register, 40, region, 00, type
    {0xA2, 0xA2, 0x56, -1, 8, 8},
    // (the snapshot register queries 08 and 12: swr_snapshot.h)
};

// Lever commands of the ME groups: the position write A8, the direction
// write 94 and the position read 28.
struct LeverForm {
  uint8_t command;
  // Whole packet size including the three leading bytes, unlike the lengths in the read request
  // rows: the position write has 10 bytes, 7 of them counted by its length field.
  size_t size;
  SwrPackets::Check check;  // kind of a layout fault
  const char* what;
};
constexpr LeverForm kLeverForms[] = {
    {0xA8, 10, SwrPackets::Check::Write, "lever position write"},
    {0x94, 9, SwrPackets::Check::Write, "lever direction write"},
    {0x28, 8, SwrPackets::Check::Request, "lever position read"},
};

// Recognises a lever command by group and command byte alone, so a hit does not mean that the
// packet is well formed; check_lever decides that. The size test comes first because bytes 3 and 4
// are read next.
const LeverForm* find_lever(const uint8_t* p, size_t size) {
  if (size < 5 || p[0] != 10 || p[3] > 0x05) return nullptr;
  for (const LeverForm& f : kLeverForms)
    if (f.command == p[4]) return &f;
  return nullptr;
}

// Expects the form find_lever returned for this packet. The size is compared before anything else,
// since the later tests read bytes 5 to 7, and byte 8 for the direction write; the smallest form
// has 8 bytes. The fault kind is preset from the form and replaced only for a bad selector.
std::string check_lever(const LeverForm& f, const uint8_t* p, size_t size, SwrPackets::Check* check) {
  *check = f.check;
  if (size != f.size) return SwrText_Format("%s of %zu bytes, its layout has %zu", f.what, size, f.size);
  if (p[5] != 0) return SwrText_Format("%s with byte 5 = %02X, its layout has 00", f.what, p[5]);
  // Levers accept 3 for both halves, which the general ME read rule refuses; this is why lever
  // reads are sent here before that rule is applied.
  if (p[6] < 1 || p[6] > 3) {
    *check = SwrPackets::Check::Selector;
    return SwrText_Format("%s with selector %u at byte 6 (1 main, 2 sub, 3 both)", f.what, p[6]);
  }
  // take_lever uses this byte as an array index, so the range test must pass before a packet
  // reaches the lever state.
  if (!SwrPackets_LeverFunction(p[7]))
    return SwrText_Format("%s of transition function %u: the item holds 0 to 2 and 32 to 39", f.what, p[7]);
  if (f.command == 0x94 && p[8] > 3) return SwrText_Format("%s with direction %u: it has two bits", f.what, p[8]);
  return {};
}

// Applies the rules from general to particular: group known and readable, main/sub selector for ME
// groups, then the first fitting layout row. The caller has made sure of at least 5 bytes, so the
// length is 2 or more here and bytes 3 and 4 exist.
std::string check_rov3_read(const uint8_t* p, size_t size, SwrPackets::Check* check) {
  const size_t len = size - 3;
  const uint8_t g = p[3], cmd = p[4];
  if (const LeverForm* f = find_lever(p, size)) return check_lever(*f, p, size, check);
  const Rov3Group* grp = nullptr;
  for (const Rov3Group& r : kRov3Groups)
    if (g >= r.lo && g <= r.hi) grp = &r;
  // Two cases share the branch: a null group was not found at all, while a found one without
  // requests is status only. The message is picked by the same pointer.
  if (!grp || !grp->requests) {
    *check = SwrPackets::Check::Group;
    return SwrText_Format(grp ? "read request of group %02X, whose items are status only"
                              : "read request of group %02X, which the switcher does not hold",
                          g);
  }
  // A length of 4 means 7 bytes in the packet, the least that makes byte 6 readable. This rule
  // also covers ME commands that have no layout row.
  if (g <= 0x05) {
    if (len < 4) {
      *check = SwrPackets::Check::Request;
      return SwrText_Format("ME read request of length %zu: it ends before the main/sub selector", len);
    }
    if (p[6] != 1 && p[6] != 2) {
      *check = SwrPackets::Check::Selector;
      return SwrText_Format("main/sub selector %u at byte 6 (1 main, 2 sub)", p[6]);
    }
  }
  for (const ReadForm& f : kReadForms) {
    if (g < f.g_lo || g > f.g_hi || cmd != f.cmd) continue;
    // With a length below 3 there is no byte 5 to compare, so rows with a fixed code are passed
    // over. A later -1 row of the command, where there is one, then reports the short length: A1
    // 12 with length 2 is told that 5 is wanted.
    if (f.code >= 0 && (len < 3 || p[5] != f.code)) continue;
    if (len >= f.lmin && len <= f.lmax) return {};
    *check = SwrPackets::Check::Request;
    if (f.lmin == f.lmax)
      return SwrText_Format("read request %02X %02X of length %zu, its request layout has %u", g, cmd, len, f.lmin);
    return SwrText_Format("read request %02X %02X of length %zu, its request layout has %u to %u", g, cmd, len, f.lmin,
                          f.lmax);
  }
  // A command without a matching row is accepted, so a new request form is not held to a length
  // until it gets a row above.
  return {};
}

// Self-diagnosis selectors a unit answers (VUR2 setup 9B, code at byte 4,
// selector at byte 5): the codes the answers carry.
struct Selectors {
  uint8_t code;
  uint8_t lo, hi;          // a range, or
  // When set, the list replaces the range and lo and hi are ignored; n must then be the list's
  // element count.
  const uint8_t* list;     // a list
  uint8_t n;
};
constexpr uint8_t kFanSel[] = {0x41, 0x42, 0x51, 0x52, 0x61, 0x62};
constexpr Selectors kSelfDiag[] = {
    {0x00, 0, 17, nullptr, 0}, {0x01, 0, 0, kFanSel, 6},  {0x02, 0, 17, nullptr, 0}, {0x03, 1, 4, nullptr, 0},
    {0x04, 0x21, 0x23, nullptr, 0}, {0x05, 0, 17, nullptr, 0}, {0x06, 1, 4, nullptr, 0}, {0x0C, 0, 3, nullptr, 0},
    {0x0D, 1, 4, nullptr, 0},
};

// Asks the seed tables for the expected size and, for the self-diagnosis item, also checks the
// selector. A negative size means that there is nothing to compare with, and the packet passes.
std::string check_vur2_read(const uint8_t* p, size_t size, SwrPackets::Check* check) {
  const int want = swrseed::Vur2RequestLength(p, size);
  if (want < 0) return {};  // an item the seed tables do not hold: the group rule alone
  if (static_cast<size_t>(want) != size) {
    *check = SwrPackets::Check::Request;
    return SwrText_Format("VUR2 read request %02X %02X of %zu bytes, its request layout has %d", p[2], p[3], size,
                          want);
  }
  // Byte 5 is read below, hence the size test. A code that has no row in the table falls out of
  // the loop and passes.
  if (p[2] == 0x20 && p[3] == 0x1B && size >= 6) {
    for (const Selectors& s : kSelfDiag) {
      if (s.code != p[4]) continue;
      // Both range ends count: code 04 accepts selectors 21 to 23, and 24 is reported. Code 01
      // goes by its list, so 43 fails although it lies between two listed values.
      const bool ok = s.list ? std::count(s.list, s.list + s.n, p[5]) > 0 : p[5] >= s.lo && p[5] <= s.hi;
      if (ok) return {};
      *check = SwrPackets::Check::Request;
      return SwrText_Format("self-diagnosis read %02X with selector %02X, which no answer carries", p[4], p[5]);
    }
  }
  return {};
}

// DME groups (answer form): the DME answers no other.
constexpr uint8_t kSdpGroups[] = {0xD3, 0xD0, 0xD1, 0xF0, 0xC8, 0xC3, 0xC0, 0xDB, 0xD8,
                                  0xB2, 0x85, 0x80, 0xE8, 0x82, 0xB4, 0x95, 0x92, 0xB0};

// The group table holds the answer form with bit 7 set, while a request has it clear, so bit 7 is
// added before the lookup: a request for group 53 is found as D3. Which channels the unit really
// has is not judged here but in answer().
std::string check_sdp_read(const uint8_t* p, size_t size, SwrPackets::Check* check) {
  if (p[2] == 0) {
    *check = SwrPackets::Check::Request;
    return "SDP read request for no DME channel (channel map 00)";
  }
  if (!std::count(std::begin(kSdpGroups), std::end(kSdpGroups), p[3] | 0x80)) {
    *check = SwrPackets::Check::Group;
    return SwrText_Format("SDP read request of group %02X, which the DME does not hold", p[3] | 0x80);
  }
  if (size != 6 && size != 7) {
    *check = SwrPackets::Check::Request;
    return SwrText_Format("SDP read request of %zu bytes: a single item is asked with 6, an array element with 7",
                          size);
  }
  return {};
}

// Layouts of the writes a panel sends at a link start: protocol, group,
// command, the byte after the command (-1: any), the whole size, and one
// byte that must hold a value (position 0: none).
struct WriteForm {
  // The size is that of the whole packet. Position 0 can stand for "no byte to test" because byte
  // 0 is the protocol id, which is compared separately.
  uint8_t protocol, group, command;
  int16_t code;
  uint8_t size;
  uint8_t at, value;
  const char* what;
};
constexpr WriteForm kWriteForms[] = {
    {3, 0x20, 0x99, 0x00, 6, 0, 0, "character setting 00"},
    {3, 0x20, 0x99, 0x01, 6, 0, 0, "character setting 01"},
    {3, 0x20, 0x99, 0x02, 6, 0, 0, "character setting 02"},
    {3, 0x20, 0x99, 0x03, 6, 0, 0, "character setting 03"},
    {3, 0x20, 0x99, 0x04, 7, 0, 0, "character position 04"},
    {3, 0x20, 0x99, 0x05, 7, 0, 0, "character position 05"},
    {3, 0x20, 0x99, 0x06, 49, 6, 0x29, "character setting 06"},
    {3, 0x20, 0x92, 0x1B, 6, 0, 0, "editor interface mode"},
    {10, 0xA1, 0x99, 0x07, 10, 0, 0, "character write"},
    {10, 0xA4, 0x90, -1, 7, 5, 0x00, "GPI input message"},
};

// Offers the write to the tally, status, DME snapshot and transition models in turn; the first
// that claims it gives the verdict, and the table above is reached only by unclaimed packets. A
// write that nobody recognises returns an empty reason and so counts as well formed.
std::string check_write(const uint8_t* p, size_t size, SwrPackets::Check* check) {
  if (SwrTally_WriteKind(p, size) != SwrTallyWrite::None) {
    *check = SwrPackets::Check::Write;
    return SwrTally_CheckWrite(p, size);
  }
  if (SwrStatus_WriteKind(p, size) != SwrWrite::None) {
    *check = SwrPackets::Check::Write;
    return SwrStatus_CheckWrite(p, size);
  }
  if (SwrDmeSs_IsWrite(p, size)) {
    *check = SwrPackets::Check::Write;
    return SwrDmeSs_CheckWrite(p, size);
  }
  if (SwrTrans_WriteKind(p, size) != SwrTransItem::None) {
    *check = SwrPackets::Check::Write;
    return SwrTrans_CheckWrite(p, size);
  }
  const int g = SwrPackets_GroupAt(p[0]);
  // The table compares the group, the command and the byte after it, so three bytes from the group
  // on must exist. A shorter write, such as a 4-byte VUR2 packet without data, is passed
  // unchecked.
  if (g < 0 || size < static_cast<size_t>(g) + 3) return {};
  for (const WriteForm& w : kWriteForms) {
    if (w.protocol != p[0] || w.group != p[g] || w.command != p[g + 1]) continue;
    if (w.code >= 0 && p[g + 2] != w.code) continue;
    *check = SwrPackets::Check::Write;
    if (size != w.size) return SwrText_Format("%s of %zu bytes, its layout has %u", w.what, size, w.size);
    if (w.at && p[w.at] != w.value)
      return SwrText_Format("%s with byte %u = %02X, its layout has %02X", w.what, w.at, p[w.at], w.value);
    return {};
  }
  return {};
}

}  // namespace

// Gatekeeper for lever array indexes: 0 to 2 and 32 to 39 pass, the gap from 3 to 31 does not. It
// is used on packets and, through lever_entry, on the arguments of the lever setters and getters.
bool SwrPackets_LeverFunction(int function) {
  return (function >= 0 && function <= 2) || (function >= 32 && function <= 39);
}

// Maps two DMEs to each unit: 1 and 2 give unit 1, 3 and 4 give unit 2. Any other number gives 0,
// which StoreDmeAnswer treats as "do nothing".
int SwrPackets_DmeUnit(int dme) { return dme == 1 || dme == 2 ? 1 : dme == 3 || dme == 4 ? 2 : 0; }

// Must know the same protocols as SwrPackets_MarkAt: answer() uses the result as an offset without
// testing for -1, relying on a packet being classed as a read only where the mark position exists.
int SwrPackets_GroupAt(uint8_t protocol) {
  switch (protocol) {
    case 3: return 2;   // VUR2: group at byte 2, command at byte 3
    case 8: return 3;   // SDP: byte 2 the channel map, group at byte 3, command bytes 4-5
    case 10: return 3;  // ROV3: two length bytes, group at byte 3, command at byte 4
    default: return -1;
  }
}

// Position of the byte whose bit 7 separates a write or answer (set) from a read (clear). For SDP
// this is the group byte and not the command, so the two position functions agree there and differ
// by one for the others.
int SwrPackets_MarkAt(uint8_t protocol) {
  switch (protocol) {
    case 3: return 3;   // VUR2 command
    case 8: return 3;   // SDP group
    case 10: return 4;  // ROV3 command
    default: return -1;
  }
}

// Returns the whole packet size, header included, or 0 when the length field is cut off or the
// protocol has no known length rule. The result can exceed the bytes available, which the caller
// has to compare itself.
size_t SwrPackets_Size(const uint8_t* p, size_t avail) {
  if (avail < 2) return 0;
  switch (p[0]) {
    case 1:  // KFP: bit 7 of byte 1 marks a second length byte
      // The low seven bits come first here: 01 85 01 gives 5 + 128 + 3 = 136 bytes.
      if (p[1] & 0x80) return avail < 3 ? 0 : static_cast<size_t>(p[1] & 0x7F) + 128u * p[2] + 3;
      return static_cast<size_t>(p[1]) + 2;
    case 3:
    case 8:
      return static_cast<size_t>(p[1]) + 2;
    case 4:
    case 10:
      // The high byte comes first here: 0A 00 07 gives 7 + 3 = 10 bytes.
      return avail < 3 ? 0 : (static_cast<size_t>(p[1]) << 8 | p[2]) + 3;
    default:
      return 0;
  }
}

// Expects a whole packet as sized by SwrPackets_Size. An empty result means that it agrees with
// its layout; the check kind has a meaning only with a non-empty result, because some branches set
// it before they know the verdict.
std::string SwrPackets_CheckPacket(const uint8_t* p, size_t size, SwrPackets::Check* check) {
  const Proto* proto = find_proto(p[0]);
  if (!proto) {
    *check = SwrPackets::Check::Protocol;
    return SwrText_Format("protocol %u is never sent to a switcher", p[0]);
  }
  // A KFP packet with a two-byte count needs one byte more to reach its command: 4 instead of 3.
  const size_t min = proto->min_size + (p[0] == 1 && size > 1 && (p[1] & 0x80) ? 1 : 0);
  // Everything after this point relies on it. VUR2 03 01 20, for instance, has 3 bytes against a
  // minimum of 4, and reading its command at byte 3 would go past the packet.
  if (size < min) {
    *check = SwrPackets::Check::Length;
    return SwrText_Format("%s packet of %zu bytes: its length field leaves no room for its own header (%zu bytes)",
                          proto->name, size, min);
  }
  switch (p[0]) {
    case 1: {
      // The two engines' commands are held to their layouts; other effect
      // addresses only to the length rule.
      if (!SwrKfp_IsKfp(p, size)) return {};
      const std::string why = SwrKfp_Check(p, size);
      if (!why.empty()) *check = SwrKfp_IsRead(p, size) ? SwrPackets::Check::Request : SwrPackets::Check::Write;
      return why;
    }
    case 3:
      // The group is tested for reads and writes alike, before bit 7 of the command picks one of
      // the two checks.
      if (!std::count(std::begin(kVur2Groups), std::end(kVur2Groups), p[2])) {
        *check = SwrPackets::Check::Group;
        return SwrText_Format("VUR2 group %02X, which the switcher does not know", p[2]);
      }
      return p[3] & 0x80 ? check_write(p, size, check) : check_vur2_read(p, size, check);
    case 8:
      return p[3] & 0x80 ? check_write(p, size, check) : check_sdp_read(p, size, check);
    case 10:
      // The two snapshot models come before the general tables because they judge the packets they
      // handle themselves. Moved below, their requests would be measured by the general rows
      // instead.
      if (SwrSubSs_Handles(p, size)) {
        *check = SwrPackets::Check::Request;
        return SwrSubSs_Check(p, size);
      }
      if (SwrSnapshot_Handles(p, size)) {
        *check = p[4] & 0x80 ? SwrPackets::Check::Write : SwrPackets::Check::Request;
        return SwrSnapshot_Check(p, size);
      }
      if (p[4] & 0x80) {
        // A lever write is tried first so that its selector, function and direction are checked by
        // the lever layout and not by check_write.
        if (const LeverForm* f = find_lever(p, size)) return check_lever(*f, p, size, check);
        return check_write(p, size, check);
      }
      return check_rov3_read(p, size, check);
    default:
      return {};
  }
}

std::string SwrPackets_Describe(const SwrPackets::Anomaly& a) {
  std::string s = SwrText_Format("field %u unit %d panel %d, %s connection, frame %zu offset %zu: %s:", a.field, a.unit,
                                 a.panel, a.on_own ? "own" : "panel's", a.frame, a.offset, a.reason.c_str());
  for (uint8_t b : a.bytes) s += SwrText_Format(" %02x", b);
  return s;
}

SwrPackets::SwrPackets(SwrSim& sim) : sim_(sim) {}

// The order matters: the simulation has to receive the field's frames before Take() can cut them.
void SwrPackets::Step() {
  sim_.Step();
  Take();
}

void SwrPackets::Take() {
  // The keyframe engines' field first: running effects move, late answers leave.
  std::vector<SwrKfp::Out> out;
  // Done before the links are read, so a keyframe packet of this field meets effects that have
  // already moved to it, and late answers are queued ahead of the answers to packets cut below.
  kfp_.Advance(sim_.Field(), &out);
  queue_kfp(out);
  // Every link the stand-in knows.
  for (int unit = 1; unit <= 9; ++unit)
    for (int panel = 1; panel <= 9; ++panel)
      if (const SwrSim::Link* l = sim_.Get(unit, panel)) cut(*l, cursors_[{unit, panel}]);
}

// Keeps at most 32 of the n bytes given, so a long packet is recorded by its beginning. The offset
// counts from the start of the frame's payload; faults of the frame itself are noted with offset
// 0.
void SwrPackets::note(const Spot& at, size_t offset, const uint8_t* bytes, size_t n, Check check, std::string reason) {
  anomalies_.push_back(Anomaly{at.field, at.l.unit, at.l.panel, at.on_own, at.frame, offset,
                               Bytes(bytes, bytes + std::min(n, kShown)), check, std::move(reason)});
}

// The link keeps a list of frames and one continuous store of their payloads. The cursor holds an
// index into the first and the matching byte offset into the second, and both must advance
// together, or later frames would be cut at the wrong place. A separate index walks the log of
// illegal headers.
void SwrPackets::cut(const SwrSim::Link& l, Cursor& c) {
  if (c.fi > l.frames.size() || c.off > l.received.size() || c.bad > l.bad_header_log.size())
    c = Cursor{};  // the record was cleared
  for (; c.bad < l.bad_header_log.size(); ++c.bad) {
    const SwrSim::BadHeader& h = l.bad_header_log[c.bad];
    note(Spot{l, h.field, h.on_own, h.frames}, 0, h.head, 4, Check::Header,
         SwrText_Format("illegal frame header %02x %02x %02x %02x: the bytes read with it were dropped", h.head[0],
                        h.head[1], h.head[2], h.head[3]));
  }
  while (c.fi < l.frames.size()) {
    const SwrSim::Frame& f = l.frames[c.fi];
    // The frame length includes its 4-byte header, so a length of 16 leaves 12 bytes. Lengths
    // below 4 give an empty payload instead of wrapping round to a huge unsigned number.
    const size_t payload = f.length >= 4 ? f.length - 4u : 0;
    // Leaves the cursor untouched, so the next Take() starts again with this same frame and
    // nothing of it is checked twice.
    if (c.off + payload > l.received.size()) return;  // not all there yet
    const Spot at{l, f.field, f.on_own, c.fi};
    check_frame(at, c, f, payload);
    // Counted before the payload is cut, so packets carry the number of the 'p' frame they came
    // in, and those of a following 'v' frame share it.
    if (f.type == 'p') ++c.pcount;
    // Whatever its type, an accepted frame's payload joins the stream.
    cut_frame(at, l.received.data() + c.off, payload, c.pcount, f.panel_field, f.type == 'p');
    c.off += payload;
    ++c.fi;
  }
}

// Records frame faults without stopping anything: the payload is cut whatever is found here. The
// cursor remembers the previous frame for each of the two connections, so that a 'p' frame on one
// is not paired with a 'v' frame on the other.
void SwrPackets::check_frame(const Spot& at, Cursor& c, const SwrSim::Frame& f, size_t payload) {
  // Puts the header back together from the decoded fields, length with the high byte first, so
  // that the anomaly shows the bytes as they were on the link.
  const uint8_t head[4] = {f.type, f.flags, static_cast<uint8_t>(f.length >> 8), static_cast<uint8_t>(f.length)};
  if (!f.on_own)
    note(at, 0, head, 4, Check::Connection,
         "frame on the panel's own connection: both sides send on the one the switcher opened");
  if (f.type != 'p' && f.type != 'v')
    note(at, 0, head, 4, Check::FrameType,
         SwrText_Format("'%c' frame: the panel sends only 'p' and 'v' frames", f.type));
  if (f.type == 'p' && f.flags != 0 && f.flags != 3 && f.flags != 16)
    note(at, 0, head, 4, Check::FrameFlags,
         SwrText_Format("'p' frame flags %u: the link status is 0, 3 or 16", f.flags));
  if (f.type == 'v' && f.flags != 0)
    note(at, 0, head, 4, Check::FrameFlags, SwrText_Format("'v' frame flags %u, not 0", f.flags));
  const int k = f.on_own ? 1 : 0;
  if (f.type == 'v') {
    // A second 'v' frame in a row is reported too, since the frame before it is then a 'v'. The
    // size rule is judged only for a proper pair: 700 and 325 bytes make 1,025 and are noted.
    if (c.last_type[k] != 'p')
      note(at, 0, head, 4, Check::FrameOrder, "'v' frame without a 'p' frame before it");
    else if (c.last_payload[k] + payload > kBudget)
      note(at, 0, head, 4, Check::FrameSize,
           SwrText_Format("'p' and 'v' payloads of %zu and %zu bytes: above 1,024 together", c.last_payload[k],
                          payload));
  }
  // Updated last, because the pair test above needs the values of the previous frame. A frame of
  // any type replaces them.
  c.last_type[k] = f.type;
  c.last_payload[k] = payload;
}

// Cuts one payload into packets from front to back. A packet has to end within its frame; nothing
// is carried over to the next one. Once a size cannot be trusted there is no way to find the next
// packet, so the rest is counted as garbage and dropped. Otherwise the offset grows by at least 2
// bytes per round, which ends the loop.
void SwrPackets::cut_frame(const Spot& at, const uint8_t* bytes, size_t n, uint32_t frame, uint32_t panel_field,
                           bool urgent) {
  size_t off = 0;
  while (off < n) {
    const uint8_t* p = bytes + off;
    const size_t avail = n - off;
    // Id 4 may pass although it has no table row: its length is known, so the packets behind it
    // can still be cut, and SwrPackets_CheckPacket reports it afterwards.
    if (!find_proto(p[0]) && p[0] != 4) {
      note(at, off, p, avail, Check::Protocol,
           SwrText_Format("unknown protocol id %02x: the frame's last %zu bytes cannot be cut", p[0], avail));
      garbage_ += avail;
      return;
    }
    const size_t size = SwrPackets_Size(p, avail);
    if (size == 0 || size > avail) {
      // Tells which length form the message shows. The wide text reads byte 2, which exists there
      // because a non-zero size for a wide form needed three bytes.
      const bool wide = p[0] == 4 || p[0] == 10 || (p[0] == 1 && avail > 1 && (p[1] & 0x80));
      std::string why =
          size == 0 ? SwrText_Format("the frame ends inside the packet's length field (%zu bytes left)", avail)
          : wide
              ? SwrText_Format(
                    "length field %02x %02x (most significant byte first) gives %zu bytes, the "
                    "frame holds %zu from here",
                    p[1], p[2], size, avail)
              : SwrText_Format("length field %02x gives %zu bytes, the frame holds %zu from here", p[1], size, avail);
      note(at, off, p, avail, Check::Length, std::move(why));
      garbage_ += avail;
      return;
    }
    Check check = Check::Length;
    const std::string why = SwrPackets_CheckPacket(p, size, &check);
    // Noting a fault does not discard the packet: it is still added to the packet record below,
    // but the model calls that ask for an empty reason skip it.
    if (!why.empty()) note(at, off, p, size, check, why);
    // Repeats on the error stream the faults of writes that one of the four models recognises as
    // its own; other faults are found in the anomaly record alone.
    if (!why.empty() && check == Check::Write &&
        (SwrStatus_WriteKind(p, size) != SwrWrite::None || SwrTally_WriteKind(p, size) != SwrTallyWrite::None ||
         SwrTrans_WriteKind(p, size) != SwrTransItem::None || SwrDmeSs_IsWrite(p, size)))
      fprintf(stderr, "swr_sim: unit %d panel %d: write dropped: %s\n", at.l.unit, at.l.panel, why.c_str());
    Packet pk{at.field, frame, panel_field, at.l.unit, at.l.panel, Bytes(p, p + size), false, false, urgent};
    const int m = SwrPackets_MarkAt(p[0]);
    // A packet too short for its mark byte, or of a protocol without one, is not a read and is
    // therefore listed among the writes.
    pk.read = m >= 0 && size > static_cast<size_t>(m) && !(p[m] & 0x80);
    if (p[0] == 1) {
      // Keyframe packets belong to the keyframe engines alone.
      pk.read = SwrKfp_IsRead(p, size);
      take_kfp(pk);  // recorded either way; taken only when on its layout
      packets_.push_back(std::move(pk));
      off += size;
      continue;
    }
    // Set-up packets are recorded by the keyframe engines but not used up by them; they go on
    // through the other calls like any VUR2 or SDP packet.
    if (why.empty() && SwrKfp_IsSetup(p, size)) take_kfp(pk);
    if (why.empty() && find_lever(p, size)) take_lever(pk);
    if (why.empty() && SwrSnapshot_Handles(p, size)) take_snapshot(pk);
    // A sub snapshot request is the model's alone, answered or dropped.
    const bool subss = why.empty() && SwrSubSs_Handles(p, size);
    if (subss) take_subss(pk);
    // There is no central dispatch: a write is offered to the five models in turn, and each call
    // returns without effect when the packet is not one of its items. A new model can be added to
    // the row without changing the others.
    if (why.empty() && !pk.read) take_status(pk);
    if (why.empty() && !pk.read) take_tally(pk);
    if (why.empty() && !pk.read) take_trans(pk);
    if (why.empty() && !pk.read) take_dmess(pk);
    if (why.empty() && !pk.read) take_util(pk);
    // Reached only by reads that no model has answered, such as a lever read of a position never
    // set. The layout verdict is not asked here, so a read noted as faulty can still match an
    // answer. Sub snapshot requests stay out, even when their model left them open.
    if (pk.read && !pk.answered && !subss) answer(pk);
    // The packet is moved into the record last, when its answered flag is final; it must not be
    // used after this.
    packets_.push_back(std::move(pk));
    off += size;
  }
}

// Looks for the answer to one read, which the caller has made sure it is. Answers stored by hand
// win over the models, and the fixed seeds come last. If nothing fits, the packet keeps its
// unanswered mark and shows up in Unanswered().
void SwrPackets::answer(Packet& p) {
  const int g = SwrPackets_GroupAt(p.bytes[0]);
  const bool sdp = p.bytes[0] == 8;
  // A DME answers for the channels asked that it has.
  uint8_t channels = 0;
  if (sdp) {
    auto it = dme_channels_.find(p.unit);
    // Without a setting the unit has the four low channels. A request for map 13 is then answered
    // for 03, and one for 30 leaves nothing and stays unanswered.
    channels = p.bytes[2] & (it == dme_channels_.end() ? 0x0F : it->second);
    if (channels == 0) return;
  }
  // An answer repeats the request from the group on, with bit 7 set in the mark byte. The read 0A
  // 00 04 02 10 00 01 gives the key 02 90 00 01. The length bytes are left out of the key because
  // the answer, which carries values as well, has another length.
  Bytes key(p.bytes.begin() + g, p.bytes.end());
  key[SwrPackets_MarkAt(p.bytes[0]) - g] |= 0x80;
  // Searched in the order of storing, and the first match ends the search, so an earlier answer
  // hides a later one with the same beginning. An SDP answer for other channels is passed over and
  // the search goes on.
  for (const Bytes& a : answers_[p.unit]) {
    if (a[0] != p.bytes[0] || a.size() < static_cast<size_t>(g) + key.size()) continue;
    if (!std::equal(key.begin(), key.end(), a.begin() + g)) continue;
    if (sdp) {
      // A stored answer with a channel map answers only for those channels.
      Bytes out = a;
      // A stored map of 00 stands for "whichever channels were asked". Otherwise both maps are
      // combined: stored 03 and asked 02 send 02.
      out[2] = a[2] ? static_cast<uint8_t>(a[2] & channels) : channels;
      if (out[2] == 0) continue;
      sim_.QueuePacket(p.unit, p.panel, out);
    } else {
      sim_.QueuePacket(p.unit, p.panel, a);
    }
    p.answered = true;
    return;
  }
  auto seeded = seeded_.find(p.unit);
  // Units that were not switched to seeded answer with stored packets only; the state models below
  // are not consulted for them.
  if (seeded == seeded_.end() || !seeded->second) return;
  Bytes m;
  if (SwrTally_IsRead(p.bytes.data(), p.bytes.size())) {
    // A silenced output leaves its read unanswered (not even by the seeds).
    if (Tally(p.unit).Answer(p.bytes.data(), p.bytes.size(), &m)) {
      sim_.QueuePacket(p.unit, p.panel, m);
      p.answered = true;
    }
    return;
  }
  if (sdp) {
    std::vector<Bytes> dme;
    // May give several packets for one request, which are queued in the order the model returned
    // them.
    if (DmeSnapshot(p.unit).Answer(p.bytes.data(), p.bytes.size(), channels, &dme)) {
      for (const Bytes& a : dme) sim_.QueuePacket(p.unit, p.panel, a);
      p.answered = true;
      return;
    }
  }
  std::vector<Bytes> util;
  if (Util(p.unit).Answer(p.bytes.data(), p.bytes.size(), sdp ? channels : 0, &util)) {
    for (const Bytes& a : util) sim_.QueuePacket(p.unit, p.panel, a);
    p.answered = true;
    return;
  }
  if (Trans(p.unit).Answer(p.bytes.data(), p.bytes.size(), &m)) {
    sim_.QueuePacket(p.unit, p.panel, m);
    p.answered = true;
    return;
  }
  auto dme = dme_channels_.find(p.unit);
  // The status model gets the unit's whole channel map rather than the channels of this request,
  // which are 0 for anything but SDP.
  if (Status(p.unit).Answer(p.bytes.data(), p.bytes.size(), dme == dme_channels_.end() ? 0x0F : dme->second, &m)) {
    sim_.QueuePacket(p.unit, p.panel, m);
    p.answered = true;
    return;
  }
  const Bytes a = swrseed::Answer(p.unit, p.bytes, channels);
  if (a.empty()) return;
  sim_.QueuePacket(p.unit, p.panel, a);
  p.answered = true;
}

// A snapshot command or query: the unit's model takes it; its answers go
// to the asking panel, its reports to every panel of the unit.
void SwrPackets::take_snapshot(Packet& p) {
  std::vector<SwrSnapshot::Out> out;
  const SwrSnapshot::Arrival at{p.field, p.frame, p.panel_field, p.unit, p.panel, p.urgent};
  p.answered = snapshot_.Take(at, p.bytes.data(), p.bytes.size(), &out);
  for (const SwrSnapshot::Out& o : out) {
    // Panel 0 in a result means a report for every linked panel of the unit; another number
    // addresses that panel alone.
    if (o.panel == 0)
      Inject(p.unit, o.packet);
    else
      sim_.QueuePacket(p.unit, o.panel, o.packet);
  }
}

// A sub snapshot request: the unit's model answers the asking panel.
void SwrPackets::take_subss(Packet& p) {
  std::vector<SwrSubSnapshot::Out> out;
  const SwrSubSnapshot::Arrival at{p.field, p.frame, p.panel_field, p.unit, p.panel, p.urgent};
  // False leaves the request open for good, because cut_frame does not pass sub snapshot requests
  // on to answer().
  p.answered = subss_.Take(at, p.bytes.data(), p.bytes.size(), &out);
  for (const SwrSubSnapshot::Out& o : out) sim_.QueuePacket(p.unit, o.panel, o.packet);
}

// A keyframe packet or set-up packet: the unit's engines take it; the
// answers go to the asking panel.
void SwrPackets::take_kfp(Packet& p) {
  std::vector<SwrKfp::Out> out;
  const SwrKfp::Arrival at{p.field, p.frame, p.panel_field, p.unit, p.panel, p.urgent};
  // The engine call has to stay on the left of the "or": with the operands swapped, a packet
  // already marked answered would never reach the engine.
  p.answered = kfp_.Take(at, p.bytes.data(), p.bytes.size(), &out) || p.answered;
  queue_kfp(out);
}

// Uses the unit stored in the result and not one from the caller, since late answers coming from
// Advance() can belong to any unit.
void SwrPackets::queue_kfp(const std::vector<SwrKfp::Out>& out) {
  for (const SwrKfp::Out& o : out) sim_.QueuePacket(o.unit, o.panel, o.packet);
}

namespace {
// ME item A8 of one half as status.
SwrPackets::Bytes lever_status(int me, int half, int f, uint16_t value) {
  // Builds the 10-byte position item. Half 0 or 1 becomes selector 1 or 2, and the value is sent
  // high byte first: 0x0123 ends the packet with 01 23.
  return {0x0A, 0x00, 0x07, static_cast<uint8_t>(me), 0xA8, 0x00, static_cast<uint8_t>(half + 1),
          static_cast<uint8_t>(f), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}
}  // namespace

SwrPackets::Levers::Levers() {
  // Fills the nested arrays as one flat run; the quotient of the sizes is the element count over
  // all dimensions. The value -1 means "never set", which must differ from 0, a real lever
  // position and direction.
  std::fill(&position[0][0][0], &position[0][0][0] + sizeof position / sizeof position[0][0][0], -1);
  std::fill(&direction[0][0][0], &direction[0][0][0] + sizeof direction / sizeof direction[0][0][0], -1);
}

// A well-formed lever command: the writes change the state of the halves
// they name, a read of a held position is answered from it.
void SwrPackets::take_lever(Packet& p) {
  // The bytes are used as array indexes without a test, which holds because the caller passes only
  // packets that check_lever accepted.
  const Bytes& b = p.bytes;
  Levers& lv = levers_[p.unit];
  const int me = b[3], sel = b[6], f = b[7];
  LeverEvent e{p.field, p.frame, p.unit, p.panel, b[4], me, sel, f, -1, p.urgent};
  // Selector 1 gives main alone, 2 sub alone, and 3 sets both flags since it differs from 2 as
  // well as from 1.
  const bool halves[2] = {sel != 2, sel != 1};  // 1 main, 2 sub, 3 both
  if (b[4] == kLeverWrite) {
    e.value = b[8] << 8 | b[9];
    for (int h = 0; h < 2; ++h) {
      if (!halves[h]) continue;
      lv.position[me][h][f] = e.value;
      // The unit's other panels see the function value move.
      for (int q = 1; q <= 9; ++q)
        if (q != p.panel && sim_.Get(p.unit, q))
          sim_.QueuePacket(p.unit, q, lever_status(me, h, f, static_cast<uint16_t>(e.value)));
    }
  } else if (b[4] == kLeverDirection) {
    // Stored for both named halves without sending anything from here, unlike the position write
    // above.
    e.value = b[8];
    for (int h = 0; h < 2; ++h)
      if (halves[h]) lv.direction[me][h][f] = e.value;
  } else if (answer_lever(p)) {
    // For selector 3 the main half is recorded, the same one that answer_lever replies with.
    e.value = lv.position[me][sel == 2 ? 1 : 0][f];
  }
  // Recorded for a read without an answer as well; its value then remains -1.
  lever_events_.push_back(e);
}

// Returns false without sending when the position was never set, so that cut_frame can try the
// stored answers and seeds next. A reply repeats the request's own selector, also when it was 3.
bool SwrPackets::answer_lever(Packet& p) {
  const Bytes& b = p.bytes;
  const int32_t pos = levers_[p.unit].position[b[3]][b[6] == 2 ? 1 : 0][b[7]];
  if (pos < 0) return false;
  sim_.QueuePacket(p.unit, p.panel,
                   {0x0A, 0x00, 0x07, b[3], 0xA8, 0x00, b[6], b[7], static_cast<uint8_t>(pos >> 8),
                    static_cast<uint8_t>(pos)});
  p.answered = true;
  return true;
}

// Panel 0 selects every panel of the unit, the convention of the other queries here as well; the
// unit itself has no such wildcard.
std::vector<SwrPackets::LeverEvent> SwrPackets::LeverEvents(int unit, int panel) const {
  std::vector<LeverEvent> out;
  for (const LeverEvent& e : lever_events_)
    if (e.unit == unit && (panel == 0 || e.panel == panel)) out.push_back(e);
  return out;
}

namespace {
// Bounds check for the public lever calls, whose arguments do not come from a checked packet: ME 0
// to 5, half 0 or 1, and a known function.
bool lever_entry(int me, int half, int function) {
  return me >= 0 && me <= 5 && (half == 0 || half == 1) && SwrPackets_LeverFunction(function);
}
}  // namespace

// Gives -1 alike for an unknown unit, an argument out of range and a position never set. The
// lookup uses find so that asking does not create lever state for a unit.
int SwrPackets::LeverPosition(int unit, int me, int half, int function) const {
  auto it = levers_.find(unit);
  if (it == levers_.end() || !lever_entry(me, half, function)) return -1;
  return it->second.position[me][half][function];
}

int SwrPackets::LeverDirection(int unit, int me, int half, int function) const {
  auto it = levers_.find(unit);
  if (it == levers_.end() || !lever_entry(me, half, function)) return -1;
  return it->second.direction[me][half][function];
}

// Changes what later position reads are told but sends nothing. SetFunctionValue makes the same
// change and reports it to the panels. Arguments out of range are ignored.
void SwrPackets::SetLeverPosition(int unit, int me, int half, int function, uint16_t position) {
  if (lever_entry(me, half, function)) levers_[unit].position[me][half][function] = position;
}

// A unit is unseeded until this is called, so its reads first get only stored answers and those of
// the lever, snapshot and keyframe models.
void SwrPackets::SetSeeded(int unit, bool on) { seeded_[unit] = on; }

// One bit per channel, replacing the default 0F. With 0, the SDP reads that come to answer() all
// stay unanswered.
void SwrPackets::SetDmeChannels(int unit, uint8_t channels) { dme_channels_[unit] = channels; }

void SwrPackets::StoreDmeAnswer(int dme, const Bytes& packet) {
  if (const int unit = SwrPackets_DmeUnit(dme)) StoreAnswer(unit, packet);
}

void SwrPackets::SendInitialReadTrigger(int unit, int panel) { Inject(unit, swrseed::kInitialReadTrigger, panel); }

void SwrPackets::PushTallyBank(int unit, int panel) {
  for (const Bytes& b : swrseed::TallyBankPushes()) Inject(unit, b, panel);
}

// Expects a complete packet in answer form, with bit 7 set in the mark byte, or no read will match
// it. Storing a second answer to the same request does not replace the first, which keeps winning
// until ClearAnswers. Empty packets are refused because answer() looks at the first byte.
void SwrPackets::StoreAnswer(int unit, const Bytes& packet) {
  if (!packet.empty()) answers_[unit].push_back(packet);
}

void SwrPackets::ClearAnswers(int unit) { answers_[unit].clear(); }

size_t SwrPackets::AnswerCount(int unit) const {
  auto it = answers_.find(unit);
  return it == answers_.end() ? 0 : it->second.size();
}

// Sends without any request. Panel 0 addresses each of the nine possible panels, and a panel
// without a link is skipped, so nothing is kept for one that connects later.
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

// Holds whatever was not classed as a read, which includes packets of protocol 4 and ones too
// short to carry a mark byte.
std::vector<SwrPackets::Packet> SwrPackets::Writes(int unit, int panel) const {
  std::vector<Packet> out;
  for (const Packet& p : packets_)
    if (p.unit == unit && (panel == 0 || p.panel == panel) && !p.read) out.push_back(p);
  return out;
}

// The command is compared at the mark position. For SDP that is the group byte, so there the
// wanted group goes into the command argument, and the group argument is ignored. Protocols
// without a mark position, KFP among them, give an empty list.
std::vector<SwrPackets::Packet> SwrPackets::WritesOf(int unit, uint8_t protocol, uint8_t group, uint8_t command,
                                                     int panel) const {
  std::vector<Packet> out;
  const int m = SwrPackets_MarkAt(protocol);
  const int g = SwrPackets_GroupAt(protocol);
  for (const Packet& p : packets_) {
    if (p.unit != unit || p.read || (panel != 0 && p.panel != panel) || p.bytes[0] != protocol) continue;
    if (m < 0 || p.bytes.size() <= static_cast<size_t>(std::max(m, g))) continue;
    if (p.bytes[m] != command || (protocol != 8 && p.bytes[g] != group)) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<SwrPackets::Packet> SwrPackets::Unanswered(int unit, int panel) const {
  std::vector<Packet> out;
  for (const Packet& p : packets_)
    if (p.unit == unit && (panel == 0 || p.panel == panel) && p.read && !p.answered) out.push_back(p);
  return out;
}

// Counts reads by the 'p' frame number of their link. Frames without a read have no entry. With
// panel 0, equal frame numbers of different panels are added together, although each link counts
// its own frames.
std::map<uint32_t, int> SwrPackets::RequestsPerFrame(int unit, uint8_t protocol, int panel) const {
  std::map<uint32_t, int> out;
  for (const Packet& p : packets_)
    if (p.unit == unit && p.read && (protocol == 0 || p.bytes[0] == protocol) && (panel == 0 || p.panel == panel))
      ++out[p.frame];
  return out;
}

// Forgets what was observed and leaves the rest: model state, lever positions, stored answers and
// the link cursors. As the cursors stay, frames already cut do not come back into the emptied
// lists.
void SwrPackets::Clear() {
  packets_.clear();
  lever_events_.clear();
  xpt_writes_.clear();
  hold_writes_.clear();
  keyer_writes_.clear();
  trans_commands_.clear();
  dme_ss_commands_.clear();
  anomalies_.clear();
  snapshot_.Clear();
  subss_.Clear();
  kfp_.Clear();
  garbage_ = 0;
}

// ---- crosspoint status ---------------------------------------------------

SwrStatus& SwrPackets::Status(int unit) {
  std::unique_ptr<SwrStatus>& s = status_[unit];
  // The model is created at first use, by a setter as well as by a packet, and keeps its state
  // from then on. The other per-unit models are made in the same way.
  if (!s) s = std::make_unique<SwrStatus>(unit);
  return *s;
}

// Models return an empty packet when there is nothing to report; the test lets the setters pass
// their result on unseen.
void SwrPackets::push(int unit, const Bytes& packet) {
  if (!packet.empty()) Inject(unit, packet);
}

// A well-formed write of a crosspoint status item: the model changes, the
// write is recorded and the switcher reports the item to every panel.
void SwrPackets::take_status(Packet& p) {
  const Bytes& b = p.bytes;
  const SwrWrite kind = SwrStatus_WriteKind(b.data(), b.size());
  Bytes report;
  // The model has the last word: if it does not take the write, there is neither a record nor a
  // report. The kind is tested first, so a foreign packet does not even create the unit's model.
  if (kind == SwrWrite::None || !Status(p.unit).Take(b.data(), b.size(), &report)) return;
  // Reads two bytes, high byte first, and splits the word into its pair number and its key flag.
  const auto word = [&](size_t at) { return SwrStatus::FromWord(static_cast<uint16_t>(b[at] << 8 | b[at + 1])); };
  switch (kind) {
    case SwrWrite::MeCrosspoint: {
      const SwrStatus::Xpt x = word(8);
      xpt_writes_.push_back(XptWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, b[3], b[7], -1, x.pair, x.key, b});
      break;
    }
    case SwrWrite::AuxCrosspoint: {
      // The crosspoint word is taken from the packet's end and not from a fixed position.
      const SwrStatus::Xpt x = word(b.size() - 2);
      xpt_writes_.push_back(XptWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, -1,
                                     SwrStatus_AuxCode(b.data(), b.size()), -1, x.pair, x.key, b});
      break;
    }
    case SwrWrite::DmeCrosspoint: {
      // The channel recorded further down is the lowest bit of the map, so 04 gives 2 and 06 gives
      // 1. The map must name a channel, as the bit count has no defined result for 0.
      const SwrStatus::Xpt x = word(6);
      xpt_writes_.push_back(XptWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, -1,
                                     __builtin_ctz(b[2]), b[5], x.pair, x.key, b});
      break;
    }
    case SwrWrite::Hold:
      hold_writes_.push_back(HoldWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, b[5], b[6], b[7], b});
      break;
    case SwrWrite::MonitorHold:
      hold_writes_.push_back(HoldWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, b[4], b[5], b[6], b});
      break;
    case SwrWrite::DmeHold:
      hold_writes_.push_back(
          HoldWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, -1, __builtin_ctz(b[2]), b[6], b});
      break;
    case SwrWrite::KeyItem: {
      const bool resizer = b[4] == 0xE3;
      // Folds the main and sub halves into one number by adding 8 for sub: key 3 of the sub half
      // is recorded as 11.
      const int key = b[7] + (b[6] == 2 ? 8 : 0);
      // Resizer items carry a group byte at position 8, which moves code and value to bytes 9 and
      // 10; for the other key items they are at 5 and 8.
      keyer_writes_.push_back(KeyerWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, b[3], b[4],
                                         resizer ? b[9] : b[5], key, resizer ? b[10] : b[8], b});
      break;
    }
    case SwrWrite::DmeAssign:
      keyer_writes_.push_back(KeyerWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, b[6], b[4], b[5], b[7], b[8], b});
      break;
    // A -1 in a record marks a field this item does not have, here the ME and the key.
    case SwrWrite::DmeMonitor:
      keyer_writes_.push_back(KeyerWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, -1, b[4], b[5], -1, b[6], b});
      break;
    case SwrWrite::DmeExtSelect:
      keyer_writes_.push_back(KeyerWrite{p.field, p.frame, p.unit, p.panel, p.urgent, kind, b[6], b[4], b[5], -1, b[7], b});
      break;
    case SwrWrite::None:
      return;
  }
  // Sent after the record was made, and to the writing panel too, which in this way sees its own
  // change confirmed.
  push(p.unit, report);
}

namespace {
// Shared filter of the write queries. The condition is a plain function pointer, so the lambdas
// passed in cannot capture anything, and callers have to name the type because it cannot be
// deduced from a lambda.
template <class T>
std::vector<T> select(const std::vector<T>& all, int unit, int panel, bool (*want)(const T&)) {
  std::vector<T> out;
  for (const T& e : all)
    if (e.unit == unit && (panel == 0 || e.panel == panel) && want(e)) out.push_back(e);
  return out;
}
}  // namespace

std::vector<SwrPackets::XptWrite> SwrPackets::Crosspoints(int unit, int panel) const {
  return select<XptWrite>(xpt_writes_, unit, panel, [](const XptWrite& e) { return e.kind == SwrWrite::MeCrosspoint; });
}

// Returns every recorded crosspoint that is not an ME one, so DME crosspoints are in this list as
// well as AUX ones.
std::vector<SwrPackets::XptWrite> SwrPackets::AuxCrosspoints(int unit, int panel) const {
  return select<XptWrite>(xpt_writes_, unit, panel, [](const XptWrite& e) { return e.kind != SwrWrite::MeCrosspoint; });
}

std::vector<SwrPackets::HoldWrite> SwrPackets::Holds(int unit, int panel) const {
  return select<HoldWrite>(hold_writes_, unit, panel, [](const HoldWrite&) { return true; });
}

// A change from the switcher's side: the model is updated and its report sent to every linked
// panel, but no write is recorded, so Crosspoints() does not show it. The other status setters
// below work in the same way.
void SwrPackets::SetCrosspoint(int unit, int me, int bus, int pair, bool key, bool on_air) {
  push(unit, Status(unit).SetCrosspoint(me, bus, SwrStatus::Word(pair, key, on_air)));
}

void SwrPackets::SetHold(int unit, int bank, int bus, bool held) {
  push(unit, Status(unit).SetHold(bank, bus, held ? 1 : 0));
}

void SwrPackets::SetPairInfo(int unit, int pair, int video_kind, uint16_t video_code, int key_kind, uint16_t key_code) {
  // Entry layout: the kinds of video and key, then their two codes, high byte first. A video code
  // of 0x0102 puts 01 02 into bytes 2 and 3. SetPairName and SetPairColour read the same layout
  // back.
  const uint8_t e[6] = {static_cast<uint8_t>(video_kind),     static_cast<uint8_t>(key_kind),
                        static_cast<uint8_t>(video_code >> 8), static_cast<uint8_t>(video_code),
                        static_cast<uint8_t>(key_code >> 8),   static_cast<uint8_t>(key_code)};
  push(unit, Status(unit).SetPairInfo(pair, e));
}

void SwrPackets::SetPrimitiveName(int unit, int kind, uint16_t code, const std::string& name) {
  push(unit, Status(unit).SetName(kind, code, name));
}

void SwrPackets::SetPrimitiveColour(int unit, int kind, uint16_t code, uint8_t colour) {
  push(unit, Status(unit).SetColour(kind, code, colour));
}

// Half 0 is the video source of the pair and half 1 its key. The kind is read at byte 0 or 1 and
// the code at bytes 2-3 or 4-5, and then the primitive itself is renamed, not the pair. An unknown
// pair or half changes nothing.
void SwrPackets::SetPairName(int unit, int pair, int half, const std::string& name) {
  uint8_t e[6];
  if (half < 0 || half > 1 || !Status(unit).PairInfo(pair, e)) return;
  SetPrimitiveName(unit, e[half], static_cast<uint16_t>(e[2 + 2 * half] << 8 | e[3 + 2 * half]), name);
}

void SwrPackets::SetPairColour(int unit, int pair, int half, uint8_t colour) {
  uint8_t e[6];
  if (half < 0 || half > 1 || !Status(unit).PairInfo(pair, e)) return;
  SetPrimitiveColour(unit, e[half], static_cast<uint16_t>(e[2 + 2 * half] << 8 | e[3 + 2 * half]), colour);
}

void SwrPackets::SetAuxMix(int unit, uint8_t group, uint8_t command, int bus, uint8_t value) {
  push(unit, Status(unit).SetAuxMix(group, command, bus, value));
}

void SwrPackets::SetAuxCrosspoint(int unit, int code, int pair, bool key, bool on_air) {
  push(unit, Status(unit).SetAuxCrosspoint(code, SwrStatus::Word(pair, key, on_air)));
}

// ---- keyer status ---------------------------------------------------------

std::vector<SwrPackets::KeyerWrite> SwrPackets::KeyerWrites(int unit, int panel) const {
  return select<KeyerWrite>(keyer_writes_, unit, panel, [](const KeyerWrite&) { return true; });
}

void SwrPackets::SetKeyItem(int unit, int me, uint8_t command, uint8_t code, int key, const Bytes& values) {
  push(unit, Status(unit).SetKeyItem(me, command, code, key, values));
}

void SwrPackets::SetResizerItem(int unit, int me, uint8_t group, uint8_t code, int resizer, const Bytes& values) {
  push(unit, Status(unit).SetResizerItem(me, group, code, resizer, values));
}

void SwrPackets::SetClipTransition(int unit, int me, int half, uint8_t state) {
  push(unit, Status(unit).SetClipTransition(me, half, state));
}

void SwrPackets::SetNextTransition(int unit, int me, int half, uint8_t b7, uint8_t b8, uint8_t b9) {
  push(unit, Status(unit).SetNextTransition(me, half, b7, b8, b9));
}

void SwrPackets::SetTransitionType(int unit, int me, int half, int function, int e, uint8_t type) {
  push(unit, Status(unit).SetTransitionType(me, half, function, e, type));
}

void SwrPackets::SetDmeAllocation(int unit, int channel, int me, int target, bool on_air) {
  push(unit, Status(unit).SetDmeAllocation(channel, me, target, on_air));
}

void SwrPackets::SetDmeMonitor(int unit, uint8_t k1, uint8_t c1, uint8_t k2, uint8_t c2) {
  push(unit, Status(unit).SetDmeMonitor(k1, c1, k2, c2));
}

void SwrPackets::SetDmeExtSelect(int unit, int me, uint8_t key) { push(unit, Status(unit).SetDmeExtSelect(me, key)); }

// ---- tally ------------------------------------------------------------------

SwrTally& SwrPackets::Tally(int unit) {
  std::unique_ptr<SwrTally>& t = tally_[unit];
  if (!t) t = std::make_unique<SwrTally>();
  return *t;
}

// A serial tally request is answered to the asking panel; an output write
// changes the output and is reported to every panel of the unit.
void SwrPackets::take_tally(Packet& p) {
  std::vector<Bytes> answers;
  Bytes report;
  if (!Tally(p.unit).Take(p.bytes.data(), p.bytes.size(), &answers, &report)) return;
  for (const Bytes& a : answers) sim_.QueuePacket(p.unit, p.panel, a);
  // Some tally requests come in write form. Marking them here records that they were answered,
  // although answer() is never asked about a write.
  p.answered = !answers.empty();
  push(p.unit, report);
}

void SwrPackets::SetTallyOnAir(int unit, int item, int source, bool on) {
  // Stays empty when the model has nothing to send, and push() then does nothing.
  Bytes out;
  Tally(unit).SetOnAir(item, source, on, &out);
  push(unit, out);
}

void SwrPackets::SetTallyMap(int unit, int item, const Bytes& map) {
  Bytes out;
  Tally(unit).SetMap(item, map, &out);
  push(unit, out);
}

void SwrPackets::PushTallyRecord(int unit, int item) { push(unit, Tally(unit).RecordPacket(item)); }

void SwrPackets::SetOutputFixed(int unit, int output, uint16_t code) { push(unit, Tally(unit).SetFixed(output, code)); }

void SwrPackets::SetOutputAuxName(int unit, int output, uint8_t kind, uint8_t number) {
  push(unit, Tally(unit).SetAuxName(output, kind, number));
}

// Sends nothing itself. Its effect is seen on later reads: answer() gives up when the tally model
// declines, without trying the seeds.
void SwrPackets::SetTallySilent(int unit, SwrTally::Item what, int index, bool silent) {
  Tally(unit).SetSilent(what, index, silent);
}

// ---- ME transition state --------------------------------------------------

SwrTrans& SwrPackets::Trans(int unit) {
  std::unique_ptr<SwrTrans>& t = trans_[unit];
  if (!t) t = std::make_unique<SwrTrans>(unit);
  return *t;
}

// A well-formed transition command: recorded; an item write changes the
// model and is reported, the next transition goes to the keyer model.
void SwrPackets::take_trans(Packet& p) {
  SwrTransCmd c;
  if (!SwrTrans_Parse(p.bytes.data(), p.bytes.size(), &c)) return;
  // Recorded before the command is carried out, so the list also holds commands that lead to no
  // report.
  trans_commands_.push_back(TransCommand{p.field, p.frame, p.unit, p.panel, p.urgent, c, p.bytes});
  if (c.item == SwrTransItem::NextTransition) {
    // The half is skipped when the selector names the other one: selector 1 reaches main, 2 sub,
    // and 3 both. This item is kept by the status model, where SetNextTransition writes it too, so
    // it must not go to the transition model below.
    for (int h = 0; h < 2; ++h)
      if (c.selector != (h == 0 ? 2 : 1))
        push(p.unit, Status(p.unit).SetNextTransition(c.me, h, c.values[0], c.values[1], c.values[2]));
    return;
  }
  std::vector<Bytes> reports;
  Trans(p.unit).Take(c, &reports);
  // A lever's direction is its panel's own: the unit's other panels see it.
  const bool lever = c.item == SwrTransItem::Direction;
  for (const Bytes& r : reports)
    for (int q = 1; q <= 9; ++q)
      if (!(lever && q == p.panel) && sim_.Get(p.unit, q)) sim_.QueuePacket(p.unit, q, r);
}

// The item None acts as "any item" here, since parsed commands are filtered by comparing their
// item with it.
std::vector<SwrPackets::TransCommand> SwrPackets::TransCommands(int unit, SwrTransItem item, int panel) const {
  std::vector<TransCommand> out;
  for (const TransCommand& c : trans_commands_)
    if (c.unit == unit && (panel == 0 || c.panel == panel) && (item == SwrTransItem::None || c.cmd.item == item))
      out.push_back(c);
  return out;
}

// Common way for the transition setters below: the model stores the values and returns the report
// for every panel. They pass -1 for an index or kind that the item does not use.
void SwrPackets::SetTransItem(int unit, SwrTransItem item, int me, int half, int index, int kind, const Bytes& values) {
  push(unit, Trans(unit).Set(item, me, half, index, kind, values));
}

void SwrPackets::SetFaderDirection(int unit, int me, int half, int f, uint8_t direction) {
  SetTransItem(unit, SwrTransItem::Direction, me, half, f, -1, {direction});
}

void SwrPackets::SetPatternLimitState(int unit, int me, int half, uint8_t state) {
  SetTransItem(unit, SwrTransItem::LimitState, me, half, -1, -1, {state});
}

void SwrPackets::SetFunctionState(int unit, int me, int half, int f, uint8_t state) {
  SetTransItem(unit, SwrTransItem::FunctionState, me, half, f, -1, {state});
}

void SwrPackets::SetTransRate(int unit, int me, int half, int f, int kind, int frames) {
  uint8_t r[2];
  SwrTrans_RateBytes(frames, r);
  SetTransItem(unit, SwrTransItem::Rate, me, half, f, kind, {r[0], r[1]});
}

void SwrPackets::SetPatternLimitRatio(int unit, int me, int half, int type, uint16_t value) {
  SetTransItem(unit, SwrTransItem::LimitRatio, me, half, type, -1,
               {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void SwrPackets::SetWipeDirection(int unit, int me, int half, uint8_t direction) {
  SetTransItem(unit, SwrTransItem::WipeDirection, me, half, -1, -1, {direction});
}

// The item holds for the whole ME, so the half is given as a fixed 0; the two other key setters
// below do the same.
void SwrPackets::SetKeyPriority(int unit, int me, int element, uint8_t p1, uint8_t p2, uint8_t g1, uint8_t g2) {
  SetTransItem(unit, SwrTransItem::KeyPriority, me, 0, element, -1, {p1, p2, g1, g2});
}

void SwrPackets::SetKeyTransState(int unit, int me, int key, uint8_t state) {
  SetTransItem(unit, SwrTransItem::KeyTransState, me, 0, key, -1, {state});
}

void SwrPackets::SetTwoStrokeDirection(int unit, int me, int half, int i, uint8_t value) {
  SetTransItem(unit, SwrTransItem::TwoStroke, me, half, i, -1, {value});
}

void SwrPackets::SetKeyGroupPriority(int unit, int me, int element, uint8_t value) {
  SetTransItem(unit, SwrTransItem::GroupPriority, me, 0, element, -1, {value});
}

// Writes the lever state that position reads are answered from and then reports it, so a panel
// that asks later gets the value that was pushed. All linked panels receive it, as no panel is the
// sender.
void SwrPackets::SetFunctionValue(int unit, int me, int half, int f, uint16_t value) {
  if (!lever_entry(me, half, f)) return;
  levers_[unit].position[me][half][f] = value;
  push(unit, lever_status(me, half, f, value));
}

// ---- DME snapshot registers -----------------------------------------------

SwrDmeSs& SwrPackets::DmeSnapshot(int unit) {
  std::unique_ptr<SwrDmeSs>& d = dme_ss_[unit];
  if (!d) d = std::make_unique<SwrDmeSs>();
  return *d;
}

// Keeps the default in step with the one in answer(): a unit without a setting has the four low
// channels.
uint8_t SwrPackets::dme_channels(int unit) const {
  auto it = dme_channels_.find(unit);
  return it == dme_channels_.end() ? 0x0F : it->second;
}

// A well-formed DME snapshot command through the unit's relay: recorded,
// taken by the DME's model, its reports to every panel of the unit.
void SwrPackets::take_dmess(Packet& p) {
  SwrDmeSsCmd c;
  if (!SwrDmeSs_Parse(p.bytes.data(), p.bytes.size(), &c)) return;
  dme_ss_commands_.push_back(DmeSsCommand{p.field, p.frame, p.panel_field, p.unit, p.panel, p.urgent, c, p.bytes});
  std::vector<Bytes> reports;
  // The model gets the unit's channel map, so that it can tell which of the command's channels
  // exist. The command has been recorded by then, whatever the model does with it.
  DmeSnapshot(p.unit).Take(c, dme_channels(p.unit), &reports);
  for (const Bytes& r : reports) push(p.unit, r);
}

SwrUtil& SwrPackets::Util(int unit) {
  std::unique_ptr<SwrUtil>& u = util_[unit];
  if (!u) u = std::make_unique<SwrUtil>();
  return *u;
}

// A well-formed write of a utility setup item: the model takes it and the
// unit reports the item to every panel.
void SwrPackets::take_util(Packet& p) {
  Bytes report;
  // Every well-formed write that is not a keyframe packet comes by here; one the model does not
  // take ends without a trace. Utility writes have no list of their own and are found through
  // Writes().
  if (Util(p.unit).Take(p.bytes.data(), p.bytes.size(), dme_channels(p.unit), &report)) push(p.unit, report);
}

// A negative code selects every command, and panel 0 every panel.
std::vector<SwrPackets::DmeSsCommand> SwrPackets::DmeSnapshotCommands(int unit, int code, int panel) const {
  std::vector<DmeSsCommand> out;
  for (const DmeSsCommand& c : dme_ss_commands_)
    if (c.unit == unit && (panel == 0 || c.panel == panel) && (code < 0 || c.cmd.code == code)) out.push_back(c);
  return out;
}

// Used where one change can need several packets; they leave in the order the model gave them.
void SwrPackets::push_all(int unit, const std::vector<Bytes>& packets) {
  for (const Bytes& b : packets) push(unit, b);
}

void SwrPackets::SetDmeCurrentRegister(int unit, int channel, int reg) {
  push_all(unit, DmeSnapshot(unit).SetCurrent(channel, reg));
}
void SwrPackets::SetDmeRegisterFilled(int unit, int channel, int reg, bool on) {
  push_all(unit, DmeSnapshot(unit).SetFilled(channel, reg, on));
}
void SwrPackets::SetDmeRegisterLocked(int unit, int channel, int reg, bool on) {
  push_all(unit, DmeSnapshot(unit).SetLocked(channel, reg, on));
}
void SwrPackets::SetDmeRegisterLabel(int unit, int channel, int reg, const std::string& text) {
  push_all(unit, DmeSnapshot(unit).SetLabel(channel, reg, text));
}
void SwrPackets::SetDmeDissolve(int unit, int channel, int reg, bool on) {
  push_all(unit, DmeSnapshot(unit).SetDissolve(channel, reg, on));
}
void SwrPackets::SetDmeDuration(int unit, int channel, int reg, uint8_t hi, uint8_t lo) {
  push_all(unit, DmeSnapshot(unit).SetDuration(channel, reg, hi, lo));
}
