// The switcher stand-in's tally model: serial tally records, the output
// assignment items and the writes a panel sends, against packets worked by
// hand from the switcher's item layouts (ROV3, length most significant
// byte first).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switcher/swr_tally.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t x : b) {
    snprintf(t, sizeof t, "%02x ", x);
    s += t;
  }
  return s;
}

// A record carries one byte per non-zero map byte; source s is bit s mod 8
// of map byte 39 - s / 8, whose presence bit is bit 7 - (39 - s / 8) mod 8
// of presence byte (39 - s / 8) / 8.
TEST(SwrTally, RecordsCarryTheMapCompressed) {
  struct Case {
    const char* name;
    int item;
    std::vector<int> sources;
    Bytes record;
  };
  const Case cases[] = {
      {"nothing on air", 1, {}, {0x0A, 0x00, 0x08, 0xA3, 0x89, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"source 0: last map byte, bit 0", 1, {0},
       {0x0A, 0x00, 0x09, 0xA3, 0x89, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}},
      {"source 319: first map byte, bit 7", 86, {319},
       {0x0A, 0x00, 0x09, 0xA3, 0x89, 0x56, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {"sources 0 and 319: values in map order", 1, {0, 319},
       {0x0A, 0x00, 0x0A, 0xA3, 0x89, 0x01, 0x80, 0x00, 0x00, 0x00, 0x01, 0x80, 0x01}},
      {"sources 5 and 9: map bytes 38 and 39", 3, {5, 9},
       {0x0A, 0x00, 0x0A, 0xA3, 0x89, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x20}},
      {"source 100: map byte 27, bit 4", 10, {100},
       {0x0A, 0x00, 0x09, 0xA3, 0x89, 0x0A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10}},
      {"sources 96-103: one whole byte", 85, {96, 97, 98, 99, 100, 101, 102, 103},
       {0x0A, 0x00, 0x09, 0xA3, 0x89, 0x55, 0x00, 0x00, 0x00, 0x10, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    SwrTally t;
    Bytes push;
    for (int s : c.sources) t.SetOnAir(c.item, s, true, &push);
    EXPECT_EQ(t.RecordPacket(c.item), c.record) << c.name << ": " << Hex(t.RecordPacket(c.item));
    for (int s : c.sources) EXPECT_TRUE(t.OnAir(c.item, s)) << c.name << " source " << s;
    EXPECT_TRUE(push.empty()) << c.name << ": an item never asked for is not pushed";
  }
  // Off again: the byte leaves the record.
  SwrTally t;
  Bytes push;
  t.SetOnAir(3, 5, true, &push);
  t.SetOnAir(3, 9, true, &push);
  t.SetOnAir(3, 5, false, &push);
  EXPECT_EQ(t.RecordPacket(3), Bytes({0x0A, 0x00, 0x09, 0xA3, 0x89, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02}));
  EXPECT_FALSE(t.OnAir(3, 5));
  // Out of range: no state, no record.
  EXPECT_FALSE(t.OnAir(0, 0));
  EXPECT_FALSE(t.OnAir(3, 320));
  EXPECT_TRUE(t.RecordPacket(87).empty());
}

TEST(SwrTally, RequestAnswersTheItemAndItsRecordThenPushesChanges) {
  SwrTally t;
  Bytes push;
  t.SetOnAir(5, 0, true, &push);
  ASSERT_TRUE(push.empty());
  const Bytes req = {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x05, 0x01};
  std::vector<Bytes> answers;
  Bytes report;
  ASSERT_TRUE(t.Take(req.data(), req.size(), &answers, &report));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], req) << "the item as status";
  EXPECT_EQ(answers[1], Bytes({0x0A, 0x00, 0x09, 0xA3, 0x89, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
  EXPECT_TRUE(report.empty());
  EXPECT_TRUE(t.Active(5));
  // Active now: a change goes out, the same map again does not.
  t.SetOnAir(5, 8, true, &push);
  EXPECT_EQ(push, Bytes({0x0A, 0x00, 0x0A, 0xA3, 0x89, 0x05, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01}));
  t.SetOnAir(5, 8, true, &push);
  EXPECT_TRUE(push.empty());
  Bytes map(40, 0);
  map[39] = 0x01;
  t.SetMap(5, map, &push);
  EXPECT_EQ(push, Bytes({0x0A, 0x00, 0x09, 0xA3, 0x89, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
  EXPECT_EQ(t.Map(5), map);
  // Another item stays quiet until asked for.
  t.SetOnAir(6, 0, true, &push);
  EXPECT_TRUE(push.empty());

  // Silenced: neither answered nor activated; an active item stops pushing.
  t.SetSilent(SwrTally::Item::Serial, 7, true);
  const Bytes req7 = {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x07, 0x01};
  answers.clear();
  ASSERT_TRUE(t.Take(req7.data(), req7.size(), &answers, &report));
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(t.Active(7));
  t.SetSilent(SwrTally::Item::Serial, 5, true);
  t.SetOnAir(5, 1, true, &push);
  EXPECT_TRUE(push.empty());
  t.SetSilent(SwrTally::Item::Serial, 5, false);
  t.SetOnAir(5, 2, true, &push);
  EXPECT_EQ(push, Bytes({0x0A, 0x00, 0x09, 0xA3, 0x89, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07}));
}

TEST(SwrTally, WritesAgainstTheirLayouts) {
  struct Case {
    const char* name;
    Bytes packet;
    SwrTallyWrite kind;
    bool ok;
  };
  const Case cases[] = {
      {"serial tally item 1", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x01, 0x01}, SwrTallyWrite::Activate, true},
      {"serial tally item 86", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x56, 0x01}, SwrTallyWrite::Activate, true},
      {"serial tally item 48", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x30, 0x01}, SwrTallyWrite::Activate, true},
      {"serial tally item 49 (never asked)", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x31, 0x01}, SwrTallyWrite::Activate,
       false},
      {"serial tally item 56", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x38, 0x01}, SwrTallyWrite::Activate, false},
      {"serial tally item 57", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x39, 0x01}, SwrTallyWrite::Activate, true},
      {"serial tally item 81", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x51, 0x01}, SwrTallyWrite::Activate, false},
      {"serial tally item 84", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x54, 0x01}, SwrTallyWrite::Activate, false},
      {"serial tally item 0", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x00, 0x01}, SwrTallyWrite::Activate, false},
      {"serial tally item 87", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x57, 0x01}, SwrTallyWrite::Activate, false},
      {"serial tally with value 00", {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x01, 0x00}, SwrTallyWrite::Activate, false},
      {"serial tally without its value", {0x0A, 0x00, 0x03, 0xA3, 0x88, 0x01}, SwrTallyWrite::Activate, false},
      {"fixed code of output 0", {0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x00, 0x08, 0x10}, SwrTallyWrite::Fixed, true},
      {"fixed code of output 48", {0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x30, 0x08, 0x10}, SwrTallyWrite::Fixed, false},
      {"fixed code of 9 bytes", {0x0A, 0x00, 0x06, 0xA1, 0xB3, 0x00, 0x08, 0x10, 0x00}, SwrTallyWrite::Fixed, false},
      {"AUX name of output 47", {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x2F, 0x83, 0x05}, SwrTallyWrite::AuxName, true},
      {"AUX name of kind 0", {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x2F, 0x00, 0x05}, SwrTallyWrite::AuxName, false},
      {"AUX name without its number", {0x0A, 0x00, 0x04, 0xA1, 0xB4, 0x2F, 0x83}, SwrTallyWrite::AuxName, false},
      {"an A1 33 read is no write", {0x0A, 0x00, 0x03, 0xA1, 0x33, 0x00}, SwrTallyWrite::None, true},
      {"tally record (status only)", {0x0A, 0x00, 0x08, 0xA3, 0x89, 0x01, 0, 0, 0, 0, 0}, SwrTallyWrite::None, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SwrTally_WriteKind(c.packet.data(), c.packet.size()), c.kind) << c.name;
    const std::string why = SwrTally_CheckWrite(c.packet.data(), c.packet.size());
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
    SwrTally t;
    std::vector<Bytes> answers;
    Bytes report;
    EXPECT_EQ(t.Take(c.packet.data(), c.packet.size(), &answers, &report), c.ok && c.kind != SwrTallyWrite::None)
        << c.name;
  }
}

TEST(SwrTally, OutputsAnswerTheirReadsAndWritesAreReported) {
  SwrTally t;
  struct Read {
    const char* name;
    Bytes req, answer;
  };
  const Read untouched[] = {
      {"fixed code of output 0", {0x0A, 0x00, 0x03, 0xA1, 0x33, 0x00}, {0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x00, 0x00, 0x00}},
      {"AUX name of output 0: AUX bus 0", {0x0A, 0x00, 0x03, 0xA1, 0x34, 0x00},
       {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x00, 0x83, 0x00}},
      {"AUX name of output 47: AUX bus 47", {0x0A, 0x00, 0x03, 0xA1, 0x34, 0x2F},
       {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x2F, 0x83, 0x2F}},
  };
  for (const Read& r : untouched) {
    Bytes a;
    ASSERT_TRUE(t.Answer(r.req.data(), r.req.size(), &a)) << r.name;
    EXPECT_EQ(a, r.answer) << r.name << ": " << Hex(a);
  }
  // A fixed code written: reported as written, and the output has no bus.
  const Bytes fixed = {0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x04, 0x08, 0x10};
  std::vector<Bytes> answers;
  Bytes report;
  ASSERT_TRUE(t.Take(fixed.data(), fixed.size(), &answers, &report));
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(report, fixed);
  EXPECT_EQ(t.Assignment(4).fixed, 0x0810);
  Bytes a;
  const Bytes aux_read = {0x0A, 0x00, 0x03, 0xA1, 0x34, 0x04};
  ASSERT_TRUE(t.Answer(aux_read.data(), aux_read.size(), &a));
  EXPECT_EQ(a, Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x04, 0x00, 0x00}));
  // An AUX name written (the output of assignment 48): the fixed code goes.
  const Bytes aux = {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x04, 0x81, 0x00};
  ASSERT_TRUE(t.Take(aux.data(), aux.size(), &answers, &report));
  EXPECT_EQ(report, aux);
  const Bytes fixed_read = {0x0A, 0x00, 0x03, 0xA1, 0x33, 0x04};
  ASSERT_TRUE(t.Answer(fixed_read.data(), fixed_read.size(), &a));
  EXPECT_EQ(a, Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x04, 0x00, 0x00}));
  // Setters give the same status packets.
  EXPECT_EQ(t.SetAuxName(7, 131, 12), Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x07, 0x83, 0x0C}));
  EXPECT_EQ(t.SetFixed(47, 0x7B01), Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x2F, 0x7B, 0x01}));
  EXPECT_TRUE(t.SetFixed(48, 1).empty());
  // Silenced reads go unanswered, the other read of the output does not.
  t.SetSilent(SwrTally::Item::Fixed, 4, true);
  EXPECT_FALSE(t.Answer(fixed_read.data(), fixed_read.size(), &a));
  EXPECT_TRUE(t.Answer(aux_read.data(), aux_read.size(), &a));
  t.SetSilent(SwrTally::Item::AuxName, 4, true);
  EXPECT_FALSE(t.Answer(aux_read.data(), aux_read.size(), &a));
  // Not one of these reads.
  for (const Bytes& r : {Bytes{0x0A, 0x00, 0x03, 0xA1, 0x33, 0x30}, Bytes{0x0A, 0x00, 0x04, 0xA1, 0x33, 0x00, 0x00},
                         Bytes{0x0A, 0x00, 0x03, 0xA1, 0x38, 0x00}})
    EXPECT_FALSE(t.Answer(r.data(), r.size(), &a)) << Hex(r);
}

}  // namespace
