// Packet link without sockets: addresses and ports, the frame budget of
// the per-field assembly, and the receive parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ringbuf.h"
#include "common/sysenv.h"
#include "common/xsys.h"
#include "duv/duv.h"
#include "duv/duv_frame.h"
#include "testutil.h"

using Bytes = std::vector<uint8_t>;
using testutil::SyslogCapture;

namespace {

// Runs the parts of the packet link that need no socket against tables of expected results. The
// address test takes node names to IPv4 addresses, back to names and on to loopback ports. The
// assembly test fills an urgent and a message ring, calls duv_assemble once per field and lets
// Split reduce the frame to types and lengths. The parser test feeds raw reads to packet_store,
// which hands payload to a Sink and carries unfinished bytes over through kept.
TEST(DuvAddrTest, NamesAddressesAndPorts) {
  // Pins the offset, since a value already in the environment would shift the ports checked below.
  setenv("KESMUND_PORT_OFFSET", "0", 1);
  SysEnv_Load(true);
  struct {
    const char* name;
    uint32_t addr;
  } names[] = {
      {"SWR001L001", 0x7F010201u}, {"PNL001L003", 0x7F010103u}, {"SWR001L002", 0x7F010202u},
      {"DME002C005", 0x0A020305u}, {"PNL063P254", 0x0A7F01FEu}, {"DBG0000007", 0xC0A80007u},
      {"DBG1234004", 0xAC147B04u}, {"vx05", 0xC0A80091u},
      // refusals: unknown category or letter, group above 63, host 0 or above 254
      {"XYZ001L001", 0}, {"SWR001Q001", 0}, {"SWR064L001", 0}, {"SWR001L000", 0}, {"SWR001L255", 0},
      {"SWR001L", 0}, {"SWR0a1L001", 0},
  };
  for (auto& n : names) EXPECT_EQ(duvGetAddr(n.name), n.addr) << n.name;

  EXPECT_EQ(duvCreateAddr("PNL", 'L', 1, 3), 0x7F010103u);
  EXPECT_EQ(duvCreateAddr("SWR", 'C', 5, 9), 0x0A050209u);
  EXPECT_EQ(duvCreateAddr("DBG", 'L', 1, 9), 0xC0A80009u);
  EXPECT_EQ(duvCreateAddr("PNL", 'L', 0x85, 9), 0xAC100509u);
  EXPECT_EQ(duvCreateAddr("PNL", 'Q', 1, 1), 0u);
  EXPECT_EQ(duvCreateAddr("ABC", 'L', 1, 1), 0u);
  EXPECT_EQ(duvCreateAddr("PNL", 'L', 1, 0), 0u);

  char out[16];
  for (uint32_t a : {0x7F010201u, 0x7F010103u, 0x0A020305u, 0xC0A80007u, 0xAC147B04u}) {
    ASSERT_EQ(duvGetName(out, a), 0) << std::hex << a;
    EXPECT_EQ(duvGetAddr(out), a) << out;
  }
  // Puts a real name in the buffer first, so that the empty string after the failed call shows
  // that the failure clears it.
  duvGetName(out, 0x7F010201u);
  EXPECT_STREQ(out, "SWR001L001");
  EXPECT_EQ(duvGetName(out, 0x08080808u), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(duvGetName(out, 0xAC1F0001u), -1);  // 172.31: no one-digit name

  EXPECT_EQ(duvGetGroup("SWR001L001"), 1);
  EXPECT_EQ(duvGetGroup("SWR063L001"), 63);
  EXPECT_EQ(duvGetGroup("SWR01L001"), 0);
  EXPECT_EQ(duvStr2Category("SCS001L001"), 14);
  EXPECT_EQ(duvStr2Category("XYZ"), -1);

  // Loopback ports: PNL001L003 listens on 8113, binds 8013 and reaches the
  // switcher on 8121; a connection from source port 8021 is 127.1.2.1.
  EXPECT_EQ(duvListenPort(0x7F010103u), 8113);
  EXPECT_EQ(duvSourcePort(0x7F010103u), 8013);
  EXPECT_EQ(duvListenPort(0x7F010201u), 8121);
  EXPECT_EQ(duvAddrFromSourcePort(8021, 1), 0x7F010201u);
  EXPECT_EQ(duvListenPort(0x0A010201u), 8000);
  // The offset applies both ways: 8113 + 2400 = 10513, and source port 10421 - 2400 = 8021 is the
  // switcher again. The variable stays set in the process after this test.
  setenv("KESMUND_PORT_OFFSET", "2400", 1);
  SysEnv_Load(true);
  EXPECT_EQ(duvListenPort(0x7F010103u), 10513);
  EXPECT_EQ(duvAddrFromSourcePort(10421, 1), 0x7F010201u);

  EXPECT_STREQ(duvStrError(0), "OK");
  EXPECT_STREQ(duvStrError(-1), "Invalid arguent");
  EXPECT_STREQ(duvStrError(-17), "CML status failed (DUV COM reboot)");
  EXPECT_STREQ(duvStrError(-20), "Undefined error");
  EXPECT_STREQ(duvStrError(3), "Undefined error");
  EXPECT_EQ(duvPrintErrorMsg(-5), 0);
  EXPECT_EQ(duvPrintErrorMsg(-44), -19);
  const char* v = nullptr;
  duvVersion(&v);
  EXPECT_STREQ(v, "V2.2.1");
}

// Rings the way duvConnect lays them out on its buffers.
struct Rings {
  uint8_t send[4096];
  uint32_t index[256];
  ringbuf p, v;
  Rings() {
    // The urgent ring gets the first 1,024 bytes and the message ring the upper 2,048; the areas
    // must not overlap, or one ring would overwrite the other.
    ringbuf_init(&p, send, 1024);
    ringbuf_init_i(&v, index, sizeof index, send + 2048, sizeof send - 2048);
  }
};

// The frames in a buffer as (type, payload length) pairs.
std::vector<std::pair<char, int>> Split(const uint8_t* f, int len) {
  std::vector<std::pair<char, int>> out;
  for (int pos = 0; pos + 4 <= len;) {
    int l = f[pos + 2] << 8 | f[pos + 3];
    out.emplace_back(static_cast<char>(f[pos]), l - 4);
    // The length counts the 4 header bytes. A shorter one is still listed, as a negative payload,
    // but ends the walk: a length of 0 would leave pos in place and loop forever.
    if (l < 4) break;
    pos += l;
  }
  return out;
}

// The budget is 1,024 payload bytes a field, urgent bytes first, and a message goes whole or
// waits: 1000 urgent bytes leave 24, so the 100-byte message moves to the next field. The rings
// live through a case's fields, so what one leaves over shows in the next.
TEST(DuvFrameTest, AssemblyKeepsTheFieldBudget) {
  using Fields = std::vector<std::vector<std::pair<char, int>>>;
  struct {
    const char* what;
    int urgent;
    std::vector<int> messages;
    Fields fields;
  } cases[] = {
      {"nothing queued: an empty 'p' every field", 0, {}, {{{'p', 0}}, {{'p', 0}}}},
      {"1000 urgent, a 100-byte message waits a field", 1000, {100}, {{{'p', 1000}}, {{'p', 0}, {'v', 100}}}},
      {"two 500-byte messages share one 'v'", 0, {500, 500}, {{{'p', 0}, {'v', 1000}}, {{'p', 0}}}},
      {"three 400-byte messages: two now, one next", 0, {400, 400, 400},
       {{{'p', 0}, {'v', 800}}, {{'p', 0}, {'v', 400}}}},
      {"1,023 urgent bytes leave room for 1", 1023, {1, 2}, {{{'p', 1023}, {'v', 1}}, {{'p', 0}, {'v', 2}}}},
      {"a 1024-byte message alone", 0, {1024}, {{{'p', 0}, {'v', 1024}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rings r;
    Bytes urgent(static_cast<size_t>(c.urgent), 0x55);
    if (c.urgent) ringbuf_write(&r.p, urgent.data(), urgent.size());
    for (int m : c.messages) {
      Bytes msg(static_cast<size_t>(m), static_cast<uint8_t>(m));
      ASSERT_EQ(ringbuf_write_i(&r.v, msg.data(), msg.size()), m);
    }
    for (auto& want : c.fields) {
      // The 8 spare bytes keep frame[len] inside the array even at the full kDuvFrameMax; the 0xEE
      // fill shows whether the byte after the frame was written.
      uint8_t frame[kDuvFrameMax + 8];
      memset(frame, 0xEE, sizeof frame);
      int len = duv_assemble(frame, 0, &r.p, &r.v, 101, "test");
      ASSERT_GT(len, 0);
      ASSERT_LE(len, static_cast<int>(kDuvFrameMax));
      EXPECT_EQ(frame[len], 0xEE);
      EXPECT_EQ(Split(frame, len), want);
    }
  }
  // The flags byte carries the status.
  Rings r;
  uint8_t frame[kDuvFrameMax];
  ASSERT_EQ(duv_assemble(frame, 16, &r.p, &r.v, 101, "test"), 4);
  EXPECT_EQ(Bytes(frame, frame + 4), (Bytes{'p', 16, 0, 4}));
}

// Takes the place of the receive ring behind packet_store's callback. Put accepts a payload whole
// or refuses it with -1 before storing a byte.
struct Sink {
  Bytes got;
  size_t room = 1 << 20;
  static int Put(void* ctx, const uint8_t* p, size_t n) {
    auto* s = static_cast<Sink*>(ctx);
    if (s->got.size() + n > s->room) return -1;
    s->got.insert(s->got.end(), p, p + n);
    return 0;
  }
};

// Status 16 reports an illegal header, which costs the rest of the buffer but not the frames
// stored before it. In the table, 0x0405 is 1029, one more than a header plus 1,024 payload bytes.
TEST(DuvFrameTest, ParserTable) {
  SyslogCapture::Clear();
  xsys_set_sink(SyslogCapture::sink);
  struct {
    const char* what;
    std::vector<Bytes> reads;
    Bytes stored;
    int status;  // of the last read
    size_t kept;
  } cases[] = {
      {"one frame", {{'p', 0, 0, 6, 1, 2}}, {1, 2}, 0, 0},
      {"two frames in one read", {{'p', 0, 0, 5, 1, 'v', 0, 0, 6, 2, 3}}, {1, 2, 3}, 0, 0},
      {"a frame in two reads is stored once", {{'p', 0, 0, 7, 1}, {2, 3}}, {1, 2, 3}, 0, 0},
      {"header split over reads", {{'p', 0}, {0, 5, 9}}, {9}, 0, 0},
      {"incomplete tail kept", {{'p', 0, 0, 5, 1, 'v', 0}}, {1}, 0, 2},
      {"'p' of length 3 drops the rest of the buffer", {{'p', 0, 0, 5, 1, 'p', 0, 0, 3, 'p', 0, 0, 5, 2}}, {1}, 16, 0},
      {"'p' of length 1029 drops the buffer", {{'p', 0, 0x04, 0x05, 1}}, {}, 16, 0},
      {"'V' of length 8 is accepted", {{'V', 0, 0, 8, 1, 2, 3, 4}}, {1, 2, 3, 4}, 0, 0},
      {"'V' of length 7 is not", {{'V', 0, 0, 7, 1, 2, 3}}, {}, 16, 0},
      {"empty 'i' and 'v'", {{'i', 3, 0, 4, 'v', 0, 0, 4}}, {}, 0, 0},
      {"unknown type", {{'q', 0, 0, 4}}, {}, 16, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sink s;
    uint8_t buf[8192];
    size_t kept = 0;
    int st = 0;
    for (const Bytes& r : c.reads) {
      // New bytes go in behind those left over by the previous call, which must stand at the start
      // of buf. For the split header 2 bytes are kept, 3 are added and the second call sees 5.
      memcpy(buf + kept, r.data(), r.size());
      st = packet_store(buf, kept + r.size(), &kept, Sink::Put, &s, 101, "127.1.2.1");
    }
    EXPECT_EQ(s.got, c.stored);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(kept, c.kept);
  }
  EXPECT_TRUE(SyslogCapture::Has("DUV [pkts] 101:127.1.2.1: illegal header: 70 00 00 03", 3));
  // A full receive ring drops the whole buffer.
  Sink small;
  small.room = 2;
  uint8_t buf[16] = {'p', 0, 0, 6, 1, 2, 'p', 0, 0, 5, 3};
  size_t kept = 0;
  // The first frame's 2 bytes fill the room exactly; the second frame's single byte is refused,
  // which gives 3 and keeps nothing for a retry.
  EXPECT_EQ(packet_store(buf, 11, &kept, Sink::Put, &small, 101, "x"), 3);
  EXPECT_EQ(kept, 0u);
  EXPECT_EQ(small.got, (Bytes{1, 2}));
  xsys_set_sink(nullptr);
}

}  // namespace
