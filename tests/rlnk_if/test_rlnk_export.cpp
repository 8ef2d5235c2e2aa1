// The switcher's window on the router bus: the local-name export and the
// answers to name requests, the switcher's source names, router names
// written into the switcher, the station table's level masks and the
// pair-assign data with its change detection.  Packets are worked by
// hand from the packet tables.
#include <algorithm>
#include <map>

#include "cmd_ctrl/zvkxcmd.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_harness.h"
#include "rlnk_if/rtr_ctrl.h"

namespace {

using namespace rlnktest;

RlnkTallyState& State() {
  static RlnkTallyState st{};
  return st;
}
int64_t g_now = 0;
int64_t Now() { return g_now; }
// Switcher names by unit and panel primitive; ROV3 commands sent.
std::map<std::pair<int, int>, std::string>& SwNames() {
  static std::map<std::pair<int, int>, std::string> names;
  return names;
}
std::vector<std::pair<int, Bytes>>& Rov3() {
  static std::vector<std::pair<int, Bytes>> sent;
  return sent;
}
// A hook run when the tally state is read (between the bitmap's copy and
// the merge of the name link).
void (*g_on_state)() = nullptr;

class Window : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    eng_.assign(setup_layout::kEngSize, 0);
    saved_eng_ = SetupMasterEngBuf;
    SetupMasterEngBuf = eng_.data();
    State() = RlnkTallyState{};
    State().zvk_id[1] = 255;
    State().pair_info_init = 1;
    State().setup_init = 1;
    for (auto& a : State().aux)
      for (uint16_t& v : a) v = 0xFFFF;
    SwNames().clear();
    Rov3().clear();
    g_on_state = nullptr;
    g_now = 0;
    rlnkLocal_SetClock(Now);
    rlnkSwLink_ResetForTest();
    rlnkPair_ResetCheckForTest();
    RlnkSlots& s = Rlnk_Slots();
    s.rlnkTallyState = [](RlnkTallyState* out) {
      if (g_on_state) g_on_state();
      *out = State();
      return true;
    };
    s.swerPrimName = [](int unit, int prim, uint8_t name[16]) {
      const auto it = SwNames().find({unit, prim});
      if (it == SwNames().end()) return false;
      memset(name, 0, 16);
      memcpy(name, it->second.data(), std::min<size_t>(16, it->second.size()));
      return true;
    };
    s.sendMess_rov3 = [](int unit, int kind, const uint8_t* data, int length) {
      EXPECT_EQ(2, kind);
      Rov3().push_back({unit, Bytes(data, data + length)});
      return 1;
    };
    // Position A: sources 101.., destinations 301...
    RlnkTallyFacts& f = Facts();
    f.src_offset[0] = 100;
    f.src_width[0] = 128;
    f.dst_offset[0] = 300;
    f.dst_width[0] = 200;
    f.src_offset[1] = f.dst_offset[1] = 0xFFFF;
    f.src_width_type[0] = 0;
    f.dst_width_type[0] = 0xFF;
    Set_rlnk_table_set_flag(1);
  }
  void TearDown() override {
    rlnkLocal_SetClock(nullptr);
    SetupMasterEngBuf = saved_eng_;
    Harness::TearDown();
  }
  static void Permit() {
    Poll(0x80);
    Poll();
  }
  // One export step with a fresh permission; what it sent.
  static std::vector<Bytes> Step(void (*step)()) {
    Permit();
    step();
    return SentData();
  }
  std::vector<uint8_t> eng_;
  uint8_t* saved_eng_ = nullptr;
};

struct Desc {
  int d2, position, block, side, number;
};
Desc Decode(const Bytes& d) {
  EXPECT_EQ(size_t{kRlnkDescNameBytes}, d.size());
  return {d[2], d[6], d[7], d[9], d[10] << 8 | d[11]};
}

TEST_F(Window, ExportByBlocksSourcesThenDestinationsAfterTheWait) {
  SetId(5);
  const Bytes cmd = {0, 0, 9, 0, 0};
  getSetupdataNameExport(1, 5, cmd.data());
  // Sources: one block of 160, one packet per permission.
  std::vector<Desc> src;
  for (int i = 0; i < 160; ++i)
    for (const Bytes& d : Step(sendLocalName_toRlnk)) src.push_back(Decode(d));
  ASSERT_EQ(160u, src.size());
  const struct {
    int at;
    Desc want;
  } rows[] = {
      {0, {0x4C, 1, 1, 0, 101}},     {127, {0x4C, 128, 1, 0, 228}}, {128, {0x4C, 129, 1, 0, 0}},
      {158, {0x4C, 159, 1, 0, 0}},  {159, {0x0C, 160, 1, 0, 0}},
  };
  for (const auto& r : rows) {
    const Desc& g = src[static_cast<size_t>(r.at)];
    EXPECT_EQ((std::vector<int>{r.want.d2, r.want.position, r.want.block, r.want.side, r.want.number}),
              (std::vector<int>{g.d2, g.position, g.block, g.side, g.number}))
        << "source packet " << r.at;
  }
  EXPECT_EQ(2, rlnkLocal_ExportFlag());
  // The destinations wait 10 ms after the last source.
  EXPECT_TRUE(Step(sendLocalName_toRlnk).empty());
  g_now = 9999;
  EXPECT_TRUE(Step(sendLocalName_toRlnk).empty());
  g_now = 10000;
  std::vector<Desc> dst;
  for (int i = 0; i < 320; ++i)
    for (const Bytes& d : Step(sendLocalName_toRlnk)) dst.push_back(Decode(d));
  ASSERT_EQ(320u, dst.size());
  const struct {
    int at;
    Desc want;
  } drows[] = {
      {0, {0x4C, 1, 2, 1, 301}},    {199, {0x4C, 40, 3, 1, 500}}, {200, {0x4C, 41, 3, 0, 0}},
      {319, {0x0C, 160, 3, 0, 0}},
  };
  for (const auto& r : drows) {
    const Desc& g = dst[static_cast<size_t>(r.at)];
    EXPECT_EQ((std::vector<int>{r.want.d2, r.want.position, r.want.block, r.want.side, r.want.number}),
              (std::vector<int>{g.d2, g.position, g.block, g.side, g.number}))
        << "destination packet " << r.at;
  }
  EXPECT_EQ(0, rlnkLocal_ExportFlag());
  EXPECT_TRUE(Step(sendLocalName_toRlnk).empty());
}

TEST_F(Window, ExportInAliasFormResumesAtARefusedName) {
  master_[setup_layout::kRouterDescGroupOff] = 3;
  Facts().src_width[0] = 3;
  Facts().dst_width[0] = 2;
  SetId(1);
  const Bytes cmd = {0, 0, 9, 0, 0};
  getSetupdataNameExport(1, 5, cmd.data());
  // Without a permission nothing goes, and nothing is skipped.
  sendLocalName_toRlnk();
  EXPECT_TRUE(SentData().empty());
  std::vector<Bytes> sent;
  for (int i = 0; i < 6; ++i, g_now += 10000)
    for (const Bytes& d : Step(sendLocalName_toRlnk)) sent.push_back(d);
  ASSERT_EQ(5u, sent.size());
  // {D2, D9 flags, D10 group bit, number}
  const std::vector<std::vector<int>> want = {
      {0xCC, 0, 0x08, 101}, {0xCC, 0, 0x08, 102}, {0x8C, 0, 0x08, 103}, {0xCC, 0x80, 0x08, 301}, {0x8C, 0x80, 0x08, 302}};
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(size_t{kRlnkAliasNameBytes}, sent[i].size());
    EXPECT_EQ(9, sent[i][1]);
    EXPECT_EQ(want[i], (std::vector<int>{sent[i][2], sent[i][9], sent[i][10], sent[i][11] << 8 | sent[i][12]})) << i;
  }
}

// A command from the menu ("Panel Main") that lands while "Tally" sends
// the last source of the previous one stands: its sources go, to its own
// target.  The clock is read between the last source and the mark that
// the sources are done, where the command is made to arrive.
bool g_command_on_clock = false;
int64_t NowWithCommand() {
  if (g_command_on_clock) {
    g_command_on_clock = false;
    const Bytes cmd = {0, 0, 12, 1, 0};  // sources to station 12
    getSetupdataNameExport(1, 5, cmd.data());
  }
  return g_now;
}

TEST_F(Window, ACommandArrivingAsTheSourcesEndIsNotLost) {
  Facts().src_width[0] = 3;
  SetId(5);
  const Bytes cmd = {0, 0, 9, 1, 0};  // sources to station 9
  getSetupdataNameExport(1, 5, cmd.data());
  rlnkLocal_SetClock(NowWithCommand);
  g_command_on_clock = true;
  // Block 1 of 160 positions for each command; D5 names the target.
  std::vector<int> targets;
  for (int i = 0; i < 400; ++i)
    for (const Bytes& d : Step(sendLocalName_toRlnk)) targets.push_back(d[5]);
  ASSERT_EQ(320u, targets.size());
  EXPECT_EQ(160, std::count(targets.begin(), targets.begin() + 160, 9));
  EXPECT_EQ(160, std::count(targets.begin() + 160, targets.end(), 12));
  EXPECT_EQ(0, rlnkLocal_ExportFlag());
  EXPECT_EQ(12, rlnkLocal_ExportTarget());
}

TEST_F(Window, RequestsAnswerSourcesAndDestinationsAndSkipBlocksBeyond) {
  SetId(5);
  localNameRequest(9, 1, 2);    // destination 1 (source blocks: 1)
  localNameRequest(9, 1, 4);    // beyond the 1 + 2 blocks: skipped
  localNameRequest(11, 40, 3);  // destination 200
  localNameRequest(11, 41, 3);  // past the destination width
  localNameRequest(12, 128, 1);
  localNameRequest(12, 129, 1);  // past the source width
  // Refused: the entry stays.
  sendLocalName_toRlnk_byReq();
  EXPECT_TRUE(SentData().empty());
  std::vector<Desc> got;
  std::vector<int> stations;
  for (int i = 0; i < 5; ++i)
    for (const Bytes& d : Step(sendLocalName_toRlnk_byReq)) {
      got.push_back(Decode(d));
      stations.push_back(d[5]);
    }
  ASSERT_EQ(5u, got.size());
  const std::vector<std::vector<int>> want = {
      {0x0C, 1, 2, 1, 301}, {0x0C, 40, 3, 1, 500}, {0x0C, 41, 3, 0, 0}, {0x0C, 128, 1, 0, 228}, {0x0C, 129, 1, 0, 0}};
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(want[i], (std::vector<int>{got[i].d2, got[i].position, got[i].block, got[i].side, got[i].number})) << i;
  EXPECT_EQ((std::vector<int>{9, 11, 11, 12, 12}), stations);
  int st, pos, blk;
  EXPECT_FALSE(rlnkLocal_PeekRequest(&st, &pos, &blk));
}

TEST_F(Window, NothingBeforeTheWindowIsReadyNorWithBothPositionsBusy) {
  SetId(5);
  State().setup_init = 0;
  localNameRequest(9, 1, 1);
  Step(sendLocalName_toRlnk_byReq);
  EXPECT_TRUE(SentData().empty());
  State().setup_init = 1;
  State().zvk_id[0] = 1;
  State().zvk_id[1] = 1;
  EXPECT_TRUE(Step(sendLocalName_toRlnk_byReq).empty());
  State().zvk_id[0] = 0;
  EXPECT_EQ(1u, Step(sendLocalName_toRlnk_byReq).size());
}

TEST_F(Window, SourceAndDestinationNames) {
  // Row 0 is bank 0, code 0; row 160 bank 0, code 1040.
  const int p0 = SspPrimToPnlPrimNo(0);
  ASSERT_LT(p0, kPrimNoCount);
  SwNames()[{1, p0}] = "cam|a\nbcdefgh";
  char name[17];
  get_swer_local_src_name(0, name);
  EXPECT_STREQ("CAM A BC", name);
  get_swer_local_src_name_for_rlnk(0, 320, name);
  EXPECT_STREQ("CAM A BC", name);
  struct Case {
    int n, width;
    const char* want;
  } cases[] = {{310, 320, ""}, {120, 128, ""}, {0, 200, ""}, {-1, 320, ""}};
  for (const Case& c : cases) {
    strcpy(name, "x");
    get_swer_local_src_name_for_rlnk(c.n, c.width, name);
    EXPECT_STREQ(c.want, name) << c.n << " " << c.width;
  }
  // A row without a source code has no name.
  uint8_t bank = 9;
  uint16_t code = 0;
  ASSERT_TRUE(swer_local_src_row(183, &bank, &code));
  EXPECT_EQ(1, bank);
  EXPECT_EQ(0xFFFF, code);
  ASSERT_TRUE(swer_local_src_row(309, &bank, &code));
  EXPECT_EQ(0xFFFF, code);
  ASSERT_TRUE(swer_local_src_row(306, &bank, &code));
  EXPECT_EQ(2048, code);
  ASSERT_TRUE(swer_local_src_row(308, &bank, &code));
  EXPECT_EQ(2049, code);
  ASSERT_TRUE(swer_local_src_row(186, &bank, &code));
  EXPECT_EQ(20480, code);
  ASSERT_TRUE(swer_local_src_row(161, &bank, &code));
  EXPECT_EQ(1041, code);
  EXPECT_FALSE(swer_local_src_row(310, &bank, &code));
}

TEST_F(Window, LevelMaskIntoEveryDestinationEntry) {
  rlnkt_SetLevelMask(0x04);
  for (int page : {0, 1})
    for (int e : {0, 1, 511}) {
      const uint8_t* t = Get_p_rlnkt_p(page);
      EXPECT_EQ(0x04, t[2308 + 5 * e]) << page << " " << e;
    }
}

// ---- router names to the switcher ----
class SwLink : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    eng_[kRlnkNameLinkOffset] = 1;
    State().zvk_id[1] = 1;  // unit 2, not in simultaneous mode 2: no writes
  }
  // The switcher's source row of router source 101 (the window's first
  // source, model column 128): its name bank and crosspoint code.
  static void FirstRow(uint8_t* bank, uint16_t* code) {
    ASSERT_TRUE(swer_local_src_row(convertSrcNumber128toX(0), bank, code));
    ASSERT_NE(0xFFFF, *code);
  }
  void SetupName(int number, const char* text) {
    memcpy(master_.data() + setup_layout::kRouterNamesOff + (number - 1) * 16, text, strlen(text));
  }
  static void Mark(int number) {
    const int i = (number - 1) / 32;
    Set_RlnkNameLinkFlagSrc(i, rlnkName_LinkWord(i) | uint64_t{1} << ((number - 1) % 32));
    Set_sendRlnkNametoSwer_flag(1);
  }
  static bool Marked(int number) {
    return (rlnkName_LinkWord((number - 1) / 32) >> ((number - 1) % 32)) & 1;
  }
};

TEST_F(SwLink, ChangedNameWrittenOnceEqualNameNotAndTheBitsCleared) {
  SetupName(101, "CAMERA 1");
  Mark(101);
  sendRlnkName_toSwer();
  ASSERT_EQ(1u, Rov3().size());
  EXPECT_EQ(1, Rov3()[0].first);
  uint8_t bank = 0;
  uint16_t code = 0;
  FirstRow(&bank, &code);
  Bytes want = {21, 0, 0xA1, 0xB5, bank, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
  Bytes name(16, 0);
  memcpy(name.data(), "CAMERA 1", 8);
  want.insert(want.end(), name.begin(), name.end());
  EXPECT_EQ(want, Rov3()[0].second);
  // The rest of the scan, a full one, then the merge clears the bit.
  sendRlnkName_toSwer();
  EXPECT_TRUE(Marked(101));
  sendRlnkName_toSwer();
  EXPECT_FALSE(Marked(101));
  EXPECT_EQ(1u, Rov3().size());
  // The switcher holds the name already: nothing is written, the bit goes.
  SwNames()[{1, bank * kPrimNoCount + SspPrimToPnlPrimNo(code)}] = "CAMERA 1";
  Mark(101);
  for (int i = 0; i < 3; ++i) sendRlnkName_toSwer();
  EXPECT_EQ(1u, Rov3().size());
  EXPECT_FALSE(Marked(101));
}

TEST_F(SwLink, ABitSetWhileTheLinkRunsSurvivesTheMerge) {
  SetupName(101, "CAMERA 1");
  Mark(101);
  sendRlnkName_toSwer();
  sendRlnkName_toSwer();
  // The router bus marks source 102 while the last pass runs.
  g_on_state = [] {
    g_on_state = nullptr;
    const int i = (102 - 1) / 32;
    Set_RlnkNameLinkFlagSrc(i, rlnkName_LinkWord(i) | uint64_t{1} << ((102 - 1) % 32));
  };
  sendRlnkName_toSwer();
  EXPECT_FALSE(Marked(101));
  EXPECT_TRUE(Marked(102));
}

TEST_F(SwLink, SwitchOffOrSecondUnitOutsideSimulModeWritesNothing) {
  SetupName(101, "CAMERA 1");
  eng_[kRlnkNameLinkOffset] = 0;
  Mark(101);
  sendRlnkName_toSwer();
  EXPECT_TRUE(Rov3().empty());
  EXPECT_EQ(1, Get_sendRlnkNametoSwer_flag());
  // Position A on unit 2 (B none): not in simultaneous mode 2.
  eng_[kRlnkNameLinkOffset] = 1;
  State().zvk_id[0] = 1;
  State().zvk_id[1] = 255;
  for (int i = 0; i < 3; ++i) sendRlnkName_toSwer();
  EXPECT_TRUE(Rov3().empty());
}

// ---- pair-assign data ----
uint16_t g_pair_prim[2][2][300];
uint8_t g_bus_block[2][50];

class PairData : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    rlnkt_Clear();
    Set_rlnk_table_set_flag(1);
    memset(g_pair_prim, 0xFF, sizeof g_pair_prim);
    memset(g_bus_block, 0xFF, sizeof g_bus_block);
    State().pair_prim = &g_pair_prim[0][0][0];
    State().bus_block = &g_bus_block[0][0];
    RlnkTallyFacts& f = Facts();
    f.src_offset[0] = 39;
    f.dst_offset[0] = 200;
    f.dst_width[0] = 128;
    f.dst_width_type[0] = 0;
    f.sw_level_bit[0] = 0x04;
    // Pair table 0: pair 1, pair 2 unassigned, pair 3.
    PutEng16(0, 1);
    PutEng16(1, 0x8002);
    PutEng16(2, 3);
    g_pair_prim[0][0][0] = 1;  // video: source index 39
    g_pair_prim[0][1][0] = 5;  // key: 43
    g_pair_prim[0][1][2] = 2;  // key: 40 (video none)
    // Station table codes (16-type) of sources 40, 41, 44 and
    // destination 257.
    uint8_t* p0 = Get_p_rlnkt_p(0);
    const uint8_t src40[] = {0x10, 0x45}, src41[] = {0x25, 0x12}, src44[] = {0x31, 0x00}, dst257[] = {0x41, 0x50};
    memcpy(p0 + 0x0100 + 4 * 39, src40, 2);
    memcpy(p0 + 0x0100 + 4 * 40, src41, 2);
    memcpy(p0 + 0x0100 + 4 * 43, src44, 2);
    memcpy(p0 + 0x0900 + 5 * 256, dst257, 2);
    // Setup bus 2 (M/E1 background, row 86) has bus type 3.
    eng_[9015 + 1] = 3;
  }
  void PutEng16(int word, uint16_t v) {
    eng_[2 * word] = static_cast<uint8_t>(v & 0xFF);
    eng_[2 * word + 1] = static_cast<uint8_t>(v >> 8);
  }
  static Bytes Area(int from, int n) {
    static uint8_t area[kRemoconDataBytes];
    rlnkPair_CopyArea(area);
    return Bytes(area + from, area + from + n);
  }
};

TEST_F(PairData, RebuildGolden) {
  procTypeNameSource();
  EXPECT_EQ((Bytes{0x10, 0x2D, 0x04, 0x30, 0x64, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x00, 0x04}), Area(0, 18));
  // Destination 56 of the 128 model is switcher row 86: bus type 3.
  EXPECT_EQ((Bytes{0x40, 0x96, 3}), Area(3840 + 3 * 56, 3));
  // Name-code mode 2: every code 0, the level bits stay.
  Get_p_rlnkt_p(1)[0x00FD] = 2;
  procTypeNameSource();
  EXPECT_EQ((Bytes{0, 0, 0x04, 0, 0, 0x04}), Area(0, 6));
}

// Both processor ids 0: the position checks run in turn, so position B
// (its offsets, pair sources and level bits) builds the data.
TEST_F(PairData, BothProcessorIdsZeroBuildsPositionB) {
  State().zvk_id[0] = State().zvk_id[1] = 0;
  State().pair_info_init = 2;
  Rlnk_Slots().rlnkPairInfoTaken = [] { State().pair_info_init = 1; };
  RlnkTallyFacts& f = Facts();
  f.src_offset[1] = 39;
  f.dst_offset[1] = 200;
  f.dst_width[1] = 128;
  f.dst_width_type[1] = 0;
  f.sw_level_bit[1] = 0x08;
  g_pair_prim[1][0][0] = 2;  // pair 1's video on position B: source index 40
  procTypeNameSendCheck();
  EXPECT_EQ((Bytes{0x22, 0x00, 0x08}), Area(0, 3));
}

// The setup buses go in ascending order: bus 5 on output row 48 clears
// the row, and bus 70 (row 48) then sets it; buses 1 and 2 keep theirs.
TEST_F(PairData, SetupBusesApplyInAscendingOrder) {
  Facts().dst_width_type[0] = 2;  // the switcher's own rows
  g_bus_block[0][0] = 48;         // bus 5
  eng_[9015 + 4] = 1;             // bus 5's type
  eng_[9015 + 69] = 2;            // bus 70: row 48
  eng_[9015 + 0] = 4;             // bus 1: row 246
  procTypeNameSource();
  const uint8_t* rows = Get_p_busNo_dst_table();
  EXPECT_EQ(2, rows[48]);
  EXPECT_EQ(4, rows[246]);
  EXPECT_EQ(3, rows[86]);
}

TEST_F(PairData, ChangeOfAPairTableRebuildsAfterSettlingAndSendsTheNotice) {
  SetId(5);
  State().pair_info_init = 2;
  Rlnk_Slots().rlnkPairInfoTaken = [] { State().pair_info_init = 1; };
  // The start rebuilds and announces every pair table.
  Permit();
  procTypeNameSendCheck();
  std::vector<Bytes> sent = SentData();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0, 1, 0x06, 5, 255, 0, 8, 0x1F}), sent[0]);
  EXPECT_EQ(1, State().pair_info_init);
  EXPECT_EQ(0x10, Area(0, 1)[0]);
  // Pair table 2 changes: 512 settling cycles, then the notice of bit 2.
  procTypeName_forXptAssigned(2);
  for (int i = 0; i < 512; ++i) {
    Permit();
    procTypeNameSendCheck();
  }
  EXPECT_TRUE(SentData().empty());
  Permit();
  procTypeNameSendCheck();
  sent = SentData();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0, 1, 0x06, 5, 255, 0, 8, 0x04}), sent[0]);
  // A refused notice goes at the next cycle.
  procTypeName_forXptAssignedDestination();
  for (int i = 0; i < 513; ++i) procTypeNameSendCheck();
  EXPECT_TRUE(SentData().empty());
  Permit();
  procTypeNameSendCheck();
  sent = SentData();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0, 1, 0x06, 5, 255, 0, 8, 0x20}), sent[0]);
}

}  // namespace
