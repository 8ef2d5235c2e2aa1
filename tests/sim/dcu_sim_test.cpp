// The DCU and serial editor stand-ins against a small listener that speaks
// the panel's side of the DCU link from its tables: the 16-byte header
// {8, 0, host id, length} (32-bit little-endian words), the hello
// 05 00 02 00 40 with host id unit + 2, and DCP packets {05, count (most
// significant byte first), device, command, data}.  Every expected byte
// string is worked by hand.
#include <string>
#include <vector>

#include "dcu_sim.h"
#include "editor_sim.h"
#include "sim/dcu_link.h"

namespace {

using namespace dcutest;

TEST_F(DcuLink, WaitsForTheHelloThenIdentifies) {
  struct Case {
    const char* name;
    int number;
    dcusim::Ident ident;
    Bytes frame;
  };
  // DCU n answers with host id n + 2, so DCU 3 gives Header(5, 6). By F7 the number is the last
  // byte of the packet; by C0 that byte is 00 and the header's host id alone tells which DCU it
  // is.
  const Case cases[] = {
      {"DCU 3 by F7", 3, dcusim::Ident::F7, Cat({Header(5, 6), {0x05, 0x00, 0x03, 0x00, 0xF7, 0x03}})},
      {"DCU 1 by F7", 1, dcusim::Ident::F7, Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF7, 0x01}})},
      {"DCU 3 by C0 and its host id", 3, dcusim::Ident::C0, Cat({Header(5, 6), {0x05, 0x00, 0x03, 0x00, 0xC0, 0x00}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dcusim::DcuConfig cfg;
    cfg.number = c.number;
    cfg.ident = c.ident;
    Start(cfg);
    // Before the hello it answers, but does not identify.
    Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x71}}));
    EXPECT_EQ(NextFrame(), Cat({Header(uint32_t(c.number + 2), 6), {0x05, 0x00, 0x03, 0x00, 0xF1, 0x43}}));
    EXPECT_FALSE(dcu_->Identified());
    Write(kHello);
    EXPECT_EQ(NextFrame(), c.frame);
    EXPECT_TRUE(dcu_->Identified());
    EXPECT_EQ(dcu_->Hellos(), 1);
    EXPECT_TRUE(dcu_->Anomalies().empty()) << dcusim::Describe(*dcu_);
    close(conn_);
    // TearDown closes conn_ when it is not negative. Without the reset, a Start that fails before
    // its accept would leave the old descriptor to be closed twice.
    conn_ = -1;
    // Bytes left over from this connection would otherwise be cut as the head of the next case's
    // first frame.
    rx_.clear();
  }
}

// Most requests come back with 80 added to the command, such as 48 to C8 and 71 to F1. The serial
// mode set is different: B0 is answered with F0, which is 40 more.
TEST_F(DcuLink, RequestsAreAnsweredWithTheirCommandPlus80) {
  dcusim::DcuConfig cfg;
  cfg.number = 2;  // host id 4
  Start(cfg);
  Greet();
  // Input i is bit i % 8 of byte i / 8, so these two bits are inputs 0 and 71, the two ends of the
  // nine bytes.
  const uint8_t gpi[9] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  // The state is written directly because SetGpiInputs on an identified link would push a C8 frame
  // of its own, ahead of the first answer.
  memcpy(dcu_->State().gpi, gpi, 9);
  // Four different bytes show that the hours go out most significant byte first. The index 2 is
  // the data byte of the 73 request below.
  dcu_->State().hours[2] = 0x01020304;
  struct Case {
    const char* name;
    Bytes request, answer;
  };
  // A packet's count covers device, command and data: the GPI answer has 2 + 9 = 11 = 0x0B. The
  // header's length is 3 more, for the 05 and the two count bytes.
  const Case cases[] = {
      {"GPI inputs", {0x05, 0x00, 0x02, 0x20, 0x48},
       {0x05, 0x00, 0x0B, 0x20, 0xC8, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {"option information", {0x05, 0x00, 0x02, 0x00, 0x70}, Cat({{0x05, 0x00, 0x13, 0x00, 0xF0}, Bytes(17, 0)})},
      {"reference status", {0x05, 0x00, 0x02, 0x00, 0x71}, {0x05, 0x00, 0x03, 0x00, 0xF1, 0x43}},
      {"error status", {0x05, 0x00, 0x02, 0x00, 0x72}, {0x05, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x00}},
      {"hours of fan 1", {0x05, 0x00, 0x03, 0x00, 0x73, 0x02},
       {0x05, 0x00, 0x07, 0x00, 0xF3, 0x02, 0x01, 0x02, 0x03, 0x04}},
      {"fan speed", {0x05, 0x00, 0x03, 0x00, 0x74, 0x01}, {0x05, 0x00, 0x06, 0x00, 0xF4, 0x01, 0x00, 0x00, 0x50}},
      {"temperature", {0x05, 0x00, 0x03, 0x00, 0x75, 0x00}, {0x05, 0x00, 0x06, 0x00, 0xF5, 0x00, 0x00, 0x00, 0x28}},
      {"fuse status", {0x05, 0x00, 0x02, 0x00, 0x76}, {0x05, 0x00, 0x03, 0x00, 0xF6, 0x00}},
      {"application version of slot 3", {0x05, 0x00, 0x02, 0x03, 0x72},
       {0x05, 0x00, 0x08, 0x03, 0xF2, 'A', 'P', '3', '.', '0', '0'}},
      {"boot release of slot 8", {0x05, 0x00, 0x02, 0x08, 0x71}, {0x05, 0x00, 0x05, 0x08, 0xF1, 'B', 'R', '8'}},
      {"KE39 serial mode set", {0x05, 0x00, 0x03, 0x30, 0xB0, 0x01}, {0x05, 0x00, 0x03, 0x30, 0xF0, 0x01}},
      {"serial port 5 access, after a set to 7", {0x05, 0x00, 0x02, 0x45, 0x71}, {0x05, 0x00, 0x03, 0x45, 0xF1, 0x07}},
  };
  // An answer to this set would arrive first and fail the GPI case. The value 7 has to last
  // through the loop until the final case reads it back.
  Write(Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x45, 0xB1, 0x07}}));  // a set: no answer
  for (const Case& c : cases) {
    Write(Cat({Header(3, uint32_t(c.request.size())), c.request}));
    EXPECT_EQ(NextFrame(), Cat({Header(4, uint32_t(c.answer.size())), c.answer})) << c.name;
  }
  // This looks at bytes already read and pumps nothing, so it catches an extra answer that came
  // together with the last one. Earlier extras would have shifted the frames compared in the loop.
  EXPECT_TRUE(rx_.empty()) << "one answer per request: " << Hex(rx_);
  EXPECT_TRUE(dcu_->Anomalies().empty()) << dcusim::Describe(*dcu_);
}

TEST_F(DcuLink, SilentDcuTakesButAnswersNothing) {
  Start({});
  Greet();
  dcu_->SetSilent(true);
  Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x71}}));
  Received(2);  // the hello and the request
  const uint8_t gpi[9] = {0xFF};
  dcu_->SetGpiInputs(gpi);  // no push either
  dcu_->SetSilent(false);
  Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x76}}));
  // The command byte tells the two requests apart: F6 answers 76, while an answer to 71 would be
  // F1 and a GPI push C8.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF6, 0x00}}))
      << "the first frame after the silence answers the second request";
}

TEST_F(DcuLink, GpiChangesArePushedAndPanelOutputsRecorded) {
  Start({});
  Greet();
  uint8_t gpi[9] = {};
  // Bit 2 of byte 5 is input 5 * 8 + 2 = 42.
  gpi[5] = 0x04;  // input 42
  dcu_->SetGpiInputs(gpi);
  EXPECT_EQ(NextFrame(), Cat({Header(3, 14), {0x05, 0x00, 0x0B, 0x20, 0xC8, 0, 0, 0, 0, 0, 0x04, 0, 0, 0}}));
  dcu_->SetGpiInputs(gpi);  // unchanged: nothing
  Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x76}}));
  // The fuse request serves as a marker. Frames arrive in order, so a second push would stand
  // before F6, and its absence is shown without waiting for a timeout.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF6, 0x00}}));

  // Parallel outputs: output 9 is bit 1 of byte 1; output 327 bit 7 of byte 40.
  Bytes pio = {0x05, 0x00, 0x2B, 0x20, 0x80};
  // Five head bytes and 41 data bytes hold outputs 0 to 327. The count 0x2B is 43, the 46 bytes
  // less the 05 and the count itself.
  pio.resize(46, 0);
  pio[5 + 1] = 0x02;
  // Byte 40, bit 7 is output 40 * 8 + 7 = 327, the last one the packet can carry.
  pio[5 + 40] = 0x80;
  // A serial tally answer for the editor on port 30 (an empty kind-5 line).
  const Bytes serial = {0x05, 0x00, 0x09, 0x30, 0x80, 0x00, 0x05, 0x24, 0x95, 0xFF, 0x00, 0x00};
  Write(Cat({Header(3, 46), pio, Header(3, 12), serial}));
  Received(4);
  ASSERT_EQ(dcu_->PioOutputs().size(), 1u);
  EXPECT_EQ(dcu_->PioOutputs()[0], Bytes(pio.begin() + 5, pio.end()));
  // The editor is created after its answer arrived and still finds it, because its replies come
  // from what the DCU has recorded for that device.
  dcusim::Editor editor(*dcu_, 0x30);
  ASSERT_EQ(editor.Replies().size(), 1u);
  // The six bytes 05 00 09 30 80 00 are stripped. The 05 that remains in front is the editor
  // line's own count of the five bytes after it.
  EXPECT_EQ(editor.Replies()[0], Bytes({0x05, 0x24, 0x95, 0xFF, 0x00, 0x00}));
  EXPECT_TRUE(dcusim::Editor(*dcu_, 0x31).Replies().empty());
  // The editor's request goes in through the DCU.
  editor.Send(dcusim::TallyRequest(5));
  // The four request bytes are wrapped behind device 30, C8 and 00, which makes a count of 7 and a
  // header length of 10.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 10), {0x05, 0x00, 0x07, 0x30, 0xC8, 0x00, 0x03, 0x24, 0x15, 0xFF}}));
  EXPECT_TRUE(dcu_->Anomalies().empty()) << dcusim::Describe(*dcu_);
}

TEST_F(DcuLink, WhatThePanelSendsWrongIsNoted) {
  Start({});
  Greet();
  // Host id 9 instead of 3, then a payload that is no DCP packet, then a
  // good frame that still gets through.
  Write(Cat({Header(9, 5), {0x05, 0x00, 0x02, 0x00, 0x76}, Header(3, 4), {0x05, 0x00, 0x05, 0x00},
             Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x71}}));
  // Frames with a wrong host id or a malformed payload are recorded too, so the hello and these
  // three make four.
  Received(4);
  ASSERT_EQ(dcu_->Anomalies().size(), 2u) << dcusim::Describe(*dcu_);
  EXPECT_NE(dcu_->Anomalies()[0].find("host id 9"), std::string::npos) << dcu_->Anomalies()[0];
  // The payload 05 00 05 00 announces five bytes after the count but has one.
  EXPECT_NE(dcu_->Anomalies()[1].find("not one DCP packet"), std::string::npos) << dcu_->Anomalies()[1];
  // A length beyond any packet: the rest of the stream is dropped.
  Write(Cat({Header(3, 5000), {0x05, 0x00, 0x02, 0x00, 0x71}}));
  // Five bytes follow a header that announces 5000, so the note has to come from the header alone
  // and not from a completed frame.
  ASSERT_TRUE(Until([&] { return dcu_->Anomalies().size() == 3; })) << dcusim::Describe(*dcu_);
  EXPECT_NE(dcu_->Anomalies()[2].find("frame length 5000"), std::string::npos) << dcu_->Anomalies()[2];
  // The panel closing is seen.
  close(conn_);
  conn_ = -1;
  ASSERT_TRUE(dcu_->Wait([&] { return dcu_->PeerClosed(); }));
}

TEST_F(DcuLink, FaultSwitchesShapeTheBytes) {
  dcusim::DcuConfig cfg;
  // In Manual mode the hello triggers no identification; the test sends each one itself through
  // Identify.
  cfg.ident = dcusim::Ident::Manual;
  Start(cfg);
  Write(kHello);
  Received(1);
  EXPECT_FALSE(dcu_->Identified());
  const Bytes f7 = Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF7, 0x01}});

  // Split into one-byte pieces: one write per byte, the same bytes.
  dcu_->SetSplit(1);
  // Writes() is a running total, so each check compares it with a value taken just before. One
  // identification is 16 + 6 = 22 bytes, hence 22 writes of one byte.
  size_t w0 = dcu_->Writes();
  dcu_->Identify(1);
  EXPECT_EQ(NextFrame(), f7);
  EXPECT_EQ(dcu_->Writes() - w0, f7.size());
  dcu_->SetSplit(0);

  // Three frames batched into one write, in order.
  w0 = dcu_->Writes();
  dcu_->BeginBatch();
  dcu_->Identify(2);
  dcu_->Identify(0);
  dcu_->Identify(5);
  EXPECT_EQ(dcu_->Writes(), w0) << "nothing leaves before the batch ends";
  dcu_->EndBatch();
  EXPECT_EQ(dcu_->Writes() - w0, 1u);
  // The argument of Identify lands in the last byte as given, 0 included, while the header keeps
  // host id 3.
  for (uint8_t n : {2, 0, 5}) EXPECT_EQ(NextFrame(), Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF7, n}}));

  // Any length field: negative, and beyond the panel's ring.
  dcu_->SendFrame(dcusim::BuildFrameWithLength(3, -5, {}));
  dcu_->SendFrame(dcusim::BuildFrameWithLength(3, 3000, Bytes(3000, 0x55)));
  // The length -5 is FB FF FF FF as a little-endian 32-bit word, and no payload follows it.
  const Bytes neg = {0x08, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
  Bytes big = Header(3, 3000);
  big.resize(16 + 3000, 0x55);
  // NextFrame cannot be used here: it would take FB FF FF FF as a length of about four billion and
  // wait until its time ran out. The raw stream is compared instead.
  ASSERT_TRUE(Until([&] { return rx_.size() >= neg.size() + big.size(); }));
  EXPECT_EQ(rx_, Cat({neg, big}));
}

TEST_F(DcuLink, StoppedReadingFillsThePanelsSends) {
  dcusim::DcuConfig cfg;
  cfg.rcvbuf = 4096;
  Start(cfg);
  Greet();
  // This comes after Greet, since the hello would not be read once reading has stopped.
  dcu_->SetStopReading(true);
  int small = 4096;
  setsockopt(conn_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const Bytes frame = Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x71}});
  size_t sent = 0;
  bool full = false;
  while (sent < (1u << 20)) {  // far beyond both socket buffers
    const ssize_t n = send(conn_, frame.data(), frame.size(), MSG_NOSIGNAL);
    // Start accepts the connection as non-blocking, so a full buffer is reported as an error
    // instead of hanging the test.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      full = true;
      break;
    }
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
    dcu_->Pump();
  }
  EXPECT_TRUE(full) << sent << " bytes went out";
  EXPECT_EQ(dcu_->Frames().size(), 1u) << "only the hello was read";
}

TEST(DcuEditor, FramesAndTallyAnswers) {
  // The first byte counts the bytes after it. A write sets bit 80 in its second argument (40
  // becomes C0), a read clears it (80 becomes 00), and the wide form sends 0x0105 as 01 05.
  EXPECT_EQ(dcusim::HjnXptWrite(0x00, 0x00, 0x05), Bytes({0x03, 0x00, 0x80, 0x05}));
  EXPECT_EQ(dcusim::Hjn2XptWrite(0x04, 0x40, 0x0105), Bytes({0x04, 0x04, 0xC0, 0x01, 0x05}));
  EXPECT_EQ(dcusim::XptRead(0x30, 0x80), Bytes({0x02, 0x30, 0x00}));
  EXPECT_EQ(dcusim::TallyRequest(5), Bytes({0x03, 0x24, 0x15, 0xFF}));
  EXPECT_EQ(dcusim::TallyRequest256(1), Bytes({0x03, 0x24, 0x51, 0xFF}));

  struct Case {
    const char* name;
    Bytes frame;
    bool ok;
    int sources;
    std::vector<std::pair<int, uint8_t>> bytes;  // non-zero map bytes
  };
  // The presence bits come highest first, followed by one byte per set bit in the same order. In
  // 01 80 33 44, bit 8 brings 33 for map byte 8 and bit 7 brings 44 for map byte 7. The 256-source
  // form has four presence bytes instead of two. Each refused line has a single fault, so one
  // check cannot hide another.
  const Case cases[] = {
      {"empty 128-source line", {0x05, 0x24, 0x95, 0xFF, 0x00, 0x00}, true, 128, {}},
      {"128: map bytes 15 and 0", {0x07, 0x24, 0x91, 0xFF, 0x80, 0x01, 0x11, 0x22}, true, 128, {{15, 0x11}, {0, 0x22}}},
      {"128: map bytes 8 and 7", {0x07, 0x24, 0x91, 0xFF, 0x01, 0x80, 0x33, 0x44}, true, 128, {{8, 0x33}, {7, 0x44}}},
      {"256: map bytes 31 and 0", {0x09, 0x24, 0xD1, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x55, 0x66}, true, 256,
       {{31, 0x55}, {0, 0x66}}},
      {"a presence bit without its byte", {0x06, 0x24, 0x91, 0xFF, 0x80, 0x01, 0x11}, false, 0, {}},
      {"a byte without its presence bit", {0x07, 0x24, 0x91, 0xFF, 0x80, 0x00, 0x11, 0x22}, false, 0, {}},
      {"count against the size", {0x06, 0x24, 0x95, 0xFF, 0x00, 0x00}, false, 0, {}},
      {"another EA", {0x05, 0x20, 0x95, 0xFF, 0x00, 0x00}, false, 0, {}},
      {"no FF", {0x05, 0x24, 0x95, 0x00, 0x00, 0x00}, false, 0, {}},
  };
  for (const Case& c : cases) {
    dcusim::TallyAnswer a;
    ASSERT_EQ(dcusim::DecodeTallyAnswer(c.frame, &a), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(a.sources, c.sources) << c.name;
    EXPECT_EQ(a.cmd1, c.frame[2]) << c.name;
    // All 32 bytes are compared, so a 128-source answer must also leave map bytes 16 to 31 at
    // zero.
    uint8_t want[32] = {};
    for (const auto& b : c.bytes) want[b.first] = b.second;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a.map[i], want[i]) << c.name << " map byte " << i;
  }
}

}  // namespace

// ---- serial ports and the 9-pin VTR ----------------------------------------------
// Serial data out is 05, count (the bytes after it), 40 + port, 80, 00,
// the 9-pin command; the DCU's answers are 05, count, 40 + port, C8, 00,
// the VTR's answer, and 05, count, 40 + port, C0, 00, ... for a send error.

// The panel's serial data out frame for `port` (header and packet).
Bytes SerialOutFrame(uint8_t port, const Bytes& cmd) {
  // The count takes in the device, 80, 00 and the command; the header length adds the 05 and the
  // two count bytes. For a two-byte command these are 5 and 8. The count's high byte is fixed at
  // zero, so a command may have at most 252 bytes.
  return Cat({Header(3, uint32_t(cmd.size() + 6)), {0x05, 0x00, uint8_t(cmd.size() + 3), uint8_t(0x40 + port), 0x80, 0x00},
              cmd});
}

TEST_F(DcuLink, UnitRequestIsAnsweredWithF0OrWithheld) {
  Start({});
  Greet();
  // This is the last of the 17 option bytes. It shows up at index 5 + 16 = 21 of the packet, so a
  // shortened or shifted answer would be noticed.
  dcu_->State().option[16] = 0x5A;
  // 05 00 02 00 70 -> 05 00 13 00 F0 + 17 option bytes: a count of 0x13
  // covers device, code and 17 bytes, well above the 13 the panel needs.
  Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x70}}));
  Bytes f0 = {0x05, 0x00, 0x13, 0x00, 0xF0};
  f0.resize(22, 0);
  f0[21] = 0x5A;
  EXPECT_EQ(NextFrame(), Cat({Header(3, 22), f0}));
  dcu_->SetUnitAnswer(false);
  Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x70}, Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x76}}));
  EXPECT_EQ(NextFrame(), Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF6, 0x00}}))
      << "the withheld request leaves the fuse answer first";
}

TEST_F(DcuLink, SerialOutGoesToThePortsVtrAndItsAnswerComesBackInC8) {
  Start({});
  Greet();
  dcusim::Vtr& vtr = dcu_->AttachVtr(3);
  // At 30 frames a second this is 3723 * 30 + 4 = 111694 frames. The answer gives it frames first,
  // as 04 03 02 01.
  vtr.SetTimecodeFrames(((1 * 60 + 2) * 60 + 3) * 30 + 4);  // 01:02:03:04
  const uint8_t ub[4] = {0x11, 0x22, 0x33, 0x44};
  vtr.SetUserBits(ub);
  struct Case {
    const char* name;
    Bytes out, answer;  // whole packets
  };
  // The order matters, since the VTR keeps its state from case to case. Timer 1 stays at zero
  // through the first status sense because the VTR is stopped; the one in play moves it to 01; the
  // one after stop leaves it there. In status byte 1, A0 becomes 81 in play and 20 with standby
  // off.
  const Case cases[] = {
      {"device type", {0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x00, 0x11},
       {0x05, 0x00, 0x07, 0x43, 0xC8, 0x00, 0x12, 0x11, 0x20, 0x25}},
      {"timer mode select 1", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x41, 0x36, 0x01},
       {0x05, 0x00, 0x05, 0x43, 0xC8, 0x00, 0x10, 0x01}},
      {"anti-clog timer", {0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x20, 0x55}, {0x05, 0x00, 0x05, 0x43, 0xC8, 0x00, 0x10, 0x01}},
      {"status sense: standby on, stop", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x20, 0x09},
       {0x05, 0x00, 0x0E, 0x43, 0xC8, 0x00, 0x79, 0x20, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"timer-1 sense", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x0C, 0x04},
       {0x05, 0x00, 0x09, 0x43, 0xC8, 0x00, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"LTC and user bits", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x0C, 0x11},
       {0x05, 0x00, 0x0D, 0x43, 0xC8, 0x00, 0x78, 0x04, 0x04, 0x03, 0x02, 0x01, 0x11, 0x22, 0x33, 0x44}},
      {"play", {0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x20, 0x01}, {0x05, 0x00, 0x05, 0x43, 0xC8, 0x00, 0x10, 0x01}},
      // Two fields pass with every status sense: one frame of play.
      {"status sense: play", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x20, 0x09},
       {0x05, 0x00, 0x0E, 0x43, 0xC8, 0x00, 0x79, 0x20, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"timer-1 moved", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x0C, 0x04},
       {0x05, 0x00, 0x09, 0x43, 0xC8, 0x00, 0x74, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"stop", {0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x20, 0x00}, {0x05, 0x00, 0x05, 0x43, 0xC8, 0x00, 0x10, 0x01}},
      {"standby off", {0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x20, 0x04}, {0x05, 0x00, 0x05, 0x43, 0xC8, 0x00, 0x10, 0x01}},
      {"status sense: standby off", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x20, 0x09},
       {0x05, 0x00, 0x0E, 0x43, 0xC8, 0x00, 0x79, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"timer-1 stood still", {0x05, 0x00, 0x06, 0x43, 0x80, 0x00, 0x61, 0x0C, 0x04},
       {0x05, 0x00, 0x09, 0x43, 0xC8, 0x00, 0x74, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"unknown command", {0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x20, 0x99},
       {0x05, 0x00, 0x06, 0x43, 0xC8, 0x00, 0x11, 0x12, 0x01}},
  };
  std::vector<Bytes> sent;
  for (const Case& c : cases) {
    Write(Cat({Header(3, uint32_t(c.out.size())), c.out}));
    EXPECT_EQ(NextFrame(), Cat({Header(3, uint32_t(c.answer.size())), c.answer})) << c.name;
    // The six bytes up to and including the 00 are dropped, which leaves the 9-pin command as
    // PortOut records it.
    sent.emplace_back(c.out.begin() + 6, c.out.end());
  }
  EXPECT_TRUE(rx_.empty()) << "one answer per command: " << Hex(rx_);
  EXPECT_EQ(dcu_->PortOut(3), sent);
  // The refusal of the unknown command counts as an answer like the others.
  EXPECT_EQ(dcu_->PortAnswers(3).size(), sent.size());
  EXPECT_EQ(vtr.TimerMode(), 1);
  EXPECT_TRUE(dcu_->Anomalies().empty()) << dcusim::Describe(*dcu_);
}

TEST_F(DcuLink, SendErrorsMutesAndLateAnswersPerPort) {
  Start({});
  Greet();
  dcusim::Vtr& vtr = dcu_->AttachVtr(3);
  // The DCU answers this request itself, so it marks a point in the stream: whatever a serial port
  // should not have sent would appear before it.
  const Bytes fuse_req = Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x76}});
  const Bytes fuse_ans = Cat({Header(3, 6), {0x05, 0x00, 0x03, 0x00, 0xF6, 0x00}});
  const Bytes type_ans = Cat({Header(3, 10), {0x05, 0x00, 0x07, 0x43, 0xC8, 0x00, 0x12, 0x11, 0x20, 0x25}});

  // A port with no device: 05 00 05 45 C0 00 00 11.
  Write(SerialOutFrame(5, {0x00, 0x11}));
  // A send error returns the refused command under C0, where an answer from a device comes under
  // C8.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 8), {0x05, 0x00, 0x05, 0x45, 0xC0, 0x00, 0x00, 0x11}}));
  // The send-error switch for one frame, then the VTR answers again.
  dcu_->SetSendError(3, 1);
  Write(SerialOutFrame(3, {0x41, 0x36, 0x01}));
  EXPECT_EQ(NextFrame(), Cat({Header(3, 9), {0x05, 0x00, 0x06, 0x43, 0xC0, 0x00, 0x41, 0x36, 0x01}}));
  EXPECT_EQ(vtr.TimerMode(), -1) << "a refused frame does not reach the VTR";
  Write(SerialOutFrame(3, {0x00, 0x11}));
  EXPECT_EQ(NextFrame(), type_ans);
  EXPECT_EQ(dcu_->PortSendErrors(3), 1u);

  // A muted port records and answers nothing.
  dcu_->SetPortMuted(3, true);
  Write(SerialOutFrame(3, {0x00, 0x11}));
  Write(fuse_req);
  EXPECT_EQ(NextFrame(), fuse_ans);
  dcu_->SetPortMuted(3, false);
  // The three are the frame refused with a send error, the device type request that was answered
  // and the muted one.
  EXPECT_EQ(dcu_->PortOut(3).size(), 3u);

  // NAK code 2 to the device type request; a status that is not answered;
  // a 79 20 with 8 status bytes.
  vtr.SetNak(0x00, 0x11, 0x02);
  Write(SerialOutFrame(3, {0x00, 0x11}));
  // The last byte is the code given to SetNak. Setting it to 0 afterwards restores the normal
  // answer, which the late-answer steps rely on.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 9), {0x05, 0x00, 0x06, 0x43, 0xC8, 0x00, 0x11, 0x12, 0x02}}));
  vtr.SetNak(0x00, 0x11, 0);
  vtr.Faults().mute_status = true;
  Write(SerialOutFrame(3, {0x61, 0x20, 0x09}));
  Write(SerialOutFrame(3, {0x61, 0x0C, 0x04}));
  EXPECT_EQ(NextFrame(), Cat({Header(3, 12), {0x05, 0x00, 0x09, 0x43, 0xC8, 0x00, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00}}))
      << "the status sense went unanswered";
  vtr.Faults().mute_status = false;
  vtr.Faults().short_status = true;
  Write(SerialOutFrame(3, {0x61, 0x20, 0x09}));
  // The first byte stays 79, which announces nine data bytes, but eight follow the 20. The packet
  // count 0x0D matches what is really sent, so the fault lies in the VTR's answer alone.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 16), {0x05, 0x00, 0x0D, 0x43, 0xC8, 0x00, 0x79, 0x20, 0x00, 0xA0, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00}}));
  vtr.Faults().short_status = false;

  // Late answers: each leaves when the port's next frame arrives.
  dcu_->SetLateAnswers(3, true);
  Write(SerialOutFrame(3, {0x00, 0x11}));
  Write(fuse_req);
  EXPECT_EQ(NextFrame(), fuse_ans) << "the device type answer is held";
  Write(SerialOutFrame(3, {0x20, 0x01}));
  EXPECT_EQ(NextFrame(), type_ans);
  dcu_->SetLateAnswers(3, false);
  // Turning the switch off lets the held answer go without another frame on the port.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 8), {0x05, 0x00, 0x05, 0x43, 0xC8, 0x00, 0x10, 0x01}})) << "the held ACK of play";

  // The whole unit silent: recorded, nothing answered.
  dcu_->SetSilent(true);
  const size_t before = dcu_->Frames().size();
  Write(SerialOutFrame(3, {0x00, 0x11}));
  Write(SerialOutFrame(7, {0x00, 0x11}));
  // Both frames have to be taken while the unit is silent. Port 7 has no device and would
  // otherwise return a send error ahead of the fuse answer.
  Received(before + 2);
  dcu_->SetSilent(false);
  Write(fuse_req);
  EXPECT_EQ(NextFrame(), fuse_ans);
  EXPECT_EQ(dcu_->PortOut(7), std::vector<Bytes>({{0x00, 0x11}}));
  EXPECT_TRUE(dcu_->Anomalies().empty()) << dcusim::Describe(*dcu_);
}

TEST_F(DcuLink, BadSerialOutIsNotedAndLinkDropsOnCommand) {
  Start({});
  Greet();
  dcu_->AttachVtr(0);
  struct Case {
    const char* name;
    Bytes packet;
  };
  // The DCP counts are right in all three, so the packets themselves are well formed. In the last,
  // the low digit of 61 announces one data byte, but nothing follows the 20.
  const Case cases[] = {
      {"no 00 byte", {0x05, 0x00, 0x04, 0x40, 0x80, 0x01, 0x11}},
      {"no data", {0x05, 0x00, 0x03, 0x40, 0x80, 0x00}},
      {"9-pin count short", {0x05, 0x00, 0x05, 0x40, 0x80, 0x00, 0x61, 0x20}},
  };
  size_t notes = 0;
  for (const Case& c : cases) {
    Write(Cat({Header(3, uint32_t(c.packet.size())), c.packet}));
    // The wait is for any growth, since a case may raise more than one note.
    ASSERT_TRUE(Until([&] { return dcu_->Anomalies().size() > notes; })) << c.name;
    notes = dcu_->Anomalies().size();
  }
  // Only the short 9-pin command reached the VTR, which refused it.
  EXPECT_EQ(NextFrame(), Cat({Header(3, 9), {0x05, 0x00, 0x06, 0x40, 0xC8, 0x00, 0x11, 0x12, 0x01}}));
  // The first two packets were turned away before the port and are not in its record.
  EXPECT_EQ(dcu_->PortOut(0).size(), 1u);
  // 251 data bytes is one more than a panel frame holds.
  Write(SerialOutFrame(0, Bytes(251, 0x00)));
  // The packet is 6 + 251 = 257 bytes long.
  ASSERT_TRUE(Until([&] { return dcu_->Anomalies().size() > notes; }));

  dcu_->DropLink();
  EXPECT_FALSE(dcu_->Connected());
  uint8_t b;
  ssize_t n = -1;
  // Until may already have met the end of the stream in its own read. A closed connection goes on
  // returning 0, so reading again here still sees it; -1 just means nothing has arrived yet.
  ASSERT_TRUE(Until([&] { return (n = recv(conn_, &b, 1, 0)) == 0; })) << "the panel's end sees the close";
}

TEST(DcuVtr, TimeRunsOneFramePerTwoFieldsAndCuesComplete) {
  dcusim::Vtr vtr;
  EXPECT_EQ(vtr.Answer({0x20, 0x01}), Bytes({0x10, 0x01}));
  vtr.Advance(3);
  // Advance counts fields: three make one whole frame, and the odd field is kept, so a single
  // further one completes the second frame.
  EXPECT_EQ(vtr.TimerFrames(), 1u);
  vtr.Advance(1);
  EXPECT_EQ(vtr.TimerFrames(), 2u);
  // 30 x 61 + 5 frames = 00:01:01:05, frames first.
  vtr.SetTimerFrames(30 * 61 + 5);
  EXPECT_EQ(vtr.TimerBytes(), Bytes({0x05, 0x01, 0x01, 0x00}));
  EXPECT_EQ(vtr.Answer({0x61, 0x0C, 0x04}), Bytes({0x74, 0x00, 0x05, 0x01, 0x01, 0x00}));
  // The VTR is still playing, so without this the status sense would move the timer by its two
  // fields.
  vtr.SetSenseClock(0);
  vtr.Answer({0x61, 0x20, 0x09});
  EXPECT_EQ(vtr.TimerFrames(), 30u * 61 + 5) << "no clock in the status sense";

  // Cue to 10:00:05:00 (flag bits set in the hours and frames are masked).
  EXPECT_EQ(vtr.Answer({0x24, 0x31, 0x40, 0x05, 0x00, 0x50}), Bytes({0x10, 0x01}));
  // The cue data come frames first: 40 05 00 50 becomes 00 05 00 10 once bit 40 is dropped from
  // the frames and hours. Cueing also ends play.
  EXPECT_EQ(vtr.Status()[4] & dcusim::kS4Cueing, dcusim::kS4Cueing);
  EXPECT_EQ(vtr.Status()[1] & dcusim::kS1Play, 0);
  // The cue takes six fields: it is still open after five, and the next one completes it and sets
  // both the timer and the time code to the cue point.
  vtr.Advance(5);
  EXPECT_EQ(vtr.Status()[2] & dcusim::kS2CueDone, 0);
  vtr.Advance(1);
  EXPECT_EQ(vtr.Status()[2] & dcusim::kS2CueDone, dcusim::kS2CueDone);
  EXPECT_EQ(vtr.Status()[4] & dcusim::kS4Cueing, 0);
  EXPECT_EQ(vtr.TimerBytes(), Bytes({0x00, 0x05, 0x00, 0x10}));
  EXPECT_EQ(vtr.TimecodeBytes(), Bytes({0x00, 0x05, 0x00, 0x10}));

  // Status byte ranges: 61 20 14 -> 74 20 + bytes 1-4; past byte 9 refused.
  vtr.Status()[1] = 0xA0;
  // In 14 the high digit is the first status byte and the low digit the number of bytes. The 01 in
  // byte 2 is the cue-done bit still set. A request of 2A would run from byte 2 through byte 11.
  EXPECT_EQ(vtr.Answer({0x61, 0x20, 0x14}), Bytes({0x74, 0x20, 0xA0, 0x01, 0x00, 0x00}));
  EXPECT_EQ(vtr.Answer({0x61, 0x20, 0x2A}), Bytes({0x11, 0x12, 0x01}));
  // Jog at speed 0 is still; variable speed is its own bit.
  vtr.Answer({0x21, 0x11, 0x00});
  // Comparing the whole byte also shows that jog clears the cue-done bit, and that variable speed
  // then clears jog and still.
  EXPECT_EQ(vtr.Status()[2], dcusim::kS2Jog | dcusim::kS2Still);
  vtr.Answer({0x22, 0x12, 0x20, 0x00});
  EXPECT_EQ(vtr.Status()[2], dcusim::kS2Var);
  EXPECT_TRUE(vtr.Anomalies().empty());
}
