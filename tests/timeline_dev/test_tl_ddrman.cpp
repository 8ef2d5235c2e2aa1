// Disk recorder manual speeds, the fine-jog accumulator and the commands
// of run events.
#include "ddr_fixture.h"

namespace {
// The links are replaced by lambdas that read the two static switches below, so a test turns fine
// jog on or changes the sensitivity by assigning to them. SetUp puts both back, since statics
// would carry one test's values into the next.
class DdrManTest : public DdrFixture {
 protected:
  void SetUp() override {
    DdrFixture::SetUp();
    UnitReady();
    // The jog accumulator is a global, so a count left by an earlier test would be added to the
    // sums checked here.
    memset(&tlSd9pfineinf, 0, sizeof tlSd9pfineinf);
    fine = false;
    sens = 6;
    TlDevLinks& l = TlDev_Links();
    l.TLMC_VdcpIsFineJog = [](int s) { return s == 2 && fine ? 1 : 0; };
    l.vdcp_IsFineSence = [](int) { return sens; };
    l.TLKF_DevGetCrtRegNum = [](int) { return 5; };
    vr.sysbuf[7] = 2;  // 25 frames
  }
  static inline bool fine = false;
  static inline int sens = 6;
  // The speed value of the one command sent (3 bytes after the handle).
  uint32_t SentSpeed(uint8_t code) {
    // Answers ~0u unless exactly one 8-byte command with the wanted code at byte 3 went out; a
    // speed has only 24 bits, so no expected value can match that by accident. The speed goes out
    // high byte first: 0x00, 0x14, 0x50 is 5,200.
    const auto sent = Sent();
    EXPECT_EQ(1u, sent.size());
    if (sent.size() != 1 || sent[0].size() != 8 || sent[0][3] != code) return ~0u;
    return static_cast<uint32_t>(sent[0][5]) << 16 | static_cast<uint32_t>(sent[0][6]) << 8 | sent[0][7];
  }
  static uint8_t Event(uint8_t action, const char* name, const uint8_t* in, const uint8_t* out, uint8_t* ev) {
    memset(ev, 0, 40);
    ev[1] = action;
    // 0xFF fills both time points and the speed bytes, which is how an event says they are not
    // set; a null in or out leaves that point absent.
    memset(ev + 4, 0xFF, 12);
    if (in) memcpy(ev + 4, in, 4);
    if (out) memcpy(ev + 8, out, 4);
    if (name) memcpy(ev + 16, name, strlen(name));
    return action;
  }
};

TEST_F(DdrManTest, JogShuttleVariableTables) {
  struct Case {
    char kind;  // j jog, s shuttle
    int mode;
    int16_t a;
    uint32_t want;
  };
  const Case cases[] = {
      {'j', 0x10, 8, 120},          {'j', 0x20, -16, 120 | 0x800000}, {'j', 0x30, 200, 5200},
      {'j', 0x30, 1, 40},           {'j', 0x40, 50, 0},               {'j', 0x10, 0, 0},
      {'s', 0x10, 32, 0},           {'s', 0x10, -65, 124 | 0x800000}, {'s', 0x20, 100, 48696},
      {'s', 0x30, 15, 31},          {'s', 0x30, 10, 0},               {'s', 0x30, 500, 50000},
  };
  for (const Case& c : cases) {
    if (c.kind == 'j')
      TLMC_RecvSd9pJog(0, kPort, c.mode, c.a);
    else
      TLMC_RecvSd9pShuttle(0, kPort, c.mode, c.a);
    EXPECT_EQ(c.want, SentSpeed(c.kind == 'j' ? 0x11 : 0x10)) << c.kind << " " << c.mode << " " << c.a;
  }
  struct Var {
    int mode;
    int16_t a;
    uint32_t want;
  };
  const Var vars[] = {{0x30, 3, 0},     {0x30, 4, 1},      {0x30, 15, 20},  {0x30, 1000, 3084},
                      {0x10, 32, 0},    {0x10, 64, 80},    {0x20, -8, 120 | 0x800000}, {0x50, 9, 0}};
  for (const Var& v : vars) {
    // Filled with 9 so that a byte the conversion leaves unwritten shows up, above all where the
    // result is 0. The pulse has its low byte first, the reverse of the sent command.
    uint8_t pulse[4] = {9, 9, 9, 9};
    TLMC_CvtSd9pVarPulse(v.mode, v.a, pulse);
    EXPECT_EQ(v.want, static_cast<uint32_t>(pulse[0] | pulse[1] << 8 | pulse[2] << 16)) << v.mode << " " << v.a;
    EXPECT_EQ(0, pulse[3]);
  }
  // The reverse range stops at entry 105, below the forward end.
  uint8_t f[4], r[4];
  TLMC_CvtSd9pVarPulse(0x30, 185, f);
  TLMC_CvtSd9pVarPulse(0x30, -185, r);
  EXPECT_EQ(3084, f[0] | f[1] << 8);
  EXPECT_EQ(sd9pvarspd_for_SD[105], r[0] | r[1] << 8);
  for (size_t i = 1; i < sd9pvarspd_for_SD.size(); ++i) EXPECT_LE(sd9pvarspd_for_SD[i - 1], sd9pvarspd_for_SD[i]);
}

TEST_F(DdrManTest, FineJogAccumulatesAndDrains) {
  fine = true;
  sens = 2;  // x4, halved: x2
  TLMC_RecvSd9pJog(0, kPort, 0x30, 150);  // jog value 5,200 -> 10,400
  TLMC_RecvSd9pJog(0, kPort, 0x30, 40);   // 1,600 -> 3,200: 13,600
  TLMC_RecvSd9pJog(0, kPort, 0x30, -20);  // 800 reverse -> 1,600 off: 12,000
  // In fine mode a jog only adds to the accumulator, so nothing may be sent before the steps are
  // drawn.
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(12000u, tlSd9pfineinf.jogCount);
  EXPECT_EQ(1, tlSd9pfineinf.fineFlag[2]);
  uint8_t step[3];
  // Each draw takes 5,200: 12,000 leaves 6,800, then 1,600, which is less than one step, so the
  // third call returns 0.
  EXPECT_EQ(1, TLMC_Sd9pCalJogFine(step));
  EXPECT_EQ((Bytes{0x00, 0x14, 0x50}), Bytes(step, step + 3));  // 5,200
  EXPECT_EQ(1, TLMC_Sd9pCalJogFine(step));
  EXPECT_EQ((Bytes{0x00, 0x14, 0x50}), Bytes(step, step + 3));
  EXPECT_EQ(0, TLMC_Sd9pCalJogFine(step));  // 1,600 left: dropped
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(step, step + 3));
  EXPECT_EQ(0u, tlSd9pfineinf.jogCount);
  // Reverse keeps its sign; set fine mode clears.
  TLMC_RecvSd9pJog(0, kPort, 0x30, -150);
  // The sign sits in bit 23, above the magnitude. One draw leaves 5,200 here, so the mode change
  // below has a remainder to clear.
  EXPECT_EQ(10400u | 0x800000, tlSd9pfineinf.jogCount);
  EXPECT_EQ(1, TLMC_Sd9pCalJogFine(step));
  EXPECT_EQ((Bytes{0x80, 0x14, 0x50}), Bytes(step, step + 3));
  TLMC_Sd9pSetFineMode(2);
  EXPECT_EQ(0u, tlSd9pfineinf.jogCount);
  EXPECT_EQ(0, tlSd9pfineinf.pending);
  EXPECT_EQ(0, tlSd9pfineinf.fineFlag[2]);
  // No usable sensitivity: sent as a plain jog.
  sens = 6;
  TLMC_RecvSd9pJog(0, kPort, 0x30, 2);
  EXPECT_EQ(80u, SentSpeed(0x11));
}

TEST_F(DdrManTest, RunEvents) {
  uint8_t ev[40];
  // Events hold a time as BCD with frames first, so these are 10:00:00:00 and 10:00:10:00; the
  // commands below carry hours first.
  const uint8_t t10[4] = {0x00, 0x00, 0x00, 0x10}, t10_10[4] = {0x00, 0x10, 0x00, 0x10};
  // The entry is tied to register 5, which the link reports, and to the address of ev, so the same
  // buffer is refilled for every row to keep handle 7 findable.
  sd9pAddFileOpenList(&Dev(), 7, 6, "CLIP", 5, reinterpret_cast<uint64_t>(ev));
  PortSetup()[24] = 1;
  struct Case {
    uint8_t action;
    const char* name;
    const uint8_t* in;
    const uint8_t* out;
    Bytes want;  // empty: nothing
  };
  const Case cases[] = {
      {1, "CLIP", t10, nullptr, {0x30, 0x07, 0x19, 0x15, 0x07, 0x07, 0x00, 0x10, 0x00, 0x00, 0x00}},
      {1, "CLIP", nullptr, nullptr, {0x30, 0x03, 0x19, 0x15, 0x07, 0x01, 0x00}},
      {1, nullptr, nullptr, nullptr, {}},
      // 10 s and 1 frame: end - start + 2 fields.
      {2, "CLIP", t10, t10_10, {0x30, 0x05, 0x19, 0x04, 0x07, 0x00, 0x00, 0x10, 0x01}},
      {2, nullptr, t10, t10_10, {0x30, 0x05, 0x19, 0x04, 0x00, 0x00, 0x00, 0x10, 0x01}},
      {2, "CLIP", t10_10, t10, {0x30, 0x01, 0x19, 0x02, 0x07}},  // end before start
      {2, nullptr, nullptr, nullptr, {0x30, 0x01, 0x19, 0x02, 0x00}},
      {2, "CLIP", nullptr, nullptr, {0x30, 0x01, 0x19, 0x02, 0x00}},  // no start: handle 0
      {3, "CLIP", nullptr, nullptr, {0x30, 0x01, 0x19, 0x00, 0x00}},
      {4, "CLIP", nullptr, nullptr, {0x30, 0x01, 0x19, 0x19, 0x07}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Event(c.action, c.name, c.in, c.out, ev);
    tlDDRCmdOut(kDevice, 0, kPort, PortSetup(), c.action, ev);
    const auto sent = Sent();
    if (c.want.empty())
      EXPECT_TRUE(sent.empty()) << "row " << i;
    else
      EXPECT_EQ(std::vector<Bytes>{c.want}, sent) << "row " << i;
  }
  // Variable speed set: variable play with the speed bytes.
  Event(2, "CLIP", t10, nullptr, ev);
  // With the 0xFF bytes overwritten the speed counts as set. 0x01F4 is 500 with its low byte first
  // and 0x80 marks reverse; the command turns the order round to 80 01 F4.
  ev[12] = 0xF4, ev[13] = 0x01, ev[14] = 0x80, ev[15] = 0x00;  // 500 reverse
  tlDDRCmdOut(kDevice, 0, kPort, PortSetup(), 2, ev);
  EXPECT_EQ((std::vector<Bytes>{{0x30, 0x04, 0x19, 0x12, 0x07, 0x80, 0x01, 0xF4}}), Sent());
}
}  // namespace
