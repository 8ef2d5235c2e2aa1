// The ES-Bus cart stand-in against messages worked by hand from the
// ES-Bus tables: select 83 f 82 s 00, then 02 N A0 code arguments and the
// checksum (the two's complement of the sum of N and the N bytes from A0
// on); break and poll 81 01 82 p 00; answers with the header they answer,
// then type 02 (N B0 code data checksum), 04 ACK, 05 NAK or 07 end.
// Cut IDs go low byte first: cut (16 bits), directory, stack.
#include <string>
#include <vector>

#include "esbus_sim.h"
#include "sim/dcu_link.h"

namespace {

using namespace dcutest;
using dcusim::Esbus;
using dcusim::EsbusId;

const Bytes kPlay = {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A};
const Bytes kPlayAck = {0x83, 0x01, 0x82, 0x80, 0x00, 0x04};
const Bytes kPoll = {0x81, 0x01, 0x82, 0x81, 0x00};
Bytes Blanks(size_t n) { return Bytes(n, 0x20); }
Bytes Zeros(size_t n) { return Bytes(n, 0x00); }

// Stack 0: directory 0 "NEWS" holds cuts 5 and 7, directory 3 cut 123
// "INTRO" of 30 seconds, directory 3 cut 7 "INTRO" too; the stack
// directory cut 5 "BED" (side L) of 1:02:03.
void Fill(Esbus& e) {
  dcusim::EsbusCart& c = *e.CartAt(1);
  c.dirs[0][0].name = "NEWS";
  EXPECT_TRUE(c.AddCut(EsbusId(0, 0, 5), "A", 0, 0, 10, 0));
  EXPECT_TRUE(c.AddCut(EsbusId(0, 0, 7), "B", 0, 0, 20, 0));
  EXPECT_TRUE(c.AddCut(EsbusId(0, 3, 123), "INTRO", 0, 0, 30, 0));
  EXPECT_TRUE(c.AddCut(EsbusId(0, 3, 7), "INTRO", 0, 0, 30, 0));
  EXPECT_TRUE(c.AddCut(EsbusId(0, 10, 5), "BED", 1, 2, 3, 0, 1));
  EXPECT_FALSE(c.AddCut(EsbusId(2, 0, 0), "X", 0, 0, 0, 0)) << "stack 2 does not exist";
}

TEST(Esbus, PlayIsAckedAndThePollEndsItWithAnAck) {
  Esbus e;
  Exchange(e, {
                  {"play, sum 02+A0+44 = E6, checksum 1A", kPlay, kPlayAck},
                  {"poll of address index 1", kPoll, {0x81, 0x01, 0x82, 0x81, 0x00, 0x04}},
                  {"poll with nothing open: end", kPoll, {0x81, 0x01, 0x82, 0x81, 0x00, 0x07}},
              });
  EXPECT_EQ(e.CartAt(1)->play, 1);
  EXPECT_EQ(e.AnswerFlag(), 0);
  ASSERT_EQ(e.Messages().size(), 3u);
  const dcusim::EsbusMessage& m = e.Messages()[0];
  EXPECT_FALSE(m.poll);
  EXPECT_EQ(m.flag, 0x01);
  EXPECT_EQ(m.index, 1);
  EXPECT_EQ(m.code, 0x44);
  EXPECT_EQ(m.count, 2);
  EXPECT_TRUE(m.checksum_ok);
  EXPECT_TRUE(e.Messages()[1].poll);
  EXPECT_EQ(e.Polls(), 2u);
  ASSERT_EQ(e.Anomalies().size(), 1u) << "the poll without a transaction is noted";
}

TEST(Esbus, RequestsAnswerTheirDataWithTheChecksumWorkedByHand) {
  Esbus e(30);
  Fill(e);
  const Bytes intro = Cat({Text("INTRO"), Blanks(11)});
  Exchange(e, {
      // 06+A0+1C+7B+03 = 0x140: checksum C0.
      {"cut information 0.3123", {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xA0, 0x1C, 0x7B, 0x00, 0x03, 0x00, 0xC0},
       // N 0x48 (72); 48+B0+1C+7B+03+1E + "INTRO" 18C + 11 blanks 160 = 0x49C: 64.
       Cat({{0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x48, 0xB0, 0x1C, 0x7B, 0x00, 0x03, 0x00}, Zeros(5),
            {0x00, 0x00, 0x1E, 0x00}, Zeros(41), intro, {0x64}})},
      {"poll ends the request", kPoll, {0x81, 0x01, 0x82, 0x81, 0x00, 0x07}},
      // 06+A0+30 = D6: checksum 2A.
      {"directory information stack 0 directory 0", {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xA0, 0x30, 0, 0, 0, 0, 0x2A},
       // N 0x91 (145); 91+B0+30+02 + "NEWS" 13D + 12 blanks 180 + A0 = 0x4D0: 30.
       Cat({{0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x91, 0xB0, 0x30, 0x02, 0x00}, Text("NEWS"), Blanks(12), {0xA0},
            Zeros(124), {0x30}})},
      // 08+A0+34+05+0A = EB: checksum 15.
      {"stack information 0.S005",
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x34, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x15},
       // N 0x1E (30); 1E+B0+34+05+0A+01 + "BED" CB + 13 blanks 1A0 + 01+02+03 = 0x383: 7D.
       Cat({{0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x1E, 0xB0, 0x34, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
            Text("BED"), Blanks(13), {0x01, 0x02, 0x03, 0x7D}})},
      // 06+A0+1C+08+03 = CD: checksum 33; cut 0.3007 is there, 0.3008 is not.
      {"cut information of an absent cut: NAK",
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xA0, 0x1C, 0x08, 0x00, 0x03, 0x00, 0x33},
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x05}},
      {"the poll repeats the NAK", kPoll, {0x81, 0x01, 0x82, 0x81, 0x00, 0x05}},
  });
  EXPECT_TRUE(e.Anomalies().empty()) << e.Anomalies()[0];
  ASSERT_EQ(e.Selects(0x1C).size(), 2u);
  EXPECT_EQ(e.Selects(0x1C)[0].Id(), EsbusId(0, 3, 123));
  EXPECT_EQ(e.Selects(0x34)[0].Id(), EsbusId(0, 10, 5));
}

TEST(Esbus, SelectAndPlayThenCartStatusAndTimer) {
  Esbus e(30);
  Fill(e);
  // 08+A0+50+02+07+03+FF = 0x203: checksum FD.
  const Bytes select = {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x50, 0x02, 0x07, 0x00, 0x03, 0x00, 0xFF, 0xFD};
  Exchange(e, {{"select 0.3007, mode 2, play at once", select, {0x83, 0x01, 0x82, 0x80, 0x00, 0x04}},
               {"poll", kPoll, {0x81, 0x01, 0x82, 0x81, 0x00, 0x04}}});
  EXPECT_EQ(e.CartAt(1)->current, int64_t{EsbusId(0, 3, 7)});
  e.Advance(61);  // 30 frames at 30 per second
  Exchange(e, {
      // 02+A0+28 = CA: checksum 36.  N 0x1C (28); 1C+B0+28+01 + "0.3007" 128
      // + 2 blanks 40 + "INTRO" 18C + 7 blanks E0 = 0x4C9: 37.
      {"cart status", {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x28, 0x36},
       Cat({{0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x1C, 0xB0, 0x28}, Zeros(5), {0x01}, Text("0.3007  INTRO"), Blanks(7),
            {0x37}})},
      // 02+A0+36 = D8: checksum 28.  06+B0+36+01 = ED: 13.
      {"timer 00:00:01:00", {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x36, 0x28},
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xB0, 0x36, 0x00, 0x00, 0x01, 0x00, 0x13}},
      // 02+A0+6C = 10E: checksum F2.
      {"stop", {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x6C, 0xF2}, {0x83, 0x01, 0x82, 0x80, 0x00, 0x04}},
  });
  EXPECT_EQ(e.CartAt(1)->play, 0);
  EXPECT_TRUE(e.Anomalies().empty());
}

// Each fault switch (or fault of the message), the answer it gives and
// the answer to the same message once more (the counted switches are set
// for one message); `flag` is the C8 flag byte of the first answer.
TEST(Esbus, FaultSwitchesAndBadChecksums) {
  struct Case {
    const char* name;
    void (*set)(Esbus&);
    Bytes in, out;
    uint8_t flag;
    Bytes again;
  };
  const Bytes timer_data = {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xB0, 0x36, 0x00, 0x00, 0x00, 0x00, 0x14};
  const Bytes timer = {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x36, 0x28};
  const Case cases[] = {
      {"panel's checksum wrong: DCU checksum error 3", [](Esbus&) {},
       {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1B}, {0x83, 0x01, 0x82, 0x80, 0x03}, 0x80,
       {0x83, 0x01, 0x82, 0x80, 0x03}},
      {"no cart at address index 2: DCU response timeout 6", [](Esbus&) {},
       {0x83, 0x01, 0x82, 0x82, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A}, {0x83, 0x01, 0x82, 0x82, 0x06}, 0x80,
       {0x83, 0x01, 0x82, 0x82, 0x06}},
      {"NAK switch", [](Esbus& e) { e.SetNak(1); }, kPlay, {0x83, 0x01, 0x82, 0x80, 0x00, 0x05}, 0, kPlayAck},
      // 06+B0+36 = EC: checksum 14, sent as 15.
      {"bad checksum switch", [](Esbus& e) { e.SetBadChecksum(1); }, timer,
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xB0, 0x36, 0x00, 0x00, 0x00, 0x00, 0x15}, 0, timer_data},
      {"DCU error switch, code 5", [](Esbus& e) { e.SetDcuError(1, 5); }, kPlay, {0x83, 0x01, 0x82, 0x80, 0x05}, 0x80,
       kPlayAck},
      {"silence", [](Esbus& e) { e.SetSilent(true); }, kPlay, {}, 0, {}},
      // 02+A0+7A = 11C: checksum E4.
      {"code 7A is in no table row: NAK", [](Esbus&) {},
       {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x7A, 0xE4}, {0x83, 0x01, 0x82, 0x80, 0x00, 0x05}, 0,
       {0x83, 0x01, 0x82, 0x80, 0x00, 0x05}},
  };
  for (const Case& c : cases) {
    Esbus e;
    c.set(e);
    EXPECT_EQ(Hex(e.Answer(c.in)), Hex(c.out)) << c.name;
    EXPECT_EQ(e.AnswerFlag(), c.flag) << c.name;
    EXPECT_EQ(Hex(e.Answer(c.in)), Hex(c.again)) << c.name << ": once more";
    EXPECT_EQ(e.Messages().size(), 2u) << c.name << ": recorded";
  }
  Esbus e;
  e.SetNeverEnd(true);
  EXPECT_EQ(e.Answer(kPlay), kPlayAck);
  EXPECT_TRUE(e.Answer(kPoll).empty()) << "the transaction never ends";
  EXPECT_EQ(e.Polls(), 1u);
  e.SetNeverEnd(false);
  e.SetEndType(dcusim::kEsbusEnd8);
  EXPECT_EQ(e.Answer(kPoll), Bytes({0x81, 0x01, 0x82, 0x81, 0x00, 0x04})) << "still open";
}

TEST(Esbus, MalformedMessagesAreLoggedAndDropped) {
  const Bytes cases[] = {
      {},
      {0x83, 0x01, 0x82},
      {0x84, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A},  // neither 83 nor 81
      {0x83, 0x02, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A},  // flag 2
      {0x83, 0x01, 0x82, 0x81, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A},  // a poll address in a select
      {0x83, 0x01, 0x82, 0x7E, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A},  // address index 0
      {0x83, 0x01, 0x82, 0xC0, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A},  // address index 33
      {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x03, 0xA0, 0x44, 0x1A},  // count 3, 10 bytes
      {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x01, 0xA0, 0x44},        // count below 2
      {0x83, 0x01, 0x82, 0x80, 0x00, 0x03, 0x02, 0xA0, 0x44, 0x1A},  // 03 for 02
      {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA1, 0x44, 0x19},  // A1 for A0
      {0x81, 0x01, 0x82, 0x81, 0x00, 0x00},                          // poll of 6 bytes
      {0x81, 0x01, 0x82, 0x80, 0x00},                                // a select address polled
  };
  Esbus e;
  for (const Bytes& in : cases) EXPECT_TRUE(e.Answer(in).empty()) << Hex(in);
  EXPECT_TRUE(e.Messages().empty());
  EXPECT_EQ(e.Dropped().size(), std::size(cases));
  EXPECT_EQ(e.Anomalies().size(), std::size(cases));
  EXPECT_EQ(e.Answer(kPlay), kPlayAck) << "the cart goes on";
}

TEST_F(DcuLink, SerialOutGoesToThePortsCartsAndTheDcuFlagComesBackInC8) {
  Start({});
  Greet();
  dcusim::Esbus& e = dcu_->AttachEsbus(3);
  const Step cases[] = {
      {"play: ACK, flag 00", Cat({{0x05, 0x00, 0x0D, 0x43, 0x80, 0x00}, kPlay}),
       Cat({{0x05, 0x00, 0x09, 0x43, 0xC8, 0x00}, kPlayAck})},
      {"checksum error: flag 80, code 3", {0x05, 0x00, 0x0D, 0x43, 0x80, 0x00, 0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1B},
       {0x05, 0x00, 0x08, 0x43, 0xC8, 0x80, 0x83, 0x01, 0x82, 0x80, 0x03}},
  };
  for (const Step& c : cases) {
    Write(Cat({Header(3, uint32_t(c.in.size())), c.in}));
    EXPECT_EQ(Hex(NextFrame()), Hex(Cat({Header(3, uint32_t(c.out.size())), c.out}))) << c.name;
  }
  EXPECT_EQ(e.Messages().size(), 2u);
  EXPECT_EQ(dcu_->PortOut(3).size(), 2u);
  ASSERT_EQ(dcu_->Anomalies().size(), 1u);
  EXPECT_EQ(dcu_->Anomalies()[0].rfind("port 3: ES-Bus: select of code 44 with a wrong checksum", 0), 0u)
      << dcu_->Anomalies()[0];
  EXPECT_EQ(dcu_->EsbusAt(3), &e);
}

}  // namespace
