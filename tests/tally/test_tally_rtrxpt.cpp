// Router crosspoint reports: the bus table read from the status images,
// the serial-out announcement, the report of changed buses to the router
// bus (exact DCU packets on the command queue), the pending records of
// sent requests, the output release, and the custom crosspoint assignment.
#include <atomic>
#include <thread>

#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/cmd_roots.h"
#include "duv/pktview.h"
#include "tally/tally_sio.h"
#include "xpt_fixture.h"

namespace {

using namespace xpttest;

std::vector<Bytes> g_qw;

// A wire crosspoint word: source in bits 0-13, key in bit 15.
uint16_t W(int n, int half = 0) { return static_cast<uint16_t>(n | (half ? 0x8000 : 0)); }

class TallyReport : public TallyXpt {
 protected:
  static void SetUpTestSuite() {
    TallyXpt::SetUpTestSuite();
    zvkCmd_initTable(ZvkcTbl);
  }
  static void TearDownTestSuite() {
    zvkCmd_FreeTable(ZvkcTbl);
    TallyXpt::TearDownTestSuite();
  }
  void SetUp() override {
    TallyXpt::SetUp();
    Layout(0, 348, 320);
    sw_level_bit[0] = 0x01;
    me_adr = 2;
    rlnkflg2[0] = 1;
    rlnk_snd_flag = 1;
    // Bus entry 10 is primary 5, entry 20 primary 6 (video words).
    pair_prim[0][0][9] = 5;
    pair_prim[0][0][19] = 6;
    prim_pair[0][0][5] = 19;
    g_qw.clear();
  }
  static void MeBus(int me, int bus, uint16_t w) {
    Answer(1, {static_cast<uint8_t>(me), 0x80, 0x00, 0x01, static_cast<uint8_t>(bus), static_cast<uint8_t>(w >> 8),
               static_cast<uint8_t>(w)});
  }
  static void Vur2(Bytes p) {
    p.insert(p.begin(), {0x03, 0x00});
    p[1] = static_cast<uint8_t>(p.size() - 2);
    zvkCmd_decodeVUR2(1, static_cast<int>(p.size()), p.data());
  }
  static void Dme(int slot, int channel, int v, uint16_t w) {
    Bytes p{0x08, 0x06, static_cast<uint8_t>(1 << channel), 0xB0, 0x00, static_cast<uint8_t>(v),
            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    qdeCmd_decode(PktView(p.data(), p.size()), QdecTbl, QdeBuf_TallySlot(slot));
  }
  // The router-bus data of every crosspoint message sent since the last call.
  static std::vector<Bytes> Reports() {
    std::vector<Bytes> out;
    for (const Cmd& c : Commands())
      if (c.category == 8 && c.packet.size() > 5 && c.packet[3] == 16 && c.packet[4] == 128)
        out.emplace_back(c.packet.begin() + 5, c.packet.end());
    return out;
  }
  // The crosspoint steps of one Tally pass, in the pass's order.
  static void Field() {
    tallyXpt_TakeRlnkClear();
    xpt_chgreq_check();
    xpt_swA_resultcheck();
  }
};

TEST_F(TallyReport, BusTableIsReadFromTheImagesOfTheHostSlot) {
  Layout(0, 348, 136);  // source width type 1: the MP2 buses exist in mode 4
  MeBus(0, 0, W(10));
  MeBus(1, 8, W(12, 1));
  MeBus(0, 3, W(9));  // bus 3 is not read
  MeBus(1, 6, W(4));
  Answer(1, {0xA1, 0x92, 0x0A, 0x01, 0x04});  // ME 2 in program-out mode 4
  Vur2({0x30, 0x82, 0x00, 0x0A});             // AUX 3
  Vur2({0x3F, 0x80, 0x80, 0x05});             // edit preview, key word
  Vur2({0x14, 0x80, 0x11, 0x00, 0x07});       // frame memory 1
  Dme(3, 1, 2, W(7, 1));                       // first DME, channel 1 key
  Dme(4, 0, 0, W(3));                          // second DME, channel 0 video
  xpt_swA_resultcheck();
  const struct {
    int key, entry, half;
  } cases[] = {
      {248, 10, 0}, {99, 12, 1}, {274, 0, 0}, {96, 4, 0}, {116, 4, 0}, {2, 10, 0},
      {48, 5, 1},   {282, 7, 0}, {333, 7, 1}, {338, 3, 0},    {276, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xpt_paino[0][c.key].entry, c.entry) << "key " << c.key;
    EXPECT_EQ(xpt_paino[0][c.key].half, c.half) << "key " << c.key;
  }
  // Host slot 2 reads the other images: nothing there.
  tallyZvkID[0] = 1;
  xpt_swA_resultcheck();
  EXPECT_EQ(xpt_paino[0][248].entry, 0);
}

TEST_F(TallyReport, ChangedBusesAreAnnouncedToTheEditors) {
  MeBus(0, 0, W(10));
  SerialOutCtrl_Hjn[0][6] = 0;
  xpt_swA_resultcheck();
  EXPECT_EQ(SerialOutCtrl_Hjn[0][6], 1);  // ME 1 background A, key 248
  EXPECT_EQ(ser_xpt_paino[0][248].entry, 10);
  SerialOutCtrl_Hjn[0][6] = 0;
  xpt_swA_resultcheck();
  EXPECT_EQ(SerialOutCtrl_Hjn[0][6], 0);
}

TEST_F(TallyReport, AChangedBusGoesToTheRouterOnce) {
  MeBus(0, 0, W(10));
  xpt_swA_resultcheck();
  // Key 248 is destination 247 + 100 = 347 (0x15B), fed by primary 5 + 200.
  auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0x00, 0x01, 0x09, 0x02, 0x01, 0x5B, 0x10, 0xCD}));
  rlnk_snd_flag = 1;
  xpt_swA_resultcheck();
  EXPECT_TRUE(Reports().empty());
  // Station 1 also writes its station table.
  me_adr = 1;
  MeBus(0, 0, W(20));
  xpt_swA_resultcheck();
  got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0x00, 0xFF, 0x89, 0x01, 0x01, 0x5B, 0x10, 0xCE}));
  EXPECT_EQ(rlnkt_XptSource(0, 347), 206);
}

// The router bus thread asks for reconnects without pause while the
// passes run: each pass after a reconnect reports key 248 again (the
// message of the test above), the bus thread never touching what the
// passes read.  Once the bus thread stopped and its last reconnect was
// taken, only a change is reported.
TEST_F(TallyReport, ReconnectsAskedOnTheBusThreadAreTakenByThePasses) {
  const Bytes k248{0x00, 0x01, 0x09, 0x02, 0x01, 0x5B, 0x10, 0xCD};
  MeBus(0, 0, W(10));
  Field();
  ASSERT_EQ(Reports(), std::vector<Bytes>{k248});
  std::atomic<int> asked{0};
  std::atomic<bool> stop{false};
  std::thread bus([&] {
    while (!stop.load()) {
      xptBuffClear_forRlnk();
      ++asked;
    }
  });
  for (int round = 0; round < 100; ++round) {
    // Two asks counted after `seen`: the second was asked after the first
    // was counted, so after the last pass (a thread held up between an ask
    // and its count may have had its ask taken by that pass already).
    const int seen = asked.load();
    while (asked.load() < seen + 2) std::this_thread::yield();
    pair_info_init = 1;
    rlnk_snd_flag = 1;
    Field();
    EXPECT_EQ(pair_info_init.load(), 2) << "round " << round;
    EXPECT_EQ(Reports(), std::vector<Bytes>{k248}) << "round " << round;
  }
  stop = true;
  bus.join();
  rlnk_snd_flag = 1;
  Field();
  Reports();
  rlnk_snd_flag = 1;
  Field();
  EXPECT_TRUE(Reports().empty());
  // The passes still report a change: entry 20 is primary 6 (0xCE).
  MeBus(0, 0, W(20));
  rlnk_snd_flag = 1;
  Field();
  EXPECT_EQ(Reports(), (std::vector<Bytes>{{0x00, 0x01, 0x09, 0x02, 0x01, 0x5B, 0x10, 0xCE}}));
}

TEST_F(TallyReport, ARefusedTransmissionIsReportedNextField) {
  MeBus(0, 0, W(10));
  rlnk_snd_flag = 0;
  xpt_swA_resultcheck();
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(org_xpt_paino[0][248].entry, 0);
  rlnk_snd_flag = 1;
  xpt_swA_resultcheck();
  EXPECT_EQ(Reports().size(), 1u);
  // Without a station id nothing goes out either.
  me_adr = 0;
  MeBus(0, 0, W(20));
  rlnk_snd_flag = 1;
  xpt_swA_resultcheck();
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(org_xpt_paino[0][248].entry, 0);
}

TEST_F(TallyReport, ThirtyEntriesPerMessageTheRestInLaterFields) {
  // 22 read buses in each of three MEs: 66 changed keys.
  static constexpr int kBuses[] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  for (int me = 0; me < 3; ++me)
    for (int bus : kBuses) MeBus(me, bus, W(10));
  std::vector<size_t> entries;
  for (int f = 0; f < 4; ++f) {
    rlnk_snd_flag = 1;
    xpt_swA_resultcheck();
    for (const Bytes& r : Reports()) entries.push_back((r.size() - 4) / 4);
  }
  EXPECT_EQ(entries, (std::vector<size_t>{30, 30, 6}));
  // Not the tally master: nothing is sent.
  tallymaster_flg = 0;
  MeBus(0, 0, W(20));
  rlnk_snd_flag = 1;
  xpt_swA_resultcheck();
  EXPECT_TRUE(Reports().empty());
}

TEST_F(TallyReport, PreCrosspointReportsTheRequestAtOnce) {
  fldata_set16(tally_setup::kPreXpt, 1);
  ROUTER_PREXPT_TIME_MAX = 8;
  MeBus(0, 0, W(10));
  Field();
  Reports();
  // The router asks for primary 6 on key 248; the switcher never follows.
  Request(247, 6);
  std::vector<int> sources;  // per result check, the source reported (0: none)
  for (int f = 0; f < 10; ++f) {
    rlnk_snd_flag = 1;
    Field();
    const auto r = Reports();
    sources.push_back(r.empty() ? 0 : r[0][7] + 256 * (r[0][6] & 0x0F));
  }
  EXPECT_EQ(sources, (std::vector<int>{206, 0, 0, 0, 0, 0, 0, 0, 205, 0}));
  ROUTER_PREXPT_TIME_MAX = 0;
}

TEST_F(TallyReport, WithoutPreCrosspointTheRealCrosspointIsReportedAgainInTheEighthCheck) {
  MeBus(0, 0, W(10));
  Field();
  Reports();
  Request(247, 6);
  std::vector<int> sources;
  for (int f = 0; f < 10; ++f) {
    rlnk_snd_flag = 1;
    Field();
    const auto r = Reports();
    sources.push_back(r.empty() ? 0 : r[0][7]);
  }
  EXPECT_EQ(sources, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 205, 0, 0}));
}

TEST_F(TallyReport, OutputsWithoutABusAreReleased) {
  xptOutAuxAssign_table[0][3] = 0xFFFF;
  xptOutAuxAssign_SendFlag[0][3] = 1;
  // Output 6 now follows AUX 8, which holds entry 10: reported as output 6.
  xptOutAuxAssign_table[0][5] = 7;
  xptOutAuxAssign_SendFlag[0][5] = 1;
  Vur2({0x30, 0x87, 0x00, 0x0A});
  xpt_swA_resultcheck();
  auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0x00, 0x01, 0x09, 0x02, 0x01, 106, 0x00, 0xCD}));
  // Next field no entries: output 4 (destination 104) is fed by source 1.
  rlnk_snd_flag = 1;
  xpt_swA_resultcheck();
  got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0x00, 0x01, 0x01, 0x02, 0x01, 104, 0x00, 0x01}));
  EXPECT_EQ(xptOutAuxAssign_SendFlag[0][3], 0);

  // Refused: the flag is set again.  Station 1: the table entry is cleared.
  xptOutAuxAssign_SendFlag[0][3] = 1;
  rlnk_snd_flag = 0;
  xpt_swA_resultcheck();
  EXPECT_EQ(xptOutAuxAssign_SendFlag[0][3], 1);
  me_adr = 1;
  rlnkt_SetXptSource(0, 104, 55);
  xpt_swA_resultcheck();
  EXPECT_EQ(rlnkt_XptSource(0, 104), 0);
  EXPECT_TRUE(Reports().empty());

  // Live-system network: a record of source 1.
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  Tally_Links().Qwnet_SendChangeXpt = [](int n, const uint8_t* r) { g_qw.emplace_back(r, r + n); };
  xptOutAuxAssign_SendFlag[0][3] = 1;
  xpt_swA_resultcheck();
  ASSERT_EQ(g_qw.size(), 1u);
  EXPECT_EQ(g_qw[0], (Bytes{0x01, 0x00, 104, 0x00, 0x01}));
}

class CustomAssign : public TallyReport {
 protected:
  void SetUp() override {
    TallyReport::SetUp();
    // Table 1 empty (0xFFFF), bound to level 1; offsets 1 and 1.
    std::memset(eng_ + 2 * 300, 0xFF, 2 * 128);
    customXptAssignInit();
    MtxSrcOffset = MtxDestOffset = 1;
    MtxLevelBit[0] = 0x01;
    MtxLevelBitAll = 0x01;
    customXptAssignChange();
    customXptAssignMessageSend();
    Reports();
  }
  uint16_t Word(int table, int entry) {
    uint16_t w = 0;
    std::memcpy(&w, eng_ + 2 * (table * 300 + entry - 1), 2);
    return w;
  }
};

TEST_F(CustomAssign, ARouterCrosspointRewritesTheTableAndIsReportedBack) {
  customXptAssignRequest(5, 7, 1);
  customXptAssignChange();
  EXPECT_EQ(Word(1, 5), 7);
  ASSERT_EQ(g_menu.size(), 1u);
  EXPECT_EQ(Bytes(g_menu[0].end() - 5, g_menu[0].end()), (Bytes{0x01, 0x00, 0x05, 0x00, 0x07}));
  rlnk_snd_flag = 1;
  customXptAssignMessageSend();
  auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0x00, 0x01, 0x09, 0x02, 0x01, 0x05, 0x00, 0x07}));
  // The same value again: no menu message, reported again.
  customXptAssignRequest(5, 7, 1);
  customXptAssignChange();
  EXPECT_EQ(g_menu.size(), 1u);
  rlnk_snd_flag = 1;
  customXptAssignMessageSend();
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(CustomAssign, ChangesMadeElsewhereAreReportedAndRefusalsKept) {
  for (int e = 1; e <= 33; ++e) {
    const uint16_t v = static_cast<uint16_t>(e);
    std::memcpy(eng_ + 2 * (300 + e - 1), &v, 2);
  }
  customXptAssignChange();
  rlnk_snd_flag = 0;
  customXptAssignMessageSend();
  EXPECT_TRUE(Reports().empty());
  // 31 entries, then the permission is used up: the other 2 wait.
  rlnk_snd_flag = 1;
  customXptAssignMessageSend();
  auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 128u);
  rlnk_snd_flag = 1;
  customXptAssignMessageSend();
  got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 4u + 2 * 4);
  rlnk_snd_flag = 1;
  customXptAssignMessageSend();
  EXPECT_TRUE(Reports().empty());
  // A reconnection reports the whole bound table again.
  customXptAssignBuffClear_forRlnk();
  customXptAssignRequest(1, 1, 1);  // a repeated value sets the report status
  customXptAssignChange();
  rlnk_snd_flag = 1;
  customXptAssignMessageSend();
  EXPECT_EQ(Reports().size(), 1u);
}

// The router bus thread asks for reconnects without pause while the
// passes run: each report after a reconnect carries the whole bound table
// again (entries 5 and 6), not only the repeated request's entry 5.
TEST_F(CustomAssign, ReconnectsAskedOnTheBusThreadAreTakenByThePasses) {
  const Bytes both{0x00, 0x01, 0x09, 0x02, 0x01, 0x05, 0x00, 0x07, 0x01, 0x06, 0x00, 0x08};
  auto pass = [] {
    customXptAssignRequest(5, 7, 1);  // a repeated value sets the report status
    customXptAssignChange();
    rlnk_snd_flag = 1;
    customXptAssignMessageSend();
  };
  customXptAssignRequest(6, 8, 1);
  pass();
  ASSERT_EQ(Reports(), std::vector<Bytes>{both});
  std::atomic<int> asked{0};
  std::atomic<bool> stop{false};
  std::thread bus([&] {
    while (!stop.load()) {
      customXptAssignBuffClear_forRlnk();
      ++asked;
    }
  });
  for (int round = 0; round < 100; ++round) {
    // Two asks counted after `seen`: the second was asked after the first
    // was counted, so after the last pass (a thread held up between an ask
    // and its count may have had its ask taken by that pass already).
    const int seen = asked.load();
    while (asked.load() < seen + 2) std::this_thread::yield();
    pass();
    EXPECT_EQ(Reports(), std::vector<Bytes>{both}) << "round " << round;
  }
  stop = true;
  bus.join();
  pass();
  Reports();
  pass();
  EXPECT_EQ(Reports(), (std::vector<Bytes>{{0x00, 0x01, 0x09, 0x02, 0x01, 0x05, 0x00, 0x07}}));
}

TEST_F(CustomAssign, OffWhenTheSetupSaysSo) {
  customXptAssignInit();  // the setup gives no valid offsets
  EXPECT_EQ(MtxSrcOffset, 0xFFFF);
  EXPECT_EQ(MtxLevelBitAll, 0);
  customXptAssignRequest(5, 7, 1);
  customXptAssignChange();
  EXPECT_TRUE(g_menu.empty());
}

}  // namespace
