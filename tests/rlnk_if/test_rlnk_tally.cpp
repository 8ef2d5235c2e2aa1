// Router-bus tally channels and the pair-assign data answers: requests
// from other stations through the real queue, answers read back from the
// command queue.
#include "rlnk_harness.h"

namespace {

using namespace rlnktest;
using Pair = Harness;

Bytes request(uint8_t dest, uint8_t from, uint8_t asked, int start, int count) {
  return {0,
          dest,
          0x05,
          from,
          asked,
          static_cast<uint8_t>(start >> 8),
          static_cast<uint8_t>(start),
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count)};
}

// Every answer sent in `cycles` tally cycles with a permission before each.
std::vector<Bytes> Answers(int cycles) {
  std::vector<Bytes> out;
  for (int i = 0; i < cycles; ++i) {
    Harness::Poll(0x80);
    Harness::Poll();
    sendTypeName_toRlnk();
    for (Bytes& d : Harness::SentData()) out.push_back(d);
  }
  return out;
}

// Head of an answer: D1, D2, D3, D4, address; and its data length.
struct Head {
  Bytes head;
  size_t data;
};
std::vector<Head> Heads(const std::vector<Bytes>& answers) {
  std::vector<Head> out;
  for (const Bytes& d : answers) out.push_back({Bytes(d.begin(), d.begin() + 7), d.size() - 7});
  return out;
}

TEST_F(Pair, AnswersInPieces) {
  for (uint8_t me : {uint8_t{4}, uint8_t{1}}) {
    SetId(me);
    const bool master = me == 1;
    if (master)
      Receive(request(1, 5, 1, 512, 300));
    else
      Receive(request(255, 5, me, 512, 300));
    Drain();  // a table chunk the master's pass may have broadcast
    const std::vector<Head> got = Heads(Answers(5));
    const uint8_t d1 = master ? 5 : 1;
    ASSERT_EQ(3u, got.size()) << int(me);
    EXPECT_EQ((Bytes{0, d1, static_cast<uint8_t>(master ? 0xC6 : 0x46), me, 5, 0x02, 0x00}), got[0].head);
    EXPECT_EQ((Bytes{0, d1, static_cast<uint8_t>(master ? 0xC6 : 0x46), me, 5, 0x02, 0x80}), got[1].head);
    EXPECT_EQ((Bytes{0, d1, static_cast<uint8_t>(master ? 0x86 : 0x06), me, 5, 0x03, 0x00}), got[2].head);
    EXPECT_EQ(128u, got[0].data);
    EXPECT_EQ(128u, got[1].data);
    EXPECT_EQ(44u, got[2].data);
  }
}

TEST_F(Pair, RequestsIgnoredReplacedAndCountZero) {
  SetId(4);
  const struct {
    const char* what;
    Bytes req;
  } ignored[] = {
      {"beyond the area", request(255, 5, 4, 5300, 100)},
      {"below the area", request(255, 5, 4, 500, 10)},
      {"count 0", request(255, 5, 4, 512, 0)},
      {"from station 1", request(255, 1, 4, 512, 10)},
      {"asked another station", request(255, 5, 7, 512, 10)},
      {"cut before the count", Bytes{0, 255, 0x05, 5, 4, 0x02, 0x00, 0x00}},
  };
  for (const auto& c : ignored) {
    Receive(c.req);
    EXPECT_TRUE(Answers(2).empty()) << c.what;
    EXPECT_EQ(0, Get_p_tranceName(5)->state) << c.what;
  }
  // After a count-0 request the same station's next request for that start
  // is answered.
  Receive(request(255, 5, 4, 512, 10));
  EXPECT_EQ(1u, Answers(2).size());
  // The same request again while running is ignored; another start replaces it.
  Receive(request(255, 6, 4, 512, 300));
  ASSERT_EQ(1u, Answers(1).size());
  Receive(request(255, 6, 4, 512, 300));
  Receive(request(255, 6, 4, 1024, 10));
  const std::vector<Head> got = Heads(Answers(3));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0, 1, 0x06, 4, 6, 0x04, 0x00}), got[0].head);
}

TEST_F(Pair, AnswerWaitsForPermission) {
  SetId(4);
  Receive(request(255, 5, 4, 600, 10));
  Poll(0x80);
  sendTypeName_toRlnk();
  EXPECT_TRUE(SentData().empty());
  EXPECT_EQ(1u, Answers(1).size()) << "kept for the next cycle";
  EXPECT_EQ(0, Get_p_tranceName(5)->state);
}

TEST_F(Pair, TallyChannels) {
  const Bytes ch0 = {0, 255, 132, 1, 0x17, 0xC0, 1, 2, 3};
  const Bytes ch1 = {0, 255, 140, 1, 4, 1, 0x17, 0xC0, 4};
  SetId(1);
  rlnkTallyMessageSave(0, ch0.data(), static_cast<int>(ch0.size()));
  rlnkTallyMessageSave(1, ch1.data(), static_cast<int>(ch1.size()));
  // One tally cycle after a poll: one permission, one send.
  auto cycle = [](uint8_t poll = 0) {
    Poll(poll);
    rlnkTallyMessageSend();
    return SentData();
  };
  EXPECT_TRUE(cycle().empty()) << "not the tally master";
  Facts().tally_master = 1;
  EXPECT_EQ((std::vector<Bytes>{ch0}), cycle());
  EXPECT_EQ((std::vector<Bytes>{ch1}), cycle()) << "refused in the cycle before, sent now";
  EXPECT_TRUE(cycle().empty()) << "unchanged";
  // Changed but refused: sent in the next cycle.
  const Bytes ch0b = {0, 255, 132, 1, 0x17, 0xC0, 9};
  rlnkTallyMessageSave(0, ch0b.data(), static_cast<int>(ch0b.size()));
  EXPECT_TRUE(cycle(0x80).empty());
  EXPECT_EQ((std::vector<Bytes>{ch0b}), cycle());
  EXPECT_TRUE(cycle().empty());
  // A reconnect sends every channel again.
  Receive({0, 255, 0x8F, 1});
  Drain();
  EXPECT_EQ((std::vector<Bytes>{ch0b}), cycle());
  EXPECT_EQ((std::vector<Bytes>{ch1}), cycle());
  EXPECT_TRUE(cycle().empty());
  // A packet too long for the length byte is refused with a line.
  const Bytes big(256, 1);
  rlnkTallyMessageSave(2, big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(1u, Count(FileLog(), "rlnkTallyMessageSave : channel 2 length=256 refused"));
  EXPECT_TRUE(cycle().empty());
}

// The master answers a pair-assign id counter of stations 2..17 once it
// has run past 2,000 cycles; an ordinary station without the custom panel
// setup has no such answers.
TEST_F(Pair, PairAssignIdAnswers) {
  SetId(3);
  Set_sendPairAssign_id(9, 1);
  for (int i = 0; i < 300; ++i) {
    Poll(0x80);
    Poll();
    sendPairAssignChang_toRlnk_id();
  }
  EXPECT_TRUE(SentData().empty());
  SetId(1);
  Set_sendPairAssign_id(9, 1);
  Set_sendPairAssign_id(20, 1);
  int cycles = 0;
  std::vector<Bytes> got;
  while (got.empty() && cycles < 3000) {
    Poll();
    sendPairAssignChang_toRlnk_id();
    got = SentData();
    ++cycles;
  }
  EXPECT_EQ(2001, cycles);
  EXPECT_EQ((std::vector<Bytes>{{0, 255, 0x86, 1, 255, 0, 0, 63}}), got);
  EXPECT_EQ(0, Get_sendPairAssign_id(9));
  EXPECT_EQ(1, Get_sendPairAssign_id(20)) << "beyond the master's ids";
  SetId(3);
  // The change notice: the change bits at the station's own address.
  xptNameChangeParam = 0x21;
  EXPECT_EQ(1, sendPairAssignChang_toRlnk()) << "no permission";
  Poll(0x80);
  Poll();
  EXPECT_EQ(0, sendPairAssignChang_toRlnk());
  EXPECT_EQ((std::vector<Bytes>{{0, 1, 0x06, 3, 255, 0, 4, 0x21}}), SentData());
  SetId(1);
  Poll();
  EXPECT_EQ(0, sendPairAssignChang_toRlnk());
  EXPECT_EQ((std::vector<Bytes>{{0, 255, 0x86, 1, 255, 0, 0, 0x21}}), SentData());
  xptNameChangeParam = 0;
  EXPECT_EQ(-1, Get_sendPairAssign_id(256));
  EXPECT_EQ(1u, Count(FileLog(), "Get_sendPairAssign_id : id=256 Over"));
}

}  // namespace
