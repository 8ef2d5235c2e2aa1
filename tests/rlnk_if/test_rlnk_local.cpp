// Local names to the router bus: the two name packets against hand-worked
// bytes, the request ring fed through the real receive queue, and the
// menu's name-export command.
#include "rlnk_harness.h"

namespace {

using namespace rlnktest;
using Local = Harness;

Bytes Name16(const char* text) {
  Bytes b(16, 0);
  memcpy(b.data(), text, strlen(text));
  return b;
}
Bytes Cat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
void Permit() {
  Harness::Poll(0x80);
  Harness::Poll();
}

TEST_F(Local, NamePacketsOfStationAndMaster) {
  master_[setup_layout::kRouterDescGroupOff] = 3;
  // An ordinary station sends to station 1 and names the target in D5.
  SetId(5);
  Permit();
  EXPECT_EQ(1, send_description_name_to_rlnk(9, 37, 2, 1, 0x0123, "M/E1 EXT", 0x40));
  Permit();
  EXPECT_EQ(1, send_alias_name_to_rlnk(9, 0x80, 0x0201, "ABCDEFGHIJKLMNOPQ", 0));
  // The master sends to the target itself.
  SetId(1);
  Permit();
  EXPECT_EQ(1, send_description_name_to_rlnk(9, 160, 1, 0, 0x03FF, "", 0));
  Permit();
  EXPECT_EQ(1, send_alias_name_to_rlnk(9, 0, 7, "CAM 1", 1));
  const std::vector<Bytes> sent = SentData();
  const std::vector<Bytes> want = {
      Cat({0, 1, 0x4C, 5, 27, 9, 37, 2, 1, 1, 0x01, 0x23}, Name16("M/E1 EXT")),
      Cat({0, 1, 0x0C, 5, 49, 9, 1, 0, 0, 0x80, 0x08, 0x02, 0x01}, Name16("ABCDEFGHIJKLMNO")),
      Cat({0, 9, 0x8C, 1, 27, 0, 160, 1, 1, 0, 0x03, 0xFF}, Name16("")),
      Cat({0, 9, 0xCC, 1, 49, 0, 1, 0, 0, 0, 0x08, 0, 7}, Name16("CAM 1")),
  };
  EXPECT_EQ(want, sent);
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ(size_t{kRlnkDescNameBytes}, sent[0].size());
  EXPECT_EQ(size_t{kRlnkAliasNameBytes}, sent[1].size());
}

TEST_F(Local, RefusedOrWithoutIdNothingIsSent) {
  SetId(5);
  Permit();
  EXPECT_EQ(1, send_alias_name_to_rlnk(9, 0, 1, "X", 0));
  // The permission went with that packet.
  EXPECT_EQ(0, send_alias_name_to_rlnk(9, 0, 2, "Y", 0));
  EXPECT_EQ(0, send_description_name_to_rlnk(9, 1, 1, 0, 2, "Y", 0));
  SetId(0);
  Permit();
  EXPECT_EQ(0, send_description_name_to_rlnk(9, 1, 1, 0, 2, "Y", 0));
  EXPECT_EQ(1u, SentData().size());
}

TEST_F(Local, RequestsFromTheBusQueueInOrderAndAFullRingKeepsItsNewest) {
  Rlnk_Slots().localNameRequest = localNameRequest;
  SetId(7);
  // Local-name requests from the master {D5 asked station, D6 position, D7 block}.
  Receive({0, 7, 0x8C, 9, 26, 7, 37, 2});
  Receive({0, 7, 0x8C, 11, 26, 7, 160, 1});
  int st = 0, pos = 0, blk = 0;
  ASSERT_TRUE(rlnkLocal_PeekRequest(&st, &pos, &blk));
  EXPECT_EQ((std::vector<int>{9, 37, 2}), (std::vector<int>{st, pos, blk}));
  // Unanswered, the entry stays.
  ASSERT_TRUE(rlnkLocal_PeekRequest(&st, &pos, &blk));
  EXPECT_EQ(9, st);
  rlnkLocal_PopRequest();
  ASSERT_TRUE(rlnkLocal_PeekRequest(&st, &pos, &blk));
  EXPECT_EQ((std::vector<int>{11, 160, 1}), (std::vector<int>{st, pos, blk}));
  rlnkLocal_PopRequest();
  EXPECT_FALSE(rlnkLocal_PeekRequest(&st, &pos, &blk));

  // 300 requests: the ring holds the first 255; the later ones keep
  // overwriting the slot after them, which is never read while full.
  for (int i = 1; i <= 300; ++i) localNameRequest(2 + i % 200, i % 160 + 1, 1 + i % 2);
  std::vector<int> stations;
  while (rlnkLocal_PeekRequest(&st, &pos, &blk)) {
    stations.push_back(st);
    rlnkLocal_PopRequest();
  }
  ASSERT_EQ(255u, stations.size());
  EXPECT_EQ(2 + 1 % 200, stations.front());
  EXPECT_EQ(2 + 255 % 200, stations.back());
  // Once read, the ring takes requests again.
  localNameRequest(77, 1, 1);
  ASSERT_TRUE(rlnkLocal_PeekRequest(&st, &pos, &blk));
  EXPECT_EQ(77, st);
}

TEST_F(Local, NameExportCommand) {
  struct Case {
    int write;
    Bytes data;
    uint8_t target, flag;
  };
  // Each case follows the one before it.
  const Case cases[] = {
      {1, {0, 0, 9, 0, 0}, 9, 3},  // sources then destinations
      {1, {0, 0, 9, 1, 0}, 9, 1},  // sources only
      {1, {0, 0, 9, 2, 0}, 9, 2},  // destinations only
      {0, {0, 0, 4, 0, 0}, 9, 2},  // a read changes nothing
      {1, {0, 0, 4, 0}, 9, 2},     // neither does a short write
      {1, {0, 0, 4, 0, 0, 0}, 9, 2},
      {1, {0, 0, 9, 0, 1}, 9, 0},  // byte 4 not 0 stops it
      {1, {0, 0, 9, 0, 0}, 9, 3},
      {1, {0, 0, 9, 3, 0}, 9, 0},  // byte 3 above 2 stops it
      {1, {0, 0, 9, 1, 0}, 9, 1},
      {1, {0, 0, 0, 1, 0}, 0, 0},  // id 0 stops it
  };
  for (const Case& c : cases) {
    const Bytes in = c.data;
    getSetupdataNameExport(c.write, static_cast<int>(in.size()), in.data());
    EXPECT_EQ(c.target, rlnkLocal_ExportTarget()) << int(in.size()) << " " << int(in.size() > 3 ? in[3] : 0);
    EXPECT_EQ(c.flag, rlnkLocal_ExportFlag()) << int(in.size()) << " " << int(in.size() > 3 ? in[3] : 0);
  }
}

}  // namespace
