// The switcher stand-in's key, wipe and DME-wipe snapshots (group A2 sub
// snapshot requests) against answers worked out by hand from the sub
// snapshot request and answer tables, and on a unit link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../duv/port_window.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_subss.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = SwrSubSnapshot::Kind;
using Ask = SwrSubSnapshot::Ask;
using Reg = SwrSubSnapshot::Register;

// Reads as field 7, unit 1, panel 2: the cases expect 7 in the request record and panel 2 on each
// answer, and only unit 1 carries the presets. A case for another unit copies this and changes the
// unit alone.
const SwrSubSnapshot::Arrival kAt{7, 3, 12, 1, 2, false};

// Label and value default to empty and zero, so a case that cares only about the filled and locked
// flags can leave them out.
Reg R(bool filled, bool locked, const std::string& label = {}, uint16_t value = 0) {
  Reg r;
  r.filled = filled;
  r.locked = locked;
  r.label = label;
  r.value = value;
  return r;
}

// Unit 1 as the cases below expect it.
void Preset(SwrSubSnapshot& s) {
  // Arguments run unit, type, region, register. The type is the last byte of a label request in
  // decimal, so 36 is 24 hex for a wipe, 37 is 25 hex for a DME-wipe, and 18, 19 and 25 are key
  // types.
  s.SetRegister(1, 36, 3, 10, R(true, false, "WIPE10"));
  s.SetRegister(1, 19, 19, 2, R(true, false, "KEY"));
  // Locked but not filled, while register 4 below is both. That keeps the two maps of this region
  // apart: the lock map gives bits 0 and 3, which is 09, and the empty map gives bit 3 alone,
  // which is 08.
  s.SetRegister(1, 25, 5, 1, R(false, true));
  s.SetRegister(1, 25, 5, 4, R(true, true));
  // Registers 9 and 10 fall past the first map byte, so the empty map reads 01 03: bit 0 of the
  // first byte, then bits 0 and 1 of the second. A set bit in the empty map means a filled
  // register.
  for (int g : {1, 9, 10}) s.SetRegister(1, 37, 14, g, R(true, false));
  s.SetRegister(1, 37, 14, 2, R(false, true));
  s.SetCurrent(1, 36, 2, 7);
  s.SetPaired(1, 36, 2);
  s.SetUndoStatus(1, 36, 19, 0x05);
  // The paired values answer reads two regions: 1234 from region 1 here and ABCD from region 14 on
  // the next line, same register. Without the pairing set below, the pair flag would have no
  // reason to appear in that answer.
  s.SetRegister(1, 36, 1, 10, R(true, false, {}, 0x1234));
  s.SetRegister(1, 36, 14, 10, R(true, false, {}, 0xABCD));
  s.SetPaired(1, 36, 1);
  // Region 16 is itself a pair region, so its values answer holds 01 02 and then two zero bytes
  // instead of a second entry.
  s.SetRegister(1, 37, 16, 1, R(true, false, {}, 0x0102));
  s.SetCurrent(1, 18, 1, 3);
  s.SetPaired(1, 18, 1);  // key snapshots carry no pair flag
  s.SetRegister(1, 36, 4, 8, R(true, true, "ABCDEFGHIJ"));  // cut to 8
  // Status 04 on a paired region gives the only D2 answer with the flag: its byte 5 is 06, against
  // 02 for region 19, which is not paired.
  s.SetUndoStatus(1, 37, 1, 0x04);
  s.SetPaired(1, 37, 1);
}

// Wire form: the request's pair-flag byte 40 (0100 0000) and the 00 two
// bytes after it travel bit-reversed, so the 40 arrives as 02 (0000 0010);
// of the answers only the undo status (D2) reverses its bytes 5 and 7, the
// D3 and D5/D6 answers carry 40 as laid out.  The pair flag is bit 2 of the
// byte as it travels: 44 in a D3 or D5 answer, 02 + 04 = 06 in a D2 answer.
struct AnswerCase {
  // Printed with each failed check, since one test runs through the whole table and a line number
  // alone would not tell the rows apart.
  const char* name;
  Bytes request, answer;
  Kind kind;
  Ask ask;
};
// Row order matters: later tests take row 0 (wipe label) and row 9 (wipe current register) by
// index, and the first test counts rows by kind and ask. Add new rows at the end and adjust those
// counts. Byte 2 of each packet is the number of bytes after it: a label request of 11 bytes
// carries 08, and its answer with 8 label bytes carries 10 hex, 19 bytes in all. The answer code
// is the request code plus 80 hex.
const AnswerCase kAnswers[] = {
    {"wipe label, region 3 register 10, zero-filled to 8 bytes",
     {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x0A, 0x02, 0x03, 0x00, 0x24},
     {0x0A, 0x00, 0x10, 0xA2, 0xD3, 0x0D, 0x0A, 0x40, 0x03, 0x00, 0x24, 'W', 'I', 'P', 'E', '1', '0', 0x00, 0x00},
     Kind::Wipe, Ask::Label},
    {"wipe label cut to 8 bytes", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x08, 0x02, 0x04, 0x00, 0x24},
     {0x0A, 0x00, 0x10, 0xA2, 0xD3, 0x0D, 0x08, 0x40, 0x04, 0x00, 0x24, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
     Kind::Wipe, Ask::Label},
    {"DME-wipe label never set: 8 zero bytes", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x01, 0x02, 0x14, 0x00, 0x25},
     {0x0A, 0x00, 0x10, 0xA2, 0xD3, 0x0D, 0x01, 0x40, 0x14, 0x00, 0x25, 0, 0, 0, 0, 0, 0, 0, 0}, Kind::DmeWipe,
     Ask::Label},
    {"key label, key type 2 (19), region 19 register 2: L = 8 + 3",
     {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x02, 0x02, 0x13, 0x00, 0x13},
     {0x0A, 0x00, 0x0B, 0xA2, 0xD3, 0x0D, 0x02, 0x40, 0x13, 0x00, 0x13, 'K', 'E', 'Y'}, Kind::Key, Ask::Label},
    {"empty key label: L = 8", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x04, 0x02, 0x01, 0x00, 0x12},
     {0x0A, 0x00, 0x08, 0xA2, 0xD3, 0x0D, 0x04, 0x40, 0x01, 0x00, 0x12}, Kind::Key, Ask::Label},
    {"key lock map, type 25 region 5: registers 1 and 4", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x88, 0x02, 0x05, 0x00, 0x19},
     {0x0A, 0x00, 0x08, 0xA2, 0xD3, 0x88, 0x40, 0x05, 0x00, 0x19, 0x09}, Kind::Key, Ask::LockMap},
    {"key empty map, type 25 region 5: register 4", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x80, 0x02, 0x05, 0x00, 0x19},
     {0x0A, 0x00, 0x08, 0xA2, 0xD3, 0x80, 0x40, 0x05, 0x00, 0x19, 0x08}, Kind::Key, Ask::EmptyMap},
    {"DME-wipe empty map, region 14: registers 1, 9, 10, least significant first",
     {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x80, 0x02, 0x0E, 0x00, 0x25},
     {0x0A, 0x00, 0x09, 0xA2, 0xD3, 0x80, 0x40, 0x0E, 0x00, 0x25, 0x01, 0x03}, Kind::DmeWipe, Ask::EmptyMap},
    {"DME-wipe lock map, region 14: register 2", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x88, 0x02, 0x0E, 0x00, 0x25},
     {0x0A, 0x00, 0x09, 0xA2, 0xD3, 0x88, 0x40, 0x0E, 0x00, 0x25, 0x02, 0x00}, Kind::DmeWipe, Ask::LockMap},
    {"wipe current register, region 2 paired: pair flag 44",
     {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x02, 0x00, 0x24},
     {0x0A, 0x00, 0x08, 0xA2, 0xD3, 0x0E, 0x44, 0x02, 0x00, 0x24, 0x07}, Kind::Wipe, Ask::Current},
    {"key current register, type 18 region 1: no pair flag",
     {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x01, 0x00, 0x12},
     {0x0A, 0x00, 0x08, 0xA2, 0xD3, 0x0E, 0x40, 0x01, 0x00, 0x12, 0x03}, Kind::Key, Ask::Current},
    {"wipe undo status, region 19", {0x0A, 0x00, 0x07, 0xA2, 0x52, 0x02, 0x13, 0x00, 0x24, 0x00},
     {0x0A, 0x00, 0x08, 0xA2, 0xD2, 0x02, 0x13, 0x00, 0x24, 0x00, 0x05}, Kind::Wipe, Ask::Undo},
    {"wipe values, region 1 paired, register 10: entry and pair, high byte first",
     {0x0A, 0x00, 0x08, 0xA2, 0x55, 0x00, 0x0A, 0x02, 0x01, 0x00, 0x24},
     {0x0A, 0x00, 0x0C, 0xA2, 0xD5, 0x00, 0x0A, 0x44, 0x01, 0x00, 0x24, 0x12, 0x34, 0xAB, 0xCD}, Kind::Wipe,
     Ask::Values},
    {"DME-wipe values of a pair region: no pair value",
     {0x0A, 0x00, 0x08, 0xA2, 0x56, 0x00, 0x01, 0x02, 0x10, 0x00, 0x25},
     {0x0A, 0x00, 0x0C, 0xA2, 0xD6, 0x00, 0x01, 0x40, 0x10, 0x00, 0x25, 0x01, 0x02, 0x00, 0x00}, Kind::DmeWipe,
     Ask::Values},
    {"DME-wipe undo status of paired region 1: 06 on the wire", {0x0A, 0x00, 0x07, 0xA2, 0x52, 0x02, 0x01, 0x00, 0x25, 0x00},
     {0x0A, 0x00, 0x08, 0xA2, 0xD2, 0x06, 0x01, 0x00, 0x25, 0x00, 0x04}, Kind::DmeWipe, Ask::Undo},
};

TEST(SwrSubSnapshotModel, RequestsAreAnsweredToTheAskingPanelInTheAnswerLayouts) {
  SwrSubSnapshot s;
  Preset(s);
  for (const AnswerCase& c : kAnswers) {
    std::vector<SwrSubSnapshot::Out> out;
    // An empty string means the layout is accepted; anything else is the reason for refusal.
    EXPECT_EQ(SwrSubSs_Check(c.request.data(), c.request.size()), "") << c.name;
    EXPECT_TRUE(s.Take(kAt, c.request.data(), c.request.size(), &out)) << c.name;
    // The list is new for each row because Take appends to it. The assertion also guards the
    // indexing of the first element below.
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].panel, 2) << c.name;
    EXPECT_EQ(out[0].packet, c.answer) << c.name;
    // Whole by the stand-in's own packet rules.
    EXPECT_EQ(SwrPackets_Size(out[0].packet.data(), out[0].packet.size()), c.answer.size()) << c.name;
  }
  // One record per request, counted by kind and ask.
  const auto req = s.Requests();
  // Records are kept in order of arrival, so record 0 belongs to row 0: type 24 hex is 36, region
  // 3, register 0A is 10. Stopping here on a wrong size keeps the index below in range.
  ASSERT_EQ(req.size(), std::size(kAnswers));
  EXPECT_EQ(req[0].type, 36);
  EXPECT_EQ(req[0].region, 3);
  EXPECT_EQ(req[0].reg, 10);
  EXPECT_EQ(req[0].field, 7u);
  EXPECT_FALSE(req[0].dropped);
  // Rows 0 and 1 are the wipe labels and rows 3 and 4 the key labels; the DME-wipe label in row 2
  // counts under its own kind.
  EXPECT_EQ(s.Count(Kind::Wipe, Ask::Label), 2u);
  EXPECT_EQ(s.Count(Kind::Key, Ask::Label), 2u);
  EXPECT_EQ(s.Count(Kind::DmeWipe, Ask::EmptyMap), 1u);
  EXPECT_EQ(s.Count(Kind::Key, Ask::Undo), 0u);
  EXPECT_EQ(s.Count(Kind::Wipe, Ask::Label, 2), 0u) << "unit 2 asked nothing";
  // Another unit keeps its own registers: unit 2's wipe label is empty.
  std::vector<SwrSubSnapshot::Out> out;
  SwrSubSnapshot::Arrival u2 = kAt;
  u2.unit = 2;
  ASSERT_TRUE(s.Take(u2, kAnswers[0].request.data(), kAnswers[0].request.size(), &out));
  // A label answer has 11 bytes before its text. Unit 2 has no preset, so what follows is a wipe
  // label's fixed 8 bytes, all zero.
  EXPECT_EQ(Bytes(out[0].packet.begin() + 11, out[0].packet.end()), Bytes(8, 0));
  EXPECT_EQ(s.Count(Kind::Wipe, Ask::Label, 2), 1u);
  s.Clear();
  EXPECT_EQ(s.RequestCount(), 0u);
  EXPECT_EQ(s.GetRegister(1, 36, 3, 10).label, "WIPE10") << "Clear forgets the record only";
}

TEST(SwrSubSnapshotModel, DroppedRequestsAreRecordedAndGoUnansweredForTheirCount) {
  SwrSubSnapshot s;
  Preset(s);
  // The same bytes as row 9 of the answer table, which is why that row's answer is expected
  // further down.
  const Bytes cur = {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x02, 0x00, 0x24};
  const Bytes key_cur = {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x01, 0x00, 0x12};
  // The count of 2 is used up only by requests of this kind and ask; the key request in between is
  // answered and takes nothing from it.
  s.DropAnswers(Kind::Wipe, Ask::Current, 2);
  std::vector<SwrSubSnapshot::Out> out;
  EXPECT_FALSE(s.Take(kAt, cur.data(), cur.size(), &out));
  EXPECT_TRUE(s.Take(kAt, key_cur.data(), key_cur.size(), &out)) << "another kind is answered";
  EXPECT_FALSE(s.Take(kAt, cur.data(), cur.size(), &out));
  EXPECT_TRUE(s.Take(kAt, cur.data(), cur.size(), &out)) << "two dropped, the third answered";
  // Four requests but two answers: a dropped one makes Take return false and adds nothing to the
  // list. Element 0 is the key answer, element 1 the third wipe request's.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].packet, kAnswers[9].answer);
  const auto req = s.Requests();
  ASSERT_EQ(req.size(), 4u);
  EXPECT_TRUE(req[0].dropped);
  EXPECT_FALSE(req[1].dropped);
  EXPECT_TRUE(req[2].dropped);
  EXPECT_FALSE(req[3].dropped);
  // Dropped requests count like answered ones: two dropped and one answered make 3.
  EXPECT_EQ(s.Count(Kind::Wipe, Ask::Current), 3u);
  s.DropAnswers(Kind::Wipe, Ask::Current);  // all from now on
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.Take(kAt, cur.data(), cur.size(), &out));
  // A count of zero ends the open-ended drop set above, so the next request is answered again.
  s.DropAnswers(Kind::Wipe, Ask::Current, 0);
  EXPECT_TRUE(s.Take(kAt, cur.data(), cur.size(), &out));
}

TEST(SwrSubSnapshotModel, PresetsOutsideTheKindsRangesAreIgnored) {
  SwrSubSnapshot s;
  s.SetRegister(1, 36, 6, 1, R(true, true, "X"));    // region 6: none
  s.SetRegister(1, 18, 14, 1, R(true, true, "X"));   // key snapshots have no pair regions
  s.SetRegister(1, 18, 1, 5, R(true, true, "X"));    // key registers 1 to 4
  s.SetRegister(1, 36, 1, 11, R(true, true, "X"));   // wipe registers 1 to 10
  s.SetRegister(1, 26, 1, 1, R(true, true, "X"));    // no such type
  // Key registers end at 4, so 5 is ignored and the region still reads 0, its state before any
  // register is made current. Setting 4 at the end shows that the upper limit itself is accepted.
  s.SetCurrent(1, 18, 1, 5);
  EXPECT_FALSE(s.GetRegister(1, 36, 6, 1).filled);
  EXPECT_FALSE(s.GetRegister(1, 18, 14, 1).filled);
  EXPECT_FALSE(s.GetRegister(1, 18, 1, 5).filled);
  EXPECT_FALSE(s.GetRegister(1, 36, 1, 11).filled);
  EXPECT_FALSE(s.GetRegister(1, 26, 1, 1).filled);
  EXPECT_EQ(s.GetRegion(1, 18, 1).current, 0);
  s.SetCurrent(1, 18, 1, 4);
  EXPECT_EQ(s.GetRegion(1, 18, 1).current, 4);
}

TEST(SwrSubSnapshotModel, PresetsFromText) {
  SwrSubSnapshot s;
  // Fields are type, region, register, flags, hex value and label. In the flags, f fills, l locks
  // and c makes the register current. The label is the last field and takes the rest of the text,
  // so its own colon survives as WIPE:10.
  EXPECT_TRUE(SwrSubSs_Preset(s, 1, "36:3:10:fc:1234:WIPE:10"));
  const Reg r = s.GetRegister(1, 36, 3, 10);
  EXPECT_TRUE(r.filled);
  EXPECT_FALSE(r.locked);
  EXPECT_EQ(r.value, 0x1234);
  EXPECT_EQ(r.label, "WIPE:10");
  EXPECT_EQ(s.GetRegion(1, 36, 3).current, 10);
  // Value and label may be left off.
  EXPECT_TRUE(SwrSubSs_Preset(s, 2, "20:19:4:l"));
  EXPECT_TRUE(s.GetRegister(2, 20, 19, 4).locked);
  // In order: a region that does not exist, a key register above 4, an unknown flag, a value over
  // 16 bits, a label of 9 characters, missing fields, an empty value before a label, and a type
  // that is not a number. An overlong label is refused here, whereas SetRegister accepts one and
  // the answer cuts it to 8.
  for (const char* bad : {"36:6:1:f", "18:1:5:f", "36:1:1:x", "36:1:1:f:10000", "36:1:1:f:12:NINECHARS", "36:1",
                          "36:1:1:f::L", "a:1:1:f"})
    EXPECT_FALSE(SwrSubSs_Preset(s, 1, bad)) << bad;
}

// ---- request layouts ------------------------------------------------------------

struct CheckCase {
  const char* name;
  Bytes packet;
  bool ok;
};
// Even the cut and overlong rows have a byte 2 that agrees with their size (5 bytes carry 02, 11
// carry 08), so they are refused for their layout and not for a wrong length. Keep that true in
// new rows, or the anomaly kind expected below may change.
const CheckCase kChecks[] = {
    {"key lock map, type 18 region 19", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x88, 0x02, 0x13, 0x00, 0x12}, true},
    {"wipe empty map, region 20", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x80, 0x02, 0x14, 0x00, 0x24}, true},
    {"wipe current register of region 6", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x06, 0x00, 0x24}, false},
    {"wipe current register of region 21", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x15, 0x00, 0x24}, false},
    {"key current register of pair region 14", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x0E, 0x00, 0x12}, false},
    {"type 26", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x01, 0x00, 0x1A}, false},
    {"type 17", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x01, 0x00, 0x11}, false},
    {"key label register 5", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x05, 0x02, 0x01, 0x00, 0x12}, false},
    {"wipe label register 11", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x0B, 0x02, 0x01, 0x00, 0x24}, false},
    {"wipe label register 0", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x00, 0x02, 0x01, 0x00, 0x24}, false},
    {"undo status of a key type", {0x0A, 0x00, 0x07, 0xA2, 0x52, 0x02, 0x01, 0x00, 0x12, 0x00}, false},
    {"undo status with byte 9 set", {0x0A, 0x00, 0x07, 0xA2, 0x52, 0x02, 0x01, 0x00, 0x24, 0x01}, false},
    {"wipe values of type 37", {0x0A, 0x00, 0x08, 0xA2, 0x55, 0x00, 0x01, 0x02, 0x01, 0x00, 0x25}, false},
    {"DME-wipe values of type 36", {0x0A, 0x00, 0x08, 0xA2, 0x56, 0x00, 0x01, 0x02, 0x01, 0x00, 0x24}, false},
    {"values with byte 5 set", {0x0A, 0x00, 0x08, 0xA2, 0x55, 0x01, 0x01, 0x02, 0x01, 0x00, 0x24}, false},
    {"current register with its 40 not reversed", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x40, 0x01, 0x00, 0x24}, false},
    {"label with its 40 not reversed", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x01, 0x40, 0x01, 0x00, 0x24}, false},
    {"undo with its 40 not reversed", {0x0A, 0x00, 0x07, 0xA2, 0x52, 0x40, 0x01, 0x00, 0x24, 0x00}, false},
    {"values with its 40 not reversed", {0x0A, 0x00, 0x08, 0xA2, 0x55, 0x00, 0x01, 0x40, 0x01, 0x00, 0x24}, false},
    {"map with 20 in place of 02", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x80, 0x20, 0x01, 0x00, 0x24}, false},
    {"map with 00 in place of 40", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x80, 0x00, 0x01, 0x00, 0x24}, false},
    {"map one byte long", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x80, 0x02, 0x01, 0x00, 0x24, 0x00}, false},
    {"undo cut to its path", {0x0A, 0x00, 0x02, 0xA2, 0x52}, false},
    {"53 cut before its sub-item", {0x0A, 0x00, 0x02, 0xA2, 0x53}, false},
};

TEST(SwrSubSnapshotCheck, RequestsAgainstTheirLayouts) {
  // No presets: the accepted rows must be answered for registers nobody has set.
  SwrSubSnapshot s;
  for (const CheckCase& c : kChecks) {
    // Handling is decided apart from correctness: a malformed request is still claimed here, and
    // the check then says what is wrong with it.
    ASSERT_TRUE(SwrSubSs_Handles(c.packet.data(), c.packet.size())) << c.name;
    const std::string why = SwrSubSs_Check(c.packet.data(), c.packet.size());
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
    // The packet layer counts a bad one as a request anomaly.
    SwrPackets::Check kind = SwrPackets::Check::Header;
    // Starts as Header so that finding Request afterwards proves the call set it. The packet layer
    // must pass on the same reason text, empty for a good packet.
    EXPECT_EQ(SwrPackets_CheckPacket(c.packet.data(), c.packet.size(), &kind), why) << c.name;
    if (!c.ok) {
      EXPECT_EQ(kind, SwrPackets::Check::Request) << c.name;
    }
    std::vector<SwrSubSnapshot::Out> out;
    // Take applies the same check, so a refused layout gets no answer.
    EXPECT_EQ(s.Take(kAt, c.packet.data(), c.packet.size(), &out), c.ok) << c.name;
  }
  // Sub-items the stand-in leaves to the answer store and the seeds, and answers.
  for (const Bytes& other : {Bytes{0x0A, 0x00, 0x08, 0xA2, 0x53, 0x00, 0x01, 0x40, 0x01, 0x00, 0x24},
                             Bytes{0x0A, 0x00, 0x08, 0xA2, 0xD3, 0x0E, 0x40, 0x01, 0x00, 0x24, 0x01},
                             Bytes{0x0A, 0x00, 0x07, 0xA2, 0x50, 0x40, 0x01, 0x00, 0x24, 0x00}})
    EXPECT_FALSE(SwrSubSs_Handles(other.data(), other.size()));
}

// ---- on a unit link ------------------------------------------------------------------

Bytes Frame(uint8_t type, const Bytes& payload) {
  // The length covers the 4 header bytes as well and goes high byte first: a payload of 21 bytes
  // gives 25, sent as 00 19. It has to fit 16 bits, so a payload may have at most 65531 bytes.
  const size_t len = payload.size() + 4;
  Bytes out{type, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Takes address and port in host order and converts both to network order, so callers pass plain
// numbers.
sockaddr_in Addr(uint32_t addr, int port) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(addr);
  s.sin_port = htons(static_cast<uint16_t>(port));
  return s;
}

// Panel 1 of group 1 linked to a seeded switcher unit 1, as bytes on
// sockets: the stand-in's connection accepted on the panel's listener,
// the panel's own connection to the unit.
TEST(SwrSubSnapshotLink, AnswersGoBackOnTheUnitLinkAndADroppedRequestIsNotAnsweredByTheSeeds) {
  const int base = 8000 + testutil::ClaimPortWindow();
  // Non-blocking, because the accept runs inside the polling loop below: a blocking one would hold
  // up the thread that must also drive the simulator, and the connection would never come.
  const int lst = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(lst, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Addr(0x7F010101u, base + 111);
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening has to begin before the simulator starts, since the simulator is the side that opens
  // this connection.
  ASSERT_EQ(listen(lst, 4), 0);
  SwrSimConfig cfg;
  cfg.units = {1};
  cfg.panels = {1};
  cfg.port_base = base;
  SwrSim sim(cfg);
  ASSERT_TRUE(sim.Start());
  SwrPackets pk(sim);
  // Seeding gives unit 1 stored answers to fall back on. Without it, silence after a dropped
  // request would not show that the drop also holds back the seeds.
  pk.SetSeeded(1);
  Preset(pk.SubSnapshot());
  // No count, so the drop stays in force for the rest of the test.
  pk.SubSnapshot().DropAnswers(Kind::Wipe, Ask::Current);
  // Simulator and test share one thread, so each wait has to keep polling and taking packets
  // itself. The condition is tested after each pass, and 20000 passes with a 500 microsecond sleep
  // give up after at least 10 seconds.
  const auto until = [&](auto done) {
    for (int i = 0; i < 20000; ++i) {
      sim.Poll();
      pk.Take();
      if (done()) return true;
      usleep(500);
    }
    return false;
  };
  int own = -1;
  ASSERT_TRUE(until([&] {
    own = accept4(lst, nullptr, nullptr, SOCK_CLOEXEC);
    return own >= 0;
  }));
  const int mine = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  setsockopt(mine, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in src = Addr(0x7F000001u, base + 11), dst = Addr(0x7F010201u, base + 121);
  // Binding before connecting fixes the source address and port, which the kernel would otherwise
  // choose.
  ASSERT_EQ(bind(mine, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
  // A blocking connect is fine here: the kernel completes it from the listen queue before the
  // simulator accepts. The wait that follows lets the simulator take it up.
  ASSERT_EQ(connect(mine, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
  ASSERT_TRUE(until([&] { return sim.Connected(1, 1); }));

  // One field: the wipe current register request (dropped), then the wipe label request.
  const Bytes& cur = kAnswers[9].request;
  const Bytes& label = kAnswers[0].request;
  // The two packets sit back to back with nothing between them; byte 2 of the first, 07, ends it
  // after 10 bytes and the 11-byte label request follows.
  Bytes payload = cur;
  payload.insert(payload.end(), label.begin(), label.end());
  const Bytes f = Frame('p', payload);
  ASSERT_EQ(write(own, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  // A dropped request is recorded too, so both must show up before answers are looked for.
  ASSERT_TRUE(until([&] { return pk.SubSnapshot().RequestCount() == 2; }));
  Bytes got;
  ASSERT_TRUE(until([&] {
    sim.Step();
    uint8_t buf[2048];
    const ssize_t n = recv(own, buf, sizeof buf, MSG_DONTWAIT);
    // An answer may arrive in pieces or behind other bytes, so everything received is kept and
    // searched as a whole. With nothing waiting, recv returns -1 and the loop goes on.
    if (n > 0) got.insert(got.end(), buf, buf + n);
    return std::search(got.begin(), got.end(), kAnswers[0].answer.begin(), kAnswers[0].answer.end()) != got.end();
  }));
  // Both were queued in the same pass: the label's answer came, the current register's never.
  const Bytes head(kAnswers[9].answer.begin() + 3, kAnswers[9].answer.begin() + 6);
  EXPECT_EQ(std::search(got.begin(), got.end(), head.begin(), head.end()), got.end());
  EXPECT_EQ(pk.SubSnapshot().Count(Kind::Wipe, Ask::Current, 1), 1u);
  EXPECT_EQ(pk.SubSnapshot().Count(Kind::Wipe, Ask::Label, 1), 1u);
  // The dropped request is reported as unanswered with its own bytes, without the frame header,
  // and it is no anomaly because its layout is correct.
  const auto unanswered = pk.Unanswered(1);
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_EQ(unanswered[0].bytes, cur);
  EXPECT_EQ(pk.AnomalyCount(), 0u);
  // Clearing the packet layer also empties the sub snapshot's request record.
  pk.Clear();
  EXPECT_EQ(pk.SubSnapshot().RequestCount(), 0u);
  for (int fd : {own, mine, lst}) close(fd);
}

}  // namespace
