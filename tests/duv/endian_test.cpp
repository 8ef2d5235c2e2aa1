// Byte-order conversion: documented vectors, field rules against the
// answers' decoders, the length order of requests, and the bound on short
// packets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/xsys.h"
#include "duv/endian.h"
#include "testutil.h"

using testutil::SyslogCapture;
using Bytes = std::vector<uint8_t>;

namespace {

// Fixture that routes the log into SyslogCapture for the length of each test, so a test can check
// both the converted bytes and what was reported about them.
class EndianTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The captured lines are static and outlive a test, so they are emptied before the sink is
    // set; otherwise a line from an earlier test could satisfy or break a check here.
    SyslogCapture::Clear();
    xsys_set_sink(SyslogCapture::sink);
  }
  void TearDown() override { xsys_set_sink(nullptr); }

  // Converts into a buffer with slack and checks the slack stays untouched.
  static int Conv(int host, const Bytes& in, Bytes* out) {
    // The buffer is longer than the packet and filled with 0xEE, so a conversion that writes
    // behind the packet's last byte changes the pattern and fails the loop below.
    std::vector<uint8_t> buf(in.size() + kDuvConvSlack, 0xEE);
    // The length is narrowed to 16 bits, so inputs have to stay below 65,536 bytes.
    int r = EndianConvert(host, in.data(), buf.data(), static_cast<uint16_t>(in.size()));
    for (size_t i = in.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "slack byte " << i;
    // Copied whatever the result was. The rows that expect 0 also expect their input back, so the
    // converter must have filled the buffer even for a packet it refuses; otherwise 0xEE would
    // show up here.
    out->assign(buf.begin(), buf.begin() + static_cast<long>(in.size()));
    return r;
  }
};

struct Vector {
  const char* what;
  // Decides which protocols are taken. In the rows below, protocol byte 3 passes at hosts 1 and 2
  // but is refused at host 3, while protocol byte 8 passes at hosts 3, 5 and 6 but is refused at
  // host 1.
  int host;
  Bytes in;
  Bytes out;
  // 1 when the packet may go out, 0 when it is refused. A 1 does not mean the command was
  // recognised: several rows expect 1 with unchanged bytes and a log line.
  int result;
  const char* log;  // a line that must be written, or null for none
};

TEST_F(EndianTest, DocumentedVectors) {
  // Byte numbers in the row names count from 0 at the protocol byte. With protocol 10 the length
  // sits in bytes 1 and 2 and counts from byte 3, so the 12-byte rows say 9; with protocol 3 it is
  // byte 1 alone and counts from byte 2. Some short rows claim more bytes than they have, which
  // works because the converter is given the real size separately.
  const Vector cases[] = {
      {"VUR2 aux source", 1, {3, 6, 0x30, 0x80, 0x08, 0x0C, 0, 0}, {3, 6, 0x30, 0x80, 0x03, 0x02, 0, 0}, 1, nullptr},
      {"VUR2 aux flag 0", 1, {3, 6, 0x30, 0x80, 0x09, 0x0C, 0, 0}, {3, 6, 0x30, 0x80, 0x83, 0x02, 0, 0}, 1, nullptr},
      {"VUR2 aux bad command", 2, {3, 4, 0x30, 0xB0, 1, 2}, {3, 4, 0x30, 0xB0, 1, 2}, 1, "EndianConvert_SSP_Aux"},
      {"ROV3 wire-order length kept", 1, {10, 0, 9, 0, 0x30, 0, 1, 2, 3, 4, 5, 6}, {10, 0, 9, 0, 0x30, 0, 1, 2, 3, 4, 5, 6}, 1,
       nullptr},
      {"ROV3 panel-order length swapped", 1, {10, 9, 0, 0, 0x30, 0, 1, 2, 3, 4, 5, 6},
       {10, 0, 9, 0, 0x30, 0, 1, 2, 3, 4, 5, 6}, 1, nullptr},
      {"ROV3 none key keeps LSB-first length", 1, {10, 4, 0, 2, 0x10, 0, 7}, {10, 4, 0, 2, 0x10, 0, 7}, 1, nullptr},
      {"VUR2 unlisted group refused", 1, {3, 4, 0x40, 0x80, 1, 2}, {3, 4, 0x40, 0x80, 1, 2}, 0, "EndianConvert_SSP"},
      {"KFP unchanged", 1, {1, 3, 0x21, 0x40, 9}, {1, 3, 0x21, 0x40, 9}, 1, nullptr},
      {"KFP to DME unchanged", 4, {1, 3, 0x21, 0x40, 9}, {1, 3, 0x21, 0x40, 9}, 1, nullptr},
      {"virtual panel unchanged", 8, {10, 9, 0, 0, 0x80, 0, 0x55}, {10, 9, 0, 0, 0x80, 0, 0x55}, 1, nullptr},
      {"host 0 refused", 0, {3, 2, 0x30, 0x80}, {3, 2, 0x30, 0x80}, 0, "HOST=[0]"},
      {"VUR2 to a DME slot refused", 3, {3, 2, 0x30, 0x80}, {3, 2, 0x30, 0x80}, 0, "EndianConvertQDE"},
      {"SDP to a switcher refused", 1, {8, 4, 1, 0x70, 1, 2}, {8, 4, 1, 0x70, 1, 2}, 0, "EndianConvertZVK"},
      {"SDP 70 swaps 4-5", 3, {8, 4, 1, 0x70, 1, 2}, {8, 4, 1, 0x70, 2, 1}, 1, nullptr},
      {"SDP F0", 5, {8, 8, 1, 0xF0, 1, 2, 3, 4, 5, 6}, {8, 8, 1, 0xF0, 2, 1, 6, 5, 4, 3}, 1, nullptr},
      {"SDP unknown quiet (bit 2)", 6, {8, 2, 1, 0x04}, {8, 2, 1, 0x04}, 1, nullptr},
      {"SDP unknown logged", 6, {8, 2, 1, 0x01}, {8, 2, 1, 0x01}, 1, "EndianConvertQDE_DME"},
      {"FM write source at 5", 1, {3, 5, 0x14, 0x80, 0x11, 0x08, 0x0C}, {3, 5, 0x14, 0x80, 0x11, 0x03, 0x02}, 1, nullptr},
      {"FM read 80 11 unchanged", 1, {3, 5, 0x14, 0x00, 0x11, 0x08, 0x0C}, {3, 5, 0x14, 0x00, 0x11, 0x08, 0x0C}, 1,
       nullptr},
      {"FM unlisted logged", 1, {3, 3, 0x15, 0x80, 0x99}, {3, 3, 0x15, 0x80, 0x99}, 1, "EndianConvert_SSP_Fm"},
      {"CCR family write 86 swaps 9-10 and 11-12", 1, {3, 11, 0x16, 0xE0, 0x86, 0, 0, 0, 0, 1, 2, 3, 4},
       {3, 11, 0x16, 0xE0, 0x86, 0, 0, 0, 0, 2, 1, 4, 3}, 1, nullptr},
      {"SETUP 91 0C reverses 5-8", 2, {3, 7, 0x20, 0x91, 0x0C, 1, 2, 3, 4}, {3, 7, 0x20, 0x91, 0x0C, 4, 3, 2, 1}, 1,
       nullptr},
      {"DMEL A0 bit-reverses 4-11", 1, {3, 10, 0x28, 0xA0, 1, 2, 4, 8, 16, 32, 64, 128},
       {3, 10, 0x28, 0xA0, 128, 64, 32, 16, 8, 4, 2, 1}, 1, nullptr},
      {"ROV3 CS2 01 01 passes", 1, {10, 0, 3, 0x41, 1, 1}, {10, 0, 3, 0x41, 1, 1}, 1, nullptr},
      {"ROV3 CS2 01 02 read passes", 1, {10, 0, 3, 0x41, 1, 2}, {10, 0, 3, 0x41, 1, 2}, 1, nullptr},
      {"ROV3 CS2 81 02 write refused quietly", 1, {10, 0, 3, 0x41, 0x81, 2}, {10, 0, 3, 0x41, 0x81, 2}, 0, nullptr},
      {"ROV3 CS1 01 02 passes", 1, {10, 0, 3, 0x40, 1, 2}, {10, 0, 3, 0x40, 1, 2}, 1, nullptr},
      {"ROV3 CS1 bad refused", 1, {10, 0, 3, 0x40, 1, 9}, {10, 0, 3, 0x40, 1, 9}, 0, "EndianConvert_ROV3_CS1"},
      {"ROV3 CS1 81 00", 1, {10, 9, 0, 0x40, 0x81, 0, 0, 0, 0, 0, 1, 2}, {10, 0, 9, 0x40, 0x81, 0, 0, 0, 0, 0, 2, 1}, 1,
       nullptr},
      {"ROV3 unlisted group logged", 1, {10, 0, 2, 0x60, 0x80}, {10, 0, 2, 0x60, 0x80}, 1, "EndianConvert_ROV3"},
      {"ROV3 ME quiet family", 1, {10, 0, 3, 0x01, 0x20, 0x00}, {10, 0, 3, 0x01, 0x20, 0x00}, 1, nullptr},
      {"ROV3 ME unlisted logged", 1, {10, 0, 3, 0x01, 0x05, 0x00}, {10, 0, 3, 0x01, 0x05, 0x00}, 1,
       "EndianConvert_ROV3_Me"},
      {"ROV3 ME 9700 swaps length and 8-9", 1, {10, 7, 0, 2, 0x97, 0, 0, 0, 1, 2},
       {10, 0, 7, 2, 0x97, 0, 0, 0, 2, 1}, 1, nullptr},
      {"ROV3 E400 LSB length", 1, {10, 10, 0, 0, 0xE4, 0, 0, 1, 2, 0x60, 0, 5, 6},
       {10, 0, 10, 0, 0xE4, 0, 0, 2, 1, 0x60, 0, 6, 5}, 1, nullptr},
      {"ROV3 A5 without bit 5 logged", 1, {10, 9, 0, 0xA5, 0x10, 0}, {10, 9, 0, 0xA5, 0x10, 0}, 1,
       "EndianConvert_ROV3_VPROC"},
      {"ROV3 SYSTEM 11 bad selector logged unchanged", 1, {10, 9, 0, 0xA1, 0x11, 0x40},
       {10, 9, 0, 0xA1, 0x11, 0x40}, 1, "EndianConvert_ROV3_Setup"},
      {"ROV3 SYSTEM 11 good selector", 1, {10, 9, 0, 0xA1, 0x11, 0x30}, {10, 0, 9, 0xA1, 0x11, 0x30}, 1, nullptr},
      {"ROV3 EFILE3 family with bits 5 and 6", 1, {10, 9, 0, 0xA2, 0x61, 0}, {10, 0, 9, 0xA2, 0x61, 0}, 1, nullptr},
  };
  for (const Vector& c : cases) {
    SCOPED_TRACE(c.what);
    SyslogCapture::Clear();
    Bytes out;
    EXPECT_EQ(Conv(c.host, c.in, &out), c.result);
    EXPECT_EQ(out, c.out);
    // A null log demands complete silence, not just the absence of one message. The failure text
    // may index the first line because gtest evaluates streamed text only once the comparison has
    // failed, and then a line exists.
    if (c.log)
      EXPECT_TRUE(SyslogCapture::Has(c.log, 3));
    else
      EXPECT_EQ(SyslogCapture::lines().size(), 0u) << SyslogCapture::lines()[0].second;
  }
}

// Drives the layout interpreter directly. B1 steps over a byte, X3 over three, B2 swaps a pair, B4
// reverses four bytes and R1 reverses the bits of one. Doubled underscores and a trailing newline
// are tolerated, and an unknown token such as Q changes nothing yet still returns 1.
TEST_F(EndianTest, LayoutTokens) {
  struct {
    const char* layout;
    // Index of the byte the first token applies to. With start 1, X3 passes bytes 1 to 3 and B2
    // then swaps bytes 4 and 5.
    size_t start;
    Bytes out;
  } cases[] = {
      {"EndianConvert_X3_B2", 1, {0, 1, 2, 3, 5, 4, 6, 7}},
      {"EndianConvert_B2", 3, {0, 1, 2, 4, 3, 5, 6, 7}},
      {"EndianConvert__B1__R1", 1, {0, 1, 0x40, 3, 4, 5, 6, 7}},
      {"EndianConvert_B4\n", 2, {0, 1, 5, 4, 3, 2, 6, 7}},
      {"EndianConvert_B1_B1_B1_B2", 1, {0, 1, 2, 3, 5, 4, 6, 7}},
      {"EndianConvert_Q", 1, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.layout);
    // Each byte holds its own index, so an expected result reads as a map of what moved. Only R1
    // makes a new value: 0x02 with its bits reversed is 0x40.
    Bytes b = {0, 1, 2, 3, 4, 5, 6, 7};
    PktSpan s(b.data(), b.size());
    EXPECT_EQ(EndianConvert_Exec(c.layout, s, c.start), 1);
    EXPECT_EQ(b, c.out);
  }
  // A layout running past the packet stops at its end: a field wholly
  // behind it (the data a read request does not carry) is skipped without
  // a word, a field cut in two by the end is logged.
  SyslogCapture::Clear();
  Bytes b = {0, 1, 2, 3};
  PktSpan s(b.data(), b.size());
  // This layout starts at byte 1: it swaps 1 and 2, steps over 3 to 9 and swaps 10 and 11. In four
  // bytes only the first swap fits, and the last pair lies wholly behind the end.
  EndianConvert_B2_B1_B1_B1_B1_B1_B1_B1_B2(s);
  EXPECT_EQ(b, (Bytes{0, 2, 1, 3}));
  EXPECT_FALSE(SyslogCapture::Has("past the end"));
  // Eleven bytes end at index 10, so the last pair has its first byte inside the packet and its
  // second outside. Byte 10 must stay as it is, since half a swap would corrupt it.
  Bytes cut = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  PktSpan c(cut.data(), cut.size());
  EndianConvert_B2_B1_B1_B1_B1_B1_B1_B1_B2(c);
  EXPECT_EQ(cut, (Bytes{0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(SyslogCapture::Has("past the end of a 11-byte packet"));
}

TEST_F(EndianTest, BitReverse) {
  EXPECT_EQ(bitreverse(1u), 0x80000000u);
  EXPECT_EQ(bitreverse(0x12345678u), 0x1E6A2C48u);
  // An input below 256 lands in the top eight bits of the reversed 32-bit word, so the shift
  // brings it down to a byte: 1 becomes 0x80000000 and then 0x80. This ties the word and byte
  // versions together over the whole byte range.
  for (unsigned x = 0; x < 256; ++x) EXPECT_EQ(bitreverse(x) >> 24, PktBitrev8(static_cast<uint8_t>(x)));
}

// The decoders' inverse of the source conversion (wire word W to panel v).
uint16_t SourceBack(uint8_t hi, uint8_t lo) {
  unsigned w = hi << 8 | lo;
  // The low 14 bits move up by two, wire bit 15 returns to bit 0 and wire bit 14 to bit 1. Wire
  // bytes 83 02 give 0x0302 << 2 = 0x0C08, plus 1 for bit 15, so 0x0C09, which the panel stores as
  // 09 0C.
  return static_cast<uint16_t>(((w & 0x3FFF) << 2) + ((w >> 15) & 1) + 2 * ((w >> 14) & 1));
}

// Sends every 16-bit source word through three different packet types, because each has its own
// route to the source rule and its own position for the field.
TEST_F(EndianTest, SourceConversionRoundTrips) {
  struct Kind {
    const char* what;
    int host;
    Bytes tmpl;
    // Index of the source word's low byte as the panel writes it; the high byte follows. After
    // conversion the same index holds the high byte of the wire word.
    size_t at;
  } kinds[] = {
      {"VUR2 aux", 1, {3, 4, 0x30, 0x85, 0, 0}, 4},
      {"ROV3 8000", 2, {10, 7, 0, 1, 0x80, 0, 0, 5, 0, 0}, 8},
      {"SDP B0", 3, {8, 6, 1, 0xB0, 0, 3, 0, 0}, 6},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    // 16,384 source numbers times four flag combinations cover all 65,536 words. The checks inside
    // use ASSERT so that a broken rule stops at its first wrong word instead of reporting
    // thousands.
    for (unsigned src = 0; src < 0x4000; ++src)
      for (unsigned flags = 0; flags < 4; ++flags) {
        Bytes in = k.tmpl;
        unsigned v = src << 2 | flags;
        in[k.at] = static_cast<uint8_t>(v);
        in[k.at + 1] = static_cast<uint8_t>(v >> 8);
        Bytes out;
        ASSERT_EQ(Conv(k.host, in, &out), 1);
        // Checks the wire order without the decoder: the low six bits of the first byte must be
        // the top six of the source number. Source 0x302 has to give 3 here; the two bits above
        // are the flags.
        ASSERT_EQ(out[k.at] & 0x3F, (src >> 8) & 0x3F);
        ASSERT_EQ(SourceBack(out[k.at], out[k.at + 1]), v);
      }
  }
}

// Field rules that have a decoder on the way back: panel values and their
// wire bytes worked out by hand from the rule texts, then every byte value
// through the rule and back through the decoder as the answer's fix-up
// gives it.
struct FieldRule {
  const char* what;
  Bytes tmpl;
  size_t at;
  // Pairs of panel byte and expected wire byte. They are fixed by hand, so they test the converter
  // without relying on decode.
  std::vector<std::pair<uint8_t, uint8_t>> panel_wire;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  uint8_t (*decode)(uint8_t wire);
};

// Tests each rule twice, first against fixed pairs and then through its decoder. For byte 7 of the
// 9000 packet, panel 0x81 must leave as 0x05; decoding gives 5 >> 2 = 1, and wire bit 0 returns as
// 0x80, so 0x81 again.
TEST_F(EndianTest, FieldRulesAgainstTheAnswersDecoders) {
  const FieldRule rules[] = {
      // next transition byte 7; answer: b >> 2, bit 7 = b bit 0, bit 6 = b bit 1
      {"ROV3 9000 byte 7", {10, 7, 0, 0, 0x90, 0, 0, 0, 0, 0}, 7,
       {{0x80, 0x01}, {0x40, 0x02}, {0xC0, 0x03}, {0x01, 0x04}, {0x20, 0x80}, {0x3F, 0xFC}, {0x81, 0x05}},
       [](uint8_t b) { return static_cast<uint8_t>(b >> 2 | (b & 1) << 7 | ((b >> 1) & 1) << 6); }},
      // next transition bytes 8 and 9; answer: bit-reversed
      {"ROV3 9000 byte 8", {10, 7, 0, 0, 0x90, 0, 0, 0, 0, 0}, 8, {{0x01, 0x80}, {0x06, 0x60}},
       [](uint8_t b) { return PktBitrev8(b); }},
      // key priority; answer: the four 2-bit pairs in reverse order
      {"ROV3 9E03 byte 8", {10, 7, 0, 0, 0x9E, 3, 0, 0, 0, 0}, 8, {{0xC0, 0x03}, {0x1B, 0xE4}, {0x30, 0x0C}},
       [](uint8_t b) { return static_cast<uint8_t>((b & 3) << 6 | (b & 0x0C) << 2 | (b & 0x30) >> 2 | b >> 6); }},
      // DME wipe code 00; answer: the two nibbles of bytes 9 and 10 exchanged
      {"ROV3 9C00 byte 9", {10, 8, 0, 0, 0x9C, 0, 0, 0, 0, 0, 0}, 9, {{0x12, 0x21}, {0xF0, 0x0F}},
       [](uint8_t b) { return static_cast<uint8_t>(b << 4 | b >> 4); }},
      // DME monitor bytes 6 and 8; answer: rotated left by 3
      {"ROV3 A0 A3 byte 6", {10, 7, 0, 0xA0, 0xA3, 0, 0, 0, 0, 0}, 6, {{0x08, 0x01}, {0x01, 0x20}},
       [](uint8_t b) { return static_cast<uint8_t>(b << 3 | b >> 5); }},
      // DME monitor bytes 7 and 9; answer: x7..x4 = c3..c0, x3..x1 = c6..c4, x0 = c7
      {"ROV3 A0 A3 byte 7", {10, 7, 0, 0xA0, 0xA3, 0, 0, 0, 0, 0}, 7, {{0x10, 0x01}, {0x02, 0x10}, {0x01, 0x80}},
       [](uint8_t b) { return static_cast<uint8_t>((b & 0x0F) << 4 | ((b >> 4) & 7) << 1 | b >> 7); }},
      {"ROV3 A0 A3 byte 9", {10, 7, 0, 0xA0, 0xA3, 0, 0, 0, 0, 0}, 9, {{0xF0, 0x0F}, {0x0E, 0x70}},
       [](uint8_t b) { return static_cast<uint8_t>((b & 0x0F) << 4 | ((b >> 4) & 7) << 1 | b >> 7); }},
  };
  for (const FieldRule& r : rules) {
    SCOPED_TRACE(r.what);
    // If these pairs hold while the loop below fails, look at the decoder or at a value the pairs
    // do not cover; if both fail, the conversion rule itself has probably changed.
    for (auto [panel, wire] : r.panel_wire) {
      Bytes in = r.tmpl, out;
      in[r.at] = panel;
      ASSERT_EQ(Conv(1, in, &out), 1);
      EXPECT_EQ(out[r.at], wire) << "panel " << int(panel);
    }
    // All 256 values are needed because the rules move single bits: a lost or doubled bit could
    // slip past the few pairs above.
    for (unsigned x = 0; x < 256; ++x) {
      Bytes in = r.tmpl, out;
      in[r.at] = static_cast<uint8_t>(x);
      ASSERT_EQ(Conv(1, in, &out), 1);
      ASSERT_EQ(r.decode(out[r.at]), x);
    }
  }
}

// Every packet leaves with its length most significant byte first.  The
// panel's own requests carry it that way already (the request functions
// set byte 1 = 0); the few packets it builds least significant byte first
// are turned.  Golden vectors of every request family.
TEST_F(EndianTest, RequestsLeaveWithTheirLengthHighByteFirst) {
  const struct {
    const char* what;
    // Most rows expect their input back unchanged. In the sub snapshot and wipe snapshot rows one
    // flag byte is bit-reversed as well, 0x40 to 0x02, at an index that depends on the command:
    // byte 5 for 0x52, byte 6 or 7 for the others.
    Bytes in, out;
  } cases[] = {
      {"bus read", {10, 0, 5, 2, 0x00, 0, 1, 7}, {10, 0, 5, 2, 0x00, 0, 1, 7}},
      {"key status read", {10, 0, 5, 3, 0x1E, 4, 1, 5}, {10, 0, 5, 3, 0x1E, 4, 1, 5}},
      {"crosspoint-hold write", {10, 5, 0, 0xA1, 0xB7, 2, 1, 1}, {10, 0, 5, 0xA1, 0xB7, 2, 1, 1}},
      {"editor interface", {3, 4, 0x20, 0x92, 0x1B, 1}, {3, 4, 0x20, 0x92, 0x1B, 1}},
      {"AUX mode", {10, 0, 4, 0x80, 0x1E, 0x0D, 5}, {10, 0, 4, 0x80, 0x1E, 0x0D, 5}},
      {"clip store 1 channel", {10, 0, 4, 0x40, 0x03, 2, 7}, {10, 0, 4, 0x40, 0x03, 2, 7}},
      {"clip store 2 channel", {10, 0, 4, 0x41, 0x03, 2, 7}, {10, 0, 4, 0x41, 0x03, 2, 7}},
      {"clip store 2 common 01", {10, 0, 3, 0x41, 0x01, 1}, {10, 0, 3, 0x41, 0x01, 1}},
      {"clip store 2 common 02", {10, 0, 4, 0x41, 0x01, 2, 19}, {10, 0, 4, 0x41, 0x01, 2, 19}},
      {"DME monitor", {10, 0, 4, 0xA0, 0x23, 0, 0}, {10, 0, 4, 0xA0, 0x23, 0, 0}},
      {"DME image button", {10, 0, 5, 0xA0, 0x2A, 0, 2, 0x61}, {10, 0, 5, 0xA0, 0x2A, 0, 2, 0x61}},
      {"snapshot undo status", {10, 0, 2, 0xA2, 0x12}, {10, 0, 2, 0xA2, 0x12}},
      {"sub snapshot undo", {10, 0, 7, 0xA2, 0x52, 0x40, 3, 0, 0x24, 0}, {10, 0, 7, 0xA2, 0x52, 0x02, 3, 0, 0x24, 0}},
      {"... built low byte first", {10, 7, 0, 0xA2, 0x52, 0x40, 3, 0, 0x24, 0},
       {10, 0, 7, 0xA2, 0x52, 0x02, 3, 0, 0x24, 0}},
      {"sub snapshot label", {10, 0, 8, 0xA2, 0x53, 0x0D, 5, 0x40, 3, 0, 0x24},
       {10, 0, 8, 0xA2, 0x53, 0x0D, 5, 0x02, 3, 0, 0x24}},
      {"sub snapshot current register", {10, 0, 7, 0xA2, 0x53, 0x0E, 0x40, 3, 0, 0x24},
       {10, 0, 7, 0xA2, 0x53, 0x0E, 0x02, 3, 0, 0x24}},
      {"sub snapshot empty map", {10, 0, 7, 0xA2, 0x53, 0x80, 0x40, 3, 0, 0x24},
       {10, 0, 7, 0xA2, 0x53, 0x80, 0x02, 3, 0, 0x24}},
      {"sub snapshot lock map", {10, 0, 7, 0xA2, 0x53, 0x88, 0x40, 3, 0, 0x24},
       {10, 0, 7, 0xA2, 0x53, 0x88, 0x02, 3, 0, 0x24}},
      {"wipe snapshot values", {10, 0, 8, 0xA2, 0x55, 0, 5, 0x40, 3, 0, 0x24},
       {10, 0, 8, 0xA2, 0x55, 0, 5, 0x02, 3, 0, 0x24}},
      {"DME-wipe snapshot values", {10, 8, 0, 0xA2, 0x56, 0, 5, 0x40, 3, 0, 0x25},
       {10, 0, 8, 0xA2, 0x56, 0, 5, 0x02, 3, 0, 0x25}},
      {"crosspoint hold read", {10, 0, 4, 0xA1, 0x37, 0x83, 5}, {10, 0, 4, 0xA1, 0x37, 0x83, 5}},
      {"primary information read", {10, 0, 6, 0xA1, 0x30, 0, 1, 0x01, 0x2C}, {10, 0, 6, 0xA1, 0x30, 0, 1, 0x01, 0x2C}},
      {"name read", {10, 0, 5, 0xA1, 0x35, 1, 0x7B, 0x01}, {10, 0, 5, 0xA1, 0x35, 1, 0x7B, 0x01}},
      {"colour read", {10, 0, 5, 0xA1, 0x39, 0, 0x04, 0x8F}, {10, 0, 5, 0xA1, 0x39, 0, 0x04, 0x8F}},
      {"transition setup read", {10, 0, 5, 0xA1, 0x12, 0x02, 3, 2}, {10, 0, 5, 0xA1, 0x12, 0x02, 3, 2}},
      {"video-processor setup read", {10, 0, 5, 0xA1, 0x20, 0x88, 0, 5}, {10, 0, 5, 0xA1, 0x20, 0x88, 0, 5}},
      {"character write", {10, 0, 7, 0xA1, 0x99, 7, 0, 0, 0, 0}, {10, 0, 7, 0xA1, 0x99, 7, 0, 0, 0, 0}},
      {"GPI output read", {10, 0, 2, 0xA4, 0x11}, {10, 0, 2, 0xA4, 0x11}},
      {"GPI input message", {10, 4, 0, 0xA4, 0x90, 0x12, 0x34}, {10, 0, 4, 0xA4, 0x90, 0x34, 0x12}},
      {"preview read", {10, 0, 2, 0x82, 0x20}, {10, 0, 2, 0x82, 0x20}},
      {"crosspoint read", {10, 0, 5, 2, 0x00, 0, 1, 5}, {10, 0, 5, 2, 0x00, 0, 1, 5}},
      {"transition rate read", {10, 0, 6, 1, 0x18, 0, 2, 0x21, 1}, {10, 0, 6, 1, 0x18, 0, 2, 0x21, 1}},
      {"resizer read", {10, 0, 7, 1, 0x63, 0, 2, 3, 0x48, 0x50}, {10, 0, 7, 1, 0x63, 0, 2, 3, 0x48, 0x50}},
      {"DME wipe read", {10, 0, 6, 1, 0x1C, 0, 1, 0x20, 3}, {10, 0, 6, 1, 0x1C, 0, 1, 0x20, 3}},
      {"DME wipe channel read", {10, 0, 7, 1, 0x2C, 0, 2, 0, 5, 3}, {10, 0, 7, 1, 0x2C, 0, 2, 0, 5, 3}},
      {"key read", {10, 0, 5, 1, 0x62, 0x89, 1, 3}, {10, 0, 5, 1, 0x62, 0x89, 1, 3}},
      {"wash read", {10, 0, 5, 1, 0x36, 0x88, 2, 4}, {10, 0, 5, 1, 0x36, 0x88, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    // Only the result and the bytes are compared here; a row that also wrote a log line would
    // still pass.
    EXPECT_EQ(Conv(1, c.in, &out), 1);
    EXPECT_EQ(out, c.out);
  }
}

// The keyer's commands for ME 1, key index 2, as the keyer functions
// build them ({count, ME, command, sub-command, half 1, key, values}
// behind protocol 10, the 16-bit count low byte first), and as the
// switcher takes them: every one with its length high byte first, field
// rules where the item has them, and none of them reported.
TEST_F(EndianTest, KeyerCommandsLeaveInWireOrder) {
  const struct {
    const char* what;
    // Every input starts with the count low byte first, so 6, 0 must leave as 0, 6. The count
    // covers the bytes from index 3 on.
    Bytes in, out;
  } cases[] = {
      {"key type 225/5", {10, 6, 0, 1, 0xE1, 5, 1, 2, 1}, {10, 0, 6, 1, 0xE1, 5, 1, 2, 1}},
      {"source 225/1", {10, 6, 0, 1, 0xE1, 1, 1, 2, 8}, {10, 0, 6, 1, 0xE1, 1, 1, 2, 8}},
      {"matte fill 225/0", {10, 7, 0, 1, 0xE1, 0, 1, 2, 2, 0}, {10, 0, 7, 1, 0xE1, 0, 1, 2, 2, 0}},
      {"kind 67: 224/4", {10, 6, 0, 1, 0xE0, 4, 1, 2, 1}, {10, 0, 6, 1, 0xE0, 4, 1, 2, 1}},
      {"kind 96: 225/18", {10, 6, 0, 1, 0xE1, 18, 1, 2, 1}, {10, 0, 6, 1, 0xE1, 18, 1, 2, 1}},
      {"kind 97: 225/19", {10, 6, 0, 1, 0xE1, 19, 1, 2, 0}, {10, 0, 6, 1, 0xE1, 19, 1, 2, 0}},
      {"kind 113: 224/2", {10, 6, 0, 1, 0xE0, 2, 1, 2, 1}, {10, 0, 6, 1, 0xE0, 2, 1, 2, 1}},
      {"soft edge 225/20", {10, 6, 0, 1, 0xE1, 20, 1, 2, 1}, {10, 0, 6, 1, 0xE1, 20, 1, 2, 1}},
      {"edge 225/6", {10, 6, 0, 1, 0xE1, 6, 1, 2, 2}, {10, 0, 6, 1, 0xE1, 6, 1, 2, 2}},
      {"sample mark 226/0", {10, 6, 0, 1, 0xE2, 0, 1, 2, 2}, {10, 0, 6, 1, 0xE2, 0, 1, 2, 2}},
      {"colour cancel 226/3", {10, 6, 0, 1, 0xE2, 3, 1, 2, 1}, {10, 0, 6, 1, 0xE2, 3, 1, 2, 1}},
      {"key active 226/10", {10, 6, 0, 1, 0xE2, 10, 1, 2, 1}, {10, 0, 6, 1, 0xE2, 10, 1, 2, 1}},
      {"resizer 227/0 group 24", {10, 8, 0, 1, 0xE3, 0, 1, 2, 24, 0, 1}, {10, 0, 8, 1, 0xE3, 0, 1, 2, 24, 0, 1}},
      {"rotation 227/0 group 40", {10, 8, 0, 1, 0xE3, 0, 1, 2, 40, 255, 65},
       {10, 0, 8, 1, 0xE3, 0, 1, 2, 40, 255, 65}},
      {"show key 146/0", {10, 6, 0, 1, 0x92, 0, 1, 2, 1}, {10, 0, 6, 1, 0x92, 0, 1, 2, 1}},
      {"key type hold 161/132", {10, 5, 0, 0xA1, 0x84, 2, 2, 20}, {10, 0, 5, 0xA1, 0x84, 2, 2, 20}},
      {"external DME 160/168", {10, 5, 0, 0xA0, 0xA8, 0, 1, 2}, {10, 0, 5, 0xA0, 0xA8, 0, 1, 2}},
      {"frame memory feed 160/169", {10, 5, 0, 0xA0, 0xA9, 0, 1, 66}, {10, 0, 5, 0xA0, 0xA9, 0, 1, 66}},
      // flags 0x10 (one channel) -> 0x01; the pair bytes' nibbles exchanged
      {"DME assign 160/162", {10, 8, 0, 0xA0, 0xA2, 0, 1, 66, 0x10, 0xF3, 0xFF},
       {10, 0, 8, 0xA0, 0xA2, 0, 1, 66, 0x01, 0x3F, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for each row, because the check at the end of the loop body counts all captured lines
    // and would blame this row for an earlier one's message.
    SyslogCapture::Clear();
    Bytes out;
    EXPECT_EQ(Conv(1, c.in, &out), 1);
    EXPECT_EQ(out, c.out);
    // An unlisted command also returns 1 and may come back unchanged, so silence is the only sign
    // that the converter really knows the command.
    EXPECT_EQ(SyslogCapture::lines().size(), 0u) << SyslogCapture::lines()[0].second;
  }
}

// Whatever the group and command: a read request (command bit 7 clear)
// whose length is already high byte first keeps it.
TEST_F(EndianTest, NoReadRequestHasItsWireOrderLengthTurned) {
  // Replaces the fixture's capture with a sink that drops everything, because the sweep runs into
  // many unlisted commands and their messages would pile up in memory. TearDown takes this sink
  // out again.
  xsys_set_sink([](int, const char*) {});
  const uint8_t groups[] = {0x00, 0x05, 0x3F, 0x40, 0x41, 0x80, 0x82, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  int checked = 0;
  // Three groups up to 0x3F run with all 256 values of byte 5 and the other ten with every third
  // one, 86 values. Over 128 commands that makes 98,304 + 110,080 = 208,384 packets.
  for (uint8_t g : groups)
    for (unsigned cmd = 0; cmd < 0x80; ++cmd)
      for (unsigned b5 = 0; b5 < 256; b5 += (g <= 0x3F ? 1 : 3)) {
        Bytes in(16, 0), out;
        in[0] = 10;
        // Sixteen bytes less the three before the counted part give 13. Byte 1 stays 0 from the
        // vector's fill, so the length is already high byte first; a wrong swap would put 13 into
        // byte 1.
        in[2] = 13;
        in[3] = g;
        in[4] = static_cast<uint8_t>(cmd);
        in[5] = static_cast<uint8_t>(b5);
        // Some combinations are refused, such as group 0x40 with 1 and 9 in the two bytes after
        // it, and say nothing about the length order.
        if (Conv(1, in, &out) != 1) continue;
        ++checked;
        ASSERT_EQ(out[1], 0) << std::hex << int(g) << " " << cmd << " " << b5;
        ASSERT_EQ(out[2], 13) << std::hex << int(g) << " " << cmd << " " << b5;
      }
  // Guards the skip above: if the converter began to refuse most packets, the loop would pass with
  // hardly anything checked.
  EXPECT_GT(checked, 100000);
}

// Tries all 65,536 pairs, because the rule spreads the bits of both bytes over each other and
// neither can be tested alone.
TEST_F(EndianTest, SdpParameterPairRoundTrips) {
  for (unsigned h = 0; h < 256; ++h)
    for (unsigned g = 0; g < 256; ++g) {
      Bytes in = {8, 6, 1, 0x40, static_cast<uint8_t>(h), static_cast<uint8_t>(g), 0, 0};
      Bytes out;
      ASSERT_EQ(Conv(3, in, &out), 1);
      // the C0 answer's fix-up
      unsigned hh = out[4], gg = out[5];
      // The high nibbles of the two wire bytes rebuild the first panel byte. Panel 0x12, 0x34 must
      // travel as 0x14, 0x2C: 0x10 from the first and 2 from the second give 0x12.
      unsigned b4 = (hh & 0xF0) | gg >> 4;
      // The low nibble comes straight from the first wire byte; the second wire byte's low nibble
      // returns with its bit pairs exchanged. In the same example 4 is kept and 0xC becomes 0x30,
      // giving 0x34.
      unsigned b5 = (hh & 0x0F) | ((gg << 6) & 0xC0) | ((gg << 2) & 0x30);
      ASSERT_EQ(b4, h);
      ASSERT_EQ(b5, g);
    }
}

// Uses packets that end before or inside a field. The aux row has five bytes while its source
// occupies bytes 4 and 5, so one byte is there and one is missing: cut, and logged. The FM row of
// seven bytes ends well before bytes 14 and 15, so nothing is reported.
TEST_F(EndianTest, ShortPacketsAreBoundedAndLogged) {
  struct {
    const char* what;
    int host;
    Bytes in;
    bool logged;  // a field cut in two by the end; wholly behind it: silent
  } cases[] = {
      {"VUR2 aux with one source byte", 1, {3, 3, 0x30, 0x80, 0x08}, true},
      {"FM C0 swap 14-15, cut", 1, {3, 13, 0x14, 0xC0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E}, true},
      {"FM C0 swap 14-15, behind", 1, {3, 5, 0x14, 0xC0, 0x01, 0, 0}, false},
      {"ROV3 E400 reverse 11-14", 1, {10, 0, 9, 0x00, 0xE4, 0, 0, 0, 0, 0x40, 0, 1}, true},
      {"ROV3 SYSTEM B0 swaps", 1, {10, 5, 0, 0xA1, 0xB0, 0, 0, 1}, true},
      {"SDP C0 reverse 6-9", 3, {8, 5, 1, 0xC0, 0, 0, 1}, true},
      // A read request of the walk: header and item, no data.
      {"VUR2 CCR read request", 1, {3, 3, 0x17, 0x54, 0x0C}, false},
      {"VUR2 setup read request", 1, {3, 3, 0x20, 0x1E, 0x04}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyslogCapture::Clear();
    Bytes out;
    // Even a cut field leaves the result at 1, so a caller learns of it from the log alone.
    EXPECT_EQ(Conv(c.host, c.in, &out), 1);
    EXPECT_EQ(c.logged, SyslogCapture::Has("past the end of a"));
    // The FM row is left out because its command 0xC0 has bit 7 set and so is no read request; the
    // other silent rows are reads and must come back byte for byte.
    if (!c.logged && c.in[2] != 0x14) {
      EXPECT_EQ(c.in, out) << "a read request goes out as it is";
    }
  }
  // Over 1,024 bytes: refused before anything is read.
  Bytes big(1025, 0);
  // Protocol byte 1 passes unchanged at host 1 in the vectors above, so a refusal here points to
  // the size, one byte over the limit, and not to the contents.
  big[0] = 1;
  Bytes out;
  SyslogCapture::Clear();
  EXPECT_EQ(Conv(1, big, &out), 0);
  EXPECT_TRUE(SyslogCapture::Has("1025 bytes refused"));
}

}  // namespace
