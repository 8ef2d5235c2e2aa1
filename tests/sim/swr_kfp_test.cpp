// The switcher stand-in's keyframe engines (KFP, effect addresses A2 and
// 00) against packets worked out by hand from the keyframe command table
// and the answer layouts, and the DME relay on the unit links.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../duv/port_window.h"
#include "switcher/swr_kfp.h"
#include "switcher/swr_packets.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Engine = SwrKfp::Engine;
using Kind = SwrKfp::Kind;
constexpr Engine kSwr = Engine::Switcher, kDme = Engine::Dme;

// Switcher region indexes (answer order).
constexpr int kPP = 0, kME1 = 1, kME2 = 2, kME4 = 4, kUser1 = 16;

// Panel 1 of unit 1: table id 0.
const SwrKfp::Arrival kAt{10, 4, 20, 1, 1, false};

std::vector<Bytes> Take(SwrKfp& m, const Bytes& p, const SwrKfp::Arrival& at = kAt) {
  std::vector<SwrKfp::Out> out;
  m.Take(at, p.data(), p.size(), &out);
  std::vector<Bytes> b;
  for (const SwrKfp::Out& o : out) {
    EXPECT_EQ(o.unit, at.unit);
    EXPECT_EQ(o.panel, at.panel);
    b.push_back(o.packet);
  }
  return b;
}
Bytes One(SwrKfp& m, const Bytes& p, const SwrKfp::Arrival& at = kAt) {
  const std::vector<Bytes> b = Take(m, p, at);
  EXPECT_EQ(b.size(), 1u);
  return b.empty() ? Bytes{} : b[0];
}

// ---- golden requests (the keyframe command table) ---------------------------------

// Switcher StatRegion (B8) of ME1 + ME2 for table id 0: T, then the code
// 00 00 00 00 00 00, B & 33, A low, 00, A high.
const Bytes kStatME1ME2 = {0x01, 0x0E, 0xA2, 0xC0, 0xB8, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00};
const Bytes kStatME1 = {0x01, 0x0E, 0xA2, 0xC0, 0xB8, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00};
// P/P and USER1: A = 0x0101.
const Bytes kStatPPUser1 = {0x01, 0x0E, 0xA2, 0xC0, 0xB8, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x01};
// ME4: B bit 0.
const Bytes kStatME4 = {0x01, 0x0E, 0xA2, 0xC0, 0xB8, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00};
const Bytes kRunME1 = {0x01, 0x0E, 0xA2, 0xC0, 0xB5, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00};
Bytes Read(uint8_t cmd2) { return {0x01, 0x04, 0xA2, 0x40, cmd2, 0x00}; }
Bytes DmeRead(uint8_t cmd2) { return {0x01, 0x04, 0x00, 0x60, cmd2, 0x00}; }
// RegAtr (CB) of register 5 on ME1: no T; code, register.
const Bytes kRegAtr5 = {0x01, 0x0F, 0xA2, 0x40, 0xCB, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05};
// KfDurPacked (BE): T, then 00 00 59 00 00 00 01 02.
const Bytes kDurations = {0x01, 0x0C, 0xA2, 0x40, 0xBE, 0x00, 0x00, 0x00, 0x59, 0x00, 0x00, 0x00, 0x01, 0x02};
// Recall (D0) of register 5 on ME1: T, code, register.
const Bytes kRecall5 = {0x01, 0x10, 0xA2, 0xC0, 0xD0, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05};
// RecallMode (01): T, mode.
const Bytes kRecallMode0 = {0x01, 0x05, 0xA2, 0xC0, 0x01, 0x00, 0x00};
// Store (C0) of register 99 on ME1: no T; code, register.
const Bytes kStore99 = {0x01, 0x0F, 0xA2, 0xC0, 0xC0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x63};
const Bytes kRun = {0x01, 0x04, 0xA2, 0xC0, 0x88, 0x00};

// DME: StatRegion (0E) for local channel 1 with its full code 81 00 01...
// local 0x01: main code 81 80 (byte 1 marked: a sub-code follows), sub-code 01.
const Bytes kDmeStatLocal1 = {0x01, 0x07, 0x00, 0xE0, 0x0E, 0x00, 0x81, 0x80, 0x01};
// Store (20) of register 250 on local channel 1: R 81 00, register 00 FA.
const Bytes kDmeStore250 = {0x01, 0x07, 0x00, 0xE0, 0x20, 0x81, 0x00, 0x00, 0xFA};

// A switcher MultiRecall of `k` entries of ME1 register 1.
Bytes MultiRecall(int k) {
  Bytes b = {0x01, 0x00, 0xA2, 0xC0, 0xD0, 0x00};
  for (int i = 0; i < k; ++i) b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01});
  const size_t n = b.size() - 2;
  if (n <= 127) {
    b[1] = static_cast<uint8_t>(n);
  } else {
    b.insert(b.begin() + 2, 0x01);  // the builders' two-byte form: total - 3 as a byte, then 1
    b[1] = static_cast<uint8_t>(b.size() - 3);
  }
  return b;
}

struct CheckCase {
  const char* name;
  Bytes packet;
  bool ok;
};

TEST(SwrKfpCheck, RequestsAgainstTheCommandTable) {
  Bytes regatr16 = kRegAtr5;
  regatr16.pop_back();
  regatr16[1] = 0x0E;
  Bytes badcount = kRun;
  badcount[1] = 0x05;
  const CheckCase cases[] = {
      {"StatRegion 16 bytes", kStatME1ME2, true},
      {"Edit(1) 7 bytes", {0x01, 0x05, 0xA2, 0xC0, 0x40, 0x00, 0x01}, true},
      {"RegAtr read 17 bytes", kRegAtr5, true},
      {"KfDurPacked 14 bytes", kDurations, true},
      {"Recall 18 bytes", kRecall5, true},
      {"Store 17 bytes", kStore99, true},
      {"DisAtr write 21 bytes", {0x01, 0x13, 0xA2, 0xC0, 0xCA, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0x80, 0x1E},
       true},
      {"RegLabel 25 bytes",
       {0x01, 0x17, 0xA2, 0xC0, 0xCF, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 5, 'A', 'B', 0, 0, 0, 0, 0, 0},
       true},
      {"MultiRecall 10 entries, one-byte count 124", MultiRecall(10), true},
      {"MultiRecall 11 entries, count 88 01", MultiRecall(11), true},
      {"DME StatRegion with its full code", kDmeStatLocal1, true},
      {"DME StatRegion empty full code 80 00", {0x01, 0x06, 0x00, 0xE0, 0x0E, 0x00, 0x80, 0x00}, true},
      {"DME StatRegion 83 80 81 01", {0x01, 0x08, 0x00, 0xE0, 0x0E, 0x00, 0x83, 0x80, 0x81, 0x01}, true},
      {"DME Store 9 bytes", kDmeStore250, true},
      {"DME RefRegion 8 bytes", {0x01, 0x06, 0x00, 0xE0, 0x07, 0x00, 0x80, 0x00}, true},
      {"DME Run 6 bytes, T 3", {0x01, 0x04, 0x00, 0xE0, 0x88, 0x03}, true},
      {"RegAtr read one byte short", regatr16, false},
      {"count against the bytes", badcount, false},
      {"unknown read 45", Read(0x45), false},
      {"switcher read with the DME's command class", {0x01, 0x04, 0xA2, 0x60, 0x02, 0x00}, false},
      {"DME full code whose chain runs out", {0x01, 0x06, 0x00, 0xE0, 0x0E, 0x00, 0x81, 0x80}, false},
      {"effect address 21", {0x01, 0x04, 0x21, 0x40, 0x02, 0x00}, false},
  };
  // 11 entries: 139 bytes, count bytes 88 01 (136).
  const Bytes eleven = MultiRecall(11);
  ASSERT_EQ(eleven.size(), 139u);
  EXPECT_EQ(eleven[1], 0x88);
  EXPECT_EQ(MultiRecall(10).size(), 126u);
  EXPECT_EQ(MultiRecall(10)[1], 124);
  for (const CheckCase& c : cases) {
    const std::string why = SwrKfp_Check(c.packet.data(), c.packet.size());
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
  }
}

TEST(SwrKfpRegions, AnswerOrderAndRegisterBits) {
  EXPECT_EQ(SwrKfp_Regions(0x0006, 0), (std::vector<int>{1, 2}));
  EXPECT_EQ(SwrKfp_Regions(0x0101, 0), (std::vector<int>{0, 16}));
  // B bits 0, 1, 4, 5 are ME4, ME5 and their SUBs; 2, 3, 6, 7 name nothing.
  EXPECT_EQ(SwrKfp_Regions(0x0010, 0xFF), (std::vector<int>{4, 5, 8, 12, 13}));
  EXPECT_EQ(SwrKfp_Regions(0x0400, 0), (std::vector<int>{18}));  // USER3
  uint16_t a, b;
  ASSERT_TRUE(SwrKfp_Bits(18, &a, &b));
  EXPECT_EQ(a, 0x0400);
  EXPECT_FALSE(SwrKfp_Bits(6, &a, &b));
  struct Bit {
    bool dme;
    int reg, byte, bit;
  };
  const Bit bits[] = {{false, 99, 12, 2}, {false, 9, 1, 0}, {true, 101, 13, 0}, {true, 399, 51, 2}, {true, 250, 32, 1}};
  for (const Bit& x : bits) {
    int byte = -1, bit = -1;
    ASSERT_TRUE(SwrKfp_RegisterBit(x.dme, x.reg, &byte, &bit)) << x.reg;
    EXPECT_EQ(byte, x.byte) << x.reg;
    EXPECT_EQ(bit, x.bit) << x.reg;
  }
  int byte, bit;
  for (int reg : {0, 100}) EXPECT_FALSE(SwrKfp_RegisterBit(false, reg, &byte, &bit)) << reg;
  for (int reg : {0, 100, 200, 400}) EXPECT_FALSE(SwrKfp_RegisterBit(true, reg, &byte, &bit)) << reg;
  // 01:00:00:00; 10 frames; 30 frames = 1 s; the second field marks bit 7 of the frames.
  EXPECT_EQ(SwrKfp_Time(0), (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(SwrKfp_Time(20), (std::array<uint8_t, 4>{0x10, 0x00, 0x00, 0x01}));
  EXPECT_EQ(SwrKfp_Time(61), (std::array<uint8_t, 4>{0x80, 0x01, 0x00, 0x01}));
}

// ---- status answers ----------------------------------------------------------------

TEST(SwrKfpAnswers, StatusReadsCarryOneItemPerStatusRegionInRegionOrder) {
  SwrKfp m;
  SwrKfp::Register r;
  r.exist = true;
  m.SetRegister(1, kSwr, kME2, 5, r);
  m.SetRegister(1, kSwr, kME1, 99, r);
  EXPECT_TRUE(Take(m, kStatME1ME2).empty()) << "a write is not answered";
  // RegExist: 26 data bytes, ME1's 13 then ME2's; N = 4 + 26.
  Bytes want = {0x01, 0x1E, 0xA2, 0xC0, 0x02, 0x00};
  Bytes me1(13, 0), me2(13, 0);
  me1[12] = 0x04;  // register 99
  me2[0] = 0x10;   // register 5
  want.insert(want.end(), me1.begin(), me1.end());
  want.insert(want.end(), me2.begin(), me2.end());
  EXPECT_EQ(One(m, Read(0x02)), want);
  // Current register, run status, region run status.
  m.SetCurrentRegister(1, kSwr, kME2, 5);
  EXPECT_EQ(One(m, Read(0x09)), (Bytes{0x01, 0x08, 0xA2, 0xC0, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05}));
  EXPECT_EQ(One(m, Read(0x0B)), (Bytes{0x01, 0x0A, 0xA2, 0xC0, 0x0B, 0x00, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(One(m, Read(0x12)), (Bytes{0x01, 0x06, 0xA2, 0xC0, 0x12, 0x00, 0x00, 0x00}));
  // NumOfKf of ME1 with keyframes 10, 20 frames: count 2, end 00:00:00:10 after
  // 01:00:00:00, delay 00:00:00:00.
  m.SetKeyframes(1, kSwr, kME1, {10, 20});
  Take(m, kStatME1);
  EXPECT_EQ(One(m, Read(0x10)),
            (Bytes{0x01, 0x0E, 0xA2, 0xC0, 0x10, 0x00, 0x00, 0x02, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(One(m, Read(0x11)), (Bytes{0x01, 0x06, 0xA2, 0xC0, 0x11, 0x00, 0x00, 0x01}));
  EXPECT_EQ(One(m, Read(0x1D)), (Bytes{0x01, 0x0A, 0xA2, 0xC0, 0x1D, 0x00, 0, 0, 0, 0, 0, 0}));
  // The table id of the asking panel comes back: panel 3 asks with T 2 (its own status region: none yet).
  SwrKfp::Arrival p3 = kAt;
  p3.panel = 3;
  EXPECT_EQ(One(m, {0x01, 0x04, 0xA2, 0x40, 0x09, 0x02}, p3), (Bytes{0x01, 0x04, 0xA2, 0xC0, 0x09, 0x02}));
}

TEST(SwrKfpAnswers, ChangesAreMarkedOnceInTheTimeAndNamedInTheTrigger) {
  SwrKfp m;
  Take(m, kStatPPUser1);
  // P/P's time, then USER1's: 01:00:00:00 each, no change yet.
  const Bytes quiet = {0x01, 0x0C, 0xA2, 0xC0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(One(m, Read(0x08)), quiet);
  m.SetCurrentRegister(1, kSwr, kUser1, 7);
  Bytes marked = quiet;
  marked[13] = 0x81;
  EXPECT_EQ(One(m, Read(0x08)), marked) << "USER1's hours byte carries the change mark";
  EXPECT_EQ(One(m, Read(0x08)), quiet) << "once";
  // The trigger names the current register (byte 1 bit 1) of USER1, once.
  EXPECT_EQ(One(m, Read(0x00)), (Bytes{0x01, 0x0E, 0xA2, 0xC0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}));
  EXPECT_EQ(One(m, Read(0x00)), (Bytes{0x01, 0x0E, 0xA2, 0xC0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Another panel's marks are its own: table id 1 still sees the change.
  SwrKfp::Arrival p2 = kAt;
  p2.panel = 2;
  Take(m, {0x01, 0x0E, 0xA2, 0xC0, 0xB8, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01}, p2);  // USER1
  EXPECT_EQ(One(m, {0x01, 0x04, 0xA2, 0x40, 0x00, 0x01}, p2),
            (Bytes{0x01, 0x09, 0xA2, 0xC0, 0x00, 0x01, 0, 0x02, 0, 0, 0}));
  // A register label change: exist (byte 0 bit 2), attributes (byte 1 bit 5) and
  // the attribute trigger bitmap with register 9 (byte 1 bit 0), read once.
  SwrKfp::Register r;
  r.exist = true;
  r.label = "NINE";
  m.SetRegister(1, kSwr, kPP, 9, r);
  EXPECT_EQ(One(m, Read(0x00)), (Bytes{0x01, 0x0E, 0xA2, 0xC0, 0x00, 0x00, 0x04, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}));
  Bytes atr = {0x01, 0x1E, 0xA2, 0xC0, 0x0D, 0x00};
  Bytes pp(13, 0);
  pp[1] = 0x01;
  atr.insert(atr.end(), pp.begin(), pp.end());
  atr.insert(atr.end(), 13, 0);
  EXPECT_EQ(One(m, Read(0x0D)), atr);
  atr.assign({0x01, 0x1E, 0xA2, 0xC0, 0x0D, 0x00});
  atr.insert(atr.end(), 26, 0);
  EXPECT_EQ(One(m, Read(0x0D)), atr);
}

TEST(SwrKfpAnswers, RegisterReadsAnswerForTheRegionsOfTheirOwnCode) {
  SwrKfp m;
  SwrKfp::Register r;
  r.exist = true;
  r.locked = true;
  r.label = "AB";
  r.dissolve = 0x801E;
  m.SetRegister(1, kSwr, kME1, 5, r);
  // Label 8, dissolve, flags (exist | lock), one unused byte; N = 3 + 10 + 2 + 12.
  EXPECT_EQ(One(m, kRegAtr5), (Bytes{0x01, 0x1B, 0xA2, 0xC0, 0xCB, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00,
                                     0x05, 'A', 'B', 0, 0, 0, 0, 0, 0, 0x80, 0x1E, 0x03, 0x00}));
  // DisAtr of register 5: the 16-bit word.
  EXPECT_EQ(One(m, {0x01, 0x0F, 0xA2, 0x40, 0xCA, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05}),
            (Bytes{0x01, 0x11, 0xA2, 0xC0, 0xCA, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x80, 0x1E}));
  // RegUndo kind 0 for ME1 + ME2: one status byte each.
  EXPECT_EQ(One(m, {0x01, 0x0E, 0xA2, 0x40, 0xCE, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x00}),
            (Bytes{0x01, 0x10, 0xA2, 0xC0, 0xCE, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // VideoMode for USER1.
  EXPECT_EQ(One(m, {0x01, 0x0D, 0xA2, 0x40, 0xCC, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01}),
            (Bytes{0x01, 0x0E, 0xA2, 0xC0, 0xCC, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x00}));
}

TEST(SwrKfpAnswers, DurationsOneAnswerPerRegionWithTheTwoByteCountWhenLong) {
  SwrKfp m;
  Take(m, kStatME4);
  // No effect: first keyframe FFFF.
  EXPECT_EQ(One(m, kDurations), (Bytes{0x01, 0x15, 0xA2, 0xC0, 0xBE, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00,
                                       0xFF, 0xFF, 0, 0, 0, 0, 0}));
  // 10 and 20 frames, the second a pause: N = 21 + 4.
  m.SetKeyframes(1, kSwr, kME4, {10, 0x8014});
  EXPECT_EQ(One(m, kDurations), (Bytes{0x01, 0x19, 0xA2, 0xC0, 0xBE, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00,
                                       0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x80, 0x14}));
  // 100 durations: N = 21 + 200 = 221, two-byte form DD 01.
  m.SetKeyframes(1, kSwr, kME4, std::vector<uint16_t>(100, 3));
  const Bytes b = One(m, kDurations);
  ASSERT_EQ(b.size(), 224u);
  EXPECT_EQ(b[1], 0xDD);
  EXPECT_EQ(b[2], 0x01);
  EXPECT_EQ(b[3], 0xA2);
  EXPECT_EQ(b[5], 0xBE);
  // Two status regions: two answers.
  Take(m, kStatME1ME2);
  EXPECT_EQ(Take(m, kDurations).size(), 2u);
}

// A link start of a panel with ME1 and ME2 active: the seven set-up writes,
// the fourteen reads of the first cycle and the 99 attribute reads; every
// read is answered, the durations once per region.
TEST(SwrKfpAnswers, TheFirstSensingCycleIsAnsweredInFull) {
  SwrKfp m;
  const auto region = [](uint8_t cmd2, uint16_t a) {
    return Bytes{0x01, 0x0E, 0xA2, 0xC0, cmd2, 0x00, 0, 0, 0, 0, 0, 0, 0x00, static_cast<uint8_t>(a), 0x00,
                 static_cast<uint8_t>(a >> 8)};
  };
  const Bytes setup[] = {
      region(0xB6, 0x0006), {0x01, 0x05, 0xA2, 0xC0, 0x40, 0x00, 0x01}, {0x01, 0x05, 0xA2, 0xC0, 0x44, 0x00, 0x00},
      region(0xB8, 0x0006), region(0xB7, 0),                             region(0xB5, 0x0002),
      region(0xB6, 0x0002),
  };
  for (const Bytes& b : setup) {
    EXPECT_EQ(SwrKfp_Check(b.data(), b.size()), "");
    EXPECT_TRUE(Take(m, b).empty());
  }
  std::vector<Bytes> reads;
  for (uint8_t c : {0x09, 0x03, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x1D}) reads.push_back(Read(c));
  reads.push_back({0x01, 0x0F, 0xA2, 0x40, 0xCA, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00});  // DisAtr 0
  reads.push_back({0x01, 0x0E, 0xA2, 0x40, 0xCE, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x00});        // RegUndo 0
  for (uint8_t c : {0x02, 0x04, 0x0D}) reads.push_back(Read(c));
  reads.push_back(kDurations);
  ASSERT_EQ(reads.size(), 14u);
  size_t answers = 0;
  for (const Bytes& b : reads) {
    EXPECT_EQ(SwrKfp_Check(b.data(), b.size()), "");
    const std::vector<Bytes> a = Take(m, b);
    EXPECT_EQ(a.size(), b[4] == 0xBE ? 2u : 1u) << std::hex << int(b[4]);
    for (const Bytes& x : a) EXPECT_EQ(x[4], b[4]) << "the read's command id comes back";
    answers += a.size();
  }
  for (int n = 1; n <= 99; ++n) {
    Bytes b = {0x01, 0x0F, 0xA2, 0x40, 0xCB, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, 0x00, static_cast<uint8_t>(n)};
    const Bytes a = One(m, b);
    ASSERT_EQ(a.size(), 17u + 24u) << n;
    answers += 1;
  }
  EXPECT_EQ(answers, 15u + 99u);
  EXPECT_EQ(m.EventsOf(1, kSwr, Kind::Write, 0xB6).size(), 2u);
  for (const SwrKfp::Event& e : m.Events()) {
    EXPECT_TRUE(e.anomaly.empty()) << e.anomaly;
    if (e.kind == Kind::Read) {
      EXPECT_TRUE(e.answered);
    }
  }
}

TEST(SwrKfpAnswers, CostOfAPacketInThePanelsBudget) {
  // RegExist 423, RegAtr 154, CurrentRegNo 30 (reads); a Store its length.
  EXPECT_EQ(SwrKfp_Cost(Read(0x02).data(), 6), 423u);
  EXPECT_EQ(SwrKfp_Cost(kRegAtr5.data(), kRegAtr5.size()), 154u);
  EXPECT_EQ(SwrKfp_Cost(Read(0x09).data(), 6), 30u);
  EXPECT_EQ(SwrKfp_Cost(kDurations.data(), kDurations.size()), 511u);
  EXPECT_EQ(SwrKfp_Cost(DmeRead(0x1E).data(), 6), 511u);
  EXPECT_EQ(SwrKfp_Cost(kStore99.data(), kStore99.size()), 17u);
  EXPECT_EQ(SwrKfp_Cost(kStatME1.data(), kStatME1.size()), 16u);
  // Per panel field: the normal packets of a unit's engine; urgent ones do not count.
  SwrKfp m;
  SwrKfp::Arrival at = kAt;
  Take(m, Read(0x02), at);
  Take(m, kRegAtr5, at);
  at.urgent = true;
  Take(m, kRun, at);
  at = kAt;
  at.panel_field = 21;
  Take(m, Read(0x09), at);
  Take(m, DmeRead(0x09), at);
  const std::map<uint32_t, size_t> cost = m.CostPerPanelField(1, kSwr);
  EXPECT_EQ(cost, (std::map<uint32_t, size_t>{{20, 577}, {21, 30}}));
  EXPECT_EQ(m.CostPerPanelField(1, kDme), (std::map<uint32_t, size_t>{{21, 30}}));
}

// ---- writes ----------------------------------------------------------------------------

TEST(SwrKfpWrites, StoreRecallRunAndTheEventRecord) {
  SwrKfp m;
  Take(m, kStatME1);
  Take(m, kRunME1);
  m.SetKeyframes(1, kSwr, kME1, {10, 20});
  Take(m, kStore99);
  SwrKfp::Effect e = m.Get(1, kSwr, kME1);
  EXPECT_TRUE(e.regs[99].exist);
  EXPECT_EQ(e.regs[99].keyframes, (std::vector<uint16_t>{10, 20}));
  EXPECT_EQ(e.current, 99);
  // Recall of register 5, which holds 4 and 6 frames.
  SwrKfp::Register r;
  r.exist = true;
  r.keyframes = {4, 6};
  m.SetRegister(1, kSwr, kME1, 5, r);
  Take(m, kRecallMode0);
  Take(m, kRecall5);
  e = m.Get(1, kSwr, kME1);
  EXPECT_EQ(e.current, 5);
  EXPECT_EQ(e.keyframes, (std::vector<uint16_t>{4, 6}));
  // Run: 4 frames = 8 fields to the end.
  std::vector<SwrKfp::Out> out;
  m.Advance(100, &out);
  Take(m, kRun);
  EXPECT_TRUE(m.Get(1, kSwr, kME1).running);
  m.Advance(105, &out);
  EXPECT_EQ(One(m, Read(0x08)), (Bytes{0x01, 0x08, 0xA2, 0xC0, 0x08, 0x00, 0x82, 0x00, 0x00, 0x81}))
      << "5 fields in: frame 2, second field; the run marked the change";
  m.Advance(110, &out);
  e = m.Get(1, kSwr, kME1);
  EXPECT_FALSE(e.running);
  EXPECT_EQ(e.pos, 8);
  EXPECT_EQ(One(m, Read(0x11)), (Bytes{0x01, 0x06, 0xA2, 0xC0, 0x11, 0x00, 0x00, 0x02}));
  EXPECT_EQ(One(m, Read(0x12)), (Bytes{0x01, 0x05, 0xA2, 0xC0, 0x12, 0x00, 0x02})) << "stopped on keyframe 2";
  // The record: every packet with its field, engine, kind, ids and the values decoded.
  const std::vector<SwrKfp::Event> rec = m.EventsOf(1, kSwr, Kind::Write, 0xD0);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].field, 10u);
  EXPECT_EQ(rec[0].panel_field, 20u);
  EXPECT_EQ(rec[0].table, 0);
  EXPECT_EQ(rec[0].reg, 5);
  ASSERT_EQ(rec[0].entries.size(), 1u);
  EXPECT_EQ(rec[0].entries[0], (std::array<int, 3>{0x0002, 0, 5}));
  const std::vector<SwrKfp::Event> st = m.EventsOf(1, kSwr, Kind::Write, 0xC0);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].a, 0x0002);
  EXPECT_EQ(st[0].reg, 99);
  EXPECT_EQ(st[0].table, -1) << "Store carries no table id";
  EXPECT_EQ(m.EventsOf(1, kSwr, Kind::Write, 0x01)[0].value, 0);
  EXPECT_EQ(m.EventsOf(1, kSwr, Kind::Read, 0x08).size(), 1u);
}

TEST(SwrKfpWrites, RecallOfAnEmptyRegisterFollowsTheRecallMode) {
  SwrKfp m;
  m.SetKeyframes(1, kSwr, kME1, {10, 20});
  Take(m, kRecallMode0);
  Take(m, kRecall5);
  EXPECT_EQ(m.Get(1, kSwr, kME1).current, 0) << "mode 0: the region is left alone";
  Take(m, {0x01, 0x05, 0xA2, 0xC0, 0x01, 0x00, 0x10});
  Take(m, kRecall5);
  EXPECT_EQ(m.Get(1, kSwr, kME1).current, 5) << "mode with bit 4: an empty effect";
  EXPECT_TRUE(m.Get(1, kSwr, kME1).keyframes.empty());
}

TEST(SwrKfpWrites, SetupPacketsAreRecorded) {
  SwrKfp m;
  const Bytes autosave = {0x03, 0x04, 0x20, 0x91, 0x50, 0x01};
  const Bytes kfdur = {0x03, 0x07, 0x20, 0x91, 0x54, 0x00, 0x00, 0x00, 0x2D};
  const Bytes dme_autosave = {0x08, 0x05, 0xFF, 0x82, 0x00, 0x50, 0x00};
  for (const Bytes& b : {autosave, kfdur, dme_autosave}) ASSERT_TRUE(SwrKfp_IsSetup(b.data(), b.size()));
  Take(m, autosave);
  Take(m, kfdur);
  Take(m, dme_autosave);
  const auto ev = m.Events(1);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, Kind::Setup);
  EXPECT_EQ(ev[0].cmd2, 0x50);
  EXPECT_EQ(ev[0].value, 1);
  EXPECT_EQ(ev[1].cmd2, 0x54);
  EXPECT_EQ(ev[1].value, 45);
  EXPECT_EQ(ev[2].engine, kDme);
  EXPECT_EQ(ev[2].value, 0);
  // Insert after the default duration of 45 frames.
  Take(m, {0x01, 0x0E, 0xA2, 0xC0, 0xB6, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00});
  Take(m, {0x01, 0x04, 0xA2, 0xC0, 0x61, 0x00});
  EXPECT_EQ(m.Get(1, kSwr, kME1).keyframes, (std::vector<uint16_t>{45}));
}

TEST(SwrKfpWrites, AnOffLayoutPacketIsRecordedNotTaken) {
  SwrKfp m;
  Bytes bad = kStore99;
  bad.push_back(0);
  bad[1] = 0x10;
  EXPECT_TRUE(Take(m, bad).empty());
  EXPECT_FALSE(m.Get(1, kSwr, kME1).regs[99].exist);
  const auto ev = m.Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_FALSE(ev[0].anomaly.empty());
}

// ---- fault switches ------------------------------------------------------------------------

TEST(SwrKfpFaults, DropDelayForeignAndShort) {
  SwrKfp m;
  std::vector<SwrKfp::Out> out;
  m.Advance(0, &out);
  Take(m, kStatME1);
  // The next three RegExist reads go unanswered, the fourth is answered.
  m.DropAnswers(1, kSwr, 0x02, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Take(m, Read(0x02)).empty()) << i;
  EXPECT_EQ(Take(m, Read(0x02)).size(), 1u);
  const auto ev = m.EventsOf(1, kSwr, Kind::Read, 0x02);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_TRUE(ev[0].dropped && ev[2].dropped && !ev[3].dropped && ev[3].answered);
  // Late: the answer leaves five fields on.
  m.DelayAnswers(1, kSwr, 0x09, 5);
  EXPECT_TRUE(Take(m, Read(0x09)).empty());
  m.Advance(4, &out);
  EXPECT_TRUE(out.empty());
  m.Advance(5, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].packet, (Bytes{0x01, 0x06, 0xA2, 0xC0, 0x09, 0x00, 0x00, 0x00}));
  // Foreign table id, and a short answer (its count agrees with its bytes).
  m.ForeignTable(1, kSwr, 0x0A);
  EXPECT_EQ(One(m, Read(0x0A)), (Bytes{0x01, 0x07, 0xA2, 0xC0, 0x0A, 0x01, 0, 0, 0}));
  m.ShortAnswers(1, kSwr, 0x0B);
  EXPECT_EQ(One(m, Read(0x0B)), (Bytes{0x01, 0x06, 0xA2, 0xC0, 0x0B, 0x00, 0, 0}));
  // Only the attribute reads of register 7 go unanswered.
  m.DropAnswers(1, kSwr, 0xCB, -1, 7);
  Bytes atr7 = kRegAtr5;
  atr7.back() = 7;
  EXPECT_TRUE(Take(m, atr7).empty());
  EXPECT_EQ(Take(m, kRegAtr5).size(), 1u);
  EXPECT_TRUE(Take(m, atr7).empty());
  // Dropping every answer until switched off.
  m.DropAnswers(1, kSwr, 0x12);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Take(m, Read(0x12)).empty());
  m.DropAnswers(1, kSwr, 0x12, 0);
  EXPECT_EQ(Take(m, Read(0x12)).size(), 1u);
}

// ---- DME engine ------------------------------------------------------------------------------

TEST(SwrKfpDme, LocalEffectPolledStoreOf250AndTheBanks) {
  SwrKfp m;
  Take(m, kDmeStatLocal1);
  // Time of local channel 1: E0, one 4-byte entry.
  EXPECT_EQ(One(m, DmeRead(0x08)), (Bytes{0x01, 0x08, 0x00, 0xE0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01}));
  Take(m, kDmeStore250);
  const SwrKfp::Effect e = m.Get(1, kDme, 0);
  EXPECT_TRUE(e.regs[250].exist);
  EXPECT_EQ(e.current, 250);
  EXPECT_FALSE(m.Get(1, kDme, 4).regs[250].exist) << "the global effect was not named";
  // Register 350 held by channel 3's global effect only; 50 by the local effect of channel 1.
  SwrKfp::Register r;
  r.exist = true;
  m.SetRegister(1, kDme, 6, 350, r);
  m.SetRegister(1, kDme, 0, 50, r);
  // Exist bitmap of local channel 1: 52 bytes; 50 at byte 6 bit 1, 250 at byte 32 bit 1.
  Bytes want = {0x01, 0x38, 0x00, 0xE0, 0x02, 0x00};
  Bytes map(52, 0);
  map[6] = 0x02;
  map[32] = 0x02;
  want.insert(want.end(), map.begin(), map.end());
  EXPECT_EQ(One(m, DmeRead(0x02)), want);
  // Status region: local channel 1 and global channel 3 (80 | 01, 04 | 80, sub-codes 81 01).
  Take(m, {0x01, 0x08, 0x00, 0xE0, 0x0E, 0x00, 0x81, 0x84, 0x81, 0x01});
  const Bytes two = One(m, DmeRead(0x02));
  ASSERT_EQ(two.size(), 6u + 104u);
  EXPECT_EQ(two[6 + 52 + 45], 0x02) << "350: byte 39 + (50 - 1) / 8 = 45, bit 1, in the global entry";
  // Current register answer, local first then global.
  EXPECT_EQ(One(m, DmeRead(0x09)), (Bytes{0x01, 0x08, 0x00, 0xE0, 0x09, 0x00, 0x00, 0xFA, 0x00, 0x00}));
  // RegAtr (2B) of 250 for local channel 1: R 81 00, register, 12 bytes.
  EXPECT_EQ(One(m, {0x01, 0x07, 0x00, 0x60, 0x2B, 0x81, 0x00, 0x00, 0xFA}),
            (Bytes{0x01, 0x13, 0x00, 0xE0, 0x2B, 0x81, 0x00, 0x00, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01,
                   0x00}));
  // Store of register 200 (a multiple of 100): nothing.
  Take(m, {0x01, 0x07, 0x00, 0xE0, 0x20, 0x81, 0x00, 0x00, 0xC8});
  EXPECT_FALSE(m.Get(1, kDme, 0).regs[200].exist);
}

TEST(SwrKfpDme, DurationsNameTheirEffectAndTakeTheTwoByteCountWhenLong) {
  SwrKfp m;
  // Global channel 2 only: main code 80 02 | 80, sub-code 01.
  Take(m, {0x01, 0x07, 0x00, 0xE0, 0x0E, 0x00, 0x80, 0x82, 0x01});
  m.SetKeyframes(1, kDme, 5, {10, 0x8005});
  const Bytes read = {0x01, 0x0C, 0x00, 0x60, 0x1E, 0x00, 0x00, 0x00, 0x59, 0x00, 0x00, 0x00, 0x01, 0x02};
  // T, region 80 02, unused 00, count 2, TC 01:00:00:00, mode, durations; N = 14 + 4.
  EXPECT_EQ(One(m, read), (Bytes{0x01, 0x12, 0x00, 0xE0, 0x1E, 0x00, 0x80, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                 0x01, 0x00, 0x00, 0x0A, 0x80, 0x05}));
  m.SetKeyframes(1, kDme, 5, std::vector<uint16_t>(100, 1));
  const Bytes b = One(m, read);
  // N = 14 + 200 = 214: D6 01.
  ASSERT_EQ(b.size(), 217u);
  EXPECT_EQ(b[1], 0xD6);
  EXPECT_EQ(b[2], 0x01);
  EXPECT_EQ(b[3], 0x00);
  EXPECT_EQ(b[4], 0xE0);
  EXPECT_EQ(b[5], 0x1E);
}

// ---- the relay on the unit links ---------------------------------------------------------------

Bytes Frame(uint8_t type, const Bytes& payload) {
  const size_t len = payload.size() + 4;
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({type, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)}, payload);
}

// Panel 1 of group 1 linked to switcher units 1 and 2, as bytes on sockets.
class SwrKfpLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = 8000 + testutil::ClaimPortWindow();
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Addr(0x7F010101u, base_ + 111);
    ASSERT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listen_, 4), 0);
    SwrSimConfig cfg;
    cfg.units = {1, 2};
    cfg.panels = {1};
    cfg.port_base = base_;
    sim_ = std::make_unique<SwrSim>(cfg);
    ASSERT_TRUE(sim_->Start());
    pk_ = std::make_unique<SwrPackets>(*sim_);
    ASSERT_TRUE(Until([&] {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
      if (fd >= 0) {
        const int u = ntohs(from.sin_port) - base_ - 20;
        if (u == 1 || u == 2) own_[u] = fd; else close(fd);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      return own_[1] >= 0 && own_[2] >= 0;
    }));
    for (int u : {1, 2}) {
      mine_[u] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      setsockopt(mine_[u], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      setsockopt(mine_[u], SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
      sockaddr_in src = Addr(0x7F000001u, base_ + 11), dst = Addr(0x7F010200u + u, base_ + 120 + u);
      ASSERT_EQ(bind(mine_[u], reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
      ASSERT_EQ(connect(mine_[u], reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
    }
    ASSERT_TRUE(Until([&] { return sim_->Connected(1, 1) && sim_->Connected(2, 1); }));
  }
  void TearDown() override {
    pk_.reset();
    sim_.reset();
    for (int fd : {own_[1], own_[2], mine_[1], mine_[2], listen_})
      if (fd >= 0) close(fd);
  }
  static sockaddr_in Addr(uint32_t addr, int port) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(addr);
    s.sin_port = htons(static_cast<uint16_t>(port));
    return s;
  }
  template <class F>
  bool Until(F done) {
    for (int i = 0; i < 20000; ++i) {
      sim_->Poll();
      pk_->Take();
      if (done()) return true;
      usleep(500);
    }
    return false;
  }
  // One panel field to unit `u`: a 'p' frame, then a 'v' frame with `normal`.
  void Send(int u, const Bytes& normal) {
    const size_t want = sim_->Get(u, 1)->frames.size() + 2;
    Bytes f = Frame('p', {});
    const Bytes v = Frame('v', normal);
    f.insert(f.end(), v.begin(), v.end());
    ASSERT_EQ(write(own_[u], f.data(), f.size()), static_cast<ssize_t>(f.size()));
    ASSERT_TRUE(Until([&] { return sim_->Get(u, 1)->frames.size() >= want; }));
  }
  // Steps fields until `want` arrives on unit `u`'s link; the bytes read.
  Bytes Receive(int u, const Bytes& want) {
    Until([&] {
      sim_->Step();
      uint8_t buf[4096];
      const ssize_t n = recv(own_[u], buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got_[u].insert(got_[u].end(), buf, buf + n);
      return std::search(got_[u].begin(), got_[u].end(), want.begin(), want.end()) != got_[u].end();
    });
    return got_[u];
  }
  static bool Holds(const Bytes& b, const Bytes& want) {
    return std::search(b.begin(), b.end(), want.begin(), want.end()) != b.end();
  }

  int base_ = 0;
  int listen_ = -1, own_[3] = {-1, -1, -1}, mine_[3] = {-1, -1, -1};
  Bytes got_[3];
  std::unique_ptr<SwrSim> sim_;
  std::unique_ptr<SwrPackets> pk_;
};

TEST_F(SwrKfpLinks, EachUnitAnswersItsOwnEngineAndRelaysItsDmeOnItsOwnLink) {
  SwrKfp::Register r;
  r.exist = true;
  pk_->Kfp().SetRegister(2, kDme, 0, 250, r);  // DME 3, behind unit 2
  pk_->Kfp().SetCurrentRegister(1, kSwr, kME1, 5);
  // Unit 2: the DME's status region and its current register; unit 1: its own.
  Bytes dme = kDmeStatLocal1;
  const Bytes dme_reg = DmeRead(0x09);
  dme.insert(dme.end(), dme_reg.begin(), dme_reg.end());
  Send(2, dme);
  Bytes swr = kStatME1;
  const Bytes swr_reg = Read(0x09);
  swr.insert(swr.end(), swr_reg.begin(), swr_reg.end());
  Send(1, swr);
  const Bytes dme_answer = {0x01, 0x06, 0x00, 0xE0, 0x09, 0x00, 0x00, 0x00};
  const Bytes swr_answer = {0x01, 0x06, 0xA2, 0xC0, 0x09, 0x00, 0x00, 0x05};
  EXPECT_TRUE(Holds(Receive(2, dme_answer), dme_answer)) << "DME 3 has no current register yet";
  EXPECT_TRUE(Holds(Receive(1, swr_answer), swr_answer));
  EXPECT_FALSE(Holds(got_[1], dme_answer));
  EXPECT_FALSE(Holds(got_[2], swr_answer));
  // The record names the unit and engine; the packet layer's record holds them too.
  ASSERT_EQ(pk_->Kfp().EventsOf(2, kDme, Kind::Read, 0x09).size(), 1u);
  EXPECT_TRUE(pk_->Kfp().EventsOf(1, kDme, Kind::Read, 0x09).empty());
  EXPECT_EQ(pk_->Kfp().EventsOf(1, kSwr, Kind::Read, 0x09).size(), 1u);
  size_t kfp = 0;
  for (const SwrPackets::Packet& p : pk_->Packets())
    if (p.bytes[0] == 1) {
      ++kfp;
      EXPECT_EQ(p.read, p.bytes[3] == 0x40 || p.bytes[3] == 0x60);
      if (p.read) {
        EXPECT_TRUE(p.answered);
      }
    }
  EXPECT_EQ(kfp, 4u);
  // The set-up packets of both engines on unit 1's link.
  Send(1, {0x03, 0x04, 0x20, 0x91, 0x50, 0x01, 0x08, 0x05, 0xFF, 0x82, 0x00, 0x50, 0x01});
  ASSERT_EQ(pk_->Kfp().EventsOf(1, kSwr, Kind::Setup, 0x50).size(), 1u);
  ASSERT_EQ(pk_->Kfp().EventsOf(1, kDme, Kind::Setup, 0x50).size(), 1u);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << (pk_->AnomalyCount() ? SwrPackets_Describe(pk_->Anomalies()[0]) : "");
  // An off-layout request is an anomaly of the packet layer too.
  Send(1, {0x01, 0x05, 0xA2, 0x40, 0x09, 0x00, 0x00});
  EXPECT_EQ(pk_->AnomalyCount(), 1u);
}

}  // namespace
