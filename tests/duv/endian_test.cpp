// Byte-order conversion: documented vectors, round trips against the
// decoders' own formulas, and the bound on short packets.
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

class EndianTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SyslogCapture::Clear();
    xsys_set_sink(SyslogCapture::sink);
  }
  void TearDown() override { xsys_set_sink(nullptr); }

  // Converts into a buffer with slack and checks the slack stays untouched.
  static int Conv(int host, const Bytes& in, Bytes* out) {
    std::vector<uint8_t> buf(in.size() + kDuvConvSlack, 0xEE);
    int r = EndianConvert(host, in.data(), buf.data(), static_cast<uint16_t>(in.size()));
    for (size_t i = in.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "slack byte " << i;
    out->assign(buf.begin(), buf.begin() + static_cast<long>(in.size()));
    return r;
  }
};

struct Vector {
  const char* what;
  int host;
  Bytes in;
  Bytes out;
  int result;
  const char* log;  // a line that must be written, or null for none
};

TEST_F(EndianTest, DocumentedVectors) {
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
      {"ROV3 CS2 01 02 refused quietly", 1, {10, 0, 3, 0x41, 1, 2}, {10, 0, 3, 0x41, 1, 2}, 0, nullptr},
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
    if (c.log)
      EXPECT_TRUE(SyslogCapture::Has(c.log, 3));
    else
      EXPECT_EQ(SyslogCapture::lines().size(), 0u) << SyslogCapture::lines()[0].second;
  }
}

TEST_F(EndianTest, LayoutTokens) {
  struct {
    const char* layout;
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
    Bytes b = {0, 1, 2, 3, 4, 5, 6, 7};
    PktSpan s(b.data(), b.size());
    EXPECT_EQ(EndianConvert_Exec(c.layout, s, c.start), 1);
    EXPECT_EQ(b, c.out);
  }
  // A layout running past the packet stops at its end and says so.
  Bytes b = {0, 1, 2, 3};
  PktSpan s(b.data(), b.size());
  EndianConvert_B2_B1_B1_B1_B1_B1_B1_B1_B2(s);
  EXPECT_EQ(b, (Bytes{0, 2, 1, 3}));
  EXPECT_TRUE(SyslogCapture::Has("past the end of a 4-byte packet"));
}

TEST_F(EndianTest, BitReverse) {
  EXPECT_EQ(bitreverse(1u), 0x80000000u);
  EXPECT_EQ(bitreverse(0x12345678u), 0x1E6A2C48u);
  for (unsigned x = 0; x < 256; ++x) EXPECT_EQ(bitreverse(x) >> 24, PktBitrev8(static_cast<uint8_t>(x)));
}

// The decoders' inverse of the source conversion (wire word W to panel v).
uint16_t SourceBack(uint8_t hi, uint8_t lo) {
  unsigned w = hi << 8 | lo;
  return static_cast<uint16_t>(((w & 0x3FFF) << 2) + ((w >> 15) & 1) + 2 * ((w >> 14) & 1));
}

TEST_F(EndianTest, SourceConversionRoundTrips) {
  struct Kind {
    const char* what;
    int host;
    Bytes tmpl;
    size_t at;
  } kinds[] = {
      {"VUR2 aux", 1, {3, 4, 0x30, 0x85, 0, 0}, 4},
      {"ROV3 8000", 2, {10, 7, 0, 1, 0x80, 0, 0, 5, 0, 0}, 8},
      {"SDP B0", 3, {8, 6, 1, 0xB0, 0, 3, 0, 0}, 6},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    for (unsigned src = 0; src < 0x4000; ++src)
      for (unsigned flags = 0; flags < 4; ++flags) {
        Bytes in = k.tmpl;
        unsigned v = src << 2 | flags;
        in[k.at] = static_cast<uint8_t>(v);
        in[k.at + 1] = static_cast<uint8_t>(v >> 8);
        Bytes out;
        ASSERT_EQ(Conv(k.host, in, &out), 1);
        ASSERT_EQ(out[k.at] & 0x3F, (src >> 8) & 0x3F);
        ASSERT_EQ(SourceBack(out[k.at], out[k.at + 1]), v);
      }
  }
}

TEST_F(EndianTest, FieldRoundTrips) {
  struct Case {
    const char* what;
    int host;
    Bytes tmpl;
    size_t at;
    uint8_t (*decode)(uint8_t wire);
  } cases[] = {
      // next transition: the decoder rotates byte 7 right by 2
      {"ROV3 9000 byte 7", 1, {10, 7, 0, 0, 0x90, 0, 0, 0, 0, 0}, 7,
       [](uint8_t c) { return static_cast<uint8_t>(c >> 2 | c << 6); }},
      {"ROV3 9E03 pair reverse", 1, {10, 7, 0, 0, 0x9E, 3, 0, 0, 0, 0}, 8,
       [](uint8_t c) { return static_cast<uint8_t>((c & 3) << 6 | (c & 0x0C) << 2 | (c & 0x30) >> 2 | c >> 6); }},
      {"ROV3 9C00 nibble", 1, {10, 8, 0, 0, 0x9C, 0, 0, 0, 0, 0, 0}, 9,
       [](uint8_t c) { return static_cast<uint8_t>(c << 4 | c >> 4); }},
      // DME monitor: x7..x4 = c3..c0, x3..x1 = c6..c4, x0 = c7
      {"ROV3 A0 A3 byte 7", 1, {10, 7, 0, 0xA0, 0xA3, 0, 0, 0, 0, 0}, 7,
       [](uint8_t c) { return static_cast<uint8_t>((c & 0x0F) << 4 | ((c >> 4) & 7) << 1 | c >> 7); }},
      {"ROV3 A0 A3 byte 9", 1, {10, 7, 0, 0xA0, 0xA3, 0, 0, 0, 0, 0}, 9,
       [](uint8_t c) { return static_cast<uint8_t>((c & 0x0F) << 4 | ((c >> 4) & 7) << 1 | c >> 7); }},
      {"ROV3 A0 A3 byte 6", 1, {10, 7, 0, 0xA0, 0xA3, 0, 0, 0, 0, 0}, 6,
       [](uint8_t c) { return static_cast<uint8_t>(c << 3 | c >> 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned x = 0; x < 256; ++x) {
      Bytes in = c.tmpl;
      in[c.at] = static_cast<uint8_t>(x);
      Bytes out;
      ASSERT_EQ(Conv(c.host, in, &out), 1);
      ASSERT_EQ(c.decode(out[c.at]), x);
    }
  }
}

TEST_F(EndianTest, SdpParameterPairRoundTrips) {
  for (unsigned h = 0; h < 256; ++h)
    for (unsigned g = 0; g < 256; ++g) {
      Bytes in = {8, 6, 1, 0x40, static_cast<uint8_t>(h), static_cast<uint8_t>(g), 0, 0};
      Bytes out;
      ASSERT_EQ(Conv(3, in, &out), 1);
      // the C0 answer's fix-up
      unsigned hh = out[4], gg = out[5];
      unsigned b4 = (hh & 0xF0) | gg >> 4;
      unsigned b5 = (hh & 0x0F) | ((gg << 6) & 0xC0) | ((gg << 2) & 0x30);
      ASSERT_EQ(b4, h);
      ASSERT_EQ(b5, g);
    }
}

TEST_F(EndianTest, ShortPacketsAreBoundedAndLogged) {
  struct {
    const char* what;
    int host;
    Bytes in;
  } cases[] = {
      {"VUR2 aux with one source byte", 1, {3, 3, 0x30, 0x80, 0x08}},
      {"FM C0 swap 14-15", 1, {3, 5, 0x14, 0xC0, 0x01, 0, 0}},
      {"ROV3 E400 reverse 11-14", 1, {10, 0, 9, 0x00, 0xE4, 0, 0, 0, 0, 0x40, 0, 1}},
      {"ROV3 SYSTEM B0 swaps", 1, {10, 5, 0, 0xA1, 0xB0, 0, 0, 1}},
      {"SDP C0 reverse 6-9", 3, {8, 5, 1, 0xC0, 0, 0, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyslogCapture::Clear();
    Bytes out;
    EXPECT_EQ(Conv(c.host, c.in, &out), 1);
    EXPECT_TRUE(SyslogCapture::Has("past the end of a"));
  }
  // Over 1,024 bytes: refused before anything is read.
  Bytes big(1025, 0);
  big[0] = 1;
  Bytes out;
  SyslogCapture::Clear();
  EXPECT_EQ(Conv(1, big, &out), 0);
  EXPECT_TRUE(SyslogCapture::Has("1025 bytes refused"));
}

}  // namespace
