// Switcher crosspoints and router change requests: the destination tables,
// router requests turned into switcher commands, the serial editor's
// crosspoint changes and table writes, the program-out mode, the router
// source trace and the DCU option request.  Packets are read back from
// the real command queue; the bytes are worked by hand from the tables.
#include "xpt_fixture.h"

namespace {

using namespace xpttest;

TEST_F(TallyXpt, DestinationNumbersFollowTheLayouts) {
  const struct {
    int key, type, number;
  } cases[] = {
      {88, 0, 57},  {274, 0, 105}, {345, 0, 127}, {330, 0, 112}, {116, 0, 0},   {96, 0, 0},   {88, 2, 87},
      {50, 2, 0},   {48, 2, 0},    {5, 2, 0},     {116, 1, 70},  {276, 1, 115}, {114, 1, 69}, {345, 1, 138},
      {216, 3, 0},  {246, 3, 0},   {214, 3, 182}, {248, 3, 183}, {287, 3, 212}, {330, 3, 255}, {345, 3, 270},
      {345, 4, 252}, {278, 4, 230}, {287, 5, 236}, {330, 5, 239}, {345, 5, 254}, {279, 2, 0},  {283, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tallyXpt_KeyDestNumber(c.key, c.type), c.number) << "key " << c.key << " type " << c.type;
}

TEST_F(TallyXpt, RouterRequestsBecomeSwitcherCommands) {
  xptOutAuxAssign_table[0][3] = 5;
  xptOutAuxAssign_table[0][4] = 0xFFFF;
  const struct {
    const char* what;
    int d;       // destination number; outputs are 1..48
    int target;  // -1: nothing sent
    Bytes packet;
  } cases[] = {
      // Output 4 follows AUX bus 5: VUR2 30 85, entry 10 video.
      {"output on AUX 5", 4, 1, {0x03, 0x04, 0x30, 0x85, 0x28, 0x00}},
      {"output without AUX", 5, -1, {}},
      // 57 = key 88, ME 2 bus 0.
      {"ME 2 background A", 57, 1, {0x0A, 0x07, 0x00, 0x01, 0x80, 0x00, 0x01, 0x00, 0x28, 0x00}},
      // 66 = key 103: ME 2 bus 10, the key word: entry 12, low 0x31.
      {"ME 2 bus 10 (key word)", 66, 1, {0x0A, 0x07, 0x00, 0x01, 0x80, 0x00, 0x01, 0x0A, 0x31, 0x00}},
      // 105 = key 274: ME 1 bus 3.
      {"ME 1 bus 3", 105, 1, {0x0A, 0x07, 0x00, 0x00, 0x80, 0x00, 0x01, 0x03, 0x28, 0x00}},
      // 109 = key 284: the frame memory's six-byte form.
      {"frame memory 2", 109, 1, {0x03, 0x05, 0x15, 0x80, 0x11, 0x28, 0x00}},
      {"no key for 53", 53, -1, {}},
  };
  for (const auto& c : cases) {
    Commands();
    Request(c.d, 5);
    xpt_chgreq_check();
    const auto got = Switcher();
    if (c.target < 0) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].target, c.target) << c.what;
    EXPECT_EQ(got[0].packet, c.packet) << c.what;
  }
}

TEST_F(TallyXpt, DmeCommandsGoUrgentToTheRelayedDme) {
  const struct {
    int host, key, entry, target;
    Bytes message;
  } cases[] = {
      // First DME, channel 0 video: target 3 beside host slot 1, 5 beside 2.
      {0, 330, 10, 3, {0x06, 0x01, 0xB0, 0x00, 0x00, 0x28, 0x00}},
      {1, 330, 10, 5, {0x06, 0x01, 0xB0, 0x00, 0x00, 0x28, 0x00}},
      // Channel 1 key: bit 0 of the low byte set.
      {0, 333, 12, 3, {0x06, 0x02, 0xB0, 0x02, 0x00, 0x31, 0x00}},
      // Second DME, channel 1 video; channel 3 key with entry 300.
      {0, 340, 10, 4, {0x06, 0x02, 0xB0, 0x00, 0x00, 0x28, 0x00}},
      {1, 345, 300, 6, {0x06, 0x08, 0xB0, 0x02, 0x00, 0xB1, 0x04}},
      {0, 346, 10, 0, {}},
  };
  for (const auto& c : cases) {
    uint8_t m[7] = {};
    EXPECT_EQ(tallyXpt_DmeCommand(c.host, c.key, c.entry, m), c.target) << "key " << c.key;
    if (c.target) {
      EXPECT_EQ(Bytes(m, m + 7), c.message) << "key " << c.key;
    }
  }
  // A router request for 112 (key 330 on a 128-destination switcher) goes
  // to the DME, not the command queue, and waits for its result.
  Request(112, 5);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
  EXPECT_EQ(pre_xpt_paino[0][330].entry, 10);
  EXPECT_EQ(pre_xpt_paino[0][330].countdown, 8);
}

TEST_F(TallyXpt, WideLayoutNumbersFromKey88) {
  Layout(0, 348, 128);
  Request(87, 5);
  xpt_chgreq_check();
  auto got = Switcher();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].packet, (Bytes{0x0A, 0x07, 0x00, 0x01, 0x80, 0x00, 0x01, 0x00, 0x28, 0x00}));
  Request(50, 5);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
}

TEST_F(TallyXpt, DisabledOrUnknownRequestsClearTheReportedValue) {
  org_xpt_paino[0][88] = {3, 0};
  Disable(0, 86);  // key 88: bit 88 - 2
  Request(57, 5);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
  EXPECT_EQ(org_xpt_paino[0][88].entry, 0);

  // A source without a bus entry.
  org_xpt_paino[0][248] = {3, 0};
  Request(93, 7);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
  EXPECT_EQ(org_xpt_paino[0][248].entry, 0);

  // A disabled output clears its AUX bus.
  xptOutAuxAssign_table[0][3] = 5;
  org_xpt_paino[0][5] = {3, 0};
  Disable(0, 3);
  Request(4, 5);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
  EXPECT_EQ(org_xpt_paino[0][5].entry, 0);
}

TEST_F(TallyXpt, TheEnableBitOfADmeKeyIsItsOwn) {
  // 112 is key 330 on a 128-destination switcher: bit 328 lets it through.
  std::memset(fldata + fldataSW[0].dst_bitmap, 0, 128);
  fldata[fldataSW[0].dst_bitmap + 328 / 8] = 1 << (328 % 8);
  Request(112, 5);
  xpt_chgreq_check();
  EXPECT_EQ(pre_xpt_paino[0][330].countdown, 8);
  // Bit 329 is not key 330's.
  fldata[fldataSW[0].dst_bitmap + 328 / 8] = 1 << (329 % 8);
  pre_xpt_paino[0][330] = {};
  Request(112, 5);
  xpt_chgreq_check();
  EXPECT_EQ(pre_xpt_paino[0][330].countdown, 0);
}

TEST_F(TallyXpt, ASourceAlreadyOnIsSentAndReportedAgain) {
  xpt_paino[0][88] = {10, 0};
  org_xpt_paino[0][88] = {10, 0};
  Request(57, 5);
  xpt_chgreq_check();
  EXPECT_EQ(Switcher().size(), 1u);
  EXPECT_EQ(xpt_paino[0][88].entry, 0);
  EXPECT_EQ(org_xpt_paino[0][88].entry, 0);
  EXPECT_EQ(pre_xpt_paino[0][88].entry, 10);
  EXPECT_EQ(pre_xpt_paino[0][88].countdown, 8);
}

TEST_F(TallyXpt, OneRequestPerSwitcherAndFieldLowestFirstLastSourceWins) {
  prim_pair[0][0][6] = 20;
  Request(60, 5);
  Request(57, 5);
  Request(57, 7);  // replaces the first source of 57
  xpt_chgreq_check();
  auto got = Switcher();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].packet, (Bytes{0x0A, 0x07, 0x00, 0x01, 0x80, 0x00, 0x01, 0x00, 21 << 2, 0x00}));
  xpt_chgreq_check();
  got = Switcher();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].packet[7], 0x02);  // 60 = key 94, ME 2 bus 2
  EXPECT_EQ(rlnk_xptreq_f[0], 1);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
  EXPECT_EQ(rlnk_xptreq_f[0], 0);
}

TEST_F(TallyXpt, OnlyTheTallyMasterSendsAndOnlyForAPresentSwitcher) {
  tallymaster_flg = 0;
  Request(57, 5);
  xpt_chgreq_check();
  EXPECT_TRUE(Switcher().empty());
  tallymaster_flg = 1;
  xpt_chgreq_check();
  EXPECT_EQ(Switcher().size(), 1u);
  // Switcher B is not present: its requests are not even queued.
  Layout(1, 128, 128);
  sw_xpt_chgreq(100 + 56, 205, 1);
  EXPECT_EQ(rlnk_xptreq_f[1], 0);
}

TEST_F(TallyXpt, Mp2BusFollowsTheProgramOutMode) {
  Layout(0, 138, 136);  // source width type 1; 70 = key 116, ME 2's MP2
  Request(70, 5);
  xpt_chgreq_check();
  auto got = Switcher();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].packet, (Bytes{0x0A, 0x07, 0x00, 0x01, 0x80, 0x00, 0x01, 0x04, 0x31, 0x00}));
  // ME 2 (code 1) in program-out mode 4: bus 6 with the video word.
  Answer(1, {0xA1, 0x92, 0x0A, 0x01, 0x04});
  EXPECT_EQ(xptTally_getPgmOutMode(1), 4);
  EXPECT_EQ(prg2modeCheck(1), 1);
  EXPECT_EQ(prg2modeCheck(0), 0);
  Request(70, 5);
  xpt_chgreq_check();
  got = Switcher();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].packet, (Bytes{0x0A, 0x07, 0x00, 0x01, 0x80, 0x00, 0x01, 0x06, 0x28, 0x00}));
}

TEST_F(TallyXpt, EditorChangesGoToHostSlotOne) {
  // Bus entry 7 holds crosspoint 4 (video) and 0x10 (key).
  Answer(1, {0xA1, 0xB0, 0x00, 0x01, 0x00, 7, 0, 0, 0x00, 0x04, 0x00, 0x10});
  const struct {
    const char* what;
    int bus;
    uint16_t xpt;
    Bytes packet;  // empty: nothing
  } cases[] = {
      {"ME 1 background A", 248, 0x0004, {0x0A, 0x07, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x1C, 0x00}},
      {"ME 1 key 1 source (key word)", 259, 0x0010, {0x0A, 0x07, 0x00, 0x00, 0x80, 0x00, 0x01, 0x08, 0x1D, 0x00}},
      {"AUX 4", 3, 0x0004, {0x03, 0x04, 0x30, 0x83, 0x1C, 0x00}},
      {"edit preview", 48, 0x0004, {0x03, 0x04, 0x3F, 0x80, 0x1C, 0x00}},
      {"no bus entry holds it", 248, 0x0005, {}},
      {"a DME bus", 330, 0x0004, {}},
      {"a key without a command", 60, 0x0004, {}},
  };
  for (const auto& c : cases) {
    Commands();
    xpt_chgreq_fromSio(c.bus, c.xpt);
    const auto got = Switcher();
    if (c.packet.empty()) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].target, 1) << c.what;
    EXPECT_EQ(got[0].packet, c.packet) << c.what;
  }
  EXPECT_EQ(pre_xpt_paino[0][248].countdown, 0);  // no pending record
  // Both switchers in host slot 2: nothing.
  tallyZvkID[0] = 1;
  xpt_chgreq_fromSio(248, 0x0004);
  EXPECT_TRUE(Switcher().empty());
}

TEST_F(TallyXpt, EditorTableWriteChangesTheWordAndTellsTheMenu) {
  exchangeSubTable_fromSioCmd(2, 5, 0x0123);
  uint16_t w = 0;
  std::memcpy(&w, eng_ + 2 * (2 * 300 + 4), 2);
  EXPECT_EQ(w, 0x0123);
  ASSERT_EQ(g_menu.size(), 1u);
  // The general message ends with the 7 bytes; the code 0x0090 goes in
  // the stream's byte order.
  const Bytes& m = g_menu[0];
  ASSERT_GE(m.size(), 7u);
  EXPECT_EQ(Bytes(m.end() - 5, m.end()), (Bytes{0x02, 0x00, 0x05, 0x01, 0x23}));
  // Outside the tables: refused.
  exchangeSubTable_fromSioCmd(2, 301, 1);
  exchangeSubTable_fromSioCmd(15, 1, 1);
  exchangeSubTable_fromSioCmd(0, 1, 1);
  EXPECT_EQ(g_menu.size(), 1u);
}

TEST_F(TallyXpt, ResultFlagTriggersTheRouterTallies) {
  rlnk_xpt_flg = 0;
  xpt_chgresult_check();
  EXPECT_EQ(rlnk_xpt_flg, 0);
  sw_xpt_chgresult(4, 6, 0);
  xpt_chgresult_check();
  EXPECT_EQ(rlnk_xpt_flg, 1);
  EXPECT_EQ(g_sel_flags, 1);
  EXPECT_EQ(rlnk_xptresult_f, 0);
  rlnk_xpt_flg = 0;
}

TEST_F(TallyXpt, RouterTraceFollowsTieLines) {
  for (size_t i = 0; i < tally_setup::kWiringCount; ++i) fldata_set16(tally_setup::kWiring + 2 * i, 0xFFFF);
  uint8_t level = 0;
  // Level 1 destination 5 (number 4) has no crosspoint.
  EXPECT_EQ(ext_xpt(4, &level), -1);
  // Destination 5 <- source 7, whose tie line feeds from destination 10 <- source 3.
  rlnkt_SetXptSource(0, 5, 7);
  rlnkt_SetXptSource(0, 10, 3);
  fldata_set16(tally_setup::kWiring + 2 * 6, 9);
  EXPECT_EQ(ext_xpt(4, &level), 2);
  // Source 3 on level 2 ties back to destination 5 of level 1: a loop,
  // cut at the source where it closes.
  fldata_set16(tally_setup::kWiring + 2 * 2, 4);
  EXPECT_EQ(ext_xpt(4, &level), 6);
  // A tie line to level 2.
  fldata_set16(tally_setup::kWiring + 2 * 2, 1024 + 0);
  rlnkt_SetXptSource(1, 1, 9);
  EXPECT_EQ(ext_xpt(4, &level), 1024 + 8);
}

TEST_F(TallyXpt, DcuOptionRequestEvery300FieldsWhileTheHostIsAlive) {
  init_enable_flg[0] = 2;
  g_dcu_host = 1;
  const Bytes kRequest = {0x05, 0x00, 0x02, 0x00, 0x70};
  auto sent = [&] {
    int n = 0;
    for (const Cmd& c : Commands()) n += c.category == 8 && c.target == 1 && c.packet == kRequest;
    return n;
  };
  for (int f = 0; f < 300; ++f) dcuOptionInfoCheck();
  EXPECT_EQ(sent(), 0);
  dcuOptionInfoCheck();
  EXPECT_EQ(sent(), 1);
  for (int f = 0; f < 299; ++f) dcuOptionInfoCheck();
  EXPECT_EQ(sent(), 0);
  // The host went down: the counter waits at 300.
  g_dcu_host = -1;
  for (int f = 0; f < 50; ++f) dcuOptionInfoCheck();
  EXPECT_EQ(sent(), 0);
  g_dcu_host = 1;
  dcuOptionInfoCheck();
  EXPECT_EQ(sent(), 1);
  // Answered: no more requests.
  dcuOptinInfomationReport(0);
  for (int f = 0; f < 700; ++f) dcuOptionInfoCheck();
  EXPECT_EQ(sent(), 0);
}

}  // namespace
